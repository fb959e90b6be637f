#pragma once

// Effects: what other subsystems may use.
//
// NOT BUILT YET: this is the smallest honest stand-in. The engine globals own one effect
// definition manager; it holds no definitions and instantiates no Java effect class. The effect
// subsystem replaces the implementation behind this header, not its callers.
//
// CFXGlobalManager            -  the engine's effect definitions; made and deleted with the
//                                engine globals, also deleted when the game unloads its levels.
//   Initialize()              -  instantiates every FX and FXTexture Java class once, at
//                                start-up (not in host mode); the stand-in has none to make.
// GetFXGlobalManager()        -  the engine's manager, or null while there is none.
// CFXManager                  -  a level's effect run time, made by Module.InitFXSystem; it runs
//                                no effect yet: UpdateManagers, Update and Render, called once
//                                per active view, do nothing.
class CRenderStateCache;

class CFXGlobalManager
{
public:
    CFXGlobalManager();
    virtual ~CFXGlobalManager();
    CFXGlobalManager(const CFXGlobalManager&) = delete;
    CFXGlobalManager& operator=(const CFXGlobalManager&) = delete;

    void Initialize();
};

CFXGlobalManager* GetFXGlobalManager();

class CFXManager
{
public:
    CFXManager() = default;
    virtual ~CFXManager() = default;
    CFXManager(const CFXManager&) = delete;
    CFXManager& operator=(const CFXManager&) = delete;

    void UpdateManagers(CRenderStateCache&) {}
    void Update(CRenderStateCache&) {}
    void Render(CRenderStateCache&) {}
};
