// The game's records are part of its install, as a player meets them with the installer program:
// a store whose last line was cut, a FIFO or a link to a device in its place, a store or its folder
// made read-only. The install then installs nothing and says why; an uninstall whose records
// cannot be removed says they stay; and once the store is usable again the next run finishes.
#include "SetupTestSupport.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr const char* RecordedKey = "SOFTWARE\\Pinwheel\\Fixture";
// What a run needs for the read-only cases: a mount namespace of its own, where the path given is
// mounted read-only over itself.
constexpr const char* ReadOnlyShell = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99\n"
                                      "shift\nexec \"$@\"\n";

class RecordsRunTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteFixtureProduct(m_Folder, "source", {.m_sSettings = UnattendedSettings, .m_bWithSetupProgram = true});
        fs::create_directories(CRegistryStore::DefaultFolder());
    }

    std::string Package() const { return m_Folder.Path() + "/source"; }
    std::string Destination() const { return m_Folder.DataHome() + "/Pinwheel"; }
    std::string Store() const { return CRegistryStore::DefaultFolder() + "/HKLM.reg"; }

    // The program run as the player runs it; with readOnly, in a mount namespace where that path
    // is read-only (false in skipped when the system gives none).
    SProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& answers, const std::string& readOnly, bool& skipped)
    {
        const std::string env = "PINWHEEL_SETUP_ANSWERS=" + answers;
        skipped = false;
        if (readOnly.empty())
            return RunProgramCollecting(program, arguments, {env}, 60'000);
        std::vector<std::string> words = {"-rm", "/bin/sh", "-c", ReadOnlyShell, "sh", readOnly, program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const SProgramRun run = RunProgramCollecting("/usr/bin/unshare", words, {env}, 60'000);
        skipped = run.m_iExitCode == 99 || run.m_sErrors.find("unshare:") != std::string::npos;
        return run;
    }

    SProgramRun Install(const std::string& readOnly, bool& skipped)
    {
        return Run(Package() + "/setup", {"-path", Package()}, "OK|OK", readOnly, skipped);
    }

    // The next uninstall finishes the game's removal: from the installed installer while it is
    // there, else from the package.
    void ExpectTheNextUninstallFinishes()
    {
        const std::string program = fs::exists(Destination() + "/setup") ? Destination() + "/setup" : Package() + "/setup";
        bool skipped = false;
        const SProgramRun run = Run(program, {"-uninstall"}, "Yes|OK", std::string(), skipped);
        ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
        EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
        EXPECT_FALSE(fs::exists(Destination()));
        EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
        EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
        EXPECT_FALSE(CRegistryStore().KeyExists(ERegistryRoot::LocalMachine, RecordedKey));
    }

    CSetupTestFolder m_Folder;
};

// A store the install cannot write its records to: how it is spoiled, what it is mounted read-only
// over (a path of the store's, "" for none), what the store says of it, and how the player makes
// it usable again.
struct SStoreCase
{
    const char* m_szName;
    std::function<void(const std::string& store)> m_fnSpoil;
    bool m_bReadOnlyFolder = false;
    bool m_bReadOnlyFile = false;
    std::string m_sWhy;
    std::function<void(const std::string& store)> m_fnMend;
};

void PrintTo(const SStoreCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

// Another game's records, which every case keeps.
constexpr const char* OtherRecords = "; Pinwheel registry store\nkey \"SOFTWARE\\\\Other\"\n"
                                     "value \"DestinationPath\" text \"/games/other\"\n";

void RemoveStoreEntry(const std::string& store)
{
    fs::remove(store);
}

const SStoreCase StoreCases[] = {
    {"ACutLastLine",
     [](const std::string& store) {
         std::ofstream(store, std::ios::binary) << OtherRecords << "value \"UninstallSection\" text \"UnInst";
     },
     false, false,
     "line 4 is damaged; the store is left as it is (move the file aside, and a new one is made)",
     // As the line says: moved aside, and kept.
     [](const std::string& store) { fs::rename(store, store + ".damaged"); }},
    {"AFifo", [](const std::string& store) { MakeFifo(store); }, false, false, "cannot open (it is a FIFO)", RemoveStoreEntry},
    {"ALinkToADevice", [](const std::string& store) { fs::create_symlink("/dev/null", store); }, false, false,
     "cannot open (it is a character device)", RemoveStoreEntry},
    {"AReadOnlyFile", [](const std::string& store) { std::ofstream(store, std::ios::binary) << OtherRecords; }, false,
     true, "Read-only file system", [](const std::string&) {}},
    {"AReadOnlyFolder", [](const std::string& store) { std::ofstream(store, std::ios::binary) << OtherRecords; }, true,
     false, "cannot open the lock file (Read-only file system)", [](const std::string&) {}},
};

class StoreInstallTest : public RecordsRunTest, public testing::WithParamInterface<SStoreCase>
{
};

// Nothing is copied, the exit code is 2, the last line names the store and why, and the store is
// as it was; once the player makes it usable the install and its uninstall go through.
TEST_P(StoreInstallTest, InstallsNothingAndSaysWhy)
{
    const SStoreCase& test = GetParam();
    std::ofstream(Store() + ".lock") << "";
    test.m_fnSpoil(Store());
    const auto storeBefore = SnapshotTree(m_Folder, "home/config");
    const std::string readOnly = test.m_bReadOnlyFolder ? CRegistryStore::DefaultFolder()
                                 : test.m_bReadOnlyFile ? Store()
                                                        : std::string();
    bool skipped = false;
    const SProgramRun run = Install(readOnly, skipped);
    if (skipped)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: the install failed: the game's records cannot be written: " + Store() +
                                        ": " + test.m_sWhy + "; nothing had been copied; the folder " + Destination() +
                                        " it made is removed (exit code 2)\n"))
        << run.m_sErrors;
    EXPECT_EQ(CountOf(run.m_sErrors, Store()), 1u) << run.m_sErrors;
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_EQ(SnapshotDifferences(storeBefore, SnapshotTree(m_Folder, "home/config")), std::vector<std::string>());

    test.m_fnMend(Store());
    const SProgramRun again = Install(std::string(), skipped);
    EXPECT_EQ(again.m_iExitCode, 0) << again.m_sErrors;
    EXPECT_TRUE(CRegistryStore().KeyExists(ERegistryRoot::LocalMachine, RecordedKey));
    ExpectTheNextUninstallFinishes();
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreInstallTest, testing::ValuesIn(StoreCases),
                         [](const testing::TestParamInfo<SStoreCase>& info) { return info.param.m_szName; });

// A store whose disk fills once the install has checked it (a small memory file system over the
// store's folder, in a mount namespace of the run's own, filled up): the records cannot be
// written after the copy, and the install is undone whole, the store as it was.
TEST_F(RecordsRunTest, RecordsThatCannotBeWrittenAfterTheCopyUndoTheInstall)
{
    CRegistryStore().SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Other", "DestinationPath", "/games/other");
    const std::string records = m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg");
    const std::string shell = "cp -a \"$1\" \"$1.copy\" && mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 99\n"
                              "cp -a \"$1.copy/.\" \"$1\" && (cat /dev/zero >\"$1/filler\") 2>/dev/null\n"
                              "shift\nexec \"$@\"\n";
    const std::vector<std::string> words = {"-rm",   "/bin/sh", "-c",   shell, "sh", CRegistryStore::DefaultFolder(),
                                            Package() + "/setup", "-path", Package()};
    const SProgramRun run =
        RunProgramCollecting("/usr/bin/unshare", words, {"PINWHEEL_SETUP_ANSWERS=OK|OK"}, 60'000);
    if (run.m_iExitCode == 99 || run.m_sErrors.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("Setup: the install failed: the game's records cannot be written: " + Store() +
                                 ": No space left on device; what the run made is removed ("),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg"), records);
}

// The store's folder read-only while the game is removed: every file goes, the menu entries too,
// but the records stay, and the run says so and ends with 2. The next uninstall, from the package
// (the installed installer is gone), removes them.
TEST_F(RecordsRunTest, AnUninstallWhoseRecordsCannotGoSaysTheyStay)
{
    bool skipped = false;
    const SProgramRun install = Install(std::string(), skipped);
    ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
    const SProgramRun run =
        Run(Destination() + "/setup", {"-uninstall"}, "Yes|OK", CRegistryStore::DefaultFolder(), skipped);
    if (skipped)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: everything [UnInstall1] names is removed from " + Destination() +
                                        ", but the game's records stay (" + Store() +
                                        ": cannot open the lock file (Read-only file system)): setup -uninstall "
                                        "removes them once they can be changed (exit code 2)\n"))
        << run.m_sErrors;
    EXPECT_EQ(CountOf(run.m_sErrors, "Removed"), 0u) << "not said to be removed: " << run.m_sErrors;
    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
    EXPECT_TRUE(CRegistryStore().KeyExists(ERegistryRoot::LocalMachine, RecordedKey));
    ExpectTheNextUninstallFinishes();
}

// A store whose last line was cut after the install: the uninstall cannot read what to remove,
// says that, not that nothing is recorded, and removes nothing; with the store mended it does.
TEST_F(RecordsRunTest, AnUninstallThatCannotReadTheRecordsSaysWhy)
{
    bool skipped = false;
    const SProgramRun install = Install(std::string(), skipped);
    ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
    const std::string whole = m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg");
    m_Folder.WriteFile("home/config/pinwheel/registry/HKLM.reg", whole.substr(0, whole.size() - 3));
    const auto installed = m_Folder.ListTree("home/data");
    const SProgramRun run = Run(Destination() + "/setup", {"-uninstall"}, "Yes|OK", std::string(), skipped);
    EXPECT_EQ(run.m_iExitCode, 1) << run.m_sErrors;
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: the records of this product (HKLM\\" + std::string(RecordedKey) +
                                        ") cannot be read: " + Store() + ": line " +
                                        std::to_string(CountOf(whole, "\n")) +
                                        " is damaged; the store is left as it is (move the file aside, and a new one "
                                        "is made): nothing is removed (exit code 1)\n"))
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data"), installed);
    m_Folder.WriteFile("home/config/pinwheel/registry/HKLM.reg", whole);
    ExpectTheNextUninstallFinishes();
}

} // namespace
