#pragma once

// The world of a level: what other subsystems may use.
//
// Control objects (ControlObject.h)
//   CControlObject              a movable object of a level (Java ControlObject): transform node
//                               and hierarchy, flag and collision words, movement targets and
//                               model, attached sounds and blob settings. Every transform change
//                               re-grids the object and its descendants.
//   AttachChild / DetachFromParent (keep world or keep local); subtree walks (Render, Update,
//                               Trace, CollectTriangles, Regrid) that visit grid objects only as
//                               the walk's first object.
//
// Object grid (ObjectGrid.h)
//   CObjectGrid                 the level's x/z grid: Insert/Remove, GatherAll, box, flag and
//                               frustum queries into pooled lists, each object reported once.
//
// Traces (TraceRecord.h)
//   CTraceRecord, ETraceResult  what a segment trace asks for and hits first.
//
// Levels (Level.h)
//   CLevel                      a level (Java Module): its objects and their lists, grid,
//                               views, fog, landscape parts; Activate/Deactivate (the game's
//                               module list), Update (one simulation step; objects Java deletes
//                               meanwhile are freed when it ends), UpdateNearCamera,
//                               RenderMainPass (viewports, overlapped views cleared),
//                               RenderAllViews (listeners), the level file's chunks, traces.
//
// Views and cameras (View.h, Camera.h)
//   CView, CViewList            a level's viewports in drawing order and its current view;
//                               views name their camera by handle, so a deleted camera is gone.
//   CCamera                     a camera (Java Camera): projection with a horizontal field of
//                               view, orthographic and editor views, the 142-byte camera record.
//
// Object factory and module files (ObjectFactory.h)
//   CObjectFactory              makes engine objects by the engine type of their Java class and
//                               attaches them to their parent's level; SetMaker lets the mesh
//                               and sprite subsystems add their classes.
//   ChunkLoadGSObject           one saved object record into a new, loaded, initialised object.
//   LoadGameModule              a module file into a level (not activated).
//
// The application (WorldHost.h)
//   CWorldHost                  what the world asks of the game: module list, current module,
//                               viewport, video mode, game time, loading path. The game installs
//                               one; without it no level is listed and time stands at 0.
//   WorldNodePool               the node pool of the world's lists.
//
// Natives: CControlObject::RegisterNatives, CCamera::RegisterNatives, CLevel::RegisterNatives,
// CViewList::RegisterNatives, RegisterGameNatives, RegisterGameObjectNatives (GameWideNatives.h)
// go into their registrar slots.
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ObjectFactory.h"
#include "world/ObjectGrid.h"
#include "world/TraceRecord.h"
#include "world/View.h"
#include "world/WorldHost.h"
