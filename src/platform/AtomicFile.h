#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Files that are rewritten whole (settings, levels, the registry store, caches) are written to a
// temporary file beside the old one ("<name>.tmp-XXXXXX"), flushed, synced and renamed over it.
// A kill or a full disk at any moment leaves the old file or the new one, never a cut one; a
// write that fails removes its temporary and leaves the old file as it was. Paths are taken as
// they are (engine paths go through CFileSystem::ResolvePath first). A path that is a symbolic
// link rewrites the file the link points at, and the link stays. A FIFO, a device or a folder in
// the file's place (or named by the link) is refused, never replaced: "<path>: it is a FIFO".
class CAtomicFile
{
public:
    // The permissions of a file made new: what the old file had, or 0666 less the umask.
    static constexpr int KeepMode = -1;

    CAtomicFile() = default;
    // A file never committed is abandoned.
    ~CAtomicFile() { Abandon(); }
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Makes the temporary for path, open for reading and writing from its start (as "wb+").
    // False, with the reason in Error(), when the file cannot be written: its folder is missing
    // or not writable, or the file is read-only or not a regular file.
    bool Open(const std::string& path, int mode = KeepMode);
    // The open temporary; null when Open failed or after Commit or Abandon.
    FILE* File() const { return m_pFile; }
    // Flushes and syncs the temporary and renames it over the file. False, with the reason, when
    // any write since Open or any of these steps failed; the old file is then left untouched.
    bool Commit();
    // Closes and removes the temporary; the old file stays.
    void Abandon();

    // Why the last Open or Commit failed: "<path>: <reason>".
    const std::string& Error() const { return m_sError; }

    // Told each temporary's name before Open makes it, so that a writer that must undo its work
    // after a kill (the installer's journal) can name it first; false refuses the write.
    std::function<bool(const std::string& temporary)> m_fnBeforeTemporary;

    // For tests: the room on the disk as these writes see it. A write beyond it fails with
    // ENOSPC after writing what still fits, as a full disk does. -1 (the default) is no limit.
    static void SetRoomForTests(int64_t bytes);

private:
    bool Fail(const std::string& where, int error);
    // True, with the reason, when the file replaced is there and, as its st_mode says, no regular
    // file.
    bool RefuseOddFile(unsigned mode);

    std::string m_sPath;       // the file replaced
    std::string m_sTemporary;  // while open
    std::string m_sError;
    FILE* m_pFile = nullptr;
    int m_iFile = -1;
    int m_iWriteError = 0;  // the first errno of a failed write, kept for Commit
};

enum class EFileWrite
{
    Written,
    Unchanged,  // the file held these bytes already and was not touched
    Failed,
};

// Writes bytes as the whole file through a CAtomicFile, unless the file holds exactly these
// bytes already. On failure, error (when given) gets the reason.
EFileWrite WriteFileAtomically(const std::string& path, std::string_view bytes, int mode = CAtomicFile::KeepMode,
                               std::string* error = nullptr);

// A new name for a temporary of path, beside it ("<path>.tmp-XXXXXX"), for a writer that writes and
// renames the file itself; nothing is made.
std::string TemporaryNameOf(const std::string& path);

// Whether entry is a temporary that a write of name makes beside it ("<name>.tmp-XXXXXX"); names
// or whole paths alike.
bool IsTemporaryOf(std::string_view entry, std::string_view name);

// Removes the temporaries that writes of path left behind when their process was killed, and
// answers how many went. Only for a writer that knows no other process is writing path at the
// same time (it holds a lock that covers the file).
int RemoveStaleTemporaries(const std::string& path);
