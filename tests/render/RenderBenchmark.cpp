// Costs of the renderer's per-draw and per-object paths: frustum tests, the state cache when
// nothing changes (what every mesh pays before each draw), a missing texture asked for again,
// and missing textures asked for in a cycle.
// Built, not run by the tests; the state cache and texture runs need a display (xvfb-run).
#include "TestEngine.h"
#include "core/MathDispatch.h"
#include "platform/Window.h"
#include "render/GLCalls.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"
#include "render/ViewFrustum.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

std::vector<CVector3> Centres()
{
    std::vector<CVector3> centres;
    for (int i = 0; i < 1024; ++i)
        centres.push_back({float(i % 32) - 16.0f, float(i / 32 % 8) - 4.0f, -float(i % 97) * 4.0f});
    return centres;
}

void FrustumSphere(benchmark::State& state)
{
    CViewFrustum frustum;
    frustum.LookAt({0, 0, 1}, {0, 1, 0}, {0, 0, 5});
    const std::vector<CVector3> centres = Centres();
    for (auto _ : state)
        for (const CVector3& centre : centres)
            benchmark::DoNotOptimize(FrustumTestSphere(frustum, centre, 1.0f));
    state.SetItemsProcessed(state.iterations() * int64_t(centres.size()));
}
BENCHMARK(FrustumSphere);

void FrustumBox(benchmark::State& state)
{
    CViewFrustum frustum;
    const std::vector<CVector3> centres = Centres();
    for (auto _ : state)
        for (const CVector3& centre : centres)
        {
            CBox box;
            box.SetFromCorners({centre.x - 1, centre.y - 1, centre.z - 1}, {centre.x + 1, centre.y + 1, centre.z + 1});
            benchmark::DoNotOptimize(FrustumTestBox(frustum, box));
        }
    state.SetItemsProcessed(state.iterations() * int64_t(centres.size()));
}
BENCHMARK(FrustumBox);

void FrustumOrientedBox(benchmark::State& state)
{
    CViewFrustum frustum;
    CMatrix4 matrix;
    CMathDispatch::Translation(&matrix, 0, 0, -20);
    CBox box;
    box.SetFromCorners({-1, -1, -1}, {1, 1, 1});
    for (auto _ : state)
        benchmark::DoNotOptimize(FrustumTestOrientedBox(frustum, matrix, box));
}
BENCHMARK(FrustumOrientedBox);

// A mesh's full state set before a draw, all of it already in place.
void StateCacheUnchanged(benchmark::State& state)
{
    CWindow window;
    if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !window.Create("benchmark", 64, 64, false, SGLPixelFormat {}))
    {
        state.SkipWithError("no display");
        return;
    }
    SetupExtensions();
    {
        CTestEngine engine;
        CRenderStateCache cache;
        engine->m_RenderStateCache.Lend(&cache);
        for (auto _ : state)
        {
            cache.SetState(0x6530, 0);
            cache.SetCullMode(1);
            cache.SelectTextureUnit(0);
            cache.BindTexture2D(-1);
            cache.SetTexEnvMode(GL_MODULATE);
            cache.SetTexGen(0, 0, nullptr, false);
            cache.SetFogStart(10.0f);
        }
    }
    window.Destroy();
}
BENCHMARK(StateCacheUnchanged);

// Runs body with a texture manager of a GL context of its own, in a folder of its own where
// every texture asked for is missing.
template <class FBody>
void WithTextureManager(benchmark::State& state, FBody&& body)
{
    CWindow window;
    if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !window.Create("benchmark", 64, 64, false, SGLPixelFormat {}))
    {
        state.SkipWithError("no display");
        return;
    }
    SetupExtensions();
    {
        CTestFolder folder(true);
        CTestEngine engine;
        CRenderStateCache cache;
        engine->m_RenderStateCache.Lend(&cache);
        CTextureManager manager(cache);
        body(manager);
    }
    window.Destroy();
}

// A skin that is not there, asked for again (as a game asks many times a frame) after more
// missing names than the manager remembers (numbered decals): the fallback, counted.
void MissingTextureAskedForAgain(benchmark::State& state)
{
    WithTextureManager(state, [&state](CTextureManager& manager) {
        for (size_t i = 0; i <= CTextureManager::MaxFailuresRemembered; ++i)
            manager.Release(manager.Load("decals/player" + std::to_string(i) + ".png", true, eTextureWorld, 0));
        for (auto _ : state)
            manager.Release(manager.Load("skins/hot.png", true, eTextureWorld, 0));
    });
}
BENCHMARK(MissingTextureAskedForAgain);

// A game that cycles through many missing names (a decal per player per frame, numbered): a
// request for each in turn, over and over, timed from the second round. 5,000 names fit in the
// manager's memory, 70,000 do not.
void MissingTexturesInACycle(benchmark::State& state)
{
    WithTextureManager(state, [&state](CTextureManager& manager) {
        std::vector<std::string> names;
        for (int64_t i = 0; i < state.range(0); ++i)
            names.push_back("decals/player" + std::to_string(i) + ".png");
        for (const std::string& name : names)
            manager.Release(manager.Load(name, true, eTextureWorld, 0));
        size_t next = 0;
        for (auto _ : state)
        {
            manager.Release(manager.Load(names[next], true, eTextureWorld, 0));
            next = next + 1 == names.size() ? 0 : next + 1;
        }
    });
}
BENCHMARK(MissingTexturesInACycle)->Arg(5000)->Arg(70000);

} // namespace

BENCHMARK_MAIN();
