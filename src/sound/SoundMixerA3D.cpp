/*
 * Plays sounds through an audio device whose settings are held back and applied together once a
 * frame. A template loads its wave into a device buffer, and each instance gets a voice on that
 * buffer; setters and Play mostly leave flags that the sound's Update turns into voice calls. The
 * mixer's Update places the listener, updates the instances, commits, and opens the next deferred
 * batch before the shared clean-up. Distances and positions are kept in device units, already
 * multiplied by the inverse distance factor. Sounds need the device until their destructors have
 * run.
 */
#include "sound/SoundMixerA3D.h"

#include "core/Blend.h"
#include "core/Log.h"
#include "sound/SoundMixerConfig.h"
#include "sound/SoundMixerDS3D.h"
#include "sound/StreamingSound.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <string>

// --- Sounds ---------------------------------------------------------------------------------------

CSoundEffectA3D::CSoundEffectA3D(CSoundMixerA3D* mixer, const char* name, float minDistance, float maxDistance)
    : CSoundEffect(mixer, name, minDistance, maxDistance)
{
}

CSoundEffectA3D::CSoundEffectA3D(CSoundMixerA3D* mixer, CSoundEffectA3D& sourceTemplate)
    : CSoundEffect(mixer, sourceTemplate), m_Format(sourceTemplate.m_Format)
{
    CAudioDevice* device = mixer->GetDevice();
    if (!device || !sourceTemplate.m_pBuffer)
        return;
    // The duplicate plays the template's wave with the template's range.
    EAudioResult result = EAudioResult::Ok;
    m_pVoice = device->CreateVoice(sourceTemplate.m_pBuffer, true, result);
    // A failed voice still leaves a linked object that NewInstance returns; IsValid then tells the
    // caller it cannot play.
    if (!m_pVoice)
    {
        CrashLogPrintf("[CSoundEffectA3D] duplicating source failed %08X\n", DSResultCode(result));
        return;
    }
    m_pVoice->SetDistances(m_fMinDistance, m_fMaxDistance);
    if (mixer->IsMultiListener())
    {
        // One unit ahead of the fixed origin listener that several views share. The stored copy
        // also feeds the attenuation in Update until SetPosition replaces it.
        m_vPosition = {0.0f, 0.0f, 1.0f};
        const float position[3] = {0.0f, 0.0f, 1.0f};
        m_pVoice->SetPosition(position);
    }
}

CSoundEffectA3D::~CSoundEffectA3D()
{
    CAudioDevice* device = GetA3DMixer()->GetDevice();
    // The voice goes before any buffer. The device is null when it never opened, and then there is
    // nothing on it to release.
    if (m_pVoice && device)
        device->DeleteVoice(m_pVoice);
    if (m_pBuffer && device)
        device->DeleteBuffer(m_pBuffer);
}

CSoundMixerA3D* CSoundEffectA3D::GetA3DMixer() const
{
    return static_cast<CSoundMixerA3D*>(m_pMixer);
}

bool CSoundEffectA3D::LoadTemplateWave()
{
    SWave wave;
    if (!LoadWave(m_sName, wave, false) || !wave.m_bHasFormat || !wave.m_bHasData)
    {
        CrashLogPrintf("[CSoundEffectA3D] loading wave %s failed\n", m_sName);
        return false;
    }
    // A data chunk smaller than one frame leaves nothing to play: said once for the file, however
    // often it is asked for.
    if (wave.m_uFrames == 0)
    {
        GetA3DMixer()->RefuseOnce(std::string("the sound ") + m_sName + " cannot be played: its data chunk holds " +
                                     std::to_string(wave.m_aData.size()) + " bytes, not one whole sample frame");
        return false;
    }
    m_Format = wave.m_Format;
    m_uLength = wave.m_uFrames;
    // The lower bound of 1 is applied before the cast: a setting of -1 would otherwise turn into
    // 4294967295, and no wave would count as too fast.
    const uint32_t mixingFrequency = uint32_t(std::max(SoundMixerConfig().m_iMixingFrequency, 1));
    // Only mono waves are reduced; others keep their rate. The length test stops the loop at a
    // single frame, so the buffer is never asked for with none.
    while (m_Format.m_uChannels == 1 && m_Format.m_uSamplesPerSec > mixingFrequency && m_uLength > 1)
        HalveWaveRate(m_Format, wave.m_aData, m_uLength);
    // Lengths are counted in frames but the device wants bytes: 16-bit stereo is 2 * (16 / 8) = 4
    // bytes a frame, so 1000 frames make 4000 bytes.
    const uint32_t frameBytes = uint32_t(m_Format.m_uChannels) * (m_Format.m_uBitsPerSample / 8);
    const SAudioFormat format = {int32_t(m_Format.m_uSamplesPerSec), int32_t(m_Format.m_uChannels),
                                 int32_t(m_Format.m_uBitsPerSample)};
    EAudioResult result = EAudioResult::Ok;
    m_pBuffer = GetA3DMixer()->GetDevice()->CreateBuffer(format, wave.m_aData.data(), m_uLength * frameBytes, result);
    if (!m_pBuffer)
    {
        if (result == EAudioResult::BadFormat)
            CrashLogPrintf("[CSoundEffectA3D] set waveformat failed %08X\n", DSResultCode(result));
        else
            CrashLogPrintf("[CSoundEffectA3D] allocavedata failed %08X\n", DSResultCode(result));
        return false;
    }
    return true;
}

bool CSoundEffectA3D::IsValid() const
{
    return IsInstance() ? m_pVoice != nullptr : m_pBuffer != nullptr;
}

void CSoundEffectA3D::Stop()
{
    if (!m_pVoice)
        return;
    m_pVoice->Stop();
    m_pVoice->SetPlayCursor(0);
    // Dropping the start request as well keeps a Play made earlier in the same frame from starting
    // the voice at the next update.
    m_uFlags &= ~(FlagPlaying | FlagStartRequested);
}

void CSoundEffectA3D::Play(bool loop)
{
    // Without a voice no start is requested, so IsPlaying stays false and a one-shot is removed at
    // the next FinishUpdate.
    if (m_pVoice)
        CSoundEffect::Play(loop);
}

bool CSoundEffectA3D::IsPlaying()
{
    // Asked to start counts as playing: the start reaches the device at the mixer's update.
    return m_pVoice && ((m_uFlags & FlagStartRequested) || m_pVoice->IsPlaying());
}

void CSoundEffectA3D::SetPosition(const CVector3& position)
{
    m_vPosition = position.Scale(m_pMixer->GetInverseDistanceFactor());
    if (m_pVoice)
    {
        const float value[3] = {m_vPosition.x, m_vPosition.y, m_vPosition.z};
        m_pVoice->SetPosition(value);
    }
}

void CSoundEffectA3D::SetVolumeNow(float volume)
{
    SetVolume(volume);
    // SetVolume has just raised the flag; the gain is sent right here, so Update need not send it
    // again for this change.
    m_uFlags &= ~FlagVolumeChanged;
    if (m_pVoice)
        m_pVoice->SetGain(m_pMixer->GetVolume() * m_fVolume);
}

void CSoundEffectA3D::Update()
{
    if (!m_pVoice)
        return;
    const CSoundMixer& mixer = *m_pMixer;
    const bool multiListener = mixer.IsMultiListener();
    if (m_uFlags & FlagStartRequested)
    {
        m_uFlags &= ~FlagStartRequested;
        m_uFlags |= FlagPlaying;
        m_pVoice->Play((m_uFlags & FlagLooping) != 0);
    }
    if (multiListener)
    {
        // The loudest view wins: attenuations of 0.2 and 0.7 give 0.7. With no listener added this
        // frame the gain stays 0 and the sound is silent.
        m_fGain = 0.0f;
        for (int32_t i = 0; i < mixer.GetListenerCount(); ++i)
            m_fGain = std::max(m_fGain, DistanceAttenuation(m_fMinDistance, m_fMaxDistance,
                                                            m_vPosition.Subtract(mixer.GetListener(i).m_vPosition)));
    }
    else
        m_fGain = m_pVoice->GetAudibility();
    // With several views the gain is sent each frame, because a moving view changes it without any
    // flag. A mixer volume of 0.5, a sound volume of 0.8 and an attenuation of 0.5 give 0.2.
    if ((m_uFlags & FlagVolumeChanged) || mixer.GetVolumeChanged() || multiListener)
    {
        m_uFlags &= ~FlagVolumeChanged;
        m_pVoice->SetGain(mixer.GetVolume() * m_fVolume * (multiListener ? m_fGain : 1.0f));
    }
    if (m_uFlags & FlagFrequencyChanged)
    {
        m_uFlags &= ~FlagFrequencyChanged;
        m_pVoice->SetPitch(m_fFrequency);
    }
    if (!m_pVoice->IsPlaying())
        m_uFlags &= ~FlagPlaying;
}

// --- Mixer ----------------------------------------------------------------------------------------

CSoundMixerA3D::CSoundMixerA3D(CWindow*, int32_t channels) : CSoundMixer(channels)
{
    EAudioResult result = EAudioResult::Ok;
    m_pDevice = CAudioDevice::Open(result);
    // The mixer stays usable without a device: HasDevice answers false and sound creation returns
    // null.
    if (!m_pDevice)
    {
        CrashLogPrintf("[CSoundMixerA3D] creating A3DRoot failed %08X\n", DSResultCode(result));
        return;
    }
    // The device has no cooperative level and manages its voices itself: the channel count is
    // not handed on. The first frame begins.
    m_pDevice->Defer();
}

CSoundMixerA3D::~CSoundMixerA3D()
{
    // The sounds' destructors release voices and buffers through this mixer's device, so both
    // lists are emptied before it is deleted.
    DeleteAllSounds();
    DeleteAllTemplates();
    if (m_pDevice)
        m_pDevice->Commit();
    delete m_pDevice;
}

CSoundEffect* CSoundMixerA3D::CreateTemplate(const char* fileName, float minDistance, float maxDistance)
{
    if (!m_pDevice)
        return nullptr;
    // With a distance factor of 4, ranges of 8 and 400 reach the device as 2 and 100.
    auto* sound = new CSoundEffectA3D(this, fileName, minDistance * m_fInverseDistanceFactor,
                                      maxDistance * m_fInverseDistanceFactor);
    if (!sound->LoadTemplateWave())
    {
        // The base constructor has already linked the template, and the delete unlinks it, so a
        // failed load leaves no entry that a search could find.
        delete sound;
        return nullptr;
    }
    return sound;
}

CSoundEffect* CSoundMixerA3D::NewInstance(CSoundEffect& sourceTemplate)
{
    return new CSoundEffectA3D(this, static_cast<CSoundEffectA3D&>(sourceTemplate));
}

CStreamingSound* CSoundMixerA3D::CreateAVISound(CAVIAudioStream* stream)
{
    return AddStream(new CAVISoundA3D(this, m_pDevice, stream), false);
}

CStreamingSound* CSoundMixerA3D::CreateStreamingSound(const char* fileName, bool deleteWhenFinished)
{
    return AddStream(new CStreamingSoundA3D(this, m_pDevice, fileName), deleteWhenFinished);
}

CStreamingSound* CSoundMixerA3D::CreateMP3StreamingSound(const char* fileName, bool deleteWhenFinished)
{
    return AddStream(new CMP3StreamingSoundA3D(this, m_pDevice, fileName), deleteWhenFinished);
}

void CSoundMixerA3D::SetAllSoundsVolume(float volume)
{
    CSoundMixer::SetAllSoundsVolume(volume);
    if (m_pDevice)
    {
        // Committing here makes the new volumes take effect without waiting for Update; Defer then
        // reopens the batch for the rest of the frame.
        m_pDevice->Commit();
        m_pDevice->Defer();
    }
}

void CSoundMixerA3D::Update()
{
    if (m_pDevice)
    {
        // Several views: the listener stays at the origin and each sound's gain is the loudest
        // of the views'.
        static const SListener Origin = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        const SListener& listener = m_bMultiListener ? Origin : m_aListeners[0];
        const float position[3] = {listener.m_vPosition.x, listener.m_vPosition.y, listener.m_vPosition.z};
        const float front[3] = {listener.m_vFront.x, listener.m_vFront.y, listener.m_vFront.z};
        const float up[3] = {listener.m_vUp.x, listener.m_vUp.y, listener.m_vUp.z};
        m_pDevice->SetListenerPosition(position);
        m_pDevice->SetListenerOrientation(front, up);
        for (CSoundEffect* sound = m_pSounds; sound; sound = sound->GetNext())
            sound->Update();
        m_pDevice->Commit();
        m_pDevice->Defer();
    }
    // Runs even without a device, so listener counts and finished streams are still dealt with.
    FinishUpdate();
}
