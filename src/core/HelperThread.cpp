/*
 * Keeps one thread asleep until Start hands it a task, with m_bBusy, guarded by m_Mutex, telling
 * Run that there is work and Wait that it has ended.
 */
#include "core/HelperThread.h"

#include "platform/Process.h"

CHelperThread::CHelperThread() : m_Thread([this] { Run(); }) {}

CHelperThread::~CHelperThread()
{
    {
        std::lock_guard lock(m_Mutex);
        m_bQuit = true;
    }
    m_Wake.notify_one();
    m_Thread.join();
}

void CHelperThread::Start(FTask task, void* pContext)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Task = task;
        m_pContext = pContext;
        m_bBusy = true;
    }
    m_Wake.notify_one();
}

void CHelperThread::Wait()
{
    std::unique_lock lock(m_Mutex);
    m_Done.wait(lock, [this] { return !m_bBusy; });
}

bool CHelperThread::WorthStarting()
{
    return UsableProcessorCount() >= 2;
}

void CHelperThread::Run()
{
    std::unique_lock lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_bBusy || m_bQuit; });
        // A pending task wins over m_bQuit, so one started just before the destructor still runs.
        if (!m_bBusy)
            return;
        const FTask task = m_Task;
        void* const pContext = m_pContext;
        // Unlocked during the task, or Start's caller would block on entering Wait's lock.
        lock.unlock();
        task(pContext);
        lock.lock();
        m_bBusy = false;
        m_Done.notify_one();
    }
}
