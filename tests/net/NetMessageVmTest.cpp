// Object messages between a replicated object and its copies, and free messages between any
// hosts, as a game's Java sends and reads them.
#include "ReplicationTestSupport.h"

#include "core/Console.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "net/ReplicationWire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

using namespace ReplicationWire;

namespace
{
// Each of the warnings stands in what the crash log said.
void ExpectWarnings(const std::string& said, std::initializer_list<const char*> warnings)
{
    for (const char* warning : warnings)
        EXPECT_NE(said.find(warning), std::string::npos) << warning << "\n" << said;
}

class CNetMessageTest : public CReplicationVmTest
{
protected:
    void Tell(CGSObject* object, int id, int mode, int value, const char* text)
    {
        jstring string = Utf8ToJavaString(Env(), text);
        CallJava(object->GetPeer(), "Tell", "(IIILjava/lang/String;)V", id, mode, value, string);
        Env()->DeleteLocalRef(string);
    }

    std::string Id(CGSObject* object) { return std::to_string(object->GetObjectNumber()); }
};

TEST_F(CNetMessageTest, JavaMessagesTravelAsTheirIdPlus128AndArriveWithTheirSender)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    Settle();
    CGSObject* copy = OnClient(0, ball->GetObjectNumber());
    ASSERT_NE(copy, nullptr);
    Quiet(ball);

    // Server to client: the wire carries 5 + 128; Java reads 5, sent by the server (id 0), and
    // the cp1250 string comes back as the same text.
    Tell(ball, 5, 0, 42, "Cześć");
    const std::vector<CBytes> toClient = Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink);
    ASSERT_EQ(toClient.size(), 1u);
    EXPECT_EQ(CBytes(toClient[0].begin() + HeaderSize, toClient[0].end()),
              Join({Record({RecordObjectMessage}), Int32(ball->GetObjectNumber()), Record({133, 14}), Int32(42),
                    Float32(0.5f), Record({5, 'C', 'z', 'e', 0x9C, 0xE6})}));
    m_apClients[0]->m_pManager->Receive();
    EXPECT_EQ(TakeJavaCalls(), "client1 OnMessage " + Id(ball) + " id 5 from 0 42 0.5 Cześć");

    // Client to server, from client 1, stamped with the client's game time.
    m_Engine->m_Timer->Reset(12.5f);
    Tell(copy, 6, 0, 7, "x");
    Carry(*m_apClients[0]->m_pLink, *m_apClients[0]->m_pServerLink);
    m_pServer->Receive();
    EXPECT_EQ(TakeJavaCalls(), "server OnMessage " + Id(ball) + " id 6 from 1 7 0.5 x");
    // A message begun by Java carries the time it was sent, never 0.
    EXPECT_EQ(m_pServer->GetMessage().GetTime(), 12.5f);
    EXPECT_EQ(ConsoleText().find("jest nie obsluzony"), std::string::npos);

    // Ids outside 0 to 127 would reach the engine's own messages: refused.
    const std::string before = CrashLog();
    Tell(ball, 200, 0, 1, "y");
    EXPECT_NE(CrashLog().substr(before.size()).find("message id 200 is outside 0 to 127"), std::string::npos);
    EXPECT_TRUE(Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink).empty());
}

// A last object message reaches the peer's level before the end of its link, between a game
// server and clients that move their own packets. A client disconnects in the frame after it
// spoke: once before its worker had a turn to send (the GOODBYE went alone, and the message with
// the link), once after (the message's packet came in the read that brought the GOODBYE, and the
// intake that destroys the dropped link ran before the level read its links: the message went
// with the link, unread). And a server that shuts its links down right after it spoke (the
// GOODBYE went alone).
TEST_F(CNetMessageTest, ALastMessageReachesThePeersLevelBeforeTheEndOfItsLink)
{
    CNetServer server(0, 0, "", 0, ManualOptions(m_Clock));
    server.SetReplicationManager(m_pServer.get());
    CGSObject* ball = Spawn("NetBall");
    SetJavaBoolean(ball, "bRecord", false);
    enum EEnd
    {
        ClientLeavesAtOnce,
        ClientLeavesAfterItsSend,
        ServerShutsDownAtOnce,
    };
    const struct
    {
        const char* m_sCase;
        EEnd m_eEnd;
    } cases[] = {
        {"the client leaves before a turn to send; its server's level reads its links, then the intake",
         ClientLeavesAtOnce},
        {"the client's message and GOODBYE come in one read; the intake runs before the level reads its links",
         ClientLeavesAfterItsSend},
        {"the server shuts its links down before a turn to send", ServerShutsDownAtOnce},
    };
    int32_t clientId = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sCase);
        ++clientId;
        const std::string id = std::to_string(clientId);
        const std::string name = "client" + id;
        CLevel* level = NewLevel(name.c_str());
        std::unique_ptr<CReplicationManager> manager = NewClientManager(*level);
        auto client = std::make_unique<CNetClient>(server.GetBoundGamePort(), server.GetBoundCommPort(),
                                                   ManualOptions(m_Clock));
        client->SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
        client->SetReplicationManager(manager.get());
        m_Clock.SetPump(CNetClient::ConnectPollMs, [&] {
            server.RunCycle();
            client->RunCycle();
        });
        ASSERT_EQ(client->ConnectToServer(), 1);
        // Frames of both levels until the client holds the ball, its spawn confirmed.
        for (int frame = 0; frame < 3; ++frame)
        {
            server.RunCycle();
            m_pServer->Receive();
            server.HandleNewClients();
            m_pServer->ResetBudgets(0.05f);
            m_pServer->Send(m_fLastTime);
            server.SendQueued();
            server.RunCycle();
            client->RunCycle();
            manager->Receive();
            manager->ResetBudgets(0.05f);
            manager->Send(m_fLastTime);
            client->SendQueued();
            client->RunCycle();
        }
        CGSObject* copy = manager->FindObjectByNetId(ball->GetObjectNumber());
        ASSERT_NE(copy, nullptr);
        SetJavaBoolean(copy, "bRecord", false);
        TakeJavaCalls();

        if (test.m_eEnd == ServerShutsDownAtOnce)
        {
            Tell(ball, 6, 0, clientId, "bye");
            server.HandleDelClients();
            EXPECT_EQ(TakeJavaCalls(), "server OnHostLeftGame " + id);
            // The message's packet and the GOODBYE in one read, the intake before the level reads.
            client->RunCycle();
            client->HandleDroppedServer();
            manager->Receive();
            EXPECT_EQ(TakeJavaCalls(), name + " OnMessage " + Id(ball) + " id 6 from 0 " + id + " 0.5 bye;" + name +
                                           " OnServerDown");
        }
        else
        {
            Tell(copy, 5, 0, clientId, "last");
            if (test.m_eEnd == ClientLeavesAfterItsSend)
            {
                client->SendQueued();
                client->RunCycle();
            }
            client->HandleDelServer();
            EXPECT_EQ(TakeJavaCalls(), name + " OnServerDown");
            server.RunCycle();
            if (test.m_eEnd == ClientLeavesAfterItsSend)
            {
                server.HandleDroppedClients();
                m_pServer->Receive();
            }
            else
            {
                m_pServer->Receive();
                server.HandleDroppedClients();
            }
            EXPECT_EQ(TakeJavaCalls(), "server OnMessage " + Id(ball) + " id 5 from " + id + " " + id +
                                           " 0.5 last;server OnHostLeftGame " + id);
        }
        client.reset();
        manager.reset();
        delete level;
    }
    server.SetReplicationManager(nullptr);
}

TEST_F(CNetMessageTest, SendModesPickTheClientsAndOnlyThoseThatHaveTheObject)
{
    AddClient(1);
    AddClient(2);
    CGSObject* ball = Spawn("NetBall", 2);
    SetJavaBoolean(ball, "bDeleteIfNotRelevant", false);
    Settle();
    Quiet(ball);
    auto deliver = [&] {
        for (auto& client : m_apClients)
        {
            Carry(*client->m_pServerLink, *client->m_pLink);
            client->m_pManager->Receive();
        }
        return TakeJavaCalls();
    };
    const std::string got1 = "client1 OnMessage " + Id(ball) + " id 1 from 0 ";
    const std::string got2 = "client2 OnMessage " + Id(ball) + " id 1 from 0 ";
    Tell(ball, 1, 0, 10, "all");
    EXPECT_EQ(deliver(), got1 + "10 0.5 all;" + got2 + "10 0.5 all");
    Tell(ball, 1, 1, 11, "owner");
    EXPECT_EQ(deliver(), got2 + "11 0.5 owner");
    Tell(ball, 1, 2, 12, "others");
    EXPECT_EQ(deliver(), got1 + "12 0.5 others");
    CallJava(ball->GetPeer(), "TellClient", "(III)V", 1, 1, 13);
    EXPECT_EQ(deliver(), got1 + "13 1.5 only");

    // Not relevant to any client any more: nothing reaches the owner's.
    SetJavaBoolean(ball, "bRelevant", false);
    Frame();
    TakeJavaCalls();
    Tell(ball, 1, 1, 14, "owner");
    EXPECT_EQ(deliver(), "");
}

TEST_F(CNetMessageTest, AMessageSentInsideOnReplicateServerReachesOnlyTheClientBeingWritten)
{
    AddClient(1);
    AddClient(2);
    CGSObject* ball = Spawn("NetBall");
    Settle();
    Quiet(ball);
    SetJavaInt(ball, "nMessageInHandler", 3);
    SetJavaInt(ball, "iScore", 9);
    Frame();
    // Mode 0, sent in each client's own OnReplicateServer: one message to each, not two.
    EXPECT_EQ(TakeJavaCalls(), "client1 OnMessage " + Id(ball) + " id 3 from 0 " + Id(ball) + " 0.0 null;client2 OnMessage " +
                                   Id(ball) + " id 3 from 0 " + Id(ball) + " 0.0 null");
    // The fields written after the message went out too.
    EXPECT_EQ(GetJavaInt(OnClient(0, ball->GetObjectNumber()), "iScore"), 9);
    EXPECT_EQ(GetJavaInt(OnClient(1, ball->GetObjectNumber()), "iScore"), 9);
}

TEST_F(CNetMessageTest, InsideOneObjectsHandlerAnotherObjectsMessageGoesOutButItsFieldsDoNot)
{
    AddClient(1);
    CGSObject* a = Spawn("NetBall");
    CGSObject* b = Spawn("NetBall");
    SetJavaInt(a, "nSets", 1);
    SetJavaInt(b, "nSets", 0);
    Settle();
    Quiet(a);
    Quiet(b);
    SetJavaInt(a, "iScore", 5);
    SetJavaInt(b, "iScore", 9);
    JNIEnv* env = Env();
    jclass ballClass = env->GetObjectClass(a->GetPeer());
    env->SetObjectField(a->GetPeer(), env->GetFieldID(ballClass, "other", "LNetBall;"), b->GetPeer());
    env->DeleteLocalRef(ballClass);
    Frame();
    // B's message reaches the client; B's fields are not written into A's record, and A's own
    // fields still go into A's record after the message.
    EXPECT_EQ(TakeJavaCalls(), "client1 OnMessage " + Id(b) + " id 2 from 0 21 0.5 other");
    EXPECT_EQ(GetJavaInt(OnClient(0, a->GetObjectNumber()), "iScore"), 5);
    EXPECT_EQ(GetJavaInt(OnClient(0, b->GetObjectNumber()), "iScore"), 0);
}

// A message handler that deletes another object: that object's message, come in the same
// packet, reaches no handler of an object on its way out.
TEST_F(CNetMessageTest, AnObjectAHandlerDeletedGetsNoMoreMessagesInTheSameReceive)
{
    AddClient(1);
    CGSObject* a = Spawn("NetBall");
    CGSObject* b = Spawn("NetBall");
    Settle();
    Quiet(a);
    Quiet(b);
    JNIEnv* env = Env();
    jclass ballClass = env->GetObjectClass(a->GetPeer());
    env->SetObjectField(a->GetPeer(), env->GetFieldID(ballClass, "other", "LNetBall;"), b->GetPeer());
    env->DeleteLocalRef(ballClass);
    SetJavaBoolean(a, "bDeleteOther", true);
    const std::string idA = Id(a);
    const std::string idB = Id(b);
    Tell(OnClient(0, a->GetObjectNumber()), 5, 0, 1, "first");
    Tell(OnClient(0, b->GetObjectNumber()), 6, 0, 2, "second");
    Carry(*m_apClients[0]->m_pLink, *m_apClients[0]->m_pServerLink);
    m_pServer->Receive();
    EXPECT_EQ(TakeJavaCalls(), "server OnMessage " + idA + " id 5 from 1 1 0.5 first;server OnDestroy " + idB);
}

TEST_F(CNetMessageTest, EndReportsAMessageNotReadToItsEndOrNotSent)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    Settle();
    Quiet(ball);
    CConsole::Instance().Clear();
    CallJava(ball->GetPeer(), "TellMore", "(I)V", 5);
    Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink);
    m_apClients[0]->m_pManager->Receive();
    EXPECT_EQ(TakeJavaCalls(), "client1 OnMessage " + Id(ball) + " id 5 from 0 1 2.0 three");
    CallJava(ball->GetPeer(), "BeginOnly", "(I)V", 4);
    EXPECT_EQ(ConsoleText(), "[CNetworkMessage::End()\n]Komunikat (Java 5) jest nie obsluzony (tryb eModeReceiving)\n"
                             "[CNetworkMessage::End()\n]Komunikat (Java 4) jest nie obsluzony (tryb eModeSending)\n");

    // The engine's own test message (id 4): read, printed and ended by the object itself.
    CConsole::Instance().Clear();
    ball->SendTestMessage(CObjectMessage::TestValues);
    Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink);
    m_apClients[0]->m_pManager->Receive();
    EXPECT_EQ(ConsoleText(), "Wysylam komunikat testowy\nOdebrano komunikat testowy, wartosci: 7 2.30");
}

// Messages sent to a client in the frame it joins, before the server's send has found their object
// relevant to it, go nowhere, as the client does not hold the object yet: the server says how
// many. Those of the next frames arrive, though the spawn may still be on its way.
TEST_F(CNetMessageTest, MessagesSentBeforeAClientHeldTheirObjectAreCountedInALine)
{
    CGSObject* ball = Spawn("NetBall");
    SetJavaBoolean(ball, "bRecord", false);
    Settle();
    AddClient(1);
    CConsole::Instance().Clear();
    for (int32_t i = 0; i < 500; ++i)
        Tell(ball, 5, 0, i, "n");
    Frame();
    const std::string line = "[CReplicationManager::Send] 500 object messages were not sent to client 1: their "
                             "objects were not relevant to it yet\n";
    EXPECT_EQ(CountConsoleLines(line), 1);
    Quiet(ball);
    TakeJavaCalls();
    Tell(ball, 5, 0, 500, "n");
    Frame();
    EXPECT_EQ(TakeJavaCalls(), "client1 OnMessage " + Id(ball) + " id 5 from 0 500 0.5 n");
    const std::string text = ConsoleText();
    EXPECT_EQ(text.find("were not sent to client"), text.rfind("were not sent to client"));
}

// A value that does not fit a message breaks it: the warning names the native, the size and the
// Java caller; nothing packed after it is kept, and sending is refused with its own warning, so
// the client's Java gets nothing rather than an int 7, a string of 0 bytes and two 0s read out of
// place. A message that fits arrives whole.
TEST_F(CNetMessageTest, AStringThatDoesNotFitBreaksTheMessageWhichIsNotSent)
{
    AddClient(1);
    CGSObject* ball = Spawn("NetBall");
    Settle();
    Quiet(ball);
    auto deliver = [&] {
        Carry(*m_apClients[0]->m_pServerLink, *m_apClients[0]->m_pLink);
        m_apClients[0]->m_pManager->Receive();
        return TakeJavaCalls();
    };
    const std::string before = CrashLog();
    CallJava(ball->GetPeer(), "TellLong", "(I)V", 300);
    EXPECT_EQ(deliver(), "");
    const std::string said = CrashLog().substr(before.size());
    ExpectWarnings(said, {"WARNING: GameObject.MessagePackString: a string of 300 bytes needs 301 bytes and does not "
                          "fit the message (4 of its 255 bytes used): the message is broken, nothing more is packed "
                          "into it and it is not sent; called from NetBall.TellLong:",
                          "WARNING: GameObject.MessageSend: the message is broken (a value packed into it did not "
                          "fit) and is not sent; called from NetBall.TellLong:"});
    // Warned once: the ints packed after it are dropped without a word.
    EXPECT_EQ(said.find("MessagePackInt"), std::string::npos) << said;
    // 4 + 201 + 4 + 4 bytes fit.
    CallJava(ball->GetPeer(), "TellLong", "(I)V", 200);
    EXPECT_EQ(deliver(), "client1 OnMessage long 7 200 chars 1094795585 99");
}

// Each datagram either way between a server's link and its client's link is lost by a seeded
// generator; what gets through is taken as it comes. Lost packets go again on the links' own
// timers, so later packets overtake them.
void LossyCarry(CTestLink& from, CTestLink& to, std::mt19937& random, double fLoss)
{
    std::bernoulli_distribution lose(fLoss);
    from.HandleOutgoingGamePackets();
    uint8_t buffer[NetWire::ReceiveBufferSize];
    CNetAddress sender;
    for (CTestLink* reader : {&to, &from})
        while (reader->m_Socket.IsReadable() > 0)
        {
            const int32_t length = reader->m_Socket.RecvFrom(buffer, sizeof buffer, sender);
            if (length <= 0)
                break;
            if (!lose(random))
                reader->HandleIncomingGamePacket(buffer, length);
        }
}

// The server's object sends a numbered message every fifth frame; three clients join one after
// the other through relays losing 30% of the datagrams each way, for 50 s on the test's clock.
// Reliable packets overtake each other: a message may reach a client before its object's spawn,
// and must wait for it there. Every client gets every number sent after it joined, once each.
TEST_F(CNetMessageTest, ThroughRelaysLosingAThirdEachWayEveryNumberedMessageArrivesOnceAtEachClient)
{
    CGSObject* ball = Spawn("NetBall");
    SetJavaBoolean(ball, "bRecord", false);
    std::mt19937 random(50);
    const int32_t joins[] = {0, 37, 121};
    const int32_t frames = 1000;
    std::vector<std::vector<int32_t>> sentAfterJoin(3);
    std::map<std::pair<int32_t, int32_t>, int32_t> received;  // (client, number): times
    int32_t number = 0;
    for (int32_t frame = 0; frame < frames + 200; ++frame)
    {
        for (int32_t client = 0; client < 3; ++client)
            if (joins[client] == frame)
                AddClient(client + 1);
        m_Clock.Advance(50);
        m_pServer->Receive();
        m_pServer->ResetBudgets(0.05f);
        if (frame < frames && frame % 5 == 0)
        {
            Tell(ball, 5, 0, number, "n");
            for (int32_t client = 0; client < 3; ++client)
                if (frame > joins[client])
                    sentAfterJoin[size_t(client)].push_back(number);
            ++number;
        }
        m_pServer->Send(m_fLastTime);
        for (auto& client : m_apClients)
            LossyCarry(*client->m_pServerLink, *client->m_pLink, random, 0.3);
        for (auto& client : m_apClients)
        {
            client->m_pManager->Receive();
            client->m_pManager->ResetBudgets(0.05f);
            client->m_pManager->Send(m_fLastTime);
            LossyCarry(*client->m_pLink, *client->m_pServerLink, random, 0.3);
        }
        m_fLastTime = m_fTime;
        m_fTime += 0.05f;
        // "clientN OnMessage <id> id 5 from 0 <number> 0.5 n"
        std::stringstream calls(TakeJavaCalls());
        std::string call;
        while (std::getline(calls, call, ';'))
        {
            int32_t client = 0;
            int32_t got = -1;
            if (std::sscanf(call.c_str(), "client%d OnMessage %*d id 5 from 0 %d", &client, &got) == 2)
                ++received[{client - 1, got}];
        }
    }
    for (int32_t client = 0; client < 3; ++client)
    {
        SCOPED_TRACE(client + 1);
        std::vector<int32_t> missing;
        for (int32_t sent : sentAfterJoin[size_t(client)])
            if (!received.count({client, sent}))
                missing.push_back(sent);
        EXPECT_TRUE(missing.empty()) << "lost " << ::testing::PrintToString(missing);
        int32_t twice = 0;
        for (const auto& [key, times] : received)
            twice += key.first == client && times > 1;
        EXPECT_EQ(twice, 0);
        EXPECT_GT(sentAfterJoin[size_t(client)].size(), 150u);
    }
    EXPECT_EQ(ConsoleText().find("nie bedzie obsluzony"), std::string::npos);
}

// --- Free messages -------------------------------------------------------------------------------

class CFreeMessageTest : public CReplicationVmTest
{
protected:
    void SetUp() override
    {
        CReplicationVmTest::SetUp();
        m_pHost = std::make_unique<CTestLink>(CNetHost::RoleToServer, 0, m_Clock);
        m_pMessager = std::make_unique<CMessager>(m_pHost.get());
        m_Engine->m_pMessager = m_pMessager.get();
    }
    void TearDown() override
    {
        m_Engine->m_pMessager = nullptr;
        CReplicationVmTest::TearDown();
        m_pMessager.reset();
    }

    CGSObject* Listener(const char* name, CLevel* level = nullptr)
    {
        CGSObject* listener =
            CObjectFactory::CreateObjectByName("NetListener", level ? level : m_pServerLevel, true, -1, 0);
        listener->SetName(name);
        CallJava(listener->GetPeer(), "Listen", "()V");
        return listener;
    }

    // The packets the peer sent reach the host, and the messager hands them out.
    void Deliver(const std::vector<CBytes>& payloads)
    {
        for (const CBytes& payload : payloads)
            m_Peer.SendTo(FreePacket(payload), m_pHost->m_Own);
        uint8_t buffer[NetWire::ReceiveBufferSize];
        CNetAddress sender;
        while (m_pHost->m_Socket.WaitReadable(200) > 0)
        {
            const int32_t length = m_pHost->m_Socket.RecvFrom(buffer, sizeof buffer, sender);
            m_pHost->HandleIncomingGameFreePackets(buffer, length, sender);
            if (m_pHost->m_Socket.IsReadable() <= 0)
                break;
        }
        m_pMessager->HandleIncomingMessages();
    }

    void Send(CGSObject* listener, int kind, const char* host, int port, int id, const char* text)
    {
        jstring hostString = host ? Utf8ToJavaString(Env(), host) : nullptr;
        jstring textString = Utf8ToJavaString(Env(), text);
        CallJava(listener->GetPeer(), "Send", "(ILjava/lang/String;IILjava/lang/String;)V", kind, hostString, port, id,
                 textString);
        // A test may send thousands from one native frame.
        if (hostString)
            Env()->DeleteLocalRef(hostString);
        Env()->DeleteLocalRef(textString);
    }

    static CBytes Frame(std::initializer_list<CBytes> parts) { return Join(parts); }

    std::unique_ptr<CTestLink> m_pHost;
    std::unique_ptr<CMessager> m_pMessager;
    CRawPeer m_Peer;
};

TEST_F(CFreeMessageTest, EveryReceiverReadsEachFrameFromItsStartAndOnlyFramesReachThem)
{
    CGSObject* a = Listener("a");
    Listener("b");
    const CBytes frame = Join({Record({1, 9, 17}), Int32(7), Float32(2.5f), Record({3, 'a', 0xB9, 'c'}), Int32(8)});
    const CBytes notAFrame = Join({Record({2, 9, 4}), Int32(7)});
    Deliver({frame, notAFrame});
    // cp1250 0xB9 is "ą": Java gets valid text.
    EXPECT_EQ(TakeJavaCalls(), "a got 9 from 127.0.0.1 7 2.5 [aąc] then 8;b got 9 from 127.0.0.1 7 2.5 [aąc] then 8");

    // A length byte beyond the packet, and a string longer than what is left: read as far as the
    // bytes go.
    Deliver({Join({Record({1, 4, 200}), Int32(5), Float32(1.0f), Record({50, 'z'})})});
    EXPECT_EQ(TakeJavaCalls(), "a got 4 from 127.0.0.1 5 1.0 [] then 0;b got 4 from 127.0.0.1 5 1.0 [] then 0");

    // A receiver that leaves inside OnFreeMessage leaves an empty entry, which the next one takes.
    SetJavaBoolean(a, "bLeave", true);
    Deliver({frame});
    TakeJavaCalls();
    Deliver({frame});
    EXPECT_EQ(TakeJavaCalls(), "b got 9 from 127.0.0.1 7 2.5 [aąc] then 8");
    EXPECT_EQ(m_pMessager->GetReceiverSlotCount(), 2u);
    Listener("c");
    EXPECT_EQ(m_pMessager->GetReceiverSlotCount(), 2u);
    Deliver({frame});
    EXPECT_EQ(TakeJavaCalls(), "c got 9 from 127.0.0.1 7 2.5 [aąc] then 8;b got 9 from 127.0.0.1 7 2.5 [aąc] then 8");
    // A receiver that goes leaves no entry behind.
    delete a;
    Deliver({frame});
    EXPECT_EQ(TakeJavaCalls(), "c got 9 from 127.0.0.1 7 2.5 [aąc] then 8;b got 9 from 127.0.0.1 7 2.5 [aąc] then 8");
}

// A receiver that registers another inside OnFreeMessage, as a client following its server to a
// new level makes that level's listeners there: the new one hears the messages that come after,
// the next of the same frame too, and not the one being handed out, which would otherwise reach
// every receiver each new one makes, without end.
TEST_F(CFreeMessageTest, AReceiverRegisteredWhileAMessageIsHandedOutHearsTheNextOnesOnly)
{
    CGSObject* a = Listener("a");
    Listener("b");
    SetJavaBoolean(a, "bRecruit", true);
    const CBytes frame = Join({Record({1, 9, 17}), Int32(7), Float32(2.5f), Record({1, 'x'}), Int32(8)});
    Deliver({frame});
    EXPECT_EQ(TakeJavaCalls(), "a got 9 from 127.0.0.1 7 2.5 [x] then 8;b got 9 from 127.0.0.1 7 2.5 [x] then 8");
    EXPECT_EQ(m_pMessager->GetReceiverSlotCount(), 3u);

    // One that leaves while a message is handed out gives its entry to one made after it, which
    // hears the next message only; a message that goes out twice in a frame is heard twice.
    SetJavaBoolean(a, "bLeave", true);
    Deliver({frame, frame});
    EXPECT_EQ(TakeJavaCalls(), "a got 9 from 127.0.0.1 7 2.5 [x] then 8;b got 9 from 127.0.0.1 7 2.5 [x] then 8;"
                               "a+ got 9 from 127.0.0.1 7 2.5 [x] then 8;"
                               "a+ got 9 from 127.0.0.1 7 2.5 [x] then 8;b got 9 from 127.0.0.1 7 2.5 [x] then 8;"
                               "a+ got 9 from 127.0.0.1 7 2.5 [x] then 8");
    EXPECT_EQ(m_pMessager->GetReceiverSlotCount(), 3u);
}

// A receiver that deletes its own level: the level goes once the messages are handed out, and
// its other receivers hear nothing more meanwhile.
TEST_F(CFreeMessageTest, AReceiverThatDeletesItsLevelEndsTheMessagesOfTheLevelsObjects)
{
    CLevel* level = NewLevel("Leaving");
    CGSObject* a = Listener("a", level);
    Listener("b", level);
    Listener("c");
    SetJavaBoolean(a, "bEndLevel", true);
    const CBytes frame = Join({Record({1, 9, 17}), Int32(7), Float32(2.5f), Record({1, 'x'}), Int32(8)});
    Deliver({frame, frame});
    EXPECT_EQ(TakeJavaCalls(), "a got 9 from 127.0.0.1 7 2.5 [x] then 8;c got 9 from 127.0.0.1 7 2.5 [x] then 8;"
                               "c got 9 from 127.0.0.1 7 2.5 [x] then 8");
    // Its receivers went with it.
    Deliver({frame});
    EXPECT_EQ(TakeJavaCalls(), "c got 9 from 127.0.0.1 7 2.5 [x] then 8");
}

TEST_F(CFreeMessageTest, AFreeMessageGoesToAHostAgainToTheLastHostAndIsReportedWhenNeverSent)
{
    CGSObject* a = Listener("a");
    const int port = m_Peer.Address().GetPort();
    Send(a, 0, "127.0.0.1", port, 5, "hi");
    // Sent to the last host when the name is empty.
    Send(a, 0, "", port, 6, "again");
    m_pHost->HandleOutgoingGameFreePackets();
    const std::vector<CBytes> sent = m_Peer.ReceiveAll(1000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], FreePacket(Join({Record({1, 5, 11}), Int32(7), Float32(2.5f), Record({2, 'h', 'i'})})));
    EXPECT_EQ(sent[1][9], 6);

    CConsole::Instance().Clear();
    CallJava(a->GetPeer(), "BeginOnly", "(I)V", 3);
    EXPECT_EQ(ConsoleText(), "[CFreeNetworkMessage::End()\n]Komunikat (3) nie zostal w pelni obsluzony (tryb eModeSending)\n");

    // An unknown host: the crash log says so and the network error state names it.
    CNetErrorState::Clear();
    Send(a, 0, "no.such.host.invalid", port, 7, "lost");
    EXPECT_NE(CrashLog().find("[CMessager::OutgoingMessage]: destination HOST not found: NAME:no.such.host.invalid\n"),
              std::string::npos);
    EXPECT_EQ(CNetErrorState::Code(), CNetErrorState::ErrorHostNotFound);
    CNetErrorState::Clear();
}

// FreeMessageSend(0, "127.255.255.255", port), the loopback network's broadcast address, which the
// system refuses a socket not switched to broadcasting (EACCES): the message stayed at the front of
// the queue and none after it ever left. Now it is dropped with a line naming the address, the port
// and why, and the next go. A game that sends there every frame gets the line once a second, its
// repeats counted with the addresses they went to.
TEST_F(CFreeMessageTest, AFreeMessageTheSystemRefusesIsDroppedWithItsLineAndTheNextOnesGo)
{
    CGSObject* a = Listener("a");
    const int port = m_Peer.Address().GetPort();
    const std::string before = CrashLog();
    Send(a, 0, "127.255.255.255", port, 5, "refused");
    Send(a, 0, "127.0.0.1", port, 6, "after");
    EXPECT_EQ(m_pHost->HandleOutgoingGameFreePackets(), 0);
    EXPECT_FALSE(m_pHost->HasFreeMessagesQueued());
    std::vector<CBytes> sent = m_Peer.ReceiveAll(1000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][9], 6);
    const std::string cause = "[CNetHost::HandleOutgoingGameFreePackets]: Sending free packet failed: ";
    const std::string line = cause + "the free message to 127.255.255.255:" + std::to_string(port) +
                             " is dropped (the system refused to send it: Permission denied)\n";
    EXPECT_EQ(CrashLog().substr(before.size()), line);

    // Every frame for half a second, each with a message that goes.
    for (int frame = 0; frame < 100; ++frame)
    {
        Send(a, 0, "127.255.255.255", port, 5, "refused");
        Send(a, 0, "127.0.0.1", port, 7, "goes");
        EXPECT_EQ(m_pHost->HandleOutgoingGameFreePackets(), 0);
        m_Clock.Advance(5);
    }
    EXPECT_EQ(m_Peer.ReceiveAll(1000).size(), 100u);
    EXPECT_EQ(CrashLog().substr(before.size()), line);
    // A second on, the next says the count first, with where they went.
    m_Clock.Advance(1000);
    Send(a, 0, "127.255.255.255", port, 5, "refused");
    m_pHost->HandleOutgoingGameFreePackets();
    EXPECT_EQ(CrashLog().substr(before.size()),
              line + cause + "free messages dropped (the system refused to send it: Permission denied) (repeated 100 "
                             "times to 1 address: 127.255.255.255:" +
                  std::to_string(port) + " (100))\n");
}

// Each free message sent says "[CNetHost::SendFreeMessage]: address:port" when it is queued and
// "... Free message send: address:port" once it went: with the console's echo on, a client sending
// 500 a frame wrote 8.2 M lines, 504 MB in 87 s, to standard output. They are lines of progress
// now, as the trace of each replication record is: on the console every one, on standard output
// only with progress echo too. The console keeps its newest lines, however many are said.
TEST_F(CFreeMessageTest, EachMessagesLinesReachStandardOutputOnlyWithProgressEcho)
{
    CGSObject* a = Listener("a");
    const std::string to = "127.0.0.1:" + std::to_string(m_Peer.Address().GetPort()) + "\n";
    const std::string queued = "[CNetHost::SendFreeMessage]: " + to;
    const std::string went = "[CNetHost::HandleOutgoingGameFreePackets]: Free message send: " + to;
    constexpr int Frames = 10;
    constexpr int PerFrame = 500;
    for (bool progress : {false, true})
    {
        SCOPED_TRACE(progress ? "with progress echo" : "without");
        CConsole::Instance().Clear();
        testing::internal::CaptureStdout();
        SetConsoleEcho(true);
        SetConsoleProgressEcho(progress);
        for (int frame = 0; frame < Frames; ++frame)
        {
            for (int i = 0; i < PerFrame; ++i)
                Send(a, 0, "127.0.0.1", m_Peer.Address().GetPort(), 1, "x");
            EXPECT_EQ(m_pHost->HandleOutgoingGameFreePackets(), 1);
            m_Peer.ReceiveAll(0);
        }
        SetConsoleEcho(false);
        SetConsoleProgressEcho(false);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(CountOf(output, queued), progress ? size_t(Frames * PerFrame) : 0u);
        EXPECT_EQ(CountOf(output, went), progress ? size_t(Frames * PerFrame) : 0u);
        const std::vector<std::string> lines = CConsole::Instance().Lines();
        EXPECT_EQ(lines.size(), ConsoleMaxLines);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), went);
    }
}

// A string that does not fit a free message breaks it: the warning names the native, the size and
// the Java caller, and sending is refused with its own warning: nothing reaches the peer.
TEST_F(CFreeMessageTest, AStringThatDoesNotFitBreaksTheFreeMessageWhichIsNotSent)
{
    CGSObject* a = Listener("a");
    const int port = m_Peer.Address().GetPort();
    const std::string before = CrashLog();
    Send(a, 0, "127.0.0.1", port, 5, std::string(300, 'x').c_str());
    EXPECT_FALSE(m_pHost->HasFreeMessagesQueued());
    const std::string said = CrashLog().substr(before.size());
    ExpectWarnings(said, {"WARNING: GameObject.FreeMessagePackString: a string of 300 bytes needs 301 bytes and does "
                          "not fit the message (8 of its 255 bytes used): the message is broken, nothing more is "
                          "packed into it and it is not sent; called from NetListener.Send:",
                          "WARNING: GameObject.FreeMessageSend: the message is broken (a value packed into it did not "
                          "fit) and is not sent; called from NetListener.Send:"});
    // 8 + 247 bytes fit.
    Send(a, 0, "127.0.0.1", port, 6, std::string(246, 'y').c_str());
    m_pHost->HandleOutgoingGameFreePackets();
    const std::vector<CBytes> sent = m_Peer.ReceiveAll(1000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), size_t(NetWire::FreeHeaderSize + 3 + 255));
}

// An id or a port that does not fit its field is refused, naming the native, the value and the
// Java caller, and nothing is sent: cut to its byte or its 16 bits it reached another message or
// port. The ids at the ends of the byte go as they are.
TEST_F(CFreeMessageTest, AFreeMessageIdOrPortThatDoesNotFitIsRefusedAndNothingIsSent)
{
    CGSObject* a = Listener("a");
    const int port = m_Peer.Address().GetPort();
    const struct
    {
        int m_iId;
        int m_iPort;
        std::string m_sWarning;
        std::string m_sSecond;  // the send's own refusal, "" when there is none
    } cases[] = {
        {5, port + 65536, "FreeMessageSend: port " + std::to_string(port + 65536) + " is outside 1 to 65535", ""},
        {5, port - 65536, "FreeMessageSend: port " + std::to_string(port - 65536) + " is outside 1 to 65535", ""},
        {5, 0, "FreeMessageSend: port 0 is outside 1 to 65535", ""},
        {300, port, "FreeMessageNew: message id 300 is outside 0 to 255",
         "FreeMessageSend: the message is broken (its id was refused) and is not sent"},
        // The log folds the same line again into a count: the send's refusal is looked for once.
        {-1, port, "FreeMessageNew: message id -1 is outside 0 to 255", ""},
        {256, port, "FreeMessageNew: message id 256 is outside 0 to 255", ""},
    };
    // A message sent before: a refused one must not send it again under its id.
    Send(a, 0, "127.0.0.1", port, 9, "before");
    m_pHost->HandleOutgoingGameFreePackets();
    ASSERT_EQ(m_Peer.ReceiveAll(1000).size(), 1u);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sWarning);
        const std::string before = CrashLog();
        Send(a, 0, "127.0.0.1", test.m_iPort, test.m_iId, "x");
        EXPECT_FALSE(m_pHost->HasFreeMessagesQueued());
        const std::string said = CrashLog().substr(before.size());
        const std::string warning = "WARNING: GameObject." + test.m_sWarning + "; called from NetListener.Send:";
        EXPECT_NE(said.find(warning), std::string::npos) << said;
        if (!test.m_sSecond.empty())
            EXPECT_NE(said.find("WARNING: GameObject." + test.m_sSecond + "; called from NetListener.Send:"),
                      std::string::npos)
                << said;
    }
    for (int id : {0, 255})
        Send(a, 0, "127.0.0.1", port, id, "x");
    m_pHost->HandleOutgoingGameFreePackets();
    const std::vector<CBytes> sent = m_Peer.ReceiveAll(1000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][9], 0);
    EXPECT_EQ(sent[1][9], 255);
}

TEST_F(CFreeMessageTest, KindTwoGoesToEveryPeerOfTheGameServersLevel)
{
    AddClient(1);
    AddClient(2);
    CNetServer server(0, 0, "", 0, ManualOptions(m_Clock));
    m_Engine->m_NetServer.Lend(&server);
    server.SetReplicationManager(m_pServer.get());
    CGSObject* a = Listener("a");
    Send(a, 2, nullptr, 0, 8, "all");
    server.RunCycle();
    for (auto& client : m_apClients)
    {
        ASSERT_GT(client->m_pLink->m_Socket.WaitReadable(1000), 0);
        uint8_t buffer[NetWire::ReceiveBufferSize];
        CNetAddress sender;
        const int32_t length = client->m_pLink->m_Socket.RecvFrom(buffer, sizeof buffer, sender);
        ASSERT_GT(length, 11);
        EXPECT_EQ(buffer[0], NetWire::KindFree);
        EXPECT_EQ(buffer[8], 1);
        EXPECT_EQ(buffer[9], 8);
    }
    server.SetReplicationManager(nullptr);
    m_Engine->m_NetServer.Release();
}

// A server whose client is in its first level makes its second (which takes the links from now on)
// and tells its client to follow with a kind-2 free message: the send walked the connections of the
// newest level, which had none, and reached nobody, saying nothing. Now it reaches every client
// linked to the server, whichever level took its link; a send that reaches nobody (before anyone
// joined) says so once, not at every send.
TEST_F(CFreeMessageTest, KindTwoReachesEveryClientOfTheServerWhicheverLevelTookItsLink)
{
    CNetServer server(0, 0, "", 0, ManualOptions(m_Clock));
    m_Engine->m_NetServer.Lend(&server);
    server.SetReplicationManager(m_pServer.get());
    CGSObject* a = Listener("a");
    const std::string nobody = "[CMessager::SendToPeers]: the free message 8 to every peer reached nobody: no CLIENT is "
                               "linked to the SERVER (said once, until one reaches a peer again)\n";
    const std::string before = CrashLog();
    for (int frame = 0; frame < 3; ++frame)
        Send(a, 2, nullptr, 0, 8, "anyone?");
    EXPECT_EQ(CountOf(CrashLog().substr(before.size()), nobody), 1u) << CrashLog().substr(before.size());

    // A client joins (HELLO, then its registration), and the level that takes new links gets it.
    std::vector<std::unique_ptr<CRawPeer>> clients;
    std::vector<std::unique_ptr<CNetSocket>> registrations;
    const auto join = [&] {
        clients.push_back(std::make_unique<CRawPeer>());
        clients.back()->SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
        server.RunCycle();
        const std::vector<CBytes> answers = clients.back()->ReceiveAll(1000);
        ASSERT_EQ(answers.size(), 1u);
        registrations.push_back(std::make_unique<CNetSocket>(CNetSocket::TypeTCP));
        ASSERT_EQ(registrations.back()->Connect(Loopback(server.GetBoundCommPort())), 0);
        registrations.back()->Send(Registration(0, ReadInt(answers[0], 4)).data(), 8);
        server.RunCycle();
        server.HandleNewClients();
    };
    // The free messages each client got since, by id: its other datagrams (the server's game time,
    // its PINGs) are passed over.
    const auto freeMessagesOf = [&](size_t client) {
        std::vector<int> ids;
        for (const CBytes& datagram : clients[client]->ReceiveAll(1000))
            if (datagram[0] == NetWire::KindFree && datagram.size() > 9)
                ids.push_back(datagram[9]);
        return ids;
    };
    join();
    ASSERT_EQ(m_pServer->GetConnectionCount(), 1u);
    clients[0]->ReceiveAll(1000);

    // The second half: a level made while the client is still in the first.
    CLevel* second = NewLevel("second");
    auto secondManager = std::make_unique<CReplicationManager>(*second, *second, true);
    server.SetReplicationManager(secondManager.get());
    Send(a, 2, nullptr, 0, 8, "follow me");
    server.RunCycle();
    EXPECT_EQ(freeMessagesOf(0), std::vector<int> {8});

    // The client follows (a new link, from another port), the second level takes it; the next
    // send reaches both links, the old level's and the new one's.
    join();
    ASSERT_EQ(secondManager->GetConnectionCount(), 1u);
    clients[1]->ReceiveAll(1000);
    Send(a, 2, nullptr, 0, 9, "kick-off");
    server.RunCycle();
    EXPECT_EQ(freeMessagesOf(0), std::vector<int> {9});
    EXPECT_EQ(freeMessagesOf(1), std::vector<int> {9});
    EXPECT_EQ(CountOf(CrashLog().substr(before.size()), "reached nobody"), 1u);

    server.SetReplicationManager(nullptr);
    secondManager.reset();
    delete second;
    m_Engine->m_NetServer.Release();
}
// Two clients' links end in one intake, and the level told of the first sends a kind-2 free message
// to every peer: the second's link, destroyed already, was still in its connection until its own
// end was told, and the send read its address from freed memory. Each link leaves its connection
// before any end is told: the message reaches nobody, and says so once.
TEST_F(CFreeMessageTest, ALevelToldOfALinksEndSendsNothingOnALinkThatEndedWithIt)
{
    CNetServer server(0, 0, "", 0, ManualOptions(m_Clock));
    m_Engine->m_NetServer.Lend(&server);
    server.SetReplicationManager(m_pServer.get());
    SetJavaBoolean(m_pServerLevel, "bTellOnLeave", true);
    std::vector<std::unique_ptr<CRawPeer>> clients;
    std::vector<std::unique_ptr<CNetSocket>> registrations;
    for (int32_t id = 1; id <= 2; ++id)
    {
        clients.push_back(std::make_unique<CRawPeer>());
        clients.back()->SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
        server.RunCycle();
        ASSERT_EQ(clients.back()->ReceiveAll(1000).size(), 1u);
        registrations.push_back(std::make_unique<CNetSocket>(CNetSocket::TypeTCP));
        ASSERT_EQ(registrations.back()->Connect(Loopback(server.GetBoundCommPort())), 0);
        registrations.back()->Send(Registration(0, id).data(), 8);
        server.RunCycle();
        clients.back()->ReceiveAll(1000);  // the game time
    }
    server.HandleNewClients();
    ASSERT_EQ(m_pServer->GetConnectionCount(), 2u);
    TakeJavaCalls();

    for (int32_t id = 1; id <= 2; ++id)
        clients[size_t(id - 1)]->SendTo(Handshake(2, id), Loopback(server.GetBoundGamePort()));
    server.RunCycle();
    for (auto& client : clients)
        EXPECT_EQ(ReadInt(client->ReceiveAll(1000).at(0), 0), NetWire::KindGoodbyeServer);
    const std::string before = CrashLog();
    server.HandleDroppedClients();
    EXPECT_EQ(TakeJavaCalls(), "server OnHostLeftGame 1;server OnHostLeftGame 2");
    server.RunCycle();
    for (auto& client : clients)
        EXPECT_TRUE(client->ReceiveAll(0).empty());
    // Nor to an address read from a link that was no more (0.0.0.0:0, refused by the system).
    EXPECT_EQ(CrashLog().substr(before.size()),
              "[CMessager::SendToPeers]: the free message 4 to every peer reached nobody: no CLIENT is linked to the "
              "SERVER (said once, until one reaches a peer again)\n");
    server.SetReplicationManager(nullptr);
    m_Engine->m_NetServer.Release();
}
}  // namespace
