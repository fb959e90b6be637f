// The guide's first 3D scene (docs/writing-a-game.md), laid out by the guide's own commands and
// run as it says: it draws what the guide promises, and the walker's step is heard from the
// camera, a little right of the middle, where the walker went.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/Console.h"
#include "platform/Environment.h"
#include "platform/KeyCodes.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string g_sMixFile;
std::thread g_Ender;
bool g_bKeysQueued = false;

// The player, once the game is up: the walker one step right, a screenshot; then, once the step
// has sounded for three quarters of a second in the mix (written as it plays), Escape. The mix is
// the only clock here, counted from the step's first sound: the silence mixed before it lasts as
// long as the first frames take, which on a loaded machine is longer than the whole wait. A run
// whose mix never sounds ends after half a minute all the same.
void PlayAtStart(const char* step)
{
    if (std::string(step) != "Game.OnInitialize")
        return;
    g_bKeysQueued = PressKeys({KeyRight, KeySysRq});
    g_Ender = std::thread([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && MixedSinceFirstSound(g_sMixFile) < MixFramesPerSecond * 3 / 4)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PressKeys({KeyEscape});
    });
}

TEST(FirstSceneTest, TheFirstSceneRunsAsLaidOutAndTheKeyMovesTheWalkerWithItsSound)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "first-scene layout"), "");
    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    // Started in the game folder, as the guide says, with the sound library writing its mix to a
    // file as the guide's headless runs do.
    const std::string game = folder.Path() + "/MyScene";
    g_sMixFile = game + "/Sound.wav";
    WriteWaveOutputConfig(folder.Path() + "/alsoft.conf", g_sMixFile);
    const std::optional<std::string> drivers = GetEnvironment("ALSOFT_DRIVERS");
    SetEnvironment("ALSOFT_DRIVERS", "wave");
    SetEnvironment("ALSOFT_CONF", (folder.Path() + "/alsoft.conf").c_str());
    fs::current_path(game);
    CConsole::Instance().Clear();
    CGame::SetStartupObserver(PlayAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((game + "/Pinwheel").c_str(), "", 1);
    CGame::SetStartupObserver(nullptr);
    if (g_Ender.joinable())
        g_Ender.join();
    SetEnvironment("ALSOFT_DRIVERS", drivers.value_or("null").c_str());
    unsetenv("ALSOFT_CONF");
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_bKeysQueued);

    const std::string console = ConsoleText();
    EXPECT_NE(console.find("MyLevel: ready; the arrow keys move the walker, Escape ends the run\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("MyWalker: at x 150.0\n"), std::string::npos) << console;
    // Nothing went wrong on the way: no warning, no error, no texture missing.
    const std::string log = ReadText(game + "/crash.log");
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(game + "/TexError.log")) << ReadText(game + "/TexError.log");

    // The step is heard from the camera: in front of it, a little right of the middle, where the
    // walker went. Heard from the origin, as a level without a listening view hears, it would be
    // beside the listener, on the right speaker alone. Measured from its first sound on.
    double left = 0.0, right = 0.0;
    ASSERT_TRUE(ReadStereoLoudness(g_sMixFile, left, right, true)) << g_sMixFile;
    EXPECT_GT(right, 100.0) << "the step is heard";
    EXPECT_GT(right, left * 1.3) << "left " << left << ", right " << right;
    EXPECT_GT(left, right * 0.3) << "left " << left << ", right " << right;

    SPicture picture;
    ASSERT_TRUE(picture.Read(game + "/ScreenShot000.tga"));
    const int width = picture.m_iWidth;
    const int height = picture.m_iHeight;
    ASSERT_EQ(width, 640);  // the default video mode
    ASSERT_EQ(height, 480);
    // The background is the fog's colour (0.55, 0.65, 0.8).
    const std::array<int, 3> fog = {140, 166, 204};
    EXPECT_TRUE(Near(picture.At(width / 2, 5), fog, 3));
    // The ground: grass at the bottom, fading into the fog towards its far edge.
    const std::array<int, 3> nearGround = picture.At(width / 2, height - 10);
    const std::array<int, 3> farGround = picture.At(width / 2, 175);
    EXPECT_GT(nearGround[1], nearGround[0] + 50);
    EXPECT_GT(nearGround[1], nearGround[2] + 50);
    auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    EXPECT_LT(distance(farGround, fog) * 2, distance(nearGround, fog));
    // The sprite in the top left-hand corner: the button as it stands, teal from top to bottom
    // (the texture's lower half, the button lit, is orange and stays out).
    for (int y : {22, 32, 42})
    {
        const std::array<int, 3> badge = picture.At(80, y);
        EXPECT_GT(badge[1], badge[0] + 30) << "at y " << y;
        EXPECT_GT(badge[2], badge[0] + 30) << "at y " << y;
        EXPECT_LT(badge[0], 100) << "at y " << y;
    }
    EXPECT_TRUE(Near(picture.At(200, 32), fog, 3));

    // The walker, in its orange and purple stripes: one step right of the middle, where it
    // started, and paled by the fog (its texture's orange has blue 30).
    int leftmost = 0, rightmost = 0;
    EXPECT_GT(picture.CountWalkerPixels(60, leftmost, rightmost), 1000);
    EXPECT_GT(leftmost, width / 2 + 40) << "the walker has left the middle";
    EXPECT_LT(rightmost, width * 3 / 4);
    int leastBlueOfOrange = 255;
    for (int y = 60; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<int, 3> c = picture.At(x, y);
            if (c[0] > 180 && c[0] - c[2] > 100)
                leastBlueOfOrange = std::min(leastBlueOfOrange, c[2]);
        }
    EXPECT_GT(leastBlueOfOrange, 45) << "the fog pales the walker";
}
} // namespace
