#pragma once

// What the net benchmark's two ways of running many clients share: the messages, the receiving
// side's tally, the loops of the thread that takes the messages and what a run measured. The
// clients in the benchmark's own process are run by NetBenchmark.cpp, the server and the clients
// as processes of their own by NetProcessBenchmark.cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace NetBenchmark
{
using CSteadyClock = std::chrono::steady_clock;

inline constexpr int32_t MessageSize = 64;
// Messages sent and not yet received that a sender allows itself, for both peers alike, well
// inside either link's own window: a full socket buffer would only measure that.
// Both peers' loops poll without waiting and yield the processor when nothing came: the engine's
// side looks for arrived messages so (a game looks once a frame), ENet's side services its hosts
// so. (ENet's service call waiting up to 1 ms made its sender wait for a millisecond whenever a
// service brought no event.)
inline constexpr int32_t Window = 1000;

// The receiving side's tally of numbered messages.
class CTally
{
public:
    void Take(const uint8_t* pData, int32_t iSize)
    {
        if (iSize < 8)
            return;
        uint64_t number;
        std::memcpy(&number, pData, sizeof number);
        if (number >= m_aSeen.size())
            m_aSeen.resize(size_t(number) + 1024, 0);
        if (m_aSeen[size_t(number)]++ == 0)
            m_iDistinct.fetch_add(1, std::memory_order_relaxed);
        else
            m_iTwice.fetch_add(1, std::memory_order_relaxed);
    }
    int64_t Distinct() const { return m_iDistinct.load(std::memory_order_relaxed); }
    int64_t Twice() const { return m_iTwice.load(std::memory_order_relaxed); }

private:
    std::vector<uint8_t> m_aSeen;
    std::atomic<int64_t> m_iDistinct {0};
    std::atomic<int64_t> m_iTwice {0};
};

inline void Number(std::vector<uint8_t>& payload, uint64_t number)
{
    std::memcpy(payload.data(), &number, sizeof number);
}

// The number a message carries: a round trip is timed only by the echo of its own message.
inline uint64_t NumberOf(const uint8_t* pData, size_t size)
{
    uint64_t number = UINT64_MAX;
    if (size >= sizeof number)
        std::memcpy(&number, pData, sizeof number);
    return number;
}

inline double Milliseconds(CSteadyClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline constexpr double WarmUpSeconds = 0.3;

// What the server's thread that takes the messages does when a look found none:
// - Yield: yields the processor and looks again (a spin that gives way);
// - Sleep: sleeps IdleSleep, as a game waits for its next frame (though 300 times as often);
// - Wait (ENet only): its service call waits up to 1 ms for an event, waking when a datagram comes.
// The engine's worker moves the datagrams whatever the thread that takes the messages does, so by
// default that thread sleeps (its yielding spin cost it twice the worker's time). ENet's protocol
// runs only inside its service calls, and which of its loops costs it least depends on the count
// of clients (sleeping with 1 and 4, polling with a yield with 16, on two cores of a loaded
// machine), so it runs all three and the summary sets each peer's best against the other's.
enum class EIdle
{
    Yield,
    Sleep,
    Wait,
};
inline constexpr auto IdleSleep = std::chrono::microseconds(50);

inline const char* IdleName(EIdle eIdle)
{
    return eIdle == EIdle::Yield ? "yield" : eIdle == EIdle::Sleep ? "sleep" : "wait";
}

inline void Idle(EIdle eIdle)
{
    if (eIdle == EIdle::Sleep)
        std::this_thread::sleep_for(IdleSleep);
    else
        std::this_thread::yield();
}

struct CThroughput
{
    bool m_bUp = false;
    double m_fMessagesPerSecond = 0.0;
    double m_fServerCpuUsPerMessage = 0.0;
    double m_fServerCores = 0.0;  // server threads' processor time over the wall time
    double m_fClientCpuUsPerMessage = 0.0;
    double m_fMessagesPerDatagram = 0.0;  // as the server received them
};

// The cores the server's process and the clients' process are held to (empty: any).
struct CProcessCores
{
    std::vector<int> m_aServer;
    std::vector<int> m_aClients;
};

// Many clients sending to one server with the server and the clients each a process of its own,
// forked from this one (which must have no threads of its own running), each held to its cores:
// bEngine the engine's CNetServer and CNetClients (bEveryAddress: the server bound to every
// address), else ENet's hosts; the server's thread that takes the messages idles as eIdle says.
// The server's processor time is that of its whole process.
CThroughput RunClientsInProcesses(bool bEngine, int32_t iClients, double fSeconds, EIdle eIdle, bool bEveryAddress,
                                  const CProcessCores& cores);
}  // namespace NetBenchmark
