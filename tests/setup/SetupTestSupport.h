#pragma once

#include "TestSupport.h"
#include "setup/Dialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every installer test works in its own folder, with the user's folders (configuration with the
// registry store, data with the applications folder, state, desktop, temporary files and locks)
// inside it, so that nothing of the machine's user is read or written.
class CSetupTestFolder : public CTestFolder
{
public:
    CSetupTestFolder();
    ~CSetupTestFolder();

    std::string ConfigHome() const { return Path() + "/home/config"; }
    std::string DataHome() const { return Path() + "/home/data"; }
    std::string Desktop() const { return Path() + "/home/Desktop"; }
    std::string TempBase() const { return Path() + "/tmp"; }
    std::string Applications() const { return DataHome() + "/applications"; }

    // Every file and folder below a folder of the test folder ("" is the folder itself),
    // relative, sorted, folders with a trailing "/".
    std::vector<std::string> ListTree(const std::string& folder) const;
};

// A 24-bit Windows bitmap whose pixels come from colour(x, y) (0x00RRGGBB).
std::string MakeBitmap(int width, int height, const std::function<uint32_t(int, int)>& colour);

// What a dialog asked, in order, as "kind:title:text" lines.
std::vector<std::string> DialogTexts();
