// A connection's priority queue: every batch lands where placing its entries one by one, each
// before the first entry of lower priority, would have put them (a client's queue, to which new
// objects are appended whatever their priority, included), and a frame's work grows as n log n.
#include "net/ReplicationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The queue's entries stand for objects the queue never reads.
CReplicationState* Token(size_t index)
{
    return reinterpret_cast<CReplicationState*>(uintptr_t(index + 1) * 16);
}

// The rule the queue keeps, one entry at a time.
void PlaceOne(std::vector<CReplicationQueueEntry>& queue, const CReplicationQueueEntry& entry)
{
    auto at = std::find_if(queue.begin(), queue.end(), [&entry](const CReplicationQueueEntry& queued) {
        return queued.m_fPriority < entry.m_fPriority;
    });
    queue.insert(at, entry);
}

void ExpectSame(const CReplicationQueue& queue, const std::vector<CReplicationQueueEntry>& expected, int step)
{
    ASSERT_EQ(queue.Size(), expected.size()) << "step " << step;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        ASSERT_EQ(queue[i].m_pState, expected[i].m_pState) << "step " << step << " entry " << i;
        ASSERT_EQ(queue[i].m_fPriority, expected[i].m_fPriority) << "step " << step << " entry " << i;
    }
}

TEST(ReplicationQueueTest, BatchesLandWhereOneByOnePlacingPutsThemAppendedEntriesAndTiesIncluded)
{
    // Few distinct priorities, so that ties are common; infinities as long waits make them.
    const float priorities[] = {0.0f, 0.5f, 1.0f, 2.0f, 2.0f, 20.0f, -1.0f, std::numeric_limits<float>::infinity()};
    std::mt19937 random(66);
    CReplicationQueue queue;
    std::vector<CReplicationQueueEntry> expected;
    size_t next = 0;
    auto any = [&] { return priorities[random() % std::size(priorities)]; };
    for (int step = 0; step < 3000; ++step)
    {
        switch (random() % 5)
        {
        case 0:
        {
            // A client's new object: at the end, out of order or not.
            const CReplicationQueueEntry entry {Token(next++), any()};
            queue.PushBack(entry);
            expected.push_back(entry);
            break;
        }
        case 1:
        case 2:
        {
            std::vector<CReplicationQueueEntry> batch(random() % 9);
            for (CReplicationQueueEntry& entry : batch)
                entry = {Token(next++), any()};
            queue.InsertAll(batch);
            for (const CReplicationQueueEntry& entry : batch)
                PlaceOne(expected, entry);
            break;
        }
        case 3:
            queue.Double();
            for (CReplicationQueueEntry& entry : expected)
                entry.m_fPriority *= 2.0f;
            break;
        default:
            for (size_t served = random() % 4; served > 0 && !expected.empty(); --served)
            {
                const CReplicationQueueEntry entry = queue.PopFront();
                EXPECT_EQ(entry.m_pState, expected.front().m_pState);
                expected.erase(expected.begin());
            }
            break;
        }
        ExpectSame(queue, expected, step);
        if (HasFatalFailure())
            return;
    }
    // What the predicate picks goes, the rest keeps its order.
    const auto odd = [](const CReplicationQueueEntry& entry) { return (uintptr_t(entry.m_pState) / 16) % 2 == 1; };
    const size_t dropped = queue.EraseIf(odd);
    EXPECT_EQ(dropped, size_t(std::erase_if(expected, odd)));
    ExpectSame(queue, expected, -1);
}

TEST(ReplicationQueueTest, APriorityThatIsNotANumberWaitsBehindEveryOther)
{
    CReplicationQueue queue;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CReplicationQueueEntry batch[] = {{Token(0), nan}, {Token(1), 1.0f}, {Token(2), -5.0f}};
    queue.InsertAll(batch);
    queue.PushBack({Token(3), nan});
    const CReplicationQueueEntry more[] = {{Token(4), -1.0f}};
    queue.InsertAll(more);
    ASSERT_EQ(queue.Size(), 5u);
    const CReplicationState* order[] = {Token(1), Token(4), Token(2), Token(0), Token(3)};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(queue[i].m_pState, order[i]) << i;
    EXPECT_EQ(queue[4].m_fPriority, -std::numeric_limits<float>::infinity());
}

// A join: n objects queued at once in mixed priorities, then frames in which every entry is
// served and goes back. Placed one by one each would walk the queue (n * n / 2 steps a frame).
uint64_t JoinSteps(size_t n)
{
    std::mt19937 random(7);
    const float priorities[] = {1.0f, 2.0f, 5.0f};
    CReplicationQueue queue;
    std::vector<CReplicationQueueEntry> batch(n);
    for (size_t i = 0; i < n; ++i)
        batch[i] = {Token(i), priorities[random() % 3] * 10.0f};
    queue.InsertAll(batch);
    for (int frame = 0; frame < 3; ++frame)
    {
        batch.clear();
        // Half are served, the rest wait and age.
        for (size_t i = 0; i < n / 2; ++i)
        {
            CReplicationQueueEntry entry = queue.PopFront();
            entry.m_fPriority = priorities[random() % 3];
            batch.push_back(entry);
        }
        queue.Double();
        queue.InsertAll(batch);
    }
    EXPECT_EQ(queue.Size(), n);
    return queue.GetSteps();
}

TEST(ReplicationQueueTest, AJoinsQueueWorkGrowsAsNLogN)
{
    const uint64_t small = JoinSteps(4000);
    const uint64_t large = JoinSteps(16000);
    // Four times the objects: n log n is about 4.7 times the steps, one by one would be 16 times.
    EXPECT_LT(double(large), 5.0 * double(small)) << small << " then " << large;
    EXPECT_LT(double(large), 4.0 * 16000.0 * std::log2(16000.0)) << large;
}
}  // namespace
