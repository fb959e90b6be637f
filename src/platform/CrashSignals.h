#pragma once

#include <cstddef>

// The signals of a crash: SIGSEGV, SIGBUS, SIGFPE and SIGILL (a fault of the code itself) and
// SIGABRT (abort: a failed check of the C library, std::terminate, the Java VM's fatal error).
// A hook runs on the thread that crashed, and then the signal goes on as it would have gone
// without it: to the handler that was there before (a sanitizer's report), else the default
// action, so that the process ends with the same signal, exit status and core dump.
//
// The Java VM takes SIGSEGV, SIGBUS, SIGFPE and SIGILL for itself when it starts (SIGSEGV serves
// its null checks and safepoints) and hands on to the handler it found there only the signals
// that are not its own: installed before the VM starts, the hook runs for a crash of native code
// and never for the VM's own faults, and the VM's fatal error report (hs_err_pid*.log, exit 134)
// follows it as before. Installed after the VM, it would take those signals from the VM.
//
// The hook runs inside a signal handler: it may call only what is safe there (write(2) of memory
// made beforehand, atomics, the functions below); no allocation and no lock, as the thread that
// crashed may hold any.
using CrashHook = void (*)();

// Takes the crash signals for the hook; once a process, before the Java VM starts. False when it
// was installed already.
bool InstallCrashHook(CrashHook hook);

// For the hook, each safe in a signal handler:
// Writes what it can of data to standard output with one write(2) (again when a signal
// interrupts it): the number of bytes written, 0 when standard output refuses them (closed).
size_t CrashSafeWriteStandardOutput(const char* data, size_t size);
// Waits about that many milliseconds.
void CrashSafePause(int milliseconds);
