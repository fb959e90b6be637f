// The vehicle and the ragdoll on mesh objects without the Java VM: the vehicle's shape read from
// the car's elements where the object stands, its pose written to the object and the wheel
// elements, a car mesh without a wheel refused; the ragdoll made from the figure's bones and the
// definitions file, hit, simulated by the object's animation step and reset when its time runs out.
#include "ModelTestSupport.h"

#include "core/Log.h"
#include "core/TransformNode.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace
{
class CVehicleRagdollTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateSceneManagers(*m_Engine);
        m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
        CFixtureMesh oneWheelLess = MakeVehicle("", "");
        oneWheelLess.m_aNodes.back().m_sName = "kolo";
        m_Folder.WriteFile("wheelless.3da", WriteMesh3DA(oneWheelLess));
        m_Folder.WriteFile("figure.3da", WriteMesh3DA(MakeRagdollFigure("", "")));
        std::ifstream file(SourceDir() + "/demo/data/Meshes/physics.scr", std::ios::binary);
        std::stringstream definitions;
        definitions << file.rdbuf();
        m_Folder.WriteFile("Data/Meshes/physics.scr", definitions.str());
    }

    std::unique_ptr<CModelObject> Load(const char* mesh) { return std::unique_ptr<CModelObject>(NewModel(mesh)); }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
};

TEST_F(CVehicleRagdollTest, ACarMeshBecomesAVehicleThatPosesItselfAndItsWheels)
{
    auto car = Load("car.3da");
    ASSERT_TRUE(car->HasMesh());
    // Standing turned a quarter about y, 500 up: the shape is read in the object's own frame.
    CMatrix4 world = IdentityMatrix;
    world.SetRow(0, {0.0f, 0.0f, -1.0f});
    world.SetRow(2, {1.0f, 0.0f, 0.0f});
    world.SetRow(3, {100.0f, 500.0f, 0.0f});
    car->SetWorldMatrix(world);
    car->SetPhysicsType(PhysicsVehicle);
    auto* vehicle = static_cast<RigidBody*>(car->GetMovementModel());
    ASSERT_NE(vehicle, nullptr);
    EXPECT_TRUE(car->IsPhysicsActive());
    EXPECT_NEAR(vehicle->GetBodyBox().m_vMin.y, 5.0f, 1e-3f);
    EXPECT_NEAR(vehicle->GetBodyBox().m_vMax.z, 100.0f, 1e-3f);
    EXPECT_NEAR(vehicle->GetWheelPosition().x, 55.0f, 1e-3f);
    EXPECT_NEAR(vehicle->GetGroundOffset(), 20.0f, 1e-3f);
    EXPECT_FLOAT_EQ(vehicle->GetMass(), car->GetMass());

    vehicle->m_fSteering = 30.0f;
    car->GetMovementModel()->Update(nullptr, 0.1f);
    // No level: it falls freely, keeping its heading.
    const CVector3 at = car->GetWorldPosition();
    EXPECT_LT(at.y, 500.0f);
    EXPECT_NEAR(at.x, 100.0f, 1e-3f);
    EXPECT_NEAR(car->GetWorldMatrix().GetRow(2).x, 1.0f, 1e-4f);
    // The front-left wheel is steered 30 degrees about its z axis and moved by minus its offset
    // (-5: no ground, travel 10) along its z axis, as the wheel meshes are made.
    const CMatrix4& wheel = car->GetElementNode(car->FindElement("kolo_LP"))->m_mLocal;
    EXPECT_NEAR(wheel.GetRow(0).x, std::cos(30.0f * 0.017453293f), 1e-4f);
    EXPECT_NEAR(std::fabs(wheel.GetRow(0).y), std::sin(30.0f * 0.017453293f), 1e-4f);
    EXPECT_NEAR(wheel.GetPosition().z, 75.0f, 1e-3f);
    const CMatrix4& rear = car->GetElementNode(car->FindElement("kolo_LT"))->m_mLocal;
    EXPECT_NEAR(rear.GetRow(0).x, 1.0f, 1e-4f);  // rear wheels are not steered
}

TEST_F(CVehicleRagdollTest, ACarMeshWithoutAWheelMakesNoVehicle)
{
    auto car = Load("wheelless.3da");
    car->SetPhysicsType(PhysicsVehicle);
    EXPECT_EQ(car->GetMovementModel(), nullptr);
    EXPECT_EQ(car->GetPhysicsType(), 0);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("[RigidBody] The mesh has no wheel element kolo_PT"),
              std::string::npos);
}

TEST_F(CVehicleRagdollTest, AHitRagdollFallsPosesTheBonesAndResetsWhenItsTimeRunsOut)
{
    auto figure = Load("figure.3da");
    ASSERT_TRUE(figure->HasSkeleton());
    figure->EnableRendering(true);  // the animation step runs the ragdoll
    figure->PhysicsCreate();
    ASSERT_TRUE(figure->HasRagdoll());
    EXPECT_EQ(figure->GetRagdollTime(), 0.0f);

    CVector3 head;
    ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), head));
    EXPECT_NEAR(head.y, 165.0f, 1e-3f);
    figure->PhysicsHit(1, {0.0f, 110.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 300.0f, 0.5f);
    EXPECT_FLOAT_EQ(figure->GetRagdollTime(), 0.5f);
    for (int frame = 0; frame < 20; ++frame)
        figure->AdvanceAnimations(0.02f);
    // Falling: the head is lower, and the object stands between its feet.
    ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), head));
    EXPECT_LT(head.y, 160.0f);
    CVector3 left, right;
    figure->GetElementWorldPosition(figure->GetElementOfBone(20), left);
    figure->GetElementWorldPosition(figure->GetElementOfBone(21), right);
    const CVector3 feet = left.Add(right).Scale(0.5f);
    EXPECT_NEAR(figure->GetWorldPosition().x, feet.x, 2.0f);
    EXPECT_NEAR(figure->GetWorldPosition().z, feet.z, 2.0f);

    for (int frame = 0; frame < 10; ++frame)
        figure->AdvanceAnimations(0.02f);
    EXPECT_EQ(figure->GetRagdollTime(), 0.0f);
    EXPECT_TRUE(figure->GetRagdoll()->IsRestartPending());
}

// Switched on, a standing figure takes one step under gravity and falls asleep at once (its
// particles moved 0.098 in that step, less than the 0.15 that keeps it awake); the update that
// put it to sleep still poses the body, where the object stands. An explosion then wakes it and
// throws it, also when frames are shorter than a step (5 ms frames at the ragdoll's 0.8 time
// scale take a step every third frame or so): the push waits for the step that applies it.
TEST_F(CVehicleRagdollTest, AnExplosionThrowsAStandingRagdollWhateverTheFrameLength)
{
    struct
    {
        float m_fFrame;
        bool m_bDirectional;
    } cases[] = {{0.005f, false}, {0.005f, true}, {1.0f / 60.0f, false}, {1.0f / 60.0f, true}};
    for (const auto& c : cases)
    {
        const std::string what = std::string(c.m_bDirectional ? "directional, " : "") + std::to_string(c.m_fFrame);
        auto figure = Load("figure.3da");
        figure->EnableRendering(true);
        figure->PhysicsCreate();
        ParticleCSBiped* ragdoll = figure->GetRagdoll();
        ASSERT_NE(ragdoll, nullptr);
        figure->PhysicsOn();
        int frames = 0;
        while (!ragdoll->IsAsleep() && frames < 20)
        {
            figure->AdvanceAnimations(c.m_fFrame);
            ++frames;
        }
        ASSERT_TRUE(ragdoll->IsAsleep()) << what;
        // Posed from the particles of the step that put it to sleep, the object left standing.
        const CVector3 hips = ragdoll->m_avPositions[ParticleCSBiped::R_Thigh]
                                  .Add(ragdoll->m_avPositions[ParticleCSBiped::L_Thigh])
                                  .Scale(0.5f);
        CVector3 pelvis;
        ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(0), pelvis));
        EXPECT_NEAR(pelvis.x, hips.x, 1e-3f) << what;
        EXPECT_NEAR(pelvis.y, hips.y, 1e-3f) << what;
        EXPECT_NEAR(pelvis.z, hips.z, 1e-3f) << what;
        EXPECT_NEAR(figure->GetWorldPosition().y, 0.0f, 1e-6f) << what;
        EXPECT_FALSE(ragdoll->IsSimulated()) << what;  // that was the last application
        CVector3 before;
        ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), before));

        // From behind the chest: the head goes forward (+z).
        if (c.m_bDirectional)
            figure->PhysicsDirExplosion({0.0f, 130.0f, -50.0f}, {0.0f, 0.0f, 1.0f}, 40000.0f, 0.05f, 300.0f);
        else
            figure->PhysicsExplosion({0.0f, 130.0f, -50.0f}, 40000.0f, 0.05f, 300.0f);
        EXPECT_FLOAT_EQ(figure->GetRagdollTime(), 12.0f) << what;
        EXPECT_FALSE(ragdoll->IsAsleep()) << what;
        for (float t = 0.0f; t < 0.2f; t += c.m_fFrame)
            figure->AdvanceAnimations(c.m_fFrame);
        CVector3 after;
        ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), after));
        EXPECT_GT(after.z - before.z, 10.0f) << what;
    }
}

TEST_F(CVehicleRagdollTest, PhysicsOffPinsEveryParticleAndAMissingDefinitionsFileMakesNoRagdoll)
{
    auto figure = Load("figure.3da");
    figure->PhysicsCreate();
    ASSERT_TRUE(figure->HasRagdoll());
    figure->PhysicsOn();
    EXPECT_FLOAT_EQ(figure->GetRagdollTime(), -1.0f);
    for (uint8_t pinned : figure->GetRagdoll()->m_auPinned)
        EXPECT_EQ(pinned, 0);
    figure->PhysicsOff();
    EXPECT_FLOAT_EQ(figure->GetRagdollTime(), 0.0f);
    for (uint8_t pinned : figure->GetRagdoll()->m_auPinned)
        EXPECT_EQ(pinned, 1);

    std::remove("Data/Meshes/physics.scr");
    figure->PhysicsCreate();
    EXPECT_FALSE(figure->HasRagdoll());
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("Data\\Meshes\\physics.scr defines 0 particles"), std::string::npos);
    // Without a skeleton nothing is made.
    auto car = Load("car.3da");
    car->PhysicsCreate();
    EXPECT_FALSE(car->HasRagdoll());
}

bool Finite(const CMatrix4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

// Blows as hard as a float allows, each to a standing figure: the ragdoll takes what it can
// simulate, so the object and every bone stay finite while it runs, and after PhysicsOff and a
// new position a second later; one line in "crash.log" names the object and the call.
TEST_F(CVehicleRagdollTest, AHugeButFiniteBlowLeavesTheFigureAndEveryBoneFinite)
{
    struct
    {
        const char* m_sCall;
        std::function<void(CModelObject&)> m_Push;
    } cases[] = {
        {"PhysicsExplosion", [](CModelObject& f) { f.PhysicsExplosion({0.0f, 130.0f, -50.0f}, 1e25f, 0.05f, 300.0f); }},
        {"PhysicsExplosion", [](CModelObject& f) { f.PhysicsExplosion({0.0f, 130.0f, -50.0f}, 3e38f, 0.05f, 300.0f); }},
        {"PhysicsExplosion", [](CModelObject& f) { f.PhysicsExplosion({0.0f, 130.0f, -50.0f}, -3e38f, 1.0f, 3e38f); }},
        {"PhysicsDirExplosion",
         [](CModelObject& f) { f.PhysicsDirExplosion({0.0f, 130.0f, -50.0f}, {0, 0, 3e38f}, 3e38f, 0.05f, 300.0f); }},
        {"PhysicsHit", [](CModelObject& f) { f.PhysicsHit(1, {0.0f, 110.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 1e30f, -1.0f); }},
        {"PhysicsHit", [](CModelObject& f) { f.PhysicsHit(1, {0.0f, 110.0f, 0.0f}, {3e38f, 0.0f, 3e38f}, 3e38f, -1.0f); }},
        {"PhysicsHit", [](CModelObject& f) { f.PhysicsHit(5, {0.0f, 160.0f, 0.0f}, {0.0f, 3e38f, 0.0f}, 3e38f, -1.0f); }},
        // Standing as far out as a float goes, where a midpoint or a mean of two positions added
        // first would overflow.
        {"PhysicsHit",
         [](CModelObject& f) {
             f.SetLocalPosition({3e38f, 0.0f, -3e38f});
             f.PhysicsHit(1, {3e38f, 110.0f, -3e38f}, {0.0f, 0.0f, 1.0f}, 1e30f, -1.0f);
         }},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string what = std::string(c.m_sCall) + " case " + std::to_string(index++);
        auto figure = Load("figure.3da");
        figure->SetName("Dummy");
        figure->EnableRendering(true);
        figure->PhysicsCreate();
        ASSERT_TRUE(figure->HasRagdoll()) << what;
        // Each case's own warning is written, not counted as a repeat of the case before.
        ForgetCrashLogRepeats();
        const size_t logged = m_Folder.ReadFile("crash.log").size();
        c.m_Push(*figure);
        bool finite = true;
        for (int frame = 0; frame < 60 && finite; ++frame)
        {
            figure->AdvanceAnimations(1.0f / 60.0f);
            finite = Finite(figure->GetWorldMatrix());
            for (int bone = 0; bone < ParticleCSBiped::BoneCount && finite; ++bone)
                if (figure->GetElementOfBone(bone) >= 0)
                    finite = Finite(figure->GetElementNode(figure->GetElementOfBone(bone))->GetWorldMatrix());
        }
        EXPECT_TRUE(finite) << what << " at " << figure->GetWorldPosition().x;
        // Switched off and put back: the figure stands there a second later, its head with it.
        figure->PhysicsOff();
        figure->SetLocalPosition({100.0f, 0.0f, 0.0f});
        for (int frame = 0; frame < 60; ++frame)
            figure->AdvanceAnimations(1.0f / 60.0f);
        const CVector3 at = figure->GetWorldPosition();
        EXPECT_EQ(at.x, 100.0f) << what;
        CVector3 head;
        ASSERT_TRUE(figure->GetElementWorldPosition(figure->GetElementOfBone(5), head)) << what;
        EXPECT_TRUE(std::isfinite(head.x) && std::isfinite(head.y) && std::isfinite(head.z)) << what;
        EXPECT_LT(head.Subtract(at).Length(), 500.0f) << what;
        const std::string log = m_Folder.ReadFile("crash.log").substr(logged);
        EXPECT_EQ(CountOf(log, "\n"), 1u) << what << ": " << log;
        EXPECT_NE(log.find("MeshObject \"Dummy\""), std::string::npos) << what << ": " << log;
        EXPECT_NE(log.find(c.m_sCall), std::string::npos) << what << ": " << log;
    }
}
}  // namespace
