// An uninstall stopped anywhere (its copy unable to start, killed at its first, twentieth or last
// delete, refused by a folder it cannot write) leaves the game's records and menu entries while
// any of its files is left, and the next "setup -uninstall" finishes it: from the installed
// installer while it is there, from the package once it is gone, and the package is never touched.
#include "SetupTestSupport.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{

constexpr const char* FixtureKey = "SOFTWARE\\Pinwheel\\Fixture";

class StoppedUninstallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SFixtureProduct product;
        product.m_sSettings = UnattendedSettings;
        product.m_bWithSetupProgram = true;
        for (int i = 10; i < 40; ++i)
            product.m_asMoreData.push_back("data/many/file" + std::to_string(i) + ".txt");
        WriteFixtureProduct(m_Folder, "source", product);
        const SProgramRun install = RunProgramCollecting(Package() + "/setup", {"-path", Package()},
                                                         {"PINWHEEL_SETUP_ANSWERS=OK|OK"}, 60'000);
        ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
        m_asInstalled = m_Folder.ListTree("home/data/Pinwheel");
        for (const std::string& name : m_asInstalled)
            m_iFiles += name.back() == '/' ? 0 : 1;
        ASSERT_EQ(m_iFiles, 36);
        m_Package = SnapshotTree(m_Folder, "source");
        ASSERT_TRUE(RecordsLeft());
    }

    std::string Package() const { return m_Folder.Path() + "/source"; }
    std::string Destination() const { return m_Folder.DataHome() + "/Pinwheel"; }

    // The product key, the menu entry and the desktop's.
    bool RecordsLeft() const
    {
        CRegistryStore store;
        return store.KeyExists(ERegistryRoot::LocalMachine, FixtureKey) &&
               fs::exists(m_Folder.Applications() + "/Pinwheel Fixture/Fixture.desktop") &&
               fs::exists(m_Folder.Desktop() + "/Fixture on the desktop.desktop");
    }

    size_t FilesLeft() const
    {
        size_t files = 0;
        for (const std::string& name : m_Folder.ListTree("home/data/Pinwheel"))
            files += name.back() == '/' ? 0 : 1;
        return files;
    }

    // "setup -uninstall" of the installed installer, both stages, run in a process of its own that
    // a kill ends after the removal's delete number kill.
    void KillAtDelete(int kill)
    {
        int deleted = 0;
        const pid_t child = StartForked(
            [&] {
                return UninstallHere(Destination(), [&] {
                    if (++deleted == kill)
                        raise(SIGKILL);
                });
            },
            m_Folder.Path() + "/uninstall.err");
        ASSERT_GE(child, 0);
        ASSERT_EQ(WaitForked(child), 128 + SIGKILL) << "the removal was killed";
    }

    // The next uninstall finishes the game's removal: the installed installer's, or the package's
    // once that one is gone.
    void ExpectTheNextUninstallFinishes()
    {
        const bool installedSetup = fs::exists(Destination() + "/setup");
        const std::vector<std::string> temporary = m_Folder.ListTree("tmp");
        const SProgramRun run = RunProgramCollecting(installedSetup ? Destination() + "/setup" : Package() + "/setup",
                                                     {"-uninstall"}, {"PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000);
        ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
        EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
        if (!installedSetup)
            EXPECT_NE(run.m_sErrors.find("Setup: the game's records (HKLM\\" + std::string(FixtureKey) +
                                         ", DestinationPath) say it is installed in " + Destination() +
                                         ": that folder is the one to remove, not this setup's own (" + Package() +
                                         ")\n"),
                      std::string::npos)
                << run.m_sErrors;
        EXPECT_FALSE(fs::exists(Destination())) << run.m_sErrors;
        EXPECT_EQ(m_Folder.ListTree("home/data"), std::vector<std::string>({"applications/"}));
        EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
        CRegistryStore store;
        EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel"));
        EXPECT_EQ(m_Folder.ListTree("tmp"), temporary) << "its copy removed itself";
        EXPECT_EQ(SnapshotDifferences(m_Package, SnapshotTree(m_Folder, "source")), std::vector<std::string>())
            << "the package is not the game";
    }

    CSetupTestFolder m_Folder;
    std::vector<std::string> m_asInstalled;
    size_t m_iFiles = 0;
    std::map<std::string, std::string> m_Package;
};

// The copy that removes cannot be made (the temporary folder is a file): nothing is removed, and
// nothing of the records either.
TEST_F(StoppedUninstallTest, ACopyThatCannotStartChangesNothing)
{
    const SProgramRun run =
        RunProgramCollecting(Destination() + "/setup", {"-uninstall"},
                             {"PINWHEEL_SETUP_ANSWERS=Yes|OK", "TMPDIR=" + Package() + "/setup.inf"}, 60'000);
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: cannot make a folder for the uninstall in " + Package() +
                                        "/setup.inf (Not a directory); nothing is removed (exit code 2)\n"))
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"), m_asInstalled);
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

// Killed after its first delete, its twentieth, its last but one (the installer, which goes last
// but for its script) and its last: the records stay with the files they describe.
TEST_F(StoppedUninstallTest, KilledAtItsFirstDelete)
{
    ASSERT_NO_FATAL_FAILURE(KillAtDelete(1));
    EXPECT_EQ(FilesLeft(), m_iFiles - 1);
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

TEST_F(StoppedUninstallTest, KilledAtItsTwentiethDelete)
{
    ASSERT_NO_FATAL_FAILURE(KillAtDelete(20));
    EXPECT_EQ(FilesLeft(), m_iFiles - 20);
    EXPECT_TRUE(fs::exists(Destination() + "/setup")) << "the installer goes last";
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

TEST_F(StoppedUninstallTest, KilledAtItsLastDeleteButOne)
{
    ASSERT_NO_FATAL_FAILURE(KillAtDelete(int(m_iFiles) - 1));
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"),
              std::vector<std::string>({"data/", "data/many/", "data/sub/", "setup.inf"}));
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

TEST_F(StoppedUninstallTest, KilledAtItsLastDelete)
{
    ASSERT_NO_FATAL_FAILURE(KillAtDelete(int(m_iFiles)));
    EXPECT_EQ(FilesLeft(), 0u);
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

// Refused every delete by a folder mounted read-only (in a mount namespace of the run's own, where
// the system gives one): ends with 2, naming the files, and leaves the records.
TEST_F(StoppedUninstallTest, AReadOnlyFolderKeepsTheRecords)
{
    const std::string shell = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99\n"
                              "exec \"$1/setup\" -uninstall\n";
    const SProgramRun run =
        RunProgramCollecting("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", shell, "sh", Destination()},
                             {"PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000);
    if (run.m_iExitCode == 99 || run.m_sErrors.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "this system gives no mount namespace: " << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, 2) << run.m_sErrors;
    EXPECT_NE(run.m_sErrors.find("Setup: 36 files could not be deleted: " + Destination() +
                                 "/Pinwheel.bum (Read-only file system), " + Destination() +
                                 "/launcher (Read-only file system), "),
              std::string::npos)
        << run.m_sErrors;
    EXPECT_TRUE(run.m_sErrors.ends_with("and 31 more; the rest of what [UnInstall1] names is removed from " +
                                        Destination() + ", and the game's records and menu entries stay until setup "
                                        "-uninstall removes what is left (exit code 2)\n"))
        << run.m_sErrors;
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"), m_asInstalled);
    EXPECT_TRUE(RecordsLeft());
    ExpectTheNextUninstallFinishes();
}

} // namespace
