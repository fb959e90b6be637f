// Particles simulated and drawn per frame: one continuous emitter of N textured quads facing the
// camera (life 2 s, N alive), drawn by a level's effect manager through its view at 800 x 600,
// against, when it was built (Debian's libirrlicht-dev), the peer engine's particle system with a
// box emitter of the same shape, rate, life, speed, spread and quad size
// (tools/bench/IrrlichtParticles.cpp). Both sides step their simulation clocks by 16 ms a frame
// whatever a frame takes, so that each frame simulates and draws the same particles: a clock that
// followed the real time would emit in uneven bursts on a loaded machine, and the emitter's
// limit of N alive would then keep fewer than N. The step is a whole number of milliseconds, as
// the peer's timer counts them: its emitter rounds what a frame sends to the nearest particle,
// which over steps of 16 and 17 ms kept 5 % more than N alive at 1,000. The engine's process
// keeps its freed heap, as the game program does (KeepFreedHeap); the peer runs as it ships.
// Each side first runs 150 frames (2.4 s of simulation) to reach N alive, then times 60 frames:
// update, clear, draw and finish (the swap left out), and checks that every timed frame had N
// alive (within 2 %) and that the two cover about the same share of the frame. The sides alternate, run after run; the table gives the
// medians of the runs' median frame times with their ranges, the particles alive and the share
// of the frame covered, and the ratio only where both sides did that same work (else what
// differed). Built with the tests, run by hand:
//   xvfb-run -a -s "-screen 0 1024x768x24" taskset -c 6,7 build/tests/fx/fx_particle_benchmark [--runs 5] [counts...]
#include "CubeGridScene.h"
#include "ImageFixtures.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"
#include "fx/FXManagers.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXTexture.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "render/Render.h"
#include "world/World.h"

#include <cstdio>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace CubeGrid;
constexpr int MeasuredFrames = 60;
constexpr int SettleFrames = 150;
constexpr double StepMs = 16.0;
constexpr float LifeMs = 2000.0f;
constexpr float Speed = 50.0f;       // units a second
constexpr float SpreadDegrees = 30.0f;     // degrees off the emitter's axis, each way
constexpr float QuadSize = 4.0f;     // units

// At most this far apart (a share of the frame) the two sides' coverage counts as the same work.
constexpr double SameCoverage = 0.03;

// The effects' clock: a step a frame, from a second on (an effect manager takes a time of 0 for
// "not yet updated").
double g_fClockMs = 1000.0;
float SteppedMs()
{
    return float(g_fClockMs);
}

double Milliseconds(int64_t start, int64_t end)
{
    return double(end - start) * 1000.0 / double(CClock::CounterFrequency);
}

class CBenchmarkHost : public CTestWorldHost
{
public:
    CBenchmarkHost()
    {
        m_iScreenWidth = m_iVideoWidth = Width;
        m_iScreenHeight = m_iVideoHeight = Height;
    }
    void SetViewport(int x, int y, int width, int height) override
    {
        SetRenderViewport(x, y, width, height);
    }
};

struct SResult
{
    double m_fMedianMs = 0;
    int m_iFewest = 0, m_iMost = 0;  // particles alive in the timed frames
    double m_fCoverage = 0;

    // Every timed frame had n alive, within 2 %.
    bool HeldCount(int n) const { return m_iFewest * 50 >= n * 49 && m_iMost * 50 <= n * 51; }
};

class CParticleBenchmark
{
public:
    bool Start()
    {
        if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !m_Window.Create("particle benchmark", Width, Height, false, {}))
        {
            std::fprintf(stderr, "no OpenGL window: %s\n", CWindow::LastError());
            return false;
        }
        SetupExtensions();
        CreateSceneManagers(*m_Engine);
        CreateRenderManagers(*m_Engine);
        SetFXClock(SteppedMs);
        return WriteFile("dot.png", SolidPNG(16, 16, 255, 220, 160));
    }
    ~CParticleBenchmark()
    {
        m_pLevel.reset();
        m_pCamera.reset();
        m_Engine->m_FXGlobalManager.Release();
        m_Engine->m_MaterialManager.Release();
        m_Engine->m_TextureManager.Release();
        m_Engine->m_RenderStateCache.Release();
        SetFXClock(nullptr);
        m_Window.Destroy();
    }

    SResult Run(int n)
    {
        Place(n);
        CFXManager& effects = *m_pLevel->GetFXManager();
        CMatrix4 up;
        up.BuildFromDirection({0, 1, 0}, {1, 0, 0}, {0, 0, 0});
        effects.ExecuteParticle("Bench", &up, nullptr, -1, nullptr, nullptr);
        std::vector<double> frames;
        frames.reserve(MeasuredFrames);
        SResult result;
        result.m_iFewest = INT_MAX;
        for (int frame = 0; frame < SettleFrames + MeasuredFrames; ++frame)
        {
            g_fClockMs += StepMs;
            const int64_t t0 = CClock::Counter();
            BeginFrame();
            ClearFrame();
            m_pLevel->RenderMainPass();
            glFinish();
            const int64_t t1 = CClock::Counter();
            if (frame >= SettleFrames)
            {
                frames.push_back(Milliseconds(t0, t1));
                const int alive = effects.Particles().Emitters().at(0)->GetUsedCount();
                result.m_iFewest = std::min(result.m_iFewest, alive);
                result.m_iMost = std::max(result.m_iMost, alive);
                if (frame == SettleFrames)
                    result.m_fCoverage = Coverage();
            }
            SwapBuffersGL(m_Window);
        }
        result.m_fMedianMs = Median(frames);
        return result;
    }

private:
    void Place(int n)
    {
        m_pLevel.reset();
        m_Engine->m_FXGlobalManager.Adopt(new CFXGlobalManager);
        CFXGlobalManager& global = *m_Engine->m_FXGlobalManager.Get();
        CFXTexture& dot = global.StartTexture("Dot");
        dot.SetFile("dot.png");
        dot.AddFrame(0, 0, 16, 16);
        global.CreateElement(FXKindParticleSystem, "", 0);
        CFXParticleSystemDefinition& system = *global.m_pCurParticleSystem;
        system.m_sName = "Bench";
        system.m_iParticleCount = n;
        system.m_bContinuous = true;
        system.m_fParticleLifeTime = LifeMs;
        system.m_fEmitterLifeTime = FLT_MAX;
        system.m_afEmitterSize[0] = system.m_afEmitterSize[1] = 0.0f;
        system.m_fParticleVelocity = Speed;
        system.m_afDirVariation[0] = system.m_afDirVariation[1] = 2.0f * SpreadDegrees;
        auto* quad = new CFXQuadElement;
        quad->m_Width.Append(QuadSize);
        quad->m_Height.Append(QuadSize);
        quad->m_apTextures.push_back(&dot);
        system.SetParticle(CFXParticleSystemDefinition::ParticleQuad, quad);

        m_pLevel = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
        m_pLevel->GetGrid().Build(32.0f, 32.0f, MakeBox(-500, -500, -500, 500, 500, 500));
        SFogRecord black;
        black.m_fRed = black.m_fGreen = black.m_fBlue = 0.0f;
        m_pLevel->SetFogRecord(black);
        m_pCamera = std::make_unique<CCamera>(static_cast<CScriptClass*>(nullptr));
        m_pCamera->SetProjection(2.0f * std::atan(HalfWidth), 1.0f, Far, false);
        // From (0, 50, -150) towards (0, 50, 0): the view looks down the camera's -z.
        m_pCamera->GetFrustum().LookAt({0, 0, -1}, {0, 1, 0}, {0, 50, -150});
        CViewList& views = m_pLevel->GetViews();
        views.ActivateView(views.AddView(m_pCamera.get(), 0, 0, Width, Height));
        m_pLevel->InitFXSystem();
    }

    CWindow m_Window;
    CTestEngine m_Engine;
    CBenchmarkHost m_Host;
    std::unique_ptr<CCamera> m_pCamera;
    std::unique_ptr<CLevel> m_pLevel;
};

bool RunPeer(int n, SResult& result)
{
#ifdef PINWHEEL_PEER_PARTICLES
    const bool found = ReadPeerProgram(PINWHEEL_PEER_PARTICLES, std::to_string(n), [&](const char* line) {
        return std::sscanf(line, "irrlicht particles n=%*d median_ms=%lf alive=%d..%d coverage=%lf%%", &result.m_fMedianMs,
                           &result.m_iFewest, &result.m_iMost, &result.m_fCoverage) == 4;
    });
    result.m_fCoverage /= 100.0;
    return found;
#else
    (void)n;
    (void)result;
    return false;
#endif
}

// The fewest and the most alive over the runs, as "fewest..most".
std::string AliveRange(const std::vector<SResult>& runs)
{
    int fewest = INT_MAX, most = 0;
    for (const SResult& run : runs)
    {
        fewest = std::min(fewest, run.m_iFewest);
        most = std::max(most, run.m_iMost);
    }
    return runs.empty() ? "-" : std::to_string(fewest) + ".." + std::to_string(most);
}

std::vector<double> MedianTimes(const std::vector<SResult>& runs)
{
    std::vector<double> times;
    for (const SResult& run : runs)
        times.push_back(run.m_fMedianMs);
    return times;
}
}  // namespace

int main(int argc, char** argv)
{
    // The heap policy of the game program.
    KeepFreedHeap();
    const SBenchmarkOptions options = BenchmarkOptions(argc, argv, {2000, 10000});
    const CBenchmarkFolder folder("pinwheel_particle_benchmark_");
    CParticleBenchmark benchmark;
    if (!benchmark.Start())
        return 1;
#ifndef PINWHEEL_PEER_PARTICLES
    std::printf("The peer engine was not built: Debian's libirrlicht-dev was not found when configuring.\n");
#endif
    std::printf("Frame times in ms at %d x %d: the median of %d runs' medians [range]; particles alive in the timed\n"
                "frames of all runs; the share of the frame covered; engine / peer per run\n",
                Width, Height, options.m_iRuns);
    std::printf("%-6s %-24s %-13s %-7s %-24s %-13s %-7s %s\n", "count", "engine", "alive", "covered", "peer", "alive",
                "covered", "engine / peer");
    bool same = true;
    for (int n : options.m_aiCounts)
    {
        std::vector<SResult> engine, peer;
        std::vector<double> ratios;
        for (int run = 0; run < options.m_iRuns; ++run)
        {
            // Each run starts with the side the previous one ended with.
            SResult peerRun;
            const bool peerFirst = run % 2 == 0;
            const bool havePeer = peerFirst && RunPeer(n, peerRun);
            engine.push_back(benchmark.Run(n));
            if (havePeer || (!peerFirst && RunPeer(n, peerRun)))
            {
                peer.push_back(peerRun);
                ratios.push_back(engine.back().m_fMedianMs / peerRun.m_fMedianMs);
            }
        }
        // The same work: both kept n alive in every timed frame and covered the same share.
        std::string differs;
        for (const SResult& run : engine)
            if (!run.HeldCount(n))
                differs = "the engine did not keep " + std::to_string(n) + " alive";
        for (const SResult& run : peer)
            if (!run.HeldCount(n))
                differs = "the peer did not keep " + std::to_string(n) + " alive";
        for (const SResult& run : peer)
            if (differs.empty() && std::fabs(run.m_fCoverage - engine.back().m_fCoverage) > SameCoverage)
                differs = "the sides cover different shares of the frame";
        same &= differs.empty();
        std::printf("%-6d %-24s %-13s %5.1f%%  ", n, FormatSpread(Spread(MedianTimes(engine)), 3).c_str(),
                    AliveRange(engine).c_str(), engine.back().m_fCoverage * 100.0);
        if (!peer.empty())
            std::printf("%-24s %-13s %5.1f%%  %s\n", FormatSpread(Spread(MedianTimes(peer)), 3).c_str(),
                        AliveRange(peer).c_str(), peer.back().m_fCoverage * 100.0,
                        differs.empty() ? FormatSpread(Spread(ratios), 3).c_str() : ("no ratio: " + differs).c_str());
        else
            std::printf("%-24s %-13s %-7s %s\n", "-", "-", "-", differs.empty() ? "-" : ("no ratio: " + differs).c_str());
    }
    if (!same)
        std::printf("The two sides did different work at a count marked \"no ratio\": no comparison holds there.\n");
    return same ? 0 : 1;
}
