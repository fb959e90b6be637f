#pragma once

#include "platform/ChildProcess.h"
#include "platform/FileLock.h"
#include "platform/LockFile.h"
#include "platform/Registry.h"
#include "setup/Dialogs.h"
#include "setup/InfScript.h"
#include "setup/InstallJob.h"
#include "setup/ProgressBar.h"
#include "setup/SkinWindow.h"
#include "setup/UndoJournal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFoundFiles;
class CSplashWindow;

// The first of the installer's two records: the command line's choices and the settings of
// "InstallerSetup" read at start.
struct CSetupOptions
{
    static constexpr uint32_t Force = 1u << 0;
    static constexpr uint32_t GetDirOn = 1u << 2;
    static constexpr uint32_t NoDirButton = 1u << 3;
    static constexpr uint32_t NoStart = 1u << 4;
    static constexpr uint32_t AutoExit = 1u << 5;
    static constexpr uint32_t NoDirExistAsk = 1u << 7;
    static constexpr uint32_t Autorun = 1u << 8;
    static constexpr uint32_t AutoInstall = 1u << 9;

    struct SBrowserSetup
    {
        std::string m_sFolder;
        std::string m_sProgram;
        std::string m_sArguments;
        int m_iVersion = 0;
        std::string m_sQuestion;
        std::string m_sAccept;
        std::string m_sDecline;
        std::string m_sCannotStart;
    };

    int m_iMode = 0;  // 0 install, -1 uninstall ("-uninstall"), -2 second uninstall stage
    std::optional<std::string> m_sCommandLine;
    std::optional<std::string> m_sProgramBefore;
    std::optional<std::string> m_sProgramAfter;
    std::optional<std::string> m_sProductKey;
    std::optional<std::string> m_sExitMutex;
    std::vector<int> m_aSizes;
    std::string m_sSourceFolder;
    std::string m_sScriptFolder;
    std::string m_asResults[4];  // success, failure, too little space, cancelled
    std::string m_sDiscMessage;
    SBrowserSetup m_BrowserSetup;
    uint32_t m_uFlags = 0;

    bool Has(uint32_t flag) const { return (m_uFlags & flag) != 0; }
};

// The second record: the running installer's state.
struct CSetupContext
{
    std::unique_ptr<CInfScript> m_pScript;
    std::unique_ptr<CLockFile> m_pInstanceLock;
    std::unique_ptr<CLockFile> m_pHeldLock;
    std::unique_ptr<CSkinWindow> m_pMainWindow;
    std::string m_sInstallSection;
    std::optional<std::string> m_sSecondarySection;
    std::string m_sStringsSection;
    std::string m_sDestination;
    std::string m_sProgramPath;
    int m_aiDisplayModes[3] = {-1, -1, -1};  // installer, started program, on closing
    std::string m_asUninstallTexts[5];
    std::string m_sTitle;
    std::string m_sAvoidMessage;
    std::string m_sAvoidWindow;
    std::string m_sAvoidClass;
    std::string m_sAvoidMutexHeld;
    std::string m_sAvoidMutexBlocking;
    SAnswerTexts m_Answers = SAnswerTexts::Defaults();
    std::string m_sStartingStatus;
    std::string m_sCopyingStatus;
    int m_iScreenWidth = 0;
    int m_iScreenHeight = 0;
    int m_iSelectedSize = 0;
    std::string m_sTempFolder;
    std::vector<std::string> m_asTempFiles;
};

// What a run of the installer came to: its exit code.
enum class ESetupResult : int
{
    Done = 0,        // installed, removed, or the installed program started
    NotStarted = 1,  // the work could not begin: no script, no disc, no window, another setup runs...
    Failed = 2,      // the install (rolled back) or the removal failed
    Cancelled = 3,   // by the user, or by another program through the cancel lock
    Unanswered = 4,  // an unattended run stopped where a decision was needed (CDialogSeam)
    LockUnusable = 255,  // the folder of the installer's locks cannot be used
};

// The installer: its start, its windows and the flows behind the buttons. One object per run.
class CSetup : public ISkinHost, public IJobQuestions
{
public:
    CSetup();
    ~CSetup() override;

    // The program's entry: returns the exit code, and says why on standard error when it is
    // not 0.
    int Run(const std::vector<std::string>& arguments);
    // What the run has come to so far (the last outcome counts), and the exit code it gives:
    // a stopped unattended run gives 4 whatever it came to after the stop, which its reason
    // then says.
    void SetResult(ESetupResult result, std::string reason = std::string());
    int ExitCode() const;
    std::string ExitReason() const;

    // Start-up and configuration.
    void ParseCommandLine(const std::vector<std::string>& words);
    bool LoadScript();
    // -1 failure, 1 the installer's work is done, 0 go on.
    int ReadInstallerSettings();
    void ReadMessageKeys(CInfCursor& cursor);
    bool FindSourceVolume(const std::string& label);
    void ChooseLanguage(CSkinWindow& window, const std::string& stringsSection);
    void SetUpMainWindow();
    void SetDisplayMode(int mode);
    bool IsProductInstalled();

    // Prerequisite checks and program starts.
    bool CheckAvoidedPrograms();
    int CheckInternetExplorer();
    bool HasEnoughDiskSpace();
    bool CheckDirectXVersion(const CInfScript& script);
    bool HasIndeoCodec(const CInfScript& script);
    // Starts program in folder; a started program is returned in child. false when it could not start.
    bool StartProgram(const std::string* folder, const std::string& program, const std::string* arguments,
                      CChildProcess& child);
    // Starts and waits; the window minimised for it when asked.
    void StartAndWait(const std::string& program, bool minimise);

    // Button roles and flows.
    int OnExitButton(CSkinWindow& window);
    int OnInstallButton(CSkinWindow& window);
    int OnStartButton(CSkinWindow& window);
    int OnReadmeButton(CSkinWindow& window);
    int OnWebPageButton(CSkinWindow& window);
    int OnFolderButton(CSkinWindow& window);
    int OnInstallTypeButton(CSkinWindow& window);
    void RunInstallFlow(CSkinWindow& window, bool askFolderAgain);
    void ResetInstallButtons(CSkinWindow& window);
    void ShowResult(CSkinWindow& window, const std::string& message);
    // 0 done, 1 cancelled, -1 failed.
    int RunInstall(const std::string& sourceFolder, const std::string& scriptFolder);
    // 1 done, 0 or -1 stopped.
    int StartUninstall(const std::string& folder);
    // 1 done; 0 done but for files that could not be deleted (m_asNotRemoved); -1 nothing was
    // removed: the script has no such section, or it cannot be built (a folder it names cannot
    // be entered), as m_sLastError says.
    int RunUninstallRemoval(const std::string& folder, const CInfScript& script, IProgressTarget* progress);

    // Questions of the copy engine: Retry or Cancel.
    bool AskRetry(const char* format, const std::string& path, const std::string& why) override;
    // A message with the title and the answer OK.
    void ShowMessage(const std::string& text);

    // The message loop's parts: one window event handled, and the events that wait taken while
    // work goes on (the main window repaints, its clicks wait).
    void HandleEvent(const SWindowEvent& event);
    void PumpEvents();
    void PostQuit() { m_bQuit = true; }
    bool QuitPosted() const { return m_bQuit; }

    // ISkinHost
    void OnSkinShown() override;
    void OnSkinClosing() override;
    void OnSkinDestroyed() override;
    bool StartButtonProgram(const std::string& folder, const std::string& program, const std::string& arguments,
                            CChildProcess& child) override;
    std::string TempFolder() override;
    void RememberTempFile(const std::string& path) override;

    CSetupOptions m_Options;
    CSetupContext m_Context;
    CRegistryStore m_Store;
    CFolderDialog m_FolderDialog;
    CLicenceDialog m_LicenceDialog;
    CSkinProgressBar m_ProgressBar;
    // The language window before the main window replaces it (they are one window).
    std::unique_ptr<CSkinWindow>& Window() { return m_Context.m_pMainWindow; }

    // Seams: windows on the screen (false in tests without a display), how a document or folder is
    // opened (xdg-open), the free space of a folder's file system, where removable media are
    // mounted, the installer's own program file.
    bool m_bOnScreen = true;
    // Nobody is at a window (no display, or PINWHEEL_HEADLESS): set by Run. The dialogs answer by
    // script, the screen's mode stays, results are written to standard error, and the run ends
    // when its work has (an install needs AutoInstall: nobody can press the button).
    bool m_bUnattended = false;
    std::function<void(const std::string&)> m_fnOpenDocument;
    std::function<bool(const std::string&, uint64_t&)> m_fnFreeBytes;
    std::vector<std::string> m_asMediaFolders;
    std::string m_sProgramFile;
    // The second uninstall stage, started by the first, and the program the start button
    // started (they run on after the installer ends).
    CChildProcess m_SecondStage;
    CChildProcess m_StartedProgram;
    // The last file error asked about, or the prerequisite found missing, for the reason a failed
    // install gives.
    std::string m_sLastError;
    // The files the last removal could not delete, each "path (why)".
    std::vector<std::string> m_asNotRemoved;
    // Why the last removal, its files gone, could not remove the game's records ("" when it did).
    std::string m_sRecordsLeft;
    // The journal of the install under way, from its copy until it is done (committed) or undone.
    std::unique_ptr<CUndoJournal> m_pUndo;
    // ForceInstall in the script (not "-force" alone): the start button stays usable.
    bool m_bForceInstallKey = false;
    // The install found another setup at work in its destination and changed nothing.
    bool m_bDestinationBusy = false;
    // Called after each file a removal deletes, or fails to, and after each folder it removes (or
    // leaves) at its end (a test stops or kills the run there).
    std::function<void()> m_fnAfterRemovalDelete;
    // Called after each step of an install on a file: a source counted, a note of its journal, a
    // file it replaces kept, a block written, a new file in its place (a test stops or kills the
    // run there).
    std::function<void()> m_fnAfterInstallStep;
    // Runs the second uninstall stage, the program copied into its private folder with these
    // arguments, in place of starting it and waiting for it; its exit code (a test runs it in its
    // own process).
    std::function<int(const std::string& program, const std::string& arguments)> m_fnRunSecondStage;

    // Whether this is the second uninstall stage's copy, in the private folder the first stage
    // made for it (which it removes as it ends).
    bool RunsFromPrivateCopy() const;

private:
    // Cleans up and gives the exit code, said with its reason on standard error when not 0.
    int Finish();
    void Cleanup();
    void BindMainButtons(CSkinWindow& window);
    void GiveInstallButtonBack(CSkinWindow& window);
    void ApplyLateSubstitutions(CInfScript& script, const std::string& destination);
    int UninstallFirstStage();
    int UninstallSecondStage(const std::string& folder);
    // Undoes a failed, cancelled or stopped install by its journal: what it made goes, what it
    // replaced comes back, and its records and menu entries are as before it; what that came to,
    // for the run's last line.
    std::string RollBackInstall(CSkinWindow& window);
    // Takes the lock of the game's folder (native or not) before anything in it is read or
    // changed, and holds it to the run's end, so that two setups into one folder (an install and
    // an uninstall, from two sessions) never work in it at once: false, with m_sLastError and
    // m_bDestinationBusy, when another holds it. A folder not there yet is locked once made.
    bool LockDestination(const std::string& folder);
    // Finishes the journal an earlier run into the destination left (killed), then starts this
    // run's, taking over the folders the folder dialog made; false with m_sLastError (and
    // m_bDestinationBusy when a live run into the destination holds its journal).
    bool BeginUndo(const CInfScript& script);
    // What a journal found in destination may undo, by the script (its substitutions made).
    SUndoScope UndoScope(const CInfScript& script, const std::string& destination);
    // Finishes the journal a run into destination left, and says what came of it; false (with
    // m_sLastError) when a live run holds it.
    bool RecoverEarlierRun(const CInfScript& script, const std::string& destination);
    // What the destination holds before the install (the player's files), or the list an earlier
    // install into it recorded; recorded under the product key once the install is done, less
    // what it wrote.
    void FindFoundFiles(const std::string& destination);
    // false, with m_sLastError, when the list cannot be recorded.
    bool RecordFoundFiles();
    // Whether every root of the store that an install by the script changes can take its records
    // now; false, with m_sLastError naming the store's file and why.
    bool CanWriteRecords(const CInfScript& script);
    // The list recorded under productKey, its damaged lines said when asked; false when there is
    // none.
    bool ReadFoundFiles(const std::string& productKey, CFoundFiles& found, bool sayDamaged);
    // Leaves out of a removal of folder what was there before the game was installed, and says so.
    void SpareFoundFiles(CInstallJob& job, const CInfScript& script, const std::string& folder);
    // Why the script could not be read, for the line that says so.
    std::string WhyNoScript() const;
    // The folders the folder dialog made for an install that did not happen go again, when
    // empty; what became of them, in words ("" when it made none).
    std::string RemoveMadeFolders();
    // A note added to what the run's last line says (after a stop's reason, or a failure's).
    void AddToReason(const std::string& note);
    // What a removal that returned result came to, in words: removed when it took everything,
    // else the files that stay (a few named) and restRemoved.
    std::string RemovalOutcome(int result, const std::string& removed, const std::string& restRemoved) const;
    // The script's file, as a line names it.
    std::string ScriptFile() const;
    std::string LanguageSuffix() const;

    void ChooseLanguageUnattended();

    std::unique_ptr<CSplashWindow> m_pSplash;
    CFolderLock m_DestinationLock;
    std::unique_ptr<CFoundFiles> m_pFoundFiles;
    bool m_bQuit = false;
    std::optional<ESetupResult> m_Result;
    std::string m_sResultReason;
    // Said after a stop's reason: what the run did once it had stopped (rolled back, or had
    // removed the product before).
    std::string m_sStopNote;
    // The second uninstall stage said the run's last line itself, with the code this one ends with.
    bool m_bReasonSaid = false;
};
