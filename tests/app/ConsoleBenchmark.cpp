// The console overlay of one frame: a full history page of text batched into one draw. Built,
// not run by the tests (it needs a display).
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "render/Render.h"
#include "ui/UI.h"

#include "GLTestContext.h"
#include "RenderProbe.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
void ConsoleDraw(benchmark::State& state)
{
    CGLTestContext context(1024, 768);
    if (!context.IsReady())
    {
        state.SkipWithError("no OpenGL window (no display?)");
        return;
    }

    // A font whose every printable character has an 8-pixel cell.
    CFontMap map;
    map.Reset();
    map.m_iMapWidth = 128;
    map.m_iMapHeight = 128;
    map.m_iCellHeight = 12;
    for (int c = 32; c < 128; ++c)
        map.m_aGlyphs[c] = {8, 0.0f, 0.0f, 8.0f / 128.0f, 12.0f / 128.0f};
    map.m_aMapData.assign(128 * 128 * 4, 255);
    map.Write("debug.fnt");

    CEngineGlobals engine;
    g_pEngine = &engine;
    CreateRenderManagers(engine);
    CConsole& console = CConsole::Instance();
    console.SetScreenSize(1024, 768);
    console.LoadFont();
    console.SetHidden(false);
    console.SelectGroup("Console");
    for (int i = 0; i < 100; ++i)
        console.Print("line %d of the history, long enough to fill a good part of the screen's width", i);

    for (auto _ : state)
    {
        console.Draw();
        CRenderProbe::Finish();
    }
    console.UnloadFont();
    g_pEngine = nullptr;
    std::remove("debug.fnt");
}
BENCHMARK(ConsoleDraw)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
