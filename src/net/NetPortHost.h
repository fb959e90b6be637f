#pragma once

#include "net/NetHost.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// What the client and the server share: the UDP game-port socket they own and lend to their
// links, and one worker thread. The worker sleeps on its sockets and a wake-up: it handles
// datagrams as they arrive (the confirmations and PONGs of a batch go out together once the batch
// is handled), sends what the main thread queued when that wakes it (SendQueued), and runs the
// timed rules (resends, dead links, registrations, PINGs) on a tick every 10 ms. A host made
// without a worker (tests) is run by calling RunCycle, and its requests are carried out at once.
class CNetPortHost : public CNetHost
{
public:
    static constexpr uint32_t CycleMs = 10;
    // With nothing in flight (no packet unconfirmed, no join or registration under way) the tick
    // comes this seldom: an idle link's only rules are its silence's, measured in seconds, and
    // each wake costs the machine something.
    static constexpr uint32_t IdleTickMs = 250;
    static constexpr int32_t HelloCount = 10;
    // Datagrams read in one go: a flood on the game port never keeps the worker from its tick and
    // its links' packets.
    static constexpr int32_t MaxDatagramsAtOnce = 256;
    // Datagrams taken with one system call (the most one takes), and their replies sent with one.
    static constexpr int32_t ReceiveBatch = CNetSocket::MaxBatch;
    // Dense traffic: while the game port brought DenseDatagrams or more within DenseWithinUs
    // before a read (a stream, not a question and its answer, nor one burst), the worker naps
    // after the read before it waits again, so that one wake (a sleep, a wake and their system
    // calls, which cost far more than reading a datagram) takes the datagrams of that time
    // instead of one wake for every few:
    // - a read that took strangers' datagrams alone (a flood): StrangersNapUs, for nobody waits
    //   on a stranger's datagram (the level takes free messages once a frame);
    // - a read with datagrams of links (players' packets, which their senders wait to have
    //   confirmed): NapUs, and only when it took fewer than NapBelowDatagrams (many links at once
    //   already gather).
    // A datagram then waits at most that much more, and only while datagrams come that fast. A
    // read that took all it may (MaxDatagramsAtOnce) has no nap: more wait already. Reckoned over
    // the last DenseWakes wakes.
    static constexpr int32_t DenseWakes = 8;
    static constexpr uint32_t DenseWithinUs = 1000;
    static constexpr int32_t DenseDatagrams = 8;
    static constexpr uint32_t NapUs = 150;
    static constexpr int32_t NapBelowDatagrams = 4;
    static constexpr uint32_t StrangersNapUs = 500;
    // The worker asks the system for time slices this short (SetThreadTimeSlice): woken by a
    // datagram it runs at once, not after a busy machine's other threads have used up theirs,
    // so that a small receive buffer (most systems cap it at 208 KB, some 3 ms of a flood) is
    // read before it fills. It sleeps most of the time, so its share stays what it was.
    static constexpr uint32_t WorkerSliceUs = 100;
    // Room the system keeps for the game port's datagrams while they wait for the worker: a burst
    // the free-message queue takes whole (MaxFreeIncoming messages within MaxFreeIncomingBytes)
    // is not to be dropped by the system first while the machine holds the worker back. The
    // system charges a datagram its bytes rounded up to a power of two and some 300 bytes (832
    // bytes for one of up to 100 bytes, 1,280 up to 600, 2,304 up to 1,600, 4,352 for the largest
    // of 2,048) and gives twice what is asked to cover that: the costliest such burst, 3,066
    // datagrams of some 620 bytes, is charged 7.1 MB of the 8 MB that 4 MB asked gives. That is
    // also 1,900 of the largest datagrams, seven times what a wake reads (MaxDatagramsAtOnce).
    // The system caps it at net.core.rmem_max (often 208 KB); the making then says so.
    static constexpr int32_t SocketReceiveBufferBytes = 4 * 1024 * 1024;

    ~CNetPortHost() override;

    // One cycle of the worker for hosts made without a worker thread: datagrams, requests, a
    // tick, and what is queued sent.
    void RunCycle()
    {
        m_bGamePortReadable = m_bOtherReadable = true;
        TakeSendRequest();
        RunEvents(true, true, true);
    }
    // One received datagram from sender, as the worker dispatches it; 0 when a handler failed.
    virtual int32_t HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& sender) = 0;
    bool IsWorkerRunning() const { return m_bThreadStarted && !m_bStopped.load(); }
    // System calls made on the game port so far (its sends, receives and readiness tests).
    int64_t GetGamePortSystemCalls() const { return m_pOwnUDPSocket ? m_pOwnUDPSocket->GetSystemCallCount() : 0; }
    // Wake-ups of the worker that cost a system call so far.
    int64_t GetWakeSystemCalls() const { return m_Waiter.GetWakeCallCount(); }
    // Datagrams the system dropped at the game port, its receive buffer full, as the worker
    // learned of them so far (from the datagrams it read after them).
    int64_t GetGamePortDrops() const { return m_iGamePortDrops.load(std::memory_order_relaxed); }
    // Datagrams the worker has read from the game port so far.
    int64_t GetGamePortDatagrams() const { return m_iGamePortDatagrams.load(std::memory_order_relaxed); }
    // Times the worker woke for its game port so far.
    int64_t GetGamePortWakes() const { return m_iGamePortWakeCount.load(std::memory_order_relaxed); }

protected:
    CNetPortHost(int32_t iRole, const CNetOptions& options);

    // Makes the UDP socket with its receive buffer and its count of drops, and lends it to this
    // host; false when it could not be made.
    bool MakeUDPSocket();
    // Starts the worker once the host is whole (sets m_bReady); sErrorLine is logged with the
    // system's error number when the thread cannot start.
    void StartThread(const char* sErrorLine, int32_t iErrorSide);
    // Stops the worker and waits for it.
    void JoinThread();
    // Main thread: false when no worker runs (the caller carries the request out itself);
    // otherwise raises it, wakes the worker and returns once the worker has cleared it.
    bool AskWorker(std::atomic<int32_t>& request);
    // Worker: clears a request the main thread waits on in AskWorker.
    static void Answer(std::atomic<int32_t>& request);
    // Worker: the sockets besides the game port whose data wakes it.
    virtual void AddWaitSockets(CNetWaiter& /*waiter*/) {}
    // Worker: something in flight needs the 10 ms tick (otherwise it comes every IdleTickMs).
    virtual bool NeedsTicks() = 0;
    // Worker: what woke it. bRead: a socket is readable; bSend: the main thread asked for what it
    // queued to be sent; bTick: the 10 ms tick is due. RunCycle gives all three.
    virtual void RunEvents(bool bRead, bool bSend, bool bTick) = 0;
    // Worker: datagrams waiting on the game port, at most MaxDatagramsAtOnce, go to
    // HandleGameDatagram, read ReceiveBatch at a time without a readiness test before each; the
    // confirmations and PONGs they bring go out together after each batch. 0 on the first failure,
    // after its line: sReadLine when reading failed, a reply's own line and then sRefusedLine when
    // a reply could not be sent (the error state with iSide, and the link's id on the server's).
    // A handler's failure ends the reading once the rest of its batch is handled.
    int32_t ReadGamePort(const char* sReadLine, const char* sRefusedLine, int32_t iSide);
    // Worker, handling a datagram of a read: it came from a link's peer (not a stranger).
    void NoteLinkDatagram() { ++m_iGamePortLinkRead; }
    // Worker: a socket other than the game port (a comm-port socket) was readable when the worker
    // woke; always true for a cycle run by hand.
    bool OtherSocketsReadable() const { return m_bOtherReadable; }
    // Sends the datagram iCount times to the link, one right after the other; false after a
    // failed send, reported with sErrorLine and the link's lines.
    bool SendHellos(CNetHost& link, const uint8_t* pHello, int32_t iCount, const char* sErrorLine, int32_t iSide);
    // Says a failure on a link's game port or comm port with the lines that name both ends, as one
    // report to crash.log (a repeat count covers the whole of it); false when it was counted.
    bool ReportGamePort(const char* sLine, int32_t iLinkId, const CNetAddress& remote, const CNetAddress& local);
    bool ReportCommPort(const char* sLine, const CNetAddress& remote, const CNetAddress& local);
    // Worker: takes the request to send the open packets too, noting the messages it covers (all
    // queued so far); true when one was made.
    bool TakeSendRequest();
    // Main thread, once a frame: takes over the game time, then reports ("NET ERROR" in sLine,
    // said once a second at most with its count) and clears the network error state; 0 when
    // nothing was set.
    int32_t ReportHostError(const char* sLine);
    // Shuts the UDP socket down and closes it, with the lines of the caller.
    void CloseUDPSocket(const char* sShutdownLine, const char* sDeleteLine);
    // Worker tick: says the drops at the game port held back (bAll: whether a second passed since
    // the last were said or not).
    void SayGamePortDrops(uint32_t uNow, bool bAll = false);

    std::unique_ptr<CNetSocket> m_pOwnUDPSocket;
    const bool m_bManualCycles;
    bool m_bReady = false;  // sockets made: the worker may start

private:
    void WorkerThread();
    // Sends the gathered replies; false when one could not be sent (its lines said).
    bool SendReplies(const char* sRefusedLine, int32_t iSide);
    // After a read of the game port: the drops its datagrams told of, counted and said.
    void TakeGamePortDrops();

    CNetWaiter m_Waiter;
    CNetReplies m_Replies;
    // What was readable when the worker woke (RunCycle: everything).
    bool m_bGamePortReadable = true;
    // When the game port woke the worker, the last DenseWakes times, and the datagrams each read
    // (a ring; the next slot holds the oldest).
    struct CGamePortWake
    {
        uint32_t m_uMicros = 0;
        int32_t m_iDatagrams = 0;
    };
    std::array<CGamePortWake, DenseWakes> m_aGamePortWakes {};
    int32_t m_iNextGamePortWake = 0;
    int32_t m_iGamePortRead = 0;      // datagrams the last read of the game port took
    int32_t m_iGamePortLinkRead = 0;  // those of them that came from links' peers
    bool m_bOtherReadable = true;
    CNetSendRequest m_SendRequest;
    std::atomic<bool> m_bStop {false};
    std::atomic<bool> m_bStopped {true};
    bool m_bThreadStarted = false;
    std::thread m_Thread;
    // Room for a batch of datagrams, ReceiveBufferSize bytes each.
    std::vector<uint8_t> m_aReceiveArea;
    std::array<CDatagram, ReceiveBatch> m_aReceived {};
    int32_t m_iReceiveBufferAsked;
    // Drops at the game port: learned so far, and not said yet. Said at once, then at most once
    // a second with their count, as the worker's other lines.
    std::atomic<int64_t> m_iGamePortDrops {0};
    std::atomic<int64_t> m_iGamePortDatagrams {0};
    std::atomic<int64_t> m_iGamePortWakeCount {0};
    int64_t m_iDropsHeld = 0;
    int32_t m_iDropsPort = 0;  // the game port's number, for the lines
    uint32_t m_uDropsSaid = 0;
    bool m_bDropsSaid = false;
};
