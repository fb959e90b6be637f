// The cube benchmark through the world: N mesh objects of one textured, lightmapped cube placed in
// a level's grid, drawn by the level's passes through its view and camera, against the least a
// hand-written loop must send for the same cubes (tests/render/CubeGridScene.h), and, when it was
// built (Debian's libirrlicht-dev), a peer engine drawing the same scene
// (tools/bench/IrrlichtGrid.cpp), all in one run. Engine and loop frames alternate; the peer runs
// as its own program right after them. Prints the median frame times (clear, draw, finish; the
// swap left out) with the share of the frame covered, and the ratios. Built with the tests, run
// by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/world/world_mesh_benchmark [cubes...]
#include "CubeGridScene.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "platform/Clock.h"
#include "platform/Window.h"
#include "render/Lightmap.h"
#include "render/Material.h"
#include "render/MeshModel.h"
#include "render/Render.h"
#include "render/TextureManager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace CubeGrid;

constexpr int WarmUpFrames = 5;
constexpr int MeasuredFrames = 60;

// The game's viewport is OpenGL's.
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
        m_iScreenWidth = width;
        m_iScreenHeight = height;
        SetRenderViewport(x, y, width, height);
    }
};

struct SResult
{
    double m_fEngine = 0, m_fPasses = 0, m_fMinimal = 0;     // ms
    double m_fEngineCoverage = 0, m_fMinimalCoverage = 0;  // share of the frame
    double m_fDifference = 0;  // share of the frame where the loop's picture differs from the engine's
};

class CWorldBenchmark
{
public:
    bool Start()
    {
        if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !m_Window.Create("mesh object benchmark", Width, Height, false, {}))
        {
            std::fprintf(stderr, "no OpenGL window: %s\n", CWindow::LastError());
            return false;
        }
        SetupExtensions();
        CreateSceneManagers(*m_Engine);
        CreateRenderManagers(*m_Engine);
        return WriteFile("stone.png", SolidPNG(64, 64, 200, 160, 120)) &&
               WriteFile("Cube.3da", WriteMesh3DA(MakeTexturedCube("stone.png", false))) &&
               WriteFile("LMaps/Cube_0.lmp", WriteLightmap(MakeCubeLightmap(230, 230, 230)));
    }

    ~CWorldBenchmark()
    {
        m_pLevel.reset();
        m_pCamera.reset();
        m_Engine->m_MaterialManager.Release();
        m_Engine->m_TextureManager.Release();
        m_Engine->m_RenderStateCache.Release();
        m_Window.Destroy();
    }

    SResult Run(int n)
    {
        Place(n);
        CRenderStateCache& cache = *CRenderStateCache::Instance();
        CTextureManager& textures = *m_Engine->m_TextureManager.Get();
        CTextureEntry* stone = textures.Load("stone.png", true, eTextureWorld, 0);
        UploadLightmapPages();
        SCubeLightmaps lightmaps;
        for (CModelObject* object : m_apObjects)
            lightmaps.Add(m_Cube, *object->GetMeshModel()->GetLightmap());
        const std::vector<CVector3> positions = Positions(n);

        std::vector<double> engine, passes, minimal;
        std::vector<uint8_t> enginePicture;
        SResult result;
        for (int frame = 0; frame < WarmUpFrames + MeasuredFrames; ++frame)
        {
            const bool measured = frame >= WarmUpFrames;
            Orbit(m_pCamera->GetFrustum(), n, frame);
            // The engine: the level's update and its passes, as the game runs them.
            int64_t start = CClock::Counter();
            m_pLevel->Update();
            const int64_t drawStart = CClock::Counter();
            BeginFrame();
            m_pLevel->RenderPortals();
            ClearFrame();
            m_pLevel->RenderMainPass();
            m_pLevel->RenderAllViews();
            glFinish();
            int64_t end = CClock::Counter();
            if (frame == WarmUpFrames)
            {
                result.m_fEngineCoverage = Coverage();
                enginePicture = ReadFrame();
            }
            if (measured)
            {
                engine.push_back(Milliseconds(start, end));
                passes.push_back(Milliseconds(drawStart, end));
            }
            SwapBuffersGL(m_Window);

            // The loop, through the same camera.
            start = CClock::Counter();
            m_pCamera->Apply(cache);
            cache.Reset();
            glViewport(0, 0, Width, Height);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            DrawMinimal(cache, m_Cube, positions, stone->m_iGLName, lightmaps);
            glFinish();
            end = CClock::Counter();
            if (frame == WarmUpFrames)
            {
                result.m_fMinimalCoverage = Coverage();
                result.m_fDifference = Difference(enginePicture, ReadFrame());
            }
            if (measured)
                minimal.push_back(Milliseconds(start, end));
            SwapBuffersGL(m_Window);
        }
        textures.Release(stone);
        result.m_fEngine = Median(engine);
        result.m_fPasses = Median(passes);
        result.m_fMinimal = Median(minimal);
        return result;
    }

private:
    static double Milliseconds(int64_t start, int64_t end)
    {
        return double(end - start) * 1000.0 / double(CClock::CounterFrequency);
    }

    // A level holding n mesh objects on the grid, one view through a camera of the scene's volume.
    void Place(int n)
    {
        m_apObjects.clear();
        m_pLevel.reset();
        m_pCamera.reset();
        m_pLevel = std::make_unique<CLevel>(static_cast<CScriptClass*>(nullptr));
        const float reach = std::sqrt(float(n)) * Spacing + 100.0f;
        m_pLevel->GetGrid().Build(32.0f, 32.0f, MakeBox(-reach, -100, -reach, reach, 100, reach));
        SFogRecord black;
        black.m_fRed = black.m_fGreen = black.m_fBlue = 0.0f;
        m_pLevel->SetFogRecord(black);
        m_pCamera = std::make_unique<CCamera>(static_cast<CScriptClass*>(nullptr));
        m_pCamera->SetProjection(2.0f * std::atan(HalfWidth), 1.0f, Far, false);
        CViewList& views = m_pLevel->GetViews();
        views.ActivateView(views.AddView(m_pCamera.get(), 0, 0, Width, Height));
        for (const CVector3& position : Positions(n))
        {
            auto* object = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
            m_pLevel->AddControlObject(object);
            object->SetMeshName("Cube.3da");
            object->LoadMesh();
            object->SetWorldPosition(position);
            m_apObjects.push_back(object);
        }
    }

    CWindow m_Window;
    CTestEngine m_Engine;
    CBenchmarkHost m_Host;
    std::unique_ptr<CCamera> m_pCamera;
    std::unique_ptr<CLevel> m_pLevel;
    std::vector<CModelObject*> m_apObjects;  // the level's
    SReferenceCube m_Cube;
};

// The peer's median and coverage at n cubes, from its own program; false when it was not built or
// did not answer.
bool RunPeer(int n, double& median, double& coverage)
{
#ifdef PINWHEEL_PEER_GRID
    const bool found = ReadPeerProgram(PINWHEEL_PEER_GRID, n, [&](const char* line) {
        return std::sscanf(line, "irrlicht grid cubes=%*d median_ms=%lf coverage=%lf%%", &median, &coverage) == 2;
    });
    coverage /= 100.0;
    return found;
#else
    (void)n;
    (void)median;
    (void)coverage;
    return false;
#endif
}
}  // namespace

int main(int argc, char** argv)
{
    const std::vector<int> counts = BenchmarkCounts(argc, argv, {1000, 5000});
    EnterBenchmarkFolder("pinwheel_mesh_object_benchmark");

    CWorldBenchmark benchmark;
    if (!benchmark.Start())
        return 1;
#ifndef PINWHEEL_PEER_GRID
    std::printf("The peer engine was not built: Debian's libirrlicht-dev was not found when configuring.\n");
#endif
    std::printf("Median frame times in ms at %d x %d (share of the frame covered by cubes)\n", Width, Height);
    std::printf("%-6s %-18s %-18s %-18s %-18s %-9s %-9s %s\n", "cubes", "mesh objects", "(passes only)",
                "minimal loop", "peer", "vs peer", "vs loop", "loop's picture differs");
    for (int n : counts)
    {
        const SResult r = benchmark.Run(n);
        double peer = 0.0, peerCoverage = 0.0;
        const bool havePeer = RunPeer(n, peer, peerCoverage);
        std::printf("%-6d %8.3f (%4.1f%%)   %8.3f           %8.3f (%4.1f%%)   ", n, r.m_fEngine,
                    r.m_fEngineCoverage * 100.0, r.m_fPasses, r.m_fMinimal, r.m_fMinimalCoverage * 100.0);
        if (havePeer)
            std::printf("%8.3f (%4.1f%%)   %6.3f    ", peer, peerCoverage * 100.0, r.m_fEngine / peer);
        else
            std::printf("%-18s %-9s ", "-", "-");
        std::printf("%6.3f    %5.2f%%\n", r.m_fEngine / r.m_fMinimal, r.m_fDifference * 100.0);
    }
    return 0;
}
