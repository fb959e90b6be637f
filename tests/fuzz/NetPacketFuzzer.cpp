// libFuzzer target: datagrams at the game port's doors. Byte 0 picks the door, the rest is the
// datagram: the server from its registered client's address or from a stranger, the client from
// its server's address or from a stranger, a bare link, the free-packet handler. The connected
// server and client are made once (without worker threads, on a clock that never waits) and made
// again whenever an input has dropped a link or made one too many.
#include "net/Net.h"

#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class CFuzzClock : public CNetClock
{
public:
    uint32_t TickCount() override { return m_uTick; }
    void Sleep(uint32_t uMilliseconds) override { m_uTick += uMilliseconds; }
    float GameTime() override { return 1.0f; }
    void ResetGameTime(float) override {}

private:
    uint32_t m_uTick = 1000;
};

CNetAddress Loopback(int32_t iPort)
{
    CNetAddress address;
    address.SetIPv4(0x7F000001, iPort);
    return address;
}

void Put(std::vector<uint8_t>& bytes, int32_t value)
{
    uint8_t field[4];
    WriteU32LE(field, uint32_t(value));
    bytes.insert(bytes.end(), field, field + 4);
}

// A server with one registered client, and a client registered with a server, both on loopback;
// the peers are plain sockets of ours.
class CFuzzNet
{
public:
    CFuzzNet()
    {
        CNetOptions options;
        options.m_pClock = &m_Clock;
        options.m_bManualCycles = true;
        options.m_sBindHost = "127.0.0.1";
        m_pServer = std::make_unique<CNetServer>(0, 0, "", 0, options);
        Bind(m_ClientPeer);
        std::vector<uint8_t> hello;
        Put(hello, 0);
        Put(hello, 0);
        m_ClientPeer.SendTo(hello.data(), 8, Loopback(m_pServer->GetBoundGamePort()));
        m_pServer->RunCycle();
        CNetSocket registration(CNetSocket::TypeTCP);
        registration.Connect(Loopback(m_pServer->GetBoundCommPort()));
        std::vector<uint8_t> hello0;
        Put(hello0, 0);
        Put(hello0, 1);
        registration.Send(hello0.data(), 8);
        m_pServer->RunCycle();

        Bind(m_ServerPeer);
        m_Listener.Bind(Loopback(0));
        m_Listener.Listen(4);
        CNetAddress comm;
        m_Listener.GetLocalAddress(comm);
        m_ServerPeer.GetLocalAddress(m_ServerPeerAddress);
        m_ClientPeer.GetLocalAddress(m_ClientPeerAddress);
        m_pClient = std::make_unique<CNetClient>(m_ServerPeerAddress.GetPort(), comm.GetPort(), options);
        m_pClient->SetServer("127.0.0.1", m_ServerPeerAddress.GetPort(), comm.GetPort());
        m_pClient->CClient::ConnectToServer();
        std::vector<uint8_t> admit;
        Put(admit, 1);
        Put(admit, 4);
        m_pClient->HandleGameDatagram(admit.data(), 8, m_ServerPeerAddress);
        m_Stranger.SetIPv4(0x7F000002, 4000);

        m_LinkSocket.Bind(Loopback(0));
        m_pLink = std::make_unique<CNetHost>(CNetHost::RoleToClient, &m_Clock);
        m_pLink->BorrowUDPSocket(&m_LinkSocket);
        m_pLink->SetGameAddress(m_ClientPeerAddress);
        Drain();
    }
    ~CFuzzNet() { m_pLink->ClearUDPSocket(); }

    bool IsWhole() const
    {
        return m_pServer->GetLinks().size() == 1 && m_pServer->GetLinks()[0]->IsRegistered() &&
               m_pClient->GetServerLink() && m_pClient->IsRegistered();
    }

    void Feed(uint8_t door, const uint8_t* pData, int32_t iLength)
    {
        switch (door % 6)
        {
        case 0: m_pServer->HandleGameDatagram(pData, iLength, m_ClientPeerAddress); break;
        case 1: m_pServer->HandleGameDatagram(pData, iLength, m_Stranger); break;
        case 2: m_pClient->HandleGameDatagram(pData, iLength, m_ServerPeerAddress); break;
        case 3: m_pClient->HandleGameDatagram(pData, iLength, m_Stranger); break;
        case 4: m_pLink->HandleIncomingGamePacket(pData, iLength); break;
        default: m_pLink->HandleIncomingGameFreePackets(pData, iLength, m_Stranger); break;
        }
        Drain();
    }

private:
    static void Bind(CNetSocket& socket) { socket.Bind(Loopback(0)); }

    // What an input made arrive is taken, so that nothing piles up from input to input.
    void Drain()
    {
        CGameMessage message;
        CFreeMessageRecord free;
        for (CNetHost* link : m_pServer->GetLinks())
            while (link->PopGameMessage(message)) {}
        if (CNetHost* link = m_pClient->GetServerLink())
            while (link->PopGameMessage(message)) {}
        while (m_pLink->PopGameMessage(message)) {}
        while (m_pServer->PopFreeMessage(free)) {}
        while (m_pClient->PopFreeMessage(free)) {}
        while (m_pLink->PopFreeMessage(free)) {}
        m_pServer->HandleDroppedClients();
        m_pClient->HandleDroppedServer();
        uint8_t buffer[4096];
        CNetAddress sender;
        for (CNetSocket* socket : {&m_ClientPeer, &m_ServerPeer})
            while (socket->IsReadable() > 0 && socket->RecvFrom(buffer, sizeof buffer, sender) >= 0) {}
    }

    CFuzzClock m_Clock;
    CNetSocket m_ClientPeer {CNetSocket::TypeUDP};
    CNetSocket m_ServerPeer {CNetSocket::TypeUDP};
    CNetSocket m_Listener {CNetSocket::TypeTCP};
    CNetSocket m_LinkSocket {CNetSocket::TypeUDP};
    CNetAddress m_ClientPeerAddress;
    CNetAddress m_ServerPeerAddress;
    CNetAddress m_Stranger;
    std::unique_ptr<CNetServer> m_pServer;
    std::unique_ptr<CNetClient> m_pClient;
    std::unique_ptr<CNetHost> m_pLink;
};

std::unique_ptr<CFuzzNet> g_pNet;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + 4096)
        return 0;
    if (!g_pNet || !g_pNet->IsWhole())
    {
        g_pNet.reset();
        g_pNet = std::make_unique<CFuzzNet>();
    }
    // The datagram in a buffer of exactly its size, so that any read past it is caught.
    const size_t length = size - 1;
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[length ? length : 1]);
    if (length)
        std::memcpy(datagram.get(), data + 1, length);
    g_pNet->Feed(data[0], datagram.get(), int32_t(length));
    return 0;
}
