#pragma once

// What other subsystems may use of physics, collision and path finding.
//
// Collision query lists (physics/CollisionQueryLists.h): the four process-wide lists that
// every collision query gathers candidate geometry into. CreateCollisionQueryLists and
// DestroyCollisionQueryLists bracket the program's run; GetCollisionQueryLists answers them,
// or null outside that time. Main thread only; queries never nest.
#include "physics/CollisionQueryLists.h"
// CPagedArray (physics/PagedArray.h): the block-chained array the lists are made of, also used
// by levels and effects for their own lists. Reset keeps the blocks; GetAt grows.
#include "physics/PagedArray.h"
// Movement models (physics/MovementModel.h): CMovementModel, owned by a control object and
// stepped by its level (Update(level, step)); the five model classes of the physics types 1 to
// 5, each constructed from its owner. Their simulation is not built yet: a model records the
// steps it is given and moves nothing. CFallingWalkerModel keeps its fall speeds and RigidBody
// its settings as received.
#include "physics/MovementModel.h"
// Path finder (physics/PathFinder.h): CPathFinder, a level's path map. Not built yet: it holds no
// map, finds no path and loads no stamp. SBlockMoveSwitches: the process-wide switches by which
// terrain, trees and objects block movement.
#include "physics/PathFinder.h"
// Collision sweep (physics/CollisionSweep.h): SweepCollision moves a position against the world.
// Not built yet: every motion is free.
#include "physics/CollisionSweep.h"
