#include "app/ControllerSettings.h"

#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/SettingsFile.h"
#include "script/ScriptNatives.h"

#include <algorithm>

namespace
{
CControllerSettings* Settings()
{
    return g_pEngine && g_pEngine->m_pGame ? &g_pEngine->m_pGame->GetControllerSettings() : nullptr;
}
} // namespace

void CControllerSettings::Read(std::string_view path)
{
    VisitSettingsFile(path, [this](CScriptKeyword& statement) {
        if (statement.IsNamed("MouseSensitivity"))
            SetMouseSensitivity(IntParam(statement, 0));
    });
}

bool CControllerSettings::Write(std::string_view path) const
{
    std::string text = "!MouseSensitivity(i)\r\n";
    text += FormatSettingsLine("MouseSensitivity(%i)\r\n", m_iMouseSensitivity);
    return WriteSettingsFile(path, text, "ERROR: Nie można zapisać ustawień kontrolerow do pliku %s\n");
}

void CControllerSettings::SetMouseSensitivity(int32_t iSensitivity)
{
    m_iMouseSensitivity = std::clamp(iSensitivity, 1, 10);
    m_fModifier = float(m_iMouseSensitivity) * 0.1f + 0.5f;
}

void CControllerSettings::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterNative(reinterpret_cast<void*>(&JAVA_SetControllerMouseSensitivity), "GameObject",
                            "SetControllerMouseSensitivity", "(I)V");
    manager->RegisterNative(reinterpret_cast<void*>(&JAVA_GetControllerMouseSensitivity), "GameObject",
                            "GetControllerMouseSensitivity", "()I");
    manager->RegisterNative(reinterpret_cast<void*>(&JAVA_GetControllerMouseSensitivityModifier), "GameObject",
                            "GetControllerMouseSensitivityModifier", "()F");
    manager->RegisterNative(reinterpret_cast<void*>(&JAVA_SaveControllerSettings), "GameObject",
                            "SaveControllerSettings", "(Ljava/lang/String;)V");
}

void RegisterControllerNatives()
{
    CControllerSettings::RegisterNatives();
}

void CControllerSettings::JAVA_SetControllerMouseSensitivity(JNIEnv*, jobject, int32_t sensitivity)
{
    if (CControllerSettings* settings = Settings())
        settings->SetMouseSensitivity(sensitivity);
}

int32_t CControllerSettings::JAVA_GetControllerMouseSensitivity(JNIEnv*, jobject)
{
    CControllerSettings* settings = Settings();
    return settings ? settings->GetMouseSensitivity() : 0;
}

float CControllerSettings::JAVA_GetControllerMouseSensitivityModifier(JNIEnv*, jobject)
{
    CControllerSettings* settings = Settings();
    return settings ? settings->GetMouseSensitivityModifier() : 0.0f;
}

void CControllerSettings::JAVA_SaveControllerSettings(JNIEnv* env, jobject, jstring path)
{
    CControllerSettings* settings = Settings();
    if (!settings)
        return;
    std::string file = JavaStringToUtf8(env, path);
    settings->Write(file.empty() ? DefaultPath : file);
}
