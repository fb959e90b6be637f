#include "net/NetPortHost.h"

#include "core/Log.h"
#include "net/NetErrorState.h"
#include "platform/Thread.h"

#include <algorithm>
#include <system_error>

CNetPortHost::CNetPortHost(int32_t iRole, const CNetOptions& options)
    : CNetHost(iRole, options.m_pClock), m_bManualCycles(options.m_bManualCycles),
      m_iReceiveBufferAsked(options.m_iSocketReceiveBufferBytes > 0 ? options.m_iSocketReceiveBufferBytes
                                                                    : SocketReceiveBufferBytes)
{
    m_pWaiter = &m_Waiter;
    m_pSendRequest = &m_SendRequest;
    m_pReplies = &m_Replies;
    // Made here, before any worker runs: its links share them.
    Lines();
}

CNetPortHost::~CNetPortHost()
{
    JoinThread();
    // Those held back are said as the host goes.
    SayGamePortDrops(m_uDropsSaid, true);
}

bool CNetPortHost::MakeUDPSocket()
{
    m_pOwnUDPSocket = std::make_unique<CNetSocket>(CNetSocket::TypeUDP);
    m_pUDPSocket = m_pOwnUDPSocket.get();
    if (!m_pOwnUDPSocket->IsOpen())
        return false;
    const int32_t given = m_pOwnUDPSocket->SetReceiveBuffer(m_iReceiveBufferAsked);
    if (given < 0)
        CrashLogPrintf("[CNetPortHost::MakeUDPSocket]: the game port's receive buffer could not be set: the "
                       "system's own holds %d bytes\n",
                       m_pOwnUDPSocket->GetReceiveBuffer());
    else if (given < m_iReceiveBufferAsked)
        ConsolePrintf("[CNetPortHost::MakeUDPSocket]: the system gave the game port a receive buffer of %d bytes, "
                      "less than the %d asked (net.core.rmem_max caps it): a burst of datagrams beyond it is dropped "
                      "before the engine reads it\n",
                      given, m_iReceiveBufferAsked);
    if (m_pOwnUDPSocket->CountReceiveDrops() < 0)
        CrashLogPrintf("[CNetPortHost::MakeUDPSocket]: the system does not count the datagrams it drops at the game "
                       "port: such drops go unsaid\n");
    return true;
}

void CNetPortHost::StartThread(const char* sErrorLine, int32_t iErrorSide)
{
    if (!m_bReady || m_bManualCycles || m_bThreadStarted)
        return;
    m_bStop = false;
    m_bStopped = false;
    try
    {
        m_Thread = std::thread(&CNetPortHost::WorkerThread, this);
        m_bThreadStarted = true;
    }
    catch (const std::system_error& error)
    {
        CrashLogPrintf("%s %d\n", sErrorLine, error.code().value());
        CNetErrorState::Set(CNetErrorState::ErrorThreadStart, iErrorSide, 0);
        m_bStopped = true;
    }
}

void CNetPortHost::JoinThread()
{
    m_bStop = true;
    m_Waiter.Wake();
    if (m_Thread.joinable())
        m_Thread.join();
    m_bStopped = true;
}

void CNetPortHost::WorkerThread()
{
    SetThreadTimeSlice(WorkerSliceUs);
    uint32_t nextTick = Clock().TickCount() + CycleMs;
    while (!m_bStop.load())
    {
        m_Waiter.ClearSockets();
        m_Waiter.AddSocket(m_pUDPSocket);
        AddWaitSockets(m_Waiter);
        const int32_t untilTick = int32_t(nextTick - Clock().TickCount());
        const int32_t woke = m_Waiter.Wait(untilTick > 0 ? untilTick : 0);
        if (m_bStop.load())
            break;
        // The comm-port sockets are looked at only when one of them woke the worker, the game
        // port only when it did: no readiness test of a socket with nothing waiting.
        m_bGamePortReadable = woke > 0 && m_Waiter.WasReadable(m_pUDPSocket);
        m_bOtherReadable = woke > 0 && m_Waiter.ReadableCount() > (m_bGamePortReadable ? 1 : 0);
        const uint32_t now = Clock().TickCount();
        const bool bTick = int32_t(now - nextTick) >= 0;
        RunEvents(woke > 0 && (woke & CNetWaiter::WaitReadable), TakeSendRequest(), bTick);
        if (m_bGamePortReadable)
        {
            m_iGamePortWakeCount.fetch_add(1, std::memory_order_relaxed);
            const uint32_t woken = Clock().MicroCount();
            // The datagrams the wakes before this one read within DenseWithinUs: a stream goes
            // on, where one burst (the players' packets at the end of their frames) is no stream.
            int32_t recent = 0;
            for (const CGamePortWake& wake : m_aGamePortWakes)
                if (woken - wake.m_uMicros < DenseWithinUs)
                    recent += wake.m_iDatagrams;
            m_aGamePortWakes[size_t(m_iNextGamePortWake)] = {woken, m_iGamePortRead};
            m_iNextGamePortWake = (m_iNextGamePortWake + 1) % DenseWakes;
            // A read that took all it may has no nap: more wait, and are read at once.
            uint32_t nap = 0;
            if (recent >= DenseDatagrams && m_iGamePortRead > 0 && m_iGamePortRead < MaxDatagramsAtOnce)
                nap = m_iGamePortLinkRead == 0 ? StrangersNapUs : m_iGamePortRead < NapBelowDatagrams ? NapUs : 0;
            if (nap > 0 && !m_bStop.load())
                Clock().Nap(nap);
        }
        // The next tick: 10 ms on while anything is in flight, else an idle one; work that came
        // meanwhile brings an idle tick forward.
        const bool bBusy = NeedsTicks();
        if (bTick)
            nextTick = now + (bBusy ? CycleMs : IdleTickMs);
        else if (bBusy && int32_t(nextTick - now) > int32_t(CycleMs))
            nextTick = now + CycleMs;
        // Waiting itself failed: a cycle of 10 ms, as the worker had before, not a spin.
        if (woke < 0)
            Clock().Sleep(CycleMs);
    }
    m_bStopped = true;
}

bool CNetPortHost::TakeSendRequest()
{
    if (!m_SendRequest.m_bFlush.exchange(false, std::memory_order_acq_rel))
        return false;
    // Read before the pass looks at any packet: each message it counts is in its packet by then,
    // and the pass sends every open packet it finds.
    m_SendRequest.m_uFlushed.store(m_SendRequest.m_uQueued.load(std::memory_order_acquire), std::memory_order_release);
    return true;
}

bool CNetPortHost::AskWorker(std::atomic<int32_t>& request)
{
    if (!IsWorkerRunning())
        return false;
    request = 1;
    m_Waiter.Wake();
    // The worker clears the request and says so; it runs until this thread stops it.
    while (request.load())
        request.wait(1);
    return true;
}

void CNetPortHost::Answer(std::atomic<int32_t>& request)
{
    request = 0;
    request.notify_all();
}

int32_t CNetPortHost::ReadGamePort(const char* sReadLine, const char* sRefusedLine, int32_t iSide)
{
    m_iGamePortRead = 0;
    m_iGamePortLinkRead = 0;
    if (!m_pUDPSocket || !m_pUDPSocket->IsOpen() || !m_bGamePortReadable)
        return 1;
    if (m_aReceiveArea.empty())
        m_aReceiveArea.resize(size_t(ReceiveBatch) * NetWire::ReceiveBufferSize);
    for (int32_t count = 0; count < MaxDatagramsAtOnce;)
    {
        const int32_t batch = std::min(ReceiveBatch, MaxDatagramsAtOnce - count);
        for (int32_t i = 0; i < batch; ++i)
        {
            m_aReceived[size_t(i)].m_pData = m_aReceiveArea.data() + size_t(i) * NetWire::ReceiveBufferSize;
            m_aReceived[size_t(i)].m_iLength = NetWire::ReceiveBufferSize;
        }
        const int32_t received = m_pUDPSocket->RecvMany(m_aReceived.data(), batch);
        if (received < 0)
        {
            Lines().SayLine(Clock().TickCount(), CNetLogLines::ToCrashLog, sReadLine);
            CNetErrorState::Set(CNetErrorState::ErrorGamePortRead, iSide, 0);
            return 0;
        }
        m_iGamePortDatagrams.fetch_add(received, std::memory_order_relaxed);
        m_Replies.Clear();
        m_Replies.Open();
        m_uBatchTick = Clock().TickCount();
        m_bReadingBatch = true;
        // A failure ends the reading, not the batch: what was read with it is handled all the same,
        // since nothing could read it again.
        bool bHandled = true;
        for (int32_t i = 0; i < received; ++i)
        {
            const CDatagram& datagram = m_aReceived[size_t(i)];
            if (!HandleGameDatagram(datagram.m_pData, datagram.m_iLength, datagram.m_Address))
                bHandled = false;
        }
        m_bReadingBatch = false;
        m_Replies.Close();
        const bool bReplied = SendReplies(sRefusedLine, iSide);
        TakeGamePortDrops();
        if (!bHandled || !bReplied)
            return 0;
        count += received;
        m_iGamePortRead = count;
        // Fewer than asked for: the queue was empty, no need to ask it again.
        if (received < batch)
            break;
    }
    return 1;
}

void CNetPortHost::TakeGamePortDrops()
{
    const int64_t told = m_pUDPSocket->GetReceiveDrops();
    const int64_t fresh = told - m_iGamePortDrops.load(std::memory_order_relaxed);
    if (fresh <= 0)
        return;
    m_iGamePortDrops.store(told, std::memory_order_relaxed);
    m_iDropsHeld += fresh;
    if (m_iDropsPort == 0)
    {
        CNetAddress local;
        m_pUDPSocket->GetLocalAddress(local);
        m_iDropsPort = local.GetPort();
    }
    SayGamePortDrops(Clock().TickCount());
}

void CNetPortHost::SayGamePortDrops(uint32_t uNow, bool bAll)
{
    if (m_iDropsHeld == 0 || (!bAll && m_bDropsSaid && uNow - m_uDropsSaid < CNetLogLines::DefaultPeriodMs))
        return;
    ConsolePrintf("[CNetPortHost::ReadGamePort]: %lld datagrams dropped by the system at the %s's game port (port %d) "
                  "before the worker read them: its receive buffer was full (%lld in all)\n",
                  (long long)m_iDropsHeld, GetRole() == RoleToServer ? "SERVER" : "CLIENT", m_iDropsPort,
                  (long long)m_iGamePortDrops.load(std::memory_order_relaxed));
    m_iDropsHeld = 0;
    m_uDropsSaid = uNow;
    m_bDropsSaid = true;
}

bool CNetPortHost::SendReplies(const char* sRefusedLine, int32_t iSide)
{
    const int32_t count = m_Replies.Count();
    if (count == 0 || !m_pUDPSocket)
        return true;
    std::array<CDatagram, CNetReplies::MaxReplies> datagrams;
    for (int32_t i = 0; i < count; ++i)
    {
        const CNetReplies::CReply& reply = m_Replies.At(i);
        datagrams[size_t(i)].m_pData = const_cast<uint8_t*>(reply.m_aData.data());
        datagrams[size_t(i)].m_iLength = reply.m_iLength;
        datagrams[size_t(i)].m_Address = reply.m_Address;
    }
    // A reply that could not go is reported as a link's failed answer was when each went at once,
    // and dropped (its peer sends again, and what was taken is confirmed again); the replies after
    // it, to other peers as well, go on.
    bool bAllSent = true;
    for (int32_t from = 0; from < count;)
    {
        const int32_t sent = m_pUDPSocket->SendMany(datagrams.data() + from, count - from);
        if (from + sent >= count)
            break;
        const CNetReplies::CReply& failed = m_Replies.At(from + sent);
        const uint32_t now = Clock().TickCount();
        Lines().SayLine(now, CNetLogLines::ToCrashLog, failed.m_sFailLine);
        Lines().SayLine(now, CNetLogLines::ToCrashLog, sRefusedLine);
        CNetErrorState::Set(CNetErrorState::ErrorGamePacketRefused, iSide,
                            iSide == CNetErrorState::SideServer ? failed.m_iLinkId : 0);
        bAllSent = false;
        from += sent + 1;
    }
    m_Replies.Clear();
    return bAllSent;
}

bool CNetPortHost::ReportGamePort(const char* sLine, int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local)
{
    return Lines().SayReport(Clock().TickCount(), CNetLogLines::ToCrashLog, sLine,
                             CNetLogLines::GamePortLines(iLinkId, remote, local), &remote);
}

bool CNetPortHost::ReportCommPort(const char* sLine, const CNetAddress& remote, const CNetAddress& local)
{
    return Lines().SayReport(Clock().TickCount(), CNetLogLines::ToCrashLog, sLine,
                             CNetLogLines::CommPortLines(remote, local), &remote);
}

bool CNetPortHost::SendHellos(CNetHost& link, const uint8_t* pHello, int32_t iCount, const char* sErrorLine,
                              int32_t iSide)
{
    for (int32_t i = 0; i < iCount; ++i)
    {
        if (link.SendDatagram(pHello, NetWire::HandshakeSize) < 0)
        {
            ReportGamePort(sErrorLine, link.m_iLinkId, link.m_GameAddress, m_GameAddress);
            CNetErrorState::Set(CNetErrorState::ErrorHelloSend, iSide, iSide == CNetErrorState::SideServer ? link.m_iLinkId.load() : 0);
            return false;
        }
    }
    return true;
}

int32_t CNetPortHost::ReportHostError(const char* sLine)
{
    Clock().SyncMainThread();
    if (!CNetErrorState::IsSet())
        return 0;
    // Reported every frame a failure was set, but said once a second at most with its count: a
    // failure that comes back every frame (a send the system refuses each time) is no line a frame.
    Lines().SayLine(Clock().TickCount(), CNetLogLines::ToConsole, sLine);
    CNetErrorState::Clear();
    return 1;
}

void CNetPortHost::CloseUDPSocket(const char* sShutdownLine, const char* sDeleteLine)
{
    if (!m_pOwnUDPSocket)
        return;
    if (m_pOwnUDPSocket->IsOpen() && m_pOwnUDPSocket->Shutdown() < 0)
        CrashLogPrintf("%s", sShutdownLine);
    if (!m_pOwnUDPSocket->Close())
    {
        CrashLogPrintf("%s", sDeleteLine);
        CNetErrorState::Set(CNetErrorState::ErrorUDPDelete, CNetErrorState::SideClient, 0);
    }
    m_pUDPSocket = nullptr;
    m_pOwnUDPSocket.reset();
}
