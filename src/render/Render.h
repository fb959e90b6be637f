#pragma once

// The renderer's contract: everything other subsystems may use, and only this header is
// theirs to include. Each entry names its home header and what it promises. All of it runs on
// the main thread; everything that touches OpenGL needs the game's context current.

// --- OpenGL ------------------------------------------------------------------------------------
// Engine code calls OpenGL only through the run-time table (render/GLCalls.h): plain OpenGL
// names, routed through g_GLFunctions. No OpenGL library is linked.
#include "render/GLCalls.h"
// LoadOpenGLLibrary(name)   -> 0 loaded, 1 already loaded, 2 cannot load; "OpenGL32.dll" is the
//                              system's library. Call once before any window exists.
// UnloadOpenGLLibrary()     -> 0, or 1 when nothing was loaded; every entry then reports and stops.
// SetupExtensions()         -  fills GLCaps and the extension entries, writes "gl_ext.txt";
//                              the video device runs it after every context creation.
// GLCaps                    -  what the current context can do (texture units, multitexture,
//                              depth textures and compare, off-screen target).
// SwapBuffersGL(window)     -  presents the frame.
// CGLCallCounter            -  test seam: counts the calls through the table while it lives.

// --- Images and screenshots --------------------------------------------------------------------
#include "render/ImageLib.h"
// ImageLib::LoadImage(path)         -> JPEG, PNG or TGA picture (top row first), or null.
// ImageLib::LoadTextureImages(path) -> the images of a texture file (TMAP: its levels); null
//                                      only when the file does not open.
// CImage                            -  width, height, 8/16/24/32 bits per pixel, packed rows.
#include "render/Screenshot.h"
// TakeScreenshot()                  -  writes the viewport as the next "ScreenShotNNN.tga".
// WriteScreenTGA / WriteImageTGA / GrabScreenImage - the back buffer or an image as 24-bit TGA.

// --- State, cameras and lights -----------------------------------------------------------------
#include "render/RenderStateCache.h"
// CRenderStateCache             -  every OpenGL state change of drawing code goes through it;
//                                  one per engine (Instance()), made once the context exists.
//   SetState(value, mask)       -  depth, fog, wireframe, alpha test and blend in one word.
//   SetCullMode / SetMirror     -  1 back, 2 front, 3 none; mirrored passes swap the faces.
//   SelectTextureUnit(n)        -  false when the driver has no unit base + n.
//   BindTexture2D(name)         -  -1 switches 2D texturing off on the active unit.
//   SetTexEnvMode / SetTexCombine / SetTexGen - per-unit environment, combiners, generation.
//   Fog setters, ForceFogOff / RefreshFog, ApplyCamera, the projector (Set/Enable/Disable/Apply).
//   m_pCurrentCamera, m_pCullingFrustum - set by a render pass and set back after it.
#include "render/ViewFrustum.h"
// CViewFrustum                  -  a camera's projection, matrices, corners, box, planes, mirror.
// FrustumTestSphere / Box / OrientedBox / Quad - 1 inside, 2 outside, 3 intersecting the
//                                  culling frustum of the cache (or a frustum given).
#include "render/LightList.h"
// CLightList                    -  a level's lights; Apply uploads at most four (or the default).

// --- Textures ----------------------------------------------------------------------------------
#include "render/TextureManager.h"
// CTextureManager::Load(path, mipmaps, usage, filter) -> shared entry with one more reference,
//                                  bound on the active unit; never null (red fallback).
// CTextureManager::LoadTexture(fill, data, ...) -> procedural entry; the callback fills it now
//                                  and after every context change (it calls UploadImage).
// CTextureManager::UploadImage / UploadRaw - give an entry its texture.
// CTextureManager::Release(entry) -  one reference less; stale and null pointers are ignored.
// CTextureManager::ForgetGLNames / ReloadAll - around a context change (the video device).
// CTextureManager::Dump()        -  "texture_list.dmp"; also the console's "DumpTextures".

// --- Video device ------------------------------------------------------------------------------
#include "render/VideoDevice.h"
// CVideoHost                    -  what the game (CGame) gives the device: window destruction
//                                  and creation, the viewport, input release and re-init, the
//                                  screen size for the console and the parameter editor.
// CVideoDevice                  -  the game's display (Instance() for the video natives).
//   LoadSettings / SaveSettings -  "data/VideoSettings.scr": requested values in, applied out.
//   Apply()                     -  texture settings, the mode (window and context made again on a
//                                  change), textures reloaded, render state reset, shadow mode.
//   CreateContext(window, title) / ReleaseContext() / MakeCurrent(window) - the GL context.
//   EnumerateModes()            -  display modes and colour depths.
//   GammaSave / SetGamma / GammaRestore - the window's gamma ramp.
//   RegisterNatives()           -  the 27 video natives on GameObject (the Video registrar).

// --- Materials and element drawing -------------------------------------------------------------
#include "render/Material.h"
// CMaterial / CMaterialLayer / CMaterialStage / CTexCoordMod - how an element is drawn: culling,
//                                  up to 8 layers of up to 4 stages, state words, modifiers.
#include "render/MaterialManager.h"
// CMaterialManager(textures)    -  one per engine (Instance()), made by the game after the
//                                  texture manager.
//   Get(layers, n, cull, variant) -> the shared equal material, one more reference (a new one
//                                  takes over the layers' texture references); null past 8.
//   Release(material)           -  one reference less; the last frees it and its textures.
//   Animate(game time)          -  once per frame: texture frames and coordinate modifiers.
// LoadMaterialFlags(path)       -  "Data/Textures/Alpha.scr" at start-up; IsAlphaTexture /
//                                  IsDoubleSidedTexture(name) answer from its name lists.
#include "render/MaterialRender.h"
// RenderElement(arrays, material, alpha, lightmap) - one pass per layer, two stages and the
//                                  lightmap on consecutive units; a null material draws plain.
// ApplyMaterial / ApplyTexCoordMods / ResetTextureMatrices / SetTexModViewMatrix /
// SetTexModViewerPosition          -  layer-0 set-up for own geometry and texture matrices.
// BeginElementRun / ForgetElementState / EndElementRun - around a render-queue flush: element
//                                  drawing sends only what changes; other drawing inside a run
//                                  calls ForgetElementState after it.
#include "render/ElementArrays.h"
// CElementArrays                -  vertex arrays of one element (owned by whoever filled them).

// --- Meshes ------------------------------------------------------------------------------------
#include "render/Mesh3DA.h"
// CMesh3DA(image, build mode)   -  takes a whole ".3da" image, checks every count, offset and
//                                  index once (IsFailed() when refused: no elements, nothing
//                                  drawn) and builds the element hierarchy; the image is kept
//                                  and read through CMeshFile / CMeshNode views.
//   LoadNormals(path) / SetCollisionMap(map) / CheckMapping() - the mesh list's companions.
//   AnimateElementAt / AnimateElement / BlendElement / CopyElementsTo - per-model poses.
//   BuildRenderBatches(lightmap coords, world, alpha tris) - once per loading model.
//   Draw(model, materials, lightmap) / DrawVertexLit / PushAnimatedTransparent - drawing.
//   Trace / QueryCollisionMap / CollectTriangles(Transformed) / DrawCollisionMap - queries.
// CMeshBase, CElementHierarchy, CMeshElement, CBoundingBox, CMaterialList, CTraceHit - the mesh
//                                  base classes (MeshBase.h, MeshElement.h).
// CKeyTrack / CreateKeyTrack / FindKeySegment - animation key tracks (KeyTrack.h).
// CCollisionMap / LoadCollisionMap(path) - ".colmap" octrees and segment traces (null when the
//                                  file is missing; null with a warning when it is damaged).
#include "render/AlphaTris.h"
// CAlphaTris                    -  a level's transparent triangles: persistent (static faces,
//                                  kept until the level goes) and per-frame; Render() in the
//                                  level's second pass draws both and empties the per-frame one.
#include "render/MeshRendering.h"
// GetZoomFactor / SetZoomFactor -  base field of view over the current one (cameras write it).

// --- Mesh list, mesh models, the render queue ---------------------------------------------------
#include "render/MeshList.h"
// CMeshList                     -  the engine's mesh cache (Instance(), made by the engine
//                                  globals): Load(path, mode, 0, true) -> shared mesh with one
//                                  more reference (names without case, "/" as "\"), or null;
//                                  Release(mesh); PurgeUnused() when a level goes; ".mat"
//                                  scripts, "MeshInfo.log" ("DumpMeshes"), "LoadedMeshes.txt".
#include "render/MeshModel.h"
// CMeshModel                    -  one instance of a mesh (the mesh half of a mesh object).
//   Load(level, path, world, lightmap index) - the mesh, its "_N.3da" levels, "LMaps/" lightmap
//                                  and ".cmp" vertex lighting; false (IsLoadFailed) without mesh.
//   QueueForRender()            -  per frame in an object pass: cull, queue, level, drawing path.
//   Render()                    -  called by the render queue: fade, draw.
#include "render/RenderQueue.h"
// CRenderQueue                  -  per-frame models (Instance(), made by the engine globals):
//                                  Add(model, draw last); Flush() right after each object pass
//                                  draws them grouped by mesh under the current level's lights.
#include "render/RenderLevel.h"
// CRenderLevel                  -  what the renderer reads of a level (lightmap folder, fade
//                                  ranges, lights, transparent triangles); the level makes its
//                                  own current (SetCurrent) while it loads objects and draws.
#include "render/Lightmap.h"
// LoadLightmaps / CLightmapSet  -  "LMP_" lightmaps packed into one atlas per model.
#include "render/VertexLighting.h"
// AddVertexLightingFile / CVertexLighting - ".cmp" per-corner colours per level.
#include "render/OcclusionBuffer.h"
// COcclusionBuffer              -  coarse screen-space occlusion (Instance(), made by the engine
//                                  globals, Resize(256, 256) by the game): Clear, TestBox(box,
//                                  insert) -> 1 inside, 2 hidden or outside, 3 crossing.
