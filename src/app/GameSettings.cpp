/*
 * Keeps the water quality in two stages: Read sets only the pending value, Apply copies it over
 * the applied one, and Write saves the applied one, so a value read but not yet applied is not
 * what gets written.
 */
#include "app/GameSettings.h"

#include "app/SettingsFile.h"
#include "platform/TextCase.h"

void CGameSettings::Read(std::string_view path)
{
    VisitSettingsFile(path, [this](CScriptKeyword& statement) {
        if (!statement.IsNamed("WaterQuality"))
            return;
        const std::string* text = ExpandedStringParam(statement, 0);
        if (!text)
            return;
        if (CompareNoCase(text->c_str(), "High") == 0)
            m_iPendingWaterQuality = WaterHigh;
        else if (CompareNoCase(text->c_str(), "Normal") == 0)
            m_iPendingWaterQuality = WaterNormal;
        else if (CompareNoCase(text->c_str(), "Low") == 0)
            m_iPendingWaterQuality = WaterLow;
    });
}

bool CGameSettings::Write(std::string_view path) const
{
    // Any value other than High and Low is written as Normal, so the file never gets a word that
    // Read would not recognise.
    const char* quality = m_iWaterQuality == WaterHigh  ? "High"
                          : m_iWaterQuality == WaterLow ? "Low"
                                                        : "Normal";
    std::string text = "!WaterQuality(s)\r\n";
    text += FormatSettingsLine("WaterQuality(\"%s\")\r\n", quality);
    return WriteSettingsFile(path, text, "ERROR: Nie można zapisać ustawień gry do pliku %s\n");
}

bool CGameSettings::Apply()
{
    if (m_iPendingWaterQuality == m_iWaterQuality)
        return false;
    m_iWaterQuality = m_iPendingWaterQuality;
    return true;
}
