#pragma once

#include "net/ReplicationFields.h"
#include "net/ReplicationWire.h"

#include <cstdint>
#include <vector>

class CGSObject;
class CNetHost;
class CReplicationManager;
class CReplicationSet;
class CReplicationState;

// Writes the replication records of one connection into replication messages of at most its
// capacity, and queues each full message on the connection's link with its channel. The manager
// owns a reliable and an unreliable one. A record never runs past the capacity: when one does not
// fit, the message so far goes out first (an open field-update record is closed with 255 there
// and reopened for the same object in the next message). Main thread.
class CReplicationBuffer
{
public:
    CReplicationBuffer(CReplicationManager& manager, int32_t iCapacity, int32_t iChannel);

    // Messages go to the link of that connection from now on.
    void Begin(size_t connection);
    // Queues the message when it holds a record: the send time in bytes 0-3; the connection's
    // bytes used grow by its length.
    void Flush();
    // Flush, then no link.
    void End();

    // Kind 2 (or kind 1 with the class name, when the class is not yet known to the connection's
    // client; always kind 2 from a client).
    void WriteSpawn(CReplicationState& state, bool bOwner);
    // Kind 3; the second form for an object not made yet.
    void WriteConfirmSpawn(CGSObject& object);
    void WriteConfirmSpawnId(int32_t iObjectId);
    // Kinds 4, 5, 6.
    void WriteObjectRecord(uint8_t uKind, CGSObject& object);
    // Kind 8: an object message (at most 255 bytes).
    void WriteMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pBytes);

    // A field-update record (kind 7) of the object: sets go into it until EndObject, which
    // closes it with 255, or takes it out again when no set was written.
    void BeginObject(CGSObject& object);
    void EndObject();
    CGSObject* GetOpenObject() const { return m_pObject; }
    // A set of the open record; EndSet takes it out again when none of its fields was written.
    void BeginSet(int32_t iIndex, int32_t iFieldCount);
    // Writes field i's value and marks it in the set's mask.
    void MarkField(int32_t i, const SFieldValue& value);
    void EndSet();

    int32_t GetLength() const { return m_iLength; }
    int32_t GetChannel() const { return m_iChannel; }
    bool HasLink() const { return m_pLink != nullptr; }
    // The connection's link is gone: nothing more goes to it.
    void ForgetLink(const CNetHost* pLink);

private:
    bool Room(int32_t iBytes) const { return m_iCapacity - m_iLength >= iBytes; }
    void MakeRoom(int32_t iBytes);
    void PutU8(uint8_t value);
    void PutS32(int32_t value);
    void PutBytes(const uint8_t* pBytes, int32_t iCount);
    void OpenRecord();
    // The open record closed (or taken out), the message sent, and a new record opened for the
    // same object.
    void ContinueInNextMessage();

    CReplicationManager& m_Manager;
    std::vector<uint8_t> m_aData;
    int32_t m_iCapacity;
    int32_t m_iChannel;
    int32_t m_iLength = ReplicationWire::HeaderSize;
    CNetHost* m_pLink = nullptr;
    size_t m_uConnection = 0;

    CGSObject* m_pObject = nullptr;  // of the open field-update record
    int32_t m_iRecordStart = 0;
    bool m_bSetWritten = false;
    int32_t m_iSetIndex = -1;        // of the open set, -1 when none
    int32_t m_iSetFieldCount = 0;
    int32_t m_iSetStart = 0;
    int32_t m_iMaskStart = 0;
    bool m_bFieldWritten = false;
    bool m_bOtherSetsWritten = false;  // before the open set began
    std::vector<uint8_t> m_aMovedSet;  // a set carried whole into the next message
};
