#pragma once

// Physics, collision and path finding: everything other subsystems may use, each with its
// contract. Other subsystems include this header only. Main thread only.

// --- Collision query lists ---------------------------------------------------------------------
#include "physics/CollisionQueryLists.h"
// CreateCollisionQueryLists()   -  once at start-up, before the first level loads.
// DestroyCollisionQueryLists()  -  once at shutdown; GetCollisionQueryLists answers null after.
// GetCollisionQueryLists()      -> the four process-wide lists every collision query gathers its
//                                  candidates into, or null outside that time. Queries never
//                                  nest: each resets the lists it fills; records stay valid until
//                                  the next query.
// CCollisionQueryLists          -  triangles (in the querying ellipsoid's space), objects, object
//                                  and tree owner ranges.
// CCollisionOwnerRange          -  triangles [first, last] of one owner; appended only when the
//                                  owner added triangles.

// --- Paged arrays ------------------------------------------------------------------------------
#include "physics/PagedArray.h"
// CPagedArray<T>(blockSize)     -  block-chained array of plain records, also for levels' and
//                                  effects' own lists: GetAt(i) -> the element's address, growing
//                                  the array (null for i < 0); First / Next walk it with the
//                                  caller's own counter; Reset forgets the elements and keeps the
//                                  blocks, so a list at its usual size never allocates again.

// --- Movement models ---------------------------------------------------------------------------
#include "physics/MovementModel.h"
// EPhysicsType                  -  a control object's physics type, 0 none to 5, naming its model.
// CMovementModel(owner, type)   -  the physics of one control object, owned and deleted by it.
//   Update(level, step)         -  advances the owner by step seconds; the level calls it once
//                                  per physics sub-step while the object's physics is active.
//                                  Not built yet: it moves nothing and only records the step.
//   GetPhysicsType / GetOwner   -  as constructed.
//   GetStepCount / GetSteppedTime / GetRecordedCount / GetRecordedStep - the record of the steps
//                                  given (the stand-in's only effect).
// CGridWalkerModel, CSimpleWalkerModel, CBallisticModel, CFallingWalkerModel, RigidBody
//                               -  the models of types 1, 3, 4, 5 and 2, each made from its owner.
//                                  CFallingWalkerModel keeps its fall speeds and RigidBody (the
//                                  vehicle) its settings and wheels as received.

// --- Path finding ------------------------------------------------------------------------------
#include "physics/PathFinder.h"
// CPathFinder                   -  a level's path map, owned by the level. Not built yet: it holds
//                                  no map, finds no path, reads and writes no file (false), loads
//                                  no stamp (-1) and never reports an overlap.
//   DisplayOn()                 -  the engine-wide switch of the path-map display.
// BlockMoveSwitches()           -> the process-wide switches by which terrain, trees and objects
//                                  block movement (all on until the console turns one off).

// --- Collision sweep ---------------------------------------------------------------------------
#include "physics/CollisionSweep.h"
// SweepCollision(position, motion, shape, mover, hit) -> true when the mover collided; position
//                                  moved by motion against the world. Not built yet: every motion
//                                  is free (position += motion, false).
