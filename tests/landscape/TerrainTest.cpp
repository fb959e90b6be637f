#include "ImageFixtures.h"
#include "LandscapeTestSupport.h"
#include "TestEngine.h"

#include "core/Triangle.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The terrain without a display: its chunk, height maps, pyramid, levels of detail and queries.
namespace
{
using namespace LandscapeFixtures;

class CTerrainTest : public testing::Test
{
protected:
    CTestFolder m_Folder;
};

TEST_F(CTerrainTest, ADescriptionCutShortKeepsTheDefaultsOfWhatIsMissing)
{
    struct SCase
    {
        int m_iFields;
        float m_afSize[3];
        float m_fRepeat;
    } cases[] = {
        {2, {700, 110, 700}, 64}, {3, {1000, 110, 700}, 64}, {5, {1000, 200, 3000}, 64}, {6, {1000, 200, 3000}, 32},
    };
    for (const SCase& c : cases)
    {
        CTerrainDescription description;
        description.m_sHeightMap = "map.raw";
        description.m_afSize[0] = 1000;
        description.m_afSize[1] = 200;
        description.m_afSize[2] = 3000;
        description.m_fRepeat = 32;
        description.m_iStopAfter = c.m_iFields;
        const std::vector<uint8_t> chunk = TerrainChunk(description).Bytes();
        const STerrainDescription read = CTerrain::ReadDescription(chunk.data() + 6, chunk.size() - 6);
        EXPECT_EQ(read.m_sHeightMap, "map.raw");
        EXPECT_EQ(read.m_sDetail, "detail.tga");
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(read.m_afSize[i], c.m_afSize[i]) << c.m_iFields;
        EXPECT_FLOAT_EQ(read.m_fRepeat, c.m_fRepeat) << c.m_iFields;
        EXPECT_EQ(read.m_sColour, "") << c.m_iFields;
    }
}

TEST_F(CTerrainTest, NamesOfSixtyFourBytesWithoutTerminatorStopThere)
{
    CTerrainDescription description;
    description.m_sHeightMap = std::string(64, 'h');
    description.m_sDetail = std::string(80, 'd');  // 64 bytes written, no terminator
    const std::vector<uint8_t> chunk = TerrainChunk(description).Bytes();
    const STerrainDescription read = CTerrain::ReadDescription(chunk.data() + 6, chunk.size() - 6);
    EXPECT_EQ(read.m_sHeightMap, std::string(64, 'h'));
    EXPECT_EQ(read.m_sDetail, std::string(64, 'd'));
    EXPECT_FLOAT_EQ(read.m_afSize[0], 700.0f);
    EXPECT_EQ(read.m_sColour, "colour.tga");
}

TEST_F(CTerrainTest, AnotherFormFlagLeavesTheTerrainUninitialisedBetweenItsTwoLines)
{
    m_Folder.WriteFile("map.raw", RawHeightMap(17, 17, [](int, int) { return 10.0f; }));
    for (uint8_t form : {uint8_t(0), uint8_t(1)})
    {
        CTerrainDescription description;
        description.m_sHeightMap = "map.raw";
        description.m_uForm = form;
        CTerrain terrain;
        const size_t before = CConsole::Instance().LineCount();
        LoadFromChunks(terrain, TerrainChunk(description).Bytes());
        const std::string console = ConsoleSince(before);
        EXPECT_NE(console.find("Initializing terrain begin\n"), std::string::npos);
        EXPECT_NE(console.find("Initializing terrain end\n"), std::string::npos);
        EXPECT_EQ(terrain.IsInitialised(), form == 0);
        const float expected = form == 0 ? std::trunc(10.0f * 0.003921569f * 4096.0f) * (110.0f / 4096.0f) : -100.0f;
        EXPECT_FLOAT_EQ(terrain.GetHeight(100, 100, nullptr, 0), expected);
    }
}

TEST_F(CTerrainTest, RawMapsMustBeSquaresOfTwoToTheKPlusOneFrom17To1025)
{
    struct SCase
    {
        int m_iWidth, m_iHeight;
        bool m_bAccepted;
    } cases[] = {{257, 257, true}, {17, 17, true}, {256, 256, false}, {1, 1, false},   {2, 2, false},
                 {9, 9, false},    {17, 33, false}, {2049, 2049, false}, {-3, -3, false}};
    for (const SCase& c : cases)
    {
        const std::vector<uint8_t> file = RawHeightMap(c.m_iWidth, c.m_iHeight, [](int, int) { return 1.0f; },
                                                       c.m_iWidth > 1100 ? 16 : size_t(-1));
        m_Folder.WriteFile("map.raw", file);
        const std::string before = m_Folder.ReadFile("crash.log");
        std::unique_ptr<HeightMap> map = CTerrain::LoadHeightRaw("map.raw");
        EXPECT_EQ(map != nullptr, c.m_bAccepted) << c.m_iWidth << " x " << c.m_iHeight;
        const std::string logged = m_Folder.ReadFile("crash.log").substr(before.size());
        if (!c.m_bAccepted)
            EXPECT_NE(logged.find("height map map.raw has " + std::to_string(c.m_iWidth) + " x " +
                                  std::to_string(c.m_iHeight) + " samples"),
                      std::string::npos)
                << logged;
        else
        {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(map->m_iWidth, c.m_iWidth);
            EXPECT_FLOAT_EQ(map->m_afSamples[5], 0.003921569f);
        }
    }
    // Samples the file does not hold.
    m_Folder.WriteFile("short.raw", RawHeightMap(33, 33, [](int, int) { return 1.0f; }, 33 * 32));
    EXPECT_EQ(CTerrain::LoadHeightRaw("short.raw"), nullptr);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("height map short.raw ends before its 33 x 33 samples"),
              std::string::npos);
    EXPECT_EQ(CTerrain::LoadHeightRaw("missing.raw"), nullptr);
}

TEST_F(CTerrainTest, ImageMapsTakeTheFirstByteAndAverageInnerSamplesWithTheirNeighbours)
{
    // A bright pixel inside and one on the border, in 8-bit grey and in 24-bit colour whose
    // other channels differ.
    std::vector<uint8_t> grey(17 * 17, 0), colour(17 * 17 * 3, 0);
    auto set = [&](int x, int y, uint8_t value) {
        grey[size_t(y) * 17 + size_t(x)] = value;
        colour[(size_t(y) * 17 + size_t(x)) * 3] = value;
    };
    for (size_t i = 0; i < 17 * 17; ++i)
        colour[i * 3 + 1] = uint8_t(i), colour[i * 3 + 2] = 200;
    set(8, 8, 255);
    set(0, 5, 255);
    m_Folder.WriteFile("grey.png", EncodePNG(17, 17, 0, 8, grey));
    m_Folder.WriteFile("colour.png", EncodePNG(17, 17, 2, 8, colour));
    std::unique_ptr<HeightMap> fromGrey = CTerrain::LoadHeightImage("grey.png");
    std::unique_ptr<HeightMap> fromColour = CTerrain::LoadHeightImage("colour.png");
    ASSERT_TRUE(fromGrey && fromColour);
    EXPECT_EQ(fromGrey->m_afSamples, fromColour->m_afSamples);
    EXPECT_FLOAT_EQ(fromGrey->At(8, 8), 0.2f);
    EXPECT_FLOAT_EQ(fromGrey->At(7, 8), 0.2f);  // the neighbour gets a fifth too
    EXPECT_FLOAT_EQ(fromGrey->At(0, 5), 1.0f);
    EXPECT_FLOAT_EQ(fromGrey->At(1, 5), 0.2f);

    // Images are held to the same shape.
    m_Folder.WriteFile("wide.png", EncodePNG(33, 17, 0, 8, std::vector<uint8_t>(33 * 17, 7)));
    EXPECT_EQ(CTerrain::LoadHeightImage("wide.png"), nullptr);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("height map wide.png has 33 x 17 samples"), std::string::npos);
}

TEST_F(CTerrainTest, ThePyramidHoldsEveryLevelDownToFourCellNodes)
{
    struct SCase
    {
        int m_iSide, m_iNodes, m_iBlocks;
    } cases[] = {{17, 21, 1}, {33, 85, 2}, {257, 5461, 16}};
    for (const SCase& c : cases)
    {
        std::unique_ptr<CTerrain> terrain = MakeTerrain(m_Folder, c.m_iSide, [](int, int) { return 0.0f; }, 700, 110, 700);
        ASSERT_TRUE(terrain->IsInitialised()) << c.m_iSide;
        EXPECT_EQ(terrain->GetNodeCount(), c.m_iNodes);
        EXPECT_EQ(terrain->GetBlocksPerSide(), c.m_iBlocks);
    }
    // 17 x 17: the single block is the root.
    std::unique_ptr<CTerrain> small = MakeTerrain(m_Folder, 17, [](int, int) { return 0.0f; }, 700, 110, 700);
    EXPECT_NE(small->GetNodes()[0].m_pBlock, nullptr);
}

TEST_F(CTerrainTest, ANegativeSizeMirrorsTheTerrain)
{
    struct SCase
    {
        float m_fX, m_fY, m_fZ;
        bool m_bMirrored;
    } cases[] = {{700, 110, 700, false}, {-700, 110, 700, true}, {700, 110, -700, true}, {700, -110, 700, true},
                 {-700, 110, -700, false}};
    for (const SCase& c : cases)
    {
        std::unique_ptr<CTerrain> terrain =
            MakeTerrain(m_Folder, 17, [](int, int) { return 0.0f; }, c.m_fX, c.m_fY, c.m_fZ);
        EXPECT_EQ(terrain->IsMirrored(), c.m_bMirrored) << c.m_fX << " " << c.m_fY << " " << c.m_fZ;
    }
}

// Bumps every 8 samples: coarse levels carry a large error, fine ones none.
float Bumps(int x, int)
{
    const int t = x % 8;
    return 60.0f * float(t < 4 ? t : 8 - t);
}

TEST_F(CTerrainTest, LevelsFollowDistanceAndTheForcedMinimum)
{
    std::unique_ptr<CTerrain> terrain = MakeTerrain(m_Folder, 33, Bumps, 32000, 1000, 32000);
    CTerrainBlock& block = *terrain->GetNodes()[1].m_pBlock;  // block (0, 0) at level 1
    const CVector3 centre = block.m_vCentre;
    struct SCase
    {
        const char* m_sCommand;
        float m_fDistance;
        uint32_t m_uLevel;
    } cases[] = {
        {"terForceLOD 0", 5999, 0},  {"terForceLOD 3", 5999, 0},  {"terForceLOD 0", 8000, 2},
        {"terForceLOD 3", 8000, 3},  {"terForceLOD 9", 8000, 4},  {"terForceLOD -1", 8000, 4},
        {"terForceLOD 0", 1e7f, 4},
    };
    int frame = 0;
    for (const SCase& c : cases)
    {
        CConsole::Instance().Execute(c.m_sCommand);
        const CVector3 eye = centre.Add({c.m_fDistance, 0.0f, 0.0f});
        EXPECT_EQ(block.SelectLevel(eye, ++frame, CTerrain::ForcedLevel()), c.m_uLevel)
            << c.m_sCommand << " at " << c.m_fDistance;
        // Once per frame: a second choice in the same frame keeps the first.
        EXPECT_EQ(block.SelectLevel(centre, frame, CTerrain::ForcedLevel()), c.m_uLevel);
    }
    CConsole::Instance().Execute("terForceLOD 0");
}

TEST_F(CTerrainTest, ARampAnswersHeightsOnItsTrianglesPlanesAndExtendsThemOutside)
{
    // 16 cells of 10 units; height 4096 units for a sample of 255: packed heights are trunc(v /
    // 255 x 4096) units.
    auto packed = [](float v) { return std::trunc(v * 0.003921569f * 4096.0f); };
    std::unique_ptr<CTerrain> terrain =
        MakeTerrain(m_Folder, 17, [](int x, int z) { return 15.0f * float(x) + 3.0f * float(z); }, 160, 4096, 160);
    auto sample = [&](int x, int z) { return packed(15.0f * float(x) + 3.0f * float(z)); };
    struct SCase
    {
        float m_fX, m_fZ;
    } cases[] = {{0, 0}, {15, 15}, {12, 17}, {18, 11}, {160, 160}, {159.5f, 3}, {-5, 20}, {170, 40}, {40, -6}};
    for (const SCase& c : cases)
    {
        // The cell (clamped to the border block's last one) and its triangle, as the Part says.
        const int col = std::min(15, int(std::floor(std::fabs(c.m_fX) / 10.0f)));
        const int row = std::min(15, int(std::floor(std::fabs(c.m_fZ) / 10.0f)));
        const float dx = c.m_fX - 10.0f * float(col), dz = c.m_fZ - 10.0f * float(row);
        const bool second = !(std::fabs(dx) + std::fabs(dz) < 10.0f);
        CVector3 p0, p1, p2;
        auto at = [&](int r, int cc) { return CVector3 {10.0f * float(cc), sample(cc, r), 10.0f * float(r)}; };
        if (!second)
            p0 = at(row, col), p1 = at(row + 1, col), p2 = at(row, col + 1);
        else
            p0 = at(row + 1, col), p1 = at(row + 1, col + 1), p2 = at(row, col + 1);
        CVector3 n;
        p1.Subtract(p0).Cross(n, p2.Subtract(p0));
        const float expected = (n.Dot(p0) - n.x * c.m_fX - n.z * c.m_fZ) / n.y;
        CVector3 normal;
        EXPECT_NEAR(terrain->GetHeight(c.m_fX, c.m_fZ, &normal, 0), expected, 1e-3f) << c.m_fX << ", " << c.m_fZ;
        EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f);
        EXPECT_GT(normal.y, 0.0f);
    }
}

TEST_F(CTerrainTest, AFlatTerrainIsLevelWithUpwardNormalsAndTracesHitItFromAboveOnly)
{
    std::unique_ptr<CTerrain> terrain = MakeTerrain(m_Folder, 33, [](int, int) { return 0.0f; }, 3200, 1000, 3200);
    for (const CVector3& p : {CVector3 {0, 0, 0}, CVector3 {1234.5f, 0, 2711}, CVector3 {3200, 0, 3200}})
        for (int smooth : {0, 1})
        {
            CVector3 normal;
            EXPECT_FLOAT_EQ(terrain->GetHeight(p.x, p.z, &normal, smooth), 0.0f);
            EXPECT_NEAR(normal.x, 0.0f, 1e-6f);
            EXPECT_NEAR(normal.y, 1.0f, 1e-6f);
        }

    CSegmentTrace record;
    record.m_iOptions = CSegmentTrace::WantNormal | CSegmentTrace::WantParameter;
    CVector3 end = {1234.5f, -100, 2711};
    ASSERT_TRUE(terrain->TraceSegment({1234.5f, 100, 2711}, end, &record));
    EXPECT_NEAR(end.y, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(end.x, 1234.5f);
    EXPECT_NEAR(record.m_fParameter, 0.5f, 1e-5f);
    EXPECT_NEAR(record.m_vNormal.y, 1.0f, 1e-6f);

    CVector3 up = {1234.5f, 100, 2711};
    EXPECT_FALSE(terrain->TraceSegment({1234.5f, -100, 2711}, up, nullptr));
    CVector3 above = {3000, 0.2f, 3000};
    EXPECT_FALSE(terrain->TraceSegment({10, 0.2f, 10}, above, nullptr));
    CVector3 outside = {-500, -100, 500};
    EXPECT_FALSE(terrain->TraceSegment({-500, 100, 500}, outside, nullptr));
}

TEST_F(CTerrainTest, SlantedTracesOverHillsHitWhereTheSurfaceIs)
{
    std::unique_ptr<CTerrain> terrain = MakeTerrain(
        m_Folder, 65,
        [](int x, int z) { return 120.0f + 100.0f * std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.21f); }, 6400,
        800, 6400);
    int hits = 0;
    for (int i = 0; i < 40; ++i)
    {
        const CVector3 start = {float(100 + 150 * i), 900.0f, float(6300 - 140 * i)};
        CVector3 end = {float(6200 - 130 * (i % 7)), -10.0f, float(200 + 97 * i)};
        const CVector3 original = end;
        CSegmentTrace record;
        record.m_iOptions = CSegmentTrace::WantParameter;
        if (!terrain->TraceSegment(start, end, &record))
            continue;
        ++hits;
        EXPECT_NEAR(end.y, terrain->GetHeight(end.x, end.z, nullptr, 0), 0.05f) << i;
        EXPECT_NEAR(record.m_fParameter, end.Subtract(start).Length() / original.Subtract(start).Length(), 1e-4f);
        // Nothing of the surface lies between the start and the hit.
        for (float t = 0.02f; t < 0.98f; t += 0.02f)
        {
            const CVector3 p = start.Add(end.Subtract(start).Scale(t));
            EXPECT_GT(p.y, terrain->GetHeight(p.x, p.z, nullptr, 0) - 0.05f) << i << " at " << t;
        }
    }
    EXPECT_EQ(hits, 40);
}

// A wheel's probe is a short segment: it must find the surface wherever it crosses it, on a cell's
// edge or corner and a hair beside a node's centre line, on a mirrored terrain (whose triangles
// face down, so it is met from below) as on a plain one.
TEST_F(CTerrainTest, ShortTracesFindTheSurfaceOnCellEdgesAndCornersOfPlainAndMirroredTerrains)
{
    const struct
    {
        float m_fSizeX, m_fSizeZ;
    } terrains[] = {{6400, 6400}, {-6400, 6400}, {6400, -6400}};
    // Offsets inside a cell of 100 units: its corner, its edges, its diagonal, its inside, and a
    // hair inside its far corner (within 0.1 of the next cell, and of a node's centre line there).
    const float offsets[][2] = {{0, 0}, {0, 37}, {37, 0}, {50, 50}, {63, 37}, {99.99f, 0.01f}, {0.05f, 99.95f}};
    // Straight across the surface, and slanted a few units.
    const CVector3 drops[] = {{0, 60, 0}, {7, 60, -5}, {-3, 60, 4}};
    for (const auto& t : terrains)
    {
        std::unique_ptr<CTerrain> terrain = MakeTerrain(
            m_Folder, 65,
            [](int x, int z) { return 120.0f + 100.0f * std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.21f); },
            t.m_fSizeX, 800, t.m_fSizeZ);
        const float signX = t.m_fSizeX < 0 ? -1.0f : 1.0f, signZ = t.m_fSizeZ < 0 ? -1.0f : 1.0f;
        const float up = terrain->IsMirrored() ? 1.0f : -1.0f;
        int hits = 0, probes = 0;
        for (int cell = 1; cell < 63; cell += 5)
            for (const auto& o : offsets)
                for (const CVector3& drop : drops)
                {
                    const float x = signX * (float(cell) * 100.0f + o[0]);
                    const float z = signZ * (float(64 - cell) * 100.0f - o[1]);
                    const CVector3 start = {x, terrain->GetHeight(x, z, nullptr, 0) - up * 30.0f, z};
                    CVector3 end = start.Add({drop.x, up * drop.y, drop.z});
                    ++probes;
                    if (!terrain->TraceSegment(start, end, nullptr))
                    {
                        ADD_FAILURE() << "sizes " << t.m_fSizeX << ", " << t.m_fSizeZ << ": no hit below " << x << ", "
                                      << z << " moving " << drop.x << ", " << drop.z;
                        continue;
                    }
                    ++hits;
                    EXPECT_NEAR(end.y, terrain->GetHeight(end.x, end.z, nullptr, 0), 0.05f) << x << ", " << z;
                }
        EXPECT_EQ(hits, probes) << "sizes " << t.m_fSizeX << ", " << t.m_fSizeZ;
    }
}

// The triangles stand on the packed heights, up to one packing step (size Y / 4096) below the
// samples: a probe that starts a hair above a plateau, on a block of any height or on the
// terrain's lowest samples, must still meet it, and where the plateau is. Terraces of 16-cell
// blocks, each a plateau just short of the next packing step, on terrains short and tall, plain
// and mirrored on each axis (mirrored in x or z, the triangles face down: the probes rise).
TEST_F(CTerrainTest, ShortTracesFindFlatGroundJustPastTheirStartAtAnyHeight)
{
    const struct
    {
        float m_afSize[3];
    } terrains[] = {{{6400, 800, 6400}},    {{6400, 3000, 6400}},  {{6400, 20000, 6400}}, {{-6400, 3000, 6400}},
                    {{6400, 3000, -6400}}, {{6400, -3000, 6400}}, {{-6400, 20000, 6400}}};
    // Block (i, j) of the 4 x 4 is a plateau at packing step 200 + 230 (i + 4j) and 97% of the
    // next: the first block holds the terrain's lowest samples. A block's last row and column
    // slope to its neighbours.
    auto terrace = [](int x, int z) {
        const int block = std::min(x / 16, 3) + 4 * std::min(z / 16, 3);
        return (200.0f + 230.0f * float(block) + 0.97f) * 255.0f / 4096.0f;
    };
    // Cell offsets within a block's flat part: its corner, a finest node's edge and centre lines,
    // cell edges and insides.
    const float offsets[][2] = {{0, 0}, {4, 0}, {0, 8}, {2, 2}, {7.5f, 3.25f}, {12.37f, 14.5f}, {13.999f, 0.001f}};
    const float starts[] = {0.01f, 0.05f, 0.2f, 0.5f, 1.0f};  // how far before the surface a probe starts
    for (const auto& t : terrains)
    {
        std::unique_ptr<CTerrain> terrain = MakeTerrain(m_Folder, 65, terrace, t.m_afSize[0], t.m_afSize[1], t.m_afSize[2]);
        const float signX = t.m_afSize[0] < 0 ? -1.0f : 1.0f, signZ = t.m_afSize[2] < 0 ? -1.0f : 1.0f;
        // Along the direction a probe moves to meet the faces: a mirror in x or z turns them
        // down, one in y alone leaves them facing up.
        const float down = signX * signZ < 0 ? 1.0f : -1.0f;
        int hits = 0, probes = 0;
        auto probe = [&](const CVector3& start, CVector3 end, const char* what) {
            ++probes;
            const CVector3 wanted = end;
            if (!terrain->TraceSegment(start, end, nullptr))
            {
                ADD_FAILURE() << "sizes " << t.m_afSize[0] << ", " << t.m_afSize[1] << ", " << t.m_afSize[2] << ": "
                              << what << " from " << start.x << ", " << start.y << ", " << start.z << " to "
                              << wanted.x << ", " << wanted.y << ", " << wanted.z << " misses";
                return;
            }
            ++hits;
            EXPECT_NEAR(end.y, terrain->GetHeight(end.x, end.z, nullptr, 0), 0.01f)
                << what << " at " << end.x << ", " << end.z;
        };
        for (int block = 0; block < 16; block += 3)
            for (const auto& o : offsets)
            {
                const float x = signX * (float(16 * (block % 4)) + o[0]) * 100.0f;
                const float z = signZ * (float(16 * (block / 4)) + o[1]) * 100.0f;
                const float h = terrain->GetHeight(x, z, nullptr, 0);
                for (float u : starts)
                    probe({x, h - down * u, z}, {x, h + down, z}, "a short drop");
                // Rising or sinking 0.2 over 16 units into the plateau, along x, z and both.
                for (const CVector3& across : {CVector3 {16, 0, 0}, CVector3 {0, 0, 16}, CVector3 {11, 0, 11}})
                    probe({x, h - down * 0.1f, z}, {x + signX * across.x, h + down * 0.1f, z + signZ * across.z},
                          "a level probe");
            }
        EXPECT_EQ(hits, probes) << "sizes " << t.m_afSize[0] << ", " << t.m_afSize[1] << ", " << t.m_afSize[2];
    }
}

// Numbers from a fixed seed, the same on every platform (SplitMix64).
class CSequence
{
public:
    explicit CSequence(uint64_t seed) : m_uState(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_uState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return int(Next() % uint64_t(n)); }
    float Uniform(float low, float high) { return low + (high - low) * float(double(Next() >> 11) * 0x1.0p-53); }
    template <class T, size_t N> T Pick(const T (&table)[N]) { return table[size_t(Below(int(N)))]; }

private:
    uint64_t m_uState;
};

// Every triangle of a terrain, read from its packed vertices and laid out as a plain grid of
// samples (x sample, z sample), without its pyramid: what a trace must find, worked in double.
class CTriangleReference
{
public:
    enum EAnswer
    {
        Miss,
        Hit,
        Unclear,  // a crossing within rounding of a triangle's edge or of the segment's ends
    };

    explicit CTriangleReference(const CTerrain& terrain) : m_vScale(terrain.GetVertexScale())
    {
        const std::vector<int16_t>& packed = terrain.GetPackedVertices();
        for (size_t i = 0; i + 2 < packed.size(); i += 3)
            m_iSide = std::max(m_iSide, int(packed[i]) + 1);
        m_aiHeights.assign(size_t(m_iSide) * size_t(m_iSide), 0);
        for (size_t i = 0; i + 2 < packed.size(); i += 3)
            m_aiHeights[size_t(packed[i]) + size_t(packed[i + 2]) * size_t(m_iSide)] = packed[i + 1];
    }

    // The nearest crossing of start -> end with the upper side of a triangle (its edges e1, e2
    // from its first corner running against the segment: e1 . (D x e2) > 0), as the terrain's
    // queries count sides.
    EAnswer Trace(const CVector3& start, const CVector3& end, double point[3]) const
    {
        const double S[3] = {start.x, start.y, start.z};
        const double D[3] = {double(end.x) - start.x, double(end.y) - start.y, double(end.z) - start.z};
        const double length = std::sqrt(Dot(D, D));
        // The cells under the segment's footprint and one more around it.
        auto cells = [&](double a, double b, double scale, int& first, int& last) {
            const double i0 = a / scale, i1 = b / scale;
            first = std::clamp(int(std::floor(std::min(i0, i1))) - 1, 0, m_iSide - 2);
            last = std::clamp(int(std::floor(std::max(i0, i1))) + 1, 0, m_iSide - 2);
        };
        int c0, c1, r0, r1;
        cells(S[0], S[0] + D[0], m_vScale.x, c0, c1);
        cells(S[2], S[2] + D[2], m_vScale.z, r0, r1);
        double clear = 2.0, unclear = 2.0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                for (int second = 0; second < 2; ++second)
                {
                    double p0[3], p1[3], p2[3];
                    if (!second)
                        At(r, c, p0), At(r + 1, c, p1), At(r, c + 1, p2);
                    else
                        At(r + 1, c, p0), At(r + 1, c + 1, p1), At(r, c + 1, p2);
                    double e1[3], e2[3], p[3], q[3], tv[3];
                    for (int k = 0; k < 3; ++k)
                        e1[k] = p1[k] - p0[k], e2[k] = p2[k] - p0[k], tv[k] = S[k] - p0[k];
                    Cross(D, e2, p);
                    const double det = Dot(e1, p);
                    const double size = std::sqrt(Dot(e1, e1) * Dot(e2, e2) * Dot(D, D));
                    if (det <= 0.0)
                        continue;
                    Cross(tv, e1, q);
                    const double u = Dot(tv, p) / det, v = Dot(D, q) / det, t = Dot(e2, q) / det;
                    const double inside = std::min({u, v, 1.0 - u - v});
                    const double before = t * length, after = (1.0 - t) * length;
                    if (inside > 1e-5 && before > 1e-3 && after > 1e-3 && det > 1e-3 * size)
                        clear = std::min(clear, t);
                    else if (inside > -1e-5 && before > -1e-3 && after > -1e-3)
                        unclear = std::min(unclear, t);
                }
        if (clear <= 1.0 && (unclear > 1.0 || (unclear - clear) * length > 1e-3))
        {
            for (int k = 0; k < 3; ++k)
                point[k] = S[k] + clear * D[k];
            return Hit;
        }
        return clear > 1.0 && unclear > 1.0 ? Miss : Unclear;
    }

private:
    static double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static void Cross(const double a[3], const double b[3], double out[3])
    {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }
    // Sample (row r, column c) in world units.
    void At(int r, int c, double out[3]) const
    {
        out[0] = double(float(c) * m_vScale.x);
        out[1] = double(float(m_aiHeights[size_t(c) + size_t(r) * size_t(m_iSide)]) * m_vScale.y);
        out[2] = double(float(r) * m_vScale.z);
    }

    CVector3 m_vScale;
    int m_iSide = 0;
    std::vector<int16_t> m_aiHeights;
};

// Segments with an end near a node's edge, which is a centre line of every node above it:
// straight down, along x, along z and slanted, from a hair to thousands of units long, crossing
// the surface towards the side its triangles face (or staying above it now and then), on plain
// terrains of three depths and on terrains mirrored in x, z, both and y. Each is traced by the
// terrain and against every triangle under it: both must find the same crossing, or both none.
TEST_F(CTerrainTest, TracesByNodeEdgesFindTheCrossingEveryTriangleTestFinds)
{
    const struct
    {
        int m_iSide;
        float m_afSize[3];
    } terrains[] = {{129, {12800, 800, 12800}},   {129, {-12800, 800, 12800}}, {129, {12800, 800, -12800}},
                    {129, {-12800, 800, -12800}}, {129, {12800, -800, 12800}}, {257, {25600, 2000, 25600}},
                    {17, {-1600, 800, 1600}}};
    const float nearLine[] = {0.0f, 0.01f, 0.02f, 0.05f, 0.0999f, 0.1f, 0.1001f, 0.12f, 0.15f, 0.3f, 1.0f, 3.0f};
    const float above[] = {0.02f, 0.05f, 0.2f, 1.0f, 10.0f, 60.0f};
    const float below[] = {0.02f, 0.1f, 1.0f, 10.0f, 100.0f};
    CSequence random(0x7E44A1Eu);
    for (const auto& t : terrains)
    {
        std::unique_ptr<CTerrain> terrain = MakeTerrain(
            m_Folder, t.m_iSide,
            [](int x, int z) { return 120.0f + 100.0f * std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.21f); },
            t.m_afSize[0], t.m_afSize[1], t.m_afSize[2]);
        ASSERT_TRUE(terrain->IsInitialised());
        const CTriangleReference reference(*terrain);
        const float signX = t.m_afSize[0] < 0 ? -1.0f : 1.0f, signZ = t.m_afSize[2] < 0 ? -1.0f : 1.0f;
        // The direction in which a segment meets the faces: a mirror in x or z turns them down.
        const float down = signX * signZ < 0 ? 1.0f : -1.0f;
        const float extent = std::fabs(t.m_afSize[0]);
        const int finest = (t.m_iSide - 1) / 4;  // finest nodes a side
        const float node = extent / float(finest);
        int depth = 0;
        while ((1 << (depth + 1)) <= finest)
            ++depth;
        int compared = 0, unclear = 0, failures = 0;
        for (int i = 0; i < 4000; ++i)
        {
            // A centre line of a node at some level, or now and then the terrain's own edge.
            const int level = random.Below(depth);
            const int step = finest >> (level + 1);
            int k = (2 * random.Below(1 << level) + 1) * step;
            if (random.Below(12) == 0)
                k = random.Below(2) * finest;
            const float side = random.Below(2) ? -1.0f : 1.0f;
            const float offset = side * (random.Below(3) ? random.Pick(nearLine) : random.Uniform(0.0f, 0.3f));
            const bool lineAlongZ = random.Below(2) == 0;  // the line x = k node, else z = k node
            const float across = float(k) * node + offset, along = random.Uniform(0.0f, extent);
            const CVector3 anchor = {signX * (lineAlongZ ? across : along), 0.0f,
                                     signZ * (lineAlongZ ? along : across)};
            // Straight down, along x, along z, or any way.
            CVector3 run = {0, 0, 0};
            int kind = random.Below(4);
            float length = random.Below(2) ? random.Uniform(0.005f, 2.0f) : random.Uniform(2.0f, 800.0f);
            // Now and then thousands of units along an axis, beside a node's edge or across many.
            if (random.Below(25) == 0)
            {
                kind = 1 + random.Below(2);
                length = random.Uniform(2000.0f, 20000.0f);
            }
            const float angle = random.Uniform(0.0f, 6.2831853f);
            if (kind == 1)
                run = {random.Below(2) ? length : -length, 0, 0};
            else if (kind == 2)
                run = {0, 0, random.Below(2) ? length : -length};
            else if (kind == 3)
                run = {length * std::cos(angle), 0, length * std::sin(angle)};
            // The anchor is the start, the end, the middle or anywhere along the segment.
            const float share = random.Pick({0.0f, 1.0f, 0.5f, random.Uniform(0.0f, 1.0f)});
            CVector3 start = anchor.Subtract(run.Scale(share)), end = anchor.Add(run.Scale(1.0f - share));
            start.y = terrain->GetHeight(start.x, start.z, nullptr, 0) - down * random.Pick(above);
            end.y = terrain->GetHeight(end.x, end.z, nullptr, 0) + down * random.Pick(below);
            if (random.Below(8) == 0)
                end.y = terrain->GetHeight(end.x, end.z, nullptr, 0) - down * random.Pick(above);

            double wanted[3];
            const CTriangleReference::EAnswer answer = reference.Trace(start, end, wanted);
            if (answer == CTriangleReference::Unclear)
            {
                ++unclear;
                continue;
            }
            ++compared;
            CVector3 hit = end;
            const bool found = terrain->TraceSegment(start, hit, nullptr);
            const float tolerance = 0.01f + 1e-5f * end.Subtract(start).Length();
            const bool same = answer == CTriangleReference::Hit ? found && std::fabs(hit.x - wanted[0]) <= tolerance &&
                                                                      std::fabs(hit.y - wanted[1]) <= tolerance &&
                                                                      std::fabs(hit.z - wanted[2]) <= tolerance
                                                                : !found;
            if (!same && ++failures <= 8)
                ADD_FAILURE() << "sizes " << t.m_afSize[0] << ", " << t.m_afSize[1] << ", " << t.m_afSize[2]
                              << ": from " << start.x << ", " << start.y << ", " << start.z << " to " << end.x << ", "
                              << end.y << ", " << end.z << ": "
                              << (answer == CTriangleReference::Hit ? "the triangles are crossed at "
                                                                    : "no triangle is crossed")
                              << (answer == CTriangleReference::Hit
                                      ? std::to_string(wanted[0]) + ", " + std::to_string(wanted[1]) + ", " +
                                            std::to_string(wanted[2])
                                      : std::string())
                              << "; the trace " << (found ? "hits at " : "misses")
                              << (found ? std::to_string(hit.x) + ", " + std::to_string(hit.y) + ", " +
                                              std::to_string(hit.z)
                                        : std::string());
        }
        EXPECT_EQ(failures, 0) << "sizes " << t.m_afSize[0] << ", " << t.m_afSize[1] << ", " << t.m_afSize[2] << ": of "
                               << compared << " segments";
        // Nearly every segment has a clear answer: the comparison covers the kind.
        EXPECT_LT(unclear, 4000 / 20) << "sizes " << t.m_afSize[0] << ", " << t.m_afSize[1] << ", " << t.m_afSize[2];
    }
}

// The demo's own terrain, from the height map its level tool writes: probes straight down and
// slanted that start just beside each line x = k * 1600 or z = k * 1600 (node edges at every
// level) hit the surface where it is, and short segments anywhere find the crossing a test of
// every triangle finds.
TEST_F(CTerrainTest, TheDemosTerrainIsHitByProbesAtNodeLinesAndWhereEveryTriangleTestHits)
{
    std::ifstream file(BinaryDir() + "/demo/data/Landscape/Height.raw", std::ios::binary);
    ASSERT_TRUE(file) << "the demo level's height map";
    m_Folder.WriteFile("demo.raw", std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
    CTerrain terrain;
    ASSERT_TRUE(terrain.Init("demo.raw", "colour.tga", "detail.tga", nullptr, 25600, 3000, 25600, 96));
    ASSERT_TRUE(terrain.IsInitialised());

    // From 0.02 above the surface to 100 below, starting beside the line (before or after it, or
    // on it) and running down, across the line or away from it.
    const float starts[] = {-0.15f, -0.05f, 0.0f, 0.05f};
    const float runs[] = {0.0f, 0.1f, -0.1f, 0.3f, 3.0f, -3.0f, 50.0f};
    int probes = 0, misses = 0;
    for (const bool alongX : {true, false})
        for (int k = 1; k <= 15; ++k)
            for (int row = 0; row < 8; ++row)
                for (const float s : starts)
                    for (const float r : runs)
                    {
                        const float line = float(k) * 1600.0f, other = 1000.0f + float(row) * 3100.0f;
                        auto at = [&](float across) {
                            CVector3 p = alongX ? CVector3 {across, 0, other} : CVector3 {other, 0, across};
                            p.y = terrain.GetHeight(p.x, p.z, nullptr, 0);
                            return p;
                        };
                        CVector3 start = at(line + s), end = at(line + s + r);
                        start.y += 0.02f;
                        end.y -= 100.0f;
                        CVector3 hit = end;
                        ++probes;
                        const bool found = terrain.TraceSegment(start, hit, nullptr);
                        // The crossing lies on the surface between the two ends.
                        const bool onSurface =
                            found && std::fabs(hit.y - terrain.GetHeight(hit.x, hit.z, nullptr, 0)) < 0.01f;
                        if (!onSurface && ++misses <= 8)
                            ADD_FAILURE() << "from " << start.x << ", " << start.y << ", " << start.z << " to " << end.x
                                          << ", " << end.y << ", " << end.z << ": "
                                          << (found ? "hits off the surface at y " + std::to_string(hit.y)
                                                    : std::string("misses"));
                    }
    EXPECT_EQ(misses, 0) << "of " << probes << " probes";

    const CTriangleReference reference(terrain);
    CSequence random(0xDE30u);
    int compared = 0, unclear = 0, failures = 0;
    for (int i = 0; i < 100000; ++i)
    {
        // Short segments anywhere, half of them with an end within 0.15 of a line of 1600.
        CVector3 start = {random.Uniform(1.0f, 25599.0f), 0, random.Uniform(1.0f, 25599.0f)};
        if (random.Below(2))
        {
            float& across = random.Below(2) ? start.x : start.z;
            across = float(1 + random.Below(15)) * 1600.0f + random.Uniform(-0.15f, 0.15f);
        }
        const float length = random.Uniform(0.01f, 4.0f), angle = random.Uniform(0.0f, 6.2831853f);
        CVector3 end = {start.x + length * std::cos(angle), 0, start.z + length * std::sin(angle)};
        if (random.Below(2))
            std::swap(start, end);
        start.y = terrain.GetHeight(start.x, start.z, nullptr, 0) + random.Uniform(0.01f, 2.0f);
        end.y = terrain.GetHeight(end.x, end.z, nullptr, 0) - random.Uniform(0.01f, 100.0f);
        double wanted[3];
        const CTriangleReference::EAnswer answer = reference.Trace(start, end, wanted);
        if (answer == CTriangleReference::Unclear)
        {
            ++unclear;
            continue;
        }
        ++compared;
        CVector3 hit = end;
        const bool found = terrain.TraceSegment(start, hit, nullptr);
        const bool near = std::fabs(hit.x - wanted[0]) <= 0.01f && std::fabs(hit.y - wanted[1]) <= 0.01f &&
                          std::fabs(hit.z - wanted[2]) <= 0.01f;
        const bool same = answer == CTriangleReference::Hit ? found && near : !found;
        if (!same && ++failures <= 8)
            ADD_FAILURE() << "from " << start.x << ", " << start.y << ", " << start.z << " to " << end.x << ", "
                          << end.y << ", " << end.z << ": the triangles say "
                          << (answer == CTriangleReference::Hit ? "hit" : "miss") << ", the trace "
                          << (found ? "hits" : "misses");
    }
    EXPECT_EQ(failures, 0) << "of " << compared << " segments";
    EXPECT_LT(unclear, 100000 / 20);
}

// What a mirrored terrain holds under a box is its plain twin's under the mirrored box: the same
// triangles with their corners mirrored, and the same range of heights.
TEST_F(CTerrainTest, MirroredTerrainsGatherAndRangeWhatTheirPlainTwinHoldsUnderTheMirroredBox)
{
    auto height = [](int x, int z) { return 40.0f + float((x * 7 + z * 3) % 50) + 30.0f * std::sin(float(x * z)); };
    std::unique_ptr<CTerrain> plain = MakeTerrain(m_Folder, 33, height, 3200, 1000, 3200);
    // Boxes (min x, max x, min z, max z) on the plain terrain: inside one cell, one cell's
    // corner, across block and node edges, at and past the terrain's edges, all of it.
    const float boxes[][4] = {{10, 90, 10, 90},         {200, 200, 300, 300},    {1550, 1650, 700, 900},
                              {3000, 3100, 3000, 3100}, {-100, 150, 3100, 3300}, {1599.5f, 1600.5f, 0, 3200},
                              {0, 3200, 0, 3200},       {3300, 3400, 100, 200}};
    const struct
    {
        float m_fX, m_fZ;
    } mirrors[] = {{-1, 1}, {1, -1}, {-1, -1}};
    const CVector3 scales[] = {{1, 1, 1}, {0.5f, 2.0f, 0.25f}};
    // A triangle's corners in some order, sorted, so that lists compare whatever their order.
    using SCorners = std::array<std::array<float, 3>, 3>;
    auto sorted = [](CPagedArray<CTriangle>& list, float mirrorX, float mirrorZ) {
        std::vector<SCorners> out;
        for (int i = 0; i < list.GetCount(); ++i)
        {
            SCorners corners;
            for (int k = 0; k < 3; ++k)
            {
                const CVector3& p = list.GetAt(i)->m_avCorner[k];
                corners[size_t(k)] = {p.x * mirrorX, p.y, p.z * mirrorZ};
            }
            std::sort(corners.begin(), corners.end());
            out.push_back(corners);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const auto& m : mirrors)
    {
        std::unique_ptr<CTerrain> mirrored = MakeTerrain(m_Folder, 33, height, 3200 * m.m_fX, 1000, 3200 * m.m_fZ);
        for (const auto& b : boxes)
        {
            const float x0 = b[0] * m.m_fX, x1 = b[1] * m.m_fX, z0 = b[2] * m.m_fZ, z1 = b[3] * m.m_fZ;
            const CBox box = {{b[0], -1e5f, b[2]}, {b[1], 1e5f, b[3]}};
            const CBox twin = {{std::min(x0, x1), -1e5f, std::min(z0, z1)}, {std::max(x0, x1), 1e5f, std::max(z0, z1)}};
            for (const CVector3& scale : scales)
            {
                CPagedArray<CTriangle> expected(64), found(64);
                plain->GatherTriangles(expected, box, scale);
                mirrored->GatherTriangles(found, twin, scale);
                EXPECT_EQ(found.GetCount(), expected.GetCount())
                    << "mirror " << m.m_fX << ", " << m.m_fZ << ", box " << b[0] << ".." << b[1] << " x " << b[2]
                    << ".." << b[3];
                EXPECT_TRUE(sorted(found, m.m_fX, m.m_fZ) == sorted(expected, 1, 1))
                    << "mirror " << m.m_fX << ", " << m.m_fZ << ", box " << b[0] << ".." << b[1] << " x " << b[2]
                    << ".." << b[3];
                for (int i = 0; i < found.GetCount(); ++i)
                {
                    const CTriangle& triangle = *found.GetAt(i);
                    EXPECT_NEAR(triangle.m_vNormal.Length(), 1.0f, 1e-5f);
                    EXPECT_NEAR(triangle.m_vNormal.Dot(triangle.m_avCorner[1].Subtract(triangle.m_avCorner[0])), 0.0f,
                                1e-2f);
                }
            }
            float low, high, wantedLow, wantedHigh;
            plain->GetHeightRange(wantedLow, wantedHigh, b[0], b[1], b[2], b[3]);
            mirrored->GetHeightRange(low, high, std::min(x0, x1), std::max(x0, x1), std::min(z0, z1), std::max(z0, z1));
            EXPECT_EQ(low, wantedLow) << "mirror " << m.m_fX << ", " << m.m_fZ << ", box " << b[0] << ".." << b[1]
                                      << " x " << b[2] << ".." << b[3];
            EXPECT_EQ(high, wantedHigh) << "mirror " << m.m_fX << ", " << m.m_fZ << ", box " << b[0] << ".." << b[1]
                                        << " x " << b[2] << ".." << b[3];
        }
    }
}

TEST_F(CTerrainTest, RangesTrianglesAndShadeOfWhatLiesUnderARectangle)
{
    std::unique_ptr<CTerrain> terrain =
        MakeTerrain(m_Folder, 33, [](int x, int z) { return float(x + z); }, 3200, 4096, 3200);
    float lowest, highest;
    terrain->GetHeightRange(lowest, highest, 5000, 6000, 100, 200);
    EXPECT_EQ(lowest, 1e20f);
    EXPECT_EQ(highest, -1e20f);
    terrain->GetHeightRange(lowest, highest, 0, 200, 0, 200);
    EXPECT_FLOAT_EQ(lowest, 0.0f);
    EXPECT_FLOAT_EQ(highest, std::trunc(4.0f / 255.0f * 4096.0f));

    CPagedArray<CTriangle> triangles(64);
    terrain->GatherTriangles(triangles, {{10, -1, 10}, {90, 5000, 90}}, {1, 1, 1});
    ASSERT_EQ(triangles.GetCount(), 2);  // one cell: T1 then T2
    EXPECT_GT(triangles.GetAt(0)->m_vNormal.y, 0.0f);
    EXPECT_FLOAT_EQ(triangles.GetAt(0)->m_avCorner[1].z, 100.0f);
    triangles.Reset();
    terrain->GatherTriangles(triangles, {{10, -1, 10}, {90, 5000, 90}}, {0.5f, 2.0f, 0.25f});
    ASSERT_EQ(triangles.GetCount(), 2);
    EXPECT_FLOAT_EQ(triangles.GetAt(1)->m_avCorner[1].x, 50.0f);
    EXPECT_FLOAT_EQ(triangles.GetAt(1)->m_avCorner[1].z, 25.0f);
    triangles.Reset();
    terrain->GatherTriangles(triangles, {{10, 9000, 10}, {90, 9500, 90}}, {1, 1, 1});
    EXPECT_EQ(triangles.GetCount(), 0);

    std::unique_ptr<CTerrain> flat = MakeTerrain(m_Folder, 17, [](int, int) { return 0.0f; }, 1600, 100, 1600);
    triangles.Reset();
    flat->GatherTriangles(triangles, {{150, -5, 150}, {160, 5, 160}}, {1, 1, 1});
    ASSERT_EQ(triangles.GetCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(triangles.GetAt(i)->m_vNormal.y, 1.0f, 1e-6f);

    EXPECT_FLOAT_EQ(terrain->ShadeAt(100, 100), 1.0f);
}

TEST_F(CTerrainTest, ShadeIsSampledBilinearlyAndIsOneOffTheImage)
{
    m_Folder.WriteFile("map.raw", RawHeightMap(17, 17, [](int, int) { return 0.0f; }));
    m_Folder.WriteFile("shade.tga", GreyTGA(4, 4, [](int x, int) { return uint8_t(x * 60); }));
    CTerrain terrain;
    terrain.Init("map.raw", "c.tga", "d.tga", "shade.tga", 400, 100, 400, 4);
    EXPECT_FLOAT_EQ(terrain.ShadeAt(0, 0), 0.0f);
    EXPECT_NEAR(terrain.ShadeAt(150, 10), 90.0f / 255.0f, 1e-5f);  // u = 1.5
    EXPECT_FLOAT_EQ(terrain.ShadeAt(350, 10), 1.0f);               // the last column
    EXPECT_FLOAT_EQ(terrain.ShadeAt(-150, 10), 1.0f);
}

TEST_F(CTerrainTest, AnUninitialisedTerrainAnswersAsAnEmptyOne)
{
    CTerrain terrain;
    EXPECT_FALSE(terrain.Init("height.raw", nullptr, "d.tga", nullptr, 100, 100, 100, 1));
    CVector3 normal = {7, 7, 7};
    EXPECT_FLOAT_EQ(terrain.GetHeight(10, 10, &normal, 1), -100.0f);
    EXPECT_FLOAT_EQ(normal.x, 7.0f);
    CVector3 end = {10, -10, 10};
    EXPECT_FALSE(terrain.TraceSegment({10, 10, 10}, end, nullptr));
    CPagedArray<CTriangle> triangles(8);
    terrain.GatherTriangles(triangles, {{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}}, {1, 1, 1});
    EXPECT_EQ(triangles.GetCount(), 0);
    float lowest, highest;
    terrain.GetHeightRange(lowest, highest, 0, 10, 0, 10);
    EXPECT_EQ(lowest, 1e20f);
    EXPECT_EQ(highest, -1e20f);
    terrain.Render(2);
    EXPECT_EQ(terrain.GetFacesDrawn(), 0);
}
}  // namespace
