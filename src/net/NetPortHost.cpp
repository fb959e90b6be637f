#include "net/NetPortHost.h"

#include "core/Log.h"
#include "net/NetErrorState.h"

#include <system_error>

CNetPortHost::CNetPortHost(int32_t iRole, const CNetOptions& options)
    : CNetHost(iRole, options.m_pClock), m_bManualCycles(options.m_bManualCycles)
{
    m_pWaiter = &m_Waiter;
    m_pFlush = &m_bSendRequest;
    // Made here, before any worker runs: its links share them.
    Lines();
}

CNetPortHost::~CNetPortHost() { JoinThread(); }

bool CNetPortHost::MakeUDPSocket()
{
    m_pOwnUDPSocket = std::make_unique<CNetSocket>(CNetSocket::TypeUDP);
    m_pUDPSocket = m_pOwnUDPSocket.get();
    return m_pOwnUDPSocket->IsOpen();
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
        const uint32_t now = Clock().TickCount();
        const bool bTick = int32_t(now - nextTick) >= 0;
        RunEvents(woke > 0 && (woke & CNetWaiter::WaitReadable), TakeSendRequest(), bTick);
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

int32_t CNetPortHost::ReadGamePort(const char* sCheckLine, const char* sReadLine, int32_t iSide)
{
    if (!m_pUDPSocket || !m_pUDPSocket->IsOpen())
        return 1;
    for (int32_t count = 0; count < MaxDatagramsAtOnce; ++count)
    {
        const int32_t readable = m_pUDPSocket->IsReadable();
        if (readable == 0)
            return 1;
        CNetAddress sender;
        const int32_t length =
            readable < 0 ? -1 : m_pUDPSocket->RecvFrom(m_aReceiveBuffer.data(), int32_t(m_aReceiveBuffer.size()), sender);
        if (length < 0)
        {
            Lines().SayLine(Clock().TickCount(), CNetLogLines::ToCrashLog, readable < 0 ? sCheckLine : sReadLine);
            CNetErrorState::Set(CNetErrorState::ErrorGamePortRead, iSide, 0);
            return 0;
        }
        if (!HandleGameDatagram(m_aReceiveBuffer.data(), length, sender))
            return 0;
    }
    return 1;
}

bool CNetPortHost::SendHellos(CNetHost& link, const uint8_t* pHello, const char* sErrorLine, int32_t iSide)
{
    for (int32_t i = 0; i < HelloCount; ++i)
    {
        if (link.SendDatagram(pHello, NetWire::HandshakeSize) < 0)
        {
            if (Lines().SayLine(Clock().TickCount(), CNetLogLines::ToCrashLog, sErrorLine))
                LogGamePortLines(link.m_iLinkId, link.m_GameAddress, m_GameAddress);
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
    ConsolePrintf("%s", sLine);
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
