// The guide's lit scene (docs/writing-a-game.md, "Light"), run as a level of a game in this process
// (one VM) and read back from its screenshot: the level's red default light lights the walker
// with a "lip" node, and changes nothing of the ordinary walker beside it.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "platform/KeyCodes.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
bool g_bKeysQueued = false;

// Once the game is up: a screenshot of its first frames.
void ShootAtStart(const char* step)
{
    if (std::string(step) == "Game.OnInitialize")
        g_bKeysQueued = PressKeys({KeySysRq});
}

// A walker's pixel: far from the background's colour.
bool Differs(const std::array<int, 3>& colour, const std::array<int, 3>& background)
{
    return std::abs(colour[0] - background[0]) + std::abs(colour[1] - background[1]) +
               std::abs(colour[2] - background[2]) > 60;
}

TEST(GuideLightTest, TheDefaultLightLightsTheWalkerWithALipNodeAndNotThePlainOne)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const std::string snippet = GuideBlock(GuideText(), "java: statements in Module, a lit scene");
    ASSERT_NE(snippet.find("SetDefaultLight("), std::string::npos) << snippet;
    CTestFolder folder;
    const std::string game = folder.Path() + "/LitScene";
    MakeGameFolderAt(game, "GuideLitGame", {});
    fs::create_directories(game + "/data/Meshes");
    fs::create_directories(game + "/data/textures");
    for (const char* mesh : {"Walker.3da", "LitWalker.3da"})
        fs::copy_file(BinaryDir() + "/demo/data/Meshes/" + mesh, game + "/data/Meshes/" + mesh);
    fs::copy_file(BinaryDir() + "/demo/data/textures/demo_walker.tga", game + "/data/textures/demo_walker.tga");
    fs::copy_file(SourceDir() + "/demo/data/textures/QV_T_Red.png", game + "/data/textures/QV_T_Red.png");
    std::ofstream(game + "/GuideLitLevel.java") << "public class GuideLitLevel extends Module\n{\n"
                                                << "public void Build()\n{\n" << snippet << "}\n}\n";
    // The game ends once its screenshot is there (or after half a minute of game time).
    std::ofstream(game + "/GuideLitGame.java")
        << "public class GuideLitGame extends Game\n{\n"
           "    public void OnInitialize()\n    {\n"
           "        GuideLitLevel level = (GuideLitLevel) CreateObject(\"GuideLitLevel\");\n"
           "        level.Build();\n        level.Activate();\n    }\n"
           "    public void OnFrame()\n    {\n"
           "        if (new java.io.File(\"ScreenShot000.tga\").exists() || GetTime() > 30.0f)\n"
           "            ExitGame();\n    }\n}\n";
    const SProgramRun compiled = RunProgramCollecting(
        std::string(PINWHEEL_JDK_HOME) + "/bin/javac",
        {"--release", "17", "-cp", game + "/Java", "-d", game + "/Java", game + "/GuideLitLevel.java",
         game + "/GuideLitGame.java"},
        {}, 120'000);
    ASSERT_EQ(compiled.m_iExitCode, 0) << compiled.m_sOutput << compiled.m_sErrors;

    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    fs::current_path(game);
    CGame::SetStartupObserver(ShootAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((game + "/Pinwheel").c_str(), "", 1);
    CGame::SetStartupObserver(nullptr);
    fs::current_path(folder.Path());
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_bKeysQueued);
    const std::string log = ReadText(game + "/crash.log");
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    SPicture picture;
    ASSERT_TRUE(picture.Read(game + "/ScreenShot000.tga"));
    const int width = picture.m_iWidth, height = picture.m_iHeight;
    ASSERT_EQ(width, 640);
    const std::array<int, 3> background = picture.At(5, 5);
    // Each half of the picture holds one walker: its pixels, and those of them where blue or green
    // is at least half of red (the texture's purple stripes have more blue than red).
    int walker[2] = {0, 0}, notRed[2] = {0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<int, 3> c = picture.At(x, y);
            if (!Differs(c, background))
                continue;
            const int half = x < width / 2 ? 0 : 1;
            ++walker[half];
            notRed[half] += 2 * c[1] >= c[0] || 2 * c[2] >= c[0];
        }
    EXPECT_GT(walker[0], 400) << "the lit walker, left";
    EXPECT_GT(walker[1], 400) << "the plain walker, right";
    // Lit by red light: red everywhere, the purple stripes nearly black.
    EXPECT_LT(notRed[0], walker[0] / 20) << notRed[0] << " of " << walker[0];
    // As its texture is: a good part purple.
    EXPECT_GT(notRed[1], walker[1] / 4) << notRed[1] << " of " << walker[1];
}
} // namespace
