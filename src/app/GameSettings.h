#pragma once

#include <cstdint>
#include <string_view>

// The game's own settings file, "data/GameSettings.scr": the water quality. Read at start-up,
// applied, and written back with the value in force. Levels read the applied value when their
// water is refreshed.
class CGameSettings
{
public:
    enum EWaterQuality : int32_t
    {
        WaterHigh = 0,
        WaterNormal = 1,
        WaterLow = 2,
    };

    // "WaterQuality" with "High", "Normal" or "Low" (any case) becomes the pending quality; other
    // texts and a missing file change nothing.
    void Read(std::string_view path);
    // The applied quality, declarations first; false (reported) when the file cannot be written.
    bool Write(std::string_view path) const;
    // The pending quality takes effect; true when the applied one changed.
    bool Apply();

    int32_t GetWaterQuality() const { return m_iWaterQuality; }
    int32_t GetPendingWaterQuality() const { return m_iPendingWaterQuality; }
    void SetPendingWaterQuality(int32_t iQuality) { m_iPendingWaterQuality = iQuality; }

private:
    int32_t m_iWaterQuality = WaterNormal;
    int32_t m_iPendingWaterQuality = WaterNormal;
};
