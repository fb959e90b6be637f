#pragma once

#include "ui/UI.h"
#include "world/World.h"

// The world's host while a game runs: module list, viewport, video mode, game time and loading
// path are the game's. The game installs it for its lifetime.
CWorldHost& GameWorldHost();

// The 2D interface's host while a game runs: the game's screen size and controller settings.
CUIHost& GameUIHost();
