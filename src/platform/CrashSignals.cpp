#include "platform/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int SignalCount = int(sizeof CrashSignals / sizeof CrashSignals[0]);

std::atomic<CrashHook> g_pHook {nullptr};
// What each signal had before the hook took it.
struct sigaction g_aPrevious[SignalCount];
// How often each signal has reached the handler.
std::atomic<int> g_aCalls[SignalCount];

static_assert(std::atomic<CrashHook>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

int IndexOf(int signal)
{
    for (int i = 0; i < SignalCount; ++i)
        if (CrashSignals[i] == signal)
            return i;
    return 0;
}

void RunCrashHook()
{
    if (CrashHook hook = g_pHook.load())
        hook();
}

// Installed with SA_RESETHAND, a handler for one signal: the system's disposition is the default
// again as it runs, and so is the copy the Java VM keeps of it to hand on the signals that are not
// its own (the VM honours the flag), so that the VM's own report comes next.
extern "C" void OnCrashSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    // A standard output nobody reads any more fails the hook's writes instead of ending the
    // process with SIGPIPE in place of its own signal.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction pipeAction = {};
    sigaction(SIGPIPE, &ignore, &pipeAction);
    RunCrashHook();
    sigaction(SIGPIPE, &pipeAction, nullptr);
    const int index = IndexOf(signal);
    const int calls = g_aCalls[index].fetch_add(1) + 1;
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_DFL)
    {
        // The system ran the handler: the signal goes on to the one that was there before.
        sigaction(signal, &g_aPrevious[index], nullptr);
    }
    else if (calls > 1)
    {
        // Another handler (the VM's) hands the same signal on to this one again and again: the
        // default action ends the process, so that a fault never repeats without end.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
    }
    // A fault comes back as its instruction runs again; a signal that was sent (kill, raise,
    // abort) only when sent again. Blocked while this handler runs, it comes once it returns.
    if (!info || info->si_code <= 0)
        raise(signal);
    errno = savedErrno;
}
} // namespace

bool InstallCrashHook(CrashHook hook)
{
    CrashHook none = nullptr;
    if (!hook || !g_pHook.compare_exchange_strong(none, hook))
        return false;
    struct sigaction action = {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SignalCount; ++i)
        sigaction(CrashSignals[i], &action, &g_aPrevious[i]);
    return true;
}

size_t CrashSafeWriteStandardOutput(const char* data, size_t size)
{
    bool waited = false;
    for (;;)
    {
        const ssize_t written = write(STDOUT_FILENO, data, size);
        if (written >= 0)
            return size_t(written);
        if (errno == EINTR)
            continue;
        // A standard output made non-blocking by someone else: one wait for room.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !waited)
        {
            pollfd room = {STDOUT_FILENO, POLLOUT, 0};
            poll(&room, 1, 1000);
            waited = true;
            continue;
        }
        return 0;
    }
}

void CrashSafePause(int milliseconds)
{
    timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}
