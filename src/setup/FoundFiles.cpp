/*
 * Lists what a folder holds by relative path, writes that list as lines of text and reads it back.
 * List fills the two sets, Format puts each path on a line of its own in escaped form, and Parse
 * undoes this and reports the lines it refuses. Parse and RelativeBelow split paths through the
 * same helper, so both give paths in the "a/b" form that List stores and the lookups expect.
 */
#include "setup/FoundFiles.h"

#include "platform/FileOperations.h"
#include "setup/SetupFiles.h"
#include "setup/UndoJournal.h"

#include <algorithm>

namespace
{

// The components of a path, "" and "." left out; false when one is "..".
bool Components(std::string_view path, std::vector<std::string_view>& parts)
{
    // The parts are views into path, whose text must outlive them. "a//./b/" gives a and b.
    parts.clear();
    size_t start = 0;
    while (start <= path.size())
    {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        parts.push_back(part);
    }
    return true;
}

} // namespace

bool RelativeBelow(std::string_view folder, std::string_view native, std::string& relative)
{
    relative.clear();
    std::vector<std::string_view> base, path;
    // Whole components are compared, so "/opt/games/x" is not below "/opt/game", while
    // "/opt/game//data/x" gives "data/x". The size test refuses the folder itself.
    if (!Components(folder, base) || !Components(native, path) || path.size() <= base.size() ||
        !std::equal(base.begin(), base.end(), path.begin()))
        return false;
    for (size_t i = base.size(); i < path.size(); ++i)
    {
        if (i > base.size())
            relative += '/';
        relative += path[i];
    }
    return true;
}

void CFoundFiles::List(const std::string& folder)
{
    m_sFolder = folder;
    // Walked without recursion: a folder nested thousands deep is listed all the same.
    std::vector<std::string> pending = {std::string()};
    while (!pending.empty())
    {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        std::vector<SFolderEntry> entries;
        // A subfolder that cannot be listed was already inserted when its parent was read, so it
        // stays in m_Folders.
        if (!CFileOperations::ListFolder(relative.empty() ? folder : folder + "/" + relative, entries))
            continue;
        for (const SFolderEntry& entry : entries)
        {
            // Left out directly below the folder only; the same name deeper down is listed.
            if (relative.empty() && entry.m_sName == CUndoJournal::FolderName)
                continue;
            const std::string path = relative.empty() ? entry.m_sName : relative + "/" + entry.m_sName;
            if (entry.m_eKind == EFileKind::Folder)
            {
                m_Folders.insert(path);
                pending.push_back(path);
            }
            else
                m_Files.insert(path);
        }
    }
}

std::string CFoundFiles::Format() const
{
    std::string text = m_sFolder.empty() ? std::string() : "in " + EscapedWord(m_sFolder) + "\n";
    for (const std::string& folder : m_Folders)
        text += "folder " + EscapedWord(folder) + "\n";
    for (const std::string& file : m_Files)
        text += "file " + EscapedWord(file) + "\n";
    return text;
}

CFoundFiles CFoundFiles::Parse(std::string_view text, std::vector<size_t>& damaged)
{
    CFoundFiles found;
    damaged.clear();
    size_t number = 0;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        std::string path;
        // A line without a blank, an empty one included, counts as damaged.
        if (blank == std::string_view::npos || !UnescapedWord(line.substr(blank + 1), path))
        {
            damaged.push_back(number);
            continue;
        }
        // A relative path after "in" falls through to the check below and is damaged there, since
        // "in" is neither "file" nor "folder". Of several good "in" lines the last one counts.
        if (word == "in" && path[0] == '/')
        {
            found.m_sFolder = path;
            continue;
        }
        // Only a path that stays below the folder names an entry of it.
        std::vector<std::string_view> parts;
        std::string relative;
        if ((word != "file" && word != "folder") || path[0] == '/' || !Components(path, parts) || parts.empty())
        {
            damaged.push_back(number);
            continue;
        }
        // Rebuilt from its parts, so that "a//./b" is stored as "a/b", the form the lookups
        // compare with.
        for (std::string_view part : parts)
            relative += (relative.empty() ? "" : "/") + std::string(part);
        (word == "file" ? found.m_Files : found.m_Folders).insert(relative);
    }
    return found;
}
