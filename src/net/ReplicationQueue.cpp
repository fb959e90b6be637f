#include "net/ReplicationQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A priority that is not a number (Java may set one) would be neither above nor below any other,
// and no order could hold it: it waits behind every other.
CReplicationQueueEntry Ordered(CReplicationQueueEntry entry)
{
    if (std::isnan(entry.m_fPriority))
        entry.m_fPriority = -std::numeric_limits<float>::infinity();
    return entry;
}
}  // namespace

CReplicationQueueEntry CReplicationQueue::PopFront()
{
    const CReplicationQueueEntry entry = m_aEntries[m_uHead++];
    if (m_uHead == m_aEntries.size())
        Clear();
    return entry;
}

void CReplicationQueue::PushBack(const CReplicationQueueEntry& entry)
{
    m_aEntries.push_back(Ordered(entry));
}

void CReplicationQueue::Double()
{
    // Doubling keeps every pair's order (an infinite priority stays infinite).
    for (size_t i = m_uHead; i < m_aEntries.size(); ++i)
        m_aEntries[i].m_fPriority *= 2.0f;
}

void CReplicationQueue::InsertAll(std::span<const CReplicationQueueEntry> batch)
{
    if (batch.empty())
        return;
    m_aBatch.clear();
    for (const CReplicationQueueEntry& entry : batch)
        m_aBatch.push_back(Ordered(entry));
    // Higher first; equal ones keep the batch's order, as one inserted after the other would. A
    // frame's served entries mostly come back in order already.
    uint64_t comparisons = 0;
    const auto higher = [&comparisons](const CReplicationQueueEntry& a, const CReplicationQueueEntry& b) {
        ++comparisons;
        return a.m_fPriority > b.m_fPriority;
    };
    if (!std::is_sorted(m_aBatch.begin(), m_aBatch.end(), higher))
        std::stable_sort(m_aBatch.begin(), m_aBatch.end(), higher);
    m_uSteps += comparisons;
    m_aMerged.clear();
    m_aMerged.reserve(Size() + m_aBatch.size());
    // A batch entry goes before the first queued entry whose running minimum is below it; the
    // batch entries placed meanwhile are never below it (the batch is sorted), and placing one
    // changes no running minimum after it.
    float running = std::numeric_limits<float>::infinity();
    size_t next = 0;
    for (size_t i = m_uHead; i < m_aEntries.size(); ++i)
    {
        running = std::min(running, m_aEntries[i].m_fPriority);
        while (next < m_aBatch.size() && running < m_aBatch[next].m_fPriority)
            m_aMerged.push_back(m_aBatch[next++]);
        m_aMerged.push_back(m_aEntries[i]);
    }
    m_aMerged.insert(m_aMerged.end(), m_aBatch.begin() + ptrdiff_t(next), m_aBatch.end());
    m_uSteps += m_aMerged.size();
    m_aEntries.swap(m_aMerged);
    m_uHead = 0;
}

void CReplicationQueue::Clear()
{
    m_aEntries.clear();
    m_uHead = 0;
}
