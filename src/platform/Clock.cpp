/*
 * Reads time either from the steady clock, as nanoseconds since static initialization, or from a
 * manually moved counter; one atomic flag picks the source at each read.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace
{
const std::chrono::steady_clock::time_point ClockStart = std::chrono::steady_clock::now();
std::atomic<bool> g_bManual {false};
std::atomic<int64_t> g_iManualCounter {0};
} // namespace

int64_t CClock::Counter()
{
    if (g_bManual.load(std::memory_order_relaxed))
        return g_iManualCounter.load(std::memory_order_relaxed);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                ClockStart).count();
}

void CClock::UseManualTime(int64_t startCounter)
{
    g_iManualCounter = startCounter;
    g_bManual = true;
}

void CClock::AdvanceManual(int64_t counts)
{
    g_iManualCounter += counts;
}

void CClock::UseRealTime()
{
    // The manual counter keeps its value here, but UseManualTime overwrites it at the next switch.
    g_bManual = false;
}
