// The vehicle on fake bodies and a fake mesh: construction from the mesh's elements, the spring
// load at and around mid travel, the drive, the sub-steps of a frame, the wheel angle, crashes,
// and settling on flat ground. Reference numbers come from the vehicle's rules worked by hand.
#include "PhysicsTestSupport.h"

#include "TestSupport.h"
#include "core/Console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr float Mass = 100.0f;
constexpr float Quarter = Mass * RigidBody::Gravity * 0.25f;

// A car 100 wide, 40 tall and 200 long whose body sits 20 above its origin, on wheels of height
// 30 placed at (+-40, 15, +-70): ground offset 5, attachment points at y 20, travel 10.
class CVehicleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BlockMoveSwitches() = SBlockMoveSwitches();
        m_pBody = m_Level.Add("car", {0.0f, 0.0f, 0.0f});
        m_pBody->m_fMass = Mass;
        m_pMesh = std::make_unique<CFakeMesh>(&m_pBody->m_World);
        m_pBody->m_pMesh = m_pMesh.get();
        m_pMesh->m_MeshBox = {{-60.0f, 0.0f, -110.0f}, {60.0f, 70.0f, 110.0f}};
        m_pMesh->Add("Body", {{-60.0f, 0.0f, -110.0f}, {60.0f, 70.0f, 110.0f}}, {0.0f, 0.0f, 0.0f});
        if (m_bExtents)
            m_pMesh->Add("carextents", {{-50.0f, 20.0f, -100.0f}, {50.0f, 60.0f, 100.0f}}, {0.0f, 0.0f, 0.0f});
        const CBox wheel = {{-5.0f, -15.0f, -15.0f}, {5.0f, 15.0f, 15.0f}};
        m_pMesh->Add("kolo_LP", wheel, {40.0f, 15.0f, 70.0f});
        m_pMesh->Add("kolo_PP", wheel, {-40.0f, 15.0f, 70.0f});
        m_pMesh->Add("kolo_LT", wheel, {40.0f, 15.0f, -70.0f});
        m_pMesh->Add("kolo_PT", wheel, {-40.0f, 15.0f, -70.0f});
    }

    std::unique_ptr<RigidBody> Make()
    {
        RigidBody* body = RigidBody::Create(m_pBody);
        if (body)
            m_iHandlersBefore = int(m_Log.m_aLines.size());
        return std::unique_ptr<RigidBody>(body);
    }

    int Crashes() const
    {
        int n = 0;
        for (const std::string& line : m_Log.m_aLines)
            n += line == "car OnVehicleCrash";
        return n;
    }

    CTestFolder m_Folder;
    CFakeLevel m_Level;
    CHandlerLog m_Log;
    CFakeBody* m_pBody = nullptr;
    std::unique_ptr<CFakeMesh> m_pMesh;
    bool m_bExtents = true;
    int m_iHandlersBefore = 0;
};

TEST_F(CVehicleTest, IsBuiltFromTheElementsOfItsMesh)
{
    auto body = Make();
    ASSERT_TRUE(body);
    ExpectNear(body->GetBodyBox().m_vMin, {-50.0f, 20.0f, -100.0f});
    ExpectNear(body->GetBodyBox().m_vMax, {50.0f, 60.0f, 100.0f});
    ExpectNear(body->GetWheelPosition(), {40.0f, 15.0f, 70.0f});
    EXPECT_FLOAT_EQ(body->GetGroundOffset(), 5.0f);
    EXPECT_FLOAT_EQ(body->GetWheelCircumference(), 30.0f * 3.14f);
    EXPECT_EQ(body->GetPointCount(), 48);
    ExpectNear(body->GetPoint(0), {40.0f, 20.0f, 70.0f});
    ExpectNear(body->GetPoint(3), {-40.0f, 20.0f, -70.0f});
    ExpectNear(body->GetPoint(4), {50.0f, 20.0f, 100.0f});
    ExpectNear(body->GetPoint(12), {25.0f, 20.0f, 100.0f});   // corner 4 a quarter towards min x
    ExpectNear(body->GetPoint(47), {-50.0f, 50.0f, -100.0f});  // corner 7 raised three quarters
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(body->GetWheel(i).m_fTravel, 10.0f);
        EXPECT_FLOAT_EQ(body->GetWheel(i).m_fOffset, -5.0f);
    }
    // The inertia of the box, inverted as it stands.
    EXPECT_NEAR(body->GetInverseInertia()[0], 1.0f / ((40.0f * 40.0f + 200.0f * 200.0f) * Mass * 0.083333336f), 1e-12f);
    EXPECT_FLOAT_EQ(body->GetInverseInertia()[15], 0.0f);
}

TEST_F(CVehicleTest, AMeshWithoutCarExtentsUsesItsBoundingBox)
{
    m_pMesh->m_aElements.clear();
    m_bExtents = false;
    SetUp();
    m_pBody = m_Level.m_apBodies.back();
    auto body = Make();
    ASSERT_TRUE(body);
    ExpectNear(body->GetBodyBox().m_vMin, {-60.0f, 0.0f, -110.0f});
    ExpectNear(body->GetBodyBox().m_vMax, {60.0f, 70.0f, 110.0f});
}

TEST_F(CVehicleTest, AMeshWithoutAWheelOrAMassMakesNoVehicle)
{
    m_pMesh->m_aElements[4].m_sName = "kolo";  // "kolo_LT"
    EXPECT_FALSE(Make());
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("no wheel element kolo_LT"), std::string::npos);
    m_pMesh->m_aElements[4].m_sName = "kolo_LT";
    m_pBody->m_fMass = 0.0f;
    EXPECT_FALSE(Make());
    m_pBody->m_pMesh = nullptr;
    m_pBody->m_fMass = Mass;
    EXPECT_FALSE(Make());
}

TEST_F(CVehicleTest, WheelsAtMidTravelCarryAQuarterOfTheWeightAndTheSpringTermHoldsAroundIt)
{
    auto body = Make();
    ASSERT_TRUE(body);
    const float dt = 0.04f;
    const float k = Quarter * 0.5f / 5.0f;
    struct
    {
        float m_fCompression;
        float m_fLoad;
    } cases[] = {
        {5.0f, Quarter},                 // mid travel
        {5.2f, Quarter + 0.2f * k},      // near it too: no band without the spring term
        {4.8f, Quarter - 0.2f * k},
        {5.3f, Quarter + 0.3f * k},
        {3.0f, Quarter - 2.0f * k},
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            body->Wheel(i).m_fCompression = c.m_fCompression;
            body->Wheel(i).Refresh();
            body->Wheel(i).m_vGroundNormal = {0.0f, 1.0f, 0.0f};
        }
        body->ComputeForces(dt);
        ASSERT_EQ(body->GetForceCount(), 5);
        ExpectNear(body->GetForce(0).m_vImpulse, {0.0f, -Mass * 1000.0f * dt, 0.0f}, 1e-2f);
        for (int i = 1; i <= 4; ++i)
            ExpectNear(body->GetForce(i).m_vImpulse, {0.0f, c.m_fLoad * dt, 0.0f}, 1e-2f,
                       "compression " + std::to_string(c.m_fCompression));
        EXPECT_EQ(body->GetContactState(), 1);
        // At rest nothing skids: no friction impulse.
        ExpectNear(body->GetState().m_vLinear, {0.0f, 0.0f, 0.0f});
    }
}

TEST_F(CVehicleTest, SpeedZeroGivesNoDriveAndASpeedDrivesAlongTheWheels)
{
    auto body = Make();
    ASSERT_TRUE(body);
    for (int i = 0; i < 4; ++i)
    {
        body->Wheel(i).m_fCompression = 5.0f;
        body->Wheel(i).Refresh();
        body->Wheel(i).m_vGroundNormal = {0.0f, 1.0f, 0.0f};
    }
    m_pBody->m_Movement.m_fSpeed = 0.0f;
    body->UpdatePhysics(0.0f);  // reads the speed only
    EXPECT_FALSE(body->IsDriving());
    EXPECT_TRUE(body->IsStopped());
    body->ComputeForces(0.04f);
    ExpectNear(body->GetState().m_vLinear, {0.0f, 0.0f, 0.0f});

    m_pBody->m_Movement.m_fSpeed = 500.0f;
    body->UpdatePhysics(-1.0f);
    EXPECT_TRUE(body->IsDriving());
    body->ComputeForces(0.04f);
    const CVector3 v = body->GetState().m_vLinear;
    EXPECT_GT(v.z, 0.0f);  // forward is body z
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
}

TEST_F(CVehicleTest, DtZeroOrLessOnlyReadsTheSpeed)
{
    auto body = Make();
    ASSERT_TRUE(body);
    m_pBody->SetWorldPosition({0.0f, 500.0f, 0.0f});
    body->SetStateFromMatrix(m_pBody->m_World);
    body->SetWheelAngle(33.0f);
    m_pBody->m_Movement.m_fSpeed = 50.0f;
    for (float dt : {0.0f, -0.5f})
    {
        body->UpdatePhysics(dt);
        EXPECT_TRUE(body->IsDriving());
        EXPECT_EQ(body->GetSubStepCount(), 0);
        EXPECT_FLOAT_EQ(body->GetWheelAngle(), 33.0f);
        ExpectNear(m_pBody->Position(), {0.0f, 500.0f, 0.0f});
        EXPECT_EQ(m_pMesh->m_iLocalWrites, 0);
    }
}

TEST_F(CVehicleTest, AFrameIsAtMostATenthInSubStepsOfAtMostFourHundredths)
{
    m_Level.m_aTerrain.clear();
    auto body = Make();
    ASSERT_TRUE(body);
    body->UpdatePhysics(0.5f);
    ASSERT_EQ(body->GetSubStepCount(), 3);
    EXPECT_FLOAT_EQ(body->GetSubStep(0), 0.04f);
    EXPECT_FLOAT_EQ(body->GetSubStep(1), 0.04f);
    EXPECT_NEAR(body->GetSubStep(2), 0.02f, 1e-6f);
    // Falling freely at 1000 per second squared.
    EXPECT_NEAR(body->GetState().m_vLinear.y, -100.0f, 1e-2f);
    // The pose reaches the owner and the four wheels.
    EXPECT_LT(m_pBody->Position().y, 0.0f);
    EXPECT_EQ(m_pMesh->m_iLocalWrites, 4);
}

TEST_F(CVehicleTest, TheWheelAngleWrapsWithinAFullTurn)
{
    m_Level.m_aTerrain.clear();
    auto body = Make();
    ASSERT_TRUE(body);
    // 0.1 s at this speed rolls the wheels by 20 degrees.
    const float speed = 20.0f * body->GetWheelCircumference() / 36.0f;
    struct
    {
        float m_fStart;
        float m_fSpeed;
        float m_fEnd;
    } cases[] = {{350.0f, speed, 10.0f}, {-350.0f, -speed, -10.0f}, {0.0f, speed, 20.0f}, {340.0f, speed, 0.0f}};
    for (const auto& c : cases)
    {
        body->SetWheelAngle(c.m_fStart);
        m_pBody->m_Movement.m_fSpeed = c.m_fSpeed;
        body->UpdatePhysics(0.1f);
        EXPECT_NEAR(body->GetWheelAngle(), c.m_fEnd, 1e-3f) << c.m_fStart;
    }
}

TEST_F(CVehicleTest, TenFailedSubStepsCallOnVehicleCrashOncePerFailingUpdate)
{
    auto body = Make();
    ASSERT_TRUE(body);
    m_Level.m_bAlwaysHit = true;  // every step collides, however small
    body->State().m_vLinear = {0.0f, -10.0f, 0.0f};
    int updates = 0;
    while (Crashes() == 0 && updates < 20)
    {
        body->UpdatePhysics(0.1f);
        ++updates;
    }
    ASSERT_EQ(Crashes(), 1);
    EXPECT_EQ(body->GetFailureCounter(), 10);
    for (int i = 2; i <= 4; ++i)
    {
        body->UpdatePhysics(0.1f);
        EXPECT_EQ(Crashes(), i);
    }
    EXPECT_EQ(body->GetFailureCounter(), 13);

    // A clean frame resets the count.
    m_Level.m_bAlwaysHit = false;
    m_Level.m_aTerrain.clear();
    body->UpdatePhysics(0.1f);
    EXPECT_EQ(body->GetFailureCounter(), 0);
    EXPECT_EQ(Crashes(), 4);
}

// A car stuck in a collision wrote a console line at every failed sub-step, each with a new
// count (137 in 20 s): the console hears once when it gets stuck (the count then, 1) and once
// when it has been free for a second, with the sub-steps it was stuck, whatever came between: a
// frame free and then stuck again says nothing of its own.
TEST_F(CVehicleTest, AStuckVehicleIsSaidOnceWhenStuckAndOnceWhenFreeWithTheCount)
{
    auto body = Make();
    ASSERT_TRUE(body);
    CConsole::Instance().Clear();
    auto said = [](const std::string& part) {
        int n = 0;
        for (const std::string& line : CConsole::Instance().Lines())
            n += line.find(part) != std::string::npos;
        return n;
    };
    const std::string free = "[RigidBody:UpdatePhysics] a vehicle without a name of class MeshObject is free again";
    m_Level.m_bAlwaysHit = true;
    body->State().m_vLinear = {0.0f, -10.0f, 0.0f};
    for (int frame = 0; frame < 3; ++frame)
        body->UpdatePhysics(0.1f);  // ten failed sub-steps, then one a frame
    EXPECT_EQ(body->GetFailureCounter(), 12);
    m_Level.m_bAlwaysHit = false;
    body->UpdatePhysics(0.1f);
    EXPECT_EQ(body->GetFailureCounter(), 0);
    m_Level.m_bAlwaysHit = true;
    body->UpdatePhysics(0.1f);  // ten more
    EXPECT_EQ(body->GetFailureCounter(), 10);
    m_Level.m_bAlwaysHit = false;
    m_Level.m_aTerrain.clear();
    for (int frame = 0; frame < 9; ++frame)
        body->UpdatePhysics(0.1f);
    EXPECT_EQ(said("[RigidBody:UpdatePhysics] m_nLastCollisionCounter"), 1);
    // Every trace of this level meets a flat ground.
    EXPECT_EQ(said("[RigidBody:UpdatePhysics] m_nLastCollisionCounter 1: a vehicle without a name of class MeshObject "
                   "at (0.0, 0.0, 0.0) is held in a collision by the terrain, which slopes 0 degrees there\n"),
              1);
    EXPECT_EQ(said(free), 0);
    for (int frame = 0; frame < 3; ++frame)
        body->UpdatePhysics(0.1f);
    EXPECT_EQ(said(free), 1);
    EXPECT_EQ(said(free + " after 22 sub-steps stuck in a collision\n"), 1);
    EXPECT_EQ(CConsole::Instance().LineCount(), 2u);
}

// Over a terrain 1000 square at the origin, ground at 0: a vehicle off it from the start, one that
// leaves it past its edge and one that falls through it are each said once; again only after a
// second back on it, not on a moment's return.
TEST_F(CVehicleTest, AVehicleLeavingTheTerrainIsSaidOnceAndAgainAfterASecondBackOnIt)
{
    AddFloor(m_Level.m_aTerrain, 0.0f, 100000.0f);
    m_Level.m_bHeights = true;
    m_Level.m_vTerrainSize = {1000.0f, 100.0f, 1000.0f};
    auto body = Make();
    ASSERT_TRUE(body);
    m_pBody->m_Movement.m_fSpeed = 0.0f;
    CConsole::Instance().Clear();
    const std::string vehicle = "[RigidBody:UpdatePhysics] a vehicle without a name of class MeshObject ";
    struct
    {
        CVector3 m_vAt;  // where the body is put before the frames
        int m_iFrames;   // of 0.1 s
        size_t m_uLines;  // said so far
    } steps[] = {
        {{1500.0f, -12.0f, 500.0f}, 3, 1},   // off it from the start
        {{500.0f, -12.0f, 500.0f}, 10, 1},   // on it for a second
        {{1500.0f, -12.0f, 500.0f}, 10, 2},  // past its edge, for a second
        {{500.0f, -12.0f, 500.0f}, 5, 2},    // back for half a second
        {{500.0f, -12.0f, -300.0f}, 3, 2},   // off again: not said
        {{500.0f, -12.0f, 500.0f}, 10, 2},   // back for a second
        {{-1.0f, -12.0f, 500.0f}, 1, 3},     // off again: said
        {{500.0f, -12.0f, 500.0f}, 10, 3},   // back for a second
        {{500.0f, -400.0f, 500.0f}, 1, 4},   // under the ground by more than its size
        {{500.0f, -400.0f, 500.0f}, 10, 4},
    };
    for (const auto& step : steps)
    {
        body->State().m_vPosition = step.m_vAt;
        body->State().m_vLinear = {0.0f, 0.0f, 0.0f};
        for (int frame = 0; frame < step.m_iFrames; ++frame)
            body->UpdatePhysics(0.1f);
        EXPECT_EQ(CConsole::Instance().LineCount(), step.m_uLines)
            << step.m_vAt.x << ", " << step.m_vAt.y << ", " << step.m_vAt.z;
    }
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind(vehicle + "is off the terrain at (1500.0, -1", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(vehicle + "has left the terrain at (1500.0, -1", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind(vehicle + "has left the terrain at (-1.0, -1", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(vehicle + "has fallen through the terrain at (500.0, -4", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(", where the ground is at 0.0: "), std::string::npos) << lines[3];
}

TEST_F(CVehicleTest, SettlesOnFlatGroundAtMidTravel)
{
    AddFloor(m_Level.m_aTerrain, 0.0f, 1000.0f);
    m_pBody->SetWorldPosition({0.0f, -12.0f, 0.0f});  // the wheels reach the ground at once
    auto body = Make();
    ASSERT_TRUE(body);
    m_pBody->m_Movement.m_fSpeed = 0.0f;
    for (int frame = 0; frame < 300; ++frame)
        body->UpdatePhysics(0.02f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(body->GetWheel(i).m_fCompression, 5.0f, 0.25f) << i;
    EXPECT_NEAR(body->GetState().m_vLinear.y, 0.0f, 1.0f);
    EXPECT_NEAR(m_pBody->Position().y, -15.0f, 0.25f);
    EXPECT_EQ(body->GetFailureCounter(), 0);
    // Upright still.
    EXPECT_NEAR(m_pBody->m_World.GetRow(1).y, 1.0f, 1e-3f);
}

// The demo's car ("Car.3da": a body box 100 x 40 x 200 from 5 up, wheels 30 high at (+-55, 0,
// +-70)), mass 1000, set down on a flat floor with its origin 20 above it, facing heading
// degrees from +z: its wheels touch the floor after a drop of 5.
class CDemoCar
{
public:
    explicit CDemoCar(float heading)
    {
        AddFloor(m_Level.m_aTerrain, 0.0f, 100000.0f);
        m_pBody = m_Level.Add("car", {0.0f, 20.0f, 0.0f});
        m_pBody->m_fMass = 1000.0f;
        const float a = heading * 0.017453292f;
        m_pBody->m_World.SetRow(0, {std::cos(a), 0.0f, -std::sin(a)});
        m_pBody->m_World.SetRow(2, {std::sin(a), 0.0f, std::cos(a)});
        m_pMesh = std::make_unique<CFakeMesh>(&m_pBody->m_World);
        m_pMesh->Add("Body", {{-50.0f, 5.0f, -100.0f}, {50.0f, 45.0f, 100.0f}}, {0.0f, 0.0f, 0.0f});
        m_pMesh->Add("CarExtents", {{-50.0f, 5.0f, -100.0f}, {50.0f, 45.0f, 100.0f}}, {0.0f, 0.0f, 0.0f});
        const CBox wheel = {{-6.0f, -15.0f, -15.0f}, {6.0f, 15.0f, 15.0f}};
        for (int i = 0; i < RigidBody::WheelCount; ++i)
            m_pMesh->Add(RigidBody::WheelNames[i], wheel, {i % 2 ? -55.0f : 55.0f, 0.0f, i < 2 ? 70.0f : -70.0f});
        m_pBody->m_pMesh = m_pMesh.get();
        m_pVehicle.reset(RigidBody::Create(m_pBody));
    }

    // Frames of 1/fps for the seconds given.
    void Run(float fps, float seconds)
    {
        for (int frame = 0; frame < int(seconds * fps + 0.5f); ++frame)
            m_pVehicle->UpdatePhysics(1.0f / fps);
    }

    CFakeLevel m_Level;
    CHandlerLog m_Log;
    CFakeBody* m_pBody = nullptr;
    std::unique_ptr<CFakeMesh> m_pMesh;
    std::unique_ptr<RigidBody> m_pVehicle;
};

// At speed 0 a car on flat ground stays where it came to rest, at every frame rate: set down
// (placed) or stopped after a second's drive (parked), facing along an axis or not. Measured over
// a minute from where it stands two seconds after its speed went to 0 (a car driven at 300 has
// stopped by then), it moves less than a unit.
TEST(CDemoCarTest, AtSpeedZeroACarPlacedOrParkedOnFlatGroundStaysWhereItRests)
{
    struct
    {
        const char* m_sCase;
        float m_fDriveSpeed;  // for the first second; 0 placed
    } hows[] = {{"placed", 0.0f}, {"parked after a second at 1", 1.0f}, {"parked after a second at 300", 300.0f}};
    std::string moved;
    for (float fps : {15.0f, 30.0f, 60.0f, 200.0f})
        for (float heading : {0.0f, 10.0f, 90.0f})
            for (const auto& how : hows)
            {
                CDemoCar car(heading);
                ASSERT_TRUE(car.m_pVehicle);
                if (how.m_fDriveSpeed > 0.0f)
                {
                    car.m_pBody->m_Movement.m_fSpeed = how.m_fDriveSpeed;
                    car.Run(fps, 1.0f);
                }
                car.m_pBody->m_Movement.m_fSpeed = 0.0f;
                car.Run(fps, 2.0f);
                const CVector3 rest = car.m_pBody->Position();
                float farthest = 0.0f;
                for (int frame = 0; frame < int(60.0f * fps); ++frame)
                {
                    car.m_pVehicle->UpdatePhysics(1.0f / fps);
                    farthest = std::max(farthest, car.m_pBody->Position().Subtract(rest).Length());
                }
                if (!(farthest < 1.0f))
                    moved += "\n  " + std::to_string(int(fps)) + " frames a second, heading " +
                             std::to_string(int(heading)) + ", " + how.m_sCase + ": " + std::to_string(farthest);
                EXPECT_EQ(car.m_pVehicle->GetFailureCounter(), 0);
            }
    EXPECT_TRUE(moved.empty()) << "moved a unit or more:" << moved;
}

// The control object's default speed value of 1.0 drives a car that nobody parks: it creeps
// forward at a unit a second, straight on.
TEST(CDemoCarTest, TheDefaultSpeedValueCreepsForwardAtAUnitASecond)
{
    for (float fps : {15.0f, 60.0f})
    {
        CDemoCar car(90.0f);
        ASSERT_TRUE(car.m_pVehicle);
        EXPECT_FLOAT_EQ(car.m_pBody->m_Movement.m_fSpeed, 1.0f);
        car.Run(fps, 2.0f);
        const CVector3 from = car.m_pBody->Position();
        car.Run(fps, 10.0f);
        const CVector3 moved = car.m_pBody->Position().Subtract(from);
        EXPECT_NEAR(moved.x, 10.0f, 0.5f) << fps;  // facing +x
        EXPECT_NEAR(moved.z, 0.0f, 0.5f) << fps;
        EXPECT_NEAR(moved.y, 0.0f, 0.5f) << fps;
    }
}
// The sign of the steering, for a car facing +z (its direction row) with up +y: its left wheels
// ("kolo_LP", "kolo_LT") stand at +x, the side its first row (up x direction) points to. A
// positive angle turns it clockwise seen from above, to its right, towards -x; a negative one
// anticlockwise, to its left. Its wheels are the front ones' steering, its speed forward.
TEST(CDemoCarTest, APositiveWheelsAngleTurnsTheCarClockwiseSeenFromAbove)
{
    struct
    {
        float m_fSteering;
        float m_fSide;  // where the car's heading and position go in x: -1 to -x, +1 to +x
    } cases[] = {{30.0f, -1.0f}, {-30.0f, 1.0f}};
    for (const auto& c : cases)
    {
        CDemoCar car(0.0f);
        ASSERT_TRUE(car.m_pVehicle);
        EXPECT_GT(car.m_pVehicle->GetWheel(0).m_vAttach.x, 0.0f);  // front left: "kolo_LP"
        EXPECT_GT(car.m_pBody->m_World.GetRow(0).x, 0.0f);  // the first row: +x, the car's left
        car.Run(60.0f, 1.0f);  // settles on its springs
        car.m_pBody->m_Movement.m_fSpeed = 300.0f;
        car.m_pVehicle->m_fSteering = c.m_fSteering;
        const CVector3 from = car.m_pBody->Position();
        float yaw = 0.0f;  // about +y, right-handed: anticlockwise seen from above is positive
        for (int frame = 0; frame < 60; ++frame)
        {
            car.m_pVehicle->UpdatePhysics(1.0f / 60.0f);
            yaw += car.m_pVehicle->GetState().m_vAngular.y / 60.0f;
        }
        const CVector3 heading = car.m_pBody->m_World.GetRow(2);
        const CVector3 moved = car.m_pBody->Position().Subtract(from);
        EXPECT_GT(heading.x * c.m_fSide, 0.2f) << c.m_fSteering;
        EXPECT_GT(moved.x * c.m_fSide, 10.0f) << c.m_fSteering;
        EXPECT_GT(moved.z, 100.0f) << c.m_fSteering;  // still forward, turning
        EXPECT_GT(yaw * c.m_fSide, 0.0f) << c.m_fSteering;  // clockwise from above: a negative yaw
        EXPECT_EQ(car.m_pVehicle->GetFailureCounter(), 0);
    }
}
}  // namespace
