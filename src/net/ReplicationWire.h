#pragma once

#include <cstdint>

// The replication records, as peers speak them. A replication message is the payload of one link
// message: bytes 0-3 the sender's send time (float32), then records back to back, each a kind
// byte and its body. Little-endian; the layout never changes.
namespace ReplicationWire
{
enum ERecord : uint8_t
{
    RecordNewClass = 1,       // uint8 n, n bytes of the class name, then a SpawnObject body
    RecordSpawnObject = 2,    // int32 class number, int32 object id, uint8 role, owner flag, reserved
    RecordConfirmSpawn = 3,   // int32 object id
    RecordDeleteObject = 4,   // int32 object id
    RecordActivate = 5,       // int32 object id
    RecordDeactivate = 6,     // int32 object id
    RecordUpdateFields = 7,   // int32 object id; sets (uint8 index, mask, values); uint8 255
    RecordObjectMessage = 8,  // int32 object id, uint8 message id, uint8 length, length bytes
};

constexpr int32_t HeaderSize = 4;             // the send time
constexpr int32_t SendCapacity = 1024;        // each send buffer
constexpr int32_t ReceiveCapacity = 16536;    // the largest message taken in
constexpr int32_t SpawnBodySize = 11;         // after the kind byte (and a NewClass's name)
constexpr int32_t ObjectIdRecordSize = 5;     // kinds 3 to 6
constexpr int32_t RoomForSpawn = 24;
constexpr int32_t RoomForSmallRecord = 16;
constexpr int32_t RoomForFieldRecord = 28;    // what a set or a field needs to begin
constexpr uint8_t EndOfSets = 255;
constexpr int32_t MaxSetIndex = 254;
constexpr int32_t MaxMessagePayload = 255;    // an object or free message's length is one byte
constexpr uint8_t FirstMaskBit = 0x80;        // field i: FirstMaskBit >> (i % 8) in mask byte i / 8

// Bytes of the mask of a set of count fields.
constexpr int32_t MaskBytes(int32_t count) { return (count + 7) / 8; }
} // namespace ReplicationWire
