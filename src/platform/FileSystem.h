#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Every file the engine opens goes through here. Engine paths come from data files and Java code
// written for a case-insensitive file system with backslashes and drive letters.
class CFileSystem
{
public:
    // "\" becomes "/", a leading drive letter is dropped and each existing component is matched
    // against its directory without regard to case. Components that do not exist keep the
    // spelling given, so a file created through the result is named as the engine wrote it.
    static std::string ResolvePath(std::string_view path);

    // fopen on the resolved path, refusing without waiting on it anything but a regular file: for
    // reading alone ("r", "rb") through OpenRegularFile, for writing or appending ("w", "a", "r+",
    // "wb+", ...) through OpenWritableFile. why, when given, says why it returned null, for a
    // message: "it is a FIFO" (a folder, a device), "there is no such file" or what the system says.
    static FILE* OpenFile(std::string_view path, const char* mode, std::string* why = nullptr);
    // The regular file at exactly this path (no case matching) open for reading; null for anything
    // else, which is refused without waiting on it or reading from it: a FIFO with no writer would
    // hold any open for ever, and a device reads without end. kind, when given, says what the path
    // names when that is why ("a FIFO", "a folder", "a character device"), else "".
    static FILE* OpenRegularFile(const std::string& path, std::string* kind = nullptr);
    // The regular file at exactly this path open for writing as fopen's mode says ("w", "wb+", "a",
    // "ab", "r+b"; made when it is not there, but for "r+"); null for anything else, refused
    // without waiting on it: a FIFO with no reader holds an open for writing for ever, and what is
    // written to a device or over a folder is no file the game finds again. A symbolic link is
    // followed to what it names, as fopen does. kind as for OpenRegularFile.
    static FILE* OpenWritableFile(const std::string& path, const char* mode, std::string* kind = nullptr);

    static bool Exists(std::string_view path);
    // Why a path names nothing, for a message: "<folder> has no <name>" for its first component
    // that no entry matches (the folder as a full path, the current folder's included); "" when
    // the path exists.
    static std::string ExplainMissing(std::string_view path);
    // Why a file gave a reader nothing, for its message: "there is no such file", "it is a FIFO"
    // (a folder, a device: what OpenRegularFile refuses), or what the system says of it.
    static std::string ExplainUnopened(std::string_view path);
    static bool IsDirectory(std::string_view path);
    static bool CreateDirectory(std::string_view path);
    static bool RemoveFile(std::string_view path);

    // Reads a whole file; false (and an empty buffer) when it cannot be opened or read.
    static bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& data);
    // Writes bytes as the whole file through a temporary renamed over it (AtomicFile.h): a kill
    // or a full disk leaves the old file or the new one. A file holding the bytes already is not
    // touched. False, with the reason in error when given, when it cannot be written.
    // A FIFO, a device or a folder at the path is refused ("<path>: it is a FIFO").
    static bool WriteWholeFile(std::string_view path, std::string_view bytes, std::string* error = nullptr);

    // Names of the entries of a folder that match a "*" and "?" pattern (case-insensitive),
    // sorted by upper-cased name as the original file system listed them. "." and ".." are
    // never listed.
    static std::vector<std::string> ListDirectory(std::string_view folder,
                                                  std::string_view pattern = "*");

    // True when name matches a "*" and "?" pattern without regard to case.
    static bool MatchPattern(std::string_view name, std::string_view pattern);

    // How many requests (a look-up, an open, a listing, a change) this layer has made of the
    // operating system's file system since the process started: what a test checks to show that
    // something was answered from memory.
    static uint64_t GetDiskAccessCount();

    // Drops every cached directory listing (they are also refreshed when a folder changes).
    static void ForgetListings();
};

// OpenRegularFile's descriptor, for the platform's readers of descriptors: flags are more flags of
// open(2) (O_CLOEXEC, O_NOFOLLOW). -1 with errno set: EISDIR for a folder, EINVAL for the other
// kinds of file that are no regular file.
int OpenRegularFileDescriptor(const std::string& path, int flags, std::string* kind = nullptr);

// OpenWritableFile's descriptor: flags are open(2)'s, O_WRONLY or O_RDWR with O_CREAT, O_TRUNC,
// O_APPEND, O_EXCL or O_NOFOLLOW as wanted; mode is a new file's (less the umask). The path is
// looked at first, so that a device or a FIFO seen there is never opened, then opened without
// waiting (O_NONBLOCK, cleared again for a regular file; O_NOCTTY, O_CLOEXEC) and looked at again
// as opened. -1 with errno set: EISDIR for a folder, EINVAL for the other kinds of file; kind as
// for OpenRegularFileDescriptor.
int OpenWritableFileDescriptor(const std::string& path, int flags, unsigned mode = 0666, std::string* kind = nullptr);

// What a file of this st_mode is when it is no regular file, for a line that refuses it: "a FIFO",
// "a folder", "a character device", "a block device", "a socket", "a symbolic link" (lstat's).
const char* NameFileKind(unsigned mode);

// Why an open of the engine's failed, for its message, from the kind it refused and errno:
// "it is a FIFO", "there is no such file" (ENOENT) or what the system says.
std::string DescribeOpenFailure(const std::string& kind, int error);
