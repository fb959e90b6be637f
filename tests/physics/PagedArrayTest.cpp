/*
 * Pins down how a paged list grows and walks: asking for an index past the end extends the list
 * block by block, and Reset empties it without giving up storage. The last test covers the shared
 * query lists, which exist only between their create and destroy calls.
 */
#include "physics/Physics.h"

#include <gtest/gtest.h>

namespace
{

TEST(PagedArrayTest, GrowsByBlocksAndWalksBack)
{
    CPagedArray<CTriangle> list(1000);
    EXPECT_EQ(list.GetBlockCount(), 1);
    CTriangle* first = list.GetAt(0);
    CTriangle* far = list.GetAt(2500);
    // The count is the highest index asked for plus one; with 1000 per block, index 2500 needs
    // blocks 0 to 2.
    EXPECT_EQ(list.GetCount(), 2501);
    EXPECT_EQ(list.GetBlockCount(), 3);
    // Element 500 of the third block: 2000 is that block's first element.
    EXPECT_EQ(far - list.GetAt(2000), 500);
    EXPECT_EQ(list.GetAt(3), first + 3);  // back to the first block, nothing new
    EXPECT_EQ(list.GetBlockCount(), 3);
    EXPECT_EQ(list.GetCount(), 2501);
}

TEST(PagedArrayTest, ResetKeepsTheBlocks)
{
    CPagedArray<int> list(4);
    int* addresses[10];
    for (int i = 0; i < 10; ++i)
    {
        // Asking for the index equal to the count appends; ten elements fill blocks as 4 + 4 + 2.
        addresses[i] = list.GetAt(list.GetCount());
        *addresses[i] = i;
    }
    EXPECT_EQ(list.GetBlockCount(), 3);
    list.Reset();
    EXPECT_EQ(list.GetCount(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list.GetAt(list.GetCount()), addresses[i]);  // the same storage again
    EXPECT_EQ(list.GetBlockCount(), 3);
}

TEST(PagedArrayTest, NextWalksAndWrapsToTheStart)
{
    CPagedArray<int> list(4);
    for (int i = 0; i < 6; ++i)
        *list.GetAt(i) = i;
    int* p = list.First();
    for (int i = 0; i < list.GetCount(); ++i, p = list.Next())
        EXPECT_EQ(*p, i);
    // Past the last block's end the cursor returns to element 0.
    list.GetAt(7);
    // GetAt(7) left the cursor on the second block's last slot, so the next index, 8, has no
    // block.
    int* wrapped = list.Next();
    EXPECT_EQ(wrapped, list.GetAt(0));
    // An empty list starts at the first block.
    CPagedArray<int> empty(4);
    // A null check cannot detect an empty list; the count must bound the walk.
    EXPECT_NE(empty.First(), nullptr);
    EXPECT_EQ(empty.GetAt(-1), nullptr);
}

TEST(PagedArrayTest, QueryListsLiveFromCreateToDestroy)
{
    EXPECT_EQ(GetCollisionQueryLists(), nullptr);
    CreateCollisionQueryLists();
    CCollisionQueryLists* lists = GetCollisionQueryLists();
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->m_aTriangles.GetBlockSize(), 1000);
    EXPECT_EQ(lists->m_apObjects.GetBlockSize(), 100);
    EXPECT_EQ(lists->m_aObjectRanges.GetBlockSize(), 100);
    EXPECT_EQ(lists->m_aTreeRanges.GetBlockSize(), 100);
    lists->m_aObjectRanges.GetAt(0)->m_iLast = 3;
    DestroyCollisionQueryLists();
    EXPECT_EQ(GetCollisionQueryLists(), nullptr);
}

}  // namespace
