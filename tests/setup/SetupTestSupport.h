#pragma once

#include "TestSupport.h"
#include "setup/Dialogs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class CSetup;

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

// text with every key in it replaced by value.
std::string Replaced(std::string text, const std::string& key, const std::string& value);

// What a dialog asked, in order, as "kind:title:text" lines.
std::vector<std::string> DialogTexts();

// A product to install, laid out in <test folder>/<source>: "setup.inf" with the settings given
// added to its InstallerSetup section, skin pictures, the program "Pinwheel.bum", a "launcher"
// that records the folder it was started in (launched.txt beside it) and data files. Install1
// copies them and writes the product key; UnInstall1 removes all of it.
struct SFixtureProduct
{
    std::string m_sSettings;        // extra lines of InstallerSetup
    std::string m_sSections;        // extra sections
    bool m_bWithSetupProgram = false;  // the built installer is shipped (and installed) too
    bool m_bFolderButton = true;       // button 6; without it the install button installs at once
    // A version of the product: each of its files says it, so that two versions differ in every
    // byte they share a name for ("" the first fixture's bytes).
    std::string m_sVersion;
    // More files of the top folder, listed in [Program] ("game.ini"), each "<name> <version>".
    std::vector<std::string> m_asMoreFiles;
    // More data files ("data/sub/new.txt"), copied with the data tree.
    std::vector<std::string> m_asMoreData;
};
void WriteFixtureProduct(const CSetupTestFolder& folder, const std::string& source, const SFixtureProduct& product);
// The InstallerSetup lines of a product whose install runs by itself: it starts at once
// (AutoInstall), takes the folder shown (GetDirOn) and ends after its last message (AutoExit).
constexpr const char* UnattendedSettings = "AutoInstall =\nAutoExit =\nGetDirOn =\n";
// The installer program the build made.
std::string BuiltInstaller();
// Every entry below a folder of the test folder, with what it holds: a file's permissions and
// bytes, a link's target, a folder's permissions; by path relative to that folder.
std::map<std::string, std::string> SnapshotTree(const CSetupTestFolder& folder, const std::string& below);
// The names whose entries differ between two snapshots (one side missing included).
std::vector<std::string> SnapshotDifferences(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after);

// Work run in a process of its own, forked from this one, its standard error written to the file
// errors: StartForked hands the process back, WaitForked gives its exit code, or 128 + the number
// of the signal that ended it.
pid_t StartForked(const std::function<int()>& work, const std::string& errors);
int WaitForked(pid_t child);
// "setup" run in this process as the program runs (arguments without the program's name), its
// dialogs answered as PINWHEEL_SETUP_ANSWERS says; prepare sets its seams first. Its exit code.
int RunSetupHere(const std::vector<std::string>& arguments, const std::string& answers,
                 const std::function<void(CSetup&)>& prepare = {});
// "setup -uninstall" of the installer installed in destination, both stages, in this process, its
// dialogs answered Yes and OK; afterDelete is called after each file its removal deletes and each
// folder it removes at its end. Its exit code.
int UninstallHere(const std::string& destination, const std::function<void()>& afterDelete = {});

// Colours of the fixture skin's button pictures.
constexpr uint32_t FixtureNormal = 0x0000C000;
constexpr uint32_t FixturePressed = 0x00C00000;
constexpr uint32_t FixtureHot = 0x000000C0;
constexpr uint32_t FixtureDisabled = 0x00404040;
constexpr uint32_t FixtureBackground = 0x00102030;
