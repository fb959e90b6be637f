/*
 * Owns the keyboard, mouse and joysticks and carries their events to script objects and native
 * receivers. Update pumps the system events and polls the devices, which are handed this object to
 * report to; the Deliver methods then walk the request list of the event kind and the receivers.
 * RouteKey first offers a key to the console and the parameter editor. Because handlers run in the
 * middle of a poll, releasing or opening devices is put off until the poll ends, and list entries
 * are blanked instead of erased.
 */
#include "input/Input.h"

#include "core/Console.h"
#include "core/Log.h"
#include "input/InputDevice.h"
#include "input/InputRecordFile.h"
#include "input/Joystick.h"
#include "platform/CodePage.h"
#include "script/Script.h"

#include <algorithm>
#include <array>

CInput* g_pInput = nullptr;

namespace
{
// The manager the object model's destructor reaches through its import.
CInput* g_pRequestsOwner = nullptr;

// A plain function, since the script import holds a function pointer that carries no object; the
// owner is found through the global.
void RemoveRequestsOfObject(CGSObject* object)
{
    if (g_pRequestsOwner)
        g_pRequestsOwner->RemoveRequests(object);
}

// The UTF-16 character of each byte of the OEM code page, made once.
char16_t OemCharacter(char character)
{
    // Byte 0 keeps the character 0, and so does a byte that converts to nothing. The loop counts
    // in int, as an 8-bit counter could never reach 256.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> characters {};
        for (int byte = 1; byte < 256; ++byte)
        {
            const char c = char(byte);
            const std::u16string text = CodePageToUtf16(std::string_view(&c, 1), ECodePage::Oem852);
            characters[size_t(byte)] = text.empty() ? u'\0' : text[0];
        }
        return characters;
    }();
    // Where char is signed, bytes from 128 up are negative; the cast brings them back to 128 to
    // 255 before indexing.
    return table[uint8_t(character)];
}

// Keeps the code part of a result for the log: 0x80004005 becomes 0x4005.
constexpr uint32_t LowBits(uint32_t code)
{
    return code & 0xFFFF;
}
} // namespace

CInput::CInput(CWindow* pWindow, CInputHost* pHost)
    : m_pWindow(pWindow)
    , m_pHost(pHost)
    , m_pRecordFile(std::make_unique<CInputRecordFile>())
{
    // The result is not looked at: without devices the object still exists and takes
    // registrations, and Update simply returns.
    Initialize(pWindow);
    for (std::vector<CGSObject*>& list : m_aapRequests)
        list.reserve(ReservedRequests);
    g_pRequestsOwner = this;
    ScriptImports().m_pfnRemoveInputRequests = RemoveRequestsOfObject;
}

CInput::~CInput()
{
    m_pRecordFile->Close();
    for (std::vector<CGSObject*>& list : m_aapRequests)
        list.clear();
    // With the flag cleared, Release frees the devices at once instead of leaving it to an Update
    // that will not come.
    m_bPolling = false;
    Release();
    m_apReceivers.clear();
    // A CInput created later has taken over the import; in that case it must stay connected to the
    // newer one.
    if (g_pRequestsOwner == this)
    {
        g_pRequestsOwner = nullptr;
        ScriptImports().m_pfnRemoveInputRequests = nullptr;
    }
}

int CInput::Initialize(CWindow* pWindow)
{
    // Stored before the polling test, so a postponed call opens the devices with the window asked
    // for last.
    m_pWindow = pWindow;
    if (m_bPolling)
    {
        // Called from a handler, this must not delete the device whose Poll is still on the stack.
        // The 0 returned here means postponed, not opened.
        m_bInitializePending = true;
        return 0;
    }
    if (m_bDevicesOpen)
        ReleaseDevices();
    ConsolePrintf("[CInput::Initialize] Initializing input devices\n");
    if (!OpenInputDevices())
    {
        CrashLogPrintf("CInput::Initialize(): DirectInput object creation failed (error code 0x%x)\n\n",
                       LowBits(InputResultGeneric));
        CrashLogPrintf("%s\n", DInputErrorText(InputResultGeneric));
        // The open flag is still false at this point, which keeps Update from polling.
        return int(InputResultGeneric);
    }
    m_bDevicesOpen = true;

    m_pKeyboard = new CKeyboardDevice;
    m_pKeyboard->Acquire(false);
    // A dedicated server shares the mouse with the desktop; a game holds it while it has focus.
    m_pMouse = new CMouseDevice;
    m_pMouse->Acquire(!(m_pHost && m_pHost->IsDedicatedServer()));

    m_uJoystickCount = 0;
    std::fill(std::begin(m_apJoysticks), std::end(m_apJoysticks), nullptr);
    const int attached = OpenJoysticks(int(MaxJoysticks));
    if (attached == 0)
        ConsolePrintf("[CInput::Initialize] no joystick is attached\n");
    for (int i = 0; i < attached; ++i)
    {
        ConsolePrintf("[EnumJoysticksCallback] Joystick found ! Adding it to joystick table\n");
        // The count moves with the table, so entries below it are non-null; the loops over
        // joysticks rely on that and do not test.
        m_apJoysticks[m_uJoystickCount++] = new CJoystick(i);
    }
    for (uint32_t i = 0; i < m_uJoystickCount; ++i)
    {
        ConsolePrintf("Joystick reacquired\n");
        m_apJoysticks[i]->Acquire(true);
    }
    m_bAcquired = true;
    return 0;
}

// Frees the devices without asking whether a poll is running; Release and Initialize do that test.
// Pointers are set to null and the count to zero, so a second call does nothing.
void CInput::ReleaseDevices()
{
    delete m_pMouse;
    m_pMouse = nullptr;
    delete m_pKeyboard;
    m_pKeyboard = nullptr;
    for (uint32_t i = 0; i < m_uJoystickCount; ++i)
    {
        delete m_apJoysticks[i];
        m_apJoysticks[i] = nullptr;
    }
    m_uJoystickCount = 0;
    if (m_bDevicesOpen)
    {
        // The joystick objects are deleted before the systems beneath them are closed.
        CloseJoysticks();
        CloseInputDevices();
    }
    m_bDevicesOpen = false;
    m_bAcquired = false;
}

void CInput::Release()
{
    if (m_bPolling)
    {
        m_bReleasePending = true;
        // The later request wins: a release cancels an initialization asked for earlier in the
        // same poll. An Initialize after it leaves both pending, and Update carries out the
        // release first.
        m_bInitializePending = false;
        return;
    }
    ReleaseDevices();
}

void CInput::Acquire()
{
    for (uint32_t i = 0; i < m_uJoystickCount; ++i)
        m_apJoysticks[i]->Acquire(true);
    // Uses the same test as Initialize, so regaining the devices does not change how the mouse is
    // held. Keyboard and mouse are null when the devices never opened.
    if (m_pMouse)
        m_pMouse->Acquire(!(m_pHost && m_pHost->IsDedicatedServer()));
    if (m_pKeyboard)
        m_pKeyboard->Acquire(false);
    m_bAcquired = true;
}

void CInput::Unacquire()
{
    for (uint32_t i = 0; i < m_uJoystickCount; ++i)
        m_apJoysticks[i]->Unacquire();
    if (m_pKeyboard)
        m_pKeyboard->Unacquire();
    if (m_pMouse)
        m_pMouse->Unacquire();
    m_bAcquired = false;
}

bool CInput::OpenRecordFile(int iMode, const char* fileName)
{
    m_iRecordMode = iMode;
    return m_pRecordFile->Open(fileName, iMode);
}

bool CInput::IsRecordFileOpen() const
{
    return m_pRecordFile->IsOpen();
}

void CInput::Update()
{
    // The second test stops a handler that calls Update from starting a poll inside the poll.
    if (!m_bDevicesOpen || m_bPolling)
        return;
    PumpInputEvents();
    m_bPolling = true;
    {
        // Java may delete objects, its own included, from inside its input handlers.
        CDeferredDeleteScope deferDeletes;
        // The device pointers stay valid through this block, since Release and Initialize merely
        // set their pending flags while m_bPolling is true.
        if (m_pKeyboard)
            m_pKeyboard->Poll(*this);
        if (m_pMouse)
            m_pMouse->Poll(*this);
        for (uint32_t i = 0; i < m_uJoystickCount; ++i)
        {
            // Set before the poll, so that during it the field names the joystick whose events are
            // being reported.
            m_uCurrentJoystick = i;
            m_apJoysticks[i]->Poll(*this);
        }
    }
    // Cleared before the pending work, because Initialize would otherwise postpone itself again.
    // It is still set when the deferred delete scope closes.
    m_bPolling = false;
    if (m_bReleasePending)
    {
        m_bReleasePending = false;
        ReleaseDevices();
    }
    if (m_bInitializePending)
    {
        m_bInitializePending = false;
        Initialize(m_pWindow);
    }
}

bool CInput::PlayForceEffect(const char* name, float x, float y)
{
    // Effects play on the first joystick alone. The count is tested first, as the entry is null
    // without joysticks; the result is then false.
    return m_uJoystickCount > 0 && m_apJoysticks[0]->GetEffects().Play(name, x, y);
}

void CInput::ReloadForceEffects()
{
    for (uint32_t i = 0; i < m_uJoystickCount; ++i)
        if (m_apJoysticks[i]->HasForceFeedback())
            m_apJoysticks[i]->GetEffects().Load(CForceEffectSet::DefaultPath);
}

// ---------------------------------------------------------------------------------------------
// Receivers and requests

void CInput::AddKeyReceiver(CKeyReceiver* pReceiver)
{
    // Reuses a blanked place before growing the list. Unlike Register it does not look for
    // duplicates, so a receiver added twice hears events twice.
    auto empty = std::find(m_apReceivers.begin(), m_apReceivers.end(), nullptr);
    if (empty != m_apReceivers.end())
        *empty = pReceiver;
    else
        m_apReceivers.push_back(pReceiver);
}

void CInput::RemoveKeyReceiver(CKeyReceiver* pReceiver)
{
    // Places are emptied, never taken out: a delivery walking the list keeps its position.
    std::replace(m_apReceivers.begin(), m_apReceivers.end(), pReceiver, static_cast<CKeyReceiver*>(nullptr));
}

void CInput::Register(ERequest eList, CGSObject* pObject)
{
    std::vector<CGSObject*>& list = m_aapRequests[eList];
    // Null is turned away because it marks a free place in the list, and an object already listed
    // is not added again, so it gets an event once.
    if (!pObject || std::find(list.begin(), list.end(), pObject) != list.end())
        return;
    pObject->SetRegisteredFlag(CGSObject::RegisteredInput);
    auto empty = std::find(list.begin(), list.end(), nullptr);
    // An object put in a free place before the position of a running delivery misses the current
    // event; one placed after it still gets it.
    if (empty != list.end())
        *empty = pObject;
    else
        list.push_back(pObject);
}

// Leaves the registered flag on the object, which may still stand in another request list;
// RemoveRequests clears the flag when it takes the object out of all of them.
void CInput::Unregister(ERequest eList, CGSObject* pObject)
{
    std::vector<CGSObject*>& list = m_aapRequests[eList];
    std::replace(list.begin(), list.end(), pObject, static_cast<CGSObject*>(nullptr));
}

void CInput::RemoveRequests(CGSObject* pObject)
{
    if (!pObject)
        return;
    pObject->ClearRegisteredFlag(CGSObject::RegisteredInput);
    for (int list = 0; list < RequestCount; ++list)
        Unregister(ERequest(list), pObject);
}

// ---------------------------------------------------------------------------------------------
// Delivery

namespace
{
// Every live object of the list, then every receiver, walked by position and read again after each
// call: a handler may register or unregister objects, and a new entry behind the current one gets
// the current event too.
template <class FJava, class FReceiver>
void Deliver(const std::vector<CGSObject*>& objects, const std::vector<CKeyReceiver*>& receivers, FJava callJava,
             FReceiver callReceiver)
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (CGSObject* object = objects[i]; object && !object->IsDoomed())
            callJava(*object);
    for (size_t i = 0; i < receivers.size(); ++i)
        if (CKeyReceiver* receiver = receivers[i])
            callReceiver(*receiver);
}
} // namespace

void CInput::DeliverKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter)
{
    Deliver(
        m_aapRequests[RequestKey], m_apReceivers,
        [&](CGSObject& object) { object.CallHandler(HandlerOnInputKey, iKeyCode, int(bPressed), int(wCharacter)); },
        [&](CKeyReceiver& receiver) { receiver.OnKey(iKeyCode, bPressed, wCharacter); });
}

void CInput::DeliverMouseAxis(int32_t iAxis, int32_t iMovement)
{
    Deliver(
        m_aapRequests[RequestMouseAxis], m_apReceivers,
        [&](CGSObject& object) { object.CallHandler(HandlerOnInputMouseAxis, iAxis, iMovement); },
        [&](CKeyReceiver& receiver) { receiver.OnMouseAxis(iAxis, iMovement); });
}

void CInput::DeliverMouseButton(int32_t iButton, bool bPressed)
{
    // Java hears 128 for a press, the receivers 1.
    Deliver(
        m_aapRequests[RequestMouseButton], m_apReceivers,
        [&](CGSObject& object) { object.CallHandler(HandlerOnInputMouseButton, iButton, bPressed ? 128 : 0); },
        [&](CKeyReceiver& receiver) { receiver.OnMouseButton(iButton, bPressed ? 1 : 0); });
}

void CInput::DeliverJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue)
{
    Deliver(
        m_aapRequests[RequestJoyAxis], m_apReceivers,
        [&](CGSObject& object) { object.CallHandler(HandlerOnInputJoyAxis, iJoystick, iAxis, double(fValue)); },
        [&](CKeyReceiver& receiver) { receiver.OnJoyAxis(iJoystick, iAxis, fValue); });
}

void CInput::DeliverJoyButton(int32_t iJoystick, int32_t iButton, bool bPressed)
{
    Deliver(
        m_aapRequests[RequestJoyButton], m_apReceivers,
        [&](CGSObject& object) { object.CallHandler(HandlerOnInputJoyButton, iJoystick, iButton, int(bPressed)); },
        [&](CKeyReceiver& receiver) { receiver.OnJoyButton(iJoystick, iButton, bPressed ? 1 : 0); });
}

void CInput::RouteKey(int32_t iKeyCode, bool bPressed, char character)
{
    // The console key shows and hides the console whoever has the keys, and goes nowhere else.
    CConsole& console = CConsole::Instance();
    // Handled before the editor and the console get their turn. Toggling on the press alone keeps
    // the release from undoing it.
    if (iKeyCode == KeyGrave)
    {
        if (bPressed)
            console.Toggle();
        return;
    }
    CParamEditor& editor = CParamEditor::Instance();
    const bool editorActive = !editor.IsHidden();
    // Only presses belong to the editor. A release goes on to the console if it is open, which
    // lets ConsoleKey notice that Ctrl was let go.
    if (bPressed && editorActive)
    {
        editor.OnKey(iKeyCode, character);
        return;
    }
    if (!console.IsHidden())
    {
        ConsoleKey(iKeyCode, bPressed, character);
        return;
    }
    // Released while the editor types and the console is hidden: nobody hears it.
    if (editorActive)
        return;
    // Reached when neither the editor nor the console is open. The byte becomes UTF-16 here, while
    // those two take it as it came.
    DeliverKey(iKeyCode, bPressed, OemCharacter(character));
}

void CInput::ConsoleKey(int32_t iKeyCode, bool bPressed, char character)
{
    CConsole& console = CConsole::Instance();
    // Ctrl is followed through press and release: while it is held, the arrow keys scroll by 5
    // instead of 1.
    if (iKeyCode == KeyLeftCtrl)
    {
        if (!bPressed)
        {
            m_iConsoleScrollStep = 1;
            return;
        }
        // A press does not return here; it runs on to the default case below and passes its
        // character to the console like other keys.
        m_iConsoleScrollStep = 5;
    }
    // Apart from Ctrl, releases mean nothing to the console.
    if (!bPressed)
        return;
    switch (iKeyCode)
    {
    case KeyHome:
        console.ScrollHome();
        break;
    case KeyUp:
        console.ScrollUp(m_iConsoleScrollStep);
        break;
    case KeyPageUp:
        console.PrevGroup();
        break;
    case KeyEnd:
        console.ScrollEnd();
        break;
    case KeyDown:
        console.ScrollDown(m_iConsoleScrollStep);
        break;
    case KeyPageDown:
        console.NextGroup();
        break;
    default:
        console.OnChar(character);
        break;
    }
}
