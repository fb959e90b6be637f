/*
 * Maps a lock's name to a file in a lock folder and takes that file through m_Lock. TryAcquire and
 * Acquire differ only in the wait flag they hand to Lock, which first makes the folder ready.
 * IsHeldElsewhere asks by name alone and makes no folder.
 */
#include "platform/LockFile.h"

#include "platform/Environment.h"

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
    // lstat does not follow a link, so a link to a folder fails S_ISDIR; mode 0750 gives 050 under
    // the mask and is refused.
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

std::string CLockFile::Folder()
{
    if (const auto folder = GetEnvironment("PINWHEEL_LOCK_DIR"); folder && !folder->empty())
        return *folder;
    if (const auto runtime = GetEnvironment("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
        return *runtime + "/pinwheel-locks";
    return "/tmp/pinwheel-locks-" + std::to_string(getuid());
}

std::string CLockFile::FileOf(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string file = Folder() + "/";
    for (unsigned char c : name)
    {
        // A dot straight after the folder's slash is escaped, so the name ".." gives "%2E..lock";
        // "%" itself becomes "%25", which keeps different names apart.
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

bool CLockFile::Lock(bool wait)
{
    // A second call on a holder succeeds without counting.
    if (m_Lock.IsHeld())
        return true;
    const std::string folder = Folder();
    if (GetEnvironment("PINWHEEL_LOCK_DIR") ? mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST
                                            : !UsableFolder(folder))
        return false;
    return m_Lock.Acquire(FileOf(m_sName), wait) == CFileLock::EResult::Acquired;
}

bool CLockFile::TryAcquire()
{
    return Lock(false);
}

bool CLockFile::Acquire()
{
    return Lock(true);
}

bool CLockFile::IsHeldElsewhere(const std::string& name)
{
    return CFileLock::IsHeldElsewhere(FileOf(name));
}
