// What a client's join and a level's delete cost when the server holds many replicated objects of
// a game's Java class (NetCrowd: a constructor, OnCreate and four replicated fields; another class
// with PINWHEEL_JOIN_CLASS). Over loopback links in this process, for each N:
//
// JoinAndDelete, a join spread over frames as the links bring it:
// - make: the server makes N objects;
// - join: a client joins, and frames run until it holds every object and the server has every
//   spawn confirmed;
// - delete: the server's level deletes them all from Java (NetLevel.DeleteCrowd, each object's
//   delete()), and frames run until neither side holds any;
// - again: the server makes N more, frames run until the client holds them, and the two levels are
//   deleted with their objects (the client's first).
// Printed for each phase: its frames, the cost per object of all of them and the longest frame of
// each side (the managers' frames alone, without carrying the datagrams) with its cost per object
// (and, on the client, per object that came or went in that frame); for the delete also the Java
// call alone, and the time each level's delete took. The links send a burst at once and lose what
// the receiving socket cannot hold: the frames (each moving the test clock on by 100 ms) that a
// large join takes are mostly waits for resends.
//
// OneFrameJoin, a join whose spawns all land in one client frame (a client that was busy while its
// link took them in), for NetCrowd and for NetCrowdClient (the same with OnReplicateClient; one class
// alone with PINWHEEL_JOIN_CLASS):
// - make: the server makes N objects, timed per object;
// - the server's frames run, its datagrams carried, until its link has every spawn confirmed
//   by the client's link; the client's manager runs no frame meanwhile;
// - the client's one frame that takes them all: its whole time, per object spawned in it, and
//   that cost over the server's to make one;
// - frames until the join is done, and the longest client frame of the join;
// - steady: frames of both sides holding the N objects, nothing changing: the client's mean and
//   longest frame;
// - the server's level deletes them all (NetLevel.DeleteCrowd), its frames run until the client's
//   link holds every delete, and the client's one frame that takes them all is timed.
// Each one-frame client frame is printed with the processor time of the thread (user and system)
// and the pages it touched for the first time (minor faults): on a loaded machine the wall time
// holds waits for a processor too.
// With PINWHEEL_CONSOLE_STDOUT=1 the console's lines go to standard output too, as in the game.
// Built, not run by the tests:
//   build/tests/net/net_join_benchmark [--gtest_filter=...]  (PINWHEEL_JOIN_COUNTS=1000,10000,50000)
#include "ReplicationTestSupport.h"

#include "core/Log.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
using CSteady = std::chrono::steady_clock;

double MsSince(CSteady::time_point start)
{
    return std::chrono::duration<double, std::milli>(CSteady::now() - start).count();
}

std::vector<int32_t> Counts()
{
    std::vector<int32_t> counts;
    const char* text = std::getenv("PINWHEEL_JOIN_COUNTS");
    std::istringstream list(text ? text : "1000,10000,50000");
    std::string item;
    while (std::getline(list, item, ','))
        if (int32_t count = std::atoi(item.c_str()); count > 0)
            counts.push_back(count);
    return counts;
}

// The calling thread's processor time and page faults, and the wall clock.
struct SUsage
{
    CSteady::time_point m_Wall = CSteady::now();
    double m_fUserMs = 0.0;
    double m_fSystemMs = 0.0;
    long m_iMinorFaults = 0;

    static SUsage Now()
    {
        SUsage usage;
        rusage counts {};
        getrusage(RUSAGE_THREAD, &counts);
        const auto ms = [](const timeval& time) { return 1000.0 * double(time.tv_sec) + double(time.tv_usec) / 1000.0; };
        usage.m_fUserMs = ms(counts.ru_utime);
        usage.m_fSystemMs = ms(counts.ru_stime);
        usage.m_iMinorFaults = counts.ru_minflt;
        usage.m_Wall = CSteady::now();
        return usage;
    }
};

// What one frame took: wall, user and system time and pages first touched.
struct SFrameUsage
{
    double m_fWallMs = 0.0;
    double m_fUserMs = 0.0;
    double m_fSystemMs = 0.0;
    long m_iMinorFaults = 0;

    static SFrameUsage Between(const SUsage& start, const SUsage& end)
    {
        return {std::chrono::duration<double, std::milli>(end.m_Wall - start.m_Wall).count(),
                end.m_fUserMs - start.m_fUserMs, end.m_fSystemMs - start.m_fSystemMs,
                end.m_iMinorFaults - start.m_iMinorFaults};
    }

    void Print(const char* what, size_t objects) const
    {
        std::printf("  %s: %.1f ms (%.2f us per object; processor: user %.1f ms, system %.1f ms; %ld pages first "
                    "touched, %.1f an object)\n",
                    what, m_fWallMs, objects ? 1000.0 * m_fWallMs / double(objects) : 0.0, m_fUserMs, m_fSystemMs,
                    m_iMinorFaults, objects ? double(m_iMinorFaults) / double(objects) : 0.0);
    }
};

std::string ClassName()
{
    const char* name = std::getenv("PINWHEEL_JOIN_CLASS");
    return name && *name ? name : "NetCrowd";
}

class CJoinBenchmark : public CReplicationVmTest
{
protected:
    struct CFrameTimes
    {
        double m_fServerMs = 0.0;
        double m_fClientMs = 0.0;
    };

    struct CPhase
    {
        int32_t m_iFrames = 0;
        double m_fLongestServerMs = 0.0;
        double m_fLongestClientMs = 0.0;
        double m_fTotalMs = 0.0;  // both sides, every frame
        size_t m_uLongestClientObjects = 0;  // objects the client made or deleted in its longest frame
    };

    // The server's receive, budgets and send, and the console's echo written as the frame's end
    // writes it, timed.
    double ServerFrameMs(float fSeconds)
    {
        const CSteady::time_point start = CSteady::now();
        m_pServer->Receive();
        m_pServer->ResetBudgets(fSeconds);
        m_pServer->Send(m_fLastTime);
        FlushConsoleEcho();
        return MsSince(start);
    }

    // The same of a client; the datagrams are carried both ways round it.
    SFrameUsage ClientFrame(CClientSide& client, float fSeconds)
    {
        Carry(*client.m_pServerLink, *client.m_pLink);
        const SUsage start = SUsage::Now();
        client.m_pManager->Receive();
        client.m_pManager->ResetBudgets(fSeconds);
        client.m_pManager->Send(m_fLastTime);
        FlushConsoleEcho();
        const SFrameUsage usage = SFrameUsage::Between(start, SUsage::Now());
        Carry(*client.m_pLink, *client.m_pServerLink);
        return usage;
    }

    double ClientFrameMs(CClientSide& client, float fSeconds) { return ClientFrame(client, fSeconds).m_fWallMs; }

    // The two frames measured, each a function of its own for a profiler to pick out
    // (valgrind --tool=callgrind --toggle-collect='*CJoinBenchmark::SpawnFrame*').
    __attribute__((noinline)) SFrameUsage SpawnFrame(CClientSide& client) { return ClientFrame(client, 0.05f); }
    __attribute__((noinline)) SFrameUsage DeleteFrame(CClientSide& client) { return ClientFrame(client, 0.05f); }

    // The test clock moves on far enough for datagrams lost to a full socket buffer to be sent
    // again.
    void NextFrame(float fSeconds)
    {
        m_Clock.Advance(100);
        m_fLastTime = m_fTime;
        m_fTime += fSeconds;
    }

    // One frame as Frame() runs it, each side timed.
    CFrameTimes TimedFrame()
    {
        const float seconds = 0.05f;
        CFrameTimes times;
        times.m_fServerMs = ServerFrameMs(seconds);
        for (auto& client : m_apClients)
            times.m_fClientMs += ClientFrameMs(*client, seconds);
        NextFrame(seconds);
        return times;
    }

    template <class TDone> CPhase FramesUntil(TDone done)
    {
        CPhase phase;
        while (!done() && phase.m_iFrames < 400)
        {
            const size_t before = m_apClients[0]->m_pManager->GetObjectCount();
            const CFrameTimes times = TimedFrame();
            const size_t after = m_apClients[0]->m_pManager->GetObjectCount();
            phase.m_fLongestServerMs = std::max(phase.m_fLongestServerMs, times.m_fServerMs);
            if (times.m_fClientMs > phase.m_fLongestClientMs)
                phase.m_uLongestClientObjects = after > before ? after - before : before - after;
            phase.m_fLongestClientMs = std::max(phase.m_fLongestClientMs, times.m_fClientMs);
            phase.m_fTotalMs += times.m_fServerMs + times.m_fClientMs;
            ++phase.m_iFrames;
        }
        return phase;
    }

    // The client holds count objects and the server has each of them confirmed.
    bool Joined(size_t count)
    {
        if (m_apClients.empty() || m_apClients[0]->m_pManager->GetObjectCount() != count ||
            m_pServer->GetObjectCount() != count)
            return false;
        for (const CReplicationQueueEntry& entry : m_pServer->GetQueue(0))
            if (!entry.m_pState->IsRemoved() && !entry.m_pState->GetClient(0).m_bNetSpawned)
                return false;
        return true;
    }

    // The server has spawned count objects on the first client and its link has them all
    // confirmed by the client's link.
    bool SpawnsHeld(size_t count)
    {
        size_t spawned = 0;
        for (const CReplicationQueueEntry& entry : m_pServer->GetQueue(0))
            spawned += !entry.m_pState->IsRemoved() && entry.m_pState->GetClient(0).m_bSpawned;
        return spawned == count && m_apClients[0]->m_pServerLink->GetOutgoingCount() == 0;
    }

    // Server frames, each with its datagrams carried to the first client's link, until that link
    // holds all the server sent; the client's manager runs no frame. How many frames.
    template <class TDone> int32_t ServerFramesUntil(TDone done)
    {
        int32_t frames = 0;
        for (; !done() && frames < 400; ++frames)
        {
            ServerFrameMs(0.05f);
            Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink);
            NextFrame(0.05f);
        }
        return frames;
    }

    bool Make(int32_t count)
    {
        const std::string name = ClassName();
        for (int32_t i = 0; i < count; ++i)
            if (!Spawn(name.c_str()))
                return false;
        return true;
    }

    // The server's level, its manager and the client go; a new server level and manager come.
    void Restart()
    {
        TearDown();
        m_pServerLevel = NewLevel("server");
        m_pServer = std::make_unique<CReplicationManager>(*m_pServerLevel, *m_pServerLevel, true);
        m_pServer->SetClock(m_Clock);
        TakeJavaCalls();
    }

    static void Print(const char* what, const CPhase& phase, int32_t count)
    {
        std::printf("  %-8s %4d frames, %6.2f us/object in all; longest frame: server %7.1f ms (%5.2f us/object), "
                    "client %7.1f ms (%5.2f us/object; %zu objects came or went in it, %5.2f us each)\n",
                    what, phase.m_iFrames, 1000.0 * phase.m_fTotalMs / count, phase.m_fLongestServerMs,
                    1000.0 * phase.m_fLongestServerMs / count, phase.m_fLongestClientMs,
                    1000.0 * phase.m_fLongestClientMs / count, phase.m_uLongestClientObjects,
                    phase.m_uLongestClientObjects ? 1000.0 * phase.m_fLongestClientMs / double(phase.m_uLongestClientObjects)
                                                  : 0.0);
    }
};

TEST_F(CJoinBenchmark, JoinAndDelete)
{
    KeepFreedHeap();  // as the game program does
    std::printf("class %s\n", ClassName().c_str());
    bool first = true;
    for (int32_t count : Counts())
    {
        if (!first)
            Restart();
        first = false;
        const size_t n = size_t(count);
        CSteady::time_point start = CSteady::now();
        ASSERT_TRUE(Make(count)) << ClassName() << " could not be made";
        const double makeMs = MsSince(start);
        TimedFrame();  // the server's first frame, alone

        AddClient(1);
        const CPhase join = FramesUntil([&] { return Joined(n); });
        EXPECT_TRUE(Joined(n)) << count << " objects: the client holds "
                               << m_apClients[0]->m_pManager->GetObjectCount();

        start = CSteady::now();
        CallJava(m_pServerLevel->GetPeer(), "DeleteCrowd", "()V");
        const double deleteCallMs = MsSince(start);
        const CPhase deletion = FramesUntil([&] {
            return m_apClients[0]->m_pManager->GetObjectCount() == 0 && m_pServer->GetObjectCount() == 0;
        });
        EXPECT_EQ(m_apClients[0]->m_pManager->GetObjectCount(), 0u);
        EXPECT_EQ(m_pServer->GetObjectCount(), 0u);

        ASSERT_TRUE(Make(count));
        const CPhase again = FramesUntil([&] { return Joined(n); });
        EXPECT_TRUE(Joined(n));
        start = CSteady::now();
        m_apClients[0]->m_pManager.reset();
        delete m_apClients[0]->m_pLevel;
        m_apClients[0]->m_pLevel = nullptr;
        const double clientLevelMs = MsSince(start);
        start = CSteady::now();
        m_pServer.reset();
        delete m_pServerLevel;
        m_pServerLevel = nullptr;
        const double serverLevelMs = MsSince(start);
        m_apClients.clear();

        std::printf("%d objects: made in %.1f ms\n", count, makeMs);
        Print("join", join, count);
        Print("delete", deletion, count);
        std::printf("  %-8s the Java call %.1f ms (%.2f us/object)\n", "", deleteCallMs, 1000.0 * deleteCallMs / count);
        Print("again", again, count);
        std::printf("  %-8s client level %.1f ms (%.2f us/object), server level %.1f ms (%.2f us/object)\n",
                    "levels", clientLevelMs, 1000.0 * clientLevelMs / count, serverLevelMs,
                    1000.0 * serverLevelMs / count);
        std::fflush(stdout);
    }
}

TEST_F(CJoinBenchmark, OneFrameJoin)
{
    KeepFreedHeap();  // as the game program does
    // The game echoes the console with PINWHEEL_CONSOLE_STDOUT=1: a join's lines are then written.
    const char* echo = std::getenv("PINWHEEL_CONSOLE_STDOUT");
    SetConsoleEcho(echo && std::string(echo) == "1");
    std::vector<std::string> names = {"NetCrowd", "NetCrowdClient"};
    if (const char* only = std::getenv("PINWHEEL_JOIN_CLASS"); only && *only)
        names = {only};
    bool first = true;
    for (const std::string& className : names)
        for (int32_t count : Counts())
        {
            if (!first)
                Restart();
            first = false;
            const char* name = className.c_str();
            const size_t n = size_t(count);
            size_t heap = GetHeapBytesInUse();
            CSteady::time_point start = CSteady::now();
            for (int32_t i = 0; i < count; ++i)
                ASSERT_TRUE(Spawn(name)) << name << " could not be made";
            const double makeUs = 1000.0 * MsSince(start) / count;
            const double makeBytes = (double(GetHeapBytesInUse()) - double(heap)) / count;
            TimedFrame();  // the server's first frame, alone

            AddClient(1);
            const int32_t serverFrames = ServerFramesUntil([&] { return SpawnsHeld(n); });
            ASSERT_TRUE(SpawnsHeld(n)) << count << " spawns did not reach the client's link";
            CClientSide& client = *m_apClients[0];
            heap = GetHeapBytesInUse();
            const SFrameUsage spawnFrame = SpawnFrame(client);
            const double oneFrameMs = spawnFrame.m_fWallMs;
            const double spawnBytes = (double(GetHeapBytesInUse()) - double(heap)) / count;
            NextFrame(0.05f);
            const size_t spawned = client.m_pManager->GetObjectCount();
            EXPECT_EQ(spawned, n) << "the spawns did not all land in one client frame";
            const double spawnUs = spawned ? 1000.0 * oneFrameMs / double(spawned) : 0.0;
            const CPhase rest = FramesUntil([&] { return Joined(n); });
            EXPECT_TRUE(Joined(n)) << count << " objects: the client holds " << client.m_pManager->GetObjectCount();

            constexpr int32_t SteadyFrames = 50;
            double clientTotalMs = 0.0;
            double clientLongestMs = 0.0;
            double serverTotalMs = 0.0;
            for (int32_t i = 0; i < SteadyFrames; ++i)
            {
                const CFrameTimes times = TimedFrame();
                clientTotalMs += times.m_fClientMs;
                clientLongestMs = std::max(clientLongestMs, times.m_fClientMs);
                serverTotalMs += times.m_fServerMs;
            }

            // The server deletes them all; its deletes land in one client frame.
            CallJava(m_pServerLevel->GetPeer(), "DeleteCrowd", "()V");
            const int32_t deleteFrames = ServerFramesUntil([&] {
                return m_pServer->GetObjectCount() == 0 && client.m_pServerLink->GetOutgoingCount() == 0;
            });
            ASSERT_EQ(m_pServer->GetObjectCount(), 0u) << "the server did not delete its objects";
            const SFrameUsage deleteFrame = DeleteFrame(client);
            NextFrame(0.05f);
            EXPECT_EQ(client.m_pManager->GetObjectCount(), 0u) << "the deletes did not all land in one client frame";

            std::printf("%s, %d objects:\n", name, count);
            std::printf("  server makes one in %.2f us; after %d server frames its client takes every spawn in one "
                        "frame of %.1f ms: %.2f us per object spawned, %.2f times the make\n",
                        makeUs, serverFrames, oneFrameMs, spawnUs, makeUs > 0.0 ? spawnUs / makeUs : 0.0);
            std::printf("  heap taken for each object: %.0f bytes by the make, %.0f by the client's frame\n", makeBytes,
                        spawnBytes);
            std::printf("  the join's other %d frames: longest client frame %.1f ms; longest of the join %.1f ms\n",
                        rest.m_iFrames, rest.m_fLongestClientMs, std::max(oneFrameMs, rest.m_fLongestClientMs));
            std::printf("  steady, %d frames holding them: client %.3f ms a frame (longest %.3f ms), server %.3f ms\n",
                        SteadyFrames, clientTotalMs / SteadyFrames, clientLongestMs, serverTotalMs / SteadyFrames);
            spawnFrame.Print("the client's frame of every spawn", n);
            std::printf("  after %d server frames of the delete:\n", deleteFrames);
            deleteFrame.Print("the client's frame of every delete", n);
            std::fflush(stdout);
        }
    SetConsoleEcho(false);
}
}  // namespace
