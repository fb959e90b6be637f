// The guide's "Shipping your game" (docs/writing-a-game.md), run as a reader would: the first game
// laid out, packed with the guide's commands and its script, installed unattended into a folder of
// the player's choosing in a home of the test's own, started through the launcher (it runs and ends
// by itself), and uninstalled again, nothing left behind. And the command that builds the installer
// and the launcher names targets that tools/demo.sh builds too.
#include "platform/ChildProcess.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// The files and folders below a folder, sorted, folders ending in "/".
std::set<std::string> ListTree(const fs::path& folder)
{
    std::set<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    return names;
}

TEST(GuideShipTest, TheGuidesBuildCommandNamesTargetsTheDemoCommandBuilds)
{
    std::istringstream block(GuideBlock(GuideText(), "shipping build"));
    std::string line;
    ASSERT_TRUE(std::getline(block, line));
    const std::string command = "cmake --build build --target ";
    ASSERT_EQ(line.rfind(command, 0), 0u) << line;
    const std::string demo = ReadText(fs::path(SourceDir()) / "tools" / "demo.sh");
    const size_t start = demo.find("cmake --build build --target");
    ASSERT_NE(start, std::string::npos);
    size_t end = start;
    while ((end = demo.find('\n', end)) != std::string::npos && demo[end - 1] == '\\')
        ++end;
    std::istringstream demoWords(demo.substr(start, end - start)), guideWords(line.substr(command.size()));
    std::set<std::string> built;
    for (std::string word; demoWords >> word;)
        built.insert(word);
    int targets = 0;
    for (std::string target; guideWords >> target; ++targets)
        EXPECT_TRUE(built.count(target)) << target << " is not among the targets tools/demo.sh builds";
    EXPECT_EQ(targets, 2);
    EXPECT_TRUE(fs::exists(BinaryDir() + "/src/setup/setup"));
    EXPECT_TRUE(fs::exists(BinaryDir() + "/src/launcher/launcher"));
}

TEST(GuideShipTest, ThePackageInstallsStartsThroughTheLauncherAndUninstalls)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    const fs::path home = folder.Path() + "/home";
    // The installer, the launcher and the game see only the test's own home.
    const std::pair<const char*, fs::path> places[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_STATE_HOME", home / ".local/state"},
        {"XDG_DESKTOP_DIR", home / "Desktop"},
        {"PINWHEEL_LOCK_DIR", fs::path(folder.Path()) / "locks"},
    };
    for (const auto& [name, place] : places)
    {
        fs::create_directories(place);
        setenv(name, place.c_str(), 1);
    }
    unsetenv("PINWHEEL_SETUP_ANSWERS");
    // The game the launcher starts outlives it: it becomes ours to wait for.
    ASSERT_TRUE(BecomeChildSubreaper());

    ASSERT_EQ(RunGuideCommands(folder.Path(), "first-game layout"), "");
    ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping package"), "");
    EXPECT_EQ(ReadText(folder.Path() + "/MyGameSetup/setup.inf"),
              ReadText(fs::path(SourceDir()) / "docs" / "shipping" / "setup.inf"));

    // Installed where the player said, with its menu entry and its record.
    ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping install"), "");
    const fs::path installed = home / "Games" / "MyGame";
    const std::set<std::string> files = ListTree(installed);
    for (const char* file : {"Pinwheel.bum", "launcher", "setup", "setup.inf", "game.ini", "debug.fnt",
                             "Java/MyGame.class", "Java/GameObject.class", "data/textures/QV_T_Red.png",
                             "skin/back.bmp"})
        EXPECT_TRUE(files.count(file)) << file;
    EXPECT_EQ(ListTree(home / ".local/share/applications"),
              (std::set<std::string> {"MyStudio/", "MyStudio/My game.desktop"}));
    const std::string store = ReadText(home / ".config/pinwheel/registry/HKLM.reg");
    EXPECT_NE(store.find("MyStudio\\\\MyGame"), std::string::npos) << store;

    // The launcher ends at once; the game it started runs in its folder and ends by itself.
    ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping start"), "");
    int game = 0, exitCode = -1;
    ASSERT_TRUE(WaitForChildProgram("Pinwheel.bum", game, exitCode));
    EXPECT_EQ(exitCode, 0);
    const std::string log = ReadText(installed / "crash.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(installed / "memleaks.dmp")) << "the game ran to its end in its own folder";
    EXPECT_TRUE(fs::exists(installed / "data/VideoSettings.scr"));

    // The uninstall: the first stage asks, hands over and ends with the second, which removes
    // everything.
    ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping uninstall"), "");
    EXPECT_FALSE(fs::exists(installed)) << "left: " << ListTree(installed).size() << " entries";
    EXPECT_EQ(ListTree(home / ".local/share/applications"), std::set<std::string>());
    EXPECT_EQ(ReadText(home / ".config/pinwheel/registry/HKLM.reg").find("MyStudio"), std::string::npos);
    for (const auto& [name, place] : places)
        unsetenv(name);
}
} // namespace
