#include "platform/FileSystem.h"
#include "render/Lightmap.h"
#include "render/Mesh3DA.h"
#include "render/MeshList.h"
#include "render/MeshRendering.h"
#include "render/Render.h"
#include "render/VertexLighting.h"

#include "SceneTestSupport.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A triangle whose box runs from (0, 0, 0) to (6, 8, 0): radius (the box diagonal) 10.
CFixtureMesh RadiusTen()
{
    CFixtureMesh mesh;
    CFixtureNode node;
    node.m_sName = "Body";
    node.m_aPositions = {{0, 0, 0}, {6, 0, 0}, {0, 8, 0}};
    node.m_aTriangles = {{0, 1, 2}};
    node.m_aMaterials = {0xFFFF};
    mesh.m_aNodes.push_back(node);
    return mesh;
}

// A square of side 2 * half facing +z, textured whole with one texture.
CFixtureMesh Square(const std::string& texture, float half)
{
    CFixtureMesh mesh;
    CFixtureNode node;
    node.m_sName = "Square";
    node.m_aPositions = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    node.m_aTriangles = {{0, 1, 2}, {0, 2, 3}};
    node.m_aMaterials = {0, 0};
    node.m_aChannels[1].m_aTriangles = {{0, 1, 2}, {0, 2, 3}};
    node.m_aChannels[1].m_aCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh.m_aMaterials = {{{{texture, 1}}}};
    mesh.m_aNodes.push_back(node);
    return mesh;
}

class MeshModelTest : public CSceneTest
{
protected:
    // One frame: the object pass queues the models, the queue draws them.
    void DrawFrame(std::initializer_list<CSceneObject*> objects)
    {
        Frame();
        for (CSceneObject* pObject : objects)
            pObject->m_Model.QueueForRender();
        m_pQueue->Flush();
    }
};

TEST_F(MeshModelTest, LevelFilesLoadUntilTheFirstMissingOne)
{
    WriteMesh("Data/Car.3da", MakeLodLevel(0));
    WriteMesh("Data/Car_1.3da", MakeLodLevel(1));
    WriteMesh("Data/Car_3.3da", MakeLodLevel(1));
    CSceneObject car({0, 0, -10});
    ASSERT_TRUE(car.Load(&m_Level, "Data/Car.3da"));
    EXPECT_EQ(car.m_Model.GetLevelCount(), 2);
    EXPECT_EQ(car.m_Model.GetLevelMesh(0)->GetBuildMode(), CMesh3DA::BuildEveryNode);
    EXPECT_NE(car.m_Model.GetLevelMesh(1), car.m_Model.GetLevelMesh(0));
    EXPECT_EQ(car.m_Model.GetLevelMesh(1)->GetFile().GetTriangleTotal(), 1u);
    // Two levels: the level of a distance is floor((1 - d / (d + 0.2 s)) * 2), d the radius.
    const float d = car.m_Model.GetRadius();
    EXPECT_FLOAT_EQ(d, std::sqrt(8.0f));
    EXPECT_EQ(car.m_Model.ChooseLevel(0.0f), 0);
    EXPECT_EQ(car.m_Model.ChooseLevel(50.0f), 1);
    EXPECT_EQ(car.m_Model.ChooseLevel(1000.0f), 1);

    // Without level files the mesh is asked for levels inside it; the mesh draws those itself.
    WriteMesh("Data/Lone.3da", MakeInFileLodPair());
    CSceneObject lone({0, 0, -10});
    ASSERT_TRUE(lone.Load(&m_Level, "Data/Lone.3da"));
    EXPECT_EQ(lone.m_Model.GetLevelCount(), 1);
    EXPECT_EQ(lone.m_Model.GetLevelMesh(0)->GetBuildMode(), CMesh3DA::BuildLevelsInFile);
    EXPECT_EQ(lone.m_Model.GetLevelMesh(0)->GetInFileLevelCount(), 1);
    EXPECT_EQ(lone.m_Model.ChooseLevel(1000.0f), 0);
}

// A path's levels are looked for once: later models of it share them without asking the file
// system, whatever was put beside the mesh since. Once its models are gone and the list purged
// (a level change), the next model looks again; a missing mesh is looked for by every model.
TEST_F(MeshModelTest, LevelFilesAreLookedForOnceWhileTheirMeshStaysLoaded)
{
    WriteMesh("Data/Car.3da", MakeLodLevel(0));
    WriteMesh("Data/Car_1.3da", MakeLodLevel(1));
    {
        CSceneObject first({0, 0, -10});
        ASSERT_TRUE(first.Load(&m_Level, "Data/Car.3da"));
        WriteMesh("Data/Car_2.3da", MakeLodLevel(1));
        const uint64_t asked = CFileSystem::GetDiskAccessCount();
        CSceneObject second({0, 0, -10});
        ASSERT_TRUE(second.Load(&m_Level, "data\\car.3da"));
        EXPECT_EQ(CFileSystem::GetDiskAccessCount(), asked);
        EXPECT_EQ(second.m_Model.GetLevelCount(), 2);
        EXPECT_EQ(second.m_Model.GetLevelMesh(1), first.m_Model.GetLevelMesh(1));
        EXPECT_EQ(CMeshList::Instance()->GetEntryRefCount(1), 2);
    }
    CMeshList::Instance()->PurgeUnused();
    CSceneObject third({0, 0, -10});
    ASSERT_TRUE(third.Load(&m_Level, "Data/Car.3da"));
    EXPECT_EQ(third.m_Model.GetLevelCount(), 3);

    const uint64_t asked = CFileSystem::GetDiskAccessCount();
    CSceneObject missing({0, 0, -10});
    missing.Load(&m_Level, "Data/Gone.3da");
    EXPECT_GT(CFileSystem::GetDiskAccessCount(), asked);
}

TEST_F(MeshModelTest, TheLevelGrowsWithDistanceRelativeToTheRadius)
{
    for (const char* path : {"m.3da", "m_1.3da", "m_2.3da"})
        WriteMesh(path, RadiusTen());
    CSceneObject object({0, 0, 0});
    ASSERT_TRUE(object.Load(&m_Level, "m.3da"));
    ASSERT_EQ(object.m_Model.GetLevelCount(), 3);
    ASSERT_FLOAT_EQ(object.m_Model.GetRadius(), 10.0f);
    // floor((1 - 10 / 20) * 3) = 1 and floor((1 - 10 / 210) * 3) = 2.
    struct SCase
    {
        float m_fDistance;
        int m_iLevel;
    };
    for (const SCase& c : {SCase {0.0f, 0}, SCase {50.0f, 1}, SCase {1000.0f, 2}, SCase {50000.0f, 2}})
    {
        object.Place({0, 0, -c.m_fDistance});
        DrawFrame({&object});
        EXPECT_EQ(object.m_Model.GetCurrentLevel(), c.m_iLevel) << c.m_fDistance;
    }
    // A wider view (zoom factor 2) doubles the radius.
    SetZoomFactor(2.0f);
    EXPECT_EQ(object.m_Model.ChooseLevel(100.0f), 1);
    SetZoomFactor(1.0f);
}

TEST_F(MeshModelTest, ModelsFadeOutBetweenTheLevelsObjectRanges)
{
    struct SCase
    {
        float m_fDistance, m_fNear, m_fFar, m_fFade;
    };
    const SCase cases[] = {
        {25000, 20000, 30000, 0.5f}, {15000, 20000, 30000, 1.0f}, {35000, 20000, 30000, 0.0f},
        {100, 500, 500, 1.0f},       {500, 500, 500, 0.0f},       {900, 500, 500, 0.0f},
    };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(CMeshModel::FadeAt(c.m_fDistance, c.m_fNear, c.m_fFar, 1.0f), c.m_fFade) << c.m_fDistance;

    // Drawn at 25000 the white square shows at half over black.
    m_Folder.WriteFile("white.png", SolidPNG(2, 2, 255, 255, 255));
    WriteMesh("Far.3da", Square("white.png", 8000.0f));
    CSceneObject far({0, 0, -25000});
    ASSERT_TRUE(far.Load(&m_Level, "Far.3da"));
    DrawFrame({&far});
    EXPECT_FLOAT_EQ(far.m_Model.GetFade(), 0.5f);
    ExpectColour(Pixel(32, 32), {128, 128, 128}, 2, "half faded");
    far.Place({0, 0, -15000});
    DrawFrame({&far});
    ExpectColour(Pixel(32, 32), {255, 255, 255}, 1, "not faded");
}

TEST_F(MeshModelTest, LightmapsDrawTheSameInOnePassAndInTwo)
{
    ASSERT_GT(GLCaps.nTextureUnits, 2);
    m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 200, 100, 240));
    // The cube's node sits half a unit up in the object: both passes must agree on where.
    CFixtureMesh fixture = MakeTexturedCube("stone.png", false);
    fixture.m_aNodes[0].m_Position = CFixtureTrack::Constant(0, 0.5f, 0);
    WriteMesh("Cube.3da", fixture);
    m_Folder.WriteFile("Level/LMaps/Cube_0.lmp", WriteLightmap(MakeCubeLightmap(128, 64, 255)));
    m_Level.m_sDataFolder = "Level/";
    CSceneObject cube({0, 0, -20});
    ASSERT_TRUE(cube.Load(&m_Level, "Cube.3da"));
    ASSERT_NE(cube.m_Model.GetLightmap(), nullptr);
    EXPECT_EQ(cube.m_Model.GetLightmap()->GetTriangleCount(), 12);

    // The cube covers the middle of the frame, about 28 pixels across.
    auto grab = [this]() {
        std::vector<CRGB> pixels;
        for (int y = 20; y <= 44; y += 4)
            for (int x = 20; x <= 44; x += 4)
                pixels.push_back(Pixel(x, y));
        return pixels;
    };
    CMeshModel::UseTwoPassLightmaps(false);
    DrawFrame({&cube});
    const std::vector<CRGB> onePass = grab();
    ExpectColour(Pixel(32, 32), {100, 25, 240}, 2, "lit by the lightmap");
    ExpectColour(Pixel(2, 2), {0, 0, 0}, 0, "outside the cube");
    CMeshModel::UseTwoPassLightmaps(true);
    DrawFrame({&cube});
    const std::vector<CRGB> twoPasses = grab();
    for (size_t i = 0; i < onePass.size(); ++i)
        ExpectColour(twoPasses[i], onePass[i], 1, "sample " + std::to_string(i));
}

// The atlas of a lightmap whose pieces are 4097 texels wide must be 8192 wide: it grows so far
// when the context takes such a texture. A lightmap wider than the context's largest texture is
// refused with the message, without making an atlas, and the model is drawn unlit.
TEST_F(MeshModelTest, LightmapAtlasesGrowAsLargeAsTheContextTakesAndNoLarger)
{
    const int largest = GetMaxTextureSize();
    ASSERT_GT(largest, 0);
    m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 200, 100, 240));
    m_Level.m_sDataFolder = "Level/";
    // Both triangles' pieces of one colour, width x 8 texels.
    auto lightmap = [](uint32_t width) {
        CFixtureLightmap solid = MakeSolidLightmap({2}, 128, 64, 255);
        for (CFixtureLightmapPiece& piece : solid.m_aPieces)
        {
            piece.m_uWidth = width;
            piece.m_uHeight = 8;
            piece.m_aTexels.clear();
            for (uint32_t i = 0; i < width * 8; ++i)
                piece.m_aTexels.insert(piece.m_aTexels.end(), {128, 64, 255});
        }
        return WriteLightmap(solid);
    };
    CMeshModel::UseTwoPassLightmaps(false);
    // The level lists its lightmaps once, when its first model looks for one: all are there first.
    m_Folder.WriteFile("Level/LMaps/Wider_0.lmp", lightmap(uint32_t(largest) + 1));
    if (largest >= 8192)
    {
        WriteMesh("Wide.3da", Square("stone.png", 5));
        m_Folder.WriteFile("Level/LMaps/Wide_0.lmp", lightmap(4097));
        CSceneObject wide({0, 0, -20});
        ASSERT_TRUE(wide.Load(&m_Level, "Wide.3da"));
        ASSERT_NE(wide.m_Model.GetLightmap(), nullptr);
        EXPECT_EQ(wide.m_Model.GetLightmap()->GetAtlas().m_uWidth, 8192u);
        DrawFrame({&wide});
        ExpectColour(Pixel(32, 32), {100, 25, 240}, 3, "lit by the lightmap");
    }

    WriteMesh("Wider.3da", Square("stone.png", 5));
    ResetPeakMemory();
    const long before = PeakMemoryMegabytes();
    CSceneObject wider({0, 0, -20});
    ASSERT_TRUE(wider.Load(&m_Level, "Wider.3da"));
    EXPECT_LT(PeakMemoryMegabytes() - before, 64);
    EXPECT_EQ(wider.m_Model.GetLightmap(), nullptr);
    const std::string side = std::to_string(largest);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("Lightmap [Level/LMaps/Wider_0.lmp] does not fit a " + side + " x " +
                                                  side + " atlas!\n"),
              std::string::npos);
    DrawFrame({&wider});
    ExpectColour(Pixel(32, 32), {200, 100, 240}, 2, "unlit");
}

TEST_F(MeshModelTest, VertexLightingColoursTheLevelThatHasIt)
{
    m_Folder.WriteFile("white.png", SolidPNG(2, 2, 255, 255, 255));
    WriteMesh("Cube.3da", MakeTexturedCube("white.png", false));
    m_Folder.WriteFile("LMaps/Cube_0.cmp", WriteVertexLighting(MakeCubeVertexLighting(200, 100, 50)));
    CSceneObject cube({0, 0, -8});
    ASSERT_TRUE(cube.Load(&m_Level, "Cube.3da"));
    EXPECT_EQ(cube.m_Model.GetLightmap(), nullptr);
    ASSERT_NE(cube.m_Model.GetVertexLighting(0), nullptr);
    DrawFrame({&cube});
    ExpectColour(Pixel(32, 32), {200, 100, 50}, 2, "vertex lit");
}

TEST_F(MeshModelTest, AMissingMeshShowsTheWarningMeshOrFails)
{
    CSceneObject object({0, 0, -10});
    EXPECT_FALSE(object.Load(&m_Level, "Data/Missing.3da"));
    EXPECT_TRUE(object.m_Model.IsLoadFailed());
    // Once, lower-cased, also when the stand-in is missing too.
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "Nie mozna zaladowac mesha o nazwie data/missing.3da\n");

    WriteMesh("data/interface/wykrzyknik.3da", MakeTriangleMesh());
    EXPECT_TRUE(object.Load(&m_Level, "Data/Missing.3da"));
    EXPECT_FALSE(object.m_Model.IsLoadFailed());
    EXPECT_EQ(object.m_Model.GetMeshPath(), "data\\interface\\wykrzyknik.3da");
    // Nothing queued without a camera over it: behind the camera the model is culled.
    object.Place({0, 0, 10});
    object.m_Model.QueueForRender();
    EXPECT_EQ(m_pQueue->GetCount(), 0);
}

TEST_F(MeshModelTest, AnimationStaysWithinTheTracks)
{
    CFixtureMesh fixture = RadiusTen();
    fixture.m_uFrameCount = 10;
    fixture.m_aNodes[0].m_Position.m_aKeys[0].m_uTime = 0;
    CFixtureKey end = fixture.m_aNodes[0].m_Position.m_aKeys[0];
    end.m_uTime = 10;
    end.m_afValue = {0, 10, 0, 0};
    fixture.m_aNodes[0].m_Position.m_aKeys.push_back(end);
    WriteMesh("Moving.3da", fixture);
    CSceneObject object({0, 0, -10});
    ASSERT_TRUE(object.Load(&m_Level, "Moving.3da"));
    EXPECT_EQ(object.m_Model.GetFrameCount(), 10);
    EXPECT_TRUE(object.m_Model.AnimateOwnElementAt(5.0f, 0));
    EXPECT_FLOAT_EQ(object.m_Model.GetElement(0)->m_mLocal[13], 5.0f);
    EXPECT_FALSE(object.m_Model.AnimateOwnElementAt(10.0f, 0));
    EXPECT_FALSE(object.m_Model.AnimateOwnElementAt(-0.5f, 0));
    EXPECT_FLOAT_EQ(object.m_Model.GetElement(0)->m_mLocal[13], 5.0f);
    // Another instance of the mesh keeps its own pose.
    CSceneObject other({0, 0, -10});
    ASSERT_TRUE(other.Load(&m_Level, "Moving.3da"));
    EXPECT_FLOAT_EQ(other.m_Model.GetElement(0)->m_mLocal[13], 0.0f);
}

TEST_F(MeshModelTest, StaticTransparentFacesStayWithTheLevelWhenTheObjectMoves)
{
    m_Folder.WriteFile("Data/Textures/Alpha.scr", "!Alpha(s)\r\nAlpha(\"glass.png\")\r\n");
    LoadMaterialFlags("Data/Textures/Alpha.scr");
    m_Folder.WriteFile("glass.png", EncodePNG(2, 2, 6, 8, std::vector<uint8_t>(16, 128)));
    WriteMesh("Window.3da", Square("glass.png", 1.0f));
    CSceneObject window({0, 0, -5});
    ASSERT_TRUE(window.Load(&m_Level, "Window.3da"));
    EXPECT_EQ(m_AlphaTris.GetCount(true), 2);
    EXPECT_EQ(window.m_Model.GetFaceCount(0), 0);  // nothing opaque to batch

    window.Place({0, 3, -5});
    DrawFrame({&window});
    m_AlphaTris.Render();
    EXPECT_EQ(m_AlphaTris.GetCount(true), 2);
    // Where it was loaded, not where it went.
    EXPECT_FLOAT_EQ(m_AlphaTris.GetTriangles(true)[0].m_avCorner[0].z, -5.0f);
    EXPECT_FLOAT_EQ(m_AlphaTris.GetTriangles(true)[0].m_avCorner[0].y, -1.0f);
}

TEST_F(MeshModelTest, SkinsTakeTheirOwnReferences)
{
    m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 200, 100, 240));
    m_Folder.WriteFile("white.png", SolidPNG(2, 2, 255, 255, 255));
    WriteMesh("a.3da", Square("stone.png", 1.0f));
    WriteMesh("b.3da", Square("white.png", 1.0f));
    CMaterial* pWhite = nullptr;
    {
        CSceneObject a({0, 0, -5});
        ASSERT_TRUE(a.Load(&m_Level, "a.3da"));
        CSceneObject b({0, 0, -5});
        ASSERT_TRUE(b.Load(&m_Level, "b.3da"));
        pWhite = b.m_Model.GetMaterialList(0)->Get(0);
        const int iReferences = m_pMaterials->GetReferenceCount(pWhite);
        a.m_Model.SetLODMaterial(pWhite, 0);
        EXPECT_EQ(a.m_Model.GetMaterialList(0)->Get(0), pWhite);
        EXPECT_EQ(m_pMaterials->GetReferenceCount(pWhite), iReferences + 1);
        DrawFrame({&a});
        ExpectColour(Pixel(32, 32), {255, 255, 255}, 1, "skin");
    }
    // Both models gone, their meshes still listed: the white material is the mesh's own.
    EXPECT_EQ(m_pMaterials->GetReferenceCount(pWhite), 1);
}

}  // namespace

namespace
{

TEST_F(MeshModelTest, ModelsOfOneMeshDrawnOneAfterAnotherEachShowTheirOwnLightmap)
{
    // Four cubes of one mesh, each with a lightmap of its own colour, drawn in one flush one
    // after another: each must show its own, not the one drawn before it.
    m_Folder.WriteFile("grey.png", SolidPNG(2, 2, 128, 128, 128));
    WriteMesh("Cube.3da", MakeTexturedCube("grey.png", false));
    const CRGB lightmaps[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    const int columns[] = {10, 25, 39, 54};
    std::vector<std::unique_ptr<CSceneObject>> cubes;
    for (int i = 0; i < 4; ++i)
    {
        const CRGB& c = lightmaps[i];
        m_Folder.WriteFile("LMaps/Cube_" + std::to_string(i) + ".lmp",
                           WriteLightmap(MakeCubeLightmap(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]))));
    }
    for (int i = 0; i < 4; ++i)
    {
        cubes.push_back(std::make_unique<CSceneObject>(CVector3{-3.75f + 2.5f * float(i), 0, -45}));
        ASSERT_TRUE(cubes.back()->Load(&m_Level, "Cube.3da", i));
    }
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        for (const std::unique_ptr<CSceneObject>& cube : cubes)
            cube->m_Model.QueueForRender();
        m_pQueue->Flush();
        for (int i = 0; i < 4; ++i)
        {
            const CRGB& c = lightmaps[i];
            ExpectColour(Pixel(columns[i], 32), {c[0] / 2, c[1] / 2, c[2] / 2}, 2,
                         "cube " + std::to_string(i) + ", frame " + std::to_string(frame));
        }
    }
}

TEST_F(MeshModelTest, OneFlushKeepsEachModelsOwnLighting)
{
    // Three cubes of one mesh: two with lightmaps of their own, the middle one vertex-lit, so
    // that one flush changes from element drawing to immediate drawing and back.
    m_Folder.WriteFile("grey.png", SolidPNG(2, 2, 128, 128, 128));
    WriteMesh("Cube.3da", MakeTexturedCube("grey.png", false));
    m_Folder.WriteFile("LMaps/Cube_0.lmp", WriteLightmap(MakeCubeLightmap(255, 0, 0)));
    m_Folder.WriteFile("LMaps/Cube_1.cmp", WriteVertexLighting(MakeCubeVertexLighting(0, 255, 0)));
    m_Folder.WriteFile("LMaps/Cube_2.lmp", WriteLightmap(MakeCubeLightmap(0, 0, 255)));
    CSceneObject left({-2.5f, 0, -30}), middle({0, 0, -30}), right({2.5f, 0, -30});
    ASSERT_TRUE(left.Load(&m_Level, "Cube.3da", 0));
    ASSERT_TRUE(middle.Load(&m_Level, "Cube.3da", 1));
    ASSERT_TRUE(right.Load(&m_Level, "Cube.3da", 2));
    for (bool bTwoPasses : {false, true})
    {
        CMeshModel::UseTwoPassLightmaps(bTwoPasses);
        for (int frame = 0; frame < 2; ++frame)
        {
            DrawFrame({&left, &middle, &right});
            ExpectColour(Pixel(10, 32), {128, 0, 0}, 2, "left");
            ExpectColour(Pixel(32, 32), {0, 128, 0}, 2, "middle");
            ExpectColour(Pixel(54, 32), {0, 0, 128}, 2, "right");
            // The last cube drew with its texture coordinates, after the immediate drawing
            // had switched the arrays off.
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        }
    }
}

}  // namespace
