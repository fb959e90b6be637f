#include "launcher/Launcher.h"

#include "platform/FileOperations.h"
#include "platform/Environment.h"
#include "platform/Process.h"

#include <optional>
#include <string_view>

std::string CLauncher::OwnFolder(const std::string& programFile)
{
    size_t slash = programFile.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : programFile.substr(0, slash + 1);
}

std::string CLauncher::AppendToPath(const char* oldValue, const std::string& folder, const char* subfolder)
{
    std::string value = oldValue && *oldValue ? std::string(oldValue) + ":" : std::string();
    return value + folder + subfolder;
}

CLauncher::EInstall CLauncher::InstallStateOf(const std::string& folder)
{
    // Read as the installer writes it: a last line "done" is an install that ended, and was cut
    // short only while clearing its journal away.
    CFileHandle journal;
    if (!journal.OpenForRead(folder + InstallJournalFolder + "/journal"))
        return EInstall::Ended;
    if (journal.TryLock(true) == CFileHandle::ELock::Busy)
        return EInstall::Running;
    constexpr std::string_view End = "\ndone\n";
    uint64_t size = 0;
    std::string last(End.size(), '\0');
    if (journal.GetSize(size) && size >= End.size() &&
        journal.ReadAt(size - End.size(), last.data(), last.size()) == int64_t(last.size()) && last == End)
        return EInstall::Ended;
    return EInstall::Stopped;
}

bool CLauncher::Launch(const std::string& programFile, CChildProcess& game)
{
    const std::optional<std::string> path = GetEnvironment("PATH");
    const std::optional<std::string> libraries = GetEnvironment("LD_LIBRARY_PATH");
    std::string folder = OwnFolder(programFile);
    std::string newPath = AppendToPath(path ? path->c_str() : nullptr, folder, RuntimeProgramFolder);
    std::string newLibraries = AppendToPath(libraries ? libraries->c_str() : nullptr, folder, RuntimeLibraryFolder);
    SetCurrentFolder(folder);
    SetEnvironment("PATH", newPath.c_str());
    SetEnvironment("LD_LIBRARY_PATH", newLibraries.c_str());
    // Taken from the current folder, never searched on PATH; its only argument is its own name.
    return game.Start(std::string("./") + GameProgram, {GameProgram}, std::string());
}
