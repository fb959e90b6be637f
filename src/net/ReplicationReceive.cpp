// The receive side of replication: the record parser and what each record does. The trace of
// each record taken ("in CreateObject(...)") is a line of progress: on the console every one, on
// standard output only with progress echo, as a join of thousands of objects says several for
// each in one frame; a line that says something went wrong goes to standard output as well.
#include "net/ReplicationManager.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ReplicationWire;

namespace
{
// Packet numbers grow by one a packet from 1 and are compared as serial numbers: whether a was
// sent before b on the same link.
bool PacketBefore(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)) < 0; }

// A class name from the wire, printable for the log.
std::string Printable(std::span<const uint8_t> name)
{
    std::string text(name.begin(), name.end());
    // Control characters and DEL become '?', so a name cannot break a log line: "Ab\nC" is logged
    // as "Ab?C". Bytes from 0x80 up stay as they are.
    for (char& c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            c = '?';
    return text;
}

// The part that RecordNewClass and RecordSpawnObject have in common; a new class record only puts
// a length byte and a name in front of it.
struct SSpawnBody
{
    int32_t m_iClassNumber = 0;
    int32_t m_iObjectId = 0;
    uint8_t m_uRole = 0;
    uint8_t m_uOwner = 0;
};

// Reads the members in wire order, 4 + 4 + 1 + 1 bytes and one more that is skipped. It does not
// test for a short message itself: the caller must check reader.Failed() before it uses the
// result.
SSpawnBody ReadSpawnBody(CByteReader& reader)
{
    SSpawnBody body;
    body.m_iClassNumber = reader.ReadS32();
    body.m_iObjectId = reader.ReadS32();
    body.m_uRole = reader.ReadU8();
    body.m_uOwner = reader.ReadU8();
    // Still has to be consumed, or the next record's kind would be read one byte too early.
    reader.ReadU8();  // reserved
    return body;
}
}  // namespace

// Removes the waiting records of one connection that pick chooses and returns how many. Records
// that stay keep their order. When both taken and takenBytes are given, the removed records are
// appended to them, also in order, with their bytes laid end to end.
template <class TPick>
size_t CReplicationManager::DropWaiting(size_t connection, TPick pick, std::vector<SWaiting>* taken,
                                        std::vector<uint8_t>* takenBytes)
{
    // One pass: what stays moves up over what leaves, bytes and entries alike.
    size_t dropped = 0;
    size_t kept = 0;
    // Entries hold no offset: a record's place in m_aWaitingBytes is the sum of the sizes before
    // it, so both arrays must keep the same order. With sizes 10, 20, 30 and the second dropped,
    // the third is read at 30 and written at 10.
    size_t read = 0;
    size_t written = 0;
    for (size_t i = 0; i < m_aWaiting.size(); ++i)
    {
        const SWaiting waiting = m_aWaiting[i];
        const size_t size = waiting.m_uSize;
        if (waiting.m_uConnection == connection && pick(waiting))
        {
            // The count covers the records of an object over every connection. It is erased on
            // reaching 0, so that contains() tells whether anything waits for the id.
            if (auto counted = m_WaitingById.find(waiting.m_iObjectId);
                counted != m_WaitingById.end() && --counted->second == 0)
                m_WaitingById.erase(counted);
            if (taken && takenBytes)
            {
                // Copied out before the loop goes on, as the next record that stays is moved over
                // these bytes.
                taken->push_back(waiting);
                takenBytes->insert(takenBytes->end(), m_aWaitingBytes.begin() + ptrdiff_t(read),
                                   m_aWaitingBytes.begin() + ptrdiff_t(read + size));
            }
            ++dropped;
        }
        else
        {
            // Source and target may overlap when the gap is smaller than the record, hence
            // memmove. Until the first drop both offsets are equal and nothing needs moving.
            if (written != read)
                std::memmove(m_aWaitingBytes.data() + written, m_aWaitingBytes.data() + read, size);
            m_aWaiting[kept++] = waiting;
            written += size;
        }
        read += size;
    }
    m_aWaiting.resize(kept);
    m_aWaitingBytes.resize(written);
    // What a burst made room for is given back once nothing waits.
    if (m_aWaiting.empty() && m_aWaitingBytes.capacity() > size_t(ReceiveCapacity))
    {
        m_aWaiting.shrink_to_fit();
        m_aWaitingBytes.shrink_to_fit();
    }
    return dropped;
}

// DropWaiting narrowed to one object; pick sees only that object's records from this connection.
template <class TPick>
size_t CReplicationManager::DropWaitingOf(size_t connection, int32_t iObjectId, TPick pick)
{
    // Most objects have nothing waiting: what waits for others is not walked for them.
    if (!m_WaitingById.contains(iObjectId))
        return 0;
    return DropWaiting(connection,
                       [&](const SWaiting& waiting) { return waiting.m_iObjectId == iObjectId && pick(waiting); });
}

// Takes one message: the sender's time, then records back to back, each starting with its kind.
// Records carry no total length, so one that cannot be read through ends the message, while one
// that is merely ignored is first read to its end. It calls itself through CreateObjectFromSpawn
// and HandOverWaiting, which feed kept records back in as messages of their own.
void CReplicationManager::CheckIncomingData(const uint8_t* pData, int32_t iSize, size_t connection, int32_t iPacket,
                                            uint16_t uPlace)
{
    // The index is checked against the size before the connection is looked at. A message of just
    // a header passes and does nothing.
    if (!pData || iSize < HeaderSize || connection >= m_aConnections.size() || m_aConnections[connection].m_bBroken)
        return;
    CWalk walk(*this);
    CByteReader reader(pData, size_t(iSize));
    const float time = reader.ReadF32();
    // Every record of the message shares this order. A record kept for later is stored with the
    // same time, packet and place, so it is judged then as it would have been on arrival.
    const SSendOrder order {time, iPacket, uPlace};
    const int32_t sender = m_aConnections[connection].m_iClientId;
    while (!reader.Failed() && reader.Position() < size_t(iSize))
    {
        // A connection dropped by Java meanwhile, or whose link ends, takes nothing more.
        if (connection >= m_aConnections.size() || m_aConnections[connection].m_bGone ||
            m_aConnections[connection].m_bBroken)
            return;
        // Points at the kind byte, because a record that has to wait is copied from there and
        // parsed again from its kind.
        const size_t recordStart = reader.Position();
        const uint8_t kind = reader.ReadU8();
        switch (kind)
        {
        case RecordNewClass:
        case RecordSpawnObject:
        {
            std::span<const uint8_t> name;
            if (kind == RecordNewClass)
                name = reader.ReadSpan(reader.ReadU8());
            // Read before the server test below, so that an ignored spawn still leaves the reader
            // at the next record: the break leaves the switch, not the loop.
            const SSpawnBody body = ReadSpawnBody(reader);
            if (reader.Failed())
                return;
            // Spawns go from servers to clients only.
            if (m_bServer)
                break;
            if (kind == RecordNewClass)
            {
                const std::string text = Printable(name);
                ConsoleProgressPrintf("in NewClass(%s)\n", text.c_str());
                // The lookup takes the bytes as they came, not the printable text. A name with a
                // zero byte inside is not looked up, as c_str() would cut it there and "Foo\0Bar"
                // would find Foo.
                const std::string exact(name.begin(), name.end());
                CScriptClass* named = exact.find('\0') == std::string::npos ? FindScriptClass(exact.c_str()) : nullptr;
                if (named)
                {
                    ConsoleProgressPrintf("register NewClass(id %d)\n", body.m_iClassNumber);
                    // Ties the server's number to the local class. Later RecordSpawnObject records
                    // bring just the number, and the lookup below finds the class by it.
                    named->m_iReplicationClassNumber = body.m_iClassNumber;
                }
            }
            CScriptManager* host = CScriptManager::Instance();
            CScriptClass* record = host ? host->FindClassByReplicationId(body.m_iClassNumber) : nullptr;
            ConsoleProgressPrintf("in CreateObject(id %d, class %s, class id %d)\n", body.m_iObjectId,
                          record ? record->m_sName.c_str() : "unknown", body.m_iClassNumber);
            // Without a class there is nothing to create, and the spawn is passed over without a
            // confirmation. The records after it are still taken.
            if (!record || body.m_iClassNumber == -1)
                break;
            // The question also changes state: when the spawn is newer than a remembered delete,
            // WasDeletedSince forgets that delete.
            if (!WasDeletedSince(body.m_iObjectId, order))
                CreateObjectFromSpawn(record, body.m_iObjectId, body.m_uRole, body.m_uOwner, connection, iPacket);
            else if (SGone* gone = FindGone(body.m_iObjectId); gone && !gone->m_pClass)
                gone->m_pClass = record;  // its stale field updates can be read over now
            break;
        }
        case RecordConfirmSpawn:
        {
            const int32_t id = reader.ReadS32();
            if (reader.Failed())
                return;
            // Only a server waits for confirmations.
            if (!m_bServer)
                break;
            // A confirmation for an object that has gone in the meantime is dropped without a
            // word.
            if (CGSObject* object = FindObjectByNetId(id))
            {
                ConsoleProgressPrintf("in ConfirmCreateObject(id %d, class %s, class id %d, host %d)\n", id, ReplicatedClassName(*object),
                              ReplicatedClassNumber(*object), sender);
                OnConfirmSpawn(*object, connection);
            }
            break;
        }
        case RecordDeleteObject:
        case RecordActivate:
        case RecordDeactivate:
        {
            const int32_t id = reader.ReadS32();
            if (reader.Failed())
                return;
            if (m_bServer)
                break;
            if (kind == RecordDeleteObject)
            {
                DeleteFromRecord(id, order, connection);
                break;
            }
            // With no object under the id, the record waits for the spawn. If there is no room
            // left, KeepWaiting marks the link broken, and the test at the top of the loop ends
            // the message before the next record.
            CGSObject* object = FindObjectByNetId(id);
            if (object && kind == RecordActivate)
            {
                ConsoleProgressPrintf("in ActivateObject(id %d, class %s, class id %d)\n", id, ReplicatedClassName(*object),
                              ReplicatedClassNumber(*object));
                object->NetActivate();
            }
            else if (object)
            {
                ConsoleProgressPrintf("in DeactivateObject(id %d, class %s, class id %d)\n", id, ReplicatedClassName(*object),
                              ReplicatedClassNumber(*object));
                object->NetDeactivate();
            }
            else
                KeepWaiting(id, connection, order, pData + recordStart, ObjectIdRecordSize, kind);
            break;
        }
        case RecordUpdateFields:
        {
            const int32_t id = reader.ReadS32();
            if (reader.Failed())
                return;
            if (CGSObject* object = FindObjectByNetId(id))
            {
                // A client's fields reach only the objects that client owns.
                const bool apply = !m_bServer || object->GetReplicationState()->GetOwner() == sender;
                // ReadSets runs even when nothing may be applied, since walking the fields is the
                // way to find the record's end. If it fails, the start of the next record is
                // unknown.
                if (!object->GetClass() || !ReadSets(*object->GetClass(), object, reader, order, connection, apply))
                    return;
                break;
            }
            // The record's length depends on the object's class: without it the rest of the
            // message cannot be read.
            SGone* gone = m_bServer ? nullptr : FindGone(id);
            // Null on a server, where gone is null too. An update for an object the server does
            // not have therefore ends the message in the branch below.
            const CScriptClass* record = gone ? gone->m_pClass : nullptr;
            if (m_bServer || (gone && SentBeforeItWent(*gone, iPacket)))
            {
                // For an object that has gone: read over when its class is known.
                if (!record || !ReadSets(*record, nullptr, reader, order, connection, false))
                    return;
                break;
            }
            if (record)
            {
                // Sent after the object's delete, for the object spawned again: the record waits.
                if (!ReadSets(*record, nullptr, reader, order, connection, false))
                    return;
                // ReadSets has just walked the record, so the reader's position gives its exact
                // length, and the loop can go on with the record after it.
                KeepWaiting(id, connection, order, pData + recordStart, reader.Position() - recordStart, kind);
                break;
            }
            // The class is not known yet: the rest of the message waits with the record.
            KeepWaiting(id, connection, order, pData + recordStart, size_t(iSize) - recordStart, kind);
            return;
        }
        case RecordObjectMessage:
        {
            const int32_t id = reader.ReadS32();
            const uint8_t messageId = reader.ReadU8();
            const uint8_t length = reader.ReadU8();
            std::span<const uint8_t> bytes = reader.ReadSpan(length);
            if (reader.Failed())
                return;
            // The line is said on a server or when the record is stale. A kept record is not lost
            // yet, and for a full queue BreakLink has its own line.
            if (CGSObject* object = FindObjectByNetId(id))
                DeliverMessage(*object, messageId, length, bytes.data(), time, sender);
            else if (m_bServer || KeepWaiting(id, connection, order, pData + recordStart,
                                              reader.Position() - recordStart, kind) == WaitStale)
                m_Lines.SayFor(Now(), CNetLogLines::ToConsole, "message not delivered " + PeerName(connection),
                               "[CReplicationBuffer::CheckIncomingData()] Obiekt o id %d nie znaleziony! Komunikat %d "
                               "(len %d) nie bedzie obsluzony!\n",
                               id, messageId, length);
            break;
        }
        // The length of an unknown kind is unknown too, so the rest of the message is given up.
        default:
            return;
        }
    }
}

// Handles a delete on a client. An object spawned by a later packet stays; any other object found
// is destroyed and remembered as gone; for an id without an object the delete itself is
// remembered, so that a late spawn can be measured against it.
void CReplicationManager::DeleteFromRecord(int32_t iObjectId, const SSendOrder& order, size_t connection)
{
    const int32_t iPacket = order.m_iPacket;
    if (CGSObject* object = FindObjectByNetId(iObjectId))
    {
        // With a spawn from packet 12 and a delete from packet 9, the delete was meant for an
        // earlier object under the same id.
        CReplicationState* state = object->GetReplicationState();
        // Sent before the spawn of the copy we have: that spawn overtook it, the copy stays.
        if (state && state->HasSpawnPacket() && PacketBefore(iPacket, state->GetSpawnPacket()))
        {
            ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] delete of object id %d sent before its spawn: "
                          "the object stays\n",
                          iObjectId);
            return;
        }
        ConsoleProgressPrintf("in DeleteObject(id %d, class %s, class id %d) : \n", iObjectId, ReplicatedClassName(*object),
                      ReplicatedClassNumber(*object));
        // Fetched while the object still exists. The class is needed after its destruction to read
        // over field updates that are still on their way.
        const CScriptClass* record = object->GetClass();
        RemoveAndDestroy(*object);
        RememberGone(iObjectId, iPacket, record, false);
        return;
    }
    m_Lines.SayFor(Now(), CNetLogLines::ToConsole, "delete not found " + PeerName(connection),
                   "[CReplicationBuffer::CheckIncomingData()] Obiekt do skasowania o id %d nie znaleziony\n", iObjectId);
    // Reliable packets may overtake each other: the spawn this delete follows may still be on its
    // way, and must not bring the object back when it comes.
    RememberDeleted(iObjectId, order);
    // The class learned earlier is carried into the new entry; without it, a late field update
    // could not be read over and would cost the rest of its message.
    const SGone* known = FindGone(iObjectId);
    RememberGone(iObjectId, iPacket, known ? known->m_pClass : nullptr, false);
    // What waits for it and was sent before the delete was for the object that is gone.
    const size_t dropped = DropWaitingOf(connection, iObjectId, [&](const SWaiting& waiting) {
        // True for the delete's own packet as well as earlier ones: for a delete in packet 20,
        // records from 18 and 20 go and one from 21 stays for the next spawn.
        return !PacketBefore(iPacket, waiting.m_iPacket);
    });
    if (dropped)
        ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] %zu records waiting for object id %d dropped: the "
                      "object was deleted\n",
                      dropped, iObjectId);
}

// --- Records waiting for their objects -----------------------------------------------------------

CReplicationManager::EWait CReplicationManager::KeepWaiting(int32_t iObjectId, size_t connection,
                                                            const SSendOrder& order, const uint8_t* pRecords,
                                                            size_t uSize, int kind)
{
    if (m_bServer)
        return WaitStale;
    if (const SGone* gone = FindGone(iObjectId); gone && SentBeforeItWent(*gone, order.m_iPacket))
        return WaitStale;
    // Each record is stored as a small message with a header of its own, so that HandOverWaiting
    // can pass it to CheckIncomingData unchanged.
    const size_t bytes = size_t(HeaderSize) + uSize;
    // Both limits are tested before anything is touched, so a refused record leaves the entries,
    // the counts and the bytes in step.
    if (m_aWaiting.size() >= MaxWaitingRecords || m_aWaitingBytes.size() + bytes > MaxWaitingBytes)
    {
        BreakLink(connection, iObjectId, kind);
        return WaitFull;
    }
    m_aWaiting.push_back({iObjectId, uint32_t(connection), order.m_iPacket, uint32_t(bytes), order.m_uPlace});
    ++m_WaitingById[iObjectId];
    const size_t at = m_aWaitingBytes.size();
    // This may move the buffer, so pRecords must not point into m_aWaitingBytes. HandOverWaiting
    // keeps to that by parsing from a vector of its own.
    m_aWaitingBytes.resize(at + bytes);
    WriteF32LE(m_aWaitingBytes.data() + at, order.m_fTime);
    std::copy(pRecords, pRecords + uSize, m_aWaitingBytes.begin() + ptrdiff_t(at + size_t(HeaderSize)));
    return WaitKept;
}

void CReplicationManager::BreakLink(size_t connection, int32_t iObjectId, int kind)
{
    CReplicationConnection& peer = m_aConnections[connection];
    // Several records may fail to find room; the line is logged and the link broken for the first
    // of them.
    if (peer.m_bBroken)
        return;
    // CheckIncomingData tests this flag on entry and before each record, so nothing more is taken
    // from this peer even when it has no link object to break.
    peer.m_bBroken = true;
    CrashLogPrintf("[CReplicationBuffer::CheckIncomingData()] record %d of object id %d cannot wait for the object's "
                   "spawn: %zu records (%zu bytes) wait already, at most %zu (%zu bytes) may; the link to %s ends\n",
                   kind, iObjectId, m_aWaiting.size(), m_aWaitingBytes.size(), MaxWaitingRecords, MaxWaitingBytes,
                   PeerName(connection).c_str());
    if (peer.m_pLink)
        peer.m_pLink->Break("more records came for objects not spawned yet than may wait");
}

// Also goes into the strings given to SayFor, where it keeps the lines about one client apart from
// those about another. An index past the end gives "client -1".
std::string CReplicationManager::PeerName(size_t connection) const
{
    if (!m_bServer)
        return "the server";
    return "client " + std::to_string(connection < m_aConnections.size() ? m_aConnections[connection].m_iClientId : -1);
}

// Replays what waited for an object, in the order it came. The object must already be findable by
// its id, or its records would go straight back to waiting.
void CReplicationManager::HandOverWaiting(int32_t iObjectId, size_t connection)
{
    if (!m_WaitingById.contains(iObjectId))
        return;
    // Taken out first: handing over may add records of other objects, or this one's again.
    std::vector<SWaiting> mine;
    std::vector<uint8_t> bytes;
    DropWaiting(connection, [iObjectId](const SWaiting& waiting) { return waiting.m_iObjectId == iObjectId; }, &mine,
                &bytes);
    size_t at = 0;
    for (const SWaiting& waiting : mine)
    {
        // The object is looked up again for each record, since an earlier one may have removed it:
        // a kept rest of a message can contain a delete.
        CheckIncomingData(bytes.data() + at, int32_t(waiting.m_uSize), waiting.m_uConnection, waiting.m_iPacket,
                          waiting.m_uPlace);
        at += waiting.m_uSize;
    }
}

// Drops what waits on one connection, for whatever object; records from other connections stay.
void CReplicationManager::DropAllWaiting(size_t connection, const char* sWhy)
{
    const size_t dropped = DropWaiting(connection, [](const SWaiting&) { return true; });
    if (dropped)
        ConsolePrintf("[CReplicationManager] %zu records waiting for objects not spawned yet "
                      "dropped: %s\n",
                      dropped, sWhy);
}

CReplicationManager::SGone* CReplicationManager::FindGone(int32_t iObjectId)
{
    return m_Gone.Find(iObjectId);
}

void CReplicationManager::RememberGone(int32_t iObjectId, int32_t iPacket, const CScriptClass* pClass, bool bHere)
{
    m_Gone.Remember({iObjectId, iPacket, pClass, bHere});
}

// Tells whether a record is stale for an object that has gone. For a delete from the peer, packet
// 7 is stale against a delete in packet 9, while packets 9 and 10 are not.
bool CReplicationManager::SentBeforeItWent(const SGone& gone, int32_t iPacket) const
{
    // Deleted here by Java: the server goes on sending until it deletes or spawns it again.
    return gone.m_bHere || PacketBefore(iPacket, gone.m_iPacket);
}

void CReplicationManager::NoteDeletedHere(CGSObject& object)
{
    // The packet number 0 is a filler: with bHere set, SentBeforeItWent answers before it compares
    // numbers. The class is kept so that updates the server still sends can be read over.
    if (!m_bServer)
        RememberGone(object.GetObjectNumber(), 0, object.GetClass(), true);
}

// Reads sets up to EndOfSets: a set index, a mask with one bit per field, then the values of the
// marked fields. With a null object or bApply false it just moves the reader past them. False
// means the end of the record could not be found; fields applied before that point stay applied.
bool CReplicationManager::ReadSets(const CScriptClass& record, CGSObject* object, CByteReader& reader,
                                   const SSendOrder& order, size_t connection, bool bApply)
{
    CReplicationState* state = object ? object->GetReplicationState() : nullptr;
    if (object && !state)
        return false;
    for (;;)
    {
        const uint8_t index = reader.ReadU8();
        if (reader.Failed())
            return false;
        if (index == EndOfSets)
            return true;
        // The set tells how long the mask is and which fields follow, so an unknown index cannot
        // be skipped.
        const CReplicationSet* set = record.GetReplicationSet(index);
        if (!set)
            return false;
        const int32_t count = int32_t(set->m_aEntries.size());
        std::span<const uint8_t> mask = reader.ReadSpan(size_t(MaskBytes(count)));
        if (reader.Failed())
            return false;
        // Stays null when the record is only read over or no set record exists for this
        // connection, and then no field applies.
        std::vector<SSendOrder>* applied = nullptr;
        if (bApply && state)
            if (CReplicationSetRecord* setRecord = state->GetSetRecord(connection, index))
                applied = &setRecord->m_aLastApplied;
        for (int32_t i = 0; i < count; ++i)
        {
            // Field 0 has FirstMaskBit of the first byte, and later fields the bits below it:
            // field 10 is in byte 1, at FirstMaskBit >> 2. An unmarked field has no value in the
            // record.
            if (!(mask[size_t(i / 8)] & (FirstMaskBit >> (i % 8))))
                continue;
            // Sent after the last value of this field of this object from this peer.
            const bool applies = applied && size_t(i) < applied->size() && order.IsNotBefore((*applied)[size_t(i)]);
            const CScriptField* field = set->m_aEntries[size_t(i)];
            if (!field)
                return false;
            SRefusedValue refused;
            // Called for stale values too, because their bytes have to be consumed before the next
            // field can be read.
            const EFieldRead read = ReadAndApplyField(*field, object, m_Access, reader, applies, refused);
            if (read == FieldCut)
                return false;
            if (read == FieldRefused)
            {
                SayRefused(*object, *field, refused, connection);
                continue;
            }
            // Noted per field and only after the value went in. A refused value leaves the old
            // order standing, so it does not shut out another value that arrives late.
            if (applies)
                (*applied)[size_t(i)] = order;
        }
    }
}

void CReplicationManager::SayRefused(CGSObject& object, const CScriptField& field, const SRefusedValue& refused,
                                     size_t connection)
{
    // Printed as %g prints them: nan, inf, -inf.
    std::string numbers;
    for (int32_t i = 0; i < refused.m_iCount; ++i)
    {
        char number[32];
        // Joins the values with commas, as in "1, nan". A float printed by %g takes far less than
        // the 32 characters, separator included.
        snprintf(number, sizeof number, "%s%g", i ? ", " : "", double(refused.m_afValue[i]));
        numbers += number;
    }
    m_Lines.SayFor(Now(), CNetLogLines::ToCrashLog, "field refused " + PeerName(connection),
                   "[CReplicationBuffer::CheckIncomingData()] field %s of object id %d (class %s) from %s refused: "
                   "(%s) is not a value a native takes; the rest of the record is applied\n",
                   field.m_sName.c_str(), object.GetObjectNumber(), ReplicatedClassName(object),
                   PeerName(connection).c_str(), numbers.c_str());
}

// Keeps one entry per object, with the latest delete's order, so that deletes arriving out of
// order cannot move it back.
void CReplicationManager::RememberDeleted(int32_t iObjectId, const SSendOrder& order)
{
    for (SDeleted& deleted : m_aDeletedEarly)
        if (deleted.m_iObjectId == iObjectId)
        {
            if (order.IsNotBefore(deleted.m_Order))
                deleted.m_Order = order;
            return;
        }
    // At the limit the entry at the front makes room. A late spawn of that object would then no
    // longer be held back by this list.
    if (m_aDeletedEarly.size() >= MaxDeletedEarly)
        m_aDeletedEarly.erase(m_aDeletedEarly.begin());
    m_aDeletedEarly.push_back({iObjectId, order});
}

// Answers whether a spawn is older than a remembered delete of the same id. On true the entry
// stays, so a further stale spawn is refused as well.
bool CReplicationManager::WasDeletedSince(int32_t iObjectId, const SSendOrder& order)
{
    for (auto deleted = m_aDeletedEarly.begin(); deleted != m_aDeletedEarly.end(); ++deleted)
        if (deleted->m_iObjectId == iObjectId)
        {
            // A spawn sent before the delete is stale; one sent after it (in a paused game, with
            // the same time) is the object back.
            if (!order.IsNotBefore(deleted->m_Order))
            {
                ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] Obiekt o id %d skasowany przed utworzeniem\n",
                              iObjectId);
                return true;
            }
            // The delete has done its work once a newer spawn arrives. The erase invalidates the
            // iterator, so the loop is left at once.
            m_aDeletedEarly.erase(deleted);
            return false;
        }
    return false;
}

void CReplicationManager::CreateObjectFromSpawn(CScriptClass* record, int32_t iObjectId, uint8_t uRole,
                                                uint8_t uOwner, size_t connection, int32_t iPacket)
{
    // A spawn of an object this side already has changes nothing, but for a delete that it
    // overtook: that delete was of the object before this spawn.
    if (CGSObject* existing = FindObjectByNetId(iObjectId))
    {
        CReplicationState* state = existing->GetReplicationState();
        // Keeps the latest spawn packet. After spawns from packets 5 and 9 the copy holds 9, and a
        // delayed delete from packet 7 leaves it alone.
        if (!m_bServer && state && (!state->HasSpawnPacket() || PacketBefore(state->GetSpawnPacket(), iPacket)))
            state->SetSpawnPacket(iPacket);
        return;
    }
    // The confirmation is written before the object is made, so it goes out even if creation fails
    // below. A repeated spawn has returned above and is not confirmed again.
    if (!m_bServer)
    {
        PrepareForSpawn();
        m_Reliable.Begin(0);
        m_Reliable.WriteConfirmSpawnId(iObjectId);
        m_Reliable.End();
    }
    CGSObject* object = m_Access.CreateSpawnedObject(record);
    if (!object)
    {
        // No object will take these records, and left in place they would go on using up the room
        // that KeepWaiting limits.
        const size_t dropped = DropWaitingOf(connection, iObjectId, [](const SWaiting&) { return true; });
        if (dropped)
            ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] %zu records waiting for object id %d dropped: the "
                          "object could not be made\n",
                          dropped, iObjectId);
        return;
    }
    object->SetLevel(&m_Level);
    object->SetObjectNumber(iObjectId);
    // The id belongs to a live object again. This comes before InitObject, which may delete the
    // object, so that an entry made by such a delete is not wiped out.
    m_Gone.Forget(iObjectId);
    if (CReplicationState* state = AddObject(*object, uOwner))
    {
        if (!m_bServer)
            state->SetSpawnPacket(iPacket);
        if (connection < state->GetClientCount())
        {
            CReplicationClientRecord& client = state->GetClient(connection);
            client.m_bSpawned = true;
            client.m_bNetInit = false;
            client.m_iRole = uRole;
            // A client's copy exists because of the spawn, so it needs no confirmation. On a
            // server OnConfirmSpawn sets this.
            client.m_bNetSpawned = !m_bServer;
        }
    }
    // The object starts deactivated. This has to come before the waiting records are handed over,
    // or it would undo an activation among them.
    object->NetDeactivate();
    object->InitObject();
    if (m_bServer)
        return;
    // What came for it before its spawn, now that it is here (unless InitObject deleted it).
    if (FindObjectByNetId(iObjectId) == object)
    {
        // Must run before the hand-over: waiting field updates would overwrite the starting values
        // it looks at.
        SayNonZeroStarts(*object);
        HandOverWaiting(iObjectId, connection);
    }
    else if (const size_t dropped =
                 DropWaitingOf(connection, iObjectId, [](const SWaiting&) { return true; }))
        ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] %zu records waiting for object id %d dropped: the "
                      "object was deleted\n",
                      dropped, iObjectId);
}

// Warns about replicated fields whose value in a fresh copy is not zero, once per field and class,
// however many objects are spawned.
void CReplicationManager::SayNonZeroStarts(CGSObject& object)
{
    CScriptClass* record = object.GetClass();
    if (!record)
        return;
    const int32_t sets = int32_t(record->GetReplicationSetCount());
    // A field may be in several sets. If one of them has ModeAlways, the warning does not apply to
    // it, even though it is found here through another set.
    const auto inAlwaysSet = [&](const CScriptField* field)
    {
        for (int32_t s = 0; s < sets; ++s)
        {
            const CReplicationSet& set = *record->GetReplicationSet(s);
            if ((set.m_iMode & CReplicationSet::ModeAlways) &&
                std::find(set.m_aEntries.begin(), set.m_aEntries.end(), field) != set.m_aEntries.end())
                return true;
        }
        return false;
    };
    for (int32_t s = 0; s < sets; ++s)
    {
        const CReplicationSet& set = *record->GetReplicationSet(s);
        if (set.m_iMode & CReplicationSet::ModeAlways)
            continue;
        for (const CScriptField* field : set.m_aEntries)
        {
            char shown[32];
            // The null test must come first, and HoldsOtherThanZero before the warning, as it
            // fills shown. The search through all sets is left to the end, for fields that passed
            // everything else.
            if (!field ||
                std::find(record->m_aNonZeroStartsSaid.begin(), record->m_aNonZeroStartsSaid.end(), field) !=
                    record->m_aNonZeroStartsSaid.end() ||
                !HoldsOtherThanZero(*field, object, shown, sizeof shown) || inAlwaysSet(field))
                continue;
            // The server sends a field only when it differs from what it sent last, which starts at
            // 0 for every copy: its 0 never comes, and the copy keeps its own start for good.
            record->m_aNonZeroStartsSaid.push_back(field);
            const char* zero = ZeroOfJavaType(field->m_iTypeIndex);
            CrashLogPrintf("WARNING: a client's copy of %s starts its replicated field %s at %s, not %s: a set made by "
                           "NewReplicationSet or NewReplicationSetReliable sends a field only when it differs from the "
                           "value last sent, which is %s for a new copy, so while the server's %s is %s this copy keeps "
                           "%s; start %s at %s, or put it in a set made by NewReplicationSetAlways\n",
                           record->m_sName.c_str(), field->m_sName.c_str(), shown, zero, zero, field->m_sName.c_str(),
                           zero, shown, field->m_sName.c_str(), zero);
        }
    }
}

// Runs on a server when a client reports that it has the object. A connection with no client
// record in the state is ignored.
void CReplicationManager::OnConfirmSpawn(CGSObject& object, size_t connection)
{
    CReplicationState* state = object.GetReplicationState();
    if (!state || connection >= state->GetClientCount())
        return;
    CReplicationClientRecord& client = state->GetClient(connection);
    client.m_bNetSpawned = true;
    client.m_bNetInit = true;
    if (CScriptClass* record = object.GetClass())
    {
        // The slots must reach the index before it is written: connection 3 needs 4 of them. The
        // flag belongs to the class, so one confirmed object sets it for all objects of that class
        // on this connection.
        record->EnsureClientSlots(connection + 1);
        record->ClientFlags()[connection] = 1;
    }
}
