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
    // One HELLO kind 1 for the HELLO, 8 bytes, carrying client id 1.
    EXPECT_EQ(peer.ReceiveAll(1000), std::vector<CBytes>(1, CBytes {1, 0, 0, 0, 1, 0, 0, 0}));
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
        // It names the link it ends.
        EXPECT_EQ(*fixture.m_Server.Receive(), Handshake(2, id));
        // The server says GOODBYE back to a link it ends; the client that left hears it quietly.
        fixture.m_Server.SendTo(Handshake(3, id), fixture.m_ToClient);
        fixture.m_Client.RunCycle();
    }
    EXPECT_EQ(fixture.m_Client.m_iDelServers, 2);
    EXPECT_EQ(CountConsoleLines("[CClient::HandleDisconnecting]: GOODBYE to SERVER on GP\n"), 2);
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n"), 0);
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

// Each HELLO that arrives draws one answer, the id of the client's link: the first makes the
// link, and each repeat of a client not yet registered is answered again (the answer before it
// may have been lost), ten in all for a link. HELLOs from fresh ports of one address draw at most
// 8 answers a second, however many bear its name. Once each HELLO that made a link drew ten
// answers at once: a HELLO with a forged sender made the server flood a third party tenfold.
TEST(NetHandshakeTest, EachHelloDrawsOneAnswerTenInAllForALinkAndAFewASecondForAnAddress)
{
    CServerFixture fixture;
    CRawPeer peer;
    peer.SendTo(Handshake(0), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(peer.ReceiveAll(1000), std::vector<CBytes>(1, Handshake(1, 1)));
    for (int i = 0; i < 12; ++i)
        peer.SendTo(Handshake(0), fixture.m_GamePort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(peer.ReceiveAll(1000), std::vector<CBytes>(9, Handshake(1, 1)));
    EXPECT_EQ(fixture.m_Server.GetLinks().size(), 1u);
    // The HELLOs past the ten are not free packets of a stranger either.
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n"), 0);

    // Twenty HELLOs from fresh ports of 127.0.0.3, twice, a second apart. The first twenty stay
    // open: a port of theirs given out again would be a peer the server knows already.
    std::vector<std::unique_ptr<CRawPeer>> ports;
    for (int second = 0; second < 2; ++second)
    {
        const size_t first = ports.size();
        for (int i = 0; i < 20; ++i)
        {
            ports.push_back(std::make_unique<CRawPeer>("127.0.0.3"));
            ports.back()->SendTo(Handshake(0), fixture.m_GamePort);
        }
        fixture.m_Server.RunCycle();
        size_t answers = 0;
        for (size_t i = first; i < ports.size(); ++i)
        {
            auto& port = ports[i];
            const size_t got = port->ReceiveAll(0).size();
            EXPECT_LE(got, 1u);
            answers += got;
        }
        EXPECT_EQ(answers, size_t(CServer::AdmitsPerAddress)) << second;
        fixture.m_Clock.Advance(CServer::AdmitPeriodMs);
    }
}

// Every join drew "Unknown free packet receive (repeated 8 times)" on the client: the server
// answers each of the client's ten HELLOs, and the answers after the first came to a registered
// client, which took them for free packets of a stranger. The late HELLOs of a registered client
// fared the same on the server. Neither end says it now; a datagram of no kind still is said.
TEST(NetHandshakeTest, TheJoinsOwnHellosAreNeverTakenForUnknownFreePackets)
{
    const std::string unknown = "[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive";
    const CBytes noKind = {0x63, 0, 0, 0, 0, 0, 0, 0};
    {
        SCOPED_TRACE("client");
        CClientFixture fixture;
        fixture.m_Client.ConnectToServer();
        ASSERT_EQ(fixture.m_Server.ReceiveAll(1000).size(), 10u);
        std::unique_ptr<CNetSocket> accepted = fixture.Admit(3);
        ASSERT_TRUE(accepted);
        for (int i = 0; i < 9; ++i)
            fixture.m_Server.SendTo(Handshake(1, 3), fixture.m_ToClient);
        fixture.m_Client.RunCycle();
        fixture.m_Clock.Advance(1000);
        fixture.m_Client.RunCycle();
        EXPECT_EQ(fixture.m_Client.GetLinkId(), 3);
        EXPECT_EQ(CountConsoleLines(unknown + "\n"), 0);
        EXPECT_EQ(CountConsoleLines(unknown + " (repeated 8 times)\n"), 0);
        fixture.m_Server.SendTo(noKind, fixture.m_ToClient);
        fixture.m_Client.RunCycle();
        EXPECT_EQ(CountConsoleLines(unknown + "\n"), 1);
    }
    {
        SCOPED_TRACE("server");
        const int32_t before = CountConsoleLines(unknown + "\n");
        CServerFixture fixture;
        CRawPeer peer;
        ASSERT_EQ(fixture.Join(peer), 1);
        auto tcp = ConnectFrom("127.0.0.1", fixture.m_Server.GetBoundCommPort());
        const CBytes registration = Registration(0, 1);
        ASSERT_EQ(tcp->Send(registration.data(), 8), 8);
        fixture.m_Server.RunCycle();
        ASSERT_EQ(ReadTCP(*tcp, 8), Registration(1, 1));
        ASSERT_EQ(peer.ReceiveAll(1000).size(), 1u);  // the server's game time
        peer.SendTo(Confirmation(21, 1), fixture.m_GamePort);
        for (int i = 0; i < 9; ++i)
            peer.SendTo(Handshake(0), fixture.m_GamePort);
        fixture.m_Server.RunCycle();
        fixture.m_Clock.Advance(1000);
        fixture.m_Server.RunCycle();
        EXPECT_EQ(fixture.m_Server.GetLinks().size(), 1u);
        EXPECT_EQ(CountConsoleLines(unknown + "\n"), before);
        EXPECT_TRUE(peer.ReceiveAll(100).empty());
        peer.SendTo(noKind, fixture.m_GamePort);
        fixture.m_Server.RunCycle();
        EXPECT_EQ(CountConsoleLines(unknown + "\n"), before + 1);
    }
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
    // The count names the two others, not the first one's sender.
    const auto named = [](CRawPeer& peer) { return peer.Address().GetText() + ":" + std::to_string(peer.Address().GetPort()); };
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive (repeated 2 "
                                "times from 2 senders; most: " +
                                named(samehost) + " (1), " + named(stranger) + " (1))\n"),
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

// A registration binds a link only with the link's id, from the link's host, and once; the
// refusal names the connection's address and the id it named. A connection from a host with no
// client waiting to register is refused as it comes.
TEST(NetHandshakeTest, RegistrationIsBoundToTheLinksHostAndIdAndOnlyOnce)
{
    CServerFixture fixture;
    CRawPeer peer;
    ASSERT_EQ(fixture.Join(peer), 1);
    // Another host with a client of its own waiting.
    CRawPeer elsewhere("127.0.0.2");
    ASSERT_EQ(fixture.Join(elsewhere), 2);
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();

    struct CCase
    {
        const char* m_sName;
        const char* m_sFrom;
        CBytes m_Registration;
        std::string m_sLine;  // the report's first line
    };
    const std::string notRegistered = "[CServer::HandleIncomingCommPort]: CP NOT registered: CLIENT NOT registered\n";
    const CCase refused[] = {
        {"unknown id", "127.0.0.1", Registration(0, 9), notRegistered},
        {"right id from another host", "127.0.0.2", Registration(0, 1), notRegistered},
        {"a host with no client waiting", "127.0.0.4", Registration(0, 1),
         "[CServer::HandleIncomingCommPort]: CP connection of 127.0.0.4:%d refused: no CLIENT of that address waits to "
         "register\n"},
    };
    for (const CCase& entry : refused)
    {
        SCOPED_TRACE(entry.m_sName);
        fixture.m_Clock.Advance(1000);
        auto tcp = ConnectFrom(entry.m_sFrom, commPort);
        tcp->Send(entry.m_Registration.data(), 8);
        fixture.m_Server.RunCycle();
        // Refused and closed, not left open.
        EXPECT_TRUE(IsClosedByPeer(*tcp));
        EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 0u);
        CNetAddress from;
        tcp->GetLocalAddress(from);
        const std::string port = std::to_string(from.GetPort());
        if (entry.m_sLine == notRegistered)
        {
            const std::string report = notRegistered + "REMOTE (ID:" + std::to_string(ReadInt(entry.m_Registration, 4)) +
                                       " IP:" + entry.m_sFrom + " PORT:" + port + ")\nLOCAL (IP:127.0.0.1 PORT:" +
                                       std::to_string(commPort) + ")\n";
            EXPECT_NE(fixture.m_Folder.ReadFile("crash.log").find(report), std::string::npos)
                << fixture.m_Folder.ReadFile("crash.log");
        }
        else
        {
            char line[256];
            snprintf(line, sizeof line, entry.m_sLine.c_str(), from.GetPort());
            EXPECT_TRUE(HasConsoleLine(line)) << line;
        }
    }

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
    // Two clients of this host wait to register: two of its connections are read at once.
    CRawPeer peer, second;
    ASSERT_EQ(fixture.Join(peer), 1);
    ASSERT_EQ(fixture.Join(second), 2);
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
    // The failure names the connection and why.
    CNetAddress silentAddress, halfAddress;
    silent->GetLocalAddress(silentAddress);
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: TCP read packet id failed: CP connection of "
                               "127.0.0.1:" +
                               std::to_string(silentAddress.GetPort()) + ": no id byte came within 2000 ms\n"));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: Recive HELLO from CLIENT on CP error:\n"));
    half->GetLocalAddress(halfAddress);
    EXPECT_TRUE(HasConsoleLine("REMOTE (IP:127.0.0.1 PORT:" + std::to_string(halfAddress.GetPort()) + ")\n"));
    EXPECT_TRUE(HasConsoleLine("LOCAL (IP:127.0.0.1 PORT:" + std::to_string(commPort) + ")\n"));
    // The last failure wins: the error state holds the registration's.
    EXPECT_EQ(CNetErrorState::Code(), 27);
    EXPECT_EQ(CNetErrorState::Side(), 0);
}

// Who is read on the comm port. A connection from an address with no client waiting to register
// is refused as it comes; one address is read at most as many registrations at once as it has
// clients waiting, and at most 4 (a newer connection takes the place of its oldest); with all 16
// places taken, the oldest connection that has sent nothing gives way to a new one, or else the
// oldest whatever it has sent. A connection that has sent nothing gives way only once it has had
// 500 ms: until then newer ones wait in the system's queue. Once 16 connections that sent nothing
// kept every client that came after them out until they timed out, and more of them kept it so.
TEST(NetHandshakeTest, CommPortConnectionsAreReadOnlyForWaitingClientsAndIdleOnesGiveWay)
{
    CServerFixture fixture;
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();
    // The connections closed since the last look (each let go once counted).
    auto closedAtOnce = [](std::vector<std::unique_ptr<CNetSocket>>& connections) {
        int32_t closed = 0;
        for (auto& connection : connections)
            if (connection && connection->WaitReadable(0) > 0 && IsClosedByPeer(*connection))
            {
                connection.reset();
                ++closed;
            }
        return closed;
    };
    auto portOf = [](CNetSocket& socket) {
        CNetAddress address;
        socket.GetLocalAddress(address);
        return std::to_string(address.GetPort());
    };
    // Nobody waits yet: twenty connections, all refused (in two batches within the backlog).
    std::vector<std::unique_ptr<CNetSocket>> strangers;
    for (int i = 0; i < 20; ++i)
    {
        strangers.push_back(ConnectFrom("127.0.0.1", commPort));
        if (i % 10 == 9)
            fixture.m_Server.RunCycle();
    }
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), 0u);
    EXPECT_EQ(closedAtOnce(strangers), 20);

    // Four addresses with seven clients waiting each open four connections that send nothing,
    // taking every place, then a fifth each: while the four have had less than 500 ms, the fifths
    // wait in the system's queue, and none is closed.
    const std::vector<const char*> hosts = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
    std::vector<std::unique_ptr<CRawPeer>> joined;
    std::vector<std::unique_ptr<CNetSocket>> idle;
    for (const char* host : hosts)
    {
        for (int i = 0; i < 7; ++i)
        {
            joined.push_back(std::make_unique<CRawPeer>(host));
            EXPECT_GT(fixture.Join(*joined.back()), 0);
        }
        for (int i = 0; i < 4; ++i)
        {
            idle.push_back(ConnectFrom(host, commPort));
            fixture.m_Server.RunCycle();
        }
    }
    for (const char* host : hosts)
        idle.push_back(ConnectFrom(host, commPort));
    fixture.m_Clock.Advance(CServer::SilentHoldMs - 1);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
    EXPECT_EQ(closedAtOnce(idle), 0);
    // Then each fifth takes the place of its address's oldest.
    fixture.m_Clock.Advance(1);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
    EXPECT_EQ(closedAtOnce(idle), 4);
    for (size_t oldest : {0, 4, 8, 12})
        EXPECT_FALSE(idle[oldest]) << oldest;
    const std::string oldestIdle = portOf(*idle[1]);

    // A client waiting on another address still registers, its bytes coming after the server took
    // its connection.
    CRawPeer player("127.0.0.20");
    const int32_t id = fixture.Join(player);
    auto registration = ConnectFrom("127.0.0.20", commPort);
    fixture.m_Server.RunCycle();
    registration->Send(Registration(0, id).data(), 8);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(ReadTCP(*registration, 8), Registration(1, id));
    EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 1u);
    EXPECT_EQ(closedAtOnce(idle), 1);
    EXPECT_FALSE(idle[1]);
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: CP connection of 127.0.0.11:" + oldestIdle +
                               " closed unread: it sent nothing, and a CLIENT waiting to register needs its place\n"));

    // Every place busy reading (an id byte came, the rest did not): the oldest gives way to the
    // new one, whatever it has sent. Once the new one was refused, and slow senders kept every
    // client out.
    for (auto& connection : idle)
        if (connection)
        {
            const uint8_t idByte = 0;
            connection->Send(&idByte, 1);
        }
    CRawPeer late("127.0.0.21"), later("127.0.0.22");
    EXPECT_GT(fixture.Join(late), 0);
    EXPECT_GT(fixture.Join(later), 0);
    idle.push_back(ConnectFrom("127.0.0.21", commPort));
    const uint8_t idByte = 0;
    idle.back()->Send(&idByte, 1);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
    const size_t oldestBusy = std::find_if(idle.begin(), idle.end(), [](auto& c) { return bool(c); }) - idle.begin();
    const std::string oldestBusyPort = portOf(*idle[oldestBusy]);
    auto taken = ConnectFrom("127.0.0.22", commPort);
    fixture.m_Server.RunCycle();
    EXPECT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
    EXPECT_TRUE(IsClosedByPeer(*idle[oldestBusy]));
    EXPECT_TRUE(HasConsoleLine("[CServer::HandleIncomingCommPort]: CP connection of 127.0.0.11:" + oldestBusyPort +
                               " closed unread: it sent 1 of 8 bytes in 500 ms, and a CLIENT waiting to register "
                               "needs its place\n"));
}

// Slow senders on the comm port from 100 addresses, each with a client waiting to register (its
// HELLO admitted) and a connection fed a byte a second, opened again whenever the server closes
// it; a player joins 5 s in. Once every place was held by a connection that had sent something,
// and the player was refused ("16 registrations are being read"); now the oldest gives way,
// whatever it has sent, and none is read for longer than 2000 ms.
TEST(NetHandshakeTest, SlowSendersOnTheCommPortNeverKeepAPlayerOut)
{
    CServerFixture fixture;
    const int32_t commPort = fixture.m_Server.GetBoundCommPort();
    struct CSlowSender
    {
        std::string m_sFrom;
        std::unique_ptr<CRawPeer> m_pPeer;
        std::unique_ptr<CNetSocket> m_pConnection;
        uint32_t m_uOpened = 0;
        uint32_t m_uLastByte = 0;
    };
    std::vector<CSlowSender> senders(100);
    for (size_t i = 0; i < senders.size(); ++i)
    {
        senders[i].m_sFrom = "127.20." + std::to_string(i / 50) + "." + std::to_string(i % 50 + 1);
        senders[i].m_pPeer = std::make_unique<CRawPeer>(senders[i].m_sFrom.c_str());
        ASSERT_GT(fixture.Join(*senders[i].m_pPeer), 0) << senders[i].m_sFrom;
    }
    const uint8_t zero = 0;
    size_t next = 0;
    uint32_t longestHeld = 0;
    int32_t connections = 0;
    bool bJoined = false;
    // 100 ms a step, 8 s.
    for (int32_t step = 0; step < 80; ++step)
    {
        const uint32_t now = fixture.m_Clock.TickCount();
        // Those the server closed connect again and send their id byte, ten a cycle (within the
        // listening socket's backlog).
        int32_t opened = 0;
        for (size_t n = 0; n < senders.size() && opened < 10; ++n, next = (next + 1) % senders.size())
        {
            CSlowSender& sender = senders[next];
            uint8_t byte = 0;
            if (sender.m_pConnection)
            {
                if (!(sender.m_pConnection->WaitReadable(0) > 0 && sender.m_pConnection->Recv(&byte, 1) <= 0))
                    continue;
                longestHeld = std::max(longestHeld, now - sender.m_uOpened);
            }
            sender.m_pConnection = ConnectFrom(sender.m_sFrom.c_str(), commPort);
            sender.m_pConnection->Send(&zero, 1);
            sender.m_uOpened = sender.m_uLastByte = now;
            ++opened;
            ++connections;
        }
        for (CSlowSender& sender : senders)
            if (sender.m_pConnection && now - sender.m_uLastByte >= 1000)
            {
                sender.m_pConnection->Send(&zero, 1);
                sender.m_uLastByte = now;
            }
        fixture.m_Server.RunCycle();
        ASSERT_LE(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
        if (step == 50)
        {
            ASSERT_EQ(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
            CRawPeer player("127.0.0.1");
            const int32_t id = fixture.Join(player);
            ASSERT_GT(id, 0);
            auto registration = ConnectFrom("127.0.0.1", commPort);
            ASSERT_EQ(registration->Send(Registration(0, id).data(), 8), 8);
            fixture.m_Server.RunCycle();
            EXPECT_EQ(ReadTCP(*registration, 8), Registration(1, id));
            bJoined = fixture.m_Server.GetNewClientCount() == 1;
        }
        fixture.m_Clock.Advance(100);
    }
    EXPECT_TRUE(bJoined);
    EXPECT_GT(connections, 200);
    EXPECT_LE(longestHeld, 2100u);
}

// Idle connections to the comm port from a joining client's own address, each opened again as
// soon as the server closes it (some 20,000 a second on one machine), while the client registers,
// its eight bytes following its connection by a cycle of the server or more. The next idle
// connection once closed the client's, taken before its bytes came ("a newer connection of its
// address takes its place"), and the client was dropped. Now a connection that has sent nothing
// keeps its place for 500 ms, and while every place is held so, newer ones wait in the system's
// queue: the client registers every time, and the server closes at most 16 idle connections
// every 500 ms however fast they come again.
TEST(NetHandshakeTest, IdleConnectionsFromAClientsOwnAddressNeverCloseItsRegistration)
{
    constexpr uint32_t StepMs = CNetPortHost::CycleMs;
    struct CCase
    {
        const char* m_sName;
        int32_t m_iIdle;         // idle connections kept open from the client's address
        uint32_t m_uConnectAt;   // ms into the attack the client connects (0: ahead of it)
        uint32_t m_uBytesAfter;  // ms after its connection that its eight bytes follow
    };
    const CCase cases[] = {
        {"sixteen, the client 300 ms in, its bytes a cycle after", 16, 300, StepMs},
        {"one, the client 300 ms in, its bytes a cycle after", 1, 300, StepMs},
        {"more than the places, the client 300 ms in, its bytes a cycle after", 24, 300, StepMs},
        {"sixteen, the client 300 ms in, its bytes with its connection", 16, 300, 0},
        {"sixteen behind the client, its bytes just within 500 ms", 16, 0, CServer::SilentHoldMs - StepMs},
        {"sixteen whose places may give way, the client 600 ms in, its bytes just within 500 ms", 16, 600,
         CServer::SilentHoldMs - StepMs},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CServerFixture fixture;
        const int32_t commPort = fixture.m_Server.GetBoundCommPort();
        CRawPeer player("127.0.0.1");
        const int32_t id = fixture.Join(player);
        ASSERT_GT(id, 0);
        std::vector<std::unique_ptr<CNetSocket>> idle(size_t(entry.m_iIdle));
        std::unique_ptr<CNetSocket> registration;
        uint32_t connectedAt = 0;
        bool bSent = false;
        CBytes answer;
        int32_t reopened = 0;
        uint32_t elapsed = 0;
        for (; elapsed <= 20000 && answer.empty(); elapsed += StepMs)
        {
            if (elapsed == entry.m_uConnectAt)
            {
                registration = ConnectFrom("127.0.0.1", commPort);
                connectedAt = elapsed;
            }
            // Those the server closed connect again, at most fifteen a cycle (within the
            // listening socket's backlog, beside the client's).
            int32_t opened = 0;
            for (auto& connection : idle)
            {
                if (opened == 15)
                    break;
                if (connection)
                {
                    uint8_t byte;
                    if (!(connection->WaitReadable(0) > 0 && connection->Recv(&byte, 1) <= 0))
                        continue;
                    ++reopened;
                }
                connection = ConnectFrom("127.0.0.1", commPort);
                ++opened;
            }
            if (registration && !bSent && elapsed - connectedAt >= entry.m_uBytesAfter)
            {
                ASSERT_EQ(registration->Send(Registration(0, id).data(), 8), 8);
                bSent = true;
            }
            fixture.m_Server.RunCycle();
            ASSERT_LE(fixture.m_Server.GetPendingRegistrationCount(), CServer::MaxPendingRegistrations);
            if (registration && registration->WaitReadable(0) > 0)
            {
                answer = ReadTCP(*registration, 8);
                // Closed unanswered: nothing to read.
                if (answer.empty())
                    break;
            }
            fixture.m_Clock.Advance(StepMs);
        }
        EXPECT_EQ(answer, Registration(1, id));
        EXPECT_EQ(fixture.m_Server.GetNewClientCount(), 1u);
        EXPECT_LE(reopened, int32_t(CServer::MaxPendingRegistrations * (elapsed / CServer::SilentHoldMs + 1)))
            << elapsed << " ms";
    }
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

// A server that closes the comm port before it answers the registration has refused the client:
// the client says so with the Part's line and one that names the server and why, and ends the
// join at once (its link could never register). Once the link stayed, and its game learned of
// nothing. After the answer, a closed comm port is said once and no longer read; the link lives on.
TEST(NetHandshakeTest, ClientReportsAClosedCommPortOnceAndEndsAJoinItRefused)
{
    for (bool bAnswered : {false, true})
    {
        SCOPED_TRACE(bAnswered);
        CClientFixture fixture;
        CTestClient& client = fixture.m_Client;
        client.ConnectToServer();
        fixture.m_Server.ReceiveAll(1000);
        std::unique_ptr<CNetSocket> accepted = fixture.Admit(3);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(ReadTCP(*accepted, 8), Registration(0, 3));
        if (bAnswered)
        {
            accepted->Send(Registration(1, 3).data(), 8);
            client.GetServerLink()->GetTCPSocket()->WaitReadable(1000);
            client.RunCycle();
        }
        accepted->Close();
        for (int i = 0; i < 5 && client.GetServerLink(); ++i)
        {
            if (CNetSocket* socket = client.GetServerLink()->GetTCPSocket())
                socket->WaitReadable(1000);
            client.RunCycle();
        }
        EXPECT_EQ(CountConsoleLines("[CClient::HandleIncomingCommPort]: TCP read packet id failed\n"), 1);
        EXPECT_EQ(CNetErrorState::Code(), 20);
        const std::string dropped = "[CClient::DelServer]: link of CLIENT 3 to SERVER 127.0.0.1 (127.0.0.1:" +
                                    std::to_string(fixture.m_Server.Address().GetPort()) +
                                    ") dropped: the SERVER closed its comm port without answering the registration: "
                                    "it refused this client (the SERVER's crash.log says why)\n";
        if (bAnswered)
        {
            ASSERT_TRUE(client.GetServerLink());
            EXPECT_EQ(client.GetServerLink()->GetTCPSocket(), nullptr);
            EXPECT_EQ(client.m_iDelServers, 0);
        }
        else
        {
            EXPECT_EQ(client.GetServerLink(), nullptr);
            EXPECT_EQ(client.m_iDelServers, 1);
            EXPECT_EQ(fixture.m_Folder.ReadFile("crash.log"),
                      "[CClient::HandleIncomingCommPort]: TCP read packet id failed\n" + dropped);
        }
    }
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

// The answer to the first burst of HELLOs measures the client's link's first round trip: its
// first reliable packets, when lost, go again after twice that plus its variation, not after the
// 1000 ms of a link that knows nothing. An answer that comes after the burst was repeated may
// answer an older one, and measures nothing.
TEST(NetHandshakeTest, TheAnswerToTheFirstHellosIsTheClientLinksFirstRoundTrip)
{
    struct CCase
    {
        const char* m_sName;
        uint32_t m_uRepeatsFirst;  // bursts repeated before the answer
        uint32_t m_uAnswerAfterMs;
        uint32_t m_uInterval;
    };
    const CCase cases[] = {
        {"answered in 30 ms", 0, 30, 2 * 30 + 4 * 15},
        {"answered in 5 ms", 0, 5, CNetHost::MinResendMs},
        {"answered after a repeated burst", 1, 30, CNetHost::InitialResendMs},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CClientFixture fixture;
        ASSERT_EQ(fixture.m_Client.ConnectToServer(), 1);
        EXPECT_EQ(fixture.m_Server.ReceiveAll(1000).size(), 10u);
        for (uint32_t i = 0; i < entry.m_uRepeatsFirst; ++i)
        {
            fixture.m_Clock.Advance(CClient::HelloRepeatMs);
            fixture.m_Client.RunCycle();
            EXPECT_EQ(fixture.m_Server.ReceiveAll(1000).size(), 10u);
        }
        fixture.m_Clock.Advance(entry.m_uAnswerAfterMs);
        ASSERT_TRUE(fixture.Admit(7));
        CNetHost* link = fixture.m_Client.GetServerLink();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->GetResendInterval(), entry.m_uInterval);
    }
}
