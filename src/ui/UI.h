#pragma once

// The 2D interface: everything other subsystems may use, each with its contract. Main thread only.
//
// --- Sprites (Sprite.h) ------------------------------------------------------------------------
// Sprite                        -  the engine object of the Java Sprite, Window and UIWindow (type
//                                  0x8000); the object factory makes it with new Sprite(class).
//                                  A rectangle of the overlay (pixels from the top left, y down)
//                                  with a textured quad, a tiled background, a text and a movie;
//                                  a tree node (children in drawing order). Deleting a sprite takes
//                                  it out of every list, capture and queued change that names it.
//   RegisterNatives()           -  the registrar of class Sprite: handlers 35 to 50 and 63, the
//                                  43 natives.
#include "ui/Sprite.h"
//
// --- The display (SpriteDisplay.h) ---------------------------------------------------------------
// CSpriteDisplay(level)         -  a level's 2D layer, owned by the level and found by it
//                                  (OfLevel). The input manager's key receiver while the level is
//                                  active: keys, mouse and joysticks go to the sprites' handlers
//                                  (changes Java makes meanwhile are queued as the header says).
//   AddSprite / RemoveSprite    -  GameObject.AddSprite and RemoveSprite (a sprite added twice is
//                                  listed and drawn twice; one removal takes out both).
//   Render()                    -  the overlay pass, after the level's views and after the level
//                                  set the viewport to the whole window; nothing without a context.
//   GetFonts()                  -  the level's bitmap fonts (CSpriteFontMgr).
#include "ui/SpriteDisplay.h"
//
// --- The program's side (UIHost.h, SpriteMovie.h) -----------------------------------------------
// CUIHost                       -  the screen size and the mouse sensitivity factor; the game
//                                  installs its host (SetInstance) for its lifetime.
// SetSpriteMovieMaker(maker)    -  test seam: who makes the movies sprites play (Sprite.PlayAVI);
//                                  without one, sound's movie players over the host's screen.
#include "ui/SpriteMovie.h"
#include "ui/UIHost.h"
//
// --- Fonts (FontMap.h, SpriteFontMgr.h) ---------------------------------------------------------
// CFontMap                      -  a bitmap font: face name, map and cell sizes, 256 glyphs
//                                  (SFontGlyph: advance and texture rectangle), BGRA pixels.
//   Read(path)                  -> false when the file cannot be opened or (reported) promises
//                                  more than it holds; the map is then empty, never half-read.
//   Write(path)                 -> false when the file cannot be written.
//   Reset / HasPixels           -  empty the map / whether pixels are there.
// CTTF2MapConverter             -  makes a font map from an installed TrueType face.
//   Convert(map, face, height, width, list) -> false when the face cannot be had; true also when
//                                  the map ran out of room at its largest (HasError / ErrorText).
// UploadFontMapTexture(textures, texture, map) - a font map's texture, from a fill callback.
// CSpriteFontMgr                -  the named fonts of a display: LoadFont(name, face, size) (the
//                                  cache file "Data/Panel/<face><size>.dat" first, else the face),
//                                  FindFont(name), UnloadFont(name); RegisterNatives is the
//                                  registrar of GameObject.LoadFont.
#include "ui/FontMap.h"
#include "ui/SpriteFontMgr.h"
