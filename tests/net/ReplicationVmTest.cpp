// Replication between a server level and client levels in one process, over real links on
// loopback: spawns and their confirmation, relevance, the priority queues under a byte budget,
// field updates, deletes and connections coming and going, as a game's Java sees them.
#include "ReplicationTestSupport.h"

#include "core/Console.h"
#include "core/Log.h"
#include "net/ReplicationWire.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

using namespace ReplicationWire;

namespace
{
class CReplicationTest : public CReplicationVmTest
{
protected:
    // The NetBall's class number, as the server numbered it.
    int32_t BallClass() { return FindScriptClass("NetBall")->m_iReplicationClassNumber; }

    static std::vector<float> Priorities(const CReplicationQueue& queue)
    {
        std::vector<float> priorities;
        for (const CReplicationQueueEntry& entry : queue)
            priorities.push_back(entry.m_fPriority);
        return priorities;
    }
};

TEST_F(CReplicationTest, ASpawnGoesOutWithItsClassNameIsConfirmedAndFieldsFollowUntilTheyStopChanging)
{
    AddClient(1);
    EXPECT_EQ(TakeJavaCalls(), "server OnHostJoinGame 1");
    CGSObject* ball = Spawn("NetBall");
    ASSERT_NE(ball, nullptr);
    ASSERT_NE(ball->GetReplicationState(), nullptr);
    const int32_t id = ball->GetObjectNumber();
    SetJavaInt(ball, "iScore", 42);
    SetJavaFloat(ball, "fHeat", 1.5f);
    TakeJavaCalls();

    // The first frame of a level has no time, and so no budget: nothing goes.
    Frame(0.0f);
    EXPECT_TRUE(m_apClients[0]->m_aReceived.empty());

    // Spawned with the class name (the client knows no class yet); the owner flag is 0, the
    // server's own object. The client makes it with the same net id and confirms at once.
    Frame();
    ASSERT_EQ(m_apClients[0]->m_aReceived.size(), 1u);
    const CBytes& spawn = m_apClients[0]->m_aReceived[0];
    const CBytes expected = Join({Record({RecordNewClass, 7}), {'N', 'e', 't', 'B', 'a', 'l', 'l'}, Int32(BallClass()),
                                  Int32(id), Record({0, 0, 0})});
    EXPECT_EQ(CBytes(spawn.begin() + HeaderSize, spawn.end()), expected);
    CGSObject* copy = OnClient(0, id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLevel(), m_apClients[0]->m_pLevel);
    EXPECT_EQ(TakeJavaCalls(), "client1 OnCreate " + std::to_string(id) + " owner false;OnReplicateClient " +
                                   std::to_string(id));

    // The confirmation arrived: OnReplicateServer runs, bNetInit true the first time only, and
    // the fields that are not zero go out.
    Frame();
    EXPECT_EQ(TakeJavaCalls(), "OnReplicateServer " + std::to_string(id) +
                                   " init true spawned true owner false role 0;OnReplicateClient " +
                                   std::to_string(id));
    EXPECT_EQ(GetJavaInt(copy, "iScore"), 42);
    EXPECT_EQ(GetJavaFloat(copy, "fHeat"), 1.5f);
    // The server's own view is back after the handler: an object made outside a join is nobody's
    // (owner -1), one made for the server's own player (owner 0) is the server's.
    EXPECT_FALSE(GetJavaBoolean(ball, "bNetInit"));
    EXPECT_FALSE(GetJavaBoolean(ball, "bNetIsOwner"));
    EXPECT_EQ(ball->GetReplicationState()->GetOwner(), -1);

    Frame();
    EXPECT_EQ(TakeJavaCalls(), "OnReplicateServer " + std::to_string(id) +
                                   " init false spawned true owner false role 0;OnReplicateClient " +
                                   std::to_string(id));
    SetJavaInt(ball, "iScore", 43);
    Frame();
    EXPECT_EQ(GetJavaInt(copy, "iScore"), 43);
    EXPECT_TRUE(GetJavaBoolean(Spawn("NetBall", 0), "bNetIsOwner"));
    TakeJavaCalls();
}


TEST_F(CReplicationTest, QueuesAgeUnderAZeroBudgetAndTakeASecondEntryWhenRelevanceComesBack)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    const CReplicationQueue& queue = m_pServer->GetQueue(0);
    // Newly relevant: queued at ten times the class priority (2); a budget of 0 sends nothing
    // and doubles every waiting priority.
    ServerSend(0.0f);
    EXPECT_EQ(Priorities(queue), std::vector<float>({40.0f}));
    EXPECT_TRUE(m_apClients[0]->m_aReceived.empty());
    ServerSend(0.0f);
    EXPECT_EQ(Priorities(queue), std::vector<float>({80.0f}));
    // Relevance gone and back while the entry still waits: a second entry, behind the first.
    SetJavaBoolean(ball, "bRelevant", false);
    ServerSend(0.0f);
    SetJavaBoolean(ball, "bRelevant", true);
    ServerSend(0.0f);
    EXPECT_EQ(Priorities(queue), std::vector<float>({320.0f, 40.0f}));
    EXPECT_EQ(ball->GetReplicationState()->GetClient(0).m_iQueued, 2);
    // Both are served: one spawn, and both entries stay while the object is relevant.
    ServerSend();
    ASSERT_EQ(m_apClients[0]->m_aReceived.size(), 1u);
    EXPECT_EQ(RecordKinds(m_apClients[0]->m_aReceived[0]), std::vector<int>({RecordNewClass}));
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_TRUE(ConsoleText().find("out NewClass(NetBall,id " + std::to_string(BallClass()) + ",host 0)\n") !=
                std::string::npos);
}

TEST_F(CReplicationTest, AJoiningClientGetsTheClassNameWithEverySpawnOfTheClassUntilItConfirmsOne)
{
    AddClient(1);
    Spawn("NetBall");
    Spawn("NetBall");
    // The client takes nothing in yet: no confirmation comes back.
    ServerSend();
    ASSERT_EQ(m_apClients[0]->m_aReceived.size(), 1u);
    EXPECT_EQ(RecordKinds(m_apClients[0]->m_aReceived[0]), std::vector<int>({RecordNewClass, RecordNewClass}));
    Spawn("NetBall");
    ServerSend();
    ASSERT_EQ(m_apClients[0]->m_aReceived.size(), 1u);
    EXPECT_EQ(RecordKinds(m_apClients[0]->m_aReceived[0]), std::vector<int>({RecordNewClass}));
    EXPECT_EQ(FindScriptClass("NetBall")->GetClientFlags(), std::vector<uint8_t>({0}));
    // The client makes all three and confirms them; the server knows the class is known.
    Frame();
    Frame();
    EXPECT_EQ(m_apClients[0]->m_pManager->GetObjectCount(), 3u);
    EXPECT_EQ(FindScriptClass("NetBall")->GetClientFlags(), std::vector<uint8_t>({1}));
    CGSObject* fourth = Spawn("NetBall");
    ServerSend();
    ASSERT_FALSE(m_apClients[0]->m_aReceived.empty());
    EXPECT_EQ(RecordKinds(m_apClients[0]->m_aReceived[0])[0], RecordSpawnObject);
    EXPECT_TRUE(Contains(m_apClients[0]->m_aReceived[0],
                         Join({Record({RecordSpawnObject}), Int32(BallClass()), Int32(fourth->GetObjectNumber())})));
}

TEST_F(CReplicationTest, ADeletedObjectLeavesTheServerOnlyOnceEveryClientHasDroppedIt)
{
    AddClient(1);
    AddClient(2);
    CGSObject* ball = Spawn("NetBall");
    // Held by both clients without being shown there (not relevant, not to be deleted): its
    // queue entries are gone, and its delete must still go out.
    CGSObject* held = Spawn("NetBall");
    SetJavaBoolean(held, "bRelevant", false);
    SetJavaBoolean(held, "bDeleteIfNotRelevant", false);
    Settle();
    const int32_t id = ball->GetObjectNumber();
    const int32_t heldId = held->GetObjectNumber();
    ASSERT_NE(OnClient(0, id), nullptr);
    ASSERT_NE(OnClient(1, id), nullptr);
    ASSERT_NE(OnClient(1, heldId), nullptr);
    EXPECT_EQ(held->GetReplicationState()->GetClient(1).m_iQueued, 0);

    // GameObject.delete on the server: Java's OnDestroy at once, the object kept.
    ball->Delete();
    held->Delete();
    EXPECT_EQ(TakeJavaCalls(), "server OnDestroy " + std::to_string(id) + ";server OnDestroy " +
                                   std::to_string(heldId));
    ASSERT_EQ(m_pServer->FindObjectByNetId(id), ball);

    // Client 1 can take the deletes this frame, client 2 cannot.
    m_pServer->Receive();
    m_pServer->ResetBudgets(0.05f);
    m_pServer->GetConnection(1).m_uBudget = 0;
    m_pServer->Send(m_fTime);
    for (auto& client : m_apClients)
    {
        client->m_aReceived = Carry(*client->m_pServerLink, *client->m_pLink);
        client->m_pManager->Receive();
    }
    EXPECT_EQ(OnClient(0, id), nullptr);
    EXPECT_EQ(OnClient(0, heldId), nullptr);
    EXPECT_NE(OnClient(1, id), nullptr);
    EXPECT_EQ(m_pServer->FindObjectByNetId(id), ball);
    // The held object was queued anew at ten times the class priority, ahead of the other.
    EXPECT_EQ(TakeJavaCalls(), "client1 OnDestroy " + std::to_string(heldId) + ";client1 OnDestroy " +
                                   std::to_string(id));

    // The last client drops them: the server lets them go in the same send.
    ServerSend();
    m_apClients[1]->m_pManager->Receive();
    EXPECT_EQ(OnClient(1, id), nullptr);
    EXPECT_EQ(OnClient(1, heldId), nullptr);
    EXPECT_EQ(m_pServer->FindObjectByNetId(id), nullptr);
    EXPECT_EQ(m_pServer->FindObjectByNetId(heldId), nullptr);
    EXPECT_EQ(m_pServer->GetObjectCount(), 0u);
}

TEST_F(CReplicationTest, RemovingAConnectionMovesTheLastOnesRecordsIntoItsPlace)
{
    AddClient(1);
    AddClient(2);
    CGSObject* ball = Spawn("NetBall");
    Settle();
    AddClient(3);
    TakeJavaCalls();
    CReplicationState* state = ball->GetReplicationState();
    ASSERT_EQ(state->GetClientCount(), 3u);
    EXPECT_TRUE(state->GetClient(0).m_bNetSpawned);
    EXPECT_FALSE(state->GetClient(2).m_bSpawned);
    EXPECT_EQ(FindScriptClass("NetBall")->GetClientFlags(), std::vector<uint8_t>({1, 1, 0}));

    DropClient(0);
    EXPECT_EQ(TakeJavaCalls(), "server OnHostLeftGame 1;client1 OnServerDown");
    ASSERT_EQ(m_pServer->GetConnectionCount(), 2u);
    EXPECT_EQ(m_pServer->GetConnection(0).m_iClientId, 3);
    EXPECT_EQ(m_pServer->GetConnection(1).m_iClientId, 2);
    ASSERT_EQ(state->GetClientCount(), 2u);
    EXPECT_FALSE(state->GetClient(0).m_bSpawned);
    EXPECT_TRUE(state->GetClient(1).m_bNetSpawned);
    EXPECT_EQ(FindScriptClass("NetBall")->GetClientFlags(), std::vector<uint8_t>({0, 1}));
    // An id no connection has changes nothing.
    m_pServer->RemoveConnection(9);
    EXPECT_EQ(m_pServer->GetConnectionCount(), 2u);

    // Client 3 now gets the object, with the class name.
    Settle();
    ASSERT_NE(OnClient(2, ball->GetObjectNumber()), nullptr);
    EXPECT_EQ(FindScriptClass("NetBall")->GetClientFlags(), std::vector<uint8_t>({1, 1}));
}

TEST_F(CReplicationTest, FieldsAtZeroAfterASpawnGoOnlyInAlwaysSetsAndUnchangedSetsLeaveNoBytes)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    SetJavaBoolean(ball, "bNetIsPlayer", true);
    const int32_t id = ball->GetObjectNumber();
    Frame(0.0f);
    Frame();
    Frame();
    // The first update after the confirmation. Plain set 0: every field is 0, nothing goes.
    // Reliable set 1: of the native fields only the rotation (identity: w = 1), the velocity (a
    // new object moves along (0, 0, 1) at speed 1) and the direction (0, 0, 1) are not 0. Always set 2 (unreliable): every field, the int at 0, the State's
    // class name empty, the Vector field null as zeros, nativeFlags nothing but its bit.
    const std::vector<CBytes>& received = m_apClients[0]->m_aReceived;
    ASSERT_EQ(received.size(), 2u);
    const CBytes reliable = Join({Record({RecordUpdateFields}), Int32(id), Record({1, 0x70}), Float32(0.0f),
                                  Float32(0.0f), Float32(0.0f), Float32(1.0f), Float32(0.0f), Float32(0.0f),
                                  Float32(1.0f), Float32(0.0f), Float32(0.0f), Float32(1.0f), Record({EndOfSets})});
    const CBytes always = Join({Record({RecordUpdateFields}), Int32(id), Record({2, 0xF0}), Int32(0), Record({0}),
                                Float32(0.0f), Float32(0.0f), Float32(0.0f), Record({EndOfSets})});
    EXPECT_EQ(CBytes(received[0].begin() + HeaderSize, received[0].end()), reliable);
    EXPECT_EQ(CBytes(received[1].begin() + HeaderSize, received[1].end()), always);

    // Nothing changed and no always set written: no bytes at all.
    SetJavaInt(ball, "nSets", 2);
    Frame();
    EXPECT_TRUE(m_apClients[0]->m_aReceived.empty());
    // One field changed: a set of that one field.
    SetJavaFloat(ball, "fHeat", 2.0f);
    Frame();
    ASSERT_EQ(m_apClients[0]->m_aReceived.size(), 1u);
    EXPECT_EQ(CBytes(m_apClients[0]->m_aReceived[0].begin() + HeaderSize, m_apClients[0]->m_aReceived[0].end()),
              Join({Record({RecordUpdateFields}), Int32(id), Record({0, 0x40}), Float32(2.0f), Record({EndOfSets})}));

    // bNetIsPlayer is the game's: replication never wrote it on either side.
    EXPECT_TRUE(GetJavaBoolean(ball, "bNetIsPlayer"));
    EXPECT_FALSE(GetJavaBoolean(OnClient(0, id), "bNetIsPlayer"));
    SetJavaBoolean(OnClient(0, id), "bNetIsPlayer", true);
    Frame();
    EXPECT_TRUE(GetJavaBoolean(OnClient(0, id), "bNetIsPlayer"));
}

TEST_F(CReplicationTest, ARecordLargerThanAMessageClosesWith255AndGoesOnUnderTheSameId)
{
    AddClient(1);
    auto* big = static_cast<CControlObject*>(Spawn("NetBig"));
    CMatrix4 turned;
    turned.SetFromDirection({1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    big->SetWorldMatrix(turned);
    Frame(0.0f);
    Frame();
    Frame();
    // Six always sets of twelve rotations: five fit the first 1024-byte message, which is closed
    // with 255; the sixth goes whole into the next one, reopened with the same id.
    const std::vector<CBytes>& received = m_apClients[0]->m_aReceived;
    ASSERT_EQ(received.size(), 2u);
    const CBytes head = Join({Record({RecordUpdateFields}), Int32(big->GetObjectNumber())});
    const int32_t setSize = 1 + 2 + 12 * 16;
    EXPECT_EQ(received[0].size(), size_t(HeaderSize + 5 + 5 * setSize + 1));
    EXPECT_EQ(received[0].back(), EndOfSets);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), received[0].begin() + HeaderSize));
    EXPECT_EQ(received[1].size(), size_t(HeaderSize + 5 + setSize + 1));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), received[1].begin() + HeaderSize));
    EXPECT_EQ(received[1][HeaderSize + 5], 5);
    EXPECT_EQ(received[1].back(), EndOfSets);
    EXPECT_EQ(CBytes(received[0].begin(), received[0].begin() + 4), CBytes(received[1].begin(), received[1].begin() + 4));
    // Both halves applied: the copy turned as the original.
    auto* copy = static_cast<CControlObject*>(OnClient(0, big->GetObjectNumber()));
    ASSERT_NE(copy, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(copy->GetWorldMatrix()[i], turned[i], 1e-5f) << i;
}

// Fields go out only when they change, and a reliable packet that was lost comes again two
// seconds later, behind newer ones: the resent update must still bring the fields the newer
// updates left out, and only those.
TEST_F(CReplicationTest, AResentUpdateOvertakenByANewerOneBringsTheFieldsTheNewerOneLeftOut)
{
    AddClient(1);
    auto* ball = static_cast<CControlObject*>(Spawn("NetBall"));
    Settle();
    Quiet(ball);
    auto* copy = static_cast<CControlObject*>(OnClient(0, ball->GetObjectNumber()));
    ASSERT_NE(copy, nullptr);
    CTestLink& serverLink = *m_apClients[0]->m_pServerLink;
    CTestLink& clientLink = *m_apClients[0]->m_pLink;
    auto clientFrame = [this] {
        CClientSide& client = *m_apClients[0];
        client.m_pManager->Receive();
        client.m_pManager->ResetBudgets(0.05f);
        client.m_pManager->Send(m_fLastTime);
        Carry(*client.m_pLink, *client.m_pServerLink);
        m_fLastTime = m_fTime;
        m_fTime += 0.05f;
    };

    // Moved and slowed down: that update is lost on the way.
    ball->SetLocalPosition({1.0f, 2.0f, 3.0f});
    ball->Movement().m_fSpeed = 4.0f;
    m_pServer->Receive();
    m_pServer->ResetBudgets(0.05f);
    m_pServer->Send(m_fLastTime);
    int lost = 0;
    Carry(serverLink, clientLink, [&lost](const CBytes&) { return ++lost == 0; });
    EXPECT_GT(lost, 0);
    clientFrame();
    // Moved again, the speed kept: this newer update, of the position alone, arrives first.
    ball->SetLocalPosition({5.0f, 6.0f, 7.0f});
    Frame();
    EXPECT_EQ(copy->GetWorldPosition().x, 5.0f);
    EXPECT_NEAR(copy->Movement().m_fSpeed, 1.0f, 1e-6f);

    // The lost packet comes again: its speed is the server's latest, its position is stale.
    m_Clock.Advance(CNetHost::MaxResendMs + 1);
    ASSERT_FALSE(Carry(serverLink, clientLink).empty());
    clientFrame();
    EXPECT_NEAR(copy->Movement().m_fSpeed, 4.0f, 1e-6f);
    EXPECT_EQ(copy->GetWorldPosition().x, 5.0f);
    EXPECT_EQ(copy->GetWorldPosition().z, 7.0f);
    EXPECT_EQ(serverLink.GetOutgoingCount(), 0);
}

// A field that holds NaN is not "changed" on every frame: a plain set sends it once, like any
// other value, and the client gets no packet a frame for it.
TEST_F(CReplicationTest, ANotANumberInAFloatOrVectorFieldGoesOnceNotEveryFrame)
{
    AddClient(1);
    CGSObject* aim = Spawn("NetAim");
    Settle();
    CNetHost& link = *m_apClients[0]->m_pLink;
    auto packetsIn = [&](int32_t frames) {
        const int32_t before = link.GetStats().m_iInPackets;
        for (int32_t i = 0; i < frames; ++i)
            Frame();
        return link.GetStats().m_iInPackets - before;
    };
    EXPECT_EQ(packetsIn(100), 0);
    struct SCase
    {
        const char* m_sName;
        std::function<void()> m_fSet;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"float NaN", [&] { CallJava(aim->GetPeer(), "Heat", "(F)V", double(nan)); }},
        {"float 2", [&] { CallJava(aim->GetPeer(), "Heat", "(F)V", 2.0); }},
        {"Vector with a NaN", [&] { CallJava(aim->GetPeer(), "Aim", "(FFF)V", 1.0, double(nan), 3.0); }},
        {"Vector of NaNs", [&] { CallJava(aim->GetPeer(), "Aim", "(FFF)V", double(nan), double(nan), double(nan)); }},
    };
    for (const SCase& change : cases)
    {
        SCOPED_TRACE(change.m_sName);
        change.m_fSet();
        EXPECT_EQ(packetsIn(100), 1);
    }
    EXPECT_EQ(GetJavaFloat(OnClient(0, aim->GetObjectNumber()), "fHeat"), 2.0f);
}

// A field list naming a field the class does not have (here "nativePositon") says so once, with
// the class, the name and the Java caller, where ReplicationInit parses it; the rest of the list
// still replicates.
TEST_F(CReplicationTest, AFieldListNamingAFieldTheClassLacksSaysWhichAndKeepsTheRest)
{
    const std::string log = CrashLog();
    const std::string warning = "WARNING: GameObject.NewReplicationSet: class NetMisspelt has no field \"nativePositon\" "
                                "replication can carry: the set goes without it; called from NetMisspelt.ReplicationInit";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find("NetMisspelt", log.find(warning) + warning.size()), std::string::npos) << log;
    // No other fixture's list gets a word.
    EXPECT_EQ(log.find("replication can carry", log.find(warning) + warning.size()), std::string::npos) << log;

    AddClient(1);
    CGSObject* object = Spawn("NetMisspelt");
    SetJavaInt(object, "iLap", 3);
    Settle();
    Frame();
    EXPECT_EQ(GetJavaInt(OnClient(0, object->GetObjectNumber()), "iLap"), 3);
}

// A plain or reliable set sends a field only when it differs from what it sent last, which starts
// at 0: a client's copy whose field starts at -1 keeps it while the server's is 0. The client says
// so once for each class and field as it makes such a copy; a field that starts at 0, or that an
// always set carries, gets no word.
TEST_F(CReplicationTest, AClientCopyWhoseFieldStartsAwayFromZeroSaysOnceThatItMissesAServerZero)
{
    AddClient(1);
    CGSObject* first = Spawn("NetStart");
    CGSObject* second = Spawn("NetStart");
    CGSObject* ball = Spawn("NetBall");
    for (CGSObject* start : {first, second})
    {
        SetJavaInt(start, "iPlayer", 0);
        SetJavaInt(start, "iSeat", 0);
        SetJavaBoolean(start, "bReady", false);
    }
    Settle();
    AddClient(2);
    Settle();
    Frame();
    for (size_t client = 0; client < 2; ++client)
    {
        CGSObject* copy = OnClient(client, first->GetObjectNumber());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(GetJavaInt(copy, "iPlayer"), -1);
        EXPECT_TRUE(GetJavaBoolean(copy, "bReady"));
        EXPECT_EQ(GetJavaInt(copy, "iSeat"), 0);
        ASSERT_NE(OnClient(client, ball->GetObjectNumber()), nullptr);
    }

    const std::string log = CrashLog();
    const auto count = [&](const std::string& text) { return CountOf(log, text); };
    EXPECT_EQ(count("WARNING: a client's copy of NetStart starts its replicated field iPlayer at -1, not 0: a set made by "
                    "NewReplicationSet or NewReplicationSetReliable sends a field only when it differs from the value "
                    "last sent, which is 0 for a new copy, so while the server's iPlayer is 0 this copy keeps -1; start "
                    "iPlayer at 0, or put it in a set made by NewReplicationSetAlways\n"),
              1u)
        << log;
    EXPECT_EQ(count("a client's copy of NetStart starts its replicated field bReady at true, not false: a set made "
                    "by NewReplicationSet or NewReplicationSetReliable sends a field only when it differs from the "
                    "value last sent, which is false for a new copy, so while the server's bReady is false this copy "
                    "keeps true; start bReady at false, or put it in a set made by NewReplicationSetAlways\n"),
              1u)
        << log;
    EXPECT_EQ(count("starts its replicated field"), 2u) << log;
}

TEST_F(CReplicationTest, ReplicateOutsideTheHandlersSendsNothing)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    SetJavaInt(ball, "nSets", 0);
    Settle();
    SetJavaInt(ball, "iScore", 5);
    CallJava(ball->GetPeer(), "ReplicateNow", "()V");
    EXPECT_EQ(m_apClients[0]->m_pServerLink->GetOutgoingCount(), 0);
    EXPECT_EQ(m_pServer->GetReliableBuffer().GetLength(), HeaderSize);
    EXPECT_EQ(m_pServer->GetUnreliableBuffer().GetLength(), HeaderSize);
    Frame();
    EXPECT_TRUE(m_apClients[0]->m_aReceived.empty());
    EXPECT_EQ(GetJavaInt(OnClient(0, ball->GetObjectNumber()), "iScore"), 0);
}

TEST_F(CReplicationTest, NativeFieldsArriveAsTheyWereAndAStateChangesNothing)
{
    AddClient(1);
    auto* ball = static_cast<CControlObject*>(Spawn("NetBall"));
    SetJavaBoolean(ball, "bRecord", false);
    // Turned and placed; the set names the position before the rotation.
    CMatrix4 placed;
    placed.SetFromDirection({1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {10.0f, 20.0f, 30.0f});
    ball->SetWorldMatrix(placed);
    ball->Movement().m_vVelocityDir = {0.0f, 1.0f, 0.0f};
    ball->Movement().m_fSpeed = 3.0f;
    ball->SetPhysicsType(PhysicsSimpleWalker);
    CallJava(ball->GetPeer(), "EnterState", "()V");
    Settle();
    auto* copy = static_cast<CControlObject*>(OnClient(0, ball->GetObjectNumber()));
    ASSERT_NE(copy, nullptr);
    SetJavaBoolean(copy, "bRecord", false);
    // The same rotation (not its transpose), and the position kept.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(copy->GetWorldMatrix()[i], placed[i], 1e-5f) << i;
    EXPECT_NEAR(copy->Movement().m_fSpeed, 3.0f, 1e-6f);
    EXPECT_NEAR(copy->Movement().m_vVelocityDir.y, 1.0f, 1e-6f);
    EXPECT_EQ(copy->GetPhysicsType(), PhysicsSimpleWalker);
    // The State's class name goes out with every always set and changes nothing on the client.
    Frame();
    ASSERT_FALSE(m_apClients[0]->m_aReceived.empty());
    EXPECT_TRUE(Contains(m_apClients[0]->m_aReceived.back(), Record({8, 'N', 'e', 't', 'S', 't', 'a', 't', 'e'})));
    EXPECT_EQ(copy->GetStateObject(), nullptr);

    // A speed too small to have a direction stops the copy.
    ball->Movement().m_fSpeed = 0.00001f;
    Frame();
    Frame();
    EXPECT_EQ(copy->Movement().m_vVelocityDir.x, 0.0f);
    EXPECT_EQ(copy->Movement().m_vVelocityDir.y, 0.0f);
    EXPECT_EQ(copy->Movement().m_vVelocityDir.z, 0.0f);
}

TEST_F(CReplicationTest, RelevanceDecidesSpawnsDeactivationsAndDeletesPerClass)
{
    AddClient(1);
    CGSObject* hidden = Spawn("NetHidden");
    CGSObject* plain = Spawn("NetPlain");
    CGSObject* kept = Spawn("NetBall");
    SetJavaBoolean(kept, "bRecord", false);
    SetJavaBoolean(kept, "bDeleteIfNotRelevant", false);
    Settle();
    // Without IsRelevant an object is never relevant: no client gets it.
    EXPECT_EQ(OnClient(0, hidden->GetObjectNumber()), nullptr);
    ASSERT_NE(OnClient(0, plain->GetObjectNumber()), nullptr);
    ASSERT_NE(OnClient(0, kept->GetObjectNumber()), nullptr);

    // Without DeleteIfNotRelevant a class's objects go from a client once they stop being
    // relevant; with it answering false they are only deactivated there, and come back active.
    SetJavaBoolean(plain, "bRelevant", false);
    SetJavaBoolean(kept, "bRelevant", false);
    Frame();
    EXPECT_EQ(OnClient(0, plain->GetObjectNumber()), nullptr);
    CGSObject* copy = OnClient(0, kept->GetObjectNumber());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetActivationBits() & 1, 0);
    EXPECT_FALSE(kept->GetReplicationState()->GetClient(0).m_bActive);
    SetJavaBoolean(kept, "bRelevant", true);
    Frame();
    EXPECT_EQ(copy->GetActivationBits() & 1, 1);
    EXPECT_TRUE(ConsoleText().find("in ActivateObject(id " + std::to_string(kept->GetObjectNumber())) != std::string::npos);
}

TEST_F(CReplicationTest, AClientsFieldsReachTheServerOnlyForObjectsThatClientOwns)
{
    AddClient(1);
    AddClient(2);
    CGSObject* mine = Spawn("NetBall", 1);
    CGSObject* theirs = Spawn("NetBall", 2);
    for (CGSObject* ball : {mine, theirs})
    {
        SetJavaBoolean(ball, "bRecord", false);
        // Only the plain set: the always set would write the server's score back every frame.
        SetJavaInt(ball, "nSets", 1);
    }
    Settle();
    // Client 1 owns one of the two: bNetIsOwner says so there, and the owner flag came with the
    // spawn.
    CGSObject* myCopy = OnClient(0, mine->GetObjectNumber());
    CGSObject* theirCopy = OnClient(0, theirs->GetObjectNumber());
    ASSERT_NE(myCopy, nullptr);
    ASSERT_NE(theirCopy, nullptr);
    EXPECT_TRUE(GetJavaBoolean(myCopy, "bNetIsOwner"));
    EXPECT_FALSE(GetJavaBoolean(theirCopy, "bNetIsOwner"));
    SetJavaBoolean(myCopy, "bRecord", false);
    SetJavaBoolean(theirCopy, "bRecord", false);

    // Client 1 writes both (its OnReplicateClient replicates set 0): only its own changes.
    SetJavaInt(myCopy, "iScore", 71);
    SetJavaInt(theirCopy, "iScore", 72);
    Frame();
    Frame();
    EXPECT_EQ(GetJavaInt(mine, "iScore"), 71);
    EXPECT_EQ(GetJavaInt(theirs, "iScore"), 0);
    TakeJavaCalls();
}

// A paused game (TimerSetSpeedUp(0)) sends every frame with the same time, and frames that come
// faster than the clock's tick send two with one time: a field set to 3, 4, 5 and 6 in successive
// frames reaches the peer each time, from the server to a client and from an owning client to
// the server. Time that moves keeps working as it did.
TEST_F(CReplicationTest, AFieldSetInFramesOfOneSendTimeReachesThePeerEachTime)
{
    struct SCase
    {
        const char* m_sName;
        std::array<float, 4> m_afTimes;  // each frame's send time, after the start
    };
    const SCase cases[] = {
        {"paused", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"two frames a tick", {0.0f, 0.0f, 0.05f, 0.05f}},
        {"moving", {0.0f, 0.05f, 0.1f, 0.15f}},
    };
    AddClient(1);
    CClientSide& client = *m_apClients[0];
    // Both sides send with the frame's time; the server takes the client's messages at the end
    // of the frame, so that each side has what the other sent in it.
    auto frame = [&](float time) {
        m_pServer->ResetBudgets(0.05f);
        m_pServer->Send(time);
        Carry(*client.m_pServerLink, *client.m_pLink);
        client.m_pManager->Receive();
        client.m_pManager->ResetBudgets(0.05f);
        client.m_pManager->Send(time);
        Carry(*client.m_pLink, *client.m_pServerLink);
        m_pServer->Receive();
    };
    for (const SCase& entry : cases)
        for (const bool bFromClient : {false, true})
        {
            SCOPED_TRACE(std::string(entry.m_sName) + (bFromClient ? ", client to server" : ", server to client"));
            // The server writes only the plain set (the always set would send the score every
            // frame), and none to the owner whose score it takes: it would write it back.
            CGSObject* ball = Spawn("NetBall", bFromClient ? 1 : -1);
            SetJavaInt(ball, "nSets", bFromClient ? 0 : 1);
            Settle();
            Quiet(ball);
            CGSObject* copy = OnClient(0, ball->GetObjectNumber());
            ASSERT_NE(copy, nullptr);
            CGSObject* sender = bFromClient ? copy : ball;
            CGSObject* receiver = bFromClient ? ball : copy;
            const float start = m_fTime;
            for (size_t i = 0; i < entry.m_afTimes.size(); ++i)
            {
                SetJavaInt(sender, "iScore", 3 + int32_t(i));
                frame(start + entry.m_afTimes[i]);
                EXPECT_EQ(GetJavaInt(receiver, "iScore"), 3 + int32_t(i)) << "frame " << i;
            }
            m_fLastTime = start + 1.0f;
            m_fTime = start + 1.05f;
            TakeJavaCalls();
        }

    // Two paused frames before the worker sends: both frames' messages go in one packet, and the
    // later one's value stays.
    CGSObject* ball = Spawn("NetBall");
    SetJavaInt(ball, "nSets", 1);
    Settle();
    Quiet(ball);
    CGSObject* copy = OnClient(0, ball->GetObjectNumber());
    ASSERT_NE(copy, nullptr);
    const CNetStats before = client.m_pServerLink->GetStats();
    for (const int32_t score : {7, 8})
    {
        SetJavaInt(ball, "iScore", score);
        m_pServer->ResetBudgets(0.05f);
        m_pServer->Send(m_fTime);
    }
    EXPECT_EQ(Carry(*client.m_pServerLink, *client.m_pLink).size(), 2u);
    EXPECT_EQ(client.m_pServerLink->GetStats().m_iOutPackets - before.m_iOutPackets, 1);
    client.m_pManager->Receive();
    EXPECT_EQ(GetJavaInt(copy, "iScore"), 8);
    TakeJavaCalls();
}

// A client's update of an object it owns carrying a float that no native would take (NaN, an
// infinity, a signalling NaN) is refused on the server, with one line naming the object, the field
// and the client, said once a second with its count; the rest of the record applies. So neither
// the server's object nor the other client's copy ever holds it.
// A Java float field is the game's own number: whatever float its peer sends (infinities and NaNs
// included) arrives as it was sent, from the server to a client and from an owning client through
// the server to the others, and nothing is refused. (Native positions, rotations and speeds stay
// guarded: the record tests.)
TEST_F(CReplicationTest, AJavaFloatFieldTakesEveryFloatItsPeerSends)
{
    AddClient(1);
    AddClient(2);
    CGSObject* aim = Spawn("NetAim");
    CGSObject* mine = Spawn("NetBall", 1);
    SetJavaBoolean(mine, "bRecord", false);
    SetJavaInt(mine, "nSets", 1);
    Settle();
    CGSObject* aimCopy = OnClient(0, aim->GetObjectNumber());
    CGSObject* myCopy = OnClient(0, mine->GetObjectNumber());
    CGSObject* otherCopy = OnClient(1, mine->GetObjectNumber());
    ASSERT_NE(aimCopy, nullptr);
    ASSERT_NE(myCopy, nullptr);
    ASSERT_NE(otherCopy, nullptr);
    SetJavaBoolean(myCopy, "bRecord", false);
    SetJavaBoolean(otherCopy, "bRecord", false);

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string before = CrashLog();
    const auto same = [](float got, float sent) { return std::isnan(sent) ? std::isnan(got) : got == sent; };
    int32_t score = 10;
    for (float value : {1.5f, inf, nan, -inf, 7.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::max(), std::numeric_limits<float>::signaling_NaN(), 2.0f})
    {
        SCOPED_TRACE(value);
        // The server's field to every client.
        CallJava(aim->GetPeer(), "Heat", "(F)V", double(value));
        // The owner's field to the server, and from there to the other client.
        SetJavaFloat(myCopy, "fHeat", value);
        SetJavaInt(myCopy, "iScore", ++score);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_TRUE(same(GetJavaFloat(aimCopy, "fHeat"), value)) << GetJavaFloat(aimCopy, "fHeat");
        EXPECT_TRUE(same(GetJavaFloat(OnClient(1, aim->GetObjectNumber()), "fHeat"), value));
        EXPECT_EQ(GetJavaInt(mine, "iScore"), score);
        EXPECT_TRUE(same(GetJavaFloat(mine, "fHeat"), value)) << GetJavaFloat(mine, "fHeat");
        EXPECT_EQ(GetJavaInt(otherCopy, "iScore"), score);
        EXPECT_TRUE(same(GetJavaFloat(otherCopy, "fHeat"), value)) << GetJavaFloat(otherCopy, "fHeat");
        if (value == 0.0f)
            EXPECT_TRUE(std::signbit(GetJavaFloat(otherCopy, "fHeat")));
    }
    m_Clock.Advance(1000);
    Frame();
    EXPECT_EQ(CrashLog().substr(before.size()).find("refused"), std::string::npos) << CrashLog().substr(before.size());
}

TEST_F(CReplicationTest, AClientLevelMakesNoReplicatedObjectsOfItsOwn)
{
    AddClient(1);
    CLevel* clientLevel = m_apClients[0]->m_pLevel;
    EXPECT_EQ(CObjectFactory::CreateObjectByName("NetBall", clientLevel, true, -1, 0), nullptr);
    // Other classes are made, replicated by nobody (role 4).
    CGSObject* listener = CObjectFactory::CreateObjectByName("NetListener", clientLevel, true, -1, 0);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->GetReplicationState(), nullptr);
    EXPECT_EQ(listener->GetNetRole(), CGSObject::NetRoleNone);
    // The server's level makes them, replicated; one made by a replicated parent is its owner's.
    CGSObject* ball = Spawn("NetBall", 1);
    ASSERT_NE(ball, nullptr);
    CGSObject* child = CObjectFactory::CreateObjectByName("NetBall", ball, true, -1, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetReplicationState()->GetOwner(), 1);
    EXPECT_EQ(child->GetNetRole(), CGSObject::NetRoleNone);
    // Made while client 2 joins: client 2's.
    SetJavaBoolean(m_pServerLevel, "bSpawnOnJoin", true);
    m_pServer->CallOnHostJoinGame(2);
    EXPECT_EQ(m_pServer->GetJoiningClientId(), -1);
    JNIEnv* env = Env();
    jclass levelClass = env->GetObjectClass(m_pServerLevel->GetPeer());
    jobject joined = env->GetObjectField(m_pServerLevel->GetPeer(), env->GetFieldID(levelClass, "joined", "LGameObject;"));
    env->DeleteLocalRef(levelClass);
    CGSObject* made = Manager().GetNativeObject(joined);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetReplicationState()->GetOwner(), 2);
}

TEST_F(CReplicationTest, ObjectsThatGoWhileTheManagerWalksOrByAnotherRoadLeaveNothingBehind)
{
    AddClient(1);
    CGSObject* first = Spawn("NetBall");
    CGSObject* second = Spawn("NetBall");
    CGSObject* third = Spawn("NetBall");
    Settle();
    Quiet(first);
    Quiet(second);
    Quiet(third);
    CReplicationManager& client = *m_apClients[0]->m_pManager;
    ASSERT_EQ(client.GetObjectCount(), 3u);

    // A client's copy deletes itself inside its own OnReplicateClient: the walk goes on over the
    // others, and the copy is gone afterwards.
    SetJavaBoolean(OnClient(0, first->GetObjectNumber()), "bDeleteSelf", true);
    Frame();
    EXPECT_EQ(OnClient(0, first->GetObjectNumber()), nullptr);
    EXPECT_EQ(client.GetObjectCount(), 2u);
    EXPECT_EQ(client.GetQueue(0).Size(), 2u);

    // An object deleted outright (as its level deletes it) takes its state and queue entries
    // with it; the next sends walk only what is left.
    const size_t queued = m_pServer->GetQueue(0).Size();
    delete second;
    EXPECT_EQ(m_pServer->GetObjectCount(), 2u);
    EXPECT_EQ(m_pServer->GetQueue(0).Size(), queued - 1);
    Frame();
    Frame();
    EXPECT_EQ(m_pServer->GetObjectCount(), 2u);
    EXPECT_EQ(m_pServer->FindObjectByNetId(third->GetObjectNumber()), third);
}

// The net ids of the spawns in messages that hold only spawn records, in the order they came.
std::vector<int32_t> SpawnedIds(const std::vector<CBytes>& messages)
{
    std::vector<int32_t> ids;
    for (const CBytes& message : messages)
    {
        size_t at = HeaderSize;
        while (at < message.size() && (message[at] == RecordNewClass || message[at] == RecordSpawnObject))
        {
            const size_t body = at + 1 + (message[at] == RecordNewClass ? 1 + message[at + 1] : 0);
            if (body + SpawnBodySize > message.size())
                break;
            ids.push_back(int32_t(ReadU32LE(message.data() + body + 4)));
            at = body + SpawnBodySize;
        }
        EXPECT_EQ(at, message.size()) << "a record other than a spawn";
    }
    return ids;
}

TEST_F(CReplicationTest, AClientJoiningAServerOfManyObjectsGetsThemAllInPriorityThenRegistrationOrderWithTheirValues)
{
    // Balls (net priority 2) between plain objects (priority 1), each with a value of its own.
    const int32_t count = 900;
    std::vector<CGSObject*> balls;
    std::vector<CGSObject*> plains;
    for (int32_t i = 0; i < count; ++i)
    {
        const bool ball = i % 3 == 1;
        CGSObject* object = Spawn(ball ? "NetBall" : "NetPlain");
        ASSERT_NE(object, nullptr);
        SetJavaInt(object, ball ? "iScore" : "iCount", 1000 + i);
        if (ball)
            SetJavaBoolean(object, "bRecord", false);
        (ball ? balls : plains).push_back(object);
    }
    Frame();
    AddClient(1);
    TakeJavaCalls();

    // One frame brings every spawn: the higher priority first, each priority in the order the
    // server made them.
    Frame();
    std::vector<int32_t> expected;
    for (CGSObject* object : balls)
        expected.push_back(object->GetObjectNumber());
    for (CGSObject* object : plains)
        expected.push_back(object->GetObjectNumber());
    EXPECT_EQ(SpawnedIds(m_apClients[0]->m_aReceived), expected);
    CReplicationManager& client = *m_apClients[0]->m_pManager;
    EXPECT_EQ(client.GetObjectCount(), size_t(count));

    // Confirmed, then the fields follow.
    Frame();
    Frame();
    TakeJavaCalls();
    for (CGSObject* object : balls)
    {
        CGSObject* copy = OnClient(0, object->GetObjectNumber());
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetClass()->m_sName.c_str(), "NetBall");
        EXPECT_EQ(GetJavaInt(copy, "iScore"), GetJavaInt(object, "iScore"));
        EXPECT_TRUE(object->GetReplicationState()->GetClient(0).m_bNetSpawned);
    }
    for (CGSObject* object : plains)
    {
        CGSObject* copy = OnClient(0, object->GetObjectNumber());
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->GetClass()->m_sName.c_str(), "NetPlain");
        EXPECT_EQ(GetJavaInt(copy, "iCount"), GetJavaInt(object, "iCount"));
        EXPECT_TRUE(object->GetReplicationState()->GetClient(0).m_bNetSpawned);
    }
    // Every object is served every frame: the queues hold each once, in priority order (the
    // client's plain objects, which have no OnReplicateClient, parked out of its queue).
    ASSERT_EQ(m_pServer->GetQueue(0).Size(), size_t(count));
    EXPECT_EQ(m_pServer->GetQueue(0)[0].m_pState, balls[0]->GetReplicationState());
    EXPECT_EQ(m_pServer->GetQueue(0)[balls.size()].m_pState, plains[0]->GetReplicationState());
    EXPECT_EQ(client.GetHeldCount(0), size_t(count));
    EXPECT_EQ(client.GetParkedCount(0), plains.size());
}
}  // namespace

namespace
{
// A level that deletes all of its replicated objects at once: the queues are walked a bounded
// number of times for each object on both sides, however many there are (each object's delete
// walking every queue would cost the square of their number).
// The trace of each record, written or taken (a spawn, its confirmation, a delete), is a line of
// progress: every one on the console, as ever, and on standard output only with progress echo
// too, so that a join of thousands of objects neither writes megabytes there in one frame nor
// buries a game's own lines. A line that says something went wrong still reaches it.
TEST_F(CReplicationTest, TheTraceOfEachRecordReachesStandardOutputOnlyWithProgressEcho)
{
    AddClient(1);
    TakeJavaCalls();
    for (bool progress : {false, true})
    {
        // A class the client does not know yet: its first spawn carries the name.
        const char* className = progress ? "NetPlain" : "NetBall";
        CConsole::Instance().Clear();
        testing::internal::CaptureStdout();
        SetConsoleEcho(true);
        SetConsoleProgressEcho(progress);
        CGSObject* object = Spawn(className);
        ASSERT_NE(object, nullptr);
        const std::string id = std::to_string(object->GetObjectNumber());
        Frame();
        Frame();
        CallJava(object->GetPeer(), "delete", "()V");
        Frame();
        Frame();
        EXPECT_FALSE(m_pServer->SetClientPosition(99, {0.0f, 0.0f, 0.0f}));
        SetConsoleEcho(false);
        SetConsoleProgressEcho(false);
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string console = ConsoleText();
        const std::string traces[] = {
            std::string("out NewClass(") + className + ",", "out SpawnObject(id " + id + ",",
            std::string("in NewClass(") + className + ")\n", "register NewClass(id ",
            "in CreateObject(id " + id + ",", "out ConfirmSpawnObject(id " + id + ")\n",
            "in ConfirmCreateObject(id " + id + ",", "out DeleteObject(id " + id + ",",
            "in DeleteObject(id " + id + ","};
        for (const std::string& trace : traces)
        {
            EXPECT_NE(console.find(trace), std::string::npos) << trace;
            EXPECT_EQ(output.find(trace) != std::string::npos, progress) << trace << (progress ? " with" : " without");
        }
        const std::string failed = "[CReplicationManager::SetClientPos] Nie udane - nie znaleziono klienta o "
                                   "identyfikatorze 99\n";
        EXPECT_NE(console.find(failed), std::string::npos);
        EXPECT_NE(output.find(failed), std::string::npos);
        TakeJavaCalls();
    }
}

TEST_F(CReplicationTest, DeletingEveryObjectOfALevelWalksTheQueuesOnceNotOnceAnObject)
{
    AddClient(1);
    CReplicationManager& client = *m_apClients[0]->m_pManager;
    int32_t made = 0;
    for (int32_t count : {200, 800})
    {
        std::vector<CGSObject*> objects;
        for (int32_t i = 0; i < count; ++i)
            objects.push_back(Spawn("NetPlain"));
        made += count;
        Settle();
        ASSERT_EQ(client.GetObjectCount(), size_t(count));
        ASSERT_EQ(m_pServer->GetQueue(0).Size(), size_t(count));
        const uint64_t serverBefore = m_pServer->GetQueue(0).GetSteps();
        const uint64_t clientBefore = client.GetQueue(0).GetSteps();

        // Deleted by Java on the server, the deletes carried to the client, in two frames.
        for (CGSObject* object : objects)
            CallJava(object->GetPeer(), "delete", "()V");
        Frame();
        Frame();
        EXPECT_EQ(client.GetObjectCount(), 0u) << count;
        EXPECT_EQ(m_pServer->GetObjectCount(), 0u) << count;
        const uint64_t serverSteps = m_pServer->GetQueue(0).GetSteps() - serverBefore;
        const uint64_t clientSteps = client.GetQueue(0).GetSteps() - clientBefore;
        EXPECT_LE(serverSteps, 8u * uint64_t(count)) << count << " objects";
        EXPECT_LE(clientSteps, 8u * uint64_t(count)) << count << " objects";
        EXPECT_EQ(client.GetQueue(0).Size(), 0u);
    }
    EXPECT_EQ(made, 1000);
}
}  // namespace
