#pragma once

// Physics, collision and path finding: everything other subsystems may use, each with its
// contract. Other subsystems include this header only. Main thread only.

// --- Collision query lists ---------------------------------------------------------------------
#include "physics/CollisionQueryLists.h"
// CreateCollisionQueryLists()   -  once at start-up, before the first level loads (a sweep made
//                                  before that makes them).
// DestroyCollisionQueryLists()  -  once at shutdown; GetCollisionQueryLists answers null after.
// GetCollisionQueryLists()      -> the four process-wide lists every collision query gathers its
//                                  candidates into, or null outside that time. Each query resets
//                                  the lists it fills; records stay valid until the next query.
// CCollisionQueryLists          -  triangles (in the querying ellipsoid's space), candidate objects,
//                                  object and tree owner ranges.
// CCollisionOwnerRange          -  triangles [first, last] of one owner; appended only when the
//                                  owner added triangles.
// GetCollisionGatherCount()     -> how many gatherings have filled the lists (a query that called
//                                  Java compares it to learn whether to gather again).

// --- Paged arrays ------------------------------------------------------------------------------
#include "physics/PagedArray.h"
// CPagedArray<T>(blockSize)     -  block-chained array of plain records, also for levels' and
//                                  effects' own lists: GetAt(i) -> the element's address, growing
//                                  the array (null for i < 0); First / Next walk it with the
//                                  caller's own counter; Reset forgets the elements and keeps the
//                                  blocks, so a list at its usual size never allocates again.

// --- What physics asks of the world -------------------------------------------------------------
#include "physics/PhysicsObject.h"
// CPhysicsLevel                 -  the level as physics sees it, implemented by the world's level:
//                                  GatherTerrainTriangles / GatherTreeTriangles (scaled, false
//                                  without that part), GatherObjects (grid objects in a box with a
//                                  flag mask, each once), TraceSegment (with what it met:
//                                  SPhysicsHit), GetTerrainSize, GetTerrainHeight (TerrainHeight's
//                                  answer and whether the point lies over the terrain),
//                                  GetPathFinder.
// CPhysicsObject                -  a movable object as physics sees it, implemented by the world's
//                                  control object: its script object (Java peer), level, collision
//                                  shape, whether it is an obstacle (mesh objects), its collision
//                                  triangles, flag and collision words, mass, movement state and
//                                  world transform. Its constants name the collision-word bits.
// SMovementState                -  speeds, turning, destination, climb and slope settings, the
//                                  on-ground state; SetVelocity(v) keeps direction and speed.

// --- Collision sweep ---------------------------------------------------------------------------
#include "physics/CollisionSweep.h"
// SweepCollision(position, motion, shape, mover, normalOut) -> true when the mover hit anything;
//                                  position (the mover's, not the ellipsoid's centre) moved along
//                                  motion against the terrain, trees and objects of the mover's
//                                  level with its response (stop, slide, bounce, walk), raising
//                                  both objects' collision handlers. At most MaxSweepSteps steps
//                                  (logged once when a sweep needs more). No level or no shape
//                                  with positive radii: a plain move, false.
// PrepareProbe(level, box, radius, self) / ProbeSlide(position, motion, normalOut) - a bare sphere
//                                  that always slides and raises nothing; at most 100 units.
// BlockMoveSwitches()           -> the process-wide switches by which terrain, trees and objects
//                                  block movement (all on at start; GameObject.TerrainBlocksMove,
//                                  TreesBlockMove, ObjectsBlockMove).
#include "physics/PhysicsHandlers.h"
// NotifyCollision(mover, other, point, normal, travel, offset) - the handlers of a contact.
// RaisePhysicsHandler(object, id[, value]) - a model's handler (OnBlockMove, OnDestinationPos,
//                                  OnDestinationDir, OnChangeMovement, OnChangeSlope).
// CPhysicsHandlerRecorder, SetPhysicsHandlerRecorder - tests watch every handler raised.

// --- Movement models ---------------------------------------------------------------------------
#include "physics/MovementModel.h"
// EPhysicsType                  -  a control object's physics type, 0 none to 5, naming its model.
// CMovementModel(owner, type)   -  the physics of one control object, owned by it.
//   Update(level, step)         -  advances the owner by step seconds (the level calls it once per
//                                  physics sub-step while the object's physics is active).
//   Release()                   -  how the owner lets it go: deleted at once, or when the step it is
//                                  running ends (a Java handler replaced it).
//   GetPhysicsType / GetOwner, GetStepCount / GetSteppedTime / GetRecordedStep - what it is and
//                                  the steps it was given.
// CGridWalkerModel (1), RigidBody (2, the vehicle), CSimpleWalkerModel (3), CBallisticModel (4),
// CFallingWalkerModel (5, with its fall speeds).
#include "physics/Vehicle.h"
// RigidBody::Create(owner)      -> the vehicle of a mesh object whose mesh has the four wheels
//                                  "kolo_LP", "kolo_PP", "kolo_LT", "kolo_PT" (and a positive
//                                  mass), or null with a line in "crash.log". Its settings
//                                  (steering m_fSteering, frictions, springer, absorber, jump
//                                  mode) are the ControlObject natives'; SetMaxSwing,
//                                  ApplyFloorShift. Each update poses the owner and its wheels;
//                                  OnVehicleCrash after ten failed sub-steps in a row.
// CPhysicsMesh                  -  (PhysicsObject.h) the mesh elements the vehicle and the ragdoll
//                                  read and pose; the world's mesh object implements it.

// --- Ragdolls ----------------------------------------------------------------------------------
#include "physics/ParticleCSBiped.h"
// CParticleSystem               -  Verlet particles (fixed 0.01 s steps at a time scale, damping
//                                  0.985, gravity -980), force generators (AddExplosion,
//                                  AddDirExplosion, AddPush), constraints solved IterCount times
//                                  per step (ParticleConstraints.h).
// ParticleParser(path, system)  -  reads the definitions file ("Data\Meshes\physics.scr").
// ParticleCSBiped::Create(mesh, bones, owner) -> the ragdoll of a biped's 22 bone slots, or null
//                                  with a message when the file gives fewer than 16 particles
//                                  or a bone is missing. Update(dt), ApplyToBody, ResetSimulation,
//                                  PhysicsHit, HitFromTrace, SetAllPinned, IsRestartPending,
//                                  IsAsleep.

// --- Debug drawings ----------------------------------------------------------------------------
#include "physics/PhysicsDebugDraw.h"
// CPhysicsDebugDraw             -  lines and points of one colour in the world, which the
//                                  renderer fills in (GetPhysicsDebugDraw): what
//                                  CParticleSystem::DrawParticles (each constraint's Draw with it),
//                                  ParticleCSBiped::DrawDebug and RigidBody::DrawBox draw with.
// PhysicsDebugDrawingOn()       -  the engine-wide switch of those drawings ("PhysicsVisualisation").

// --- Path finding ------------------------------------------------------------------------------
#include "physics/PathFinder.h"
// CPathFinder                   -  a level's path map and path search, owned by the level:
//                                  FindPath(start, goal, points, count), SetMaxSteps (1 to 254),
//                                  clearance and straight-line modes, ResetStats; the cells
//                                  (IsCellFree, IsSameCell, MarkCell, MoveOccupancy); stamps
//                                  (LoadStamp, IsOverlapped, PutStamp); BuildFromLevel,
//                                  ReadFromFile, WriteToFile. Cells outside the map are blocked.
//   DisplayOn()                 -  the engine-wide switch of the path-map display.
#include "physics/PathMapBuilder.h"
// CPathMapBuilder(cellSize)     -  the empty map over a level's terrain with its blocked border.
