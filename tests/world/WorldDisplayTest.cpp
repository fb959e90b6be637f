/*
 * Draws level views in a 200 x 100 OpenGL context and compares pixels, fog state, mesh zoom and
 * texture reference counts with worked-out values; two further tests check which objects a frustum
 * query of the grid finds, and in what order. Each test first asserts that the context is ready,
 * then starts an engine and a render probe, through which it reads the renderer's state. The
 * culling frustum, the current camera and the path display switch are shared state outside the
 * tests, so a test that sets one puts it back before its own objects go.
 */
#include "TestEngine.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "RenderProbe.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "physics/Physics.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// Views drawn into a real frame, and the fog record in the OpenGL state (read back under Xvfb).
namespace
{
// The host installs itself as the world's host when the fixture is built, and passes each viewport
// a view sets on to OpenGL besides recording it.
class CWorldDisplayTest : public testing::Test
{
protected:
    // Allows one step of difference per channel, since a float colour is rounded to 8 bits. y
    // counts from the bottom of the window, as in OpenGL.
    void ExpectPixel(int x, int y, int r, int g, int b, const char* where)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        EXPECT_LE(std::abs(rgb[0] - r), 1) << where;
        EXPECT_LE(std::abs(rgb[1] - g), 1) << where;
        EXPECT_LE(std::abs(rgb[2] - b), 1) << where;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {200, 100};
    CViewportHost m_Host;
};

TEST_F(CWorldDisplayTest, TheLaterOfTwoOverlappingViewsIsClearedToTheFogColour)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    CLevel level(static_cast<CScriptClass*>(nullptr));
    SFogRecord fog;
    fog.m_fRed = 0.2f;
    fog.m_fGreen = 0.4f;
    fog.m_fBlue = 0.6f;
    level.SetFogRecord(fog);
    CCamera cameraA(static_cast<CScriptClass*>(nullptr));
    CCamera cameraB(static_cast<CScriptClass*>(nullptr));
    CViewList& views = level.GetViews();
    // The first view covers x 0 to 99 and the second 50 to 149, so they share 50 to 99, and 150 to
    // 199 belongs to neither.
    views.ActivateView(views.AddView(&cameraA, 0, 0, 100, 100));
    views.ActivateView(views.AddView(&cameraB, 50, 0, 100, 100));

    SetRenderViewport(0, 0, 200, 100);
    // Red is far from the fog colour, so a pixel that no view cleared stands out.
    CRenderProbe::Clear(1.0f, 0.0f, 0.0f, 1.0f, true);
    level.RenderMainPass();
    CRenderProbe::Finish();

    ExpectPixel(25, 50, 255, 0, 0, "first view only: not cleared");
    // The fog colour in bytes: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153.
    ExpectPixel(75, 50, 51, 102, 153, "where both views lie");
    ExpectPixel(125, 50, 51, 102, 153, "second view only");
    ExpectPixel(175, 50, 255, 0, 0, "outside every view");
    // Each view sets its viewport once, in the order the views were added.
    EXPECT_EQ(m_Host.m_aViewports, (std::vector<CTestWorldHost::SViewport> {{0, 0, 100, 100}, {50, 0, 100, 100}}));
    EXPECT_EQ(views.GetCurrent(), nullptr);
}

TEST_F(CWorldDisplayTest, FogFlagsSwitchTheFogAndChooseItsMode)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    struct SCase
    {
        int32_t m_iFlags;
        bool m_bOn;
        // Fog needs bits 8 and 1 together, so 8 or 1 alone leaves it off; adding bit 2, as in 11,
        // selects the squared exponential mode. The last case repeats the first to show that
        // linear fog comes back after other modes and after being off.
        int m_iMode;
    } cases[] = {{9, true, eFogLinear}, {11, true, eFogExp2}, {8, false, 0}, {1, false, 0}, {9, true, eFogLinear}};
    for (const SCase& c : cases)
    {
        SFogRecord fog;
        fog.m_iFlags = c.m_iFlags;
        fog.m_fStart = 100.0f;
        fog.m_fEnd = 5000.0f;
        CLevel::ApplyFog(fog);
        EXPECT_EQ(CRenderProbe::IsFogOn(), c.m_bOn) << c.m_iFlags;
        if (c.m_bOn)
        {
            EXPECT_EQ(CRenderProbe::FogMode(), c.m_iMode) << c.m_iFlags;
            EXPECT_FLOAT_EQ(CRenderProbe::FogEnd(), 5000.0f);
        }
    }
}
TEST_F(CWorldDisplayTest, FrustumQueriesReportTheObjectsOfTheColumnsInView)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    CLevel level(static_cast<CScriptClass*>(nullptr));
    level.GetGrid().Build(1000, 1000, MakeBox(-10000, -1000, -10000, 10000, 1000, 10000));
    auto* ahead = new CBoxObject();
    auto* behind = new CBoxObject();
    auto* beyond = new CBoxObject();
    auto* portal = new CBoxObject();
    ahead->SetWorldPosition({0, 0, -5000});
    behind->SetWorldPosition({0, 0, 5000});
    beyond->SetWorldPosition({0, 0, -50000});  // out of the grid: reported while the view leaves it
    portal->SetWorldPosition({100, 0, -3000});
    // Added to the flags the object already has, so that only the portal bit changes.
    portal->SetFlags(portal->GetFlags() | CControlObject::FlagPortal);
    for (CControlObject* object : {ahead, behind, beyond, portal})
        level.AddControlObject(object);

    // The camera at the origin looks along -z with a far plane well inside the grid.
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    // The near plane reaches 100 to each side at distance 100, so the view is as wide to each side
    // as it is deep: at depth 3000 the portal's x of 100 is well inside.
    camera.GetFrustum().SetFrustum(-100, 100, -75, 75, 100, 8000);
    camera.GetFrustum().Update();
    // QueryFrustum takes no camera; it works from this shared pointer. The frustum must therefore
    // stay alive until the pointer is reset.
    SetCullingFrustum(&camera.GetFrustum());
    CPooledList<CControlObject> found(WorldNodePool());
    level.GetGrid().QueryFrustum(found);
    std::vector<CControlObject*> objects = ToVector(found);
    // Only the objects at depths 5000 and 3000 count: one of the others is behind the camera and
    // one is far past the far plane at 8000.
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_NE(std::find(objects.begin(), objects.end(), ahead), objects.end());
    EXPECT_NE(std::find(objects.begin(), objects.end(), portal), objects.end());
    found.Clear();
    level.GetGrid().QueryFrustumFlags(found, CControlObject::FlagPortal);
    EXPECT_EQ(ToVector(found), std::vector<CControlObject*> {portal});
    found.Clear();

    // The far plane now lies outside the grid, which ends at 10000. The culling pointer still
    // refers to this same frustum, so it needs no second call.
    camera.GetFrustum().SetFrustum(-100, 100, -75, 75, 100, 80000);
    camera.GetFrustum().Update();
    level.GetGrid().QueryFrustum(found);
    objects = ToVector(found);
    EXPECT_NE(std::find(objects.begin(), objects.end(), beyond), objects.end());
    // Leaving the grid must not bring in everything: the object behind the camera stays out.
    EXPECT_EQ(std::find(objects.begin(), objects.end(), behind), objects.end());
    SetCullingFrustum(nullptr);
}

// The object pass queues what the query finds in its order, so a frame draws roughly front to
// back whichever way the camera looks.
TEST_F(CWorldDisplayTest, FrustumQueriesReportTheCellsNearestTheCameraFirst)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    struct SCase
    {
        const char* m_pName;
        CVector3 m_vDirection;  // from what the camera looks at to the camera
        CVector3 m_vEye;
        CVector3 m_vStep;  // from one object to the next one further away
    } cases[] = {
        {"along -z", {0, 0, 1}, {500, 0, 500}, {0, 0, -2000}},
        {"along +z", {0, 0, -1}, {500, 0, 500}, {0, 0, 2000}},
        {"along +x", {-1, 0, 0}, {-500, 0, 500}, {2000, 0, 0}},
        {"along -x", {1, 0, 0}, {-500, 0, 500}, {-2000, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        // A new level for each case, so that the objects of the previous direction cannot appear
        // in the result.
        CLevel level(static_cast<CScriptClass*>(nullptr));
        level.GetGrid().Build(1000, 1000, MakeBox(-10000, -1000, -10000, 10000, 1000, 10000));
        // Added furthest first, so that the order of adding would give the opposite answer.
        std::vector<CControlObject*> nearFirst(4);
        for (int i = 3; i >= 0; --i)
        {
            nearFirst[size_t(i)] = new CBoxObject();
            // Object i stands i + 1 steps from the eye. Along -z from z = 500 that gives -1500,
            // -3500, -5500 and -7500, all within the far distance of 9000 and inside the grid.
            nearFirst[size_t(i)]->SetWorldPosition(c.m_vEye.Add(c.m_vStep.Scale(float(i) + 1.0f)));
            level.AddControlObject(nearFirst[size_t(i)]);
        }
        CCamera camera(static_cast<CScriptClass*>(nullptr));
        camera.GetFrustum().SetFrustum(-100, 100, -75, 75, 100, 9000);
        camera.GetFrustum().LookAt(c.m_vDirection, {0, 1, 0}, c.m_vEye);
        SetCullingFrustum(&camera.GetFrustum());
        CPooledList<CControlObject> found(WorldNodePool());
        level.GetGrid().QueryFrustum(found);
        // Comparing whole lists checks the order as well as the absence of missing or repeated
        // objects.
        EXPECT_EQ(ToVector(found), nearFirst) << c.m_pName;
        // The camera ends with this round of the loop, so the shared pointer must let go of its
        // frustum first.
        SetCullingFrustum(nullptr);
    }
}

TEST_F(CWorldDisplayTest, TheBlobTextureLoadsOnFirstUseAndAfterEveryNewFile)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    CTextureManager& manager = render.Textures();
    m_Folder.WriteFile("KX_T_Blob.png", SolidPNG(4, 4, 0, 0, 0));
    m_Folder.WriteFile("round.png", SolidPNG(4, 4, 255, 255, 255));
    {
        CControlObject object(static_cast<CScriptClass*>(nullptr));
        CTextureEntry* blob = object.GetBlobTexture(manager);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(CRenderProbe::TextureName(blob), "KX_T_Blob.png");
        // A second request gives the same entry instead of loading another.
        EXPECT_EQ(object.GetBlobTexture(manager), blob);
        EXPECT_TRUE(CRenderProbe::IsBoundTextureClamped());
        // A reference of the test's own keeps the texture alive to be looked at.
        CTextureEntry* held = LoadTexture(manager, "KX_T_Blob.png", false, eTextureWorld, eFilterBilinearNoMipmaps);
        ASSERT_EQ(held, blob);
        // Taken while both the object and the test hold the texture, as the base for the next
        // check.
        const int references = CRenderProbe::TextureReferences(blob);

        object.SetBlobMapFile("round.png");
        // The object drops its old texture as soon as the file name changes, not at the next
        // request.
        EXPECT_EQ(CRenderProbe::TextureReferences(blob), references - 1);
        ReleaseTexture(manager, held);
        object.SetBlobSize(40.0f);
        CTextureEntry* round = object.GetBlobTexture(manager);
        EXPECT_EQ(CRenderProbe::TextureName(round), "round.png");
        EXPECT_FLOAT_EQ(object.GetBlobSize(), 40.0f);
        // Only the object holds the new texture.
        EXPECT_EQ(CRenderProbe::TextureReferences(round), 1);
    }
    // The object's end gave its texture back.
    CTextureEntry* again = LoadTexture(manager, "round.png", false, eTextureWorld, eFilterBilinearNoMipmaps);
    // The count is this load's own; had the object kept its reference, it would be 2.
    EXPECT_EQ(CRenderProbe::TextureReferences(again), 1);
    ReleaseTexture(manager, again);
}
}  // namespace

namespace
{
// An applied camera hands its field-of-view scale to the meshes' levels of detail and fades.
TEST_F(CWorldDisplayTest, AnAppliedCameraSetsTheMeshZoomFactor)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    const float base = CCamera::GetBaseFieldOfView();
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    // Twice the base field of view should halve the zoom factor: base / (2 * base) = 0.5.
    camera.SetProjection(base * 2.0f, 100.0f, 1000.0f, true);
    camera.Apply(render.Cache());
    EXPECT_FLOAT_EQ(GetZoomFactor(), 0.5f);
    // The camera is a local, so it must not stay the current one after the test.
    SetCurrentCamera(render.Cache(), nullptr);
}
TEST_F(CWorldDisplayTest, ThePathMapDisplayShowsBlockedCellsAndTheGoalOverTheLastQuery)
{
    ASSERT_TRUE(m_Context.IsReady());
    CTestEngine engine;
    CRenderProbe render(*engine);
    CLevel level(static_cast<CScriptClass*>(nullptr));
    // Looking straight down on a map of 20 x 10 cells of 10 that fills the view, a unit a pixel.
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    // Half extents: 200 x 100 units fall on the 200 x 100 pixels of the view.
    camera.SetOrthographic(100.0f, 50.0f);
    camera.GetFrustum().LookAt({0, 1, 0}, {0, 0, -1}, {0, 500, 0});  // +x to the right, +z down
    CViewList& views = level.GetViews();
    views.ActivateView(views.AddView(&camera, 0, 0, 200, 100));
    CPathFinder* finder = level.GetOrCreatePathFinder();
    ASSERT_TRUE(finder->SetMap(20, 10, 10.0f, 10.0f, -100.0f, -50.0f));
    // The map starts at (-100, -50) with cells of 10: (25 + 100) / 10 gives column 12 and (5 + 50)
    // / 10 gives row 5.
    finder->MarkCell({25, 0, 5}, false);  // cell (12, 5)
    CVector3 points[CPathFinder::MaxPathPoints];
    // Goes in as the room in the array and comes back as the number of points found.
    int count = CPathFinder::MaxPathPoints;
    finder->FindPath({-95, 0, -45}, {95, 0, 45}, points, count);
    ASSERT_GT(count, 1);

    for (bool on : {false, true})
    {
        CPathFinder::DisplayOn() = on;
        BeginFrame();
        SetRenderViewport(0, 0, 200, 100);
        CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 1.0f, true);
        level.RenderMainPass();
        level.RenderAllViews();
        CRenderProbe::Finish();
        unsigned char blocked[3], goal[3];
        // World x 25 is pixel 100 + 25 = 125, and z 5 lies below the centre, at 50 - 5 = 45 from
        // the bottom. The goal at (95, 45) becomes (195, 5) in the same way.
        ReadPixelRGB(125, 45, blocked);
        ReadPixelRGB(195, 5, goal);
        if (!on)
        {
            EXPECT_EQ(blocked[0] + blocked[1] + blocked[2], 0);
            continue;
        }
        // Half-transparent red over black; the goal's cell ends the path: yellow at 0.7 over the
        // path's green at 0.3.
        EXPECT_NEAR(blocked[0], 128, 2);
        EXPECT_EQ(blocked[1] + blocked[2], 0);
        EXPECT_NEAR(goal[0], 179, 2);
        // The path leaves 0.3 * 255 = 76.5 of green on black; the yellow then gives 0.7 * 255 +
        // 0.3 * 76.5, about 201.
        EXPECT_NEAR(goal[1], 201, 2);
        EXPECT_EQ(goal[2], 0);
    }
    // The switch outlives the level, so it is turned off again for whatever runs next.
    CPathFinder::DisplayOn() = false;
}
} // namespace
