#include "WorldVmTestSupport.h"

#include "core/GameTimer.h"
#include "physics/Physics.h"
#include "platform/HandleTable.h"

#include <gtest/gtest.h>

// Levels with Java: the update, objects Java deletes during it, activation, and the natives of
// ControlObject and of the game-wide object queries as game code calls them.
namespace
{
class CLevelVmTest : public CWorldVmTest
{
protected:
    // A probe of the level's grid at a position.
    CControlObject* Probe(CLevel* level, const char* name, const CVector3& position)
    {
        auto* probe = Create<CControlObject>("WorldProbe", level, name);
        level->AddControlObject(probe);
        probe->SetWorldPosition(position);
        return probe;
    }

    CCamera* ViewCamera(CLevel* level, const char* name, const CVector3& position)
    {
        auto* camera = Create<CCamera>("WorldCamera", level, name);
        camera->GetFrustum().SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position);
        CViewList& views = level->GetViews();
        views.ActivateView(views.AddView(camera, 0, 0, 400, 300));
        return camera;
    }

    void SetJavaFlag(CGSObject* object, const char* field)
    {
        JNIEnv* env = Env();
        jclass classRef = env->GetObjectClass(object->GetPeer());
        env->SetBooleanField(object->GetPeer(), env->GetFieldID(classRef, field, "Z"), JNI_TRUE);
        env->DeleteLocalRef(classRef);
    }

    void SetJavaObject(CGSObject* object, const char* field, jobject value)
    {
        JNIEnv* env = Env();
        jclass classRef = env->GetObjectClass(object->GetPeer());
        env->SetObjectField(object->GetPeer(), env->GetFieldID(classRef, field, "LGameObject;"), value);
        env->DeleteLocalRef(classRef);
    }

    static std::vector<float> Steps(const CControlObject* object)
    {
        std::vector<float> steps;
        const CMovementModel* model = object->GetMovementModel();
        for (int i = 0; model && i < model->GetRecordedCount(); ++i)
            steps.push_back(model->GetRecordedStep(i));
        return steps;
    }
};

TEST_F(CLevelVmTest, UpdateHandsOnFrameOnceToObjectsNearAnyViewAndStepsPhysicsInSubSteps)
{
    CLevel* level = NewLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->GetGrid().Build(1000, 1000, MakeBox(-100000, -1000, -100000, 100000, 1000, 100000)));
    ViewCamera(level, "camA", {0, 0, 0});
    ViewCamera(level, "camB", {30000, 0, 0});
    CControlObject* both = Probe(level, "both", {15000, 0, 0});
    CControlObject* far = Probe(level, "far", {90000, 0, 0});
    CControlObject* loose = Probe(level, "loose", {90000, 0, 90000});
    level->AddOutOfGridObject(loose);
    level->AddOutOfGridObject(loose);
    auto* plain = Create<CGSObject>("WorldPlain", level, "plain");
    level->ActivateObject(plain);
    level->ActivateObject(plain);
    for (CControlObject* object : {both, far, loose})
        object->SetPhysicsType(PhysicsSimpleWalker);
    TakeJavaCalls();

    m_Host.m_fTime = 10.0f;
    level->Update();
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnFrame camA;Camera.OnFrame camB;OnFrame both;OnFrame loose;OnFrame plain;"
                               "OnPostUpdate both;OnPostUpdate loose;OnPostUpdate plain");
    // The first update after creation has dt 0: no physics.
    EXPECT_EQ(both->GetMovementModel()->GetStepCount(), 0);

    m_Host.m_fTime = 10.25f;
    level->Update();
    for (CControlObject* object : {both, loose})
    {
        std::vector<float> steps = Steps(object);
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_FLOAT_EQ(steps[0], 0.1f);
        EXPECT_FLOAT_EQ(steps[1], 0.1f);
        EXPECT_NEAR(steps[2], 0.05f, 1e-5f);
    }
    EXPECT_EQ(far->GetMovementModel()->GetStepCount(), 0);

    level->SetPhysicsStep(0.0f);
    level->SetPhysicsStep(-1.0f);
    EXPECT_FLOAT_EQ(level->GetPhysicsStep(), 0.1f);
    level->SetPhysicsStep(0.05f);
    m_Host.m_fTime = 10.37f;
    level->Update();
    std::vector<float> steps = Steps(both);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_FLOAT_EQ(steps[3], 0.05f);
    EXPECT_FLOAT_EQ(steps[4], 0.05f);
    EXPECT_NEAR(steps[5], 0.02f, 1e-4f);
    delete level;
}

// While no object holds OnFrame or OnPostUpdate the update's walks have nobody to call; an object
// that holds them, made after the last one that did went, is called again.
TEST_F(CLevelVmTest, HandlersReachAnObjectMadeAfterTheLastObjectHoldingThemWent)
{
    CCamera camera(static_cast<CScriptClass*>(nullptr));
    CLevel level(static_cast<CScriptClass*>(nullptr));
    ASSERT_TRUE(level.GetGrid().Build(1000, 1000, MakeBox(-100000, -1000, -100000, 100000, 1000, 100000)));
    CViewList& views = level.GetViews();
    views.ActivateView(views.AddView(&camera, 0, 0, 400, 300));
    level.AddControlObject(new CControlObject(static_cast<CScriptClass*>(nullptr)));
    CControlObject* first = Probe(&level, "first", {0, 0, 0});
    TakeJavaCalls();
    level.Update();
    EXPECT_EQ(TakeJavaCalls(), "OnFrame first;OnPostUpdate first");

    first->Delete();
    TakeJavaCalls();
    level.Update();
    EXPECT_EQ(TakeJavaCalls(), "");

    Probe(&level, "second", {0, 0, 0});
    TakeJavaCalls();
    level.Update();
    EXPECT_EQ(TakeJavaCalls(), "OnFrame second;OnPostUpdate second");
}

TEST_F(CLevelVmTest, JavaDeletesOtherObjectsItselfAndTheLevelDuringTheUpdate)
{
    CLevel* level = NewLevel();
    ASSERT_TRUE(level->GetGrid().Build(1000, 1000, MakeBox(-100000, -1000, -100000, 100000, 1000, 100000)));
    level->Activate();
    ViewCamera(level, "cam", {0, 0, 0});
    // Grid order is cell order: first, second, third.
    CControlObject* first = Probe(level, "first", {-20000, 0, 0});
    CControlObject* second = Probe(level, "second", {0, 0, 0});
    CControlObject* third = Probe(level, "third", {20000, 0, 0});
    const int32_t firstHandle = first->GetHandle();
    const int32_t secondHandle = second->GetHandle();
    SetJavaFlag(first, "deleteSelf");
    SetStatic("WorldProbe", "victim", "LGameObject;", second->GetPeer());
    TakeJavaCalls();

    level->Update();
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnFrame cam;OnFrame first;OnDestroy second;deleted; its flags now 0;"
                               "OnDestroy first;self deleted; flags now 0, position null;OnFrame third;"
                               "OnPostUpdate third");
    EXPECT_EQ(EngineHandles().Get(firstHandle, HandleKindGameObject), nullptr);
    EXPECT_EQ(EngineHandles().Get(secondHandle, HandleKindGameObject), nullptr);
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
    EXPECT_EQ(level->GetGrid().GetObjectCount(), 1);

    // The level itself: deleted from a handler of its own update, freed when the update is over;
    // its objects hear nothing more of the update (third's OnPostUpdate was still raised).
    const int32_t levelHandle = level->GetHandle();
    SetStatic("WorldProbe", "victim", "LGameObject;", level->GetPeer());
    level->Update();
    EXPECT_EQ(TakeJavaCalls(), "Camera.OnFrame cam;OnFrame third;deleted; its flags now -1");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
    EXPECT_TRUE(m_Host.m_apModules.empty());
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
    (void)third;
}

// An OnDestroy may delete the object's level, another object of the level or the object's parent,
// whether the object is deleted outside any walk over objects (as the game's OnFrame deletes) or
// from a handler of its level's update: what OnDestroy deletes goes once the object is done with,
// objects before levels. A level freed inside the OnDestroy used to free the object under it.
TEST_F(CLevelVmTest, AnOnDestroyMayDeleteTheLevelAnotherObjectOrTheParent)
{
    enum EVictim
    {
        VictimLevel,
        VictimOther,
        VictimParent,
    };
    const struct
    {
        const char* m_sCase;
        EVictim m_eVictim;
        bool m_bInUpdate;  // deleted by other's OnFrame, else by a Java call outside any walk
        const char* m_sCalls;
    } cases[] = {
        {"outside, its level", VictimLevel, false,
         "OnDestroy doomed;deleted in OnDestroy; flags now 12329, module gone"},
        {"outside, another object", VictimOther, false,
         "OnDestroy doomed;OnDestroy other;deleted in OnDestroy; flags now 12329, module here"},
        {"outside, its parent", VictimParent, false,
         "OnDestroy doomed;OnDestroy parent;deleted in OnDestroy; flags now 12329, module here"},
        // The level's update goes on to its end, passing over the level's objects, then the
        // level goes.
        {"in the update, its level", VictimLevel, true,
         "Camera.OnFrame cam;OnFrame parent;OnDestroy doomed;deleted in OnDestroy; flags now 12329, module gone;"
         "deleted; its flags now 0"},
        // parent's OnFrame deletes doomed, whose OnDestroy deletes parent: its OnFrame ends unharmed.
        {"in the update, the object deleting it", VictimParent, true,
         "Camera.OnFrame cam;OnFrame parent;OnDestroy doomed;OnDestroy parent;deleted in OnDestroy; flags now 12329, "
         "module here;deleted; its flags now 0;OnFrame other;OnPostUpdate other"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_sCase);
        CLevel* level = NewLevel();
        ASSERT_TRUE(level->GetGrid().Build(1000, 1000, MakeBox(-100000, -1000, -100000, 100000, 1000, 100000)));
        level->Activate();
        ViewCamera(level, "cam", {0, 0, 0});
        CControlObject* parent = Probe(level, "parent", {-20000, 0, 0});
        CControlObject* other = Probe(level, "other", {0, 0, 0});
        CControlObject* doomed = Probe(level, "doomed", {20000, 0, 0});
        if (c.m_eVictim == VictimParent && !c.m_bInUpdate)
        {
            ASSERT_TRUE(doomed->AttachAsChildTo(parent, true));
        }
        CGSObject* victim = c.m_eVictim == VictimLevel ? static_cast<CGSObject*>(level)
                            : c.m_eVictim == VictimOther ? static_cast<CGSObject*>(other)
                                                         : static_cast<CGSObject*>(parent);
        SetJavaObject(doomed, "destroyVictim", victim->GetPeer());
        const int32_t levelHandle = level->GetHandle();
        const int32_t doomedHandle = doomed->GetHandle();
        const int32_t victimHandle = victim->GetHandle();
        TakeJavaCalls();

        if (c.m_bInUpdate)
        {
            SetStatic("WorldProbe", "victim", "LGameObject;", doomed->GetPeer());
            level->Update();
        }
        else
            CallJava(doomed->GetPeer(), "delete", "()V");
        EXPECT_EQ(TakeJavaCalls(), c.m_sCalls);
        EXPECT_EQ(EngineHandles().Get(doomedHandle, HandleKindGameObject), nullptr);
        EXPECT_EQ(EngineHandles().Get(victimHandle, HandleKindGameObject), nullptr);
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
        if (c.m_eVictim == VictimLevel)
        {
            EXPECT_TRUE(m_Host.m_apModules.empty());
            continue;
        }
        // The level holds the one object left, in its grid.
        ASSERT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), level);
        EXPECT_EQ(level->GetGrid().GetObjectCount(), 1);
        delete level;
    }
}

// The update ends with the level's due time handlers, in game time; a called method may delete
// the level itself, which goes when the update is over, and the methods of its objects still due
// are not called.
TEST_F(CLevelVmTest, TheUpdateEndsWithTheDueTimeHandlersAndOneMayDeleteTheLevel)
{
    CGameTimer timer;
    m_Engine->m_Timer.Lend(&timer);
    timer.Reset(0.0f);
    CLevel* level = NewLevel();
    auto* first = Create<CGSObject>("WorldTimed", level, "first");
    auto* second = Create<CGSObject>("WorldTimed", level, "second");
    auto arm = [&](CGSObject* object, const char* method, float seconds) {
        CallJava(object->GetPeer(), "Arm", "(Ljava/lang/String;F)V", Utf8ToJavaString(Env(), method), seconds);
    };
    arm(first, "Tick", 1.0f);
    arm(second, "Tick", 2.0f);
    TakeJavaCalls();

    timer.Reset(1.0f);
    level->Update();
    EXPECT_EQ(TakeJavaCalls(), "Tick first");
    EXPECT_EQ(level->GetTimeHandlers()->GetRegisteredCount(), 1);

    arm(first, "DeleteLevel", 0.0f);
    arm(second, "Tick", 0.0f);
    const int32_t levelHandle = level->GetHandle();
    const int32_t secondHandle = second->GetHandle();
    timer.Reset(2.0f);
    level->Update();
    EXPECT_EQ(TakeJavaCalls(), "Tick second;DeleteLevel first");
    EXPECT_EQ(EngineHandles().Get(levelHandle, HandleKindGameObject), nullptr);
    EXPECT_EQ(EngineHandles().Get(secondHandle, HandleKindGameObject), nullptr);
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
    m_Engine->m_Timer.Release();
}

TEST_F(CLevelVmTest, ActivatingTwiceListsTheLevelTwiceAndTellsItsObjects)
{
    CLevel* level = NewLevel();
    CControlObject* probe = Probe(level, "probe", {0, 0, 0});
    Create<CGSObject>("WorldPlain", level, "plain");
    TakeJavaCalls();
    EXPECT_TRUE(m_Host.m_apModules.empty());

    CallJava(level->GetPeer(), "Activate", "()V");
    CallJava(level->GetPeer(), "Activate", "()V");
    EXPECT_EQ(m_Host.m_apModules, (std::vector<CLevel*> {level, level}));
    EXPECT_EQ(TakeJavaCalls(), "OnActivateModule probe;OnActivateModule plain;Module.OnActivate;"
                               "OnActivateModule probe;OnActivateModule plain;Module.OnActivate");
    CallJava(level->GetPeer(), "Deactivate", "()V");
    EXPECT_EQ(m_Host.m_apModules, std::vector<CLevel*> {level});
    EXPECT_EQ(TakeJavaCalls(), "Module.OnDeactivate;OnDeactivateModule probe");
    // An object activated on its level or taken off it hears nothing of it.
    CallJava(probe->GetPeer(), "DeactivateOnModule", "()V");
    CallJava(probe->GetPeer(), "ActivateOnModule", "()V");
    EXPECT_EQ(TakeJavaCalls(), "");
    // Deleted while listed twice: both entries go with it, and neither the level nor its objects
    // hear of a deactivation.
    CallJava(level->GetPeer(), "Activate", "()V");
    EXPECT_EQ(m_Host.m_apModules, (std::vector<CLevel*> {level, level}));
    TakeJavaCalls();
    CallJava(level->GetPeer(), "delete", "()V");
    EXPECT_TRUE(m_Host.m_apModules.empty());
    EXPECT_EQ(TakeJavaCalls(), "");
}

TEST_F(CLevelVmTest, ControlObjectSettersAndGettersFromJava)
{
    CLevel* level = NewLevel();
    EXPECT_EQ(Script("SettersAndGetters", "(LModule;)Ljava/lang/String;", level->GetPeer()),
              "flags 3029 coll 10 clear1 false clearAll true set100 true -> 3128 -> 5"
              " | action 20 handler 320 group 5320 flags 105220 type 105223"
              " | ang 90.0 speed0 0.0,0.0,0.0 speed 3.0,4.0,0.0 value 5.0 mass 7.0"
              " | child 100.0,5.0,-10.0 local 1.0,0.0,0.0 detached 100.0,5.0,-10.0 fall null"
              " free true 1.0,2.0,3.0 at 100.0,5.0,-10.0");
    // Scale, turn and flip apply in the object's own frame: it stays where it is. They used to
    // apply after its position, which they carried about the world's origin.
    EXPECT_EQ(Script("LocalTransforms", "(LModule;)Ljava/lang/String;", level->GetPeer()),
              "scaled at 100.0,0.0,0.0 x to 2.0,0.0,0.0 | turned at 100.0,0.0,0.0 forward 1.0,0.0,0.0"
              " | flipped at 100.0,50.0,0.0 x to -1.0,0.0,0.0 y to 0.0,-1.0,0.0");
    EXPECT_EQ(Script("AfterDelete", "(LModule;)Ljava/lang/String;", level->GetPeer()),
              "0 0 null false 0 null null 0.0");
    EXPECT_EQ(Script("Rotate", "(LGameObject;)Ljava/lang/String;", level->GetPeer()), "0.0,1.0,0.0 1.0,2.0,3.0");
    delete level;
}

TEST_F(CLevelVmTest, AGridTooLargeIsRefusedNamingTheNativeAndItsCaller)
{
    CLevel* level = NewLevel();
    EXPECT_EQ(Script("Grids", "(LModule;)Ljava/lang/String;", level->GetPeer()), "done");
    EXPECT_EQ(level->GetGrid().GetCellsX(), 5);
    EXPECT_EQ(level->GetGrid().GetCellsZ(), 5);
    const std::string log = CrashLog();
    EXPECT_NE(log.find("WARNING: Module.InitGrid: a grid of 5001 x 5001 cells is too large (at most 1048576) - grid "
                       "left as it was; called from WorldScript.Grids"),
              std::string::npos)
        << log;
    delete level;
}

TEST_F(CLevelVmTest, TheDescriptionsOfTheNativesSayWhatTheyDo)
{
    CLevel* level = NewLevel();
    level->SetName("A");
    CLevel* other = NewLevel();
    other->SetName("B");
    Create<CControlObject>("WorldProbe", level, "mine");
    Create<CControlObject>("WorldProbe", other, "stray");
    EXPECT_EQ(Script("Described", "(LModule;)Ljava/lang/String;", level->GetPeer()), "stray in B -> A, water 1.0");
    auto description = [](const char* className, const char* method) {
        for (const SNativeRecord& native : CScriptManager::Instance()->GetNativeRecords())
            if (native.m_sClass == className && native.m_sMethod == method)
                return native.m_sDescription;
        return std::string("(none)");
    };
    EXPECT_EQ(description("GameObject", "AcquireObjectModule"), "Makes the argument belong to this object's level");
    EXPECT_EQ(description("Module", "GetWaterLevel"), "The height of the level's water (1 unless the level file sets it)");
    delete other;
    delete level;
}

TEST_F(CLevelVmTest, FactoryNativesMakeObjectsOfEveryTypeThatQueriesFindAndDeleteRemoves)
{
    CLevel* level = NewLevel();
    ASSERT_TRUE(level->GetGrid().Build(1000, 1000, MakeBox(0, 0, 0, 10000, 1000, 10000)));
    EXPECT_EQ(Script("Factory", "(LModule;)Ljava/lang/String;", level->GetPeer()),
              "WorldPlain made; WorldModule made; WorldCamera made; WorldProbe made; same id true"
              "; by name true of class 3 from ControlObject 3 of ControlObject 0 of nothing 0"
              "; around 1 near at point 2 unknown 0 bad id null; after delete null 0");
    EXPECT_EQ(level->GetGrid().GetObjectCount(), 0);
    // Objects made with a parent take their ids from its level's counter.
    EXPECT_GT(level->GetNextObjectId(), 4);
    delete level;
}
}  // namespace
