/*
 * Keeps one function pointer per start-up slot, and a parallel table of slot names for reports;
 * both are indexed by the enum value.
 */
#include "script/RegistrarSlots.h"

namespace
{
// Static storage starts out null, so a slot nobody fills reads as empty.
FRegistrar g_aRegistrars[size_t(ERegistrar::Count)];

constexpr const char* RegistrarNames[] = {
    "ObjectModel", "InputRequests", "ParseKeyword", "Messager", "Replication", "Game",
    "ControlObject", "MeshObject", "Camera", "Module", "Sprite", "SpriteFont", "FXManager", "FX",
    "GameObjectNatives", "Video", "AudioSettings", "ControllerSettings", "Views", "TrackCamera",
    "Trees", "Terrain", "Benchmark",
};
// Checks the count alone; the names must also follow the enum's order.
static_assert(sizeof RegistrarNames / sizeof RegistrarNames[0] == size_t(ERegistrar::Count));
} // namespace

void SetRegistrar(ERegistrar slot, FRegistrar registrar)
{
    if (slot < ERegistrar::Count)
        g_aRegistrars[size_t(slot)] = registrar;
}

FRegistrar GetRegistrar(ERegistrar slot)
{
    return slot < ERegistrar::Count ? g_aRegistrars[size_t(slot)] : nullptr;
}

const char* RegistrarName(ERegistrar slot)
{
    return slot < ERegistrar::Count ? RegistrarNames[size_t(slot)] : "";
}
