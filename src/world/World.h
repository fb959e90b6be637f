#pragma once

// The world of a level: everything other folders may use (the game program above it), each with
// its contract. Main thread only. Per-declaration detail is in the header named.
//
// --- Levels (Level.h) ----------------------------------------------------------------------------
// CLevel                        -  a level (Java Module, type 0x1000), made by the object factory or
//                                  LoadGameModule; owns its objects, grid, views, fog, lights,
//                                  landscape parts, effect manager and path finder.
//   Activate / Deactivate       -  into / out of the game's module list (through CWorldHost), with
//                                  the objects' and the level's Java handlers.
//   What the game drives, in each listed level, once per frame in this order:
//   MakeFirstViewCurrent        -  the first active view becomes current and sets its viewport.
//   Update()                    -  one simulation step; objects Java deletes meanwhile (the level
//                                  itself included) are freed when it ends.
//   UpdateNearCamera()          -  the objects around the current camera with dt 0: no Java but
//                                  animation events already due; deletions wait for its end.
//   RenderPortals / RenderShadowMaps / RenderAdditionalMaps / RenderMainPass / RenderAllViews
//                               -  the drawing passes: the portal test, the shadow maps (between
//                                  BeginShadowTarget and EndShadowTarget, shadow mode 2), the water
//                                  reflection, the scene of every view (overlapped viewports
//                                  cleared first) and the overlay with the sound listeners.
//   RefreshWater()              -  after the game settings' water quality changed.
//   DetachAllSounds()           -  when the level leaves the module list.
//   SetFirstViewCamera(camera)  -  the camera of the first active view.
//   Traces (TraceTerrain, TraceObjects, TraceAll, ...) -> the kind of the nearest hit, end moved
//                                  to it (ETraceResult, TraceRecord.h).
// CLevelObjectList, SFogRecord  -  a list that may change while walked; the fog record.
//
// --- Objects (ControlObject.h, ObjectGrid.h, TraceRecord.h) --------------------------------------
// CControlObject                -  a movable object (Java ControlObject, type 0x4000): transform
//                                  and hierarchy (AttachChild / DetachFromParent, keeping world
//                                  or local), flag and collision words, movement model, sounds,
//                                  blob settings. Every transform change re-grids it and its
//                                  descendants.
// CModelObject (ModelObject.h) -  a mesh object (Java MeshObject and Actor, type 0x4001): a control
//                                  object showing a mesh model of the renderer, with named
//                                  animations (CAnimSequence) played on its elements and raising
//                                  OnAnimEnd, OnAnimCycle and OnAnimMorph, biped bones, portal links
//                                  (CPortalLink) and doors; made by the object factory.
// CObjectGrid                   -  a level's x/z grid: Insert / Remove, box, flag and frustum
//                                  queries into pooled lists, each object reported once.
// CTraceRecord, ETraceResult    -  what a segment trace asks for and hits first.
//
// --- Views and cameras (View.h, Camera.h) --------------------------------------------------------
// CView, CViewList              -  a level's viewports in drawing order and its current view;
//                                  views name their camera by handle, so a deleted camera is gone.
// CCamera                       -  a camera (Java Camera, type 0x2000): projection with a
//                                  horizontal field of view, orthographic and editor views,
//                                  Apply(cache) before drawing through it.
//
// CTrackCamera (TrackCamera.h)  -  a camera (Java TrackCamera, type 0x2001, IsKindOf as a camera)
//                                  flying along key tracks (Track.h: eye and target positions
//                                  that may follow objects, roll, field of view); Play / Stop /
//                                  Update(running ms) / EvaluateAt(frame).
// CTrackCameraSet               -  a level's 30 track-camera slots (level chunk 28); the level
//                                  updates them first in its step.
//
// --- Object factory and module files (ObjectFactory.h) -------------------------------------------
// CObjectFactory::CreateObject / CreateObjectByName -> the new engine object of a Java class,
//                                  attached to its parent's level; null for a type without maker.
// CObjectFactory::SetMaker      -  how a subsystem that adds engine classes (mesh objects,
//                                  sprites) makes them; at start-up, before any level loads.
// ChunkLoadGSObject(file, size, type, parent) -> one saved object record as a loaded,
//                                  initialised object; null with the record skipped.
// LoadGameModule(path)          -> the level of a module file, not activated; null when the file
//                                  does not open or holds no level. In host mode (the editor) it
//                                  first deletes "preload.list" of the file's folder.
//
// COwnedObjectList (OwnedObjectList.h) - engine objects the engine record owns (m_OwnedObjects):
//                                  those still listed are deleted when the record goes.
//
// --- The application (WorldHost.h) --------------------------------------------------------------
// CWorldHost                    -  what the world asks of the program: module list, current
//                                  module, viewport, video mode, game time, loading path. The
//                                  program installs its own (SetInstance) for its lifetime;
//                                  without one no level is listed and time stands at 0.
// WorldNodePool()               -> the node pool of the world's lists.
//
// --- Editing hosts (WorldEditor.h) -------------------------------------------------------------
// CWorldEditor                  -  in host mode (CGame::InitInHostWindow), the engine's side of an
//                                  editing host: modules made, loaded and saved; mesh objects
//                                  placed, cloned and named; selection by picking; ground and fog
//                                  queries; free cameras (CEditorCameraTable). It registers itself
//                                  with the game and reaches the host through CEditorInterface.
//
// --- Natives (GameWideNatives.h, GameSoundNatives.h and each class) ---------------------------------
// CControlObject::RegisterNatives, CModelObject::RegisterNatives, CCamera::RegisterNatives,
// CLevel::RegisterNatives, CTrackCamera::RegisterNatives,
// CViewList::RegisterNatives, CGameWideNatives::RegisterCreationAndQueries and RegisterLastNatives
// (with the sound and Text natives between them and the CD natives after them),
// CGameSoundNatives::RegisterSoundNatives and RegisterCDNatives, CGameWideNatives::RegisterModuleLoading,
// CGameTraceNatives::RegisterNatives (traces, terrain, block-move switches, paths, SetEllipsoid)
// CGameEventNatives::RegisterEventNatives (after the classes Actor, Window and UIWindow),
// RegisterFaceNatives and RegisterSwitchNatives, CGameFXNatives::RegisterNatives (the effect
// starts of GameObject and ControlObject: sequences, emitters, traces, blinds, rains)
//                               -  registrars for their slots (script's ERegistrar), run once by
//                                  the start-up pass. The JAVA_ functions of the classes are for
//                                  their registration only, never called directly.
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/ObjectFactory.h"
#include "world/ObjectGrid.h"
#include "world/OwnedObjectList.h"
#include "world/TraceRecord.h"
#include "world/TrackCamera.h"
#include "world/View.h"
#include "world/WorldEditor.h"
#include "world/WorldHost.h"
#include "world/GameEventNatives.h"
#include "world/GameFXNatives.h"
#include "world/GameSoundNatives.h"
#include "world/GameWideNatives.h"
#include "world/GameTraceNatives.h"
