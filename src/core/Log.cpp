#include "core/Log.h"

#include "core/Console.h"
#include "core/RepeatedLines.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace
{
FILE* g_pCrashLog = nullptr;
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

void OpenCrashLogLocked()
{
    if (g_bCrashLogCreated)
        return;
    // One attempt: a log that cannot be created is not retried, later writes vanish.
    g_bCrashLogCreated = true;
    g_pCrashLog = CFileSystem::OpenFile("crash.log", "w+b");
}

// Formats into a buffer of LogBufferSize. An entry too long for it keeps its beginning, a mark
// saying how many bytes were left out and its own line end, so that the next entry starts a line
// of its own.
void FormatEntry(char (&buffer)[LogBufferSize], const char* format, va_list args)
{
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
    whole.pop_back();
    const bool lineEnd = whole.back() == '\n';
    // The text without its line end, which comes after the mark.
    const size_t text = whole.size() - (lineEnd ? 1 : 0);
    char mark[64];
    size_t keep = sizeof buffer - 1;
    // The mark's number shrinks as the kept part grows: two rounds settle it.
    for (int round = 0; round < 2; ++round)
    {
        snprintf(mark, sizeof mark, "[... %zu bytes left out]%s", text - keep, lineEnd ? "\n" : "");
        keep = sizeof buffer - 1 - strlen(mark);
    }
    // Not inside a UTF-8 sequence.
    while (keep > 0 && (uint8_t(whole[keep]) & 0xC0) == 0x80)
        --keep;
    snprintf(mark, sizeof mark, "[... %zu bytes left out]%s", text - keep, lineEnd ? "\n" : "");
    memcpy(buffer, whole.data(), keep);
    snprintf(buffer + keep, sizeof buffer - keep, "%s", mark);
}

// One entry to crash.log, standard error (unless it is a note) and the console, as it stands; the
// log lock is held.
void WriteCrashEntryLocked(const char* text)
{
    const size_t length = strlen(text);
    if (g_pCrashLog)
    {
        fwrite(text, 1, length, g_pCrashLog);
        fflush(g_pCrashLog);
    }
    if (!g_bWritingNote)
        fputs(text, stderr);
    // The console keeps lines of a bounded length: a report of several lines is several lines
    // there.
    const char* line = text;
    for (const char* end; (end = strchr(line, '\n')) && end[1] != '\0'; line = end + 1)
        CConsole::Instance().AddLine(std::string(line, size_t(end - line) + 1).c_str());
    CConsole::Instance().AddLine(line);
    if (length > 0)
        g_bCrashLogAtLineStart = text[length - 1] == '\n';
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
    WriteCrashEntryLocked(text.c_str());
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
    std::lock_guard guard(LogLock());
    // The counts belong to the log they were counted for.
    FlushCrashRepeatsLocked(true);
    g_CrashRepeats = CRepeatedLines();
    g_iCrashRepeatsPending.store(0, std::memory_order_relaxed);
    g_bCrashLogAtLineStart = true;
    if (g_pCrashLog)
        fclose(g_pCrashLog);
    g_pCrashLog = nullptr;
    g_bCrashLogCreated = false;
}

void CrashLogPrintf(const char* format, ...)
{
    std::lock_guard guard(LogLock());
    OpenCrashLogLocked();

    va_list args;
    va_start(args, format);
    FormatEntry(g_szCrashBuffer, format, args);
    va_end(args);

    const std::string_view entry = g_szCrashBuffer;
    // A piece of a line (one that does not end it, or the rest of one begun before) is written
    // as it comes: counting it would tear its line apart.
    if (g_bCrashLogAtLineStart && !entry.empty() && entry.back() == '\n')
    {
        const int64_t now = CClock::Counter();
        FlushCrashRepeatsLocked(false);
        const bool news = g_CrashRepeats.Note(entry, now, SayCrashRepeatsLocked);
        g_iCrashRepeatsPending.store(g_CrashRepeats.Pending(), std::memory_order_relaxed);
        if (!news)
            return;
        // The counts of the lines before come before a line that is new.
        FlushCrashRepeatsLocked(true);
    }
    WriteCrashEntryLocked(g_szCrashBuffer);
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

void ForgetCrashLogRepeats()
{
    std::lock_guard guard(LogLock());
    FlushCrashRepeatsLocked(true);
    g_CrashRepeats = CRepeatedLines();
    g_iCrashRepeatsPending.store(0, std::memory_order_relaxed);
}

void FlushCrashLogRepeats(bool all)
{
    if (g_iCrashRepeatsPending.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard guard(LogLock());
    FlushCrashRepeatsLocked(all);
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
    fputs(g_szConsoleBuffer, stderr);
}

void SetConsoleEcho(bool bEcho)
{
    CConsole::Instance().SetEcho(bEcho);
}

void DebugPrintf(const char* format, ...)
{
    char buffer[DebugBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    fputs(buffer, stderr);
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
        fprintf(stderr, "Assertion: %s failed in %s:%d \n", condition, file, line);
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
