#include "LandscapeTestSupport.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "render/Render.h"
#include "script/ScriptManager.h"
#include "world/ObjectFactory.h"

#include <gtest/gtest.h>

#include <cmath>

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
}  // namespace
