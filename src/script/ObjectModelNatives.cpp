// The GameObject natives of the object model: the object's level, methods called later or every
// so many seconds (the level's time handlers), handlers called by name or by id; and the
// replication sets a class declares in its ReplicationInit.
#include "script/GSObject.h"

#include "core/Log.h"
#include "platform/HandleTable.h"
#include "script/JavaText.h"
#include "script/ScriptManager.h"
#include "script/TimeHandlerList.h"

#include <jni.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace
{
// Method names longer than this name no method a game declares.
constexpr size_t MaxMethodName = 255;

// The two signatures a call by name may meet: no arguments, or one HandlerParams. BindByName gives
// one of them to a new record, and CallableByName accepts no others.
constexpr const char* CallMethodSignature = "()V";
constexpr const char* NamedHandlerSignature = "(LHandlerParams;)V";

// The level's time handlers of the native's object; null, and the refusal, when it is in none.
CTimeHandlerList* TimeHandlersOf(CGSObject* object)
{
    // A null object gives null without a refusal from here; the message below is for an object
    // that exists but has no level, or whose level has no handler list. Callers just return on
    // null.
    CGSObject* level = object ? object->GetLevel() : nullptr;
    CTimeHandlerList* list = level ? level->GetTimeHandlers() : nullptr;
    if (object && !list)
        RefuseNativeCall("the object is in no level, and call methods run in a level");
    return list;
}

// A method name argument: bounded, and fit for JNI; false after the refusal.
bool MethodNameArgument(JNIEnv* env, jstring text, std::string& name)
{
    // The length is tested before the characters, so the second refusal below never prints a name
    // longer than MaxMethodName.
    if (!JavaStringToUtf8Bounded(env, text, MaxMethodName, name))
    {
        RefuseNativeCall("the method name is longer than %zu bytes", MaxMethodName);
        return false;
    }
    if (!IsJniName(name))
    {
        RefuseNativeCall("\"%s\" cannot name a Java method", name.c_str());
        return false;
    }
    return true;
}

// A number of seconds argument; false after the refusal for NaN. An entry is due when the time
// since its start is at least its interval: never for +infinity (kept as FLT_MAX, which no game
// time reaches), at once for -infinity as for every interval of 0 or less (kept as 0, which a
// repeating entry also meets at every update).
bool SecondsArgument(float& seconds)
{
    // Tested first because NaN equals neither infinity: it would pass both comparisons below
    // unchanged and reach the list as an interval that no elapsed time can be compared with.
    if (std::isnan(seconds))
    {
        RefuseNativeCall("%f is not a number of seconds", double(seconds));
        return false;
    }
    // The argument is changed in place, and only for the two infinities: 2.5 or -1 leaves as it
    // came.
    if (seconds == INFINITY)
        seconds = FLT_MAX;
    else if (seconds == -INFINITY)
        seconds = 0.0f;
    return true;
}

// Calls by name pass at most a HandlerParams: a method bound with other arguments would get
// whatever the stack holds. False after the refusal.
bool CallableByName(const CScriptMethod* method)
{
    // Compares the text of the signatures. Both forms pass whichever native asks, so a method
    // bound as ()V by RegisterCallMethod can also be called through CallHandler.
    if (method->m_sSignature == CallMethodSignature || method->m_sSignature == NamedHandlerSignature)
        return true;
    RefuseNativeCall("%s is bound as %s%s, and a call by name passes no arguments but a HandlerParams",
                     method->m_sName.c_str(), method->m_sName.c_str(), method->m_sSignature.c_str());
    return false;
}

// The class-level record of the name in the object's class chain; bound under handler id 127
// with the signature when the chain has none.
CScriptMethod* BindByName(CGSObject* object, const std::string& name, const char* signature)
{
    // Null here comes without a refusal: the object has no class record, or there is no script
    // manager to bind through.
    CScriptClass* record = object->GetClass();
    CScriptManager* manager = CScriptManager::Instance();
    if (!record || !manager)
        return nullptr;
    CScriptMethod* method = record->FindMethodByName(name.c_str());
    // The signature matters only when a new record is made. A record found in the chain keeps the
    // one it was bound with, which is why callers that go on to run the method check
    // CallableByName afterwards.
    if (!method)
        method = manager->RegisterClassHandler(record, HandlerBoundByName, name.c_str(), signature);
    return method;
}

// The object's handler-cache entry of a call method, bound by name as RegisterCallMethod binds
// it; null after the refusal.
CScriptMethod* CallMethodOf(JNIEnv* env, CGSObject* object, jstring javaName)
{
    std::string name;
    if (!MethodNameArgument(env, javaName, name))
        return nullptr;
    // Two records are involved: the class-level one, bound first so that the name is known to the
    // class, and the object's own cache entry, which is what the time handler list is given.
    CScriptMethod* bound = BindByName(object, name, CallMethodSignature);
    if (!bound || !CallableByName(bound))
        return nullptr;
    // The cache is asked first, and GetHandlerByName runs only on a miss. JAVA_DisableCallMethod
    // finds the entry again through the same cache lookup, so both must work with the same record.
    CScriptMethod* entry = object->FindCachedHandler(name.c_str());
    if (!entry)
        entry = object->GetHandlerByName(name.c_str());
    // The entry is a record of its own and may carry another signature than the class-level one,
    // so it is checked as well.
    if (!entry || !CallableByName(entry))
        return nullptr;
    // Comes last so that it runs only for an entry that passed both signature checks.
    object->ResolveStateHandler(entry);
    return entry;
}

// A call-method handle of the list; null after the refusal for anything else.
CTimeHandlerList::SRegistration* RegistrationArgument(CTimeHandlerList* list, int32_t handle)
{
    // The list knows just its own registrations, so a handle from another level fails here
    // although the engine's table still holds it. The tests below only choose the message, from
    // narrow to wide: a call-method handle would also match HandleKindAny, so its own kind has to
    // be asked first.
    if (CTimeHandlerList::SRegistration* registration = list->FindRegistration(handle))
        return registration;
    if (EngineHandles().Get(handle, HandleKindCallMethod))
        RefuseNativeCall("call-method handle %d was registered in another level", int(handle));
    else if (EngineHandles().Get(handle, HandleKindAny))
        RefuseNativeCall("%d is not a call-method handle (a foreign handle)", int(handle));
    else
        RefuseNativeCall("call-method handle %d is stale or was never given (its registration is gone)", int(handle));
    return nullptr;
}

// Whether the record belongs to the class or one of its ancestors.
bool ChainHolds(const CScriptClass* record, const CScriptMethod* method)
{
    // Compares addresses, not names: a subclass can hold a copy of its parent's record, and a copy
    // with the same name is a different method here.
    for (const CScriptClass* ancestor = record; ancestor; ancestor = ancestor->m_pParent)
        for (const CScriptMethod& candidate : ancestor->m_aMethods)
            if (&candidate == method)
                return true;
    return false;
}

// The class-level record a GetHandlerID handle names, when it is one of the object's class
// chain; null after the refusal.
CScriptMethod* HandlerArgument(CGSObject* object, int32_t handlerId)
{
    // The kind is part of the lookup, so a call-method handle passed by mistake gives null instead
    // of being read as a CScriptMethod.
    auto* method = EngineHandles().GetAs<CScriptMethod>(handlerId, HandleKindHandler);
    if (!method)
    {
        if (EngineHandles().Get(handlerId, HandleKindAny))
            RefuseNativeCall("%d is not a handler id (a foreign handle)", int(handlerId));
        else
            RefuseNativeCall("handler id %d is stale or was never given by GetHandlerID", int(handlerId));
        return nullptr;
    }
    // A valid handle is not enough: the record must belong to this object's class or an ancestor,
    // or a method of an unrelated class would be called on the object.
    if (!ChainHolds(object->GetClass(), method))
    {
        RefuseNativeCall("handler id %d names %s of another class than %s", int(handlerId), method->m_sName.c_str(),
                         object->GetClass() ? object->GetClass()->m_sName.c_str() : "the object's");
        return nullptr;
    }
    return method;
}

// Gives the record's handle, adding it to the table on first use; later calls return the same
// number for as long as the table maps it back to this very record.
int32_t HandleOfMethod(CScriptMethod* method)
{
    // Parent records copied into a subclass carry the parent's handle: each record gets its own.
    if (method->m_iHandle && EngineHandles().Get(method->m_iHandle, HandleKindHandler) == method)
        return method->m_iHandle;
    // A copied record gets here with its parent's number, because the table answers the parent for
    // it. The copy's number is overwritten and the parent keeps its own.
    method->m_iHandle = EngineHandles().Add(method, HandleKindHandler);
    return method->m_iHandle;
}

// Common body of CallMethodIn and CallMethodEvery by name. The level, the seconds and the name are
// checked in that order, and nothing is flagged or added until all three have passed.
void CallMethodLater(JNIEnv* env, jobject self, jstring methodName, float seconds, bool repeat)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CTimeHandlerList* list = TimeHandlersOf(object);
    if (!list || !SecondsArgument(seconds))
        return;
    if (CScriptMethod* entry = CallMethodOf(env, object, methodName))
    {
        // Marks the object as having time handlers; the two DisableCallMethod natives clear the
        // mark when the list's removal answers true.
        object->SetRegisteredFlag(CGSObject::RegisteredTimeHandlers);
        list->Add(object, entry, seconds, repeat);
    }
}

// The same for a RegisterCallMethod handle. No name is bound here, since the registration already
// holds the entry; RegistrationArgument is called for its check and refusal, and AddByHandle then
// works from the number.
void CallRegisteredLater(JNIEnv* env, jobject self, int32_t handle, float seconds, bool repeat)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CTimeHandlerList* list = TimeHandlersOf(object);
    if (!list || !SecondsArgument(seconds) || !RegistrationArgument(list, handle))
        return;
    object->SetRegisteredFlag(CGSObject::RegisteredTimeHandlers);
    list->AddByHandle(handle, seconds, repeat);
}

// Runs the method at once, so unlike the delayed calls it needs no level. Binding makes sure the
// class has a record of the name before the object is asked to call it.
void CallNamedHandler(JNIEnv* env, jobject self, jstring methodName, jobject params)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    std::string name;
    if (!object || !MethodNameArgument(env, methodName, name))
        return;
    CScriptMethod* bound = BindByName(object, name, NamedHandlerSignature);
    // The bound record serves only for the signature check. The call itself goes by name, which
    // leaves it to the object whether its State answers instead.
    if (bound && CallableByName(bound))
        object->CallHandlerByName(name.c_str(), params);
}

int32_t NewReplicationSet(JNIEnv* env, jstring fieldList, int32_t mode)
{
    CScriptManager* manager = CScriptManager::Instance();
    // Set only while a class's ReplicationInit is being run, so it both tells whether the call is
    // allowed and names the class that receives the set.
    CScriptClass* record = manager ? manager->GetReplicationInitClass() : nullptr;
    if (!record)
    {
        RefuseNativeCall("replication sets are declared only in ReplicationInit");
        return -1;
    }
    // A field list longer than MaxReplicationList is cut to that length, not refused as a long
    // method name is. The result is the number of the new set.
    return record->CreateReplicationSet(
        JavaStringPrefixToUtf8(env, fieldList, CScriptClass::MaxReplicationList), mode);
}
}  // namespace

// Ties each Java method to its C++ function through one static table, then binds the two module
// handlers. A new native needs a row here as well as its function.
void CGSObject::RegisterObjectModelNatives()
{
    // Rows may share a Java name, as the three CallHandler rows do; the signature tells the
    // overloads apart and must match the C++ parameters. Argument numbers count the Java arguments
    // from 1: in CallMethodIn the name is 1 and the seconds are 2.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_GetModule>("GetModule", "()LModule;", "The level the object belongs to (a level: itself); null "
                                                           "outside any level"),
        Native<&JAVA_RegisterCallMethod>("RegisterCallMethod", "(Ljava/lang/String;)I",
                                         "A handle of the object's method of that name (()V) for CallMethodIn, "
                                         "CallMethodEvery and DisableCallMethod; -1 outside any level")
            .RefusedWith(-1),
        // After +infinity seconds never, after -infinity at once (SecondsArgument).
        Native<&JAVA_CallMethodIn>("CallMethodIn", "(Ljava/lang/String;F)V",
                                   "Calls the object's method of that name once, after the seconds of game time")
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_CallMethodEvery>("CallMethodEvery", "(Ljava/lang/String;F)V",
                                      "Calls the object's method of that name every so many seconds of game time, "
                                      "in place of an earlier request for it")
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_CallMethodInHandle>("CallMethodIn", "(IF)V",
                                         "Calls the method of a RegisterCallMethod handle once, after the seconds")
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_CallMethodEveryHandle>("CallMethodEvery", "(IF)V",
                                            "Calls the method of a RegisterCallMethod handle every so many seconds")
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_FreezeCallMethods>("FreezeCallMethods", "()V",
                                        "Stops the object's pending calls; each keeps the time it had left"),
        Native<&JAVA_UnfreezeCallMethods>("UnfreezeCallMethods", "()V",
                                          "Restarts the object's stopped calls with the time they had left"),
        Native<&JAVA_CallHandlerWithParams>("CallHandler", "(Ljava/lang/String;LHandlerParams;)V",
                                            "Calls the object's method of that name ((LHandlerParams;)V) at once, on "
                                            "its State when the State has it")
            .Nullable(2),
        Native<&JAVA_CallHandler>("CallHandler", "(Ljava/lang/String;)V",
                                  "Calls the object's method of that name at once with a null HandlerParams"),
        Native<&JAVA_CallHandlerById>("CallHandler", "(I)V",
                                      "Calls the method of a GetHandlerID id on the object; 0 calls nothing"),
        Native<&JAVA_GetHandlerID>("GetHandlerID", "(Ljava/lang/String;)I",
                                   "An id of the method of that name in the object's class, for CallHandler(int)"),
        Native<&JAVA_DisableCallMethods>("DisableCallMethods", "()V",
                                         "Cancels every pending call of the object; its RegisterCallMethod handles "
                                         "go stale"),
        Native<&JAVA_DisableCallMethod>("DisableCallMethod", "(Ljava/lang/String;)V",
                                        "Cancels the object's pending calls of the method of that name"),
        Native<&JAVA_DisableCallMethodHandle>("DisableCallMethod", "(I)V",
                                              "Cancels the pending calls of a RegisterCallMethod handle"),
    };
    // The table is registered whether or not a manager exists; only the two handler bindings below
    // need one.
    RegisterNativeTable("GameObject", EngineTypeGameObject, Natives);
    if (CScriptManager* manager = CScriptManager::Instance())
    {
        manager->BindHandler(HandlerOnActivateModule, "GameObject");
        manager->BindHandler(HandlerOnDeactivateModule, "GameObject");
    }
}

void CGSObject::RegisterReplicationSetNatives()
{
    // Called on the first object of a class, or on the throw-away object of the class scan, whose
    // engine object is none: these natives read the class being initialised, not the object.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_NewReplicationSet>("NewReplicationSet", "(Ljava/lang/String;)I",
                                        "In ReplicationInit: a set of fields replicated together (a list split at "
                                        "\",\" and \";\"); its number, -1 elsewhere")
            .WithoutObject()
            .RefusedWith(-1),
        Native<&JAVA_NewReplicationSetReliable>("NewReplicationSetReliable", "(Ljava/lang/String;)I",
                                                "As NewReplicationSet, the set sent reliably")
            .WithoutObject()
            .RefusedWith(-1),
        Native<&JAVA_NewReplicationSetAlways>("NewReplicationSetAlways", "(Ljava/lang/String;)I",
                                              "As NewReplicationSet, the set sent every time")
            .WithoutObject()
            .RefusedWith(-1),
    };
    // Kept apart from the main table because NativeObjectUnused is given for the whole table,
    // while the other GameObject natives work on the engine object behind self.
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}

// Java receives a fresh local reference, the kind a native method has to return, and the level's
// own reference to its peer stays with the level. Null when there is no level or it has no peer.
jobject CGSObject::JAVA_GetModule(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->GetPeer() ? env->NewLocalRef(level->GetPeer()) : nullptr;
}

// The handle belongs to the list of the object's present level; used from an object in another
// level it is refused by RegistrationArgument.
int32_t CGSObject::JAVA_RegisterCallMethod(JNIEnv* env, jobject self, jstring methodName)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CTimeHandlerList* list = TimeHandlersOf(object);
    CScriptMethod* entry = list ? CallMethodOf(env, object, methodName) : nullptr;
    if (!entry)
        return -1;
    const int32_t handle = list->Register(object, entry);
    // The list answers 0 when it could not get a handle, and Java is given -1 instead, the same
    // value as for the other failures.
    if (!handle)
    {
        RefuseNativeCall("the engine's handle table is full");
        return -1;
    }
    return handle;
}

void CGSObject::JAVA_CallMethodIn(JNIEnv* env, jobject self, jstring methodName, float seconds)
{
    CallMethodLater(env, self, methodName, seconds, false);
}

void CGSObject::JAVA_CallMethodEvery(JNIEnv* env, jobject self, jstring methodName, float seconds)
{
    CallMethodLater(env, self, methodName, seconds, true);
}

void CGSObject::JAVA_CallMethodInHandle(JNIEnv* env, jobject self, int32_t handle, float seconds)
{
    CallRegisteredLater(env, self, handle, seconds, false);
}

void CGSObject::JAVA_CallMethodEveryHandle(JNIEnv* env, jobject self, int32_t handle, float seconds)
{
    CallRegisteredLater(env, self, handle, seconds, true);
}

// Acts on the calls owned by this object alone; other objects in the same level keep running.
// UnfreezeCallMethods is the counterpart.
void CGSObject::JAVA_FreezeCallMethods(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    if (CTimeHandlerList* list = TimeHandlersOf(object))
        list->Pause(object);
}

void CGSObject::JAVA_UnfreezeCallMethods(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    if (CTimeHandlerList* list = TimeHandlersOf(object))
        list->Resume(object);
}

void CGSObject::JAVA_CallHandlerWithParams(JNIEnv* env, jobject self, jstring methodName, jobject params)
{
    CallNamedHandler(env, self, methodName, params);
}

void CGSObject::JAVA_CallHandler(JNIEnv* env, jobject self, jstring methodName)
{
    CallNamedHandler(env, self, methodName, nullptr);
}

void CGSObject::JAVA_CallHandlerById(JNIEnv* env, jobject self, int32_t handlerId)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    // 0 is what GetHandlerID answers on failure, so passing such a result straight on does nothing
    // and brings no refusal.
    if (!object || handlerId == 0)
        return;
    CScriptMethod* method = HandlerArgument(object, handlerId);
    // The signature is checked here because GetHandlerID hands out an id without looking at it.
    // The cast gives the null the type of a HandlerParams argument.
    if (method && CallableByName(method))
        object->CallHandlerRecord(method, static_cast<jobject>(nullptr));
}

// The id names the class-level record, not this object, so it also works on other objects whose
// class chain holds that record. A bad name or a failed binding gives 0.
int32_t CGSObject::JAVA_GetHandlerID(JNIEnv* env, jobject self, jstring methodName)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    std::string name;
    if (!object || !MethodNameArgument(env, methodName, name))
        return 0;
    CScriptMethod* method = BindByName(object, name, NamedHandlerSignature);
    return method ? HandleOfMethod(method) : 0;
}

void CGSObject::JAVA_DisableCallMethods(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    if (CTimeHandlerList* list = TimeHandlersOf(object))
        list->RemoveOwner(object);
}

// Looks only in the object's cache and binds nothing: a name that was never scheduled or
// registered has no call to cancel, and leaves without a refusal.
void CGSObject::JAVA_DisableCallMethod(JNIEnv* env, jobject self, jstring methodName)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CTimeHandlerList* list = TimeHandlersOf(object);
    std::string name;
    if (!list || !MethodNameArgument(env, methodName, name))
        return;
    CScriptMethod* entry = object->FindCachedHandler(name.c_str());
    // The mark is cleared only on a true answer from Remove; otherwise it stays as CallMethodLater
    // set it.
    if (entry && list->Remove(object, entry))
        object->ClearRegisteredFlag(RegisteredTimeHandlers);
}

void CGSObject::JAVA_DisableCallMethodHandle(JNIEnv* env, jobject self, int32_t handle)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CTimeHandlerList* list = TimeHandlersOf(object);
    if (!list || !RegistrationArgument(list, handle))
        return;
    if (list->RemoveByHandle(handle))
        object->ClearRegisteredFlag(RegisteredTimeHandlers);
}

// The three replication natives differ only in the mode they pass on. The object is left unnamed
// because the set goes to the class being initialised.
int32_t CGSObject::JAVA_NewReplicationSet(JNIEnv* env, jobject, jstring fieldList)
{
    return NewReplicationSet(env, fieldList, CReplicationSet::ModeUnreliable);
}

int32_t CGSObject::JAVA_NewReplicationSetReliable(JNIEnv* env, jobject, jstring fieldList)
{
    return NewReplicationSet(env, fieldList, CReplicationSet::ModeReliable);
}

int32_t CGSObject::JAVA_NewReplicationSetAlways(JNIEnv* env, jobject, jstring fieldList)
{
    return NewReplicationSet(env, fieldList, CReplicationSet::ModeAlways);
}
