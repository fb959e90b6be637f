/*
 * Registers blocks with the allocation tracker, writes its report into the test's folder and
 * compares the whole text. The tracker's list and total are shared by the process, so each test
 * must leave nothing registered or the other's totals would be wrong.
 */
#include "core/AllocationTracker.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A block with room for the tracker's header in front of its data.
struct CTrackedBlock
{
    // The size given to Register is only recorded: a block with 32 data bytes can stand for one of
    // 300 MB.
    std::vector<uint8_t> m_aBytes = std::vector<uint8_t>(CAllocationTracker::HeaderSize + 32);
    void* Data() { return m_aBytes.data() + CAllocationTracker::HeaderSize; }
};

TEST(AllocationTrackerTest, ReportWithNothingRegisteredHoldsOnlyTheTotal)
{
    CTestFolder folder;
    CAllocationTracker::Dump();
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

TEST(AllocationTrackerTest, ReportListsLiveBlocksNewestFirst)
{
    CTestFolder folder;
    CTrackedBlock level, huge, texture, released;
    // Register answers with the new running total.
    EXPECT_EQ(CAllocationTracker::Register(level.Data(), "C:\\Game\\src\\Level.cpp", 120, 64), 64);
    EXPECT_EQ(CAllocationTracker::Register(huge.Data(), "src/render/Mesh%s.cpp", 9, 300 * 1024 * 1024),
              64 + 300 * 1024 * 1024);
    EXPECT_EQ(CAllocationTracker::Register(released.Data(), "Gone.cpp", 1, 1000), 64 + 300 * 1024 * 1024 + 1000);
    CAllocationTracker::Register(texture.Data(), "D:/very/long/path/ATextureManagerWithAVeryLongName.cpp", 77, 16);
    CAllocationTracker::Unregister(released.Data());
    // Released twice, or never registered: nothing changes.
    CAllocationTracker::Unregister(released.Data());
    CTrackedBlock stranger;
    CAllocationTracker::Unregister(stranger.Data());
    EXPECT_EQ(CAllocationTracker::GetTotal(), 64 + 300 * 1024 * 1024 + 16);

    CAllocationTracker::Dump();
    // The total is 64 + 314572800 + 16. Folders are dropped at either kind of slash, the long name
    // is cut to 31 characters, and "%s" comes out as plain text.
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 314572880\n"
                                               "ATextureManagerWithAVeryLongNam(77) : size 16\n"
                                               "   Mesh%s.cpp(9) : size 314572800\n"
                                               "Level.cpp(120) : size 64\n");

    // Takes out the middle entry, then the oldest, then the last one left, while their memory
    // still exists. The next Dump replaces the file.
    CAllocationTracker::Unregister(huge.Data());
    CAllocationTracker::Unregister(level.Data());
    CAllocationTracker::Unregister(texture.Data());
    CAllocationTracker::Dump();
    EXPECT_EQ(folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

} // namespace
