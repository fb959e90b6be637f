#include "platform/Thread.h"

#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The system's scheduling attributes for sched_setattr, in their first form (48 bytes).
struct SSchedAttr
{
    uint32_t m_uSize;
    uint32_t m_uPolicy;
    uint64_t m_uFlags;
    int32_t m_iNice;
    uint32_t m_uPriority;
    uint64_t m_uRuntime;  // for a thread of the ordinary policies: its time slice, in ns
    uint64_t m_uDeadline;
    uint64_t m_uPeriod;
};
constexpr uint64_t SchedKeepPolicy = 0x08;  // SCHED_FLAG_KEEP_POLICY

struct SThreadCall
{
    const std::function<int()>* m_pBody;
    int m_iResult;
};

void* ThreadMain(void* argument)
{
    auto* call = static_cast<SThreadCall*>(argument);
    call->m_iResult = (*call->m_pBody)();
    return nullptr;
}
} // namespace

int RunOnNewThread(const std::function<int()>& body, size_t stackBytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return -1;
    pthread_attr_setstacksize(&attributes, stackBytes);
    SThreadCall call {&body, -1};
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, ThreadMain, &call);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return -1;
    pthread_join(thread, nullptr);
    return call.m_iResult;
}

bool SetThreadTimeSlice(uint32_t uMicroseconds)
{
#ifdef SYS_sched_setattr
    const long thread = syscall(SYS_gettid);
    // The call sets the nice value too: the thread's own is given back, so that nothing but the
    // slice changes (and no privilege is needed).
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thread));
    if (nice == -1 && errno != 0)
        return false;
    SSchedAttr attributes {};
    attributes.m_uSize = sizeof attributes;
    attributes.m_uFlags = SchedKeepPolicy;
    attributes.m_iNice = nice;
    attributes.m_uRuntime = uint64_t(uMicroseconds) * 1000u;
    return syscall(SYS_sched_setattr, thread, &attributes, 0u) == 0;
#else
    (void)uMicroseconds;
    return false;
#endif
}
