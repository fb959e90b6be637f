// Writes the seed corpora of the fuzz targets from the fixture writers the tests use:
// fuzz_seeds <folder> fills <folder>/<target>/ (the text targets' seeds are checked in under
// tests/fuzz/seeds/).
#include "AVITestSupport.h"
#include "ChunkWriter.h"
#include "DiscImageFixtures.h"
#include "ImageFixtures.h"
#include "LandscapeFixtures.h"
#include "MeshFixtures.h"
#include "WaveFixtures.h"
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

void TrackCameraSeeds()
{
    CTrackCameraFixture flight;
    CTrackKeyFixture start;
    CTrackKeyFixture end;
    end.m_uTime = 60;
    end.m_iId = 1;
    end.m_afValue[0] = 1000.0f;
    end.m_sObjectName = "target";
    end.m_sElementName = "Bip01 Head";
    flight.m_aEye = {start, end};
    flight.m_aTarget = {start, end};
    flight.m_aRoll = {start, end};
    CTrackCameraFixture old = flight;
    old.m_iSlot = 29;
    old.m_aEye[1].m_bOldForm = true;
    for (const auto& [name, chunk] : {std::pair("flight.chunk28", TrackCamerasChunk({flight})),
                                     std::pair("two.chunk28", TrackCamerasChunk({flight, old}))})
        Seed("track_cameras", name, std::vector<uint8_t>(chunk.Bytes().begin() + 6, chunk.Bytes().end()));
}

void MeshSeeds()
{
    const CFixtureMesh cube = MakeTexturedCube("cube.tga", true);
    Seed("mesh", "triangle.3da", WriteMesh3DA(MakeTriangleMesh()));
    Seed("mesh", "cube.3da", WriteMesh3DA(cube));
    Seed("mesh", "cube_faces.3da", WriteMesh3DA(MakeTexturedCube("cube.tga", false)));
    Seed("mesh", "lodpair.3da", WriteMesh3DA(MakeInFileLodPair()));
    Seed("mesh", "skinned.3da", WriteMesh3DA(MakeSkinnedBones(true)));
    // Nodes that share every array, and a header total below the nodes'.
    CFixtureMesh shared = MakeTexturedCube("cube.tga", false);
    CFixtureNode copy = shared.m_aNodes[0];
    copy.m_uShare = 0xFF;
    shared.m_aNodes.push_back(copy);
    shared.m_uTriangleTotal = 1;
    Seed("mesh", "shared.3da", WriteMesh3DA(shared));
    CFixtureMesh sharedSkin = MakeSkinnedBones(true);
    CFixtureNode skinCopy = sharedSkin.m_aNodes[2];
    skinCopy.m_uShare = 0xFF;
    skinCopy.m_iShareFrom = 2;
    sharedSkin.m_aNodes.push_back(skinCopy);
    Seed("mesh", "shared_skin.3da", WriteMesh3DA(sharedSkin));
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
    // JPEGs as cameras and other programs write them: an Exif segment first, several scans
    // Huffman or arithmetic coded, CMYK under Adobe's segment.
    Seed("image", "exif.jpg", EncodeJPEG(4, 4, 3, rgb, {.m_bExif = true}));
    Seed("image", "progressive.jpg", EncodeJPEG(4, 4, 3, rgb, {.m_bProgressive = true}));
    Seed("image", "arithmetic-progressive.jpg", EncodeJPEG(4, 4, 3, rgb, {.m_bProgressive = true, .m_bArithmetic = true}));
    std::vector<uint8_t> cmyk(4 * 4 * 4);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t(i * 29);
    Seed("image", "cmyk.jpg", EncodeJPEG(4, 4, 4, cmyk));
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
// The checked-in seeds of wave_file hold the faults of the format; these add a chunk before the
// samples, a RIFF size past the end of the file, odd-sized chunks with their padding bytes and
// without (one whose next header one byte on reads as a chunk id), sizes a streaming writer
// leaves, and the extensible format record.
void WaveSeeds()
{
    SWaveFixture fixture;
    fixture.m_uFrames = 30;
    fixture.m_sChunkBefore = "x";
    Seed("wave_file", "list-chunk.wav", MakeWaveFile(fixture));
    fixture.m_iRiffSizeChange = 1000;
    Seed("wave_file", "riff-size-past-end.wav", MakeWaveFile(fixture));
    // Odd-sized chunks: a list of 17 bytes before the samples, 8-bit samples of an odd count and a
    // list after them, each followed by its padding byte; the last one's left out; none of them.
    SWaveFixture odd;
    odd.m_uFrames = 31;
    odd.m_uBits = 8;
    odd.m_sChunkBefore = std::string("INFOISFT\x05\0\0\0tool\0", 17);
    odd.m_sChunkAfter = std::string("INFOICMT\x03\0\0\0ok\0", 15);
    Seed("wave_file", "odd-chunks-padded.wav", MakeWaveFile(odd));
    odd.m_uCutBytes = 1;
    Seed("wave_file", "odd-chunks-last-padding-byte-missing.wav", MakeWaveFile(odd));
    odd.m_uCutBytes = 0;
    odd.m_bNoPaddingBytes = true;
    Seed("wave_file", "odd-chunks-unpadded.wav", MakeWaveFile(odd));
    // A 3-byte list without its padding byte: past that byte stand "ata" and the data size's low
    // byte, 'A', four printable characters.
    SWaveFixture unpadded;
    unpadded.m_uFrames = 0x141;
    unpadded.m_uBits = 8;
    unpadded.m_sChunkBefore = "abc";
    unpadded.m_bNoPaddingBytes = true;
    Seed("wave_file", "odd-list-unpadded-printable-size.wav", MakeWaveFile(unpadded));
    // A streaming writer's sizes: not known when the header was written.
    SWaveFixture streamed;
    streamed.m_uFrames = 30;
    streamed.m_uRiffSize = 0xFFFFFFFF;
    streamed.m_uDataSize = 0xFFFFFFFF;
    Seed("wave_file", "streamed-sizes-ffffffff.wav", MakeWaveFile(streamed));
    streamed.m_uRiffSize = 0;
    streamed.m_uDataSize = 0;
    Seed("wave_file", "streamed-sizes-0.wav", MakeWaveFile(streamed));
    // The extensible record (tag 0xFFFE) of PCM, of floats, and of more channels than are played.
    SWaveFixture extensible;
    extensible.m_uFrames = 30;
    extensible.m_uChannels = 2;
    extensible.m_bExtensible = true;
    Seed("wave_file", "extensible-stereo16.wav", MakeWaveFile(extensible));
    extensible.m_uFormatTag = 3;
    Seed("wave_file", "extensible-float.wav", MakeWaveFile(extensible));
    extensible.m_uFormatTag = 1;
    extensible.m_uChannels = 6;
    extensible.m_uBits = 24;
    extensible.m_uValidBits = 20;
    Seed("wave_file", "extensible-6ch-24bit.wav", MakeWaveFile(extensible));
}

// A Nero image of two tracks with CD-TEXT, of its chunks alone, so that the fuzzer works on what
// the image's check and libcdio's reader read; the first byte picks the kind of image.
void DiscImageSeeds()
{
    SNrgFixture disc;
    disc.m_auTrackSectors = {75, 150};
    disc.m_CdText = CdTextOfTitles({"Disc", "One", "Two"});
    std::vector<uint8_t> seed = {'n'};
    const std::vector<uint8_t> image = MakeNrgImage(disc);
    seed.insert(seed.end(), image.begin(), image.end());
    Seed("cd_image", "cd-text.nrg", seed);
    // Every kind of text the reader treats apart: a tab for the track before, a genre pack with
    // its code, two-byte characters, and a second block.
    disc.m_CdText = CdTextPack(0x80, 0, 0, std::string("Disc\0One\0\t\0", 12)) +
                    CdTextPack(0x87, 0, 1, std::string("\0\x19Rock\0", 7)) +
                    CdTextPack(0x80, 0, 2, std::string("\x82\xa0\0\0", 4), 0x80) + CdTextSizePacks(3, 1, 2, 2) +
                    CdTextPack(0x80, 0, 0, std::string("Disque\0Un\0", 10), 0x10) + CdTextSizePacks(1, 1, 2, 1, 3, 0x10);
    const std::vector<uint8_t> blocks = MakeNrgImage(disc);
    seed.resize(1);
    seed.insert(seed.end(), blocks.begin(), blocks.end());
    Seed("cd_image", "cd-text-of-two-blocks.nrg", seed);
}
} // namespace

// The landscape's files and chunks: height maps, billboards, and the chunk payload of each part
// after the byte that picks it (0 terrain, 1 sky, 2 trees, 3 grass, 4 water).
void LandscapeSeeds()
{
    using namespace LandscapeFixtures;
    Seed("height_map", "ramp17.raw", RawHeightMap(17, 17, [](int x, int z) { return float(x * 10 + z); }));
    Seed("height_map", "hills33.raw", RawHeightMap(33, 33, [](int x, int z) { return float((x * z) % 200); }));
    Seed("height_map", "grey17.tga", GreyTGA(17, 17, [](int x, int y) { return uint8_t(x * y); }));
    std::vector<uint8_t> slope(17 * 17);
    for (size_t i = 0; i < slope.size(); ++i)
        slope[i] = uint8_t(i % 17 * 15);
    Seed("height_map", "exif17.jpg", EncodeJPEG(17, 17, 1, slope, {.m_bExif = true}));
    CBillboardFixture billboard;
    billboard.m_aRecords = QuarterRecords();
    Seed("billboard", "tree.bbd", BillboardFile(billboard));
    billboard.m_iBitsPerPixel = 24;
    Seed("billboard", "tree24.bbd", BillboardFile(billboard));

    auto part = [](uint8_t which, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> bytes = {which};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    CTerrainDescription terrain;
    terrain.m_sHeightMap = "map.raw";
    Seed("landscape_chunk", "terrain.bin", part(0, TerrainChunk(terrain).Bytes()));
    Seed("landscape_chunk", "sky.bin",
         part(1, CChunkWriter().Chunk(11, SkyRecordBytes({"sky.3da", {0, 1, 0}, "sun.tga", "flare.tga",
                                                          {{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1}}, -1}))
                     .Bytes()));
    CTreesFixture trees;
    trees.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {"grass.tga", 2, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8}}};
    CTreeRecord tree;
    tree.m_afMatrix[12] = 100;
    tree.m_afMatrix[14] = 300;
    CTreeRecord blade = tree;
    blade.m_afMatrix[12] = 2500;
    blade.m_iType = 1;
    blade.m_iFlags = 2;
    trees.m_aTrees = {tree, blade};
    Seed("landscape_chunk", "trees.bin", part(2, TreesChunks(trees).Bytes()));
    CWaterFixture water;
    water.m_uReflection = 1;
    water.m_aModes[0].m_asFrames = {"a.tga", "b.tga"};
    water.m_aModes[2].m_asFrames = {"a.tga", "b.tga"};
    Seed("landscape_chunk", "water.bin", part(4, WaterChunks(water).Bytes()));
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_Root = argv[1];
    LevelSeeds();
    TrackCameraSeeds();
    MeshSeeds();
    ImageSeeds();
    BinaryScriptSeeds();
    FontSeeds();
    WaveSeeds();
    DiscImageSeeds();
    LandscapeSeeds();
    g_bOk &= WriteAVIFuzzSeeds(g_Root / "avi_file");
    if (!g_bOk)
        std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
    return g_bOk ? 0 : 1;
}
