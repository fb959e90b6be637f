/*
 * Keeps registry keys and values in one text file per root and gives the store its lookups and
 * changes. An operation normalises the key path, opens a transaction that locks the root and
 * parses its whole file into records, and works on those records; a change is then written back by
 * formatting them all again. The lock is held until the transaction goes out of scope, so reading,
 * changing and saving form one step for others that take the same lock. Key and value names match
 * without regard to case, and the spelling stored first is kept. Failures leave their message in
 * the store's last error, which a new transaction clears.
 */
#include "platform/Registry.h"

#include "platform/TextCase.h"

#include "platform/AtomicFile.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool SameName(std::string_view a, std::string_view b)
{
    return EqualsNoCase(a, b);
}

// Backslash-separated components with the empty ones dropped.
std::string NormaliseKeyPath(std::string_view path)
{
    // "\Software\\Game\" becomes "Software\Game", and a path of nothing but backslashes becomes
    // empty, which stands for the root itself.
    std::string result;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
        {
            if (!result.empty())
                result += '\\';
            result.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// True when path lies below parent (or is it, with orSelf).
bool IsBelow(std::string_view path, std::string_view parent, bool orSelf)
{
    // Everything lies below the empty parent, and the empty path itself counts only with orSelf.
    if (parent.empty())
        return orSelf || !path.empty();
    if (path.size() == parent.size())
        return orSelf && SameName(path, parent);
    // The backslash test keeps siblings apart: below "Software", "Software\Game" has one at index
    // 8, while "SoftwareX" has an "X" there. Both paths have to be normalised for this to hold.
    return path.size() > parent.size() && path[parent.size()] == '\\' &&
           SameName(path.substr(0, parent.size()), parent);
}

// Writes text so that ReadQuoted gets the same bytes back. Line feeds have to be escaped because
// the store is split into lines before quotes are looked at. Other control bytes become two hex
// digits, 0x1B being written as \x1B, and bytes from 0x80 up pass through unchanged.
void AppendQuoted(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F)
            {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            else
                out += char(c);
        }
    }
    out += '"';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at pos (after blanks); pos ends after the closing quote.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& text)
{
    // Only spaces are skipped, as in the other readers of a line; a tab here makes the line
    // invalid.
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    text.clear();
    while (pos < line.size())
    {
        char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            text += c;
            continue;
        }
        // A backslash at the very end escapes nothing, so the string is unfinished.
        if (pos >= line.size())
            return false;
        char e = line[pos++];
        switch (e)
        {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'x':
        {
            if (pos + 2 > line.size())
                return false;
            int high = HexDigit(line[pos]), low = HexDigit(line[pos + 1]);
            if (high < 0 || low < 0)
                return false;
            // \x1B gives 1 * 16 + 11 = 27.
            text += char(high * 16 + low);
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    // The line ended before a closing quote; text then holds what was read so far.
    return false;
}

// The word is a view into line and lives no longer than it does. False means that only spaces were
// left.
bool ReadWord(std::string_view line, size_t& pos, std::string_view& word)
{
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    word = line.substr(start, pos - start);
    return !word.empty();
}

bool ReadNumber(std::string_view word, int32_t& number)
{
    // 11 characters are enough for "-2147483648", and the cap keeps the int64_t sum far from
    // overflowing.
    if (word.empty() || word.size() > 11)
        return false;
    size_t i = word[0] == '-' ? 1 : 0;
    if (i == word.size())
        return false;
    int64_t value = 0;
    for (; i < word.size(); ++i)
    {
        if (word[i] < '0' || word[i] > '9')
            return false;
        value = value * 10 + (word[i] - '0');
    }
    if (word[0] == '-')
        value = -value;
    // "2147483648" passes the length and digit checks and is refused here; number is left
    // untouched on failure.
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    number = int32_t(value);
    return true;
}

// Only spaces may follow. A carriage return is not one, so an entry ending in CR LF does not pass.
bool AtLineEnd(std::string_view line, size_t pos)
{
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return pos == line.size();
}

std::string UpperCased(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = UpperAscii(c);
    return upper;
}

// The keys of one root with an index by upper-cased path, so that a large store loads in linear time.
class CKeyList
{
public:
    // The index holds positions in the caller's vector, so while the list is in use nothing else
    // may add, remove or reorder keys. Of two records with the same path the first is found.
    explicit CKeyList(std::vector<SRegistryKeyRecord>& keys) : m_aKeys(keys)
    {
        for (size_t i = 0; i < m_aKeys.size(); ++i)
            m_Index.emplace(UpperCased(m_aKeys[i].m_sPath), i);
    }

    SRegistryKeyRecord* Find(std::string_view path)
    {
        auto found = m_Index.find(UpperCased(path));
        return found == m_Index.end() ? nullptr : &m_aKeys[found->second];
    }

    // Creates the key and the keys above it.
    SRegistryKeyRecord& Make(const std::string& path)
    {
        // "A\B\C" adds "A", then "A\B", and the path itself last. The path must be normalised, or
        // empty components would become keys. The reference returned holds until the next key is
        // added, as the vector may move its records.
        size_t pos = 0;
        while ((pos = path.find('\\', pos)) != std::string::npos)
            Add(path.substr(0, pos++));
        return m_aKeys[Add(path)];
    }

private:
    size_t Add(const std::string& path)
    {
        // The size before the push is the position the new record will get; when the path is known
        // already, the stored position is returned and nothing is added.
        auto [found, added] = m_Index.emplace(UpperCased(path), m_aKeys.size());
        if (added)
            m_aKeys.push_back({path, {}});
        return found->second;
    }

    std::vector<SRegistryKeyRecord>& m_aKeys;
    std::unordered_map<std::string, size_t> m_Index;
};

void SetValue(SRegistryKeyRecord& key, SRegistryValue value)
{
    for (SRegistryValue& existing : key.m_aValues)
        if (SameName(existing.m_sName, value.m_sName))
        {
            // The new value takes over the old one's place and spelling: setting "SIZE" where
            // "Size" exists changes what "Size" holds, its type included.
            value.m_sName = existing.m_sName;
            existing = std::move(value);
            return;
        }
    key.m_aValues.push_back(std::move(value));
}

bool MakeFolderChain(const std::string& folder)
{
    // Starts at 1 so that the slash of an absolute path is not taken for an empty folder name:
    // "/a/b" makes "/a", then "/a/b". Folders that exist already are passed over.
    for (size_t pos = 1; pos <= folder.size(); ++pos)
    {
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// One root's file, read (and rewritten when changed) under its lock.
class CStoreTransaction
{
public:
    CStoreTransaction(const std::string& folder, const std::string& file, bool write, std::string& error)
        : m_sFile(file), m_sError(error)
    {
        m_sError.clear();
        if (write && !MakeFolderChain(folder))
        {
            Fail("cannot create the folder");
            return;
        }
        // The lock has a file of its own because saving replaces the store's file: a lock on the
        // old file would not hold off someone who opens the new one.
        std::string lockName = file + ".lock";
        // Neither waited on nor taken when it is a FIFO, a device or a folder.
        std::string kind;
        // Only a writer creates the lock file; a reader leaves the folder as it is.
        m_iLock = write ? OpenWritableFileDescriptor(lockName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600, &kind)
                        : OpenRegularFileDescriptor(lockName, O_CLOEXEC | O_NOFOLLOW, &kind);
        if (m_iLock < 0)
        {
            // A store that was never written has no lock file yet: it reads as empty.
            m_bOk = !write && errno == ENOENT;
            if (!m_bOk)
                Fail("cannot open the lock file", kind);
            return;
        }
        // Readers share the lock and a writer waits until it is alone. A signal during the wait
        // only makes it start again.
        while (flock(m_iLock, write ? LOCK_EX : LOCK_SH) != 0)
            if (errno != EINTR)
            {
                Fail("cannot lock");
                return;
            }
        // Whoever writes the store holds the lock exclusively: a temporary seen now is one a
        // killed writer left.
        RemoveStaleTemporaries(file);
        m_bOk = Load();
    }

    ~CStoreTransaction()
    {
        // Closing the descriptor releases the lock, so the records must be done with by then.
        if (m_iLock >= 0)
            close(m_iLock);
    }

    bool Ok() const { return m_bOk; }
    std::vector<SRegistryKeyRecord>& Keys() { return m_aKeys; }

    bool Save()
    {
        std::string error;
        // Any result but Failed counts as saved.
        if (WriteFileAtomically(m_sFile, FormatRegistryStore(m_aKeys), 0600, &error) == EFileWrite::Failed)
        {
            m_sError = error;
            m_bOk = false;
            return false;
        }
        return true;
    }

    // Whether Save could replace the file now; nothing is written.
    bool CanSave()
    {
        // The probe is opened as a save would open it and dropped without putting anything in the
        // store's place.
        CAtomicFile probe;
        if (!probe.Open(m_sFile, 0600))
        {
            m_sError = probe.Error();
            m_bOk = false;
            return false;
        }
        return true;
    }

private:
    bool Fail(const char* reason, const std::string& kind = std::string())
    {
        // The reason is taken from errno, so this has to run before another call can change it.
        m_sError = m_sFile + ": " + reason + " (" + DescribeOpenFailure(kind, errno) + ")";
        m_bOk = false;
        return false;
    }

    bool Load()
    {
        // A FIFO in its place is refused, not waited on.
        std::string kind;
        int fd = OpenRegularFileDescriptor(m_sFile, O_CLOEXEC | O_NOFOLLOW, &kind);
        // A missing file is a store without keys, not a failure.
        if (fd < 0)
            return errno == ENOENT ? true : Fail("cannot open", kind);
        std::string text;
        char buffer[65536];
        for (;;)
        {
            ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                close(fd);
                return Fail("cannot read");
            }
            if (n == 0)
                break;
            text.append(buffer, size_t(n));
        }
        close(fd);
        int badLine = 0;
        if (!ParseRegistryStore(text, m_aKeys, badLine))
        {
            // A damaged store is never rewritten, so nothing in it is lost: its owner decides.
            m_sError = m_sFile + ": line " + std::to_string(badLine) +
                       " is damaged; the store is left as it is (move the file aside, and a new one is "
                       "made)";
            // The message is already complete with its line number, so Fail is not used; the
            // constructor takes this result into m_bOk.
            return false;
        }
        return true;
    }

    std::string m_sFile;
    // Refers to the caller's string, which has to outlive the transaction; the store passes its
    // last error here.
    std::string& m_sError;
    // -1 while no lock file is open, which the destructor checks.
    int m_iLock = -1;
    bool m_bOk = false;
    std::vector<SRegistryKeyRecord> m_aKeys;
};

} // namespace

// Reads lines such as key "A\B" followed by value "Size" number 5, where a value belongs to the
// last key above it. Blank lines and those starting with ";" are skipped. At the first line that
// does not fit, it returns false with that line's number, counted from 1, and keys holds what came
// before.
bool ParseRegistryStore(std::string_view text, std::vector<SRegistryKeyRecord>& keys, int& badLine)
{
    keys.clear();
    // Built after the clear, as the index is taken from what the vector holds at this moment.
    CKeyList list(keys);
    // Points into keys, which may move when a key is added; each key line sets it anew, and value
    // lines add no keys.
    SRegistryKeyRecord* current = nullptr;
    int number = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        // Set before the line is looked at, so every early return below leaves the right number
        // behind.
        badLine = number;
        if (line.empty() || line[0] == ';')
            continue;

        size_t pos = 0;
        std::string_view word;
        std::string first;
        if (!ReadWord(line, pos, word))
            continue;
        if (word == "key")
        {
            if (!ReadQuoted(line, pos, first) || !AtLineEnd(line, pos))
                return false;
            current = &list.Make(NormaliseKeyPath(first));
            continue;
        }
        // A value before the first key has nowhere to go and counts as damage, as does an unknown
        // word.
        if (word != "value" || !current || !ReadQuoted(line, pos, first))
            return false;
        SRegistryValue value;
        value.m_sName = std::move(first);
        if (!ReadWord(line, pos, word))
            return false;
        if (word == "text")
        {
            if (!ReadQuoted(line, pos, value.m_sText))
                return false;
        }
        else if (word == "number")
        {
            std::string_view digits;
            if (!ReadWord(line, pos, digits) || !ReadNumber(digits, value.m_iNumber))
                return false;
            value.m_eType = ERegistryType::Number;
        }
        else
            return false;
        if (!AtLineEnd(line, pos))
            return false;
        // A name given twice under one key keeps its first place and takes the last value.
        SetValue(*current, std::move(value));
    }
    badLine = 0;
    return true;
}

std::string FormatRegistryStore(const std::vector<SRegistryKeyRecord>& keys)
{
    // The parser skips this heading as a comment. Comments added to the file by hand are not in
    // the records, so the next save drops them.
    std::string out = "; Pinwheel registry store\n";
    for (const SRegistryKeyRecord& key : keys)
    {
        out += "key ";
        AppendQuoted(out, key.m_sPath);
        out += '\n';
        for (const SRegistryValue& value : key.m_aValues)
        {
            out += "value ";
            AppendQuoted(out, value.m_sName);
            if (value.m_eType == ERegistryType::Number)
                out += " number " + std::to_string(value.m_iNumber);
            else
            {
                out += " text ";
                AppendQuoted(out, value.m_sText);
            }
            out += '\n';
        }
    }
    return out;
}

const char* RegistryRootName(ERegistryRoot root)
{
    switch (root)
    {
    case ERegistryRoot::LocalMachine: return "HKLM";
    case ERegistryRoot::CurrentUser: return "HKCU";
    case ERegistryRoot::ClassesRoot: return "HKCR";
    case ERegistryRoot::Users: return "HKU";
    }
    // Reached only by a number outside the enumeration, which is treated as the machine root.
    return "HKLM";
}

std::string CRegistryStore::DefaultFolder()
{
    return CFileOperations::ConfigHome() + "/pinwheel/registry";
}

std::string CRegistryStore::FileOf(ERegistryRoot root) const
{
    // The current user's keys are in HKCU.reg in the store's folder, with HKCU.reg.lock beside it.
    return m_sFolder + "/" + RegistryRootName(root) + ".reg";
}

bool CRegistryStore::KeyExists(ERegistryRoot root, std::string_view path)
{
    CStoreTransaction store(m_sFolder, FileOf(root), false, m_sLastError);
    // False also when the store could not be read; the last error is empty when the key is merely
    // missing.
    return store.Ok() && CKeyList(store.Keys()).Find(NormaliseKeyPath(path));
}

bool CRegistryStore::CanWrite(ERegistryRoot root)
{
    // Opened for writing, so the folder and the lock file are made if they are missing, though the
    // store's own file is left alone.
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    return store.Ok() && store.CanSave();
}

bool CRegistryStore::CreateKey(ERegistryRoot root, std::string_view path)
{
    std::string key = NormaliseKeyPath(path);
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    if (!store.Ok())
        return false;
    CKeyList list(store.Keys());
    // An existing key is a success and spares rewriting the file.
    if (list.Find(key))
        return true;
    list.Make(key);
    return store.Save();
}

bool CRegistryStore::SetText(ERegistryRoot root, std::string_view path, std::string_view name,
                             std::string_view text)
{
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    if (!store.Ok())
        return false;
    SRegistryValue value;
    value.m_sName = std::string(name);
    value.m_sText = std::string(text);
    // The key and those above it are made when missing. The temporary list may go once the value
    // is set, since the record it returns lives in the transaction.
    SetValue(CKeyList(store.Keys()).Make(NormaliseKeyPath(path)), std::move(value));
    return store.Save();
}

bool CRegistryStore::SetNumber(ERegistryRoot root, std::string_view path, std::string_view name, int32_t number)
{
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    if (!store.Ok())
        return false;
    SRegistryValue value;
    value.m_sName = std::string(name);
    value.m_eType = ERegistryType::Number;
    value.m_iNumber = number;
    SetValue(CKeyList(store.Keys()).Make(NormaliseKeyPath(path)), std::move(value));
    return store.Save();
}

bool CRegistryStore::GetValue(ERegistryRoot root, std::string_view path, std::string_view name,
                              SRegistryValue& value)
{
    CStoreTransaction store(m_sFolder, FileOf(root), false, m_sLastError);
    if (!store.Ok())
        return false;
    if (SRegistryKeyRecord* key = CKeyList(store.Keys()).Find(NormaliseKeyPath(path)))
        for (const SRegistryValue& existing : key->m_aValues)
            if (SameName(existing.m_sName, name))
            {
                // Copied out, because the records end with the transaction. When nothing is found,
                // value keeps what the caller had in it.
                value = existing;
                return true;
            }
    return false;
}

std::vector<SRegistryValue> CRegistryStore::ListValues(ERegistryRoot root, std::string_view path)
{
    CStoreTransaction store(m_sFolder, FileOf(root), false, m_sLastError);
    if (store.Ok())
        if (SRegistryKeyRecord* key = CKeyList(store.Keys()).Find(NormaliseKeyPath(path)))
            return key->m_aValues;
    // An unreadable store, a missing key and a key without values all give an empty list.
    return {};
}

std::vector<std::string> CRegistryStore::ListSubkeys(ERegistryRoot root, std::string_view path)
{
    std::vector<std::string> names;
    std::string parent = NormaliseKeyPath(path);
    CStoreTransaction store(m_sFolder, FileOf(root), false, m_sLastError);
    if (!store.Ok() || (!parent.empty() && !CKeyList(store.Keys()).Find(parent)))
        return names;
    // For "Software" this is 9, past the backslash: "Software\Game" gives "Game", while
    // "Software\Game\Video" has another backslash at 13 and is left out as a deeper key.
    size_t skip = parent.empty() ? 0 : parent.size() + 1;
    for (const SRegistryKeyRecord& key : store.Keys())
        if (IsBelow(key.m_sPath, parent, false) && key.m_sPath.find('\\', skip) == std::string::npos)
            names.push_back(key.m_sPath.substr(skip));
    return names;
}

bool CRegistryStore::DeleteKeyTree(ERegistryRoot root, std::string_view path)
{
    std::string key = NormaliseKeyPath(path);
    if (key.empty())
    {
        m_sLastError = FileOf(root) + ": a root is not deleted";
        return false;
    }
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    if (!store.Ok())
        return false;
    std::vector<SRegistryKeyRecord>& keys = store.Keys();
    size_t before = keys.size();
    std::erase_if(keys, [&](const SRegistryKeyRecord& record) { return IsBelow(record.m_sPath, key, true); });
    // When no key matched, the deletion counts as done and the file is not rewritten.
    return keys.size() == before || store.Save();
}

bool CRegistryStore::ExportKeyTree(ERegistryRoot root, std::string_view path, std::vector<SRegistryKeyRecord>& keys,
                                   std::vector<size_t>& places)
{
    keys.clear();
    places.clear();
    const std::string key = NormaliseKeyPath(path);
    CStoreTransaction store(m_sFolder, FileOf(root), false, m_sLastError);
    if (!store.Ok())
        return false;
    const std::vector<SRegistryKeyRecord>& all = store.Keys();
    for (size_t i = 0; i < all.size(); ++i)
        if (IsBelow(all[i].m_sPath, key, true))
        {
            keys.push_back(all[i]);
            // The position in the whole root's list, in rising order, which RestoreKeyTree relies
            // on. A missing key gives two empty lists and still true; an empty path exports the
            // whole root.
            places.push_back(i);
        }
    return true;
}

bool CRegistryStore::RestoreKeyTree(ERegistryRoot root, std::string_view path,
                                    const std::vector<SRegistryKeyRecord>& keys, const std::vector<size_t>& places)
{
    const std::string key = NormaliseKeyPath(path);
    if (key.empty() || keys.size() != places.size())
    {
        m_sLastError = FileOf(root) + ": a root is not restored, nor keys without their places";
        return false;
    }
    CStoreTransaction store(m_sFolder, FileOf(root), true, m_sLastError);
    if (!store.Ok())
        return false;
    std::vector<SRegistryKeyRecord>& all = store.Keys();
    // What stands at the key now goes first, so restoring an empty export leaves the key absent,
    // as it was when exported.
    std::erase_if(all, [&](const SRegistryKeyRecord& record) { return IsBelow(record.m_sPath, key, true); });
    // In the order of their places, each goes back where it stood (the keys around it being
    // those that stood around it then).
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // A record from outside the key is passed over, so a restore cannot touch other parts of
        // the root.
        if (!IsBelow(NormaliseKeyPath(keys[i].m_sPath), key, true))
            continue;
        // With A, B, B\X, C the places of B are 1 and 2: put back into A, C they give A, B, C and
        // then the old order. A place beyond the end, the list having become shorter, is cut to
        // the end.
        all.insert(all.begin() + std::ptrdiff_t(std::min(places[i], all.size())), keys[i]);
    }
    return store.Save();
}
