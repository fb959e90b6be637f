#pragma once

#include <cstdint>

// The engine's one monotonic clock. Real time is measured from program start; tests switch to
// manual time, which moves only when told, so nothing ever sleeps to wait for time.
class CClock
{
public:
    static constexpr int64_t CounterFrequency = 1000000000;  // counts per second

    // Nanoseconds since program start (or the manual time).
    static int64_t Counter();
    static double Seconds() { return double(Counter()) / double(CounterFrequency); }

    // Milliseconds as an unsigned 32-bit count that wraps after about 49.7 days.
    static uint32_t TickCount() { return uint32_t(uint64_t(Counter()) / 1000000u); }

    // Test seam: time stands at startCounter and moves only through AdvanceManual.
    static void UseManualTime(int64_t startCounter);
    static void AdvanceManual(int64_t counts);
    static void UseRealTime();
};
