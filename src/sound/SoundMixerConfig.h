#pragma once

#include <cstdint>

// The process-wide values the audio settings hand to the sound part before each
// CreateSoundMixer (SetSoundMixerConfig), read by the mixer variants.
struct SSoundMixerConfig
{
    int32_t m_iMixingFrequency = 22050;  // Hz: the highest primary rate; mono sounds above it are halved
    int32_t m_iAPI = 3;                  // 0 silent, 3 DirectSound 3D, 1, 2 and 4 A3D
    bool m_bEAX = false;                 // environment reverb wanted
    bool m_bForceSoftware = false;       // software mixing wanted (the library always mixes itself)
};

const SSoundMixerConfig& SoundMixerConfig();
