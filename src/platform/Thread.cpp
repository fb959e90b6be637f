#include "platform/Thread.h"

#include <pthread.h>

namespace
{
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
