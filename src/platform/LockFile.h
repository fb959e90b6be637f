#pragma once

#include "platform/FileLock.h"

#include <string>

// Named locks that programs of one user see alike: the stand-in for named mutexes. A lock is a
// file in the lock folder held with flock, so a lock whose holder dies is free again. Two
// CLockFile objects of the same name exclude each other also inside one process (each is a
// CFileLock on its file).
// The folder is $PINWHEEL_LOCK_DIR, else $XDG_RUNTIME_DIR/pinwheel-locks, else
// /tmp/pinwheel-locks-<uid>; a folder in a shared place must belong to the user and be private.
class CLockFile
{
public:
    explicit CLockFile(std::string name) : m_sName(std::move(name)) {}
    ~CLockFile() { Release(); }
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Takes the lock when it is free; false when another holder has it (or the folder is unusable).
    bool TryAcquire();
    // Waits until the lock is free and takes it.
    bool Acquire();
    void Release() { m_Lock.Release(); }
    bool IsHeld() const { return m_Lock.IsHeld(); }
    const std::string& Name() const { return m_sName; }

    // True when someone holds a lock of that name (never this caller afterwards).
    static bool IsHeldElsewhere(const std::string& name);
    static std::string Folder();
    // The file of a name: characters other than letters, digits, "-", "_" and "." are written
    // as "%" and two hex digits, so any name gives one plain file name.
    static std::string FileOf(const std::string& name);

private:
    bool Lock(bool wait);

    std::string m_sName;
    CFileLock m_Lock;
};
