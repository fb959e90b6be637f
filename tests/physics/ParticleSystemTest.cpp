// The Verlet particle system, its force generators and the ragdoll constraints, on small
// systems made here. Reference numbers come from the integration rule worked by hand.
#include "PhysicsTestSupport.h"

#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{
// Counts its solves: the steps and passes a system ran.
class CCountingConstraint : public CParticleConstraint
{
public:
    explicit CCountingConstraint(int* count) : m_pCount(count) {}
    void Solve() override { ++*m_pCount; }
    bool RemoveParticle(int) override { return true; }
    int* m_pCount;
};

bool Finite(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A free particle at the origin under gravity from the first step.
struct CFreeParticle : public CParticleSystem
{
    CFreeParticle()
    {
        AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
        Wake();  // added particles are held
        ResetAccelerations();
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            Update(Step);
    }
    float Y() const { return m_avPositions[0].y; }
};

TEST(CParticleSystemTest, AFreeParticleFallsByTheDampedVerletRule)
{
    CFreeParticle system;
    system.Steps(1);
    EXPECT_NEAR(system.Y(), -0.098f, 1e-6f);
    system.Steps(1);
    EXPECT_NEAR(system.Y(), -0.29253f, 1e-5f);
    system.Steps(98);
    EXPECT_NEAR(system.Y(), -318.96f, 0.05f);
    // Terminal speed: 0.098 per step of 0.01 s over 1 - 0.985.
    system.Steps(2000);
    EXPECT_NEAR((system.m_avPositions[0].y - system.m_avPrevious[0].y) / CParticleSystem::Step, -653.33f, 1.0f);
}

TEST(CParticleSystemTest, AHeldParticleStaysAndAPausedSystemDoesNothing)
{
    CParticleSystem system;
    system.AddParticle({1.0f, 2.0f, 3.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
    system.ResetAccelerations();
    system.Update(0.1f);
    ExpectNear(system.m_avPositions[0], {1.0f, 2.0f, 3.0f});
    system.Wake();
    system.m_bPaused = true;
    system.Update(0.1f);
    ExpectNear(system.m_avPositions[0], {1.0f, 2.0f, 3.0f});
}

TEST(CParticleSystemTest, TimeStepsCarryTheirFraction)
{
    struct
    {
        float m_fTimeScale;
        float m_afDt[2];
        int m_aiSteps[2];
        float m_fCarry;  // after both
    } cases[] = {
        {1.0f, {0.025f, 0.005f}, {2, 1}, 0.0f},
        {0.8f, {0.025f, 0.025f}, {2, 2}, 0.0f},
        {1.0f, {0.004f, 0.004f}, {0, 0}, 0.8f},
        {1.0f, {0.0f, -1.0f}, {0, 0}, 0.0f},
    };
    for (const auto& c : cases)
    {
        CParticleSystem system;
        int solves = 0;
        system.AddConstraint(new CCountingConstraint(&solves));
        system.m_fTimeScale = c.m_fTimeScale;
        for (int i = 0; i < 2; ++i)
        {
            solves = 0;
            system.Update(c.m_afDt[i]);
            EXPECT_EQ(solves, c.m_aiSteps[i]) << c.m_fTimeScale << " " << c.m_afDt[i];
            if (i == 0 && c.m_afDt[0] == 0.025f && c.m_fTimeScale == 1.0f)
            {
                EXPECT_NEAR(system.m_fStepRemainder, 0.5f, 1e-5f);
            }
        }
        EXPECT_NEAR(system.m_fStepRemainder, c.m_fCarry, 1e-5f);
    }
    // A frame of hours is at most MaxStepsPerUpdate steps, and no number is no step.
    CParticleSystem system;
    int solves = 0;
    system.AddConstraint(new CCountingConstraint(&solves));
    system.Update(3600.0f);
    EXPECT_EQ(solves, CParticleSystem::MaxStepsPerUpdate);
    solves = 0;
    system.Update(std::nanf(""));
    system.Update(INFINITY);
    EXPECT_EQ(solves, 0);
}

TEST(CParticleSystemTest, ExplosionsPushWithinTheirRadiusAndNotAtTheCentre)
{
    CParticleSystem system;
    system.AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 2.0f, {0.0f, 0.0f, 0.0f});   // at the centre
    system.AddParticle({5.0f, 0.0f, 0.0f}, 1.0f, 2.0f, {0.0f, 0.0f, 0.0f});   // halfway out
    system.AddParticle({0.0f, 10.0f, 0.0f}, 1.0f, 2.0f, {0.0f, 0.0f, 0.0f});  // at the radius
    system.AddParticle({0.0f, 0.0f, 5.0f}, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f});   // mass value 0
    system.m_vGravity = {0.0f, 0.0f, 0.0f};
    system.AddExplosion({0.0f, 0.0f, 0.0f}, 100.0f, 0.0f, 10.0f);
    EXPECT_EQ(system.m_auPinned[0], 0);  // the blast woke it
    system.Update(CParticleSystem::Step);
    // Halfway: f = 0.5, acceleration 0.5 x 100 / 2 = 25 along +x, one step of h^2.
    ExpectNear(system.m_avPositions[1], {5.0f + 25.0f * 0.0001f, 0.0f, 0.0f}, 1e-6f);
    ExpectNear(system.m_avPositions[0], {0.0f, 0.0f, 0.0f});
    ExpectNear(system.m_avPositions[2], {0.0f, 10.0f, 0.0f});
    ExpectNear(system.m_avPositions[3], {0.0f, 0.0f, 5.0f});
    for (const CVector3& p : system.m_avPositions)
        EXPECT_TRUE(Finite(p));
    // Duration 0: applied once, then dropped.
    EXPECT_EQ(system.GetGeneratorCount(), 0);
}

TEST(CParticleSystemTest, GeneratorsLastTheirDurationAndAPushOneStepMore)
{
    CParticleSystem system;
    system.AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
    system.AddPush(0, {0.0f, 0.0f, 3.0f}, 10.0f, 0.0f);
    system.AddDirExplosion({0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10.0f, 0.015f, 100.0f);
    system.Update(CParticleSystem::Step);
    EXPECT_EQ(system.GetGeneratorCount(), 1);  // the push (0 < 0.01) is gone, the blast stays
    system.Update(CParticleSystem::Step);
    EXPECT_EQ(system.GetGeneratorCount(), 0);
    // The gun force (0 unless the definitions give one) scales the touched particle's whole
    // acceleration, the push's share too.
    ExpectNear(system.m_avPositions[0], {0.0f, 0.0f, 0.0f}, 1e-6f);

    CParticleSystem gun;
    gun.AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
    gun.m_fGunForce = 2.0f;
    gun.m_vGravity = {0.0f, 0.0f, 0.0f};
    gun.AddPush(0, {0.0f, 0.0f, 3.0f}, 10.0f, 0.0f);
    gun.AddDirExplosion({0.0f, -1.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, 10.0f, 0.0f, 100.0f);
    gun.Update(CParticleSystem::Step);
    // (push 10 along z + blast 0.99 x 10 along x) x 2, one step of h^2.
    ExpectNear(gun.m_avPositions[0], {19.8f * 0.0001f, 0.0f, 20.0f * 0.0001f}, 1e-6f);
}

// Pushes of strengths only a float holds: each is held to what one step takes (a move of
// MaxStepMove), the particle stays finite and the system says so once asked; an ordinary push
// is not held. One free particle of mass value 2 at (5, 0, 0), no gravity, one step.
TEST(CParticleSystemTest, PushesBeyondWhatAStepTakesAreHeldAndSaid)
{
    const float big = 3e38f;
    struct
    {
        const char* m_sCase;
        std::function<void(CParticleSystem&)> m_Push;
        CVector3 m_vMoved;  // in the step
        bool m_bHeld;
    } cases[] = {
        {"explosion", [=](CParticleSystem& s) { s.AddExplosion({0, 0, 0}, big, 0.0f, 100.0f); }, {1000, 0, 0}, true},
        {"pulling explosion", [=](CParticleSystem& s) { s.AddExplosion({0, 0, 0}, -big, 0.0f, big); }, {-1000, 0, 0},
         true},
        {"directional, gun force 1e30",
         [=](CParticleSystem& s) {
             s.m_fGunForce = 1e30f;
             s.AddDirExplosion({0, 0, 0}, {0, big, 0}, 1e20f, 0.0f, 100.0f);
         },
         {0, 1000, 0}, true},
        {"push", [=](CParticleSystem& s) { s.AddPush(0, {0, 0, big}, big, 0.0f); }, {0, 0, 1000}, true},
        {"velocity", [=](CParticleSystem& s) { s.AddVelocity(0, {big, big, 0}); },
         {1000 * 0.985f * 0.70710677f, 1000 * 0.985f * 0.70710677f, 0}, true},
        {"velocity along an infinite direction", [=](CParticleSystem& s) { s.AddVelocity(0, {0, -INFINITY, 0}); },
         {0, -985, 0}, true},
        {"ordinary velocity", [](CParticleSystem& s) { s.AddVelocity(0, {100, 0, 0}); }, {2 * 0.985f, 0, 0}, false},
        {"ordinary explosion", [](CParticleSystem& s) { s.AddExplosion({0, 0, 0}, 100.0f, 0.0f, 10.0f); },
         {0.5f * 100.0f / 2.0f * 0.0001f, 0, 0}, false},
    };
    for (const auto& c : cases)
    {
        CParticleSystem system;
        system.AddParticle({5.0f, 0.0f, 0.0f}, 1.0f, 2.0f, {0.0f, 0.0f, 0.0f});
        system.m_vGravity = {0.0f, 0.0f, 0.0f};
        system.Wake();
        system.ResetAccelerations();
        c.m_Push(system);
        system.Update(CParticleSystem::Step);
        ASSERT_TRUE(Finite(system.m_avPositions[0])) << c.m_sCase;
        ExpectNear(system.m_avPositions[0].Subtract({5.0f, 0.0f, 0.0f}), c.m_vMoved, 1e-2f, c.m_sCase);
        EXPECT_EQ(system.TakeHeldPush(), c.m_bHeld) << c.m_sCase;
        EXPECT_FALSE(system.TakeHeldPush()) << c.m_sCase;  // said once
        EXPECT_FALSE(system.TakeDroppedStep()) << c.m_sCase;
    }
}

// The radius of a blast: infinite reaches everywhere at full strength (f = 1), also from a
// centre as far as a float goes; 0 and negative radii push nothing.
TEST(CParticleSystemTest, AnInfiniteRadiusPushesEverywhereAndNoRadiusNowhere)
{
    struct
    {
        CVector3 m_vCentre;
        float m_fRadius;
        CVector3 m_vMoved;
    } cases[] = {
        {{0, 0, 0}, INFINITY, {100.0f / 2.0f * 0.0001f, 0, 0}},
        {{-3e38f, 0, 0}, INFINITY, {100.0f / 2.0f * 0.0001f, 0, 0}},
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
        {{0, 0, 0}, -10.0f, {0, 0, 0}},
        {{0, 0, 0}, 3e38f, {100.0f / 2.0f * 0.0001f, 0, 0}},
    };
    for (const auto& c : cases)
    {
        CParticleSystem system;
        system.AddParticle({50.0f, 0.0f, 0.0f}, 1.0f, 2.0f, {0.0f, 0.0f, 0.0f});
        system.m_vGravity = {0.0f, 0.0f, 0.0f};
        system.AddExplosion(c.m_vCentre, 100.0f, 0.0f, c.m_fRadius);
        system.Update(CParticleSystem::Step);
        ExpectNear(system.m_avPositions[0].Subtract({50.0f, 0.0f, 0.0f}), c.m_vMoved, 2e-5f,
                   std::to_string(c.m_fRadius).c_str());
    }
}

// Writes NaN into particle 0 from its second solve on: a step gone wrong.
class CBreakingConstraint : public CParticleConstraint
{
public:
    void Solve() override
    {
        if (++m_iSolves >= 2)
            m_pSystem->m_avPositions[0].x = std::nanf("");
    }
    bool RemoveParticle(int) override { return true; }
    int m_iSolves = 0;
};

TEST(CParticleSystemTest, AStepThatIsNotFiniteIsNotKept)
{
    CFreeParticle system;
    system.AddConstraint(new CBreakingConstraint);
    system.AddExplosion({0.0f, -10.0f, 0.0f}, 1.0f, 10.0f, 100.0f);
    system.Steps(1);
    const CVector3 kept = system.m_avPositions[0];
    EXPECT_LT(kept.y, 0.0f);
    EXPECT_FALSE(system.TakeDroppedStep());
    // The second step and those after it in the same update: the particle stays where the step
    // began, at rest, and the blast is gone.
    system.Update(CParticleSystem::Step * 3.0f);
    ExpectNear(system.m_avPositions[0], kept);
    ExpectNear(system.m_avPrevious[0], kept);
    EXPECT_EQ(system.GetGeneratorCount(), 0);
    EXPECT_TRUE(system.TakeDroppedStep());
    EXPECT_FALSE(system.TakeDroppedStep());
}

TEST(CParticleSystemTest, AddVelocityScalesByTheMassValue)
{
    CParticleSystem system;
    system.AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 3.0f, {0.0f, 0.0f, 0.0f});
    system.AddVelocity(0, {2.0f, 0.0f, 0.0f});
    ExpectNear(system.m_avPrevious[0], {-0.06f, 0.0f, 0.0f});
    system.AddVelocity(5, {2.0f, 0.0f, 0.0f});  // no such particle
    system.SetVelocity(0, {1.0f, 1.0f, 1.0f});
    ExpectNear(system.m_avPrevious[0], {-1.0f, -1.0f, -1.0f});
}

// --- Constraints --------------------------------------------------------------------------------

// Two particles 10 apart along x with the given weights (0 = held by a zero inverse mass).
struct CPair : public CParticleSystem
{
    CPair(float inverseA, float inverseB, float distance = 10.0f)
    {
        AddParticle({0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
        AddParticle({distance, 0.0f, 0.0f}, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f});
        m_afInverseMasses = {inverseA, inverseB};
    }
};

TEST(CParticleConstraintTest, DistancesShareTheirErrorByInverseMass)
{
    struct
    {
        const char* m_sCase;
        float m_afInverse[2];
        float m_afEnd[2];  // x of a and b after one solve to a rest length of 8
    } cases[] = {
        {"equal", {1.0f, 1.0f}, {1.0f, 9.0f}},
        {"a held", {0.0f, 1.0f}, {0.0f, 8.0f}},
        {"both held", {0.0f, 0.0f}, {0.0f, 10.0f}},
        {"a three times lighter", {3.0f, 1.0f}, {1.5f, 9.5f}},
    };
    for (const auto& c : cases)
    {
        CPair pair(c.m_afInverse[0], c.m_afInverse[1], 8.0f);
        auto* length = new CLengthConstraint(0, 1);
        pair.AddConstraint(length);
        length->Init();  // rest length 8
        pair.m_avPositions[1].x = 10.0f;
        length->Solve();
        EXPECT_NEAR(pair.m_avPositions[0].x, c.m_afEnd[0], 1e-5f) << c.m_sCase;
        EXPECT_NEAR(pair.m_avPositions[1].x, c.m_afEnd[1], 1e-5f) << c.m_sCase;
    }
    // Coincident particles have no direction: nothing moves, nothing becomes NaN.
    CPair same(1.0f, 1.0f, 0.0f);
    auto* length = new CLengthConstraint(0, 1);
    same.AddConstraint(length);
    length->Solve();
    EXPECT_TRUE(Finite(same.m_avPositions[0]) && Finite(same.m_avPositions[1]));
}

TEST(CParticleConstraintTest, RangesActOnlyOutsideTheirLimits)
{
    // Tolerance 0 measures the length and holds it like a distance.
    CPair measured(1.0f, 1.0f);
    auto* range = CMinLengthConstraint::Measured(0, 1, 0.0f);
    measured.AddConstraint(range);
    range->Init();
    EXPECT_FLOAT_EQ(range->GetMinimum(), 10.0f);
    EXPECT_FLOAT_EQ(range->GetMaximum(), 10.0f);
    measured.m_avPositions[1].x = 12.0f;
    range->Solve();
    EXPECT_NEAR(measured.m_avPositions[1].x - measured.m_avPositions[0].x, 10.0f, 1e-5f);
    range->Init();  // measured once only
    measured.m_avPositions[1].x = 20.0f;
    range->Solve();
    EXPECT_NEAR(measured.m_avPositions[1].x - measured.m_avPositions[0].x, 10.0f, 1e-5f);

    struct
    {
        float m_fLength;
        float m_fAfter;
    } cases[] = {{10.0f, 10.0f}, {4.0f, 5.0f}, {15.0f, 12.0f}, {5.0f, 5.0f}, {12.0f, 12.0f}};
    for (const auto& c : cases)
    {
        CPair pair(1.0f, 1.0f, c.m_fLength);
        auto* fixed = CMinLengthConstraint::Fixed(0, 1, 5.0f, 12.0f);
        pair.AddConstraint(fixed);
        fixed->Init();  // keeps the range it was given
        fixed->Solve();
        EXPECT_NEAR(pair.m_avPositions[1].x - pair.m_avPositions[0].x, c.m_fAfter, 1e-5f) << c.m_fLength;
    }
}

TEST(CParticleConstraintTest, AnglesAreReplacedAtTheLimitAndLeftAloneWithinIt)
{
    // Segment (a, b) along +y; segment (c, d) at 90 degrees, limit 30.
    CParticleSystem system;
    for (const CVector3& p : {CVector3 {0, 0, 0}, CVector3 {0, 1, 0}, CVector3 {0, 0, 0}, CVector3 {2, 0, 0}})
        system.AddParticle(p, 1.0f, 1.0f, {0, 0, 0});
    auto* angle = new CAngleConstraint(0, 1, 2, 3, 30.0f);
    system.AddConstraint(angle);
    angle->Solve();
    const CVector3 c = system.m_avPositions[2], d = system.m_avPositions[3];
    const CVector3 dir = d.Subtract(c);
    EXPECT_NEAR(dir.Length(), 2.0f, 1e-5f);                        // length kept
    ExpectNear(c.Add(d).Scale(0.5f), {1.0f, 0.0f, 0.0f}, 1e-5f);    // midpoint kept
    EXPECT_NEAR(dir.y / 2.0f, std::cos(30.0f * 0.017453293f), 1e-5f);  // at the limit
    EXPECT_GT(dir.x, 0.0f);                                        // on its side

    // Exactly at the limit: the dot product equals the cosine and nothing moves.
    const CVector3 before = system.m_avPositions[3];
    angle->Solve();
    ExpectNear(system.m_avPositions[3], before, 1e-6f);

    // A plane normal limit works the same way against the direction a to b.
    CParticleSystem plane;
    for (const CVector3& p : {CVector3 {0, 0, 0}, CVector3 {0, 1, 0}, CVector3 {0, 0, 0}, CVector3 {0, 0, 2}})
        plane.AddParticle(p, 1.0f, 1.0f, {0, 0, 0});
    auto* normal = CPlaneAngleConstraint::Normal(0, 1, 2, 3, 45.0f);
    plane.AddConstraint(normal);
    normal->Solve();
    const CVector3 e = plane.m_avPositions[3].Subtract(plane.m_avPositions[2]);
    EXPECT_NEAR(e.y / e.Length(), std::cos(45.0f * 0.017453293f), 1e-5f);
}

TEST(CParticleConstraintTest, TheFurtherFormsKeepAnglesOpenPointsPinnedCoordinatesBoundAndStepsAboveTheGround)
{
    // A minimum angle of 30 between (c, d) and (a, b) along +y: 10 degrees opens to 30; 30 and
    // 60 are left as they are.
    const float radians = 0.017453293f;
    for (float degrees : {10.0f, 30.0f, 60.0f})
    {
        CParticleSystem system;
        const CVector3 d = {2.0f * std::sin(degrees * radians), 2.0f * std::cos(degrees * radians), 0.0f};
        for (const CVector3& p : {CVector3 {0, 0, 0}, CVector3 {0, 1, 0}, CVector3 {0, 0, 0}, d})
            system.AddParticle(p, 1.0f, 1.0f, {0, 0, 0});
        auto* angle = new CMinAngleConstraint(0, 1, 2, 3, 30.0f);
        system.AddConstraint(angle);
        angle->Solve();
        const CVector3 segment = system.m_avPositions[3].Subtract(system.m_avPositions[2]);
        EXPECT_NEAR(segment.Length(), 2.0f, 1e-5f) << degrees;
        EXPECT_NEAR(segment.y / 2.0f, std::cos(std::max(degrees, 30.0f) * radians), 1e-5f) << degrees;
    }

    // A pin holds its particle at its point whatever moved it.
    CParticleSystem pinned;
    pinned.AddParticle({5, 5, 5}, 1.0f, 1.0f, {0, 0, 0});
    auto* pin = new CPinConstraint(0, {1, 2, 3});
    pinned.AddConstraint(pin);
    pin->Solve();
    ExpectNear(pinned.m_avPositions[0], {1, 2, 3});

    // The frame of (a, b) along x and (c, d) along y has z first: particle e keeps its z, measured
    // from a at (0, 0, 10), within plus or minus 3.
    struct
    {
        float m_fZ, m_fAfter;
    } bounds[] = {{30.0f, 13.0f}, {-20.0f, 7.0f}, {11.0f, 11.0f}};
    for (const auto& b : bounds)
    {
        CParticleSystem system;
        for (const CVector3& p : {CVector3 {0, 0, 10}, CVector3 {4, 0, 10}, CVector3 {7, 7, 7}, CVector3 {7, 9, 7},
                                  CVector3 {5, 5, b.m_fZ}})
            system.AddParticle(p, 1.0f, 1.0f, {0, 0, 0});
        auto* bound = new CCoordinateBoundConstraint(0, 1, 2, 3, 4, 3.0f);
        system.AddConstraint(bound);
        bound->Solve();
        ExpectNear(system.m_avPositions[4], {5, 5, b.m_fAfter}, 1e-5f, std::to_string(b.m_fZ));
    }

    // A particle that stepped to 5 above the floor is traced 10 lower and goes back to 10 above
    // it; one high above it, and one at rest, stay.
    CFakeLevel level;
    AddFloor(level.m_aTerrain, 0.0f, 1000.0f);
    CParticleSystem traced;
    traced.m_pOwner = level.Add("figure", {0, 0, 0});
    traced.AddParticle({0, 5, 0}, 1.0f, 1.0f, {0, 0, 0});
    traced.AddParticle({50, 40, 0}, 1.0f, 1.0f, {0, 0, 0});
    traced.AddParticle({-50, 3, 0}, 1.0f, 1.0f, {0, 0, 0});
    traced.m_avPrevious[0] = {0, 15, 0};
    traced.m_avPrevious[1] = {50, 50, 0};
    auto* trace = new CTraceConstraint;
    traced.AddConstraint(trace);
    trace->Solve();
    ExpectNear(traced.m_avPositions[0], {0, 10, 0}, 1e-4f, "crossed");
    ExpectNear(traced.m_avPositions[1], {50, 40, 0}, 1e-6f, "above");
    ExpectNear(traced.m_avPositions[2], {-50, 3, 0}, 1e-6f, "at rest");
}

TEST(CParticleConstraintTest, RemovingAParticleRenumbersOrDropsConstraints)
{
    CParticleSystem system;
    for (int i = 0; i < 6; ++i)
        system.AddParticle({float(i), 0.0f, 0.0f}, 1.0f, 1.0f, {0, 0, 0});
    auto* kept = new CLengthConstraint(2, 5);
    auto* dropped = new CLengthConstraint(2, 4);
    system.AddConstraint(kept);
    system.AddConstraint(dropped);
    system.RemoveParticle(3);
    EXPECT_EQ(system.GetParticleCount(), 5);
    EXPECT_EQ(system.GetConstraintCount(), 2);
    kept->Init();
    EXPECT_FLOAT_EQ(kept->GetRestLengthSquared(), 9.0f);  // particles 2 and 4 now: x 2 and 5
    system.RemoveParticle(2);
    EXPECT_EQ(system.GetConstraintCount(), 0);
    ExpectNear(system.m_avPositions[2], {4.0f, 0.0f, 0.0f});
}

TEST(CParticleConstraintTest, AConstraintAddedTwiceIsHeldOnce)
{
    CParticleSystem system;
    system.AddParticle({0, 0, 0}, 1.0f, 1.0f, {0, 0, 0});
    system.AddParticle({1, 0, 0}, 1.0f, 1.0f, {0, 0, 0});
    auto* length = new CLengthConstraint(0, 1);
    EXPECT_EQ(system.AddConstraint(length), 0);
    EXPECT_EQ(system.AddConstraint(length), -1);
    EXPECT_EQ(system.GetConstraintCount(), 1);
}
}  // namespace
