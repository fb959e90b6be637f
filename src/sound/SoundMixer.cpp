/*
 * Device-independent half of the sound mixer: it finds or makes templates by name, gets instances
 * of them, and frees sounds and streams through the lists it keeps. A play request runs through
 * CreateSoundOf to a template and then to NewInstance, which a derived mixer supplies along with
 * CreateTemplate. In a frame, listeners are added and placed first, the derived Update reads them,
 * and FinishUpdate comes last, because it drops finished objects and resets the listener count and
 * the volume flag. Loading a list file only makes templates; their sounds are heard through a
 * later create and play.
 */
#include "sound/Sound.h"
#include "sound/SoundScripts.h"

#include "core/EngineGlobals.h"
#include "core/InternString.h"
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <cmath>
#include <string>

CSoundMixer* g_pSoundMixer = nullptr;

namespace
{
float ClampVolume(float volume)
{
    // Written so that a NaN fails every test and ends as 0.
    return volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
}

// The ranges of a "WaveMinMax" statement. Only float arguments count: an argument of any other
// type is 0, as sound lists written for the engine expect. Int ranges are a likely slip, so the
// statement is named once.
void RangeParams(const CScriptKeyword& statement, const char* fileName, const char* name, float& minDistance,
                 float& maxDistance)
{
    const CScriptParam* low = statement.GetParam(1);
    const CScriptParam* high = statement.GetParam(2);
    minDistance = low ? low->GetFloat() : 0.0f;
    maxDistance = high ? high->GetFloat() : 0.0f;
    if ((low && low->IsInt()) || (high && high->IsInt()))
        CrashLogPrintf("[CSoundMixer] WARNING: %s: the ranges of WaveMinMax(\"%s\") are ints and count as 0; "
                       "declare the ranges f: !WaveMinMax(s,f,f)\n",
                       fileName, name);
}
} // namespace

// Macros are expanded in place, inside the statement's own string. The returned pointer refers to
// that string, so it must not be used after the statement is freed or its text changes.
const char* ExpandedStringParam(CScriptKeyword& statement, size_t index)
{
    CScriptParam* param = statement.GetParam(index);
    std::string* text = param ? param->GetText() : nullptr;
    if (text && g_pEngine && g_pEngine->m_TextMacros)
        g_pEngine->m_TextMacros->Expand(*text);
    return text ? text->c_str() : nullptr;
}

CSoundMixer::CSoundMixer(int32_t channels) : m_iChannels(channels)
{
    static uint32_t s_uMixersMade = 0;
    // The first serial is 1, which leaves 0 for a CStreamRef that names no mixer.
    m_uSerial = ++s_uMixersMade;
    m_aListeners[0].m_vFront = {0.0f, 0.0f, 1.0f};
    m_aListeners[0].m_vUp = {0.0f, 1.0f, 0.0f};
}

CSoundMixer::~CSoundMixer()
{
    // This catches what is still listed. A derived mixer whose sounds need its device has to empty
    // the lists in its own destructor, since the derived part is already gone here.
    DeleteAllSounds();
    DeleteAllTemplates();
    if (g_pSoundMixer == this)
        g_pSoundMixer = nullptr;
}

// Without an override there is nothing to play, so the create and play calls hand null to their
// callers.
CSoundEffect* CSoundMixer::NewInstance(CSoundEffect&)
{
    return nullptr;
}

void CSoundMixer::SetVolume(float volume)
{
    m_fFXVolume = ClampVolume(volume);
    m_bVolumeChanged = true;
}

void CSoundMixer::SetMusicVolume(float volume)
{
    m_fMusicVolume = ClampVolume(volume);
    m_bVolumeChanged = true;
}

void CSoundMixer::SetDistanceFactor(float factor)
{
    // Every position is divided by it: a factor of 0, below 0 or not a number would put every
    // sound at infinity or at NaN.
    if (!(factor > 0.0f) || !std::isfinite(factor))
    {
        CrashLogPrintf("[CSoundMixer] distance factor %g refused: it must be above 0\n", double(factor));
        return;
    }
    // The two factors must stay reciprocal: with a factor of 4 a listener placed at 8 is stored as
    // 2, and reading it back multiplies to 8 again. Positions already stored are not rescaled.
    m_fDistanceFactor = factor;
    m_fInverseDistanceFactor = 1.0f / factor;
}

void CSoundMixer::SetDefaultRanges(float minDistance, float maxDistance)
{
    m_fDefaultMinRange = minDistance;
    m_fDefaultMaxRange = maxDistance;
}

void CSoundMixer::SetAllSoundsVolume(float volume)
{
    for (CSoundEffect* sound = m_pSounds; sound; sound = sound->m_pNext)
        sound->SetVolumeNow(volume);
}

// The position and orientation setters write to the listener added last, so each one is added
// before it is placed. With none added they do nothing.
bool CSoundMixer::AddListener()
{
    if (m_iListenerCount >= MaxListeners)
        return false;
    ++m_iListenerCount;
    return true;
}

void CSoundMixer::SetListenerPosition(const CVector3& position)
{
    if (m_iListenerCount > 0)
        m_aListeners[m_iListenerCount - 1].m_vPosition = position.Scale(m_fInverseDistanceFactor);
}

void CSoundMixer::SetListenerOrientation(const CVector3& front, const CVector3& up)
{
    if (m_iListenerCount > 0)
    {
        m_aListeners[m_iListenerCount - 1].m_vFront = front;
        m_aListeners[m_iListenerCount - 1].m_vUp = up;
    }
}

CVector3 CSoundMixer::GetListenerWorldPosition() const
{
    const int32_t index = m_iListenerCount < MaxListeners ? m_iListenerCount : MaxListeners - 1;
    return m_aListeners[index].m_vPosition.Scale(m_fDistanceFactor);
}

bool CSoundMixer::PushListener()
{
    // This counts cameras across frames, unlike m_iListenerCount, which starts again at each
    // update. One camera gives false; the second turns multi-listener mode on.
    ++m_iActiveCameraListeners;
    m_bMultiListener = m_iActiveCameraListeners > 1;
    return m_bMultiListener;
}

bool CSoundMixer::PopListener()
{
    --m_iActiveCameraListeners;
    m_bMultiListener = m_iActiveCameraListeners > 1;
    return m_bMultiListener;
}

// The flag hands the sound's end to FinishUpdate, which deletes it once it no longer plays. A
// caller that holds on to the raw pointer can therefore be left with a freed object; the handle is
// what outlasts it.
CSoundEffect* CSoundMixer::PlayOnce(CSoundEffect* sound)
{
    if (sound)
    {
        sound->m_uFlags |= CSoundEffect::FlagOneShot;
        sound->Play(false);
    }
    return sound;
}

CSoundEffect* CSoundMixer::PlaySound(const char* name)
{
    return PlayOnce(CreateSound(name));
}

CSoundEffect* CSoundMixer::PlaySound(const char* name, float minDistance, float maxDistance)
{
    return PlayOnce(CreateSound(name, minDistance, maxDistance));
}

CSoundEffect* CSoundMixer::PlaySound(const CInternedString* name)
{
    return PlayOnce(CreateSound(name));
}

void CSoundMixer::DeleteSound(CSoundEffect* sound)
{
    // Templates and sounds of another mixer are ignored, so the call cannot pull a template from
    // under its instances.
    if (sound && sound->m_pMixer == this && sound->m_bInstance)
        delete sound;
}

CStreamingSound* CSoundMixer::FindStream(int32_t id) const
{
    for (CStreamingSound* stream = m_pStreams; stream; stream = stream->m_pNext)
        if (stream->m_iId == id)
            return stream;
    return nullptr;
}

void CStreamRef::Set(CStreamingSound* stream)
{
    m_uMixer = stream && g_pSoundMixer ? g_pSoundMixer->GetSerial() : 0;
    m_iId = stream && g_pSoundMixer ? stream->GetId() : 0;
}

CStreamingSound* CStreamRef::Get() const
{
    // The id of a stream the mixer deleted names nothing; after a new mixer, one of another mixer.
    if (m_iId == 0 || !g_pSoundMixer || g_pSoundMixer->GetSerial() != m_uMixer)
        return nullptr;
    return g_pSoundMixer->FindStream(m_iId);
}

void CStreamRef::Delete()
{
    if (CStreamingSound* stream = Get())
        g_pSoundMixer->DeleteStream(stream);
    // The id is cleared even when the stream was already gone, so a repeated Delete finds nothing.
    m_iId = 0;
}

void CSoundMixer::DeleteStream(CStreamingSound* stream)
{
    if (stream && stream->m_pMixer == this)
        delete stream;
}

void CSoundMixer::DeleteAllSounds()
{
    // There is no step to a next entry: the loop ends because each destructor unlinks its object
    // and moves the list head on.
    while (m_pSounds)
        delete m_pSounds;
    while (m_pStreams)
        delete m_pStreams;
}

void CSoundMixer::DeleteAllTemplates()
{
    // Instances share their template's data and name: they go first.
    while (m_pSounds)
        delete m_pSounds;
    while (m_pTemplates)
        delete m_pTemplates;
}

void CSoundMixer::DeleteSoundsByName(const char* name)
{
    if (!name)
        return;
    // Instances go before templates because they point to the template's name text, which the
    // comparison reads. The next link is fetched before the delete frees the entry holding it.
    for (CSoundEffect** list : {&m_pSounds, &m_pTemplates})
    {
        CSoundEffect* sound = *list;
        while (sound)
        {
            CSoundEffect* next = sound->m_pNext;
            if (CompareNoCase(sound->m_sName, name) == 0)
                delete sound;
            sound = next;
        }
    }
}

CSoundEffect* CSoundMixer::FindTemplate(const char* name) const
{
    for (CSoundEffect* sound = m_pTemplates; sound; sound = sound->m_pNext)
        if (CompareNoCase(sound->m_sName, name) == 0)
            return sound;
    return nullptr;
}

CSoundEffect* CSoundMixer::FindTemplate(const CInternedString* name) const
{
    // Compares pointers, not letters, so it depends on InternString giving the same object for the
    // same name. The overload taking text ignores case instead.
    for (CSoundEffect* sound = m_pTemplates; sound; sound = sound->m_pNext)
        if (sound->m_pInternedName == name)
            return sound;
    return nullptr;
}

CSoundEffect* CSoundMixer::CreateSound(const char* name, float minDistance, float maxDistance)
{
    const float ranges[2] = {minDistance, maxDistance};
    return CreateSoundOf(name, nullptr, ranges);
}

CSoundEffect* CSoundMixer::CreateSound(const char* name)
{
    return CreateSoundOf(name, nullptr, nullptr);
}

CSoundEffect* CSoundMixer::CreateSound(const CInternedString* name)
{
    return name ? CreateSoundOf(nullptr, name, nullptr) : nullptr;
}

// The ranges matter only when the template has to be made. Asking for a new name with 1 and 50 and
// then with 5 and 100 gives both instances the first pair, because the second call finds the
// template and copies from it.
CSoundEffect* CSoundMixer::CreateSoundOf(const char* name, const CInternedString* internedName, const float* ranges)
{
    if (!HasDevice())
        return nullptr;
    if (internedName)
        name = internedName->GetText();
    if (!name)
        return nullptr;
    CSoundEffect* found = internedName ? FindTemplate(internedName) : FindTemplate(name);
    if (!found)
        found = CreateTemplate(name, ranges ? ranges[0] : m_fDefaultMinRange, ranges ? ranges[1] : m_fDefaultMaxRange);
    if (!found)
    {
        ConsolePrintf("[%s] Cannot create sound template for %s\n", GetMixerName(), name);
        return nullptr;
    }
    return NewInstance(*found);
}

// The mixer owns the stream from this call on. A null result for a stream that was passed in means
// it has already been deleted, so the caller must not touch it again.
CStreamingSound* CSoundMixer::AddStream(CStreamingSound* stream, bool deleteWhenFinished)
{
    if (!stream)
        return nullptr;
    stream->m_pNext = m_pStreams;
    m_pStreams = stream;
    stream->m_iId = m_iNextStreamId++;
    stream->m_bDeleteWhenFinished = deleteWhenFinished;
    // A stream made to be played that has nothing to play goes at once, said to its caller; one
    // kept when finished (a movie's) keeps queueing silence for its owner.
    const bool silent = stream->m_bHasFormat && !stream->m_sNothingToPlay.empty();
    if (deleteWhenFinished && (stream->IsFinished() || silent))
    {
        if (silent)
            RefuseOnce(stream->m_sNothingToPlay);
        delete stream;
        return nullptr;
    }
    return stream;
}

void CSoundMixer::RefuseOnce(const std::string& reason)
{
    // Matching is by the exact text, so a reason that names a file is reported once for each file
    // during this mixer's life.
    if (std::find(m_asRefusedOnce.begin(), m_asRefusedOnce.end(), reason) != m_asRefusedOnce.end())
        return;
    m_asRefusedOnce.push_back(reason);
    RefuseNativeCall("%s", reason.c_str());
}

void CSoundMixer::FinishUpdate()
{
    for (CSoundEffect* sound = m_pSounds; sound;)
    {
        CSoundEffect* next = sound->m_pNext;
        // A sound waiting for its start has to answer true to IsPlaying, or it would be deleted
        // here before it was heard.
        if ((sound->m_uFlags & CSoundEffect::FlagOneShot) && !sound->IsPlaying())
            delete sound;
        sound = next;
    }
    for (CStreamingSound* stream = m_pStreams; stream;)
    {
        CStreamingSound* next = stream->m_pNext;
        // A finished stream that is to be kept still gets its Update, since its owner decides when
        // it goes.
        if (stream->IsFinished() && stream->m_bDeleteWhenFinished)
            delete stream;
        else
            stream->Update();
        stream = next;
    }
    // Both resets have to follow the sounds' own updates, which read the listeners and the volume
    // flag of this frame.
    m_iListenerCount = 0;
    m_bVolumeChanged = false;
}

// Returns how many templates were made, which can exceed maxNames: five good sounds with room for
// three fill three names and return 5. Sounds that fail are not counted and leave no gap in the
// array. The names may be null when only the count is wanted.
int32_t CSoundMixer::LoadSoundList(const char* fileName, const CInternedString** names, int32_t maxNames)
{
    if (!fileName)
        return 0;
    // A list that loads nothing is told to the caller: its sounds would otherwise fail one by
    // one later, far from the cause.
    if (FILE* file = CFileSystem::OpenFile(fileName, "rb"))
        std::fclose(file);
    else
    {
        RefuseNativeCall("the sound list %s cannot be read: %s, and no sound of it is loaded", fileName,
                         CFileSystem::ExplainUnopened(fileName).c_str());
        return 0;
    }
    CScriptFileParser parser(fileName);
    bool failed = false;
    std::unique_ptr<CScriptKeyword> list(parser.ParseFile(failed));
    if (failed)
    {
        RefuseNativeCall("the sound list %s does not parse, and no sound of it is loaded", fileName);
        return 0;
    }
    int32_t count = 0;
    for (CScriptKeyword* statement = list.get(); statement; statement = statement->m_pNext)
    {
        const bool ranged = statement->IsNamed("WaveMinMax");
        if (!ranged && !statement->IsNamed("Wave"))
            continue;
        const char* name = ExpandedStringParam(*statement, 0);
        if (!name)
            continue;
        float minDistance = m_fDefaultMinRange;
        float maxDistance = m_fDefaultMaxRange;
        if (ranged)
            RangeParams(*statement, fileName, name, minDistance, maxDistance);
        ConsolePrintf("[CSoundMixer] loading %s\n", name);
        // Every sound of the list that cannot be played is told to the caller, not only the first.
        BeginNativeItem();
        CSoundEffect* made = CreateTemplate(name, minDistance, maxDistance);
        if (!made)
            continue;
        if (names && count < maxNames)
            names[count] = made->GetInternedName();
        ++count;
    }
    return count;
}

void CSoundMixer::UnloadSoundList(const char* fileName)
{
    // The file is parsed again, so the names come from its present contents. Deleting by name also
    // takes the instances, even ones still playing.
    std::unique_ptr<CScriptKeyword> list = fileName ? ParseScriptFile(fileName) : nullptr;
    for (CScriptKeyword* statement = list.get(); statement; statement = statement->m_pNext)
        if (statement->IsNamed("Wave"))
            DeleteSoundsByName(ExpandedStringParam(*statement, 0));
}
