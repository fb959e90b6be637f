#pragma once

#include "input/ForceEffects.h"
#include "input/InputDevice.h"

#include <memory>
#include <string>

// A joystick: six axes and 32 buttons, polled like the other devices and delivered to Java's
// joystick requests and the key receivers. One with force feedback also plays one constant force,
// recomputed at least 11 ms apart from the springs of the force file.
class CJoystick final : public CInputDevice
{
public:
    // Axes 0, 1, 2 and 5 report -1000 to 1000; axes 3 and 4 keep the device's own range.
    static constexpr int32_t AxisRange = 1000;
    // Force updates come no closer than this (more than 10 ms apart).
    static constexpr uint32_t ForceUpdateMs = 10;

    // Sets up the joystick of the platform slot: the force file, the axes' ranges, acquiring it
    // and, when it has a motor, the constant-force effect.
    explicit CJoystick(int slot);
    ~CJoystick() override;

    void Poll(CInput& input) override;

    bool HasForceFeedback() const { return m_bForceFeedback; }
    bool HasEffect() const { return m_bHasEffect; }
    CForceEffectSet& GetEffects() { return *m_pEffects; }
    const std::string& GetName() const { return m_sName; }
    // Added to the springs' force at every update.
    void SetConstantForce(float x, float y)
    {
        m_fConstantX = x;
        m_fConstantY = y;
    }

    // The force update of a poll (public for tests that drive it with a clock of their own).
    void UpdateForce();

private:
    std::unique_ptr<CForceEffectSet> m_pEffects;
    float m_fConstantX = 0.0f;
    float m_fConstantY = 0.0f;
    uint32_t m_uLastForceUpdate = 0;
    bool m_bForceFeedback = false;
    bool m_bHasEffect = false;
    std::unique_ptr<CForceFeedbackDevice> m_pMotor;
    std::string m_sName;
    bool m_bLossReported = false;
};
