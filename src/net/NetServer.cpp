#include "net/NetServer.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "net/Net.h"

#include <algorithm>

CNetServer::CNetServer(int32_t iGamePort, int32_t iCommPort, const char* sHostName, int32_t iValue,
                       const CNetOptions& options)
    : CServer(iGamePort, iCommPort, sHostName, iValue, options, false)
{
    m_pMessager = new CMessager(this);
    if (g_pEngine)
        g_pEngine->m_pMessager = m_pMessager;
    StartWorker();
}

CNetServer::~CNetServer()
{
    // While this is still a CNetServer, so that every link reaches our own hook and is destroyed
    // here, not lost.
    StopWorker();
    HandleDroppedClients();
    {
        std::lock_guard<std::mutex> lock(m_NewClientsLock);
        m_aNewClients.clear();
    }
    if (g_pEngine && g_pEngine->m_pMessager == m_pMessager)
        g_pEngine->m_pMessager = nullptr;
    delete m_pMessager;
    m_pMessager = nullptr;
}

CNetServer* CNetServer::Instance() { return EngineManager(&CEngineGlobals::m_NetServer); }

void CNetServer::NewClient(CNetHost* pLink)
{
    {
        std::lock_guard<std::mutex> lock(m_NewClientsLock);
        ConsolePrintf("[CNetServer::NewClient]\n");
        m_aNewClients.push_back(pLink);
    }
    // The client's ConnectToServer waits for this first message: our game time.
    uint8_t time[4];
    WriteF32LE(time, Clock().GameTime());
    pLink->QueueGameMessage(time, sizeof time, 0);
    pLink->SendQueued();
}

void CNetServer::DelClient(CNetHost* pLink)
{
    std::lock_guard<std::mutex> lock(m_DroppedClientsLock);
    // Strangers whose link never registered go this way too, as many as a flood brings.
    SayConsole("[CNetServer::DelClient]\n");
    m_aDroppedClients.push_back(pLink);
}

size_t CNetServer::GetDroppedClientCount()
{
    std::lock_guard<std::mutex> lock(m_DroppedClientsLock);
    return m_aDroppedClients.size();
}

size_t CNetServer::GetNewClientCount()
{
    std::lock_guard<std::mutex> lock(m_NewClientsLock);
    return m_aNewClients.size();
}

void CNetServer::HandleNewClients()
{
    if (!m_pManager)
        return;
    std::vector<CNetHost*> added;
    {
        std::lock_guard<std::mutex> lock(m_NewClientsLock);
        if (m_aNewClients.empty())
            return;
        added.swap(m_aNewClients);
    }
    // The manager calls Java: not under the lock the worker takes.
    for (CNetHost* link : added)
        m_pManager->AddConnection(link);
}

void CNetServer::HandleDroppedClients()
{
    std::vector<CNetHost*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_DroppedClientsLock);
        if (m_aDroppedClients.empty())
            return;
        dropped.swap(m_aDroppedClients);
    }
    for (CNetHost* link : dropped)
    {
        // A link still waiting among the new clients never reached the manager: it leaves that
        // list before it is destroyed.
        bool bWasNew;
        {
            std::lock_guard<std::mutex> lock(m_NewClientsLock);
            auto found = std::find(m_aNewClients.begin(), m_aNewClients.end(), link);
            bWasNew = found != m_aNewClients.end();
            if (bWasNew)
                m_aNewClients.erase(found);
        }
        if (!bWasNew && link->IsRegistered() && m_pManager)
            m_pManager->RemoveConnection(link->GetLinkId());
        DestroyLink(link, "[CNetServer::HandleDelClients]: Client UDP socket sutdown error\n");
    }
}

void CNetServer::HandleDelClients()
{
    Shutdown();
    HandleDroppedClients();
}
