#pragma once

// The 2D interface: everything other subsystems may use, each with its contract. So far the
// bitmap fonts; sprites, the sprite display and the sprite font manager join here as they are
// built. Main thread only.
#include "ui/FontMap.h"
// CFontMap                      -  a bitmap font: face name, map and cell sizes, 256 glyphs
//                                  (SFontGlyph: advance and texture rectangle), BGRA pixels.
//   Read(path)                  -> false when the file cannot be opened or (reported) promises
//                                  more than it holds; the map is then empty, never half-read.
//   Write(path)                 -> false when the file cannot be written.
//   Reset / HasPixels           -  empty the map / whether pixels are there.
// CTTF2MapConverter             -  makes a font map from an installed TrueType face.
//   Convert(map, face, height, width, list) -> false when the face cannot be had; true also when
//                                  the map ran out of room (HasError / ErrorText say so).
#include "ui/SpriteDisplay.h"
// CSpriteDisplay                -  a level's 2D layer, owned by the level, and the input
//                                  manager's key receiver while the level is active (it leaves
//                                  the receivers when it goes). Not built yet: it keeps the
//                                  sprites added to it (AddSprite ignores null and repeats,
//                                  RemoveSprite of one not there does nothing), draws nothing
//                                  (Render) and passes no event on.
