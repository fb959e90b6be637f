// The installer program.
#include "core/Log.h"
#include "platform/Environment.h"
#include "platform/FileOperations.h"
#include "setup/SetupFiles.h"
#include "setup/Setup.h"

int main(int argc, char** argv)
{
    // The log goes to the user's state folder: the install source may be read-only, and the
    // installed folder must be free to go when it is removed.
    std::string current = GetCurrentFolder();
    std::string logFolder = CFileOperations::StateHome() + "/pinwheel-setup";
    if (CreateFolderChain(0, logFolder) && SetCurrentFolder(logFolder))
        OpenCrashLog();
    SetCurrentFolder(current);

    CSetup setup;
    return setup.Run(std::vector<std::string>(argv + 1, argv + argc));
}
