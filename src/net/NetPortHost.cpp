#include "net/NetPortHost.h"

#include "core/Log.h"
#include "net/NetErrorState.h"

#include <system_error>

CNetPortHost::CNetPortHost(int32_t iRole, const CNetOptions& options)
    : CNetHost(iRole, options.m_pClock), m_bManualCycles(options.m_bManualCycles)
{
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
    if (m_Thread.joinable())
        m_Thread.join();
    m_bStopped = true;
}

void CNetPortHost::WorkerThread()
{
    while (!m_bStop.load())
    {
        RunCycle();
        Clock().Sleep(CycleMs);
    }
    m_bStopped = true;
}

bool CNetPortHost::AskWorker(std::atomic<int32_t>& request)
{
    if (!IsWorkerRunning())
        return false;
    request = 1;
    while (request.load() && IsWorkerRunning())
        Clock().Sleep(CycleMs);
    return true;
}

int32_t CNetPortHost::ReadGamePort(const char* sCheckLine, const char* sReadLine, int32_t iSide)
{
    if (!m_pUDPSocket || !m_pUDPSocket->IsOpen())
        return 1;
    for (;;)
    {
        const int32_t readable = m_pUDPSocket->IsReadable();
        if (readable == 0)
            return 1;
        CNetAddress sender;
        const int32_t length =
            readable < 0 ? -1 : m_pUDPSocket->RecvFrom(m_aReceiveBuffer.data(), int32_t(m_aReceiveBuffer.size()), sender);
        if (length < 0)
        {
            CrashLogPrintf("%s", readable < 0 ? sCheckLine : sReadLine);
            CNetErrorState::Set(CNetErrorState::ErrorGamePortRead, iSide, 0);
            return 0;
        }
        if (!HandleGameDatagram(m_aReceiveBuffer.data(), length, sender))
            return 0;
    }
}

bool CNetPortHost::SendHellos(CNetHost& link, const uint8_t* pHello, const char* sErrorLine, int32_t iSide)
{
    for (int32_t i = 0; i < HelloCount; ++i)
    {
        if (link.SendDatagram(pHello, NetWire::HandshakeSize) < 0)
        {
            CrashLogPrintf("%s", sErrorLine);
            LogGamePortLines(link.m_iLinkId, link.m_GameAddress, m_GameAddress);
            CNetErrorState::Set(CNetErrorState::ErrorHelloSend, iSide, iSide == CNetErrorState::SideServer ? link.m_iLinkId.load() : 0);
            return false;
        }
        Clock().Sleep(HelloGapMs);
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
