/*
 * Gives network tests hand-driven time, raw sockets, packet bytes and a faulty UDP relay, so that
 * a test decides when things happen. A long enough sleep on the clock runs the test's pump, which
 * can in turn drive the relay. The relay reads waiting datagrams from its two sockets and passes
 * each through one fault step before sending it on. Its faults all draw on one seeded generator,
 * so their outcome depends on the order in which datagrams are read. The packet builders share one
 * integer writer, which keeps their fields in the same byte order.
 */
#include "NetTestSupport.h"

#include "core/Console.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Each test starts with the network's process-wide error states clear, as a fresh process has
// them: a failure an earlier test provoked is not the next one's.
class CClearNetErrorsBetweenTests : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        CNetErrorState::Clear();
        CSocketErrorState::Clear();
    }
};

// The flag exists only so that its initializer runs before main and registers the listener. Append
// hands ownership to gtest, which deletes the listener itself.
const bool g_bRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CClearNetErrorsBetweenTests);
    return true;
}();
} // namespace

// The pump runs before the tick moves, so it sees the time at which the sleep began. A sleep made
// from inside the pump only adds its time and does not pump again, which would otherwise recurse.
// With a threshold of 100 and tick 1000, Sleep(100) pumps at 1000; if the pump sleeps 20, the tick
// ends at 1120.
void CTestNetClock::Sleep(uint32_t uMilliseconds)
{
    if (uMilliseconds >= m_uPumpFrom && m_Pump && !m_bPumping)
    {
        m_bPumping = true;
        m_Pump();
        m_bPumping = false;
    }
    m_uTick += uMilliseconds;
}

// Unlike SetGameTime, this also records the value, so a test can tell resets made through the
// clock interface from its own settings.
void CTestNetClock::ResetGameTime(float fTime)
{
    m_aResets.push_back(fTime);
    m_fGameTime = fTime;
}

void CTestNetClock::SetPump(uint32_t uMinSleepMs, std::function<void()> pump)
{
    m_uPumpFrom = uMinSleepMs;
    m_Pump = std::move(pump);
}

CNetOptions ManualOptions(CTestNetClock& clock)
{
    CNetOptions options = ManualOptions();
    // Only the pointer is stored, so the clock must outlive every use of these options.
    options.m_pClock = &clock;
    return options;
}

CNetOptions ManualOptions()
{
    CNetOptions options;
    options.m_bManualCycles = true;
    options.m_sBindHost = "127.0.0.1";
    return options;
}

// --- Raw peer ------------------------------------------------------------------------------------

CRawPeer::CRawPeer(const char* sAddress) : m_pSocket(std::make_unique<CNetSocket>(CNetSocket::TypeUDP))
{
    CNetAddress bind;
    bind.Resolve(sAddress, 0);
    m_pSocket->Bind(bind);
    // Port 0 in the bind leaves the choice of port to the system, so the real address can be read
    // only after Bind.
    m_pSocket->GetLocalAddress(m_Address);
}

void CRawPeer::SendTo(const CBytes& datagram, const CNetAddress& to)
{
    m_pSocket->SendTo(datagram.data(), int32_t(datagram.size()), to);
}

// Nothing comes back on a timeout or a failed read, and pSender is then left untouched. A datagram
// of zero length is still a result: an empty vector.
std::optional<CBytes> CRawPeer::Receive(int32_t iTimeoutMs, CNetAddress* pSender)
{
    if (m_pSocket->WaitReadable(iTimeoutMs) <= 0)
        return std::nullopt;
    CBytes buffer(4096);
    CNetAddress sender;
    const int32_t length = m_pSocket->RecvFrom(buffer.data(), int32_t(buffer.size()), sender);
    if (length < 0)
        return std::nullopt;
    buffer.resize(size_t(length));
    if (pSender)
        *pSender = sender;
    return buffer;
}

std::vector<CBytes> CRawPeer::ReceiveAll(int32_t iFirstTimeoutMs)
{
    std::vector<CBytes> all;
    int32_t timeout = iFirstTimeoutMs;
    while (auto datagram = Receive(timeout))
    {
        all.push_back(std::move(*datagram));
        // Only the first wait may block; after that the loop takes what is already queued and
        // stops at the first miss.
        timeout = 0;
    }
    return all;
}

std::unique_ptr<CNetSocket> ConnectFrom(const char* sLocal, int32_t iPort)
{
    auto socket = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
    CNetAddress local;
    local.Resolve(sLocal, 0);
    socket->Bind(local);
    // EXPECT_EQ does not end the test, so the caller gets the socket even when the connection
    // failed.
    EXPECT_EQ(socket->Connect(Loopback(iPort)), 0);
    return socket;
}

// --- Builders ------------------------------------------------------------------------------------

namespace
{
void PutInt(CBytes& bytes, int32_t value)
{
    uint8_t field[4];
    WriteU32LE(field, uint32_t(value));
    bytes.insert(bytes.end(), field, field + 4);
}
} // namespace

CBytes Handshake(int32_t iKind, int32_t iValue)
{
    CBytes bytes;
    PutInt(bytes, iKind);
    PutInt(bytes, iValue);
    return bytes;
}

// Three integers (kind, number, body size) come before the body, where each message follows its
// own size. Messages of 3 and 5 bytes make a body of 4 + 3 + 4 + 5 = 16 and a packet of 28 bytes.
CBytes GamePacket(int32_t iKind, int32_t iNumber, const std::vector<CBytes>& messages)
{
    CBytes body;
    for (const CBytes& message : messages)
    {
        PutInt(body, int32_t(message.size()));
        body.insert(body.end(), message.begin(), message.end());
    }
    CBytes bytes;
    PutInt(bytes, iKind);
    PutInt(bytes, iNumber);
    PutInt(bytes, int32_t(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

CBytes Confirmation(int32_t iKind, int32_t iNumber) { return Handshake(iKind, iNumber); }

CBytes FreePacket(const CBytes& payload)
{
    CBytes bytes;
    PutInt(bytes, 26);
    PutInt(bytes, int32_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

CBytes Registration(int32_t iId, int32_t iClientId) { return Handshake(iId, iClientId); }

CBytes Message(const std::string& text) { return CBytes(text.begin(), text.end()); }

// The read is unchecked: offset + 4 must not exceed the size of bytes.
int32_t ReadInt(const CBytes& bytes, size_t offset) { return ReadS32LE(bytes.data() + offset); }

// --- Shaping proxy -------------------------------------------------------------------------------

CShapingProxy::CShapingProxy(const CNetAddress& server, const CShape& shape, uint32_t uSeed, const char* sBindHost)
    : m_Server(server), m_Shape(shape), m_Random(uSeed),
      m_pClientSocket(std::make_unique<CNetSocket>(CNetSocket::TypeUDP)),
      m_pServerSocket(std::make_unique<CNetSocket>(CNetSocket::TypeUDP))
{
    CNetAddress loopback;
    loopback.Resolve(sBindHost, 0);
    m_pClientSocket->Bind(loopback);
    m_pServerSocket->Bind(loopback);
    m_pClientSocket->GetLocalAddress(m_ClientSide);
}

// A probability of zero returns before drawing, so a fault that is switched off does not shift the
// random sequence of the others. The draw stays below 1.0, so a probability of 1.0 always hits.
bool CShapingProxy::Chance(double probability)
{
    return probability > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_Random) < probability;
}

void CShapingProxy::Relay(CNetSocket& out, const CNetAddress& to, CBytes datagram, std::optional<CBytes>& held)
{
    // The direction is told by which socket the datagram would leave from. The filter is not asked
    // about a datagram that the shape has already lost.
    if (Chance(m_Shape.m_fLoss) || (m_DropIf && m_DropIf(datagram, &out == m_pServerSocket.get())))
    {
        ++m_iLost;
        return;
    }
    if (!datagram.empty() && Chance(m_Shape.m_fTruncate))
    {
        // The new length runs from 0 to one less than the old, so the datagram always shrinks and
        // may become empty; the corruption step then skips it.
        datagram.resize(std::uniform_int_distribution<size_t>(0, datagram.size() - 1)(m_Random));
        ++m_iDamaged;
    }
    if (!datagram.empty() && Chance(m_Shape.m_fCorrupt))
    {
        const int count = std::uniform_int_distribution<int>(1, 4)(m_Random);
        for (int i = 0; i < count; ++i)
            datagram[std::uniform_int_distribution<size_t>(0, datagram.size() - 1)(m_Random)] =
                uint8_t(std::uniform_int_distribution<int>(0, 255)(m_Random));
        ++m_iDamaged;
    }
    const bool bDuplicate = Chance(m_Shape.m_fDuplicate);
    // Each direction holds at most one datagram. If A is held and B arrives, B is sent first and A
    // right after it. If B is lost, A stays held until a later datagram gets through.
    if (!held && Chance(m_Shape.m_fReorder))
    {
        held = std::move(datagram);
        ++m_iReordered;
        return;
    }
    const int copies = bDuplicate ? 2 : 1;
    m_iDuplicated += copies - 1;
    for (int i = 0; i < copies; ++i)
    {
        out.SendTo(datagram.data(), int32_t(datagram.size()), to);
        ++m_iForwarded;
    }
    if (held)
    {
        out.SendTo(held->data(), int32_t(held->size()), to);
        ++m_iForwarded;
        held.reset();
    }
}

// Goes straight to the socket, past the faults, the drop filter and the counters. Towards the
// client it does nothing until a client has sent something.
void CShapingProxy::Inject(const CBytes& datagram, bool bToServer)
{
    if (bToServer)
        m_pServerSocket->SendTo(datagram.data(), int32_t(datagram.size()), m_Server);
    else if (m_bHaveClient)
        m_pClientSocket->SendTo(datagram.data(), int32_t(datagram.size()), m_LastClient);
}

int32_t CShapingProxy::Pump()
{
    int32_t count = 0;
    CBytes buffer(4096);
    for (;;)
    {
        bool bAny = false;
        CNetAddress sender;
        if (m_pClientSocket->IsReadable() > 0)
        {
            const int32_t length = m_pClientSocket->RecvFrom(buffer.data(), int32_t(buffer.size()), sender);
            if (length >= 0)
            {
                m_LastClient = sender;
                m_bHaveClient = true;
                Relay(*m_pServerSocket, m_Server, CBytes(buffer.begin(), buffer.begin() + length), m_HeldToServer);
                ++count;
                bAny = true;
            }
        }
        if (m_pServerSocket->IsReadable() > 0)
        {
            const int32_t length = m_pServerSocket->RecvFrom(buffer.data(), int32_t(buffer.size()), sender);
            if (length >= 0 && m_bHaveClient)
            {
                Relay(*m_pClientSocket, m_LastClient, CBytes(buffer.begin(), buffer.begin() + length), m_HeldToClient);
                ++count;
            }
            // An answer read before any client is known has nowhere to go and is not counted, but
            // it still keeps the loop running for those queued behind it.
            bAny = bAny || length >= 0;
        }
        if (!bAny)
            return count;
    }
}

// A timeout of 1000 gives each side up to 500 ms; 0 or 1 still gives each 1 ms.
int32_t CShapingProxy::WaitAndPump(int32_t iTimeoutMs)
{
    // Each side in turn, a share of the time each: whichever has a datagram ends the wait.
    const int32_t share = std::max(1, iTimeoutMs / 2);
    if (m_pClientSocket->WaitReadable(share) <= 0)
        m_pServerSocket->WaitReadable(share);
    return Pump();
}

void CShapingProxy::AddWaitSockets(CNetWaiter& waiter) const
{
    // The waiter receives raw pointers to sockets the proxy owns, so the proxy must outlive the
    // waiter's use of them.
    waiter.AddSocket(m_pClientSocket.get());
    waiter.AddSocket(m_pServerSocket.get());
}

// --- Console -------------------------------------------------------------------------------------

int32_t CountConsoleLines(const std::string& text)
{
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    // Only a whole line equal to the text counts, not one that merely contains it.
    return int32_t(std::count(lines.begin(), lines.end(), text));
}

bool HasConsoleLine(const std::string& text) { return CountConsoleLines(text) > 0; }
