#pragma once

#include <jni.h>

// The Java VM's report of its fatal error, hs_err_pid<N>.log, which crash.log's line of a crash
// names (WriteLogsAtCrash of core/Log.h). The VM writes it where -XX:ErrorFile says (%p the
// process id, %% a percent sign; relative to the current folder), else, or when that cannot be
// made, as hs_err_pid<N>.log in the current folder, else in /tmp; it never writes over a file.

// Once the VM runs: takes its -XX:ErrorFile (from the arguments it was given, JAVA_TOOL_OPTIONS
// among them) and lets the crash line look for the report: the first of those places that holds
// a file made since. Undone by ForgetJavaVmReport when the VM is gone.
void PrepareJavaVmReport(JNIEnv* env);
void ForgetJavaVmReport();

// For the VM's "abort" option: the VM calls it as it ends the process after a fatal error, which
// makes the crash signals' hook (platform/CrashSignals.h) run as the last word; while the VM starts
// (a start that fails calls it too, and lives on) as a call that is not the last.
void* JavaVmAbortHook();
void SetJavaVmStarting(bool bStarting);
