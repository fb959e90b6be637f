// The installer's start: command line, single copy, settings of "InstallerSetup", the language
// window and the main window with the fixed roles of its buttons, the message loop and the
// clean-up at exit.
#include "setup/Setup.h"

#include "core/Log.h"
#include "platform/DesktopMode.h"
#include "platform/Environment.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/ShapedWindow.h"
#include "setup/DialogWindow.h"
#include "setup/FoundFiles.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"
#include "setup/SkinCanvas.h"

#include <algorithm>

namespace
{

// The first uninstall stage, the second one and an ordinary install all compete for this one name;
// Run relies on that to let the second stage wait for the first.
constexpr const char* InstanceLockName = "SetupGUI";
constexpr const char* SettingsSection = "InstallerSetup";

// An absent key gives nullopt rather than an empty string, and the callers depend on the
// difference: IsProductInstalled and the ExitMutex check in Run test the optional before they use
// its value.
std::optional<std::string> KeyString(CInfCursor& cursor, const char* key)
{
    if (!FindInfKey(cursor, key))
        return std::nullopt;
    return ReadInfString(cursor, 1);
}

// The cursor is taken by value, so whatever the search does to it stays in the copy and the
// caller's cursor is left as it was.
bool HasKey(CInfCursor cursor, const char* key)
{
    return FindInfKey(cursor, key);
}

// A folder named on the command line is taken from the folder setup was started in: the run
// enters it, and a relative name would then be looked for inside itself.
std::string FromStartFolder(const std::string& folder)
{
    // An empty name stays empty, which later code reads as "no folder given", and an absolute one
    // needs no base. With /mnt as the current folder, "game" becomes "/mnt/game".
    if (folder.empty() || IsSeparator(folder[0]))
        return folder;
    std::string start = GetCurrentFolder();
    AppendSeparator(start);
    return start + folder;
}

} // namespace

CSetup::CSetup()
{
    m_sProgramFile = CFileOperations::ExecutablePath();
    m_asMediaFolders = CFileOperations::RemovableMediaFolders();
    m_fnFreeBytes = CFileOperations::FreeBytes;
    // The opener is a local object, so it is detached once started; the document's viewer then
    // goes on by itself. A failed start is only logged and does not touch the run's result.
    m_fnOpenDocument = [](const std::string& path) {
        CChildProcess opener;
        if (opener.Start("/usr/bin/xdg-open", {"xdg-open", path}, std::string()))
            opener.Detach();
        else
            SetupLogPrintf("Setup: cannot open %s (no xdg-open)\n", path.c_str());
    };
}

CSetup::~CSetup()
{
    // After a normal run Finish has already cleaned up, and this second pass finds null pointers
    // and empty lists. It matters for an object destroyed before Finish was reached.
    Cleanup();
}

// Words are compared without regard to case, and unknown ones are skipped. An option that needs a
// value is ignored when it is the last word. Mode 0 is an install, -1 an uninstall and -2 its
// second stage; where several words set the same thing, the last one wins. "-lang German" selects
// the section "StringsGerman".
void CSetup::ParseCommandLine(const std::vector<std::string>& words)
{
    m_Options.m_iMode = 0;
    // Only the two flags that the command line can set are cleared; the others come from the
    // script and are left alone.
    m_Options.m_uFlags &= ~(CSetupOptions::Force | CSetupOptions::Autorun);
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string& word = words[i];
        bool hasValue = i + 1 < words.size();
        if (EqualsNoCase(word, "-uninstall"))
            m_Options.m_iMode = -1;
        else if (EqualsNoCase(word, "-force"))
            m_Options.m_uFlags |= CSetupOptions::Force;
        else if (EqualsNoCase(word, "-autorun"))
            m_Options.m_uFlags |= CSetupOptions::Autorun;
        else if (EqualsNoCase(word, "-uninstallpath") && hasValue)
        {
            m_Options.m_iMode = -2;
            // The ++i consumes the value, so the loop does not read it again as an option: in
            // "-uninstallpath -force" the second word is taken as a folder name and Force stays
            // unset.
            m_Options.m_sSourceFolder = m_Options.m_sScriptFolder = FromStartFolder(words[++i]);
        }
        else if (EqualsNoCase(word, "-section") && hasValue)
            m_Context.m_sInstallSection = words[++i];
        else if (EqualsNoCase(word, "-path") && hasValue)
        {
            m_Options.m_sSourceFolder = m_Options.m_sScriptFolder = FromStartFolder(words[++i]);
            SetCurrentFolder(NativePath(m_Options.m_sSourceFolder));
        }
        else if (EqualsNoCase(word, "-lang") && hasValue)
            m_Context.m_sStringsSection = "Strings" + words[++i];
    }
}

// Reads setup.inf with the strings section chosen at the moment, so m_sStringsSection must be set
// before the call. It runs once at start and again after a language is picked. On failure
// m_pScript is null, and callers test that pointer.
bool CSetup::LoadScript()
{
    std::string folder;
    // The old script is destroyed here. A caller with something still pointing into it has to move
    // it out first, as ChooseLanguage does.
    m_Context.m_pScript.reset();
    m_Context.m_pScript = LoadInfScript("setup.inf", m_Options.m_sScriptFolder, m_Context.m_sStringsSection, &folder);
    // The folder where the script was found is kept only if none was named, so a later reload for
    // a language reads from the same place.
    if (m_Options.m_sScriptFolder.empty())
        m_Options.m_sScriptFolder = folder;
    // The second uninstall stage finishes a removal stopped after the game's own script went, with
    // the copy the first stage put beside it.
    if (!m_Context.m_pScript && m_Options.m_iMode == -2 && RunsFromPrivateCopy() &&
        CFileOperations::KindOf(NativePath(ScriptFile())) == EFileKind::Missing)
    {
        // This is reached only when the script is Missing. A script that exists but cannot be read
        // is not replaced by the copy.
        m_Options.m_sScriptFolder = FolderPart(m_sProgramFile);
        m_Context.m_pScript = LoadInfScript("setup.inf", m_Options.m_sScriptFolder, m_Context.m_sStringsSection);
    }
    // A script that cannot be read is said by the run's last line, with what it then does.
    return m_Context.m_pScript != nullptr;
}

// True when the program lies in a folder directly below the temp base and that folder's name
// starts with TempFolderPrefix. With /tmp as the base, /tmp/<prefix>x/setup qualifies, while
// /tmp/setup and /tmp/a/<prefix>x/setup do not. An empty base never matches.
bool CSetup::RunsFromPrivateCopy() const
{
    const std::string ownFolder = FolderPart(m_sProgramFile);
    const std::string base = CFileOperations::FullPath(CFileOperations::TempBase());
    return !base.empty() && FolderPart(ownFolder) == base && FileNamePart(ownFolder).rfind(TempFolderPrefix, 0) == 0;
}

// Works by elimination after LoadScript has failed: first the kind of file, then whether it opens,
// then its size. The last sentence is what remains when all three are in order, so a new reason
// for refusing a script needs its own test before it.
std::string CSetup::WhyNoScript() const
{
    // Looked at as the script was read: through a link, never waiting on a FIFO.
    const std::string native = NativePath(ScriptFile());
    const std::string why = CFileSystem::ExplainUnopened(native);
    // This depends on the wording of ExplainUnopened: its texts that begin with "it is " are taken
    // to name a kind of file. Changing that wording there would drop the addition here.
    if (why.rfind("it is ", 0) == 0)
        return why + ", and setup reads its script only from a regular file";
    CFileHandle file;
    uint64_t size = 0;
    if (!file.OpenForRead(CFileOperations::FullPath(native)))
        return why;
    // The shift by 20 turns bytes into whole megabytes: a limit of 16777216 would be shown as 16.
    if (file.GetSize(size) && size > SetupFileLimit)
        return "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(SetupFileLimit >> 20) +
               " MB setup reads";
    return "its text substitutions grow beyond what setup takes";
}

// Called for the settings at start and again by SetUpMainWindow, when the script may carry another
// language. A key that is absent the second time leaves the earlier value in place.
void CSetup::ReadMessageKeys(CInfCursor& cursor)
{
    if (FindInfKey(cursor, "MsgAnswer"))
    {
        SAnswerTexts defaults = SAnswerTexts::Defaults();
        // Script fields count from 1 and the texts from 0, hence i + 1. An empty field falls back
        // to the default answer, so a button is not left blank by the script; the uninstall texts
        // below have no such fallback.
        for (int i = 0; i < 5; ++i)
        {
            std::string text = InfFieldText(cursor, i + 1);
            m_Context.m_Answers.m_asTexts[i] = text.empty() ? defaults.m_asTexts[i] : text;
        }
    }
    if (FindInfKey(cursor, "UnInstallMsgs"))
        for (int i = 0; i < 5; ++i)
            m_Context.m_asUninstallTexts[i] = InfFieldText(cursor, i + 1);
    if (FindInfKey(cursor, "WindowTitle"))
        m_Context.m_sTitle = InfFieldText(cursor, 1);
    if (FindInfKey(cursor, "AvoidWindow"))
        m_Context.m_sAvoidWindow = InfFieldText(cursor, 1);
    if (FindInfKey(cursor, "AvoidClass"))
        m_Context.m_sAvoidClass = InfFieldText(cursor, 1);
    if (FindInfKey(cursor, "AvoidMsg"))
        m_Context.m_sAvoidMessage = InfFieldText(cursor, 1);
    if (FindInfKey(cursor, "AvoidMutex"))
    {
        m_Context.m_sAvoidMutexHeld = InfFieldText(cursor, 1);
        m_Context.m_sAvoidMutexBlocking = InfFieldText(cursor, 2);
    }
    // The installer holds this lock while it runs, so that other programs can see it; made once.
    if (!m_Context.m_pHeldLock && !m_Context.m_sAvoidMutexHeld.empty())
    {
        // The lock keeps the name from the first reading that gave one. If the reading after a
        // language choice gives another name, only the string changes, not the lock that is held.
        m_Context.m_pHeldLock = std::make_unique<CLockFile>(m_Context.m_sAvoidMutexHeld);
        m_Context.m_pHeldLock->TryAcquire();
    }
}

// Without a ProductKey in the script the product counts as not installed. The key is read in
// ReadInstallerSettings, so the answer means nothing before that.
bool CSetup::IsProductInstalled()
{
    return m_Options.m_sProductKey && m_Store.KeyExists(ERegistryRoot::LocalMachine, *m_Options.m_sProductKey);
}

// Looks on each removable medium for a top-level folder named like the label, ignoring case, and
// asks for the disc until it is found or the user gives up. On success the script folder moves
// too, so the reload after a language choice reads setup.inf from the disc.
bool CSetup::FindSourceVolume(const std::string& label)
{
    for (;;)
    {
        for (const std::string& media : m_asMediaFolders)
        {
            std::vector<::SFolderEntry> entries;
            // A medium that cannot be listed, such as an empty drive, is passed over; the next
            // round tries it again.
            if (!CFileOperations::ListFolder(media, entries))
                continue;
            for (const ::SFolderEntry& entry : entries)
            {
                if (entry.m_eKind != EFileKind::Folder || entry.m_sName.size() > 31 ||
                    !EqualsNoCase(entry.m_sName, label))
                    continue;
                m_Options.m_sSourceFolder = m_Options.m_sScriptFolder = media + "/" + entry.m_sName + "/";
                SetCurrentFolder(m_Options.m_sSourceFolder);
                return true;
            }
        }
        size_t answer = ShowChoiceDialog(m_Options.m_sDiscMessage, m_Context.m_sTitle,
                                         {m_Context.m_Answers[SAnswerTexts::Ok], m_Context.m_Answers[SAnswerTexts::Cancel]});
        // Answer 0 is Ok and leads to another search; any other answer ends it.
        if (answer != 0)
            return false;
    }
}

// Returns 0 when the run should go on, 1 when it is already over (an uninstall, or the disc shown)
// and -1 when it cannot start; Run ends on anything but 0. A language window that fails also
// returns 0, but with a result set and PostQuit called, so that the message loop is not entered.
int CSetup::ReadInstallerSettings()
{
    // Uninstalling is dealt with before the script is tested, so a removal is started even when
    // setup.inf could not be read.
    if (m_Options.m_iMode != 0)
    {
        StartUninstall(m_Options.m_iMode == -2 || !m_Options.m_sSourceFolder.empty() ? m_Options.m_sSourceFolder
                                                                                    : std::string());
        return 1;
    }
    if (!m_Context.m_pScript)
    {
        SetResult(ESetupResult::NotStarted, "cannot read " + ScriptFile() + ": " + WhyNoScript());
        return -1;
    }
    CInfCursor cursor;
    // A script without this section is no error: the settings keep the values they have and the
    // main window is set up next.
    if (!FindInfSection(*m_Context.m_pScript, SettingsSection, nullptr, cursor))
        return 0;
    ReadMessageKeys(cursor);

    if (FindInfKey(cursor, "InstallCD"))
    {
        m_Context.m_sSecondarySection = "Update";
        // The message has to be read before the search, because FindSourceVolume shows it when the
        // disc is not in place.
        m_Options.m_sDiscMessage = InfFieldText(cursor, 2);
        std::string label;
        ReadInfField(cursor, 1, label, InfTextSize);
        if (!FindSourceVolume(label))
        {
            SetResult(ESetupResult::NotStarted, "the install disc \"" + ToUtf8Text(label) + "\" was not found");
            return -1;
        }
    }
    else
        m_Options.m_sSourceFolder = m_Options.m_sScriptFolder;

    ReadInfText(cursor, "ProgramPath", m_Context.m_sProgramPath);
    std::string base;
    // A read that fails and a value that is empty both lead to the default folder. The separator
    // is added afterwards, so either form joins correctly: "/opt/Programs" and "Game" give
    // "/opt/Programs/Game".
    if (ReadMachineValue(m_Store, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", base, 260) != 0 ||
        base.empty())
        base = DefaultProgramFilesFolder();
    AppendSeparator(base);
    m_Context.m_sDestination = base + m_Context.m_sProgramPath;

    if (FindInfKey(cursor, "IESetup"))
    {
        CSetupOptions::SBrowserSetup& browser = m_Options.m_BrowserSetup;
        browser.m_sFolder = InfFieldText(cursor, 1);
        browser.m_sProgram = InfFieldText(cursor, 2);
        browser.m_sArguments = InfFieldText(cursor, 3);
        ReadInfNumber(cursor, 4, browser.m_iVersion);
        browser.m_sQuestion = InfFieldText(cursor, 5);
        browser.m_sAccept = InfFieldText(cursor, 6);
        browser.m_sDecline = InfFieldText(cursor, 7);
        // Field 8 is not read; this text comes from field 9.
        browser.m_sCannotStart = InfFieldText(cursor, 9);
    }
    m_Options.m_sProductKey = KeyString(cursor, "ProductKey");

    // With this key the script turns a plain start into a removal. It stands after the source
    // folder has been settled, since that folder is handed to StartUninstall.
    if (HasKey(cursor, "AutoUnInstall"))
    {
        StartUninstall(m_Options.m_sSourceFolder);
        return 1;
    }

    if (HasKey(cursor, "ForceInstall"))
    {
        // Acts like "-force" on the command line, with two differences: Autorun is cleared, and
        // m_bForceInstallKey lets BindMainButtons keep the Start button enabled.
        m_Options.m_uFlags |= CSetupOptions::Force;
        m_Options.m_uFlags &= ~CSetupOptions::Autorun;
        m_bForceInstallKey = true;
    }
    const std::pair<const char*, uint32_t> flags[] = {
        {"AutoExit", CSetupOptions::AutoExit},   {"AutoInstall", CSetupOptions::AutoInstall},
        {"GetDirOn", CSetupOptions::GetDirOn},   {"NoDirButton", CSetupOptions::NoDirButton},
        {"NoStart", CSetupOptions::NoStart},     {"NoDirExistAsk", CSetupOptions::NoDirExistAsk},
    };
    // Flags are only added here. A missing key does not clear a flag that is already set.
    for (const auto& [key, flag] : flags)
        if (HasKey(cursor, key))
            m_Options.m_uFlags |= flag;

    // AutoExit comes from the script and Autorun from the command line, so this test must follow
    // the flag loop and the reading of ProductKey.
    if (!m_Options.Has(CSetupOptions::Force) && IsProductInstalled() && m_Options.Has(CSetupOptions::AutoExit) &&
        m_Options.Has(CSetupOptions::Autorun))
    {
        // Started again from the disc's autorun with the product in place: show the disc.
        m_fnOpenDocument(WithoutSeparator(FolderPart(m_sProgramFile)));
        SetResult(ESetupResult::Done);
        return 1;
    }

    m_Options.m_aSizes.clear();
    // The list ends at the first zero, so "10,20,0,5" gives 10 and 20. The size is set to 0 again
    // on each pass; a number left over from the field before would keep the loop going past the
    // end.
    if (FindInfKey(cursor, "Sizes"))
        for (int field = 1;; ++field)
        {
            int size = 0;
            ReadInfNumber(cursor, field, size);
            if (size == 0)
                break;
            m_Options.m_aSizes.push_back(size);
        }
    m_Options.m_sProgramBefore = KeyString(cursor, "LaunchExePrev");
    m_Options.m_sProgramAfter = KeyString(cursor, "LaunchExePost");
    m_Options.m_sExitMutex = KeyString(cursor, "ExitMutex");
    m_Options.m_sCommandLine = KeyString(cursor, "CommandLine");

    CInfCursor language;
    // Without a language window the function returns with no window at all, and Run then calls
    // SetUpMainWindow itself. With one, the main window is set up only from ChooseLanguage.
    if (!FindInfSection(*m_Context.m_pScript, "LanguageDialog", nullptr, language))
        return 0;
    Window() = std::make_unique<CSkinWindow>(this, m_Context.m_pScript.get(), "LanguageDialog", m_bOnScreen);
    CSkinWindow& window = *Window();
    if (!window.Create() || window.PictureFailed())
    {
        SetResult(ESetupResult::NotStarted,
                  window.PictureFailed() ? "the pictures of the language window cannot be loaded"
                                         : "cannot open the window (" + std::string(CShapedWindow::LastError()) + ")");
        PostQuit();
        return 0;
    }
    for (CSkinButton& button : window.m_aButtons)
    {
        button.m_uFlags = CSkinButton::Shown | CSkinButton::Enabled | CSkinButton::RunInPlace;
        std::string strings = button.m_sSection;
        // The callback owns a copy of the section name, so it does not depend on the button's
        // record, which is changed when the main window's skin takes over.
        button.m_fnCallback = [this, strings](CSkinWindow& owner) {
            ChooseLanguage(owner, strings);
            return 0;
        };
    }
    window.Paint();
    return 0;
}

void CSetup::ChooseLanguage(CSkinWindow& window, const std::string& stringsSection)
{
    // Must be set before LoadScript, which picks the strings section from it.
    m_Context.m_sStringsSection = stringsSection;
    window.SetSection(SettingsSection);
    // The texts read at start (disc message, program path, browser setup) keep their first
    // wording; everything read from here on comes from the language's script.
    std::unique_ptr<CInfScript> previous = std::move(m_Context.m_pScript);
    if (!LoadScript())
    {
        SetResult(ESetupResult::NotStarted, "cannot read setup.inf again with the strings of " + stringsSection);
        PostQuit();
        return;
    }
    // The window holds a plain pointer to the script. The old script lives on in "previous" until
    // this function returns, so the pointer is good up to the moment it is replaced here.
    window.SetScript(m_Context.m_pScript.get());
    SetUpMainWindow();
}

// Modes 0 to 2 pick a size from the table, so 1 asks for 800x600. Any other number, -1 by custom,
// means the size SetUpMainWindow recorded from the desktop, which is how the earlier size is asked
// for again.
void CSetup::SetDisplayMode(int mode)
{
    // Nothing is shown: the screen is left as its user set it.
    if (m_bUnattended)
        return;
    static constexpr int Sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    int width = m_Context.m_iScreenWidth;
    int height = m_Context.m_iScreenHeight;
    if (mode >= 0 && mode < 3)
    {
        width = Sizes[mode][0];
        height = Sizes[mode][1];
    }
    SDisplayMode current;
    // Nothing is switched when no size is known, when the current mode cannot be read or when the
    // screen already has the wanted size.
    if (width <= 0 || height <= 0 || !GetDesktopMode(current) ||
        (current.m_iWidth == width && current.m_iHeight == height))
        return;
    // 16 bits per pixel where the display offers them, else its own depth (an X display never
    // changes its depth).
    std::optional<SDisplayMode> chosen;
    // The first mode of the right size is taken, and only a 16-bit one replaces it. Offered depths
    // of 32, 16 and 24 end with 16; 24 and 32 end with 24.
    for (const SDisplayMode& offered : ListDesktopModes())
        if (offered.m_iWidth == width && offered.m_iHeight == height && (!chosen || offered.m_iBitsPerPixel == 16))
            chosen = offered;
    if (!chosen)
    {
        CrashLogPrintf("Setup: the display has no %dx%d mode; the screen stays %dx%d\n", width, height,
                       current.m_iWidth, current.m_iHeight);
        return;
    }
    std::string error;
    if (!SwitchDesktopMode(*chosen, error))
        CrashLogPrintf("Setup: the screen cannot be switched to %dx%d: %s\n", width, height, error.c_str());
}

// Reached in two ways: from Run with no window yet, and from ChooseLanguage, where the language
// window is reused and given the main skin. Each failure sets a result and posts the quit, so Run
// ends with that reason.
void CSetup::SetUpMainWindow()
{
    CInfCursor cursor;
    bool hasSection = m_Context.m_pScript && FindInfSection(*m_Context.m_pScript, SettingsSection, nullptr, cursor);
    if (hasSection)
    {
        ReadMessageKeys(cursor);
        if (FindInfKey(cursor, "Messages"))
        {
            m_Context.m_sCopyingStatus = InfFieldText(cursor, 1);
            m_Options.m_asResults[0] = InfFieldText(cursor, 2);
            m_Options.m_asResults[1] = InfFieldText(cursor, 3);
            m_Options.m_asResults[2] = InfFieldText(cursor, 4);
            // Field 5 is skipped: the fourth result text is field 6.
            m_Options.m_asResults[3] = InfFieldText(cursor, 6);
            m_Context.m_sStartingStatus = InfFieldText(cursor, 7);
        }
        // With -1 everywhere, a script without "Resolution" leaves the screen as it is. Only slots
        // 0 and 1 are read below; slot 2, which OnSkinClosing uses, stays -1 here.
        std::fill(std::begin(m_Context.m_aiDisplayModes), std::end(m_Context.m_aiDisplayModes), -1);
        SDisplayMode desktop;
        // The desktop's size has to be recorded before SetDisplayMode changes it, or there would
        // be no earlier size to return to.
        if (GetDesktopMode(desktop))
        {
            m_Context.m_iScreenWidth = desktop.m_iWidth;
            m_Context.m_iScreenHeight = desktop.m_iHeight;
        }
        if (FindInfKey(cursor, "Resolution"))
        {
            ReadInfNumber(cursor, 1, m_Context.m_aiDisplayModes[0]);
            ReadInfNumber(cursor, 2, m_Context.m_aiDisplayModes[1]);
        }
        SetDisplayMode(m_Context.m_aiDisplayModes[0]);
    }

    if (Window())
    {
        // Script and section come before LoadSkin, so that the main window's skin is loaded and
        // not the language window's again.
        Window()->SetScript(m_Context.m_pScript.get());
        Window()->SetSection(SettingsSection);
        Window()->LoadSkin();
    }
    else
    {
        Window() = std::make_unique<CSkinWindow>(this, m_Context.m_pScript.get(), SettingsSection, m_bOnScreen);
        if (!Window()->Create())
        {
            SetResult(ESetupResult::NotStarted,
                      "cannot open the window (" + std::string(CShapedWindow::LastError()) + ")");
            PostQuit();
            return;
        }
    }
    CSkinWindow& window = *Window();
    if (window.PictureFailed())
    {
        SetResult(ESetupResult::NotStarted, "the pictures of the window cannot be loaded");
        PostQuit();
        return;
    }
    if (m_Context.m_pScript)
    {
        // The dialog gets the address of m_sDestination, not a copy, so that string must outlive
        // the dialog's use of it.
        m_FolderDialog.Prepare(*m_Context.m_pScript, &m_Context.m_sDestination, m_Context.m_sProgramPath,
                               m_Context.m_Answers);
        m_FolderDialog.m_asPackageFolders = {m_Options.m_sSourceFolder, m_Options.m_sScriptFolder};
        m_LicenceDialog.Prepare(*m_Context.m_pScript);
    }
    BindMainButtons(window);

    if (m_Options.Has(CSetupOptions::GetDirOn))
        window.SetTextLineText(1, m_Context.m_sDestination);
    window.Paint();
    // Starts the work of the Install button without a press. The size test makes sure that button
    // 1 exists in the skin.
    if (m_Options.Has(CSetupOptions::AutoInstall) && window.m_aButtons.size() > 1)
        window.RunAsChild([this](CSkinWindow& owner) { return OnInstallButton(owner); });
}

// A button's role follows from its position in the script: 0 exit, 1 install, 2 start, 3 readme, 4
// web page, 5 folder, and from 6 on the install types. Reordering the buttons of a script or the
// roles table therefore changes what they do.
void CSetup::BindMainButtons(CSkinWindow& window)
{
    bool installed = IsProductInstalled();
    bool force = m_Options.Has(CSetupOptions::Force);
    // Not installed: Install on, Start off. Installed: Install off, Start on. Installed with
    // "-force": Install on, Start off. Installed with the ForceInstall key: both on.
    bool installEnabled = !installed || force;
    bool startEnabled = installed && (!force || m_bForceInstallKey);

    using FRole = int (CSetup::*)(CSkinWindow&);
    const FRole roles[] = {&CSetup::OnExitButton,   &CSetup::OnInstallButton, &CSetup::OnStartButton,
                           &CSetup::OnReadmeButton, &CSetup::OnWebPageButton, &CSetup::OnFolderButton};
    for (size_t i = 0; i < window.m_aButtons.size(); ++i)
    {
        CSkinButton& button = window.m_aButtons[i];
        button.m_uFlags = CSkinButton::Enabled;
        FRole role = i < std::size(roles) ? roles[i] : &CSetup::OnInstallTypeButton;
        // With NoStart the third button installs as well, but whether it is enabled is still
        // decided by startEnabled below.
        if (i == 2 && m_Options.Has(CSetupOptions::NoStart))
            role = &CSetup::OnInstallButton;
        button.m_fnCallback = [this, role](CSkinWindow& owner) { return (this->*role)(owner); };
        // Buttons from index 6 on are enabled but stay hidden at this point.
        if (i < std::size(roles))
            button.m_uFlags |= CSkinButton::Shown;
    }
    // It only takes the flag away, because the loop above has enabled every button. A skin with
    // fewer buttons is allowed, so the index is checked first.
    auto setEnabled = [&](size_t index, bool enabled) {
        if (index < window.m_aButtons.size() && !enabled)
            window.m_aButtons[index].m_uFlags &= ~CSkinButton::Enabled;
    };
    setEnabled(1, installEnabled);
    setEnabled(2, startEnabled);
    // The folder button is shown only with GetDirOn and without NoDirButton.
    if (window.m_aButtons.size() > 5 &&
        !(m_Options.Has(CSetupOptions::GetDirOn) && !m_Options.Has(CSetupOptions::NoDirButton)))
        window.m_aButtons[5].m_uFlags &= ~CSkinButton::Shown;
    window.RefreshHover(true);

    CInfCursor cursor;
    int noHandle = -1;
    // NoHandle names one button by its index and takes its callback away. This must follow the
    // loop above, which would otherwise bind the button again; negative and too large numbers are
    // ignored.
    if (m_Context.m_pScript && FindInfSection(*m_Context.m_pScript, SettingsSection, "NoHandle", cursor) &&
        ReadInfNumber(cursor, 1, noHandle) && noHandle >= 0 && size_t(noHandle) < window.m_aButtons.size())
        window.m_aButtons[size_t(noHandle)].m_fnCallback = nullptr;
    if (window.m_aButtons.size() > 4)
        window.m_aButtons[4].m_uFlags |= CSkinButton::RunInPlace;
}

// An event goes to the skinned window if it carries that window's id or 0. Otherwise only a
// repaint matters, and only while the splash is up. Run also registers this as the handler for
// OtherWindowEvents.
void CSetup::HandleEvent(const SWindowEvent& event)
{
    CSkinWindow* window = Window().get();
    if (window && !window->IsClosed() && (event.m_uWindow == window->Window().Id() || event.m_uWindow == 0))
        window->HandleEvent(event);
    else if (m_pSplash && event.m_eKind == SWindowEvent::EKind::Repaint)
        m_pSplash->Repaint();
}

// Takes whatever events are waiting and returns without blocking, unlike the loop in Run. The
// child is checked even when nothing is on screen.
void CSetup::PumpEvents()
{
    SWindowEvent event;
    if (m_bOnScreen)
        while (PollWindowEvent(event))
            HandleEvent(event);
    if (Window())
        Window()->CheckChild();
}

// The splash stays up until the skinned window reports itself shown.
void CSetup::OnSkinShown()
{
    if (m_pSplash)
        m_pSplash->Close();
    m_pSplash.reset();
}

void CSetup::OnSkinClosing()
{
    SetDisplayMode(m_Context.m_aiDisplayModes[2]);
}

void CSetup::OnSkinDestroyed()
{
    PostQuit();
}

bool CSetup::StartButtonProgram(const std::string& folder, const std::string& program, const std::string& arguments,
                                CChildProcess& child)
{
    return StartProgram(&folder, program, &arguments, child);
}

// The folder is looked up on first use and then remembered, so a run that needs none leaves
// nothing to remove. Cleanup clears the name, and a later call would look for a new folder.
std::string CSetup::TempFolder()
{
    if (m_Context.m_sTempFolder.empty())
        m_Context.m_sTempFolder = FindTempFolder();
    return m_Context.m_sTempFolder;
}

void CSetup::RememberTempFile(const std::string& path)
{
    m_Context.m_asTempFiles.push_back(path);
}

// The order counts: the window goes before the script it points to, and the temporary files go
// before the folder that holds them. Everything is emptied or reset on the way, so a second call
// has little to do.
void CSetup::Cleanup()
{
    if (m_pSplash)
        m_pSplash->Close();
    m_pSplash.reset();
    SetDisplayMode(-1);
    // Whatever size was recorded, the desktop's own mode comes back.
    std::string error;
    if (!RestoreDesktopMode(error))
        CrashLogPrintf("Setup: the screen's mode cannot be put back: %s\n", error.c_str());
    Window().reset();
    m_DestinationLock.Release();
    m_Context.m_pInstanceLock.reset();
    m_Context.m_pHeldLock.reset();
    m_Context.m_pScript.reset();
    for (const std::string& file : m_Context.m_asTempFiles)
        CFileOperations::DeleteFile(NativePath(file));
    m_Context.m_asTempFiles.clear();
    if (!m_Context.m_sTempFolder.empty())
        CFileOperations::RemoveFolder(WithoutSeparator(m_Context.m_sTempFolder));
    m_Context.m_sTempFolder.clear();
    // The registered handler captures this object, so it must be gone before the object is.
    CDialogSeam::OtherWindowEvents() = nullptr;
}

// The last call wins. Run adds its own result only if none was set, so earlier and more exact
// reasons are kept.
void CSetup::SetResult(ESetupResult result, std::string reason)
{
    m_Result = result;
    m_sResultReason = std::move(reason);
}

int CSetup::ExitCode() const
{
    // A stop is the run's outcome whatever came after it: work done after a stop (a copy that
    // went on, a removal before the last message) is said in its reason, never taken for done.
    if (CDialogSeam::Stopped())
        return int(ESetupResult::Unanswered);
    if (m_Result == ESetupResult::Done)
        return 0;
    // A run that ends with no result counts as NotStarted, so it cannot pass for a success.
    return int(m_Result.value_or(ESetupResult::NotStarted));
}

// Tests in the same order as ExitCode, so that the reason and the code speak of the same outcome.
std::string CSetup::ExitReason() const
{
    if (CDialogSeam::Stopped())
        return CDialogSeam::StopReason() + m_sStopNote;
    if (m_Result == ESetupResult::Done)
        return std::string();
    return m_sResultReason;
}

void CSetup::ChooseLanguageUnattended()
{
    // The language buttons are answered like a question, by the strings section each picks.
    CSkinWindow& window = *Window();
    std::vector<std::string> languages;
    // Names are collected in button order, so the index of the chosen answer is also the index of
    // the button to run.
    for (const CSkinButton& button : window.m_aButtons)
        languages.push_back(button.m_sSection);
    if (languages.empty())
    {
        SetResult(ESetupResult::NotStarted, "the language window has no buttons");
        PostQuit();
        return;
    }
    size_t chosen = ShowChoiceDialog("The installer's language", m_Context.m_sTitle, languages);
    if (CDialogSeam::Stopped())
        PostQuit();
    else
        window.RunButton(chosen);
}

// Takes the instance lock first, then reads the script, the settings and the window, and ends
// through Finish on every path, which cleans up and gives the exit code.
int CSetup::Run(const std::vector<std::string>& arguments)
{
    ParseCommandLine(arguments);
    CDialogSeam::ScriptFromEnvironment();
    CDialogSeam::OtherWindowEvents() = [this](const SWindowEvent& event) { HandleEvent(event); };
    // Nobody at a window (no display, or a run marked headless): no window opens, not even the
    // skinned one, and the run ends when its work has.
    if (!CDialogSeam::UseWindows())
    {
        m_bUnattended = true;
        m_bOnScreen = false;
    }

    m_Context.m_pInstanceLock = std::make_unique<CLockFile>(InstanceLockName);
    bool acquired = m_Context.m_pInstanceLock->TryAcquire();
    // A holder that lets go between the try and the look (the first uninstall stage ending as
    // the second starts) has left the lock free: it is taken then, not taken for unusable.
    if (!acquired && !CLockFile::IsHeldElsewhere(InstanceLockName))
        acquired = m_Context.m_pInstanceLock->TryAcquire();
    if (!acquired)
    {
        // Not acquired and yet held by nobody means that the lock itself cannot be used, which is
        // a different result from another setup running.
        if (!CLockFile::IsHeldElsewhere(InstanceLockName))
        {
            SetResult(ESetupResult::LockUnusable, "cannot use the lock folder " + CLockFile::Folder());
            return Finish();
        }
        if (m_Options.m_iMode != -2)
        {
            // Another copy runs: bring it to the front and end.
            if (m_bOnScreen)
                FindTopLevelWindow(std::string(), "SetupGUIClass", true);
            SetResult(ESetupResult::NotStarted,
                      std::string("another setup runs (it holds the lock ") + InstanceLockName + ")");
            return Finish();
        }
        // The second uninstall stage waits until the first has ended.
        if (!m_Context.m_pInstanceLock->Acquire())
        {
            SetResult(ESetupResult::LockUnusable, std::string("cannot wait for the lock ") + InstanceLockName +
                                                      " in the lock folder " + CLockFile::Folder());
            return Finish();
        }
    }

    // The return value is not needed: an install tests m_pScript in ReadInstallerSettings, and an
    // uninstall can go on without it.
    LoadScript();
    if (m_Options.m_iMode == 0 && m_bOnScreen && m_Context.m_pScript)
    {
        CInfCursor cursor;
        std::string text;
        if (FindInfSection(*m_Context.m_pScript, SettingsSection, nullptr, cursor))
            ReadInfText(cursor, "PleaseWait", text);
        m_pSplash = std::make_unique<CSplashWindow>();
        if (!m_pSplash->Show(text))
            m_pSplash.reset();
    }

    // CheckAvoidedPrograms is called only when the settings returned 0, since it stands on the
    // right of the ||.
    if (ReadInstallerSettings() != 0 || CheckAvoidedPrograms())
        return Finish();
    if (m_Options.m_sExitMutex && CLockFile::IsHeldElsewhere(*m_Options.m_sExitMutex))
    {
        SetResult(ESetupResult::NotStarted,
                  "the program that holds the lock \"" + *m_Options.m_sExitMutex + "\" (ExitMutex) runs");
        return Finish();
    }
    // A window at this point can only be the language window. Its choice leads through
    // ChooseLanguage to the main window, so the next test finds a window and does not set it up
    // twice.
    if (m_bUnattended && Window() && !m_bQuit)
        ChooseLanguageUnattended();
    if (!Window())
        SetUpMainWindow();

    while (!m_bQuit && m_bOnScreen)
    {
        SWindowEvent event;
        // The wait has a limit, so CheckChild is called regularly even when no event arrives.
        if (WaitWindowEvent(event, 100))
            HandleEvent(event);
        if (Window())
            Window()->CheckChild();
    }
    if (!m_Result)
        SetResult(m_bUnattended ? ESetupResult::Unanswered : ESetupResult::Cancelled,
                  m_bUnattended ? "nobody can press the Install button in an unattended run (the script has no "
                                  "AutoInstall in [InstallerSetup])"
                                : "the window was closed with nothing installed");
    return Finish();
}

int CSetup::Finish()
{
    // Cleaning up first does not change the outcome: the result, its reason and the stop state are
    // not touched by Cleanup.
    Cleanup();
    const int code = ExitCode();
    if (code != 0 && !m_bReasonSaid)
        // Escaped before it is formatted: a NUL in a record or a script would end the text there.
        SetupLogPrintf("Setup: %s (exit code %d)\n", PrintableText(ExitReason()).c_str(), code);
    return code;
}
