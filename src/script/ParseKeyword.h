#pragma once

#include "script/ScriptTypes.h"

#include <cstddef>
#include <cstdint>

class CScriptKeyword;

// The Java class ParseKeyword: Java reads ".scr" scripts with the engine's parser. A ParseKeyword
// names one statement of a parsed script by a handle of the engine handle table in its int field
// nID (0: none). GameObject.ParseFile parses a file and keeps its statements; every handle made
// from one parse names a statement of the same tree, which lives until ParseKeyword.delete is
// called on the handle ParseFile returned. Deleting the script makes every handle of it stale:
// natives given a stale or foreign handle warn, naming their Java caller, and do nothing.
// Main thread only.
class CParseKeyword
{
public:
    // GameObject.ParseFile and the ParseKeyword natives.
    static void RegisterNatives();
    // Frees every script Java has not deleted; their handles go stale. The host calls it when it
    // goes.
    static void FreeScripts();
    // Scripts kept for Java, and statements Java holds handles of (for tests).
    static size_t ScriptCount();
    static size_t HandleCount();

    static jobject JAVA_ParseFile(JNIEnv* env, jobject self, jstring path);
    static int32_t JAVA_GetIParam(JNIEnv* env, jobject self, int32_t index);
    static jstring JAVA_GetSParam(JNIEnv* env, jobject self, int32_t index);
    static float JAVA_GetFParam(JNIEnv* env, jobject self, int32_t index);
    static jobject JAVA_GetChild(JNIEnv* env, jobject self);
    static jobject JAVA_GetNext(JNIEnv* env, jobject self);
    static void JAVA_delete(JNIEnv* env, jobject self);
    static uint8_t JAVA_Equals(JNIEnv* env, jobject self, jstring name);
};
