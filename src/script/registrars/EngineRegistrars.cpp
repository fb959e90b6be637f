#include "script/registrars/EngineRegistrars.h"

#include "core/AudioSettings.h"
#include "core/Benchmark.h"
#include "core/ControllerSettings.h"
#include "core/Game.h"
#include "core/TextTable.h"
#include "render/VideoDevice.h"
#include "script/Registrars.h"

namespace
{
// The game-wide natives; so far the Java class Text of the text table.
void RegisterGameObjectNatives()
{
    CText::RegisterNatives();
}
} // namespace

// One line per subsystem registrar, in the start-up order. A subsystem that is not built yet has
// no line: its slot stays empty and the start-up pass skips it. This library links every
// subsystem that has a registrar, so it is the one place that knows them all.
void InstallEngineRegistrars()
{
    SetRegistrar(ERegistrar::Game, RegisterGameNatives);
    SetRegistrar(ERegistrar::GameObjectNatives, RegisterGameObjectNatives);
    SetRegistrar(ERegistrar::Video, &CVideoDevice::RegisterNatives);
    SetRegistrar(ERegistrar::AudioSettings, RegisterAudioNatives);
    SetRegistrar(ERegistrar::ControllerSettings, RegisterControllerNatives);
    SetRegistrar(ERegistrar::Benchmark, RegisterBenchmarkNatives);
}
