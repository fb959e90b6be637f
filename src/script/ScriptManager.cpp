/*
 * Starts the Java VM in the process, binds the engine's base classes and natives to it, and
 * carries calls, text and exceptions between the two sides. Initialize creates the VM, registers
 * GameObject, sends Java's output streams to crash.log and then sets the ready flag that the stack
 * queries test. StartRecording makes the registrations without a VM. A Java exception goes through
 * ReportJavaException, which folds repeats and defers a trace that cannot be printed yet;
 * FlushRepeatedReports says what was held back. The destructor depends on its order: Java work
 * first, then the VM, then the records.
 */
#include "script/ScriptManager.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/HandleTable.h"
#include "platform/JavaRuntime.h"
#include "platform/Process.h"
#include "platform/SharedLibrary.h"
#include "script/EngineObject.h"
#include "script/GSObject.h"
#include "script/JavaCallWatch.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JvmtiSupport.h"
#include "script/JavaTypeCache.h"
#include "script/JavaVmReport.h"
#include "script/ParseKeyword.h"

#include <jvmti.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace
{
using FCreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

// The VM library is opened once and never closed: VM threads may outlive DestroyJavaVM.
CSharedLibrary* g_pJvmLibrary = nullptr;
// Set when a candidate opens and not changed after that, because a successful search is not
// repeated.
std::string g_sJvmLibraryPath;
std::vector<std::string> g_asJvmLoadFailures;

// Tries the candidate paths in order and keeps the first library that opens. A success is cached,
// so later calls only look up the symbol. A failure is not: the next call searches again and adds
// to the failure list again. Returns null when no candidate opens.
FCreateJavaVM FindCreateJavaVM()
{
    if (!g_pJvmLibrary)
    {
        auto* library = new CSharedLibrary;
        for (const std::string& candidate : JavaRuntimeCandidates(EJavaPart::VmLibrary))
        {
            // A candidate that does not exist is passed over without a log line, so the failure
            // list holds only files that were there and would not open.
            if (!CFileSystem::Exists(candidate))
                continue;
            if (library->Open(candidate))
            {
                g_sJvmLibraryPath = CFileSystem::ResolvePath(candidate);
                break;
            }
            CrashLogPrintf("[CScriptManager::Initialize] Cannot load %s: %s\n", candidate.c_str(),
                           library->LastError().c_str());
            g_asJvmLoadFailures.push_back(candidate + " (" + library->LastError() + ")");
        }
        // Tells a search that stopped at an opened library from one that ran out of candidates.
        if (!library->IsOpen())
        {
            CrashLogPrintf("[CScriptManager::Initialize] No Java VM library found\n");
            delete library;
            return nullptr;
        }
        g_pJvmLibrary = library;
    }
    return reinterpret_cast<FCreateJavaVM>(g_pJvmLibrary->GetSymbol("JNI_CreateJavaVM"));
}

// Copies a UTF-8 text into a buffer, cut at a character boundary; the length copied.
size_t CopyCut(const std::string& text, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    // One byte is kept for the terminator, so a buffer of one byte gives an empty string.
    size_t length = std::min(text.size(), bufferSize - 1);
    // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). The bytes
    // 61 C3 A9 in a 3-byte buffer start with length 2; byte 2 is A9, so length drops to 1; byte 1
    // is C3, which starts a character, and only 61 is copied. A text that fits whole skips the
    // loop.
    while (length > 0 && length < text.size() && (uint8_t(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

// A system property of the VM; "" when it has none.
std::string ReadSystemProperty(JNIEnv* env, const char* name)
{
    CJavaLocalFrame frame(env, 8);
    jclass systemClass = env->FindClass("java/lang/System");
    // Each step runs only if the one before gave a result, since JNI does not take a null class or
    // method ID. A failed step leaves the rest null, and the one exception check below covers them
    // all.
    jmethodID getProperty = systemClass ? env->GetStaticMethodID(systemClass, "getProperty",
                                                                 "(Ljava/lang/String;)Ljava/lang/String;")
                                        : nullptr;
    jstring key = getProperty ? env->NewStringUTF(name) : nullptr;
    auto value = key ? static_cast<jstring>(env->CallStaticObjectMethod(systemClass, getProperty, key)) : nullptr;
    if (env->ExceptionCheck())
    {
        env->ExceptionClear();
        return {};
    }
    return JavaStringToUtf8(env, value);
}

} // namespace

// Native behind CrashLogStream, registered for any thread. It therefore works only with the
// environment it is handed and uses no member of the manager.
void CScriptManager::JAVA_WriteToCrashLog(JNIEnv* env, jobject, jbyteArray bytes, jint length)
{
    jbyte* elements = bytes ? env->GetByteArrayElements(bytes, nullptr) : nullptr;
    if (!elements)
    {
        // A failed GetByteArrayElements leaves an OutOfMemoryError pending; clearing it keeps it
        // from surfacing in the Java code that was only writing a log line.
        env->ExceptionClear();
        CrashLogPrintf("[JAVA_CrashLogWrite] No aChars, JTab=%X\n", unsigned(uintptr_t(bytes)));
        return;
    }
    // Java's length is held to the array: 500 with an array of 80 writes 80 bytes, and a negative
    // length writes none.
    jint count = std::clamp<jint>(length, 0, env->GetArrayLength(bytes));
    // The stream gives a long line in pieces, and each Java thread its own: the log joins each
    // thread's pieces into whole lines.
    CrashLogWriteStream(reinterpret_cast<const char*>(elements), size_t(count));
    // The bytes were only read, so JNI_ABORT frees them without copying them back into the Java
    // array.
    env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
}
CScriptManager::CScriptManager() = default;

CScriptManager* CScriptManager::Instance()
{
    return EngineManager(&CEngineGlobals::m_ScriptManager);
}

// What calls into Java or watches the VM has to go before DestroyJavaVM, and the pointers to the
// VM are cleared only after it. The handler handles are then removed while the method records they
// point to still exist, so the class records must be cleared last.
CScriptManager::~CScriptManager()
{
    // Repeats not said yet are said before the VM goes, and nothing watches it any more.
    FlushRepeatedReports(true);
    delete m_pCallWatch;
    m_pCallWatch = nullptr;
    delete m_pTypeCache;
    m_pTypeCache = nullptr;
    if (m_pVM)
    {
        // Waits for the other non-daemon Java threads to end, so their calls into natives can
        // still arrive while this line runs.
        m_pVM->DestroyJavaVM();
        ForgetJavaVmReport();
    }
    // Calls of Java threads that ran on while the VM waited for them are said too.
    ForgetOffThreadCalls();
    m_pVM = nullptr;
    m_pEnv = nullptr;
    m_pJvmti = nullptr;
    m_bReady = false;
    m_aLivePeers.clear();
    m_uLivePeerGaps = 0;
    // The guards keep no record of a manager that is gone.
    for (SNativeRecord& native : m_aNatives)
        if (native.m_pSlot && native.m_pSlot->m_pOwner == this && native.m_pSlot->m_pRecord == &native)
            *native.m_pSlot = SNativeSlot {};
    // Ids Java got for things of the host go stale with it.
    CParseKeyword::FreeScripts();
    // A handle is removed only if it still resolves to this very method record; an id that now
    // stands for something else is left alone.
    for (CScriptClass& record : m_aClasses)
        for (CScriptMethod& method : record.m_aMethods)
            if (method.m_iHandle && EngineHandles().Get(method.m_iHandle, HandleKindHandler) == &method)
                EngineHandles().Remove(method.m_iHandle);
    // Global references end with the VM; the records are only freed.
    m_ClassesByName.clear();
    m_aClasses.clear();
}

// Creates the VM and fills m_pVM, m_pEnv and the version text; on failure none of the three is
// touched. The calling thread becomes the VM's main thread, and m_pEnv may be used only on that
// thread.
bool CScriptManager::StartVM()
{
    FCreateJavaVM createJavaVM = FindCreateJavaVM();
    // -Xrs: the stop signals are the program's (platform/StopSignals.h); the VM's way of ending on
    // them, Java's shutdown, waits for every Java thread to reach a safepoint. Without the VM's
    // SIGQUIT, the attach listener starts with the VM so that jstack and jcmd still find it.
    JavaVMOption options[] = {
        {const_cast<char*>("-Djava.class.path=Java/"), nullptr},
        {const_cast<char*>("-Djava.compiler=NONE"), nullptr},
        {const_cast<char*>("-Xdebug"), nullptr},
        {const_cast<char*>("-Xnoagent"), nullptr},
        {const_cast<char*>("-Xrs"), nullptr},
        {const_cast<char*>("-XX:+StartAttachListener"), nullptr},
        // The VM's fatal error ends the process through this hook, after its report, with abort()
        // or, making no core dump, _exit(1): crash.log's line of the crash and the console's last
        // lines come there (platform/CrashSignals.h).
        {const_cast<char*>("abort"), JavaVmAbortHook()},
    };
    JavaVMInitArgs arguments = {};
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = jint(std::size(options));
    arguments.options = options;
    // Lets the VM pass over -X options it does not know instead of refusing to start.
    arguments.ignoreUnrecognized = JNI_TRUE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // The flag covers just the create call and is lowered before the result is looked at, so a
    // failed start does not leave it set.
    SetJavaVmStarting(true);
    // A null createJavaVM, when no library was found, counts as the same failure as a negative JNI
    // result.
    const bool started = createJavaVM && createJavaVM(&vm, reinterpret_cast<void**>(&env), &arguments) >= 0;
    SetJavaVmStarting(false);
    if (!started)
    {
        CrashLogPrintf("ERROR: couldn't initialize java!\n");
        return false;
    }
    m_pVM = vm;
    m_pEnv = env;
    PrepareJavaVmReport(env);
    m_sVmVersion = ReadSystemProperty(env, "java.vm.name") + " " + ReadSystemProperty(env, "java.vm.version");
    return true;
}

// Empty until a library has opened. It is filled even if the VM then fails to start, because the
// library is found before the VM is created.
const std::string& CScriptManager::GetVmLibraryPath()
{
    return g_sJvmLibraryPath;
}

// An entry is the path with the loader's message in brackets. The list can hold entries although a
// later candidate loaded, so it does not by itself mean that there is no VM.
const std::vector<std::string>& CScriptManager::GetVmLoadFailures()
{
    return g_asJvmLoadFailures;
}

// Process 4321 deletes /tmp/.java_pid4321, so the sockets of other Java processes stay.
void CScriptManager::RemoveAttachSocket()
{
    // Where HotSpot's listener puts it on Linux, whatever java.io.tmpdir says; the exact name only.
    CFileOperations::DeleteFile("/tmp/.java_pid" + std::to_string(CurrentProcessId()));
}

bool CScriptManager::RequestThreadDump()
{
    return CJavaCallWatch::RequestThreadDump();
}

std::string CScriptManager::DescribeEngineThread()
{
    return CJavaCallWatch::DescribeEngineThread();
}

// Repeats the lookup of a class that would not load, in order to catch the exception and return
// its toString text. The result is empty without a VM or a name, when the class loads this time,
// or when the description itself throws. No exception raised here is left pending.
std::string CScriptManager::ExplainClassLoadFailure(const char* name)
{
    JNIEnv* env = m_pEnv;
    if (!env || !name)
        return {};
    CJavaLocalFrame frame(env, 8);
    if (env->FindClass(name))
        return {};
    jthrowable failure = env->ExceptionOccurred();
    // Must come before the next FindClass, which may not be called with an exception pending. The
    // reference taken above keeps the throwable usable after the clear.
    env->ExceptionClear();
    jclass throwable = failure ? env->FindClass("java/lang/Throwable") : nullptr;
    jmethodID toString = throwable ? env->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
    auto text = toString ? static_cast<jstring>(env->CallObjectMethod(failure, toString)) : nullptr;
    if (env->ExceptionCheck())
    {
        env->ExceptionClear();
        return {};
    }
    return JavaStringToUtf8(env, text);
}

// Only a VM that does not start makes this return false. The later lookups do not change the
// result, so members such as m_pClassGetName and m_pMainThread may stay unset. GameObject has to
// be registered first, because the field, method and handler lookups below build on its record.
bool CScriptManager::Initialize()
{
    if (!StartVM())
        return false;
    JNIEnv* env = m_pEnv;
    // A failure here leaves an OutOfMemoryError pending, and the JNI calls that follow may not run
    // with one.
    if (env->EnsureLocalCapacity(32) < 0)
        env->ExceptionClear();
    CJavaLocalFrame frame(env, 32);

    m_pGameObjectClass = RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
    m_pThisIDField = GetFieldId(m_pGameObjectClass, "ThisID", JavaFieldInt);
    m_pSetThisIDMethod = GetMethod(m_pGameObjectClass, "SetThisID", "(I)V");
    m_pRegisterFieldsMethod = GetMethod(m_pGameObjectClass, "RegisterFields", "()V");

    CGSObject::RegisterBaseNatives(*this);

    jclass classClass = env->FindClass("java/lang/Class");
    if (classClass)
        m_pClassGetName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    env->ExceptionClear();
    env->DeleteLocalRef(classClass);

    // From here printStackTrace, which writes to System.err, ends in crash.log. The method IDs
    // that DescribeJavaException uses are looked up in the same call.
    RedirectSystemErr();

    GetFieldId(m_pGameObjectClass, "IsOwner", JavaFieldBoolean);
    BindHandler(HandlerOnFrame, "GameObject");
    BindHandler(HandlerOnPostUpdate, "GameObject");

    // The thread running Initialize is taken as the engine's Java thread. It is kept as a global
    // reference, since the local one does not outlast this function while GetJavaCallerLocation
    // and the call watch use the thread later.
    jclass threadClass = env->FindClass("java/lang/Thread");
    jmethodID currentThread =
        threadClass ? env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;") : nullptr;
    env->ExceptionClear();
    if (currentThread)
    {
        jobject thread = env->CallStaticObjectMethod(threadClass, currentThread);
        CheckJavaException();
        if (thread)
            m_pMainThread = env->NewGlobalRef(thread);
        env->DeleteLocalRef(thread);
    }
    env->DeleteLocalRef(threadClass);

    // CallerLocation and InnermostJavaFrame give empty text until this is set.
    m_bReady = true;
    m_pTypeCache = new CJavaTypeCache(*this);
    RegisterFieldConsoleCommands();
    // The watch is optional: without the thread reference or JVMTI it is not created, and the
    // start still succeeds.
    if (m_pMainThread && FetchJvmti())
    {
        m_pCallWatch = new CJavaCallWatch;
        m_pCallWatch->Start(m_pVM, m_pJvmti, m_pMainThread);
    }
    return true;
}

// Has to keep step with Initialize: a class, native table or handler registered there must be
// added here at the same place, or the two sets of registrations differ.
void CScriptManager::StartRecording()
{
    // The registrations of Initialize, in its order, without the VM's own work between them.
    m_bRecording = true;
    m_pGameObjectClass = RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
    CGSObject::RegisterBaseNatives(*this);
    RegisterCrashLogNative();
    BindHandler(HandlerOnFrame, "GameObject");
    BindHandler(HandlerOnPostUpdate, "GameObject");
}

// Shared by RedirectSystemErr and StartRecording, so that both register the same table. The
// signature ([BI)V stands for a byte array and an int with no result, and must match the
// jbyteArray and jint parameters of the native.
void CScriptManager::RegisterCrashLogNative()
{
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_WriteToCrashLog>("WriteToCrashLog", "([BI)V",
                                      "Writes bytes of the VM's error stream (System.err) into crash.log")
            .Nullable(1)
            .OnAnyThread(),
    };
    RegisterNativeTable("CrashLogStream", NativeObjectUnused, Natives);
}

// Does two jobs. It first looks up the Throwable and Object members that exception reports need,
// so these are tried even if the streams cannot be set up. Then it puts a PrintStream over a
// CrashLogStream object in place of System.err and System.out. If a class or method needed for
// that is missing, both Java streams stay as they were.
void CScriptManager::RedirectSystemErr()
{
    JNIEnv* env = m_pEnv;
    RegisterCrashLogNative();

    jclass throwable = env->FindClass("java/lang/Throwable");
    if (throwable)
    {
        m_pPrintStackTrace = env->GetMethodID(throwable, "printStackTrace", "()V");
        m_pGetStackTrace = env->GetMethodID(throwable, "getStackTrace", "()[Ljava/lang/StackTraceElement;");
        // The private field behind getMessage. Reading it runs no Java code, which
        // DescribeJavaException relies on when a Java call would overflow the stack again.
        m_pDetailMessage = env->GetFieldID(throwable, "detailMessage", "Ljava/lang/String;");
    }
    env->ExceptionClear();
    env->DeleteLocalRef(throwable);
    jclass objectClass = env->FindClass("java/lang/Object");
    if (objectClass)
        m_pObjectToString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
    env->ExceptionClear();
    env->DeleteLocalRef(objectClass);

    CScriptClass* streamRecord = FindClass("CrashLogStream");
    // This reference belongs to the class record, so unlike the other two classes it is not
    // deleted at the end.
    jclass streamClass = static_cast<jclass>(streamRecord ? streamRecord->m_pClass : nullptr);
    jclass printStreamClass = env->FindClass("java/io/PrintStream");
    jclass systemClass = env->FindClass("java/lang/System");
    env->ExceptionClear();
    if (!streamClass || !printStreamClass || !systemClass)
        return;
    jmethodID streamConstructor = env->GetMethodID(streamClass, "<init>", "()V");
    jmethodID printConstructor = env->GetMethodID(printStreamClass, "<init>", "(Ljava/io/OutputStream;Z)V");
    jmethodID setErr = env->GetStaticMethodID(systemClass, "setErr", "(Ljava/io/PrintStream;)V");
    jmethodID setOut = env->GetStaticMethodID(systemClass, "setOut", "(Ljava/io/PrintStream;)V");
    env->ExceptionClear();
    if (!streamConstructor || !printConstructor || !setErr || !setOut)
        return;
    // System.out too: what a game prints there goes through the same lines as its errors, never
    // into the middle of one of the engine's.
    for (jmethodID setStream : {setErr, setOut})
    {
        jobject stream = env->NewObject(streamClass, streamConstructor);
        CheckJavaException();
        // JNI_TRUE turns on autoflush, so a println goes on to the log at once instead of waiting
        // in the PrintStream's buffer.
        jobject printStream = stream ? env->NewObject(printStreamClass, printConstructor, stream, JNI_TRUE) : nullptr;
        CheckJavaException();
        // If one stream cannot be built, that System stream stays as it was and the loop still
        // tries the other.
        if (printStream)
        {
            env->CallStaticVoidMethod(systemClass, setStream, printStream);
            CheckJavaException();
        }
        env->DeleteLocalRef(printStream);
        env->DeleteLocalRef(stream);
    }
    env->DeleteLocalRef(systemClass);
    env->DeleteLocalRef(printStreamClass);
}

// Reads the name from the class signature through JVMTI, which runs no Java code and so works with
// an exhausted stack. Gives empty text when JVMTI is not to be had.
std::string CScriptManager::ThrownClassName(jthrowable exception)
{
    JNIEnv* env = m_pEnv;
    jclass classRef = env->GetObjectClass(exception);
    std::string name;
    char* signature = nullptr;
    if (classRef && FetchJvmti() && m_pJvmti->GetClassSignature(classRef, &signature, nullptr) == JVMTI_ERROR_NONE)
        name = ClassNameOfSignature(TakeJvmtiText(m_pJvmti, signature));
    env->DeleteLocalRef(classRef);
    return name;
}

// Looks at the top four frames of the calling thread and describes the first that is not native.
// With two natives on top, frame 2 is the answer; with four natives on top, the result is empty.
std::string CScriptManager::InnermostJavaFrame()
{
    if (!m_bReady || !m_pEnv || !FetchJvmti())
        return {};
    jvmtiEnv* jvmti = m_pJvmti;
    // The natives between it and the engine's code are passed over.
    jvmtiFrameInfo frames[4];
    jint frameCount = 0;
    if (jvmti->GetStackTrace(nullptr, 0, 4, frames, &frameCount) != JVMTI_ERROR_NONE)
        return {};
    for (jint i = 0; i < frameCount; ++i)
    {
        jboolean isNative = JNI_FALSE;
        if (jvmti->IsMethodNative(frames[i].method, &isNative) == JVMTI_ERROR_NONE && !isNative)
            return JvmtiFrameText(jvmti, m_pEnv, frames[i].method, frames[i].location);
    }
    return {};
}

// To be called with the exception already cleared, since it calls Java methods. javaRan comes back
// false when toString failed or gave nothing: the caller must then not run Java again at this
// depth. For a null exception it stays true, so the caller has to test the exception as well.
std::string CScriptManager::DescribeJavaException(jthrowable exception, bool& javaRan)
{
    // What was thrown, with its message, and where: "java.lang.X: message at Class.method(File.java:7)".
    JNIEnv* env = m_pEnv;
    javaRan = true;
    if (!exception)
        return "(no exception object)";
    CJavaLocalFrame frame(env, 8);
    std::string text;
    if (m_pObjectToString)
    {
        // The ID was looked up on Object, but the call is virtual, so the throwable's own toString
        // runs. The same ID serves for the stack trace element further down.
        auto described = static_cast<jstring>(env->CallObjectMethod(exception, m_pObjectToString));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else
            text = JavaStringToUtf8(env, described);
    }
    if (text.empty())
    {
        // Its own toString failed, most likely for want of stack (a StackOverflowError caught deep
        // down, where every Java call overflows again): the class and the message as the VM holds
        // them, read without running Java. Where it was thrown is left to the stack trace.
        javaRan = false;
        text = ThrownClassName(exception);
        auto message = m_pDetailMessage ? static_cast<jstring>(env->GetObjectField(exception, m_pDetailMessage))
                                        : nullptr;
        if (message)
            text += ": " + JavaStringToUtf8(env, message);
        if (text.empty())
            text = "(a throwable whose class cannot be told)";
        // The Java method that was running when it came back to the engine: for re-entry, the
        // method that re-enters.
        if (const std::string frame = InnermostJavaFrame(); !frame.empty())
            text += " at " + frame;
        return text;
    }
    auto trace = m_pGetStackTrace ? static_cast<jobjectArray>(env->CallObjectMethod(exception, m_pGetStackTrace)) : nullptr;
    // Failing here costs only the place: the class and message already in text are still returned.
    if (env->ExceptionCheck())
    {
        env->ExceptionClear();
        trace = nullptr;
    }
    // The VM throws some errors (OutOfMemoryError) without a trace.
    if (trace && env->GetArrayLength(trace) > 0)
    {
        // Element 0 is the innermost frame, the method in which the throwable was created.
        jobject top = env->GetObjectArrayElement(trace, 0);
        auto place = top && m_pObjectToString ? static_cast<jstring>(env->CallObjectMethod(top, m_pObjectToString))
                                              : nullptr;
        if (env->ExceptionCheck())
            env->ExceptionClear();
        else if (place)
            text += " at " + JavaStringToUtf8(env, place);
    }
    return text;
}

// Takes the pending exception off the thread and reports it. The full report is made only when
// Note accepts the line; then the console gets the line, and crash.log gets the trace, now or
// later, or the line alone.
void CScriptManager::ReportJavaException()
{
    JNIEnv* env = m_pEnv;
    jthrowable exception = env->ExceptionOccurred();
    // Has to come before the description, because toString and getStackTrace may not be called
    // with an exception pending.
    env->ExceptionClear();
    bool javaRan = true;
    const std::string line = DescribeJavaException(exception, javaRan);
    const int64_t now = CClock::Counter();
    if (m_ExceptionRepeats.Note(line, now, SayRepeatedException))
    {
        ConsolePrintf("JVM EXCEPTION %s\n", line.c_str());
        // One of three branches is taken: print the trace now if Java can still run, keep it for
        // PrintDeferredTraces while the queue has room, or log just the line. A null exception
        // ends in the last one.
        if (exception && m_pPrintStackTrace && javaRan)
        {
            // The exception's line and its frames are one report: nothing comes between them.
            CCrashLogReport report;
            // Writes to System.err, which RedirectSystemErr has pointed at crash.log, so the
            // frames come back through JAVA_WriteToCrashLog while the report is open.
            env->CallVoidMethod(exception, m_pPrintStackTrace);
            // A trace that cannot be printed is dropped rather than reported in a loop.
            env->ExceptionClear();
        }
        else if (exception && m_aDeferredTraces.size() < MaxDeferredTraces)
        {
            // The trace is printed once the thread has unwound; printing it here would overflow
            // again, part way.
            m_aDeferredTraces.push_back({env->NewGlobalRef(exception), line});
        }
        else
            CrashLogPrintf("JVM EXCEPTION %s\n", line.c_str());
    }
    m_ExceptionRepeats.Flush(now, false, SayRepeatedException);
    env->DeleteLocalRef(exception);
}

// Prints the traces that ReportJavaException could not. The queue holds global references, because
// a local one would end when the native that reported the exception returns to Java.
void CScriptManager::PrintDeferredTraces()
{
    JNIEnv* env = m_pEnv;
    std::vector<SDeferredTrace> deferred;
    // The queue is emptied by the swap before any printing. Printing runs Java code, which may
    // report another exception and add to the queue; adding to the vector being walked would break
    // the loop.
    deferred.swap(m_aDeferredTraces);
    for (SDeferredTrace& trace : deferred)
    {
        bool printed = false;
        if (env && trace.m_pException && m_pPrintStackTrace)
        {
            CCrashLogReport report;
            env->CallVoidMethod(trace.m_pException, m_pPrintStackTrace);
            // Read before the exception is cleared. If printing threw or could not be tried, the
            // stored line is logged below, so the report still leaves a trace.
            printed = !env->ExceptionCheck();
            env->ExceptionClear();
        }
        if (!printed)
            CrashLogPrintf("JVM EXCEPTION %s\n", trace.m_sLine.c_str());
        // Released whether or not printing worked; the reference would otherwise keep the
        // throwable alive until the VM ends.
        if (env && trace.m_pException)
            env->DeleteGlobalRef(trace.m_pException);
    }
}

// Three repeats of X give "JVM EXCEPTION X ... 3 more times", and one gives "... 1 more time".
void CScriptManager::SayRepeatedException(const std::string& line, int repeats)
{
    CrashLogPrintf("JVM EXCEPTION %s ... %d more time%s\n", line.c_str(), repeats, repeats == 1 ? "" : "s");
}

// Says what was held back: deferred traces first, then repeated exceptions, then the counts of
// calls from other threads. It must run on the thread m_pEnv belongs to, as printing a trace calls
// Java. The destructor passes true for all, because there is no later flush.
void CScriptManager::FlushRepeatedReports(bool all)
{
    if (!m_aDeferredTraces.empty()) [[unlikely]]
        PrintDeferredTraces();
    if (m_ExceptionRepeats.Pending() > 0)
        m_ExceptionRepeats.Flush(CClock::Counter(), all, SayRepeatedException);
    SayOffThreadCounts(all);
}

// Gets the JVMTI environment once, under call_once, as more than one thread may ask for it. A
// failure is remembered too: it is logged once, and later calls return false without trying again.
// m_pVM must be set before the first call.
bool CScriptManager::FetchJvmti()
{
    std::call_once(m_JvmtiFetched, [this] {
        jvmtiEnv* jvmti = nullptr;
        if (m_pVM->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || !jvmti)
        {
            CrashLogPrintf("[CScriptManager::GetJavaCallerLocation] No JVMTI in this VM\n");
            return;
        }
        // JVMTI gives out line tables and source file names only to an environment that has asked
        // for these two capabilities.
        jvmtiCapabilities capabilities = {};
        capabilities.can_get_line_numbers = 1;
        capabilities.can_get_source_file_name = 1;
        jvmti->AddCapabilities(&capabilities);
        m_pJvmti = jvmti;
    });
    return m_pJvmti != nullptr;
}

// Looks at the thread that ran Initialize, whichever thread asks. The text lies in a member buffer
// and lasts until the next call, so a caller that keeps it has to copy it.
const char* CScriptManager::GetJavaCallerLocation(bool withLine)
{
    CopyCut(CallerLocation(m_pEnv, m_pMainThread, withLine), m_szCallerLocation,
            sizeof m_szCallerLocation);
    return m_szCallerLocation;
}

// Returns a string of its own instead of using the member buffer, so threads asking at the same
// time do not overwrite each other's text. env must be that of the calling thread.
std::string CScriptManager::GetThreadCallerLocation(JNIEnv* env, bool withLine)
{
    // A null thread is the calling one.
    return CallerLocation(env, nullptr, withLine);
}

// Builds "Class.method", or "Class.method::42" when the line is wanted. The result is empty before
// the manager is ready, without JVMTI, or when the thread has fewer than two frames, as then no
// Java method called a native.
std::string CScriptManager::CallerLocation(JNIEnv* env, jobject thread, bool withLine)
{
    if (!m_bReady || !env || !FetchJvmti())
        return {};
    jvmtiEnv* jvmti = m_pJvmti;

    // Frame 0 is the native being run, frame 1 the Java method that called it.
    jvmtiFrameInfo frames[2];
    jint frameCount = 0;
    if (jvmti->GetStackTrace(thread, 0, 2, frames, &frameCount) != JVMTI_ERROR_NONE || frameCount < 2)
        return {};
    const jvmtiFrameInfo& caller = frames[1];

    std::string text;
    jclass declaringClass = nullptr;
    if (jvmti->GetMethodDeclaringClass(caller.method, &declaringClass) == JVMTI_ERROR_NONE && declaringClass)
    {
        text = ClassNameOf(env, declaringClass);
        env->DeleteLocalRef(declaringClass);
    }
    char* methodName = nullptr;
    char* signature = nullptr;
    if (jvmti->GetMethodName(caller.method, &methodName, &signature, nullptr) == JVMTI_ERROR_NONE)
    {
        text += ".";
        text += methodName ? methodName : "";
        // JVMTI allocated both strings, so they go back through its own Deallocate and not through
        // free or delete.
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(methodName));
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
    }
    if (withLine)
    {
        const int line = JvmtiLineOfLocation(jvmti, caller.method, caller.location);
        text += "::" + std::to_string(line);
    }
    return text;
}

// Asks Java for the name and id of the calling thread. The id is handed over only after the name
// was read as well, so any failed step gives 0 and an empty name together.
std::string CScriptManager::GetJavaThreadName(JNIEnv* env, int64_t& id)
{
    id = 0;
    // An exception already pending belongs to the caller. It is left in place, and no Java call is
    // made over it.
    if (!env || env->ExceptionCheck())
        return {};
    CJavaLocalFrame frame(env, 8);
    // Each step only when the one before left no exception.
    auto clean = [env] {
        if (!env->ExceptionCheck())
            return true;
        env->ExceptionClear();
        return false;
    };
    jclass threadClass = env->FindClass("java/lang/Thread");
    if (!clean() || !threadClass)
        return {};
    jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
    // A lookup that fails leaves the later ones null without calling clean() again; the check
    // after the chain then clears its exception and returns.
    jmethodID getName = current && clean() ? env->GetMethodID(threadClass, "getName", "()Ljava/lang/String;") : nullptr;
    jmethodID getId = getName && clean() ? env->GetMethodID(threadClass, "getId", "()J") : nullptr;
    jobject thread = getId && clean() ? env->CallStaticObjectMethod(threadClass, current) : nullptr;
    if (!clean() || !thread)
        return {};
    const jlong threadId = env->CallLongMethod(thread, getId);
    if (!clean())
        return {};
    auto name = static_cast<jstring>(env->CallObjectMethod(thread, getName));
    if (!clean())
        return {};
    id = threadId;
    return JavaStringToUtf8(env, name);
}

// Runs Class.getName, which gives names with dots, such as java.lang.String. The text is empty
// until Initialize has looked that method up.
std::string CScriptManager::ClassNameOf(JNIEnv* env, jclass classRef)
{
    if (!env || !classRef || !m_pClassGetName)
        return {};
    auto name = static_cast<jstring>(env->CallObjectMethod(classRef, m_pClassGetName));
    // Another thread's exception is its own: it is only cleared there.
    if (env == m_pEnv)
        CheckJavaException();
    else
        env->ExceptionClear();
    std::string text = JavaStringToUtf8(env, name);
    env->DeleteLocalRef(name);
    return text;
}

// Returns the bytes written, without the terminator. "java.lang.String" in a 10-byte buffer gives
// "java.lang" and 9, so a result of bufferSize - 1 may mean a cut name.
size_t CScriptManager::GetClassName(jclass classRef, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    buffer[0] = '\0';
    return CopyCut(ClassNameOf(m_pEnv, classRef), buffer, bufferSize);
}

// m_szSharedText is also written by GetObjectClassName and CopyJavaText. The pointer's text lasts
// only until the next of these calls, so two results cannot be used side by side without a copy.
const char* CScriptManager::GetClassName(jclass classRef)
{
    GetClassName(classRef, m_szSharedText, sizeof m_szSharedText);
    return m_szSharedText;
}

size_t CScriptManager::GetObjectClassName(jobject object, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    // Emptied before the object is tested, so a null object leaves an empty string and not the
    // buffer's old text.
    buffer[0] = '\0';
    if (!object || !m_pEnv)
        return 0;
    jclass classRef = m_pEnv->GetObjectClass(object);
    size_t length = GetClassName(classRef, buffer, bufferSize);
    // Released at once: a caller looping over many objects without returning to Java would
    // otherwise pile up local references.
    m_pEnv->DeleteLocalRef(classRef);
    return length;
}

const char* CScriptManager::GetObjectClassName(jobject object)
{
    GetObjectClassName(object, m_szSharedText, sizeof m_szSharedText);
    return m_szSharedText;
}

// A null text gives an empty string, not a null pointer. It shares the buffer of the class name
// calls, and a text too long for it is cut between characters.
const char* CScriptManager::CopyJavaText(jstring text)
{
    m_szSharedText[0] = '\0';
    if (text && m_pEnv)
        CopyCut(JavaStringToUtf8(m_pEnv, text), m_szSharedText, sizeof m_szSharedText);
    return m_szSharedText;
}

// This and the wrappers below hand their arguments to the V form of the JNI call on m_pEnv, so
// they belong on the thread that started the VM. Nothing checks the arguments against the Java
// signature; the caller must match it in number and type. An exception thrown by Java stays
// pending, and the caller has to deal with it before further JNI calls.
jobject CScriptManager::NewObject(jclass classRef, jmethodID constructor, ...)
{
    va_list arguments;
    va_start(arguments, constructor);
    jobject result = m_pEnv->NewObjectV(classRef, constructor, arguments);
    va_end(arguments);
    return result;
}

// The result is a local reference that the caller has to release or leave to its frame. Null can
// mean that Java returned null or that it threw; the exception check tells which.
jobject CScriptManager::CallObjectMethod(jobject object, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    jobject result = m_pEnv->CallObjectMethodV(object, method, arguments);
    va_end(arguments);
    return result;
}

jobject CScriptManager::CallStaticObjectMethod(jclass classRef, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    jobject result = m_pEnv->CallStaticObjectMethodV(classRef, method, arguments);
    va_end(arguments);
    return result;
}

// With no result to look at, a pending exception is the only sign that the method failed.
void CScriptManager::CallStaticVoidMethod(jclass classRef, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    m_pEnv->CallStaticVoidMethodV(classRef, method, arguments);
    va_end(arguments);
}

// The value counts only if no exception is pending; JNI_FALSE alone does not show that the method
// ran to its end.
jboolean CScriptManager::CallStaticBooleanMethod(jclass classRef, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    jboolean result = m_pEnv->CallStaticBooleanMethodV(classRef, method, arguments);
    va_end(arguments);
    return result;
}

// The call is virtual: an ID looked up on GameObject, such as that of SetThisID, runs the override
// of the object's own class.
void CScriptManager::CallVoidMethod(jobject object, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    m_pEnv->CallVoidMethodV(object, method, arguments);
    va_end(arguments);
}

// As with the boolean call, check for an exception before using the number, since 0 is also a
// value Java may return.
jlong CScriptManager::CallLongMethod(jobject object, jmethodID method, ...)
{
    va_list arguments;
    va_start(arguments, method);
    jlong result = m_pEnv->CallLongMethodV(object, method, arguments);
    va_end(arguments);
    return result;
}
