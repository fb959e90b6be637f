// The roles of the main window's buttons, the install flow with its roll-back, and the uninstall
// in two stages.
#include "setup/Setup.h"

#include "core/Log.h"
#include "platform/Environment.h"
#include "platform/FileOperations.h"
#include "platform/Process.h"
#include "setup/FoundFiles.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"
#include "setup/ShortcutEntries.h"
#include "setup/SkinCanvas.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr size_t InstallButton = 1;
constexpr size_t StartButton = 2;
constexpr size_t FolderButton = 5;
constexpr size_t FirstTypeButton = 6;
constexpr unsigned DestinationToken = 65600;
// What the run's last line says before the store's own words, when the install cannot record the game.
constexpr const char* RecordsNotWritten = "the game's records cannot be written: ";

void SetFlag(CSkinWindow& window, size_t index, uint32_t flag, bool on)
{
    if (index >= window.m_aButtons.size())
        return;
    if (on)
        window.m_aButtons[index].m_uFlags |= flag;
    else
        window.m_aButtons[index].m_uFlags &= ~flag;
}

void SetShown(CSkinWindow& window, size_t index, bool shown)
{
    SetFlag(window, index, CSkinButton::Shown, shown);
}

void SetEnabled(CSkinWindow& window, size_t index, bool enabled)
{
    SetFlag(window, index, CSkinButton::Enabled, enabled);
}

// How many of the files a removal could not delete a line or a message names.
constexpr size_t NamedFiles = 5;

bool HasSection(const CInfScript& script, const std::string& section)
{
    CInfCursor cursor;
    return FindInfSection(script, section, nullptr, cursor);
}

// The key the script records the product under (InstallerSetup's ProductKey); "" when none.
std::string ProductKeyOf(const CInfScript& script)
{
    CInfCursor cursor;
    std::string key;
    if (FindInfSection(script, "InstallerSetup", "ProductKey", cursor))
        ReadInfField(cursor, 1, key, InfWorkBufferSize);
    return key;
}

// Keeps the process's current folder across a piece of work that changes it.
class CFolderKeeper
{
public:
    CFolderKeeper() : m_sFolder(GetCurrentFolder()) {}
    ~CFolderKeeper() { SetCurrentFolder(m_sFolder); }

private:
    std::string m_sFolder;
};

} // namespace

int CSetup::OnExitButton(CSkinWindow& window)
{
    window.SetTextLineText(0, std::string());
    return -1;
}

int CSetup::OnInstallButton(CSkinWindow& window)
{
    window.SetTextLineText(0, std::string());
    if (window.m_aButtons.size() <= FolderButton || m_Options.Has(CSetupOptions::GetDirOn))
    {
        m_Context.m_iSelectedSize = m_Options.m_aSizes.empty() ? 0 : m_Options.m_aSizes[0];
        m_Context.m_sInstallSection = "Install1";
        RunInstallFlow(window, !m_Options.Has(CSetupOptions::GetDirOn));
        return 0;
    }
    // Install types: their buttons come up in place of the install button.
    size_t first = m_Options.Has(CSetupOptions::NoDirButton) ? FirstTypeButton : FolderButton;
    for (size_t i = first; i < window.m_aButtons.size(); ++i)
        SetShown(window, i, true);
    SetShown(window, InstallButton, false);
    window.SetTextLineText(1, m_Options.Has(CSetupOptions::NoDirButton) ? std::string() : m_Context.m_sDestination);
    window.RefreshHover(false);
    return 0;
}

int CSetup::OnInstallTypeButton(CSkinWindow& window)
{
    if (window.m_iActing < int(FirstTypeButton))
        return 0;
    size_t type = size_t(window.m_iActing) - FirstTypeButton;
    m_Context.m_sInstallSection = window.m_aButtons[size_t(window.m_iActing)].m_sSection;
    // A type beyond the sizes listed needs no space of its own.
    m_Context.m_iSelectedSize = type < m_Options.m_aSizes.size() ? m_Options.m_aSizes[type] : 0;
    RunInstallFlow(window, m_Options.Has(CSetupOptions::NoDirButton));
    return 0;
}

int CSetup::OnStartButton(CSkinWindow& window)
{
    (void)window;
    std::string destination;
    if (!m_Options.m_sProductKey ||
        ReadMachineValue(m_Store, *m_Options.m_sProductKey, "DestinationPath", destination, 260) != 0)
        return 0;
    SetDisplayMode(m_Context.m_aiDisplayModes[1]);
    std::string empty;
    if (StartProgram(&destination, m_Options.m_sCommandLine.value_or(std::string()), &empty, m_StartedProgram))
        SetResult(ESetupResult::Done);
    else
        SetResult(ESetupResult::Failed, "cannot start " + m_Options.m_sCommandLine.value_or(std::string()) + " in " +
                                            destination);
    m_Context.m_aiDisplayModes[2] = m_Context.m_aiDisplayModes[1];
    return -1;
}

int CSetup::OnReadmeButton(CSkinWindow& window)
{
    (void)window;
    m_fnOpenDocument(NativePath("Setup/readme.txt"));
    return 0;
}

int CSetup::OnWebPageButton(CSkinWindow& window)
{
    (void)window;
    m_fnOpenDocument(NativePath("Setup/WebPage.url"));
    return 0;
}

int CSetup::OnFolderButton(CSkinWindow& window)
{
    m_FolderDialog.m_sPath = m_Context.m_sDestination;
    m_FolderDialog.Show();
    if (m_Options.Has(CSetupOptions::GetDirOn))
        window.SetTextLineText(1, m_Context.m_sDestination);
    return 0;
}

void CSetup::ResetInstallButtons(CSkinWindow& window)
{
    if (m_Options.Has(CSetupOptions::AutoInstall))
        return;
    bool keepFolder = m_Options.Has(CSetupOptions::GetDirOn) || m_Options.Has(CSetupOptions::NoDirButton);
    for (size_t i = keepFolder ? FirstTypeButton : FolderButton; i < window.m_aButtons.size(); ++i)
        SetShown(window, i, false);
    // A folder button that is hidden takes the destination line with it (a skin without one keeps it).
    if (window.m_aButtons.size() > FolderButton && !window.m_aButtons[FolderButton].IsShown())
        window.SetTextLineText(1, std::string());
    SetShown(window, InstallButton, true);
    window.RefreshHover(false);
}

void CSetup::GiveInstallButtonBack(CSkinWindow& window)
{
    SetShown(window, InstallButton, true);
    SetEnabled(window, InstallButton, true);
    window.RefreshHover(false);
}

void CSetup::ShowResult(CSkinWindow& window, const std::string& message)
{
    window.SetTextLineText(0, std::string());
    if (m_Options.Has(CSetupOptions::AutoExit))
    {
        ShowMessage(message);
        PostQuit();
    }
    else
    {
        window.SetTextLineText(1, message);
        // The line nobody sees is said where someone may read it.
        if (m_bUnattended)
            SayUnattended("Setup: " + ToUtf8Text(message));
    }
    window.SetCursorType(1);
}

void CSetup::ShowMessage(const std::string& text)
{
    ShowChoiceDialog(text, m_Context.m_sTitle, {m_Context.m_Answers[SAnswerTexts::Ok]});
}

bool CSetup::AskRetry(const char* format, const std::string& path, const std::string& why)
{
    char text[1024];
    std::snprintf(text, sizeof(text), format, path.c_str());
    m_sLastError = text;
    std::replace(m_sLastError.begin(), m_sLastError.end(), '\n', ' ');
    // The question keeps its own words; what the system said is in the run's last line (and the
    // job's log line).
    if (!why.empty())
        m_sLastError += " (" + why + ")";
    size_t answer = ShowChoiceDialog(text, m_Context.m_sTitle,
                                     {m_Context.m_Answers[SAnswerTexts::Retry], m_Context.m_Answers[SAnswerTexts::Cancel]});
    return answer == 0;
}

void CSetup::RunInstallFlow(CSkinWindow& window, bool askFolderAgain)
{
    window.SetTracking(false);
    window.SetCursorType(1);
    window.SetTextLineText(0, std::string());
    ResetInstallButtons(window);
    window.Paint();
    SetCurrentFolder(NativePath(m_Options.m_sSourceFolder));

    // Each way out says what the flow came to, for the exit code.
    bool installed = false;
    auto flow = [&]() {
        if (!m_LicenceDialog.Show())
            return SetResult(ESetupResult::Cancelled, "the agreement was declined");
        m_FolderDialog.m_sPath = m_Context.m_sDestination;
        if (!m_FolderDialog.Show())
            return SetResult(ESetupResult::Cancelled, "the folder dialog was cancelled");
        if (CheckAvoidedPrograms())
            return;
        int browser = CheckInternetExplorer();
        if (browser == -1)
        {
            GiveInstallButtonBack(window);
            return SetResult(ESetupResult::Cancelled, "the browser's setup was declined or did not start");
        }
        if (browser == 1)
            return SetResult(ESetupResult::NotStarted, "the browser's setup runs first: start setup again after it");
        m_FolderDialog.m_sPath = m_Context.m_sDestination;
        m_FolderDialog.m_bNoQuestion = m_Options.Has(CSetupOptions::NoDirExistAsk);
        if (askFolderAgain)
        {
            if (!m_FolderDialog.Show())
            {
                if (m_Options.Has(CSetupOptions::AutoInstall))
                    PostQuit();
                return SetResult(ESetupResult::Cancelled, "the folder dialog was cancelled");
            }
        }
        else if (!m_FolderDialog.m_bChosen && !m_FolderDialog.AcceptFolder(m_FolderDialog.m_sPath))
            return SetResult(ESetupResult::Failed, "the folder " + m_FolderDialog.m_sPath + " was not taken");
        if (m_Options.m_sProgramBefore)
        {
            StartAndWait(*m_Options.m_sProgramBefore, false);
            window.Restore();
        }
        if (!HasEnoughDiskSpace())
        {
            ShowResult(window, m_Options.m_asResults[2]);
            GiveInstallButtonBack(window);
            return SetResult(ESetupResult::Failed, "too little free space in " + m_Context.m_sDestination + " for " +
                                                       std::to_string(m_Context.m_iSelectedSize) + " MB");
        }
        window.SetTextLineText(0, m_Context.m_sStartingStatus);
        window.SetCursorType(3);
        std::string source = m_Options.m_sSourceFolder;
        AppendSeparator(source);
        m_sLastError.clear();
        m_bDestinationBusy = false;
        int result = RunInstall(source, m_Options.m_sScriptFolder);
        if (result != 0 && m_bDestinationBusy)
        {
            // Nothing was changed: the other setup's journal is its own to finish.
            ShowResult(window, m_Options.m_asResults[1]);
            GiveInstallButtonBack(window);
            return SetResult(ESetupResult::NotStarted, m_sLastError + ": this run changes nothing");
        }
        if (result != 0)
        {
            const std::string error = m_sLastError.empty() ? std::string() : ": " + m_sLastError;
            ShowResult(window, m_Options.m_asResults[result == 1 ? 3 : 1]);
            const std::string rolledBack = RollBackInstall(window);
            if (result == 1)
                return SetResult(ESetupResult::Cancelled, std::string("another program cancelled the copy (it holds ") +
                                                              "the lock " + CInstallJob::CancelLockName + "); " +
                                                              rolledBack);
            return SetResult(ESetupResult::Failed, "the install failed" + error + "; " + rolledBack);
        }
        window.Paint();
        SetEnabled(window, InstallButton, false);
        if (m_Context.m_pScript && !HasIndeoCodec(*m_Context.m_pScript))
            StartAndWait("iv5setup.exe", true);
        if (m_Options.m_sProgramAfter)
            StartAndWait(*m_Options.m_sProgramAfter, true);
        window.SetCursorType(1);
        if (!CDialogSeam::Stopped())
        {
            SetEnabled(window, m_Options.Has(CSetupOptions::NoStart) ? InstallButton : StartButton, true);
            SetResult(ESetupResult::Done);
            ShowResult(window, m_Options.m_asResults[0]);
        }
        // A run stopped after the copy (at a message of the shortcuts, at the result) has not
        // installed the game: it is undone, as after a stop during the copy.
        if (CDialogSeam::Stopped())
        {
            window.SetTextLineText(1, std::string());
            SetEnabled(window, StartButton, false);
            RollBackInstall(window);
            return;
        }
        if (m_pUndo)
            m_pUndo->Commit();
        m_pUndo.reset();
        installed = true;
    };
    flow();
    if (!installed)
    {
        const std::string folders = RemoveMadeFolders();
        if (!folders.empty())
            AddToReason(folders);
    }
    m_FolderDialog.m_asMadeFolders.clear();
    m_DestinationLock.Release();

    window.SetCursorType(1);
    window.SetTracking(true);
    ResetInstallButtons(window);
    window.Restore();
    window.Paint();
}

void CSetup::ApplyLateSubstitutions(CInfScript& script, const std::string& destination)
{
    ReplaceDestinationToken(script, DestinationToken, destination);
    ReplaceInScript(script, "%WINDOWS%", WindowsFolder());
    ReplaceInScript(script, "%DESKTOP%", DesktopFolder());
}

int CSetup::RunInstall(const std::string& sourceFolder, const std::string& scriptFolder)
{
    CFolderKeeper folder;
    if (!m_Context.m_pScript)
        return 0;
    // A prerequisite that is missing fails the install; it is not reported as done.
    if (!CheckDirectXVersion(*m_Context.m_pScript))
    {
        m_sLastError = "the DirectX the script asks for (DirectXVersion) is not recorded";
        return -1;
    }
    // The destination is put into a copy of the script for this run only, so that an install
    // tried again (after a failure, into another folder) gets its own destination.
    CInfScript script = *m_Context.m_pScript;
    ApplyLateSubstitutions(script, m_Context.m_sDestination);
    if (!LockDestination(m_Context.m_sDestination))
        return -1;

    CInstallJob job;
    job.m_pQuestions = this;
    job.m_fnAfterFileStep = m_fnAfterInstallStep;
    int result = job.BuildFromSection(script, m_Context.m_sInstallSection, sourceFolder, m_Context.m_sDestination);
    if (result == 0 && m_Context.m_sSecondarySection)
        result = job.BuildFromSection(script, *m_Context.m_sSecondarySection, scriptFolder, m_Context.m_sDestination);
    if (!job.m_sFailure.empty())
        m_sLastError = job.m_sFailure;
    // The records are part of the install: a store they cannot go into stops it before the copy.
    if (result == 0 && !CanWriteRecords(script))
        result = -1;
    // Nothing changes before the journal is there to note it.
    if (result == 0 && !BeginUndo(script))
        result = -1;
    if (result == 0)
    {
        job.m_pUndo = m_pUndo.get();
        m_ProgressBar.LoadSkin(script);
        m_ProgressBar.SetVisible(true);
        m_ProgressBar.SetRedraw([this] {
            if (Window())
                Window()->Paint();
            PumpEvents();
        });
        if (Window())
        {
            Window()->SetProgressBar(&m_ProgressBar);
            Window()->SetTextLineText(1, m_Context.m_sCopyingStatus);
        }
        result = job.Run(&m_ProgressBar);
        m_ProgressBar.SetVisible(false);
        if (Window())
        {
            Window()->SetProgressBar(nullptr);
            Window()->Paint();
        }
    }
    std::string records;
    if (result == 0 && !ProcessRegistrySections(m_Store, script, m_Context.m_sInstallSection, m_pUndo.get(), &records))
    {
        m_sLastError = RecordsNotWritten + records;
        result = -1;
    }
    if (result == 0)
    {
        CreateShortcuts(
            script, m_Context.m_sDestination,
            [this](const std::string& text, const std::string& title) {
                ShowChoiceDialog(text, title, {m_Context.m_Answers[SAnswerTexts::Ok]});
            },
            m_pUndo.get());
        if (!RecordFoundFiles())
            result = -1;
    }
    return result;
}

SUndoScope CSetup::UndoScope(const CInfScript& script, const std::string& destination)
{
    SUndoScope scope;
    scope.m_sDestination = NativePath(destination);
    scope.m_asMenuEntries = ShortcutFiles(script, scope.m_asOuterFolders);
    scope.m_aKeys = RegistryKeysNamed(script);
    const std::string productKey = ProductKeyOf(script);
    if (!productKey.empty())
        scope.m_aKeys.emplace_back(ERegistryRoot::LocalMachine, productKey);
    const std::vector<std::string> registered = RegisteredFileNames(script);
    if (!registered.empty())
    {
        scope.m_asOuterFolders.push_back(NativePath(SharedFilesFolder()));
        for (const std::string& name : registered)
            scope.m_asSharedFiles.push_back(NativePath(SharedFilesFolder() + "/" + name));
        scope.m_aKeys.emplace_back(ERegistryRoot::LocalMachine, RegisteredFilesKey);
    }
    scope.m_sStore = m_Store.Folder();
    return scope;
}

bool CSetup::RecoverEarlierRun(const CInfScript& script, const std::string& destination)
{
    SUndoOutcome earlier;
    const std::string native = NativePath(destination);
    const CUndoJournal::EFound found = CUndoJournal::Recover(UndoScope(script, destination), earlier);
    if (found == CUndoJournal::EFound::Busy)
    {
        m_bDestinationBusy = true;
        m_sLastError = "another setup is installing into " + native + " now (it holds its journal " +
                       earlier.m_sJournal + ")";
        return false;
    }
    if (found == CUndoJournal::EFound::None)
        return true;
    constexpr size_t NamedRefusals = 10;
    for (size_t i = 0; i < earlier.m_asRefused.size() && i < NamedRefusals; ++i)
        SetupLogPrintf("Setup: %s: %s is refused\n", earlier.m_sJournal.c_str(), earlier.m_asRefused[i].c_str());
    if (earlier.m_asRefused.size() > NamedRefusals)
        SetupLogPrintf("Setup: %s: %zu more of its lines are refused\n", earlier.m_sJournal.c_str(),
                       earlier.m_asRefused.size() - NamedRefusals);
    if (!earlier.m_sNotFollowed.empty())
        SetupLogPrintf("Setup: %s; setup goes on without it\n", earlier.Describe().c_str());
    else
        SetupLogPrintf("Setup: an earlier run of setup into %s left its journal (it was stopped before its end): %s\n",
                       native.c_str(), earlier.Describe().c_str());
    return true;
}

bool CSetup::LockDestination(const std::string& folder)
{
    const std::string native = WithoutSeparator(NativePath(folder));
    // Held already, unless the folder was removed and made again since (an earlier run's undo
    // removes the folder that run made).
    constexpr int Attempts = 4;
    for (int attempt = 0; attempt < Attempts && !m_DestinationLock.Holds(native); ++attempt)
        switch (m_DestinationLock.TryAcquire(native))
        {
        case CFolderLock::EResult::Acquired:
            break;  // and still the folder the path names (it may have been replaced meanwhile)
        case CFolderLock::EResult::Missing:
            return true;  // nothing there to read or change yet
        case CFolderLock::EResult::Failed:
            SetupLogPrintf("Setup: the folder %s cannot be locked (%s): another setup into it at the same time is "
                           "not kept out\n",
                           native.c_str(), m_DestinationLock.LastError().c_str());
            return true;
        case CFolderLock::EResult::Busy:
            m_bDestinationBusy = true;
            m_sLastError = CUndoJournal::IsHeld(native)
                               ? "another setup is installing into " + native + " now (it holds its journal " + native +
                                     "/" + CUndoJournal::FolderName + "/journal)"
                               : "another setup is at work in " + native + " now (it holds that folder's lock)";
            return false;
        }
    return true;
}

bool CSetup::BeginUndo(const CInfScript& script)
{
    const std::string destination = NativePath(m_Context.m_sDestination);
    if (!RecoverEarlierRun(script, m_Context.m_sDestination))
        return false;
    // That run's undo removes the folder when it had made it: this run makes it again.
    auto made = [this](const std::string& folder) {
        m_FolderDialog.m_asMadeFolders.push_back(folder);
        return true;
    };
    if (!CFileOperations::IsFolder(destination) && !CreateFolderChain(0, destination, made))
    {
        m_sLastError = "cannot make the folder " + destination + " (" + CFileOperations::LastError() + ")";
        return false;
    }
    if (!LockDestination(destination))
    {
        // Another setup took the folder as it was made: what is there is that run's now.
        m_FolderDialog.m_asMadeFolders.clear();
        return false;
    }
    FindFoundFiles(destination);
    m_pUndo = std::make_unique<CUndoJournal>();
    m_pUndo->m_fnAfterNote = m_fnAfterInstallStep;
    if (!m_pUndo->Begin(destination, m_FolderDialog.m_asMadeFolders))
    {
        m_sLastError = m_pUndo->LastError();
        m_pUndo.reset();
        return false;
    }
    // From here the journal removes them when the run is undone.
    m_FolderDialog.m_asMadeFolders.clear();
    return true;
}

bool CSetup::ReadFoundFiles(const std::string& productKey, CFoundFiles& found, bool sayDamaged)
{
    SRegistryValue value;
    if (productKey.empty() ||
        !m_Store.GetValue(ERegistryRoot::LocalMachine, productKey, CFoundFiles::ValueName, value) ||
        value.m_eType != ERegistryType::Text)
        return false;
    std::vector<size_t> damaged;
    found = CFoundFiles::Parse(value.m_sText, damaged);
    if (sayDamaged && !damaged.empty())
    {
        std::vector<std::string> numbers;
        for (size_t i = 0; i < damaged.size() && i < NamedFiles; ++i)
            numbers.push_back(std::to_string(damaged[i]));
        if (damaged.size() > NamedFiles)
            numbers.push_back(std::to_string(damaged.size() - NamedFiles) + " more");
        SetupLogPrintf("Setup: %s %s of HKLM\\%s, %s (what the game's folder held before it was installed), %s\n",
                       damaged.size() == 1 ? "line" : "lines", ListedText(numbers).c_str(), productKey.c_str(),
                       CFoundFiles::ValueName,
                       damaged.size() == 1 ? "is damaged: it keeps nothing" : "are damaged: they keep nothing");
    }
    return true;
}

void CSetup::FindFoundFiles(const std::string& destination)
{
    m_pFoundFiles = std::make_unique<CFoundFiles>();
    // Installed again over an earlier install, the list of that one stands: what it installed is
    // the game's, not the player's.
    CFoundFiles earlier;
    const std::string key = m_Options.m_sProductKey.value_or(std::string());
    const std::string here = CFileOperations::FullPath(destination);
    if (ReadFoundFiles(key, earlier, false) && !here.empty() && CFileOperations::FullPath(earlier.m_sFolder) == here)
    {
        *m_pFoundFiles = std::move(earlier);
        m_pFoundFiles->m_sFolder = destination;
        return;
    }
    m_pFoundFiles->List(destination);
}

bool CSetup::CanWriteRecords(const CInfScript& script)
{
    std::vector<ERegistryRoot> roots;
    for (const auto& [root, key] : UndoScope(script, m_Context.m_sDestination).m_aKeys)
    {
        if (std::find(roots.begin(), roots.end(), root) != roots.end())
            continue;
        roots.push_back(root);
        if (!m_Store.CanWrite(root))
        {
            m_sLastError = RecordsNotWritten + m_Store.LastError();
            return false;
        }
    }
    return true;
}

bool CSetup::RecordFoundFiles()
{
    if (!m_pUndo || !m_pFoundFiles)
        return true;
    CFoundFiles& found = *m_pFoundFiles;
    // What the run wrote or deleted is the game's from now on.
    for (const std::string& path : m_pUndo->NotedEntries())
    {
        std::string relative;
        if (RelativeBelow(found.m_sFolder, path, relative))
            found.Forget(relative);
    }
    const std::string key = m_Options.m_sProductKey.value_or(std::string());
    const size_t files = found.m_Files.size();
    const std::string lost = std::to_string(files) + (files == 1 ? " file" : " files") + " that " +
                             (files == 1 ? "was" : "were") + " in " + found.m_sFolder +
                             " before the install, and an uninstall will take " + (files == 1 ? "it" : "them") +
                             " for the game's";
    if (key.empty())
    {
        if (files > 0)
            SetupLogPrintf("Setup: the script names no ProductKey to record the %s\n", lost.c_str());
        m_pFoundFiles.reset();
        return true;
    }
    // Kept in the journal first: an install undone leaves the list as it was. Without the list an
    // uninstall would take the player's files for the game's: the install is not done.
    std::string why;
    if (!m_pUndo->KeepKeys(m_Store, ERegistryRoot::LocalMachine, key))
        why = m_pUndo->LastError();
    else if (!m_Store.SetText(ERegistryRoot::LocalMachine, key, CFoundFiles::ValueName, found.Format()))
        why = m_Store.LastError();
    m_pFoundFiles.reset();
    if (why.empty())
        return true;
    SetupLogPrintf("Setup: %s: nothing records the %s\n", why.c_str(), lost.c_str());
    m_sLastError = RecordsNotWritten + why;
    return false;
}

std::string CSetup::RollBackInstall(CSkinWindow& window)
{
    window.SetTracking(false);
    window.SetCursorType(3);
    SUndoOutcome undone;
    ShowUninstallDialog(m_Context.m_sTitle, m_Context.m_asUninstallTexts[4], [&](IProgressTarget* progress) {
        if (m_pUndo)
            undone = m_pUndo->RollBack(progress);
    });
    m_pUndo.reset();
    window.SetCursorType(1);
    window.SetTracking(true);
    GiveInstallButtonBack(window);
    const std::string outcome = undone.Describe();
    if (CDialogSeam::Stopped())
        m_sStopNote = "; " + outcome;
    return outcome;
}

std::string CSetup::RemoveMadeFolders()
{
    std::vector<std::string>& made = m_FolderDialog.m_asMadeFolders;
    std::vector<std::string> removed, kept;
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
    {
        if (CFileOperations::KindOf(*folder) != EFileKind::Folder)
            continue;
        (CFileOperations::RemoveFolder(*folder) ? removed : kept).push_back(*folder);
    }
    made.clear();
    std::string note;
    if (!removed.empty())
    {
        // Named outermost first, as they were made.
        std::reverse(removed.begin(), removed.end());
        note = (removed.size() == 1 ? "the folder " : "the folders ") + ListedText(removed) + " it made " +
               (removed.size() == 1 ? "is" : "are") + " removed";
    }
    for (const std::string& folder : kept)
        note += (note.empty() ? "" : "; ") + std::string("the folder ") + folder + " it made stays: it is not empty";
    return note;
}

void CSetup::AddToReason(const std::string& note)
{
    if (CDialogSeam::Stopped())
        m_sStopNote += "; " + note;
    else if (m_Result && *m_Result != ESetupResult::Done)
        m_sResultReason += "; " + note;
}

std::string CSetup::RemovalOutcome(int result, const std::string& removed, const std::string& restRemoved) const
{
    if (result < 0)
        return m_sLastError + ": nothing is removed";
    if (m_asNotRemoved.empty())
        return removed;
    const size_t count = m_asNotRemoved.size();
    std::string line = std::to_string(count) + (count == 1 ? " file" : " files") + " could not be deleted: ";
    for (size_t i = 0; i < count && i < NamedFiles; ++i)
        line += (i > 0 ? ", " : "") + m_asNotRemoved[i];
    if (count > NamedFiles)
        line += " and " + std::to_string(count - NamedFiles) + " more";
    return line + "; " + restRemoved;
}

std::string CSetup::ScriptFile() const
{
    std::string file = m_Options.m_sScriptFolder;
    AppendSeparator(file);
    return file + "setup.inf";
}

std::string CSetup::LanguageSuffix() const
{
    const std::string& name = m_Context.m_sStringsSection;
    return name.size() >= 2 ? name.substr(name.size() - 2) : std::string();
}

int CSetup::StartUninstall(const std::string& folder)
{
    return folder.empty() ? UninstallFirstStage() : UninstallSecondStage(folder);
}

int CSetup::UninstallFirstStage()
{
    if (!m_Context.m_pScript)
    {
        SetResult(ESetupResult::NotStarted, "cannot read " + ScriptFile() + ": " + WhyNoScript());
        return -1;
    }
    const std::string productKey = ProductKeyOf(*m_Context.m_pScript);
    std::string section;
    if (productKey.empty() || ReadMachineValue(m_Store, productKey, "UninstallSection", section, 32) != 0 ||
        section.empty())
    {
        // Nothing names what to remove: nothing is removed. A store that cannot be read is said as
        // such, not taken for one without the records.
        if (!productKey.empty() && !m_Store.LastError().empty())
        {
            SetResult(ESetupResult::NotStarted, "the records of this product (HKLM\\" + productKey +
                                                    ") cannot be read: " + m_Store.LastError() + ": nothing is removed");
            return 0;
        }
        SetResult(ESetupResult::NotStarted, "no uninstall section is recorded for this product (HKLM\\" + productKey +
                                                ", UninstallSection): nothing is removed");
        return 0;
    }
    // A section the script does not have (renamed by a newer script, mistyped) would run as an
    // empty one, and the run would say the product is removed.
    if (!HasSection(*m_Context.m_pScript, section))
    {
        SetResult(ESetupResult::NotStarted, "the uninstall section \"" + section + "\" recorded for this product (HKLM\\" +
                                                productKey + ", UninstallSection) is not in " + ScriptFile() +
                                                ": nothing is removed");
        return 0;
    }
    // The game is where its records say: this setup may be the package's, run again to remove the
    // game, and its own folder is then no folder of the game's.
    const std::string ownFolder = WithoutSeparator(FolderPart(m_sProgramFile));
    std::string recorded;
    ReadMachineValue(m_Store, productKey, "DestinationPath", recorded, 0);
    const std::string removed = recorded.empty() ? ownFolder : WithoutSeparator(recorded);
    // A record no install could have written (a folder that is not whole, the system folder) names
    // nothing of the game's.
    if (!recorded.empty() && (!IsSeparator(recorded[0]) || IsInsideWindowsFolder(recorded)))
    {
        SetResult(ESetupResult::NotStarted, "the folder recorded for this product (HKLM\\" + productKey +
                                                ", DestinationPath), " + recorded +
                                                ", is none setup installs into (a whole path outside the system's "
                                                "folder): nothing is removed");
        return 0;
    }
    if (CFileOperations::FullPath(NativePath(removed)) != CFileOperations::FullPath(NativePath(ownFolder)))
        SetupLogPrintf("Setup: the game's records (HKLM\\%s, DestinationPath) say it is installed in %s: that "
                       "folder is the one to remove, not this setup's own (%s)\n",
                       productKey.c_str(), removed.c_str(), ownFolder.c_str());

    CInfCursor cursor;
    if (FindInfSection(*m_Context.m_pScript, "InstallerSetup", nullptr, cursor))
        ReadMessageKeys(cursor);
    if (CheckAvoidedPrograms())
        return 0;
    if (ShowChoiceDialog(m_Context.m_asUninstallTexts[0], m_Context.m_sTitle,
                         {m_Context.m_Answers[SAnswerTexts::Yes], m_Context.m_Answers[SAnswerTexts::No]}) != 0)
    {
        SetResult(ESetupResult::Cancelled, "the removal was declined");
        return -1;
    }
    // Nothing is changed here: the records and the menu entries go in the second stage, after the
    // files they describe, so that an uninstall that cannot start, or stops, is finished by the next.

    // The second stage runs from a copy in a private folder, so that the installed folder, this
    // program included, can go; the copy removes itself when it is done. It has the script beside
    // it, for a removal stopped after the installed one went, and the installer's name, which the
    // removal deletes last.
    std::string temporary = FindTempFolder();
    if (temporary.empty())
    {
        SetResult(ESetupResult::Failed, "cannot make a folder for the uninstall in " +
                                            CFileOperations::TempBase() + " (" + CFileOperations::LastError() +
                                            "); nothing is removed");
        return -1;
    }
    const std::string program = FileNamePart(m_sProgramFile);
    std::string copy = temporary + program;
    CopyWholeFile(copy, m_sProgramFile);
    CopyWholeFile(temporary + "setup.inf", ScriptFile());
    std::string arguments = "-uninstallpath \"" + removed + "\" -section " + section + " -lang " + LanguageSuffix();
    // Scripted answers go on in the second stage where this one left them.
    if (GetEnvironment("PINWHEEL_SETUP_ANSWERS"))
        SetEnvironment("PINWHEEL_SETUP_ANSWERS", CDialogSeam::ScriptedRest().c_str());
    if (!m_fnRunSecondStage && !StartProgram(&temporary, program, &arguments, m_SecondStage))
    {
        SetResult(ESetupResult::Failed, "cannot start " + copy + "; nothing is removed");
        CFileOperations::DeleteFile(copy);
        CFileOperations::DeleteFile(temporary + "setup.inf");
        CFileOperations::RemoveFolder(WithoutSeparator(temporary));
        return -1;
    }
    // The copy takes over this installer's lock; this one waits for it, so that its exit code
    // says whether the product was removed.
    if (m_Context.m_pInstanceLock)
        m_Context.m_pInstanceLock->Release();
    const int exitCode = m_fnRunSecondStage ? m_fnRunSecondStage(copy, arguments) : m_SecondStage.Wait();
    const bool known = (exitCode >= 0 && exitCode <= int(ESetupResult::Unanswered)) ||
                       exitCode == int(ESetupResult::LockUnusable);
    if (exitCode == 0)
        SetResult(ESetupResult::Done);
    else if (known)
    {
        // The copy's own last line says what it came to, with this code: it stays the last.
        SetResult(ESetupResult(exitCode), "the copy that removes the product (" + copy + ") ended with exit code " +
                                              std::to_string(exitCode));
        m_bReasonSaid = true;
    }
    else
        SetResult(ESetupResult::Failed, "the copy that removes the product (" + copy +
                                            ") ended without saying what it came to (exit code " +
                                            std::to_string(exitCode) + ")");
    return 1;
}

int CSetup::UninstallSecondStage(const std::string& folder)
{
    // In place of a deletion at the next start of the system: a copy started from its private
    // folder by the first stage removes itself and the folder, whatever it came to.
    struct SOwnCopy
    {
        const CSetup& m_Setup;
        ~SOwnCopy()
        {
            if (!m_Setup.RunsFromPrivateCopy())
                return;
            const std::string ownFolder = FolderPart(m_Setup.m_sProgramFile);
            CFileOperations::DeleteFile(m_Setup.m_sProgramFile);
            CFileOperations::DeleteFile(ownFolder + "/setup.inf");
            CFileOperations::RemoveFolder(ownFolder);
        }
    } ownCopy {*this};

    if (!m_Context.m_pScript)
    {
        SetResult(ESetupResult::NotStarted, "cannot read " + ScriptFile() + ": " + WhyNoScript());
        return -1;
    }
    CInfCursor cursor;
    if (FindInfSection(*m_Context.m_pScript, "InstallerSetup", nullptr, cursor))
        ReadMessageKeys(cursor);
    const std::string productKey = ProductKeyOf(*m_Context.m_pScript);
    std::string given = "(-section)";
    // Asked for by the player ("-uninstall -path", AutoUnInstall), not by a first stage: without
    // "-section" the section is the one the records name.
    if (m_Context.m_sInstallSection.empty() && m_Options.m_iMode != -2 && !productKey.empty())
    {
        std::string recorded;
        if (ReadMachineValue(m_Store, productKey, "UninstallSection", recorded, 32) == 0)
        {
            m_Context.m_sInstallSection = recorded;
            given = "recorded for this product (HKLM\\" + productKey + ", UninstallSection)";
        }
        else if (!m_Store.LastError().empty())
        {
            SetResult(ESetupResult::NotStarted, "no uninstall section given (-section), and the records of this "
                                                "product (HKLM\\" + productKey + ") cannot be read: " +
                                                    m_Store.LastError() + ": nothing is removed");
            return 0;
        }
    }
    if (m_Context.m_sInstallSection.empty())
    {
        SetResult(ESetupResult::NotStarted,
                  m_Options.m_iMode == -2 || productKey.empty()
                      ? std::string("no uninstall section given (-section): nothing is removed")
                      : "no uninstall section given (-section), nor recorded for this product (HKLM\\" + productKey +
                            ", UninstallSection): nothing is removed");
        return 0;
    }
    if (!HasSection(*m_Context.m_pScript, m_Context.m_sInstallSection))
    {
        SetResult(ESetupResult::NotStarted, "the uninstall section \"" + m_Context.m_sInstallSection + "\" " + given +
                                                " is not in " + ScriptFile() + ": nothing is removed");
        return 0;
    }
    if (CFileOperations::KindOf(NativePath(folder)) == EFileKind::Missing)
        SetupLogPrintf("Setup: the game's folder %s is not there: the rest of what [%s] names is removed, and its "
                       "records and menu entries with it\n",
                       folder.c_str(), m_Context.m_sInstallSection.c_str());
    int removal = -1;
    ShowUninstallDialog(m_Context.m_sTitle, m_Context.m_asUninstallTexts[4], [&](IProgressTarget* progress) {
        removal = RunUninstallRemoval(folder, *m_Context.m_pScript, progress);
    });
    if (removal < 0)
    {
        // Not said to be removed when it is not.
        SetResult(ESetupResult::Failed, RemovalOutcome(removal, std::string(), std::string()));
        return -1;
    }
    RemoveFolderChain(std::string::npos, folder);
    m_DestinationLock.Release();
    const std::string outcome = RemovalOutcome(
        removal, "everything [" + m_Context.m_sInstallSection + "] names is removed from " + folder,
        "the rest of what [" + m_Context.m_sInstallSection + "] names is removed from " + folder +
            ", and the game's records and menu entries stay until setup -uninstall removes what is left");
    // A stop at the last message comes after the removal, which stands.
    m_sStopNote = "; the removal came before it: " + outcome;
    if (removal == 0)
    {
        // Files that stay are named, and the product is not said to be removed.
        std::string text = "These files could not be removed:";
        for (size_t i = 0; i < m_asNotRemoved.size() && i < NamedFiles; ++i)
            text += "\n" + m_asNotRemoved[i];
        if (m_asNotRemoved.size() > NamedFiles)
            text += "\nand " + std::to_string(m_asNotRemoved.size() - NamedFiles) + " more";
        text += "\nUninstall again once they can be, to remove the rest.";
        SetResult(ESetupResult::Failed, outcome);
        ShowMessage(text);
        return -1;
    }
    if (!m_sRecordsLeft.empty())
    {
        // The files went, the records did not: not said to be removed, and the next uninstall
        // finishes it.
        SetResult(ESetupResult::Failed, outcome + ", but the game's records stay (" + m_sRecordsLeft +
                                            "): setup -uninstall removes them once they can be changed");
        ShowMessage("The game's files are removed, but its records could not be:\n" + m_sRecordsLeft +
                    "\nUninstall again once they can be, to remove them.");
        return -1;
    }
    SetResult(ESetupResult::Done);
    ShowMessage(m_Context.m_asUninstallTexts[3]);
    return 1;
}

int CSetup::RunUninstallRemoval(const std::string& folder, const CInfScript& original, IProgressTarget* progress)
{
    CFolderKeeper keeper;
    m_asNotRemoved.clear();
    m_sRecordsLeft.clear();
    const std::string& section = m_Context.m_sInstallSection;
    if (!HasSection(original, section))
    {
        // An empty job would remove nothing and be taken for a removal.
        m_sLastError = "there is no section [" + section + "] in " + ScriptFile();
        return -1;
    }
    std::string root = folder;
    AppendSeparator(root);
    CInfScript script = original;
    ApplyLateSubstitutions(script, root);
    // No install into the folder works in it meanwhile, nor another removal.
    if (!LockDestination(folder))
        return -1;
    // A re-install killed before its end is undone first: what it replaced comes back, and is
    // then removed as the product's. One still running is left to its end: nothing is removed.
    if (!RecoverEarlierRun(script, folder))
        return -1;

    CInstallJob job;
    job.m_pQuestions = this;
    job.m_fnAfterDelete = m_fnAfterRemovalDelete;
    // The folder, with its lock, stays until its records and menu entries have gone too: an
    // install into it meanwhile is refused, never given a folder whose records then go.
    job.m_sKeptFolder = WithoutSeparator(NativePath(folder));
    if (job.BuildFromSection(script, section, root, root) != 0)
    {
        m_sLastError = "the section [" + section + "] cannot be run in " + folder;
        return -1;
    }
    // The installer and then its script go last: a removal stopped before its end (killed, or
    // refused a file) is finished by running the installer again, or the package's once it is
    // gone (its copy then reads the script here).
    job.DeleteLast({NativePath(root + FileNamePart(m_sProgramFile)), NativePath(root + "setup.inf")});
    SpareFoundFiles(job, script, folder);
    SetCurrentFolder(NativePath(WindowsFolder()));
    job.Run(progress);
    m_asNotRemoved = std::move(job.m_asNotDeleted);
    // The records and the menu entries describe the files: they go only when the files have, so
    // that the next uninstall still finds what to remove.
    if (!m_asNotRemoved.empty())
        return 0;

    // Records that cannot go stay for the next uninstall, which finds the files gone and removes
    // them: the menu entries, which start nothing now, go all the same.
    ProcessRegistrySections(m_Store, script, m_Context.m_sInstallSection, nullptr, &m_sRecordsLeft);
    CInfCursor cursor;
    std::string vendor;
    if (FindInfSection(script, "InstallerSetup", nullptr, cursor))
        ReadInfText(cursor, "Vendor", vendor);
    for (ERegistryRoot root : {ERegistryRoot::LocalMachine, ERegistryRoot::CurrentUser})
        if (!RemoveEmptyVendorKey(m_Store, root, vendor) && m_sRecordsLeft.empty())
            m_sRecordsLeft = m_Store.LastError();
    RemoveShortcuts(script);
    return 1;
}

void CSetup::SpareFoundFiles(CInstallJob& job, const CInfScript& script, const std::string& folder)
{
    auto found = std::make_shared<CFoundFiles>();
    if (!ReadFoundFiles(ProductKeyOf(script), *found, true) || found->IsEmpty())
        return;
    const std::string base = NativePath(folder);
    std::vector<std::string> spared = job.Spare([found, base](const std::string& native, bool isFolder) {
        std::string relative;
        return RelativeBelow(base, native, relative) && (isFolder ? found->HasFolder(relative) : found->HasFile(relative));
    });
    if (spared.empty())
        return;
    std::sort(spared.begin(), spared.end());
    std::vector<std::string> names;
    for (size_t i = 0; i < spared.size() && i < NamedFiles; ++i)
    {
        std::string relative;
        RelativeBelow(base, spared[i], relative);
        names.push_back(relative);
    }
    if (spared.size() > NamedFiles)
        names.push_back(std::to_string(spared.size() - NamedFiles) + " more");
    const bool one = spared.size() == 1;
    SetupLogPrintf("Setup: %zu %s in %s before the game was installed %s left there, with the folders that hold "
                   "%s: %s\n",
                   spared.size(), one ? "file that was" : "files that were", base.c_str(), one ? "is" : "are",
                   one ? "it" : "them", ListedText(names).c_str());
}
