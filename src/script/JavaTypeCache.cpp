/*
 * Finds the Java classes, constructors, methods and fields once, in the constructor, and then uses
 * the stored ids to copy values between Java objects and engine types. A lookup that fails leaves
 * a null id, which the other methods test before touching Java. Setters for vectors and rectangles
 * also update what CNativeReads holds, so that later reads in the same native agree with the Java
 * fields. Calls that run Java code, such as constructors and stream methods, are followed by
 * CheckJavaException.
 */
#include "script/JavaTypeCache.h"

#include "core/Log.h"
#include "platform/FileSystem.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/ScriptManager.h"

CJavaTypeCache::CJavaTypeCache(CScriptManager& manager) : m_Manager(manager)
{
    JNIEnv* env = Env();
    // Without an environment all ids stay null and the cache is inert.
    if (!env)
        return;
    CJavaLocalFrame frame(env, 16);
    // A failed lookup leaves a Java exception pending, and the next lookup may not run with one,
    // so it is cleared each time. A null class gives a null id, so one missing class disables only
    // its own group.
    auto method = [env](jclass classRef, const char* name, const char* signature) -> jmethodID {
        jmethodID id = classRef ? env->GetMethodID(classRef, name, signature) : nullptr;
        env->ExceptionClear();
        return id;
    };
    auto field = [env](jclass classRef, const char* name, const char* signature) -> jfieldID {
        jfieldID id = classRef ? env->GetFieldID(classRef, name, signature) : nullptr;
        env->ExceptionClear();
        return id;
    };

    m_pVectorClass = FindClass("Vector");
    m_pVectorConstructor = method(m_pVectorClass, "<init>", "()V");
    m_pVectorX = field(m_pVectorClass, "fX", "F");
    m_pVectorY = field(m_pVectorClass, "fY", "F");
    m_pVectorZ = field(m_pVectorClass, "fZ", "F");

    m_pRectClass = FindClass("Rect");
    m_pRectConstructor = method(m_pRectClass, "<init>", "()V");
    m_pRectLeft = field(m_pRectClass, "fLeft", "F");
    m_pRectRight = field(m_pRectClass, "fRight", "F");
    m_pRectTop = field(m_pRectClass, "fTop", "F");
    m_pRectBottom = field(m_pRectClass, "fBottom", "F");

    m_pCollisionClass = FindClass("Collision");
    m_pCollisionConstructor = method(m_pCollisionClass, "<init>", "()V");
    // The signature must match the field's declared type exactly, or the lookup fails even though
    // the name is right.
    m_pCollisionNormal = field(m_pCollisionClass, "vNormal", "LVector;");
    m_pCollisionDistance = field(m_pCollisionClass, "fDistance", "F");
    m_pCollisionObstacle = field(m_pCollisionClass, "Obstacle", "LControlObject;");
    m_pCollisionObstacleElement = field(m_pCollisionClass, "ObstacleElement", "I");

    m_pFileStreamClass = FindClass("java/io/FileInputStream");
    m_pFileStreamConstructor = method(m_pFileStreamClass, "<init>", "(Ljava/lang/String;)V");
    m_pFileStreamSkip = method(m_pFileStreamClass, "skip", "(J)J");
    m_pFileStreamClose = method(m_pFileStreamClass, "close", "()V");

    m_pMapStreamClass = FindClass("MapInputStream");
    m_pMapStreamConstructor = method(m_pMapStreamClass, "<init>", "(Ljava/io/InputStream;)V");
}

JNIEnv* CJavaTypeCache::Env() const
{
    return m_Manager.GetEnv();
}

// Returns a global reference, since ids are valid only while their class stays loaded and a local
// reference would end with the constructor's frame. A missing class is logged and gives null.
// Env() must not be null here.
jclass CJavaTypeCache::FindClass(const char* name)
{
    JNIEnv* env = Env();
    jclass local = env->FindClass(name);
    if (!local)
    {
        env->ExceptionClear();
        CrashLogPrintf("[CJavaTypeCache] Class %s not found!\n", name);
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Reads the Java fields when GetVector found no guard's copy. With a null vector or no Vector
// class, out keeps the caller's value, so callers can set a default first.
void CJavaTypeCache::FetchVector(jobject vector, CVector3& out) const
{
    if (!vector || !m_pVectorX)
        return;
    float read[3];
    ReadVector(Env(), vector, read);
    out = {read[0], read[1], read[2]};
}

void CJavaTypeCache::SetVector(jobject vector, const CVector3& value) const
{
    if (!vector || !m_pVectorX)
        return;
    const float written[3] = {value.x, value.y, value.z};
    // Without this, a GetVector later in the same native would still return the values the guard
    // read before the write.
    CNativeReads::UpdateRead(vector, written, 3);
    JNIEnv* env = Env();
    env->SetFloatField(vector, m_pVectorX, value.x);
    env->SetFloatField(vector, m_pVectorY, value.y);
    env->SetFloatField(vector, m_pVectorZ, value.z);
}

jobject CJavaTypeCache::NewVector() const
{
    jobject vector = m_pVectorConstructor ? Env()->NewObject(m_pVectorClass, m_pVectorConstructor) : nullptr;
    if (!vector)
        CrashLogPrintf("NULL vector\n");
    m_Manager.CheckJavaException();
    return vector;
}

// Reads the Java field itself, not a guard's copy; SetVector writes both, so the two agree after
// it. A null vector gives 0.
float CJavaTypeCache::GetX(jobject vector) const
{
    return vector && m_pVectorX ? Env()->GetFloatField(vector, m_pVectorX) : 0.0f;
}

float CJavaTypeCache::GetY(jobject vector) const
{
    return vector && m_pVectorY ? Env()->GetFloatField(vector, m_pVectorY) : 0.0f;
}

float CJavaTypeCache::GetZ(jobject vector) const
{
    return vector && m_pVectorZ ? Env()->GetFloatField(vector, m_pVectorZ) : 0.0f;
}

// Like FetchVector, leaves out untouched for a null rectangle or a missing class.
void CJavaTypeCache::FetchRect(jobject rect, float (&out)[4]) const
{
    if (rect && m_pRectLeft)
        ReadRect(Env(), rect, out);
}

void CJavaTypeCache::SetRect(jobject rect, float top, float bottom, float left, float right) const
{
    if (!rect || !m_pRectLeft)
        return;
    // The order top, bottom, left, right must match ReadRectFields: GetRect can hand these four
    // values back as they stand here.
    const float written[4] = {top, bottom, left, right};
    CNativeReads::UpdateRead(rect, written, 4);
    JNIEnv* env = Env();
    env->SetFloatField(rect, m_pRectTop, top);
    env->SetFloatField(rect, m_pRectBottom, bottom);
    env->SetFloatField(rect, m_pRectLeft, left);
    env->SetFloatField(rect, m_pRectRight, right);
}

float CJavaTypeCache::GetLeft(jobject rect) const
{
    return rect && m_pRectLeft ? Env()->GetFloatField(rect, m_pRectLeft) : 0.0f;
}

float CJavaTypeCache::GetRight(jobject rect) const
{
    return rect && m_pRectRight ? Env()->GetFloatField(rect, m_pRectRight) : 0.0f;
}

float CJavaTypeCache::GetTop(jobject rect) const
{
    return rect && m_pRectTop ? Env()->GetFloatField(rect, m_pRectTop) : 0.0f;
}

float CJavaTypeCache::GetBottom(jobject rect) const
{
    return rect && m_pRectBottom ? Env()->GetFloatField(rect, m_pRectBottom) : 0.0f;
}

jobject CJavaTypeCache::NewRect() const
{
    jobject rect = m_pRectConstructor ? Env()->NewObject(m_pRectClass, m_pRectConstructor) : nullptr;
    m_Manager.CheckJavaException();
    return rect;
}

jobject CJavaTypeCache::NewCollision() const
{
    jobject collision = m_pCollisionConstructor ? Env()->NewObject(m_pCollisionClass, m_pCollisionConstructor) : nullptr;
    m_Manager.CheckJavaException();
    return collision;
}

// Writes a trace result into an existing Collision. A normal Vector already there is overwritten
// in place, so Java code that kept a reference to it sees the new values.
void CJavaTypeCache::SetCollision(jobject collision, const CVector3& normal, float distance, jobject obstacle,
                                  int element) const
{
    if (!collision || !m_pCollisionNormal)
        return;
    JNIEnv* env = Env();
    jobject vector = env->GetObjectField(collision, m_pCollisionNormal);
    if (!vector)
    {
        vector = NewVector();
        if (vector)
            env->SetObjectField(collision, m_pCollisionNormal, vector);
    }
    // SetVector ignores null, so when no Vector could be made the obstacle, element and distance
    // are still written.
    SetVector(vector, normal);
    // GetObjectField and NewVector both make a local reference; dropping it here keeps repeated
    // calls within one native from piling them up.
    env->DeleteLocalRef(vector);
    env->SetObjectField(collision, m_pCollisionObstacle, obstacle);
    env->SetIntField(collision, m_pCollisionObstacleElement, element);
    env->SetFloatField(collision, m_pCollisionDistance, distance);
}

CVector3 CJavaTypeCache::GetCollisionNormal(jobject collision) const
{
    CVector3 normal = {0.0f, 0.0f, 0.0f};
    if (!collision || !m_pCollisionNormal)
        return normal;
    JNIEnv* env = Env();
    jobject vector = env->GetObjectField(collision, m_pCollisionNormal);
    // GetVector leaves its output alone for a null vector, so a Collision without a normal keeps
    // the zeros set above.
    GetVector(vector, normal);
    env->DeleteLocalRef(vector);
    return normal;
}

float CJavaTypeCache::GetCollisionDistance(jobject collision) const
{
    return collision && m_pCollisionDistance ? Env()->GetFloatField(collision, m_pCollisionDistance) : 0.0f;
}

jobject CJavaTypeCache::OpenFileStream(const char* fileName) const
{
    if (!fileName || !m_pFileStreamConstructor)
        return nullptr;
    JNIEnv* env = Env();
    jstring name = Utf8ToJavaString(env, CFileSystem::ResolvePath(fileName));
    // The name is null when the VM had no memory for the string; then no stream is made.
    jobject stream = name ? env->NewObject(m_pFileStreamClass, m_pFileStreamConstructor, name) : nullptr;
    env->DeleteLocalRef(name);
    m_Manager.CheckJavaException();
    return stream;
}

jlong CJavaTypeCache::SkipStream(jobject stream, jlong count) const
{
    if (!stream || !m_pFileStreamSkip)
        return 0;
    // The stream may skip fewer bytes than asked, so the caller has to look at the returned count
    // instead of assuming the new position.
    jlong skipped = Env()->CallLongMethod(stream, m_pFileStreamSkip, count);
    m_Manager.CheckJavaException();
    return skipped;
}

// Closes the file but keeps the caller's reference to the stream object.
void CJavaTypeCache::CloseStream(jobject stream) const
{
    if (!stream || !m_pFileStreamClose)
        return;
    Env()->CallVoidMethod(stream, m_pFileStreamClose);
    m_Manager.CheckJavaException();
}

// The constructor id is found only when the class was, so this one test covers both. The given
// stream is passed on to Java unchecked and is read through the new object.
jobject CJavaTypeCache::NewMapInputStream(jobject stream) const
{
    if (!m_pMapStreamConstructor)
        return nullptr;
    jobject mapStream = Env()->NewObject(m_pMapStreamClass, m_pMapStreamConstructor, stream);
    m_Manager.CheckJavaException();
    return mapStream;
}
