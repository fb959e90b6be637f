// The installer program run again over an earlier install of the game (the folder exists, and the
// player answers Yes) and stopped half-way: at the result, during the copy, cancelled after a
// failed copy, or killed. What the earlier install had, the player's own files, the records and
// the menu entries are as they were, byte for byte; only what the run made goes. And the copy
// never reaches the package it copies from.
#include "SetupTestSupport.h"
#include "platform/Process.h"
#include "setup/Setup.h"
#include "setup/UndoJournal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// What a run can change of the player's: the game's folders, the records, the menu entries.
std::map<std::string, std::string> PlayersFiles(const CSetupTestFolder& folder)
{
    std::map<std::string, std::string> files;
    for (const char* below : {"home/data", "home/config", "home/Desktop"})
        for (auto& [name, entry] : SnapshotTree(folder, below))
            files[std::string(below) + "/" + name] = entry;
    return files;
}

// The first version installed, then played: a level and settings of the player's own, a save.
// change alters the package before it is installed.
void InstallAndPlayTheFirstVersion(const CSetupTestFolder& folder, const std::function<void()>& change = {})
{
    SFixtureProduct first;
    first.m_sSettings = UnattendedSettings;
    first.m_sVersion = "1";
    first.m_asMoreFiles = {"game.ini"};
    WriteFixtureProduct(folder, "v1", first);
    if (change)
        ASSERT_NO_FATAL_FAILURE(change());
    const SProgramRun install = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/v1"},
                                                     {"PINWHEEL_SETUP_ANSWERS=OK|OK"}, 60'000);
    ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
    folder.WriteFile("home/data/Pinwheel/data/mine.txt", "a level of my own\n");
    folder.WriteFile("home/data/Pinwheel/game.ini", "the settings I chose\n");
    folder.WriteFile("home/data/Pinwheel/saves/slot1.sav", "level 3\n");
}

// The second version: every file changed, a file and a data file more, a menu entry more and a
// record more.
void WriteTheSecondVersion(const CSetupTestFolder& folder, const std::string& moreSettings = std::string())
{
    SFixtureProduct second;
    second.m_sSettings =
        std::string(UnattendedSettings) + "Shortcut3 = Manual,manual.txt,,\"The manual\"\n" + moreSettings;
    second.m_sSections = "HKLM,SOFTWARE\\Pinwheel\\Fixture,Version,0,2\n";
    second.m_sVersion = "2";
    second.m_asMoreFiles = {"game.ini", "manual.txt"};
    second.m_asMoreData = {"data/sub/zzz.txt"};
    WriteFixtureProduct(folder, "v2", second);
}

struct SReinstallCase
{
    const char* m_szName;
    std::vector<std::string> m_asMade;  // folders of the player's in the installed folder
    std::string m_sAnswers;             // {destination}: the installed folder
    int m_iExitCode;
    std::string m_sReason;              // the last line without "Setup: " and " (exit code N)"
};

void PrintTo(const SReinstallCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

// What the second version's run had done when it stopped, and what its undo says of it. Every
// file of the first version is replaced (Pinwheel.bum, launcher, setup.inf, game.ini, level.txt,
// more.txt) and both its menu entries; the manual and zzz.txt are new, with the manual's menu
// entry. A copy that fails at zzz.txt has replaced the data files before it, made nothing new
// but the manual, and written no record or menu entry yet.
const SReinstallCase ReinstallCases[] = {
    {"StoppedAtTheResult", {}, "{destination}|Yes|Okay", 4,
     "the answer \"Okay\" in PINWHEEL_SETUP_ANSWERS is none of those to \"Installed\" (OK); what the run made is "
     "removed (2 files and 1 menu entry); what it replaced is put back (6 files and 2 menu entries); the records it "
     "changed are as before"},
    {"CancelledAfterAFailedCopy", {"data/sub/zzz.txt/"}, "{destination}|Yes|Cancel", 2,
     "the install failed: Error(3b23): Can't create file {destination}\\data/sub/zzz.txt (it is a folder); what the "
     "run made is removed (1 file); what it replaced is put back (6 files)"},
    {"StoppedDuringTheCopy", {"data/sub/zzz.txt/"}, "{destination}|Yes", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for \"Error(3b23): Can't create file "
     "{destination}\\data/sub/zzz.txt\" (Retry, Cancel); what the run made is removed (1 file); what it replaced is "
     "put back (6 files)"},
};

class ReinstallTest : public testing::TestWithParam<SReinstallCase>
{
};

TEST_P(ReinstallTest, LeavesTheEarlierInstallThePlayersFilesTheRecordsAndTheMenuAsTheyWere)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    const SReinstallCase& test = GetParam();
    CSetupTestFolder folder;
    ASSERT_NO_FATAL_FAILURE(InstallAndPlayTheFirstVersion(folder));
    const std::string destination = folder.DataHome() + "/Pinwheel";
    for (const std::string& made : test.m_asMade)
        folder.WriteFile("home/data/Pinwheel/" + made + "mine too.txt", "kept\n");
    const std::map<std::string, std::string> before = PlayersFiles(folder);
    ASSERT_TRUE(before.count("home/config/pinwheel/registry/HKLM.reg")) << "the records are there";
    ASSERT_TRUE(before.count("home/data/applications/Pinwheel Fixture/Fixture.desktop")) << "the menu entry is there";
    WriteTheSecondVersion(folder);

    const SProgramRun run =
        RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/v2"},
                             {"PINWHEEL_SETUP_ANSWERS=" + Replaced(test.m_sAnswers, "{destination}", destination)},
                             60'000);
    ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, test.m_iExitCode) << run.m_sErrors;
    const std::string reason = Replaced(test.m_sReason, "{destination}", destination);
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: " + reason + " (exit code " + std::to_string(test.m_iExitCode) + ")\n"))
        << run.m_sErrors;
    EXPECT_EQ(SnapshotDifferences(before, PlayersFiles(folder)), std::vector<std::string>()) << run.m_sErrors;
    EXPECT_EQ(folder.ListTree("tmp"), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReinstallTest, testing::ValuesIn(ReinstallCases),
                         [](const testing::TestParamInfo<SReinstallCase>& info) { return info.param.m_szName; });

// Killed after its copy, its records and its menu entries (by the program it starts after the
// copy), the run leaves its journal in the installed folder; the next run into that folder first
// undoes what the killed one did, says so, and goes on.
TEST(ReinstallKilledTest, TheNextRunUndoesWhatAKilledRunDidFirst)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    CSetupTestFolder folder;
    ASSERT_NO_FATAL_FAILURE(InstallAndPlayTheFirstVersion(folder));
    const std::string destination = folder.DataHome() + "/Pinwheel";
    const std::map<std::string, std::string> before = PlayersFiles(folder);
    WriteTheSecondVersion(folder, "LaunchExePost = killer\n");
    // The setup that starts it is killed, the first time only.
    folder.WriteFile("v2/killer", "#!/bin/sh\n[ -e \"" + folder.Path() + "/killed\" ] && exit 0\ntouch \"" +
                                      folder.Path() + "/killed\"\nkill -KILL $PPID\n");
    fs::permissions(folder.Path() + "/v2/killer", fs::perms::owner_all);

    const SProgramRun killed = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/v2"},
                                                    {"PINWHEEL_SETUP_ANSWERS=" + destination + "|Yes|OK"}, 60'000);
    ASSERT_TRUE(fs::exists(folder.Path() + "/killed")) << killed.m_sErrors;
    EXPECT_NE(killed.m_iExitCode, 0) << killed.m_sErrors;
    EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/manual.txt"), "manual.txt 2\n") << "killed after its copy";
    EXPECT_TRUE(fs::exists(destination + "/.pinwheel-setup-undo/journal")) << "the journal of the killed run";

    // Stopped at its result, the next run undoes both: the killed run's first, then its own.
    const SProgramRun next = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/v2"},
                                                  {"PINWHEEL_SETUP_ANSWERS=" + destination + "|Yes|Okay"}, 60'000);
    EXPECT_EQ(next.m_iExitCode, 4) << next.m_sErrors;
    EXPECT_NE(next.m_sErrors.find("Setup: an earlier run of setup into " + destination +
                                  " left its journal (it was stopped before its end): what the run made is removed "
                                  "(2 files and 1 menu entry); what it replaced is put back (6 files and 2 menu "
                                  "entries); the records it changed are as before\n"),
              std::string::npos)
        << next.m_sErrors;
    EXPECT_EQ(SnapshotDifferences(before, PlayersFiles(folder)), std::vector<std::string>()) << next.m_sErrors;

    // Let through, the second version is installed over the first, the player's files kept.
    const SProgramRun done = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/v2"},
                                                  {"PINWHEEL_SETUP_ANSWERS=" + destination + "|Yes|OK"}, 60'000);
    EXPECT_EQ(done.m_iExitCode, 0) << done.m_sErrors;
    EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/data/level.txt"), "level# version 2\n");
    EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/data/mine.txt"), "a level of my own\n");
    EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/saves/slot1.sav"), "level 3\n");
    EXPECT_FALSE(fs::exists(destination + "/.pinwheel-setup-undo")) << "a run that is done keeps nothing";
}

// The game's files in its installed folder, as SnapshotTree gives them, without what a run keeps
// in its journal's folder or writes as a temporary.
std::map<std::string, std::string> GameFiles(const CSetupTestFolder& folder)
{
    const fs::path base = fs::path(folder.DataHome()) / "Pinwheel";
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator();
         it.increment(error))
    {
        const std::string name = fs::relative(it->path(), base).string();
        const fs::file_status status = it->symlink_status();
        const std::string permissions = std::to_string(int(status.permissions()));
        if (name.starts_with(".pinwheel-setup-undo") || name.find(".tmp-") != std::string::npos)
            it.disable_recursion_pending();
        else if (fs::is_directory(status))
            files[name + "/"] = "folder " + permissions;
        else if (!fs::is_regular_file(status))
            files[name] = "no file " + permissions;
        else
        {
            std::string bytes(size_t(it->file_size(error)), '\0');
            std::ifstream(it->path(), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
            files[name] = "file " + permissions + ": " + bytes;
        }
    }
    return files;
}

// The launcher the build made, as a version of the game ships it: its bytes, then a line of the
// version's own (a program all the same).
void WriteVersionedLauncher(const CSetupTestFolder& folder, const std::string& source, const std::string& version)
{
    const std::string built = BinaryDir() + "/src/launcher/launcher";
    std::string bytes(size_t(fs::file_size(built)), '\0');
    std::ifstream(built, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_GT(bytes.size(), 4u * 65536) << "the launcher spans blocks of the copy";
    folder.WriteFile(source + "/launcher", bytes + "\n# version " + version + "\n");
    fs::permissions(folder.Path() + "/" + source + "/launcher", fs::perms::owner_all);
}

// A re-install over the first version killed after each step of its work on a file (a source
// counted, a note of its journal, a file it replaces kept, each block written, each new file put
// in place): at every moment each file of the game is the first version's or the second's, byte
// for byte and with its permissions, never cut short or missing; the launcher starts, and while
// the killed run's journal is there it says that the install was stopped; and setup run again
// installs the second version whole, its records and menu entries as a run never killed leaves
// them.
TEST(KilledReinstallTest, EveryFileIsTheOldOrTheNewAndTheLauncherSaysTheInstallWasStopped)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    CSetupTestFolder folder;
    ASSERT_NO_FATAL_FAILURE(InstallAndPlayTheFirstVersion(folder, [&] { WriteVersionedLauncher(folder, "v1", "1"); }));
    WriteTheSecondVersion(folder);
    ASSERT_NO_FATAL_FAILURE(WriteVersionedLauncher(folder, "v2", "2"));
    const std::string destination = folder.DataHome() + "/Pinwheel";
    const std::string journal = "home/data/Pinwheel/.pinwheel-setup-undo/journal";
    const std::string saved = folder.Path() + "/home-installed";
    fs::copy(folder.Path() + "/home", saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto restore = [&] {
        fs::remove_all(folder.Path() + "/home");
        fs::copy(saved, folder.Path() + "/home", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    const std::map<std::string, std::string> first = GameFiles(folder);
    const std::string errors = folder.Path() + "/reinstall.err";
    auto reinstall = [&](const std::function<void()>& step) {
        return WaitForked(StartForked(
            [&] {
                return RunSetupHere({"-path", folder.Path() + "/v2"}, "OK|Yes|OK",
                                    [&](CSetup& setup) { setup.m_fnAfterInstallStep = step; });
            },
            errors));
    };

    // The whole run once, a line for each of its steps (in the process that runs it): how long its
    // journal is, and how many bytes the files of the game's folder hold then (beside it).
    auto bytesOf = [&](bool journal) {
        uintmax_t bytes = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(destination, error); it != fs::recursive_directory_iterator();
             it.increment(error))
        {
            const bool inJournal = it->path().parent_path().filename() == CUndoJournal::FolderName;
            if (it->is_regular_file(error) && (journal ? inJournal && it->path().filename() == "journal" : !inJournal))
                bytes += it->file_size(error);
        }
        return bytes;
    };
    ASSERT_EQ(reinstall([&] {
                  std::ofstream(folder.Path() + "/steps", std::ios::app)
                      << bytesOf(true) << " " << bytesOf(false) << "\n";
              }),
              0)
        << folder.ReadFile("reinstall.err");
    std::vector<std::pair<uintmax_t, uintmax_t>> said;
    std::ifstream lines(folder.Path() + "/steps");
    for (uintmax_t journalBytes = 0, fileBytes = 0; lines >> journalBytes >> fileBytes;)
        said.emplace_back(journalBytes, fileBytes);
    const int steps = int(said.size());
    const std::map<std::string, std::string> second = GameFiles(folder);
    const std::map<std::string, std::string> secondEverywhere = PlayersFiles(folder);
    ASSERT_NE(SnapshotDifferences(first, second), std::vector<std::string>());

    // Every step is a moment to kill at, but for those in the middle of a run of steps alike (its
    // journal as long as before, the files grown as at the step before, or not at all): the first
    // and the last stand for the rest. The launcher alone is dozens of blocks of the copy.
    auto alike = [&](int kill) {
        if (kill <= 1 || kill > steps)
            return -1;
        const auto& [journal, files] = said[size_t(kill - 1)];
        const auto& [journalBefore, filesBefore] = said[size_t(kill - 2)];
        if (journal != journalBefore || files < filesBefore)
            return -1;
        return files > filesBefore ? 1 : 0;
    };
    int blocks = 0;
    for (int kill = 1; kill <= steps; ++kill)
        blocks += alike(kill) == 1 ? 1 : 0;
    ASSERT_GT(blocks, 30) << "the copy's blocks are among the steps";
    int moments = 0;
    for (int kill = 1; kill <= steps; ++kill)
    {
        if (alike(kill) >= 0 && alike(kill - 1) == alike(kill) && alike(kill + 1) == alike(kill))
            continue;
        ++moments;
        SCOPED_TRACE("killed after step " + std::to_string(kill) + " of " + std::to_string(steps));
        restore();
        int step = 0;
        ASSERT_EQ(reinstall([&] {
                      if (++step == kill)
                          raise(SIGKILL);
                  }),
                  128 + SIGKILL)
            << folder.ReadFile("reinstall.err");

        // Each file the first version's or the second's; a temporary of the run's aside.
        std::vector<std::string> neither;
        const std::map<std::string, std::string> now = GameFiles(folder);
        for (const auto& [name, entry] : now)
        {
            const auto old = first.find(name), fresh = second.find(name);
            if (!(old != first.end() && old->second == entry) && !(fresh != second.end() && fresh->second == entry))
                neither.push_back(name + " (" + entry.substr(0, entry.find(':')) + ", " +
                                  std::to_string(entry.size()) + " bytes said)");
        }
        for (const auto& [name, entry] : first)
            if (!now.count(name))
                neither.push_back(name + " (missing)");
        EXPECT_EQ(neither, std::vector<std::string>());

        const bool stopped = folder.Exists(journal) && !folder.ReadFile(journal).ends_with("\ndone\n");
        const SProgramRun launched = RunProgramCollecting(destination + "/launcher", {}, {}, 60'000);
        EXPECT_EQ(launched.m_iExitCode, stopped ? 1 : 0) << launched.m_sErrors;
        EXPECT_EQ(launched.m_sErrors, stopped ? "launcher: an install of the game into " + destination +
                                                    "/ was stopped before its end: running its setup again finishes it\n"
                                              : std::string());

        // Setup again after a spread of the kills (each run takes a while), the last among them.
        if (moments % 6 == 0 || kill == steps)
        {
            ASSERT_EQ(reinstall({}), 0) << folder.ReadFile("reinstall.err");
            EXPECT_EQ(SnapshotDifferences(secondEverywhere, PlayersFiles(folder)), std::vector<std::string>());
        }
    }
}

class PackageInTheDestinationTest : public testing::Test
{
protected:
    // The package, where the test puts it; what it holds.
    std::map<std::string, std::string> WritePackage(const std::string& where)
    {
        EXPECT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
        WriteFixtureProduct(m_Folder, where, {.m_sSettings = UnattendedSettings});
        return SnapshotTree(m_Folder, where);
    }

    CSetupTestFolder m_Folder;
};

// A destination that holds the package installs beside it, and a tree line that would copy the
// package into itself is refused before anything is copied; the package is never touched.
TEST_F(PackageInTheDestinationTest, TheCopyNeverReachesThePackage)
{
    CSetupTestFolder& folder = m_Folder;
    const std::map<std::string, std::string> package = WritePackage("games/source");
    const std::string games = folder.Path() + "/games";

    const SProgramRun beside = RunProgramCollecting(BuiltInstaller(), {"-path", games + "/source"},
                                                    {"PINWHEEL_SETUP_ANSWERS=" + games + "|Yes|OK"}, 60'000);
    EXPECT_EQ(beside.m_iExitCode, 0) << beside.m_sErrors;
    EXPECT_EQ(folder.ReadFile("games/data/sub/more.txt"), std::string(70000, 'm'));
    EXPECT_EQ(SnapshotDifferences(package, SnapshotTree(folder, "games/source")), std::vector<std::string>());

    // A tree line naming the package's folder in the destination, the source folder itself.
    folder.WriteFile("games/source/setup.inf",
                     Replaced(folder.ReadFile("games/source/setup.inf"), "[Trees]\n", "[Trees]\n%65600%\\source\n"));
    const std::map<std::string, std::string> edited = SnapshotTree(folder, "games/source");
    const SProgramRun into = RunProgramCollecting(BuiltInstaller(), {"-path", games + "/source"},
                                                  {"PINWHEEL_SETUP_ANSWERS=" + games + "|Yes|OK"}, 60'000);
    EXPECT_EQ(into.m_iExitCode, 2) << into.m_sErrors;
    EXPECT_TRUE(into.m_sErrors.ends_with("Setup: the install failed: the folder " + games + "/source would be copied "
                                         "into itself (" + games + "/source lies inside it); nothing had been copied "
                                         "(exit code 2)\n"))
        << into.m_sErrors;
    EXPECT_EQ(SnapshotDifferences(edited, SnapshotTree(folder, "games/source")), std::vector<std::string>());
}

// The package's folder mounted at a second place (a bind mount, in a mount namespace of the run's
// own) is the package all the same.
TEST_F(PackageInTheDestinationTest, ThePackageMountedElsewhereIsRefused)
{
    CSetupTestFolder& folder = m_Folder;
    const std::map<std::string, std::string> package = WritePackage("source");
    fs::create_directories(folder.Path() + "/mounted");
    const std::string shell = "mount --bind \"$1/source\" \"$1/mounted\" || exit 99\nexec \"$2\" -path \"$1/source\"\n";
    const SProgramRun run =
        RunProgramCollecting("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", shell, "sh", folder.Path(), BuiltInstaller()},
                             {"PINWHEEL_SETUP_ANSWERS=" + folder.Path() + "/mounted/data/inst|OK"}, 60'000);
    if (run.m_iExitCode == 99 || run.m_sErrors.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 4) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("Setup: the destination " + folder.Path() + "/mounted/data/inst is refused: it is or "
                                 "lies inside the package " + folder.Path() + "/source\n"),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_EQ(SnapshotDifferences(package, SnapshotTree(folder, "source")), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(folder.DataHome() + "/Pinwheel"));
}

} // namespace
