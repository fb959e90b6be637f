// A game installed into a folder that already held the player's files (the folder exists, and the
// player answers Yes), then uninstalled: what the install put there and what the game wrote goes,
// what was there before stays, with the folders that hold it, and a line says so. An install
// again over the first keeps the first one's list; and the list, whatever the record store holds
// in its place, can only keep files, never add one to what is deleted.
#include "SetupTestSupport.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "setup/FoundFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

constexpr const char* GameKey = "SOFTWARE\\Pinwheel\\Fixture";

class PlayersFilesTest : public testing::Test
{
protected:
    std::string Destination() const { return m_Folder.DataHome() + "/Pinwheel"; }

    // The player's notes, a skin of their own, an empty folder of theirs, and a level where the
    // game has one (the install replaces it: it is the game's from then on).
    void WriteThePlayersFiles()
    {
        m_Folder.WriteFile("home/data/Pinwheel/data/notes/todo.txt", "finish level 3\n");
        m_Folder.WriteFile("home/data/Pinwheel/skin/mine.bmp", MakeBitmap(2, 2, [](int, int) { return 0x123456u; }));
        m_Folder.WriteFile("home/data/Pinwheel/data/level.txt", "a level of my own\n");
        fs::create_directories(Destination() + "/data/empty");
    }

    // A version of the game whose trees are data/ and skin/, as its uninstall walks them whole.
    void WritePackage(const std::string& source, const std::string& version, std::vector<std::string> moreData = {})
    {
        SFixtureProduct product;
        product.m_sSettings = UnattendedSettings;
        product.m_bWithSetupProgram = true;
        product.m_sVersion = version;
        product.m_asMoreData = std::move(moreData);
        WriteFixtureProduct(m_Folder, source, product);
        m_Folder.WriteFile(source + "/setup.inf", Replaced(m_Folder.ReadFile(source + "/setup.inf"), "[Trees]\n",
                                                           "[Trees]\n%65600%\\skin,skin\n"));
    }

    void Install(const std::string& source)
    {
        const std::string package = m_Folder.Path() + "/" + source;
        const SProgramRun run = RunProgramCollecting(package + "/setup", {"-path", package},
                                                     {"PINWHEEL_SETUP_ANSWERS=OK|Yes|OK"}, 60'000);
        ASSERT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    }

    SProgramRun Uninstall()
    {
        const SProgramRun run =
            RunProgramCollecting(Destination() + "/setup", {"-uninstall"}, {"PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000);
        EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
        CRegistryStore store;
        EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, GameKey)) << "the game's records go";
        EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
        return run;
    }

    CSetupTestFolder m_Folder;
};

TEST_F(PlayersFilesTest, AnUninstallLeavesWhatTheFolderHeldBeforeTheInstall)
{
    WriteThePlayersFiles();
    const auto before = SnapshotTree(m_Folder, "home/data/Pinwheel");
    WritePackage("source", "");
    ASSERT_NO_FATAL_FAILURE(Install("source"));
    ASSERT_EQ(m_Folder.ReadFile("home/data/Pinwheel/skin/back.bmp"), m_Folder.ReadFile("source/skin/back.bmp"));

    const SProgramRun run = Uninstall();
    EXPECT_NE(run.m_sErrors.find("Setup: 2 files that were in " + Destination() + " before the game was installed "
                                 "are left there, with the folders that hold them: data/notes/todo.txt and "
                                 "skin/mine.bmp\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"),
              std::vector<std::string>({"data/", "data/empty/", "data/notes/", "data/notes/todo.txt", "skin/",
                                        "skin/mine.bmp"}));
    for (const char* name : {"data/notes/todo.txt", "skin/mine.bmp"})
        EXPECT_EQ(SnapshotTree(m_Folder, "home/data/Pinwheel").at(name), before.at(name)) << name;
}

// The second version over the first: the first install's list stands, so that what the first
// installed (data/old.txt, which the second does not have) is still the game's to remove.
TEST_F(PlayersFilesTest, AnInstallAgainKeepsTheFirstInstallsList)
{
    m_Folder.WriteFile("home/data/Pinwheel/data/notes/todo.txt", "finish level 3\n");
    WritePackage("v1", "1", {"data/old.txt"});
    WritePackage("v2", "2");
    ASSERT_NO_FATAL_FAILURE(Install("v1"));
    ASSERT_NO_FATAL_FAILURE(Install("v2"));
    ASSERT_EQ(m_Folder.ReadFile("home/data/Pinwheel/data/level.txt"), "level# version 2\n");

    const SProgramRun run = Uninstall();
    EXPECT_NE(run.m_sErrors.find("Setup: 1 file that was in " + Destination() + " before the game was installed is "
                                 "left there, with the folders that hold it: data/notes/todo.txt\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"),
              std::vector<std::string>({"data/", "data/notes/", "data/notes/todo.txt"}));
}

// The list in the store, edited by hand: a line naming what lies outside the folder, a folder
// above it, a line of nothing known, and one naming a file of the game's. The damaged lines are
// named and keep nothing; the game's file named is kept; nothing outside is touched, and
// everything else goes as it would without the list.
TEST_F(PlayersFilesTest, AListInTheStoreCanOnlyKeepFiles)
{
    m_Folder.WriteFile("home/data/Pinwheel/data/notes/todo.txt", "finish level 3\n");
    m_Folder.WriteFile("home/data/outside.txt", "not the game's\n");
    WritePackage("source", "");
    ASSERT_NO_FATAL_FAILURE(Install("source"));
    CRegistryStore store;
    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, GameKey, CFoundFiles::ValueName, value));
    ASSERT_EQ(value.m_sText, "in " + Destination() + "\nfolder data\nfolder data/notes\nfile data/notes/todo.txt\n");
    ASSERT_TRUE(store.SetText(ERegistryRoot::LocalMachine, GameKey, CFoundFiles::ValueName,
                              value.m_sText + "file ../outside.txt\nfolder ..\nfile " + m_Folder.DataHome() +
                                  "/outside.txt\nremove data/sub/more.txt\nfile data/level.txt\nfile data/a%2\n"));

    const SProgramRun run = Uninstall();
    EXPECT_NE(run.m_sErrors.find("Setup: lines 5, 6, 7, 8 and 10 of HKLM\\" + std::string(GameKey) +
                                 ", FoundBeforeInstall (what the game's folder held before it was installed), are "
                                 "damaged: they keep nothing\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("Setup: 2 files that were in " + Destination() + " before the game was installed "
                                 "are left there, with the folders that hold them: data/level.txt and "
                                 "data/notes/todo.txt\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"),
              std::vector<std::string>({"data/", "data/level.txt", "data/notes/", "data/notes/todo.txt"}));
    EXPECT_EQ(m_Folder.ReadFile("home/data/outside.txt"), "not the game's\n");
}

TEST(FoundFilesTest, PathsBelowAFolderByTheirNames)
{
    const struct
    {
        const char* m_szFolder;
        const char* m_szPath;
        const char* m_szRelative;  // null: not below
    } cases[] = {
        {"/g/Game", "/g/Game/data/a.txt", "data/a.txt"},
        {"/g/Game/", "/g//Game/./data//a.txt", "data/a.txt"},
        {"/g/Game", "/g/Game", nullptr},
        {"/g/Game", "/g/GameOther/a.txt", nullptr},
        {"/g/Game", "/g/Game/../Other/a.txt", nullptr},
        {"/g/Game", "/g/game/a.txt", nullptr},
    };
    for (const auto& test : cases)
    {
        std::string relative;
        EXPECT_EQ(RelativeBelow(test.m_szFolder, test.m_szPath, relative), test.m_szRelative != nullptr)
            << test.m_szPath;
        EXPECT_EQ(relative, test.m_szRelative ? test.m_szRelative : "") << test.m_szPath;
    }
    // Names with blanks, line ends and "%" come back whole.
    CFoundFiles found;
    found.m_sFolder = "/g/My Game";
    found.m_Files = {"a b/c\nd%.txt"};
    found.m_Folders = {"a b"};
    std::vector<size_t> damaged;
    const CFoundFiles again = CFoundFiles::Parse(found.Format(), damaged);
    EXPECT_EQ(damaged, std::vector<size_t>());
    EXPECT_EQ(again.m_sFolder, found.m_sFolder);
    EXPECT_EQ(again.m_Files, found.m_Files);
    EXPECT_EQ(again.m_Folders, found.m_Folders);
}

} // namespace
