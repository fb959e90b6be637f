#pragma once

#include "sound/Sound.h"

// The mixer of the audio API 0 ("NoSound"): every caller runs unchanged, nothing sounds and
// nothing is kept. Its Update does nothing at all: no clean-up, and neither the listener count
// nor the volume-changed flag is reset.
class CSoundMixerSilent final : public CSoundMixer
{
public:
    explicit CSoundMixerSilent(int32_t channels) : CSoundMixer(channels) {}

    CSoundEffect* CreateTemplate(const char*, float, float) override { return nullptr; }
    void Update() override {}
    // CreateSound makes nothing: the silent mixer has no device.
    // The AVI stream is released at once: its caller never releases it itself.
    CStreamingSound* CreateAVISound(CAVIAudioStream* stream) override;
    CStreamingSound* CreateStreamingSound(const char*, bool) override { return nullptr; }
    CStreamingSound* CreateMP3StreamingSound(const char*, bool) override { return nullptr; }
};
