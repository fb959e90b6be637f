#pragma once

#include "platform/TextCase.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The installer's folder and file utilities. Paths in "setup.inf" are written for Windows, with
// backslashes; here both "\" and "/" separate folders, and a path reaches the file system through
// NativePath ("/" separators, each existing component matched without regard to case; the system
// folder, WindowsFolder(), only by its own name).
bool IsSeparator(char c);
// A command line split into words at blanks and tabs; a word that begins with a double quote runs
// to the next double quote (or a tab, or the end), without the quotes. There are no escapes.
std::vector<std::string> SplitCommandLine(std::string_view line);
std::string NativePath(std::string_view path);
// A non-empty text that does not end with a separator gets "/"; an empty text stays empty.
void AppendSeparator(std::string& text);
std::string WithoutSeparator(std::string_view text);
// The text after the last separator.
std::string FileNamePart(std::string_view path);
// The text up to (not including) the last separator; "" without one.
std::string FolderPart(std::string_view path);

// The stand-ins of the Windows folders the installer names: the Windows folder (shared files,
// "%WINDOWS%"), the folder shared libraries are installed into, the desktop ("%DESKTOP%"), the
// Start menu's programs folder (the desktop's applications folder) and the Program Files folder
// used when the registry names none.
std::string WindowsFolder();
std::string SharedFilesFolder();
// Whether a folder is WindowsFolder() or lies inside it ("." and ".." folded, links followed, the
// folder's names matched as an install matches them, NativePath: a name of another case that
// exists; and, once the system folder is there, by identity: the folder mounted elsewhere). No product may be installed there: its uninstall removes its destination, and would
// take the shared files along.
bool IsInsideWindowsFolder(std::string_view path);
std::string DesktopFolder();
std::string ProgramsFolder();
std::string DefaultProgramFilesFolder();

// Asked with the native path before a folder is made or removed: false and it is not (an install
// notes each in its journal first, a dialog keeps the folders it made).
using FFolderStep = std::function<bool(const std::string& native)>;
// For each separator after start, the path up to it must be a folder (it is created when it is
// not one), then the whole path likewise. false when a creation failed.
bool CreateFolderChain(size_t start, std::string_view path, const FFolderStep& beforeMaking = {});
// Removes the folder, then each parent while the removal works, until the cut reaches stop
// (npos: the beginning of the path). A trailing separator is ignored. false at the first folder
// that would not go (not empty).
bool RemoveFolderChain(size_t stop, std::string_view path, const FFolderStep& beforeRemoving = {});
// A new private folder for the installer's temporary files, with a trailing "/"; "" when none
// could be made. Replaces the shared TEMP folder, in which another user could plant files. Its
// name, in the temporary base folder, begins with TempFolderPrefix.
constexpr const char* TempFolderPrefix = "pinwheel-setup-";
std::string FindTempFolder();
// Copies source over destination in 64 KB blocks with the source's permissions; a failure
// silently ends the copy.
void CopyWholeFile(const std::string& destination, const std::string& source);
// The most ReadWholeSetupFile reads: "setup.inf" and the agreement text are small, and a wrong
// name must not load a disc image.
constexpr size_t SetupFileLimit = 64u << 20;
bool ReadWholeSetupFile(const std::string& path, std::string& bytes);

// A path as one word of a line of setup's own records (the undo journal's lines, the list of what
// a folder held before the install): the blank, control bytes, DEL and "%" as %XX; and back (false
// for a word that is no such path: a bad escape, a blank or control byte of its own, or nothing).
std::string EscapedWord(std::string_view text);
bool UnescapedWord(std::string_view word, std::string& text);

// Text as one line shows it: every control byte (a NUL, a terminal's escape, a line end) as \xNN,
// so that no text the installer reads (a record, a script, an answer, a file's name) can cut a
// line, end it early or work on the terminal. With keepLineEnds a line end (LF, or CR LF) stays
// one, for a message of several lines.
std::string PrintableText(std::string_view text, bool keepLineEnds = false);
// Why the system cannot take a path (too long, or a name in it too long), or "".
std::string PathTooLong(std::string_view path);
// Items as a line lists them: "a", "a and b", "a, b and c".
std::string ListedText(const std::vector<std::string>& items);
// A long path as a line names it: its beginning and its length.
std::string PathForLine(std::string_view path);
// An error or warning of the installer (crash.log and standard error), formatted and then made
// printable (its own last line end kept).
void SetupLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
