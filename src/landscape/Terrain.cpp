// The terrain object: console items, the chunks that describe it, its height maps and
// initialisation. The quadtree and drawing are in TerrainQuadtree.cpp, the queries in
// TerrainQueries.cpp.
#include "landscape/Terrain.h"

#include "core/Log.h"
#include "landscape/LandscapeFile.h"
#include "platform/FileSystem.h"
#include "render/Render.h"

#include <cmath>

namespace
{
// Close to 1/255: a sample of 255 becomes about 1.0 and one of 51 about 0.2. Picture bytes and raw
// floats both go through it, so a raw map on a 0 to 255 scale gives the same heights as a picture.
constexpr float ByteToUnit = 0.003921569f;

int32_t CommandToggleBlockOcclusion(std::span<const CConsoleParam>)
{
    CTerrain::HideBlocks() = !CTerrain::HideBlocks();
    return ConsoleCommandDone;
}

int32_t CommandToggleOcclusionDrawing(std::span<const CConsoleParam>)
{
    CTerrain::DrawOcclusion() = !CTerrain::DrawOcclusion();
    return ConsoleCommandDone;
}

int32_t CommandForceLevel(std::span<const CConsoleParam> params)
{
    // The type must be exactly Int: any other type is refused, not converted, and the level forced
    // before stays in place.
    if (params.size() != 1 || params[0].m_eType != EConsoleType::Int)
        return ConsoleInvalidParameter;
    CTerrain::ForcedLevel() = params[0].ToInt();
    return ConsoleCommandDone;
}

// The commands act on process-wide switches: registered once, by the first terrain.
void RegisterTerrainCommands()
{
    CConsole& console = CConsole::Instance();
    // The name looked up is the one registered last below, so finding it means all three are
    // there. A command added after it would break that.
    if (console.FindCommand("terForceLOD"))
        return;
    console.RegisterCommand(&CommandToggleOcclusionDrawing, "tgDrawOB");
    console.RegisterCommand(&CommandToggleBlockOcclusion, "tgOC");
    CConsoleParam number;
    number.m_eType = EConsoleType::Int;
    const CConsoleParam params[] = {number};
    console.RegisterCommand(&CommandForceLevel, "terForceLOD", params);
}

bool IsPowerOfTwoPlusOne(int n)
{
    // n - 1 and n - 2 share no bit only when n - 1 is a power of two: 17 gives 16 & 15 = 0, while
    // 18 gives 17 & 16 = 16. The n >= 3 test comes first because 2 would pass as well (1 & 0), and
    // it keeps the subtractions from overflowing on a hugely negative width read from a file.
    return n >= 3 && ((n - 1) & (n - 2)) == 0;
}

// The line of a height map a reader could not open, with why.
void SayUnopened(const char* reader, const char* fileName)
{
    CrashLogPrintf("[CTerrain::%s] ERROR: height map %s cannot be read: %s - refused\n", reader, fileName,
                   CFileSystem::ExplainUnopened(fileName).c_str());
}

// The line of a raw map whose width and height are not all there.
void SayRawHeaderShort(const char* fileName, size_t size)
{
    CrashLogPrintf("[CTerrain::LoadHeightRaw] ERROR: height map %s holds %zu bytes, fewer than the 8 of its width and "
                   "height - refused\n",
                   fileName, size);
}

// Samples of a raw map: floats scaled by 1/255.
std::unique_ptr<HeightMap> RawSamples(int width, int height, const uint8_t* samples)
{
    // Nothing is checked here: the caller must have passed the shape through CheckHeightMapShape
    // and made sure that samples holds 4 * width * height bytes.
    auto map = std::make_unique<HeightMap>();
    map->m_iWidth = width;
    map->m_iHeight = height;
    const size_t count = size_t(width) * size_t(height);
    map->m_afSamples.resize(count);
    for (size_t i = 0; i < count; ++i)
        map->m_afSamples[i] = ReadF32LE(samples + 4 * i) * ByteToUnit;
    return map;
}
} // namespace

// Static, so these counts are shared: each terrain's console variables watch the same addresses.
int32_t CTerrain::s_aiBlocksAtLevel[CTerrainBlock::LevelCount] = {};
int32_t CTerrain::s_iBlockFaces = 0;
int32_t CTerrain::s_iMergeFaces = 0;

int32_t& CTerrain::ForcedLevel()
{
    // A function-local static handed out by reference: the console command assigns through it, and
    // it is initialised by the first call, whatever the order in which other globals are built.
    static int32_t level = 0;
    return level;
}

bool& CTerrain::HideBlocks()
{
    static bool hide = false;
    return hide;
}

bool& CTerrain::DrawOcclusion()
{
    static bool draw = false;
    return draw;
}

CTerrain::CTerrain()
{
    m_iTypeId = EngineTypeTerrain;
    CConsole::Instance().SelectGroup("terrain");
    // Watch is given the address of a live counter, whereas Define is given a starting value as
    // text. m_iFaces belongs to this one terrain; the block and merge counters watched below are
    // shared by all.
    m_aVariables[VarFaces].Watch("Faces", &m_iFaces, true, true);
    m_aVariables[VarBlocks].Define("Blocks", EConsoleType::Int, "0.0", true, true);
    static const char* const LevelNames[CTerrainBlock::LevelCount] = {"BlocksL0", "BlocksL1", "BlocksL2", "BlocksL3",
                                                                       "BlocksL4"};
    // Relies on VarBlocksL0 and the level variables after it being consecutive, and on LevelNames
    // having a name for each level: a larger LevelCount would leave null names at the end of the
    // array.
    for (int i = 0; i < CTerrainBlock::LevelCount; ++i)
        m_aVariables[VarBlocksL0 + i].Watch(LevelNames[i], &s_aiBlocksAtLevel[i], true, true);
    m_aVariables[VarBlockFaces].Watch("BlockFaces", &s_iBlockFaces, true, true);
    m_aVariables[VarMergeFaces].Watch("MergeFaces", &s_iMergeFaces, true, true);
    m_aVariables[VarRenderMs].Define("Ren ms", EConsoleType::Float, "0.0", true, true);
    m_aVariables[VarCullMs].Define("Pre ms", EConsoleType::Float, "0.0", true, true);
    m_aVariables[VarWireMode].Define("terWireMode", EConsoleType::Int, "0", false, false);
    m_aVariables[VarDrawNormals].Define("terDrawNormals", EConsoleType::Int, "0", false, false);
    RegisterTerrainCommands();
}

CTerrain::~CTerrain()
{
    ReleaseResources();
}

void CTerrain::ReleaseResources()
{
    // Only the two textures are given back. The shade image is held separately and outlives a new
    // Init that names no shade image.
    LandscapeFile::ReleaseTexture(m_pColourTexture);
    LandscapeFile::ReleaseTexture(m_pDetailTexture);
}

bool CTerrain::ChunkHandler(FILE* file, uint16_t id, int size)
{
    if (id == ChunkDescription)
    {
        // The whole payload is taken from the file before any of it is parsed, so a short or odd
        // description can't change how much of the file is consumed.
        const std::vector<uint8_t> payload = LandscapeFile::ReadPayload(file, size);
        const STerrainDescription description = ReadDescription(payload.data(), payload.size());
        ConsolePrintf("Initializing terrain begin\n");
        // Another form names its colour texture without using it: no colour texture, no terrain.
        Init(description.m_sHeightMap.c_str(), description.m_uForm == 0 ? description.m_sColour.c_str() : nullptr,
             description.m_sDetail.c_str(), nullptr, description.m_afSize[0], description.m_afSize[1],
             description.m_afSize[2], description.m_fRepeat);
        ConsolePrintf("Initializing terrain end\n");
        return true;
    }
    if (id == ChunkShade)
    {
        const std::vector<uint8_t> payload = LandscapeFile::ReadPayload(file, size);
        CByteReader reader(payload);
        const std::string name = LandscapeFile::ReadZText(reader, payload.size());
        // No name, no shade image: nothing was asked for that could be refused.
        if (name.empty())
            m_pShadeImage = nullptr;
        else
            LoadShadeImage(name.c_str(), "ChunkHandler");
        return true;
    }
    return CSerializableObject::ChunkHandler(file, id, size);
}

STerrainDescription CTerrain::ReadDescription(const uint8_t* data, size_t size)
{
    // Fields are read in file order, and a number that the data is too short for keeps the default
    // it has in STerrainDescription. The form byte comes before the colour name, so both are known
    // by the time ChunkHandler decides whether to use the name.
    STerrainDescription description;
    CByteReader reader(data, size);
    description.m_sHeightMap = LandscapeFile::ReadZText(reader, NameSize);
    description.m_sDetail = LandscapeFile::ReadZText(reader, NameSize);
    for (float* value : {&description.m_afSize[0], &description.m_afSize[1], &description.m_afSize[2],
                         &description.m_fRepeat})
        if (reader.Remaining() >= 4)
            *value = reader.ReadF32();
    if (reader.Remaining() >= 1)
        description.m_uForm = reader.ReadU8();
    description.m_sColour = LandscapeFile::ReadZText(reader, NameSize);
    return description;
}

bool CTerrain::Init(const char* heightMap, const char* colourTexture, const char* detailTexture,
                    const char* shadeImage, float sizeX, float sizeY, float sizeZ, float detailRepeat)
{
    // A second description starts over: nothing of the first is drawn with the new textures.
    m_iNotInitialised = 1;
    // These sizes stand in until both texture steps have passed; an Init that stops before then
    // leaves them in place.
    m_vSize = {1024.0f, 128.0f, 1024.0f};
    if (shadeImage && *shadeImage)
        LoadShadeImage(shadeImage, "Init");
    if (!colourTexture || !*colourTexture)
        return false;
    // Released only once a colour name is known. From here on a failure leaves the terrain without
    // its former textures.
    ReleaseResources();
    // Without a texture loader both loads are skipped and the terrain is still built, but the two
    // names must be given all the same.
    if (LandscapeFile::Textures())
    {
        m_pColourTexture = LandscapeFile::LoadWorldTexture(colourTexture);
        if (!m_pColourTexture)
            return false;
        // Takes no argument and works on the bound texture, so it has to follow the colour load
        // directly, before the detail texture is loaded.
        ClampBoundTexture();
    }
    if (!detailTexture || !*detailTexture)
        return false;
    if (LandscapeFile::Textures())
    {
        m_pDetailTexture = LandscapeFile::LoadWorldTexture(detailTexture);
        if (!m_pDetailTexture)
            return false;
    }
    m_vSize = {sizeX, sizeY, sizeZ};
    m_fDetailRepeat = detailRepeat;
    if (!heightMap || !*heightMap)
        return false;

    std::unique_ptr<HeightMap> map = LoadHeightMap(heightMap);
    if (!map)
        return false;
    // One negative horizontal size mirrors the terrain, two cancel out: 1024 * -1024 is below
    // zero, -1024 * -1024 is not. A height of zero or less sets the flag by itself, and a zero
    // width or depth does too.
    m_bMirrored = sizeZ * sizeX <= 0.0f || sizeY <= 0.0f;
    // The map is owned by this function and freed on return, so the quadtree must copy what it
    // needs and keep no pointer into it.
    BuildQuadtree(*map);
    m_fWidth = float(map->m_iWidth);
    // Indices, not counts: 257 samples a side make 256 cells, and the last sample is number 256.
    m_iLastSampleX = map->m_iWidth - 1;
    m_iLastSampleZ = map->m_iHeight - 1;
    // Cleared last, so every early return above leaves the terrain marked as not initialised.
    m_iNotInitialised = 0;
    return true;
}

void CTerrain::LoadShadeImage(const char* fileName, const char* caller)
{
    // Decoded into a fresh image, so a failed load never leaves a half-filled one. The previous
    // image is dropped on failure too, not kept.
    auto image = std::make_unique<SImagePixels>();
    std::string why;
    if (LoadImagePixels(fileName, *image, &why))
    {
        m_pShadeImage = std::move(image);
        return;
    }
    m_pShadeImage = nullptr;
    CrashLogPrintf("[CTerrain::%s] ERROR: shade image %s cannot be read: %s - the terrain is not shaded\n", caller,
                   fileName, why.c_str());
}

bool CTerrain::CheckHeightMapShape(int width, int height, const char* fileName, const char* reader)
{
    // The quadtree needs a square of 16-cell blocks, and at most 64 x 64 of them (its visible
    // list holds 4096).
    if (width == height && IsPowerOfTwoPlusOne(width) && width >= MinSide && width <= MaxSide)
        return true;
    CrashLogPrintf("[CTerrain::%s] ERROR: height map %s has %d x %d samples; a terrain needs a square of 17, 33, "
                   "65, 129, 257, 513 or 1025 samples a side - refused\n",
                   reader, fileName, width, height);
    return false;
}

std::unique_ptr<HeightMap> CTerrain::LoadHeightMap(const char* fileName)
{
    FILE* file = CFileSystem::OpenFile(fileName, "rb");
    if (!file)
    {
        SayUnopened("LoadHeightMap", fileName);
        return nullptr;
    }
    uint8_t first[ImageSignatureBytes];
    // A file shorter than the signature buffer is fine: only the bytes really read are passed on.
    // The file is closed here because the chosen reader opens it again by name.
    const size_t size = fread(first, 1, sizeof first, file);
    fclose(file);
    // A picture that does not decode is refused, not read as a raw map: no picture's first bytes
    // give a raw map's width and height of a shape the terrain takes, so every raw map is still
    // read, and a damaged picture is told as one.
    return BeginsImage({first, size}) ? LoadHeightImage(fileName) : LoadHeightRaw(fileName);
}

std::unique_ptr<HeightMap> CTerrain::LoadHeightImage(const char* fileName)
{
    SImagePixels image;
    std::string why;
    if (!LoadImagePixels(fileName, image, &why))
    {
        CrashLogPrintf("[CTerrain::LoadHeightImage] ERROR: height map %s cannot be read as a picture: %s - refused\n",
                       fileName, why.c_str());
        return nullptr;
    }
    return HeightsFromImage(image, fileName);
}

std::unique_ptr<HeightMap> CTerrain::HeightsFromImage(const SImagePixels& image, const char* fileName)
{
    const int width = int(image.m_uWidth);
    const int height = int(image.m_uHeight);
    const size_t bytes = image.m_uBitsPerPixel / 8;
    // byteAt below does no bounds checks, so this test is what keeps it inside the pixels. Fewer
    // than 8 bits a pixel gives 0 whole bytes and is refused; 24 bits gives 3.
    if (bytes == 0 || image.m_aPixels.size() < size_t(width) * size_t(height) * bytes)
        return nullptr;
    if (!CheckHeightMapShape(width, height, fileName, "LoadHeightImage"))
        return nullptr;
    auto map = std::make_unique<HeightMap>();
    map->m_iWidth = width;
    map->m_iHeight = height;
    map->m_afSamples.resize(size_t(width) * size_t(height));
    // Only the first byte of a pixel counts; inner samples are averaged with their four
    // neighbours, border samples keep their own value.
    const size_t stride = size_t(width) * bytes;
    // Reads the source picture, never the map being filled, so samples already smoothed don't feed
    // into their neighbours.
    auto byteAt = [&](int x, int y) { return float(image.m_aPixels[size_t(y) * stride + size_t(x) * bytes]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float value = byteAt(x, y);
            // The border test keeps the four neighbour reads inside the picture. A centre of 100
            // with neighbours 50, 50, 150 and 200 sums to 550 and becomes 110, stored as about
            // 0.431.
            if (x > 0 && x < width - 1 && y > 0 && y < height - 1)
                value = (value + byteAt(x - 1, y) + byteAt(x + 1, y) + byteAt(x, y - 1) + byteAt(x, y + 1)) * 0.2f;
            map->m_afSamples[size_t(y) * size_t(width) + size_t(x)] = value * ByteToUnit;
        }
    return map;
}

std::unique_ptr<HeightMap> CTerrain::LoadHeightRaw(const char* fileName)
{
    FILE* file = CFileSystem::OpenFile(fileName, "rb");
    if (!file)
    {
        SayUnopened("LoadHeightRaw", fileName);
        return nullptr;
    }
    uint8_t header[8];
    // Declared outside the branches so that each outcome, refused or read, reaches the single
    // fclose and returns null or the map.
    std::unique_ptr<HeightMap> map;
    if (const size_t size = fread(header, 1, sizeof header, file); size < sizeof header)
        SayRawHeaderShort(fileName, size);
    else
    {
        const int width = ReadS32LE(header);
        const int height = ReadS32LE(header + 4);
        if (CheckHeightMapShape(width, height, fileName, "LoadHeightRaw"))
        {
            // Sized only after the shape check, as width and height come straight from the file. A
            // 17 x 17 map needs 1156 bytes after the 8 of the header; bytes beyond the samples are
            // ignored.
            std::vector<uint8_t> samples(size_t(width) * size_t(height) * 4);
            if (fread(samples.data(), 1, samples.size(), file) == samples.size())
                map = RawSamples(width, height, samples.data());
            else
                CrashLogPrintf("[CTerrain::LoadHeightRaw] ERROR: height map %s ends before its %d x %d samples - "
                               "refused\n",
                               fileName, width, height);
        }
    }
    fclose(file);
    return map;
}

std::unique_ptr<HeightMap> CTerrain::ReadHeightRaw(const uint8_t* data, size_t size, const char* fileName)
{
    // The same format and the same refusals as LoadHeightRaw, from bytes in memory; fileName
    // serves only the messages.
    if (size < 8)
    {
        SayRawHeaderShort(fileName, size);
        return nullptr;
    }
    const int width = ReadS32LE(data);
    const int height = ReadS32LE(data + 4);
    if (!CheckHeightMapShape(width, height, fileName, "LoadHeightRaw"))
        return nullptr;
    // size - 8 can't wrap round, because sizes below 8 have already returned.
    if (size - 8 < size_t(width) * size_t(height) * 4)
    {
        CrashLogPrintf("[CTerrain::LoadHeightRaw] ERROR: height map %s ends before its %d x %d samples - refused\n",
                       fileName, width, height);
        return nullptr;
    }
    return RawSamples(width, height, data + 8);
}
