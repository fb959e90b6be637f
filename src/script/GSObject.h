#pragma once

#include "script/EngineObject.h"
#include "script/ScriptClass.h"
#include "script/ScriptTypes.h"

#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

class CObjectMessage;
class CReplicationState;
class CScriptManager;
class CTimeHandlerList;

// An engine object bound to a Java GameObject: its class record, its Java peer, the current Java
// State object and the per-object cache of handler records through which the engine calls Java.
// Every object Java code can see derives from it. Runs on the engine thread only.
class CGSObject : public CSerializableObject
{
public:
    // Registration flags: which engine lists hold the object (cleaned up by the destructor).
    static constexpr uint16_t RegisteredInput = 1;
    static constexpr uint16_t RegisteredTimeHandlers = 2;
    static constexpr uint16_t RegisteredFreeMessages = 4;
    // The net role of an object that replication does not know.
    static constexpr int NetRoleNone = 4;

    // With a class record (the object factory, replication). noPeer keeps a MeshObject without
    // a Java peer; any other class always gets one.
    explicit CGSObject(CScriptClass* classRecord, bool noPeer = false);
    // By class name; an unregistered name gets a bare record.
    explicit CGSObject(const char* className, bool noPeer = false);
    // By class name, registered on demand below the named base class.
    CGSObject(const char* className, const char* baseClassName, bool noPeer = false);
    ~CGSObject() override;

    // Caches the OnFrame and OnPostUpdate records, then calls Java OnCreate.
    void InitObject() override;
    bool IsKindOf(int type) const override { return type == EngineTypeGameObject || CSerializableObject::IsKindOf(type); }
    // Chunk 23 names the object's Java class (in host mode the one its file named).
    std::string GetSavedClassName() const override;
    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // The orderly end before deletion: Java OnDestroy, and out of the level's grid.
    void Destroy();
    // True from Destroy on: the object is on its way out, and walks over engine lists skip it.
    bool IsDestroying() const { return m_bDestroying; }
    // The object or its level is on its way out: walks inside a level, and every walk that calls
    // Java, pass over it. A level deleted from a handler stays in memory with its objects until
    // the walk is over, but nothing of it may run in the meantime.
    bool IsDoomed() const { return m_bDestroying || (m_pLevel && m_pLevel->m_bDestroying); }
    // Asks the processor for the handler records and the destroying mark, which every walk of
    // the level's update reads, a few objects before the walk reaches this one.
    void PrefetchHandlers() const
    {
        __builtin_prefetch(&m_pOnFrame);
        __builtin_prefetch(&m_bDestroying);
    }
    // The flag alone: an object pass tests it before anything else of the object.
    void PrefetchDestroying() const { __builtin_prefetch(&m_bDestroying); }
    // The end of an object (GameObject.delete): Destroy, then free the object, or only detach it while a
    // CDeferredDeleteScope is open (freed when the outermost one closes). Objects Java deletes in
    // OnDestroy (the level, the parent) are freed after this one, never under it.
    void Delete();

    // --- Identity ------------------------------------------------------------------------------
    // The handle Java holds in ThisID; names this object until it is deleted, never 0.
    int32_t GetHandle() const { return m_iHandle; }
    CScriptClass* GetClass() const { return m_pClass; }
    jobject GetPeer() const { return m_pPeer; }
    void SetPeer(jobject peer) { m_pPeer = peer; }
    jobject GetStateObject() const { return m_pState; }
    // Keeps a global reference of state (or none for null) and re-resolves every cached handler.
    void SetStateObject(jobject state);
    const std::string& GetName() const { return m_sName; }  // cp1250 bytes, as saved
    void SetName(std::string_view name) { m_sName = name; }
    int32_t GetObjectId() const { return m_iObjectId; }
    void SetObjectId(int32_t id) { m_iObjectId = id; }
    int32_t GetObjectNumber() const { return m_iObjectNumber; }
    void SetObjectNumber(int32_t number) { m_iObjectNumber = number; }

    // --- Level, registrations, replication ------------------------------------------------------
    void SetLevel(CGSObject* level) { m_pLevel = level; }
    // The object itself when it is a level, else its owning level (null outside any level). Levels
    // are held as the CGSObject they are; the world casts to its level class.
    CGSObject* GetLevel() { return IsKindOf(EngineTypeModule) ? this : m_pLevel; }
    // A level's timed Java calls; null for anything that is not a level.
    virtual CTimeHandlerList* GetTimeHandlers() { return nullptr; }
    void SetRegisteredFlag(uint16_t bits) { m_uRegisteredFlags = uint16_t(m_uRegisteredFlags | bits); }
    void ClearRegisteredFlag(uint16_t bits) { m_uRegisteredFlags = uint16_t(m_uRegisteredFlags & ~bits); }
    uint16_t GetRegisteredFlags() const { return m_uRegisteredFlags; }
    CReplicationState* GetReplicationState() const { return m_pReplicationState; }
    void SetReplicationState(CReplicationState* state) { m_pReplicationState = state; }
    void SetNetRole(int role);
    int GetNetRole() const;
    void NetActivate();
    void NetDeactivate();
    void LocalActivate();
    void LocalDeactivate();
    uint8_t GetActivationBits() const { return m_uActivation; }
    void LeaveLevel();
    void ReturnToLevel();

    // --- Engine object messages (ObjectMessages.cpp) ---------------------------------------------
    // An incoming engine message (id below 0x80): its payload is read and the message ended; ids
    // 0 and 1 play an animation on a mesh object, 4 prints its two test values, others are
    // ignored.
    void OnEngineMessage(uint8_t id, CObjectMessage& message);
    // Senders through the replication manager of the object's level; nothing without one. The
    // animation messages go only from a server.
    void SendPlayAnimMessage(int32_t animation, int32_t loops);
    void SendPlayAnimByNameMessage(const std::string& element, const std::string& animation, int32_t loops);
    void SendTestMessage(uint8_t id);
    // What the animation messages play; only mesh objects play anything.
    virtual void PlayAnimFromMessage(int32_t /*animation*/, int32_t /*loops*/) {}
    virtual void PlayAnimByNameFromMessage(const std::string& /*element*/, const std::string& /*animation*/,
                                           int32_t /*loops*/)
    {
    }

    // --- Handler dispatch ----------------------------------------------------------------------
    // Per-frame handlers through the records cached by InitObject; nothing before it. An object
    // whose class lacks one holds its record only from its first State on.
    void CallOnFrame();
    void CallOnPostUpdate();
    // Whether any object holds an OnFrame (OnPostUpdate) record: a walk that only hands out that
    // handler has nothing to do while none does.
    static bool AnyHoldsOnFrame() { return s_iOnFrameHolders > 0; }
    static bool AnyHoldsOnPostUpdate() { return s_iOnPostUpdateHolders > 0; }
    // Calls the void Java method bound under id (on the State object when it overrides it), with
    // the handler signature's arguments; floats travel as doubles. No peer, no record or no
    // method: no call. A Java exception is reported and cleared. The id (0..255) is taken as an
    // int: va_start after a parameter that undergoes promotion is undefined.
    void CallHandler(int handlerId, ...);
    void CallHandlerRecord(CScriptMethod* record, ...);
    void CallHandlerByName(const char* methodName, ...);

    // Cache lookups. GetHandlerBy* copy the class chain's record into the cache; the Lookup and
    // Find forms look in the cache first; Resolve re-binds an entry to the current State object.
    CScriptMethod* GetHandlerById(uint8_t handlerId);
    CScriptMethod* GetHandlerByName(const char* methodName);
    CScriptMethod* LookupHandlerById(uint8_t handlerId);
    CScriptMethod* LookupHandlerByIdNoResolve(uint8_t handlerId);
    CScriptMethod* FindCachedHandler(const char* methodName);
    CScriptMethod* FindCachedHandlerById(uint8_t handlerId);
    CScriptMethod* FindHandler(const char* methodName);
    CScriptMethod* FindHandlerNoResolve(const char* methodName);
    void ResolveStateHandler(CScriptMethod* record)
    {
        if (record && record->m_bReresolve) [[unlikely]]
            ResolveStateMethod(record);
    }
    void InvalidateHandlers();
    // Whether the object's class binds a method under the handler id, its State object aside: what
    // its handler cache would bind (the record of the class chain, or the class's own method of
    // that name where the record's class lacks it). Walks the class chain: callers keep the answer
    // for the class.
    bool ClassBindsHandler(uint8_t handlerId);
    // Calls of the cached handler do nothing until the next State change.
    void IgnoreHandler(const char* methodName);
    size_t GetHandlerCacheSize() const { return m_aHandlerCache.size(); }

    // Typed calls of the peer's own method (the State object is not consulted), by record or by
    // name in the class chain. No peer, unknown name or no method id: the zero value.
    void CallVoidMethod(CScriptMethod* method, ...);
    void CallVoidMethod(const char* methodName, ...);
    uint16_t CallCharMethod(CScriptMethod* method, ...);
    uint16_t CallCharMethod(const char* methodName, ...);
    int8_t CallByteMethod(CScriptMethod* method, ...);
    int8_t CallByteMethod(const char* methodName, ...);
    int32_t CallIntMethod(CScriptMethod* method, ...);
    int32_t CallIntMethod(const char* methodName, ...);
    int64_t CallLongMethod(CScriptMethod* method, ...);
    int64_t CallLongMethod(const char* methodName, ...);
    int16_t CallShortMethod(CScriptMethod* method, ...);
    int16_t CallShortMethod(const char* methodName, ...);
    float CallFloatMethod(CScriptMethod* method, ...);
    float CallFloatMethod(const char* methodName, ...);
    double CallDoubleMethod(CScriptMethod* method, ...);
    double CallDoubleMethod(const char* methodName, ...);
    bool CallBooleanMethod(CScriptMethod* method, ...);
    bool CallBooleanMethod(const char* methodName, ...);
    // The class's SetStateNoEnter(String) with the text (cp1250).
    void CallStateNoEnter(const char* text);

    // --- Java fields of the peer ---------------------------------------------------------------
    // No peer, no field or a null String: 0, false or "". Setters then write nothing. Strings are
    // cp1250 bytes on the engine side.
    uint16_t GetCharField(const CScriptField* field) const;
    int8_t GetByteField(const CScriptField* field) const;
    int32_t GetIntField(const CScriptField* field) const;
    int64_t GetLongField(const CScriptField* field) const;
    int16_t GetShortField(const CScriptField* field) const;
    float GetFloatField(const CScriptField* field) const;
    double GetDoubleField(const CScriptField* field) const;
    bool GetBooleanField(const CScriptField* field) const;
    std::string GetStringField(const CScriptField* field) const;
    uint16_t GetCharFieldByName(const char* name) const { return GetCharField(FieldByName(name)); }
    int8_t GetByteFieldByName(const char* name) const { return GetByteField(FieldByName(name)); }
    int32_t GetIntFieldByName(const char* name) const { return GetIntField(FieldByName(name)); }
    int64_t GetLongFieldByName(const char* name) const { return GetLongField(FieldByName(name)); }
    int16_t GetShortFieldByName(const char* name) const { return GetShortField(FieldByName(name)); }
    float GetFloatFieldByName(const char* name) const { return GetFloatField(FieldByName(name)); }
    double GetDoubleFieldByName(const char* name) const { return GetDoubleField(FieldByName(name)); }
    bool GetBooleanFieldByName(const char* name) const { return GetBooleanField(FieldByName(name)); }
    std::string GetStringFieldByName(const char* name) const { return GetStringField(FieldByName(name)); }
    void SetCharField(const CScriptField* field, uint16_t value);
    void SetByteField(const CScriptField* field, int8_t value);
    void SetIntField(const CScriptField* field, int32_t value);
    void SetLongField(const CScriptField* field, int64_t value);
    void SetShortField(const CScriptField* field, int16_t value);
    void SetFloatField(const CScriptField* field, float value);
    void SetDoubleField(const CScriptField* field, double value);
    void SetBooleanField(const CScriptField* field, bool value);
    void SetStringField(const CScriptField* field, std::string_view text);
    void SetStringField(const CScriptField* field, const char* text);
    void SetStringFieldByName(const char* name, std::string_view text) { SetStringField(FieldByName(name), text); }

    // The file whose chunks above 10000 are handed to Java OnLoadChunk; the level loader sets it
    // while it reads a level file.
    static void SetLoadingPath(std::string_view path);
    // That file; "" when no level file is being read.
    static const std::string& GetLoadingPath();

    // The base GameObject natives, registered by the host at start-up.
    static void RegisterBaseNatives(CScriptManager& manager);
    static void JAVA_StateChanged(JNIEnv* env, jobject self, jobject state);
    static void JAVA_IgnoreHandler(JNIEnv* env, jobject self, jstring handlerName);
    static void JAVA_Log(JNIEnv* env, jobject self, jstring text);
    static void JAVA_LogD(JNIEnv* env, jobject self, jstring text);
    static void JAVA_LogDL(JNIEnv* env, jobject self, jstring text);
    static void JAVA_LogLine(JNIEnv* env, jobject self, jstring text);
    static void JAVA_CrashLog(JNIEnv* env, jobject self, jstring text);
    static void JAVA_delete(JNIEnv* env, jobject self);
    static void JAVA_RegisterField(JNIEnv* env, jobject self, jstring fieldName, jstring typeName);
    static jstring JAVA_GetName(JNIEnv* env, jobject self);
    static void JAVA_SetName(JNIEnv* env, jobject self, jstring name);

    // The natives of the object model (ObjectModelNatives.cpp): the object's level, call methods
    // and handlers called by name or id; and the replication sets a class declares.
    static void RegisterObjectModelNatives();
    static void RegisterReplicationSetNatives();
    static jobject JAVA_GetModule(JNIEnv* env, jobject self);
    static int32_t JAVA_RegisterCallMethod(JNIEnv* env, jobject self, jstring methodName);
    static void JAVA_CallMethodIn(JNIEnv* env, jobject self, jstring methodName, float seconds);
    static void JAVA_CallMethodEvery(JNIEnv* env, jobject self, jstring methodName, float seconds);
    static void JAVA_CallMethodInHandle(JNIEnv* env, jobject self, int32_t handle, float seconds);
    static void JAVA_CallMethodEveryHandle(JNIEnv* env, jobject self, int32_t handle, float seconds);
    static void JAVA_FreezeCallMethods(JNIEnv* env, jobject self);
    static void JAVA_UnfreezeCallMethods(JNIEnv* env, jobject self);
    static void JAVA_CallHandlerWithParams(JNIEnv* env, jobject self, jstring methodName, jobject params);
    static void JAVA_CallHandler(JNIEnv* env, jobject self, jstring methodName);
    static void JAVA_CallHandlerById(JNIEnv* env, jobject self, int32_t handlerId);
    static int32_t JAVA_GetHandlerID(JNIEnv* env, jobject self, jstring methodName);
    static void JAVA_DisableCallMethods(JNIEnv* env, jobject self);
    static void JAVA_DisableCallMethod(JNIEnv* env, jobject self, jstring methodName);
    static void JAVA_DisableCallMethodHandle(JNIEnv* env, jobject self, int32_t handle);
    static int32_t JAVA_NewReplicationSet(JNIEnv* env, jobject self, jstring fieldList);
    static int32_t JAVA_NewReplicationSetReliable(JNIEnv* env, jobject self, jstring fieldList);
    static int32_t JAVA_NewReplicationSetAlways(JNIEnv* env, jobject self, jstring fieldList);

private:
    void Construct(CScriptClass* classRecord, bool noPeer);
    void SetFrameHandlers(CScriptMethod* onFrame, CScriptMethod* onPostUpdate);
    // The per-frame handlers the object answers, those it holds kept: through its class, or
    // through its State once it has one.
    void BindFrameHandlers();
    CScriptMethod* FrameHandler(uint8_t handlerId);
    CScriptMethod* CacheCopy(const CScriptMethod& source);
    // The class method a handler record binds for this object: the record's own, else the one of
    // the object's class, looked up once for the class.
    jmethodID OwnClassMethod(const CScriptMethod& source);
    void ResolveStateMethod(CScriptMethod* record);
    void InvokeHandler(CScriptMethod* record, va_list arguments);
    void InvokeVoid(CScriptMethod* method, va_list arguments);
    CScriptMethod* MethodByName(const char* methodName) const;
    const CScriptField* FieldByName(const char* name) const;
    bool ReadFieldValues(FILE* file, uint16_t id, int size);
    void LoadJavaChunk(FILE* file, uint16_t id, int size);
    void StoreFieldValue(int type, const std::string& name, const void* value);

    static inline int32_t s_iNextObjectNumber = 0;
    static inline int32_t s_iOnFrameHolders = 0;
    static inline int32_t s_iOnPostUpdateHolders = 0;

    int32_t m_iObjectId = 0;
    CScriptClass* m_pClass = nullptr;
    // Entries never move: pointers stay valid. A list, not a deque: an object with no handler
    // looked up yet holds no memory for them (a deque takes over half a kilobyte at once).
    std::list<CScriptMethod> m_aHandlerCache;
    jobject m_pPeer = nullptr;
    jobject m_pState = nullptr;
    uint16_t m_uRegisteredFlags = 0;
    std::string m_sName;
    int32_t m_iObjectNumber = 0;
    CGSObject* m_pLevel = nullptr;
    CReplicationState* m_pReplicationState = nullptr;
    CScriptMethod* m_pOnFrame = nullptr;
    CScriptMethod* m_pOnPostUpdate = nullptr;
    uint8_t m_uActivation = 1;
    int32_t m_iHandle = 0;
    bool m_bDestroying = false;
    bool m_bDeleteDeferred = false;
    bool m_bFrameHandlersBound = false;  // InitObject has run
    // Where the object is in the lists that name it, so that it leaves them without a search: the
    // script host's live peers, and the objects waiting to be freed.
    size_t m_uLivePeerIndex = 0;
    size_t m_uPendingIndex = 0;

    friend class CDeferredDeleteScope;
    friend class CScriptManager;
};

// While one is open, GameObject.delete frees nothing: the object gets its Java OnDestroy, leaves
// its grid, and loses its Java peer and handle at once (natives see it gone), but its memory and
// its places in engine lists stay until the outermost scope closes. Code that walks lists of
// objects and calls Java on the way opens one, so that a Java handler deleting any object, its
// own included, never frees an element under the walk. Objects waiting to be freed answer
// IsDestroying. Scopes nest; main thread only.
class CDeferredDeleteScope
{
public:
    CDeferredDeleteScope() { ++s_iDepth; }
    ~CDeferredDeleteScope();
    CDeferredDeleteScope(const CDeferredDeleteScope&) = delete;
    CDeferredDeleteScope& operator=(const CDeferredDeleteScope&) = delete;

    static bool IsOpen() { return s_iDepth > 0; }
    static size_t PendingCount() { return s_uPendingCount; }

private:
    friend class CGSObject;

    // Frees the objects waiting: other objects first, then levels, so that a level never goes
    // before an object that names it as its level.
    static void FreePending();
    static void AddPending(CGSObject* object);
    // A waiting object freed by other means (its level freeing it) leaves its place empty.
    static void ForgetPending(CGSObject* object);

    static inline int s_iDepth = 0;
    // In the order they were deleted; a freed one leaves an empty place until the outermost
    // FreePending closes the gaps, so that freeing n objects costs n, not n squared.
    static inline std::vector<CGSObject*> s_aPending;
    static inline size_t s_uPendingCount = 0;
    static inline int s_iFreeing = 0;
};
