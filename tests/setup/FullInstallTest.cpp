// The installer program itself, run on a fixture product: an unattended install (AutoInstall,
// AutoExit) into a temporary root, then the two-stage uninstall of the installed copy, whose first
// stage ends with the second and says what it came to: removed only when it removed everything.
#include "SetupTestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

TEST(FullInstallTest, InstallAndTheTwoStageUninstallLeaveNothingBehind)
{
    ASSERT_TRUE(HaveDisplay()) << "an unattended run opens no window, even on a display; the test command runs under "
                                  "Xvfb";
    CSetupTestFolder folder;
    WriteFixtureProduct(folder, "source",
                        {.m_sSettings = std::string(UnattendedSettings) + "PleaseWait = \"Please wait\"\n",
                         .m_bWithSetupProgram = true});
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

// A record whose value is longer than the 259 characters a field of a record takes (a line
// joined by its backslash) is written with an empty value: the run says so on standard error with
// the script's line and ends 0, the other records are written, and the uninstall removes the
// record with its key without a word about it.
TEST(FullInstallTest, ARecordValueTooLongIsWrittenEmptyAndSaid)
{
    ASSERT_TRUE(HaveDisplay()) << "an unattended run opens no window, even on a display; the test command runs under "
                                  "Xvfb";
    CSetupTestFolder folder;
    SFixtureProduct product;
    product.m_sSettings = UnattendedSettings;
    product.m_bWithSetupProgram = true;
    // More lines of [Registry], the fixture's last section.
    product.m_sSections = "HKLM,SOFTWARE\\Pinwheel\\Fixture,Notes,0," + std::string(200, 'n') + "\\\n" +
                          std::string(100, 'n') + "\nHKLM,SOFTWARE\\Pinwheel\\Fixture,After,0,yes\n";
    WriteFixtureProduct(folder, "source", product);
    const std::string script = folder.ReadFile("source/setup.inf");
    const auto line = std::count(script.begin(), script.begin() + std::ptrdiff_t(script.find(",Notes,")), '\n') + 1;
    const std::string destination = folder.DataHome() + "/Pinwheel";

    const SProgramRun install =
        RunProgramCollecting(folder.Path() + "/source/setup", {"-path", folder.Path() + "/source"},
                             {"PINWHEEL_SETUP_ANSWERS=OK|OK"}, 60'000);
    EXPECT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
    EXPECT_EQ(
        CountOf(install.m_sErrors, "Setup: line " + std::to_string(line) + " of " + folder.Path() +
                                       "/source/setup.inf, in [Registry]: its value (field 5) holds 300 characters, "
                                       "more than the 259 a field of a record takes: the record is written with an "
                                       "empty value\n"),
        1u)
        << install.m_sErrors;
    CRegistryStore store;
    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "Notes", value));
    EXPECT_EQ(value.m_sText, "");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "After", value));
    EXPECT_EQ(value.m_sText, "yes");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "DestinationPath", value));
    EXPECT_EQ(value.m_sText, destination);

    const SProgramRun removal =
        RunProgramCollecting(destination + "/setup", {"-uninstall"}, {"PINWHEEL_SETUP_ANSWERS=Yes|OK"}, 60'000);
    EXPECT_EQ(removal.m_iExitCode, 0) << removal.m_sErrors;
    EXPECT_EQ(removal.m_sErrors.find("Setup: line "), std::string::npos) << removal.m_sErrors;
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel"));
}

void EditFile(const std::string& path, const std::function<std::string(std::string)>& edit)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << edit(text.str());
}

// The text of the last message the run showed ("" when none), from its lines on standard error.
std::string LastMessage(const std::string& errors)
{
    const std::string mark = "Setup question \"Fixture\": ";
    const size_t at = errors.rfind(mark);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + mark.size();
    return errors.substr(start, errors.find(" -> ", start) - start);
}

struct SUninstallCase
{
    const char* m_szName;
    // Done to the installed product first; false when this file system cannot do it. Files made
    // immutable are listed, to be let go at the end.
    std::function<bool(const std::string& destination, std::vector<std::string>& immutable)> m_fnPrepare;
    const char* m_szAnswers;
    int m_iExitCode;
    // The last line without "Setup: " and " (exit code N)"; {destination}, {data} the data folder.
    std::string m_sReason;
    std::string m_sLastMessage;
    std::vector<std::string> m_asLeft;  // what stays of the installed folder; none: it is gone
    bool m_bRecordsLeft;                // the product key and the menu entry
};

void PrintTo(const SUninstallCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

const std::vector<std::string> Installed = {"Pinwheel.bum", "data/", "data/level.txt", "data/sub/", "data/sub/more.txt",
                                            "launcher", "setup", "setup.inf"};

bool MakeImmutable(const std::string& path, std::vector<std::string>& immutable)
{
    if (RunProgramCollecting("chattr", {"+i", path}).m_iExitCode != 0)
        return false;
    immutable.push_back(path);
    return true;
}

const SUninstallCase UninstallCases[] = {
    // The section the record names is not in the installed script: nothing is removed, nor said to be.
    {"TheSectionRenamedByANewerScript",
     [](const std::string& destination, std::vector<std::string>&) {
         EditFile(destination + "/setup.inf", [](std::string text) { return Replaced(text, "[UnInstall1]", "[UnInstall2]"); });
         return true;
     },
     "Yes|OK", 1,
     "the uninstall section \"UnInstall1\" recorded for this product (HKLM\\SOFTWARE\\Pinwheel\\Fixture, "
     "UninstallSection) is not in {destination}/setup.inf: nothing is removed",
     "", Installed, true},
    {"TheSectionMistypedInTheRecord",
     [](const std::string&, std::vector<std::string>&) {
         CRegistryStore store;
         return store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "UninstallSection",
                              "Uninstall1");
     },
     "Yes|OK", 1,
     "the uninstall section \"Uninstall1\" recorded for this product (HKLM\\SOFTWARE\\Pinwheel\\Fixture, "
     "UninstallSection) is not in {destination}/setup.inf: nothing is removed",
     "", Installed, true},
    // A folder no install could have been made in, recorded where the game's should be: nothing
    // there is touched.
    {"TheSystemFolderRecordedAsTheGames",
     [](const std::string& destination, std::vector<std::string>&) {
         CRegistryStore store;
         return store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "DestinationPath",
                              destination.substr(0, destination.rfind('/')) + "/pinwheel");
     },
     "Yes|OK", 1,
     "the folder recorded for this product (HKLM\\SOFTWARE\\Pinwheel\\Fixture, DestinationPath), {data}/pinwheel, "
     "is none setup installs into (a whole path outside the system's folder): nothing is removed",
     "", Installed, true},
    // Control bytes of a record or a script reach a line as \xNN: a NUL in the recorded section no
    // longer cuts the run's last line, and a terminal's escape in a message does not work on it.
    {"ControlBytesInTheRecordedSection",
     [](const std::string&, std::vector<std::string>&) {
         CRegistryStore store;
         return store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "UninstallSection",
                              std::string("UnInstall1\0\x1b[2J", 15));
     },
     "Yes|OK", 1,
     "the uninstall section \"UnInstall1\\x00\\x1B[2J\" recorded for this product (HKLM\\SOFTWARE\\Pinwheel\\Fixture, "
     "UninstallSection) is not in {destination}/setup.inf: nothing is removed",
     "", Installed, true},
    {"ControlBytesInTheScriptsMessage",
     [](const std::string& destination, std::vector<std::string>&) {
         EditFile(destination + "/setup.inf",
                  [](std::string text) { return Replaced(text, ",Removed,", ",\"Removed\x1b[2J\x07\","); });
         return true;
     },
     "Yes|Bogus", 4,
     "the answer \"Bogus\" in PINWHEEL_SETUP_ANSWERS is none of those to \"Removed\\x1B[2J\\x07\" (OK); the removal "
     "came before it: everything [UnInstall1] names is removed from {destination}",
     "Removed\\x1B[2J\\x07", {}, false},
    // Files that cannot be deleted: the rest goes, they are named, and the product is not said to
    // be removed; its records and menu entries stay for the uninstall that finishes it. A folder
    // where a listed file was fails on any file system, for any user.
    {"AFolderWhereAListedFileWas",
     [](const std::string& destination, std::vector<std::string>&) {
         fs::remove(destination + "/launcher");
         fs::create_directories(destination + "/launcher");
         std::ofstream(destination + "/launcher/in the way") << "kept";
         return true;
     },
     "Yes|OK", 2,
     "1 file could not be deleted: {destination}/launcher (Is a directory); the rest of what [UnInstall1] names is "
     "removed from {destination}, and the game's records and menu entries stay until setup -uninstall removes what "
     "is left",
     "These files could not be removed:\n{destination}/launcher (Is a directory)\nUninstall again once they can be, "
     "to remove the rest.",
     {"launcher/", "launcher/in the way"}, true},
    {"MoreFilesThanALineNames",
     [](const std::string& destination, std::vector<std::string>&) {
         EditFile(destination + "/setup.inf", [](std::string text) {
             return Replaced(text, "[UnInstall1]\nDelFiles = Program", "[UnInstall1]\nDelFiles = Program, Runtime") +
                    "[Runtime]\nlog1\nlog2\nlog3\nlog4\nlog5\nlog6\nlog7\n";
         });
         for (int i = 1; i <= 7; ++i)
             fs::create_directories(destination + "/log" + std::to_string(i));
         return true;
     },
     "Yes|OK", 2,
     "7 files could not be deleted: {destination}/log1 (Is a directory), {destination}/log2 (Is a directory), "
     "{destination}/log3 (Is a directory), {destination}/log4 (Is a directory), {destination}/log5 (Is a directory) "
     "and 2 more; the rest of what [UnInstall1] names is removed from {destination}, and the game's records and menu "
     "entries stay until setup -uninstall removes what is left",
     "These files could not be removed:\n{destination}/log1 (Is a directory)\n{destination}/log2 (Is a directory)\n"
     "{destination}/log3 (Is a directory)\n{destination}/log4 (Is a directory)\n{destination}/log5 (Is a directory)\n"
     "and 2 more\nUninstall again once they can be, to remove the rest.",
     {"log1/", "log2/", "log3/", "log4/", "log5/", "log6/", "log7/"}, true},
    // An immutable file (chattr +i), where the file system has the flag: root cannot delete it either.
    {"AnImmutableFile",
     [](const std::string& destination, std::vector<std::string>& immutable) {
         return MakeImmutable(destination + "/data/level.txt", immutable);
     },
     "Yes|OK", 2,
     "1 file could not be deleted: {destination}/data/level.txt (Operation not permitted); the rest of what "
     "[UnInstall1] names is removed from {destination}, and the game's records and menu entries stay until setup "
     "-uninstall removes what is left",
     "These files could not be removed:\n{destination}/data/level.txt (Operation not permitted)\nUninstall again "
     "once they can be, to remove the rest.",
     {"data/", "data/level.txt"}, true},
    // A stop at the last message comes after the removal: the run ends with 4 and says so.
    {"AStopAtTheLastMessage", [](const std::string&, std::vector<std::string>&) { return true; }, "Yes|Bogus", 4,
     "the answer \"Bogus\" in PINWHEEL_SETUP_ANSWERS is none of those to \"Removed\" (OK); the removal came before it: "
     "everything [UnInstall1] names is removed from {destination}",
     "Removed", {}, false},
};

class UninstallTest : public testing::TestWithParam<SUninstallCase>
{
};

TEST_P(UninstallTest, SaysRemovedOnlyWhenItRemovedEverythingAndNamesWhatStays)
{
    ASSERT_TRUE(HaveDisplay()) << "an unattended run opens no window, even on a display; the test command runs under "
                                  "Xvfb";
    const SUninstallCase& test = GetParam();
    CSetupTestFolder folder;
    // Let go before the folder is: the next run empties it.
    struct SLetGo
    {
        std::vector<std::string> m_asPaths;
        ~SLetGo()
        {
            for (const std::string& path : m_asPaths)
                RunProgramCollecting("chattr", {"-i", path});
        }
    } immutable;
    WriteFixtureProduct(folder, "source", {.m_sSettings = UnattendedSettings, .m_bWithSetupProgram = true});
    const std::string destination = folder.DataHome() + "/Pinwheel";
    const SProgramRun install = RunProgramCollecting(folder.Path() + "/source/setup", {"-path", folder.Path() + "/source"},
                                                     {"PINWHEEL_SETUP_ANSWERS=OK|OK"}, 60'000);
    ASSERT_EQ(install.m_iExitCode, 0) << install.m_sErrors;
    ASSERT_EQ(folder.ListTree("home/data/Pinwheel"), Installed);
    if (!test.m_fnPrepare(destination, immutable.m_asPaths))
        GTEST_SKIP() << "this file system cannot make a file immutable";

    const SProgramRun run = RunProgramCollecting(destination + "/setup", {"-uninstall"},
                                                 {std::string("PINWHEEL_SETUP_ANSWERS=") + test.m_szAnswers}, 60'000);
    ASSERT_FALSE(run.m_bTimedOut) << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, test.m_iExitCode) << run.m_sErrors;
    const std::string reason =
        Replaced(Replaced(test.m_sReason, "{destination}", destination), "{data}", folder.DataHome());
    EXPECT_TRUE(run.m_sErrors.ends_with("Setup: " + reason + " (exit code " + std::to_string(test.m_iExitCode) + ")\n"))
        << run.m_sErrors;
    EXPECT_EQ(run.m_sErrors.find(reason), run.m_sErrors.rfind(reason)) << "said once:\n" << run.m_sErrors;
    EXPECT_EQ(LastMessage(run.m_sErrors), Replaced(test.m_sLastMessage, "{destination}", destination)) << run.m_sErrors;

    EXPECT_EQ(folder.ListTree("home/data/Pinwheel"), test.m_asLeft);
    EXPECT_EQ(fs::exists(destination), !test.m_asLeft.empty());
    CRegistryStore store;
    EXPECT_EQ(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture"), test.m_bRecordsLeft);
    EXPECT_EQ(fs::exists(folder.Applications() + "/Pinwheel Fixture/Fixture.desktop"), test.m_bRecordsLeft);
    EXPECT_EQ(folder.ListTree("tmp"), std::vector<std::string>()) << "the copy that removes removed itself";
}

INSTANTIATE_TEST_SUITE_P(Cases, UninstallTest, testing::ValuesIn(UninstallCases),
                         [](const testing::TestParamInfo<SUninstallCase>& info) { return info.param.m_szName; });

} // namespace
