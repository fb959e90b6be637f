#include "setup/UndoJournal.h"

#include "platform/TextCase.h"
#include "setup/InstallJob.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"

#include <algorithm>

namespace
{

constexpr const char* JournalName = "journal";
constexpr const char* Header = "pinwheel-setup-undo 1";
// How many of the things that could not be undone a line names.
constexpr size_t NamedFailures = 5;

// A path as one field of a line: the blank, control bytes, DEL and "%" as %XX.
std::string Escaped(std::string_view text)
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

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescaped(std::string_view field, std::string& text)
{
    text.clear();
    for (size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '%')
        {
            text += field[i];
            continue;
        }
        if (i + 2 >= field.size())
            return false;
        const int high = HexValue(field[i + 1]);
        const int low = HexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        text += char(high * 16 + low);
        i += 2;
    }
    return !text.empty();
}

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

// Whether key (backslashes) is below or is parent, without regard to case.
bool IsKeyBelow(std::string_view key, std::string_view parent)
{
    if (key.size() < parent.size() || !EqualsNoCase(key.substr(0, parent.size()), parent))
        return false;
    return key.size() == parent.size() || key[parent.size()] == '\\';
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

// Everything of the journal's own in its folder, then the folder.
void ClearFolder(const std::string& folder)
{
    std::vector<SFolderEntry> entries;
    CFileOperations::ListFolder(folder, entries);
    for (const SFolderEntry& entry : entries)
        if (entry.m_sName != JournalName && IsOwnName(entry.m_sName))
            CFileOperations::DeleteFile(folder + "/" + entry.m_sName);
    CFileOperations::DeleteFile(folder + "/" + JournalName);
    CFileOperations::RemoveFolder(folder);
}

bool ReadKeys(const std::string& file, const SUndoJournalLine& entry, std::vector<SRegistryKeyRecord>& keys, std::string& why)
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
        why = "line " + std::to_string(badLine) + " of " + file + " is damaged";
        return false;
    }
    // The store's reader makes the keys above each key it reads: only the kept tree is put back.
    std::erase_if(keys, [&](const SRegistryKeyRecord& key) { return !IsKeyBelow(key.m_sPath, entry.m_sPath); });
    if (keys.size() != entry.m_aPlaces.size())
    {
        why = file + " holds " + std::to_string(keys.size()) + " keys, its journal line " +
              std::to_string(entry.m_aPlaces.size());
        return false;
    }
    return true;
}

void Replay(const std::string& folder, IProgressTarget* progress, SUndoOutcome& outcome)
{
    const std::string journal = folder + "/" + JournalName;
    const bool hasJournal = CFileOperations::KindOf(journal) != EFileKind::Missing;
    // Only a journal of this user's own setup is followed: one that another could have written
    // would move the user's files where it says.
    if (!CFileOperations::IsPrivateToUser(folder) || (hasJournal && !CFileOperations::IsPrivateToUser(journal)))
    {
        outcome.m_asFailures.push_back(journal + " (not setup's own: it belongs to another user, or others may "
                                                 "write it; nothing is undone)");
        outcome.m_sKeptIn = folder;
        return;
    }
    std::string text;
    if (hasJournal && !CFileOperations::ReadFile(journal, text, 256u << 20))
    {
        outcome.m_asFailures.push_back(journal + " (" + CFileOperations::LastError() + ": nothing is undone)");
        outcome.m_sKeptIn = folder;
        return;
    }
    // A last line without its end was cut by a kill as it was written: its change never began.
    text.resize(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    std::vector<SUndoJournalLine> entries;
    bool ended = false;
    size_t number = 0;
    for (size_t start = 0; start < text.size();)
    {
        const size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++number;
        SUndoJournalLine entry;
        const bool good = number == 1 ? line == Header : ParseUndoJournalLine(line, entry);
        if (good && entry.m_eVerb == SUndoJournalLine::EVerb::Done)
            ended = true;
        else if (good && number > 1)
            entries.push_back(std::move(entry));
        if (good)
            continue;
        outcome.m_asFailures.push_back(journal + " (line " + std::to_string(number) +
                                       " is damaged: nothing is undone)");
        outcome.m_sKeptIn = folder;
        return;
    }
    if (ended)
    {
        outcome.m_bRunHadEnded = true;
        ClearFolder(folder);
        return;
    }

    if (progress)
    {
        progress->Start(int(std::min<size_t>(entries.size(), 1u << 30)));
        progress->Update();
    }
    std::vector<std::string> madeFolders;
    auto fail = [&](const std::string& path, const std::string& why) {
        outcome.m_asFailures.push_back(path + " (" + why + ")");
    };
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    {
        const std::string& path = entry->m_sPath;
        const bool menuEntry = entry->m_eKind == EUndoKind::MenuEntry;
        switch (entry->m_eVerb)
        {
        case SUndoJournalLine::EVerb::Folder:
            madeFolders.push_back(path);
            break;
        case SUndoJournalLine::EVerb::Gone:
            if (CFileOperations::KindOf(path) == EFileKind::Missing)
            {
                if (MakeParents(path) && CFileOperations::MakeFolder(path))
                    ++outcome.m_iFoldersMadeAgain;
                else
                    fail(path, "cannot make it again: " + CFileOperations::LastError());
            }
            break;
        case SUndoJournalLine::EVerb::Made:
        {
            const EFileKind kind = CFileOperations::KindOf(path);
            if (kind == EFileKind::Missing || kind == EFileKind::Folder)
                break;  // never made, or already removed; a folder there is not the run's file
            if (!CFileOperations::DeleteFile(path))
                fail(path, CFileOperations::LastError());
            else
                ++(menuEntry ? outcome.m_iEntriesRemoved : outcome.m_iFilesRemoved);
            break;
        }
        case SUndoJournalLine::EVerb::Kept:
        {
            const std::string kept = folder + "/" + std::to_string(entry->m_uNumber);
            if (CFileOperations::KindOf(kept) == EFileKind::Missing)
            {
                // Put back already, or never moved (the run stopped between its note and the
                // move); a copy cut short by a kill is no keeping.
                CFileOperations::DeleteFile(kept + ".part");
                break;
            }
            std::string why;
            if (CFileOperations::KindOf(path) == EFileKind::Folder)
                fail(path, "a folder stands where it was; it is kept as " + kept);
            else if (!MakeParents(path) || !PutBack(kept, path, why))
                fail(path, (why.empty() ? CFileOperations::LastError() : why) + "; it is kept as " + kept);
            else
                ++(menuEntry ? outcome.m_iEntriesPutBack : outcome.m_iFilesPutBack);
            break;
        }
        case SUndoJournalLine::EVerb::Done:
            break;
        case SUndoJournalLine::EVerb::Keys:
        {
            const std::string file = folder + "/" + std::to_string(entry->m_uNumber);
            const std::string name = std::string(RegistryRootName(entry->m_eRoot)) + "\\" + path;
            std::vector<SRegistryKeyRecord> keys;
            std::string why;
            CRegistryStore store(entry->m_sStore);
            if (!ReadKeys(file, *entry, keys, why))
                fail(name, why);
            else if (!store.RestoreKeyTree(entry->m_eRoot, path, keys, entry->m_aPlaces))
                fail(name, store.LastError());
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
    if (outcome.m_asFailures.empty())
        ClearFolder(folder);
    else
        outcome.m_sKeptIn = folder;
    // Folders last, the deepest first: each goes only when nothing is left in it.
    for (const std::string& made : madeFolders)
    {
        if (CFileOperations::KindOf(made) != EFileKind::Folder)
            continue;
        if (CFileOperations::RemoveFolder(made))
            ++outcome.m_iFoldersRemoved;
        else
            outcome.m_asFoldersKept.push_back(made);
    }
}

std::string Counted(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string SUndoOutcome::Describe() const
{
    std::vector<std::string> parts;
    if (m_bRunHadEnded)
        parts.push_back("that run had ended, and only what it kept of the files it replaced is cleared");
    std::vector<std::string> removed, putBack;
    if (m_iFilesRemoved > 0)
        removed.push_back(Counted(m_iFilesRemoved, "file", "files"));
    if (m_iFoldersRemoved > 0)
        removed.push_back(Counted(m_iFoldersRemoved, "folder", "folders"));
    if (m_iEntriesRemoved > 0)
        removed.push_back(Counted(m_iEntriesRemoved, "menu entry", "menu entries"));
    if (m_iFilesPutBack > 0)
        putBack.push_back(Counted(m_iFilesPutBack, "file", "files"));
    if (m_iEntriesPutBack > 0)
        putBack.push_back(Counted(m_iEntriesPutBack, "menu entry", "menu entries"));
    if (!removed.empty())
        parts.push_back("what the run made is removed (" + ListedText(removed) + ")");
    if (!putBack.empty())
        parts.push_back("what it replaced is put back (" + ListedText(putBack) + ")");
    if (m_iFoldersMadeAgain > 0)
        parts.push_back("the " + Counted(m_iFoldersMadeAgain, "folder", "folders") + " it removed are made again");
    if (m_bRecords)
        parts.push_back("the records it changed are as before");
    if (parts.empty() && m_asFailures.empty())
        parts.push_back("nothing had been copied");
    for (const std::string& folder : m_asFoldersKept)
        parts.push_back("the folder " + folder + " it made stays: it is not empty");
    if (!m_asFailures.empty())
    {
        std::string line = Counted(int(m_asFailures.size()), "change", "changes") + " could not be undone: ";
        for (size_t i = 0; i < m_asFailures.size() && i < NamedFailures; ++i)
            line += (i > 0 ? ", " : "") + m_asFailures[i];
        if (m_asFailures.size() > NamedFailures)
            line += " and " + std::to_string(m_asFailures.size() - NamedFailures) + " more";
        if (!m_sKeptIn.empty())
            line += " (the journal stays in " + m_sKeptIn + ")";
        parts.push_back(line);
    }
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

std::string FormatUndoJournalLine(const SUndoJournalLine& line)
{
    const char* kind = line.m_eKind == EUndoKind::MenuEntry ? "entry" : "file";
    switch (line.m_eVerb)
    {
    case SUndoJournalLine::EVerb::Folder: return "folder " + Escaped(line.m_sPath);
    case SUndoJournalLine::EVerb::Gone: return "gone " + Escaped(line.m_sPath);
    case SUndoJournalLine::EVerb::Made: return std::string("made ") + kind + " " + Escaped(line.m_sPath);
    case SUndoJournalLine::EVerb::Kept:
        return "kept " + std::to_string(line.m_uNumber) + " " + kind + " " + Escaped(line.m_sPath);
    case SUndoJournalLine::EVerb::Keys:
    {
        std::string places;
        for (size_t place : line.m_aPlaces)
            places += (places.empty() ? "" : ",") + std::to_string(place);
        return "keys " + std::to_string(line.m_uNumber) + " " + RegistryRootName(line.m_eRoot) + " " +
               Escaped(line.m_sPath) + " " + (places.empty() ? std::string("-") : places) + " " +
               Escaped(line.m_sStore);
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
        return Unescaped(fields[1], line.m_sPath);
    }
    if (verb == "made" && fields.size() == 3)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Made;
        return kindOf(fields[1]) && Unescaped(fields[2], line.m_sPath);
    }
    if (verb == "kept" && fields.size() == 4)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Kept;
        return ParseNumber(fields[1], line.m_uNumber) && kindOf(fields[2]) && Unescaped(fields[3], line.m_sPath);
    }
    if (verb == "keys" && fields.size() == 6)
    {
        line.m_eVerb = SUndoJournalLine::EVerb::Keys;
        if (!ParseNumber(fields[1], line.m_uNumber) || !RegistryRootFromName(fields[2], line.m_eRoot) ||
            !Unescaped(fields[3], line.m_sPath) || !Unescaped(fields[5], line.m_sStore))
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
    return m_sFolder + "/" + std::to_string(number);
}

bool CUndoJournal::Note(const SUndoJournalLine& line)
{
    return NoteText(FormatUndoJournalLine(line));
}

bool CUndoJournal::NoteText(const std::string& line)
{
    const std::string text = line + "\n";
    if (!m_File.Append(text.data(), text.size()))
        return Fail("cannot write the journal " + m_sFolder + "/" + JournalName + " (" + CFileOperations::LastError() +
                    ")");
    if (m_fnAfterNote)
        m_fnAfterNote();
    return true;
}

bool CUndoJournal::Begin(const std::string& destination, const std::vector<std::string>& madeFolders)
{
    std::string root = destination;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    m_sFolder = root + "/" + FolderName;
    bool existed = false;
    if (!CFileOperations::MakeFolder(m_sFolder, &existed, 0700))
        return Fail("cannot make the folder " + m_sFolder + " where the install keeps what it replaces (" +
                    CFileOperations::LastError() + ")");
    if (existed)
        return Fail("the folder " + m_sFolder + " of an earlier run is in the way");
    if (!m_File.OpenForAppend(m_sFolder + "/" + JournalName, 0600))
    {
        Fail("cannot make the journal in " + m_sFolder + " (" + CFileOperations::LastError() + ")");
        CFileOperations::RemoveFolder(m_sFolder);
        return false;
    }
    if (!NoteText(Header))
        return false;
    for (const std::string& folder : madeFolders)
        if (!Note({SUndoJournalLine::EVerb::Folder, 0, EUndoKind::File, folder}))
            return false;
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

bool CUndoJournal::Keep(const std::string& path, EKind kind, bool create)
{
    if (!IsOpen() || m_Noted.count(path) > 0)
        return true;
    const EFileKind present = CFileOperations::KindOf(path);
    if (present == EFileKind::Folder)
        return true;  // nothing to keep: a write there fails by itself, a delete too
    if (present == EFileKind::Missing)
    {
        if (!create)
            return true;
        if (!Note({SUndoJournalLine::EVerb::Made, 0, kind, path}))
            return false;
        m_Noted.insert(path);
        return true;
    }
    const int number = ++m_iLastNumber;
    const std::string kept = KeptName(number);
    if (!Note({SUndoJournalLine::EVerb::Kept, size_t(number), kind, path}))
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
    m_File.Close();
    ClearFolder(m_sFolder);
}

SUndoOutcome CUndoJournal::RollBack(IProgressTarget* progress)
{
    SUndoOutcome outcome;
    if (!IsOpen())
        return outcome;
    m_File.Close();
    Replay(m_sFolder, progress, outcome);
    return outcome;
}

bool CUndoJournal::Recover(const std::string& destination, SUndoOutcome& outcome)
{
    std::string root = destination;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string folder = root + "/" + FolderName;
    if (CFileOperations::KindOf(folder) != EFileKind::Folder)
        return false;
    Replay(folder, nullptr, outcome);
    return true;
}
