#pragma once

#include <atomic>
#include <cstdint>

// The time the network layer sees, from either thread: the system tick, sleeping, and the game
// time. The worker threads never touch the game timer: the main thread publishes the game time
// here (SyncMainThread) and takes over the resets asked for from either. Tests hand the hosts a clock
// of their own, whose time moves only when they say and whose sleeps wait for nothing.
class CNetClock
{
public:
    virtual ~CNetClock() = default;

    // Milliseconds, wrapping; compare differences as unsigned.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t uMilliseconds) = 0;
    // Microseconds, wrapping, and a nap as short: the spacing of datagrams that come as a
    // stream. A test's clock counts its ticks and naps without waiting.
    virtual uint32_t MicroCount() { return TickCount() * 1000u; }
    virtual void Nap(uint32_t /*uMicroseconds*/) {}
    // The game time in seconds as last published by the main thread.
    virtual float GameTime() = 0;
    // Asks for the game timer to be set to fTime; the main thread does it in SyncMainThread.
    virtual void ResetGameTime(float fTime) = 0;
    // Main thread: applies an asked-for reset to the game timer, then publishes its time.
    virtual void SyncMainThread() {}

    // The engine's: the platform clock's tick, real sleeps, the engine record's game timer.
    static CNetClock& Engine();
};

// The engine's clock, exposed so that its hand-over between the threads can be tested.
class CEngineNetClock : public CNetClock
{
public:
    uint32_t TickCount() override;
    void Sleep(uint32_t uMilliseconds) override;
    uint32_t MicroCount() override;
    void Nap(uint32_t uMicroseconds) override;
    float GameTime() override { return m_fGameTime.load(std::memory_order_acquire); }
    void ResetGameTime(float fTime) override;
    void SyncMainThread() override;

private:
    std::atomic<float> m_fGameTime {0.0f};
    std::atomic<bool> m_bResetPending {false};
    std::atomic<float> m_fResetTime {0.0f};
};
