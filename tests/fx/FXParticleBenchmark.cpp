// Particles simulated and drawn per millisecond: one continuous emitter of N textured quads facing
// the camera (life 2 s, so about N alive), drawn by a level's effect manager through its view at
// 800 x 600, and, when it was built (Debian's libirrlicht-dev), the peer engine's particle system
// with a point emitter of the same rate, life, speed, spread and quad size
// (tools/bench/IrrlichtParticles.cpp), in one run. The peer runs first; the engine then runs with
// as many particles as the peer kept alive. Each side first runs 2.5 s to reach its steady
// count, then times 60 frames: update, clear, draw and finish (the swap left out). Prints the
// median frame time, the particles alive, the particles per millisecond and the share of the
// frame covered, which must match for the comparison to hold. Built with the tests, run by hand:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/fx/fx_particle_benchmark [counts...]
#include "CubeGridScene.h"
#include "ImageFixtures.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"
#include "fx/FXManagers.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXTexture.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "render/Render.h"
#include "world/World.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace CubeGrid;
constexpr int MeasuredFrames = 60;
constexpr float SettleMs = 2500.0f;
constexpr float LifeMs = 2000.0f;
constexpr float Speed = 50.0f;       // units a second
constexpr float Spread = 30.0f;      // degrees off the emitter's axis, each way
constexpr float QuadSize = 4.0f;     // units

float RealMs()
{
    return float(double(CClock::Counter()) * 1000.0 / double(CClock::CounterFrequency));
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
    int m_iAlive = 0;
    double m_fCoverage = 0;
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
        SetFXClock(RealMs);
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
        const float start = RealMs();
        bool settled = false;
        while (frames.size() < size_t(MeasuredFrames))
        {
            const int64_t t0 = CClock::Counter();
            BeginFrame();
            ClearFrame();
            m_pLevel->RenderMainPass();
            glFinish();
            const int64_t t1 = CClock::Counter();
            if (settled)
                frames.push_back(Milliseconds(t0, t1));
            else if (RealMs() - start > SettleMs)
            {
                settled = true;
                result.m_fCoverage = Coverage();
                result.m_iAlive = effects.Particles().Emitters().at(0)->GetUsedCount();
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
        system.m_afDirVariation[0] = system.m_afDirVariation[1] = 2.0f * Spread;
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
    const bool found = ReadPeerProgram(PINWHEEL_PEER_PARTICLES, n, [&](const char* line) {
        return std::sscanf(line, "irrlicht particles n=%*d median_ms=%lf alive=%d coverage=%lf%%", &result.m_fMedianMs,
                           &result.m_iAlive, &result.m_fCoverage) == 3;
    });
    result.m_fCoverage /= 100.0;
    return found;
#else
    (void)n;
    (void)result;
    return false;
#endif
}
}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> counts = BenchmarkCounts(argc, argv, {2000, 10000});
    EnterBenchmarkFolder("pinwheel_particle_benchmark");
    CParticleBenchmark benchmark;
    if (!benchmark.Start())
        return 1;
#ifndef PINWHEEL_PEER_PARTICLES
    std::printf("The peer engine was not built: Debian's libirrlicht-dev was not found when configuring.\n");
#endif
    std::printf("Median frame times in ms at %d x %d; particles alive, particles per ms, share of the frame covered\n",
                Width, Height);
    std::printf("%-7s %-34s %-34s %-8s\n", "count", "engine", "peer", "ratio");
    for (int n : counts)
    {
        // The peer's emitter keeps fewer alive than asked: the engine is given the count the peer
        // reached, so both draw as many particles.
        SResult peer;
        const bool havePeer = RunPeer(n, peer);
        const SResult r = benchmark.Run(havePeer && peer.m_iAlive > 0 ? peer.m_iAlive : n);
        std::printf("%-7d %7.3f ms %6d %8.1f/ms %5.1f%%   ", n, r.m_fMedianMs, r.m_iAlive,
                    r.m_iAlive / r.m_fMedianMs, r.m_fCoverage * 100.0);
        if (havePeer)
            std::printf("%7.3f ms %6d %8.1f/ms %5.1f%%   %6.3f\n", peer.m_fMedianMs, peer.m_iAlive,
                        peer.m_iAlive / peer.m_fMedianMs, peer.m_fCoverage * 100.0, r.m_fMedianMs / peer.m_fMedianMs);
        else
            std::printf("%-34s -\n", "-");
    }
    return 0;
}
