#pragma once

#include <jni.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CScriptClass;
struct _jvmtiEnv;

// Says when a call the engine made into Java does not come back: a handler with an endless loop
// freezes the window, and nothing else would say why. When the engine itself waits under that
// call for something outside the game (CEngineWait: a level joining its network server), the
// report names that wait instead. A thread of its own looks every tenth of a
// second at the engine thread's outermost Java call; once one has run 5 s of the engine's clock
// (CClock) it writes which handler of which class is running and the top of the engine thread's
// Java stack to "crash.log", standard error and the console, and again if it still runs after a
// minute.
//
// The handler is the method the engine called, known from Enter. The stack is read from the top
// only, MaxReportedFrames deep: the VM reads a thread's stack while that thread stands still, and
// a handler that recurses has a million frames or more, whose whole walk would stop the game for
// minutes and take gigabytes.
//
// The engine thread's share is Enter and Leave around each call: a store or two, no lock.
//
// The same thread answers SIGQUIT (RequestThreadDump, from the thread that hears the signal): it
// writes where the engine thread is and the stacks of every Java thread to "crash.log", each the
// top MaxReportedFrames deep, read at one safepoint; the game goes on. It also keeps the call the
// engine thread has been in for a look or more (RunningCall), for the lines of a stop that cannot
// wait for the engine thread.
class CJavaCallWatch
{
public:
    static constexpr int64_t FirstReportAfter = int64_t(5) * 1000000000;
    static constexpr int64_t SecondReportAfter = int64_t(60) * 1000000000;
    static constexpr int MaxReportedFrames = 64;

    // Any thread: asks the running watch for the stacks of every Java thread; false when no watch
    // runs (no VM yet, or no more).
    static bool RequestThreadDump();
    // Any thread: "OnFrame of MyGame", the call into Java the engine thread has been in since the
    // watch's last look or before; "" when it is in none.
    static std::string RunningCall();
    // Any thread: where the engine thread is, in words: "starting up (at Game.OnInitialize)",
    // "running its frames", "shutting down (at ...)", with ", in a call into Java (OnFrame of
    // MyGame)" when the watch has seen it in one.
    static std::string DescribeEngineThread();

    CJavaCallWatch() = default;
    ~CJavaCallWatch() { Stop(); }
    CJavaCallWatch(const CJavaCallWatch&) = delete;
    CJavaCallWatch& operator=(const CJavaCallWatch&) = delete;

    // Starts watching the engine thread (mainThread, a global reference) of the VM; jvmti must
    // have the line-number and source-file capabilities. False when no thread could start.
    bool Start(JavaVM* vm, _jvmtiEnv* jvmti, jobject mainThread);
    // Ends the watching thread; called before the VM goes.
    void Stop();

    // Engine thread: a call of method into Java on an object of the class begins, and ends. Only
    // the outermost call counts; those Java makes back through natives are part of it.
    void Enter(const CScriptClass* record, jmethodID method)
    {
        if (m_iDepth++ == 0)
        {
            m_pClass.store(record, std::memory_order_relaxed);
            m_pMethod.store(method, std::memory_order_relaxed);
            m_uSerial.store(m_uSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
    }
    void Leave()
    {
        if (--m_iDepth == 0)
            m_uSerial.store(m_uSerial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // How many calls the watcher has found running (each counted once): a test waits for its
    // call to be seen before it moves the clock.
    uint64_t Sightings() const { return m_uSightings.load(std::memory_order_acquire); }
    // How many times it has looked: a test waits for a look or two to tell that nothing was said.
    uint64_t Looks() const { return m_uLooks.load(std::memory_order_acquire); }

private:
    void Run();
    void Report(const CScriptClass* record, jmethodID method, int seconds);
    // "OnFrame of MyGame" for a call of method on an object of the class.
    std::string DescribeCall(const CScriptClass* record, jmethodID method);
    // The top MaxReportedFrames frames of the engine thread's Java stack, one
    // "\tat Class.method(File.java:7)" line a frame, and a line that says when there are more.
    std::string DescribeStack();
    // The same for frames read (count of them, one more than shown when there are more).
    std::string DescribeFrames(const struct jvmtiFrameInfo* frames, int count);
    // Where the engine thread is and every Java thread's stack, into crash.log.
    void DumpThreads();

    // Odd while the engine thread is inside a call; a new value for each outermost call.
    std::atomic<uint64_t> m_uSerial {0};
    std::atomic<const CScriptClass*> m_pClass {nullptr};
    std::atomic<jmethodID> m_pMethod {nullptr};
    int m_iDepth = 0;  // engine thread only

    std::atomic<uint64_t> m_uSightings {0};
    std::atomic<uint64_t> m_uLooks {0};
    JavaVM* m_pVM = nullptr;
    _jvmtiEnv* m_pJvmti = nullptr;
    jobject m_pMainThread = nullptr;
    JNIEnv* m_pEnv = nullptr;  // the watching thread's own
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_bStop = false;
    bool m_bDumpAsked = false;
};

// Enter and Leave for a scope; nothing without a watch.
class CJavaCallScope
{
public:
    CJavaCallScope(CJavaCallWatch* watch, const CScriptClass* record, jmethodID method) : m_pWatch(watch)
    {
        if (m_pWatch)
            m_pWatch->Enter(record, method);
    }
    ~CJavaCallScope()
    {
        if (m_pWatch)
            m_pWatch->Leave();
    }
    CJavaCallScope(const CJavaCallScope&) = delete;
    CJavaCallScope& operator=(const CJavaCallScope&) = delete;

private:
    CJavaCallWatch* m_pWatch;
};
