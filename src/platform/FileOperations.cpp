/*
 * Does the program's file work on Linux through POSIX calls: finding the user's folders, querying,
 * listing, moving and linking paths, and reading and writing open files. CFileOperations takes
 * paths and keeps no state between calls, while CFileHandle and CFolderHandle each own one
 * descriptor from a successful open until Close, with -1 meaning closed. The file openers end in
 * Opened, which saves errno for WhyNotOpened. LastError describes errno as it stands, so it has to
 * be called straight after the failure, before another system call changes it.
 */
#include "platform/FileOperations.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

// A variable that is set but empty counts as unset, so callers get the fallback for it too.
std::string EnvironmentOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// The account database is asked first, by real user id; USER serves when it has no name. Empty
// when neither tells.
std::string UserName()
{
    if (const passwd* entry = getpwuid(getuid()))
        if (entry->pw_name)
            return entry->pw_name;
    return EnvironmentOr("USER", "");
}

// Works on the text alone: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a". "/" and "." give
// themselves, which is how FreeBytes knows it can climb no further.
std::string ParentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Seconds and nanoseconds stay apart, so SetTimes can put the same times back without rounding.
SFileTimes TimesOf(const struct stat& info)
{
    return {info.st_atim.tv_sec, info.st_atim.tv_nsec, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Link can come out only for a mode read without following links (lstat, or fstatat with
// AT_SYMLINK_NOFOLLOW); stat reports the target's mode.
EFileKind KindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return EFileKind::Link;
    if (S_ISDIR(mode))
        return EFileKind::Folder;
    if (S_ISREG(mode))
        return EFileKind::File;
    return EFileKind::Other;
}

} // namespace

// HOME wins over the account's entry, and "/" is the last resort, so the result is not empty and
// callers can append to it.
std::string CFileOperations::HomeFolder()
{
    std::string home = EnvironmentOr("HOME", "");
    if (home.empty())
        if (const passwd* entry = getpwuid(getuid()))
            if (entry->pw_dir)
                home = entry->pw_dir;
    return home.empty() ? "/" : home;
}

std::string CFileOperations::ConfigHome()
{
    return EnvironmentOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
}

std::string CFileOperations::DataHome()
{
    return EnvironmentOr("XDG_DATA_HOME", HomeFolder() + "/.local/share");
}

std::string CFileOperations::StateHome()
{
    return EnvironmentOr("XDG_STATE_HOME", HomeFolder() + "/.local/state");
}

// The environment variable comes first, then the entry in user-dirs.dirs, then Desktop in the home
// folder. A list that is missing, longer than 65536 bytes or without a usable entry leads to that
// last choice.
std::string CFileOperations::DesktopFolder()
{
    std::string folder = EnvironmentOr("XDG_DESKTOP_DIR", "");
    if (!folder.empty())
        return folder;
    std::string text;
    if (ReadFile(ConfigHome() + "/user-dirs.dirs", text, 65536))
        folder = FindUserDirectory(text, "DESKTOP", HomeFolder());
    return folder.empty() ? HomeFolder() + "/Desktop" : folder;
}

std::string CFileOperations::TempBase()
{
    return EnvironmentOr("TMPDIR", "/tmp");
}

// For a user "ann" the list is /media/ann, /run/media/ann, /media. The folders are not checked for
// existence, and without a user name only /media is left.
std::vector<std::string> CFileOperations::RemovableMediaFolders()
{
    std::string user = UserName();
    std::vector<std::string> folders;
    if (!user.empty())
    {
        folders.push_back("/media/" + user);
        folders.push_back("/run/media/" + user);
    }
    folders.push_back("/media");
    return folders;
}

// A link is reported as itself, so a dangling one is Link and not Missing. Any lstat failure gives
// Missing, including a parent folder that may not be searched.
EFileKind CFileOperations::KindOf(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return EFileKind::Missing;
    return KindOfMode(info.st_mode);
}

// Follows links, unlike KindOf: a link to a folder is Link there and a folder here.
bool CFileOperations::IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The type is checked as well because access would also succeed on a folder. access judges by the
// real user id, not the effective one.
bool CFileOperations::IsReadableFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Makes one level; the parent must exist. The umask narrows mode, and a folder that was already
// there keeps its own permissions.
bool CFileOperations::MakeFolder(const std::string& path, bool* existed, unsigned mode)
{
    if (existed)
        *existed = false;
    if (mkdir(path.c_str(), mode_t(mode & 07777)) == 0)
        return true;
    // EEXIST is also what a plain file of that name gives, so IsFolder decides. A link to a folder
    // counts as an existing folder.
    if (errno == EEXIST && IsFolder(path))
    {
        if (existed)
            *existed = true;
        return true;
    }
    return false;
}

bool CFileOperations::RemoveFolder(const std::string& path)
{
    // rmdir never follows a link: a link named like the folder fails with ENOTDIR.
    return rmdir(path.c_str()) == 0;
}

// Removes the name itself: for a link, the link goes and its target stays.
bool CFileOperations::DeleteFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

// Adds the owner's write bit and leaves the other permissions alone: 0444 becomes 0644. A link or
// anything else that is not a regular file is refused.
bool CFileOperations::ClearReadOnly(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_mode & S_IWUSR)
        return true;
    // Opened without waiting and judged again as opened: what the path names may have changed
    // since, and only the regular file seen is made writable.
    const int fd = OpenRegularFileDescriptor(path, O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The mode is read again from the descriptor, and 07777 strips the file type bits while
    // keeping set-id and sticky bits.
    const bool changed = fstat(fd, &info) == 0 && fchmod(fd, (info.st_mode & 07777) | S_IWUSR) == 0;
    close(fd);
    return changed;
}

// The list is emptied first, so a failure leaves no entries from an earlier call.
bool CFileOperations::ListFolder(const std::string& path, std::vector<SFolderEntry>& entries)
{
    entries.clear();
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed here.
    DIR* folder = fdopendir(fd);
    if (!folder)
    {
        close(fd);
        return false;
    }
    while (dirent* entry = readdir(folder))
    {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        // Looked up relative to the open folder, so a renamed folder does not matter. An entry
        // removed since readdir returned it stays in the list as Missing.
        EFileKind kind = fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                             ? KindOfMode(info.st_mode)
                             : EFileKind::Missing;
        entries.push_back({std::string(name), kind});
    }
    closedir(folder);
    // readdir gives no useful order; sorting by bytes makes the result repeatable, with "B" before
    // "a".
    std::sort(entries.begin(), entries.end(),
              [](const SFolderEntry& a, const SFolderEntry& b) { return a.m_sName < b.m_sName; });
    return true;
}

// An existing file at the new name is replaced. crossDevice singles out EXDEV, where the two paths
// are on different file systems and the data would have to be copied instead.
bool CFileOperations::Rename(const std::string& from, const std::string& to, bool* crossDevice)
{
    const bool renamed = rename(from.c_str(), to.c_str()) == 0;
    if (crossDevice)
        *crossDevice = !renamed && errno == EXDEV;
    return renamed;
}

bool CFileOperations::RenameNoReplace(const std::string& from, const std::string& to)
{
    // The kernel tests for the target and renames in one step, so no file made in between can be
    // overwritten. An existing target fails with EEXIST; a file system without this flag fails
    // with EINVAL.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string CFileOperations::ReadLink(const std::string& path)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof(buffer));
    // readlink adds no terminating null, hence the explicit length. A result that fills the buffer
    // may have been cut short, so it counts as failure.
    return length > 0 && size_t(length) < sizeof(buffer) ? std::string(buffer, size_t(length)) : std::string();
}

// The target is stored as text and need not exist; a relative one is resolved from the link's own
// folder.
bool CFileOperations::MakeLink(const std::string& target, const std::string& path)
{
    return symlink(target.c_str(), path.c_str()) == 0;
}

// With flags 0 a symbolic link at existing is not followed: the new name refers to the link
// itself. Both names must be on one file system.
bool CFileOperations::MakeHardLink(const std::string& existing, const std::string& path)
{
    return linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0;
}

namespace
{

// Inode numbers repeat across file systems, so the device has to match too.
bool SameIdentity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An open folder (O_PATH: searching it is all it needs) that closes itself.
class CFolderPath
{
public:
    // Takes over fd, which may be the -1 of a failed open; Fd() then shows the failure.
    explicit CFolderPath(int fd) : m_iFd(fd) {}
    ~CFolderPath() { Reset(-1); }
    CFolderPath(const CFolderPath&) = delete;
    CFolderPath& operator=(const CFolderPath&) = delete;

    int Fd() const { return m_iFd; }
    // Closes the held folder, so anything to be opened relative to it must be opened before this
    // call.
    void Reset(int fd)
    {
        if (m_iFd >= 0)
            close(m_iFd);
        m_iFd = fd;
    }
    // The caller owns the returned descriptor. Links are followed, so ".." afterwards means the
    // parent of the link's target.
    int OpenChild(const char* name) const
    {
        return openat(m_iFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

private:
    int m_iFd;
};

} // namespace

// Walks down path to the deepest folder that exists, then climbs from there looking for folder by
// device and inode, so links and different spellings do not mislead it. True also when path is the
// folder itself; false when folder does not exist.
bool CFileOperations::LiesWithin(const std::string& path, const std::string& folder)
{
    struct stat target;
    if (stat(folder.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
        return false;
    CFolderPath current(open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.Fd() < 0)
        return false;
    // The deepest folder the path reaches: the kernel takes each name (following links, ".." from
    // where it stands). Below a name that is not there the path would make folders, which ".."
    // takes back one by one.
    size_t pending = 0;
    // Counts the names below the deepest existing folder. With /a present and /a/new missing,
    // "/a/new/../b" opens a, counts new (1), takes it back at ".." (0), and then looks for b in
    // /a.
    size_t start = 0;
    while (start < path.size())
    {
        // Without a further slash find returns npos, which min turns into the path's length; start
        // then passes the end and the loop stops after this name.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (pending > 0)
        {
            // Names under a missing one cannot be opened, so they are only counted until ".."
            // brings the count back to zero.
            pending = name == ".." ? pending - 1 : pending + 1;
            continue;
        }
        const int child = current.OpenChild(name.c_str());
        if (child < 0)
            ++pending;  // not there (or no folder, or not to be entered): made by the install, or its failure
        else
            current.Reset(child);
    }
    // From there up to the root, by identity.
    struct stat here;
    if (fstat(current.Fd(), &here) != 0)
        return false;
    for (;;)
    {
        if (SameIdentity(here, target))
            return true;
        const int parent = current.OpenChild("..");
        struct stat above;
        // If the climb cannot go on, the answer is false, as the folder was not met so far.
        if (parent < 0 || fstat(parent, &above) != 0)
        {
            if (parent >= 0)
                close(parent);
            return false;
        }
        current.Reset(parent);
        // Tested after the comparison with target at the top of the loop, so a target that is the
        // root itself has been matched already.
        if (SameIdentity(above, here))
            return false;  // the root is its own parent
        here = above;
    }
}

// Links are compared as themselves: a link and its target differ, while two hard links to one file
// are the same.
bool CFileOperations::IsSameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 && SameIdentity(first, second);
}

// Follows links, unlike IsSameFile. device and inode are left as they were on failure.
bool CFileOperations::GetIdentity(const std::string& path, uint64_t& device, uint64_t& inode)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    device = uint64_t(info.st_dev);
    inode = uint64_t(info.st_ino);
    return true;
}

// Empty both for a regular file and for a path that cannot be looked up, so an empty result does
// not prove that a file exists.
std::string CFileOperations::KindText(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? NameFileKind(info.st_mode) : "";
}

size_t CFileOperations::MaxPathLength()
{
    // PATH_MAX counts the terminating null; NAME_MAX below does not, so only this one is reduced.
    return PATH_MAX - 1;
}

size_t CFileOperations::MaxNameLength()
{
    return NAME_MAX;
}

// Resolves links, "." and ".." to an absolute path. Each part must exist, otherwise the result is
// empty.
std::string CFileOperations::FullPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The kernel's link names the running program whatever the current folder or argv say. If the file
// has been removed since, Linux adds " (deleted)" to the text.
std::string CFileOperations::ExecutablePath()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, size_t(length));
}

bool CFileOperations::FreeBytes(const std::string& path, uint64_t& bytes)
{
    // The destination usually does not exist yet: ask about the nearest folder that does.
    std::string folder = path.empty() ? "." : path;
    while (!IsFolder(folder))
    {
        // "/mnt/x/new" is tried as /mnt/x/new, /mnt/x, /mnt and "/" in turn; a relative path ends
        // at ".". A parent equal to its folder means nothing is left to try.
        std::string parent = ParentOf(folder);
        if (parent == folder)
            return false;
        folder = parent;
    }
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000, more than 32 bits
    // hold.
    bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return true;
}

// mkdtemp replaces the six X in place with a unique ending and makes the folder with mode 0700, so
// pattern then holds the real name. The caller has to remove the folder.
std::string CFileOperations::MakePrivateFolder(const char* prefix)
{
    std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::string();
    return pattern;
}

// All or nothing: a failed read or a file over maxBytes leaves bytes empty and returns false.
bool CFileOperations::ReadFile(const std::string& path, std::string& bytes, size_t maxBytes)
{
    bytes.clear();
    // Never a FIFO, a device or a folder: none is waited on or read.
    int fd = OpenRegularFileDescriptor(path, O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        // Checked against what was really read, so a file that grows meanwhile is caught too.
        // Exactly maxBytes passes: with a limit of 65536, the first 65536 bytes are kept and one
        // more gives EFBIG.
        if (bytes.size() + size_t(n) > maxBytes)
        {
            ok = false;
            errno = EFBIG;
            break;
        }
        bytes.append(buffer, size_t(n));
    }
    close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// Fills in the access time along with the write time, and follows links.
bool CFileOperations::GetWriteTime(const std::string& path, SFileTimes& times)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    times = TimesOf(info);
    return true;
}

// 0 stands both for a failed look-up and for a file without any permission bits.
unsigned CFileOperations::PermissionsOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

std::string CFileOperations::LastError()
{
    return std::strerror(errno);
}

bool CFileHandle::OpenForRead(const std::string& path)
{
    Close();
    // Refused unless a regular file, before it is waited on (a FIFO) or read.
    m_iFile = OpenRegularFileDescriptor(path, O_NOFOLLOW | O_CLOEXEC, &m_sRefusedKind);
    // Changed before Opened saves errno, so EISDIR is the code that WhyNotOpened and the caller
    // see.
    if (m_iFile < 0 && errno == EINVAL)
        errno = EISDIR;
    return Opened();
}

// An existing regular file is emptied and keeps its permissions; mode applies only to a file made
// here.
bool CFileHandle::CreateForWrite(const std::string& path, unsigned mode)
{
    Close();
    // A link in the destination's place is replaced by the file, never written through.
    if (CFileOperations::KindOf(path) == EFileKind::Link && unlink(path.c_str()) != 0)
    {
        // Drops the kind an earlier opening left, so WhyNotOpened gives the reason unlink failed.
        // The handle is closed at this point, so Opened returns false.
        m_sRefusedKind.clear();
        return Opened();
    }
    m_iFile = OpenWritableFileDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode & 0777, &m_sRefusedKind);
    return Opened();
}

bool CFileHandle::CreateNew(const std::string& path, unsigned mode)
{
    Close();
    m_sRefusedKind.clear();
    // O_EXCL checks and creates in one step: whatever already has the name, even a dangling link,
    // makes it fail with EEXIST.
    m_iFile = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    return Opened();
}

bool CFileHandle::OpenForAppend(const std::string& path, unsigned mode)
{
    Close();
    // O_APPEND moves each write to the file's current end, which Append relies on.
    m_iFile = OpenWritableFileDescriptor(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, mode & 0777, &m_sRefusedKind);
    return Opened();
}

// Must directly follow the opening attempt, while errno still belongs to it. A success clears the
// saved error and the refused kind.
bool CFileHandle::Opened()
{
    m_iOpenError = m_iFile >= 0 ? 0 : errno;
    if (m_iFile >= 0)
        m_sRefusedKind.clear();
    return m_iFile >= 0;
}

// Prefers the refused kind, since errno's text alone would not say what stands at the path. It
// describes the latest opening attempt.
std::string CFileHandle::WhyNotOpened() const
{
    return m_sRefusedKind.empty() ? std::string(std::strerror(m_iOpenError)) : "it is " + m_sRefusedKind;
}

bool CFileHandle::CreateForAppend(const std::string& path, unsigned mode)
{
    Close();
    m_sRefusedKind.clear();
    // Made new, so nothing of another's is ever opened: a FIFO or a link of that name fails it.
    m_iFile = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    return Opened();
}

bool CFileHandle::OpenForUpdate(const std::string& path, std::string* kind)
{
    Close();
    // A link is refused as itself, and said to be one, not for what it points at.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        m_sRefusedKind = NameFileKind(info.st_mode);
        // No system call has failed here, so errno is set by hand for Opened to save; ELOOP is
        // also what O_NOFOLLOW gives for a link.
        errno = ELOOP;
    }
    else
        m_iFile = OpenWritableFileDescriptor(path, O_RDWR | O_NOFOLLOW, 0, &m_sRefusedKind);
    if (kind)
        *kind = m_iFile >= 0 ? std::string() : m_sRefusedKind;
    return Opened();
}

// Setting -1 makes a second call do nothing. The openers call this first, so a reused handle does
// not leak its old descriptor.
void CFileHandle::Close()
{
    if (m_iFile >= 0)
        close(m_iFile);
    m_iFile = -1;
}

bool CFileHandle::GetSize(uint64_t& size) const
{
    struct stat info;
    if (m_iFile < 0 || fstat(m_iFile, &info) != 0)
        return false;
    size = uint64_t(info.st_size);
    return true;
}

bool CFileHandle::GetTimes(SFileTimes& times) const
{
    struct stat info;
    if (m_iFile < 0 || fstat(m_iFile, &info) != 0)
        return false;
    times = TimesOf(info);
    return true;
}

// futimens expects the access time first and the write time second.
bool CFileHandle::SetTimes(const SFileTimes& times)
{
    timespec both[2];
    both[0].tv_sec = time_t(times.m_iAccessSeconds);
    both[0].tv_nsec = long(times.m_iAccessNanos);
    both[1].tv_sec = time_t(times.m_iWriteSeconds);
    both[1].tv_nsec = long(times.m_iWriteNanos);
    return m_iFile >= 0 && futimens(m_iFile, both) == 0;
}

// Exact, since fchmod ignores the umask; 07777 also lets set-id and sticky bits through, which the
// openers mask off.
bool CFileHandle::SetPermissions(unsigned mode)
{
    return m_iFile >= 0 && fchmod(m_iFile, mode & 07777) == 0;
}

unsigned CFileHandle::Permissions() const
{
    struct stat info;
    return m_iFile >= 0 && fstat(m_iFile, &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

// Private here means owned by the effective user and not writable by group or others. Reading is
// not judged: 0644 passes, 0664 does not.
bool CFileHandle::IsPrivateToUser() const
{
    struct stat info;
    return m_iFile >= 0 && fstat(m_iFile, &info) == 0 && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// May return fewer bytes than asked, 0 at the end of the file and -1 with errno on failure. pread
// leaves the file's position alone.
int64_t CFileHandle::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    for (;;)
    {
        ssize_t n = pread(m_iFile, buffer, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        return int64_t(n);
    }
}

namespace
{
// All count bytes written: at offset, or (without one) where the file's own position or its
// O_APPEND puts them.
bool WriteAll(int file, const void* buffer, size_t count, const uint64_t* offset)
{
    const char* bytes = static_cast<const char*>(buffer);
    uint64_t at = offset ? *offset : 0;
    while (count > 0)
    {
        // A call may write only part of the data. If 10 bytes go to offset 100 and 4 are taken,
        // the next round writes the remaining 6 at 104.
        const ssize_t n = offset ? pwrite(file, bytes, count, off_t(at)) : write(file, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 also ends the loop, which could otherwise spin without progress. Part of
        // the data may be in the file by then.
        if (n <= 0)
            return false;
        bytes += n;
        count -= size_t(n);
        at += uint64_t(n);
    }
    return true;
}
} // namespace

// On a handle opened for appending, Linux puts the bytes at the end of the file whatever offset
// says.
bool CFileHandle::WriteAt(uint64_t offset, const void* buffer, size_t count)
{
    return WriteAll(m_iFile, buffer, count, &offset);
}

bool CFileHandle::Append(const void* buffer, size_t count)
{
    return WriteAll(m_iFile, buffer, count, nullptr);
}

// A size beyond the current end lengthens the file, and the added part reads as zeros.
bool CFileHandle::Truncate(uint64_t size)
{
    return m_iFile >= 0 && ftruncate(m_iFile, off_t(size)) == 0;
}

// Waits until the file's data has reached the device; the folder entry of a new file is not
// covered by fsync.
bool CFileHandle::Sync()
{
    return m_iFile >= 0 && fsync(m_iFile) == 0;
}

// The lock belongs to the open file, so Close ends it unless a duplicate descriptor remains.
// Calling again on the same handle converts the lock between shared and exclusive.
CFileHandle::ELock CFileHandle::TryLock(bool shared)
{
    if (m_iFile < 0)
    {
        errno = EBADF;
        return ELock::Failed;
    }
    int locked;
    // Only a signal's interruption is retried; LOCK_NB returns at once with EWOULDBLOCK when
    // another holder conflicts.
    while ((locked = flock(m_iFile, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    if (locked == 0)
        return ELock::Taken;
    return errno == EWOULDBLOCK ? ELock::Busy : ELock::Failed;
}

// False once the path has been removed, replaced or turned into a link, even a link to this very
// file.
bool CFileHandle::IsNamedBy(const std::string& path) const
{
    struct stat opened, named;
    return m_iFile >= 0 && fstat(m_iFile, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
           SameIdentity(opened, named);
}

CFolderHandle& CFolderHandle::operator=(CFolderHandle&& other) noexcept
{
    // Without this test, assigning a handle to itself would close its folder. The source is set to
    // -1 so that just one handle closes the descriptor.
    if (this != &other)
    {
        Close();
        m_iFolder = other.m_iFolder;
        other.m_iFolder = -1;
    }
    return *this;
}

bool CFolderHandle::Open(const std::string& path)
{
    Close();
    // O_PATH is enough for look-ups below the folder and for fstat, but the descriptor cannot list
    // it. A link in path is followed here, unlike in OpenChild.
    m_iFolder = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_iFolder >= 0;
}

bool CFolderHandle::OpenChild(const CFolderHandle& base, const std::string& name, bool make, unsigned mode, bool* made)
{
    if (made)
        *made = false;
    // A name must be one step down: a slash or ".." could lead out of base.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || base.m_iFolder < 0)
    {
        errno = EINVAL;
        return false;
    }
    if (make)
    {
        // EEXIST is let through because the open and type check below decide whether the existing
        // entry is a folder. mode does not alter one that was there.
        if (mkdirat(base.m_iFolder, name.c_str(), mode_t(mode & 07777)) == 0)
        {
            if (made)
                *made = true;
        }
        else if (errno != EEXIST)
            return false;
    }
    // A link is never entered: O_NOFOLLOW with O_PATH would hold the link itself, which the
    // check below refuses.
    const int child = openat(base.m_iFolder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (child < 0)
        return false;
    if (fstat(child, &info) != 0 || !S_ISDIR(info.st_mode))
    {
        close(child);
        errno = ENOTDIR;
        return false;
    }
    // Closed only now, so a failure above keeps the folder held before, and base may be this same
    // handle when walking down a path.
    Close();
    m_iFolder = child;
    return true;
}

bool CFolderHandle::Duplicate(const CFolderHandle& other)
{
    Close();
    if (other.m_iFolder < 0)
    {
        errno = EBADF;
        return false;
    }
    // Gives this handle a descriptor of its own, closed independently of the other's.
    // F_DUPFD_CLOEXEC is used because plain dup would let started programs inherit it.
    m_iFolder = fcntl(other.m_iFolder, F_DUPFD_CLOEXEC, 0);
    return m_iFolder >= 0;
}

void CFolderHandle::Close()
{
    if (m_iFolder >= 0)
        close(m_iFolder);
    m_iFolder = -1;
}

std::string CFolderHandle::EntryPath(const std::string& name) const
{
    // With descriptor 7 and "a.txt" this is /proc/self/fd/7/a.txt. It reaches the held folder even
    // after a rename, and is valid only while this handle stays open.
    return "/proc/self/fd/" + std::to_string(m_iFolder) + "/" + name;
}

bool CFolderHandle::GetIdentity(uint64_t& device, uint64_t& inode) const
{
    struct stat info;
    if (m_iFolder < 0 || fstat(m_iFolder, &info) != 0)
        return false;
    device = uint64_t(info.st_dev);
    inode = uint64_t(info.st_ino);
    return true;
}

// The same rule as for files; on a folder, the write bits govern who may add, remove or rename
// entries.
bool CFolderHandle::IsPrivateToUser() const
{
    struct stat info;
    return m_iFolder >= 0 && fstat(m_iFolder, &info) == 0 && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The first line that assigns the key decides, even when its value is unusable and gives "". With
// home /home/ann, XDG_DESKTOP_DIR="$HOME/Desk" gives /home/ann/Desk.
std::string FindUserDirectory(std::string_view fileText, std::string_view name, std::string_view home)
{
    std::string key = "XDG_" + std::string(name) + "_DIR";
    size_t start = 0;
    while (start < fileText.size())
    {
        size_t end = fileText.find('\n', start);
        // The last line may lack its newline.
        if (end == std::string_view::npos)
            end = fileText.size();
        std::string_view line = fileText.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.substr(0, key.size()) != key)
            continue;
        line.remove_prefix(key.size());
        // The "=" must follow at once, which rejects longer names that merely begin with the key.
        if (line.empty() || line.front() != '=')
            continue;
        line.remove_prefix(1);
        if (line.size() < 2 || line.front() != '"')
            return std::string();
        // The value runs to the closing quote; a backslash takes the next character as it is.
        std::string value;
        // Starts behind the opening quote.
        size_t i = 1;
        for (; i < line.size() && line[i] != '"'; ++i)
        {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        // The line ended before a closing quote, so the value is incomplete and refused.
        if (i >= line.size())
            return std::string();
        // $HOME counts only as a whole first part: "$HOME" and "$HOME/x" are expanded, while
        // "$HOMEX/a" is not and then fails the test for an absolute path below.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            return std::string(home) + value.substr(5);
        return !value.empty() && value[0] == '/' ? value : std::string();
    }
    return std::string();
}
