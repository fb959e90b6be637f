/*
 * Replaces a whole file by filling a temporary beside it and renaming that over the target. Open
 * makes the temporary and wraps its descriptor in a cookie stream; the caller writes to the
 * stream, and Commit flushes, syncs, closes and renames, or removes the temporary when a step
 * fails. The stream's callbacks record the first write error inside the CAtomicFile, so the object
 * must outlive its stream. WriteFileAtomically runs the whole sequence, and RemoveStaleTemporaries
 * finds leftovers by the same name pattern that made them.
 */
#include "platform/AtomicFile.h"

#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr std::string_view TemporaryMark = ".tmp-";
constexpr size_t TemporaryTagLength = 6;
constexpr char TagLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Shared by the streams of the whole process. Negative means no limit; otherwise it is the number
// of bytes that may still be written.
std::atomic<int64_t> g_iRoom {-1};

bool IsTagLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Each byte picks a letter by its remainder. As 256 = 4 × 62 + 8, the first eight letters come up
// slightly more often, which does no harm because Open tries again when a name is taken.
std::string RandomTag()
{
    unsigned char bytes[TemporaryTagLength];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes))
    {
        // No entropy yet (early boot): the process id and the clock still tell writers apart.
        static std::atomic<unsigned> counter {0};
        unsigned mix = unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr)) ^ (counter++ * 40503u);
        for (unsigned char& byte : bytes)
        {
            byte = static_cast<unsigned char>(mix);
            mix = mix * 1103515245u + 12345u;
        }
    }
    std::string tag;
    for (unsigned char byte : bytes)
        tag.push_back(TagLetters[byte % (sizeof TagLetters - 1)]);
    return tag;
}

// The file a write of path replaces: the target of a symbolic link, so that the link stays.
std::string ReplacedFile(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself; stat would follow it and never report one.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes to the temporary pass through here, where a test may stand a full disk.
struct SCookie
{
    int m_iFile = -1;
    int* m_pError = nullptr;
};

ssize_t CookieRead(void* cookie, char* buffer, size_t size)
{
    const SCookie* file = static_cast<SCookie*>(cookie);
    for (;;)
    {
        const ssize_t count = read(file->m_iFile, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

// The stream's contract: the count written, all of it unless the write failed (never negative).
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size)
{
    SCookie* file = static_cast<SCookie*>(cookie);
    size_t allowed = size;
    const int64_t room = g_iRoom.load();
    if (room >= 0 && int64_t(allowed) > room)
        allowed = size_t(room);
    size_t done = 0;
    // With room for 10 bytes and a size of 25, 10 are written, the error is ENOSPC, and the short
    // count of 10 tells the stream that the write failed.
    int error = allowed < size ? ENOSPC : 0;
    while (done < allowed)
    {
        const ssize_t count = write(file->m_iFile, buffer + done, allowed - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            // A write that takes nothing and reports no error would repeat forever, so it ends as
            // EIO.
            error = count < 0 ? errno : EIO;
            break;
        }
        done += size_t(count);
    }
    if (room >= 0)
        g_iRoom -= int64_t(done);
    if (error != 0)
    {
        // Only the first failure is kept, because errno may have changed by the time Commit asks
        // for the reason.
        if (*file->m_pError == 0)
            *file->m_pError = error;
        errno = error;
    }
    return ssize_t(done);
}

int CookieSeek(void* cookie, off64_t* offset, int whence)
{
    const off64_t position = lseek64(static_cast<SCookie*>(cookie)->m_iFile, *offset, whence);
    if (position < 0)
        return -1;
    *offset = position;
    return 0;
}

// The descriptor is closed by CAtomicFile, after its sync.
int CookieClose(void* cookie)
{
    // fclose ends up here and frees the cookie; Open deletes it itself only when fopencookie made
    // no stream.
    delete static_cast<SCookie*>(cookie);
    return 0;
}

// The rename is only as lasting as the folder's own entry.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
} // namespace

std::string TemporaryNameOf(const std::string& path)
{
    return path + std::string(TemporaryMark) + RandomTag();
}

bool IsTemporaryOf(std::string_view entry, std::string_view name)
{
    // The length test comes first, so the substr calls stay inside entry. For the name "a.cfg" an
    // entry must have 5 + 5 + 6 = 16 characters.
    if (entry.size() != name.size() + TemporaryMark.size() + TemporaryTagLength || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), TemporaryMark.size()) != TemporaryMark)
        return false;
    for (char c : entry.substr(name.size() + TemporaryMark.size()))
        if (!IsTagLetter(c))
            return false;
    return true;
}

void CAtomicFile::SetRoomForTests(int64_t bytes)
{
    g_iRoom = bytes;
}

bool CAtomicFile::Fail(const std::string& where, int error)
{
    m_sError = where + ": " + std::strerror(error);
    return false;
}

bool CAtomicFile::RefuseOddFile(unsigned mode)
{
    // A rename would put the file in the place of a FIFO or a device (and fails over a folder):
    // whatever the player made there stays, and the write says what it found.
    if (S_ISREG(mode))
        return false;
    m_sError = m_sPath + ": " + DescribeOpenFailure(NameFileKind(mode), 0);
    return true;
}

bool CAtomicFile::Open(const std::string& path, int mode)
{
    // An object opened twice drops its earlier temporary first, or its stream and descriptor would
    // leak.
    Abandon();
    m_sError.clear();
    m_iWriteError = 0;
    m_sPath = ReplacedFile(path);

    struct stat old;
    const bool exists = stat(m_sPath.c_str(), &old) == 0;
    if (exists)
    {
        if (RefuseOddFile(old.st_mode))
            return false;
        // A file made read-only is kept as its owner wants it, as writing it in place would.
        if (access(m_sPath.c_str(), W_OK) != 0)
            return Fail(m_sPath, errno);
    }

    int fd = -1;
    // Only a name already taken is worth another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        m_sTemporary = TemporaryNameOf(m_sPath);
        if (m_fnBeforeTemporary && !m_fnBeforeTemporary(m_sTemporary))
        {
            // Nothing was made under this name, so it is forgotten before Abandon could unlink it.
            m_sTemporary.clear();
            return Fail(m_sPath, ECANCELED);
        }
        fd = open(m_sTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        const int error = errno;
        m_sTemporary.clear();
        return Fail(m_sPath, error);
    }
    m_iFile = fd;
    // A given mode wins, then the old file's bits, then -1, which leaves what open and the umask
    // gave. An old file of 0640 gives a temporary of 0640 under any umask, since fchmod ignores
    // it.
    const int permissions = mode != KeepMode ? mode : exists ? int(old.st_mode & 07777) : -1;
    if (permissions >= 0 && fchmod(fd, mode_t(permissions)) != 0)
    {
        const int error = errno;
        Abandon();
        return Fail(m_sPath, error);
    }

    auto* cookie = new SCookie {fd, &m_iWriteError};
    m_pFile = fopencookie(cookie, "w+", cookie_io_functions_t {CookieRead, CookieWrite, CookieSeek, CookieClose});
    if (!m_pFile)
    {
        const int error = errno;
        delete cookie;
        Abandon();
        return Fail(m_sPath, error);
    }
    return true;
}

bool CAtomicFile::Commit()
{
    if (!m_pFile)
        return Fail(m_sPath, EBADF);
    int error = 0;
    // ferror also catches a write that failed while the caller was still filling the stream, which
    // this last fflush need not report again.
    if (fflush(m_pFile) != 0 || ferror(m_pFile))
        error = m_iWriteError ? m_iWriteError : errno ? errno : EIO;
    fclose(m_pFile);
    m_pFile = nullptr;
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // an incomplete file.
    if (error == 0 && fsync(m_iFile) != 0)
        error = errno;
    if (close(m_iFile) != 0 && error == 0)
        error = errno;
    m_iFile = -1;
    // Looked at again: what Open found may have been replaced since.
    struct stat now;
    const bool odd = error == 0 && stat(m_sPath.c_str(), &now) == 0 && RefuseOddFile(now.st_mode);
    if (error == 0 && !odd && rename(m_sTemporary.c_str(), m_sPath.c_str()) != 0)
        error = errno;
    if (error != 0 || odd)
    {
        unlink(m_sTemporary.c_str());
        m_sTemporary.clear();
        // RefuseOddFile has set the reason already, and Fail would overwrite it.
        return odd ? false : Fail(m_sPath, error);
    }
    m_sTemporary.clear();
    SyncFolder(FolderOf(m_sPath));
    return true;
}

// Can be called in any state and more than once, since each resource is tested and then reset. The
// stream is closed before the descriptor because closing it may still flush through it.
void CAtomicFile::Abandon()
{
    if (m_pFile)
        fclose(m_pFile);
    m_pFile = nullptr;
    if (m_iFile >= 0)
        close(m_iFile);
    m_iFile = -1;
    if (!m_sTemporary.empty())
        unlink(m_sTemporary.c_str());
    m_sTemporary.clear();
}

EFileWrite WriteFileAtomically(const std::string& path, std::string_view bytes, int mode, std::string* error)
{
    // The same bytes already there: no write, so a start that changes nothing risks nothing.
    FILE* old = CFileSystem::OpenRegularFile(path);
    if (old)
    {
        // One byte more than wanted shows up a longer file: for 10 bytes, a file of 12 gives a
        // count of 11 and is rewritten.
        std::string held(bytes.size() + 1, '\0');
        const size_t count = fread(held.data(), 1, held.size(), old);
        fclose(old);
        if (count == bytes.size() && std::string_view(held.data(), count) == bytes)
            return EFileWrite::Unchanged;
    }
    CAtomicFile file;
    bool written = file.Open(path, mode);
    // A failed fwrite is not checked here; the stream remembers it and Commit reports it.
    if (written && !bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), file.File());
    written = written && file.Commit();
    if (!written && error)
        *error = file.Error();
    return written ? EFileWrite::Written : EFileWrite::Failed;
}

int RemoveStaleTemporaries(const std::string& path)
{
    // Resolved as Open does it, since the temporaries lie beside the link's target and not beside
    // the link.
    const std::string file = ReplacedFile(path);
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* entry = readdir(dir))
    {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        const std::string stale = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(stale.c_str()) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}
