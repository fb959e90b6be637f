// The client and server threads' handshakes, driven byte for byte by raw peers written here: join
// on the game port, registration on the comm port, game packets, GOODBYE; the registration
// read that never blocks; the checks of who may speak for a link. The hosts run without worker
// threads: each RunCycle is one cycle of the worker, and the clock moves only when told.
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace
{

// A client whose hooks are recorded and whose server is set directly.
class CTestClient : public CClient
{
public:
    CTestClient(const char* sHost, int32_t iGamePort, int32_t iCommPort, const CNetOptions& options)
        : CClient(iGamePort, iCommPort, options)
    {
        SetServerAddress(sHost, iGamePort, iCommPort);
    }
    ~CTestClient() override { StopWorker(); }

    int32_t m_iNewServers = 0;
    int32_t m_iDelServers = 0;

protected:
    void NewServer(CNetHost*) override { ++m_iNewServers; }
    void DelServer(CNetHost* pLink) override
    {
        ++m_iDelServers;
        CClient::DelServer(pLink);
    }
};

// A TCP connection from the given local address to the port.
std::unique_ptr<CNetSocket> ConnectFrom(const char* sLocal, int32_t iPort)
{
    auto socket = std::make_unique<CNetSocket>(CNetSocket::TypeTCP);
    CNetAddress local;
    local.Resolve(sLocal, 0);
    socket->Bind(local);
    EXPECT_EQ(socket->Connect(Loopback(iPort)), 0);
    return socket;
}

CBytes ReadTCP(CNetSocket& socket, size_t count)
{
    CBytes bytes;
    while (bytes.size() < count && socket.WaitReadable(1000) > 0)
    {
        uint8_t buffer[64];
        const int32_t got = socket.Recv(buffer, int32_t(std::min(count - bytes.size(), sizeof buffer)));
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// True when the peer closed the connection: end of stream, or a reset when it closed with our
// bytes unread.
bool IsClosedByPeer(CNetSocket& socket)
{
    uint8_t byte;
    return socket.WaitReadable(1000) > 0 && socket.Recv(&byte, 1) <= 0;
}

struct CServerFixture
{
    CServerFixture() : m_Server(0, 0, "ignored", 0, ManualOptions(m_Clock))
    {
        m_Server.SetReplicationManager(&m_Manager);
        m_GamePort = Loopback(m_Server.GetBoundGamePort());
    }
    // The peer joins on the game port; returns the id the server gave it.
    int32_t Join(CRawPeer& peer)
    {
        peer.SendTo(Handshake(0), m_GamePort);
        m_Server.RunCycle();
        const std::vector<CBytes> hellos = peer.ReceiveAll(1000);
        return hellos.empty() ? -1 : ReadInt(hellos[0], 4);
    }

    CTestFolder m_Folder;
    CTestNetClock m_Clock;
    CRecordingHandler m_Manager;
    CNetServer m_Server;
    CNetAddress m_GamePort;
};

// A client of a raw server: a UDP peer for the game port and a listening socket for the comm port.
struct CClientFixture
{
    explicit CClientFixture(const char* sHost = "127.0.0.1")
        : m_Client(sHost, m_Server.Address().GetPort(), ListenerPort(m_Listener), ManualOptions(m_Clock)),
          m_ToClient(Loopback(m_Client.GetBoundAddress().GetPort()))
    {
    }
    static int32_t ListenerPort(CNetSocket& listener)
    {
        listener.Bind(Loopback(0));
        listener.Listen(16);
        CNetAddress comm;
        listener.GetLocalAddress(comm);
        return comm.GetPort();
    }
    // The server admits the client with the id; the registration connection it then accepts.
    std::unique_ptr<CNetSocket> Admit(int32_t iId)
    {
        m_Server.SendTo(Handshake(1, iId), m_ToClient);
        m_Client.RunCycle();
        CNetAddress peer;
        if (m_Listener.WaitReadable(1000) <= 0)
            return nullptr;
        return std::unique_ptr<CNetSocket>(m_Listener.Accept(peer));
    }

    CTestFolder m_Folder;
    CTestNetClock m_Clock;
    CRawPeer m_Server;
    CNetSocket m_Listener {CNetSocket::TypeTCP};
    CTestClient m_Client;
    CNetAddress m_ToClient;
};

TEST(NetHandshakeTest, RawClientDrivesTheServerThroughJoinRegistrationPacketsAndGoodbye)
{
    CServerFixture fixture;
    ASSERT_FALSE(CNetErrorState::IsSet());
    fixture.m_Clock.SetGameTime(12.5f);
    CRawPeer peer;
    peer.SendTo(Handshake(0), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    // Ten HELLOs kind 1, 8 bytes each, carrying client id 1.
    const std::vector<CBytes> hellos = peer.ReceiveAll(1000);
    ASSERT_EQ(hellos.size(), 10u);
    for (const CBytes& hello : hellos)
        EXPECT_EQ(hello, (CBytes {1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingGamePort]: HELLO from CLIENT on GP\n"));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingGamePort]: CLIENT GP registered\n"));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingGamePort]: HELLO to CLIENT on GP\n"));
    ASSERT_EQ(fixture.m_Server.GetLinks().size(), 1u);
    EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 0u);

    // Registration 00000000|id on the comm port, answered 01000000|id.
    auto tcp = ConnectFrom("127.0.0.1", fixture.m_Server.GetBoundCommPort());
    const CBytes registration = {0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(tcp->Send(registration.data(), 8), 8);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(ReadTCP(*tcp, 8), (CBytes {1, 0, 0, 0, 1, 0, 0, 0}));
    for (const char* line : {"[CServer::HandleIncomingCommPort]: HELLO from CLIENT on CP\n",
                             "[CServer::HandleIncomingCommPort]: CLIENT CP registered\n",
                             "[CNetServer::NewClient]\n", "[CServer::HandleIncomingCommPort]: HELLO to CLIENT on CP\n"})
        EXPECT_TRUE(HasConsoleLine(line)) << line;

    // The new client's first message: the server's game time, reliable, packet 1.
    CBytes time(4);
    WriteF32LE(time.data(), 12.5f);
    EXPECT_EQ(*peer.Receive(), GamePacket(16, 1, {time}));
    fixture.m_Server.HandleNewClients();
    ASSERT_EQ(fixture.m_Manager.m_aAdded.size(), 1u);
    CNetHost* link = fixture.m_Manager.m_aAdded[0];
    EXPECT_EQ(link->GetLinkId(), 1);
    EXPECT_EQ(link->GetOutgoingCount(), 1);
    peer.SendTo(Confirmation(21, 1), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(link->GetOutgoingCount(), 0);

    // A reliable packet from the client: confirmed with kind 20, its messages delivered.
    peer.SendTo(GamePacket(17, 1, {Message("hello"), Message("world")}), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(*peer.Receive(), (CBytes {20, 0, 0, 0, 1, 0, 0, 0}));
    CGameMessage message;
    ASSERT_TRUE(link->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("hello"));
    ASSERT_TRUE(link->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("world"));

    // The server's own reliable message goes out as kind 16, numbered after the time message.
    link->QueueGameMessage("srv", 3, 0);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(*peer.Receive(), GamePacket(16, 2, {Message("srv")}));

    peer.SendTo(Handshake(2), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_TRUE(fixture.m_Server.GetLinks().empty());
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingGamePort]: GOODBYE from CLIENT on GP\n"));
    EXPECT_TRUE(HasConsoleLine("[CNetServer::DelClient]\n"));
    fixture.m_Server.HandleDroppedClients();
    EXPECT_EQ(fixture.m_Manager.m_aRemoved, (std::vector<int32_t> {1}));
    EXPECT_FALSE(CNetErrorState::IsSet());
}

TEST(NetHandshakeTest, RawServerDrivesTheClientThroughJoinRegistrationPacketsAndGoodbye)
{
    CClientFixture fixture;
    CTestClient& client = fixture.m_Client;
    CRawPeer& server = fixture.m_Server;
    const CNetAddress toClient = fixture.m_ToClient;
    EXPECT_EQ(client.ConnectToServer(), 1);
    EXPECT_EQ(client.m_iNewServers, 1);
    // Ten HELLOs kind 0, all zero, 5 ms apart.
    const std::vector<CBytes> hellos = server.ReceiveAll(1000);
    ASSERT_EQ(hellos.size(), 10u);
    for (const CBytes& hello : hellos)
        EXPECT_EQ(hello, CBytes(8, 0));
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleConnecting]: HELLO to SERVER on GP\n"));

    // HELLO kind 1 with id 7: the client registers over TCP with 00000000|07000000.
    std::unique_ptr<CNetSocket> accepted = fixture.Admit(7);
    EXPECT_EQ(client.GetLinkId(), 7);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(ReadTCP(*accepted, 8), (CBytes {0, 0, 0, 0, 7, 0, 0, 0}));
    for (const char* line : {"[CClient::HandleIncomingGamePort]: HELLO from SERVER on GP\n",
                             "[CClient::HandleIncomingGamePort]: SERVER GP registered\n",
                             "[CClient::HandleIncomingGamePort]: HELLO to SERVER on CP\n"})
        EXPECT_TRUE(HasConsoleLine(line)) << line;
    const CBytes answer = {1, 0, 0, 0, 7, 0, 0, 0};
    accepted->Send(answer.data(), 8);
    client.RunCycle();
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingCommPort]: HELLO from SERVER on CP\n"));
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingCommPort]: SERVER CP registered ;-)\n"));

    // A reliable packet from the server: confirmed with kind 21, delivered to the link.
    server.SendTo(GamePacket(16, 1, {Message("abc")}), toClient);
    client.RunCycle();
    EXPECT_EQ(*server.Receive(), (CBytes {21, 0, 0, 0, 1, 0, 0, 0}));
    CNetHost* link = client.GetServerLink();
    ASSERT_TRUE(link);
    CGameMessage message;
    ASSERT_TRUE(link->PopGameMessage(message));
    EXPECT_EQ(message.m_aData, Message("abc"));
    link->QueueGameMessage("xyz", 3, 0);
    client.RunCycle();
    EXPECT_EQ(*server.Receive(), GamePacket(17, 1, {Message("xyz")}));

    server.SendTo(Handshake(3), toClient);
    client.RunCycle();
    EXPECT_EQ(client.GetServerLink(), nullptr);
    EXPECT_EQ(client.m_iDelServers, 1);
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleIncomingGamePort]: GOODBYE from SERVER on GP\n"));
    EXPECT_FALSE(CNetErrorState::IsSet());
}

TEST(NetHandshakeTest, ClientSaysGoodbyeAndConnectsAgainWithANewRegistration)
{
    CClientFixture fixture;
    for (int32_t id : {4, 9})
    {
        fixture.m_Client.ConnectToServer();
        fixture.m_Server.ReceiveAll(1000);
        std::unique_ptr<CNetSocket> accepted = fixture.Admit(id);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(ReadTCP(*accepted, 8), Registration(0, id));
        fixture.m_Client.DisconnectFromServer();
        EXPECT_EQ(*fixture.m_Server.Receive(), Handshake(2));
    }
    EXPECT_EQ(fixture.m_Client.m_iDelServers, 2);
    EXPECT_EQ(CountConsoleLines("[CClient::HandleDisconnecting]: GOODBYE to SERVER on GP\n"), 2);
}

TEST(NetHandshakeTest, ConnectingAgainHandsTheEarlierLinkToTheHookFirst)
{
    CClientFixture fixture;
    CTestClient& client = fixture.m_Client;
    client.ConnectToServer();
    client.ConnectToServer();
    EXPECT_EQ(client.m_iNewServers, 2);
    EXPECT_EQ(client.m_iDelServers, 1);
    EXPECT_NE(client.GetServerLink(), nullptr);
    EXPECT_EQ(fixture.m_Server.ReceiveAll(1000).size(), 20u);
}

// Their line is said once, and the count of the others a second later.
TEST(NetHandshakeTest, NineRepeatedHellosReachTheFreePacketHandlerOfTheServer)
{
    CServerFixture fixture;
    CRawPeer peer;
    for (int i = 0; i < 10; ++i)
        peer.SendTo(Handshake(0), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetLinks().size(), 1u);
    const std::string line = "[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive";
    EXPECT_EQ(CountConsoleLines(line + "\n"), 1);
    fixture.m_Clock.Advance(1000);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(CountConsoleLines(line + " (repeated 8 times)\n"), 1);
}

TEST(NetHandshakeTest, OnlyTheServersAddressSpeaksForTheClientsLink)
{
    CClientFixture fixture;
    CTestClient& client = fixture.m_Client;
    CRawPeer& server = fixture.m_Server;
    const CNetAddress toClient = fixture.m_ToClient;
    CRawPeer stranger("127.0.0.2");
    CRawPeer samehost;  // same address as the server, another port
    client.ConnectToServer();
    server.ReceiveAll(1000);

    // Before registration: GOODBYE 3 and a HELLO 1 from anyone else are free packets.
    server.SendTo(Handshake(3), toClient);
    stranger.SendTo(Handshake(1, 5), toClient);
    samehost.SendTo(Handshake(1, 5), toClient);
    client.RunCycle();
    EXPECT_EQ(client.GetLinkId(), 0);
    ASSERT_TRUE(client.GetServerLink());
    fixture.m_Clock.Advance(1000);
    client.RunCycle();
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n"), 1);
    EXPECT_EQ(CountConsoleLines(
                  "[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive (repeated 2 times)\n"),
              1);

    // Registered: strangers' game packets and GOODBYEs are not the link's.
    server.SendTo(Handshake(1, 5), toClient);
    client.RunCycle();
    EXPECT_EQ(client.GetLinkId(), 5);
    CNetErrorState::Clear();
    for (CRawPeer* other : {&stranger, &samehost})
    {
        other->SendTo(GamePacket(16, 1, {Message("forged")}), toClient);
        other->SendTo(Handshake(3), toClient);
    }
    client.RunCycle();
    ASSERT_TRUE(client.GetServerLink());
    CGameMessage message;
    EXPECT_FALSE(client.GetServerLink()->PopGameMessage(message));
    EXPECT_TRUE(stranger.ReceiveAll(0).empty());
    EXPECT_TRUE(samehost.ReceiveAll(0).empty());
    EXPECT_EQ(client.m_iDelServers, 0);
}

TEST(NetHandshakeTest, RegistrationIsBoundToTheLinksHostAndIdAndOnlyOnce)
{
    CServerFixture fixture;
    CRawPeer peer;
    ASSERT_EQ(fixture.Join(peer), 1);
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();

    struct CCase
    {
        const char* m_sName;
        const char* m_sFrom;
        CBytes m_Registration;
    };
    const CCase refused[] = {
        {"unknown id", "127.0.0.1", Registration(0, 2)},
        {"right id from another host", "127.0.0.2", Registration(0, 1)},
    };
    for (const CCase& entry : refused)
    {
        SCOPED_TRACE(entry.m_sName);
        auto tcp = ConnectFrom(entry.m_sFrom, commPort);
        tcp->Send(entry.m_Registration.data(), 8);
        fixture.m_Server.RunCycle();
        // Refused and closed, not left open.
        EXPECT_TRUE(IsClosedByPeer(*tcp));
        EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 0u);
    }
    fixture.m_Clock.Advance(1000);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(CountConsoleLines("[CServer::HandleIncomingCommPort]: CP NOT registered: CLIENT NOT registered\n"), 1);
    EXPECT_EQ(CountConsoleLines(
                  "[CServer::HandleIncomingCommPort]: CP NOT registered: CLIENT NOT registered (repeated 1 times)\n"),
              1);

    auto good = ConnectFrom("127.0.0.1", commPort);
    good->Send(Registration(0, 1).data(), 8);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(ReadTCP(*good, 8), Registration(1, 1));
    // A second registration of the same link does not take it over.
    auto again = ConnectFrom("127.0.0.1", commPort);
    again->Send(Registration(0, 1).data(), 8);
    fixture.m_Server.RunCycle();
    EXPECT_TRUE(IsClosedByPeer(*again));
    EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 1u);
    // Another id byte is ignored: the connection is closed.
    auto other = ConnectFrom("127.0.0.1", commPort);
    other->Send(Registration(5, 1).data(), 8);
    fixture.m_Server.RunCycle();
    EXPECT_TRUE(IsClosedByPeer(*other));
}

TEST(NetHandshakeTest, HalfARegistrationNeverHoldsTheWorkerAndTimesOutAfter2000Ms)
{
    CServerFixture fixture;
    CRawPeer peer;
    ASSERT_EQ(fixture.Join(peer), 1);
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();

    auto silent = ConnectFrom("127.0.0.1", commPort);
    auto half = ConnectFrom("127.0.0.1", commPort);
    const uint8_t idByte = 0;
    half->Send(&idByte, 1);
    // Each cycle returns at once, whatever the connections hold back.
    fixture.m_Server.RunCycle();
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), 2u);
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: HELLO from CLIENT on CP\n"));

    fixture.m_Clock.Advance(2000);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), 2u);
    fixture.m_Clock.Advance(1);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), 0u);
    EXPECT_TRUE(IsClosedByPeer(*silent));
    EXPECT_TRUE(IsClosedByPeer(*half));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: TCP read packet id failed\n"));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: Recive HELLO from CLIENT on CP error:\n"));
    CNetAddress halfAddress;
    half->GetLocalAddress(halfAddress);
    EXPECT_TRUE(HasConsoleLine("REMOTE (IP:127.0.0.1 PORT:" + std::to_string(halfAddress.GetPort()) + ")\n"));
    EXPECT_TRUE(HasConsoleLine("LOCAL (IP:127.0.0.1 PORT:" + std::to_string(commPort) + ")\n"));
    // The last failure wins: the error state holds the registration's.
    EXPECT_EQ(CNetErrorState::Code(), 27);
    EXPECT_EQ(CNetErrorState::Side(), 0);
}

TEST(NetHandshakeTest, RegistrationsBeingReadAreCappedAndTheRestClosed)
{
    CServerFixture fixture;
    std::vector<std::unique_ptr<CNetSocket>> connections;
    // Two batches, each within the listening backlog.
    for (int batch = 0; batch < 2; ++batch)
    {
        for (int i = 0; i < 10; ++i)
            connections.push_back(ConnectFrom("127.0.0.1", fixture.m_Server.GetBoundCommPort()));
        fixture.m_Server.RunCycle();
    }
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
    int32_t closed = 0;
    for (auto& connection : connections)
        if (connection->WaitReadable(0) > 0 && IsClosedByPeer(*connection))
            ++closed;
    EXPECT_EQ(closed, 4);
}

TEST(NetHandshakeTest, ClientThatNeverRegistersIsDroppedAfter10000Ms)
{
    CServerFixture fixture;
    CRawPeer peer;
    ASSERT_EQ(fixture.Join(peer), 1);
    // The ten HELLOs went out at once: the server's clock did not move.
    fixture.m_Clock.Advance(10000);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetLinks().size(), 1u);
    fixture.m_Clock.Advance(1);
    fixture.m_Server.RunCycle();
    EXPECT_TRUE(fixture.m_Server.GetLinks().empty());
    fixture.m_Server.HandleDroppedClients();
    // It never reached the manager, so the manager is not asked to remove it.
    EXPECT_TRUE(fixture.m_Manager.m_aRemoved.empty());
}

TEST(NetHandshakeTest, ClientReportsAClosedCommPortOnceAndStopsReadingIt)
{
    CClientFixture fixture;
    CTestClient& client = fixture.m_Client;
    client.ConnectToServer();
    fixture.m_Server.ReceiveAll(1000);
    std::unique_ptr<CNetSocket> accepted = fixture.Admit(3);
    ASSERT_TRUE(accepted);
    accepted->Close();
    for (int i = 0; i < 5; ++i)
    {
        if (CNetSocket* socket = client.GetServerLink()->GetTCPSocket())
            socket->WaitReadable(1000);
        client.RunCycle();
    }
    EXPECT_EQ(CountConsoleLines("[CClient::HandleIncomingCommPort]: TCP read packet id failed\n"), 1);
    EXPECT_EQ(client.GetServerLink()->GetTCPSocket(), nullptr);
    EXPECT_EQ(CNetErrorState::Code(), 20);
}

TEST(NetHandshakeTest, HostErrorIsReportedOnceAndCleared)
{
    CServerFixture fixture;
    EXPECT_EQ(fixture.m_Server.HandleHostError(), 0);
    CNetErrorState::Set(CNetErrorState::ErrorGamePacketSend, CNetErrorState::SideServer, 3);
    EXPECT_EQ(fixture.m_Server.HandleHostError(), 1);
    EXPECT_FALSE(CNetErrorState::IsSet());
    EXPECT_EQ(fixture.m_Server.HandleHostError(), 0);
    EXPECT_EQ(CountConsoleLines("[CServer::HandleHostError]: NET ERROR\n"), 1);
}

TEST(NetHandshakeTest, FailuresOfMakingAServerOrClientSetTheirCodes)
{
    CTestFolder folder;
    CTestNetClock clock;
    CRawPeer taken;
    CNetSocket listening(CNetSocket::TypeTCP);
    listening.Bind(Loopback(0));
    listening.Listen(1);
    CNetAddress takenComm;
    listening.GetLocalAddress(takenComm);

    struct CCase
    {
        const char* m_sName;
        int32_t m_iGamePort;
        int32_t m_iCommPort;
        const char* m_sBindHost;
        int32_t m_iCode;
        const char* m_sLine;
    };
    const CCase cases[] = {
        {"game port taken", taken.Address().GetPort(), 0, "127.0.0.1", 13, "[CServer::CServer]: UDP socket bind failed\n"},
        {"comm port taken", 0, takenComm.GetPort(), "127.0.0.1", 21, "[CServer::CServer]: TCP socket bind failed\n"},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CNetErrorState::Clear();
        CNetOptions options = ManualOptions(clock);
        options.m_sBindHost = entry.m_sBindHost;
        CNetServer server(entry.m_iGamePort, entry.m_iCommPort, "", 0, options);
        EXPECT_EQ(CNetErrorState::Code(), entry.m_iCode);
        EXPECT_EQ(CNetErrorState::Side(), 1);
        EXPECT_TRUE(HasConsoleLine(entry.m_sLine));
    }

    // A server name that does not resolve: the join ends before any link is made.
    CNetErrorState::Clear();
    CTestClient client("", 5000, 5001, ManualOptions(clock));
    client.ConnectToServer();
    EXPECT_EQ(CNetErrorState::Code(), 2);
    EXPECT_EQ(client.GetServerLink(), nullptr);
    EXPECT_TRUE(HasConsoleLine("[CClient::HandleConnecting]: HOST NOT FOUND error: NAME: PORT:5000\n"));
}

} // namespace
