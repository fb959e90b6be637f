// The guide's "Shipping your game" (docs/writing-a-game.md), run as a reader would: the first game
// laid out, packed with the guide's commands and its script, installed unattended into a folder of
// the player's choosing in a home of the test's own, started through the launcher (it runs and ends
// by itself), and uninstalled again, nothing left behind but the saves kept where the guide says;
// on a display and on a machine without one. And the command that builds the installer and the
// launcher names targets that tools/demo.sh builds too.
#include "platform/ChildProcess.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

// The guide's shipping commands in a home of the test's own: the first game laid out and packed,
// installed unattended into the folder the guide names, started through the launcher (it runs in
// its folder and ends by itself). The installer, the launcher and the game see only that home.
class CShippedGame
{
public:
    explicit CShippedGame(const CTestFolder& folder) : m_Folder(folder), m_Home(folder.Path() + "/home")
    {
        const std::pair<const char*, fs::path> places[] = {
            {"HOME", m_Home},
            {"XDG_CONFIG_HOME", m_Home / ".config"},
            {"XDG_DATA_HOME", m_Home / ".local/share"},
            {"XDG_STATE_HOME", m_Home / ".local/state"},
            {"XDG_DESKTOP_DIR", m_Home / "Desktop"},
            {"PINWHEEL_LOCK_DIR", fs::path(folder.Path()) / "locks"},
        };
        for (const auto& [name, place] : places)
        {
            fs::create_directories(place);
            Set(name, place.c_str());
        }
        Set("PINWHEEL_SETUP_ANSWERS", nullptr);
    }

    ~CShippedGame()
    {
        for (const auto& [name, value] : m_aSaved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

    // Sets (or, with none, unsets) a variable until the object goes.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_aSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    fs::path Installed() const { return m_Home / "Games" / "MyGame"; }
    const fs::path& Home() const { return m_Home; }

    void InstallAndStart()
    {
        // The game the launcher starts outlives it: it becomes ours to wait for.
        ASSERT_TRUE(BecomeChildSubreaper());
        ASSERT_EQ(RunGuideCommands(m_Folder.Path(), "first-game layout"), "");
        ASSERT_EQ(RunGuideCommands(m_Folder.Path(), "shipping package"), "");
        EXPECT_EQ(ReadText(m_Folder.Path() + "/MyGameSetup/setup.inf"),
                  ReadText(fs::path(SourceDir()) / "docs" / "shipping" / "setup.inf"));

        // Installed where the player said, with its menu entry and its record.
        ASSERT_EQ(RunGuideCommands(m_Folder.Path(), "shipping install"), "");
        const std::set<std::string> files = ListTree(Installed());
        for (const char* file : {"Pinwheel.bum", "discreader", "launcher", "setup", "setup.inf", "game.ini", "debug.fnt",
                                 "Java/MyGame.class", "Java/GameObject.class", "data/textures/QV_T_Red.png",
                                 "skin/back.bmp"})
            EXPECT_TRUE(files.count(file)) << file;
        EXPECT_EQ(ListTree(m_Home / ".local/share/applications"),
                  (std::set<std::string> {"MyStudio/", "MyStudio/My game.desktop"}));
        const std::string store = ReadText(m_Home / ".config/pinwheel/registry/HKLM.reg");
        EXPECT_NE(store.find("MyStudio\\\\MyGame"), std::string::npos) << store;

        // The launcher ends at once; the game it started runs in its folder and ends by itself.
        ASSERT_EQ(RunGuideCommands(m_Folder.Path(), "shipping start"), "");
        int game = 0, exitCode = -1;
        ASSERT_TRUE(WaitForChildProgram("Pinwheel.bum", game, exitCode));
        EXPECT_EQ(exitCode, 0);
        const std::string log = ReadText(Installed() / "crash.log");
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(Installed() / "memleaks.dmp")) << "the game ran to its end in its own folder";
        EXPECT_TRUE(fs::exists(Installed() / "data/VideoSettings.scr"));
    }

    // The uninstall as the guide gives it: the first stage asks, hands over and ends with the
    // second, which removes what the script names, the menu entry and the record.
    void Uninstall()
    {
        ASSERT_EQ(RunGuideCommands(m_Folder.Path(), "shipping uninstall"), "");
        EXPECT_EQ(ListTree(m_Home / ".local/share/applications"), std::set<std::string>());
        EXPECT_EQ(ReadText(m_Home / ".config/pinwheel/registry/HKLM.reg").find("MyStudio"), std::string::npos);
    }

private:
    const CTestFolder& m_Folder;
    fs::path m_Home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_aSaved;
};

TEST(GuideShipTest, ThePackageInstallsStartsThroughTheLauncherAndUninstalls)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    CShippedGame shipped(folder);
    shipped.InstallAndStart();
    shipped.Uninstall();
    EXPECT_FALSE(fs::exists(shipped.Installed())) << "left: " << ListTree(shipped.Installed()).size() << " entries";
}

// A machine without a display, a dedicated server's: the same commands as written install, start
// and uninstall. And a save kept where the guide says outlives the uninstall, while one written into
// data/, which the script's DelTree removes whole, goes with it.
TEST(GuideShipTest, WithoutADisplayTheCommandsWorkAndASaveInSavesOutlivesTheUninstall)
{
    CTestFolder folder;
    CShippedGame shipped(folder);
    shipped.Set("DISPLAY", nullptr);
    shipped.Set("WAYLAND_DISPLAY", nullptr);
    shipped.InstallAndStart();

    const std::string save = "slot 1: level 3, 1200 points";
    folder.WriteFile("home/Games/MyGame/saves/slot1.sav", save);
    folder.WriteFile("home/Games/MyGame/data/slot1.sav", save);
    shipped.Uninstall();
    EXPECT_EQ(ListTree(shipped.Installed()), (std::set<std::string> {"saves/", "saves/slot1.sav"}));
    EXPECT_EQ(ReadText(shipped.Installed() / "saves/slot1.sav"), save);
}
// The guide's "Files of the game's own": the first game with a settings file of its own beside
// game.ini, packed with the guide's commands, the file copied in and named in [Program] as the
// guide says, installs it (its bytes as they were) and the uninstall removes it with the rest. Packed
// but named in no list, it is not installed; named but not packed, the install stops at the
// question that names it, and Cancel ends it with exit code 2 and nothing installed.
TEST(GuideShipTest, AFileOfTheGamesOwnIsInstalledWhenTheScriptNamesIt)
{
    const std::string settings = "Difficulty(2)\r\n";
    // Lays the game out and packs it with its settings file; named: [Program] as the guide shows it.
    auto pack = [&](CTestFolder& folder, bool copied, bool named) {
        ASSERT_EQ(RunGuideCommands(folder.Path(), "first-game layout"), "");
        folder.WriteFile("MyGame/options.scr", settings);
        ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping package"), "");
        if (copied)
        {
            ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping own file"), "");
        }
        if (!named)
            return;
        const std::string list = GuideBlock(GuideText(), "shipping own file list");
        ASSERT_EQ(list.rfind("[Program]\n", 0), 0u) << list;
        std::string script = ReadText(folder.Path() + "/MyGameSetup/setup.inf");
        const size_t start = script.find("[Program]\n");
        ASSERT_NE(start, std::string::npos);
        const size_t end = script.find("\n\n", start);
        ASSERT_NE(end, std::string::npos);
        script.replace(start, end + 1 - start, list);
        folder.WriteFile("MyGameSetup/setup.inf", script);
    };
    {
        SCOPED_TRACE("copied and named");
        CTestFolder folder;
        CShippedGame shipped(folder);
        shipped.Set("DISPLAY", nullptr);
        pack(folder, true, true);
        ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping install"), "");
        EXPECT_EQ(ReadText(shipped.Installed() / "options.scr"), settings);
        shipped.Uninstall();
        EXPECT_FALSE(fs::exists(shipped.Installed())) << "left: " << ListTree(shipped.Installed()).size() << " entries";
    }
    {
        SCOPED_TRACE("copied, named in no list");
        CTestFolder folder;
        CShippedGame shipped(folder);
        shipped.Set("DISPLAY", nullptr);
        pack(folder, true, false);
        ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping install"), "");
        EXPECT_TRUE(fs::exists(shipped.Installed() / "game.ini"));
        EXPECT_FALSE(fs::exists(shipped.Installed() / "options.scr"));
    }
    {
        SCOPED_TRACE("named, not copied");
        CTestFolder folder;
        CShippedGame shipped(folder);
        shipped.Set("DISPLAY", nullptr);
        pack(folder, false, true);
        const std::string stopped = RunGuideCommands(folder.Path(), "shipping install", {{"|OK", "|Cancel|OK"}});
        EXPECT_EQ(stopped.rfind("the commands failed (2): ", 0), 0u) << stopped;
        EXPECT_NE(stopped.find("Error(7b05): Can't open file\n" + folder.Path() + "/MyGameSetup/options.scr -> Cancel"),
                  std::string::npos)
            << stopped;
        EXPECT_FALSE(fs::exists(shipped.Installed()));
    }
}

// Every game the guide lays out is packed by the shipping commands, its folder put in place of
// MyGame/ as the guide says, and installs: the console's font comes from the build, which the first
// scene's and the networked game's folders do not have (the landscape game's layout copies it).
TEST(GuideShipTest, EveryGameTheGuideLaysOutIsPackedAndInstalls)
{
    const std::tuple<const char*, const char*, bool> layouts[] = {
        {"first-scene layout", "MyScene", false}, {"landscape layout", "MyLand", true}, {"net-game layout", "MyNet", false}};
    for (const auto& [layout, game, font] : layouts)
    {
        SCOPED_TRACE(game);
        CTestFolder folder;
        CShippedGame shipped(folder);
        shipped.Set("DISPLAY", nullptr);
        shipped.Set("WAYLAND_DISPLAY", nullptr);
        ASSERT_EQ(RunGuideCommands(folder.Path(), layout), "");
        EXPECT_TRUE(fs::exists(folder.Path() + "/" + game + "/game.ini"));
        EXPECT_EQ(fs::exists(folder.Path() + "/" + game + "/debug.fnt"), font);
        ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping package", {{"MyGame/", std::string(game) + "/"}}), "");
        ASSERT_EQ(RunGuideCommands(folder.Path(), "shipping install"), "");
        const std::set<std::string> files = ListTree(shipped.Installed());
        for (const char* file : {"Pinwheel.bum", "discreader", "launcher", "setup", "setup.inf", "game.ini", "debug.fnt",
                                 "Java/GameObject.class", "skin/back.bmp"})
            EXPECT_TRUE(files.count(file)) << file;
    }
}
} // namespace
