#pragma once

#include "net/ReplicationFields.h"

#include <cstdint>
#include <limits>
#include <vector>

class CGSObject;
class CReplicationManager;
class CScriptField;
class CScriptMethod;

// The class name and replication number of an object, for the logs ("" and -1 without a class).
const char* ReplicatedClassName(const CGSObject& object);
int32_t ReplicatedClassNumber(const CGSObject& object);

// Where a received record stands in the order its sender sent it on one link. By the send time
// first; but every frame of a paused game, and two frames within one tick of the clock, send with
// the same time, so records of one time stand in the order the link sent them: the number of the
// packet that brought them (numbers wrap, and count by how far one lies ahead), then their
// message's place in that packet. Both channels number their packets from one count, but a
// channel's open packet still takes messages after the other channel has opened a later one, so
// numbers follow the order of sending only within a channel: all the updates of one field travel
// on the channel of its set, spawns and deletes on the reliable one.
struct SSendOrder
{
    float m_fTime = 0.0f;
    int32_t m_iPacket = 0;
    uint16_t m_uPlace = 0;

    // A later time, or of one time a later packet or a later message of one packet; a message is
    // not before itself (its later records are the later writes). A time that is not a number is
    // in no order: false, on either side.
    bool IsNotBefore(const SSendOrder& other) const;
    // Before every update a sender makes: what a field has applied before its first value.
    static constexpr SSendOrder BeforeAll() { return {-std::numeric_limits<float>::infinity(), 0, 0}; }
};


// One replication set of an object for one client: what was last sent of each field, and the
// order of the last value applied of each field from that client.
struct CReplicationSetRecord
{
    // Made by the first send of the set, all zero: a copy that never sends (most of a client's)
    // keeps none.
    std::vector<SFieldSlot> m_aLastSent;
    // Per field, not per set: fields travel only when they change, so a resent update that
    // arrives behind a newer one may still carry the latest value of a field the newer one left
    // out. A value applies only when its update was sent after this (IsNotBefore).
    std::vector<SSendOrder> m_aLastApplied;
};

// One object on one client: its sets and how far the client has it.
struct CReplicationClientRecord
{
    // One for each set of the class, made by the first send or the first value applied
    // (CReplicationState::GetSetRecord): a join makes thousands of objects in one frame, and their
    // values come in the frames after it.
    std::vector<CReplicationSetRecord> m_aSets;
    bool m_bSpawned = false;
    bool m_bActive = false;
    bool m_bNetInit = true;
    bool m_bRelevant = false;  // the previous frame's relevance
    int32_t m_iRole = 0;
    bool m_bNetSpawned = false;  // the client has confirmed the spawn
    int32_t m_iQueued = 0;       // entries of the object in that connection's queue
    // A client's: the entry's place among entries of equal priority; where it waits parked (-1:
    // not parked); whether the last send found serving it did nothing.
    uint32_t m_uPlace = 0;
    int32_t m_iParkedAt = -1;
    bool m_bParkable = false;
    // Object messages not sent to the client since the last relevance pass: the object was not
    // relevant to it.
    int32_t m_iMessagesNotSent = 0;
};

// What the replication manager keeps for one replicated Java object: its owner, its progress on
// each client, what was last sent to each, and the Java members through which Java sees its
// network situation (Role, bNetInit, bNetSpawned, bNetIsOwner; bNetIsPlayer is looked up and
// never written). The object points at its state; the manager owns it. Main thread.
class CReplicationState
{
public:
    // One default record per connection of the manager, sized to the class's sets.
    CReplicationState(CReplicationManager& manager, CGSObject& object, int32_t iOwner);
    virtual ~CReplicationState();
    CReplicationState(const CReplicationState&) = delete;
    CReplicationState& operator=(const CReplicationState&) = delete;

    CReplicationManager& GetManager() const { return m_Manager; }
    CGSObject& GetObject() const { return m_Object; }
    int32_t GetOwner() const { return m_iOwner; }
    bool IsPendingDeletion() const { return m_bPendingDeletion; }
    void SetPendingDeletion() { m_bPendingDeletion = true; }
    // Out of the manager's lists but not yet destroyed (the manager frees it once no walk of its
    // own is under way).
    bool IsRemoved() const { return m_bRemoved; }
    void MarkRemoved() { m_bRemoved = true; }
    // The net id the manager found it by: the object's number when it was registered.
    int32_t GetIndexedNetId() const { return m_iIndexedNetId; }
    void SetIndexedNetId(int32_t iNetId) { m_iIndexedNetId = iNetId; }
    // The object stops pointing at this state; the state no longer touches the object afterwards.
    void Unlink();

    size_t GetClientCount() const { return m_aClients.size(); }
    CReplicationClientRecord& GetClient(size_t index) { return m_aClients[index]; }
    // A connection joined: a default record at the end.
    void AddClient();
    // The connection at index left: the last record moves into its place.
    void RemoveClient(size_t index);
    // Every last-sent value of the client becomes zero (after a spawn, so that everything that is
    // not zero goes out again); those not made yet are zero already.
    void ResetLastValues(size_t index);
    // The record of a set of the class for the client at index, every set of that client made
    // the first time; null for a client or a set the object does not have.
    CReplicationSetRecord* GetSetRecord(size_t index, size_t set);

    // Server: the Java fields as the client at index sees the object, and back.
    void SetClientView(size_t index, int32_t iClientId);
    void RestoreServerView();
    // Java IsRelevant (false without it) and DeleteIfNotRelevant (true without it).
    bool IsRelevant();
    bool DeleteIfNotRelevant();
    // Whether the object answers OnReplicateServer / OnReplicateClient (through its class, or
    // its State object); and their calls.
    bool HasReplicateHandler(uint8_t handlerId);
    void CallHandler(uint8_t handlerId);

    // The Java byte field Role.
    void SetRole(int iRole);
    int GetRole() const;

    // The class's net priority.
    float GetPriority() const;

    // Client: the number of the newest packet that brought this object's spawn, so that a delete
    // sent before it (a packet that overtook the delete) is known as stale.
    bool HasSpawnPacket() const { return m_bSpawnPacketKnown; }
    int32_t GetSpawnPacket() const { return m_iSpawnPacket; }
    void SetSpawnPacket(int32_t iPacket)
    {
        m_iSpawnPacket = iPacket;
        m_bSpawnPacketKnown = true;
    }
    void ForgetSpawnPacket() { m_bSpawnPacketKnown = false; }

private:
    CReplicationClientRecord MakeRecord() const;
    // The object's cached record of a handler (null when its class chain has none).
    CScriptMethod* HandlerRecord(uint8_t handlerId);

    CReplicationManager& m_Manager;
    std::vector<CReplicationClientRecord> m_aClients;
    CGSObject& m_Object;
    CScriptMethod* m_pIsRelevant = nullptr;
    CScriptMethod* m_pDeleteIfNotRelevant = nullptr;
    bool m_bOnReplicateServer = false;  // the class binds it
    bool m_bOnReplicateClient = false;
    CScriptMethod* m_pOnReplicateServerRecord = nullptr;  // the object's cached records, once found
    CScriptMethod* m_pOnReplicateClientRecord = nullptr;
    const CScriptField* m_pRole = nullptr;
    const CScriptField* m_pNetInit = nullptr;
    const CScriptField* m_pNetSpawned = nullptr;
    const CScriptField* m_pNetIsOwner = nullptr;
    const CScriptField* m_pNetIsPlayer = nullptr;
    int32_t m_iOwner;
    bool m_bPendingDeletion = false;
    bool m_bRemoved = false;
    bool m_bLinked = true;
    int32_t m_iIndexedNetId = 0;
    int32_t m_iSpawnPacket = 0;
    bool m_bSpawnPacketKnown = false;
};
