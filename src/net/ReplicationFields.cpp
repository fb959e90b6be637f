// Field values of replication sets: what goes on the wire for each field type, the changed test
// and how a received value is applied.
#include "net/ReplicationFields.h"

#include "net/ReplicationLevel.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Stores the floats little-endian and takes the same bytes as the key, so a later comparison is
// made on exactly what would be sent. Three floats lie at offsets 0, 4 and 8 and give a wire size
// of 12.
void PutFloats(SFieldValue& value, const float* floats, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        WriteF32LE(value.m_aWire.data() + 4 * i, floats[i]);
    value.m_iWireSize = 4 * count;
    std::memcpy(value.m_aKey.data(), value.m_aWire.data(), size_t(value.m_iWireSize));
    value.m_bComparable = true;
}

// Whether the key is compared as floats (changed when any differs as a number).
int32_t FloatCount(int32_t type)
{
    // The count also decides how many floats ReadFieldValue writes for a native field and how many
    // ReadAndApplyField takes off the wire, so a change here alters the protocol. A 0 makes
    // TakeChangedValue compare bytes instead.
    switch (type)
    {
    case JavaFieldFloat:
        return 1;
    case JavaFieldVector:
    case CReplicationLevel::NativePosition:
    case CReplicationLevel::NativeSpeed:
    case CReplicationLevel::NativeDir:
        return 3;
    case CReplicationLevel::NativePositionMatrix:
        return 4;
    default:
        return 0;
    }
}

void ReadVectorField(const CScriptField& field, CGSObject& object, float out[3])
{
    // Zeroed first, so that each early return below yields a zero vector and not whatever the
    // array held.
    out[0] = out[1] = out[2] = 0.0f;
    CScriptManager* manager = CScriptManager::Instance();
    JNIEnv* env = manager ? manager->GetEnv() : nullptr;
    if (!env || !object.GetPeer() || !field.m_pFieldId || !manager->GetTypeCache())
        return;
    jobject vector = env->GetObjectField(object.GetPeer(), field.m_pFieldId);
    if (!vector)
        return;
    CVector3 read = {0.0f, 0.0f, 0.0f};
    manager->GetTypeCache()->GetVector(vector, read);
    // JNI would otherwise keep the local reference until control returns to Java, and reading many
    // objects in one go would pile them up.
    env->DeleteLocalRef(vector);
    out[0] = read.x;
    out[1] = read.y;
    out[2] = read.z;
}

// The class name of the object's Java State, "" without one.
size_t StateClassName(CGSObject& object, uint8_t* out, size_t room)
{
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager || !manager->GetEnv() || !object.GetStateObject())
        return 0;
    char name[256];
    const size_t length = manager->GetObjectClassName(object.GetStateObject(), name, sizeof name);
    // Bounded by the reported length, the caller's room and the text really in the buffer; strnlen
    // stops at the buffer's end even without a terminator.
    const size_t kept = std::min({length, room, strnlen(name, sizeof name)});
    std::memcpy(out, name, kept);
    return kept;
}
}  // namespace

// The wire size of a type whose values all take the same number of bytes. -1 marks the State,
// whose size depends on its class name, and 0 a type that sends nothing.
int32_t FixedWireSize(int32_t type)
{
    switch (type)
    {
    case JavaFieldChar:
    case JavaFieldBoolean:
    case CReplicationLevel::NativePhysicsType:
        return 1;
    case JavaFieldShort:
        return 2;
    case JavaFieldInt:
    case JavaFieldFloat:
        return 4;
    case JavaFieldVector:
    case CReplicationLevel::NativePosition:
    case CReplicationLevel::NativeSpeed:
    case CReplicationLevel::NativeDir:
        return 12;
    case CReplicationLevel::NativePositionMatrix:
        return 16;
    case CReplicationLevel::NativeState:
        return -1;
    default:
        return 0;
    }
}

// Fills in two things: the wire bytes to send and the key by which TakeChangedValue recognizes a
// change. A type that is not sent keeps size 0 and stays not comparable, so it never counts as
// changed.
void ReadFieldValue(const CScriptField& field, CGSObject& object, CReplicationLevel& level, SFieldValue& value)
{
    value.m_iWireSize = 0;
    value.m_bComparable = false;
    // The key is compared over its whole length, while a byte or short fills only its start:
    // without clearing, leftovers from an earlier value would look like a change.
    value.m_aKey.fill(0);
    const int32_t type = field.m_iTypeIndex;
    switch (type)
    {
    case JavaFieldChar:
        // One byte of Java's 16-bit char is sent, so 0x0141 goes out as 0x41. The key is made from
        // the wire bytes, so only a change in that low byte counts.
        value.m_aWire[0] = uint8_t(object.GetCharField(&field));
        break;
    case JavaFieldBoolean:
        value.m_aWire[0] = object.GetBooleanField(&field) ? 1 : 0;
        break;
    case JavaFieldShort:
        WriteU16LE(value.m_aWire.data(), uint16_t(object.GetShortField(&field)));
        break;
    case JavaFieldInt:
        WriteU32LE(value.m_aWire.data(), uint32_t(object.GetIntField(&field)));
        break;
    case JavaFieldFloat:
    {
        const float f = object.GetFloatField(&field);
        PutFloats(value, &f, 1);
        return;
    }
    case JavaFieldVector:
    {
        float v[3];
        ReadVectorField(field, object, v);
        PutFloats(value, v, 3);
        return;
    }
    case CReplicationLevel::NativePosition:
    case CReplicationLevel::NativePositionMatrix:
    case CReplicationLevel::NativeSpeed:
    case CReplicationLevel::NativeDir:
    {
        SNativeFieldValue native;
        level.GetNativeField(&object, type, native);
        PutFloats(value, native.m_afValue, FloatCount(type));
        return;
    }
    case CReplicationLevel::NativePhysicsType:
    {
        SNativeFieldValue native;
        level.GetNativeField(&object, type, native);
        value.m_aWire[0] = uint8_t(native.m_iValue);
        break;
    }
    case CReplicationLevel::NativeState:
    {
        // Compared by which State object it is; sent as its class name.
        const jobject state = object.GetStateObject();
        // The key is the reference itself, not its class name: another reference counts as a
        // change even when the name to be sent is the same.
        std::memcpy(value.m_aKey.data(), &state, sizeof state);
        value.m_bComparable = true;
        // Byte 0 holds the name's length, so the name starts at 1 and has one byte less of room. A
        // class name of 4 letters gives a wire size of 5; without a State a single 0 byte is sent.
        const size_t length = StateClassName(object, value.m_aWire.data() + 1, SFieldValue::MaxWireSize - 1);
        value.m_aWire[0] = uint8_t(length);
        value.m_iWireSize = int32_t(1 + length);
        return;
    }
    default:
        return;  // byte, long, String, GameObject, nativeFlags: nothing
    }
    // Reached by the one-byte types, short and int. The float types and the State have set size,
    // key and flag themselves and returned above.
    value.m_iWireSize = FixedWireSize(type);
    std::memcpy(value.m_aKey.data(), value.m_aWire.data(), size_t(value.m_iWireSize));
    value.m_bComparable = true;
}

// Tells whether the value differs from the key in the slot, and if so stores the new key there.
// The change is thus used up by asking: a second call with the same value returns false, so a
// caller told true has to see to the sending.
bool TakeChangedValue(const CScriptField& field, const SFieldValue& value, SFieldSlot& slot)
{
    if (!value.m_bComparable)
        return false;
    bool changed;
    if (const int32_t floats = FloatCount(field.m_iTypeIndex))
    {
        // As numbers (0 and -0 are one value), but a NaN, which equals nothing, is unchanged while
        // its bits are: compared by value alone it would go out on every frame for good.
        changed = false;
        for (int32_t i = 0; i < floats && !changed; ++i)
        {
            const uint8_t* now = value.m_aKey.data() + 4 * i;
            const uint8_t* sent = slot.data() + 4 * i;
            changed = ReadF32LE(now) != ReadF32LE(sent) && std::memcmp(now, sent, 4) != 0;
        }
    }
    else
        changed = std::memcmp(value.m_aKey.data(), slot.data(), slot.size()) != 0;
    // An unchanged value leaves the slot alone: when -0 follows 0, the slot goes on holding 0.
    if (changed)
        slot = value.m_aKey;
    return changed;
}

// Writes the field's value as text and tells whether it is other than zero. For a type not listed
// here the buffer is left untouched, so the text is to be used only when the result is true.
bool HoldsOtherThanZero(const CScriptField& field, const CGSObject& object, char* shown, size_t room)
{
    switch (field.m_iTypeIndex)
    {
    case JavaFieldChar:
    {
        const uint16_t c = object.GetCharField(&field);
        if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\')
            snprintf(shown, room, "'%c'", char(c));
        else
            snprintf(shown, room, "'\\u%04x'", unsigned(c));
        return c != 0;
    }
    case JavaFieldInt:
    {
        const int32_t i = object.GetIntField(&field);
        snprintf(shown, room, "%d", int(i));
        return i != 0;
    }
    case JavaFieldShort:
    {
        const int16_t s = object.GetShortField(&field);
        snprintf(shown, room, "%d", int(s));
        return s != 0;
    }
    case JavaFieldFloat:
    {
        const float f = object.GetFloatField(&field);
        snprintf(shown, room, "%g", double(f));
        return !(f == 0.0f);  // a NaN is not 0 either
    }
    case JavaFieldBoolean:
        // The text can be fixed, as it matters only when the result is true, and then the field
        // holds true.
        snprintf(shown, room, "true");
        return object.GetBooleanField(&field);
    default:
        return false;
    }
}

const char* ZeroOfJavaType(int32_t type)
{
    switch (type)
    {
    case JavaFieldBoolean:
        return "false";
    case JavaFieldChar:
        return "'\\u0000'";
    default:
        return "0";
    }
}

// Refuses a NaN or an infinity, and also finite components whose squares overflow a float once
// they are summed.
bool AdmissibleFloats(int32_t type, const float* values)
{
    const int32_t count = FloatCount(type);
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    const float x = values[0], y = count > 1 ? values[1] : 0.0f, z = count > 2 ? values[2] : 0.0f;
    switch (type)
    {
    // A float ends near 3.4e38: a speed of (2e19, 0, 0) has finite components, but its square,
    // 4e38, is infinite, so it is refused.
    case CReplicationLevel::NativeSpeed:
        // The speed is the vector's length.
        return std::isfinite(x * x + y * y + z * z);
    // The factor 2 counts: (1e19, 1e19, 0, 0) has a squared length of 2e38, which still fits, but
    // doubled it is 4e38 and is refused.
    case CReplicationLevel::NativePositionMatrix:
        // Each element of the rotation's matrix is bounded by twice the squared length.
        return std::isfinite(2.0f * (x * x + y * y + z * z + values[3] * values[3]));
    default:
        return true;
    }
}

// Takes one field off the reader and sets it on the object if it is to be applied. The bytes are
// consumed either way, so that the next field is read from its right place. FieldCut means the
// message ended inside the value, and nothing is set; FieldRefused means the value was read in
// full but kept from the object, with its floats left in refused.
EFieldRead ReadAndApplyField(const CScriptField& field, CGSObject* object, CReplicationLevel& level,
                             CByteReader& reader, bool apply, SRefusedValue& refused)
{
    // Without an object the field is still read past, just as when apply is false.
    apply = apply && object;
    const int32_t type = field.m_iTypeIndex;
    switch (type)
    {
    case JavaFieldChar:
    {
        // The single byte is widened again, so a received char lies between 0 and 255.
        const uint8_t c = reader.ReadU8();
        if (reader.Failed())
            return FieldCut;
        if (apply)
            object->SetCharField(&field, c);
        return FieldRead;
    }
    case JavaFieldBoolean:
    {
        const uint8_t b = reader.ReadU8();
        if (reader.Failed())
            return FieldCut;
        if (apply)
            object->SetBooleanField(&field, b != 0);
        return FieldRead;
    }
    case JavaFieldShort:
    {
        const int16_t s = reader.ReadS16();
        if (reader.Failed())
            return FieldCut;
        if (apply)
            object->SetShortField(&field, s);
        return FieldRead;
    }
    case JavaFieldInt:
    {
        const int32_t i = reader.ReadS32();
        if (reader.Failed())
            return FieldCut;
        if (apply)
            object->SetIntField(&field, i);
        return FieldRead;
    }
    case JavaFieldVector:
        // Sent, and by the protocol never applied.
        return reader.Skip(12) ? FieldRead : FieldCut;
    case JavaFieldFloat:
    case CReplicationLevel::NativePosition:
    case CReplicationLevel::NativePositionMatrix:
    case CReplicationLevel::NativeSpeed:
    case CReplicationLevel::NativeDir:
    {
        SNativeFieldValue native;
        const int32_t floats = FloatCount(type);
        for (int32_t i = 0; i < floats; ++i)
            native.m_afValue[i] = reader.ReadF32();
        if (reader.Failed())
            return FieldCut;
        // Comes before the guard, so a value that would not be applied anyway is not reported as
        // refused.
        if (!apply)
            return FieldRead;
        // A Java float is the game's own number, whatever it holds (an infinity, a NaN): only what
        // goes to the natives is guarded.
        if (type == JavaFieldFloat)
        {
            object->SetFloatField(&field, native.m_afValue[0]);
            return FieldRead;
        }
        if (!AdmissibleFloats(type, native.m_afValue))
        {
            // Only the floats this type has are handed back, with their count: 4 for a position
            // matrix, 3 for the others that get here.
            std::copy(native.m_afValue, native.m_afValue + floats, refused.m_afValue);
            refused.m_iCount = floats;
            return FieldRefused;
        }
        level.SetNativeField(object, type, native);
        return FieldRead;
    }
    case CReplicationLevel::NativePhysicsType:
    {
        SNativeFieldValue native;
        native.m_iValue = reader.ReadU8();
        if (reader.Failed())
            return FieldCut;
        if (apply)
            level.SetNativeField(object, type, native);
        return FieldRead;
    }
    case CReplicationLevel::NativeState:
    {
        // Read and discarded: the receiver keeps its own State.
        const uint8_t length = reader.ReadU8();
        // The order matters: the name is skipped only once its length byte is known to have been
        // there. A length of 4 consumes 5 bytes in all.
        return !reader.Failed() && reader.Skip(length) ? FieldRead : FieldCut;
    }
    default:
        // ReadFieldValue puts nothing on the wire for these types, so no bytes are taken and the
        // field counts as read.
        return FieldRead;
    }
}
