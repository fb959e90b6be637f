#include "platform/NetSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

std::atomic<int32_t> CSocketErrorState::s_iCode {0};

bool NetRandomBytes(void* pData, size_t uSize)
{
    auto* bytes = static_cast<uint8_t*>(pData);
    size_t got = 0;
    while (got < uSize)
    {
        const ssize_t read = getrandom(bytes + got, uSize - got, GRND_NONBLOCK);
        if (read <= 0)
            break;
        got += size_t(read);
    }
    if (got == uSize)
        return true;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 30 ^ uint64_t(getpid()) << 48;
    for (size_t i = got; i < uSize; ++i)
    {
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        bytes[i] = uint8_t(mix >> 56);
    }
    return false;
}

namespace
{
sockaddr_in ToSockAddr(const CNetAddress& address)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = address.PortBE();
    result.sin_addr.s_addr = address.AddrBE();
    return result;
}

void FromSockAddr(const sockaddr_in& from, CNetAddress& address)
{
    address.Clear();
    address.SetRaw(from.sin_addr.s_addr, from.sin_port);
}

bool SetBlocking(int handle, bool bBlocking)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(handle, F_SETFL, bBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

int32_t PollFor(int handle, short events, int32_t iTimeoutMs)
{
    pollfd entry {handle, events, 0};
    int result;
    do
        result = poll(&entry, 1, iTimeoutMs);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    return result > 0 ? 1 : 0;
}

// What one datagram's message header points to: its peer, its bytes and room for the control
// block: the address it reached (IP_PKTINFO), received or to be sent from, and, received, the
// system's count of drops at the socket (SO_RXQ_OVFL).
constexpr size_t SourceControlSize = CMSG_SPACE(sizeof(in_pktinfo));
struct CMessageRoom
{
    sockaddr_in m_Peer;
    iovec m_Part;
    alignas(cmsghdr) char m_aControl[SourceControlSize + CMSG_SPACE(sizeof(uint32_t))];
};

void PrepareMessage(mmsghdr& header, CMessageRoom& room, const CDatagram& datagram)
{
    room.m_Part = {datagram.m_pData, size_t(std::max(datagram.m_iLength, 0))};
    header = {};
    header.msg_hdr.msg_name = &room.m_Peer;
    header.msg_hdr.msg_namelen = sizeof room.m_Peer;
    header.msg_hdr.msg_iov = &room.m_Part;
    header.msg_hdr.msg_iovlen = 1;
}

// What a received datagram's control block carries: the address it reached, and the system's
// count of drops at the socket when it was queued (the block has it once there was a drop).
struct CReceivedControl
{
    in_addr m_Reached {};
    bool m_bReached = false;
    uint32_t m_uDrops = 0;
    bool m_bDrops = false;
};

CReceivedControl ReadControl(msghdr& header)
{
    CReceivedControl control;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry))
        if (entry->cmsg_level == IPPROTO_IP && entry->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(entry), sizeof info);
            control.m_Reached = info.ipi_spec_dst;
            control.m_bReached = true;
        }
        else if (entry->cmsg_level == SOL_SOCKET && entry->cmsg_type == SO_RXQ_OVFL)
        {
            std::memcpy(&control.m_uDrops, CMSG_DATA(entry), sizeof control.m_uDrops);
            control.m_bDrops = true;
        }
    return control;
}

// A control block that makes the datagram leave from source.
void WriteSource(msghdr& header, CMessageRoom& room, in_addr source)
{
    // Exactly the one entry: the system refuses a block with room after it that holds no entry.
    std::memset(room.m_aControl, 0, SourceControlSize);
    header.msg_control = room.m_aControl;
    header.msg_controllen = SourceControlSize;
    cmsghdr* entry = CMSG_FIRSTHDR(&header);
    entry->cmsg_level = IPPROTO_IP;
    entry->cmsg_type = IP_PKTINFO;
    entry->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info {};
    info.ipi_spec_dst = source;
    std::memcpy(CMSG_DATA(entry), &info, sizeof info);
}
} // namespace

// --- CNetAddress ---------------------------------------------------------------------------------

void CNetAddress::Clear()
{
    m_uFamily = 2;
    m_uPortBE = 0;
    m_uAddrBE = 0;
}

void CNetAddress::SetAny(int32_t iPort)
{
    m_uFamily = 2;
    m_uAddrBE = htonl(INADDR_ANY);
    m_uPortBE = htons(uint16_t(iPort));
}

bool CNetAddress::Resolve(const char* sHost, int32_t iPort)
{
    if (!sHost || !*sHost)
        return false;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(sHost, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool bFound = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
        {
            sockaddr_in address;
            std::memcpy(&address, entry->ai_addr, sizeof address);
            m_uFamily = 2;
            m_uAddrBE = address.sin_addr.s_addr;
            m_uPortBE = htons(uint16_t(iPort));
            bFound = true;
            break;
        }
    freeaddrinfo(found);
    return bFound;
}

int32_t CNetAddress::GetPort() const { return ntohs(m_uPortBE); }

void CNetAddress::SetPort(int32_t iPort) { m_uPortBE = htons(uint16_t(iPort)); }

std::string CNetAddress::GetText() const
{
    in_addr address;
    address.s_addr = m_uAddrBE;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return std::string();
    return text;
}

bool CNetAddress::IsBroadcast() const { return m_uAddrBE == htonl(INADDR_BROADCAST); }

void CNetAddress::SetBroadcast(int32_t iPort)
{
    m_uFamily = 2;
    m_uAddrBE = htonl(INADDR_BROADCAST);
    m_uPortBE = htons(uint16_t(iPort));
}

uint32_t CNetAddress::GetIPv4() const { return ntohl(m_uAddrBE); }

void CNetAddress::SetIPv4(uint32_t uAddress, int32_t iPort)
{
    m_uFamily = 2;
    m_uAddrBE = htonl(uAddress);
    m_uPortBE = htons(uint16_t(iPort));
}

// --- CNetSocket ----------------------------------------------------------------------------------

CNetSocket::CNetSocket(int32_t iType) : m_iType(iType)
{
    m_iHandle = socket(AF_INET, iType == TypeTCP ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (m_iHandle < 0)
    {
        CSocketErrorState::Set(errno);
        return;
    }
    // A restarted server must get its comm port back at once, though the last connections still
    // linger. Not for UDP: there it would let two servers share one game port.
    if (iType == TypeTCP)
    {
        const int on = 1;
        setsockopt(m_iHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    fcntl(m_iHandle, F_SETFD, FD_CLOEXEC);
}

struct CNetSocket::CReached
{
    // Strangers come and go; a flood of them must not grow the table without end. Past this many
    // it starts over, and each is learned again from its next datagram. The peers kept for links
    // are apart: no stranger ever pushes one of them out.
    static constexpr size_t MaxPeers = 4096;

    static uint64_t Key(const sockaddr_in& peer) { return (uint64_t(peer.sin_addr.s_addr) << 16) | peer.sin_port; }

    // All with m_Lock held (once a batch).
    // A batch's own datagrams are never let go before their handler has read them: room is made
    // for the whole batch before its first is noted.
    void MakeRoom(size_t count)
    {
        if (m_aHeard.size() + count > MaxPeers)
            m_aHeard.clear();
    }
    void Remember(const sockaddr_in& peer, in_addr reached)
    {
        const uint64_t key = Key(peer);
        // A kept peer's address stays what it was when it was kept: a datagram forged in its name
        // to another address of ours must not turn its answers away from it.
        if (m_aKept.count(key) == 0)
            m_aHeard[key] = reached;
    }
    const in_addr* Find(const sockaddr_in& peer) const
    {
        const uint64_t key = Key(peer);
        const auto kept = m_aKept.find(key);
        if (kept != m_aKept.end())
            return &kept->second;
        const auto heard = m_aHeard.find(key);
        return heard != m_aHeard.end() ? &heard->second : nullptr;
    }
    bool Keep(const sockaddr_in& peer)
    {
        const uint64_t key = Key(peer);
        if (m_aKept.count(key))
            return true;
        const auto heard = m_aHeard.find(key);
        if (heard == m_aHeard.end())
            return false;
        m_aKept.emplace(key, heard->second);
        m_aHeard.erase(heard);
        return true;
    }

    std::mutex m_Lock;
    std::unordered_map<uint64_t, in_addr> m_aHeard;  // strangers, at most MaxPeers
    std::unordered_map<uint64_t, in_addr> m_aKept;   // the peers of live links
};

CNetSocket::CNetSocket(int32_t iType, int iHandle) : m_iType(iType), m_iHandle(iHandle) {}

CNetSocket::~CNetSocket() { Close(); }

bool CNetSocket::Close()
{
    if (m_iHandle < 0)
        return true;
    const int handle = m_iHandle;
    m_iHandle = -1;
    if (close(handle) != 0)
    {
        CSocketErrorState::Set(errno);
        return false;
    }
    return true;
}

int32_t CNetSocket::Bind(const CNetAddress& local)
{
    if (m_iHandle < 0)
        return -1;
    const sockaddr_in address = ToSockAddr(local);
    return bind(m_iHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : -1;
}

int32_t CNetSocket::Listen(int32_t iBacklog)
{
    if (m_iHandle < 0 || listen(m_iHandle, iBacklog) != 0)
        return -1;
    // A connection that goes between the readiness test and the accept must not stall the
    // caller's thread.
    return SetBlocking(m_iHandle, false) ? 0 : -1;
}

CNetSocket* CNetSocket::Accept(CNetAddress& peer)
{
    if (m_iHandle < 0)
    {
        CSocketErrorState::Set(EBADF);
        return nullptr;
    }
    sockaddr_in address {};
    socklen_t length = sizeof address;
    const int handle = accept(m_iHandle, reinterpret_cast<sockaddr*>(&address), &length);
    if (handle < 0)
    {
        CSocketErrorState::Set(errno);
        return nullptr;
    }
    fcntl(handle, F_SETFD, FD_CLOEXEC);
    SetBlocking(handle, true);
    FromSockAddr(address, peer);
    return new CNetSocket(TypeTCP, handle);
}

int32_t CNetSocket::Connect(const CNetAddress& peer, int32_t iTimeoutMs)
{
    if (m_iHandle < 0)
        return -1;
    // Bounded, so that a host that never answers cannot hold the caller's thread for minutes.
    if (!SetBlocking(m_iHandle, false))
        return -1;
    const sockaddr_in address = ToSockAddr(peer);
    int result = connect(m_iHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS)
    {
        if (PollFor(m_iHandle, POLLOUT, iTimeoutMs) == 1)
        {
            int error = 0;
            socklen_t length = sizeof error;
            result = getsockopt(m_iHandle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
        }
        else
            result = -1;
    }
    SetBlocking(m_iHandle, true);
    return result == 0 ? 0 : -1;
}

int32_t CNetSocket::Recv(void* pBuffer, int32_t iLength)
{
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    ssize_t result;
    do
        result = (CountCall(), recv(m_iHandle, pBuffer, size_t(iLength), MSG_DONTWAIT));
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

int32_t CNetSocket::Send(const void* pData, int32_t iLength)
{
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    ssize_t result;
    do
        result = (CountCall(), send(m_iHandle, pData, size_t(iLength), MSG_NOSIGNAL));
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

int32_t CNetSocket::RecvFrom(void* pBuffer, int32_t iLength, CNetAddress& sender)
{
    if (iLength < 0)
        return -1;
    CDatagram datagram;
    datagram.m_pData = static_cast<uint8_t*>(pBuffer);
    datagram.m_iLength = iLength;
    if (RecvMany(&datagram, 1) != 1)
        return -1;
    sender = datagram.m_Address;
    return datagram.m_iLength;
}

int32_t CNetSocket::SendTo(const void* pData, int32_t iLength, const CNetAddress& destination, int32_t* pError)
{
    if (pError)
        *pError = 0;
    if (iLength < 0)
    {
        if (pError)
            *pError = EINVAL;
        return -1;
    }
    CDatagram datagram;
    datagram.m_pData = static_cast<uint8_t*>(const_cast<void*>(pData));
    datagram.m_iLength = iLength;
    datagram.m_Address = destination;
    return SendMany(&datagram, 1, pError) == 1 ? iLength : -1;
}

int32_t CNetSocket::RecvMany(CDatagram* pDatagrams, int32_t iCount)
{
    if (m_iHandle < 0 || iCount < 0 || (iCount > 0 && !pDatagrams))
        return -1;
    const int32_t count = std::min(iCount, MaxBatch);
    if (count == 0)
        return 0;
    mmsghdr headers[MaxBatch];
    CMessageRoom rooms[MaxBatch];
    for (int32_t i = 0; i < count; ++i)
    {
        rooms[i].m_Peer = {};
        PrepareMessage(headers[i], rooms[i], pDatagrams[i]);
        if (m_pReached || m_bCountDrops)
        {
            headers[i].msg_hdr.msg_control = rooms[i].m_aControl;
            headers[i].msg_hdr.msg_controllen = sizeof rooms[i].m_aControl;
        }
    }
    int result;
    do
        result = (CountCall(), recvmmsg(m_iHandle, headers, unsigned(count), MSG_DONTWAIT, nullptr));
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    if (m_pReached || m_bCountDrops)
    {
        // The address each datagram reached, noted for the answers to its sender; the drops the
        // system counted before each was queued, a count that only grows (and wraps).
        std::unique_lock<std::mutex> lock;
        if (m_pReached)
        {
            lock = std::unique_lock<std::mutex>(m_pReached->m_Lock);
            m_pReached->MakeRoom(size_t(result));
        }
        int64_t drops = 0;
        for (int32_t i = 0; i < result; ++i)
        {
            const CReceivedControl control = ReadControl(headers[i].msg_hdr);
            if (m_pReached && control.m_bReached)
                m_pReached->Remember(rooms[i].m_Peer, control.m_Reached);
            const uint32_t more = control.m_uDrops - m_uDropMark;
            if (control.m_bDrops && more != 0 && more < 0x80000000u)
            {
                drops += more;
                m_uDropMark = control.m_uDrops;
            }
        }
        if (drops > 0)
            m_iReceiveDrops.fetch_add(drops, std::memory_order_relaxed);
    }
    for (int32_t i = 0; i < result; ++i)
    {
        // A datagram longer than its room arrives cut.
        pDatagrams[i].m_iLength = int32_t(std::min<size_t>(headers[i].msg_len, rooms[i].m_Part.iov_len));
        FromSockAddr(rooms[i].m_Peer, pDatagrams[i].m_Address);
    }
    return result;
}

int32_t CNetSocket::SendMany(const CDatagram* pDatagrams, int32_t iCount, int32_t* pError)
{
    if (pError)
        *pError = 0;
    if (m_iHandle < 0 || iCount <= 0 || !pDatagrams)
    {
        if (pError && iCount > 0)
            *pError = m_iHandle < 0 ? EBADF : EINVAL;
        return 0;
    }
    int32_t sent = 0;
    while (sent < iCount)
    {
        const int32_t count = std::min(iCount - sent, MaxBatch);
        mmsghdr headers[MaxBatch];
        CMessageRoom rooms[MaxBatch];
        for (int32_t i = 0; i < count; ++i)
        {
            const CDatagram& datagram = pDatagrams[sent + i];
            rooms[i].m_Peer = ToSockAddr(datagram.m_Address);
            PrepareMessage(headers[i], rooms[i], datagram);
        }
        if (m_pReached)
        {
            // Each datagram leaves from the address its peer's datagrams reached; to a peer not
            // heard yet, from the one the system picks.
            std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
            for (int32_t i = 0; i < count; ++i)
                if (const in_addr* source = m_pReached->Find(rooms[i].m_Peer))
                    WriteSource(headers[i].msg_hdr, rooms[i], *source);
        }
        int result;
        do
            result = (CountCall(), sendmmsg(m_iHandle, headers, unsigned(count), MSG_NOSIGNAL));
        while (result < 0 && errno == EINTR);
        if (result <= 0)
        {
            if (pError)
                *pError = result < 0 ? errno : EIO;
            return sent;
        }
        // A datagram goes whole or not at all; the call stops at the first that failed, and the
        // next call reports it.
        sent += result;
    }
    return sent;
}

std::string CNetSocket::ErrorText(int32_t iError) { return std::strerror(iError); }

int32_t CNetSocket::AnswerFromAddressReached()
{
    if (m_iHandle < 0 || m_iType != TypeUDP)
        return -1;
    const int on = 1;
    if (setsockopt(m_iHandle, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        return -1;
    if (!m_pReached)
        m_pReached = std::make_unique<CReached>();
    return 0;
}

int32_t CNetSocket::SetReceiveBuffer(int32_t iBytes)
{
    if (m_iHandle < 0 || iBytes < 0)
        return -1;
    if (setsockopt(m_iHandle, SOL_SOCKET, SO_RCVBUF, &iBytes, sizeof iBytes) != 0)
        return -1;
    return GetReceiveBuffer();
}

int32_t CNetSocket::GetReceiveBuffer() const
{
    if (m_iHandle < 0)
        return -1;
    int given = 0;
    socklen_t length = sizeof given;
    if (getsockopt(m_iHandle, SOL_SOCKET, SO_RCVBUF, &given, &length) != 0)
        return -1;
    // The system reports the doubled room it keeps, bookkeeping included.
    return given / 2;
}

int32_t CNetSocket::CountReceiveDrops()
{
    if (m_iHandle < 0 || m_iType != TypeUDP)
        return -1;
    const int on = 1;
    if (setsockopt(m_iHandle, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
        return -1;
    m_bCountDrops = true;
    return 0;
}

bool CNetSocket::KeepAddressReached(const CNetAddress& peer)
{
    if (!m_pReached)
        return false;
    std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
    return m_pReached->Keep(ToSockAddr(peer));
}

void CNetSocket::ForgetAddressReached(const CNetAddress& peer)
{
    if (!m_pReached)
        return;
    std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
    m_pReached->m_aKept.erase(CReached::Key(ToSockAddr(peer)));
}

size_t CNetSocket::GetAddressesReachedCount() const
{
    if (!m_pReached)
        return 0;
    std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
    return m_pReached->m_aHeard.size() + m_pReached->m_aKept.size();
}

int32_t CNetSocket::Shutdown()
{
    if (m_iHandle < 0)
        return -1;
    if (shutdown(m_iHandle, SHUT_RDWR) == 0)
        return 0;
    // A datagram socket or a peer that already left has nothing to shut down: not a failure.
    return errno == ENOTCONN ? 0 : -1;
}

int32_t CNetSocket::IsReadable() { return WaitReadable(0); }

int32_t CNetSocket::WaitReadable(int32_t iTimeoutMs)
{
    if (m_iHandle < 0)
        return -1;
    CountCall();
    return PollFor(m_iHandle, POLLIN, iTimeoutMs);
}

int32_t CNetSocket::SetBroadcast(int32_t iOn)
{
    if (m_iHandle < 0)
        return -1;
    const int value = iOn ? 1 : 0;
    return setsockopt(m_iHandle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? 0 : -1;
}

bool CNetSocket::GetLocalAddress(CNetAddress& local) const
{
    if (m_iHandle < 0)
        return false;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (getsockname(m_iHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    FromSockAddr(address, local);
    return true;
}

int32_t CNetSocket::GetLocalHostName(char* pBuffer, int32_t iSize)
{
    if (!pBuffer || iSize <= 0)
        return -1;
    if (gethostname(pBuffer, size_t(iSize)) != 0)
        return -1;
    pBuffer[iSize - 1] = '\0';
    return 0;
}

bool CNetSocket::GetLocalAddresses(std::vector<CNetAddress>& addresses)
{
    addresses.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP))
        {
            sockaddr_in address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            address.sin_port = 0;
            FromSockAddr(address, addresses.emplace_back());
        }
    freeifaddrs(list);
    return true;
}

// --- CNetWaiter ----------------------------------------------------------------------------------

struct CNetWaiter::CEntries
{
    std::vector<pollfd> m_aEntries;  // the wake-up first, then the sockets
};

CNetWaiter::CNetWaiter() : m_pEntries(std::make_unique<CEntries>())
{
    m_iWakeHandle = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_pEntries->m_aEntries.push_back(pollfd {m_iWakeHandle, POLLIN, 0});
}

CNetWaiter::~CNetWaiter()
{
    if (m_iWakeHandle >= 0)
        close(m_iWakeHandle);
}

void CNetWaiter::Wake()
{
    if (m_iWakeHandle < 0)
        return;
    // The work this wake-up announces was handed over before; the waiting thread takes the
    // pending flag (acquiring it) before it looks at any work, so a ring that finds it set has
    // nothing to write.
    if (m_bWakePending.exchange(true, std::memory_order_acq_rel))
        return;
    m_iWakeCalls.fetch_add(1, std::memory_order_relaxed);
    const uint64_t one = 1;
    ssize_t result;
    do
        result = write(m_iWakeHandle, &one, sizeof one);
    while (result < 0 && errno == EINTR);
}

bool CNetWaiter::WasReadable(const CNetSocket* pSocket) const
{
    if (!pSocket || pSocket->m_iHandle < 0)
        return false;
    const std::vector<pollfd>& entries = m_pEntries->m_aEntries;
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].fd == pSocket->m_iHandle)
            return entries[i].revents != 0;
    return false;
}

int32_t CNetWaiter::ReadableCount() const
{
    const std::vector<pollfd>& entries = m_pEntries->m_aEntries;
    int32_t count = 0;
    for (size_t i = 1; i < entries.size(); ++i)
        count += entries[i].revents != 0 ? 1 : 0;
    return count;
}

void CNetWaiter::ClearSockets() { m_pEntries->m_aEntries.resize(1); }

void CNetWaiter::AddSocket(const CNetSocket* pSocket)
{
    if (pSocket && pSocket->m_iHandle >= 0)
        m_pEntries->m_aEntries.push_back(pollfd {pSocket->m_iHandle, POLLIN, 0});
}

int32_t CNetWaiter::Wait(int32_t iTimeoutMs)
{
    std::vector<pollfd>& entries = m_pEntries->m_aEntries;
    for (pollfd& entry : entries)
        entry.revents = 0;
    int result;
    do
        result = poll(entries.data(), nfds_t(entries.size()), iTimeoutMs < 0 ? 0 : iTimeoutMs);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    int32_t what = 0;
    if (entries[0].fd >= 0 && entries[0].revents != 0)
    {
        // One read takes the whole count and clears it; then rings write again. A ring between
        // the two is seen with the flag, and its work with it.
        uint64_t count;
        ssize_t taken;
        do
            taken = read(m_iWakeHandle, &count, sizeof count);
        while (taken < 0 && errno == EINTR);
        m_bWakePending.exchange(false, std::memory_order_acq_rel);
        what |= WaitWoken;
    }
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].revents != 0)
            what |= WaitReadable;
    return what;
}
