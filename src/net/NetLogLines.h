#pragma once

#include "core/RepeatedLines.h"
#include "platform/NetSocket.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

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
    // pSender: the peer from outside that caused it; its count then says how many senders it
    // covers and the most frequent (the lines that follow the count are the last report's).
    bool SayReport(uint32_t uNow, ETarget eTarget, const char* sLine, const std::string& sDetails,
                   const CNetAddress* pSender = nullptr);

    // The lines that name the two ends of a failed send or receive: the peer (with the id of its
    // link on the game port, or the id a registration named), then our own address.
    static std::string GamePortLines(int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local);
    static std::string CommPortLines(const CNetAddress& remote, const CNetAddress& local);

    // As Say, its repeats counted under sKey instead of its format: one line said for each peer,
    // each with a count of its own.
    bool SayFor(uint32_t uNow, ETarget eTarget, const std::string& sKey, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // A line a sender from outside causes, its repeats counted under sCause: said in full
    // (naming the sender) when due, else counted with its sender. Its count is said as sCause
    // with how many times, from how many senders and the most frequent of them, so that a
    // flood from many senders is never told under one of their names. bWithPort: senders are
    // told apart by address and port (datagrams), else by address alone (connections and HELLOs
    // from fresh ports).
    bool SayFrom(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& sender, bool bWithPort,
                 const char* format, ...) __attribute__((format(printf, 7, 8)));
    bool SayFromV(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& sender, bool bWithPort,
                  const char* format, va_list args) __attribute__((format(printf, 7, 0)));
    // As SayFrom for a line about what this host sends to an address (a destination the system
    // refuses): its count says how many addresses it covers and the most frequent ("to 2
    // addresses; most: ...").
    bool SayTo(uint32_t uNow, ETarget eTarget, const char* sCause, const CNetAddress& destination,
               const char* format, ...) __attribute__((format(printf, 6, 7)));
    // As SayFrom, the line written by make(pText, uSize) only when it is said in full: a repeat
    // that is only counted (a flood's datagram) costs no formatting.
    template <class FMake> bool SayFromMade(uint32_t uNow, ETarget eTarget, const char* sCause,
                                            const CNetAddress& sender, bool bWithPort, FMake&& make)
    {
        using CMake = std::remove_reference_t<FMake>;
        return SayKeyedMade(
            uNow, eTarget, sCause, &sender, bWithPort, true,
            [](char* pText, size_t uSize, void* pMake) { (*static_cast<CMake*>(pMake))(pText, uSize); },
            const_cast<void*>(static_cast<const void*>(&make)));
    }
    // Senders told apart in one count, at most; the rest are counted as more.
    static constexpr size_t MaxTallied = 1024;
    // The most frequent senders a count names.
    static constexpr size_t MostNamed = 3;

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

    bool SayFixed(uint32_t uNow, ETarget eTarget, const char* sKey, const CNetAddress* pSender, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    // The senders of a cause's repeats since its count was last said.
    struct STally
    {
        std::unordered_map<uint64_t, int32_t> m_Counts;  // by address (and port)
        bool m_bBeyond = false;                          // a sender past MaxTallied came too
        bool m_bDestinations = false;                    // the addresses are where we sent, not senders
    };

    bool SayKeyed(uint32_t uNow, ETarget eTarget, const char* sKey, const char* format, va_list args,
                  const CNetAddress* pSender = nullptr, bool bWithPort = false, bool bUnderKey = false,
                  bool bDestinations = false) __attribute__((format(printf, 5, 0)));
    // Writes a line into pText (uSize bytes, terminated).
    using FMakeLine = void (*)(char* pText, size_t uSize, void* pContext);
    // The one way every line goes: said in full, made by make(text, size, pContext), or counted.
    bool SayKeyedMade(uint32_t uNow, ETarget eTarget, const char* sKey, const CNetAddress* pSender, bool bWithPort,
                      bool bUnderKey, FMakeLine make, void* pContext, bool bDestinations = false);
    // " from 3 senders; most: 127.0.0.2:4000 (5), ..." (or " to 3 addresses; ...") for the key's
    // tally, which starts over.
    std::string TakeSenders(const std::string& key);
    int64_t Extend(uint32_t uNow);
    void SayRepeats(const std::string& key, int repeats);

    std::mutex m_Lock;
    CRepeatedLines m_Repeats;
    std::map<std::string, SLast> m_aLast;  // by format: one entry a call site
    // By cause, for lines of senders from outside; found by the caller's text without a copy.
    std::map<std::string, STally, std::less<>> m_aTallies;
    bool m_bStarted = false;
    uint32_t m_uLast = 0;
    int64_t m_iNow = 0;
};
