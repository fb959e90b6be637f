#pragma once

#include <string>
#include <vector>

class CFileLock;

// Why a run ends before the game starts. Each cause has an exit code of its own, listed in
// docs/writing-a-game.md; a game that starts ends with the code of its quit message (0 from
// ExitGame).
enum class EStartupError
{
    None,
    GameFolderBusy,       // another engine runs in this game folder
    GameIniUnparsable,    // game.ini exists and does not parse
    ParamsCompileFailed,  // Params/*.java did not compile, or no compiler was found
    NoJavaRuntime,        // no VM library found, or its VM did not start
    NoJavaClasses,        // no Java/ folder, or no engine classes in it
    ClassTooNew,          // a class file made for a newer Java than the runtime's
    NoGameClass,          // the game class is missing, cannot be loaded, or is not a Game
    NoWindow,             // the game window cannot open in the mode asked nor in the one before
};

// The exit code of a cause: 0 for None, 2 to 8 in the order above, and 1 for NoWindow (the
// code the engine has always ended with when its window could not be made).
int StartupExitCode(EStartupError error);

// Reports a cause: the sentence (what is wrong, where it was looked for, what to do) followed by
// "Pinwheel stops (exit code N)." as one line in "crash.log", on standard error and on the
// console. Returns the cause.
EStartupError ReportStartupError(EStartupError error, const std::string& sentence);

// The lock file that keeps a second engine out of a game folder while one runs there.
constexpr const char* GameFolderLockName = "pinwheel.lock";

// Takes the lock of the game folder (the current folder) for the run. When another engine holds
// it, says so on standard error only, so that the other run's "crash.log" stays whole, and
// answers GameFolderBusy. A folder where the lock cannot be made (read-only) runs unlocked.
EStartupError LockGameFolder(CFileLock& lock);

// Before the VM starts: the "Java" folder, the VM's class path, must be there.
EStartupError CheckJavaFolder();
// Before the VM starts: every class file of "Java/" named as one of the engine's classes must be
// that class's, as the build made it (EngineClassFiles.h): a game's own class of that name, which
// the VM would take in its place, stops the start with the class, the file and the fix.
EStartupError CheckEngineClassFiles();
// After the VM was asked to start: the runtime that could not be found or started, with every
// path tried.
EStartupError CheckJavaStarted(bool bStarted);
// The same report for a VM that did not start, from what the search met: the library loaded
// ("" when none was), and each library that was there but could not be loaded.
EStartupError ReportJavaNotStarted(const std::string& library, const std::vector<std::string>& loadFailures);
// After the class scan: every class file of "Java/" that the VM refused for being too new, and
// the engine's own classes.
EStartupError CheckJavaClasses();

// What "game.ini" says.
struct SGameIni
{
    std::string m_sClassName = "TestGame";  // macro-expanded; the last JavaGameClassName wins
    bool m_bFound = false;                  // the file is there
    bool m_bNamed = false;                  // a JavaGameClassName statement with a string
    bool m_bFailed = false;                 // it did not parse
    std::string m_sProblem;                 // for a failed parse: where and why
    // For a file with LF-only line ends whose "//" comment ran on over later lines (it ends only
    // at a CR LF): which lines it swallowed and what to do; "" otherwise.
    std::string m_sSwallowed;
};

// The game class after the scan: loaded, and a Game.
EStartupError CheckGameClass(const SGameIni& ini);
