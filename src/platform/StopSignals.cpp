#include "platform/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_iSignal {0};
// The handler writes a byte a signal; the waiting thread reads them.
int g_aWake[2] = {-1, -1};
SStopSignalHooks g_Hooks;
int g_iGraceMilliseconds = 0;
// Held while the process is being ended at once; once settled, it never is.
std::mutex g_EndLock;
bool g_bSettled = false;

extern "C" void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    g_iSignal.compare_exchange_strong(none, signal);
    const char byte = char(signal);
    // The write end does not block: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(g_aWake[1], &byte, 1);
    errno = savedErrno;
}

enum class EWake
{
    Signal,
    TimedOut,
    Failed,
};

// Waits for the handler's byte; milliseconds < 0 waits without end.
EWake WaitForSignal(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        int timeout = -1;
        if (milliseconds >= 0)
        {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<int64_t>(left.count(), 0));
        }
        pollfd wake = {g_aWake[0], POLLIN, 0};
        const int ready = poll(&wake, 1, timeout);
        char byte;
        if (ready > 0 && read(g_aWake[0], &byte, 1) == 1)
            return EWake::Signal;
        if (ready == 0)
            return EWake::TimedOut;
        if (ready < 0 && errno != EINTR)
            return EWake::Failed;
    }
}

void WaitAndEnd()
{
    if (WaitForSignal(-1) != EWake::Signal)
        return;
    const int signal = g_iSignal.load();
    if (g_Hooks.m_pOnStop)
        g_Hooks.m_pOnStop(signal);
    const bool bSecondSignal = WaitForSignal(g_iGraceMilliseconds) == EWake::Signal;
    std::lock_guard guard(g_EndLock);
    if (g_bSettled)
        return;
    if (g_Hooks.m_pOnForcedEnd)
        g_Hooks.m_pOnForcedEnd(signal, g_iGraceMilliseconds, bSecondSignal);
    // No exit handlers, no destructors: the engine thread may be inside any of them.
    _exit(StopExitCode(signal));
}
} // namespace

bool InstallStopSignals(const SStopSignalHooks& hooks, int graceMilliseconds)
{
    if (g_aWake[0] >= 0)
        return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    g_aWake[0] = ends[0];
    g_aWake[1] = ends[1];
    g_Hooks = hooks;
    g_iGraceMilliseconds = graceMilliseconds;
    try
    {
        std::thread(WaitAndEnd).detach();
    }
    catch (const std::system_error&)
    {
        close(ends[0]);
        close(ends[1]);
        g_aWake[0] = g_aWake[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
    {
        // A signal the starter ignores stays ignored (nohup, a background job of a script).
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    return true;
}

int StopSignal()
{
    return g_iSignal.load(std::memory_order_relaxed);
}

void SettleStopSignals()
{
    std::lock_guard guard(g_EndLock);
    g_bSettled = true;
}

const char* StopSignalName(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a stop signal";
    }
}
