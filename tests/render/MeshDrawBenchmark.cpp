// N copies of one textured, lightmapped cube drawn at 800 x 600 through CMeshModel and the
// render queue while the camera orbits them, against two fixed-function references drawing
// the same cubes with the same textures (texture and per-cube lightmap in one multitexture
// pass, culled the same way): an engine of the time that sets up each object's draw, and the
// least a hand-written loop must send. Frames of the three paths alternate; the median frame
// time of each is printed. Built with the tests, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/tests/render/render_mesh_benchmark
#include "platform/Clock.h"
#include "platform/Window.h"
#include "render/Lightmap.h"
#include "render/Render.h"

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

constexpr int Width = 800;
constexpr int Height = 600;
constexpr int WarmUpFrames = 5;
constexpr int MeasuredFrames = 60;
constexpr float Spacing = 4.0f;

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Positions of n cubes on a square grid around the origin.
std::vector<CVector3> Grid(int n)
{
    const int side = int(std::ceil(std::sqrt(float(n))));
    std::vector<CVector3> positions;
    for (int i = 0; i < n; ++i)
        positions.push_back({(float(i % side) - float(side - 1) / 2.0f) * Spacing, 0.0f,
                             (float(i / side) - float(side - 1) / 2.0f) * Spacing});
    return positions;
}

// The camera on a circle around the grid, a little above it, looking at its centre.
void Orbit(CViewFrustum& camera, int n, int frame)
{
    const float radius = std::max(10.0f, std::sqrt(float(n)) * Spacing * 0.75f);
    const float angle = float(frame) * 0.02f;
    const CVector3 eye = {radius * std::cos(angle), radius * 0.4f, radius * std::sin(angle)};
    // The view looks down the camera's -z: its direction row points from the centre to the eye.
    camera.LookAt(eye, {0, 1, 0}, eye);
}

double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The share of the frame that is not background, to show the cubes were drawn.
double Coverage()
{
    std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    size_t drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        drawn += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    return double(drawn) / double(size_t(Width) * Height);
}

// The same cube as fixed-function arrays: each triangle with corners of its own, as the
// lightmap gives every triangle its own half of a rectangle (36 vertices, texture and lightmap
// coordinates).
struct SReferenceCube
{
    std::vector<float> m_afPositions, m_afCoords, m_afLightmapCoords;
    std::vector<uint16_t> m_auIndices;

    SReferenceCube()
    {
        const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        const float coords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int f = 0; f < 6; ++f)
            for (int t = 0; t < 2; ++t)
                for (int c = 0; c < 3; ++c)
                {
                    const int k = triangles[t][c];
                    const int v = quads[f][k];
                    m_auIndices.push_back(uint16_t(m_afPositions.size() / 3));
                    m_afPositions.insert(m_afPositions.end(),
                                         {v & 1 ? 1.0f : -1.0f, v & 2 ? 1.0f : -1.0f, v & 4 ? 1.0f : -1.0f});
                    m_afCoords.insert(m_afCoords.end(), {(coords[k][0] + 2.0f * float(f)) / 12.0f, coords[k][1]});
                    // Each face's two triangles in the two halves of a 4 x 5 texel rectangle.
                    m_afLightmapCoords.insert(m_afLightmapCoords.end(),
                                              {(float(f) * 4.0f + coords[k][0] * 4.0f) / 16.0f,
                                               (float(t) + coords[k][1] * 4.0f) / 16.0f});
                }
    }
};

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
        CRenderScene::Open(0.5333f, 0.4f, 10000.0f);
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
    // and each model's own lightmap atlas.
    SResult Run(int n)
    {
        PlaceObjects(n);
        CTextureEntry* pTexture = m_pTextures->Load("stone.png", true, eTextureWorld, 0);
        m_aiLightmaps.clear();
        for (const std::unique_ptr<CSceneObject>& pObject : m_apObjects)
            m_aiLightmaps.push_back(
                pObject->m_Model.GetLightmap()->GetMaterial()->m_aLayers[0].m_aStages[0].m_pTexture->m_iGLName);
        PlaceEntities(n);
        const std::vector<CVector3> positions = Grid(n);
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
        for (const CVector3& position : Grid(n))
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
        const std::vector<CVector3> positions = Grid(n);
        for (size_t i = 0; i < positions.size(); ++i)
        {
            auto pEntity = std::make_unique<SEntity>();
            pEntity->m_mWorld = IdentityMatrix;
            pEntity->m_mWorld.SetRow(3, positions[i]);
            pEntity->m_vCentre = {0, 0, 0};
            pEntity->m_vRadius = {1, 1, 1};
            pEntity->m_pModel = &m_Cube;
            pEntity->m_iLightmap = m_aiLightmaps[i];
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
        const CVector3 centre = {0, 0, 0}, radius = {1, 1, 1};
        auto setUnits = [&](const SReferenceCube& cube, int iLightmap) {
            m_pCache->SelectTextureUnit(0);
            m_pCache->BindTexture2D(iTexture);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, cube.m_afCoords.data());
            m_pCache->SelectTextureUnit(1);
            m_pCache->SetTexEnvMode(GL_MODULATE);
            m_pCache->BindTexture2D(iLightmap);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, cube.m_afLightmapCoords.data());
            glVertexPointer(3, GL_FLOAT, 0, cube.m_afPositions.data());
        };
        auto draw = [](const CMatrix4& world, const SReferenceCube& cube) {
            glPushMatrix();
            glMultMatrixf(world.m_af);
            glDrawElements(GL_TRIANGLES, GLsizei(cube.m_auIndices.size()), GL_UNSIGNED_SHORT, cube.m_auIndices.data());
            glPopMatrix();
        };
        m_pCache->SetCullMode(1);
        if (bMinimal)
        {
            setUnits(m_Cube, m_aiLightmaps[0]);
            CMatrix4 world = IdentityMatrix;
            for (size_t i = 0; i < positions.size(); ++i)
            {
                world.SetRow(3, positions[i]);
                if (FrustumTestSphere(world, centre, radius) == eFrustumOutside)
                    continue;
                m_pCache->BindTexture2D(m_aiLightmaps[i]);
                draw(world, m_Cube);
            }
        }
        else
        {
            // Cull and choose the level of each entity into the frame's draw list, sort the
            // list by material, then draw it surface by surface.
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
                setUnits(*surface.m_pEntity->m_pModel, surface.m_pEntity->m_iLightmap);
                draw(surface.m_pEntity->m_mWorld, *surface.m_pEntity->m_pModel);
            }
        }
        m_pCache->SelectTextureUnit(1);
        m_pCache->BindTexture2D(-1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        m_pCache->SelectTextureUnit(0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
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
    std::vector<int> m_aiLightmaps;  // each model's atlas texture
    std::vector<std::unique_ptr<SEntity>> m_apEntities;
    std::vector<SDrawSurface> m_aDrawList;
    std::vector<std::unique_ptr<CSceneObject>> m_apObjects;
};

}  // namespace

int main()
{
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
