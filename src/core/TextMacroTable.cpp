#include "core/TextMacroTable.h"

#include <algorithm>

void CTextMacroTable::Add(std::string_view name, std::string_view text)
{
    if (name.empty())
        return;
    auto found = m_aMacros.find(name);
    if (found == m_aMacros.end())
        found = m_aMacros.emplace(std::string(name), std::vector<std::string>()).first;
    found->second.emplace_back(text);
}

void CTextMacroTable::Remove(std::string_view name)
{
    auto found = m_aMacros.find(name);
    if (found == m_aMacros.end())
        return;
    found->second.pop_back();
    if (found->second.empty())
        m_aMacros.erase(found);
}

const char* CTextMacroTable::Find(std::string_view name) const
{
    auto found = m_aMacros.find(name);
    return found == m_aMacros.end() ? nullptr : found->second.back().c_str();
}

void CTextMacroTable::Clear()
{
    m_aMacros.clear();
}

bool CTextMacroTable::Expand(std::string& rText, bool* pbTooLong) const
{
    if (pbTooLong)
        *pbTooLong = false;
    if (!m_bEnabled)
        return false;
    size_t uOpen = rText.find('&');
    if (uOpen == std::string::npos)
        return false;

    const size_t uLimit = std::max(MaxExpandedSize, rText.size());
    std::string sResult(rText, 0, uOpen);
    while (uOpen != std::string::npos)
    {
        if (sResult.size() > uLimit)
        {
            if (pbTooLong)
                *pbTooLong = true;
            return false;
        }
        size_t uClose = rText.find('&', uOpen + 1);
        if (uClose == std::string::npos)
            return false;
        if (uClose == uOpen + 1)
            sResult += '&';
        else
        {
            auto found = m_aMacros.find(std::string_view(rText).substr(uOpen + 1, uClose - uOpen - 1));
            if (found == m_aMacros.end())
                return false;
            const std::string& sText = found->second.back();
            if (sText.size() > uLimit - std::min(uLimit, sResult.size()))
            {
                if (pbTooLong)
                    *pbTooLong = true;
                return false;
            }
            sResult += sText;
        }
        uOpen = rText.find('&', uClose + 1);
        sResult.append(rText, uClose + 1, (uOpen == std::string::npos ? rText.size() : uOpen) - (uClose + 1));
    }
    if (sResult.size() > uLimit)
    {
        if (pbTooLong)
            *pbTooLong = true;
        return false;
    }
    if (sResult == rText)
        return false;
    rText = std::move(sResult);
    return true;
}
