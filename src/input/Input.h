#pragma once

// Input: everything other subsystems may use, each with its contract. Main thread only.
//
// The input manager reads the keyboard, the mouse and the joysticks once per simulation step and
// hands every event, in a fixed order, to the console, the parameter editor, the Java objects
// that asked for that kind of event (the request natives) and the key receivers (the sprite
// displays of the active levels). It can record the keyboard and the mouse into a file and play
// such a file back under the fixed step the game sets for it.
#include "script/ScriptTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGSObject;
class CInputRecordFile;
class CJoystick;
class CKeyboardDevice;
class CMouseDevice;
class CWindow;

// What receives the events nobody else takes: a level's sprite display, added while the level
// is active. Movements come as the manager delivers them to Java (mouse movement negated).
class CKeyReceiver
{
public:
    // A key: its key code (platform/KeyCodes.h), pressed or released, its UTF-16 character (0
    // for none).
    virtual void OnKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter) = 0;
    // Mouse axis 0 x, 1 y, 2 wheel, and the movement.
    virtual void OnMouseAxis(int32_t iAxis, int32_t iMovement) = 0;
    // Mouse button 0 to 3; 1 pressed, 0 released.
    virtual void OnMouseButton(int32_t iButton, int32_t iPressed) = 0;
    // Joystick number, axis 0 to 5 and its position (times 0.001).
    virtual void OnJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue) = 0;
    // Joystick number, button 0 to 31; 1 pressed, 0 released.
    virtual void OnJoyButton(int32_t iJoystick, int32_t iButton, int32_t iPressed) = 0;

protected:
    ~CKeyReceiver() = default;
};

// What the input manager asks of the program (the game implements it). Without one, SysRq and
// Scroll Lock do nothing but their routing.
class CInputHost
{
public:
    // SysRq: a screenshot of the frame.
    virtual void TakeScreenshot() = 0;
    // Scroll Lock while recording or playing back: AVI capture on or off.
    virtual void ToggleAVICapture() = 0;
    // Scroll Lock: the number of loaded levels, written to the debugger output.
    virtual int GetLevelCount() const = 0;
    // A dedicated server shares the mouse with the desktop (no exclusive hold).
    virtual bool IsDedicatedServer() const = 0;

protected:
    ~CInputHost() = default;
};

// The input manager of the game window. The game makes one at start-up, keeps it in g_pInput
// and deletes it at shutdown.
class CInput
{
public:
    // Modes of OpenRecordFile.
    enum ERecordMode : int
    {
        RecordNone = 0,
        RecordPlayBack = 1,
        RecordWrite = 2,
    };
    // The five request lists, in the order the natives name them.
    enum ERequest : int
    {
        RequestKey,
        RequestMouseAxis,
        RequestMouseButton,
        RequestJoyAxis,
        RequestJoyButton,
        RequestCount,
    };
    static constexpr uint32_t MaxJoysticks = 32;
    // Events a device hands over per poll; more wait for the next poll.
    static constexpr int EventBufferSize = 256;
    // Room reserved in each request list, so that registrations in play do not reallocate.
    static constexpr size_t ReservedRequests = 100;

    // Opens the devices of the window and acquires them (Initialize); pHost may be null.
    explicit CInput(CWindow* pWindow, CInputHost* pHost = nullptr);
    virtual ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // Opens the keyboard, the mouse and every attached joystick and acquires them. -> 0, or the
    // result code of the step that failed (reported; the later steps do not run). Called again
    // after a video-mode change re-created the window.
    int Initialize(CWindow* pWindow);
    // Closes every device (before the window is destroyed for a mode change; the request lists,
    // the receivers and the record file stay).
    void Release();

    // The window gained / lost the focus: devices are read only while acquired.
    void Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_bAcquired; }

    // Plays back (RecordPlayBack, "rb") or records (RecordWrite, "wb") the keyboard and the
    // mouse in a file, before the first Update. true for RecordNone; false, reported, when the
    // file cannot be opened (the mode stays: Scroll Lock still toggles AVI capture).
    bool OpenRecordFile(int iMode, const char* fileName);
    int GetRecordMode() const { return m_iRecordMode; }
    // The file is open for recording or playing back (playback ends with the file's records).
    bool IsRecordFileOpen() const;

    // One poll of the keyboard, the mouse and each joystick, in that order, once per simulation
    // step; delivers the events to their takers.
    void Update();

    // A level's sprite display is given the events nobody else takes while the level is active.
    // Adding fills the first empty place (a receiver added twice gets every event twice);
    // removing empties every place that holds it.
    void AddKeyReceiver(CKeyReceiver* pReceiver);
    void RemoveKeyReceiver(CKeyReceiver* pReceiver);
    const std::vector<CKeyReceiver*>& GetKeyReceivers() const { return m_apReceivers; }

    // --- Requests of Java objects (the Register...Request natives) ---------------------------
    // Adds the object to the list once (first empty place, else at the end) and sets its input
    // registration flag; removing empties its places (the flag stays).
    void Register(ERequest eList, CGSObject* pObject);
    void Unregister(ERequest eList, CGSObject* pObject);
    // Clears the flag and empties the object's places in all five lists (its destructor calls it).
    void RemoveRequests(CGSObject* pObject);
    const std::vector<CGSObject*>& GetRequests(ERequest eList) const { return m_aapRequests[eList]; }

    // --- Devices -------------------------------------------------------------------------------
    uint32_t GetJoystickCount() const { return m_uJoystickCount; }
    CJoystick* GetJoystick(uint32_t index) const { return index < m_uJoystickCount ? m_apJoysticks[index] : nullptr; }
    // The joystick being polled: its events carry this number.
    uint32_t GetCurrentJoystick() const { return m_uCurrentJoystick; }
    CInputHost* GetHost() const { return m_pHost; }
    CInputRecordFile& GetRecordFile() { return *m_pRecordFile; }
    // Force feedback, for games that want it (the engine itself plays nothing): the named effect
    // of the force file with a direction on the first joystick (false when it has no such
    // effect), and the force file read again by every joystick with a motor.
    bool PlayForceEffect(const char* name, float x, float y);
    void ReloadForceEffects();
    // How many lines Up and Down scroll the console: 5 while Left Ctrl is held, else 1.
    int32_t GetConsoleScrollStep() const { return m_iConsoleScrollStep; }

    // --- Delivery (the devices call these) -------------------------------------------------
    // A key through the routing table: the parameter editor, the console or Java and the
    // receivers, by who is shown. character is the key's byte (OEM code page).
    void RouteKey(int32_t iKeyCode, bool bPressed, char character);
    // Java's request list of the kind, then every receiver.
    void DeliverKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter);
    void DeliverMouseAxis(int32_t iAxis, int32_t iMovement);
    void DeliverMouseButton(int32_t iButton, bool bPressed);
    void DeliverJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue);
    void DeliverJoyButton(int32_t iJoystick, int32_t iButton, bool bPressed);

    // --- Java ------------------------------------------------------------------------------------
    // The ten request natives on GameObject and the handlers 32 to 36.
    static void RegisterNatives();
    static void JAVA_RegisterKeyRequest(JNIEnv* env, jobject self);
    static void JAVA_UnregisterKeyRequest(JNIEnv* env, jobject self);
    static void JAVA_RegisterMouseAxisRequest(JNIEnv* env, jobject self);
    static void JAVA_UnregisterMouseAxisRequest(JNIEnv* env, jobject self);
    static void JAVA_RegisterMouseButtonRequest(JNIEnv* env, jobject self);
    static void JAVA_UnregisterMouseButtonRequest(JNIEnv* env, jobject self);
    static void JAVA_RegisterJoyAxisRequest(JNIEnv* env, jobject self);
    static void JAVA_UnregisterJoyAxisRequest(JNIEnv* env, jobject self);
    static void JAVA_RegisterJoyButtonRequest(JNIEnv* env, jobject self);
    static void JAVA_UnregisterJoyButtonRequest(JNIEnv* env, jobject self);

private:
    void ConsoleKey(int32_t iKeyCode, bool bPressed, char character);
    void ReleaseDevices();

    // A handler that changes the video mode releases and sets up the devices again from inside a
    // poll: that waits until the poll has ended, so no device goes while it is being read.
    bool m_bPolling = false;
    bool m_bReleasePending = false;
    bool m_bInitializePending = false;

    CKeyboardDevice* m_pKeyboard = nullptr;
    CMouseDevice* m_pMouse = nullptr;
    uint32_t m_uJoystickCount = 0;
    CJoystick* m_apJoysticks[MaxJoysticks] = {};
    bool m_bDevicesOpen = false;
    CWindow* m_pWindow;
    CInputHost* m_pHost;
    std::vector<CKeyReceiver*> m_apReceivers;
    std::unique_ptr<CInputRecordFile> m_pRecordFile;
    int m_iRecordMode = RecordNone;
    uint32_t m_uCurrentJoystick = 0;
    std::vector<CGSObject*> m_aapRequests[RequestCount];
    int32_t m_iConsoleScrollStep = 1;
    bool m_bAcquired = false;
};

// The game's input manager, or null while there is none.
extern CInput* g_pInput;

// The text of a device result code, as the DirectInput result table names it: "OK", "Buffer
// overflowed", ...; "dinput returned unrecognized error" for a code it lacks.
const char* DInputErrorText(uint32_t code);
