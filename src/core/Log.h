#pragma once

#include "core/LogLock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

struct SCrashSignal;

// The engine's reporting. Errors and warnings go through CrashLogPrintf to "crash.log" (written
// through), the debugger output (standard error) and the console; information goes through
// ConsolePrintf to the console only. Messages keep their own line ends. Text that comes from
// Java or a data file reaches these only as an argument of "%s", never as the format.
//
// A whole line said to crash.log again within a second of the last time it was written is
// counted, not written: its count follows as "<line> (repeated N times)" a second later, or
// before the next line that is new, whichever comes first (FlushCrashLogRepeats says it when no
// line comes); counts due are written before any entry that begins a line. A report of several
// lines is one entry: written as one call (or gathered by a CCrashLogReport), it repeats only
// whole. A message longer than LogBufferSize - 1 bytes keeps its beginning, then
// "[... N bytes left out]" and its own line end.
// One run writes at most MaxCrashLogSize bytes to crash.log: the entry that would pass it is not
// written, one line says the bound is reached, and every later entry (to crash.log; standard error
// and the console still have it) is only counted; FlushCrashLogRepeats(true) writes how many lines
// and bytes were left out. The lines before the bound stay whole.
void CrashLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A file the engine writes for the player to read (a list, a dump, a log of its own), opened as
// CFileSystem::OpenFile opens it; when it cannot be (a FIFO, a device or a folder in its place
// among the reasons), null, said in crash.log as "WARNING: [caller] <path> is not written: <why>".
FILE* OpenFileOrWarn(const char* caller, std::string_view path, const char* mode);
// A count of repeats that another counter has said (the network's lines, which count their own):
// as CrashLogPrintf, but never counted again as a repeat of itself.
void CrashLogRepeatsPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text a stream writes in pieces, as they come (what the Java VM's threads print to System.err and
// System.out): each line of the calling thread becomes one entry when its line end comes, by the
// rules of every entry (cut past LogBufferSize - 1 bytes with the mark, counted when repeated), and
// never takes in a piece of another thread's text. Of a longer line only what an entry holds is
// kept. A line left unended is written, ending its line, when its thread ends, at
// FlushCrashLogRepeats(true) or at ReopenCrashLog.
void CrashLogWriteStream(const char* bytes, size_t length);

// A report of several lines, such as an exception and its stack frames, or an error and the lines
// that explain it. While one lives, what its thread says to crash.log (CrashLogPrintf,
// CrashLogWriteStream) is gathered, and it is written as one entry when the report ends: no line
// of another thread and no repeat count comes inside it, and it is counted only when repeated
// whole (the count is said on its first line). Reports on one thread nest into the outermost. A
// report that grows past MaxCrashLogReportSize is written as far as it goes, and the rest gathers
// into another.
class CCrashLogReport
{
public:
    CCrashLogReport();
    ~CCrashLogReport();
    CCrashLogReport(const CCrashLogReport&) = delete;
    CCrashLogReport& operator=(const CCrashLogReport&) = delete;
};
// A line that says how the run ends (a stop signal, a forced end, a start-up that stops): written
// whole, even past crash.log's bound, in room kept below it for such lines, after the counts
// owed (lines left out past the bound included); never counted as a repeat. As CrashLogPrintf
// otherwise.
void CrashLogEndPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A note that crash.log keeps and that is no error or warning (the sound device's capabilities, a
// load time): crash.log and the console as CrashLogPrintf, not standard error, which is left to
// errors and warnings.
void CrashLogNotePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Says the counts of repeated crash.log lines that are due (all of them with all set, at the end
// of a run, with the number of lines left out past crash.log's bound and past the bounds of the
// other run logs). Cheap when nothing is counted: the frame calls it.
void FlushCrashLogRepeats(bool all = false);
// Test seam: says the counts not said yet and forgets the lines said, so that the next line is
// written in full whatever came before (for a test whose cases each expect their own line).
void ForgetCrashLogRepeats();
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line of progress (a step of a load, the trace of a call such as an object's deletion): the
// console's, as ConsolePrintf's, but on standard output only with progress echo on too, so that a
// game's own lines are not buried there under the engine's.
void ConsoleProgressPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard error only (after the echo's lines said before it).
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What the user should hear of once, such as which Java runtime runs the game: the console and
// standard error.
void NoticePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// With echo on, every line the console gets (from any logger, a command's output or the line
// typed) is also written to standard output, each ending its own line, so that a terminal shows
// what the console shows: each line within CConsole::EchoBatchMs (by the frame's end when that is
// sooner), before any line the engine writes after it on standard error, and, with the crash
// signals taken (platform/CrashSignals.h), before the process dies of a crash. Off until the
// program turns it on.
void SetConsoleEcho(bool bEcho);
// With it on too, lines of progress (ConsoleProgressPrintf) are echoed as well. Off until the
// program turns it on.
void SetConsoleProgressEcho(bool bEcho);
// The echo is written in batches (CConsole::SetEcho says when), each line within
// CConsole::EchoBatchMs: what it holds goes to standard output now. The frame calls it at its end.
void FlushConsoleEcho();
// The crash signals' hook (platform/CrashSignals.h): safe in their handler, on any thread,
// whatever lock it holds. At each call what the echo holds goes to standard output. At the last
// (the process ends when the hook returns) a line said from then on waits for the end, and one
// line goes to crash.log and standard error: what the crash was (its first signal, or the Java
// VM's fatal error) and the report it left (the finder's words), as
// "Pinwheel crashed (SIGSEGV, a fault at 0x0): the game ends; the Java VM's report is /g/hs_err_pid7.log".
// It is an end line of crash.log: on a line of its own, in the room kept below the bound.
void WriteLogsAtCrash(const SCrashSignal& crash);
// Writes into buffer (size bytes, terminated) what the crash line says of a report the crash
// left, safe in a signal handler: the length, 0 for none.
using CrashReportFinder = size_t (*)(char* buffer, size_t size);
void SetCrashReportFinder(CrashReportFinder finder);

// Creates "crash.log" in the current folder on first use; later calls do nothing. The file
// exists, empty, from the first message of either kind.
void OpenCrashLog();
// Closes "crash.log": the next message creates it anew in the current folder, and the engine's
// other run logs (CRunLogFile) begin a new run. Tests, many to a process each in its own folder,
// start each with this.
void ReopenCrashLog();


// Message sizes: longer texts are cut to these (terminator included).
constexpr size_t LogBufferSize = 16384;
constexpr size_t DebugBufferSize = 500;
constexpr size_t AssertionBufferSize = 1024;
// What one run may write to crash.log.
constexpr size_t MaxCrashLogSize = size_t(64) << 20;
// A report (CCrashLogReport) of up to 16 entries of the greatest size.
constexpr size_t MaxCrashLogReportSize = 16 * LogBufferSize;

// Assertion report: a failed assertion runs ReportAssertion, ReportAssertionInfo (which logs the
// report) and then its site's Ask, which shows the Abort/Retry/Ignore box.
void ReportAssertion(int line, const char* file, const char* condition);
void ReportAssertionInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* AssertionReportText();

class CAssertSite
{
public:
    // Abort ends the process; Retry answers true (break into the debugger); Ignore answers false
    // and may silence this site for good.
    bool Ask();
    bool IsIgnored() const { return m_bIgnore; }

private:
    bool m_bIgnore = false;
};

#define ENGINE_ASSERT(condition, ...)                                       \
    do                                                                      \
    {                                                                       \
        static CAssertSite assertSite;                                      \
        if (!(condition) && !assertSite.IsIgnored())                        \
        {                                                                   \
            ReportAssertion(__LINE__, __FILE__, #condition);                \
            ReportAssertionInfo(__VA_ARGS__);                               \
            if (assertSite.Ask())                                           \
                BreakIntoDebugger();                                        \
        }                                                                   \
    } while (0)

void BreakIntoDebugger();

// Standard-error assertion: a null value prints "Assertion: ... failed in file:line" and ends
// the process with exit code 1; anything else is returned.
void* CheckOrExitPointer(void* value, const char* condition, const char* file, int line);
template <class T> T* CheckOrExit(T* value, const char* condition, const char* file, int line)
{
    return static_cast<T*>(CheckOrExitPointer(const_cast<void*>(static_cast<const void*>(value)),
                                               condition, file, line));
}
#define CHECK_OR_EXIT(value) CheckOrExit((value), #value, __FILE__, __LINE__)

// Sends "eaten: %iKB (%s), total: %iKB" (growth since the previous report) to the debugger
// output when a label is given, and remembers the total.
void ReportHeapUsage(const char* label);

// A single-colour 80 x 12 text screen of (character, attribute 7) cells, for debugging.
constexpr int DebugScreenColumns = 80;
constexpr int DebugScreenRows = 12;
void DebugScreenClear();
void DebugScreenSetPos(int column, int row);
void DebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const uint8_t* DebugScreenCells();  // DebugScreenColumns * DebugScreenRows * 2 bytes

// sqrt(sin(i * pi / 512)) for i in 0..255.
extern float g_afSineRootTable[256];
void BuildSineRootTable();
