/*
 * Keeps the newest deletions in a ring, beside a count of entries under each hash that lets a
 * lookup end without a search when it is 0.
 */
#include "net/ReplicationGone.h"

size_t CGoneObjects::IndexOf(int32_t iObjectId) const
{
    if (m_aHashCounts[Hash(iObjectId)] == 0)
        return m_uCount;
    for (size_t index = 0; index < m_uCount; ++index)
        if (m_aGone[Slot(index)].m_iObjectId == iObjectId)
            return index;
    return m_uCount;
}

CGoneObjects::SGone* CGoneObjects::Find(int32_t iObjectId)
{
    const size_t index = IndexOf(iObjectId);
    return index < m_uCount ? &m_aGone[Slot(index)] : nullptr;
}

void CGoneObjects::Forget(int32_t iObjectId)
{
    const size_t index = IndexOf(iObjectId);
    if (index == m_uCount)
        return;
    // The newer ones move up over it.
    for (size_t later = index + 1; later < m_uCount; ++later)
        m_aGone[Slot(later - 1)] = m_aGone[Slot(later)];
    --m_uCount;
    --m_aHashCounts[Hash(iObjectId)];
}

void CGoneObjects::Remember(const SGone& gone)
{
    // Forgetting the old entry first keeps a full ring from evicting another id needlessly.
    Forget(gone.m_iObjectId);
    if (m_uCount == MaxGone)
    {
        // The oldest's count drops while m_uFirst still names it; then m_uFirst moves on, say from
        // 255 to 0.
        --m_aHashCounts[Hash(m_aGone[m_uFirst].m_iObjectId)];
        m_uFirst = Slot(1);
        --m_uCount;
    }
    m_aGone[Slot(m_uCount)] = gone;
    ++m_uCount;
    ++m_aHashCounts[Hash(gone.m_iObjectId)];
}

void CGoneObjects::Clear()
{
    m_uFirst = 0;
    m_uCount = 0;
    m_aHashCounts.fill(0);
}
