#include "setup/UndoJournal.h"

#include "platform/AtomicFile.h"
#include "platform/TextCase.h"
#include "setup/InstallJob.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace
{

constexpr const char* JournalName = "journal";
constexpr const char* HeaderWord = "pinwheel-setup-undo";
constexpr const char* HeaderVersion = "2";
// A journal not followed is moved aside under its folder's name and this, with a number.
constexpr const char* SetAsideMark = ".set-aside-";
constexpr int MaxSetAside = 999;
// How many of the things that could not be undone a line names.
constexpr size_t NamedFailures = 5;
constexpr size_t MaxJournalBytes = 256u << 20;
// What a journal may hold beyond what its folder shows a run could have noted: the folders the run
// removed, a step it retried. A journal up to this size is read without counting.
constexpr uint64_t JournalRoom = 1u << 20;
// A line's words and end besides its path, and the mark of a temporary beside a file.
constexpr uint64_t LineRoom = 64;
// The lines a run may note for one path: made or kept, a folder made and removed, a temporary.
constexpr uint64_t LinesPerEntry = 4;
// A Begin that loses its new folder to a run clearing it as a killed run's leftover tries again.
constexpr int BeginAttempts = 4;

bool ParseNumber(std::string_view text, size_t& number)
{
    if (text.empty() || text.size() > 9)
        return false;
    number = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + size_t(c - '0');
    }
    return true;
}

bool ParseNumber64(std::string_view text, uint64_t& number)
{
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    number = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A key path as the store compares it: its names, one backslash between them.
std::string KeyPath(std::string_view key)
{
    std::string path;
    for (std::string_view name : Split(key, '\\'))
        if (!name.empty())
            path += (path.empty() ? "" : "\\") + std::string(name);
    return path;
}

// The key that holds key ("" for a key at the top).
std::string ParentKey(const std::string& key)
{
    const size_t slash = key.find_last_of('\\');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Whether key (backslashes) is below or is parent, without regard to case.
bool IsKeyBelow(std::string_view key, std::string_view parent)
{
    if (key.size() < parent.size() || !EqualsNoCase(key.substr(0, parent.size()), parent))
        return false;
    return key.size() == parent.size() || key[parent.size()] == '\\';
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The names of an absolute path, or false when one of them is "." or "..": a path a run wrote
// names each folder it went through.
bool PathNames(std::string_view path, std::vector<std::string>& names)
{
    names.clear();
    if (path.empty() || path[0] != '/')
        return false;
    for (std::string_view name : Split(path, '/'))
    {
        if (name == "." || name == "..")
            return false;
        if (!name.empty())
            names.emplace_back(name);
    }
    return true;
}

// The names of path below root, as the names alone say ("a", "b", "c.txt"); false when it is
// not below root or climbs by "..".
bool PartsBelow(const std::string& path, const std::string& root, std::vector<std::string>& parts)
{
    std::vector<std::string> pathNames, rootNames;
    if (!PathNames(path, pathNames) || !PathNames(root, rootNames) || pathNames.size() <= rootNames.size() ||
        !std::equal(rootNames.begin(), rootNames.end(), pathNames.begin()))
        return false;
    parts.assign(pathNames.begin() + std::ptrdiff_t(rootNames.size()), pathNames.end());
    return true;
}

// Whether path is folder itself or one of the folders above it, by their names.
bool IsAtOrAbove(const std::string& path, const std::string& folder)
{
    std::vector<std::string> pathNames, folderNames;
    return PathNames(path, pathNames) && PathNames(folder, folderNames) && pathNames.size() <= folderNames.size() &&
           std::equal(pathNames.begin(), pathNames.end(), folderNames.begin());
}

bool IsJournalFolderName(std::string_view name)
{
    const std::string own = CUndoJournal::FolderName;
    return name == own || name.starts_with(own + SetAsideMark);
}

enum class EReach
{
    Held,     // parent holds the folder the entry lies in
    Missing,  // a folder on the way is not there (and was not to be made)
    Refused,  // the way leaves the destination (a link, no folder) or enters the journal's folder
    Failed,   // the system refused a step (why says it)
};

// The folder that holds the entry parts name below the destination, reached name by name from
// the held destination: never through a link, never out by "..", never into setup's own journal
// folders. With make, missing folders on the way are made.
EReach ReachParent(const CFolderHandle& destination, const std::string& root, const std::vector<std::string>& parts,
                   bool make, CFolderHandle& parent, std::string& why)
{
    if (parts.empty() || IsJournalFolderName(parts[0]))
    {
        why = "it lies in setup's own journal folder";
        return EReach::Refused;
    }
    if (!parent.Duplicate(destination))
    {
        why = CFileOperations::LastError();
        return EReach::Failed;
    }
    std::string reached = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        const std::string entry = parent.EntryPath(parts[i]);
        reached += "/" + parts[i];
        CFolderHandle next;
        if (next.OpenChild(parent, parts[i], make))
        {
            parent = std::move(next);
            continue;
        }
        const int error = errno;
        if (error == ENOENT && !make)
            return EReach::Missing;
        const std::string kind = CFileOperations::KindText(entry);
        if (!kind.empty() && kind != "a folder")
        {
            why = "the way to it passes through " + reached + ", " + kind;
            return EReach::Refused;
        }
        why = reached + ": " + std::strerror(error);
        return EReach::Failed;
    }
    return EReach::Held;
}

// The folders above path (native) made where they are missing.
bool MakeParents(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!CFileOperations::MakeFolder(path.substr(0, slash)))
            return false;
    return true;
}

// A whole copy of a file (bytes, permissions, times) or a link, under a temporary name renamed to
// to once complete: on another file system, where an entry cannot be moved.
bool CopyEntry(const std::string& from, const std::string& to, std::string& why)
{
    const std::string part = to + ".part";
    CFileOperations::DeleteFile(part);
    const EFileKind kind = CFileOperations::KindOf(from);
    if (kind == EFileKind::Link)
    {
        const std::string target = CFileOperations::ReadLink(from);
        if (target.empty() || !CFileOperations::MakeLink(target, part))
        {
            why = CFileOperations::LastError();
            return false;
        }
    }
    else if (kind == EFileKind::File)
    {
        CFileHandle input, output;
        if (!input.OpenForRead(from) || !output.CreateForWrite(part, 0600))
        {
            why = CFileOperations::LastError();
            CFileOperations::DeleteFile(part);
            return false;
        }
        std::vector<char> block(65536);
        uint64_t offset = 0;
        for (;;)
        {
            const int64_t count = input.ReadAt(offset, block.data(), block.size());
            if (count == 0)
                break;
            if (count < 0 || !output.WriteAt(offset, block.data(), size_t(count)))
            {
                why = CFileOperations::LastError();
                output.Close();
                CFileOperations::DeleteFile(part);
                return false;
            }
            offset += uint64_t(count);
        }
        SFileTimes times;
        output.SetPermissions(input.Permissions());
        if (input.GetTimes(times))
            output.SetTimes(times);
    }
    else
    {
        why = "it is no file or link, and lies on another file system";
        return false;
    }
    if (!CFileOperations::Rename(part, to))
    {
        why = CFileOperations::LastError();
        CFileOperations::DeleteFile(part);
        return false;
    }
    return true;
}

// A kept entry back in its place, over what stands there now.
bool PutBack(const std::string& kept, const std::string& path, std::string& why)
{
    bool crossDevice = false;
    if (CFileOperations::Rename(kept, path, &crossDevice))
        return true;
    if (!crossDevice)
    {
        why = CFileOperations::LastError();
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string copy = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".pinwheel-restore";
    if (!CopyEntry(kept, copy, why))
        return false;
    if (!CFileOperations::Rename(copy, path))
    {
        why = CFileOperations::LastError();
        CFileOperations::DeleteFile(copy);
        return false;
    }
    CFileOperations::DeleteFile(kept);
    return true;
}

bool IsOwnName(const std::string& name)
{
    std::string_view stem = name;
    if (stem.ends_with(".part"))
        stem.remove_suffix(5);
    size_t number = 0;
    return name == JournalName || ParseNumber(stem, number);
}

// Everything of the journal's own in its folder, then the folder, which goes only when nothing
// else is in it.
void ClearFolder(const CFolderHandle& folder, const CFolderHandle& destination)
{
    std::vector<SFolderEntry> entries;
    CFileOperations::ListFolder(folder.EntryPath("."), entries);
    for (const SFolderEntry& entry : entries)
        if (entry.m_sName != JournalName && IsOwnName(entry.m_sName))
            CFileOperations::DeleteFile(folder.EntryPath(entry.m_sName));
    CFileOperations::DeleteFile(folder.EntryPath(JournalName));
    CFileOperations::RemoveFolder(destination.EntryPath(CUndoJournal::FolderName));
}

// The journal's folder, with what it kept, out of the way under a name of its own in the
// destination, so that the next run starts afresh and nothing it kept is lost.
void SetAside(const CFolderHandle& destination, const std::string& root, SUndoOutcome& outcome)
{
    const std::string own = CUndoJournal::FolderName;
    for (int number = 1; number <= MaxSetAside; ++number)
    {
        const std::string name = own + SetAsideMark + std::to_string(number);
        if (CFileOperations::RenameNoReplace(destination.EntryPath(own), destination.EntryPath(name)))
        {
            outcome.m_sSetAside = root + "/" + name;
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            break;
    }
    outcome.m_asFailures.push_back(root + "/" + own + " (cannot be moved aside: " + CFileOperations::LastError() + ")");
    outcome.m_sKeptIn = root + "/" + own;
}

bool ReadKeys(const std::string& file, const std::string& shown, const SUndoJournalLine& entry,
              std::vector<SRegistryKeyRecord>& keys, std::string& why)
{
    std::string text;
    int badLine = 0;
    if (!CFileOperations::ReadFile(file, text, 64u << 20))
    {
        why = CFileOperations::LastError();
        return false;
    }
    if (!ParseRegistryStore(text, keys, badLine))
    {
        why = "line " + std::to_string(badLine) + " of " + shown + " is damaged";
        return false;
    }
    // The store's reader makes the keys above each key it reads: only the kept tree is put back.
    std::erase_if(keys, [&](const SRegistryKeyRecord& key) { return !IsKeyBelow(KeyPath(key.m_sPath), KeyPath(entry.m_sPath)); });
    if (keys.size() != entry.m_aPlaces.size())
    {
        why = shown + " holds " + std::to_string(keys.size()) + " keys, its journal line " +
              std::to_string(entry.m_aPlaces.size());
        return false;
    }
    return true;
}

// How a journal's key line stands to the keys a scope allows.
enum class EKeyReach
{
    Outside,
    Within,  // the key is an allowed one or lies below one
    Above,   // it lies above allowed ones (a run keeps from the highest key it makes)
};

EKeyReach KeyReach(const SUndoScope& scope, ERegistryRoot root, const std::string& path,
                   std::vector<std::string>* below = nullptr)
{
    const std::string key = KeyPath(path);
    bool above = false;
    for (const auto& [allowedRoot, allowed] : scope.m_aKeys)
    {
        const std::string allowedKey = KeyPath(allowed);
        if (allowedRoot != root || allowedKey.empty())
            continue;
        if (IsKeyBelow(key, allowedKey))
            return EKeyReach::Within;
        if (IsKeyBelow(allowedKey, key))
        {
            above = true;
            if (below)
                below->push_back(allowedKey);
        }
    }
    return above ? EKeyReach::Above : EKeyReach::Outside;
}

bool IsSameStore(const std::string& a, const std::string& b)
{
    if (WithoutTrailingSlash(a) == WithoutTrailingSlash(b))
        return true;
    uint64_t deviceA = 0, inodeA = 0, deviceB = 0, inodeB = 0;
    return CFileOperations::GetIdentity(a, deviceA, inodeA) && CFileOperations::GetIdentity(b, deviceB, inodeB) &&
           deviceA == deviceB && inodeA == inodeB;
}

// Where the run that finds a journal stands, and how far the journal may reach.
struct SReplayPlace
{
    std::string m_sRoot;  // the destination, as the lines name it
    const CFolderHandle& m_Destination;
    const CFolderHandle& m_Folder;  // the journal's
    std::string m_sFolder;
    const SUndoScope* m_pScope;     // null for the run's own changes
};

// Why a line names what no run into the scope's destination changes; "" when it names what one
// may have. A path inside the destination is followed there name by name, as its undo would.
std::string OutOfScope(const SUndoJournalLine& line, const SReplayPlace& place)
{
    const SUndoScope& scope = *place.m_pScope;
    const std::string& path = line.m_sPath;
    std::vector<std::string> parts;
    auto inside = [&]() -> std::string {
        CFolderHandle parent;
        std::string why;
        return ReachParent(place.m_Destination, place.m_sRoot, parts, false, parent, why) == EReach::Refused
                   ? why
                   : std::string();
    };
    const std::string outside = "it lies outside " + place.m_sRoot;
    switch (line.m_eVerb)
    {
    case SUndoJournalLine::EVerb::Done: return std::string();
    case SUndoJournalLine::EVerb::Keys:
    {
        if (!IsSameStore(line.m_sStore, scope.m_sStore))
            return "the records of another store (" + line.m_sStore + ")";
        if (KeyReach(scope, line.m_eRoot, path) == EKeyReach::Outside)
            return "records that are not this game's";
        return std::string();
    }
    case SUndoJournalLine::EVerb::Folder:
    {
        if (PartsBelow(path, place.m_sRoot, parts))
            return inside();
        if (IsAtOrAbove(path, place.m_sRoot))
            return std::string();
        for (const std::string& folder : scope.m_asOuterFolders)
            if (IsAtOrAbove(path, folder))
                return std::string();
        return outside;
    }
    case SUndoJournalLine::EVerb::Gone: return PartsBelow(path, place.m_sRoot, parts) ? inside() : outside;
    case SUndoJournalLine::EVerb::Made:
    case SUndoJournalLine::EVerb::Kept:
        if (line.m_eKind == EUndoKind::MenuEntry)
        {
            for (const std::string& entry : scope.m_asMenuEntries)
                if (path == entry || IsTemporaryOf(path, entry))
                    return std::string();
            return "it is none of the menu entries of this game";
        }
        if (PartsBelow(path, place.m_sRoot, parts))
            return inside();
        for (const std::string& shared : scope.m_asSharedFiles)
            if (path == shared || IsTemporaryOf(path, shared))
                return std::string();
        return outside;
    }
    return outside;
}

// A key line above the keys the scope allows: only those key trees come back as they were, and
// the keys between them and the line's key that the run made go again when nothing is left in
// them; nothing else under the line's key is touched.
bool RestoreWithin(CRegistryStore& store, const SUndoJournalLine& entry, const std::vector<SRegistryKeyRecord>& keys,
                   std::vector<std::string> allowed, std::string& why)
{
    // The outermost of them: a tree put back holds the trees below it.
    std::erase_if(allowed, [&](const std::string& key) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const std::string& other) { return other != key && IsKeyBelow(key, other); });
    });
    for (const std::string& key : allowed)
    {
        std::vector<SRegistryKeyRecord> tree;
        std::vector<size_t> places;
        for (size_t i = 0; i < keys.size(); ++i)
            if (IsKeyBelow(KeyPath(keys[i].m_sPath), key))
            {
                tree.push_back(keys[i]);
                places.push_back(entry.m_aPlaces[i]);
            }
        if (!store.RestoreKeyTree(entry.m_eRoot, key, tree, places))
        {
            why = store.LastError();
            return false;
        }
    }
    const std::string top = KeyPath(entry.m_sPath);
    for (const std::string& key : allowed)
        for (std::string above = ParentKey(key); !above.empty() && IsKeyBelow(above, top); above = ParentKey(above))
        {
            const bool kept = std::any_of(keys.begin(), keys.end(), [&](const SRegistryKeyRecord& record) {
                return EqualsNoCase(KeyPath(record.m_sPath), above);
            });
            if (kept || !store.KeyExists(entry.m_eRoot, above) || !store.ListSubkeys(entry.m_eRoot, above).empty() ||
                !store.ListValues(entry.m_eRoot, above).empty())
                break;
            if (!store.DeleteKeyTree(entry.m_eRoot, above))
            {
                why = store.LastError();
                return false;
            }
        }
    return true;
}

// Undoes the changes entries name, the last first. What lies inside the destination is reached
// name by name from it, never through a link; the folders the run made are left to the caller
// (madeFolders, deepest first), to go once the journal's folder has.
struct SMadeFolder
{
    std::string m_sPath;
    std::vector<std::string> m_asParts;  // below the destination; empty for one outside it
};

void Replay(const std::vector<SUndoJournalLine>& entries, const SReplayPlace& place, IProgressTarget* progress,
            SUndoOutcome& outcome, std::vector<SMadeFolder>& madeFolders)
{
    if (progress)
    {
        progress->Start(int(std::min<size_t>(entries.size(), 1u << 30)));
        progress->Update();
    }
    auto fail = [&](const std::string& path, const std::string& why) {
        outcome.m_asFailures.push_back(path + " (" + why + ")");
    };
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    {
        const std::string& path = entry->m_sPath;
        const bool menuEntry = entry->m_eKind == EUndoKind::MenuEntry;
        // The entry's own path, through its held folder when it lies inside the destination.
        std::vector<std::string> parts;
        const bool inside = entry->m_eVerb != SUndoJournalLine::EVerb::Keys && PartsBelow(path, place.m_sRoot, parts);
        CFolderHandle parent;
        auto reach = [&](bool make, std::string& target) {
            if (!inside)
            {
                target = path;
                return !make || MakeParents(path) ? EReach::Held : EReach::Failed;
            }
            std::string why;
            const EReach reached = ReachParent(place.m_Destination, place.m_sRoot, parts, make, parent, why);
            if (reached == EReach::Held)
                target = parent.EntryPath(parts.back());
            else if (reached != EReach::Missing)
                fail(path, why);
            return reached;
        };
        std::string target;
        switch (entry->m_eVerb)
        {
        case SUndoJournalLine::EVerb::Folder:
            madeFolders.push_back({path, inside ? parts : std::vector<std::string>()});
            break;
        case SUndoJournalLine::EVerb::Gone:
        {
            const EReach reached = reach(true, target);
            if (reached == EReach::Failed && !inside)
                fail(path, "cannot make it again: " + CFileOperations::LastError());
            if (reached != EReach::Held || CFileOperations::KindOf(target) != EFileKind::Missing)
                break;
            if (CFileOperations::MakeFolder(target))
                ++outcome.m_iFoldersMadeAgain;
            else
                fail(path, "cannot make it again: " + CFileOperations::LastError());
            break;
        }
        case SUndoJournalLine::EVerb::Made:
        {
            if (reach(false, target) != EReach::Held)
                break;
            const EFileKind kind = CFileOperations::KindOf(target);
            if (kind == EFileKind::Missing || kind == EFileKind::Folder)
                break;  // never made, or already removed; a folder there is not the run's file
            if (!CFileOperations::DeleteFile(target))
                fail(path, CFileOperations::LastError());
            else
                ++(menuEntry ? outcome.m_iEntriesRemoved : outcome.m_iFilesRemoved);
            break;
        }
        case SUndoJournalLine::EVerb::Kept:
        {
            const std::string kept = place.m_Folder.EntryPath(std::to_string(entry->m_uNumber));
            const std::string keptShown = place.m_sFolder + "/" + std::to_string(entry->m_uNumber);
            if (CFileOperations::KindOf(kept) == EFileKind::Missing)
            {
                // Put back already, or never moved (the run stopped between its note and the
                // move); a copy cut short by a kill is no keeping.
                CFileOperations::DeleteFile(kept + ".part");
                break;
            }
            const EReach reached = reach(true, target);
            if (reached == EReach::Failed && !inside)
                fail(path, CFileOperations::LastError() + "; it is kept as " + keptShown);
            if (reached != EReach::Held)
                break;
            std::string why;
            // Kept by a second name and never replaced (stopped before the rename over it): the
            // file in its place is the one kept, and the second name goes with the folder.
            if (CFileOperations::IsSameFile(kept, target))
                break;
            if (CFileOperations::KindOf(target) == EFileKind::Folder)
                fail(path, "a folder stands where it was; it is kept as " + keptShown);
            else if (!PutBack(kept, target, why))
                fail(path, why + "; it is kept as " + keptShown);
            else
                ++(menuEntry ? outcome.m_iEntriesPutBack : outcome.m_iFilesPutBack);
            break;
        }
        case SUndoJournalLine::EVerb::Done:
            break;
        case SUndoJournalLine::EVerb::Keys:
        {
            const std::string number = std::to_string(entry->m_uNumber);
            const std::string name = std::string(RegistryRootName(entry->m_eRoot)) + "\\" + path;
            std::vector<SRegistryKeyRecord> keys;
            std::vector<std::string> allowed;
            std::string why;
            CRegistryStore store(place.m_pScope ? place.m_pScope->m_sStore : entry->m_sStore);
            const bool above =
                place.m_pScope && KeyReach(*place.m_pScope, entry->m_eRoot, path, &allowed) == EKeyReach::Above;
            if (!ReadKeys(place.m_Folder.EntryPath(number), place.m_sFolder + "/" + number, *entry, keys, why))
                fail(name, why);
            else if (above ? !RestoreWithin(store, *entry, keys, allowed, why)
                           : !store.RestoreKeyTree(entry->m_eRoot, path, keys, entry->m_aPlaces))
                fail(name, above ? why : store.LastError());
            else
                outcome.m_bRecords = true;
            break;
        }
        }
        if (progress)
        {
            progress->Step();
            progress->Update();
        }
    }
}

// Folders last, the deepest first: each goes only when nothing is left in it.
void RemoveMadeFolders(const std::vector<SMadeFolder>& madeFolders, const SReplayPlace& place, SUndoOutcome& outcome)
{
    for (const SMadeFolder& made : madeFolders)
    {
        std::string target = made.m_sPath;
        CFolderHandle parent;
        if (!made.m_asParts.empty())
        {
            std::string why;
            if (ReachParent(place.m_Destination, place.m_sRoot, made.m_asParts, false, parent, why) != EReach::Held)
                continue;
            target = parent.EntryPath(made.m_asParts.back());
        }
        if (CFileOperations::KindOf(target) != EFileKind::Folder)
            continue;
        if (CFileOperations::RemoveFolder(target))
            ++outcome.m_iFoldersRemoved;
        else
            outcome.m_asFoldersKept.push_back(made.m_sPath);
    }
}

std::string Counted(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Whether a run into the scope's destination could have written a journal of size bytes, by what
// it could have noted: LinesPerEntry lines for each entry below the destination and for each menu
// entry and shared file, a line for each folder above the destination and above each outer folder,
// one for each thing the journal's folder keeps (a file whose path is gone, or the records of a key
// tree, whose line gives a place for each key), and JournalRoom for what no longer shows. A line
// inside the destination names it as the journal's first line does. Counts only until size is
// reached, so that a large folder costs no more than the journal would.
bool FitsARun(const SUndoScope& scope, const CFolderHandle& destination, const CFolderHandle& held, CFileHandle& file,
              uint64_t size)
{
    const uint64_t longestPath = 3 * CFileOperations::MaxPathLength();
    std::string head(size_t(std::min<uint64_t>(size, LineRoom + longestPath)), '\0');
    const int64_t got = file.ReadAt(0, head.data(), head.size());
    head.resize(got > 0 ? size_t(got) : 0);
    head.resize(std::min(head.find('\n'), head.size()));
    uint64_t most = JournalRoom + head.size();
    auto fits = [&](uint64_t lines, uint64_t pathLength) {
        most += lines * (LineRoom + pathLength);
        return most >= size;
    };
    if (fits(uint64_t(std::count(head.begin(), head.end(), '/')) + 1, head.size()))
        return true;
    for (const std::string& folder : scope.m_asOuterFolders)
        if (fits(uint64_t(std::count(folder.begin(), folder.end(), '/')) + 1, EscapedWord(folder).size()))
            return true;
    for (const std::vector<std::string>* paths : {&scope.m_asMenuEntries, &scope.m_asSharedFiles})
        for (const std::string& path : *paths)
            if (fits(LinesPerEntry, EscapedWord(path).size()))
                return true;
    std::vector<SFolderEntry> entries;
    CFileOperations::ListFolder(held.EntryPath("."), entries);
    for (const SFolderEntry& entry : entries)
    {
        if (entry.m_sName == JournalName)
            continue;
        // A key tree's line: its key and its store, and a place of up to 11 bytes for each key,
        // which the records take 8 bytes or more for.
        uint64_t kept = 0;
        CFileHandle keptFile;
        if (entry.m_eKind == EFileKind::File && keptFile.OpenForRead(held.EntryPath(entry.m_sName)))
            keptFile.GetSize(kept);
        if (fits(1, head.size() + 2 * longestPath + 2 * kept))
            return true;
    }
    // Walked without recursion, links as themselves.
    std::vector<std::string> pending = {std::string()};
    while (!pending.empty())
    {
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        if (!CFileOperations::ListFolder(destination.EntryPath(relative.empty() ? "." : relative), entries))
            continue;
        for (const SFolderEntry& entry : entries)
        {
            if (relative.empty() && entry.m_sName == CUndoJournal::FolderName)
                continue;
            const std::string path = relative.empty() ? entry.m_sName : relative + "/" + entry.m_sName;
            if (fits(LinesPerEntry, head.size() + EscapedWord(path).size()))
                return true;
            if (entry.m_eKind == EFileKind::Folder)
                pending.push_back(path);
        }
    }
    return false;
}

// A journal found that is not followed at all: moved aside with what it kept.
CUndoJournal::EFound NotFollowed(const CFolderHandle& destination, const std::string& root, const std::string& why,
                                 SUndoOutcome& outcome)
{
    outcome.m_sNotFollowed = why;
    SetAside(destination, root, outcome);
    return CUndoJournal::EFound::Found;
}

} // namespace

std::string SUndoOutcome::Describe() const
{
    std::vector<std::string> parts;
    if (!m_sNotFollowed.empty())
    {
        std::string line = "nothing of the journal " + m_sJournal + " is followed: " + m_sNotFollowed;
        if (!m_sSetAside.empty())
            line += "; it is kept, with what it kept, as " + m_sSetAside;
        parts.push_back(line);
    }
    if (m_bRunHadEnded)
        parts.push_back("that run had ended, and only what it kept of the files it replaced is cleared");
    std::vector<std::string> removed, putBack;
    if (m_iFilesRemoved > 0)
        removed.push_back(Counted(size_t(m_iFilesRemoved), "file", "files"));
    if (m_iFoldersRemoved > 0)
        removed.push_back(Counted(size_t(m_iFoldersRemoved), "folder", "folders"));
    if (m_iEntriesRemoved > 0)
        removed.push_back(Counted(size_t(m_iEntriesRemoved), "menu entry", "menu entries"));
    if (m_iFilesPutBack > 0)
        putBack.push_back(Counted(size_t(m_iFilesPutBack), "file", "files"));
    if (m_iEntriesPutBack > 0)
        putBack.push_back(Counted(size_t(m_iEntriesPutBack), "menu entry", "menu entries"));
    if (!removed.empty())
        parts.push_back("what the run made is removed (" + ListedText(removed) + ")");
    if (!putBack.empty())
        parts.push_back("what it replaced is put back (" + ListedText(putBack) + ")");
    if (m_iFoldersMadeAgain > 0)
        parts.push_back("the " + Counted(size_t(m_iFoldersMadeAgain), "folder", "folders") + " it removed are made again");
    if (m_bRecords)
        parts.push_back("the records it changed are as before");
    if (parts.empty() && m_asFailures.empty())
        parts.push_back("nothing had been copied");
    for (const std::string& folder : m_asFoldersKept)
        parts.push_back("the folder " + folder + " it made stays: it is not empty");
    if (!m_asFailures.empty())
    {
        std::string line = Counted(m_asFailures.size(), "change", "changes") + " could not be undone: ";
        for (size_t i = 0; i < m_asFailures.size() && i < NamedFailures; ++i)
            line += (i > 0 ? ", " : "") + m_asFailures[i];
        if (m_asFailures.size() > NamedFailures)
            line += " and " + std::to_string(m_asFailures.size() - NamedFailures) + " more";
        if (!m_sKeptIn.empty())
            line += " (the journal stays in " + m_sKeptIn + ")";
        else if (!m_sSetAside.empty() && m_sNotFollowed.empty())
            line += " (the journal is kept, with what it kept, as " + m_sSetAside + ")";
        parts.push_back(line);
    }
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

std::string FormatUndoJournalHeader(const SUndoJournalHeader& header)
{
    return std::string(HeaderWord) + " " + HeaderVersion + " " + std::to_string(header.m_uDevice) + " " +
           std::to_string(header.m_uInode) + " " + EscapedWord(header.m_sDestination);
}

bool ParseUndoJournalHeader(std::string_view text, SUndoJournalHeader& header)
{
    header = SUndoJournalHeader();
    const std::vector<std::string_view> fields = Split(text, ' ');
    return fields.size() == 5 && fields[0] == HeaderWord && fields[1] == HeaderVersion &&
           ParseNumber64(fields[2], header.m_uDevice) && ParseNumber64(fields[3], header.m_uInode) &&
           UnescapedWord(fields[4], header.m_sDestination) && header.m_sDestination[0] == '/';
}

std::string FormatUndoJournalLine(const SUndoJournalLine& line)
{
    const char* kind = line.m_eKind == EUndoKind::MenuEntry ? "entry" : "file";
    switch (line.m_eVerb)
    {
    case SUndoJournalLine::EVerb::Folder: return "folder " + EscapedWord(line.m_sPath);
    case SUndoJournalLine::EVerb::Gone: return "gone " + EscapedWord(line.m_sPath);
    case SUndoJournalLine::EVerb::Made: return std::string("made ") + kind + " " + EscapedWord(line.m_sPath);
    case SUndoJournalLine::EVerb::Kept:
        return "kept " + std::to_string(line.m_uNumber) + " " + kind + " " + EscapedWord(line.m_sPath);
    case SUndoJournalLine::EVerb::Keys:
    {
        std::string places;
        for (size_t place : line.m_aPlaces)
            places += (places.empty() ? "" : ",") + std::to_string(place);
        return "keys " + std::to_string(line.m_uNumber) + " " + RegistryRootName(line.m_eRoot) + " " +
               EscapedWord(line.m_sPath) + " " + (places.empty() ? std::string("-") : places) + " " +
               EscapedWord(line.m_sStore);
    }
    case SUndoJournalLine::EVerb::Done: return "done";
    }
    return std::string();
}

bool ParseUndoJournalLine(std::string_view text, SUndoJournalLine& line)
{
    line = SUndoJournalLine();
    const std::vector<std::string_view> fields = Split(text, ' ');
    auto kindOf = [&](std::string_view name) {
        if (name != "file" && name != "entry")
            return false;
        line.m_eKind = name == "entry" ? EUndoKind::MenuEntry : EUndoKind::File;
        return true;
    };
    const std::string_view verb = fields[0];
    if (verb == "done" && fields.size() == 1)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Done;
        return true;
    }
    if ((verb == "folder" || verb == "gone") && fields.size() == 2)
    {
        line.m_eVerb = verb == "folder" ? SUndoJournalLine::EVerb::Folder : SUndoJournalLine::EVerb::Gone;
        return UnescapedWord(fields[1], line.m_sPath);
    }
    if (verb == "made" && fields.size() == 3)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Made;
        return kindOf(fields[1]) && UnescapedWord(fields[2], line.m_sPath);
    }
    if (verb == "kept" && fields.size() == 4)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Kept;
        return ParseNumber(fields[1], line.m_uNumber) && kindOf(fields[2]) && UnescapedWord(fields[3], line.m_sPath);
    }
    if (verb == "keys" && fields.size() == 6)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Keys;
        if (!ParseNumber(fields[1], line.m_uNumber) || !RegistryRootFromName(fields[2], line.m_eRoot) ||
            !UnescapedWord(fields[3], line.m_sPath) || !UnescapedWord(fields[5], line.m_sStore))
            return false;
        if (fields[4] == "-")
            return true;
        for (std::string_view place : Split(fields[4], ','))
        {
            size_t number = 0;
            if (!ParseNumber(place, number))
                return false;
            line.m_aPlaces.push_back(number);
        }
        return true;
    }
    return false;
}

bool CUndoJournal::Fail(const std::string& what)
{
    m_sLastError = what;
    return false;
}

std::string CUndoJournal::KeptName(int number) const
{
    return m_Held.EntryPath(std::to_string(number));
}

bool CUndoJournal::Note(const SUndoJournalLine& line)
{
    m_sLastError.clear();
    if (!NoteText(FormatUndoJournalLine(line)))
        return false;
    m_aLines.push_back(line);
    if (m_fnAfterNote)
        m_fnAfterNote();
    return true;
}

bool CUndoJournal::NoteText(const std::string& line)
{
    const std::string text = line + "\n";
    uint64_t size = 0;
    const bool sized = m_File.GetSize(size);
    if (m_File.Append(text.data(), text.size()))
        return true;
    const std::string why = CFileOperations::LastError();
    // A line cut by a full disk goes again, so that the next line is read as a line of its own.
    if (sized)
        m_File.Truncate(size);
    return Fail("cannot write the journal " + m_sFolder + "/" + JournalName + " (" + why + ")");
}

void CUndoJournal::Abandon()
{
    m_File.Close();
    if (m_Held.IsOpen())
        CFileOperations::DeleteFile(m_Held.EntryPath(JournalName));
    m_Held.Close();
    if (m_Destination.IsOpen())
        CFileOperations::RemoveFolder(m_Destination.EntryPath(FolderName));
    m_Destination.Close();
}

bool CUndoJournal::Begin(const std::string& destination, const std::vector<std::string>& madeFolders)
{
    m_sRoot = WithoutTrailingSlash(destination);
    m_sFolder = m_sRoot + "/" + FolderName;
    m_aLines.clear();
    m_Noted.clear();
    m_aKeptKeys.clear();
    m_iLastNumber = 0;
    SUndoJournalHeader header;
    header.m_sDestination = m_sRoot;
    if (!m_Destination.Open(m_sRoot) || !m_Destination.GetIdentity(header.m_uDevice, header.m_uInode))
    {
        m_Destination.Close();
        return Fail("cannot open the folder " + m_sRoot + " (" + CFileOperations::LastError() + ")");
    }
    for (int attempt = 1;; ++attempt)
    {
        bool made = false;
        if (!m_Held.OpenChild(m_Destination, FolderName, true, 0700, &made) || !made)
        {
            const int error = errno;
            // Something has the name already: a folder, or anything else Recover could not move.
            const bool inTheWay = made ? false : m_Held.IsOpen() || error == ENOTDIR || error == ELOOP;
            if (made)
                CFileOperations::RemoveFolder(m_Destination.EntryPath(FolderName));
            m_Held.Close();
            m_Destination.Close();
            if (inTheWay)
                return Fail("the folder " + m_sFolder + " of an earlier run is in the way");
            return Fail("cannot make the folder " + m_sFolder + " where the install keeps what it replaces (" +
                        std::strerror(error) + ")");
        }
        const std::string journal = m_Held.EntryPath(JournalName);
        const bool created = m_File.CreateForAppend(journal, 0600);
        const int error = errno;
        // Locked from here to the run's end; and still the journal of the folder, which a run that
        // took the empty folder for a killed run's leftover may have cleared meanwhile.
        uint64_t heldDevice = 0, heldInode = 0, namedDevice = 0, namedInode = 0;
        const bool ours = created && m_File.TryLock() != CFileHandle::ELock::Busy && m_File.IsNamedBy(journal) &&
                          m_Held.GetIdentity(heldDevice, heldInode) &&
                          CFileOperations::GetIdentity(m_Destination.EntryPath(FolderName), namedDevice, namedInode) &&
                          heldDevice == namedDevice && heldInode == namedInode;
        if (ours)
            break;
        m_File.Close();
        m_Held.Close();
        if ((!created && error != ENOENT) || attempt >= BeginAttempts)
        {
            if (created)
                CFileOperations::DeleteFile(journal);
            CFileOperations::RemoveFolder(m_Destination.EntryPath(FolderName));
            m_Destination.Close();
            return Fail("cannot make the journal in " + m_sFolder + " (" +
                        (created ? std::string("another run of setup clears that folder") : std::strerror(error)) +
                        ")");
        }
    }
    if (!NoteText(FormatUndoJournalHeader(header)))
    {
        const std::string why = m_sLastError;
        Abandon();
        return Fail(why);
    }
    for (const std::string& folder : madeFolders)
        if (!Note({SUndoJournalLine::EVerb::Folder, 0, EUndoKind::File, folder}))
        {
            const std::string why = m_sLastError;
            Abandon();
            return Fail(why);
        }
    return true;
}

bool CUndoJournal::NoteFolder(const std::string& path)
{
    return !IsOpen() || Note({SUndoJournalLine::EVerb::Folder, 0, EUndoKind::File, path});
}

bool CUndoJournal::NoteFolderRemoved(const std::string& path)
{
    return !IsOpen() || Note({SUndoJournalLine::EVerb::Gone, 0, EUndoKind::File, path});
}

bool CUndoJournal::NoteMade(const std::string& path, EKind kind)
{
    if (!Note({SUndoJournalLine::EVerb::Made, 0, kind, path}))
        return false;
    m_Noted.insert(path);
    return true;
}

bool CUndoJournal::NoteKept(const std::string& path, EKind kind, std::string& kept)
{
    const int number = ++m_iLastNumber;
    kept = KeptName(number);
    return Note({SUndoJournalLine::EVerb::Kept, size_t(number), kind, path});
}

bool CUndoJournal::Keep(const std::string& path, EKind kind, bool create)
{
    if (!IsOpen() || m_Noted.count(path) > 0)
        return true;
    const EFileKind present = CFileOperations::KindOf(path);
    if (present == EFileKind::Folder)
        return true;  // nothing to keep: a write there fails by itself, a delete too
    if (present == EFileKind::Missing)
        return !create || NoteMade(path, kind);
    std::string kept;
    if (!NoteKept(path, kind, kept))
        return false;
    bool crossDevice = false;
    if (!CFileOperations::Rename(path, kept, &crossDevice))
    {
        std::string why = CFileOperations::LastError();
        if (!crossDevice)
            return Fail("cannot move " + path + " aside into " + m_sFolder + " (" + why + ")");
        // On another file system: a whole copy first, and only then the entry goes.
        if (!CopyEntry(path, kept, why))
            return Fail("cannot copy " + path + " into " + m_sFolder + " (" + why + ")");
        if (!CFileOperations::DeleteFile(path))
            return Fail("cannot replace " + path + " (" + CFileOperations::LastError() + ")");
    }
    m_Noted.insert(path);
    return true;
}

bool CUndoJournal::KeepForReplace(const std::string& path, EKind kind)
{
    if (!IsOpen() || m_Noted.count(path) > 0)
        return true;
    const EFileKind present = CFileOperations::KindOf(path);
    if (present == EFileKind::Folder || present == EFileKind::Other)
        return true;
    if (present == EFileKind::Missing)
        return NoteMade(path, kind);
    std::string kept;
    if (!NoteKept(path, kind, kept))
        return false;
    // A second name for the old file, which keeps its place; where none can be made (another file
    // system, one that has no links, a file another user owns), a whole copy.
    if (!CFileOperations::MakeHardLink(path, kept))
    {
        std::string why;
        if (!CopyEntry(path, kept, why))
            return Fail("cannot keep " + path + " in " + m_sFolder + " (" + why + ")");
    }
    m_Noted.insert(path);
    return true;
}

bool CUndoJournal::NoteTemporary(const std::string& path, EKind kind)
{
    return !IsOpen() || Note({SUndoJournalLine::EVerb::Made, 0, kind, path});
}

bool CUndoJournal::KeepKeys(CRegistryStore& store, ERegistryRoot root, const std::string& path)
{
    if (!IsOpen())
        return true;
    // The highest key the change would make, or the key itself: what it is now is what comes back.
    std::string top, prefix;
    for (size_t start = 0; start <= path.size() && top.empty();)
    {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
        {
            prefix += (prefix.empty() ? "" : "\\") + path.substr(start, end - start);
            if (!store.KeyExists(root, prefix))
                top = prefix;
        }
        start = end + 1;
    }
    if (top.empty())
        top = prefix;
    if (top.empty())
        return true;
    for (const auto& [keptRoot, keptPath] : m_aKeptKeys)
        if (keptRoot == root && IsKeyBelow(top, keptPath))
            return true;
    std::vector<SRegistryKeyRecord> keys;
    std::vector<size_t> places;
    if (!store.ExportKeyTree(root, top, keys, places))
        return Fail("cannot read the records of " + std::string(RegistryRootName(root)) + "\\" + top + " (" +
                    store.LastError() + ")");
    const int number = ++m_iLastNumber;
    const std::string text = FormatRegistryStore(keys);
    CFileHandle file;
    if (!file.CreateForWrite(KeptName(number), 0600) || !file.WriteAt(0, text.data(), text.size()))
        return Fail("cannot keep the records of " + std::string(RegistryRootName(root)) + "\\" + top + " in " + m_sFolder +
                    " (" + CFileOperations::LastError() + ")");
    file.Close();
    if (!Note({SUndoJournalLine::EVerb::Keys, size_t(number), EUndoKind::File, top, root, places, store.Folder()}))
        return false;
    m_aKeptKeys.emplace_back(root, top);
    return true;
}

void CUndoJournal::Commit()
{
    if (!IsOpen())
        return;
    // Said first: a run killed while it clears is known to have ended, and is not undone.
    Note({SUndoJournalLine::EVerb::Done});
    // Cleared while still locked, so that no other run takes it for a stopped one's meanwhile.
    ClearFolder(m_Held, m_Destination);
    m_File.Close();
    m_Held.Close();
    m_Destination.Close();
}

SUndoOutcome CUndoJournal::RollBack(IProgressTarget* progress)
{
    SUndoOutcome outcome;
    if (!IsOpen())
        return outcome;
    // The changes as this run noted them: what it did is what it undoes.
    const SReplayPlace place {m_sRoot, m_Destination, m_Held, m_sFolder, nullptr};
    std::vector<SMadeFolder> madeFolders;
    Replay(m_aLines, place, progress, outcome, madeFolders);
    if (outcome.m_asFailures.empty())
        ClearFolder(m_Held, m_Destination);
    else
        outcome.m_sKeptIn = m_sFolder;
    m_File.Close();
    m_Held.Close();
    RemoveMadeFolders(madeFolders, place, outcome);
    m_Destination.Close();
    return outcome;
}

CUndoJournal::EFound CUndoJournal::Recover(const SUndoScope& scope, SUndoOutcome& outcome)
{
    const std::string root = WithoutTrailingSlash(scope.m_sDestination);
    const std::string folder = root + "/" + FolderName;
    const std::string journal = folder + "/" + JournalName;
    outcome.m_sJournal = journal;
    CFolderHandle destination;
    if (!destination.Open(root))
        return EFound::None;
    const EFileKind kind = CFileOperations::KindOf(destination.EntryPath(FolderName));
    if (kind == EFileKind::Missing)
        return EFound::None;
    CFolderHandle held;
    if (kind != EFileKind::Folder || !held.OpenChild(destination, FolderName))
    {
        outcome.m_sJournal = folder;
        const std::string what = CFileOperations::KindText(destination.EntryPath(FolderName));
        return NotFollowed(destination, root,
                           what.empty() ? "it cannot be entered (" + CFileOperations::LastError() + ")"
                                        : "it is " + what + ", where setup keeps its journal",
                           outcome);
    }
    CFileHandle file;
    std::string what;
    if (!file.OpenForUpdate(held.EntryPath(JournalName), &what))
    {
        const int error = errno;
        if (what.empty() && error == ENOENT)
        {
            // A run killed before its journal began leaves the folder empty; anything else in it
            // is none of a journal's.
            std::vector<SFolderEntry> entries;
            CFileOperations::ListFolder(held.EntryPath("."), entries);
            if (entries.empty() && CFileOperations::RemoveFolder(destination.EntryPath(FolderName)))
                return EFound::Found;
            return NotFollowed(destination, root, "its folder holds no journal", outcome);
        }
        return NotFollowed(destination, root,
                           what.empty() ? "it cannot be opened (" + std::string(std::strerror(error)) + ")"
                                        : "it is " + what + ", not a file setup writes",
                           outcome);
    }
    // A live run holds its journal to its end: that run is not stopped, and nothing is touched.
    if (file.TryLock() == CFileHandle::ELock::Busy)
        return EFound::Busy;
    // Only a journal of this user's own setup is followed: one that another could have written
    // would move the user's files where it says.
    if (!held.IsPrivateToUser() || !file.IsPrivateToUser())
        return NotFollowed(destination, root, "it belongs to another user, or others may write it", outcome);
    uint64_t size = 0;
    if (!file.GetSize(size) || size > MaxJournalBytes)
        return NotFollowed(destination, root, "it is larger than any journal setup writes", outcome);
    // Refused before it is read: one planted larger than its folder shows would cost its reading,
    // many times its size in memory, and a check of each line.
    if (size > JournalRoom && !FitsARun(scope, destination, held, file, size))
        return NotFollowed(destination, root, "it is larger than a run into " + root + " could write", outcome);
    std::string text(size_t(size), '\0');
    for (size_t done = 0; done < text.size();)
    {
        const int64_t count = file.ReadAt(done, text.data() + done, text.size() - done);
        if (count <= 0)
        {
            text.resize(done);
            break;
        }
        done += size_t(count);
    }
    // A last line without its end was cut by a kill as it was written: its change never began.
    text.resize(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    if (text.empty())
    {
        // Killed before its first line: nothing was changed.
        ClearFolder(held, destination);
        return EFound::Found;
    }
    std::vector<SUndoJournalLine> entries;
    bool ended = false;
    size_t number = 0;
    SUndoJournalHeader header;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++number;
        if (number == 1)
        {
            if (!ParseUndoJournalHeader(line, header))
                return NotFollowed(destination, root,
                                   "it does not say which folder it was recorded for (an earlier setup wrote it, or it "
                                   "is damaged)",
                                   outcome);
            continue;
        }
        SUndoJournalLine entry;
        if (!ParseUndoJournalLine(line, entry))
            return NotFollowed(destination, root, "line " + std::to_string(number) + " is damaged", outcome);
        if (entry.m_eVerb == SUndoJournalLine::EVerb::Done)
            ended = true;
        else
            entries.push_back(std::move(entry));
    }
    // Recorded for this very folder, which its path still names: a journal that came with a
    // copied or moved folder speaks of another place.
    uint64_t device = 0, inode = 0, namedDevice = 0, namedInode = 0;
    if (!destination.GetIdentity(device, inode) || header.m_uDevice != device || header.m_uInode != inode)
        return NotFollowed(destination, root, "it was recorded for another folder (" + header.m_sDestination + ")",
                           outcome);
    if (!CFileOperations::GetIdentity(header.m_sDestination, namedDevice, namedInode) || namedDevice != device ||
        namedInode != inode)
        return NotFollowed(destination, root, "it was recorded when this folder lay at " + header.m_sDestination,
                           outcome);
    if (ended)
    {
        outcome.m_bRunHadEnded = true;
        ClearFolder(held, destination);
        return EFound::Found;
    }
    const SReplayPlace place {WithoutTrailingSlash(header.m_sDestination), destination, held, folder, &scope};
    // Followed whole or not at all: a journal that names anything a run into this folder could
    // not have changed is no such run's.
    size_t lineNumber = 1;
    for (const SUndoJournalLine& entry : entries)
    {
        ++lineNumber;
        const std::string why = OutOfScope(entry, place);
        if (!why.empty())
            outcome.m_asRefused.push_back("line " + std::to_string(lineNumber) + " (" + FormatUndoJournalLine(entry) +
                                          ": " + why + ")");
    }
    if (!outcome.m_asRefused.empty())
        return NotFollowed(destination, root,
                           Counted(outcome.m_asRefused.size(), "of its lines names", "of its lines name") +
                               " what no run into " + root + " changes",
                           outcome);
    std::vector<SMadeFolder> madeFolders;
    Replay(entries, place, nullptr, outcome, madeFolders);
    if (outcome.m_asFailures.empty())
        ClearFolder(held, destination);
    else
        SetAside(destination, root, outcome);
    held.Close();
    RemoveMadeFolders(madeFolders, place, outcome);
    return EFound::Found;
}

bool CUndoJournal::IsHeld(const std::string& destination)
{
    CFileHandle journal;
    return journal.OpenForRead(WithoutTrailingSlash(destination) + "/" + FolderName + "/" + JournalName) &&
           journal.TryLock(true) == CFileHandle::ELock::Busy;
}
