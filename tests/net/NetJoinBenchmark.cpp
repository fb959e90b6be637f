// What a client's join costs when the server holds many replicated objects: the server makes N
// objects (NetPlain, each relevant, one int field set), then a client joins over loopback links in
// this process and frames run until the client holds every object and the server has every spawn
// confirmed. Printed for each N: the time the server took to make them, the join's frames, their
// whole time and the time of the two managers' frames alone (without carrying the datagrams), the
// longest frame of each side, and a frame of each side once the join is over. The links send a
// join's burst at once and lose what the receiving socket cannot hold: the frames (each moving
// the test clock on by 100 ms) that a large join takes are mostly waits for resends. Built, not
// run by the tests:
//   build/tests/net/net_join_benchmark [--gtest_filter=...]  (PINWHEEL_JOIN_COUNTS=1000,10000,50000)
#include "ReplicationTestSupport.h"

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

class CJoinBenchmark : public CReplicationVmTest
{
protected:
    struct CFrameTimes
    {
        double m_fServerMs = 0.0;
        double m_fClientMs = 0.0;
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

    bool Joined(int32_t count)
    {
        if (m_apClients.empty() || m_apClients[0]->m_pManager->GetObjectCount() != size_t(count))
            return false;
        for (const CReplicationQueueEntry& entry : m_pServer->GetQueue(0))
            if (!entry.m_pState->GetClient(0).m_bNetSpawned)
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
};

TEST_F(CJoinBenchmark, JoinTime)
{
    std::printf("%8s %10s %7s %10s %10s %12s %12s %12s %12s\n", "objects", "make ms", "frames", "join ms", "frames ms",
                "longest srv", "longest cli", "after srv", "after cli");
    bool first = true;
    for (int32_t count : Counts())
    {
        if (!first)
            Restart();
        first = false;
        CSteady::time_point start = CSteady::now();
        for (int32_t i = 0; i < count; ++i)
            ASSERT_NE(Spawn("NetPlain"), nullptr);
        const double makeMs = MsSince(start);
        TimedFrame();  // the server's first frame, alone

        start = CSteady::now();
        AddClient(1);
        int32_t frames = 0;
        double longestServer = 0.0;
        double longestClient = 0.0;
        double framesMs = 0.0;
        while (!Joined(count) && frames < 400)
        {
            const CFrameTimes times = TimedFrame();
            longestServer = std::max(longestServer, times.m_fServerMs);
            longestClient = std::max(longestClient, times.m_fClientMs);
            framesMs += times.m_fServerMs + times.m_fClientMs;
            ++frames;
        }
        const double joinMs = MsSince(start);
        EXPECT_TRUE(Joined(count)) << count << " objects: the client holds "
                                   << m_apClients[0]->m_pManager->GetObjectCount();
        CFrameTimes after;
        const int32_t afterFrames = 5;
        for (int32_t i = 0; i < afterFrames; ++i)
        {
            const CFrameTimes times = TimedFrame();
            after.m_fServerMs += times.m_fServerMs / afterFrames;
            after.m_fClientMs += times.m_fClientMs / afterFrames;
        }
        std::printf("%8d %10.1f %7d %10.1f %10.1f %12.1f %12.1f %12.2f %12.2f\n", count, makeMs, frames, joinMs,
                    framesMs, longestServer, longestClient, after.m_fServerMs, after.m_fClientMs);
        std::fflush(stdout);
    }
}
}  // namespace
