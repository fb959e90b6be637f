#pragma once

#include <jni.h>

#include "core/Vector3.h"
#include "script/NativeReads.h"

class CScriptManager;

// The Java classes through which natives exchange vectors, rectangles, trace results and level
// file streams with Java, looked up once when the VM has started. The converters only read and
// write fields, so natives may use them every frame. Objects they create are local references of
// the engine thread that a native can return to Java. A class the game lacks leaves its ids null:
// its converters then do nothing and its creators return null.
class CJavaTypeCache
{
public:
    explicit CJavaTypeCache(CScriptManager& manager);

    // Vector: x, y, z from fX, fY, fZ. A null vector leaves out untouched. Inside a native, an
    // argument the native's guard has read gives what the guard read (CNativeReads::FindRead), and
    // SetVector of it changes that too.
    [[gnu::always_inline]] void GetVector(jobject vector, CVector3& out) const
    {
        float read[3];
        if (vector && m_pVectorX && CNativeReads::FindRead(vector, read, 3)) [[likely]]
            out = {read[0], read[1], read[2]};
        else
            FetchVector(vector, out);
    }
    void SetVector(jobject vector, const CVector3& value) const;
    // The fields as Java holds them now, whatever a guard read, through env: for the guard itself,
    // inline, as every call of a native with a Vector to check reads it. Zeros without the class.
    void ReadVector(JNIEnv* env, jobject vector, float (&out)[3]) const
    {
        if (!m_pVectorX)
        {
            out[0] = out[1] = out[2] = 0.0f;
            return;
        }
        ReadVectorFields(env, vector, out);
    }
    // The same where the class is known to be there (HasVectorClass), as in the guard's usual
    // call; ReadRectFields likewise.
    void ReadVectorFields(JNIEnv* env, jobject vector, float (&out)[3]) const
    {
        out[0] = env->GetFloatField(vector, m_pVectorX);
        out[1] = env->GetFloatField(vector, m_pVectorY);
        out[2] = env->GetFloatField(vector, m_pVectorZ);
    }
    bool HasVectorClass() const { return m_pVectorX; }
    // A new Vector; "NULL vector" in the log when none comes back.
    jobject NewVector() const;
    float GetX(jobject vector) const;
    float GetY(jobject vector) const;
    float GetZ(jobject vector) const;

    // Rect: the engine keeps a rectangle as top, bottom, left, right. Read once in a native as
    // Vectors are.
    [[gnu::always_inline]] void GetRect(jobject rect, float (&out)[4]) const
    {
        if (!rect || !m_pRectLeft || !CNativeReads::FindRead(rect, out, 4))
            FetchRect(rect, out);
    }
    void ReadRect(JNIEnv* env, jobject rect, float (&out)[4]) const
    {
        if (!m_pRectLeft)
        {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            return;
        }
        ReadRectFields(env, rect, out);
    }
    void ReadRectFields(JNIEnv* env, jobject rect, float (&out)[4]) const
    {
        out[0] = env->GetFloatField(rect, m_pRectTop);
        out[1] = env->GetFloatField(rect, m_pRectBottom);
        out[2] = env->GetFloatField(rect, m_pRectLeft);
        out[3] = env->GetFloatField(rect, m_pRectRight);
    }
    bool HasRectClass() const { return m_pRectLeft; }
    void SetRect(jobject rect, float top, float bottom, float left, float right) const;
    float GetLeft(jobject rect) const;
    float GetRight(jobject rect) const;
    float GetTop(jobject rect) const;
    float GetBottom(jobject rect) const;
    jobject NewRect() const;

    jobject NewCollision() const;
    // Fills a Collision, giving it a new Vector for the normal when it has none.
    void SetCollision(jobject collision, const CVector3& normal, float distance, jobject obstacle, int element) const;
    // (0, 0, 0) for a null collision or one without a normal.
    CVector3 GetCollisionNormal(jobject collision) const;
    float GetCollisionDistance(jobject collision) const;

    // A java.io.FileInputStream over the file (through the engine's path resolver); null, with
    // the Java exception reported, when it cannot be opened.
    jobject OpenFileStream(const char* fileName) const;
    jlong SkipStream(jobject stream, jlong count) const;
    void CloseStream(jobject stream) const;
    jobject NewMapInputStream(jobject stream) const;

private:
    // GetVector and GetRect of an argument no guard read.
    void FetchVector(jobject vector, CVector3& out) const;
    void FetchRect(jobject rect, float (&out)[4]) const;
    JNIEnv* Env() const;
    jclass FindClass(const char* name);

    CScriptManager& m_Manager;

    jclass m_pVectorClass = nullptr;
    jmethodID m_pVectorConstructor = nullptr;
    jfieldID m_pVectorX = nullptr;
    jfieldID m_pVectorY = nullptr;
    jfieldID m_pVectorZ = nullptr;

    jclass m_pRectClass = nullptr;
    jmethodID m_pRectConstructor = nullptr;
    jfieldID m_pRectLeft = nullptr;
    jfieldID m_pRectRight = nullptr;
    jfieldID m_pRectTop = nullptr;
    jfieldID m_pRectBottom = nullptr;

    jclass m_pCollisionClass = nullptr;
    jmethodID m_pCollisionConstructor = nullptr;
    jfieldID m_pCollisionNormal = nullptr;
    jfieldID m_pCollisionDistance = nullptr;
    jfieldID m_pCollisionObstacle = nullptr;
    jfieldID m_pCollisionObstacleElement = nullptr;

    jclass m_pFileStreamClass = nullptr;
    jmethodID m_pFileStreamConstructor = nullptr;
    jmethodID m_pFileStreamSkip = nullptr;
    jmethodID m_pFileStreamClose = nullptr;

    jclass m_pMapStreamClass = nullptr;
    jmethodID m_pMapStreamConstructor = nullptr;
};
