#include "ChunkWriter.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "ModelTestSupport.h"
#include "RenderProbe.h"
#include "TestSupport.h"

#include "core/Console.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "platform/FileSystem.h"
#include "render/MeshModel.h"
#include "render/Render.h"
#include "world/ObjectPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

// A level drawn with its mesh objects into a real frame under Xvfb: what the main pass draws and
// culls (recorded at the render queue), the picture it leaves, objects on top, blob shadows and
// the indoor walk through portals.
namespace
{
constexpr int Width = 160;
constexpr int Height = 120;

// A blob: dark (64) within four texels of the middle of 16 x 16, white around it.
std::vector<uint8_t> BlobPNG()
{
    std::vector<uint8_t> rows;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rows.push_back((x - 7.5f) * (x - 7.5f) + (y - 7.5f) * (y - 7.5f) < 16.0f ? 64 : 255);
    return EncodePNG(16, 16, 0, 8, rows);
}

class CModelObjectDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        m_Host.m_iScreenWidth = m_Host.m_iVideoWidth = Width;
        m_Host.m_iScreenHeight = m_Host.m_iVideoHeight = Height;
        CreateSceneManagers(*m_Engine);
        CreateRenderManagers(*m_Engine);
        WriteModelFixtures(m_Folder);
        m_Folder.WriteFile("stone.png", SolidPNG(64, 64, 200, 160, 120));
        m_Folder.WriteFile("cube.3da", WriteMesh3DA(MakeTexturedCube("stone.png", false)));
        m_Folder.WriteFile("LMaps/cube_0.lmp", WriteLightmap(MakeCubeLightmap(128, 128, 128)));
        m_Folder.WriteFile("red.png", SolidPNG(64, 64, 255, 0, 0));
        m_Folder.WriteFile("redcube.3da", WriteMesh3DA(MakeTexturedCube("red.png", false)));
        m_Folder.WriteFile("KX_T_Blob.png", BlobPNG());

        m_pLevel = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
        m_pLevel->GetGrid().Build(5000.0f, 5000.0f, MakeBox(-100000, -10000, -100000, 100000, 10000, 100000));
        SFogRecord fog;
        fog.m_fRed = 0.2f;
        fog.m_fGreen = 0.4f;
        fog.m_fBlue = 0.6f;
        m_pLevel->SetFogRecord(fog);
        m_pCamera = std::make_unique<CCamera>(static_cast<CScriptClass*>(nullptr));
        CViewList& views = m_pLevel->GetViews();
        m_pView = views.AddView(m_pCamera.get(), 0, 0, Width, Height);
        views.ActivateView(m_pView);
        // At the origin looking down -z, near plane 1.
        m_pCamera->SetProjection(CCamera::DefaultFieldOfView, 1.0f, CCamera::DefaultFar, false);
        Look({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    }

    void TearDown() override
    {
        m_pLevel.reset();
        m_pCamera.reset();
    }

    // The camera at a point, looking along minus the direction row.
    void Look(const CVector3& eye, const CVector3& direction, const CVector3& up)
    {
        m_pCamera->GetFrustum().LookAt(direction, up, eye);
    }

    // A mesh object of the level at a point; made in storage when given (ended with
    // std::destroy_at), else on the heap.
    CModelObject* Place(const char* mesh, const CVector3& at, uint32_t extraFlags = 0, void* storage = nullptr)
    {
        auto* object = storage ? new (storage) CModelObject(static_cast<CScriptClass*>(nullptr), true)
                               : new CModelObject(static_cast<CScriptClass*>(nullptr), true);
        m_pLevel->AddControlObject(object);
        object->SetMeshName(mesh);
        object->LoadMesh();
        object->SetFlags(object->GetFlags() | extraFlags);
        object->SetWorldPosition(at);
        return object;
    }

    // One frame as the game draws it: portal test, clear, main pass, overlay.
    void DrawFrame(bool overlay = true, bool portals = true)
    {
        BeginFrame();
        if (portals)
            m_pLevel->RenderPortals();
        ClearFrame();
        m_pLevel->RenderMainPass();
        if (overlay)
            m_pLevel->RenderAllViews();
        CRenderProbe::Finish();
    }

    bool Drawn(const CModelObject* object) const
    {
        const std::vector<const CMeshModel*> models = CRenderProbe::LastFlushedModels();
        return std::find(models.begin(), models.end(), object->GetMeshModel()) != models.end();
    }

    void ExpectPixel(int x, int y, int r, int g, int b, int tolerance, const char* where)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        EXPECT_LE(std::abs(rgb[0] - r), tolerance) << where << ": " << int(rgb[0]) << " " << int(rgb[1]) << " " << int(rgb[2]);
        EXPECT_LE(std::abs(rgb[1] - g), tolerance) << where << ": " << int(rgb[1]);
        EXPECT_LE(std::abs(rgb[2] - b), tolerance) << where << ": " << int(rgb[2]);
    }

    int Red(int x, int y)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return rgb[0];
    }

    // A mesh object of the level whose mesh loads where it stands: static transparent faces are
    // handed to the level under the object's matrix as the mesh loads.
    CModelObject* PlaceLoadedAt(const char* mesh, const CVector3& at)
    {
        auto* object = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
        m_pLevel->AddControlObject(object);
        object->SetWorldPosition(at);
        object->SetMeshName(mesh);
        object->LoadMesh();
        return object;
    }

    // A cube in front of the camera, drawn through it: the camera the state cache holds.
    void DrawTheCubeThrough(const CCamera& camera)
    {
        Place("cube.3da", {0.0f, 0.0f, -10.0f});
        DrawFrame();
        ExpectPixel(Width / 2, Height / 2, 100, 80, 60, 4, "the cube in front of the camera");
        EXPECT_EQ(GetCurrentCamera(), &camera.GetFrustum());
    }

    // The next frame's reset finds no camera: it loads the fixed frustum -6..6 x -4.5..4.5 with
    // near 100 (not a freed camera's matrices), and nothing is culled against a freed frustum.
    void ExpectTheNextFrameWithoutCamera()
    {
        BeginFrame();
        EXPECT_EQ(GetCurrentCamera(), nullptr);
        EXPECT_EQ(GetCullingFrustum(), nullptr);
        const std::array<float, 16> projection = CRenderProbe::ProjectionMatrix();
        EXPECT_NEAR(projection[0], 200.0f / 12.0f, 1e-3f);
        EXPECT_NEAR(projection[5], 200.0f / 9.0f, 1e-3f);
        EXPECT_NEAR(projection[8], 0.0f, 1e-6f);
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CViewportHost m_Host;
    CTestEngine m_Engine;
    std::unique_ptr<CCamera> m_pCamera;
    std::unique_ptr<CLevel> m_pLevel;
    CView* m_pView = nullptr;
};

// A mesh that is not there shows the stand-in the engine ships: down the middle of the picture,
// the background, the exclamation mark's bar, the gap, its dot, the background again.
TEST_F(CModelObjectDisplayTest, AMeshThatIsNotThereShowsTheStandInExclamationMark)
{
    m_Folder.WriteFile("data/interface/wykrzyknik.3da", WriteMesh3DA(MakeExclamationMark()));
    CModelObject* object = Place("Data\\Meshes\\Missing.3da", {0, -60, -300});
    ASSERT_TRUE(object->HasMesh());
    DrawFrame();
    std::string runs;
    for (int y = Height - 1; y >= 0; --y)  // from the top of the picture down
    {
        unsigned char rgb[3];
        ReadPixelRGB(Width / 2, y, rgb);
        const bool background = std::abs(rgb[0] - 51) + std::abs(rgb[1] - 102) + std::abs(rgb[2] - 153) < 12;
        const char kind = background ? '.' : '!';
        if (runs.empty() || runs.back() != kind)
            runs += kind;
    }
    EXPECT_EQ(runs, ".!.!.");
}

TEST_F(CModelObjectDisplayTest, ALitTexturedObjectIsDrawnWhereItsPositionAndTheCameraPutIt)
{
    DrawFrame();
    ExpectPixel(Width / 2, Height / 2, 51, 102, 153, 1, "an empty level shows its fog colour");

    // Texture (200, 160, 120) under its lightmap (128 of 255).
    CModelObject* cube = Place("cube.3da", {0.0f, 0.0f, -10.0f});
    DrawFrame();
    EXPECT_TRUE(Drawn(cube));
    ExpectPixel(Width / 2, Height / 2, 100, 80, 60, 4, "the cube in front of the camera");
    ExpectPixel(2, 2, 51, 102, 153, 1, "beside it, the background");

    cube->SetWorldPosition({0.0f, 0.0f, 10.0f});
    DrawFrame();
    EXPECT_FALSE(Drawn(cube));
    ExpectPixel(Width / 2, Height / 2, 51, 102, 153, 1, "the cube behind the camera");
}

// Objects made by the thousand: the second object of a mesh already loaded asks the file system
// nothing (not for the mesh, its level files, its animation file or a lightmap it shares) and
// says none of the mesh's warnings again; it draws as the first does.
TEST_F(CModelObjectDisplayTest, ASecondObjectOfALoadedMeshTouchesNoFileAndRepeatsNoWarning)
{
    m_Folder.WriteFile("Data/Meshes/crate.3da", WriteMesh3DA(MakeTexturedCube("stone.png", false)));
    m_Folder.WriteFile("Data/Meshes/crate_1.3da", WriteMesh3DA(MakeTexturedCube("nowhere.png", false)));
    m_Folder.WriteFile("Data/Meshes/crate.ini", "spin 0 0 30\n");
    m_Folder.WriteFile("Data/Meshes/crate.mat", "Material 0 { }\n");
    m_Folder.WriteFile("LMaps/crate_0.lmp", WriteLightmap(MakeCubeLightmap(128, 128, 128)));
    CModelObject* first = Place("Data\\Meshes\\Crate.3da", {-1.5f, 0.0f, -10.0f});
    ASSERT_TRUE(first->HasMesh());
    // What loading the mesh said: its material script, and its level's missing texture.
    const std::string warnings = m_Folder.ReadFile("crash.log") + m_Folder.ReadFile("TexError.log");
    ASSERT_EQ(CountOf(warnings, "parsing file"), 1u);
    ASSERT_NE(warnings.find("nowhere.png"), std::string::npos);

    const uint64_t asked = CFileSystem::GetDiskAccessCount();
    CModelObject* second = Place("Data\\Meshes\\Crate.3da", {1.5f, 0.0f, -10.0f});
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), asked);
    EXPECT_EQ(m_Folder.ReadFile("crash.log") + m_Folder.ReadFile("TexError.log"), warnings);
    ASSERT_TRUE(second->HasMesh());
    const CMeshModel& model = *second->GetMeshModel();
    EXPECT_EQ(model.GetLevelCount(), 2);
    EXPECT_EQ(model.GetLevelMesh(1), first->GetMeshModel()->GetLevelMesh(1));
    EXPECT_EQ(second->GetAnimationCount(), 1);
    EXPECT_NE(model.GetLightmap(), nullptr);

    // Both lit by the lightmap, side by side.
    DrawFrame();
    EXPECT_TRUE(Drawn(first));
    EXPECT_TRUE(Drawn(second));
    ExpectPixel(Width / 2 - Width / 8, Height / 2, 100, 80, 60, 4, "the first cube");
    ExpectPixel(Width / 2 + Width / 8, Height / 2, 100, 80, 60, 4, "the second cube");

    // A level file put beside the mesh later is not looked for while the mesh stays loaded.
    m_Folder.WriteFile("Data/Meshes/crate_2.3da", WriteMesh3DA(MakeTexturedCube("stone.png", false)));
    CModelObject* third = Place("Data\\Meshes\\Crate.3da", {0.0f, 5.0f, -10.0f});
    EXPECT_EQ(third->GetMeshModel()->GetLevelCount(), 2);
}

// The camera applied last stayed the state cache's current camera and culling frustum after it
// was deleted: the next frame's reset loaded the freed camera's matrices.
TEST_F(CModelObjectDisplayTest, AFrameAfterItsCameraGoesLoadsNoMatricesOfIt)
{
    DrawTheCubeThrough(*m_pCamera);
    m_pCamera.reset();
    ExpectTheNextFrameWithoutCamera();
    DrawFrame();
    ExpectPixel(Width / 2, Height / 2, 51, 102, 153, 1, "a view without camera shows the background");

    // Another camera in the view shows the cube again.
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    camera.SetProjection(CCamera::DefaultFieldOfView, 1.0f, CCamera::DefaultFar, false);
    camera.GetFrustum().LookAt({0, 0, 1}, {0, 1, 0}, {0, 0, 0});
    m_pView->SetCamera(&camera);
    DrawFrame();
    ExpectPixel(Width / 2, Height / 2, 100, 80, 60, 4, "the cube through the new camera");
    m_pLevel.reset();
}

// A level that goes takes its cameras along: nothing of them stays in the state cache.
TEST_F(CModelObjectDisplayTest, AFrameAfterItsLevelGoesLoadsNoMatricesOfItsCamera)
{
    // The level owns the camera, as it owns one Java makes in it.
    CCamera* camera = m_pCamera.release();
    camera->SetLevel(m_pLevel.get());
    m_pLevel->AddFrameObject(camera);
    DrawTheCubeThrough(*camera);
    m_pLevel.reset();
    ExpectTheNextFrameWithoutCamera();
    ClearFrame();
    CRenderProbe::Finish();
    ExpectPixel(Width / 2, Height / 2, 51, 102, 153, 1, "the cleared frame");
}

// A mesh object's static transparent faces live in its level's list and were drawn every frame
// until the level went, the object's deletion notwithstanding; once the mesh was purged (another
// level going), drawing them read its freed materials.
TEST_F(CModelObjectDisplayTest, AMeshObjectThatGoesTakesItsTransparentFacesAlong)
{
    // Green glass, half transparent, in two meshes of their own.
    std::vector<uint8_t> rows;
    for (int i = 0; i < 16 * 16; ++i)
        rows.insert(rows.end(), {0, 255, 0, 128});
    m_Folder.WriteFile("water01.png", EncodePNG(16, 16, 6, 8, rows));
    m_Folder.WriteFile("glass.3da", WriteMesh3DA(MakeTexturedCube("water01.png", false)));
    m_Folder.WriteFile("glass2.3da", WriteMesh3DA(MakeTexturedCube("water01.png", false)));
    const int leftX = Width / 2 - 50;
    auto glassAt = [](int x) {
        unsigned char rgb[3];
        ReadPixelRGB(x, Height / 2, rgb);
        return rgb[1] > 150 && rgb[0] < 60;
    };
    CModelObject* middle = PlaceLoadedAt("glass.3da", {0.0f, 0.0f, -10.0f});
    CModelObject* left = PlaceLoadedAt("glass2.3da", {-5.0f, 0.0f, -10.0f});
    DrawFrame();
    EXPECT_TRUE(glassAt(Width / 2));
    EXPECT_TRUE(glassAt(leftX));
    // A mesh no object shows goes when a level goes.
    auto purgeMeshes = []() { std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr)).reset(); };

    delete middle;
    DrawFrame();
    ExpectPixel(Width / 2, Height / 2, 51, 102, 153, 1, "where the deleted glass stood");
    EXPECT_TRUE(glassAt(leftX));
    purgeMeshes();
    DrawFrame();
    EXPECT_FALSE(glassAt(Width / 2));
    EXPECT_TRUE(glassAt(leftX));
    // The last glass goes, and its material with its mesh.
    delete left;
    purgeMeshes();
    DrawFrame();
    EXPECT_FALSE(glassAt(Width / 2));
    EXPECT_FALSE(glassAt(leftX));

    // A glass moves to a second level, and the level it was made in goes before it.
    CModelObject* moved = PlaceLoadedAt("glass.3da", {0.0f, 0.0f, -10.0f});
    auto second = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
    second->GetGrid().Build(5000.0f, 5000.0f, MakeBox(-100000, -10000, -100000, 100000, 10000, 100000));
    second->AddControlObject(moved);
    m_pLevel.reset();
    second.reset();
}

TEST_F(CModelObjectDisplayTest, ObjectsAreCulledAtTheFarRangeScaledByTheFieldOfView)
{
    CModelObject* near = Place("arm.3da", {0.0f, 0.0f, -29000.0f});
    CModelObject* far = Place("arm.3da", {0.0f, 0.0f, -31000.0f});
    CModelObject* farther = Place("arm.3da", {0.0f, 0.0f, -59000.0f});
    CModelObject* behind = Place("arm.3da", {0.0f, 0.0f, 1000.0f});
    CModelObject* outOfGrid = Place("arm.3da", {0.0f, 0.0f, 200.0f});
    m_pLevel->AddOutOfGridObject(outOfGrid);

    DrawFrame();
    EXPECT_TRUE(Drawn(near));
    EXPECT_FALSE(Drawn(far));
    EXPECT_FALSE(Drawn(farther));
    EXPECT_FALSE(Drawn(behind));
    // Out of the grid is never culled, even behind the camera.
    EXPECT_TRUE(Drawn(outOfGrid));

    // Half the base field of view doubles the range.
    m_pCamera->SetProjection(CCamera::GetBaseFieldOfView() * 0.5f, CCamera::DefaultNear, CCamera::DefaultFar, false);
    DrawFrame();
    EXPECT_TRUE(Drawn(far));
    EXPECT_TRUE(Drawn(farther));

    // A view whose objects are switched off draws none of them.
    m_pView->SetSwitch(CView::SwitchObjects, false);
    DrawFrame();
    EXPECT_TRUE(CRenderProbe::LastFlushedModels().empty());
}

// Ranges without end: a far range of +infinity culls nothing the view reaches, however far, and
// near and far ranges of +infinity fade nothing either; what is drawn is drawn opaque.
TEST_F(CModelObjectDisplayTest, AnInfiniteVisibilityRangeCullsAndFadesNothingTheViewReaches)
{
    m_pCamera->SetProjection(CCamera::DefaultFieldOfView, 1.0f, 1000000.0f, false);
    CModelObject* far = Place("arm.3da", {0.0f, 0.0f, -500000.0f});
    CModelObject* behind = Place("arm.3da", {0.0f, 0.0f, 1000.0f});
    DrawFrame();
    EXPECT_FALSE(Drawn(far));

    m_pLevel->SetObjectsVisibilityRange(20000.0f, INFINITY);
    DrawFrame();
    EXPECT_TRUE(Drawn(far));
    EXPECT_FALSE(Drawn(behind));
    EXPECT_TRUE(std::isfinite(far->GetMeshModel()->GetFade()));

    m_pLevel->SetObjectsVisibilityRange(INFINITY, INFINITY);
    DrawFrame();
    EXPECT_TRUE(Drawn(far));
    EXPECT_FALSE(Drawn(behind));
    EXPECT_EQ(far->GetMeshModel()->GetFade(), 1.0f);
}

// The world extents of a mesh object are the box of what is drawn, whatever turned and scaled it:
// SetScale scales once, and SetDir (its whole orientation, built unscaled) drops the scale, so the
// object draws and measures unscaled until it is scaled again. Seen from the front through an
// orthographic camera of ten pixels a unit, the drawn cube's pixels span the box's x and y.
TEST_F(CModelObjectDisplayTest, AnObjectsWorldExtentsAreTheBoxOfWhatIsDrawn)
{
    m_pCamera->SetOrthographic(Width / 20.0f, Height / 20.0f);
    const CVector3 scale = {2.5f, 2.5f, 2.5f};
    const CVector3 diagonal = {1.0f, 0.0f, 1.0f};
    CMatrix4 roll;
    CMathDispatch::Rotation(&roll, 45.0, 0.0, 0.0, 1.0);
    const float r2 = std::sqrt(2.0f);
    struct SCase
    {
        const char* m_sName;
        std::function<void(CModelObject&)> m_Place;
        float m_fHalfX, m_fHalfY;  // of the cube, 2 units wide, as drawn
    } cases[] = {
        {"as loaded", [](CModelObject&) {}, 1.0f, 1.0f},
        {"SetScale", [&](CModelObject& o) { o.ScaleLocal(scale); }, 2.5f, 2.5f},
        {"SetScale twice", [&](CModelObject& o) { o.ScaleLocal({2, 2, 2}); o.ScaleLocal({1.25f, 1.25f, 1.25f}); }, 2.5f, 2.5f},
        {"SetScale, then SetDir", [&](CModelObject& o) { o.ScaleLocal(scale); o.LookAlong(diagonal); }, r2, 1.0f},
        {"SetDir, then SetScale", [&](CModelObject& o) { o.LookAlong(diagonal); o.ScaleLocal(scale); }, 2.5f * r2, 2.5f},
        {"RotateLocal, then SetScale", [&](CModelObject& o) { o.MultiplyLocal(roll); o.ScaleLocal(scale); },
         2.5f * r2, 2.5f * r2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CModelObject* object = Place("redcube.3da", {0.0f, 0.0f, -20.0f});
        test.m_Place(*object);
        DrawFrame();
        int left = Width, right = -1, bottom = Height, top = -1;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
            {
                unsigned char rgb[3];
                ReadPixelRGB(x, y, rgb);
                if (std::abs(rgb[0] - 51) + std::abs(rgb[1] - 102) + std::abs(rgb[2] - 153) < 12)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::min(bottom, y);
                top = std::max(top, y);
            }
        CVector3 min, max;
        object->GetMeshExtentsInWorld(min, max);
        // Pixel edges in world units, within a pixel of the box.
        EXPECT_NEAR(left / 10.0f - 8.0f, min.x, 0.1f);
        EXPECT_NEAR((right + 1) / 10.0f - 8.0f, max.x, 0.1f);
        EXPECT_NEAR(bottom / 10.0f - 6.0f, min.y, 0.1f);
        EXPECT_NEAR((top + 1) / 10.0f - 6.0f, max.y, 0.1f);
        EXPECT_NEAR(max.x, test.m_fHalfX, 1e-4f);
        EXPECT_NEAR(min.x, -test.m_fHalfX, 1e-4f);
        EXPECT_NEAR(max.y, test.m_fHalfY, 1e-4f);
        EXPECT_NEAR(min.y, -test.m_fHalfY, 1e-4f);
        delete object;
    }
}

TEST_F(CModelObjectDisplayTest, AnObjectOnTopIsDrawnAfterTheMainPassOverANearerOne)
{
    Place("cube.3da", {0.0f, 0.0f, -10.0f});
    CModelObject* onTop = Place("redcube.3da", {0.0f, 0.0f, -30.0f}, CControlObject::FlagOnTop);
    DrawFrame(false);
    EXPECT_FALSE(Drawn(onTop));
    EXPECT_EQ(ToVector(m_pView->GetOnTopList()), std::vector<CControlObject*> {onTop});
    ExpectPixel(Width / 2, Height / 2, 100, 80, 60, 4, "the main pass: the nearer cube");
    m_pLevel->RenderAllViews();
    CRenderProbe::Finish();
    EXPECT_TRUE(Drawn(onTop));
    EXPECT_TRUE(m_pView->GetOnTopList().IsEmpty());
    ExpectPixel(Width / 2, Height / 2, 255, 0, 0, 4, "the overlay: the farther cube on top");
}

TEST_F(CModelObjectDisplayTest, OnlyBlobShadowsListCasters)
{
    CModelObject* caster = Place("arm.3da", {0.0f, 0.0f, -100.0f}, CControlObject::FlagShadowCaster);
    CModelObject* other = Place("arm.3da", {10.0f, 0.0f, -100.0f});
    for (int mode : {0, 1, 2})
    {
        m_Host.m_iShadowMode = mode;
        DrawFrame(false);
        EXPECT_TRUE(Drawn(caster) && Drawn(other)) << mode;
        const std::vector<CControlObject*> expected =
            mode == 1 ? std::vector<CControlObject*> {caster} : std::vector<CControlObject*> {};
        EXPECT_EQ(ToVector(m_pView->GetCasterList()), expected) << mode;
        m_pLevel->RenderAllViews();
        EXPECT_TRUE(m_pView->GetCasterList().IsEmpty()) << mode;
    }
}

TEST_F(CModelObjectDisplayTest, ABlobShadowDarkensTheFloorBelowItsCaster)
{
    m_Host.m_iShadowMode = 1;
    Place("floor.3da", {0.0f, 0.0f, -500.0f});
    // Looking straight down at the floor.
    Look({0.0f, 1000.0f, -500.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    DrawFrame();
    const int lit = Red(Width / 2 + 2, Height / 2);
    EXPECT_GT(lit, 200);
    Place("arm.3da", {0.0f, 100.0f, -500.0f}, CControlObject::FlagShadowCaster);
    DrawFrame();
    // The blob's dark middle (64 of 255) multiplies the floor; its white edge, clamped beyond it,
    // leaves the rest as it was.
    ExpectPixel(Width / 2 + 2, Height / 2, lit * 64 / 255, lit * 64 / 255, lit * 64 / 255, 3, "below the caster");
    ExpectPixel(Width / 2 + 30, Height / 2, lit, lit, lit, 2, "beside the blob's middle");
    ExpectPixel(2, 2, lit, lit, lit, 2, "outside the blob's reach");
}

TEST_F(CModelObjectDisplayTest, AWallWithinACastersReachTakesNoBlob)
{
    // Its normal's y is 0: the blob leaves it as it is.
    m_Host.m_iShadowMode = 1;
    Place("wall.3da", {0.0f, 0.0f, -500.0f});
    DrawFrame();
    const int lit = Red(Width / 2 + 20, Height / 2);
    EXPECT_GT(lit, 200);
    Place("arm.3da", {0.0f, 0.0f, -450.0f}, CControlObject::FlagShadowCaster);
    DrawFrame();
    EXPECT_EQ(Red(Width / 2 + 20, Height / 2), lit);
}

TEST_F(CModelObjectDisplayTest, IndoorsOnlyThePortalWalkAndIndoorObjectsAreDrawn)
{
    using namespace LevelFixtures;
    CModelObject* roomA = Place("room.3da", {0.0f, 0.0f, 0.0f});
    CModelObject* roomB = Place("room.3da", {0.0f, 0.0f, -1000.0f});
    roomA->SetObjectId(1);
    roomB->SetObjectId(2);
    CChunkWriter links = PortalLinksChunk({{"Portal01", 2}, {"Missing", 2}, {"Portal01", 9}});
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(links.Bytes().data(), 1, links.Size(), file);
    std::rewind(file);
    roomA->LoadChunks(file, int(links.Size()));
    std::fclose(file);
    CPooledList<CControlObject> objects(WorldNodePool());
    m_pLevel->GetGrid().GatherAll(objects);
    CConsole::Instance().Clear();
    m_pLevel->LinkPortals(objects);
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PORTAL LINKING: connection from  thru Portal01 to  established\n");
    EXPECT_EQ(lines[1], "PORTAL LINKING: connection from  thru Missing to obj with ID 2 removed, no element!\n");
    EXPECT_EQ(lines[2], "PORTAL LINKING: connection from  thru Portal01 to obj with ID 9 removed, no dst object!\n");
    EXPECT_TRUE(roomA->GetFlags() & CControlObject::FlagPortal);
    EXPECT_FALSE(roomB->GetFlags() & CControlObject::FlagPortal);

    CModelObject* lamp = Place("arm.3da", {50.0f, 100.0f, -300.0f}, CControlObject::FlagIndoor);
    CModelObject* chair = Place("arm.3da", {-50.0f, 100.0f, -300.0f});
    // Inside room A looking at its door into room B.
    Look({0.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    m_pView->m_bOutdoor = false;
    m_pView->GetPortalStartObjects().Append(roomA);
    DrawFrame(false, false);
    EXPECT_TRUE(Drawn(roomA));
    EXPECT_TRUE(Drawn(roomB));
    EXPECT_TRUE(Drawn(lamp));
    EXPECT_FALSE(Drawn(chair));

    roomA->ClosePortal(roomA->GetPortalLinks()[0]->m_iHandle);
    DrawFrame(false, false);
    EXPECT_TRUE(Drawn(roomA));
    EXPECT_FALSE(Drawn(roomB));
    // The destination deleted: the walk meets nothing freed.
    roomA->OpenPortal(roomA->GetPortalLinks()[0]->m_iHandle);
    delete roomB;
    DrawFrame(false, false);
    EXPECT_TRUE(Drawn(roomA));
    m_pView->GetPortalStartObjects().Clear();
}

TEST_F(CModelObjectDisplayTest, PhysicsVisualisationShowsTheVehiclesBoxAndTheRagdollsParticles)
{
    // A car to the left and a ragdoll figure to the right, both ahead of the camera.
    m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
    m_Folder.WriteFile("figure.3da", WriteMesh3DA(MakeRagdollFigure("", "")));
    std::ifstream definitions(SourceDir() + "/demo/data/Meshes/physics.scr", std::ios::binary);
    m_Folder.WriteFile("Data/Meshes/physics.scr", std::string(std::istreambuf_iterator<char>(definitions), {}));
    CModelObject* car = Place("car.3da", {-150, -25, -700});
    car->SetPhysicsType(PhysicsVehicle);
    ASSERT_NE(car->GetMovementModel(), nullptr);
    CModelObject* figure = Place("figure.3da", {150, -100, -700});
    figure->PhysicsCreate();
    ASSERT_TRUE(figure->HasRagdoll());
    figure->GetRagdoll()->Update(0.0f);
    figure->GetRagdoll()->Update(0.0f);  // the particles stand on the bones

    // White pixels left (the car's box) and right (the ragdoll's particles) of the middle.
    auto whites = [](int from, int to) {
        int count = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = from; x < to; ++x)
            {
                unsigned char rgb[3];
                ReadPixelRGB(x, y, rgb);
                count += rgb[0] > 200 && rgb[1] > 200 && rgb[2] > 200;
            }
        return count;
    };
    CConsole& console = CConsole::Instance();
    for (bool on : {false, true, false})
    {
        console.Execute(on ? "PhysicsVisualisation 1" : "PhysicsVisualisation 0");
        DrawFrame();
        if (on)
        {
            EXPECT_GT(whites(0, Width / 2), 40);
            EXPECT_GE(whites(Width / 2, Width), 8);
        }
        else
        {
            EXPECT_EQ(whites(0, Width / 2), 0);
            EXPECT_EQ(whites(Width / 2, Width), 0);
        }
    }
}

// Room for objects at addresses the test chooses: slot i lies below slot i + 1, at least spacing
// bytes apart. The objects made there (Keep) end, in the order they were kept, before the room
// goes, however the test ends.
class CObjectSlots
{
public:
    explicit CObjectSlots(size_t count, size_t spacing = 0)
        : m_uCount(count), m_uStride(std::max(Stride, (spacing + Alignment - 1) / Alignment * Alignment))
    {
        const size_t bytes = m_uStride * count;
        m_pBytes = static_cast<std::byte*>(::operator new(bytes, std::align_val_t(Alignment)));
    }
    ~CObjectSlots()
    {
        for (CModelObject* object : m_apKept)
            std::destroy_at(object);
        ::operator delete(m_pBytes, std::align_val_t(Alignment));
    }
    CObjectSlots(const CObjectSlots&) = delete;
    CObjectSlots& operator=(const CObjectSlots&) = delete;

    void* At(size_t i) const { return i < m_uCount ? m_pBytes + m_uStride * i : nullptr; }
    CModelObject* Keep(CModelObject* object)
    {
        m_apKept.push_back(object);
        return object;
    }

private:
    static constexpr size_t Alignment = alignof(CModelObject);
    static constexpr size_t Stride = (sizeof(CModelObject) + Alignment - 1) / Alignment * Alignment;
    std::byte* m_pBytes = nullptr;
    size_t m_uCount = 0;
    size_t m_uStride = 0;
    std::vector<CModelObject*> m_apKept;
};

// The pass queues the objects of a mesh in the order the grid gives them (in one cell, the newest
// first), wherever they lie in memory. Six hundred objects span more than one digit of the sort
// the pass prepares them in; the test places them, each 247 slots of 600 on from the one made
// before it (wrapping round), so that the order of their addresses is neither the order they were
// made in nor its reverse.
TEST_F(CModelObjectDisplayTest, ThePassQueuesTheObjectsOfAMeshInTheGridsOrderWhereverTheyLieInMemory)
{
    constexpr size_t Count = 600;
    CObjectSlots slots(Count, 1024);
    std::vector<CModelObject*> made;
    // Left of x = 0 and in front of z = 0: one cell of the grid.
    for (size_t k = 0; k < Count; ++k)
        made.push_back(slots.Keep(
            Place(k % 3 == 0 ? "redcube.3da" : "cube.3da",
                  {-3.0f - float(k % 20) * 2.0f, float(k / 20 % 10) * 2.0f - 9.0f, -60.0f - float(k / 200) * 3.0f}, 0,
                  slots.At(k * 247 % Count))));
    std::map<const CMeshModel*, int> madeAt;
    for (size_t k = 0; k < made.size(); ++k)
        madeAt[made[k]->GetMeshModel()] = int(k);
    const auto [lowest, highest] = std::minmax_element(made.begin(), made.end());
    ASSERT_GT(reinterpret_cast<uintptr_t>(*highest) - reinterpret_cast<uintptr_t>(*lowest), uintptr_t(64) << 12);
    int downwards = 0;
    for (size_t k = 1; k < made.size(); ++k)
        downwards += made[k] < made[k - 1];
    ASSERT_GT(downwards, 100);
    ASSERT_LT(downwards, 500);

    DrawFrame(false);
    const std::vector<const CMeshModel*> flushed = CRenderProbe::LastFlushedModels();
    ASSERT_EQ(flushed.size(), made.size());
    int runs = 1;
    for (size_t i = 1; i < flushed.size(); ++i)
    {
        if (flushed[i]->GetMeshIndex() != flushed[i - 1]->GetMeshIndex())
        {
            ++runs;
            continue;
        }
        EXPECT_GT(madeAt.at(flushed[i - 1]), madeAt.at(flushed[i])) << i;
    }
    EXPECT_EQ(runs, 2);
}

// Twenty pairs of objects in one place, each pair a red one made first and a green one made
// second, in half of the pairs the green one below the red one in memory, in the other half
// above it (the test places them so; the pairs themselves lie in memory in no order of their
// making): the first made is seen in every pair (the grid gives the newest first, and the last
// drawn of two equal depths shows), drawn in the main pass, on top, or as glass whose transparent
// faces move with its element; the casters are listed in the grid's order too.
TEST_F(CModelObjectDisplayTest, OfTwoObjectsInOnePlaceTheFirstMadeShowsWhereverTheyLieInMemory)
{
    m_Folder.WriteFile("green.png", SolidPNG(64, 64, 0, 255, 0));
    // Half-transparent glass on an element that may move: its faces are handed over every frame.
    m_Folder.WriteFile("Alpha.scr", "!Alpha(s)\r\nAlpha(\"redglass.png\")\r\nAlpha(\"greenglass.png\")\r\n");
    LoadMaterialFlags("Alpha.scr");
    for (const auto& [name, red, green] : {std::tuple {"redglass", 255, 0}, std::tuple {"greenglass", 0, 255}})
    {
        std::vector<uint8_t> rows;
        for (int i = 0; i < 16 * 16; ++i)
            rows.insert(rows.end(), {uint8_t(red), uint8_t(green), 0, 128});
        m_Folder.WriteFile(std::string(name) + ".png", EncodePNG(16, 16, 6, 8, rows));
        CFixtureMesh glass = MakeTexturedCube(std::string(name) + ".png", false);
        glass.m_aNodes[0].m_sName = "Inside";
        m_Folder.WriteFile(std::string(name) + ".3da", WriteMesh3DA(glass));
    }
    m_Host.m_iShadowMode = 1;
    // All in one cell of the grid, left of x = 0.
    Look({-14.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    struct SCase
    {
        const char* m_sWhat;
        uint32_t m_uFlags;
        const char* m_asMeshes[2];  // the red one's, the green one's
        const char* m_asSkins[2];
    };
    const SCase cases[] = {
        {"main pass", 0, {"cube.3da", "cube.3da"}, {"red.png", "green.png"}},
        {"on top", CControlObject::FlagOnTop, {"cube.3da", "cube.3da"}, {"red.png", "green.png"}},
        {"glass", 0, {"redglass.3da", "greenglass.3da"}, {nullptr, nullptr}},
    };
    constexpr int Pairs = 20;
    for (const SCase& c : cases)
    {
        CObjectSlots slots(2 * Pairs);
        std::vector<CModelObject*> made;
        for (int k = 0; k < 2 * Pairs; ++k)
        {
            const int pair = k / 2;
            const bool green = k % 2 == 1;
            // Pair p takes the two slots from 2 (7p mod 20): the pairs lie in memory out of the
            // order they are made in; the odd pairs' green one takes the lower slot.
            const bool lower = green == (pair % 2 == 1);
            const size_t slot = size_t(2 * (7 * pair % Pairs) + (lower ? 0 : 1));
            CModelObject* object = slots.Keep(
                Place(c.m_asMeshes[k % 2], {-2.0f - float(pair % 5) * 6.0f, float(pair / 5) * 5.0f - 7.5f, -40.0f},
                      c.m_uFlags | CControlObject::FlagShadowCaster, slots.At(slot)));
            if (c.m_asSkins[k % 2])
                EXPECT_TRUE(object->SetSkin(c.m_asSkins[k % 2], 0));
            made.push_back(object);
        }
        int greenBelow = 0, pairsBelowTheirPredecessor = 0;
        for (size_t pair = 0; pair < Pairs; ++pair)
        {
            greenBelow += made[2 * pair + 1] < made[2 * pair];
            pairsBelowTheirPredecessor += pair > 0 && made[2 * pair] < made[2 * pair - 2];
        }
        ASSERT_EQ(greenBelow, Pairs / 2) << c.m_sWhat;
        ASSERT_GT(pairsBelowTheirPredecessor, 0) << c.m_sWhat;
        ASSERT_LT(pairsBelowTheirPredecessor, Pairs - 1) << c.m_sWhat;

        DrawFrame(false);
        const std::vector<CControlObject*> newestFirst(made.rbegin(), made.rend());
        EXPECT_EQ(ToVector(m_pView->GetCasterList()), newestFirst) << c.m_sWhat;
        if (c.m_uFlags)
            EXPECT_EQ(ToVector(m_pView->GetOnTopList()), newestFirst) << c.m_sWhat;
        m_pLevel->RenderAllViews();
        CRenderProbe::Finish();

        // Pixels where red or green wins (the background is bluish: 51, 102, 153).
        int reds = 0, greens = 0;
        const std::vector<uint8_t> picture = ReadFrameRGB(Width, Height);
        for (size_t i = 0; i + 2 < picture.size(); i += 3)
        {
            const int r = picture[i], g = picture[i + 1], b = picture[i + 2];
            reds += r > g + 30 && b < 100;
            greens += g > r + 30 && b < 100;
        }
        EXPECT_EQ(greens, 0) << c.m_sWhat;
        EXPECT_GT(reds, 20 * 25) << c.m_sWhat;
    }
}

// A pass of thousands of objects is prepared on two threads, or on the helper alone, and queued
// as the pass on its own thread queues it: the same models in the same order, the same objects
// listed on top and as casters, the same picture. The scene mixes what the helper prepares (plain
// cubes, lightmapped or not, culled, hidden) with what it leaves to the pass (animated meshes,
// objects on top, parents, fading ones).
TEST_F(CModelObjectDisplayTest, APassSharedWithAHelperQueuesAndDrawsAsThePassAlone)
{
    struct SRestore
    {
        ~SRestore() { CObjectPassPreparer::SetSharing(CObjectPassPreparer::ESharing::Auto); }
    } restore;
    m_Host.m_iShadowMode = 1;
    m_pLevel->SetObjectsVisibilityRange(150.0f, 300.0f);
    constexpr int Count = int(CObjectPassPreparer::SharedMinimum) + 1200;
    for (int k = 0; k < Count; ++k)
    {
        const float x = float(k % 41 - 20) * 2.0f;
        const float z = k % 10 == 9 ? 50.0f : -20.0f - float(k / 41) * 3.0f;
        const char* mesh = k % 11 == 5 ? "arm.3da" : k % 7 == 3 ? "redcube.3da" : "cube.3da";
        uint32_t flags = 0;
        if (k % 13 == 6)
            flags |= CControlObject::FlagOnTop;
        if (k % 89 == 2)
            flags |= CControlObject::FlagShadowCaster;
        CModelObject* object = Place(mesh, {x, float(k % 3) - 1.0f, z}, flags);
        if (k % 17 == 8)
            object->EnableRendering(false);
        if (k % 19 == 10)
            ASSERT_TRUE(object->AttachChild(Place("redcube.3da", {x, 3.0f, z}), true));
    }

    struct SPass
    {
        std::vector<const CMeshModel*> m_apFlushed;
        std::vector<CControlObject*> m_apOnTop, m_apCasters;
        std::vector<uint8_t> m_auPicture;
    };
    auto draw = [&](CObjectPassPreparer::ESharing sharing) {
        CObjectPassPreparer::SetSharing(sharing);
        DrawFrame(false);
        SPass pass {CRenderProbe::LastFlushedModels(), ToVector(m_pView->GetOnTopList()),
                    ToVector(m_pView->GetCasterList()), ReadFrameRGB(Width, Height)};
        m_pLevel->RenderAllViews();
        return pass;
    };
    const SPass alone = draw(CObjectPassPreparer::ESharing::Never);
    EXPECT_GT(alone.m_apFlushed.size(), size_t(Count / 2));
    EXPECT_LT(alone.m_apFlushed.size(), size_t(Count));
    EXPECT_FALSE(alone.m_apOnTop.empty());
    EXPECT_FALSE(alone.m_apCasters.empty());
    for (CObjectPassPreparer::ESharing sharing :
         {CObjectPassPreparer::ESharing::HelperOnly, CObjectPassPreparer::ESharing::Auto,
          CObjectPassPreparer::ESharing::Never})
    {
        const SPass shared = draw(sharing);
        EXPECT_EQ(shared.m_apFlushed, alone.m_apFlushed) << int(sharing);
        EXPECT_EQ(shared.m_apOnTop, alone.m_apOnTop) << int(sharing);
        EXPECT_EQ(shared.m_apCasters, alone.m_apCasters) << int(sharing);
        EXPECT_TRUE(shared.m_auPicture == alone.m_auPicture) << int(sharing);
    }
}
}  // namespace
