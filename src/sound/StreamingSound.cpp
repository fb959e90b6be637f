/*
 * Plays long sounds through a ring buffer of four seconds that is topped up once a frame. A source
 * class supplies the format and fills memory in Read; the output template derives from it and owns
 * the device ring. The first Update fills the whole ring and starts it, and later ones overwrite
 * what has been played. Once the data runs out, the file and AVI sources write zeros and count
 * them, and the stream is finished when a full ring of them has been written.
 */
#include "sound/StreamingSound.h"

#include "core/Log.h"
#include "platform/FileSystem.h"
#include "script/ScriptNatives.h"
#include "sound/SoundMixerDS3D.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <cstring>

namespace
{
// Refills smaller than this wait for the next frame.
constexpr uint32_t StreamMinimumRefill = 2047;
} // namespace

// --- Base -------------------------------------------------------------------------------------------

CStreamingSound::CStreamingSound(CSoundMixer* mixer) : m_pMixer(mixer)
{
}

CStreamingSound::~CStreamingSound()
{
    // Walking the links rather than the streams lets the first one be removed like any other. A
    // stream that was never put in the list is not found, and nothing changes.
    for (CStreamingSound** link = &m_pMixer->m_pStreams; *link; link = &(*link)->m_pNext)
        if (*link == this)
        {
            *link = m_pNext;
            break;
        }
}

void CStreamingSound::SetVolume(float volume)
{
    // A NaN fails both comparisons and becomes 0.
    m_fVolume = volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
}

void CStreamingSound::KeepApartFromMusic()
{
    m_bApartFromMusic = true;
}

float CStreamingSound::GetOutputLevel() const
{
    // A music volume of 0.5 and an own volume of 0.8 give 0.4; a stream kept apart from the music
    // gives 0.8.
    return (m_bApartFromMusic ? 1.0f : m_pMixer->GetMusicVolume()) * m_fVolume;
}

float CStreamingSound::GetDuration() const
{
    // Without a known rate the duration is 0 rather than a division by zero. Otherwise 66150
    // frames at 22050 Hz last 3 seconds.
    if (!m_bHasFormat || m_Format.m_uSamplesPerSec == 0)
        return 0.0f;
    return float(m_uTotalLength) / float(m_Format.m_uSamplesPerSec);
}

void CStreamingSound::SetSampleShift()
{
    // Lengths and positions are kept in frames and shifted into bytes: 1000 frames of 16-bit
    // stereo are 1000 << 2 = 4000 bytes.
    m_iSampleShift = (m_Format.m_uBitsPerSample == 16 ? 1 : 0) + (m_Format.m_uChannels == 2 ? 1 : 0);
}

// --- Sources ----------------------------------------------------------------------------------------

CStreamingSoundFromFile::CStreamingSoundFromFile(CSoundMixer* mixer, const char* fileName, const char* className)
    : CStreamingSound(mixer)
{
    m_pFile = fileName ? CFileSystem::OpenFile(fileName, "rb") : nullptr;
    if (!m_pFile)
    {
        CrashLogPrintf("[%s] cannot open file %s\n", className, fileName ? fileName : "");
        RefuseNativeCall("the wave %s cannot be played: %s", fileName ? fileName : "",
                         fileName ? CFileSystem::ExplainUnopened(fileName).c_str() : "no file is named");
        // m_bHasFormat stays false, so the output class makes no ring and the stream counts as
        // finished from the start.
        return;
    }
    // A walk cut short is said; what was found before it plays. A whole file without samples
    // lasts no time: a stream made to play it is refused (CSoundMixer::AddStream).
    const SWaveLayout layout = ReadWaveLayout(m_pFile);
    // These branches only report, with one message at most; WaveRefusal below decides whether the
    // file is refused.
    if (layout.m_bRiff && !layout.m_sBroken.empty())
        CrashLogPrintf("[%s] ERROR! Broken WAV file %s: %s\n", className, fileName, layout.m_sBroken.c_str());
    else if (layout.m_bNonPCM)
        CrashLogPrintf("[%s] non PCM wave format in file %s\n", className, fileName);
    else if (!layout.m_sCutShort.empty())
        CrashLogPrintf("[%s] ERROR! Broken WAV file %s: %s\n", className, fileName, layout.m_sCutShort.c_str());
    if (const std::string refusal = WaveRefusal(layout, false); !refusal.empty())
    {
        RefuseNativeCall("the wave %s cannot be played: %s", fileName, refusal.c_str());
        std::fclose(m_pFile);
        // The destructor closes any file still set, so the pointer must not survive this close.
        m_pFile = nullptr;
        return;
    }
    m_Format = layout.m_Format;
    m_bHasFormat = true;
    SetSampleShift();
    if (layout.m_bHasData)
    {
        m_uTotalLength = m_uRemaining = WaveFrames(m_Format, layout.m_uDataBytes);
        // Reading the layout has moved the file position, and Read expects to start at the first
        // sample.
        std::fseek(m_pFile, long(layout.m_uDataOffset), SEEK_SET);
    }
    if (!layout.m_bHasData)
        m_sNothingToPlay = std::string("the wave ") + fileName + " cannot be played: it has no data chunk";
    else if (m_uTotalLength == 0)
        m_sNothingToPlay = std::string("the wave ") + fileName + " cannot be played: its data chunk holds " +
                           std::to_string(layout.m_uDataBytes) + " bytes, not one whole sample frame";
}

CStreamingSoundFromFile::~CStreamingSoundFromFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

void CStreamingSoundFromFile::Read(uint8_t* buffer, uint32_t bytes)
{
    // Example for 16-bit stereo: 4000 bytes are 1000 frames. With 300 left, 1200 bytes are read,
    // 2800 are zeroed and the silence count grows by 700.
    const uint32_t frames = bytes >> m_iSampleShift;
    const uint32_t taken = std::min(frames, m_uRemaining);
    size_t read = 0;
    if (taken && m_pFile)
        read = std::fread(buffer, 1, size_t(taken) << m_iSampleShift, m_pFile);
    // Past the data, and wherever the file holds less than its chunk said, silence.
    std::memset(buffer + read, 0, bytes - read);
    // Both counts go by the length the data chunk stated, not by what fread delivered, so a file
    // cut short still runs for its stated time.
    m_uSilenceWritten += frames - taken;
    m_uRemaining -= taken;
}

CStreamingSoundFromAVI::CStreamingSoundFromAVI(CSoundMixer* mixer, CAVIAudioStream* stream)
    : CStreamingSound(mixer), m_pStream(stream)
{
    if (!m_pStream || !m_pStream->GetFormat(m_Format))
        return;
    // A rate of 0 would lead to a ring of no bytes.
    if (m_Format.m_uSamplesPerSec == 0 || m_Format.m_uSamplesPerSec > MaxWaveRate)
    {
        CrashLogPrintf("[CStreamingSoundFromAVI] the audio stream's sample rate %u cannot be played\n",
                       m_Format.m_uSamplesPerSec);
        return;
    }
    m_bHasFormat = true;
    m_uTotalLength = m_uRemaining = m_pStream->GetLength();
    SetSampleShift();
}

CStreamingSoundFromAVI::~CStreamingSoundFromAVI()
{
    // The constructor takes the stream over even when it rejects the format, so it is released in
    // every case.
    if (m_pStream)
        m_pStream->Release();
}

void CStreamingSoundFromAVI::Read(uint8_t* buffer, uint32_t bytes)
{
    const uint32_t frames = bytes >> m_iSampleShift;
    const uint32_t taken = std::min(frames, m_uRemaining);
    uint32_t read = 0;
    // The start frame is the total minus what remains. The outer limit keeps a larger answer from
    // making the byte count of the memset below wrap around.
    if (taken && m_pStream)
        read = std::min(m_pStream->Read(m_uTotalLength - m_uRemaining, taken, buffer, taken << m_iSampleShift), taken);
    const uint32_t readBytes = read << m_iSampleShift;
    std::memset(buffer + readBytes, 0, bytes - readBytes);
    m_uSilenceWritten += frames - taken;
    m_uRemaining -= taken;
}

// --- Outputs ----------------------------------------------------------------------------------------

template <class TSource>
template <class TArgument>
CStreamingSoundOutput<TSource>::CStreamingSoundOutput(CSoundMixer* mixer, CAudioDevice* device, TArgument argument,
                                                      bool decibelVolume, const char* className)
    : TSource(mixer, argument), m_pDevice(device), m_bDecibelVolume(decibelVolume)
{
    if (!this->m_bHasFormat || !m_pDevice)
        return;
    const SWaveFormat& format = this->m_Format;
    const SAudioFormat ringFormat = {int32_t(format.m_uSamplesPerSec), int32_t(format.m_uChannels),
                                     int32_t(format.m_uBitsPerSample)};
    // Four seconds of 44100 Hz 16-bit stereo are 176400 << 2 = 705600 bytes. The sum is done in 64
    // bits so that an oversized ring is refused instead of wrapping to a small one.
    const uint64_t ringBytes = (uint64_t(format.m_uSamplesPerSec) * 4) << this->m_iSampleShift;
    // This start value supplies the logged reason when CreateRing is not called at all.
    EAudioResult result = EAudioResult::InvalidParam;
    if (format.m_uFormatTag == 1 && ringBytes <= UINT32_MAX)
        m_pRing = m_pDevice->CreateRing(ringFormat, uint32_t(ringBytes), result);
    if (!m_pRing)
    {
        if (m_bDecibelVolume)
            CrashLogPrintf("[%s] cannot create buffer AGAIN! %s\n", className, DSResultText(result));
        return;
    }
    // A new stream plays at the music volume in force, not only after its next change.
    SetOutputVolume(this->GetOutputLevel());
}

template <class TSource> CStreamingSoundOutput<TSource>::~CStreamingSoundOutput()
{
    // The ring is returned to the device that made it, so the stream has to be deleted before that
    // device.
    if (m_pRing)
    {
        m_pRing->Stop();
        m_pDevice->DeleteRing(m_pRing);
    }
}

// The ring is used without a test here; each caller checks it first.
template <class TSource> void CStreamingSoundOutput<TSource>::SetOutputVolume(float volume)
{
    if (m_bDecibelVolume)
        m_pRing->SetVolume(DSVolume(volume));
    else
        m_pRing->SetGain(volume);
}

template <class TSource> void CStreamingSoundOutput<TSource>::Refill(uint32_t frames)
{
    if (!m_pRing)
        return;
    const int32_t shift = this->m_iSampleShift;
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    // The range may wrap. In a ring of 88200 frames, 10000 frames from 80000 are 8200 at the end
    // and 1800 at the start, and the next write position is 1800. The parts are read in that order
    // because the source runs strictly forward.
    m_pRing->Lock(this->m_uWritePosition << shift, frames << shift, first, firstBytes, second, secondBytes);
    this->Read(first, firstBytes);
    if (second)
        this->Read(second, secondBytes);
    m_pRing->Unlock();
    this->m_uWritePosition = (this->m_uWritePosition + frames) % this->GetRingLength();
}

template <class TSource> void CStreamingSoundOutput<TSource>::Update()
{
    if (!m_pRing)
        return;
    if (this->m_pMixer->GetVolumeChanged())
        SetOutputVolume(this->GetOutputLevel());
    const uint32_t ringLength = this->GetRingLength();
    if (!this->m_bStarted)
    {
        this->m_bStarted = true;
        this->m_uWritePosition = 0;
        // The ring is full before it plays, so no old contents are heard. Writing its whole length
        // brings the write position back to 0.
        Refill(ringLength);
        m_pRing->Play();
        return;
    }
    const uint32_t played = m_pRing->GetPlayCursor() >> this->m_iSampleShift;
    // In a ring of 88200 frames, a cursor at 5000 and a write position of 0 leave 5000 free; a
    // cursor at 1000 and a write position of 85000 leave 4200. Equal positions count as a full
    // ring.
    const uint32_t free = played >= this->m_uWritePosition ? played - this->m_uWritePosition
                                                            : played + ringLength - this->m_uWritePosition;
    if (free > StreamMinimumRefill)
        Refill(free);
}

template <class TSource> bool CStreamingSoundOutput<TSource>::IsFinished()
{
    // Silence only replaces what has already been played, so after a full ring of it the last real
    // sample has been heard.
    return !m_pRing || this->m_uSilenceWritten >= this->GetRingLength();
}

template <class TSource> void CStreamingSoundOutput<TSource>::SetVolume(float volume)
{
    TSource::SetVolume(volume);
    // The new level is sent at once and does not wait for the next Update.
    if (m_pRing)
        SetOutputVolume(this->GetOutputLevel());
}

// The template bodies are in this .cpp, so each source type used elsewhere needs its instantiation
// here.
template class CStreamingSoundOutput<CStreamingSoundFromFile>;
template class CStreamingSoundOutput<CStreamingSoundFromMP3>;
template class CStreamingSoundOutput<CStreamingSoundFromAVI>;
// Instantiating the class does not cover its constructor, a template of its own, so each argument
// type is listed separately.
template CStreamingSoundOutput<CStreamingSoundFromFile>::CStreamingSoundOutput(CSoundMixer*, CAudioDevice*,
                                                                               const char*, bool, const char*);
template CStreamingSoundOutput<CStreamingSoundFromMP3>::CStreamingSoundOutput(CSoundMixer*, CAudioDevice*, const char*,
                                                                              bool, const char*);
template CStreamingSoundOutput<CStreamingSoundFromAVI>::CStreamingSoundOutput(CSoundMixer*, CAudioDevice*,
                                                                              CAVIAudioStream*, bool, const char*);
