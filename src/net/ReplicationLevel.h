#pragma once

#include <cstdint>

class CGSObject;
class CScriptClass;

// One engine-side replicated value (the native fields, types 10 to 16 of a replication set): up
// to four floats, or a small number (the physics type).
struct SNativeFieldValue
{
    float m_afValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_iValue = 0;
};

// What replication needs of the level it serves; the world's level implements it. Main thread.
class CReplicationLevel
{
public:
    // The native field types the level reads and writes.
    enum ENativeField : int32_t
    {
        NativePosition = 10,        // the local position
        NativePositionMatrix = 11,  // the world rotation as a quaternion (x, y, z, w)
        NativeSpeed = 12,           // direction of motion times speed
        NativePhysicsType = 13,     // m_iValue
        NativeState = 14,           // replication's own: the class name of the Java State
        NativeFlags = 15,           // carries nothing
        NativeDir = 16,             // the world forward axis, normalised
    };

    virtual ~CReplicationLevel() = default;

    // The object of a spawn record: made by the object factory for the class, without a creator
    // and not initialised (replication gives it its level, net id and state, then initialises
    // it). Null when the factory makes none.
    virtual CGSObject* CreateSpawnedObject(CScriptClass* record) = 0;
    // A native field of a movable object (types 10, 11, 12, 13, 16); false, and value left as it
    // is, for any other object or type.
    virtual bool GetNativeField(CGSObject* object, int32_t type, SNativeFieldValue& value) = 0;
    // Applies a received native field; nothing for any other object or type.
    virtual void SetNativeField(CGSObject* object, int32_t type, const SNativeFieldValue& value) = 0;
};
