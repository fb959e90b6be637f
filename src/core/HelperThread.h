#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// One thread kept to share a task with the thread that owns it: Start hands it the task and
// returns at once, the owner does its own share, and Wait returns once the helper's share is
// done. Waking a kept thread costs microseconds, making one far more. The task must not touch
// what the owner touches until Wait returns, and Java is never called from it.
class CHelperThread
{
public:
    using FTask = void (*)(void* pContext);

    CHelperThread();
    // Ends the thread (after the task it runs, if any).
    ~CHelperThread();
    CHelperThread(const CHelperThread&) = delete;
    CHelperThread& operator=(const CHelperThread&) = delete;

    // Runs task(pContext) on the helper. At most one task at a time: Wait before the next Start.
    void Start(FTask task, void* pContext);
    // Returns once the task Start handed over has ended; at once when none was.
    void Wait();

    // Whether a helper thread can run beside the calling one: the process may use at least two
    // processors.
    static bool WorthStarting();

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    FTask m_Task = nullptr;
    void* m_pContext = nullptr;
    bool m_bBusy = false;
    bool m_bQuit = false;
    std::thread m_Thread;  // last: it starts once the rest is made
};
