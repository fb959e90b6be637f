// A dedicated game server and two clients through a relay that loses datagrams at random, each
// way: first the engine's hosts, then three ENet hosts carrying the same traffic through the same
// relay. Each side's main thread runs 60 frames a second as a game does: the server sends each
// client replicated updates (reliable and unreliable, cut into messages of at most 1024 bytes as
// the replication buffer cuts them) and object messages; each client sends updates and object
// messages back, and every sixth frame a probe that the server echoes as soon as it sees it. Main
// threads look for messages every half millisecond, on both peers alike.
//
// Every message carries its stream and number: the receiver counts the reliable messages that
// never came (once the senders had 20 s to finish) and those that came twice. A link counts as
// dropped when either end of it gave up. The round trip is the probe's: its median and 99th
// percentile (nearest rank) over at least [probes] of them (1000 unless told; the run lasts until
// the clients sent that many), so that the tail is more than the one worst probe. With [runs]
// above 1 the engine and ENet alternate run after run, and the medians, ranges and each run's
// ratio of the two are printed at the end.
// Built, not run by the tests:
//   build/tests/net/net_loss_benchmark <loss percent each way> <seconds> [seed] [engine|enet|both] [runs] [probes]
#include "NetTestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef PINWHEEL_HAVE_ENET
#include <enet/enet.h>
#endif

namespace
{
using CSteadyClock = std::chrono::steady_clock;

constexpr int32_t ClientCount = 2;
constexpr double FrameSeconds = 1.0 / 60.0;
constexpr auto PollPeriod = std::chrono::microseconds(500);
constexpr int32_t ProbeEveryFrames = 6;
constexpr int32_t MaxUpdateMessage = 1024;  // the replication buffer's messages
constexpr double DrainSeconds = 20.0;

// A message: kind, three zero bytes, its number in its stream (reliable and unreliable counted
// apart), the probe's send time, then filler.
enum EKind : uint8_t
{
    KindReliableUpdate = 'R',
    KindObjectMessage = 'O',
    KindUnreliableUpdate = 'U',
    KindProbe = 'P',
    KindEcho = 'E',
};
constexpr int32_t HeaderBytes = 20;

bool IsReliable(uint8_t kind) { return kind != KindUnreliableUpdate; }

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(CSteadyClock::now().time_since_epoch()).count();
}

// What one end receives from one peer.
struct CTally
{
    void Take(const uint8_t* pData, int32_t iSize)
    {
        if (iSize < HeaderBytes)
        {
            ++m_iMalformed;
            return;
        }
        uint64_t number;
        std::memcpy(&number, pData + 4, sizeof number);
        if (!IsReliable(pData[0]))
        {
            ++m_iUnreliable;
            return;
        }
        if (number >= m_aSeen.size())
            m_aSeen.resize(size_t(number) + 4096, 0);
        if (m_aSeen[size_t(number)]++ == 0)
            ++m_iDistinct;
        else
            ++m_iTwice;
    }
    int64_t m_iDistinct = 0;
    int64_t m_iTwice = 0;
    int64_t m_iUnreliable = 0;
    int64_t m_iMalformed = 0;
    std::vector<uint8_t> m_aSeen;
};

// What one end sends to one peer: its numbers and its share of the frame's traffic.
struct CStream
{
    explicit CStream(uint32_t uSeed) : m_Random(uSeed) {}
    int32_t Between(int32_t iLow, int32_t iHigh)
    {
        return std::uniform_int_distribution<int32_t>(iLow, iHigh)(m_Random);
    }

    std::mt19937 m_Random;
    uint64_t m_uNextReliable = 0;
    uint64_t m_uNextUnreliable = 0;
};

// One side's main thread view of its links (the server has one per client, a client one).
class CEndpoint
{
public:
    virtual ~CEndpoint() = default;
    // Once a poll: what the transport needs from the main thread (ENet's service, the engine's
    // dropped links).
    virtual void Service() = 0;
    virtual bool IsUp(int32_t iLink) = 0;
    virtual void Queue(int32_t iLink, const uint8_t* pData, int32_t iSize, bool bReliable) = 0;
    // The frame (or an echo) is queued: hand it to the transport.
    virtual void Send() = 0;
    // The next received message of a link into message; false when none.
    virtual bool Pop(int32_t iLink, std::vector<uint8_t>& message) = 0;
    // Nothing of this side waits for a send or a confirmation on the links still up.
    virtual bool IsDrained() = 0;
};

// The driving loop of one side, on a thread of its own.
class CSide
{
public:
    CSide(CEndpoint& endpoint, int32_t iLinks, bool bServer, uint32_t uSeed) : m_Endpoint(endpoint), m_bServer(bServer)
    {
        for (int32_t i = 0; i < iLinks; ++i)
        {
            m_aStreams.emplace_back(uSeed * 16 + uint32_t(i));
            m_aTallies.emplace_back();
        }
        m_aDroppedAfterS.assign(size_t(iLinks), -1.0);
        m_aFramesUp.assign(size_t(iLinks), 0);
        m_aPackedPackets.assign(size_t(iLinks), 0);
    }

    void Start()
    {
        m_Start = CSteadyClock::now();
        m_Thread = std::thread([this] { Run(); });
    }
    void Join()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }

    std::atomic<bool> m_bDraining {false};
    std::atomic<bool> m_bDrained {false};
    std::vector<CStream> m_aStreams;
    std::vector<CTally> m_aTallies;
    std::vector<double> m_aDroppedAfterS;  // seconds into the run each link went; below zero: up
    std::vector<int64_t> m_aFramesUp;  // frames queued to each link while it was up
    // The packets each link's frames would fill if each frame's messages were packed together,
    // a packet of its own for each channel, by the 2048-byte rule.
    std::vector<int64_t> m_aPackedPackets;
    std::vector<double> m_aRoundTripsMs;
    int64_t m_iFrames = 0;
    std::atomic<int64_t> m_iProbesSent {0};

private:
    void Run()
    {
        std::vector<uint8_t> message;
        auto nextFrame = CSteadyClock::now();
        const auto frame =
            std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(FrameSeconds));
        while (!m_bStop.load())
        {
            m_Endpoint.Service();
            bool bEchoed = false;
            for (size_t link = 0; link < m_aStreams.size(); ++link)
            {
                if (!m_Endpoint.IsUp(int32_t(link)))
                {
                    if (m_aDroppedAfterS[link] < 0.0)
                        m_aDroppedAfterS[link] = std::chrono::duration<double>(CSteadyClock::now() - m_Start).count();
                    continue;
                }
                while (m_Endpoint.Pop(int32_t(link), message))
                {
                    m_aTallies[link].Take(message.data(), int32_t(message.size()));
                    if (message.size() < size_t(HeaderBytes))
                        continue;
                    if (m_bServer && message[0] == KindProbe)
                    {
                        Put(int32_t(link), KindEcho, HeaderBytes, message.data() + 12);
                        bEchoed = true;
                    }
                    else if (!m_bServer && message[0] == KindEcho)
                    {
                        int64_t sentAt;
                        std::memcpy(&sentAt, message.data() + 12, sizeof sentAt);
                        m_aRoundTripsMs.push_back(double(NowNs() - sentAt) / 1e6);
                    }
                }
            }
            if (bEchoed)
                m_Endpoint.Send();
            const auto now = CSteadyClock::now();
            if (!m_bDraining.load() && now >= nextFrame)
            {
                for (size_t link = 0; link < m_aStreams.size(); ++link)
                    if (m_Endpoint.IsUp(int32_t(link)))
                    {
                        m_aOpenLength = {-1, -1};
                        QueueFrame(int32_t(link));
                        ++m_aFramesUp[link];
                    }
                m_Endpoint.Send();
                ++m_iFrames;
                nextFrame += frame;
                // A machine too busy for the frame rate skips frames rather than bunching them.
                if (now - nextFrame > 4 * frame)
                    nextFrame = now + frame;
            }
            if (m_bDraining.load())
                m_bDrained = m_Endpoint.IsDrained();
            std::this_thread::sleep_for(PollPeriod);
        }
    }

    // One frame of traffic to a link: the server's replicated updates and object messages, or a
    // client's, with a probe every sixth frame.
    void QueueFrame(int32_t iLink)
    {
        CStream& stream = m_aStreams[size_t(iLink)];
        if (m_bServer)
        {
            PutUpdates(iLink, KindReliableUpdate, stream.Between(1200, 4800));
            PutUpdates(iLink, KindUnreliableUpdate, stream.Between(200, 1600));
            for (int32_t i = stream.Between(0, 2); i > 0; --i)
                Put(iLink, KindObjectMessage, stream.Between(HeaderBytes, 96), nullptr);
            return;
        }
        PutUpdates(iLink, KindUnreliableUpdate, stream.Between(100, 400));
        for (int32_t i = stream.Between(0, 2); i > 0; --i)
            Put(iLink, KindObjectMessage, stream.Between(HeaderBytes, 96), nullptr);
        if (m_iFrames % ProbeEveryFrames == 0)
        {
            const int64_t now = NowNs();
            Put(iLink, KindProbe, HeaderBytes, reinterpret_cast<const uint8_t*>(&now));
            ++m_iProbesSent;
        }
    }

    // iBytes of updates, in messages of at most 1024 bytes.
    void PutUpdates(int32_t iLink, uint8_t uKind, int32_t iBytes)
    {
        while (iBytes > 0)
        {
            const int32_t size = std::max(HeaderBytes, std::min(iBytes, MaxUpdateMessage));
            Put(iLink, uKind, size, nullptr);
            iBytes -= size;
        }
    }

    void Put(int32_t iLink, uint8_t uKind, int32_t iSize, const uint8_t* pTime)
    {
        CStream& stream = m_aStreams[size_t(iLink)];
        m_aBuffer.assign(size_t(iSize), uint8_t(0x5A));
        m_aBuffer[0] = uKind;
        m_aBuffer[1] = m_aBuffer[2] = m_aBuffer[3] = 0;
        const uint64_t number = IsReliable(uKind) ? stream.m_uNextReliable++ : stream.m_uNextUnreliable++;
        std::memcpy(m_aBuffer.data() + 4, &number, sizeof number);
        if (pTime)
            std::memcpy(m_aBuffer.data() + 12, pTime, 8);
        else
            std::memset(m_aBuffer.data() + 12, 0, 8);
        m_Endpoint.Queue(iLink, m_aBuffer.data(), iSize, IsReliable(uKind));
        // The packing rule of a link's packets: a message goes into the open packet of its
        // channel while length + size + 16 stays below 2048.
        int32_t& open = m_aOpenLength[IsReliable(uKind) ? 0 : 1];
        if (open < 0 || open + iSize + 16 >= 2048)
        {
            ++m_aPackedPackets[size_t(iLink)];
            open = 0;
        }
        open += iSize + 4;
    }

    CEndpoint& m_Endpoint;
    const bool m_bServer;
    std::atomic<bool> m_bStop {false};
    std::thread m_Thread;
    CSteadyClock::time_point m_Start;
    std::vector<uint8_t> m_aBuffer;
    std::array<int32_t, 2> m_aOpenLength {-1, -1};  // of the frame's packet of each channel
};

// Two shaping relays, one a client, on one thread that sleeps on their sockets.
class CRelays
{
public:
    CRelays(const CNetAddress& server, double fLoss, uint32_t uSeed)
    {
        CShapingProxy::CShape shape;
        shape.m_fLoss = fLoss;
        for (int32_t i = 0; i < ClientCount; ++i)
            m_apProxies.push_back(std::make_unique<CShapingProxy>(server, shape, uSeed * 7919 + uint32_t(i)));
        m_Thread = std::thread([this] {
            CNetWaiter waiter;
            for (const auto& proxy : m_apProxies)
                proxy->AddWaitSockets(waiter);
            while (!m_bStop.load())
            {
                waiter.Wait(5);
                for (const auto& proxy : m_apProxies)
                    proxy->Pump();
            }
        });
    }
    ~CRelays()
    {
        m_bStop = true;
        m_Thread.join();
    }
    int32_t Port(int32_t iClient) const { return m_apProxies[size_t(iClient)]->Address().GetPort(); }
    int64_t Lost() const
    {
        int64_t lost = 0;
        for (const auto& proxy : m_apProxies)
            lost += proxy->m_iLost;
        return lost;
    }
    int64_t Forwarded() const
    {
        int64_t forwarded = 0;
        for (const auto& proxy : m_apProxies)
            forwarded += proxy->m_iForwarded;
        return forwarded;
    }

private:
    std::vector<std::unique_ptr<CShapingProxy>> m_apProxies;
    std::atomic<bool> m_bStop {false};
    std::thread m_Thread;
};

struct CResult
{
    bool m_bRan = false;
    double m_fSeconds = 0.0;
    int32_t m_iLinksDropped = 0;
    std::vector<double> m_aDroppedAfterS;
    int64_t m_iReliableSent = 0;
    int64_t m_iLost = 0;
    int64_t m_iTwice = 0;
    int64_t m_iUnreliableSent = 0;
    int64_t m_iUnreliableArrived = 0;
    double m_fRttMedianMs = 0.0;
    double m_fRttMeanMs = 0.0;
    double m_fRttP99Ms = 0.0;
    double m_fRttMaxMs = 0.0;
    size_t m_iRoundTrips = 0;
    int64_t m_iDatagramsLost = 0;
    int64_t m_iDatagramsForwarded = 0;
    std::string m_sExtra;
};

// Probes the clients must send before a run ends (main's [probes]).
int64_t g_iMinProbes = 1000;

// Runs the sides for fSeconds and until the clients sent g_iMinProbes probes, lets them finish
// what is in flight, and fills the result.
void RunSides(CSide& server, std::vector<std::unique_ptr<CSide>>& clients, double fSeconds, CResult& result)
{
    server.Start();
    for (auto& client : clients)
        client->Start();
    const auto start = CSteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(fSeconds));
    for (;;)
    {
        int64_t probes = 0;
        for (auto& client : clients)
            probes += client->m_iProbesSent.load();
        if (probes >= g_iMinProbes)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    result.m_fSeconds = std::chrono::duration<double>(CSteadyClock::now() - start).count();
    server.m_bDraining = true;
    for (auto& client : clients)
        client->m_bDraining = true;
    const auto drainEnd = CSteadyClock::now() + std::chrono::duration_cast<CSteadyClock::duration>(
                                                    std::chrono::duration<double>(DrainSeconds));
    for (;;)
    {
        bool bDrained = server.m_bDrained.load();
        for (auto& client : clients)
            bDrained = bDrained && client->m_bDrained.load();
        if (bDrained || CSteadyClock::now() > drainEnd)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Confirmations of the last packets may still be on their way: a moment for them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server.Join();
    for (auto& client : clients)
        client->Join();

    std::vector<double> rtts;
    for (int32_t i = 0; i < ClientCount; ++i)
    {
        CSide& client = *clients[size_t(i)];
        const CTally& down = client.m_aTallies[0];
        const CTally& up = server.m_aTallies[size_t(i)];
        const CStream& downStream = server.m_aStreams[size_t(i)];
        const CStream& upStream = client.m_aStreams[0];
        result.m_iReliableSent += int64_t(downStream.m_uNextReliable + upStream.m_uNextReliable);
        result.m_iLost += int64_t(downStream.m_uNextReliable) - down.m_iDistinct;
        result.m_iLost += int64_t(upStream.m_uNextReliable) - up.m_iDistinct;
        result.m_iTwice += down.m_iTwice + up.m_iTwice;
        result.m_iUnreliableSent += int64_t(downStream.m_uNextUnreliable + upStream.m_uNextUnreliable);
        result.m_iUnreliableArrived += down.m_iUnreliable + up.m_iUnreliable;
        const double serverEnd = server.m_aDroppedAfterS[size_t(i)];
        const double clientEnd = client.m_aDroppedAfterS[0];
        if (serverEnd >= 0.0 || clientEnd >= 0.0)
        {
            ++result.m_iLinksDropped;
            // Whichever end gave up first.
            result.m_aDroppedAfterS.push_back(serverEnd < 0.0   ? clientEnd
                                              : clientEnd < 0.0 ? serverEnd
                                                                : std::min(serverEnd, clientEnd));
        }
        rtts.insert(rtts.end(), client.m_aRoundTripsMs.begin(), client.m_aRoundTripsMs.end());
    }
    std::sort(rtts.begin(), rtts.end());
    result.m_iRoundTrips = rtts.size();
    if (!rtts.empty())
    {
        result.m_fRttMedianMs = rtts[rtts.size() / 2];
        // Nearest rank: of 100 probes the 99th, not the worst.
        result.m_fRttP99Ms = rtts[(rtts.size() * 99 + 99) / 100 - 1];
        result.m_fRttMaxMs = rtts.back();
        double sum = 0.0;
        for (double rtt : rtts)
            sum += rtt;
        result.m_fRttMeanMs = sum / double(rtts.size());
    }
    result.m_bRan = true;
}

// --- The engine -----------------------------------------------------------------------------------

// The links a game server or client hands its manager, and which of them went.
class CLinkBook : public CNetConnectionHandler
{
public:
    void AddConnection(CNetHost* pLink) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_aLinks.push_back(pLink);
        m_aGone.push_back(false);
        m_aLastStats.emplace_back();
    }
    void RemoveConnection(int32_t iLinkId) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (size_t i = 0; i < m_aLinks.size(); ++i)
            if (!m_aGone[i] && m_aLinks[i]->GetLinkId() == iLinkId)
            {
                m_aGone[i] = true;
                m_aLastStats[i] = m_aLinks[i]->GetStats();
            }
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_aLinks.size();
    }
    // The link while it is up, else null.
    CNetHost* Link(int32_t i)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return size_t(i) < m_aLinks.size() && !m_aGone[size_t(i)] ? m_aLinks[size_t(i)] : nullptr;
    }
    // What the link counted: now while it is up, else when it went. Main thread.
    CNetStats Stats(int32_t i)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_aGone[size_t(i)] ? m_aLastStats[size_t(i)] : m_aLinks[size_t(i)]->GetStats();
    }

private:
    std::mutex m_Lock;
    std::vector<CNetHost*> m_aLinks;
    std::vector<bool> m_aGone;
    std::vector<CNetStats> m_aLastStats;
};

class CEngineEndpoint : public CEndpoint
{
public:
    CEngineEndpoint(CLinkBook& book, std::function<void()> service, std::function<void()> send)
        : m_Book(book), m_Service(std::move(service)), m_Send(std::move(send))
    {
    }
    void Service() override { m_Service(); }
    bool IsUp(int32_t iLink) override { return m_Book.Link(iLink) != nullptr; }
    void Queue(int32_t iLink, const uint8_t* pData, int32_t iSize, bool bReliable) override
    {
        if (CNetHost* link = m_Book.Link(iLink))
            link->QueueGameMessage(pData, iSize, bReliable ? 0 : 1);
    }
    void Send() override { m_Send(); }
    bool Pop(int32_t iLink, std::vector<uint8_t>& message) override
    {
        CNetHost* link = m_Book.Link(iLink);
        if (!link || !link->PopGameMessage(m_Message))
            return false;
        message = m_Message.m_aData;
        return true;
    }
    bool IsDrained() override
    {
        for (int32_t i = 0; i < int32_t(m_Book.Count()); ++i)
            if (CNetHost* link = m_Book.Link(i); link && link->GetOutgoingCount() > 0)
                return false;
        return true;
    }

private:
    CLinkBook& m_Book;
    std::function<void()> m_Service;
    std::function<void()> m_Send;
    CGameMessage m_Message;
};

CResult RunEngine(double fLoss, double fSeconds, uint32_t uSeed)
{
    CResult result;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CLinkBook serverBook;
    CNetServer server(0, 0, "", 0, options);
    server.SetReplicationManager(&serverBook);
    CRelays relays(Loopback(server.GetBoundGamePort()), fLoss, uSeed);
    std::vector<std::unique_ptr<CLinkBook>> clientBooks;
    std::vector<std::unique_ptr<CNetClient>> clients;
    for (int32_t i = 0; i < ClientCount; ++i)
    {
        clientBooks.push_back(std::make_unique<CLinkBook>());
        clients.push_back(std::make_unique<CNetClient>(relays.Port(i), server.GetBoundCommPort(), options));
        CNetClient& client = *clients.back();
        client.SetServer("127.0.0.1", relays.Port(i), server.GetBoundCommPort());
        client.SetReplicationManager(clientBooks.back().get());
        if (!client.ConnectToServer())
        {
            std::fprintf(stderr, "engine: client %d did not connect\n", i);
            return result;
        }
        const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
        while (serverBook.Count() < size_t(i + 1) && CSteadyClock::now() < deadline)
        {
            server.HandleNewClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (serverBook.Count() < size_t(i + 1))
        {
            std::fprintf(stderr, "engine: the server never took client %d\n", i);
            return result;
        }
    }
    // What the links counted before the run: the join's packets.
    std::vector<CNetStats> before;
    for (int32_t i = 0; i < ClientCount; ++i)
        before.push_back(serverBook.Stats(i));

    CEngineEndpoint serverEnd(serverBook, [&] { server.HandleDroppedClients(); }, [&] { server.SendQueued(); });
    CSide serverSide(serverEnd, ClientCount, true, uSeed);
    std::vector<std::unique_ptr<CEngineEndpoint>> clientEnds;
    std::vector<std::unique_ptr<CSide>> clientSides;
    for (int32_t i = 0; i < ClientCount; ++i)
    {
        CNetClient* client = clients[size_t(i)].get();
        clientEnds.push_back(std::make_unique<CEngineEndpoint>(
            *clientBooks[size_t(i)], [client] { client->HandleDroppedServer(); }, [client] { client->SendQueued(); }));
        clientSides.push_back(std::make_unique<CSide>(*clientEnds.back(), 1, false, uSeed + 100 + uint32_t(i)));
    }
    RunSides(serverSide, clientSides, fSeconds, result);
    // Only the main threads, stopped now, destroy links: those still up are whole.
    std::vector<CNetStats> after;
    for (int32_t i = 0; i < ClientCount; ++i)
        after.push_back(serverBook.Stats(i));
    result.m_iDatagramsLost = relays.Lost();
    result.m_iDatagramsForwarded = relays.Forwarded();
    // The server's packets to its clients: how many a frame, and how many were sent again.
    int64_t packets = 0, resent = 0, reliable = 0;
    for (int32_t i = 0; i < ClientCount; ++i)
    {
        packets += after[size_t(i)].m_iOutPackets - before[size_t(i)].m_iOutPackets;
        resent += after[size_t(i)].m_iResentPackets - before[size_t(i)].m_iResentPackets;
        reliable += after[size_t(i)].m_iReliableSent - before[size_t(i)].m_iReliableSent;
    }
    double frames = 0.0;
    for (int64_t up : serverSide.m_aFramesUp)
        frames += double(up);
    frames = std::max(frames, 1.0);
    int64_t packed = 0;
    for (int64_t count : serverSide.m_aPackedPackets)
        packed += count;
    char extra[300];
    std::snprintf(extra, sizeof extra,
                  "server to a client: %.2f packets a frame (packed by frame: %.2f), %.2f reliable (%.0f a second), "
                  "%.2f a frame sent again",
                  double(packets - resent) / frames, double(packed) / frames, double(reliable - resent) / frames,
                  double(reliable - resent) / frames / FrameSeconds, double(resent) / frames);
    result.m_sExtra = extra;
    for (int32_t i = 0; i < ClientCount; ++i)
        clients[size_t(i)]->SetReplicationManager(nullptr);
    server.SetReplicationManager(nullptr);
    return result;
}

// --- ENet ----------------------------------------------------------------------------------------

#ifdef PINWHEEL_HAVE_ENET
class CENetEndpoint : public CEndpoint
{
public:
    CENetEndpoint(ENetHost* pHost, std::vector<ENetPeer*> apPeers) : m_pHost(pHost), m_apPeers(std::move(apPeers))
    {
        m_aIncoming.resize(m_apPeers.size());
    }
    void Service() override
    {
        ENetEvent event;
        while (enet_host_service(m_pHost, &event, 0) > 0)
        {
            const int32_t link = Index(event.peer);
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                if (link >= 0)
                    m_aIncoming[size_t(link)].emplace_back(event.packet->data,
                                                           event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT && link >= 0)
                m_apPeers[size_t(link)] = nullptr;
        }
    }
    bool IsUp(int32_t iLink) override { return m_apPeers[size_t(iLink)] != nullptr; }
    void Queue(int32_t iLink, const uint8_t* pData, int32_t iSize, bool bReliable) override
    {
        if (ENetPeer* peer = m_apPeers[size_t(iLink)])
            enet_peer_send(peer, 0,
                           enet_packet_create(pData, size_t(iSize), bReliable ? ENET_PACKET_FLAG_RELIABLE
                                                                              : ENET_PACKET_FLAG_UNSEQUENCED));
    }
    void Send() override { enet_host_flush(m_pHost); }
    bool Pop(int32_t iLink, std::vector<uint8_t>& message) override
    {
        std::deque<std::vector<uint8_t>>& incoming = m_aIncoming[size_t(iLink)];
        if (incoming.empty())
            return false;
        message = std::move(incoming.front());
        incoming.pop_front();
        return true;
    }
    bool IsDrained() override
    {
        for (ENetPeer* peer : m_apPeers)
            if (peer && (!enet_list_empty(&peer->outgoingCommands) || !enet_list_empty(&peer->sentReliableCommands)))
                return false;
        return true;
    }

private:
    int32_t Index(const ENetPeer* pPeer) const
    {
        for (size_t i = 0; i < m_apPeers.size(); ++i)
            if (m_apPeers[i] == pPeer)
                return int32_t(i);
        return -1;
    }

    ENetHost* m_pHost;
    std::vector<ENetPeer*> m_apPeers;
    std::vector<std::deque<std::vector<uint8_t>>> m_aIncoming;
};

CResult RunENet(double fLoss, double fSeconds, uint32_t uSeed)
{
    CResult result;
    ENetAddress bind {};
    enet_address_set_host(&bind, "127.0.0.1");
    bind.port = 0;
    ENetHost* serverHost = enet_host_create(&bind, ClientCount, 1, 0, 0);
    if (!serverHost)
        return result;
    ENetAddress serverAddress {};
    enet_socket_get_address(serverHost->socket, &serverAddress);
    std::vector<ENetHost*> clientHosts;
    {
        CRelays relays(Loopback(serverAddress.port), fLoss, uSeed);
        std::vector<ENetPeer*> serverPeers(ClientCount, nullptr);
        std::vector<ENetPeer*> clientPeers(ClientCount, nullptr);
        bool bUp = true;
        for (int32_t i = 0; i < ClientCount && bUp; ++i)
        {
            clientHosts.push_back(enet_host_create(nullptr, 1, 1, 0, 0));
            ENetAddress relayAddress {};
            enet_address_set_host(&relayAddress, "127.0.0.1");
            relayAddress.port = uint16_t(relays.Port(i));
            clientPeers[size_t(i)] = enet_host_connect(clientHosts.back(), &relayAddress, 1, uint32_t(i));
            bool bClientUp = false;
            const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
            while ((!bClientUp || !serverPeers[size_t(i)]) && CSteadyClock::now() < deadline)
            {
                ENetEvent event;
                if (enet_host_service(clientHosts.back(), &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                    bClientUp = true;
                if (enet_host_service(serverHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                    serverPeers[size_t(i)] = event.peer;
            }
            bUp = bClientUp && serverPeers[size_t(i)];
        }
        if (!bUp)
            std::fprintf(stderr, "ENet: no connection\n");
        else
        {
            CENetEndpoint serverEnd(serverHost, serverPeers);
            CSide serverSide(serverEnd, ClientCount, true, uSeed);
            std::vector<std::unique_ptr<CENetEndpoint>> clientEnds;
            std::vector<std::unique_ptr<CSide>> clientSides;
            for (int32_t i = 0; i < ClientCount; ++i)
            {
                clientEnds.push_back(std::make_unique<CENetEndpoint>(clientHosts[size_t(i)],
                                                                     std::vector<ENetPeer*> {clientPeers[size_t(i)]}));
                clientSides.push_back(std::make_unique<CSide>(*clientEnds.back(), 1, false, uSeed + 100 + uint32_t(i)));
            }
            RunSides(serverSide, clientSides, fSeconds, result);
            result.m_iDatagramsLost = relays.Lost();
            result.m_iDatagramsForwarded = relays.Forwarded();
        }
    }
    for (ENetHost* host : clientHosts)
        enet_host_destroy(host);
    enet_host_destroy(serverHost);
    return result;
}
#endif

// iPart of iWhole in percent; 0 of nothing.
double Percent(int64_t iPart, int64_t iWhole) { return iWhole > 0 ? 100.0 * double(iPart) / double(iWhole) : 0.0; }

void Print(const char* sPeer, double fLoss, const CResult& result)
{
    if (!result.m_bRan)
    {
        std::printf("%-8s %4.0f%%  did not run\n", sPeer, fLoss * 100.0);
        return;
    }
    std::printf("%-8s %4.0f%%  %7.1f  %7d  %9lld  %6lld  %6lld  %6.1f%%  %8.2f  %8.2f  %8.2f  %8.2f  %7zu  %5.1f%%\n",
                sPeer, fLoss * 100.0, result.m_fSeconds / 60.0, result.m_iLinksDropped,
                (long long)result.m_iReliableSent, (long long)result.m_iLost, (long long)result.m_iTwice,
                Percent(result.m_iUnreliableArrived, result.m_iUnreliableSent), result.m_fRttMedianMs,
                result.m_fRttMeanMs, result.m_fRttP99Ms, result.m_fRttMaxMs, result.m_iRoundTrips,
                Percent(result.m_iDatagramsLost, result.m_iDatagramsForwarded + result.m_iDatagramsLost));
    if (!result.m_aDroppedAfterS.empty())
    {
        std::printf("         dropped after");
        for (double seconds : result.m_aDroppedAfterS)
            std::printf(" %.1f s", seconds);
        std::printf("\n");
    }
    if (!result.m_sExtra.empty())
        std::printf("         %s\n", result.m_sExtra.c_str());
    std::fflush(stdout);
}

// The median of the values and their range, as "median [low-high]".
std::string MedianRange(std::vector<double> values)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", values[values.size() / 2], values.front(), values.back());
    return text;
}

// Each run's engine figure over ENet's, then their median.
void PrintRatios(const char* sWhat, const std::vector<CResult>& engine, const std::vector<CResult>& enet,
                 double CResult::*pField)
{
    std::vector<double> mine, theirs, ratios;
    for (const CResult& result : engine)
        mine.push_back(result.*pField);
    for (const CResult& result : enet)
        theirs.push_back(result.*pField);
    for (size_t i = 0; i < engine.size() && i < enet.size(); ++i)
        if (enet[i].*pField > 0.0)
            ratios.push_back(engine[i].*pField / (enet[i].*pField));
    std::printf("%-12s Pinwheel %s ms, ENet %s ms; Pinwheel/ENet by run:", sWhat, MedianRange(mine).c_str(),
                MedianRange(theirs).c_str());
    for (double ratio : ratios)
        std::printf(" %.2f", ratio);
    std::printf(" (median %s)\n", MedianRange(ratios).c_str());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <loss percent each way> <seconds> [seed] [engine|enet|both] [runs] [probes]\n",
                     argv[0]);
        return 2;
    }
    const double loss = std::atof(argv[1]) / 100.0;
    const double seconds = std::atof(argv[2]);
    const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1;
    const std::string which = argc > 4 ? argv[4] : "both";
    const int32_t runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
    g_iMinProbes = argc > 6 ? std::max(0L, std::atol(argv[6])) : 1000;
    std::printf("a server and %d clients through a relay losing %.0f%% of the datagrams each way, %.0f s and at least "
                "%lld probes a run, seed %u, %d run(s) each, the engine and ENet alternating\n",
                ClientCount, loss * 100.0, seconds, (long long)g_iMinProbes, seed, runs);
    std::printf("%-8s %5s  %7s  %7s  %9s  %6s  %6s  %7s  %8s  %8s  %8s  %8s  %7s  %6s\n", "peer", "loss", "minutes",
                "dropped", "reliable", "lost", "twice", "unrel", "RTT med", "RTT mean", "RTT p99", "RTT max",
                "trips", "lost dg");
    std::fflush(stdout);
#ifdef PINWHEEL_HAVE_ENET
    if ((which == "enet" || which == "both") && enet_initialize() != 0)
        return 1;
#else
    if (which == "enet" || which == "both")
        std::printf("ENet: libenet-dev was not found when this was built\n");
#endif
    std::vector<CResult> engine, enet;
    for (int32_t run = 0; run < runs; ++run)
    {
        if (which == "engine" || which == "both")
        {
            engine.push_back(RunEngine(loss, seconds, seed));
            Print("Pinwheel", loss, engine.back());
        }
#ifdef PINWHEEL_HAVE_ENET
        if (which == "enet" || which == "both")
        {
            enet.push_back(RunENet(loss, seconds, seed));
            Print("ENet", loss, enet.back());
        }
#endif
    }
#ifdef PINWHEEL_HAVE_ENET
    if (which == "enet" || which == "both")
        enet_deinitialize();
#endif
    if (!engine.empty() && !enet.empty())
    {
        PrintRatios("RTT median", engine, enet, &CResult::m_fRttMedianMs);
        PrintRatios("RTT p99", engine, enet, &CResult::m_fRttP99Ms);
    }
    return 0;
}
