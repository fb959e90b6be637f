// What a server's game-port worker drains while strangers flood the port with free packets (from
// 64 addresses, 127.0.0.2 to 127.0.0.65, sent by three threads), its three players send 5 free
// messages a frame each, and the main thread takes what waits once a frame (60 a second), as a
// running level does. Each run lasts PINWHEEL_PORT_SECONDS (default 3) and gives, a second:
// - drained: datagrams the worker read from the game port;
// - sent: datagrams the strangers sent;
// - system drops: datagrams the system dropped at the port, its receive buffer full, before the
//   worker read them;
// - players lost %: the players' free messages that never reached the level;
// - worker us/datagram: the worker's processor time for each datagram it read;
// - datagrams/wake: datagrams the worker read each time its game port woke it.
// Cases: strangers as fast as the three threads send (the most the worker drains) and at 60,000 a
// second, with datagrams of 100 and 1,000 bytes, the server bound to 127.0.0.1 or to every
// address (as a game's server is, answering each peer from the address it reached), the game
// port's receive buffer the engine's or capped as most systems cap it (208 KB), the machine
// otherwise idle or kept busy by 16 threads (as other games would). DrainWaiting: the worker's
// processor time for each datagram that waits at the port, read by this thread's cycles, where
// no scheduling of threads shows (its inverse is what one core drains at most). Idle: the same
// server and players with no traffic but a frame's free message now and then: the worker's
// processor time a second (it must sleep). Built, not run by the tests:
//   build/tests/net/net_port_benchmark [--benchmark_filter=Flood] [--benchmark_repetitions=N]
// The machine's other work shows in the flood's numbers (the worker drains what the processor
// time it is given lets it): hold it to cores of its own (taskset) for numbers worth comparing;
// the worker's thread is named "server worker" for a profile (perf report --sort comm).
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "core/Console.h"
#include "platform/ByteOrder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
using CSteadyClock = std::chrono::steady_clock;

constexpr int32_t Strangers = 64;
constexpr int32_t SenderThreads = 3;
constexpr int32_t Players = 3;
constexpr int32_t PlayersAFrame = 5;
constexpr auto FrameTime = std::chrono::microseconds(16667);
// Free packets a sender hands the system at once, from one stranger.
constexpr int32_t SendBatch = 16;

double RunSeconds()
{
    const char* text = std::getenv("PINWHEEL_PORT_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 3.0;
}

// Nanoseconds the threads that came since before have run so far.
int64_t ThreadsCpuNs(const std::vector<int>& threads)
{
    int64_t sum = 0;
    for (int thread : threads)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", thread);
        if (FILE* file = std::fopen(path, "r"))
        {
            long long ns = 0;
            if (std::fscanf(file, "%lld", &ns) == 1)
                sum += ns;
            std::fclose(file);
        }
    }
    return sum;
}

// Strangers' free packets to the port, from three threads, at a rate (0: as fast as they go).
class CFlood
{
public:
    CFlood(const CNetAddress& to, int32_t iBytes, int32_t iRate) : m_To(to), m_iRate(iRate)
    {
        CBytes payload(size_t(iBytes), 0x33);
        m_aPacket = FreePacket(payload);
        for (int32_t i = 0; i < Strangers; ++i)
            m_aStrangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(2 + i)).c_str()));
    }
    ~CFlood() { Stop(); }

    void Start()
    {
        m_bStop = false;
        for (int32_t thread = 0; thread < SenderThreads; ++thread)
            m_aThreads.emplace_back([this, thread] { Run(thread); });
    }
    void Stop()
    {
        m_bStop = true;
        for (std::thread& thread : m_aThreads)
            thread.join();
        m_aThreads.clear();
    }
    int64_t Sent() const { return m_iSent.load(); }

private:
    void Run(int32_t iThread)
    {
        std::vector<CDatagram> batch(SendBatch);
        for (CDatagram& datagram : batch)
        {
            datagram.m_pData = m_aPacket.data();
            datagram.m_iLength = int32_t(m_aPacket.size());
            datagram.m_Address = m_To;
        }
        const double perSecond = double(m_iRate) / SenderThreads;
        const auto start = CSteadyClock::now();
        int64_t sent = 0;
        for (int32_t next = iThread; !m_bStop.load(std::memory_order_relaxed);
             next = (next + SenderThreads) % Strangers)
        {
            if (m_iRate > 0)
            {
                const double due = perSecond * std::chrono::duration<double>(CSteadyClock::now() - start).count();
                if (double(sent) >= due)
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
            }
            const int32_t went = m_aStrangers[size_t(next)]->Socket().SendMany(batch.data(), SendBatch);
            sent += went;
            m_iSent.fetch_add(went, std::memory_order_relaxed);
        }
    }

    CNetAddress m_To;
    int32_t m_iRate;
    CBytes m_aPacket;
    std::vector<std::unique_ptr<CRawPeer>> m_aStrangers;
    std::vector<std::thread> m_aThreads;
    std::atomic<bool> m_bStop {false};
    std::atomic<int64_t> m_iSent {0};
};

// Threads that keep the processors busy, as other programs (other games) do: each spins for as
// long as it is let run.
class CBusyMachine
{
public:
    explicit CBusyMachine(int32_t iThreads)
    {
        for (int32_t i = 0; i < iThreads; ++i)
            m_aThreads.emplace_back([this] {
                volatile uint64_t sum = 0;
                while (!m_bStop.load(std::memory_order_relaxed))
                    for (int32_t j = 0; j < 10000; ++j)
                        sum = sum + uint64_t(j);
            });
    }
    ~CBusyMachine()
    {
        m_bStop = true;
        for (std::thread& thread : m_aThreads)
            thread.join();
    }

private:
    std::vector<std::thread> m_aThreads;
    std::atomic<bool> m_bStop {false};
};

// A server on its worker thread and its players, each a client on its own worker thread.
struct CGame
{
    // iReceiveBuffer: the game port's receive buffer to ask for (0: the engine's own).
    explicit CGame(bool bEveryAddress, int32_t iReceiveBuffer = 0)
    {
        CNetOptions options;
        options.m_sBindHost = bEveryAddress ? "" : "127.0.0.1";
        options.m_iSocketReceiveBufferBytes = iReceiveBuffer;
        const std::vector<int> before = ThreadIds();
        m_pServer = std::make_unique<CNetServer>(0, 0, "", 0, options);
        for (int thread : ThreadIds())
            if (!std::binary_search(before.begin(), before.end(), thread))
            {
                m_aServerThreads.push_back(thread);
                // Named, so that a profile (perf report --sort comm) tells it from the others.
                const std::string comm = "/proc/self/task/" + std::to_string(thread) + "/comm";
                if (FILE* file = std::fopen(comm.c_str(), "w"))
                {
                    std::fputs("server worker", file);
                    std::fclose(file);
                }
            }
        m_pServer->SetReplicationManager(&m_ServerManager);
        CNetOptions clientOptions;
        clientOptions.m_sBindHost = "127.0.0.1";
        for (int32_t i = 0; i < Players; ++i)
        {
            m_aClients.push_back(std::make_unique<CNetClient>(m_pServer->GetBoundGamePort(),
                                                              m_pServer->GetBoundCommPort(), clientOptions));
            m_aManagers.push_back(std::make_unique<CRecordingHandler>());
            m_aClients.back()->SetServer("127.0.0.1", m_pServer->GetBoundGamePort(), m_pServer->GetBoundCommPort());
            m_aClients.back()->SetReplicationManager(m_aManagers.back().get());
            if (!m_aClients.back()->ConnectToServer())
                return;
        }
        const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
        while (m_ServerManager.m_aAdded.size() < size_t(Players) && CSteadyClock::now() < deadline)
        {
            m_pServer->HandleNewClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_bUp = m_ServerManager.m_aAdded.size() == size_t(Players);
    }
    ~CGame()
    {
        m_pServer->SetReplicationManager(nullptr);
        for (auto& client : m_aClients)
            client->SetReplicationManager(nullptr);
        m_aClients.clear();
        m_pServer.reset();
    }
    CNetAddress GamePort() const { return Loopback(m_pServer->GetBoundGamePort()); }

    // One frame of the game: each player sends iEach numbered free messages, and the level takes
    // all that waits, the players' counted.
    void Frame(int32_t iEach)
    {
        uint8_t payload[16] = {1, 0, 12};
        for (int32_t player = 0; player < Players; ++player)
            for (int32_t i = 0; i < iEach; ++i)
            {
                WriteU32LE(payload + 4, uint32_t(player));
                WriteU32LE(payload + 8, uint32_t(m_aSent[size_t(player)]++));
                m_aClients[size_t(player)]->SendFreeMessage(payload, sizeof payload, GamePort());
            }
        CFreeMessageRecord record;
        while (m_pServer->PopFreeMessage(record))
            if (record.m_bFromPlayer && record.Size() == int32_t(sizeof payload))
            {
                const uint32_t player = ReadU32LE(record.m_aData.data() + 4);
                if (player < uint32_t(Players))
                    ++m_aArrived[player];
            }
            else
                ++m_iStrangersTaken;
    }
    int64_t PlayersSent() const
    {
        int64_t sum = 0;
        for (int64_t sent : m_aSent)
            sum += sent;
        return sum;
    }
    int64_t PlayersArrived() const
    {
        int64_t sum = 0;
        for (int64_t arrived : m_aArrived)
            sum += arrived;
        return sum;
    }

    CTestFolder m_Folder;
    CRecordingHandler m_ServerManager;
    std::unique_ptr<CNetServer> m_pServer;
    std::vector<int> m_aServerThreads;
    std::vector<std::unique_ptr<CRecordingHandler>> m_aManagers;
    std::vector<std::unique_ptr<CNetClient>> m_aClients;
    std::vector<int64_t> m_aSent = std::vector<int64_t>(Players, 0);
    std::vector<int64_t> m_aArrived = std::vector<int64_t>(Players, 0);
    int64_t m_iStrangersTaken = 0;
    bool m_bUp = false;
};

// Runs frames until the time has passed; the frames' count.
int64_t RunFrames(CGame& game, std::chrono::duration<double> seconds, int32_t iEach)
{
    const auto start = CSteadyClock::now();
    int64_t frames = 0;
    for (auto next = start; CSteadyClock::now() - start < seconds; ++frames)
    {
        game.Frame(iEach);
        next += std::chrono::duration_cast<CSteadyClock::duration>(FrameTime);
        std::this_thread::sleep_until(next);
    }
    return frames;
}

// Args: strangers' datagrams a second (0: as fast as they go), their payload's bytes, the server
// bound to every address (1) or to 127.0.0.1 (0), the receive buffer asked for the game port in
// KB (0: the engine's own; 208 is what most systems cap it at, net.core.rmem_max), and threads
// that keep the machine busy meanwhile.
void Flood(benchmark::State& state)
{
    const int32_t rate = int32_t(state.range(0));
    const int32_t bytes = int32_t(state.range(1));
    const bool bEveryAddress = state.range(2) != 0;
    const int32_t buffer = int32_t(state.range(3)) * 1024;
    const int32_t busy = int32_t(state.range(4));
    CConsole::Instance().Clear();
    CGame game(bEveryAddress, buffer);
    if (!game.m_bUp)
    {
        state.SkipWithError("the players did not join");
        return;
    }
    CNetServer& server = *game.m_pServer;
    const double seconds = RunSeconds();
    double drained = 0.0, sent = 0.0, drops = 0.0, lost = 0.0, cpu = 0.0, perWake = 0.0;
    for (auto _ : state)
    {
        CFlood flood(game.GamePort(), bytes, rate);
        const int64_t read0 = server.GetGamePortDatagrams(), drops0 = server.GetGamePortDrops();
        const int64_t wakes0 = server.GetGamePortWakes();
        const int64_t cpu0 = ThreadsCpuNs(game.m_aServerThreads);
        const int64_t playersSent0 = game.PlayersSent(), playersArrived0 = game.PlayersArrived();
        auto machine = std::make_unique<CBusyMachine>(busy);
        const auto start = CSteadyClock::now();
        flood.Start();
        RunFrames(game, std::chrono::duration<double>(seconds), PlayersAFrame);
        flood.Stop();
        machine.reset();
        const double elapsed = std::chrono::duration<double>(CSteadyClock::now() - start).count();
        const int64_t read = server.GetGamePortDatagrams() - read0;
        const int64_t wakes = server.GetGamePortWakes() - wakes0;
        const int64_t cpuNs = ThreadsCpuNs(game.m_aServerThreads) - cpu0;
        // The players' last messages and the drops they tell of come in.
        RunFrames(game, std::chrono::milliseconds(300), 0);
        const int64_t playersSent = game.PlayersSent() - playersSent0;
        drained = double(read) / elapsed;
        sent = double(flood.Sent()) / elapsed;
        drops = double(server.GetGamePortDrops() - drops0) / elapsed;
        lost = playersSent
                   ? 100.0 * double(playersSent - (game.PlayersArrived() - playersArrived0)) / double(playersSent)
                   : 0.0;
        cpu = read ? double(cpuNs) / 1000.0 / double(read) : 0.0;
        perWake = wakes ? double(read) / double(wakes) : 0.0;
        state.SetIterationTime(elapsed);
    }
    state.counters["drained/s"] = drained;
    state.counters["sent/s"] = sent;
    state.counters["system drops/s"] = drops;
    state.counters["players lost %"] = lost;
    state.counters["worker us/datagram"] = cpu;
    state.counters["datagrams/wake"] = perWake;
}
BENCHMARK(Flood)
    ->ArgNames({"rate", "bytes", "any", "rcvbuf_kb", "busy"})
    ->Args({0, 100, 0, 0, 0})
    ->Args({0, 100, 1, 0, 0})
    ->Args({0, 1000, 1, 0, 0})
    ->Args({60000, 100, 1, 0, 0})
    ->Args({60000, 1000, 1, 0, 0})
    ->Args({60000, 100, 1, 208, 0})
    ->Args({60000, 1000, 1, 208, 0})
    ->Args({60000, 100, 1, 208, 16})
    ->Args({60000, 1000, 1, 208, 16})
    ->Args({60000, 100, 1, 0, 16})
    ->Args({60000, 1000, 1, 0, 16})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The worker's own cost for each datagram, without the machine's scheduling in it: 2,048
// strangers' free packets wait at the game port of a server run by this thread (no worker
// thread), and its cycles read them all; the level takes what waits after each round. Args: the
// payload's bytes, the server bound to every address (1) or to 127.0.0.1 (0). Gives the processor
// time for each datagram (its inverse is what one core drains at most).
void DrainWaiting(benchmark::State& state)
{
    const int32_t bytes = int32_t(state.range(0));
    CTestFolder folder;
    CNetOptions options = ManualOptions();
    options.m_sBindHost = state.range(1) != 0 ? "" : "127.0.0.1";
    CNetServer server(0, 0, "", 0, options);
    const CNetAddress gamePort = Loopback(server.GetBoundGamePort());
    std::vector<std::unique_ptr<CRawPeer>> strangers;
    for (int32_t i = 0; i < Strangers; ++i)
        strangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(2 + i)).c_str()));
    CBytes packet = FreePacket(CBytes(size_t(bytes), 0x33));
    std::vector<CDatagram> batch(SendBatch);
    for (CDatagram& datagram : batch)
    {
        datagram.m_pData = packet.data();
        datagram.m_iLength = int32_t(packet.size());
        datagram.m_Address = gamePort;
    }
    constexpr int32_t Round = 2048;
    CFreeMessageRecord record;
    int64_t read = 0, cpuNs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int32_t sent = 0, next = 0; sent < Round; sent += SendBatch, next = (next + 1) % Strangers)
            strangers[size_t(next)]->Socket().SendMany(batch.data(), SendBatch);
        const int64_t before = server.GetGamePortDatagrams();
        timespec start {}, end {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        state.ResumeTiming();
        while (server.GetGamePortDatagrams() - before < Round)
            server.RunCycle();
        state.PauseTiming();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        cpuNs += (int64_t(end.tv_sec) - int64_t(start.tv_sec)) * 1000000000 + (end.tv_nsec - start.tv_nsec);
        read += server.GetGamePortDatagrams() - before;
        while (server.PopFreeMessage(record))
        {
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(read);
    state.counters["cpu ns/datagram"] = read ? double(cpuNs) / double(read) : 0.0;
    state.counters["system drops"] = double(server.GetGamePortDrops());
}
BENCHMARK(DrainWaiting)->ArgNames({"bytes", "any"})->Args({100, 0})->Args({100, 1})->Args({1000, 1});

// The same game with no flood: a free message from each player every 100th frame. The worker's
// processor time a second, in microseconds: a worker that spins shows a million.
void Idle(benchmark::State& state)
{
    CGame game(true);
    if (!game.m_bUp)
    {
        state.SkipWithError("the players did not join");
        return;
    }
    const double seconds = RunSeconds();
    double cpu = 0.0;
    for (auto _ : state)
    {
        const int64_t cpu0 = ThreadsCpuNs(game.m_aServerThreads);
        const auto start = CSteadyClock::now();
        for (int32_t round = 0; CSteadyClock::now() - start < std::chrono::duration<double>(seconds); ++round)
            RunFrames(game, FrameTime, round % 100 == 0 ? 1 : 0);
        const double elapsed = std::chrono::duration<double>(CSteadyClock::now() - start).count();
        cpu = double(ThreadsCpuNs(game.m_aServerThreads) - cpu0) / 1000.0 / elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["worker us/s"] = cpu;
}
BENCHMARK(Idle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
