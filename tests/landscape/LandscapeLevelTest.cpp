#include "ImageFixtures.h"
#include "LandscapeTestSupport.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "render/Render.h"
#include "script/ScriptManager.h"
#include "world/ObjectFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// Levels read from module files with their landscape, without the Java VM: what each level
// chunk makes, what DisableTrees leaves out, and traces through the level.
namespace
{
using namespace LandscapeFixtures;
using namespace LevelFixtures;

class CLandscapeLevelTest : public testing::Test
{
protected:
    CLandscapeLevelTest()
    {
        m_Engine->m_ScriptManager.Adopt(new CScriptManager);
        CScriptManager* classes = m_Engine->m_ScriptManager.Get();
        CScriptClass* root = classes->RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
        classes->RegisterGSClassInternal("WorldModule", root, EngineTypeModule);
        CreateSceneManagers(*m_Engine);
        m_Folder.WriteFile("map.raw", RawHeightMap(33, 33, [](int x, int) { return float(x); }));
        m_Folder.WriteFile("tree.3da", WriteMesh3DA(MakeTreeMesh("")));
    }

    // A level with terrain, trees with grass, a sky record and water, in the order of a level file.
    CChunkWriter LandscapeChunks()
    {
        CTerrainDescription terrain;
        terrain.m_sHeightMap = "map.raw";
        terrain.m_afSize[0] = terrain.m_afSize[2] = 6400;
        terrain.m_afSize[1] = 255;
        CTreesFixture trees;
        trees.m_iCellsX = trees.m_iCellsZ = 4;
        trees.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {"grass.tga", 2, 0.5f, {}}};
        CTreeRecord tree;
        tree.m_afMatrix[12] = 1000;
        tree.m_afMatrix[14] = 1000;
        tree.m_fSize = 16;
        CTreeRecord blade = tree;
        blade.m_afMatrix[12] = 2000;
        blade.m_iType = 1;
        blade.m_iFlags = CTreeInstance::FlagGrass;
        trees.m_aTrees = {tree, blade};
        CWaterFixture water;
        water.m_aModes[3].m_asFrames = {"a.tga", "b.tga"};
        CChunkWriter chunks;
        chunks.Raw(GridChunk(CGrid()).Bytes());
        chunks.Chunk(1, TerrainChunk(terrain));
        chunks.Chunk(8, TreesChunks(trees));
        chunks.Chunk(9, CChunkWriter().Chunk(11, SkyRecordBytes({"sky.3da", {0, 1, 0}, "sun.tga", "", {}, 0})));
        chunks.Chunk(19, CChunkWriter().S32(5));
        chunks.Chunk(25, WaterChunks(water));
        return chunks;
    }

    std::unique_ptr<CLevel> Load(const CChunkWriter& level)
    {
        EXPECT_TRUE(ModuleFile("WorldModule", level).WriteFile("level.mod"));
        return std::unique_ptr<CLevel>(LoadGameModule("level.mod"));
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CTestWorldHost m_Host;
};

TEST_F(CLandscapeLevelTest, EachLevelChunkMakesItsPartAndTheGrassLeavesTheTrees)
{
    std::unique_ptr<CLevel> level = Load(LandscapeChunks());
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->GetTerrain(), nullptr);
    EXPECT_TRUE(level->GetTerrain()->IsInitialised());
    const float middle = std::trunc(16.0f * 0.003921569f * 4096.0f) * 255.0f / 4096.0f;
    EXPECT_NEAR(level->GetTerrain()->GetHeight(3200, 100, nullptr, 0), middle, 1e-3f);
    ASSERT_NE(level->GetTrees(), nullptr);
    EXPECT_EQ(level->GetTrees()->CountInstances(), 1);
    ASSERT_NE(level->GetGrass(), nullptr);
    EXPECT_EQ(level->GetGrass()->CountRecords(), 1);
    ASSERT_NE(level->GetSky(), nullptr);
    EXPECT_TRUE(level->GetSky()->HasSun());
    EXPECT_EQ(level->GetNextObjectId(), 5);
    // The water after the grass and the next-object chunk reads as any other.
    EXPECT_FLOAT_EQ(level->GetWater()->GetHeight(), 10.0f);
    EXPECT_TRUE(level->GetWater()->IsEnabled());
    EXPECT_EQ(level->GetWater()->GetRenderMode(), 3);
    EXPECT_GT(level->GetWater()->GetCellCount(), 0);
}

TEST_F(CLandscapeLevelTest, AfterDisableTreesALevelHasNeitherTreesNorGrass)
{
    TreesDisabled() = true;
    CChunkWriter chunks = LandscapeChunks();
    // A grass chunk of its own is skipped as well.
    chunks.Chunk(17, CChunkWriter());
    std::unique_ptr<CLevel> level = Load(chunks);
    TreesDisabled() = false;
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->GetTrees() == nullptr || level->GetTrees()->CountInstances() == 0);
    EXPECT_TRUE(level->GetGrass() == nullptr || level->GetGrass()->CountRecords() == 0);
    // The rest of the level is there.
    EXPECT_NE(level->GetTerrain(), nullptr);
    EXPECT_NE(level->GetSky(), nullptr);
    EXPECT_FLOAT_EQ(level->GetWater()->GetHeight(), 10.0f);
}

TEST_F(CLandscapeLevelTest, LevelTracesHandTheirRecordToTheTerrainAndTheTrees)
{
    m_Folder.WriteFile("tree.3da.colmap",
                       WriteCollisionMap(MakeCollisionMapNode(CollisionFaces(MakeTreeMesh("").m_aNodes[0]))));
    std::unique_ptr<CLevel> level = Load(LandscapeChunks());
    ASSERT_NE(level, nullptr);
    CTraceRecord record;
    record.m_iOptions = CTraceRecord::WantNormal | CTraceRecord::WantParameter;
    CVector3 end = {3000, -100, 3000};
    EXPECT_EQ(level->TraceTerrain({3000, 300, 3000}, end, &record), TraceHitTerrain);
    EXPECT_NEAR(end.y, level->GetTerrain()->GetHeight(3000, 3000, nullptr, 0), 1e-2f);
    EXPECT_GT(record.m_vNormal.y, 0.9f);
    EXPECT_GT(record.m_fParameter, 0.0f);

    // The tree stands at height 0, its trunk below the ground there: only the trunk is met.
    CVector3 across = {1010, 3, 1000};
    EXPECT_EQ(level->TraceAll({990, 3, 1000}, across, &record), TraceHitTrees);
    EXPECT_NEAR(across.x, 999.0f, 1e-2f);
}

// What a game sees of a terrain whose height map or shade image is a picture that cannot be read,
// or one of another form: TerrainHeight's answer (the terrain's height), the shade trees take, and
// one line in crash.log naming the file and why. A picture is never read as a raw map, and a file
// that is no file is not waited on.
TEST_F(CLandscapeLevelTest, HeightMapsAndShadeImagesThatCannotBeReadAreRefusedWithWhy)
{
    const std::vector<uint8_t> flatGrey = EncodeJPEG(17, 17, 1, std::vector<uint8_t>(17 * 17, 100));
    const std::vector<uint8_t> exif = EncodeJPEG(17, 17, 1, std::vector<uint8_t>(17 * 17, 100), {.m_bExif = true});
    const std::vector<uint8_t> goodShade = GreyTGA(4, 4, [](int x, int) { return uint8_t(x * 60); });
    m_Folder.WriteFile("ramp.raw", RawHeightMap(17, 17, [](int x, int) { return float(x * 3); }));
    m_Folder.WriteFile("grey.jpg", flatGrey);
    m_Folder.WriteFile("cut.jpg", std::vector<uint8_t>(flatGrey.begin(), flatGrey.begin() + 100));
    m_Folder.WriteFile("stub.jpg", std::vector<uint8_t>(flatGrey.begin(), flatGrey.begin() + 40));
    m_Folder.WriteFile("camera.jpg", exif);
    m_Folder.WriteFile("shade.tga", goodShade);
    MakeFifo(m_Folder.Path() + "/pipe.raw");
    std::filesystem::create_directory(m_Folder.Path() + "/shades.tga");

    // A sample's height as the terrain packs it: 1/255 of its value, in 4096ths of size Y (255).
    const auto packed = [](float value) { return std::trunc(value * 0.003921569f * 4096.0f) * 255.0f / 4096.0f; };
    constexpr float Unloaded = -100.0f;
    struct SCase
    {
        const char* m_sName;
        const char* m_sHeightMap;
        const char* m_sShade;  // chunk 2001's name; none when null
        std::vector<std::string> m_asLines;
        bool m_bInitialised;
        float m_fHeight;  // at (1200, 800): the sample x = 3, z = 2
        float m_fShade;   // at (2400, 10): halfway between the shade image's second and third columns
    } cases[] = {
        {"a raw map", "ramp.raw", "shade.tga", {}, true, packed(9.0f), 90.0f / 255.0f},
        {"a JPEG", "grey.jpg", nullptr, {}, true, packed(100.0f), 1.0f},
        {"a JPEG whose first segment is Exif", "camera.jpg", nullptr, {}, true, packed(100.0f), 1.0f},
        {"a JPEG cut short",
         "cut.jpg",
         nullptr,
         {"[CTerrain::LoadHeightImage] ERROR: height map cut.jpg cannot be read as a picture: the file is damaged: "
          "libjpeg: "},
         false,
         Unloaded,
         1.0f},
        {"a JPEG of fewer bytes than any picture",
         "stub.jpg",
         nullptr,
         {"[CTerrain::LoadHeightImage] ERROR: height map stub.jpg cannot be read as a picture: it holds 40 bytes, "
          "fewer than the 64 of the smallest image the engine recognises - refused\n"},
         false,
         Unloaded,
         1.0f},
        {"a height map that is not there",
         "gone.raw",
         nullptr,
         {"[CTerrain::LoadHeightMap] ERROR: height map gone.raw cannot be read: there is no such file - refused\n"},
         false,
         Unloaded,
         1.0f},
        {"a height map that is a FIFO",
         "pipe.raw",
         nullptr,
         {"[CTerrain::LoadHeightMap] ERROR: height map pipe.raw cannot be read: it is a FIFO - refused\n"},
         false,
         Unloaded,
         1.0f},
        {"a damaged shade image",
         "ramp.raw",
         "cut.jpg",
         {"[CTerrain::ChunkHandler] ERROR: shade image cut.jpg cannot be read: the file is damaged: libjpeg: "},
         true,
         packed(9.0f),
         1.0f},
        {"a shade image that is not there",
         "ramp.raw",
         "gone.tga",
         {"[CTerrain::ChunkHandler] ERROR: shade image gone.tga cannot be read: there is no such file - the terrain "
          "is not shaded\n"},
         true,
         packed(9.0f),
         1.0f},
        {"a shade image that is a folder",
         "ramp.raw",
         "shades.tga",
         {"[CTerrain::ChunkHandler] ERROR: shade image shades.tga cannot be read: it is a folder - the terrain is "
          "not shaded\n"},
         true,
         packed(9.0f),
         1.0f},
    };
    for (const SCase& c : cases)
    {
        CTerrainDescription terrain;
        terrain.m_sHeightMap = c.m_sHeightMap;
        terrain.m_afSize[0] = terrain.m_afSize[2] = 6400;
        terrain.m_afSize[1] = 255;
        CChunkWriter terrainChunks = TerrainChunk(terrain);
        if (c.m_sShade)
            terrainChunks.Chunk(CTerrain::ChunkShade, CChunkWriter().ZString(c.m_sShade));
        CChunkWriter chunks;
        chunks.Raw(GridChunk(CGrid()).Bytes());
        chunks.Chunk(1, terrainChunks);
        const size_t before = m_Folder.ReadFile("crash.log").size();
        std::unique_ptr<CLevel> level = Load(chunks);
        ASSERT_NE(level, nullptr) << c.m_sName;
        const std::string logged = m_Folder.ReadFile("crash.log").substr(before);
        CTerrain* loaded = level->GetTerrain();
        ASSERT_NE(loaded, nullptr) << c.m_sName;
        EXPECT_EQ(loaded->IsInitialised(), c.m_bInitialised) << c.m_sName;
        EXPECT_NEAR(loaded->GetHeight(1200, 800, nullptr, 0), c.m_fHeight, 1e-3f) << c.m_sName;
        EXPECT_NEAR(loaded->ShadeAt(2400, 10), c.m_fShade, 1e-5f) << c.m_sName;
        // Each refusal is said once, and a picture is never tried as a raw map.
        for (const std::string& line : c.m_asLines)
        {
            const size_t at = logged.find(line);
            EXPECT_NE(at, std::string::npos) << c.m_sName << ": " << logged;
            EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << c.m_sName << ": " << logged;
        }
        EXPECT_EQ(logged.find("LoadHeightRaw"), std::string::npos) << c.m_sName << ": " << logged;
        if (c.m_asLines.empty())
            EXPECT_EQ(logged.find("[CTerrain::"), std::string::npos) << c.m_sName << ": " << logged;
    }
}
}  // namespace
