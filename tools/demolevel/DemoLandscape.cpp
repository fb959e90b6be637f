// The demo level's landscape, made from formulas: a height map, textures painted from its heights
// and slopes, a sky dome, sun and flare pictures, a pine tree with its billboards, grass blades,
// water frames, and the placement of the trees and the grass on the ground.
#include "DemoLandscape.h"

#include "LandscapeFixtures.h"
#include "MeshFixtures.h"
#include "OutputFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace LandscapeFixtures;

constexpr int Side = 257;
constexpr float Size = 25600.0f;
constexpr float Cell = Size / float(Side - 1);
constexpr float Top = 3000.0f;  // the height of a sample of 255
constexpr float WaterHeight = 300.0f;
constexpr float LakeX = 9000.0f, LakeZ = 9000.0f;
// The sun's direction (the sky script's and the terrain's shading).
constexpr float SunX = 0.736f, SunY = 0.139f, SunZ = 0.663f;
// The light the terrain's colours are shaded by.
constexpr float LightX = 0.5f, LightY = 0.8f, LightZ = 0.33f;
// The landscape view's camera (DemoLevel.AddLandscapeView) on a hillside south of the lake, and
// its direction across it: the grass grows in front of it.
constexpr float ViewX = 7632.0f, ViewZ = 5241.0f;
constexpr float ViewDirX = 0.342f, ViewDirZ = 0.94f;

using CRGBA = std::array<uint8_t, 4>;

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    return WriteOutputFile(path.string(), bytes.data(), bytes.size());
}

bool WriteText(const fs::path& path, const std::string& text)
{
    return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A 32-bit TGA (stored from the bottom row, B G R A) from a colour per pixel, y from the top.
std::vector<uint8_t> RGBATGA(int width, int height, const std::function<CRGBA(int x, int y)>& colour)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
                                  uint8_t(height), uint8_t(height >> 8), 32, 8};
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
        {
            const CRGBA c = colour(x, y);
            bytes.insert(bytes.end(), {c[2], c[1], c[0], c[3]});
        }
    return bytes;
}

float Smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

uint8_t Byte(float v)
{
    return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// A small repeatable noise in -1 .. 1.
float Hash(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 32767.5f - 1.0f;
}

// The ground's height at a world point, in units: a plateau 4 units up near the corner at the
// origin, rising into hills that stay above the water but for a lake around (9000, 9000).
float GroundHeight(float x, float z)
{
    const float inland = Smooth(2500.0f, 5000.0f, std::min(x, z));
    const float hills = 1000.0f + 600.0f * std::sin(x / 2300.0f) * std::cos(z / 1900.0f) +
                        300.0f * std::sin((x + z) / 900.0f) + 120.0f * std::sin(x / 370.0f) * std::sin(z / 410.0f);
    const float lake = Smooth(1500.0f, 3500.0f, std::hypot(x - LakeX, z - LakeZ));
    return std::clamp(4.0f + inland * (std::max(hills, 420.0f) * lake + 100.0f * (1.0f - lake)), 4.0f, Top);
}

// The raw map's sample values (0 .. 255).
std::vector<float> Samples()
{
    std::vector<float> values(size_t(Side) * Side);
    for (int z = 0; z < Side; ++z)
        for (int x = 0; x < Side; ++x)
            values[size_t(z) * Side + size_t(x)] = GroundHeight(float(x) * Cell, float(z) * Cell) / Top * 255.0f;
    return values;
}

// The terrain's own height at a point, as the engine computes it from the packed samples: the
// plane of the cell's triangle.
class CGround
{
public:
    explicit CGround(const std::vector<float>& samples) : m_aSamples(samples) {}

    float Sample(int x, int z) const
    {
        const float h = m_aSamples[size_t(std::clamp(z, 0, Side - 1)) * Side + size_t(std::clamp(x, 0, Side - 1))] *
                        0.003921569f;
        return std::trunc(h * 4096.0f) * (Top / 4096.0f);
    }

    float Height(float x, float z) const
    {
        const int c = std::clamp(int(x / Cell), 0, Side - 2), r = std::clamp(int(z / Cell), 0, Side - 2);
        const float u = x / Cell - float(c), v = z / Cell - float(r);
        const float h00 = Sample(c, r), h10 = Sample(c + 1, r), h01 = Sample(c, r + 1), h11 = Sample(c + 1, r + 1);
        // T1 = (r, c), (r + 1, c), (r, c + 1) below the diagonal, T2 above it.
        if (u + v < 1.0f)
            return h00 + (h10 - h00) * u + (h01 - h00) * v;
        return h11 + (h01 - h11) * (1.0f - u) + (h10 - h11) * (1.0f - v);
    }

    // The ground's normal from neighbouring samples.
    std::array<float, 3> Normal(float x, float z) const
    {
        const float dx = Height(x + Cell, z) - Height(x - Cell, z);
        const float dz = Height(x, z + Cell) - Height(x, z - Cell);
        std::array<float, 3> n = {-dx, 2.0f * Cell, -dz};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return {n[0] / length, n[1] / length, n[2] / length};
    }

private:
    const std::vector<float>& m_aSamples;
};

// The terrain's colour: sand by the water, grass, rock on steep slopes and heights, snow on
// tops, shaded by the sun.
std::vector<uint8_t> TerrainColour(const CGround& ground)
{
    constexpr int Pixels = 512;
    return ColourTGA(Pixels, Pixels, [&](int px, int py) {
        const float x = (float(px) + 0.5f) * Size / Pixels, z = (float(py) + 0.5f) * Size / Pixels;
        const float h = ground.Height(x, z);
        const std::array<float, 3> n = ground.Normal(x, z);
        const float noise = Hash(px, py) * 10.0f;
        float r = 70 + noise, g = 130 + noise, b = 55;
        if (h < WaterHeight + 60.0f)
            r = 190 + noise, g = 175 + noise, b = 120;
        else if (n[1] < 0.8f || h > 1600.0f)
            r = 120 + noise, g = 112 + noise, b = 100 + noise;
        if (h > 2100.0f && n[1] > 0.75f)
            r = g = b = 235 + noise * 0.5f;
        const float light = 0.55f + 0.45f * std::max(0.0f, n[0] * LightX + n[1] * LightY + n[2] * LightZ);
        return std::array<uint8_t, 3> {Byte(r * light + 20), Byte(g * light + 20), Byte(b * light + 20)};
    });
}

// A triangle of a node, each corner with its texture coordinates and the face's normal.
void AddTriangle(CFixtureNode& node, CFixtureVec3 a, CFixtureVec3 b, CFixtureVec3 c, std::array<float, 2> ta,
                 std::array<float, 2> tb, std::array<float, 2> tc)
{
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    CFixtureVec3 n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        n = {n[0] / length, n[1] / length, n[2] / length};
    const uint16_t base = uint16_t(node.m_aPositions.size());
    for (const CFixtureVec3& p : {a, b, c})
    {
        node.m_aPositions.push_back(p);
        node.m_aNormals.push_back(n);
    }
    for (const std::array<float, 2>& t : {ta, tb, tc})
        node.m_aChannels[1].m_aCoords.push_back(t);
    node.m_aTriangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
}

// A pine 16 high: a trunk and three cones, with sides segments round. The texture's left half
// is bark, its right half needles.
CFixtureMesh Pine(int sides)
{
    CFixtureNode tree;
    tree.m_sName = "Pine";
    const float pi = 3.14159265f;
    auto ring = [&](int i, float radius, float y) {
        const float a = 2.0f * pi * float(i) / float(sides);
        return CFixtureVec3 {radius * std::cos(a), y, radius * std::sin(a)};
    };
    for (int i = 0; i < sides; ++i)
    {
        const float u0 = 0.5f * float(i) / float(sides), u1 = 0.5f * float(i + 1) / float(sides);
        // Trunk side, facing out (counter-clockwise seen from outside).
        AddTriangle(tree, ring(i, 0.6f, 0), ring(i + 1, 0.6f, 4), ring(i + 1, 0.6f, 0), {u0, 1}, {u1, 0}, {u1, 1});
        AddTriangle(tree, ring(i, 0.6f, 0), ring(i, 0.6f, 4), ring(i + 1, 0.6f, 4), {u0, 1}, {u0, 0}, {u1, 0});
        const float v0 = 0.5f + u0, v1 = 0.5f + u1;
        const struct
        {
            float m_fBottom, m_fTop, m_fRadius;
        } cones[3] = {{3, 9, 5}, {7, 13, 3.8f}, {11, 16, 2.6f}};
        for (const auto& cone : cones)
        {
            const CFixtureVec3 apex = {0, cone.m_fTop, 0};
            AddTriangle(tree, ring(i, cone.m_fRadius, cone.m_fBottom), apex, ring(i + 1, cone.m_fRadius, cone.m_fBottom),
                        {v0, 1}, {(v0 + v1) * 0.5f, 0}, {v1, 1});
            AddTriangle(tree, ring(i, cone.m_fRadius, cone.m_fBottom), ring(i + 1, cone.m_fRadius, cone.m_fBottom),
                        {0, cone.m_fBottom, 0}, {v0, 1}, {v1, 1}, {(v0 + v1) * 0.5f, 0.9f});
        }
    }
    tree.m_aChannels[1].m_aTriangles = tree.m_aTriangles;
    tree.m_aMaterials.assign(tree.m_aTriangles.size(), 0);
    CFixtureMesh mesh;
    mesh.m_aMaterials.push_back({{{"demo_pine.tga", 1}}});
    mesh.m_aNodes.push_back(tree);
    return mesh;
}

// A dome seen from inside: rings from 10 degrees below the horizon to the top, coloured by
// height through the sky texture.
CFixtureMesh SkyDome()
{
    CFixtureNode dome;
    dome.m_sName = "Niebo";
    constexpr int Segments = 24, Rings = 10;
    const float pi = 3.14159265f;
    auto point = [&](int s, int r) {
        const float elevation = (-10.0f + 100.0f * float(r) / float(Rings)) * pi / 180.0f;
        const float a = 2.0f * pi * float(s) / float(Segments);
        return CFixtureVec3 {1000.0f * std::cos(elevation) * std::cos(a), 1000.0f * std::sin(elevation),
                             1000.0f * std::cos(elevation) * std::sin(a)};
    };
    auto v = [&](int r) { return 1.0f - float(r) / float(Rings); };
    for (int s = 0; s < Segments; ++s)
        for (int r = 0; r < Rings; ++r)
        {
            const float u0 = float(s) / Segments, u1 = float(s + 1) / Segments;
            // Wound to face the centre.
            AddTriangle(dome, point(s, r), point(s + 1, r), point(s + 1, r + 1), {u0, v(r)}, {u1, v(r)},
                        {u1, v(r + 1)});
            AddTriangle(dome, point(s, r), point(s + 1, r + 1), point(s, r + 1), {u0, v(r)}, {u1, v(r + 1)},
                        {u0, v(r + 1)});
        }
    dome.m_aChannels[1].m_aTriangles = dome.m_aTriangles;
    dome.m_aMaterials.assign(dome.m_aTriangles.size(), 0);
    CFixtureMesh mesh;
    mesh.m_aMaterials.push_back({{{"demo_sky.tga", 1}}});
    mesh.m_aNodes.push_back(dome);
    return mesh;
}

// The pine's silhouette in a cell of 32 x 32 (four cells side by side, one per view).
CRGBA PineSilhouette(int x, int y)
{
    const float u = (float(x % 32) + 0.5f) / 32.0f - 0.5f, v = 1.0f - (float(y) + 0.5f) / 32.0f;  // v up
    const float height = v * 16.0f;
    if (std::fabs(u) * 10.0f < 0.6f && height < 4.0f)
        return {110, 75, 45, 255};
    const struct
    {
        float m_fBottom, m_fTop, m_fRadius;
    } cones[3] = {{3, 9, 5}, {7, 13, 3.8f}, {11, 16, 2.6f}};
    for (const auto& cone : cones)
        if (height >= cone.m_fBottom && height <= cone.m_fTop &&
            std::fabs(u) * 10.0f <= cone.m_fRadius * (cone.m_fTop - height) / (cone.m_fTop - cone.m_fBottom))
        {
            const float shade = 0.8f + 0.2f * Hash(x, y);
            return {Byte(40 * shade), Byte(100 * shade), Byte(45 * shade), 255};
        }
    return {40, 90, 40, 0};
}

std::vector<uint8_t> Billboards()
{
    CBillboardFixture billboard;
    billboard.m_aRecords = QuarterRecords();
    billboard.m_afBox = {-5, 0, -5, 5, 16, 5};
    billboard.m_iWidth = 128;
    billboard.m_iHeight = 32;
    billboard.m_iBitsPerPixel = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const CRGBA c = PineSilhouette(x, y);
            billboard.m_aPixels.insert(billboard.m_aPixels.end(), c.begin(), c.end());
        }
    return BillboardFile(billboard);
}

// A repeatable generator for the placements.
class CRandom
{
public:
    float Next()
    {
        m_uState = m_uState * 1664525u + 1013904223u;
        return float(m_uState >> 8) / float(1u << 24);
    }

private:
    uint32_t m_uState = 12345u;
};

CTreeRecord Placed(float x, float y, float z, float scaleAcross, float scaleUp, float degrees, int32_t type)
{
    const float a = degrees * 3.14159265f / 180.0f;
    CTreeRecord record;
    record.m_afMatrix = {scaleAcross * std::cos(a), 0, -scaleAcross * std::sin(a), 0, 0, scaleUp, 0, 0,
                         scaleAcross * std::sin(a), 0, scaleAcross * std::cos(a), 0, x, y, z, 1};
    record.m_iType = type;
    record.m_fSize = 16.0f;
    return record;
}
} // namespace

bool WriteDemoLandscape(const fs::path& data, CChunkWriter& levelChunks)
{
    const std::vector<float> samples = Samples();
    const CGround ground(samples);
    bool written = Write(data / "Landscape" / "Height.raw",
                         RawHeightMap(Side, Side, [&](int x, int z) { return samples[size_t(z) * Side + size_t(x)]; }));
    written &= Write(data / "textures" / "demo_terrain.tga", TerrainColour(ground));
    written &= Write(data / "textures" / "demo_detail.tga", ColourTGA(128, 128, [](int x, int y) {
                         const uint8_t v = Byte(215.0f + 40.0f * Hash(x, y));
                         return std::array<uint8_t, 3> {v, v, v};
                     }));

    // The sky: a dome, its sun low ahead of the landscape's view and a lens flare of four
    // pieces of one picture.
    // "Niebo" in its name: drawn without depth and fog, behind everything.
    written &= Write(data / "Meshes" / "Niebo.3da", WriteMesh3DA(SkyDome()));
    written &= Write(data / "textures" / "demo_sky.tga", ColourTGA(8, 64, [](int, int y) {
                         const float t = float(y) / 63.0f;  // 0 at the top
                         return std::array<uint8_t, 3> {Byte(60 + 120 * t), Byte(110 + 100 * t), Byte(200 + 45 * t)};
                     }));
    written &= Write(data / "textures" / "demo_sun.tga", RGBATGA(64, 64, [](int x, int y) {
                         const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
                         const float glow = std::clamp(1.0f - d, 0.0f, 1.0f);
                         return CRGBA {255, 245, 200, Byte(255.0f * glow * glow * (d < 0.25f ? 1.0f : 0.7f))};
                     }));
    written &= Write(data / "textures" / "demo_flare.tga", RGBATGA(128, 32, [](int x, int y) {
                         const int piece = x / 32;
                         const float d = std::hypot(float(x % 32) - 15.5f, float(y) - 15.5f) / 16.0f;
                         float alpha = 0.0f;
                         if (piece == 0)
                             alpha = std::clamp(1.0f - std::fabs(d - 0.8f) * 8.0f, 0.0f, 1.0f);  // a ring
                         else if (piece == 1)
                             alpha = std::clamp(1.0f - d, 0.0f, 1.0f) * 0.8f;  // a soft disc
                         else if (piece == 2)
                             alpha = d < 0.5f ? 0.6f : 0.0f;  // a small disc
                         else
                             alpha = std::clamp(1.0f - d * d, 0.0f, 1.0f) * 0.5f;
                         const CRGBA tints[4] = {{255, 200, 120, 0}, {120, 200, 255, 0}, {200, 255, 160, 0},
                                                 {255, 160, 220, 0}};
                         CRGBA c = tints[piece];
                         c[3] = Byte(255.0f * alpha);
                         return c;
                     }));
    char sky[1024];
    std::snprintf(sky, sizeof sky,
                  "// The demo level's sky: a dome, a sun low over the hills and its lens flare.\r\n"
                  "!SkyMesh(s)\r\n!SkyLevel()\r\n!Sun()\r\n!LensFlare()\r\n!Texture(s)\r\n!Position(f,f,f)\r\n"
                  "!Height(f)\r\n!Alpha(f)\r\n!Scroll(f,f)\r\n!MapCoords(f,f,f,f)\r\n"
                  "SkyMesh(\"Data\\\\Meshes\\\\Niebo.3da\")\r\n"
                  "SkyLevel() {\r\nTexture(\"demo_sky.tga\")\r\nHeight(12.0)\r\nAlpha(0.5)\r\nScroll(0.01,0.02)\r\n}\r\n"
                  "Sun() {\r\nPosition(%.2f,%.2f,%.2f)\r\nTexture(\"demo_sun.tga\")\r\nLensFlare() {\r\n"
                  "MapCoords(0.0,0.0,0.25,1.0)\r\nMapCoords(0.25,0.0,0.5,1.0)\r\nMapCoords(0.5,0.0,0.75,1.0)\r\n"
                  "MapCoords(0.75,0.0,1.0,1.0)\r\nTexture(\"demo_flare.tga\")\r\n}\r\n}\r\n",
                  double(SunX), double(SunY), double(SunZ));
    written &= WriteText(data / "Landscape" / "Sky.scr", sky);

    // The pine at two levels with its collision map and billboards, grass blades, water frames.
    const CFixtureMesh pine = Pine(8);
    written &= Write(data / "Meshes" / "Pine.3da", WriteMesh3DA(pine));
    written &= Write(data / "Meshes" / "Pine_1.3da", WriteMesh3DA(Pine(4)));
    written &= Write(data / "Meshes" / "Pine.3da.colmap",
                     WriteCollisionMap(MakeCollisionMapNode(CollisionFaces(pine.m_aNodes[0]))));
    written &= Write(data / "Meshes" / "Pine.bbd", Billboards());
    written &= Write(data / "textures" / "demo_pine.tga", ColourTGA(64, 64, [](int x, int y) {
                         const float n = Hash(x, y);
                         if (x < 32)
                             return std::array<uint8_t, 3> {Byte(105 + 20 * n), Byte(70 + 15 * n), Byte(45 + 10 * n)};
                         return std::array<uint8_t, 3> {Byte(35 + 15 * n), Byte(95 + 25 * n), Byte(40 + 15 * n)};
                     }));
    written &= Write(data / "textures" / "demo_blade.tga", RGBATGA(32, 32, [](int x, int y) {
                         // Four blades leaning a little, narrowing to their tips.
                         for (int b = 0; b < 4; ++b)
                         {
                             const float base = 4.0f + 8.0f * float(b), lean = (float(b) - 1.5f) * 0.2f;
                             const float at = base + lean * float(31 - y);
                             const float width = 3.2f * float(y) / 31.0f + 0.8f;
                             if (std::fabs(float(x) - at) < width && y > 2 + (b * 7) % 9)
                                 return CRGBA {Byte(70 + 8 * b), Byte(150 + 12 * b), 50, 255};
                         }
                         return CRGBA {80, 150, 60, 0};
                     }));
    for (int frame = 0; frame < 3; ++frame)
        written &= Write(data / "textures" / ("demo_water" + std::to_string(frame) + ".tga"),
                         RGBATGA(64, 64, [frame](int x, int y) {
                             const float w = std::sin(float(x + 7 * frame) * 0.3f) * std::cos(float(y - 5 * frame) * 0.25f);
                             return CRGBA {Byte(40 + 20 * w), Byte(90 + 25 * w), Byte(120 + 30 * w), 110};
                         }));

    // The terrain.
    CTerrainDescription terrain;
    terrain.m_sHeightMap = "Data\\Landscape\\Height.raw";
    terrain.m_sDetail = "demo_detail.tga";
    terrain.m_afSize[0] = terrain.m_afSize[2] = Size;
    terrain.m_afSize[1] = Top;
    terrain.m_fRepeat = 96.0f;
    terrain.m_sColour = "demo_terrain.tga";
    levelChunks.Chunk(1, TerrainChunk(terrain));

    // Pines on the hills, clear of the plateau, the water and the tops; grass in the landscape
    // view's foreground and along the lake's near shore.
    CTreesFixture trees;
    trees.m_iCellsX = trees.m_iCellsZ = int32_t(std::floor(Size * 0.0005f)) + 1;
    CTreeTypeRecord grass = {"demo_blade.tga", 2, 0.06f, {60, 45, 70, 50, 6, 3, 5, 2}};
    trees.m_aTypes = {{"Data\\Meshes\\Pine.3da", 0, 1.0f, {}}, grass};
    CRandom random;
    for (float z = 3600.0f; z < Size - 600.0f; z += 700.0f)
        for (float x = 3600.0f; x < Size - 600.0f; x += 700.0f)
        {
            const float px = x + (random.Next() - 0.5f) * 600.0f, pz = z + (random.Next() - 0.5f) * 600.0f;
            const float scale = 32.0f + 20.0f * random.Next(), turn = 360.0f * random.Next();
            const float h = ground.Height(px, pz);
            // None right in front of the landscape view.
            const float along = (px - ViewX) * ViewDirX + (pz - ViewZ) * ViewDirZ;
            const float across = std::fabs((px - ViewX) * ViewDirZ - (pz - ViewZ) * ViewDirX);
            const bool inView = along > -300.0f && along < 2500.0f && across < 300.0f + along * 0.8f;
            if (h < WaterHeight + 80.0f || h > 1900.0f || ground.Normal(px, pz)[1] < 0.85f || random.Next() < 0.35f ||
                inView)
                continue;
            CTreeRecord pine = Placed(px, h, pz, scale, scale, turn, 0);
            pine.m_fShade = 0.8f + 0.2f * random.Next();
            trees.m_aTrees.push_back(pine);
        }
    for (int i = 0; i < 4000; ++i)
    {
        // Within a fan ahead of the landscape camera, towards the lake.
        const float along = 260.0f + 1200.0f * random.Next(), across = (random.Next() - 0.5f) * along * 1.3f;
        const float px = ViewX + along * ViewDirX - across * ViewDirZ, pz = ViewZ + along * ViewDirZ + across * ViewDirX;
        const float h = ground.Height(px, pz);
        if (h < WaterHeight + 15.0f)
            continue;
        CTreeRecord blade = Placed(px, h, pz, 26.0f + 14.0f * random.Next(), 40.0f + 25.0f * random.Next(), 0.0f, 1);
        blade.m_iFlags = 2;  // a grass instance
        blade.m_fShade = 0.75f + 0.25f * random.Next();
        trees.m_aTrees.push_back(blade);
    }
    levelChunks.Chunk(8, TreesChunks(trees));

    // The lake: reflecting, with three frames cross-faded.
    CWaterFixture water;
    water.m_uReflection = 1;
    water.m_afOrigin = {5000.0f, WaterHeight, 5000.0f};
    water.m_afSize = {8000.0f, 0.0f, 8000.0f};
    water.m_afWaves = {8.0f, 0.01f, 0.012f, 1.5f};
    water.m_fScale = 0.0015f;
    for (int mode : {0, 2, 3, 5, 6})
    {
        water.m_aModes[size_t(mode)].m_fRate = 1.5f;
        water.m_aModes[size_t(mode)].m_fOpacity = 0.75f;
        water.m_aModes[size_t(mode)].m_fBrightness = 0.9f;
        water.m_aModes[size_t(mode)].m_asFrames = {"demo_water0.tga", "demo_water1.tga", "demo_water2.tga"};
    }
    levelChunks.Chunk(25, WaterChunks(water));
    return written;
}
