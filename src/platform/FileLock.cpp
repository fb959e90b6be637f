#include "platform/FileLock.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A holder removes the file as it lets go; a process that opened the old file just before then
// locks a file nobody else will see, and tries again with the new one.
constexpr int MaxAttempts = 8;

int ReadHolderId(int file)
{
    char text[24] = {};
    const ssize_t length = pread(file, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    return std::atoi(text);
}

bool NamesTheOpenFile(int file, const std::string& path)
{
    struct stat opened = {};
    struct stat named = {};
    return fstat(file, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}
} // namespace

CFileLock::EResult CFileLock::Acquire(const std::string& givenPath, bool wait)
{
    Release();
    // Kept whole: the holder may change its current folder before it lets go.
    std::error_code error;
    const std::string path = std::filesystem::absolute(givenPath, error).string();
    m_iHolderId = 0;
    m_sLastError.clear();
    for (int attempt = 0; attempt < MaxAttempts; ++attempt)
    {
        // Not inherited: a program the holder starts (the compiler) must not keep the lock.
        // A FIFO, a device or a folder in its place is no lock file: it is refused, never taken (nor
        // removed as the lock goes).
        std::string kind;
        const int file = OpenWritableFileDescriptor(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0644, &kind);
        if (file < 0)
        {
            m_sLastError = DescribeOpenFailure(kind, errno);
            return EResult::Failed;
        }
        int locked;
        while ((locked = flock(file, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
        {
        }
        if (locked != 0)
        {
            const int error = errno;
            if (error == EWOULDBLOCK)
                m_iHolderId = ReadHolderId(file);
            else
                m_sLastError = std::strerror(error);
            close(file);
            return error == EWOULDBLOCK ? EResult::Busy : EResult::Failed;
        }
        if (!NamesTheOpenFile(file, path))
        {
            close(file);
            continue;
        }
        const std::string id = std::to_string(getpid()) + "\n";
        if (ftruncate(file, 0) != 0 || pwrite(file, id.data(), id.size(), 0) != ssize_t(id.size()))
            m_sLastError = std::strerror(errno);  // the lock holds all the same; only the id is missing
        m_iFile = file;
        m_sPath = path;
        return EResult::Acquired;
    }
    m_sLastError = "the file kept being replaced";
    return EResult::Failed;
}

void CFileLock::Release()
{
    if (m_iFile < 0)
        return;
    // Removed while still locked, so nobody can lock the old file and believe it current.
    unlink(m_sPath.c_str());
    close(m_iFile);
    m_iFile = -1;
    m_sPath.clear();
}

bool CFileLock::IsHeldElsewhere(const std::string& path)
{
    const int file = OpenWritableFileDescriptor(path, O_RDWR | O_NOFOLLOW);
    if (file < 0)
        return false;
    const bool held = flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(file);
    return held;
}

CFolderLock::EResult CFolderLock::TryAcquire(const std::string& path)
{
    Release();
    m_sLastError.clear();
    // Opened for reading, which flock needs (a search-only open cannot be locked); never inherited.
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        const int error = errno;
        m_sLastError = std::strerror(error);
        return error == ENOENT || error == ENOTDIR ? EResult::Missing : EResult::Failed;
    }
    int locked;
    while ((locked = flock(folder, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
    {
    }
    if (locked != 0)
    {
        const int error = errno;
        close(folder);
        if (error == EWOULDBLOCK)
            return EResult::Busy;
        m_sLastError = std::strerror(error);
        return EResult::Failed;
    }
    m_iFolder = folder;
    return EResult::Acquired;
}

void CFolderLock::Release()
{
    if (m_iFolder >= 0)
        close(m_iFolder);
    m_iFolder = -1;
}

bool CFolderLock::Holds(const std::string& path) const
{
    return m_iFolder >= 0 && NamesTheOpenFile(m_iFolder, path);
}
