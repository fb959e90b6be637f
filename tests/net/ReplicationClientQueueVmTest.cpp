// A client's send queue as a game's Java sees it: the order of OnReplicateClient calls, frame
// after frame, when objects whose class has no OnReplicateClient sit among those that have it and
// gain it or lose it through their State, when the byte budget stops a frame's walk, and when a
// class's priority changes. The client holds such objects out of its walk; the calls come as if
// every object were walked.
#include "ReplicationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace
{
class CClientQueueTest : public CReplicationVmTest
{
protected:
    CReplicationManager& Client() { return *m_apClients[0]->m_pManager; }
    CGSObject* Copy(CGSObject* object) { return OnClient(0, object->GetObjectNumber()); }

    static std::string Call(CGSObject* object)
    {
        return "OnReplicateClient " + std::to_string(object->GetObjectNumber());
    }
    static std::string StateCall(CGSObject* object)
    {
        return "state OnReplicateClient " + std::to_string(object->GetObjectNumber());
    }

    // The OnReplicateClient calls recorded since the last take, in order, joined with ";".
    std::string TakeClientCalls()
    {
        std::istringstream calls(TakeJavaCalls());
        std::string call;
        std::string kept;
        while (std::getline(calls, call, ';'))
            if (call.find("OnReplicateClient") != std::string::npos)
                kept += (kept.empty() ? "" : ";") + call;
        return kept;
    }

    void Enter(CGSObject* idle) { CallJava(Copy(idle)->GetPeer(), "EnterClientState", "()V"); }
    void Leave(CGSObject* idle) { CallJava(Copy(idle)->GetPeer(), "LeaveState", "()V"); }

    // The caller's copy puts the idle object's copy into a NetClientState in its next call.
    void GiveStateInCall(CGSObject* caller, CGSObject* idle)
    {
        JNIEnv* env = Env();
        jclass callerClass = env->GetObjectClass(Copy(caller)->GetPeer());
        env->SetObjectField(Copy(caller)->GetPeer(), env->GetFieldID(callerClass, "stateFor", "LNetIdle;"),
                            Copy(idle)->GetPeer());
        env->DeleteLocalRef(callerClass);
    }
};

std::string Calls(std::initializer_list<std::string> calls)
{
    std::string joined;
    for (const std::string& call : calls)
        joined += (joined.empty() ? "" : ";") + call;
    return joined;
}

TEST_F(CClientQueueTest, AStateThatAnswersOnReplicateClientBringsItsObjectInAtItsPlaceAndLeavingItTakesItOut)
{
    AddClient(1);
    // The callers (net priority 2) come before the idle objects (1), each kind in the order made.
    CGSObject* c1 = Spawn("NetCaller");
    CGSObject* i1 = Spawn("NetIdle");
    CGSObject* c2 = Spawn("NetCaller");
    CGSObject* i2 = Spawn("NetIdle");
    Settle();
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2)}));
    EXPECT_EQ(Client().GetParkedCount(0), 2u);
    EXPECT_EQ(Client().GetHeldCount(0), 4u);

    // Between frames.
    Enter(i2);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i2)}));
    Enter(i1);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i1), StateCall(i2)}));
    Leave(i2);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i1)}));
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i1)}));
    EXPECT_EQ(Client().GetParkedCount(0), 1u);

    // Inside the walk, by a call before its place: called in the same frame.
    GiveStateInCall(c1, i2);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i1), StateCall(i2)}));
    Leave(i1);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i2)}));
    EXPECT_EQ(Client().GetParkedCount(0), 1u);
}

TEST_F(CClientQueueTest, AnObjectBroughtInBehindTheWalkIsCalledFromTheNextFrameAndAPriorityChangeKeepsEveryPlace)
{
    AddClient(1);
    CGSObject* i1 = Spawn("NetIdle");
    CGSObject* i2 = Spawn("NetIdle");
    CGSObject* c1 = Spawn("NetCaller");
    CGSObject* c2 = Spawn("NetCaller");
    // The idle objects above the callers: their places come first.
    CallJava(i1->GetPeer(), "SetNetPriority", "(F)V", 3.0);
    Settle();
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2)}));

    // The walk has passed i1's place when c2 brings it in: this frame served it without a call.
    GiveStateInCall(c2, i1);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2)}));
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({StateCall(i1), Call(c1), Call(c2)}));

    // Back below the callers: the next frame walks in the old order, the one after in the new;
    // i2, held out meanwhile, comes in at its new place.
    CallJava(i1->GetPeer(), "SetNetPriority", "(F)V", 1.0);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({StateCall(i1), Call(c1), Call(c2)}));
    Enter(i2);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2), StateCall(i1), StateCall(i2)}));
}

TEST_F(CClientQueueTest, AWalkTheBudgetStopsLeavesTheObjectsHeldOutBehindItWaitingAsTheRest)
{
    AddClient(1);
    CGSObject* c1 = Spawn("NetCaller");
    CGSObject* c2 = Spawn("NetCaller");
    CGSObject* i1 = Spawn("NetIdle");
    Spawn("NetIdle");
    Settle();
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c1), Call(c2)}));

    // A frame of 2^-23 seconds gives the client 512 bytes: c1's two messages spend them, and the
    // walk stops there. What it did not reach waited a frame: its priority doubles, and c1,
    // served, goes behind it.
    SetJavaInt(Copy(c1), "nMessages", 2);
    Frame(std::ldexp(1.0f, -23), 0.05f);
    EXPECT_EQ(TakeClientCalls(), Call(c1));
    SetJavaInt(Copy(c1), "nMessages", 0);
    Enter(i1);
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c2), StateCall(i1), Call(c1)}));
    // Served whole again: each by its class's priority, ties as they stood.
    Frame();
    EXPECT_EQ(TakeClientCalls(), Calls({Call(c2), Call(c1), StateCall(i1)}));
}

// The client walks the objects that answer OnReplicateClient, not the many that do not.
TEST_F(CClientQueueTest, ObjectsWithNothingToDoCostTheClientsFramesNoWalk)
{
    AddClient(1);
    constexpr int32_t Idle = 300;
    for (int32_t i = 0; i < Idle; ++i)
        Spawn("NetIdle");
    CGSObject* c1 = Spawn("NetCaller");
    Settle();
    Frame();
    TakeJavaCalls();
    ASSERT_EQ(Client().GetObjectCount(), size_t(Idle + 1));
    EXPECT_EQ(Client().GetParkedCount(0), size_t(Idle));
    const uint64_t before = Client().GetQueue(0).GetSteps();
    constexpr int32_t Frames = 10;
    for (int32_t i = 0; i < Frames; ++i)
        Frame();
    EXPECT_LE(Client().GetQueue(0).GetSteps() - before, uint64_t(4 * Frames));
    std::string expected;
    for (int32_t i = 0; i < Frames; ++i)
        expected += (i ? ";" : "") + Call(c1);
    EXPECT_EQ(TakeClientCalls(), expected);
}
}  // namespace
