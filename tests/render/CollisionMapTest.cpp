/*
 * Exercises the collision map reader on small images put together in memory: what a trace reports,
 * which images are refused, and how a load from disk reports failure. Fixture nodes become bytes,
 * the bytes become a map, and the map is then traced or its triangles counted. The refusal tests
 * start from a sound image or lay out raw nodes themselves, so that a particular rule decides the
 * outcome. The last test goes through files, where a refusal also has to leave a line in the log.
 */
#include "render/CollisionMap.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace
{

// Null means LoadImage refused the bytes, so tests check a refusal by the pointer alone.
std::unique_ptr<CCollisionMap> Load(const std::vector<uint8_t>& bytes)
{
    auto map = std::make_unique<CCollisionMap>();
    return map->LoadImage(bytes) ? std::move(map) : nullptr;
}

TEST(CollisionMapTest, ReportsTheNearestFrontFace)
{
    // Distance and material both differ (2 and 7 against 5 and 9), so the result shows which wall
    // was reported.
    const std::vector<CFixtureColTriangle> near = WallTriangles(2, 7), far = WallTriangles(5, 9);
    std::vector<CFixtureColTriangle> farFirst = far;
    // With the far wall stored first, a trace that stopped at its first hit would report z 5 and
    // material 9.
    farFirst.insert(farFirst.end(), near.begin(), near.end());
    // The far wall in the root, the near one down in a child.
    CFixtureColNode tree = MakeCollisionMapNode(far);
    tree.m_aChildren.push_back({5, MakeCollisionMapNode(near)});

    for (const CFixtureColNode& root : {MakeCollisionMapNode(farFirst), tree})
    {
        auto map = Load(WriteCollisionMap(root));
        ASSERT_NE(map, nullptr);
        // Trace uses end as both input and output: a hit moves it to the point met, a miss leaves
        // it alone. It therefore has to be set again before the second trace.
        CVector3 end = {0.2f, 0.3f, 10}, normal = {};
        int material = -1;
        ASSERT_TRUE(map->Trace({0.2f, 0.3f, 0}, end, &normal, &material));
        EXPECT_FLOAT_EQ(end.z, 2.0f);
        EXPECT_FLOAT_EQ(end.x, 0.2f);
        EXPECT_EQ(material, 7);
        EXPECT_FLOAT_EQ(normal.z, -1.0f);

        // From behind both walls pass.
        end = {0.2f, 0.3f, 0};
        EXPECT_FALSE(map->Trace({0.2f, 0.3f, 10}, end, &normal, &material));
        EXPECT_FLOAT_EQ(end.z, 0.0f);
    }
}

TEST(CollisionMapTest, SegmentEdges)
{
    auto map = Load(WriteCollisionMap(MakeCollisionMapNode(WallTriangles(2, 1))));
    ASSERT_NE(map, nullptr);
    struct SCase
    {
        const char* m_pszWhat;
        CVector3 m_vStart, m_vEnd;
        bool m_bHit;
    };
    // A hit counts from 0 to 1 along the segment, both included: ending on the face is 2 / 2 = 1,
    // starting on it is 0, while stopping at 1.9 would need 2 / 1.9, beyond 1.
    const SCase cases[] = {
        {"ends on the face", {0, 0, 0}, {0, 0, 2}, true},
        {"starts on the face", {0, 0, 2}, {0, 0, 4}, true},
        {"stops short", {0, 0, 0}, {0, 0, 1.9f}, false},
        {"parallel in the plane", {-0.5f, 0, 2}, {0.5f, 0, 2}, false},
        {"beside the wall", {3, 0, 0}, {3, 0, 4}, false},
        // The determinant threshold is not normalised: a tiny segment slips through.
        {"too short to count", {0, 0, 1.999f}, {0, 0, 2.001f}, false},
    };
    for (const SCase& c : cases)
    {
        // Trace may overwrite its end point, and the table is const, so it works on a copy.
        CVector3 end = c.m_vEnd;
        EXPECT_EQ(map->Trace(c.m_vStart, end, nullptr, nullptr), c.m_bHit) << c.m_pszWhat;
    }
}

TEST(CollisionMapTest, RefusesDamagedMaps)
{
    CFixtureColNode root = MakeCollisionMapNode(WallTriangles(2, 1));
    root.m_aChildren.push_back({0, MakeCollisionMapNode(WallTriangles(3, 1))});
    root.m_aChildren.push_back({3, MakeCollisionMapNode(WallTriangles(4, 1))});
    CColMapFixtureLayout layout;
    const std::vector<uint8_t> good = WriteCollisionMap(root, &layout);
    // The unpatched image must load, or the refusals below would prove nothing about the patched
    // word.
    ASSERT_NE(Load(good), nullptr);
    ASSERT_EQ(layout.m_aNodes.size(), 3u);
    const uint32_t size = uint32_t(good.size());

    struct SCase
    {
        const char* m_pszWhat;
        size_t m_uAt;
        uint32_t m_uValue;
    };
    // Within a node, byte 24 holds the triangle offset, 28 the count and 32 + 4 * slot a child
    // offset. Size - 32 leaves half of a 64-byte node; size - 40 leaves one record where the node
    // has two. 0x08000000 records of 40 bytes come to 5 GiB, more than a 32-bit product can hold.
    const SCase cases[] = {
        {"child past the end", layout.m_aNodes[0] + 32, size},
        {"child across the end", layout.m_aNodes[0] + 32 + 12, size - 32},
        {"triangles past the end", layout.m_aNodes[1] + 24, size - 40},
        {"too many triangles", layout.m_aNodes[2] + 28, 0x08000000},
        {"child leads back to a visited node", layout.m_aNodes[2] + 32 + 4 * 7, layout.m_aNodes[1]},
        {"child is its own parent", layout.m_aNodes[2] + 32, layout.m_aNodes[2]},
        {"two parents share a child", layout.m_aNodes[1] + 32, layout.m_aNodes[2]},
    };
    for (const SCase& c : cases)
    {
        // Each case patches a fresh copy, so damage never adds up.
        std::vector<uint8_t> bytes = good;
        WriteU32LE(bytes.data() + c.m_uAt, c.m_uValue);
        EXPECT_EQ(Load(bytes), nullptr) << c.m_pszWhat;
    }
    EXPECT_EQ(Load(std::vector<uint8_t>(good.begin(), good.begin() + 63)), nullptr) << "shorter than a node";
}

// Nodes may name the same triangles, and each copies them: 1,000 nodes sharing the range of
// 1,000 triangles would make a million from a 104 KB file. The copies may not pass what the file
// holds; sharing within that still loads.
TEST(CollisionMapTest, SharedTriangleRangesAreBoundedByTheFile)
{
    constexpr uint32_t NodeSize = 64, TriangleSize = 40;
    // Lays out the nodes first and one block of zeroed triangles after them, with every node
    // naming that whole block.
    auto build = [&](uint32_t nodes, uint32_t triangles) {
        const uint32_t firstTriangle = nodes * NodeSize;
        std::vector<uint8_t> bytes(firstTriangle + triangles * TriangleSize, 0);
        for (uint32_t n = 0; n < nodes; ++n)
        {
            uint8_t* node = bytes.data() + n * NodeSize;
            WriteF32LE(node + 12, 10.0f);  // half extents
            WriteF32LE(node + 16, 10.0f);
            WriteF32LE(node + 20, 10.0f);
            WriteU32LE(node + 24, firstTriangle);
            WriteU32LE(node + 28, triangles);
            // A chain through each node's first child slot.
            if (n + 1 < nodes)
                WriteU32LE(node + 32, (n + 1) * NodeSize);
        }
        return bytes;
    };
    // No node repeats and each range lies inside the file, so only the total is wrong: 1,000,000
    // copies against 104,000 / 40 = 2,600 records' room.
    const std::vector<uint8_t> hostile = build(1000, 1000);
    EXPECT_EQ(Load(hostile), nullptr) << hostile.size() << " bytes";

    // Two nodes share 4 triangles: 8 copies, in a file of 8 records' room and in one of less.
    std::vector<uint8_t> roomy = build(2, 4);
    // build(2, 4) gives 2 * 64 + 4 * 40 = 288 bytes, room for 7 whole records. Padding to 320
    // makes room for exactly 8, so the two loads sit on either side of the limit.
    roomy.resize(8 * TriangleSize);
    std::unique_ptr<CCollisionMap> shared = Load(roomy);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetTriangles().size(), 8u);
    EXPECT_EQ(Load(build(2, 4)), nullptr);
}

TEST(CollisionMapTest, LoadingFromFiles)
{
    CTestFolder folder;
    // A missing map is an ordinary outcome: null, with nothing logged.
    EXPECT_EQ(LoadCollisionMap("missing.3da.colmap"), nullptr);
    EXPECT_EQ(folder.ReadFile("crash.log"), "");

    folder.WriteFile("wall.3da.colmap", WriteCollisionMap(MakeCollisionMapNode(WallTriangles(2, 1))));
    auto map = LoadCollisionMap("wall.3da.colmap");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetTriangles().size(), 2u);

    CFixtureColNode root = MakeCollisionMapNode(WallTriangles(2, 1));
    root.m_aChildren.push_back({0, MakeCollisionMapNode(WallTriangles(3, 1))});
    CColMapFixtureLayout layout;
    std::vector<uint8_t> cycle = WriteCollisionMap(root, &layout);
    // The child names itself in its first slot, making a loop that a reader without a visited
    // check would follow forever.
    WriteU32LE(cycle.data() + layout.m_aNodes[1] + 32, layout.m_aNodes[1]);
    folder.WriteFile("cycle.3da.colmap", cycle);
    EXPECT_EQ(LoadCollisionMap("cycle.3da.colmap"), nullptr);
    // The exact match also shows that the sound map loaded earlier added no line.
    EXPECT_EQ(folder.ReadFile("crash.log"), "WARNING: collision map cycle.3da.colmap is damaged and not used\n");
}

}  // namespace
