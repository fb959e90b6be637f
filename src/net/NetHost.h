#pragma once

#include "net/NetLogLines.h"
#include "net/NetClock.h"
#include "net/NetPacket.h"
#include "platform/NetSocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// How a client or server is made. The engine passes nothing; tests pass their own clock, ask for
// no worker thread (they then run the worker's cycles themselves with RunCycle, and requests are
// carried out at once), or bind the server to a given address.
struct CNetOptions
{
    CNetClock* m_pClock = nullptr;  // the engine's clock when null
    bool m_bManualCycles = false;   // no worker thread
    std::string m_sBindHost;        // server: the address to bind; empty: every address
    // The game port's receive buffer to ask the system for; 0: CNetPortHost::SocketReceiveBufferBytes.
    int32_t m_iSocketReceiveBufferBytes = 0;
};

// One outgoing game packet: the 12-byte header room, then its message records (int32 size and
// that many bytes each), so that a send writes the header in place and sends one block.
struct CGamePacket
{
    uint8_t* Buffer() { return m_aData.data() + NetWire::GameHeaderSize; }

    std::array<uint8_t, NetWire::MaxDatagram> m_aData {};
    int32_t m_iLength = 0;   // bytes of message records (the packet's n)
    int32_t m_iChannel = 0;  // 0 reliable, 1 unreliable
    int32_t m_iNumber = 0;
    bool m_bSent = false;
    uint32_t m_uQueuedAt = 0;   // tick of its making
    uint32_t m_uFirstSend = 0;  // ticks of the first and the last send, valid once sent
    uint32_t m_uLastSend = 0;
    int32_t m_iSends = 0;
    uint32_t m_uResendMs = 0;   // how long it waits for its confirmation before it goes again
    int32_t m_iMessageCount = 0;
    int32_t m_iPayloadBytes = 0;  // the messages' bytes without their size words
};

// The main thread's requests to send what it queued, and what the worker took in of them: a frame
// that queued nothing since the worker's last flush asks for nothing and wakes nobody (each wake
// costs the machine a write, a read and a poll). The owner's; its links share it.
struct CNetSendRequest
{
    std::atomic<bool> m_bFlush {false};     // send the open packets too
    std::atomic<uint64_t> m_uQueued {0};    // messages queued so far, on any link of the owner
    std::atomic<uint64_t> m_uFlushed {0};   // m_uQueued as the worker read it taking the last request
};

// One message split from a received game packet.
struct CGameMessage
{
    int32_t Size() const { return int32_t(m_aData.size()); }
    std::vector<uint8_t> m_aData;
    int32_t m_iPacket = 0;  // the number of the packet that brought it
    // Its record's byte offset in that packet: of two messages of one packet, the later sent lies
    // further on.
    int32_t m_iPlace = 0;
};

// The messages of one received game packet, kept as they came: its records (int32 size and that
// many bytes each, every one whole), taken from the front. One copy of the packet's records for
// all its messages, and one lock for each packet instead of one for each message.
struct CIncomingPacket
{
    std::vector<uint8_t> m_aRecords;
    int32_t m_iRead = 0;  // bytes of records already taken
    int32_t m_iNumber = 0;
};

// Short answers (confirmations, PONGs) that a worker gathers while it handles a batch of received
// datagrams, sent together when the batch is done: one system call for all of them. Worker only;
// open only while the worker reads its game port, so that a link handling a datagram at any other
// time answers at once.
class CNetReplies
{
public:
    static constexpr int32_t MaxReplies = 64;
    static constexpr int32_t MaxReplySize = 16;

    struct CReply
    {
        std::array<uint8_t, MaxReplySize> m_aData {};
        int32_t m_iLength = 0;
        CNetAddress m_Address;
        int32_t m_iLinkId = 0;
        const char* m_sFailLine = nullptr;  // said to the crash log when the send fails
    };

    bool IsOpen() const { return m_bOpen; }
    void Open() { m_bOpen = true; }
    // Closes the batch; its replies are to be sent (or dropped) by the caller.
    void Close() { m_bOpen = false; }
    // false when the batch is closed or full, or the reply too long: the caller sends it itself.
    bool Add(const uint8_t* pData, int32_t iLength, const CNetAddress& to, int32_t iLinkId, const char* sFailLine);
    int32_t Count() const { return m_iCount; }
    const CReply& At(int32_t i) const { return m_aReplies[size_t(i)]; }
    void Clear() { m_iCount = 0; }

private:
    std::array<CReply, MaxReplies> m_aReplies {};
    int32_t m_iCount = 0;
    bool m_bOpen = false;
};

// One free message: its bytes and the peer (destination when sent, sender when received).
struct CFreeMessageRecord
{
    int32_t Size() const { return int32_t(m_aData.size()); }
    std::vector<uint8_t> m_aData;
    CNetAddress m_Address;
    bool m_bFromPlayer = false;  // received: its sender was a registered link's peer
    int32_t m_iShare = -1;       // received from a player: the slot that counts its player's share
};

// Received free messages waiting, oldest first, in a ring made at the first one: a flood
// allocates no room for each message. The owner keeps the count within its capacity.
class CFreeMessageRing
{
public:
    explicit CFreeMessageRing(size_t uCapacity) : m_uCapacity(uCapacity) {}

    bool Empty() const { return m_uCount == 0; }
    size_t Size() const { return m_uCount; }
    // i from the oldest (0) on.
    CFreeMessageRecord& At(size_t i) { return m_aItems[(m_uHead + i) % m_aItems.size()]; }
    CFreeMessageRecord& Front() { return At(0); }
    // A new newest: its slot, emptied (its buffer may have room kept).
    CFreeMessageRecord& PushBack()
    {
        if (m_aItems.empty())
            m_aItems.resize(m_uCapacity);
        CFreeMessageRecord& slot = At(m_uCount++);
        slot.m_aData.clear();
        return slot;
    }
    void PopFront()
    {
        m_uHead = (m_uHead + 1) % m_aItems.size();
        --m_uCount;
    }
    // Takes out the one at i, the others keeping their order; its buffer goes to the slot left
    // free at the back.
    void Erase(size_t i)
    {
        for (; i + 1 < m_uCount; ++i)
            std::swap(At(i), At(i + 1));
        --m_uCount;
    }

private:
    std::vector<CFreeMessageRecord> m_aItems;
    size_t m_uCapacity;
    size_t m_uHead = 0;
    size_t m_uCount = 0;
};

// The twelve traffic counters, as LogStats names them.
struct CNetStats
{
    int32_t m_iOutPackets = 0;         // OUT_GP C
    int32_t m_iOutPacketBody = 0;      // OUT_GP S_BODY
    int32_t m_iOutPacketHeader = 0;    // OUT_GP S_HEADER (12 a packet)
    int32_t m_iOutMessages = 0;        // OUT_GUP C
    int32_t m_iOutMessageBody = 0;     // OUT_GUP S_BODY
    int32_t m_iOutMessageHeader = 0;   // OUT_GUP S_HEADER (4 a message)
    int32_t m_iResentPackets = 0;      // OUT_GReSP
    int32_t m_iResentConfirms = 0;     // OUT_GReSC
    int32_t m_iReliableSent = 0;
    int32_t m_iUnreliableSent = 0;
    int32_t m_iInPackets = 0;          // IN_GP C
    int32_t m_iInBytes = 0;            // IN_GP S_ALL
    // Not among LogStats' lines: game packets dropped for a number outside the window.
    int32_t m_iOutsideWindow = 0;
};

// One end of a network link on the UDP game port. Turns messages into numbered game packets,
// sends them reliably (resent until confirmed, sooner the shorter the measured round trip) or
// once, confirms and filters incoming reliable packets, splits packets back into messages,
// carries free packets and counts traffic. The client and the server are hosts themselves and
// make one host per link.
//
// Two threads use a link: the worker of its client or server (the Handle* operations, IsDead)
// and the main thread (Queue/Pop/SendFreeMessage/PopFreeMessage). Each shared part has its own
// lock; the only nesting is the statistics lock inside the outgoing lock.
class CNetHost
{
public:
    enum ERole
    {
        RoleToClient = 0,  // a server's link, and the client's own host
        RoleToServer = 1,  // a client's link to its server, and the server's own host
    };

    // An unconfirmed reliable packet goes again once it has waited more than its resend
    // interval: twice the smoothed round trip plus four times its variation (as the
    // confirmations of packets sent once measure them), at least MinResendMs, InitialResendMs
    // before anything was measured. Each resend doubles the packet's interval up to MaxResendMs,
    // unless a confirmation measured the round trip since the packet's last send: then the peer
    // is there and the loss was chance, not a jammed or dead path, and the interval starts over,
    // so that a packet gets many tries before DeadAfterMs even at 20% loss each way.
    static constexpr uint32_t InitialResendMs = 1000;
    static constexpr uint32_t MinResendMs = 50;
    static constexpr uint32_t MaxResendMs = 2000;
    static constexpr uint32_t DeadAfterMs = 10000;
    static constexpr int32_t HostNameSize = 256;
    // A link that has heard nothing of its peer for this long sends PING, and again as long as
    // the silence lasts; one that has heard nothing for DeadAfterMs is dead.
    static constexpr uint32_t PingAfterMs = 2000;
    // Packets wait for their first send until the owner's worker is told the frame is done; one
    // that has waited this long goes out on the next tick anyway.
    static constexpr uint32_t MaxHoldMs = 100;
    // A sender has at most FlightWindow numbers in flight: a packet goes out the first time only
    // while its number is below the oldest reliable packet still unconfirmed, and one past the
    // highest number confirmed, each plus FlightWindow (the rest wait for confirmations). So that
    // confirmations come when only unreliable packets go, one of them goes as a reliable packet
    // whenever FlightWindow / 2 numbers went since the last reliable one. What a receiver holds
    // for a packet that has not come is then what FlightWindow packets carry at most.
    static constexpr int32_t FlightWindow = 1024;
    // Game packets are taken only with a number in the window: at most FlightWindow ahead of the
    // highest number taken so far (no sender has more in flight), less than WindowBehind behind
    // it, and above the highest number taken FloorAgeMs ago (a sender gives a packet up
    // DeadAfterMs after its first send, so no packet of a live link is that old) less
    // FlightWindow (a forged number taken lies no further ahead of the real ones). Others are
    // forged or replayed: dropped, counted, neither confirmed nor remembered, and the window
    // stays as it was.
    static constexpr int32_t WindowAhead = FlightWindow;
    static constexpr int32_t WindowSize = 1 << 18;
    static constexpr int32_t WindowBehind = WindowSize - WindowAhead;
    static constexpr uint32_t FloorAgeMs = DeadAfterMs + 2000;
    // Read packets kept for their buffers, at most.
    static constexpr size_t MaxSpareIncoming = 64;
    // Free messages waiting for the main thread, which takes them only while a level runs: anyone
    // may send them, so beyond these the newest are dropped, said in one line a second with
    // their count. A running level takes them all every frame: the bounds hold a frame's burst
    // of MaxFreeIncoming of the largest messages a game sends. Each waiting message counts its
    // bytes and FreeRecordCost (its record and allocation).
    static constexpr size_t MaxFreeIncoming = 4096;
    static constexpr size_t FreeRecordCost = 64;
    static constexpr size_t MaxFreeIncomingBytes = 2 * 1024 * 1024;
    // Strangers' messages (from any address that is not a registered link's peer) hold at most
    // half of each bound; the other half is kept for the players' (shots, chat lines), which
    // also take what the strangers leave. However many strangers flood the port, a player's
    // message is dropped only once the players' own wait for half the bounds.
    static constexpr size_t MaxStrangersFreeIncoming = MaxFreeIncoming / 2;
    static constexpr size_t MaxStrangersFreeIncomingBytes = MaxFreeIncomingBytes / 2;
    // The players' half is shared equally: each registered link's peer has a share of it (the
    // half divided by the count of players) that no other sender takes from it. Room a player
    // leaves is lent to whoever needs it: a player may go past its share while the bounds have
    // room, and when a player within its share then finds them full, the newest messages of the
    // player furthest past its share make room for it. One player's flood never crowds out
    // another's messages, and a player alone may use every bound.
    static constexpr size_t PlayersFreeIncoming = MaxFreeIncoming - MaxStrangersFreeIncoming;
    static constexpr size_t PlayersFreeIncomingBytes = MaxFreeIncomingBytes - MaxStrangersFreeIncomingBytes;

    // clock: whose tick, sleep and game time the link uses (the engine's when null).
    explicit CNetHost(int32_t iRole, CNetClock* pClock = nullptr);
    virtual ~CNetHost();
    CNetHost(const CNetHost&) = delete;
    CNetHost& operator=(const CNetHost&) = delete;

    // --- Main thread -----------------------------------------------------------------------------
    // Adds a message to the open packet of the channel (0 reliable, 1 unreliable) or to a new
    // one. false, and nothing queued, for a message longer than 2032 bytes or a negative length.
    // A reliable packet filled up wakes the worker, which sends it while the next one fills.
    bool QueueGameMessage(const void* pData, int32_t iLength, int32_t iChannel);
    // Any thread: the worker of the link's owner sends what is queued now (the open packets
    // too) instead of waiting for its next tick. The game does it once its frame is queued; when
    // nothing was queued since the worker last sent the open packets, it costs nothing.
    void SendQueued();
    // Copies the oldest received message into message (into its buffer, which keeps its room
    // for the next) and takes it out; false when none. One thread takes a link's messages.
    bool PopGameMessage(CGameMessage& message);
    // Takes the first received message of the packet of that number as PopGameMessage does, the
    // messages of packets that overtook it staying in order; false when that packet has not
    // arrived.
    bool PopFirstMessageOfPacket(int32_t iPacket, CGameMessage& message);
    // Queues a free message (at most 2040 bytes) for the address; false when too long.
    bool SendFreeMessage(const void* pData, int32_t iSize, const CNetAddress& address);
    bool PopFreeMessage(CFreeMessageRecord& message);
    // Free messages waiting, and the memory they hold (bytes and FreeRecordCost each); the
    // strangers' among them.
    size_t GetFreeIncomingCount();
    size_t GetFreeIncomingBytes();
    size_t GetStrangersFreeIncomingCount();
    size_t GetStrangersFreeIncomingBytes();

    // --- Worker thread ---------------------------------------------------------------------------
    // Sends every packet not sent yet and resends reliable ones unconfirmed for their resend
    // interval; 1, or 0 when a send failed (the pass stops there). bFlush false (a tick, or a
    // packet filled up): the open packets are left to fill unless one has waited MaxHoldMs.
    int32_t HandleOutgoingGamePackets(bool bFlush = true);
    // A datagram of kinds 16 to 25 addressed to this link; 1, or 0 when a reply could not be
    // sent. Lengths are checked against the datagram: a malformed one is dropped.
    int32_t HandleIncomingGamePacket(const uint8_t* pPacket, int32_t iLength);
    // The first unconfirmed packet was first sent more than 10000 ms ago, or the link has heard
    // nothing of its peer for that long since it was established (HearPeer).
    bool IsDead();
    // Which of the two rules finds the link dead, as a log line says it; null while it lives.
    const char* WhyDead();
    // The link is established: from now on silence counts (PING after 2000 ms, dead after
    // 10000 ms).
    void HearPeer();
    // Any thread: the link is to end (what came on it cannot be kept); from now on it is dead,
    // sWhy (a text that lives for good) saying why, and its worker drops it on its next tick. The
    // first reason stays.
    void Break(const char* sWhy);
    // Worker tick: PING when nothing was heard for PingAfterMs and no PING went out for as long;
    // 1, or 0 when the PING could not be sent.
    int32_t KeepAlive();
    // Sends every free message queued, in order; 1, or 0 when one could not be sent: that one is
    // dropped with a line naming its address and why (the same failure again only counted), and
    // the rest go on.
    virtual int32_t HandleOutgoingGameFreePackets();
    virtual int32_t HandleIncomingGameFreePackets(const uint8_t* pPacket, int32_t iLength, const CNetAddress& sender);
    // Sends PING with the game time to the game-port address (kind 23 to a server, 22 to a
    // client); 0 when that fails.
    int32_t Ping();

    // --- Either thread ---------------------------------------------------------------------------
    void SetNetworkBandwidth(int32_t iBandwidth) { m_iBandwidth = iBandwidth; }
    int32_t GetNetworkBandwidth() const { return m_iBandwidth; }
    // Half the round trip in seconds; -1 until measured.
    float GetHalfRoundTrip();
    // The resend interval a reliable packet sent now would get, in milliseconds.
    uint32_t GetResendInterval();
    // A round trip of uMs measured outside the link (the join's): the link's first, unless a
    // confirmation measured one already. Its first packets then wait for what the path takes,
    // not InitialResendMs, when one is lost.
    void SeedRoundTrip(uint32_t uMs);
    CNetStats GetStats();
    void LogStats();

    int32_t GetRole() const { return m_iRole; }
    int32_t GetLinkId() const { return m_iLinkId; }
    bool IsRegistered() const { return m_bRegistered; }
    uint32_t GetCreationTime() const { return m_uCreationTime; }
    const CNetAddress& GetGameAddress() const { return m_GameAddress; }
    const CNetAddress& GetCommAddress() const { return m_CommAddress; }
    const char* GetHostName() const { return m_sHostName.c_str(); }
    CNetSocket* GetTCPSocket() const { return m_pTCPSocket.get(); }
    // Number of packets waiting for their first send or their confirmation.
    int32_t GetOutgoingCount();
    // Free messages wait to be sent.
    bool HasFreeMessagesQueued();

    // Main thread or a host's end: a dropped link gives back its borrowed UDP socket, shuts its
    // TCP socket down (sShutdownLine when that fails) and is destroyed.
    static void DestroyLink(CNetHost* pLink, const char* sShutdownLine);

    // Tests: the link's numbers, those it sends and those it expects, start at iFirst instead of 1
    // (both ends alike, before any traffic), so that a test reaches the wrap of the numbers.
    void StartNumbersAt(int32_t iFirst);
    // Where the link's packets go (the peer's game port).
    void SetGameAddress(const CNetAddress& address) { m_GameAddress = address; }
    // Links: the owner lends its UDP socket, and takes it back before the link goes.
    void BorrowUDPSocket(CNetSocket* pSocket) { m_pUDPSocket = pSocket; }
    void ClearUDPSocket() { m_pUDPSocket = nullptr; }
    // Links: the owner's worker, woken to send, its gathered replies, and its log lines said
    // once a second.
    void ShareWorkerOf(CNetHost& owner)
    {
        m_pWaiter = owner.m_pWaiter;
        m_pSendRequest = owner.m_pSendRequest;
        m_pReplies = owner.m_pReplies;
        m_pLines = &owner.Lines();
    }

protected:
    friend class CClient;
    friend class CNetPortHost;
    friend class CServer;

    CNetClock& Clock() { return *m_pClock; }
    // Lines that datagrams from outside may repeat: said once a second with their count.
    CNetLogLines& Lines();
    bool SayConsole(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool SayCrashLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A crash.log line a sender from outside causes: counted under sCause with its senders
    // (CNetLogLines::SayFrom).
    bool SayCrashLogFrom(const std::string& sCause, const CNetAddress& sender, bool bWithPort, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Worker thread: the peer of a link that sender's address speaks for ("CLIENT 3",
    // "SERVER"), or empty for a stranger: lines about a player's datagrams are said apart from
    // strangers' counts.
    virtual std::string NameLinkPeer(const CNetAddress& /*sender*/) { return {}; }
    // Worker thread: that sender's address speaks for a registered link (NameLinkPeer is not
    // empty), without making its name.
    virtual bool IsLinkPeer(const CNetAddress& /*sender*/) { return false; }
    // Worker thread: the registered links' peers, who share the players' room for free messages.
    virtual int32_t CountLinkPeers() { return 0; }
    // One datagram to the game-port address; -1 on failure.
    int32_t SendDatagram(const uint8_t* pData, int32_t iLength);
    // Worker: the time for a datagram's rules and lines: the time its batch was read, while the
    // worker handles one (one reading of the clock for each batch, not for each datagram), else now.
    uint32_t ReadTick() { return m_bReadingBatch ? m_uBatchTick : Clock().TickCount(); }

    CNetAddress m_CommAddress;  // TCP: the server's own listening address; a link's peer
    CNetAddress m_GameAddress;  // UDP: own bound address, or a link's peer (where its packets go)
    std::unique_ptr<CNetSocket> m_pTCPSocket;
    CNetSocket* m_pUDPSocket = nullptr;  // the client's or server's own, or borrowed by a link
    int32_t m_iGamePort = 0;
    int32_t m_iCommPort = 0;
    std::atomic<bool> m_bRegistered {false};
    uint32_t m_uCreationTime = 0;
    int32_t m_iHellosAnswered = 0;  // a server's link: HELLOs answered, one for each that came
    std::atomic<int32_t> m_iLinkId {0};
    int32_t m_iRole;
    std::string m_sHostName;
    // The worker that moves this host's packets: its wake-up, and the requests that ask it to
    // send the open packets too (the owner's; a link borrows them).
    CNetWaiter* m_pWaiter = nullptr;
    CNetSendRequest* m_pSendRequest = nullptr;
    // The worker's batch of replies (the owner's; a link borrows it); null: replies go at once.
    CNetReplies* m_pReplies = nullptr;
    // Worker: a batch of datagrams read at m_uBatchTick is being handled (ReadTick).
    bool m_bReadingBatch = false;
    uint32_t m_uBatchTick = 0;

private:
    // The kind of a game packet this host sends on a channel.
    int32_t GamePacketKind(int32_t iChannel) const;
    void CountSend(const CGamePacket& packet);
    void WriteHeader(CGamePacket& packet) const;
    // A packet went (its first send or a resend) at uNow: its send times and resend interval.
    void NoteSent(CGamePacket& packet, uint32_t uNow);
    // Sends the due packets with as few system calls as it takes, the outgoing lock (held by lock)
    // let go meanwhile; false after the first that failed, with its line (those before it count as
    // sent, those after it were not tried).
    bool SendDue(std::unique_lock<std::mutex>& lock, CGamePacket* const* ppDue, int32_t iCount, uint32_t uNow);
    // Frees the unreliable packets that went (bAny: some may have).
    void FreeSentUnreliable(bool bAny);
    // The oldest reliable packet unconfirmed, or the number past the highest confirmed when that
    // is older (outgoing lock held): numbers FlightWindow past it wait for their first send.
    int32_t OldestInFlight() const;
    static void AppendMessage(CGamePacket& packet, const void* pData, int32_t iLength);
    // A message was queued: counted for SendQueued.
    void CountQueued();
    void FreePacket(std::vector<std::unique_ptr<CGamePacket>>::iterator where);
    // A confirmation came iWaitedMs after the only send of its packet (outgoing lock held).
    void MeasureRoundTrip(uint32_t uWaitedMs);
    // Marks a reliable number of the window taken; false when it was taken already.
    bool MarkTaken(int32_t iNumber);
    // iCount numbers from iFirst on are not taken (a run as long as the window clears every bit).
    void ClearTaken(int32_t iFirst, int64_t iCount);
    // Milliseconds since the peer was last heard (below zero when another thread's clock lags).
    int32_t Silence();
    // The number of a received game packet lies in the window (see WindowAhead); notes it.
    bool TakeNumber(int32_t iNumber);
    void DeliverMessages(const CGamePacketView& packet);
    int32_t SendConfirmation(int32_t iKind, int32_t iNumber);
    // A confirmation or PONG: into the worker's open batch of replies, else sent at once (sFailLine
    // to the crash log and 0 when that fails).
    int32_t SendReply(const uint8_t* pData, int32_t iLength, const char* sFailLine);
    // Taking messages: the next record of the packet being read, or the next packet from the
    // worker's queue.
    bool TakeRecord(CIncomingPacket& packet, CGameMessage& message);
    bool NextIncomingPacket();

    CNetClock* m_pClock;

    std::mutex m_StatsLock;
    CNetStats m_Stats;

    std::mutex m_OutgoingLock;  // outgoing packets, both open packets, the next number
    std::vector<std::unique_ptr<CGamePacket>> m_aOutgoing;  // in creation order
    // Its size, written under the lock and read without it: a worker cycle skips a link with
    // nothing to send or resend without taking its lock.
    std::atomic<int32_t> m_iOutgoingCount {0};
    std::vector<std::unique_ptr<CGamePacket>> m_aSparePackets;
    CGamePacket* m_pCurrentReliable = nullptr;
    CGamePacket* m_pCurrentUnreliable = nullptr;
    // Numbers wrap at 2^32: they are compared only by how far one lies ahead of another.
    int32_t m_iNextPacketNumber = 1;
    // The window of numbers in flight (see FlightWindow): the highest number the peer confirmed
    // and the highest sent on the reliable channel.
    int32_t m_iHighestConfirmed = 0;
    int32_t m_iHighestReliableSent = 0;
    // The round trip in milliseconds, smoothed, and its smoothed variation; below zero until a
    // confirmation measured it. The resend interval they give, and when it was last measured.
    float m_fSmoothedRoundTripMs = -1.0f;
    float m_fRoundTripVariationMs = 0.0f;
    uint32_t m_uResendMs = InitialResendMs;
    uint32_t m_uLastMeasured = 0;
    bool m_bMeasured = false;

    // The worker appends received packets; the taking thread moves them one at a time into
    // m_pReading and reads their messages from there without the lock. Read packets come back
    // as spares, so that their buffers are used again.
    std::mutex m_IncomingLock;
    std::deque<std::unique_ptr<CIncomingPacket>> m_aIncoming;
    std::vector<std::unique_ptr<CIncomingPacket>> m_aSpareIncoming;
    std::atomic<int32_t> m_iIncomingCount {0};  // m_aIncoming's size, read without the lock
    std::unique_ptr<CIncomingPacket> m_pReading;        // the taking thread's
    std::unique_ptr<CIncomingPacket> m_pNextIncoming;   // the worker's: filled without the lock

    // What one player's messages waiting hold of the bounds, in a slot its records name; a slot
    // holding nothing is free for the next player (free-in lock).
    struct CFreeShare
    {
        CNetAddress m_Sender;
        size_t m_uCount = 0;
        size_t m_uBytes = 0;
    };
    // A player's messages dropped to make room for another's within its share, said once the
    // free-in lock is let go.
    struct CPushedOut
    {
        CNetAddress m_Sender;
        int32_t m_iCount = 0;  // messages of its dropped
        size_t m_uOwn = 0;     // its messages left waiting, and their bytes
        size_t m_uOwnBytes = 0;
    };
    static constexpr int32_t MaxPushedOut = 4;  // players pushed out for one message, at most
    // Free-in lock held: the slot of the player's share (a free one when it has none), or -1.
    int32_t FindFreeShare(const CNetAddress& sender);
    // Free-in lock held: drops the newest messages of the players furthest past their share
    // (not iFor's) until a message of cost bytes fits the bounds; false when it still does not.
    bool PushOutForShare(int32_t iFor, size_t cost, size_t shareCount, size_t shareBytes,
                         std::array<CPushedOut, MaxPushedOut>& pushed, int32_t& iPushed);
    // A free message to that address could not be sent (sWhat, with the system's error number when
    // it gave one): said with the address and why, its repeats counted.
    void SayFreeRefused(const CNetAddress& to, const char* sWhat, int32_t iError);
    // A free message dropped (iCount of them for a player pushed out for sFor's), said with what
    // waits: its sender's own (a player's) and the strangers'.
    void SayFreeDropped(const CNetAddress& sender, bool bPlayer, const char* sFor, int32_t iCount, size_t uOwn,
                        size_t uOwnBytes, int32_t iPlayers, size_t waiting, size_t waitingBytes, size_t strangers,
                        size_t strangersBytes);

    std::mutex m_FreeInLock;
    CFreeMessageRing m_aFreeIncoming {MaxFreeIncoming};
    size_t m_uFreeIncomingBytes = 0;
    size_t m_uStrangersFreeIncoming = 0;
    size_t m_uStrangersFreeIncomingBytes = 0;
    std::vector<CFreeShare> m_aFreeShares;
    // Buffers of messages taken, for the next ones received: as many, and as much room, as the
    // bounds let wait at most, so that a flood taken every frame allocates nothing for each
    // message and the memory kept stays within what the bounds held.
    std::vector<std::vector<uint8_t>> m_aSpareFreeData;
    size_t m_uSpareFreeBytes = 0;
    // A buffer a message is done with: kept for the next (within the bounds) or let go.
    void SpareFreeData(std::vector<uint8_t>& data);
    std::mutex m_FreeOutLock;
    std::deque<CFreeMessageRecord> m_aFreeOutgoing;

    std::mutex m_LatencyLock;
    float m_fHalfRoundTrip = -1.0f;
    bool m_bPingPending = false;  // a PONG is taken only as the answer to our last PING
    uint32_t m_uPingTimeBits = 0;

    // Worker only.
    // One bit for each number of the window, at the number modulo WindowSize: the reliable
    // packets taken. A resend of a packet taken is confirmed, never taken again, however many
    // packets came in between: a sender resends only packets within its FlightWindow, which lie
    // far inside the window, and one that fell behind it is dropped, not taken. Made with the
    // first game packet (a client's or server's own host never needs it).
    std::vector<uint64_t> m_aTakenNumbers;
    int32_t m_iHighestNumber = 0;  // of the game packets taken; numbers start at 1
    bool m_bTakenAny = false;
    // The highest number as it stood once a second, for the window's floor.
    struct CNumberMark
    {
        uint32_t m_uTick = 0;
        int32_t m_iHighest = 0;
        bool m_bTaken = false;  // a packet had been taken by then
    };
    std::array<CNumberMark, 16> m_aNumberMarks {};
    int32_t m_iNextMark = 0;
    bool m_bAnyMark = false;
    std::atomic<bool> m_bHearing {false};
    std::atomic<const char*> m_sBroken {nullptr};  // why the link is to end; null while it lives
    std::atomic<uint32_t> m_uLastHeard {0};
    uint32_t m_uLastPing = 0;
    CNetLogLines* m_pLines = nullptr;  // the owner's, or m_pOwnLines
    std::unique_ptr<CNetLogLines> m_pOwnLines;
    std::array<uint8_t, NetWire::MaxDatagram> m_aSendBuffer {};

    std::atomic<int32_t> m_iBandwidth {5000};  // stored and returned only
};
