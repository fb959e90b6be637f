// The installer program and the journal of a run into the game's folder, as a player meets them:
// a game folder unpacked from someone's archive with their journal in it, two setups into one
// folder, a disk that fills during the copy, a first install killed at any of its renames.
#include "SetupTestSupport.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "setup/Setup.h"
#include "setup/UndoJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Every name below a folder of the test folder whose entry is a temporary of an atomic write.
std::vector<std::string> Temporaries(const CSetupTestFolder& folder, const std::string& below)
{
    std::vector<std::string> found;
    for (const auto& [name, entry] : SnapshotTree(folder, below))
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(below + "/" + name);
    return found;
}

// The fixture product, with the installer itself, installed by the built installer into the game's
// folder (<data>/Pinwheel) from <test folder>/source.
void InstallTheProduct(const CSetupTestFolder& folder)
{
    WriteFixtureProduct(folder, "source", {.m_sSettings = UnattendedSettings, .m_bWithSetupProgram = true});
    const SProgramRun install =
        RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/source"}, {}, 60'000);
    ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
}

// A journal planted in the game's folder: the player's files elsewhere, another program's records.
struct SPlantedCase
{
    const char* m_szName;
    // Writes the journal's folder (destination, the files outside, the store) and says why it is
    // not followed.
    std::function<std::string(const std::string&, const std::string&, const std::string&)> m_fnPlant;
    size_t m_uRefused;  // lines refused one by one
};

void PrintTo(const SPlantedCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

// The lines a journal planted by someone else tries: a file elsewhere made and kept, a way out by
// ".." and through a link, folders made elsewhere, another program's records.
std::string ProbeLines(const std::string& destination, const std::string& outside, const std::string& store)
{
    return "made file " + outside + "/victim.txt\n"
           "kept 1 file " + outside + "/kept.txt\n"
           "made file " + destination + "/../outside/dotdot.txt\n"
           "made file " + destination + "/way/through.txt\n"
           "gone " + outside + "/a/b\n"
           "keys 2 HKLM SOFTWARE\\OtherStudio - " + store + "\n";
}

void WriteJournalFolder(const std::string& destination, const std::string& journal)
{
    const std::string folder = destination + "/" + CUndoJournal::FolderName;
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(folder + "/1") << "what the archive kept\n";
    std::ofstream(folder + "/2") << "";
    std::ofstream(folder + "/journal") << journal;
    fs::permissions(folder + "/journal", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

const SPlantedCase PlantedCases[] = {
    // Its maker's install lay elsewhere: it names their paths, or anything at all.
    {"AnotherFoldersJournal",
     [](const std::string& destination, const std::string& outside, const std::string& store) {
         WriteJournalFolder(destination, "pinwheel-setup-undo 2 2049 131 /home/someone/Games/Pinwheel\n" +
                                             ProbeLines(destination, outside, store));
         return std::string("it was recorded for another folder (/home/someone/Games/Pinwheel)");
     },
     0},
    // Made to pass for this folder's own.
    {"ThisFoldersJournalNamingFilesElsewhere",
     [](const std::string& destination, const std::string& outside, const std::string& store) {
         struct stat info {};
         stat(destination.c_str(), &info);
         WriteJournalFolder(destination, "pinwheel-setup-undo 2 " + std::to_string(info.st_dev) + " " +
                                             std::to_string(info.st_ino) + " " + destination + "\n" +
                                             ProbeLines(destination, outside, store));
         return "6 of its lines name what no run into " + destination + " changes";
     },
     6},
    {"AFifoForItsJournal",
     [](const std::string& destination, const std::string&, const std::string&) {
         const std::string folder = destination + "/" + CUndoJournal::FolderName;
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
         mkfifo((folder + "/journal").c_str(), 0600);
         return std::string("it is a FIFO, not a file setup writes");
     },
     0},
};

class PlantedJournalTest : public testing::TestWithParam<SPlantedCase>
{
};

// Set up again and then uninstalled, a game folder holding a journal that names the player's files
// elsewhere: nothing outside the folder changes, each run says in one line that the journal is
// not followed and where it is kept, and each does its own work (exit 0).
TEST_P(PlantedJournalTest, NothingOutsideTheFolderChangesAndEachRunGoesOn)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    const SPlantedCase& test = GetParam();
    CSetupTestFolder folder;
    ASSERT_NO_FATAL_FAILURE(InstallTheProduct(folder));

    const std::string destination = folder.DataHome() + "/Pinwheel";
    const std::string outside = folder.Path() + "/outside";
    const std::string store = CRegistryStore::DefaultFolder();
    folder.WriteFile("outside/victim.txt", "the player's own\n");
    folder.WriteFile("outside/kept.txt", "the player's own too\n");
    folder.WriteFile("outside/dotdot.txt", "and this\n");
    folder.WriteFile("outside/through.txt", "and this too\n");
    fs::create_directory_symlink(outside, destination + "/way");
    CRegistryStore records;
    ASSERT_TRUE(records.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\OtherStudio", "Installed", "yes"));
    const auto outsideBefore = SnapshotTree(folder, "outside");
    const std::string journal = destination + "/" + CUndoJournal::FolderName + "/journal";
    auto otherRecords = [&] {
        std::vector<std::string> values;
        for (const SRegistryValue& value : records.ListValues(ERegistryRoot::LocalMachine, "SOFTWARE\\OtherStudio"))
            values.push_back(value.m_sName + "=" + value.m_sText);
        return values;
    };

    struct SRun
    {
        const char* m_szWhat;
        std::string m_sProgram;
        std::vector<std::string> m_asArguments;
        std::string m_sAnswers;
    };
    const SRun runs[] = {
        {"set up again", BuiltInstaller(), {"-path", folder.Path() + "/source"}, "OK|Yes|OK"},
        // By the installed setup, in its two stages.
        {"uninstalled", destination + "/setup", {"-uninstall"}, "Yes|OK"},
    };
    int number = 0;
    for (const SRun& run : runs)
    {
        SCOPED_TRACE(run.m_szWhat);
        const std::string why = test.m_fnPlant(destination, outside, store);
        const SProgramRun ran =
            RunProgramCollecting(run.m_sProgram, run.m_asArguments, {"PINWHEEL_SETUP_ANSWERS=" + run.m_sAnswers}, 60'000);
        ASSERT_FALSE(ran.m_bTimedOut) << ran.m_sErrors;
        EXPECT_EQ(ran.m_iExitCode, 0) << ran.m_sErrors;
        const std::string setAside = destination + "/" + CUndoJournal::FolderName + ".set-aside-" + std::to_string(++number);
        EXPECT_EQ(CountOf(ran.m_sErrors, "Setup: nothing of the journal " + journal + " is followed: " + why +
                                                      "; it is kept, with what it kept, as " + setAside +
                                                      "; setup goes on without it\n"),
                  1u)
            << ran.m_sErrors;
        EXPECT_EQ(CountOf(ran.m_sErrors, "Setup: " + journal + ": line "), test.m_uRefused) << ran.m_sErrors;
        EXPECT_EQ(CountOf(ran.m_sErrors, "what the run made is removed"), 0u) << ran.m_sErrors;
        EXPECT_EQ(SnapshotDifferences(outsideBefore, SnapshotTree(folder, "outside")), std::vector<std::string>());
        EXPECT_EQ(otherRecords(), std::vector<std::string> {"Installed=yes"});
        EXPECT_TRUE(fs::exists(setAside + "/journal") || fs::is_fifo(fs::symlink_status(setAside + "/journal")));
    }
    EXPECT_FALSE(fs::exists(destination + "/Pinwheel.bum")) << "uninstalled";
    EXPECT_FALSE(fs::exists(destination + "/" + CUndoJournal::FolderName));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedJournalTest, testing::ValuesIn(PlantedCases),
                         [](const testing::TestParamInfo<SPlantedCase>& info) { return info.param.m_szName; });

// Two setups into one folder, each with a lock folder of its own (one session has XDG_RUNTIME_DIR,
// the other not), so that their single-copy locks do not meet: the second finds the first's
// journal locked while the first runs, changes nothing and says why; the first ends as it would
// alone.
TEST(TwoSetupsTest, TheSecondNeverTakesTheFirstsLiveJournal)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    CSetupTestFolder folder;
    const std::string ready = folder.Path() + "/ready";
    const std::string go = folder.Path() + "/go";
    ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    // The program run after the copy holds the first setup there, its journal open, until told.
    WriteFixtureProduct(folder, "source", {.m_sSettings = std::string(UnattendedSettings) + "LaunchExePost = hold\n"});
    folder.WriteFile("source/hold", "#!/bin/sh\necho copied > \"" + ready + "\"\nread line < \"" + go + "\"\n");
    fs::permissions(folder.Path() + "/source/hold", fs::perms::owner_all);
    const std::string destination = folder.DataHome() + "/Pinwheel";

    // Both FIFOs are held open for reading and writing here, so that no open or read of this test
    // waits on a program that has ended: the first setup's end is said on "ready" too.
    const int readyFd = open(ready.c_str(), O_RDWR | O_CLOEXEC);
    const int goFd = open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(readyFd, 0);
    ASSERT_GE(goFd, 0);
    SProgramRun first;
    std::thread running([&] {
        first = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/source"}, {}, 60'000);
        const int fd = open(ready.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            (void)!write(fd, "ended\n", 6);
            close(fd);
        }
    });
    std::string said;
    for (char c = 0; read(readyFd, &c, 1) == 1 && c != '\n';)
        said += c;

    // What a run changes of the player's (its log aside).
    auto playersFiles = [&] {
        std::map<std::string, std::string> files;
        for (const char* below : {"home/data", "home/config", "home/Desktop"})
            for (auto& [name, entry] : SnapshotTree(folder, below))
                files[std::string(below) + "/" + name] = entry;
        return files;
    };
    // A second install, and an uninstall's removal stage, into the folder meanwhile.
    SProgramRun second, removal;
    std::vector<std::string> changed;
    if (said == "copied")
    {
        const auto during = playersFiles();
        const std::string otherLocks = "PINWHEEL_LOCK_DIR=" + folder.Path() + "/other-locks";
        second = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/source"},
                                      {otherLocks, "PINWHEEL_SETUP_ANSWERS=OK|Yes|OK"}, 60'000);
        removal = RunProgramCollecting(BuiltInstaller(),
                                       {"-uninstallpath", destination, "-section", "UnInstall1"},
                                       {otherLocks, "PINWHEEL_SETUP_ANSWERS=OK"}, 60'000);
        changed = SnapshotDifferences(during, playersFiles());
    }
    (void)!write(goFd, "go on\n", 6);
    running.join();
    close(readyFd);
    close(goFd);
    ASSERT_EQ(said, "copied") << "the first setup ended before its copy was done:\n" << first.m_sErrors;

    EXPECT_EQ(second.m_iExitCode, 1) << second.m_sErrors;
    EXPECT_TRUE(second.m_sErrors.ends_with("Setup: another setup is installing into " + destination +
                                           " now (it holds its journal " + destination + "/" +
                                           CUndoJournal::FolderName + "/journal): this run changes nothing (exit "
                                           "code 1)\n"))
        << second.m_sErrors;
    EXPECT_EQ(removal.m_iExitCode, 2) << removal.m_sErrors;
    EXPECT_TRUE(removal.m_sErrors.ends_with("Setup: another setup is installing into " + destination +
                                            " now (it holds its journal " + destination + "/" +
                                            CUndoJournal::FolderName + "/journal): nothing is removed (exit code 2)\n"))
        << removal.m_sErrors;
    EXPECT_EQ(changed, std::vector<std::string>()) << "neither changed anything";
    EXPECT_EQ(first.m_iExitCode, 0) << first.m_sErrors;
    EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/data/sub/more.txt"), std::string(70000, 'm'));
    EXPECT_FALSE(fs::exists(destination + "/" + CUndoJournal::FolderName));
}

// An install and an uninstall of one game folder at once, from two sessions (each with a lock
// folder of its own): the first is held at a step of its work, the second started meanwhile.
struct SAtOnceCase
{
    const char* m_szName;
    bool m_bInstallFirst;  // a re-install first, else an uninstall
    // Whether the first is held after this step of its install on a file, or this delete (or folder
    // removal) of its removal, counted from 1, given whether its journal is there; it is held once.
    std::function<bool(int step, bool journal)> m_fnHoldAt;
    std::string m_sRefusal;  // the second's last line without "Setup: " ({destination})
};

void PrintTo(const SAtOnceCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

const SAtOnceCase AtOnceCases[] = {
    {"AReinstallBeforeItsJournal", true, [](int step, bool) { return step == 1; },
     "another setup is at work in {destination} now (it holds that folder's lock): nothing is removed (exit code 2)"},
    {"AReinstallDuringItsCopy", true, [](int, bool journal) { return journal; },
     "another setup is installing into {destination} now (it holds its journal {destination}/.pinwheel-setup-undo/"
     "journal): nothing is removed (exit code 2)"},
    {"AnUninstallAtItsFirstDelete", false, [](int step, bool) { return step == 1; },
     "another setup is at work in {destination} now (it holds that folder's lock): this run changes nothing (exit "
     "code 1)"},
    {"AnUninstallOnceItsFilesAreGone", false, [](int step, bool) { return step == 6; },
     "another setup is at work in {destination} now (it holds that folder's lock): this run changes nothing (exit "
     "code 1)"},
    // Its six files and then its three folders' removals: only its records and menu entries are left.
    {"AnUninstallOnceItsFoldersAreGone", false, [](int step, bool) { return step == 9; },
     "another setup is at work in {destination} now (it holds that folder's lock): this run changes nothing (exit "
     "code 1)"},
};

class AtOnceTest : public testing::TestWithParam<SAtOnceCase>
{
};

// Whichever comes second is refused with one line and changes nothing, whatever the moment it
// comes at; the first then ends as it would alone: the game installed, or removed with its records.
TEST_P(AtOnceTest, TheSecondIsRefusedWithOneLineAndTheFirstEndsAsAlone)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    const SAtOnceCase& test = GetParam();
    CSetupTestFolder folder;
    ASSERT_NO_FATAL_FAILURE(InstallTheProduct(folder));
    const std::string source = folder.Path() + "/source";
    const std::string destination = folder.DataHome() + "/Pinwheel";
    const auto installed = SnapshotTree(folder, "home/data/Pinwheel");

    // The first, in a process of its own, says on held that it stops and waits for a byte on go.
    int held[2], go[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(go), 0);
    int step = 0;
    bool stopped = false;
    auto hold = [&] {
        if (stopped || !test.m_fnHoldAt(++step, fs::exists(destination + "/" + CUndoJournal::FolderName + "/journal")))
            return;
        stopped = true;
        char byte = 'h';
        (void)!write(held[1], &byte, 1);
        (void)!read(go[0], &byte, 1);
    };
    const pid_t first = StartForked(
        [&] {
            close(held[0]);
            close(go[1]);
            if (test.m_bInstallFirst)
                return RunSetupHere({"-path", source}, "OK|Yes|OK",
                                    [&](CSetup& setup) { setup.m_fnAfterInstallStep = hold; });
            return UninstallHere(destination, hold);
        },
        folder.Path() + "/first.err");
    ASSERT_GE(first, 0);
    close(held[1]);
    close(go[0]);
    char byte = 0;
    const bool isHeld = read(held[0], &byte, 1) == 1;

    // What a run changes of the player's (its log aside).
    auto playersFiles = [&] {
        std::map<std::string, std::string> files;
        for (const char* below : {"home/data", "home/config", "home/Desktop"})
            for (auto& [name, entry] : SnapshotTree(folder, below))
                files[std::string(below) + "/" + name] = entry;
        return files;
    };
    SProgramRun second;
    std::vector<std::string> changed;
    if (isHeld)
    {
        const auto during = playersFiles();
        const std::string otherLocks = "PINWHEEL_LOCK_DIR=" + folder.Path() + "/other-locks";
        second = test.m_bInstallFirst
                     ? RunProgramCollecting(destination + "/setup", {"-uninstall"},
                                            {otherLocks, "PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000)
                     : RunProgramCollecting(BuiltInstaller(), {"-path", source},
                                            {otherLocks, "PINWHEEL_SETUP_ANSWERS=OK|Yes|OK"}, 60'000);
        changed = SnapshotDifferences(during, playersFiles());
    }
    (void)!write(go[1], &byte, 1);
    close(go[1]);
    close(held[0]);
    const int firstCode = WaitForked(first);
    ASSERT_TRUE(isHeld) << "the first ended before it was held:\n" << folder.ReadFile("first.err");

    EXPECT_TRUE(second.m_sErrors.ends_with("Setup: " + Replaced(test.m_sRefusal, "{destination}", destination) + "\n"))
        << second.m_sErrors;
    EXPECT_EQ(CountOf(second.m_sErrors, "Setup: another setup"), 1u) << second.m_sErrors;
    EXPECT_EQ(changed, std::vector<std::string>()) << "the second changed nothing";
    EXPECT_EQ(firstCode, 0) << folder.ReadFile("first.err");
    if (test.m_bInstallFirst)
        EXPECT_EQ(SnapshotDifferences(installed, SnapshotTree(folder, "home/data/Pinwheel")),
                  std::vector<std::string>());
    else
    {
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_FALSE(CRegistryStore().KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture"));
        EXPECT_EQ(folder.ListTree("home/Desktop"), std::vector<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtOnceTest, testing::ValuesIn(AtOnceCases),
                         [](const testing::TestParamInfo<SAtOnceCase>& info) { return info.param.m_szName; });

// A destination whose disk fills during the copy (a small memory file system of the run's own
// mount namespace): the run's last line and its log say which file and what the system said, what
// it had made goes again, and no journal folder is left.
TEST(FullDiskTest, TheCopySaysWhyAndLeavesNothing)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    CSetupTestFolder folder;
    WriteFixtureProduct(folder, "source", {.m_sSettings = UnattendedSettings});
    fs::create_directories(folder.Path() + "/small");
    const std::string shell = "mount -t tmpfs -o size=48k tmpfs \"$1/small\" || exit 99\n"
                              "\"$2\" -path \"$1/source\"\ncode=$?\n"
                              "find \"$1/small\" -mindepth 1\nexit $code\n";
    const std::string destination = folder.Path() + "/small/game";
    const SProgramRun run =
        RunProgramCollecting("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", shell, "sh", folder.Path(), BuiltInstaller()},
                             {"PINWHEEL_SETUP_ANSWERS=" + destination + "|Cancel|OK"}, 60'000);
    if (run.m_iExitCode == 99 || run.m_sErrors.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    const std::string logged = "Setup: cannot write " + destination + "/data/sub/more.txt: No space left on device\n";
    EXPECT_EQ(CountOf(run.m_sErrors, logged), 1u) << run.m_sErrors;
    EXPECT_EQ(CountOf(folder.ReadFile("home/state/pinwheel-setup/crash.log"), logged), 1u);
    EXPECT_NE(run.m_sErrors.find("Setup: the install failed: Error(a34d): Can't write to file " + destination +
                                 "\\data/sub/more.txt (No space left on device); what the run made is removed ("),
              std::string::npos)
        << run.m_sErrors;
    // What find listed of the small disk once setup had ended: nothing.
    const std::string& listed = run.m_sOutput;
    std::vector<std::string> left;
    for (size_t start = 0; start < listed.size();)
    {
        const size_t end = std::min(listed.find('\n', start), listed.size());
        const std::string line = listed.substr(start, end - start);
        if (line.starts_with(folder.Path() + "/small"))
            left.push_back(line);
        start = end + 1;
    }
    EXPECT_EQ(left, std::vector<std::string>()) << run.m_sOutput;
}

// A first install killed at each of its renames (of the records' file, of the menu entries'
// temporaries): the next setup into that folder finishes it, and nothing the killed run was
// writing is left, in the menu folder or anywhere.
TEST(KilledFirstInstallTest, TheNextRunLeavesNoTemporaryOfTheKilledOne)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    const SProgramRun traced = RunProgramCollecting("/usr/bin/strace", {"-qq", "-o", "/dev/null", "/bin/true"}, {}, 60'000);
    if (traced.m_iExitCode != 0)
        GTEST_SKIP() << "no strace that may trace here: " << traced.m_sErrors;
    CSetupTestFolder folder;
    WriteFixtureProduct(folder, "source", {.m_sSettings = UnattendedSettings});
    const std::string destination = folder.DataHome() + "/Pinwheel";
    bool menuTemporaryLeft = false;
    for (int rename = 1;; ++rename)
    {
        SCOPED_TRACE("killed at rename " + std::to_string(rename));
        for (const char* below : {"home/data", "home/Desktop", "home/config"})
            fs::remove_all(folder.Path() + "/" + below);
        fs::create_directories(folder.DataHome());
        const SProgramRun killed = RunProgramCollecting(
            "/usr/bin/strace",
            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
             "inject=rename:signal=KILL:when=" + std::to_string(rename), BuiltInstaller(), "-path",
             folder.Path() + "/source"},
            // A sanitized build's leak check cannot run under a tracer.
            {"ASAN_OPTIONS=detect_leaks=0"}, 60'000);
        if (killed.m_iExitCode == 0)
            break;  // past its last rename
        ASSERT_EQ(killed.m_iExitCode, 128 + 9) << killed.m_sErrors;
        ASSERT_LT(rename, 50);
        for (const std::string& name : Temporaries(folder, "home/data"))
            menuTemporaryLeft = menuTemporaryLeft || name.find(".desktop.tmp-") != std::string::npos;

        const SProgramRun next = RunProgramCollecting(BuiltInstaller(), {"-path", folder.Path() + "/source"},
                                                      {"PINWHEEL_SETUP_ANSWERS=OK|Yes|OK"}, 60'000);
        EXPECT_EQ(next.m_iExitCode, 0) << next.m_sErrors;
        EXPECT_EQ(folder.ReadFile("home/data/Pinwheel/data/sub/more.txt"), std::string(70000, 'm'));
        EXPECT_TRUE(fs::exists(folder.Applications() + "/Pinwheel Fixture/Fixture.desktop"));
        for (const char* below : {"home/data", "home/Desktop", "home/config"})
            EXPECT_EQ(Temporaries(folder, below), std::vector<std::string>());
        std::vector<std::string> journals;
        for (const std::string& name : folder.ListTree("home/data/Pinwheel"))
            if (name.find(CUndoJournal::FolderName) != std::string::npos)
                journals.push_back(name);
        EXPECT_EQ(journals, std::vector<std::string>());
    }
    EXPECT_TRUE(menuTemporaryLeft) << "a kill at a menu entry's rename left its temporary for the next run";
}

} // namespace
