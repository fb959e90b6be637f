/*
 * Takes over a movie's audio stream only to release it.
 */
#include "sound/SoundMixerSilent.h"

CStreamingSound* CSoundMixerSilent::CreateAVISound(CAVIAudioStream* stream)
{
    if (stream)
        stream->Release();
    return nullptr;
}
