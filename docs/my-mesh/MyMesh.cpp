// A mesh of one's own: a crate 80 units on a side standing on its origin, each face showing the
// whole of its texture. Written with the engine's own mesh writer (tools/fixtures/MeshFixtures.h)
// into a game's data folder: Meshes/Crate.3da and its texture textures/my_crate.tga.
#include "MeshFixtures.h"
#include "OutputFile.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A FIFO, a device or a folder where the file goes is refused, not waited on.
bool Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::string why;
    if (WriteOutputFile(path.string(), bytes.data(), bytes.size(), &why))
        return true;
    std::fprintf(stderr, "MyMesh: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
}

// An uncompressed 24-bit TGA of side x side texels (rows from the bottom, blue, green, red):
// planks of light wood with dark seams inside a dark frame.
std::vector<uint8_t> CrateTexture(int side)
{
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;  // uncompressed true colour
    tga[12] = uint8_t(side);
    tga[13] = uint8_t(side >> 8);
    tga[14] = uint8_t(side);
    tga[15] = uint8_t(side >> 8);
    tga[16] = 24;
    const int frame = side / 8;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const bool dark = x < frame || y < frame || x >= side - frame || y >= side - frame || y % (side / 4) == 0;
            const uint8_t r = dark ? 90 : 200, g = dark ? 50 : 150, b = dark ? 20 : 80;
            tga.insert(tga.end(), {b, g, r});
        }
    return tga;
}

// The crate: one node of six quads, each counter-clockwise seen from outside, with its normal;
// mapping channel 1 gives each face the corners (0, 0), (1, 0), (1, 1), (0, 1) of the texture.
CFixtureMesh Crate(float side)
{
    const float h = side / 2.0f;
    // Corner v: x from bit 0, y (0 or side: the crate stands on its origin) from bit 1, z from bit 2.
    auto corner = [&](int v) { return CFixtureVec3 {v & 1 ? h : -h, v & 2 ? side : 0.0f, v & 4 ? h : -h}; };
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const CFixtureVec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    CFixtureNode node;
    node.m_sName = "Crate";
    for (int f = 0; f < 6; ++f)
    {
        const int* q = faces[f];
        AddFixtureQuad(node, corner(q[0]), corner(q[1]), corner(q[2]), corner(q[3]), normals[f]);
        for (const std::array<float, 2>& uv : {std::array<float, 2> {0, 0}, {1, 0}, {1, 1}, {0, 1}})
            node.m_aChannels[1].m_aCoords.push_back(uv);
    }
    // The quads' vertices come in the order of their coordinates: the same triangles index both.
    node.m_aChannels[1].m_aTriangles = node.m_aTriangles;
    node.m_aMaterials.assign(node.m_aTriangles.size(), 0);

    CFixtureMesh mesh;
    mesh.m_aMaterials.push_back({{{"my_crate.tga", 1}}});  // material 0: the texture on channel 1
    mesh.m_aNodes.push_back(node);
    return mesh;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: MyMesh <the game's data folder>\n");
        return 2;
    }
    const fs::path data = argv[1];
    if (!Write(data / "Meshes" / "Crate.3da", WriteMesh3DA(Crate(80.0f))) ||
        !Write(data / "textures" / "my_crate.tga", CrateTexture(64)))
        return 1;
    std::printf("MyMesh: wrote %s and %s\n", (data / "Meshes" / "Crate.3da").c_str(),
                (data / "textures" / "my_crate.tga").c_str());
    return 0;
}
