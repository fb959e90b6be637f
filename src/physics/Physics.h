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
