#include "platform/LockFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A folder in a shared place is used only when it is ours, not a link, and private.
bool UsableFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

std::string CLockFile::Folder()
{
    if (const char* folder = std::getenv("PINWHEEL_LOCK_DIR"); folder && *folder)
        return folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/pinwheel-locks";
    return "/tmp/pinwheel-locks-" + std::to_string(getuid());
}

std::string CLockFile::FileOf(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string file = Folder() + "/";
    for (unsigned char c : name)
    {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || (c == '.' && file.back() != '/');
        if (plain)
            file += char(c);
        else
        {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    return file + ".lock";
}

bool CLockFile::Open()
{
    std::string folder = Folder();
    if (std::getenv("PINWHEEL_LOCK_DIR") ? mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST
                                         : !UsableFolder(folder))
        return false;
    // Close-on-exec: a program we start must not keep our locks alive after we end.
    m_iFile = open(FileOf(m_sName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return m_iFile >= 0;
}

bool CLockFile::Lock(bool wait)
{
    if (m_iFile >= 0)
        return true;
    if (!Open())
        return false;
    while (flock(m_iFile, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
        {
            close(m_iFile);
            m_iFile = -1;
            return false;
        }
    return true;
}

bool CLockFile::TryAcquire()
{
    return Lock(false);
}

bool CLockFile::Acquire()
{
    return Lock(true);
}

void CLockFile::Release()
{
    if (m_iFile >= 0)
        close(m_iFile);
    m_iFile = -1;
}

bool CLockFile::IsHeldElsewhere(const std::string& name)
{
    int fd = open(FileOf(name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}
