// A client's memory of the objects gone: the newest 256 of them, one entry an id, oldest first,
// against the plain list it stands for, through many objects deleted, deleted again, found and
// spawned again (ids that share a hash among them).
#include "net/ReplicationGone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
using SGone = CGoneObjects::SGone;

// The rule, one entry at a time.
struct CPlainGone
{
    std::vector<SGone> m_aGone;

    SGone* Find(int32_t id)
    {
        auto found = std::find_if(m_aGone.begin(), m_aGone.end(), [id](const SGone& gone) { return gone.m_iObjectId == id; });
        return found != m_aGone.end() ? &*found : nullptr;
    }
    void Forget(int32_t id) { std::erase_if(m_aGone, [id](const SGone& gone) { return gone.m_iObjectId == id; }); }
    void Remember(const SGone& gone)
    {
        Forget(gone.m_iObjectId);
        if (m_aGone.size() >= CGoneObjects::MaxGone)
            m_aGone.erase(m_aGone.begin());
        m_aGone.push_back(gone);
    }
};

void ExpectSame(const CGoneObjects& gone, const CPlainGone& plain, int step)
{
    ASSERT_EQ(gone.Size(), plain.m_aGone.size()) << step;
    for (size_t i = 0; i < gone.Size(); ++i)
    {
        EXPECT_EQ(gone[i].m_iObjectId, plain.m_aGone[i].m_iObjectId) << step << " at " << i;
        EXPECT_EQ(gone[i].m_iPacket, plain.m_aGone[i].m_iPacket) << step << " at " << i;
        EXPECT_EQ(gone[i].m_bHere, plain.m_aGone[i].m_bHere) << step << " at " << i;
    }
}

TEST(ReplicationGoneTest, KeepsTheNewestOfEachIdOldestFirstAsAPlainListWould)
{
    // A level's delete (ids in a row), then ids from a small range, so that many come back.
    std::mt19937 random(7);
    CGoneObjects gone;
    CPlainGone plain;
    for (int step = 0; step < 20000; ++step)
    {
        const int32_t id = step < 3000 ? step : int32_t(random() % 600) - 100;
        switch (random() % 4)
        {
        case 0:
        case 1:
            gone.Remember({id, step, nullptr, step % 3 == 0});
            plain.Remember({id, step, nullptr, step % 3 == 0});
            break;
        case 2:
            gone.Forget(id);
            plain.Forget(id);
            break;
        default:
        {
            SGone* found = gone.Find(id);
            SGone* expected = plain.Find(id);
            ASSERT_EQ(found != nullptr, expected != nullptr) << step << " id " << id;
            if (found)
            {
                EXPECT_EQ(found->m_iPacket, expected->m_iPacket) << step;
            }
        }
        }
        if (step % 97 == 0)
            ExpectSame(gone, plain, step);
    }
    ExpectSame(gone, plain, -1);
    gone.Clear();
    EXPECT_EQ(gone.Size(), 0u);
    EXPECT_EQ(gone.Find(plain.m_aGone.back().m_iObjectId), nullptr);
}
}  // namespace
