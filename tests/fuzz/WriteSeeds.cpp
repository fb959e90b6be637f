// Writes the seed corpora of the fuzz targets from the fixture writers the tests use:
// fuzz_seeds <folder> fills <folder>/<target>/ (the text targets' seeds are checked in under
// tests/fuzz/seeds/).
#include "AVITestSupport.h"
#include "ChunkWriter.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"
#include "ui/FontMap.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace LevelFixtures;

fs::path g_Root;
bool g_bOk = true;

void Seed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(g_Root / target);
    std::ofstream out(g_Root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    g_bOk &= bool(out);
}

void LevelSeeds()
{
    CControlObjectRecord parent;
    parent.m_sName = "parent";
    parent.m_iObjectId = 1;
    parent.m_aChildIds = {2};
    CControlObjectRecord child;
    child.m_sName = "child";
    child.m_iObjectId = 2;
    child.m_afLocal[12] = 5.0f;
    CChunkWriter level;
    level.Chunk(7, FogChunk(CFog()).Bytes());
    level.Raw(GridChunk(CGrid()).Bytes());
    level.Chunk(3, ControlObjectRecord(child));
    level.Chunk(3, ControlObjectRecord(parent));
    level.Begin(19).S32(3).End();
    Seed("level_file", "two_objects.mod", ModuleFile("WorldModule", level).Bytes());
    Seed("level_file", "empty.mod", ModuleFile("Module", CChunkWriter()).Bytes());
    Seed("chunk_stream", "parent.chunks", ControlObjectRecord(parent).Bytes());
    Seed("chunk_stream", "child.chunks", ControlObjectRecord(child).Bytes());
}

void MeshSeeds()
{
    const CFixtureMesh cube = MakeTexturedCube("cube.tga", true);
    Seed("mesh", "triangle.3da", WriteMesh3DA(MakeTriangleMesh()));
    Seed("mesh", "cube.3da", WriteMesh3DA(cube));
    Seed("mesh", "cube_faces.3da", WriteMesh3DA(MakeTexturedCube("cube.tga", false)));
    Seed("mesh", "lodpair.3da", WriteMesh3DA(MakeInFileLodPair()));
    Seed("mesh", "skinned.3da", WriteMesh3DA(MakeSkinnedBones(true)));
    Seed("normals", "skinned.normals", WriteMeshNormals(MakeSkinnedBones(true)));

    const std::vector<CFixtureColTriangle> faces = CollisionFaces(cube.m_aNodes[0]);
    Seed("collision_map", "cube.colmap", WriteCollisionMap(MakeCollisionMapNode(faces)));
    CFixtureColNode root = MakeCollisionMapNode({});
    root.m_afExtents = {4, 4, 4};
    root.m_aChildren.push_back({0, MakeCollisionMapNode({faces[0], faces[1]})});
    root.m_aChildren.push_back({7, MakeCollisionMapNode({faces[2]})});
    Seed("collision_map", "tree.colmap", WriteCollisionMap(root));

    Seed("lightmap", "cube_0.lmp", WriteLightmap(MakeCubeLightmap(128, 128, 128)));
    Seed("vertex_lighting", "cube_0.cmp", WriteVertexLighting(MakeCubeVertexLighting(200, 100, 50)));
}

void ImageSeeds()
{
    std::vector<uint8_t> rgb(4 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 13);
    std::vector<uint8_t> rows;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 * 3; ++x)
            rows.push_back(uint8_t(x * 20 + y));
    Seed("image", "solid.png", SolidPNG(8, 8, 10, 20, 30));
    Seed("image", "rgb.png", EncodePNG(4, 4, 2, 8, rows));
    Seed("image", "interlaced.png", EncodePNG(4, 4, 2, 8, rows, {}, {}, true));
    Seed("image", "palette.png", EncodePNG(4, 1, 3, 8, {0, 1, 0, 1}, {{255, 0, 0}, {0, 0, 255}}, {128}));
    Seed("image", "rgb.jpg", EncodeJPEG(4, 4, 3, rgb));
    Seed("image", "grey.jpg", EncodeJPEG(8, 8, 1, std::vector<uint8_t>(64, 99)));
    std::vector<uint8_t> stored(6 * 4 * 4, 77);
    Seed("image", "rgba.tga", EncodeTGA(6, 4, 32, stored));
    std::vector<uint8_t> levels(4 * 4 * 3 + 2 * 2 * 3 + 3, 55);
    Seed("image", "levels.tmap", EncodeTMAP({{4, 4, 48}, {2, 2, 96}, {1, 1, 108}}, levels));
}

void BinaryScriptSeeds()
{
    // a(1, 2.5, "x") { b() } c()
    CChunkWriter tree;
    tree.S32(16).S32(1).Raw("a").S32(0).S32(1).S32(1).F32(2.5f).S32(2).S32(1).Raw("x");
    tree.S32(32).S32(16).S32(1).Raw("b").S32(-1);
    tree.S32(16).S32(1).Raw("c").S32(-1);
    Seed("script_binary", "tree.bin", tree.Bytes());
}

void FontSeeds()
{
    CFontMap map;
    map.Reset();
    map.m_iMapWidth = 16;
    map.m_iMapHeight = 16;
    map.m_iCellHeight = 8;
    SFontGlyph& glyph = map.m_aGlyphs[uint8_t('A')];
    glyph.m_iWidth = 8;
    glyph.m_fRight = 0.5f;
    glyph.m_fBottom = 0.5f;
    map.m_aMapData.assign(16 * 16 * 4, 200);
    const fs::path folder = g_Root / "font_map";
    fs::create_directories(folder);
    g_bOk &= map.Write((folder / "a.fnt").string());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_Root = argv[1];
    LevelSeeds();
    MeshSeeds();
    ImageSeeds();
    BinaryScriptSeeds();
    FontSeeds();
    g_bOk &= WriteAVIFuzzSeeds(g_Root / "avi_file");
    if (!g_bOk)
        std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
    return g_bOk ? 0 : 1;
}
