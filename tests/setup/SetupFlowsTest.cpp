// The install and uninstall flows driven through the main window's buttons, with the dialogs
// answered by script. The window is composed in memory (no display needed).
#include "SetupTestSupport.h"
#include "platform/LockFile.h"
#include "setup/Setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Each test gets its own folder tree and its own installer. Start or StartProduct brings the
// installer up to its main window. The test then queues answers with CDialogSeam::Script, presses
// buttons through RunButton, and reads the result from the transcript, the registry store and the
// disk.
class SetupFlowsTest : public testing::Test
{
protected:
    std::string Source() const { return m_Folder.Path() + "/source"; }
    // This is where the fixture's "ProgramPath = Pinwheel" leads when no other folder is typed.
    // The capital P matters in the system folder test, where the shared folder is spelled
    // "pinwheel".
    std::string Destination() const { return m_Folder.DataHome() + "/Pinwheel"; }

    // The installer started on the fixture product up to its main window.
    void Start(const std::string& settings, bool folderButton = true)
    {
        SFixtureProduct product;
        product.m_sSettings = settings;
        product.m_bFolderButton = folderButton;
        StartProduct(product);
    }

    // Runs the start-up steps one by one, in the order they depend on each other: the command line
    // gives the source folder, the script is loaded from there, and the settings are read from the
    // script. The fixture's -path goes in front of the caller's words. It returns void because the
    // ASSERT_ macros need that.
    void StartProduct(const SFixtureProduct& product, std::vector<std::string> words = {})
    {
        WriteFixtureProduct(m_Folder, "source", product);
        m_pSetup = std::make_unique<CSetup>();
        m_pSetup->m_bOnScreen = false;
        words.insert(words.begin(), {"-path", Source()});
        m_pSetup->ParseCommandLine(words);
        ASSERT_TRUE(m_pSetup->LoadScript());
        ASSERT_EQ(m_pSetup->ReadInstallerSettings(), 0);
        // ReadInstallerSettings may already have opened a window, as it does for a script with a
        // [LanguageDialog] section. The main window is set up only when there is none yet.
        if (!m_pSetup->Window())
            m_pSetup->SetUpMainWindow();
        ASSERT_TRUE(m_pSetup->Window());
    }

    CSkinWindow& Window() { return *m_pSetup->Window(); }
    // Indexes count from 0 while the script counts buttons from 1: Button2, the install button, is
    // index 1, Button3 (start) is 2 and Button6 (folder) is 5. at() throws for a button the script
    // did not define.
    bool Enabled(size_t button) { return Window().m_aButtons.at(button).IsEnabled(); }
    bool Shown(size_t button) { return Window().m_aButtons.at(button).IsShown(); }

    // Gives only the sequence of dialogs, for tests where the order and number matter but not the
    // wording. DialogTexts gives titles and texts as well.
    std::vector<std::string> Kinds() const
    {
        std::vector<std::string> kinds;
        for (const CDialogSeam::SRecord& record : CDialogSeam::Transcript())
            kinds.push_back(record.m_sKind);
        return kinds;
    }

    // Looks for a file that only the CopyTree part of [Install1] brings, two folders deep. An
    // install of [Program] alone therefore does not count as installed.
    bool Installed() const { return fs::exists(Destination() + "/data/sub/more.txt"); }

    CSetupTestFolder m_Folder;
    std::unique_ptr<CSetup> m_pSetup;
};

TEST_F(SetupFlowsTest, GetDirOnInstallsAtOnceWithTheFirstSize)
{
    Start("GetDirOn =\nSizes = 3,5\n");
    // Index 1 is TextLine2 of the script. It shows the destination before an install and the
    // outcome afterwards.
    EXPECT_EQ(Window().TextLineText(1), Destination()) << "the destination is shown";
    EXPECT_TRUE(Shown(5)) << "the folder button is there";
    EXPECT_TRUE(Enabled(1));
    EXPECT_FALSE(Enabled(2)) << "nothing installed to start yet";

    // "OK" takes the folder the dialog proposes; a path as the answer would be typed in its place.
    CDialogSeam::Script({"OK"});
    Window().RunButton(1);
    EXPECT_EQ(Kinds(), std::vector<std::string>({"folder"})) << "one folder dialog, then the install";
    // Of "3,5" the first size belongs to the plain install, so 3 is expected here.
    EXPECT_EQ(m_pSetup->m_Context.m_iSelectedSize, 3);
    EXPECT_TRUE(Installed());
    EXPECT_EQ(Window().TextLineText(1), "Installed");
    EXPECT_FALSE(Enabled(1));
    EXPECT_TRUE(Enabled(2));

    SRegistryValue value;
    ASSERT_TRUE(m_pSetup->m_Store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "DestinationPath", value));
    EXPECT_EQ(value.m_sText, Destination());
    // The field before the value in a [Registry] line chooses the type: DestinationPath has 0 and
    // comes back as text, Installs has 1 and comes back as a number.
    ASSERT_TRUE(m_pSetup->m_Store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "Installs", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Number);
    EXPECT_TRUE(fs::exists(m_Folder.Applications() + "/Pinwheel Fixture/Fixture.desktop"));
    EXPECT_TRUE(fs::exists(m_Folder.Desktop() + "/Fixture on the desktop.desktop"));

    // The start button starts the command line in the installed folder and closes the window.
    Window().RunButton(2);
    EXPECT_TRUE(Window().IsClosed());
    EXPECT_TRUE(m_pSetup->QuitPosted());
    // The launcher runs as a separate process, so it must have ended before its output is read. It
    // writes launched.txt by a relative name: finding the file in the destination shows which
    // working folder it was started in.
    EXPECT_EQ(m_pSetup->m_StartedProgram.Wait(), 0);
    EXPECT_EQ(m_Folder.ReadFile("home/data/Pinwheel/launched.txt"), Destination() + "\n");
}

TEST_F(SetupFlowsTest, WithoutGetDirOnTheFolderDialogComesTwice)
{
    Start("", false);
    // Button1 to Button5 are in the fixture whatever the options; Button6 is written only when
    // m_bFolderButton is set.
    ASSERT_EQ(Window().m_aButtons.size(), 5u) << "no folder button and no install types";
    CDialogSeam::Script({"OK", "OK", "Yes"});
    Window().RunButton(1);
    // The first dialog made the folder, so the second one asks about it.
    EXPECT_EQ(Kinds(), std::vector<std::string>({"folder", "folder", "choice"}));
    EXPECT_TRUE(Installed());
}

TEST_F(SetupFlowsTest, OnlyTheFirstFolderDialogAsksAboutAnExistingFolder)
{
    // The folder is there before the installer starts, so already the first dialog has something
    // to ask about.
    fs::create_directories(Destination());
    Start("NoDirExistAsk =\n", false);
    // The answers follow the dialogs in order: the first folder, "Yes" to using the existing one,
    // then the second folder, which NoDirExistAsk lets through without a question.
    CDialogSeam::Script({"OK", "Yes", "OK"});
    Window().RunButton(1);
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"folder:Folder:" + Destination(),
                                                       "choice:About the folder:" + Destination() + " exists. Use it?",
                                                       "folder:Folder:" + Destination()}));
    ASSERT_TRUE(Installed());

    // A second flow: no question at all.
    CDialogSeam::Reset();
    // Two answers are enough for this run. The Reset before them also emptied the transcript, so
    // the list below holds only the dialogs of the second flow.
    CDialogSeam::Script({"OK", "OK"});
    Window().RunButton(1);
    EXPECT_EQ(Kinds(), std::vector<std::string>({"folder", "folder"}));
}

TEST_F(SetupFlowsTest, AMissingFolderIsCreatedAndAnImpossibleOneRefused)
{
    // A regular file in the middle of the path makes creating the folder fail whoever runs the
    // test. Taking away write permission would not stop root.
    m_Folder.WriteFile("blocker", "a file where a folder should be");
    std::string impossible = m_Folder.Path() + "/blocker/Pinwheel";
    std::string fresh = m_Folder.Path() + "/new/deep/Pinwheel";
    Start("GetDirOn =\n");
    // After the refusal is confirmed with "OK", the same folder dialog takes the next path. That
    // is why the transcript below has one folder record and not two.
    CDialogSeam::Script({impossible, "OK", fresh});
    Window().RunButton(1);
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"folder:Folder:" + Destination(),
                                                       "choice:About the folder:Cannot create " + impossible}));
    EXPECT_EQ(m_pSetup->m_Context.m_sDestination, fresh);
    EXPECT_TRUE(fs::exists(fresh + "/data/level.txt"));
}

// A folder typed in the dialog without its whole path is refused and nothing is made: taken as it
// stands it would land inside the folder setup runs in, the package's own.
TEST_F(SetupFlowsTest, AFolderTypedWithoutItsWholePathIsRefused)
{
    Start("GetDirOn =\n");
    // An empty name lists the whole test folder, so a folder made by mistake in the source, the
    // temporary folder or the home shows up as well.
    const std::vector<std::string> before = m_Folder.ListTree("");
    for (const std::string path : {"Games/Rel", "ok", "", "./Pinwheel"})
    {
        CDialogSeam::Reset();
        // AcceptFolder is called directly, without opening the folder dialog, so the refusal is
        // the one record in the transcript for each path.
        EXPECT_FALSE(m_pSetup->m_FolderDialog.AcceptFolder(path)) << path;
        EXPECT_EQ(DialogTexts(), std::vector<std::string>({"choice:About the folder:\"" + path +
                                                           "\" is not a full path. Type the whole path of the "
                                                           "folder, beginning with /."}));
    }
    EXPECT_EQ(m_Folder.ListTree(""), before);
    EXPECT_EQ(m_pSetup->m_Context.m_sDestination, Destination());
}

// The system folder holds the files programs share, and an uninstall removes its destination:
// no product goes into it or inside it, however the path reaches it (a name of another case that
// the file system matches, "..", a link). The product's own default "Pinwheel" reaches it once
// the shared files are there.
TEST_F(SetupFlowsTest, TheSystemFolderAndAnyFolderInsideItAreRefused)
{
    const std::string system = m_Folder.DataHome() + "/pinwheel";
    m_Folder.WriteFile("home/data/pinwheel/system/shared.txt", "shared");
    fs::create_symlink(system, m_Folder.Path() + "/link");
    const std::string fresh = m_Folder.Path() + "/games/Pinwheel";
    // Each entry reaches the system folder in its own way: by another case, by ".." from a folder
    // inside it, by ".." from a folder x that does not exist, through the link, and with a slash
    // at the end.
    const std::vector<std::string> refused = {
        Destination(),
        system + "/system/../game",
        m_Folder.DataHome() + "/x/../PINWHEEL/sub",
        m_Folder.Path() + "/link/game",
        system + "/",
    };
    Start("GetDirOn =\n");
    // Each refused path needs two answers, the path and the "OK" that closes its message. Five
    // paths make ten answers, and the accepted folder is the eleventh.
    std::vector<std::string> answers;
    for (const std::string& path : refused)
        answers.insert(answers.end(), {path, "OK"});
    answers.push_back(fresh);
    CDialogSeam::Script(answers);
    Window().RunButton(1);
    const std::vector<std::string> texts = DialogTexts();
    // One record for the folder dialog, which stays open throughout, and one message for each
    // refused path: 1 + 5 = 6.
    ASSERT_EQ(texts.size(), 1 + refused.size());
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(texts[1 + i], "choice:About the folder:The folder " + refused[i] +
                                    " is the installer's system folder (" + system +
                                    ") or lies inside it, which holds the files programs share: removing the "
                                    "program would remove them too. Choose another folder.");
    EXPECT_EQ(m_pSetup->m_Context.m_sDestination, fresh);
    EXPECT_TRUE(fs::exists(fresh + "/data/level.txt"));
    // Nothing went into the system folder, and nothing was made there.
    EXPECT_EQ(m_Folder.ListTree("home/data/pinwheel"), std::vector<std::string>({"system/", "system/shared.txt"}));
    // Working out "x/../PINWHEEL/sub" must not create x on the way.
    EXPECT_FALSE(fs::exists(m_Folder.DataHome() + "/x"));
}

TEST_F(SetupFlowsTest, InstallTypesInstallTheirOwnSections)
{
    SFixtureProduct product;
    // The eleventh field of a button line names the section to install: Install1 for Button7,
    // Minimal for Button8. The sizes go with the types in order, so "4,2" gives 4 to the full type
    // and 2 to the small one.
    product.m_sSettings = "Sizes = 4,2\n"
                          "Button7 = 0,20,25,15,Full,Full,0,15,0,0,Install1,,0,30,0,45\n"
                          "Button8 = 30,20,25,15,Small,Small,0,15,0,0,Minimal,,0,30,0,45\n";
    // Minimal has no CopyTree line. It brings the files of [Program], such as the launcher, but
    // nothing under data.
    product.m_sSections = "[Minimal]\nCopyFiles = Program\nAddReg = Registry\n";
    StartProduct(product);
    EXPECT_FALSE(Shown(6) || Shown(7)) << "the types wait for the install button";
    // With install types in the script, the install button only swaps itself for the type buttons.
    // No dialog opens until a type is chosen.
    Window().RunButton(1);
    EXPECT_TRUE(Shown(5) && Shown(6) && Shown(7));
    EXPECT_FALSE(Shown(1));
    EXPECT_TRUE(CDialogSeam::Transcript().empty());

    CDialogSeam::Script({"OK", "OK"});
    // Index 7 is Button8, the small type, so the second size is the one selected.
    Window().RunButton(7);
    EXPECT_EQ(m_pSetup->m_Context.m_sInstallSection, "Minimal");
    EXPECT_EQ(m_pSetup->m_Context.m_iSelectedSize, 2);
    EXPECT_TRUE(fs::exists(Destination() + "/launcher"));
    EXPECT_FALSE(Installed()) << "the small type copies no data";
    EXPECT_FALSE(Shown(6)) << "afterwards the types are hidden again";
}

TEST_F(SetupFlowsTest, AFailedInstallIsRolledBackAndTheNextOneGetsItsOwnFolder)
{
    // The test's registry holds no DirectX version at this point, so asking for version 7 makes
    // the run fail.
    Start("DirectXVersion = 7\n", false);
    // A file in the folder before the run is not the run's: the roll-back leaves it, and the folder.
    m_Folder.WriteFile("home/data/Pinwheel/launcher", "partial");
    // The file written above makes the folder exist from the start, so both folder dialogs are
    // followed by the question about it: OK, Yes, OK, Yes.
    CDialogSeam::Script({"OK", "Yes", "OK", "Yes"});
    Window().RunButton(1);
    EXPECT_EQ(Window().TextLineText(1), "Failed") << "a missing DirectX is a failure, not a success";
    // The closing "uninstall" record is the roll-back, which works through the uninstall code.
    EXPECT_EQ(Kinds(), std::vector<std::string>({"folder", "choice", "folder", "choice", "uninstall"}));
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"), std::vector<std::string>({"launcher"}));
    EXPECT_EQ(m_Folder.ReadFile("home/data/Pinwheel/launcher"), "partial");
    EXPECT_TRUE(Enabled(1) && Shown(1)) << "the install button comes back";

    // The second attempt goes to another folder: its destination is put in afresh.
    m_pSetup->m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.07.00.0700");
    std::string other = m_Folder.Path() + "/elsewhere";
    CDialogSeam::Reset();
    // The other folder does not exist when the first dialog takes it, so no question follows
    // there. That dialog creates it, and the second one asks.
    CDialogSeam::Script({other, "OK", "Yes"});
    Window().RunButton(1);
    EXPECT_EQ(Window().TextLineText(1), "Installed");
    EXPECT_TRUE(fs::exists(other + "/data/sub/more.txt"));
    SRegistryValue value;
    ASSERT_TRUE(m_pSetup->m_Store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "DestinationPath", value));
    // The value comes from %65600% in the [Registry] section. If the destination of the failed
    // attempt were still put in, the first folder would be recorded here.
    EXPECT_EQ(value.m_sText, other);
}

TEST_F(SetupFlowsTest, ACancelledCopySaysSoAndRollsBack)
{
    Start("AutoExit =\n", false);
    // Gives the roll-back something it must leave alone, under the very name the copy would write.
    m_Folder.WriteFile("home/data/Pinwheel/data/level.txt", "from before");
    // Another program takes the cancel lock just before the copy and lets it go once the
    // installer has said the copy was cancelled, so that the roll-back can run.
    CLockFile cancel(CInstallJob::CancelLockName);
    // The free space query serves as the moment just before the copy. It reports 2 to the power of
    // 40 bytes so that the space check passes; the cast comes before the shift because 1 << 40
    // does not fit an int. Returning the result of TryAcquire makes the query fail if the lock
    // could not be taken.
    m_pSetup->m_fnFreeBytes = [&](const std::string&, uint64_t& bytes) {
        bytes = uint64_t(1) << 40;
        return cancel.TryAcquire();
    };
    // The watcher runs as dialogs are recorded, which lets the test act in the middle of
    // RunButton. It holds the lock by reference, as the function above does, so both are of use
    // only while this test body runs.
    CDialogSeam::Watcher() = [&](const CDialogSeam::SRecord& record) {
        if (record.m_sText == "Cancelled")
            cancel.Release();
    };
    CDialogSeam::Script({"OK", "Yes", "OK", "Yes"});
    Window().RunButton(1);
    std::vector<std::string> texts = DialogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "choice:Fixture:Cancelled"), texts.end())
        << "AutoExit shows the result in a dialog";
    EXPECT_TRUE(m_pSetup->QuitPosted());
    // Cancelled as the job was built, before anything was made: the file that was there before
    // the run stays as it was.
    EXPECT_EQ(m_Folder.ListTree("home/data/Pinwheel"), std::vector<std::string>({"data/", "data/level.txt"}));
    EXPECT_EQ(m_Folder.ReadFile("home/data/Pinwheel/data/level.txt"), "from before");
    // The reason names the lock, so that a user can tell a cancel by another program from a
    // failure of the copy.
    EXPECT_EQ(m_pSetup->ExitReason(),
              "another program cancelled the copy (it holds the lock DORVEXbreak); nothing had been copied");
}

TEST_F(SetupFlowsTest, TooLittleSpaceStopsBeforeTheCopy)
{
    Start("GetDirOn =\nSizes = 100\n");
    // Exactly as much is free as the product asks for: 100 x 1048576 = 104857600 bytes against a
    // size of 100. The test expects an exact fit to be refused.
    m_pSetup->m_fnFreeBytes = [](const std::string&, uint64_t& bytes) {
        bytes = 100u * 1048576u;
        return true;
    };
    CDialogSeam::Script({"OK"});
    Window().RunButton(1);
    EXPECT_EQ(Window().TextLineText(1), "Too little space");
    EXPECT_FALSE(Installed());
    // The folder dialog creates the destination before the space is checked, so stopping here also
    // has to take the folder away again.
    EXPECT_FALSE(fs::exists(Destination())) << "the folder the dialog made goes again";
    EXPECT_TRUE(Enabled(1));
}

TEST_F(SetupFlowsTest, ForceOnTheCommandLineAloneKeepsTheStartButtonOff)
{
    Start("GetDirOn =\n");
    CDialogSeam::Script({"OK"});
    Window().RunButton(1);
    ASSERT_TRUE(Installed());
    // A separate installer is started on the same source, as a user would do after the first
    // install. It finds the product recorded in the registry.
    CSetup again;
    again.m_bOnScreen = false;
    again.ParseCommandLine({"-path", Source(), "-force"});
    ASSERT_TRUE(again.LoadScript());
    ASSERT_EQ(again.ReadInstallerSettings(), 0);
    again.SetUpMainWindow();
    EXPECT_TRUE(again.Window()->m_aButtons[1].IsEnabled());
    EXPECT_FALSE(again.Window()->m_aButtons[2].IsEnabled());

    // With ForceInstall in the script and the product installed, both work.
    std::string text = m_Folder.ReadFile("source/setup.inf");
    // WindowTitle is the first key under [InstallerSetup], so a line put in front of it still
    // belongs to that section. insert returns the changed text, which is then written back.
    m_Folder.WriteFile("source/setup.inf", text.insert(text.find("WindowTitle"), "ForceInstall =\n"));
    CSetup forced;
    forced.m_bOnScreen = false;
    forced.ParseCommandLine({"-path", Source()});
    ASSERT_TRUE(forced.LoadScript());
    ASSERT_EQ(forced.ReadInstallerSettings(), 0);
    forced.SetUpMainWindow();
    EXPECT_TRUE(forced.Window()->m_aButtons[1].IsEnabled());
    EXPECT_TRUE(forced.Window()->m_aButtons[2].IsEnabled());
}

TEST_F(SetupFlowsTest, APickedLanguageKeepsTheTextsReadBeforeIt)
{
    // Both string sections define the same two names, so the value found later tells which
    // language was in force when a setting was read.
    SFixtureProduct product;
    product.m_sSections = "[Strings]\nFolderName = Game\nTitle = Setup\n"
                          "[StringsPL]\nFolderName = Gra\nTitle = Instalator\n"
                          "[LanguageDialog]\nBitmapBack = skin\\back.bmp\nBitmapButtons = skin\\buttons.bmp\n"
                          "Button1 = 0,0,25,15,Polski,PL,0,15,0,0,StringsPL,,0,30,0,45\n";
    WriteFixtureProduct(m_Folder, "source", product);
    std::string text = m_Folder.ReadFile("source/setup.inf");
    // The counts are the lengths of the replaced settings: "ProgramPath = Pinwheel" has 11 + 3 + 8
    // = 22 characters, "WindowTitle = Fixture" 11 + 3 + 7 = 21. They must be changed together with
    // the fixture's script.
    text.replace(text.find("ProgramPath = Pinwheel"), 22, "ProgramPath = %FolderName%");
    text.replace(text.find("WindowTitle = Fixture"), 21, "WindowTitle = %Title%");
    m_Folder.WriteFile("source/setup.inf", text);

    CSetup setup;
    setup.m_bOnScreen = false;
    setup.ParseCommandLine({"-path", Source()});
    ASSERT_TRUE(setup.LoadScript());
    ASSERT_EQ(setup.ReadInstallerSettings(), 0);
    ASSERT_TRUE(setup.Window());
    EXPECT_EQ(setup.Window()->Section(), "LanguageDialog");
    // Index 0 is the only language button. Its eleventh field, StringsPL, becomes the strings
    // section, and the main window follows in place of the language window.
    setup.Window()->RunButton(0);
    EXPECT_EQ(setup.Window()->Section(), "InstallerSetup");
    EXPECT_EQ(setup.m_Context.m_sStringsSection, "StringsPL");
    // The title is read again for the main window and so comes out in the picked language, unlike
    // the program path below.
    EXPECT_EQ(setup.m_Context.m_sTitle, "Instalator");
    EXPECT_EQ(setup.m_Context.m_sProgramPath, "Game") << "read before the language was picked";
    EXPECT_EQ(setup.Window()->m_aButtons.size(), 6u);
}

TEST_F(SetupFlowsTest, UninstallRestartsFromAPrivateCopyAndRemovesEverything)
{
    SFixtureProduct product;
    product.m_sSettings = "GetDirOn =\n";
    // The uninstall copies and starts the installed setup program, so a real one has to be
    // installed with the product.
    product.m_bWithSetupProgram = true;
    StartProduct(product);
    CDialogSeam::Script({"OK"});
    Window().RunButton(1);
    ASSERT_TRUE(Installed());
    ASSERT_TRUE(fs::exists(m_Folder.Desktop() + "/Fixture on the desktop.desktop"));

    // The first stage, as the installed installer runs it ("-uninstall"); it copies the
    // installed program, starts the copy and ends with it.
    CSetup first;
    first.m_bOnScreen = false;
    // The running program is the test itself, so the installer is told which file it is to take as
    // its own.
    first.m_sProgramFile = Destination() + "/setup";
    first.ParseCommandLine({"-path", Destination()});
    // An uninstall with a source folder works in place. Emptying the folder after parsing gives
    // the other form, which asks first and then goes on from a private copy.
    first.m_Options.m_sSourceFolder.clear();
    first.m_Options.m_iMode = -1;
    ASSERT_TRUE(first.LoadScript());
    CDialogSeam::Script({"Yes"});
    // 1 means that the installer ends here without a main window, not that the removal failed.
    // ExitCode below tells how the removal went.
    EXPECT_EQ(first.ReadInstallerSettings(), 1);
    // The transcript belongs to this process. The second stage runs as another program, so the
    // question is the last dialog seen here.
    EXPECT_EQ(DialogTexts().back(), "choice:Fixture:Remove the fixture?");
    EXPECT_FALSE(first.m_Store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture"))
        << "the second stage runs the registry entries once the files are gone";
    EXPECT_EQ(first.ExitCode(), 0) << first.ExitReason();

    EXPECT_FALSE(fs::exists(Destination()));
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ListTree("tmp"), std::vector<std::string>()) << "the private copy removed itself";
    CRegistryStore store;
    EXPECT_TRUE(store.ListSubkeys(ERegistryRoot::LocalMachine, "SOFTWARE").empty()) << "the company key went too";
}

TEST_F(SetupFlowsTest, UninstallWithoutARecordRemovesNothing)
{
    Start("GetDirOn =\n");
    CDialogSeam::Script({"OK"});
    Window().RunButton(1);
    ASSERT_TRUE(Installed());
    // Empties the entry the install has just written, which leaves the uninstall with no section
    // from the command line or the records.
    m_pSetup->m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture", "UninstallSection", "");
    CSetup first;
    first.m_bOnScreen = false;
    first.ParseCommandLine({"-uninstall", "-path", Destination()});
    ASSERT_TRUE(first.LoadScript());
    EXPECT_EQ(first.ReadInstallerSettings(), 1);
    EXPECT_TRUE(Installed()) << "-uninstall -path without -section has no section to run";
    EXPECT_EQ(first.ExitReason(), "no uninstall section given (-section), nor recorded for this product "
                                  "(HKLM\\SOFTWARE\\Pinwheel\\Fixture, UninstallSection): nothing is removed");
    // The same check for the form without a path: it has to give up before the private copy is
    // started, which IsStarted shows.
    first.ParseCommandLine({"-uninstall"});
    first.m_Options.m_sSourceFolder.clear();
    EXPECT_EQ(first.ReadInstallerSettings(), 1);
    EXPECT_FALSE(first.m_SecondStage.IsStarted());
    EXPECT_TRUE(Installed());
}

} // namespace

namespace
{

// By the section "-section" names, or without it by the one the records name.
TEST_F(SetupFlowsTest, UninstallWithAPathRemovesInPlaceWithoutAsking)
{
    // Each round installs and removes the product completely, so the second begins without the
    // first one's folder or registry key. The empty list stands for leaving out -section.
    for (const std::vector<std::string>& section : {std::vector<std::string> {"-section", "UnInstall1"},
                                                    std::vector<std::string> {}})
    {
        SCOPED_TRACE(section.empty() ? "the recorded section" : "-section");
        CDialogSeam::Reset();
        Start("GetDirOn =\n");
        CDialogSeam::Script({"OK"});
        Window().RunButton(1);
        ASSERT_TRUE(Installed());
        // Drops the records of the install, so that the dialogs compared below are those of the
        // uninstall alone.
        CDialogSeam::Reset();
        CSetup in;
        in.m_bOnScreen = false;
        std::vector<std::string> words = {"-uninstall", "-path", Destination()};
        words.insert(words.end(), section.begin(), section.end());
        in.ParseCommandLine(words);
        ASSERT_TRUE(in.LoadScript());
        EXPECT_EQ(in.ReadInstallerSettings(), 1);
        EXPECT_EQ(in.ExitCode(), 0) << in.ExitReason();
        EXPECT_FALSE(in.m_SecondStage.IsStarted()) << "no copy step";
        EXPECT_EQ(Kinds(), std::vector<std::string>({"uninstall", "choice"})) << "no question, only the result";
        EXPECT_FALSE(fs::exists(Destination()));
        EXPECT_FALSE(in.m_Store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Fixture"));
    }
}

TEST(SetupStartupTest, ASecondCopyAndTheExitLockEndTheInstaller)
{
    CSetupTestFolder folder;
    folder.WriteFile("setup.inf", "[InstallerSetup]\nExitMutex = PinwheelDemoRuns\n");
    {
        // The lock is held only inside this block. It has to be free again for the second half, or
        // that installer would stop at this check and not reach ExitMutex.
        CLockFile running("SetupGUI");
        ASSERT_TRUE(running.TryAcquire());
        CSetup second;
        second.m_bOnScreen = false;
        EXPECT_EQ(second.Run({"-path", folder.Path()}), 1) << "it did not install";
        EXPECT_EQ(second.ExitReason(), "another setup runs (it holds the lock SetupGUI)");
        // Without a window, the installer stopped before its main window was set up.
        EXPECT_FALSE(second.Window());
    }
    CLockFile game("PinwheelDemoRuns");
    ASSERT_TRUE(game.TryAcquire());
    CSetup setup;
    setup.m_bOnScreen = false;
    EXPECT_EQ(setup.Run({"-path", folder.Path()}), 1);
    EXPECT_EQ(setup.ExitReason(), "the program that holds the lock \"PinwheelDemoRuns\" (ExitMutex) runs");
    EXPECT_FALSE(setup.Window());
}

TEST(SetupStartupTest, TheInstallDiscIsFoundByItsLabel)
{
    CSetupTestFolder folder;
    // The label is written PINWHEEL_1 here while the folder below is Pinwheel_1, so the disc must
    // be found whatever the case of its name.
    folder.WriteFile("setup.inf", "[InstallerSetup]\nInstallCD = PINWHEEL_1, \"Insert the Pinwheel disc\"\nWindowTitle = Disc\n");
    folder.WriteFile("media/Pinwheel_1/setup.inf", "[InstallerSetup]\nWindowTitle = On the disc\n");
    {
        CSetup setup;
        setup.m_bOnScreen = false;
        // The first folder does not exist. The search has to pass over it and go on to the next
        // one.
        setup.m_asMediaFolders = {folder.Path() + "/none", folder.Path() + "/media"};
        setup.ParseCommandLine({"-path", folder.Path()});
        ASSERT_TRUE(setup.LoadScript());
        EXPECT_EQ(setup.ReadInstallerSettings(), 0);
        EXPECT_EQ(setup.m_Options.m_sSourceFolder, folder.Path() + "/media/Pinwheel_1/");
        EXPECT_EQ(setup.m_Context.m_sSecondarySection, std::optional<std::string>("Update"));
        EXPECT_TRUE(CDialogSeam::Transcript().empty());
    }
    // No such disc: asked once more (OK), then given up (Cancel): the installer ends with 1.
    CSetup setup;
    setup.m_bOnScreen = false;
    setup.m_asMediaFolders = {folder.Path() + "/none"};
    // "OK" makes the installer look once more, which brings up the same message again; "Cancel"
    // then ends it.
    CDialogSeam::Script({"OK", "Cancel"});
    EXPECT_EQ(setup.Run({"-path", folder.Path()}), 1);
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"choice:Disc:Insert the Pinwheel disc", "choice:Disc:Insert the Pinwheel disc"}));
}

TEST_F(SetupFlowsTest, TheAgreementMustBeAccepted)
{
    Start("GetDirOn =\nLicenceMsgs = Agreement, \"I agree\", \"I do not\"\nLicenceTxt = licence.txt\n");
    m_Folder.WriteFile("source/licence.txt", "Be nice to the pinwheel.");
    // The licence file is written only after Start has read the script, so the dialog is prepared
    // again now that there is a text to load.
    m_pSetup->m_LicenceDialog.Prepare(*m_pSetup->m_Context.m_pScript);
    CDialogSeam::Script({"I do not"});
    Window().RunButton(1);
    // The refusal ends the flow at once: the licence is the only dialog, and the folder dialog
    // does not follow.
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"licence:Agreement:Be nice to the pinwheel."}));
    EXPECT_FALSE(Installed());
    CDialogSeam::Reset();
    // The first answer is the label given in LicenceMsgs; the "OK" belongs to the folder dialog
    // that comes after the agreement.
    CDialogSeam::Script({"I agree", "OK"});
    Window().RunButton(1);
    EXPECT_TRUE(Installed());
}

} // namespace
