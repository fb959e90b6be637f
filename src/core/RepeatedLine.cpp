/*
 * Limits how often a repeating log line is printed. SayV first closes a period that has run out,
 * then either prints the line and opens a new period or only counts it. CRepeatedLines keeps one
 * such line for each format address and passes calls on to it. Each line has its own lock, and the
 * collection's lock guards just the list.
 */
#include "core/RepeatedLine.h"

#include "core/Log.h"

#include <cstdarg>
#include <cstdio>

bool CRepeatedLine::Say(uint32_t uNow, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayV(uNow, format, args);
    va_end(args);
    return bSaid;
}

bool CRepeatedLine::SayV(uint32_t uNow, const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Runs before the test because it can end the period or start another. With a 1000 ms period
    // and lines at 0, 10 and 1200, the third call prints the count of 1 and is itself counted in
    // the period starting at 1200.
    FlushLocked(uNow);
    if (m_bInPeriod)
    {
        ++m_iHeldBack;
        return false;
    }
    char text[LogBufferSize];
    vsnprintf(text, sizeof text, format, args);
    Print(text);
    m_sText = text;
    // The line end is dropped so that the repeat count lands on the same line.
    while (!m_sText.empty() && m_sText.back() == '\n')
        m_sText.pop_back();
    m_bInPeriod = true;
    m_uPeriodStart = uNow;
    return true;
}

void CRepeatedLine::Flush(uint32_t uNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    FlushLocked(uNow);
}

int32_t CRepeatedLine::GetHeldBack()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_iHeldBack;
}

void CRepeatedLine::FlushLocked(uint32_t uNow)
{
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
    if (!m_bInPeriod || uint32_t(uNow - m_uPeriodStart) < m_uPeriodMs)
        return;
    if (m_iHeldBack == 0)
    {
        m_bInPeriod = false;
        return;
    }
    char text[LogBufferSize];
    snprintf(text, sizeof text, "%s (repeated %d times)\n", m_sText.c_str(), m_iHeldBack);
    Print(text);
    m_iHeldBack = 0;
    m_uPeriodStart = uNow;
}

void CRepeatedLine::Print(const char* sText)
{
    if (m_eTarget == ToCrashLog)
        CrashLogPrintf("%s", sText);
    else
        ConsolePrintf("%s", sText);
}

// --- CRepeatedLines ------------------------------------------------------------------------------

bool CRepeatedLines::Say(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayV(uNow, eTarget, format, args);
    va_end(args);
    return bSaid;
}

bool CRepeatedLines::SayV(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* format, va_list args)
{
    return Find(eTarget, format).SayV(uNow, format, args);
}

bool CRepeatedLines::SayLine(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* sLine)
{
    return Find(eTarget, sLine).Say(uNow, "%s", sLine);
}

void CRepeatedLines::Flush(uint32_t uNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& [format, line] : m_aLines)
        line->Flush(uNow);
}

CRepeatedLine& CRepeatedLines::Find(CRepeatedLine::ETarget eTarget, const char* format)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& [known, line] : m_aLines)
        if (known == format)
            return *line;
    m_aLines.emplace_back(format, std::make_unique<CRepeatedLine>(eTarget, m_uPeriodMs));
    // The reference is used after the lock is released; it stays valid as the vector grows because
    // the line lives behind a unique_ptr.
    return *m_aLines.back().second;
}
