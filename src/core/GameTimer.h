#pragma once

#include <cstdint>

// The engine's one game clock: turns the tick count (uint32 milliseconds, wrapping) into game
// time in seconds once per simulation step, with a time scale, the console's slow-motion factor
// and a pause. With a fixed step it advances by exactly one step per tick, so that a recorded run
// replays step for step. Main thread only.
class CGameTimer
{
public:
    // Paused, both times 0, scale 1. Registers the console command "slomo" (a second timer's
    // registration is refused by the console; the factor is process-wide). It takes a factor
    // above 0; 0 or less changes nothing, and one that is not finite ("inf", 1e39) is refused
    // with the console's line of an invalid parameter.
    CGameTimer();
    virtual ~CGameTimer() = default;

    // One time step. A fixed step (milliseconds) other than 0, or a running AVI capture, advances
    // by exactly that step (a capture without a fixed step by 0); otherwise by the real time since
    // the last tick.
    void Tick(int32_t iFixedStepMs, bool bCapturingAVI);

    // Both times become fTime, and real time is measured from now. The network client follows
    // the server's game time through it.
    void Reset(float fTime);
    // Real time is measured from now; both times stay. The game's start-up is not game time: the
    // first frame's step is measured from its end.
    void Restart();

    // Game time stands still while paused; running time always advances.
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    bool IsPaused() const { return m_bPaused; }
    void SetTimeScale(float fScale) { m_fTimeScale = fScale; }
    float TimeScale() const { return m_fTimeScale; }

    float GameTime() const { return m_fGameTime; }
    float RunningTime() const { return m_fRunningTime; }

    // The factor "slomo" sets (1 at start).
    static float SlowMotion();

private:
    // The tick count's resolution in milliseconds.
    static constexpr uint32_t TickPeriodMs = 1;

    bool m_bPaused = true;
    // Turns a tick-count difference into seconds.
    float m_fTickFactor = float(TickPeriodMs * 0.001);
    float m_fTimeScale = 1.0f;
    uint32_t m_uLastTime;
    float m_fGameTime = 0.0f;
    float m_fRunningTime = 0.0f;
};
