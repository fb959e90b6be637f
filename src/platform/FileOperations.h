#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// File and folder operations of the programs that install and start the game. Unlike the engine's
// path resolver these take paths as they are (absolute or relative to the current folder,
// "/"-separated) and never follow a symbolic link when they copy or delete: a link is an entry of
// its own, removed as itself and never written through.
enum class EFileKind
{
    Missing,
    File,
    Folder,
    Link,
    Other,
};

struct SFolderEntry
{
    std::string m_sName;
    EFileKind m_eKind = EFileKind::Missing;
};

struct SFileTimes
{
    int64_t m_iAccessSeconds = 0;
    int64_t m_iAccessNanos = 0;
    int64_t m_iWriteSeconds = 0;
    int64_t m_iWriteNanos = 0;
};

class CFileOperations
{
public:
    // The user's folders: $HOME; $XDG_CONFIG_HOME or ~/.config; $XDG_DATA_HOME or ~/.local/share;
    // the desktop from $XDG_DESKTOP_DIR, then the user-dirs.dirs file of the configuration
    // folder, then ~/Desktop; the folder for temporary files, $TMPDIR or /tmp.
    static std::string HomeFolder();
    static std::string ConfigHome();
    static std::string DataHome();
    // $XDG_STATE_HOME or ~/.local/state: where a program keeps its logs.
    static std::string StateHome();
    static std::string DesktopFolder();
    static std::string TempBase();
    // Where removable media (a CD-ROM) are mounted under their volume labels:
    // /media/<user>, /run/media/<user> and /media.
    static std::vector<std::string> RemovableMediaFolders();

    // What the entry itself is (a link is Link, whatever it points at).
    static EFileKind KindOf(const std::string& path);
    // A folder, also when reached through links.
    static bool IsFolder(const std::string& path);
    // A readable regular file (through links).
    static bool IsReadableFile(const std::string& path);
    // Creates one folder (with mode, less the umask); existed tells a folder that was there already
    // (which counts as success).
    static bool MakeFolder(const std::string& path, bool* existed = nullptr, unsigned mode = 0755);
    // Removes an empty folder.
    static bool RemoveFolder(const std::string& path);
    // Removes a file, or a link as itself.
    static bool DeleteFile(const std::string& path);
    // Gives the owner write permission on a regular file; a link is left alone.
    static bool ClearReadOnly(const std::string& path);
    // The entries of a folder, "." and ".." left out, sorted by name; each entry's kind is its own.
    static bool ListFolder(const std::string& path, std::vector<SFolderEntry>& entries);
    // Renames an entry (a link as itself), replacing a file or a link that has the new name;
    // crossDevice tells a failure because the two names lie on different file systems.
    static bool Rename(const std::string& from, const std::string& to, bool* crossDevice = nullptr);
    // Renames an entry only when nothing has the new name (EEXIST otherwise): an empty folder
    // there is never replaced, as rename would.
    static bool RenameNoReplace(const std::string& from, const std::string& to);
    // What a link points at; "" when the entry is no link.
    static std::string ReadLink(const std::string& path);
    static bool MakeLink(const std::string& target, const std::string& path);
    // A second name (a hard link) for the entry at existing, a link as itself.
    static bool MakeHardLink(const std::string& existing, const std::string& path);

    // Whether path, once the folders it names are made, is folder itself or lies inside it.
    // Decided by identity (device and inode) of folder and of every folder from the deepest one
    // path reaches up to the root, never by names: links, ".." and a folder mounted at a second
    // place (a bind mount) are seen through. Names are the system's, matched as they are written.
    // false when folder is no folder.
    static bool LiesWithin(const std::string& path, const std::string& folder);
    // Whether two names are one file (the same device and inode; a link is taken as itself).
    static bool IsSameFile(const std::string& a, const std::string& b);
    // Device and inode of what path names (through links); false when it is missing.
    static bool GetIdentity(const std::string& path, uint64_t& device, uint64_t& inode);
    // What the entry itself is, for a message, when it is no regular file: "a FIFO", "a folder",
    // "a symbolic link", "a character device", ...; "" for a regular file or nothing.
    static std::string KindText(const std::string& path);
    // The longest path the system takes, in bytes without its terminating zero, and the longest
    // name of one folder or file in it.
    static size_t MaxPathLength();
    static size_t MaxNameLength();

    // The absolute path with links and "." resolved; "" when it does not exist.
    static std::string FullPath(const std::string& path);
    // The running program's file (/proc/self/exe).
    static std::string ExecutablePath();

    // Bytes the user may still write on the file system of path (or of its nearest existing parent).
    static bool FreeBytes(const std::string& path, uint64_t& bytes);
    // A new folder only this user can enter, under TempBase(); "" on failure.
    static std::string MakePrivateFolder(const char* prefix);
    static bool ReadFile(const std::string& path, std::string& bytes, size_t maxBytes);
    // Last-write time of the entry through links; false when it is missing.
    static bool GetWriteTime(const std::string& path, SFileTimes& times);
    // Permission bits (rwx for owner, group, others) of a file through links.
    static unsigned PermissionsOf(const std::string& path);

    // The text of errno after the last failed call.
    static std::string LastError();
};

// One open file of a copy: the source is opened read-only, never through a link; the destination
// replaces whatever entry has its name (a link is removed first, never written through). Neither
// opens anything but a regular file, nor waits on one: a FIFO, a device or a folder is refused.
class CFileHandle
{
public:
    CFileHandle() = default;
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool OpenForRead(const std::string& path);
    bool CreateForWrite(const std::string& path, unsigned mode);
    // Makes a new file to write (mode, less the umask); false (EEXIST) when anything has the name,
    // a link included.
    bool CreateNew(const std::string& path, unsigned mode);
    // Opens a file to add to its end, made with mode when it is not there (never through a link).
    bool OpenForAppend(const std::string& path, unsigned mode);
    // Makes a new file to add to, read and lock (mode, less the umask); false (EEXIST) when
    // anything has the name, a link included.
    bool CreateForAppend(const std::string& path, unsigned mode);
    // Opens the regular file at path to read, write and lock it, without waiting and never through
    // a link: anything else is refused unopened, and kind (when given) says what it is ("a FIFO",
    // "a folder", "a symbolic link", ...), else "".
    bool OpenForUpdate(const std::string& path, std::string* kind = nullptr);
    void Close();
    bool IsOpen() const { return m_iFile >= 0; }
    // Why the last open failed, for a message: "it is a FIFO" (a folder, a device) or what the
    // system said.
    std::string WhyNotOpened() const;

    bool GetSize(uint64_t& size) const;
    bool GetTimes(SFileTimes& times) const;
    bool SetTimes(const SFileTimes& times);
    bool SetPermissions(unsigned mode);
    unsigned Permissions() const;
    // Whether the open file belongs to this user and nobody else may write it.
    bool IsPrivateToUser() const;
    // Reads up to count bytes at offset; the count read (0 at the end), -1 on an error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t count);
    // Writes all count bytes at offset.
    bool WriteAt(uint64_t offset, const void* buffer, size_t count);
    // Adds count bytes at the end of a file opened for appending, in one write where the system
    // allows (a line of a journal lands whole or not at all when the writer is killed).
    bool Append(const void* buffer, size_t count);
    // Cuts the file (or makes it longer, with zeros) to size bytes.
    bool Truncate(uint64_t size);
    // Writes what the file holds through to the disk.
    bool Sync();

    // The kernel's advisory lock on the open file, taken without waiting: it lasts until this
    // handle closes or its process ends, however it ends. Busy when another open of the file (in
    // this process or another) holds it exclusively, or (for an exclusive one) at all. A shared
    // lock asks only whether a holder is at work, and needs no right to write the file.
    enum class ELock
    {
        Taken,
        Busy,
        Failed,
    };
    ELock TryLock(bool shared = false);
    // Whether path names this open file now (the same device and inode, a link taken as itself).
    bool IsNamedBy(const std::string& path) const;

private:
    // Keeps why the open just made failed.
    bool Opened();

    int m_iFile = -1;
    int m_iOpenError = 0;
    std::string m_sRefusedKind;  // what the last open refused, "" when it refused nothing
};

// A folder held open, so that the names a caller checks below it, one at a time, name the same
// entries when it acts on them, whatever is renamed or replaced above it meanwhile.
class CFolderHandle
{
public:
    CFolderHandle() = default;
    ~CFolderHandle() { Close(); }
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;
    CFolderHandle(CFolderHandle&& other) noexcept : m_iFolder(other.m_iFolder) { other.m_iFolder = -1; }
    CFolderHandle& operator=(CFolderHandle&& other) noexcept;

    // The folder at path, links in the path followed (the caller names it).
    bool Open(const std::string& path);
    // The folder name inside base: a folder itself, never a link, "." or ".."; with make it is
    // made (mode, less the umask) when nothing has the name, and made tells that it was.
    bool OpenChild(const CFolderHandle& base, const std::string& name, bool make = false, unsigned mode = 0755,
                   bool* made = nullptr);
    // Holds the folder other holds, as a handle of its own.
    bool Duplicate(const CFolderHandle& other);
    void Close();
    bool IsOpen() const { return m_iFolder >= 0; }

    // The entry name inside the folder as a path the calls that take paths reach through the held
    // folder: it names that entry of this folder, however the folder's own path changes.
    std::string EntryPath(const std::string& name) const;
    bool GetIdentity(uint64_t& device, uint64_t& inode) const;
    // It belongs to this user and nobody else may write it.
    bool IsPrivateToUser() const;

private:
    int m_iFolder = -1;
};

// The value of one XDG_<NAME>_DIR line of a user-dirs.dirs text ("$HOME/Desktop" or an absolute
// path, quoted), with $HOME replaced; "" when the line is missing or malformed.
std::string FindUserDirectory(std::string_view fileText, std::string_view name, std::string_view home);
