#pragma once

// What other subsystems may use of the landscape: terrain, trees, grass, water and sky.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in. A level can own each
// part and read its level-file chunk (the payload is skipped), but nothing is drawn, no segment
// ever hits terrain or trees, the terrain has no height (-100 everywhere) and no extent. The
// landscape subsystem replaces the implementation behind these classes, not their callers.
//
// CTerrain (type 0x5000)   -  level chunk 1: LoadChunks/Save; TraceSegment(start, end, record)
//                             moves end to a hit; GetHeight(x, z, normal, flag).
// CTrees (type 0xB000)     -  level chunk 8; made from a placement script or empty;
//                             TraceSegment as the terrain's.
// CGrassField              -  level chunk 17; BuildFromTrees.
// CWater                   -  level chunk 25; SetTime, height, low-quality switch,
//                             SelectRenderMode.
// CSky                     -  level chunk 9; made from a sky script or empty; colour, sun
//                             (direction, opacity), blinding switch, light texture.
// TreesDisabled()          -  process-wide switch: levels loaded while it is set read neither
//                             trees nor grass.
#include "landscape/LandscapeParts.h"
