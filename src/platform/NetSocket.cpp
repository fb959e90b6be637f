#include "platform/NetSocket.h"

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
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

std::atomic<int32_t> CSocketErrorState::s_iCode {0};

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
    // Peers come and go; a flood of strangers must not grow the table without end. Past this
    // many it starts over, and each live peer is learned again from its next datagram.
    static constexpr size_t MaxPeers = 4096;

    static uint64_t Key(const sockaddr_in& peer) { return (uint64_t(peer.sin_addr.s_addr) << 16) | peer.sin_port; }

    std::mutex m_Lock;
    std::unordered_map<uint64_t, in_addr> m_aReached;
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
        result = recv(m_iHandle, pBuffer, size_t(iLength), MSG_DONTWAIT);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

int32_t CNetSocket::Send(const void* pData, int32_t iLength)
{
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    ssize_t result;
    do
        result = send(m_iHandle, pData, size_t(iLength), MSG_NOSIGNAL);
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

int32_t CNetSocket::RecvFrom(void* pBuffer, int32_t iLength, CNetAddress& sender)
{
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    if (m_pReached)
    {
        // With the address the datagram reached, noted for the answers.
        sockaddr_in address {};
        iovec part {pBuffer, size_t(iLength)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr header {};
        header.msg_name = &address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        ssize_t result;
        do
            result = recvmsg(m_iHandle, &header, MSG_DONTWAIT);
        while (result < 0 && errno == EINTR);
        if (result < 0)
            return -1;
        for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry))
            if (entry->cmsg_level == IPPROTO_IP && entry->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(entry), sizeof info);
                std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
                if (m_pReached->m_aReached.size() >= CReached::MaxPeers)
                    m_pReached->m_aReached.clear();
                m_pReached->m_aReached[CReached::Key(address)] = info.ipi_spec_dst;
            }
        FromSockAddr(address, sender);
        return int32_t(result);
    }
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ssize_t result;
    do
        result = recvfrom(m_iHandle, pBuffer, size_t(iLength), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                          &length);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    FromSockAddr(address, sender);
    return int32_t(result);
}

int32_t CNetSocket::SendTo(const void* pData, int32_t iLength, const CNetAddress& destination)
{
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    sockaddr_in address = ToSockAddr(destination);
    in_addr source {};
    bool bFromReached = false;
    if (m_pReached)
    {
        std::lock_guard<std::mutex> lock(m_pReached->m_Lock);
        const auto found = m_pReached->m_aReached.find(CReached::Key(address));
        bFromReached = found != m_pReached->m_aReached.end();
        if (bFromReached)
            source = found->second;
    }
    ssize_t result;
    if (bFromReached)
    {
        iovec part {const_cast<void*>(pData), size_t(iLength)};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr header {};
        header.msg_name = &address;
        header.msg_namelen = sizeof address;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* entry = CMSG_FIRSTHDR(&header);
        entry->cmsg_level = IPPROTO_IP;
        entry->cmsg_type = IP_PKTINFO;
        entry->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info {};
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(entry), &info, sizeof info);
        do
            result = sendmsg(m_iHandle, &header, MSG_NOSIGNAL);
        while (result < 0 && errno == EINTR);
    }
    else
        do
            result = sendto(m_iHandle, pData, size_t(iLength), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                            sizeof address);
        while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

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
    const uint64_t one = 1;
    ssize_t result;
    do
        result = write(m_iWakeHandle, &one, sizeof one);
    while (result < 0 && errno == EINTR);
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
        uint64_t count;
        while (read(m_iWakeHandle, &count, sizeof count) > 0)
        {
        }
        what |= WaitWoken;
    }
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].revents != 0)
            what |= WaitReadable;
    return what;
}
