#include "core/Log.h"

#include "core/Console.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
FILE* g_pCrashLog = nullptr;
bool g_bCrashLogCreated = false;
char g_szCrashBuffer[LogBufferSize];
char g_szConsoleBuffer[LogBufferSize];

char g_szAssertion[AssertionBufferSize];
size_t g_uAssertionPos = 0;

size_t g_uHeapTotal = 0;

uint8_t g_aDebugScreen[DebugScreenColumns * DebugScreenRows * 2];
int g_iDebugScreenPos = 0;

void OpenCrashLogLocked()
{
    if (g_bCrashLogCreated)
        return;
    // One attempt: a log that cannot be created is not retried, later writes vanish.
    g_bCrashLogCreated = true;
    g_pCrashLog = CFileSystem::OpenFile("crash.log", "w+b");
}

// Formats a console message into the console buffer and adds it; the log lock is held.
void AddConsoleLineLocked(const char* format, va_list args)
{
    OpenCrashLogLocked();
    vsnprintf(g_szConsoleBuffer, sizeof g_szConsoleBuffer, format, args);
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
    vsnprintf(g_szCrashBuffer, sizeof g_szCrashBuffer, format, args);
    va_end(args);

    if (g_pCrashLog)
    {
        fwrite(g_szCrashBuffer, 1, strlen(g_szCrashBuffer), g_pCrashLog);
        fflush(g_pCrashLog);
    }
    fputs(g_szCrashBuffer, stderr);
    CConsole::Instance().AddLine(g_szCrashBuffer);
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
