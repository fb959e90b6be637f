#include "ImageFixtures.h"
#include "LandscapeTestSupport.h"
#include "TestEngine.h"

#include "core/Triangle.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <cmath>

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
    bool isImage = false;
    EXPECT_EQ(CTerrain::LoadHeightImage("wide.png", &isImage), nullptr);
    EXPECT_TRUE(isImage);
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
