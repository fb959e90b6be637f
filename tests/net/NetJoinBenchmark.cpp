// What a client's join and a level's delete cost when the server holds many replicated objects of
// a game's Java class (NetCrowd: a constructor, OnCreate and four replicated fields; another class
// with PINWHEEL_JOIN_CLASS). For each N, over loopback links in this process:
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
// large join takes are mostly waits for resends. Built, not run by the tests:
//   build/tests/net/net_join_benchmark [--gtest_filter=...]  (PINWHEEL_JOIN_COUNTS=1000,10000,50000)
#include "ReplicationTestSupport.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

    // One frame as Frame() runs it, each side timed; the test clock moves on far enough for
    // datagrams lost to a full socket buffer to be sent again.
    CFrameTimes TimedFrame()
    {
        CFrameTimes times;
        const float seconds = 0.05f;
        CSteady::time_point start = CSteady::now();
        m_pServer->Receive();
        m_pServer->ResetBudgets(seconds);
        m_pServer->Send(m_fLastTime);
        times.m_fServerMs = MsSince(start);
        for (auto& client : m_apClients)
        {
            Carry(*client->m_pServerLink, *client->m_pLink);
            start = CSteady::now();
            client->m_pManager->Receive();
            client->m_pManager->ResetBudgets(seconds);
            client->m_pManager->Send(m_fLastTime);
            times.m_fClientMs += MsSince(start);
            Carry(*client->m_pLink, *client->m_pServerLink);
        }
        m_Clock.Advance(100);
        m_fLastTime = m_fTime;
        m_fTime += seconds;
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
}  // namespace
