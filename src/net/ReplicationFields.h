#pragma once

#include "platform/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>

class CGSObject;
class CReplicationLevel;
class CScriptField;

// The value of one replicated field as it goes out: its wire bytes (none for the types that
// carry nothing) and the key the changed test compares.
struct SFieldValue
{
    static constexpr int32_t MaxWireSize = 256;  // a nativeState: length byte and 255 of name

    int32_t m_iWireSize = 0;
    std::array<uint8_t, MaxWireSize> m_aWire {};
    std::array<uint8_t, 16> m_aKey {};
    bool m_bComparable = false;  // types 1, 4, 6, 7, 15 never count as changed
};

// What was last sent of one field to one client.
using SFieldSlot = std::array<uint8_t, 16>;

// The current value of a field of the object. Java fields through the object's peer (type 0 to 9),
// native fields through the level (10 to 13, 16) and the Java State's class (14).
void ReadFieldValue(const CScriptField& field, CGSObject& object, CReplicationLevel& level, SFieldValue& value);

// The changed test: true, and the value kept in slot, when the value differs from the slot (floats
// compared as numbers, a NaN equal to the same bits; everything else bytewise); never for the
// types that carry nothing.
bool TakeChangedValue(const CScriptField& field, const SFieldValue& value, SFieldSlot& slot);

// Whether a Java field that a copy takes from its peer (char, int, float, short, boolean) holds
// anything but 0 on the object (a float -0 counts as 0, as the changed test has it); when it does,
// its value is written into shown. False for every other type.
bool HoldsOtherThanZero(const CScriptField& field, const CGSObject& object, char* shown, size_t room);
// The 0 of a Java field type as Java writes it ("0", "false", "'\\u0000'").
const char* ZeroOfJavaType(int32_t type);

// What reading one field's value did.
enum EFieldRead
{
    FieldRead,     // read whole, and given to the object when asked
    FieldRefused,  // read whole and not given: a number no native takes (its numbers in refused)
    FieldCut,      // the message ends inside the value: nothing given
};

// The numbers of a refused field, for the line that says so.
struct SRefusedValue
{
    float m_afValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iCount = 0;
};

// Reads one field's value from the reader and, when apply is set, gives it to the object (which may
// be null only when apply is not set: the value is then only stepped over). A Java float is given
// whatever it holds; a native position, rotation, speed or direction only when a native would take
// its numbers (AdmissibleFloats), and otherwise refused, its numbers in refused.
EFieldRead ReadAndApplyField(const CScriptField& field, CGSObject* object, CReplicationLevel& level,
                             CByteReader& reader, bool apply, SRefusedValue& refused);

// Whether the numbers of a native field of the type (a position, rotation, speed or direction) may
// be given to an object: each is finite, as every native wants its numbers, and a speed or
// rotation, applied through its length, has a length that does not overflow either.
bool AdmissibleFloats(int32_t type, const float* values);

// The wire size of a field's value for the types of fixed size; -1 for nativeState (1 + its length
// byte), 0 for the types that carry nothing.
int32_t FixedWireSize(int32_t type);
