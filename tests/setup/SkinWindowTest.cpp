// The skinned window composed in memory: what its frame shows and how its buttons answer the
// mouse; the copy-progress bar; the choice dialog's layout.
#include "SetupTestSupport.h"
#include "setup/Dialogs.h"
#include "setup/ProgressBar.h"
#include "setup/SkinWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Checks the skin window, its regions, the progress bar and the choice layout without a display,
// by reading pixels from a canvas in memory and comparing computed positions. The window fixture
// writes small one-colour pictures and a script with seven buttons, each set up for one case, then
// creates the window with a host that counts notifications and really starts programs. Tests call
// the mouse methods or RunButton directly, and read the frame through At, CountColour and
// CountText. The remaining tests build their own images or sizes and need no window.
constexpr uint32_t Background = 0x00203040;
constexpr uint32_t OtherBackground = 0x00405060;
constexpr uint32_t Normal = 0x0000C000;
constexpr uint32_t Pressed = 0x00C00000;
constexpr uint32_t Hot = 0x000000C0;
constexpr uint32_t Disabled = 0x00404040;

// Keeps what the window reported so that tests can check how often each notification came, and
// runs button programs as real child processes.
class CRecordingHost : public ISkinHost
{
public:
    void OnSkinShown() override { ++m_iShown; }
    void OnSkinClosing() override { ++m_iClosing; }
    void OnSkinDestroyed() override { ++m_iDestroyed; }
    bool StartButtonProgram(const std::string& folder, const std::string& program, const std::string& arguments,
                            CChildProcess& child) override
    {
        // Recorded before the start, so an attempt that fails is listed too. "bin\ok.sh now" in
        // the script arrives split and is listed as "bin|ok.sh|now".
        m_asStarted.push_back(folder + "|" + program + "|" + arguments);
        // The program's name goes first in the argument list, as programs expect, and the
        // arguments follow as one string. The child belongs to the caller, which watches it
        // afterwards.
        return child.Start(folder + "/" + program, {program, arguments}, std::string());
    }
    std::string TempFolder() override { return std::string(); }
    void RememberTempFile(const std::string&) override {}

    int m_iShown = 0;
    int m_iClosing = 0;
    int m_iDestroyed = 0;
    std::vector<std::string> m_asStarted;
};

class SkinWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.WriteFile("skin/back.bmp", MakeBitmap(120, 60, [](int, int) { return Background; }));
        m_Folder.WriteFile("skin/other.bmp", MakeBitmap(80, 40, [](int, int) { return OtherBackground; }));
        // Four bands of 10 rows, one for each state: normal at row 0, pressed at 10, hot at 20,
        // disabled at 30. The button lines of the script point at these rows.
        m_Folder.WriteFile("skin/buttons.bmp", MakeBitmap(20, 40, [](int, int y) {
                               return y < 10 ? Normal : y < 20 ? Pressed : y < 30 ? Hot : Disabled;
                           }));
        // Each button's shape lies where its pressed picture does: the left half of the button.
        m_Folder.WriteFile("skin/shapes.bmp", MakeBitmap(20, 40, [](int x, int y) {
                               return y >= 10 && y < 20 && x < 10 ? 0xFFFFFFu : 0u;
                           }));
        m_Folder.WriteFile("bin/ok.sh", "#!/bin/sh\nexit 0\n");
        // An exit status keeps only 8 bits, so a program ending with -1 is seen as 255.
        m_Folder.WriteFile("bin/quit.sh", "#!/bin/sh\nexit 255\n");
        // The scripts are started as programs, so they need the execute permission.
        fs::permissions(m_Folder.Path() + "/bin/ok.sh", fs::perms::owner_all);
        fs::permissions(m_Folder.Path() + "/bin/quit.sh", fs::perms::owner_all);
        // A button line gives left, top, width, height, description and caption, then the picture
        // corners for pressed (0,10) and normal (0,0), the section to switch to, the program, and
        // the corners for hot (0,20) and disabled (0,30). A corner of -1,-1 means no picture,
        // which is why Button2 shows its caption.
        m_pScript = ParseInfText("[Main]\n"
                                 "BitmapBack = skin\\back.bmp\nBitmapButtons = skin\\buttons.bmp\n"
                                 "BitmapButtonsMask = skin\\shapes.bmp\n"
                                 "TextColor = 255,255,0,12\nWindowTitle = Skinned\n"
                                 "Button1 = 0,0,20,10,First,Cap1,0,10,0,0,,,0,20,0,30\n"
                                 "Button2 = 30,0,40,14,Second,Cap,-1,-1,-1,-1,,,-1,-1,-1,-1\n"
                                 "Button3 = 0,20,20,10,Hidden,,0,10,0,0,,,0,20,0,30\n"
                                 "Button4 = 30,20,20,10,Off,,0,10,0,0,,,0,20,0,30\n"
                                 "Button5 = 60,20,20,10,Switch,,0,10,0,0,Other,,0,20,0,30\n"
                                 "Button6 = 90,20,20,10,Run,,0,10,0,0,,bin\\ok.sh now,0,20,0,30\n"
                                 "Button7 = 90,40,20,10,Quit,,0,10,0,0,,bin\\quit.sh,0,20,0,30\n"
                                 "TextLine1 = 0,44,80,14\n"
                                 "[Other]\nBitmapBack = skin\\other.bmp\nBitmapButtons = skin\\buttons.bmp\n",
                                 "");
        m_pWindow = std::make_unique<CSkinWindow>(&m_Host, m_pScript.get(), "Main", false);
        ASSERT_TRUE(m_pWindow->Create());
        ASSERT_FALSE(m_pWindow->PictureFailed());
        // Script numbers start at 1 and this list at 0: entry 2 below is Button3, entry 3 is
        // Button4.
        for (CSkinButton& button : m_pWindow->m_aButtons)
            button.m_uFlags = CSkinButton::Shown | CSkinButton::Enabled;
        m_pWindow->m_aButtons[2].m_uFlags = CSkinButton::Enabled;  // hidden
        m_pWindow->m_aButtons[3].m_uFlags = CSkinButton::Shown;    // disabled
        // m_iRoleResult is read when the click happens, so a test can still change it after this
        // setup.
        m_pWindow->m_aButtons[0].m_fnCallback = [this](CSkinWindow&) {
            ++m_iClicks;
            return m_iRoleResult;
        };
        m_pWindow->Paint();
    }

    uint32_t At(int x, int y) const { return m_pWindow->Canvas().At(x, y); }
    // Right and bottom are not included, so {0, 0, 10, 10} covers exactly 100 pixels.
    int CountColour(const SRect& rect, uint32_t colour) const
    {
        int count = 0;
        for (int y = rect.m_iTop; y < rect.m_iBottom; ++y)
            for (int x = rect.m_iLeft; x < rect.m_iRight; ++x)
                count += At(x, y) == colour ? 1 : 0;
        return count;
    }

    // Pixels of yellow text (blended with what lies under it at the edges).
    int CountText(const SRect& rect) const
    {
        // Text counts where red and green are both above 0x80. None of the skin's colours has
        // both, so only the yellow text is counted, and blended edge pixels only when they are
        // bright enough.
        int count = 0;
        for (int y = rect.m_iTop; y < rect.m_iBottom; ++y)
            for (int x = rect.m_iLeft; x < rect.m_iRight; ++x)
                count += ((At(x, y) >> 16) & 255) > 0x80 && ((At(x, y) >> 8) & 255) > 0x80 ? 1 : 0;
        return count;
    }

    CSetupTestFolder m_Folder;
    CRecordingHost m_Host;
    std::unique_ptr<CInfScript> m_pScript;
    std::unique_ptr<CSkinWindow> m_pWindow;
    int m_iClicks = 0;
    int m_iRoleResult = 0;
};

TEST_F(SkinWindowTest, PicturesCaptionsAndStates)
{
    EXPECT_EQ(m_pWindow->Canvas().m_iWidth, 120);
    EXPECT_EQ(m_pWindow->m_sTitle, "Skinned");
    EXPECT_EQ(m_Host.m_iShown, 1);
    // The picture covers the caption inside the button's shape; outside it is background.
    EXPECT_EQ(CountColour({0, 0, 10, 10}, Normal), 100);
    // The right half of the button lies outside its shape, so neither picture nor caption may
    // touch it.
    EXPECT_EQ(CountColour({10, 0, 20, 10}, Background), 100);
    // Without pictures the caption shows, in the text colour.
    EXPECT_GT(CountText({30, 0, 70, 14}), 10);
    // The full 20 x 10 rectangle is checked; the disabled button below is checked only over its
    // shape, the left 10 columns.
    EXPECT_EQ(CountColour({0, 20, 20, 30}, Background), 200) << "a hidden button is not drawn";
    EXPECT_EQ(CountColour({30, 20, 40, 30}, Disabled), 100) << "a disabled button shows its disabled picture";
}

TEST_F(SkinWindowTest, HoverShowsTheHotPictureAndTheDescription)
{
    // Column 5 is within the first 10, so the point is inside the first button's shape.
    m_pWindow->OnMouseMove(5, 5);
    EXPECT_EQ(m_pWindow->m_iHot, 0);
    EXPECT_EQ(At(5, 5), Hot);
    EXPECT_EQ(m_pWindow->TextLineText(0), "First");
    // The rectangle is that of TextLine1: top 44 plus height 14 gives 58.
    EXPECT_GT(CountText({0, 44, 80, 58}), 10);
    EXPECT_EQ(m_pWindow->CursorType(), 2);
    EXPECT_FALSE(m_pWindow->IsDragPoint(5, 5)) << "a hot button takes the mouse; the body drags the window";

    m_pWindow->OnMouseMove(15, 5);  // inside the rectangle, outside the shape
    EXPECT_EQ(m_pWindow->m_iHot, -1);
    EXPECT_EQ(m_pWindow->TextLineText(0), "");
    EXPECT_TRUE(m_pWindow->IsDragPoint(15, 5));
    // Both points would be inside the shapes of Button3 and Button4, so only their flags keep them
    // from being hit.
    for (const auto& [x, y] : {std::pair {5, 25}, std::pair {35, 25}})
    {
        m_pWindow->OnMouseMove(x, y);
        EXPECT_EQ(m_pWindow->m_iHot, -1) << "hidden and disabled buttons are not hit";
    }
}

TEST_F(SkinWindowTest, AClickReleasedOutsideDoesNothing)
{
    m_pWindow->OnMouseMove(5, 5);
    // Press and release take no position and act on the last point given to OnMouseMove, so a move
    // has to come first.
    m_pWindow->OnButtonDown();
    EXPECT_EQ(At(5, 5), Pressed);
    // Row 50 is just below Button7, which covers rows 40 to 49, so the pointer is over no button.
    m_pWindow->OnMouseMove(100, 50);
    EXPECT_EQ(m_pWindow->m_iPressed, -1);
    m_pWindow->OnButtonUp();
    EXPECT_EQ(m_iClicks, 0);

    // Back over the button before the release: pressed again, and the click counts.
    m_pWindow->OnMouseMove(5, 5);
    m_pWindow->OnButtonDown();
    m_pWindow->OnMouseMove(100, 50);
    // m_iPressed was -1 while the pointer was away, yet coming back presses the button again: the
    // window still knows which button the press began on.
    m_pWindow->OnMouseMove(4, 4);
    EXPECT_EQ(At(4, 4), Pressed);
    m_pWindow->OnButtonUp();
    EXPECT_EQ(m_iClicks, 1);
    EXPECT_FALSE(m_pWindow->IsClosed());
}

TEST_F(SkinWindowTest, ARoleEndingWithMinusOneClosesTheWindow)
{
    m_iRoleResult = -1;
    // Runs the button's role without any mouse event. Closing and destruction must each be
    // reported once.
    m_pWindow->RunButton(0);
    EXPECT_TRUE(m_pWindow->IsClosed());
    EXPECT_EQ(m_Host.m_iClosing, 1);
    EXPECT_EQ(m_Host.m_iDestroyed, 1);
}

TEST_F(SkinWindowTest, NothingIsClickedWhileARoleRuns)
{
    // A role counts as a running child even when it starts no program. Both the nested click and
    // the close request are dropped, not kept for later, so the window is still open afterwards.
    m_pWindow->m_aButtons[1].m_fnCallback = [](CSkinWindow& window) {
        window.RunButton(0);
        window.RequestClose();
        EXPECT_TRUE(window.IsChildRunning());
        return 0;
    };
    m_pWindow->RunButton(1);
    EXPECT_EQ(m_iClicks, 0);
    EXPECT_FALSE(m_pWindow->IsClosed());
}

TEST_F(SkinWindowTest, SectionButtonsSwitchTheSkin)
{
    m_pWindow->RunButton(4);
    EXPECT_EQ(m_pWindow->Section(), "Other");
    EXPECT_EQ(m_pWindow->Canvas().m_iWidth, 80);
    EXPECT_EQ(At(1, 1), OtherBackground);
    // [Other] defines no buttons, so switching empties the list. A reference to a CSkinButton
    // taken before the switch is no longer valid after it.
    EXPECT_TRUE(m_pWindow->m_aButtons.empty());
}

TEST_F(SkinWindowTest, ProgramsOfButtonsRunAsTheWindowsChild)
{
    m_pWindow->RunButton(5);
    ASSERT_EQ(m_Host.m_asStarted, std::vector<std::string>({"bin|ok.sh|now"}));
    EXPECT_TRUE(m_pWindow->IsChildRunning());
    // The window ignores clicks until CheckChild has noticed the program's end, even if the script
    // has already finished.
    m_pWindow->RunButton(0);
    EXPECT_EQ(m_iClicks, 0) << "no click while the program runs";
    // Must come back with the program finished, since the next line expects no running child. The
    // exit code 0 leaves the window open.
    m_pWindow->CheckChild(true);
    EXPECT_FALSE(m_pWindow->IsChildRunning());
    EXPECT_FALSE(m_pWindow->IsClosed());

    m_pWindow->RunButton(6);
    m_pWindow->CheckChild(true);
    EXPECT_TRUE(m_pWindow->IsClosed()) << "a program ending with -1 closes the window";
}

TEST(SkinRegionTest, RunsOfNonBlackPixels)
{
    CSkinImage image;
    image.Create(6, 2, 0xFFFFFF);
    // One black pixel at column 2 splits the lower row into two runs.
    image.At(2, 1) = 0;
    CSkinRegion region = CSkinRegion::FromImage(image);
    // A run is a pair of first column and column after the last, so {0, 6} covers columns 0 to 5
    // and (6, 0) is outside.
    EXPECT_EQ(region.Row(0), (std::vector<std::pair<int, int>> {{0, 6}})) << "a full row is the picture's width";
    EXPECT_EQ(region.Row(1), (std::vector<std::pair<int, int>> {{0, 2}, {3, 6}}));
    EXPECT_TRUE(region.Contains(5, 1));
    EXPECT_FALSE(region.Contains(2, 1));
    EXPECT_FALSE(region.Contains(6, 0));
}

TEST(SkinProgressBarTest, FillsByStepsAndStopsFull)
{
    CSkinProgressBar bar;
    bar.m_Background.Create(40, 6, 0x000080);
    bar.m_Bar.Create(40, 6, 0x800000);
    bar.m_iX = 10;
    bar.m_iY = 20;
    bar.m_iStep = 8;
    bar.SetVisible(true);
    CSkinImage canvas;
    auto filled = [&] {
        // The canvas is made anew for each count, so pixels of an earlier, longer bar cannot be
        // counted. Row 22 lies within the bar's rows 20 to 25, and columns 10 to 49 are its full
        // width.
        canvas.Create(60, 30, 0);
        bar.Draw(canvas);
        int count = 0;
        for (int x = 10; x < 50; ++x)
            count += canvas.At(x, 22) == 0x800000 ? 1 : 0;
        return count;
    };
    bar.Start(10);
    EXPECT_EQ(filled(), 0);
    for (int i = 0; i < 5; ++i)
        bar.Step();
    // 5 of 10 steps of 40 pixels is 20, and the next lower multiple of 8 is 16.
    EXPECT_EQ(filled(), 16) << "half of 40 rounded down to the step of 8";
    for (int i = 0; i < 10; ++i)
        bar.Step();
    EXPECT_EQ(filled(), 40) << "15 steps of 10 show a full bar";
    // Column 9 is just left of the bar and must stay untouched.
    EXPECT_EQ(canvas.At(9, 22), 0u);

    // Tiled mode ORs the bar over the background.
    bar.m_iMode = 1;
    bar.m_iLength = 40;
    // The bar picture is now only 4 pixels wide and is repeated along m_iLength.
    bar.m_Bar.Create(4, 6, 0x800000);
    // Called for its drawing; the count is not used. The bar is still full from the steps above.
    filled();
    // 0x800000 over 0x000080 gives 0x800080, where a plain copy would give 0x800000.
    EXPECT_EQ(canvas.At(12, 22), 0x800080u);
    bar.Start(0);
    EXPECT_EQ(filled(), 0) << "an empty total draws no bar";
}

TEST(ChoiceLayoutTest, ButtonsAreCentredOrWidenTheDialog)
{
    // A short answer under a wide two-line text: the row is centred under the text.
    SChoiceLayout wide = LayoutChoiceDialog(300, 28, 14, {20, 20});
    // A button is at least three line heights wide: max(20, 42) + 6 + 4 = 52.
    int button = std::max(20, 3 * 14) + 2 * 3 + 4;
    ASSERT_EQ(wide.m_aButtonPositions.size(), 2u);
    EXPECT_EQ(wide.m_aButtonWidths[0], button);
    int row = 2 * (button + 8);
    // Each button takes 52 + 8 = 60, so the row is 120 wide and starts at 3 + 181 / 2 = 93, the
    // half rounded down. The second button follows at 153.
    EXPECT_EQ(wide.m_aButtonPositions[0].first, 3 + (300 - row + 1) / 2);
    EXPECT_EQ(wide.m_aButtonPositions[0].second, 28 + 12);
    EXPECT_EQ(wide.m_aButtonPositions[1].first, wide.m_aButtonPositions[0].first + button + 8);
    EXPECT_EQ(wide.m_iWidth, 300 + 6);
    // One long answer: the dialog is as wide as the button row.
    SChoiceLayout longAnswer = LayoutChoiceDialog(50, 14, 14, {400});
    // The button is 400 + 6 + 4 = 410 wide; 8 for the gap and 6 for both margins make 424, well
    // over the text's 50 + 6.
    EXPECT_EQ(longAnswer.m_iWidth, 400 + 6 + 4 + 8 + 6);
    // With no spare width to share out, the row starts right at the margin of 3.
    EXPECT_EQ(longAnswer.m_aButtonPositions[0].first, 3);
}

} // namespace
