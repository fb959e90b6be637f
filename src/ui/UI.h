#pragma once

// The 2D interface: what other subsystems may use. So far the bitmap fonts; sprites, the sprite
// display and the sprite font manager join here as they are built.
#include "ui/FontMap.h"
// CFontMap             -  a bitmap font (metrics and pixels); Read/Write of font-map files.
// CTTF2MapConverter    -  makes a font map from an installed TrueType face.
#include "ui/SpriteDisplay.h"
// CSpriteDisplay       -  a level's 2D layer; not built yet: it keeps the sprites added to it and
//                         draws nothing.
