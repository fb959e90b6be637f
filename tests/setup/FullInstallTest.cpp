// The installer program itself, run on a fixture product: an unattended install (AutoInstall,
// AutoExit) into a temporary root, then the two-stage uninstall of the installed copy, whose first
// stage ends with the second and says what it came to.
#include "SetupTestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

TEST(FullInstallTest, InstallAndTheTwoStageUninstallLeaveNothingBehind)
{
    ASSERT_TRUE(HaveDisplay()) << "an unattended run opens no window, even on a display; the test command runs under "
                                  "Xvfb";
    CSetupTestFolder folder;
    SFixtureProduct product;
    product.m_sSettings = "AutoInstall =\nAutoExit =\nGetDirOn =\nPleaseWait = \"Please wait\"\n";
    product.m_bWithSetupProgram = true;
    WriteFixtureProduct(folder, "source", product);
    std::string destination = folder.DataHome() + "/Pinwheel";

    // The folder dialog takes the destination shown; the result message is acknowledged.
    setenv("PINWHEEL_SETUP_ANSWERS", "OK|OK", 1);
    CChildProcess install;
    ASSERT_TRUE(install.Start(folder.Path() + "/source/setup", {"setup", "-path", folder.Path() + "/source"}, folder.Path()));
    ASSERT_EQ(install.Wait(), 0);
    EXPECT_EQ(folder.ListTree("home/data/Pinwheel"),
              std::vector<std::string>({"Pinwheel.bum", "data/", "data/level.txt", "data/sub/", "data/sub/more.txt",
                                        "launcher", "setup", "setup.inf"}));
    EXPECT_EQ(folder.ListTree("home/data/applications"),
              std::vector<std::string>({"Pinwheel Fixture/", "Pinwheel Fixture/Fixture.desktop"}));
    EXPECT_EQ(folder.ListTree("home/Desktop"), std::vector<std::string>({"Fixture on the desktop.desktop"}));
    CRegistryStore store;
    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "DestinationPath", value));
    EXPECT_EQ(value.m_sText, destination);

    // Declined, or not answered at all, the uninstall removes nothing and says why.
    const std::string uninstall = destination + "/setup";
    struct SRefusal
    {
        const char* m_szAnswers;
        int m_iExitCode;
        std::string m_sLastLine;
    };
    const SRefusal refusals[] = {
        {"No", 3, "Setup: the removal was declined (exit code 3)\n"},
        {"", 4,
         "Setup: no answer is left in PINWHEEL_SETUP_ANSWERS for \"Remove the fixture?\" (Yes, No) (exit code 4)\n"},
    };
    for (const SRefusal& refusal : refusals)
    {
        const SProgramRun run = RunProgramCollecting(
            uninstall, {"-uninstall"}, {std::string("PINWHEEL_SETUP_ANSWERS=") + refusal.m_szAnswers}, 60'000);
        EXPECT_EQ(run.m_iExitCode, refusal.m_iExitCode) << run.m_sErrors;
        EXPECT_TRUE(run.m_sErrors.ends_with(refusal.m_sLastLine)) << run.m_sErrors;
        EXPECT_TRUE(fs::exists(destination + "/data/sub/more.txt"));
        EXPECT_TRUE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture"));
    }

    // The installed installer removes the installation: the first stage asks and hands over to
    // a copy of itself in a private folder, which removes the rest and then itself; the first
    // ends with it.
    const SProgramRun removal =
        RunProgramCollecting(uninstall, {"-uninstall"}, {"PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000);
    EXPECT_EQ(removal.m_iExitCode, 0) << removal.m_sErrors;
    EXPECT_EQ(removal.m_sErrors.find("exit code"), std::string::npos) << removal.m_sErrors;

    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(folder.ListTree("home/data"), std::vector<std::string>({"applications/"}));
    EXPECT_EQ(folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_EQ(folder.ListTree("tmp"), std::vector<std::string>());
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel"));
    EXPECT_TRUE(store.ListSubkeys(ERegistryRoot::LocalMachine, "SOFTWARE").empty());
    unsetenv("PINWHEEL_SETUP_ANSWERS");
}

} // namespace
