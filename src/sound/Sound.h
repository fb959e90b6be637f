#pragma once

// Sound and media: everything other subsystems may use, each with its contract. Main thread
// only.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in. There is no sound
// device: no mixer is ever made (g_pSoundMixer stays null, as on a machine without audio, and
// every user tests it first), there is no CD player and no AVI recorder. The sound subsystem
// replaces the implementation behind this header, not its callers.
class CWindow;

// One sound instance, made and freed by the mixer.
class CSoundEffect
{
public:
    virtual ~CSoundEffect() = default;

    // Stops playing; the instance stays and may play again.
    virtual void Stop() = 0;
    // Starts from the beginning, once or looping until Stop.
    virtual void Play(bool loop) = 0;
    // Where the sound is, in world units; any time, playing or not.
    virtual void SetPosition(float x, float y, float z) = 0;
    // True from Play until the sound ends or is stopped.
    virtual bool IsPlaying() const = 0;
    // 0..1, clamped.
    virtual void SetVolume(float volume) = 0;
    // Factor of the recorded frequency: 1 for <= 0, at most 5.
    virtual void SetFrequency(float factor) = 0;

    // The distance range: full volume within the minimum, silent past the maximum. Stored as given.
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
};

// The mixer of the game's sounds and its listener.
class CSoundMixer
{
public:
    virtual ~CSoundMixer() = default;

    // The listeners added in the current frame, since the last Update.
    virtual int GetListenerCount() const = 0;
    // One more listener for this frame; the Set calls that follow place it, in world units.
    virtual void AddListener() = 0;
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerOrientation(const float front[3], const float top[3]) = 0;
    // The mixer's work for the frame: once per rendered frame, after every listener is placed.
    virtual void Update() = 0;
    // Volumes 0..1, clamped; any time.
    virtual void SetEffectsVolume(float volume) = 0;
    virtual void SetMusicVolume(float volume) = 0;
    // A new instance of the named sound (its template made on first use with the default or the
    // given distance range); null when it cannot be made. Free it with DeleteSound.
    virtual CSoundEffect* CreateSound(const char* fileName) = 0;
    virtual CSoundEffect* CreateSound(const char* fileName, float minDistance, float maxDistance) = 0;
    // Stops and frees an instance of this mixer; null is allowed.
    virtual void DeleteSound(CSoundEffect* sound) = 0;
    // Counts the views whose listener switch is on: push when a view's switch goes on, pop when
    // it goes off.
    virtual void PushListener() = 0;
    virtual void PopListener() = 0;
};

// The global sound mixer, or null while there is none (the stand-in never makes one). The game
// owns it: made by CreateSoundMixer, deleted at shutdown.
extern CSoundMixer* g_pSoundMixer;

// Process-wide values the next CreateSoundMixer uses: mixing frequency, API (0 silent,
// 3 DirectSound 3D, 1, 2 and 4 A3D), EAX, software mixing forced. Before CreateSoundMixer.
void SetSoundMixerConfig(int mixingFrequency, int api, bool eax, bool forceSoftware);
// The mixer for the configured API into g_pSoundMixer, on the game window; leaves it null when
// there is no device (the stand-in always does).
void CreateSoundMixer(CWindow* pWindow, float distanceFactor, int channels);

// The CD player: 0 when it started, 1 when not (the stand-in never starts). Once, after the
// window exists.
int CDMusicInitialize(CWindow* pWindow, int flag);
// Per-frame tick of the CD player; nothing when it did not start.
void CDMusicUpdate();
// Stops the CD player at shutdown; safe when it never started.
void CDMusicShutdown();
// CD line volume 0..1.
void CDSetVolume(float volume);

// Screen recording into an AVI file.
class CAVIRecorder
{
public:
    // Starts recording at the rate; false when it cannot record (the stand-in never can, and logs
    // a warning naming the file).
    static bool Start(const char* fileName, float framesPerSecond);
    // Ends a recording; nothing when none runs.
    static void Stop();
    // Prepares the capture surface of the window; after the window is made.
    static void CreateDIB(CWindow* pWindow);
    // Adds the frame just drawn to a running recording; once per frame, nothing when none runs.
    static void CaptureFrame();
};

// Installs the movie file reader; once at start-up, before any movie plays.
void InstallMovieIOProc();
// Ends the looping music file of GameObject.PlayMusic; nothing when none plays.
void StopBackgroundMusic();
