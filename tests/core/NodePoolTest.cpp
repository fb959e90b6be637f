/*
 * Checks how lists draw their nodes from a shared CNodePool, which grows in blocks of 100 nodes
 * and drops back to one block when no node is in use. The lists store pointers to items that the
 * tests own, so one item may be appended many times. Each pool is declared before its lists and so
 * outlives them, which the nodes they return on destruction depend on.
 */
#include "core/NodePool.h"
#include "core/PooledList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct CItem
{
    int m_iId;
};

std::vector<int> Ids(const CPooledList<CItem>& list)
{
    std::vector<int> ids;
    for (CItem* pItem : list)
        ids.push_back(pItem->m_iId);
    return ids;
}

TEST(NodePoolTest, HundredAndFirstNodeOpensASecondBlockAndClearingShrinksToOne)
{
    CNodePool pool;
    EXPECT_EQ(pool.BlockCount(), 0);
    // Sized once and not grown afterwards, because the list keeps pointers into it.
    std::vector<CItem> items(101);
    CPooledList<CItem> list(pool);
    for (int i = 0; i < 100; ++i)
    {
        items[i].m_iId = i;
        list.Append(&items[i]);
    }
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.FreeNodeCount(), 0);
    items[100].m_iId = 100;
    list.Append(&items[100]);
    EXPECT_EQ(pool.BlockCount(), 2);
    EXPECT_EQ(pool.NodesInUse(), 101);
    EXPECT_EQ(list.Count(), 101);
    EXPECT_EQ(Ids(list).front(), 0);
    EXPECT_EQ(Ids(list).back(), 100);

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(pool.NodesInUse(), 0);
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.FreeNodeCount(), 100);

    // The pool grows again from its one block.
    for (int i = 0; i < 150; ++i)
        list.Append(&items[i % 101]);
    EXPECT_EQ(pool.BlockCount(), 2);
}

TEST(NodePoolTest, PoolShrinksOnlyWhenEveryListIsEmpty)
{
    CNodePool pool;
    CItem a {1}, b {2}, c {3};
    CPooledList<CItem> first(pool);
    {
        CPooledList<CItem> second(pool);
        // The 160 nodes need two blocks, and the two lists take them in turn. After second is
        // cleared, the 80 left would fit into one block, yet both blocks stay because first still
        // has nodes in use.
        for (int i = 0; i < 80; ++i)
        {
            first.Append(i % 2 ? &a : &b);
            second.Append(&c);
        }
        EXPECT_EQ(pool.BlockCount(), 2);
        second.Clear();
        EXPECT_EQ(pool.BlockCount(), 2);
        EXPECT_EQ(pool.NodesInUse(), 80);

        // Nodes returned by one list serve the other, in order.
        second.Append(&c);
        second.Append(&a);
        EXPECT_EQ(Ids(second), (std::vector<int> {3, 1}));
        EXPECT_EQ(pool.BlockCount(), 2);
    }
    // The destructor returned second's nodes.
    EXPECT_EQ(pool.NodesInUse(), 80);
    EXPECT_EQ(Ids(first).size(), 80u);
    EXPECT_EQ(Ids(first)[0], 2);
    EXPECT_EQ(Ids(first)[1], 1);
    first.Clear();
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.FreeNodeCount(), 100);
}

TEST(NodePoolTest, SingleNodeListClearsToEmpty)
{
    CNodePool pool;
    CItem a {7};
    CPooledList<CItem> list(pool);
    list.Append(&a);
    EXPECT_EQ(Ids(list), std::vector<int> {7});
    list.Clear();
    EXPECT_EQ(Ids(list), std::vector<int> {});
    // Clearing must leave the list ready for use, with no link to the returned node.
    list.Append(&a);
    list.Append(&a);
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
