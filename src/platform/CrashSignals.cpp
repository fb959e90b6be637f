#include "platform/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

bool IsHandler(const struct sigaction& action)
{
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// The hook, with SIGPIPE ignored: a standard output nobody reads any more fails the hook's writes
// instead of ending the process with SIGPIPE in place of its own signal.
void RunCrashHook(const SCrashSignal& crash)
{
    CrashHook hook = g_pHook.load();
    if (!hook)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction pipeAction = {};
    sigaction(SIGPIPE, &ignore, &pipeAction);
    hook(crash);
    sigaction(SIGPIPE, &pipeAction, nullptr);
}

// Installed with SA_RESETHAND, a handler for one signal: the system's disposition is the default
// again as it runs, and so is the copy the Java VM keeps of it to hand on the signals that are not
// its own (the VM honours the flag), so that the VM's own report comes next.
extern "C" void OnCrashSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const int index = IndexOf(signal);
    const int calls = g_aCalls[index].fetch_add(1) + 1;
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    // The system ran the handler (the disposition went back to the default as it did): the signal
    // goes on to the one that was there before, the last word unless that is a handler. Else
    // another handler (the VM's) called this one: it goes on with the crash, unless it hands the
    // same signal on again and again.
    const bool bySystem = current.sa_handler == SIG_DFL;
    SCrashSignal crash;
    crash.m_iSignal = signal;
    crash.m_bSent = !info || info->si_code <= 0;
    crash.m_iSender = info && crash.m_bSent ? int(info->si_pid) : 0;
    crash.m_uAddress = info && !crash.m_bSent ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    crash.m_bLast = bySystem ? !IsHandler(g_aPrevious[index]) : calls > 1;
    RunCrashHook(crash);
    if (bySystem)
        sigaction(signal, &g_aPrevious[index], nullptr);
    else if (calls > 1)
    {
        // The default action ends the process, so that a fault never repeats without end.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
    }
    // A fault comes back as its instruction runs again; a signal that was sent (kill, raise,
    // abort) only when sent again. Blocked while this handler runs, it comes once it returns.
    if (crash.m_bSent)
        raise(signal);
    errno = savedErrno;
}

sigset_t CrashSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CrashSignals)
        sigaddset(&set, signal);
    return set;
}

// One write(2) to descriptor, again when a signal interrupts it or, once, when the descriptor
// was made non-blocking by someone else and is full: the bytes written, 0 when it refuses them.
size_t WriteOnce(int descriptor, const char* data, size_t size)
{
    bool waited = false;
    for (;;)
    {
        const ssize_t written = write(descriptor, data, size);
        if (written >= 0)
            return size_t(written);
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !waited)
        {
            pollfd room = {descriptor, POLLOUT, 0};
            poll(&room, 1, 1000);
            waited = true;
            continue;
        }
        return 0;
    }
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

void RunCrashHookAtAbort(bool bLast)
{
    const int savedErrno = errno;
    SCrashSignal crash;
    crash.m_bLast = bLast;
    RunCrashHook(crash);
    errno = savedErrno;
}

const char* CrashSignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a signal";
    }
}

int PrepareCrashSafeFile(FILE* file)
{
    if (!file)
        return -1;
    const int descriptor = fileno(file);
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_APPEND) != 0)
        return -1;
    setvbuf(file, nullptr, _IONBF, 0);
    return descriptor;
}

CCrashSignalsHeld::CCrashSignalsHeld()
{
    const sigset_t crashSignals = CrashSignalSet();
    sigset_t before;
    if (pthread_sigmask(SIG_BLOCK, &crashSignals, &before) != 0)
        return;
    for (int signal : CrashSignals)
        if (!sigismember(&before, signal))
            m_uReleased |= uint64_t(1) << signal;
}

CCrashSignalsHeld::~CCrashSignalsHeld()
{
    if (m_uReleased == 0)
        return;
    sigset_t release;
    sigemptyset(&release);
    for (int signal : CrashSignals)
        if (m_uReleased & (uint64_t(1) << signal))
            sigaddset(&release, signal);
    pthread_sigmask(SIG_UNBLOCK, &release, nullptr);
}

size_t CrashSafeWriteStandardOutput(const char* data, size_t size)
{
    return WriteOnce(STDOUT_FILENO, data, size);
}

size_t CrashSafeWriteStandardError(const char* data, size_t size)
{
    return WriteOnce(STDERR_FILENO, data, size);
}

size_t CrashSafeWriteFile(int descriptor, const char* data, size_t size)
{
    return descriptor < 0 ? 0 : WriteOnce(descriptor, data, size);
}

bool CrashSafeFileEndsLine(int descriptor)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0 || info.st_size == 0)
        return true;
    char last = '\n';
    return pread(descriptor, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

size_t CrashSafeCurrentFolder(char* buffer, size_t size)
{
    // The system call itself: it writes into the buffer given and allocates nothing.
    const long length = syscall(SYS_getcwd, buffer, size);
    return length > 0 ? size_t(length - 1) : 0;
}

bool CrashSafeFileMadeSince(const char* path, int64_t seconds)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && int64_t(info.st_mtime) >= seconds;
}

void CrashSafePause(int milliseconds)
{
    timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}
