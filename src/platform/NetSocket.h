#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The network layer's only way to the system's sockets: IPv4 addresses, TCP and UDP sockets
// with readiness tests that never block, and the local host name. Failures come back as -1,
// null or false; creating, closing and accepting also set the socket error state.

// The last failure of the socket layer, process-wide; any thread may set, test and clear it.
class CSocketErrorState
{
public:
    static void Set(int32_t iCode) { s_iCode.store(iCode ? iCode : -1, std::memory_order_release); }
    static bool IsSet() { return s_iCode.load(std::memory_order_acquire) != 0; }
    static int32_t Code() { return s_iCode.load(std::memory_order_acquire); }
    static void Clear() { s_iCode.store(0, std::memory_order_release); }

private:
    static std::atomic<int32_t> s_iCode;
};

// Fills pData with bytes of the system's random source, for a secret a peer must not guess;
// false when the source has none to give yet (early boot), the bytes then mixed from the clock
// and the process id.
bool NetRandomBytes(void* pData, size_t uSize);

// An IPv4 socket address: family 2, port and address kept in network byte order. A cleared
// address means any address and any port.
class CNetAddress
{
public:
    CNetAddress() { Clear(); }

    void Clear();
    // Every address of this machine (the any-address, 0.0.0.0) at the port: what a server binds
    // to be reached by whichever address a client names.
    void SetAny(int32_t iPort);
    bool IsAny() const { return m_uAddrBE == 0; }
    // Finds the host by name or dotted text and takes the port; false (address unchanged) when
    // the name is not found.
    bool Resolve(const char* sHost, int32_t iPort);
    int32_t GetPort() const;
    void SetPort(int32_t iPort);
    // Dotted text of the address ("127.0.0.1").
    std::string GetText() const;
    bool IsBroadcast() const;
    void SetBroadcast(int32_t iPort);
    // Same port and same IPv4 address.
    bool Equals(const CNetAddress& other) const { return m_uPortBE == other.m_uPortBE && m_uAddrBE == other.m_uAddrBE; }
    // Same IPv4 address, whatever the ports.
    bool SameHost(const CNetAddress& other) const { return m_uAddrBE == other.m_uAddrBE; }
    // Address in host byte order (0x7F000001 for 127.0.0.1).
    uint32_t GetIPv4() const;
    void SetIPv4(uint32_t uAddress, int32_t iPort);

    // The raw fields, for the wrapper's own conversions.
    uint16_t PortBE() const { return m_uPortBE; }
    uint32_t AddrBE() const { return m_uAddrBE; }
    void SetRaw(uint32_t uAddrBE, uint16_t uPortBE)
    {
        m_uAddrBE = uAddrBE;
        m_uPortBE = uPortBE;
    }

private:
    uint16_t m_uFamily = 2;
    uint16_t m_uPortBE = 0;
    uint32_t m_uAddrBE = 0;
};

// One datagram of a batch received or sent with one call: its bytes (room for m_iLength bytes when
// receiving; the datagram's length once received, the rest of a longer one lost) and its peer
// (the destination when sent, the sender when received).
struct CDatagram
{
    uint8_t* m_pData = nullptr;
    int32_t m_iLength = 0;
    CNetAddress m_Address;
};

class CNetSocket
{
public:
    // The most datagrams one RecvMany or SendMany call moves; more are moved in several calls.
    static constexpr int32_t MaxBatch = 64;

    enum EType
    {
        TypeTCP = 0,
        TypeUDP = 1,
    };

    // Makes a socket of the type; when that fails the socket error state is set and the object
    // holds no socket (every operation then fails).
    explicit CNetSocket(int32_t iType);
    // Closes the socket; a failed close sets the socket error state.
    ~CNetSocket();
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    bool IsOpen() const { return m_iHandle >= 0; }
    // Closes the socket now; false (and the socket error state set) when closing failed.
    bool Close();
    int32_t GetType() const { return m_iType; }

    int32_t Bind(const CNetAddress& local);
    int32_t Listen(int32_t iBacklog);
    // The next waiting connection as a new socket, with the peer's address; null and the socket
    // error state set when none can be taken. Never blocks.
    CNetSocket* Accept(CNetAddress& peer);
    // Connects within iTimeoutMs; -1 on failure or time-out.
    int32_t Connect(const CNetAddress& peer, int32_t iTimeoutMs = 2000);
    // Bytes received (0 when the peer closed), -1 on failure. Call after IsReadable said so.
    int32_t Recv(void* pBuffer, int32_t iLength);
    int32_t Send(const void* pData, int32_t iLength);
    // One datagram of at most iLength bytes (the rest of a longer one is lost) with its sender;
    // -1 on failure or when none is waiting. Both are RecvMany and SendMany of one datagram.
    int32_t RecvFrom(void* pBuffer, int32_t iLength, CNetAddress& sender);
    // pError: the system's error number when the send failed (ErrorText says it), else 0.
    int32_t SendTo(const void* pData, int32_t iLength, const CNetAddress& destination, int32_t* pError = nullptr);
    // The datagrams waiting now, at most iCount (and MaxBatch), with one system call: how many were
    // received, 0 when none was waiting, -1 on failure. Never blocks. A UDP socket reads its queue
    // this way without asking whether it is readable before each datagram.
    int32_t RecvMany(CDatagram* pDatagrams, int32_t iCount);
    // Sends the datagrams in order, as few system calls as it takes; how many were sent before the
    // first that failed (iCount when all went). pError: the system's error number for the one that
    // failed, else 0.
    int32_t SendMany(const CDatagram* pDatagrams, int32_t iCount, int32_t* pError = nullptr);
    int32_t Shutdown();
    // Above 0 when a datagram, data, a closed peer or a connection is waiting, 0 when nothing is,
    // -1 on failure. A zero time-out poll: never blocks.
    int32_t IsReadable();
    // Waits at most iTimeoutMs for IsReadable; for tools and tests that wait on an event.
    int32_t WaitReadable(int32_t iTimeoutMs);
    int32_t SetBroadcast(int32_t iOn);
    // A UDP socket bound to every address: from now on what it sends to a peer that has sent it a
    // datagram leaves from the address that datagram reached, not from the one the system would
    // pick (a client takes its server's datagrams only from the address it named, and a machine
    // reached as 127.0.1.1, or by a second address of one interface, would answer from another).
    // Each received datagram then brings that address along (IP_PKTINFO), and each sent one names
    // its source, in the same calls. -1 when the system cannot.
    int32_t AnswerFromAddressReached();
    // With AnswerFromAddressReached: what goes to the peer leaves, from now until it is forgotten,
    // from the address the peer's datagram reached when it was kept, whatever others send (the
    // table of strangers is bounded and starts over when full; a kept peer is never among those
    // let go, nor moved by a datagram forged in its name). For the peer of a link, for as long as
    // the link lives. False when no datagram of the peer was heard (or the socket keeps no table).
    bool KeepAddressReached(const CNetAddress& peer);
    void ForgetAddressReached(const CNetAddress& peer);
    // Peers whose address reached is known, strangers and kept ones: what the table holds.
    size_t GetAddressesReachedCount() const;
    // Asks the system to hold up to iBytes of received datagrams that wait to be read (SO_RCVBUF);
    // the room it gave, in the measure asked: less when the system caps it (net.core.rmem_max),
    // -1 on failure. Linux charges each datagram its bytes rounded up to a power of two and some
    // 300 bytes of bookkeeping, and gives twice what is asked to cover that.
    int32_t SetReceiveBuffer(int32_t iBytes);
    int32_t GetReceiveBuffer() const;
    // From now on each received datagram brings the system's count of datagrams it dropped at
    // this socket, its receive buffer full (SO_RXQ_OVFL), in the same call; -1 when the system
    // cannot.
    int32_t CountReceiveDrops();
    // Datagrams the system dropped at this socket, as the datagrams read so far told: a drop is
    // told by the next datagram that reaches the socket after it. Any thread.
    int64_t GetReceiveDrops() const { return m_iReceiveDrops.load(std::memory_order_relaxed); }
    // The address the socket is bound to (the port the system chose for port 0).
    bool GetLocalAddress(CNetAddress& local) const;
    // System calls made so far to send, receive or test readiness on this socket: what moving
    // its traffic costs, for tests that hold a worker to its budget.
    int64_t GetSystemCallCount() const { return m_iSystemCalls.load(std::memory_order_relaxed); }

    // The machine's name into pBuffer (iSize bytes, terminated); -1 on failure.
    static int32_t GetLocalHostName(char* pBuffer, int32_t iSize);
    // The system's text for an error number a send gave ("Permission denied").
    static std::string ErrorText(int32_t iError);
    // The IPv4 addresses of the machine's interfaces that are up (loopback among them), port 0;
    // false when they cannot be listed.
    static bool GetLocalAddresses(std::vector<CNetAddress>& addresses);

private:
    friend class CNetWaiter;
    CNetSocket(int32_t iType, int iHandle);

    // With AnswerFromAddressReached: the address each peer's datagrams reached, by peer.
    struct CReached;

    void CountCall() { m_iSystemCalls.fetch_add(1, std::memory_order_relaxed); }

    int32_t m_iType;
    int m_iHandle = -1;
    std::atomic<int64_t> m_iSystemCalls {0};
    std::unique_ptr<CReached> m_pReached;
    // With CountReceiveDrops: the system's count as the last datagram read told it (it wraps at
    // 2^32), and the drops told so far. The mark is the reading thread's.
    bool m_bCountDrops = false;
    uint32_t m_uDropMark = 0;
    std::atomic<int64_t> m_iReceiveDrops {0};
};

// What a network worker sleeps on: a set of sockets and a wake-up that any thread may ring. Wait
// returns as soon as one of the sockets is readable or the wake-up rang, or when the time-out
// passes, so that the worker answers datagrams as they come and its owner can hand it work at
// once.
class CNetWaiter
{
public:
    enum EWaitResult
    {
        WaitReadable = 1,  // a socket of the set is readable
        WaitWoken = 2,     // Wake was called since the last Wait (the wake-up is cleared)
    };

    CNetWaiter();
    ~CNetWaiter();
    CNetWaiter(const CNetWaiter&) = delete;
    CNetWaiter& operator=(const CNetWaiter&) = delete;

    // False when the wake-up could not be made (Wait then only waits on the sockets).
    bool IsOpen() const { return m_iWakeHandle >= 0; }
    // Any thread: ends the current Wait, or the next one, at once. Rings while one is pending
    // cost nothing more: the waiting thread looks at all the work when it wakes.
    void Wake();

    // The sockets of the next Wait; the set is kept until cleared.
    void ClearSockets();
    void AddSocket(const CNetSocket* pSocket);

    // Waits at most iTimeoutMs; the EWaitResult bits of what ended the wait (0: the time-out), or
    // -1 when waiting failed.
    int32_t Wait(int32_t iTimeoutMs);
    // The socket was readable when the last Wait ended (false for one not in its set).
    bool WasReadable(const CNetSocket* pSocket) const;
    // How many sockets of the set were readable when the last Wait ended.
    int32_t ReadableCount() const;
    // Rings that cost a system call so far (those while one was pending cost none), for tests
    // that hold a worker's owner to its budget.
    int64_t GetWakeCallCount() const { return m_iWakeCalls.load(std::memory_order_relaxed); }

private:
    struct CEntries;
    int m_iWakeHandle = -1;
    std::atomic<int64_t> m_iWakeCalls {0};
    // A wake-up rang and not yet taken by Wait: further rings cost no system call.
    std::atomic<bool> m_bWakePending {false};
    std::unique_ptr<CEntries> m_pEntries;
};
