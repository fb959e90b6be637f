#pragma once

#include "net/NetHost.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>

// What the client and the server share: the UDP game-port socket they own and lend to their
// links, and one worker thread that runs their cycle every 10 ms until it is stopped. A host made
// without a worker (tests) is run by calling RunCycle, and its requests are carried out at once.
class CNetPortHost : public CNetHost
{
public:
    static constexpr uint32_t CycleMs = 10;
    static constexpr int32_t HelloCount = 10;
    static constexpr uint32_t HelloGapMs = 5;

    ~CNetPortHost() override;

    // One cycle of the worker, for hosts made without a worker thread.
    virtual void RunCycle() = 0;
    // One received datagram from sender, as the worker dispatches it; 0 when a handler failed.
    virtual int32_t HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender) = 0;
    bool IsWorkerRunning() const { return m_bThreadStarted && !m_bStopped.load(); }

protected:
    CNetPortHost(int32_t iRole, const CNetOptions& options);

    // Makes the UDP socket and lends it to this host; false when it could not be made.
    bool MakeUDPSocket();
    // Starts the worker once the host is whole (sets m_bReady); sErrorLine is logged with the
    // system's error number when the thread cannot start.
    void StartThread(const char* sErrorLine, int32_t iErrorSide);
    // Stops the worker and waits for it.
    void JoinThread();
    // Main thread: false when no worker runs (the caller carries the request out itself);
    // otherwise raises it and returns once the worker has cleared it.
    bool AskWorker(std::atomic<int32_t>& request);
    // Worker: every datagram waiting on the game port goes to HandleGameDatagram; 0 on the first
    // failure, after its line.
    int32_t ReadGamePort(const char* sCheckLine, const char* sReadLine, int32_t iSide);
    // Sends the datagram ten times to the link, 5 ms apart; false after a failed send, reported
    // with sErrorLine and the link's lines.
    bool SendHellos(CNetHost& link, const uint8_t* pHello, const char* sErrorLine, int32_t iSide);
    // Main thread, once a frame: takes over the game time, then reports ("NET ERROR" in sLine)
    // and clears the network error state; 0 when nothing was set.
    int32_t ReportHostError(const char* sLine);
    // Shuts the UDP socket down and closes it, with the lines of the caller.
    void CloseUDPSocket(const char* sShutdownLine, const char* sDeleteLine);

    std::unique_ptr<CNetSocket> m_pOwnUDPSocket;
    const bool m_bManualCycles;
    bool m_bReady = false;  // sockets made: the worker may start

private:
    void WorkerThread();

    std::atomic<bool> m_bStop {false};
    std::atomic<bool> m_bStopped {true};
    bool m_bThreadStarted = false;
    std::thread m_Thread;
    std::array<uint8_t, NetWire::ReceiveBufferSize> m_aReceiveBuffer {};
};
