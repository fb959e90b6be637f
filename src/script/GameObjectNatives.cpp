// The base natives of GameObject, registered before any other: State and handler control,
// logging, the object's end, field declarations and the object's name.
#include "script/GSObject.h"

#include "core/Log.h"
#include "script/JavaText.h"
#include "script/ScriptImports.h"
#include "script/ScriptManager.h"

#include <jni.h>

// Registers the natives from one local table. The casts to void* erase the C++ types, so the
// compiler cannot check a function against its descriptor: (LState;)V must meet a function that
// takes env, self and one jobject. A change on one side needs the same change on the other and in
// the Java declaration.
void CGSObject::RegisterBaseNatives(CScriptManager& manager)
{
    struct SNative
    {
        const char* m_sName;
        const char* m_sSignature;
        void* m_pFunction;
    };
    const SNative natives[] = {
        {"StateChanged", "(LState;)V", reinterpret_cast<void*>(&JAVA_StateChanged)},
        {"IgnoreHandler", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_IgnoreHandler)},
        {"Log", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_Log)},
        {"LogD", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_LogD)},
        {"LogDL", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_LogDL)},
        {"LogLine", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_LogLine)},
        {"CrashLog", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_CrashLog)},
        {"delete", "()V", reinterpret_cast<void*>(&JAVA_delete)},
        {"RegisterField", "(Ljava/lang/String;Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_RegisterField)},
        {"GetName", "()Ljava/lang/String;", reinterpret_cast<void*>(&JAVA_GetName)},
        {"SetName", "(Ljava/lang/String;)V", reinterpret_cast<void*>(&JAVA_SetName)},
    };
    for (const SNative& native : natives)
        manager.RegisterNative(native.m_pFunction, "GameObject", native.m_sName, native.m_sSignature);
}

void CGSObject::JAVA_StateChanged(JNIEnv* env, jobject self, jobject state)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->SetStateObject(state);
}

// A self without a native object makes the call do nothing. The UTF-8 copy is a temporary that
// lives only until the call returns.
void CGSObject::JAVA_IgnoreHandler(JNIEnv* env, jobject self, jstring handlerName)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->IgnoreHandler(JavaStringToUtf8(env, handlerName).c_str());
}

// Writes the text as it is, without a line end, so successive calls can build one line;
// JAVA_LogLine adds the newline.
void CGSObject::JAVA_Log(JNIEnv*, jobject, jstring text)
{
    ConsolePrintf("%s", CScriptManager::Instance()->CopyJavaText(text));
}

void CGSObject::JAVA_LogD(JNIEnv*, jobject, jstring text)
{
    CScriptManager* manager = CScriptManager::Instance();
    ConsolePrintf("[%s] %s", manager->GetJavaCallerLocation(false), manager->CopyJavaText(text));
}

// Differs from JAVA_LogD only in the flag given to GetJavaCallerLocation.
void CGSObject::JAVA_LogDL(JNIEnv*, jobject, jstring text)
{
    CScriptManager* manager = CScriptManager::Instance();
    ConsolePrintf("[%s] %s", manager->GetJavaCallerLocation(true), manager->CopyJavaText(text));
}

void CGSObject::JAVA_LogLine(JNIEnv*, jobject, jstring text)
{
    ConsolePrintf("%s\n", CScriptManager::Instance()->CopyJavaText(text));
}

void CGSObject::JAVA_CrashLog(JNIEnv* env, jobject, jstring text)
{
    CrashLogPrintf("%s", JavaStringToUtf8(env, text).c_str());
}

// Ends the object in two steps: Destroy first, then the release of its memory. The object is still
// read between the two, so Destroy must leave it allocated.
void CGSObject::JAVA_delete(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    // An OnDestroy that deletes its own object again is already on its way out.
    if (!object || object->m_bDestroying)
        return;
    ConsolePrintf("JAVA_delete(%s)\n", object->m_pClass ? object->m_pClass->m_sName.c_str() : "");
    object->Destroy();
    const SScriptImports& imports = ScriptImports();
    // When the import returns true the object's end is in its hands, and a delete here as well
    // would free it twice. Without replication state, without the import, or on false, the object
    // is freed below.
    if (object->m_pReplicationState && imports.m_pfnDeleteReplicated && imports.m_pfnDeleteReplicated(object))
        return;
    delete object;
}

// The field goes to the script manager, with no reference to the object that made the call.
void CGSObject::JAVA_RegisterField(JNIEnv* env, jobject, jstring fieldName, jstring typeName)
{
    CScriptManager::Instance()->RegisterField(JavaStringToUtf8(env, fieldName).c_str(),
                                              JavaStringToUtf8(env, typeName).c_str());
}

// The name is kept in code page 1250 and converted on the way out, as JAVA_SetName converts it on
// the way in. Without a native object Java gets null.
jstring CGSObject::JAVA_GetName(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    return object ? Cp1250ToJavaString(env, object->m_sName) : nullptr;
}

void CGSObject::JAVA_SetName(JNIEnv* env, jobject self, jstring name)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->m_sName = JavaStringToCp1250(env, name);
}
