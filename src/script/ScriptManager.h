#pragma once

#include "core/RepeatedLines.h"
#include "script/HandlerTable.h"
#include "script/NativeTable.h"
#include "script/ScriptClass.h"

struct SHandlerBinding;

#include <jni.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CGSObject;
class CJavaCallWatch;
class CJavaTypeCache;
struct _jvmtiEnv;

// What a Java reference holds where a native expects a GameObject.
enum class EJavaObjectState
{
    Live,           // a GameObject whose ThisID names a live engine object
    Null,           // a null reference
    NotGameObject,  // an object of another Java class
    Detached,       // ThisID 0: the engine object was deleted, or the engine never made one
    Deleted,        // ThisID is a handle whose object is gone
    Foreign,        // ThisID is a live handle of something that is not a GameObject
};

// The name of the engine class that stands for an engine type id ("ControlObject" for 0x4000);
// "GameObject" for ids of no engine class.
const char* EngineTypeClassName(int32_t typeId);

// The Java VM host: owns the VM and the one JNI environment of the engine thread, through which
// every Java call of the engine is made; the registry of Java classes; the list of engine objects
// that own a Java peer; and the Java type cache. One per process, created before any Java call
// and deleted first at shutdown. Everything here runs on the engine thread.
class CScriptManager
{
public:
    CScriptManager();
    virtual ~CScriptManager();
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    // The host of the process; null before it is made and after it is deleted.
    // The engine's script manager (the engine record's), or null.
    static CScriptManager* Instance();

    // Starts the VM (class path "Java/") and makes the start-up registrations: GameObject, its
    // eleven base natives, handlers 1 and 2, the error stream into "crash.log", the type cache,
    // and the console commands "set" and "show" on Java objects' fields.
    // false only when the VM cannot be created; nothing of the host works then.
    bool Initialize();
    // Recording instead: no VM; the start-up registrations and every registrar run later make
    // records only (classes, natives with their descriptions, handler bindings), for the Java API
    // reference. Nothing reaches Java, and no object can be made.
    void StartRecording();
    bool IsRecording() const { return m_bRecording; }
    // Runs every subsystem's registrar in the fixed order, then scans "Java/" (not when
    // recording).
    void RegisterJavaClasses();

    // The VM library this process loaded (resolved path), "" before one was loaded; and the
    // running VM's name and version ("OpenJDK 64-Bit Server VM 17.0.11+9-..."), "" before it
    // started. The program names both once at start-up.
    static const std::string& GetVmLibraryPath();
    // Each VM library that was there but could not be loaded, as "path (the loader's reason)", in
    // the order tried: what a process short of memory or a damaged runtime meets.
    static const std::vector<std::string>& GetVmLoadFailures();
    // For a process that ends without the VM's own exit (_exit on a stop signal the engine thread
    // cannot answer): removes the socket of the VM's attach listener, which that exit removes.
    static void RemoveAttachSocket();
    // SIGQUIT's answer: where the engine thread is and the stacks of every Java thread, into
    // crash.log from the call watch's thread (JavaCallWatch.h); false when no VM runs. Any thread.
    static bool RequestThreadDump();
    // Where the engine thread is, in words, with the call into Java it has been in for a while:
    // "running its frames, in a call into Java (OnFrame of MyGame)". Any thread.
    static std::string DescribeEngineThread();
    const std::string& GetVmVersion() const { return m_sVmVersion; }
    // Why the VM cannot load the class of that name, in the VM's words (the Throwable's text, such
    // as "java.lang.UnsupportedClassVersionError: ..."); "" when it loads or the VM is not there.
    // Start-up uses it to explain a missing game class.
    std::string ExplainClassLoadFailure(const char* name);

    JNIEnv* GetEnv() const { return m_pEnv; }
    JavaVM* GetVM() const { return m_pVM; }
    CJavaTypeCache* GetTypeCache() const { return m_pTypeCache; }
    // The watch over the engine thread's calls into Java (JavaCallWatch.h); null without a VM.
    CJavaCallWatch* GetCallWatch() const { return m_pCallWatch; }
    bool IsReady() const { return m_bReady; }

    // Reports and clears a pending Java exception: "JVM EXCEPTION " with what was thrown, its
    // message and where, as one console line, and the stack trace in "crash.log". The same
    // exception thrown again at the same place is counted and said once a second ("... 60 more
    // times") instead. Cheap when nothing is pending; called after every Java call.
    void CheckJavaException()
    {
        if (m_pEnv && m_pEnv->ExceptionCheck()) [[unlikely]]
            ReportJavaException();
    }

    // Says the counted repeats of exceptions, and the count of natives called on Java threads
    // past the ones named, that are due (a second after they were last said), or all of them.
    // Cheap when nothing is counted; the game calls it every frame.
    void FlushRepeatedReports(bool all = false);

    // "Class.method" or "Class.method::line" of the Java method that called the running native;
    // "" before start-up has finished. The text stays valid until the next query.
    const char* GetJavaCallerLocation(bool withLine);
    // For a native called on another Java thread, through that thread's environment: the same
    // caller text, and the thread's name and id (0 when they cannot be read).
    std::string GetThreadCallerLocation(JNIEnv* env, bool withLine);
    std::string GetJavaThreadName(JNIEnv* env, int64_t& id);

    // The Java class name of an object or a class (Class.getName), cut to fit; the length copied.
    // The one-argument forms use the shared 1024-byte text buffer, overwritten by the next use.
    size_t GetObjectClassName(jobject object, char* buffer, size_t bufferSize);
    const char* GetObjectClassName(jobject object);
    size_t GetClassName(jclass classRef, char* buffer, size_t bufferSize);
    const char* GetClassName(jclass classRef);
    // A Java string's text as UTF-8 in the shared text buffer (cut to 1023 bytes at a character
    // boundary); "" for null.
    const char* CopyJavaText(jstring text);

    // Thin forwarders onto the engine thread's environment.
    jobject NewObject(jclass classRef, jmethodID constructor, ...);
    jobject CallObjectMethod(jobject object, jmethodID method, ...);
    jobject CallStaticObjectMethod(jclass classRef, jmethodID method, ...);
    void CallStaticVoidMethod(jclass classRef, jmethodID method, ...);
    jboolean CallStaticBooleanMethod(jclass classRef, jmethodID method, ...);
    void CallVoidMethod(jobject object, jmethodID method, ...);
    jlong CallLongMethod(jobject object, jmethodID method, ...);

    // --- Class registry -------------------------------------------------------------------------
    // A new record below the registered class parentName (typeId NoType inherits the parent's);
    // null and a report when the parent is not registered.
    CScriptClass* RegisterGSClass(const char* name, int32_t typeId, const char* parentName);
    // The existing record of the name, else a new one below parentName with the parent's type.
    CScriptClass* RegisterGSClass(const char* name, const char* parentName);
    // Registers an engine class of the fixed table (name, parent and type id) below its parent.
    CScriptClass* RegisterEngineClass(const char* name);
    CScriptClass* RegisterGSClassInternal(const char* name, CScriptClass* parent, int32_t typeId);
    // As above, but an existing record of the name is returned unchanged.
    CScriptClass* RegisterGSClassUnder(const char* name, CScriptClass* parent, int32_t typeId);
    CScriptClass* FindOrCreateClass(const char* name);
    CScriptClass* FindClass(const char* name) const;
    CScriptClass* FindClassByJClass(jclass classRef) const;
    CScriptClass* FindClassByReplicationId(int32_t number) const;
    // The records in registration order. A record stays where it is until it is removed.
    const std::list<CScriptClass>& GetClasses() const { return m_aClasses; }
    // Takes a record out of the registry and destroys it (the effect classes once they have
    // built their definitions): later searches no longer find it, and FindOrCreateClass of its
    // name makes a new bare record. False, nothing removed, for a record not in the registry or
    // one that is still the parent of another.
    bool RemoveClass(CScriptClass* record);
    // Replication over the registry: every record's replication class number becomes -1 (a
    // client learns the server's numbers); a client joins or leaves every replicated class.
    void ResetReplicationNumbers();
    void AddClientSlot();
    void RemoveClientSlot(size_t index);
    CScriptClass* GetGameObjectClass() const { return m_pGameObjectClass; }

    // The class scan: every "*.class" of the folder (sorted, "$" names skipped), each registered
    // below its nearest registered ancestor.
    void RegisterClassDirectory(const char* folder);
    CScriptClass* RegisterClassByName(const char* name);
    // Warns, once for the class, of a field it declares again that hides one of an engine class,
    // and of each method named like one of its handlers but of another signature (never called).
    void CheckGameClass(const CScriptClass& record);

    // --- Natives and handlers ------------------------------------------------------------------
    // Binds one native table entry on the class (a root record is made for an unregistered name)
    // and records it; entries without their own rule take objectRule. false, with the Java
    // exception reported, when the class declares no such native (or when recording).
    bool RegisterNative(const SNativeEntry& native, const char* className, int32_t objectRule = NativeObjectUnused);
    // Each entry of a table, in table order, each in a local frame of its own.
    void RegisterNativeTable(const char* className, int32_t objectRule, std::span<const SNativeEntry> natives);
    // A standard method record (handler id 0) appended to the class; null when the class lacks it.
    CScriptMethod* GetMethod(CScriptClass* record, const char* methodName, const char* signature);
    CScriptMethod* GetMethod(const char* className, const char* methodName, const char* signature);
    // Binds a Java method under a handler id; the record exists even when the class lacks the
    // method (objects look it up again on their own class).
    CScriptMethod* RegisterClassHandler(CScriptClass* record, uint8_t handlerId, const char* methodName,
                                        const char* signature);
    CScriptMethod* RegisterHandler(const char* className, uint8_t handlerId, const char* methodName,
                                   const char* signature);
    // Binds handler id on the class with the method and signature of the fixed handler table.
    CScriptMethod* BindHandler(uint8_t handlerId, const char* className);

    // Every native registration made, in order: the native-binding check, the guards' refusals
    // and the Java API reference read them. Records stay where they are.
    using SNativeRecord = ::SNativeRecord;
    const std::deque<SNativeRecord>& GetNativeRecords() const { return m_aNatives; }
    // Every fixed handler binding made through BindHandler, in order.
    const std::vector<const SHandlerBinding*>& GetBoundHandlers() const { return m_aBoundHandlers; }

    // --- Peers and fields ----------------------------------------------------------------------
    // Creates the Java peer of an engine object; with a null object a throw-away peer that only
    // runs the class's first-object initialisation.
    void CreateJavaPeer(CGSObject* object, CScriptClass* record);
    // Detaches and releases the peer: natives later called on the Java object find nothing.
    void DestroyJavaPeer(CGSObject* object);
    // The engine object behind a GameObject: null for null, for anything that is not a GameObject
    // and for a peer whose engine object is gone. Every native starts with it.
    CGSObject* GetNativeObject(JNIEnv* env, jobject javaObject) const;
    CGSObject* GetNativeObject(jobject javaObject) const { return GetNativeObject(m_pEnv, javaObject); }
    // The same, telling why there is none; handle is the ThisID read (0 when none was).
    EJavaObjectState ExamineNativeObject(JNIEnv* env, jobject javaObject, CGSObject*& object, int32_t& handle) const;
    // The objects with a Java peer, in the order their peers were made.
    const std::vector<CGSObject*>& GetLivePeers();

    CScriptField* GetFieldId(CScriptClass* record, const char* fieldName, int32_t typeIndex);
    CScriptField* GetFieldId(const char* className, const char* fieldName, int32_t typeIndex);
    // An existing record of the name, else as GetFieldId.
    CScriptField* FindOrGetFieldId(CScriptClass* record, const char* fieldName, int32_t typeIndex);
    // GameObject.RegisterField: declares a field of the class whose RegisterFields runs.
    void RegisterField(const char* fieldName, const char* typeName);

    CScriptClass* GetFieldRegistrationClass() const { return m_pFieldRegistrationClass; }
    CScriptClass* GetReplicationInitClass() const { return m_pReplicationInitClass; }
    CScriptField* GetThisIDField() const { return m_pThisIDField; }
    jclass GetGameObjectJClass() const { return static_cast<jclass>(m_pGameObjectClass ? m_pGameObjectClass->m_pClass : nullptr); }

    // CrashLogStream.WriteToCrashLog: the VM's System.err and System.out into "crash.log", a
    // whole line an entry. Runs on whichever Java thread prints.
    static void JNICALL JAVA_WriteToCrashLog(JNIEnv* env, jobject self, jbyteArray bytes, jint length);

    static constexpr size_t SharedTextSize = 1024;
    static constexpr size_t CallerLocationSize = 256;
    // Exceptions whose stack traces wait for the thread to unwind; more are said as a line alone.
    static constexpr size_t MaxDeferredTraces = 16;

private:
    void ReportJavaException();
    // "java.lang.X: message at Class.method(File.java:7)": what was thrown and where. Where the
    // thread cannot run Java (its stack exhausted by deep re-entry), the class and the message as
    // the VM holds them, and javaRan false.
    std::string DescribeJavaException(jthrowable exception, bool& javaRan);
    // "java.lang.X" of a thrown object, or "", without running Java code (the tool interface).
    std::string ThrownClassName(jthrowable exception);
    // "Class.method(File.java:7)" of the innermost Java method the engine thread runs, or "",
    // without running Java code.
    std::string InnermostJavaFrame();
    // Stack traces that could not be printed where the exception was caught, printed once the
    // thread has unwound (FlushRepeatedReports); the line alone when even then they cannot be.
    void PrintDeferredTraces();
    static void SayRepeatedException(const std::string& line, int repeats);
    // "set" and "show" Class.Field (ConsoleFieldCommands.cpp).
    static void RegisterFieldConsoleCommands();
    // A new record of the name with its class reference (reported when the VM lacks the class).
    CScriptClass& AppendRecord(const char* name);
    // A new record of the name with that class (a local reference, or null).
    CScriptClass& AppendRecordOf(const char* name, jclass classRef);
    // The class of that name (a local reference), or null with "Class %s not found!" and, when
    // the class is there but does not load, why.
    jclass LoadJavaClass(const char* name);
    // Why the VM threw failure loading the class of that name, with its causes ("" when the
    // class simply does not exist).
    std::string DescribeClassLoadFailure(jthrowable failure, const char* name);
    // Causes of a class load failure described, the failure itself counted.
    static constexpr int MaxDescribedCauses = 4;
    bool StartVM();
    // System.err and System.out of the VM into "crash.log".
    void RedirectSystemErr();
    void RegisterCrashLogNative();
    bool FetchJvmti();
    std::string CallerLocation(JNIEnv* env, jobject thread, bool withLine);  // null: the calling thread
    std::string ClassNameOf(JNIEnv* env, jclass classRef);
    // GameObject.SetThisID(id) on a peer of the class record (null: not known).
    void CallSetThisID(jobject peer, const CScriptClass* record, int32_t id);
    // The record's SPeerSetup, looked up once.
    const CScriptClass::SPeerSetup& PeerSetup(CScriptClass& record);


    CScriptClass* m_pFieldRegistrationClass = nullptr;
    JavaVM* m_pVM = nullptr;
    JNIEnv* m_pEnv = nullptr;
    CJavaTypeCache* m_pTypeCache = nullptr;
    std::list<CScriptClass> m_aClasses;
    // The first record of each name, as FindClass finds it (a join looks a class up by name for
    // each object it makes).
    std::unordered_map<std::string_view, CScriptClass*> m_ClassesByName;
    // An object whose peer goes leaves an empty place (a search and a shift for each would make
    // a level's delete cost the square of its objects); the places are closed up before the list
    // is handed out, and whenever they are more than half of it.
    std::vector<CGSObject*> m_aLivePeers;
    size_t m_uLivePeerGaps = 0;
    void CloseLivePeerGaps();
    CScriptField* m_pThisIDField = nullptr;
    CScriptMethod* m_pSetThisIDMethod = nullptr;
    CScriptMethod* m_pRegisterFieldsMethod = nullptr;
    jmethodID m_pClassGetName = nullptr;
    CScriptClass* m_pReplicationInitClass = nullptr;
    jmethodID m_pPrintStackTrace = nullptr;
    jmethodID m_pGetStackTrace = nullptr;
    jmethodID m_pObjectToString = nullptr;
    jfieldID m_pDetailMessage = nullptr;  // Throwable.detailMessage, read without running Java
    CRepeatedLines m_ExceptionRepeats;
    struct SDeferredTrace
    {
        jobject m_pException;  // global reference
        std::string m_sLine;
    };
    std::vector<SDeferredTrace> m_aDeferredTraces;
    jobject m_pMainThread = nullptr;
    bool m_bReady = false;

    CScriptClass* m_pGameObjectClass = nullptr;
    int32_t m_iReplicationClassCounter = 0;
    _jvmtiEnv* m_pJvmti = nullptr;
    std::once_flag m_JvmtiFetched;  // a native refused on another thread may ask first
    CJavaCallWatch* m_pCallWatch = nullptr;
    std::string m_sVmVersion;
    std::deque<SNativeRecord> m_aNatives;
    std::vector<const SHandlerBinding*> m_aBoundHandlers;
    bool m_bRecording = false;
    char m_szCallerLocation[CallerLocationSize] = {};
    char m_szSharedText[SharedTextSize] = {};
};

// The class names of a class folder's files ("Name.class", any case), in the order the scan
// registers them: by upper-cased name, byte by byte (then by name). Names with "$" (inner and
// anonymous classes) and files without a name before ".class" are left out.
std::vector<std::string> ClassScanOrder(const std::vector<std::string>& files);

// The engine object behind a Java GameObject; null as CScriptManager::GetNativeObject.
CGSObject* FindNativeObject(JNIEnv* env, jobject javaObject);
// The same as the native's own type. The running native's own object, which its guard found, is
// answered inline: nearly every native asks for it first.
template <class T> [[gnu::always_inline]] inline T* GetNativeObject(JNIEnv* env, jobject javaObject)
{
    if (CNativeCall* call = CNativeCall::Running(); call && call->IsSelf(javaObject)) [[likely]]
        return static_cast<T*>(call->GetSelfObject(env));
    return static_cast<T*>(FindNativeObject(env, javaObject));
}
