// The path finder on maps made by the test: the search's cases, its modes and limits, stamps,
// the map built over a terrain, and path-map and stamp files, hostile ones among them.
#include "PhysicsTestSupport.h"

#include "TestSupport.h"
#include "core/Console.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{
// Cells of 10 units from the origin: cell (x, z) spans [10x, 10x + 10).
CVector3 At(int x, int z, float y = 0.0f)
{
    return {10.0f * float(x) + 5.0f, y, 10.0f * float(z) + 5.0f};
}

struct SPath
{
    std::vector<CVector3> m_aPoints;
    int m_iCount = 0;
};

class CPathFinderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Finder.SetMap(64, 64, 10.0f, 10.0f, 0.0f, 0.0f)); }

    // A search into a buffer of room points whose y values are all -7.
    SPath Find(const CVector3& start, const CVector3& goal, int room = CPathFinder::MaxPathPoints)
    {
        SPath path;
        path.m_aPoints.assign(size_t(room) + 1, {-1.0f, -7.0f, -1.0f});
        path.m_iCount = room;
        m_Finder.FindPath(start, goal, path.m_aPoints.data(), path.m_iCount);
        return path;
    }

    CPathFinder::SCell CellOf(const CVector3& p)
    {
        CPathFinder::SCell cell = {INT_MIN, INT_MIN};
        EXPECT_TRUE(m_Finder.CellOf(p, cell));
        return cell;
    }

    void Block(int x, int z) { m_Finder.MarkCell(At(x, z), false); }

    // Every step of a path goes to a free neighbour and never cuts a blocked corner.
    void ExpectWalkable(const SPath& path)
    {
        for (int i = 1; i + 1 < path.m_iCount; ++i)
        {
            const CPathFinder::SCell a = CellOf(path.m_aPoints[size_t(i - 1)]);
            const CPathFinder::SCell b = CellOf(path.m_aPoints[size_t(i)]);
            EXPECT_LE(std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)), 1) << i;
            EXPECT_TRUE(m_Finder.IsCellFree(b.x, b.z)) << i;
            if (a.x != b.x && a.z != b.z)
            {
                EXPECT_TRUE(m_Finder.IsCellFree(b.x, a.z)) << i;
                EXPECT_TRUE(m_Finder.IsCellFree(a.x, b.z)) << i;
            }
        }
    }

    CTestFolder m_Folder;
    CPathFinder m_Finder;
};

TEST_F(CPathFinderTest, SearchesGiveTheShortestWayInCellCentres)
{
    // The same cell: start and goal, no search.
    SPath same = Find({101, 3, 102}, {108, 4, 109});
    ASSERT_EQ(same.m_iCount, 2);
    ExpectNear(same.m_aPoints[0], {101, -7, 102}, 0.0f);  // only x and z are written
    ExpectNear(same.m_aPoints[1], {108, -7, 109}, 0.0f);

    // Five cells along open ground: four cell centres between.
    SPath open = Find(At(10, 10, 3), At(15, 10, 3));
    ASSERT_EQ(open.m_iCount, 6);
    ExpectWalkable(open);
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_EQ(CellOf(open.m_aPoints[size_t(i)]).x, 10 + i);
        EXPECT_FLOAT_EQ(open.m_aPoints[size_t(i)].x, 10.0f * float(10 + i) + 5.0f);  // a cell's centre
        EXPECT_FLOAT_EQ(open.m_aPoints[size_t(i)].y, -7.0f);
    }
    ExpectNear(open.m_aPoints[0], At(10, 10, -7), 0.0f);
    ExpectNear(open.m_aPoints[5], At(15, 10, -7), 0.0f);

    // A wall at x = 12 for z = 7 to 13: round its end at z = 6, in 11 points.
    for (int z = 7; z <= 13; ++z)
        Block(12, z);
    SPath round = Find(At(10, 10), At(15, 10));
    EXPECT_EQ(round.m_iCount, 11);
    ExpectWalkable(round);
    ExpectNear(round.m_aPoints[10], At(15, 10, -7), 0.0f);
}

TEST_F(CPathFinderTest, AFarGoalGivesThePathToTheFrontierCellNearestIt)
{
    // Step limit 20, goal 30 cells away: 21 points, the last at the frontier.
    SPath far = Find(At(10, 10), At(40, 10));
    ASSERT_EQ(far.m_iCount, 21);
    const CPathFinder::SCell last = CellOf(far.m_aPoints[20]);
    EXPECT_EQ(last.x, 30);
    EXPECT_LE(std::abs(last.z - 10), 10);  // 10 from the goal, as near as the frontier comes
    ExpectWalkable(far);
}

TEST_F(CPathFinderTest, ABlockedGoalGivesThePathToTheReachedCellNearestIt)
{
    // The search reaches the goal's neighbours and goes on to its window's edge; the cell chosen
    // is the nearest of all those reached (not of the last ones reached, beyond the goal).
    Block(20, 10);
    SPath blocked = Find(At(10, 10), At(20, 10));
    ASSERT_EQ(blocked.m_iCount, 10);
    const CPathFinder::SCell last = CellOf(blocked.m_aPoints[9]);
    EXPECT_EQ(std::max(std::abs(last.x - 20), std::abs(last.z - 10)), 1);
    ExpectWalkable(blocked);

    // Shut in on every side: the single centre of the start cell.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dz)
                Block(40 + dx, 40 + dz);
    SPath shut = Find({401, 0, 402}, At(50, 50));
    ASSERT_EQ(shut.m_iCount, 1);
    ExpectNear(shut.m_aPoints[0], At(40, 40, -7), 0.0f);
}

TEST_F(CPathFinderTest, ADiagonalStepNeedsBothCellsBesideItFree)
{
    Block(11, 10);
    SPath path = Find(At(10, 10), At(11, 9));
    ASSERT_EQ(path.m_iCount, 3);  // not the one diagonal step
    ExpectNear(path.m_aPoints[1], At(10, 9, -7), 0.0f);
}

TEST_F(CPathFinderTest, TheStartIsSearchedFromWhenBlockedAndKeepsItsBit)
{
    Block(10, 10);
    EXPECT_EQ(Find(At(10, 10), At(15, 10)).m_iCount, 6);
    EXPECT_FALSE(m_Finder.IsCellFree(10, 10));
    EXPECT_EQ(Find(At(20, 20), At(25, 20)).m_iCount, 6);
    EXPECT_TRUE(m_Finder.IsCellFree(20, 20));
}

TEST_F(CPathFinderTest, AClearStraightLineIsTakenAsItIsAndCounted)
{
    m_Finder.SetStraightLines(true);
    m_Finder.ResetStats();
    SPath line = Find(At(10, 10, 3), At(30, 25, 9));
    ASSERT_EQ(line.m_iCount, 2);
    ExpectNear(line.m_aPoints[0], At(10, 10, 3), 0.0f);  // y too
    ExpectNear(line.m_aPoints[1], At(30, 25, 9), 0.0f);
    EXPECT_STREQ(m_Finder.GetStraightHitsText(), "(1/1)");
    // A blocked line falls back to the search.
    Block(20, 17);
    Block(20, 18);
    SPath searched = Find(At(10, 10), At(30, 25));
    EXPECT_GT(searched.m_iCount, 2);
    EXPECT_STREQ(m_Finder.GetStraightHitsText(), "(1/2)");
    m_Finder.ResetStats();
    EXPECT_STREQ(m_Finder.GetStraightHitsText(), "(0/0)");
}

TEST_F(CPathFinderTest, ClearanceModeNeedsTheWholeBlockAroundEachCellFree)
{
    // A gap one cell wide in a wall at x = 20.
    for (int z = 0; z < 64; ++z)
        if (z != 30)
            Block(20, z);
    EXPECT_EQ(Find(At(15, 30), At(25, 30)).m_iCount, 11);
    m_Finder.SetClearance(true);
    SPath wide = Find(At(15, 30), At(25, 30));
    const CPathFinder::SCell last = CellOf(wide.m_aPoints[size_t(wide.m_iCount - 1)]);
    EXPECT_LT(last.x, 20);  // cannot pass
}

TEST_F(CPathFinderTest, TheStepLimitStaysWithinTheJavaBufferAndAboveNothing)
{
    CPathFinder finder;
    ASSERT_TRUE(finder.SetMap(600, 600, 10.0f, 10.0f, 0.0f, 0.0f));
    finder.SetMaxSteps(1000);
    EXPECT_EQ(finder.GetMaxSteps(), 254);
    std::vector<CVector3> points(300);
    int count = int(points.size());
    finder.FindPath(At(10, 300), At(400, 300), points.data(), count);
    EXPECT_EQ(count, 255);
    finder.SetMaxSteps(0);
    finder.SetMaxSteps(-5);
    EXPECT_EQ(finder.GetMaxSteps(), 254);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("a step limit of 0"), std::string::npos);

    // A smaller buffer is never written past.
    SPath shortBuffer = Find(At(10, 10), At(15, 10), 3);
    EXPECT_EQ(shortBuffer.m_iCount, 3);
    ExpectNear(shortBuffer.m_aPoints[3], {-1, -7, -1}, 0.0f);
    // A start that names no cell finds nothing.
    SPath nowhere = Find({NAN, 0, 0}, At(5, 5));
    EXPECT_EQ(nowhere.m_iCount, 0);
}

TEST_F(CPathFinderTest, TheConsoleCommandsSetTheFirstPathFinder)
{
    CPathFinder second;
    m_Finder.SetStraightLines(true);
    int none = 0;
    m_Finder.FindPath(At(1, 1), At(3, 1), nullptr, none);
    EXPECT_STREQ(m_Finder.GetStraightHitsText(), "(1/1)");
    CConsole& console = CConsole::Instance();
    console.Execute("pfms 7");
    console.Execute("pf9p 1");
    console.Execute("PathFinderStraightLines 0");
    EXPECT_EQ(m_Finder.GetMaxSteps(), 7);
    EXPECT_TRUE(m_Finder.GetClearance());
    EXPECT_FALSE(m_Finder.GetStraightLines());
    EXPECT_STREQ(m_Finder.GetStraightHitsText(), "(0/0)");
    EXPECT_EQ(second.GetMaxSteps(), 20);
    console.Execute("PathFinderMaxSteps 0");  // refused
    EXPECT_EQ(m_Finder.GetMaxSteps(), 7);
}

TEST_F(CPathFinderTest, CellsOutsideTheMapAreBlockedAndUntouched)
{
    EXPECT_FALSE(m_Finder.IsCellFree(-1, 0));
    EXPECT_FALSE(m_Finder.IsCellFree(0, 64));
    // Cells are taken towards zero: -5 is still in cell 0, -15 is outside.
    EXPECT_TRUE(m_Finder.IsCellFree({-5, 0, 5}));
    EXPECT_FALSE(m_Finder.IsCellFree({-15, 0, 5}));
    const std::vector<uint8_t> before(m_Finder.GetBits().begin(), m_Finder.GetBits().end());
    m_Finder.MarkCell({-15, 0, 5}, false);
    m_Finder.MarkCell({645, 0, 5}, false);
    m_Finder.MarkCell({1e30f, 0, 5}, false);
    m_Finder.MoveOccupancy({-50, 0, -50}, {5000, 0, 5000});
    EXPECT_EQ(std::vector<uint8_t>(m_Finder.GetBits().begin(), m_Finder.GetBits().end()), before);
    EXPECT_TRUE(m_Finder.IsSameCell({1, 0, 1}, {9, 0, 9}));
    EXPECT_FALSE(m_Finder.IsSameCell({1, 0, 1}, {11, 0, 9}));
}

// --- Stamps ----------------------------------------------------------------------------------------

std::vector<uint8_t> StampImage(const std::vector<std::pair<int32_t, int32_t>>& cells, int32_t count)
{
    std::vector<uint8_t> image(4 + 8 * cells.size());
    WriteU32LE(image.data(), uint32_t(count));
    for (size_t i = 0; i < cells.size(); ++i)
    {
        WriteU32LE(image.data() + 4 + 8 * i, uint32_t(cells[i].first));
        WriteU32LE(image.data() + 8 + 8 * i, uint32_t(cells[i].second));
    }
    return image;
}

TEST_F(CPathFinderTest, StampsArePutTestedAndRemoved)
{
    const int l = m_Finder.LoadStampImage(StampImage({{0, 0}, {1, 0}, {0, 1}}, 3), "l.stp");
    const int empty = m_Finder.LoadStampImage(StampImage({}, 0), "empty.stp");
    EXPECT_EQ(l, 0);
    EXPECT_EQ(empty, 1);
    EXPECT_FALSE(m_Finder.IsOverlapped(At(5, 5), l));
    m_Finder.PutStamp(At(5, 5), l, false);
    EXPECT_FALSE(m_Finder.IsCellFree(5, 5));
    EXPECT_FALSE(m_Finder.IsCellFree(6, 5));
    EXPECT_FALSE(m_Finder.IsCellFree(5, 6));
    EXPECT_TRUE(m_Finder.IsCellFree(6, 6));
    EXPECT_FALSE(m_Finder.IsOverlapped(At(6, 6), l));
    EXPECT_TRUE(m_Finder.IsOverlapped(At(4, 5), l));
    EXPECT_FALSE(m_Finder.IsOverlapped(At(4, 5), empty));
    EXPECT_FALSE(m_Finder.IsOverlapped(At(4, 5), 99));
    m_Finder.PutStamp(At(5, 5), 99, false);
    m_Finder.PutStamp(At(5, 5), l, true);
    EXPECT_TRUE(m_Finder.IsCellFree(5, 5));
    EXPECT_FALSE(m_Finder.IsOverlapped(At(5, 5), l));

    // Offsets beyond any map land outside it: overlapped, and putting them changes nothing.
    const int wild = m_Finder.LoadStampImage(StampImage({{INT_MAX, INT_MIN}, {0, 0}}, 2), "wild.stp");
    EXPECT_TRUE(m_Finder.IsOverlapped(At(1, 1), wild));
    m_Finder.PutStamp(At(1, 1), wild, false);
    EXPECT_FALSE(m_Finder.IsCellFree(1, 1));
    EXPECT_EQ(m_Finder.LoadStamp("missing.stp"), -1);
}

TEST_F(CPathFinderTest, HostileStampFilesAreRefusedWithAMessage)
{
    struct SCase
    {
        const char* m_sName;
        std::vector<uint8_t> m_aImage;
        const char* m_sMessage;
    } cases[] = {
        {"short.stp", {1, 0}, "shorter than its count"},
        {"negative.stp", StampImage({}, -1), "-1 cells announced"},
        {"lying.stp", StampImage({{1, 1}}, 3), "3 cells announced, room for 1"},
        {"huge.stp", StampImage({{1, 1}}, INT_MAX), "2147483647 cells announced"},
    };
    for (const SCase& c : cases)
    {
        m_Folder.WriteFile(c.m_sName, std::string(c.m_aImage.begin(), c.m_aImage.end()));
        EXPECT_EQ(m_Finder.LoadStamp(c.m_sName), -1) << c.m_sName;
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find(std::string(c.m_sName) + " is no stamp file: " + c.m_sMessage), std::string::npos) << log;
    }
}

// --- Maps -----------------------------------------------------------------------------------------

TEST_F(CPathFinderTest, TheMapBuiltOverATerrainHasItsBorderBlocked)
{
    // 700 x 700 with cells of 48: 15 columns over the terrain, 17 with the border, 24 wide in
    // whole bytes, 17 rows: 51 bytes. Rows 0, 1, 15, 16 and columns 0, 1, 15, 16 are blocked over
    // the terrain's 17 columns; columns 17 to 23 are free.
    std::vector<uint8_t> expected(51, 0);
    for (int z = 0; z < 17; ++z)
        for (int x = 0; x < 24; ++x)
            if (x < 17 && (z < 2 || z > 14 || x < 2 || x > 14))
                expected[size_t((x + z * 24) / 8)] |= uint8_t(1u << ((x + z * 24) % 8));
    for (float sizeX : {700.0f, -700.0f})
    {
        CFakeLevel level;
        level.m_vTerrainSize = {sizeX, 50.0f, 700.0f};
        CPathFinder finder;
        finder.BuildFromLevel(&level);
        EXPECT_EQ(finder.GetWidth(), 24);
        EXPECT_EQ(finder.GetHeight(), 17);
        EXPECT_EQ(std::vector<uint8_t>(finder.GetBits().begin(), finder.GetBits().end()), expected) << sizeX;
        EXPECT_FLOAT_EQ(finder.GetOriginX(), -48.0f);
        ExpectNear(finder.CenterOf({2, 2}), {72, 0, 72}, 0.0f);
    }
    CPathMapBuilder builder(0.25f);
    EXPECT_FLOAT_EQ(builder.GetCellSize(), 1.0f);

    // No terrain: nothing is built and the map stays.
    CFakeLevel bare;
    bare.m_bTerrain = false;
    m_Finder.BuildFromLevel(&bare);
    EXPECT_EQ(m_Finder.GetWidth(), 64);
    // A terrain too large for a map of bits gets none, with a message.
    CFakeLevel huge;
    huge.m_vTerrainSize = {1e9f, 0, 1e9f};
    m_Finder.BuildFromLevel(&huge);
    EXPECT_EQ(m_Finder.GetWidth(), 64);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("makes no path map"), std::string::npos);
}

TEST_F(CPathFinderTest, AMapWrittenAndReadBackIsTheSameFile)
{
    ASSERT_TRUE(m_Finder.SetMap(24, 5, 12.5f, 7.5f, -30.0f, 40.0f));
    m_Finder.MarkCell({-30 + 12.5f * 3 + 1, 0, 40 + 7.5f * 2 + 1}, false);
    ASSERT_TRUE(m_Finder.WriteToFile("map.pfm"));
    const std::string written = m_Folder.ReadFile("map.pfm");
    ASSERT_EQ(written.size(), 24u + 15u);
    EXPECT_EQ(ReadS32LE(reinterpret_cast<const uint8_t*>(written.data())), 24);

    CPathFinder other;
    ASSERT_TRUE(other.ReadFromFile("map.pfm"));
    EXPECT_FALSE(other.IsCellFree(3, 2));
    // Half cells and inverses come from the cell sizes read.
    ExpectNear(other.CenterOf({3, 2}), {-30 + 12.5f * 3.5f, 0, 40 + 7.5f * 2.5f}, 1e-4f);
    ASSERT_TRUE(other.WriteToFile("again.pfm"));
    EXPECT_EQ(m_Folder.ReadFile("again.pfm"), written);
}

TEST_F(CPathFinderTest, AMissingMapIsSaidOnceOnTheConsoleAndLeavesTheMap)
{
    m_Finder.MarkCell(At(3, 3), false);
    EXPECT_FALSE(m_Finder.ReadFromFile("nowhere.pfm"));
    int lines = 0;
    for (const std::string& line : CConsole::Instance().Lines())
        if (line == "[CPathFinder::ReadFromFile] Couldn't find file nowhere.pfm with path finding map!\n")
            ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(m_Finder.GetWidth(), 64);
    EXPECT_FALSE(m_Finder.IsCellFree(3, 3));

    // One that is there but is no file is said for what it is.
    MakeFifo(m_Folder.Path() + "/pipe.pfm");
    CConsole::Instance().Clear();
    EXPECT_FALSE(m_Finder.ReadFromFile("pipe.pfm"));
    EXPECT_EQ(CConsole::Instance().Lines(),
              std::vector<std::string> {"[CPathFinder::ReadFromFile] Couldn't read file pipe.pfm with path finding "
                                        "map: it is a FIFO\n"});
    EXPECT_FALSE(m_Finder.IsCellFree(3, 3));
}

std::string MapHeader(int32_t width, int32_t height, float cellX, float cellZ, float originX, float originZ)
{
    uint8_t header[24];
    WriteU32LE(header, uint32_t(width));
    WriteU32LE(header + 4, uint32_t(height));
    WriteF32LE(header + 8, cellX);
    WriteF32LE(header + 12, cellZ);
    WriteF32LE(header + 16, originX);
    WriteF32LE(header + 20, originZ);
    return std::string(reinterpret_cast<const char*>(header), 24);
}

TEST_F(CPathFinderTest, HostileMapFilesAreRefusedWithAMessageAndAllocateNothing)
{
    struct SCase
    {
        const char* m_sName;
        std::string m_sBytes;
        const char* m_sMessage;
    } cases[] = {
        {"short.pfm", std::string(10, '\0'), "shorter than its header"},
        {"zero.pfm", MapHeader(0, 8, 1, 1, 0, 0), "0 x 8 cells"},
        {"negative.pfm", MapHeader(8, -3, 1, 1, 0, 0), "8 x -3 cells"},
        {"flat.pfm", MapHeader(8, 8, 0, 1, 0, 0), "8 x 8 cells of 0 x 1"},
        {"nan.pfm", MapHeader(8, 8, 1, NAN, 0, 0), "of 1 x nan"},
        {"far.pfm", MapHeader(8, 8, 1, 1, INFINITY, 0), "from (inf, 0)"},
        {"truncated.pfm", MapHeader(16, 16, 1, 1, 0, 0) + std::string(31, '\0'), "need 32 bytes, it holds 31"},
        {"huge.pfm", MapHeader(INT_MAX, INT_MAX, 1, 1, 0, 0) + std::string(8, '\0'), "it holds 8"},
    };
    for (const SCase& c : cases)
    {
        m_Folder.WriteFile(c.m_sName, c.m_sBytes);
        ResetPeakMemory();
        const long before = PeakMemoryMegabytes();
        EXPECT_FALSE(m_Finder.ReadFromFile(c.m_sName)) << c.m_sName;
        EXPECT_LT(PeakMemoryMegabytes() - before, 16) << c.m_sName;
        EXPECT_EQ(m_Finder.GetWidth(), 64) << c.m_sName;
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find(std::string(c.m_sName) + " is no path finding map"), std::string::npos) << c.m_sName;
        EXPECT_NE(log.find(c.m_sMessage), std::string::npos) << c.m_sName << ": " << log;
    }
    // A map whose cell count is no whole number of bytes: the cells past the last byte are
    // blocked.
    m_Folder.WriteFile("odd.pfm", MapHeader(3, 3, 1, 1, 0, 0) + std::string(1, '\0'));
    ASSERT_TRUE(m_Finder.ReadFromFile("odd.pfm"));
    EXPECT_TRUE(m_Finder.IsCellFree(1, 2));
    EXPECT_FALSE(m_Finder.IsCellFree(2, 2));
}
} // namespace
