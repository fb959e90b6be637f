/*
 * Turns the Windows-style paths of an install script into native ones and does the folder, file
 * and text work that rests on them. Script paths pass through NativePath before they reach the
 * file system; the folder chains, the whole-file copy and the whole-file read each call it
 * themselves, so their callers may pass either separator. The folder functions derive their places
 * from the user's data folder on each call, and nothing is kept between calls. The text functions
 * at the end make words for record lines and printable lines for the log, where SetupLogPrintf
 * applies PrintableText to the finished text.
 */
#include "setup/SetupFiles.h"

#include "core/Log.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A quote counts only as the first character of a word. So -a "b c"d gives three words, -a, b c
// and d, while a"b c" splits at its blank into a"b and c". A pair of quotes with nothing between
// them gives an empty word.
std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size())
    {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size())
            break;
        bool quoted = line[pos] == '"';
        pos += quoted ? 1 : 0;
        size_t end = line.find_first_of(quoted ? "\"\t" : " \t", pos);
        end = end == std::string_view::npos ? line.size() : end;
        words.emplace_back(line.substr(pos, end - pos));
        // Steps over the closing quote, which would otherwise open a new quoted word. At the end
        // of the line there is nothing to step over.
        pos = quoted && end < line.size() ? end + 1 : end;
    }
    return words;
}

std::string NativePath(std::string_view path)
{
    // The system folder goes by its own name alone. Matched without regard to case before it
    // exists, it would be a product's folder of the same name in another case ("Pinwheel" beside
    // "pinwheel"): the shared files would go there, and that product's uninstall would take them.
    const std::string windows = WindowsFolder();
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // The character after the prefix must be "/" or the end, so that a sibling such as "pinwheel2"
    // is not taken for the system folder. Once the folder exists, the ordinary lookup takes over.
    if (text.compare(0, windows.size(), windows) == 0 &&
        (text.size() == windows.size() || text[windows.size()] == '/') && !CFileOperations::IsFolder(windows))
        return text;
    return CFileSystem::ResolvePath(path);
}

void AppendSeparator(std::string& text)
{
    if (!text.empty() && !IsSeparator(text.back()))
        text += '/';
}

std::string WithoutSeparator(std::string_view text)
{
    // Stops at one character, so "/" stays the root and does not become an empty path.
    while (text.size() > 1 && IsSeparator(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string FileNamePart(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderPart(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string WindowsFolder()
{
    return CFileOperations::DataHome() + "/pinwheel";
}

std::string SharedFilesFolder()
{
    return WindowsFolder() + "/system";
}

namespace
{
// The absolute path the file system would reach through a path: each component that exists is
// taken as its links lead, ".." goes up from there, and what does not exist yet is kept as
// written. With matchNames a missing name is matched as an install matches it (NativePath: a
// name of another case that exists).
std::string ReachedPath(std::string_view path, bool matchNames)
{
    const std::string native = matchNames ? NativePath(path) : std::string(path);
    // A relative path is followed from the current folder, an absolute one from the root.
    std::string reached = native.empty() || native[0] != '/' ? CFileOperations::FullPath(".") : std::string("/");
    if (reached.empty())
        return std::string();
    size_t start = 0;
    while (start < native.size())
    {
        const size_t end = std::min(native.find('/', start), native.size());
        const std::string_view component(native.data() + start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
        {
            // Cutting the text is enough to go up, because links in reached were already followed.
            // From "/a" the slash is at 0 and one character is kept, so ".." never goes above "/".
            const size_t slash = reached.find_last_of('/');
            reached.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
            continue;
        }
        std::string candidate = reached.back() == '/' ? reached + std::string(component)
                                                      : reached + '/' + std::string(component);
        if (matchNames)
            candidate = NativePath(candidate);
        // An empty answer stands for a component that could not be followed, and the name as
        // written is kept, so the walk goes on through folders still to be made.
        const std::string followed = CFileOperations::FullPath(candidate);
        reached = followed.empty() ? std::move(candidate) : followed;
    }
    return reached;
}
} // namespace

bool IsInsideWindowsFolder(std::string_view path)
{
    // The system folder by its own name: the destination is where an install would put files.
    const std::string folder = ReachedPath(path, true);
    const std::string windows = ReachedPath(WindowsFolder(), false);
    if (folder.empty() || windows.empty())
        return false;
    // Once it is there, by identity too: the same folder mounted at another place is it.
    if (CFileOperations::LiesWithin(NativePath(path), windows))
        return true;
    // The length and separator tests keep "/d/pinwheel2" from counting as inside "/d/pinwheel".
    return folder == windows ||
           (folder.size() > windows.size() && folder.compare(0, windows.size(), windows) == 0 &&
            (windows.back() == '/' || folder[windows.size()] == '/'));
}

std::string DesktopFolder()
{
    return CFileOperations::DesktopFolder();
}

std::string ProgramsFolder()
{
    return CFileOperations::DataHome() + "/applications";
}

// This is also the folder that holds WindowsFolder(), so a product folder of that name under it
// would be the system folder itself; IsInsideWindowsFolder detects this.
std::string DefaultProgramFilesFolder()
{
    return CFileOperations::DataHome();
}

namespace
{
// The step is asked only about a folder that is missing, and before it is made, so a caller that
// notes folders there never notes one that already existed.
bool EnsureFolder(std::string_view path, const FFolderStep& beforeMaking)
{
    std::string native = NativePath(path);
    if (CFileOperations::IsFolder(native))
        return true;
    return (!beforeMaking || beforeMaking(native)) && CFileOperations::MakeFolder(native);
}
} // namespace

bool CreateFolderChain(size_t start, std::string_view path, const FFolderStep& beforeMaking)
{
    bool ok = true;
    // With start 0, "/a/b/c" gives "/a" at index 2 and "/a/b" at index 4, and the whole path
    // follows after the loop. The second of two adjoining separators is passed over, as it would
    // name the same folder again.
    for (size_t i = start + 1; i < path.size(); ++i)
        if (IsSeparator(path[i]) && !IsSeparator(path[i - 1]))
            ok = EnsureFolder(path.substr(0, i), beforeMaking) && ok;
    return EnsureFolder(path, beforeMaking) && ok;
}

bool RemoveFolderChain(size_t stop, std::string_view path, const FFolderStep& beforeRemoving)
{
    std::string folder = WithoutSeparator(path);
    if (stop == std::string_view::npos)
        stop = 0;
    for (;;)
    {
        const std::string native = folder.empty() ? std::string() : NativePath(folder);
        // The order matters: the step is asked only about a folder that is there, and before the
        // removal. An empty path counts as done, but a folder that is already missing ends the
        // chain with false.
        if (folder.empty() || !CFileOperations::IsFolder(native) || (beforeRemoving && !beforeRemoving(native)) ||
            !CFileOperations::RemoveFolder(native))
            return folder.empty();
        size_t cut = folder.find_last_of("/\\");
        // With stop 2, "/a/b/c" goes, then "/a/b" (cut 4), and then the cut at 2 ends the chain
        // with "/a" left in place. A stop of 0 still spares the root.
        if (cut == std::string::npos || cut <= stop)
            return true;
        folder.resize(cut);
    }
}

std::string FindTempFolder()
{
    std::string folder = CFileOperations::MakePrivateFolder(TempFolderPrefix);
    AppendSeparator(folder);
    return folder;
}

void CopyWholeFile(const std::string& destination, const std::string& source)
{
    std::string target = NativePath(destination);
    CFileHandle input;
    if (!input.OpenForRead(NativePath(source)))
        return;
    CFileOperations::ClearReadOnly(target);
    CFileHandle output;
    // The owner's write bit is added while the copy is written: a source of mode 0444 gives 0644
    // here, and the last line of the function sets 0444 again.
    if (!output.CreateForWrite(target, input.Permissions() | 0200))
    {
        SetupLogPrintf("Setup: cannot write %s: %s\n", target.c_str(), output.WhyNotOpened().c_str());
        return;
    }
    std::vector<char> block(65536);
    uint64_t offset = 0;
    for (;;)
    {
        int64_t count = input.ReadAt(offset, block.data(), block.size());
        if (count <= 0 || !output.WriteAt(offset, block.data(), size_t(count)))
            break;
        offset += uint64_t(count);
    }
    output.SetPermissions(input.Permissions());
}

bool ReadWholeSetupFile(const std::string& path, std::string& bytes)
{
    // Files the installer reads whole ("setup.inf", the agreement text) are small; a bound keeps a
    // wrong name from loading a disc image.
    return CFileOperations::ReadFile(NativePath(path), bytes, SetupFileLimit);
}

// "My Game 5%" becomes "My%20Game%205%25". The bytes are taken as unsigned, so those from 0x80 up,
// as in UTF-8 names, pass unchanged instead of comparing as negative.
std::string EscapedWord(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (c <= 0x20 || c == 0x7F || c == '%')
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        else
            out += char(c);
    }
    return out;
}

bool UnescapedWord(std::string_view word, std::string& text)
{
    // Only the capital digits that EscapedWord writes are accepted, so "%2f" is a bad escape.
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    text.clear();
    for (size_t i = 0; i < word.size(); ++i)
    {
        if (word[i] != '%')
        {
            // A word holds no blank or control byte of its own: those come escaped.
            if (static_cast<unsigned char>(word[i]) <= 0x20 || word[i] == 0x7F)
                return false;
            text += word[i];
            continue;
        }
        // Both digits must lie within the word: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" is
        // refused. On a refusal text may already hold the part decoded so far.
        if (i + 2 >= word.size() || value(word[i + 1]) < 0 || value(word[i + 2]) < 0)
            return false;
        text += char(value(word[i + 1]) * 16 + value(word[i + 2]));
        i += 2;
    }
    return !text.empty();
}

std::string PrintableText(std::string_view text, bool keepLineEnds)
{
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // A CR counts as part of a line end only when an LF follows, and the pair becomes one LF.
        // A lone CR, which would send a terminal back to the start of the line, is escaped as
        // \x0D.
        if (keepLineEnds && (byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')))
        {
            line += '\n';
            i += byte == '\r' ? 1 : 0;
            continue;
        }
        if (byte >= 0x20 && byte != 0x7F)
        {
            line += char(byte);
            continue;
        }
        // Room for the backslash, the "x", two digits and the closing NUL.
        char escaped[5];
        std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
        line += escaped;
    }
    return line;
}

std::string PathTooLong(std::string_view path)
{
    const size_t pathMax = CFileOperations::MaxPathLength();
    if (path.size() > pathMax)
        return "its path has " + std::to_string(path.size()) + " bytes, and the system takes at most " +
               std::to_string(pathMax);
    const size_t nameMax = CFileOperations::MaxNameLength();
    size_t start = 0;
    while (start < path.size())
    {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end - start > nameMax)
            return "the name " + std::string(path.substr(start, 40)) + "... in it has " +
                   std::to_string(end - start) + " bytes, and the system takes at most " + std::to_string(nameMax) +
                   " in one name";
        start = end + 1;
    }
    return std::string();
}

std::string ListedText(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

std::string PathForLine(std::string_view path)
{
    constexpr size_t Shown = 120;
    // A path of 240 bytes is still shown whole; one of 241 is cut to its first 120 with "(241
    // bytes)" after them.
    if (path.size() <= 2 * Shown)
        return std::string(path);
    return std::string(path.substr(0, Shown)) + "... (" + std::to_string(path.size()) + " bytes)";
}

void SetupLogPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up its argument list, so the pass that writes needs a copy of its
    // own.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    // The last line end is taken off first, as PrintableText would turn it into \x0A, and is put
    // back in the final call. There the text is passed as an argument to "%s", so a percent sign
    // in it is not read as a format.
    const bool ended = !text.empty() && text.back() == '\n';
    if (ended)
        text.pop_back();
    CrashLogPrintf("%s%s", PrintableText(text).c_str(), ended ? "\n" : "");
}
