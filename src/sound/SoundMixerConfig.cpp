/*
 * Holds one process-wide set of audio settings and builds the sound mixer they select. The
 * DirectSound 3D mixer reads them back during its construction, so SetSoundMixerConfig has to run
 * before CreateSoundMixer.
 */
#include "sound/SoundMixerConfig.h"

#include "sound/Sound.h"
#include "sound/SoundMixerA3D.h"
#include "sound/SoundMixerDS3D.h"
#include "sound/SoundMixerSilent.h"

namespace
{
SSoundMixerConfig g_Config;
} // namespace

const SSoundMixerConfig& SoundMixerConfig()
{
    return g_Config;
}

void SetSoundMixerConfig(int mixingFrequency, int api, bool eax, bool forceSoftware)
{
    g_Config = {mixingFrequency, api, eax, forceSoftware};
}

void CreateSoundMixer(CWindow* pWindow, float distanceFactor, int channels)
{
    CSoundMixer* mixer = nullptr;
    switch (g_Config.m_iAPI)
    {
    case 0:
        mixer = new CSoundMixerSilent(channels);
        break;
    case 3:
        mixer = new CSoundMixerDS3D(pWindow, channels);
        break;
    case 1:
    case 2:
    case 4:
        mixer = new CSoundMixerA3D(pWindow, channels);
        break;
    default:
        // An unknown API number leaves the present mixer in place, with the distance factor it
        // had.
        return;
    }
    // The caller deletes the mixer before; one left over would lose every sound it holds.
    delete g_pSoundMixer;
    g_pSoundMixer = mixer;
    mixer->SetDistanceFactor(distanceFactor);
}
