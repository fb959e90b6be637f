#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The registry of the programs beside the game (the installer and what it installs): a small
// file-backed store, one file per root under the user's configuration folder. Key paths are
// backslash-separated and compared without regard to case (the spelling first written is kept);
// value names likewise. Every operation reads the root's file under a lock and, when it changes
// something, writes a new file and renames it over the old one, so another program never sees
// half a store and no change is lost between two writers.
enum class ERegistryRoot
{
    LocalMachine,
    CurrentUser,
    ClassesRoot,
    Users,
};

enum class ERegistryType
{
    Text,
    Number,  // 32-bit
};

struct SRegistryValue
{
    std::string m_sName;  // "" is the key's default value
    ERegistryType m_eType = ERegistryType::Text;
    std::string m_sText;
    int32_t m_iNumber = 0;
};

// "HKLM", "HKCU", "HKCR" or "HKU": the root's short name, which also names its file.
const char* RegistryRootName(ERegistryRoot root);

// One key of a store: its path and its values.
struct SRegistryKeyRecord
{
    std::string m_sPath;
    std::vector<SRegistryValue> m_aValues;
};

class CRegistryStore
{
public:
    // $XDG_CONFIG_HOME/pinwheel/registry, or ~/.config/pinwheel/registry.
    static std::string DefaultFolder();

    CRegistryStore() : m_sFolder(DefaultFolder()) {}
    explicit CRegistryStore(std::string folder) : m_sFolder(std::move(folder)) {}

    const std::string& Folder() const { return m_sFolder; }
    // The file of one root ("<folder>/HKLM.reg", ...).
    std::string FileOf(ERegistryRoot root) const;

    bool KeyExists(ERegistryRoot root, std::string_view path);
    // Creates the key and every missing key above it; true when it exists afterwards.
    bool CreateKey(ERegistryRoot root, std::string_view path);
    // Creates the key as needed and sets the value.
    bool SetText(ERegistryRoot root, std::string_view path, std::string_view name, std::string_view text);
    bool SetNumber(ERegistryRoot root, std::string_view path, std::string_view name, int32_t number);
    // false when the key or the value is missing.
    bool GetValue(ERegistryRoot root, std::string_view path, std::string_view name, SRegistryValue& value);
    std::vector<SRegistryValue> ListValues(ERegistryRoot root, std::string_view path);
    // Names of the key's direct subkeys; empty when the key is missing.
    std::vector<std::string> ListSubkeys(ERegistryRoot root, std::string_view path);
    // The key with everything below it; true when it is gone afterwards (also when it never was).
    bool DeleteKeyTree(ERegistryRoot root, std::string_view path);
    // The key and every key below it as the store holds them, in its order, with the place of
    // each among all the root's keys (for RestoreKeyTree); none when the key is missing.
    bool ExportKeyTree(ERegistryRoot root, std::string_view path, std::vector<SRegistryKeyRecord>& keys,
                       std::vector<size_t>& places);
    // Puts back what ExportKeyTree gave, in one change: the key's tree as it is now goes, and each
    // exported key returns to its place (so that a store changed only there is as it was, byte for
    // byte). An empty export leaves the key missing.
    bool RestoreKeyTree(ERegistryRoot root, std::string_view path, const std::vector<SRegistryKeyRecord>& keys,
                        const std::vector<size_t>& places);

    // Whether a change of the root's records could be written now: its file read whole under the
    // lock (a damaged one refused with its line), and a new file able to take its place (not
    // read-only, in a folder that is not, and no FIFO, device, folder or link where the file
    // goes). Nothing of the records changes; the folder and the lock file are made as a write
    // makes them.
    bool CanWrite(ERegistryRoot root);

    // Why the last operation failed (the store file and the reason); "" when it did not.
    const std::string& LastError() const { return m_sLastError; }

private:
    std::string m_sFolder;
    std::string m_sLastError;
};

// The store's file format, also what the fuzz target feeds: one statement a line,
//   key "<path>"
//   value "<name>" text "<text>"
//   value "<name>" number <decimal>
// values belonging to the key above them; strings quoted with \\ \" \n \r \t and \xHH escapes.
// Lines starting with ";" are comments. false, with the line number, on anything else.
bool ParseRegistryStore(std::string_view text, std::vector<SRegistryKeyRecord>& keys, int& badLine);
std::string FormatRegistryStore(const std::vector<SRegistryKeyRecord>& keys);
