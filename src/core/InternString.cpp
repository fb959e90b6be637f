/*
 * Holds the pool as a linked list that InternString searches from the newest record, adding a text
 * at the head when none matches.
 */
#include "core/InternString.h"

#include <cstring>

namespace
{
CInternedString* g_pInternedStrings = nullptr;
}

const CInternedString* InternString(const char* text)
{
    if (!text)
        return nullptr;
    for (const CInternedString* pRecord = g_pInternedStrings; pRecord; pRecord = pRecord->m_pNext)
        if (std::strcmp(pRecord->m_sText, text) == 0)
            return pRecord;

    const size_t uSize = std::strlen(text) + 1;
    auto* pRecord = new CInternedString;
    pRecord->m_sText = new char[uSize];
    std::memcpy(pRecord->m_sText, text, uSize);
    pRecord->m_pNext = g_pInternedStrings;
    g_pInternedStrings = pRecord;
    return pRecord;
}

void ClearInternedStrings()
{
    while (CInternedString* pRecord = g_pInternedStrings)
    {
        // The head moves on first, because m_pNext cannot be read once its record is deleted.
        g_pInternedStrings = pRecord->m_pNext;
        delete[] pRecord->m_sText;
        delete pRecord;
    }
}
