#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a folder held before the game was installed into it: the player's files and folders, which
// the game's uninstall leaves where they are. The install records it when it is done, as a text
// value of the record store under the product key, and the uninstall reads it there. It is kept
// in the store rather than in the folder, where an archive of someone else's install could bring
// a list of its own; and whatever the store holds, the list can only spare an entry from the
// removal, never add one to it.
//
// The value's lines, each path with the blank, control bytes, DEL and "%" as %XX:
//   in <path>        the folder the list was made for (a full path)
//   file <path>      an entry that is no folder (a link as itself), relative to that folder
//   folder <path>    a folder, likewise
class CFoundFiles
{
public:
    // The value's name under the product key.
    static constexpr const char* ValueName = "FoundBeforeInstall";

    // Every entry below folder (native, existing), links as themselves; setup's own undo folder
    // left out. A folder that cannot be listed is kept as a folder, without what it holds.
    void List(const std::string& folder);

    std::string Format() const;
    // The value's text read back. A line that is none of the above (a path that is not relative or
    // climbs out with "..", an unknown word, bad escapes) is left out and its number (from 1) put
    // in damaged.
    static CFoundFiles Parse(std::string_view text, std::vector<size_t>& damaged);

    bool HasFile(const std::string& relative) const { return m_Files.count(relative) > 0; }
    bool HasFolder(const std::string& relative) const { return m_Folders.count(relative) > 0; }
    // An entry the install wrote (or deleted) is no longer the player's.
    void Forget(const std::string& relative) { m_Files.erase(relative); }
    bool IsEmpty() const { return m_Files.empty() && m_Folders.empty(); }

    std::string m_sFolder;
    std::set<std::string> m_Files;
    std::set<std::string> m_Folders;
};

// The path of native below folder, "a/b" ("." and repeated separators folded), in relative; false
// when it does not lie below folder by its names (or is folder itself), or when either holds "..".
bool RelativeBelow(std::string_view folder, std::string_view native, std::string& relative);
