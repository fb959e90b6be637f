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
#include "world/ControlObject.h"
#include "world/ObjectGrid.h"
#include "world/TraceRecord.h"
