// A small program on the engine's core for the echo's tests (ConsoleEchoTest.cpp): with the
// console on standard output and the clock standing still, it says lines and then does what the
// case its first argument names does: crashes in some way (after an unended line of crash.log, or
// after a call of the hook that is not the last, as the Java VM's report makes, and more lines),
// or has the engine write on standard error. "--hook" takes the crash signals for the echo (as the game program does); "--one-stream"
// sends standard error into standard output, as a terminal shows both; "--stdout-unread" makes
// standard output a pipe that nobody reads (and the first line is not written before the crash).
// It ends with 0 when the case returns.
#include "core/Console.h"
#include "core/Log.h"
#include "core/LogLock.h"
#include "platform/Clock.h"
#include "platform/CrashSignals.h"
#include "platform/MessageBox.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
// Through volatile values, so that the compiler keeps each fault where it is written.
int* volatile g_pNowhere = nullptr;
volatile int g_iSeven = 7;
volatile int g_iZero = 0;

// Standard output is a pipe nobody reads: nothing can be written there.
bool g_bUnread = false;

// Lines said between a crash's first call of the hook and its last: more than a batch holds.
constexpr int LinesWhileReported = 3000;

void SayLinesHeldBack()
{
    ConsolePrintf("first line\n");
    if (!g_bUnread)
        FlushConsoleEcho();
    ConsolePrintf("second line\n");
    ConsolePrintf("third line");
}

void ReadPastTheEndOfAMappedFile()
{
    FILE* file = tmpfile();
    if (!file || ftruncate(fileno(file), 4096) != 0)
        return;
    void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    if (mapped == MAP_FAILED || ftruncate(fileno(file), 0) != 0)
        return;
    [[maybe_unused]] const volatile char byte = *static_cast<volatile char*>(mapped);
}

void HoldTheLogLockOnAnotherThread()
{
    std::atomic<bool> held {false};
    std::thread([&held] {
        LogLock().lock();
        held = true;
        for (;;)
            pause();
    }).detach();
    while (!held)
        std::this_thread::yield();
}

// Unchecked by the undefined-behaviour sanitizer, which would end the process itself before the
// fault: each fault is the processor's.
__attribute__((no_sanitize("undefined"))) void Crash(const std::string& name)
{
    SayLinesHeldBack();
    if (name == "null-write")
        *g_pNowhere = 1;
    else if (name == "fault-in-logger")
        ConsolePrintf("%s\n", reinterpret_cast<const char*>(uintptr_t(8)));
    else if (name == "fault-while-locked")
    {
        HoldTheLogLockOnAnotherThread();
        *g_pNowhere = 1;
    }
    else if (name == "abort")
        std::abort();
    else if (name == "uncaught")
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    else if (name == "divide-by-zero")
        g_iZero = g_iSeven / g_iZero;
    else if (name == "trap")
        __builtin_trap();
    else if (name == "mapped-file-end")
        ReadPastTheEndOfAMappedFile();
    else if (name == "abort-after-unended")
    {
        CrashLogPrintf("an unended line");
        std::abort();
    }
    else if (name == "report-then-abort")
    {
        // As the Java VM goes on from a crash of native code: its report first, while the game's
        // lines go on, then its abort.
        RunCrashHookAtAbort(false);
        for (int i = 0; i < LinesWhileReported; ++i)
            ConsolePrintf("said while the report is written, line %04d of %d\n", i, LinesWhileReported);
        std::abort();
    }
}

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
        else if (strcmp(argv[i], "--hook") == 0)
            InstallCrashHook(&WriteLogsAtCrash);
        else if (strcmp(argv[i], "--stdout-unread") == 0)
        {
            int ends[2];
            if (pipe(ends) != 0)
                return 2;
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            g_bUnread = true;
        }
    }
    // A message box never waits for an answer here.
    setenv("PINWHEEL_HEADLESS", "1", 1);
    CClock::UseManualTime(CClock::CounterFrequency);
    SetConsoleEcho(true);
    if (name.starts_with("crash:"))
        Crash(name.substr(6));
    else if (name.starts_with("stderr:"))
        WriteOnStandardError(name.substr(7));
    FlushConsoleEcho();
    return 0;
}
