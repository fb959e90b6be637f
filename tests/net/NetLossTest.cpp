// A game client and server talking through a shaping relay on loopback that loses, duplicates,
// reorders, cuts short and corrupts datagrams by a seeded generator. Both hosts run without
// worker threads: each step is one cycle of each, 10 ms of the test's clock apart, so every run
// of a seed is the same run.
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "core/Console.h"
#include "core/Log.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace
{

// A game client that notes whether its link was dead when the worker dropped it.
class CWatchedClient : public CNetClient
{
public:
    using CNetClient::CNetClient;
    ~CWatchedClient() override { StopWorker(); }

    std::vector<bool> m_aDropsWhileDead;

protected:
    void DelServer(CNetHost* pLink) override
    {
        m_aDropsWhileDead.push_back(pLink->IsDead());
        CNetClient::DelServer(pLink);
    }
};

class CWatchedServer : public CNetServer
{
public:
    using CNetServer::CNetServer;
    ~CWatchedServer() override { StopWorker(); }

    std::vector<bool> m_aDropsWhileDead;

protected:
    void DelClient(CNetHost* pLink) override
    {
        m_aDropsWhileDead.push_back(pLink->IsDead());
        CNetServer::DelClient(pLink);
    }
};

struct CLossyGame
{
    CLossyGame(const CShapingProxy::CShape& shape, uint32_t uSeed)
        : m_Server(0, 0, "", 0, ManualOptions(m_Clock)),
          m_Proxy(ServerAddress(m_Server.GetBoundGamePort()), shape, uSeed),
          m_Client(m_Proxy.Address().GetPort(), m_Server.GetBoundCommPort(), ManualOptions(m_Clock))
    {
        m_Server.SetReplicationManager(&m_ServerManager);
        m_Client.SetReplicationManager(&m_ClientManager);
        m_Client.SetServer("127.0.0.1", m_Proxy.Address().GetPort(), m_Server.GetBoundCommPort());
        m_Clock.SetPump(CNetClient::ConnectPollMs, [this] { Cycle(); });
    }
    ~CLossyGame()
    {
        m_Server.SetReplicationManager(nullptr);
        m_Client.SetReplicationManager(nullptr);
    }
    static CNetAddress ServerAddress(int32_t iPort)
    {
        CNetAddress address;
        address.SetIPv4(0x7F000001, iPort);
        return address;
    }

    bool Connect()
    {
        if (!m_Client.ConnectToServer())
            return false;
        m_Server.HandleNewClients();
        return m_ClientManager.m_aAdded.size() == 1 && m_ServerManager.m_aAdded.size() == 1;
    }
    CNetHost* ToServer() { return m_bClientLinkGone ? nullptr : m_ClientManager.m_aAdded[0]; }
    CNetHost* ToClient() { return m_bServerLinkGone ? nullptr : m_ServerManager.m_aAdded[0]; }

    void Cycle()
    {
        m_Proxy.Pump();
        m_Server.RunCycle();
        m_Proxy.Pump();
        m_Client.RunCycle();
    }
    // One step of the game: both workers' cycles, then the main thread's intake and reading.
    void Step()
    {
        Cycle();
        m_Clock.Advance(10);
        Drain(ToClient(), m_aUp);
        Drain(ToServer(), m_aDown);
        m_Server.HandleDroppedClients();
        m_Client.HandleDroppedServer();
        m_bServerLinkGone = m_bServerLinkGone || !m_ServerManager.m_aRemoved.empty();
        m_bClientLinkGone = m_bClientLinkGone || !m_ClientManager.m_aRemoved.empty();
    }
    static void Drain(CNetHost* link, std::map<std::string, int32_t>& received)
    {
        CGameMessage message;
        while (link && link->PopGameMessage(message))
            ++received[std::string(message.m_aData.begin(), message.m_aData.end())];
    }
    void Queue(CNetHost* link, const std::string& text, int32_t iChannel)
    {
        if (link)
            link->QueueGameMessage(text.data(), int32_t(text.size()), iChannel);
    }
    // Queues count reliable and some unreliable messages each way, a few a step, then steps
    // until everything reliable arrived, a link is gone or iMaxSteps passed.
    void Exchange(int32_t count, int32_t iMaxSteps)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            Queue(ToServer(), "R up " + std::to_string(i), 0);
            Queue(ToClient(), "R down " + std::to_string(i), 0);
            if (i % 4 == 0)
            {
                Queue(ToServer(), "U up " + std::to_string(i), 1);
                Queue(ToClient(), "U down " + std::to_string(i), 1);
            }
            if (i % 3 == 2)
                Step();
        }
        for (int32_t step = 0; step < iMaxSteps && !m_bClientLinkGone && !m_bServerLinkGone; ++step)
        {
            if (Reliable(m_aUp) == count && Reliable(m_aDown) == count)
                break;
            Step();
        }
    }
    static int32_t Reliable(const std::map<std::string, int32_t>& received)
    {
        int32_t count = 0;
        for (const auto& [text, times] : received)
            count += text[0] == 'R';
        return count;
    }
    // Messages delivered more than once on the reliable channel.
    static int32_t Repeated(const std::map<std::string, int32_t>& received)
    {
        int32_t count = 0;
        for (const auto& [text, times] : received)
            count += text[0] == 'R' && times > 1;
        return count;
    }
    // Each way, that many reliable messages arrived, none of them twice.
    void ExpectReliableOnce(int32_t iUp, int32_t iDown) const
    {
        EXPECT_EQ(Reliable(m_aUp), iUp);
        EXPECT_EQ(Reliable(m_aDown), iDown);
        EXPECT_EQ(Repeated(m_aUp), 0);
        EXPECT_EQ(Repeated(m_aDown), 0);
    }

    CTestFolder m_Folder;
    CTestNetClock m_Clock;
    CRecordingHandler m_ServerManager;
    CRecordingHandler m_ClientManager;
    CWatchedServer m_Server;
    CShapingProxy m_Proxy;
    CWatchedClient m_Client;
    std::map<std::string, int32_t> m_aUp;
    std::map<std::string, int32_t> m_aDown;
    bool m_bClientLinkGone = false;
    bool m_bServerLinkGone = false;
};

TEST(NetLossTest, AtTenPercentLossEveryReliableMessageArrivesExactlyOnce)
{
    CShapingProxy::CShape shape;
    shape.m_fLoss = 0.10;
    shape.m_fDuplicate = 0.05;
    shape.m_fReorder = 0.10;
    CLossyGame game(shape, 1234);
    ASSERT_TRUE(game.Connect());
    const int32_t count = 300;
    game.Exchange(count, 3000);
    ASSERT_FALSE(game.m_bClientLinkGone);
    ASSERT_FALSE(game.m_bServerLinkGone);
    game.ExpectReliableOnce(count, count);
    // The relay really did its damage.
    EXPECT_GT(game.m_Proxy.m_iLost, 20);
    EXPECT_GT(game.m_Proxy.m_iDuplicated, 5);
    EXPECT_GT(game.m_Proxy.m_iReordered, 10);
    EXPECT_GT(game.ToServer()->GetStats().m_iResentPackets, 0);
    EXPECT_GT(game.ToClient()->GetStats().m_iResentConfirms, 0);
}

TEST(NetLossTest, AtThirtyPercentLossNothingArrivesTwiceAndDeadLinksAreDroppedByTheRule)
{
    CShapingProxy::CShape shape;
    shape.m_fLoss = 0.30;
    shape.m_fDuplicate = 0.05;
    shape.m_fReorder = 0.10;
    for (uint32_t seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE(seed);
        CLossyGame game(shape, seed);
        if (!game.Connect())
            continue;
        game.Exchange(300, 3000);
        ASSERT_FALSE(game.m_bClientLinkGone);
        ASSERT_FALSE(game.m_bServerLinkGone);
        game.ExpectReliableOnce(300, 300);

        // Then the path is cut with packets in flight: both ends are dropped, each link dead by
        // the rule at that moment, and the game goes on.
        game.Queue(game.ToServer(), "R cut up", 0);
        game.Queue(game.ToClient(), "R cut down", 0);
        CShapingProxy::CShape cut;
        cut.m_fLoss = 1.0;
        game.m_Proxy.SetShape(cut);
        for (int32_t step = 0; step < 1200 && !(game.m_bClientLinkGone && game.m_bServerLinkGone); ++step)
            game.Step();
        EXPECT_TRUE(game.m_bClientLinkGone);
        EXPECT_TRUE(game.m_bServerLinkGone);
        ASSERT_EQ(game.m_Client.m_aDropsWhileDead.size(), 1u);
        ASSERT_EQ(game.m_Server.m_aDropsWhileDead.size(), 1u);
        EXPECT_TRUE(game.m_Client.m_aDropsWhileDead[0]);
        EXPECT_TRUE(game.m_Server.m_aDropsWhileDead[0]);
        for (int i = 0; i < 100; ++i)
            game.Step();
    }
}

// A frame's traffic every 10 ms each way for 60 s, through a relay losing a fifth of the
// datagrams each way: with resends timed by the measured round trip no link dies and every
// reliable message arrives exactly once. A fixed 2000 ms between resends gave each packet five
// tries before its link was dead, and one of a few thousand packets failed all five.
TEST(NetLossTest, AtTwentyPercentLossEachWayTheLinkLivesAndEveryReliableMessageArrivesOnce)
{
    CShapingProxy::CShape shape;
    shape.m_fLoss = 0.20;
    CLossyGame game(shape, 20);
    ASSERT_TRUE(game.Connect());
    const int32_t steps = 6000;
    int32_t sent = 0;
    for (int32_t step = 0; step < steps && !game.m_bClientLinkGone && !game.m_bServerLinkGone; ++step)
    {
        const std::string number = std::to_string(step);
        game.Queue(game.ToClient(), "R down " + number + std::string(300, 'd'), 0);
        game.Queue(game.ToClient(), "U down " + number, 1);
        game.Queue(game.ToServer(), "R up " + number, 0);
        game.Queue(game.ToServer(), "U up " + number, 1);
        ++sent;
        game.Step();
    }
    for (int32_t step = 0; step < 1200 && !game.m_bClientLinkGone && !game.m_bServerLinkGone; ++step)
    {
        if (CLossyGame::Reliable(game.m_aUp) == sent && CLossyGame::Reliable(game.m_aDown) == sent)
            break;
        game.Step();
    }
    EXPECT_FALSE(game.m_bClientLinkGone);
    EXPECT_FALSE(game.m_bServerLinkGone);
    EXPECT_EQ(sent, steps);
    game.ExpectReliableOnce(sent, sent);
    EXPECT_GT(game.m_Proxy.m_iLost, 4000);
}

// The client's confirmations of 20 of the server's reliable packets are lost for 7 s while the
// server sends 200 packets a second: the server resends each of them until one confirmation gets
// through, thousands of packets later. The client confirms every resend and takes none again.
TEST(NetLossTest, APacketWhoseConfirmationsAreLostForSecondsReachesTheClientOnce)
{
    CShapingProxy::CShape clean;
    CLossyGame game(clean, 5);
    ASSERT_TRUE(game.Connect());
    std::map<int32_t, uint32_t> firstSeen;  // the chosen packets: when the relay first saw them
    int32_t confirmationsLost = 0;
    game.m_Proxy.SetDropFilter([&](const CBytes& datagram, bool bToServer) {
        if (datagram.size() < 8)
            return false;
        const int32_t kind = datagram[0];
        const int32_t number = ReadInt(datagram, 4);
        if (!bToServer && kind == 16 && number % 50 == 0 && number <= 1000)
            firstSeen.emplace(number, game.m_Clock.TickCount());
        auto chosen = firstSeen.find(number);
        if (bToServer && kind == 21 && chosen != firstSeen.end() && game.m_Clock.TickCount() - chosen->second < 7000)
        {
            ++confirmationsLost;
            return true;
        }
        return false;
    });
    // Two messages a step that do not share a packet: 200 packets a second for 10 s.
    const int32_t steps = 1000;
    for (int32_t step = 0; step < steps; ++step)
    {
        for (const char* half : {"a", "b"})
            game.Queue(game.ToClient(), "R " + std::to_string(step) + half + std::string(1100, 'x'), 0);
        game.Step();
    }
    for (int32_t step = 0; step < 1000 && game.ToClient() && game.ToClient()->GetOutgoingCount() > 0; ++step)
        game.Step();
    ASSERT_FALSE(game.m_bServerLinkGone);
    ASSERT_FALSE(game.m_bClientLinkGone);
    EXPECT_EQ(game.ToClient()->GetOutgoingCount(), 0);
    EXPECT_EQ(firstSeen.size(), 20u);
    EXPECT_GE(confirmationsLost, 20 * 3);
    game.ExpectReliableOnce(0, 2 * steps);
    EXPECT_GT(game.ToServer()->GetStats().m_iResentConfirms, 20 * 3);
}

// Someone who sees a link's traffic and sends from its peer's address copies a real reliable
// packet, each way, with its number raised beyond anything its sender may have in flight: the copy
// is dropped without touching the window (its messages are not delivered a second time), and the
// link lives on past the 12 s after which the copy's number would have become the window's floor
// and every real packet after it would have been dropped.
TEST(NetLossTest, ACopyOfAReliablePacketWithItsNumberRaisedIsDroppedAndTheLinkLives)
{
    for (int32_t raise : {CNetHost::FlightWindow + 1, 10000, 65536})
    {
        SCOPED_TRACE(raise);
        CShapingProxy::CShape clean;
        CLossyGame game(clean, 11);
        ASSERT_TRUE(game.Connect());
        int32_t forgedUp = 0;
        int32_t forgedDown = 0;
        game.m_Proxy.SetDropFilter([&](const CBytes& datagram, bool bToServer) {
            const bool reliable = datagram.size() > 12 && (datagram[0] == 16 || datagram[0] == 17);
            int32_t& forged = bToServer ? forgedUp : forgedDown;
            // The fifth reliable packet each way, once it went: its copy follows it.
            if (reliable && ReadInt(datagram, 4) >= 5 && forged == 0)
            {
                CBytes copy = datagram;
                WriteU32LE(copy.data() + 4, uint32_t(ReadInt(datagram, 4) + raise));
                game.m_Proxy.Inject(datagram, bToServer);
                game.m_Proxy.Inject(copy, bToServer);
                ++forged;
                return true;
            }
            return false;
        });
        // A reliable message each way every 50 ms for 15 s.
        int32_t sent = 0;
        for (int32_t step = 0; step < 1500 && !game.m_bClientLinkGone && !game.m_bServerLinkGone; ++step)
        {
            if (step % 5 == 0)
            {
                game.Queue(game.ToServer(), "R up " + std::to_string(sent), 0);
                game.Queue(game.ToClient(), "R down " + std::to_string(sent), 0);
                ++sent;
            }
            game.Step();
        }
        for (int32_t step = 0; step < 100; ++step)
            game.Step();
        ASSERT_FALSE(game.m_bClientLinkGone);
        ASSERT_FALSE(game.m_bServerLinkGone);
        EXPECT_EQ(forgedUp, 1);
        EXPECT_EQ(forgedDown, 1);
        game.ExpectReliableOnce(sent, sent);
        EXPECT_EQ(game.ToClient()->GetStats().m_iOutsideWindow, 1);
        EXPECT_EQ(game.ToServer()->GetStats().m_iOutsideWindow, 1);
    }
}

// A dropped player leaves a line on each side, in crash.log and on the console: who (the client's
// id and address, the server's address) and why the link ended.
TEST(NetLossTest, EachSideNamesTheDroppedPlayerAndWhyInCrashLog)
{
    struct SCase
    {
        const char* m_sName;
        std::function<void(CLossyGame&)> m_fEnd;
        const char* m_sServerWhy;
        const char* m_sClientWhy;
    };
    const SCase cases[] = {
        {"the path cut",
         [](CLossyGame& game) {
             CShapingProxy::CShape cut;
             cut.m_fLoss = 1.0;
             game.m_Proxy.SetShape(cut);
         },
         "nothing heard of the peer for 10 s", "nothing heard of the peer for 10 s"},
        {"the client leaves", [](CLossyGame& game) { game.m_Client.DisconnectFromServer(); }, "it said GOODBYE",
         "the game disconnected and said GOODBYE"},
        {"the server shuts down", [](CLossyGame& game) { game.m_Server.Shutdown(); },
         "the server shut down and said GOODBYE", "the server said GOODBYE"},
        // The client's replication could not keep what came (more than the window brings).
        {"the client's link is broken",
         [](CLossyGame& game) { game.ToServer()->Break("more records came for objects not spawned yet than may wait"); },
         "nothing heard of the peer for 10 s", "more records came for objects not spawned yet than may wait"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CShapingProxy::CShape clean;
        CLossyGame game(clean, 3);
        ReopenCrashLog();  // in this case's folder
        ASSERT_TRUE(game.Connect());
        game.Exchange(10, 100);
        const int32_t id = game.ToClient()->GetLinkId();
        const CNetAddress client = game.ToClient()->GetGameAddress();
        const CNetAddress server = game.m_Proxy.Address();
        test.m_fEnd(game);
        for (int32_t step = 0; step < 1500 && !(game.m_bClientLinkGone && game.m_bServerLinkGone); ++step)
            game.Step();
        EXPECT_TRUE(game.m_bClientLinkGone);
        EXPECT_TRUE(game.m_bServerLinkGone);
        const std::string serverLine = "[CServer::DelClient]: CLIENT " + std::to_string(id) + " (" + client.GetText() +
                                       ":" + std::to_string(client.GetPort()) + ") dropped: " + test.m_sServerWhy + "\n";
        const std::string clientLine = "[CClient::DelServer]: link of CLIENT " + std::to_string(id) +
                                       " to SERVER 127.0.0.1 (" + server.GetText() + ":" +
                                       std::to_string(server.GetPort()) + ") dropped: " + test.m_sClientWhy + "\n";
        const std::string crashLog = game.m_Folder.ReadFile("crash.log");
        EXPECT_NE(crashLog.find(serverLine), std::string::npos) << crashLog;
        EXPECT_NE(crashLog.find(clientLine), std::string::npos) << crashLog;
        EXPECT_EQ(CountConsoleLines(serverLine), 1);
        EXPECT_EQ(CountConsoleLines(clientLine), 1);
        // The lines the hooks always said stay.
        EXPECT_TRUE(HasConsoleLine("[CNetServer::DelClient]\n"));
        EXPECT_TRUE(HasConsoleLine("[CNetClient::DelServer]\n"));
    }
}

TEST(NetLossTest, DatagramsCutShortAreRefusedSoReliableMessagesStillArriveExactlyOnce)
{
    CShapingProxy::CShape clean;
    CLossyGame game(clean, 77);
    ASSERT_TRUE(game.Connect());
    CShapingProxy::CShape shape;
    shape.m_fTruncate = 0.10;
    shape.m_fDuplicate = 0.05;
    game.m_Proxy.SetShape(shape);
    game.Exchange(200, 3000);
    ASSERT_FALSE(game.m_bClientLinkGone);
    game.ExpectReliableOnce(200, 200);
    EXPECT_GT(game.m_Proxy.m_iDamaged, 10);
}

// Bytes overwritten in flight: the protocol carries no checksum (the network's own drops such
// datagrams), so what arrives may be wrong; what matters here is that nothing breaks.
TEST(NetLossTest, CorruptedDatagramsBreakNothing)
{
    CShapingProxy::CShape clean;
    CLossyGame game(clean, 99);
    ASSERT_TRUE(game.Connect());
    CShapingProxy::CShape shape;
    shape.m_fCorrupt = 0.15;
    shape.m_fTruncate = 0.05;
    shape.m_fLoss = 0.05;
    game.m_Proxy.SetShape(shape);
    game.Exchange(300, 1500);
    for (int i = 0; i < 200; ++i)
        game.Step();
    EXPECT_GT(game.m_Proxy.m_iDamaged, 20);
    EXPECT_GT(CLossyGame::Reliable(game.m_aUp) + CLossyGame::Reliable(game.m_aDown), 0);
}

} // namespace

// A GOODBYE forged from the client's address and port (links are known by their peer's address)
// ends its link on the server; the server now says GOODBYE back, so that the client learns it at
// once. Once the client played on into silence until its link died 10 s later.
TEST(NetLossTest, AClientWhoseLinkTheServerEndsLearnsItAtOnce)
{
    CLossyGame game({}, 1);
    ASSERT_TRUE(game.Connect());
    const uint32_t forged = game.m_Clock.TickCount();
    game.m_Proxy.Inject(Handshake(2), true);
    for (int32_t step = 0; step < 5 && !game.m_bClientLinkGone; ++step)
        game.Step();
    EXPECT_TRUE(game.m_bServerLinkGone);
    EXPECT_TRUE(game.m_bClientLinkGone);
    EXPECT_LE(game.m_Clock.TickCount() - forged, 50u);
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingGamePort]: GOODBYE from SERVER on GP\n"));
}

// A client that joins again says GOODBYE on its old link first (the one datagram it sends before
// connecting again). A server that never heard it kept the old link and took the new join's HELLOs,
// from the same address, for late ones of the old join until 10 s of silence ended the old link:
// one lost datagram cost the join some 10 s. Now the GOODBYE names the link it ends and goes again
// before each burst of HELLOs of the join, until the server answers it or admits the join: one
// lost costs nothing (a copy follows at once), a whole burst lost the second the next one waits.
// A copy that comes once the new link is made ends nothing.
TEST(NetLossTest, ALostGoodbyeCostsTheNextJoinAtMostTheSecondOfOneBurstOfHellos)
{
    const struct
    {
        const char* m_sName;
        bool m_bDisconnectFirst;  // DisconnectFromServer, a frame, then ConnectToServer
        int32_t m_iGoodbyesLost;
        uint32_t m_uWithinMs;
    } cases[] = {
        {"joins again, one GOODBYE lost", false, 1, 500},
        {"disconnects, then joins again, one GOODBYE lost", true, 1, 500},
        {"joins again, the GOODBYE and its copy lost", false, 2, 1500},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CConsole::Instance().Clear();
        CLossyGame game({}, 1);
        ASSERT_TRUE(game.Connect());
        const int32_t oldId = game.ToClient()->GetLinkId();
        int32_t lost = 0;
        game.m_Proxy.SetDropFilter([&](const CBytes& datagram, bool bToServer) {
            const bool bGoodbye = bToServer && datagram.size() == 8 && datagram[0] == NetWire::KindGoodbyeClient;
            if (!bGoodbye || lost == test.m_iGoodbyesLost)
                return false;
            ++lost;
            return true;
        });
        if (test.m_bDisconnectFirst)
        {
            // A frame of both (Step would read the client's first link, which is gone).
            game.m_Client.HandleDelServer();
            game.Cycle();
            game.m_Clock.Advance(10);
        }
        const uint32_t start = game.m_Clock.TickCount();
        ASSERT_EQ(game.m_Client.ConnectToServer(), 1);
        const uint32_t joined = game.m_Clock.TickCount() - start;
        std::printf("%s: joined in %u ms\n", test.m_sName, unsigned(joined));
        EXPECT_EQ(lost, test.m_iGoodbyesLost);
        EXPECT_LE(joined, test.m_uWithinMs);
        game.m_Server.HandleDroppedClients();
        game.m_Server.HandleNewClients();
        ASSERT_EQ(game.m_ServerManager.m_aAdded.size(), 2u);
        // The old link ended by the GOODBYE, not by its silence.
        EXPECT_EQ(game.m_ServerManager.m_aRemoved, std::vector<int32_t> {oldId});
        const std::vector<std::string> lines = CConsole::Instance().Lines();
        const std::string dropped = "[CServer::DelClient]: CLIENT " + std::to_string(oldId) + " (";
        const auto endedBy = [&](const std::string& why) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.starts_with(dropped) && line.ends_with(") dropped: " + why + "\n");
            });
        };
        EXPECT_EQ(endedBy("it said GOODBYE"), 1);
        EXPECT_EQ(endedBy("nothing heard of the peer for 10 s"), 0);

        // The server's answer to the GOODBYE (naming the old link) reached the new link quietly.
        EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n"), 0);

        // Late copies of the old link's GOODBYEs, either way, end nothing; the new link lives on.
        const int32_t newId = game.m_ServerManager.m_aAdded[1]->GetLinkId();
        EXPECT_NE(newId, oldId);
        const size_t clientEnds = game.m_ClientManager.m_aRemoved.size();
        game.m_Proxy.Inject(Handshake(NetWire::KindGoodbyeClient, oldId), true);
        game.m_Proxy.Inject(Handshake(NetWire::KindGoodbyeServer, oldId), false);
        // Cycles of both, as above.
        for (int step = 0; step < 10; ++step)
        {
            game.Cycle();
            game.m_Clock.Advance(10);
        }
        game.m_Server.HandleDroppedClients();
        game.m_Client.HandleDroppedServer();
        EXPECT_EQ(game.m_ServerManager.m_aRemoved, std::vector<int32_t> {oldId});
        EXPECT_EQ(game.m_ClientManager.m_aRemoved.size(), clientEnds);
        EXPECT_NE(game.m_Client.GetServerLink(), nullptr);
        game.m_Proxy.SetDropFilter(nullptr);
    }
}
