// The launcher program.
#include "launcher/Launcher.h"
#include "platform/FileOperations.h"

#include <cstdio>
#include <string>

int main()
{
    CChildProcess game;
    const std::string programFile = CFileOperations::ExecutablePath();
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
