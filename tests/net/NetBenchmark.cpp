// The engine's link protocol against ENet (when the build found Debian's libenet-dev) carrying the
// same 64-byte reliable messages on loopback, run after run side by side:
// - many clients (1, 4 and 16 unless told) sending straight to one server, the server and the
//   clients each a process of its own held to cores of its own, as in a game: the messages the
//   server takes a second, and the processor time of the server's whole process for each message
//   (NetProcessBenchmark.cpp);
// - the same with the server and the clients in this process: the processor time of the server's
//   threads for each message;
// - one client through a relay, with no loss and with 10% of the datagrams lost (and 2% doubled):
//   messages a second and round trips;
// - then what an idle engine link costs the processor.
// Every message carries its number: the receiving side counts those that never came and those that
// came twice. Built, not run by the tests; pin it to cores of its own for numbers worth comparing:
//   taskset -c 0-2 build/tests/net/net_benchmark [--engine-idle=LOOPS] [--enet-idle=LOOPS]
//       [--engine-bind=BINDS] [--server-cores=CORES] [--client-cores=CORES]
//       [seconds of each run, default 3] [runs, default 3] [client counts, default 1,4,16]
//       [all|processes|clients|relay|idle, default all]
// LOOPS: what the server's thread that takes the messages does when it found none, a list of
// yield, sleep and (ENet only) wait, each measured in turn (see EIdle); by default the engine's
// thread sleeps, and ENet runs each of its three.
// BINDS: where the engine's server is bound in the many-clients runs, a list of loopback
// (127.0.0.1, as ENet's server is in this process) and any (every address of the machine, as a
// game's server is, answering each client from the address it named); by default both in this
// process, any in processes of their own (where ENet's server is bound to every address too). The
// relay runs bind loopback.
// CORES: the cores of the server's process and of the clients' process, "2" or "3,4" or "3-5"; by
// default the first this process may run on for the server, the others for the clients.
#include "NetBenchmark.h"
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "core/Console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef PINWHEEL_HAVE_ENET
#include <enet/enet.h>
#endif

namespace
{
using namespace NetBenchmark;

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

// --- Processor time of threads ------------------------------------------------------------------

// Nanoseconds a thread of this process has run so far (0 once it has ended).
int64_t ThreadCpuNs(int iThread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", iThread);
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    long long ns = 0;
    if (std::fscanf(file, "%lld", &ns) != 1)
        ns = 0;
    std::fclose(file);
    return ns;
}

// The threads of one side of a link, whose processor time is measured together.
class CThreadGroup
{
public:
    void Add(int iThread) { m_aThreads.push_back(iThread); }
    // The threads that came since before was taken (those a host started).
    void AddNew(const std::vector<int>& before)
    {
        for (int thread : ThreadIds())
            if (!std::binary_search(before.begin(), before.end(), thread))
                m_aThreads.push_back(thread);
    }
    int64_t CpuNs() const
    {
        int64_t sum = 0;
        for (int thread : m_aThreads)
            sum += ThreadCpuNs(thread);
        return sum;
    }
    size_t Count() const { return m_aThreads.size(); }

private:
    std::vector<int> m_aThreads;
};

// --- Many clients sending to one server ---------------------------------------------------------
//
// Clients on loopback, joined straight to the server (no relay), each sending numbered 64-byte
// reliable messages with at most Window of them in flight; the server takes them on its side's
// threads and counts them. Measured after a warm-up: the messages the server took a second, and
// the processor time of the server's threads for each (the engine: its worker and the thread that
// takes the messages; ENet: the one thread that services its host and takes them). Both peers run
// their loops alike: poll without waiting, and yield the processor when nothing came.

// The measured stretch of a run: started after the warm-up, ended after the run's seconds.
class CStretch
{
public:
    void Start(int64_t iTaken, int64_t iDatagrams, int64_t iServerNs, int64_t iClientNs)
    {
        m_Start = CSteadyClock::now();
        m_iTaken = iTaken;
        m_iDatagrams = iDatagrams;
        m_iServerNs = iServerNs;
        m_iClientNs = iClientNs;
    }
    CThroughput End(int64_t iTaken, int64_t iDatagrams, int64_t iServerNs, int64_t iClientNs) const
    {
        CThroughput result;
        const double seconds = Milliseconds(CSteadyClock::now() - m_Start) / 1000.0;
        const double taken = double(std::max<int64_t>(iTaken - m_iTaken, 1));
        result.m_bUp = true;
        result.m_fMessagesPerSecond = taken / seconds;
        result.m_fServerCpuUsPerMessage = double(iServerNs - m_iServerNs) / 1000.0 / taken;
        result.m_fServerCores = double(iServerNs - m_iServerNs) / 1e9 / seconds;
        result.m_fClientCpuUsPerMessage = double(iClientNs - m_iClientNs) / 1000.0 / taken;
        result.m_fMessagesPerDatagram = taken / double(std::max<int64_t>(iDatagrams - m_iDatagrams, 1));
        return result;
    }

private:
    CSteadyClock::time_point m_Start;
    int64_t m_iTaken = 0;
    int64_t m_iDatagrams = 0;
    int64_t m_iServerNs = 0;
    int64_t m_iClientNs = 0;
};

int64_t TotalDistinct(const std::vector<std::unique_ptr<CTally>>& tallies)
{
    int64_t sum = 0;
    for (const auto& tally : tallies)
        sum += tally->Distinct();
    return sum;
}

// The timing both links are measured with: round() is run over and over, WarmUpSeconds first and
// then fSeconds measured, and the stretch counts the distinct messages the tallies took, the
// datagrams the server received (datagrams()) and the CPU time of both sides. round() sends what
// the clients' windows allow and answers whether anything went or came; when nothing did, the
// sending thread yields.
template <class FDatagrams, class FRound>
CThroughput MeasureStretch(double fSeconds, const std::vector<std::unique_ptr<CTally>>& tallies,
                           FDatagrams&& datagrams, CThreadGroup& serverThreads, CThreadGroup& clientThreads,
                           FRound&& round)
{
    CStretch stretch;
    bool bMeasuring = false;
    const auto seconds = [](double value) {
        return std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(value));
    };
    const auto start = CSteadyClock::now();
    const auto warmEnd = start + seconds(WarmUpSeconds);
    const auto end = warmEnd + seconds(fSeconds);
    for (auto now = start; now < end; now = CSteadyClock::now())
    {
        if (!bMeasuring && now >= warmEnd)
        {
            stretch.Start(TotalDistinct(tallies), datagrams(), serverThreads.CpuNs(), clientThreads.CpuNs());
            bMeasuring = true;
        }
        if (!round())
            std::this_thread::yield();
    }
    return stretch.End(TotalDistinct(tallies), datagrams(), serverThreads.CpuNs(), clientThreads.CpuNs());
}

CThroughput RunPinwheelClients(int32_t iClients, double fSeconds, EIdle eIdle, bool bEveryAddress)
{
    CRecordingHandler serverManager;
    std::vector<std::unique_ptr<CRecordingHandler>> clientManagers;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CNetOptions serverOptions = options;
    if (bEveryAddress)
        serverOptions.m_sBindHost.clear();
    CThreadGroup serverThreads, clientThreads;
    std::vector<int> before = ThreadIds();
    CNetServer server(0, 0, "", 0, serverOptions);
    serverThreads.AddNew(before);
    server.SetReplicationManager(&serverManager);
    std::vector<std::unique_ptr<CNetClient>> clients;
    for (int32_t i = 0; i < iClients; ++i)
    {
        before = ThreadIds();
        clients.push_back(std::make_unique<CNetClient>(server.GetBoundGamePort(), server.GetBoundCommPort(), options));
        clientThreads.AddNew(before);
        clientManagers.push_back(std::make_unique<CRecordingHandler>());
        clients.back()->SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
        clients.back()->SetReplicationManager(clientManagers.back().get());
        if (!clients.back()->ConnectToServer())
        {
            std::fprintf(stderr, "engine link: client %d did not connect\n", i);
            return {};
        }
    }
    const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
    while (serverManager.m_aAdded.size() < size_t(iClients) && CSteadyClock::now() < deadline)
    {
        server.HandleNewClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CThroughput result;
    if (serverManager.m_aAdded.size() == size_t(iClients))
    {
        // Each client's link on the server, in the clients' order.
        std::vector<CNetHost*> toServer, toClient(size_t(iClients), nullptr);
        for (int32_t i = 0; i < iClients; ++i)
        {
            toServer.push_back(clientManagers[size_t(i)]->m_aAdded[0]);
            for (CNetHost* link : serverManager.m_aAdded)
                if (link->GetLinkId() == clients[size_t(i)]->GetLinkId())
                    toClient[size_t(i)] = link;
        }
        std::vector<std::unique_ptr<CTally>> tallies;
        for (int32_t i = 0; i < iClients; ++i)
            tallies.push_back(std::make_unique<CTally>());
        std::atomic<bool> stop {false};
        std::atomic<int> readerId {0};
        std::thread reader([&] {
            readerId = int(gettid());
            CGameMessage incoming;
            while (!stop.load(std::memory_order_relaxed))
            {
                bool bAny = false;
                for (size_t i = 0; i < toClient.size(); ++i)
                    while (toClient[i]->PopGameMessage(incoming))
                    {
                        tallies[i]->Take(incoming.m_aData.data(), incoming.Size());
                        bAny = true;
                    }
                if (!bAny)
                    Idle(eIdle);
            }
        });
        while (readerId.load() == 0)
            std::this_thread::yield();
        serverThreads.Add(readerId.load());
        clientThreads.Add(int(gettid()));
        // The game packets the server's links took.
        const auto datagrams = [&toClient] {
            int64_t sum = 0;
            for (CNetHost* link : toClient)
                sum += link->GetStats().m_iInPackets;
            return sum;
        };

        std::vector<uint8_t> payload(MessageSize, 0x5A);
        std::vector<int64_t> sent(size_t(iClients), 0);
        result = MeasureStretch(fSeconds, tallies, datagrams, serverThreads, clientThreads, [&] {
            bool bAny = false;
            for (size_t i = 0; i < size_t(iClients); ++i)
            {
                if (sent[i] - tallies[i]->Distinct() >= Window)
                    continue;
                while (sent[i] - tallies[i]->Distinct() < Window)
                {
                    Number(payload, uint64_t(sent[i]));
                    toServer[i]->QueueGameMessage(payload.data(), MessageSize, 0);
                    ++sent[i];
                }
                toServer[i]->SendQueued();
                bAny = true;
            }
            return bAny;
        });
        stop = true;
        reader.join();
    }
    for (auto& client : clients)
        client->SetReplicationManager(nullptr);
    server.SetReplicationManager(nullptr);
    return result;
}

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
        {
            bool bAny = false;
            while (enet_host_service(serverHost, &event, 0) > 0)
            {
                bAny = true;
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
            if (!bAny)
                std::this_thread::yield();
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
        bool bAny = sent - tally.Distinct() < Window;
        while (sent - tally.Distinct() < Window)
        {
            Number(payload, uint64_t(sent));
            enet_peer_send(peer, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
            ++sent;
        }
        while (bAlive && enet_host_service(clientHost, &event, 0) > 0)
        {
            bAny = true;
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                bAlive = false;
        }
        if (!bAny)
            std::this_thread::yield();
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
            if (enet_host_service(clientHost, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    bAlive = false;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    bBack = NumberOf(event.packet->data, event.packet->dataLength) == uint64_t(i);
                    enet_packet_destroy(event.packet);
                }
            }
            else
                std::this_thread::yield();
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

#ifdef PINWHEEL_HAVE_ENET
CThroughput RunENetClients(int32_t iClients, double fSeconds, EIdle eIdle)
{
    ENetAddress bind {};
    enet_address_set_host(&bind, "127.0.0.1");
    bind.port = 0;
    ENetHost* serverHost = enet_host_create(&bind, size_t(iClients), 1, 0, 0);
    std::vector<ENetHost*> clientHosts;
    std::vector<ENetPeer*> peers;
    for (int32_t i = 0; i < iClients; ++i)
        clientHosts.push_back(enet_host_create(nullptr, 1, 1, 0, 0));
    ENetAddress serverAddress {};
    if (serverHost)
        enet_socket_get_address(serverHost->socket, &serverAddress);
    enet_address_set_host(&serverAddress, "127.0.0.1");

    CThreadGroup serverThreads, clientThreads;
    clientThreads.Add(int(gettid()));
    std::vector<std::unique_ptr<CTally>> tallies;
    for (int32_t i = 0; i < iClients; ++i)
        tallies.push_back(std::make_unique<CTally>());
    std::atomic<bool> stop {false};
    std::atomic<int> connected {0};
    std::atomic<int> serverId {0};
    std::atomic<int64_t> serverDatagrams {0};
    // The server's thread: each client's peer carries the index of its tally.
    std::thread serverThread([&] {
        serverId = int(gettid());
        ENetEvent event;
        const enet_uint32 wait = eIdle == EIdle::Wait ? 1 : 0;
        while (!stop.load(std::memory_order_relaxed))
        {
            bool bAny = false;
            while (enet_host_service(serverHost, &event, wait) > 0)
            {
                bAny = true;
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                    connected.fetch_add(1);
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    const size_t index = size_t(event.packet->dataLength >= 16 ? NumberOf(event.packet->data + 8, 8) : 0);
                    if (index < tallies.size())
                        tallies[index]->Take(event.packet->data, int32_t(event.packet->dataLength));
                    enet_packet_destroy(event.packet);
                }
                // Within the drain as well: under load it may not end for the whole stretch.
                serverDatagrams.store(serverHost->totalReceivedPackets, std::memory_order_relaxed);
            }
            serverDatagrams.store(serverHost->totalReceivedPackets, std::memory_order_relaxed);
            if (!bAny && eIdle != EIdle::Wait)
                Idle(eIdle);
        }
    });
    while (serverId.load() == 0)
        std::this_thread::yield();
    serverThreads.Add(serverId.load());

    CThroughput result;
    bool bUp = serverHost != nullptr;
    for (int32_t i = 0; i < iClients && bUp; ++i)
    {
        bUp = clientHosts[size_t(i)] != nullptr;
        ENetPeer* peer = bUp ? enet_host_connect(clientHosts[size_t(i)], &serverAddress, 1, 0) : nullptr;
        peers.push_back(peer);
        ENetEvent event;
        bool bConnected = false;
        for (int attempt = 0; attempt < 5000 && peer && !bConnected; ++attempt)
            bConnected = enet_host_service(clientHosts[size_t(i)], &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
        bUp = bConnected;
    }
    // The clients' hosts acknowledge the server's answer on their next service.
    const auto connectEnd = CSteadyClock::now() + std::chrono::seconds(20);
    while (bUp && connected.load() < iClients && CSteadyClock::now() < connectEnd)
    {
        for (ENetHost* host : clientHosts)
        {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
            {
            }
        }
        std::this_thread::yield();
    }
    bUp = bUp && connected.load() == iClients;
    if (!bUp)
        std::fprintf(stderr, "ENet: no connection\n");
    else
    {
        // Bytes 8 to 15 of each message: the index of its client, for the server's tally.
        std::vector<uint8_t> payload(MessageSize, 0x5A);
        std::vector<int64_t> sent(size_t(iClients), 0);
        const auto datagrams = [&serverDatagrams] { return int64_t(serverDatagrams.load()); };
        result = MeasureStretch(fSeconds, tallies, datagrams, serverThreads, clientThreads, [&] {
            bool bAny = false;
            for (size_t i = 0; i < size_t(iClients); ++i)
            {
                const uint64_t index = i;
                std::memcpy(payload.data() + 8, &index, sizeof index);
                bAny = bAny || sent[i] - tallies[i]->Distinct() < Window;
                while (sent[i] - tallies[i]->Distinct() < Window)
                {
                    Number(payload, uint64_t(sent[i]));
                    enet_peer_send(peers[i], 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                    ++sent[i];
                }
                ENetEvent event;
                while (enet_host_service(clientHosts[i], &event, 0) > 0)
                {
                    bAny = true;
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                        enet_packet_destroy(event.packet);
                }
            }
            return bAny;
        });
    }
    for (ENetPeer* peer : peers)
        if (peer)
            enet_peer_disconnect_now(peer, 0);
    stop = true;
    serverThread.join();
    for (ENetHost* host : clientHosts)
        if (host)
            enet_host_destroy(host);
    if (serverHost)
        enet_host_destroy(serverHost);
    return result;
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
// The client counts of the many-client runs, from "1,4,16".
std::vector<int32_t> ClientCounts(const char* sList)
{
    std::vector<int32_t> counts;
    for (const char* p = sList; *p;)
    {
        char* end = nullptr;
        const long count = std::strtol(p, &end, 10);
        if (end == p)
            break;
        if (count > 0 && count <= 64)
            counts.push_back(int32_t(count));
        p = *end == ',' ? end + 1 : end;
    }
    return counts;
}

void PrintThroughput(const char* sName, int32_t iClients, const CThroughput& result)
{
    std::printf("%-20s %7d  %12.0f  %14.3f  %12.2f  %14.3f  %14.1f\n", sName, iClients, result.m_fMessagesPerSecond,
                result.m_fServerCpuUsPerMessage, result.m_fServerCores, result.m_fClientCpuUsPerMessage,
                result.m_fMessagesPerDatagram);
    std::fflush(stdout);
}

// One peer with one of its loops, over the runs.
struct CSeries
{
    bool m_bEngine = true;
    EIdle m_eIdle = EIdle::Sleep;
    bool m_bEveryAddress = false;  // the engine's server bound to every address
    std::string m_sName;
    std::vector<CThroughput> m_aRuns;

    CSpread Rate() const { return SpreadOf(&CThroughput::m_fMessagesPerSecond); }
    CSpread Cpu() const { return SpreadOf(&CThroughput::m_fServerCpuUsPerMessage); }
    CSpread SpreadOf(double CThroughput::*pMeasure) const
    {
        std::vector<double> values;
        for (const CThroughput& result : m_aRuns)
            values.push_back(result.*pMeasure);
        return Spread(values);
    }
};

// Many clients, each peer with each of its loops in turn, run after run; then the medians, and
// each peer's best loop against the other's (the least server time a message). pCores: the server
// and the clients run as processes of their own held to these cores; null: in this process.
void RunClientCounts(const std::vector<int32_t>& counts, double fSeconds, int runs, const std::vector<EIdle>& engineLoops,
                     const std::vector<EIdle>& enetLoops, const std::vector<bool>& engineBinds,
                     const CProcessCores* pCores)
{
    const auto coreText = [](const std::vector<int>& cores) {
        std::string text;
        for (int core : cores)
            text += (text.empty() ? "" : ",") + std::to_string(core);
        return text.empty() ? std::string("any") : text;
    };
    if (pCores)
        std::printf("\n%d-byte reliable messages from each client straight to the server on loopback, at most %d in "
                    "flight a client; the server a process on core(s) %s, the clients one on core(s) %s; the "
                    "server's processor time that of its whole process; %.1f s measured after %.1f s, %d runs. "
                    "After the peer's name: what the server's thread that takes the messages does when it found "
                    "none\n",
                    MessageSize, Window, coreText(pCores->m_aServer).c_str(), coreText(pCores->m_aClients).c_str(),
                    fSeconds, WarmUpSeconds, runs);
    else
        std::printf("\n%d-byte reliable messages from each client straight to the server on loopback, at most %d in "
                    "flight a client; %.1f s measured after %.1f s, %d runs. After the peer's name: what the "
                    "server's thread that takes the messages does when it found none\n",
                    MessageSize, Window, fSeconds, WarmUpSeconds, runs);
    std::printf("(\"any\": the server bound to every address, the engine's answering each client from the address "
                "it named; \"lo\": bound to 127.0.0.1)\n");
    std::printf("%-20s %7s  %12s  %14s  %12s  %14s  %14s\n", "peer", "clients", "messages/s", "server us/msg",
                "server cores", "client us/msg", "msgs/datagram");
    std::vector<CSeries> prototype;
    for (bool bEveryAddress : engineBinds)
        for (EIdle idle : engineLoops)
            prototype.push_back({true, idle, bEveryAddress,
                                 std::string(bEveryAddress ? "Pinwheel any " : "Pinwheel lo ") + IdleName(idle), {}});
#ifdef PINWHEEL_HAVE_ENET
    // In this process ENet's server is bound to 127.0.0.1; as a process of its own, to every address.
    for (EIdle idle : enetLoops)
        prototype.push_back(
            {false, idle, pCores != nullptr, std::string(pCores ? "ENet any " : "ENet lo ") + IdleName(idle), {}});
#endif
    std::vector<std::vector<CSeries>> rows(counts.size(), prototype);
    for (int run = 0; run < runs; ++run)
        for (size_t row = 0; row < counts.size(); ++row)
            for (CSeries& series : rows[row])
            {
                if (pCores)
                    series.m_aRuns.push_back(RunClientsInProcesses(series.m_bEngine, counts[row], fSeconds,
                                                                   series.m_eIdle, series.m_bEveryAddress, *pCores));
                else
#ifdef PINWHEEL_HAVE_ENET
                    series.m_aRuns.push_back(series.m_bEngine ? RunPinwheelClients(counts[row], fSeconds, series.m_eIdle,
                                                                                   series.m_bEveryAddress)
                                                              : RunENetClients(counts[row], fSeconds, series.m_eIdle));
#else
                    series.m_aRuns.push_back(
                        RunPinwheelClients(counts[row], fSeconds, series.m_eIdle, series.m_bEveryAddress));
#endif
                PrintThroughput(series.m_sName.c_str(), counts[row], series.m_aRuns.back());
            }

    std::printf("\nover %d runs, median (lowest-highest)\n", runs);
    std::printf("%-20s %7s  %-28s  %-24s\n", "peer", "clients", "messages/s", "server us/msg");
    for (size_t row = 0; row < counts.size(); ++row)
        for (const CSeries& series : rows[row])
        {
            const CSpread rate = series.Rate(), cpu = series.Cpu();
            char rateText[64], cpuText[64];
            std::snprintf(rateText, sizeof rateText, "%.0f (%.0f-%.0f)", rate.m_fMedian, rate.m_fLow, rate.m_fHigh);
            std::snprintf(cpuText, sizeof cpuText, "%.3f (%.3f-%.3f)", cpu.m_fMedian, cpu.m_fLow, cpu.m_fHigh);
            std::printf("%-20s %7d  %-28s  %-24s\n", series.m_sName.c_str(), counts[row], rateText, cpuText);
        }
#ifdef PINWHEEL_HAVE_ENET
    std::printf("\neach peer's best loop (median server us/msg), the engine's server bound each way; ratios "
                "Pinwheel/ENet\n");
    std::printf("%7s  %-20s %12s %10s  %-20s %12s %10s  %10s %10s\n", "clients", "Pinwheel", "messages/s", "us/msg",
                "ENet", "messages/s", "us/msg", "msgs/s", "us/msg");
    for (size_t row = 0; row < counts.size(); ++row)
        for (bool bEveryAddress : engineBinds)
        {
            const CSeries* best[2] = {nullptr, nullptr};
            for (const CSeries& series : rows[row])
            {
                if (series.m_bEngine && series.m_bEveryAddress != bEveryAddress)
                    continue;
                const CSeries*& slot = best[series.m_bEngine ? 0 : 1];
                if (!slot || series.Cpu().m_fMedian < slot->Cpu().m_fMedian)
                    slot = &series;
            }
            if (!best[0] || !best[1])
                continue;
            const double ourRate = best[0]->Rate().m_fMedian, theirRate = best[1]->Rate().m_fMedian;
            const double ourCpu = best[0]->Cpu().m_fMedian, theirCpu = best[1]->Cpu().m_fMedian;
            std::printf("%7d  %-20s %12.0f %10.3f  %-20s %12.0f %10.3f  %10.3f %10.3f\n", counts[row],
                        best[0]->m_sName.c_str(), ourRate, ourCpu, best[1]->m_sName.c_str(), theirRate, theirCpu,
                        ourRate / std::max(theirRate, 1e-9), ourCpu / std::max(theirCpu, 1e-9));
        }
#endif
    std::fflush(stdout);
}

// One client through a relay, with no loss and with 10% lost: messages a second and round trips.
void RunRelayed(double fSeconds, int runs)
{
    std::printf("\n%d-byte reliable messages through a relay on loopback, at most %d in flight; %.1f s a throughput "
                "run, %d runs\n",
                MessageSize, Window, fSeconds, runs);
    std::printf("%-10s %5s  %12s  %10s  %10s  %6s  %6s  %6s  %s\n", "peer", "loss", "messages/s", "RTT med ms",
                "RTT mean", "pings", "lost", "twice", "link died after");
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
            RunPinwheel(row.m_fLoss, fSeconds, pings, engine);
            Print("Pinwheel", row.m_fLoss, engine);
            row.m_aEngine.push_back(engine);
#ifdef PINWHEEL_HAVE_ENET
            CResult peer;
            RunENet(row.m_fLoss, fSeconds, pings, peer);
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
#endif
    std::fflush(stdout);
}
} // namespace

// A list of loops, "yield,sleep" ("wait" only where allowed) into loops; false for anything else.
bool ParseLoops(const std::string& text, bool bWaitAllowed, std::vector<EIdle>& loops)
{
    loops.clear();
    size_t from = 0;
    while (from <= text.size())
    {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string name = text.substr(from, comma - from);
        if (name == "yield")
            loops.push_back(EIdle::Yield);
        else if (name == "sleep")
            loops.push_back(EIdle::Sleep);
        else if (name == "wait" && bWaitAllowed)
            loops.push_back(EIdle::Wait);
        else
            return false;
        from = comma + 1;
    }
    return !loops.empty();
}

bool ParseBinds(const std::string& text, std::vector<bool>& binds)
{
    binds.clear();
    size_t from = 0;
    while (from <= text.size())
    {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string name = text.substr(from, comma - from);
        if (name == "loopback")
            binds.push_back(false);
        else if (name == "any")
            binds.push_back(true);
        else
            return false;
        from = comma + 1;
    }
    return !binds.empty();
}

// A list of cores, "2,3" or "2-5", into cores; false for anything else.
bool ParseCores(const std::string& text, std::vector<int>& cores)
{
    cores.clear();
    for (const char* p = text.c_str(); *p;)
    {
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        long last = first;
        if (end == p || first < 0 || first >= CPU_SETSIZE)
            return false;
        if (*end == '-')
        {
            p = end + 1;
            last = std::strtol(p, &end, 10);
            if (end == p || last < first || last >= CPU_SETSIZE)
                return false;
        }
        for (long core = first; core <= last; ++core)
            cores.push_back(int(core));
        if (*end != ',' && *end != '\0')
            return false;
        p = *end == ',' ? end + 1 : end;
    }
    return !cores.empty();
}

// The cores this process may run on: the server's process takes the first, the clients' the rest
// (both the one when there is only one).
CProcessCores DefaultCores()
{
    CProcessCores cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &set))
                allowed.push_back(core);
    if (allowed.empty())
        return cores;
    cores.m_aServer = {allowed[0]};
    cores.m_aClients.assign(allowed.size() > 1 ? allowed.begin() + 1 : allowed.begin(), allowed.end());
    return cores;
}

int main(int argc, char** argv)
{
    // Options first (--engine-idle=LOOPS, --enet-idle=LOOPS, --engine-bind=BINDS, --server-cores=CORES,
    // --client-cores=CORES), then the numbers.
    std::vector<EIdle> engineLoops = {EIdle::Sleep};
    std::vector<EIdle> enetLoops = {EIdle::Yield, EIdle::Sleep, EIdle::Wait};
    std::vector<bool> engineBinds = {false, true};
    bool bBindsGiven = false;
    CProcessCores cores = DefaultCores();
    std::vector<std::string> positional;
    bool bUsage = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--engine-idle=", 0) == 0)
            bUsage |= !ParseLoops(argument.substr(14), false, engineLoops);
        else if (argument.rfind("--enet-idle=", 0) == 0)
            bUsage |= !ParseLoops(argument.substr(12), true, enetLoops);
        else if (argument.rfind("--engine-bind=", 0) == 0)
        {
            bUsage |= !ParseBinds(argument.substr(14), engineBinds);
            bBindsGiven = true;
        }
        else if (argument.rfind("--server-cores=", 0) == 0)
            bUsage |= !ParseCores(argument.substr(15), cores.m_aServer);
        else if (argument.rfind("--client-cores=", 0) == 0)
            bUsage |= !ParseCores(argument.substr(15), cores.m_aClients);
        else if (argument.rfind("--", 0) == 0)
            bUsage = true;
        else
            positional.push_back(argument);
    }
    const double seconds = positional.size() > 0 ? std::atof(positional[0].c_str()) : 3.0;
    const int runs = positional.size() > 1 ? std::max(0, std::atoi(positional[1].c_str())) : 3;
    const std::vector<int32_t> counts = ClientCounts(positional.size() > 2 ? positional[2].c_str() : "1,4,16");
    const std::string parts = positional.size() > 3 ? positional[3] : "all";
    const bool bAll = parts == "all";
    if (bUsage || seconds <= 0.0 || positional.size() > 4 ||
        (!bAll && parts != "processes" && parts != "clients" && parts != "relay" && parts != "idle"))
    {
        std::fprintf(stderr, "usage: net_benchmark [--engine-idle=sleep,yield] [--enet-idle=yield,sleep,wait] "
                             "[--engine-bind=loopback,any] [--server-cores=CORES] [--client-cores=CORES] "
                             "[seconds of each run, default 3] [runs, default 3] [client counts, default 1,4,16] "
                             "[all|processes|clients|relay|idle]\n");
        return 2;
    }
    // First, while this process has no threads of its own: the processes are forked from it. The
    // engine's server is bound to every address there unless told, as a game's is.
    if (bAll || parts == "processes")
        RunClientCounts(counts, seconds, runs, engineLoops, enetLoops,
                        bBindsGiven ? engineBinds : std::vector<bool> {true}, &cores);
#ifdef PINWHEEL_HAVE_ENET
    if (enet_initialize() != 0)
        return 1;
#else
    std::printf("ENet: libenet-dev was not found when this was built; only the engine's side runs\n");
#endif
    if (bAll || parts == "clients")
        RunClientCounts(counts, seconds, runs, engineLoops, enetLoops, engineBinds, nullptr);
    if (bAll || parts == "relay")
        RunRelayed(seconds, runs);
#ifdef PINWHEEL_HAVE_ENET
    enet_deinitialize();
#endif
    if (bAll || parts == "idle")
        std::printf("\nan idle engine link (server and client, their workers): %.2f%% of a core\n",
                    IdleShareOfACore(5.0) * 100.0);
    return 0;
}
