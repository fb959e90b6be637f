#include "app/EngineRegistrars.h"

#include "app/AudioSettings.h"
#include "app/Benchmark.h"
#include "app/ControllerSettings.h"
#include "app/Game.h"
#include "render/VideoDevice.h"
#include "script/Registrars.h"
#include "world/World.h"
#include "world/GameWideNatives.h"

namespace
{
// The Game natives, then GameObject.LoadModule, which loads levels.
void RegisterGameAndModuleNatives()
{
    RegisterGameNatives();
    CGameWideNatives::RegisterModuleLoading();
}
} // namespace

// One line per subsystem registrar, in the start-up order. A subsystem that is not built yet has
// no line: its slot stays empty and the start-up pass skips it. This library links every
// subsystem that has a registrar, so it is the one place that knows them all.
void InstallEngineRegistrars()
{
    SetRegistrar(ERegistrar::Game, RegisterGameAndModuleNatives);
    SetRegistrar(ERegistrar::ControlObject, CControlObject::RegisterNatives);
    SetRegistrar(ERegistrar::Camera, CCamera::RegisterNatives);
    SetRegistrar(ERegistrar::Module, CLevel::RegisterNatives);
    SetRegistrar(ERegistrar::GameObjectNatives, RegisterGameObjectNatives);
    SetRegistrar(ERegistrar::Video, &CVideoDevice::RegisterNatives);
    SetRegistrar(ERegistrar::AudioSettings, RegisterAudioNatives);
    SetRegistrar(ERegistrar::ControllerSettings, RegisterControllerNatives);
    SetRegistrar(ERegistrar::Views, CViewList::RegisterNatives);
    SetRegistrar(ERegistrar::Benchmark, RegisterBenchmarkNatives);
}
