#include "TestSupport.h"
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

// The level's object grid: cell counts from bounds and cell sizes, the overflow list, the visit
// stamp, refused parameters, re-insertion and the coordinates that must never index a cell.
namespace
{
class CObjectGridTest : public testing::Test
{
protected:
    CBoxObject* Add(float x, float z, float halfX = 0.5f, float halfZ = 0.5f)
    {
        m_aObjects.push_back(std::make_unique<CBoxObject>(CVector3 {halfX, 0.5f, halfZ}));
        CBoxObject* object = m_aObjects.back().get();
        object->SetWorldPosition({x, 0.0f, z});
        m_Grid.Insert(object);
        return object;
    }

    // Entries in every cell and list of the grid.
    int32_t Listed() const
    {
        int32_t listed = m_Grid.GetOverflowCount() + m_Grid.GetWideCount();
        for (int32_t z = 0; z < m_Grid.GetCellsZ(); ++z)
            for (int32_t x = 0; x < m_Grid.GetCellsX(); ++x)
                listed += m_Grid.GetCell(x, z).m_iCount;
        return listed;
    }

    std::vector<CControlObject*> Query(const CBox& box, bool keepStamp = false)
    {
        CPooledList<CControlObject> result(m_Pool);
        m_Grid.QueryBox(result, box, keepStamp);
        return ToVector(result);
    }

    CTestFolder m_Folder;
    CNodePool m_Pool;
    CObjectGrid m_Grid {m_Pool};
    std::vector<std::unique_ptr<CBoxObject>> m_aObjects;
};

TEST_F(CObjectGridTest, BoundsAndCellSizeGiveTheCellCounts)
{
    struct SCase
    {
        float m_fSizeX, m_fSizeZ;
        CBox m_Bounds;
        int32_t m_iCellsX, m_iCellsZ;
    } cases[] = {
        {2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000), 6, 6},
        {2000, 2000, MakeBox(-10000, 0, 0, 0, 2000, 10000), 6, 6},
        {500, 500, MakeBox(-100, 0, -50, 100, 10, 50), 1, 1},
        {1000, 250, MakeBox(0, 0, 0, 999, 0, 1000), 1, 5},
        {1, 1, MakeBox(0, 0, 0, 0, 0, 0), 1, 1},
    };
    for (const SCase& c : cases)
    {
        ASSERT_TRUE(m_Grid.Build(c.m_fSizeX, c.m_fSizeZ, c.m_Bounds));
        EXPECT_EQ(m_Grid.GetCellsX(), c.m_iCellsX) << c.m_fSizeX << " over " << c.m_Bounds.m_vMax.x;
        EXPECT_EQ(m_Grid.GetCellsZ(), c.m_iCellsZ) << c.m_fSizeZ << " over " << c.m_Bounds.m_vMax.z;
    }
}

TEST_F(CObjectGridTest, ParametersNoGridCanHaveAreRefusedAndTheGridStays)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject* object = Add(5000, 5000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct SCase
    {
        const char* m_sWhat;
        float m_fSizeX, m_fSizeZ;
        CBox m_Bounds;
    } cases[] = {
        {"cell size 0", 0, 2000, MakeBox(0, 0, 0, 100, 0, 100)},
        {"negative cell size", 2000, -1, MakeBox(0, 0, 0, 100, 0, 100)},
        {"NaN cell size", nan, 2000, MakeBox(0, 0, 0, 100, 0, 100)},
        {"infinite cell size", inf, 2000, MakeBox(0, 0, 0, 100, 0, 100)},
        {"NaN bound", 2000, 2000, MakeBox(nan, 0, 0, 100, 0, 100)},
        {"infinite bound", 2000, 2000, MakeBox(0, 0, 0, inf, 0, 100)},
        {"inverted bounds", 2000, 2000, MakeBox(100, 0, 0, 0, 0, 100)},
        {"huge bounds", 1, 1, MakeBox(-1e9f, 0, -1e9f, 1e9f, 0, 1e9f)},
        {"tiny cells", 1e-30f, 1e-30f, MakeBox(0, 0, 0, 1, 0, 1)},
    };
    for (const SCase& c : cases)
    {
        EXPECT_FALSE(m_Grid.Build(c.m_fSizeX, c.m_fSizeZ, c.m_Bounds)) << c.m_sWhat;
        EXPECT_EQ(m_Grid.GetCellsX(), 6) << c.m_sWhat;
        EXPECT_EQ(m_Grid.GetCellsZ(), 6) << c.m_sWhat;
    }
    EXPECT_EQ(Query(MakeBox(4000, -1, 4000, 6000, 1, 6000)), std::vector<CControlObject*> {object});
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("[CObjectGrid::Build] Bad grid"), std::string::npos);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("too large"), std::string::npos);
}

TEST_F(CObjectGridTest, ObjectsJustOutsideTheBoundsGoToTheOverflowList)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    // Reaching half a cell below the minimum still truncates to column 0.
    CBoxObject* halfOut = Add(500, 5000, 1500);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 0);
    EXPECT_EQ(m_Grid.GetCell(0, 2).m_iCount, 1);
    // A cell and a half below: out of the grid.
    CBoxObject* out = Add(500, 5000, 3500);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 1);
    // Past the last column (x index 6 of 6).
    Add(12000.5f, 5000);
    Add(5000, -2500);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 3);
    EXPECT_EQ(m_Grid.GetObjectCount(), 4);

    // Moving back inside leaves the overflow list.
    out->SetWorldPosition({5000, 0, 5000});
    EXPECT_EQ(m_Grid.GetOverflowCount(), 2);
    EXPECT_EQ(m_Grid.GetCell(2, 2).m_iCount, 1);
    (void)halfOut;
}

// An object scaled far past its cell size would take a node in every cell it covers: one
// covering more than MaxObjectCells cells is listed once, among the wide objects, and every
// query still finds it where it overlaps.
TEST_F(CObjectGridTest, AnObjectCoveringTooManyCellsIsListedOnceAndStillFound)
{
    ASSERT_TRUE(m_Grid.Build(1, 1, MakeBox(0, 0, 0, 1023, 0, 1023)));
    ASSERT_EQ(int64_t(m_Grid.GetCellsX()) * m_Grid.GetCellsZ(), CObjectGrid::MaxCells);
    CBoxObject* small = Add(10.5f, 10.5f);
    // 32 x 32 cells is the most an object may cover in cells.
    CBoxObject* fits = Add(100, 100, 15.5f, 15.5f);
    EXPECT_EQ(m_Grid.GetWideCount(), 0);
    EXPECT_EQ(m_Grid.GetCell(100, 100).m_iCount, 1);
    CBoxObject* wide = Add(511.5f, 511.5f, 511, 511);
    EXPECT_EQ(m_Grid.GetWideCount(), 1);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 0);
    EXPECT_EQ(m_Grid.GetCell(511, 511).m_iCount, 0);
    EXPECT_EQ(m_Grid.GetObjectCount(), 3);

    EXPECT_EQ(Query(MakeBox(10, -1, 10, 11, 1, 11)), (std::vector<CControlObject*> {wide, small}));
    EXPECT_EQ(Query(MakeBox(1000, -1, 1000, 1001, 1, 1001)), std::vector<CControlObject*> {wide});
    EXPECT_EQ(Query(MakeBox(-10, -1, -10, -5, 1, -5)), std::vector<CControlObject*> {});
    CPooledList<CControlObject> all(m_Pool);
    m_Grid.GatherAll(all);
    EXPECT_EQ(ToVector(all).size(), 3u);

    // Shrunk back, it goes into its cells again; removed, it leaves the list.
    wide->m_LocalBox = MakeBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    wide->SetWorldPosition({511.5f, 0, 511.5f});
    EXPECT_EQ(m_Grid.GetWideCount(), 0);
    EXPECT_EQ(m_Grid.GetCell(511, 511).m_iCount, 1);
    CObjectGrid::Remove(fits);
    EXPECT_EQ(m_Grid.GetObjectCount(), 2);
}

TEST_F(CObjectGridTest, QueriesReportEachObjectOnceAndFindAnObjectStraddlingTheEdgeOnEitherSide)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    // Spans the four cells around (4000, 4000).
    CBoxObject* spanning = Add(4000, 4000, 100, 100);
    EXPECT_EQ(m_Grid.GetCell(1, 1).m_iCount + m_Grid.GetCell(2, 1).m_iCount + m_Grid.GetCell(1, 2).m_iCount +
                  m_Grid.GetCell(2, 2).m_iCount,
              4);
    // Straddles the grid's edge by more than a cell: listed in the overflow list and in the
    // cells it covers inside the grid.
    CBoxObject* straddling = Add(0, 5000, 2300, 300);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 1);
    EXPECT_EQ(m_Grid.GetCell(0, 2).m_iCount, 1);
    EXPECT_EQ(Listed(), 4 + 2 + 1);

    EXPECT_EQ(Query(MakeBox(3000, -1, 3000, 5000, 1, 5000)), std::vector<CControlObject*> {spanning});
    // Touching counts.
    EXPECT_EQ(Query(MakeBox(4100, -1, 4100, 4200, 1, 4200)), std::vector<CControlObject*> {spanning});
    EXPECT_TRUE(Query(MakeBox(4101, -1, 4100, 4200, 1, 4200)).empty());

    // A query box inside the grid over its part inside finds it in its cells, one that leaves
    // the grid (by more than the truncation keeps inside) in the overflow list: once each.
    EXPECT_EQ(Query(MakeBox(100, -1, 4900, 200, 1, 5100)), std::vector<CControlObject*> {straddling});
    EXPECT_EQ(Query(MakeBox(2000, -1, 4900, 2000, 1, 5100)), std::vector<CControlObject*> {straddling});
    EXPECT_TRUE(Query(MakeBox(2301, -1, 4900, 2400, 1, 5100)).empty());
    EXPECT_EQ(Query(MakeBox(-2100, -1, 4900, 200, 1, 5100)), std::vector<CControlObject*> {straddling});
    EXPECT_EQ(Query(MakeBox(-2500, -1, 4900, -2200, 1, 5100)), std::vector<CControlObject*> {straddling});

    // A run of queries keeping the stamp reports each object once in total, overflow included.
    std::vector<CControlObject*> first = Query(MakeBox(-2500, -1, 3000, 5000, 1, 6000));
    std::vector<CControlObject*> second = Query(MakeBox(-2500, -1, 3000, 5000, 1, 6000), true);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_TRUE(second.empty());

    CPooledList<CControlObject> all(m_Pool);
    m_Grid.GatherAll(all);
    EXPECT_EQ(all.Count(), 2);
}

TEST_F(CObjectGridTest, FlagQueriesKeepOnlyObjectsWithEveryBitOfTheMask)
{
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 4000, 0, 4000)));
    CBoxObject* plain = Add(500, 500);
    CBoxObject* portal = Add(600, 600);
    portal->SetFlags(portal->GetFlags() | CControlObject::FlagPortal);
    CPooledList<CControlObject> result(m_Pool);
    m_Grid.QueryBoxFlags(result, MakeBox(0, -1, 0, 1000, 1, 1000), CControlObject::FlagPortal | 0x1, false);
    EXPECT_EQ(ToVector(result), std::vector<CControlObject*> {portal});
    (void)plain;
}

TEST_F(CObjectGridTest, BuildingAPopulatedGridReinsertsItsObjects)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject* a = Add(1500, 1500);
    CBoxObject* b = Add(15500, 1500);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 1);
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 20000, 0, 20000)));
    EXPECT_EQ(m_Grid.GetObjectCount(), 2);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 0);
    EXPECT_EQ(Query(MakeBox(14000, -1, 0, 16000, 1, 2000)), std::vector<CControlObject*> {b});
    EXPECT_EQ(a->GetGrid(), &m_Grid);
    EXPECT_EQ(Listed(), 2);
}

TEST_F(CObjectGridTest, AnObjectLivesInOneGridAtATime)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CObjectGrid other(m_Pool);
    ASSERT_TRUE(other.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject* object = Add(1000, 1000);
    m_Grid.Insert(object);  // again: no second registration
    EXPECT_EQ(m_Grid.GetObjectCount(), 1);
    EXPECT_EQ(m_Grid.GetCell(0, 0).m_iCount, 1);
    other.Insert(object);
    EXPECT_EQ(m_Grid.GetObjectCount(), 0);
    EXPECT_EQ(m_Grid.GetCell(0, 0).m_iCount, 0);
    EXPECT_EQ(object->GetGrid(), &other);
    CObjectGrid::Remove(object);
    CObjectGrid::Remove(object);
    EXPECT_EQ(other.GetObjectCount(), 0);
    EXPECT_EQ(m_Pool.NodesInUse(), 0);
}

// An object visited by another grid's queries is no less new to this one: whatever stamps the
// other grid handed out, this grid's first query reports it, whether it lies in one cell, in
// several or in the overflow list (a level's objects can be moved into another level).
TEST_F(CObjectGridTest, AnObjectFromAnotherGridIsReportedByTheFirstQueryThere)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CObjectGrid other(m_Pool);
    ASSERT_TRUE(other.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    const std::vector<CControlObject*> objects = {Add(1000, 1000), Add(2000, 2000, 500, 500), Add(-3500, 1000)};
    ASSERT_EQ(m_Grid.GetOverflowCount(), 1);
    const CBox everywhere = MakeBox(-5000, -1, -5000, 11000, 1, 11000);
    ASSERT_EQ(Query(everywhere).size(), 3u);
    for (CControlObject* object : objects)
        other.Insert(object);
    for (int query = 0; query < 2; ++query)
    {
        CPooledList<CControlObject> found(m_Pool);
        other.QueryBox(found, everywhere, false);
        std::vector<CControlObject*> listed = ToVector(found);
        std::sort(listed.begin(), listed.end());
        std::vector<CControlObject*> expected = objects;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << "query " << query;
    }
}

// Cells keep their objects in arrays, removed ones leaving holes until they are closed up: the
// newest object comes first however many came and went before it.
TEST_F(CObjectGridTest, ACellReportsItsObjectsNewestFirstThroughRemovalsAndMoves)
{
    ASSERT_TRUE(m_Grid.Build(1000, 1000, MakeBox(0, 0, 0, 4000, 0, 4000)));
    std::vector<CControlObject*> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(Add(100.0f + float(i), 100.0f));
    // Every third one goes (holes in the middle, enough to close them up), the newest too.
    std::vector<CControlObject*> kept;
    for (int i = 0; i < 40; ++i)
        if (i % 3 == 0 || i == 39)
            CObjectGrid::Remove(objects[size_t(i)]);
        else
            kept.push_back(objects[size_t(i)]);
    for (int i = 0; i < 40; i += 2)
        if (i % 3 != 0)
        {
            // Moving within the cell makes it the newest.
            CControlObject* moved = objects[size_t(i)];
            static_cast<CBoxObject*>(moved)->SetWorldPosition({200.0f + float(i), 0.0f, 200.0f});
            kept.erase(std::find(kept.begin(), kept.end(), moved));
            kept.push_back(moved);
        }
    const std::vector<CControlObject*> newestFirst(kept.rbegin(), kept.rend());
    EXPECT_EQ(Query(MakeBox(0, -1, 0, 999, 1, 999)), newestFirst);
    EXPECT_EQ(m_Grid.GetCell(0, 0).m_iCount, int32_t(kept.size()));
    CPooledList<CControlObject> all(m_Pool);
    m_Grid.GatherAll(all);
    EXPECT_EQ(ToVector(all), newestFirst);
    // Everything gone, then one back: alone in its cell.
    for (CControlObject* object : kept)
        CObjectGrid::Remove(object);
    EXPECT_EQ(Listed(), 0);
    m_Grid.Insert(objects[5]);
    EXPECT_EQ(Query(MakeBox(0, -1, 0, 999, 1, 999)), std::vector<CControlObject*> {objects[5]});
}

// The grid answers for an object listed in one cell from what it keeps beside the entry: the
// object's box as it is now, and the stamp of a run of queries even when the object moves
// between them.
TEST_F(CObjectGridTest, QueriesSeeTheObjectsBoxAsItIsAndTheirStampAcrossMoves)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    CBoxObject* child = Add(1000, 1000);
    // Linked under a parent far away, the child's world box moves with it while its entry
    // stays in the cell it was listed in: no query around its old place reports it.
    CBoxObject* parent = Add(500, 8500);
    ASSERT_TRUE(parent->LinkLoadedChild(child));
    EXPECT_TRUE(Query(MakeBox(0, -1, 0, 1999, 1, 1999)).empty());

    // Reported by the first query of a run, then moved to another cell: not again in the run.
    CBoxObject* mover = Add(5000, 5000);
    EXPECT_EQ(Query(MakeBox(4000, -1, 4000, 6000, 1, 6000)), std::vector<CControlObject*> {mover});
    mover->SetWorldPosition({9000, 0, 9000});
    EXPECT_TRUE(Query(MakeBox(8000, -1, 8000, 10000, 1, 10000), true).empty());
    EXPECT_EQ(Query(MakeBox(8000, -1, 8000, 10000, 1, 10000)), std::vector<CControlObject*> {mover});
    // The same from four cells to one and back.
    mover->m_LocalBox = MakeBox(-100, -1, -100, 100, 1, 100);
    mover->SetWorldPosition({4000, 0, 4000});
    EXPECT_EQ(Query(MakeBox(3000, -1, 3000, 5000, 1, 5000)), std::vector<CControlObject*> {mover});
    mover->m_LocalBox = MakeBox(-1, -1, -1, 1, 1, 1);
    mover->SetWorldPosition({7000, 0, 7000});
    EXPECT_TRUE(Query(MakeBox(6000, -1, 6000, 8000, 1, 8000), true).empty());
    mover->m_LocalBox = MakeBox(-100, -1, -100, 100, 1, 100);
    mover->SetWorldPosition({4000, 0, 4000});
    EXPECT_TRUE(Query(MakeBox(3000, -1, 3000, 5000, 1, 5000), true).empty());
}

// An object listed in several cells is answered for the same way, its stamp kept by the grid
// for all its entries while it is listed: the box is the object's as it is now, and a stamp the
// grid hands on to another object starts from that object's own.
TEST_F(CObjectGridTest, ObjectsInSeveralCellsAreAnsweredForByTheirEntries)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    // Linked under a parent far away, the spanning child's box leaves its four cells.
    CBoxObject* child = Add(2000, 2000, 100, 100);
    CBoxObject* parent = Add(500, 6500);
    ASSERT_TRUE(parent->LinkLoadedChild(child));
    EXPECT_TRUE(Query(MakeBox(1000, -1, 1000, 3000, 1, 3000)).empty());

    // Reported once by a run of queries over all of its cells; then it leaves the grid, and the
    // next object in several cells takes its stamp's place: that one is new to the run.
    CBoxObject* first = Add(6000, 6000, 100, 100);
    EXPECT_EQ(Query(MakeBox(5000, -1, 5000, 7000, 1, 7000)), std::vector<CControlObject*> {first});
    EXPECT_TRUE(Query(MakeBox(6000, -1, 6000, 7000, 1, 7000), true).empty());
    CObjectGrid::Remove(first);
    CBoxObject* second = Add(4000, 4000, 100, 100);
    EXPECT_EQ(Query(MakeBox(3000, -1, 3000, 5000, 1, 5000), true), std::vector<CControlObject*> {second});
    // The one that left comes back within the run: already reported, it is not again.
    m_Grid.Insert(first);
    EXPECT_TRUE(Query(MakeBox(5000, -1, 5000, 7000, 1, 7000), true).empty());
    // Each once, the child where it is now.
    EXPECT_EQ(Query(MakeBox(0, -1, 0, 10000, 1, 10000)).size(), 4u);
}

TEST_F(CObjectGridTest, NotANumberOrHugeCoordinatesNeverIndexACell)
{
    ASSERT_TRUE(m_Grid.Build(2000, 2000, MakeBox(0, 0, 0, 10000, 0, 10000)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Add(nan, 1000);
    Add(1000, inf);
    Add(3e38f, -3e38f);
    Add(1e12f, 1000);
    EXPECT_EQ(m_Grid.GetOverflowCount(), 4);
    EXPECT_TRUE(Query(MakeBox(nan, nan, nan, nan, nan, nan)).empty());
    EXPECT_EQ(Query(MakeBox(-inf, -inf, -inf, inf, inf, inf)).size(), 3u);  // all but the NaN one
    // An unbuilt grid keeps everything in the overflow list.
    CObjectGrid unbuilt(m_Pool);
    CBoxObject object;
    unbuilt.Insert(&object);
    EXPECT_EQ(unbuilt.GetOverflowCount(), 1);
    CPooledList<CControlObject> result(m_Pool);
    unbuilt.QueryBox(result, MakeBox(-1, -1, -1, 1, 1, 1), false);
    EXPECT_EQ(result.Count(), 1);
}
}  // namespace
