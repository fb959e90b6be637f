#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Defined when AddressSanitizer is built in: g++ says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PINWHEEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINWHEEL_ADDRESS_SANITIZER 1
#endif
#endif

// A fresh folder for one test, named after it under the build's "testdata", made current for
// the test's lifetime. The engine writes "crash.log" and its dumps to the current folder, so
// every test that logs works in one of these. The folder is left behind for inspection.
class CTestFolder
{
public:
    CTestFolder();
    // inMemory: in a memory file system (/dev/shm, where there is one), removed with the object:
    // for tests that write and sync files by the hundred, where the disk's syncs would set the pace.
    explicit CTestFolder(bool inMemory);
    ~CTestFolder();
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;

    const std::string& Path() const { return m_sPath; }

    // Relative names are taken inside the folder; parent folders are made as needed.
    void WriteFile(std::string_view name, std::string_view bytes) const;
    void WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const;
    std::string ReadFile(std::string_view name) const;  // empty when missing
    bool Exists(std::string_view name) const;

private:
    std::string m_sPath;
    std::string m_sPreviousFolder;
    bool m_bRemove = false;
};

// The project's source and build folders.
std::string SourceDir();
std::string BinaryDir();

// How often part occurs in text, overlapping occurrences each counted: a line said once, a
// warning never.
size_t CountOf(std::string_view text, std::string_view part);

// Whether the process has ended (a zombie has: it runs no more), waiting up to 10 s of real time for
// it: a process killed is gone once the system has taken it down. A process of this user's only.
bool ProcessEndsSoon(int pid);
// The process number a program wrote to a file of the folder ("echo $$ >reader.pid"), 0 when there
// is none.
int ReadPidFile(const CTestFolder& folder, const char* name);
// Each process whose number a file of the folder holds has ended, or ends soon: the test fails for
// the first file that holds none, and for each process that runs on.
void ExpectProcessesEnded(const CTestFolder& folder, const std::vector<const char*>& names);

// A checked-in fixture under tests/fixtures.
std::string FixturePath(std::string_view name);

// An input of the fuzz target cd_image under tests/fuzz/regressions: its first byte picks the kind
// of image, the rest is the file, which this gives (the test fails when there is none).
std::string DiscImageRegression(std::string_view name);

// The process's peak resident memory (VmHWM) in megabytes since the last ResetPeakMemory, which
// lets a test see what one call took at its worst.
void ResetPeakMemory();
long PeakMemoryMegabytes();

// True when a display is there for tests that open windows (the test command runs under Xvfb).
bool HaveDisplay();

// The threads of this process (their system ids), and the time slice one of them runs in as the
// system reports it (in ns; -1 when it does not). CustomTimeSlices: the system runs a thread in
// the slice it asks for (Linux 6.12 on).
std::vector<int> ThreadIds();
int64_t ThreadTimeSliceNs(int iThread);
bool CustomTimeSlices();

// A FIFO at path that no writer ever opens: an open of it for reading that does not take care
// waits for ever.
void MakeFifo(const std::string& path);
// Runs work on a thread of its own and waits for it, a minute at most (it takes a moment): false,
// and the test fails, when it still waits then, on the FIFO at fifo, which a writer that opens it
// and goes at once (for a waiting reader) and a reader that stays (for a waiting writer) then let
// go on, so that the test fails instead of hanging.
bool FinishesWithoutWaitingOn(const std::string& fifo, const std::function<void()>& work);

// What a command line printed (standard output and error together) and its exit status (-1 when
// it could not run or did not exit).
struct SCommandRun
{
    std::string m_sOutput;
    int m_iStatus = -1;
};
SCommandRun RunCommandLine(const std::string& commandLine);

// A process killed at random moments while it works: work runs again and again in a child
// (forked from this process) until a SIGKILL ends it, at a moment drawn from a generator of fixed
// seed within twice the time one run of work takes here (work runs once in this process first to
// measure it), counted from the end of the child's first run. After each kill, check looks at what the child left and answers what is wrong
// ("" when nothing). Returns the answers that were not "".
std::vector<std::string> RunKillLoop(int kills, const std::function<void()>& work,
                                     const std::function<std::string()>& check);
