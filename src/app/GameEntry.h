#pragma once

#include <string>
#include <string_view>

// The program's outermost shell: the optional compilation of Java parameter classes, the engine
// globals, the choice of the Java game class, the game object and the message loop.

struct SGameIni;

// When a folder "Params" holds "*.java" files, compiles them into "Java/" with the JDK's javac
// (the game's own "JDK/bin/javac", else $JAVA_HOME's, else the one on the search path) and waits
// for it; what the compiler prints goes to "crash.log". A compile that fails, or finds no
// compiler, is reported with what to do: the run must not go on with the classes compiled
// before.
enum class EParamsStep
{
    Skipped,   // no "Params" folder, or nothing in it to compile
    Compiled,
    Failed,
};
EParamsStep CompileParams();

// What "game.ini" says: the Java game class that it names with JavaGameClassName (macro-expanded;
// the last such statement wins), "TestGame" without the file or the statement; and, for a file
// that does not parse, where and why.
SGameIni ReadGameIni(std::string_view iniPath);
// Only the class name of ReadGameIni ("TestGame" also for a file that does not parse).
std::string ReadGameClassName(std::string_view iniPath);

class CEngineGlobals;

// Makes the engine record's managers that need neither a running VM nor an OpenGL context, in
// this order: the script manager (not started), the timer (running), the effect definitions, the
// native field table, the text macro table, the node pool, the mesh list, the render queue and
// the occlusion buffer.
void CreateEngineManagers(CEngineGlobals& engine);

// Loads the OpenGL driver library, creates the engine globals with their managers, starts the
// Java VM, names the Java runtime once, and runs every subsystem's native registration and the
// class scan. The registrars must be installed first. False when the VM did not start.
bool CreateEngine();
void DestroyEngine();

// Takes one message when there is one and hands it to the game window, else paints a frame,
// until the quit message; returns its exit code. A stop signal (TakeStopSignals) closes the window
// as its close button does and ends the loop with the signal's exit code.
int RunMessageLoop();

// How long after a stop signal the engine thread may take to reach a point where it can stop (a
// frame's end, a step of start-up) before the process ends at once.
constexpr int StopGraceMilliseconds = 1000;
// How long the orderly end may take once it has begun (the game deleted, the VM destroyed,
// memleaks.dmp written), on a loaded machine too.
constexpr int StopCapMilliseconds = 30000;

// The program's own: SIGINT, SIGTERM and SIGHUP end the run (platform/StopSignals.h), in order
// from the first point where the engine thread can stop (between two frames, between two steps
// of the start-up), at once when it reaches none within StopGraceMilliseconds or the orderly end
// takes longer than StopCapMilliseconds; "crash.log" says which signal ended the run and how, and
// where the engine thread was when it was ended at once. False when they stay with the system's
// default.
bool TakeStopSignals();

// A crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL of native code; SIGABRT: abort, std::terminate, the
// Java VM's fatal error) writes the console's echo held back for standard output, every line the
// game said until the process ends, and one line to crash.log naming the crash and the Java VM's
// report; the process then ends as it would have (platform/CrashSignals.h, WriteLogsAtCrash of
// Log.h). Before the Java VM starts, which then hands on only the faults that are not its own.
// False when they were taken already.
bool TakeCrashSignals();

// The environment variable that, set to "1", mirrors the console's lines on standard output.
constexpr const char* ConsoleEchoVariable = "PINWHEEL_CONSOLE_STDOUT";
// Set to "1" as well, the console's lines of progress (each picture file read, each step of a
// texture's or a font's load, each object deleted) are mirrored too.
constexpr const char* ConsoleProgressVariable = "PINWHEEL_CONSOLE_PROGRESS";

// The whole run: the game folder's lock, compile step, engine, game object from "game.ini", Init
// with the command line, message loop, shutdown and the allocation report. A start-up error
// (StartupChecks.h) ends the run before the game object is made, with its own exit code.
// programPath is the program file's full path (its folder becomes the current folder). Returns
// the exit code.
int RunGame(const char* programPath, const char* commandLine, int showMode);
