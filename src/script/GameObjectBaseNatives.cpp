// The base natives of GameObject, registered before any other: State and handler control,
// logging, the object's end, field declarations and the object's name.
#include "script/GSObject.h"

#include "core/Log.h"
#include "script/JavaText.h"
#include "script/ScriptImports.h"
#include "script/ScriptManager.h"

#include <jni.h>

void CGSObject::RegisterBaseNatives(CScriptManager& manager)
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_StateChanged>("StateChanged", "(LState;)V",
                                   "Makes the State object (or none, for null) the one that receives the object's "
                                   "handlers")
            .Nullable(1)
            .WithoutObject(),
        Native<&JAVA_IgnoreHandler>("IgnoreHandler", "(Ljava/lang/String;)V",
                                    "Skips the named handler of the object until the next StateChanged")
            .WithoutObject(),
        Native<&JAVA_Log>("Log", "(Ljava/lang/String;)V", "Prints the text on the console").WithoutObject(),
        Native<&JAVA_LogD>("LogD", "(Ljava/lang/String;)V", "Prints \"[Class.method] text\" on the console")
            .WithoutObject(),
        Native<&JAVA_LogDL>("LogDL", "(Ljava/lang/String;)V",
                            "Prints \"[Class.method::line] text\" on the console")
            .WithoutObject(),
        Native<&JAVA_LogLine>("LogLine", "(Ljava/lang/String;)V", "Prints the text and a line end on the console")
            .WithoutObject(),
        Native<&JAVA_CrashLog>("CrashLog", "(Ljava/lang/String;)V", "Writes the text to crash.log").WithoutObject(),
        Native<&JAVA_delete>("delete", "()V",
                             "Destroys the object (Java OnDestroy) and deletes its engine object; later natives on "
                             "it do nothing. A level takes its objects with it, without their OnDestroy. Refused "
                             "for the game object: ExitGame ends the run")
            .WithoutObject(),
        Native<&JAVA_RegisterField>("RegisterField", "(Ljava/lang/String;Ljava/lang/String;)V",
                                    "Inside RegisterFields: declares a Java field (name, type name) of the class "
                                    "to the engine")
            .WithoutObject(),
        Native<&JAVA_GetName>("GetName", "()Ljava/lang/String;", "The object's name (\"\" when it has none)")
            .WithoutObject(),
        Native<&JAVA_SetName>("SetName", "(Ljava/lang/String;)V", "Sets the object's name").WithoutObject(),
    };
    // The base natives ignore a null or gone object without a word (each finds its object itself),
    // as games have always been free to end an object twice.
    manager.RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
}

void CGSObject::JAVA_StateChanged(JNIEnv* env, jobject self, jobject state)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->SetStateObject(state);
}

void CGSObject::JAVA_IgnoreHandler(JNIEnv* env, jobject self, jstring handlerName)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->IgnoreHandler(JavaStringToUtf8(env, handlerName).c_str());
}

void CGSObject::JAVA_Log(JNIEnv*, jobject, jstring text)
{
    ConsolePrintf("%s", CScriptManager::Instance()->CopyJavaText(text));
}

void CGSObject::JAVA_LogD(JNIEnv*, jobject, jstring text)
{
    CScriptManager* manager = CScriptManager::Instance();
    ConsolePrintf("[%s] %s", manager->GetJavaCallerLocation(false), manager->CopyJavaText(text));
}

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
    // A NUL would end the text there, its line end with it, and glue the next entry onto it.
    std::string entry = JavaStringToUtf8(env, text);
    for (size_t at = entry.find('\0'); at != std::string::npos; at = entry.find('\0', at + 2))
        entry.replace(at, 1, "\\0");
    CrashLogPrintf("%s", entry.c_str());
}

void CGSObject::JAVA_delete(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    // An OnDestroy that deletes its own object again is already on its way out.
    if (!object || object->m_bDestroying)
        return;
    // The game object is the run: freeing it would take the window and its message queue, the
    // quit message with them, and leave the frame loop spinning for ever.
    if (object->IsKindOf(EngineTypeGame))
    {
        RefuseNativeCall("the game object lives as long as the run (ExitGame ends it)");
        return;
    }
    ConsoleProgressPrintf("JAVA_delete(%s)\n", object->m_pClass ? object->m_pClass->m_sName.c_str() : "");
    object->Delete();
}

void CGSObject::JAVA_RegisterField(JNIEnv* env, jobject, jstring fieldName, jstring typeName)
{
    CScriptManager::Instance()->RegisterField(JavaStringToUtf8(env, fieldName).c_str(),
                                              JavaStringToUtf8(env, typeName).c_str());
}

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
