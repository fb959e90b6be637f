/*
 * Loads, saves and serves a single number, the mouse sensitivity, together with the motion factor
 * derived from it. The file and the scripts both set it through SetMouseSensitivity, which keeps
 * number and factor in step. The natives reach the object through the global engine pointer and do
 * without it when there is no game.
 */
#include "app/ControllerSettings.h"

#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/SettingsFile.h"
#include "script/ScriptNatives.h"

#include <algorithm>

namespace
{
// Null until the engine and its game exist; each caller tests for that.
CControllerSettings* ControllerSettings()
{
    return g_pEngine && g_pEngine->m_pGame ? &g_pEngine->m_pGame->GetControllerSettings() : nullptr;
}
} // namespace

void CControllerSettings::Read(std::string_view path)
{
    VisitSettingsFile(path, [this](CScriptKeyword& statement) {
        // A file without this statement leaves the current sensitivity alone; if it occurs twice,
        // the later one wins.
        if (statement.IsNamed("MouseSensitivity"))
            SetMouseSensitivity(IntParam(statement, 0));
    });
}

bool CControllerSettings::Write(std::string_view path) const
{
    // The declaration's i has to agree with the integer written on the next line.
    std::string text = "!MouseSensitivity(i)\r\n";
    text += FormatSettingsLine("MouseSensitivity(%i)\r\n", m_iMouseSensitivity);
    return WriteSettingsFile(path, text, "ERROR: Nie można zapisać ustawień kontrolerow do pliku %s\n");
}

void CControllerSettings::SetMouseSensitivity(int32_t iSensitivity)
{
    // The factor is taken from the clamped number, not the argument: 0 becomes 1 and gives 0.6, 5
    // gives the initial 1.0, and 25 becomes 10 and gives 1.5.
    m_iMouseSensitivity = std::clamp(iSensitivity, 1, 10);
    m_fModifier = float(m_iMouseSensitivity) * 0.1f + 0.5f;
}

void CControllerSettings::RegisterNatives()
{
    // They act on the game's controller settings, whatever object they are called on.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_SetControllerMouseSensitivity>("SetControllerMouseSensitivity", "(I)V",
                "Sets the mouse sensitivity (clamped to 1 to 10)"),
        Native<&JAVA_GetControllerMouseSensitivity>("GetControllerMouseSensitivity", "()I", "The mouse sensitivity"),
        Native<&JAVA_GetControllerMouseSensitivityModifier>("GetControllerMouseSensitivityModifier", "()F",
                "The factor mouse motion is scaled by (0.6 to 1.5)"),
        Native<&JAVA_SaveControllerSettings>("SaveControllerSettings", "(Ljava/lang/String;)V",
                "Writes the controller settings file to a path; null or \"\" means data/Controller.scr")
            .Nullable(1),
    };
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}

void RegisterControllerNatives()
{
    CControllerSettings::RegisterNatives();
}

void CControllerSettings::JAVA_SetControllerMouseSensitivity(JNIEnv*, jobject, int32_t sensitivity)
{
    if (CControllerSettings* settings = ControllerSettings())
        settings->SetMouseSensitivity(sensitivity);
}

// 0 lies outside 1 to 10, so it can only mean that there is no game.
int32_t CControllerSettings::JAVA_GetControllerMouseSensitivity(JNIEnv*, jobject)
{
    CControllerSettings* settings = ControllerSettings();
    return settings ? settings->GetMouseSensitivity() : 0;
}

// Likewise 0.0 is below the smallest factor, 0.6.
float CControllerSettings::JAVA_GetControllerMouseSensitivityModifier(JNIEnv*, jobject)
{
    CControllerSettings* settings = ControllerSettings();
    return settings ? settings->GetMouseSensitivityModifier() : 0.0f;
}

// Write's result is dropped, so the script is not told of a failure.
void CControllerSettings::JAVA_SaveControllerSettings(JNIEnv* env, jobject, jstring path)
{
    CControllerSettings* settings = ControllerSettings();
    if (!settings)
        return;
    std::string file = JavaStringToUtf8(env, path);
    settings->Write(file.empty() ? DefaultPath : file);
}
