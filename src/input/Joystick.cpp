/*
 * Turns a joystick's buffered events into axis and button calls on CInput and drives its force
 * feedback. The constructor logs a setup step that fails and carries on, leaving flags that tell
 * the later code what it may use. Poll reads the buffer, delivers the axes first and then the
 * buttons, and ends with UpdateForce when there is a motor. A failed read skips all of that, the
 * force update included.
 */
#include "input/Joystick.h"

#include "core/Log.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdint>

namespace
{
// The axes the engine sets to -1000..1000: x, y, z and the rudder (z rotation).
constexpr struct
{
    int m_iAxis;
    const char* m_sName;
} RangedAxes[] = {{0, "x-axis"}, {1, "y-axis"}, {2, "z-axis"}, {5, "rudder"}};

constexpr uint32_t CodeLowBits(uint32_t code)
{
    return code & 0xFFFF;
}

// Truncated toward zero; a force file whose springs blow up gives the largest push, not an
// undefined conversion.
int32_t Truncate(float value)
{
    // Only a NaN differs from itself; it becomes 0.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2^31, so from there up the limit is returned instead
    // of a cast.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
} // namespace

CJoystick::CJoystick(int slot)
    : CInputDevice(EInputDevice::Joystick, slot)
    , m_pEffects(std::make_unique<CForceEffectSet>())
    , m_sName(JoystickName(slot))
{
    // Every joystick reads the force file, with or without a motor.
    m_pEffects->Load(CForceEffectSet::DefaultPath);
    for (const auto& axis : RangedAxes)
        if (!SetJoystickAxisRange(slot, axis.m_iAxis, -AxisRange, AxisRange))
            CrashLogPrintf("[CJoystick::CJoystick] failed to set joystick's %s range (error code 0x%x)\n",
                           axis.m_sName, CodeLowBits(InputResultInputLost));
    if (!Acquire(true))
        CrashLogPrintf("[CJoystick::CJoystick] failed to acquire joy (error code 0x%x)\n",
                       CodeLowBits(InputResultInputLost));

    m_pMotor = OpenForceFeedback(slot);
    if (!m_pMotor)
    {
        ConsolePrintf("[CJoystick::CJoystick] joystick %d (%s) has no force feedback\n", slot, m_sName.c_str());
        // Both force flags stay false here, so Poll skips the force update.
        return;
    }
    m_bForceFeedback = true;
    ConsolePrintf("[CJoystick::CJoystick] FFB joystick found !\n");
    for (const std::string& effect : m_pMotor->EffectNames())
        ConsolePrintf("[DIEnumEffectsProc] Efect enumerated name %s\n", effect.c_str());
    m_bHasEffect = m_pMotor->CreateConstantForce();
    if (!m_bHasEffect)
        CrashLogPrintf("[CInput::Initialize] failed to create constant force effect! (error code 0x%x)\n",
                       CodeLowBits(InputResultUnsupported));
    if (!m_pMotor->DisableAutocenter())
    {
        CrashLogPrintf("[CInput::Initialize] failed to disable autocentering spring (error code 0x%x)\n",
                       CodeLowBits(InputResultUnsupported));
        CrashLogPrintf("%s\n", DInputErrorText(InputResultUnsupported));
    }
}

CJoystick::~CJoystick() = default;

void CJoystick::Poll(CInput& input)
{
    if (!ReadBuffer())
    {
        // The flag keeps the warning from being repeated at each later poll that fails the same
        // way.
        if (m_eLastResult == EInputResult::InputLost && !m_bLossReported)
        {
            m_bLossReported = true;
            CrashLogPrintf("WARNING: [CJoystick::Poll] joystick %u (%s) was unplugged: %s; it gives no input until "
                           "the input devices are set up again\n",
                           input.GetCurrentJoystick(), m_sName.c_str(), DInputErrorText(InputResultInputLost));
        }
        return;
    }
    // Joystick events are neither recorded nor played back.
    const int32_t number = int32_t(input.GetCurrentJoystick());
    int groups[CInput::EventBufferSize];
    for (int axis = 0; axis < JoystickAxisCount; ++axis)
    {
        // Axis events carry absolute positions: a group gives its newest one.
        const int count = GroupAxisEvents(m_aEvents, m_iEventCount, uint32_t(axis) * 4, groups, false);
        // The data is a signed value stored unsigned; -500 is delivered as -0.5. Axes 3 and 4 keep
        // the device's range, so their values can pass 1.
        for (int g = 0; g < count; ++g)
            input.DeliverJoyAxis(number, axis, float(int32_t(m_aEvents[groups[g]].m_uData)) * 0.001f);
    }
    for (int i = 0; i < m_iEventCount; ++i)
    {
        const uint32_t offset = m_aEvents[i].m_uOffset;
        if (offset >= JoystickOffsetButton0 && offset < JoystickOffsetButton0 + JoystickButtonCount)
            input.DeliverJoyButton(number, int32_t(offset - JoystickOffsetButton0), (m_aEvents[i].m_uData & 0x80) != 0);
    }
    if (m_bForceFeedback)
        UpdateForce();
}

void CJoystick::UpdateForce()
{
    const uint32_t now = CClock::TickCount();
    // 0 marks a clock not yet started: the first call only notes the time, since elapsed is then
    // 0.
    if (m_uLastForceUpdate == 0)
        m_uLastForceUpdate = now;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t elapsed = now - m_uLastForceUpdate;
    // m_uLastForceUpdate is left alone on this return, so short polls add up until they pass the
    // limit.
    if (elapsed <= ForceUpdateMs)
        return;
    m_pEffects->Advance(float(double(elapsed) * 0.001));
    float x, y;
    m_pEffects->GetForce(x, y);
    x += m_fConstantX;
    y += m_fConstantY;
    // Without the effect m_pMotor may be null. Forces of 0.75 and 1.0 give 7500, 10000 and a
    // length of 12500.
    if (m_bHasEffect)
        m_pMotor->SetConstantForce(Truncate(x * 10000.0f), Truncate(y * 10000.0f),
                                   Truncate(std::sqrt(x * x + y * y) * 10000.0f));
    m_uLastForceUpdate = now;
}
