// Messages a second and round-trip time of a reliable channel on loopback, with no loss and with
// 10% of the datagrams lost by a relay, for the engine's link protocol and, when the build found
// Debian's libenet-dev, for ENet carrying the same messages. Built, not run by the tests:
//   build/tests/net/net_benchmark [seconds of each throughput run, default 3]
#include "NetTestSupport.h"

#include "core/Console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int32_t Window = 1000;

struct CResult
{
    double m_fDiedAfterS = -1.0;  // the link died this long into the throughput run
    double m_fMessagesPerSecond = 0.0;
    double m_fMedianRttMs = 0.0;
    double m_fMeanRttMs = 0.0;
    int32_t m_iPings = 0;
};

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
        std::atomic<int64_t> received {0};
        std::atomic<bool> stop {false};
        std::thread reader([&] {
            CGameMessage incoming;
            while (!stop.load())
            {
                bool bAny = false;
                while (toClient->PopGameMessage(incoming))
                {
                    ++received;
                    bAny = true;
                }
                if (!bAny)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        int64_t sent = 0;
        const auto start = CSteadyClock::now();
        const auto end = start + std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(fSeconds));
        bool bAlive = true;
        while (CSteadyClock::now() < end && (bAlive = link.IsAlive()))
        {
            while (sent - received.load() < Window)
            {
                toServer->QueueGameMessage(payload.data(), MessageSize, 0);
                ++sent;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const double elapsed = Milliseconds(CSteadyClock::now() - start);
        result.m_fMessagesPerSecond = double(received.load()) / elapsed * 1000.0;
        if (!bAlive)
            result.m_fDiedAfterS = elapsed / 1000.0;
        stop = true;
        reader.join();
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
            while (toClient->PopGameMessage(incoming))
                toClient->QueueGameMessage(incoming.m_aData.data(), incoming.Size(), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    std::vector<double> rtts;
    CGameMessage message;
    for (int32_t i = 0; i < iPings && link.IsAlive(); ++i)
    {
        const auto sentAt = CSteadyClock::now();
        toServer->QueueGameMessage(payload.data(), MessageSize, 0);
        bool bBack = false;
        while (!(bBack = toServer->PopGameMessage(message)) && link.IsAlive())
            std::this_thread::sleep_for(std::chrono::microseconds(20));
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
    std::atomic<int64_t> received {0};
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
                        ++received;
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
        while (sent - received.load() < Window)
        {
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
            ++sent;
        }
        if (enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            bAlive = false;
    }
    const double elapsed = Milliseconds(CSteadyClock::now() - start);
    result.m_fMessagesPerSecond = double(received.load()) / elapsed * 1000.0;
    if (!bAlive)
        result.m_fDiedAfterS = elapsed / 1000.0;
    const auto drainEnd = CSteadyClock::now() + std::chrono::seconds(30);
    while (bAlive && received.load() < sent && CSteadyClock::now() < drainEnd)
        if (enet_host_service(clientHost, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            bAlive = false;
    echo = true;

    std::vector<double> rtts;
    for (int32_t i = 0; i < iPings && bAlive; ++i)
    {
        const auto sentAt = CSteadyClock::now();
        enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
        bool bBack = false;
        while (!bBack && bAlive)
            if (enet_host_service(clientHost, &event, 1) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    bAlive = false;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    enet_packet_destroy(event.packet);
                    bBack = true;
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
    std::printf("%-10s %4.0f%%  %12.0f  %10.2f  %10.2f  %6d  %s\n", sName, fLoss * 100.0, result.m_fMessagesPerSecond,
                result.m_fMedianRttMs, result.m_fMeanRttMs, result.m_iPings, died);
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::printf("%d-byte reliable messages on loopback, at most %d in flight; %.1f s a throughput run\n",
                MessageSize, Window, seconds);
    std::printf("%-10s %5s  %12s  %10s  %10s  %6s  %s\n", "peer", "loss", "messages/s", "RTT med ms", "RTT mean", "pings",
                "link died after");
#ifdef PINWHEEL_HAVE_ENET
    if (enet_initialize() != 0)
        return 1;
#endif
    for (double loss : {0.0, 0.10})
    {
        const int32_t pings = loss > 0.0 ? 100 : 200;
        CResult engine;
        RunPinwheel(loss, seconds, pings, engine);
        Print("Pinwheel", loss, engine);
#ifdef PINWHEEL_HAVE_ENET
        CResult peer;
        RunENet(loss, seconds, pings, peer);
        Print("ENet", loss, peer);
        std::printf("%-10s %4.0f%%  %12.3f  %10.3f  %10.3f\n", "ratio", loss * 100.0,
                    engine.m_fMessagesPerSecond / std::max(peer.m_fMessagesPerSecond, 1e-9),
                    engine.m_fMedianRttMs / std::max(peer.m_fMedianRttMs, 1e-9),
                    engine.m_fMeanRttMs / std::max(peer.m_fMeanRttMs, 1e-9));
#endif
    }
#ifdef PINWHEEL_HAVE_ENET
    enet_deinitialize();
#else
    std::printf("ENet: libenet-dev was not found when this was built; only the engine's side ran\n");
#endif
    return 0;
}
