// The socket wrapper over the system's sockets: addresses, datagrams, streams, readiness that
// never blocks, and the failures the network layer relies on seeing.
#include "platform/NetSocket.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

namespace
{

CNetAddress Loopback(int32_t iPort)
{
    CNetAddress address;
    address.SetIPv4(0x7F000001, iPort);
    return address;
}

TEST(NetSocketTest, AddressesResolvePrintAndCompare)
{
    CNetAddress address;
    EXPECT_EQ(address.GetText(), "0.0.0.0");
    EXPECT_EQ(address.GetPort(), 0);
    ASSERT_TRUE(address.Resolve("127.0.0.1", 6000));
    EXPECT_EQ(address.GetText(), "127.0.0.1");
    EXPECT_EQ(address.GetPort(), 6000);
    EXPECT_EQ(address.GetIPv4(), 0x7F000001u);
    EXPECT_TRUE(address.Equals(Loopback(6000)));
    EXPECT_FALSE(address.Equals(Loopback(6001)));
    EXPECT_TRUE(address.SameHost(Loopback(6001)));
    EXPECT_TRUE(CNetAddress().Resolve("localhost", 1));
    // A name that is not found leaves the address as it was.
    EXPECT_FALSE(address.Resolve("", 7));
    EXPECT_EQ(address.GetPort(), 6000);
    EXPECT_FALSE(address.IsBroadcast());
    address.SetBroadcast(27000);
    EXPECT_TRUE(address.IsBroadcast());
    EXPECT_EQ(address.GetText(), "255.255.255.255");
    EXPECT_EQ(address.GetPort(), 27000);
    address.Clear();
    EXPECT_TRUE(address.Equals(CNetAddress()));

    char name[256];
    ASSERT_EQ(CNetSocket::GetLocalHostName(name, sizeof name), 0);
    EXPECT_GT(std::string(name).size(), 0u);
}

TEST(NetSocketTest, DatagramsArriveWholeWithTheirSenderAndReadinessNeverBlocks)
{
    CNetSocket receiver(CNetSocket::TypeUDP), sender(CNetSocket::TypeUDP);
    ASSERT_TRUE(receiver.IsOpen());
    ASSERT_EQ(receiver.Bind(Loopback(0)), 0);
    ASSERT_EQ(sender.Bind(Loopback(0)), 0);
    CNetAddress to, from;
    receiver.GetLocalAddress(to);
    sender.GetLocalAddress(from);
    EXPECT_NE(to.GetPort(), 0);
    EXPECT_EQ(receiver.IsReadable(), 0);

    const std::string text = "datagram";
    ASSERT_EQ(sender.SendTo(text.data(), int32_t(text.size()), to), int32_t(text.size()));
    ASSERT_EQ(receiver.WaitReadable(1000), 1);
    char buffer[64];
    CNetAddress seen;
    ASSERT_EQ(receiver.RecvFrom(buffer, sizeof buffer, seen), int32_t(text.size()));
    EXPECT_EQ(std::string(buffer, text.size()), text);
    EXPECT_TRUE(seen.Equals(from));
    EXPECT_EQ(receiver.IsReadable(), 0);

    // A datagram longer than the buffer: the buffer's worth, the rest is gone.
    const std::vector<char> large(100, 'x');
    sender.SendTo(large.data(), int32_t(large.size()), to);
    receiver.WaitReadable(1000);
    EXPECT_EQ(receiver.RecvFrom(buffer, 10, seen), 10);
    EXPECT_EQ(receiver.IsReadable(), 0);
    // Nothing waiting: the receive fails at once instead of waiting.
    EXPECT_EQ(receiver.RecvFrom(buffer, sizeof buffer, seen), -1);

    // One game port, one server: a second socket cannot take a bound UDP port.
    CNetSocket second(CNetSocket::TypeUDP);
    EXPECT_EQ(second.Bind(to), -1);
}

TEST(NetSocketTest, StreamsConnectAcceptCarryBytesAndReportTheirEnd)
{
    CNetSocket listener(CNetSocket::TypeTCP);
    ASSERT_EQ(listener.Bind(Loopback(0)), 0);
    ASSERT_EQ(listener.Listen(16), 0);
    CNetAddress port;
    listener.GetLocalAddress(port);
    EXPECT_EQ(listener.IsReadable(), 0);

    // Nothing to accept: null at once, and the socket error state says why.
    CSocketErrorState::Clear();
    CNetAddress peer;
    EXPECT_EQ(listener.Accept(peer), nullptr);
    EXPECT_TRUE(CSocketErrorState::IsSet());

    CNetSocket client(CNetSocket::TypeTCP);
    ASSERT_EQ(client.Connect(port), 0);
    ASSERT_EQ(listener.WaitReadable(1000), 1);
    std::unique_ptr<CNetSocket> accepted(listener.Accept(peer));
    ASSERT_TRUE(accepted);
    CNetAddress clientAddress;
    client.GetLocalAddress(clientAddress);
    EXPECT_TRUE(peer.Equals(clientAddress));

    ASSERT_EQ(client.Send("12345678", 8), 8);
    ASSERT_EQ(accepted->WaitReadable(1000), 1);
    char buffer[16];
    EXPECT_EQ(accepted->Recv(buffer, 1), 1);
    EXPECT_EQ(accepted->Recv(buffer, 16), 7);
    EXPECT_EQ(accepted->IsReadable(), 0);
    EXPECT_EQ(accepted->Shutdown(), 0);
    // The peer's end reads as zero bytes.
    ASSERT_EQ(client.WaitReadable(1000), 1);
    EXPECT_EQ(client.Recv(buffer, 16), 0);

    // A port nobody listens on refuses the connection.
    CNetSocket refused(CNetSocket::TypeTCP);
    EXPECT_EQ(refused.Connect(peer), -1);
}

// A socket bound to every address answers each peer from the address the peer reached. A kept
// peer is answered from the address it reached when it was kept, though it (or one forging its
// name) then writes to another address of ours and thousands of strangers fill the table; once
// forgotten it is answered as it was last heard.
TEST(NetSocketTest, AKeptPeerIsAnsweredFromTheAddressItReachedWhateverComesLater)
{
    CNetSocket server(CNetSocket::TypeUDP);
    CNetAddress any;
    any.SetAny(0);
    ASSERT_EQ(server.Bind(any), 0);
    ASSERT_EQ(server.AnswerFromAddressReached(), 0);
    CNetAddress bound;
    server.GetLocalAddress(bound);
    CNetAddress first, second;
    first.SetIPv4(0x7F000001, bound.GetPort());
    second.SetIPv4(0x7F000002, bound.GetPort());

    CNetSocket peer(CNetSocket::TypeUDP);
    ASSERT_EQ(peer.Bind(Loopback(0)), 0);
    CNetAddress peerAddress;
    peer.GetLocalAddress(peerAddress);
    char byte = 1;
    char buffer[16];
    CNetAddress from;
    // Sends to the server's address to, answers, and says where the answer came from.
    auto answeredFrom = [&](const CNetAddress& to) {
        peer.SendTo(&byte, 1, to);
        EXPECT_GT(server.WaitReadable(1000), 0);
        server.RecvFrom(buffer, sizeof buffer, from);
        server.SendTo(&byte, 1, peerAddress);
        EXPECT_GT(peer.WaitReadable(1000), 0);
        peer.RecvFrom(buffer, sizeof buffer, from);
        return from.GetText();
    };
    EXPECT_FALSE(server.KeepAddressReached(peerAddress));
    EXPECT_EQ(answeredFrom(second), "127.0.0.2");
    ASSERT_TRUE(server.KeepAddressReached(peerAddress));
    EXPECT_EQ(answeredFrom(first), "127.0.0.2");
    for (uint32_t i = 0; i < 5000; ++i)
    {
        CNetSocket stranger(CNetSocket::TypeUDP);
        CNetAddress address;
        address.SetIPv4(0x7F0B0000u | ((i / 250) << 8) | (i % 250 + 1), 0);
        ASSERT_EQ(stranger.Bind(address), 0);
        stranger.SendTo(&byte, 1, first);
        // Read in batches, within what the socket's queue holds.
        if (i % 64 == 63)
        {
            CDatagram batch[CNetSocket::MaxBatch];
            char room[CNetSocket::MaxBatch][4];
            for (int32_t j = 0; j < CNetSocket::MaxBatch; ++j)
                batch[j] = {reinterpret_cast<uint8_t*>(room[j]), 4, {}};
            while (server.RecvMany(batch, CNetSocket::MaxBatch) > 0)
            {
            }
            EXPECT_LE(server.GetAddressesReachedCount(), 4096u + 1u);
        }
    }
    server.SendTo(&byte, 1, peerAddress);
    ASSERT_GT(peer.WaitReadable(1000), 0);
    peer.RecvFrom(buffer, sizeof buffer, from);
    EXPECT_EQ(from.GetText(), "127.0.0.2");
    server.ForgetAddressReached(peerAddress);
    EXPECT_EQ(answeredFrom(first), "127.0.0.1");
}

// A socket asked to keep little room for datagrams waiting to be read gives that room and drops
// what a burst brings beyond it; the drops are told by the next datagram that reaches it, read in
// the same call, also beside the address each datagram reached (both in one control block), so
// that the answer still leaves from the address the peer named.
TEST(NetSocketTest, DropsAtAFullReceiveBufferAreToldByTheNextDatagram)
{
    for (const bool bAnswerFromReached : {false, true})
    {
        SCOPED_TRACE(bAnswerFromReached);
        CNetSocket receiver(CNetSocket::TypeUDP), sender(CNetSocket::TypeUDP);
        CNetAddress any;
        any.SetAny(0);
        ASSERT_EQ(receiver.Bind(any), 0);
        if (bAnswerFromReached)
            ASSERT_EQ(receiver.AnswerFromAddressReached(), 0);
        EXPECT_EQ(receiver.SetReceiveBuffer(8192), 8192);
        EXPECT_EQ(receiver.GetReceiveBuffer(), 8192);
        ASSERT_EQ(receiver.CountReceiveDrops(), 0);
        ASSERT_EQ(sender.Bind(Loopback(0)), 0);
        CNetAddress bound, to, from;
        receiver.GetLocalAddress(bound);
        to.SetIPv4(0x7F000002, bound.GetPort());

        uint8_t rooms[CNetSocket::MaxBatch][64];
        CDatagram batch[CNetSocket::MaxBatch];
        const auto readAll = [&] {
            int32_t read = 0;
            for (;;)
            {
                for (int32_t i = 0; i < CNetSocket::MaxBatch; ++i)
                    batch[i] = {rooms[i], 64, {}};
                const int32_t got = receiver.RecvMany(batch, CNetSocket::MaxBatch);
                if (got <= 0)
                    return read;
                read += got;
            }
        };
        const char datagram[40] = "burst";
        for (int32_t i = 0; i < 100; ++i)
            sender.SendTo(datagram, sizeof datagram, to);
        const int32_t kept = readAll();
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, 100);
        // Those read came before the drops: nothing told yet.
        EXPECT_EQ(receiver.GetReceiveDrops(), 0);
        // A peer heard first now, its datagram bringing the count.
        CNetSocket late(CNetSocket::TypeUDP);
        ASSERT_EQ(late.Bind(Loopback(0)), 0);
        late.GetLocalAddress(from);
        late.SendTo(datagram, sizeof datagram, to);
        EXPECT_EQ(readAll(), 1);
        EXPECT_EQ(receiver.GetReceiveDrops(), 100 - kept);
        // Told once: the next datagrams bring the same count.
        sender.SendTo(datagram, sizeof datagram, to);
        EXPECT_EQ(readAll(), 1);
        EXPECT_EQ(receiver.GetReceiveDrops(), 100 - kept);

        receiver.SendTo(datagram, 1, from);
        ASSERT_GT(late.WaitReadable(1000), 0);
        CNetAddress answeredFrom;
        char answer[8];
        EXPECT_EQ(late.RecvFrom(answer, sizeof answer, answeredFrom), 1);
        EXPECT_EQ(answeredFrom.GetText(), bAnswerFromReached ? "127.0.0.2" : "127.0.0.1");
    }
}

TEST(NetSocketTest, ClosedSocketRefusesEveryOperation)
{
    CNetSocket socket(CNetSocket::TypeUDP);
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(socket.Close());
    CNetAddress address;
    char byte = 0;
    EXPECT_EQ(socket.Bind(Loopback(0)), -1);
    EXPECT_EQ(socket.SendTo(&byte, 1, Loopback(9)), -1);
    EXPECT_EQ(socket.RecvFrom(&byte, 1, address), -1);
    EXPECT_EQ(socket.IsReadable(), -1);
    EXPECT_EQ(socket.SetBroadcast(1), -1);
    EXPECT_EQ(socket.Shutdown(), -1);
    CSocketErrorState::Clear();
    EXPECT_EQ(socket.Accept(address), nullptr);
    EXPECT_TRUE(CSocketErrorState::IsSet());
}

} // namespace
