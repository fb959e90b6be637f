// A level's effect run time without the VM and without a display: the polygon clipper, running
// sequences on their repeat grid, particle emitters, the trace slots and decals, rain, blinds and
// effects that follow an object which goes away. Time is the test's own clock.
#include "MeshFixtures.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "core/Box.h"
#include "core/Console.h"
#include "core/Log.h"
#include "core/TransformNode.h"
#include "core/Triangle.h"
#include "fx/FX.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXManagers.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"
#include "physics/PagedArray.h"
#include "platform/Random.h"
#include "render/RenderStateCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Time in milliseconds, shared by the whole suite. It moves only when a test writes it, so nothing
// ages between two statements, and SetUp puts it back to 1000 for each fixture test.
float s_fNow = 0.0f;
float TestClock()
{
    return s_fNow;
}

// A world of given triangles; segments hit the plane y = 0 from above.
class CFakeWorld : public CFXWorld
{
public:
    // The ground is endless: x and z are not looked at. A segment must start strictly above y = 0
    // and end on or below it, so one that starts at y = 0 misses, and a miss leaves the normal as
    // the caller had it.
    bool TraceFX(const CVector3& start, const CVector3& end, CVector3& normal) override
    {
        ++m_iTraces;
        if (!(start.y > 0.0f && end.y <= 0.0f))
            return false;
        normal = {0, 1, 0};
        return true;
    }
    // The box is ignored and the whole list is handed over, so a decal that comes out cut to size
    // was cut by the effect code and not by this gathering.
    void GatherFXTriangles(const CBox&, CPagedArray<CTriangle>& triangles) override
    {
        // Writing at index GetCount() is how the loop appends. It relies on that access making the
        // element and raising the count; otherwise every triangle would land in the same place.
        for (const CTriangle& triangle : m_aTriangles)
            *triangles.GetAt(triangles.GetCount()) = triangle;
    }
    std::vector<CTriangle> m_aTriangles;
    int m_iTraces = 0;
};

// An object effects follow, going away as the world's objects do: each placement is taken off
// the list one at a time and detached.
class CFakeParent final : public CFXParent
{
public:
    ~CFakeParent()
    {
        // The front is read afresh each turn instead of walking the list with an iterator, so the
        // loop stays right when detaching one placement takes others out through
        // RemoveFXPlacement.
        while (!m_apPlacements.empty())
        {
            CFXPlacement* placement = m_apPlacements.front();
            // Off the list before it is detached: a RemoveFXPlacement for the same pointer during
            // the detaching then finds no match and changes nothing, and the loop moves on even if
            // no such call comes.
            m_apPlacements.erase(m_apPlacements.begin());
            DetachFXPlacement(placement);
        }
    }
    // Hands out a reference to the member, so a test moves the parent by writing m_Matrix and
    // whoever asks next sees the new place. The element index makes no difference.
    const CMatrix4& GetFXWorldMatrix(int32_t) override { return m_Matrix; }
    int32_t FindFXElement(int32_t, const char*) override { return -1; }
    void AddFXPlacement(CFXPlacement* placement) override { m_apPlacements.push_back(placement); }
    void RemoveFXPlacement(CFXPlacement* placement) override { std::erase(m_apPlacements, placement); }
    CTransformNode* GetFXTransform() override { return &m_Node; }
    bool IsFXMeshObject() const override { return m_bMesh; }

    CMatrix4 m_Matrix = IdentityMatrix;
    CTransformNode m_Node;
    // Read again at each IsFXMeshObject call, so one parent can turn from a plain object into a
    // mesh object in the middle of a test.
    bool m_bMesh = false;
    std::vector<CFXPlacement*> m_apPlacements;
};

// The managers pass the state cache through to the objects, which draw through the renderer's
// contract and never touch it: without a display there is none to give.
CRenderStateCache& NoCache()
{
    // The bytes only give the reference something to name. No constructor runs on them, so a
    // caller may pass the reference on but must not use a member through it.
    alignas(64) static unsigned char storage[sizeof(CRenderStateCache)];
    return *reinterpret_cast<CRenderStateCache*>(storage);
}

// The normal is (b - a) x (c - a) brought to length 1, so it points to the side from which the
// corners run counter-clockwise. For (-100,0,100), (100,0,100), (0,0,-100) the edges are (200,0,0)
// and (100,0,-200), their product (0,40000,0), the normal +y. The corners must not lie on one
// line: the length would be 0 and the scale a division by it.
CTriangle Triangle(const CVector3& a, const CVector3& b, const CVector3& c)
{
    CTriangle t;
    t.m_avCorner[0] = a, t.m_avCorner[1] = b, t.m_avCorner[2] = c;
    CVector3 n;
    b.Subtract(a).Cross(n, c.Subtract(a));
    t.m_vNormal = n.Scale(1.0f / std::sqrt(n.LengthSquared()));
    return t;
}

// Definitions and running effects are kept apart. The helpers put sequences, traces and particle
// systems into the global manager under a name; a test then starts them by that name through
// m_pManager, moves s_fNow and calls an update, and looks at the instances. The helpers work
// through the global manager's m_pCur pointers, so definitions are built one after the other, not
// interleaved.
class CFXRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_fNow = 1000.0f;
        // The clock is in place before either manager is made, so whatever reads the time from
        // here on gets the test's 1000.
        SetFXClock(TestClock);
        m_pGlobal = new CFXGlobalManager;
        // The engine adopts the global manager, so m_pGlobal is a plain pointer for the tests to
        // use and the fixture does not delete it.
        m_Engine->m_FXGlobalManager.Adopt(m_pGlobal);
        m_pTexture = &m_pGlobal->StartTexture("Tex");
        m_pTexture->m_iWidth = m_pTexture->m_iHeight = 64;
        m_pTexture->AddFrame(0, 0, 64, 64);
        auto world = std::make_unique<CFakeWorld>();
        // Taken before the move, which empties the local pointer. The world belongs to the manager
        // from then on, so a test that puts another manager in m_pManager must not use m_pWorld
        // afterwards.
        m_pWorld = world.get();
        m_pManager = std::make_unique<CFXManager>(std::move(world));
    }
    void TearDown() override
    {
        // The manager and its running effects go first, while the test clock is still set and the
        // engine with the definitions still stands.
        m_pManager.reset();
        SetFXClock(nullptr);
    }

    // A sequence of one quad element.
    CFXQuadElement& Sequence(const char* name, float repeat, float duration)
    {
        // The order matters: the sequence must be current before the element is created,
        // m_pCurQuad is set up before the element is closed, and the bounds are computed last,
        // when duration and texture are known. The sequence itself stays current, so a caller can
        // still change it through m_pCurSequence. A repeat of FLT_MAX is how tests ask for an
        // element that does not come again.
        m_pGlobal->StartSequence(name);
        m_pGlobal->CreateElement(FXKindExpl, "", 0);
        CFXQuadElement& quad = *m_pGlobal->m_pCurQuad;
        quad.m_fRepeat = repeat;
        quad.SetDuration(duration);
        quad.m_apTextures.push_back(m_pTexture);
        m_pGlobal->CloseCurrentElement();
        m_pGlobal->m_pCurSequence->ComputeBounds();
        return quad;
    }
    CFXTraceDefinition& Trace(const char* name, bool clipped)
    {
        m_pGlobal->CreateElement(FXKindTrace, name, 0);
        CFXTraceDefinition& trace = *m_pGlobal->m_pCurTrace;
        // With clipped set, the trace started from this definition is a CFXClippedTraceObject,
        // which the decal tests count on when they cast; without it the trace stays a plain mark.
        trace.m_bClipped = clipped;
        trace.m_apTextures.push_back(m_pTexture);
        m_pGlobal->CloseCurrentElement();
        return trace;
    }
    CFXParticleSystemDefinition& System(const char* name)
    {
        // Unlike the other helpers this one leaves the element open and returns it for the test to
        // fill in. The name is set by hand because the element is created with an empty one, and
        // starting by name needs it.
        m_pGlobal->CreateElement(FXKindParticleSystem, "", 0);
        CFXParticleSystemDefinition& system = *m_pGlobal->m_pCurParticleSystem;
        system.m_sName = name;
        return system;
    }
    // Not checked for range: ask only after a start is known to have made an instance. The pointer
    // is good until the update that removes the finished instance.
    CFXSequenceInstance* Instance(size_t i) { return m_pManager->Sequences().Instances()[i]; }

    // Declared before m_pManager, and members are destroyed in reverse order, so the engine
    // outlives the manager even if TearDown has not reset it.
    CTestEngine m_Engine;
    CFXGlobalManager* m_pGlobal = nullptr;
    CFXTexture* m_pTexture = nullptr;
    CFakeWorld* m_pWorld = nullptr;
    std::unique_ptr<CFXManager> m_pManager;
    const CMatrix4 m_Placement = IdentityMatrix;
};

// --- Polygon clipper ---------------------------------------------------------------------------------

TEST(PolygonClipper, KeepsThePositiveSideOfThePlane)
{
    // A plane is a, b, c, d, and a point stays where ax + by + cz + d is not negative.
    // {1,0,0,-0.5} keeps x >= 0.5: two corners stay and two new points appear, 4 in all.
    // {1,-1,0,0} keeps x >= y: (0,1) goes, (1,0) stays, and the two corners on the plane count
    // once each, so 3.
    const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float tex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const struct
    {
        const char* m_sCase;
        float m_afPlane[4];
        int m_iCount;
    } cases[] = {
        {"wholly inside", {1, 0, 0, 1}, 4},
        {"wholly outside", {1, 0, 0, -2}, 0},
        {"through the middle", {1, 0, 0, -0.5f}, 4},
        {"corner to corner", {1, -1, 0, 0}, 3},
        {"a vertex 0.00005 from the plane", {1, 0, 0, 0.00005f}, 4},
    };
    CPolygonClipper clipper;
    for (const auto& each : cases)
    {
        // No output polygon is passed, so the result lies in storage the test does not own. Each
        // result is read before the next call to the clipper; do not hold one across calls.
        const CClipPolygon& out = *clipper.ClipTexturedPolygonToPlane(each.m_afPlane, square, tex, 4, nullptr);
        EXPECT_EQ(out.m_iCount, each.m_iCount) << each.m_sCase;
    }
    // Cut through the middle: the new vertices sit halfway, texture coordinates too.
    const float middle[4] = {1, 0, 0, -0.5f};
    const CClipPolygon& half = *clipper.ClipTexturedPolygonToPlane(middle, square, tex, 4, nullptr);
    ASSERT_EQ(half.m_iCount, 4);
    // The new points are counted, not looked up by index, so the check does not depend on where in
    // the output they come. Exact comparison is fine because the cut lies at 0.5 / (0.5 + 0.5),
    // which a float holds exactly.
    int halfway = 0;
    for (int i = 0; i < 4; ++i)
        if (half.m_afPositions[i][0] == 0.5f)
        {
            EXPECT_EQ(half.m_afTexCoords[i][0], 0.5f);
            ++halfway;
        }
    EXPECT_EQ(halfway, 2);
    // Corner to corner keeps both corners on the plane once and the inside corner (1, 0).
    const float diagonal[4] = {1, -1, 0, 0};
    const CClipPolygon& triangle = *clipper.ClipTexturedPolygonToPlane(diagonal, square, tex, 4, nullptr);
    ASSERT_EQ(triangle.m_iCount, 3);
    // The kept corners are expected in the order of the square, with (0,1) simply left out, so the
    // winding survives the cut.
    const float kept[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(triangle.m_afPositions[i][0], kept[i][0]);
        EXPECT_EQ(triangle.m_afPositions[i][1], kept[i][1]);
    }
    // Wholly inside comes out unchanged, in order.
    const float inside[4] = {1, 0, 0, 1};
    const CClipPolygon& same = *clipper.ClipTexturedPolygonToPlane(inside, square, tex, 4, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(same.m_afPositions[i][1], square[i][1]);
}

TEST(PolygonClipper, RefusesMoreVerticesThanItsOutputTakes)
{
    float ring[40][3];
    float tex[40][2] = {};
    // 40 points 0.157 radians apart go round 6.28, almost a full circle. The first 31 or 32 of
    // them are still a convex polygon, so the same array serves all three counts.
    for (int i = 0; i < 40; ++i)
    {
        ring[i][0] = std::cos(float(i) * 0.157f);
        ring[i][1] = std::sin(float(i) * 0.157f);
        ring[i][2] = 0;
    }
    const float plane[4] = {1, 0, 0, 0.5f};  // cuts the ring: one vertex more than it cuts off
    CPolygonClipper clipper;
    CClipPolygon out;
    // A value no refusal should give: if a refused call handed back this polygon untouched, the 7
    // would show in place of the 0.
    out.m_iCount = 7;
    EXPECT_EQ(clipper.ClipTexturedPolygonToPlane(plane, ring, tex, 32, &out)->m_iCount, 0);
    EXPECT_EQ(clipper.ClipTexturedPolygonToPlane(plane, ring, tex, 40, &out)->m_iCount, 0);
    // The limit is on the vertices going in. One plane can add one vertex to a convex polygon at
    // most, two new points for at least one cut off, so 31 is the most that surely fits in 32.
    // Here points 14 to 26 fall below x = -0.5, and 31 - 13 + 2 = 20 come out; 32 would leave only
    // 21 and are refused all the same.
    EXPECT_GT(clipper.ClipTexturedPolygonToPlane(plane, ring, tex, 31, &out)->m_iCount, 0);
    EXPECT_LE(out.m_iCount, CClipPolygon::MaxVertices);
}

// --- Sequences ----------------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, ARepeatingElementStartsOnItsGridAndSkipsLateRepeats)
{
    // Same period, different durations: the pair shows that whether a late repeat still starts
    // depends on how long the element lasts. With the first start at 20 the grid is 20, 520, 1020,
    // 1520, 2020. An advance takes the latest grid point that is due, so at 1020 the one at 520 is
    // passed over.
    Sequence("Long", 500.0f, 1000.0f);
    Sequence("Short", 500.0f, 100.0f);
    const struct
    {
        const char* m_sName;
        std::vector<float> m_afElapsed;
        std::vector<float> m_afLastStart;
    } runs[] = {
        // Start time 0: the first start at the first advance; a frame at 2130 is 110 past 2020.
        {"Long", {20, 1020, 2130}, {20, 1020, 2020}},
        // Duration 100: 1670 is 150 past the due repeat at 1520 and skips it; 2030 is 10 past 2020.
        {"Short", {20, 1020, 1670, 2030}, {20, 1020, 1020, 2020}},
    };
    for (const auto& run : runs)
    {
        // A new manager for each run, so that Instance(0) is this run's sequence. It is made
        // without a world, which these effects do not ask for.
        m_pManager = std::make_unique<CFXManager>();
        s_fNow = 1000.0f;
        m_pManager->ExecuteSeq(run.m_sName, &m_Placement, nullptr, -1, nullptr, nullptr);
        ASSERT_EQ(m_pManager->Sequences().Instances().size(), 1u);
        EXPECT_EQ(Instance(0)->m_Objects.m_apObjects.size(), 0u) << "nothing starts in the start call";
        size_t starts = 0;
        for (size_t i = 0; i < run.m_afElapsed.size(); ++i)
        {
            s_fNow = 1000.0f + run.m_afElapsed[i];
            // Read before the update, so that a start shows as a change. An advance that skips its
            // repeat leaves the value alone, as the third one of "Short" does: 1020 before and
            // after.
            const float before = Instance(0)->m_afLastStart[0];
            m_pManager->Sequences().Update();
            EXPECT_EQ(Instance(0)->m_afLastStart[0], run.m_afLastStart[i]) << run.m_sName << " at " << run.m_afElapsed[i];
            starts += Instance(0)->m_afLastStart[0] != before;
            // Every object is drawn, as the manager's render would.
            for (CFXObject* object : Instance(0)->m_Objects.m_apObjects)
                ++object->m_iDrawCount;
            // An update fills both lists and a render would empty them. None runs here, so they
            // are cleared by hand, or objects of earlier frames would pile up in them and be kept
            // past their end.
            m_pManager->m_apDrawList.clear();
            m_pManager->m_apCameraFacingList.clear();
        }
        EXPECT_GT(starts, 0u);
    }
}

TEST_F(CFXRuntimeTest, ARepeatPeriodOfZeroOrLessStartsTheElementOnce)
{
    // NaN is here because every ordered comparison with it is false: a check written as "period <=
    // 0" would let it through to the grid arithmetic.
    for (float period : {0.0f, -500.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        m_pManager = std::make_unique<CFXManager>();
        Sequence("Odd", period, 100.0f);
        s_fNow = 1000.0f;
        m_pManager->ExecuteSeq("Odd", &m_Placement, nullptr, -1, nullptr, nullptr);
        for (int frame = 1; frame <= 5; ++frame)
        {
            s_fNow = 1000.0f + 40.0f * float(frame);
            m_pManager->Sequences().Update();
            m_pManager->m_apCameraFacingList.clear();
        }
        // Five frames of 40 ms reach 200, well past the end of the first start at 40 + 100 = 140.
        // Nothing here counts the object as drawn, and it is still expected in the list, so the
        // number of objects gives the number of starts.
        EXPECT_EQ(Instance(0)->m_Objects.m_apObjects.size(), 1u) << period;
        EXPECT_EQ(Instance(0)->m_afLastStart[0], 40.0f) << period;
    }
}

TEST_F(CFXRuntimeTest, ANeverAdvancedSequenceIsNeverFinished)
{
    // The quad lasts 50 ms and the sequence 100, so the 5000 ms passed below are beyond both.
    Sequence("Once", FLT_MAX, 50.0f);
    m_pGlobal->m_pCurSequence->SetDuration(100.0f);
    m_pManager->ExecuteSeq("Once", &m_Placement, nullptr, -1, nullptr, nullptr);
    s_fNow += 5000.0f;
    CFXSequenceInstance* instance = Instance(0);
    // Time alone does not finish a sequence; it must have been advanced once. Without that rule a
    // long frame right after the start would drop the effect before anyone saw it.
    EXPECT_FALSE(instance->IsFinished());
    // Its first advance starts the due element and hands it to the draw list...
    m_pManager->Sequences().Update();
    EXPECT_EQ(instance->m_iAdvanceCount, 1);
    EXPECT_EQ(m_pManager->m_apCameraFacingList.size(), 1u);
    // Finished already, yet still among the instances: the update that shows the element for the
    // first time must not remove it as well, since the draw list still refers to it.
    EXPECT_TRUE(instance->IsFinished());
    // ...and the next update removes it.
    m_pManager->m_apCameraFacingList.clear();
    m_pManager->Sequences().Update();
    EXPECT_TRUE(m_pManager->Sequences().Instances().empty());
}

TEST_F(CFXRuntimeTest, NamesMatchExactlyAndASequenceNeedsAPlace)
{
    Sequence("Boom", FLT_MAX, 100.0f);
    // Neither a matrix nor a parent is given, so there is no place to put the sequence. The next
    // call has a place but differs in the case of one letter. Both are turned down without an
    // instance.
    m_pManager->ExecuteSeq("Boom", nullptr, nullptr, -1, nullptr, nullptr);
    m_pManager->ExecuteSeq("boom", &m_Placement, nullptr, -1, nullptr, nullptr);
    EXPECT_TRUE(m_pManager->Sequences().Instances().empty());
    // No trace called "Mark" is defined in this test, so the result is -1 with a placement and
    // without. Callers can tell it from the number of a real trace.
    EXPECT_EQ(m_pManager->ExecuteTrace("Mark", nullptr, nullptr, -1, nullptr, nullptr), -1);
    EXPECT_EQ(m_pManager->ExecuteTrace("Mark", &m_Placement, nullptr, -1, nullptr, nullptr), -1);
}

// --- Particle emitters ------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, ContinuousEmissionCarriesFractionsAndStopsAtTheCount)
{
    CFXParticleSystemDefinition& system = System("Smoke");
    system.m_iParticleCount = 100;
    system.m_fParticleLifeTime = 2000.0f;
    system.m_fEmitterLifeTime = 100000.0f;
    system.m_bContinuous = true;
    m_pManager->ExecuteParticle("Smoke", &m_Placement, nullptr, -1, nullptr, nullptr);
    // at() throws if the start failed, where an index would read past the end. The tests step this
    // emitter directly, in seconds, while life times are in milliseconds of the clock; s_fNow
    // stands still, so no particle grows old during these updates.
    CElementArray& emitter = *m_pManager->Particles().Emitters().at(0);
    EXPECT_EQ(emitter.GetUsedCount(), 0);
    // e = 100 / 2000 x 1000 x 0.016 = 0.8: none, then one with 0.6 carried.
    emitter.Update(0.016f);
    EXPECT_EQ(emitter.GetUsedCount(), 0);
    emitter.Update(0.016f);
    EXPECT_EQ(emitter.GetUsedCount(), 1);
    // Two updates give 0.8 + 0.8 = 1.6: one particle is made and 0.6 is kept. Dropping the
    // fraction would mean that an emitter this slow never made one at this frame rate.
    EXPECT_NEAR(emitter.m_fEmissionCarry, 0.6f, 1e-5f);
    // 95 alive and e = 8.3: five more, up to the count.
    emitter.AddParticles(94);
    ASSERT_EQ(emitter.GetUsedCount(), 95);
    // The 0.6 left from before is cleared so that the next update asks for 8.3 exactly. Eight are
    // due, but only 100 - 95 = 5 places are left, and the count wins.
    emitter.m_fEmissionCarry = 0.0f;
    emitter.Update(0.166f);
    EXPECT_EQ(emitter.GetUsedCount(), 100);
}

TEST_F(CFXRuntimeTest, MotionTakesFixedStepsWithTheRemainderCarried)
{
    CFXParticleSystemDefinition& system = System("Burst");
    system.m_iParticleCount = 50;
    system.m_fParticleLifeTime = 100000.0f;
    system.m_fEmitterLifeTime = 100000.0f;
    system.m_fParticleVelocity = 10.0f;
    m_pManager->ExecuteParticle("Burst", &m_Placement, nullptr, -1, nullptr, nullptr);
    CElementArray& emitter = *m_pManager->Particles().Emitters().at(0);
    // Not continuous: all 50 at the start, none afterwards.
    EXPECT_EQ(emitter.GetUsedCount(), 50);
    // Held across the updates below. That works because its life of 100000 ms does not run out:
    // the clock is not moved.
    CFXParticle* particle = emitter.m_apParticles[0];
    // Steps are 0.005 s long and 0.0167 / 0.005 = 3.34. The sums run 3.34, 3.68, 4.02: three
    // steps, three steps, then four, with 0.02 left. The carry is counted in steps, not in
    // seconds.
    const int expectedSteps[3] = {3, 3, 4};
    for (int steps : expectedSteps)
    {
        // The length of the move is compared, not its parts, because the test does not set a
        // direction. Three steps at speed 10 make 0.15, four make 0.2.
        const CVector3 before = particle->m_vPosition;
        emitter.Update(0.0167f);
        const float moved = std::sqrt(particle->m_vPosition.Subtract(before).LengthSquared());
        EXPECT_NEAR(moved, float(steps) * 0.005f * 10.0f, 1e-4f);
    }
    EXPECT_NEAR(emitter.m_fStepCarry, 0.02f, 1e-3f);
    EXPECT_EQ(emitter.GetUsedCount(), 50);
}

TEST_F(CFXRuntimeTest, AParticleHittingTheGroundLeavesItsTraceAboveTheStep)
{
    Trace("Scorch", false);
    CFXParticleSystemDefinition& system = System("Sparks");
    system.m_iParticleCount = 1;
    system.m_fParticleLifeTime = 100000.0f;
    system.m_fEmitterLifeTime = 100000.0f;
    system.m_fParticleVelocity = 0.0f;
    system.m_vForce = {0, -10, 0};
    system.m_sParticleTrace = "Scorch";
    CMatrix4 at = IdentityMatrix;
    // Row 3 of a matrix is its position. The height of 0.01 matters: the fake ground only reports
    // a hit for a segment that starts above y = 0, and this one is crossed within the first few
    // steps.
    at.SetRow(3, {5, 0.01f, 7});
    system.m_afEmitterSize[0] = system.m_afEmitterSize[1] = 0.0f;
    m_pManager->ExecuteParticle("Sparks", &at, nullptr, -1, nullptr, nullptr);
    CElementArray& emitter = *m_pManager->Particles().Emitters().at(0);
    ASSERT_EQ(emitter.GetUsedCount(), 1);
    // Only emitter sizes 0 and 1 are set to zero, so the particle may start off centre in z. Its
    // own z is noted now, because after the update the particle is gone.
    const float startZ = emitter.m_apParticles[0]->m_vPosition.z;
    emitter.Update(0.1f);
    EXPECT_EQ(emitter.GetUsedCount(), 0) << "the particle dies in the frame it hits";
    ASSERT_EQ(m_pManager->Traces().UsedSlots().size(), 1u);
    const CMatrix4* placement = m_pManager->Traces().GetSlot(0)->GetWorldMatrix();
    ASSERT_NE(placement, nullptr);
    const CVector3 p = placement->GetPosition();
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.z, startZ, 1e-4f);
    // 0.1 above the end of the step that crossed the ground: 0.01 - 5 x 0.005.
    EXPECT_NEAR(p.y, 0.01f - 0.025f + 0.1f, 1e-5f);
    // Facing up: built with the up hint (1, 0, 0).
    EXPECT_NEAR(placement->GetRow(2).y, 1.0f, 1e-5f);
    // Row 2 faces along the ground's normal and row 1 lies along the x axis. Either sign will do,
    // hence the absolute value.
    EXPECT_NEAR(std::fabs(placement->GetRow(1).x), 1.0f, 1e-5f);
}

TEST_F(CFXRuntimeTest, EmittersEndByLifeTimeAndOddInputsNeverBlowUp)
{
    CFXParticleSystemDefinition& system = System("Flash");
    system.m_iParticleCount = 10;
    system.m_fParticleLifeTime = 0.0f;  // every particle at once, gone the next frame
    system.m_fEmitterLifeTime = 0.0f;
    system.m_bContinuous = true;
    m_pManager->ExecuteParticle("Flash", &m_Placement, nullptr, -1, nullptr, nullptr);
    ASSERT_EQ(m_pManager->Particles().Emitters().size(), 1u);
    // Same millisecond as its start: stepped, kept.
    m_pManager->Particles().Update();
    EXPECT_EQ(m_pManager->Particles().Emitters().size(), 1u);
    // By the formula of the continuous emitter, a life time of 0 gives an endless rate, and that
    // times a step of 0 is not a number. The emitter has to come out of it with no particles
    // instead of a wild count.
    EXPECT_EQ(m_pManager->Particles().Emitters()[0]->GetUsedCount(), 0) << "dt 0 with life time 0 makes nothing";
    // One millisecond is more than the emitter's life time of 0, so this update removes it. At the
    // very time of its start it was kept.
    s_fNow += 1.0f;
    m_pManager->Particles().Update();
    EXPECT_TRUE(m_pManager->Particles().Emitters().empty());
    // A huge time step (a long stop) is bounded: no hang, no overflow, the carry stays a fraction.
    CFXParticleSystemDefinition& slow = System("Slow");
    slow.m_iParticleCount = 3;
    slow.m_fParticleLifeTime = FLT_MAX;
    slow.m_fEmitterLifeTime = FLT_MAX;
    m_pManager->ExecuteParticle("Slow", &m_Placement, nullptr, -1, nullptr, nullptr);
    CElementArray& emitter = *m_pManager->Particles().Emitters().back();
    // 1e30 s would be 2e32 steps of 0.005 s, far more than an int holds or a loop can run. With
    // infinity the remainder itself can turn into NaN, and the two range checks on the carry catch
    // that too, since NaN fails both.
    emitter.Update(1e30f);
    emitter.Update(std::numeric_limits<float>::infinity());
    EXPECT_GE(emitter.m_fStepCarry, 0.0f);
    EXPECT_LT(emitter.m_fStepCarry, 1.0f);
    EXPECT_EQ(emitter.GetUsedCount(), 3);
}

// Particles end with their emitter: a burst whose particles are made to outlive it is said once
// for the particle system, with both life times, as it starts; the particles are gone with the
// emitter. A continuous emitter, particles that fit, and particles whose life time was never given
// (for ever) say nothing.
TEST_F(CFXRuntimeTest, ABurstWhoseParticlesOutliveItsEmitterIsSaidOnce)
{
    // "Flash" sets the limit: particles that live exactly as long as their emitter fit, and only
    // longer ones are worth a line. "Dust" shows that FLT_MAX counts as not given, though it is
    // longer than any emitter's life.
    const struct
    {
        const char* m_sName;
        bool m_bContinuous;
        float m_fParticleLife;
        float m_fEmitterLife;
        const char* m_sLine;  // "" for none
    } cases[] = {
        {"Sparks", false, 1500.0f, 400.0f,
         "WARNING: the particle system \"Sparks\" emits once, and its emitter lives 400 ms (EmiterLifeTime), but its "
         "particles are made to live 1500 ms (ParticleLifeTime): particles end with their emitter, so they show for "
         "400 ms only. Give the emitter a life time of at least 1500 ms (said once for the particle system)\n"},
        {"Smoke", true, 1500.0f, 400.0f, ""},
        {"Flash", false, 400.0f, 400.0f, ""},
        {"Dust", false, FLT_MAX, 400.0f, ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CFXParticleSystemDefinition& system = System(test.m_sName);
        system.m_iParticleCount = 10;
        system.m_bContinuous = test.m_bContinuous;
        system.m_fParticleLifeTime = test.m_fParticleLife;
        system.m_fEmitterLifeTime = test.m_fEmitterLife;
        // Cleared for each case, so the text compared below comes from its three starts alone. As
        // repeats are forgotten before each start, a single line means that the particle system
        // itself remembers having said it.
        CConsole::Instance().Clear();
        for (int start = 0; start < 3; ++start)
        {
            // Each line in full whenever it is said, not counted as a repeat.
            ForgetCrashLogRepeats();
            m_pManager->ExecuteParticle(test.m_sName, &m_Placement, nullptr, -1, nullptr, nullptr);
        }
        std::string console;
        for (const std::string& line : CConsole::Instance().Lines())
            console += line;
        EXPECT_EQ(console, test.m_sLine);
    }
    // The bursts' particles go with their emitters once these have lived their 400 ms.
    m_pManager->Particles().Update();
    // Four cases of three starts each left twelve emitters, all with a life of 400 ms and started
    // at the same time. 401 ms later none may be left, not even those whose particles were given
    // 1500 ms or no end.
    s_fNow += 401.0f;
    m_pManager->Particles().Update();
    EXPECT_TRUE(m_pManager->Particles().Emitters().empty());
}

// --- Traces and decals ----------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, TraceSlotsAreRecycledOldestFirstAndFreedInOrder)
{
    Trace("Mark", false);
    std::vector<int32_t> serials;
    // 256 starts take every slot, in order from 0 to 255, so the next one finds no free slot.
    for (int i = 0; i < 256; ++i)
        serials.push_back(m_pManager->ExecuteTrace("Mark", &m_Placement, nullptr, -1, nullptr, nullptr));
    CFXTraceManager& traces = m_pManager->Traces();
    EXPECT_EQ(traces.GetSlot(0)->m_iSerial, serials[0]);
    EXPECT_EQ(traces.GetSlot(255)->m_iSerial, serials[255]);
    // The 257th start deletes the oldest trace and takes slot 0.
    const int32_t next = m_pManager->ExecuteTrace("Mark", &m_Placement, nullptr, -1, nullptr, nullptr);
    // Serial numbers go on rising when a slot is reused. That is why a number kept from an old
    // trace cannot delete the new one in its slot.
    EXPECT_GT(next, serials[255]);
    EXPECT_EQ(traces.GetSlot(0)->m_iSerial, next);
    EXPECT_FALSE(m_pManager->DeleteTrace(serials[0])) << "a recycled number names no trace";
    // Freed slots go to the back of the free list: reused in the order they were freed.
    EXPECT_TRUE(m_pManager->DeleteTrace(serials[7]));
    EXPECT_TRUE(m_pManager->DeleteTrace(serials[3]));
    EXPECT_FALSE(m_pManager->DeleteTrace(serials[3]));
    // 7 comes before 3 because it was freed first, not sorted by number. The next start takes from
    // the front, so slot 7 goes and 3 is left.
    EXPECT_EQ(traces.FreeSlots(), (std::vector<int32_t>{7, 3}));
    const int32_t a = m_pManager->ExecuteTrace("Mark", &m_Placement, nullptr, -1, nullptr, nullptr);
    EXPECT_EQ(traces.GetSlot(7)->m_iSerial, a);
    EXPECT_EQ(traces.FreeSlots(), (std::vector<int32_t>{3}));
}

// Adds one clipped trace definition that all decals of a test share. Decal gives it a new size,
// starts it and finds the object; the ground in m_pWorld has to be set before that, because the
// cut is already made when the start returns.
class CDecalTest : public CFXRuntimeTest
{
protected:
    // A decal of the trace's size w x h facing +y at (x, 0, z); -> its vertex positions.
    CFXClippedTraceObject& Decal(float w, float h, float x = 0, float z = 0, float tilt = 0)
    {
        if (!m_pDefinition)
        {
            m_pDefinition = &Trace("Decal", true);
        }
        // The old values are released first: appending alone would leave the size of the previous
        // decal in front of the new one. Width and height are half sizes, so 1 x 1 covers 2 x 2.
        m_pDefinition->m_Width.Release();
        m_pDefinition->m_Height.Release();
        m_pDefinition->m_Width.Append(w);
        m_pDefinition->m_Height.Append(h);
        CMatrix4 at;
        // The tilt is in radians, from straight up towards +x: 0 gives (0,1,0).
        const CVector3 normal = {std::sin(tilt), std::cos(tilt), 0};
        at.BuildFromDirection(normal, {1, 0, 0}, {x, 0, z});
        const int32_t serial = m_pManager->ExecuteTrace("Decal", &at, nullptr, -1, nullptr, nullptr);
        // A start returns a serial number, not a slot, so the slots are searched for it. The cast
        // holds because the definition was made with clipped set.
        for (int32_t slot = 0; slot < CFXTraceManager::SlotCount; ++slot)
            if (m_pManager->Traces().GetSlot(slot) && m_pManager->Traces().GetSlot(slot)->m_iSerial == serial)
                return *static_cast<CFXClippedTraceObject*>(m_pManager->Traces().GetSlot(slot));
        ADD_FAILURE() << "no decal";
        static CFXClippedTraceObject* none = nullptr;
        return *none;
    }
    // Half the length of the cross product of two edges, summed over the triangles. A triangle is
    // 9 floats, three corners that it shares with no other. The winding does not matter, but
    // pieces that overlap are counted twice, which is how a doubled piece would show.
    static float Area(const CFXClippedTraceObject& decal)
    {
        float area = 0.0f;
        for (int t = 0; t < decal.m_iVertexCount / 3; ++t)
        {
            const float* p = &decal.m_afPositions[size_t(t) * 9];
            const CVector3 a = {p[0], p[1], p[2]}, b = {p[3], p[4], p[5]}, c = {p[6], p[7], p[8]};
            CVector3 n;
            b.Subtract(a).Cross(n, c.Subtract(a));
            area += 0.5f * std::sqrt(n.LengthSquared());
        }
        return area;
    }
    // Null until the first Decal of a test; the definition itself lives in the global manager.
    CFXTraceDefinition* m_pDefinition = nullptr;
};

TEST_F(CDecalTest, DecalsAreCutToTheTrianglesUnderThem)
{
    // Ground at y = 0 wound counter-clockwise seen from above, split along x = 0.
    const CTriangle big = Triangle({-100, 0, 100}, {100, 0, 100}, {0, 0, -100});
    const CTriangle left = Triangle({-100, 0, 100}, {0, 0, 100}, {0, 0, -100});
    // Lies beyond the slanted edge of the left triangle, which at z = 10 runs through x = -55. The
    // decal covers x from -1 to 1 there, so this triangle is gathered but must add nothing.
    const CTriangle leftTop = Triangle({-100, 0, -100}, {-100, 0, 100}, {0, 0, -100});
    const CTriangle right = Triangle({0, 0, 100}, {100, 0, 100}, {0, 0, -100});
    // Guards the winding: were the ground facing down, the counts below would say nothing about
    // cutting.
    ASSERT_GT(big.m_vNormal.y, 0.99f);
    // A whole quad is two triangles, 6 vertices. Split along x = 0 it becomes two quads, 12. The
    // tilt of 0.07 radians is 4.0 degrees, just past the 3.6 up to which decals are cut, so the
    // quad stays whole.
    const struct
    {
        const char* m_sCase;
        std::vector<CTriangle> m_aGround;
        float m_fTilt;
        int m_iVertices;
    } cases[] = {
        {"one piece on flat terrain", {big}, 0.0f, 6},
        {"two pieces across coplanar triangles", {left, leftTop, right}, 0.0f, 12},
        {"not clipped past 3.6 degrees", {big}, 0.07f, 6},
        {"a full quad over a gap", {}, 0.0f, 6},
    };
    for (const auto& each : cases)
    {
        m_pWorld->m_aTriangles = each.m_aGround;
        const CFXClippedTraceObject& decal = Decal(1.0f, 1.0f, 0.0f, 10.0f, each.m_fTilt);
        EXPECT_EQ(decal.m_iVertexCount, each.m_iVertices) << each.m_sCase;
        // The area is 4 in every case, 2 x 2: where pieces meet, none of the decal may be lost or
        // doubled.
        EXPECT_NEAR(Area(decal), 4.0f, 1e-3f) << each.m_sCase;
    }
    // Width 10 and height 20 span 20 x 40.
    m_pWorld->m_aTriangles = {};
    const CFXClippedTraceObject& wide = Decal(10.0f, 20.0f);
    EXPECT_NEAR(Area(wide), 800.0f, 1e-2f);
}

TEST_F(CDecalTest, BatchesSplitAtTheBufferAndNeverOverflowIt)
{
    m_pWorld->m_aTriangles = {};
    CFXClippedTraceObject& a = Decal(1, 1);
    CFXClippedTraceObject& b = Decal(1, 1);
    for (CFXClippedTraceObject* decal : {&a, &b})
    {
        // Count and arrays are set together, with 3, 2 and 4 floats a vertex, because drawing
        // reads as many as the count says. The contents do not matter; only the sizes of the draws
        // are looked at.
        decal->m_iVertexCount = 600;
        decal->m_afPositions.assign(600 * 3, 0.0f);
        decal->m_afTexCoords.assign(600 * 2, 0.0f);
        decal->m_afColours.assign(600 * 4, 1.0f);
    }
    m_pManager->Traces().Render(NoCache());
    // 1200 vertices do not fit in one batch, and the split falls between the decals, not inside
    // the second. LastDraws tells only of the latest render.
    EXPECT_EQ(m_pManager->Traces().LastDraws(), (std::vector<int32_t>{600, 600}));
    // One decal of more vertices than the buffer holds goes through it in whole triangles.
    a.m_iVertexCount = 1500;
    a.m_afPositions.assign(1500 * 3, 0.0f);
    a.m_afTexCoords.assign(1500 * 2, 0.0f);
    a.m_afColours.assign(1500 * 4, 1.0f);
    // With no vertices the second decal adds no draw, so both entries below belong to the first:
    // 999 is 333 whole triangles, and the other 501 follow.
    b.m_iVertexCount = 0;
    m_pManager->Traces().Render(NoCache());
    EXPECT_EQ(m_pManager->Traces().LastDraws(), (std::vector<int32_t>{999, 501}));
    // Decals are never counted as drawn: they stay until their slot is reused.
    s_fNow += 1e6f;
    m_pManager->Traces().Render(NoCache());
    EXPECT_EQ(m_pManager->Traces().UsedSlots().size(), 2u);
}

// --- Rain -----------------------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, RainStartsAtTheTopAndKeepsItsDensityWhenStopped)
{
    m_pGlobal->CreateElement(FXKindRain, "Drizzle", 0);
    m_pGlobal->m_pCurRain->m_apTextures.push_back(m_pTexture);
    m_pGlobal->m_pCurRain->m_fDensity = 1000.0f;
    m_pGlobal->CloseCurrentElement();
    m_pManager->StartRain("Drizzle", nullptr);
    // Looked up once and used to the end: stopping and starting again by name works on this same
    // object, as the single entry in m_apRains confirms.
    CFXRainObject* rain = m_pManager->Rains().GetRainObject("Drizzle");
    ASSERT_NE(rain, nullptr);
    ASSERT_EQ(rain->m_iDensity, 1000);
    // Three floats a drop, so i * 3 + 1 is the height, and 1 is the top.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(rain->m_afPositions[size_t(i) * 3 + 1], 1.0f);
    rain->Simulate(IdentityMatrix);
    for (int i = 0; i < 1000; ++i)
        ASSERT_GT(rain->m_afPositions[size_t(i) * 3 + 1], 0.98f) << "every drop near the top in the first frame";
    // The fraction is cut off, not rounded: 1000.7 stays 1000 drops.
    m_pManager->SetRainDensity("Drizzle", 1000.7f);
    EXPECT_EQ(rain->m_iDensity, 1000);
    // 0 stops the rain but is not stored as its density. Otherwise the start below would have no
    // drops to bring back.
    m_pManager->SetRainDensity("Drizzle", 0.0f);
    EXPECT_FALSE(rain->m_bRunning);
    EXPECT_EQ(rain->m_iDensity, 1000);
    m_pManager->StartRain("Drizzle", nullptr);
    EXPECT_EQ(rain->m_afPositions.size(), 3000u);
    EXPECT_EQ(m_pManager->Rains().m_apRains.size(), 1u);
    // A copy, not a reference, so the comparison after the refused speed is with the values from
    // before it.
    const std::vector<float> velocities = rain->m_afVelocities;
    const float speed = rain->m_fSpeed;
    m_pManager->SetRainSpeed("Drizzle", -1.0f);
    EXPECT_EQ(rain->m_fSpeed, speed);
    EXPECT_EQ(rain->m_afVelocities, velocities);
    // An absurd density is refused, keeping the rain as it was.
    m_pManager->SetRainDensity("Drizzle", 1e12f);
    EXPECT_EQ(rain->m_iDensity, 1000);

    // Reset, the drops are back at the top; freed, a start makes them again.
    for (int frame = 0; frame < 50; ++frame)
        rain->Simulate(IdentityMatrix);
    // Makes sure that the 50 frames moved the drops at all; without it the check of the reset
    // could pass with nothing to undo.
    ASSERT_NE(rain->m_afPositions[1], 1.0f);
    rain->ResetPositions();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(rain->m_afPositions[size_t(i) * 3 + 1], 1.0f);
    rain->FreeArrays();
    EXPECT_TRUE(rain->m_afPositions.empty());
    rain->ResetPositions();  // nothing to reset
    m_pManager->StartRain("Drizzle", nullptr);
    EXPECT_EQ(rain->m_afPositions.size(), 3000u);
}

// --- Blinds --------------------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, BlindsMultiplyTheirColoursAndWaitForTheirDelay)
{
    const float colours[2][4] = {{1, 0, 0, 0.5f}, {0.5f, 1, 1, 1}};
    const char* names[2] = {"Red", "Pale"};
    for (int i = 0; i < 2; ++i)
    {
        m_pGlobal->CreateElement(FXKindBlind, names[i], 0);
        CFXBlindDefinition& blind = *m_pGlobal->m_pCurBlind;
        blind.m_Colour.Append({colours[i][0], colours[i][1], colours[i][2]});
        blind.m_Alpha.Append(colours[i][3]);
        m_pGlobal->CloseCurrentElement();
    }
    // Only a delay of exactly 0 starts inside the call. A negative one is overdue already and
    // still waits for the next update, so the order in which blinds appear does not hang on the
    // sign.
    m_pManager->ExecuteBlind("Red", 0.0, nullptr);
    EXPECT_EQ(m_pManager->Blinds().m_Blinds.m_apObjects.size(), 1u) << "a delay of 0 starts at once";
    m_pManager->ExecuteBlind("Pale", -5.0, nullptr);
    EXPECT_EQ(m_pManager->Blinds().m_Blinds.m_apObjects.size(), 1u) << "any other delay waits for an update";
    m_pManager->Blinds().Update();
    EXPECT_EQ(m_pManager->Blinds().m_Blinds.m_apObjects.size(), 2u);
    m_pManager->Blinds().Render();
    float colour[4];
    // The array has no values of its own, so the test stops here if there is no colour to give.
    // The product is taken part by part: red 1 x 0.5, green 0 x 1, blue 0 x 1, alpha 0.5 x 1.
    ASSERT_TRUE(m_pManager->Blinds().LastColour(colour));
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 0.5f);
}

// --- Effects that follow an object ------------------------------------------------------------------

TEST_F(CFXRuntimeTest, AGoingObjectTakesItsSequenceEmitterAndTraceAlongAtOnce)
{
    Sequence("Halo", 100.0f, 1000.0f);
    Trace("Mark", false);
    CFXParticleSystemDefinition& system = System("Trail");
    system.m_iParticleCount = 5;
    system.m_fParticleLifeTime = 10000.0f;
    system.m_fEmitterLifeTime = 10000.0f;
    // Made with new because the test deletes it halfway, which runs the detaching in its
    // destructor. The sequence and the emitter get no matrix, so the parent alone gives them a
    // place.
    auto* parent = new CFakeParent;
    m_pManager->ExecuteSeq("Halo", nullptr, parent, -1, nullptr, nullptr);
    m_pManager->ExecuteParticle("Trail", nullptr, parent, -1, nullptr, nullptr);
    m_pManager->ExecuteTrace("Mark", &m_Placement, parent, -1, nullptr, nullptr);
    // The sequence's quads follow the object too.
    for (int frame = 1; frame <= 5; ++frame)
    {
        // Steps of 120 ms against a repeat of 100: each frame has a repeat due. A quad lasts 1000
        // ms and the frames take 600, so the started ones are all still there.
        s_fNow += 120.0f;
        m_pManager->Sequences().Update();
        m_pManager->m_apDrawList.clear();
        m_pManager->m_apCameraFacingList.clear();
    }
    ASSERT_GE(Instance(0)->m_Objects.m_apObjects.size(), 2u);
    // The sequence, the emitter and the trace make three placements, and at least two quads bring
    // it to five or more.
    EXPECT_GT(parent->m_apPlacements.size(), 4u);
    delete parent;
    // No update lies between the delete and these checks, so the effects have to go in the
    // detaching itself and not at the next frame.
    EXPECT_TRUE(m_pManager->Sequences().Instances().empty());
    EXPECT_TRUE(m_pManager->Particles().Emitters().empty());
    EXPECT_TRUE(m_pManager->Traces().UsedSlots().empty());
    EXPECT_EQ(m_pManager->Traces().FreeSlots().size(), 256u);
    // The managers go on without them.
    s_fNow += 100.0f;
    // Updates after the parent is gone must not reach for it through something left behind.
    m_pManager->Sequences().Update();
    m_pManager->Particles().Update();
}

TEST_F(CFXRuntimeTest, AnEffectFrozenToTheWorldStaysWhereItStandsAndOutlivesItsParent)
{
    CFXParticleSystemDefinition& system = System("Trail");
    system.m_fParticleLifeTime = 10000.0f;
    system.m_fEmitterLifeTime = 10000.0f;
    auto* parent = new CFakeParent;
    parent->m_Matrix.SetRow(3, {5, 0, 0});
    m_pManager->ExecuteParticle("Trail", nullptr, parent, -1, nullptr, nullptr);
    CElementArray& emitter = *m_pManager->Particles().Emitters().at(0);
    CMatrix4 above = IdentityMatrix;
    above.SetRow(3, {0, 1, 0});
    // With a parent the matrix is an offset from it: the parent at (5,0,0) and the offset (0,1,0)
    // place the emitter at (5,1,0).
    emitter.SetMatrix(above);
    EXPECT_EQ(emitter.m_iMode, CFXPlacement::ModeRelative);
    EXPECT_EQ(emitter.GetParentTransform(), &parent->m_Node);
    EXPECT_EQ(emitter.GetParentMeshObject(), nullptr);
    parent->m_bMesh = true;
    EXPECT_EQ(emitter.GetParentMeshObject(), parent);

    // Freezing works out the place once, stores it as the emitter's own matrix and leaves the
    // parent's list. Hence x stays 5 below when the parent goes to 50.
    EXPECT_TRUE(emitter.FreezeToWorld());
    EXPECT_EQ(emitter.m_iMode, CFXPlacement::ModeMatrix);
    EXPECT_TRUE(parent->m_apPlacements.empty());
    EXPECT_EQ(emitter.GetParentTransform(), nullptr);
    EXPECT_EQ(emitter.GetParentMeshObject(), nullptr);
    parent->m_Matrix.SetRow(3, {50, 0, 0});  // the parent moves on without it
    ASSERT_NE(emitter.GetWorldMatrix(), nullptr);
    EXPECT_EQ(emitter.GetWorldMatrix()->GetPosition().x, 5.0f);
    EXPECT_EQ(emitter.GetWorldMatrix()->GetPosition().y, 1.0f);
    delete parent;
    EXPECT_EQ(m_pManager->Particles().Emitters().size(), 1u) << "no longer the parent's to take along";
    // Returns false when there is no parent any more, so a second call is harmless and can be told
    // from the first.
    EXPECT_FALSE(emitter.FreezeToWorld()) << "nothing left to freeze from";

    // A cleared object forgets its start, its parameters (which are the caller's again) and its
    // parent, whose going no longer reaches it.
    CFXQuadElement& quad = Sequence("Glow", 1000.0f, 1000.0f);
    auto* other = new CFakeParent;
    CFXInstanceParams* params = quad.CreateInstanceParams(nullptr);
    // The constructor enters the object in the parent's list at once, which the check below counts
    // on. The parameters are made by the test and lent to it.
    auto* object = new CFXExplObject(s_fNow, static_cast<CFXQuadParams*>(params), nullptr, other, -1, nullptr);
    ASSERT_EQ(other->m_apPlacements.size(), 1u);
    object->Clear();
    EXPECT_EQ(object->m_fStartTime, 0.0f);
    EXPECT_EQ(object->m_pParams, nullptr);
    EXPECT_EQ(object->m_pParent, nullptr);
    EXPECT_TRUE(other->m_apPlacements.empty());
    // The parent goes before the object, on purpose in this order: a link left on either side
    // would show now.
    delete other;
    delete object;
    delete params;  // still whole: the object did not delete it
}

TEST_F(CFXRuntimeTest, AParticleAgesOverItsLifeAndTheDefaultOneLivesForEver)
{
    // The birth time is the clock at construction, 1000, and the age is the part of the life of
    // 1000 ms that has passed: at 1250 it is 250 / 1000 = 0.25. A clock behind the birth, 900,
    // gives 0 and not -0.1.
    CFXParticle particle({1, 2, 3}, 2.0f, {0, 0, 0}, 1000.0f);
    const struct
    {
        float m_fNow, m_fAge;
    } ages[] = {{1000.0f, 0.0f}, {1250.0f, 0.25f}, {2000.0f, 1.0f}, {900.0f, 0.0f}};
    for (const auto& each : ages)
    {
        s_fNow = each.m_fNow;
        EXPECT_FLOAT_EQ(particle.GetAge(), each.m_fAge) << each.m_fNow;
    }
    s_fNow = 3000.0f;
    const CFXParticle idle;
    EXPECT_EQ(idle.GetTypeId(), FXTypeParticle);
    EXPECT_EQ(idle.m_vPosition.x, 0.0f);
    EXPECT_EQ(idle.m_fMass, 0.0f);
    // The largest float stands in for 1 / 0, so sums with it do not start from infinity. The life
    // time uses the same value for "for ever": at 1e9 ms the age is about 3e-30, not exactly 0.
    EXPECT_EQ(idle.m_fInverseMass, std::numeric_limits<float>::max());
    EXPECT_EQ(idle.m_fLifeTime, std::numeric_limits<float>::max());
    EXPECT_EQ(idle.m_fBirthTime, 3000.0f);
    EXPECT_EQ(idle.m_pVisual, nullptr);
    s_fNow = 1e9f;
    EXPECT_LT(idle.GetAge(), 1e-20f);
}

TEST_F(CFXRuntimeTest, ADecalsCornersTakeFrameZeroOfItsTexture)
{
    CFXTexture& texture = m_pGlobal->StartTexture("Part");
    texture.m_iWidth = texture.m_iHeight = 64;
    texture.AddFrame(16, 0, 48, 32);
    CFXTraceDefinition& trace = Trace("Spot", true);
    // Replaces the texture the helper put in, and does so before the start, because the object is
    // made from the definition.
    trace.m_apTextures = {&texture};
    const int32_t serial = m_pManager->ExecuteTrace("Spot", &m_Placement, nullptr, -1, nullptr, nullptr);
    const CFXObject* decal = nullptr;
    for (int32_t slot = 0; slot < CFXTraceManager::SlotCount && !decal; ++slot)
        if (m_pManager->Traces().GetSlot(slot) && m_pManager->Traces().GetSlot(slot)->m_iSerial == serial)
            decal = m_pManager->Traces().GetSlot(slot);
    ASSERT_NE(decal, nullptr);
    float corners[4][2];
    static_cast<const CFXClippedTraceObject*>(decal)->GetCornerTexCoords(corners);
    const CFXTexture::SFrame& frame = *texture[0];
    // Counter-clockwise from the lower left. A frame that covers only part of the texture is used
    // so that its edges differ from those of the full picture.
    const float expected[4][2] = {{frame.m_fLeft, frame.m_fBottom},
                                  {frame.m_fRight, frame.m_fBottom},
                                  {frame.m_fRight, frame.m_fTop},
                                  {frame.m_fLeft, frame.m_fTop}};
    // If both edges were equal, a left and right mix-up would pass unseen.
    EXPECT_NE(frame.m_fLeft, frame.m_fRight);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(corners[i][0], expected[i][0]) << i;
        EXPECT_EQ(corners[i][1], expected[i][1]) << i;
    }
}

// --- Piece meshes -------------------------------------------------------------------------------------

TEST_F(CFXRuntimeTest, APieceMeshCubeCutTwoByOneByOneFliesApartInTwoPieces)
{
    CTestFolder folder;
    folder.WriteFile("cube.3da", WriteMesh3DA(MakeTexturedCube("", false)));
    CFXParticleSystemDefinition& system = System("Shatter");
    system.m_fParticleLifeTime = 5000.0f;
    system.m_fEmitterLifeTime = 5000.0f;
    system.m_fParticleVelocity = 4.0f;
    // Set to true only to be overruled: the piece emitter turns it off, since the pieces come
    // once, all together.
    system.m_bContinuous = true;
    auto* pieces = new CFXMeshDefinition;
    pieces->m_sMeshFile = "cube.3da";
    // Only the first grid number is set. The count of 2 below holds because the other two
    // directions stay uncut.
    pieces->m_afGrid[0] = 2;
    ASSERT_TRUE(system.SetParticle(CFXParticleSystemDefinition::ParticlePieceMesh, pieces));
    CMatrix4 at = IdentityMatrix;
    at.SetRow(3, {3, 4, 5});
    m_pManager->ExecuteParticle("Shatter", &at, nullptr, -1, nullptr, nullptr);
    CElementArray& emitter = *m_pManager->Particles().Emitters().at(0);
    EXPECT_EQ(emitter.GetTypeId(), FXTypePieceMeshEmitter);
    // The emitter writes its settings into the shared definition.
    EXPECT_FALSE(system.m_bContinuous);
    EXPECT_EQ(system.m_iParticleCount, 2);
    // The box keeps its low corner in 0 to 2 and its high corner from 3 on, so this difference is
    // the width in x.
    EXPECT_EQ(system.m_afEmitterSize[0], pieces->m_afMeshBox[3] - pieces->m_afMeshBox[0]);
    ASSERT_EQ(emitter.GetUsedCount(), 2);
    for (int x = 0; x < 2; ++x)
    {
        CFXParticle& particle = *emitter.m_apParticles[size_t(x)];
        // Both pieces start at the emitter's x of 3, not each at its own cell; which part of the
        // cube a particle shows comes from the cell of its visual.
        EXPECT_EQ(particle.m_vPosition.x, 3.0f);
        EXPECT_EQ(particle.m_vPosition.z, 5.0f);
        ASSERT_NE(particle.m_pVisual, nullptr);
        // The type is checked before the cast below, which does not check it itself. The cells
        // come in grid order, 0 and then 1.
        ASSERT_EQ(particle.m_pVisual->GetTypeId(), FXTypePieceMeshObject);
        EXPECT_EQ(static_cast<CFXPieceMeshObject*>(particle.m_pVisual)->m_vCell.x, float(x));
        EXPECT_NE(pieces->GetPiece(x, 0, 0), nullptr);
    }
    // They move apart from the emitter's origin and keep their pieces.
    emitter.Update(0.1f);
    EXPECT_NE(emitter.m_apParticles[0]->m_vPosition.z, 5.0f);
    EXPECT_EQ(emitter.GetUsedCount(), 2);
}
}  // namespace
