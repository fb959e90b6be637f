// Malformed datagrams at the doors of a connected server and client: every kind cut short at
// every length, from the link's own peer and from strangers, and game and free packets whose
// counts run past the datagram. Each is handed over from a buffer exactly its size, so that the
// sanitizer build catches any read past it.
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{

template <class THost> int32_t FeedExact(THost& host, const CBytes& datagram, const CNetAddress& sender)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size()]);
    if (!datagram.empty())
        std::memcpy(exact.get(), datagram.data(), datagram.size());
    return host.HandleGameDatagram(exact.get(), int32_t(datagram.size()), sender);
}

// One of each kind, whole; PING and PONG carry times, game packets two messages.
std::vector<CBytes> EveryKind(bool bToServer)
{
    const int32_t odd = bToServer ? 1 : 0;
    CBytes ping = Handshake(22 + odd);
    CBytes pong = Handshake(24 + odd);
    pong.resize(12);
    return {Handshake(0),
            Handshake(1, 1),
            Handshake(2),
            Handshake(3),
            GamePacket(16 + odd, 50, {Message("abc"), Message("de")}),
            GamePacket(18 + odd, 51, {Message("abc")}),
            Confirmation(20 + odd, 1),
            ping,
            pong,
            FreePacket(Message("free")),
            Handshake(99),
            Handshake(-1)};
}

struct CConnected
{
    CConnected() : m_Server(0, 0, "", 0, ManualOptions(m_Clock))
    {
        // A raw client joins and registers with the server.
        m_ClientPeer.SendTo(Handshake(0), Loopback(m_Server.GetBoundGamePort()));
        m_Server.RunCycle();
        m_ClientPeer.ReceiveAll(1000);
        m_Registration.Connect(Loopback(m_Server.GetBoundCommPort()));
        m_Registration.Send(Registration(0, 1).data(), 8);
        m_Server.RunCycle();
        m_ClientPeer.ReceiveAll(1000);

        // A game client joins a raw server and registers.
        m_Listener.Bind(Loopback(0));
        m_Listener.Listen(4);
        CNetAddress comm;
        m_Listener.GetLocalAddress(comm);
        m_pClient = std::make_unique<CNetClient>(m_ServerPeer.Address().GetPort(), comm.GetPort(), ManualOptions(m_Clock));
        m_pClient->SetServer("127.0.0.1", m_ServerPeer.Address().GetPort(), comm.GetPort());
        m_pClient->CClient::ConnectToServer();
        m_ServerPeer.ReceiveAll(1000);
        m_ServerPeer.SendTo(Handshake(1, 4), Loopback(m_pClient->GetBoundAddress().GetPort()));
        m_pClient->RunCycle();
        CNetAddress peer;
        m_Listener.WaitReadable(1000);
        m_pAccepted.reset(m_Listener.Accept(peer));
    }

    CTestFolder m_Folder;
    CTestNetClock m_Clock;
    CNetServer m_Server;
    CRawPeer m_ClientPeer;
    CNetSocket m_Registration {CNetSocket::TypeTCP};
    CRawPeer m_ServerPeer;
    CNetSocket m_Listener {CNetSocket::TypeTCP};
    std::unique_ptr<CNetClient> m_pClient;
    std::unique_ptr<CNetSocket> m_pAccepted;
    CRawPeer m_Stranger {"127.0.0.2"};
};

TEST(NetMalformedTest, EveryKindCutShortAtEveryLengthAndEveryStrangersDatagramChangesNothing)
{
    CConnected net;
    ASSERT_EQ(net.m_Server.GetLinks().size(), 1u);
    CNetHost* serverLink = net.m_Server.GetLinks()[0];
    ASSERT_TRUE(serverLink->IsRegistered());
    CNetHost* clientLink = net.m_pClient->GetServerLink();
    ASSERT_TRUE(clientLink);
    ASSERT_EQ(net.m_pClient->GetLinkId(), 4);
    const CNetAddress fromClient = net.m_ClientPeer.Address();
    const CNetAddress fromServer = net.m_ServerPeer.Address();
    const CNetAddress stranger = net.m_Stranger.Address();
    // Only the server's first message (its game time) is in flight to the raw client.
    const int32_t serverOutgoing = serverLink->GetOutgoingCount();

    for (bool bToServer : {true, false})
        for (const CBytes& datagram : EveryKind(bToServer))
        {
            for (size_t length = 0; length <= datagram.size(); ++length)
            {
                const CBytes cut(datagram.begin(), datagram.begin() + ptrdiff_t(length));
                SCOPED_TRACE("kind " + std::to_string(int8_t(datagram[0])) + " length " + std::to_string(length));
                // The link's own peer: only whole datagrams count.
                if (length < datagram.size())
                {
                    if (bToServer)
                        FeedExact(net.m_Server, cut, fromClient);
                    else
                        FeedExact(*net.m_pClient, cut, fromServer);
                }
                // A stranger: never the link's, whole or not; a whole HELLO 0 would only admit
                // the stranger as a client of its own.
                const bool bStrangerJoins = bToServer && length >= 8 && datagram[0] == 0;
                if (!bStrangerJoins)
                {
                    if (bToServer)
                        FeedExact(net.m_Server, cut, stranger);
                    else
                        FeedExact(*net.m_pClient, cut, stranger);
                }
            }
        }

    // Both links live on, registered, with nothing delivered and nothing confirmed.
    ASSERT_EQ(net.m_Server.GetLinks().size(), 1u);
    EXPECT_EQ(net.m_Server.GetLinks()[0], serverLink);
    EXPECT_EQ(net.m_pClient->GetServerLink(), clientLink);
    EXPECT_EQ(net.m_pClient->GetLinkId(), 4);
    CGameMessage message;
    EXPECT_FALSE(serverLink->PopGameMessage(message));
    EXPECT_FALSE(clientLink->PopGameMessage(message));
    EXPECT_EQ(serverLink->GetOutgoingCount(), serverOutgoing);
    CFreeMessageRecord free;
    while (net.m_Server.PopFreeMessage(free))
        EXPECT_TRUE(free.m_Address.Equals(stranger));
    EXPECT_TRUE(net.m_ClientPeer.ReceiveAll(0).empty());
    EXPECT_TRUE(net.m_ServerPeer.ReceiveAll(0).empty());
    EXPECT_TRUE(net.m_Stranger.ReceiveAll(0).empty());
}

TEST(NetMalformedTest, CountsRunningPastTheDatagramAreNeverTrusted)
{
    CConnected net;
    CNetHost* serverLink = net.m_Server.GetLinks()[0];
    const CNetAddress fromClient = net.m_ClientPeer.Address();
    struct CCase
    {
        const char* m_sName;
        CBytes m_Datagram;
    };
    auto withN = [](CBytes datagram, size_t offset, int32_t value) {
        WriteU32LE(datagram.data() + offset, uint32_t(value));
        return datagram;
    };
    const CBytes packet = GamePacket(17, 60, {Message("abc")});
    const CBytes unreliable = GamePacket(19, 61, {Message("abc")});
    const CBytes freePacket = FreePacket(Message("abc"));
    const CCase cases[] = {
        {"reliable n + 1", withN(packet, 8, 8)},
        {"reliable n negative", withN(packet, 8, -8)},
        {"reliable n largest", withN(packet, 8, INT_MAX)},
        {"reliable n smallest", withN(packet, 8, INT_MIN)},
        {"unreliable n + 1", withN(unreliable, 8, 8)},
        {"message size past n", withN(packet, 12, 4)},
        {"message size negative", withN(packet, 12, -1)},
        {"message size largest", withN(packet, 12, INT_MAX)},
        {"free size + 1", withN(freePacket, 4, 4)},
        {"free size negative", withN(freePacket, 4, -1)},
        {"free size largest", withN(freePacket, 4, INT_MAX)},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        EXPECT_EQ(FeedExact(net.m_Server, entry.m_Datagram, fromClient), 1);
        CGameMessage message;
        EXPECT_FALSE(serverLink->PopGameMessage(message));
        CFreeMessageRecord free;
        EXPECT_FALSE(net.m_Server.PopFreeMessage(free));
    }
    // Packets whose n did not fit were neither taken nor confirmed; those whose n fit but whose
    // messages did not were confirmed with nothing delivered.
    const std::vector<CBytes> answers = net.m_ClientPeer.ReceiveAll(1000);
    ASSERT_EQ(answers.size(), 3u);
    for (const CBytes& answer : answers)
        EXPECT_EQ(answer, Confirmation(20, 60));
    // The number was taken once, so a whole packet 60 is a duplicate now; 62 is delivered.
    FeedExact(net.m_Server, GamePacket(17, 62, {Message("ok")}), fromClient);
    CGameMessage message;
    ASSERT_TRUE(serverLink->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("ok"));
}

} // namespace
