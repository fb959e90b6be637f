#pragma once

#include "script/ScriptTypes.h"

#include <cstdint>

class _jobjectArray;
typedef _jobjectArray* jobjectArray;

// The game-wide natives that ask the world geometric questions: segment traces through a level,
// line of sight between two objects, the terrain's height and size, the switches by which terrain,
// trees and objects block moving objects, a mesh object's collision ellipsoid, and paths on a
// level's path map.
class CGameTraceNatives
{
public:
    // The registrar's part: GameObject's traces, terrain, switch and path natives,
    // ControlObject.CheckTrace and CheckTraceAbsolute, MeshObject.SetEllipsoid.
    static void RegisterNatives();

private:
    static jobject JAVA_TraceTerrain(JNIEnv* env, jobject self, jobject start, jobject end);
    static jobject JAVA_TraceObjects(JNIEnv* env, jobject self, jobject start, jobject end);
    static jobject JAVA_TraceObjectsExclude(JNIEnv* env, jobject self, jobject start, jobject end, jobject excluded);
    static jobject JAVA_TraceObjectsWithFlags(JNIEnv* env, jobject self, jobject start, jobject end, int32_t flags);
    static jobject JAVA_TraceObjectsWithFlagsExclude(JNIEnv* env, jobject self, jobject start, jobject end,
                                                     jobject excluded, int32_t flags);
    static jobject JAVA_TraceTrees(JNIEnv* env, jobject self, jobject start, jobject end);
    static uint8_t JAVA_CheckTrace(JNIEnv* env, jobject self, jobject other, jobject offset, jobject otherOffset);
    static uint8_t JAVA_CheckTraceAbsolute(JNIEnv* env, jobject self, jobject other, jobject start, jobject end);
    static float JAVA_TerrainHeight(JNIEnv* env, jobject self, float x, float z);
    static jobject JAVA_GetTerrainSize(JNIEnv* env, jobject self);
    static void JAVA_TerrainBlocksMove(JNIEnv* env, jobject self, uint8_t blocks);
    static void JAVA_TreesBlockMove(JNIEnv* env, jobject self, uint8_t blocks);
    static void JAVA_ObjectsBlockMove(JNIEnv* env, jobject self, uint8_t blocks);
    static void JAVA_SetEllipsoid(JNIEnv* env, jobject self, float radius, float height, float lift);
    static void JAVA_ConfigurePathFinder(JNIEnv* env, jobject self, int32_t steps, uint8_t clearance,
                                         uint8_t straightLines);
    static jobjectArray JAVA_FindPath(JNIEnv* env, jobject self, jobject start, jobject goal);
};
