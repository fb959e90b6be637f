/*
 * Runs Java test scripts against live engine objects and checks what the natives did, mostly
 * through the one string a script returns. The fixture swaps in its own sprite maker for the
 * length of a test, and its two call helpers run a static script method and then look for a Java
 * exception. Tests of time drive a manual clock: they move it on, tick the game timer, and only
 * then read times or update the level, since each step works from the one before.
 */
#include "ChunkWriter.h"
#include "WorldVmTestSupport.h"

#include "core/Console.h"
#include "core/GameTimer.h"
#include "landscape/Landscape.h"
#include "platform/Clock.h"
#include "render/LightList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

// The game-wide natives of noise, window callbacks, time and switches, and the TrackCamera
// natives, as game code calls them.
namespace
{
// The engine object of the Java Window and UIWindow, as the sprite subsystem makes it: a
// GameObject of engine type 0x8000.
class CTestSprite : public CGSObject
{
public:
    // Set after the base constructor has run, so this type stands whatever the base chose.
    // IsKindOf below names it too and leaves other types to the base.
    explicit CTestSprite(CScriptClass* record) : CGSObject(record) { m_iTypeId = EngineTypeSprite; }
    bool IsKindOf(int type) const override { return type == EngineTypeSprite || CGSObject::IsKindOf(type); }
};

// The parts of a ";"-joined record between "|" marks, each sorted (grid order is no promise).
std::vector<std::string> Segments(const std::string& calls)
{
    // A bar counts only as a whole entry, and the empty pieces made by doubled or trailing
    // semicolons are dropped. So "b;a;|;c" gives "a;b" and "c", and an empty record gives one
    // empty segment rather than none.
    std::vector<std::string> segments;
    std::vector<std::string> current;
    std::stringstream stream(calls);
    std::string call;
    auto close = [&] {
        std::sort(current.begin(), current.end());
        std::string joined;
        for (const std::string& part : current)
            joined += (joined.empty() ? "" : ";") + part;
        segments.push_back(joined);
        current.clear();
    };
    while (std::getline(stream, call, ';'))
    {
        if (call == "|")
            close();
        else if (!call.empty())
            current.push_back(call);
    }
    // The last segment has no bar after it and is closed by hand: two bars make three segments.
    close();
    return segments;
}

// Object makers and the clock are changed through static calls, so a change would outlive the
// fixture. SetUp saves the sprite maker before replacing it, and TearDown puts both back.
class CGameEventVmTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        CWorldVmTest::SetUp();
        m_pPreviousSprite = CObjectFactory::GetMaker(EngineTypeSprite);
        CObjectFactory::SetMaker(EngineTypeSprite,
                                 [](CScriptClass* record, int) -> CGSObject* { return new CTestSprite(record); });
    }
    void TearDown() override
    {
        CObjectFactory::SetMaker(EngineTypeSprite, m_pPreviousSprite);
        CClock::UseRealTime();
    }

    // Runs a static script method that takes one object and returns a string. A null string comes
    // back as "". A class or method that is not found fails the test and returns a marker text
    // instead.
    std::string Call(const char* className, const char* method, const char* signature, jobject argument)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass script = env->FindClass(className);
        jmethodID id = script ? env->GetStaticMethodID(script, method, signature) : nullptr;
        EXPECT_NE(id, nullptr) << method;
        if (!id)
        {
            // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed
            // until it is cleared.
            env->ExceptionClear();
            return "<no method>";
        }
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(script, id, argument));
        Manager().CheckJavaException();
        return text ? JavaStringToUtf8(env, text) : "";
    }

    void CallVoid(const char* className, const char* method, jobject argument)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass script = env->FindClass(className);
        env->CallStaticVoidMethod(script, env->GetStaticMethodID(script, method, "(LGameObject;)V"), argument);
        Manager().CheckJavaException();
    }

    CObjectFactory::FMaker m_pPreviousSprite = nullptr;
};

TEST_F(CGameEventVmTest, NoiseReachesTheActorsInItsBoxButNeverTheCaller)
{
    CLevel* level = NewLevel();
    level->GetGrid().Build(1000, 1000, MakeBox(-5000, -5000, -5000, 5000, 5000, 5000));
    // The record holds three noises with a bar between them. Hearing goes by a box and not by a
    // sphere: at radius 100 the corner of even a flat square lies 141 away, so 120 along the
    // diagonal is inside while 101 along one axis is outside.
    const std::vector<std::string> heard =
        Segments(Call("EventScript", "Noise", "(LModule;)Ljava/lang/String;", level->GetPeer()));
    ASSERT_EQ(heard.size(), 3u);
    // Radius 0: only the actor whose box holds the source's position; no plain object.
    EXPECT_EQ(heard[0], "beside hears source at 0.0 value 7");
    // Radius 100: the actor 1.2 x 100 away along the box's diagonal hears it too, told its own
    // distance; the one at 101 along x does not.
    EXPECT_EQ(heard[1], "beside hears source at 0.0 value 8;diagonal hears source at 120.0 value 8");
    // At a point, by the source standing there: no source, and the caller itself hears nothing.
    EXPECT_EQ(heard[2], "beside hears null at 0.0 value 9;diagonal hears null at 120.0 value 9");
    delete level;
}

TEST_F(CGameEventVmTest, WindowCallbacksGoThroughTheStateDispatch)
{
    CGSObject* window = CObjectFactory::CreateObjectByName("EventWindow", nullptr, true, -1, 0);
    ASSERT_NE(window, nullptr);
    // One string checks order, handler and arguments together. The third entry comes from a state
    // instead of the window itself, and the last carries a non-ASCII letter that has to arrive as
    // UTF-8.
    EXPECT_EQ(Call("EventScript", "Buttons", "(LEventWindow;)Ljava/lang/String;", window->GetPeer()),
              "window OnButton button;window OnButtonRB;state OnButton null;window OnButtonDoubleClick;"
              "window OnButtonHighlight;window OnInputKey 30 true a;window OnInputKey 31 false \u0105");
    CGSObject* ui = CObjectFactory::CreateObjectByName("EventUIWindow", nullptr, true, -1, 0);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(Call("EventScript", "UIButtons", "(LEventUIWindow;)Ljava/lang/String;", ui->GetPeer()),
              "ui OnUIButton button;ui OnUIButtonDoubleClick;ui OnUICommand true 12;ui OnUINotify true -3");

    // A window whose engine object is gone raises nothing.
    jobject peer = Env()->NewGlobalRef(window->GetPeer());
    // The global reference taken above keeps the Java object usable once the engine object is
    // gone, when the window can no longer be asked for its peer.
    delete window;
    EXPECT_EQ(Call("EventScript", "Buttons", "(LEventWindow;)Ljava/lang/String;", peer), "");
    Env()->DeleteGlobalRef(peer);
    delete ui;
}

// Game code that re-enters itself through natives until the Java stack is exhausted (OnCreate
// creating its kind, OnTakeDamage taking damage, OnUICommand raising its command): the
// StackOverflowError at the bottom is said on the console with its class, never as an empty line,
// and reaches "crash.log" with its stack trace as every Java exception does; the game goes on.
TEST_F(CGameEventVmTest, AnExceptionFromDeepReentryIsSaidWithItsClassAndReachesTheCrashLog)
{
    CLevel* level = NewLevel();
    ASSERT_NE(level, nullptr);
    JNIEnv* env = Env();
    jclass deep = env->FindClass("DeepReentry");
    ASSERT_NE(deep, nullptr);
    jfieldID depth = env->GetStaticFieldID(deep, "depth", "I");
    jfieldID creating = env->GetStaticFieldID(deep, "creating", "Z");
    CGSObject* victim = CObjectFactory::CreateObjectByName("DeepReentry", level, true, -1, 0);
    CGSObject* window = CObjectFactory::CreateObjectByName("DeepUIWindow", nullptr, true, -1, 0);
    ASSERT_TRUE(victim && window);

    struct SReentry
    {
        const char* m_sWhat;
        // Ends at the colon before the line number, so that editing the Java source does not break
        // the check.
        const char* m_sFrame;  // a frame of the stack trace
        std::function<void()> m_Start;
    };
    const SReentry reentries[] = {
        {"OnCreate calling CreateObject", "\tat DeepReentry.OnCreate(DeepReentry.java:",
         [&] {
             env->SetStaticBooleanField(deep, creating, JNI_TRUE);
             CObjectFactory::CreateObjectByName("DeepReentry", level, true, -1, 0);
             env->SetStaticBooleanField(deep, creating, JNI_FALSE);
         }},
        {"OnTakeDamage calling TakeDamage", "\tat DeepReentry.OnTakeDamage(DeepReentry.java:",
         [&] {
             env->CallVoidMethod(victim->GetPeer(),
                                 env->GetMethodID(deep, "TakeDamage", "(FLGameObject;LVector;LVector;I)V"), 5.0f,
                                 nullptr, nullptr, nullptr, jint(1));
         }},
        {"OnUICommand calling CallOnUICommand", "\tat DeepUIWindow.OnUICommand(DeepUIWindow.java:",
         [&] {
             jclass windowClass = env->GetObjectClass(window->GetPeer());
             env->CallVoidMethod(window->GetPeer(),
                                 env->GetMethodID(windowClass, "CallOnUICommand", "(LUIWindow;I)V"),
                                 window->GetPeer(), jint(7));
             env->DeleteLocalRef(windowClass);
         }},
    };
    for (const SReentry& reentry : reentries)
    {
        CJavaLocalFrame frame(env, 16);
        env->SetStaticIntField(deep, depth, 0);
        CConsole::Instance().Clear();
        // The log is not cleared as the console is: cutting off this length later leaves what this
        // case added.
        const std::string logBefore = CrashLog();
        reentry.m_Start();
        // The second and third cases call Java directly through JNI, so an exception may still be
        // pending when they return.
        Manager().CheckJavaException();
        // What the game's frame does once the calls have returned.
        Manager().FlushRepeatedReports(true);
        const int reached = env->GetStaticIntField(deep, depth);
        // Guards against a recursion that ended early, in which case the checks below would say
        // nothing about a full stack.
        EXPECT_GT(reached, 1000) << reentry.m_sWhat;

        const std::string console = ConsoleText();
        EXPECT_EQ(console.find("JVM EXCEPTION \n"), std::string::npos) << reentry.m_sWhat << "\n" << console;
        EXPECT_NE(console.find("JVM EXCEPTION java.lang.StackOverflowError"), std::string::npos)
            << reentry.m_sWhat << "\n" << console.substr(0, 2000);
        const std::string logged = CrashLog().substr(logBefore.size());
        EXPECT_NE(logged.find("java.lang.StackOverflowError"), std::string::npos) << reentry.m_sWhat << "\n"
                                                                                 << logged.substr(0, 2000);
        EXPECT_NE(logged.find(reentry.m_sFrame), std::string::npos) << reentry.m_sWhat << "\n"
                                                                  << logged.substr(0, 2000);
        const size_t said = console.find("JVM EXCEPTION ");
        printf("%s: %d deep; %s", reentry.m_sWhat, reached,
               said == std::string::npos ? "nothing said\n" : console.substr(said, console.find('\n', said) + 1 - said).c_str());
    }

    // The game goes on: an ordinary call still runs.
    TakeJavaCalls();
    CGSObject* ui = CObjectFactory::CreateObjectByName("EventUIWindow", nullptr, true, -1, 0);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(Call("EventScript", "UIButtons", "(LEventUIWindow;)Ljava/lang/String;", ui->GetPeer()),
              "ui OnUIButton button;ui OnUIButtonDoubleClick;ui OnUICommand true 12;ui OnUINotify true -3");
    delete ui;
    delete window;
    delete level;
}

TEST_F(CGameEventVmTest, GetTimeNowRunsWhileThePausedGameTimeStands)
{
    // In nanoseconds, so 5 seconds. It is set before the timer is made, so that the timer starts
    // on the manual clock.
    CClock::UseManualTime(5000000000);
    auto* timer = new CGameTimer;
    m_Engine->m_Timer.Adopt(timer);
    CGSObject object(Manager().FindClass("GameObject"));
    auto times = [&] {
        float game = 0.0f;
        float now = 0.0f;
        std::istringstream(Call("EventScript", "Times", "(LGameObject;)Ljava/lang/String;", object.GetPeer())) >> game >>
            now;
        return std::pair(game, now);
    };
    timer->SetPaused(true);
    const auto [game0, now0] = times();
    EXPECT_FLOAT_EQ(now0, 5.0f);
    CClock::AdvanceManual(2000000000);
    // Game time follows the clock through the tick, so each advance here is followed by one before
    // the times are read.
    timer->Tick(0, false);
    const auto [game1, now1] = times();
    EXPECT_EQ(game1, game0);
    EXPECT_FLOAT_EQ(now1, 7.0f);

    // Running, at half speed: a second of game time for two real ones.
    timer->SetPaused(false);
    JNIEnv* env = Env();
    jclass script = env->FindClass("EventScript");
    env->CallStaticVoidMethod(script, env->GetStaticMethodID(script, "SpeedUp", "(LGameObject;F)V"),
                              object.GetPeer(), 0.5);
    Manager().CheckJavaException();
    env->DeleteLocalRef(script);
    EXPECT_EQ(timer->TimeScale(), 0.5f);
    CClock::AdvanceManual(2000000000);
    timer->Tick(0, false);
    const auto [game2, now2] = times();
    // Two seconds at scale 0.5 add 1. This also shows that the two paused seconds are not made up
    // later: four seconds at this scale would have added 2.
    EXPECT_FLOAT_EQ(game2, game1 + 1.0f);
    EXPECT_FLOAT_EQ(now2, 9.0f);
}

TEST_F(CGameEventVmTest, TheCursorTheDefaultLightAndTheSwitches)
{
    CLevel* level = NewLevel();
    // Current while the script runs and reset before the delete below, so that the host is not
    // left pointing at a level that is gone.
    m_Host.m_pCurrent = level;
    EXPECT_FALSE(TreesDisabled());
    EXPECT_EQ(Call("EventScript", "Switches", "(LModule;)Ljava/lang/String;", level->GetPeer()), "0 0 0 0 0");
    EXPECT_EQ(level->GetSpriteDisplay().GetCursorX(), 320.0f);
    EXPECT_EQ(level->GetSpriteDisplay().GetCursorY(), 240.0f);
    const SLight& light = level->GetLights()->GetDefaultLight();
    EXPECT_EQ(light.y, -1.0f);
    EXPECT_EQ(light.r, 0.5f);
    EXPECT_EQ(light.b, 1.0f);
    EXPECT_TRUE(TreesDisabled());
    m_Host.m_pCurrent = nullptr;
    delete level;
}

TEST_F(CGameEventVmTest, TrackCamerasOfALevelFileFlyFromJava)
{
    using namespace LevelFixtures;
    CClock::UseManualTime(0);
    auto* timer = new CGameTimer;
    m_Engine->m_Timer.Adopt(timer);
    // A straight flight: the eye goes from 0 to 500 along x in 50 frames, so each x expected below
    // is the frame number times 10.
    CTrackCameraFixture flight;
    flight.m_iSlot = 3;
    flight.m_sName = "opening";
    flight.m_fFramesPerSecond = 25.0f;
    CTrackKeyFixture start;
    CTrackKeyFixture end;
    end.m_uTime = 50;
    end.m_iId = 1;
    end.m_afValue[0] = 500.0f;
    flight.m_aEye = {start, end};
    // Changed only after the eye has taken its copies, so just the target lies at -1000 on z and
    // the direction of view stays the same all the way.
    start.m_afValue[2] = end.m_afValue[2] = -1000.0f;
    flight.m_aTarget = {start, end};
    CChunkWriter chunks = GridChunk(CGrid());
    chunks.Raw(TrackCamerasChunk({flight}).Bytes());
    ASSERT_TRUE(ModuleFile("WorldModule", chunks).WriteFile("level.mod"));
    CLevel* level = LoadGameModule("level.mod");
    ASSERT_NE(level, nullptr);
    jobject peer = level->GetPeer();

    EXPECT_EQ(Call("TrackScript", "Describe", "(LGameObject;)Ljava/lang/String;", peer),
              "opening 50.0 25.0 25.0 10.0 false");
    CallVoid("TrackScript", "Play", peer);
    // One frame of the game, in this order because the timer reads the advanced clock and the
    // level's update then moves the cameras by the timer.
    auto step = [&](int64_t ms) {
        CClock::AdvanceManual(ms * 1000000);
        timer->Tick(0, false);
        level->Update();
    };
    step(1000);  // 10 frames at 10 a second
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "true 100,0,0");
    // 5 seconds in all make 50 frames, exactly the last key. The flight still counts as playing
    // there; the next step goes past it and ends it, with the position kept.
    step(4000);
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "true 500,0,0");
    step(100);
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "false 500,0,0");

    // Backwards from 40 down to 10, stopped half way.
    CallVoid("TrackScript", "PlayReverse", peer);
    step(0);
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "true 400,0,0");
    step(1500);
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "true 250,0,0");
    CallVoid("TrackScript", "Stop", peer);
    // Half a second more would be 5 frames, and x would be 200, if the camera were still running.
    step(500);
    EXPECT_EQ(Call("TrackScript", "State", "(LGameObject;)Ljava/lang/String;", peer), "false 250,0,0");

    EXPECT_EQ(Call("TrackScript", "Activate", "(LModule;)Ljava/lang/String;", peer), "false 0,0,0 true");

    // Deleted from Java, a track camera leaves its slot empty.
    CTrackCamera* camera = level->GetTrackCameras().Get(3);
    ASSERT_NE(camera, nullptr);
    level->GetViews().DeactivateView(level->GetViews().GetFirst());
    camera->Delete();
    EXPECT_FALSE(level->GetTrackCameras().Exists(3));
    // Updates the level once more after the deletion, so that anything still reaching for the
    // camera would show.
    step(100);
    delete level;
}
}  // namespace
