/*
 * Keeps the book of which handler took which link and tells handlers when their connections end.
 * Entries stay in the order given, which the searches and listings rely on. An intake takes a link
 * out of the book first, collects its end, and passes all the ends on together.
 */
#include "net/NetConnectionHandler.h"

#include "script/Script.h"

#include <algorithm>
#include <optional>

void CGivenLinks::Give(CNetHost* pLink, CNetConnectionHandler* pHandler)
{
    if (pLink && pHandler)
        m_aGiven.push_back({pLink, pHandler});
}

CNetConnectionHandler* CGivenLinks::Take(const CNetHost* pLink)
{
    auto given =
        std::find_if(m_aGiven.begin(), m_aGiven.end(), [pLink](const SGiven& entry) { return entry.m_pLink == pLink; });
    if (given == m_aGiven.end())
        return nullptr;
    // Copied out first, since the erase invalidates the iterator.
    CNetConnectionHandler* handler = given->m_pHandler;
    m_aGiven.erase(given);
    return handler;
}

void CGivenLinks::Forget(const CNetConnectionHandler* pHandler)
{
    if (pHandler)
        std::erase_if(m_aGiven, [pHandler](const SGiven& entry) { return entry.m_pHandler == pHandler; });
}

std::vector<CNetHost*> CGivenLinks::LinksOf(const CNetConnectionHandler* pHandler) const
{
    std::vector<CNetHost*> links;
    for (const SGiven& entry : m_aGiven)
        if (entry.m_pHandler == pHandler)
            links.push_back(entry.m_pLink);
    return links;
}

std::vector<CNetHost*> CGivenLinks::Links() const
{
    std::vector<CNetHost*> links;
    for (const SGiven& entry : m_aGiven)
        links.push_back(entry.m_pLink);
    return links;
}

// Scans the earlier entries for the same handler. With handlers A, B, A, indexes 0 and 1 pass and
// 2 does not, so A is visited once.
bool CGivenLinks::FirstOfItsHandler(size_t index) const
{
    for (size_t i = 0; i < index; ++i)
        if (m_aGiven[i].m_pHandler == m_aGiven[index].m_pHandler)
            return false;
    return true;
}

bool CGivenLinks::Holds(const CNetConnectionHandler* pHandler) const
{
    return std::any_of(m_aGiven.begin(), m_aGiven.end(),
                       [pHandler](const SGiven& entry) { return entry.m_pHandler == pHandler; });
}

void TellConnectionEnds(const std::vector<SConnectionEnd>& ends, ETellGame eTell)
{
    if (ends.empty())
        return;
    // Opened only when the game is told now, and outlives the loop, so levels deleted by one
    // handler's Java do not free a handler still waiting in the list.
    std::optional<CDeferredDeleteScope> deferDeletes;
    if (eTell == ETellGame::Now)
        deferDeletes.emplace();
    for (const SConnectionEnd& end : ends)
        end.m_pHandler->EndConnection(end.m_iLinkId, eTell);
}
