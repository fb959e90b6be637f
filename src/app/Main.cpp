// The game program Pinwheel.
#include "app/GameEntry.h"
#include "platform/Process.h"
#include "platform/SharedLibrary.h"
#include "platform/StopSignals.h"
#include "platform/Thread.h"
#include "app/EngineRegistrars.h"

#include <string>

namespace
{
// The engine, SDL, OpenGL and every Java call run on one thread with room to spare: the Java
// VM's stack guard pages dislike the process's first thread.
constexpr size_t EngineStackBytes = size_t(64) << 20;
constexpr int ShowNormal = 1;
} // namespace

int main(int argc, char** argv)
{
    KeepFreedHeap();
    // The game takes one command line and splits it itself, at spaces and TABs.
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    std::string programPath = ProgramPath();
    if (programPath.empty())
        programPath = argv[0];
    InstallEngineRegistrars();
    // Before the VM and SDL start: neither then takes the stop signals for itself, and the VM hands
    // on the crashes of native code.
    TakeStopSignals();
    TakeCrashSignals();
    const int exitCode = RunOnNewThread(
        [&] { return RunGame(programPath.c_str(), commandLine.c_str(), ShowNormal); }, EngineStackBytes);
    SettleStopSignals();
    return exitCode;
}
