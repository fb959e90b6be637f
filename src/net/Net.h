#pragma once

// Networking and replication: everything other subsystems may use, each with its contract.
// Other subsystems include this header only.
//
// Built: the transport (sockets through the platform's wrapper, links, the client and server
// worker threads, the game client and server, the error states). Not built yet: replication of
// objects and free messages to Java; the replication manager will implement
// CNetConnectionHandler, and CMessager below is the free-message stand-in.
#include "net/NetClient.h"
#include "net/NetErrorState.h"
#include "net/NetServer.h"
#include "script/Script.h"

#include <array>

// --- Game server and client ----------------------------------------------------------------------
// CNetServer(gamePort, commPort, hostName, value)
//                               -  binds the game port (UDP) and the comm port (TCP) on this
//                                  machine's address and starts its worker; failures only set the
//                                  error states (test them after making one). Held by the engine
//                                  record (m_NetServer); CNetServer::Instance() reads it.
//   HandleNewClients / HandleDroppedClients
//                               -  main thread, once a frame: registered links go to the
//                                  replication manager; dropped ones are taken from it and
//                                  destroyed.
//   HandleDelClients            -  GOODBYE to every client; the server stays.
//   HandleHostError             -> main thread, once a frame: publishes the game time to the
//                                  worker, reports "NET ERROR" and clears the error state; 1 when
//                                  one was set.
// CNetClient(gamePort, commPort) - the client, its server host this machine until SetServer.
//   SetServer(host, gamePort, commPort) -> 1; used by the next ConnectToServer.
//   ConnectToServer             -> 1 once the server's first message (its game time) arrived and
//                                  the game timer follows it; 0 after at most 20 s. Blocks.
//   HandleDelServer / HandleDroppedServer / HandleHostError - as the server's.
// Both: SetReplicationManager(manager) (not owned; cleared by whoever goes first),
//   Set/GetNetworkBandwidth (stored only, 5000 at start).
// CNetErrorState                -  the network layer's last failure (code, side, peer), set by the
//                                  worker threads, reported by HandleHostError.
// CSocketErrorState (platform)  -  the socket layer's last failure.

// What the game server and client hand their links to on the main thread: the replication
// manager of the current level.
class CNetConnectionHandler
{
public:
    virtual ~CNetConnectionHandler() = default;
    // A link whose peer joined; the link stays the server's or client's.
    virtual void AddConnection(CNetHost* pLink) = 0;
    // The link with that id is going; an unknown id changes nothing.
    virtual void RemoveConnection(int32_t iLinkId) = 0;
};

// The byte budget of a replication connection for a frame of fFrameSeconds: the frame's length
// times 2^32, saturated, so that a frame of a second or more never wraps to a small budget. 0 for
// no time (or a negative one).
uint32_t NetByteBudget(float fFrameSeconds);

// The seven engine-side replicated fields, "nativePosition" to "nativeDir", with the type indices
// 10 to 16 and no Java field ids. Made by the game's start-up into the engine record.
class CNativeFieldTable
{
public:
    static constexpr int FieldCount = 7;
    static constexpr int32_t FirstTypeIndex = 10;

    CNativeFieldTable();
    // The object model reaches the records through its imports while the table exists.
    virtual ~CNativeFieldTable();

    // The record of field 0 to FieldCount - 1 (no other index).
    const CScriptField& GetField(int index) const { return m_aFields[size_t(index)]; }

private:
    std::array<CScriptField, FieldCount> m_aFields;
};

// The free-message queue of the game server or client (stand-in: it holds its host and nothing
// else yet). The one that lives is the engine record's m_pMessager; the engine record does not
// own it.
class CMessager
{
public:
    explicit CMessager(CNetHost* pHost) : m_pHost(pHost) {}
    virtual ~CMessager() = default;
    CNetHost* GetHost() const { return m_pHost; }

private:
    CNetHost* m_pHost;
};
