#include "net/NetHost.h"

#include "core/Log.h"
#include "net/NetErrorState.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Packet numbers wrap at 2^32 (the wire's int32 read as unsigned): how far a lies ahead of b, below
// zero when behind, and the number n past a. Every comparison of numbers goes through these, so a
// link outlives any count of packets.
int32_t NumberAhead(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t NumberAfter(int32_t a, int32_t n) { return int32_t(uint32_t(a) + uint32_t(n)); }
} // namespace

CNetHost::CNetHost(int32_t iRole, CNetClock* pClock) : m_iRole(iRole), m_pClock(pClock ? pClock : &CNetClock::Engine())
{
    m_uCreationTime = m_pClock->TickCount();
}

CNetHost::~CNetHost()
{
    if (m_pTCPSocket)
    {
        const bool bClosed = m_pTCPSocket->Close();
        m_pTCPSocket.reset();
        if (!bClosed)
        {
            CrashLogPrintf("[CNetHost::~CNetHost]: TCP socket delete error\n");
            CNetErrorState::Set(CNetErrorState::ErrorTCPDelete, CNetErrorState::SideClient, 0);
        }
    }
    // The UDP socket is the owner's: a link only borrowed it.
}

void CNetHost::DestroyLink(CNetHost* pLink, const char* sShutdownLine)
{
    if (!pLink)
        return;
    pLink->ClearUDPSocket();
    if (pLink->m_pTCPSocket && pLink->m_pTCPSocket->Shutdown() < 0)
        CrashLogPrintf("%s", sShutdownLine);
    delete pLink;
}

// --- Queueing and taking messages (main thread) ---------------------------------------------------

bool CNetHost::QueueGameMessage(const void* pData, int32_t iLength, int32_t iChannel)
{
    if (iLength < 0 || iLength > NetWire::MaxMessage || (iLength > 0 && !pData))
    {
        CrashLogPrintf("[CNetHost::QueueGameMessage]: message of %d bytes refused\n", iLength);
        return false;
    }
    std::unique_lock<std::mutex> lock(m_OutgoingLock);
    CGamePacket** current = iChannel == 0 ? &m_pCurrentReliable : iChannel == 1 ? &m_pCurrentUnreliable : nullptr;
    CGamePacket* packet = current ? *current : nullptr;
    // A full reliable packet need not wait for the end of the frame.
    const bool bFilled = packet && iChannel == 0;
    if (!packet || packet->m_iLength + iLength + 16 >= NetWire::MaxDatagram)
    {
        std::unique_ptr<CGamePacket> fresh;
        if (m_aSparePackets.empty())
            fresh = std::make_unique<CGamePacket>();
        else
        {
            fresh = std::move(m_aSparePackets.back());
            m_aSparePackets.pop_back();
        }
        packet = fresh.get();
        packet->m_iLength = 0;
        packet->m_iChannel = iChannel;
        packet->m_iNumber = m_iNextPacketNumber;
        m_iNextPacketNumber = NumberAfter(m_iNextPacketNumber, 1);
        packet->m_bSent = false;
        packet->m_iSends = 0;
        packet->m_uQueuedAt = Clock().TickCount();
        packet->m_uFirstSend = packet->m_uLastSend = 0;
        packet->m_iMessageCount = 0;
        packet->m_iPayloadBytes = 0;
        m_aOutgoing.push_back(std::move(fresh));
        m_iOutgoingCount.store(int32_t(m_aOutgoing.size()));
        // Channels other than 0 and 1 get a packet of their own every time.
        if (current)
            *current = packet;
        if (bFilled && m_pWaiter)
        {
            AppendMessage(*packet, pData, iLength);
            CountQueued();
            lock.unlock();
            m_pWaiter->Wake();
            return true;
        }
    }
    AppendMessage(*packet, pData, iLength);
    CountQueued();
    return true;
}

void CNetHost::CountQueued()
{
    // After the message is in its packet: a worker that reads the new count finds the message.
    if (m_pSendRequest)
        m_pSendRequest->m_uQueued.fetch_add(1, std::memory_order_release);
}

void CNetHost::AppendMessage(CGamePacket& packet, const void* pData, int32_t iLength)
{
    uint8_t* end = packet.Buffer() + packet.m_iLength;
    WriteU32LE(end, uint32_t(iLength));
    if (iLength > 0)
        std::memcpy(end + 4, pData, size_t(iLength));
    packet.m_iLength += iLength + 4;
    packet.m_iMessageCount += 1;
    packet.m_iPayloadBytes += iLength;
}

void CNetHost::SendQueued()
{
    if (!m_pSendRequest)
        return;
    // Every message queued so far was queued before the worker took its last request in, and that
    // request's pass sends the open packets it finds: nothing is left to ask for.
    if (m_pSendRequest->m_uQueued.load(std::memory_order_acquire) ==
        m_pSendRequest->m_uFlushed.load(std::memory_order_acquire))
        return;
    m_pSendRequest->m_bFlush.store(true, std::memory_order_release);
    if (m_pWaiter)
        m_pWaiter->Wake();
}

bool CNetHost::TakeRecord(CIncomingPacket& packet, CGameMessage& message)
{
    // The worker keeps whole records only; the test guards against nothing but our own mistakes.
    const int32_t left = int32_t(packet.m_aRecords.size()) - packet.m_iRead;
    if (left < 4)
        return false;
    const uint8_t* record = packet.m_aRecords.data() + packet.m_iRead;
    const int32_t size = ReadS32LE(record);
    if (size < 0 || size > left - 4)
        return false;
    message.m_aData.assign(record + 4, record + 4 + size);
    message.m_iPacket = packet.m_iNumber;
    message.m_iPlace = packet.m_iRead;
    packet.m_iRead += 4 + size;
    return true;
}

bool CNetHost::NextIncomingPacket()
{
    if (m_iIncomingCount.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_IncomingLock);
    // The packet read to its end goes back to the worker for the next that comes.
    if (m_pReading && m_aSpareIncoming.size() < MaxSpareIncoming)
        m_aSpareIncoming.push_back(std::move(m_pReading));
    m_pReading.reset();
    if (m_aIncoming.empty())
        return false;
    m_pReading = std::move(m_aIncoming.front());
    m_aIncoming.pop_front();
    m_iIncomingCount.store(int32_t(m_aIncoming.size()), std::memory_order_release);
    return true;
}

bool CNetHost::PopGameMessage(CGameMessage& message)
{
    for (;;)
    {
        if (m_pReading && TakeRecord(*m_pReading, message))
            return true;
        if (!NextIncomingPacket())
            return false;
    }
}

bool CNetHost::PopFirstMessageOfPacket(int32_t iPacket, CGameMessage& message)
{
    if (m_pReading && m_pReading->m_iNumber == iPacket && TakeRecord(*m_pReading, message))
        return true;
    std::lock_guard<std::mutex> lock(m_IncomingLock);
    for (auto queued = m_aIncoming.begin(); queued != m_aIncoming.end(); ++queued)
    {
        CIncomingPacket& packet = **queued;
        if (packet.m_iNumber != iPacket || !TakeRecord(packet, message))
            continue;
        if (packet.m_iRead >= int32_t(packet.m_aRecords.size()))
        {
            if (m_aSpareIncoming.size() < MaxSpareIncoming)
                m_aSpareIncoming.push_back(std::move(*queued));
            m_aIncoming.erase(queued);
            m_iIncomingCount.store(int32_t(m_aIncoming.size()), std::memory_order_release);
        }
        return true;
    }
    return false;
}

bool CNetHost::SendFreeMessage(const void* pData, int32_t iSize, const CNetAddress& address)
{
    if (iSize < 0 || iSize > NetWire::MaxFreePayload || (iSize > 0 && !pData))
    {
        CrashLogPrintf("[CNetHost::SendFreeMessage]: message of %d bytes refused\n", iSize);
        return false;
    }
    // A line of progress: a game may send hundreds a frame.
    ConsoleProgressPrintf("[CNetHost::SendFreeMessage]: %s:%d\n", address.GetText().c_str(), address.GetPort());
    CFreeMessageRecord record;
    record.m_aData.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + iSize);
    record.m_Address = address;
    {
        std::lock_guard<std::mutex> lock(m_FreeOutLock);
        m_aFreeOutgoing.push_back(std::move(record));
    }
    if (m_pWaiter)
        m_pWaiter->Wake();
    return true;
}

bool CNetHost::PopFreeMessage(CFreeMessageRecord& message)
{
    std::lock_guard<std::mutex> lock(m_FreeInLock);
    if (m_aFreeIncoming.Empty())
        return false;
    // The taker's buffer of its last message comes back for the worker's next one: a flood
    // allocates nothing for each message.
    CFreeMessageRecord& front = m_aFreeIncoming.Front();
    std::swap(message.m_aData, front.m_aData);
    message.m_Address = front.m_Address;
    message.m_bFromPlayer = front.m_bFromPlayer;
    message.m_iShare = front.m_iShare;
    SpareFreeData(front.m_aData);
    m_aFreeIncoming.PopFront();
    const size_t cost = message.m_aData.size() + FreeRecordCost;
    m_uFreeIncomingBytes -= cost;
    if (message.m_iShare >= 0)
    {
        CFreeShare& share = m_aFreeShares[size_t(message.m_iShare)];
        share.m_uCount -= 1;
        share.m_uBytes -= cost;
    }
    else
    {
        m_uStrangersFreeIncoming -= 1;
        m_uStrangersFreeIncomingBytes -= cost;
    }
    return true;
}

void CNetHost::SpareFreeData(std::vector<uint8_t>& data)
{
    if (data.capacity() == 0)
        return;
    if (m_aSpareFreeData.size() < MaxFreeIncoming && m_uSpareFreeBytes + data.capacity() <= MaxFreeIncomingBytes)
    {
        m_uSpareFreeBytes += data.capacity();
        m_aSpareFreeData.push_back(std::move(data));
    }
    else
        std::vector<uint8_t>().swap(data);
}

size_t CNetHost::GetFreeIncomingCount()
{
    std::lock_guard<std::mutex> lock(m_FreeInLock);
    return m_aFreeIncoming.Size();
}

size_t CNetHost::GetFreeIncomingBytes()
{
    std::lock_guard<std::mutex> lock(m_FreeInLock);
    return m_uFreeIncomingBytes;
}

size_t CNetHost::GetStrangersFreeIncomingCount()
{
    std::lock_guard<std::mutex> lock(m_FreeInLock);
    return m_uStrangersFreeIncoming;
}

size_t CNetHost::GetStrangersFreeIncomingBytes()
{
    std::lock_guard<std::mutex> lock(m_FreeInLock);
    return m_uStrangersFreeIncomingBytes;
}

// --- Sending (worker thread) ----------------------------------------------------------------------

int32_t CNetHost::GamePacketKind(int32_t iChannel) const
{
    return NetWire::KindReliableToClient + (iChannel != 0 ? 2 : 0) + (m_iRole == RoleToServer ? 1 : 0);
}

int32_t CNetHost::SendDatagram(const uint8_t* pData, int32_t iLength)
{
    if (!m_pUDPSocket)
        return -1;
    const int32_t sent = m_pUDPSocket->SendTo(pData, iLength, m_GameAddress);
    return sent == iLength ? sent : -1;
}

void CNetHost::CountSend(const CGamePacket& packet)
{
    std::lock_guard<std::mutex> lock(m_StatsLock);
    m_Stats.m_iOutPackets += 1;
    m_Stats.m_iOutPacketBody += packet.m_iLength;
    m_Stats.m_iOutPacketHeader += NetWire::GameHeaderSize;
    m_Stats.m_iOutMessages += packet.m_iMessageCount;
    m_Stats.m_iOutMessageBody += packet.m_iPayloadBytes;
    m_Stats.m_iOutMessageHeader += 4 * packet.m_iMessageCount;
    if (packet.m_iChannel == 0)
        m_Stats.m_iReliableSent += 1;
    else
        m_Stats.m_iUnreliableSent += 1;
}

void CNetHost::WriteHeader(CGamePacket& packet) const
{
    uint8_t* header = packet.m_aData.data();
    NetWire::WriteKind(header, GamePacketKind(packet.m_iChannel));
    WriteU32LE(header + 4, uint32_t(packet.m_iNumber));
    WriteU32LE(header + 8, uint32_t(packet.m_iLength));
}

void CNetHost::NoteSent(CGamePacket& packet, uint32_t uNow)
{
    if (!packet.m_bSent)
    {
        packet.m_uFirstSend = uNow;
        packet.m_uResendMs = m_uResendMs;
    }
    else if (m_bMeasured && int32_t(m_uLastMeasured - packet.m_uLastSend) > 0)
        packet.m_uResendMs = m_uResendMs;
    else
        packet.m_uResendMs = std::min(packet.m_uResendMs * 2, MaxResendMs);
    packet.m_bSent = true;
    packet.m_uLastSend = uNow;
    packet.m_iSends += 1;
}

bool CNetHost::SendDue(std::unique_lock<std::mutex>& lock, CGamePacket* const* ppDue, int32_t iCount, uint32_t uNow)
{
    std::array<CDatagram, CNetSocket::MaxBatch> datagrams;
    for (int32_t i = 0; i < iCount; ++i)
    {
        WriteHeader(*ppDue[i]);
        datagrams[size_t(i)].m_pData = ppDue[i]->m_aData.data();
        datagrams[size_t(i)].m_iLength = NetWire::GameHeaderSize + ppDue[i]->m_iLength;
        datagrams[size_t(i)].m_Address = m_GameAddress;
    }
    // The main thread may queue meanwhile: it fills only open packets, never one that is due, and
    // only this thread frees packets.
    CNetSocket* socket = m_pUDPSocket;
    lock.unlock();
    const int32_t sent = socket ? socket->SendMany(datagrams.data(), iCount) : 0;
    lock.lock();
    // Counted and said as each send was tried, up to the one that failed.
    for (int32_t i = 0; i < iCount && i <= sent; ++i)
    {
        CGamePacket& packet = *ppDue[i];
        const bool bResend = packet.m_bSent;
        if (bResend)
        {
            SayConsole("[CNetHost::HandleOutgoingGamePackets]: ReSending packet (%d)\n", packet.m_iNumber);
            std::lock_guard<std::mutex> stats(m_StatsLock);
            m_Stats.m_iResentPackets += 1;
        }
        CountSend(packet);
        if (i < sent)
        {
            NoteSent(packet, uNow);
            continue;
        }
        if (bResend)
            CrashLogPrintf("[CNetHost::HandleOutgoingGamePackets]: ReSending GAMEPACKET (%d) error\n", packet.m_iNumber);
        else
            CrashLogPrintf("[CNetHost::HandleOutgoingGamePackets]: Sending GAMEPACKET (%d) failed\n", packet.m_iNumber);
        return false;
    }
    return true;
}

void CNetHost::MeasureRoundTrip(uint32_t uWaitedMs)
{
    // The usual smoothing of a round trip and of its variation (gains 1/8 and 1/4).
    const float sample = float(uWaitedMs);
    if (m_fSmoothedRoundTripMs < 0.0f)
    {
        m_fSmoothedRoundTripMs = sample;
        m_fRoundTripVariationMs = sample * 0.5f;
    }
    else
    {
        m_fRoundTripVariationMs += (std::fabs(m_fSmoothedRoundTripMs - sample) - m_fRoundTripVariationMs) * 0.25f;
        m_fSmoothedRoundTripMs += (sample - m_fSmoothedRoundTripMs) * 0.125f;
    }
    const float interval = 2.0f * m_fSmoothedRoundTripMs + 4.0f * m_fRoundTripVariationMs;
    m_uResendMs = interval >= float(MaxResendMs) ? MaxResendMs : std::max(MinResendMs, uint32_t(std::ceil(interval)));
    m_uLastMeasured = Clock().TickCount();
    m_bMeasured = true;
}

void CNetHost::SeedRoundTrip(uint32_t uMs)
{
    std::lock_guard<std::mutex> lock(m_OutgoingLock);
    if (!m_bMeasured)
        MeasureRoundTrip(uMs);
}

uint32_t CNetHost::GetResendInterval()
{
    std::lock_guard<std::mutex> lock(m_OutgoingLock);
    return m_uResendMs;
}

void CNetHost::FreePacket(std::vector<std::unique_ptr<CGamePacket>>::iterator where)
{
    if (where->get() == m_pCurrentReliable)
        m_pCurrentReliable = nullptr;
    if (where->get() == m_pCurrentUnreliable)
        m_pCurrentUnreliable = nullptr;
    if (m_aSparePackets.size() < 16)
        m_aSparePackets.push_back(std::move(*where));
    m_aOutgoing.erase(where);
    m_iOutgoingCount.store(int32_t(m_aOutgoing.size()));
}

int32_t CNetHost::HandleOutgoingGamePackets(bool bFlush)
{
    // Nothing queued and nothing waiting for its confirmation: no lock to take. A packet queued
    // meanwhile is an open one (sent on the request to send, which comes after it) or a filled one
    // (which wakes the worker again).
    if (m_iOutgoingCount.load() == 0)
        return 1;
    std::unique_lock<std::mutex> lock(m_OutgoingLock);
    const uint32_t now = Clock().TickCount();
    // Open packets still fill until the frame is done, unless one has waited too long.
    for (const CGamePacket* open : {m_pCurrentReliable, m_pCurrentUnreliable})
        if (open && uint32_t(now - open->m_uQueuedAt) >= MaxHoldMs)
            bFlush = true;
    if (bFlush)
    {
        // Messages queued from now on start new packets.
        m_pCurrentReliable = nullptr;
        m_pCurrentUnreliable = nullptr;
    }
    // The packets due, first sends and resends in the list's order, go out together: one system
    // call for up to MaxBatch of them, made without the lock. A failed send ends the pass there.
    // The list only grows at its end meanwhile, so its indices hold.
    std::array<CGamePacket*, CNetSocket::MaxBatch> due;
    int32_t dueCount = 0;
    bool bUnreliableSent = false;
    bool bSent = true;
    // Numbers only grow along the list: past the limit every first send waits for confirmations.
    const int32_t oldest = OldestInFlight();
    for (size_t i = 0; i < m_aOutgoing.size() && bSent; ++i)
    {
        CGamePacket& packet = *m_aOutgoing[i];
        if (!packet.m_bSent && (&packet == m_pCurrentReliable || &packet == m_pCurrentUnreliable))
            continue;
        if (packet.m_bSent && uint32_t(now - packet.m_uLastSend) <= packet.m_uResendMs)
            continue;
        if (!packet.m_bSent)
        {
            if (NumberAhead(packet.m_iNumber, oldest) >= FlightWindow)
                continue;
            // Half a window without a reliable packet: this one goes reliably, so that its
            // confirmation moves the window on.
            if (packet.m_iChannel != 0 && NumberAhead(packet.m_iNumber, m_iHighestReliableSent) >= FlightWindow / 2)
                packet.m_iChannel = 0;
            if (packet.m_iChannel == 0 && NumberAhead(packet.m_iNumber, m_iHighestReliableSent) > 0)
                m_iHighestReliableSent = packet.m_iNumber;
        }
        due[size_t(dueCount++)] = &packet;
        bUnreliableSent = bUnreliableSent || packet.m_iChannel != 0;
        if (dueCount == int32_t(due.size()))
        {
            bSent = SendDue(lock, due.data(), dueCount, now);
            dueCount = 0;
        }
    }
    if (bSent && dueCount > 0)
        bSent = SendDue(lock, due.data(), dueCount, now);
    // Unreliable packets are sent once and forgotten.
    FreeSentUnreliable(bUnreliableSent);
    return bSent ? 1 : 0;
}

int32_t CNetHost::OldestInFlight() const
{
    // The oldest packet unconfirmed is the first reliable one sent: packets go in list order, and
    // the unreliable ones leave the list once sent.
    int32_t oldest = NumberAfter(m_iHighestConfirmed, 1);
    for (const auto& packet : m_aOutgoing)
        if (packet->m_bSent && packet->m_iChannel == 0)
        {
            if (NumberAhead(packet->m_iNumber, oldest) < 0)
                oldest = packet->m_iNumber;
            break;
        }
    return oldest;
}

void CNetHost::StartNumbersAt(int32_t iFirst)
{
    std::lock_guard<std::mutex> lock(m_OutgoingLock);
    m_iNextPacketNumber = iFirst;
    m_iHighestConfirmed = m_iHighestReliableSent = m_iHighestNumber = NumberAfter(iFirst, -1);
}

void CNetHost::FreeSentUnreliable(bool bAny)
{
    if (!bAny)
        return;
    for (size_t i = 0; i < m_aOutgoing.size();)
    {
        if (m_aOutgoing[i]->m_iChannel != 0 && m_aOutgoing[i]->m_bSent)
            FreePacket(m_aOutgoing.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}

bool CNetHost::IsDead() { return WhyDead() != nullptr; }

const char* CNetHost::WhyDead()
{
    static_assert(DeadAfterMs == 10000, "the reasons below say 10 s");
    if (const char* why = m_sBroken.load(std::memory_order_acquire))
        return why;
    if (m_bHearing.load(std::memory_order_acquire) && Silence() > int32_t(DeadAfterMs))
        return "nothing heard of the peer for 10 s";
    if (m_iOutgoingCount.load() == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_OutgoingLock);
    if (m_aOutgoing.empty())
        return nullptr;
    const CGamePacket& first = *m_aOutgoing.front();
    if (first.m_bSent && int32_t(Clock().TickCount() - first.m_uFirstSend) > int32_t(DeadAfterMs))
        return "a reliable packet unconfirmed for 10 s";
    return nullptr;
}

int32_t CNetHost::Silence()
{
    // The time heard first, and a difference that may be below zero: another thread asking may
    // read a clock a moment behind the worker's (or the worker may hear the peer in between), and
    // the silence must not wrap to a huge one.
    const uint32_t lastHeard = m_uLastHeard.load(std::memory_order_acquire);
    return int32_t(Clock().TickCount() - lastHeard);
}

void CNetHost::Break(const char* sWhy)
{
    const char* none = nullptr;
    m_sBroken.compare_exchange_strong(none, sWhy ? sWhy : "broken", std::memory_order_acq_rel);
}

void CNetHost::HearPeer()
{
    const uint32_t now = Clock().TickCount();
    m_uLastHeard.store(now, std::memory_order_release);
    m_uLastPing = now;
    m_bHearing.store(true, std::memory_order_release);
}

int32_t CNetHost::KeepAlive()
{
    if (!m_bHearing.load(std::memory_order_acquire))
        return 1;
    const uint32_t now = Clock().TickCount();
    if (Silence() < int32_t(PingAfterMs) || uint32_t(now - m_uLastPing) < PingAfterMs)
        return 1;
    m_uLastPing = now;
    return Ping();
}

int32_t CNetHost::GetOutgoingCount() { return m_iOutgoingCount.load(); }

bool CNetHost::HasFreeMessagesQueued()
{
    std::lock_guard<std::mutex> lock(m_FreeOutLock);
    return !m_aFreeOutgoing.empty();
}

// --- Receiving (worker thread) --------------------------------------------------------------------

bool CNetHost::MarkTaken(int32_t iNumber)
{
    const uint32_t slot = uint32_t(iNumber) & uint32_t(WindowSize - 1);
    uint64_t& word = m_aTakenNumbers[slot >> 6];
    const uint64_t bit = uint64_t(1) << (slot & 63);
    if (word & bit)
        return false;
    word |= bit;
    return true;
}

void CNetHost::ClearTaken(int32_t iFirst, int64_t iCount)
{
    if (iCount >= WindowSize)
    {
        std::fill(m_aTakenNumbers.begin(), m_aTakenNumbers.end(), 0);
        return;
    }
    uint32_t number = uint32_t(iFirst);
    for (int64_t left = iCount; left > 0;)
    {
        const uint32_t slot = number & uint32_t(WindowSize - 1);
        const uint32_t first = slot & 63;
        const int64_t run = std::min<int64_t>(64 - first, left);
        const uint64_t mask = (run == 64 ? ~uint64_t(0) : (uint64_t(1) << run) - 1) << first;
        m_aTakenNumbers[slot >> 6] &= ~mask;
        number += uint32_t(run);
        left -= run;
    }
}

bool CNetHost::TakeNumber(int32_t iNumber)
{
    const uint32_t now = Clock().TickCount();
    // Once a second the highest number as it stands goes into the marks; the floor is the mark
    // of at least FloorAgeMs ago.
    const CNumberMark& last = m_aNumberMarks[size_t((m_iNextMark + int32_t(m_aNumberMarks.size()) - 1) %
                                                     int32_t(m_aNumberMarks.size()))];
    if (!m_bAnyMark || uint32_t(now - last.m_uTick) >= 1000)
    {
        m_aNumberMarks[size_t(m_iNextMark)] = {now, m_iHighestNumber, m_bTakenAny};
        m_iNextMark = (m_iNextMark + 1) % int32_t(m_aNumberMarks.size());
        m_bAnyMark = true;
    }
    // Every bound is measured from the highest number taken, by how far a number lies ahead of it.
    const int32_t ahead = NumberAhead(iNumber, m_iHighestNumber);
    int64_t floor = INT64_MIN;
    uint32_t floorAge = UINT32_MAX;
    for (const CNumberMark& mark : m_aNumberMarks)
    {
        const uint32_t age = now - mark.m_uTick;
        if (mark.m_bTaken && age >= FloorAgeMs && age < floorAge)
        {
            // The highest number then may have been forged, a window ahead of the real ones.
            floor = int64_t(std::min(NumberAhead(mark.m_iHighest, m_iHighestNumber), 0)) - FlightWindow;
            floorAge = age;
        }
    }
    if (ahead <= floor || ahead > WindowAhead || ahead <= -WindowBehind)
    {
        {
            std::lock_guard<std::mutex> stats(m_StatsLock);
            m_Stats.m_iOutsideWindow += 1;
        }
        SayConsole("[CNetHost::HandleIncomingGamePacket]: GAMEPACKET (%d) outside the window dropped\n", iNumber);
        return false;
    }
    if (m_aTakenNumbers.empty())
        m_aTakenNumbers.assign(size_t(WindowSize / 64), 0);
    if (ahead > 0)
    {
        // The numbers the window gains at its front take the bits of those it leaves behind.
        ClearTaken(NumberAfter(m_iHighestNumber, WindowAhead + 1), ahead);
        m_iHighestNumber = iNumber;
    }
    m_bTakenAny = true;
    return true;
}

void CNetHost::DeliverMessages(const CGamePacketView& packet)
{
    {
        std::lock_guard<std::mutex> stats(m_StatsLock);
        m_Stats.m_iInPackets += 1;
        m_Stats.m_iInBytes += packet.m_iLength;
    }
    // The records the split takes (a record running past n ends it), copied as they stand.
    const uint8_t* end = packet.m_pMessages;
    if (SplitGameMessages(packet, [&end](const uint8_t* pData, int32_t iSize) { end = pData + iSize; }) == 0)
        return;
    std::unique_ptr<CIncomingPacket> incoming = std::move(m_pNextIncoming);
    if (!incoming)
        incoming = std::make_unique<CIncomingPacket>();
    incoming->m_aRecords.assign(packet.m_pMessages, end);
    incoming->m_iRead = 0;
    incoming->m_iNumber = packet.m_iNumber;
    std::lock_guard<std::mutex> lock(m_IncomingLock);
    m_aIncoming.push_back(std::move(incoming));
    m_iIncomingCount.store(int32_t(m_aIncoming.size()), std::memory_order_release);
    if (!m_aSpareIncoming.empty())
    {
        m_pNextIncoming = std::move(m_aSpareIncoming.back());
        m_aSpareIncoming.pop_back();
    }
}

bool CNetReplies::Add(const uint8_t* pData, int32_t iLength, const CNetAddress& to, int32_t iLinkId,
                      const char* sFailLine)
{
    if (!m_bOpen || m_iCount >= MaxReplies || iLength < 0 || iLength > MaxReplySize)
        return false;
    CReply& reply = m_aReplies[size_t(m_iCount++)];
    std::memcpy(reply.m_aData.data(), pData, size_t(iLength));
    reply.m_iLength = iLength;
    reply.m_Address = to;
    reply.m_iLinkId = iLinkId;
    reply.m_sFailLine = sFailLine;
    return true;
}

int32_t CNetHost::SendReply(const uint8_t* pData, int32_t iLength, const char* sFailLine)
{
    if (m_pReplies && m_pUDPSocket && m_pReplies->Add(pData, iLength, m_GameAddress, m_iLinkId.load(), sFailLine))
        return 1;
    if (SendDatagram(pData, iLength) < 0)
    {
        Lines().SayLine(Clock().TickCount(), CNetLogLines::ToCrashLog, sFailLine);
        return 0;
    }
    return 1;
}

int32_t CNetHost::SendConfirmation(int32_t iKind, int32_t iNumber)
{
    uint8_t confirmation[NetWire::ConfirmSize];
    NetWire::WriteKind(confirmation, iKind);
    WriteU32LE(confirmation + 4, uint32_t(iNumber));
    return SendReply(confirmation, NetWire::ConfirmSize, "[CNetHost::HandleIncomingGamePacket]: Send CONFIRMATION error\n");
}

int32_t CNetHost::HandleIncomingGamePacket(const uint8_t* pPacket, int32_t iLength)
{
    const int32_t kind = NetWire::ReadKind(pPacket, iLength);
    // Whatever the peer sent, it is there.
    m_uLastHeard.store(Clock().TickCount(), std::memory_order_release);
    switch (kind)
    {
    case NetWire::KindReliableToClient:
    case NetWire::KindReliableToServer:
    {
        CGamePacketView packet;
        // A packet cut short or announcing more than it holds is neither taken nor confirmed:
        // its sender tries again.
        if (!ReadGamePacket(pPacket, iLength, packet))
            return 1;
        const int32_t answer = kind == NetWire::KindReliableToClient ? NetWire::KindConfirmToServer
                                                                      : NetWire::KindConfirmToClient;
        if (!TakeNumber(packet.m_iNumber))
            return 1;
        if (!MarkTaken(packet.m_iNumber))
        {
            SayConsole("[CNetHost::HandleIncomingGamePacket]: ReSending confirmation (%d)\n", packet.m_iNumber);
            {
                std::lock_guard<std::mutex> stats(m_StatsLock);
                m_Stats.m_iResentConfirms += 1;
            }
            return SendConfirmation(answer, packet.m_iNumber);
        }
        DeliverMessages(packet);
        return SendConfirmation(answer, packet.m_iNumber);
    }
    case NetWire::KindUnreliableToClient:
    case NetWire::KindUnreliableToServer:
    {
        CGamePacketView packet;
        if (ReadGamePacket(pPacket, iLength, packet) && TakeNumber(packet.m_iNumber))
            DeliverMessages(packet);
        return 1;
    }
    case NetWire::KindConfirmToClient:
    case NetWire::KindConfirmToServer:
    {
        if (iLength < NetWire::ConfirmSize)
            return 1;
        const int32_t number = ReadS32LE(pPacket + 4);
        std::lock_guard<std::mutex> lock(m_OutgoingLock);
        // Only a reliable packet already sent can be confirmed: an open packet is still being
        // filled by the main thread.
        auto found = std::find_if(m_aOutgoing.begin(), m_aOutgoing.end(), [number](const auto& packet) {
            return packet->m_iNumber == number && packet->m_bSent && packet->m_iChannel == 0;
        });
        if (found == m_aOutgoing.end())
            return 1;
        const uint32_t waited = Clock().TickCount() - (*found)->m_uLastSend;
        {
            std::lock_guard<std::mutex> latency(m_LatencyLock);
            m_fHalfRoundTrip = float(waited / 2) * 0.001f;
        }
        // A packet sent more than once: which of its sends this answers is unknown, so it
        // measures nothing.
        if ((*found)->m_iSends == 1)
            MeasureRoundTrip(waited);
        if (NumberAhead(number, m_iHighestConfirmed) > 0)
            m_iHighestConfirmed = number;
        FreePacket(found);
        return 1;
    }
    case NetWire::KindPingToClient:
    case NetWire::KindPingToServer:
    {
        if (iLength < NetWire::PingSize)
            return 1;
        uint8_t pong[NetWire::PongSize];
        NetWire::WriteKind(pong, m_iRole == RoleToServer ? NetWire::KindPongToServer : NetWire::KindPongToClient);
        std::memcpy(pong + 4, pPacket + 4, 4);
        WriteF32LE(pong + 8, Clock().GameTime());
        return SendReply(pong, NetWire::PongSize, "[CNetHost::HandleIncomingGamePacket]: Sending PONG error\n");
    }
    case NetWire::KindPongToClient:
    case NetWire::KindPongToServer:
    {
        if (iLength < NetWire::PongSize)
            return 1;
        const uint32_t echoedBits = ReadU32LE(pPacket + 4);
        const float echoed = ReadF32LE(pPacket + 4);
        // The peer's time is not taken: a client's clock follows its server's once, at its
        // connection, and from then on only its own timer moves it (paused, slowed, fixed steps).
        // A keep-alive's answer that set it would make it jump, or go back.
        std::lock_guard<std::mutex> latency(m_LatencyLock);
        if (!m_bPingPending || echoedBits != m_uPingTimeBits)
            return 1;
        m_bPingPending = false;
        m_fHalfRoundTrip = (Clock().GameTime() - echoed) * 0.5f;
        return 1;
    }
    default:
        return 1;
    }
}

// --- Free packets (worker thread) -----------------------------------------------------------------

int32_t CNetHost::HandleOutgoingGameFreePackets()
{
    // A message the system refuses (a broadcast address the socket may not send to, a network it
    // cannot reach) goes nowhere however often it is tried: it is dropped with its line, and the
    // messages after it go on. A free message is one datagram, never resent, so nothing is lost
    // that a send the system took could have kept.
    int32_t result = 1;
    std::lock_guard<std::mutex> lock(m_FreeOutLock);
    for (; !m_aFreeOutgoing.empty(); m_aFreeOutgoing.pop_front())
    {
        const CFreeMessageRecord& record = m_aFreeOutgoing.front();
        const int32_t size = record.Size();
        NetWire::WriteKind(m_aSendBuffer.data(), NetWire::KindFree);
        WriteU32LE(m_aSendBuffer.data() + 4, uint32_t(size));
        if (size > 0)
            std::memcpy(m_aSendBuffer.data() + NetWire::FreeHeaderSize, record.m_aData.data(), size_t(size));
        const char* failed = nullptr;
        int32_t error = 0;
        if (!m_pUDPSocket)
            failed = "the game port has no socket";
        else if (record.m_Address.IsBroadcast() && m_pUDPSocket->SetBroadcast(1) != 0)
            failed = "broadcasting could not be switched on";
        else if (m_pUDPSocket->SendTo(m_aSendBuffer.data(), NetWire::FreeHeaderSize + size, record.m_Address,
                                      &error) != NetWire::FreeHeaderSize + size)
            failed = "the system refused to send it";
        // Off after every send, as the message to a broadcast address may have switched it on.
        if (m_pUDPSocket && m_pUDPSocket->SetBroadcast(0) != 0)
        {
            SayCrashLog("[CNetHost::HandleOutgoingGameFreePackets]: Sending free packet failed: broadcasting could "
                        "not be switched off\n");
            result = 0;
        }
        if (failed)
        {
            SayFreeRefused(record.m_Address, failed, error);
            result = 0;
            continue;
        }
        ConsoleProgressPrintf("[CNetHost::HandleOutgoingGameFreePackets]: Free message send: %s:%d\n",
                              record.m_Address.GetText().c_str(), record.m_Address.GetPort());
    }
    return result;
}

void CNetHost::SayFreeRefused(const CNetAddress& to, const char* sWhat, int32_t iError)
{
    // Said in full once a second for each reason, its repeats counted with the addresses they went
    // to: a game that sends there every frame writes no line a frame.
    const std::string reason =
        iError != 0 ? std::string(sWhat) + ": " + CNetSocket::ErrorText(iError) : std::string(sWhat);
    const std::string cause =
        "[CNetHost::HandleOutgoingGameFreePackets]: Sending free packet failed: free messages dropped (" + reason + ")";
    Lines().SayTo(Clock().TickCount(), CNetLogLines::ToCrashLog, cause.c_str(), to,
                  "[CNetHost::HandleOutgoingGameFreePackets]: Sending free packet failed: the free message to %s:%d "
                  "is dropped (%s)\n",
                  to.GetText().c_str(), to.GetPort(), reason.c_str());
}

int32_t CNetHost::HandleIncomingGameFreePackets(const uint8_t* pPacket, int32_t iLength, const CNetAddress& sender)
{
    const uint8_t* payload = nullptr;
    int32_t size = 0;
    const uint32_t now = ReadTick();
    if (NetWire::ReadKind(pPacket, iLength) != NetWire::KindFree || !ReadFreePacket(pPacket, iLength, payload, size))
    {
        Lines().SayFromMade(
            now, CNetLogLines::ToConsole, "[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive",
            sender, true, [](char* pText, size_t uSize) {
                snprintf(pText, uSize, "[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n");
            });
        return 1;
    }
    // Each datagram of a flood comes here: its line is made only when it is said.
    Lines().SayFromMade(now, CNetLogLines::ToConsole, "[CNetHost::HandleIncomingGameFreePackets]: Free message receive",
                        sender, true, [&sender](char* pText, size_t uSize) {
                            snprintf(pText, uSize,
                                     "[CNetHost::HandleIncomingGameFreePackets]: Free message receive: %s:%d\n",
                                     sender.GetText().c_str(), sender.GetPort());
                        });
    const bool bPlayer = IsLinkPeer(sender);
    const int32_t players = bPlayer ? std::max(CountLinkPeers(), 1) : 0;
    const size_t shareCount = bPlayer ? PlayersFreeIncoming / size_t(players) : 0;
    const size_t shareBytes = bPlayer ? PlayersFreeIncomingBytes / size_t(players) : 0;
    const size_t cost = size_t(size) + FreeRecordCost;
    size_t waiting = 0, waitingBytes = 0, strangers = 0, strangersBytes = 0, own = 0, ownBytes = 0;
    std::array<CPushedOut, MaxPushedOut> pushed;
    int32_t pushedCount = 0;
    bool bKept = false;
    {
        std::lock_guard<std::mutex> lock(m_FreeInLock);
        const int32_t slot = bPlayer ? FindFreeShare(sender) : -1;
        if (slot >= 0)
        {
            own = m_aFreeShares[size_t(slot)].m_uCount;
            ownBytes = m_aFreeShares[size_t(slot)].m_uBytes;
        }
        const auto fits = [&] {
            return m_aFreeIncoming.Size() < MaxFreeIncoming && m_uFreeIncomingBytes + cost <= MaxFreeIncomingBytes;
        };
        if (!bPlayer)
            bKept = fits() && m_uStrangersFreeIncoming < MaxStrangersFreeIncoming &&
                    m_uStrangersFreeIncomingBytes + cost <= MaxStrangersFreeIncomingBytes;
        else
        {
            // Within its share a player always finds room: what others hold past theirs gives way.
            const bool bWithinShare = own + 1 <= shareCount && ownBytes + cost <= shareBytes;
            bKept =
                fits() || (bWithinShare && PushOutForShare(slot, cost, shareCount, shareBytes, pushed, pushedCount));
        }
        if (bKept)
        {
            CFreeMessageRecord& record = m_aFreeIncoming.PushBack();
            // The buffer of a message taken, kept for this.
            if (record.m_aData.capacity() == 0 && !m_aSpareFreeData.empty())
            {
                record.m_aData.swap(m_aSpareFreeData.back());
                m_aSpareFreeData.pop_back();
                m_uSpareFreeBytes -= record.m_aData.capacity();
            }
            record.m_aData.assign(payload, payload + size);
            record.m_Address = sender;
            record.m_bFromPlayer = bPlayer;
            record.m_iShare = slot;
            m_uFreeIncomingBytes += cost;
            if (slot >= 0)
            {
                CFreeShare& share = m_aFreeShares[size_t(slot)];
                share.m_Sender = sender;
                share.m_uCount += 1;
                share.m_uBytes += cost;
            }
            else
            {
                m_uStrangersFreeIncoming += 1;
                m_uStrangersFreeIncomingBytes += cost;
            }
        }
        waiting = m_aFreeIncoming.Size();
        waitingBytes = m_uFreeIncomingBytes;
        strangers = m_uStrangersFreeIncoming;
        strangersBytes = m_uStrangersFreeIncomingBytes;
    }
    if (pushedCount > 0)
    {
        const std::string forWhom = NameLinkPeer(sender);
        for (int32_t i = 0; i < pushedCount; ++i)
            SayFreeDropped(pushed[size_t(i)].m_Sender, true, forWhom.c_str(), pushed[size_t(i)].m_iCount,
                           pushed[size_t(i)].m_uOwn, pushed[size_t(i)].m_uOwnBytes, players, waiting, waitingBytes,
                           strangers, strangersBytes);
    }
    if (!bKept)
        SayFreeDropped(sender, bPlayer, nullptr, 1, own, ownBytes, players, waiting, waitingBytes, strangers,
                       strangersBytes);
    return 1;
}

int32_t CNetHost::FindFreeShare(const CNetAddress& sender)
{
    int32_t free = -1;
    for (size_t i = 0; i < m_aFreeShares.size(); ++i)
    {
        const CFreeShare& share = m_aFreeShares[i];
        if (share.m_uCount == 0)
        {
            if (free < 0)
                free = int32_t(i);
        }
        else if (share.m_Sender.Equals(sender))
            return int32_t(i);
    }
    if (free >= 0)
        return free;
    m_aFreeShares.emplace_back();
    return int32_t(m_aFreeShares.size() - 1);
}

bool CNetHost::PushOutForShare(int32_t iFor, size_t cost, size_t shareCount, size_t shareBytes,
                               std::array<CPushedOut, MaxPushedOut>& pushed, int32_t& iPushed)
{
    while (m_aFreeIncoming.Size() >= MaxFreeIncoming || m_uFreeIncomingBytes + cost > MaxFreeIncomingBytes)
    {
        // The player furthest past its share in the measure that is short.
        const bool bCountShort = m_aFreeIncoming.Size() >= MaxFreeIncoming;
        int32_t victim = -1;
        size_t furthest = 0;
        for (size_t i = 0; i < m_aFreeShares.size(); ++i)
        {
            const CFreeShare& share = m_aFreeShares[i];
            const size_t held = bCountShort ? share.m_uCount : share.m_uBytes;
            const size_t limit = bCountShort ? shareCount : shareBytes;
            if (int32_t(i) != iFor && held > limit && held - limit > furthest)
            {
                furthest = held - limit;
                victim = int32_t(i);
            }
        }
        if (victim < 0)
            return false;
        CFreeShare& share = m_aFreeShares[size_t(victim)];
        int32_t entry = 0;
        while (entry < iPushed && !pushed[size_t(entry)].m_Sender.Equals(share.m_Sender))
            ++entry;
        if (entry == iPushed)
        {
            if (iPushed == MaxPushedOut)
                return false;
            pushed[size_t(entry)] = CPushedOut {share.m_Sender, 0, 0, 0};
            ++iPushed;
        }
        // Its newest: the messages it had waiting before keep their order and their place.
        size_t newest = m_aFreeIncoming.Size();
        while (newest > 0 && m_aFreeIncoming.At(newest - 1).m_iShare != victim)
            --newest;
        CFreeMessageRecord& record = m_aFreeIncoming.At(newest - 1);
        const size_t dropped = record.m_aData.size() + FreeRecordCost;
        SpareFreeData(record.m_aData);
        m_aFreeIncoming.Erase(newest - 1);
        m_uFreeIncomingBytes -= dropped;
        share.m_uCount -= 1;
        share.m_uBytes -= dropped;
        pushed[size_t(entry)].m_iCount += 1;
        pushed[size_t(entry)].m_uOwn = share.m_uCount;
        pushed[size_t(entry)].m_uOwnBytes = share.m_uBytes;
    }
    return true;
}

void CNetHost::SayFreeDropped(const CNetAddress& sender, bool bPlayer, const char* sFor, int32_t iCount, size_t uOwn,
                              size_t uOwnBytes, int32_t iPlayers, size_t waiting, size_t waitingBytes, size_t strangers,
                              size_t strangersBytes)
{
    const uint32_t now = ReadTick();
    if (!bPlayer)
    {
        Lines().SayFromMade(now, CNetLogLines::ToConsole,
                            "[CNetHost::HandleIncomingGameFreePackets]: free messages of strangers dropped: the "
                            "messages waiting to be taken filled what strangers may hold",
                            sender, true, [&](char* pText, size_t uSize) {
                                snprintf(pText, uSize,
                                         "[CNetHost::HandleIncomingGameFreePackets]: free message of %s:%d dropped: %d "
                                         "messages (%d bytes) wait to be taken, %d (%d bytes) of them strangers'\n",
                                         sender.GetText().c_str(), sender.GetPort(), int(waiting), int(waitingBytes),
                                         int(strangers), int(strangersBytes));
                            });
        return;
    }
    // A player's messages dropped are said on lines of their own, never inside a count of
    // strangers' drops, and each player's apart.
    const std::string player = NameLinkPeer(sender);
    const int players = std::max(iPlayers, 1);
    const int shareCount = int(PlayersFreeIncoming / size_t(players));
    const int shareBytes = int(PlayersFreeIncomingBytes / size_t(players));
    if (!sFor)
        Lines().SayFor(now, CNetLogLines::ToConsole, "free message dropped of " + player,
                       "[CNetHost::HandleIncomingGameFreePackets]: free message of %s (%s:%d) dropped: %d messages "
                       "(%d bytes) wait to be taken, %d (%d bytes) of them its own, past its share (%d messages and "
                       "%d bytes: the players' room shared by %d), %d (%d bytes) of them strangers'\n",
                       player.c_str(), sender.GetText().c_str(), sender.GetPort(), int(waiting), int(waitingBytes),
                       int(uOwn), int(uOwnBytes), shareCount, shareBytes, players, int(strangers), int(strangersBytes));
    else
    {
        char what[40] = "free message";
        if (iCount > 1)
            snprintf(what, sizeof what, "%d free messages", int(iCount));
        // Counted for each pair, so that a count says for whom too.
        Lines().SayFor(now, CNetLogLines::ToConsole, "free messages pushed out of " + player + " for " + sFor,
                       "[CNetHost::HandleIncomingGameFreePackets]: %s of %s (%s:%d) dropped for one of %s within its "
                       "share: %d messages (%d bytes) wait to be taken, %d (%d bytes) of them its own, past its share "
                       "(%d messages and %d bytes: the players' room shared by %d), %d (%d bytes) of them strangers'\n",
                       what, player.c_str(), sender.GetText().c_str(), sender.GetPort(), sFor, int(waiting),
                       int(waitingBytes), int(uOwn), int(uOwnBytes), shareCount, shareBytes, players, int(strangers),
                       int(strangersBytes));
    }
}

// --- Latency, bandwidth, statistics ---------------------------------------------------------------

int32_t CNetHost::Ping()
{
    uint8_t ping[NetWire::PingSize];
    const float now = Clock().GameTime();
    NetWire::WriteKind(ping, m_iRole == RoleToServer ? NetWire::KindPingToServer : NetWire::KindPingToClient);
    WriteF32LE(ping + 4, now);
    {
        std::lock_guard<std::mutex> latency(m_LatencyLock);
        m_bPingPending = true;
        m_uPingTimeBits = ReadU32LE(ping + 4);
    }
    if (SendDatagram(ping, NetWire::PingSize) < 0)
    {
        SayCrashLog("[CNetHost::Ping]: Send PING error\n");
        return 0;
    }
    return 1;
}

float CNetHost::GetHalfRoundTrip()
{
    std::lock_guard<std::mutex> latency(m_LatencyLock);
    return m_fHalfRoundTrip;
}

CNetStats CNetHost::GetStats()
{
    std::lock_guard<std::mutex> lock(m_StatsLock);
    return m_Stats;
}

void CNetHost::LogStats()
{
    std::lock_guard<std::mutex> lock(m_StatsLock);
    ConsolePrintf("[CNetHost::LogStats]: ROLE: %s\n", m_iRole == RoleToServer ? "SERVER" : "CLIENT");
    ConsolePrintf("OUT_GP   : C: %6ld S_BODY: %6ld S_HEADER: %6ld\n", long(m_Stats.m_iOutPackets),
                  long(m_Stats.m_iOutPacketBody), long(m_Stats.m_iOutPacketHeader));
    ConsolePrintf("OUT_GUP  : C: %6ld S_BODY: %6ld S_HEADER: %6ld\n", long(m_Stats.m_iOutMessages),
                  long(m_Stats.m_iOutMessageBody), long(m_Stats.m_iOutMessageHeader));
    ConsolePrintf("OUT_GReSP: C: %6ld\n", long(m_Stats.m_iResentPackets));
    ConsolePrintf("OUT_GReSC: C: %6ld\n", long(m_Stats.m_iResentConfirms));
    ConsolePrintf("IN_GP    : C: %6ld S_ALL: %6ld\n", long(m_Stats.m_iInPackets), long(m_Stats.m_iInBytes));
}

CNetLogLines& CNetHost::Lines()
{
    if (!m_pLines)
    {
        m_pOwnLines = std::make_unique<CNetLogLines>();
        m_pLines = m_pOwnLines.get();
    }
    return *m_pLines;
}

bool CNetHost::SayConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = Lines().SayV(Clock().TickCount(), CNetLogLines::ToConsole, format, args);
    va_end(args);
    return bSaid;
}

bool CNetHost::SayCrashLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = Lines().SayV(Clock().TickCount(), CNetLogLines::ToCrashLog, format, args);
    va_end(args);
    return bSaid;
}

bool CNetHost::SayCrashLogFrom(const std::string& sCause, const CNetAddress& sender, bool bWithPort, const char* format,
                               ...)
{
    va_list args;
    va_start(args, format);
    const bool bSaid = Lines().SayFromV(Clock().TickCount(), CNetLogLines::ToCrashLog, sCause.c_str(), sender, bWithPort,
                                        format, args);
    va_end(args);
    return bSaid;
}
