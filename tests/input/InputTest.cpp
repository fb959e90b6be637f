// The keyboard and the mouse through the window system's events: key codes and characters, the
// routing of keys between the console, the parameter editor and the receivers, the mouse's
// axes and buttons, and the device queues.
#include "InputTestSupport.h"

#include "ui/UI.h"

#include <algorithm>

namespace
{
struct SKeyCase
{
    int32_t m_iScanCode;  // the window system's (SDL) scan code
    uint8_t m_uKeyCode;
    const char* m_sName;
};

TEST(KeyCodesTest, TheWindowSystemsScanCodesMapOntoTheEnginesKeyCodes)
{
    // SDL numbers keys by their USB usage; the engine and its Java classes by the PC keyboard's
    // scan codes, extended keys with the 0x80 bit.
    const SKeyCase cases[] = {
        {4, 0x1E, "A"},           {30, 0x02, "1"},          {41, 0x01, "Escape"},     {53, 0x29, "grave"},
        {40, 0x1C, "Enter"},      {82, 0xC8, "Up"},         {81, 0xD0, "Down"},       {80, 0xCB, "Left"},
        {79, 0xCD, "Right"},      {74, 0xC7, "Home"},       {77, 0xCF, "End"},        {75, 0xC9, "Page Up"},
        {78, 0xD1, "Page Down"},  {76, 0xD3, "Delete"},     {70, 0xB7, "SysRq"},      {71, 0x46, "Scroll Lock"},
        {72, 0xC5, "Pause"},      {224, 0x1D, "Left Ctrl"}, {228, 0x9D, "Right Ctrl"}, {88, 0x9C, "keypad Enter"},
        {84, 0xB5, "keypad /"},   {227, 0xDB, "left system"}, {231, 0xDC, "right system"}, {225, 0x2A, "Left Shift"},
        {230, 0xB8, "Right Alt"}, {95, 0x47, "keypad 7"},   {58, 0x3B, "F1"},         {69, 0x58, "F12"},
    };
    for (const SKeyCase& key : cases)
    {
        EXPECT_EQ(KeyCodeFromScanCode(key.m_iScanCode), key.m_uKeyCode) << key.m_sName;
        EXPECT_EQ(ScanCodeFromKeyCode(key.m_uKeyCode), key.m_iScanCode) << key.m_sName;
    }
    EXPECT_EQ(KeyCodeFromScanCode(-1), 0);
    EXPECT_EQ(KeyCodeFromScanCode(100000), 0);
    EXPECT_EQ(KeyCodeFromScanCode(0), 0);
}

TEST(KeyCodesTest, CharactersFollowShiftCapsLockCtrlAndNumLock)
{
    const SKeyboardModifiers none;
    SKeyboardModifiers shift;
    shift.m_bShift = true;
    SKeyboardModifiers caps;
    caps.m_bCapsLock = true;
    SKeyboardModifiers ctrl;
    ctrl.m_bCtrl = true;
    SKeyboardModifiers numLock;
    numLock.m_bNumLock = true;
    const struct
    {
        uint8_t m_uKey;
        const SKeyboardModifiers& m_Modifiers;
        char m_cExpected;
    } cases[] = {
        {KeyA, none, 'a'},       {KeyA, shift, 'A'},        {KeyA, caps, 'A'},        {KeyA, ctrl, 1},
        {KeyZ, ctrl, 26},        {Key1, none, '1'},         {Key1, shift, '!'},       {Key1, caps, '1'},
        {KeyGrave, none, '`'},   {KeySpace, none, ' '},     {KeyEnter, none, 13},     {KeyBackspace, none, 8},
        {KeyTab, none, 9},       {KeyEscape, none, 27},     {KeyNumpadEnter, none, 13}, {KeyNumpadDivide, none, '/'},
        {KeyNumpad7, none, 0},   {KeyNumpad7, numLock, '7'}, {KeyUp, none, 0},        {KeyF1, shift, 0},
        {KeyLeftShift, shift, 0}, {KeySysRq, none, 0},      {0x7F, none, 0},
    };
    for (const auto& key : cases)
        EXPECT_EQ(KeyCharacter(key.m_uKey, key.m_Modifiers), key.m_cExpected) << int(key.m_uKey);
}

TEST_F(CInputTest, InjectedKeysGiveTheirCodeAndCharacterAndAutorepeatIsIgnored)
{
    Key(KeyUp, true);
    Key(KeyUp, true, true);  // the window system's autorepeat
    Key(KeyUp, false);
    Key(KeyA, true);
    Key(KeyA, true, true);
    Key(KeyA, false);
    Key(KeyLeftShift, true);
    Tap(KeyA);
    Key(KeyLeftShift, false);
    Tap(KeyNumpadEnter);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 200 down 0", "key 200 up 0", "key 30 down 97", "key 30 up 97",
                                          "key 42 down 0", "key 30 down 65", "key 30 up 65", "key 42 up 0",
                                          "key 156 down 13", "key 156 up 13"}));
    // Nothing waits for the next poll.
    m_pInput->Update();
    EXPECT_TRUE(m_Receiver.Take().empty());
}

TEST_F(CInputTest, AFullBufferLeavesTheSurplusForTheNextPollInsteadOfDroppingIt)
{
    // 300 events wait: a poll takes 256 and says so, the next one the other 44; none is lost.
    for (int i = 0; i < 150; ++i)
        Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take().size(), 256u);
    EXPECT_NE(ConsoleText().find("Za duzy events count !!!!!"), std::string::npos);
    m_pInput->Update();
    const Events rest = m_Receiver.Take();
    ASSERT_EQ(rest.size(), 44u);
    EXPECT_EQ(rest.back(), "key 30 up 97");
}

TEST_F(CInputTest, OnlyAnAcquiredDeviceTakesEvents)
{
    m_pInput->Unacquire();
    EXPECT_FALSE(m_pInput->IsAcquired());
    Tap(KeyA);
    ASSERT_TRUE(InjectMouseMotion(5, 0));
    m_pInput->Update();
    EXPECT_TRUE(m_Receiver.Take().empty());
    m_pInput->Acquire();
    Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 30 down 97", "key 30 up 97"}));
}

TEST_F(CInputTest, MouseMovementIsNegatedAndComesAxisByAxisBeforeTheButtons)
{
    ASSERT_TRUE(InjectMouseButton(1, true));
    ASSERT_TRUE(InjectMouseMotion(3, -2));
    ASSERT_TRUE(InjectMouseWheel(1));
    ASSERT_TRUE(InjectMouseMotion(4, 0));
    ASSERT_TRUE(InjectMouseButton(3, true));
    ASSERT_TRUE(InjectMouseButton(1, false));
    m_pInput->Update();
    // All x, then all y, then the wheel (120 a notch), then the buttons in the order pressed;
    // receivers hear 1 for a press.
    EXPECT_EQ(m_Receiver.Take(), (Events {"axis 0 -3", "axis 0 -4", "axis 1 2", "axis 2 -120", "button 0 1",
                                          "button 1 1", "button 0 0"}));
}

TEST_F(CInputTest, KeysGoToTheEditorTheConsoleOrJavaAndTheReceiversByWhoIsShown)
{
    CConsole& console = CConsole::Instance();
    CParamEditor& editor = CParamEditor::Instance();
    const struct
    {
        bool m_bConsoleShown;
        bool m_bEditorActive;
        Events m_aReceiver;     // what the receivers heard of 'x' pressed and released
        const char* m_sEditor;  // the editor's line afterwards
        const char* m_sConsole; // the console's input line afterwards
    } cases[] = {
        {false, false, {"key 45 down 120", "key 45 up 120"}, "", ""},
        {false, true, {}, "x", ""},  // the release is dropped
        {true, true, {}, "x", ""},   // the release goes to the console keys, which drop it
        {true, false, {}, "", "x"},
    };
    for (const auto& routing : cases)
    {
        console.SetHidden(!routing.m_bConsoleShown);
        editor.Reset();
        editor.SetHidden(!routing.m_bEditorActive);
        while (*console.InputLine())
            console.OnChar(8);
        Tap(0x2D);  // x
        m_pInput->Update();
        EXPECT_EQ(m_Receiver.Take(), routing.m_aReceiver) << routing.m_bConsoleShown << routing.m_bEditorActive;
        EXPECT_STREQ(editor.GetLine(), routing.m_sEditor);
        EXPECT_STREQ(console.InputLine(), routing.m_sConsole);
    }
    while (*console.InputLine())
        console.OnChar(8);
    console.SetHidden(true);
}

TEST_F(CInputTest, TheConsoleKeyShowsAndHidesTheConsoleAndGoesNowhereElse)
{
    CConsole& console = CConsole::Instance();
    const std::string typed = console.InputLine();
    Key(KeyGrave, true);
    Key(KeyGrave, true, true);
    m_pInput->Update();
    EXPECT_FALSE(console.IsHidden());
    Key(KeyGrave, false);
    Tap(KeyGrave);
    m_pInput->Update();
    EXPECT_TRUE(console.IsHidden());
    EXPECT_TRUE(m_Receiver.Take().empty());
    EXPECT_EQ(console.InputLine(), typed);  // the key typed nothing
}

TEST_F(CInputTest, LeftCtrlMakesTheConsoleScrollFiveLinesWhileHeld)
{
    CConsole& console = CConsole::Instance();
    console.SelectGroup("Console");
    for (int i = 0; i < 40; ++i)
        console.Print("line %d", i);
    console.SetHidden(false);
    Tap(KeyUp);
    m_pInput->Update();
    EXPECT_EQ(console.ScrollOffset(), 1);
    Key(KeyLeftCtrl, true);
    Tap(KeyUp);
    Tap(KeyUp);
    m_pInput->Update();
    EXPECT_EQ(console.ScrollOffset(), 11);
    Tap(KeyDown);
    Key(KeyLeftCtrl, false);
    Tap(KeyDown);
    m_pInput->Update();
    EXPECT_EQ(m_pInput->GetConsoleScrollStep(), 1);
    EXPECT_EQ(console.ScrollOffset(), 5);
    Tap(KeyHome);
    m_pInput->Update();
    EXPECT_EQ(console.ScrollOffset(), int32_t(console.LineCount()));
    Tap(KeyEnd);
    m_pInput->Update();
    EXPECT_EQ(console.ScrollOffset(), 0);
    EXPECT_TRUE(m_Receiver.Take().empty());
    console.SetHidden(true);
}

TEST_F(CInputTest, SysRqAsksForAScreenshotAndScrollLockSwitchesAVIOnlyWhileRecordingOrPlayingBack)
{
    Tap(KeySysRq);
    Tap(KeyScrollLock);
    m_pInput->Update();
    EXPECT_EQ(m_Host.m_iScreenshots, 1);
    EXPECT_FALSE(m_Host.m_bCapturing);
    // Both are routed like any other key.
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 183 down 0", "key 183 up 0", "key 70 down 0", "key 70 up 0"}));

    ASSERT_TRUE(m_pInput->OpenRecordFile(CInput::RecordWrite, "keys.rec"));
    Tap(KeyScrollLock);
    m_pInput->Update();
    EXPECT_TRUE(m_Host.m_bCapturing);
    Tap(KeyScrollLock);
    Tap(KeyScrollLock);
    m_pInput->Update();
    EXPECT_TRUE(m_Host.m_bCapturing);
}

TEST_F(CInputTest, AReceiverAddedTwiceHearsEveryEventTwiceAndOneRemovalTakesBoth)
{
    m_pInput->AddKeyReceiver(&m_Receiver);
    Tap(KeyUp);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take().size(), 4u);
    m_pInput->RemoveKeyReceiver(&m_Receiver);
    Tap(KeyUp);
    m_pInput->Update();
    EXPECT_TRUE(m_Receiver.Take().empty());
    // The emptied places are taken again before the list grows.
    m_pInput->AddKeyReceiver(&m_Receiver);
    EXPECT_EQ(m_pInput->GetKeyReceivers().size(), 2u);
}

TEST_F(CInputTest, DevicesReleasedFromInsideADeliveryGoOnlyWhenThePollHasEnded)
{
    // A Java handler that applies a new video mode releases the devices and sets them up again
    // while the keyboard is being read: the keyboard finishes its events first.
    Tap(KeyA);
    Tap(KeyUp);
    m_Receiver.m_OnNextEvent = [this] {
        m_pInput->Release();
        m_pInput->Initialize(nullptr);
    };
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 30 down 97", "key 30 up 97", "key 200 down 0", "key 200 up 0"}));
    Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take().size(), 2u);
    EXPECT_TRUE(m_pInput->IsAcquired());
}

TEST_F(CInputTest, AReceiverThatGoesLeavesTheReceivers)
{
    {
        CSpriteDisplay display(nullptr);
        g_pInput = m_pInput.get();
        m_pInput->AddKeyReceiver(&display);
    }
    g_pInput = nullptr;
    EXPECT_EQ(std::count(m_pInput->GetKeyReceivers().begin(), m_pInput->GetKeyReceivers().end(), nullptr), 1);
}

TEST(DInputErrorTextTest, SharedCodesReadAsTheirFirstRow)
{
    EXPECT_STREQ(DInputErrorText(0), "OK");
    EXPECT_STREQ(DInputErrorText(1), "Buffer overflowed");
    EXPECT_STREQ(DInputErrorText(0x80070005), "Event handle already exists");
    EXPECT_STREQ(DInputErrorText(0x80070002), "Object not found");
    EXPECT_STREQ(DInputErrorText(0x8007001E), "Access to input device has been lost");
    EXPECT_STREQ(DInputErrorText(0x12345678), "dinput returned unrecognized error");
}
} // namespace
