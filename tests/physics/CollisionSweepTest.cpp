// The ellipsoid sweep against a small fake world: responses against a wall and a cylinder, the
// walk response's ground probe, triggers, ties, bounces, probes, the step limit and handlers that
// run queries of their own. Reference numbers are worked out by hand from the contact algorithm.
#include "PhysicsTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class CCollisionSweepTest : public testing::Test
{
protected:
    void SetUp() override
    {
        BlockMoveSwitches() = SBlockMoveSwitches();
        ResetSweepStepReport();
    }

    // Sweeps the body from where it stands; the body moves to the end.
    bool Sweep(CFakeBody* body, const CVector3& motion, CVector3* normal = nullptr)
    {
        CVector3 position = body->Position();
        const bool hit = SweepCollision(position, motion, body->GetCollisionShape(), body, normal);
        body->SetWorldPosition(position);
        return hit;
    }

    CTestFolder m_Folder;
    CFakeLevel m_Level;
    CHandlerLog m_Log;
};

TEST_F(CCollisionSweepTest, AWallStopsSlidesAndBouncesTheUnitSphere)
{
    // A wall at x = 0 facing +x; the unit sphere from (2, 0, 0) moves by (-2, 0, 2): it touches
    // halfway, with its centre at (1, 0, 1).
    AddWallX(m_Level.m_aTerrain, 0.0f, 10.0f);
    struct SCase
    {
        uint32_t m_uAction;
        CVector3 m_vEnd;
        const char* m_sHandlers;
        CVector3 m_vVelocityAfter;
    } cases[] = {
        {CPhysicsObject::ActionSlide, {1.02f, 0, 2}, "", {-1, 0, 1}},  // sliding raises nothing
        {CPhysicsObject::ActionStop, {1.02f, 0, 1}, "mover OnCollision", {-1, 0, 1}},
        {CPhysicsObject::ActionBounce, {1.02f, 0, 1}, "mover OnCollision", {1, 0, 1}},
    };
    for (const SCase& c : cases)
    {
        CFakeBody* mover = m_Level.Add("mover", {2, 0, 0});
        mover->m_bObstacle = false;
        mover->m_uWord = c.m_uAction | 0x100;
        mover->m_Movement.SetVelocity({-1, 0, 1});
        m_Log.m_aLines.clear();
        CVector3 normal = {0, 0, 0};
        EXPECT_TRUE(Sweep(mover, {-2, 0, 2}, &normal)) << c.m_uAction;
        ExpectNear(mover->Position(), c.m_vEnd, 1e-4f, std::to_string(c.m_uAction));
        ExpectNear(normal, {1, 0, 0}, 1e-5f, "normal");
        EXPECT_EQ(m_Log.Text(), c.m_sHandlers);
        ExpectNear(mover->m_Movement.GetVelocity(), c.m_vVelocityAfter, 1e-5f, "velocity");
    }
}

TEST_F(CCollisionSweepTest, ACylinderStopsTheMoverAndBothObjectsHearOfIt)
{
    // Radius 1 at (5, 0, 0): the unit sphere from the origin touches with its centre at 3.
    CFakeBody* post = m_Level.Add("post", {5, 0, 0});
    post->m_uWord = 0x200;  // a cylinder (type 0) told with the other object
    CFakeBody* mover = m_Level.Add("mover", {0, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop | 0x300;
    EXPECT_TRUE(Sweep(mover, {10, 0, 0}));
    ExpectNear(mover->Position(), {2.98f, 0, 0});
    EXPECT_EQ(m_Log.Text(), "mover OnCollisionFullInfo post;post OnCollisionObject mover");
    // The normal points from the obstacle to the mover.
    ExpectNear(m_Log.m_vLastNormal, {-1, 0, 0}, 1e-5f);
}

TEST_F(CCollisionSweepTest, ACylinderContactPointLiesOnTheObstacle)
{
    // A mover as MeshObject.SetEllipsoid(2, 6, 1) makes it meets a post of SetEllipsoid(1, 4, 0):
    // the point handed to the full-info handler lies on the post, at the post's centre height
    // for a side contact and on its top cap for a fall, where the mover's surface meets it as
    // the step begins.
    struct SCase
    {
        const char* m_sWhat;
        CVector3 m_vPost, m_vMover, m_vMotion;
        CVector3 m_vPoint, m_vNormal, m_vEnd;
    } cases[] = {
        {"side", {210, 0, 0}, {200, 0, 0}, {10, 0, 0}, {202, 0, 0}, {-1, 0, 0}, {206.98f, 0, 0}},
        {"cap", {201, 0, 0}, {200, 20, 0}, {0, -20, 0}, {201, 18, 0}, {0, 1, 0}, {200, 4.02f, 0}},
    };
    for (const SCase& c : cases)
    {
        CFakeLevel level;
        CFakeBody* post = level.Add("post", c.m_vPost);
        post->m_Shape = {{0, 0, 0}, {1, 2, 1}};
        post->m_uWord = 0;
        CFakeBody* mover = level.Add("mover", c.m_vMover);
        mover->m_Shape = {{0, 1, 0}, {2, 3, 2}};
        mover->m_bObstacle = false;
        mover->m_uWord = CPhysicsObject::ActionStop | 0x300;
        m_Log.m_aLines.clear();
        EXPECT_TRUE(Sweep(mover, c.m_vMotion)) << c.m_sWhat;
        EXPECT_EQ(m_Log.Text(), "mover OnCollisionFullInfo post") << c.m_sWhat;
        ExpectNear(m_Log.m_vLastPoint, c.m_vPoint, 1e-3f, c.m_sWhat);
        ExpectNear(m_Log.m_vLastNormal, c.m_vNormal, 1e-5f, c.m_sWhat);
        ExpectNear(mover->Position(), c.m_vEnd, 1e-3f, c.m_sWhat);
    }
}

TEST_F(CCollisionSweepTest, TheCylinderContactDirectionIsInWorldUnits)
{
    // A flat mover (radii 4, 1, 4) meets a post beside it: the contact direction handed to the
    // full-info handler (bit 0x40000) is the way from its centre to the post, measured in world
    // units on both ends, wherever the two stand.
    CFakeBody* post = m_Level.Add("post", {10, 0, 8});
    post->m_uWord = 0;
    CFakeBody* mover = m_Level.Add("mover", {0, 0, 8});
    mover->m_Shape.m_vRadii = {4, 1, 4};
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop | 0x300 | CPhysicsObject::ReportContactDirection;
    EXPECT_TRUE(Sweep(mover, {10, 0, 0}));
    ExpectNear(mover->Position(), {4.98f, 0, 8}, 1e-3f);
    ASSERT_EQ(m_Log.Text(), "mover OnCollisionFullInfo post");
    ExpectNear(m_Log.m_vLastNormal, {1, 0, 0}, 1e-5f);
}

TEST_F(CCollisionSweepTest, TheWalkResponseProbesForGroundAndSaysWhenItIsLost)
{
    AddFloor(m_Level.m_aTerrain, 0.0f, 10.0f);
    CFakeBody* walker = m_Level.Add("walker", {0, 1.1f, 0});
    walker->m_bObstacle = false;
    walker->m_uWord = CPhysicsObject::ActionWalk | 0x100;
    // 0.1 above the ground: the probe meets it halfway and the walker stands 0.2 higher; a
    // terrain contact raises nothing and the walker was on the ground already.
    EXPECT_TRUE(Sweep(walker, {1, 0, 0}));
    ExpectNear(walker->Position(), {0.5f, 1.2f, 0});
    EXPECT_EQ(m_Log.Text(), "");
    EXPECT_EQ(walker->m_Movement.m_iMovementState, 1);

    // 0.5 above: the probe meets nothing, the walker moves by the motion alone and leaves the
    // ground, once.
    walker->SetWorldPosition({0, 1.5f, 0});
    EXPECT_FALSE(Sweep(walker, {1, 0, 0}));
    ExpectNear(walker->Position(), {1, 1.5f, 0});
    EXPECT_FALSE(Sweep(walker, {1, 0, 0}));
    EXPECT_EQ(m_Log.Text(), "walker OnChangeMovement 0");
    EXPECT_EQ(walker->m_Movement.m_iMovementState, 0);
}

TEST_F(CCollisionSweepTest, ATriggerCylinderIsEnteredAndThenPassed)
{
    CFakeBody* gate = m_Level.Add("gate", {5, 0, 0});
    gate->m_uWord = CPhysicsObject::Trigger | 0x100;
    CFakeBody* mover = m_Level.Add("mover", {0, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop | 0x100;
    // 0.02 into it at 3.02 with 0.7 of the motion left; inside it nothing stops it any more.
    EXPECT_TRUE(Sweep(mover, {10, 0, 0}));
    ExpectNear(mover->Position(), {10.02f, 0, 0});
    EXPECT_EQ(m_Log.Text(), "mover OnCollision;gate OnCollision");
}

TEST_F(CCollisionSweepTest, ATriggerMeshIsMetStepAfterStepUntilTheMotionIsUsedUp)
{
    // A type-2 mesh whose owner is a trigger: each step stops 0.02 before its face and keeps the
    // rest, so the face is met again until nothing is left of the motion towards it; the mover
    // ends on the surface.
    CFakeBody* curtain = m_Level.Add("curtain", {0, 0, 0});
    curtain->m_uWord = 2 | CPhysicsObject::Trigger | 0x100;
    AddWallX(curtain->m_aTriangles, 0.0f, 10.0f);
    CFakeBody* mover = m_Level.Add("mover", {2, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop;
    EXPECT_TRUE(Sweep(mover, {-1.1f, 0, 0}));
    // At the surface: rounding may leave the last back-off of 0.02 in place.
    EXPECT_GE(mover->Position().x, 0.999f);
    EXPECT_LE(mover->Position().x, 1.0201f);
    // The first contact, then one each 0.02 of the 0.1 left (rounding may take one more).
    EXPECT_GE(m_Log.m_aLines.size(), 5u);
    EXPECT_LE(m_Log.m_aLines.size(), 6u);
    EXPECT_EQ(m_Log.m_aLines[0], "curtain OnCollision");
}

TEST_F(CCollisionSweepTest, ASweepStopsAfterItsStepLimitAndSaysSoOnce)
{
    // Pressing 100 units into a trigger mesh would take 5000 steps, each calling Java.
    CFakeBody* curtain = m_Level.Add("curtain", {0, 0, 0});
    curtain->m_uWord = 2 | CPhysicsObject::Trigger | 0x100;
    AddWallX(curtain->m_aTriangles, 0.0f, 10.0f);
    CFakeBody* mover = m_Level.Add("mover", {2, 0, 0});
    mover->m_bObstacle = false;
    for (int run = 0; run < 2; ++run)
    {
        mover->SetWorldPosition({2, 0, 0});
        m_Log.m_aLines.clear();
        EXPECT_TRUE(Sweep(mover, {-100, 0, 0}));
        EXPECT_EQ(m_Log.m_aLines.size(), size_t(MaxSweepSteps));
        EXPECT_GT(mover->Position().x, 0.99f);  // never through the face
    }
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "[SweepCollision] a sweep of"), 1u) << log;
}

TEST_F(CCollisionSweepTest, OnEqualTimesTheCylinderWins)
{
    // The wall at x = 0 and a post of radius 1 at (-1, 0, 0) are both met at half the motion.
    AddWallX(m_Level.m_aTerrain, 0.0f, 10.0f);
    CFakeBody* post = m_Level.Add("post", {-1, 0, 0});
    post->m_uWord = 0;
    CFakeBody* mover = m_Level.Add("mover", {2, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop | 0x200;
    Sweep(mover, {-2, 0, 0});
    EXPECT_EQ(m_Log.Text(), "mover OnCollisionObject post");
    ExpectNear(mover->Position(), {1.02f, 0, 0});
}

TEST_F(CCollisionSweepTest, ABounceOffACylinderReversesTheNormalPartAndATinySpeedLosesItsDirection)
{
    CFakeBody* post = m_Level.Add("post", {5, 0, 0});
    post->m_uWord = 0;
    CFakeBody* mover = m_Level.Add("mover", {0, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionBounce;
    mover->m_Movement.SetVelocity({3, 0, 4});
    Sweep(mover, {10, 0, 0});
    ExpectNear(mover->m_Movement.GetVelocity(), {-3, 0, 4}, 1e-5f);

    mover->SetWorldPosition({0, 0, 0});
    // A direction with a tiny speed (as SetSpeedValue leaves it).
    mover->m_Movement.m_vVelocityDir = {1, 0, 0};
    mover->m_Movement.m_fSpeed = 0.00005f;
    Sweep(mover, {10, 0, 0});
    ExpectNear(mover->m_Movement.m_vVelocityDir, {0, 0, 0}, 0.0f);
    EXPECT_NEAR(mover->m_Movement.m_fSpeed, 0.00005f, 1e-9f);
}

TEST_F(CCollisionSweepTest, ASteepSlopeStopsAnUpwardSlideAndAClimbableOneDoesNot)
{
    // A ramp of 60 degrees rising towards -x (y = -1.732 x), met by a level slide towards -x:
    // sliding along it would go up. A mover that climbs 45 degrees stops where it touches; one
    // that climbs 70 goes up by about 0.93.
    AddQuad(m_Level.m_aTerrain, {2, -3.4641f, -10}, {2, -3.4641f, 10}, {-5, 8.6603f, 10}, {-5, 8.6603f, -10});
    for (float degrees : {45.0f, 70.0f})
    {
        CFakeBody* mover = m_Level.Add("mover", {3, 0, 0});
        mover->m_bObstacle = false;
        mover->m_uWord = CPhysicsObject::ActionSlide;
        mover->m_Movement.m_fCosMaxClimbAngle = std::cos(degrees * 0.017453292f);
        Sweep(mover, {-4, 0, 0});
        if (degrees < 60.0f)
            EXPECT_NEAR(mover->Position().y, 0.01f, 0.011f);
        else
            EXPECT_NEAR(mover->Position().y, 0.94f, 0.03f);
    }
}

TEST_F(CCollisionSweepTest, TheSwitchesAndTheMoversBitsKeepObstaclesOut)
{
    AddWallX(m_Level.m_aTerrain, 0.0f, 10.0f);
    CFakeBody* post = m_Level.Add("post", {-5, 0, 10});
    post->m_uWord = 0;
    CFakeBody* mover = m_Level.Add("mover", {2, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionStop;
    BlockMoveSwitches().m_bTerrain = false;
    EXPECT_FALSE(Sweep(mover, {-4, 0, 0}));
    ExpectNear(mover->Position(), {-2, 0, 0});
    BlockMoveSwitches().m_bTerrain = true;
    mover->m_uWord |= CPhysicsObject::IgnoreTerrain;
    mover->SetWorldPosition({2, 0, 0});
    EXPECT_FALSE(Sweep(mover, {-4, 0, 0}));
    mover->m_uWord &= ~CPhysicsObject::IgnoreTerrain;
    mover->SetWorldPosition({2, 0, 0});
    EXPECT_TRUE(Sweep(mover, {-4, 0, 0}));
    ExpectNear(mover->Position(), {1.02f, 0, 0});

    // The post in the way of a move along z; objects switched off, then the mover's own bit.
    mover->SetWorldPosition({-5, 0, 0});
    BlockMoveSwitches().m_bObjects = false;
    EXPECT_FALSE(Sweep(mover, {0, 0, 20}));
    BlockMoveSwitches().m_bObjects = true;
    mover->SetWorldPosition({-5, 0, 0});
    mover->m_uWord |= CPhysicsObject::IgnoreObjects;
    EXPECT_FALSE(Sweep(mover, {0, 0, 20}));
    mover->m_uWord &= ~CPhysicsObject::IgnoreObjects;
    mover->SetWorldPosition({-5, 0, 0});
    EXPECT_TRUE(Sweep(mover, {0, 0, 20}));
    ExpectNear(mover->Position(), {-5, 0, 7.98f});
}

TEST_F(CCollisionSweepTest, WithoutLevelOrShapeTheMotionIsFree)
{
    AddWallX(m_Level.m_aTerrain, 0.0f, 10.0f);
    CFakeBody loose("loose");
    loose.SetWorldPosition({2, 0, 0});
    EXPECT_FALSE(Sweep(&loose, {-4, 0, 0}));
    ExpectNear(loose.Position(), {-2, 0, 0});
    CFakeBody* flat = m_Level.Add("flat", {2, 0, 0});
    flat->m_Shape.m_vRadii = {1, 0, 1};  // no inverse: no shape to sweep
    EXPECT_FALSE(Sweep(flat, {-4, 0, 0}));
    ExpectNear(flat->Position(), {-2, 0, 0});
}

TEST_F(CCollisionSweepTest, AProbeReachesAtMostAHundredUnitsAndSlidesAlongWalls)
{
    PrepareProbe(&m_Level, {{-300, -300, -300}, {300, 300, 300}}, 1.0f, nullptr);
    CVector3 position = {0, 0, 0};
    EXPECT_FALSE(ProbeSlide(position, {250, 0, 0}, nullptr));
    ExpectNear(position, {100, 0, 0}, 1e-3f);

    AddWallX(m_Level.m_aTerrain, 0.0f, 10.0f);
    PrepareProbe(&m_Level, {{-5, -5, -5}, {5, 5, 5}}, 1.0f, nullptr);
    position = {2, 0, 0};
    CVector3 normal = {0, 0, 0};
    EXPECT_TRUE(ProbeSlide(position, {-2, 0, 2}, &normal));
    // 0.002 off the wall; the rest of the slide is cut to 0.7.
    EXPECT_NEAR(position.x, 1.002f, 1e-4f);
    EXPECT_NEAR(position.z, 1.0f + 0.7f, 1e-3f);
    ExpectNear(normal, {1, 0, 0}, 1e-5f);
    EXPECT_EQ(m_Log.Text(), "");
}

// A probe whose step ends exactly on a post (radius 1 at x 5, met with the probe's centre at 3)
// stops there; from there, one moving on into the post slides on its side (0.02 off it), one
// moving away or along it goes free. Moving on into it used to pass into the post.
TEST_F(CCollisionSweepTest, AProbeTouchingACylinderIsHeldByItOnlyWhenMovingIntoIt)
{
    CFakeBody* post = m_Level.Add("post", {5, 0, 0});
    post->m_uWord = 0;
    PrepareProbe(&m_Level, {{-10, -10, -10}, {10, 10, 10}}, 1.0f, nullptr);
    CVector3 position = {0, 0, 0};
    EXPECT_FALSE(ProbeSlide(position, {3, 0, 0}, nullptr));
    ExpectNear(position, {3, 0, 0}, 0.0f);
    struct SCase
    {
        const char* m_sWhat;
        CVector3 m_vMotion;
        bool m_bHit;
        CVector3 m_vEnd;
    } cases[] = {
        {"on into it", {1, 0, 0}, true, {2.98f, 0, 0}},
        {"on into it slantwise", {1, 0, 1}, true, {2.98f, 0, 1}},
        {"away from it", {-1, 0, 0}, false, {2, 0, 0}},
        {"along it", {0, 0, 1}, false, {3, 0, 1}},
    };
    for (const SCase& c : cases)
    {
        position = {3, 0, 0};
        CVector3 normal = {0, 0, 0};
        EXPECT_EQ(ProbeSlide(position, c.m_vMotion, &normal), c.m_bHit) << c.m_sWhat;
        ExpectNear(position, c.m_vEnd, 1e-5f, c.m_sWhat);
        if (c.m_bHit)
            ExpectNear(normal, {-1, 0, 0}, 0.0f, c.m_sWhat);
    }
}

TEST_F(CCollisionSweepTest, AHandlerThatSweepsAnotherObjectDoesNotEmptyTheSweepItInterrupts)
{
    // A trigger post on the way to a wall; the trigger's handler moves an object far away, whose
    // sweep gathers the shared lists anew around itself.
    AddWallX(m_Level.m_aTerrain, 8.0f, 10.0f, false);
    CFakeBody* gate = m_Level.Add("gate", {5, 0, 0});
    gate->m_uWord = CPhysicsObject::Trigger | 0x100;
    CFakeBody* other = m_Level.Add("other", {0, 0, 500});
    other->m_bObstacle = false;
    CFakeBody* mover = m_Level.Add("mover", {0, 0, 0});
    mover->m_bObstacle = false;
    mover->m_uWord = CPhysicsObject::ActionSlide | 0x100;
    bool moved = false;
    m_Log.m_OnHandler = [&] {
        if (moved)
            return;
        moved = true;
        CVector3 position = other->Position();
        SweepCollision(position, {1, 0, 0}, other->GetCollisionShape(), other, nullptr);
    };
    Sweep(mover, {10, 0, 0});
    EXPECT_TRUE(moved);
    // Stopped by the wall at x = 8, not carried through it.
    ExpectNear(mover->Position(), {6.98f, 0, 0}, 1e-3f);
}
} // namespace
