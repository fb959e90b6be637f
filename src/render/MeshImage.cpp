#include "render/MeshImage.h"

#include <algorithm>

bool RangesAreDisjoint(std::vector<CImageRange>& aRanges)
{
    std::erase_if(aRanges, [](const CImageRange& r) { return r.m_uSize == 0; });
    std::sort(aRanges.begin(), aRanges.end(),
              [](const CImageRange& a, const CImageRange& b) { return a.m_uOffset < b.m_uOffset; });
    for (size_t i = 1; i < aRanges.size(); ++i)
        if (aRanges[i].m_uOffset < aRanges[i - 1].m_uOffset + aRanges[i - 1].m_uSize)
            return false;
    return true;
}
