// Messages a second and round-trip time of a reliable channel on loopback, with no loss and with
// 10% of the datagrams lost (and 2% doubled) by a relay, for the engine's link protocol and, when
// the build found Debian's libenet-dev, for ENet carrying the same messages, run after run side by
// side; then what an idle engine link costs the processor. Every message carries its number: the
// receiving side counts those that never came and those that came twice. Built, not run by the
// tests; pin it to cores of its own for numbers worth comparing:
//   taskset -c 2,3 build/tests/net/net_benchmark [seconds of each throughput run, default 3]
//       [runs, default 3]
#include "NetTestSupport.h"

#include "core/Console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#ifdef PINWHEEL_HAVE_ENET
#include <enet/enet.h>
#endif

namespace
{
using CSteadyClock = std::chrono::steady_clock;

constexpr int32_t MessageSize = 64;
// Messages sent and not yet received that a sender allows itself, for both peers alike: the
// engine's link has no flow control of its own, and a full socket buffer would only measure that.
// The engine's side looks for arrived messages in a loop that yields the processor (a game looks
// once a frame); ENet's side waits in its service call, which wakes when a datagram comes.
constexpr int32_t Window = 1000;

struct CResult
{
    double m_fDiedAfterS = -1.0;  // the link died this long into the throughput run
    double m_fMessagesPerSecond = 0.0;
    double m_fMedianRttMs = 0.0;
    double m_fMeanRttMs = 0.0;
    int32_t m_iPings = 0;
    int64_t m_iLost = 0;     // sent and never received, once everything was given time to arrive
    int64_t m_iTwice = 0;    // received more than once
};

// The receiving side's tally of numbered messages.
class CTally
{
public:
    void Take(const uint8_t* pData, int32_t iSize)
    {
        if (iSize < 8)
            return;
        uint64_t number;
        std::memcpy(&number, pData, sizeof number);
        if (number >= m_aSeen.size())
            m_aSeen.resize(size_t(number) + 1024, 0);
        if (m_aSeen[size_t(number)]++ == 0)
            m_iDistinct.fetch_add(1, std::memory_order_relaxed);
        else
            m_iTwice.fetch_add(1, std::memory_order_relaxed);
    }
    int64_t Distinct() const { return m_iDistinct.load(std::memory_order_relaxed); }
    int64_t Twice() const { return m_iTwice.load(std::memory_order_relaxed); }

private:
    std::vector<uint8_t> m_aSeen;
    std::atomic<int64_t> m_iDistinct {0};
    std::atomic<int64_t> m_iTwice {0};
};

void Number(std::vector<uint8_t>& payload, uint64_t number) { std::memcpy(payload.data(), &number, sizeof number); }

// The number a message carries: a round trip is timed only by the echo of its own message.
uint64_t NumberOf(const uint8_t* pData, size_t size)
{
    uint64_t number = UINT64_MAX;
    if (size >= sizeof number)
        std::memcpy(&number, pData, sizeof number);
    return number;
}

double Milliseconds(CSteadyClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void FillRtt(CResult& result, std::vector<double> rtts)
{
    if (rtts.empty())
        return;
    std::sort(rtts.begin(), rtts.end());
    result.m_fMedianRttMs = rtts[rtts.size() / 2];
    double sum = 0.0;
    for (double rtt : rtts)
        sum += rtt;
    result.m_fMeanRttMs = sum / double(rtts.size());
    result.m_iPings = int32_t(rtts.size());
}

// Relays between a client and a server in a thread of its own.
class CRelayThread
{
public:
    CRelayThread(const CNetAddress& server, double fLoss) : m_pProxy(MakeProxy(server, fLoss))
    {
        m_Thread = std::thread([this] {
            while (!m_bStop.load())
                if (m_pProxy->Pump() == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
    }
    ~CRelayThread()
    {
        m_bStop = true;
        m_Thread.join();
    }
    const CNetAddress& Address() const { return m_pProxy->Address(); }

private:
    static std::unique_ptr<CShapingProxy> MakeProxy(const CNetAddress& server, double fLoss)
    {
        CShapingProxy::CShape shape;
        shape.m_fLoss = fLoss;
        shape.m_fDuplicate = fLoss > 0.0 ? 0.02 : 0.0;
        return std::make_unique<CShapingProxy>(server, shape, 2024);
    }

    std::unique_ptr<CShapingProxy> m_pProxy;
    std::atomic<bool> m_bStop {false};
    std::thread m_Thread;
};

// --- The engine's link --------------------------------------------------------------------------

// A game server and client with their worker threads, joined through a relay.
struct CEngineLink
{
    explicit CEngineLink(double fLoss)
        : m_Server(0, 0, "", 0, Options()), m_Relay(Loopback(m_Server.GetBoundGamePort()), fLoss),
          m_Client(m_Relay.Address().GetPort(), m_Server.GetBoundCommPort(), Options())
    {
        m_Client.SetServer("127.0.0.1", m_Relay.Address().GetPort(), m_Server.GetBoundCommPort());
        m_Client.SetReplicationManager(&m_ClientManager);
        if (!m_Client.ConnectToServer())
            return;
        m_Server.SetReplicationManager(&m_ServerManager);
        const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
        while (m_ServerManager.m_aAdded.empty() && CSteadyClock::now() < deadline)
        {
            m_Server.HandleNewClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_bUp = !m_ServerManager.m_aAdded.empty();
    }
    ~CEngineLink()
    {
        m_Server.SetReplicationManager(nullptr);
        m_Client.SetReplicationManager(nullptr);
    }
    static CNetOptions Options()
    {
        CNetOptions options;
        options.m_sBindHost = "127.0.0.1";
        return options;
    }
    CNetHost* ToServer() { return m_ClientManager.m_aAdded[0]; }
    CNetHost* ToClient() { return m_ServerManager.m_aAdded[0]; }
    // The dead-link rule: a packet unconfirmed 10 s after its first send. A dropped link waits,
    // undestroyed, in its host's dropped list, so asking stays safe.
    bool IsAlive() { return !ToServer()->IsDead() && !ToClient()->IsDead(); }

    CRecordingHandler m_ServerManager;
    CRecordingHandler m_ClientManager;
    CNetServer m_Server;
    CRelayThread m_Relay;
    CNetClient m_Client;
    bool m_bUp = false;
};

void RunPinwheel(double fLoss, double fSeconds, int32_t iPings, CResult& result)
{
    std::vector<uint8_t> payload(MessageSize, 0x5A);
    {
        CEngineLink link(fLoss);
        if (!link.m_bUp)
        {
            std::fprintf(stderr, "engine link: no connection\n");
            return;
        }
        CNetHost* toServer = link.ToServer();
        CNetHost* toClient = link.ToClient();
        // The server side counts on a thread of its own.
        CTally tally;
        std::atomic<bool> stop {false};
        std::thread reader([&] {
            CGameMessage incoming;
            while (!stop.load())
            {
                bool bAny = false;
                while (toClient->PopGameMessage(incoming))
                {
                    tally.Take(incoming.m_aData.data(), incoming.Size());
                    bAny = true;
                }
                if (!bAny)
                    std::this_thread::yield();
            }
        });
        int64_t sent = 0;
        const auto start = CSteadyClock::now();
        const auto end = start + std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(fSeconds));
        bool bAlive = true;
        while (CSteadyClock::now() < end && (bAlive = link.IsAlive()))
        {
            // A batch, then the worker is told it may send: what a frame does.
            if (sent - tally.Distinct() < Window)
            {
                while (sent - tally.Distinct() < Window)
                {
                    Number(payload, uint64_t(sent));
                    toServer->QueueGameMessage(payload.data(), MessageSize, 0);
                    ++sent;
                }
                toServer->SendQueued();
            }
            std::this_thread::yield();
        }
        const double elapsed = Milliseconds(CSteadyClock::now() - start);
        result.m_fMessagesPerSecond = double(tally.Distinct()) / elapsed * 1000.0;
        if (!bAlive)
            result.m_fDiedAfterS = elapsed / 1000.0;
        const auto drainEnd = CSteadyClock::now() + std::chrono::seconds(30);
        while (bAlive && tally.Distinct() < sent && CSteadyClock::now() < drainEnd)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bAlive = link.IsAlive();
        }
        stop = true;
        reader.join();
        result.m_iLost = sent - tally.Distinct();
        result.m_iTwice = tally.Twice();
    }

    // Round trips on a link of their own: the server's main thread echoes each message back.
    CEngineLink link(fLoss);
    if (!link.m_bUp)
        return;
    CNetHost* toServer = link.ToServer();
    CNetHost* toClient = link.ToClient();
    std::atomic<bool> echoing {true};
    std::thread echo([&] {
        CGameMessage incoming;
        while (echoing.load())
        {
            bool bAny = false;
            while (toClient->PopGameMessage(incoming))
            {
                toClient->QueueGameMessage(incoming.m_aData.data(), incoming.Size(), 0);
                bAny = true;
            }
            if (bAny)
                toClient->SendQueued();
            std::this_thread::yield();
        }
    });
    std::vector<double> rtts;
    CGameMessage message;
    for (int32_t i = 0; i < iPings && link.IsAlive(); ++i)
    {
        const auto sentAt = CSteadyClock::now();
        Number(payload, uint64_t(i));
        toServer->QueueGameMessage(payload.data(), MessageSize, 0);
        toServer->SendQueued();
        bool bBack = false;
        while (!bBack && link.IsAlive())
        {
            if (toServer->PopGameMessage(message))
                bBack = NumberOf(message.m_aData.data(), message.m_aData.size()) == uint64_t(i);
            else
                std::this_thread::yield();
        }
        if (bBack)
            rtts.push_back(Milliseconds(CSteadyClock::now() - sentAt));
    }
    echoing = false;
    echo.join();
    FillRtt(result, rtts);
}

// --- ENet ---------------------------------------------------------------------------------------

#ifdef PINWHEEL_HAVE_ENET
void RunENet(double fLoss, double fSeconds, int32_t iPings, CResult& result)
{
    ENetAddress bind {};
    enet_address_set_host(&bind, "127.0.0.1");
    bind.port = 0;
    ENetHost* serverHost = enet_host_create(&bind, 4, 1, 0, 0);
    ENetHost* clientHost = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!serverHost || !clientHost)
    {
        std::fprintf(stderr, "ENet: no hosts\n");
        return;
    }
    ENetAddress serverAddress {};
    enet_socket_get_address(serverHost->socket, &serverAddress);
    CRelayThread relay(Loopback(serverAddress.port), fLoss);
    ENetAddress relayAddress {};
    enet_address_set_host(&relayAddress, "127.0.0.1");
    relayAddress.port = uint16_t(relay.Address().GetPort());

    // Each host is serviced on a thread of its own, as the engine's workers are.
    std::atomic<bool> stop {false};
    CTally tally;
    std::atomic<bool> echo {false};
    std::atomic<bool> connected {false};
    std::thread serverThread([&] {
        ENetEvent event;
        while (!stop.load())
            while (enet_host_service(serverHost, &event, 1) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    connected = true;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    if (echo.load())
                        enet_peer_send(event.peer, 0,
                                       enet_packet_create(event.packet->data, event.packet->dataLength,
                                                          ENET_PACKET_FLAG_RELIABLE));
                    else
                        tally.Take(event.packet->data, int32_t(event.packet->dataLength));
                    enet_packet_destroy(event.packet);
                }
            }
    });
    ENetPeer* peer = enet_host_connect(clientHost, &relayAddress, 1, 0);
    ENetEvent event;
    bool bUp = false;
    for (int i = 0; i < 5000 && !bUp; ++i)
        bUp = enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    if (!bUp)
    {
        std::fprintf(stderr, "ENet: no connection\n");
        stop = true;
        serverThread.join();
        return;
    }
    std::vector<uint8_t> payload(MessageSize, 0x5A);
    int64_t sent = 0;
    const auto start = CSteadyClock::now();
    const auto end = start + std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(fSeconds));
    bool bAlive = true;
    while (CSteadyClock::now() < end && bAlive)
    {
        while (sent - tally.Distinct() < Window)
        {
            Number(payload, uint64_t(sent));
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
            ++sent;
        }
        if (enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            bAlive = false;
    }
    const double elapsed = Milliseconds(CSteadyClock::now() - start);
    result.m_fMessagesPerSecond = double(tally.Distinct()) / elapsed * 1000.0;
    if (!bAlive)
        result.m_fDiedAfterS = elapsed / 1000.0;
    const auto drainEnd = CSteadyClock::now() + std::chrono::seconds(30);
    while (bAlive && tally.Distinct() < sent && CSteadyClock::now() < drainEnd)
        if (enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            bAlive = false;
    result.m_iLost = sent - tally.Distinct();
    result.m_iTwice = tally.Twice();
    echo = true;

    std::vector<double> rtts;
    for (int32_t i = 0; i < iPings && bAlive; ++i)
    {
        const auto sentAt = CSteadyClock::now();
        Number(payload, uint64_t(i));
        enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        bool bBack = false;
        while (!bBack && bAlive)
            if (enet_host_service(clientHost, &event, 1) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    bAlive = false;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    bBack = NumberOf(event.packet->data, event.packet->dataLength) == uint64_t(i);
                    enet_packet_destroy(event.packet);
                }
            }
        if (bBack)
            rtts.push_back(Milliseconds(CSteadyClock::now() - sentAt));
    }
    FillRtt(result, rtts);
    if (bAlive)
        enet_peer_disconnect_now(peer, 0);
    stop = true;
    serverThread.join();
    enet_host_destroy(clientHost);
    enet_host_destroy(serverHost);
}
#endif

void Print(const char* sName, double fLoss, const CResult& result)
{
    char died[32] = "-";
    if (result.m_fDiedAfterS >= 0.0)
        std::snprintf(died, sizeof died, "%.1f s", result.m_fDiedAfterS);
    std::printf("%-10s %4.0f%%  %12.0f  %10.3f  %10.3f  %6d  %6lld  %6lld  %s\n", sName, fLoss * 100.0,
                result.m_fMessagesPerSecond, result.m_fMedianRttMs, result.m_fMeanRttMs, result.m_iPings,
                (long long)result.m_iLost, (long long)result.m_iTwice, died);
    std::fflush(stdout);
}

struct CSpread
{
    double m_fMedian = 0.0;
    double m_fLow = 0.0;
    double m_fHigh = 0.0;
};

CSpread Spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// One line of the summary: a measure of both peers over the runs, median (lowest-highest), and
// the ratio of the medians.
void PrintSummary(const char* sMeasure, double fLoss, const std::vector<CResult>& engine, const std::vector<CResult>& peer,
                  double CResult::*pMeasure)
{
    std::vector<double> ours, theirs;
    for (const CResult& result : engine)
        ours.push_back(result.*pMeasure);
    for (const CResult& result : peer)
        theirs.push_back(result.*pMeasure);
    const CSpread a = Spread(ours);
    const CSpread b = Spread(theirs);
    std::printf("%-18s %4.0f%%  %12.3f (%.3f-%.3f)  %12.3f (%.3f-%.3f)  %8.3f\n", sMeasure, fLoss * 100.0, a.m_fMedian,
                a.m_fLow, a.m_fHigh, b.m_fMedian, b.m_fLow, b.m_fHigh, a.m_fMedian / std::max(b.m_fMedian, 1e-9));
}

// An idle game client and server joined directly (no relay) for a few seconds: the processor
// time the process spent meanwhile, as a share of one core.
double IdleShareOfACore(double fSeconds)
{
    CRecordingHandler serverManager, clientManager;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CNetServer server(0, 0, "", 0, options);
    CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), options);
    client.SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
    client.SetReplicationManager(&clientManager);
    server.SetReplicationManager(&serverManager);
    if (!client.ConnectToServer())
        return -1.0;
    server.HandleNewClients();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::clock_t cpuStart = std::clock();
    const auto start = CSteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(fSeconds));
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = Milliseconds(CSteadyClock::now() - start) / 1000.0;
    server.SetReplicationManager(nullptr);
    client.SetReplicationManager(nullptr);
    return cpu / wall;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int runs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 3;
    std::printf("%d-byte reliable messages on loopback, at most %d in flight; %.1f s a throughput run, %d runs\n",
                MessageSize, Window, seconds, runs);
    std::printf("%-10s %5s  %12s  %10s  %10s  %6s  %6s  %6s  %s\n", "peer", "loss", "messages/s", "RTT med ms",
                "RTT mean", "pings", "lost", "twice", "link died after");
#ifdef PINWHEEL_HAVE_ENET
    if (enet_initialize() != 0)
        return 1;
#endif
    struct CRow
    {
        double m_fLoss;
        std::vector<CResult> m_aEngine;
        std::vector<CResult> m_aPeer;
    };
    std::vector<CRow> rows = {{0.0, {}, {}}, {0.10, {}, {}}};
    for (int run = 0; run < runs; ++run)
        for (CRow& row : rows)
        {
            const int32_t pings = row.m_fLoss > 0.0 ? 100 : 200;
            CResult engine;
            RunPinwheel(row.m_fLoss, seconds, pings, engine);
            Print("Pinwheel", row.m_fLoss, engine);
            row.m_aEngine.push_back(engine);
#ifdef PINWHEEL_HAVE_ENET
            CResult peer;
            RunENet(row.m_fLoss, seconds, pings, peer);
            Print("ENet", row.m_fLoss, peer);
            row.m_aPeer.push_back(peer);
#endif
        }
#ifdef PINWHEEL_HAVE_ENET
    std::printf("\nover %d runs: median (lowest-highest)    %27s  %27s  %8s\n", runs, "Pinwheel", "ENet", "ratio");
    for (const CRow& row : rows)
    {
        PrintSummary("messages/s", row.m_fLoss, row.m_aEngine, row.m_aPeer, &CResult::m_fMessagesPerSecond);
        PrintSummary("RTT median ms", row.m_fLoss, row.m_aEngine, row.m_aPeer, &CResult::m_fMedianRttMs);
        PrintSummary("RTT mean ms", row.m_fLoss, row.m_aEngine, row.m_aPeer, &CResult::m_fMeanRttMs);
    }
    enet_deinitialize();
#else
    std::printf("ENet: libenet-dev was not found when this was built; only the engine's side ran\n");
#endif
    std::printf("an idle engine link (server and client, their workers): %.2f%% of a core\n",
                IdleShareOfACore(5.0) * 100.0);
    return 0;
}
