#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>

class CGSObject;
class CLevel;
class CVector3;

// The game-wide natives of noise, window callbacks, time and the rest: MakeNoise (Actor and
// GameObject) raising Actor.OnHearNoise, the Window and UIWindow callbacks raising handlers 52 to
// 59 through the object's State dispatch, a synthetic key event, game and system time, the game
// timer's speed, draw statistics, an immediate frame, the 2D cursor, the default light, and the
// switches of trees and mesh-load logging.
class CGameEventNatives
{
public:
    // Registered with the game-wide natives, after the classes Actor, Window and UIWindow:
    // GetTime, GetTimeNow, CallOnInputKey, ForceRender, the two MakeNoise and the window callbacks.
    static void RegisterEventNatives();
    // The draw statistics (after the sound natives).
    static void RegisterFaceNatives();
    // TimerSetSpeedUp, SetCursorPos, DisableTrees, SetDefaultLight, LogLoadingMeshes.
    static void RegisterSwitchNatives();

    // A noise: every Actor whose world box overlaps the box of radius around
    // the point hears it (OnHearNoise with the source's peer, the distance and the value), but
    // not the excluded object. There is no distance test beyond the box.
    static void MakeNoise(CLevel& level, const CVector3& point, float radius, int32_t value, CGSObject* source,
                          CGSObject* excluded);

private:
    static void JAVA_ActorMakeNoise(JNIEnv* env, jobject self, float radius, int32_t value);
    static void JAVA_MakeNoise(JNIEnv* env, jobject self, jobject point, float radius, int32_t value);
    static void JAVA_CallOnButton(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnButtonDoubleClick(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnButtonRB(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnButtonHighlight(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnUIButton(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnUIButtonDoubleClick(JNIEnv* env, jobject self, jobject button);
    static void JAVA_CallOnUICommand(JNIEnv* env, jobject self, jobject window, int32_t command);
    static void JAVA_CallOnUINotify(JNIEnv* env, jobject self, jobject window, int32_t notification);
    static void JAVA_CallOnInputKey(JNIEnv* env, jobject self, int32_t key, int32_t pressed, int32_t character);
    static float JAVA_GetTime(JNIEnv* env, jobject self);
    static float JAVA_GetTimeNow(JNIEnv* env, jobject self);
    static void JAVA_TimerSetSpeedUp(JNIEnv* env, jobject self, float scale);
    static int32_t JAVA_GetFacesTerrain(JNIEnv* env, jobject self);
    static int32_t JAVA_GetFacesTrees(JNIEnv* env, jobject self);
    static int32_t JAVA_GetFacesGrass(JNIEnv* env, jobject self);
    static int32_t JAVA_GetFacesObjects(JNIEnv* env, jobject self);
    static int32_t JAVA_GetFacesObjectsNoLOD(JNIEnv* env, jobject self);
    static void JAVA_ForceRender(JNIEnv* env, jobject self);
    static void JAVA_SetCursorPos(JNIEnv* env, jobject self, jobject position);
    static void JAVA_DisableTrees(JNIEnv* env, jobject self);
    static void JAVA_SetDefaultLight(JNIEnv* env, jobject self, jobject direction, jobject colour, uint8_t flag);
    static void JAVA_LogLoadingMeshes(JNIEnv* env, jobject self);
};
