// The installer's windows on a display (Xvfb): what the user sees is read back from the screen,
// and input is scripted through the window system's event queue.
#include "SetupTestSupport.h"
#include "platform/ShapedWindow.h"
#include "setup/DialogWindow.h"
#include "setup/Setup.h"
#include "setup/SkinWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Opens the skinned window and the installer's dialogs on a real display and checks pixels, return
// values and the recorded dialog texts. The skin fixture writes a product, creates its window with
// a host that ignores notifications and starts no program, and sets the button states by hand. Its
// tests queue input with Push, deliver it with Pump and read the outcome with Screen. Dialog tests
// do not pump: the function given to CDialogSeam::WindowOpened queues the input once the window is
// there, and the dialog takes it before its call returns.
class CQuietHost : public ISkinHost
{
public:
    void OnSkinShown() override {}
    void OnSkinClosing() override {}
    void OnSkinDestroyed() override {}
    bool StartButtonProgram(const std::string&, const std::string&, const std::string&, CChildProcess&) override
    {
        return false;
    }
    std::string TempFolder() override { return std::string(); }
    void RememberTempFile(const std::string&) override {}
};

// A fatal assertion needs a function returning void, and it leaves only this function: after a
// failed push the caller still goes on with its next event.
void Push(SWindowEvent::EKind kind, uint32_t window, int x = 0, int y = 0, EWindowKey key = EWindowKey::Other)
{
    SWindowEvent event;
    event.m_eKind = kind;
    event.m_uWindow = window;
    event.m_iX = x;
    event.m_iY = y;
    event.m_eKey = key;
    ASSERT_TRUE(PushWindowEvent(event));
}

void Click(uint32_t window, const SRect& rect)
{
    // The middle of the rectangle, in whole pixels: left 10 and right 31 give 20. The move goes
    // first so that the pointer is over the button when the press arrives.
    int x = (rect.m_iLeft + rect.m_iRight) / 2, y = (rect.m_iTop + rect.m_iBottom) / 2;
    Push(SWindowEvent::EKind::MouseMove, window, x, y);
    Push(SWindowEvent::EKind::ButtonDown, window, x, y);
    Push(SWindowEvent::EKind::ButtonUp, window, x, y);
}

class SkinWindowDisplayTest : public testing::Test
{
protected:
    // A fatal assertion failing here keeps the test body from running, so the tests may use
    // m_pWindow without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
        SFixtureProduct product;
        // The window's shape: all but a 30 x 30 corner at the bottom right.
        product.m_sSettings = "BitmapMask = skin\\mask.bmp\n";
        WriteFixtureProduct(m_Folder, "source", product);
        m_Folder.WriteFile("source/skin/mask.bmp",
                           MakeBitmap(200, 120, [](int x, int y) { return x >= 170 && y >= 90 ? 0u : 0xFFFFFFu; }));
        // The script names its pictures by relative paths such as skin\mask.bmp, so the product's
        // folder is made the working directory before the window loads them.
        fs::current_path(m_Folder.Path() + "/source");
        m_pScript = ParseInfText(m_Folder.ReadFile("source/setup.inf"), "");
        // The window gets plain pointers to the host and the script, which the fixture keeps
        // owning. The last argument is true for a window on the display; SkinWindowTest passes
        // false and looks at the canvas instead.
        m_pWindow = std::make_unique<CSkinWindow>(&m_Host, m_pScript.get(), "InstallerSetup", true);
        ASSERT_TRUE(m_pWindow->Create()) << CShapedWindow::LastError();
        ASSERT_FALSE(m_pWindow->PictureFailed());
        // Shown and Enabled are separate bits: a button with only Enabled is hidden, one with only
        // Shown is drawn in its disabled state.
        for (CSkinButton& button : m_pWindow->m_aButtons)
            button.m_uFlags = CSkinButton::Shown | CSkinButton::Enabled;
        m_pWindow->m_aButtons[1].m_sCaption = "Install";  // its picture lies over this caption
        m_pWindow->m_aButtons[2].m_uFlags = CSkinButton::Enabled;  // hidden
        m_pWindow->m_aButtons[3].m_uFlags = CSkinButton::Shown;    // disabled
        // The result 0 leaves the window open after the click; -1 would close it.
        m_pWindow->m_aButtons[1].m_fnCallback = [this](CSkinWindow&) {
            ++m_iClicks;
            return 0;
        };
        // Flags and captions were written straight into the fields, so the frame has to be painted
        // again to show them. Pump then clears the events that creating and painting the window
        // caused, before a test queues its own.
        m_pWindow->Paint();
        Pump();
    }

    // Handles what the queue holds. The real pointer is left out: windows of tests running beside
    // this one come and go under it.
    void Pump()
    {
        // The pixels are thrown away. Only the round trip matters: polling before it could find
        // the queue empty while the server still has events to send.
        std::vector<uint32_t> pixels;
        int width, height;
        m_pWindow->Window().ReadBack(pixels, width, height);  // waits for the server
        SWindowEvent event;
        while (PollWindowEvent(event))
        {
            // Mouse events count only when injected, while other kinds are handled from either
            // source. An event for another window is taken off the queue and dropped.
            bool mouse = event.m_eKind == SWindowEvent::EKind::MouseMove ||
                         event.m_eKind == SWindowEvent::EKind::ButtonDown || event.m_eKind == SWindowEvent::EKind::ButtonUp;
            if (event.m_uWindow == m_pWindow->Window().Id() && (!mouse || event.m_bInjected))
                m_pWindow->HandleEvent(event);
        }
    }

    // Reads the whole window back for each pixel asked, so the answer is the screen's state now.
    // The point must lie inside 200 x 120.
    uint32_t Screen(int x, int y)
    {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        EXPECT_TRUE(m_pWindow->Window().ReadBack(pixels, width, height));
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 120);
        // Rows follow each other from the top: (40, 7) is entry 7 * 200 + 40 = 1440. The value for
        // a failed read has its top byte set, so it equals none of the fixture's colours.
        return pixels.empty() ? 0xFFFFFFFFu : pixels[size_t(y) * size_t(width) + size_t(x)];
    }

    // Members are destroyed in reverse order, so the window goes before the script and the host it
    // points to. Keep m_pWindow declared after both.
    CSetupTestFolder m_Folder;
    CQuietHost m_Host;
    std::unique_ptr<CInfScript> m_pScript;
    std::unique_ptr<CSkinWindow> m_pWindow;
    int m_iClicks = 0;
};

TEST_F(SkinWindowDisplayTest, TheScreenShowsPicturesStatesAndTheShape)
{
    EXPECT_EQ(Screen(40, 7), FixtureNormal) << "the button's picture over its caption";
    EXPECT_EQ(Screen(70, 7), FixtureBackground) << "a hidden button is not drawn";
    EXPECT_EQ(Screen(100, 7), FixtureDisabled);
    EXPECT_EQ(Screen(100, 60), FixtureBackground);
    // (190, 110) lies in the masked corner, which starts at column 170 and row 90; column 169
    // below is the last one still inside the shape.
    EXPECT_EQ(Screen(190, 110), CShapedWindow::OutsideShape) << "the cut corner is not the window's";
    EXPECT_EQ(Screen(169, 110), FixtureBackground);
}

TEST_F(SkinWindowDisplayTest, AClickReleasedOutsideDoesNothing)
{
    uint32_t id = m_pWindow->Window().Id();
    Push(SWindowEvent::EKind::MouseMove, id, 40, 7);
    Push(SWindowEvent::EKind::ButtonDown, id, 40, 7);
    Push(SWindowEvent::EKind::MouseMove, id, 100, 60);
    // (100, 60) is plain background, so the release hits no button and the callback must not run.
    Push(SWindowEvent::EKind::ButtonUp, id, 100, 60);
    Pump();
    EXPECT_EQ(m_iClicks, 0);

    Push(SWindowEvent::EKind::MouseMove, id, 40, 7);
    Push(SWindowEvent::EKind::ButtonDown, id, 40, 7);
    Push(SWindowEvent::EKind::MouseMove, id, 100, 60);
    Push(SWindowEvent::EKind::MouseMove, id, 41, 8);
    // Pumped before the release is queued, because the pressed picture can be seen only while the
    // button is held.
    Pump();
    EXPECT_EQ(Screen(41, 8), FixturePressed) << "back over the button it shows pressed again";
    Push(SWindowEvent::EKind::ButtonUp, id, 41, 8);
    Pump();
    EXPECT_EQ(m_iClicks, 1);
    // The pointer has not moved since the release, so the button falls back to its hot picture and
    // not to the normal one.
    EXPECT_EQ(Screen(41, 8), FixtureHot);
}

TEST(DialogDisplayTest, EscapeAndTheCloseBoxDoNotAnswerAChoice)
{
    ASSERT_TRUE(HaveDisplay());
    CSetupTestFolder folder;
    CDialogSeam::SetUseWindows(1);
    CDialogSeam::WindowOpened() = [](uint32_t window, const std::vector<SRect>& buttons) {
        ASSERT_EQ(buttons.size(), 3u);
        // Events are handled in order: if Escape, Enter or the close request ended the dialog, the
        // click on the second button would come too late to give the answer 1.
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Escape);
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Enter);
        Push(SWindowEvent::EKind::Close, window);
        Click(window, buttons[1]);
    };
    EXPECT_EQ(ShowChoiceDialog("Two lines\nof question", "Title", {"Yes", "No", "Maybe"}), 1u);
    // The call returns the answer's index, while the transcript keeps its label.
    EXPECT_EQ(CDialogSeam::Transcript().back().m_sAnswer, "No");

    // The space key answers with the focused button, which Tab moves.
    CDialogSeam::WindowOpened() = [](uint32_t window, const std::vector<SRect>&) {
        // Two Tabs carry the focus from the first answer to the third, which is index 2.
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Tab);
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Tab);
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Space);
    };
    EXPECT_EQ(ShowChoiceDialog("Question", "Title", {"Yes", "No", "Maybe"}), 2u);
}

TEST(DialogDisplayTest, AMissingFolderIsCreatedOnOk)
{
    ASSERT_TRUE(HaveDisplay());
    CSetupTestFolder folder;
    CDialogSeam::SetUseWindows(1);
    std::string result;
    CFolderDialog dialog;
    std::unique_ptr<CInfScript> script = ParseInfText("[InstallerSetup]\nGetFolderMsgs = Folder,About,\"No %s\",\"%s?\",Back\n", "");
    dialog.Prepare(*script, &result, "Pinwheel", SAnswerTexts::Defaults());
    // The path starts one letter off on purpose: Backspace turns "Pinwh" into "Pinw", and typing
    // "heel" makes it "Pinwheel". Neither "new" nor the folder in it exists yet.
    dialog.m_sPath = folder.Path() + "/new/Pinwh";
    CDialogSeam::WindowOpened() = [](uint32_t window, const std::vector<SRect>& buttons) {
        // Filled in by hand because Push has no parameter for text. One text event may carry
        // several characters.
        SWindowEvent typed;
        typed.m_eKind = SWindowEvent::EKind::Text;
        typed.m_uWindow = window;
        typed.m_sText = "heel";
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Backspace);
        ASSERT_TRUE(PushWindowEvent(typed));
        Click(window, buttons[0]);
    };
    ASSERT_EQ(dialog.Show(), 1);
    // The chosen path arrives through the pointer given to Prepare, so that string has to outlive
    // Show.
    EXPECT_EQ(result, folder.Path() + "/new/Pinwheel");
    EXPECT_TRUE(fs::is_directory(folder.Path() + "/new/Pinwheel"));
}

TEST(DialogDisplayTest, AnAvoidedWindowClassStopsTheInstaller)
{
    ASSERT_TRUE(HaveDisplay());
    CSetupTestFolder folder;
    folder.WriteFile("setup.inf", "[InstallerSetup]\nWindowTitle = Checks\nAvoidClass = PinwheelGameClass\n"
                                  "AvoidMsg = \"Close the game first\"\n");
    CSetup setup;
    setup.m_bOnScreen = true;
    setup.ParseCommandLine({"-path", folder.Path()});
    ASSERT_TRUE(setup.LoadScript());
    ASSERT_EQ(setup.ReadInstallerSettings(), 0);
    // Checked first with no such window open, to show that the later result comes from the window
    // and not from the settings alone.
    EXPECT_FALSE(setup.CheckAvoidedPrograms());
    CShapedWindow game;
    // The title is arbitrary because the match is on the window class, the second argument.
    ASSERT_TRUE(game.Create("Any title at all", "PinwheelGameClass", 64, 48, false));
    game.Show();
    EXPECT_TRUE(setup.CheckAvoidedPrograms());
    // Exactly one entry: the earlier check, which found nothing, must not have asked anything.
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"choice:Checks:Close the game first"}));
}

} // namespace

namespace
{

TEST(DialogDisplayTest, TheAgreementAndTheUninstallProgressShowInWindows)
{
    ASSERT_TRUE(HaveDisplay());
    CSetupTestFolder folder;
    CDialogSeam::SetUseWindows(1);
    CLicenceDialog licence;
    licence.m_bHasText = true;
    licence.m_sTitle = "Agreement";
    licence.m_sAcceptText = "I agree";
    licence.m_sDeclineText = "I do not";
    for (int i = 0; i < 60; ++i)
        licence.m_sText += "Line " + std::to_string(i) + " of an agreement long enough to be scrolled through.\n";
    CDialogSeam::WindowOpened() = [](uint32_t window, const std::vector<SRect>&) {
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::PageDown);
        Push(SWindowEvent::EKind::Key, window, 0, 0, EWindowKey::Escape);
    };
    // The same dialog object is shown twice, so an earlier answer must not carry over: first 0 for
    // declined, then 1 for accepted.
    EXPECT_EQ(licence.Show(), 0) << "Escape declines the agreement";
    CDialogSeam::WindowOpened() = [](uint32_t window, const std::vector<SRect>& buttons) { Click(window, buttons[0]); };
    EXPECT_EQ(licence.Show(), 1);

    // Starts at -1 so that work that was not run, or that left early on a null target, cannot pass
    // for three steps.
    int steps = -1;
    EXPECT_EQ(ShowUninstallDialog("Uninstall", "Removing", [&](IProgressTarget* progress) {
                  ASSERT_NE(progress, nullptr);
                  progress->Start(3);
                  for (int i = 0; i < 3; ++i)
                  {
                      progress->Step();
                      progress->Update();
                  }
                  // The cast is unchecked and relies on the dialog passing its CUninstallWindow as
                  // the progress target. The position is read here, while the work is still
                  // running inside the dialog.
                  steps = static_cast<CUninstallWindow*>(progress)->Position();
              }),
              1);
    EXPECT_EQ(steps, 3);
}

} // namespace
