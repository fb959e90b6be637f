#include "core/GameTimer.h"

#include "core/Console.h"
#include "platform/Clock.h"

#include <cmath>

namespace
{
float g_fSlowMotion = 1.0f;

int32_t SlowMotionCommand(std::span<const CConsoleParam> params)
{
    if (params[0].m_eType != EConsoleType::Float)
        return ConsoleInvalidParameter;
    float factor = params[0].ToFloat();
    // "inf", "nan" or a number past a float's range: an infinite factor would make game time
    // infinite for good, and no later factor could bring it back.
    if (!std::isfinite(factor))
        return ConsoleInvalidParameter;
    if (factor > 0.0f)
        g_fSlowMotion = factor;
    return ConsoleCommandDone;
}
} // namespace

CGameTimer::CGameTimer()
    : m_uLastTime(CClock::TickCount())
{
    static const CConsoleParam slowMotionParams[] = {{EConsoleType::Float}};
    CConsole::Instance().RegisterCommand(SlowMotionCommand, "slomo", slowMotionParams);
}

void CGameTimer::Tick(int32_t iFixedStepMs, bool bCapturingAVI)
{
    uint32_t previous = m_uLastTime;
    if (iFixedStepMs != 0 || bCapturingAVI)
        m_uLastTime = previous + uint32_t(iFixedStepMs);
    else
        m_uLastTime = CClock::TickCount();

    // Unsigned difference: a tick count that wrapped since the last tick still gives the small
    // step that passed.
    float delta = float(m_uLastTime - previous) * m_fTimeScale * m_fTickFactor * g_fSlowMotion;
    if (!m_bPaused)
        m_fGameTime += delta;
    m_fRunningTime += delta;
}

void CGameTimer::Reset(float fTime)
{
    m_fGameTime = fTime;
    m_fRunningTime = fTime;
    m_uLastTime = CClock::TickCount();
}

void CGameTimer::Restart()
{
    m_uLastTime = CClock::TickCount();
}

float CGameTimer::SlowMotion()
{
    return g_fSlowMotion;
}
