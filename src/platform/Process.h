#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Starts a program without a shell: program is looked up on PATH when it holds no "/", and
// arguments reach it as given (no word splitting, no pattern expansion). With wait, returns the
// program's exit code (128 + signal when it was killed); without, 0 once it has started. -1 when
// it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool wait);

// The argument list posix_spawn takes: name (what the program sees as its own), the arguments,
// then a null. It points into the strings given, which outlive it.
std::vector<char*> SpawnArguments(const std::string& name, const std::vector<std::string>& arguments);
// A status waitpid gave as an exit code: the program's own, 128 + the signal that killed it, -1
// for anything else.
int ExitCodeOfStatus(int status);

// What a program collected by RunProgramCollecting did.
struct SProgramRun
{
    int m_iExitCode = -1;     // as RunProgram's with wait; -1 when it could not be started
    bool m_bTimedOut = false; // it ran past the time limit and was killed
    std::string m_sOutput;    // what it wrote on standard output
    std::string m_sErrors;    // what it wrote on standard error
};

// Starts a program as RunProgram does, collects what it writes on standard output and standard
// error (each cut after maxBytes; the rest is read and dropped) and waits for it to end.
// environment: "NAME=value" entries given to it on top of this process's variables (replacing
// one of the same name). A program still running after timeoutMilliseconds (0: no limit) is
// killed, and the call returns once it is gone, though programs it started may still hold its
// output open.
SProgramRun RunProgramCollecting(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment = {}, int timeoutMilliseconds = 0,
                                 size_t maxBytes = size_t(1) << 20);

// This process's id.
int CurrentProcessId();

// Stops the process in the debugger (SIGTRAP); without a debugger attached the process ends.
void RaiseDebugTrap();

// Processors the calling thread may run on (what it was limited to, not what the machine has);
// at least 1.
int UsableProcessorCount();

// Bytes of heap the process has allocated and not freed (small blocks and mapped ones).
size_t GetHeapBytesInUse();

// A frame frees and takes back the same few megabytes (the driver's binned triangles, its vertex
// buffers, the effects' quads): the heap keeps up to 64 MB freed, and serves blocks under 16 MB
// itself, instead of handing the pages back to the system and faulting fresh ones in on the next
// frame. Called once, at the start of the game program.
void KeepFreedHeap();
// Many small blocks about to be taken in a row (a client's frame making the thousands of objects
// of a join): the next bytes of the calling thread's heap are made present now, by the system, a
// few megabytes a call, instead of a fault for each page as the blocks first touch them. Only
// after KeepFreedHeap, which keeps them in the heap for those blocks; at most half of what it
// keeps; nothing where the system cannot.
void PrepareHeap(size_t bytes);
