#include "app/EngineRegistrars.h"

#include "app/AudioSettings.h"
#include "app/Benchmark.h"
#include "app/ControllerSettings.h"
#include "app/Game.h"
#include "app/TextTable.h"
#include "fx/FX.h"
#include "input/Input.h"
#include "net/Net.h"
#include "render/VideoDevice.h"
#include "script/Script.h"
#include "ui/UI.h"
#include "world/World.h"

namespace
{
// The game-wide registrar: the world's creation and queries, its traces, terrain and path
// queries, time, noise and window callbacks, the sound and music natives, draw statistics, the
// Java class Text of the text table, the world's last natives and switches, then the CD natives.
void RegisterGameObjectNatives()
{
    CGameWideNatives::RegisterCreationAndQueries();
    CGameTraceNatives::RegisterNatives();
    CGameEventNatives::RegisterEventNatives();
    CNetGameNatives::RegisterNatives();
    CGameSoundNatives::RegisterSoundNatives();
    CGameEventNatives::RegisterFaceNatives();
    CText::RegisterNatives();
    CGameWideNatives::RegisterLastNatives();
    CGameEventNatives::RegisterSwitchNatives();
    CGameSoundNatives::RegisterCDNatives();
}

// The Game natives, then GameObject.LoadModule, which loads levels.
void RegisterGameAndModuleNatives()
{
    RegisterGameNatives();
    CGameWideNatives::RegisterModuleLoading();
}
} // namespace

// One line per subsystem registrar, in the start-up order; an empty slot is skipped by the
// start-up pass. This library links every subsystem that has a registrar, so it is the one
// place that knows them all.
void InstallEngineRegistrars()
{
    SetRegistrar(ERegistrar::ObjectModel, CGSObject::RegisterObjectModelNatives);
    SetRegistrar(ERegistrar::ParseKeyword, CParseKeyword::RegisterNatives);
    SetRegistrar(ERegistrar::Messager, CMessager::RegisterNatives);
    SetRegistrar(ERegistrar::Replication, CReplicationManager::RegisterNatives);
    SetRegistrar(ERegistrar::InputRequests, CInput::RegisterNatives);
    SetRegistrar(ERegistrar::Game, RegisterGameAndModuleNatives);
    SetRegistrar(ERegistrar::ControlObject, CControlObject::RegisterNatives);
    SetRegistrar(ERegistrar::MeshObject, CModelObject::RegisterNatives);
    SetRegistrar(ERegistrar::Camera, CCamera::RegisterNatives);
    SetRegistrar(ERegistrar::Module, CLevel::RegisterNatives);
    SetRegistrar(ERegistrar::Sprite, Sprite::RegisterNatives);
    SetRegistrar(ERegistrar::SpriteFont, CSpriteFontMgr::RegisterNatives);
    SetRegistrar(ERegistrar::FX, CFXGlobalManager::RegisterNatives);
    SetRegistrar(ERegistrar::FXManager, CGameFXNatives::RegisterNatives);
    SetRegistrar(ERegistrar::GameObjectNatives, RegisterGameObjectNatives);
    SetRegistrar(ERegistrar::Video, &CVideoDevice::RegisterNatives);
    SetRegistrar(ERegistrar::AudioSettings, RegisterAudioNatives);
    SetRegistrar(ERegistrar::ControllerSettings, RegisterControllerNatives);
    SetRegistrar(ERegistrar::Views, CViewList::RegisterNatives);
    SetRegistrar(ERegistrar::TrackCamera, CTrackCamera::RegisterNatives);
    SetRegistrar(ERegistrar::Trees, CLevel::RegisterTreeNatives);
    SetRegistrar(ERegistrar::Terrain, CLevel::RegisterTerrainNatives);
    SetRegistrar(ERegistrar::Benchmark, RegisterBenchmarkNatives);
}
