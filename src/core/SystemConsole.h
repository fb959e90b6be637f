#pragma once

#include "platform/Terminal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The system text console: a line prompt (">") on the process's terminal, read by a thread of
// its own, and a table of named line commands. It works when nothing is drawn (a dedicated
// server). The reading thread only collects lines; a line that equals a command's name runs the
// command on the main thread, when the frame driver calls DispatchLines between frames, so a
// command may touch anything the engine has. Stopping is cooperative: the thread is woken and
// joined. The game makes the object at start-up; what starts it and which commands it carries
// is the game's choice.
class CSystemConsole
{
public:
    using FCommand = void (*)(const char* line);
    static constexpr size_t MaxNameLength = 255;
    static constexpr size_t MaxLineLength = 255;

    // No commands; not shown.
    CSystemConsole();
    // Stops a console that is shown.
    virtual ~CSystemConsole();
    CSystemConsole(const CSystemConsole&) = delete;
    CSystemConsole& operator=(const CSystemConsole&) = delete;

    // The terminal it opens: null for the controlling terminal (the default), or a terminal
    // device (a pseudo-terminal in tests).
    void SetDevice(const char* device) { m_sDevice = device ? device : ""; }

    // Opens the terminal: typed characters come one by one and are echoed; the prompt is written.
    // false when there is no terminal (said once per run).
    bool Open();
    // Opens the terminal and starts the reading thread: shown. Nothing when already shown or
    // when there is no terminal.
    void Start();
    // Wakes the reading thread and waits for it to end, then gives the terminal back: not shown.
    void Stop();
    // Stop when shown, else Start.
    void Toggle();
    // Gives the terminal back without touching a thread: not shown.
    void Close();
    bool IsShown() const { return m_bShown; }
    // Writes the text to the terminal (nothing when it is not open).
    void Write(std::string_view text);

    // 0, or -1 when a command of that name (exactly, case-sensitive) exists. Names longer than
    // MaxNameLength are cut. Main thread.
    int RegisterCommand(const char* name, FCommand callback);
    // Main thread, between frames: every line read since the last call runs, in the order
    // typed, each command whose name equals the whole line (in registration order); other lines
    // are dropped. -> the lines taken.
    int DispatchLines();

    // What the reading thread does with one character read: a carriage return ends the line
    // (queued, prompt written again), a line feed is ignored, anything else is added to the
    // line (past MaxLineLength characters, dropped). For the thread and the fuzz target.
    void OnCharacter(char character);
    // Reading threads started so far.
    int GetThreadCount() const { return m_iThreadCount; }

private:
    struct SCommand
    {
        std::string m_sName;
        FCommand m_pCallback;
    };

    void ReadLoop();

    static constexpr const char* Prompt = ">";

    std::string m_sDevice;
    CTerminal m_Terminal;
    std::string m_sLine;  // the line being typed (the reading thread's own)
    std::atomic<bool> m_bStop {false};
    bool m_bShown = false;
    std::thread m_Thread;
    int m_iThreadCount = 0;
    std::vector<SCommand> m_aCommands;
    std::mutex m_LinesLock;
    std::vector<std::string> m_asLines;  // finished lines waiting for the main thread
    std::vector<std::string> m_asTaken;  // the main thread's, reused
};
