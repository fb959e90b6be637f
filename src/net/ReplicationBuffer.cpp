/*
 * Builds replication messages record by record in one fixed buffer and queues them on the link of
 * the connection chosen with Begin. Short records ask for their room first, which flushes the
 * message so far when they would not fit. A field-update record grows in steps instead:
 * BeginObject, then for each set BeginSet, MarkField and EndSet, and last EndObject. Offsets kept
 * while it is open let an empty set or record be cut off again, and let a set that runs out of
 * room move to the next message.
 */
#include "net/ReplicationBuffer.h"

#include "core/Log.h"
#include "net/ReplicationManager.h"
#include "platform/ByteOrder.h"
#include "script/Script.h"

#include <algorithm>
#include <cstring>

using namespace ReplicationWire;

namespace
{
// What an open record of one set needs in a message of its own: header, kind and id, and 255.
constexpr int32_t RecordOverhead = HeaderSize + ObjectIdRecordSize + 1;
}  // namespace

CReplicationBuffer::CReplicationBuffer(CReplicationManager& manager, int32_t iCapacity, int32_t iChannel)
    : m_Manager(manager), m_aData(size_t(iCapacity)), m_iCapacity(iCapacity), m_iChannel(iChannel)
{
    // A carried set comes out of the message buffer and cannot be longer than it, so this one
    // reservation spares MarkField an allocation.
    m_aMovedSet.reserve(size_t(iCapacity));
}

void CReplicationBuffer::Begin(size_t connection)
{
    m_uConnection = connection;
    // An index past the connection list leaves no link. Records can still be written then, but
    // Flush discards them.
    m_pLink = connection < m_Manager.m_aConnections.size() ? m_Manager.m_aConnections[connection].m_pLink : nullptr;
    m_iLength = HeaderSize;
    m_pObject = nullptr;
    m_iSetIndex = -1;
}

void CReplicationBuffer::Flush()
{
    // The header's bytes are counted from the start and filled in only below, so a length of
    // HeaderSize means that no record was written.
    if (m_iLength <= HeaderSize)
        return;
    WriteF32LE(m_aData.data(), m_Manager.GetSendTime());
    // Bytes are charged to the connection only when the link reports the message queued. The
    // buffer is emptied either way, so nothing is tried again from here.
    if (m_pLink && m_pLink->QueueGameMessage(m_aData.data(), m_iLength, m_iChannel) &&
        m_uConnection < m_Manager.m_aConnections.size())
        m_Manager.m_aConnections[m_uConnection].m_iBytesUsed += m_iLength;
    m_iLength = HeaderSize;
}

void CReplicationBuffer::End()
{
    Flush();
    m_pLink = nullptr;
    m_pObject = nullptr;
    m_iSetIndex = -1;
}

void CReplicationBuffer::ForgetLink(const CNetHost* pLink)
{
    if (m_pLink == pLink)
        m_pLink = nullptr;
}

void CReplicationBuffer::MakeRoom(int32_t iBytes)
{
    // An empty message is not flushed, since that would gain no room.
    if (!Room(iBytes) && m_iLength > HeaderSize)
        Flush();
}

void CReplicationBuffer::PutU8(uint8_t value)
{
    if (Room(1))
        m_aData[size_t(m_iLength++)] = value;
}

void CReplicationBuffer::PutS32(int32_t value)
{
    if (!Room(4))
        return;
    WriteU32LE(m_aData.data() + m_iLength, uint32_t(value));
    m_iLength += 4;
}

void CReplicationBuffer::PutBytes(const uint8_t* pBytes, int32_t iCount)
{
    if (iCount <= 0 || !Room(iCount))
        return;
    std::memcpy(m_aData.data() + m_iLength, pBytes, size_t(iCount));
    m_iLength += iCount;
}

// The trace of each record written ("out SpawnObject(...)") is a line of progress: on the console
// every one, on standard output only with progress echo (a join of thousands of objects says
// several for each in one frame).
void CReplicationBuffer::WriteSpawn(CReplicationState& state, bool bOwner)
{
    CGSObject& object = state.GetObject();
    const CScriptClass* record = object.GetClass();
    const int32_t number = ReplicatedClassNumber(object);
    MakeRoom(RoomForSpawn);
    if (!m_Manager.IsServer() || !record || CReplicationManager::IsClassKnown(*record, m_uConnection))
        PutU8(RecordSpawnObject);
    else
    {
        // The length travels in one byte, so a longer name is cut to 255. For a name of 20 the
        // room asked for is 25 + 20 = 45 bytes; the record takes 2 + 20 for kind, length and name
        // and 11 for the numbers and flags after them, 33 in all.
        const size_t length = std::min<size_t>(record->m_sName.size(), 255);
        MakeRoom(25 + int32_t(length));
        PutU8(RecordNewClass);
        PutU8(uint8_t(length));
        PutBytes(reinterpret_cast<const uint8_t*>(record->m_sName.data()), int32_t(length));
        ConsoleProgressPrintf("out NewClass(%s,id %d,host %d)\n", record->m_sName.c_str(), number, int(m_uConnection));
    }
    PutS32(number);
    PutS32(object.GetObjectNumber());
    PutU8(0);  // role
    PutU8(bOwner ? 1 : 0);
    PutU8(0);  // reserved
    ConsoleProgressPrintf("out SpawnObject(id %d,class %s,class id %d)\n", object.GetObjectNumber(), ReplicatedClassName(object), number);
}

void CReplicationBuffer::WriteConfirmSpawn(CGSObject& object)
{
    MakeRoom(RoomForSmallRecord);
    PutU8(RecordConfirmSpawn);
    PutS32(object.GetObjectNumber());
    ConsoleProgressPrintf("out ConfirmSpawnObject(id %d,class %s, class id %d)\n", object.GetObjectNumber(), ReplicatedClassName(object),
                  ReplicatedClassNumber(object));
}

void CReplicationBuffer::WriteConfirmSpawnId(int32_t iObjectId)
{
    MakeRoom(RoomForSmallRecord);
    PutU8(RecordConfirmSpawn);
    PutS32(iObjectId);
    ConsoleProgressPrintf("out ConfirmSpawnObject(id %d)\n", iObjectId);
}

void CReplicationBuffer::WriteObjectRecord(uint8_t uKind, CGSObject& object)
{
    MakeRoom(RoomForSmallRecord);
    PutU8(uKind);
    PutS32(object.GetObjectNumber());
    // Any kind other than delete or activate is traced as a deactivation, so a new kind needs its
    // own text here.
    const char* format = uKind == RecordDeleteObject ? "out DeleteObject(id %d,class %s)\n"
                         : uKind == RecordActivate   ? "out ActivateObject(id %d,class %s)\n"
                                                     : "out DeactivateObject(id %d,class %s)\n";
    ConsoleProgressPrintf(format, object.GetObjectNumber(), ReplicatedClassName(object));
}

void CReplicationBuffer::WriteMessage(CGSObject& object, uint8_t uId, int32_t iLength, const uint8_t* pBytes)
{
    // Clamped before room is made, so that the room, the length byte and the bytes copied agree. A
    // negative length becomes 0 and sends the message without a payload.
    iLength = std::clamp(iLength, 0, MaxMessagePayload);
    MakeRoom(RoomForSmallRecord + iLength);
    PutU8(RecordObjectMessage);
    PutS32(object.GetObjectNumber());
    PutU8(uId);
    PutU8(uint8_t(iLength));
    PutBytes(pBytes, iLength);
}

void CReplicationBuffer::OpenRecord()
{
    // Kept so that a record which gets no set can be taken back whole, its kind and object id
    // included.
    m_iRecordStart = m_iLength;
    PutU8(RecordUpdateFields);
    PutS32(m_pObject->GetObjectNumber());
    m_bSetWritten = false;
}

void CReplicationBuffer::BeginObject(CGSObject& object)
{
    MakeRoom(RoomForFieldRecord);
    m_pObject = &object;
    m_iSetIndex = -1;
    OpenRecord();
}

void CReplicationBuffer::EndObject()
{
    if (!m_pObject)
        return;
    if (m_bSetWritten)
        PutU8(EndOfSets);
    else
        m_iLength = m_iRecordStart;
    m_pObject = nullptr;
    m_iSetIndex = -1;
}

void CReplicationBuffer::ContinueInNextMessage()
{
    // The closing 255 has its room because MarkField writes a value only when one more byte is
    // left after it. Flush starts the buffer over, so the offsets of a set that was open are stale
    // afterwards and the caller has to set them anew.
    CGSObject* object = m_pObject;
    if (m_bSetWritten)
        PutU8(EndOfSets);
    else
        m_iLength = m_iRecordStart;
    Flush();
    m_pObject = object;
    OpenRecord();
}

void CReplicationBuffer::BeginSet(int32_t iIndex, int32_t iFieldCount)
{
    if (!m_pObject)
        return;
    if (!Room(RoomForFieldRecord))
        ContinueInNextMessage();
    m_iSetIndex = iIndex;
    m_iSetFieldCount = iFieldCount;
    m_iSetStart = m_iLength;
    // Noted before this set adds anything: if the set is taken out again, this tells whether the
    // record still holds others.
    m_bOtherSetsWritten = m_bSetWritten;
    PutU8(uint8_t(iIndex));
    m_iMaskStart = m_iLength;
    // The mask goes in as zeros ahead of the values, and MarkField sets its bits in place as
    // values are appended.
    for (int32_t i = 0; i < MaskBytes(iFieldCount); ++i)
        PutU8(0);
    m_bFieldWritten = false;
}

void CReplicationBuffer::MarkField(int32_t i, const SFieldValue& value)
{
    // The mask tells which fields follow, not their order: the values lie in the order of the
    // calls.
    if (!m_pObject || m_iSetIndex < 0 || i < 0 || i >= m_iSetFieldCount)
        return;
    // The value and the record's closing 255 must fit (a set's fields are not all the same size).
    const int32_t need = std::max(RoomForFieldRecord, value.m_iWireSize + 1);
    if (!Room(need))
    {
        // A set is carried whole into the next message when it fits there: a set split over two
        // messages of one send time would lose its second half to the receiver's newer-than test.
        const int32_t setBytes = m_iLength - m_iSetStart;
        // The set so far and the new value must fit behind a fresh header and record start. Taking
        // a capacity of 1000 and an overhead of 10, a set of 300 bytes that needs 20 more is
        // carried, as 320 <= 990; one of 980 is not, as 1000 > 990.
        const bool carry = setBytes + need <= m_iCapacity - RecordOverhead;
        // The set leaves this message when it is carried, or when it is only an index and an empty
        // mask. One that is too large and already holds a field stays, and is closed along with
        // this record.
        if (carry || !m_bFieldWritten)
        {
            if (carry)
                m_aMovedSet.assign(m_aData.begin() + m_iSetStart, m_aData.begin() + m_iLength);
            m_iLength = m_iSetStart;
            m_bSetWritten = m_bOtherSetsWritten;
        }
        // Kept as a distance because the set will start elsewhere: with the set at 200 and its
        // mask at 201 it is 1, so a set moved to 20 has its mask at 21.
        const int32_t maskOffset = m_iMaskStart - m_iSetStart;
        ContinueInNextMessage();
        if (carry)
        {
            m_iSetStart = m_iLength;
            PutBytes(m_aMovedSet.data(), int32_t(m_aMovedSet.size()));
            m_iMaskStart = m_iSetStart + maskOffset;
            // OpenRecord has cleared the flag, but the moved set may bring fields with it. It is
            // the first set of the new record, so there are no others to remember.
            m_bSetWritten = m_bFieldWritten;
            m_bOtherSetsWritten = false;
        }
        else
        {
            // Too large for any message: the rest of the set follows in the next one.
            const int32_t index = m_iSetIndex;
            // The index is repeated with a new zero mask of the same size, so the fields still to
            // come keep their own numbers and bits.
            BeginSet(index, m_iSetFieldCount);
        }
    }
    // Tested again because even a fresh message may be too small for the value. It is then left
    // out and its mask bit stays clear, so mask and values still agree.
    if (!Room(value.m_iWireSize + 1))
        return;
    PutBytes(value.m_aWire.data(), value.m_iWireSize);
    // Field 10 belongs to mask byte 10 / 8 = 1, with FirstMaskBit shifted right by 10 % 8 = 2.
    m_aData[size_t(m_iMaskStart + i / 8)] |= uint8_t(FirstMaskBit >> (i % 8));
    m_bFieldWritten = true;
    m_bSetWritten = true;
}

void CReplicationBuffer::EndSet()
{
    if (m_iSetIndex < 0)
        return;
    if (!m_bFieldWritten)
    {
        m_iLength = m_iSetStart;
        m_bSetWritten = m_bOtherSetsWritten;
    }
    m_iSetIndex = -1;
}
