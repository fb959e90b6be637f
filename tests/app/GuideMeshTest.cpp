// The guide's mesh of one's own (docs/writing-a-game.md, "A mesh of your own"): its program,
// docs/my-mesh/MyMesh.cpp, built by the build as the guide says, writes the crate and its texture
// into a game's data folder as the guide's command runs it; the guide's lines place the crate on a
// level of a game run in this process (one VM), and its screenshot shows the crate's wood where the
// guide puts it.
#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

TEST(GuideMeshTest, TheGuidesCrateIsWrittenByItsCommandsAndShowsItsWood)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    // The first command builds the program: a target tools/demo.sh builds too, whose program the
    // build has made (the test runs no build); the others run as they stand.
    const std::string commands = GuideBlock(GuideText(), "my-mesh commands");
    const std::string build = commands.substr(0, commands.find('\n') + 1);
    const std::string target = "cmake --build build --target MyMesh\n";
    ASSERT_EQ(build, target);
    EXPECT_NE(ReadText(SourceDir() + "/tools/demo.sh").find(" MyMesh "), std::string::npos);
    ASSERT_TRUE(fs::exists(BinaryDir() + "/docs/MyMesh"));
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "my-mesh commands", {{build, ""}}), "");
    const std::string game = folder.Path() + "/MyScene";
    ASSERT_TRUE(fs::exists(game + "/data/Meshes/Crate.3da"));
    ASSERT_TRUE(fs::exists(game + "/data/textures/my_crate.tga"));

    const std::string snippet = GuideBlock(GuideText(), "java: statements in Module, a crate of one's own");
    ASSERT_NE(snippet.find("Crate.3da"), std::string::npos) << snippet;
    MakeGameFolderAt(game, "GuideMeshGame", {});
    fs::copy_file(SourceDir() + "/demo/data/textures/QV_T_Red.png", game + "/data/textures/QV_T_Red.png");
    // The first scene's camera: from (0, 250, 700) at (0, 50, 0).
    ASSERT_EQ(WriteSceneGame(game, "GuideMesh",
                             "Camera camera = (Camera) CreateObject(\"Camera\");\n"
                             "camera.FromForwardUpPos(new Vector(0.0f, 200.0f, 700.0f), new Vector(0.0f, 1.0f, 0.0f), "
                             "new Vector(0.0f, 250.0f, 700.0f));\n"
                             "AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);\n" +
                                 snippet),
              "");

    std::string log;
    ASSERT_NO_FATAL_FAILURE(RunSceneForScreenshot(game, log));
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(game + "/TexError.log")) << ReadText(game + "/TexError.log");

    // The texture's planks (200, 150, 80) and its seams and frame (90, 50, 20), at full brightness,
    // left of the middle, where the crate stands; nothing of them right of it.
    SPicture picture;
    ASSERT_TRUE(picture.Read(game + "/ScreenShot000.tga"));
    const int width = picture.m_iWidth, height = picture.m_iHeight;
    ASSERT_EQ(width, 640);
    int planks[2] = {0, 0}, seams[2] = {0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<int, 3> c = picture.At(x, y);
            const int half = x < width / 2 ? 0 : 1;
            planks[half] += Near(c, {200, 150, 80}, 12);
            seams[half] += Near(c, {90, 50, 20}, 12);
        }
    EXPECT_GT(planks[0], 1000) << "planks";
    EXPECT_GT(seams[0], 200) << "seams";
    EXPECT_EQ(planks[1] + seams[1], 0) << "right of the middle";
}
// The program writes where the reader says: a FIFO in the crate's place is said with its path and
// refused at once, the run failed, and nothing after it is written.
TEST(GuideMeshTest, TheProgramRefusesAFifoInTheCratesPlaceWithoutWaiting)
{
    CTestFolder folder;
    fs::create_directories(folder.Path() + "/data/Meshes");
    const std::string crate = folder.Path() + "/data/Meshes/Crate.3da";
    MakeFifo(crate);
    const SProgramRun run = RunProgramCollecting(BinaryDir() + "/docs/MyMesh", {folder.Path() + "/data"}, {}, 30'000);
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 1);
    EXPECT_EQ(run.m_sErrors, "MyMesh: cannot write " + crate + ": it is a FIFO\n");
    EXPECT_EQ(run.m_sOutput, "");
    EXPECT_FALSE(fs::exists(folder.Path() + "/data/textures/my_crate.tga"));
}
} // namespace
