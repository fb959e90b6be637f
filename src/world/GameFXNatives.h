/*
 * Declares a set of static functions with JNI calling conventions, bound to Java methods through
 * one public entry point. Each takes the JNI environment and the Java object it is called on, then
 * the Java arguments in order. Java overloads get separate C++ names here, so the variants that
 * take an object, a bone index or a bone name can be told apart. The class has no data members:
 * sequences, emitters and rains are named by string on each call, while traces also deal in
 * integers, returned on start and taken on deletion.
 */
#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>

// The natives that start effects at run time: sequences, particle emitters, traces, blinds and
// named rains, on GameObject and ControlObject. Each reaches the effect manager of the level of
// the object it is called on (for ControlObject.ExecuteFX with only an object, the level of that
// object) and does nothing when that level has none (InitFXSystem never called), which the first
// of them called there says once for the level.
class CGameFXNatives
{
public:
    // The functions below are private, so their addresses can be taken only inside the class; a
    // new native therefore has to be bound from here or from another member.
    static void RegisterNatives();

private:
    // JNI passes arguments by position, so a parameter added, dropped or retyped needs the same
    // change in the Java declaration and its signature string.
    static void JAVA_ExecuteFXOn(JNIEnv* env, jobject self, jobject object, jstring name);
    static void JAVA_ExecuteFXAngles(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteFXOnAngles(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteFXAt(JNIEnv* env, jobject self, jstring name, jobject v1);
    static void JAVA_ExecuteFXOnAt(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1);
    static void JAVA_ExecuteFXOnBoneAt(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1);
    // Two strings stand side by side, the bone name before the effect name; swapped arguments
    // would still compile.
    static void JAVA_ExecuteFXOnNamedBoneAt(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1);
    static void JAVA_ExecuteFXNormal(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteFXOnDirection(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteFXOnBoneDirection(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteFXOnNamedBoneDirection(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteParticleSystem(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteParticleSystemOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteParticleSystemOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteParticleSystemOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2);
    static void JAVA_ExecuteParticleSystemAxes(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2, jobject v3, jobject v4);
    static void JAVA_ExecuteParticleSystemOnAxes(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2, jobject v3, jobject v4);
    static void JAVA_ExecuteParticleSystemOnBoneAxes(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2, jobject v3, jobject v4);
    static void JAVA_ExecuteParticleSystemOnNamedBoneAxes(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2, jobject v3, jobject v4);
    // Unlike the sequence and particle natives above, the trace starters return a number to the
    // script.
    static int32_t JAVA_ExecuteFXTrace(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2);
    static int32_t JAVA_ExecuteFXTraceOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2);
    static int32_t JAVA_ExecuteFXTraceOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2);
    static int32_t JAVA_ExecuteFXTraceOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2);
    // A Java double has the descriptor D and is 64 bits wide, so narrowing this to float on the
    // C++ side alone would misread the argument.
    static void JAVA_ExecuteFXBlind(JNIEnv* env, jobject self, jstring name, double value);
    // The rain natives return nothing, so a script gets no result telling it whether the name was
    // known.
    static void JAVA_AddRain(JNIEnv* env, jobject self, jstring name);
    static void JAVA_StartRain(JNIEnv* env, jobject self, jstring name);
    static void JAVA_StopRain(JNIEnv* env, jobject self, jstring name);
    static void JAVA_SetRainDensity(JNIEnv* env, jobject self, jstring name, double value);
    static void JAVA_SetRainSpeed(JNIEnv* env, jobject self, jstring name, double value);
    static void JAVA_SetRainDirection(JNIEnv* env, jobject self, jstring name, jobject v1);
    static void JAVA_SetRainDirVariation(JNIEnv* env, jobject self, jstring name, jobject v1);
    static void JAVA_SetRainBoxScaleFactor(JNIEnv* env, jobject self, jstring name, jobject v1);
    static void JAVA_SetRainSize(JNIEnv* env, jobject self, jstring name, double value, double value2);
    static void JAVA_SetRainAlpha(JNIEnv* env, jobject self, jstring name, double value);
    // The uint8_t result has the width of JNI's jboolean.
    static uint8_t JAVA_DeleteFXTrace(JNIEnv* env, jobject self, int32_t number);
};
