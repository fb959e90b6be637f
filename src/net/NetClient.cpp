#include "net/NetClient.h"

#include "core/EngineGlobals.h"
#include "core/EngineWait.h"
#include "core/Log.h"
#include "net/Net.h"

#include <algorithm>
#include <string>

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
    // While this is still a CNetClient, so that the dropped link reaches our own hook. No Java
    // runs in here: a level being freed may be what ends us.
    m_bEnding = true;
    StopWorker();
    HandleDroppedServer();
    if (g_pEngine && g_pEngine->m_pMessager == m_pMessager)
        g_pEngine->m_pMessager = nullptr;
    delete m_pMessager;
    m_pMessager = nullptr;
}

CNetClient* CNetClient::Instance() { return EngineManager(&CEngineGlobals::m_NetClient); }

void CNetClient::SetReplicationManager(CNetConnectionHandler* pManager)
{
    if (!pManager)
        ForgetReplicationManager(m_pManager);
    m_pManager = pManager;
}

void CNetClient::ForgetReplicationManager(const CNetConnectionHandler* pManager)
{
    if (!pManager)
        return;
    if (m_pManager == pManager)
        m_pManager = nullptr;
    m_GivenLinks.Forget(pManager);
}

bool CNetClient::Serves(const CNetConnectionHandler* pManager)
{
    if (!pManager)
        return false;
    if (m_pManager == pManager)
        return true;
    for (const CNetHost* link : m_GivenLinks.LinksOf(pManager))
        if (!IsDropped(link))
            return true;
    return false;
}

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
    std::string host;
    int32_t gamePort = 0;
    int32_t commPort = 0;
    GetServerAddress(host, gamePort, commPort);
    const std::string where =
        host + " (game port " + std::to_string(gamePort) + ", comm port " + std::to_string(commPort) + ")";
    // The game stands still meanwhile, inside whatever Java call made the level: the engine's
    // watch of Java calls says it is this wait, not Java.
    CEngineWait wait("the network server at " + where + " to answer");
    // A failure reported before this connection began is not its own: it waits for the frame's
    // report, and the connection goes on. Nor is a free message's (one the system refused to send
    // while we wait).
    const uint32_t failures = CNetErrorState::LinkSetCount();
    // The link we had is replaced, not lost: the level that took it keeps its objects and is not
    // told that its server went down (the game moves on to the level connecting now).
    MoveGivenLinks();
    CClient::ConnectToServer();
    const char* why = WaitForGameTime(failures);
    if (why)
        CrashLogPrintf("Time out error\n");
    else if (m_FirstMessage.Size() != 4)
    {
        CrashLogPrintf("Connection error\n");
        why = "the SERVER's first message was not its game time";
    }
    if (why)
    {
        CrashLogPrintf("[CNetClient::ConnectToServer]: not connected to SERVER %s: %s; the level goes on without a "
                       "server, and no OnServerDown will come\n",
                       where.c_str(), why);
        // The join is over: a server that answered later would find a link no manager takes.
        GiveUpJoin();
        HandleDroppedServer();
        return 0;
    }
    Clock().ResetGameTime(ReadF32LE(m_FirstMessage.m_aData.data()));
    Clock().SyncMainThread();
    std::lock_guard<std::mutex> lock(m_NewServerLock);
    if (m_pNewServer && m_pManager)
    {
        m_GivenLinks.Give(m_pNewServer, m_pManager);
        m_pManager->AddConnection(m_pNewServer);
        m_pNewServer = nullptr;
    }
    return 1;
}

void CNetClient::MoveGivenLinks()
{
    std::vector<SConnectionEnd> moved;
    for (CNetHost* link : m_GivenLinks.Links())
        if (!IsDropped(link))
            if (CNetConnectionHandler* handler = m_GivenLinks.Take(link))
                moved.push_back({handler, link->GetLinkId()});
    TellConnectionEnds(moved, ETellGame::Never);
}

const char* CNetClient::WaitForGameTime(uint32_t uFailures)
{
    const uint32_t start = Clock().TickCount();
    for (;;)
    {
        CNetHost* link;
        {
            std::lock_guard<std::mutex> lock(m_NewServerLock);
            link = m_pNewServer;
        }
        if (!link)
            return "its name was not found";
        // Only the main thread destroys links, so the link outlives this loop. The worker says why
        // it drops a link before the link reaches the hook, and both before it sets the failure.
        if (IsDropped(link))
            return GetDropWhy() ? GetDropWhy() : "the link was dropped";
        if (CNetErrorState::IsSet() && CNetErrorState::LinkSetCount() != uFailures)
            return "the join failed (the lines before say how)";
        // The server's game time is the first message of the link's first packet. Reliable
        // packets may overtake each other (the first one lost and sent again): the messages of
        // those that came before it stay queued for the manager.
        if (link->PopFirstMessageOfPacket(1, m_FirstMessage))
            return nullptr;
        if (uint32_t(Clock().TickCount() - start) > ConnectWaitMs - 1)
        {
            static_assert(ConnectWaitMs == 20000, "the reasons say 20 s");
            if (IsRegistered())
                return "the SERVER admitted this client, but its game time did not come within 20 s";
            return WasChallenged() ? "the SERVER answered, but too many CLIENTS were joining it at once (it may be "
                                     "flooded): it did not admit this client within 20 s"
                                   : "no SERVER answered within 20 s";
        }
        Clock().Sleep(ConnectPollMs);
    }
}

bool CNetClient::IsDropped(const CNetHost* pLink)
{
    std::lock_guard<std::mutex> lock(m_DroppedServerLock);
    return std::find(m_aDroppedServers.begin(), m_aDroppedServers.end(), pLink) != m_aDroppedServers.end();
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
    std::vector<SConnectionEnd> ends;
    for (CNetHost* link : dropped)
    {
        // A link that never reached a manager is only destroyed; its pointer goes first.
        {
            std::lock_guard<std::mutex> lock(m_NewServerLock);
            if (m_pNewServer == link)
                m_pNewServer = nullptr;
        }
        if (CNetConnectionHandler* handler = m_GivenLinks.Take(link))
        {
            handler->LinkGoing(link);
            ends.push_back({handler, link->GetLinkId()});
        }
        DestroyLink(link, "[CNetClient::HandleDelServer]: Server TCP socket sutdown error\n");
    }
    // Last: nothing of this client is used after it.
    TellConnectionEnds(ends, m_bEnding ? ETellGame::NextFrame : ETellGame::Now);
}
