// Handler dispatch and the typed Java calls and field accessors of an object's peer.
#include "script/GSObject.h"

#include "script/JavaCallWatch.h"
#include "script/JavaText.h"
#include "script/ScriptManager.h"

#include <jni.h>

#include <algorithm>

namespace
{
// The typed call of a method id on the peer, with the exception check; zero when no call is made.
template <class J>
J CallTyped(jobject peer, const CScriptClass* record, const CScriptMethod* method,
            J (JNIEnv::*call)(jobject, jmethodID, va_list), va_list arguments)
{
    // A missing peer, record or class binding yields zero before the manager is touched, so a
    // caller can't tell "no call was made" from a method that returned 0.
    if (!peer || !method || !method->m_pClassMethod)
        return J(0);
    CScriptManager* manager = CScriptManager::Instance();
    J result;
    {
        // The inner block ends the watch as soon as Java returns, so the exception check below
        // runs outside the watched call.
        CJavaCallScope watch(manager->GetCallWatch(), record, method->m_pClassMethod);
        result = (manager->GetEnv()->*call)(peer, method->m_pClassMethod, arguments);
    }
    // JNI allows few calls while an exception is pending, so it is dealt with here, before the
    // caller gets control back. The result is returned either way and means nothing if the method
    // threw.
    manager->CheckJavaException();
    return result;
}

// Reads through the JNIEnv getter passed in. Unlike CallTyped there is no exception check, since
// JNI's primitive field getters throw nothing.
template <class J> J GetTyped(jobject peer, const CScriptField* field, J (JNIEnv::*get)(jobject, jfieldID))
{
    if (!peer || !field || !field->m_pFieldId)
        return J(0);
    return (CScriptManager::Instance()->GetEnv()->*get)(peer, field->m_pFieldId);
}

// J is named explicitly by the callers, so the value converts to the JNI type first. Deducing it
// could fail where, say, int64_t and jlong are different types of the same width. An unbound field
// makes the write a no-op.
template <class J> void SetTyped(jobject peer, const CScriptField* field, void (JNIEnv::*set)(jobject, jfieldID, J), J value)
{
    if (peer && field && field->m_pFieldId)
        (CScriptManager::Instance()->GetEnv()->*set)(peer, field->m_pFieldId, value);
}
} // namespace

// Gives the method id to call on this object's peer: the one the source record already holds, or
// else one looked up on the object's own class and remembered in that class's record. All objects
// sharing the class record share the answer.
jmethodID CGSObject::OwnClassMethod(const CScriptMethod& source)
{
    if (source.m_pClassMethod)
        return source.m_pClassMethod;
    // A handler bound where the class lacked the method may exist on this object's own class.
    CScriptManager* manager = CScriptManager::Instance();
    JNIEnv* env = manager ? manager->GetEnv() : nullptr;
    // Nothing is remembered on this path, so a later call with an environment and a class still
    // does the lookup.
    if (!env || !m_pClass || !m_pClass->m_pClass)
        return nullptr;
    // Entries are keyed by the address of the source record, not by its name, so a source must
    // stay at its address for as long as its entry is kept.
    std::vector<CScriptClass::SOwnMethod>& known = m_pClass->m_aOwnMethods;
    auto found = std::find_if(known.begin(), known.end(),
                              [&source](const CScriptClass::SOwnMethod& own) { return own.m_pSource == &source; });
    if (found == known.end())
    {
        // The lookup also finds inherited methods. A failure is stored as null, so if the class
        // lacks the method the first request asks JNI and the second returns the stored null
        // without asking.
        jmethodID method = env->GetMethodID(static_cast<jclass>(m_pClass->m_pClass), source.m_sName.c_str(),
                                            source.m_sSignature.c_str());
        // GetMethodID leaves NoSuchMethodError pending when it fails, which must go before further
        // JNI calls.
        if (!method)
            env->ExceptionClear();
        // Inserting may move the vector's elements, so the iterator is taken afresh from the
        // insert.
        found = known.insert(known.end(), {&source, method});
    }
    return found->m_pMethod;
}

// Adds this object's own copy of a class-level record, so that State bindings and ignoring affect
// one object and not its whole class. The returned pointer refers to the entry inside
// m_aHandlerCache. There is no check for an existing entry, so callers search the cache first if
// they want to avoid duplicates.
CScriptMethod* CGSObject::CacheCopy(const CScriptMethod& source)
{
    CScriptMethod& copy = m_aHandlerCache.emplace_back();
    copy.m_pClassMethod = OwnClassMethod(source);
    copy.m_pStateMethod = source.m_pStateMethod;
    copy.m_sName = source.m_sName;
    copy.m_sSignature = source.m_sSignature;
    copy.m_uHandlerId = source.m_uHandlerId;
    copy.m_bCallOnState = false;
    // The copy starts out bound to the peer. With a State present it is marked for resolution,
    // because the State's class may have its own version of the handler.
    copy.m_bReresolve = m_pState != nullptr;
    return &copy;
}

// Answers for the class alone: the current State is not consulted and no entry is added to the
// handler cache, though OwnClassMethod may remember its lookup in the class record.
bool CGSObject::ClassBindsHandler(uint8_t handlerId)
{
    const CScriptMethod* source = m_pClass ? m_pClass->FindHandlerById(handlerId) : nullptr;
    return source && OwnClassMethod(*source);
}

// Makes a new cache entry on each successful call; LookupHandlerByIdNoResolve is the variant that
// reuses one.
CScriptMethod* CGSObject::GetHandlerById(uint8_t handlerId)
{
    const CScriptMethod* source = m_pClass ? m_pClass->FindHandlerById(handlerId) : nullptr;
    return source ? CacheCopy(*source) : nullptr;
}

CScriptMethod* CGSObject::GetHandlerByName(const char* methodName)
{
    const CScriptMethod* source = MethodByName(methodName);
    return source ? CacheCopy(*source) : nullptr;
}

// Matches the name only, not the signature, and the first entry wins.
CScriptMethod* CGSObject::FindCachedHandler(const char* methodName)
{
    for (CScriptMethod& entry : m_aHandlerCache)
        if (entry.m_sName == methodName)
            return &entry;
    return nullptr;
}

// Entries made through a lookup by name are found here too, since CacheCopy carries the handler id
// over. Both routes therefore share one entry and its State binding.
CScriptMethod* CGSObject::FindCachedHandlerById(uint8_t handlerId)
{
    for (CScriptMethod& entry : m_aHandlerCache)
        if (entry.m_uHandlerId == handlerId)
            return &entry;
    return nullptr;
}

// Fills the cache on first use. A handler the class has no record of gives null and leaves no
// trace, so the class is asked again next time.
CScriptMethod* CGSObject::LookupHandlerByIdNoResolve(uint8_t handlerId)
{
    CScriptMethod* entry = FindCachedHandlerById(handlerId);
    return entry ? entry : GetHandlerById(handlerId);
}

// The entry is resolved after the lookup, so a State change since the last call is taken into
// account before the record is used. The result may be null.
CScriptMethod* CGSObject::LookupHandlerById(uint8_t handlerId)
{
    CScriptMethod* entry = LookupHandlerByIdNoResolve(handlerId);
    ResolveStateHandler(entry);
    return entry;
}

// Leaves the State binding as it is, which suits IgnoreHandler, as it overwrites that binding
// anyway.
CScriptMethod* CGSObject::FindHandlerNoResolve(const char* methodName)
{
    CScriptMethod* entry = FindCachedHandler(methodName);
    return entry ? entry : GetHandlerByName(methodName);
}

CScriptMethod* CGSObject::FindHandler(const char* methodName)
{
    CScriptMethod* entry = FindHandlerNoResolve(methodName);
    ResolveStateHandler(entry);
    return entry;
}

// Rebinds one cached record to the current State's class, or back to the peer when there is no
// State or the State lacks the method. The record must not be null.
void CGSObject::ResolveStateMethod(CScriptMethod* record)
{
    // Cleared before any outcome is known, so a failed lookup is not repeated until
    // InvalidateHandlers marks the record again.
    record->m_bReresolve = false;
    CScriptManager* manager = CScriptManager::Instance();
    JNIEnv* env = manager ? manager->GetEnv() : nullptr;
    if (!m_pState || !env)
    {
        // No State: nothing of a former one's class is left bound.
        record->m_pStateMethod = nullptr;
        record->m_bCallOnState = false;
        return;
    }
    jclass stateClass = env->GetObjectClass(m_pState);
    // Both name and signature must match. A State method of the same name with other parameters is
    // not found, and the handler then stays with the peer.
    record->m_pStateMethod = env->GetMethodID(stateClass, record->m_sName.c_str(), record->m_sSignature.c_str());
    if (!record->m_pStateMethod)
        env->ExceptionClear();
    // Local references last until control returns to Java, so they would pile up during a long
    // stretch of native code.
    env->DeleteLocalRef(stateClass);
    record->m_bCallOnState = record->m_pStateMethod != nullptr;
}

// Only marks the entries; the JNI lookup waits until a handler is next resolved. This also lifts
// the effect of IgnoreHandler, whose entries become resolvable again.
void CGSObject::InvalidateHandlers()
{
    for (CScriptMethod& entry : m_aHandlerCache)
        entry.m_bReresolve = true;
}

// Creates the cache entry if there is none yet, so a handler can be ignored before its first call.
void CGSObject::IgnoreHandler(const char* methodName)
{
    CScriptMethod* entry = FindHandlerNoResolve(methodName);
    if (!entry)
        return;
    // "Call on the State" with a null State method makes InvokeHandler pick a null id and skip the
    // call, without falling back to the peer's method.
    entry->m_bCallOnState = true;
    entry->m_pStateMethod = nullptr;
    // A pending resolution would rebind the handler at its next call and undo the ignoring.
    entry->m_bReresolve = false;
}

// Expects a record whose State binding is already resolved and a peer the caller has checked. A
// null record makes no call, but the exception check still runs.
void CGSObject::InvokeHandler(CScriptMethod* record, va_list arguments)
{
    // Nothing of this object is touched after the call: the handler may delete it.
    CScriptManager* manager = CScriptManager::Instance();
    if (record)
    {
        // Target and method id are chosen by the same flag, because a method id is valid only on
        // objects of the class it came from.
        jobject target = record->m_bCallOnState ? m_pState : m_pPeer;
        jmethodID method = record->m_bCallOnState ? record->m_pStateMethod : record->m_pClassMethod;
        // Null covers both an ignored handler and one that the class doesn't have.
        if (method)
        {
            CJavaCallScope watch(manager->GetCallWatch(), m_pClass, method);
            manager->GetEnv()->CallVoidMethodV(target, method, arguments);
        }
    }
    manager->CheckJavaException();
}

// The id is an int because va_start is undefined on a parameter of a type that gets promoted, such
// as uint8_t. Only its low eight bits count: 300 would be looked up as 44. The arguments must
// match the Java signature, as nothing checks them here.
void CGSObject::CallHandler(int handlerId, ...)
{
    if (!m_pPeer)
        return;
    CScriptMethod* record = LookupHandlerById(uint8_t(handlerId));
    va_list arguments;
    va_start(arguments, handlerId);
    InvokeHandler(record, arguments);
    va_end(arguments);
}

void CGSObject::CallHandlerRecord(CScriptMethod* record, ...)
{
    if (!m_pPeer)
        return;
    // A record kept by the caller may predate the current State, so its binding is refreshed
    // before the call.
    ResolveStateHandler(record);
    va_list arguments;
    va_start(arguments, record);
    InvokeHandler(record, arguments);
    va_end(arguments);
}

// Searches the cache by name on each call; a caller that keeps the record can use
// CallHandlerRecord and skip that search.
void CGSObject::CallHandlerByName(const char* methodName, ...)
{
    if (!m_pPeer)
        return;
    CScriptMethod* record = FindHandler(methodName);
    va_list arguments;
    va_start(arguments, methodName);
    InvokeHandler(record, arguments);
    va_end(arguments);
}

// Passes no arguments, so the record must be for a handler without parameters.
void CGSObject::CallOnFrame()
{
    if (m_pOnFrame)
        CallHandlerRecord(m_pOnFrame);
}

void CGSObject::CallOnPostUpdate()
{
    if (m_pOnPostUpdate)
        CallHandlerRecord(m_pOnPostUpdate);
}

// Null for a missing class or name flows on into the call helpers, which treat it as "no method"
// and do nothing.
CScriptMethod* CGSObject::MethodByName(const char* methodName) const
{
    return m_pClass && methodName ? m_pClass->FindMethodByName(methodName) : nullptr;
}

const CScriptField* CGSObject::FieldByName(const char* name) const
{
    return m_pClass && name ? m_pClass->FindField(name) : nullptr;
}

// Calls the peer's own method directly: unlike InvokeHandler it looks at neither the State nor the
// ignoring of handlers.
void CGSObject::InvokeVoid(CScriptMethod* method, va_list arguments)
{
    if (!m_pPeer || !method || !method->m_pClassMethod)
        return;
    CScriptManager* manager = CScriptManager::Instance();
    {
        CJavaCallScope watch(manager->GetCallWatch(), m_pClass, method->m_pClassMethod);
        manager->GetEnv()->CallVoidMethodV(m_pPeer, method->m_pClassMethod, arguments);
    }
    manager->CheckJavaException();
}

void CGSObject::CallVoidMethod(CScriptMethod* method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    InvokeVoid(method, arguments);
    va_end(arguments);
}

// The name is looked up in the class record on each call, and an unknown name makes the call a
// no-op.
void CGSObject::CallVoidMethod(const char* methodName, ...)
{
    va_list arguments;
    va_start(arguments, methodName);
    InvokeVoid(MethodByName(methodName), arguments);
    va_end(arguments);
}

// Each typed call comes by record and by name.
#define PW_TYPED_CALL(Name, EngineType, JavaType, JniCall)                                      \
    EngineType CGSObject::Name(CScriptMethod* method, ...)                                     \
    {                                                                                          \
        va_list arguments;                                                                     \
        va_start(arguments, method);                                                           \
        JavaType result = CallTyped<JavaType>(m_pPeer, m_pClass, method, &JNIEnv::JniCall, arguments);   \
        va_end(arguments);                                                                     \
        return EngineType(result);                                                             \
    }                                                                                          \
    EngineType CGSObject::Name(const char* methodName, ...)                                    \
    {                                                                                          \
        va_list arguments;                                                                     \
        va_start(arguments, methodName);                                                       \
        JavaType result = CallTyped<JavaType>(m_pPeer, m_pClass, MethodByName(methodName), &JNIEnv::JniCall, arguments); \
        va_end(arguments);                                                                     \
        return EngineType(result);                                                             \
    }

// Each line expands to two overloads. CallIntMethod, for example, runs CallIntMethodV through
// CallTyped and converts the jint to int32_t. These too go to the peer, past any State.
PW_TYPED_CALL(CallCharMethod, uint16_t, jchar, CallCharMethodV)
PW_TYPED_CALL(CallByteMethod, int8_t, jbyte, CallByteMethodV)
PW_TYPED_CALL(CallIntMethod, int32_t, jint, CallIntMethodV)
PW_TYPED_CALL(CallLongMethod, int64_t, jlong, CallLongMethodV)
PW_TYPED_CALL(CallShortMethod, int16_t, jshort, CallShortMethodV)
PW_TYPED_CALL(CallFloatMethod, float, jfloat, CallFloatMethodV)
PW_TYPED_CALL(CallDoubleMethod, double, jdouble, CallDoubleMethodV)
PW_TYPED_CALL(CallBooleanMethod, bool, jboolean, CallBooleanMethodV)
#undef PW_TYPED_CALL

void CGSObject::CallStateNoEnter(const char* text)
{
    CScriptManager* manager = CScriptManager::Instance();
    // Checked before the string is made, so nothing is allocated for a class without the method.
    if (!m_pPeer || !m_pClass || !m_pClass->m_pSetStateNoEnter || !manager)
        return;
    JNIEnv* env = manager->GetEnv();
    jstring javaText = Cp1250ToJavaString(env, text ? text : "");
    // The exception check happens inside this call, so control comes back here and the string's
    // reference is released even if the Java method threw.
    CallVoidMethod(m_pClass->m_pSetStateNoEnter, javaText);
    env->DeleteLocalRef(javaText);
}

// As with the other numeric getters, an unbound field reads as 0, the same as a stored zero.
uint16_t CGSObject::GetCharField(const CScriptField* field) const
{
    return GetTyped<jchar>(m_pPeer, field, &JNIEnv::GetCharField);
}

int8_t CGSObject::GetByteField(const CScriptField* field) const
{
    return GetTyped<jbyte>(m_pPeer, field, &JNIEnv::GetByteField);
}

int32_t CGSObject::GetIntField(const CScriptField* field) const
{
    return GetTyped<jint>(m_pPeer, field, &JNIEnv::GetIntField);
}

int64_t CGSObject::GetLongField(const CScriptField* field) const
{
    return GetTyped<jlong>(m_pPeer, field, &JNIEnv::GetLongField);
}

int16_t CGSObject::GetShortField(const CScriptField* field) const
{
    return GetTyped<jshort>(m_pPeer, field, &JNIEnv::GetShortField);
}

float CGSObject::GetFloatField(const CScriptField* field) const
{
    return GetTyped<jfloat>(m_pPeer, field, &JNIEnv::GetFloatField);
}

double CGSObject::GetDoubleField(const CScriptField* field) const
{
    return GetTyped<jdouble>(m_pPeer, field, &JNIEnv::GetDoubleField);
}

// An unbound field reads as false, since GetTyped's zero equals JNI_FALSE.
bool CGSObject::GetBooleanField(const CScriptField* field) const
{
    return GetTyped<jboolean>(m_pPeer, field, &JNIEnv::GetBooleanField) != JNI_FALSE;
}

std::string CGSObject::GetStringField(const CScriptField* field) const
{
    if (!m_pPeer || !field || !field->m_pFieldId)
        return {};
    JNIEnv* env = CScriptManager::Instance()->GetEnv();
    // Each read creates a new local reference, which is released once the text has been copied
    // out.
    auto text = static_cast<jstring>(env->GetObjectField(m_pPeer, field->m_pFieldId));
    std::string result = JavaStringToCp1250(env, text);
    env->DeleteLocalRef(text);
    return result;
}

void CGSObject::SetCharField(const CScriptField* field, uint16_t value)
{
    SetTyped<jchar>(m_pPeer, field, &JNIEnv::SetCharField, value);
}

void CGSObject::SetByteField(const CScriptField* field, int8_t value)
{
    SetTyped<jbyte>(m_pPeer, field, &JNIEnv::SetByteField, value);
}

void CGSObject::SetIntField(const CScriptField* field, int32_t value)
{
    SetTyped<jint>(m_pPeer, field, &JNIEnv::SetIntField, value);
}

void CGSObject::SetLongField(const CScriptField* field, int64_t value)
{
    SetTyped<jlong>(m_pPeer, field, &JNIEnv::SetLongField, value);
}

void CGSObject::SetShortField(const CScriptField* field, int16_t value)
{
    SetTyped<jshort>(m_pPeer, field, &JNIEnv::SetShortField, value);
}

void CGSObject::SetFloatField(const CScriptField* field, float value)
{
    SetTyped<jfloat>(m_pPeer, field, &JNIEnv::SetFloatField, value);
}

void CGSObject::SetDoubleField(const CScriptField* field, double value)
{
    SetTyped<jdouble>(m_pPeer, field, &JNIEnv::SetDoubleField, value);
}

// Java booleans are handed over as exactly JNI_TRUE or JNI_FALSE.
void CGSObject::SetBooleanField(const CScriptField* field, bool value)
{
    SetTyped<jboolean>(m_pPeer, field, &JNIEnv::SetBooleanField, value ? JNI_TRUE : JNI_FALSE);
}

// The text is taken as Cp1250 and stored as a new Java string. An unbound field returns before
// that string is created.
void CGSObject::SetStringField(const CScriptField* field, std::string_view text)
{
    if (!m_pPeer || !field || !field->m_pFieldId)
        return;
    JNIEnv* env = CScriptManager::Instance()->GetEnv();
    jstring javaText = Cp1250ToJavaString(env, text);
    env->SetObjectField(m_pPeer, field->m_pFieldId, javaText);
    // The peer's field now keeps the string alive, so the local reference can go.
    env->DeleteLocalRef(javaText);
}

void CGSObject::SetStringField(const CScriptField* field, const char* text)
{
    // A string_view can't be built from a null pointer, so null is replaced first.
    SetStringField(field, std::string_view(text ? text : ""));
}
