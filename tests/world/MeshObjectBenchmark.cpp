// The cube benchmark through the world: N mesh objects of one textured, lightmapped cube placed in
// a level's grid, drawn by the level's passes through its view and camera, against the least a
// hand-written loop must send for the same cubes (tests/render/CubeGridScene.h), once in its own
// row order and once in the order the level drew them, and, when it was built (Debian's
// libirrlicht-dev), a peer engine drawing the same scene (tools/bench/IrrlichtGrid.cpp), all in one
// run. Engine and loop frames alternate; the peer runs as its own program before or after them, the
// sides taking turns run after run. The second loop draws the cubes of the level's last flush in
// its order, so that the two send the rasteriser the same work and their ratio is the level's own
// cost alone. Prints the medians of the runs' median frame times (clear, draw, finish; the swap
// left out) with their ranges, the share of the frame covered, the ratios, and the share of the
// first timed frame where the loops' and the peer's pictures differ from the engine's (the peer's
// scene is mirrored, as its coordinates are left-handed, so that its picture is the engine's).
// A second table gives the time making the N objects took (their meshes loaded) and the level's
// own time a drawn cube: its frame less the loop's in its order, over the cubes it drew.
// Built with the tests, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" taskset -c 6,7 build/tests/world/world_mesh_benchmark [--runs 5] [--no-peer] [cubes...]
#include "CubeGridScene.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"
#include "TestEngine.h"
#include "WorldTestSupport.h"

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "render/Lightmap.h"
#include "render/Material.h"
#include "render/MeshModel.h"
#include "render/Render.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace CubeGrid;

constexpr int WarmUpFrames = 5;
constexpr int MeasuredFrames = 60;
// At most this share of the frame may differ for two pictures to count as the same.
constexpr double SamePicture = 0.01;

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
    double m_fMinimalLevelOrder = 0;                         // ms: the loop in the level's order
    double m_fEngineCoverage = 0, m_fMinimalCoverage = 0;  // share of the frame
    double m_fDifference = 0;  // the largest share of the frame where a loop's picture differs from the engine's
    double m_fPlaceSeconds = 0;  // making the n objects and loading their meshes
    int m_iDrawn = 0;            // cubes the level drew in its last frame
    std::vector<uint8_t> m_auPicture;  // the engine's first timed frame
};

// The peer's side of a run.
struct SPeerResult
{
    double m_fMedian = 0, m_fCoverage = 0;
    double m_fDifference = 1.0;  // share of the frame where its picture differs from the engine's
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

    // False, with a line saying so, when a cube's mesh or lightmap did not load.
    bool Run(int n, SResult& result)
    {
        const int64_t placeStart = CClock::Counter();
        Place(n);
        result.m_fPlaceSeconds = Milliseconds(placeStart, CClock::Counter()) / 1000.0;
        for (CModelObject* object : m_apObjects)
            if (!object->GetMeshModel() || !object->GetMeshModel()->GetLightmap())
            {
                std::fprintf(stderr, "a cube's mesh or lightmap did not load\n");
                return false;
            }
        CRenderStateCache& cache = *CRenderStateCache::Instance();
        CTextureManager& textures = *m_Engine->m_TextureManager.Get();
        CTextureEntry* stone = textures.Load("stone.png", true, eTextureWorld, 0);
        UploadLightmapPages();
        SCubeLightmaps lightmaps;
        for (CModelObject* object : m_apObjects)
            lightmaps.Add(m_Cube, *object->GetMeshModel()->GetLightmap());
        const std::vector<CVector3> positions = Positions(n);
        std::unordered_map<const CMeshModel*, int> cubeOf;
        for (size_t i = 0; i < m_apObjects.size(); ++i)
            cubeOf[m_apObjects[i]->GetMeshModel()] = int(i);
        std::vector<int> levelOrder;
        levelOrder.reserve(m_apObjects.size());

        std::vector<double> engine, passes, minimal, minimalLevelOrder;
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
                result.m_auPicture = ReadFrame();
            }
            if (measured)
            {
                engine.push_back(Milliseconds(start, end));
                passes.push_back(Milliseconds(drawStart, end));
            }
            SwapBuffersGL(m_Window);
            // The cubes the level drew, in its order.
            const CRenderQueue& queue = *CRenderQueue::Instance();
            levelOrder.clear();
            for (int i = 0; i < queue.GetLastFlushedCount(); ++i)
                if (auto found = cubeOf.find(queue.GetLastFlushed(i)); found != cubeOf.end())
                    levelOrder.push_back(found->second);

            // The loop, through the same camera, in its own order and in the level's.
            const std::vector<int>* const orders[] = {nullptr, &levelOrder};
            for (const std::vector<int>* order : orders)
            {
                start = CClock::Counter();
                m_pCamera->Apply(cache);
                cache.Reset();
                glViewport(0, 0, Width, Height);
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                DrawMinimal(cache, m_Cube, positions, stone->m_iGLName, lightmaps, order);
                glFinish();
                end = CClock::Counter();
                if (frame == WarmUpFrames)
                {
                    if (!order)
                        result.m_fMinimalCoverage = Coverage();
                    result.m_fDifference =
                        std::max(result.m_fDifference, Difference(result.m_auPicture, ReadFrame()));
                }
                if (measured)
                    (order ? minimalLevelOrder : minimal).push_back(Milliseconds(start, end));
                SwapBuffersGL(m_Window);
            }
        }
        textures.Release(stone);
        result.m_fEngine = Median(engine);
        result.m_fPasses = Median(passes);
        result.m_fMinimal = Median(minimal);
        result.m_fMinimalLevelOrder = Median(minimalLevelOrder);
        result.m_iDrawn = int(levelOrder.size());
        m_auLastPicture = result.m_auPicture;
        return true;
    }

    // The engine's first timed frame of the last run.
    const std::vector<uint8_t>& LastPicture() const { return m_auLastPicture; }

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
    std::vector<uint8_t> m_auLastPicture;
};

// The peer's median and coverage at n cubes, from its own program, and how far its first timed
// frame (written to a file) differs from the engine's; false when it was not built or did not
// answer.
bool RunPeer(int n, const std::vector<uint8_t>& enginePicture, SPeerResult& result)
{
#ifdef PINWHEEL_PEER_GRID
    const char* pictureFile = "peer_frame.rgb";
    std::filesystem::remove(pictureFile);
    const bool found = ReadPeerProgram(PINWHEEL_PEER_GRID, std::to_string(n) + " " + pictureFile, [&](const char* line) {
        return std::sscanf(line, "irrlicht grid cubes=%*d median_ms=%lf coverage=%lf%%", &result.m_fMedian,
                           &result.m_fCoverage) == 2;
    });
    result.m_fCoverage /= 100.0;
    std::ifstream in(pictureFile, std::ios::binary);
    std::vector<uint8_t> picture(enginePicture.size());
    if (in.read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size())))
        result.m_fDifference = Difference(enginePicture, picture);
    return found;
#else
    (void)n;
    (void)enginePicture;
    (void)result;
    return false;
#endif
}

// The largest of a set of figures; 0 without any.
double Largest(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}
}  // namespace

int main(int argc, char** argv)
{
    // The heap policy of the game program.
    KeepFreedHeap();
    const SBenchmarkOptions options = BenchmarkOptions(argc, argv, {1000, 5000});
    const CBenchmarkFolder folder("pinwheel_mesh_object_benchmark_");

    CWorldBenchmark benchmark;
    if (!benchmark.Start())
        return 1;
#ifndef PINWHEEL_PEER_GRID
    std::printf("The peer engine was not built: Debian's libirrlicht-dev was not found when configuring.\n");
#endif
    std::printf("Frame times in ms at %d x %d: the median of %d runs' medians [range]; the share of the frame covered\n"
                "by cubes; the ratios per run; the largest share of a frame where a picture differs from the engine's\n",
                Width, Height, options.m_iRuns);
    std::printf("%-6s %-33s %-24s %-33s %-33s %-24s %-24s %-24s %-24s %s\n", "cubes", "mesh objects", "(passes only)",
                "minimal loop", "peer", "vs peer", "vs loop", "loop, level's order", "vs it",
                "differs: loops, peer");
    bool same = true;
    // The second table: making the objects, and the level's own cost of a drawn cube.
    std::string costs;
    for (int n : options.m_aiCounts)
    {
        std::vector<double> engine, passes, minimal, peer, vsPeer, vsLoop, loopDiffers, peerDiffers;
        std::vector<double> levelOrder, vsLevelOrder, made, overhead;
        int drawn = 0;
        double engineCoverage = 0, minimalCoverage = 0, peerCoverage = 0;
        for (int run = 0; run < options.m_iRuns; ++run)
        {
            // Each run starts with the side the previous one ended with; the peer's first run
            // needs the engine's picture, so the engine starts.
            SPeerResult peerRun;
            const bool peerFirst = run % 2 == 1;
            bool havePeer = options.m_bPeer && peerFirst && RunPeer(n, benchmark.LastPicture(), peerRun);
            SResult r;
            if (!benchmark.Run(n, r))
                return 1;
            havePeer = havePeer || (options.m_bPeer && !peerFirst && RunPeer(n, r.m_auPicture, peerRun));
            engine.push_back(r.m_fEngine);
            passes.push_back(r.m_fPasses);
            minimal.push_back(r.m_fMinimal);
            vsLoop.push_back(r.m_fEngine / r.m_fMinimal);
            levelOrder.push_back(r.m_fMinimalLevelOrder);
            vsLevelOrder.push_back(r.m_fEngine / r.m_fMinimalLevelOrder);
            loopDiffers.push_back(r.m_fDifference);
            made.push_back(r.m_fPlaceSeconds);
            drawn = r.m_iDrawn;
            if (drawn > 0)
                overhead.push_back((r.m_fEngine - r.m_fMinimalLevelOrder) * 1000.0 / drawn);
            engineCoverage = r.m_fEngineCoverage;
            minimalCoverage = r.m_fMinimalCoverage;
            if (havePeer)
            {
                peer.push_back(peerRun.m_fMedian);
                vsPeer.push_back(r.m_fEngine / peerRun.m_fMedian);
                peerDiffers.push_back(peerRun.m_fDifference);
                peerCoverage = peerRun.m_fCoverage;
            }
        }
        const auto timed = [](const std::vector<double>& times, double coverage) {
            char share[16];
            std::snprintf(share, sizeof share, " (%.1f%%)", coverage * 100.0);
            return FormatSpread(Spread(times), 3) + share;
        };
        std::printf("%-6d %-33s %-24s %-33s ", n, timed(engine, engineCoverage).c_str(),
                    FormatSpread(Spread(passes), 3).c_str(), timed(minimal, minimalCoverage).c_str());
        if (!peer.empty())
            std::printf("%-33s %-24s ", timed(peer, peerCoverage).c_str(), FormatSpread(Spread(vsPeer), 3).c_str());
        else
            std::printf("%-33s %-24s ", "-", "-");
        std::printf("%-24s %-24s %-24s %5.2f%%, ", FormatSpread(Spread(vsLoop), 3).c_str(),
                    FormatSpread(Spread(levelOrder), 3).c_str(), FormatSpread(Spread(vsLevelOrder), 3).c_str(),
                    Largest(loopDiffers) * 100.0);
        if (!peer.empty())
            std::printf("%5.2f%%\n", Largest(peerDiffers) * 100.0);
        else
            std::printf("-\n");
        same &= Largest(loopDiffers) <= SamePicture && Largest(peerDiffers) <= SamePicture;
        char line[160];
        std::snprintf(line, sizeof line, "%-6d %-24s %-6d %s\n", n, FormatSpread(Spread(made), 3).c_str(), drawn,
                      FormatSpread(Spread(overhead), 3).c_str());
        costs += line;
    }
    std::printf("\nMaking the objects (s), the cubes drawn in the last frame, and the level's own time a drawn cube\n"
                "(its frame less the loop's in the level's order, in microseconds), median of the runs [range]\n");
    std::printf("%-6s %-24s %-6s %s\n%s", "cubes", "made in s", "drawn", "us a cube over the loop", costs.c_str());
    if (!same)
        std::printf("A picture differs from the engine's by more than %.0f%% of the frame: the comparison does not hold.\n",
                    SamePicture * 100.0);
    return same ? 0 : 1;
}
