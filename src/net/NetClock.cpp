/*
 * Keeps one game time for all threads through atomics. A reset asked for on either thread is
 * parked beside a pending flag; the main thread's next sync moves it into the game timer, then
 * publishes that timer's time for the workers.
 */
#include "net/NetClock.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "platform/Clock.h"

#include <chrono>
#include <thread>

CNetClock& CNetClock::Engine()
{
    static CEngineNetClock clock;
    return clock;
}

uint32_t CEngineNetClock::TickCount() { return CClock::TickCount(); }

void CEngineNetClock::Sleep(uint32_t uMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(uMilliseconds));
}

// Divides at 64 bits and cuts only the quotient, so the result wraps cleanly at 2^32, after about
// 71 minutes.
uint32_t CEngineNetClock::MicroCount() { return uint32_t(uint64_t(CClock::Counter()) / 1000u); }

void CEngineNetClock::Nap(uint32_t uMicroseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(uMicroseconds));
}

void CEngineNetClock::ResetGameTime(float fTime)
{
    m_fResetTime.store(fTime, std::memory_order_relaxed);
    // The release pairs with the exchange in SyncMainThread: whoever takes the flag also sees the
    // reset time stored before it.
    m_bResetPending.store(true, std::memory_order_release);
    // Until the main thread takes it over, the workers already answer with the new time.
    m_fGameTime.store(fTime, std::memory_order_release);
}

void CEngineNetClock::SyncMainThread()
{
    CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer);
    if (m_bResetPending.exchange(false, std::memory_order_acq_rel) && timer)
        timer->Reset(m_fResetTime.load(std::memory_order_relaxed));
    if (timer)
        m_fGameTime.store(timer->GameTime(), std::memory_order_release);
}
