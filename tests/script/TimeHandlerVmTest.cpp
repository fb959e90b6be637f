#include "ObjectModelTestSupport.h"

#include "platform/HandleTable.h"
#include "script/ScriptImports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// A level's time handlers driven from Java under a game timer the test sets: methods called once
// later or every so many seconds, cancelled, frozen, and what happens when Java changes the list
// or deletes objects while it is walked.
namespace
{
class CTimeHandlerVmTest : public CObjectModelVmTest
{
protected:
    void In(CGSObject* object, const char* method, float seconds)
    {
        CallJava(object->GetPeer(), "In", "(Ljava/lang/String;F)V", Text(method), seconds);
    }
    void Every(CGSObject* object, const char* method, float seconds)
    {
        CallJava(object->GetPeer(), "Every", "(Ljava/lang/String;F)V", Text(method), seconds);
    }
    int Register(CGSObject* object, const char* method)
    {
        return CallInt(object, "Register", "(Ljava/lang/String;)I", Text(method));
    }
    bool HasFlagTwo(CGSObject* object)
    {
        return (object->GetRegisteredFlags() & CGSObject::RegisteredTimeHandlers) != 0;
    }
};

TEST_F(CTimeHandlerVmTest, EveryTwiceLeavesOneRepeatingEntryAndInTwiceTwoCallsWithTheCountersOnTheConsole)
{
    CGSObject* a = NewObject("a");
    Every(a, "Tick", 1.0f);
    Every(a, "Tick", 1.0f);
    In(a, "Tock", 0.5f);
    In(a, "Tock", 0.5f);
    EXPECT_TRUE(HasFlagTwo(a));

    // The first Tick, replaced, goes at the first dispatch, the two Tocks after their call.
    UpdateAt(0.25f);
    EXPECT_EQ(TakeJavaCalls(), "");
    EXPECT_EQ(ConsoleInt("TH deleted:"), 1);
    EXPECT_EQ(ConsoleInt("TH regist:"), 3);
    UpdateAt(0.5f);
    EXPECT_EQ(TakeJavaCalls(), "Tock a;Tock a");
    EXPECT_EQ(ConsoleInt("TH calles:"), 2);
    EXPECT_EQ(ConsoleInt("TH deleted:"), 2);
    EXPECT_EQ(ConsoleInt("TH looped:"), 0);
    EXPECT_EQ(ConsoleInt("TH regist:"), 1);

    for (float time : {1.0f, 2.0f, 3.0f})
    {
        UpdateAt(time);
        EXPECT_EQ(TakeJavaCalls(), "Tick a") << time;
        EXPECT_EQ(ConsoleInt("TH looped:"), 1);
        EXPECT_EQ(ConsoleInt("TH regist:"), 1);
    }

    // A method the object's State overrides is called on the State.
    CallJava(a->GetPeer(), "EnterState", "()V");
    UpdateAt(4.0f);
    EXPECT_EQ(TakeJavaCalls(), "CallState.Tick");
}

TEST_F(CTimeHandlerVmTest, AFrozenRepeatingEntryWaitsOutTheTimeItHadLeftThenKeepsItsPeriod)
{
    // Every 0.5 s, frozen 0.4 s into an interval, unfrozen a second later: the next call comes
    // after the 0.1 s that was left, and from then on every 0.5 s again.
    CGSObject* a = NewObject("a");
    Every(a, "Tick", 0.5f);
    m_Timer.Reset(0.4f);
    CallJava(a->GetPeer(), "Freeze", "()V");
    UpdateAt(1.4f);
    EXPECT_EQ(TakeJavaCalls(), "");
    CallJava(a->GetPeer(), "Unfreeze", "()V");
    for (const auto& [time, calls] : {std::pair {1.45f, ""}, {1.51f, "Tick a"}, {1.6f, ""}, {1.7f, ""},
                                      {1.95f, ""}, {2.01f, "Tick a"}, {2.45f, ""}, {2.51f, "Tick a"}})
    {
        UpdateAt(time);
        EXPECT_EQ(TakeJavaCalls(), calls) << time;
    }
}

TEST_F(CTimeHandlerVmTest, PausingARepeatingEntryAgainAndAgainNeverBringsItCloserThanItsPeriod)
{
    // A pause menu opened for 0.25 s after every 0.25 s of play, under a timer of 1 s: it is
    // called once a second of unfrozen time (every fourth stretch of play), never more often.
    CGSObject* a = NewObject("a");
    Every(a, "Tick", 1.0f);
    std::string calledAfter;
    float time = 0.0f;
    for (int stretch = 1; stretch <= 24; ++stretch)
    {
        time += 0.25f;
        UpdateAt(time);
        if (!TakeJavaCalls().empty())
            calledAfter += std::to_string(stretch) + " ";
        CallJava(a->GetPeer(), "Freeze", "()V");
        time += 0.25f;
        UpdateAt(time);
        EXPECT_EQ(TakeJavaCalls(), "") << "frozen at " << time;
        CallJava(a->GetPeer(), "Unfreeze", "()V");
    }
    EXPECT_EQ(calledAfter, "4 8 12 16 20 24 ");
}

TEST_F(CTimeHandlerVmTest, ADeletedOwnersEntriesGoUncalledAndCountUnderTHDeleted)
{
    CGSObject* a = NewObject("a");
    CGSObject* b = NewObject("b");
    Every(a, "Tick", 1.0f);
    In(a, "Tock", 1.0f);
    In(b, "Tock", 1.0f);
    const int handle = Register(a, "Tock");
    CallJava(a->GetPeer(), "delete", "()V");
    Forget(a);
    TakeJavaCalls();

    UpdateAt(2.0f);
    EXPECT_EQ(TakeJavaCalls(), "Tock b");
    EXPECT_EQ(ConsoleInt("TH deleted:"), 3);
    EXPECT_EQ(ConsoleInt("TH calles:"), 1);
    EXPECT_EQ(List().GetEntryCount(), 0u);
    // Its registrations went with it.
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindCallMethod), nullptr);
    EXPECT_EQ(List().GetRegistrationCount(), 0u);
}

TEST_F(CTimeHandlerVmTest, AnObjectOutsideAnyLevelGetsMinusOneAndNoEntries)
{
    CGSObject* game = NewObject("game", false);
    const std::string warned = NewCrashLog([&] {
        EXPECT_EQ(Register(game, "Tick"), -1);
        In(game, "Tick", 0.0f);
    });
    EXPECT_NE(warned.find("WARNING: GameObject.RegisterCallMethod: the object is in no level, and call methods run "
                          "in a level; called from CallFixture.Register::"),
              std::string::npos)
        << warned;
    EXPECT_NE(warned.find("WARNING: GameObject.CallMethodIn: the object is in no level"), std::string::npos);
    EXPECT_EQ(List().GetEntryCount(), 0u);
    EXPECT_FALSE(HasFlagTwo(game));
}

TEST_F(CTimeHandlerVmTest, DisablingOneOfTwoMethodsKeepsFlagTwoAndTheLastClearsIt)
{
    // By name and by handle; DisableCallMethods cancels all and leaves the flag.
    CGSObject* a = NewObject("a");
    In(a, "Tick", 1.0f);
    In(a, "Tock", 1.0f);
    CallJava(a->GetPeer(), "Disable", "(Ljava/lang/String;)V", Text("Tick"));
    EXPECT_TRUE(HasFlagTwo(a));
    CallJava(a->GetPeer(), "Disable", "(Ljava/lang/String;)V", Text("Tock"));
    EXPECT_FALSE(HasFlagTwo(a));

    const int tick = Register(a, "Tick");
    CallJava(a->GetPeer(), "InHandle", "(IF)V", tick, 1.0f);
    In(a, "Tock", 1.0f);
    CallJava(a->GetPeer(), "DisableHandle", "(I)V", tick);
    EXPECT_TRUE(HasFlagTwo(a));
    CallJava(a->GetPeer(), "Disable", "(Ljava/lang/String;)V", Text("Tock"));
    EXPECT_FALSE(HasFlagTwo(a));

    CallJava(a->GetPeer(), "EveryHandle", "(IF)V", tick, 1.0f);
    In(a, "Tock", 1.0f);
    CallJava(a->GetPeer(), "DisableAll", "()V");
    EXPECT_TRUE(HasFlagTwo(a));
    UpdateAt(5.0f);
    EXPECT_EQ(TakeJavaCalls(), "");
    EXPECT_EQ(ConsoleInt("TH deleted:"), 6);
}

TEST_F(CTimeHandlerVmTest, StaleForeignAndOtherLevelsHandlesWarnWithTheCallerAndChangeNothing)
{
    CGSObject* a = NewObject("a");
    CGSObject* b = NewObject("b");
    const int stale = Register(a, "Tick");
    ASSERT_GT(stale, 0);
    CallJava(a->GetPeer(), "DisableAll", "()V");

    CTestLevel other(Manager().FindClass("Module"));
    auto* elsewhere = new CGSObject(m_pFixtureClass);
    elsewhere->SetLevel(&other);
    const int otherLevels = Register(elsewhere, "Tick");

    const std::string StaleText = " is stale or was never given (its registration is gone)";
    struct SCase
    {
        int m_iHandle;
        std::string m_sWarning;
    };
    const SCase cases[] = {
        {stale, "call-method handle " + std::to_string(stale) + StaleText},
        {0, "call-method handle 0" + StaleText},
        {-1, "call-method handle -1" + StaleText},
        {b->GetHandle(), std::to_string(b->GetHandle()) + " is not a call-method handle (a foreign handle)"},
        {otherLevels, "call-method handle " + std::to_string(otherLevels) + " was registered in another level"},
    };
    for (const SCase& test : cases)
        for (const char* method : {"InHandle", "EveryHandle"})
        {
            const std::string warned =
                NewCrashLog([&] { CallJava(a->GetPeer(), method, "(IF)V", test.m_iHandle, 0.0f); });
            EXPECT_NE(warned.find(test.m_sWarning + "; called from CallFixture." + method + "::"), std::string::npos)
                << warned;
            const std::string disabled =
                NewCrashLog([&] { CallJava(a->GetPeer(), "DisableHandle", "(I)V", test.m_iHandle); });
            EXPECT_NE(disabled.find("WARNING: GameObject.DisableCallMethod: " + test.m_sWarning), std::string::npos)
                << disabled;
        }
    EXPECT_EQ(List().GetEntryCount(), 0u);
    EXPECT_EQ(other.m_TimeHandlers.GetEntryCount(), 0u);

    // Numbers and names that are no time or no method (an infinity is one: never, or at once).
    const std::string refused = NewCrashLog([&] {
        In(a, "Tick", std::nanf(""));
        Every(a, "Tick", -std::nanf(""));
        In(a, std::string(300, 'x').c_str(), 1.0f);
        In(a, "", 1.0f);
    });
    EXPECT_NE(refused.find("WARNING: GameObject.CallMethodIn: argument 2 (nan) is not a finite number"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("WARNING: GameObject.CallMethodEvery: argument 2 (-nan) is not a finite number"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("the method name is longer than 255 bytes"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\"\" cannot name a Java method"), std::string::npos) << refused;
    EXPECT_EQ(List().GetEntryCount(), 0u);
    delete elsewhere;
}

TEST_F(CTimeHandlerVmTest, AMethodBoundWithArgumentsIsNeverCalledByTime)
{
    CGSObject* a = NewObject("a");
    Manager().RegisterClassHandler(m_pFixtureClass, HandlerBoundByName, "Hit", "(IFLCallFixture;)V");
    const std::string warned = NewCrashLog([&] { In(a, "Hit", 0.0f); });
    EXPECT_NE(warned.find("Hit is bound as Hit(IFLCallFixture;)V, and a call by name passes no arguments but a "
                          "HandlerParams"),
              std::string::npos)
        << warned;
    EXPECT_EQ(List().GetEntryCount(), 0u);
    // A method bound with a HandlerParams gets null.
    CallJava(a->GetPeer(), "CallWith", "(Ljava/lang/String;I)V", Text("OnHit"), 3);
    In(a, "OnHit", 0.0f);
    UpdateAt(1.0f);
    EXPECT_EQ(TakeJavaCalls(), "OnHit a 3;OnHit a null");
}

TEST_F(CTimeHandlerVmTest, CallsThatChangeTheListWhileItIsWalked)
{
    CGSObject* a = NewObject("a");
    CGSObject* b = NewObject("b");
    CGSObject* c = NewObject("c");

    // An entry a called method adds is due at once and called in the same walk.
    In(a, "AddTockNow", 0.0f);
    UpdateAt(1.0f);
    EXPECT_EQ(TakeJavaCalls(), "AddTockNow;Tock a");

    // A method that adds itself again at once: one round trip more per frame, and the frame ends.
    In(a, "Chain", 0.0f);
    UpdateAt(2.0f);
    EXPECT_EQ(TakeJavaCalls(), "Chain;Chain");
    UpdateAt(3.0f);
    EXPECT_EQ(TakeJavaCalls(), "Chain;Chain");
    CallJava(a->GetPeer(), "DisableAll", "()V");
    UpdateAt(4.0f);
    EXPECT_EQ(TakeJavaCalls(), "");

    // A repeating method cancelling itself is not called again.
    Every(b, "Tick", 1.0f);
    In(b, "StopTick", 1.0f);
    UpdateAt(5.0f);
    EXPECT_EQ(TakeJavaCalls(), "Tick b;StopTick");
    UpdateAt(6.0f);
    EXPECT_EQ(TakeJavaCalls(), "");

    // A called method deletes the owner of the next entry: that entry goes uncalled, and the
    // object is freed after the walk.
    JNIEnv* env = Env();
    jclass fixture = env->GetObjectClass(b->GetPeer());
    env->SetObjectField(b->GetPeer(), env->GetFieldID(fixture, "other", "LCallFixture;"), c->GetPeer());
    env->DeleteLocalRef(fixture);
    const int32_t cHandle = c->GetHandle();
    In(b, "DeleteOther", 0.0f);
    In(c, "Tock", 0.0f);
    Forget(c);
    UpdateAt(7.0f);
    EXPECT_EQ(TakeJavaCalls(), "DeleteOther");
    EXPECT_EQ(ConsoleInt("TH deleted:"), 2);
    EXPECT_EQ(EngineHandles().Get(cHandle, HandleKindGameObject), nullptr);
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
}

TEST_F(CTimeHandlerVmTest, ARepeatingEntryThatFellBehindCatchesUpOneCallPerFrame)
{
    CGSObject* a = NewObject("a");
    Every(a, "Tick", 1.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        UpdateAt(3.5f);
        EXPECT_EQ(TakeJavaCalls(), "Tick a") << frame;
    }
    UpdateAt(3.5f);
    EXPECT_EQ(TakeJavaCalls(), "");
}

TEST_F(CTimeHandlerVmTest, THstatsCountsTheCurrentModulesEntriesByMethodName)
{
    CGSObject* a = NewObject("a");
    CGSObject* b = NewObject("b");
    Every(a, "Tock", 1.0f);
    In(a, "Tick", 1.0f);
    In(b, "Tick", 1.0f);
    // Cancelled by name, an entry counts no more.
    In(b, "Chain", 1.0f);
    CallJava(b->GetPeer(), "Disable", "(Ljava/lang/String;)V", Text("Chain"));

    CConsole::Instance().Execute("THstats");
    EXPECT_EQ(ConsoleText().find("Tick 2"), std::string::npos);  // no current module: nothing
    static CGSObject* s_pLevel = m_pLevel.get();
    ScriptImports().m_pfnGetCurrentLevel = [] { return s_pLevel; };
    CConsole::Instance().Clear();
    CConsole::Instance().Execute("THstats");
    EXPECT_EQ(ConsoleText(), "Tick 2\nTock 1\n");
    // Cancelled by DisableCallMethods, entries still name their methods until the next dispatch.
    CallJava(a->GetPeer(), "DisableAll", "()V");
    CConsole::Instance().Clear();
    CConsole::Instance().Execute("THstats");
    EXPECT_EQ(ConsoleText(), "Tick 2\nTock 1\n");
    UpdateAt(0.5f);
    CConsole::Instance().Clear();
    CConsole::Instance().Execute("THstats");
    EXPECT_EQ(ConsoleText(), "Tick 1\n");
    ScriptImports().m_pfnGetCurrentLevel = nullptr;
}
}  // namespace
