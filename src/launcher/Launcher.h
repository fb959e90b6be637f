#pragma once

#include "platform/ChildProcess.h"

#include <string>

// The program a player starts: it puts the private Java runtime that ships beside the game on the
// search paths, makes its own folder the current one and starts the game program there, without
// arguments and without waiting. It opens no window and shows no message; it ends with 0 once the
// game has started, or with 1 and a line on standard error when it cannot start it.
class CLauncher
{
public:
    // The game program, laid out by the install under this name beside the launcher.
    static constexpr const char* GameProgram = "Pinwheel.bum";
    // Below the launcher's folder: the runtime's program folder (PATH) and its library folder
    // (LD_LIBRARY_PATH), where the game finds the Java VM.
    static constexpr const char* RuntimeProgramFolder = "jre/bin/classic";
    static constexpr const char* RuntimeLibraryFolder = "jre/lib/server";

    // The installer's journal folder in the game's folder: there while an install into the folder
    // runs, and after one was stopped before its end, until the next setup into it finishes it.
    static constexpr const char* InstallJournalFolder = ".pinwheel-setup-undo";
    enum class EInstall
    {
        Ended,    // no install into the folder is under way or stopped (or it had said its end)
        Stopped,  // an install was stopped (killed) before its end: the game may be half there
        Running,  // a setup installs into the folder now (it holds its journal)
    };
    // What the journal in folder (with a trailing "/") says of the last install into it.
    static EInstall InstallStateOf(const std::string& folder);

    // The folder of the launcher's program file, with a trailing "/".
    static std::string OwnFolder(const std::string& programFile);
    // The old value followed by the folder + subfolder, always appended (also when the value
    // holds it already). An unset or empty old value gives the folder alone: an empty entry
    // would put the current folder on the path.
    static std::string AppendToPath(const char* oldValue, const std::string& folder, const char* subfolder);
    // The whole sequence; the started game is handed back in game (false when it did not start).
    static bool Launch(const std::string& programFile, CChildProcess& game);
};
