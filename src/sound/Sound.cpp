// The parts of sound and media not built yet: the CD player and the AVI recorder. The CD player
// never starts; the recorder refuses with a warning.
#include "sound/Sound.h"

#include "core/Log.h"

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

bool CDMusicIsInitialized()
{
    return false;
}

void CDMusicAddTrack(const char*, int)
{
}

void CDMusicPlayGroup(const char*)
{
}

void CDMusicPause()
{
}

void CDMusicResume()
{
}

void CDMusicSetNotificationObject(CGSObject*)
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
