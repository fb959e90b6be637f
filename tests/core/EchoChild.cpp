// A small program on the engine's core for the echo's tests (ConsoleEchoTest.cpp): with the
// console on standard output and the clock standing still, it says lines and then does what the
// case its first argument names does: has the engine write on standard error. "--one-stream"
// sends standard error into standard output, as a terminal shows both. It ends with 0 when the
// case returns.
#include "core/Console.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void WriteOnStandardError(const std::string& name)
{
    ConsolePrintf("before\n");
    if (name == "debug")
        DebugPrintf("[Test] debug line\n");
    else if (name == "error")
        CrashLogPrintf("ERROR: error line\n");
    else if (name == "notice")
        NoticePrintf("notice line\n");
    else if (name == "box")
        ShowMessageBox("Title", "box text", EMessageBoxButtons::Ok, EMessageBoxIcon::Error, EMessageBoxAnswer::Ok);
    else if (name == "assertion")
    {
        static CAssertSite s_Site;
        ReportAssertion(7, "file.cpp", "false");
        s_Site.Ask();
    }
    else if (name == "check-or-exit")
        CHECK_OR_EXIT(static_cast<int*>(nullptr));
    ConsolePrintf("after\n");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string name = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        if (strcmp(argv[i], "--one-stream") == 0)
            dup2(STDOUT_FILENO, STDERR_FILENO);
    }
    // A message box never waits for an answer here.
    setenv("PINWHEEL_HEADLESS", "1", 1);
    CClock::UseManualTime(CClock::CounterFrequency);
    SetConsoleEcho(true);
    if (name.starts_with("stderr:"))
        WriteOnStandardError(name.substr(7));
    FlushConsoleEcho();
    return 0;
}
