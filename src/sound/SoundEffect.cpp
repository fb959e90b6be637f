/*
 * Base half of a sound: the constructors link the object into one of its mixer's two lists,
 * templates or instances, and the destructor takes it out again. An instance borrows its
 * template's name text, so the template has to outlive it. Play, SetVolume and SetFrequency only
 * record flags and limited values; a derived sound passes them on to its voice later.
 */
#include "sound/Sound.h"

#include "core/InternString.h"
#include "platform/HandleTable.h"

#include <cmath>
#include <cstring>

CSoundEffect::CSoundEffect(CSoundMixer* mixer, const char* name, float minDistance, float maxDistance)
    : m_fMinDistance(minDistance), m_fMaxDistance(maxDistance), m_pMixer(mixer)
{
    m_pNext = mixer->m_pTemplates;
    mixer->m_pTemplates = this;
    const size_t length = name ? std::strlen(name) : 0;
    m_sName = new char[length + 1];
    // Copying length + 1 bytes brings the terminator along; a null name becomes an empty string of
    // one byte.
    std::memcpy(m_sName, name ? name : "", length + 1);
    m_pInternedName = InternString(m_sName);
}

CSoundEffect::CSoundEffect(CSoundMixer* mixer, const CSoundEffect& sourceTemplate)
    : m_fMinDistance(sourceTemplate.m_fMinDistance), m_fMaxDistance(sourceTemplate.m_fMaxDistance), m_pMixer(mixer),
      m_sName(sourceTemplate.m_sName), m_pInternedName(sourceTemplate.m_pInternedName),
      m_uLength(sourceTemplate.m_uLength), m_bInstance(true), m_uFlags(FlagNeverStarted | FlagVolumeChanged)
{
    m_pNext = mixer->m_pSounds;
    mixer->m_pSounds = this;
    // What callers keep: the handle names nothing once the instance is freed.
    m_iHandle = EngineHandles().Add(this, HandleKindSound);
}

CSoundEffect::~CSoundEffect()
{
    CSoundEffect** link = m_bInstance ? &m_pMixer->m_pSounds : &m_pMixer->m_pTemplates;
    // Stepping by the address of each link lets the head and a middle entry be removed by the same
    // assignment.
    for (; *link; link = &(*link)->m_pNext)
        if (*link == this)
        {
            *link = m_pNext;
            break;
        }
    if (m_iHandle)
        EngineHandles().Remove(m_iHandle);
    if (!m_bInstance)
        delete[] m_sName;
}

CSoundEffect* CSoundEffect::FromHandle(int32_t handle)
{
    return handle ? EngineHandles().GetAs<CSoundEffect>(handle, HandleKindSound) : nullptr;
}

void CSoundEffect::Play(bool loop)
{
    if (IsPlaying())
        return;
    m_uFlags &= ~FlagNeverStarted;
    m_uFlags |= FlagStartRequested;
    if (loop)
        m_uFlags |= FlagLooping;
}

void CSoundEffect::SetVolume(float volume)
{
    // Written so that a NaN fails every test and ends as 0.
    m_fVolume = volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
    m_uFlags |= FlagVolumeChanged;
}

void CSoundEffect::SetFrequency(float factor)
{
    // 8 becomes 5, while 0, -2 and NaN all become 1.
    m_fFrequency = factor > 5.0f ? 5.0f : (factor > 0.0f ? factor : 1.0f);
    m_uFlags |= FlagFrequencyChanged;
}
