#pragma once

#include "platform/AudioDevice.h"
#include "sound/Sound.h"

#include <cstdint>
#include <vector>

class CSoundMixerDS3D;

// Volume in hundredths of a decibel from a linear volume: 0 or below (or not a number) gives
// -10000, 1 or above 0, otherwise 1000 ln(v) truncated toward zero, at least -10000.
int32_t DSVolume(float volume);
// The result code of a device answer, and the text every message of the 3D mixer and its
// streams gives for a code ("what the fuck ?" for one not in the table).
uint32_t DSResultCode(EAudioResult result);
const char* DSResultText(uint32_t code);
inline const char* DSResultText(EAudioResult result)
{
    return DSResultText(DSResultCode(result));
}

// A sound of the 3D mixer. A template owns the wave's format and samples (converted to what the
// device takes) and the device buffer made of them; an instance plays that buffer through a
// voice while the mixer's voice rule lets it, and keeps its play position while it has none.
class CSoundEffectDS3D final : public CSoundEffect
{
public:
    CSoundEffectDS3D(CSoundMixerDS3D* mixer, const char* name, float minDistance, float maxDistance);
    CSoundEffectDS3D(CSoundMixerDS3D* mixer, CSoundEffectDS3D& sourceTemplate);
    ~CSoundEffectDS3D() override;

    void Stop() override;
    void SetPosition(const CVector3& position) override;
    void Update() override;
    bool IsPlaying() override;
    bool IsValid() const override;
    void SetVolumeNow(float volume) override;

    // Template: loads the wave and converts it for the device; false when there is no wave.
    bool LoadTemplateWave();
    // Instance: a voice on the template's buffer with the instance's parameters; none (and a
    // message) when the device refuses.
    void CreateOutput();
    // Instance: stops the voice, keeps its play position and gives it back.
    void ReleaseVoice();

    CSoundMixerDS3D* GetDS3DMixer() const;
    const SWaveFormat& GetFormat() const { return m_pTemplate->m_Format; }
    const std::vector<uint8_t>& GetData() const { return m_pTemplate->m_aData; }
    int32_t GetSampleShift() const { return m_iSampleShift; }
    CAudioVoice* GetVoice() const { return m_pVoice; }
    uint32_t GetPlayPosition() const { return m_uPlayPosition; }
    float GetPriority() const { return m_fPriority; }
    bool IsPositional() const { return m_bPositional; }

private:
    friend class CSoundMixerDS3D;

    CSoundEffectDS3D* m_pTemplate;  // itself for a template
    SWaveFormat m_Format;           // a template's
    std::vector<uint8_t> m_aData;   // a template's
    CAudioBuffer* m_pBuffer = nullptr;  // a template's, made on the first voice
    int32_t m_iSampleShift = 0;
    CAudioVoice* m_pVoice = nullptr;
    bool m_bPositional = false;
    uint32_t m_uPlayPosition = 0;  // bytes, kept while the instance has no voice
    float m_fPriority = 0.0f;
    int32_t m_iOrder = 0;  // place in the sound list this frame, for equal priorities
};

// The mixer of the audio API 3: positional sound with an optional environment reverb. Every
// frame the playing sounds are ranked and only as many as the channel count play through a
// voice; the others keep their place and come back when they rank high enough again.
class CSoundMixerDS3D final : public CSoundMixer
{
public:
    static constexpr int32_t MaxCandidates = 1024;
    // The environment of the reverb: 16, the city.
    static constexpr int32_t Environment = 16;

    CSoundMixerDS3D(CWindow* pWindow, int32_t channels);
    ~CSoundMixerDS3D() override;

    CSoundEffect* CreateTemplate(const char* fileName, float minDistance, float maxDistance) override;
    void Update() override;
    CStreamingSound* CreateAVISound(CAVIAudioStream* stream) override;
    CStreamingSound* CreateStreamingSound(const char* fileName, bool deleteWhenFinished) override;
    CStreamingSound* CreateMP3StreamingSound(const char* fileName, bool deleteWhenFinished) override;

    CAudioDevice* GetDevice() const { return m_pDevice; }
    bool HasListener() const { return m_bListener; }
    bool IsSoftwareOnly() const { return m_bSoftwareOnly; }
    bool IsEAXOn() const { return m_bEAX; }
    const SWaveFormat& GetPrimaryFormat() const { return m_PrimaryFormat; }

protected:
    bool HasDevice() const override { return m_pDevice != nullptr; }
    CSoundEffect* NewInstance(CSoundEffect& sourceTemplate) override;
    const char* GetMixerName() const override { return "CSoundMixerDS3D"; }

private:
    void LogCaps();
    bool SetPrimaryFormat();
    // Voice rule: what happens to a sound that does not get a voice this frame.
    void Demote(CSoundEffectDS3D* sound);
    void GrantVoice(CSoundEffectDS3D* sound);

    bool m_bSoftwareOnly = false;
    SWaveFormat m_PrimaryFormat;
    CAudioDevice* m_pDevice = nullptr;
    bool m_bListener = false;
    bool m_bEAX = false;
    CSoundEffectDS3D* m_apCandidates[MaxCandidates] = {};
};
