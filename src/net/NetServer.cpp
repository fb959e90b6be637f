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
    // here, not lost. No Java runs in here: a level being freed may be what ends us.
    *m_pAlive = false;
    m_bEnding = true;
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

void CNetServer::SetReplicationManager(CNetConnectionHandler* pManager)
{
    if (!pManager)
        ForgetReplicationManager(m_pManager);
    m_pManager = pManager;
}

void CNetServer::ForgetReplicationManager(const CNetConnectionHandler* pManager)
{
    if (!pManager)
        return;
    if (m_pManager == pManager)
        m_pManager = nullptr;
    m_GivenLinks.Forget(pManager);
}

bool CNetServer::Serves(const CNetConnectionHandler* pManager)
{
    if (!pManager)
        return false;
    if (m_pManager == pManager)
        return true;
    const std::vector<CNetHost*> links = m_GivenLinks.LinksOf(pManager);
    if (links.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_DroppedClientsLock);
    for (const CNetHost* link : links)
        if (std::find(m_aDroppedClients.begin(), m_aDroppedClients.end(), link) == m_aDroppedClients.end())
            return true;
    return false;
}

void CNetServer::HandleNewClients()
{
    // The manager calls Java: not under the lock the worker takes. Java told of a join may delete
    // levels (freed once this intake is over), shut the links down or replace this server (whose
    // end destroys the links still waiting here): each link leaves the list only as it is given,
    // and nothing of a server that has gone is used.
    size_t count;
    {
        std::lock_guard<std::mutex> lock(m_NewClientsLock);
        count = m_aNewClients.size();
    }
    if (!m_pManager || count == 0)
        return;
    const std::shared_ptr<bool> alive = m_pAlive;
    CDeferredDeleteScope deferDeletes;
    for (; count > 0 && *alive && m_pManager; --count)
    {
        CNetHost* link;
        {
            std::lock_guard<std::mutex> lock(m_NewClientsLock);
            if (m_aNewClients.empty())
                return;
            link = m_aNewClients.front();
            m_aNewClients.erase(m_aNewClients.begin());
        }
        CNetConnectionHandler* manager = m_pManager;
        m_GivenLinks.Give(link, manager);
        manager->AddConnection(link);
    }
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
    std::vector<SConnectionEnd> ends;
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
        CNetConnectionHandler* handler = m_GivenLinks.Take(link);
        if (!bWasNew && link->IsRegistered() && handler)
        {
            handler->LinkGoing(link);
            ends.push_back({handler, link->GetLinkId()});
        }
        DestroyLink(link, "[CNetServer::HandleDelClients]: Client UDP socket sutdown error\n");
    }
    // Last: nothing of this server is used after it.
    TellConnectionEnds(ends, m_bEnding ? ETellGame::NextFrame : ETellGame::Now);
}

void CNetServer::HandleDelClients()
{
    Shutdown();
    HandleDroppedClients();
}
