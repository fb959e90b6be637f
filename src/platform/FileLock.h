#pragma once

#include <string>

// An exclusive lock on a file, held by one lock object of one process at a time. It is the
// kernel's advisory lock on the open file (flock), so it ends with the process however the
// process ends: a lock file left behind by a process that died locks nothing.
class CFileLock
{
public:
    enum class EResult
    {
        Acquired,
        Busy,    // another process, or another lock object of this one, holds it
        Failed,  // the file could not be made or opened (a read-only folder, say)
    };

    CFileLock() = default;
    ~CFileLock() { Release(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Takes the lock, making the file when it is missing (never through a symbolic link), and
    // writes this process's id into it; with wait, blocks until the holder lets go. A relative
    // path is taken from the current folder of this moment. Busy (only without wait): the holder's
    // process id is in HolderId() (0 when it cannot be told). Failed: the system's reason is in
    // LastError().
    EResult Acquire(const std::string& path, bool wait = false);
    // Removes the file and lets the lock go; nothing when it is not held.
    void Release();

    bool IsHeld() const { return m_iFile >= 0; }
    // True when some lock object holds the file at path (a query: it takes nothing).
    static bool IsHeldElsewhere(const std::string& path);
    int HolderId() const { return m_iHolderId; }
    const std::string& LastError() const { return m_sLastError; }

private:
    int m_iFile = -1;
    int m_iHolderId = 0;
    std::string m_sPath;
    std::string m_sLastError;
};

// The kernel's advisory lock on a folder itself (flock of the folder, opened for reading): nothing
// is made in the folder, and every program that locks the folder meets the lock, whatever its lock
// folder (another session's). It ends with the process however the process ends.
class CFolderLock
{
public:
    enum class EResult
    {
        Acquired,
        Busy,     // another process, or another lock object of this one, holds it
        Missing,  // nothing is at the path, or no folder
        Failed,   // the folder cannot be opened, or its file system keeps no locks: LastError()
    };

    CFolderLock() = default;
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Takes the lock of the folder path names (links followed) without waiting, and keeps it
    // until Release, also when the folder is removed meanwhile.
    EResult TryAcquire(const std::string& path);
    void Release();
    bool IsHeld() const { return m_iFolder >= 0; }
    // Whether path names the folder held now (one removed and made again is another).
    bool Holds(const std::string& path) const;
    const std::string& LastError() const { return m_sLastError; }

private:
    int m_iFolder = -1;
    std::string m_sLastError;
};
