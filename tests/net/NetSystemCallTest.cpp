// What moving datagrams costs the machine in system calls (about a microsecond and a half each on
// a virtual machine): a burst of reliable packets from several clients is read, delivered and
// confirmed with a few calls on the game port, not three for each datagram, every message coming
// out whole in the order its packet came; a link's packets due at once go out together, first
// sends and resends alike; a server bound to every address answers each client from the address
// it named within those same calls; a frame's end that has nothing new to send wakes no worker.
#include "NetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

CNetOptions BoundTo(CTestNetClock& clock, bool bEveryAddress)
{
    CNetOptions options = ManualOptions(clock);
    if (bEveryAddress)
        options.m_sBindHost.clear();
    return options;
}

// A server run by hand with raw clients joined and registered, each holding the server's first
// packet (its game time) unconfirmed. A server bound to every address is named by each client
// with an address of its own (127.0.0.1, 127.0.0.2, ...).
struct CRawClients
{
    explicit CRawClients(int32_t iCount, bool bEveryAddress = false)
        : m_Server(0, 0, "", 0, BoundTo(m_Clock, bEveryAddress))
    {
        for (int32_t i = 0; i < iCount; ++i)
        {
            CNetAddress named;
            named.SetIPv4(0x7F000001 + (bEveryAddress ? uint32_t(i) : 0), m_Server.GetBoundGamePort());
            auto peer = std::make_unique<CRawPeer>();
            peer->SendTo(Handshake(0), named);
            m_Server.RunCycle();
            const std::vector<CBytes> hellos = peer->ReceiveAll(1000);
            if (hellos.empty())
                return;
            CNetAddress comm = named;
            comm.SetIPv4(named.GetIPv4(), m_Server.GetBoundCommPort());
            auto registration = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
            registration->Connect(comm);
            registration->Send(Registration(0, ReadInt(hellos[0], 4)).data(), 8);
            m_Server.RunCycle();
            peer->ReceiveAll(1000);
            m_apPeers.push_back(std::move(peer));
            m_apRegistrations.push_back(std::move(registration));
            m_aNamed.push_back(named);
        }
    }
    // The server's link of a raw client.
    CNetHost* LinkOf(const CRawPeer& peer) const
    {
        for (CNetHost* link : m_Server.GetLinks())
            if (link->GetGameAddress().Equals(peer.Address()))
                return link;
        return nullptr;
    }

    CTestFolder m_Folder;
    CTestNetClock m_Clock;
    CNetServer m_Server;
    std::vector<std::unique_ptr<CRawPeer>> m_apPeers;
    std::vector<std::unique_ptr<CNetSocket>> m_apRegistrations;
    std::vector<CNetAddress> m_aNamed;  // the server's game port as each client named it
};

std::string Text(int32_t iClient, int32_t iPacket, char part)
{
    return "c" + std::to_string(iClient) + "p" + std::to_string(iPacket) + part;
}

// Every datagram from peer within a second, each checked to come from the address expected.
std::vector<CBytes> ReceiveFrom(CRawPeer& peer, const CNetAddress& expected)
{
    std::vector<CBytes> all;
    CNetAddress sender;
    int32_t timeout = 1000;
    while (auto datagram = peer.Receive(timeout, &sender))
    {
        EXPECT_TRUE(sender.Equals(expected)) << sender.GetText() << ":" << sender.GetPort();
        all.push_back(std::move(*datagram));
        timeout = 0;
    }
    return all;
}

void ExpectABurstReadAndConfirmedWithAFewCalls(CRawClients& net, int32_t iClients)
{
    constexpr int32_t Packets = 30;
    ASSERT_EQ(net.m_apPeers.size(), size_t(iClients));
    for (const auto& peer : net.m_apPeers)
        ASSERT_TRUE(net.LinkOf(*peer) && net.LinkOf(*peer)->IsRegistered());

    // Ninety datagrams wait on the game port, the clients' packets interleaved.
    for (int32_t number = 1; number <= Packets; ++number)
        for (int32_t client = 0; client < iClients; ++client)
            net.m_apPeers[size_t(client)]->SendTo(
                GamePacket(17, number, {Message(Text(client, number, 'a')), Message(Text(client, number, 'b'))}),
                net.m_aNamed[size_t(client)]);
    const int64_t before = net.m_Server.GetGamePortSystemCalls();
    net.m_Server.RunCycle();
    const int64_t calls = net.m_Server.GetGamePortSystemCalls() - before;

    // A receive for each batch of datagrams and a send for its confirmations: ninety datagrams
    // in batches of 64 cost four calls (a readiness test, a receive and a send for each took 271).
    const int64_t datagrams = iClients * Packets;
    const int64_t batches = (datagrams + CNetPortHost::ReceiveBatch - 1) / CNetPortHost::ReceiveBatch;
    EXPECT_LE(calls, 2 * batches);

    for (int32_t client = 0; client < iClients; ++client)
    {
        SCOPED_TRACE("client " + std::to_string(client));
        // Each packet confirmed once, in the order it came, from the address the client named.
        const std::vector<CBytes> confirmations =
            ReceiveFrom(*net.m_apPeers[size_t(client)], net.m_aNamed[size_t(client)]);
        ASSERT_EQ(confirmations.size(), size_t(Packets));
        for (int32_t number = 1; number <= Packets; ++number)
            EXPECT_EQ(confirmations[size_t(number - 1)], Confirmation(20, number));
        // Every message whole, in order, on its own client's link.
        CNetHost* link = net.LinkOf(*net.m_apPeers[size_t(client)]);
        CGameMessage message;
        for (int32_t number = 1; number <= Packets; ++number)
            for (char part : {'a', 'b'})
            {
                ASSERT_TRUE(link->PopGameMessage(message));
                EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), Text(client, number, part));
                EXPECT_EQ(message.m_iPacket, number);
            }
        EXPECT_FALSE(link->PopGameMessage(message));
        EXPECT_EQ(link->GetStats().m_iInPackets, Packets);
    }
}

TEST(NetSystemCallTest, ABurstFromThreeClientsIsReadAndConfirmedWithAFewSystemCalls)
{
    CRawClients net(3);
    ExpectABurstReadAndConfirmedWithAFewCalls(net, 3);
}

TEST(NetSystemCallTest, AServerOnEveryAddressAnswersEachClientFromTheAddressItNamedInTheSameCalls)
{
    // Clients naming 127.0.0.1, .2 and .3: the address each datagram reached comes with it in the
    // batch's one receive, and each confirmation names it as its source in the batch's one send.
    CRawClients net(3, true);
    ExpectABurstReadAndConfirmedWithAFewCalls(net, 3);

    // A link's due packets go out together, from its client's address too.
    for (size_t client = 0; client < net.m_apPeers.size(); ++client)
    {
        SCOPED_TRACE("client " + std::to_string(client));
        CNetHost* link = net.LinkOf(*net.m_apPeers[client]);
        ASSERT_TRUE(link);
        CBytes message(1000, 0x44);
        for (int32_t i = 0; i < 6; ++i)
            ASSERT_TRUE(link->QueueGameMessage(message.data(), int32_t(message.size()), 0));
        const int64_t before = net.m_Server.GetGamePortSystemCalls();
        ASSERT_EQ(link->HandleOutgoingGamePackets(), 1);
        EXPECT_EQ(net.m_Server.GetGamePortSystemCalls() - before, 1);
        EXPECT_EQ(ReceiveFrom(*net.m_apPeers[client], net.m_aNamed[client]).size(), 3u);
    }
}

TEST(NetSystemCallTest, ALinkAnsweredOutsideTheWorkersReadConfirmsAtOnce)
{
    // A datagram handed to a link by other means than the worker's read (as the tests and the
    // fuzzers do) is answered at once, not left in a batch nobody sends.
    CRawClients net(1);
    ASSERT_EQ(net.m_apPeers.size(), 1u);
    CNetHost* link = net.LinkOf(*net.m_apPeers[0]);
    ASSERT_TRUE(link);
    const CBytes packet = GamePacket(17, 5, {Message("once")});
    ASSERT_EQ(link->HandleIncomingGamePacket(packet.data(), int32_t(packet.size())), 1);
    const std::vector<CBytes> answers = net.m_apPeers[0]->ReceiveAll(1000);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Confirmation(20, 5));
}

// A server whose handler fails on one datagram (as a join fails whose server's host name is no
// longer found), noting every datagram it is handed.
class CServerFailingOnOne : public CServer
{
public:
    using CServer::CServer;

    int32_t HandleGameDatagram(const uint8_t* pData, int32_t iLength, const CNetAddress& /*sender*/) override
    {
        m_aHanded.emplace_back(reinterpret_cast<const char*>(pData), size_t(iLength));
        return m_aHanded.back() == "fails" ? 0 : 1;
    }

    std::vector<std::string> m_aHanded;
};

TEST(NetSystemCallTest, ADatagramAHandlerFailsOnTakesNoneOfTheRestOfItsBatchWithIt)
{
    // The failure ends the reading; the datagrams read with it in one call are handled all the
    // same, since nothing could read them again.
    CTestFolder folder;
    CTestNetClock clock;
    CServerFailingOnOne server(0, 0, "", 0, ManualOptions(clock));
    CRawPeer peer;
    for (const char* text : {"first", "fails", "third", "fourth"})
        peer.SendTo(CBytes(text, text + std::strlen(text)), Loopback(server.GetBoundGamePort()));
    server.RunCycle();
    server.RunCycle();
    EXPECT_EQ(server.m_aHanded, (std::vector<std::string> {"first", "fails", "third", "fourth"}));
}

TEST(NetSystemCallTest, ALinksPacketsDueTogetherGoOutWithOneCall)
{
    CTestFolder folder;
    CTestNetClock clock;
    CRawPeer peer;
    CNetSocket socket(CNetSocket::TypeUDP);
    socket.Bind(Loopback(0));
    CNetHost link(CNetHost::RoleToServer, &clock);
    link.BorrowUDPSocket(&socket);
    link.SetGameAddress(peer.Address());
    // Forty messages of 1000 bytes: twenty reliable packets of two, then an unreliable one.
    CBytes message(1000, 0x33);
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(link.QueueGameMessage(message.data(), 1000, 0));
    ASSERT_TRUE(link.QueueGameMessage("u", 1, 1));

    int64_t before = socket.GetSystemCallCount();
    ASSERT_EQ(link.HandleOutgoingGamePackets(), 1);
    EXPECT_EQ(socket.GetSystemCallCount() - before, 1);
    std::vector<CBytes> datagrams = peer.ReceiveAll(1000);
    ASSERT_EQ(datagrams.size(), 21u);
    for (int32_t number = 1; number <= 20; ++number)
        EXPECT_EQ(datagrams[size_t(number - 1)], GamePacket(17, number, {message, message}));
    EXPECT_EQ(datagrams[20], GamePacket(19, 21, {Message("u")}));
    // The unreliable packet is gone; the reliable ones wait for their confirmations.
    EXPECT_EQ(link.GetOutgoingCount(), 20);
    EXPECT_EQ(link.GetStats().m_iOutPackets, 21);

    // Unconfirmed past their interval, all twenty go again with one call.
    clock.Advance(link.GetResendInterval() + 1);
    before = socket.GetSystemCallCount();
    ASSERT_EQ(link.HandleOutgoingGamePackets(), 1);
    EXPECT_EQ(socket.GetSystemCallCount() - before, 1);
    datagrams = peer.ReceiveAll(1000);
    ASSERT_EQ(datagrams.size(), 20u);
    EXPECT_EQ(datagrams[19], GamePacket(17, 20, {message, message}));
    EXPECT_EQ(link.GetStats().m_iResentPackets, 20);
    EXPECT_EQ(link.GetStats().m_iOutPackets, 41);
    link.ClearUDPSocket();
}

// The game ends every frame with SendQueued on its server and its client: one that queued nothing
// since the worker's last flush wakes no worker (a write, a read and a poll each), and one that
// queued a message wakes it once, and the message goes.
TEST(NetSystemCallTest, AFrameThatQueuedNothingNewWakesNoWorker)
{
    CTestFolder folder;
    CRecordingHandler serverManager, clientManager;
    CNetOptions options;
    options.m_sBindHost = "127.0.0.1";
    CNetServer server(0, 0, "", 0, options);
    CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), options);
    ASSERT_TRUE(server.IsWorkerRunning() && client.IsWorkerRunning());
    client.SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
    client.SetReplicationManager(&clientManager);
    // The server's first message (its game time) has gone, and its request to send with it was
    // taken, once the client is connected.
    ASSERT_EQ(client.ConnectToServer(), 1);
    server.SetReplicationManager(&serverManager);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (serverManager.m_aAdded.empty() && std::chrono::steady_clock::now() < deadline)
    {
        server.HandleNewClients();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(serverManager.m_aAdded.size(), 1u);
    CNetHost* toClient = serverManager.m_aAdded[0];
    CNetHost* toServer = clientManager.m_aAdded[0];

    const int64_t serverWakes = server.GetWakeSystemCalls();
    const int64_t clientWakes = client.GetWakeSystemCalls();
    for (int32_t frame = 0; frame < 100; ++frame)
    {
        server.SendQueued();
        client.SendQueued();
        toClient->SendQueued();
    }
    EXPECT_EQ(server.GetWakeSystemCalls(), serverWakes);
    EXPECT_EQ(client.GetWakeSystemCalls(), clientWakes);

    ASSERT_TRUE(toClient->QueueGameMessage("news", 4, 0));
    server.SendQueued();
    EXPECT_EQ(server.GetWakeSystemCalls(), serverWakes + 1);
    CGameMessage message;
    bool bCame = false;
    while (!bCame && std::chrono::steady_clock::now() < deadline)
    {
        bCame = toServer->PopGameMessage(message);
        if (!bCame)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bCame);
    EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), "news");
    // That message's request was taken before it went: the frames after it ask for nothing.
    for (int32_t frame = 0; frame < 100; ++frame)
        server.SendQueued();
    EXPECT_EQ(server.GetWakeSystemCalls(), serverWakes + 1);
    server.SetReplicationManager(nullptr);
    client.SetReplicationManager(nullptr);
}
} // namespace
