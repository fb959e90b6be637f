// A connected game client and server while strangers flood the server's game port with HELLOs
// from fresh ports (1000 a second), and while bad registrations pour into its comm port: the
// client's updates keep flowing, the server keeps a bounded number of links and the logs stay
// short. Most of it runs both hosts without worker threads under the test's clock; one test runs
// their threads on the real clock, as the flood would meet them.
#include "NetTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"

#include "core/Console.h"
#include "core/Log.h"
#include "net/NetLogLines.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace
{
using CSteadyClock = std::chrono::steady_clock;

// One HELLO from a port nobody used a moment ago.
void HelloFromAFreshPort(const CNetAddress& server)
{
    CNetSocket socket(CNetSocket::TypeUDP);
    socket.Bind(Loopback(0));
    const CBytes hello = Handshake(0);
    socket.SendTo(hello.data(), int32_t(hello.size()), server);
}

// A game server and its client on loopback, the links of each going to a recording manager.
struct CHostPair
{
    CHostPair(const CNetOptions& serverOptions, const CNetOptions& clientOptions)
        : m_Server(0, 0, "", 0, serverOptions),
          m_Client(m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort(), clientOptions)
    {
        m_Server.SetReplicationManager(&m_ServerManager);
        m_Client.SetReplicationManager(&m_ClientManager);
        m_Client.SetServer("127.0.0.1", m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort());
    }
    ~CHostPair()
    {
        m_Server.SetReplicationManager(nullptr);
        m_Client.SetReplicationManager(nullptr);
    }
    // The client joins, the test's clock running both hosts' cycles meanwhile; both managers
    // then hold the link.
    bool Connect(CTestNetClock& clock)
    {
        clock.SetPump(CNetClient::ConnectPollMs, [this] {
            m_Server.RunCycle();
            m_Client.RunCycle();
        });
        const bool bConnected = m_Client.ConnectToServer() == 1;
        m_Server.HandleNewClients();
        return bConnected && ToClient() && ToServer();
    }
    CNetHost* ToClient() { return m_ServerManager.m_aAdded.empty() ? nullptr : m_ServerManager.m_aAdded[0]; }
    CNetHost* ToServer() { return m_ClientManager.m_aAdded.empty() ? nullptr : m_ClientManager.m_aAdded[0]; }
    int32_t HighestLinkId() const
    {
        int32_t highest = 0;
        for (const CNetHost* link : m_Server.GetLinks())
            highest = std::max(highest, link->GetLinkId());
        return highest;
    }

    CRecordingHandler m_ServerManager;
    CRecordingHandler m_ClientManager;
    CNetServer m_Server;
    CNetClient m_Client;
};

// What the hosts of a test stand in: its folder and an engine record, made before them.
struct CTestSurroundings
{
    CTestFolder m_Folder;
    CTestEngine m_Engine;
};

// A game server and its client in the test's folder and engine record.
struct CConnectedPair : CTestSurroundings, CHostPair
{
    using CHostPair::CHostPair;
};

// 20 s of the test's clock, ten strangers every 10 ms. Making a link for a stranger once cost the
// worker 50 ms of sleep: the clock ran 500 ms a step and the client's link died. Now every step
// brings the client its update, each address gets at most 8 links a second and at most 32 wait
// for their registration, and the console says each line at most once a second.
TEST(NetFloodTest, HellosFromFreshPortsNeitherStallTheWorkerNorGrowTheServer)
{
    CTestNetClock clock;
    CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
    ASSERT_TRUE(pair.Connect(clock));
    const CNetAddress server = Loopback(pair.m_Server.GetBoundGamePort());

    const uint32_t start = clock.TickCount();
    uint32_t lastArrival = start;
    uint32_t longestGap = 0;
    size_t mostLinks = 0;
    int32_t received = 0;
    CGameMessage message;
    // Until either side drops its link: a dropped link is destroyed, and its pointer with it.
    auto bothLinked = [&] { return pair.m_ClientManager.m_aRemoved.empty() && pair.m_ServerManager.m_aRemoved.empty(); };
    for (int32_t step = 0; step < 2000 && bothLinked(); ++step)
    {
        for (int i = 0; i < 10; ++i)
            HelloFromAFreshPort(server);
        pair.ToClient()->QueueGameMessage("update", 6, 1);
        pair.m_Server.RunCycle();
        pair.m_Client.RunCycle();
        mostLinks = std::max(mostLinks, pair.m_Server.GetLinks().size());
        while (pair.ToServer()->PopGameMessage(message))
        {
            ++received;
            longestGap = std::max(longestGap, clock.TickCount() - lastArrival);
            lastArrival = clock.TickCount();
        }
        clock.Advance(10);
        pair.m_Server.HandleDroppedClients();
        pair.m_Client.HandleDroppedServer();
    }
    EXPECT_TRUE(pair.m_ClientManager.m_aRemoved.empty());
    EXPECT_TRUE(pair.m_ServerManager.m_aRemoved.empty());
    EXPECT_EQ(clock.TickCount() - start, 20000u);
    EXPECT_EQ(received, 2000);
    EXPECT_LE(longestGap, 100u);
    EXPECT_LE(mostLinks, 1 + CServer::MaxUnregisteredLinks);
    // The client is 1; strangers got at most 8 links a second of the 20.
    EXPECT_LE(pair.HighestLinkId(), 1 + CServer::AdmitsPerAddress * 21);
    EXPECT_GT(pair.HighestLinkId(), CServer::AdmitsPerAddress * 19);
    for (const char* line : {"[CServer::HandleIncomingGamePort]: HELLO from CLIENT on GP\n",
                             "[CServer::HandleIncomingGamePort]: CLIENT GP registered\n",
                             "[CServer::HandleIncomingGamePort]: too many CLIENTS joining, the oldest dropped\n"})
        EXPECT_EQ(CountConsoleLines(line), 1) << line;
    EXPECT_LE(CConsole::Instance().Lines().size(), 200u);
}

// HELLOs from many addresses of 127.10/16 (from fresh ports), 5,000 a second of the test's clock,
// for 2 s before a client joins and while it joins. Once the server counted the admissions of 64
// addresses only: from more, every HELLO made a link, each pushing out the oldest link waiting to
// register, most often the client's, whose registration was then refused. Now a client joins
// however many addresses the flood comes from, and the server keeps no more links than before.
TEST(NetFloodTest, HellosFromAnyNumberOfAddressesNeverKeepAClientFromJoining)
{
    for (int32_t addresses : {10, 100, 10000})
    {
        SCOPED_TRACE(addresses);
        CTestNetClock clock;
        CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
        const CNetAddress server = Loopback(pair.m_Server.GetBoundGamePort());
        int32_t next = 0;
        size_t mostLinks = 0;
        // 100 ms of the flood: 500 HELLOs, read in batches the socket's queue holds.
        auto flood = [&] {
            for (int32_t batch = 0; batch < 5; ++batch)
            {
                for (int32_t i = 0; i < 100; ++i, next = (next + 1) % addresses)
                {
                    CNetSocket stranger(CNetSocket::TypeUDP);
                    CNetAddress from;
                    from.SetIPv4(0x7F0A0000u | uint32_t((next / 250) << 8) | uint32_t(next % 250 + 1), 0);
                    ASSERT_EQ(stranger.Bind(from), 0) << from.GetText();
                    const CBytes hello = Handshake(0);
                    stranger.SendTo(hello.data(), int32_t(hello.size()), server);
                }
                pair.m_Server.RunCycle();
                mostLinks = std::max(mostLinks, pair.m_Server.GetLinks().size());
            }
        };
        for (int32_t step = 0; step < 20; ++step)
        {
            flood();
            pair.m_Client.RunCycle();
            clock.Advance(100);
        }
        clock.SetPump(CNetClient::ConnectPollMs, [&] {
            flood();
            pair.m_Client.RunCycle();
        });
        EXPECT_EQ(pair.m_Client.ConnectToServer(), 1);
        pair.m_Server.HandleNewClients();
        EXPECT_TRUE(pair.ToClient() && pair.ToServer());
        EXPECT_LE(mostLinks, 1 + CServer::MaxUnregisteredLinks);
        clock.SetPump(CNetClient::ConnectPollMs, nullptr);
    }
}

// HELLOs from 16,000 addresses of 127.40/16, 16,000 a second of the test's clock, as they come
// before the server reads its socket, for 2 s before a client joins and while it joins. The ring
// admits 2,048 a second, so the flood fills it and takes each place the moment it frees: the
// client's HELLOs were dropped and it never joined ("no SERVER answered within 20 s"). Now a
// HELLO that finds the ring full is challenged, and the client, echoing its cookie, proves its
// address and is admitted in the place of a stranger's admission; it joins within a few polls.
TEST(NetFloodTest, AHelloFloodPastTheRingsHoldNeverKeepsAClientFromJoining)
{
    CTestNetClock clock;
    CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
    const CBytes hello = Handshake(0);
    int32_t next = 0;
    auto flood = [&] {
        // 100 ms of the flood.
        for (int32_t i = 0; i < 1600; ++i, next = (next + 1) % 16000)
        {
            CNetAddress from;
            from.SetIPv4(0x7F280000u | uint32_t((next / 250) << 8) | uint32_t(next % 250 + 1), 40000);
            pair.m_Server.HandleGameDatagram(hello.data(), int32_t(hello.size()), from);
        }
    };
    for (int32_t step = 0; step < 20; ++step)
    {
        flood();
        pair.m_Server.RunCycle();
        clock.Advance(100);
    }
    const uint32_t start = clock.TickCount();
    clock.SetPump(CNetClient::ConnectPollMs, [&] {
        flood();
        pair.m_Server.RunCycle();
        pair.m_Client.RunCycle();
    });
    EXPECT_EQ(pair.m_Client.ConnectToServer(), 1);
    pair.m_Server.HandleNewClients();
    EXPECT_TRUE(pair.ToClient() && pair.ToServer());
    EXPECT_LE(clock.TickCount() - start, 1000u);
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingGamePort]: the SERVER answered with a challenge (too many "
                               "CLIENTS join it at once): HELLO again with its cookie\n"));
    clock.SetPump(CNetClient::ConnectPollMs, nullptr);
}

// The challenge on the wire, against a server whose ring is full: a HELLO is answered with kind 4
// and a cookie of four bytes; the HELLO that carries it back from the address and port it was
// given to is admitted and its registration taken. A cookie of another sender, a wrong one, or
// one older than two cookie periods draws a challenge and admits nothing. A server that is not
// flooded admits a HELLO that carries nothing, as every client that knows no challenge sends it.
TEST(NetFloodTest, AFloodedServerAdmitsOnlyTheSenderItsCookieWasGivenTo)
{
    CTestFolder folder;
    CTestNetClock clock;
    CNetServer server(0, 0, "", 0, ManualOptions(clock));
    const CNetAddress gamePort = Loopback(server.GetBoundGamePort());
    CRawPeer early("127.0.0.80");
    early.SendTo(Handshake(0), gamePort);
    server.RunCycle();
    EXPECT_EQ(early.ReceiveAll(1000), std::vector<CBytes>(1, Handshake(1, 1)));
    // 4,096 admissions at once, 8 from each address.
    int32_t round = 0;
    auto fill = [&] {
        const CBytes hello = Handshake(0);
        for (int32_t i = 0; i < int32_t(CServer::MaxAdmissions); ++i)
        {
            CNetAddress from;
            from.SetIPv4(0x7F290000u | uint32_t(((i / 8) / 250) << 8) | uint32_t((i / 8) % 250 + 1),
                         10000 + round * 8 + i % 8);
            server.HandleGameDatagram(hello.data(), int32_t(hello.size()), from);
        }
        ++round;
    };
    fill();
    CRawPeer client("127.0.0.81");
    CRawPeer other("127.0.0.82");
    auto ask = [&](CRawPeer& peer, uint32_t uCookie) {
        CBytes hello = Handshake(0);
        WriteU32LE(hello.data() + 4, uCookie);
        peer.SendTo(hello, gamePort);
        server.RunCycle();
        const std::vector<CBytes> answers = peer.ReceiveAll(1000);
        return answers.size() == 1 ? answers[0] : CBytes();
    };
    const CBytes challenge = ask(client, 0);
    ASSERT_EQ(challenge.size(), 8u);
    EXPECT_EQ(challenge[0], 4);
    const uint32_t cookie = uint32_t(ReadInt(challenge, 4));
    EXPECT_NE(cookie, 0u);
    // Its cookie again for the same sender; others are challenged with their own.
    EXPECT_EQ(ask(client, cookie + 1), challenge);
    const CBytes others = ask(other, cookie);
    ASSERT_EQ(others.size(), 8u);
    EXPECT_EQ(others[0], 4);
    EXPECT_NE(uint32_t(ReadInt(others, 4)), cookie);
    EXPECT_EQ(server.GetLinks().size(), CServer::MaxUnregisteredLinks);

    // Carried back from its own sender: admitted, and its registration answered.
    const CBytes admitted = ask(client, cookie);
    ASSERT_EQ(admitted.size(), 8u);
    EXPECT_EQ(admitted[0], 1);
    const int32_t id = ReadInt(admitted, 4);
    EXPECT_EQ(id, 1 + int32_t(CServer::MaxAdmissions));
    auto tcp = ConnectFrom("127.0.0.81", server.GetBoundCommPort());
    const CBytes registration = Registration(0, id);
    ASSERT_EQ(tcp->Send(registration.data(), 8), 8);
    server.RunCycle();
    CBytes answer(8);
    ASSERT_GT(tcp->WaitReadable(1000), 0);
    EXPECT_EQ(tcp->Recv(answer.data(), 8), 8);
    EXPECT_EQ(answer, Registration(1, id));

    // A cookie two periods old is refused, the ring full again.
    CRawPeer late("127.0.0.83");
    const uint32_t lateCookie = uint32_t(ReadInt(ask(late, 0), 4));
    clock.Advance(2 * CServer::CookieEpochMs);
    fill();
    const CBytes again = ask(late, lateCookie);
    ASSERT_EQ(again.size(), 8u);
    EXPECT_EQ(again[0], 4);
    EXPECT_NE(uint32_t(ReadInt(again, 4)), lateCookie);
}

// Free packets of 2,040 bytes from strangers, 2,000 of them, to a server that runs no level (a
// lobby), so that nobody takes its free messages. They were all kept: 10,000 a second grew the
// server by 400 MB. Now the oldest that fit in the strangers' half of the bounds wait for the
// game, the rest are dropped and said once a second with their count, and once taken, room is
// made for new ones.
TEST(NetFloodTest, FreePacketsNobodyTakesStayWithinBounds)
{
    CTestFolder folder;
    CTestNetClock clock;
    CNetServer server(0, 0, "", 0, ManualOptions(clock));
    const CNetAddress gamePort = Loopback(server.GetBoundGamePort());
    CRawPeer stranger("127.0.0.7");
    CBytes payload(NetWire::MaxFreePayload);
    for (int32_t i = 0; i < 2000; ++i)
    {
        WriteU32LE(payload.data(), uint32_t(i));
        stranger.SendTo(FreePacket(payload), gamePort);
        // Within what the socket's queue holds.
        if (i % 10 == 9)
        {
            server.RunCycle();
            EXPECT_LE(server.GetFreeIncomingCount(), CNetHost::MaxStrangersFreeIncoming);
            EXPECT_LE(server.GetFreeIncomingBytes(), CNetHost::MaxStrangersFreeIncomingBytes);
        }
    }
    clock.Advance(1000);
    server.RunCycle();
    const size_t kept = server.GetFreeIncomingCount();
    const size_t cost = NetWire::MaxFreePayload + CNetHost::FreeRecordCost;
    EXPECT_EQ(kept, CNetHost::MaxStrangersFreeIncomingBytes / cost);
    EXPECT_EQ(server.GetFreeIncomingBytes(), kept * cost);
    EXPECT_EQ(server.GetStrangersFreeIncomingBytes(), kept * cost);
    const std::string n = std::to_string(kept), bytes = std::to_string(kept * cost);
    const std::string dropped = "[CNetHost::HandleIncomingGameFreePackets]: free message of 127.0.0.7:" +
                                std::to_string(stranger.Address().GetPort()) + " dropped: " + n + " messages (" +
                                bytes + " bytes) wait to be taken, " + n + " (" + bytes + " bytes) of them strangers'";
    EXPECT_EQ(CountConsoleLines(dropped + "\n"), 1);
    const std::string count = std::to_string(2000 - kept - 1);
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: free messages of strangers dropped: the "
                                "messages waiting to be taken filled what strangers may hold (repeated " +
                                count + " times from 1 sender: 127.0.0.7:" +
                                std::to_string(stranger.Address().GetPort()) + " (" + count + "))\n"),
              1);
    // The first ones wait, in order; taking them makes room.
    CFreeMessageRecord record;
    for (size_t i = 0; i < kept; ++i)
    {
        ASSERT_TRUE(server.PopFreeMessage(record));
        EXPECT_EQ(ReadInt(record.m_aData, 0), int32_t(i));
    }
    EXPECT_FALSE(server.PopFreeMessage(record));
    EXPECT_EQ(server.GetFreeIncomingBytes(), 0u);
    stranger.SendTo(FreePacket(payload), gamePort);
    server.RunCycle();
    EXPECT_EQ(server.GetFreeIncomingCount(), 1u);
}

// A level takes the free messages that came every frame: a burst of one frame waits whole for it,
// however many senders share it, up to 4,096 of the largest messages a game sends (3 bytes of
// frame and 255 of payload) from its players, and half as many from strangers. Once the server
// kept 256: 300 sent in one frame arrived 265. The worker reads them as they come (here every
// 50); the level takes them at the end.
TEST(NetFloodTest, AFramesBurstOfFreeMessagesWaitsWholeForTheLevel)
{
    struct SCase
    {
        int32_t m_iMessages;
        int32_t m_iStrangers;  // 0: the burst is the player's
    };
    for (const SCase& burst : {SCase {300, 1}, SCase {int32_t(CNetHost::MaxStrangersFreeIncoming), 3},
                               SCase {int32_t(CNetHost::MaxFreeIncoming), 0}})
    {
        SCOPED_TRACE(std::to_string(burst.m_iMessages) + " from " + std::to_string(burst.m_iStrangers) + " strangers");
        CTestNetClock clock;
        CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
        ASSERT_TRUE(pair.Connect(clock));
        const CNetAddress gamePort = Loopback(pair.m_Server.GetBoundGamePort());
        std::vector<std::unique_ptr<CRawPeer>> strangers;
        for (int32_t i = 0; i < burst.m_iStrangers; ++i)
            strangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(61 + i)).c_str()));
        const CNetAddress player = Loopback(pair.m_Client.GetBoundAddress().GetPort());
        const auto senderOf = [&](int32_t i) {
            return burst.m_iStrangers ? strangers[size_t(i % burst.m_iStrangers)]->Address() : player;
        };
        CBytes payload(3 + 255, 0x5A);
        const auto send = [&](int32_t i) {
            WriteU32LE(payload.data() + 3, uint32_t(i));
            if (burst.m_iStrangers)
                strangers[size_t(i % burst.m_iStrangers)]->SendTo(FreePacket(payload), gamePort);
            else
                pair.m_Client.SendFreeMessage(payload.data(), int32_t(payload.size()), gamePort);
        };
        for (int32_t i = 0; i < burst.m_iMessages; ++i)
        {
            send(i);
            if (i % 50 == 49 || i == burst.m_iMessages - 1)
            {
                pair.m_Client.RunCycle();
                pair.m_Server.RunCycle();
            }
        }
        // The next one finds the bounds full only past the burst that may wait.
        send(burst.m_iMessages);
        pair.m_Client.RunCycle();
        pair.m_Server.RunCycle();
        const size_t bound = burst.m_iStrangers ? CNetHost::MaxStrangersFreeIncoming : CNetHost::MaxFreeIncoming;
        EXPECT_EQ(pair.m_Server.GetFreeIncomingCount(), std::min(size_t(burst.m_iMessages + 1), bound));
        EXPECT_LE(pair.m_Server.GetFreeIncomingBytes(), CNetHost::MaxFreeIncomingBytes);
        CFreeMessageRecord record;
        for (int32_t i = 0; i < burst.m_iMessages; ++i)
        {
            ASSERT_TRUE(pair.m_Server.PopFreeMessage(record)) << i;
            EXPECT_EQ(ReadInt(record.m_aData, 3), i);
            EXPECT_TRUE(record.m_Address.Equals(senderOf(i))) << record.m_Address.GetText();
        }
    }
}

// Strangers from five addresses fill their half of a lobby server's free messages, its player the
// rest, and all go on sending. Every count once read "free message of <the first stranger>
// dropped ... (repeated N times)", the player's drops among them. Now the strangers' count says
// how many senders it covers and names the most frequent, and the player's drops have their own
// line.
TEST(NetFloodTest, DropsAreCountedWithTheirSendersAndAPlayersAreSaidApart)
{
    CTestNetClock clock;
    CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
    ASSERT_TRUE(pair.Connect(clock));
    const CNetAddress gamePort = Loopback(pair.m_Server.GetBoundGamePort());
    std::vector<std::unique_ptr<CRawPeer>> strangers;
    for (int i = 0; i < 5; ++i)
        strangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(71 + i)).c_str()));
    const auto named = [&](int i) {
        return strangers[size_t(i)]->Address().GetText() + ":" + std::to_string(strangers[size_t(i)]->Address().GetPort());
    };
    // The first fills the strangers' half with the largest free packets, four past it; the player
    // fills the rest.
    const CBytes big = FreePacket(CBytes(NetWire::MaxFreePayload, 1));
    const size_t cost = NetWire::MaxFreePayload + CNetHost::FreeRecordCost;
    const int32_t strangersFill = int32_t(CNetHost::MaxStrangersFreeIncomingBytes / cost);
    const int32_t playerFill = int32_t((CNetHost::MaxFreeIncomingBytes - strangersFill * cost) / cost);
    for (int32_t i = 0; i < strangersFill + 4; ++i)
    {
        strangers[0]->SendTo(big, gamePort);
        // Within what the socket's queue holds.
        if (i % 10 == 9)
            pair.m_Server.RunCycle();
    }
    pair.m_Server.RunCycle();
    for (int32_t i = 0; i < playerFill; ++i)
    {
        pair.m_Client.SendFreeMessage(big.data() + NetWire::FreeHeaderSize, NetWire::MaxFreePayload, gamePort);
        if (i % 10 == 9 || i == playerFill - 1)
        {
            pair.m_Client.RunCycle();
            pair.m_Server.RunCycle();
        }
    }
    EXPECT_EQ(pair.m_Server.GetFreeIncomingCount(), size_t(strangersFill + playerFill));
    // Then 30, 20, 10 and 5 from the others, and 12 from the player, interleaved.
    const int sent[] = {0, 30, 20, 10, 5};
    for (int round = 0; round < 30; ++round)
    {
        for (int i = 1; i < 5; ++i)
            if (round < sent[i])
                strangers[size_t(i)]->SendTo(big, gamePort);
        if (round < 12)
            pair.m_Client.SendFreeMessage(big.data() + NetWire::FreeHeaderSize, NetWire::MaxFreePayload, gamePort);
        pair.m_Client.RunCycle();
        pair.m_Server.RunCycle();
    }
    clock.Advance(1000);
    pair.m_Server.RunCycle();

    const std::string head = "[CNetHost::HandleIncomingGameFreePackets]: ";
    EXPECT_EQ(CountConsoleLines(head +
                                "free messages of strangers dropped: the messages waiting to be taken filled "
                                "what strangers may hold (repeated 68 times from 5 senders; most: " +
                                named(1) + " (30), " + named(2) + " (20), " + named(3) + " (10))\n"),
              1);
    const auto waiting = [&](int32_t iAll, int32_t iStrangers) {
        return std::to_string(iAll) + " messages (" + std::to_string(iAll * cost) + " bytes) wait to be taken, " +
               std::to_string(iStrangers) + " (" + std::to_string(iStrangers * cost) + " bytes) of them strangers'";
    };
    EXPECT_EQ(CountConsoleLines(head + "free message of " + named(0) +
                                " dropped: " + waiting(strangersFill, strangersFill) + "\n"),
              1);
    const std::string all = std::to_string(strangersFill + playerFill);
    const std::string playerLine =
        head + "free message of CLIENT 1 (127.0.0.1:" + std::to_string(pair.m_Client.GetBoundAddress().GetPort()) +
        ") dropped: " + all + " messages (" + std::to_string((strangersFill + playerFill) * cost) +
        " bytes) wait to be taken, " + std::to_string(playerFill) + " (" + std::to_string(playerFill * cost) +
        " bytes) of them its own, past its share (2048 messages and 1048576 bytes: the players' room shared by 1), " +
        std::to_string(strangersFill) + " (" + std::to_string(strangersFill * cost) + " bytes) of them strangers'";
    EXPECT_EQ(CountConsoleLines(playerLine + "\n"), 1);
    EXPECT_EQ(CountConsoleLines(playerLine + " (repeated 11 times)\n"), 1);
    // No other line counts drops.
    int32_t drops = 0;
    for (const std::string& line : CConsole::Instance().Lines())
        drops += line.find("dropped") != std::string::npos && line.find(head) == 0 ? 1 : 0;
    EXPECT_EQ(drops, 4);
}

// 64 strangers (127.0.0.2 to 127.0.0.65) flood a server's game port with free packets while its
// player sends 5 free messages a frame, as a game sends shots and chat lines (of the largest a
// game sends, 258 bytes); the level takes what waits at the end of each frame. Each frame the
// strangers send more than the bounds hold (5,120 of 100 bytes, 2,560 of 1,000 bytes or 1,280 of
// 2,040: 2.7 MB), the player's messages among them: those that came once the bounds were full
// were dropped. Now the strangers hold at most half the bounds, every message of the player
// arrives, in order, and the strangers' beyond their half are dropped and said in one count a
// second.
TEST(NetFloodTest, AFloodOfStrangersNeverCrowdsOutAPlayersFreeMessages)
{
    struct SCase
    {
        int32_t m_iBytes;
        int32_t m_iEachAFrame;  // free packets each stranger sends a frame
    };
    for (const SCase& flood : {SCase {100, 80}, SCase {1000, 40}, SCase {NetWire::MaxFreePayload, 20}})
    {
        SCOPED_TRACE(flood.m_iBytes);
        CTestNetClock clock;
        CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
        ASSERT_TRUE(pair.Connect(clock));
        const CNetAddress gamePort = Loopback(pair.m_Server.GetBoundGamePort());
        const CNetAddress player = Loopback(pair.m_Client.GetBoundAddress().GetPort());
        constexpr int32_t Strangers = 64;
        std::vector<std::unique_ptr<CRawPeer>> strangers;
        for (int32_t i = 0; i < Strangers; ++i)
            strangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(2 + i)).c_str()));
        const CBytes junk = FreePacket(CBytes(size_t(flood.m_iBytes), 0x33));
        const size_t strangersHold =
            std::min(CNetHost::MaxStrangersFreeIncoming,
                     CNetHost::MaxStrangersFreeIncomingBytes / (size_t(flood.m_iBytes) + CNetHost::FreeRecordCost));
        constexpr int32_t Frames = 10;
        constexpr int32_t PlayersAFrame = 5;
        int32_t sent = 0;
        int32_t strangersSent = 0;
        int32_t strangersTaken = 0;
        std::vector<int32_t> arrived;
        for (int32_t frame = 0; frame < Frames; ++frame)
        {
            // Each of the player's messages follows a fifth of the strangers' of the frame.
            for (int32_t part = 0; part < PlayersAFrame; ++part)
            {
                for (int32_t round = 0; round < flood.m_iEachAFrame / PlayersAFrame; ++round)
                    for (int32_t i = 0; i < Strangers; ++i)
                    {
                        strangers[size_t(i)]->SendTo(junk, gamePort);
                        ++strangersSent;
                        // Within what the socket's queue holds.
                        if (i % 32 == 31)
                            pair.m_Server.RunCycle();
                    }
                CBytes chat(3 + 255, 'c');
                WriteU32LE(chat.data(), 0x74616863);
                WriteU32LE(chat.data() + 4, uint32_t(sent++));
                pair.m_Client.SendFreeMessage(chat.data(), int32_t(chat.size()), gamePort);
                pair.m_Client.RunCycle();
                pair.m_Server.RunCycle();
            }
            EXPECT_EQ(pair.m_Server.GetStrangersFreeIncomingCount(), strangersHold);
            EXPECT_LE(pair.m_Server.GetFreeIncomingBytes(), CNetHost::MaxFreeIncomingBytes);
            // The frame's end: the level takes all that waits.
            CFreeMessageRecord record;
            while (pair.m_Server.PopFreeMessage(record))
                if (record.m_Address.Equals(player))
                {
                    ASSERT_EQ(record.Size(), 3 + 255);
                    EXPECT_EQ(ReadInt(record.m_aData, 0), 0x74616863);
                    arrived.push_back(ReadInt(record.m_aData, 4));
                }
                else
                    ++strangersTaken;
        }
        clock.Advance(1000);
        pair.m_Server.RunCycle();

        std::vector<int32_t> expected(size_t(Frames * PlayersAFrame));
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = int32_t(i);
        EXPECT_EQ(arrived, expected);
        EXPECT_EQ(strangersTaken, Frames * int32_t(strangersHold));
        // The first drop said in full, the rest in one count from the 64 strangers.
        const std::string count = "[CNetHost::HandleIncomingGameFreePackets]: free messages of strangers dropped: the "
                                  "messages waiting to be taken filled what strangers may hold (repeated " +
                                  std::to_string(strangersSent - strangersTaken - 1) + " times from 64 senders; most: ";
        int32_t counts = 0;
        int32_t playersDrops = 0;
        for (const std::string& line : CConsole::Instance().Lines())
        {
            counts += line.rfind(count, 0) == 0 ? 1 : 0;
            playersDrops += line.find("free message of CLIENT") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(counts, 1);
        EXPECT_EQ(playersDrops, 0);
        CConsole::Instance().Clear();
    }
}

// A server and several clients joined to it, every host run by the test's cycles. Client i is the
// server's CLIENT i + 1.
struct CJoinedPlayers
{
    CJoinedPlayers(CTestNetClock& clock, int32_t iPlayers) : m_Server(0, 0, "", 0, ManualOptions(clock))
    {
        m_Server.SetReplicationManager(&m_ServerManager);
        for (int32_t i = 0; i < iPlayers; ++i)
        {
            m_aClients.push_back(std::make_unique<CNetClient>(m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort(),
                                                              ManualOptions(clock)));
            m_aManagers.push_back(std::make_unique<CRecordingHandler>());
            m_aClients.back()->SetReplicationManager(m_aManagers.back().get());
            m_aClients.back()->SetServer("127.0.0.1", m_Server.GetBoundGamePort(), m_Server.GetBoundCommPort());
        }
    }
    ~CJoinedPlayers()
    {
        m_Server.SetReplicationManager(nullptr);
        for (auto& client : m_aClients)
            client->SetReplicationManager(nullptr);
    }
    // Each client joins in turn, the test's clock running every host's cycles meanwhile.
    bool Connect(CTestNetClock& clock)
    {
        clock.SetPump(CNetClient::ConnectPollMs, [this] { RunCycles(); });
        bool bConnected = true;
        for (size_t i = 0; i < m_aClients.size(); ++i)
        {
            bConnected =
                bConnected && m_aClients[i]->ConnectToServer() == 1 && m_aClients[i]->GetLinkId() == int32_t(i + 1);
            m_Server.HandleNewClients();
        }
        clock.SetPump(CNetClient::ConnectPollMs, nullptr);
        return bConnected && m_ServerManager.m_aAdded.size() == m_aClients.size();
    }
    // The clients send what they queued; the server reads it.
    void RunCycles()
    {
        for (auto& client : m_aClients)
            client->RunCycle();
        m_Server.RunCycle();
    }
    CNetAddress Player(size_t i) const { return Loopback(m_aClients[i]->GetBoundAddress().GetPort()); }
    std::string Named(size_t i) const
    {
        return "CLIENT " + std::to_string(i + 1) + " (127.0.0.1:" + std::to_string(Player(i).GetPort()) + ")";
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CRecordingHandler m_ServerManager;
    CNetServer m_Server;
    std::vector<std::unique_ptr<CRecordingHandler>> m_aManagers;
    std::vector<std::unique_ptr<CNetClient>> m_aClients;
};

// A free message of a player, numbered: the player's index, then its number.
CBytes Numbered(size_t uPlayer, int32_t iNumber, size_t uSize)
{
    CBytes payload(uSize, 0x6D);
    WriteU32LE(payload.data(), uint32_t(uPlayer));
    WriteU32LE(payload.data() + 4, uint32_t(iNumber));
    return payload;
}

// Three players of a lobby server (nobody takes its free messages). The first sends 4,097 of 258
// bytes, the second 683, the third one. The first filled the whole queue, and every message of
// the others was dropped. Now each player has a third of the players' room (682 messages) that
// is its own: the first borrows what nobody uses, and gives its newest back, one for each, as the
// others' come within their share. Every drop is said naming whose it was, and for whom.
TEST(NetFloodTest, APlayerPastItsShareGivesWayToAnotherWithinItsShare)
{
    CTestNetClock clock;
    CJoinedPlayers players(clock, 3);
    ASSERT_TRUE(players.Connect(clock));
    CConsole::Instance().Clear();
    const CNetAddress gamePort = Loopback(players.m_Server.GetBoundGamePort());
    constexpr size_t Size = 3 + 255;
    const auto send = [&](size_t player, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
        {
            const CBytes payload = Numbered(player, i, Size);
            players.m_aClients[player]->SendFreeMessage(payload.data(), int32_t(payload.size()), gamePort);
            if (i % 50 == 49 || i == count - 1)
                players.RunCycles();
        }
    };
    // The drop lines of each step, taken before the senders' own lines push them out of the console.
    const std::string head = "[CNetHost::HandleIncomingGameFreePackets]: ";
    std::vector<std::string> drops;
    const auto takeDrops = [&] {
        for (const std::string& line : CConsole::Instance().Lines())
            if (line.rfind(head, 0) == 0 && line.find("dropped") != std::string::npos)
                drops.push_back(line);
        CConsole::Instance().Clear();
    };
    send(0, int32_t(CNetHost::MaxFreeIncoming) + 1);
    takeDrops();
    send(1, 683);
    takeDrops();
    send(2, 1);
    clock.Advance(1000);
    players.m_Server.RunCycle();
    takeDrops();

    const int32_t cost = int32_t(Size + CNetHost::FreeRecordCost);
    const auto waiting = [&](int32_t iOwn) {
        return "4096 messages (" + std::to_string(4096 * cost) + " bytes) wait to be taken, " + std::to_string(iOwn) +
               " (" + std::to_string(iOwn * cost) +
               " bytes) of them its own, past its share (682 messages and 349525 bytes: the players' room shared by "
               "3), 0 (0 bytes) of them strangers'";
    };
    const std::string pushedOut = head + "free message of " + players.Named(0) +
                                  " dropped for one of CLIENT 2 within its share: " + waiting(4095);
    const std::vector<std::string> expected = {
        head + "free message of " + players.Named(0) + " dropped: " + waiting(4096) + "\n",
        pushedOut + "\n",
        head + "free message of " + players.Named(1) + " dropped: " + waiting(682) + "\n",
        head + "free message of " + players.Named(0) +
            " dropped for one of CLIENT 3 within its share: " + waiting(3413) + "\n",
        pushedOut + " (repeated 681 times)\n",
    };
    EXPECT_EQ(drops, expected);

    // The first's oldest 3,413 wait, then all of the second's within its share, then the third's.
    std::vector<std::pair<size_t, int32_t>> arrived, queued;
    for (int32_t i = 0; i < 3413; ++i)
        queued.emplace_back(0, i);
    for (int32_t i = 0; i < 682; ++i)
        queued.emplace_back(1, i);
    queued.emplace_back(2, 0);
    CFreeMessageRecord record;
    while (players.m_Server.PopFreeMessage(record))
    {
        const size_t player = size_t(ReadInt(record.m_aData, 0));
        ASSERT_LT(player, 3u);
        EXPECT_TRUE(record.m_Address.Equals(players.Player(player)));
        arrived.emplace_back(player, ReadInt(record.m_aData, 4));
    }
    EXPECT_EQ(arrived, queued);
    EXPECT_EQ(players.m_Server.GetFreeIncomingBytes(), 0u);
}

// Two players of a lobby server. The first fills the bounds' bytes with 3,718 messages of 500
// bytes (the 3,719th is dropped); the second then sends one of 2,040 bytes, within its share: the
// first's four newest make room for it (three would leave too few bytes), said in one line, and
// the first's others wait on in order, the second's after them.
TEST(NetFloodTest, AMessageWithinItsShareTakesAsManyOfTheNewestPastTheirsAsItsBytesNeed)
{
    CTestNetClock clock;
    CJoinedPlayers players(clock, 2);
    ASSERT_TRUE(players.Connect(clock));
    CConsole::Instance().Clear();
    const CNetAddress gamePort = Loopback(players.m_Server.GetBoundGamePort());
    constexpr int32_t Filled = 3718;  // of 564 bytes with their records: 2,096,952 of 2,097,152
    const std::string head = "[CNetHost::HandleIncomingGameFreePackets]: ";
    std::vector<std::string> drops;
    const auto takeDrops = [&] {
        for (const std::string& line : CConsole::Instance().Lines())
            if (line.rfind(head, 0) == 0 && line.find("dropped") != std::string::npos)
                drops.push_back(line);
        CConsole::Instance().Clear();
    };
    for (int32_t i = 0; i <= Filled; ++i)
    {
        const CBytes payload = Numbered(0, i, 500);
        players.m_aClients[0]->SendFreeMessage(payload.data(), int32_t(payload.size()), gamePort);
        if (i % 50 == 49 || i == Filled)
            players.RunCycles();
    }
    takeDrops();
    const CBytes big = Numbered(1, 0, NetWire::MaxFreePayload);
    players.m_aClients[1]->SendFreeMessage(big.data(), int32_t(big.size()), gamePort);
    players.RunCycles();
    takeDrops();

    const std::string share = " past its share (1024 messages and 524288 bytes: the players' room shared by 2), 0 (0 "
                              "bytes) of them strangers'\n";
    EXPECT_EQ(drops, (std::vector<std::string> {
                         head + "free message of " + players.Named(0) +
                             " dropped: 3718 messages (2096952 bytes) wait to be taken, 3718 (2096952 bytes) of them "
                             "its own," +
                             share,
                         head + "4 free messages of " + players.Named(0) +
                             " dropped for one of CLIENT 2 within its share: 3715 messages (2096800 bytes) wait to be "
                             "taken, 3714 (2094696 bytes) of them its own," +
                             share,
                     }));
    CFreeMessageRecord record;
    for (int32_t i = 0; i < Filled - 4; ++i)
    {
        ASSERT_TRUE(players.m_Server.PopFreeMessage(record)) << i;
        EXPECT_EQ(ReadInt(record.m_aData, 0), 0);
        EXPECT_EQ(ReadInt(record.m_aData, 4), i);
    }
    ASSERT_TRUE(players.m_Server.PopFreeMessage(record));
    EXPECT_EQ(record.m_aData, big);
    EXPECT_FALSE(players.m_Server.PopFreeMessage(record));
}

// Several players of a running level, one of them sending 200 free messages a frame of its own
// while the server's level runs a frame to its 25 (a frame's 5,000 fill the queue, or its bytes
// for messages of 2,040 bytes, within a fifth of the frame); the others send 5 a frame, and in
// one case strangers fill their half too. The level takes what waits at the end of its frame.
// The flooder's messages crowded out the others' (those that came once the queue was full were
// dropped). Now all of the others' arrive, in order, and the flooder's that arrive come in order
// and fill at least its share each frame.
TEST(NetFloodTest, OnePlayersFloodNeverCrowdsOutAnotherPlayersFreeMessages)
{
    struct SCase
    {
        int32_t m_iPlayers;
        size_t m_uFloodBytes;      // the flooder's messages
        size_t m_uOthersBytes;     // the others'
        size_t m_uStrangersBytes;  // 0: no strangers
    };
    constexpr size_t Chat = 3 + 255;
    for (const SCase& flood : {SCase {3, Chat, Chat, 0}, SCase {3, NetWire::MaxFreePayload, Chat, 0},
                               SCase {4, Chat, NetWire::MaxFreePayload, 0}, SCase {4, Chat, Chat, 1000}})
    {
        SCOPED_TRACE(std::to_string(flood.m_iPlayers) + " players, " + std::to_string(flood.m_uFloodBytes) + " " +
                     std::to_string(flood.m_uOthersBytes) + " " + std::to_string(flood.m_uStrangersBytes));
        CTestNetClock clock;
        CJoinedPlayers players(clock, flood.m_iPlayers);
        ASSERT_TRUE(players.Connect(clock));
        const CNetAddress gamePort = Loopback(players.m_Server.GetBoundGamePort());
        std::vector<std::unique_ptr<CRawPeer>> strangers;
        for (int32_t i = 0; flood.m_uStrangersBytes && i < 8; ++i)
            strangers.push_back(std::make_unique<CRawPeer>(("127.0.0." + std::to_string(90 + i)).c_str()));
        const CBytes junk = FreePacket(CBytes(flood.m_uStrangersBytes, 0x33));
        const size_t players_ = size_t(flood.m_iPlayers);
        const size_t floodCost = flood.m_uFloodBytes + CNetHost::FreeRecordCost;
        const size_t floodShare = std::min(CNetHost::PlayersFreeIncoming / players_,
                                           CNetHost::PlayersFreeIncomingBytes / players_ / floodCost);
        constexpr int32_t Frames = 6;
        constexpr int32_t FloodFrames = 25;  // of the flooder's to one of the level's
        constexpr int32_t FloodAFrame = 200;
        std::vector<int32_t> sent(players_, 0);
        std::vector<std::vector<int32_t>> arrived(players_);
        for (int32_t frame = 0; frame < Frames; ++frame)
        {
            for (int32_t floodFrame = 0; floodFrame < FloodFrames; ++floodFrame)
            {
                for (const auto& stranger : strangers)
                    for (int32_t i = 0; i < 6; ++i)
                        stranger->SendTo(junk, gamePort);
                for (int32_t i = 0; i < FloodAFrame; ++i)
                {
                    const CBytes payload = Numbered(0, sent[0]++, flood.m_uFloodBytes);
                    players.m_aClients[0]->SendFreeMessage(payload.data(), int32_t(payload.size()), gamePort);
                }
                // The others' 5 of the frame, spread over it.
                if (floodFrame % 5 == 4)
                    for (size_t player = 1; player < players_; ++player)
                    {
                        const CBytes payload = Numbered(player, sent[player]++, flood.m_uOthersBytes);
                        players.m_aClients[player]->SendFreeMessage(payload.data(), int32_t(payload.size()), gamePort);
                    }
                players.RunCycles();
            }
            // The frame's end: the level takes all that waits.
            std::vector<int32_t> floodTaken;
            CFreeMessageRecord record;
            while (players.m_Server.PopFreeMessage(record))
            {
                if (!record.m_bFromPlayer)
                    continue;
                const size_t player = size_t(ReadInt(record.m_aData, 0));
                ASSERT_LT(player, players_);
                arrived[player].push_back(ReadInt(record.m_aData, 4));
                floodTaken.push_back(player == 0 ? 1 : 0);
            }
            EXPECT_GE(size_t(std::count(floodTaken.begin(), floodTaken.end(), 1)), floodShare) << frame;
        }
        for (size_t player = 1; player < players_; ++player)
        {
            std::vector<int32_t> all(static_cast<size_t>(sent[player]));
            for (size_t i = 0; i < all.size(); ++i)
                all[i] = int32_t(i);
            EXPECT_EQ(arrived[player], all) << "CLIENT " << player + 1;
        }
        EXPECT_TRUE(std::is_sorted(arrived[0].begin(), arrived[0].end()));
        EXPECT_EQ(std::adjacent_find(arrived[0].begin(), arrived[0].end()), arrived[0].end());
        CConsole::Instance().Clear();
    }
}

// A burst of free packets while the worker is held, at a server whose game port keeps room for
// few of them (a receive buffer of 16 KB): the system drops the rest, and the next datagram to
// reach the port tells how many. Such drops went unsaid (the console's lines counted 11 of the
// 722 messages a player lost). Now they are counted and said at once, then at most once a second
// with their count.
TEST(NetFloodTest, DatagramsTheSystemDropsAtTheGamePortAreCountedAndSaid)
{
    CTestFolder folder;
    CTestNetClock clock;
    CNetOptions options = ManualOptions(clock);
    options.m_iSocketReceiveBufferBytes = 16 * 1024;
    CNetServer server(0, 0, "", 0, options);
    const CNetAddress gamePort = Loopback(server.GetBoundGamePort());
    CRawPeer stranger("127.0.0.9");
    const CBytes packet = FreePacket(CBytes(100, 7));
    // 200 while the worker is held, then one more that tells of the drops; what is not taken was
    // dropped.
    const auto burst = [&] {
        const size_t before = server.GetFreeIncomingCount();
        for (int32_t i = 0; i < 200; ++i)
            stranger.SendTo(packet, gamePort);
        server.RunCycle();
        stranger.SendTo(packet, gamePort);
        server.RunCycle();
        return int64_t(201 - (server.GetFreeIncomingCount() - before));
    };
    const auto line = [&](int64_t iDropped, int64_t iInAll) {
        return "[CNetPortHost::ReadGamePort]: " + std::to_string(iDropped) +
               " datagrams dropped by the system at the SERVER's game port (port " +
               std::to_string(server.GetBoundGamePort()) +
               ") before the worker read them: its receive buffer was full (" + std::to_string(iInAll) + " in all)\n";
    };
    const int64_t first = burst();
    ASSERT_GT(first, 0);
    EXPECT_EQ(server.GetGamePortDrops(), first);
    EXPECT_EQ(CountConsoleLines(line(first, first)), 1);
    // Within the second: counted, said when it has passed.
    const int64_t second = burst();
    ASSERT_GT(second, 0);
    EXPECT_EQ(server.GetGamePortDrops(), first + second);
    EXPECT_EQ(CountConsoleLines(line(second, first + second)), 0);
    clock.Advance(999);
    server.RunCycle();
    EXPECT_EQ(CountConsoleLines(line(second, first + second)), 0);
    clock.Advance(1);
    server.RunCycle();
    EXPECT_EQ(CountConsoleLines(line(second, first + second)), 1);
    // Nothing more to say; a quiet second later a drop is said at once.
    clock.Advance(1000);
    server.RunCycle();
    const int64_t third = burst();
    EXPECT_EQ(CountConsoleLines(line(third, first + second + third)), 1);
    // No drop on a port that keeps up; nothing else said of drops.
    stranger.SendTo(packet, gamePort);
    server.RunCycle();
    clock.Advance(1000);
    server.RunCycle();
    EXPECT_EQ(server.GetGamePortDrops(), first + second + third);
    int32_t lines = 0;
    for (const std::string& said : CConsole::Instance().Lines())
        lines += said.find("dropped by the system") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 3);
}

// The game port asks the system for a receive buffer that holds a burst the free messages' bounds
// take whole (4 MB); a system whose net.core.rmem_max is lower gives that instead, and the making
// says so, once for each socket, on the console.
TEST(NetFloodTest, AReceiveBufferTheSystemCapsIsSaidOnce)
{
    CTestFolder folder;
    std::ifstream limitFile("/proc/sys/net/core/rmem_max");
    int64_t limit = 0;
    ASSERT_TRUE(limitFile >> limit);
    struct SCase
    {
        int32_t m_iAsked;  // 0: the engine's own
        const char* m_sWhat;
    };
    const int32_t overLimit = int32_t(std::min<int64_t>(limit + 4096, INT32_MAX / 2));
    for (const SCase& option :
         {SCase {0, "the engine's"}, SCase {64 * 1024, "64 KB"}, SCase {overLimit, "over the limit"}})
    {
        SCOPED_TRACE(option.m_sWhat);
        const int32_t asked = option.m_iAsked ? option.m_iAsked : CNetPortHost::SocketReceiveBufferBytes;
        CTestNetClock clock;
        CNetOptions options = ManualOptions(clock);
        options.m_iSocketReceiveBufferBytes = option.m_iAsked;
        CConsole::Instance().Clear();
        CNetServer server(0, 0, "", 0, options);
        CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), options);
        const std::string capped = "[CNetPortHost::MakeUDPSocket]: the system gave the game port a receive buffer of " +
                                   std::to_string(limit) + " bytes, less than the " + std::to_string(asked) +
                                   " asked (net.core.rmem_max caps it): a burst of datagrams beyond it is dropped "
                                   "before the engine reads it\n";
        EXPECT_EQ(CountConsoleLines(capped), asked > limit ? 2 : 0);
        int32_t lines = 0;
        for (const std::string& said : CConsole::Instance().Lines())
            lines += said.find("receive buffer") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, asked > limit ? 2 : 0);
    }
}

// Bad registrations on the comm port, eight of each kind from eight addresses that each have a
// client waiting, all failing within the same second: crash.log holds each failure's report once,
// naming the connection's address (and the id it named), and then its count with the whole
// report. Once the count of a failure whose report has lines of addresses came without them, and
// an unknown id's line named neither address nor id.
TEST(NetFloodTest, BadRegistrationsCostCrashLogAReportEachASecond)
{
    CTestNetClock clock;
    CConnectedPair pair(ManualOptions(clock), ManualOptions(clock));
    const int32_t commPort = pair.m_Server.GetBoundCommPort();
    const CNetAddress gamePort = Loopback(pair.m_Server.GetBoundGamePort());
    std::vector<std::unique_ptr<CRawPeer>> waiting;
    auto connect = [&](const std::string& from, const CBytes& bytes) {
        // A client of that address joins on the game port first.
        waiting.push_back(std::make_unique<CRawPeer>(from.c_str()));
        waiting.back()->SendTo(Handshake(0), gamePort);
        pair.m_Server.RunCycle();
        auto socket = ConnectFrom(from.c_str(), commPort);
        if (!bytes.empty())
            socket->Send(bytes.data(), int32_t(bytes.size()));
        pair.m_Server.RunCycle();
        return socket;
    };
    std::vector<std::unique_ptr<CNetSocket>> open;
    for (int i = 0; i < 8; ++i)
        open.push_back(connect("127.0.0." + std::to_string(31 + i), Registration(0, 77)));
    for (int i = 0; i < 8; ++i)
        open.push_back(connect("127.0.0." + std::to_string(41 + i), {}));
    for (int i = 0; i < 8; ++i)
        open.push_back(connect("127.0.0." + std::to_string(51 + i), {0, 0, 0}));
    clock.Advance(CCommPortReader::WaitMs + 1);
    pair.m_Server.RunCycle();
    clock.Advance(1000);
    pair.m_Server.RunCycle();

    auto port = [](CNetSocket& socket) {
        CNetAddress address;
        socket.GetLocalAddress(address);
        return std::to_string(address.GetPort());
    };
    const std::string local = "LOCAL (IP:127.0.0.1 PORT:" + std::to_string(commPort) + ")\n";
    const std::string notRegistered = "[CServer::HandleIncomingCommPort]: CP NOT registered: CLIENT NOT registered";
    const std::string unknownId = "\nREMOTE (ID:77 IP:127.0.0.31 PORT:" + port(*open[0]) + ")\n" + local;
    const std::string idFailed = "[CServer::HandleIncomingCommPort]: TCP read packet id failed: CP connection of "
                                 "127.0.0.41:" +
                                 port(*open[8]) + ": no id byte came within 2000 ms";
    const std::string cutShort = "[CServer::HandleIncomingCommPort]: Recive HELLO from CLIENT on CP error:";
    const std::string halfSent = "\nREMOTE (IP:127.0.0.51 PORT:" + port(*open[16]) + ")\n" + local;
    // The others' counts say how many senders and name the first three of the most frequent.
    const auto others = [](int first) {
        return " (repeated 7 times from 7 senders; most: 127.0.0." + std::to_string(first) + " (1), 127.0.0." +
               std::to_string(first + 1) + " (1), 127.0.0." + std::to_string(first + 2) + " (1))\n";
    };
    // A count is said when it falls due, before the next line of any cause.
    EXPECT_EQ(pair.m_Folder.ReadFile("crash.log"),
              notRegistered + unknownId +                                                           //
                  notRegistered + others(32) +                                                      //
                  idFailed + "\n" +                                                                 //
                  cutShort + halfSent +                                                             //
                  "[CServer::HandleIncomingCommPort]: TCP read packet id failed: CP connections: no id byte came "
                  "within 2000 ms" +
                  others(42) +  //
                  cutShort + others(52));
}

// A server bound to every address, a client that reached it by its second address (127.0.0.2),
// and strangers from 5,000 addresses of 127.10/16, half of them with a HELLO, half with garbage.
// The server's table of which address each peer reached once started over at 4,096 peers: its
// next packets to the client left from 127.0.0.1, which the client does not take from its server
// ("Unknown free packet receive"), and the link died. Now the client's address stays kept while
// its link lives, its packets keep coming, and the table stays bounded.
TEST(NetFloodTest, StrangersFromThousandsOfAddressesNeverTurnAwayAPlayersAnswers)
{
    CTestNetClock clock;
    CNetOptions serverOptions = ManualOptions(clock);
    serverOptions.m_sBindHost.clear();
    CConnectedPair pair(serverOptions, ManualOptions(clock));
    pair.m_Client.SetServer("127.0.0.2", pair.m_Server.GetBoundGamePort(), pair.m_Server.GetBoundCommPort());
    ASSERT_TRUE(pair.Connect(clock));
    ASSERT_EQ(pair.ToServer()->GetGameAddress().GetText(), "127.0.0.2");
    CNetAddress server;
    server.SetIPv4(0x7F000002, pair.m_Server.GetBoundGamePort());

    size_t mostKnown = 0;
    constexpr int32_t Strangers = 5000;
    for (int32_t i = 0; i < Strangers; ++i)
    {
        CNetSocket stranger(CNetSocket::TypeUDP);
        CNetAddress from;
        from.SetIPv4(0x7F0A0000u | uint32_t((i / 250) << 8) | uint32_t(i % 250 + 1), 0);
        ASSERT_EQ(stranger.Bind(from), 0) << from.GetText();
        const CBytes datagram = i % 2 ? Handshake(0) : CBytes {0x63, 1, 2, 3, 4, 5, 6, 7};
        stranger.SendTo(datagram.data(), int32_t(datagram.size()), server);
        // Within what one cycle reads and the socket's queue holds.
        if (i % 128 == 127 || i == Strangers - 1)
        {
            pair.m_Server.RunCycle();
            mostKnown = std::max(mostKnown, pair.m_Server.GetAddressesReachedCount());
        }
    }
    // The server's next packets to the client, before the client has said anything since.
    for (const char* text : {"after the flood", "and again"})
    {
        pair.ToClient()->QueueGameMessage(text, int32_t(std::strlen(text)), 0);
        pair.m_Server.RunCycle();
        pair.m_Client.RunCycle();
        CGameMessage message;
        ASSERT_TRUE(pair.ToServer()->PopGameMessage(message)) << text;
        EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), text);
    }
    // The strangers' table starts over at 4,096; beside it only the links' peers are kept.
    EXPECT_LE(mostKnown, 4096u + 1 + CServer::MaxUnregisteredLinks);
}

// The same flood with the worker threads on the real clock, 1.5 s of it: the server's main
// thread runs a frame every 10 ms that sends the client an update. A control pair, joined alike
// on the same machine and not flooded, gets an update in each frame too: how late its updates come
// is what the machine's load alone costs (a busy machine holds any thread back a while), and the
// flooded pair's may come only a little later. Counted in frames, so that a test thread the
// machine holds back does not count against the engine. Once a fixed 10 frames was allowed, and a
// loaded machine broke it (12) with nothing wrong in the engine. The lateness of both is printed.
TEST(NetFloodTest, WithWorkerThreadsTheClientsUpdatesFlowThroughTheFlood)
{
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CConnectedPair pair(options, options);
    CHostPair control(options, options);
    for (CHostPair* joining : {static_cast<CHostPair*>(&pair), &control})
    {
        ASSERT_TRUE(joining->m_Server.IsWorkerRunning());
        ASSERT_EQ(joining->m_Client.ConnectToServer(), 1);
        const auto joinBy = CSteadyClock::now() + std::chrono::seconds(20);
        while (!joining->ToClient() && CSteadyClock::now() < joinBy)
        {
            joining->m_Server.HandleNewClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(joining->ToClient());
    }
    const CNetAddress server = Loopback(pair.m_Server.GetBoundGamePort());

    const auto start = CSteadyClock::now();
    const auto floodFor = std::chrono::milliseconds(1500);
    std::atomic<int32_t> hellos {0};
    std::thread flood([&] {
        for (auto now = CSteadyClock::now(); now - start < floodFor; now = CSteadyClock::now())
        {
            // 1000 a second, catching up after a late wake.
            const int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            while (hellos.load() < due)
            {
                HelloFromAFreshPort(server);
                ++hellos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The updates each pair's client received, and how many frames late the latest came.
    struct CUpdates
    {
        CHostPair& m_Pair;
        int32_t m_iReceived = 0;
        int32_t m_iMostFramesLate = 0;
    };
    CUpdates flooded {pair}, calm {control};
    int32_t frames = 0;
    CGameMessage message;
    for (; CSteadyClock::now() - start < floodFor; ++frames)
    {
        uint8_t update[4];
        WriteU32LE(update, uint32_t(frames));
        for (CUpdates* updates : {&flooded, &calm})
        {
            updates->m_Pair.ToClient()->QueueGameMessage(update, sizeof update, 1);
            updates->m_Pair.ToClient()->SendQueued();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (CUpdates* updates : {&flooded, &calm})
        {
            updates->m_Pair.m_Server.HandleDroppedClients();
            while (updates->m_Pair.ToServer()->PopGameMessage(message))
            {
                ++updates->m_iReceived;
                updates->m_iMostFramesLate =
                    std::max(updates->m_iMostFramesLate, frames - ReadS32LE(message.m_aData.data()));
            }
        }
    }
    flood.join();
    std::printf("%d HELLOs; %d frames: %d updates through the flood, at most %d frames late; %d of the control's, at "
                "most %d frames late\n",
                hellos.load(), frames, flooded.m_iReceived, flooded.m_iMostFramesLate, calm.m_iReceived,
                calm.m_iMostFramesLate);
    EXPECT_GT(hellos.load(), 1000);
    // What the machine held the control back, twice over, and 10 frames (100 ms) for the flood.
    const int32_t allowed = 2 * calm.m_iMostFramesLate + 10;
    EXPECT_LE(flooded.m_iMostFramesLate, allowed);
    // Those of the last frames may still be on their way.
    EXPECT_GE(flooded.m_iReceived, frames - allowed);
    for (CHostPair* joined : {static_cast<CHostPair*>(&pair), &control})
    {
        EXPECT_TRUE(joined->m_ClientManager.m_aRemoved.empty());
        EXPECT_TRUE(joined->m_ServerManager.m_aRemoved.empty());
    }
}
// Sixteen idle connections to the comm port from the joining client's own address, each opened
// again as soon as the server closes it, the client joining 300 ms into it, the hosts' workers on
// the real clock. The server once took the client's connection a few microseconds before its
// eight bytes came, and the next idle connection took its place: the client was dropped ("the
// SERVER closed its comm port without answering the registration") in one run of three, and in
// most beside other programs. Now it joins every time and hears the server.
TEST(NetFloodTest, WithWorkerThreadsAClientJoinsThroughIdleConnectionsFromItsOwnAddress)
{
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CConnectedPair pair(options, options);
    ASSERT_TRUE(pair.m_Server.IsWorkerRunning());
    const int32_t commPort = pair.m_Server.GetBoundCommPort();
    std::atomic<bool> bStop {false};
    std::atomic<int32_t> opened {0};
    std::thread attack([&] {
        std::vector<std::unique_ptr<CNetSocket>> idle(16);
        while (!bStop.load())
        {
            for (auto& connection : idle)
            {
                uint8_t byte;
                if (connection && !(connection->WaitReadable(0) > 0 && connection->Recv(&byte, 1) <= 0))
                    continue;
                connection = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
                connection->Connect(Loopback(commPort), 100);
                ++opened;
            }
            std::this_thread::yield();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = CSteadyClock::now();
    const int32_t connected = pair.m_Client.ConnectToServer();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(CSteadyClock::now() - start).count();
    const auto joinBy = CSteadyClock::now() + std::chrono::seconds(20);
    while (connected == 1 && !pair.ToClient() && CSteadyClock::now() < joinBy)
    {
        pair.m_Server.HandleNewClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bStop = true;
    attack.join();
    std::printf("joined in %lld ms through %d idle connections\n", (long long)took, opened.load());
    ASSERT_EQ(connected, 1) << pair.m_Folder.ReadFile("crash.log");
    EXPECT_LT(took, 20000);
    ASSERT_TRUE(pair.ToClient());
    ASSERT_TRUE(pair.ToServer());
    // The server's word reaches the client.
    pair.ToClient()->QueueGameMessage("news", 4, 0);
    pair.ToClient()->SendQueued();
    CGameMessage message;
    const auto heardBy = CSteadyClock::now() + std::chrono::seconds(10);
    while (!pair.ToServer()->PopGameMessage(message) && CSteadyClock::now() < heardBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(message.m_aData, Message("news"));
}

// The server's and the client's workers run in time slices of 100 us, where the system gives a
// thread some 3 ms: woken by a datagram on a busy machine, a worker ran only once the threads
// before it had used up theirs, and a flood filled a receive buffer capped at 208 KB (some 3 ms
// of 60,000 datagrams a second) meanwhile. net_port_benchmark measures what that changes.
TEST(NetFloodTest, TheWorkersRunInShortTimeSlices)
{
    if (!CustomTimeSlices())
        GTEST_SKIP() << "this system runs every thread in its own slices";
    CTestFolder folder;
    const std::vector<int> before = ThreadIds();
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CNetServer server(0, 0, "", 0, options);
    CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), options);
    ASSERT_TRUE(server.IsWorkerRunning() && client.IsWorkerRunning());
    std::vector<int> workers;
    for (int thread : ThreadIds())
        if (!std::binary_search(before.begin(), before.end(), thread))
            workers.push_back(thread);
    ASSERT_EQ(workers.size(), 2u);
    // Each asks as its first step; a worker the machine has not run yet is waited for.
    const auto deadline = CSteadyClock::now() + std::chrono::seconds(20);
    for (int worker : workers)
    {
        while (ThreadTimeSliceNs(worker) != 100000 && CSteadyClock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(ThreadTimeSliceNs(worker), 100000) << worker;
    }
}
} // namespace

// A burst is said once with its count a period later; a line after a quiet period is said at
// once; each cause keeps its own period.
TEST(NetLogLinesTest, ABurstCostsTheLogOneLineAPeriodWithItsCount)
{
    CTestFolder folder;
    CNetLogLines lines(1000);
    const char* refused = "refused %s\n";
    const char* dropped = "dropped\n";
    for (uint32_t at = 100; at < 600; at += 5)
    {
        lines.Say(at, CNetLogLines::ToCrashLog, refused, at == 100 ? "first" : "later");
        if (at == 300)
        {
            EXPECT_TRUE(lines.SayLine(at, CNetLogLines::ToCrashLog, dropped));
        }
        if (at == 310)
        {
            EXPECT_FALSE(lines.SayLine(at, CNetLogLines::ToCrashLog, dropped));
        }
    }
    lines.Flush(1099);
    EXPECT_EQ(folder.ReadFile("crash.log"), "refused first\ndropped\n");
    lines.Flush(1100);
    lines.Flush(1300);
    // The count starts the next period: what comes in it is counted too.
    EXPECT_FALSE(lines.Say(1500, CNetLogLines::ToCrashLog, refused, "again"));
    lines.Flush(2100);
    // A period with nothing held back ends, so the next line is said at once.
    lines.Flush(3100);
    EXPECT_TRUE(lines.Say(5000, CNetLogLines::ToCrashLog, refused, "after a pause"));
    EXPECT_EQ(folder.ReadFile("crash.log"), "refused first\ndropped\n"
                                            "refused first (repeated 99 times)\n"
                                            "dropped (repeated 1 times)\n"
                                            "refused first (repeated 1 times)\n"
                                            "refused after a pause\n");
}

// A steady flood makes the same count every period ("... (repeated 9 times)" a second): crash.log's
// own counter took the second for a repeat of the first and said "(repeated 9 times) (repeated
// 2 times)". Each count is written as the network said it.
TEST(NetLogLinesTest, ASteadyFloodsEqualCountsAreEachWrittenAsSaid)
{
    CClock::UseManualTime(CClock::CounterFrequency);
    CTestFolder folder;
    CNetLogLines lines(1000);
    for (uint32_t at = 0; at < 4000; at += 100)
    {
        lines.SayLine(at, CNetLogLines::ToCrashLog, "HELLO refused\n");
        lines.Flush(at);
    }
    lines.FlushAll();
    FlushCrashLogRepeats(true);
    CClock::UseRealTime();
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(log, "HELLO refused\n"
                   "HELLO refused (repeated 9 times)\n"
                   "HELLO refused (repeated 10 times)\n"
                   "HELLO refused (repeated 10 times)\n"
                   "HELLO refused (repeated 10 times)\n");
}

// The net clock's milliseconds wrap: a count falls due a period after the line, across the wrap.
TEST(NetLogLinesTest, ConsoleLinesAndTimesThatWrap)
{
    CTestFolder folder;
    CNetLogLines lines(1000);
    const uint32_t start = UINT32_MAX - 200;
    EXPECT_TRUE(lines.SayLine(start, CNetLogLines::ToConsole, "unknown packet\n"));
    EXPECT_FALSE(lines.SayLine(start + 100, CNetLogLines::ToConsole, "unknown packet\n"));
    EXPECT_EQ(lines.GetHeldBack(), 1);
    lines.Flush(start + 999);
    EXPECT_EQ(lines.GetHeldBack(), 1);
    lines.Flush(start + 1000);
    EXPECT_EQ(lines.GetHeldBack(), 0);
    const std::vector<std::string> said = CConsole::Instance().Lines();
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], "unknown packet\n");
    EXPECT_EQ(said.back(), "unknown packet (repeated 1 times)\n");
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

// A count over more senders than it tells apart says so, and names the most frequent of those it
// told apart; a sender of a count said once is not counted in the next.
TEST(NetLogLinesTest, ACountOfSendersBeyondThoseItTellsApartSaysSo)
{
    CTestFolder folder;
    CNetLogLines lines(1000);
    const char* cause = "HELLOs dropped";
    CNetAddress sender;
    sender.SetIPv4(0x7F140001, 0);
    EXPECT_TRUE(lines.SayFrom(0, CNetLogLines::ToCrashLog, cause, sender, false, "HELLO from %s dropped\n",
                              sender.GetText().c_str()));
    for (uint32_t i = 0; i < CNetLogLines::MaxTallied + 100; ++i)
    {
        sender.SetIPv4(0x7F150000 + i, 0);
        const int times = i == 7 ? 3 : 1;
        for (int t = 0; t < times; ++t)
            EXPECT_FALSE(lines.SayFrom(10, CNetLogLines::ToCrashLog, cause, sender, false, "HELLO from %s dropped\n",
                                       sender.GetText().c_str()));
    }
    lines.Flush(1000);
    sender.SetIPv4(0x7F160001, 0);
    lines.SayFrom(1100, CNetLogLines::ToCrashLog, cause, sender, false, "HELLO from %s dropped\n", sender.GetText().c_str());
    lines.FlushAll();
    EXPECT_EQ(folder.ReadFile("crash.log"), "HELLO from 127.20.0.1 dropped\n"
                                            "HELLOs dropped (repeated 1126 times from more than 1024 senders; most of "
                                            "the first 1024: 127.21.0.7 (3), 127.21.0.0 (1), 127.21.0.1 (1))\n"
                                            "HELLOs dropped (repeated 1 times from 1 sender: 127.22.0.1 (1))\n");
}
