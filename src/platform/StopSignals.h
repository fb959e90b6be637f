#pragma once

#include <cstdint>

// The signals that ask a program to stop: SIGINT (a terminal's interrupt), SIGTERM (kill, a
// service manager, timeout) and SIGHUP (the terminal went away); and SIGQUIT, which asks what the
// program is doing. The program owns them, not the Java VM, which is started with -Xrs: the VM's
// own way, an exit through Java's shutdown, waits for every Java thread to reach a safepoint,
// which a long stack walk of the engine thread held off for minutes, and it leaves the engine
// nothing to say in its log.
//
// The first stop signal asks the engine thread to end the run in order. It looks at the points
// where it can stop (ReachStopPoint: between two messages of its loop, between two steps of its
// start-up); the first it reaches after the signal begins the orderly end. A thread of its own
// waits meanwhile and ends the process at once, with exit code 128 + the signal, whatever the
// engine thread is doing:
// - when the engine thread has reached no stop point graceMilliseconds after the signal (a call
//   into Java that does not return), unless it is then in work that leads to one (a
//   CStopPointAhead: the Java VM's start, a level's load) or already shutting down, which count
//   as reaching it;
// - when the orderly end has not ended capMilliseconds after it began (a shutdown that hangs);
// - when a second stop signal comes.
// A signal handler may do next to nothing, so that thread also runs the hooks, which tell the log
// why the run ends and where the engine thread was.
//
// SIGQUIT ends nothing: the hook that hears it says what the program is doing, and the run goes on.

// Where the engine thread is, for the lines of a stop and of SIGQUIT.
enum class EEngineStage
{
    StartingUp,
    Running,       // the frames run
    ShuttingDown,  // the orderly end has begun
};

struct SEnginePlace
{
    EEngineStage m_eStage = EEngineStage::StartingUp;
    const char* m_sStep = "";  // the step of start-up or shutdown; "" while running
};

// Why the process ends at once.
enum class EForcedEnd
{
    Grace,         // no stop point reached within the grace
    Cap,           // the orderly end did not end within its cap
    SecondSignal,
};

struct SForcedEnd
{
    int m_iSignal = 0;
    EForcedEnd m_eWhy = EForcedEnd::Grace;
    int m_iMilliseconds = 0;  // the grace or the cap that ran out
    SEnginePlace m_Place;     // where the engine thread was
};

struct SStopSignalHooks
{
    // The first stop signal came.
    void (*m_pOnStop)(int signal) = nullptr;
    // The process ends at once. It must not wait on the engine thread.
    void (*m_pOnForcedEnd)(const SForcedEnd& end) = nullptr;
    // SIGQUIT came: say what the program is doing, without waiting on the engine thread.
    void (*m_pOnQuit)() = nullptr;
};

// Takes over the signals and starts the waiting thread; once a process. False, with nothing
// changed, when the thread or its wake-up cannot be made.
bool InstallStopSignals(const SStopSignalHooks& hooks, int graceMilliseconds, int capMilliseconds);

// The first stop signal that came; 0 before any (and without InstallStopSignals). A load.
int StopSignal();

// Engine thread, at a point where it can stop: the first stop signal that came (0 before any, and
// the caller goes on; else it ends the run in order). From the first call that answers a signal
// the grace no longer runs, the cap does.
int ReachStopPoint();

// Engine thread: the stage it is in and its step (a text that lives as long as the program: a
// literal), for the lines said about it.
void SetEnginePlace(EEngineStage stage, const char* step = "");
// Any thread.
SEnginePlace GetEnginePlace();

// Engine thread: work that ends at a stop point, however long it takes on a loaded machine (the
// Java VM's start, the start-up benchmark, a level's load). A stop signal that finds the engine
// thread in it, or comes while it runs, has its stop point reached: the grace gives way to the
// cap. Scopes nest.
class CStopPointAhead
{
public:
    CStopPointAhead();
    ~CStopPointAhead();
    CStopPointAhead(const CStopPointAhead&) = delete;
    CStopPointAhead& operator=(const CStopPointAhead&) = delete;
};

// The exit code of a run a stop signal ended: 128 + the signal, as a shell reports a process the
// signal killed.
inline int StopExitCode(int signal)
{
    return 128 + signal;
}

// The run has ended in order: the waiting thread ends nothing any more. It returns once the
// thread cannot end the process any more (or has ended it), and once the line of a stop signal
// that came has been said (m_pOnStop has returned).
void SettleStopSignals();

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"; "a stop signal" for another.
const char* StopSignalName(int signal);

// When the waiting thread ends the process, on the times (milliseconds of a monotonic clock) of
// the signal and of the first stop point reached after it (or of the work ahead of one that the
// grace found running). The waiting thread's clock runs it; tests run it on theirs.
class CStopDeadline
{
public:
    CStopDeadline(int graceMilliseconds, int capMilliseconds)
        : m_iGrace(graceMilliseconds), m_iCap(capMilliseconds)
    {
    }

    void Signal(int64_t now) { m_iSignal = now; }
    // Later calls keep the first time.
    void Reach(int64_t now)
    {
        if (m_iReached < 0)
            m_iReached = now;
    }
    bool IsReached() const { return m_iReached >= 0; }
    int64_t Deadline() const { return IsReached() ? m_iReached + m_iCap : m_iSignal + m_iGrace; }
    EForcedEnd Why() const { return IsReached() ? EForcedEnd::Cap : EForcedEnd::Grace; }
    int Milliseconds() const { return IsReached() ? m_iCap : m_iGrace; }

private:
    int m_iGrace;
    int m_iCap;
    int64_t m_iSignal = 0;
    int64_t m_iReached = -1;
};
