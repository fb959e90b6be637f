/*
 * Builds the closed surroundings the setup tests run in, and the tools to look at them afterwards.
 * A CSetupTestFolder points the environment into its own folder, so it has to exist before an
 * installer is created or a program started. WriteFixtureProduct then puts a small product there,
 * which the tests install and remove either in this process or in a forked child. The environment
 * and the dialog script belong to the whole process, so one test folder is meant to be in use at a
 * time.
 */
#include "SetupTestSupport.h"
#include "setup/Setup.h"
#include "setup/SetupFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

CSetupTestFolder::CSetupTestFolder()
{
    const std::pair<const char*, std::string> folders[] = {
        {"HOME", Path() + "/home"},
        {"XDG_CONFIG_HOME", ConfigHome()},
        {"XDG_DATA_HOME", DataHome()},
        {"XDG_STATE_HOME", Path() + "/home/state"},
        {"XDG_DESKTOP_DIR", Desktop()},
        {"TMPDIR", TempBase()},
        {"PINWHEEL_LOCK_DIR", Path() + "/locks"},
    };
    // The folders are made before their names are published, so programs started later find them
    // in place. The 1 overwrites what the user's session or an earlier test folder had set.
    for (const auto& [name, folder] : folders)
    {
        fs::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    // RunSetupHere and UninstallHere leave this variable set when they return. Without clearing
    // it, their answers would reach the next test.
    unsetenv("PINWHEEL_SETUP_ANSWERS");
    // Programs the tests start answer their dialogs by script or by default, never in windows.
    setenv("PINWHEEL_HEADLESS", "1", 1);
    // The programs' own last line on standard error is what a test reads: the sanitized build's
    // leak check keeps its list of the suppressions used to itself.
    const std::string leakOptions = "suppressions=" + SourceDir() + "/tests/setup/lsan.supp:print_suppressions=0";
    // The 0 keeps options the caller has already set, unlike the variables above.
    setenv("LSAN_OPTIONS", leakOptions.c_str(), 0);
    CDialogSeam::Reset();
    CDialogSeam::SetUseWindows(0);
}

// The dialog script and transcript are shared by the whole process, so they are emptied before the
// next test. The environment stays as it is until another test folder sets it.
CSetupTestFolder::~CSetupTestFolder()
{
    CDialogSeam::Reset();
}

// Names are relative to the folder, and real folders end in "/", while a link to a folder is
// listed like a file and not entered. Sorting is needed because the iterator's order is
// unspecified. A folder that does not exist gives an empty list, just like an empty one.
std::vector<std::string> CSetupTestFolder::ListTree(const std::string& folder) const
{
    std::vector<std::string> names;
    fs::path base = folder.empty() ? fs::path(Path()) : fs::path(Path()) / folder;
    std::error_code error;
    if (!fs::exists(base, error))
        return names;
    for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator(); ++it)
    {
        std::string name = fs::relative(it->path(), base).string();
        if (it->is_directory() && !it->is_symlink())
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Builds an uncompressed 24-bit BMP file in memory. colour is asked with y counted from the top
// and returns 0xRRGGBB.
std::string MakeBitmap(int width, int height, const std::function<uint32_t(int, int)>& colour)
{
    // Rows of a BMP are filled up to a multiple of 4 bytes: a width of 25 needs 75 bytes, and (75
    // + 3) & ~3 = 76.
    int stride = (width * 3 + 3) & ~3;
    uint32_t dataSize = uint32_t(stride * height);
    std::string bytes;
    auto put16 = [&](uint32_t v) {
        bytes += char(v & 255);
        bytes += char((v >> 8) & 255);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bytes += "BM";
    // 54 is the 14-byte file header plus the 40-byte info header. A 25 x 60 picture has 76 x 60 =
    // 4560 bytes of pixels, so its file size is 4614.
    put32(54 + dataSize);
    put32(0);
    put32(54);
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(1);
    put16(24);
    put32(0);
    put32(dataSize);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // A positive height in the header means that the bottom row is stored first.
    for (int row = height - 1; row >= 0; --row)
    {
        std::string line;
        for (int x = 0; x < width; ++x)
        {
            uint32_t c = colour(x, row);
            line += char(c & 255);
            line += char((c >> 8) & 255);
            line += char((c >> 16) & 255);
        }
        line.resize(size_t(stride), 0);
        bytes += line;
    }
    return bytes;
}

// The search goes on behind the inserted value, so a value that contains the key is not replaced
// again. The key must not be empty: it would match at every step and the loop would not end.
std::string Replaced(std::string text, const std::string& key, const std::string& value)
{
    for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
        text.replace(at, key.size(), value);
    return text;
}

// One "kind:title:text" entry for each dialog, in the order they came up.
std::vector<std::string> DialogTexts()
{
    std::vector<std::string> texts;
    for (const CDialogSeam::SRecord& record : CDialogSeam::Transcript())
        texts.push_back(record.m_sKind + ":" + record.m_sTitle + ":" + record.m_sText);
    return texts;
}

std::string BuiltInstaller()
{
    return BinaryDir() + "/src/setup/setup";
}

// The same script serves for installing and removing, since [Program] also copies setup.inf to the
// destination. Names in m_asMoreFiles are added to [Program]; those in m_asMoreData are only
// written to disk, so the script reaches them only where its data tree covers them.
void WriteFixtureProduct(const CSetupTestFolder& folder, const std::string& source, const SFixtureProduct& product)
{
    std::string moreFiles;
    for (const std::string& name : product.m_asMoreFiles)
        moreFiles += name + "\n";
    // Each file of a version says which it is.
    const std::string version = product.m_sVersion.empty() ? std::string() : "# version " + product.m_sVersion + "\n";
    // m_sSettings ends the [InstallerSetup] section, so its lines are read as settings.
    // m_sSections comes last and has to open with its own section header, or its lines would fall
    // into [Registry]. %65600% comes out as the chosen destination.
    std::string text = "[InstallerSetup]\n"
                       "WindowTitle = Fixture\n"
                       "ProgramPath = Pinwheel\n"
                       "ProductKey = SOFTWARE\\Pinwheel\\Fixture\n"
                       "Vendor = Pinwheel\n"
                       "CommandLine = launcher\n"
                       "MsgAnswer = Yes,No,OK,Cancel,Retry\n"
                       "Messages = Copying,Installed,Failed,\"Too little space\",,Cancelled,Starting\n"
                       "UnInstallMsgs = \"Remove the fixture?\",,,Removed,Removing\n"
                       "GetFolderMsgs = Folder,\"About the folder\",\"Cannot create %s\",\"%s exists. Use it?\",Cancel\n"
                       "ProgramGroup = Pinwheel Fixture\n"
                       "Shortcut1 = Fixture,launcher,,\"The fixture\"\n"
                       "Shortcut2 = \"Fixture on the desktop\",launcher,,,,,,,%DESKTOP%\n"
                       "BitmapBack = skin\\back.bmp\n"
                       "BitmapButtons = skin\\buttons.bmp\n"
                       "Button1 = 0,0,25,15,\"Leave the installer\",Exit,0,15,0,0,,,0,30,0,45\n"
                       "Button2 = 30,0,25,15,\"Install the fixture\",Install,0,15,0,0,,,0,30,0,45\n"
                       "Button3 = 60,0,25,15,\"Start it\",Start,0,15,0,0,,,0,30,0,45\n"
                       "Button4 = 90,0,25,15,\"Read me\",Readme,0,15,0,0,,,0,30,0,45\n"
                       "Button5 = 120,0,25,15,\"Web page\",Web,0,15,0,0,,,0,30,0,45\n"
                       + std::string(product.m_bFolderButton ? "Button6 = 150,0,25,15,\"Choose the folder\",Folder,0,15,0,0,,,0,30,0,45\n" : "") +
                       "TextLine1 = 0,80,200,16\n"
                       "TextLine2 = 0,100,200,16\n" +
                       product.m_sSettings +
                       "[Install1]\nCopyFiles = Program\nCopyTree = Trees\nAddReg = Registry\n"
                       "[UnInstall1]\nDelFiles = Program\nDelTree = Trees\nDelReg = Registry\n"
                       "[DestinationDirs]\nProgram = %65600%\n"
                       "[Program]\nPinwheel.bum\nlauncher\nsetup.inf\n" +
                       std::string(product.m_bWithSetupProgram ? "setup\n" : "") + moreFiles +
                       "[Trees]\n%65600%\\data,data\n"
                       "[Registry]\n"
                       "HKLM,SOFTWARE\\Pinwheel\\Fixture,DestinationPath,0,%65600%\n"
                       "HKLM,SOFTWARE\\Pinwheel\\Fixture,UninstallSection,0,UnInstall1\n"
                       "HKLM,SOFTWARE\\Pinwheel\\Fixture,Installs,1,1\n" +
                       product.m_sSections;
    std::string base = source + "/";
    folder.WriteFile(base + "setup.inf", text);
    folder.WriteFile(base + "skin/back.bmp", MakeBitmap(200, 120, [](int, int) { return FixtureBackground; }));
    // Four button pictures of 15 rows each, one below the other. They start at 0, 15, 30 and 45,
    // the offsets the button lines of the script use.
    folder.WriteFile(base + "skin/buttons.bmp", MakeBitmap(25, 60, [](int, int y) {
                         return y < 15 ? FixtureNormal : y < 30 ? FixturePressed : y < 45 ? FixtureHot : FixtureDisabled;
                     }));
    folder.WriteFile(base + "Pinwheel.bum", "#!/bin/sh\n" + version + "exit 0\n");
    folder.WriteFile(base + "launcher", "#!/bin/sh\n" + version + "pwd > launched.txt\n");
    // The launcher is started as a program, so it needs the execute bit.
    fs::permissions(folder.Path() + "/" + base + "launcher", fs::perms::owner_all);
    fs::permissions(folder.Path() + "/" + base + "Pinwheel.bum", fs::perms::owner_all);
    folder.WriteFile(base + "data/level.txt", "level" + version);
    folder.WriteFile(base + "data/sub/more.txt", std::string(70000, 'm') + version);
    for (const std::string& name : product.m_asMoreFiles)
        folder.WriteFile(base + name, name + " " + product.m_sVersion + "\n");
    for (const std::string& name : product.m_asMoreData)
        folder.WriteFile(base + name, name + " " + product.m_sVersion + "\n");
    if (product.m_bWithSetupProgram)
    {
        fs::copy_file(BuiltInstaller(), folder.Path() + "/" + base + "setup",
                      fs::copy_options::overwrite_existing);
    }
}

// Maps each name to a description that changes with its kind, permissions, content or link target.
// The permissions are printed in decimal: 0700 appears as 448.
std::map<std::string, std::string> SnapshotTree(const CSetupTestFolder& folder, const std::string& below)
{
    std::map<std::string, std::string> entries;
    const fs::path base = fs::path(folder.Path()) / below;
    std::error_code error;
    if (!fs::exists(base, error))
        return entries;
    for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = fs::relative(it->path(), base).string();
        // symlink_status looks at the link itself, so a link to a folder, or one that leads
        // nowhere, is recorded as a link.
        const fs::file_status status = fs::symlink_status(it->path());
        const std::string permissions = std::to_string(int(status.permissions()));
        if (fs::is_symlink(status))
            entries[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            entries[name + "/"] = "folder " + permissions;
        else if (!fs::is_regular_file(status))
            entries[name] = "no file " + permissions;  // a FIFO is never opened: it would wait
        else
            entries[name] = "file " + permissions + ": " + folder.ReadFile(below + "/" + name);
    }
    return entries;
}

// Lists gone and changed entries first, then new ones, each group in name order. A file replaced
// by a folder appears twice, as "x (gone)" and "x/ (new)", because folder names end in a slash.
std::vector<std::string> SnapshotDifferences(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : before)
    {
        auto found = after.find(name);
        if (found == after.end())
            names.push_back(name + " (gone)");
        else if (found->second != entry)
            names.push_back(name + " (changed)");
    }
    for (const auto& [name, entry] : after)
        if (before.find(name) == before.end())
            names.push_back(name + " (new)");
    return names;
}

pid_t StartForked(const std::function<int()>& work, const std::string& errors)
{
    // Text still in the buffers would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child != 0)
        return child;
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The copy made by dup2 stays open in programs the child starts, so their error output lands
    // in the file too; the original descriptor closes on exec.
    if (file >= 0)
        dup2(file, 2);
    const int code = work();
    std::fflush(nullptr);
    // _exit leaves out the exit handlers inherited from the test program, which belong to the
    // parent. It does not flush either, hence the call before it.
    _exit(code);
}

int WaitForked(pid_t child)
{
    int status = 0;
    pid_t waited;
    // A signal can interrupt the wait without the child having ended, so the wait is repeated.
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (waited != child)
        return -1;
    // Follows the shell's convention: a child killed by signal 9 gives 128 + 9 = 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int RunSetupHere(const std::vector<std::string>& arguments, const std::string& answers,
                 const std::function<void(CSetup&)>& prepare)
{
    setenv("PINWHEEL_SETUP_ANSWERS", answers.c_str(), 1);
    CSetup setup;
    // prepare has to come before Run, since Run goes through the whole installer and hooks set
    // later would not be used.
    if (prepare)
        prepare(setup);
    return setup.Run(arguments);
}

int UninstallHere(const std::string& destination, const std::function<void()>& afterDelete)
{
    setenv("PINWHEEL_SETUP_ANSWERS", "Yes|OK", 1);
    CSetup first;
    first.m_bOnScreen = false;
    first.m_sProgramFile = destination + "/setup";
    // Runs the second stage as another CSetup in this process in place of a started program, so
    // that afterDelete can be hooked into it.
    first.m_fnRunSecondStage = [&](const std::string& program, const std::string& arguments) {
        CSetup second;
        second.m_bOnScreen = false;
        second.m_sProgramFile = program;
        second.m_fnAfterRemovalDelete = afterDelete;
        return second.Run(SplitCommandLine(arguments));
    };
    // As the installed installer runs it: its script from its own folder.
    first.ParseCommandLine({"-path", destination});
    first.m_Options.m_sSourceFolder.clear();
    first.m_Options.m_iMode = -1;
    // The steps are called one by one here and not through Run, so the answers set above are
    // loaded explicitly, before the first question.
    CDialogSeam::ScriptFromEnvironment();
    if (first.LoadScript())
        first.ReadInstallerSettings();
    // The result of ReadInstallerSettings is not used: it is 1 after a successful removal as well.
    return first.ExitCode();
}
