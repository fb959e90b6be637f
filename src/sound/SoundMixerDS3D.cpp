/*
 * Plays sounds through a limited number of device voices. A template holds the converted samples
 * and one device buffer, and its instances borrow voices on that buffer. Calls such as Stop and
 * SetPosition leave their request in a sound's flags; once a frame the mixer's Update has each
 * sound act on them, ranks the audible ones, grants voices to the top ranks and takes them from
 * the rest. The play position, in bytes, is what carries a sound over from one voice to the next.
 */
#include "sound/SoundMixerDS3D.h"

#include "core/Blend.h"
#include "core/Log.h"
#include "sound/SoundMixerConfig.h"
#include "sound/StreamingSound.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
struct SResultText
{
    uint32_t m_uCode;
    const char* m_sText;
};

// DSResultText searches this table from the top. Each code that DSResultCode can return has a row
// here, so a device answer always finds its text.
const SResultText ResultTexts[] = {
    {0x80070005, "The request failed because access was denied. "},
    {0x8878000A, "The request failed because resources, such as a priority level, were already in use by another "
                 "caller. "},
    {0x88780082, "The object is already initialized. "},
    {0x88780064, "The specified wave format is not supported. "},
    {0x88780096, "The buffer memory has been lost and must be restored. "},
    {0x8878001E, "The buffer control (volume, pan, and so on) requested by the caller is not available. "},
    {0x80004005, "An undetermined error occurred inside the DirectSound subsystem. "},
    {0x88780032, "This function is not valid for the current state of this object. "},
    {0x80070057, "An invalid parameter was passed to the returning function. "},
    {0x80040110, "The object does not support aggregation. "},
    {0x88780078, "No sound driver is available for use. "},
    {0x80004002, "The requested COM interface is not available. "},
    {0x887800A0, "Another application has a higher priority level, preventing this call from succeeding "},
    {0x8007000E, "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request. "},
    {0x88780046, "The caller does not have the priority level required for the function to succeed. "},
    {0x887800AA, "The IDirectSound::Initialize method has not been called or has not been called successfully before "
                 "other methods were called. "},
    {0x80004001, "The function called is not supported at this time. "},
    {0, "OK"},
};

// Primary formats, tried in this order.
struct SPrimaryFormat
{
    int32_t m_iRate;
    int32_t m_iChannels;
    int32_t m_iBits;
};

// The rates fall from row to row and 16 bits come before 8 at each rate, so the first row the
// device accepts in SetPrimaryFormat is also the best one.
const SPrimaryFormat PrimaryFormats[] = {
    {44100, 2, 16}, {44100, 2, 8}, {22050, 2, 16}, {22050, 2, 8}, {11025, 2, 16}, {11025, 2, 8},
};

// Every 16-bit sample becomes its high byte plus 128.
void ConvertTo8Bits(SWaveFormat& format, std::vector<uint8_t>& data)
{
    const size_t samples = data.size() / 2;
    for (size_t i = 0; i < samples; ++i)
    {
        int16_t sample;
        std::memcpy(&sample, &data[2 * i], 2);
        // The result can go into the same array because byte i never lies beyond the sample just
        // read at 2i. Examples: 0x1234 gives 0x12 + 128 = 146, silence gives 128, -32768 gives 0
        // and 32767 gives 255.
        data[i] = uint8_t((sample >> 8) + 128);
    }
    data.resize(samples);
    // Block align and byte rate still describe 16-bit samples at this point; LoadTemplateWave
    // works them out again after the call.
    format.m_uBitsPerSample = 8;
}

SAudioFormat AudioFormatOf(const SWaveFormat& format)
{
    return {int32_t(format.m_uSamplesPerSec), int32_t(format.m_uChannels), int32_t(format.m_uBitsPerSample)};
}
} // namespace

int32_t DSVolume(float volume)
{
    // The test is negated so that a NaN, for which every comparison is false, ends here too and
    // never reaches the logarithm.
    if (!(volume > 0.0f))
        return -10000;
    if (volume >= 1.0f)
        return 0;
    // Example: 0.5 gives 1000 * -0.693, which is cut to -693. Volumes below about 0.000045 would
    // fall under -10000 and are held there.
    const int32_t value = int32_t(1000.0f * std::log(volume));
    return value < -10000 ? -10000 : value;
}

uint32_t DSResultCode(EAudioResult result)
{
    switch (result)
    {
    case EAudioResult::Ok:
        return 0;
    case EAudioResult::NoDriver:
        return 0x88780078;
    case EAudioResult::BadFormat:
        return 0x88780064;
    case EAudioResult::OutOfMemory:
        return 0x8007000E;
    case EAudioResult::InvalidParam:
        return 0x80070057;
    case EAudioResult::Unsupported:
        return 0x80004001;
    // Failed shares the return below the switch, the code for an undetermined error.
    case EAudioResult::Failed:
        break;
    }
    return 0x80004005;
}

// The texts are string literals, so a caller may keep the pointer.
const char* DSResultText(uint32_t code)
{
    for (const SResultText& entry : ResultTexts)
        if (entry.m_uCode == code)
            return entry.m_sText;
    return "what the fuck ?";
}

// --- Sounds ---------------------------------------------------------------------------------------

CSoundEffectDS3D::CSoundEffectDS3D(CSoundMixerDS3D* mixer, const char* name, float minDistance, float maxDistance)
    : CSoundEffect(mixer, name, minDistance, maxDistance), m_pTemplate(this)
{
}

CSoundEffectDS3D::CSoundEffectDS3D(CSoundMixerDS3D* mixer, CSoundEffectDS3D& sourceTemplate)
    : CSoundEffect(mixer, sourceTemplate), m_pTemplate(&sourceTemplate), m_iSampleShift(sourceTemplate.m_iSampleShift)
{
    // An instance asks for its voice at once, because IsValid judges it by that voice. The format
    // and samples stay in the template, which therefore has to outlive its instances.
    CreateOutput();
}

CSoundEffectDS3D::~CSoundEffectDS3D()
{
    CAudioDevice* device = GetDS3DMixer()->GetDevice();
    // The voice goes before the buffer it plays. Only a template deletes the buffer, since all its
    // instances share it.
    if (m_pVoice && device)
        device->DeleteVoice(m_pVoice);
    if (m_pTemplate == this && m_pBuffer && device)
        device->DeleteBuffer(m_pBuffer);
}

CSoundMixerDS3D* CSoundEffectDS3D::GetDS3DMixer() const
{
    // Both constructors take a CSoundMixerDS3D, so the base pointer refers to one.
    return static_cast<CSoundMixerDS3D*>(m_pMixer);
}

bool CSoundEffectDS3D::LoadTemplateWave()
{
    const CSoundMixerDS3D* mixer = GetDS3DMixer();
    SWave wave;
    if (!LoadWave(m_sName, wave, false) || !wave.m_bHasFormat || !wave.m_bHasData)
    {
        CrashLogPrintf("[CSoundEffectDS3D] wave data is not loaded\n");
        return false;
    }
    // A data chunk smaller than one frame leaves nothing to play: said once for the file, however
    // often it is asked for.
    if (wave.m_uFrames == 0)
    {
        GetDS3DMixer()->RefuseOnce(std::string("the sound ") + m_sName + " cannot be played: its data chunk holds " +
                                     std::to_string(wave.m_aData.size()) + " bytes, not one whole sample frame");
        return false;
    }
    m_Format = wave.m_Format;
    m_aData = std::move(wave.m_aData);
    m_uLength = wave.m_uFrames;
    // A configured rate below 1 is raised to 1; cast directly, a negative one would become a huge
    // limit and nothing would be halved.
    const uint32_t mixingFrequency = uint32_t(std::max(SoundMixerConfig().m_iMixingFrequency, 1));
    // With a limit of 22050, 44100 Hz mono is halved once, while 48000 Hz goes through 24000 to
    // 12000. Stereo keeps its rate. The length test ends the loop before a very short sound
    // shrinks to nothing.
    while (m_Format.m_uChannels == 1 && m_Format.m_uSamplesPerSec > mixingFrequency && m_uLength > 1)
        HalveWaveRate(m_Format, m_aData, m_uLength);
    if (m_Format.m_uBitsPerSample == 16 && (mixer->IsSoftwareOnly() || mixer->GetPrimaryFormat().m_uBitsPerSample == 8))
        ConvertTo8Bits(m_Format, m_aData);
    // The shift turns frames into bytes: 0 for 8-bit mono, 1 for 16-bit mono or 8-bit stereo, 2
    // for 16-bit stereo. It is taken after the conversion to 8 bits, which changes it.
    m_iSampleShift = (m_Format.m_uBitsPerSample == 16 ? 1 : 0) + (m_Format.m_uChannels == 2 ? 1 : 0);
    m_Format.m_uBlockAlign = uint16_t(1u << m_iSampleShift);
    // For 16-bit mono at 22050 Hz the block align is 1 << 1 = 2 and the byte rate 44100. The
    // fields from the file no longer fit once the samples have been converted.
    m_Format.m_uAvgBytesPerSec = m_Format.m_uSamplesPerSec * m_Format.m_uBlockAlign;
    m_Format.m_uExtraSize = 0;
    // Whole frames only, as many as the length says.
    m_aData.resize(size_t(m_uLength) << m_iSampleShift);
    return !m_aData.empty();
}

// A template is valid when it holds PCM samples (format tag 1), an instance while it has a voice.
// An instance that has given its voice back therefore answers false too.
bool CSoundEffectDS3D::IsValid() const
{
    if (m_pTemplate == this)
        return m_Format.m_uFormatTag == 1 && !m_aData.empty();
    return m_pVoice != nullptr;
}

void CSoundEffectDS3D::CreateOutput()
{
    CSoundMixerDS3D* mixer = GetDS3DMixer();
    CAudioDevice* device = mixer->GetDevice();
    // A voice that exists is kept, so a repeated call changes nothing.
    if (!device || m_pVoice)
        return;
    EAudioResult result = EAudioResult::Ok;
    // One device buffer per template, shared by the voices of its instances.
    CSoundEffectDS3D& source = *m_pTemplate;
    if (!source.m_pBuffer)
        source.m_pBuffer = device->CreateBuffer(AudioFormatOf(source.m_Format), source.m_aData.data(),
                                                uint32_t(source.m_aData.size()), result);
    if (source.m_pBuffer)
        m_pVoice = device->CreateVoice(source.m_pBuffer, !mixer->IsMultiListener(), result);
    if (!m_pVoice)
    {
        CrashLogPrintf("[CSoundEffectDS3D] cannot create DSB%s\n", DSResultText(result));
        return;
    }
    // Only mono sounds are placed in space. With several listeners none is, as the device has just
    // one; Update then works distance into the volume through m_fGain. The choice is made when the
    // voice is created and stays with it.
    m_bPositional = !mixer->IsMultiListener() && source.m_Format.m_uChannels == 1;

    // The instance's parameters go to the new voice.
    m_pVoice->SetFrequency(uint32_t(float(source.m_Format.m_uSamplesPerSec) * m_fFrequency));
    m_pVoice->SetVolume(DSVolume(mixer->GetVolume() * m_fVolume));
    // This is where ReleaseVoice left off, or 0 for a fresh start, so a sound resumes in the
    // middle of its wave.
    m_pVoice->SetPlayCursor(m_uPlayPosition);
    if (m_bPositional)
    {
        m_pVoice->SetDistances(m_fMinDistance, m_fMaxDistance);
        const float position[3] = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
        m_pVoice->SetPosition(position);
    }
}

void CSoundEffectDS3D::ReleaseVoice()
{
    if (!m_pVoice)
        return;
    // Stopping comes before reading the cursor, because the device goes on mixing on its own and
    // the position kept would otherwise be behind what was heard.
    m_pVoice->Stop();
    m_uPlayPosition = m_pVoice->GetPlayCursor();
    if (CAudioDevice* device = GetDS3DMixer()->GetDevice())
        device->DeleteVoice(m_pVoice);
    // The null pointer lets CreateOutput make a new voice later.
    m_pVoice = nullptr;
}

void CSoundEffectDS3D::SetPosition(const CVector3& position)
{
    // CreateTemplate scales the minimum and maximum distances by the same factor, so the
    // attenuation compares like units. The voice itself is moved in the next Update.
    m_vPosition = position.Scale(m_pMixer->GetInverseDistanceFactor());
    m_uFlags |= FlagPositionChanged;
}

void CSoundEffectDS3D::Stop()
{
    // This only leaves a request. Update stops the voice and clears the flags, so the sound can
    // still count as playing until then.
    if (IsPlaying())
        m_uFlags |= FlagStopRequested;
}

bool CSoundEffectDS3D::IsPlaying()
{
    if (!m_pVoice)
        return false;
    // A requested start counts as playing although Play has not been called yet. A virtual sound
    // still has a voice here when Update found its loop ended and GrantVoice has yet to restart
    // it.
    if (m_uFlags & (FlagVirtual | FlagStartRequested))
        return true;
    if (!(m_uFlags & FlagPlaying))
        return false;
    if (!m_pVoice->IsPlaying())
    {
        // The device can end a voice between two updates, so the flag is corrected as soon as
        // somebody asks.
        m_uFlags &= ~FlagPlaying;
        return false;
    }
    return true;
}

void CSoundEffectDS3D::SetVolumeNow(float volume)
{
    SetVolume(volume);
    // The voice gets the new volume right here, so the next Update need not send it again for this
    // change.
    m_uFlags &= ~FlagVolumeChanged;
    if (m_pVoice)
        m_pVoice->SetVolume(DSVolume(m_pMixer->GetVolume() * m_fVolume));
}

// The mixer calls this before it ranks the sounds, because the ranking reads the gain, flags and
// play position refreshed here.
void CSoundEffectDS3D::Update()
{
    const CSoundMixer& mixer = *m_pMixer;
    const bool multiListener = mixer.IsMultiListener();
    if ((m_uFlags & FlagPositionChanged) || multiListener)
    {
        m_uFlags &= ~FlagPositionChanged;
        if (m_pVoice && m_bPositional)
        {
            const float position[3] = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
            m_pVoice->SetPosition(position);
        }
        // The best-placed listener decides: gains of 0.2 and 0.7 give 0.7. A gain of 0, also the
        // result with no listeners, makes the mixer take the voice away.
        m_fGain = 0.0f;
        for (int32_t i = 0; i < mixer.GetListenerCount(); ++i)
            m_fGain = std::max(m_fGain, DistanceAttenuation(m_fMinDistance, m_fMaxDistance,
                                                            m_vPosition.Subtract(mixer.GetListener(i).m_vPosition)));
    }

    if (m_uFlags & FlagStopRequested)
    {
        // A stop wins over a start requested before this update, as both flags go. ReleaseVoice
        // keeps the position, but GrantVoice sets it back to 0 when the sound is started again.
        m_uFlags &= ~(FlagStopRequested | FlagStartRequested | FlagVirtual | FlagPlaying);
        ReleaseVoice();
    }
    else if ((m_uFlags & FlagPlaying) && !(m_uFlags & FlagVirtual) && m_pVoice)
    {
        // A looping voice that has ended becomes virtual, which makes GrantVoice play it again. A
        // sound meant to play once is simply over.
        if (m_pVoice->IsPlaying())
            m_uPlayPosition = m_pVoice->GetPlayCursor();
        else if (m_uFlags & FlagLooping)
            m_uFlags |= FlagVirtual;
        else
            m_uFlags &= ~FlagPlaying;
    }

    // Either the sound's own volume or the mixer's may have changed. With several listeners the
    // gain is part of the volume and can differ each frame, so it is sent every time.
    if ((m_uFlags & FlagVolumeChanged) || mixer.GetVolumeChanged() || multiListener)
    {
        m_uFlags &= ~FlagVolumeChanged;
        if (m_pVoice)
            m_pVoice->SetVolume(DSVolume(mixer.GetVolume() * m_fVolume * (multiListener ? m_fGain : 1.0f)));
    }
    if (m_uFlags & FlagFrequencyChanged)
    {
        // The frequency is a factor on the wave's rate: 1.5 on a 22050 Hz wave gives 33075.
        m_uFlags &= ~FlagFrequencyChanged;
        if (m_pVoice)
            m_pVoice->SetFrequency(uint32_t(float(GetFormat().m_uSamplesPerSec) * m_fFrequency));
    }
}

// --- Mixer ----------------------------------------------------------------------------------------

CSoundMixerDS3D::CSoundMixerDS3D(CWindow*, int32_t channels) : CSoundMixer(channels)
{
    const SSoundMixerConfig& config = SoundMixerConfig();
    EAudioResult result = EAudioResult::Ok;
    m_pDevice = CAudioDevice::Open(result);
    if (!m_pDevice)
    {
        CrashLogPrintf("[CSoundMixerDS3D] cannot create dsound object %s\n", DSResultText(result));
        // The mixer object remains without a device: CreateTemplate then returns null and Update
        // leaves out its device calls.
        return;
    }
    if (config.m_bEAX)
    {
        m_bEAX = m_pDevice->HasReverb();
        if (!m_bEAX)
            CrashLogPrintf("[CSoundMixerDS3D] the sound device has no EFX: sound plays without the environment "
                           "reverb\n");
    }
    // LoadTemplateWave reads this flag and stores 16-bit waves as 8-bit ones when it is set.
    m_bSoftwareOnly = m_pDevice->GetCaps().m_iMaxHwStaticBuffers == 0;
    LogCaps();

    // The device needs no cooperative level; without a primary format it plays without a
    // listener.
    if (!SetPrimaryFormat())
    {
        // The reverb is not enabled on this path, so the flag raised above has to go; IsEAXOn
        // would report an effect that never started.
        m_bEAX = false;
        return;
    }
    // From here on, Update sends the listener to the device and brackets each frame with Defer and
    // Commit.
    m_bListener = true;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    m_pDevice->Defer();
    m_pDevice->SetListenerPosition(origin);
    m_pDevice->Commit();
    if (m_bEAX)
    {
        result = m_pDevice->EnableReverb(Environment);
        if (result != EAudioResult::Ok)
        {
            CrashLogPrintf("[CSoundMixerDS3D] EAX cannot set env %s\n", DSResultText(result));
            // A refused reverb costs only the effect; the device and its listener stay in use.
            m_bEAX = false;
        }
    }
}

CSoundMixerDS3D::~CSoundMixerDS3D()
{
    // The sounds' voices and buffers belong to the device: they go before it.
    DeleteAllSounds();
    // Templates go second because each owns the buffer that its instances' voices play.
    DeleteAllTemplates();
    delete m_pDevice;
}

void CSoundMixerDS3D::LogCaps()
{
    const SAudioCaps caps = m_pDevice->GetCaps();
    const struct
    {
        bool m_bSet;
        const char* m_sLine;
    } flags[] = {
        {caps.m_bEmulated, "[CSoundMixerDS3D] caps EMULATED\n"},
        {caps.m_bPrimary16, "[CSoundMixerDS3D] caps PRIMARY16\n"},
        {caps.m_bPrimary8, "[CSoundMixerDS3D] caps PRIMARY8\n"},
        {caps.m_bPrimaryMono, "[CSoundMixerDS3D] caps PRIMARYMONO\n"},
        {caps.m_bPrimaryStereo, "[CSoundMixerDS3D] caps PRIMARYSTEREO\n"},
        {caps.m_bSecondary16, "[CSoundMixerDS3D] caps SECONDARY16BIT\n"},
        {caps.m_bSecondary8, "[CSoundMixerDS3D] caps SECONDARY8BIT\n"},
        {caps.m_bSecondaryMono, "[CSoundMixerDS3D] caps SECONDARYMONO\n"},
        {caps.m_bSecondaryStereo, "[CSoundMixerDS3D] caps SECONDARYSTEREO\n"},
    };
    // Only capabilities that are present get a line, so one missing from the log means the device
    // did not report it.
    for (const auto& flag : flags)
        if (flag.m_bSet)
            CrashLogNotePrintf("%s", flag.m_sLine);
    CrashLogNotePrintf("[CSoundMixerDS3D] caps Max hw static buffers: %d\n", caps.m_iMaxHwStaticBuffers);
    CrashLogNotePrintf("[CSoundMixerDS3D] caps Max hw 3d all buffers: %d free %d\n", caps.m_iMaxHw3DAllBuffers,
                       caps.m_iFreeHw3DAllBuffers);
    CrashLogNotePrintf("[CSoundMixerDS3D] caps Max hw 3d static buffers: %d free %d\n", caps.m_iMaxHw3DStaticBuffers,
                       caps.m_iFreeHw3DStaticBuffers);
    CrashLogNotePrintf("[CSoundMixerDS3D] caps Max hw 3d streaming buffers: %d free %d\n",
                       caps.m_iMaxHw3DStreamingBuffers, caps.m_iFreeHw3DStreamingBuffers);
    CrashLogNotePrintf("[CSoundMixerDS3D] caps secondary freq from %d to %d\n", caps.m_iMinSecondaryRate,
                       caps.m_iMaxSecondaryRate);
}

bool CSoundMixerDS3D::SetPrimaryFormat()
{
    // With 22050 configured, the 44100 rows are skipped, 22050:2:16 is tried first and 22050:2:8
    // next if that is refused. A configured rate below 11025 leaves no row to try, and the result
    // is false.
    const int32_t mixingFrequency = SoundMixerConfig().m_iMixingFrequency;
    for (const SPrimaryFormat& row : PrimaryFormats)
    {
        if (row.m_iRate > mixingFrequency)
            continue;
        const EAudioResult result = m_pDevice->SetOutputFormat({row.m_iRate, row.m_iChannels, row.m_iBits});
        if (result != EAudioResult::Ok)
        {
            CrashLogPrintf("[CSoundMixerDS3D] setting %d:%d:%d failed %s\n", row.m_iRate, row.m_iChannels, row.m_iBits,
                           DSResultText(result));
            continue;
        }
        // Tag 1 means PCM. For 22050:2:16 the block align is 2 * 16 / 8 = 4 bytes and the byte
        // rate 88200.
        m_PrimaryFormat.m_uFormatTag = 1;
        m_PrimaryFormat.m_uChannels = uint16_t(row.m_iChannels);
        m_PrimaryFormat.m_uSamplesPerSec = uint32_t(row.m_iRate);
        m_PrimaryFormat.m_uBitsPerSample = uint16_t(row.m_iBits);
        m_PrimaryFormat.m_uBlockAlign = uint16_t(row.m_iChannels * row.m_iBits / 8);
        m_PrimaryFormat.m_uAvgBytesPerSec = uint32_t(row.m_iRate) * m_PrimaryFormat.m_uBlockAlign;
        CrashLogNotePrintf("[CSoundMixerDS3D] format %d:%d:%d\n", row.m_iRate, row.m_iChannels, row.m_iBits);
        return true;
    }
    CrashLogPrintf("[CSoundMixerDS3D] cannot set primary buffer format\n");
    return false;
}

CSoundEffect* CSoundMixerDS3D::CreateTemplate(const char* fileName, float minDistance, float maxDistance)
{
    if (!m_pDevice)
        return nullptr;
    auto* sound = new CSoundEffectDS3D(this, fileName, minDistance * m_fInverseDistanceFactor,
                                       maxDistance * m_fInverseDistanceFactor);
    // A template that fails is deleted here and never handed out. It has neither buffer nor voice
    // yet, as the buffer is made with the first instance's voice.
    if (!sound->LoadTemplateWave() || !sound->IsValid())
    {
        delete sound;
        return nullptr;
    }
    return sound;
}

CSoundEffect* CSoundMixerDS3D::NewInstance(CSoundEffect& sourceTemplate)
{
    // The cast relies on the template coming from this mixer's CreateTemplate, which builds no
    // other type.
    return new CSoundEffectDS3D(this, static_cast<CSoundEffectDS3D&>(sourceTemplate));
}

CStreamingSound* CSoundMixerDS3D::CreateAVISound(CAVIAudioStream* stream)
{
    // The flag is false because a movie's sound is not to be deleted on finishing. The stream
    // object is built even when there is no device; what becomes of it is left to AddStream.
    return AddStream(new CAVISoundDS3D(this, m_pDevice, stream), false);
}

CStreamingSound* CSoundMixerDS3D::CreateStreamingSound(const char* fileName, bool deleteWhenFinished)
{
    return AddStream(new CStreamingSoundDS3D(this, m_pDevice, fileName), deleteWhenFinished);
}

CStreamingSound* CSoundMixerDS3D::CreateMP3StreamingSound(const char* fileName, bool deleteWhenFinished)
{
    return AddStream(new CMP3StreamingSoundDS3D(this, m_pDevice, fileName), deleteWhenFinished);
}

// This runs every frame for each sound that gets no voice, so it has to accept one that gave its
// voice back long ago: a virtual sound returns at once, and ReleaseVoice ignores a missing voice.
void CSoundMixerDS3D::Demote(CSoundEffectDS3D* sound)
{
    uint32_t& flags = sound->m_uFlags;
    if (flags & CSoundEffect::FlagVirtual)
        return;
    if (flags & CSoundEffect::FlagStartRequested)
    {
        // A looping sound waits for a voice; a sound played once loses its start for good.
        flags &= ~CSoundEffect::FlagStartRequested;
        // The playing flag is set together with the virtual one because Update ranks only sounds
        // that are playing or starting. Without it the waiting loop would never be considered for
        // a voice again.
        if (flags & CSoundEffect::FlagLooping)
            flags |= CSoundEffect::FlagVirtual | CSoundEffect::FlagPlaying;
    }
    else if (flags & CSoundEffect::FlagLooping)
        flags |= CSoundEffect::FlagVirtual;
    else
        flags &= ~CSoundEffect::FlagPlaying;
    sound->ReleaseVoice();
}

void CSoundMixerDS3D::GrantVoice(CSoundEffectDS3D* sound)
{
    uint32_t& flags = sound->m_uFlags;
    if (flags & CSoundEffect::FlagStartRequested)
    {
        flags &= ~(CSoundEffect::FlagStartRequested | CSoundEffect::FlagVirtual);
        flags |= CSoundEffect::FlagPlaying;
        if (!sound->m_pVoice)
        {
            // The position has to be cleared before CreateOutput, which copies it to the new
            // voice's cursor. Otherwise a restarted sound would begin where its last voice
            // stopped.
            sound->m_uPlayPosition = 0;
            sound->CreateOutput();
        }
    }
    else if (flags & CSoundEffect::FlagVirtual)
    {
        // Back from where it was left.
        flags &= ~CSoundEffect::FlagVirtual;
        flags |= CSoundEffect::FlagPlaying;
        if (!sound->m_pVoice)
            sound->CreateOutput();
    }
    else
        // It plays already: the device mixes on while the frame runs, and a voice that ended
        // meanwhile must not start again (the next update sees it has ended).
        return;
    // The device may have refused the voice, so the pointer is tested even after CreateOutput.
    if (sound->m_pVoice)
        sound->m_pVoice->Play((flags & CSoundEffect::FlagLooping) != 0);
}

void CSoundMixerDS3D::Update()
{
    // The bracket opens before any voice is moved and closes after the listener is set, so that
    // the frame's changes reach the device as one batch.
    if (m_pDevice && m_bListener)
        m_pDevice->Defer();

    // Every playing sound in range is a candidate for a voice; the others give theirs back.
    int32_t count = 0;
    // std::sort does not keep equal elements in order. The list place settles ties, so voices do
    // not hop between equally ranked sounds from frame to frame.
    int32_t order = 0;
    for (CSoundEffect* sound = m_pSounds; sound; sound = sound->GetNext())
    {
        auto* effect = static_cast<CSoundEffectDS3D*>(sound);
        effect->Update();
        effect->m_iOrder = order++;
        const bool wanted = effect->m_fGain > 0.0f &&
                            (effect->m_uFlags & (CSoundEffect::FlagPlaying | CSoundEffect::FlagStartRequested));
        // More candidates than the table holds rank below all others.
        if (wanted && count < MaxCandidates)
            m_apCandidates[count++] = effect;
        else
            Demote(effect);
    }

    for (int32_t i = 0; i < count; ++i)
    {
        CSoundEffectDS3D* sound = m_apCandidates[i];
        // A gain of 0.5 and a volume of 0.8 give 0.4. A sound played once loses rank as it runs:
        // three quarters through, it is down to 0.1, so one that is nearly over yields its voice
        // first.
        float priority = sound->m_fGain * sound->m_fVolume;
        if (!(sound->m_uFlags & CSoundEffect::FlagLooping))
        {
            // The position is in bytes and the length in frames, hence the shift: byte 20000 of a
            // 16-bit mono wave is frame 10000. A length of 0 ranks last instead of dividing by
            // zero.
            const uint32_t played = sound->m_uPlayPosition >> sound->m_iSampleShift;
            priority *= sound->m_uLength ? 1.0f - float(played) / float(sound->m_uLength) : 0.0f;
        }
        sound->m_fPriority = priority;
    }
    std::sort(m_apCandidates, m_apCandidates + count, [](const CSoundEffectDS3D* a, const CSoundEffectDS3D* b) {
        if (a->m_fPriority != b->m_fPriority)
            return a->m_fPriority > b->m_fPriority;
        return a->m_iOrder < b->m_iOrder;
    });
    // With 32 channels and 40 candidates the first 32 get voices and 8 are demoted. The clamp also
    // turns a negative channel count into 0 and stops at the number of candidates.
    const int32_t voices = std::clamp(m_iChannels, 0, count);
    for (int32_t i = 0; i < count; ++i)
    {
        if (i < voices)
            GrantVoice(m_apCandidates[i]);
        else
            Demote(m_apCandidates[i]);
    }

    if (m_pDevice && m_bListener)
    {
        // Only the first listener reaches the device; the others count through each sound's gain.
        const SListener& listener = m_aListeners[0];
        const float position[3] = {listener.m_vPosition.x, listener.m_vPosition.y, listener.m_vPosition.z};
        const float front[3] = {listener.m_vFront.x, listener.m_vFront.y, listener.m_vFront.z};
        const float up[3] = {listener.m_vUp.x, listener.m_vUp.y, listener.m_vUp.z};
        m_pDevice->SetListenerPosition(position);
        m_pDevice->SetListenerOrientation(front, up);
        m_pDevice->Commit();
    }
    // This comes last because the sounds above still need this frame's listener count and
    // volume-changed flag.
    FinishUpdate();
}
