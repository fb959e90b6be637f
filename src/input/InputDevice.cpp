/*
 * Turns what the platform queued for one device since its last poll into calls on the input
 * manager. Each poll fills the device's own buffer, lets the record file save or supply the
 * events, then walks that buffer and delivers. Keyboard events go out one by one with a character
 * worked out from the tracked modifiers; mouse movement is first merged into groups. The order
 * inside a poll matters, because each stage reads or rewrites the same buffer.
 */
#include "input/InputDevice.h"

#include "core/Log.h"
#include "input/InputRecordFile.h"

uint32_t InputResultCode(EInputResult result)
{
    switch (result)
    {
    case EInputResult::Ok:
        return InputResultOk;
    case EInputResult::NotAcquired:
        return InputResultNotAcquired;
    case EInputResult::InputLost:
        return InputResultInputLost;
    case EInputResult::NoDevice:
        return InputResultNotInitialized;
    }
    // Reached only by a value outside the four cases above, so a caller still gets a failure code.
    return InputResultGeneric;
}

// Kind and index live in this base class, so the release still works after the derived part is
// destroyed.
CInputDevice::~CInputDevice()
{
    Unacquire();
}

bool CInputDevice::ReadBuffer()
{
    // Cleared first, so a failed read leaves an empty buffer instead of the previous poll's
    // events.
    m_iEventCount = 0;
    const int count = ReadInputRecords(m_eKind, m_iIndex, m_aEvents, CInput::EventBufferSize, m_eLastResult);
    if (count < 0)
        return false;
    m_iEventCount = count;
    // Lost events are only logged; those that did arrive are still delivered.
    if (const uint32_t lost = TakeLostInputRecords(m_eKind, m_iIndex))
        CrashLogPrintf("WARNING: [CInputDevice::Poll] %u events of a device were lost: it was not read for too long\n",
                       lost);
    return true;
}

void CInputDevice::RecordOrPlayBack(CInput& input)
{
    CInputRecordFile& file = input.GetRecordFile();
    if (file.IsRecording())
        file.Write(m_aEvents, m_iEventCount);
    else if (file.IsPlayingBack())
        file.Read(m_aEvents, m_iEventCount);
}

// Events of other offsets are skipped without closing the open group. With bSum, x events of
// sequence 205, 205 and 206 carrying 3, 4 and 1 give two groups: the first event now holds 7, the
// third keeps 1, and pGroups gets their two indices. The buffer is changed in place.
int GroupAxisEvents(SInputRecord* pEvents, int count, uint32_t offset, int* pGroups, bool bSum)
{
    int groups = 0;
    int first = -1;
    for (int i = 0; i < count; ++i)
    {
        if (pEvents[i].m_uOffset != offset)
            continue;
        if (first >= 0 && pEvents[i].m_uSequence % 100 == pEvents[first].m_uSequence % 100)
        {
            // Relative movements add up (wrapping like the device's own counts); an absolute
            // position is simply the newest one.
            pEvents[first].m_uData = bSum ? pEvents[first].m_uData + pEvents[i].m_uData : pEvents[i].m_uData;
            continue;
        }
        first = i;
        pGroups[groups++] = i;
    }
    return groups;
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void CKeyboardDevice::TrackModifiers(uint8_t keyCode, bool bPressed)
{
    switch (keyCode)
    {
    case KeyLeftShift:
        m_bLeftShift = bPressed;
        break;
    case KeyRightShift:
        m_bRightShift = bPressed;
        break;
    case KeyLeftCtrl:
        m_bLeftCtrl = bPressed;
        break;
    case KeyRightCtrl:
        m_bRightCtrl = bPressed;
        break;
    case KeyCapsLock:
        // Locks flip on the press alone; flipping on the release too would undo each keystroke.
        if (bPressed)
            m_Modifiers.m_bCapsLock = !m_Modifiers.m_bCapsLock;
        break;
    case KeyNumLock:
        if (bPressed)
            m_Modifiers.m_bNumLock = !m_Modifiers.m_bNumLock;
        break;
    default:
        break;
    }
    // Left and right are kept apart so that releasing one Shift while the other is held leaves the
    // modifier on.
    m_Modifiers.m_bShift = m_bLeftShift || m_bRightShift;
    m_Modifiers.m_bCtrl = m_bLeftCtrl || m_bRightCtrl;
}

void CKeyboardDevice::Poll(CInput& input)
{
    if (!ReadBuffer())
        return;
    if (PendingInputRecords(m_eKind, m_iIndex) > 0)
        ConsolePrintf("Za duzy events count !!!!!\n");

    // While recording or playing back, Scroll Lock on the live keyboard switches AVI capture.
    CInputHost* host = input.GetHost();
    const int mode = input.GetRecordMode();
    // Must run before the record file gets the buffer, while it still holds the live events.
    if (host && (mode == CInput::RecordPlayBack || mode == CInput::RecordWrite))
        for (int i = 0; i < m_iEventCount; ++i)
            if (m_aEvents[i].m_uOffset == KeyScrollLock && (m_aEvents[i].m_uData & 0x80))
                host->ToggleAVICapture();
    RecordOrPlayBack(input);

    for (int i = 0; i < m_iEventCount; ++i)
    {
        const uint32_t offset = m_aEvents[i].m_uOffset;
        const bool pressed = (m_aEvents[i].m_uData & 0x80) != 0;
        // A played-back file may name codes no keyboard has: they type nothing.
        const uint8_t keyCode = offset < 256 ? uint8_t(offset) : 0;
        // Modifiers are updated event by event, ahead of the character lookup: Shift down, A down,
        // Shift up in one poll still gives a shifted A.
        TrackModifiers(keyCode, pressed);
        const char character = KeyCharacter(keyCode, m_Modifiers);
        if (pressed && offset == KeyScrollLock)
            DebugPrintf("Number of levels:%d\n", host ? host->GetLevelCount() : 0);
        if (pressed && offset == KeySysRq && host)
            host->TakeScreenshot();
        // The manager gets the full offset, so code 300 arrives as 300 although its character was
        // looked up as key 0.
        input.RouteKey(int32_t(offset), pressed, character);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void CMouseDevice::Poll(CInput& input)
{
    if (!ReadBuffer())
        return;
    RecordOrPlayBack(input);

    // All x movement, then all y, then the wheel, then the buttons, whatever order they came in.
    static constexpr uint32_t Axes[3] = {MouseOffsetX, MouseOffsetY, MouseOffsetWheel};
    // Sized for the worst case, where every event in the buffer opens its own group.
    int groups[CInput::EventBufferSize];
    for (int axis = 0; axis < 3; ++axis)
    {
        const int count = GroupAxisEvents(m_aEvents, m_iEventCount, Axes[axis], groups, true);
        // Negated in unsigned arithmetic, which cannot overflow: a summed movement of 7 is
        // delivered as -7.
        for (int g = 0; g < count; ++g)
            input.DeliverMouseAxis(axis, int32_t(0u - m_aEvents[groups[g]].m_uData));
    }
    // Buttons are not merged, so a press and release within one poll both arrive, in order.
    for (int i = 0; i < m_iEventCount; ++i)
    {
        const uint32_t offset = m_aEvents[i].m_uOffset;
        if (offset >= MouseOffsetButton0 && offset < MouseOffsetButton0 + MouseButtonCount)
            input.DeliverMouseButton(int32_t(offset - MouseOffsetButton0), (m_aEvents[i].m_uData & 0x80) != 0);
    }
}
