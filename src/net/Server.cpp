#include "net/Server.h"

#include "core/Log.h"
#include "net/NetErrorState.h"

#include <algorithm>
#include <memory>
#include <string>


namespace
{
// "127.0.0.1:4000"
std::string PeerText(const CNetAddress& peer) { return peer.GetText() + ":" + std::to_string(peer.GetPort()); }

// A keyed hash of two words (SipHash-2-4): what no one without the key can compute.
uint64_t KeyedHash(const uint64_t key[2], uint64_t m0, uint64_t m1)
{
    const auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    uint64_t v0 = key[0] ^ 0x736f6d6570736575ull, v1 = key[1] ^ 0x646f72616e646f6dull;
    uint64_t v2 = key[0] ^ 0x6c7967656e657261ull, v3 = key[1] ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    for (const uint64_t m : {m0, m1, uint64_t(16) << 56})
    {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The server's making, shutdown and end count as the client side.
void SetMakingError(int32_t iCode) { CNetErrorState::Set(iCode, CNetErrorState::SideClient, 0); }
void SetPortError(int32_t iCode, int32_t iPeerId) { CNetErrorState::Set(iCode, CNetErrorState::SideServer, iPeerId); }
} // namespace

CServer::CServer(int32_t iGamePort, int32_t iCommPort, const char* /*sHostName*/, int32_t iValue,
                 const CNetOptions& options, bool bStartWorker)
    : CNetPortHost(RoleToServer, options), m_iValue(iValue)
{
    CNetErrorState::Clear();
    m_iGamePort = iGamePort;
    m_iCommPort = iCommPort;
    m_CommAddress.Clear();
    m_GameAddress.Clear();
    m_iNextClientId = 1;
    if (!NetRandomBytes(m_aCookieKey, sizeof m_aCookieKey))
        CrashLogPrintf("[CServer::CServer]: the system gave no random bytes: the key of this server's HELLO cookies "
                       "was mixed from the clock\n");

    char localName[HostNameSize] = {};
    if (CNetSocket::GetLocalHostName(localName, HostNameSize) < 0)
    {
        CrashLogPrintf("[CServer::CServer]: cannot resolve local host name\n");
        SetMakingError(CNetErrorState::ErrorLocalHost);
        return;
    }
    ConsolePrintf("[CServer::CServer]: HOST NAME:%s\n", localName);
    m_sHostName = localName;
    // Every address of the machine, unless one is asked for: the address the machine's name
    // stands for may be one no other machine reaches (Debian gives the name 127.0.1.1).
    const std::string& bindName = options.m_sBindHost;
    const auto bindAddress = [&bindName](CNetAddress& address, int32_t iPort) {
        if (bindName.empty())
        {
            address.SetAny(iPort);
            return true;
        }
        return address.Resolve(bindName.c_str(), iPort);
    };

    if (!MakeUDPSocket())
    {
        CrashLogPrintf("[CServer::CServer]: UDP socket create failed\n");
        SetMakingError(CNetErrorState::ErrorUDPCreate);
        return;
    }
    if (!bindAddress(m_GameAddress, iGamePort))
    {
        CrashLogPrintf("[CServer::CServer]: local HOST not found: NAME:%s\n", bindName.c_str());
        SetMakingError(CNetErrorState::ErrorLocalHost);
        return;
    }
    if (m_pOwnUDPSocket->Bind(m_GameAddress) < 0)
    {
        CrashLogPrintf("[CServer::CServer]: UDP socket bind failed\n");
        SetMakingError(CNetErrorState::ErrorUDPBind);
        return;
    }
    // A client takes its server's datagrams only from the address it named.
    if (m_GameAddress.IsAny() && m_pOwnUDPSocket->AnswerFromAddressReached() < 0)
        CrashLogPrintf("[CServer::CServer]: UDP socket cannot answer from the address reached: a client naming a "
                       "second address of this machine may not hear it\n");
    m_pOwnUDPSocket->GetLocalAddress(m_GameAddress);

    m_pTCPSocket = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
    if (!m_pTCPSocket->IsOpen())
    {
        CrashLogPrintf("[CServer::CServer]: TCP socket create failed\n");
        SetMakingError(CNetErrorState::ErrorTCPCreate);
        return;
    }
    if (!bindAddress(m_CommAddress, iCommPort))
    {
        CrashLogPrintf("[CServer::CServer]: local HOST not found: NAME:%s\n", bindName.c_str());
        SetMakingError(CNetErrorState::ErrorLocalHost);
        return;
    }
    if (m_pTCPSocket->Bind(m_CommAddress) < 0)
    {
        CrashLogPrintf("[CServer::CServer]: TCP socket bind failed\n");
        SetMakingError(CNetErrorState::ErrorTCPBind);
        return;
    }
    if (m_pTCPSocket->Listen(ListenBacklog) < 0)
    {
        CrashLogPrintf("[CServer::CServer]: TCP socket listen failed\n");
        SetMakingError(CNetErrorState::ErrorTCPListen);
        return;
    }
    m_pTCPSocket->GetLocalAddress(m_CommAddress);
    if (m_GameAddress.IsAny())
        SayAddresses();
    m_bReady = true;
    if (bStartWorker)
        StartWorker();
}

void CServer::SayAddresses() const
{
    std::string list;
    std::vector<CNetAddress> addresses;
    if (CNetSocket::GetLocalAddresses(addresses))
        for (const CNetAddress& address : addresses)
            list += (list.empty() ? "" : ", ") + address.GetText();
    ConsolePrintf("[CServer::CServer]: listening on every address of this machine (%s), game port %d, comm port %d\n",
                  list.c_str(), m_GameAddress.GetPort(), m_CommAddress.GetPort());
}

void CServer::StartWorker() { StartThread("[CServer::CServer]: <_beginthread> error: ", CNetErrorState::SideClient); }

CServer::~CServer()
{
    StopWorker();
    m_aPending.clear();
    if (m_pTCPSocket)
    {
        const bool bClosed = m_pTCPSocket->Close();
        m_pTCPSocket.reset();
        if (!bClosed)
        {
            CrashLogPrintf("[CServer::~CServer]: TCP socket delete error\n");
            SetMakingError(CNetErrorState::ErrorTCPDelete);
        }
    }
    CloseUDPSocket("[CServer::~CServer]: UDP socket sutdown error\n", "[CServer::~CServer]: UDP socket delete error\n");
    for (CNetHost* link : m_aLinks)
        DestroyLink(link, "[CServer::~CServer]: Client UDP socket sutdown error\n");
    m_aLinks.clear();
}

void CServer::StopWorker()
{
    if (m_bWorkerStopDone)
        return;
    m_bWorkerStopDone = true;
    Shutdown();
    ConsolePrintf("[CServer::~CServer]: Stoping ServerThread...\n");
    JoinThread();
    ConsolePrintf("[CServer::~CServer]: Stopped ServerThread\n");
}

int32_t CServer::GetBoundGamePort() const { return m_GameAddress.GetPort(); }

int32_t CServer::GetBoundCommPort() const { return m_CommAddress.GetPort(); }

int32_t CServer::Shutdown()
{
    ConsolePrintf("[CServer::Shutdown]: Trying shutdown\n");
    if (!AskWorker(m_iShutdownRequest))
        HandleShutdown();
    return 0;
}

int32_t CServer::HandleHostError() { return ReportHostError("[CServer::HandleHostError]: NET ERROR\n"); }

// --- The worker ----------------------------------------------------------------------------------

void CServer::AddWaitSockets(CNetWaiter& waiter)
{
    // With no place for a connection, those waiting stay in the system's queue: the tick, due
    // every 10 ms while registrations are read, takes them once a place may be freed.
    if (HasPlace(Clock().TickCount()))
        waiter.AddSocket(m_pTCPSocket.get());
    for (const CPendingRegistration& pending : m_aPending)
        waiter.AddSocket(pending.m_pSocket.get());
}

void CServer::RunEvents(bool bRead, bool bSend, bool bTick)
{
    if (m_iShutdownRequest.load())
    {
        HandleShutdown();
        Answer(m_iShutdownRequest);
    }
    // Only what is readable is read; registrations being read also on the tick, for their
    // deadlines.
    if ((bRead && OtherSocketsReadable()) || (bTick && !m_aPending.empty()))
        HandleIncomingCommPort();
    if (bRead)
        ReadGamePort("[CServer::HandleIncomingGamePort]: UDP read packet failed\n",
                     "[CServer::HandleIncomingGamePort]: Handling game packets error\n", CNetErrorState::SideServer);
    if (bTick)
        HandleTick();
    HandleOutgoingGamePort(bSend);
    if (bTick)
        DropDeadLinks();
}

bool CServer::NeedsTicks()
{
    if (!m_aPending.empty() || HasFreeMessagesQueued())
        return true;
    for (CNetHost* link : m_aLinks)
        if (!link->m_bRegistered || link->GetOutgoingCount() > 0)
            return true;
    return false;
}

void CServer::HandleTick()
{
    const uint32_t now = Clock().TickCount();
    Lines().Flush(now);
    SayGamePortDrops(now);
    for (CNetHost* link : m_aLinks)
        if (link->m_bRegistered && !link->KeepAlive())
        {
            SetPortError(CNetErrorState::ErrorGamePacketSend, link->m_iLinkId);
            return;
        }
}

void CServer::DelClient(CNetHost* pLink)
{
    if (pLink)
        pLink->ClearUDPSocket();
    delete pLink;
}

void CServer::UnlinkAt(size_t index)
{
    ForgetPeer(*m_aLinks[index]);
    m_aLinks.erase(m_aLinks.begin() + ptrdiff_t(index));
}

void CServer::ForgetPeer(const CNetHost& link)
{
    if (m_pUDPSocket)
        m_pUDPSocket->ForgetAddressReached(link.m_GameAddress);
}

void CServer::SayDropped(CNetHost& link, const char* sWhy)
{
    static_assert(RegisterWithinMs == 10000, "the reason says 10 s");
    const CNetAddress& peer = link.m_GameAddress;
    // A player: one line each. A link never registered was no player yet, and strangers' HELLOs
    // can make any number of them: their lines are said once a second with their count.
    if (link.m_bRegistered)
        CrashLogPrintf("[CServer::DelClient]: CLIENT %d (%s:%d) dropped: %s\n", link.m_iLinkId.load(),
                       peer.GetText().c_str(), peer.GetPort(), sWhy);
    else
        SayCrashLogFrom(std::string("[CServer::DelClient]: CLIENTS dropped before they registered: ") + sWhy, peer, true,
                        "[CServer::DelClient]: CLIENT %d (%s:%d) dropped before it registered: %s\n",
                        link.m_iLinkId.load(), peer.GetText().c_str(), peer.GetPort(), sWhy);
}

std::string CServer::NameLinkPeer(const CNetAddress& sender)
{
    const CNetHost* link = FindLink(sender);
    return link && link->m_bRegistered ? "CLIENT " + std::to_string(link->m_iLinkId.load()) : std::string();
}

bool CServer::IsLinkPeer(const CNetAddress& sender)
{
    const CNetHost* link = FindLink(sender);
    return link && link->m_bRegistered;
}

int32_t CServer::CountLinkPeers()
{
    int32_t count = 0;
    for (const CNetHost* link : m_aLinks)
        count += link->m_bRegistered ? 1 : 0;
    return count;
}

CNetHost* CServer::FindLink(const CNetAddress& sender) const
{
    for (CNetHost* link : m_aLinks)
        if (link->m_GameAddress.Equals(sender))
            return link;
    return nullptr;
}

void CServer::HandleShutdown()
{
    // What the game said last goes before the GOODBYEs, though the worker has not had its turn
    // to send since (a busy machine), or never will (the server's end): one pass, waiting for no
    // confirmation.
    HandleOutgoingGamePort(true);
    ConsolePrintf("[CServer::Shutdown]: GOODBYE to ALL CLIENTS on GP\n");
    std::vector<CNetHost*> links;
    links.swap(m_aLinks);
    for (CNetHost* link : links)
    {
        ForgetPeer(*link);
        uint8_t goodbye[NetWire::HandshakeSize] = {};
        WriteGoodbye(goodbye, *link);
        if (link->SendDatagram(goodbye, sizeof goodbye) < 0)
        {
            ReportGamePort("[CServer::HandleShutdown]: Send GOODBYE to CLIENT error: ", link->m_iLinkId,
                           link->m_GameAddress, m_GameAddress);
            SetMakingError(CNetErrorState::ErrorGoodbyeSend);
        }
        SayDropped(*link, "the server shut down and said GOODBYE");
        DelClient(link);
    }
    // Registrations still being read, and clients yet to register, have no link left to join.
    m_aPending.clear();
    for (CAdmission& admission : m_aAdmissions)
        admission.m_bRegistered = true;
}

// --- Comm port: registrations --------------------------------------------------------------------

void CServer::HandleIncomingCommPort()
{
    if (!m_pTCPSocket || !m_pTCPSocket->IsOpen())
        return;
    const uint32_t now = Clock().TickCount();
    // With no place, nothing is accepted: what would be could only take a place by closing a
    // connection that may be a client's whose bytes are on their way.
    int32_t readable = HasPlace(now) ? m_pTCPSocket->IsReadable() : 0;
    if (readable < 0)
    {
        SayCrashLog("[CServer::HandleIncomingCommPort]: TCP state check error\n");
        SetPortError(CNetErrorState::ErrorCommPortRead, 0);
        return;
    }
    for (int32_t accepted = 0; readable > 0 && accepted < MaxAcceptsAtOnce; ++accepted)
    {
        CNetAddress peer;
        std::unique_ptr<CNetSocket> socket(m_pTCPSocket->Accept(peer));
        if (!socket)
        {
            SayCrashLog("[CServer::HandleIncomingCommPort]: TCP accept failed\n");
            SetPortError(CNetErrorState::ErrorTCPAccept, 0);
            break;
        }
        bool bRegistered = false;
        TakeConnection(std::move(socket), peer, now, bRegistered);
        if (bRegistered)
            return;
        readable = HasPlace(now) ? m_pTCPSocket->IsReadable() : 0;
    }
    // One registration a call.
    bool bRegistered = false;
    for (size_t i = 0; i < m_aPending.size() && !bRegistered;)
    {
        if (HandleRegistration(m_aPending[i], bRegistered))
            m_aPending.erase(m_aPending.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}

bool CServer::MayGiveWay(const CPendingRegistration& pending, uint32_t uNow)
{
    return pending.m_Reader.GetState() != CCommPortReader::StateWaitingId ||
           uint32_t(uNow - pending.m_uAccepted) >= SilentHoldMs;
}

bool CServer::HasPlace(uint32_t uNow) const
{
    if (m_aPending.size() < MaxPendingRegistrations)
        return true;
    for (const CPendingRegistration& pending : m_aPending)
        if (MayGiveWay(pending, uNow))
            return true;
    return false;
}

void CServer::TakeConnection(std::unique_ptr<CNetSocket> socket, const CNetAddress& peer, uint32_t uNow,
                             bool& bRegistered)
{
    // Only a client that said HELLO on the game port registers, from the address it said it
    // from: a connection from an address with no link waiting is of no use, and idle ones from
    // anyone else must not keep the waiting clients' registrations out.
    if (CountWaiting(peer) == 0)
    {
        SayCrashLogFrom("[CServer::HandleIncomingCommPort]: CP connections refused: no CLIENT of their address waits "
                        "to register",
                        peer, false,
                        "[CServer::HandleIncomingCommPort]: CP connection of %s refused: no CLIENT of that address "
                        "waits to register\n",
                        PeerText(peer).c_str());
        return;
    }
    // Read at once: a registration that is all there takes no place.
    CPendingRegistration pending;
    pending.m_pSocket = std::move(socket);
    pending.m_Peer = peer;
    pending.m_Reader.Start(uNow, NetWire::RegistrationHello, true);
    pending.m_uAccepted = uNow;
    if (HandleRegistration(pending, bRegistered))
        return;
    // The caller took it only when HasPlace said a place is there or may be freed.
    if (MakePlace(peer, uNow, bRegistered))
        m_aPending.push_back(std::move(pending));
}

bool CServer::MakePlace(const CNetAddress& peer, uint32_t uNow, bool& bRegistered)
{
    // The connections are held in the order they came: the first found is the oldest.
    const size_t none = m_aPending.size();
    const auto oldest = [&](bool bOwn, bool bSentNothing) {
        for (size_t i = 0; i < m_aPending.size(); ++i)
        {
            const CPendingRegistration& held = m_aPending[i];
            if ((!bOwn || held.m_Peer.SameHost(peer)) && MayGiveWay(held, uNow) &&
                (!bSentNothing || held.m_Reader.GetState() == CCommPortReader::StateWaitingId))
                return i;
        }
        return none;
    };
    // One address is read at most as many registrations at once as it has clients waiting (and
    // a few): a newer connection of its own takes the place of its oldest, of those that sent
    // nothing if there is one. Those that still have their time stay; the newer one takes a free
    // place then, and its address gives way first once they may.
    const size_t mayHold = std::min(CountWaiting(peer), MaxPendingPerAddress);
    size_t held = 0;
    for (const CPendingRegistration& pending : m_aPending)
        held += pending.m_Peer.SameHost(peer) ? 1 : 0;
    if (held >= mayHold)
    {
        size_t own = oldest(true, true);
        if (own == none)
            own = oldest(true, false);
        if (own != none)
        {
            GiveWay(own, true, uNow, bRegistered);
            return true;
        }
    }
    if (m_aPending.size() < MaxPendingRegistrations)
        return true;
    // All taken: the oldest that has sent nothing gives way, or else the oldest, whatever it has
    // sent: a client sends its eight bytes at once and is read as they come, so a connection still
    // read when newer ones came is no client's, and slow senders never keep a waiting client out.
    size_t any = oldest(false, true);
    if (any == none)
        any = oldest(false, false);
    if (any == none)
        return false;
    GiveWay(any, false, uNow, bRegistered);
    return true;
}

void CServer::GiveWay(size_t index, bool bOwn, uint32_t uNow, bool& bRegistered)
{
    CPendingRegistration& pending = m_aPending[index];
    const CCommPortReader::EState state = ReadRegistration(pending, uNow);
    if (state != CCommPortReader::StateWaitingId && state != CCommPortReader::StateWaitingRest)
    {
        // Its registration came (or it failed): it frees its place as it is settled.
        HandleRegistration(pending, bRegistered);
    }
    else if (bOwn)
        SayCrashLogFrom("[CServer::HandleIncomingCommPort]: CP connections closed unread: newer connections of their "
                        "address took their place",
                        pending.m_Peer, false,
                        "[CServer::HandleIncomingCommPort]: CP connection of %s closed unread: a newer connection of "
                        "its address takes its place\n",
                        PeerText(pending.m_Peer).c_str());
    else if (state == CCommPortReader::StateWaitingId)
        SayCrashLogFrom("[CServer::HandleIncomingCommPort]: CP connections closed unread: they sent nothing, and "
                        "CLIENTS waiting to register needed their places",
                        pending.m_Peer, false,
                        "[CServer::HandleIncomingCommPort]: CP connection of %s closed unread: it sent nothing, and "
                        "a CLIENT waiting to register needs its place\n",
                        PeerText(pending.m_Peer).c_str());
    else
        SayCrashLogFrom("[CServer::HandleIncomingCommPort]: CP connections closed unread: they sent part of their 8 "
                        "bytes, and CLIENTS waiting to register needed their places",
                        pending.m_Peer, false,
                        "[CServer::HandleIncomingCommPort]: CP connection of %s closed unread: it sent %d of 8 bytes "
                        "in %u ms, and a CLIENT waiting to register needs its place\n",
                        PeerText(pending.m_Peer).c_str(), int(pending.m_Reader.GetReceived()),
                        unsigned(uNow - pending.m_uAccepted));
    m_aPending.erase(m_aPending.begin() + ptrdiff_t(index));
}

CCommPortReader::EState CServer::ReadRegistration(CPendingRegistration& pending, uint32_t uNow)
{
    const CCommPortReader::EState before = pending.m_Reader.GetState();
    const CCommPortReader::EState state = pending.m_Reader.Advance(*pending.m_pSocket, uNow);
    if (before == CCommPortReader::StateWaitingId &&
        (state == CCommPortReader::StateWaitingRest || state == CCommPortReader::StateDone ||
         state == CCommPortReader::StateRestFailed))
        SayConsole("[CServer::HandleIncomingCommPort]: HELLO from CLIENT on CP\n");
    return state;
}

int32_t CServer::HandleRegistration(CPendingRegistration& pending, bool& bRegistered)
{
    const uint32_t now = Clock().TickCount();
    const CCommPortReader::EState state = ReadRegistration(pending, now);
    switch (state)
    {
    case CCommPortReader::StateWaitingId:
    case CCommPortReader::StateWaitingRest:
        // A registration is eight bytes sent at once: one that takes longer than this holds a
        // place a waiting client may need, however it trickles in.
        if (uint32_t(now - pending.m_uAccepted) <= RegistrationWithinMs)
            return 0;
        static_assert(RegistrationWithinMs == 2000, "the line says 2000 ms");
        SayCrashLogFrom("[CServer::HandleIncomingCommPort]: CP connections closed: their registration was not "
                        "complete within 2000 ms",
                        pending.m_Peer, false,
                        "[CServer::HandleIncomingCommPort]: CP connection of %s closed: its registration was not "
                        "complete within 2000 ms (%d of 8 bytes)\n",
                        PeerText(pending.m_Peer).c_str(), int(pending.m_Reader.GetReceived()));
        return 1;
    case CCommPortReader::StateOtherId:
        return 1;
    case CCommPortReader::StateCheckFailed:
        SayCrashLog("[CServer::HandleIncomingCommPort]: TCP state check error\n");
        SetPortError(CNetErrorState::ErrorCommPortRead, 0);
        return 1;
    case CCommPortReader::StateIdFailed:
        SayCrashLogFrom(std::string("[CServer::HandleIncomingCommPort]: TCP read packet id failed: CP connections: ") +
                            pending.m_Reader.GetWhy(),
                        pending.m_Peer, false,
                        "[CServer::HandleIncomingCommPort]: TCP read packet id failed: CP connection of %s: %s\n",
                        PeerText(pending.m_Peer).c_str(), pending.m_Reader.GetWhy());
        SetPortError(CNetErrorState::ErrorCommPortRead, 0);
        return 1;
    case CCommPortReader::StateRestFailed:
        ReportCommPort("[CServer::HandleIncomingCommPort]: Recive HELLO from CLIENT on CP error:\n", pending.m_Peer,
                       m_CommAddress);
        SetPortError(CNetErrorState::ErrorRegistrationReceive, 0);
        return 1;
    case CCommPortReader::StateDone:
        break;
    }
    // The id alone does not bind a connection to a link: it must come from the link's host,
    // and a link registers once.
    const int32_t clientId = pending.m_Reader.GetClientId();
    CAdmission* admission = FindAdmission(clientId);
    if (!admission || !admission->m_Sender.SameHost(pending.m_Peer))
    {
        ReportGamePort("[CServer::HandleIncomingCommPort]: CP NOT registered: CLIENT NOT registered\n", clientId,
                       pending.m_Peer, m_CommAddress);
        return 1;
    }
    // Its link may have given way to newer strangers meanwhile: the admission makes it again.
    CNetHost* link = nullptr;
    for (CNetHost* candidate : m_aLinks)
        if (candidate->m_iLinkId == clientId && !candidate->m_bRegistered)
            link = candidate;
    if (!link)
    {
        link = MakeLink(admission->m_Sender, clientId);
        link->m_iHellosAnswered = HelloCount;
    }
    admission->m_bRegistered = true;
    link->m_pTCPSocket = std::move(pending.m_pSocket);
    link->m_CommAddress = pending.m_Peer;
    link->m_bRegistered = true;
    link->HearPeer();
    ConsolePrintf("[CServer::HandleIncomingCommPort]: CLIENT CP registered\n");
    NewClient(link);
    bRegistered = true;
    uint8_t answer[NetWire::RegistrationSize];
    WriteU32LE(answer, uint32_t(NetWire::RegistrationAnswer));
    WriteU32LE(answer + 4, uint32_t(clientId));
    if (link->m_pTCPSocket->Send(answer, sizeof answer) != int32_t(sizeof answer))
    {
        ReportCommPort("[CServer::HandleIncomingCommPort]: Send HELLO to CLIENT on CP error: ", link->m_CommAddress,
                       m_CommAddress);
        SetPortError(CNetErrorState::ErrorRegistrationSend, clientId);
        return 1;
    }
    ConsolePrintf("[CServer::HandleIncomingCommPort]: HELLO to CLIENT on CP\n");
    return 1;
}

// --- Game port -----------------------------------------------------------------------------------

int32_t CServer::HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender)
{
    const int32_t kind = NetWire::ReadKind(pData, iLength);
    if (kind < 0)
        return 1;
    for (size_t i = 0; i < m_aLinks.size(); ++i)
    {
        CNetHost* link = m_aLinks[i];
        if (!link->m_GameAddress.Equals(sender))
            continue;
        NoteLinkDatagram();
        if (kind == NetWire::KindGoodbyeClient && iLength >= NetWire::HandshakeSize)
        {
            // A GOODBYE names the link it ends (0: whichever the address has, as a client that
            // names none says it). A client says it again with the HELLOs of its next join, lest
            // it was lost: a copy that comes once the client's new link is made ends nothing.
            const int32_t named = ReadS32LE(pData + 4);
            if (named != 0 && named != link->m_iLinkId)
                return 1;
            SayConsole("[CServer::HandleIncomingGamePort]: GOODBYE from CLIENT on GP\n");
            if (link->m_bRegistered)
                SayGoodbye(*link);
            UnlinkAt(i);
            SayDropped(*link, "it said GOODBYE");
            DelClient(link);
            return 1;
        }
        if (kind == NetWire::KindReliableToServer || kind == NetWire::KindUnreliableToServer ||
            kind == NetWire::KindConfirmToServer || kind == NetWire::KindPingToServer ||
            kind == NetWire::KindPongToServer)
        {
            if (link->HandleIncomingGamePacket(pData, iLength))
                return 1;
            SayCrashLog("[CServer::HandleIncomingGamePort]: Handling game packets error\n");
            SetPortError(CNetErrorState::ErrorGamePacketRefused, link->m_iLinkId);
            return 0;
        }
        // A HELLO of a client not yet registered: our answer may have been lost. One of a
        // registered client is a late one of its join's burst: nothing to answer, and no
        // stranger's free packet either.
        if (kind == NetWire::KindHelloJoin && iLength >= NetWire::HandshakeSize)
        {
            if (link->m_bRegistered)
                return 1;
            SayConsole("[CServer::HandleIncomingGamePort]: HELLO from CLIENT on GP\n");
            AnswerHello(*link);
            return 1;
        }
        break;
    }
    // A GOODBYE said again for a link that has gone already: nothing to end, and no stranger's free
    // packet.
    if (kind == NetWire::KindGoodbyeClient && iLength >= NetWire::HandshakeSize && ReadS32LE(pData + 4) != 0 &&
        !FindLink(sender))
        return 1;
    if (kind == NetWire::KindHelloJoin && iLength >= NetWire::HandshakeSize && !FindLink(sender))
    {
        SayConsole("[CServer::HandleIncomingGamePort]: HELLO from CLIENT on GP\n");
        const uint32_t cookie = ReadU32LE(pData + 4);
        const bool bProven = cookie != 0 && IsCookieOf(sender, cookie);
        const char* why = nullptr;
        const EAdmit admit = MayAdmit(sender, bProven, why);
        if (admit == AdmitNow)
            AdmitClient(sender, bProven);
        else if (admit == AdmitAfterProof)
            Challenge(sender);
        else
            Lines().SayFrom(Clock().TickCount(), CNetLogLines::ToConsole,
                            (std::string("[CServer::HandleIncomingGamePort]: HELLOs dropped: ") + why).c_str(), sender,
                            false, "[CServer::HandleIncomingGamePort]: HELLO from %s dropped: %s\n",
                            sender.GetText().c_str(), why);
        return 1;
    }
    if (HandleIncomingGameFreePackets(pData, iLength, sender))
        return 1;
    SayCrashLog("[CServer::HandleIncomingGamePort]: Handling free packets error\n");
    SetPortError(CNetErrorState::ErrorFreePacketRefused, 0);
    return 0;
}

CServer::EAdmit CServer::MayAdmit(const CNetAddress& sender, bool bProven, const char*& sWhy)
{
    static_assert(AdmitHoldMs >= AdmitPeriodMs, "an admission is counted only while the ring holds it");
    const uint32_t now = Clock().TickCount();
    // The admissions of the last period, counted by address: those that aged leave the count.
    for (; m_iCountedFrom < m_iNextClientId; ++m_iCountedFrom)
    {
        const CAdmission& counted = m_aAdmissions[size_t(m_iCountedFrom - 1) % MaxAdmissions];
        // A proven admission took its place and uncounted it then.
        if (counted.m_iLinkId != m_iCountedFrom)
            continue;
        if (uint32_t(now - counted.m_uTime) < AdmitPeriodMs)
            break;
        Uncount(counted.m_Sender);
    }
    const auto known = m_RecentAdmits.find(sender.GetIPv4());
    if (known != m_RecentAdmits.end() && known->second >= AdmitsPerAddress)
    {
        sWhy = "too many HELLOs from its address";
        return AdmitNever;
    }
    // The admission the next one takes the place of must be done with or old enough, or, for a
    // proven sender, not proven itself.
    if (m_aAdmissions.size() == MaxAdmissions)
    {
        const CAdmission& next = m_aAdmissions[size_t(m_iNextClientId - 1) % MaxAdmissions];
        if (next.m_iLinkId != 0 && !next.m_bRegistered && uint32_t(now - next.m_uTime) < AdmitHoldMs &&
            (!bProven || next.m_bProven))
        {
            if (!bProven)
                return AdmitAfterProof;
            sWhy = "too many CLIENTS joining at once, each proven";
            return AdmitNever;
        }
    }
    return AdmitNow;
}

void CServer::Uncount(const CNetAddress& sender)
{
    const auto known = m_RecentAdmits.find(sender.GetIPv4());
    if (known != m_RecentAdmits.end() && --known->second <= 0)
        m_RecentAdmits.erase(known);
}

uint32_t CServer::MakeCookie(const CNetAddress& sender, uint32_t uEpoch) const
{
    const uint64_t who = uint64_t(sender.GetIPv4()) << 16 | uint16_t(sender.GetPort());
    const uint32_t cookie = uint32_t(KeyedHash(m_aCookieKey, who, uEpoch));
    return cookie ? cookie : 1;
}

bool CServer::IsCookieOf(const CNetAddress& sender, uint32_t uCookie)
{
    const uint32_t epoch = Clock().TickCount() / CookieEpochMs;
    return uCookie == MakeCookie(sender, epoch) || uCookie == MakeCookie(sender, epoch - 1);
}

void CServer::Challenge(const CNetAddress& sender)
{
    // One datagram of the HELLO's size for each HELLO: a forged sender draws no more than it sent.
    uint8_t challenge[NetWire::HandshakeSize];
    NetWire::WriteKind(challenge, NetWire::KindHelloChallenge);
    WriteU32LE(challenge + 4, MakeCookie(sender, Clock().TickCount() / CookieEpochMs));
    if (!m_pUDPSocket || m_pUDPSocket->SendTo(challenge, sizeof challenge, sender) != int32_t(sizeof challenge))
    {
        SayCrashLogFrom("[CServer::HandleIncomingGamePort]: challenges to HELLOs could not be sent", sender, true,
                        "[CServer::HandleIncomingGamePort]: the challenge to the HELLO of %s could not be sent\n",
                        PeerText(sender).c_str());
        return;
    }
    Lines().SayFrom(Clock().TickCount(), CNetLogLines::ToConsole,
                    "[CServer::HandleIncomingGamePort]: HELLOs answered with a challenge: too many CLIENTS joining at "
                    "once",
                    sender, false,
                    "[CServer::HandleIncomingGamePort]: HELLO from %s answered with a challenge: too many CLIENTS "
                    "joining at once\n",
                    sender.GetText().c_str());
}

CServer::CAdmission* CServer::FindAdmission(int32_t iLinkId)
{
    if (iLinkId <= 0 || iLinkId >= m_iNextClientId)
        return nullptr;
    const size_t at = size_t(iLinkId - 1) % MaxAdmissions;
    if (at >= m_aAdmissions.size())
        return nullptr;
    CAdmission& admission = m_aAdmissions[at];
    if (admission.m_iLinkId != iLinkId || admission.m_bRegistered ||
        uint32_t(Clock().TickCount() - admission.m_uTime) > RegisterWithinMs)
        return nullptr;
    return &admission;
}

size_t CServer::CountWaiting(const CNetAddress& peer)
{
    const uint32_t now = Clock().TickCount();
    size_t waiting = 0;
    for (const CAdmission& admission : m_aAdmissions)
        waiting += admission.m_iLinkId != 0 && !admission.m_bRegistered && admission.m_Sender.SameHost(peer) &&
                           uint32_t(now - admission.m_uTime) <= RegisterWithinMs
                       ? 1
                       : 0;
    return waiting;
}

void CServer::LimitUnregisteredLinks()
{
    size_t unregistered = 0;
    for (const CNetHost* link : m_aLinks)
        unregistered += link->m_bRegistered ? 0 : 1;
    if (unregistered < MaxUnregisteredLinks)
        return;
    // The links are in the order they came: the first unregistered one is the oldest.
    for (size_t i = 0; i < m_aLinks.size(); ++i)
        if (!m_aLinks[i]->m_bRegistered)
        {
            CNetHost* oldest = m_aLinks[i];
            SayConsole("[CServer::HandleIncomingGamePort]: too many CLIENTS joining, the oldest dropped\n");
            UnlinkAt(i);
            SayDropped(*oldest, "too many clients joining at once; it was the oldest not registered");
            DelClient(oldest);
            return;
        }
}

void CServer::AdmitClient(const CNetAddress& sender, bool bProven)
{
    const int32_t id = m_iNextClientId++;
    const size_t at = size_t(id - 1) % MaxAdmissions;
    if (at >= m_aAdmissions.size())
        m_aAdmissions.resize(at + 1);
    CAdmission& admission = m_aAdmissions[at];
    // A proven sender may take the place of an admission still counted for its address.
    if (admission.m_iLinkId >= m_iCountedFrom)
        Uncount(admission.m_Sender);
    admission = {sender, id, Clock().TickCount(), false, bProven};
    ++m_RecentAdmits[sender.GetIPv4()];
    LimitUnregisteredLinks();
    CNetHost* link = MakeLink(sender, id);
    SayConsole("[CServer::HandleIncomingGamePort]: CLIENT GP registered\n");
    AnswerHello(*link);
}

CNetHost* CServer::MakeLink(const CNetAddress& sender, int32_t iLinkId)
{
    auto* link = new CNetHost(RoleToClient, &Clock());
    link->m_iGamePort = m_iGamePort;
    link->m_iCommPort = m_iCommPort;
    link->BorrowUDPSocket(m_pUDPSocket);
    link->ShareWorkerOf(*this);
    link->m_GameAddress = sender;
    link->m_iLinkId = iLinkId;
    m_aLinks.push_back(link);
    // Its answers leave from the address its HELLO reached for as long as the link lives,
    // whatever strangers send meanwhile.
    if (m_pUDPSocket)
        m_pUDPSocket->KeepAddressReached(sender);
    return link;
}

void CServer::WriteGoodbye(uint8_t* pGoodbye, const CNetHost& link)
{
    // It names the link it ends: a client that made a new link meanwhile (a GOODBYE of its old one
    // answered late) knows it is not the new one's.
    NetWire::WriteKind(pGoodbye, NetWire::KindGoodbyeServer);
    WriteU32LE(pGoodbye + 4, uint32_t(link.m_iLinkId.load()));
}

void CServer::SayGoodbye(CNetHost& link)
{
    // Links are known by their peer's address alone: a forged GOODBYE or a silence on one path
    // ends a player's link, and the player is told at once rather than left to its 10 s of
    // silence.
    uint8_t goodbye[NetWire::HandshakeSize] = {};
    WriteGoodbye(goodbye, link);
    if (link.SendDatagram(goodbye, sizeof goodbye) < 0)
        SayCrashLog("[CServer::HandleIncomingGamePort]: Send GOODBYE to CLIENT %d at %s failed\n",
                    int(link.m_iLinkId.load()), PeerText(link.m_GameAddress).c_str());
}

void CServer::AnswerHello(CNetHost& link)
{
    // One answer for each HELLO that came, ten in all for a link: the client sends its HELLOs ten
    // at a time and again every second until one answer reaches it, so a lost answer is made up
    // for, and no datagram, forged sender or not, draws more than one datagram back.
    if (link.m_iHellosAnswered >= HelloCount)
        return;
    ++link.m_iHellosAnswered;
    uint8_t hello[NetWire::HandshakeSize];
    NetWire::WriteKind(hello, NetWire::KindHelloAdmit);
    WriteU32LE(hello + 4, uint32_t(link.m_iLinkId.load()));
    if (!SendHellos(link, hello, 1, "[CServer::HandleIncomingGamePort]: Send HELLO to CLIENT on GP error: ",
                    CNetErrorState::SideServer))
        return;
    SayConsole("[CServer::HandleIncomingGamePort]: HELLO to CLIENT on GP\n");
}

void CServer::HandleOutgoingGamePort(bool bSend)
{
    // A link whose packets could not go keeps them for the next pass; the other links' packets and
    // the free messages go all the same: one client's address the system refuses holds up no one
    // else.
    for (CNetHost* link : m_aLinks)
        if (!link->HandleOutgoingGamePackets(bSend))
        {
            SayCrashLog("[CServer::HandleOutgoingGamePort]: Handling client free packets error\n");
            SetPortError(CNetErrorState::ErrorGamePacketSend, link->m_iLinkId);
        }
    if (!HandleOutgoingGameFreePackets())
    {
        SayCrashLog("[CServer::HandleOutgoingGamePort]: Handling free packets error\n");
        SetPortError(CNetErrorState::ErrorFreePacketSend, 0);
    }
}

void CServer::DropDeadLinks()
{
    const uint32_t now = Clock().TickCount();
    for (size_t i = 0; i < m_aLinks.size();)
    {
        CNetHost* link = m_aLinks[i];
        const char* why = link->WhyDead();
        if (!why && !link->m_bRegistered && uint32_t(now - link->m_uCreationTime) > RegisterWithinMs)
            why = "it did not register on the comm port within 10 s";
        if (why)
        {
            if (link->m_bRegistered)
                SayGoodbye(*link);
            UnlinkAt(i);
            SayDropped(*link, why);
            DelClient(link);
        }
        else
            ++i;
    }
}
