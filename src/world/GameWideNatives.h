/*
 * Gives Java its entry points for making objects, finding them, converting between window pixels
 * and world positions, and rotating vectors. The native functions are private and are reached
 * through the tables that the three registrars hand to the script manager, so a registrar must run
 * before Java can call its natives. The class holds no data of its own: the object acted on
 * arrives as self, and results go back as Java objects, arrays or plain numbers.
 */
#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>

// The array type is declared here in the form that the C++ JNI header gives it, so users of this
// header do not need that header.
class _jobjectArray;
typedef _jobjectArray* jobjectArray;

// The game-wide natives of the world: object creation and queries, screen projection, vector
// rotation (GameObject and ControlObject), and GameObject.LoadModule.
class CGameWideNatives
{
public:
    // In the order of the game-wide registration: creation, queries and projection, the
    // classes Actor, Window and UIWindow with their handlers.
    static void RegisterCreationAndQueries();
    // Handler 62 OnCDBadStatus, RotateVector and ControlObject.OutOfGridObject.
    static void RegisterLastNatives();
    // GameObject.LoadModule, registered with the Game natives.
    static void RegisterModuleLoading();

private:
    // Functions whose jobject has no name do not look at the object they are called on.
    static int32_t JAVA_GetClassID(JNIEnv* env, jobject, jstring className);
    static jobject JAVA_CreateObjectById(JNIEnv* env, jobject self, int32_t classId);
    static jobject JAVA_CreateObjectNetById(JNIEnv* env, jobject self, int32_t classId, int32_t owner);
    static jobject JAVA_CreateObject(JNIEnv* env, jobject self, jstring className);
    static jobject JAVA_CreateObjectNet(JNIEnv* env, jobject self, jstring className, int32_t owner);
    // The caller must run InitObject on the result itself.
    static jobject JAVA_CreateObjectNoInit(JNIEnv* env, jobject self, jstring className);
    static jobject JAVA_CreateObjectNoInitNet(JNIEnv* env, jobject self, jstring className, int32_t owner);
    static void JAVA_InitObject(JNIEnv* env, jobject self);
    static jobject JAVA_LoadModule(JNIEnv* env, jobject, jstring path);
    static jobjectArray JAVA_GetObjectsOfClass(JNIEnv* env, jobject, jstring className);
    static jobjectArray JAVA_GetObjectsFromClass(JNIEnv* env, jobject, jstring className);
    static jobjectArray JAVA_GetObjectsByName(JNIEnv* env, jobject, jstring name);
    static jobject JAVA_GetObjectByName(JNIEnv* env, jobject, jstring name);
    static jobjectArray JAVA_ControlObjectGetObjectsInRadiusOfClass(JNIEnv* env, jobject self, float radius,
                                                                    jstring className);
    static jobjectArray JAVA_ControlObjectGetObjectsInRadiusFromClass(JNIEnv* env, jobject self, float radius,
                                                                      jstring className);
    // Takes its centre as a vector, where the ControlObject form above uses the object's own
    // position.
    static jobjectArray JAVA_GetObjectsInRadiusOfClass(JNIEnv* env, jobject self, jobject centre, float radius,
                                                       jstring className);
    static jobjectArray JAVA_GetObjectsInRadiusFromClass(JNIEnv* env, jobject self, jobject centre, float radius,
                                                         jstring className);
    static void JAVA_OutOfGridObject(JNIEnv* env, jobject self);
    static jobject JAVA_GetOnScreenVector(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y);
    static jobject JAVA_GetOnScreenPoint(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y);
    static jobject JAVA_PointToScreen(JNIEnv* env, jobject self, jobject cameraObject, jobject point);
    static jobject JAVA_RotateVector(JNIEnv*, jobject, jobject vector, float degrees, jobject axis);
};
