#include "core/Console.h"

#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CConsole& CConsole::Instance()
{
    static CConsole* console = new CConsole;
    return *console;
}

void CConsole::Print(const char* format, ...)
{
    char line[ConsoleLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AddLine(line);
}

void CConsole::AddLine(const char* text)
{
    std::lock_guard guard(LogLock());
    m_aLines.emplace_back(text, strnlen(text, ConsoleLineSize - 1));
}

std::vector<std::string> CConsole::Lines() const
{
    std::lock_guard guard(LogLock());
    return m_aLines;
}

size_t CConsole::LineCount() const
{
    std::lock_guard guard(LogLock());
    return m_aLines.size();
}

void CConsole::Clear()
{
    std::lock_guard guard(LogLock());
    m_aLines.clear();
}
