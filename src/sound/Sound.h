#pragma once

// Sound and media: what other subsystems may use.
//
// NOT BUILT YET: this is the smallest honest stand-in. There is no sound device: no mixer is
// ever made (g_pSoundMixer stays null, as on a machine without audio, and every user tests it
// first), there is no CD player and no AVI recorder. The sound subsystem replaces the
// implementation behind this header, not its callers.
//
// CSoundMixer                       -  the global mixer; null while the game has none.
//   GetListenerCount()              -  listeners the views added in the current frame.
//   AddListener(), SetListenerPosition(x, y, z), SetListenerOrientation(front, top)
//                                   -  one listener of this frame, in world units.
//   Update()                        -  the mixer's per-frame work, once per rendered frame.
//   SetEffectsVolume(0..1), SetMusicVolume(0..1) - clamped.
// SetSoundMixerConfig(frequency, api, eax, forceSoftware)
//                                   -  process-wide values the next CreateSoundMixer uses.
// CreateSoundMixer(window, distanceFactor, channels)
//                                   -  the mixer for the configured API (0 silent, 3 DirectSound
//                                      3D, 1, 2 and 4 A3D) into g_pSoundMixer; the stand-in makes
//                                      none.
// CDMusicInitialize(window, flag)   -  0 when the CD player started, 1 when not (the stand-in).
// CDMusicUpdate(), CDMusicShutdown(), CDSetVolume(0..1) - per-frame tick, end, CD line volume.
// CAVIRecorder                      -  screen recording: Start(file, fps) -> false when it
//                                      cannot record (the stand-in never can), Stop(),
//                                      CreateDIB(window), CaptureFrame().
// InstallMovieIOProc()              -  once at start-up, for movie playback.
// StopBackgroundMusic()             -  ends the looping music file of GameObject.PlayMusic.
class CWindow;

class CSoundMixer
{
public:
    virtual ~CSoundMixer() = default;

    virtual int GetListenerCount() const = 0;
    virtual void AddListener() = 0;
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerOrientation(const float front[3], const float top[3]) = 0;
    virtual void Update() = 0;
    virtual void SetEffectsVolume(float volume) = 0;
    virtual void SetMusicVolume(float volume) = 0;
};

// The global sound mixer, or null while there is none.
extern CSoundMixer* g_pSoundMixer;

void SetSoundMixerConfig(int mixingFrequency, int api, bool eax, bool forceSoftware);
void CreateSoundMixer(CWindow* pWindow, float distanceFactor, int channels);

int CDMusicInitialize(CWindow* pWindow, int flag);
void CDMusicUpdate();
void CDMusicShutdown();
void CDSetVolume(float volume);

class CAVIRecorder
{
public:
    static bool Start(const char* fileName, float framesPerSecond);
    static void Stop();
    static void CreateDIB(CWindow* pWindow);
    static void CaptureFrame();
};

void InstallMovieIOProc();
void StopBackgroundMusic();
