#pragma once

#include "net/Net.h"
#include "platform/NetSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using CBytes = std::vector<uint8_t>;

// This machine's address at the port.
inline CNetAddress Loopback(int32_t iPort)
{
    CNetAddress address;
    address.SetIPv4(0x7F000001, iPort);
    return address;
}

// A clock whose time moves only when told. Sleeping advances it and never waits; a sleep of at
// least the pump threshold (the game client's 100 ms connection poll) first runs the pump, which
// stands for everything else that happens meanwhile (the other host's worker, a proxy).
class CTestNetClock : public CNetClock
{
public:
    explicit CTestNetClock(uint32_t uStart = 1000) : m_uTick(uStart) {}

    uint32_t TickCount() override { return m_uTick.load(); }
    void Sleep(uint32_t uMilliseconds) override;
    float GameTime() override { return m_fGameTime.load(); }
    void ResetGameTime(float fTime) override;

    void Advance(uint32_t uMilliseconds) { m_uTick += uMilliseconds; }
    void SetGameTime(float fTime) { m_fGameTime = fTime; }
    void SetPump(uint32_t uMinSleepMs, std::function<void()> pump);
    const std::vector<float>& Resets() const { return m_aResets; }

private:
    std::atomic<uint32_t> m_uTick;
    std::atomic<float> m_fGameTime {0.0f};
    std::vector<float> m_aResets;
    uint32_t m_uPumpFrom = UINT32_MAX;
    std::function<void()> m_Pump;
    bool m_bPumping = false;
};

// Options for hosts driven by a test: the test's clock (or the engine's), no worker thread,
// bound on loopback.
CNetOptions ManualOptions(CTestNetClock& clock);
CNetOptions ManualOptions();

// A UDP (and optionally TCP) endpoint that speaks the wire format byte by byte.
class CRawPeer
{
public:
    explicit CRawPeer(const char* sAddress = "127.0.0.1");

    const CNetAddress& Address() const { return m_Address; }
    CNetSocket& Socket() { return *m_pSocket; }
    void SendTo(const CBytes& datagram, const CNetAddress& to);
    // The next datagram within iTimeoutMs (an event wait), or nothing.
    std::optional<CBytes> Receive(int32_t iTimeoutMs = 1000, CNetAddress* pSender = nullptr);
    // Every datagram waiting now.
    std::vector<CBytes> ReceiveAll(int32_t iFirstTimeoutMs = 0);

private:
    std::unique_ptr<CNetSocket> m_pSocket;
    CNetAddress m_Address;
};

// A TCP connection from the given local address to the port on loopback (a failure to connect
// fails the test).
std::unique_ptr<CNetSocket> ConnectFrom(const char* sLocal, int32_t iPort);

// Datagram builders.
CBytes Handshake(int32_t iKind, int32_t iValue = 0);
CBytes GamePacket(int32_t iKind, int32_t iNumber, const std::vector<CBytes>& messages);
CBytes Confirmation(int32_t iKind, int32_t iNumber);
CBytes FreePacket(const CBytes& payload);
CBytes Registration(int32_t iId, int32_t iClientId);
CBytes Message(const std::string& text);
int32_t ReadInt(const CBytes& bytes, size_t offset);

// Records what the game server or client hands to the replication manager.
class CRecordingHandler : public CNetConnectionHandler
{
public:
    void AddConnection(CNetHost* pLink) override { m_aAdded.push_back(pLink); }
    void RemoveConnection(int32_t iLinkId) override { m_aRemoved.push_back(iLinkId); }
    void EndConnection(int32_t iLinkId, ETellGame eTell) override
    {
        m_aEnds.push_back({iLinkId, eTell});
        RemoveConnection(iLinkId);
    }

    std::vector<CNetHost*> m_aAdded;
    std::vector<int32_t> m_aRemoved;
    // Every end, with when the game was to hear of it.
    std::vector<std::pair<int32_t, ETellGame>> m_aEnds;
};

// A UDP relay between a client and a server that loses, duplicates, reorders, cuts short and
// corrupts datagrams by a seeded generator. Clients talk to Address(); the relay talks to the
// server from a socket of its own and sends the server's answers back to the last client seen.
class CShapingProxy
{
public:
    struct CShape
    {
        double m_fLoss = 0.0;
        double m_fDuplicate = 0.0;
        double m_fReorder = 0.0;   // held back until the next datagram of that direction
        double m_fTruncate = 0.0;  // cut at a random length
        double m_fCorrupt = 0.0;   // one to four bytes overwritten
    };

    // sBindHost: the address both of its sockets take (the server's own when that is not
    // loopback, so that the server and the client see one host).
    CShapingProxy(const CNetAddress& server, const CShape& shape, uint32_t uSeed, const char* sBindHost = "127.0.0.1");

    const CNetAddress& Address() const { return m_ClientSide; }
    // Relays every datagram waiting now; returns how many were read.
    int32_t Pump();
    // Waits up to iTimeoutMs for a datagram on either side (an event wait), then relays.
    int32_t WaitAndPump(int32_t iTimeoutMs);
    // Both sockets, for a relay thread that waits on several relays at once.
    void AddWaitSockets(CNetWaiter& waiter) const;
    void SetShape(const CShape& shape) { m_Shape = shape; }
    // Datagrams the test picks are lost besides the shape's: dropIf(datagram, toServer) true
    // drops one (counted as lost).
    void SetDropFilter(std::function<bool(const CBytes&, bool)> dropIf) { m_DropIf = std::move(dropIf); }
    // Sends a datagram of the test's own from the relay's socket of that side: to the server as
    // if the client sent it, or to the client as if the server did.
    void Inject(const CBytes& datagram, bool bToServer);

    int32_t m_iForwarded = 0;
    int32_t m_iLost = 0;
    int32_t m_iDuplicated = 0;
    int32_t m_iReordered = 0;
    int32_t m_iDamaged = 0;

private:
    void Relay(CNetSocket& out, const CNetAddress& to, CBytes datagram, std::optional<CBytes>& held);
    bool Chance(double probability);

    CNetAddress m_Server;
    CShape m_Shape;
    std::mt19937 m_Random;
    std::unique_ptr<CNetSocket> m_pClientSocket;
    std::unique_ptr<CNetSocket> m_pServerSocket;
    CNetAddress m_ClientSide;
    CNetAddress m_LastClient;
    bool m_bHaveClient = false;
    std::optional<CBytes> m_HeldToServer;
    std::optional<CBytes> m_HeldToClient;
    std::function<bool(const CBytes&, bool)> m_DropIf;
};

// Console lines equal to text since the test began.
int32_t CountConsoleLines(const std::string& text);
bool HasConsoleLine(const std::string& text);
