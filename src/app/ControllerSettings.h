#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>
#include <string_view>

// The controller settings file, "data/Controller.scr": the mouse sensitivity, 1 to 10, and the
// factor the sprite display scales mouse movement by (sensitivity x 0.1 + 0.5).
class CControllerSettings
{
public:
    static constexpr const char* DefaultPath = "data/Controller.scr";

    virtual ~CControllerSettings() = default;

    // "MouseSensitivity" (an int; other types count as 0), clamped to 1..10. A missing file
    // changes nothing.
    void Read(std::string_view path);
    // Declarations first; false (reported) when the file cannot be written.
    bool Write(std::string_view path) const;

    // Clamped to 1..10; the modifier follows.
    void SetMouseSensitivity(int32_t iSensitivity);
    int32_t GetMouseSensitivity() const { return m_iMouseSensitivity; }
    float GetMouseSensitivityModifier() const { return m_fModifier; }

    // The controller natives on GameObject; they act on the game's settings whatever object
    // they are called on. jint is int32_t.
    static void RegisterNatives();
    static void JAVA_SetControllerMouseSensitivity(JNIEnv* env, jobject self, int32_t sensitivity);
    static int32_t JAVA_GetControllerMouseSensitivity(JNIEnv* env, jobject self);
    static float JAVA_GetControllerMouseSensitivityModifier(JNIEnv* env, jobject self);
    static void JAVA_SaveControllerSettings(JNIEnv* env, jobject self, jstring path);

private:
    float m_fModifier = 1.0f;
    int32_t m_iMouseSensitivity = 5;
};

void RegisterControllerNatives();
