#include "core/Log.h"

#include "core/Console.h"
#include "core/LineFormat.h"
#include "core/RepeatedLines.h"
#include "core/RunLogFile.h"
#include "platform/Clock.h"
#include "platform/CrashSignals.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/StandardError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
FILE* g_pCrashLog = nullptr;
// The file descriptor of crash.log for the crash path, which writes its line without the stream.
std::atomic<int> g_iCrashLogDescriptor {-1};
bool g_bCrashLogCreated = false;
char g_szCrashBuffer[LogBufferSize];
char g_szConsoleBuffer[LogBufferSize];
char g_szNoteBuffer[LogBufferSize];
// While a note is written: crash.log and the console have it, standard error does not.
bool g_bWritingNote = false;

char g_szAssertion[AssertionBufferSize];
size_t g_uAssertionPos = 0;

size_t g_uHeapTotal = 0;

uint8_t g_aDebugScreen[DebugScreenColumns * DebugScreenRows * 2];
int g_iDebugScreenPos = 0;

// Entries of crash.log said again and again (a save that fails every frame on a full disk): the
// first is written, its repeats are counted and written as one line a second. Keyed by the whole
// entry; only whole lines are counted, never a piece of one. The log lock guards it. Never
// destroyed: destructors of other statics run at exit and still log (a network client of a
// static saying its link went).
CRepeatedLines& g_CrashRepeats = *new CRepeatedLines();
// Repeats counted and not written yet: read without the lock by the frame's flush.
std::atomic<int> g_iCrashRepeatsPending {0};
// The last entry written ended its line: the next one begins a line of its own.
bool g_bCrashLogAtLineStart = true;
// The entry being written is a count of repeats that another counter said: it is not counted
// again (that would say "(repeated N times) (repeated M times)").
bool g_bWritingCount = false;

// What a run has written to crash.log, and what it left out past MaxCrashLogSize: a chatty game
// must not fill the disk. The last lines (the bound reached, what it left out) take the room kept
// below the bound.
constexpr size_t CrashLogRoomKept = 4096;
// Atomic: the crash path (WriteLogsAtCrash) reads and adds to it without the lock.
std::atomic<size_t> g_uCrashLogBytes {0};
bool g_bCrashLogFull = false;
size_t g_uLinesLeftOut = 0;
size_t g_uBytesLeftOut = 0;
// The entry being written says how the run ends (CrashLogEndPrintf): it takes the room kept.
bool g_bWritingEnd = false;

void WriteCrashFileLocked(std::string_view text)
{
    fwrite(text.data(), 1, text.size(), g_pCrashLog);
    fflush(g_pCrashLog);
    g_uCrashLogBytes += text.size();
}

// Writes an entry to crash.log while it is within its bound; past the bound, one line says so and
// the entries after it are only counted, whole: none is cut to fit.
void WriteCrashFileEntryLocked(std::string_view text)
{
    if (!g_bCrashLogFull && g_uCrashLogBytes + text.size() <= MaxCrashLogSize - CrashLogRoomKept)
    {
        WriteCrashFileLocked(text);
        return;
    }
    if (g_bWritingEnd)
    {
        // As much as the room left holds, ending its line.
        const size_t room = MaxCrashLogSize - std::min(MaxCrashLogSize, g_uCrashLogBytes.load());
        if (text.size() <= room)
            WriteCrashFileLocked(text);
        else if (room > 1)
        {
            WriteCrashFileLocked(text.substr(0, room - 1));
            WriteCrashFileLocked("\n");
        }
        return;
    }
    if (!g_bCrashLogFull)
    {
        g_bCrashLogFull = true;
        char line[256];
        snprintf(line, sizeof line,
                 "%sWARNING: crash.log has reached %zu MB, its bound for a run: the lines that follow are counted, "
                 "not written, and their number is written when the run ends\n",
                 g_bCrashLogAtLineStart ? "" : "\n", MaxCrashLogSize >> 20);
        WriteCrashFileLocked(line);
    }
    g_uLinesLeftOut += size_t(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
    g_uBytesLeftOut += text.size();
}

// The number of lines left out past the bound, said once for those counted since it was last said.
void SayLinesLeftOutLocked()
{
    if (!g_pCrashLog || g_uLinesLeftOut == 0)
        return;
    char line[256];
    const int length = snprintf(line, sizeof line, "%zu lines (%zu bytes) were left out of crash.log past its bound\n",
                                g_uLinesLeftOut, g_uBytesLeftOut);
    if (g_uCrashLogBytes + size_t(length) <= MaxCrashLogSize)
        WriteCrashFileLocked(line);
    g_uLinesLeftOut = 0;
    g_uBytesLeftOut = 0;
}

void OpenCrashLogLocked()
{
    if (g_bCrashLogCreated)
        return;
    // One attempt: a log that cannot be created is not retried, later writes vanish.
    g_bCrashLogCreated = true;
    std::string why;
    g_pCrashLog = CFileSystem::OpenFile("crash.log", "w+b", &why);
    if (!g_pCrashLog)
    {
        // Said where the log's lines go besides, for it cannot say it of itself.
        const std::string line = "WARNING: crash.log is not written: " + why + "\n";
        WriteStandardError(line.c_str());
    }
    g_iCrashLogDescriptor.store(PrepareCrashSafeFile(g_pCrashLog));
}

// Cuts an entry too long for one. The buffer holds the first LogBufferSize - 1 bytes of a text of
// length bytes (its line end not counted); it keeps their beginning, then a mark saying how many
// bytes were left out and the line end when the text had one, so that the next entry starts a line
// of its own.
void CutEntry(char (&buffer)[LogBufferSize], size_t length, bool lineEnd)
{
    char mark[64];
    size_t keep = sizeof buffer - 1;
    // The mark's number shrinks as the kept part grows: two rounds settle it.
    for (int round = 0; round < 2; ++round)
    {
        snprintf(mark, sizeof mark, "[... %zu bytes left out]%s", length - keep, lineEnd ? "\n" : "");
        keep = sizeof buffer - 1 - strlen(mark);
    }
    // Not inside a UTF-8 sequence.
    while (keep > 0 && (uint8_t(buffer[keep]) & 0xC0) == 0x80)
        --keep;
    snprintf(buffer + keep, sizeof buffer - keep, "[... %zu bytes left out]%s", length - keep, lineEnd ? "\n" : "");
}

// Formats into a buffer of LogBufferSize; an entry too long for it is cut (CutEntry).
void FormatEntry(char (&buffer)[LogBufferSize], const char* format, va_list args)
{
    // Most lines have only text, numbers and names, and take the short road.
    va_list plain;
    va_copy(plain, args);
    const int written = FormatPlainLine(buffer, sizeof buffer, format, plain);
    va_end(plain);
    if (written >= 0)
        return;
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(buffer, sizeof buffer, format, args);
    if (length < int(sizeof buffer))
    {
        va_end(again);
        return;
    }
    // The end of the whole text says whether it ended its line.
    std::string whole(size_t(length) + 1, '\0');
    vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    const bool lineEnd = whole[size_t(length) - 1] == '\n';
    CutEntry(buffer, size_t(length) - (lineEnd ? 1 : 0), lineEnd);
}

// One entry to crash.log, standard error (unless it is a note) and the console, as it stands; the
// log lock is held.
void WriteCrashEntryLocked(std::string_view text)
{
    if (text.empty())
        return;
    // A terminal showing both streams shows the console's lines said before this one first.
    CConsole& console = CConsole::Instance();
    if (!g_bWritingNote)
        console.FlushEcho();
    // The console keeps lines of a bounded length: a report of several lines is several lines
    // there. It has the entry before crash.log does: what crash.log holds, the console's echo on
    // standard output holds too, also when the process crashes meanwhile (a line said as it ends
    // waits in the echo).
    for (size_t line = 0; line < text.size();)
    {
        const size_t end = std::min(text.find('\n', line), text.size() - 1) + 1;
        console.AddLine(std::string(text.substr(line, end - line)).c_str());
        line = end;
    }
    if (g_pCrashLog)
        WriteCrashFileEntryLocked(text);
    if (!g_bWritingNote)
        WriteStandardErrorUnhooked(text.data(), text.size());
    g_bCrashLogAtLineStart = text.back() == '\n';
}

// The count of an entry's repeats, on the entry's first line.
void SayCrashRepeatsLocked(const std::string& entry, int repeats)
{
    g_iCrashRepeatsPending.store(g_CrashRepeats.Pending(), std::memory_order_relaxed);
    const size_t lineEnd = entry.find('\n');
    const std::string line = entry.substr(0, lineEnd);
    std::string text = line + " (repeated " + std::to_string(repeats) + " times)\n";
    // A line of the entry's full size stays within what one entry may hold.
    if (text.size() >= LogBufferSize)
        text = line.substr(0, LogBufferSize / 2) + "[...] (repeated " + std::to_string(repeats) + " times)\n";
    // Counts said while a note is written are those of the lines before it, which reached
    // standard error.
    const bool note = std::exchange(g_bWritingNote, false);
    if (!g_bCrashLogAtLineStart)
        WriteCrashEntryLocked("\n");
    WriteCrashEntryLocked(text);
    g_bWritingNote = note;
}

void FlushCrashRepeatsLocked(bool all)
{
    // Not into a line begun and not ended yet, unless the log is closing.
    if (!g_bCrashLogAtLineStart && !all)
        return;
    g_CrashRepeats.Flush(CClock::Counter(), all, SayCrashRepeatsLocked);
    g_iCrashRepeatsPending.store(g_CrashRepeats.Pending(), std::memory_order_relaxed);
}

// An entry as every logger's goes in: the counts due first, so that none comes inside a report
// or a line cut short; a whole line (or report) said again within a second is counted, not
// written; one that is new comes after every count owed. A piece of a line (one that does not
// end it, or the rest of one begun before) is written as it comes: counting it would tear its
// line apart.
void WriteLogEntryLocked(std::string_view entry)
{
    OpenCrashLogLocked();
    if (g_bCrashLogAtLineStart && !entry.empty())
    {
        FlushCrashRepeatsLocked(false);
        if (entry.back() == '\n' && g_bWritingCount)
            FlushCrashRepeatsLocked(true);
        else if (entry.back() == '\n')
        {
            const bool news = g_CrashRepeats.Note(entry, CClock::Counter(), SayCrashRepeatsLocked);
            g_iCrashRepeatsPending.store(g_CrashRepeats.Pending(), std::memory_order_relaxed);
            if (!news)
                return;
            FlushCrashRepeatsLocked(true);
        }
    }
    WriteCrashEntryLocked(entry);
}

// The report gathered on this thread (CCrashLogReport) and how deep reports nest on it.
thread_local std::string t_sReport;
thread_local int t_iReportDepth = 0;

// An entry of this thread: into its report when one is open, else into the log.
void LogEntryLocked(std::string_view entry)
{
    if (t_iReportDepth == 0)
    {
        WriteLogEntryLocked(entry);
        return;
    }
    // A report past its bound is written as far as it goes; the rest follows as another.
    if (t_sReport.size() + entry.size() > MaxCrashLogReportSize)
    {
        WriteLogEntryLocked(t_sReport);
        t_sReport.clear();
    }
    t_sReport += entry;
}

// A thread's line of a stream (CrashLogWriteStream), gathered until its line end: its beginning,
// as much as one entry holds, and its whole length so far (line end not counted).
struct SStreamLine
{
    std::string m_sKept;
    size_t m_uLength = 0;
    bool m_bOpen = false;  // listed in g_aOpenStreamLines

    ~SStreamLine();
};

// The lines of every thread begun and not ended, so that the end of a run can write them: the log
// lock guards them. Never destroyed, as the log lock.
std::vector<SStreamLine*>& g_aOpenStreamLines = *new std::vector<SStreamLine*>;
// Their number, read without the lock by the frame's flush.
std::atomic<int> g_iOpenStreamLines {0};
thread_local SStreamLine t_StreamLine;

// Writes a stream's line as one entry, ending it: into the report of its own thread, when that
// has one open; the log lock is held.
void EndStreamLineLocked(SStreamLine& line, bool ownThread)
{
    const auto logEntry = ownThread ? LogEntryLocked : WriteLogEntryLocked;
    if (line.m_uLength + 1 < LogBufferSize)
    {
        line.m_sKept += '\n';
        logEntry(line.m_sKept);
    }
    else
    {
        // Of a line too long for an entry only its beginning was kept.
        memcpy(g_szCrashBuffer, line.m_sKept.data(), sizeof g_szCrashBuffer - 1);
        CutEntry(g_szCrashBuffer, line.m_uLength, true);
        logEntry(g_szCrashBuffer);
    }
    line.m_sKept.clear();
    line.m_uLength = 0;
    if (line.m_bOpen)
    {
        line.m_bOpen = false;
        std::erase(g_aOpenStreamLines, &line);
        g_iOpenStreamLines.store(int(g_aOpenStreamLines.size()), std::memory_order_relaxed);
    }
}

SStreamLine::~SStreamLine()
{
    // A thread that ends with its line unended: the line is written as it stands.
    std::lock_guard guard(LogLock());
    if (m_bOpen)
        EndStreamLineLocked(*this, false);
}

// The lines left unended by every thread, each ending its line (the run or the log ends).
void EndOpenStreamLinesLocked()
{
    while (!g_aOpenStreamLines.empty())
        EndStreamLineLocked(*g_aOpenStreamLines.front(), false);
}

// Formats an entry of crash.log into its buffer and logs it; the log lock is held.
void LogFormattedEntryLocked(const char* format, va_list args)
{
    OpenCrashLogLocked();
    FormatEntry(g_szCrashBuffer, format, args);
    LogEntryLocked(g_szCrashBuffer);
}

// Formats a console message into the console buffer and adds it; the log lock is held.
void AddConsoleLineLocked(const char* format, va_list args)
{
    OpenCrashLogLocked();
    FormatEntry(g_szConsoleBuffer, format, args);
    CConsole::Instance().AddLine(g_szConsoleBuffer);
}

void AppendAssertion(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendAssertion(const char* format, ...)
{
    if (g_uAssertionPos >= sizeof g_szAssertion - 1)
        return;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(g_szAssertion + g_uAssertionPos, sizeof g_szAssertion - g_uAssertionPos, format, args);
    va_end(args);
    if (written > 0)
        g_uAssertionPos = std::min(g_uAssertionPos + size_t(written), sizeof g_szAssertion - 1);
}
} // namespace

void OpenCrashLog()
{
    std::lock_guard guard(LogLock());
    OpenCrashLogLocked();
}

void ReopenCrashLog()
{
    // The engine's other logs begin their run with it.
    CRunLogFile::RestartAll();
    std::lock_guard guard(LogLock());
    // The lines begun and the counts belong to the log they were written for.
    EndOpenStreamLinesLocked();
    FlushCrashRepeatsLocked(true);
    g_CrashRepeats = CRepeatedLines();
    g_iCrashRepeatsPending.store(0, std::memory_order_relaxed);
    SayLinesLeftOutLocked();
    g_bCrashLogAtLineStart = true;
    g_uCrashLogBytes = 0;
    g_bCrashLogFull = false;
    g_iCrashLogDescriptor.store(-1);
    if (g_pCrashLog)
        fclose(g_pCrashLog);
    g_pCrashLog = nullptr;
    g_bCrashLogCreated = false;
}

void CrashLogPrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    va_list args;
    va_start(args, format);
    LogFormattedEntryLocked(format, args);
    va_end(args);
}

FILE* OpenFileOrWarn(const char* caller, std::string_view path, const char* mode)
{
    std::string why;
    FILE* file = CFileSystem::OpenFile(path, mode, &why);
    if (!file)
        CrashLogPrintf("WARNING: [%s] %.*s is not written: %s\n", caller, int(path.size()), path.data(), why.c_str());
    return file;
}

void CrashLogRepeatsPrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    va_list args;
    va_start(args, format);
    g_bWritingCount = true;
    LogFormattedEntryLocked(format, args);
    g_bWritingCount = false;
    va_end(args);
}

void CrashLogWriteStream(const char* bytes, size_t length)
{
    std::lock_guard guard(LogLock());
    SStreamLine& line = t_StreamLine;
    while (length > 0)
    {
        const auto* end = static_cast<const char*>(memchr(bytes, '\n', length));
        const size_t part = end ? size_t(end - bytes) : length;
        // Only the beginning that one entry holds is kept; the rest is counted.
        const size_t room = LogBufferSize - 1 - line.m_sKept.size();
        line.m_sKept.append(bytes, std::min(part, room));
        line.m_uLength += part;
        if (end)
        {
            EndStreamLineLocked(line, true);
            bytes = end + 1;
            length -= part + 1;
            continue;
        }
        if (!line.m_bOpen)
        {
            line.m_bOpen = true;
            g_aOpenStreamLines.push_back(&line);
            g_iOpenStreamLines.store(int(g_aOpenStreamLines.size()), std::memory_order_relaxed);
        }
        break;
    }
}

CCrashLogReport::CCrashLogReport()
{
    ++t_iReportDepth;
}

CCrashLogReport::~CCrashLogReport()
{
    if (--t_iReportDepth > 0)
        return;
    std::lock_guard guard(LogLock());
    WriteLogEntryLocked(t_sReport);
    t_sReport.clear();
    // A long report's room is not kept for the life of its thread.
    if (t_sReport.capacity() > LogBufferSize)
        t_sReport.shrink_to_fit();
}

void CrashLogNotePrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    va_list args;
    va_start(args, format);
    FormatEntry(g_szNoteBuffer, format, args);
    va_end(args);
    g_bWritingNote = true;
    CrashLogPrintf("%s", g_szNoteBuffer);
    g_bWritingNote = false;
}

void CrashLogEndPrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    OpenCrashLogLocked();
    va_list args;
    va_start(args, format);
    FormatEntry(g_szCrashBuffer, format, args);
    va_end(args);
    // The counts owed come first, the lines left out past the bound among them, then the last
    // word, whole, in the room kept for it; never counted, never inside a report.
    FlushCrashRepeatsLocked(true);
    SayLinesLeftOutLocked();
    g_bWritingEnd = true;
    if (!g_bCrashLogAtLineStart && g_bCrashLogFull)
    {
        // The line begun reached standard error only: the file's last line is whole.
        fputs("\n", stderr);
        g_bCrashLogAtLineStart = true;
    }
    else if (!g_bCrashLogAtLineStart)
        WriteCrashEntryLocked("\n");
    WriteCrashEntryLocked(g_szCrashBuffer);
    g_bWritingEnd = false;
}

void ForgetCrashLogRepeats()
{
    std::lock_guard guard(LogLock());
    FlushCrashRepeatsLocked(true);
    g_CrashRepeats = CRepeatedLines();
    g_iCrashRepeatsPending.store(0, std::memory_order_relaxed);
}

void FlushCrashLogRepeats(bool all)
{
    if (all)
        CRunLogFile::SayLeftOutAll();
    if (!all && g_iCrashRepeatsPending.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard guard(LogLock());
    if (all)
        EndOpenStreamLinesLocked();
    FlushCrashRepeatsLocked(all);
    if (all)
        SayLinesLeftOutLocked();
}

void ConsolePrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    va_list args;
    va_start(args, format);
    AddConsoleLineLocked(format, args);
    va_end(args);
}

void NoticePrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    va_list args;
    va_start(args, format);
    AddConsoleLineLocked(format, args);
    va_end(args);
    WriteStandardError(g_szConsoleBuffer);
}

void SetConsoleEcho(bool bEcho)
{
    CConsole::Instance().SetEcho(bEcho);
}

void SetConsoleProgressEcho(bool bEcho)
{
    CConsole::Instance().SetProgressEcho(bEcho);
}

void FlushConsoleEcho()
{
    CConsole::Instance().FlushEcho();
}

namespace
{
// The crash path's own memory, made before any crash: the line it writes, and the first signal of
// the crash, which the line names (the VM's abort that ends it comes later).
char g_acCrashLine[12288];
char g_acCrashReport[8192];
SCrashSignal g_FirstCrash;
std::atomic<int> g_iFirstCrashState {0};  // 0 none, 1 being kept, 2 kept
std::atomic<bool> g_bCrashLineWritten {false};
std::atomic<CrashReportFinder> g_pCrashReportFinder {nullptr};

// Text put together without allocating, within a buffer of its own.
class CCrashText
{
public:
    CCrashText(char* buffer, size_t size) : m_pBuffer(buffer), m_uSize(size) {}

    void Add(const char* text)
    {
        while (*text && m_uLength + 1 < m_uSize)
            m_pBuffer[m_uLength++] = *text++;
        m_pBuffer[m_uLength] = '\0';
    }
    void AddNumber(uint64_t value, unsigned base)
    {
        char digits[24];
        size_t count = 0;
        do
        {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value > 0);
        char text[sizeof digits + 1];
        for (size_t i = 0; i < count; ++i)
            text[i] = digits[count - 1 - i];
        text[count] = '\0';
        Add(text);
    }
    size_t Length() const { return m_uLength; }

private:
    char* m_pBuffer;
    size_t m_uSize;
    size_t m_uLength = 0;
};

// What the crash was, for its line: "SIGSEGV, a fault at 0x0".
void AddCrashCause(CCrashText& text, const SCrashSignal& crash)
{
    if (crash.m_iSignal == 0)
    {
        text.Add("a fatal error of the Java VM");
        return;
    }
    text.Add(CrashSignalName(crash.m_iSignal));
    if (!crash.m_bSent)
    {
        text.Add(", a fault at 0x");
        text.AddNumber(crash.m_uAddress, 16);
    }
    else if (crash.m_iSender != 0 && crash.m_iSender != CurrentProcessId())
    {
        text.Add(", sent by process ");
        text.AddNumber(uint64_t(crash.m_iSender), 10);
    }
    else
        text.Add(crash.m_iSignal == SIGABRT ? ", an abort" : ", raised by the process itself");
}

// crash.log's line of the crash, as an end line: on a line of its own, within the room kept below
// the bound (cut there, ending its line). Standard error has it too, as every error.
void WriteCrashLine(const char* line, size_t length)
{
    CrashSafeWriteStandardError(line, length);
    const int descriptor = g_iCrashLogDescriptor.load();
    if (descriptor < 0)
        return;
    const bool lineStart = CrashSafeFileEndsLine(descriptor);
    const size_t left = MaxCrashLogSize - std::min(MaxCrashLogSize, g_uCrashLogBytes.load());
    if (left < (lineStart ? 0 : 1) + 2)
        return;
    const size_t room = left - (lineStart ? 0 : 1);
    if (!lineStart)
        CrashSafeWriteFile(descriptor, "\n", 1);
    const size_t kept = std::min(length, room);
    for (size_t written = 0; written < kept - 1;)
    {
        const size_t part = CrashSafeWriteFile(descriptor, line + written, kept - 1 - written);
        if (part == 0)
            return;
        written += part;
    }
    CrashSafeWriteFile(descriptor, "\n", 1);
    g_uCrashLogBytes.fetch_add(kept + (lineStart ? 0 : 1));
}
} // namespace

void WriteLogsAtCrash(const SCrashSignal& crash)
{
    int none = 0;
    if (g_iFirstCrashState.compare_exchange_strong(none, 1))
    {
        g_FirstCrash = crash;
        g_iFirstCrashState.store(2);
    }
    CConsole::WriteEchoAtCrash(crash.m_bLast);
    if (!crash.m_bLast || g_bCrashLineWritten.exchange(true))
        return;
    CCrashText text(g_acCrashLine, sizeof g_acCrashLine);
    text.Add("Pinwheel crashed (");
    AddCrashCause(text, g_iFirstCrashState.load() == 2 ? g_FirstCrash : crash);
    text.Add("): the game ends");
    if (CrashReportFinder finder = g_pCrashReportFinder.load();
        finder && finder(g_acCrashReport, sizeof g_acCrashReport) > 0)
    {
        text.Add("; ");
        text.Add(g_acCrashReport);
    }
    text.Add("\n");
    WriteCrashLine(g_acCrashLine, text.Length());
}

void SetCrashReportFinder(CrashReportFinder finder)
{
    g_pCrashReportFinder.store(finder);
}

void ConsoleProgressPrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    OpenCrashLogLocked();
    va_list args;
    va_start(args, format);
    FormatEntry(g_szConsoleBuffer, format, args);
    va_end(args);
    CConsole::Instance().AddLine(g_szConsoleBuffer, true);
}

void DebugPrintf(const char* format, ...)
{
    char buffer[DebugBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WriteStandardError(buffer);
}

void ReportAssertion(int line, const char* file, const char* condition)
{
    std::lock_guard guard(LogLock());
    g_uAssertionPos = 0;
    g_szAssertion[0] = '\0';
    AppendAssertion("Assertion failed !!! =8-O\n");
    AppendAssertion("%s(%i) : \n", file, line);
    AppendAssertion("Condition: %s\n", condition);
}

void ReportAssertionInfo(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    char info[AssertionBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(info, sizeof info, format, args);
    va_end(args);
    AppendAssertion("Info: %s\n", info);
    CrashLogPrintf("%s", g_szAssertion);
}

const char* AssertionReportText()
{
    return g_szAssertion;
}

bool CAssertSite::Ask()
{
    static constexpr const char* Title = "Assertion message";
    std::string text;
    {
        std::lock_guard guard(LogLock());
        AppendAssertion("Press Abort to close the application\n");
        AppendAssertion("Press Retry to debug the application\n");
        AppendAssertion("Press Ignore to proceed with execution\n");
        text = g_szAssertion;
    }
    switch (ShowMessageBox(Title, text.c_str(), EMessageBoxButtons::AbortRetryIgnore, EMessageBoxIcon::Error,
                           EMessageBoxAnswer::Ignore))
    {
    case EMessageBoxAnswer::Abort:
        // No exit handlers run: the echo's last lines go now.
        FlushConsoleEcho();
        std::_Exit(-1);
    case EMessageBoxAnswer::Retry:
        return true;
    default:
        break;
    }
    if (ShowMessageBox(Title, "Ignore this assert in the future?", EMessageBoxButtons::YesNo,
                       EMessageBoxIcon::Question, EMessageBoxAnswer::No) == EMessageBoxAnswer::Yes)
        m_bIgnore = true;
    return false;
}

void BreakIntoDebugger()
{
    RaiseDebugTrap();
}

void* CheckOrExitPointer(void* value, const char* condition, const char* file, int line)
{
    if (!value)
    {
        char text[DebugBufferSize];
        snprintf(text, sizeof text, "Assertion: %s failed in %s:%d \n", condition, file, line);
        WriteStandardError(text);
        std::exit(1);
    }
    return value;
}

void ReportHeapUsage(const char* label)
{
    size_t total = GetHeapBytesInUse();
    if (label)
        DebugPrintf("eaten: %iKB (%s), total: %iKB\n", int((total - g_uHeapTotal) >> 10), label, int(total >> 10));
    g_uHeapTotal = total;
}

void DebugScreenClear()
{
    for (size_t i = 0; i < sizeof g_aDebugScreen; i += 2)
    {
        g_aDebugScreen[i] = ' ';
        g_aDebugScreen[i + 1] = 7;
    }
    g_iDebugScreenPos = 0;
}

void DebugScreenSetPos(int column, int row)
{
    column = std::clamp(column, 0, DebugScreenColumns - 1);
    row = std::clamp(row, 0, DebugScreenRows - 1);
    g_iDebugScreenPos = (column + row * DebugScreenColumns) * 2;
}

void DebugScreenPrintf(const char* format, ...)
{
    char buffer[DebugBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    for (const char* c = buffer; *c; ++c)
    {
        g_aDebugScreen[g_iDebugScreenPos] = uint8_t(*c);
        g_aDebugScreen[g_iDebugScreenPos + 1] = 7;
        g_iDebugScreenPos += 2;
        if (g_iDebugScreenPos >= int(sizeof g_aDebugScreen))
            g_iDebugScreenPos = 0;
    }
}

const uint8_t* DebugScreenCells()
{
    return g_aDebugScreen;
}

float g_afSineRootTable[256];

void BuildSineRootTable()
{
    for (int i = 0; i < 256; ++i)
    {
        float s = float(std::sin(i * 0.00613591796875));
        g_afSineRootTable[i] = s == 0.0f ? 0.0f : std::sqrt(s);
    }
}
