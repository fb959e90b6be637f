#include "platform/FileSystem.h"

#include "platform/AtomicFile.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace
{

std::string UpperCased(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperAscii(c);
    return result;
}

// One folder's entries, kept while the folder's modification time stays the same.
struct SListing
{
    timespec m_tModified {};
    std::vector<std::pair<std::string, std::string>> m_aEntries;  // (upper-cased, actual), sorted
};

std::mutex g_ListingLock;
std::atomic<uint64_t> g_uDiskAccesses {0};

// Counts one request to the operating system's file system.
void CountAccess()
{
    g_uDiskAccesses.fetch_add(1, std::memory_order_relaxed);
}
// Made at its first use and never destroyed: lines said as the process ends, by the destructors
// of other files' objects, still resolve the log's path through it, whichever objects go first.
std::unordered_map<std::string, SListing>& Listings()
{
    static auto* s_pListings = new std::unordered_map<std::string, SListing>;
    return *s_pListings;
}

// Every kind of file that is no regular file, as a line that refuses one names it.
struct SFileKindName
{
    mode_t m_uType;  // of st_mode's S_IFMT bits
    const char* m_szName;
};
constexpr SFileKindName FileKindNames[] = {
    {S_IFLNK, "a symbolic link"},    {S_IFDIR, "a folder"},       {S_IFIFO, "a FIFO"},
    {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"}, {S_IFSOCK, "a socket"},
};

} // namespace

const char* NameFileKind(unsigned mode)
{
    for (const SFileKindName& kind : FileKindNames)
        if ((mode & S_IFMT) == kind.m_uType)
            return kind.m_szName;
    return "no regular file";
}

namespace
{

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The listing of a folder on disk ("" is the current folder); null when it cannot be read.
const SListing* FindListing(const std::string& folder)
{
    const char* diskName = folder.empty() ? "." : folder.c_str();
    struct stat info;
    CountAccess();
    if (stat(diskName, &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;

    auto found = Listings().find(folder);
    if (found != Listings().end() && SameTime(found->second.m_tModified, info.st_mtim))
        return &found->second;

    CountAccess();
    DIR* dir = opendir(diskName);
    if (!dir)
        return nullptr;
    SListing listing;
    listing.m_tModified = info.st_mtim;
    while (dirent* entry = readdir(dir))
    {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        listing.m_aEntries.emplace_back(UpperCased(name), std::string(name));
    }
    closedir(dir);
    std::sort(listing.m_aEntries.begin(), listing.m_aEntries.end());
    return &(Listings()[folder] = std::move(listing));
}

bool PathExists(const std::string& path)
{
    struct stat info;
    CountAccess();
    return lstat(path.c_str(), &info) == 0;
}

// Backslashes to slashes, drive letter dropped, repeated separators folded.
std::string NormalisePath(std::string_view path)
{
    if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                               (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    std::string result;
    result.reserve(path.size());
    for (char c : path)
    {
        if (c == '\\')
            c = '/';
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result.push_back(c);
    }
    return result;
}

bool MatchFrom(std::string_view name, std::string_view pattern)
{
    size_t n = 0, p = 0, starPattern = std::string_view::npos, starName = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n])))
        {
            ++n;
            ++p;
        }
        else if (p < pattern.size() && pattern[p] == '*')
        {
            starPattern = p++;
            starName = n;
        }
        else if (starPattern != std::string_view::npos)
        {
            p = starPattern + 1;
            n = ++starName;
        }
        else
            return false;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::string CFileSystem::ResolvePath(std::string_view path)
{
    std::string normal = NormalisePath(path);
    if (normal.empty() || PathExists(normal))
        return normal;

    auto join = [](const std::string& folder, std::string_view name) {
        if (folder.empty())
            return std::string(name);
        return folder.back() == '/' ? folder + std::string(name) : folder + '/' + std::string(name);
    };

    std::lock_guard lock(g_ListingLock);
    std::string resolved = normal[0] == '/' ? "/" : "";
    bool matching = true;  // false once a component is missing: the rest is kept as written
    size_t start = 0;
    while (start < normal.size())
    {
        size_t end = std::min(normal.find('/', start), normal.size());
        std::string_view component(normal.data() + start, end - start);
        start = end + 1;
        if (component.empty())
            continue;

        std::string candidate = join(resolved, component);
        if (matching && component != "." && component != ".." && !PathExists(candidate))
        {
            matching = false;
            if (const SListing* listing = FindListing(resolved))
            {
                std::string key = UpperCased(component);
                auto it = std::lower_bound(listing->m_aEntries.begin(), listing->m_aEntries.end(),
                                           std::make_pair(key, std::string()));
                if (it != listing->m_aEntries.end() && it->first == key)
                {
                    candidate = join(resolved, it->second);
                    matching = true;
                }
            }
        }
        resolved = std::move(candidate);
    }
    if (normal.back() == '/' && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

namespace
{
// A regular file opened for reading as a stream of the mode given ("r", "rb").
FILE* OpenForReading(const std::string& path, const char* mode, std::string* kind)
{
    const int descriptor = OpenRegularFileDescriptor(path, 0, kind);
    if (descriptor < 0)
        return nullptr;
    FILE* file = fdopen(descriptor, mode);
    if (!file)
    {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}
} // namespace

FILE* CFileSystem::OpenFile(std::string_view path, const char* mode, std::string* why)
{
    const std::string resolved = ResolvePath(path);
    std::string kind;
    const bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
    FILE* file = reading ? OpenForReading(resolved, mode, &kind) : OpenWritableFile(resolved, mode, &kind);
    if (!file && why)
    {
        const int error = errno;
        // A file made new is missing only for want of its folder.
        *why = error == ENOENT && mode[0] != 'r' ? "there is no such folder" : DescribeOpenFailure(kind, error);
        errno = error;
    }
    return file;
}

FILE* CFileSystem::OpenRegularFile(const std::string& path, std::string* kind)
{
    return OpenForReading(path, "rb", kind);
}

FILE* CFileSystem::OpenWritableFile(const std::string& path, const char* mode, std::string* kind)
{
    int flags = 0;
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0])
    {
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    case 'r':
        flags = O_RDWR;
        break;
    default:
        if (kind)
            kind->clear();
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'x'))
        flags |= O_EXCL;
    const int descriptor = OpenWritableFileDescriptor(path, flags, 0666, kind);
    if (descriptor < 0)
        return nullptr;
    FILE* file = fdopen(descriptor, mode);
    if (!file)
    {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

namespace
{

// A file of a kind no reader or writer takes, refused: kind names it, errno is EISDIR for a
// folder and EINVAL for the others.
int RefuseKind(mode_t mode, std::string* kind)
{
    if (kind)
        *kind = NameFileKind(mode);
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return -1;
}

// A file opened without waiting, looked at as opened: a regular file is kept, and waits again
// from here on as any file does; anything else is closed and refused.
int KeepRegularFile(int file, std::string* kind)
{
    struct stat info;
    int error = 0;
    if (fstat(file, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
    {
        close(file);
        return RefuseKind(info.st_mode, kind);
    }
    else
    {
        const int status = fcntl(file, F_GETFL);
        if (status < 0 || fcntl(file, F_SETFL, status & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error == 0)
        return file;
    close(file);
    errno = error;
    return -1;
}

} // namespace

int OpenRegularFileDescriptor(const std::string& path, int flags, std::string* kind)
{
    if (kind)
        kind->clear();
    CountAccess();
    // Opened without waiting, for a FIFO with no writer (or a device) would hold the open for ever,
    // and looked at before anything is read.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | flags);
    if (file < 0)
    {
        // A socket is refused by the open itself.
        const int error = errno;
        struct stat info;
        if (kind && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            *kind = NameFileKind(info.st_mode);
        errno = error;
        return -1;
    }
    return KeepRegularFile(file, kind);
}

int OpenWritableFileDescriptor(const std::string& path, int flags, unsigned mode, std::string* kind)
{
    if (kind)
        kind->clear();
    CountAccess();
    // What the path names is no regular file: a link that O_NOFOLLOW keeps out is left to the
    // open, which refuses it.
    const bool follow = (flags & O_NOFOLLOW) == 0;
    struct stat info;
    auto odd = [&]() {
        return (follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0 && !S_ISREG(info.st_mode) &&
               !S_ISLNK(info.st_mode);
    };
    // A device is not even opened: opening some of them does something already.
    if (odd())
        return RefuseKind(info.st_mode, kind);
    // Opened without waiting, for what was looked at may have changed since: a FIFO with no reader
    // fails at once (ENXIO) where it would hold the open for ever.
    const int file = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(mode & 07777));
    if (file < 0)
    {
        const int error = errno;
        if (odd())
            return RefuseKind(info.st_mode, kind);
        errno = error;
        return -1;
    }
    return KeepRegularFile(file, kind);
}

std::string DescribeOpenFailure(const std::string& kind, int error)
{
    if (!kind.empty())
        return "it is " + kind;
    if (error == ENOENT)
        return "there is no such file";
    return std::strerror(error);
}

bool CFileSystem::Exists(std::string_view path)
{
    return PathExists(ResolvePath(path));
}

std::string CFileSystem::ExplainUnopened(std::string_view path)
{
    const std::string resolved = ResolvePath(path);
    if (resolved.empty() || !PathExists(resolved))
        return "there is no such file";
    std::string kind;
    FILE* file = OpenRegularFile(resolved, &kind);
    if (!file)
        return kind.empty() ? std::string("it cannot be opened: ") + std::strerror(errno) : "it is " + kind;
    // It opens now: what failed was the read.
    fclose(file);
    return "it cannot be read";
}

std::string CFileSystem::ExplainMissing(std::string_view path)
{
    const std::string resolved = ResolvePath(path);
    if (resolved.empty() || PathExists(resolved))
        return "";
    // The resolved path keeps the matched spelling of every component up to the missing one.
    std::string folder = resolved[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start < resolved.size())
    {
        size_t end = std::min(resolved.find('/', start), resolved.size());
        const std::string component = resolved.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        const std::string candidate =
            folder.empty() ? component : (folder.back() == '/' ? folder + component : folder + '/' + component);
        if (!PathExists(candidate))
        {
            std::string shown = folder;
            if (shown.empty() || shown[0] != '/')
            {
                char current[4096];
                const std::string here = getcwd(current, sizeof current) ? current : ".";
                shown = shown.empty() ? here : here + "/" + shown;
            }
            return shown + " has no " + component;
        }
        folder = candidate;
    }
    return "";
}

bool CFileSystem::IsDirectory(std::string_view path)
{
    struct stat info;
    const std::string resolved = ResolvePath(path);
    CountAccess();
    return stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CFileSystem::CreateDirectory(std::string_view path)
{
    std::string resolved = ResolvePath(path);
    CountAccess();
    return mkdir(resolved.c_str(), 0755) == 0 || errno == EEXIST;
}

bool CFileSystem::WriteWholeFile(std::string_view path, std::string_view bytes, std::string* error)
{
    const std::string resolved = ResolvePath(path);
    CountAccess();
    return WriteFileAtomically(resolved, bytes, CAtomicFile::KeepMode, error) != EFileWrite::Failed;
}

bool CFileSystem::RemoveFile(std::string_view path)
{
    const std::string resolved = ResolvePath(path);
    CountAccess();
    return remove(resolved.c_str()) == 0;
}

bool CFileSystem::ReadWholeFile(std::string_view path, std::vector<uint8_t>& data)
{
    data.clear();
    FILE* file = OpenFile(path, "rb");
    if (!file)
        return false;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long size = ok ? ftell(file) : -1;
    ok = ok && size >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        data.resize(size_t(size));
        ok = fread(data.data(), 1, data.size(), file) == data.size();
    }
    fclose(file);
    if (!ok)
        data.clear();
    return ok;
}

std::vector<std::string> CFileSystem::ListDirectory(std::string_view folder, std::string_view pattern)
{
    std::string resolved = ResolvePath(folder);
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    std::vector<std::string> names;
    std::lock_guard lock(g_ListingLock);
    if (const SListing* listing = FindListing(resolved))
        for (const auto& entry : listing->m_aEntries)
            if (MatchFrom(entry.second, pattern))
                names.push_back(entry.second);
    return names;
}

bool CFileSystem::MatchPattern(std::string_view name, std::string_view pattern)
{
    return MatchFrom(name, pattern);
}

uint64_t CFileSystem::GetDiskAccessCount()
{
    return g_uDiskAccesses.load(std::memory_order_relaxed);
}

void CFileSystem::ForgetListings()
{
    std::lock_guard lock(g_ListingLock);
    Listings().clear();
}
