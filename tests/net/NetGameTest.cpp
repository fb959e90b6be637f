// The game client and server: connecting with the server's game time, the hand-over of links to
// the replication manager on the main thread, and their end. Most tests run both hosts without
// worker threads under the test's clock; one runs them with their threads on the real clock.
#include "NetTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"

#include "core/EngineWait.h"
#include "core/GameTimer.h"
#include "net/NetPacket.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace
{

// A server written here: admits a HELLO with id 1, answers the registration and then sends one
// reliable message of its choice, or game packets of its choice in the order given.
class CRawServer
{
public:
    explicit CRawServer(const CBytes& firstMessage) : CRawServer(std::vector<CBytes> {GamePacket(16, 1, {firstMessage})}) {}
    explicit CRawServer(std::vector<CBytes> packets) : m_Listener(CNetSocket::TypeTCP), m_aPackets(std::move(packets))
    {
        m_Listener.Bind(Loopback(0));
        m_Listener.Listen(4);
    }
    int32_t GamePort() const { return m_Peer.Address().GetPort(); }
    int32_t CommPort() const
    {
        CNetAddress address;
        m_Listener.GetLocalAddress(address);
        return address.GetPort();
    }
    void Pump()
    {
        CNetAddress sender;
        while (auto datagram = m_Peer.Receive(0, &sender))
        {
            const int32_t kind = ReadInt(*datagram, 0);
            if (kind == NetWire::KindHelloJoin)
            {
                if (!m_bAdmitted)
                {
                    m_Peer.SendTo(Handshake(1, 1), sender);
                    m_Client = sender;
                    m_bAdmitted = true;
                }
                continue;
            }
            m_aReceived.push_back(*datagram);
            // The client left: it may join again.
            if (kind == NetWire::KindGoodbyeClient)
            {
                m_bAdmitted = false;
                m_pConnection.reset();
            }
        }
        CNetAddress peer;
        if (!m_pConnection && m_Listener.IsReadable() > 0)
            m_pConnection.reset(m_Listener.Accept(peer));
        uint8_t registration[8];
        if (m_pConnection && m_pConnection->IsReadable() > 0 && m_pConnection->Recv(registration, 8) == 8)
        {
            m_pConnection->Send(Registration(1, 1).data(), 8);
            for (const CBytes& packet : m_aPackets)
                m_Peer.SendTo(packet, m_Client);
        }
    }

    // The datagrams the client sent since the last call, but its HELLOs.
    std::vector<CBytes> TakeReceived()
    {
        Pump();
        std::vector<CBytes> received;
        received.swap(m_aReceived);
        return received;
    }

private:
    CRawPeer m_Peer;
    std::vector<CBytes> m_aReceived;
    CNetSocket m_Listener;
    std::vector<CBytes> m_aPackets;
    std::unique_ptr<CNetSocket> m_pConnection;
    CNetAddress m_Client;
    bool m_bAdmitted = false;
};

// What the datagrams carried before the first GOODBYE of that kind, in the order they went: the
// messages of the game packets, then the payload of each free packet. A GOODBYE must come.
std::vector<CBytes> SaidBeforeGoodbye(const std::vector<CBytes>& datagrams, int32_t iGoodbyeKind)
{
    std::vector<CBytes> said;
    for (const CBytes& datagram : datagrams)
    {
        const int32_t kind = NetWire::ReadKind(datagram.data(), int32_t(datagram.size()));
        if (kind == iGoodbyeKind)
            return said;
        CGamePacketView packet;
        if (kind == NetWire::KindFree && datagram.size() >= size_t(NetWire::FreeHeaderSize))
            said.emplace_back(datagram.begin() + NetWire::FreeHeaderSize, datagram.end());
        else if (kind >= NetWire::KindReliableToClient && kind <= NetWire::KindUnreliableToServer &&
                 ReadGamePacket(datagram.data(), int32_t(datagram.size()), packet))
            SplitGameMessages(packet,
                              [&](const uint8_t* pData, int32_t iSize) { said.emplace_back(pData, pData + iSize); });
    }
    ADD_FAILURE() << "no GOODBYE of kind " << iGoodbyeKind << " among " << datagrams.size() << " datagrams";
    return said;
}

// What a game said in its last frame: a reliable and an unreliable message on the link, and a
// free message to its peer.
const std::vector<CBytes> LastWords = {Message("said reliably"), Message("said once"), Message("free")};

void SayLastWords(CNetHost& link, CNetHost& host, const CNetAddress& peer)
{
    link.QueueGameMessage(LastWords[0].data(), int32_t(LastWords[0].size()), 0);
    link.QueueGameMessage(LastWords[1].data(), int32_t(LastWords[1].size()), 1);
    host.SendFreeMessage(LastWords[2].data(), int32_t(LastWords[2].size()), peer);
}

// A game server and client on loopback, both run by the test.
struct CGameFixture
{
    CGameFixture()
        : m_Server(0, 0, "", 0, ManualOptions(m_Clock)),
          m_Client(m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort(), ManualOptions(m_Clock))
    {
        m_Client.SetServer("127.0.0.1", m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort());
        m_Clock.SetPump(CNetClient::ConnectPollMs, [this] { Step(); });
    }
    void Step()
    {
        m_Server.RunCycle();
        m_Client.RunCycle();
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CTestNetClock m_Clock;
    CNetServer m_Server;
    CNetClient m_Client;
};

TEST(NetGameTest, ClientConnectsTakesTheServersGameTimeAndBothManagersGetTheLink)
{
    CGameFixture fixture;
    CRecordingHandler serverManager, clientManager;
    fixture.m_Server.SetReplicationManager(&serverManager);
    fixture.m_Client.SetReplicationManager(&clientManager);
    fixture.m_Clock.SetGameTime(33.25f);
    ASSERT_EQ(fixture.m_Client.ConnectToServer(), 1);
    EXPECT_EQ(fixture.m_Clock.Resets(), std::vector<float> {33.25f});
    ASSERT_EQ(clientManager.m_aAdded.size(), 1u);
    CNetHost* toServer = clientManager.m_aAdded[0];
    EXPECT_TRUE(HasConsoleLine("[CClient::ConnectToServer]: Trying connect to SERVER...\n"));
    EXPECT_TRUE(HasConsoleLine("[CNetClient::NewServer]\n"));

    fixture.m_Server.HandleNewClients();
    ASSERT_EQ(serverManager.m_aAdded.size(), 1u);
    CNetHost* toClient = serverManager.m_aAdded[0];
    EXPECT_EQ(toClient->GetLinkId(), 1);
    EXPECT_EQ(fixture.m_Client.GetLinkId(), 1);

    toServer->QueueGameMessage("up", 2, 0);
    toClient->QueueGameMessage("down", 4, 1);
    fixture.Step();
    fixture.Step();
    CGameMessage message;
    ASSERT_TRUE(toClient->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("up"));
    ASSERT_TRUE(toServer->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("down"));

    const int32_t serverLinkId = toServer->GetLinkId();
    fixture.m_Client.HandleDelServer();
    EXPECT_EQ(clientManager.m_aRemoved, std::vector<int32_t> {serverLinkId});
    fixture.m_Server.RunCycle();
    fixture.m_Server.HandleDroppedClients();
    EXPECT_EQ(serverManager.m_aRemoved, std::vector<int32_t> {1});
    EXPECT_FALSE(CNetErrorState::IsSet());
}

// A failure reported before the connection began (it waits for the frame's report) does not end
// the connection.
TEST(NetGameTest, AnEarlierFailureDoesNotEndTheNextConnection)
{
    CGameFixture fixture;
    CNetErrorState::Set(CNetErrorState::ErrorFreePacketSend, CNetErrorState::SideClient, 0);
    EXPECT_EQ(fixture.m_Client.ConnectToServer(), 1);
    EXPECT_EQ(fixture.m_Folder.ReadFile("crash.log"), "");
    EXPECT_EQ(fixture.m_Client.HandleHostError(), 1);
}

// A free message the system refuses to send (to 127.255.255.255, the broadcast address of the
// loopback network, which a socket not switched to broadcasting may not reach: EACCES) stayed at
// the front of its host's queue: no later free message of that host left, the failure was set at
// every cycle (a "NET ERROR" a frame), and a client could no longer join (its wait ended at the
// first failure). Now it is dropped with one line naming the address, the port and why, the
// failure is set once (code 33, on the side of the host that sent it), the messages after it go,
// and a client joins while one of its free messages is refused.
TEST(NetGameTest, AFreeMessageTheSystemRefusesIsDroppedOnceSaidAndHoldsUpNothing)
{
    CGameFixture fixture;
    CRawPeer peer;
    // A port of its own for each host: the log folds a line said again at once into a count.
    const auto refusedAt = [](int32_t iPort) {
        CNetAddress refused;
        refused.SetIPv4(0x7FFFFFFF, iPort);
        return refused;
    };
    const auto refusal = [](int32_t iPort) {
        return "[CNetHost::HandleOutgoingGameFreePackets]: Sending free packet failed: the free message to "
               "127.255.255.255:" +
               std::to_string(iPort) + " is dropped (the system refused to send it: Permission denied)\n";
    };
    int32_t refusedPort = 4000;
    const struct
    {
        const char* m_sName;
        CNetPortHost& m_Host;
        int32_t m_iSide;
        std::function<int32_t()> m_Report;
        const char* m_sPortLine;
    } hosts[] = {
        {"server", fixture.m_Server, CNetErrorState::SideServer, [&] { return fixture.m_Server.HandleHostError(); },
         "[CServer::HandleOutgoingGamePort]: Handling free packets error\n"},
        {"client", fixture.m_Client, CNetErrorState::SideClient, [&] { return fixture.m_Client.HandleHostError(); },
         "[CClient::HandleOutgoingGamePort]: Handling free packets error\n"},
    };
    for (const auto& host : hosts)
    {
        SCOPED_TRACE(host.m_sName);
        const std::string before = fixture.m_Folder.ReadFile("crash.log");
        CNetErrorState::Clear();
        const CNetAddress refused = refusedAt(++refusedPort);
        ASSERT_TRUE(host.m_Host.SendFreeMessage("refused", 7, refused));
        ASSERT_TRUE(host.m_Host.SendFreeMessage("after", 5, peer.Address()));
        host.m_Host.RunCycle();
        EXPECT_EQ(peer.ReceiveAll(1000), std::vector<CBytes> {FreePacket(CBytes {'a', 'f', 't', 'e', 'r'})});
        EXPECT_FALSE(host.m_Host.HasFreeMessagesQueued());
        EXPECT_EQ(CNetErrorState::Code(), CNetErrorState::ErrorFreePacketSend);
        EXPECT_EQ(CNetErrorState::Side(), host.m_iSide);
        EXPECT_EQ(CNetErrorState::PeerId(), 0);
        const std::string said = fixture.m_Folder.ReadFile("crash.log").substr(before.size());
        EXPECT_EQ(CountOf(said, refusal(refusedPort)), 1u) << said;
        EXPECT_EQ(CountOf(said, host.m_sPortLine), 1u) << said;
        // Reported in the frame, and set once: the cycles after it find nothing to report.
        EXPECT_EQ(host.m_Report(), 1);
        for (int cycle = 0; cycle < 10; ++cycle)
        {
            fixture.m_Clock.Advance(10);
            host.m_Host.RunCycle();
        }
        EXPECT_FALSE(CNetErrorState::IsSet());
        EXPECT_EQ(host.m_Report(), 0);
    }

    // Refused while the client joins: its join goes on, and so do its messages.
    CRecordingHandler serverManager, clientManager;
    fixture.m_Server.SetReplicationManager(&serverManager);
    fixture.m_Client.SetReplicationManager(&clientManager);
    ASSERT_TRUE(fixture.m_Client.SendFreeMessage("refused", 7, refusedAt(++refusedPort)));
    ASSERT_TRUE(fixture.m_Client.SendFreeMessage("joining", 7, peer.Address()));
    EXPECT_EQ(fixture.m_Client.ConnectToServer(), 1);
    EXPECT_EQ(clientManager.m_aAdded.size(), 1u);
    EXPECT_EQ(peer.ReceiveAll(1000).size(), 1u);
    fixture.m_Server.SetReplicationManager(nullptr);
    fixture.m_Client.SetReplicationManager(nullptr);
}

// The server sends its links' packets one link after the other, then its free messages: a link
// whose packets the system refused ended the pass there, so that no client after it, and no free
// message, got anything for as long as the refusal lasted. Now the link that could not send keeps
// its packets for the next pass, and the others' go.
TEST(NetGameTest, AClientWhoseAddressTheSystemRefusesHoldsUpNoOtherClient)
{
    CGameFixture fixture;
    CNetServer& server = fixture.m_Server;
    CRecordingHandler manager;
    server.SetReplicationManager(&manager);
    std::vector<std::unique_ptr<CRawPeer>> peers;
    std::vector<std::unique_ptr<CNetSocket>> connections;
    for (int32_t id = 1; id <= 2; ++id)
    {
        peers.push_back(std::make_unique<CRawPeer>());
        peers.back()->SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
        server.RunCycle();
        connections.push_back(std::make_unique<CNetSocket>(CNetSocket::TypeTCP));
        connections.back()->Connect(Loopback(server.GetBoundCommPort()));
        connections.back()->Send(Registration(0, id).data(), 8);
        server.RunCycle();
        peers.back()->ReceiveAll(1000);
    }
    server.HandleNewClients();
    ASSERT_EQ(manager.m_aAdded.size(), 2u);
    // The first client's address becomes one the system refuses to send to.
    CNetAddress refused;
    refused.SetIPv4(0x7FFFFFFF, peers[0]->Address().GetPort());
    manager.m_aAdded[0]->SetGameAddress(refused);
    CNetErrorState::Clear();
    for (CNetHost* link : manager.m_aAdded)
        link->QueueGameMessage("news", 4, 0);
    ASSERT_TRUE(server.SendFreeMessage("free", 4, peers[1]->Address()));
    server.RunCycle();
    const std::vector<CBytes> got = peers[1]->ReceiveAll(1000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0], NetWire::KindReliableToClient);
    EXPECT_EQ(got[1], FreePacket(CBytes {'f', 'r', 'e', 'e'}));
    // The failure names the refused link, which keeps its packet for a pass the system takes.
    EXPECT_EQ(CNetErrorState::Code(), CNetErrorState::ErrorGamePacketSend);
    EXPECT_EQ(CNetErrorState::PeerId(), manager.m_aAdded[0]->GetLinkId());
    manager.m_aAdded[0]->SetGameAddress(peers[0]->Address());
    server.RunCycle();
    EXPECT_EQ(peers[0]->ReceiveAll(1000), std::vector<CBytes> {GamePacket(16, 2, {Message("news")})});
    server.SetReplicationManager(nullptr);
}

// Neither side sends anything: PINGs keep both links alive as long as both answer. When one side
// goes without a word (its process killed), the other finds its link dead within 12 s and its
// manager is told, as for any dead link (a client's raises Module.OnServerDown).
TEST(NetGameTest, AnIdleLinkLivesOnPingsAndEndsWithin12SecondsOfItsPeersSilence)
{
    for (const bool bServerDies : {true, false})
    {
        SCOPED_TRACE(bServerDies ? "the server dies" : "the client dies");
        CGameFixture fixture;
        CRecordingHandler serverManager, clientManager;
        fixture.m_Server.SetReplicationManager(&serverManager);
        fixture.m_Client.SetReplicationManager(&clientManager);
        ASSERT_EQ(fixture.m_Client.ConnectToServer(), 1);
        fixture.m_Server.HandleNewClients();
        ASSERT_EQ(serverManager.m_aAdded.size(), 1u);
        bool bServerRuns = true;
        bool bClientRuns = true;
        auto step = [&] {
            if (bServerRuns)
                fixture.m_Server.RunCycle();
            if (bClientRuns)
                fixture.m_Client.RunCycle();
            fixture.m_Clock.Advance(10);
            fixture.m_Server.HandleDroppedClients();
            fixture.m_Client.HandleDroppedServer();
        };
        for (int i = 0; i < 3000; ++i)
            step();
        EXPECT_TRUE(serverManager.m_aRemoved.empty());
        EXPECT_TRUE(clientManager.m_aRemoved.empty());

        (bServerDies ? bServerRuns : bClientRuns) = false;
        CRecordingHandler& survivor = bServerDies ? clientManager : serverManager;
        const uint32_t silenceFrom = fixture.m_Clock.TickCount();
        while (survivor.m_aRemoved.empty() && fixture.m_Clock.TickCount() - silenceFrom < 20000)
            step();
        ASSERT_EQ(survivor.m_aRemoved.size(), 1u);
        EXPECT_LE(fixture.m_Clock.TickCount() - silenceFrom, 12000u);
        EXPECT_GE(fixture.m_Clock.TickCount() - silenceFrom, 10000u);
        fixture.m_Server.SetReplicationManager(nullptr);
        fixture.m_Client.SetReplicationManager(nullptr);
    }
}

// A client started a moment before its server, or whose HELLOs were lost, sends them again every
// second until the connection's 20 s are up, and joins once they get through.
TEST(NetGameTest, TheClientRepeatsItsHellosEverySecondUntilItJoinsOr20SecondsPass)
{
    CTestFolder folder;
    CTestEngine engine;
    CTestNetClock clock;
    CNetServer server(0, 0, "", 0, ManualOptions(clock));
    CShapingProxy::CShape lost;
    lost.m_fLoss = 1.0;
    // Nothing gets through for the first 3.5 s: as if the server started then.
    CShapingProxy proxy(Loopback(server.GetBoundGamePort()), lost, 5);
    CNetClient client(proxy.Address().GetPort(), server.GetBoundCommPort(), ManualOptions(clock));
    client.SetServer("127.0.0.1", proxy.Address().GetPort(), server.GetBoundCommPort());
    const uint32_t start = clock.TickCount();
    clock.SetPump(CNetClient::ConnectPollMs, [&] {
        if (clock.TickCount() - start >= 3500)
            proxy.SetShape({});
        proxy.Pump();
        server.RunCycle();
        proxy.Pump();
        client.RunCycle();
    });
    EXPECT_EQ(client.ConnectToServer(), 1);
    EXPECT_GE(clock.TickCount() - start, 3500u);
    EXPECT_LT(clock.TickCount() - start, 5000u);
    // Four bursts were lost, the fifth got through.
    EXPECT_EQ(proxy.m_iLost, 4 * CNetPortHost::HelloCount);
    EXPECT_EQ(folder.ReadFile("crash.log"), "");

    // A server that never answers: a burst a second, 20 of them, then no more.
    CRawPeer silent;
    CNetClient alone(silent.Address().GetPort(), 1, ManualOptions(clock));
    alone.SetServer("127.0.0.1", silent.Address().GetPort(), 1);
    alone.CClient::ConnectToServer();
    size_t hellos = 0;
    for (int i = 0; i < 2500; ++i)
    {
        alone.RunCycle();
        clock.Advance(10);
        hellos += silent.ReceiveAll(0).size();
    }
    EXPECT_EQ(hellos, size_t(20 * CNetPortHost::HelloCount));
}

// A server that never answers: 0 after 20 s with "Time out error" and one line that names the
// address and ports, says no server answered and what the game gets; meanwhile the engine says
// what it waits for (the Java call watch names it). The join is then over: no link is left, and
// nothing says a GOODBYE to a server never reached, then or when the client ends. Once the link
// stayed, and the client's end said it "dropped: the game disconnected and said GOODBYE".
TEST(NetGameTest, ConnectToServerTimesOutAfter20000MsWhenNoServerAnswers)
{
    CTestFolder folder;
    CTestNetClock clock;
    CRawPeer silent;
    const int32_t port = silent.Address().GetPort();
    const std::string where = "127.0.0.1 (game port " + std::to_string(port) + ", comm port 1)";
    std::set<std::string> waits;
    {
        CNetClient client(port, 1, ManualOptions(clock));
        client.SetServer("127.0.0.1", port, 1);
        clock.SetPump(CNetClient::ConnectPollMs, [&] {
            client.RunCycle();
            waits.insert(CEngineWait::Current());
        });
        const uint32_t start = clock.TickCount();
        EXPECT_EQ(client.ConnectToServer(), 0);
        const uint32_t waited = clock.TickCount() - start;
        // Polls of 100 ms until more than 19999 ms have passed.
        EXPECT_GE(waited, 20000u);
        EXPECT_LT(waited, 20000u + 50u + 100u);
        EXPECT_EQ(waits, std::set<std::string> {"the network server at " + where + " to answer"});
        EXPECT_EQ(CEngineWait::Current(), "");
        EXPECT_EQ(client.GetServerLink(), nullptr);
        EXPECT_TRUE(clock.Resets().empty());
    }
    EXPECT_EQ(folder.ReadFile("crash.log"), "Time out error\n[CNetClient::ConnectToServer]: not connected to SERVER " +
                                                where +
                                                ": no SERVER answered within 20 s; the level goes on without a "
                                                "server, and no OnServerDown will come\n");
    for (const CBytes& datagram : silent.ReceiveAll(0))
        EXPECT_EQ(datagram, Handshake(0));
    EXPECT_FALSE(HasConsoleLine("[CClient::HandleDisconnecting]: GOODBYE to SERVER on GP\n"));

    // The game leaves a join the server has not answered: no GOODBYE, and a line that says so.
    CNetClient client(port, 1, ManualOptions(clock));
    client.SetServer("127.0.0.1", port, 1);
    client.CClient::ConnectToServer();
    silent.ReceiveAll(0);
    client.HandleDelServer();
    EXPECT_TRUE(silent.ReceiveAll(0).empty());
    EXPECT_EQ(client.GetServerLink(), nullptr);
    EXPECT_TRUE(HasConsoleLine("[CClient::DelServer]: join of SERVER 127.0.0.1 (127.0.0.1:" + std::to_string(port) +
                               ") given up: the game disconnected before the SERVER answered\n"));
}

// Clients of the addresses join the server on its game port, count of them each, and wait to
// register.
std::vector<std::unique_ptr<CRawPeer>> JoinFrom(CNetServer& server, const std::vector<const char*>& hosts, int32_t iCount)
{
    std::vector<std::unique_ptr<CRawPeer>> joined;
    for (const char* host : hosts)
        for (int32_t i = 0; i < iCount; ++i)
        {
            joined.push_back(std::make_unique<CRawPeer>(host));
            joined.back()->SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
            server.RunCycle();
        }
    return joined;
}

// Connections to the comm port that send nothing, sixteen ahead of a player and one more every
// 100 ms while it joins: from an address where no client waits, from addresses whose own clients
// wait to register, and from the player's own address. The player joins every time. Once sixteen
// such connections kept every registration out: the player was admitted on the game port, never
// registered and was dropped 10 s later, and its level waited.
TEST(NetGameTest, IdleConnectionsToTheCommPortNeverKeepAJoiningPlayerOut)
{
    struct CCase
    {
        const char* m_sName;
        std::vector<const char*> m_aFrom;
        int32_t m_iWaiting;  // clients of each address waiting to register
    };
    const CCase cases[] = {
        {"no client waits there", {"127.0.0.5"}, 0},
        {"clients of their own wait", {"127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"}, 4},
        {"the player's own address", {"127.0.0.1"}, 4},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CGameFixture fixture;
        CRecordingHandler manager;
        fixture.m_Server.SetReplicationManager(&manager);
        const int32_t commPort = fixture.m_Server.GetBoundCommPort();
        const auto waiting = JoinFrom(fixture.m_Server, entry.m_aFrom, entry.m_iWaiting);
        std::vector<std::unique_ptr<CNetSocket>> idle;
        auto openIdle = [&] {
            idle.push_back(ConnectFrom(entry.m_aFrom[idle.size() % entry.m_aFrom.size()], commPort));
            fixture.m_Server.RunCycle();
        };
        for (int i = 0; i < 16; ++i)
            openIdle();
        fixture.m_Clock.SetPump(CNetClient::ConnectPollMs, [&] {
            openIdle();
            fixture.Step();
        });
        const uint32_t start = fixture.m_Clock.TickCount();
        EXPECT_EQ(fixture.m_Client.ConnectToServer(), 1);
        EXPECT_LT(fixture.m_Clock.TickCount() - start, 1000u);
        fixture.m_Server.HandleNewClients();
        EXPECT_EQ(manager.m_aAdded.size(), 1u);
        fixture.m_Clock.SetPump(CNetClient::ConnectPollMs, nullptr);
        fixture.m_Server.SetReplicationManager(nullptr);
    }
}

// A registration the server refuses (its admission ran out before the registration came) is said
// on both sides with why, and the join ends at once: the client drops its link, and
// ConnectToServer says why and gives the level no connection.
TEST(NetGameTest, ARefusedRegistrationIsSaidOnBothSidesAndEndsTheJoinAtOnce)
{
    CGameFixture fixture;
    const int32_t gamePort = fixture.m_Server.GetBoundGamePort();
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();
    // The registration leaves in the cycle that takes the server's answer; the server's clock has
    // moved past the admission's 10 s when it reads it.
    bool bLate = false;
    fixture.m_Clock.SetPump(CNetClient::ConnectPollMs, [&] {
        fixture.Step();
        if (!bLate && fixture.m_Client.IsRegistered())
        {
            fixture.m_Clock.Advance(CServer::RegisterWithinMs + 1);
            bLate = true;
        }
    });
    const uint32_t start = fixture.m_Clock.TickCount();
    EXPECT_EQ(fixture.m_Client.ConnectToServer(), 0);
    EXPECT_TRUE(bLate);
    EXPECT_LT(fixture.m_Clock.TickCount() - start, 1000u + CServer::RegisterWithinMs + 1);
    EXPECT_EQ(fixture.m_Client.GetServerLink(), nullptr);
    const std::string log = fixture.m_Folder.ReadFile("crash.log");
    const std::string why = "the SERVER closed its comm port without answering the registration: it refused this "
                            "client (the SERVER's crash.log says why)";
    const std::string server = "127.0.0.1 (game port " + std::to_string(gamePort) + ", comm port " +
                               std::to_string(commPort) + ")";
    for (const std::string& line : {
             std::string("[CServer::HandleIncomingCommPort]: CP connection of 127.0.0.1:"),
             std::string(" refused: no CLIENT of that address waits to register\n"),
             std::string("[CClient::HandleIncomingCommPort]: TCP read packet id failed\n"),
             "[CClient::DelServer]: link of CLIENT 1 to SERVER 127.0.0.1 (127.0.0.1:" + std::to_string(gamePort) +
                 ") dropped: " + why + "\n",
             "Time out error\n[CNetClient::ConnectToServer]: not connected to SERVER " + server + ": " + why +
                 "; the level goes on without a server, and no OnServerDown will come\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(NetGameTest, FirstMessageOfEightBytesEndsTheConnectionWithConnectionError)
{
    for (size_t size : {size_t(8), size_t(4)})
    {
        SCOPED_TRACE(size);
        CTestFolder folder;
        CTestNetClock clock;
        CBytes first(size);
        WriteF32LE(first.data(), 7.5f);
        CRawServer server(first);
        CNetClient client(server.GamePort(), server.CommPort(), ManualOptions(clock));
        client.SetServer("127.0.0.1", server.GamePort(), server.CommPort());
        clock.SetPump(CNetClient::ConnectPollMs, [&] {
            server.Pump();
            client.RunCycle();
        });
        const int32_t connected = client.ConnectToServer();
        if (size == 8)
        {
            EXPECT_EQ(connected, 0);
            EXPECT_EQ(folder.ReadFile("crash.log").rfind("Connection error\n[CNetClient::ConnectToServer]: not connected "
                                                         "to SERVER 127.0.0.1 (game port " +
                                                             std::to_string(server.GamePort()) +
                                                             ", comm port " + std::to_string(server.CommPort()) +
                                                             "): the SERVER's first message was not its game time; "
                                                             "the level goes on without a server, and no "
                                                             "OnServerDown will come\n",
                                                         0),
                      0u)
                << folder.ReadFile("crash.log");
            EXPECT_TRUE(clock.Resets().empty());
            // The join is given up: no link is left.
            EXPECT_EQ(client.GetServerLink(), nullptr);
        }
        else
        {
            EXPECT_EQ(connected, 1);
            EXPECT_EQ(clock.Resets(), std::vector<float> {7.5f});
        }
    }
}

// The game time travels in the server's first packet. When that one is lost and sent again, a
// packet the server sent after it comes first: the client still takes the time, and the messages
// that came ahead of it reach the manager in the order they came.
TEST(NetGameTest, APacketThatOvertakesTheServersGameTimeWaitsForTheManager)
{
    CTestFolder folder;
    CTestNetClock clock;
    CBytes time(4);
    WriteF32LE(time.data(), 7.5f);
    CRawServer server(std::vector<CBytes> {GamePacket(16, 2, {Message("spawns")}), GamePacket(16, 1, {time, Message("next")})});
    CRecordingHandler manager;  // outlives the client, which tells it of the link's end
    CNetClient client(server.GamePort(), server.CommPort(), ManualOptions(clock));
    client.SetReplicationManager(&manager);
    client.SetServer("127.0.0.1", server.GamePort(), server.CommPort());
    clock.SetPump(CNetClient::ConnectPollMs, [&] {
        server.Pump();
        client.RunCycle();
    });
    EXPECT_EQ(client.ConnectToServer(), 1);
    EXPECT_EQ(clock.Resets(), std::vector<float> {7.5f});
    ASSERT_EQ(manager.m_aAdded.size(), 1u);
    std::vector<CBytes> queued;
    CGameMessage message;
    while (manager.m_aAdded[0]->PopGameMessage(message))
        queued.push_back(message.m_aData);
    EXPECT_EQ(queued, (std::vector<CBytes> {Message("spawns"), Message("next")}));
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

TEST(NetGameTest, ConnectWithoutAServerLinkFailsAtOnce)
{
    CTestFolder folder;
    CTestNetClock clock;
    CNetClient client(5000, 5001, ManualOptions(clock));
    client.SetServer("", 5000, 5001);
    const uint32_t start = clock.TickCount();
    EXPECT_EQ(client.ConnectToServer(), 0);
    EXPECT_EQ(clock.TickCount(), start);
    EXPECT_TRUE(HasConsoleLine("Time out error\n"));
}

TEST(NetGameTest, NewClientWaitsForAManagerAndADroppedOneNeverReachesIt)
{
    CGameFixture fixture;
    ASSERT_EQ(fixture.m_Client.ConnectToServer(), 1);
    // No level, so no manager: the link waits among the new clients.
    fixture.m_Server.HandleNewClients();
    EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 1u);

    // It leaves before a manager comes: destroyed once, and the manager never hears of it.
    fixture.m_Client.HandleDelServer();
    fixture.m_Server.RunCycle();
    fixture.m_Server.HandleDroppedClients();
    EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 0u);
    CRecordingHandler manager;
    fixture.m_Server.SetReplicationManager(&manager);
    fixture.m_Server.HandleNewClients();
    fixture.m_Server.HandleDroppedClients();
    EXPECT_TRUE(manager.m_aAdded.empty());
    EXPECT_TRUE(manager.m_aRemoved.empty());

    // The next client is given to the manager once.
    ASSERT_EQ(fixture.m_Client.ConnectToServer(), 1);
    fixture.m_Server.HandleNewClients();
    fixture.m_Server.HandleNewClients();
    ASSERT_EQ(manager.m_aAdded.size(), 1u);
    EXPECT_EQ(manager.m_aAdded[0]->GetLinkId(), 2);
    // The manager goes before the server: it takes itself away.
    fixture.m_Server.SetReplicationManager(nullptr);
}

TEST(NetGameTest, ShuttingDownSaysGoodbyeToEveryClientAndTheServerStays)
{
    CTestFolder folder;
    CTestNetClock clock;
    CNetServer server(0, 0, "", 0, ManualOptions(clock));
    CRecordingHandler manager;
    server.SetReplicationManager(&manager);
    std::vector<std::unique_ptr<CRawPeer>> peers;
    std::vector<std::unique_ptr<CNetSocket>> connections;
    for (int32_t id = 1; id <= 2; ++id)
    {
        peers.push_back(std::make_unique<CRawPeer>());
        peers.back()->SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
        server.RunCycle();
        peers.back()->ReceiveAll(1000);
        connections.push_back(std::make_unique<CNetSocket>(CNetSocket::TypeTCP));
        connections.back()->Connect(Loopback(server.GetBoundCommPort()));
        connections.back()->Send(Registration(0, id).data(), 8);
        server.RunCycle();
    }
    server.HandleNewClients();
    ASSERT_EQ(manager.m_aAdded.size(), 2u);
    server.HandleDelClients();
    for (int32_t id = 1; id <= 2; ++id)
    {
        std::vector<CBytes> datagrams = peers[size_t(id - 1)]->ReceiveAll(1000);
        ASSERT_FALSE(datagrams.empty());
        // Naming the link it ends.
        EXPECT_EQ(datagrams.back(), Handshake(3, id));
    }
    EXPECT_EQ(manager.m_aRemoved, (std::vector<int32_t> {1, 2}));
    EXPECT_TRUE(server.GetLinks().empty());
    EXPECT_TRUE(HasConsoleLine("[CServer::Shutdown]: GOODBYE to ALL CLIENTS on GP\n"));
    // Still serving: a new client is admitted with the next id.
    CRawPeer late;
    late.SendTo(Handshake(0), Loopback(server.GetBoundGamePort()));
    server.RunCycle();
    EXPECT_EQ(ReadInt(*late.Receive(), 4), 3);
}

// A game may end its link in the frame after it spoke (a last message, then it quits or changes
// levels), before its worker had a turn to send: on a busy machine the GOODBYE went first, and
// what it said went with the link, or after the GOODBYE, to no link. On every road by which a
// client ends its link, what it queued goes out first, its GOODBYE last.
TEST(NetGameTest, WhatAClientQueuedGoesOutBeforeItsGoodbyeOnEveryRoadThatEndsItsLink)
{
    using TClient = std::unique_ptr<CNetClient>;
    const struct
    {
        const char* m_sRoad;
        std::function<void(TClient&)> m_End;
    } roads[] = {
        {"DisconnectFromServer", [](TClient& client) { client->HandleDelServer(); }},
        {"the client's end", [](TClient& client) { client.reset(); }},
        {"a new level's join", [](TClient& client) { EXPECT_EQ(client->ConnectToServer(), 1); }},
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.m_sRoad);
        CTestFolder folder;
        CTestNetClock clock;
        CBytes time(4);
        WriteF32LE(time.data(), 7.5f);
        CRawServer server(time);
        CRecordingHandler manager;  // outlives the client, which tells it of the link's end
        TClient client = std::make_unique<CNetClient>(server.GamePort(), server.CommPort(), ManualOptions(clock));
        client->SetReplicationManager(&manager);
        client->SetServer("127.0.0.1", server.GamePort(), server.CommPort());
        clock.SetPump(CNetClient::ConnectPollMs, [&] {
            server.Pump();
            if (client)
                client->RunCycle();
        });
        ASSERT_EQ(client->ConnectToServer(), 1);
        ASSERT_EQ(manager.m_aAdded.size(), 1u);
        server.TakeReceived();
        SayLastWords(*manager.m_aAdded[0], *client, Loopback(server.GamePort()));
        road.m_End(client);
        EXPECT_EQ(SaidBeforeGoodbye(server.TakeReceived(), NetWire::KindGoodbyeClient), LastWords);
    }
}

// The same of a server that shuts its links down or ends: its clients get what it said last.
TEST(NetGameTest, WhatAServerQueuedGoesOutBeforeItsGoodbyeWhenItShutsDownOrEnds)
{
    using TServer = std::unique_ptr<CNetServer>;
    const struct
    {
        const char* m_sRoad;
        std::function<void(TServer&)> m_End;
    } roads[] = {
        {"ShutdownServer", [](TServer& server) { server->HandleDelClients(); }},
        {"the server's end", [](TServer& server) { server.reset(); }},
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.m_sRoad);
        CTestFolder folder;
        CTestNetClock clock;
        CRecordingHandler manager;  // outlives the server, which tells it of the link's end
        TServer server = std::make_unique<CNetServer>(0, 0, "", 0, ManualOptions(clock));
        server->SetReplicationManager(&manager);
        CRawPeer peer;
        peer.SendTo(Handshake(0), Loopback(server->GetBoundGamePort()));
        server->RunCycle();
        ASSERT_EQ(peer.ReceiveAll(1000).size(), 1u);
        CNetSocket registration(CNetSocket::TypeTCP);
        ASSERT_EQ(registration.Connect(Loopback(server->GetBoundCommPort())), 0);
        registration.Send(Registration(0, 1).data(), 8);
        server->RunCycle();
        server->HandleNewClients();
        ASSERT_EQ(manager.m_aAdded.size(), 1u);
        peer.ReceiveAll(1000);  // the game time
        SayLastWords(*manager.m_aAdded[0], *server, peer.Address());
        road.m_End(server);
        EXPECT_EQ(SaidBeforeGoodbye(peer.ReceiveAll(1000), NetWire::KindGoodbyeServer), LastWords);
    }
}

using TEnds = std::vector<std::pair<int32_t, ETellGame>>;

// A client that connects again (a level made while it is joined) hands the new link to the
// manager new links go to now, and takes the old link from the manager that took it without its
// game being told (the game moved on); the server hears GOODBYE at once and admits the new link.
// Each link's end reaches the manager that took it, whichever manager takes new links by then;
// an end that comes with the end of the client is told in the next frame. A level's manager is
// served by the client while new links go to it or it holds the client's link.
TEST(NetGameTest, EachLinksEndGoesToTheManagerThatTookItAndIsToldAsTheGameAsks)
{
    CTestFolder folder;
    CTestEngine engine;
    CTestNetClock clock;
    CRecordingHandler serverManager, oldLevel, newLevel;
    auto server = std::make_unique<CNetServer>(0, 0, "", 0, ManualOptions(clock));
    auto client =
        std::make_unique<CNetClient>(server->GetBoundGamePort(), server->GetBoundCommPort(), ManualOptions(clock));
    client->SetServer("127.0.0.1", server->GetBoundGamePort(), server->GetBoundCommPort());
    clock.SetPump(CNetClient::ConnectPollMs, [&] {
        server->RunCycle();
        client->RunCycle();
    });
    server->SetReplicationManager(&serverManager);
    client->SetReplicationManager(&oldLevel);
    ASSERT_EQ(client->ConnectToServer(), 1);
    server->HandleNewClients();
    ASSERT_EQ(oldLevel.m_aAdded.size(), 1u);
    ASSERT_EQ(serverManager.m_aAdded.size(), 1u);
    const int32_t oldId = oldLevel.m_aAdded[0]->GetLinkId();
    EXPECT_TRUE(client->Serves(&oldLevel));
    EXPECT_FALSE(client->Serves(&newLevel));

    client->SetReplicationManager(&newLevel);
    EXPECT_TRUE(client->Serves(&oldLevel));  // it holds the link still
    // Admitted at once: the server does not wait to hear nothing of the old link for 10 s.
    const uint32_t connectStart = clock.TickCount();
    ASSERT_EQ(client->ConnectToServer(), 1);
    EXPECT_LT(clock.TickCount() - connectStart, 1000u);
    EXPECT_EQ(oldLevel.m_aEnds, (TEnds {{oldId, ETellGame::Never}}));
    ASSERT_EQ(newLevel.m_aAdded.size(), 1u);
    EXPECT_FALSE(client->Serves(&oldLevel));
    EXPECT_TRUE(client->Serves(&newLevel));
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleConnecting]: GOODBYE to SERVER on GP\n"));
    server->HandleDroppedClients();
    server->HandleNewClients();
    EXPECT_EQ(serverManager.m_aEnds, (TEnds {{1, ETellGame::Now}}));
    ASSERT_EQ(serverManager.m_aAdded.size(), 2u);
    EXPECT_EQ(serverManager.m_aAdded[1]->GetLinkId(), 2);
    // The old link is taken in and destroyed; nobody hears of it again.
    client->HandleDroppedServer();
    EXPECT_EQ(oldLevel.m_aEnds.size(), 1u);
    EXPECT_TRUE(newLevel.m_aEnds.empty());

    // The new link goes with the client, its level told in its next frame; the server hears
    // GOODBYE.
    const int32_t newId = newLevel.m_aAdded[0]->GetLinkId();
    client.reset();
    EXPECT_EQ(newLevel.m_aEnds, (TEnds {{newId, ETellGame::NextFrame}}));
    server->RunCycle();
    server->HandleDroppedClients();
    EXPECT_EQ(serverManager.m_aEnds, (TEnds {{1, ETellGame::Now}, {2, ETellGame::Now}}));
    EXPECT_EQ(folder.ReadFile("crash.log").find("ERROR"), std::string::npos);
}

TEST(NetGameTest, EndingTheServerOrClientTakesEveryLinkFromTheManager)
{
    CTestFolder folder;
    CTestEngine engine;
    CTestNetClock clock;
    CRecordingHandler serverManager, clientManager;
    auto server = std::make_unique<CNetServer>(0, 0, "", 0, ManualOptions(clock));
    EXPECT_EQ(engine->m_pMessager, server->GetMessager());
    auto client = std::make_unique<CNetClient>(server->GetBoundGamePort(), server->GetBoundCommPort(),
                                               ManualOptions(clock));
    EXPECT_EQ(engine->m_pMessager, client->GetMessager());
    client->SetServer("127.0.0.1", server->GetBoundGamePort(), server->GetBoundCommPort());
    clock.SetPump(CNetClient::ConnectPollMs, [&] {
        server->RunCycle();
        client->RunCycle();
    });
    server->SetReplicationManager(&serverManager);
    client->SetReplicationManager(&clientManager);
    ASSERT_EQ(client->ConnectToServer(), 1);
    server->HandleNewClients();
    ASSERT_EQ(serverManager.m_aAdded.size(), 1u);

    server.reset();
    EXPECT_EQ(serverManager.m_aRemoved, std::vector<int32_t> {1});
    // Its game hears of it in its next frame, not inside the end of the server.
    EXPECT_EQ(serverManager.m_aEnds, (TEnds {{1, ETellGame::NextFrame}}));
    EXPECT_TRUE(HasConsoleLine("[CServer::~CServer]: Stopped ServerThread\n"));
    // The client hears the GOODBYE.
    client->RunCycle();
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingGamePort]: GOODBYE from SERVER on GP\n"));
    client->HandleDroppedServer();
    EXPECT_EQ(clientManager.m_aRemoved.size(), 1u);
    client.reset();
    EXPECT_EQ(engine->m_pMessager, nullptr);
    EXPECT_TRUE(HasConsoleLine("[CClient::~CClient]: Stopped ClientThread\n"));
}

TEST(NetGameTest, ByteBudgetOfAFrameSaturatesInsteadOfWrapping)
{
    struct CCase
    {
        float m_fSeconds;
        uint32_t m_uBudget;
    };
    const CCase cases[] = {
        {0.0f, 0},
        {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.25f, 1073741824u},
        {0.5f, 2147483648u},
        {1.0f, UINT32_MAX},  // wrapped to 0 before: a slow frame stopped all replication
        {2.5f, UINT32_MAX},
        {std::numeric_limits<float>::infinity(), UINT32_MAX},
    };
    for (const CCase& entry : cases)
        EXPECT_EQ(NetByteBudget(entry.m_fSeconds), entry.m_uBudget) << entry.m_fSeconds;
}

TEST(NetGameTest, EngineClockHandsTheGameTimeBetweenTheThreads)
{
    CTestEngine engine;
    auto* timer = new CGameTimer();
    engine->m_Timer.Adopt(timer);
    timer->Reset(3.0f);
    CEngineNetClock clock;
    clock.SyncMainThread();
    EXPECT_FLOAT_EQ(clock.GameTime(), 3.0f);
    // A worker asks for a reset: its answers use the new time at once, the timer follows on the
    // main thread.
    std::thread worker([&] { clock.ResetGameTime(9.5f); });
    worker.join();
    EXPECT_FLOAT_EQ(clock.GameTime(), 9.5f);
    EXPECT_FLOAT_EQ(timer->GameTime(), 3.0f);
    clock.SyncMainThread();
    EXPECT_FLOAT_EQ(timer->GameTime(), 9.5f);
    EXPECT_FLOAT_EQ(clock.GameTime(), 9.5f);
}

TEST(NetGameTest, EngineRecordHoldsTheGameServerAndClient)
{
    CTestFolder folder;
    CTestEngine engine;
    EXPECT_EQ(CNetServer::Instance(), nullptr);
    CTestNetClock clock;
    auto* server = new CNetServer(0, 0, "", 0, ManualOptions(clock));
    engine->m_NetServer.Adopt(server);
    EXPECT_EQ(CNetServer::Instance(), server);
    auto* client = new CNetClient(1, 2, ManualOptions(clock));
    engine->m_NetClient.Adopt(client);
    EXPECT_EQ(CNetClient::Instance(), client);
    engine->m_NetClient.Release();
    engine->m_NetServer.Release();
    EXPECT_EQ(CNetClient::Instance(), nullptr);
}

// The game's server (no address asked for) listens on every address of the machine: a client
// reaches it by any of them, loopback or not, by name or by number, and the server answers from
// the address the client named (else the client, which takes the server's datagrams only from the
// address it named, would not hear it).
TEST(NetGameTest, TheGameServerListensOnEveryAddressOfTheMachine)
{
    CTestFolder folder;
    CTestEngine engine;
    CTestNetClock clock;
    CNetOptions options = ManualOptions(clock);
    options.m_sBindHost.clear();
    CNetServer server(0, 0, "", 0, options);
    ASSERT_FALSE(CNetErrorState::IsSet());
    // What the system says the sockets are bound to.
    EXPECT_EQ(server.GetGameAddress().GetText(), "0.0.0.0");
    EXPECT_EQ(server.GetCommAddress().GetText(), "0.0.0.0");

    char name[CNetHost::HostNameSize] = {};
    ASSERT_EQ(CNetSocket::GetLocalHostName(name, sizeof name), 0);
    std::vector<std::string> hosts = {"127.0.0.1", "127.0.0.2", name};
    std::vector<CNetAddress> addresses;
    ASSERT_TRUE(CNetSocket::GetLocalAddresses(addresses));
    for (const CNetAddress& address : addresses)
        if ((address.GetIPv4() >> 24) != 127)
            hosts.push_back(address.GetText());
    for (const std::string& host : hosts)
    {
        SCOPED_TRACE(host);
        CRecordingHandler serverManager, clientManager;
        server.SetReplicationManager(&serverManager);
        CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), ManualOptions(clock));
        client.SetServer(host.c_str(), server.GetBoundGamePort(), server.GetBoundCommPort());
        client.SetReplicationManager(&clientManager);
        clock.SetPump(CNetClient::ConnectPollMs, [&] {
            server.RunCycle();
            client.RunCycle();
        });
        EXPECT_EQ(client.ConnectToServer(), 1);
        server.HandleNewClients();
        EXPECT_EQ(serverManager.m_aAdded.size(), 1u);
        client.HandleDelServer();
        server.RunCycle();
        server.HandleDroppedClients();
        EXPECT_EQ(serverManager.m_aRemoved.size(), 1u);
        clock.SetPump(CNetClient::ConnectPollMs, nullptr);
        server.SetReplicationManager(nullptr);
    }
    EXPECT_FALSE(CNetErrorState::IsSet());
}

// With their worker threads and the engine's clock: connect, exchange messages both ways,
// disconnect.
TEST(NetGameTest, WorkerThreadsCarryReliableAndUnreliableMessagesBothWays)
{
    CTestFolder folder;
    CRecordingHandler serverManager, clientManager;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CNetServer server(0, 0, "", 0, options);
    ASSERT_FALSE(CNetErrorState::IsSet());
    CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), options);
    ASSERT_TRUE(server.IsWorkerRunning());
    ASSERT_TRUE(client.IsWorkerRunning());
    client.SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
    client.SetReplicationManager(&clientManager);
    ASSERT_EQ(client.ConnectToServer(), 1);
    ASSERT_EQ(clientManager.m_aAdded.size(), 1u);
    CNetHost* toServer = clientManager.m_aAdded[0];

    const int32_t count = 300;
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string text = "up " + std::to_string(i);
        toServer->QueueGameMessage(text.data(), int32_t(text.size()), i % 3 == 0 ? 1 : 0);
    }
    server.SetReplicationManager(&serverManager);
    std::set<std::string> up, down;
    CGameMessage message;
    bool bSentDown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((up.size() < count || down.size() < count) && std::chrono::steady_clock::now() < deadline)
    {
        server.HandleNewClients();
        if (!bSentDown && !serverManager.m_aAdded.empty())
        {
            for (int32_t i = 0; i < count; ++i)
            {
                const std::string text = "down " + std::to_string(i);
                serverManager.m_aAdded[0]->QueueGameMessage(text.data(), int32_t(text.size()), 0);
            }
            bSentDown = true;
        }
        for (CNetHost* link : serverManager.m_aAdded)
            while (link->PopGameMessage(message))
                EXPECT_TRUE(up.insert(std::string(message.m_aData.begin(), message.m_aData.end())).second);
        while (toServer->PopGameMessage(message))
            EXPECT_TRUE(down.insert(std::string(message.m_aData.begin(), message.m_aData.end())).second);
        // Waiting for the workers to move the packets.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Loopback loses nothing: the unreliable third arrives too.
    EXPECT_EQ(up.size(), size_t(count));
    EXPECT_EQ(down.size(), size_t(count));
    client.HandleDelServer();
    EXPECT_EQ(clientManager.m_aRemoved.size(), 1u);
    EXPECT_FALSE(CNetErrorState::IsSet());
}

} // namespace
