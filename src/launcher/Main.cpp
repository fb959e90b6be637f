// The launcher program.
#include "launcher/Launcher.h"
#include "platform/FileOperations.h"

#include <cstdio>
#include <string>

int main()
{
    CChildProcess game;
    const std::string programFile = CFileOperations::ExecutablePath();
    const std::string folder = CLauncher::OwnFolder(programFile);
    // A game an install left half there is not started: the player learns what finishes it.
    switch (CLauncher::InstallStateOf(folder))
    {
    case CLauncher::EInstall::Stopped:
        std::fprintf(stderr,
                     "launcher: an install of the game into %s was stopped before its end: running its setup again "
                     "finishes it\n",
                     folder.c_str());
        return 1;
    case CLauncher::EInstall::Running:
        std::fprintf(stderr, "launcher: the game in %s is being installed now: start it once its setup has ended\n",
                     folder.c_str());
        return 1;
    case CLauncher::EInstall::Ended: break;
    }
    if (!CLauncher::Launch(programFile, game))
    {
        // A menu entry or a script that started us learns that no game runs, and why.
        std::fprintf(stderr, "launcher: the game %s%s cannot be started: it is missing or no program\n",
                     CLauncher::OwnFolder(programFile).c_str(), CLauncher::GameProgram);
        return 1;
    }
    // The game runs on by itself, unwaited for.
    game.Forget();
    return 0;
}
