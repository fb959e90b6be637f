#include "sound/Sound.h"

#include "core/Log.h"

CSoundMixer* g_pSoundMixer = nullptr;

void SetSoundMixerConfig(int, int, bool, bool)
{
}

void CreateSoundMixer(CWindow*, float, int)
{
    // No sound device in this build: the game runs without a mixer.
}

int CDMusicInitialize(CWindow*, int)
{
    return 1;
}

void CDMusicUpdate()
{
}

void CDMusicShutdown()
{
}

void CDSetVolume(float)
{
}

bool CAVIRecorder::Start(const char* fileName, float)
{
    CrashLogPrintf("WARNING: [CAVIRecorder::Start] this build cannot record %s\n", fileName ? fileName : "");
    return false;
}

void CAVIRecorder::Stop()
{
}

void CAVIRecorder::CreateDIB(CWindow*)
{
}

void CAVIRecorder::CaptureFrame()
{
}

void InstallMovieIOProc()
{
}

void StopBackgroundMusic()
{
}
