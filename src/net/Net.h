#pragma once

// Networking and replication: everything other subsystems may use, each with its contract.
// Other subsystems include this header only.
#include "net/Messager.h"
#include "net/NetClient.h"
#include "net/NetConnectionHandler.h"
#include "net/NetErrorState.h"
#include "net/NetGameNatives.h"
#include "net/NetServer.h"
#include "net/ReplicationLevel.h"
#include "net/ReplicationManager.h"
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
//                                  destroyed (what came on them unread is read before the game
//                                  hears of their end).
//   HandleDelClients            -  what the game queued goes, then GOODBYE to every client; the
//                                  server stays.
//   HandleHostError             -> main thread, once a frame: publishes the game time to the
//                                  worker, reports "NET ERROR" and clears the error state; 1 when
//                                  one was set.
// CNetClient(gamePort, commPort) - the client, its server host this machine until SetServer.
//   SetServer(host, gamePort, commPort) -> 1; used by the next ConnectToServer.
//   ConnectToServer             -> 1 once the server's first message (its game time) arrived and
//                                  the game timer follows it; 0 after at most 20 s. Blocks. A
//                                  link it had says GOODBYE and leaves its manager untold.
//   HandleDelServer / HandleDroppedServer / HandleHostError - as the server's.
// Both: SetReplicationManager(manager) (not owned; the manager new links go to; null forgets the
//   one there was), ForgetReplicationManager(manager) (a manager that goes: no link, new or
//   ending, reaches it), Serves(manager) (new links go to it or it holds one of their links: its
//   level ends them with it), Set/GetNetworkBandwidth (stored only, 5000 at start). Each link's
//   end goes to the manager that took it; the intakes tell it last and may leave the server or
//   client gone (Java told replaced it): callers look them up again.
// TellConnectionEnds(ends, when)-  the intakes' last step; ETellGame says when Java hears.
// NetPublishGameTime()          -  main thread, right after every tick of the game timer: the
//                                  workers answer PINGs and new clients with this time; the
//                                  connection's reset to the server's time is applied here.
// NetEndFrame()                 -  main thread, once the frame has queued its messages: the game
//                                  server's and client's workers send them now, packed together;
//                                  links dropped while no level takes them in are destroyed.
// CNetErrorState                -  the network layer's last failure (code, side, peer), set by the
//                                  worker threads, reported by HandleHostError.
// CSocketErrorState (platform)  -  the socket layer's last failure.
//
// --- Replication of a level's Java objects (ReplicationManager.h) ---------------------------------
// CReplicationLevel             -  what replication needs of its level; the world's level
//                                  implements it: the object factory for spawns, and the native
//                                  fields (position, rotation, speed, physics type, direction) of
//                                  movable objects.
// CReplicationManager(level, access, server)
//                               -  one per networked level, owned by it: made when a game server
//                                  (server role) or game client (client role) exists, and handed to
//                                  it (SetReplicationManager). OfLevel(level) finds it.
//   Receive()                   -  level update, first: every message of every connection, then
//                                  the server's or client's link intakes.
//   ResetBudgets(frame seconds) -  then: every connection's byte budget (NetByteBudget).
//   Send(last update time)      -  end of the level update: relevance, spawns, field updates,
//                                  deletes, each connection within its budget.
//   AddObject(object, owner) / RemoveObject(object) - the object factory registers objects of
//                                  replicated classes; the object model takes them out.
//   IsServer, GetJoiningClientId, CallOnHostJoinGame(id) - for the factory and the level.
// CNetworkMessage               -  a manager's object-message buffer (the object model's
//                                  CObjectMessage).
// The manager fills the object model's replication hooks (ScriptImports) while one exists.
//
// --- Free messages (Messager.h) --------------------------------------------------------------------
// CMessager                     -  the game server's or client's free messages; the engine record's
//                                  m_pMessager while one lives (not owned there).
//   HandleIncomingMessages()    -  level update, once a frame: each incoming frame to every
//                                  registered receiver's Java OnFreeMessage.
//
// --- Natives --------------------------------------------------------------------------------------
// CReplicationManager::RegisterNatives (slot Replication), CMessager::RegisterNatives (slot
// Messager), CNetGameNatives::RegisterNatives (server and client natives, called by the game-wide
// registrar).

void NetPublishGameTime();
void NetEndFrame();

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

