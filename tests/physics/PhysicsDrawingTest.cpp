// The debug drawings of physics read back from a frame under Xvfb: the particles of a system with
// the lines of its held-back particles, a vehicle's box where its owner stands, and a ragdoll's
// particles and pelvis axes. An orthographic camera looks down -z at 64 x 64 pixels: one world
// unit a pixel from -32 to 32 on x and y (so x + 0.5 is the middle of pixel x + 32).
#include "PhysicsTestSupport.h"

#include "GLTestContext.h"
#include "RenderProbe.h"
#include "TestEngine.h"

#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class CPhysicsDrawingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        SetUpCamera(32.0f);
        BlockMoveSwitches() = SBlockMoveSwitches();
    }

    // Half the view's width in world units, centred on the origin.
    void SetUpCamera(float half)
    {
        m_Camera.SetOrtho(-half, half, -half, half, 1.0f, 1000.0f);
        m_Camera.LookAt({0, 0, 1}, {0, 1, 0}, {0, 0, 500});
        m_Camera.Update();
        SetCurrentCamera(m_Probe.Cache(), &m_Camera);
        ApplyCurrentCamera();
        CRenderProbe::Clear(0, 0, 0, 1, true);
    }

    // The pixel's colour as "r g b" of 0 and 1 for channels below and above half.
    static std::string Colour(int x, int y)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return std::to_string(rgb[0] > 127) + " " + std::to_string(rgb[1] > 127) + " " + std::to_string(rgb[2] > 127);
    }

    struct SPixel
    {
        int x, y;
        const char* m_sColour;
        const char* m_sWhat;
    };
    void ExpectPixels(std::initializer_list<SPixel> pixels)
    {
        CRenderProbe::Finish();
        for (const SPixel& p : pixels)
            EXPECT_EQ(Colour(p.x, p.y), p.m_sColour) << p.m_sWhat << " at " << p.x << ", " << p.y;
    }

    CGLTestContext m_Context {64, 64};
    CTestEngine m_Engine;
    CRenderProbe m_Probe {*m_Engine};
    CViewFrustum m_Camera;
    CTestFolder m_Folder;
    CFakeLevel m_Level;
};

TEST_F(CPhysicsDrawingTest, ParticlesShowAsWhitePointsAndAHeldBackParticleAsAWideRedLine)
{
    // A torso of six particles at (0.5, 1), a particle beside it that the local-speed limit held
    // back after a step of 20 along x, and a loose one up to the left.
    CParticleSystem system;
    for (int i = 0; i < 6; ++i)
        system.AddParticle({0.5f, 1.0f, 0.0f}, 1.0f, 1.0f, {0, 0, 0});
    system.AddParticle({20.5f, 1.0f, 0.0f}, 1.0f, 1.0f, {0, 0, 0});
    system.AddParticle({-10.5f, 10.5f, 0.0f}, 1.0f, 1.0f, {0, 0, 0});
    const int torso[6] = {0, 1, 2, 3, 4, 5};
    auto* limit = new CLocalSpeedConstraint(torso);
    system.AddConstraint(limit);
    limit->Solve();  // takes the centre
    system.m_avPositions[6].x += 20.0f;
    limit->Solve();
    ASSERT_TRUE(limit->IsLimited(6));
    ASSERT_FALSE(limit->IsLimited(7));

    system.DrawParticles(GetPhysicsDebugDraw());
    // The line runs along y = 1, the border of rows 32 and 33: two pixels wide, it fills both.
    ExpectPixels({{21, 42, "1 1 1", "the loose particle"},
                  {40, 32, "1 0 0", "the line, lower row"},
                  {40, 33, "1 0 0", "the line, upper row"},
                  {40, 35, "0 0 0", "beside the line"},
                  {21, 44, "0 0 0", "beside the loose particle"}});
}

TEST_F(CPhysicsDrawingTest, AVehicleBoxShowsItsEdgesWhereItsOwnerStands)
{
    // A car whose body box is (-50, 20, -100) to (50, 60, 100) in its own frame, seen from the
    // front at four units a pixel (pixel i holds x from -128 + 4i to -124 + 4i).
    CFakeBody* car = m_Level.Add("car", {0, 0, 0});
    car->m_fMass = 100.0f;
    CFakeMesh mesh(&car->m_World);
    car->m_pMesh = &mesh;
    mesh.Add("carextents", {{-50, 20, -100}, {50, 60, 100}}, {0, 0, 0});
    const CBox wheel = {{-5, -15, -15}, {5, 15, 15}};
    mesh.Add("kolo_LP", wheel, {40, 15, 70});
    mesh.Add("kolo_PP", wheel, {-40, 15, 70});
    mesh.Add("kolo_LT", wheel, {40, 15, -70});
    mesh.Add("kolo_PT", wheel, {-40, 15, -70});
    std::unique_ptr<RigidBody> vehicle(RigidBody::Create(car));
    ASSERT_TRUE(vehicle);
    // Turned a quarter about z and moved 2 along x: the box spans x -58 to -18 and y -50 to 50.
    CMatrix4 world = IdentityMatrix;
    world.SetRow(0, {0, 1, 0});
    world.SetRow(1, {-1, 0, 0});
    world.SetRow(3, {2, 0, 0});
    car->SetWorldMatrix(world);
    SetUpCamera(128.0f);

    vehicle->DrawBox(GetPhysicsDebugDraw());
    ExpectPixels({{17, 30, "1 1 1", "left edge"},
                  {27, 30, "1 1 1", "right edge"},
                  {22, 19, "1 1 1", "bottom edge"},
                  {22, 44, "1 1 1", "top edge"},
                  {22, 30, "0 0 0", "inside"},
                  {10, 30, "0 0 0", "outside"},
                  {44, 40, "0 0 0", "where the unturned box would have an edge"}});
}

TEST_F(CPhysicsDrawingTest, ARagdollShowsItsParticlesAndOncePosedItsPelvisAxes)
{
    m_Folder.WriteFile("Data/Meshes/physics.scr", DemoDefinitions());
    CFakeBody* figure = m_Level.Add("figure", {0, 0, 0});
    figure->m_bObstacle = false;
    CFakeMesh mesh(&figure->m_World);
    int32_t bones[ParticleCSBiped::BoneCount];
    for (int i = 0; i < ParticleCSBiped::BoneCount; ++i)
        bones[i] = mesh.Add("bone", {{-1, -1, -1}, {1, 1, 1}}, StandingBones[i]);
    auto ragdoll = ParticleCSBiped::Create(mesh, bones, figure);
    ASSERT_TRUE(ragdoll);
    ragdoll->Update(0.0f);
    ragdoll->Update(0.0f);
    ragdoll->Wake();
    ragdoll->Update(0.02f);

    // Laid out on pixel middles: the hips at (0.5, 0.5) between the thighs, the waist 20 above
    // them. The pelvis then looks up (red) with its up row along +x (green); its third axis
    // points away from the camera.
    const CVector3 at[ParticleCSBiped::ParticleCount] = {
        {0.5f, 28.5f, 0}, {0.5f, 24.5f, 0}, {-9.5f, 22.5f, 0}, {10.5f, 22.5f, 0},    // head, neck, arms
        {-5.5f, 20.5f, 0}, {6.5f, 20.5f, 0}, {-5.5f, 0.5f, 0}, {6.5f, 0.5f, 0},      // waist, thighs
        {-5.5f, -12.5f, 0}, {6.5f, -12.5f, 0}, {-5.5f, -25.5f, 0}, {6.5f, -25.5f, 0}, // calves, feet
        {-15.5f, 16.5f, 0}, {16.5f, 16.5f, 0}, {-20.5f, 10.5f, 0}, {20.5f, 10.5f, 0}}; // forearms, hands
    ragdoll->DrawDebug(GetPhysicsDebugDraw());
    ExpectPixels({{32, 38, "0 0 0", "no axes before the body was posed"}});

    for (int i = 0; i < ParticleCSBiped::ParticleCount; ++i)
        ragdoll->m_avPositions[size_t(i)] = at[i];
    ragdoll->ApplyToBody();
    CRenderProbe::Clear(0, 0, 0, 1, true);
    ragdoll->DrawDebug(GetPhysicsDebugDraw());
    ExpectPixels({{32, 60, "1 1 1", "the head"},
                  {11, 42, "1 1 1", "the right hand"},
                  {26, 32, "1 1 1", "the right thigh"},
                  {32, 38, "1 0 0", "the pelvis's first axis"},
                  {35, 32, "0 1 0", "the pelvis's second axis"},
                  {32, 45, "0 0 0", "past the first axis's 10 units"},
                  {45, 32, "0 0 0", "past the second axis's 10 units"}});
}
}  // namespace
