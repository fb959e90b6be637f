#include "core/EngineWait.h"

#include "core/Log.h"

#include <mutex>
#include <utility>

namespace
{
std::mutex g_Lock;
std::string g_sWaitingFor;
} // namespace

CEngineWait::CEngineWait(std::string sWhat)
{
    // A terminal shows what the engine said before it waits, however long the wait.
    FlushConsoleEcho();
    std::lock_guard<std::mutex> lock(g_Lock);
    m_sOuter = std::exchange(g_sWaitingFor, std::move(sWhat));
}

CEngineWait::~CEngineWait()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_sWaitingFor = std::move(m_sOuter);
}

std::string CEngineWait::Current()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_sWaitingFor;
}
