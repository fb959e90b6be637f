// What is typed on the system console: characters assembled into lines, matched against the
// commands on the main thread.
#include "FuzzSupport.h"

#include "core/SystemConsole.h"

namespace
{
int g_iRuns = 0;

void Count(const char*)
{
    ++g_iRuns;
}

CSystemConsole& FuzzConsole()
{
    static CSystemConsole console;
    static bool registered = [] {
        console.RegisterCommand("help", &Count);
        console.RegisterCommand("quit", &Count);
        console.RegisterCommand("", &Count);
        return true;
    }();
    (void)registered;
    return console;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSystemConsole& console = FuzzConsole();
    for (size_t i = 0; i < size; ++i)
        console.OnCharacter(char(data[i]));
    console.OnCharacter('\r');
    console.DispatchLines();
    return 0;
}
