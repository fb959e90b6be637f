// Many clients sending to one server, the server and the clients each a process of its own held to
// cores of its own, as they are in a game: the server's processor time for each message is that
// of its whole process (getrusage), with nothing of the clients' in it, and the system calls it
// makes are its own. Forked from the benchmark's process: the three share one page of counters
// (each client's messages the server took so far, which hold the clients to their window, and
// what the server measured), and nothing else.
#include "NetBenchmark.h"
#include "NetTestSupport.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef PINWHEEL_HAVE_ENET
#include <enet/enet.h>
#endif

namespace NetBenchmark
{
namespace
{
constexpr int32_t MaxClients = 64;

// The counters the three processes share, in memory mapped before the forks.
struct CSharedRun
{
    enum EPhase
    {
        PhaseStarting = 0,
        PhaseListening = 1,  // the server's ports are set
        PhaseJoined = 2,     // every client is joined: the warm-up starts
        PhaseMeasuring = 3,  // the warm-up is over
        PhaseMeasured = 4,   // the results are set
        PhaseFailed = 5,
    };
    std::atomic<int32_t> m_iPhase {PhaseStarting};
    std::atomic<bool> m_bStop {false};  // the parent ends both processes
    std::atomic<int32_t> m_iGamePort {0};
    std::atomic<int32_t> m_iCommPort {0};
    std::atomic<int64_t> m_aTaken[MaxClients] {};  // distinct messages the server took of each client
    // The measured stretch, as the server and the clients saw it.
    std::atomic<int64_t> m_iMessages {0};
    std::atomic<int64_t> m_iDatagrams {0};
    std::atomic<int64_t> m_iServerCpuNs {0};
    std::atomic<int64_t> m_iWallNs {0};
    std::atomic<int64_t> m_iClientCpuNs {0};
};

struct CRole
{
    CSharedRun* m_pRun = nullptr;
    int32_t m_iClients = 0;
    double m_fSeconds = 0.0;
    EIdle m_eIdle = EIdle::Sleep;
    bool m_bEveryAddress = true;
};

// Processor time of this whole process, its threads that ended too.
int64_t ProcessCpuNs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& time) {
        return int64_t(time.tv_sec) * 1000000000 + int64_t(time.tv_usec) * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

int64_t Nanoseconds(CSteadyClock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

void HoldToCores(const std::vector<int>& cores)
{
    if (cores.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::perror("net_benchmark: sched_setaffinity");
}

// Waits, a millisecond at a time, until the run reaches the phase (or failed, or was stopped).
bool AwaitPhase(const CSharedRun& run, int32_t iPhase, double fSeconds)
{
    const auto deadline = CSteadyClock::now() +
                          std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(fSeconds));
    while (run.m_iPhase.load() < iPhase && CSteadyClock::now() < deadline)
    {
        if (run.m_iPhase.load() == CSharedRun::PhaseFailed || run.m_bStop.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return run.m_iPhase.load() >= iPhase && run.m_iPhase.load() != CSharedRun::PhaseFailed;
}

void AwaitStop(const CSharedRun& run)
{
    while (!run.m_bStop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The server's side of the measurement: the tallies of its clients (a message names its client in
// bytes 8 to 15) and the stretch measured after the warm-up. Step() is called once a loop.
class CServerMeter
{
public:
    explicit CServerMeter(const CRole& role) : m_Role(role), m_aTallies(size_t(role.m_iClients)) {}

    void Take(const uint8_t* pData, int32_t iSize)
    {
        const uint64_t index = iSize >= 16 ? NumberOf(pData + 8, 8) : UINT64_MAX;
        if (index >= m_aTallies.size())
            return;
        CTally& tally = m_aTallies[size_t(index)];
        tally.Take(pData, iSize);
        m_Role.m_pRun->m_aTaken[index].store(tally.Distinct(), std::memory_order_relaxed);
    }
    void Start()
    {
        m_WarmEnd = CSteadyClock::now() +
                    std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(WarmUpSeconds));
        m_End = m_WarmEnd +
                std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(m_Role.m_fSeconds));
    }
    // False once the stretch is measured. datagrams() counts the datagrams the server received.
    template <class FDatagrams> bool Step(FDatagrams&& datagrams)
    {
        const auto now = CSteadyClock::now();
        CSharedRun& run = *m_Role.m_pRun;
        if (!m_bMeasuring && now >= m_WarmEnd)
        {
            m_bMeasuring = true;
            m_Start = now;
            m_iMessages = Taken();
            m_iDatagrams = datagrams();
            m_iCpuNs = ProcessCpuNs();
            run.m_iPhase = CSharedRun::PhaseMeasuring;
        }
        if (now < m_End)
            return true;
        run.m_iServerCpuNs = ProcessCpuNs() - m_iCpuNs;
        run.m_iMessages = Taken() - m_iMessages;
        run.m_iDatagrams = datagrams() - m_iDatagrams;
        run.m_iWallNs = Nanoseconds(CSteadyClock::now() - m_Start);
        run.m_iPhase = CSharedRun::PhaseMeasured;
        return false;
    }

private:
    int64_t Taken() const
    {
        int64_t sum = 0;
        for (const CTally& tally : m_aTallies)
            sum += tally.Distinct();
        return sum;
    }

    const CRole& m_Role;
    std::vector<CTally> m_aTallies;
    CSteadyClock::time_point m_WarmEnd, m_End, m_Start;
    bool m_bMeasuring = false;
    int64_t m_iMessages = 0;
    int64_t m_iDatagrams = 0;
    int64_t m_iCpuNs = 0;
};

// The clients' side: each client's window, and the clients' processor time over the stretch the
// server measures.
class CClientMeter
{
public:
    explicit CClientMeter(const CRole& role) : m_Role(role), m_aSent(size_t(role.m_iClients), 0)
    {
        m_aPayload.assign(MessageSize, 0x5A);
    }
    // The next message of client i while its window allows one (its number and index written).
    const uint8_t* Next(int32_t i)
    {
        if (m_aSent[size_t(i)] - m_Role.m_pRun->m_aTaken[i].load(std::memory_order_relaxed) >= Window)
            return nullptr;
        Number(m_aPayload, uint64_t(m_aSent[size_t(i)]++));
        const uint64_t index = uint64_t(i);
        std::memcpy(m_aPayload.data() + 8, &index, sizeof index);
        return m_aPayload.data();
    }
    // False once the parent stops the run.
    bool Step()
    {
        const CSharedRun& run = *m_Role.m_pRun;
        const int32_t phase = run.m_iPhase.load();
        if (!m_bMeasuring && phase >= CSharedRun::PhaseMeasuring)
        {
            m_bMeasuring = true;
            m_iCpuNs = ProcessCpuNs();
        }
        if (!m_bMeasured && phase >= CSharedRun::PhaseMeasured)
        {
            m_bMeasured = true;
            m_Role.m_pRun->m_iClientCpuNs = ProcessCpuNs() - m_iCpuNs;
        }
        return !run.m_bStop.load();
    }

private:
    const CRole& m_Role;
    std::vector<int64_t> m_aSent;
    std::vector<uint8_t> m_aPayload;
    bool m_bMeasuring = false;
    bool m_bMeasured = false;
    int64_t m_iCpuNs = 0;
};

// --- The engine ----------------------------------------------------------------------------------

// The server as a game runs it: its worker moves the datagrams; the main thread takes the messages
// once a loop and ends each loop as a game's frame ends (SendQueued).
int ServeEngine(const CRole& role)
{
    CSharedRun& run = *role.m_pRun;
    CNetOptions options;
    if (!role.m_bEveryAddress)
        options.m_sBindHost = "127.0.0.1";
    CRecordingHandler manager;
    CNetServer server(0, 0, "", 0, options);
    server.SetReplicationManager(&manager);
    run.m_iGamePort = server.GetBoundGamePort();
    run.m_iCommPort = server.GetBoundCommPort();
    run.m_iPhase = CSharedRun::PhaseListening;
    const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
    while (manager.m_aAdded.size() < size_t(role.m_iClients) && CSteadyClock::now() < deadline && !run.m_bStop)
    {
        server.HandleNewClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int result = 0;
    if (manager.m_aAdded.size() != size_t(role.m_iClients))
    {
        std::fprintf(stderr, "engine server: %zu of %d clients joined\n", manager.m_aAdded.size(), role.m_iClients);
        run.m_iPhase = CSharedRun::PhaseFailed;
        result = 1;
    }
    else
    {
        const std::vector<CNetHost*> links = manager.m_aAdded;
        const auto datagrams = [&links] {
            int64_t sum = 0;
            for (CNetHost* link : links)
                sum += link->GetStats().m_iInPackets;
            return sum;
        };
        CServerMeter meter(role);
        CGameMessage incoming;
        run.m_iPhase = CSharedRun::PhaseJoined;
        meter.Start();
        do
        {
            bool bAny = false;
            for (CNetHost* link : links)
                while (link->PopGameMessage(incoming))
                {
                    meter.Take(incoming.m_aData.data(), incoming.Size());
                    bAny = true;
                }
            server.SendQueued();
            if (!bAny)
                Idle(role.m_eIdle);
        } while (meter.Step(datagrams));
    }
    AwaitStop(run);
    server.SetReplicationManager(nullptr);
    return result;
}

// Every client its own CNetClient with its worker, as on the players' machines; one thread sends
// for all of them, a batch and then SendQueued each, as a frame does.
int SendEngine(const CRole& role)
{
    CSharedRun& run = *role.m_pRun;
    if (!AwaitPhase(run, CSharedRun::PhaseListening, 20.0))
        return 1;
    const int32_t gamePort = run.m_iGamePort, commPort = run.m_iCommPort;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    std::vector<std::unique_ptr<CRecordingHandler>> managers;
    std::vector<std::unique_ptr<CNetClient>> clients;
    std::vector<CNetHost*> links;
    for (int32_t i = 0; i < role.m_iClients; ++i)
    {
        managers.push_back(std::make_unique<CRecordingHandler>());
        clients.push_back(std::make_unique<CNetClient>(gamePort, commPort, options));
        clients.back()->SetServer("127.0.0.1", gamePort, commPort);
        clients.back()->SetReplicationManager(managers.back().get());
        if (!clients.back()->ConnectToServer() || managers.back()->m_aAdded.empty())
        {
            std::fprintf(stderr, "engine client %d did not connect\n", i);
            run.m_iPhase = CSharedRun::PhaseFailed;
            AwaitStop(run);
            return 1;
        }
        links.push_back(managers.back()->m_aAdded[0]);
    }
    CClientMeter meter(role);
    CGameMessage incoming;
    while (meter.Step())
    {
        bool bAny = false;
        for (int32_t i = 0; i < role.m_iClients; ++i)
        {
            CNetHost* link = links[size_t(i)];
            while (link->PopGameMessage(incoming))
                bAny = true;
            bool bQueued = false;
            while (const uint8_t* message = meter.Next(i))
            {
                link->QueueGameMessage(message, MessageSize, 0);
                bQueued = true;
            }
            if (bQueued)
                link->SendQueued();
            bAny = bAny || bQueued;
        }
        if (!bAny)
            std::this_thread::yield();
    }
    for (auto& client : clients)
        client->SetReplicationManager(nullptr);
    return 0;
}

// --- ENet ----------------------------------------------------------------------------------------

#ifdef PINWHEEL_HAVE_ENET
// The server's one thread services its host and takes the messages, in the loop asked for.
int ServeENet(const CRole& role)
{
    CSharedRun& run = *role.m_pRun;
    if (enet_initialize() != 0)
        return 1;
    ENetAddress bind {};
    bind.host = ENET_HOST_ANY;
    if (!role.m_bEveryAddress)
        enet_address_set_host(&bind, "127.0.0.1");
    bind.port = 0;
    ENetHost* host = enet_host_create(&bind, size_t(role.m_iClients), 1, 0, 0);
    if (!host)
    {
        std::fprintf(stderr, "ENet: no server host\n");
        run.m_iPhase = CSharedRun::PhaseFailed;
        return 1;
    }
    ENetAddress local {};
    enet_socket_get_address(host->socket, &local);
    run.m_iGamePort = local.port;
    run.m_iPhase = CSharedRun::PhaseListening;

    CServerMeter meter(role);
    int32_t connected = 0;
    const enet_uint32 wait = role.m_eIdle == EIdle::Wait ? 1 : 0;
    const auto service = [&] {
        bool bAny = false;
        ENetEvent event;
        while (enet_host_service(host, &event, wait) > 0)
        {
            bAny = true;
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                ++connected;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                meter.Take(event.packet->data, int32_t(event.packet->dataLength));
                enet_packet_destroy(event.packet);
            }
        }
        return bAny;
    };
    const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
    while (connected < role.m_iClients && CSteadyClock::now() < deadline && !run.m_bStop)
        if (!service())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    int result = 0;
    if (connected != role.m_iClients)
    {
        std::fprintf(stderr, "ENet server: %d of %d clients joined\n", connected, role.m_iClients);
        run.m_iPhase = CSharedRun::PhaseFailed;
        result = 1;
    }
    else
    {
        run.m_iPhase = CSharedRun::PhaseJoined;
        meter.Start();
        const auto datagrams = [host] { return int64_t(host->totalReceivedPackets); };
        do
            if (!service() && wait == 0)
                Idle(role.m_eIdle);
        while (meter.Step(datagrams));
    }
    AwaitStop(run);
    enet_host_destroy(host);
    enet_deinitialize();
    return result;
}

// Every client its own host; one thread sends for all of them and services each host.
int SendENet(const CRole& role)
{
    CSharedRun& run = *role.m_pRun;
    if (!AwaitPhase(run, CSharedRun::PhaseListening, 20.0) || enet_initialize() != 0)
        return 1;
    ENetAddress server {};
    enet_address_set_host(&server, "127.0.0.1");
    server.port = enet_uint16(run.m_iGamePort.load());
    std::vector<ENetHost*> hosts;
    std::vector<ENetPeer*> peers;
    bool bUp = true;
    for (int32_t i = 0; i < role.m_iClients && bUp; ++i)
    {
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        ENetPeer* peer = host ? enet_host_connect(host, &server, 1, 0) : nullptr;
        bool bConnected = false;
        ENetEvent event;
        for (int attempt = 0; attempt < 5000 && peer && !bConnected; ++attempt)
            bConnected = enet_host_service(host, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
        if (host)
            hosts.push_back(host);
        peers.push_back(peer);
        bUp = bConnected;
    }
    if (!bUp)
    {
        std::fprintf(stderr, "ENet: a client did not connect\n");
        run.m_iPhase = CSharedRun::PhaseFailed;
    }
    CClientMeter meter(role);
    while (bUp && meter.Step())
    {
        bool bAny = false;
        for (int32_t i = 0; i < role.m_iClients; ++i)
        {
            while (const uint8_t* message = meter.Next(i))
            {
                enet_peer_send(peers[size_t(i)], 0,
                               enet_packet_create(message, MessageSize, ENET_PACKET_FLAG_RELIABLE));
                bAny = true;
            }
            ENetEvent event;
            while (enet_host_service(hosts[size_t(i)], &event, 0) > 0)
            {
                bAny = true;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        }
        if (!bAny)
            std::this_thread::yield();
    }
    AwaitStop(run);
    for (ENetPeer* peer : peers)
        if (peer)
            enet_peer_disconnect_now(peer, 0);
    for (ENetHost* host : hosts)
        enet_host_destroy(host);
    enet_deinitialize();
    return 0;
}
#endif

// Runs a role in a child process held to its cores; the child's id, or -1.
template <class FRole> pid_t Fork(const std::vector<int>& cores, FRole&& role)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0)
    {
        HoldToCores(cores);
        const int result = role();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(result);
    }
    if (child < 0)
        std::perror("net_benchmark: fork");
    return child;
}

// Waits for the child, killing it when it has not ended within the seconds.
void Reap(pid_t child, double fSeconds)
{
    if (child <= 0)
        return;
    const auto deadline = CSteadyClock::now() +
                          std::chrono::duration_cast<CSteadyClock::duration>(std::chrono::duration<double>(fSeconds));
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (CSteadyClock::now() >= deadline)
        {
            std::fprintf(stderr, "net_benchmark: process %d did not end, killed\n", int(child));
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
}  // namespace

CThroughput RunClientsInProcesses(bool bEngine, int32_t iClients, double fSeconds, EIdle eIdle, bool bEveryAddress,
                                  const CProcessCores& cores)
{
    CThroughput result;
    if (iClients < 1 || iClients > MaxClients)
        return result;
    void* memory = mmap(nullptr, sizeof(CSharedRun), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
    {
        std::perror("net_benchmark: mmap");
        return result;
    }
    CSharedRun* run = new (memory) CSharedRun;
    const CRole role {run, iClients, fSeconds, eIdle, bEveryAddress};
    const auto serve = [&role, bEngine] {
#ifdef PINWHEEL_HAVE_ENET
        return bEngine ? ServeEngine(role) : ServeENet(role);
#else
        return bEngine ? ServeEngine(role) : 1;
#endif
    };
    const auto send = [&role, bEngine] {
#ifdef PINWHEEL_HAVE_ENET
        return bEngine ? SendEngine(role) : SendENet(role);
#else
        return bEngine ? SendEngine(role) : 1;
#endif
    };
    const pid_t server = Fork(cores.m_aServer, serve);
    const pid_t clients = server > 0 ? Fork(cores.m_aClients, send) : -1;
    // For a tracer or a profiler to attach to.
    std::fprintf(stderr, "net_benchmark: server process %d, clients process %d\n", int(server), int(clients));
    if (server > 0 && clients > 0 &&
        AwaitPhase(*run, CSharedRun::PhaseMeasured, 20.0 + 2.0 * (WarmUpSeconds + fSeconds) + 20.0))
    {
        const int64_t messages = std::max<int64_t>(run->m_iMessages, 1);
        const double seconds = double(run->m_iWallNs) / 1e9;
        result.m_bUp = true;
        result.m_fMessagesPerSecond = double(messages) / seconds;
        result.m_fServerCpuUsPerMessage = double(run->m_iServerCpuNs) / 1000.0 / double(messages);
        result.m_fServerCores = double(run->m_iServerCpuNs) / 1e9 / seconds;
        result.m_fMessagesPerDatagram = double(messages) / double(std::max<int64_t>(run->m_iDatagrams, 1));
    }
    else
        std::fprintf(stderr, "net_benchmark: the run in processes did not finish\n");
    run->m_bStop = true;
    // The clients' processor time is set once they saw the stretch end.
    Reap(clients, 30.0);
    if (result.m_bUp)
        result.m_fClientCpuUsPerMessage =
            double(run->m_iClientCpuNs) / 1000.0 / double(std::max<int64_t>(run->m_iMessages, 1));
    Reap(server, 30.0);
    run->~CSharedRun();
    munmap(memory, sizeof(CSharedRun));
    return result;
}
}  // namespace NetBenchmark
