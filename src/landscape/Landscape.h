#pragma once

// The landscape of a level (terrain, trees, grass, water and sky): everything other subsystems
// may use, each with its contract. Each part is owned by its level, which reads it from its
// level-file chunk (LoadChunks of the chunk's payload), saves it (Save) and drives it in its
// update and its passes. The parts draw through the renderer's scenery entries (Render.h) in the
// level's main pass and its water reflection pass. Main thread only.
//
// --- What the level gives (LandscapeLevel.h) -------------------------------------------------------
// CLandscapeLevel               -  the level's side, which the world implements: its terrain, its
//                                  grid's extent, the water state of the view being drawn
//                                  (CWaterView, held by each view) and traces against its objects.
// CSegmentTrace                 -  what a trace asks for (normal, fraction) and answers; the
//                                  level's trace record derives from it.
#include "landscape/LandscapeLevel.h"

// --- Terrain (Terrain.h) ------------------------------------------------------------------------
// CTerrain (type 0x5000)        -  level chunk 1 (chunks 2000 description, 2001 shade image; it
//                                  saves nothing of its own). A square height map of 2^k + 1
//                                  samples (17 to 1025; an image or a raw file), a colour and a
//                                  detail texture, a quadtree of 16-cell blocks at five levels of
//                                  detail with stitched edges, and a horizon ring.
//   CullBlocks(camera) / Render(2) - the blocks in the culling frustum, then drawn; once per view.
//   GetHeight(x, z, normal, smooth) -> the height (outside, the border triangle's plane goes on;
//                                  -100 while uninitialised), the face or smooth normal.
//   TraceSegment(start, end, trace) -> whether the segment meets the upper side; end moves to the
//                                  hit.
//   GatherTriangles(list, box, scale) - the collision triangles under a box, scaled per axis.
//   GetHeightRange, ShadeAt, GetExtent, GetFacesDrawn, IsHorizonEnabled / EnableHorizon.
#include "landscape/Terrain.h"

// --- Sky (Sky.h) ----------------------------------------------------------------------------------
// CSky([script])                -  level chunk 9 (its chunk 11, the 912-byte record), or a sky
//                                  script: a mesh around the world, its blended triangles, a sun
//                                  that sets the level's light 0. Render() in the main and
//                                  reflection passes; RenderSunFlare(terrain, level) in the
//                                  overlay pass (glare and lens flare unless something hides the
//                                  sun). SetColor / GetColor, the sun's direction and opacity
//                                  (HasSun), the blinding switch, SetLightTexture.
#include "landscape/Sky.h"

// --- Trees (Trees.h) --------------------------------------------------------------------------------
// CTrees(level[, script]) (type 0xB000) - level chunk 8 (chunks 10, 12, 15, 30), or a placement
//                                  script over the terrain. Render() per view (meshes at three
//                                  levels, billboards beyond); TraceSegment; GatherCollision
//                                  (triangles and owner ranges of physics's query lists); the
//                                  visibility range and LOD factor of Module's natives.
//   EraseTreesOnSegment(start, end) -> the trees erased: those (flag bit 0 clear) whose mesh the
//                                  segment meets from the front leave their cells, whose boxes
//                                  shrink to the trees left; 0 when the placement file failed.
#include "landscape/Trees.h"

// --- Grass (GrassField.h) ---------------------------------------------------------------------------
// CGrassField                   -  level chunk 17 (chunks 18 and 29); BuildFromTrees(trees) takes
//                                  the trees' grass. Render() per view; GetQuadsDrawn.
#include "landscape/GrassField.h"

// --- Water (Water.h) --------------------------------------------------------------------------------
// CWater(level)                 -  level chunk 25 (chunks 26 and 27). SetTime(game time) each
//                                  update; SetLowQuality then SelectRenderMode when the game's
//                                  water quality changes; UsesReflection, TestVisibility and
//                                  Begin/EndReflection around the level's reflection pass;
//                                  Render() in the main pass; GetHeight.
#include "landscape/Water.h"

// --- Switches ---------------------------------------------------------------------------------------
// TreesDisabled()               -  the process-wide switch of GameObject.DisableTrees: levels
//                                  loaded while it is set read neither trees nor grass.
bool& TreesDisabled();
