// The chunks of key tracks: 58011 position tracks with 5817 keys (5816 keys of older files are
// read and written back as 5817), 58010 scalar tracks with 5814 keys, and the shared key parts
// 58015, 58013 and 58012. Tracks are read from their bytes in memory: every count and size is
// held against the bytes the chunk really has.
#include "world/Track.h"

#include "core/PooledList.h"
#include "platform/ByteOrder.h"
#include "script/Script.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/WorldHost.h"

#include <algorithm>

namespace
{
constexpr uint16_t ChunkPositionTrack = 58011;
constexpr uint16_t ChunkScalarTrack = 58010;
constexpr uint16_t ChunkPositionKey = 5817;
constexpr uint16_t ChunkPositionKeyOld = 5816;  // without the two names
constexpr uint16_t ChunkScalarKey = 5814;
constexpr uint16_t ChunkStoredVector = 58015;
constexpr uint16_t ChunkKeyTCB = 58013;
constexpr uint16_t ChunkKeyTime = 58012;

// The smallest key chunk: header, TCB chunk with its time chunk, one value.
constexpr size_t MinKeyBytes = 6 + (6 + 6 + 4 + 24) + 4;

void WriteTCB(FILE* file, const CTrackKey& key)
{
    BeginChunk(file, ChunkKeyTCB);
    BeginChunk(file, ChunkKeyTime);
    WriteU32(file, key.m_uTime);
    EndChunk(file, ChunkKeyTime);
    WriteS32(file, key.m_iId);
    WriteF32(file, key.m_fTension);
    WriteF32(file, key.m_fContinuity);
    WriteF32(file, key.m_fBias);
    WriteF32(file, key.m_afStored[0]);
    WriteF32(file, key.m_afStored[1]);
    EndChunk(file, ChunkKeyTCB);
}

bool ReadTCB(CByteReader& reader, CTrackKey& key)
{
    uint16_t id;
    CByteReader tcb;
    CByteReader time;
    if (!ReadChunkFrom(reader, id, tcb) || !ReadChunkFrom(tcb, id, time))
        return false;
    key.m_uTime = time.ReadU32();
    key.m_iId = tcb.ReadS32();
    key.m_fTension = tcb.ReadF32();
    key.m_fContinuity = tcb.ReadF32();
    key.m_fBias = tcb.ReadF32();
    key.m_afStored[0] = tcb.ReadF32();
    key.m_afStored[1] = tcb.ReadF32();
    return !time.Failed() && !tcb.Failed();
}

// A length-prefixed name: a stored length of 0 or less leaves it empty.
bool ReadName(CByteReader& reader, std::string& name)
{
    const int16_t length = reader.ReadS16();
    name.clear();
    if (length <= 0)
        return !reader.Failed();
    std::span<const uint8_t> bytes = reader.ReadSpan(size_t(length));
    name.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return !reader.Failed();
}

bool ReadPositionKey(CByteReader& reader, CTrackPositionKey& key)
{
    uint16_t id;
    uint16_t storedId;
    CByteReader payload;
    CByteReader stored;
    if (!ReadChunkFrom(reader, id, payload) || !ReadChunkFrom(payload, storedId, stored) || !ReadTCB(stored, key))
        return false;
    key.m_vPosition.x = stored.ReadF32();
    key.m_vPosition.y = stored.ReadF32();
    key.m_vPosition.z = stored.ReadF32();
    key.m_iFollow = stored.ReadS32();
    key.m_iObjectId = payload.ReadS32();
    key.m_iElementIndex = payload.ReadS32();
    key.m_sObjectName.clear();
    key.m_sElementName.clear();
    // The older key has no names.
    if (id != ChunkPositionKeyOld && (!ReadName(payload, key.m_sObjectName) || !ReadName(payload, key.m_sElementName)))
        return false;
    return !stored.Failed() && !payload.Failed();
}

bool ReadScalarKey(CByteReader& reader, CTrackScalarKey& key)
{
    uint16_t id;
    CByteReader payload;
    if (!ReadChunkFrom(reader, id, payload) || !ReadTCB(payload, key))
        return false;
    key.m_fValue = payload.ReadF32();
    return !payload.Failed();
}

// count keys of the payload into keys; false (keys emptied) when they are not all there. A count
// the bytes cannot hold is refused before anything is made for it.
template <class TKey>
bool ReadKeys(CByteReader& payload, uint32_t count, std::vector<TKey>& keys, bool (*read)(CByteReader&, TKey&))
{
    if (payload.Failed() || count > payload.Remaining() / MinKeyBytes)
        return false;
    keys.resize(count);
    for (TKey& key : keys)
        if (!read(payload, key))
        {
            keys.clear();
            return false;
        }
    return true;
}

// Whether a key may keep its object id in the file: the object must be one saved with the level.
bool IsSavedObjectId(CLevel* level, int32_t objectId)
{
    if (!level)
        return false;
    CPooledList<CControlObject> objects(WorldNodePool());
    level->GetGrid().GatherAll(objects);
    for (CControlObject* object : objects)
        if (object->GetObjectId() == objectId)
            return object->IsSavedWithLevel();
    return false;
}
}  // namespace

bool ReadChunkFrom(CByteReader& reader, uint16_t& id, CByteReader& payload)
{
    id = reader.ReadU16();
    const uint32_t size = reader.ReadU32();
    if (reader.Failed() || size > reader.Remaining())
        return false;
    std::span<const uint8_t> bytes = reader.ReadSpan(size);
    payload = CByteReader(bytes);
    return !reader.Failed();
}

void CTrackPositionTrack::Write(FILE* file) const
{
    BeginChunk(file, ChunkPositionTrack);
    WriteU32(file, m_uFormat);
    WriteU32(file, uint32_t(m_aKeys.size()));
    WriteS32(file, m_iFollow);
    WriteS32(file, m_iLastKeyId);
    for (const CTrackPositionKey& key : m_aKeys)
    {
        int32_t objectId = key.m_iObjectId;
        int32_t elementIndex = key.m_iElementIndex;
        // A runtime object will not be there when the level is read again: only the names can
        // find what the key followed.
        if (objectId != -1 && !key.m_sObjectName.empty() && !IsSavedObjectId(m_pLevel, objectId))
        {
            objectId = -1;
            elementIndex = -1;
        }
        BeginChunk(file, ChunkPositionKey);
        BeginChunk(file, ChunkStoredVector);
        WriteTCB(file, key);
        WriteF32(file, key.m_vPosition.x);
        WriteF32(file, key.m_vPosition.y);
        WriteF32(file, key.m_vPosition.z);
        WriteS32(file, key.m_iFollow);
        EndChunk(file, ChunkStoredVector);
        WriteS32(file, objectId);
        WriteS32(file, elementIndex);
        WriteString(file, key.m_sObjectName);
        WriteString(file, key.m_sElementName);
        EndChunk(file, ChunkPositionKey);
    }
    EndChunk(file, ChunkPositionTrack);
}

bool CTrackPositionTrack::Read(CByteReader& reader)
{
    ClearKeys();
    uint16_t id;
    CByteReader payload;
    if (!ReadChunkFrom(reader, id, payload))
        return false;
    m_uFormat = payload.ReadU32();
    const uint32_t count = payload.ReadU32();
    m_iFollow = payload.ReadS32();
    m_iLastKeyId = payload.ReadS32();
    if (!ReadKeys(payload, count, m_aKeys, &ReadPositionKey))
        return false;
    m_iCapacity = int(count);
    return true;
}

void CTrackScalarTrack::Write(FILE* file) const
{
    BeginChunk(file, ChunkScalarTrack);
    WriteU32(file, m_uFormat);
    WriteU32(file, uint32_t(m_aKeys.size()));
    WriteS32(file, m_iLastKeyId);
    for (const CTrackScalarKey& key : m_aKeys)
    {
        BeginChunk(file, ChunkScalarKey);
        WriteTCB(file, key);
        WriteF32(file, key.m_fValue);
        EndChunk(file, ChunkScalarKey);
    }
    EndChunk(file, ChunkScalarTrack);
}

bool CTrackScalarTrack::Read(CByteReader& reader)
{
    ClearKeys();
    uint16_t id;
    CByteReader payload;
    if (!ReadChunkFrom(reader, id, payload))
        return false;
    m_uFormat = payload.ReadU32();
    const uint32_t count = payload.ReadU32();
    m_iLastKeyId = payload.ReadS32();
    if (!ReadKeys(payload, count, m_aKeys, &ReadScalarKey))
        return false;
    m_iCapacity = int(count);
    Prepare();
    return true;
}
