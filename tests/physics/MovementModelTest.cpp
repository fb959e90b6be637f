// The movement models on fake bodies: gravity, turning, destinations, falling, the path map and
// slopes. Reference numbers come from the models' rules worked by hand.
#include "PhysicsTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float Degrees = 0.017453292f;

class CMovementModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BlockMoveSwitches() = SBlockMoveSwitches();
        m_Log.m_bIgnoreMovementChanges = true;
    }

    // A body of the level facing +z, without handlers of its own.
    CFakeBody* Walker(const CVector3& position, float radius = 1.0f)
    {
        CFakeBody* body = m_Level.Add("walker", position, radius);
        body->m_bObstacle = false;
        return body;
    }

    static void Steps(CMovementModel& model, int count, float dt)
    {
        for (int i = 0; i < count; ++i)
            model.Update(nullptr, dt);
    }

    CTestFolder m_Folder;
    CFakeLevel m_Level;
    CHandlerLog m_Log;
};

TEST_F(CMovementModelTest, AProjectileOfMassOneGainsTenUnitsASecondAndALongStepIsCut)
{
    CFakeBody* ball = Walker({0, 100, 0});
    ball->m_Movement.SetVelocity({0, 0, 0});
    CBallisticModel model(ball);
    Steps(model, 10, 0.1f);
    // Velocity first, then the move: 0.1 × (1 + 2 + ... + 10) = 5.5.
    EXPECT_NEAR(ball->m_Movement.m_fSpeed, 10.0f, 1e-4f);
    ExpectNear(ball->m_Movement.m_vVelocityDir, {0, -1, 0}, 1e-6f);
    ExpectNear(ball->Position(), {0, 94.5f, 0}, 1e-3f);

    // Its own acceleration adds to gravity; a step longer than 30000 units is cut.
    CFakeBody* fast = Walker({0, 0, 0});
    fast->m_fMass = 0.0f;
    fast->m_Movement.SetVelocity({0, 0, 1e6f});
    fast->m_Movement.m_vAccelerationDir = {1, 0, 0};
    fast->m_Movement.m_fAcceleration = 2.0f;
    CBallisticModel rocket(fast);
    rocket.Update(nullptr, 1.0f);
    EXPECT_NEAR(fast->Position().z, 30000.0f, 0.01f);
    EXPECT_NEAR(fast->Position().x, 30000.0f * 2.0f / 1e6f, 1e-3f);
}

TEST_F(CMovementModelTest, AFallingWalkerWithoutMaximumFallSpeedDescendsAtAConstantRate)
{
    CFakeBody* walker = Walker({0, 50, 0});
    walker->m_fMass = 2.0f;
    walker->m_Movement.SetVelocity({0, 0, 0});
    CFallingWalkerModel model(walker);
    Steps(model, 3, 0.1f);
    ExpectNear(walker->Position(), {0, 50 - 3 * 2.0f, 0}, 1e-3f);
    CVector3 fall;
    model.GetFallSpeed(fall);
    ExpectNear(fall, {0, 0, 0}, 0.0f);

    // With room to fall faster the speed builds up, and landing takes it away.
    AddFloor(m_Level.m_aTerrain, 0.0f, 100.0f);
    model.SetMaxFallSpeed({0, -1000, 0});
    Steps(model, 2, 0.1f);
    model.GetFallSpeed(fall);
    EXPECT_NEAR(fall.y, -4.0f, 1e-4f);
    Steps(model, 40, 0.1f);
    EXPECT_NEAR(walker->Position().y, 1.2f, 1e-3f);  // standing 0.2 above the floor
    model.GetFallSpeed(fall);
    ExpectNear(fall, {0, 0, 0}, 0.0f);
}

TEST_F(CMovementModelTest, AWalkerStopsAtADestinationWithinReachUnlessItIsTooClose)
{
    struct SCase
    {
        float m_fAhead;
        float m_fMoved;
    } cases[] = {{2.0f, 2.0f}, {0.5f, 10.0f}, {30.0f, 10.0f}};
    for (const SCase& c : cases)
    {
        CFakeBody* walker = Walker({0, 0, 0});
        walker->m_fMass = 0.0f;  // no fall
        walker->m_Movement.SetVelocity({0, 0, 10});
        walker->m_Movement.m_bDestPosSet = true;
        walker->m_Movement.m_vDestPos = {0, 0, c.m_fAhead};
        walker->m_Movement.m_fDestRadius = 0.01f;
        CFallingWalkerModel model(walker);
        model.Update(nullptr, 1.0f);
        EXPECT_NEAR(walker->Position().z, c.m_fMoved, 1e-4f) << c.m_fAhead;
    }
    // The one that reached its point heard of it.
    EXPECT_EQ(m_Log.Text(), "walker OnDestinationPos");
}

TEST_F(CMovementModelTest, AGridWalkerOffTheGroundDoesNotMoveAlong)
{
    AddFloor(m_Level.m_aTerrain, 0.0f, 100.0f);
    CFakeBody* walker = Walker({0, 5, 0});
    walker->m_Movement.SetVelocity({0, 0, 10});
    CGridWalkerModel model(walker);
    model.Update(nullptr, 0.1f);  // not on the ground yet: only the descent of 1
    ExpectNear(walker->Position(), {0, 4, 0}, 1e-3f);
    Steps(model, 5, 0.1f);  // lands, then walks
    EXPECT_TRUE(model.IsOnGround());
    EXPECT_GT(walker->Position().z, 1.0f);
    EXPECT_NEAR(walker->Position().y, 1.2f, 1e-3f);
}

TEST_F(CMovementModelTest, TheSameAngularSpeedTurnsTheSimpleWalkerOneWayAndTheOthersTheOther)
{
    struct SCase
    {
        EPhysicsType m_eType;
        float m_fSignOfX;
    } cases[] = {{PhysicsSimpleWalker, 1.0f}, {PhysicsGridWalker, -1.0f}, {PhysicsFallingWalker, -1.0f}};
    for (const SCase& c : cases)
    {
        CFakeBody* walker = Walker({0, 0, 0});
        walker->m_fMass = 0.0f;
        walker->m_Movement.SetVelocity({0, 0, 0});
        walker->m_Movement.m_fAngularSpeed = 30.0f * Degrees;
        std::unique_ptr<CMovementModel> model;
        if (c.m_eType == PhysicsSimpleWalker)
            model = std::make_unique<CSimpleWalkerModel>(walker);
        else if (c.m_eType == PhysicsGridWalker)
            model = std::make_unique<CGridWalkerModel>(walker);
        else
            model = std::make_unique<CFallingWalkerModel>(walker);
        model->Update(nullptr, 1.0f);
        const CVector3 forward = walker->Forward();
        EXPECT_NEAR(forward.x, c.m_fSignOfX * 0.5f, 1e-4f) << c.m_eType;
        EXPECT_NEAR(forward.z, 0.8660254f, 1e-4f) << c.m_eType;
        ExpectNear(walker->m_Movement.m_vDestDir, forward, 1e-4f);
    }
}

TEST_F(CMovementModelTest, AYawTurnReachingItsDirectionSaysSoOnceAndTheVelocityFollows)
{
    CFakeBody* walker = Walker({0, 0, 0});
    walker->m_fMass = 0.0f;
    walker->m_Movement.SetVelocity({0, 0, 1});
    walker->m_Movement.m_vDestDir = {1, 0, 0};
    walker->m_Movement.m_fMaxAngularSpeed = 60.0f * Degrees;
    CFallingWalkerModel model(walker);
    model.Update(nullptr, 1.0f);  // 60 of the 90 degrees
    EXPECT_NEAR(walker->Forward().x, 0.8660254f, 1e-4f);
    EXPECT_EQ(m_Log.Text(), "");
    Steps(model, 3, 1.0f);
    ExpectNear(walker->Forward(), {1, 0, 0}, 1e-4f);
    EXPECT_EQ(m_Log.Text(), "walker OnDestinationDir");
    // The velocity turned with it (the follow flag of SetDestDir).
    ExpectNear(walker->m_Movement.m_vVelocityDir, {1, 0, 0}, 1e-4f);
}

TEST_F(CMovementModelTest, ASimpleWalkerTurnsByItsMaximumTowardsItsDirection)
{
    const float s20 = std::sin(20.0f * Degrees), c20 = std::cos(20.0f * Degrees);
    struct SCase
    {
        CVector3 m_vDest;
        CVector3 m_vForwardAfter;
        float m_fTurned;  // degrees
    } cases[] = {
        {{1, 0, 0}, {0.5f, 0, 0.8660254f}, 30.0f},  // 30 of 90 degrees, about forward x dest
        {{s20, 0, c20}, {s20, 0, c20}, 20.0f},      // within reach: taken
        {{0, 0, -1}, {0.5f, 0, 0.8660254f}, 30.0f}, // straight behind: about the vertical
    };
    for (const SCase& c : cases)
    {
        CFakeBody* walker = Walker({0, 0, 0});
        walker->m_Movement.SetVelocity({0, 0, 1});
        walker->m_Movement.m_vDestDir = c.m_vDest;
        walker->m_Movement.m_fMaxAngularSpeed = 30.0f * Degrees;
        CSimpleWalkerModel model(walker);
        model.Update(nullptr, 1.0f);
        ExpectNear(walker->Forward(), c.m_vForwardAfter, 1e-4f);
        // Following its turn: the velocity went with it and the turning speed is known.
        ExpectNear(walker->m_Movement.m_vVelocityDir, c.m_vForwardAfter, 1e-4f);
        EXPECT_NEAR(walker->m_Movement.m_fCurrentAngularSpeed, c.m_fTurned * Degrees, 1e-3f);
        ExpectNear(walker->Position(), c.m_vForwardAfter, 1e-3f);
    }
}

TEST_F(CMovementModelTest, TheCurrentTurningSpeedIsANumberWhenNothingTurns)
{
    // Forward, velocity and destination all the same unit vector: the cosine between them may
    // round a hair above 1, where acos has no value.
    int checked = 0;
    for (int i = 1; i < 400; ++i)
    {
        const float a = float(i) * 0.0157f;
        CFakeBody* walker = Walker({0, 0, 0});
        const CVector3 d = {std::sin(a) * 0.6f, 0.8f * std::cos(a * 3.0f), std::cos(a) * 0.6f};
        walker->LookAlong(d);
        const CVector3 forward = walker->Forward();
        walker->m_Movement.SetVelocity(forward);
        walker->m_Movement.m_vDestDir = forward;
        CSimpleWalkerModel model(walker);
        model.Update(nullptr, 0.1f);
        ASSERT_FALSE(std::isnan(walker->m_Movement.m_fCurrentAngularSpeed)) << i;
        ++checked;
    }
    EXPECT_EQ(checked, 399);
}

TEST_F(CMovementModelTest, AWalkerMeetingABlockedCellHearsOfItAndStaysWhenItsFlagSaysSo)
{
    CPathFinder finder;
    ASSERT_TRUE(finder.SetMap(20, 20, 1.0f, 1.0f, 0.0f, 0.0f));
    finder.MarkCell({5.5f, 0, 6.5f}, false);
    m_Level.m_pPathFinder = &finder;
    for (bool stays : {false, true})
    {
        CFakeBody* walker = Walker({5.5f, 0, 5.5f}, 0.2f);
        walker->m_fMass = 0.0f;
        walker->m_Movement.SetVelocity({0, 0, 1});
        walker->m_Movement.m_bUpdatePathMap = true;
        if (stays)
            walker->m_uFlags |= CPhysicsObject::FlagCancelBlockedMove;
        finder.MarkCell(walker->Position(), false);
        CFallingWalkerModel model(walker);
        m_Log.m_aLines.clear();
        model.Update(nullptr, 1.0f);
        EXPECT_EQ(m_Log.Text(), "walker OnBlockMove") << stays;
        EXPECT_NEAR(walker->Position().z, stays ? 5.5f : 6.5f, 1e-3f) << stays;
        // Its old cell stays blocked either way; the blocked one stays blocked too.
        EXPECT_FALSE(finder.IsCellFree(5, 5));
        EXPECT_FALSE(finder.IsCellFree(5, 6));
        finder.MarkCell({5.5f, 0, 5.5f}, true);
    }
    // Into a free cell the occupancy moves along.
    CFakeBody* walker = Walker({2.5f, 0, 2.5f}, 0.2f);
    walker->m_fMass = 0.0f;
    walker->m_Movement.SetVelocity({0, 0, 1});
    walker->m_Movement.m_bUpdatePathMap = true;
    finder.MarkCell(walker->Position(), false);
    CFallingWalkerModel model(walker);
    m_Log.m_aLines.clear();
    model.Update(nullptr, 1.0f);
    EXPECT_EQ(m_Log.Text(), "");
    ExpectNear(walker->Position(), {2.5f, 0, 3.5f}, 1e-4f);
    EXPECT_TRUE(finder.IsCellFree(2, 2));
    EXPECT_FALSE(finder.IsCellFree(2, 3));
    m_Level.m_pPathFinder = nullptr;
}

TEST_F(CMovementModelTest, AGridWalkerGoingDownASteepSlopeSaysSoOnce)
{
    // Flat ground for x < 0, then down 20 degrees; every threshold at 10 degrees.
    const float t = std::tan(20.0f * Degrees);
    AddQuad(m_Level.m_aTerrain, {-50, 0, -50}, {-50, 0, 50}, {0, 0, 50}, {0, 0, -50});
    AddQuad(m_Level.m_aTerrain, {0, 0, -50}, {0, 0, 50}, {50, -50 * t, 50}, {50, -50 * t, -50});
    CFakeBody* walker = Walker({-1.5f, 1.2f, 0});
    walker->m_uWord = CPhysicsObject::ActionSlide | CPhysicsObject::ReportSlope;
    walker->m_Movement.SetVelocity({2, 0, 0});
    walker->LookAlong({1, 0, 0});
    walker->m_Movement.m_vDestDir = {1, 0, 0};
    const float s10 = std::sin(10.0f * Degrees);
    float* sines = walker->m_Movement.m_afSlopeSines;
    sines[0] = sines[1] = -s10;
    sines[2] = sines[3] = s10;
    CGridWalkerModel model(walker);
    Steps(model, 60, 0.1f);
    EXPECT_GT(walker->Position().x, 5.0f);
    EXPECT_EQ(model.GetSlopeState(), 2);
    EXPECT_EQ(m_Log.Text(), "walker OnChangeSlope 2");
    // The ground normal has come close to the slope's.
    EXPECT_NEAR(model.GetGroundNormal().x, std::sin(20.0f * Degrees), 0.02f);
}

TEST_F(CMovementModelTest, AModelReleasedFromItsOwnStepGoesWhenTheStepEnds)
{
    CFakeBody* walker = Walker({0, 0, 0});
    walker->m_fMass = 0.0f;
    walker->m_Movement.SetVelocity({0, 0, 10});
    walker->m_Movement.m_bDestPosSet = true;
    walker->m_Movement.m_vDestPos = {0, 0, 10};
    auto* model = new CFallingWalkerModel(walker);
    bool released = false;
    m_Log.m_OnHandler = [&] {
        released = true;
        model->Release();  // a handler giving the object another model
        EXPECT_EQ(m_Log.m_aLines.back(), "walker OnDestinationPos");
    };
    model->Update(nullptr, 1.0f);  // under ASan a use after free would show here
    EXPECT_TRUE(released);
    ExpectNear(walker->Position(), {0, 0, 10}, 1e-4f);
}
} // namespace
