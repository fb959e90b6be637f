#pragma once

#include "ChunkWriter.h"

#include <filesystem>

// The demo's car and ragdoll: a car with its body box and four wheels ("Car.3da") that drives a
// lap of its own, and a figure of 22 biped bones ("Ragdoll.3da") standing on a flight of steps
// ("Steps.3da"), away from the rest of the level. Writes their meshes and textures into the data
// folder and their objects into the level's chunks; false when a file could not be written.
bool WriteDemoVehicles(const std::filesystem::path& data, CChunkWriter& chunks);
