// The installer program itself, run on a fixture product: an unattended install (AutoInstall,
// AutoExit) into a temporary root, then the two-stage uninstall of the installed copy.
#include "SetupTestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

TEST(FullInstallTest, InstallAndTheTwoStageUninstallLeaveNothingBehind)
{
    ASSERT_TRUE(HaveDisplay()) << "the installer shows its window; the test command runs under Xvfb";
    CSetupTestFolder folder;
    SFixtureProduct product;
    product.m_sSettings = "AutoInstall =\nAutoExit =\nGetDirOn =\nPleaseWait = \"Please wait\"\n";
    product.m_bWithSetupProgram = true;
    WriteFixtureProduct(folder, "source", product);
    std::string destination = folder.DataHome() + "/Pinwheel";
    // The stage the first uninstall stage starts outlives it: it becomes ours to wait for.
    ASSERT_TRUE(BecomeChildSubreaper());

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

    // The installed installer removes the installation: the first stage asks and hands over to
    // a copy of itself in a private folder, which removes the rest and then itself.
    setenv("PINWHEEL_SETUP_ANSWERS", "Yes|OK", 1);
    CChildProcess first;
    ASSERT_TRUE(first.Start(destination + "/setup", {"setup", "-uninstall"}, folder.Path()));
    ASSERT_EQ(first.Wait(), 0);
    int second = 0, exitCode = -1;
    ASSERT_TRUE(WaitForChildProgram("setup", second, exitCode));
    EXPECT_EQ(exitCode, 0);

    EXPECT_FALSE(fs::exists(destination));
    EXPECT_EQ(folder.ListTree("home/data"), std::vector<std::string>({"applications/"}));
    EXPECT_EQ(folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_EQ(folder.ListTree("tmp"), std::vector<std::string>());
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel"));
    EXPECT_TRUE(store.ListSubkeys(ERegistryRoot::LocalMachine, "SOFTWARE").empty());
    unsetenv("PINWHEEL_SETUP_ANSWERS");
}

} // namespace
