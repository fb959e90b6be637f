#include "net/NetClient.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "net/Net.h"

CNetClient::CNetClient(int32_t iGamePort, int32_t iCommPort, const CNetOptions& options)
    : CClient(iGamePort, iCommPort, options, false)
{
    char localName[HostNameSize] = {};
    if (CNetSocket::GetLocalHostName(localName, HostNameSize) < 0)
        localName[0] = '\0';
    SetServerAddress(localName, iGamePort, iCommPort);
    m_pMessager = new CMessager(this);
    if (g_pEngine)
        g_pEngine->m_pMessager = m_pMessager;
    StartWorker();
}

CNetClient::~CNetClient()
{
    // While this is still a CNetClient, so that the dropped link reaches our own hook.
    StopWorker();
    HandleDroppedServer();
    if (g_pEngine && g_pEngine->m_pMessager == m_pMessager)
        g_pEngine->m_pMessager = nullptr;
    delete m_pMessager;
    m_pMessager = nullptr;
}

CNetClient* CNetClient::Instance() { return EngineManager(&CEngineGlobals::m_NetClient); }

int32_t CNetClient::SetServer(const char* sHostName, int32_t iGamePort, int32_t iCommPort)
{
    SetServerAddress(sHostName, iGamePort, iCommPort);
    return 1;
}

void CNetClient::NewServer(CNetHost* pLink)
{
    std::lock_guard<std::mutex> lock(m_NewServerLock);
    ConsolePrintf("[CNetClient::NewServer]\n");
    m_pNewServer = pLink;
}

void CNetClient::DelServer(CNetHost* pLink)
{
    std::lock_guard<std::mutex> lock(m_DroppedServerLock);
    ConsolePrintf("[CNetClient::DelServer]\n");
    m_aDroppedServers.push_back(pLink);
}

int32_t CNetClient::ConnectToServer()
{
    Clock().SyncMainThread();
    // A failure reported before this connection began is not its own: it waits for the frame's
    // report, and the connection goes on.
    const uint32_t failures = CNetErrorState::SetCount();
    CClient::ConnectToServer();
    const uint32_t start = Clock().TickCount();
    bool bArrived = false;
    for (;;)
    {
        CNetHost* link;
        {
            std::lock_guard<std::mutex> lock(m_NewServerLock);
            link = m_pNewServer;
        }
        // Only the main thread destroys links, so the link outlives this loop.
        if (!link || (CNetErrorState::IsSet() && CNetErrorState::SetCount() != failures))
            break;
        // The server's game time is the first message of the link's first packet. Reliable
        // packets may overtake each other (the first one lost and sent again): the messages of
        // those that came before it stay queued for the manager.
        if (link->PopFirstMessageOfPacket(1, m_FirstMessage))
        {
            bArrived = true;
            break;
        }
        if (uint32_t(Clock().TickCount() - start) > ConnectWaitMs - 1)
            break;
        Clock().Sleep(ConnectPollMs);
    }
    if (!bArrived)
    {
        CrashLogPrintf("Time out error\n");
        return 0;
    }
    if (m_FirstMessage.Size() != 4)
    {
        CrashLogPrintf("Connection error\n");
        return 0;
    }
    Clock().ResetGameTime(ReadF32LE(m_FirstMessage.m_aData.data()));
    Clock().SyncMainThread();
    std::lock_guard<std::mutex> lock(m_NewServerLock);
    if (m_pNewServer && m_pManager)
    {
        m_pManager->AddConnection(m_pNewServer);
        m_pNewServer = nullptr;
    }
    return 1;
}

void CNetClient::HandleDelServer()
{
    DisconnectFromServer();
    HandleDroppedServer();
}

void CNetClient::HandleDroppedServer()
{
    std::vector<CNetHost*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_DroppedServerLock);
        if (m_aDroppedServers.empty())
            return;
        dropped.swap(m_aDroppedServers);
    }
    for (CNetHost* link : dropped)
    {
        // A link that never reached the manager is only destroyed; its pointer goes first.
        bool bPending;
        {
            std::lock_guard<std::mutex> lock(m_NewServerLock);
            bPending = m_pNewServer == link;
            if (bPending)
                m_pNewServer = nullptr;
        }
        if (!bPending && m_pManager)
            m_pManager->RemoveConnection(link->GetLinkId());
        DestroyLink(link, "[CNetClient::HandleDelServer]: Server TCP socket sutdown error\n");
    }
}
