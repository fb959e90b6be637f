#pragma once

// The signals that ask a program to stop: SIGINT (a terminal's interrupt), SIGTERM (kill, a
// service manager, timeout) and SIGHUP (the terminal went away). The program owns them, not the
// Java VM, which is started with -Xrs: the VM's own way, an exit through Java's shutdown, waits
// for every Java thread to reach a safepoint, which a long stack walk of the engine thread held
// off for minutes, and it leaves the engine nothing to say in its log.
//
// The first of them asks the engine thread to end the run in order; it looks between two
// messages of its loop (StopSignal). A thread of its own waits for the run to end: when it has
// not ended graceMilliseconds after the signal, or a second one comes, the process ends at once
// with exit code 128 + the signal, whatever the engine thread is doing (a call into Java that
// does not return, a hang in shutdown). A signal handler may do next to nothing, so that thread
// also runs the hooks, which tell the log why the run ends.
struct SStopSignalHooks
{
    // The first stop signal came.
    void (*m_pOnStop)(int signal) = nullptr;
    // The process ends at once: the run did not end within the grace (or a second signal came,
    // bSecondSignal). It must not wait on the engine thread.
    void (*m_pOnForcedEnd)(int signal, int graceMilliseconds, bool bSecondSignal) = nullptr;
};

// Takes over the stop signals and starts the waiting thread; once a process. False, with nothing
// changed, when the thread or its wake-up cannot be made.
bool InstallStopSignals(const SStopSignalHooks& hooks, int graceMilliseconds);

// The first stop signal that came; 0 before any (and without InstallStopSignals). A load, for
// the engine thread's loop.
int StopSignal();

// The exit code of a run a stop signal ended: 128 + the signal, as a shell reports a process the
// signal killed.
inline int StopExitCode(int signal)
{
    return 128 + signal;
}

// The run has ended in order: the waiting thread ends nothing any more. It returns once the
// thread cannot end the process any more (or has ended it).
void SettleStopSignals();

// "SIGINT", "SIGTERM", "SIGHUP"; "a stop signal" for another.
const char* StopSignalName(int signal);
