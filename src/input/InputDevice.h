#pragma once

#include "input/Input.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"

#include <cstdint>

// The result codes the input manager reports failures with, as the DirectInput result table
// numbers them (DInputErrorText gives their texts).
constexpr uint32_t InputResultOk = 0;
constexpr uint32_t InputResultGeneric = 0x80004005;       // "Generic error"
constexpr uint32_t InputResultUnsupported = 0x80004001;   // "Unsupported"
constexpr uint32_t InputResultNotAcquired = 0x8007000C;   // "Device is not acquired"
constexpr uint32_t InputResultInputLost = 0x8007001E;     // "Access to input device has been lost"
constexpr uint32_t InputResultNotInitialized = 0x80070015;  // "Object not initialized"
// The code of a device read's result.
uint32_t InputResultCode(EInputResult result);

// One buffered device: its event buffer of a poll, read from the platform's queue. Destroying it
// unacquires it.
class CInputDevice
{
public:
    CInputDevice(EInputDevice eKind, int iIndex) : m_eKind(eKind), m_iIndex(iIndex) {}
    virtual ~CInputDevice();
    CInputDevice(const CInputDevice&) = delete;
    CInputDevice& operator=(const CInputDevice&) = delete;

    // One poll: reads the events waiting and delivers them through the manager.
    virtual void Poll(CInput& input) = 0;

    bool Acquire(bool bExclusive) { return AcquireInputDevice(m_eKind, m_iIndex, bExclusive); }
    void Unacquire() { UnacquireInputDevice(m_eKind, m_iIndex); }

    int GetEventCount() const { return m_iEventCount; }
    const SInputRecord* GetEvents() const { return m_aEvents; }

protected:
    // Takes at most EventBufferSize events; the rest wait for the next poll ("Za duzy events
    // count" says so). false, with nothing taken, when the device cannot be read now.
    bool ReadBuffer();
    // Recording or playback of this poll's events (keyboard and mouse).
    void RecordOrPlayBack(CInput& input);

    EInputDevice m_eKind;
    int m_iIndex;
    SInputRecord m_aEvents[CInput::EventBufferSize];
    int m_iEventCount = 0;
    EInputResult m_eLastResult = EInputResult::Ok;
};

class CKeyboardDevice final : public CInputDevice
{
public:
    CKeyboardDevice() : CInputDevice(EInputDevice::Keyboard, 0), m_Modifiers(CurrentLockKeys()) {}
    void Poll(CInput& input) override;

private:
    // Shift, Ctrl and the locks as the delivered events left them.
    void TrackModifiers(uint8_t keyCode, bool bPressed);

    SKeyboardModifiers m_Modifiers;
    bool m_bLeftShift = false;
    bool m_bRightShift = false;
    bool m_bLeftCtrl = false;
    bool m_bRightCtrl = false;
};

class CMouseDevice final : public CInputDevice
{
public:
    CMouseDevice() : CInputDevice(EInputDevice::Mouse, 0) {}
    void Poll(CInput& input) override;
};

// Groups the buffer's events of one object offset: an event whose sequence number equals the
// group's first event's modulo 100 joins that group, any other opens a new one. Each group's
// first event then holds the group's value: the sum of the data (bSum, relative movement) or the
// last event's data (absolute positions). Writes the groups' first events' indices, in order,
// to groups (room for count) and returns how many.
int GroupAxisEvents(SInputRecord* pEvents, int count, uint32_t offset, int* pGroups, bool bSum);
