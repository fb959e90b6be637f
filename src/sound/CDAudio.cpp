#include "sound/CDAudio.h"

#include "core/Log.h"
#include "platform/CDDevice.h"
#include "sound/Sound.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace
{
constexpr uint32_t FramesPerSecond = CCDDevice::FramesPerSecond;
constexpr uint32_t OpenWaitMilliseconds = 100;
// A reader that falls silent is given up by its own limit (seconds), which ends the wait; this only
// makes a wait that nothing would end a failure of the test that waits, not a hang.
constexpr uint32_t SoundWaitMilliseconds = 60000;

struct SCDAudioState
{
    std::unique_ptr<CCDDevice> m_pDevice;
    int32_t m_iTrackCount = 0;
    SCDTocEntry m_aToc[CDMaxTracks + 1] = {};
    int32_t m_iLastError = 0;
    std::string m_sErrorText;
    int32_t m_iLeftChannel = 0;
    int32_t m_iRightChannel = 0;
    bool m_bMixerOpen = false;
    float m_fSavedLevel = 1.0f;
    bool m_bLevelSaved = false;
    float m_fVolume = 1.0f;
    bool m_bTrackFormat = false;
    // The drive's sound, for a drive whose samples the engine plays: the reader of the range
    // and its stream, at the level last given to the drive.
    std::shared_ptr<CCDAudioReader> m_pAudio;
    CStreamRef m_Stream;
    float m_fLevel = 1.0f;
    // What ended the range's sound early has been said. A drive whose reads keep failing (its
    // image cut) says so once, until a range is read whole again.
    bool m_bReadErrorTold = false;
    bool m_bReadsFailing = false;
};

SCDAudioState& State()
{
    static SCDAudioState state;
    return state;
}

// Every drive call goes through here: its error is kept, with its text when it failed.
bool Check(bool succeeded)
{
    SCDAudioState& state = State();
    state.m_iLastError = succeeded ? 0 : 1;
    if (!succeeded)
    {
        const std::string& text = state.m_pDevice ? state.m_pDevice->GetError() : std::string("no drive");
        state.m_sErrorText = text;
    }
    return succeeded;
}

int32_t Result(bool succeeded)
{
    return Check(succeeded) ? CDAudioDone : CDAudioDeviceError;
}

void ToMSF(uint32_t frames, uint8_t msf[3])
{
    const uint32_t minutes = frames / (FramesPerSecond * 60);
    msf[0] = uint8_t(std::min<uint32_t>(minutes, 255));
    msf[1] = uint8_t(frames / FramesPerSecond % 60);
    msf[2] = uint8_t(frames % FramesPerSecond);
}

uint32_t FromMSF(const uint8_t msf[3])
{
    return (uint32_t(msf[0]) * 60 + msf[1]) * FramesPerSecond + msf[2];
}

// The drive's mode, or false on a device error.
bool ReadMode(ECDMode& mode)
{
    return Check(State().m_pDevice->GetMode(mode));
}

// The samples of a track file, for a virtual disc: the wave walk the streams use.
bool ProbeTrack(FILE* file, SAudioFormat& format, uint32_t& dataOffset, uint32_t& dataBytes, std::string& why)
{
    const SWaveLayout layout = ReadWaveLayout(file);
    why = WaveRefusal(layout, true);
    if (!why.empty())
        return false;
    if (layout.m_uDataOffset > UINT32_MAX)
    {
        why = "its samples begin past the first 4 GB of the file";
        return false;
    }
    format = {int32_t(layout.m_Format.m_uSamplesPerSec), int32_t(layout.m_Format.m_uChannels),
              int32_t(layout.m_Format.m_uBitsPerSample)};
    dataOffset = uint32_t(layout.m_uDataOffset);
    dataBytes = layout.m_uDataBytes;
    return true;
}

// The samples a drive reads, as the mixer's streams read a source: 44100 Hz, 16-bit, stereo.
class CCDSamples final : public CAVIAudioStream
{
public:
    static constexpr uint32_t Rate = 44100;
    static constexpr uint32_t FrameBytes = 4;

    explicit CCDSamples(std::shared_ptr<CCDAudioReader> reader) : m_pReader(std::move(reader)) {}

    bool GetFormat(SWaveFormat& format) override
    {
        format = {1, 2, Rate, Rate * FrameBytes, uint16_t(FrameBytes), 16, 0};
        return true;
    }
    uint32_t GetLength() override
    {
        return uint32_t(uint64_t(m_pReader->GetFrames()) * CCDAudioReader::BytesPerFrame / FrameBytes);
    }
    uint32_t Read(uint32_t, uint32_t frames, uint8_t* buffer, uint32_t bytes) override
    {
        return m_pReader->Take(buffer, std::min(bytes, frames * FrameBytes)) / FrameBytes;
    }
    void Release() override { delete this; }

private:
    std::shared_ptr<CCDAudioReader> m_pReader;
};

// What the drive went on without (a virtual disc's track file that is no file), and what ended
// its sound for good (its reader lost), said once each.
void SayDriveWarnings()
{
    SCDAudioState& state = State();
    if (!state.m_pDevice)
        return;
    if (state.m_pDevice->HasWarnings())
        for (const std::string& warning : state.m_pDevice->TakeWarnings())
            CrashLogPrintf("[CDAudio] WARNING: %s\n", warning.c_str());
    if (state.m_pDevice->HasErrors())
        for (const std::string& error : state.m_pDevice->TakeErrors())
            CrashLogPrintf("[CDAudio] ERROR: %s\n", error.c_str());
}

// Why the range's sound ended early, said once; and not again for the next ranges while reads keep
// failing.
void SayReadError(SCDAudioState& state, const CCDAudioReader& reader)
{
    if (state.m_bReadErrorTold)
        return;
    const std::string error = reader.GetError();
    if (error.empty())
    {
        if (reader.IsDrained())
            state.m_bReadsFailing = false;
        return;
    }
    state.m_bReadErrorTold = true;
    if (!state.m_bReadsFailing)
        CrashLogPrintf("[CDAudio] ERROR: the CD's sound ends early: %s\n", error.c_str());
    state.m_bReadsFailing = true;
}

// The drive's sound follows what it reads: a stream through the mixer once enough of a range is
// read, kept apart from the music volume at the drive's level, gone when the range is ended or
// its stream has played out. A mixer made anew (or DeleteAllSounds) gets a new stream of what is
// left. Nothing for a drive that sounds by itself.
void FollowDriveSound()
{
    SCDAudioState& state = State();
    std::shared_ptr<CCDAudioReader> audio = state.m_pDevice ? state.m_pDevice->GetAudio() : nullptr;
    if (audio != state.m_pAudio)
    {
        // A range the drive stopped because it could not be read goes with why.
        if (state.m_pAudio)
            SayReadError(state, *state.m_pAudio);
        state.m_Stream.Delete();
        state.m_pAudio = std::move(audio);
        state.m_bReadErrorTold = false;
    }
    if (!state.m_pAudio)
        return;
    CCDAudioReader& reader = *state.m_pAudio;
    SayReadError(state, reader);
    CStreamingSound* stream = state.m_Stream.Get();
    if (stream && stream->IsFinished())
    {
        state.m_Stream.Delete();
        return;
    }
    // The sound begins with the drive's time (IsStarting starts it once the reader is primed).
    if (stream || !g_pSoundMixer || reader.IsDrained() || !reader.IsPrimed() || state.m_pDevice->IsStarting())
        return;
    stream = g_pSoundMixer->CreateAVISound(new CCDSamples(state.m_pAudio));
    if (!stream)
        return;
    stream->KeepApartFromMusic();
    stream->SetVolume(state.m_fLevel);
    state.m_Stream.Set(stream);
}

// The drive's level, and its sound's.
void SetLevel(float level)
{
    SCDAudioState& state = State();
    state.m_fLevel = level;
    if (state.m_pDevice)
        state.m_pDevice->SetVolume(level);
    if (CStreamingSound* stream = state.m_Stream.Get())
        stream->SetVolume(level);
}

bool HasTracks()
{
    return State().m_iTrackCount > 0;
}

// The open drive's mode: CDAudioDone, or the result that ends the caller's call.
int32_t ReadOpenMode(ECDMode& mode)
{
    if (!State().m_pDevice)
        return CDAudioNotOpen;
    return ReadMode(mode) ? CDAudioDone : CDAudioDeviceError;
}

// A command of an open drive with tracks, given only in the modes that allow it.
int32_t DriveCommand(std::initializer_list<ECDMode> allowed, bool (CCDDevice::*command)())
{
    SCDAudioState& state = State();
    if (!state.m_pDevice)
        return CDAudioNotOpen;
    if (!HasTracks())
        return CDAudioNoTracks;
    ECDMode mode = ECDMode::Other;
    if (!ReadMode(mode) || std::find(allowed.begin(), allowed.end(), mode) == allowed.end())
        return CDAudioWrongState;
    const int32_t result = Result((state.m_pDevice.get()->*command)());
    FollowDriveSound();
    return result;
}
} // namespace

uint32_t CDTocMilliseconds(const uint8_t msf[3])
{
    return (uint32_t(msf[0]) * 60 + msf[1]) * 1000;
}

int32_t CDAudioOpen(CWindow*, const char* element)
{
    SCDAudioState& state = State();
    if (state.m_pDevice)
        return CDAudioAlreadyOpen;
    std::string error;
    state.m_pDevice = CCDDevice::Open(element, &ProbeTrack, error);
    if (!state.m_pDevice)
    {
        state.m_iLastError = 1;
        state.m_sErrorText = error;
        return CDAudioDeviceError;
    }
    CCDDevice& device = *state.m_pDevice;
    SayDriveWarnings();

    ECDMode mode = ECDMode::Other;
    if (!ReadMode(mode))
        return CDAudioDeviceError;
    if (mode == ECDMode::Open)
    {
        state.m_iLeftChannel = state.m_iRightChannel = 255;
        Check(device.SetChannel(0, true));
        Check(device.SetChannel(1, true));
        if (!Check(device.CloseDoor()) || !ReadMode(mode))
            return CDAudioDeviceError;
        // A drive that never becomes ready is given up on, not waited for for ever.
        for (int32_t step = 0; mode == ECDMode::NotReady; ++step)
        {
            if (step == CDOpenWaitSteps)
            {
                CrashLogPrintf("[CDAudioOpen] the CD drive was not ready after %u ms\n",
                               unsigned(CDOpenWaitSteps * OpenWaitMilliseconds));
                return CDAudioWrongState;
            }
            device.Wait(OpenWaitMilliseconds);
            if (!ReadMode(mode))
                return CDAudioDeviceError;
        }
    }

    state.m_iTrackCount = 0;
    bool present = false;
    if (!Check(device.IsDiscPresent(present)))
        return CDAudioDeviceError;
    if (!present)
        return CDAudioDone;
    const int32_t result = CDAudioReadTracks();
    CDAudioOpenMixer();
    return result;
}

int32_t CDAudioReadTracks()
{
    SCDAudioState& state = State();
    if (!state.m_pDevice)
        return CDAudioNotOpen;
    CCDDevice& device = *state.m_pDevice;
    int32_t count = 0;
    if (!Check(device.GetTrackCount(count)))
    {
        state.m_iTrackCount = 0;
        return CDAudioDeviceError;
    }
    if (count > CDMaxTracks)
    {
        CrashLogPrintf("[CDAudioReadTracks] the disc has %d tracks; only the first %d are played\n", count,
                       CDMaxTracks);
        count = CDMaxTracks;
    }
    CDAudioSetTimeFormat(false);
    std::fill(std::begin(state.m_aToc), std::end(state.m_aToc), SCDTocEntry());
    uint32_t position = 0;
    uint32_t length = 0;
    if (Check(device.GetPosition(position)))
        ToMSF(position, state.m_aToc[0].m_aStart);
    if (Check(device.GetDiscLength(length)))
        ToMSF(length, state.m_aToc[0].m_aLength);
    for (int32_t track = 1; track <= count; ++track)
    {
        uint32_t start = 0;
        if (Check(device.GetTrack(track, start, length)))
        {
            ToMSF(start, state.m_aToc[track].m_aStart);
            ToMSF(length, state.m_aToc[track].m_aLength);
        }
    }
    state.m_iTrackCount = std::max(count, 0);
    return CDAudioDone;
}

int32_t CDAudioPlayTrack(int32_t track)
{
    SCDAudioState& state = State();
    if (!state.m_pDevice)
        return CDAudioNotOpen;
    if (!HasTracks())
        return CDAudioNoTracks;
    if (track < 1 || track > state.m_iTrackCount)
        return CDAudioNoSuchTrack;
    ECDMode mode = ECDMode::Other;
    if (!ReadMode(mode) || mode != ECDMode::Stopped)
        return CDAudioWrongState;
    CDAudioSetTimeFormat(false);
    const SCDTocEntry& entry = state.m_aToc[track];
    const uint32_t start = FromMSF(entry.m_aStart);
    const int32_t result = Result(state.m_pDevice->Play(start, start + FromMSF(entry.m_aLength)));
    FollowDriveSound();
    return result;
}

int32_t CDAudioStop()
{
    // A paused drive stops too: it plays nothing new until it is stopped.
    return DriveCommand({ECDMode::Playing, ECDMode::Paused}, &CCDDevice::Stop);
}

int32_t CDAudioPause()
{
    return DriveCommand({ECDMode::Playing}, &CCDDevice::Pause);
}

int32_t CDAudioResume()
{
    return DriveCommand({ECDMode::Stopped, ECDMode::Paused}, &CCDDevice::Resume);
}

int32_t CDAudioGetStatus()
{
    SCDAudioState& state = State();
    ECDMode mode = ECDMode::Other;
    if (const int32_t result = ReadOpenMode(mode))
        return result;
    switch (mode)
    {
    case ECDMode::NotReady:
        return CDStatusNotReady;
    case ECDMode::Stopped:
        return CDStatusStopped;
    case ECDMode::Playing:
        return CDStatusPlaying;
    case ECDMode::Paused:
        return CDStatusPaused;
    case ECDMode::Open:
        return CDStatusDoorOpen;
    case ECDMode::Other:
        break;
    }
    bool present = false;
    if (!Check(state.m_pDevice->IsDiscPresent(present)))
        return CDAudioDeviceError;
    return present ? CDStatusOther : CDStatusNoDisc;
}

bool CDAudioIsStarting()
{
    SCDAudioState& state = State();
    return state.m_pDevice && state.m_pDevice->IsStarting();
}

bool CDAudioIsSilent()
{
    SCDAudioState& state = State();
    return state.m_pDevice && state.m_pDevice->IsSilent();
}

int32_t CDAudioClose()
{
    SCDAudioState& state = State();
    if (state.m_bMixerOpen)
    {
        // The level goes back to what it was when the drive was opened.
        SetLevel(state.m_fSavedLevel);
        state.m_fVolume = 1.0f;
        state.m_bMixerOpen = false;
    }
    if (!state.m_pDevice)
        return CDAudioNotOpen;
    ECDMode mode = ECDMode::Other;
    if (HasTracks() && ReadMode(mode) && mode == ECDMode::Playing)
        Check(state.m_pDevice->Stop());
    state.m_pDevice.reset();
    state.m_iTrackCount = 0;
    FollowDriveSound();
    return CDAudioDone;
}

int32_t CDAudioEject()
{
    SCDAudioState& state = State();
    ECDMode mode = ECDMode::Other;
    if (const int32_t result = ReadOpenMode(mode))
        return result;
    if (mode == ECDMode::Open)
        return CDAudioDone;
    state.m_iTrackCount = 0;
    const int32_t result = Result(state.m_pDevice->OpenDoor());
    FollowDriveSound();
    return result;
}

int32_t CDAudioCloseDoor()
{
    SCDAudioState& state = State();
    ECDMode mode = ECDMode::Other;
    if (const int32_t result = ReadOpenMode(mode))
        return result;
    if (mode != ECDMode::Open)
        return CDAudioDone;
    return Result(state.m_pDevice->CloseDoor());
}

int32_t CDAudioSetChannels(int32_t left, int32_t right)
{
    SCDAudioState& state = State();
    ECDMode mode = ECDMode::Other;
    if (const int32_t result = ReadOpenMode(mode))
        return result;
    if (mode != ECDMode::Open)
        return CDAudioDone;
    state.m_iLeftChannel = left;
    state.m_iRightChannel = right;
    const bool leftDone = Check(state.m_pDevice->SetChannel(0, left >= 128));
    const bool rightDone = Check(state.m_pDevice->SetChannel(1, right >= 128));
    return leftDone && rightDone ? CDAudioDone : CDAudioDeviceError;
}

int32_t CDAudioOpenMixer()
{
    SCDAudioState& state = State();
    if (!state.m_pDevice)
        return CDAudioNotOpen;
    // The drive's own level stands for the CD line of a mixer: full at the start.
    if (!state.m_pDevice->HasVolume())
    {
        DebugPrintf("[mixer] ERROR: Cannot find cd line\n");
        return CDAudioDeviceError;
    }
    state.m_fSavedLevel = 1.0f;
    state.m_bLevelSaved = true;
    SetLevel(state.m_fSavedLevel);
    state.m_fVolume = 1.0f;
    state.m_bMixerOpen = true;
    return CDAudioDone;
}

void CDAudioSetVolume(float volume)
{
    SCDAudioState& state = State();
    if (!state.m_bMixerOpen || !state.m_pDevice)
        return;
    state.m_fVolume = volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
    SetLevel(state.m_fSavedLevel * state.m_fVolume);
}

float CDAudioGetVolume()
{
    return State().m_fVolume;
}

int32_t CDAudioSetTimeFormat(bool tracks)
{
    if (!State().m_pDevice)
        return CDAudioNotOpen;
    State().m_bTrackFormat = tracks;
    return CDAudioDone;
}

void CDAudioUpdate()
{
    if (State().m_pDevice)
        State().m_pDevice->Update();
    SayDriveWarnings();
    FollowDriveSound();
}

bool CDAudioWaitForSound()
{
    SCDAudioState& state = State();
    std::shared_ptr<CCDAudioReader> audio = state.m_pDevice ? state.m_pDevice->GetAudio() : nullptr;
    return !audio || audio->WaitUntilReadAhead(SoundWaitMilliseconds);
}

bool CDAudioIsOpen()
{
    return State().m_pDevice != nullptr;
}

int32_t CDAudioGetTrackCount()
{
    return State().m_iTrackCount;
}

const SCDTocEntry& CDAudioGetTocEntry(int32_t index)
{
    static const SCDTocEntry None;
    return index >= 0 && index <= CDMaxTracks ? State().m_aToc[index] : None;
}

int32_t CDAudioGetLastError()
{
    return State().m_iLastError;
}

const char* CDAudioGetErrorText()
{
    return State().m_sErrorText.c_str();
}

const char* CDAudioGetDiscName()
{
    const SCDAudioState& state = State();
    return state.m_pDevice ? state.m_pDevice->GetName().c_str() : "";
}
