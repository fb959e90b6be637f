#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "core/Console.h"
#include "landscape/Landscape.h"
#include "net/Net.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

// Levels without the Java VM: traces through terrain, objects and trees, and the level's object
// lists, which hold each object once and free each object once.
namespace
{
// Ground at y = 0.
class CFlatTerrain : public CTerrain
{
public:
    bool TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace* record) override
    {
        if (!(start.y > 0.0f && end.y <= 0.0f))
            return false;
        const float t = start.y / (start.y - end.y);
        end = start.Add(end.Subtract(start).Scale(t));
        if (record)
            record->m_vNormal = {0.0f, 1.0f, 0.0f};
        return true;
    }
};

// One tree: the plane x = m_fX.
class CTreeWall : public CTrees
{
public:
    explicit CTreeWall(float x) : CTrees(nullptr), m_fX(x) {}
    bool TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace*) override
    {
        if (!(start.x < m_fX && end.x >= m_fX))
            return false;
        const float t = (m_fX - start.x) / (end.x - start.x);
        end = start.Add(end.Subtract(start).Scale(t));
        return true;
    }
    float m_fX;
};

// A box that traces as one.
class CSolidBox : public CBoxObject
{
public:
    explicit CSolidBox(const CVector3& half) : CBoxObject(half) {}
    bool Trace(const CVector3& start, CVector3& end, CTraceRecord* record) override
    {
        return m_LocalBox.IntersectSegmentLocal(GetNode(), start, end, record ? &record->m_vNormal : nullptr, nullptr);
    }
};

class CLevelTest : public testing::Test
{
protected:
    CLevelTest() { m_Level.GetGrid().Build(100, 100, MakeBox(-1000, -1000, -1000, 1000, 1000, 1000)); }

    CTestFolder m_Folder;
    CTestWorldHost m_Host;
    CLevel m_Level {static_cast<CScriptClass*>(nullptr)};
};

TEST_F(CLevelTest, TracesAnswerTheNearestHitAndNeverHitTheExcludedObject)
{
    m_Level.SetTerrain(new CFlatTerrain());
    m_Level.SetTrees(new CTreeWall(30.0f));
    auto* box = new CSolidBox({5, 5, 5});
    box->SetWorldPosition({20, 70, 0});
    m_Level.AddControlObject(box);

    const CVector3 start = {0, 100, 0};
    struct SCase
    {
        const char* m_sWhat;
        CControlObject* m_pExcluded;
        int (CLevel::*m_pTrace)(const CVector3&, CVector3&, CTraceRecord*);
        int m_iResult;
        float m_fEndX;
    } cases[] = {
        {"object in front of tree and terrain", nullptr, &CLevel::TraceAll, TraceHitObject, 15.0f},
        {"object excluded: the tree", box, &CLevel::TraceAll, TraceHitTrees, 30.0f},
        {"no trees: terrain behind the object", box, &CLevel::TraceTerrainObjects, TraceHitTerrain, 50.0f},
        {"objects and trees", nullptr, &CLevel::TraceObjectsTrees, TraceHitObject, 15.0f},
        {"terrain and trees", nullptr, &CLevel::TraceTerrainTrees, TraceHitTrees, 30.0f},
        {"objects only, excluded", box, &CLevel::TraceObjects, TraceHitNothing, 100.0f},
    };
    for (const SCase& c : cases)
    {
        CVector3 end = {100, -100, 0};
        CTraceRecord record;
        record.m_iOptions = CTraceRecord::WantNormal;
        record.m_pExcluded = c.m_pExcluded;
        EXPECT_EQ((m_Level.*c.m_pTrace)(start, end, &record), c.m_iResult) << c.m_sWhat;
        EXPECT_NEAR(end.x, c.m_fEndX, 1e-3f) << c.m_sWhat;
        if (c.m_iResult == TraceHitObject)
        {
            EXPECT_EQ(record.m_pHitObject, box) << c.m_sWhat;
            EXPECT_NEAR(record.m_vNormal.x, -1.0f, 1e-5f) << c.m_sWhat;
        }
    }

    // A child in no grid, nearer along the segment, is traced with its parent unless it is the
    // excluded one.
    auto* child = new CSolidBox({5, 5, 5});
    box->AttachChild(child, false);
    child->SetLocalPosition({-15, 20, 0});
    CVector3 end = {100, -100, 0};
    CTraceRecord record;
    EXPECT_EQ(m_Level.TraceObjects(start, end, &record), TraceHitObject);
    EXPECT_EQ(record.m_pHitObject, child);
    end = {100, -100, 0};
    record.m_pExcluded = child;
    EXPECT_EQ(m_Level.TraceObjects(start, end, &record), TraceHitObject);
    EXPECT_EQ(record.m_pHitObject, box);

    // Only objects with 0x1, 0x8 and the record's mask take part.
    record.m_pExcluded = nullptr;
    record.m_uFlagMask = 0x20;
    box->SetFlags(0x9);
    child->SetFlags(0x9);
    end = {100, -100, 0};
    EXPECT_EQ(m_Level.TraceObjects(start, end, &record), TraceHitNothing);
    record.m_uFlagMask = 0;
    box->SetFlags(0x1);
    end = {100, -100, 0};
    EXPECT_EQ(m_Level.TraceObjects(start, end, nullptr), TraceHitNothing);
    delete child;
}

TEST_F(CLevelTest, ATraceWithoutTerrainLeavesTheSegmentAlone)
{
    CVector3 end = {100, -100, 0};
    EXPECT_EQ(m_Level.TraceTerrain({0, 100, 0}, end, nullptr), TraceHitNothing);
    EXPECT_EQ(m_Level.TraceAll({0, 100, 0}, end, nullptr), TraceHitNothing);
    EXPECT_FLOAT_EQ(end.x, 100.0f);
    EXPECT_FLOAT_EQ(end.y, -100.0f);
}

// Counts its deletions.
class CCounted : public CBoxObject
{
public:
    explicit CCounted(int* deleted) : m_pDeleted(deleted) {}
    ~CCounted() override { ++*m_pDeleted; }
    int* m_pDeleted;
};

TEST_F(CLevelTest, EachObjectIsListedOnceAndFreedOnce)
{
    int deleted = 0;
    auto* level = new CLevel(static_cast<CScriptClass*>(nullptr));
    level->GetGrid().Build(100, 100, MakeBox(-1000, -1000, -1000, 1000, 1000, 1000));
    auto* inGrid = new CCounted(&deleted);
    auto* outOfGrid = new CCounted(&deleted);
    auto* wandering = new CCounted(&deleted);
    level->AddControlObject(inGrid);
    level->AddControlObject(outOfGrid);
    level->AddOutOfGridObject(outOfGrid);
    level->AddOutOfGridObject(outOfGrid);
    EXPECT_TRUE(level->IsOutOfGridObject(outOfGrid));
    EXPECT_EQ(level->GetGrid().GetObjectCount(), 1);

    // Back into the grid: out of the out-of-grid list.
    level->AddControlObject(wandering);
    level->AddOutOfGridObject(wandering);
    level->AddControlObject(wandering);
    EXPECT_FALSE(level->IsOutOfGridObject(wandering));
    EXPECT_EQ(level->GetGrid().GetObjectCount(), 2);

    // An object of another level moves over.
    CConsole::Instance().Clear();
    m_Level.AddControlObject(wandering);
    EXPECT_EQ(wandering->GetLevel(), &m_Level);
    EXPECT_EQ(wandering->GetGrid(), &m_Level.GetGrid());
    EXPECT_EQ(level->GetGrid().GetObjectCount(), 1);
    EXPECT_EQ(CConsole::Instance().Lines().size(), 1u);
    m_Level.RemoveControlObject(wandering);
    EXPECT_EQ(wandering->GetGrid(), nullptr);
    EXPECT_EQ(wandering->GetLevel(), &m_Level);

    // A plain object in the frame list once, at the end.
    CGSObject plain(static_cast<CScriptClass*>(nullptr));
    CGSObject other(static_cast<CScriptClass*>(nullptr));
    m_Level.ActivateObject(&plain);
    m_Level.ActivateObject(&other);
    m_Level.ActivateObject(&plain);
    EXPECT_TRUE(m_Level.IsFrameObject(&plain));
    m_Level.DeactivateObject(&plain);
    EXPECT_FALSE(m_Level.IsFrameObject(&plain));
    m_Level.DeactivateObject(&other);

    delete level;
    EXPECT_EQ(deleted, 2);
    delete wandering;
    EXPECT_EQ(deleted, 3);
}

TEST_F(CLevelTest, VisibilityRangesAndTheEmptyLevel)
{
    EXPECT_TRUE(m_Level.GetWater() != nullptr);
    EXPECT_EQ(m_Level.GetTerrain(), nullptr);
    EXPECT_EQ(m_Level.GetSky(), nullptr);
    EXPECT_EQ(m_Level.GetFogRecord().m_iFlags, 1);
    EXPECT_FLOAT_EQ(m_Level.GetFogRecord().m_fRed * 255.0f, 85.0f);
    EXPECT_FLOAT_EQ(m_Level.GetExtents().y, 100000.0f);
    struct SCase
    {
        float m_fNear, m_fFar, m_fNearAfter, m_fFarAfter;
    } cases[] = {{40000, 30000, 30000, 30000}, {-5, 10, 0, 10}, {std::nanf(""), 7, 0, 7}, {5, -1, 0, 0}};
    for (const SCase& c : cases)
    {
        m_Level.SetObjectsVisibilityRange(c.m_fNear, c.m_fFar);
        EXPECT_FLOAT_EQ(m_Level.GetObjectNearRange(), c.m_fNearAfter);
        EXPECT_FLOAT_EQ(m_Level.GetObjectFarRange(), c.m_fFarAfter);
    }
}
TEST_F(CLevelTest, ConsoleSwitchesActOnTheCurrentLevel)
{
    m_Host.m_pCurrent = &m_Level;
    CConsole& console = CConsole::Instance();
    console.Execute("ToggleTerrain");
    console.Execute("ToggleWater");
    EXPECT_FALSE(m_Level.GetRenderSwitch(CLevel::RenderTerrain));
    EXPECT_FALSE(m_Level.GetRenderSwitch(CLevel::RenderWater));
    EXPECT_TRUE(m_Level.GetRenderSwitch(CLevel::RenderGrass));
    const bool treesBlocked = BlockMoveSwitches().m_bTrees;
    console.Execute("ToggleTrees");
    EXPECT_FALSE(m_Level.GetRenderSwitch(CLevel::RenderTrees));
    EXPECT_NE(BlockMoveSwitches().m_bTrees, treesBlocked);
    const bool effects = CLevel::EffectsOn();
    console.Execute("ToggleFX");
    EXPECT_NE(CLevel::EffectsOn(), effects);

    m_Level.GetOrCreatePathFinder();
    console.Execute("pfv 3");
    EXPECT_TRUE(CPathFinder::DisplayOn());
    EXPECT_FLOAT_EQ(m_Level.GetPathFinder()->GetDisplayValue(), 3.0f);
    console.Execute("PathFinderVisualisation 0");
    EXPECT_FALSE(CPathFinder::DisplayOn());
    // The timings are console variables of the page "simulation".
    EXPECT_NE(console.FindVariable("UpdatePhysics"), nullptr);
    EXPECT_NE(console.FindGroup("simulation"), nullptr);

    // A second level alive beside the first (a menu and a game) finds its commands there, silently.
    console.Clear();
    {
        CLevel second {static_cast<CScriptClass*>(nullptr)};
    }
    for (const std::string& line : console.Lines())
        EXPECT_EQ(line.find("Can't register command"), std::string::npos) << line;
    console.Execute("ToggleWater");
    EXPECT_TRUE(m_Level.GetRenderSwitch(CLevel::RenderWater)) << "the commands still act on the current level";
}

TEST_F(CLevelTest, AnEditorViewLooksAtTheWholeGridOfTheFirstListedLevel)
{
    m_Level.GetGrid().Build(100, 100, MakeBox(0, 0, 0, 1000, 2000, 1000));
    m_Host.m_apModules.push_back(&m_Level);
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    camera.GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30});
    EXPECT_STREQ(camera.GetEditorViewName(), "Perspective");
    camera.SetEditorView(CCamera::EditorTop);
    EXPECT_STREQ(camera.GetEditorViewName(), "Top");
    const CMatrix4& world = camera.GetFrustum().GetWorldMatrix();
    EXPECT_FLOAT_EQ(world.GetPosition().y, 2000.0f);
    EXPECT_FLOAT_EQ(world.GetPosition().x, 10.0f);
    EXPECT_NEAR(world.GetRow(2).y, 1.0f, 1e-5f);  // the direction row turned up: looking down
    camera.SetEditorView(CCamera::EditorLeft);
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetWorldMatrix().GetPosition().x, 0.0f);
    camera.LeaveEditorView();
    EXPECT_STREQ(camera.GetEditorViewName(), "Perspective");
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetWorldMatrix().GetPosition().z, 30.0f);
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetNear(), 100.0f);
    EXPECT_FLOAT_EQ(camera.GetFrustum().GetFar(), 50000.0f);
    m_Host.m_apModules.clear();
}

TEST_F(CLevelTest, CollisionQueriesAppendToAPagedArray)
{
    auto* a = new CBoxObject();
    auto* b = new CBoxObject();
    a->SetWorldPosition({10, 0, 10});
    b->SetWorldPosition({20, 0, 20});
    b->SetFlags(0x1);
    m_Level.AddControlObject(a);
    m_Level.AddControlObject(b);
    CPagedArray<CControlObject*> found(10);
    *found.GetAt(0) = nullptr;
    m_Level.GetGrid().QueryBoxToArray(found, MakeBox(0, -1, 0, 30, 1, 30), 0x21, false);
    ASSERT_EQ(found.GetCount(), 2);
    EXPECT_EQ(*found.GetAt(1), a);
    m_Level.GetGrid().QueryBoxArray(found, MakeBox(0, -1, 0, 30, 1, 30), false);
    EXPECT_EQ(found.GetCount(), 4);
}
// The network hosts in the level's step: the client's error is reported first; a client joins
// its server when a level is initialised.
TEST_F(CLevelTest, LevelStepReportsTheNetworkHostsErrorsAndInitialisationConnectsTheClient)
{
    CTestEngine engine;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    auto* server = new CNetServer(0, 0, "", 0, options);
    engine->m_NetServer.Adopt(server);
    ASSERT_FALSE(CNetErrorState::IsSet());
    auto* client = new CNetClient(server->GetBoundGamePort(), server->GetBoundCommPort(), options);
    engine->m_NetClient.Adopt(client);
    client->SetServer("127.0.0.1", server->GetBoundGamePort(), server->GetBoundCommPort());

    CNetErrorState::Set(CNetErrorState::ErrorGamePacketSend, CNetErrorState::SideServer, 1);
    m_Level.Update();
    EXPECT_FALSE(CNetErrorState::IsSet());
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[CClient::HandleHostError]: NET ERROR\n"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[CServer::HandleHostError]: NET ERROR\n"), 0);

    // Initialisation returns once the server's game time has come.
    m_Level.InitObject();
    ASSERT_NE(client->GetServerLink(), nullptr);
    EXPECT_TRUE(client->IsRegistered());
    EXPECT_EQ(server->GetNewClientCount(), 1u);
    // No replication manager yet: the new client waits, frame after frame.
    m_Level.Update();
    EXPECT_EQ(server->GetNewClientCount(), 1u);
    engine->m_NetClient.Release();
    engine->m_NetServer.Release();
}

// An object whose class updates: counts its updates and runs what the test gives it from the
// first update after it is armed, as a Java handler of the walk would.
class CBusyObject : public CControlObject
{
public:
    CBusyObject() : CControlObject(static_cast<CScriptClass*>(nullptr)) {}
    void Update(float) override
    {
        ++m_iUpdates;
        if (m_Action)
            std::exchange(m_Action, nullptr)();
    }
    int m_iUpdates = 0;
    std::function<void()> m_Action;
};

// The level's step passes over objects with nothing to update and no model running, and steps
// every other as before: what moves, updates or gains a model, a child or a sound after standing
// still is stepped again, also when the change comes from inside the step.
TEST_F(CLevelTest, ObjectsStandingStillArePassedOverAndSteppedAgainOnceTheyChange)
{
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    CViewList& views = m_Level.GetViews();
    views.ActivateView(views.AddView(&camera, 0, 0, 800, 600));
    auto place = [&](CControlObject* object, float x) {
        m_Level.AddControlObject(object);
        object->SetWorldPosition({x, 0.0f, 0.0f});
        return object;
    };
    auto stepsOf = [](CControlObject* object) {
        return object->GetMovementModel() ? object->GetMovementModel()->GetStepCount() : -1;
    };
    // Grid order is newest first within a cell: the busy object comes before the still ones of
    // its cell, so that what it changes in its update lies ahead of the walk.
    CControlObject* stillLater = place(new CControlObject(static_cast<CScriptClass*>(nullptr)), 10.0f);
    CControlObject* gainsChild = place(new CControlObject(static_cast<CScriptClass*>(nullptr)), 20.0f);
    auto* busy = static_cast<CBusyObject*>(place(new CBusyObject, 30.0f));
    CControlObject* still = place(new CControlObject(static_cast<CScriptClass*>(nullptr)), 500.0f);
    CControlObject* moving = place(new CControlObject(static_cast<CScriptClass*>(nullptr)), 600.0f);
    moving->SetPhysicsType(PhysicsBallistic);

    float time = 0.0f;
    auto step = [&] {
        m_Host.m_fTime = time;
        m_Level.Update();
        // Shorter than the physics step, and exact: one sub-step a step.
        time += 0.0625f;
    };
    for (int i = 0; i < 3; ++i)
        step();
    // The first step has no time: no physics.
    EXPECT_EQ(busy->m_iUpdates, 3);
    EXPECT_EQ(stepsOf(moving), 2);
    EXPECT_LT(moving->GetWorldPosition().y, 0.0f);
    EXPECT_EQ(stepsOf(still), -1);

    // Given a model between steps, switched off and on again.
    still->SetPhysicsType(PhysicsBallistic);
    step();
    EXPECT_EQ(stepsOf(still), 1);
    still->SetPhysicsActive(false);
    step();
    EXPECT_EQ(stepsOf(still), 1);
    still->SetPhysicsActive(true);
    step();
    EXPECT_EQ(stepsOf(still), 2);
    EXPECT_EQ(stepsOf(moving), 5);

    // Given a model by another object's update: stepped by the physics of the same step.
    busy->m_Action = [&] { stillLater->SetPhysicsType(PhysicsBallistic); };
    step();
    EXPECT_EQ(stepsOf(stillLater), 1);

    // Given a child outside the grid by an update earlier in the walk: the child's update comes
    // in the same walk, as part of its new parent's.
    auto child = std::make_unique<CBusyObject>();
    busy->m_Action = [&] { gainsChild->AttachChild(child.get(), false); };
    step();
    EXPECT_EQ(child->m_iUpdates, 1);
    step();
    EXPECT_EQ(child->m_iUpdates, 2);
    EXPECT_EQ(busy->m_iUpdates, 9);
    child->DetachFromParent(false);
    step();
    EXPECT_EQ(child->m_iUpdates, 2);
    EXPECT_EQ(stepsOf(stillLater), 4);
    EXPECT_EQ(stepsOf(still), 6);
}

} // namespace
