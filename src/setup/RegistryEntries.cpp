/*
 * Carries out the registry records of a setup script against the store and offers small helpers to
 * look up and tidy keys. An install section's AddReg and DelReg lines name other sections, whose
 * records are first gathered into two lists; the undo journal, if there is one, then keeps the
 * keys concerned before the first change is made. Deletes run before adds, and a record that fails
 * is logged without stopping the rest.
 */
#include "setup/RegistryEntries.h"

#include "core/Log.h"
#include "setup/SetupFiles.h"
#include "setup/UndoJournal.h"

#include <algorithm>
#include <vector>

namespace
{

// The size counts a terminator, so a field of 259 characters fits and one of 260 is too long.
constexpr size_t EntryFieldSize = 260;
// Records with a field too long for it said one by one; any more only counted.
constexpr int LongFieldsSaid = 8;

// One record as read from the script. A root that is not known marks it as one to skip, and the
// same flag is cleared later when the journal could not keep its key.
struct SRegistryEntry
{
    ERegistryRoot m_eRoot = ERegistryRoot::LocalMachine;
    bool m_bKnownRoot = false;
    std::string m_sPath;
    std::string m_sName;
    std::string m_sValue;
    // Any number but 0 has the value text stored as a number instead of as text.
    int m_iNumberFlag = 0;
};

// atoi: leading blanks, a sign and the digits that follow; anything else reads as 0.
int32_t DecimalValue(std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        ++pos;
    int64_t value = 0;
    // Reading stops once the value has passed INT32_MAX, so it cannot overflow 64 bits however
    // many digits follow. "-3000000000" is read whole, negated and then clamped to INT32_MIN.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value <= INT32_MAX)
        value = value * 10 + (text[pos++] - '0');
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A field of the record's line that does not fit its setting is not delivered. Said, with what
// becomes of the record: one whose key or value name does not fit is left out, as it would land
// elsewhere (at the top of the store, where neither the uninstall nor the undo journal reaches
// it, or over the key's default value); one whose value alone does not fit is still written, with
// an empty value, so that no value an earlier install left under that name outlives this one.
// False when the record is left out.
bool CheckFieldLengths(const CInfCursor& line, bool add, size_t keyLength, size_t nameLength, size_t valueLength,
                       int& said)
{
    struct SField
    {
        const char* m_szWhat;
        size_t m_uLength;
        bool m_bLeavesOut;
    };
    std::vector<SField> tooLong;
    // A delete record uses only its key, so a long value name or value is no fault in one: the
    // name's flag is then false, as the value's is, and the filter passes over both.
    for (const SField& field :
         {SField {"key (field 2)", keyLength, true}, SField {"value name (field 3)", nameLength, add},
          SField {"value (field 5)", valueLength, false}})
        if (field.m_uLength >= EntryFieldSize && (add || field.m_bLeavesOut))
            tooLong.push_back(field);
    if (tooLong.empty())
        return true;
    const bool leftOut =
        std::any_of(tooLong.begin(), tooLong.end(), [](const SField& field) { return field.m_bLeavesOut; });
    // The count goes on past the limit, because the caller works out from it how many records were
    // not said one by one. The decision on the record is the same either way.
    if (said++ >= LongFieldsSaid)
        return !leftOut;
    // Builds one phrase for all the long fields, for example "its key (field 2) holds 300
    // characters and its value (field 5) 400".
    std::string fields;
    for (size_t i = 0; i < tooLong.size(); ++i)
        fields += (i == 0                    ? std::string("its ")
                   : i + 1 == tooLong.size() ? std::string(" and its ")
                                             : std::string(", its ")) +
                  tooLong[i].m_szWhat + (i == 0 ? " holds " : " ") + std::to_string(tooLong[i].m_uLength) +
                  (i == 0 ? " characters" : "");
    const char* outcome = !add      ? "no key is deleted for it"
                          : leftOut ? "the record is not written"
                                    : "the record is written with an empty value";
    SetupLogPrintf("Setup: %s: %s, more than the %zu a field of a record takes: %s\n", InfLinePlace(line).c_str(),
                   fields.c_str(), EntryFieldSize - 1, outcome);
    return !leftOut;
}

} // namespace

// Case does not matter. An unknown name returns false and leaves root as it was, so the caller has
// to look at the result before using it.
bool RegistryRootFromName(std::string_view name, ERegistryRoot& root)
{
    if (EqualsNoCase(name, "HKLM"))
        root = ERegistryRoot::LocalMachine;
    else if (EqualsNoCase(name, "HKCU"))
        root = ERegistryRoot::CurrentUser;
    else if (EqualsNoCase(name, "HKCR"))
        root = ERegistryRoot::ClassesRoot;
    else if (EqualsNoCase(name, "HKU"))
        root = ERegistryRoot::Users;
    else
        return false;
    return true;
}

// Returns true when all went well, which includes a script without this section. On failure, the
// first reason goes to failure if the caller gave one.
bool ProcessRegistrySections(CRegistryStore& store, const CInfScript& script, const std::string& section,
                             CUndoJournal* undo, std::string* failure)
{
    // Two lists keep deletes apart from adds whatever their order in the script: a key that is
    // both deleted and added is emptied first and then written, not written and then lost.
    std::vector<SRegistryEntry> adds, deletes;
    int longFields = 0;
    CInfCursor install;
    if (!FindInfSection(script, section, nullptr, install))
        return true;
    for (; install.HasLine(); NextInfLine(install))
    {
        std::string key;
        ReadInfField(install, 0, key, InfWorkBufferSize);
        bool add = EqualsNoCase(key, "AddReg");
        if (!add && !EqualsNoCase(key, "DelReg"))
            continue;
        // Field 0 is the keyword; the section names follow from field 1 and end at the first empty
        // field.
        for (int index = 1;; ++index)
        {
            std::string name;
            ReadInfField(install, index, name, InfWorkBufferSize);
            if (name.empty())
                break;
            CInfCursor lines;
            if (!FindInfSection(script, name, nullptr, lines))
                continue;
            for (; lines.HasLine(); NextInfLine(lines))
            {
                SRegistryEntry entry;
                std::string root;
                ReadInfField(lines, 0, root, EntryFieldSize);
                entry.m_bKnownRoot = RegistryRootFromName(root, entry.m_eRoot);
                const size_t keyLength = ReadInfField(lines, 1, entry.m_sPath, EntryFieldSize);
                const size_t nameLength = ReadInfField(lines, 2, entry.m_sName, EntryFieldSize);
                ReadInfNumber(lines, 3, entry.m_iNumberFlag);
                const size_t valueLength = ReadInfField(lines, 4, entry.m_sValue, EntryFieldSize);
                // A record with an unknown root is not measured or reported; it joins its list but
                // the loops below pass over it.
                if (entry.m_bKnownRoot &&
                    !CheckFieldLengths(lines, add, keyLength, nameLength, valueLength, longFields))
                    continue;
                (add ? adds : deletes).push_back(std::move(entry));
            }
        }
    }
    if (longFields > LongFieldsSaid)
        SetupLogPrintf("Setup: %d more records of %s have a field longer than %zu characters: each is left out, or "
                       "written with an empty value when only its value is too long\n",
                       longFields - LongFieldsSaid,
                       script.m_sPath.empty() ? "setup.inf" : PathForLine(script.m_sPath).c_str(), EntryFieldSize - 1);

    bool done = true;
    // Each failure is logged, but only the first is handed to the caller, as done is still true
    // just that once.
    auto failed = [&](const std::string& why, const char* outcome) {
        SetupLogPrintf("Setup: %s%s\n", why.c_str(), outcome);
        if (done && failure)
            *failure = why;
        done = false;
    };
    // Everything the entries change is kept before the first of them changes anything.
    auto kept = [&](SRegistryEntry& entry) {
        // A key that cannot be kept could not be put back, so its record is disabled here and the
        // run reports failure.
        if (undo && entry.m_bKnownRoot && !entry.m_sPath.empty() && !undo->KeepKeys(store, entry.m_eRoot, entry.m_sPath))
        {
            failed(undo->LastError(), ": the record is not changed");
            entry.m_bKnownRoot = false;
        }
    };
    std::for_each(deletes.begin(), deletes.end(), kept);
    std::for_each(adds.begin(), adds.end(), kept);
    // The test for an empty path keeps a delete from being aimed at a whole root.
    for (const SRegistryEntry& entry : deletes)
        if (entry.m_bKnownRoot && !entry.m_sPath.empty() && !store.DeleteKeyTree(entry.m_eRoot, entry.m_sPath))
            failed(store.LastError(), "");
    for (const SRegistryEntry& entry : adds)
    {
        if (!entry.m_bKnownRoot)
            continue;
        bool written = entry.m_iNumberFlag != 0
                           ? store.SetNumber(entry.m_eRoot, entry.m_sPath, entry.m_sName, DecimalValue(entry.m_sValue))
                           : store.SetText(entry.m_eRoot, entry.m_sPath, entry.m_sName, entry.m_sValue);
        if (!written)
            failed(store.LastError(), "");
    }
    return done;
}

// Lists the keys that the script's records name, with AddReg records first. Unknown roots, empty
// paths and paths too long for a record are left out, by the same limits as when the records are
// carried out; a key named twice appears twice.
std::vector<std::pair<ERegistryRoot, std::string>> RegistryKeysNamed(const CInfScript& script)
{
    std::vector<std::pair<ERegistryRoot, std::string>> keys;
    for (const char* key : {"AddReg", "DelReg"})
        for (const std::string& line : InfListedLines(script, key))
        {
            ERegistryRoot root = ERegistryRoot::LocalMachine;
            const SInfField path = ParseInfField(line, 1);
            if (RegistryRootFromName(ParseInfField(line, 0).m_sText, root) && !path.m_sText.empty() &&
                path.m_uSourceLength < EntryFieldSize)
                keys.emplace_back(root, path.m_sText);
        }
    return keys;
}

// Returns 0 when found and -1 when not, with value emptied first. A null name asks only whether
// the key exists, and a stored number comes back as decimal text.
int ReadMachineValue(CRegistryStore& store, const std::string& path, const char* name, std::string& value, size_t size)
{
    value.clear();
    if (!name)
        return store.KeyExists(ERegistryRoot::LocalMachine, path) ? 0 : -1;
    SRegistryValue stored;
    if (!store.GetValue(ERegistryRoot::LocalMachine, path, name, stored))
        return -1;
    value = stored.m_eType == ERegistryType::Number ? std::to_string(stored.m_iNumber) : stored.m_sText;
    // The size counts a terminator as a C buffer would: 64 leaves at most 63 characters. A size of
    // 0 sets no limit.
    if (size > 0 && value.size() > size - 1)
        value.resize(size - 1);
    return 0;
}

bool RemoveEmptyVendorKey(CRegistryStore& store, ERegistryRoot root, const std::string& vendor)
{
    // With no vendor name, the path built below would point at the shared Software key itself.
    if (vendor.empty())
        return true;
    std::string key = "Software\\" + vendor;
    // The tests run in order and stop at the first that holds: a key that is absent or still has
    // subkeys is left alone and counts as success, so false means that the delete itself failed.
    // Only subkeys hold it back, not values stored directly in the key.
    return !store.KeyExists(root, key) || !store.ListSubkeys(root, key).empty() || store.DeleteKeyTree(root, key);
}
