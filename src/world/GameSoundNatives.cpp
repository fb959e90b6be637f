// The game-wide sound, music and CD natives of GameObject.
#include "world/GameSoundNatives.h"

#include "sound/Sound.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/NativeSupport.h"
#include "world/WorldHost.h"

#include <string>

using namespace WorldNatives;

namespace
{
// The name of a sound to play; false, with the running native's refusal, for a name longer than
// the sound names ever were.
bool SoundName(JNIEnv* env, jstring name, std::string& text)
{
    // The text is filled in even when the name is refused, so callers must go by the result and
    // not by what the text holds. The size counts bytes, not characters: a name of 1,023 bytes
    // passes and one of 1,024 is refused.
    text = PathOf(env, name);
    if (text.size() <= CGameSoundNatives::MaxSoundName)
        return true;
    RefuseNativeCall("the sound name is %zu bytes long; at most %zu fit", text.size(), CGameSoundNatives::MaxSoundName);
    return false;
}

// Where a sound played "at the object" sounds: a control object's world position, else where the
// listener stands (without distance fall-off).
CVector3 PositionAt(CGSObject* object, const CSoundMixer& mixer)
{
    // The kind is tested first because static_cast checks nothing itself; an object of another
    // kind would otherwise be read as a CControlObject.
    if (object->IsKindOf(EngineTypeControlObject))
        return static_cast<CControlObject*>(object)->GetWorldPosition();
    return mixer.GetListenerWorldPosition();
}

// Common path of the three natives that sound at an object. A null ranges plays without distances
// of its own; otherwise it must point to two floats, the minimum first. A null volume leaves the
// sound as the mixer made it, so a volume of 0 is a real setting and not a way to say "none".
void PlayAtObject(JNIEnv* env, jobject self, jstring name, const float* ranges, const float* volume)
{
    CSoundMixer* mixer = g_pSoundMixer;
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    std::string text;
    // The tests run left to right: without a mixer or an engine object the call ends silently
    // before the name is read, so a name that is too long is refused just when a sound could have
    // been tried.
    if (!mixer || !object || !SoundName(env, name, text))
        return;
    CSoundEffect* sound =
        ranges ? mixer->PlaySound(text.c_str(), ranges[0], ranges[1]) : mixer->PlaySound(text.c_str());
    // A sound that could not be had ends the call quietly; the native returns nothing, so the
    // script is not told.
    if (!sound)
        return;
    // The position is worked out once, at this moment. Nothing here attaches the sound to the
    // object, so a later move of the object is not passed on.
    sound->SetPosition(PositionAt(object, *mixer));
    if (volume)
        sound->SetVolume(*volume);
}

// Counterpart of PlayAtObject for a fixed point. It needs no engine object, so the two natives
// that use it ignore the object they are called on.
void PlayAtPoint(JNIEnv* env, jstring name, jobject position, const float* volume)
{
    CSoundMixer* mixer = g_pSoundMixer;
    std::string text;
    if (!mixer || !SoundName(env, name, text))
        return;
    CSoundEffect* sound = mixer->PlaySound(text.c_str());
    if (!sound)
        return;
    sound->SetPosition(VectorOf(position));
    if (volume)
        sound->SetVolume(*volume);
}
} // namespace

void CGameSoundNatives::JAVA_PlaySound(JNIEnv* env, jobject self, jstring name)
{
    PlayAtObject(env, self, name, nullptr, nullptr);
}

void CGameSoundNatives::JAVA_PlaySoundRanged(JNIEnv* env, jobject self, jstring name, float minDistance,
                                             float maxDistance)
{
    // The order matters, as PlayAtObject reads index 0 as the minimum and index 1 as the maximum.
    // The array lives on this stack frame, which is enough because the pointer is used during the
    // call alone.
    const float ranges[2] = {minDistance, maxDistance};
    PlayAtObject(env, self, name, ranges, nullptr);
}

void CGameSoundNatives::JAVA_PlaySoundVolume(JNIEnv* env, jobject self, jstring name, float volume)
{
    // The address of the parameter tells PlayAtObject that a volume was given, even when its value
    // is 0.
    PlayAtObject(env, self, name, nullptr, &volume);
}

void CGameSoundNatives::JAVA_PlaySoundAt(JNIEnv* env, jobject, jstring name, jobject position)
{
    PlayAtPoint(env, name, position, nullptr);
}

void CGameSoundNatives::JAVA_PlaySoundVolumeAt(JNIEnv* env, jobject, jstring name, float volume, jobject position)
{
    // The script passes the volume before the position, while PlayAtPoint takes the position
    // first.
    PlayAtPoint(env, name, position, &volume);
}

void CGameSoundNatives::JAVA_LoadSoundTemplates(JNIEnv* env, jobject, jstring fileName)
{
    // The temporary string lives until the end of this statement, so its characters are valid for
    // the length of the call. Without a mixer the file name is not even converted.
    if (CSoundMixer* mixer = g_pSoundMixer)
        mixer->LoadSoundList(PathOf(env, fileName).c_str());
}

void CGameSoundNatives::JAVA_SetDefaultSoundRanges(JNIEnv*, jobject, float minDistance, float maxDistance)
{
    if (CSoundMixer* mixer = g_pSoundMixer)
        mixer->SetDefaultRanges(minDistance, maxDistance);
}

// The id returned is the script's only hold on the stream: the stop, playing, volume and duration
// natives all look it up again through FindStream. 0 stands for both a missing mixer and a stream
// that could not be made.
int32_t CGameSoundNatives::JAVA_PlayWave(JNIEnv* env, jobject, jstring fileName)
{
    CSoundMixer* mixer = g_pSoundMixer;
    CStreamingSound* stream = mixer ? mixer->CreateStreamingSound(PathOf(env, fileName).c_str(), true) : nullptr;
    return stream ? stream->GetId() : 0;
}

void CGameSoundNatives::JAVA_StopWave(JNIEnv*, jobject, int32_t id)
{
    if (CSoundMixer* mixer = g_pSoundMixer)
        mixer->DeleteStream(mixer->FindStream(id));
}

uint8_t CGameSoundNatives::JAVA_IsPlayingWave(JNIEnv*, jobject, int32_t id)
{
    CStreamingSound* stream = g_pSoundMixer ? g_pSoundMixer->FindStream(id) : nullptr;
    // The conditional binds last, so both tests decide the answer. A finished stream and an id
    // with no stream both give JNI_FALSE, and a script cannot tell them apart.
    return stream && !stream->IsFinished() ? JNI_TRUE : JNI_FALSE;
}

void CGameSoundNatives::JAVA_SetWaveVolume(JNIEnv*, jobject, int32_t id, float volume)
{
    // The lookup and the null test share one condition, so an id that no longer has a stream
    // leaves everything as it is.
    if (CStreamingSound* stream = g_pSoundMixer ? g_pSoundMixer->FindStream(id) : nullptr)
        stream->SetVolume(volume);
}

float CGameSoundNatives::JAVA_GetWaveDurationById(JNIEnv*, jobject, int32_t id)
{
    CStreamingSound* stream = g_pSoundMixer ? g_pSoundMixer->FindStream(id) : nullptr;
    // 0 is also the answer for an unknown id, so it does not prove that the wave is empty.
    return stream ? stream->GetDuration() : 0.0f;
}

float CGameSoundNatives::JAVA_GetWaveDuration(JNIEnv* env, jobject, jstring fileName)
{
    // This calls the free function, which takes a path and no mixer. The mixer is tested all the
    // same, so that the native answers 0 without one like its neighbours.
    return g_pSoundMixer ? GetWaveDuration(PathOf(env, fileName).c_str()) : 0.0f;
}

void CGameSoundNatives::JAVA_PlayMusic(JNIEnv* env, jobject, jstring fileName)
{
    // No id comes back, unlike from JAVA_PlayWave; the script ends the music through
    // JAVA_StopMusic.
    PlayBackgroundMusic(PathOf(env, fileName).c_str());
}

void CGameSoundNatives::JAVA_StopMusic(JNIEnv*, jobject)
{
    StopBackgroundMusic();
}

void CGameSoundNatives::JAVA_DeleteAllSounds(JNIEnv*, jobject)
{
    CSoundMixer* mixer = g_pSoundMixer;
    if (!mixer)
        return;
    // The levels let go of their sounds before the mixer frees them; in the other order objects
    // would still be attached to sounds already gone. Without a host this step is skipped and the
    // mixer is emptied all the same. A null module is passed over without ending the loop.
    if (CWorldHost* host = CWorldHost::Instance())
        for (int i = 0; i < host->GetModuleCount(); ++i)
            if (CLevel* level = host->GetModule(i))
                level->DetachAllSounds();
    // Sounds of objects outside the listed levels go too: their holders keep only handles.
    mixer->DeleteAllSounds();
}

void CGameSoundNatives::JAVA_CDInitialize(JNIEnv*, jobject)
{
    // The player would take the game window; the world does not know it, and the drive needs none.
    CDMusicInitialize(nullptr, 0);
}

uint8_t CGameSoundNatives::JAVA_CDIsInitialized(JNIEnv*, jobject)
{
    return CDMusicIsInitialized() ? JNI_TRUE : JNI_FALSE;
}

void CGameSoundNatives::JAVA_CDAddTrack(JNIEnv* env, jobject, jstring group, int32_t track)
{
    CDMusicAddTrack(NameOf(env, group).c_str(), track);
}

void CGameSoundNatives::JAVA_CDPlayGroup(JNIEnv* env, jobject, jstring group)
{
    // null plays the group last asked for again, from its first track.
    if (!group)
    {
        // null goes on as a null pointer and not through NameOf, which keeps it apart from a group
        // name.
        CDMusicPlayGroup(nullptr);
        return;
    }
    CDMusicPlayGroup(NameOf(env, group).c_str());
}

void CGameSoundNatives::JAVA_CDStop(JNIEnv*, jobject)
{
    CDMusicPause();
}

void CGameSoundNatives::JAVA_CDPause(JNIEnv*, jobject)
{
    CDMusicPause();
}

void CGameSoundNatives::JAVA_CDResume(JNIEnv*, jobject)
{
    CDMusicResume();
}

void CGameSoundNatives::JAVA_CDRegisterNotificationObject(JNIEnv* env, jobject, jobject object)
{
    // null, or an object without its engine object, keeps the receiver there was.
    if (CGSObject* receiver = object ? GetNativeObject<CGSObject>(env, object) : nullptr)
        CDMusicSetNotificationObject(receiver);
}

void CGameSoundNatives::RegisterSoundNatives()
{
    // Several entries share a script name and differ in their signature, as the five PlaySound
    // forms do, so the signature decides which function runs and must agree with that function's
    // parameters. Arguments are counted from 1 without the object: AnyNumber(2) marks the volume,
    // which comes second in all three entries that carry it.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_PlaySound>("PlaySound", "(Ljava/lang/String;)V",
                "Plays a sound template once at this object (a control object's position, else the listener's)"),
        Native<&JAVA_PlaySoundRanged>("PlaySound", "(Ljava/lang/String;FF)V",
                "Plays a sound template once at this object, with a minimum and maximum distance for a new template"),
        Native<&JAVA_PlaySoundVolume>("PlaySound", "(Ljava/lang/String;F)V",
                "Plays a sound template once at this object at a volume (0 to 1)")
            .AnyNumber(2),  // a sound takes NaN as silence, an infinity as the nearest limit
        Native<&JAVA_PlaySoundAt>("PlaySound", "(Ljava/lang/String;LVector;)V",
                "Plays a sound template once at a point"),
        Native<&JAVA_PlaySoundVolumeAt>("PlaySound", "(Ljava/lang/String;FLVector;)V",
                "Plays a sound template once at a point at a volume (0 to 1)")
            .AnyNumber(2),
        Native<&JAVA_LoadSoundTemplates>("LoadSoundTemplates", "(Ljava/lang/String;)V",
                "Reads a sound list (Wave, WaveMinMax) and makes its sound templates"),
        Native<&JAVA_SetDefaultSoundRanges>("SetDefaultSoundRanges", "(FF)V",
                "Sets the minimum and maximum distance of sound templates made without one"),
        Native<&JAVA_PlayWave>("PlayWave", "(Ljava/lang/String;)I",
                "Streams a PCM wave file once; its stream id, or 0 when it cannot play"),
        Native<&JAVA_StopWave>("StopWave", "(I)V", "Stops and frees the stream of an id"),
        Native<&JAVA_IsPlayingWave>("IsPlayingWave", "(I)Z", "Whether the stream of an id exists and has not finished"),
        Native<&JAVA_SetWaveVolume>("SetWaveVolume", "(IF)V", "Sets the volume (0 to 1) of the stream of an id")
            .AnyNumber(2),
        Native<&JAVA_GetWaveDurationById>("GetWaveDuration", "(I)F", "Length in seconds of the stream of an id"),
        Native<&JAVA_GetWaveDuration>("GetWaveDuration", "(Ljava/lang/String;)F",
                "Length in seconds of a wave file; 0 when it cannot be read"),
        Native<&JAVA_PlayMusic>("PlayMusic", "(Ljava/lang/String;)V",
                "Plays a PCM wave file round and round as background music, in place of the one playing"),
        Native<&JAVA_StopMusic>("StopMusic", "()V", "Stops the background music"),
        Native<&JAVA_DeleteAllSounds>("DeleteAllSounds", "()V",
                "Detaches every object's sounds and frees every sound and stream (templates stay)"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
}

void CGameSoundNatives::RegisterCDNatives()
{
    // The two Nullable(1) marks belong with the null branches of JAVA_CDPlayGroup and
    // JAVA_CDRegisterNotificationObject; a change to one side needs the same change to the other.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_CDInitialize>("CDInitialize", "()V", "Starts the CD music player"),
        Native<&JAVA_CDIsInitialized>("CDIsInitialized", "()Z", "Whether the CD music player runs"),
        Native<&JAVA_CDAddTrack>("CDAddTrack", "(Ljava/lang/String;I)V", "Adds a CD track to a named group"),
        Native<&JAVA_CDPlayGroup>("CDPlayGroup", "(Ljava/lang/String;)V",
                "Plays the tracks of a named group; null plays the group last asked for again from its first track")
            .Nullable(1),
        Native<&JAVA_CDStop>("CDStop", "()V", "Pauses CD playback (as CDPause)"),
        Native<&JAVA_CDPause>("CDPause", "()V", "Pauses CD playback"),
        Native<&JAVA_CDResume>("CDResume", "()V", "Resumes CD playback"),
        Native<&JAVA_CDRegisterNotificationObject>("CDRegisterNotificationObject", "(LGameObject;)V",
                "Makes an object the receiver of OnCDBadStatus; null keeps the receiver there is")
            .Nullable(1),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
}
