#pragma once

#include "sound/Sound.h"

// The mixer's part of a frame of the game, for the sound tests and benchmarks that play no level:
// a listener at the origin facing +z (up +y) when none was added, then the mixer's update.
inline void UpdateMixerWithListener(CSoundMixer& mixer)
{
    if (mixer.GetListenerCount() == 0)
    {
        mixer.AddListener();
        mixer.SetListenerPosition({0.0f, 0.0f, 0.0f});
        mixer.SetListenerOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    }
    mixer.Update();
}
