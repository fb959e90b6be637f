/*
 * Watches the engine thread from a thread of its own and reports calls into Java that do not
 * return. The engine's side shows its present call in three atomics, a serial with a class and a
 * method, and the serial is odd while a call runs. The watch samples them at intervals, publishes
 * the name of a call that lasts, and logs the Java stack at two time limits. The same thread
 * writes the dump of all Java threads that RequestThreadDump asks for. Start must come first, and
 * Stop joins the thread.
 */
#include "script/JavaCallWatch.h"

#include "core/EngineWait.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/StopSignals.h"
#include "script/JvmtiSupport.h"
#include "script/ScriptClass.h"

#include <jvmti.h>

#include <chrono>

namespace
{
// Shorter calls can pass unseen. A call is published at its second sighting, so about 100 to 200
// ms after it began.
constexpr auto LookInterval = std::chrono::milliseconds(100);

// The watch that runs, for the thread that hears SIGQUIT; and the call it has seen the engine
// thread in, for the thread that ends the process at once.
std::mutex g_LiveLock;
// Guarded by g_LiveLock. Whoever uses the pointer holds that lock throughout, which keeps Stop
// from finishing meanwhile.
CJavaCallWatch* g_pLive = nullptr;
std::mutex g_CallLock;
std::string g_sRunningCall;

// "starting up (at Game.OnInitialize)", "running its frames", "shutting down (at ...)".
std::string DescribeEngineStage()
{
    const SEnginePlace place = GetEnginePlace();
    switch (place.m_eStage)
    {
    case EEngineStage::StartingUp:
        return std::string("starting up (at ") + place.m_sStep + ")";
    case EEngineStage::Running:
        return "running its frames";
    case EEngineStage::ShuttingDown:
        break;
    }
    return std::string("shutting down (at ") + place.m_sStep + ")";
}

void PublishRunningCall(const std::string& call)
{
    std::lock_guard guard(g_CallLock);
    g_sRunningCall = call;
}

// A Java thread's state as Thread.State names it.
const char* ThreadStateName(jint state)
{
    // The mask drops the JVMTI bits that do not count for Thread.State, such as suspended or in
    // native code.
    switch (state & JVMTI_JAVA_LANG_THREAD_STATE_MASK)
    {
    case JVMTI_JAVA_LANG_THREAD_STATE_NEW:
        return "NEW";
    case JVMTI_JAVA_LANG_THREAD_STATE_TERMINATED:
        return "TERMINATED";
    case JVMTI_JAVA_LANG_THREAD_STATE_RUNNABLE:
        return "RUNNABLE";
    case JVMTI_JAVA_LANG_THREAD_STATE_BLOCKED:
        return "BLOCKED";
    case JVMTI_JAVA_LANG_THREAD_STATE_WAITING:
        return "WAITING";
    case JVMTI_JAVA_LANG_THREAD_STATE_TIMED_WAITING:
        return "TIMED_WAITING";
    default:
        return "RUNNABLE";
    }
}

} // namespace

// Returns false when a watch thread is already held or an argument is null. mainThread must be a
// global reference, since the watch thread uses it and JNI local references belong to one thread.
// The fields are set before the thread starts, because Run reads them.
bool CJavaCallWatch::Start(JavaVM* vm, _jvmtiEnv* jvmti, jobject mainThread)
{
    if (m_Thread.joinable() || !vm || !jvmti || !mainThread)
        return false;
    m_pVM = vm;
    m_pJvmti = jvmti;
    m_pMainThread = mainThread;
    m_bStop = false;
    m_bDumpAsked = false;
    m_Thread = std::thread([this] { Run(); });
    std::lock_guard guard(g_LiveLock);
    g_pLive = this;
    return true;
}

// Withdraws the watch from g_pLive first, so no new dump request can reach it, then sets the flag,
// wakes the thread and joins it. A second call finds nothing to join and returns.
void CJavaCallWatch::Stop()
{
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard guard(g_LiveLock);
        if (g_pLive == this)
            g_pLive = nullptr;
    }
    {
        std::lock_guard guard(m_Lock);
        m_bStop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
    // Run leaves its loop without clearing the published call, so it is cleared here, after the
    // join, when the watch can no longer write it.
    PublishRunningCall("");
}

// Only sets a flag and wakes the watch, which does the work; true means that the request was
// passed on, not that the dump is written. Locks are taken in the order g_LiveLock, then m_Lock.
bool CJavaCallWatch::RequestThreadDump()
{
    std::lock_guard guard(g_LiveLock);
    if (!g_pLive)
        return false;
    {
        std::lock_guard watchGuard(g_pLive->m_Lock);
        g_pLive->m_bDumpAsked = true;
    }
    g_pLive->m_Wake.notify_all();
    return true;
}

std::string CJavaCallWatch::RunningCall()
{
    std::lock_guard guard(g_CallLock);
    return g_sRunningCall;
}

// Joins up to three parts, for instance "running its frames, in a call into Java (OnFrame of
// Game)". They are read one after another, so they need not belong to the same instant.
std::string CJavaCallWatch::DescribeEngineThread()
{
    const std::string call = RunningCall();
    const std::string wait = CEngineWait::Current();
    return DescribeEngineStage() + (call.empty() ? "" : ", in a call into Java (" + call + ")") +
           (wait.empty() ? "" : ", where the engine waits for " + wait);
}

void CJavaCallWatch::Run()
{
    JavaVMAttachArgs arguments = {JNI_VERSION_1_2, const_cast<char*>("Pinwheel call watch"), nullptr};
    // Attached as a daemon, so that the thread does not hold up the end of the Java VM.
    if (m_pVM->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&m_pEnv), &arguments) != JNI_OK)
    {
        CrashLogPrintf("[CJavaCallWatch] The call watch cannot join the Java VM: Java calls that hang go unreported\n");
        return;
    }
    uint64_t seen = 0;
    int64_t seenSince = 0;
    int reports = 0;
    bool published = false;
    std::unique_lock lock(m_Lock);
    for (;;)
    {
        m_Wake.wait_for(lock, LookInterval, [this] { return m_bStop || m_bDumpAsked; });
        if (m_bStop)
            break;
        if (m_bDumpAsked)
        {
            // Cleared before the lock is let go: a request that comes during the dump sets it
            // again and gets its own dump, while several before this point share one. The lock is
            // free during the dump so that Stop and RequestThreadDump need not wait for it.
            m_bDumpAsked = false;
            lock.unlock();
            DumpThreads();
            lock.lock();
            continue;
        }
        const uint64_t serial = m_uSerial.load(std::memory_order_acquire);
        const CScriptClass* record = m_pClass.load(std::memory_order_relaxed);
        const jmethodID method = m_pMethod.load(std::memory_order_relaxed);
        // The class and method go with the serial only if the serial did not move meanwhile.
        std::atomic_thread_fence(std::memory_order_acquire);
        // An even serial means no call; a changed one means that the class and method may belong
        // to another call, so this look is dropped.
        if (!(serial & 1) || serial != m_uSerial.load(std::memory_order_relaxed))
        {
            // Zero is even and so never equals the serial of a running call.
            seen = 0;
            if (published)
            {
                PublishRunningCall("");
                published = false;
            }
            m_uLooks.fetch_add(1, std::memory_order_release);
            continue;
        }
        const int64_t now = CClock::Counter();
        // A new serial is a new call, even of the same method. With serial 7 at one look and 9 at
        // the next, the clock starts afresh; with 7 at both, the call is the same one and gets
        // published.
        if (serial != seen)
        {
            seen = serial;
            seenSince = now;
            reports = 0;
            if (published)
            {
                PublishRunningCall("");
                published = false;
            }
            m_uSightings.fetch_add(1, std::memory_order_release);
            m_uLooks.fetch_add(1, std::memory_order_release);
            continue;
        }
        // Seen at two looks: a call that takes its time, named for the lines of a stop.
        if (!published)
        {
            lock.unlock();
            PublishRunningCall(DescribeCall(record, method));
            lock.lock();
            published = true;
        }
        const int64_t running = now - seenSince;
        // Time counts from the first sighting, not from the start of the call. A call gets at most
        // two reports, one for each limit, and one look writes no more than one.
        if ((reports == 0 && running >= FirstReportAfter) || (reports == 1 && running >= SecondReportAfter))
        {
            ++reports;
            lock.unlock();
            Report(record, method,
                   reports == 1 ? int(FirstReportAfter / 1000000000) : int(SecondReportAfter / 1000000000));
            lock.lock();
        }
        m_uLooks.fetch_add(1, std::memory_order_release);
    }
    lock.unlock();
    m_pVM->DetachCurrentThread();
    m_pEnv = nullptr;
}

// Gives, say, "OnFrame of Game"; with neither method nor record it gives "a method of an object".
std::string CJavaCallWatch::DescribeCall(const CScriptClass* record, jmethodID method)
{
    std::string handler;
    char* name = nullptr;
    char* signature = nullptr;
    if (method && m_pJvmti->GetMethodName(method, &name, &signature, nullptr) == JVMTI_ERROR_NONE)
    {
        handler = TakeJvmtiText(m_pJvmti, name);
        TakeJvmtiText(m_pJvmti, signature);
    }
    return (handler.empty() ? std::string("a method") : handler) + " of " +
           (record ? record->m_sName : std::string("an object"));
}

void CJavaCallWatch::Report(const CScriptClass* record, jmethodID method, int seconds)
{
    const std::string call = DescribeCall(record, method);
    const std::string stack = DescribeStack();
    // Java is not to blame for the engine's own wait under it (a level joining its server).
    const std::string wait = CEngineWait::Current();
    // One entry: the log counts a line said again, and a recursion's frames are alike.
    if (!wait.empty())
        CrashLogPrintf("WARNING: the game has stood still for %d s: the engine waits for %s, inside a call into "
                       "Java (%s), and goes on once the wait ends. The engine thread's Java stack:\n%s",
                       seconds, wait.c_str(), call.c_str(), stack.c_str());
    else
        CrashLogPrintf("WARNING: a call into Java has not returned for %d s: %s is running, and the game stands "
                       "still until it returns. The engine thread's Java stack:\n%s",
                       seconds, call.c_str(), stack.c_str());
}

// Runs on the watch thread, as m_pEnv is valid only there.
void CJavaCallWatch::DumpThreads()
{
    jvmtiEnv* jvmti = m_pJvmti;
    JNIEnv* env = m_pEnv;
    // Where the engine thread is, with the watch's own reading of its call.
    std::string place = DescribeEngineStage();
    const uint64_t serial = m_uSerial.load(std::memory_order_acquire);
    const CScriptClass* record = m_pClass.load(std::memory_order_relaxed);
    const jmethodID method = m_pMethod.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // If the call changed during the reading, the dump just leaves it out and names the stage
    // alone.
    if ((serial & 1) && serial == m_uSerial.load(std::memory_order_relaxed))
        place += ", in a call into Java (" + DescribeCall(record, method) + ")";
    // The threads come as local references: a frame of their own, which ends with the dump.
    constexpr jint ThreadReferences = 256;
    jvmtiStackInfo* stacks = nullptr;
    jint threads = 0;
    const bool framed = env->PushLocalFrame(ThreadReferences) == 0;
    // Every thread's top frames at one safepoint: a thread that recursed a million frames deep
    // costs no more than one of ten.
    if (!framed || jvmti->GetAllStackTraces(MaxReportedFrames + 1, &stacks, &threads) != JVMTI_ERROR_NONE)
    {
        // JNI allows few calls while an exception is pending, so it is cleared before the frame is
        // popped.
        env->ExceptionClear();
        if (framed)
            env->PopLocalFrame(nullptr);
        CrashLogPrintf("Pinwheel got SIGQUIT: the engine thread is %s. The Java threads' stacks cannot be read; the "
                       "game goes on.\n",
                       place.c_str());
        return;
    }
    // Makes room for two references a thread once there are more than 128: 200 threads ask for
    // 400. If that fails, the dump goes on.
    if (threads > ThreadReferences / 2 && env->EnsureLocalCapacity(2 * threads) != 0)
        env->ExceptionClear();
    CrashLogPrintf("Pinwheel got SIGQUIT: the engine thread is %s. The stacks of the %d Java threads follow, the top "
                   "%d frames of each; the game goes on.\n",
                   place.c_str(), int(threads), MaxReportedFrames);
    for (jint i = 0; i < threads; ++i)
    {
        const jvmtiStackInfo& stack = stacks[i];
        // GetThreadInfo also returns local references, to the thread group and class loader. This
        // small frame frees them after each thread. On failure the loop is left with break, so
        // that the clean-up below still runs.
        if (env->PushLocalFrame(8) != 0)
        {
            env->ExceptionClear();
            break;
        }
        jvmtiThreadInfo info = {};
        std::string name = "(a thread without a name)";
        bool daemon = false;
        if (jvmti->GetThreadInfo(stack.thread, &info) == JVMTI_ERROR_NONE)
        {
            name = TakeJvmtiText(jvmti, info.name);
            daemon = info.is_daemon;
        }
        const bool engine = env->IsSameObject(stack.thread, m_pMainThread);
        // One entry a thread: threads often stand at the same frames, and the log counts a line
        // said again.
        CrashLogPrintf("\"%s\"%s%s, %s:\n%s", name.c_str(), engine ? " (the engine thread)" : "",
                       daemon ? " daemon" : "", ThreadStateName(stack.state),
                       DescribeFrames(stack.frame_buffer, stack.frame_count).c_str());
        env->PopLocalFrame(nullptr);
    }
    // JVMTI returns the thread records and their frame buffers as one block, freed by this one
    // call.
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(stacks));
    env->PopLocalFrame(nullptr);
}

std::string CJavaCallWatch::DescribeStack()
{
    // One frame more than is shown tells whether there are more, without walking down to them.
    jvmtiFrameInfo frames[MaxReportedFrames + 1];
    jint count = 0;
    if (m_pJvmti->GetStackTrace(static_cast<jthread>(m_pMainThread), 0, MaxReportedFrames + 1, frames, &count) !=
        JVMTI_ERROR_NONE)
        return "\t(the stack cannot be read)\n";
    return DescribeFrames(frames, count);
}

// Needs frames read with a limit of MaxReportedFrames + 1: a count above MaxReportedFrames prints
// that many lines and then the note that more follow.
std::string CJavaCallWatch::DescribeFrames(const jvmtiFrameInfo* frames, int count)
{
    jvmtiEnv* jvmti = m_pJvmti;
    JNIEnv* env = m_pEnv;
    if (count == 0)
        return "\t(no Java frames)\n";
    if (env->PushLocalFrame(2 * MaxReportedFrames) != 0)
    {
        env->ExceptionClear();
        return "\t(the stack cannot be read)\n";
    }
    std::string text;
    for (jint i = 0; i < count && i < MaxReportedFrames; ++i)
        text += "\tat " + JvmtiFrameText(jvmti, env, frames[i].method, frames[i].location) + "\n";
    env->PopLocalFrame(nullptr);
    if (count > MaxReportedFrames)
        text += "\t... more frames below\n";
    return text;
}
