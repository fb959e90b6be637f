#pragma once

// Shared pieces of the world's JNI glue: engine objects of a kind from Java references, and
// vectors across the boundary. Only the world's natives include this.
#include "core/Vector3.h"
#include "script/ScriptNatives.h"

#include <string>

namespace WorldNatives
{
constexpr float DegreesToRadians = 0.017453292f;
constexpr float RadiansToDegrees = 57.29578f;

// The engine object of a Java reference when it is of the engine type; null otherwise (a null
// or dead reference, or an object still being constructed, which answers only its base types).
template <class T> T* ObjectOf(JNIEnv* env, jobject object, int engineType)
{
    CGSObject* engineObject = GetNativeObject<CGSObject>(env, object);
    return engineObject && engineObject->IsKindOf(engineType) ? static_cast<T*>(engineObject) : nullptr;
}

inline CJavaTypeCache* TypeCache()
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager ? manager->GetTypeCache() : nullptr;
}

// A Java Vector's value; (0, 0, 0) for null.
inline CVector3 VectorOf(jobject vector)
{
    CVector3 value = {0.0f, 0.0f, 0.0f};
    if (CJavaTypeCache* cache = TypeCache())
        cache->GetVector(vector, value);
    return value;
}

inline void StoreVector(jobject vector, const CVector3& value)
{
    if (CJavaTypeCache* cache = TypeCache())
        cache->SetVector(vector, value);
}

// A new Java Vector; null when it cannot be made (the exception has been reported).
inline jobject NewVector(const CVector3& value)
{
    CJavaTypeCache* cache = TypeCache();
    jobject vector = cache ? cache->NewVector() : nullptr;
    if (CScriptManager* manager = CScriptManager::Instance())
        manager->CheckJavaException();
    if (vector)
        cache->SetVector(vector, value);
    return vector;
}

// Java text as cp1250 bytes, the form of names stored in data files.
inline std::string NameOf(JNIEnv* env, jstring text)
{
    return JavaStringToCp1250(env, text);
}

// A file name from Java, as the file system spells it.
inline std::string PathOf(JNIEnv* env, jstring text)
{
    return JavaStringToUtf8(env, text);
}

}  // namespace WorldNatives
