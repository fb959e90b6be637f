// The installer's screen modes on a display that lists modes (a fake of the platform's desktop
// modes: Xvfb has one mode and takes no others): the Resolution fields at their moments (the
// main window's set-up, the start button, the window's closing), the desktop's own size at
// exit, after a failure and on a signal, and a mode the display lacks.
#include "SetupTestSupport.h"
#include "platform/DesktopMode.h"
#include "setup/Setup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace
{
// A desktop of 1280x1024 at 24 bits whose display offers 640x480 at 16 bits and its own depth,
// and 800x600 and 1024x768 at its own depth only.
class CFakeDesktop final : public CDesktopModes
{
public:
    std::vector<SDisplayMode> ListModes() override { return m_aModes; }
    bool GetMode(SDisplayMode& mode) override
    {
        mode = m_Current;
        return true;
    }
    bool SwitchMode(const SDisplayMode& mode, std::string&) override
    {
        const std::string text =
            std::to_string(mode.m_iWidth) + "x" + std::to_string(mode.m_iHeight) + "x" + std::to_string(mode.m_iBitsPerPixel);
        m_asSwitches.push_back(text);
        if (m_bTellStandardError)
            std::fprintf(stderr, "switched to %s\n", text.c_str());
        m_Current = mode;
        return true;
    }

    std::vector<SDisplayMode> m_aModes = {{1280, 1024, 24, 60}, {1024, 768, 24, 60}, {800, 600, 24, 75},
                                          {800, 600, 24, 60},  {640, 480, 24, 60},  {640, 480, 16, 60}};
    SDisplayMode m_Current = {1280, 1024, 24, 60};
    std::vector<std::string> m_asSwitches;
    bool m_bTellStandardError = false;
};

class DisplayModeTest : public testing::Test
{
protected:
    DisplayModeTest() { UseDesktopModes(&m_Desktop); }
    ~DisplayModeTest() override
    {
        m_pSetup.reset();
        UseDesktopModes(nullptr);
    }

    // The installer up to its main window, with the settings added to InstallerSetup; the
    // product in the folder named, its skin's background taken away when asked.
    void Start(const std::string& settings, const std::string& source = "source", bool withoutBackground = false)
    {
        SFixtureProduct product;
        product.m_sSettings = settings;
        WriteFixtureProduct(m_Folder, source, product);
        if (withoutBackground)
            std::filesystem::remove(m_Folder.Path() + "/" + source + "/skin/back.bmp");
        m_pSetup = std::make_unique<CSetup>();
        m_pSetup->m_bOnScreen = false;
        m_pSetup->ParseCommandLine({"-path", m_Folder.Path() + "/" + source});
        ASSERT_TRUE(m_pSetup->LoadScript());
        ASSERT_EQ(m_pSetup->ReadInstallerSettings(), 0);
        m_pSetup->SetUpMainWindow();
    }

    std::vector<std::string> TakeSwitches()
    {
        std::vector<std::string> switches;
        switches.swap(m_Desktop.m_asSwitches);
        return switches;
    }

    CSetupTestFolder m_Folder;
    CFakeDesktop m_Desktop;
    std::unique_ptr<CSetup> m_pSetup;
};

TEST_F(DisplayModeTest, TheStartedProgramsModeHoldsUntilTheInstallerEndsAndTheDesktopComesBack)
{
    Start("GetDirOn =\nResolution = 0,2\n");
    ASSERT_TRUE(m_pSetup->Window());
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"640x480x16"})) << "16 bits where the display has them";
    CDialogSeam::Script({"OK"});
    m_pSetup->Window()->RunButton(1);
    EXPECT_TRUE(TakeSwitches().empty()) << "installing leaves the mode";
    // The start button: field 2 for the program, kept while the window closes.
    m_pSetup->Window()->RunButton(2);
    EXPECT_TRUE(m_pSetup->Window()->IsClosed());
    EXPECT_EQ(m_pSetup->m_StartedProgram.Wait(), 0);
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"1024x768x24"})) << "the display's own depth";
    m_pSetup.reset();
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"1280x1024x24"}));
}

TEST_F(DisplayModeTest, ClosingTheWindowGivesTheDesktopBackAndSoDoesAFailure)
{
    Start("Resolution = 1\n");
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"800x600x24"}));
    m_pSetup->Window()->RunButton(0);
    EXPECT_TRUE(m_pSetup->Window()->IsClosed());
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"1280x1024x24"}));
    m_pSetup.reset();
    EXPECT_TRUE(TakeSwitches().empty());

    // The skin's background is missing: the installer quits at once, and the mode it set goes.
    Start("Resolution = 2\n", "broken", true);
    EXPECT_TRUE(m_pSetup->QuitPosted());
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"1024x768x24"}));
    m_pSetup.reset();
    EXPECT_EQ(TakeSwitches(), std::vector<std::string>({"1280x1024x24"}));
}

TEST_F(DisplayModeTest, AModeTheDisplayLacksLeavesTheScreenAsItIs)
{
    m_Desktop.m_aModes = {{1280, 1024, 24, 60}, {1024, 768, 24, 60}};
    for (const char* settings : {"Resolution = 0,1\n", "Resolution = 7,-1\n", ""})
    {
        Start(settings);
        m_pSetup.reset();
        EXPECT_TRUE(TakeSwitches().empty()) << settings;
    }
    // The installer works in its source folder ("-path"), where its log is.
    EXPECT_NE(m_Folder.ReadFile("source/crash.log").find("Setup: the display has no 640x480 mode; the screen stays 1280x1024\n"),
              std::string::npos);
}

TEST_F(DisplayModeTest, ASignalThatEndsTheProcessGivesTheDesktopBackFirst)
{
    m_Desktop.m_bTellStandardError = true;
    // Signals the sanitizers leave alone: a fault's is theirs to report.
    for (int signal : {SIGTERM, SIGINT, SIGABRT})
        EXPECT_EXIT(
            {
                std::string error;
                SwitchDesktopMode({800, 600, 24, 60}, error);
                std::raise(signal);
            },
            testing::KilledBySignal(signal), "switched to 800x600x24\nswitched to 1280x1024x24\n")
            << signal;
}
} // namespace
