#pragma once

#include "platform/LockFile.h"
#include "setup/InfScript.h"
#include "setup/SetupFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CUndoJournal;

// Where a running job reports its progress: Start with the total of units, Step per unit done,
// Update to show the window that displays it (and keep the installer's windows painted).
class IProgressTarget
{
public:
    virtual ~IProgressTarget() = default;
    virtual void Start(int total) = 0;
    virtual void Step() = 0;
    virtual void Update() = 0;
};

// What the copy engine asks the user and whom it tells: Retry or Cancel questions.
class IJobQuestions
{
public:
    virtual ~IJobQuestions() = default;
    // The error text formatted with the path; why: what the system said of it ("" when nothing).
    // true to retry, false to give up.
    virtual bool AskRetry(const char* format, const std::string& path, const std::string& why) = 0;
};

struct SJobFolder
{
    std::string m_sPath;
    size_t m_uStart = 0;  // how much of the path is taken to exist already
    bool m_bRemove = false;
};

struct SJobFile
{
    std::string m_sDestination;
    std::string m_sSource;
    uint64_t m_uSize = 0;
};

// An install section turned into work: folders to create (and to remove at the end), files to
// copy, to delete and to copy and register, counted in progress units.
class CInstallJob
{
public:
    // The job's cancel lock: another program holding a lock of this name stops the job.
    static constexpr const char* CancelLockName = "DORVEXbreak";

    CInstallJob();

    // 0 built, 1 cancelled, -1 error. destinationRoot is what "%65600%" stood for.
    int BuildFromSection(const CInfScript& script, const std::string& section, const std::string& sourceFolder,
                         const std::string& destinationRoot);
    // 0 done, 1 cancelled, -1 error.
    int Run(IProgressTarget* progress);
    // One file copied in 64 KB blocks with the source's times and permissions, written whole
    // beside the file it replaces and renamed over it; 0 or -1.
    int CopyFileBlocks(const SJobFile& entry, IProgressTarget* progress);
    bool IsCancelled();
    // The deletes of these files (native paths) moved to the end of the removal, in their order.
    void DeleteLast(const std::vector<std::string>& natives);
    // Spares what kept says is to stay (native path, whether it is a folder): its delete is left
    // out, and the folder is never removed, nor is a parent removed through it. Returns the files
    // spared that are there.
    std::vector<std::string> Spare(const std::function<bool(const std::string& native, bool folder)>& kept);

    std::vector<SJobFolder> m_aFolders;
    std::vector<SJobFile> m_aCopies;
    std::vector<SJobFile> m_aDeletes;
    std::vector<SJobFile> m_aRegistered;
    int m_iTotal = 0;
    // The deletes that failed, each "path (why)": the run goes on past them (a file that was not
    // there counts as deleted).
    std::vector<std::string> m_asNotDeleted;

    // Why the build failed where no question could help (a tree that would be copied into itself,
    // a file onto itself); "" otherwise.
    std::string m_sFailure;

    IJobQuestions* m_pQuestions = nullptr;
    // The run's journal: each change is noted (and what it replaces kept) before it is made, so
    // that the run can be undone. None for a removal, which is not undone.
    CUndoJournal* m_pUndo = nullptr;
    // Cursor changes of the run (busy during it).
    std::function<void(bool busy)> m_fnBusyCursor;
    // Called after each file the run deletes, or fails to, and after each folder it removes (or
    // leaves) at its end (a test stops or kills the run there).
    std::function<void()> m_fnAfterDelete;
    // Called after each step of the job on a file: a source counted as the job is built; as it
    // runs, the file a copy replaces kept, each block written, the new file in its place (a test
    // stops or kills the run there).
    std::function<void()> m_fnAfterFileStep;
    // A folder (native, without a trailing "/") the run never removes, nor a parent through it:
    // its caller removes it once everything else is done.
    std::string m_sKeptFolder;

private:
    void AddFolder(const std::string& path, size_t start, bool remove);
    int CountFile(SJobFile& entry);
    int WalkTree(const std::string& folder, const std::string& destination, bool remove);
    void InstallShared(const SJobFile& entry);
    bool Retry(const char* format, const std::string& path, const std::string& why);
    // A file error: said in the setup log, "cannot <what> <native>: <why>", then asked about.
    bool RetryFileError(const char* format, const std::string& path, const char* what, const std::string& native,
                        const std::string& why);
    // The journal's note before a folder is made or removed (none without a journal).
    FFolderStep NoteMaking();
    FFolderStep NoteRemoving();
    void AfterFileStep();

    std::string m_sListFolder;  // destination folder of the list section handled last
    std::function<bool(const std::string& native, bool folder)> m_fnKept;
};

// Progress units of a file of that size: its 64 KB blocks, rounded up.
int BlocksOf(uint64_t size);

// The file names of the registered files the script lists (in any section a CopyRgFiles lists):
// what its installs may copy into the shared folder.
std::vector<std::string> RegisteredFileNames(const CInfScript& script);

// The store key under which shared libraries installed by a job record their registration.
constexpr const char* RegisteredFilesKey = "Software\\Pinwheel\\RegisteredFiles";
