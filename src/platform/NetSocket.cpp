#include "platform/NetSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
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
    if (m_iHandle < 0 || iLength < 0)
        return -1;
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ssize_t result;
    do
        result = (CountCall(), recvfrom(m_iHandle, pBuffer, size_t(iLength), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&address), &length));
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
    const sockaddr_in address = ToSockAddr(destination);
    ssize_t result;
    do
        result = (CountCall(), sendto(m_iHandle, pData, size_t(iLength), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address));
    while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : int32_t(result);
}

int32_t CNetSocket::RecvMany(CDatagram* pDatagrams, int32_t iCount)
{
    if (m_iHandle < 0 || iCount < 0 || (iCount > 0 && !pDatagrams))
        return -1;
    const int32_t count = std::min(iCount, MaxBatch);
    if (count == 0)
        return 0;
    mmsghdr headers[MaxBatch];
    iovec vectors[MaxBatch];
    sockaddr_in senders[MaxBatch];
    for (int32_t i = 0; i < count; ++i)
    {
        vectors[i] = {pDatagrams[i].m_pData, size_t(std::max(pDatagrams[i].m_iLength, 0))};
        senders[i] = {};
        headers[i] = {};
        headers[i].msg_hdr.msg_name = &senders[i];
        headers[i].msg_hdr.msg_namelen = sizeof senders[i];
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int result;
    do
        result = (CountCall(), recvmmsg(m_iHandle, headers, unsigned(count), MSG_DONTWAIT, nullptr));
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    for (int32_t i = 0; i < result; ++i)
    {
        // A datagram longer than its room arrives cut, as with RecvFrom.
        pDatagrams[i].m_iLength = int32_t(std::min<size_t>(headers[i].msg_len, vectors[i].iov_len));
        FromSockAddr(senders[i], pDatagrams[i].m_Address);
    }
    return result;
}

int32_t CNetSocket::SendMany(const CDatagram* pDatagrams, int32_t iCount)
{
    if (m_iHandle < 0 || iCount <= 0 || !pDatagrams)
        return 0;
    int32_t sent = 0;
    while (sent < iCount)
    {
        const int32_t count = std::min(iCount - sent, MaxBatch);
        mmsghdr headers[MaxBatch];
        iovec vectors[MaxBatch];
        sockaddr_in destinations[MaxBatch];
        for (int32_t i = 0; i < count; ++i)
        {
            const CDatagram& datagram = pDatagrams[sent + i];
            vectors[i] = {datagram.m_pData, size_t(std::max(datagram.m_iLength, 0))};
            destinations[i] = ToSockAddr(datagram.m_Address);
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &destinations[i];
            headers[i].msg_hdr.msg_namelen = sizeof destinations[i];
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        int result;
        do
            result = (CountCall(), sendmmsg(m_iHandle, headers, unsigned(count), MSG_NOSIGNAL));
        while (result < 0 && errno == EINTR);
        if (result <= 0)
            return sent;
        // A datagram goes whole or not at all; the call stops at the first that failed, and the
        // next call reports it.
        sent += result;
    }
    return sent;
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
