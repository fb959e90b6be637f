#pragma once

// The scene of the mesh benchmarks: N textured, lightmapped cubes of side 2 on a square grid
// (spacing 4) seen at 800 x 600 by a camera orbiting them, and the least a hand-written
// fixed-function loop must send to draw it (texture on unit 0, each cube's own lightmap
// modulated on unit 1, one pass, each cube culled by its sphere and drawn under its matrix).
// Each model's lightmap lies on a shared page: the references bind the page and point unit 1 at
// the cube's own place on it, so that they draw what the engine draws.
#include "core/Matrix4.h"
#include "render/GLCalls.h"
#include "render/Lightmap.h"
#include "render/Material.h"
#include "render/TextureManager.h"
#include "render/RenderStateCache.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

namespace CubeGrid
{
constexpr int Width = 800;
constexpr int Height = 600;
constexpr float Spacing = 4.0f;
// The camera's volume at near 1: half-width and half-height, and the far plane.
constexpr float HalfWidth = 0.5333f;
constexpr float HalfHeight = 0.4f;
constexpr float Far = 10000.0f;

// A file of the scene (its folder made); false when it cannot be written.
inline bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Positions of n cubes on a square grid around the origin.
inline std::vector<CVector3> Positions(int n)
{
    const int side = int(std::ceil(std::sqrt(float(n))));
    std::vector<CVector3> positions;
    for (int i = 0; i < n; ++i)
        positions.push_back({(float(i % side) - float(side - 1) / 2.0f) * Spacing, 0.0f,
                             (float(i / side) - float(side - 1) / 2.0f) * Spacing});
    return positions;
}

// The camera on a circle around the grid, a little above it, looking at its centre.
inline void Orbit(CViewFrustum& camera, int n, int frame)
{
    const float radius = std::max(10.0f, std::sqrt(float(n)) * Spacing * 0.75f);
    const float angle = float(frame) * 0.02f;
    const CVector3 eye = {radius * std::cos(angle), radius * 0.4f, radius * std::sin(angle)};
    // The view looks down the camera's -z: its direction row points from the centre to the eye.
    camera.LookAt(eye, {0, 1, 0}, eye);
}

inline double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

// The median of a set of figures and their range.
struct SSpread
{
    double m_fMedian = 0.0, m_fLow = 0.0, m_fHigh = 0.0;
};

inline SSpread Spread(const std::vector<double>& samples)
{
    SSpread spread;
    if (samples.empty())
        return spread;
    spread.m_fMedian = Median(samples);
    spread.m_fLow = *std::min_element(samples.begin(), samples.end());
    spread.m_fHigh = *std::max_element(samples.begin(), samples.end());
    return spread;
}

// "median [low-high]" with the given decimals, for the benchmarks' tables.
inline std::string FormatSpread(const SSpread& spread, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", decimals, spread.m_fMedian, decimals, spread.m_fLow, decimals,
                  spread.m_fHigh);
    return text;
}

// A benchmark's command line: its counts (the defaults without any) and "--runs N", how many
// times each side runs, the sides alternating, so that a change in the machine's load reaches
// both; "--no-peer" leaves out a peer engine that would take long (or is not wanted).
struct SBenchmarkOptions
{
    std::vector<int> m_aiCounts;
    int m_iRuns = 5;
    bool m_bPeer = true;
};

inline SBenchmarkOptions BenchmarkOptions(int argc, char** argv, std::vector<int> defaults)
{
    SBenchmarkOptions options;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            options.m_iRuns = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--no-peer")
            options.m_bPeer = false;
        else
            options.m_aiCounts.push_back(std::atoi(argv[i]));
    }
    if (options.m_aiCounts.empty())
        options.m_aiCounts = defaults;
    return options;
}

// The benchmark's working folder: a new one under the system's temporary folder for each run
// (runs side by side must not read the files another is writing), entered while it lives and
// removed with what the run wrote.
class CBenchmarkFolder
{
public:
    explicit CBenchmarkFolder(const char* name) : m_Previous(std::filesystem::current_path())
    {
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        for (int i = 0; !std::filesystem::create_directory(m_Folder = temporary / (name + std::to_string(i))); ++i)
        {
        }
        std::filesystem::current_path(m_Folder);
    }
    ~CBenchmarkFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }
    CBenchmarkFolder(const CBenchmarkFolder&) = delete;
    CBenchmarkFolder& operator=(const CBenchmarkFolder&) = delete;

private:
    std::filesystem::path m_Previous, m_Folder;
};

// Runs a peer engine's program with its arguments and hands each line it prints to read (which
// answers whether the line held the figures); false when the program could not be started or
// printed no such line.
template <class FRead> bool ReadPeerProgram(const char* program, const std::string& arguments, FRead read)
{
    const std::string command = std::string(program) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, pipe))
        found |= read(line);
    pclose(pipe);
    return found;
}

// The frame's pixels, RGB rows from the bottom.
inline std::vector<uint8_t> ReadFrame()
{
    std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The share of pixels that differ between two frames by more than filtering and edges explain,
// to show that two paths drew the same picture.
inline double Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        differ += std::abs(a[i] - b[i]) > 8 || std::abs(a[i + 1] - b[i + 1]) > 8 || std::abs(a[i + 2] - b[i + 2]) > 8;
    return double(differ) / double(size_t(Width) * Height);
}

// The share of the frame that is not background, to show the cubes were drawn.
inline double Coverage()
{
    const std::vector<uint8_t> pixels = ReadFrame();
    size_t drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        drawn += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    return double(drawn) / double(size_t(Width) * Height);
}

// The cube as fixed-function arrays: each triangle with corners of its own, as the lightmap gives
// every triangle its own half of a rectangle (36 vertices, texture and lightmap coordinates).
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

    // This cube's lightmap coordinates on a model's lightmap page: the model's own, as its
    // lightmap set keeps its triangles in the order of the cube's (corners of their own).
    std::vector<float> PageCoords(const CLightmapSet& lightmap) const
    {
        const CElementArrays& arrays = lightmap.GetArrays();
        std::vector<float> coords = m_afLightmapCoords;
        if (arrays.m_iDrawCount == int(m_auIndices.size()) && arrays.m_apTexCoords[0])
            coords.assign(arrays.m_apTexCoords[0], arrays.m_apTexCoords[0] + coords.size());
        return coords;
    }

    // Texture on unit 0 and a lightmap modulated over it on unit 1 (with its own coordinates on
    // the lightmap's page), with this cube's arrays.
    void SetUnits(CRenderStateCache& cache, int iTexture, int iLightmap, const float* pLightmapCoords) const
    {
        cache.SelectTextureUnit(0);
        cache.BindTexture2D(iTexture);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, m_afCoords.data());
        cache.SelectTextureUnit(1);
        cache.SetTexEnvMode(GL_MODULATE);
        cache.BindTexture2D(iLightmap);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, pLightmapCoords);
        glVertexPointer(3, GL_FLOAT, 0, m_afPositions.data());
    }

    void Draw(const CMatrix4& world) const
    {
        glPushMatrix();
        glMultMatrixf(world.m_af);
        glDrawElements(GL_TRIANGLES, GLsizei(m_auIndices.size()), GL_UNSIGNED_SHORT, m_auIndices.data());
        glPopMatrix();
    }

    // The units back as the state cache expects them.
    static void ResetUnits(CRenderStateCache& cache)
    {
        cache.SelectTextureUnit(1);
        cache.BindTexture2D(-1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        cache.SelectTextureUnit(0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
};

// Each model's lightmap: its page's texture, taken after the pages reached their textures (an
// upload names the texture anew), and the cube's coordinates on the page.
struct SCubeLightmaps
{
    std::vector<int> m_aiTextures;
    std::vector<std::vector<float>> m_aafCoords;

    void Add(const SReferenceCube& cube, const CLightmapSet& lightmap)
    {
        m_aiTextures.push_back(lightmap.GetMaterial()->m_aLayers[0].m_aStages[0].m_pTexture->m_iGLName);
        m_aafCoords.push_back(cube.PageCoords(lightmap));
    }
};

// The minimal loop: a plain array of positions, the arrays and the texture set once, only each
// cube's lightmap bound and pointed at, each cube culled against the cache's culling frustum
// and drawn. Given an order, only the cubes it lists, in that order (the frame's cost
// depends on the order, through where each cube's coordinates lie in memory); otherwise all, in
// the array's.
inline void DrawMinimal(CRenderStateCache& cache, const SReferenceCube& cube, const std::vector<CVector3>& positions,
                        int iTexture, const SCubeLightmaps& lightmaps, const std::vector<int>* pOrder = nullptr)
{
    const CVector3 centre = {0, 0, 0}, radius = {1, 1, 1};
    cache.SetCullMode(1);
    cube.SetUnits(cache, iTexture, lightmaps.m_aiTextures[0], lightmaps.m_aafCoords[0].data());
    CMatrix4 world = IdentityMatrix;
    const size_t count = pOrder ? pOrder->size() : positions.size();
    for (size_t k = 0; k < count; ++k)
    {
        const size_t i = pOrder ? size_t((*pOrder)[k]) : k;
        world.SetRow(3, positions[i]);
        if (FrustumTestSphere(world, centre, radius) == eFrustumOutside)
            continue;
        // Unit 1 stays the active one after SetUnits.
        cache.BindTexture2D(lightmaps.m_aiTextures[i]);
        glTexCoordPointer(2, GL_FLOAT, 0, lightmaps.m_aafCoords[i].data());
        cube.Draw(world);
    }
    SReferenceCube::ResetUnits(cache);
}
}  // namespace CubeGrid
