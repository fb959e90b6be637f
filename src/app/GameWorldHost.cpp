// The world's view of the game that runs it: the game of the engine globals.
#include "app/GameWorldHost.h"

#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "core/GameTimer.h"
#include "net/Net.h"
#include "render/VideoDevice.h"
#include "world/World.h"

namespace
{
// The game of the engine globals; each answer is the game's own, or nothing while there is no
// game (tools, tests of single objects).
class CGameWorldHost final : public CWorldHost
{
public:
    void AddModule(CLevel* level) override
    {
        if (CGame* game = Game())
            game->AddModule(level);
    }
    void RemoveModule(CLevel* level) override
    {
        if (CGame* game = Game())
            game->RemoveModule(level);
    }
    void ForgetModule(CLevel* level) override
    {
        if (CGame* game = Game())
            game->ForgetModule(level);
    }
    // Counts 0 without a game, so a loop over the modules never reaches GetModule, which uses the
    // game without a check: its index must lie from 0 to this count minus 1.
    int GetModuleCount() const override
    {
        const CGame* game = Game();
        return game ? int(game->GetModules().size()) : 0;
    }
    // The game's modules are levels: the world is the only maker of modules.
    CLevel* GetModule(int index) const override { return static_cast<CLevel*>(Game()->GetModules()[size_t(index)]); }
    CLevel* GetCurrentModule() const override
    {
        const CGame* game = Game();
        // The cast is not checked at run time; it rests on the same rule as in GetModule, that
        // modules are levels. A null current module stays null.
        return game ? static_cast<CLevel*>(game->GetCurrentModule()) : nullptr;
    }
    void SetCurrentModule(CLevel* level) override
    {
        if (CGame* game = Game())
            game->SetCurrentModule(level);
    }
    void SetViewport(int x, int y, int width, int height) override
    {
        if (CGame* game = Game())
            game->SetViewport(x, y, width, height);
    }
    int GetScreenWidth() const override { return Game() ? Game()->GetScreenWidth() : 0; }
    int GetScreenHeight() const override { return Game() ? Game()->GetScreenHeight() : 0; }
    // The size comes from the video device itself, not from the game, so it needs only the device;
    // 0 while there is none.
    int GetVideoWidth() const override { return CVideoDevice::Instance() ? CVideoDevice::Instance()->GetWidth() : 0; }
    int GetVideoHeight() const override { return CVideoDevice::Instance() ? CVideoDevice::Instance()->GetHeight() : 0; }
    float GetGameTime() const override
    {
        // Game time belongs to the engine's timer, so it is answered even with no game object; 0
        // while there is no timer.
        return g_pEngine && g_pEngine->m_Timer ? g_pEngine->m_Timer->GameTime() : 0.0f;
    }
    const char* GetLoadingPath() const override { return Game() ? Game()->GetLoadingPath() : ""; }
    void SetLoadingPath(const char* path) override
    {
        if (CGame* game = Game())
            game->SetLoadingPath(path);
    }
    void TickGameTimer() override
    {
        CGame* game = Game();
        // Game() is null without an engine, so g_pEngine needs no check of its own here.
        if (game && g_pEngine->m_Timer)
        {
            // A level loaded during start-up measures no real time: start-up is not game time.
            if (!game->HasStartedUp())
                g_pEngine->m_Timer->Restart();
            g_pEngine->m_Timer->Tick(game->GetFixedStep(), game->IsCapturingAVI());
            // Must follow the tick: called before it, it would still find the time of the previous
            // tick.
            NetPublishGameTime();
        }
    }
    bool IsHostMode() const override { return g_pEngine && g_pEngine->m_bHostMode; }
    CTextureManager* GetTextureManager() const override { return EngineManager(&CEngineGlobals::m_TextureManager); }
    bool IsWaterQualityLow() const override
    {
        CGame* game = Game();
        // Looks at the applied quality, so a pending choice changes nothing here until Apply has
        // run.
        return game && game->GetGameSettings().GetWaterQuality() == CGameSettings::WaterLow;
    }
    int GetShadowMode() const override
    {
        CGame* game = Game();
        return game ? game->GetVideoDevice().GetShadows() : 0;
    }

    CWorldEditor* GetWorldEditor() const override
    {
        const CGame* game = Game();
        return game ? game->GetWorldEditor() : nullptr;
    }
    void SetWorldEditor(CWorldEditor* editor) override
    {
        if (CGame* game = Game())
            game->SetWorldEditor(editor);
    }
    void ForceRender() override
    {
        CGame* game = Game();
        // A dedicated server draws nothing and a game without a window has nowhere to draw, so the
        // request is dropped in both cases.
        if (game && game->HasWindow() && !game->IsDedicatedServer())
            game->Render();
    }

private:
    // Looked up anew on each call, so the host keeps no pointer that could outlive the game; null
    // while the engine globals or their game are missing.
    static CGame* Game() { return g_pEngine ? g_pEngine->m_pGame : nullptr; }
};

// The game of the engine globals as the 2D interface sees it.
class CGameUIHost final : public CUIHost
{
public:
    int GetScreenWidth() const override { return Game() ? Game()->GetScreenWidth() : 0; }
    int GetScreenHeight() const override { return Game() ? Game()->GetScreenHeight() : 0; }
    float GetMouseSensitivityModifier() const override
    {
        return Game() ? Game()->GetControllerSettings().GetMouseSensitivityModifier() : 1.0f;
    }

private:
    static CGame* Game() { return g_pEngine ? g_pEngine->m_pGame : nullptr; }
};
}  // namespace


CWorldHost& GameWorldHost()
{
    // Made on the first call and kept until the program ends, so the reference stays valid after
    // the game that installed it is gone.
    static CGameWorldHost host;
    return host;
}

CUIHost& GameUIHost()
{
    static CGameUIHost host;
    return host;
}
