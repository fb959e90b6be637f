#pragma once

// Effects: everything other subsystems may use, each with its contract. Main thread only.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in. The engine globals own
// one effect definition manager; it holds no definitions and instantiates no Java effect class.
// The effect subsystem replaces the implementation behind this header, not its callers.
class CRenderStateCache;

// The engine's effect definitions: made and deleted with the engine record (its slot
// m_FXGlobalManager), also deleted when the game unloads its levels. One at a time.
class CFXGlobalManager
{
public:
    CFXGlobalManager();
    virtual ~CFXGlobalManager();
    CFXGlobalManager(const CFXGlobalManager&) = delete;
    CFXGlobalManager& operator=(const CFXGlobalManager&) = delete;

    // Instantiates every FX and FXTexture Java class once, at start-up after the Java classes are
    // registered (not in host mode); the stand-in has none to make.
    void Initialize();
};

// The engine's effect definitions, or null while there are none.
CFXGlobalManager* GetFXGlobalManager();

// A level's effect run time, made by Module.InitFXSystem and owned by the level. Runs no effect
// yet: each call does nothing.
class CFXManager
{
public:
    CFXManager() = default;
    virtual ~CFXManager() = default;
    CFXManager(const CFXManager&) = delete;
    CFXManager& operator=(const CFXManager&) = delete;

    // Once per active view of the level, in this order, inside the level's drawing: the effect
    // managers' bookkeeping, the effects' motion, their drawing through the state cache.
    void UpdateManagers(CRenderStateCache&) {}
    void Update(CRenderStateCache&) {}
    void Render(CRenderStateCache&) {}
};
