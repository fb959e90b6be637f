#pragma once

#include "platform/Registry.h"
#include "setup/InfScript.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CUndoJournal;

// The registry lines of install sections: "AddReg" and "DelReg" name sections whose lines are
// root, key path, value name (empty: the key's default value), number flag (0 or absent: text),
// value.

// "HKLM", "HKCU", "HKCR" or "HKU" in any letter case; false for any other name, whose entries
// change nothing.
bool RegistryRootFromName(std::string_view name, ERegistryRoot& root);
// Every DelReg entry of the install section first (each removes its whole key), then every
// AddReg entry. With a journal, the keys each entry changes are kept first; an entry whose keys
// cannot be kept changes nothing. False when any entry could not be kept or made (each is logged),
// with why the first could not in failure (the store's file and the reason).
bool ProcessRegistrySections(CRegistryStore& store, const CInfScript& script, const std::string& section,
                             CUndoJournal* undo = nullptr, std::string* failure = nullptr);
// Every key the script's registry lines name (in any section an AddReg or DelReg lists), with its
// root: what an install by the script may change in the store.
std::vector<std::pair<ERegistryRoot, std::string>> RegistryKeysNamed(const CInfScript& script);
// 0 when it worked: with a value name the value of the HKEY_LOCAL_MACHINE key (a number as its
// decimal text), cut to size - 1 characters; without, only whether the key exists.
int ReadMachineValue(CRegistryStore& store, const std::string& path, const char* name, std::string& value, size_t size);
// Under root\Software, the company key goes when no key is left below it; false when it would go
// and the store could not be changed (store.LastError() says why).
bool RemoveEmptyVendorKey(CRegistryStore& store, ERegistryRoot root, const std::string& vendor);
