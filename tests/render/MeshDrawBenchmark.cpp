// N copies of one textured, lightmapped cube drawn at 800 x 600 through CMeshModel and the
// render queue while the camera orbits them, against two fixed-function references drawing
// the same cubes with the same textures (texture and per-cube lightmap in one multitexture
// pass, culled the same way): an engine of the time that sets up each object's draw, and the
// least a hand-written loop must send. Frames of the three paths alternate; the median frame
// time of each is printed. Built with the tests, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/render/render_mesh_benchmark
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "render/Lightmap.h"
#include "render/Render.h"

#include "CubeGridScene.h"
#include "RenderScene.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
using namespace CubeGrid;

constexpr int WarmUpFrames = 5;
constexpr int MeasuredFrames = 60;

class CBenchmark : CRenderScene
{
public:
    bool Start()
    {
        if (LoadOpenGLLibrary("OpenGL32.dll") == 2 || !m_Window.Create("mesh benchmark", Width, Height, false, {}))
        {
            std::fprintf(stderr, "no OpenGL window: %s\n", CWindow::LastError());
            return false;
        }
        SetupExtensions();
        glViewport(0, 0, Width, Height);
        CRenderScene::Open(HalfWidth, HalfHeight, Far);
        return WriteFile("stone.png", SolidPNG(64, 64, 200, 160, 120)) &&
               WriteFile("Cube.3da", WriteMesh3DA(MakeTexturedCube("stone.png", false))) &&
               WriteFile("LMaps/Cube_0.lmp", WriteLightmap(MakeCubeLightmap(230, 230, 230)));
    }

    ~CBenchmark()
    {
        m_apObjects.clear();
        Close();
        m_Window.Destroy();
    }

    enum EPath
    {
        PathEngine,      // CMeshModel and the render queue
        PathReference,   // a fixed-function engine of the time: each cube sets up its own draw
        PathMinimal,     // the least a hand-written loop must send
        PathCount,
    };

    struct SResult
    {
        double m_afMedian[PathCount] = {};    // frame times, ms
        double m_afCoverage[PathCount] = {};  // share of the frame drawn
    };

    // Frames of every path in turn, so that all see the same camera path and the same load on
    // the machine. Every path draws the same cubes with the same textures: the stone texture
    // and each model's lightmap, at its place on its lightmap page.
    SResult Run(int n)
    {
        PlaceObjects(n);
        CTextureEntry* pTexture = m_pTextures->Load("stone.png", true, eTextureWorld, 0);
        UploadLightmapPages();
        m_Lightmaps = {};
        for (const std::unique_ptr<CSceneObject>& pObject : m_apObjects)
            m_Lightmaps.Add(m_Cube, *pObject->m_Model.GetLightmap());
        PlaceEntities(n);
        const std::vector<CVector3> positions = Positions(n);
        std::vector<double> aSamples[PathCount];
        SResult result;
        for (int frame = 0; frame < WarmUpFrames + MeasuredFrames; ++frame)
            for (int path = 0; path < PathCount; ++path)
            {
                double* pCoverage = frame == WarmUpFrames ? &result.m_afCoverage[path] : nullptr;
                const double fTime = TimeFrame(n, frame, pCoverage, [&]() {
                    if (path == PathEngine)
                        DrawEngine();
                    else
                        DrawReference(positions, pTexture->m_iGLName, path == PathMinimal);
                });
                if (frame >= WarmUpFrames)
                    aSamples[path].push_back(fTime);
            }
        m_pTextures->Release(pTexture);
        for (int path = 0; path < PathCount; ++path)
            result.m_afMedian[path] = Median(aSamples[path]);
        return result;
    }

private:
    void PlaceObjects(int n)
    {
        m_apObjects.clear();
        for (const CVector3& position : Positions(n))
        {
            m_apObjects.push_back(std::make_unique<CSceneObject>(position));
            m_apObjects.back()->Load(&m_Level, "Cube.3da");
        }
    }

    // The engine's path: every object queues itself, the queue draws.
    void DrawEngine()
    {
        for (const std::unique_ptr<CSceneObject>& pObject : m_apObjects)
            pObject->m_Model.QueueForRender();
        m_pQueue->Flush();
    }

    // The cubes as a fixed-function engine of the time keeps them: an entity record per object
    // (allocated on its own) with its matrix, bounding sphere, model and lightmap.
    struct SEntity
    {
        CMatrix4 m_mWorld;
        CVector3 m_vCentre;
        CVector3 m_vRadius;
        const SReferenceCube* m_pModel;
        int m_iLightmap;
        const float* m_pLightmapCoords;
        int m_iLevel;
    };

    // One surface to draw this frame and its material key.
    struct SDrawSurface
    {
        uint64_t m_uSortKey;
        SEntity* m_pEntity;
    };

    void PlaceEntities(int n)
    {
        m_apEntities.clear();
        const std::vector<CVector3> positions = Positions(n);
        for (size_t i = 0; i < positions.size(); ++i)
        {
            auto pEntity = std::make_unique<SEntity>();
            pEntity->m_mWorld = IdentityMatrix;
            pEntity->m_mWorld.SetRow(3, positions[i]);
            pEntity->m_vCentre = {0, 0, 0};
            pEntity->m_vRadius = {1, 1, 1};
            pEntity->m_pModel = &m_Cube;
            pEntity->m_iLightmap = m_Lightmaps.m_aiTextures[i];
            pEntity->m_pLightmapCoords = m_Lightmaps.m_aafCoords[i].data();
            pEntity->m_iLevel = 0;
            m_apEntities.push_back(std::move(pEntity));
        }
    }

    // Texture on unit 0 and the cube's lightmap modulated over it on unit 1, in one pass, each
    // cube culled and drawn under its matrix. The engine of the time walks its entities, culls
    // them and picks a level of detail by distance into a draw list, sorts the list by
    // material and sets up every surface's draw on its own (units, textures, arrays: it does
    // not know that the surfaces share them). The minimal loop walks a plain array of
    // positions, sets the arrays and the texture once and binds only each lightmap.
    void DrawReference(const std::vector<CVector3>& positions, int iTexture, bool bMinimal)
    {
        if (bMinimal)
        {
            DrawMinimal(*m_pCache, m_Cube, positions, iTexture, m_Lightmaps);
            return;
        }
        // Cull and choose the level of each entity into the frame's draw list, sort the list by
        // material, then draw it surface by surface.
        m_pCache->SetCullMode(1);
        const CVector3 eye = m_Camera.GetCurrentWorldMatrix().GetPosition();
        m_aDrawList.clear();
        for (const std::unique_ptr<SEntity>& pEntity : m_apEntities)
        {
            if (FrustumTestSphere(pEntity->m_mWorld, pEntity->m_vCentre, pEntity->m_vRadius) == eFrustumOutside)
                continue;
            // One level here; the distance is what a level choice costs.
            const float fDistance = eye.Subtract(pEntity->m_mWorld.GetPosition()).Length();
            pEntity->m_iLevel = fDistance < 0.0f ? 1 : 0;
            m_aDrawList.push_back({uint64_t(iTexture) << 32 | uint32_t(pEntity->m_iLightmap), pEntity.get()});
        }
        std::sort(m_aDrawList.begin(), m_aDrawList.end(),
                  [](const SDrawSurface& a, const SDrawSurface& b) { return a.m_uSortKey < b.m_uSortKey; });
        for (const SDrawSurface& surface : m_aDrawList)
        {
            surface.m_pEntity->m_pModel->SetUnits(*m_pCache, iTexture, surface.m_pEntity->m_iLightmap,
                                                  surface.m_pEntity->m_pLightmapCoords);
            surface.m_pEntity->m_pModel->Draw(surface.m_pEntity->m_mWorld);
        }
        SReferenceCube::ResetUnits(*m_pCache);
    }

    // One frame with the camera where the orbit has it: cleared, drawn, finished, shown.
    template <class TDraw> double TimeFrame(int n, int frame, double* pCoverage, TDraw draw)
    {
        const int64_t start = CClock::Counter();
        Orbit(m_Camera, n, frame);
        Frame();
        draw();
        glFinish();
        const int64_t end = CClock::Counter();
        if (pCoverage)
            *pCoverage = Coverage();
        SwapBuffersGL(m_Window);
        return double(end - start) * 1000.0 / double(CClock::CounterFrequency);
    }

    CWindow m_Window;
    SReferenceCube m_Cube;
    SCubeLightmaps m_Lightmaps;  // each model's page and place on it
    std::vector<std::unique_ptr<SEntity>> m_apEntities;
    std::vector<SDrawSurface> m_aDrawList;
    std::vector<std::unique_ptr<CSceneObject>> m_apObjects;
};

}  // namespace

int main()
{
    // The heap policy of the game program.
    KeepFreedHeap();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "pinwheel_mesh_benchmark";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    CBenchmark benchmark;
    if (!benchmark.Start())
        return 1;
    std::printf("Median frame times in ms at %d x %d (share of the frame covered by cubes)\n", Width, Height);
    std::printf("%-6s %-24s %-24s %-24s\n", "cubes", "CMeshModel + queue", "fixed-function engine", "minimal loop");
    for (int n : {100, 1000, 5000})
    {
        const CBenchmark::SResult r = benchmark.Run(n);
        std::printf("%-6d", n);
        for (int path = 0; path < CBenchmark::PathCount; ++path)
            std::printf(" %9.3f (%4.1f%%)         ", r.m_afMedian[path], r.m_afCoverage[path] * 100.0);
        std::printf("\n");
    }
    return 0;
}
