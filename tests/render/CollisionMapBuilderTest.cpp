// Collision maps built from meshes: the map written to a file and read back by the engine's
// reader answers every trace as the mesh's own triangles do; the file has the format's layout; the
// command-line tool writes the same bytes where the engine looks for them.
#include "render/CollisionMap.h"
#include "render/MeshFile.h"
#include "render/Render.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace
{

// A floor of 8 x 8 squares of side 10 at y 0 facing up (materials 0 and 1 alternating), a block
// standing on it, and above one corner of the floor a moving square and a square named
// CollisionHull, which the map leaves out. The floor squares meet at x 0 and z 0, where the root
// box splits: their triangles stay in the root.
CFixtureMesh Scene()
{
    CFixtureMesh mesh;
    mesh.m_aMaterials = {{}, {}};
    CFixtureNode floor;
    floor.m_sName = "Floor";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            const float x = -40.0f + 10.0f * float(i), z = -40.0f + 10.0f * float(j);
            AddFixtureQuad(floor, {x, 0, z}, {x, 0, z + 10}, {x + 10, 0, z + 10}, {x + 10, 0, z}, {0, 1, 0});
            floor.m_aMaterials.insert(floor.m_aMaterials.end(), 2, uint16_t((i + j) % 2));
        }
    mesh.m_aNodes.push_back(floor);
    mesh.m_aNodes.push_back(MakeFixtureBox("Block", 0xFFFF, {15, 0, -15}, {-5, 0, -5}, {5, 10, 5}, 1));
    CFixtureNode moving;
    moving.m_sName = "Spinner";
    AddFixtureQuad(moving, {-35, 20, -35}, {-35, 20, -25}, {-25, 20, -25}, {-25, 20, -35}, {0, 1, 0});
    moving.m_aMaterials = {0, 0};
    moving.m_Position = MovingTrack({0, 0, 0}, {0, 5, 0});
    mesh.m_aNodes.push_back(moving);
    CFixtureNode hull;
    hull.m_sName = "collisionhull";
    AddFixtureQuad(hull, {-35, 30, -35}, {-35, 30, -25}, {-25, 30, -25}, {-25, 30, -35}, {0, 1, 0});
    hull.m_aMaterials = {0, 0};
    mesh.m_aNodes.push_back(hull);
    return mesh;
}

struct SRefTriangle
{
    CVector3 m_a, m_b, m_c;
    int m_iMaterial;
};

// The triangles a trace must meet: the floor's and the block's, the block moved by its position.
std::vector<SRefTriangle> SceneTriangles(const CFixtureMesh& mesh)
{
    std::vector<SRefTriangle> triangles;
    for (const CFixtureNode& node : mesh.m_aNodes)
    {
        if (node.m_sName != "Floor" && node.m_sName != "Block")
            continue;
        const auto& at = node.m_Position.m_aKeys.front().m_afValue;
        auto corner = [&](uint16_t v) {
            const CFixtureVec3& p = node.m_aPositions[v];
            return CVector3 {p[0] + at[0], p[1] + at[1], p[2] + at[2]};
        };
        for (size_t t = 0; t < node.m_aTriangles.size(); ++t)
            triangles.push_back({corner(node.m_aTriangles[t][0]), corner(node.m_aTriangles[t][1]),
                                 corner(node.m_aTriangles[t][2]), int(node.m_aMaterials[t])});
    }
    return triangles;
}

struct SHit
{
    bool m_bHit = false;
    CVector3 m_vAt = {};
    CVector3 m_vNormal = {};
    int m_iMaterial = -1;
};

// Every triangle in turn: the nearest one the segment meets from its front, by the map's own rule.
SHit TraceTriangles(const std::vector<SRefTriangle>& triangles, const CVector3& s, const CVector3& e)
{
    SHit best;
    float nearest = 2.0f;
    const CVector3 d = e.Subtract(s);
    for (const SRefTriangle& tri : triangles)
    {
        const CVector3 e1 = tri.m_b.Subtract(tri.m_a), e2 = tri.m_c.Subtract(tri.m_a);
        CVector3 p, q;
        d.Cross(p, e2);
        const float det = p.Dot(e1);
        if (det < 0.01f)
            continue;
        const CVector3 t0 = s.Subtract(tri.m_a);
        const float u = t0.Dot(p);
        if (u < 0.0f || u > det)
            continue;
        t0.Cross(q, e1);
        const float v = d.Dot(q);
        if (v < 0.0f || u + v > det)
            continue;
        const float t = e2.Dot(q) / det;
        if (t < 0.0f || t > 1.0f || t >= nearest)
            continue;
        nearest = t;
        best.m_bHit = true;
        best.m_vAt = s.Add(d.Scale(t));
        e1.Cross(best.m_vNormal, e2);
        best.m_vNormal = best.m_vNormal.Scale(1.0f / best.m_vNormal.Length());
        best.m_iMaterial = tri.m_iMaterial;
    }
    return best;
}

SHit TraceMap(const CCollisionMap& map, const CVector3& s, const CVector3& e)
{
    SHit hit;
    hit.m_vAt = e;
    hit.m_bHit = map.Trace(s, hit.m_vAt, &hit.m_vNormal, &hit.m_iMaterial);
    return hit;
}

void ExpectSameHit(const SHit& map, const SHit& mesh, const std::string& what)
{
    ASSERT_EQ(map.m_bHit, mesh.m_bHit) << what;
    if (!mesh.m_bHit)
        return;
    EXPECT_NEAR(map.m_vAt.x, mesh.m_vAt.x, 1e-3f) << what;
    EXPECT_NEAR(map.m_vAt.y, mesh.m_vAt.y, 1e-3f) << what;
    EXPECT_NEAR(map.m_vAt.z, mesh.m_vAt.z, 1e-3f) << what;
    EXPECT_NEAR(map.m_vNormal.x, mesh.m_vNormal.x, 1e-5f) << what;
    EXPECT_NEAR(map.m_vNormal.y, mesh.m_vNormal.y, 1e-5f) << what;
    EXPECT_NEAR(map.m_vNormal.z, mesh.m_vNormal.z, 1e-5f) << what;
    EXPECT_EQ(map.m_iMaterial, mesh.m_iMaterial) << what;
}

CVector3 ReadVector(const std::vector<uint8_t>& image, size_t at)
{
    return {ReadF32LE(&image[at]), ReadF32LE(&image[at + 4]), ReadF32LE(&image[at + 8])};
}

// Walks the file as the format lays it out: each node followed by its triangles and then by its
// children's subtrees in slot order. Checks each child is its octant of the parent (half the
// size, a quarter of the parent's side from its centre) and every triangle lies inside its node's
// box; returns the bytes the walk covered and counts nodes and triangles, and those in children.
size_t WalkNode(const std::vector<uint8_t>& image, size_t at, int& nodes, int& triangles, int& deeper, int depth)
{
    EXPECT_LE(at + 64, image.size());
    const CVector3 centre = ReadVector(image, at), half = ReadVector(image, at + 12);
    const uint32_t count = ReadU32LE(&image[at + 28]);
    EXPECT_EQ(ReadU32LE(&image[at + 24]), count ? uint32_t(at + 64) : 0u);
    ++nodes;
    triangles += int(count);
    if (depth > 0)
        deeper += int(count);
    for (uint32_t k = 0; k < count; ++k)
    {
        const size_t t = at + 64 + 40 * k;
        const CVector3 a = ReadVector(image, t + 24);
        for (const CVector3& p : {a, a.Add(ReadVector(image, t)), a.Add(ReadVector(image, t + 12))})
        {
            EXPECT_LE(std::fabs(p.x - centre.x), half.x) << "node at " << at;
            EXPECT_LE(std::fabs(p.y - centre.y), half.y) << "node at " << at;
            EXPECT_LE(std::fabs(p.z - centre.z), half.z) << "node at " << at;
        }
    }
    size_t next = at + 64 + 40 * size_t(count);
    for (int slot = 0; slot < 8; ++slot)
    {
        const uint32_t child = ReadU32LE(&image[at + 32 + 4 * slot]);
        if (!child)
            continue;
        EXPECT_EQ(child, next) << "child " << slot << " of the node at " << at;
        const CVector3 c = ReadVector(image, child), h = ReadVector(image, child + 12);
        EXPECT_FLOAT_EQ(h.x, half.x * 0.5f);
        EXPECT_FLOAT_EQ(c.x, centre.x + (slot & 1 ? 0.5f : -0.5f) * half.x);
        EXPECT_FLOAT_EQ(c.y, centre.y + (slot & 2 ? 0.5f : -0.5f) * half.y);
        EXPECT_FLOAT_EQ(c.z, centre.z + (slot & 4 ? 0.5f : -0.5f) * half.z);
        next = WalkNode(image, child, nodes, triangles, deeper, depth + 1);
    }
    return next;
}

TEST(CollisionMapBuilderTest, ABuiltMapReadBackAnswersTracesAsTheMeshTrianglesDo)
{
    CTestFolder folder;
    const CFixtureMesh fixture = Scene();
    CMeshFile mesh;
    ASSERT_TRUE(mesh.Load(WriteMesh3DA(fixture)));
    CCollisionMap built;
    ASSERT_TRUE(built.Build(mesh));
    const std::vector<uint8_t> image = built.WriteImage();
    folder.WriteFile("scene.3da.colmap", image);
    const std::unique_ptr<CCollisionMap> map = LoadCollisionMap("scene.3da.colmap");
    ASSERT_NE(map, nullptr);

    // The floor's 128 triangles and the block's 12, split down the octants.
    int nodes = 0, triangles = 0, deeper = 0;
    EXPECT_EQ(WalkNode(image, 0, nodes, triangles, deeper, 0), image.size());
    EXPECT_EQ(triangles, 140);
    EXPECT_GT(nodes, 8);
    EXPECT_GT(deeper, 0);
    EXPECT_LT(deeper, 140);

    const std::vector<SRefTriangle> reference = SceneTriangles(fixture);
    struct SCase
    {
        const char* m_pszWhat;
        CVector3 m_vStart, m_vEnd;
        bool m_bHit;
    };
    const SCase cases[] = {
        {"down onto the floor", {3, 50, 7}, {3, -50, 7}, true},
        {"down past the moving square and the hull", {-30, 50, -30}, {-30, -50, -30}, true},
        {"up through the floor from below", {3, -50, 7}, {3, 50, 7}, false},
        {"up into the block's bottom", {15, -50, -15}, {15, 50, -15}, true},
        {"beside everything", {100, 50, 100}, {100, -50, 100}, false},
        {"stopping short of the floor", {3, 50, 7}, {3, 1, 7}, false},
        {"ending on the floor", {3, 50, 7}, {3, 0, 7}, true},
        {"grazing the floor", {-50, 0, 3}, {50, 0, 3}, false},
        {"down the edge of two squares", {10, 50, 10}, {10, -50, 10}, true},
        {"down where the root splits", {0, 50, 0}, {0, -50, 0}, true},
        {"across the split into the block's side", {-50, 5, -15}, {50, 5, -15}, true},
        {"slanting across the floor", {-45, 20, -45}, {45, -5, 45}, true},
        {"from inside the block outwards", {15, 5, -15}, {15, 5, 50}, false},
    };
    for (const SCase& c : cases)
    {
        const SHit expected = TraceTriangles(reference, c.m_vStart, c.m_vEnd);
        EXPECT_EQ(expected.m_bHit, c.m_bHit) << c.m_pszWhat;
        ExpectSameHit(TraceMap(*map, c.m_vStart, c.m_vEnd), expected, c.m_pszWhat);
    }

    // And segments all over the scene, from a fixed sequence.
    uint32_t state = 12345;
    auto next = [&state](float low, float high) {
        state = state * 214013u + 2531011u;
        return low + (high - low) * float((state >> 16) & 0x7FFF) / 32767.0f;
    };
    int hits = 0;
    for (int i = 0; i < 400; ++i)
    {
        const CVector3 s = {next(-60, 60), next(-20, 40), next(-60, 60)};
        const CVector3 e = {next(-60, 60), next(-20, 40), next(-60, 60)};
        const SHit expected = TraceTriangles(reference, s, e);
        hits += expected.m_bHit;
        ExpectSameHit(TraceMap(*map, s, e), expected, "segment " + std::to_string(i));
    }
    EXPECT_GT(hits, 50);
}

TEST(CollisionMapBuilderTest, TheFileOfOneTriangleHoldsTheRootAndItsRecord)
{
    CMeshFile mesh;
    ASSERT_TRUE(mesh.Load(WriteMesh3DA(MakeTriangleMesh())));
    CCollisionMap map;
    ASSERT_TRUE(map.Build(mesh));
    const std::vector<uint8_t> image = map.WriteImage();
    ASSERT_EQ(image.size(), 104u);
    // The triangle (-1, -1, 0), (1, -1, 0), (0, 1, 0): its box's diagonal is 2 * sqrt 2, so the
    // root is a cube around (0, 0, 0) whose half side is that length's half, sqrt 2.
    const float root = std::sqrt(2.0f);
    const float node[8] = {0, 0, 0, root, root, root};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(ReadF32LE(&image[4 * size_t(i)]), node[i]) << i;
    EXPECT_EQ(ReadU32LE(&image[24]), 64u);
    EXPECT_EQ(ReadU32LE(&image[28]), 1u);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(ReadU32LE(&image[32 + 4 * size_t(slot)]), 0u) << slot;
    const float record[9] = {2, 0, 0, 1, 2, 0, -1, -1, 0};  // first edge, second edge, first corner
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(ReadF32LE(&image[64 + 4 * size_t(i)]), record[i]) << i;
    EXPECT_EQ(ReadU32LE(&image[100]), 0xFFFFu);  // the mesh's "no material"
}

TEST(CollisionMapBuilderTest, AMeshWithNothingStaticAndVisibleGivesNoMap)
{
    CFixtureMesh mesh;
    mesh.m_aNodes.push_back(MakeEmptyNode("Empty", 0xFFFF, {0, 0, 0}, {-1, -1, -1, 1, 1, 1}));
    CFixtureNode moving = TriangleNode("Moving", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    moving.m_Position = MovingTrack({0, 0, 0}, {0, 5, 0});
    mesh.m_aNodes.push_back(moving);
    CMeshFile file;
    ASSERT_TRUE(file.Load(WriteMesh3DA(mesh)));
    CCollisionMap map;
    EXPECT_FALSE(map.Build(file));
    EXPECT_TRUE(map.GetNodes().empty());

    // Corners that are not numbers never make a triangle a trace could hit.
    const float nan = std::nanf("");
    const CCollisionMapTriangle broken[] = {{{1, 0, 0}, {0, 1, 0}, {nan, 0, 0}, 0}};
    EXPECT_FALSE(map.Build(broken));
}

SCommandRun RunTool(const std::string& arguments)
{
    return RunCommandLine(std::string(MAKE_COLLISION_MAP_PROGRAM) + " " + arguments);
}

TEST(CollisionMapBuilderTest, TheToolWritesTheMapBesideTheMeshOrWhereItIsTold)
{
    CTestFolder folder;
    folder.WriteFile("scene.3da", WriteMesh3DA(Scene()));
    CMeshFile mesh;
    ASSERT_TRUE(mesh.Load(WriteMesh3DA(Scene())));
    CCollisionMap map;
    ASSERT_TRUE(map.Build(mesh));
    const std::vector<uint8_t> image = map.WriteImage();
    const std::string expected(image.begin(), image.end());

    const SCommandRun beside = RunTool("scene.3da");
    EXPECT_EQ(beside.m_iStatus, 0) << beside.m_sOutput;
    EXPECT_EQ(beside.m_sOutput, "MakeCollisionMap: 140 triangles in " + std::to_string(map.GetNodes().size()) +
                                    " nodes written to scene.3da.colmap\n");
    EXPECT_EQ(folder.ReadFile("scene.3da.colmap"), expected);

    const SCommandRun told = RunTool("scene.3da maps/scene.colmap");
    EXPECT_EQ(told.m_iStatus, 1);
    EXPECT_EQ(told.m_sOutput, "MakeCollisionMap: cannot write maps/scene.colmap: No such file or directory\n");
    folder.WriteFile("maps/keep", "");
    EXPECT_EQ(RunTool("scene.3da maps/scene.colmap").m_iStatus, 0);
    EXPECT_EQ(folder.ReadFile("maps/scene.colmap"), expected);
    // A FIFO in the map's place is neither waited on nor replaced.
    MakeFifo(folder.Path() + "/maps/pipe.colmap");
    const SCommandRun fifo = RunTool("scene.3da maps/pipe.colmap");
    EXPECT_EQ(fifo.m_iStatus, 1);
    EXPECT_EQ(fifo.m_sOutput, "MakeCollisionMap: cannot write maps/pipe.colmap: it is a FIFO\n");
    EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() + "/maps/pipe.colmap"));

    const SCommandRun missing = RunTool("none.3da");
    EXPECT_EQ(missing.m_iStatus, 1);
    EXPECT_EQ(missing.m_sOutput, "MakeCollisionMap: cannot read none.3da\n");
    folder.WriteFile("text.3da", "not a mesh");
    const SCommandRun damaged = RunTool("text.3da");
    EXPECT_EQ(damaged.m_iStatus, 1);
    EXPECT_EQ(damaged.m_sOutput.rfind("MakeCollisionMap: text.3da is not a mesh this engine reads: ", 0), 0u)
        << damaged.m_sOutput;
    EXPECT_FALSE(folder.Exists("text.3da.colmap"));
    EXPECT_EQ(RunTool("").m_iStatus, 2);
}

// A rebuild that cannot be written whole (a full disk) keeps the map built before, where it once
// removed it; nothing of the failed write stays beside it.
TEST(CollisionMapBuilderTest, AMapThatCannotBeWrittenLeavesTheOldOne)
{
    CTestFolder folder;
    folder.WriteFile("scene.3da", WriteMesh3DA(Scene()));
    folder.WriteFile("scene.3da.colmap", "the map built before");
    std::string error;
    CAtomicFile::SetRoomForTests(16);
    EXPECT_FALSE(WriteMeshCollisionMap("scene.3da", "scene.3da.colmap", error));
    CAtomicFile::SetRoomForTests(-1);
    EXPECT_EQ(error, "cannot write scene.3da.colmap: No space left on device");
    EXPECT_EQ(folder.ReadFile("scene.3da.colmap"), "the map built before");
    EXPECT_EQ(CFileSystem::ListDirectory(folder.Path(), "scene.3da.colmap*"),
              std::vector<std::string>({"scene.3da.colmap"}));
}

}  // namespace
