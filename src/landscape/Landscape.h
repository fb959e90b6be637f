#pragma once

// The landscape of a level (terrain, trees, grass, water and sky): everything other subsystems
// may use, each with its contract. Each part is owned by its level, which reads it from its
// level-file chunk (LoadChunks of the chunk's payload) and drives it. Main thread only.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in. A level can own each
// part and read past its chunk (the payload is skipped), but nothing is drawn, no segment ever
// hits terrain or trees, the terrain has no height and no extent. The landscape subsystem
// replaces the implementation behind these classes, not their callers.
#include "landscape/LandscapeParts.h"
// CTerrain (type 0x5000)        -  level chunk 1.
//   TraceSegment(start, end, record) -> true when the segment meets the terrain; end is then
//                                  moved to the hit and the record filled (the stand-in: false).
//   GetHeight(x, z, normal, flag) -> the height at (x, z) and, when normal is not null, the
//                                  normal there; -100 outside every block (the stand-in: always).
//   GetExtent()                 -  the terrain's size; (0, 0, 0) while it has none.
// CTrees(level[, script]) (type 0xB000) - level chunk 8; empty, or from a placement script.
//   TraceSegment                -  as the terrain's, against the trees' trunks.
// CGrassField                   -  level chunk 17; BuildFromTrees(trees) once the trees are read.
// CWater(level)                 -  level chunk 25: SetTime(game time), GetHeight, and
//                                  SetLowQuality followed by SelectRenderMode when the game's
//                                  water quality changes.
// CSky([script])                -  level chunk 9; empty, or from a sky script: colour, the sun
//                                  (HasSun, direction, opacity), the blinding switch, the light
//                                  texture; setters store what they are given.
// GetFacesDrawn / GetQuadsDrawn -  the parts' statistics of the last frame drawn (0 in the stand-in).
// TreesDisabled()               -  the process-wide switch of GameObject.DisableTrees: levels
//                                  loaded while it is set read neither trees nor grass.
