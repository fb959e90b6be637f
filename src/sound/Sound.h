#pragma once

// Sound and media: everything other subsystems may use, each with its contract. Main thread
// only.
//
// One process-wide mixer (g_pSoundMixer) owns every sound template, sound instance and
// streaming sound. Positions and ranges reach the mixer in world units; the mixer keeps them in
// mixer units (world units divided by its distance factor, 100 in the game). Callers hold sound
// instances by their engine handle (CSoundEffect::GetHandle), never across a frame by address:
// DeleteAllSounds and a re-created mixer free every instance, and their handles then name
// nothing.
//
// Media: the CD music player over the platform's CD drive (none by default: the player then
// does not start), the AVI screen recorder, and movies read from AVI files and drawn as quads of
// the 2D overlay with their sound track streamed through the mixer.
#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAudioDevice;
class CAudioRing;
class CAudioVoice;
class CGSObject;
class CInternedString;
class CAVIFrameSource;
class CSoundMixer;
class CWindow;

// The "fmt " record of a RIFF wave file (the first 16 bytes of its chunk; extra size 0).
struct SWaveFormat
{
    uint16_t m_uFormatTag = 0;  // 1 = PCM
    uint16_t m_uChannels = 0;
    uint32_t m_uSamplesPerSec = 0;
    uint32_t m_uAvgBytesPerSec = 0;
    uint16_t m_uBlockAlign = 0;
    uint16_t m_uBitsPerSample = 0;
    uint16_t m_uExtraSize = 0;

    bool operator==(const SWaveFormat&) const = default;  // field by field: the padding is never set
};

// One positional sound: a template (the decoded wave of one file, its name and distance range;
// it never plays) or an instance (a playing copy of a template with its own position, volume,
// frequency and play state). Only the mixer makes and frees them.
class CSoundEffect
{
public:
    // Flag bits.
    enum : uint32_t
    {
        FlagNeverStarted = 1u << 0,
        FlagPlaying = 1u << 1,
        FlagLooping = 1u << 15,  // once set by Play, stays set
        FlagFrequencyChanged = 1u << 25,
        FlagVolumeChanged = 1u << 26,
        FlagVirtual = 1u << 27,  // counts as playing but holds no voice
        FlagStopRequested = 1u << 28,
        FlagStartRequested = 1u << 29,
        FlagPositionChanged = 1u << 30,
        FlagOneShot = 1u << 31,  // the mixer deletes the instance once it no longer plays
    };

    virtual ~CSoundEffect();

    // A playing sound stops (at the mixer's next update for the 3D mixer); it may play again.
    virtual void Stop() = 0;
    // A sound that plays is left alone; otherwise it is asked to start at the mixer's next
    // update, looping when loop is set (and looping for good once it is).
    virtual void Play(bool loop);
    // Where the sound is, in world units; the device hears it at the mixer's next update.
    virtual void SetPosition(const CVector3& position) = 0;
    // The per-frame update; the mixer's Update calls it.
    virtual void Update() = 0;
    // True while playing or asked to start.
    virtual bool IsPlaying() = 0;
    // A template has its data, an instance its output.
    virtual bool IsValid() const = 0;
    // 0..1 (below 0 or not a number: 0); the device hears it at the next update.
    virtual void SetVolume(float volume);
    // Factor of the file's sample rate: 0 or below (or not a number) becomes 1, above 5 becomes 5.
    virtual void SetFrequency(float factor);
    // SetVolume, given to the device at once.
    virtual void SetVolumeNow(float volume) = 0;

    // The engine handle of an instance (0 for a template): what callers keep.
    int32_t GetHandle() const { return m_iHandle; }
    // The instance of a handle, or null for 0 and for a freed sound.
    static CSoundEffect* FromHandle(int32_t handle);

    bool IsInstance() const { return m_bInstance; }
    const char* GetName() const { return m_sName; }
    const CInternedString* GetInternedName() const { return m_pInternedName; }
    uint32_t GetFlags() const { return m_uFlags; }
    float GetVolume() const { return m_fVolume; }
    float GetFrequency() const { return m_fFrequency; }
    float GetGain() const { return m_fGain; }
    const CVector3& GetPosition() const { return m_vPosition; }
    uint32_t GetLength() const { return m_uLength; }
    CSoundEffect* GetNext() const { return m_pNext; }

    // The distance range in mixer units. Written unchanged by CControlObject::SetSoundRange; the
    // device takes it when the sound next gets a voice.
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;

protected:
    // A template, linked at the head of the mixer's template list; ranges in mixer units.
    CSoundEffect(CSoundMixer* mixer, const char* name, float minDistance, float maxDistance);
    // An instance of the template, linked at the head of the mixer's sound list.
    CSoundEffect(CSoundMixer* mixer, const CSoundEffect& sourceTemplate);

    CSoundEffect* m_pNext = nullptr;
    CSoundMixer* m_pMixer;
    char* m_sName = nullptr;  // a template's own copy; an instance points at its template's
    const CInternedString* m_pInternedName = nullptr;
    CVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    uint32_t m_uLength = 0;  // sample frames
    bool m_bInstance = false;
    uint32_t m_uFlags = FlagNeverStarted;
    float m_fVolume = 1.0f;
    float m_fFrequency = 1.0f;
    float m_fGain = 1.0f;
    int32_t m_iHandle = 0;

    friend class CSoundMixer;
};

// A source of PCM samples for CreateAVISound: the audio stream of an open AVI file (movies), or
// the samples a CD drive reads (the CD player). The streaming sound reads it and releases it
// when deleted.
class CAVIAudioStream
{
public:
    // The stream's format record; false when it has none.
    virtual bool GetFormat(SWaveFormat& format) = 0;
    // Length in sample frames.
    virtual uint32_t GetLength() = 0;
    // Reads frames from a frame position; the frames read.
    virtual uint32_t Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t bytes) = 0;
    // The stream is no longer used; it may free itself.
    virtual void Release() = 0;

protected:
    virtual ~CAVIAudioStream() = default;
};

// Long audio played without loading it whole: a ring of four seconds in the device, refilled
// every frame from its source (a PCM wave file or an AVI audio stream). Not positional. Made by
// the mixer, found by id, updated and cleaned up by the mixer every frame.
class CStreamingSound
{
public:
    virtual ~CStreamingSound();

    // Fills frames of the ring at the write position from the source (output class).
    virtual void Refill(uint32_t frames) = 0;
    // Reads bytes from the source; what the source lacks is zero bytes, counted as silence
    // written (source class).
    virtual void Read(uint8_t* buffer, uint32_t bytes) = 0;
    // The per-frame refill (output class).
    virtual void Update() = 0;
    // True without an output, or once a whole ring of silence has been queued after the source
    // ran out.
    virtual bool IsFinished() = 0;
    // 0..1 (below 0 or not a number: 0), times the mixer's music volume.
    virtual void SetVolume(float volume);
    // From now on the stream plays at its own volume alone, not times the music volume: the CD's
    // sound, whose level is the drive's.
    void KeepApartFromMusic();

    // Length in seconds; 0 without a format.
    float GetDuration() const;
    int32_t GetId() const { return m_iId; }
    bool HasFormat() const { return m_bHasFormat; }
    const SWaveFormat& GetFormat() const { return m_Format; }
    uint32_t GetTotalLength() const { return m_uTotalLength; }
    uint32_t GetRemaining() const { return m_uRemaining; }
    uint32_t GetSilenceWritten() const { return m_uSilenceWritten; }
    uint32_t GetRingLength() const { return m_Format.m_uSamplesPerSec * 4; }
    bool IsStarted() const { return m_bStarted; }
    float GetVolume() const { return m_fVolume; }
    bool GetDeleteWhenFinished() const { return m_bDeleteWhenFinished; }
    CStreamingSound* GetNext() const { return m_pNext; }

protected:
    explicit CStreamingSound(CSoundMixer* mixer);
    // The sample shift of the format: +1 for 16 bits, +1 for stereo.
    void SetSampleShift();
    // What the output plays at: the volume, times the music volume unless kept apart from it.
    float GetOutputLevel() const;

    uint32_t m_uTotalLength = 0;
    uint32_t m_uRemaining = 0;
    uint32_t m_uSilenceWritten = 0;
    bool m_bStarted = false;
    CSoundMixer* m_pMixer;
    uint32_t m_uWritePosition = 0;
    int32_t m_iSampleShift = 0;
    CStreamingSound* m_pNext = nullptr;
    SWaveFormat m_Format;
    bool m_bHasFormat = false;
    bool m_bDeleteWhenFinished = false;
    float m_fVolume = 1.0f;
    int32_t m_iId = 0;
    bool m_bApartFromMusic = false;
    // Why a source that has a format has no sample to play ("" when it has some): a stream made
    // to be played is refused for it.
    std::string m_sNothingToPlay;

    friend class CSoundMixer;
};

// A stream held by its mixer's serial and its id, for holders that keep one across frames: it
// names nothing once the mixer has deleted the stream (DeleteAllSounds) or been made anew.
class CStreamRef
{
public:
    void Set(CStreamingSound* stream);
    // The stream while it exists, else null.
    CStreamingSound* Get() const;
    // Deletes the stream when it still exists; the reference then names nothing.
    void Delete();

private:
    uint32_t m_uMixer = 0;
    int32_t m_iId = 0;
};

// The process-wide mixer: its sound lists, listener table and volumes. The variants of the
// audio settings' API implement the device work: CSoundMixerDS3D (3), CSoundMixerA3D (1, 2, 4),
// CSoundMixerSilent (0).
class CSoundMixer
{
public:
    static constexpr int32_t MaxListeners = 10;

    struct SListener
    {
        CVector3 m_vPosition;  // mixer units
        CVector3 m_vFront;
        CVector3 m_vUp;
    };

    // A template of the file with the ranges (world units); null when it cannot be made.
    virtual CSoundEffect* CreateTemplate(const char* fileName, float minDistance, float maxDistance) = 0;
    // Deletes the instances, then the streams, then the templates.
    virtual ~CSoundMixer();
    // Once per rendered frame, after the listeners of the frame are placed.
    virtual void Update() = 0;
    // A new instance of the named template (made on first use with these ranges, or the
    // defaults); null without a device or a name, or when no template can be made. Free it with
    // DeleteSound.
    virtual CSoundEffect* CreateSound(const char* name, float minDistance, float maxDistance);
    virtual CSoundEffect* CreateSound(const char* name);
    virtual CSoundEffect* CreateSound(const CInternedString* name);
    // A stream of the AVI audio stream (kept when finished); the stream takes the AVI stream over.
    virtual CStreamingSound* CreateAVISound(CAVIAudioStream* stream) = 0;
    // A stream of a PCM wave file; with deleteWhenFinished, null when it cannot play.
    virtual CStreamingSound* CreateStreamingSound(const char* fileName, bool deleteWhenFinished) = 0;
    virtual CStreamingSound* CreateMP3StreamingSound(const char* fileName, bool deleteWhenFinished) = 0;
    // Effects volume 0..1 (clamped; not a number: 0).
    virtual void SetVolume(float volume);
    // World units per mixer unit; a factor that is not above 0 is refused and the old one kept.
    virtual void SetDistanceFactor(float factor);
    // Default range of new templates, world units.
    virtual void SetDefaultRanges(float minDistance, float maxDistance);
    // The volume of every instance at once.
    virtual void SetAllSoundsVolume(float volume);
    // One more listener for this frame; false when ten are in use (the Set calls then go to
    // the tenth).
    virtual bool AddListener();
    // The last added listener's position (world units) and orientation; nothing before the
    // frame's first AddListener.
    virtual void SetListenerPosition(const CVector3& position);
    virtual void SetListenerOrientation(const CVector3& front, const CVector3& up);

    // Music volume 0..1 (clamped; not a number: 0): streams and the background music.
    void SetMusicVolume(float volume);
    // Views driving the listener: the multi-listener flag is (count > 1), returned.
    bool PushListener();
    bool PopListener();
    // An instance played once and deleted by the mixer when it has finished; null when it
    // cannot be made.
    CSoundEffect* PlaySound(const char* name);
    CSoundEffect* PlaySound(const char* name, float minDistance, float maxDistance);
    CSoundEffect* PlaySound(const CInternedString* name);
    // Stops and frees an instance of this mixer; null is ignored.
    void DeleteSound(CSoundEffect* sound);
    // The stream of the id, or null (ids start at 1).
    CStreamingSound* FindStream(int32_t id) const;
    // Deletes a stream of this mixer; null is ignored.
    void DeleteStream(CStreamingSound* stream);
    // Every instance, then every stream; the templates stay.
    void DeleteAllSounds();
    void DeleteAllTemplates();
    // Every template and instance of the name (any case).
    void DeleteSoundsByName(const char* name);
    // A sound-list script: a template for each "Wave" and "WaveMinMax" statement. The number of
    // templates made; names (when given) receives their interned names in file order, at most
    // maxNames.
    int32_t LoadSoundList(const char* fileName, const CInternedString** names = nullptr, int32_t maxNames = 0);
    // Deletes the templates and instances of each "Wave" statement's name.
    void UnloadSoundList(const char* fileName);
    // Tells the native's Java caller (crash.log outside a native) why a file plays nothing, once
    // for this mixer: a game that asks for the file every frame hears the reason once.
    void RefuseOnce(const std::string& reason);

    float GetVolume() const { return m_fFXVolume; }
    float GetMusicVolume() const { return m_fMusicVolume; }
    bool GetVolumeChanged() const { return m_bVolumeChanged; }
    float GetDistanceFactor() const { return m_fDistanceFactor; }
    float GetInverseDistanceFactor() const { return m_fInverseDistanceFactor; }
    float GetDefaultMinRange() const { return m_fDefaultMinRange; }
    float GetDefaultMaxRange() const { return m_fDefaultMaxRange; }
    int32_t GetChannelCount() const { return m_iChannels; }
    // The listeners added in the current frame, since the last Update.
    int32_t GetListenerCount() const { return m_iListenerCount; }
    const SListener& GetListener(int32_t index) const { return m_aListeners[index]; }
    // Where the current listener stands, in world units: the entry at the listener count (the
    // tenth when all are in use), as the last frame left it.
    CVector3 GetListenerWorldPosition() const;
    int32_t GetActiveCameraListeners() const { return m_iActiveCameraListeners; }
    bool IsMultiListener() const { return m_bMultiListener; }
    CSoundEffect* GetTemplates() const { return m_pTemplates; }
    CSoundEffect* GetSounds() const { return m_pSounds; }
    CStreamingSound* GetStreams() const { return m_pStreams; }
    // A number no other mixer of the process has had: stream ids are a mixer's own, so a holder
    // of a stream id keeps the mixer's serial beside it.
    uint32_t GetSerial() const { return m_uSerial; }

protected:
    explicit CSoundMixer(int32_t channels);
    // The end of every Update: one-shot sounds that no longer play are deleted, finished streams
    // with delete-when-finished are deleted and every other stream updated; the listener count
    // goes back to 0 and the volume-changed flag is cleared.
    void FinishUpdate();
    // Marks the sound one-shot and starts it once; null is passed on.
    CSoundEffect* PlayOnce(CSoundEffect* sound);
    // Puts a new stream at the head of the list with the next id; with deleteWhenFinished, a
    // stream finished at once is deleted and null returned.
    CStreamingSound* AddStream(CStreamingSound* stream, bool deleteWhenFinished);
    // The newest template of the name (any case), or of the interned record.
    CSoundEffect* FindTemplate(const char* name) const;
    CSoundEffect* FindTemplate(const CInternedString* name) const;
    // CreateSound of the device variants: nothing without the device or a name; the template
    // found by name (or record), else made with the given ranges (world units) or the defaults;
    // a new instance of it, or null with "[<mixer name>] Cannot create sound template for %s\n".
    CSoundEffect* CreateSoundOf(const char* name, const CInternedString* internedName, const float* ranges);
    // The variant's device is open; without one (or a variant without a device) CreateSound
    // makes nothing.
    virtual bool HasDevice() const { return false; }
    // A new instance of a template of this mixer.
    virtual CSoundEffect* NewInstance(CSoundEffect& sourceTemplate);
    // The variant's class name, for messages.
    virtual const char* GetMixerName() const { return "CSoundMixer"; }

    int32_t m_iChannels;
    float m_fFXVolume = 1.0f;
    float m_fMusicVolume = 1.0f;
    bool m_bVolumeChanged = false;
    float m_fDistanceFactor = 1.0f;
    float m_fInverseDistanceFactor = 1.0f;
    float m_fDefaultMinRange = 2000.0f;
    float m_fDefaultMaxRange = 10000.0f;
    SListener m_aListeners[MaxListeners] = {};
    int32_t m_iListenerCount = 0;
    int32_t m_iActiveCameraListeners = 0;
    bool m_bMultiListener = false;
    int32_t m_iNextStreamId = 1;
    CSoundEffect* m_pTemplates = nullptr;
    CSoundEffect* m_pSounds = nullptr;
    CStreamingSound* m_pStreams = nullptr;
    uint32_t m_uSerial;
    std::vector<std::string> m_asRefusedOnce;  // the reasons RefuseOnce has told

    friend class CSoundEffect;
    friend class CStreamingSound;
};

// The global sound mixer, or null while there is none (no mixer yet, a dedicated server, an
// audio API that makes none). The game owns it: made by CreateSoundMixer, deleted at shutdown.
extern CSoundMixer* g_pSoundMixer;

// Process-wide values the next CreateSoundMixer uses: mixing frequency, API (0 silent,
// 3 DirectSound 3D, 1, 2 and 4 A3D), EAX, software mixing forced. Before CreateSoundMixer.
void SetSoundMixerConfig(int mixingFrequency, int api, bool eax, bool forceSoftware);
// The mixer of the configured API into g_pSoundMixer (which must be empty), then its distance
// factor. Any other API leaves it null. A mixer whose device cannot be opened still exists and
// makes nothing.
void CreateSoundMixer(CWindow* pWindow, float distanceFactor, int channels);

// Length of a wave file in seconds; 0 when it cannot be read.
float GetWaveDuration(const char* fileName);

// The looping background music of GameObject.PlayMusic: a PCM wave file streamed round and
// round on the output device, with or without a mixer, at the mixer's music volume. A new one
// replaces the one playing; a file that cannot play plays nothing. The frame driver calls
// UpdateBackgroundMusic once per frame.
void PlayBackgroundMusic(const char* fileName);
void StopBackgroundMusic();
void UpdateBackgroundMusic();
bool IsBackgroundMusicPlaying();

// --- CD music -----------------------------------------------------------------------------------
// Named groups of tracks (from "data/cd.scr" and CDMusicAddTrack) played one after another in a
// loop, each for its length from the disc's table of contents plus half a second; the drive is
// checked every 500 ms and the notification object hears GameObject.OnCDBadStatus (status) of a
// drive that is not playing as it should (-1, stopped, for one whose sound does not come).

// Group names are compared exactly and hold at most this many characters; a group holds at most
// this many tracks, each numbered 1 to 63. Longer names, more tracks and other numbers are refused
// with a message.
constexpr size_t CDMaxGroupName = 255;
constexpr size_t CDMaxGroupTracks = 32;

// Shuts an existing player down and starts one on the platform's CD drive: 0, or 1 (and no
// player) when the drive cannot be opened, as on a machine without one.
int CDMusicInitialize(CWindow* pWindow, int flag);
// Once per rendered frame.
void CDMusicUpdate();
// Stops and closes the drive and frees the player and its groups.
void CDMusicShutdown();
// The drive's own level, 0..1 (never the system's mixer).
void CDSetVolume(float volume);
float CDGetVolume();
bool CDMusicIsInitialized();
// Appends a track to the group of that name, made (first in the list) when missing.
void CDMusicAddTrack(const char* group, int track);
// Plays the group of that name from its first track; null plays the one last asked for again.
// No group of the name: nothing plays and the drive stops.
void CDMusicPlayGroup(const char* group);
void CDMusicPause();
void CDMusicResume();
// The object whose handler OnCDBadStatus hears of CD trouble; null keeps the previous one. It is
// held by handle: once it is deleted the game object hears instead.
void CDMusicSetNotificationObject(CGSObject* object);
// The game object, the receiver a new player starts with; the game sets it while it lives.
void CDMusicSetGameObject(CGSObject* game);
// Test seam: told of every OnCDBadStatus raised, with the receiver's handle (0 for none).
using FCDStatusObserver = void (*)(int32_t receiverHandle, int32_t status);
void CDMusicSetStatusObserver(FCDStatusObserver observer);

// --- AVI screen recorder -------------------------------------------------------------------------
// Frames read back from the rendered frame go into an AVI file: one frame a game step, each a key
// frame, at the rate asked (rate and scale in the stream header), compressed as the settings say.
// The compressor is a setting, never a question: "data/AVISettings.scr" with Compressor("MSVC":
// Microsoft Video 1, also when the file names none; "MJPG": Motion JPEG; "None": uncompressed
// 24-bit rows; or the name of another of FFmpeg's video encoders) and Quality(1 to 100, for the
// encoders that take one), read at each Start. A name nobody knows is reported with the names
// there are, and MSVC records. The headers give the frame size from the first frame on and every
// frame is on the disk once written, so a recording cut off by a kill or a full disk plays up to
// its last whole frame. A recording that would pass 1 GB goes on in a new file of the same name
// with "_001", "_002", ... before its extension. One recording at a time.

class CAVIRecorder
{
public:
    static constexpr const char* SettingsPath = "data/AVISettings.scr";
    static constexpr const char* DefaultCompressor = "MSVC";
    static constexpr uint64_t PartLimit = 1ull << 30;

    // Opens the recording: the file is made at once (false, reported with its name, when it
    // cannot be made, or for a rate that is not above 0); its frame size is the window's at the
    // first captured frame. A recording that runs is ended first.
    static bool Start(const char* fileName, float framesPerSecond);
    // Ends the file properly (index and headers); nothing when no recording runs.
    static void Stop();
    // The window whose frames are captured; the game gives it once its window exists. A recording
    // opened later captures it too.
    static void CreateDIB(CWindow* pWindow);
    // Adds the frame just drawn (read back before the buffer swap) to a running recording.
    static void CaptureFrame();
    // Adds a frame given as pixels (blue, green, red; rows bottom first, stride bytes apart): for
    // tools that record without a window. false when no recording takes it or its size differs
    // from the recording's.
    static bool AddFrame(int width, int height, const uint8_t* pixels, size_t stride);
    // 1000 / frames per second, truncated: the game's fixed step while recording.
    static int32_t GetFrameInterval();
    static bool IsRecording();
    // The path of the file being written; "" when none.
    static std::string GetCurrentFile();
    // The compressor used when the settings file names none (tools, tests): a name the settings
    // file may give.
    static void SetDefaultCompressor(const std::string& name, int quality);
    // Test seam: the size past which a recording goes on in a new file.
    static void SetPartLimit(uint64_t bytes);
};

// --- Movies ----------------------------------------------------------------------------------------
// A movie is an AVI file, its pictures and its sound in any codec FFmpeg decodes (Cinepak, Indeo,
// Microsoft Video 1 and RLE, Motion JPEG, uncompressed RGB ...; PCM, ADPCM, MP3 ...), decoded
// frame by frame into textures and drawn as a quad of the 2D overlay, inside its pass; its sound
// track streams through the mixer as 16-bit PCM. It runs by the clock from the moment its file is
// open, not by game time.

// Lets movie names ending in ".HGW+" (any case) open the file without the "+"; once at start-up.
void InstallMovieIOProc();

// The timing, layout and sound of a movie. Layout modes: 0 centred, 1 the screen's width, 2 the
// whole screen, 3 at the position, scaled; any other shows nothing.
class CMovieQuad
{
public:
    virtual ~CMovieQuad();
    // The quad of a frame of that size on the screen (SetScreenSize), at depth -0.01.
    virtual void Draw(int frameWidth, int frameHeight);
    // Advances to the frame of the time and draws it.
    virtual void Update() = 0;
    // Draws the shown frame over four corners (x, y, z each).
    virtual void DrawQuad(const float corners[4][3]) = 0;
    // The file was opened and its pictures can be decoded.
    virtual bool IsReady() const = 0;

    // The overlay's screen size, which the layout modes span.
    void SetScreenSize(int width, int height);
    // A non-looping movie reached its last frame.
    bool IsFinished() const { return m_bFinished; }
    // The sound track has finished, or there is none (also when the mixer deleted it).
    bool HasSoundFinished() const;
    // The end for its owner: finished, and its sound too.
    bool HasEnded() const { return m_bFinished && HasSoundFinished(); }
    // The sound track while it exists, else null.
    CStreamingSound* GetSound() const;

    int32_t m_iLayoutMode = 0;
    float m_afPosition[2] = {0.0f, 0.0f};
    bool m_bLoop = false;
    float m_fAlpha = 1.0f;
    float m_afScale[2] = {1.0f, 1.0f};

protected:
    explicit CMovieQuad(int layoutMode);

    bool m_bFinished = false;
    uint32_t m_uStartTime = 0;
    int m_iScreenWidth = 0;
    int m_iScreenHeight = 0;
    // The mixer's stream of the sound track.
    CStreamRef m_Sound;
};

// A movie over an AVI file: its frames decoded into a pair of textures (split into halves when
// the frame is wider than 256 and wider than the driver's textures), the frame shown lagging one
// upload behind, and its sound track handed to the mixer when there is one and a mixer exists.
class CMovieSpritePlayer final : public CMovieQuad
{
public:
    // A file that cannot be played gives a player that is not ready (reported, naming the file
    // and, for a picture format it cannot decode, the codec): it draws nothing and never
    // finishes.
    CMovieSpritePlayer(const char* file, int layoutMode);
    ~CMovieSpritePlayer() override;

    void Update() override;
    void DrawQuad(const float corners[4][3]) override;
    bool IsReady() const override;

    int GetFrameWidth() const;
    int GetFrameHeight() const;
    int32_t GetFrameCount() const;
    // The frame last decoded and uploaded; -1 before the first.
    int32_t GetCurrentFrame() const;
    bool IsSplit() const;

    // Test seam: the largest texture side the players made from now on believe the driver takes
    // (0: ask the driver).
    static void SetTextureSizeLimit(int size);

private:
    std::unique_ptr<CAVIFrameSource> m_pSource;
};

// The movie list of "Data/movies.scr" (Movie(file, seen), Bink(file, sound file, seen)), which
// keeps track of the movies seen; written back to "scripts/movies.scr" by Save.
class CMovieList
{
public:
    enum EKind
    {
        KindMovie,
        KindBink,
    };
    struct SEntry
    {
        EKind m_eKind = KindMovie;
        std::string m_sFile;
        std::string m_sSoundFile;
        int32_t m_iSeen = 0;
    };

    // Installs the movie names and reads the list.
    CMovieList();
    ~CMovieList();
    // A Movie entry plays in layout mode 1; a Bink entry's player is never ready. The entry is
    // seen; a player that is not ready goes at once. An index outside the list does nothing.
    void Play(int32_t index);
    // Draws the playing movie over the whole screen; true when it has just ended (and is gone).
    bool Update(int screenWidth, int screenHeight);
    // The entry's file name, and the entry is seen; null outside the list.
    const char* GetName(int32_t index);
    // Writes "scripts/movies.scr" and empties the list; nothing when the file cannot be made.
    void Save();

    const std::vector<SEntry>& GetEntries() const { return m_aEntries; }
    bool IsPlaying() const { return m_pPlayer != nullptr; }

private:
    std::vector<SEntry> m_aEntries;
    std::unique_ptr<CMovieQuad> m_pPlayer;
    std::string m_sName;
};
