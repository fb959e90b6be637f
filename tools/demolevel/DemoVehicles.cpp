/*
 * Builds the demo's car, ragdoll and steps in two stages: textures and meshes go to disk under the
 * data folder, then three object records go into the caller's chunk writer. The two are tied
 * together only by file names, so a texture or mesh renamed in one place must be renamed in the
 * other. File failures are gathered into one flag, while the records are appended whatever that
 * flag says.
 */
#include "DemoVehicles.h"

#include "MeshFixtures.h"
#include "OutputFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace LevelFixtures;

namespace
{
namespace fs = std::filesystem;

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    return WriteOutputFile(path.string(), bytes.data(), bytes.size());
}

// A 16 x 16 uncompressed TGA of one colour with a darker border.
std::vector<uint8_t> PlainTGA(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            // TGA stores blue, green, red. Halving promotes to int, hence the casts: (220, 30, 40)
            // on the border becomes the bytes 20, 15, 110.
            bytes.insert(bytes.end(), {uint8_t(edge ? b / 2 : b), uint8_t(edge ? g / 2 : g), uint8_t(edge ? r / 2 : r)});
        }
    return bytes;
}

// Four steps of 30 down towards +x, each 60 deep and 240 wide; the top one 120 high.
CFixtureMesh Steps()
{
    CFixtureMesh mesh;
    mesh.m_aMaterials = {{{{"demo_steps.tga", 1}}}};
    for (int i = 0; i < 4; ++i)
    {
        // Step i starts at -120 + 60i, so the four span -120 to 120 and the mesh is centred on its
        // origin; their tops are at 120, 90, 60 and 30.
        const float x0 = -120.0f + 60.0f * float(i);
        mesh.m_aNodes.push_back(MakeFixtureBox("Step" + std::to_string(i + 1), 0xFFFF, {0, 0, 0}, {x0, 0, -120},
                                        {x0 + 60.0f, 120.0f - 30.0f * float(i), 120}, 0));
    }
    return mesh;
}

}  // namespace

bool WriteDemoVehicles(const fs::path& data, CChunkWriter& chunks)
{
    bool written = true;
    // &= does not short-circuit, so the remaining files are still attempted after one fails.
    written &= WriteBytes(data / "textures" / "demo_car.tga", PlainTGA(220, 30, 40));
    written &= WriteBytes(data / "textures" / "demo_tyre.tga", PlainTGA(40, 40, 45));
    written &= WriteBytes(data / "textures" / "demo_skin.tga", PlainTGA(240, 200, 160));
    written &= WriteBytes(data / "textures" / "demo_shirt.tga", PlainTGA(40, 90, 220));
    written &= WriteBytes(data / "textures" / "demo_steps.tga", PlainTGA(180, 180, 170));
    written &= WriteBytes(data / "Meshes" / "Car.3da", WriteMesh3DA(MakeVehicle("demo_car.tga", "demo_tyre.tga")));
    written &= WriteBytes(data / "Meshes" / "Ragdoll.3da", WriteMesh3DA(MakeRagdollFigure("demo_skin.tga", "demo_shirt.tga")));
    written &= WriteBytes(data / "Meshes" / "Steps.3da", WriteMesh3DA(Steps()));
    // Out in the open, south-east of the carousel: the steps, the figure on the top one, and the
    // car, which drives round them.
    chunks.Chunk(3, MeshObjectRecord(MeshObject("MeshObject", "steps", 60, "Data\\Meshes\\Steps.3da", 1500, 0, -1500)));
    // The top step covers x 1380 to 1440 once placed at 1500, so 1425 at height 120 is on it;
    // moving the steps means moving this too.
    chunks.Chunk(3, MeshObjectRecord(MeshObject("DemoRagdoll", "ragdoll", 61, "Data\\Meshes\\Ragdoll.3da", 1425, 120, -1500)));
    CMeshObjectRecord car = MeshObject("DemoCar", "car", 62, "Data\\Meshes\\Car.3da", 1500, 15, -1950);
    car.m_fMass = 1000.0f;
    // Facing +x: right (0, 0, -1), up (0, 1, 0), direction (1, 0, 0).
    car.m_afLocal[0] = 0.0f;
    // Elements 0 to 2 hold the right vector and 8 to 10 the direction; the up vector stays as
    // MeshObject set it.
    car.m_afLocal[2] = -1.0f;
    car.m_afLocal[8] = 1.0f;
    car.m_afLocal[10] = 0.0f;
    chunks.Chunk(3, MeshObjectRecord(car));
    return written;
}
