#pragma once

#include "world/World.h"

// The world's host while a game runs: module list, viewport, video mode, game time and loading
// path are the game's. The game installs it for its lifetime.
CWorldHost& GameWorldHost();
