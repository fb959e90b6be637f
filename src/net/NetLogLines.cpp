#include "net/NetLogLines.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdio>

bool CNetLogLines::Say(uint32_t uNow, ETarget eTarget, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayV(uNow, eTarget, format, args);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayV(uint32_t uNow, ETarget eTarget, const char* format, va_list args)
{
    return SayKeyed(uNow, eTarget, format, format, args);
}

bool CNetLogLines::SayLine(uint32_t uNow, ETarget eTarget, const char* sLine)
{
    return SayFixed(uNow, eTarget, sLine, "%s", sLine);
}

bool CNetLogLines::SayReport(uint32_t uNow, ETarget eTarget, const char* sLine, const std::string& sDetails)
{
    return SayFixed(uNow, eTarget, sLine, "%s%s", sLine, sDetails.c_str());
}

std::string CNetLogLines::GamePortLines(int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local)
{
    char text[160];  // two lines of addresses and numbers
    snprintf(text, sizeof text, "REMOTE (ID:%d IP:%s PORT:%d)\nLOCAL (IP:%s PORT:%d)\n", iLinkId, remote.GetText().c_str(),
             remote.GetPort(), local.GetText().c_str(), local.GetPort());
    return text;
}

std::string CNetLogLines::CommPortLines(const CNetAddress& remote, const CNetAddress& local)
{
    char text[160];  // two lines of addresses and numbers
    snprintf(text, sizeof text, "REMOTE (IP:%s PORT:%d)\nLOCAL (IP:%s PORT:%d)\n", remote.GetText().c_str(),
             remote.GetPort(), local.GetText().c_str(), local.GetPort());
    return text;
}

bool CNetLogLines::SayFor(uint32_t uNow, ETarget eTarget, const std::string& sKey, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayKeyed(uNow, eTarget, sKey.c_str(), format, args);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayFixed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = SayKeyed(uNow, eTarget, sKey, format, args);
    va_end(args);
    return bSaid;
}

bool CNetLogLines::SayKeyed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Extend(uNow);
    const auto say = [this](const std::string& key, int repeats) { SayRepeats(key, repeats); };
    m_Repeats.Flush(now, false, say);
    if (!m_Repeats.Note(sKey, now, say))
        return false;
    char text[LogBufferSize];
    vsnprintf(text, sizeof text, format, args);
    if (eTarget == ToCrashLog)
        CrashLogPrintf("%s", text);
    else
        ConsolePrintf("%s", text);
    SLast& last = m_aLast[sKey];
    last.m_eTarget = eTarget;
    last.m_sText = text;
    while (!last.m_sText.empty() && last.m_sText.back() == '\n')
        last.m_sText.pop_back();
    return true;
}

void CNetLogLines::Flush(uint32_t uNow)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int64_t now = Extend(uNow);
    m_Repeats.Flush(now, false, [this](const std::string& key, int repeats) { SayRepeats(key, repeats); });
}

void CNetLogLines::FlushAll()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Repeats.Flush(m_iNow, true, [this](const std::string& key, int repeats) { SayRepeats(key, repeats); });
}

int32_t CNetLogLines::GetHeldBack()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Repeats.Pending();
}

int64_t CNetLogLines::Extend(uint32_t uNow)
{
    // The net clock's milliseconds wrap; the counter of repeats wants a time that only grows.
    // A thread whose reading is a little behind the last one does not move it back.
    const int32_t step = int32_t(uNow - m_uLast);
    if (!m_bStarted || step > 0)
    {
        if (m_bStarted)
            m_iNow += step;
        m_bStarted = true;
        m_uLast = uNow;
    }
    return m_iNow;
}

void CNetLogLines::SayRepeats(const std::string& key, int repeats)
{
    const SLast& last = m_aLast[key];
    // A report of several lines: the count goes with its first line, the cause's, and the rest
    // of the last report follows.
    const size_t firstEnd = std::min(last.m_sText.find('\n'), last.m_sText.size());
    const std::string first = last.m_sText.substr(0, firstEnd);
    const char* rest = last.m_sText.c_str() + firstEnd;
    if (last.m_eTarget == ToCrashLog)
        CrashLogRepeatsPrintf("%s (repeated %d times)%s\n", first.c_str(), repeats, rest);
    else
        ConsolePrintf("%s (repeated %d times)%s\n", first.c_str(), repeats, rest);
}
