#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CReplicationState;

// One entry of a connection's priority queue.
struct CReplicationQueueEntry
{
    CReplicationState* m_pState = nullptr;
    float m_fPriority = 0.0f;
};

// A connection's priority queue. An entry is placed before the first entry of lower priority,
// after those of equal priority; a client's new objects are appended at the end whatever their
// priority, so the entries are not always in order, and the place is always found against what
// is there.
//
// Entries come in batches (every newly relevant object of a frame, every served entry going
// back): a batch is sorted and merged in one pass, which places each entry where inserting them
// one after the other would have. The first entry of lower priority than p is the first whose
// running minimum (of its priority and those before it) is below p, and running minimums never
// rise along the queue: the merge compares against them. So a frame's queue work is n log n at
// worst, never an insert that walks the queue for each entry.
class CReplicationQueue
{
public:
    bool Empty() const { return m_uHead == m_aEntries.size(); }
    size_t Size() const { return m_aEntries.size() - m_uHead; }
    const CReplicationQueueEntry& operator[](size_t index) const { return m_aEntries[m_uHead + index]; }
    const CReplicationQueueEntry* begin() const { return m_aEntries.data() + m_uHead; }
    const CReplicationQueueEntry* end() const { return m_aEntries.data() + m_aEntries.size(); }
    const CReplicationQueueEntry& Front() const { return m_aEntries[m_uHead]; }

    // Takes the first entry; the queue must not be empty.
    CReplicationQueueEntry PopFront();
    // At the end, whatever its priority.
    void PushBack(const CReplicationQueueEntry& entry);
    // Every entry's priority doubles (an entry that waited a frame).
    void Double();
    // Places each entry of the batch, in the batch's order, before the first entry of lower
    // priority (those placed before it included), after those of equal priority.
    void InsertAll(std::span<const CReplicationQueueEntry> batch);
    // Places each entry of the batch ahead of the first queued entry it stands before, in one
    // pass: the batch and the queue are both in the order that before tells.
    template <class TBefore> void Merge(std::span<const CReplicationQueueEntry> batch, TBefore before)
    {
        if (batch.empty())
            return;
        m_aMerged.clear();
        m_aMerged.reserve(Size() + batch.size());
        size_t next = 0;
        for (size_t i = m_uHead; i < m_aEntries.size(); ++i)
        {
            while (next < batch.size() && before(batch[next], m_aEntries[i]))
                m_aMerged.push_back(batch[next++]);
            m_aMerged.push_back(m_aEntries[i]);
        }
        m_aMerged.insert(m_aMerged.end(), batch.begin() + ptrdiff_t(next), batch.end());
        m_uSteps += m_aMerged.size();
        m_aEntries.swap(m_aMerged);
        m_uHead = 0;
    }
    // Drops the entries the predicate picks, in one walk of the queue; how many.
    template <class TPick> size_t EraseIf(TPick pick)
    {
        size_t kept = m_uHead;
        for (size_t i = m_uHead; i < m_aEntries.size(); ++i)
            if (!pick(m_aEntries[i]))
                m_aEntries[kept++] = m_aEntries[i];
        m_uSteps += m_aEntries.size() - m_uHead;
        const size_t dropped = m_aEntries.size() - kept;
        m_aEntries.resize(kept);
        return dropped;
    }
    void Clear();

    // Comparisons and entries moved by InsertAll, and entries walked by EraseIf, since the queue
    // was made: what its cost grows with.
    uint64_t GetSteps() const { return m_uSteps; }

private:
    std::vector<CReplicationQueueEntry> m_aEntries;  // taken from m_uHead on
    size_t m_uHead = 0;
    std::vector<CReplicationQueueEntry> m_aBatch;   // the batch, sorted
    std::vector<CReplicationQueueEntry> m_aMerged;  // the queue being merged
    uint64_t m_uSteps = 0;
};
