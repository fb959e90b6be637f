// Native registration from tables, the guard's checks and the refusals of running natives.
#include "script/NativeTable.h"

#include "core/Log.h"
#include "script/GSObject.h"
#include "script/JavaLocalFrame.h"
#include "script/ScriptManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Natives run on the engine thread, but the VM's error stream calls its native on any thread.
thread_local CNativeCall* t_pRunningNative = nullptr;

// "the object" or "argument 2 (Camera)": what a refusal speaks of.
std::string Subject(const SNativeRecord* record, int argument)
{
    if (argument == 0)
        return "the object";
    std::string subject = "argument " + std::to_string(argument);
    if (record)
        subject += " (" + JavaTypeOfSignature(record->m_sSignature, argument) + ")";
    return subject;
}

// The engine object of a Java object when it is of the wanted engine type; otherwise null, with
// the reason in reason. Text is made only for a refusal: the admitted path allocates nothing.
CGSObject* Examine(CScriptManager* manager, JNIEnv* env, jobject object, int32_t engineType,
                   const SNativeRecord* record, int argument, std::string& reason)
{
    if (!manager)
        return nullptr;
    CGSObject* found = nullptr;
    int32_t handle = 0;
    const EJavaObjectState state = manager->ExamineNativeObject(env, object, found, handle);
    // A class that answers IsKindOf as its base does (the track camera) is named by its own id.
    if (state == EJavaObjectState::Live &&
        (engineType <= EngineTypeGameObject || found->IsKindOf(engineType) || found->GetTypeId() == engineType))
        return found;
    reason = Subject(record, argument);
    switch (state)
    {
    case EJavaObjectState::Null:
        reason += " is null";
        break;
    case EJavaObjectState::NotGameObject:
        reason += std::string(" is not a GameObject but a ") + manager->GetObjectClassName(object);
        break;
    case EJavaObjectState::Detached:
        reason += " has no engine object (deleted, or not made by the engine)";
        break;
    case EJavaObjectState::Deleted:
        reason += " is deleted (its ThisID " + std::to_string(handle) + " is stale)";
        break;
    case EJavaObjectState::Foreign:
        reason += " holds a foreign handle (its ThisID " + std::to_string(handle) + " names no GameObject)";
        break;
    case EJavaObjectState::Live:
    {
        CScriptClass* objectClass = found->GetClass();
        reason += std::string(" is a ") + (objectClass ? objectClass->m_sName.c_str() : "GameObject") + " without a " +
                  EngineTypeClassName(engineType) + " engine object";
        break;
    }
    }
    return nullptr;
}

// The Java spelling of the field descriptor at text[at]; at moves past it.
std::string TakeJavaType(std::string_view text, size_t& at)
{
    int dimensions = 0;
    while (at < text.size() && text[at] == '[')
    {
        ++dimensions;
        ++at;
    }
    if (at >= text.size())
        return {};
    std::string type;
    switch (text[at++])
    {
    case 'Z': type = "boolean"; break;
    case 'B': type = "byte"; break;
    case 'C': type = "char"; break;
    case 'S': type = "short"; break;
    case 'I': type = "int"; break;
    case 'J': type = "long"; break;
    case 'F': type = "float"; break;
    case 'D': type = "double"; break;
    case 'V': type = "void"; break;
    case 'L':
    {
        const size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            return {};
        type = std::string(text.substr(at, end - at));
        at = end + 1;
        if (const size_t slash = type.rfind('/'); slash != std::string::npos)
            type = type.substr(slash + 1);
        break;
    }
    default:
        return {};
    }
    for (int i = 0; i < dimensions; ++i)
        type += "[]";
    return type;
}
}  // namespace

std::string JavaTypeOfSignature(std::string_view signature, int argument)
{
    if (signature.empty() || signature[0] != '(')
        return {};
    size_t at = 1;
    for (int n = 1; at < signature.size() && signature[at] != ')'; ++n)
    {
        std::string type = TakeJavaType(signature, at);
        if (type.empty())
            return {};
        if (n == argument)
            return type;
    }
    if (argument != 0 || at >= signature.size())
        return {};
    ++at;
    return TakeJavaType(signature, at);
}

// --- The guard ---------------------------------------------------------------------------------

CNativeCall::CNativeCall(const SNativeSlot& slot)
    : m_pRecord(slot.m_pRecord), m_pManager(slot.m_pOwner), m_pOuter(t_pRunningNative)
{
    t_pRunningNative = this;
}

CNativeCall::~CNativeCall()
{
    t_pRunningNative = m_pOuter;
}

CNativeCall* CNativeCall::Running()
{
    return t_pRunningNative;
}

bool CNativeCall::Admit(JNIEnv* env, jobject self, const jobject* references)
{
    const SNativeRecord* record = m_pRecord;
    if (!record)
        return true;
    if (record->m_iObject != NativeObjectUnused)
    {
        std::string reason;
        if (!Examine(m_pManager, env, self, record->m_iObject, record, 0, reason))
        {
            Refuse(reason.c_str());
            return false;
        }
    }
    const uint32_t required = record->m_uReferences & ~record->m_uNullable;
    for (int n = 1; n <= record->m_uArgumentCount; ++n)
        if ((required & (1u << (n - 1))) && !references[n - 1])
        {
            Refuse((Subject(record, n) + " is null").c_str());
            return false;
        }
    return true;
}

void CNativeCall::Refuse(const char* reason)
{
    if (m_bWarned)
        return;
    m_bWarned = true;
    CScriptManager* manager = m_pManager ? m_pManager : CScriptManager::Instance();
    const char* caller = "";
    // Naming the caller calls Java, which a pending exception forbids.
    if (manager && manager->GetEnv() && !manager->GetEnv()->ExceptionCheck())
        caller = manager->GetJavaCallerLocation(true);
    CrashLogPrintf("WARNING: %s.%s: %s; called from %s\n", m_pRecord ? m_pRecord->m_sClass.c_str() : "?",
                   m_pRecord ? m_pRecord->m_sMethod.c_str() : "?", reason, *caller ? caller : "outside Java");
}

// --- Inside a native ---------------------------------------------------------------------------

void RefuseNativeCall(const char* reasonFormat, ...)
{
    CNativeCall* call = CNativeCall::Running();
    char reason[512];
    va_list arguments;
    va_start(arguments, reasonFormat);
    vsnprintf(reason, sizeof reason, reasonFormat, arguments);
    va_end(arguments);
    if (call)
        call->Refuse(reason);
    else
        CrashLogPrintf("WARNING: %s\n", reason);
}

void RefuseNullArgument(int argument)
{
    CNativeCall* call = CNativeCall::Running();
    RefuseNativeCall("%s is null", Subject(call ? call->GetRecord() : nullptr, argument).c_str());
}

CGSObject* FindNativeArgument(JNIEnv* env, jobject object, int32_t engineType, int argument)
{
    CNativeCall* call = CNativeCall::Running();
    std::string reason;
    CScriptManager* manager = call && call->GetManager() ? call->GetManager() : CScriptManager::Instance();
    CGSObject* found = Examine(manager, env, object, engineType, call ? call->GetRecord() : nullptr, argument, reason);
    if (!found)
        RefuseNativeCall("%s", reason.empty() ? "there is no script host" : reason.c_str());
    return found;
}

// --- Registration --------------------------------------------------------------------------------

void RegisterNativeTable(const char* className, int32_t objectRule, std::span<const SNativeEntry> natives)
{
    if (CScriptManager* manager = CScriptManager::Instance())
        manager->RegisterNativeTable(className, objectRule, natives);
}

void CScriptManager::RegisterNativeTable(const char* className, int32_t objectRule,
                                         std::span<const SNativeEntry> natives)
{
    for (const SNativeEntry& native : natives)
    {
        // The checking VM keeps a reference per registration: a frame each keeps long tables
        // inside the registrar's frame.
        CJavaLocalFrame frame(m_pEnv, 4);
        RegisterNative(native, className, objectRule);
    }
}
