// What Java hears: the input handlers 32 to 36 of the objects that asked, the order of the
// request lists, and a recorded run played back to the same calls.
#include "InputFixtures.h"
#include "ScriptTestSupport.h"

#include "input/Input.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// Sends injected keyboard, mouse and joystick events through a real input manager and checks which
// handler calls reach Java probe objects. Each test makes probes, has them ask for events through
// their own native methods, injects input and then calls Update, which delivers what has queued
// up. TakeJavaCalls returns the calls as one string joined by semicolons, so order counts as much
// as content. The manager lives in the global g_pInput, and a test that replaces it must leave
// either a live manager or null for TearDown. The last test also writes a recording and plays it
// back through a second manager.
class CInputVmTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartVm({"InputProbe"}));
        SetRegistrar(ERegistrar::InputRequests, CInput::RegisterNatives);
        Manager().RegisterJavaClasses();
        // The unit is nanoseconds, so the clock stands at one second. It is set before the manager
        // is made, so the manager starts on manual time.
        CClock::UseManualTime(int64_t(1000) * 1000000);
        g_pInput = new CInput(nullptr);
    }
    void TearDown() override
    {
        // Probes go before the manager because the request lists hold plain pointers to them, and
        // a probe's end takes it out of those lists.
        for (CGSObject* probe : m_apProbes)
            delete probe;
        delete g_pInput;
        g_pInput = nullptr;
        CClock::UseRealTime();
    }

    // The name becomes the prefix of each call the probe logs. The fixture owns the probe until
    // Forget or TearDown deletes it.
    CGSObject* Probe(const char* name)
    {
        auto* probe = new CGSObject(Manager().FindClass("InputProbe"));
        probe->SetName(name);
        m_apProbes.push_back(probe);
        return probe;
    }
    void Request(CGSObject* probe, const char* native) { CallJava(probe->GetPeer(), native, "()V"); }
    void Forget(CGSObject* probe)
    {
        // Taken off the list first, or TearDown would delete the probe a second time.
        std::erase(m_apProbes, probe);
        delete probe;
    }
    // A failed assertion here leaves only this helper; the test is marked as failed but runs on.
    static void Key(uint8_t keyCode, bool bPressed, bool bRepeat = false)
    {
        ASSERT_TRUE(InjectKeyEvent(ScanCodeFromKeyCode(keyCode), bPressed, bRepeat));
    }
    static void Tap(uint8_t keyCode)
    {
        Key(keyCode, true);
        Key(keyCode, false);
    }

    std::vector<CGSObject*> m_apProbes;
};

TEST_F(CInputVmTest, KeysReachJavaWithTheirCodeAndCharacter)
{
    CGSObject* probe = Probe("P");
    Request(probe, "RegisterKeyRequest");
    EXPECT_TRUE(probe->GetRegisteredFlags() & CGSObject::RegisteredInput);
    Key(KeyUp, true);
    Key(KeyUp, true, true);
    Key(KeyUp, false);
    Key(KeyA, true);
    Key(KeyA, true, true);
    Key(KeyA, false);
    // Shift stays down, so the next A carries 65 instead of 97.
    Key(KeyRightShift, true);
    Key(KeyA, true);
    // Eight events are waiting, two of them repeats, so six calls come out.
    g_pInput->Update();
    // Arrows have no character; 'a' keeps its character when released; autorepeat is ignored.
    EXPECT_EQ(TakeJavaCalls(), "P key 200 down 0;P key 200 up 0;P key 30 down 97;P key 30 up 97;P key 54 down 0;"
                               "P key 30 down 65");
}

TEST_F(CInputVmTest, RequestsAreServedInListOrderAndFreedPlacesAreTakenFirst)
{
    CGSObject* a = Probe("A");
    CGSObject* b = Probe("B");
    CGSObject* c = Probe("C");
    Request(a, "RegisterKeyRequest");
    Request(b, "RegisterKeyRequest");
    Request(b, "RegisterKeyRequest");  // once is enough
    Request(c, "UnregisterKeyRequest");  // never registered: nothing changes
    // The list goes from A, B to an empty place followed by B; C then fills that place and is
    // served before B, though it asked later.
    Request(a, "UnregisterKeyRequest");
    Request(c, "RegisterKeyRequest");
    Tap(KeyUp);
    g_pInput->Update();
    EXPECT_EQ(TakeJavaCalls(), "C key 200 down 0;B key 200 down 0;C key 200 up 0;B key 200 up 0");
    // Unregistering keeps the object's flag; its end takes it out of every list.
    EXPECT_TRUE(a->GetRegisteredFlags() & CGSObject::RegisteredInput);
    // Deleting C empties its place without moving B forward, so the order of the others holds.
    Forget(c);
    EXPECT_EQ(g_pInput->GetRequests(CInput::RequestKey), (std::vector<CGSObject*> {nullptr, b}));
    Request(a, "RegisterKeyRequest");
    EXPECT_EQ(g_pInput->GetRequests(CInput::RequestKey), (std::vector<CGSObject*> {a, b}));
}

TEST_F(CInputVmTest, HandlersMayChangeTheRequestsWhileAnEventIsDelivered)
{
    CGSObject* quitter = Probe("Q");
    CGSObject* late = Probe("L");
    Request(quitter, "RegisterKeyRequest");
    JNIEnv* env = Env();
    jclass probeClass = env->GetObjectClass(quitter->GetPeer());
    // At its first key Q registers L, whose place lies behind its own, then unregisters itself.
    env->SetBooleanField(quitter->GetPeer(), env->GetFieldID(probeClass, "bUnregisterOnKey", "Z"), JNI_TRUE);
    env->SetObjectField(quitter->GetPeer(), env->GetFieldID(probeClass, "registerOnKey", "LInputProbe;"),
                        late->GetPeer());
    env->DeleteLocalRef(probeClass);
    Tap(KeyUp);
    g_pInput->Update();
    // L still hears the key press during which it was registered, as delivery has not yet reached
    // its place. Q has left by the release, so only L gets that.
    EXPECT_EQ(TakeJavaCalls(), "Q key 200 down 0;L key 200 down 0;L key 200 up 0");
}

TEST_F(CInputVmTest, MouseAndJoystickEventsReachJavaAsTheHandlersPromise)
{
    // The manager from SetUp was made before a joystick was attached, so a new one is made once
    // the virtual joystick exists.
    delete g_pInput;
    ASSERT_TRUE(OpenInputDevices());
    ASSERT_GE(AttachVirtualJoystick(2, 2), 0);
    g_pInput = new CInput(nullptr);
    CallJava(Probe("M")->GetPeer(), "RequestAll", "()V");
    // The first movement also makes the window system report where the axis started; that is
    // delivered and thrown away here, so the checked calls hold only what follows.
    ASSERT_TRUE(SetVirtualJoystickAxis(0, 1, 1));
    g_pInput->Update();
    TakeJavaCalls();

    ASSERT_TRUE(InjectMouseMotion(3, 0));
    ASSERT_TRUE(InjectMouseButton(1, true));
    ASSERT_TRUE(InjectMouseButton(1, false));
    ASSERT_TRUE(SetVirtualJoystickAxis(0, 1, 32767));
    ASSERT_TRUE(SetVirtualJoystickButton(0, 1, true));
    g_pInput->Update();
    // +3 arrives as -3; a pressed button as 128.
    EXPECT_EQ(TakeJavaCalls(), "M axis 0 -3;M button 0 128;M button 0 0;M joy 0 axis 1 1.0;M joy 0 button 1 true");
    delete g_pInput;
    // Null makes the delete in TearDown do nothing.
    g_pInput = nullptr;
    CloseInputDevices();
}

TEST_F(CInputVmTest, AScriptedRunIsRecordedAsTheFixtureAndPlaysBackToTheSameCalls)
{
    auto requestAll = [this](CGSObject* probe) {
        Request(probe, "RegisterKeyRequest");
        Request(probe, "RegisterMouseAxisRequest");
        Request(probe, "RegisterMouseButtonRequest");
    };
    CGSObject* probe = Probe("R");
    requestAll(probe);
    ASSERT_TRUE(g_pInput->OpenRecordFile(CInput::RecordWrite, "scripted.rec"));
    // Each entry is the input of one frame. The empty one checks that a frame without events is
    // recorded and played back too.
    const std::vector<std::function<void()>> script = {
        [] {
            Key(KeyA, true);
            InjectMouseMotion(3, -2);
        },
        [] {
            Key(KeyA, false);
            Key(KeyLeftShift, true);
            Key(0x30, true);  // b
            InjectMouseButton(1, true);
        },
        [] {
            Key(0x30, false);
            Key(KeyLeftShift, false);
            InjectMouseWheel(1);
            InjectMouseButton(1, false);
        },
        [] {},
        [] {
            Tap(KeyUp);
            InjectMouseMotion(-5, 0);
        },
    };
    for (const auto& step : script)
    {
        // A fixed step of 16 ms on the manual clock keeps the timing equal on every run, which the
        // byte comparison below relies on.
        CClock::AdvanceManual(16 * 1000000);
        step();
        g_pInput->Update();
    }
    const std::string recorded = TakeJavaCalls();
    EXPECT_EQ(recorded, "R key 30 down 97;R axis 0 -3;R axis 1 2;R key 30 up 97;R key 42 down 0;R key 48 down 66;"
                        "R button 0 128;R key 48 up 66;R key 42 up 0;R axis 2 -120;R button 0 0;R key 200 down 0;"
                        "R key 200 up 0;R axis 0 5");
    // The manager is ended before its recording is read back.
    delete g_pInput;

    // Byte for byte the checked-in file, which the fixture writer makes.
    const std::string file = m_Folder.ReadFile("scripted.rec");
    const std::vector<uint8_t> expected = ScriptedInputRecording();
    EXPECT_EQ(file, std::string(expected.begin(), expected.end()));
    // Binary mode keeps line end translation from changing the bytes.
    std::ifstream fixture(FixturePath("input/ScriptedInput.rec"), std::ios::binary);
    const std::string checkedIn((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, checkedIn);

    // Played back (no live input at all): the same calls.
    g_pInput = new CInput(nullptr);
    // The new manager starts with empty request lists, so the probe has to ask again.
    requestAll(probe);
    ASSERT_TRUE(g_pInput->OpenRecordFile(CInput::RecordPlayBack, "scripted.rec"));
    // One Update for each recorded frame. The clock is not advanced, so playback moves on by calls
    // and not by time.
    for (size_t i = 0; i < script.size(); ++i)
        g_pInput->Update();
    EXPECT_EQ(TakeJavaCalls(), recorded);
}
} // namespace
