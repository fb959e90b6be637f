// What moving datagrams costs the machine in system calls (about a microsecond and a half each on
// a virtual machine): a burst of reliable packets from several clients is read, delivered and
// confirmed with a few calls on the game port, not three for each datagram, every message coming
// out whole in the order its packet came; a link's packets due at once go out together, first
// sends and resends alike.
#include "NetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// A server run by hand with raw clients joined and registered, each holding the server's first
// packet (its game time) unconfirmed.
struct CRawClients
{
    explicit CRawClients(int32_t iCount) : m_Server(0, 0, "", 0, ManualOptions(m_Clock))
    {
        for (int32_t i = 0; i < iCount; ++i)
        {
            auto peer = std::make_unique<CRawPeer>();
            peer->SendTo(Handshake(0), Loopback(m_Server.GetBoundGamePort()));
            m_Server.RunCycle();
            const std::vector<CBytes> hellos = peer->ReceiveAll(1000);
            if (hellos.empty())
                return;
            auto registration = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
            registration->Connect(Loopback(m_Server.GetBoundCommPort()));
            registration->Send(Registration(0, ReadInt(hellos[0], 4)).data(), 8);
            m_Server.RunCycle();
            peer->ReceiveAll(1000);
            m_apPeers.push_back(std::move(peer));
            m_apRegistrations.push_back(std::move(registration));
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
};

std::string Text(int32_t iClient, int32_t iPacket, char part)
{
    return "c" + std::to_string(iClient) + "p" + std::to_string(iPacket) + part;
}

TEST(NetSystemCallTest, ABurstFromThreeClientsIsReadAndConfirmedWithAFewSystemCalls)
{
    constexpr int32_t Clients = 3;
    constexpr int32_t Packets = 30;
    CRawClients net(Clients);
    ASSERT_EQ(net.m_apPeers.size(), size_t(Clients));
    for (const auto& peer : net.m_apPeers)
        ASSERT_TRUE(net.LinkOf(*peer) && net.LinkOf(*peer)->IsRegistered());

    // Ninety datagrams wait on the game port, the clients' packets interleaved.
    for (int32_t number = 1; number <= Packets; ++number)
        for (int32_t client = 0; client < Clients; ++client)
            net.m_apPeers[size_t(client)]->SendTo(
                GamePacket(17, number, {Message(Text(client, number, 'a')), Message(Text(client, number, 'b'))}),
                Loopback(net.m_Server.GetBoundGamePort()));
    const int64_t before = net.m_Server.GetGamePortSystemCalls();
    net.m_Server.RunCycle();
    const int64_t calls = net.m_Server.GetGamePortSystemCalls() - before;

    // A receive for each batch of datagrams and a send for its confirmations: ninety datagrams
    // in batches of 32 cost six calls (a readiness test, a receive and a send for each took 271).
    const int64_t datagrams = Clients * Packets;
    const int64_t batches = (datagrams + CNetPortHost::ReceiveBatch - 1) / CNetPortHost::ReceiveBatch;
    EXPECT_LE(calls, 2 * batches);

    for (int32_t client = 0; client < Clients; ++client)
    {
        SCOPED_TRACE("client " + std::to_string(client));
        // Each packet confirmed once, in the order it came.
        const std::vector<CBytes> confirmations = net.m_apPeers[size_t(client)]->ReceiveAll(1000);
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
} // namespace
