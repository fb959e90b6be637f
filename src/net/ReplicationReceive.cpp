// The receive side of replication: the record parser and what each record does.
#include "net/ReplicationManager.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <string>

using namespace ReplicationWire;

namespace
{
// A class name from the wire, printable for the log.
std::string Printable(std::span<const uint8_t> name)
{
    std::string text(name.begin(), name.end());
    for (char& c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F)
            c = '?';
    return text;
}

struct SSpawnBody
{
    int32_t m_iClassNumber = 0;
    int32_t m_iObjectId = 0;
    uint8_t m_uRole = 0;
    uint8_t m_uOwner = 0;
};

SSpawnBody ReadSpawnBody(CByteReader& reader)
{
    SSpawnBody body;
    body.m_iClassNumber = reader.ReadS32();
    body.m_iObjectId = reader.ReadS32();
    body.m_uRole = reader.ReadU8();
    body.m_uOwner = reader.ReadU8();
    reader.ReadU8();  // reserved
    return body;
}
}  // namespace

void CReplicationManager::CheckIncomingData(const uint8_t* pData, int32_t iSize, size_t connection)
{
    if (!pData || iSize < HeaderSize || connection >= m_aConnections.size())
        return;
    CWalk walk(*this);
    CByteReader reader(pData, size_t(iSize));
    const float time = reader.ReadF32();
    const int32_t sender = m_aConnections[connection].m_iClientId;
    while (!reader.Failed() && reader.Position() < size_t(iSize))
    {
        // A connection dropped by Java meanwhile takes nothing more.
        if (connection >= m_aConnections.size() || m_aConnections[connection].m_bGone)
            return;
        const uint8_t kind = reader.ReadU8();
        switch (kind)
        {
        case RecordNewClass:
        case RecordSpawnObject:
        {
            std::span<const uint8_t> name;
            if (kind == RecordNewClass)
                name = reader.ReadSpan(reader.ReadU8());
            const SSpawnBody body = ReadSpawnBody(reader);
            if (reader.Failed())
                return;
            // Spawns go from servers to clients only.
            if (m_bServer)
                break;
            if (kind == RecordNewClass)
            {
                const std::string text = Printable(name);
                ConsolePrintf("in NewClass(%s)\n", text.c_str());
                const std::string exact(name.begin(), name.end());
                CScriptClass* named = exact.find('\0') == std::string::npos ? FindScriptClass(exact.c_str()) : nullptr;
                if (named)
                {
                    ConsolePrintf("register NewClass(id %d)\n", body.m_iClassNumber);
                    named->m_iReplicationClassNumber = body.m_iClassNumber;
                }
            }
            CScriptManager* host = CScriptManager::Instance();
            CScriptClass* record = host ? host->FindClassByReplicationId(body.m_iClassNumber) : nullptr;
            ConsolePrintf("in CreateObject(id %d, class %s, class id %d)\n", body.m_iObjectId,
                          record ? record->m_sName.c_str() : "unknown", body.m_iClassNumber);
            if (record && body.m_iClassNumber != -1 && !WasDeletedSince(body.m_iObjectId, time))
                CreateObjectFromSpawn(record, body.m_iObjectId, body.m_uRole, body.m_uOwner, connection);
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
            if (CGSObject* object = FindObjectByNetId(id))
            {
                ConsolePrintf("in ConfirmCreateObject(id %d, class %s, class id %d, host %d)\n", id, ReplicatedClassName(*object),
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
            CGSObject* object = FindObjectByNetId(id);
            if (kind == RecordDeleteObject)
            {
                if (object)
                {
                    ConsolePrintf("in DeleteObject(id %d, class %s, class id %d) : \n", id, ReplicatedClassName(*object),
                                  ReplicatedClassNumber(*object));
                    RemoveAndDestroy(*object);
                }
                else
                {
                    ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] Obiekt do skasowania o id %d nie "
                                  "znaleziony\n",
                                  id);
                    // Reliable packets may overtake each other: the spawn this delete follows may
                    // still be on its way, and must not bring the object back when it comes.
                    RememberDeleted(id, time);
                }
            }
            else if (object && kind == RecordActivate)
            {
                ConsolePrintf("in ActivateObject(id %d, class %s, class id %d)\n", id, ReplicatedClassName(*object),
                              ReplicatedClassNumber(*object));
                object->NetActivate();
            }
            else if (object)
            {
                ConsolePrintf("in DeactivateObject(id %d, class %s, class id %d)\n", id, ReplicatedClassName(*object),
                              ReplicatedClassNumber(*object));
                object->NetDeactivate();
            }
            break;
        }
        case RecordUpdateFields:
        {
            const int32_t id = reader.ReadS32();
            CGSObject* object = reader.Failed() ? nullptr : FindObjectByNetId(id);
            // The record's length depends on the object's class: without the object the rest of
            // the message cannot be read.
            if (!object)
                return;
            // A client's fields reach only the objects that client owns.
            const bool apply = !m_bServer || object->GetReplicationState()->GetOwner() == sender;
            if (!ReadSets(*object, reader, time, connection, apply))
                return;
            break;
        }
        case RecordObjectMessage:
        {
            const int32_t id = reader.ReadS32();
            const uint8_t messageId = reader.ReadU8();
            const uint8_t length = reader.ReadU8();
            std::span<const uint8_t> bytes = reader.ReadSpan(length);
            if (reader.Failed())
                return;
            if (CGSObject* object = FindObjectByNetId(id))
                DeliverMessage(*object, messageId, length, bytes.data(), time, sender);
            else
                ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] Obiekt o id %d nie znaleziony! Komunikat %d "
                              "(len %d) nie bedzie obsluzony!\n",
                              id, messageId, length);
            break;
        }
        default:
            return;
        }
    }
}

bool CReplicationManager::ReadSets(CGSObject& object, CByteReader& reader, float fTime, size_t connection,
                                   bool bApply)
{
    const CScriptClass* record = object.GetClass();
    CReplicationState* state = object.GetReplicationState();
    if (!record || !state)
        return false;
    for (;;)
    {
        const uint8_t index = reader.ReadU8();
        if (reader.Failed())
            return false;
        if (index == EndOfSets)
            return true;
        const CReplicationSet* set = record->GetReplicationSet(index);
        if (!set)
            return false;
        const int32_t count = int32_t(set->m_aEntries.size());
        std::span<const uint8_t> mask = reader.ReadSpan(size_t(MaskBytes(count)));
        if (reader.Failed())
            return false;
        std::vector<float>* applied = nullptr;
        if (bApply && connection < state->GetClientCount() && index < state->GetClient(connection).m_aSets.size())
            applied = &state->GetClient(connection).m_aSets[index].m_afLastApplied;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!(mask[size_t(i / 8)] & (FirstMaskBit >> (i % 8))))
                continue;
            // Newer than the last value of this field of this object from this peer.
            const bool applies = applied && size_t(i) < applied->size() && fTime > (*applied)[size_t(i)];
            const CScriptField* field = set->m_aEntries[size_t(i)];
            if (!field || !ReadAndApplyField(*field, object, m_Access, reader, applies))
                return false;
            if (applies)
                (*applied)[size_t(i)] = fTime;
        }
    }
}

void CReplicationManager::RememberDeleted(int32_t iObjectId, float fTime)
{
    for (SDeleted& deleted : m_aDeletedEarly)
        if (deleted.m_iObjectId == iObjectId)
        {
            deleted.m_fTime = std::max(deleted.m_fTime, fTime);
            return;
        }
    if (m_aDeletedEarly.size() >= MaxDeletedEarly)
        m_aDeletedEarly.erase(m_aDeletedEarly.begin());
    m_aDeletedEarly.push_back({iObjectId, fTime});
}

bool CReplicationManager::WasDeletedSince(int32_t iObjectId, float fTime)
{
    for (auto deleted = m_aDeletedEarly.begin(); deleted != m_aDeletedEarly.end(); ++deleted)
        if (deleted->m_iObjectId == iObjectId)
        {
            // A spawn sent before the delete is stale; one sent after it is the object back.
            if (!(fTime > deleted->m_fTime))
            {
                ConsolePrintf("[CReplicationBuffer::CheckIncomingData()] Obiekt o id %d skasowany przed utworzeniem\n",
                              iObjectId);
                return true;
            }
            m_aDeletedEarly.erase(deleted);
            return false;
        }
    return false;
}

void CReplicationManager::CreateObjectFromSpawn(CScriptClass* record, int32_t iObjectId, uint8_t uRole,
                                                uint8_t uOwner, size_t connection)
{
    // A spawn of an object this side already has changes nothing.
    if (FindObjectByNetId(iObjectId))
        return;
    if (!m_bServer)
    {
        m_Reliable.Begin(0);
        m_Reliable.WriteConfirmSpawnId(iObjectId);
        m_Reliable.End();
    }
    CGSObject* object = m_Access.CreateSpawnedObject(record);
    if (!object)
        return;
    object->SetLevel(&m_Level);
    object->SetObjectNumber(iObjectId);
    if (CReplicationState* state = AddObject(*object, uOwner))
    {
        if (connection < state->GetClientCount())
        {
            CReplicationClientRecord& client = state->GetClient(connection);
            client.m_bSpawned = true;
            client.m_bNetInit = false;
            client.m_iRole = uRole;
            client.m_bNetSpawned = !m_bServer;
        }
    }
    object->NetDeactivate();
    object->InitObject();
}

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
        record->EnsureClientSlots(connection + 1);
        record->ClientFlags()[connection] = 1;
    }
}
