#pragma once

#include "platform/FileOperations.h"
#include "platform/Registry.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class IProgressTarget;

// What a file a run changes is to the player: a file of the game's, or a menu entry.
enum class EUndoKind
{
    File,
    MenuEntry,
};

// One line of a journal, as CUndoJournal writes and reads it (see there).
struct SUndoJournalLine
{
    enum class EVerb
    {
        Folder,
        Gone,
        Made,
        Kept,
        Keys,
        Done,
    };
    EVerb m_eVerb = EVerb::Folder;
    size_t m_uNumber = 0;  // kept, keys: the name of what the journal's folder keeps
    EUndoKind m_eKind = EUndoKind::File;
    std::string m_sPath {};   // a native path; for keys the key's path
    ERegistryRoot m_eRoot = ERegistryRoot::LocalMachine;
    std::vector<size_t> m_aPlaces {};  // keys: the place of each key kept among its root's
    std::string m_sStore {};           // keys: the store's folder
};
std::string FormatUndoJournalLine(const SUndoJournalLine& line);
// false for a line that is none of the journal's (damaged).
bool ParseUndoJournalLine(std::string_view text, SUndoJournalLine& line);

// The first line of a journal: the folder the run went into, as its lines name it, and which
// folder that was (device and inode), so that a journal copied or moved with its folder is known
// for another place's.
struct SUndoJournalHeader
{
    uint64_t m_uDevice = 0;
    uint64_t m_uInode = 0;
    std::string m_sDestination;  // native, without a trailing "/"
};
std::string FormatUndoJournalHeader(const SUndoJournalHeader& header);
// false for a line that is no header of this setup's journals (an earlier one's says no place).
bool ParseUndoJournalHeader(std::string_view text, SUndoJournalHeader& header);

// What a journal found on disk may undo: what a run into its destination could have changed, by
// the script of the run that finds it (the package's, or the installed one). A journal that names
// anything else (a file elsewhere, another program's records, another store) is not followed.
struct SUndoScope
{
    std::string m_sDestination;                // native
    std::vector<std::string> m_asMenuEntries;  // the desktop entry files the script's shortcuts make
    std::vector<std::string> m_asSharedFiles;  // the registered files' copies in the shared folder
    // Folders outside the destination that a run makes when they are missing, with those above
    // them: the menu entries' folders and the shared folder.
    std::vector<std::string> m_asOuterFolders;
    // The record key trees the script writes or deletes (its product key among them), which the
    // run keeps from the highest key it makes.
    std::vector<std::pair<ERegistryRoot, std::string>> m_aKeys;
    std::string m_sStore;  // the folder of the player's own store
};

// What an undone run came to: what it had made and is removed, what it had replaced (or deleted)
// and is put back, and what could not be undone.
struct SUndoOutcome
{
    int m_iFilesRemoved = 0;
    int m_iEntriesRemoved = 0;  // menu entries (shortcuts)
    int m_iFoldersRemoved = 0;
    int m_iFilesPutBack = 0;
    int m_iEntriesPutBack = 0;
    int m_iFoldersMadeAgain = 0;  // folders the run had removed
    bool m_bRecords = false;      // registry keys it changed are as before it
    // Folders it made that stay: something not of the run is in them.
    std::vector<std::string> m_asFoldersKept;
    // What could not be undone, each "path (why)".
    std::vector<std::string> m_asFailures;
    // Where what could not be put back is kept (the journal stays with it), or "".
    std::string m_sKeptIn;
    // A journal found whose run had ended (only its clearing was cut short): nothing was undone.
    bool m_bRunHadEnded = false;
    // The journal found (Recover), and the lines of it that name what no run into its folder
    // changes, each "line <n> (<the line's change>)".
    std::string m_sJournal;
    std::vector<std::string> m_asRefused;
    // Why nothing of the journal found was followed ("" when it was); where it was then put, with
    // what it kept, out of the way of the runs to come ("" when it could not be moved: why is in
    // m_asFailures and it stays in m_sKeptIn).
    std::string m_sNotFollowed;
    std::string m_sSetAside;

    // In words, for the run's last line: "what the run made is removed (3 files and 2 folders);
    // what it replaced is put back (1 file); the records it changed are as before", or "nothing
    // had been copied", followed by what could not be undone; for a journal not followed, why and
    // where it is kept.
    std::string Describe() const;
};

// The journal of an install run, so that a stopped or failed run can be undone, touching only
// what it did. Before each change the run notes it, and the journal keeps what the change would
// lose: a file or link that is replaced or deleted is first moved aside into a folder of the
// run's own inside the destination (on another file system, copied there whole first); the
// registry keys it changes are kept as they were, from the highest key the change would make.
// A file the copy replaces keeps its place until the new one, written whole under a temporary
// name beside it, is renamed over it: the journal keeps a second name of the old one. Folders it
// makes, temporaries and files where nothing was are noted. Each note is a line written to the
// journal file before its change, so that a run killed between any two steps leaves a journal
// that says all it changed; the next run into that destination (Recover) finishes it.
//
// Journal lines (paths with bytes up to the blank, "%" and DEL as %XX), after the header:
//   folder <path>                      a folder about to be made
//   gone <path>                        a folder about to be removed
//   made <file|entry> <path>           a file about to be made where nothing was
//   kept <n> <file|entry> <path>       the entry at path about to be moved to <n> (or, replaced
//                                      by a rename, linked or copied there)
//   keys <n> <root> <path> <places>    the key tree of path, as <n> holds it, before it changes
//   done                               the run has ended: what was kept goes
// The run holds the kernel's lock on its journal file from Begin to its end, so that another run
// into the same folder (whatever its lock folder) never takes a live run's journal for a stopped
// one's; a journal whose lock is free is a stopped run's.
class CUndoJournal
{
public:
    // The run's own folder inside its destination; a name with a dot, which no tree walks.
    static constexpr const char* FolderName = ".pinwheel-setup-undo";

    using EKind = EUndoKind;

    CUndoJournal() = default;
    // A journal neither committed nor rolled back stays on disk, as a kill would leave it.
    ~CUndoJournal() = default;
    CUndoJournal(const CUndoJournal&) = delete;
    CUndoJournal& operator=(const CUndoJournal&) = delete;

    // Starts the journal of a run into destination, an existing folder (native path): makes the
    // run's folder there, with the journal locked, and notes the folders made for the run before
    // it (madeFolders, native, outermost first). false, with LastError, when it cannot (nothing of
    // it is left then), or when an earlier run's journal is there (Recover it first).
    bool Begin(const std::string& destination, const std::vector<std::string>& madeFolders);
    bool IsOpen() const { return m_File.IsOpen(); }
    const std::string& Folder() const { return m_sFolder; }

    // Each of these comes before its change; false, with LastError, when the journal cannot note
    // or keep it, and then the change must not be made. Without an open journal each is true and
    // does nothing.
    // A folder the run is about to make.
    bool NoteFolder(const std::string& path);
    // An empty folder the run is about to remove.
    bool NoteFolderRemoved(const std::string& path);
    // The entry at path is about to be replaced (create) or deleted: a file or link there is moved
    // aside; where nothing is, a file the run makes is noted. The first time for each path: a
    // path the run has written already is its own.
    bool Keep(const std::string& path, EKind kind, bool create);
    // The file or link at path is about to be replaced by a new file renamed over it: it is kept
    // under a second name in the journal's folder (a whole copy where no link can be made) and
    // stays in its place until then, so that the path names the old file or the new one at every
    // moment. Where nothing is, a file the run makes is noted. A folder, a FIFO or a device is no
    // file to keep: the write refuses it. The first time for each path, as Keep.
    bool KeepForReplace(const std::string& path, EKind kind);
    // A temporary the run is about to make (where nothing has the name) beside a file and rename
    // over it once whole, so that a run stopped before the rename leaves it to the undo.
    bool NoteTemporary(const std::string& path, EKind kind);
    // The registry key path under root is about to change.
    bool KeepKeys(CRegistryStore& store, ERegistryRoot root, const std::string& path);

    // The run is done: what was kept goes, with the journal and its folder.
    void Commit();
    // Undoes the run by the changes it noted, its last change first: removes what it made, puts
    // back what it replaced or removed; then its folder goes, and the folders it made that are
    // empty.
    SUndoOutcome RollBack(IProgressTarget* progress);

    enum class EFound
    {
        None,   // no journal in the folder
        Found,  // undone, cleared (its run had ended) or, not followed, set aside: the outcome says
        Busy,   // a live run holds it: nothing was done
    };
    // The journal a run into the scope's destination left when it was stopped before its end
    // (killed): undone (or, when that run had ended, cleared). A journal that names anything
    // outside the scope, that was recorded for another folder or says not which, or that is
    // damaged or no file setup writes, is not followed at all: it is moved aside in the
    // destination with what it kept, and the next run starts afresh.
    static EFound Recover(const SUndoScope& scope, SUndoOutcome& outcome);

    // Whether a live run holds the journal in destination (native): a query, it takes nothing.
    static bool IsHeld(const std::string& destination);

    const std::string& LastError() const { return m_sLastError; }
    // Every path of a file or link the run has noted it makes, replaces or deletes (native).
    const std::set<std::string>& NotedEntries() const { return m_Noted; }

    // Called after each note is written, before its change is made (a test kills the run there).
    std::function<void()> m_fnAfterNote;

private:
    bool Note(const SUndoJournalLine& line);
    bool NoteText(const std::string& line);
    bool Fail(const std::string& what);
    std::string KeptName(int number) const;
    // The lines Keep and KeepForReplace write: a file the run makes where nothing is, noted as the
    // run's own; an entry kept by the next number, whose name in the journal's folder comes back.
    bool NoteMade(const std::string& path, EKind kind);
    bool NoteKept(const std::string& path, EKind kind, std::string& kept);
    // Takes back what a Begin that failed had made.
    void Abandon();

    CFileHandle m_File;
    CFolderHandle m_Destination;
    CFolderHandle m_Held;  // the journal's folder
    std::string m_sRoot;   // the destination, as the lines name it
    std::string m_sFolder;
    // The changes noted, which a roll-back undoes.
    std::vector<SUndoJournalLine> m_aLines;
    std::string m_sLastError;
    int m_iLastNumber = 0;
    std::set<std::string> m_Noted;
    std::vector<std::pair<ERegistryRoot, std::string>> m_aKeptKeys;
};
