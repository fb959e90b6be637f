// The guide's game on the demo's landscape (docs/writing-a-game.md, "Landscape"; docs/landscape/),
// laid out by the guide's own commands and run as it stands in this process (one VM): the layout
// brings the console's font, whose glyphs the console shows, the game's classes come from docs/, the
// picture shows the landscape, and Escape ends the run.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/Console.h"
#include "platform/KeyCodes.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
bool g_bKeysQueued = false;
std::thread g_Player;
std::string g_sShot;

// Once the game is up: the console shown, as its key shows it, and a screenshot; once that is
// written whole (or after half a minute), the console's key again and Escape.
void PlayAtStart(const char* step)
{
    if (std::string(step) != "Game.OnInitialize")
        return;
    CConsole::Instance().SetHidden(false);
    g_bKeysQueued = PressKeys({KeySysRq});
    g_Player = std::thread([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && ReadText(g_sShot).size() < 18 + 640 * 480 * 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PressKeys({KeyGrave, KeyEscape});
    });
}

TEST(GuideLandLayoutTest, TheLandscapeGameRunsAsLaidOutWithTheConsolesFont)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "landscape layout"), "");
    const std::string game = folder.Path() + "/MyLand";
    const std::string font = ReadText(game + "/debug.fnt");
    EXPECT_FALSE(font.empty());
    EXPECT_EQ(font, ReadText(BinaryDir() + "/demo/debug.fnt"));
    for (const char* name : {"DemoLevel", "MyLandLevel", "MyLandGame"})
        EXPECT_TRUE(fs::exists(game + "/Java/" + name + ".class")) << name;

    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    fs::current_path(game);
    CConsole::Instance().Clear();
    g_sShot = game + "/ScreenShot000.tga";
    CGame::SetStartupObserver(PlayAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((game + "/Pinwheel").c_str(), "", 1);
    CGame::SetStartupObserver(nullptr);
    if (g_Player.joinable())
        g_Player.join();
    fs::current_path(folder.Path());
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_bKeysQueued);

    const std::string console = ConsoleText();
    EXPECT_NE(console.find("MyLandLevel: DemoLevel made\n"), std::string::npos) << console;
    // As the guide says: the four demo classes it lacks, each said, and nothing else wrong.
    const std::string log = ReadText(game + "/crash.log");
    EXPECT_EQ(CountOf(log, "The object is left out."), 4u) << log;
    for (const char* demoClass : {"DemoCarousel", "DemoWalker", "DemoRagdoll", "DemoCar"})
        EXPECT_NE(log.find(std::string("names the Java class ") + demoClass + " for an object"), std::string::npos)
            << demoClass;
    EXPECT_EQ(CountOf(log, "WARNING"), 8u) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;

    // The console over the top of the picture, its lines drawn with the font (light grey glyphs on
    // its dark panel), and the grass at the bottom.
    SPicture picture;
    ASSERT_TRUE(picture.Read(game + "/ScreenShot000.tga"));
    const int width = picture.m_iWidth, height = picture.m_iHeight;
    ASSERT_EQ(width, 640);
    int panelRows = 0, glyphs = 0;
    for (int y = 0; y < 60; ++y)
    {
        int dark = 0, light = 0;
        for (int x = 0; x < width; ++x)
        {
            const std::array<int, 3> c = picture.At(x, y);
            dark += c[0] < 110 && c[1] < 110 && c[2] < 110;
            light += c[0] > 150 && c[1] > 150 && c[2] > 150 && std::abs(c[0] - c[2]) < 30;
        }
        if (dark > width / 2)
        {
            ++panelRows;
            glyphs += light;
        }
    }
    EXPECT_EQ(panelRows, 60) << "the console's panel";
    EXPECT_GT(glyphs, 300) << "the console's lines";
    const std::array<int, 3> grass = picture.At(width / 2, height - 10);
    EXPECT_GT(grass[1], grass[0] + 30) << grass[0] << " " << grass[1] << " " << grass[2];
    EXPECT_GT(grass[1], grass[2] + 30) << grass[0] << " " << grass[1] << " " << grass[2];
}
} // namespace
