// Writes the demo game's level and what it shows into a data folder: "Levels/Demo.lvl", the
// meshes under "Meshes/" with the carousel's animation file, their lightmaps under
// "Levels/LMaps/" and their textures under "textures/". The level holds a textured ground, a
// carousel whose hub turns once every four seconds with four seats (stored before it; the level
// hangs them on the hub's arms), two rooms joined by a portal: the front room opens to the
// outdoors at its far side and into the back room at its near side, and a walker with the path
// map it finds its way on ("Levels/Demo.pfm"). "Meshes/LitWalker.3da", the walker that the level's
// lights light, is in no level: the guide's lit scene shows it.
#include "ChunkWriter.h"
#include "DemoLandscape.h"
#include "DemoVehicles.h"
#include "MeshFixtures.h"
#include "OutputFile.h"
#include "ToolCommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace LevelFixtures;

namespace
{
namespace fs = std::filesystem;

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    return WriteOutputFile(path.string(), bytes.data(), bytes.size());
}

// An uncompressed 24-bit TGA of side x side, rows from the bottom, from a colour per texel.
std::vector<uint8_t> PatternTGA(int side, const std::function<std::array<uint8_t, 3>(int, int)>& colour)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(side), uint8_t(side >> 8),
                                  uint8_t(side), uint8_t(side >> 8), 24, 0};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const std::array<uint8_t, 3> rgb = colour(x, y);
            bytes.insert(bytes.end(), {rgb[2], rgb[1], rgb[0]});
        }
    return bytes;
}

// Mapping channel 1 from the vertices' position across the wall or floor they lie on.
void MapTextured(CFixtureNode& node, float scale)
{
    CFixtureChannel& channel = node.m_aChannels[1];
    for (size_t i = 0; i < node.m_aPositions.size(); ++i)
    {
        const CFixtureVec3& p = node.m_aPositions[i];
        const CFixtureVec3& n = node.m_aNormals[i];
        const float u = std::fabs(n[0]) > 0.5f ? p[2] : p[0];
        const float v = std::fabs(n[1]) > 0.5f ? p[2] : p[1];
        channel.m_aCoords.push_back({u / scale, v / scale});
    }
    channel.m_aTriangles = node.m_aTriangles;
    node.m_aMaterials.assign(node.m_aTriangles.size(), 0);
}

// A room of side 2h and height 300 seen from inside: floor, ceiling and walls, the walls at -z
// and (when back is set) +z with a doorway of 200 x 250 in the middle, each doorway an empty
// element ("Portal01" at -z, "Portal02" at +z) spanning it.
CFixtureMesh Room(float h, bool back, const std::string& texture)
{
    constexpr float H = 300.0f, DoorHalf = 100.0f, DoorTop = 250.0f;
    CFixtureNode room;
    room.m_sName = "Room";
    AddFixtureQuad(room, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}, {0, 1, 0});
    AddFixtureQuad(room, {-h, H, -h}, {h, H, -h}, {h, H, h}, {-h, H, h}, {0, -1, 0});
    AddFixtureQuad(room, {-h, 0, h}, {-h, 0, -h}, {-h, H, -h}, {-h, H, h}, {1, 0, 0});
    AddFixtureQuad(room, {h, 0, -h}, {h, 0, h}, {h, H, h}, {h, H, -h}, {-1, 0, 0});
    // A wall at z, facing +z into the room (front) or -z (back), with or without its doorway.
    auto wall = [&](float z, bool facingPlusZ, bool door) {
        auto quad = [&](float x0, float x1, float y0, float y1) {
            if (facingPlusZ)
                AddFixtureQuad(room, {x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, 1});
            else
                AddFixtureQuad(room, {x1, y0, z}, {x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {0, 0, -1});
        };
        if (!door)
        {
            quad(-h, h, 0, H);
            return;
        }
        quad(-h, -DoorHalf, 0, H);
        quad(DoorHalf, h, 0, H);
        quad(-DoorHalf, DoorHalf, DoorTop, H);
    };
    wall(-h, true, true);
    wall(h, false, back);
    MapTextured(room, 200.0f);
    CFixtureMesh mesh;
    mesh.m_aMaterials.push_back({{{texture, 1}}});
    mesh.m_aNodes.push_back(room);
    mesh.m_aNodes.push_back(MakeEmptyNode("Portal01", 0, {0, 0, -h}, {-DoorHalf, 0, -10, DoorHalf, DoorTop, 10}));
    if (back)
        mesh.m_aNodes.push_back(MakeEmptyNode("Portal02", 0, {0, 0, h}, {-DoorHalf, 0, -10, DoorHalf, DoorTop, 10}));
    return mesh;
}

// The ground: a square of side 2h at y 0 facing up, in GroundCells x GroundCells quads, so that
// what the renderer works out at the corners (fog, light) changes across it.
constexpr int GroundCells = 10;

CFixtureMesh Ground(float h, const std::string& texture)
{
    CFixtureNode ground;
    ground.m_sName = "Ground";
    const float cell = 2.0f * h / float(GroundCells);
    for (int i = 0; i < GroundCells; ++i)
        for (int j = 0; j < GroundCells; ++j)
        {
            const float x0 = -h + float(i) * cell, x1 = x0 + cell;
            const float z0 = -h + float(j) * cell, z1 = z0 + cell;
            AddFixtureQuad(ground, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {x0, 0, z0}, {0, 1, 0});
        }
    MapTextured(ground, 400.0f);
    CFixtureMesh mesh;
    mesh.m_aMaterials.push_back({{{texture, 1}}});
    mesh.m_aNodes.push_back(ground);
    return mesh;
}

// The test cube made 40 wide, hanging below its origin: a seat on one of the carousel's arms.
CFixtureMesh Seat(const std::string& texture)
{
    CFixtureMesh mesh = MakeTexturedCube(texture, false);
    for (CFixtureVec3& p : mesh.m_aNodes[0].m_aPositions)
        p = {p[0] * 20.0f, p[1] * 20.0f - 20.0f, p[2] * 20.0f};
    return mesh;
}

// The walker: the test cube made 60 wide and 100 tall, standing on its origin.
CFixtureMesh Walker(const std::string& texture)
{
    CFixtureMesh mesh = MakeTexturedCube(texture, false);
    for (CFixtureVec3& p : mesh.m_aNodes[0].m_aPositions)
        p = {p[0] * 30.0f, p[1] * 50.0f + 50.0f, p[2] * 30.0f};
    return mesh;
}

// The walker drawn node by node, which the level's lights light (SetDefaultLight): the same cube
// with an empty node named "lip" beside it, as a mesh with a node named lip... is drawn that way.
CFixtureMesh LitWalker(const std::string& texture)
{
    CFixtureMesh mesh = Walker(texture);
    mesh.m_aNodes.push_back(MakeEmptyNode("lip", 0, {0, 50, 0}, {-1, -1, -1, 1, 1, 1}));
    return mesh;
}

// The path map the walker finds its way on: cells of 50 over the ground around the rooms and the
// carousel, placed so that the rooms' walls run through the middle of cells. Blocked: a border two
// cells thick, every cell a wall passes through (the doorways left open) and the carousel's round
// with the reach of its seats. Little-endian: width, height, cell sizes, origin, then a bit a cell.
std::vector<uint8_t> DemoPathMap()
{
    constexpr int Width = 64, Height = 64;
    constexpr float Cell = 50.0f, OriginX = -1475.0f, OriginZ = -975.0f;
    std::vector<uint8_t> bits(Width * Height / 8, 0);
    auto block = [&](int x, int z) {
        if (x >= 0 && z >= 0 && x < Width && z < Height)
            bits[size_t((x + z * Width) / 8)] |= uint8_t(1u << ((x + z * Width) % 8));
    };
    auto blockAt = [&](float x, float z) { block(int((x - OriginX) / Cell), int((z - OriginZ) / Cell)); };
    for (int i = 0; i < Width; ++i)
        for (int b : {0, 1, Width - 2, Width - 1})
        {
            block(i, b);
            block(b, i);
        }
    // Walls from (x0, z0) to (x1, z1), sampled finely; a doorway 200 wide in the middle when asked.
    auto wall = [&](float x0, float z0, float x1, float z1, bool door) {
        for (float t = 0.0f; t <= 1.0f; t += 0.005f)
        {
            const float x = x0 + (x1 - x0) * t, z = z0 + (z1 - z0) * t;
            if (!door || std::fabs(x - (x0 + x1) * 0.5f) > 100.0f)
                blockAt(x, z);
        }
    };
    // The front room around (-600, 300) with both doorways, the back room around (-600, 810) with one.
    for (float cz : {300.0f, 810.0f})
    {
        wall(-850.0f, cz - 250.0f, -850.0f, cz + 250.0f, false);
        wall(-350.0f, cz - 250.0f, -350.0f, cz + 250.0f, false);
        wall(-850.0f, cz - 250.0f, -350.0f, cz - 250.0f, true);
        wall(-850.0f, cz + 250.0f, -350.0f, cz + 250.0f, cz < 500.0f);
    }
    for (int z = 0; z < Height; ++z)
        for (int x = 0; x < Width; ++x)
        {
            const float cx = OriginX + Cell * (float(x) + 0.5f), cz = OriginZ + Cell * (float(z) + 0.5f);
            if (std::hypot(cx - 250.0f, cz - 350.0f) < 290.0f)
                block(x, z);
        }
    std::vector<uint8_t> file;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(uint8_t(v >> (8 * i)));
    };
    auto putFloat = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put(v);
    };
    put(Width);
    put(Height);
    for (float f : {Cell, Cell, OriginX, OriginZ})
        putFloat(f);
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

// The opening shot: a track camera that flies in from high above the far corner of the ground,
// sweeps round behind the carousel and over the rooms, and lands where the player's camera
// stands, looking at what it looks at (frame 90, two seconds at 45 frames a second), banking
// a little on the way.
CTrackCameraFixture OpeningFlight()
{
    struct SKey
    {
        uint32_t m_uFrame;
        float m_afEye[3];
        float m_afTarget[3];
    };
    const SKey keys[] = {
        {0, {1800.0f, 1400.0f, -1800.0f}, {0.0f, 0.0f, 400.0f}},
        {30, {1500.0f, 900.0f, 1600.0f}, {-200.0f, 0.0f, 450.0f}},
        {60, {-1500.0f, 700.0f, 1200.0f}, {-400.0f, 100.0f, 400.0f}},
        {90, {-80.0f, 480.0f, -700.0f}, {-140.0f, 60.0f, 400.0f}},
    };
    CTrackCameraFixture flight;
    flight.m_sName = "opening flight";
    flight.m_fFramesPerSecond = 45.0f;
    int32_t id = 0;
    for (const SKey& key : keys)
    {
        CTrackKeyFixture eye;
        eye.m_uTime = key.m_uFrame;
        eye.m_iId = id++;
        std::copy(std::begin(key.m_afEye), std::end(key.m_afEye), eye.m_afValue);
        flight.m_aEye.push_back(eye);
        CTrackKeyFixture target = eye;
        std::copy(std::begin(key.m_afTarget), std::end(key.m_afTarget), target.m_afValue);
        flight.m_aTarget.push_back(target);
    }
    const float bank[][2] = {{0.0f, 0.0f}, {45.0f, -12.0f}, {90.0f, 0.0f}};
    id = 0;
    for (const auto& [frame, degrees] : bank)
    {
        CTrackKeyFixture roll;
        roll.m_uTime = uint32_t(frame);
        roll.m_iId = id++;
        roll.m_afValue[0] = degrees;
        flight.m_aRoll.push_back(roll);
    }
    return flight;
}

} // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("write_demo_level", "<data folder>",
                          "Writes the demo game's level with its meshes, lightmaps, textures and path map into the "
                          "data folder.");
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const fs::path data = line.GetOperands()[0];
    constexpr uint32_t TurnFrames = 120;

    bool written = true;
    written &= Write(data / "textures" / "demo_carousel.tga", PatternTGA(64, [](int x, int y) {
                         return ((x / 8 + y / 8) % 2) ? std::array<uint8_t, 3> {230, 60, 50}
                                                      : std::array<uint8_t, 3> {250, 220, 90};
                     }));
    written &= Write(data / "textures" / "demo_seat.tga", PatternTGA(64, [](int x, int) {
                         return (x / 8) % 2 ? std::array<uint8_t, 3> {60, 120, 230} : std::array<uint8_t, 3> {240, 240, 240};
                     }));
    written &= Write(data / "textures" / "demo_bricks.tga", PatternTGA(64, [](int x, int y) {
                         const bool mortar = y % 16 < 2 || (x + (y / 16 % 2) * 16) % 32 < 2;
                         return mortar ? std::array<uint8_t, 3> {200, 200, 190} : std::array<uint8_t, 3> {170, 80, 60};
                     }));
    // The rooms' walls are seen from inside and out.
    const std::string flags = "!Alpha(s)\r\n!DoubleSided(s)\r\nDoubleSided(\"demo_bricks.tga\")\r\n";
    written &= Write(data / "textures" / "Alpha.scr", std::vector<uint8_t>(flags.begin(), flags.end()));
    written &= Write(data / "textures" / "demo_walker.tga", PatternTGA(64, [](int, int y) {
                         return (y / 16) % 2 ? std::array<uint8_t, 3> {250, 140, 30} : std::array<uint8_t, 3> {120, 40, 160};
                     }));
    written &= Write(data / "textures" / "demo_grass.tga", PatternTGA(64, [](int x, int y) {
                         const uint8_t g = uint8_t(120 + ((x * 7 + y * 13) % 40));
                         return std::array<uint8_t, 3> {60, g, 50};
                     }));

    const CFixtureMesh roomFront = Room(250.0f, true, "demo_bricks.tga");
    const CFixtureMesh roomBack = Room(250.0f, false, "demo_bricks.tga");
    written &= Write(data / "Meshes" / "Carousel.3da", WriteMesh3DA(MakeCarousel(TurnFrames, "demo_carousel.tga")));
    written &= Write(data / "Meshes" / "Seat.3da", WriteMesh3DA(Seat("demo_seat.tga")));
    written &= Write(data / "Meshes" / "RoomFront.3da", WriteMesh3DA(roomFront));
    written &= Write(data / "Meshes" / "RoomBack.3da", WriteMesh3DA(roomBack));
    written &= Write(data / "Meshes" / "Ground.3da", WriteMesh3DA(Ground(3000.0f, "demo_grass.tga")));
    written &= Write(data / "Meshes" / "Walker.3da", WriteMesh3DA(Walker("demo_walker.tga")));
    written &= Write(data / "Meshes" / "LitWalker.3da", WriteMesh3DA(LitWalker("demo_walker.tga")));
    written &= Write(data / "Levels" / "Demo.pfm", DemoPathMap());
    written &= Write(data / "Levels" / "LMaps" / "Walker_40.lmp", WriteLightmap(MakeCubeLightmap(255, 240, 220)));
    const std::string turn = "# The hub turns once over its whole timeline.\r\nturn 0 " + std::to_string(TurnFrames) + " 30\r\n";
    written &= Write(data / "Meshes" / "Carousel.ini", std::vector<uint8_t>(turn.begin(), turn.end()));
    // Lightmaps, named after each object's id: the seats and rooms each lit in a colour of their own.
    const uint8_t seatLight[4][3] = {{255, 230, 200}, {200, 230, 255}, {230, 255, 200}, {255, 210, 240}};
    for (int i = 0; i < 4; ++i)
        written &= Write(data / "Levels" / "LMaps" / ("Seat_" + std::to_string(2 + i) + ".lmp"),
                         WriteLightmap(MakeCubeLightmap(seatLight[i][0], seatLight[i][1], seatLight[i][2])));
    written &= Write(data / "Levels" / "LMaps" / "RoomFront_10.lmp",
                     WriteLightmap(MakeSolidLightmap({uint32_t(roomFront.m_aNodes[0].m_aTriangles.size())}, 255, 235, 190)));
    written &= Write(data / "Levels" / "LMaps" / "RoomBack_11.lmp",
                     WriteLightmap(MakeSolidLightmap({uint32_t(roomBack.m_aNodes[0].m_aTriangles.size())}, 190, 210, 255)));
    written &= Write(data / "Levels" / "LMaps" / "Ground_20.lmp",
                     WriteLightmap(MakeSolidLightmap({2 * GroundCells * GroundCells}, 235, 235, 225)));

    CFog fog;
    fog.m_afColour[0] = 0.85f;
    fog.m_afColour[1] = 0.55f;
    fog.m_afColour[2] = 0.2f;
    CGrid grid;
    grid.m_afMin[0] = grid.m_afMin[2] = -4000.0f;
    grid.m_afMax[0] = grid.m_afMax[2] = 4000.0f;
    grid.m_afMin[1] = -1000.0f;
    CChunkWriter chunks = FogChunk(fog);
    chunks.Raw(GridChunk(grid).Bytes());
    // The terrain, trees, grass and water the level stands in.
    written &= WriteDemoLandscape(data, chunks);
    chunks.Chunk(3, MeshObjectRecord(MeshObject("MeshObject", "ground", 20, "Data\\Meshes\\Ground.3da", 0, 0, 500)));
    // The seats come first: the level hangs them on the carousel once everything is read.
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = "seat " + std::to_string(i + 1);
        chunks.Chunk(3, MeshObjectRecord(MeshObject("MeshObject", name.c_str(), 2 + i, "Data\\Meshes\\Seat.3da", 0, 0, 0)));
    }
    CMeshObjectRecord carousel = MeshObject("DemoCarousel", "carousel", 1, "Data\\Meshes\\Carousel.3da", 250, 0, 350);
    carousel.m_uFlags &= ~0x04u;  // animated
    chunks.Chunk(3, MeshObjectRecord(carousel));
    // The rooms: the front one tests the camera's position in its outdoor doorway (0x400).
    CMeshObjectRecord front = MeshObject("MeshObject", "front room", 10, "Data\\Meshes\\RoomFront.3da", -600, 0, 300);
    front.m_uFlags |= 0x400;
    front.m_aPortalLinks = {{"Portal01", -1}, {"Portal02", 11}};
    CMeshObjectRecord back = MeshObject("MeshObject", "back room", 11, "Data\\Meshes\\RoomBack.3da", -600, 0, 810);
    back.m_aPortalLinks = {{"Portal01", 10}};
    chunks.Chunk(3, MeshObjectRecord(front));
    chunks.Chunk(3, MeshObjectRecord(back));
    // The walker, beside the front room; the level sends it along the room and round its corner.
    chunks.Chunk(3, MeshObjectRecord(MeshObject("DemoWalker", "walker", 40, "Data\\Meshes\\Walker.3da", -150, 0.2f, -20)));
    // The car and the ragdoll on its steps.
    written &= WriteDemoVehicles(data, chunks);
    chunks.Begin(19).S32(30).End();
    chunks.Raw(TrackCamerasChunk({OpeningFlight()}).Bytes());
    chunks.Raw(IdAndName(0, "demo level").Bytes());

    written &= ModuleFile("DemoLevel", chunks).WriteFile((data / "Levels" / "Demo.lvl").string());
    if (!written)
    {
        std::fprintf(stderr, "write_demo_level: cannot write the demo's data into %s\n", data.c_str());
        return 1;
    }
    return 0;
}
