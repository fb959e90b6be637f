#include "script/registrars/EngineRegistrars.h"

#include "render/VideoDevice.h"
#include "script/Registrars.h"
#include "world/World.h"
#include "world/WorldNatives.h"

// One line per subsystem registrar, in the start-up order. A subsystem that is not built yet has
// no line: its slot stays empty and the start-up pass skips it. This library links every
// subsystem that has a registrar, so it is the one place that knows them all.
void InstallEngineRegistrars()
{
    SetRegistrar(ERegistrar::Game, CGameObjectNatives::RegisterModuleLoading);
    SetRegistrar(ERegistrar::ControlObject, CControlObject::RegisterNatives);
    SetRegistrar(ERegistrar::Camera, CCamera::RegisterNatives);
    SetRegistrar(ERegistrar::Module, CLevel::RegisterNatives);
    SetRegistrar(ERegistrar::GameObjectNatives, RegisterGameObjectNatives);
    SetRegistrar(ERegistrar::Views, CViewList::RegisterNatives);
    SetRegistrar(ERegistrar::Video, &CVideoDevice::RegisterNatives);
}
