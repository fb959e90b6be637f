#include "platform/StopSignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_iSignal {0};
// The handler writes a byte a signal; the waiting thread reads them.
int g_aWake[2] = {-1, -1};
SStopSignalHooks g_Hooks;
int g_iGraceMilliseconds = 0;
int g_iCapMilliseconds = 0;

// The engine thread's side: when it reached a stop point after the signal (-1: not yet), the work
// ahead of one it is in, and where it is.
std::atomic<int64_t> g_iReachedAt {-1};
std::atomic<int> g_iWorkAhead {0};
std::atomic<EEngineStage> g_eStage {EEngineStage::StartingUp};
std::atomic<const char*> g_pStep {""};

// Held while the process is being ended at once; once settled, it never is.
std::mutex g_EndLock;
std::condition_variable g_Told;
bool g_bSettled = false;
// The run was settled after a stop signal: its line is awaited.
bool g_bSettleAwaitsLine = false;
bool g_bLineSaid = false;

static_assert(std::atomic<int64_t>::is_always_lock_free);

extern "C" void OnSignal(int signal)
{
    const int savedErrno = errno;
    if (signal != SIGQUIT)
    {
        int none = 0;
        g_iSignal.compare_exchange_strong(none, signal);
    }
    const char byte = char(signal);
    // The write end does not block: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(g_aWake[1], &byte, 1);
    errno = savedErrno;
}

int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The byte the engine thread writes when it reaches a stop point: the deadline changes.
constexpr unsigned char ReachedByte = 0;
constexpr int Reached = 1000;

// Waits for a byte until the deadline (NowMilliseconds; < 0 waits without end): the signal,
// Reached, 0 at the deadline, -1 when the wake-up fails.
int WaitForSignal(int64_t deadline)
{
    for (;;)
    {
        int timeout = -1;
        if (deadline >= 0)
            timeout = int(std::max<int64_t>(deadline - NowMilliseconds(), 0));
        pollfd wake = {g_aWake[0], POLLIN, 0};
        const int ready = poll(&wake, 1, timeout);
        unsigned char byte;
        if (ready > 0 && read(g_aWake[0], &byte, 1) == 1)
            return byte == ReachedByte ? Reached : byte;
        if (ready == 0)
            return 0;
        if (ready < 0 && errno != EINTR)
            return -1;
    }
}

// SIGQUIT: the hook says what the program is doing; nothing once the run has ended.
void Quit()
{
    {
        std::lock_guard guard(g_EndLock);
        if (g_bSettled)
            return;
    }
    if (g_Hooks.m_pOnQuit)
        g_Hooks.m_pOnQuit();
}

[[noreturn]] void EndNow(int signal, EForcedEnd why, int milliseconds)
{
    SForcedEnd end;
    end.m_iSignal = signal;
    end.m_eWhy = why;
    end.m_iMilliseconds = milliseconds;
    end.m_Place = GetEnginePlace();
    if (g_Hooks.m_pOnForcedEnd)
        g_Hooks.m_pOnForcedEnd(end);
    // No exit handlers, no destructors: the engine thread may be inside any of them.
    _exit(StopExitCode(signal));
}

void WaitAndEnd()
{
    int signal = 0;
    while (signal == 0)
    {
        const int woken = WaitForSignal(-1);
        if (woken < 0)
            return;
        if (woken == SIGQUIT)
            Quit();
        else if (woken != Reached)
            signal = g_iSignal.load();
    }
    CStopDeadline deadline(g_iGraceMilliseconds, g_iCapMilliseconds);
    deadline.Signal(NowMilliseconds());
    {
        // A signal after the run has ended is nobody's: the program is on its way out.
        std::lock_guard guard(g_EndLock);
        if (g_bSettled && !g_bSettleAwaitsLine)
            return;
    }
    if (g_Hooks.m_pOnStop)
        g_Hooks.m_pOnStop(signal);
    {
        std::lock_guard guard(g_EndLock);
        g_bLineSaid = true;
    }
    g_Told.notify_all();
    for (;;)
    {
        if (const int64_t reached = g_iReachedAt.load(); reached >= 0)
            deadline.Reach(reached);
        const int woken = WaitForSignal(deadline.Deadline());
        if (woken == SIGQUIT)
        {
            Quit();
            continue;
        }
        std::unique_lock lock(g_EndLock);
        if (g_bSettled)
            return;
        if (woken < 0)
            return;
        if (woken > 0 && woken != Reached)
            EndNow(signal, EForcedEnd::SecondSignal, 0);
        if (const int64_t reached = g_iReachedAt.load(); reached >= 0)
            deadline.Reach(reached);
        // Work that leads to a stop point counts as reaching it, and so does a shutdown that began
        // before the signal (the window closed, the game ended itself).
        const int64_t now = NowMilliseconds();
        if (!deadline.IsReached() && (g_iWorkAhead.load() > 0 || g_eStage.load() == EEngineStage::ShuttingDown))
            deadline.Reach(now);
        if (now >= deadline.Deadline())
            EndNow(signal, deadline.Why(), deadline.Milliseconds());
    }
}

void MarkReached()
{
    int64_t none = -1;
    if (!g_iReachedAt.compare_exchange_strong(none, NowMilliseconds()))
        return;
    // The waiting thread takes the new deadline at once.
    const unsigned char byte = ReachedByte;
    [[maybe_unused]] const ssize_t written = write(g_aWake[1], &byte, 1);
}
} // namespace

bool InstallStopSignals(const SStopSignalHooks& hooks, int graceMilliseconds, int capMilliseconds)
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
    g_iCapMilliseconds = capMilliseconds;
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
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    auto take = [&action](int signal) {
        // A signal the starter ignores stays ignored (nohup, a background job of a script).
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            return;
        sigaction(signal, &action, nullptr);
    };
    for (int signal : StopSignals)
        take(signal);
    take(SIGQUIT);
    return true;
}

int StopSignal()
{
    return g_iSignal.load(std::memory_order_relaxed);
}

int ReachStopPoint()
{
    const int signal = g_iSignal.load(std::memory_order_relaxed);
    if (signal != 0 && g_iReachedAt.load(std::memory_order_relaxed) < 0)
        MarkReached();
    return signal;
}

void SetEnginePlace(EEngineStage stage, const char* step)
{
    g_pStep.store(step ? step : "", std::memory_order_relaxed);
    g_eStage.store(stage, std::memory_order_relaxed);
}

SEnginePlace GetEnginePlace()
{
    SEnginePlace place;
    place.m_eStage = g_eStage.load(std::memory_order_relaxed);
    place.m_sStep = g_pStep.load(std::memory_order_relaxed);
    return place;
}

CStopPointAhead::CStopPointAhead()
{
    g_iWorkAhead.fetch_add(1);
    if (g_iSignal.load(std::memory_order_relaxed) != 0)
        MarkReached();
}

CStopPointAhead::~CStopPointAhead()
{
    if (g_iSignal.load(std::memory_order_relaxed) != 0)
        MarkReached();
    g_iWorkAhead.fetch_sub(1);
}

void SettleStopSignals()
{
    std::unique_lock lock(g_EndLock);
    g_bSettled = true;
    // A signal came: its line is said before the program ends. The waiting thread says it at once;
    // the wait is bounded all the same.
    if (g_iSignal.load() != 0)
    {
        g_bSettleAwaitsLine = true;
        g_Told.wait_for(lock, std::chrono::milliseconds(g_iCapMilliseconds), [] { return g_bLineSaid; });
    }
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
    case SIGQUIT:
        return "SIGQUIT";
    default:
        return "a stop signal";
    }
}
