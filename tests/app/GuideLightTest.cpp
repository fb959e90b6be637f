// The guide's lit scene (docs/writing-a-game.md, "Light"), run as a level of a game in this process
// (one VM) and read back from its screenshot: the level's red default light lights the walker
// with a "lip" node, and changes nothing of the ordinary walker beside it.
#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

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
    ASSERT_EQ(WriteSceneGame(game, "GuideLit", snippet), "");

    std::string log;
    ASSERT_NO_FATAL_FAILURE(RunSceneForScreenshot(game, log));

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
