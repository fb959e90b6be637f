#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The signals of a crash: SIGSEGV, SIGBUS, SIGFPE and SIGILL (a fault of the code itself) and
// SIGABRT (abort: a failed check of the C library, std::terminate, the Java VM's fatal error).
// A hook runs on the thread that crashed, and then the signal goes on as it would have gone
// without it: to the handler that was there before (a sanitizer's report), else the default
// action, so that the process ends with the same signal, exit status and core dump.
//
// The Java VM takes SIGSEGV, SIGBUS, SIGFPE and SIGILL for itself when it starts (SIGSEGV serves
// its null checks and safepoints) and hands on to the handler it found there only the signals
// that are not its own: installed before the VM starts, the hook runs for a crash of native code
// and never for the VM's own faults. The VM then writes its report (hs_err_pid<N>.log) and ends
// the process through its abort hook (RunCrashHookAtAbort) and abort(), which brings SIGABRT, or
// _exit(1) when it makes no core dump. Installed after the VM, it would take those signals from
// the VM.
//
// The hook runs inside a signal handler: it may call only what is safe there (write(2) of memory
// made beforehand, atomics, the functions below); no allocation and no lock, as the thread that
// crashed may hold any.

// What the hook is told.
struct SCrashSignal
{
    int m_iSignal = 0;          // 0: the Java VM's abort hook, no signal
    bool m_bSent = false;       // sent (kill, raise, abort), not a fault of an instruction
    int m_iSender = 0;          // the process that sent it
    uintptr_t m_uAddress = 0;   // the address that faulted
    // Nothing more runs once the hook returns: the process ends (the signal's default action, the
    // VM's abort()) or the VM's _exit(1). Otherwise the crash goes on elsewhere (the VM's report
    // follows, a sanitizer's handler) and a last call comes, unless the process is killed.
    bool m_bLast = false;
};
using CrashHook = void (*)(const SCrashSignal& crash);

// Takes the crash signals for the hook; once a process, before the Java VM starts. False when it
// was installed already.
bool InstallCrashHook(CrashHook hook);

// The Java VM's abort hook (its JavaVMOption "abort") calls this: the VM ends the process after a
// fatal error (after its report, before abort() or _exit(1)). While the VM starts, bLast false: a
// start that fails calls it too, and the process lives on.
void RunCrashHookAtAbort(bool bLast);

// "SIGSEGV", "SIGABRT", ...; "a signal" for one that is not a crash signal.
const char* CrashSignalName(int signal);

// Prepares a file the crash path writes to (crash.log): from now on every write lands at the
// file's end, and each fwrite of the stream goes out as one write(2), so that a line written by
// CrashSafeWriteFile comes whole between two of the stream's. The file descriptor for it; -1 for
// none.
int PrepareCrashSafeFile(FILE* file);

// A crash's signals held back on this thread while it lives: a write that the crash path must not
// find half done (it could not tell how much of it went out). A crash on another thread goes on
// there; a fault of this thread's own code in between ends the process at once.
class CCrashSignalsHeld
{
public:
    CCrashSignalsHeld();
    ~CCrashSignalsHeld();
    CCrashSignalsHeld(const CCrashSignalsHeld&) = delete;
    CCrashSignalsHeld& operator=(const CCrashSignalsHeld&) = delete;

private:
    uint64_t m_uReleased = 0;  // the signals this hold blocked, by number
};

// For the hook, each safe in a signal handler:
// Writes what it can of data to standard output with one write(2) (again when a signal
// interrupts it): the number of bytes written, 0 when standard output refuses them (closed).
size_t CrashSafeWriteStandardOutput(const char* data, size_t size);
// The same to standard error, and to a file descriptor.
size_t CrashSafeWriteStandardError(const char* data, size_t size);
size_t CrashSafeWriteFile(int descriptor, const char* data, size_t size);
// Whether the file ends with a line end (or is empty); true when it cannot be read.
bool CrashSafeFileEndsLine(int descriptor);
// The current folder into buffer, terminated: its length, 0 when it does not fit.
size_t CrashSafeCurrentFolder(char* buffer, size_t size);
// Whether path names a regular file changed at or after the time (seconds since 1970).
bool CrashSafeFileMadeSince(const char* path, int64_t seconds);
// Waits about that many milliseconds.
void CrashSafePause(int milliseconds);
