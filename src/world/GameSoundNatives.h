#pragma once

#include "script/ScriptTypes.h"

#include <cstddef>
#include <cstdint>

// The game-wide natives of GameObject for sound, music and the CD player: positional sounds by
// template name, sound lists, streamed waves by id, the looping background music and the CD
// calls (forwarded to the CD player). Every mixer native does nothing
// and answers 0, false or null while there is no mixer.
class CGameSoundNatives
{
public:
    // PlaySound in its five forms, the sound lists, the waves, the music and DeleteAllSounds.
    static void RegisterSoundNatives();
    // The CD natives; after handler 62 OnCDBadStatus is bound.
    static void RegisterCDNatives();

    // Longest sound name PlaySound takes, in UTF-8 bytes (the names went through a buffer of 1,024
    // bytes with its terminator).
    static constexpr size_t MaxSoundName = 1023;

private:
    static void JAVA_PlaySound(JNIEnv* env, jobject self, jstring name);
    static void JAVA_PlaySoundRanged(JNIEnv* env, jobject self, jstring name, float minDistance, float maxDistance);
    static void JAVA_PlaySoundVolume(JNIEnv* env, jobject self, jstring name, float volume);
    static void JAVA_PlaySoundAt(JNIEnv* env, jobject self, jstring name, jobject position);
    static void JAVA_PlaySoundVolumeAt(JNIEnv* env, jobject self, jstring name, float volume, jobject position);
    static void JAVA_LoadSoundTemplates(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_SetDefaultSoundRanges(JNIEnv* env, jobject self, float minDistance, float maxDistance);
    static int32_t JAVA_PlayWave(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_StopWave(JNIEnv* env, jobject self, int32_t id);
    static uint8_t JAVA_IsPlayingWave(JNIEnv* env, jobject self, int32_t id);
    static void JAVA_SetWaveVolume(JNIEnv* env, jobject self, int32_t id, float volume);
    static float JAVA_GetWaveDurationById(JNIEnv* env, jobject self, int32_t id);
    static float JAVA_GetWaveDuration(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_PlayMusic(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_StopMusic(JNIEnv* env, jobject self);
    static void JAVA_DeleteAllSounds(JNIEnv* env, jobject self);
    static void JAVA_CDInitialize(JNIEnv* env, jobject self);
    static uint8_t JAVA_CDIsInitialized(JNIEnv* env, jobject self);
    static void JAVA_CDAddTrack(JNIEnv* env, jobject self, jstring group, int32_t track);
    static void JAVA_CDPlayGroup(JNIEnv* env, jobject self, jstring group);
    static void JAVA_CDStop(JNIEnv* env, jobject self);
    static void JAVA_CDPause(JNIEnv* env, jobject self);
    static void JAVA_CDResume(JNIEnv* env, jobject self);
    static void JAVA_CDRegisterNotificationObject(JNIEnv* env, jobject self, jobject object);
};
