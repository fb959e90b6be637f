#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "LandscapeTestSupport.h"
#include "MeshFixtures.h"
#include "RenderProbe.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "core/MathDispatch.h"
#include "platform/Clock.h"
#include "render/Render.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

// The landscape drawn by a level into a real frame under Xvfb: the terrain without cracks
// between levels of detail, the sun's glare and flare, the water's reflection, trees and grass.
namespace
{
using namespace LandscapeFixtures;

// Large enough for the water's 258 x 258 reflection viewport.
constexpr int Width = 320;
constexpr int Height = 280;

class CLandscapeDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        m_Host.m_iScreenWidth = m_Host.m_iVideoWidth = Width;
        m_Host.m_iScreenHeight = m_Host.m_iVideoHeight = Height;
        CreateSceneManagers(*m_Engine);
        CreateRenderManagers(*m_Engine);
        m_Folder.WriteFile("green.png", SolidPNG(16, 16, 40, 200, 60));
        m_Folder.WriteFile("white.png", SolidPNG(16, 16, 255, 255, 255));
        m_pLevel = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
        m_pLevel->GetGrid().Build(2000.0f, 2000.0f, MakeBox(0, -1000, 0, 40000, 5000, 40000));
        SetBackground(1.0f, 0.0f, 1.0f);
        m_pCamera = std::make_unique<CCamera>(static_cast<CScriptClass*>(nullptr));
        CViewList& views = m_pLevel->GetViews();
        m_pView = views.AddView(m_pCamera.get(), 0, 0, Width, Height);
        views.ActivateView(m_pView);
        m_pCamera->SetProjection(CCamera::DefaultFieldOfView, 10.0f, 100000.0f, false);
        // The game's clock stands still: the glare fades by the time the test gives it.
        CClock::UseManualTime(int64_t(100) * CClock::CounterFrequency);
    }

    void TearDown() override
    {
        m_pLevel.reset();
        m_pCamera.reset();
        CClock::UseRealTime();
    }

    void SetBackground(float r, float g, float b)
    {
        SFogRecord fog;
        fog.m_fRed = r;
        fog.m_fGreen = g;
        fog.m_fBlue = b;
        fog.m_iFlags = 0;  // no fog
        m_pLevel->SetFogRecord(fog);
    }

    // The camera at eye looking along view.
    void Look(const CVector3& eye, const CVector3& view)
    {
        m_pCamera->GetFrustum().LookAt(view.Scale(-1.0f), {0, 1, 0}, eye);
    }

    // One frame as the game draws it.
    void DrawFrame(bool overlay)
    {
        BeginFrame();
        m_pLevel->RenderPortals();
        m_pLevel->RenderAdditionalMaps();
        SetRenderViewport(0, 0, Width, Height);
        ClearFrame();
        m_pLevel->RenderMainPass();
        if (overlay)
            m_pLevel->RenderAllViews();
        CRenderProbe::Finish();
    }

    // Where a world point lands in the window (pixels from the bottom left).
    void Project(const CVector3& p, int& x, int& y)
    {
        m_pCamera->GetFrustum().Update();
        float clip[4];
        CMathDispatch::TransformPoint4(clip, &m_pCamera->GetFrustum().GetViewProjectionMatrix(), &p);
        x = int((clip[0] / clip[3] + 1.0f) * 0.5f * float(Width));
        y = int((clip[1] / clip[3] + 1.0f) * 0.5f * float(Height));
    }

    static std::array<int, 3> Pixel(int x, int y)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    // A tree of the mesh type, size 16, scaled, standing at (x, 0, z).
    static CTreeRecord Tree(float x, float z, float scale, int32_t flags = 0)
    {
        CTreeRecord record;
        record.m_afMatrix = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, 0, z, 1};
        record.m_fSize = 16.0f;
        record.m_iFlags = flags;
        return record;
    }

    // The level's trees: type 0 the white tree mesh with its billboards, type 1 green grass.
    CTrees* LoadForest(const std::vector<CTreeRecord>& trees)
    {
        m_Folder.WriteFile("tree.3da", WriteMesh3DA(MakeTreeMesh("")));
        CBillboardFixture billboard;
        billboard.m_aRecords = QuarterRecords();
        billboard.m_afBox = {-5, 0, -5, 5, 16, 5};
        billboard.m_iWidth = 16;
        billboard.m_iHeight = 16;
        m_Folder.WriteFile("tree.bbd", BillboardFile(billboard));
        CTreesFixture fixture;
        fixture.m_iCellsX = fixture.m_iCellsZ = 20;
        fixture.m_fVisibilityRange = 30000.0f;
        fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {"green.png", 2, 0.02f, {}}};
        fixture.m_aTrees = trees;
        auto* forest = new CTrees(m_pLevel.get());
        LoadFromChunks(*forest, TreesChunks(fixture).Bytes());
        m_pLevel->SetTrees(forest);
        return forest;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CTestEngine m_Engine;
    CViewportHost m_Host;
    std::unique_ptr<CLevel> m_pLevel;
    std::unique_ptr<CCamera> m_pCamera;
    CView* m_pView = nullptr;
};

TEST_F(CLandscapeDisplayTest, BlocksAtLevelsZeroAndTwoMeetWithoutAGap)
{
    // Every eighth sample a ridge (coarse levels err by hundreds of units), and a bump on every
    // odd row, which the block at level 2 leaves out along the edge it shares with the fine one.
    m_Folder.WriteFile("ridges.raw", RawHeightMap(33, 33, [](int x, int z) {
                           const int t = x % 8;
                           return 60.0f * float(t < 4 ? t : 8 - t) + ((z % 2) ? 20.0f : 0.0f);
                       }));
    auto* terrain = new CTerrain();
    ASSERT_TRUE(terrain->Init("ridges.raw", "green.png", "white.png", nullptr, 32000, 1000, 32000, 16));
    terrain->EnableHorizon(false);
    m_pLevel->SetTerrain(terrain);
    CConsole::Instance().Execute("terForceLOD 2");
    // Within 6000 of the first block's centre, looking along +x across its edge with the second.
    Look({13500, 1600, 8000}, {1.0f, -0.35f, 0.05f});
    DrawFrame(false);
    CConsole::Instance().Execute("terForceLOD 0");

    int levels[2] = {-1, -1};
    for (int i = 0; i < terrain->GetVisibleCount(); ++i)
    {
        const CTerrainBlock* block = terrain->GetVisibleBlock(i);
        if (block->m_vCentre.z < 16000)
            levels[block->m_vCentre.x < 16000 ? 0 : 1] = int(block->m_uLevel);
    }
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[1], 2);
    EXPECT_GT(terrain->GetFacesDrawn(), 0);
    // The lower part of the picture lies on the terrain: no pixel of the background shows.
    int background = 0, green = 0;
    for (int y = 0; y < Height / 2; ++y)
        for (int x = 0; x < Width; ++x)
        {
            const std::array<int, 3> rgb = Pixel(x, y);
            background += rgb[0] > 200 && rgb[1] < 50 && rgb[2] > 200;
            green += rgb[1] > rgb[0] && rgb[1] > rgb[2];
        }
    EXPECT_EQ(background, 0);
    EXPECT_EQ(green, Width * Height / 2);
}

TEST_F(CLandscapeDisplayTest, TheGlareOfAnOpenSunAddsItsColourAndNothingBehindTheCamera)
{
    m_Folder.WriteFile("sun.sky", "!Sun()\r\n!Position(f,f,f)\r\n!Texture(s)\r\nSun() {\r\nPosition(0.0,0.0,1.0)\r\n"
                                  "Texture(\"white.png\")\r\n}\r\n");
    m_pLevel->LoadSky("sun.sky");
    CSky* sky = m_pLevel->GetSky();
    SetBackground(0.0f, 0.0f, 0.0f);
    Look({0, 0, 0}, {0, 0, 1});
    struct SCase
    {
        CVector3 m_vSun;
        float m_fIntensity;
    } cases[] = {{{0, 0, 1}, 1.0f}, {{0.63190585f, 0, 0.775f}, 0.5f}, {{0.83516465f, 0, 0.55f}, 0.0f}, {{0, 0, -1}, 0.0f}};
    for (const SCase& c : cases)
    {
        sky->SetSunDirection(c.m_vSun);
        DrawFrame(false);
        // The main pass draws the sun itself (in the middle when it is ahead).
        const std::array<int, 3> sun = Pixel(Width / 2, Height / 2);
        EXPECT_EQ(sun[0] > 0, c.m_vSun.z > 0.9f) << c.m_vSun.z;
        // The overlay alone, over black: (I, I, 0.7 I) at a quarter, added.
        CClock::AdvanceManual(CClock::CounterFrequency);
        ClearViewport(0, 0, 0, 1);
        m_pLevel->RenderAllViews();
        CRenderProbe::Finish();
        const std::array<int, 3> glare = Pixel(3, 3);
        EXPECT_NEAR(glare[0], 63.75f * c.m_fIntensity, 2.0f) << c.m_vSun.x;
        EXPECT_NEAR(glare[1], 63.75f * c.m_fIntensity, 2.0f) << c.m_vSun.x;
        EXPECT_NEAR(glare[2], 44.625f * c.m_fIntensity, 2.0f) << c.m_vSun.x;
        EXPECT_NEAR(sky->GetLastGlare(), c.m_fIntensity, 1e-3f);
    }
}

TEST_F(CLandscapeDisplayTest, TheFlareSquaresLieTwoThirdsFourThirdsAndTwiceTheWayToTheViewCentre)
{
    m_Folder.WriteFile("flare.sky", "!Sun()\r\n!LensFlare()\r\n!Position(f,f,f)\r\n!Texture(s)\r\n!MapCoords(f,f,f,f)\r\n"
                                    "Sun() {\r\nPosition(0.15,0.1,1.0)\r\nTexture(\"white.png\")\r\nLensFlare() {\r\n"
                                    "MapCoords(0.0,0.0,1.0,1.0)\r\nMapCoords(0.0,0.0,1.0,1.0)\r\n"
                                    "MapCoords(0.0,0.0,1.0,1.0)\r\nTexture(\"white.png\")\r\n}\r\n}\r\n");
    m_pLevel->LoadSky("flare.sky");
    SetBackground(0.0f, 0.0f, 0.0f);
    Look({0, 0, 0}, {0, 0, 1});
    DrawFrame(false);
    ClearViewport(0, 0, 0, 1);
    m_pLevel->RenderAllViews();
    CRenderProbe::Finish();

    CVector3 d = {0.15f, 0.1f, 1.0f};
    CMathDispatch::Normalize(&d, &d);
    const CVector3 S = d.Scale(50000.0f);
    const CVector3 D = {-S.x, -S.y, 0.0f};
    const float glare = (d.z - 0.55f) * 2.2222223f * 0.25f * 255.0f;
    for (float way : {2.0f / 3.0f, 4.0f / 3.0f, 2.0f})
    {
        int x, y;
        Project(S.Add(D.Scale(way)), x, y);
        ASSERT_TRUE(x > 1 && x < Width - 1 && y > 1 && y < Height - 1) << way;
        // The smallest square is a few pixels across: its brightest pixel around the centre.
        int brightest = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                brightest = std::max(brightest, Pixel(x + dx, y + dy)[0]);
        EXPECT_GT(brightest, 200) << way;
    }
    // Between the sun and the first square: only the glare.
    int x, y;
    Project(S.Add(D.Scale(1.0f / 3.0f)), x, y);
    EXPECT_NEAR(Pixel(x, y)[0], glare, 3.0f);
    Project(S.Add(D.Scale(2.6f)), x, y);
    EXPECT_NEAR(Pixel(x, y)[0], glare, 3.0f);
}

TEST_F(CLandscapeDisplayTest, TheReflectionPassCopiesTheMirroredSceneIntoTheViewsTexture)
{
    auto* terrain = new CTerrain();
    m_Folder.WriteFile("flat.raw", RawHeightMap(17, 17, [](int, int) { return 0.0f; }));
    ASSERT_TRUE(terrain->Init("flat.raw", "green.png", "white.png", nullptr, 16000, 100, 16000, 16));
    m_pLevel->SetTerrain(terrain);
    CWaterFixture fixture;
    fixture.m_uReflection = 1;
    fixture.m_uTextured = 0;  // the reflection alone (mode 4)
    fixture.m_afOrigin = {0, 50, 0};
    fixture.m_afSize = {16000, 0, 16000};
    fixture.m_aModes[4].m_fOpacity = 1.0f;
    fixture.m_aModes[4].m_fBrightness = 1.0f;
    LoadFromChunks(*m_pLevel->GetWater(), WaterChunks(fixture).Bytes());
    ASSERT_EQ(m_pLevel->GetWater()->GetRenderMode(), 4);
    ASSERT_TRUE(m_pLevel->GetWater()->UsesReflection());
    // A red scene: nothing but the red background above the water.
    SetBackground(1.0f, 0.0f, 0.0f);
    Look({8000, 400, 8000}, {0.0f, -0.3f, 1.0f});
    DrawFrame(false);
    const CTextureEntry* reflection = m_pView->m_Water.m_pReflection;
    ASSERT_NE(reflection, nullptr);
    EXPECT_TRUE(m_pView->m_Water.m_bVisible);
    int width, height;
    const std::vector<uint8_t> pixels = CRenderProbe::ReadTextureRGB(reflection, width, height);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 256);
    for (size_t i : {size_t(0), size_t(128 * 256 + 128), size_t(256 * 256 - 1)})
    {
        EXPECT_GT(pixels[3 * i], 240) << i;
        EXPECT_LT(pixels[3 * i + 1], 15) << i;
    }
    // The water drawn with it, opaque and at full brightness, over the green ground.
    const std::array<int, 3> below = Pixel(Width / 2, 10);
    EXPECT_GT(below[0], 200);
    EXPECT_LT(below[1], 50);

    // Looking away from the water, the view does not see it and skips the reflection.
    Look({8000, 400, 8000}, {0.0f, 1.5f, 1.0f});
    DrawFrame(false);
    EXPECT_FALSE(m_pView->m_Water.m_bVisible);
}

TEST_F(CLandscapeDisplayTest, NearTreesAreMeshesFarOnesBillboardsAndGrassFadesWithDistance)
{
    std::vector<CTreeRecord> records = {Tree(1000, 1400, 10), Tree(1000, 9000, 20)};
    // Grass: a blade 40 wide and 60 high in front of the near tree, one beyond its fade
    // distance (600).
    for (float z : {1300.0f, 1800.0f})
    {
        CTreeRecord blade = Tree(z < 1500 ? 990 : 1100, z, 1, CTreeInstance::FlagGrass);
        blade.m_afMatrix[0] = 40;
        blade.m_afMatrix[5] = 60;
        blade.m_iType = 1;
        records.push_back(blade);
    }
    CTrees* trees = LoadForest(records);
    m_pLevel->RebuildGrass();
    ASSERT_EQ(m_pLevel->GetGrass()->CountRecords(), 2);
    ASSERT_TRUE(trees->GetType(0).m_bBillboardsLoaded);

    SetBackground(0.0f, 0.0f, 0.0f);
    Look({1000, 80, 1000}, {0, 0, 1});
    DrawFrame(false);
    EXPECT_EQ(trees->GetTreesDrawn(), 2);
    EXPECT_EQ(trees->GetFacesDrawn(), 24);  // the near tree's mesh; billboards are not counted
    int x, y;
    Project({1000, 80, 1400}, x, y);
    EXPECT_GT(Pixel(x, y)[0], 100);  // the near tree's white trunk or crown
    Project({1000, 150, 9000}, x, y);
    EXPECT_GT(Pixel(x, y)[0], 100);  // the far tree's white billboard
    EXPECT_EQ(m_pLevel->GetGrass()->GetQuadsDrawn(), 1);
    Project({990, 30, 1300}, x, y);
    const std::array<int, 3> blade = Pixel(x, y);
    EXPECT_GT(blade[1], 100);
    EXPECT_GT(blade[1], blade[0]);
}
TEST_F(CLandscapeDisplayTest, AHiddenTreeLosesItsMeshButFarAwayStillShowsItsBillboard)
{
    CTrees* trees = LoadForest({Tree(1000, 1400, 10, CTreeInstance::FlagHidden),
                                Tree(1400, 9000, 20, CTreeInstance::FlagHidden)});
    ASSERT_TRUE(trees->GetType(0).m_bBillboardsLoaded);
    SetBackground(0.0f, 0.0f, 0.0f);
    Look({1000, 80, 1000}, {0, 0, 1});
    DrawFrame(false);
    int x, y;
    Project({1000, 80, 1400}, x, y);
    EXPECT_EQ(Pixel(x, y), (std::array<int, 3> {0, 0, 0}));  // no mesh
    EXPECT_EQ(trees->GetFacesDrawn(), 0);
    Project({1400, 150, 9000}, x, y);
    EXPECT_GT(Pixel(x, y)[0], 100);  // the billboard all the same
}

TEST_F(CLandscapeDisplayTest, TerrainBetweenTheCameraAndTheSunHidesTheGlareAndLeavesTheSunWhereItIs)
{
    // A ridge 3000 high across the middle of the terrain, and a sun low ahead beyond it.
    m_Folder.WriteFile("ridge.raw", RawHeightMap(17, 17, [](int, int z) { return z == 8 ? 255.0f : 0.0f; }));
    auto* terrain = new CTerrain();
    ASSERT_TRUE(terrain->Init("ridge.raw", "green.png", "white.png", nullptr, 16000, 3000, 16000, 16));
    terrain->EnableHorizon(false);
    m_pLevel->SetTerrain(terrain);
    m_Folder.WriteFile("low.sky", "!Sun()\r\n!Position(f,f,f)\r\n!Texture(s)\r\nSun() {\r\nPosition(0.0,0.2,1.0)\r\n"
                                  "Texture(\"white.png\")\r\n}\r\n");
    m_pLevel->LoadSky("low.sky");
    CSky* sky = m_pLevel->GetSky();
    ASSERT_TRUE(sky && sky->HasSun());
    const CVector3 direction = sky->GetSunDirection();
    SetBackground(0.0f, 0.0f, 0.0f);
    struct SCase
    {
        float m_fEyeHeight;
        float m_fSeconds;   // since the last glare
        float m_fIntensity; // the glare's fade follows the trace at 5 a second
    } cases[] = {{5000, 1.0f, 1.0f}, {200, 0.1f, 0.5f}, {200, 1.0f, 0.0f}, {5000, 1.0f, 1.0f}};
    for (const SCase& c : cases)
    {
        const CVector3 eye = {8000, c.m_fEyeHeight, 2000};
        CVector3 towards = CVector3 {0.0f, 0.2f, 1.0f};
        CMathDispatch::Normalize(&towards, &towards);
        Look(eye, towards);
        DrawFrame(false);
        const CVector3 point = sky->GetSun()->m_vPoint;
        // Below the ridge the segment from the eye to the sun's point meets the terrain.
        CVector3 end = point;
        ASSERT_EQ(terrain->TraceSegment(eye, end, nullptr), c.m_fEyeHeight < 3000) << c.m_fEyeHeight;
        CClock::AdvanceManual(int64_t(double(c.m_fSeconds) * double(CClock::CounterFrequency)));
        ClearViewport(0, 0, 0, 1);
        m_pLevel->RenderAllViews();
        CRenderProbe::Finish();
        EXPECT_NEAR(sky->GetLastGlare(), c.m_fIntensity, 1e-3f) << c.m_fEyeHeight << " " << c.m_fSeconds;
        EXPECT_NEAR(Pixel(3, 3)[0], 63.75f * c.m_fIntensity, 2.0f) << c.m_fEyeHeight << " " << c.m_fSeconds;
        // The trace worked on a copy: the sun keeps its point and its direction.
        EXPECT_EQ(sky->GetSun()->m_vPoint.x, point.x);
        EXPECT_EQ(sky->GetSun()->m_vPoint.y, point.y);
        EXPECT_EQ(sky->GetSun()->m_vPoint.z, point.z);
        EXPECT_EQ(sky->GetSunDirection().y, direction.y);
    }
}

TEST_F(CLandscapeDisplayTest, ASkyMeshWithoutExtentIsDrawnAtItsOwnSize)
{
    // The collision hull, which gives the sky its size, is a point: the mesh keeps its own
    // size, a wall 5000 ahead of the camera.
    CFixtureMesh mesh;
    CFixtureNode wall;
    wall.m_sName = "Dome";
    AddFixtureQuad(wall, {-20000, -20000, 5000}, {20000, -20000, 5000}, {20000, 20000, 5000}, {-20000, 20000, 5000},
                   {0, 0, -1});
    AddFixtureQuad(wall, {-20000, -20000, 5000}, {-20000, 20000, 5000}, {20000, 20000, 5000}, {20000, -20000, 5000},
                   {0, 0, 1});
    mesh.m_aNodes.push_back(wall);
    mesh.m_aNodes.push_back(MakeEmptyNode("CollisionHull", 0xFFFF, {0, 0, 0}, {0, 0, 0, 0, 0, 0}));
    m_Folder.WriteFile("point.3da", WriteMesh3DA(mesh));
    m_Folder.WriteFile("point.sky", "!SkyMesh(s)\r\nSkyMesh(\"point.3da\")\r\n");
    m_pLevel->LoadSky("point.sky");
    ASSERT_NE(m_pLevel->GetSky()->GetMesh(), nullptr);
    SetBackground(1.0f, 0.0f, 1.0f);
    Look({0, 0, 0}, {0, 0, 1});
    DrawFrame(false);
    for (const auto& [x, y] : {std::pair {Width / 2, Height / 2}, std::pair {3, 3}, std::pair {Width - 3, Height - 3}})
    {
        const std::array<int, 3> pixel = Pixel(x, y);
        EXPECT_FALSE(pixel[0] > 200 && pixel[1] < 50 && pixel[2] > 200) << x << " " << y;  // not the background
    }
}

TEST_F(CLandscapeDisplayTest, AFrameOfMoreThan65536TerrainVerticesIsDrawnInRunsWithoutAGap)
{
    // A height that alternates every sample keeps every block within 59 km at level 0.
    m_Folder.WriteFile("spikes.raw", RawHeightMap(513, 513, [](int x, int z) { return float((x + z) % 2) * 255.0f; }));
    auto* terrain = new CTerrain();
    ASSERT_TRUE(terrain->Init("spikes.raw", "green.png", "white.png", nullptr, 51200, 1000, 51200, 16));
    terrain->EnableHorizon(false);
    m_pLevel->SetTerrain(terrain);
    CVector3 down = {0.0f, -1.0f, 0.2f};
    CMathDispatch::Normalize(&down, &down);
    Look({25600, 18000, 25600}, down);
    DrawFrame(false);

    ASSERT_GT(terrain->GetVisibleCount() * CTerrainBlock::VertexCount, 65536);
    for (int i = 0; i < terrain->GetVisibleCount(); ++i)
        ASSERT_EQ(terrain->GetVisibleBlock(i)->m_uLevel, 0u) << i;
    EXPECT_EQ(terrain->GetFacesDrawn(), terrain->GetVisibleCount() * 512);
    int background = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
        {
            const std::array<int, 3> rgb = Pixel(x, y);
            background += rgb[0] > 200 && rgb[1] < 50 && rgb[2] > 200;
        }
    EXPECT_EQ(background, 0);
}
}  // namespace
