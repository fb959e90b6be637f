#pragma once

#include <memory>
#include <string>
#include <string_view>

// A text terminal, the stand-in for a console window of the process's own: the controlling
// terminal of the process ("/dev/tty"), or a terminal device named by path (a pseudo-terminal's
// other end in tests). While open, typed characters are read one at a time without waiting for a
// line and are echoed by the terminal; carriage return arrives as itself. Closing puts the
// terminal's modes back as they were. One thread may wait in ReadChar while another writes or
// cancels the wait.
class CTerminal
{
public:
    CTerminal();
    ~CTerminal();
    CTerminal(const CTerminal&) = delete;
    CTerminal& operator=(const CTerminal&) = delete;

    // device null: the controlling terminal. false when there is none (or it is no terminal).
    bool Open(const char* device = nullptr);
    void Close();
    bool IsOpen() const;
    // Writes the bytes to the terminal; nothing when it is not open.
    void Write(std::string_view text);
    // Waits for one character: 1 with the character, 0 when Cancel woke the wait, -1 when the
    // terminal is closed or gone.
    int ReadChar(char& character);
    // Wakes a ReadChar waiting on another thread (which answers 0) and every later one until
    // Rearm; callable from any thread.
    void Cancel();
    void Rearm();

private:
    struct SState;
    std::unique_ptr<SState> m_pState;
};

// A pseudo-terminal for tests: the program side is a terminal device named by GetDevicePath;
// this side writes what a user types and reads what the program shows.
class CPseudoTerminal
{
public:
    CPseudoTerminal();
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    bool Open();
    const std::string& GetDevicePath() const { return m_sDevicePath; }
    // Types the bytes.
    bool Type(std::string_view text);
    // Reads what the program shows until the text read so far holds the ending, or the
    // timeout (milliseconds, a safety net against a program that never answers) passes; what was
    // read.
    std::string ReadUntil(std::string_view ending, int timeoutMs);

private:
    int m_iMaster = -1;
    std::string m_sDevicePath;
};
