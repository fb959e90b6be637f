#pragma once

#include "ChunkWriter.h"

#include <filesystem>

// The demo level's landscape: writes its files into the data folder (the height map
// "Landscape/Height.raw", the sky script "Landscape/Sky.scr" with its dome mesh "Meshes/Niebo.3da", the pine with
// its coarser level, collision map and billboards under "Meshes/", and the textures of the
// terrain, sky, sun, flare, trees, grass and water under "textures/") and appends the level
// chunks of the terrain (1), the trees with their grass (8) and the water (25). The terrain lies
// over 0 .. 25600 in x and z: a plateau just above the ground at its near corner (where the
// carousel stands), rising into hills around a lake. False when a file cannot be written.
bool WriteDemoLandscape(const std::filesystem::path& data, CChunkWriter& levelChunks);
