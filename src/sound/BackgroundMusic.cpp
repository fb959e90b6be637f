// The looping background music of GameObject.PlayMusic: a PCM wave file streamed round and round
// on a session of the output device of its own, so that it plays with or without a mixer and
// outlives mixers that are made anew.
#include "core/Log.h"
#include "platform/AudioDevice.h"
#include "platform/FileSystem.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"
#include "sound/SoundMixerDS3D.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
constexpr uint32_t MinimumRefill = 2047;
constexpr uint32_t RingSeconds = 4;

class CBackgroundMusic
{
public:
    ~CBackgroundMusic();
    // false (reported) when the file cannot play.
    bool Start(const char* fileName);
    void Update();

private:
    void Refill(uint32_t frames);
    // Reads bytes round and round the data chunk.
    void Read(uint8_t* buffer, uint32_t bytes);
    void ApplyVolume();

    CAudioDevice* m_pDevice = nullptr;
    CAudioRing* m_pRing = nullptr;
    FILE* m_pFile = nullptr;
    SWaveLayout m_Layout;
    uint32_t m_uFrameBytes = 0;
    uint32_t m_uRingFrames = 0;
    uint32_t m_uWritePosition = 0;
    uint32_t m_uDataLeft = 0;  // bytes until the data chunk starts again
    float m_fVolume = -1.0f;
};

CBackgroundMusic* g_pMusic = nullptr;

CBackgroundMusic::~CBackgroundMusic()
{
    if (m_pRing)
    {
        m_pRing->Stop();
        m_pDevice->DeleteRing(m_pRing);
    }
    delete m_pDevice;
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CBackgroundMusic::Start(const char* fileName)
{
    m_pFile = CFileSystem::OpenFile(fileName, "rb");
    if (!m_pFile)
    {
        CrashLogPrintf("[CBackgroundMusic] cannot open file %s\n", fileName);
        RefuseNativeCall("the music %s cannot be played: %s", fileName, CFileSystem::ExplainUnopened(fileName).c_str());
        return false;
    }
    m_Layout = ReadWaveLayout(m_pFile);
    if (!m_Layout.m_bRiff)
        CrashLogPrintf("[CBackgroundMusic] %s is not a wave file\n", fileName);
    else if (!m_Layout.m_sBroken.empty())
        CrashLogPrintf("[CBackgroundMusic] ERROR! Broken WAV file %s: %s\n", fileName, m_Layout.m_sBroken.c_str());
    else if (m_Layout.m_bNonPCM)
        CrashLogPrintf("[CBackgroundMusic] non PCM wave format in file %s\n", fileName);
    else if (!m_Layout.m_sCutShort.empty())
        CrashLogPrintf("[CBackgroundMusic] ERROR! Broken WAV file %s: %s\n", fileName, m_Layout.m_sCutShort.c_str());
    else if (!m_Layout.m_bHasFormat || !m_Layout.m_bHasData)
        CrashLogPrintf("[CBackgroundMusic] %s holds no sound\n", fileName);
    if (const std::string refusal = WaveRefusal(m_Layout, true); !refusal.empty())
    {
        RefuseNativeCall("the music %s cannot be played: %s", fileName, refusal.c_str());
        return false;
    }

    const SWaveFormat& format = m_Layout.m_Format;
    const SAudioFormat ringFormat = {int32_t(format.m_uSamplesPerSec), int32_t(format.m_uChannels),
                                     int32_t(format.m_uBitsPerSample)};
    m_uFrameBytes = ringFormat.BytesPerFrame();
    m_uRingFrames = format.m_uSamplesPerSec * RingSeconds;
    // Whole frames of the data chunk; a chunk of less than a frame holds no sound.
    m_Layout.m_uDataBytes -= m_Layout.m_uDataBytes % m_uFrameBytes;
    if (m_Layout.m_uDataBytes == 0)
    {
        CrashLogPrintf("[CBackgroundMusic] %s holds no sound\n", fileName);
        return false;
    }
    EAudioResult result = EAudioResult::Ok;
    m_pDevice = CAudioDevice::Open(result);
    if (m_pDevice)
        m_pRing = m_pDevice->CreateRing(ringFormat, m_uRingFrames * m_uFrameBytes, result);
    if (!m_pRing)
    {
        CrashLogPrintf("[CBackgroundMusic] %s cannot play: %s\n", fileName, DSResultText(result));
        return false;
    }
    ApplyVolume();
    Refill(m_uRingFrames);
    m_pRing->Play();
    return true;
}

void CBackgroundMusic::Read(uint8_t* buffer, uint32_t bytes)
{
    while (bytes > 0)
    {
        if (m_uDataLeft == 0)
        {
            std::fseek(m_pFile, long(m_Layout.m_uDataOffset), SEEK_SET);
            m_uDataLeft = m_Layout.m_uDataBytes;
        }
        const uint32_t wanted = std::min(bytes, m_uDataLeft);
        const size_t read = std::fread(buffer, 1, wanted, m_pFile);
        // A file cut short since it was opened goes round what is left of it; silence for the rest.
        if (read < wanted)
        {
            std::memset(buffer + read, 0, bytes - read);
            m_uDataLeft = 0;
            return;
        }
        buffer += read;
        bytes -= uint32_t(read);
        m_uDataLeft -= uint32_t(read);
    }
}

void CBackgroundMusic::Refill(uint32_t frames)
{
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    m_pRing->Lock(m_uWritePosition * m_uFrameBytes, frames * m_uFrameBytes, first, firstBytes, second, secondBytes);
    Read(first, firstBytes);
    if (second)
        Read(second, secondBytes);
    m_pRing->Unlock();
    m_uWritePosition = (m_uWritePosition + frames) % m_uRingFrames;
}

void CBackgroundMusic::ApplyVolume()
{
    // The music follows the game's music volume, as the streams do.
    const float volume = g_pSoundMixer ? g_pSoundMixer->GetMusicVolume() : 1.0f;
    if (volume == m_fVolume)
        return;
    m_fVolume = volume;
    m_pRing->SetVolume(DSVolume(volume));
}

void CBackgroundMusic::Update()
{
    ApplyVolume();
    const uint32_t played = m_pRing->GetPlayCursor() / m_uFrameBytes;
    const uint32_t free =
        played >= m_uWritePosition ? played - m_uWritePosition : played + m_uRingFrames - m_uWritePosition;
    if (free > MinimumRefill)
        Refill(free);
}
} // namespace

void PlayBackgroundMusic(const char* fileName)
{
    StopBackgroundMusic();
    if (!fileName)
        return;
    auto* music = new CBackgroundMusic();
    if (!music->Start(fileName))
    {
        delete music;
        return;
    }
    g_pMusic = music;
}

void StopBackgroundMusic()
{
    delete g_pMusic;
    g_pMusic = nullptr;
}

void UpdateBackgroundMusic()
{
    if (g_pMusic)
        g_pMusic->Update();
}

bool IsBackgroundMusicPlaying()
{
    return g_pMusic != nullptr;
}
