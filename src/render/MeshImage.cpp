#include "render/MeshImage.h"

#include <algorithm>

bool SeparateEditedRanges(std::vector<CImageRange>& aRanges, const uint8_t* pImage,
                          std::vector<std::vector<uint8_t>>& aCopies)
{
    std::erase_if(aRanges, [](const CImageRange& r) { return r.m_uSize == 0; });
    std::stable_sort(aRanges.begin(), aRanges.end(),
                     [](const CImageRange& a, const CImageRange& b) { return a.m_uOffset < b.m_uOffset; });
    // Sorted by start, a range shares bytes with a later one exactly when the next one starts
    // inside it, and with an earlier one when it starts before the furthest end seen so far.
    std::vector<uint8_t> shared(aRanges.size(), 0);
    uint64_t uFurthestEnd = 0;
    for (size_t i = 0; i < aRanges.size(); ++i)
    {
        const CImageRange& range = aRanges[i];
        const uint64_t uEnd = range.m_uOffset + range.m_uSize;
        shared[i] = (i > 0 && range.m_uOffset < uFurthestEnd) ||
                    (i + 1 < aRanges.size() && aRanges[i + 1].m_uOffset < uEnd);
        uFurthestEnd = std::max(uFurthestEnd, uEnd);
        if (shared[i] && range.m_eUse == EImageUse::Exclusive)
            return false;
    }
    for (size_t i = 0; i < aRanges.size(); ++i)
    {
        const CImageRange& range = aRanges[i];
        if (!shared[i] || range.m_eUse != EImageUse::Edited || !range.m_ppView)
            continue;
        const uint8_t* pStart = pImage + range.m_uOffset;
        std::vector<uint8_t>& copy = aCopies.emplace_back(pStart, pStart + range.m_uSize);
        *range.m_ppView = copy.data();
    }
    return true;
}
