// The world's host when no game runs: no module is ever listed, time stands at 0 and the
// screen has no size.
#include "world/WorldHost.h"

#include "core/EngineGlobals.h"
#include "core/NodePool.h"

namespace
{
class CNoGameWorldHost final : public CWorldHost
{
public:
    void AddModule(CLevel*) override {}
    void RemoveModule(CLevel*) override {}
    void ForgetModule(CLevel*) override {}
    int GetModuleCount() const override { return 0; }
    CLevel* GetModule(int) const override { return nullptr; }
    CLevel* GetCurrentModule() const override { return nullptr; }
    void SetCurrentModule(CLevel*) override {}
    void SetViewport(int, int, int, int) override {}
    int GetScreenWidth() const override { return 0; }
    int GetScreenHeight() const override { return 0; }
    int GetVideoWidth() const override { return 0; }
    int GetVideoHeight() const override { return 0; }
    float GetGameTime() const override { return 0.0f; }
    const char* GetLoadingPath() const override { return ""; }
    void SetLoadingPath(const char*) override {}
};

CNoGameWorldHost g_NoGameHost;
}  // namespace

CWorldHost* CWorldHost::Instance()
{
    return s_pInstance ? s_pInstance : &g_NoGameHost;
}

CNodePool& WorldNodePool()
{
    // The engine's pool once there is one; a pool of the world's own for tools and tests.
    static CNodePool ownPool;
    CNodePool* enginePool = EngineManager(&CEngineGlobals::m_NodePool);
    return enginePool ? *enginePool : ownPool;
}
