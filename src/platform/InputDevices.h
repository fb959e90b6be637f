#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Buffered input devices: the keyboard, the mouse and the joysticks, each with its own queue of
// event records that the input manager reads once per update step. The window system's events
// are moved into the queues as they arrive (by the message queue, and by PumpInputEvents before
// each read), only while the device is acquired. Main thread only.

// One buffered event, in the form the input manager processes and records (16 bytes in a file).
struct SInputRecord
{
    // Keyboard: the key code (KeyCodes.h). Mouse: 0 x, 4 y, 8 wheel, 12 to 15 buttons 0 to 3.
    // Joystick: 0, 4, 8 the x, y and z axes, 12, 16, 20 their rotations, 0x30 + i button i.
    uint32_t m_uOffset = 0;
    // Keys and buttons: 0x80 while pressed. Mouse axes: the signed movement (the wheel in steps
    // of 120). Joystick axes: the position in the axis's range.
    uint32_t m_uData = 0;
    uint32_t m_uTime = 0;      // tick count (platform/Clock.h) when the event arrived, ms
    uint32_t m_uSequence = 0;  // one count for all devices, in the order the events arrived
};

enum class EInputDevice : int32_t
{
    Keyboard,
    Mouse,
    Joystick,
};

enum class EInputResult : int32_t
{
    Ok,
    NotAcquired,  // the device is not acquired (the window has not got the focus)
    InputLost,    // the device is gone (a joystick was unplugged)
    NoDevice,     // no such device was opened
};

// Mouse record offsets and the joystick layout.
constexpr uint32_t MouseOffsetX = 0;
constexpr uint32_t MouseOffsetY = 4;
constexpr uint32_t MouseOffsetWheel = 8;
constexpr uint32_t MouseOffsetButton0 = 12;
constexpr uint32_t MouseButtonCount = 4;
constexpr int JoystickAxisCount = 6;
constexpr uint32_t JoystickOffsetButton0 = 0x30;
constexpr uint32_t JoystickButtonCount = 32;
// A wheel notch, in the units of the wheel's movement.
constexpr int32_t WheelDelta = 120;
// The queue of a device holds this many records; events beyond are refused and counted.
constexpr size_t InputQueueCapacity = 4096;

// Opens the event source (counted: the last CloseInputDevices shuts it). The sequence count
// starts again at 1 when the first user opens it. false when the events cannot be had.
bool OpenInputDevices();
void CloseInputDevices();
// Moves the window system's waiting device events into the queues.
void PumpInputEvents();

// Devices are named by kind and index (0 for the keyboard and the mouse; the joystick's slot).
// Acquiring empties the queue and starts taking events; an exclusive mouse is held by the window
// (relative motion, no cursor). Unacquiring stops and empties it. false for a device that is not
// there or is gone.
bool AcquireInputDevice(EInputDevice device, int index, bool bExclusive);
void UnacquireInputDevice(EInputDevice device, int index);
bool IsInputDeviceAcquired(EInputDevice device, int index);

// Takes up to capacity records, oldest first; the rest wait for the next read. -> the count, or
// -1 with the reason when the device cannot be read.
int ReadInputRecords(EInputDevice device, int index, SInputRecord* pBuffer, int capacity, EInputResult& result);
// Records still waiting in the device's queue.
size_t PendingInputRecords(EInputDevice device, int index);
// Events the full queue refused since the last call.
uint32_t TakeLostInputRecords(EInputDevice device, int index);

// --- Joysticks -----------------------------------------------------------------------------------
// Opens every joystick attached now, in the window system's order, as slots 0, 1, ... up to
// maxCount; -> how many. Joysticks plugged in later are not taken until the next call.
int OpenJoysticks(int maxCount);
void CloseJoysticks();
std::string JoystickName(int slot);
// False once the joystick has been unplugged.
bool IsJoystickAttached(int slot);
// The range axis (0 to 5) reports positions in: the device's full travel maps onto [min, max].
// Until set an axis reports 0 to 65535.
bool SetJoystickAxisRange(int slot, int axis, int32_t iMin, int32_t iMax);

// One joystick's force-feedback motor, playing one constant force.
class CForceFeedbackDevice
{
public:
    virtual ~CForceFeedbackDevice() = default;
    // The names of the effects the device can play.
    virtual std::vector<std::string> EffectNames() const = 0;
    // Makes the constant-force effect (magnitude 0, pushing nowhere, lasting until changed).
    virtual bool CreateConstantForce() = 0;
    // The effect's direction (x and y, any scale) and magnitude (10000 is full force; larger
    // values are held at full), then (re)starts it.
    virtual bool SetConstantForce(int32_t iDirectionX, int32_t iDirectionY, int32_t iMagnitude) = 0;
    // Switches the device's own centring spring off.
    virtual bool DisableAutocenter() = 0;
};

// The motor of a joystick slot; null when the joystick has none that plays a constant force.
std::unique_ptr<CForceFeedbackDevice> OpenForceFeedback(int slot);
// A magnitude in 1/10000 of full force as the window system's 16-bit level (held at 32767).
int16_t HapticLevel(int32_t iMagnitude);
// Test seam: OpenForceFeedback asks this instead (null: the real devices again).
using FForceFeedbackOpener = std::unique_ptr<CForceFeedbackDevice> (*)(int slot);
void SetForceFeedbackOpener(FForceFeedbackOpener pOpener);

// --- Test seams: the window system's own events, made and queued as a device would -------------
// Each needs OpenInputDevices. Scan codes are the window system's (ScanCodeFromKeyCode);
// buttons 1 left, 2 middle, 3 right, 4 and 5 the side buttons.
bool InjectKeyEvent(int32_t scanCode, bool bPressed, bool bRepeat = false);
bool InjectMouseMotion(int32_t dx, int32_t dy);
bool InjectMouseWheel(int32_t notches);
bool InjectMouseButton(int32_t button, bool bPressed);
// A joystick of the window system's own making with the axes and buttons; it is taken by the
// next OpenJoysticks. -> its number for the calls below, -1 when it cannot be made.
int AttachVirtualJoystick(int axes, int buttons);
// Moves an axis (-32768 to 32767) or a button of the virtual joystick now open in that slot.
bool SetVirtualJoystickAxis(int slot, int axis, int16_t value);
bool SetVirtualJoystickButton(int slot, int button, bool bPressed);
// Unplugs a virtual joystick.
void DetachVirtualJoystick(int number);

// The message queue hands the window system's events here first: device events go to their
// queues (true), anything else is left to it (false).
union SDL_Event;
bool RouteInputEvent(const SDL_Event& event);
