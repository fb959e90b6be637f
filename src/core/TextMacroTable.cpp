/*
 * Keeps a stack of texts for each macro name and substitutes them into script strings. Add pushes
 * and Remove pops, while Find and Expand read only the top of a stack. A running total of the
 * stored text bytes follows these changes, and Expand derives its default growth bound from it.
 */
#include "core/TextMacroTable.h"

#include "core/Log.h"

#include <algorithm>

void CTextMacroTable::Add(std::string_view name, std::string_view text, std::string_view source)
{
    if (name.empty())
        return;
    auto found = m_aMacros.find(name);
    if (found == m_aMacros.end())
        found = m_aMacros.emplace(std::string(name), std::vector<SEntry>()).first;
    auto known = std::find(m_aSources.begin(), m_aSources.end(), source);
    if (known == m_aSources.end())
        known = m_aSources.emplace(m_aSources.end(), source);
    // The source is kept as an index, which stays valid when m_aSources grows and moves its
    // strings.
    found->second.push_back({std::string(text), uint32_t(known - m_aSources.begin())});
    m_uTextBytes += text.size();
}

void CTextMacroTable::Remove(std::string_view name)
{
    auto found = m_aMacros.find(name);
    if (found == m_aMacros.end())
        return;
    m_uTextBytes -= found->second.back().m_sText.size();
    found->second.pop_back();
    // An empty list never stays in the map, so Find and Expand may call back() unchecked.
    if (found->second.empty())
        m_aMacros.erase(found);
}

const char* CTextMacroTable::Find(std::string_view name) const
{
    auto found = m_aMacros.find(name);
    return found == m_aMacros.end() ? nullptr : found->second.back().m_sText.c_str();
}

void CTextMacroTable::Clear()
{
    m_aMacros.clear();
    // Index 0 stays the empty source, the one Add finds for a macro without a file.
    m_aSources.resize(1);
    m_uTextBytes = 0;
}

bool CTextMacroTable::Expand(std::string& rText, STooLong* pTooLong, size_t maxGrowth) const
{
    if (pTooLong)
        *pTooLong = {};
    if (!m_bEnabled)
        return false;
    size_t uOpen = rText.find('&');
    if (uOpen == std::string::npos)
        return false;

    const size_t uGrowth = maxGrowth != SIZE_MAX ? maxGrowth : std::max(MaxGrowth, m_uTextBytes);
    // The growth is capped so that the sum cannot wrap past SIZE_MAX. By default, a 10-byte text
    // and a table of 1000 bytes give 10 + 16777216 = 16777226.
    const size_t uLimit = rText.size() + std::min(uGrowth, SIZE_MAX - rText.size());
    // The result is built apart, so the early returns below leave rText untouched. With X standing
    // for "hi", "a&&b&X&" becomes "a&bhi".
    std::string sResult(rText, 0, uOpen);
    while (uOpen != std::string::npos)
    {
        size_t uClose = rText.find('&', uOpen + 1);
        if (uClose == std::string::npos)
            return false;
        if (uClose == uOpen + 1)
            sResult += '&';
        else
        {
            const std::string_view name = std::string_view(rText).substr(uOpen + 1, uClose - uOpen - 1);
            auto found = m_aMacros.find(name);
            if (found == m_aMacros.end())
                return false;
            const SEntry& entry = found->second.back();
            // Only macros make a text grow: what is between them is at most the text itself.
            if (entry.m_sText.size() > uLimit - std::min(uLimit, sResult.size()))
            {
                const std::string& source = m_aSources[entry.m_uSource];
                if (pTooLong)
                    *pTooLong = {std::string(name), source, uLimit};
                else
                    CrashLogPrintf("WARNING: text macro &%s& of %s would make a text longer than %zu bytes - the "
                                   "text is left unexpanded\n",
                                   std::string(name).c_str(), source.empty() ? "the game" : source.c_str(), uLimit);
                return false;
            }
            sResult += entry.m_sText;
        }
        uOpen = rText.find('&', uClose + 1);
        sResult.append(rText, uClose + 1, (uOpen == std::string::npos ? rText.size() : uOpen) - (uClose + 1));
    }
    // A macro whose text is its own "&name&" rebuilds the same string, which counts as unchanged.
    if (sResult == rText)
        return false;
    rText = std::move(sResult);
    return true;
}
