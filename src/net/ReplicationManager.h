#pragma once

#include "core/Vector3.h"
#include "net/NetClock.h"
#include "net/NetConnectionHandler.h"
#include "net/NetHost.h"
#include "net/NetLogLines.h"
#include "net/NetPacket.h"
#include "net/NetworkMessage.h"
#include "net/ReplicationBuffer.h"
#include "net/ReplicationFields.h"
#include "net/ReplicationGone.h"
#include "net/ReplicationLevel.h"
#include "net/ReplicationQueue.h"
#include "net/ReplicationState.h"
#include "net/ReplicationWire.h"
#include "script/ScriptTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CGSObject;
class CScriptClass;
class CVector3;

// One peer of a replication manager: on a server one per client, on a client the one server.
struct CReplicationConnection
{
    int32_t m_iClientId = 0;
    CNetHost* m_pLink = nullptr;  // the server's or client's; null once it has gone
    CReplicationQueue m_aQueue;  // descending priority
    // Entries of this frame's relevance pass, placed in the queue together once it is over.
    std::vector<CReplicationQueueEntry> m_aIncoming;
    uint32_t m_uBudget = 0;
    int32_t m_iBytesUsed = 0;
    CVector3 m_vClientPosition = {0.0f, 0.0f, 0.0f};
    bool m_bGone = false;  // removed while the manager was walking; dropped when the walk ends
    ETellGame m_eTellGame = ETellGame::Now;  // when a gone connection's end reaches Java
    // What arrived on the link could not be kept: the link ends, and nothing more of it is read.
    bool m_bBroken = false;
    // What came on the link and was not read when the worker dropped it (LinkGoing): read before
    // the end is told.
    std::vector<CGameMessage> m_aUnread;
    // Object messages not sent to the client this frame because it did not hold their objects
    // yet, of objects it holds from this frame on.
    int32_t m_iMessagesBeforeHeld = 0;

    // A client's send serves its whole queue every frame its budget allows, and then each entry
    // only comes back to its place. Entries whose serving does nothing (no OnReplicateClient on
    // their class or State, the spawn confirmed) then wait out of the queue, parked, costing no
    // frame anything, for as long as the queue's order is known from the entries' places: by
    // priority, then place, and the entries appended since the last send after them, in the
    // order they came (m_bParking). A State that changes brings its object's entry back before
    // the next send; whatever would make the places wrong (a walk that the budget stops, a class
    // priority changed, an entry back inside the walk) first brings every parked entry back to
    // its place, and they are parked again after the next frame that serves the whole queue.
    std::vector<CReplicationQueueEntry> m_aParked;
    std::vector<CReplicationQueueEntry> m_aUnparked;  // back to the queue at the next send
    bool m_bParking = false;
    uint32_t m_uNextPlace = 0;
    uint32_t m_uSortedEnd = 0;  // places from here on were appended since the last send
    int32_t m_iParkable = 0;    // entries this frame's send found it could park
};

// Replicates the Java objects of one level between a server and its clients: on the server it
// decides every frame, for each client and under that client's byte budget, which objects the
// client must have (Java IsRelevant and DeleteIfNotRelevant), spawns, activates, deactivates and
// deletes them there and lets Java write changed fields (OnReplicateServer, Replicate); on a
// client it makes the objects the server spawns, confirms them, applies their fields and lets
// Java send fields back (OnReplicateClient). Object messages travel through it. The level owns it;
// the game server or client hands it its links. Main thread only.
//
// Java runs inside many of its steps and may delete objects or drop links there: objects and
// connections that go while the manager walks its lists are only marked, and leave once the walk
// is over.
class CReplicationManager : public CNetConnectionHandler
{
public:
    // A client manager forgets every class's replication number: it learns the server's.
    CReplicationManager(CGSObject& level, CReplicationLevel& access, bool bServer);
    ~CReplicationManager() override;
    CReplicationManager(const CReplicationManager&) = delete;
    CReplicationManager& operator=(const CReplicationManager&) = delete;

    // The manager of a level, or null.
    static CReplicationManager* OfLevel(const CGSObject* level);
    // The live manager a game server or client hands its links to, or null.
    static CReplicationManager* FromHandler(const CNetConnectionHandler* handler);

    bool IsServer() const { return m_bServer; }
    CGSObject& GetLevel() const { return m_Level; }
    CReplicationLevel& GetLevelAccess() const { return m_Access; }

    // --- Connections ---------------------------------------------------------------------------
    // A peer joined: every object gets a record for it; on a server every replicated class a
    // client slot, and the level's Java OnHostJoinGame runs with its id.
    void AddConnection(CNetHost* pLink) override;
    // The link is about to go: the connection lets go of it and keeps what came on it unread.
    void LinkGoing(CNetHost* pLink) override;
    // The peer of that id left: what came on its link and was kept unread is read first, then
    // records and class slots at its index go (the last moves in), then OnHostLeftGame (server)
    // or OnServerDown (client). An unknown id changes nothing.
    void RemoveConnection(int32_t iClientId) override;
    // The same, Java told as asked: in the next Receive (NextFrame), or never. What was kept
    // unread is read only when Java is told now and the manager is not inside a walk of its own
    // (Java there ended the link itself); otherwise it goes with the connection.
    void EndConnection(int32_t iClientId, ETellGame eTell) override;
    size_t GetConnectionCount() const { return m_aConnections.size(); }
    CReplicationConnection& GetConnection(size_t index) { return m_aConnections[index]; }
    // The index of the connection of that client id, -1 when none.
    int32_t FindConnection(int32_t iClientId) const;
    // Java OnHostJoinGame of the level, the joining id being id meanwhile.
    void CallOnHostJoinGame(int32_t iClientId);
    // -1, or the id of the client joining while OnHostJoinGame runs.
    int32_t GetJoiningClientId() const { return m_iJoiningClientId; }
    // false, with a console line, for an unknown id.
    bool SetClientPosition(int32_t iClientId, const CVector3& position);
    const CVector3& GetCurrentClientPosition() const { return m_vCurrentClientPosition; }

    // --- Objects -------------------------------------------------------------------------------
    // Registers an object of a replicated class (null for any other); on a client it also joins
    // the queue of the server connection, for good.
    CReplicationState* AddObject(CGSObject& object, int32_t iOwner);
    // The object leaves replication: its queue entries, then its state.
    void RemoveObject(CGSObject& object);
    // RemoveObject, then the object ends (Java OnDestroy) and is deleted.
    void RemoveAndDestroy(CGSObject& object);
    CGSObject* FindObjectByNetId(int32_t iNetId) const;
    size_t GetObjectCount() const;

    // --- Frame ---------------------------------------------------------------------------------
    // The messages of every connection, then the game server's or client's link intakes.
    void Receive();
    // Every connection's byte budget for a frame of that length (NetByteBudget); nothing used.
    void ResetBudgets(float fFrameSeconds);
    // Relevance, spawns, deletes and Java's fields to every connection, within the budgets.
    void Send(float fTime);
    float GetSendTime() const { return m_fSendTime; }

    // GameObject.Replicate: inside OnReplicateServer or OnReplicateClient of the object, the
    // set's changed fields (all of them for an always set); nothing elsewhere.
    void Replicate(CGSObject& object, int32_t iSet);
    // The connection whose records are being written, -1 outside that.
    int32_t GetCurrentConnection() const { return m_iCurrentConnection; }

    // --- Object messages -----------------------------------------------------------------------
    CNetworkMessage& GetMessage() { return m_Message; }
    // Sends an object message: inside a replication handler to that handler's connection only,
    // otherwise to every connection the mode picks (0 all, 1 the owner's, 2 all but the owner's,
    // 3 the target's) that has the object relevant and the bytes left in its budget.
    void SendMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pData, float fTime, int iMode,
                     int32_t iTarget, bool bReliable);
    // An object message arrived: Java OnMessage for ids of 128 and up, the engine's own below.
    void DeliverMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pData, float fTime,
                        int32_t iSender);

    // --- Records in (ReplicationReceive.cpp) ----------------------------------------------------
    // Parses one replication message of a connection, brought by the link's packet of that
    // number at that place (its record's byte offset in the packet). A server takes only
    // ConfirmSpawn, UpdateFields and ObjectMessage records from its clients, and applies a
    // client's fields only to objects that client owns; a client takes no ConfirmSpawn. Nothing
    // outside the message is read; a record that does not fit ends the message.
    //
    // Reliable packets overtake each other. On a client, a record of an object whose spawn has
    // not come yet (a message, a field update, an activation) waits for it, as long as the link
    // lives and within MaxWaitingRecords and MaxWaitingBytes, and is handed over, in the order the
    // records came, once the spawn has made the object; records still waiting when the object's
    // delete comes, or the link ends, are dropped with one line saying how many. The packet
    // numbers tell a record sent before its object's delete (its object is gone: dropped) from
    // one sent after it (for the object spawned again: it waits), and a delete sent before the
    // spawn of the copy a client has (stale: ignored).
    //
    // A field applies only when its update was sent after the last value applied to it from that
    // peer: by send time, and among updates of one time by packet number and place
    // (SSendOrder).
    void CheckIncomingData(const uint8_t* pData, int32_t iSize, size_t connection, int32_t iPacket,
                           uint16_t uPlace = 0);
    // The link's sender has at most CNetHost::FlightWindow packets in flight, so that a record
    // that arrives before its object's spawn came in one of the FlightWindow packets that can
    // overtake the spawn's: at most a window of packets, each of at most MaxMessage bytes of
    // records of at least ObjectIdRecordSize bytes, each kept with its 4-byte send time, waits
    // (twice a window's bytes hold that). A peer that does not keep to its window and sends past
    // these ends its link, with a line saying so: a reliable record is never dropped while its
    // link lives.
    static constexpr size_t MaxWaitingRecords =
        size_t(CNetHost::FlightWindow) * size_t(NetWire::MaxMessage / ReplicationWire::ObjectIdRecordSize);
    static constexpr size_t MaxWaitingBytes = size_t(CNetHost::FlightWindow) * 2 * size_t(NetWire::MaxDatagram);
    // Records waiting for their objects' spawns, and their bytes.
    size_t GetWaitingCount() const { return m_aWaiting.size(); }
    size_t GetWaitingBytes() const { return m_aWaitingBytes.size(); }
    // Tests: the clock whose milliseconds count the repeats of the manager's lines (the engine's
    // by default).
    void SetClock(CNetClock& clock) { m_pClock = &clock; }
    // Client: Java deleted the object here; what still comes for it is dropped, until the server
    // spawns it again.
    void NoteDeletedHere(CGSObject& object);

    // The queue of a connection, for tests and the statistics: without the entries of objects
    // removed meanwhile, unless the manager is walking its lists. A client's parked entries wait
    // out of it.
    const CReplicationQueue& GetQueue(size_t connection);
    // The entries the connection holds, in its queue or parked out of it.
    size_t GetHeldCount(size_t connection);
    // Parked entries of a client's connection.
    size_t GetParkedCount(size_t connection) const
    {
        return m_aConnections[connection].m_aParked.size() + m_aConnections[connection].m_aUnparked.size();
    }
    CReplicationBuffer& GetReliableBuffer() { return m_Reliable; }
    CReplicationBuffer& GetUnreliableBuffer() { return m_Unreliable; }

    // Java IsRelevant and DeleteIfNotRelevant of a class, whether it binds OnReplicateServer and
    // OnReplicateClient, and its GameObject fields that replication writes, looked up for its
    // first object only: a member the class lacks costs the VM an exception each time it is asked
    // for, and the handlers' and fields' records are found by walking lists.
    struct SPredicates
    {
        CScriptMethod* m_pIsRelevant = nullptr;
        CScriptMethod* m_pDeleteIfNotRelevant = nullptr;
        bool m_bOnReplicateServer = false;
        bool m_bOnReplicateClient = false;
        const CScriptField* m_pRole = nullptr;
        const CScriptField* m_pNetInit = nullptr;
        const CScriptField* m_pNetSpawned = nullptr;
        const CScriptField* m_pNetIsOwner = nullptr;
        const CScriptField* m_pNetIsPlayer = nullptr;
        bool m_bLookedUp = false;
    };
    SPredicates& PredicatesOf(const CScriptClass* record) { return m_Predicates[record]; }

    // The object's State object changed: on a client, its parked entry goes back to the queue.
    void StateChanged(CReplicationState& state);
    // A class's net priority is to change: the clients' parked entries go back to their places
    // first, while the priorities they were placed by hold.
    static void PriorityChanging();

    // Whether the client of a connection knows the class (has confirmed a spawn of it).
    static bool IsClassKnown(const CScriptClass& record, size_t connection);

    // The replication and object-message natives of GameObject, the replication sets' among them,
    // and the handlers 7 to 9 (ReplicationNatives.cpp).
    static void RegisterNatives();
    static void JAVA_SetNetPriority(JNIEnv* env, jobject self, float priority);
    static void JAVA_Replicate(JNIEnv* env, jobject self, int32_t set);
    static void JAVA_MessageNew(JNIEnv* env, jobject self, int32_t id);
    static void JAVA_MessageSendMode(JNIEnv* env, jobject self, int32_t mode);
    static void JAVA_MessageSendExclusive(JNIEnv* env, jobject self, int32_t clientId);
    static void JAVA_MessageSend(JNIEnv* env, jobject self);
    static void JAVA_MessageEnd(JNIEnv* env, jobject self);
    static int32_t JAVA_MessageGetId(JNIEnv* env, jobject self);
    static int32_t JAVA_MessageGetSenderId(JNIEnv* env, jobject self);
    static void JAVA_MessagePackInt(JNIEnv* env, jobject self, int32_t value);
    static void JAVA_MessagePackFloat(JNIEnv* env, jobject self, float value);
    static void JAVA_MessagePackString(JNIEnv* env, jobject self, jstring text);
    static int32_t JAVA_MessageUnPackInt(JNIEnv* env, jobject self);
    static float JAVA_MessageUnPackFloat(JNIEnv* env, jobject self);
    static jstring JAVA_MessageUnPackString(JNIEnv* env, jobject self);
    static jobject JAVA_GetCurrentClientPosition(JNIEnv* env, jobject self);
    static void JAVA_SetClientPosition(JNIEnv* env, jobject self, int32_t clientId, jobject position);
    static jobject JAVA_GetObjectByNetId(JNIEnv* env, jobject self, int32_t netId);
    static int32_t JAVA_GetNetId(JNIEnv* env, jobject self);

private:
    friend class CReplicationBuffer;

    // While one is open the manager's lists hold still: what leaves meanwhile is only marked, and
    // is let go when the outermost walk ends.
    class CWalk
    {
    public:
        explicit CWalk(CReplicationManager& manager) : m_Manager(manager) { ++m_Manager.m_iWalks; }
        ~CWalk()
        {
            if (--m_Manager.m_iWalks == 0)
                m_Manager.Settle();
        }
        CWalk(const CWalk&) = delete;
        CWalk& operator=(const CWalk&) = delete;

    private:
        CReplicationManager& m_Manager;
    };

    void ServerSend();
    void ClientSend();
    void ServeServerEntry(size_t connection, CReplicationQueueEntry entry);
    void ServeClientEntry(CReplicationQueueEntry entry);
    // Queued in this frame's relevance pass: before the first entry of lower priority, once the
    // pass is over (PlaceIncoming).
    void Enqueue(size_t connection, CReplicationState& state, float fPriority);
    void PlaceIncoming();
    // The state leaves the index by net id; the next registered of the same id takes its place.
    void Unindex(CReplicationState& state);
    void AgeAndRequeue(size_t connection);
    void CallReplicateHandler(CReplicationState& state, uint8_t uHandlerId);
    // The handler, known to be bound.
    void CallBoundReplicateHandler(CReplicationState& state, uint8_t uHandlerId);

    // A client's parked entries (ReplicationParking.cpp).
    // Whether entry a stands before entry b in the client's queue by their places.
    bool PlacedBefore(const CReplicationQueueEntry& a, const CReplicationQueueEntry& b) const;
    // The entries unparked since the last send go to their places in the queue.
    void PlaceUnparked();
    // The entries appended since the last send that have nothing to do are parked at once.
    void ParkAppended();
    // Every parked entry goes back: those whose places the walk has passed to the entries it
    // served, the others to the queue; the queue is no longer known by places.
    void UnparkAll();
    // After a send that served the whole queue: the places are known (numbered afresh when they
    // were not), and the entries found idle are parked.
    void ParkIdle();
    bool Affordable(const CReplicationConnection& connection) const;
    // The messages the connection of that id kept when its link went, read in the order they came.
    void ReadUnread(int32_t iClientId);
    void DropConnectionAt(size_t index);
    // Frees what left during a walk; runs the Java of connections that left meanwhile.
    void Settle();
    // Java OnHostLeftGame (server) or OnServerDown (client) for the connection of that id.
    void TellConnectionEnd(int32_t iClientId);
    void DestroyPendingDeletions();
    // The states of objects removed meanwhile leave m_aObjects, and their entries the queues, in
    // one pass of each.
    void DropRemovedStates();

    // Receive side.
    void CreateObjectFromSpawn(CScriptClass* record, int32_t iObjectId, uint8_t uRole, uint8_t uOwner,
                               size_t connection, int32_t iPacket);
    void OnConfirmSpawn(CGSObject& object, size_t connection);
    // A client's new copy whose field of a plain or reliable set holds anything but 0 misses
    // every server value of 0: said once for each class and field.
    void SayNonZeroStarts(CGSObject& object);
    // Deletes that came before their object's spawn, with the order they were sent in.
    void RememberDeleted(int32_t iObjectId, const SSendOrder& order);
    bool WasDeletedSince(int32_t iObjectId, const SSendOrder& order);
    // The sets of an UpdateFields record of an object of the class: applied to the object when
    // bApply (and there is an object), else only read over. false when the record cannot be read
    // whole (the rest of the message cannot be read either).
    bool ReadSets(const CScriptClass& record, CGSObject* object, CByteReader& reader, const SSendOrder& order,
                  size_t connection, bool bApply);
    // The line of a field's value refused, said once a second for each peer.
    void SayRefused(CGSObject& object, const CScriptField& field, const SRefusedValue& refused, size_t connection);
    // A DeleteObject record on a client.
    void DeleteFromRecord(int32_t iObjectId, const SSendOrder& order, size_t connection);

    // Records for objects a client does not have yet: each a message of its own (the send time,
    // then the record, or for a field update of an object whose class is not known yet the rest
    // of its message, which cannot be read without the class), kept one after the other in
    // m_aWaitingBytes in the order of m_aWaiting.
    struct SWaiting
    {
        int32_t m_iObjectId = 0;
        uint32_t m_uConnection = 0;
        int32_t m_iPacket = 0;
        uint32_t m_uSize = 0;
        uint16_t m_uPlace = 0;  // of its message in the packet: its field updates' order
    };
    enum EWait
    {
        WaitKept,   // waits for the spawn
        WaitStale,  // for an object deleted since: it cannot be delivered
        WaitFull,   // beyond the bounds: the link ends
    };
    // A record of kind for an object not there: kept to wait for its spawn, dropped as stale, or,
    // beyond the bounds, the link ends (BreakLink).
    EWait KeepWaiting(int32_t iObjectId, size_t connection, const SSendOrder& order, const uint8_t* pRecords,
                      size_t uSize, int kind);
    // The object has come: its waiting records, in the order they came.
    void HandOverWaiting(int32_t iObjectId, size_t connection);
    // Drops the waiting records of the connection that the predicate picks; how many. Those that
    // taken is given are moved there (with their bytes in takenBytes) instead of dropped.
    template <class TPick>
    size_t DropWaiting(size_t connection, TPick pick, std::vector<SWaiting>* taken = nullptr,
                       std::vector<uint8_t>* takenBytes = nullptr);
    // Those of the object that the predicate picks; nothing is walked when none waits for it.
    template <class TPick>
    size_t DropWaitingOf(size_t connection, int32_t iObjectId, TPick pick);
    // The connection's link ends: a record of iObjectId could not be kept.
    void BreakLink(size_t connection, int32_t iObjectId, int kind);
    // "client N", or "the server" on a client.
    std::string PeerName(size_t connection) const;
    // The manager's clock now, for its lines.
    uint32_t Now() const { return m_pClock->TickCount(); }
    // Drops every record waiting on the connection, with one line saying how many and why.
    void DropAllWaiting(size_t connection, const char* sWhy);

    using SGone = CGoneObjects::SGone;
    SGone* FindGone(int32_t iObjectId);
    void RememberGone(int32_t iObjectId, int32_t iPacket, const CScriptClass* pClass, bool bHere);
    // Whether a record of an object the client does not have was sent before that object went.
    bool SentBeforeItWent(const SGone& gone, int32_t iPacket) const;

    CGSObject& m_Level;
    CReplicationLevel& m_Access;
    bool m_bServer;
    int32_t m_iCurrentConnection = -1;
    std::vector<CReplicationConnection> m_aConnections;
    std::vector<std::unique_ptr<CReplicationState>> m_aObjects;  // registration order
    // The live objects by net id: of several with one id (never two from one server), the first
    // registered; m_iShadowed counts the others.
    std::unordered_map<int32_t, CReplicationState*> m_ByNetId;
    int32_t m_iShadowed = 0;
    int32_t m_iRemovedHeld = 0;  // removed and still in m_aObjects (and maybe in queues)
    std::unordered_map<const CScriptClass*, SPredicates> m_Predicates;
    CReplicationBuffer m_Reliable;
    CReplicationBuffer m_Unreliable;
    CNetworkMessage m_Message;
    int32_t m_iJoiningClientId = -1;
    float m_fSendTime = 0.0f;
    CVector3 m_vCurrentClientPosition = {0.0f, 0.0f, 0.0f};

    CReplicationState* m_pReplicating = nullptr;  // whose handler runs
    std::vector<CReplicationQueueEntry> m_aSideList;
    // A client's send walking its queue, and the entry it took last (as it stood in the queue).
    bool m_bClientWalk = false;
    bool m_bWalkCursor = false;
    CReplicationQueueEntry m_WalkCursor;
    CGameMessage m_Incoming;
    int m_iWalks = 0;
    // The ids of connections gone whose end Java hears in the next Receive.
    std::vector<int32_t> m_aUntold;

    // A client's receive that brings many spawns (a join landing in one frame) prepares the heap
    // for the objects ahead of them, a few megabytes at a time (platform's PrepareHeap): past
    // BurstSpawns spawns, whenever SpawnBytes for each reaches what was prepared.
    static constexpr size_t BurstSpawns = 256;
    static constexpr size_t SpawnBytes = 1536;  // an engine object, its replication state, list places
    static constexpr size_t PrepareStep = size_t(4) << 20;
    void PrepareForSpawn();
    size_t m_uSpawnsReceived = 0;   // in this receive
    size_t m_uBytesPrepared = 0;

    struct SDeleted
    {
        int32_t m_iObjectId;
        SSendOrder m_Order;
    };
    static constexpr size_t MaxDeletedEarly = 64;
    std::vector<SDeleted> m_aDeletedEarly;

    std::vector<SWaiting> m_aWaiting;  // in the order they came
    std::vector<uint8_t> m_aWaitingBytes;
    std::unordered_map<int32_t, uint32_t> m_WaitingById;  // how many wait for each object
    CGoneObjects m_Gone;

    // Lines a peer can repeat without bound (a record refused, a message for an object unknown):
    // said once a second with their count, for each peer apart.
    CNetLogLines m_Lines;
    CNetClock* m_pClock = &CNetClock::Engine();
};
