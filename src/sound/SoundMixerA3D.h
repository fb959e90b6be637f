#pragma once

#include "platform/AudioDevice.h"
#include "sound/Sound.h"

#include <cstdint>

class CSoundMixerA3D;

// A sound of the A3D mixer: a template holds the wave on the device with its distance range;
// an instance is a voice duplicated from it. The device does the voice management and the
// distance fall-off; the sound hands it positions, gains and pitches.
class CSoundEffectA3D final : public CSoundEffect
{
public:
    CSoundEffectA3D(CSoundMixerA3D* mixer, const char* name, float minDistance, float maxDistance);
    CSoundEffectA3D(CSoundMixerA3D* mixer, CSoundEffectA3D& sourceTemplate);
    ~CSoundEffectA3D() override;

    void Stop() override;
    void Play(bool loop) override;
    void SetPosition(const CVector3& position) override;
    void Update() override;
    bool IsPlaying() override;
    bool IsValid() const override;
    void SetVolumeNow(float volume) override;

    // Template: the wave on the device; false (reported) when it cannot be made.
    bool LoadTemplateWave();

    CAudioVoice* GetVoice() const { return m_pVoice; }
    const SWaveFormat& GetFormat() const { return m_Format; }

private:
    CSoundMixerA3D* GetA3DMixer() const;

    SWaveFormat m_Format;
    CAudioBuffer* m_pBuffer = nullptr;  // a template's
    CAudioVoice* m_pVoice = nullptr;    // an instance's
};

// The mixer of the audio APIs 1, 2 and 4. Each frame runs from the device's clear (deferred
// settings) to its flush (commit).
class CSoundMixerA3D final : public CSoundMixer
{
public:
    CSoundMixerA3D(CWindow* pWindow, int32_t channels);
    ~CSoundMixerA3D() override;

    CSoundEffect* CreateTemplate(const char* fileName, float minDistance, float maxDistance) override;
    void Update() override;
    CStreamingSound* CreateAVISound(CAVIAudioStream* stream) override;
    CStreamingSound* CreateStreamingSound(const char* fileName, bool deleteWhenFinished) override;
    CStreamingSound* CreateMP3StreamingSound(const char* fileName, bool deleteWhenFinished) override;
    void SetAllSoundsVolume(float volume) override;

    CAudioDevice* GetDevice() const { return m_pDevice; }

protected:
    bool HasDevice() const override { return m_pDevice != nullptr; }
    CSoundEffect* NewInstance(CSoundEffect& sourceTemplate) override;
    const char* GetMixerName() const override { return "CSoundMixerA3D"; }

private:
    CAudioDevice* m_pDevice = nullptr;
};
