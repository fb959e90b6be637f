#include "DemoVehicles.h"

#include "MeshFixtures.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace LevelFixtures;

namespace
{
namespace fs = std::filesystem;

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A 16 x 16 uncompressed TGA of one colour with a darker border.
std::vector<uint8_t> PlainTGA(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 24, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
            bytes.insert(bytes.end(), {uint8_t(edge ? b / 2 : b), uint8_t(edge ? g / 2 : g), uint8_t(edge ? r / 2 : r)});
        }
    return bytes;
}

// A box node from min to max in its own space, placed at position under parent, drawn with
// material.
CFixtureNode BoxNode(const std::string& name, uint16_t parent, CFixtureVec3 position, CFixtureVec3 min,
                     CFixtureVec3 max, uint16_t material)
{
    CFixtureNode node = MakeTexturedCube("", false).m_aNodes[0];
    node.m_sName = name;
    node.m_uParent = parent;
    node.m_Position = CFixtureTrack::Constant(position[0], position[1], position[2]);
    for (CFixtureVec3& p : node.m_aPositions)
        for (int k = 0; k < 3; ++k)
            p[k] = p[k] < 0.0f ? min[k] : max[k];
    node.m_aMaterials.assign(node.m_aTriangles.size(), material);
    return node;
}

// A track that holds its value over two keys: the renderer then draws the element by its own
// matrix, which the vehicle and the ragdoll pose, instead of with the mesh's still parts.
CFixtureTrack Held(float x, float y, float z, float w = 1.0f)
{
    CFixtureTrack track = CFixtureTrack::Constant(x, y, z, w);
    CFixtureKey second = track.m_aKeys.front();
    second.m_uTime = 1;
    track.m_aKeys.push_back(second);
    return track;
}

// The car: a body 100 wide, 40 tall and 200 long over four wheels 30 high whose centres lie at
// the object's height, so that it rests with its origin 15 above the ground.
CFixtureMesh Car()
{
    CFixtureMesh mesh;
    mesh.m_aMaterials = {{{{"demo_car.tga", 1}}}, {{{"demo_tyre.tga", 1}}}};
    mesh.m_aNodes.push_back(BoxNode("Body", 0xFFFF, {0, 0, 0}, {-50, 5, -100}, {50, 45, 100}, 0));
    mesh.m_aNodes.push_back(MakeEmptyNode("CarExtents", 0, {0, 0, 0}, {-50, 5, -100, 50, 45, 100}));
    const char* names[4] = {"kolo_LP", "kolo_PP", "kolo_LT", "kolo_PT"};
    const float x[4] = {55, -55, 55, -55}, z[4] = {70, 70, -70, -70};
    for (int i = 0; i < 4; ++i)
    {
        mesh.m_aNodes.push_back(BoxNode(names[i], 0, {x[i], 0, z[i]}, {-6, -15, -15}, {6, 15, 15}, 1));
        mesh.m_aNodes.back().m_Position = Held(x[i], 0, z[i]);
    }
    return mesh;
}

// The figure: "Bip01" and the 22 bones in their slot order, each a small block at its joint,
// standing on its origin facing +z. As in a biped, every bone's x axis runs along it: up the
// trunk (a quarter turn about z under "Bip01"), down the legs and the arms (a half turn more).
CFixtureMesh Ragdoll()
{
    struct SBone
    {
        const char* m_sName;
        int m_iParent;      // slot, -1 for "Bip01"
        CFixtureVec3 m_vAt;  // in the parent's frame
        int m_iTurn;        // 0 none, 1 a quarter turn about z, 2 a half turn
    };
    const SBone bones[22] = {
        {"Pelvis", -1, {0, 0, 0}, 1},       {"Spine", 0, {10, 0, 0}, 0},       {"Spine1", 1, {15, 0, 0}, 0},
        {"Spine2", 2, {15, 0, 0}, 0},       {"Neck", 3, {10, 0, 0}, 0},        {"Head", 4, {15, 0, 0}, 0},
        {"L Clavicle", 4, {-2, -5, 0}, 0},  {"L UpperArm", 6, {-3, -15, 0}, 2}, {"L Forearm", 7, {30, 0, 0}, 0},
        {"L Hand", 8, {25, 0, 0}, 0},       {"R Clavicle", 4, {-2, 5, 0}, 0},  {"R UpperArm", 10, {-3, 15, 0}, 2},
        {"R Forearm", 11, {30, 0, 0}, 0},   {"R Hand", 12, {25, 0, 0}, 0},     {"L Thigh", 0, {-5, -10, 0}, 2},
        {"R Thigh", 0, {-5, 10, 0}, 2},     {"L Finger2", 9, {10, 0, 0}, 0},   {"R Finger2", 13, {10, 0, 0}, 0},
        {"L Calf", 14, {45, 0, 0}, 0},      {"R Calf", 15, {45, 0, 0}, 0},     {"L Foot", 18, {45, 0, 0}, 0},
        {"R Foot", 19, {45, 0, 0}, 0}};
    CFixtureMesh mesh;
    mesh.m_aMaterials = {{{{"demo_skin.tga", 1}}}, {{{"demo_shirt.tga", 1}}}};
    mesh.m_aNodes.push_back(MakeEmptyNode("Bip01", 0xFFFF, {0, 100, 0}, {-1, -1, -1, 1, 1, 1}));
    for (const SBone& bone : bones)
    {
        const bool head = std::string(bone.m_sName) == "Head";
        const float s = head ? 9.0f : 6.0f;
        CFixtureNode node = BoxNode(std::string("Bip01 ") + bone.m_sName, uint16_t(bone.m_iParent + 1), bone.m_vAt,
                                    {-s, -s, -s}, {s, s, s}, head ? 0 : 1);
        node.m_Position = Held(bone.m_vAt[0], bone.m_vAt[1], bone.m_vAt[2]);
        if (bone.m_iTurn == 1)
            node.m_Rotation = Held(0.0f, 0.0f, -0.70710678f, 0.70710678f);
        else if (bone.m_iTurn == 2)
            node.m_Rotation = Held(0.0f, 0.0f, 1.0f, 0.0f);
        mesh.m_aNodes.push_back(node);
    }
    return mesh;
}

// Four steps of 30 down towards +x, each 60 deep and 240 wide; the top one 120 high.
CFixtureMesh Steps()
{
    CFixtureMesh mesh;
    mesh.m_aMaterials = {{{{"demo_steps.tga", 1}}}};
    for (int i = 0; i < 4; ++i)
    {
        const float x0 = -120.0f + 60.0f * float(i);
        mesh.m_aNodes.push_back(BoxNode("Step" + std::to_string(i + 1), 0xFFFF, {0, 0, 0}, {x0, 0, -120},
                                        {x0 + 60.0f, 120.0f - 30.0f * float(i), 120}, 0));
    }
    return mesh;
}

CMeshObjectRecord Object(const char* className, const char* name, int32_t id, const char* mesh, float x, float y,
                         float z)
{
    CMeshObjectRecord record;
    record.m_sClass = className;
    record.m_sName = name;
    record.m_iObjectId = id;
    record.m_sMeshName = mesh;
    record.m_afLocal[12] = x;
    record.m_afLocal[13] = y;
    record.m_afLocal[14] = z;
    return record;
}
}  // namespace

bool WriteDemoVehicles(const fs::path& data, CChunkWriter& chunks)
{
    bool written = true;
    written &= WriteBytes(data / "textures" / "demo_car.tga", PlainTGA(220, 30, 40));
    written &= WriteBytes(data / "textures" / "demo_tyre.tga", PlainTGA(40, 40, 45));
    written &= WriteBytes(data / "textures" / "demo_skin.tga", PlainTGA(240, 200, 160));
    written &= WriteBytes(data / "textures" / "demo_shirt.tga", PlainTGA(40, 90, 220));
    written &= WriteBytes(data / "textures" / "demo_steps.tga", PlainTGA(180, 180, 170));
    written &= WriteBytes(data / "Meshes" / "Car.3da", WriteMesh3DA(Car()));
    written &= WriteBytes(data / "Meshes" / "Ragdoll.3da", WriteMesh3DA(Ragdoll()));
    written &= WriteBytes(data / "Meshes" / "Steps.3da", WriteMesh3DA(Steps()));
    // Out in the open, south-east of the carousel: the steps, the figure on the top one, and the
    // car, which drives round them.
    chunks.Chunk(3, MeshObjectRecord(Object("MeshObject", "steps", 60, "Data\\Meshes\\Steps.3da", 1500, 0, -1500)));
    chunks.Chunk(3, MeshObjectRecord(Object("DemoRagdoll", "ragdoll", 61, "Data\\Meshes\\Ragdoll.3da", 1425, 120, -1500)));
    CMeshObjectRecord car = Object("DemoCar", "car", 62, "Data\\Meshes\\Car.3da", 1500, 15, -1950);
    car.m_fMass = 1000.0f;
    // Facing +x: right (0, 0, -1), up (0, 1, 0), direction (1, 0, 0).
    car.m_afLocal[0] = 0.0f;
    car.m_afLocal[2] = -1.0f;
    car.m_afLocal[8] = 1.0f;
    car.m_afLocal[10] = 0.0f;
    chunks.Chunk(3, MeshObjectRecord(car));
    return written;
}
