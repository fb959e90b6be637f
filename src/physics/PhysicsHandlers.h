#pragma once

#include "core/Vector3.h"

#include <cstdint>

class CPhysicsObject;

// What the sweep and the movement models raise in Java. Each goes to the object's Java peer
// (through its script object) and, when one is installed, to the recorder as well: tests of
// physics without a Java VM watch the handlers there.
class CPhysicsHandlerRecorder
{
public:
    virtual ~CPhysicsHandlerRecorder() = default;
    // One handler raised on object: its id, the other object of a collision handler (or null),
    // the contact point, normal and motion of the full-info handlers (null where the handler
    // takes none) and the int argument of OnChangeMovement and OnChangeSlope.
    virtual void OnPhysicsHandler(CPhysicsObject* object, uint8_t handlerId, CPhysicsObject* other,
                                  const CVector3* point, const CVector3* normal, const CVector3* move,
                                  int32_t value) = 0;
};

// Installs the recorder (null removes it).
void SetPhysicsHandlerRecorder(CPhysicsHandlerRecorder* recorder);

// A handler without arguments (OnBlockMove, OnDestinationPos, OnDestinationDir).
void RaisePhysicsHandler(CPhysicsObject* object, uint8_t handlerId);
// A handler with one int (OnChangeMovement, OnChangeSlope).
void RaisePhysicsHandler(CPhysicsObject* object, uint8_t handlerId, int32_t value);

// A contact of the sweep: each of the two objects gets the collision handler its collision word
// chooses (0x100 OnCollision, 0x200 OnCollisionObject with the other object, 0x300
// OnCollisionFullInfo with the other, point and normal, 0x400 OnCollisionFullInfoMove adding the
// travel), the mover first. The normal is the mover's contact direction (normalised
// contactOffset) instead when the mover's word has 0x40000. other may be null. The Java vectors
// are made once and shared by both calls.
void NotifyCollision(CPhysicsObject* mover, CPhysicsObject* other, const CVector3& point, const CVector3& normal,
                     const CVector3& travel, const CVector3& contactOffset);
