#pragma once

#include <string>
#include <vector>

// A program started by the installer or the launcher, without a shell. The file is run as given
// (a name without "/" is taken from the folder the program starts in, never searched on PATH);
// arguments holds the whole argument list, its first entry the name the program sees as its own.
// The child starts in folder (the current folder when empty) with this process's environment.
class CChildProcess
{
public:
    CChildProcess() = default;
    // A child still running when its object goes is left to run and reaped when it ends.
    ~CChildProcess() { Detach(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    CChildProcess(CChildProcess&& other) noexcept : m_iProcess(other.m_iProcess) { other.m_iProcess = -1; }

    bool Start(const std::string& file, const std::vector<std::string>& arguments, const std::string& folder);
    bool IsStarted() const { return m_iProcess > 0; }
    int ProcessId() const { return m_iProcess; }
    // True once the program has ended, with its exit code (128 + signal when it was killed).
    bool HasEnded(int& exitCode);
    // Waits for the end; the exit code, or -1 when nothing was started.
    int Wait();
    // Lets the program run on by itself; it is reaped when it ends.
    void Detach();
    // Lets the program go without reaping it, for a caller that ends at once.
    void Forget() { m_iProcess = -1; }

private:
    int m_iProcess = -1;
};

// For tests of programs that start a program and end at once: orphans of this process's
// descendants become its children, so WaitForChildProgram can wait for them. WaitForChildProgram
// gives the process id and exit code of the next child running the named program to end (by the
// file name it was started from), false when there is none; children of other programs that end
// first, such as a sanitizer's symbolizer left behind by a program it served, are passed over.
bool BecomeChildSubreaper();
bool WaitForChildProgram(const std::string& programName, int& processId, int& exitCode);
