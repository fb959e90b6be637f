#pragma once

#include <cstdint>

class CLevel;
class CNodePool;
class CTextureManager;
class CWorldEditor;

// What the world asks of the application that runs it: the game's module list and current
// module, the viewport and the video mode, the game time and the module file being read. The
// answer is the game of the engine globals; a test installs a host of its own in its place.
// Without a game (tools, tests of single objects) no level is ever listed, time stands at 0 and
// the screen has no size. Main thread only.
class CWorldHost
{
public:
    virtual ~CWorldHost() = default;

    // The host installed, else the game's; never null.
    static CWorldHost* Instance();
    // null puts the game's back.
    static void SetInstance(CWorldHost* host) { s_pInstance = host; }

    // The game's module list: the levels updated and drawn every frame, in activation order. A
    // level activated twice is listed twice.
    virtual void AddModule(CLevel* level) = 0;
    // Removes the first entry of the level, if any (the level stops its objects' sounds itself).
    virtual void RemoveModule(CLevel* level) = 0;
    // A level that goes: every entry of it leaves the list, however often it was activated.
    virtual void ForgetModule(CLevel* level) = 0;
    virtual int GetModuleCount() const = 0;
    virtual CLevel* GetModule(int index) const = 0;

    // The level the console commands act on: the one being drawn, or the one made last.
    virtual CLevel* GetCurrentModule() const = 0;
    virtual void SetCurrentModule(CLevel* level) = 0;

    // Sets the OpenGL viewport; its size is the screen size from then on.
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    virtual int GetScreenWidth() const = 0;
    virtual int GetScreenHeight() const = 0;
    // The size of the video mode in use.
    virtual int GetVideoWidth() const = 0;
    virtual int GetVideoHeight() const = 0;

    // Game time in seconds.
    virtual float GetGameTime() const = 0;
    // The module file being read; "" at all other times.
    virtual const char* GetLoadingPath() const = 0;
    virtual void SetLoadingPath(const char* path) = 0;
    // One tick of the game timer (after a module has loaded).
    virtual void TickGameTimer() {}
    // The engine runs inside an editing host.
    virtual bool IsHostMode() const { return false; }
    // The texture manager, or null before there is one.
    virtual CTextureManager* GetTextureManager() const { return nullptr; }
    // The game settings' water quality is "Low".
    virtual bool IsWaterQualityLow() const { return false; }
    // The shadows applied: 0 none, 1 blob shadows, 2 shadow maps.
    virtual int GetShadowMode() const { return 0; }
    // Draws a frame at once (GameObject.ForceRender); nothing without a game.
    virtual void ForceRender() {}
    // The game's world editor (host mode only: an editing host made one), or null.
    virtual CWorldEditor* GetWorldEditor() const { return m_pWorldEditor; }
    virtual void SetWorldEditor(CWorldEditor* editor) { m_pWorldEditor = editor; }

private:
    CWorldEditor* m_pWorldEditor = nullptr;
    static inline CWorldHost* s_pInstance = nullptr;
};

// The node pool of the world's lists (grid cells, query results, per-frame lists).
CNodePool& WorldNodePool();
