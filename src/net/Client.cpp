#include "net/Client.h"

#include "core/Log.h"
#include "net/NetErrorState.h"


namespace
{
void SetClientError(int32_t iCode) { CNetErrorState::Set(iCode, CNetErrorState::SideClient, 0); }
} // namespace

CClient::CClient(int32_t iGamePort, int32_t iCommPort, const CNetOptions& options, bool bStartWorker)
    : CNetPortHost(RoleToClient, options)
{
    m_iGamePort = iGamePort;
    m_iCommPort = iCommPort;
    m_CommAddress.Clear();
    m_GameAddress.Clear();
    if (!MakeUDPSocket())
    {
        CrashLogPrintf("[CClient::CClient]: UDP socket not create\n");
        SetClientError(CNetErrorState::ErrorUDPCreate);
        return;
    }
    if (m_pOwnUDPSocket->Bind(m_GameAddress) < 0)
    {
        CrashLogPrintf("[CClient::CClient]: UDP socket bind failed\n");
        SetClientError(CNetErrorState::ErrorUDPBind);
        return;
    }
    m_bReady = true;
    if (bStartWorker)
        StartWorker();
}

void CClient::StartWorker() { StartThread("[CClient::ClientThread]: <_beginthread> error: ", CNetErrorState::SideClient); }

CClient::~CClient()
{
    StopWorker();
    if (m_pTCPSocket)
    {
        if (m_pTCPSocket->Shutdown() < 0)
            CrashLogPrintf("[CClient::~CClient]: TCP socket sutdown error\n");
        if (!m_pTCPSocket->Close())
            CrashLogPrintf("[CClient::~CClient]: TCP socket delete error\n");
        m_pTCPSocket.reset();
    }
    DestroyLink(m_pServerLink, "[CClient::~CClient]: Server TCP socket sutdown error\n");
    m_pServerLink = nullptr;
    CloseUDPSocket("[CClient::~CClient]: UDP socket sutdown error\n", "[CClient::~CClient]: UDP socket delete error\n");
}

void CClient::StopWorker()
{
    if (m_bWorkerStopDone)
        return;
    m_bWorkerStopDone = true;
    DisconnectFromServer();
    ConsolePrintf("[CClient::~CClient]: Stoping ClientThread...\n");
    JoinThread();
    ConsolePrintf("[CClient::~CClient]: Stopped ClientThread\n");
}

void CClient::SetServerAddress(const char* sHostName, int32_t iGamePort, int32_t iCommPort)
{
    std::lock_guard<std::mutex> lock(m_ServerLock);
    m_sHostName.assign(sHostName ? sHostName : "");
    if (m_sHostName.size() >= size_t(HostNameSize))
        m_sHostName.resize(size_t(HostNameSize - 1));
    m_iGamePort = iGamePort;
    m_iCommPort = iCommPort;
}

void CClient::GetServerAddress(std::string& sHostName, int32_t& iGamePort, int32_t& iCommPort)
{
    std::lock_guard<std::mutex> lock(m_ServerLock);
    sHostName = m_sHostName;
    iGamePort = m_iGamePort;
    iCommPort = m_iCommPort;
}

CNetAddress CClient::GetBoundAddress() const
{
    CNetAddress address;
    if (m_pOwnUDPSocket)
        m_pOwnUDPSocket->GetLocalAddress(address);
    return address;
}

// --- Requests from the main thread ---------------------------------------------------------------

int32_t CClient::ConnectToServer()
{
    ConsolePrintf("[CClient::ConnectToServer]: Trying connect to SERVER...\n");
    // No worker to ask: the request is carried out here.
    if (!AskWorker(m_iConnectRequest))
        HandleConnecting();
    return 1;
}

int32_t CClient::DisconnectFromServer()
{
    ConsolePrintf("[CClient::DisconnectFromServer]: Trying disconnect from SERVER...\n");
    if (!AskWorker(m_iDisconnectRequest))
        HandleDisconnecting();
    return 0;
}

void CClient::GiveUpJoin()
{
    m_bQuietDisconnect = true;
    DisconnectFromServer();
}

int32_t CClient::HandleHostError() { return ReportHostError("[CClient::HandleHostError]: NET ERROR\n"); }

// --- The worker ----------------------------------------------------------------------------------

void CClient::AddWaitSockets(CNetWaiter& waiter)
{
    if (m_pServerLink)
        waiter.AddSocket(m_pServerLink->m_pTCPSocket.get());
}

void CClient::RunEvents(bool bRead, bool bSend, bool bTick)
{
    if (m_iConnectRequest.load())
    {
        HandleConnecting();
        Answer(m_iConnectRequest);
    }
    if (m_iDisconnectRequest.load())
    {
        HandleDisconnecting();
        Answer(m_iDisconnectRequest);
    }
    // Only what is readable is read; the comm port also on the tick while its answer has a
    // deadline.
    if (bRead)
        ReadGamePort("[CClient::HandleIncomingGamePort]: UDP read packet failed\n",
                     "[CClient::HandleIncomingGamePort]: Handling game packets error\n", CNetErrorState::SideClient);
    if ((bRead && OtherSocketsReadable()) || (bTick && m_CommReader.GetState() == CCommPortReader::StateWaitingRest))
        HandleIncomingCommPort();
    if (bTick)
        HandleTick();
    HandleOutgoingGamePort(bSend);
    if (bTick && m_pServerLink)
        if (const char* why = m_pServerLink->WhyDead())
            DropServerLink(why);
}

bool CClient::NeedsTicks()
{
    if (HasFreeMessagesQueued())
        return true;
    if (!m_pServerLink)
        return false;
    const bool bJoining = !m_bRegistered && uint32_t(Clock().TickCount() - m_uConnectStart) < JoinWithinMs;
    return bJoining || m_CommReader.GetState() == CCommPortReader::StateWaitingRest ||
           m_pServerLink->GetOutgoingCount() > 0;
}

void CClient::HandleTick()
{
    const uint32_t now = Clock().TickCount();
    Lines().Flush(now);
    SayGamePortDrops(now);
    if (!m_pServerLink)
        return;
    if (!m_bRegistered)
    {
        if (uint32_t(now - m_uConnectStart) < JoinWithinMs && uint32_t(now - m_uLastHellos) >= HelloRepeatMs)
            SendHelloBurst();
        return;
    }
    if (!m_pServerLink->KeepAlive())
        SetClientError(CNetErrorState::ErrorGamePacketSend);
}

void CClient::DelServer(CNetHost* pLink)
{
    if (pLink)
        pLink->ClearUDPSocket();
    delete pLink;
}

void CClient::DropServerLink(const char* sWhy)
{
    CNetHost* link = m_pServerLink;
    if (link && sWhy)
    {
        const CNetAddress& server = link->m_GameAddress;
        // No HELLO came from the server: there was no link yet, only a join that ends.
        if (m_bRegistered)
            CrashLogPrintf("[CClient::DelServer]: link of CLIENT %d to SERVER %s (%s:%d) dropped: %s\n",
                           m_iLinkId.load(), link->m_sHostName.c_str(), server.GetText().c_str(), server.GetPort(),
                           sWhy);
        else
            CrashLogPrintf("[CClient::DelServer]: join of SERVER %s (%s:%d) given up: %s\n", link->m_sHostName.c_str(),
                           server.GetText().c_str(), server.GetPort(), sWhy);
    }
    m_pDropWhy = sWhy;
    m_pServerLink = nullptr;
    // The next link is admitted by a HELLO of its own: without this a second connection would
    // never register.
    m_bRegistered = false;
    if (link)
        DelServer(link);
}

std::string CClient::NameLinkPeer(const CNetAddress& sender)
{
    return IsLinkPeer(sender) ? "SERVER" : std::string();
}

bool CClient::IsLinkPeer(const CNetAddress& sender)
{
    return m_pServerLink && m_bRegistered && sender.Equals(m_pServerLink->m_GameAddress);
}

void CClient::HandleConnecting()
{
    std::string host;
    int32_t gamePort;
    int32_t commPort;
    {
        std::lock_guard<std::mutex> lock(m_ServerLock);
        host = m_sHostName;
        gamePort = m_iGamePort;
        commPort = m_iCommPort;
    }
    CNetAddress server;
    if (!server.Resolve(host.c_str(), gamePort))
    {
        CrashLogPrintf("[CClient::HandleConnecting]: HOST NOT FOUND error: NAME:%s PORT:%d\n", host.c_str(), gamePort);
        SetClientError(CNetErrorState::ErrorServerNotFound);
        return;
    }
    ConsolePrintf("[CClient::HandleConnecting]: Connecting to SERVER\n");
    // A second connection replaces the first: the old link goes through the hook, not lost. The
    // server hears GOODBYE, so that it lets the old link go now and admits our HELLOs, which it
    // would take for late ones of the old join until it had heard nothing of us for 10 s; the
    // join's bursts of HELLOs say it again, should this one be lost.
    if (m_pServerLink)
    {
        if (m_bRegistered)
        {
            SendBeforeGoodbye();
            if (SendGoodbye())
                ConsolePrintf("[CClient::HandleConnecting]: GOODBYE to SERVER on GP\n");
        }
        DropServerLink("the game connected again");
    }
    auto* link = new CNetHost(RoleToServer, &Clock());
    link->m_GameAddress = server;
    link->m_sHostName = host;
    link->m_iGamePort = gamePort;
    link->m_iCommPort = commPort;
    link->BorrowUDPSocket(m_pUDPSocket);
    link->ShareWorkerOf(*this);
    m_pServerLink = link;
    NewServer(link);
    m_uConnectStart = Clock().TickCount();
    m_uCookie = 0;
    m_bChallenged = false;
    SendHelloBurst();
}

void CClient::SendHelloBurst()
{
    m_uLastHellos = Clock().TickCount();
    // A GOODBYE of ours to this server that it has neither answered nor shown it heard (by
    // admitting us) goes again first: lost, it would have the server take these HELLOs for late
    // ones of the old link until 10 s of silence ended it. It names the old link, so a copy that
    // comes after the new one was made ends nothing.
    if (m_iGoodbyeLinkId != 0 && m_GoodbyeServer.Equals(m_pServerLink->m_GameAddress) &&
        !SendGoodbyeOf(*m_pServerLink, m_iGoodbyeLinkId))
        SayCrashLog("[CClient::HandleConnecting]: Send GOODBYE to SERVER again error: the HELLOs go without it\n");
    uint8_t hello[NetWire::HandshakeSize] = {};
    NetWire::WriteKind(hello, NetWire::KindHelloJoin);
    WriteU32LE(hello + 4, m_uCookie);
    if (!SendHellos(*m_pServerLink, hello, HelloCount, "[CClient::HandleConnecting]: Send HELLO to SERVER on GP error: ",
                    CNetErrorState::SideClient))
        return;
    SayConsole("[CClient::HandleConnecting]: HELLO to SERVER on GP\n");
}

void CClient::HandleDisconnecting()
{
    const bool bQuiet = m_bQuietDisconnect.exchange(false);
    if (!m_pServerLink)
        return;
    // The server never admitted this client: there is no link at its end to leave.
    if (!m_bRegistered)
    {
        DropServerLink(bQuiet ? nullptr : "the game disconnected before the SERVER answered");
        return;
    }
    SendBeforeGoodbye();
    if (!SendGoodbye())
    {
        ReportGamePort("[CClient::HandleDisconnecting]: Send GOODBYE to CLIENT error: ", m_pServerLink->m_iLinkId,
                       m_pServerLink->m_GameAddress, m_GameAddress);
        SetClientError(CNetErrorState::ErrorGoodbyeSend);
    }
    ConsolePrintf("[CClient::HandleDisconnecting]: GOODBYE to SERVER on GP\n");
    DropServerLink(bQuiet ? nullptr : "the game disconnected and said GOODBYE");
}

void CClient::SendBeforeGoodbye()
{
    // The game may leave in the frame after it spoke, before the worker had its turn to send (a
    // busy machine): what it said then would go with the link, or reach the server after the
    // GOODBYE, to no link. One pass, waiting for no confirmation: what is lost on the way stays
    // lost, as any datagram may be.
    HandleOutgoingGamePort(true);
}

bool CClient::SendGoodbye()
{
    // Kept until the server answers it or admits our next join, and said again with that join.
    m_iGoodbyeLinkId = m_iLinkId;
    m_GoodbyeServer = m_pServerLink->m_GameAddress;
    return SendGoodbyeOf(*m_pServerLink, m_iLinkId);
}

bool CClient::SendGoodbyeOf(CNetHost& link, int32_t iLinkId)
{
    uint8_t goodbye[NetWire::HandshakeSize] = {};
    NetWire::WriteKind(goodbye, NetWire::KindGoodbyeClient);
    WriteU32LE(goodbye + 4, uint32_t(iLinkId));
    return link.SendDatagram(goodbye, sizeof goodbye) >= 0;
}

void CClient::TakeGoodbyeAnswer(int32_t iLinkId)
{
    if (iLinkId != 0 && iLinkId == m_iGoodbyeLinkId)
        m_iGoodbyeLinkId = 0;
}

int32_t CClient::HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender)
{
    const int32_t kind = NetWire::ReadKind(pData, iLength);
    if (kind < 0)
        return 1;
    // Only the server's own address may speak for the link.
    CNetHost* link = m_pServerLink;
    const bool bFromServer = link && sender.Equals(link->m_GameAddress);
    if (bFromServer)
        NoteLinkDatagram();
    // A GOODBYE names the link it ends (0: whichever, as a server that names none says it).
    const int32_t goodbyeId =
        kind == NetWire::KindGoodbyeServer && iLength >= NetWire::HandshakeSize ? ReadS32LE(pData + 4) : 0;
    if (bFromServer && m_bRegistered)
    {
        if (kind == NetWire::KindGoodbyeServer && iLength >= NetWire::HandshakeSize)
        {
            // The answer to our GOODBYE of an older link, come after this one was made.
            if (goodbyeId != 0 && goodbyeId != m_iLinkId)
            {
                TakeGoodbyeAnswer(goodbyeId);
                return 1;
            }
            SayConsole("[CClient::HandleIncomingGamePort]: GOODBYE from SERVER on GP\n");
            DropServerLink("the server said GOODBYE");
            return 1;
        }
        // A further answer to the join's HELLOs (a server answers each that reaches it): the
        // join has its id already, and the datagram is no stranger's free packet.
        if (kind == NetWire::KindHelloAdmit)
            return 1;
        if (kind == NetWire::KindReliableToClient || kind == NetWire::KindUnreliableToClient ||
            kind == NetWire::KindConfirmToClient || kind == NetWire::KindPingToClient ||
            kind == NetWire::KindPongToClient)
        {
            if (link->HandleIncomingGamePacket(pData, iLength))
                return 1;
            SayCrashLog("[CClient::HandleIncomingGamePort]: Handling game packets error\n");
            SetClientError(CNetErrorState::ErrorGamePacketRefused);
            return 0;
        }
    }
    else if (bFromServer && kind == NetWire::KindHelloAdmit && iLength >= NetWire::HandshakeSize)
        return JoinCommPort(*link, pData);
    // The answer to the GOODBYE our join said again: the server let the old link go.
    else if (bFromServer && goodbyeId != 0 && goodbyeId == m_iGoodbyeLinkId)
    {
        TakeGoodbyeAnswer(goodbyeId);
        return 1;
    }
    else if (bFromServer && kind == NetWire::KindHelloChallenge && iLength >= NetWire::HandshakeSize)
        return TakeChallenge(pData);
    // The server's answer to our own GOODBYE, come after the link went: nothing to say of it.
    else if (!link && kind == NetWire::KindGoodbyeServer)
    {
        TakeGoodbyeAnswer(goodbyeId);
        return 1;
    }
    if (HandleIncomingGameFreePackets(pData, iLength, sender))
        return 1;
    SayCrashLog("[CClient::HandleIncomingGamePort]: Handling free packets error\n");
    SetClientError(CNetErrorState::ErrorFreePacketRefused);
    return 0;
}

int32_t CClient::TakeChallenge(const uint8_t* pChallenge)
{
    // Each HELLO of a burst draws a challenge: one burst goes back for each cookie, not for each
    // challenge, so that the two ends never answer each other without end.
    const uint32_t cookie = ReadU32LE(pChallenge + 4);
    if (cookie == 0 || cookie == m_uCookie)
        return 1;
    m_uCookie = cookie;
    m_bChallenged = true;
    SayConsole("[CClient::HandleIncomingGamePort]: the SERVER answered with a challenge (too many CLIENTS join it at "
               "once): HELLO again with its cookie\n");
    SendHelloBurst();
    return 1;
}

int32_t CClient::JoinCommPort(CNetHost& link, const uint8_t* pHello)
{
    m_iLinkId = ReadS32LE(pHello + 4);
    m_bRegistered = true;
    // A server admits no HELLO from an address its link still has: the old link is gone there.
    if (m_GoodbyeServer.Equals(link.m_GameAddress))
        m_iGoodbyeLinkId = 0;
    m_bCommAnswered = false;
    link.HearPeer();
    // The answer to the first burst of HELLOs: the wait was the path's round trip, the link's
    // first. An answer after a repeated burst may be to an older one, and measures nothing.
    if (uint32_t(m_uLastHellos - m_uConnectStart) < HelloRepeatMs)
        link.SeedRoundTrip(Clock().TickCount() - m_uLastHellos);
    ConsolePrintf("[CClient::HandleIncomingGamePort]: HELLO from SERVER on GP\n");
    if (!link.m_CommAddress.Resolve(link.m_sHostName.c_str(), link.m_iCommPort))
    {
        CrashLogPrintf("[CClient::HandleIncomingGamePort]: HOST NOT FOUND error: NAME:%s PORT:%d\n",
                       link.m_sHostName.c_str(), link.m_iCommPort);
        EndJoin(link, "the SERVER's name was not found for its comm port");
        SetClientError(CNetErrorState::ErrorHostNotFound);
        return 0;
    }
    ConsolePrintf("[CClient::HandleIncomingGamePort]: SERVER GP registered\n");
    auto socket = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
    if (!socket->IsOpen())
    {
        CrashLogPrintf("[CClient::HandleIncomingGamePort]: TCP socket create failed\n");
        EndJoin(link, "no socket could be made for the registration");
        SetClientError(CNetErrorState::ErrorTCPCreate);
        return 0;
    }
    CNetAddress local;
    if (socket->Connect(link.m_CommAddress) < 0)
    {
        socket->GetLocalAddress(local);
        ReportCommPort("[CClient::HandleIncomingGamePort]: Connect on TCP to SERVER failed\n", link.m_CommAddress, local);
        EndJoin(link, "its comm port could not be reached for the registration");
        SetClientError(CNetErrorState::ErrorTCPConnect);
        return 0;
    }
    uint8_t hello[NetWire::RegistrationSize];
    WriteU32LE(hello, uint32_t(NetWire::RegistrationHello));
    WriteU32LE(hello + 4, uint32_t(m_iLinkId));
    if (socket->Send(hello, sizeof hello) != int32_t(sizeof hello))
    {
        socket->GetLocalAddress(local);
        ReportCommPort("[CClient::HandleIncomingGamePort]: Send HELLO to SERVER on CP error: ", link.m_CommAddress, local);
        EndJoin(link, "the registration could not be sent on its comm port");
        SetClientError(CNetErrorState::ErrorRegistrationSend);
        return 0;
    }
    link.m_pTCPSocket = std::move(socket);
    m_CommReader.Start(Clock().TickCount(), NetWire::RegistrationAnswer, false);
    ConsolePrintf("[CClient::HandleIncomingGamePort]: HELLO to SERVER on CP\n");
    return 1;
}

void CClient::EndJoin(CNetHost& link, const char* sWhy)
{
    if (!m_bCommAnswered && &link == m_pServerLink)
        DropServerLink(sWhy);
}

void CClient::CloseCommPort(CNetHost& link)
{
    // A socket that failed once stays readable (closed or broken): reading it again would only
    // repeat the report every cycle.
    link.m_pTCPSocket.reset();
}

void CClient::HandleIncomingCommPort()
{
    CNetHost* link = m_pServerLink;
    while (link && link->m_pTCPSocket)
    {
        CNetSocket& socket = *link->m_pTCPSocket;
        const CCommPortReader::EState before = m_CommReader.GetState();
        const CCommPortReader::EState state = m_CommReader.Advance(socket, Clock().TickCount());
        if (before == CCommPortReader::StateWaitingId &&
            (state == CCommPortReader::StateWaitingRest || state == CCommPortReader::StateDone ||
             state == CCommPortReader::StateRestFailed))
            ConsolePrintf("[CClient::HandleIncomingCommPort]: HELLO from SERVER on CP\n");
        switch (state)
        {
        case CCommPortReader::StateWaitingId:
        case CCommPortReader::StateWaitingRest:
            return;
        case CCommPortReader::StateDone:
            m_bCommAnswered = true;
            ConsolePrintf("[CClient::HandleIncomingCommPort]: SERVER CP registered ;-)\n");
            m_CommReader.Start(Clock().TickCount(), NetWire::RegistrationAnswer, false);
            break;
        case CCommPortReader::StateOtherId:
            m_CommReader.Start(Clock().TickCount(), NetWire::RegistrationAnswer, false);
            break;
        // Before the server's answer, a comm port that fails ends the join: the link can never
        // register, and the server drops it unregistered 10 s on. Said and dropped before the
        // failure is set, so that whoever waits for the connection finds why.
        case CCommPortReader::StateCheckFailed:
            SayCrashLog("[CClient::HandleIncomingCommPort]: TCP state check error\n");
            CloseCommPort(*link);
            EndJoin(*link, "its comm port failed before the SERVER answered the registration");
            SetClientError(CNetErrorState::ErrorCommPortRead);
            return;
        case CCommPortReader::StateIdFailed:
            SayCrashLog("[CClient::HandleIncomingCommPort]: TCP read packet id failed\n");
            CloseCommPort(*link);
            EndJoin(*link, "the SERVER closed its comm port without answering the registration: it refused this "
                           "client (the SERVER's crash.log says why)");
            SetClientError(CNetErrorState::ErrorCommPortRead);
            return;
        case CCommPortReader::StateRestFailed:
        {
            CNetAddress local;
            socket.GetLocalAddress(local);
            ReportCommPort("[CClient::HandleIncomingCommPort]: Receive HELLO from SERVER on CP error:\n",
                           link->m_CommAddress, local);
            CloseCommPort(*link);
            EndJoin(*link, "the SERVER's answer to the registration was cut short");
            SetClientError(CNetErrorState::ErrorRegistrationReceive);
            return;
        }
        }
    }
}

void CClient::HandleOutgoingGamePort(bool bSend)
{
    // The link's packets that could not go wait for the next pass; the free messages go all the
    // same (they go elsewhere, and one the system refuses waits for nothing).
    if (m_pServerLink && !m_pServerLink->HandleOutgoingGamePackets(bSend))
    {
        SayCrashLog("[CClient::HandleOutgoingGamePort]: Handling game packets error\n");
        SetClientError(CNetErrorState::ErrorGamePacketSend);
    }
    if (!HandleOutgoingGameFreePackets())
    {
        SayCrashLog("[CClient::HandleOutgoingGamePort]: Handling free packets error\n");
        SetClientError(CNetErrorState::ErrorFreePacketSend);
    }
}
