/*
 * Turns SDL events into numbered records kept in one ring per device, which a reader drains by
 * polling. PumpInputEvents empties SDL's queue and RouteInputEvent sorts each event to its device;
 * the device's ring keeps it only between AcquireInputDevice and UnacquireInputDevice, and
 * ReadInputRecords takes it out. The state belongs to the whole process and is counted by users:
 * the first OpenInputDevices starts SDL's subsystems and makes the keyboard and mouse queues, the
 * last CloseInputDevices takes them down. Joysticks get their slots from OpenJoysticks, which
 * finds none before that first open.
 */
#include "platform/InputDevices.h"

#include "platform/Clock.h"
#include "platform/KeyCodes.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace
{
// A device's queue: a ring of records, filled only while the device is acquired.
class CRecordQueue
{
public:
    // The ring gets its full size here and is never resized, so its size is the capacity that Push
    // and Pop wrap by.
    CRecordQueue() : m_aRecords(InputQueueCapacity) {}

    // The count of lost records is left alone: it stays until TakeLost.
    void Clear()
    {
        m_uHead = 0;
        m_uCount = 0;
    }
    void Push(const SInputRecord& record)
    {
        if (!m_bAcquired)
            return;
        // A full ring keeps what it holds and drops the new record, counted for TakeLost.
        if (m_uCount == m_aRecords.size())
        {
            ++m_uLost;
            return;
        }
        // In a ring of 8 with its head at 6 and 3 records waiting, the next one goes to (6 + 3) %
        // 8 = 1.
        m_aRecords[(m_uHead + m_uCount) % m_aRecords.size()] = record;
        ++m_uCount;
    }
    int Pop(SInputRecord* pBuffer, int capacity)
    {
        // A negative capacity counts as 0; turned into a size_t as it is, it would become a huge
        // number and let the copy run past the buffer.
        const size_t count = std::min(m_uCount, size_t(std::max(capacity, 0)));
        for (size_t i = 0; i < count; ++i)
            pBuffer[i] = m_aRecords[(m_uHead + i) % m_aRecords.size()];
        m_uHead = (m_uHead + count) % m_aRecords.size();
        m_uCount -= count;
        return int(count);
    }
    size_t Count() const { return m_uCount; }
    uint32_t TakeLost()
    {
        const uint32_t lost = m_uLost;
        m_uLost = 0;
        return lost;
    }

    bool m_bAcquired = false;

private:
    std::vector<SInputRecord> m_aRecords;
    size_t m_uHead = 0;
    size_t m_uCount = 0;
    uint32_t m_uLost = 0;
};

// Callers name a joystick by its index in g_apJoysticks, SDL's events by the instance id kept
// here. A joystick pulled out keeps its slot, marked as detached, until CloseJoysticks, so that
// the indices of the others do not shift.
struct SJoystickSlot
{
    SDL_Joystick* m_pJoystick = nullptr;
    SDL_JoystickID m_iInstance = -1;
    bool m_bAttached = true;
    CRecordQueue m_Queue;
    // Both ends belong to the range; it stays 0 to 65535 until SetJoystickAxisRange changes it.
    int32_t m_aiMin[JoystickAxisCount] = {0, 0, 0, 0, 0, 0};
    int32_t m_aiMax[JoystickAxisCount] = {65535, 65535, 65535, 65535, 65535, 65535};
};

// Opens not yet matched by a close. The keyboard and mouse queues exist while it is above 0, which
// is why the event cases test it before they use them.
int g_iUsers = 0;
// The subsystems started here, so that the last close quits just those.
Uint32 g_uSubsystems = 0;
// One counter for all devices. It also advances for events whose queue is not acquired, so a
// reader may see gaps.
uint32_t g_uSequence = 0;
CRecordQueue* g_pKeyboard = nullptr;
CRecordQueue* g_pMouse = nullptr;
// True only while relative mode is on because AcquireInputDevice turned it on, so that it is
// turned off once.
bool g_bMouseRelative = false;
std::vector<std::unique_ptr<SJoystickSlot>> g_apJoysticks;
FForceFeedbackOpener g_pForceFeedbackOpener = nullptr;

SJoystickSlot* JoystickSlot(int slot)
{
    return slot >= 0 && size_t(slot) < g_apJoysticks.size() ? g_apJoysticks[size_t(slot)].get() : nullptr;
}

SJoystickSlot* JoystickByInstance(SDL_JoystickID instance)
{
    for (auto& slot : g_apJoysticks)
        if (slot->m_iInstance == instance)
            return slot.get();
    return nullptr;
}

// Null for an index other than 0 on the keyboard or mouse, for an unknown joystick slot, and for
// the keyboard or mouse while no user has the devices open. A joystick's queue lies inside its
// slot, so the pointer must not be kept across OpenJoysticks or CloseJoysticks.
CRecordQueue* QueueOf(EInputDevice device, int index)
{
    switch (device)
    {
    case EInputDevice::Keyboard:
        return index == 0 ? g_pKeyboard : nullptr;
    case EInputDevice::Mouse:
        return index == 0 ? g_pMouse : nullptr;
    case EInputDevice::Joystick:
        if (SJoystickSlot* slot = JoystickSlot(index))
            return &slot->m_Queue;
        return nullptr;
    }
    return nullptr;
}

// The time is that of routing, not the event's own, so the sequence number is what orders records
// pumped in one go.
SInputRecord MakeRecord(uint32_t offset, uint32_t data, uint32_t sequence)
{
    return {offset, data, CClock::TickCount(), sequence};
}

// The axis position in the range the engine set: the device's travel of -32768 to 32767 spread
// evenly over [min, max], rounded to the nearest.
int32_t ScaleAxis(const SJoystickSlot& slot, int axis, int32_t value)
{
    // For a range of -1000 to 1000, a value of 0 travels 32768 / 65535, a little over half: -1000
    // + 1000.015 rounds to 0. The ends -32768 and 32767 give exactly -1000 and 1000.
    const double travel = double(value + 32768) / 65535.0;
    // Subtracted as doubles, since the difference of two 32-bit ends may not fit in 32 bits.
    const double span = double(slot.m_aiMax[axis]) - double(slot.m_aiMin[axis]);
    return int32_t(std::lround(double(slot.m_aiMin[axis]) + travel * span));
}

void RouteMouseButton(const SDL_MouseButtonEvent& event, bool bPressed)
{
    // Left, right, middle, then the first side button: the order the engine numbers them.
    int button = -1;
    // SDL numbers the middle button 2 and the right one 3, so subtracting 1 from its number would
    // swap the two.
    switch (event.button)
    {
    case SDL_BUTTON_LEFT:
        button = 0;
        break;
    case SDL_BUTTON_RIGHT:
        button = 1;
        break;
    case SDL_BUTTON_MIDDLE:
        button = 2;
        break;
    case SDL_BUTTON_X1:
        button = 3;
        break;
    // Further buttons make no record and use up no sequence number.
    default:
        return;
    }
    g_pMouse->Push(MakeRecord(MouseOffsetButton0 + uint32_t(button), bPressed ? 0x80u : 0u, ++g_uSequence));
}

// The message-queue side of PumpInputEvents.
void TakeWaitingEvents(Uint32 first, Uint32 last)
{
    // Events are taken out up to 64 at a time until none of the range is left; an error, a
    // negative count, ends the loop too.
    SDL_Event events[64];
    int count;
    while ((count = SDL_PeepEvents(events, int(std::size(events)), SDL_GETEVENT, first, last)) > 0)
        for (int i = 0; i < count; ++i)
            RouteInputEvent(events[i]);
}
} // namespace

// The result says whether the event is of an input kind, not whether it was recorded: a repeated
// key or an event without users gives true as well. False leaves the event to the caller.
bool RouteInputEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        // Autorepeat is the window system's; a held key is one press.
        if (event.key.repeat || g_iUsers == 0)
            return true;
        // A scan code that maps to 0 makes no record.
        const uint8_t code = KeyCodeFromScanCode(int32_t(event.key.keysym.scancode));
        if (code)
            g_pKeyboard->Push(MakeRecord(code, event.type == SDL_KEYDOWN ? 0x80u : 0u, ++g_uSequence));
        return true;
    }
    case SDL_MOUSEMOTION:
        if (g_iUsers == 0)
            return true;
        // Both axes of one motion share a number, which marks them as one movement; an axis that
        // did not move makes no record. A move of -3 is stored as 0xFFFFFFFD, to be read back as
        // signed.
        ++g_uSequence;
        if (event.motion.xrel)
            g_pMouse->Push(MakeRecord(MouseOffsetX, uint32_t(event.motion.xrel), g_uSequence));
        if (event.motion.yrel)
            g_pMouse->Push(MakeRecord(MouseOffsetY, uint32_t(event.motion.yrel), g_uSequence));
        return true;
    case SDL_MOUSEWHEEL:
    {
        if (g_iUsers == 0)
            return true;
        int32_t notches = event.wheel.y;
        // SDL reports the wheel reversed when the system's scrolling is flipped; negating it gives
        // the wheel's physical direction again.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (notches)
            g_pMouse->Push(MakeRecord(MouseOffsetWheel, uint32_t(notches * WheelDelta), ++g_uSequence));
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (g_iUsers != 0)
            RouteMouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
        return true;
    case SDL_JOYAXISMOTION:
        // No test for users is needed here: without open joysticks the look-up finds no slot. Axes
        // lie 4 apart in the offsets, so axis 2 is recorded at 8; axes from JoystickAxisCount on
        // are ignored.
        if (SJoystickSlot* slot = JoystickByInstance(event.jaxis.which))
            if (event.jaxis.axis < JoystickAxisCount)
                slot->m_Queue.Push(MakeRecord(uint32_t(event.jaxis.axis) * 4,
                                              uint32_t(ScaleAxis(*slot, event.jaxis.axis, event.jaxis.value)),
                                              ++g_uSequence));
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        // Buttons lie 1 apart from JoystickOffsetButton0 on, unlike the axes.
        if (SJoystickSlot* slot = JoystickByInstance(event.jbutton.which))
            if (event.jbutton.button < JoystickButtonCount)
                slot->m_Queue.Push(MakeRecord(JoystickOffsetButton0 + event.jbutton.button,
                                              event.type == SDL_JOYBUTTONDOWN ? 0x80u : 0u, ++g_uSequence));
        return true;
    case SDL_JOYDEVICEREMOVED:
        if (SJoystickSlot* slot = JoystickByInstance(event.jdevice.which))
        {
            // From here on reads of this slot give InputLost and it cannot be acquired; what was
            // waiting is dropped.
            slot->m_bAttached = false;
            slot->m_Queue.Clear();
        }
        return true;
    // Taken but not recorded. A joystick plugged in gets a slot at the next OpenJoysticks, not
    // here.
    case SDL_JOYDEVICEADDED:
    case SDL_JOYHATMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYBATTERYUPDATED:
        return true;
    default:
        return false;
    }
}

// Each call that returns true needs one CloseInputDevices; a failed one counts no user.
bool OpenInputDevices()
{
    if (g_iUsers == 0)
    {
        // The engine decides itself when devices are read (acquired), focus or not.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
            return false;
        g_uSubsystems = SDL_INIT_EVENTS;
        // Without joystick or force-feedback support the keyboard and mouse still work.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0)
            g_uSubsystems |= SDL_INIT_JOYSTICK;
        if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0)
            g_uSubsystems |= SDL_INIT_HAPTIC;
        g_pKeyboard = new CRecordQueue;
        g_pMouse = new CRecordQueue;
        // Numbering starts afresh with the first user: the first event counted gets 1.
        g_uSequence = 0;
    }
    ++g_iUsers;
    return true;
}

void CloseInputDevices()
{
    // Only the last user's close goes on from here; a close without an open does nothing.
    if (g_iUsers == 0 || --g_iUsers > 0)
        return;
    // Joysticks are closed while their subsystem still runs.
    CloseJoysticks();
    if (g_bMouseRelative)
    {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        g_bMouseRelative = false;
    }
    delete g_pKeyboard;
    delete g_pMouse;
    g_pKeyboard = nullptr;
    g_pMouse = nullptr;
    // One at a time: the joystick's start counts the events subsystem once more, and a joint quit
    // takes that count back only once, which left the event queue, with the messages posted to
    // it, alive after its last user had gone.
    for (Uint32 subsystem : {Uint32(SDL_INIT_HAPTIC), Uint32(SDL_INIT_JOYSTICK), Uint32(SDL_INIT_EVENTS)})
        if (g_uSubsystems & subsystem)
            SDL_QuitSubSystem(subsystem);
    g_uSubsystems = 0;
}

void PumpInputEvents()
{
    if (g_iUsers == 0)
        return;
    // SDL_PeepEvents sees only what is already queued, so the system's events must be gathered
    // first.
    SDL_PumpEvents();
    // One range from the keys to the joysticks, so that events are numbered in the order they
    // came whatever their device (the text-input events in between go with them: nobody reads
    // them).
    TakeWaitingEvents(SDL_KEYDOWN, SDL_JOYBATTERYUPDATED);
}

bool AcquireInputDevice(EInputDevice device, int index, bool bExclusive)
{
    CRecordQueue* queue = QueueOf(device, index);
    if (!queue)
        return false;
    // A queue was found, so the slot exists and can be used without a null test.
    if (device == EInputDevice::Joystick && !JoystickSlot(index)->m_bAttached)
        return false;
    // Acquiring a device that is already held keeps its waiting records.
    if (!queue->m_bAcquired)
        queue->Clear();
    queue->m_bAcquired = true;
    // Relative mode needs SDL's video subsystem. Without it, or when SDL refuses, the mouse is
    // acquired all the same.
    if (device == EInputDevice::Mouse && bExclusive && !g_bMouseRelative && SDL_WasInit(SDL_INIT_VIDEO))
        g_bMouseRelative = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    return true;
}

// Waiting records are dropped, not kept for the next acquire, so a reader that wants them must
// read first.
void UnacquireInputDevice(EInputDevice device, int index)
{
    CRecordQueue* queue = QueueOf(device, index);
    if (!queue)
        return;
    queue->m_bAcquired = false;
    queue->Clear();
    if (device == EInputDevice::Mouse && g_bMouseRelative)
    {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        g_bMouseRelative = false;
    }
}

bool IsInputDeviceAcquired(EInputDevice device, int index)
{
    CRecordQueue* queue = QueueOf(device, index);
    return queue && queue->m_bAcquired;
}

// Does not pump: it returns what PumpInputEvents or RouteInputEvent queued before. -1 comes with
// the reason in result, and a detached joystick gives InputLost whether acquired or not; 0 with Ok
// means that nothing was taken. The buffer must have room for capacity records.
int ReadInputRecords(EInputDevice device, int index, SInputRecord* pBuffer, int capacity, EInputResult& result)
{
    CRecordQueue* queue = QueueOf(device, index);
    if (!queue)
    {
        result = EInputResult::NoDevice;
        return -1;
    }
    if (device == EInputDevice::Joystick && !JoystickSlot(index)->m_bAttached)
    {
        result = EInputResult::InputLost;
        return -1;
    }
    if (!queue->m_bAcquired)
    {
        result = EInputResult::NotAcquired;
        return -1;
    }
    result = EInputResult::Ok;
    return queue->Pop(pBuffer, capacity);
}

size_t PendingInputRecords(EInputDevice device, int index)
{
    CRecordQueue* queue = QueueOf(device, index);
    return queue ? queue->Count() : 0;
}

// Reading the count sets it back to 0, so each loss is reported once.
uint32_t TakeLostInputRecords(EInputDevice device, int index)
{
    CRecordQueue* queue = QueueOf(device, index);
    return queue ? queue->TakeLost() : 0;
}

// --- Joysticks -------------------------------------------------------------------------------------

int OpenJoysticks(int maxCount)
{
    // The old slots go first, with their waiting records, axis ranges and acquired state; callers
    // must acquire the joysticks and set their ranges again.
    CloseJoysticks();
    if (!(g_uSubsystems & SDL_INIT_JOYSTICK))
        return 0;
    const int attached = SDL_NumJoysticks();
    for (int i = 0; i < attached && int(g_apJoysticks.size()) < maxCount; ++i)
    {
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        // A device that does not open takes no slot, so slots may differ from SDL's device
        // indices: when device 0 fails, device 1 becomes slot 0.
        if (!joystick)
            continue;
        auto slot = std::make_unique<SJoystickSlot>();
        slot->m_pJoystick = joystick;
        slot->m_iInstance = SDL_JoystickInstanceID(joystick);
        g_apJoysticks.push_back(std::move(slot));
    }
    return int(g_apJoysticks.size());
}

void CloseJoysticks()
{
    for (auto& slot : g_apJoysticks)
        SDL_JoystickClose(slot->m_pJoystick);
    g_apJoysticks.clear();
}

// Empty both for an unknown slot and for a joystick without a name.
std::string JoystickName(int slot)
{
    SJoystickSlot* joystick = JoystickSlot(slot);
    const char* name = joystick ? SDL_JoystickName(joystick->m_pJoystick) : nullptr;
    return name ? name : "";
}

bool IsJoystickAttached(int slot)
{
    SJoystickSlot* joystick = JoystickSlot(slot);
    return joystick && joystick->m_bAttached;
}

// The range must not be empty or reversed. It applies to events routed from now on; records
// already queued keep the values they were scaled to.
bool SetJoystickAxisRange(int slot, int axis, int32_t iMin, int32_t iMax)
{
    SJoystickSlot* joystick = JoystickSlot(slot);
    if (!joystick || axis < 0 || axis >= JoystickAxisCount || iMin >= iMax)
        return false;
    joystick->m_aiMin[axis] = iMin;
    joystick->m_aiMax[axis] = iMax;
    return true;
}

// --- Force feedback ------------------------------------------------------------------------------

namespace
{
// Owns the SDL haptic handle and at most drives one constant force: CreateConstantForce must
// succeed before SetConstantForce does anything.
class CHapticDevice final : public CForceFeedbackDevice
{
public:
    explicit CHapticDevice(SDL_Haptic* pHaptic) : m_pHaptic(pHaptic) {}
    ~CHapticDevice() override { SDL_HapticClose(m_pHaptic); }

    // The names come in the order of the table below, for the effect bits the device reports.
    std::vector<std::string> EffectNames() const override
    {
        static constexpr struct
        {
            unsigned int m_uBit;
            const char* m_sName;
        } Effects[] = {
            {SDL_HAPTIC_CONSTANT, "Constant Force"}, {SDL_HAPTIC_SINE, "Sine"},
            {SDL_HAPTIC_TRIANGLE, "Triangle"},       {SDL_HAPTIC_SAWTOOTHUP, "Sawtooth Up"},
            {SDL_HAPTIC_SAWTOOTHDOWN, "Sawtooth Down"}, {SDL_HAPTIC_RAMP, "Ramp Force"},
            {SDL_HAPTIC_SPRING, "Spring"},           {SDL_HAPTIC_DAMPER, "Damper"},
            {SDL_HAPTIC_INERTIA, "Inertia"},         {SDL_HAPTIC_FRICTION, "Friction"},
        };
        std::vector<std::string> names;
        const unsigned int supported = SDL_HapticQuery(m_pHaptic);
        for (const auto& effect : Effects)
            if (supported & effect.m_uBit)
                names.emplace_back(effect.m_sName);
        return names;
    }

    bool CreateConstantForce() override
    {
        if (!(SDL_HapticQuery(m_pHaptic) & SDL_HAPTIC_CONSTANT))
            return false;
        m_Effect = {};
        m_Effect.type = SDL_HAPTIC_CONSTANT;
        // Cartesian, so that dir[0] and dir[1] are the X and Y that SetConstantForce fills in.
        m_Effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        // Once run, the force lasts until it is changed or stopped.
        m_Effect.constant.length = SDL_HAPTIC_INFINITY;
        // Loads the effect without running it. A failure gives a negative id, which
        // SetConstantForce refuses.
        m_iEffect = SDL_HapticNewEffect(m_pHaptic, &m_Effect);
        return m_iEffect >= 0;
    }

    bool SetConstantForce(int32_t iDirectionX, int32_t iDirectionY, int32_t iMagnitude) override
    {
        if (m_iEffect < 0)
            return false;
        m_Effect.constant.direction.dir[0] = iDirectionX;
        m_Effect.constant.direction.dir[1] = iDirectionY;
        m_Effect.constant.level = HapticLevel(iMagnitude);
        // The update hands over the new direction and level, and the run starts the effect, which
        // was only loaded at first; both must succeed.
        return SDL_HapticUpdateEffect(m_pHaptic, m_iEffect, &m_Effect) == 0 &&
               SDL_HapticRunEffect(m_pHaptic, m_iEffect, 1) == 0;
    }

    // False also when the device has no autocentering to turn off.
    bool DisableAutocenter() override
    {
        return (SDL_HapticQuery(m_pHaptic) & SDL_HAPTIC_AUTOCENTER) && SDL_HapticSetAutocenter(m_pHaptic, 0) == 0;
    }

private:
    SDL_Haptic* m_pHaptic;
    SDL_HapticEffect m_Effect {};
    int m_iEffect = -1;
};
} // namespace

// The caller owns the device and should destroy it before the joystick is closed, as SDL asks of a
// haptic opened from a joystick.
std::unique_ptr<CForceFeedbackDevice> OpenForceFeedback(int slot)
{
    // An opener that was set answers for all slots, without a look at the joysticks or SDL.
    if (g_pForceFeedbackOpener)
        return g_pForceFeedbackOpener(slot);
    SJoystickSlot* joystick = JoystickSlot(slot);
    if (!joystick || !(g_uSubsystems & SDL_INIT_HAPTIC) || SDL_JoystickIsHaptic(joystick->m_pJoystick) != SDL_TRUE)
        return nullptr;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick->m_pJoystick);
    if (!haptic)
        return nullptr;
    return std::make_unique<CHapticDevice>(haptic);
}

// Maps 0 to 10000 onto SDL's 0 to 32767, rounding down: 5000 gives 16383. Negative magnitudes
// become 0 and those above 10000 stay at 32767. The product is taken in 64 bits, as a magnitude
// above 65538 would overflow 32.
int16_t HapticLevel(int32_t iMagnitude)
{
    const int64_t level = int64_t(iMagnitude) * 32767 / 10000;
    return int16_t(std::clamp<int64_t>(level, 0, 32767));
}

void SetForceFeedbackOpener(FForceFeedbackOpener pOpener)
{
    g_pForceFeedbackOpener = pOpener;
}

// --- Test seams ----------------------------------------------------------------------------------

namespace
{
// Injected events go through SDL's own queue like real ones, so they reach a device's ring at the
// next PumpInputEvents. False without users, or when SDL filters the event out or fails.
bool Push(SDL_Event& event)
{
    return g_iUsers > 0 && SDL_PushEvent(&event) == 1;
}
} // namespace

// With bRepeat the event is one that RouteInputEvent drops, as it does a held key's.
bool InjectKeyEvent(int32_t scanCode, bool bPressed, bool bRepeat)
{
    SDL_Event event {};
    event.type = bPressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = bPressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = bRepeat ? 1 : 0;
    event.key.keysym.scancode = SDL_Scancode(scanCode);
    return Push(event);
}

bool InjectMouseMotion(int32_t dx, int32_t dy)
{
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return Push(event);
}

bool InjectMouseWheel(int32_t notches)
{
    SDL_Event event {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return Push(event);
}

// The button is SDL's number (1 left, 2 middle, 3 right), not the engine's.
bool InjectMouseButton(int32_t button, bool bPressed)
{
    SDL_Event event {};
    event.type = bPressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = Uint8(button);
    event.button.state = bPressed ? SDL_PRESSED : SDL_RELEASED;
    return Push(event);
}

// Returns SDL's device index, which DetachVirtualJoystick takes, or -1. It is no slot:
// OpenJoysticks must run afterwards to give the joystick one.
int AttachVirtualJoystick(int axes, int buttons)
{
    if (!(g_uSubsystems & SDL_INIT_JOYSTICK))
        return -1;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = Uint16(axes);
    desc.nbuttons = Uint16(buttons);
    desc.name = "Virtual test joystick";
    return SDL_JoystickAttachVirtualEx(&desc);
}

// Takes a slot, not the number from AttachVirtualJoystick. The value arrives as an SDL axis event
// and is scaled to the slot's range when that is routed.
bool SetVirtualJoystickAxis(int slot, int axis, int16_t value)
{
    SJoystickSlot* joystick = JoystickSlot(slot);
    return joystick && SDL_JoystickSetVirtualAxis(joystick->m_pJoystick, axis, value) == 0;
}

bool SetVirtualJoystickButton(int slot, int button, bool bPressed)
{
    SJoystickSlot* joystick = JoystickSlot(slot);
    return joystick &&
           SDL_JoystickSetVirtualButton(joystick->m_pJoystick, button, bPressed ? SDL_PRESSED : SDL_RELEASED) == 0;
}

// The slot of an open joystick stays; it counts as detached once the removal event has been
// routed.
void DetachVirtualJoystick(int number)
{
    if (g_uSubsystems & SDL_INIT_JOYSTICK)
        SDL_JoystickDetachVirtual(number);
}
