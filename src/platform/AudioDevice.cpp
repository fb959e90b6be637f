/*
 * Plays sound through OpenAL for sessions that share one output device and context, kept in
 * g_Output. The first Open creates that output, either the system's device or a loopback one that
 * renders into memory, and the destructor of the last session closes it. A session owns linked
 * lists of buffers, voices and rings: a voice plays one finished buffer, while a ring streams from
 * memory that the caller keeps filling through Lock and Unlock. OpenAL calls act on the current
 * context, so the methods switch to the shared one before making them. Positions are kept in the
 * engine's axes for the distance test and turned only on their way to the library.
 */
#include "platform/AudioDevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Samples held by the library under m_uBuffer. The format and the byte count, already cut to whole
// frames, stay here because a voice needs them to place its cursor and to turn a frequency into a
// pitch.
class CAudioBuffer
{
public:
    uint32_t m_uBuffer = 0;
    SAudioFormat m_Format;
    uint32_t m_uBytes = 0;
    CAudioBuffer* m_pNext = nullptr;
};

namespace
{
// The one output device and its context, shared by every session.
struct SOutput
{
    ALCdevice* m_pDevice = nullptr;
    ALCcontext* m_pContext = nullptr;
    // Raised by Open and lowered by the destructor; at zero the device and its context are closed.
    int32_t m_iSessions = 0;
    bool m_bLoopback = false;
    bool m_bCanDefer = false;
    // For a loopback device this is the format it mixes in. For the system's device it is the real
    // rate with the channels and bits last asked for.
    SAudioFormat m_Format;
    // In the engine's axes, not turned by ToDevice, so that GetAudibility can compare it with a
    // voice's position directly.
    float m_aListener[3] = {0.0f, 0.0f, 0.0f};
};

SOutput g_Output;
// Read only when Open has to create the output. A change while a device is open counts for the
// next one; m_bLoopback tells what the open one is.
bool g_bLoopbackWanted = false;
CAudioDevice::SLoopback g_Loopback;

// The standard environments by number, as the reverb presets give them.
const EFXEAXREVERBPROPERTIES Environments[] = {
    EFX_REVERB_PRESET_GENERIC, EFX_REVERB_PRESET_PADDEDCELL, EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM, EFX_REVERB_PRESET_LIVINGROOM, EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA, EFX_REVERB_PRESET_HANGAR, EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY, EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST, EFX_REVERB_PRESET_CITY, EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY, EFX_REVERB_PRESET_PLAIN, EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE, EFX_REVERB_PRESET_UNDERWATER, EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY, EFX_REVERB_PRESET_PSYCHOTIC,
};
constexpr int32_t EnvironmentCount = int32_t(sizeof(Environments) / sizeof(Environments[0]));

// AL_NONE stands for a layout that cannot be played; CreateBuffer and CreateRing answer it with
// BadFormat.
ALenum BufferFormat(const SAudioFormat& format)
{
    if (format.m_iChannels == 1 && format.m_iBits == 8)
        return AL_FORMAT_MONO8;
    if (format.m_iChannels == 1 && format.m_iBits == 16)
        return AL_FORMAT_MONO16;
    if (format.m_iChannels == 2 && format.m_iBits == 8)
        return AL_FORMAT_STEREO8;
    if (format.m_iChannels == 2 && format.m_iBits == 16)
        return AL_FORMAT_STEREO16;
    return AL_NONE;
}

// The attributes of a context that mixes in the format; the loopback device also takes the
// sample layout, and renders without head-related filters so that panning stays plain.
void LoopbackAttributes(const SAudioFormat& format, ALCint (&attributes)[9])
{
    // Four pairs of name and value and the 0 that ends the list make up the nine entries.
    const ALCint list[9] = {ALC_FORMAT_CHANNELS_SOFT, format.m_iChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT, format.m_iBits == 8 ? ALC_UNSIGNED_BYTE_SOFT : ALC_SHORT_SOFT,
                            ALC_FREQUENCY, format.m_iRate, ALC_HRTF_SOFT, ALC_FALSE, 0};
    std::copy(std::begin(list), std::end(list), attributes);
}

bool LoopbackFormatSupported(ALCdevice* device, const SAudioFormat& format)
{
    // Checked before the library is asked, because the choices below treat whatever is not mono as
    // stereo and whatever is not 8 bits as 16: six channels would be asked about as two.
    if ((format.m_iChannels != 1 && format.m_iChannels != 2) || (format.m_iBits != 8 && format.m_iBits != 16) ||
        format.m_iRate <= 0)
        return false;
    return alcIsRenderFormatSupportedSOFT(device, format.m_iRate,
                                          format.m_iChannels == 1 ? ALC_MONO_SOFT : ALC_STEREO_SOFT,
                                          format.m_iBits == 8 ? ALC_UNSIGNED_BYTE_SOFT : ALC_SHORT_SOFT);
}

EAudioResult ResultOfError(ALenum error)
{
    switch (error)
    {
    case AL_NO_ERROR:
        return EAudioResult::Ok;
    case AL_OUT_OF_MEMORY:
        return EAudioResult::OutOfMemory;
    case AL_INVALID_VALUE:
    case AL_INVALID_ENUM:
        return EAudioResult::InvalidParam;
    // Errors not listed, such as AL_INVALID_NAME or AL_INVALID_OPERATION, all become Failed.
    default:
        return EAudioResult::Failed;
    }
}

// The engine's axes are left-handed: z grows into the screen. The device's grows out of it.
void ToDevice(const float in[3], float out[3])
{
    out[0] = in[0];
    out[1] = in[1];
    // Positions and directions are turned alike, so their relation holds: a sound at (0, 0, 5)
    // before a listener facing (0, 0, 1) becomes (0, 0, -5) before one facing (0, 0, -1).
    out[2] = -in[2];
}
} // namespace

// --- Session and device ---------------------------------------------------------------------------

CAudioDevice* CAudioDevice::Open(EAudioResult& result)
{
    // Later sessions skip all of this and only raise the count.
    if (!g_Output.m_pDevice)
    {
        ALCdevice* device = nullptr;
        ALCcontext* context = nullptr;
        if (g_bLoopbackWanted)
        {
            device = alcLoopbackOpenDeviceSOFT(nullptr);
            ALCint attributes[9];
            LoopbackAttributes(g_Loopback.m_Format, attributes);
            // A format the loopback device cannot render leaves the context null, so the call ends
            // as Failed below and closes the device again.
            if (device && LoopbackFormatSupported(device, g_Loopback.m_Format))
                context = alcCreateContext(device, attributes);
        }
        else
        {
            device = alcOpenDevice(nullptr);
            context = device ? alcCreateContext(device, nullptr) : nullptr;
        }
        if (!device)
        {
            result = EAudioResult::NoDriver;
            return nullptr;
        }
        if (!context || !alcMakeContextCurrent(context))
        {
            if (context)
                alcDestroyContext(context);
            alcCloseDevice(device);
            result = EAudioResult::Failed;
            return nullptr;
        }
        g_Output.m_pDevice = device;
        g_Output.m_pContext = context;
        g_Output.m_bLoopback = g_bLoopbackWanted;
        g_Output.m_bCanDefer = alIsExtensionPresent("AL_SOFT_deferred_updates");
        // The system's device picks its own rate, so it is asked for it. Two channels and 16 bits
        // are what gets reported until SetOutputFormat names others.
        ALCint rate = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
        g_Output.m_Format = g_bLoopbackWanted ? g_Loopback.m_Format : SAudioFormat {rate, 2, 16};
        // Under this model a sound fades as minimum / distance but stops fading at its maximum
        // distance instead of falling silent, which is why ApplyGain mutes beyond it. The model
        // belongs to the context, so setting it once serves all sessions.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    }
    ++g_Output.m_iSessions;
    result = EAudioResult::Ok;
    return new CAudioDevice();
}

CAudioDevice::~CAudioDevice()
{
    MakeCurrent();
    // Voices and rings go before the buffers, because OpenAL refuses to delete a buffer that a
    // source still holds. DeleteVoice only moves a voice to the free list, so the sources
    // themselves are deleted in the next loop.
    while (m_pVoices)
        DeleteVoice(m_pVoices);
    while (CAudioVoice* voice = m_pFreeVoices)
    {
        m_pFreeVoices = voice->m_pNext;
        alDeleteSources(1, &voice->m_uSource);
        delete voice;
    }
    while (m_pRings)
        DeleteRing(m_pRings);
    while (m_pBuffers)
        DeleteBuffer(m_pBuffers);
    // A slot that a source still sends to cannot be deleted, so this waits until the voices'
    // sources are gone.
    if (m_uReverbSlot)
        alDeleteAuxiliaryEffectSlots(1, &m_uReverbSlot);
    if (m_uReverbEffect)
        alDeleteEffects(1, &m_uReverbEffect);
    if (--g_Output.m_iSessions > 0)
        return;
    // The context must not be current when it is destroyed. Resetting g_Output afterwards lets the
    // next Open build a new output.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_Output.m_pContext);
    alcCloseDevice(g_Output.m_pDevice);
    g_Output = SOutput();
}

void CAudioDevice::MakeCurrent() const
{
    if (alcGetCurrentContext() != g_Output.m_pContext)
        alcMakeContextCurrent(g_Output.m_pContext);
}

SAudioCaps CAudioDevice::GetCaps() const
{
    // The library mixes every voice itself, so the device is reported as emulated (which only
    // gets logged); its mixing voices are reported as hardware buffers, so that the mixer keeps
    // 16-bit sound: mono voices are the 3D ones, stereo voices the streaming ones. It plays any
    // rate; the range given is the widest a secondary buffer was ever asked to take.
    SAudioCaps caps;
    caps.m_bEmulated = true;
    caps.m_bPrimary16 = caps.m_bPrimary8 = caps.m_bPrimaryMono = caps.m_bPrimaryStereo = true;
    caps.m_bSecondary16 = caps.m_bSecondary8 = caps.m_bSecondaryMono = caps.m_bSecondaryStereo = true;
    ALCint mono = 0;
    ALCint stereo = 0;
    alcGetIntegerv(g_Output.m_pDevice, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(g_Output.m_pDevice, ALC_STEREO_SOURCES, 1, &stereo);
    if (g_Output.m_bLoopback && g_Loopback.m_bNoHardwareBuffers)
        mono = stereo = 0;
    // With 255 mono and 1 stereo sources this reports 256 static, 255 3D and 1 streaming buffers.
    // The free counts equal the maxima; voices in use are not subtracted.
    caps.m_iMaxHwStaticBuffers = mono + stereo;
    caps.m_iMaxHw3DAllBuffers = caps.m_iFreeHw3DAllBuffers = mono;
    caps.m_iMaxHw3DStaticBuffers = caps.m_iFreeHw3DStaticBuffers = mono;
    caps.m_iMaxHw3DStreamingBuffers = caps.m_iFreeHw3DStreamingBuffers = stereo;
    caps.m_iMinSecondaryRate = 100;
    caps.m_iMaxSecondaryRate = 200000;
    return caps;
}

EAudioResult CAudioDevice::SetOutputFormat(const SAudioFormat& format)
{
    if ((format.m_iChannels != 1 && format.m_iChannels != 2) || (format.m_iBits != 8 && format.m_iBits != 16) ||
        format.m_iRate <= 0)
        return EAudioResult::BadFormat;
    if (format == g_Output.m_Format)
        return EAudioResult::Ok;
    if (g_Output.m_bLoopback)
    {
        if (!LoopbackFormatSupported(g_Output.m_pDevice, format))
            return EAudioResult::BadFormat;
        ALCint attributes[9];
        LoopbackAttributes(format, attributes);
        // The reset changes the open device in place, so sources and buffers survive it. When it
        // fails, the recorded format stays as it was.
        if (!alcResetDeviceSOFT(g_Output.m_pDevice, attributes))
            return EAudioResult::BadFormat;
        g_Output.m_Format = format;
        return EAudioResult::Ok;
    }
    // The system's device plays whatever it is given; one that will not mix at the rate asked
    // keeps mixing at its own.
    if (format.m_iRate != g_Output.m_Format.m_iRate)
    {
        const ALCint attributes[] = {ALC_FREQUENCY, format.m_iRate, 0};
        alcResetDeviceSOFT(g_Output.m_pDevice, attributes);
    }
    // The rate is read back, not assumed. If 44100 is asked of a device that stays at 48000, 48000
    // is recorded, and asking for 44100 again makes another try.
    ALCint rate = 0;
    alcGetIntegerv(g_Output.m_pDevice, ALC_FREQUENCY, 1, &rate);
    g_Output.m_Format = {rate, format.m_iChannels, format.m_iBits};
    return EAudioResult::Ok;
}

SAudioFormat CAudioDevice::GetOutputFormat() const
{
    return g_Output.m_Format;
}

bool CAudioDevice::HasReverb() const
{
    if (g_Output.m_bLoopback && g_Loopback.m_bNoReverb)
        return false;
    // Asked of the device, not the context, because the effects are an ALC extension.
    return alcIsExtensionPresent(g_Output.m_pDevice, "ALC_EXT_EFX") == ALC_TRUE;
}

EAudioResult CAudioDevice::EnableReverb(int32_t environment)
{
    if (environment < 0 || environment >= EnvironmentCount)
        return EAudioResult::InvalidParam;
    if (!HasReverb())
        return EAudioResult::Unsupported;
    MakeCurrent();
    // OpenAL holds an error until it is read, so an old one is cleared here; otherwise the check
    // below would blame it on these calls.
    alGetError();
    // The effect and the slot are made once per session and kept, so a later call only loads
    // another preset into them.
    if (!m_uReverbEffect)
        alGenEffects(1, &m_uReverbEffect);
    if (!m_uReverbSlot)
        alGenAuxiliaryEffectSlots(1, &m_uReverbSlot);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
        return ResultOfError(error);

    const EFXEAXREVERBPROPERTIES& preset = Environments[environment];
    // Setting the type doubles as the test whether the library has the fuller reverb. Reading the
    // error also clears it, so a refusal here does not count in the check after the slot is
    // loaded.
    alEffecti(m_uReverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (alGetError() == AL_NO_ERROR)
    {
        alEffectf(m_uReverbEffect, AL_EAXREVERB_DENSITY, preset.flDensity);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_GAIN, preset.flGain);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_GAINHF, preset.flGainHF);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_GAINLF, preset.flGainLF);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        alEffectfv(m_uReverbEffect, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        alEffectfv(m_uReverbEffect, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
        alEffectf(m_uReverbEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        alEffecti(m_uReverbEffect, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    }
    else
    {
        // The plain reverb takes the same preset without its panning, echo and modulation.
        alEffecti(m_uReverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        alEffectf(m_uReverbEffect, AL_REVERB_DENSITY, preset.flDensity);
        alEffectf(m_uReverbEffect, AL_REVERB_DIFFUSION, preset.flDiffusion);
        alEffectf(m_uReverbEffect, AL_REVERB_GAIN, preset.flGain);
        alEffectf(m_uReverbEffect, AL_REVERB_GAINHF, preset.flGainHF);
        alEffectf(m_uReverbEffect, AL_REVERB_DECAY_TIME, preset.flDecayTime);
        alEffectf(m_uReverbEffect, AL_REVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        alEffectf(m_uReverbEffect, AL_REVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        alEffectf(m_uReverbEffect, AL_REVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        alEffectf(m_uReverbEffect, AL_REVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        alEffectf(m_uReverbEffect, AL_REVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        alEffectf(m_uReverbEffect, AL_REVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        alEffectf(m_uReverbEffect, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        alEffecti(m_uReverbEffect, AL_REVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    }
    // A slot takes a copy of the effect's values when the effect is attached. This must therefore
    // follow the settings above and be done again for each new preset.
    alAuxiliaryEffectSloti(m_uReverbSlot, AL_EFFECTSLOT_EFFECT, ALint(m_uReverbEffect));
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
        return ResultOfError(error);
    // Voices made before the slot existed send nothing to it yet, so they are connected here;
    // later ones are connected in CreateVoice. Voices without a position and rings stay dry.
    for (CAudioVoice* voice = m_pVoices; voice; voice = voice->m_pNext)
        if (voice->m_bPositional)
            alSource3i(voice->m_uSource, AL_AUXILIARY_SEND_FILTER, ALint(m_uReverbSlot), 0, AL_FILTER_NULL);
    return EAudioResult::Ok;
}

void CAudioDevice::SetListenerPosition(const float position[3])
{
    MakeCurrent();
    // Stored before ApplyListenerGains runs, since each voice measures its distance from this
    // copy.
    std::copy(position, position + 3, g_Output.m_aListener);
    float value[3];
    ToDevice(position, value);
    alListenerfv(AL_POSITION, value);
    ApplyListenerGains();
}

void CAudioDevice::SetListenerOrientation(const float front[3], const float up[3])
{
    MakeCurrent();
    float value[6];
    // OpenAL takes both directions in one array of six values, the front first and the up vector
    // after it.
    ToDevice(front, value);
    ToDevice(up, value + 3);
    alListenerfv(AL_ORIENTATION, value);
}

void CAudioDevice::ApplyListenerGains()
{
    // Muting past the maximum distance depends on where the listener is.
    for (CAudioVoice* voice = m_pVoices; voice; voice = voice->m_pNext)
        if (voice->m_bPositional)
            voice->ApplyGain();
}

// Changes made between Defer and Commit are held back and take effect together. Without the
// extension both calls only select the context, and each change is heard at once.
void CAudioDevice::Defer()
{
    MakeCurrent();
    if (g_Output.m_bCanDefer)
        alDeferUpdatesSOFT();
}

void CAudioDevice::Commit()
{
    MakeCurrent();
    if (g_Output.m_bCanDefer)
        alProcessUpdatesSOFT();
}

float CAudioDevice::GainOfVolume(int32_t volume)
{
    return std::pow(10.0f, float(volume) / 2000.0f);
}

// --- Buffers and voices ---------------------------------------------------------------------------

CAudioBuffer* CAudioDevice::CreateBuffer(const SAudioFormat& format, const void* data, uint32_t bytes,
                                         EAudioResult& result)
{
    const ALenum layout = BufferFormat(format);
    // Refused before the frame size of the format is used as a divisor below.
    if (layout == AL_NONE || format.m_iRate <= 0)
    {
        result = EAudioResult::BadFormat;
        return nullptr;
    }
    MakeCurrent();
    alGetError();
    auto* buffer = new CAudioBuffer();
    alGenBuffers(1, &buffer->m_uBuffer);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
    {
        delete buffer;
        result = ResultOfError(error);
        return nullptr;
    }
    // Only whole frames.
    bytes -= bytes % format.BytesPerFrame();
    // The library copies the samples, so the caller may release its memory once this returns.
    alBufferData(buffer->m_uBuffer, layout, data, ALsizei(bytes), format.m_iRate);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &buffer->m_uBuffer);
        delete buffer;
        result = error == AL_OUT_OF_MEMORY ? EAudioResult::OutOfMemory : EAudioResult::BadFormat;
        return nullptr;
    }
    buffer->m_Format = format;
    buffer->m_uBytes = bytes;
    buffer->m_pNext = m_pBuffers;
    m_pBuffers = buffer;
    result = EAudioResult::Ok;
    return buffer;
}

void CAudioDevice::DeleteBuffer(CAudioBuffer* buffer)
{
    if (!buffer)
        return;
    // link points at the pointer that leads to each entry, so the head of the list and an entry
    // further on are taken out in the same way.
    for (CAudioBuffer** link = &m_pBuffers; *link; link = &(*link)->m_pNext)
        if (*link == buffer)
        {
            *link = buffer->m_pNext;
            break;
        }
    MakeCurrent();
    // OpenAL refuses this while a source still holds the buffer, so voices that play it have to be
    // deleted first.
    alDeleteBuffers(1, &buffer->m_uBuffer);
    delete buffer;
}

CAudioVoice* CAudioDevice::CreateVoice(CAudioBuffer* buffer, bool positional, EAudioResult& result)
{
    if (!buffer)
    {
        result = EAudioResult::InvalidParam;
        return nullptr;
    }
    MakeCurrent();
    alGetError();
    // Voices are kept with their sources when freed: the mixer gives voices back and takes new
    // ones every frame.
    CAudioVoice* voice = m_pFreeVoices;
    if (voice)
        m_pFreeVoices = voice->m_pNext;
    else
    {
        voice = new CAudioVoice();
        alGenSources(1, &voice->m_uSource);
        if (ALenum error = alGetError(); error != AL_NO_ERROR)
        {
            delete voice;
            result = ResultOfError(error);
            return nullptr;
        }
    }
    // The assignment below resets all fields, the source's name and the link into the free list
    // included, so the name is set aside and put back.
    const uint32_t source = voice->m_uSource;
    *voice = CAudioVoice();
    voice->m_uSource = source;
    voice->m_pDevice = this;
    voice->m_pBuffer = buffer;
    // Only mono sound has a direction.
    voice->m_bPositional = positional && buffer->m_Format.m_iChannels == 1;
    // A reused source still has the settings of its former voice, so each one that a voice can
    // change is set again.
    alSourcei(source, AL_BUFFER, ALint(buffer->m_uBuffer));
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    // A voice without a position sits at the listener: its place is relative, at zero, and its
    // rolloff is 0, so distance never weakens it.
    alSourcei(source, AL_SOURCE_RELATIVE, voice->m_bPositional ? AL_FALSE : AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, voice->m_bPositional ? 1.0f : 0.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, voice->m_fMinDistance);
    alSourcef(source, AL_MAX_DISTANCE, voice->m_fMaxDistance);
    // AL_EFFECTSLOT_NULL is 0, as is m_uReverbSlot until EnableReverb has made a slot, so a voice
    // made before that is connected to nothing.
    const ALint slot = voice->m_bPositional ? ALint(m_uReverbSlot) : AL_EFFECTSLOT_NULL;
    if (HasReverb())
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, slot, 0, AL_FILTER_NULL);
    // One check covers all the settings above. The voice is not thrown away on failure: it lets go
    // of the buffer, so that this can be deleted, and waits in the free list with its source.
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
    {
        alSourcei(source, AL_BUFFER, 0);
        voice->m_pNext = m_pFreeVoices;
        m_pFreeVoices = voice;
        result = ResultOfError(error);
        return nullptr;
    }
    voice->m_pNext = m_pVoices;
    m_pVoices = voice;
    result = EAudioResult::Ok;
    return voice;
}

void CAudioDevice::DeleteVoice(CAudioVoice* voice)
{
    if (!voice)
        return;
    for (CAudioVoice** link = &m_pVoices; *link; link = &(*link)->m_pNext)
        if (*link == voice)
        {
            *link = voice->m_pNext;
            break;
        }
    MakeCurrent();
    alSourceStop(voice->m_uSource);
    // A buffer can be detached only from a source that is not playing or paused, hence the stop
    // before it. Once detached, the buffer can be deleted.
    alSourcei(voice->m_uSource, AL_BUFFER, 0);
    if (HasReverb())
        alSource3i(voice->m_uSource, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    voice->m_pBuffer = nullptr;
    // The object stays allocated and the next CreateVoice may hand it out again, so the caller
    // must drop its pointer.
    voice->m_pNext = m_pFreeVoices;
    m_pFreeVoices = voice;
}

void CAudioVoice::Play(bool loop)
{
    m_pDevice->MakeCurrent();
    alSourcei(m_uSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ALint state = AL_INITIAL;
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    // alSourcePlay would start a playing source again from its beginning, so it is left alone. A
    // paused one goes on from where it was.
    if (state != AL_PLAYING)
        alSourcePlay(m_uSource);
}

// Pauses instead of stopping, so that the place in the buffer is kept for GetPlayCursor and for
// the next Play.
void CAudioVoice::Stop()
{
    m_pDevice->MakeCurrent();
    ALint state = AL_INITIAL;
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourcePause(m_uSource);
}

// False both for a voice that Stop has paused and for one that has run to its end.
bool CAudioVoice::IsPlaying() const
{
    m_pDevice->MakeCurrent();
    ALint state = AL_INITIAL;
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

uint32_t CAudioVoice::GetPlayCursor() const
{
    m_pDevice->MakeCurrent();
    ALint offset = 0;
    alGetSourcei(m_uSource, AL_BYTE_OFFSET, &offset);
    return offset > 0 ? uint32_t(offset) : 0;
}

void CAudioVoice::SetPlayCursor(uint32_t bytes)
{
    const uint32_t frame = m_pBuffer->m_Format.BytesPerFrame();
    if (m_pBuffer->m_uBytes == 0)
        return;
    // Limited to the last frame, then rounded down to a frame's start: with frames of 4 bytes and
    // a buffer of 1000, 5000 becomes 996 and 10 becomes 8. The empty buffer left above, as this
    // subtraction would wrap around for it.
    bytes = std::min(bytes, m_pBuffer->m_uBytes - frame);
    bytes -= bytes % frame;
    m_pDevice->MakeCurrent();
    alSourcei(m_uSource, AL_BYTE_OFFSET, ALint(bytes));
}

void CAudioVoice::SetVolume(int32_t volume)
{
    m_fGain = CAudioDevice::GainOfVolume(volume);
    ApplyGain();
}

void CAudioVoice::SetGain(float gain)
{
    // The comparison also turns a gain that is not a number into 0.
    m_fGain = gain > 0.0f ? std::min(gain, 1.0f) : 0.0f;
    ApplyGain();
}

// The pitch is relative to the buffer's own rate: 44100 for a buffer of 22050 gives 2, twice as
// fast and an octave higher.
void CAudioVoice::SetFrequency(uint32_t frequency)
{
    SetPitch(float(frequency) / float(m_pBuffer->m_Format.m_iRate));
}

void CAudioVoice::SetPitch(float pitch)
{
    m_pDevice->MakeCurrent();
    alSourcef(m_uSource, AL_PITCH, pitch > 0.0f ? pitch : 0.0f);
}

void CAudioVoice::SetPosition(const float position[3])
{
    std::copy(position, position + 3, m_aPosition);
    if (!m_bPositional)
        return;
    float value[3];
    ToDevice(position, value);
    m_pDevice->MakeCurrent();
    alSourcefv(m_uSource, AL_POSITION, value);
    // The move may have carried the voice across its maximum distance, so muting is decided again.
    ApplyGain();
}

void CAudioVoice::SetDistances(float minDistance, float maxDistance)
{
    // Keeps 0 <= minimum <= maximum: a minimum of 10 with a maximum of 5 is stored as 10 and 10. A
    // voice without a position stores the values but passes nothing on.
    m_fMinDistance = minDistance > 0.0f ? minDistance : 0.0f;
    m_fMaxDistance = maxDistance > m_fMinDistance ? maxDistance : m_fMinDistance;
    if (!m_bPositional)
        return;
    m_pDevice->MakeCurrent();
    alSourcef(m_uSource, AL_REFERENCE_DISTANCE, m_fMinDistance);
    alSourcef(m_uSource, AL_MAX_DISTANCE, m_fMaxDistance);
    ApplyGain();
}

float CAudioVoice::GetAudibility() const
{
    if (!m_bPositional)
        return 1.0f;
    const float dx = m_aPosition[0] - g_Output.m_aListener[0];
    const float dy = m_aPosition[1] - g_Output.m_aListener[1];
    const float dz = m_aPosition[2] - g_Output.m_aListener[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // With a minimum of 10 and a maximum of 100, a distance of 5 gives 1, 50 gives 0.2 and 101
    // gives 0. A minimum of 0 gives 0 at any distance above it.
    if (distance > m_fMaxDistance)
        return 0.0f;
    if (distance <= m_fMinDistance)
        return 1.0f;
    // Inverse distance with rolloff 1: min / (min + (d - min)).
    return m_fMinDistance / distance;
}

void CAudioVoice::ApplyGain() const
{
    // Audibility serves only as a switch here. The library does the fading between the two
    // distances itself, and multiplying it in would apply it twice. m_fGain is left alone, so the
    // volume returns when the voice is in range again.
    const bool muted = m_bPositional && GetAudibility() == 0.0f;
    m_pDevice->MakeCurrent();
    alSourcef(m_uSource, AL_GAIN, muted ? 0.0f : m_fGain);
}

// --- Rings ----------------------------------------------------------------------------------------

CAudioRing* CAudioDevice::CreateRing(const SAudioFormat& format, uint32_t bytes, EAudioResult& result)
{
    const uint32_t frame = format.BytesPerFrame();
    if (BufferFormat(format) == AL_NONE || format.m_iRate <= 0)
    {
        result = EAudioResult::BadFormat;
        return nullptr;
    }
    const uint32_t frames = bytes / frame;
    // Each segment needs at least one frame, as an empty one could not carry the stream on.
    if (frames < CAudioRing::SegmentCount)
    {
        result = EAudioResult::InvalidParam;
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(std::calloc(frames, frame));
    if (!data)
    {
        result = EAudioResult::OutOfMemory;
        return nullptr;
    }
    MakeCurrent();
    alGetError();
    auto* ring = new CAudioRing();
    alGenSources(1, &ring->m_uSource);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
    {
        std::free(data);
        delete ring;
        result = ResultOfError(error);
        return nullptr;
    }
    alGenBuffers(CAudioRing::SegmentCount, ring->m_aBuffers);
    if (ALenum error = alGetError(); error != AL_NO_ERROR)
    {
        alDeleteSources(1, &ring->m_uSource);
        std::free(data);
        delete ring;
        result = ResultOfError(error);
        return nullptr;
    }
    ring->m_pDevice = this;
    ring->m_Format = format;
    ring->m_pData = data;
    ring->m_uSize = frames * frame;
    // The last segment takes the frames left over by the division: 10 frames in 4 segments would
    // make 2, 2, 2 and 4. The segments thus cover the ring without a gap.
    const uint32_t segmentFrames = frames / CAudioRing::SegmentCount;
    for (uint32_t i = 0; i < CAudioRing::SegmentCount; ++i)
    {
        ring->m_aSegmentStart[i] = i * segmentFrames * frame;
        ring->m_aSegmentBytes[i] =
            (i + 1 == CAudioRing::SegmentCount ? frames - i * segmentFrames : segmentFrames) * frame;
        ring->m_aFreeBuffers[i] = ring->m_aBuffers[i];
    }
    ring->m_uFreeBufferCount = CAudioRing::SegmentCount;
    // Streams are heard as they are, wherever the listener stands.
    alSourcei(ring->m_uSource, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(ring->m_uSource, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(ring->m_uSource, AL_ROLLOFF_FACTOR, 0.0f);
    ring->m_pNext = m_pRings;
    m_pRings = ring;
    result = EAudioResult::Ok;
    return ring;
}

void CAudioDevice::DeleteRing(CAudioRing* ring)
{
    if (!ring)
        return;
    for (CAudioRing** link = &m_pRings; *link; link = &(*link)->m_pNext)
        if (*link == ring)
        {
            *link = ring->m_pNext;
            break;
        }
    MakeCurrent();
    // Buffers still in a source's queue cannot be deleted, so the source is stopped, emptied and
    // deleted before them.
    alSourceStop(ring->m_uSource);
    alSourcei(ring->m_uSource, AL_BUFFER, 0);
    alDeleteSources(1, &ring->m_uSource);
    alDeleteBuffers(CAudioRing::SegmentCount, ring->m_aBuffers);
    std::free(ring->m_pData);
    delete ring;
}

void CAudioRing::Lock(uint32_t offset, uint32_t bytes, uint8_t*& first, uint32_t& firstBytes, uint8_t*& second,
                      uint32_t& secondBytes)
{
    // A range that runs past the end is split: in a ring of 1000 bytes, offset 900 with 300 bytes
    // gives 100 bytes at 900 and 200 at the start. When it fits, second is null.
    offset %= m_uSize;
    bytes = std::min(bytes, m_uSize);
    first = m_pData + offset;
    firstBytes = std::min(bytes, m_uSize - offset);
    secondBytes = bytes - firstBytes;
    second = secondBytes ? m_pData : nullptr;
    m_uLocked = bytes;
}

void CAudioRing::Unlock()
{
    // The whole locked range counts as written, and its offset is not looked at. Callers must
    // therefore lock ranges that follow on from each other, beginning at 0 for a new or stopped
    // ring.
    m_uWritten += m_uLocked;
    m_uLocked = 0;
    Feed();
}

void CAudioRing::Play()
{
    // Set before Feed, which does nothing without it. What was written before Play is already
    // counted and gets queued now.
    m_bPlaying = true;
    Feed();
}

void CAudioRing::Stop()
{
    m_pDevice->MakeCurrent();
    // Stopping and then clearing the buffer empties the queue in one go, so all the buffers can
    // return to the free list.
    alSourceStop(m_uSource);
    alSourcei(m_uSource, AL_BUFFER, 0);
    for (uint32_t i = 0; i < SegmentCount; ++i)
        m_aFreeBuffers[i] = m_aBuffers[i];
    m_uFreeBufferCount = SegmentCount;
    // With the counts back at zero, feeding begins again at the first segment, so new sound has to
    // be written from the start of the ring.
    m_uWritten = m_uLocked = m_uQueued = m_uDequeued = 0;
    m_uNextSegment = 0;
    m_bPlaying = false;
}

// Moves the stream on, and runs only when Unlock, Play or GetPlayCursor is called. One of them has
// to come often enough that the queue does not run dry.
void CAudioRing::Feed()
{
    if (!m_bPlaying)
        return;
    m_pDevice->MakeCurrent();
    // Segments the device has played come back ...
    ALint processed = 0;
    alGetSourcei(m_uSource, AL_BUFFERS_PROCESSED, &processed);
    const uint32_t queuedCount = SegmentCount - m_uFreeBufferCount;
    for (ALint i = 0; i < processed; ++i)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_uSource, 1, &buffer);
        // Segments are queued in order, so the oldest lies queuedCount places behind
        // m_uNextSegment. With 4 segments, 3 of them queued and 1 next, the first to come back is
        // (1 + 4 - 3) % 4 = 2. Adding SegmentCount keeps the unsigned sum from wrapping.
        const uint32_t segment = (m_uNextSegment + SegmentCount - queuedCount + uint32_t(i)) % SegmentCount;
        m_uDequeued += m_aSegmentBytes[segment];
        m_aFreeBuffers[m_uFreeBufferCount++] = buffer;
    }
    // ... and go to the back of the queue once their next round is written.
    const ALenum layout = BufferFormat(m_Format);
    // Only a segment written to its end is queued: with segments of 1000 bytes and 2000 queued,
    // the next waits until 3000 are written. Its samples are copied at that moment, so later
    // writes to the ring do not alter what is queued.
    while (m_uFreeBufferCount > 0 && m_uWritten >= m_uQueued + m_aSegmentBytes[m_uNextSegment])
    {
        const ALuint buffer = m_aFreeBuffers[--m_uFreeBufferCount];
        alBufferData(buffer, layout, m_pData + m_aSegmentStart[m_uNextSegment],
                     ALsizei(m_aSegmentBytes[m_uNextSegment]), m_Format.m_iRate);
        alSourceQueueBuffers(m_uSource, 1, &buffer);
        m_uQueued += m_aSegmentBytes[m_uNextSegment];
        m_uNextSegment = (m_uNextSegment + 1) % SegmentCount;
    }
    // A queue that ran dry stopped; it goes on as soon as there is something to play.
    ALint state = AL_INITIAL;
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && m_uQueued > m_uDequeued)
        alSourcePlay(m_uSource);
}

uint32_t CAudioRing::GetPlayCursor()
{
    // Takes back the played segments first, so that m_uDequeued fits the queue from which the
    // offset is measured.
    Feed();
    ALint offset = 0;
    if (m_bPlaying)
        alGetSourcei(m_uSource, AL_BYTE_OFFSET, &offset);
    // The library counts its offset from the oldest buffer still queued, so the bytes already
    // taken back are added. In a ring of 4000 bytes, 5000 taken back and an offset of 300 give
    // 5300 % 4000 = 1300.
    return uint32_t((m_uDequeued + uint64_t(offset > 0 ? offset : 0)) % m_uSize);
}

void CAudioRing::SetVolume(int32_t volume)
{
    SetGain(CAudioDevice::GainOfVolume(volume));
}

void CAudioRing::SetGain(float gain)
{
    m_pDevice->MakeCurrent();
    alSourcef(m_uSource, AL_GAIN, gain > 0.0f ? std::min(gain, 1.0f) : 0.0f);
}

// --- Loopback -------------------------------------------------------------------------------------

bool CAudioDevice::BeginLoopback(const SLoopback& loopback)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return false;
    // Kept for the next Open that creates the output; a device already open is not replaced.
    g_Loopback = loopback;
    g_bLoopbackWanted = true;
    return true;
}

// A loopback device that is open stays in use, and can still be rendered from, until its last
// session ends.
void CAudioDevice::EndLoopback()
{
    g_bLoopbackWanted = false;
}

bool CAudioDevice::RenderLoopback(void* out, int32_t frames)
{
    if (!g_Output.m_pDevice || !g_Output.m_bLoopback || frames < 0)
        return false;
    // A loopback device mixes only when asked, so playback moves on by just these frames. The
    // memory at out must hold them in the current output format.
    alcRenderSamplesSOFT(g_Output.m_pDevice, out, frames);
    return true;
}
