// The input request natives of GameObject: a Java object asks for the keyboard, mouse and joystick
// events it wants, and the input manager calls its handlers 32 to 36 with them. Without an input
// manager they do nothing.
#include "input/Input.h"

#include "script/ScriptNatives.h"

namespace
{
// Shared body of the ten natives; they differ only in the list and the direction. The manager is
// looked up on every call, so a request made before it exists is dropped, not kept for later.
// Registrations are not counted: the list holds an object once, so a single unregister cancels any
// number of registers.
void Request(JNIEnv* env, jobject self, CInput::ERequest eList, bool bRegister)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    if (!g_pInput || !object)
        return;
    if (bRegister)
        g_pInput->Register(eList, object);
    else
        g_pInput->Unregister(eList, object);
}
} // namespace

void CInput::RegisterNatives()
{
    // Each entry ties a Java method name to its static function. The signature "()V" means no
    // arguments and no result, which is why the natives below receive only the environment and the
    // calling object. A name or signature changed here must change in the Java class as well.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_RegisterKeyRequest>("RegisterKeyRequest", "()V",
                "Asks for key events: OnInputKey is called with every key pressed and released"),
        Native<&JAVA_UnregisterKeyRequest>("UnregisterKeyRequest", "()V", "Stops the key events"),
        Native<&JAVA_RegisterMouseAxisRequest>("RegisterMouseAxisRequest", "()V",
                "Asks for mouse movement: OnInputMouseAxis is called per axis with the movement negated"),
        Native<&JAVA_UnregisterMouseAxisRequest>("UnregisterMouseAxisRequest", "()V", "Stops the mouse movement events"),
        Native<&JAVA_RegisterMouseButtonRequest>("RegisterMouseButtonRequest", "()V",
                "Asks for mouse buttons: OnInputMouseButton is called with 128 pressed or 0 released"),
        Native<&JAVA_UnregisterMouseButtonRequest>("UnregisterMouseButtonRequest", "()V", "Stops the mouse button events"),
        Native<&JAVA_RegisterJoyAxisRequest>("RegisterJoyAxisRequest", "()V",
                "Asks for joystick axes: OnInputJoyAxis is called with each axis position"),
        Native<&JAVA_UnregisterJoyAxisRequest>("UnregisterJoyAxisRequest", "()V", "Stops the joystick axis events"),
        Native<&JAVA_RegisterJoyButtonRequest>("RegisterJoyButtonRequest", "()V",
                "Asks for joystick buttons: OnInputJoyButton is called with each button pressed and released"),
        Native<&JAVA_UnregisterJoyButtonRequest>("UnregisterJoyButtonRequest", "()V", "Stops the joystick button events"),
    };
    CScriptManager* manager = CScriptManager::Instance();
    // Without a script manager nothing is registered or bound, so this has to run after the
    // manager exists.
    if (!manager)
        return;
    manager->RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
    // The natives only sign an object up; these bindings cover the opposite direction, the
    // handlers through which the events reach it. Each of the five request kinds has its own
    // handler, so a new kind needs an entry here as well as its pair of natives.
    for (uint8_t handler : {HandlerOnInputKey, HandlerOnInputMouseAxis, HandlerOnInputMouseButton,
                            HandlerOnInputJoyAxis, HandlerOnInputJoyButton})
        manager->BindHandler(handler, "GameObject");
}

void CInput::JAVA_RegisterKeyRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestKey, true);
}

// Ends the key request alone; the object's requests in the other four lists stay in force.
void CInput::JAVA_UnregisterKeyRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestKey, false);
}

// One request covers x, y and the wheel; the handler tells them apart by axis number.
void CInput::JAVA_RegisterMouseAxisRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestMouseAxis, true);
}

void CInput::JAVA_UnregisterMouseAxisRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestMouseAxis, false);
}

void CInput::JAVA_RegisterMouseButtonRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestMouseButton, true);
}

void CInput::JAVA_UnregisterMouseButtonRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestMouseButton, false);
}

// The request names no joystick, so the object hears the axes of every one polled and must check
// the joystick number itself.
void CInput::JAVA_RegisterJoyAxisRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestJoyAxis, true);
}

void CInput::JAVA_UnregisterJoyAxisRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestJoyAxis, false);
}

// Independent of the axis request: an object that wants both has to make both calls.
void CInput::JAVA_RegisterJoyButtonRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestJoyButton, true);
}

void CInput::JAVA_UnregisterJoyButtonRequest(JNIEnv* env, jobject self)
{
    Request(env, self, RequestJoyButton, false);
}
