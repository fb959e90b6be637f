// The launcher program.
#include "launcher/Launcher.h"
#include "platform/FileOperations.h"

int main()
{
    CChildProcess game;
    CLauncher::Launch(CFileOperations::ExecutablePath(), game);
    // The game runs on by itself; whether it started is not reported.
    game.Forget();
    return 0;
}
