#pragma once

#include <cstddef>

// The native-registration functions of the subsystems, in the fixed order in which the start-up
// pass runs them. The order carries dependencies: a parent class is registered before its
// children, and every engine class before the scan of the class folder.
//
// Adding a subsystem's natives: write its registrar (a function that calls
// CScriptManager::RegisterGSClass, RegisterNativeTable with its table of natives (see
// script/ScriptNatives.h) and BindHandler), declare the Java natives with the same signatures in
// java/, and put the registrar in its slot with SetRegistrar in InstallEngineRegistrars
// (app/EngineRegistrars.cpp). The native-binding test then checks that every native binds and
// every Java native is registered; the guarded-natives test calls each one on a deleted object.
enum class ERegistrar
{
    ObjectModel,         // GameObject natives of the object model; handlers 5, 6
    InputRequests,       // input request natives on GameObject; handlers 32 to 36
    ParseKeyword,        // GameObject.ParseFile and the ParseKeyword natives
    Messager,            // free-message natives; handler 10
    Replication,         // replication and object-message natives; handlers 7 to 9
    Game,                // class Game and its natives; handlers 3, 4
    ControlObject,       // class ControlObject and its natives; handlers 11 to 21
    MeshObject,          // class MeshObject and its natives; handlers 22 to 24
    Camera,              // class Camera and its natives; handlers 25, 26
    Module,              // class Module and its natives; handlers 27 to 31, 60, 61
    Sprite,              // class Sprite and its natives; handlers 35 to 50, 63 on Sprite
    SpriteFont,          // GameObject.LoadFont
    FXManager,           // effect start natives (ExecuteFX and its kin)
    FX,                  // FX and FXTexture natives
    GameObjectNatives,   // game-wide natives; Actor, Window, UIWindow, Text; handlers 51 to 59, 62
    Video,               // video natives on GameObject
    AudioSettings,       // audio-settings natives
    ControllerSettings,  // controller-settings natives
    Views,               // view natives of Module
    TrackCamera,         // class TrackCamera and its natives
    Trees,               // tree natives of Module
    Terrain,             // terrain natives of Module
    Benchmark,           // benchmark natives on GameObject
    Count,
};

using FRegistrar = void (*)();

// Puts a registrar in its slot (null empties it); before the host's start-up pass, which skips
// an empty slot.
void SetRegistrar(ERegistrar slot, FRegistrar registrar);
