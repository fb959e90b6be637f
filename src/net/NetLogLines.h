#pragma once

#include "core/RepeatedLines.h"
#include "platform/NetSocket.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The log lines of one network worker and its links that datagrams from outside may repeat
// without bound (one a packet of a flood, one a refused connection): core's CRepeatedLines,
// shared by the worker and the main thread, with the net clock's wrapping milliseconds. A line
// is known by its format (its call site); its repeats are said once a second as the text last
// said with "(repeated N times)". A report of several lines (a failure and the addresses it
// names) is one unit: its repeats are counted by its first line and said with the whole of the
// last one, the count at the end of its first line. Any thread.
class CNetLogLines
{
public:
    enum ETarget
    {
        ToConsole,   // ConsolePrintf
        ToCrashLog,  // CrashLogPrintf
    };

    static constexpr uint32_t DefaultPeriodMs = 1000;

    explicit CNetLogLines(uint32_t uPeriodMs = DefaultPeriodMs) : m_Repeats(uPeriodMs) {}

    // Says the line (true: the caller may say the lines that go with it) or counts it (false).
    bool Say(uint32_t uNow, ETarget eTarget, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool SayV(uint32_t uNow, ETarget eTarget, const char* format, va_list args) __attribute__((format(printf, 4, 0)));
    // A line of fixed text (callers that pass one of several texts keep their causes apart).
    bool SayLine(uint32_t uNow, ETarget eTarget, const char* sLine);
    // sLine (the cause) with the lines that go with it, as one report.
    bool SayReport(uint32_t uNow, ETarget eTarget, const char* sLine, const std::string& sDetails);

    // The lines that name the two ends of a failed send or receive: the peer (with the id of its
    // link on the game port, or the id a registration named), then our own address.
    static std::string GamePortLines(int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local);
    static std::string CommPortLines(const CNetAddress& remote, const CNetAddress& local);

    // As Say, its repeats counted under sKey instead of its format: one line said for each peer,
    // each with a count of its own.
    bool SayFor(uint32_t uNow, ETarget eTarget, const std::string& sKey, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Says the counts that are due; a worker calls it on its tick, so that a burst that stopped
    // has its count said too.
    void Flush(uint32_t uNow);
    // Says every count held back, due or not (the lines' owner goes).
    void FlushAll();
    // Lines counted and not said yet.
    int32_t GetHeldBack();

private:
    struct SLast
    {
        ETarget m_eTarget = ToConsole;
        std::string m_sText;  // said last, without its line end
    };

    bool SayFixed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    bool SayKeyed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, va_list args)
        __attribute__((format(printf, 5, 0)));
    int64_t Extend(uint32_t uNow);
    void SayRepeats(const std::string& key, int repeats);

    std::mutex m_Lock;
    CRepeatedLines m_Repeats;
    std::map<std::string, SLast> m_aLast;  // by format: one entry a call site
    bool m_bStarted = false;
    uint32_t m_uLast = 0;
    int64_t m_iNow = 0;
};
