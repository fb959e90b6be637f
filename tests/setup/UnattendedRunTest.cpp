// The installer program run unattended (PINWHEEL_HEADLESS) on a display, where a window that
// waits for a click would wait for ever: every run ends by itself, its exit code says what it came
// to and its last line on standard error why, once, whatever the stage it stopped at; it leaves
// the package as it was. And an interactive run whose window cannot open says so and does not
// end with 0.
#include "SetupTestSupport.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr const char* Unattended = UnattendedSettings;
constexpr const char* Agreement = "LicenceMsgs = Agreement,\"I agree\",\"I do not\"\nLicenceTxt = licence.txt\n";
constexpr const char* Languages = "[StringsPL]\nTitle = Instalator\n[StringsEN]\nTitle = Installer\n"
                                  "[LanguageDialog]\nBitmapBack = skin\\back.bmp\nBitmapButtons = skin\\buttons.bmp\n"
                                  "Button1 = 0,0,25,15,Polski,PL,0,15,0,0,StringsPL,,0,30,0,45\n"
                                  "Button2 = 30,0,25,15,English,EN,0,15,0,0,StringsEN,,0,30,0,45\n";

struct SUnattendedCase
{
    const char* m_szName;
    std::string m_sSettings;            // InstallerSetup's extra lines
    std::string m_sSections;            // extra sections
    // Made in the test folder first, in place of what is there: "name/" a folder, "name|" a FIFO,
    // "name -> target" a link, else a file.
    std::vector<std::string> m_asMade;
    std::string m_sAnswers;             // PINWHEEL_SETUP_ANSWERS
    int m_iExitCode;
    // The last line on standard error without "Setup: " and " (exit code N)"; none for 0. The
    // installer's data folder stands for {data}, the destination shown for {destination}, a
    // display nobody serves for {display}.
    std::string m_sReason;
    bool m_bInstalled;
    bool m_bInteractive = false;        // PINWHEEL_HEADLESS off, DISPLAY a display nobody serves
    // The words given to setup ({folder} the test folder, the current folder of the run), and
    // more of its environment.
    std::vector<std::string> m_asArguments = {"-path", "{folder}/source"};
    std::vector<std::string> m_asEnvironment = {};
    // A line said before the last one, without "Setup: " ("" none looked for).
    std::string m_sSaid = {};
};

void PrintTo(const SUnattendedCase& test, std::ostream* out)
{
    *out << test.m_szName;
}

const SUnattendedCase Cases[] = {
    {"NoAnswersTakeTheFolderShown", Unattended, "", {}, "", 0, "", true},
    {"AnExistingFolderTakesAYes", Unattended, "", {"home/data/Pinwheel/"}, "OK|Yes", 0, "", true},
    {"AnExistingFolderWithoutAYes", Unattended, "", {"home/data/Pinwheel/"}, "OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for \"{destination} exists. Use it?\" (Yes, No)", false},
    {"AnAnswerThatFitsNone", Unattended, "", {"home/data/Pinwheel/"}, "OK|Ja", 4,
     "the answer \"Ja\" in PINWHEEL_SETUP_ANSWERS is none of those to \"{destination} exists. Use it?\" (Yes, No)",
     false},
    // The system folder in another letter case: refused, and the OK meant for the result message
    // acknowledges the refusal; nobody is left to pick another folder.
    {"ARefusedFolder", Unattended, "", {"home/data/pinwheel/"}, "{data}/PINWHEEL/game|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {data}/PINWHEEL/game was not "
     "taken",
     false},
    {"ACancelledFolderDialog", Unattended, "", {}, "Cancel", 3, "the folder dialog was cancelled", false},
    {"TheAgreementIsAcceptedByAnswer", std::string(Unattended) + Agreement, "", {"source/licence.txt"}, "I agree", 0,
     "", true},
    {"TheAgreementUnanswered", std::string(Unattended) + Agreement, "", {"source/licence.txt"}, "", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the agreement \"Agreement\" (I agree, I do not)", false},
    {"NobodyPressesInstall", "GetDirOn =\n", "", {}, "", 4,
     "nobody can press the Install button in an unattended run (the script has no AutoInstall in [InstallerSetup])",
     false},
    {"AFailedInstallIsRolledBack", std::string(Unattended) + "DirectXVersion = 7\n", "", {}, "", 2,
     "the install failed: the DirectX the script asks for (DirectXVersion) is not recorded; nothing had been copied; "
     "the folder {destination} it made is removed",
     false},
    {"ALanguageByItsStrings", Unattended, Languages, {}, "StringsPL", 0, "", true},
    {"ALanguageUnanswered", Unattended, Languages, {}, "", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for \"The installer's language\" (StringsPL, StringsEN)", false},
    {"AnInteractiveRunWithoutItsWindow", Unattended, "", {}, "", 1,
     "cannot open the window (the display {display} cannot be reached)", false, true},
    // A folder answer is a whole path, OK or the Cancel text: a word, a mistyped OK, a relative
    // path or bytes would be made into a folder inside the package.
    {"AWordForTheFolder", Unattended, "", {}, "FOLDER|Maybe|Bogus|Yes", 4,
     "the answer \"FOLDER\" in PINWHEEL_SETUP_ANSWERS to the folder dialog \"Folder\" is not a full path (one "
     "beginning with /), nor OK or Cancel",
     false},
    {"AMistypedOK", Unattended, "", {}, "ok|OK", 4,
     "the answer \"ok\" in PINWHEEL_SETUP_ANSWERS to the folder dialog \"Folder\" is not a full path (one beginning "
     "with /), nor OK or Cancel",
     false},
    {"ARelativeFolder", Unattended, "", {}, "Games/Rel|OK", 4,
     "the answer \"Games/Rel\" in PINWHEEL_SETUP_ANSWERS to the folder dialog \"Folder\" is not a full path (one "
     "beginning with /), nor OK or Cancel",
     false},
    {"BytesForTheFolder", Unattended, "", {}, "\x01\x02\x1B\x7F|OK", 4,
     "the answer \"\\x01\\x02\\x1B\\x7F\" in PINWHEEL_SETUP_ANSWERS to the folder dialog \"Folder\" is not a full "
     "path (one beginning with /), nor OK or Cancel",
     false},
    // Stopped during the copy (a folder stands where a file goes, and Retry has no answer) and
    // after it (at the result): what the run made goes again, the folder in the way, which is not
    // the run's, stays, and the line says so.
    {"AStopDuringTheCopy", Unattended, "", {"home/data/Pinwheel/launcher/in the way"}, "OK|Yes", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for \"Error(3b23): Can't create file {destination}/launcher\" "
     "(Retry, Cancel); what the run made is removed (1 file and 2 folders)",
     false},
    {"AStopAtTheResultAfterTheCopy", Unattended, "", {}, "OK|Maybe", 4,
     "the answer \"Maybe\" in PINWHEEL_SETUP_ANSWERS is none of those to \"Installed\" (OK); what the run made is "
     "removed (5 files, 5 folders and 2 menu entries); the records it changed are as before",
     false},
    // Too little space: the folder the folder dialog made goes again, also when the message's
    // answer stops the run.
    {"TooLittleSpace", std::string(Unattended) + "Sizes = 999999999\n", "", {}, "", 2,
     "too little free space in {destination} for 999999999 MB; the folder {destination} it made is removed", false},
    {"TooLittleSpaceAndAWrongAnswer", std::string(Unattended) + "Sizes = 999999999\n", "", {}, "OK|Okay", 4,
     "the answer \"Okay\" in PINWHEEL_SETUP_ANSWERS is none of those to \"Too little space\" (OK); the folder "
     "{destination} it made is removed",
     false},
    // The package's own folder, or any inside it however the path reaches it, is refused: the
    // install would copy the package onto itself, and undoing it would take the package away.
    {"ThePackagesOwnFolder", Unattended, "", {}, "{folder}/source|Yes|OK", 4,
     "the answer \"Yes\" in PINWHEEL_SETUP_ANSWERS is none of those to \"The folder {folder}/source is the folder "
     "setup installs from ({folder}/source) or lies inside it: the game would be copied onto itself. Choose another "
     "folder.\" (OK)",
     false},
    {"AFolderInsideThePackage", Unattended, "", {}, "{folder}/source/data/inst|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {folder}/source/data/inst "
     "was not taken",
     false},
    {"ThePackageThroughALink", Unattended, "", {"games -> source"}, "{folder}/games/data/inst|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {folder}/games/data/inst "
     "was not taken",
     false},
    {"ThePackageInAnotherCase", Unattended, "", {}, "{folder}/SOURCE/Data/inst|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {folder}/SOURCE/Data/inst "
     "was not taken",
     false},
    {"ThePackageThroughDotDot", Unattended, "", {"home/"}, "{folder}/home/new/../../source/data|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once "
     "{folder}/home/new/../../source/data was not taken",
     false},
    // A folder the system cannot take is refused before anything is made: a path 3,000 levels
    // deep, and a name longer than a name can be.
    {"AFolderTooDeep", Unattended, "", {}, "{deep}|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {deep shown} was not taken",
     false},
    {"AFolderNameTooLong", Unattended, "", {}, "{folder}/{long name}|OK", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"Folder\" once {long shown} was not taken",
     false},
    // -path names the package from the folder setup was started in.
    {"ARelativePath", Unattended, "", {}, "", 0, "", true, false, {"-path", "source"}},
    {"NoScript", Unattended, "", {}, "", 1, "cannot read {folder}/elsewhere/setup.inf: there is no such file", false,
     false, {"-path", "elsewhere"}},
    // A script or a file of [Program] that is no regular file is refused unread, never waited on,
    // and the line says what it is.
    {"AScriptThatIsAFifo", Unattended, "", {"source/setup.inf|"}, "", 1,
     "cannot read {folder}/source/setup.inf: it is a FIFO, and setup reads its script only from a regular file", false},
    {"AScriptThatIsAFolder", Unattended, "", {"source/setup.inf/"}, "", 1,
     "cannot read {folder}/source/setup.inf: it is a folder, and setup reads its script only from a regular file",
     false},
    {"AScriptLinkedToADevice", Unattended, "", {"source/setup.inf -> /dev/zero"}, "", 1,
     "cannot read {folder}/source/setup.inf: it is a character device, and setup reads its script only from a "
     "regular file",
     false},
    {"AFifoInTheProgramList", Unattended, "", {"source/launcher|"}, "", 4,
     "no answer is left in PINWHEEL_SETUP_ANSWERS for \"Error(7b05): Can't open file {folder}/source/launcher\" (Retry, "
     "Cancel); nothing had been copied; the folder {destination} it made is removed",
     false, false, {"-path", "{folder}/source"}, {}, "cannot read {folder}/source/launcher: it is a FIFO"},
    {"AnUnusableLockFolder", Unattended, "", {}, "", 255, "cannot use the lock folder {folder}/source/setup.inf", false,
     false, {"-path", "{folder}/source"}, {"PINWHEEL_LOCK_DIR={folder}/source/setup.inf"}},
};

// A display name no server answers on.
std::string UnservedDisplay()
{
    for (int number = 4321;; ++number)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            return ":" + std::to_string(number);
}

class UnattendedRunTest : public testing::TestWithParam<SUnattendedCase>
{
};

TEST_P(UnattendedRunTest, EndsByItselfAndSaysWhatItCameTo)
{
    ASSERT_TRUE(HaveDisplay()) << "runs where a window could wait: the test command runs under Xvfb";
    const SUnattendedCase& test = GetParam();
    CSetupTestFolder folder;
    WriteFixtureProduct(folder, "source", {.m_sSettings = test.m_sSettings, .m_sSections = test.m_sSections});
    for (const std::string& made : test.m_asMade)
    {
        std::string name = made.substr(0, made.find(" -> "));
        if (name.back() == '/' || name.back() == '|')
            name.pop_back();
        std::error_code error;
        fs::remove(folder.Path() + "/" + name, error);
        if (made.back() == '|')
            MakeFifo(folder.Path() + "/" + name);
        else if (made.find(" -> ") != std::string::npos)
            fs::create_directory_symlink(made.substr(made.find(" -> ") + 4),
                                         folder.Path() + "/" + made.substr(0, made.find(" -> ")));
        else if (made.back() == '/')
            fs::create_directories(folder.Path() + "/" + made);
        else
            folder.WriteFile(made, "Be nice to the pinwheel.");
    }
    const std::string display = UnservedDisplay();
    std::string deep = folder.Path() + "/deep";
    for (int level = 0; level < 3000; ++level)
        deep += "/a";
    const std::string longName(300, 'n');
    auto expand = [&](const std::string& text) {
        std::string expanded = Replaced(Replaced(text, "{deep shown}", deep.substr(0, 120) + "... (" +
                                                                          std::to_string(deep.size()) + " bytes)"),
                                        "{deep}", deep);
        const std::string longPath = folder.Path() + "/" + longName;
        expanded = Replaced(Replaced(expanded, "{long shown}",
                                     longPath.substr(0, 120) + "... (" + std::to_string(longPath.size()) + " bytes)"),
                            "{long name}", longName);
        return Replaced(Replaced(Replaced(Replaced(expanded, "{data}", folder.DataHome()), "{destination}",
                                          folder.DataHome() + "/Pinwheel"),
                                 "{display}", display),
                        "{folder}", folder.Path());
    };
    const std::vector<std::string> package = folder.ListTree("source");
    const auto packageBytes = SnapshotTree(folder, "source");

    std::vector<std::string> environment = {"PINWHEEL_SETUP_ANSWERS=" + expand(test.m_sAnswers)};
    if (test.m_bInteractive)
        environment.insert(environment.end(), {"PINWHEEL_HEADLESS=", "DISPLAY=" + display});
    for (const std::string& entry : test.m_asEnvironment)
        environment.push_back(expand(entry));
    std::vector<std::string> arguments;
    for (const std::string& word : test.m_asArguments)
        arguments.push_back(expand(word));
    ASSERT_EQ(fs::current_path(), fs::path(folder.Path())) << "setup starts in the test folder";
    const SProgramRun run =
        RunProgramCollecting(BuiltInstaller(), arguments, environment, 60'000);
    ASSERT_FALSE(run.m_bTimedOut) << "still running after a minute:\n" << run.m_sErrors;
    EXPECT_EQ(run.m_iExitCode, test.m_iExitCode) << run.m_sErrors;
    if (test.m_iExitCode == 0)
        EXPECT_EQ(run.m_sErrors.find("(exit code"), std::string::npos) << run.m_sErrors;
    else
    {
        const std::string reason = expand(test.m_sReason);
        EXPECT_TRUE(run.m_sErrors.ends_with("Setup: " + reason + " (exit code " + std::to_string(test.m_iExitCode) +
                                            ")\n"))
            << run.m_sErrors;
        EXPECT_EQ(run.m_sErrors.find(reason), run.m_sErrors.rfind(reason)) << "said once:\n" << run.m_sErrors;
    }
    if (!test.m_sSaid.empty())
        EXPECT_NE(run.m_sErrors.find("Setup: " + expand(test.m_sSaid) + "\n"), std::string::npos) << run.m_sErrors;
    EXPECT_EQ(fs::exists(folder.DataHome() + "/Pinwheel/data/sub/more.txt"), test.m_bInstalled) << run.m_sErrors;
    // A run that installed nothing leaves no folder it made.
    const bool destinationBefore =
        std::any_of(test.m_asMade.begin(), test.m_asMade.end(),
                    [](const std::string& made) { return made.starts_with("home/data/Pinwheel/"); });
    EXPECT_EQ(fs::exists(folder.DataHome() + "/Pinwheel"), test.m_bInstalled || destinationBefore) << run.m_sErrors;
    EXPECT_FALSE(fs::exists(folder.DataHome() + "/PINWHEEL/game")) << "nothing is made in the system folder";
    EXPECT_FALSE(fs::exists(folder.Path() + "/deep")) << "nothing of a path too long is made";
    EXPECT_EQ(folder.ListTree("source"), package) << "the package is left as it was";
    EXPECT_EQ(SnapshotDifferences(packageBytes, SnapshotTree(folder, "source")), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Runs, UnattendedRunTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<SUnattendedCase>& info) { return info.param.m_szName; });

} // namespace
