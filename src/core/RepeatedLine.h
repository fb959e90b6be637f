#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A log line that events from outside may repeat without bound (one a datagram of a flood, one a
// refused connection). The first of a period is said at once; those that follow within the
// period are only counted, and the count is said when the period is over, so that one cause
// costs the log at most one line a period however fast it comes. The caller passes the time
// (milliseconds, wrapping), so that an injected clock drives it. Any thread.
class CRepeatedLine
{
public:
    enum ETarget
    {
        ToConsole,   // ConsolePrintf
        ToCrashLog,  // CrashLogPrintf
    };

    static constexpr uint32_t DefaultPeriodMs = 1000;

    explicit CRepeatedLine(ETarget eTarget, uint32_t uPeriodMs = DefaultPeriodMs)
        : m_eTarget(eTarget), m_uPeriodMs(uPeriodMs)
    {
    }

    // Says the line when none was said in the current period (true: the caller may say the lines
    // that go with it), otherwise counts it (false).
    bool Say(uint32_t uNow, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool SayV(uint32_t uNow, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
    // Once the period is over, says the line last said with the count held back ("... (repeated
    // N times)"), which starts the next period; a period with nothing held back just ends. Call
    // it now and then (a worker's tick) so that the count of a burst that stopped is said too.
    void Flush(uint32_t uNow);
    // Lines counted and not yet said.
    int32_t GetHeldBack();

private:
    void FlushLocked(uint32_t uNow);
    void Print(const char* sText);

    const ETarget m_eTarget;
    const uint32_t m_uPeriodMs;
    std::mutex m_Lock;
    bool m_bInPeriod = false;
    uint32_t m_uPeriodStart = 0;
    int32_t m_iHeldBack = 0;
    std::string m_sText;  // the line said last, without its line end
};

// The repeated lines of one source (a network worker), one a cause: a line is known by its format
// (one call site), made on first use, and all are flushed by one call. Any thread.
class CRepeatedLines
{
public:
    explicit CRepeatedLines(uint32_t uPeriodMs = CRepeatedLine::DefaultPeriodMs) : m_uPeriodMs(uPeriodMs) {}

    bool Say(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool SayV(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // A line of fixed text, known by that text's address (callers that pass one of several texts
    // through "%s" keep their causes apart).
    bool SayLine(uint32_t uNow, CRepeatedLine::ETarget eTarget, const char* sLine);
    void Flush(uint32_t uNow);

private:
    CRepeatedLine& Find(CRepeatedLine::ETarget eTarget, const char* format);

    const uint32_t m_uPeriodMs;
    std::mutex m_Lock;
    std::vector<std::pair<const char*, std::unique_ptr<CRepeatedLine>>> m_aLines;
};
