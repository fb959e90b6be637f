#pragma once

#include <cstdint>

// Sound output, shaped like the calls the engine's mixers make of a 3D sound device: a device
// with capabilities and an output format, static buffers, voices that play a buffer with a 3D
// position and a distance range, ring buffers that streams refill while they play, one listener,
// deferred settings with a commit, and an environmental reverb for positional voices.
//
// Every session (mixer, music player) shares one output device. Positions and orientations are
// the engine's, left-handed (+z into the screen); the device turns them into its own right-handed
// space. Distances fall off as inverse distance clamped (full level up to the minimum distance,
// rolloff 1, no further fall past the maximum) and a positional voice is muted past its maximum
// distance. Main thread only.
//
// Headless runs pick the output through the library's own configuration: ALSOFT_DRIVERS=null
// mixes into nothing, a configuration file named by ALSOFT_CONF with drivers=wave and a file
// writes the mix to a WAV file. Tests render sample-exact through a loopback device
// (BeginLoopback).

// What a device call answered; the mixers turn it into their own result texts.
enum class EAudioResult
{
    Ok,
    NoDriver,      // no output device could be opened
    BadFormat,     // the format cannot be played or rendered
    OutOfMemory,   // the device refused to make another buffer or voice
    InvalidParam,  // an argument out of range
    Unsupported,   // the device lacks the feature (reverb)
    Failed,        // anything else the device reported
};

struct SAudioFormat
{
    int32_t m_iRate = 0;      // sample frames per second
    int32_t m_iChannels = 0;  // 1 or 2
    int32_t m_iBits = 0;      // 8 (unsigned) or 16 (signed)

    bool operator==(const SAudioFormat&) const = default;
    uint32_t BytesPerFrame() const { return uint32_t(m_iChannels * m_iBits / 8); }
};

// The device's capabilities, in the terms the mixer logs and decides by.
struct SAudioCaps
{
    bool m_bEmulated = false;
    bool m_bPrimary16 = false;
    bool m_bPrimary8 = false;
    bool m_bPrimaryMono = false;
    bool m_bPrimaryStereo = false;
    bool m_bSecondary16 = false;
    bool m_bSecondary8 = false;
    bool m_bSecondaryMono = false;
    bool m_bSecondaryStereo = false;
    int32_t m_iMaxHwStaticBuffers = 0;
    int32_t m_iMaxHw3DAllBuffers = 0;
    int32_t m_iFreeHw3DAllBuffers = 0;
    int32_t m_iMaxHw3DStaticBuffers = 0;
    int32_t m_iFreeHw3DStaticBuffers = 0;
    int32_t m_iMaxHw3DStreamingBuffers = 0;
    int32_t m_iFreeHw3DStreamingBuffers = 0;
    int32_t m_iMinSecondaryRate = 0;
    int32_t m_iMaxSecondaryRate = 0;
};

class CAudioBuffer;
class CAudioDevice;

// One voice: a buffer playing on the device. Made by CAudioDevice::CreateVoice.
class CAudioVoice
{
public:
    // Starts or resumes; a voice that plays keeps playing (only the looping switch changes).
    void Play(bool loop);
    // Pauses where it is: the play cursor keeps its place.
    void Stop();
    bool IsPlaying() const;
    // Bytes from the buffer's start; at its end, or never started, 0.
    uint32_t GetPlayCursor() const;
    // Moves the play cursor (clamped inside the buffer), playing or not.
    void SetPlayCursor(uint32_t bytes);
    // Level in hundredths of a decibel (0 full, -10000 silent): gain 10^(volume/2000).
    void SetVolume(int32_t volume);
    // Linear level, 0 to 1.
    void SetGain(float gain);
    // Playback rate in sample frames per second (the buffer's own rate plays unchanged).
    void SetFrequency(uint32_t frequency);
    // Playback rate as a factor of the buffer's own rate.
    void SetPitch(float pitch);
    // Positional voices only.
    void SetPosition(const float position[3]);
    void SetDistances(float minDistance, float maxDistance);
    // What reaches the listener from where the voice stands, 0 to 1, before its own level:
    // the distance fall-off, 0 when muted past the maximum distance.
    float GetAudibility() const;

private:
    friend class CAudioDevice;
    CAudioVoice() = default;
    void ApplyGain() const;

    CAudioDevice* m_pDevice = nullptr;
    CAudioBuffer* m_pBuffer = nullptr;
    uint32_t m_uSource = 0;
    bool m_bPositional = false;
    float m_fGain = 1.0f;
    float m_aPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_fMinDistance = 1.0f;
    float m_fMaxDistance = 1.0e30f;
    CAudioVoice* m_pNext = nullptr;  // the session's live voices, or its free list
};

// A ring buffer that plays round and round while the caller refills what has been played, as a
// looping streaming buffer does. The device plays it as a queue of segments, each given back to
// the queue once the caller has written its next round; a ring the caller does not refill in
// time goes quiet instead of repeating old samples. Made by CAudioDevice::CreateRing.
class CAudioRing
{
public:
    static constexpr uint32_t SegmentCount = 8;

    // The part of the ring from offset (the write position) that the caller may fill: the first
    // part up to the ring's end, the second from its start when the region wraps. Writes follow
    // one another: each begins where the previous one ended.
    void Lock(uint32_t offset, uint32_t bytes, uint8_t*& first, uint32_t& firstBytes, uint8_t*& second,
              uint32_t& secondBytes);
    // The locked bytes are written; what is complete goes to the device.
    void Unlock();
    // Starts playing what has been written, round and round.
    void Play();
    void Stop();
    // The ring position now playing, in bytes.
    uint32_t GetPlayCursor();
    void SetVolume(int32_t volume);
    void SetGain(float gain);
    uint32_t GetSize() const { return m_uSize; }

private:
    friend class CAudioDevice;
    CAudioRing() = default;
    void Feed();

    CAudioDevice* m_pDevice = nullptr;
    uint32_t m_uSource = 0;
    uint32_t m_aBuffers[SegmentCount] = {};
    uint32_t m_aSegmentStart[SegmentCount] = {};
    uint32_t m_aSegmentBytes[SegmentCount] = {};
    uint32_t m_aFreeBuffers[SegmentCount] = {};
    uint32_t m_uFreeBufferCount = 0;
    SAudioFormat m_Format;
    uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
    uint64_t m_uWritten = 0;   // bytes written since the start, through the last Unlock
    uint64_t m_uLocked = 0;    // ... through the last Lock
    uint64_t m_uQueued = 0;    // bytes handed to the device
    uint64_t m_uDequeued = 0;  // bytes the device has played and given back
    uint32_t m_uNextSegment = 0;
    bool m_bPlaying = false;
    CAudioRing* m_pNext = nullptr;
};

// One session on the shared output device.
class CAudioDevice
{
public:
    // Opens a session: the default output (as the library's configuration chooses it), or the
    // loopback device while a test has begun one. null, with the reason, when there is none.
    static CAudioDevice* Open(EAudioResult& result);
    // Frees the session's voices, rings, buffers and reverb; the last session closes the device.
    ~CAudioDevice();
    CAudioDevice(const CAudioDevice&) = delete;
    CAudioDevice& operator=(const CAudioDevice&) = delete;

    SAudioCaps GetCaps() const;
    // The rate, channels and bits the device mixes into. The system's output device mixes at its
    // own sample size and, when it will not take the rate, at its own rate: only a loopback
    // device refuses a format (BadFormat).
    EAudioResult SetOutputFormat(const SAudioFormat& format);
    SAudioFormat GetOutputFormat() const;

    // The environmental reverb of one of the 26 standard environments (0 generic ... 16 city ...
    // 25 psychotic) on every positional voice of this session, present and future.
    bool HasReverb() const;
    EAudioResult EnableReverb(int32_t environment);

    // The listener, in the engine's units and axes.
    void SetListenerPosition(const float position[3]);
    void SetListenerOrientation(const float front[3], const float up[3]);
    // Holds back every setting of every voice and of the listener until Commit, which applies
    // them together.
    void Defer();
    void Commit();

    // A static buffer of PCM data (copied).
    CAudioBuffer* CreateBuffer(const SAudioFormat& format, const void* data, uint32_t bytes, EAudioResult& result);
    // Its voices must be gone first.
    void DeleteBuffer(CAudioBuffer* buffer);
    // A voice on the buffer, stopped at its start, at full level; a positional one at the
    // origin, else heard as it is (stereo buffers are never positional).
    CAudioVoice* CreateVoice(CAudioBuffer* buffer, bool positional, EAudioResult& result);
    void DeleteVoice(CAudioVoice* voice);
    // A ring of bytes (whole frames) in the format, silent until written.
    CAudioRing* CreateRing(const SAudioFormat& format, uint32_t bytes, EAudioResult& result);
    void DeleteRing(CAudioRing* ring);

    // --- Loopback, for tests -----------------------------------------------------------------
    struct SLoopback
    {
        SAudioFormat m_Format = {44100, 2, 16};
        bool m_bNoHardwareBuffers = false;  // report a device without hardware mixing buffers
        bool m_bNoReverb = false;           // report a device without the reverb extension
    };
    // Until EndLoopback, sessions open a loopback device that mixes only when asked to render.
    // false when the library has no loopback device.
    static bool BeginLoopback(const SLoopback& loopback);
    static void EndLoopback();
    // Mixes the next frames of the loopback device into out, in its output format; false when
    // no loopback device is open.
    static bool RenderLoopback(void* out, int32_t frames);

    // Gain from a level in hundredths of a decibel: 10^(volume/2000).
    static float GainOfVolume(int32_t volume);

private:
    friend class CAudioVoice;
    friend class CAudioRing;
    CAudioDevice() = default;
    void MakeCurrent() const;
    void ApplyListenerGains();

    CAudioVoice* m_pVoices = nullptr;
    CAudioVoice* m_pFreeVoices = nullptr;
    CAudioRing* m_pRings = nullptr;
    CAudioBuffer* m_pBuffers = nullptr;
    uint32_t m_uReverbSlot = 0;
    uint32_t m_uReverbEffect = 0;
};
