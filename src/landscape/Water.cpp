// The water: its settings chunks, the choice of render mode, the pyramid of cells over the
// terrain, the reflection pass and the drawing in seven modes.
#include "landscape/Water.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "landscape/LandscapeFile.h"
#include "landscape/Terrain.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>

namespace
{
// The square of 2000 units, compared with a squared distance in DrawnWhole to save the root.
constexpr float SplitDistanceSquared = 4000000.0f;
constexpr int WaterState = 0x6302;

// Combiner words (Render.h): sources 2 PREVIOUS, 3 CONSTANT, 4 PRIMARY, 5 TEXTURE; operands
// 1 SRC_COLOR, 3 SRC_ALPHA.
constexpr uint32_t Word(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t o0, uint32_t o1, uint32_t o2)
{
    // Sources take four bits each from bit 0 and operands four bits each from bit 16, so FadeRGB
    // comes out as 0x03110452.
    return s0 | (s1 << 4) | (s2 << 8) | (o0 << 16) | (o1 << 20) | (o2 << 24);
}
constexpr uint32_t Previous = 2, Constant = 3, Primary = 4, Texture = 5;
constexpr uint32_t Colour = 1, Alpha = 3;
// interpolate(lower, texture, primary alpha)
constexpr uint32_t FadeRGB = Word(Previous, Texture, Primary, Colour, Colour, Alpha);
constexpr uint32_t FadeAlpha = Word(Previous, Texture, Primary, Alpha, Alpha, Alpha);
// interpolate(lower, texture, lower alpha)
constexpr uint32_t OverLowerRGB = Word(Previous, Texture, Previous, Colour, Colour, Alpha);
// interpolate(texture, lower, texture alpha)
constexpr uint32_t TextureOverRGB = Word(Texture, Previous, Texture, Colour, Colour, Alpha);
constexpr uint32_t ConstantAlpha = Word(Constant, 0, 0, Alpha, 0, 0);
constexpr uint32_t PrimaryAlpha = Word(Primary, 0, 0, Alpha, 0, 0);

// The even modes sample the reflection texture, so a reflection pass is worth its cost just for
// them.
bool ModeUsesReflection(int mode)
{
    return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}

// A unit of the combiner: its texture, its RGB and alpha functions and words, its colour.
SSceneUnit Combined(const CTextureEntry* texture, int rgbCombine, uint32_t rgbWord, int alphaCombine,
                    uint32_t alphaWord, const float* constant = nullptr)
{
    SSceneUnit unit;
    unit.m_pTexture = texture;
    unit.m_iEnv = eSceneCombine;
    unit.m_iRGBCombine = rgbCombine;
    unit.m_uRGBWord = rgbWord;
    unit.m_iAlphaCombine = alphaCombine;
    unit.m_uAlphaWord = alphaWord;
    // The unit keeps the pointer and not the four floats, so the caller's array must live at least
    // until the unit has been set.
    unit.m_pConstant = constant;
    return unit;
}

SSceneUnit Replacing(const CTextureEntry* texture)
{
    SSceneUnit unit;
    unit.m_pTexture = texture;
    unit.m_iEnv = eSceneReplace;
    return unit;
}
} // namespace

// The level is kept as a plain pointer and may be null; CurrentView and Preprocess check for that.
// The console group is chosen before the variable is defined so that the variable lands in it.
CWater::CWater(CLandscapeLevel* level) : m_pLevel(level)
{
    CConsole::Instance().SelectGroup("rendering");
    m_RenderTime.Define("Water render", EConsoleType::Float, "0.0", true, true);
    BuildBuffers();
    SelectRenderMode();
}

CWater::~CWater()
{
    // Releases the frames of each mode, not just those of the mode in use. The reflection textures
    // are held by the views and are not touched here.
    for (SMode& mode : m_aModes)
        for (CTextureEntry*& frame : mode.m_apFrames)
            LandscapeFile::ReleaseTexture(frame);
}

// Stores the rectangle and no more. The corners and wet flags of the cells are worked out in
// Preprocess, which has to run again before a new placement shows in the pyramid.
void CWater::SetPlacement(float originX, float height, float originZ, float sizeX, float sizeZ)
{
    m_fOriginX = originX;
    m_fHeight = height;
    m_fOriginZ = originZ;
    m_fSizeX = sizeX;
    m_fSizeZ = sizeZ;
}

bool CWater::UsesReflection() const
{
    return IsEnabled() && m_bReflection && ModeUsesReflection(m_iMode);
}

// --- Frames and modes ----------------------------------------------------------------------------

void CWater::SetFrameTexture(int slot, const std::string& name)
{
    if (slot < 0 || slot >= MaxFrames || m_iMode < 0 || m_iMode >= ModeCount)
        return;
    // The name goes into the mode that m_iMode selects at this moment, which is why ReadFrames
    // switches the mode first.
    SMode& mode = m_aModes[size_t(m_iMode)];
    std::string& current = mode.m_asNames[size_t(slot)];
    // Names that differ just in case count as equal, and the loaded texture is kept. The sizes are
    // compared first because std::equal reads as many characters from name as current holds.
    const bool same = !current.empty() && current.size() == name.size() &&
                      std::equal(current.begin(), current.end(), name.begin(), [](char a, char b) {
                          // The cast is needed because tolower is undefined for negative char
                          // values, which letters outside ASCII can have.
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
    if (!same)
    {
        LandscapeFile::ReleaseTexture(mode.m_apFrames[size_t(slot)]);
        current = name;
        if (!name.empty())
            mode.m_apFrames[size_t(slot)] = LandscapeFile::LoadWorldTexture(name);
    }
    // The count is the highest named slot plus one, so gaps are counted: names in slots 0 and 2
    // give 3 frames.
    mode.m_iFrameCount = 0;
    for (int i = MaxFrames - 1; i >= 0; --i)
        if (!mode.m_asNames[size_t(i)].empty())
        {
            mode.m_iFrameCount = i + 1;
            break;
        }
}

void CWater::SelectRenderMode()
{
    // Low quality overrides the reflection and leads to modes 3 or 5. Animated modes need two
    // frames to fade between, still textured ones need one, and mode 4, the bare reflection, needs
    // none.
    int mode = -1, needed = 0;
    if (m_bReflection && !m_bLowQuality)
    {
        if (!m_bTextured)
            mode = 4;
        else if (m_bAnimated)
        {
            // Mode 0 puts both frames and the reflection into three units in a single pass; with
            // fewer units, mode 2 draws each cell twice.
            mode = GetTextureUnitCount() >= 3 ? 0 : 2;
            needed = 2;
        }
        else
        {
            mode = 6;
            needed = 1;
        }
    }
    else if (m_bTextured || m_bLowQuality)
    {
        mode = m_bAnimated ? 3 : 5;
        needed = m_bAnimated ? 2 : 1;
    }
    // No mode fits, or its frames are missing: the water is switched off and m_iMode stays as it
    // was. The test for -1 must come first, as it guards the index.
    if (mode < 0 || m_aModes[size_t(mode)].m_iFrameCount < needed)
    {
        m_bSwitchedOff = true;
        return;
    }
    m_iMode = mode;
}

void CWater::ComputeFrames(int& current, int& previous, float& blend) const
{
    const SMode& mode = m_aModes[size_t(m_iMode)];
    const int n = mode.m_iFrameCount;
    current = previous = 0;
    blend = 0.0f;
    if (n <= 0)
        return;
    // With 4 frames, a rate of 10 and a time of 0.57, f is 5.7: the current frame is 1, the
    // previous one 0, and the blend 0.7, so the current frame already has 70 percent.
    const float f = mode.m_fFrameRate * m_fTime;
    const float whole = std::floor(f);
    // An infinite or NaN time or rate ends here with frame 0, because converting such a value to
    // int is undefined.
    if (!std::isfinite(whole))
        return;
    current = int(std::fmod(whole, float(n)));
    // fmod keeps the sign of its first argument. For f = -0.25 the whole part is -1, which becomes
    // frame 3 of 4, with a blend of 0.75.
    if (current < 0)
        current += n;
    previous = current == 0 ? n - 1 : current - 1;
    blend = f - whole;
}

// --- Chunks --------------------------------------------------------------------------------------

void CWater::LoadChunks(FILE* file, int payloadSize)
{
    // The order matters: the chunks bring frames and placement, the mode is chosen from the frame
    // counts, and the pyramid is laid out from the placement over the level's terrain.
    CSerializableObject::LoadChunks(file, payloadSize);
    SelectRenderMode();
    Preprocess();
    BuildBuffers();
}

bool CWater::ReadFrames(CByteReader& reader, int mode)
{
    const int32_t count = reader.ReadS32();
    // Each name takes at least its two length bytes.
    if (reader.Failed() || count < 0 || count > MaxFrames || size_t(count) * 2 > reader.Remaining())
    {
        CrashLogPrintf("[CWater::ChunkHandler] ERROR: water mode %d declares %d frames (at most %d) - the water's "
                       "settings are refused\n",
                       mode, count, MaxFrames);
        return false;
    }
    // SetFrameTexture writes into the mode m_iMode names, so it is moved along while reading.
    // LoadChunks chooses the mode for drawing afterwards.
    m_iMode = mode;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name;
        if (!LandscapeFile::ReadLengthText(reader, name))
        {
            CrashLogPrintf("[CWater::ChunkHandler] ERROR: the water's chunk ends in a frame name\n");
            return false;
        }
        SetFrameTexture(i, name);
    }
    return true;
}

bool CWater::ReadSettings(const std::vector<uint8_t>& payload)
{
    // The fixed part is 2 flag bytes and 14 floats, 58 bytes, followed by the frames of mode 0.
    // Several reads in one declaration run from left to right, so their order is that of the file
    // and must match SaveData.
    CByteReader reader(payload);
    const bool enabled = reader.ReadU8() != 0;
    const bool reflection = reader.ReadU8() != 0;
    const float originX = reader.ReadF32(), height = reader.ReadF32(), originZ = reader.ReadF32();
    const float sizeX = reader.ReadF32(), sizeY = reader.ReadF32(), sizeZ = reader.ReadF32();
    const float amplitude = reader.ReadF32(), frequencyX = reader.ReadF32(), frequencyZ = reader.ReadF32();
    const float timeFactor = reader.ReadF32();
    const float rate = reader.ReadF32(), opacity = reader.ReadF32(), scale = reader.ReadF32();
    const float brightness = reader.ReadF32();
    // Checked before any member is written, so settings that end early leave the former ones in
    // place.
    if (reader.Failed())
    {
        CrashLogPrintf("[CWater::ChunkHandler] ERROR: the water's settings hold %d bytes - refused\n",
                       int(payload.size()));
        return false;
    }
    m_bEnabled = enabled;
    // Good settings lift an earlier switch-off. What follows, from the frames to SelectRenderMode
    // and Preprocess, can set it again.
    m_bSwitchedOff = false;
    m_bReflection = reflection;
    SetPlacement(originX, height, originZ, sizeX, sizeZ);
    m_fSizeY = sizeY;
    m_fAmplitude = amplitude;
    m_fFrequencyX = frequencyX;
    m_fFrequencyZ = frequencyZ;
    m_fTimeFactor = timeFactor;
    m_fCoordScale = scale;
    // Mode 0 has its rate, opacity, brightness and frames in this chunk; the other modes have
    // theirs in the modes chunk.
    SMode& mode = m_aModes[0];
    mode.m_fFrameRate = rate;
    mode.m_fOpacity = opacity;
    mode.m_fBrightness = brightness;
    return ReadFrames(reader, 0);
}

bool CWater::ReadModes(const std::vector<uint8_t>& payload)
{
    CByteReader reader(payload);
    m_bAnimated = reader.ReadU8() != 0;
    m_bTextured = reader.ReadU8() != 0;
    const int32_t count = reader.ReadS32();
    if (reader.Failed() || count < 0 || count > ModeCount)
    {
        CrashLogPrintf("[CWater::ChunkHandler] ERROR: the water names %d render modes (at most %d) - refused\n", count,
                       ModeCount);
        return false;
    }
    // The count includes mode 0, which has no record here: a count of 3 is followed by the records
    // of modes 1 and 2.
    for (int m = 1; m < count; ++m)
    {
        SMode& mode = m_aModes[size_t(m)];
        const float rate = reader.ReadF32(), opacity = reader.ReadF32(), brightness = reader.ReadF32();
        if (reader.Failed())
        {
            CrashLogPrintf("[CWater::ChunkHandler] ERROR: the water's chunk ends in render mode %d\n", m);
            return false;
        }
        mode.m_fFrameRate = rate;
        mode.m_fOpacity = opacity;
        mode.m_fBrightness = brightness;
        if (!ReadFrames(reader, m))
            return false;
    }
    return true;
}

bool CWater::ChunkHandler(FILE* file, uint16_t id, int size)
{
    if (id == ChunkSettings)
    {
        // A refused chunk still counts as handled; the damage is limited to the water being
        // switched off.
        if (!ReadSettings(LandscapeFile::ReadPayload(file, size)))
            m_bSwitchedOff = true;
        return true;
    }
    if (id == ChunkModes)
    {
        if (!ReadModes(LandscapeFile::ReadPayload(file, size)))
            m_bSwitchedOff = true;
        return true;
    }
    return CSerializableObject::ChunkHandler(file, id, size);
}

// Slots are written in order up to the frame count, with empty names for gaps, so each frame
// returns to its own slot on reading.
void CWater::WriteFrames(FILE* file, const SMode& mode) const
{
    WriteS32(file, mode.m_iFrameCount);
    for (int i = 0; i < mode.m_iFrameCount; ++i)
        LandscapeFile::WriteLengthText(file, mode.m_asNames[size_t(i)]);
}

void CWater::SaveData(FILE* file)
{
    BeginChunk(file, ChunkSettings);
    const uint8_t flags[2] = {uint8_t(m_bEnabled ? 1 : 0), uint8_t(m_bReflection ? 1 : 0)};
    LandscapeFile::WriteBytes(file, flags, 2);
    // The order is that of ReadSettings, where the coordinate scale stands between the opacity and
    // the brightness of mode 0.
    for (float value : {m_fOriginX, m_fHeight, m_fOriginZ, m_fSizeX, m_fSizeY, m_fSizeZ, m_fAmplitude, m_fFrequencyX,
                        m_fFrequencyZ, m_fTimeFactor, m_aModes[0].m_fFrameRate, m_aModes[0].m_fOpacity, m_fCoordScale,
                        m_aModes[0].m_fBrightness})
        WriteF32(file, value);
    WriteFrames(file, m_aModes[0]);
    EndChunk(file, ChunkSettings);

    BeginChunk(file, ChunkModes);
    const uint8_t options[2] = {uint8_t(m_bAnimated ? 1 : 0), uint8_t(m_bTextured ? 1 : 0)};
    LandscapeFile::WriteBytes(file, options, 2);
    // The number written includes mode 0, though the records start at mode 1, as ReadModes
    // expects.
    WriteS32(file, ModeCount);
    for (int m = 1; m < ModeCount; ++m)
    {
        const SMode& mode = m_aModes[size_t(m)];
        WriteF32(file, mode.m_fFrameRate);
        WriteF32(file, mode.m_fOpacity);
        WriteF32(file, mode.m_fBrightness);
        WriteFrames(file, mode);
    }
    EndChunk(file, ChunkModes);
}

// --- The pyramid ---------------------------------------------------------------------------------

int CWater::CellIndex(int level, int column, int row) const
{
    // Levels root first; level k has 2^k x 2^k cells, row by row.
    const int start = ((1 << (2 * level)) - 1) / 3;
    // The levels above level k hold (4^k - 1) / 3 cells. Level 2 starts at 5, so its cell in
    // column 3 of row 1 has index 5 + 4 + 3 = 12.
    return start + row * (1 << level) + column;
}

void CWater::Preprocess()
{
    // Emptied first, so that a refused rectangle leaves no cells, and both Render and
    // TestVisibility then stop at the empty pyramid.
    m_aCells.clear();
    m_iLevels = 0;
    m_iFinestSide = 0;
    const float across = std::ceil(m_fSizeX / CellSize), deep = std::ceil(m_fSizeZ / CellSize);
    // The pyramid is square, so the longer side decides. The test that follows is a negation,
    // which refuses a NaN as well as sizes out of range.
    const float n = std::max(across, deep);
    // The pyramid is built once per load; a rectangle of more than 1024 cells a side is no
    // water this level can hold.
    if (!(n >= 1.0f && n <= float(MaxPyramidSide)))
    {
        if (m_bEnabled)
            CrashLogPrintf("[CWater::Preprocess] ERROR: water of %f x %f units cannot be laid out - the water is "
                           "off\n",
                           double(m_fSizeX), double(m_fSizeZ));
        m_bSwitchedOff = true;
        return;
    }
    ConsolePrintf("Preprocessing water...");
    int i = 0;
    // Rounds the side up to a power of two, so that each cell above the finest level has exactly
    // four children. Five cells need i = 3: a side of 8, 4 levels, 85 cells in total, with the
    // finest level starting at 85 - 64 = 21.
    while ((1 << i) < int(n))
        ++i;
    m_iLevels = i + 1;
    m_iFinestSide = 1 << i;
    const int count = ((1 << (2 * m_iLevels)) - 1) / 3;
    m_iFinestStart = count - m_iFinestSide * m_iFinestSide;
    m_aCells.assign(size_t(count), CWaterCell());
    CTerrain* terrain = m_pLevel ? m_pLevel->GetTerrain() : nullptr;
    const int finest = m_iLevels - 1;
    for (int r = 0; r < m_iFinestSide; ++r)
        for (int c = 0; c < m_iFinestSide; ++c)
        {
            CWaterCell& cell = m_aCells[size_t(CellIndex(finest, c, r))];
            cell.m_fX0 = m_fOriginX + float(c) * CellSize;
            cell.m_fX1 = cell.m_fX0 + CellSize;
            cell.m_fZ0 = m_fOriginZ + float(r) * CellSize;
            cell.m_fZ1 = cell.m_fZ0 + CellSize;
            // The range starts inverted. If there is no terrain to fill it, lowest stays above
            // highest and the cell counts as dry.
            float lowest = 1e20f, highest = -1e20f;
            if (terrain)
                terrain->GetHeightRange(lowest, highest, cell.m_fX0, cell.m_fX1, cell.m_fZ0, cell.m_fZ1);
            // Water shows in a cell when the lowest ground in it lies below the water's height.
            cell.m_bWater = lowest < m_fHeight && !(lowest > highest);
        }
    // Built from the level above the finest up to the root, since each cell draws on children that
    // must be finished. Child 0 gives the lower corner and child 3 the upper one.
    for (int level = finest - 1; level >= 0; --level)
        for (int r = 0; r < (1 << level); ++r)
            for (int c = 0; c < (1 << level); ++c)
            {
                CWaterCell& cell = m_aCells[size_t(CellIndex(level, c, r))];
                const CWaterCell& first = m_aCells[size_t(CellIndex(level + 1, 2 * c, 2 * r))];
                const CWaterCell& fourth = m_aCells[size_t(CellIndex(level + 1, 2 * c + 1, 2 * r + 1))];
                cell.m_fX0 = first.m_fX0;
                cell.m_fZ0 = first.m_fZ0;
                cell.m_fX1 = fourth.m_fX1;
                cell.m_fZ1 = fourth.m_fZ1;
                // Bit 0 of k picks the child's column and bit 1 its row. One wet child makes the
                // parent wet, so a dry cell can be dropped with its whole branch in TestCell and
                // WalkCells.
                for (int k = 0; k < 4; ++k)
                    cell.m_bWater |= m_aCells[size_t(CellIndex(level + 1, 2 * c + (k & 1), 2 * r + (k >> 1)))].m_bWater;
            }
    ConsolePrintf("done\n");
}

void CWater::BuildBuffers()
{
    // The literals 10 and 11 below, and the division by 10 in FillCell, belong to a grid of 11
    // points a side; GridSide cannot change without them.
    const size_t vertices = size_t(GridSide) * GridSide;
    m_afPositions.assign(vertices * 3, 0.0f);
    m_afDisplaced.assign(vertices * 3, 0.0f);
    m_afCoords.assign(vertices * 2, 0.0f);
    m_auStrip.clear();
    for (int j = 0; j < GridSide - 1; ++j)
    {
        // One strip covers the whole grid by running even rows forwards and odd rows backwards, so
        // each row begins at the column where the last one ended.
        if (j % 2 == 0)
        {
            for (int k = 0; k <= 10; ++k)
            {
                m_auStrip.push_back(uint16_t(k + 11 * j));
                m_auStrip.push_back(uint16_t(k + 11 * (j + 1)));
            }
            // The repeated index makes a row 23 indices long, so the next row starts on the
            // opposite parity. As that row also runs the other way, its triangles keep the same
            // winding, and the joints collapse to triangles without area.
            m_auStrip.push_back(uint16_t(10 + 11 * (j + 1)));
        }
        else
        {
            for (int k = 10; k >= 0; --k)
            {
                m_auStrip.push_back(uint16_t(k + 11 * j));
                m_auStrip.push_back(uint16_t(k + 11 * (j + 1)));
            }
            m_auStrip.push_back(uint16_t(11 * (j + 1)));
        }
    }
}

// --- Visibility and reflection -------------------------------------------------------------------

CWaterView* CWater::CurrentView() const
{
    return m_pLevel ? m_pLevel->GetCurrentWaterView() : nullptr;
}

bool CWater::TestCell(int level, int column, int row)
{
    const CWaterCell& cell = m_aCells[size_t(CellIndex(level, column, row))];
    if (!cell.m_bWater)
        return false;
    const int test = FrustumTestQuad(cell.m_fX0, cell.m_fX1, cell.m_fZ0, cell.m_fZ1, m_fHeight);
    if (test == eFrustumOutside)
        return false;
    // A wet cell of the finest level that is not outside the frustum settles the question; the
    // search stops at the first one found.
    if (level == m_iLevels - 1)
        return true;
    for (int k = 0; k < 4; ++k)
    {
        const int c = 2 * column + (k & 1), r = 2 * row + (k >> 1);
        // When the parent lies fully inside, its children do too, so their wet flags are enough;
        // otherwise each child is tested against the frustum in turn.
        if (test == eFrustumInside ? m_aCells[size_t(CellIndex(level + 1, c, r))].m_bWater : TestCell(level + 1, c, r))
            return true;
    }
    return false;
}

bool CWater::TestVisibility()
{
    const bool visible = !m_aCells.empty() && TestCell(0, 0, 0);
    // Render reads this flag, so the test has to run for a view before its water is drawn.
    if (CWaterView* view = CurrentView())
        view->m_bVisible = visible;
    return visible;
}

void CWater::BeginReflection(CViewFrustum& camera)
{
    // The plane is y - m_fHeight = 0, the water's surface. Mirror, scene mirror and viewport stay
    // changed until EndReflection, so the two calls must come in pairs, with the reflected scene
    // drawn between them.
    camera.SetReflectionPlane(0.0f, 1.0f, 0.0f, -m_fHeight);
    camera.EnableMirror();
    SetSceneMirror(true);
    GetRenderViewport(m_aiViewport[0], m_aiViewport[1], m_aiViewport[2], m_aiViewport[3]);
    ClearFrame();
    // Two pixels larger than the texture, which leaves a border of one pixel on each side of the
    // square that EndReflection copies from (1, 1).
    SetRenderViewport(0, 0, ReflectionSize + 2, ReflectionSize + 2);
}

void CWater::EndReflection(CViewFrustum& camera)
{
    CWaterView* view = CurrentView();
    // Each view gets its reflection texture at its first reflection pass and keeps it. If none can
    // be made, the copy is skipped, but the viewport and the mirror are still restored.
    if (view && !view->m_pReflection)
        if (CTextureManager* manager = LandscapeFile::Textures())
            view->m_pReflection = CreateFrameTexture(*manager, ReflectionSize);
    if (view && view->m_pReflection)
        CopyFrameToTexture(view->m_pReflection, 1, 1, ReflectionSize, ReflectionSize);
    SetRenderViewport(m_aiViewport[0], m_aiViewport[1], m_aiViewport[2], m_aiViewport[3]);
    camera.DisableMirror();
    SetSceneMirror(false);
}

// --- Drawing -------------------------------------------------------------------------------------

bool CWater::DrawnWhole(const CWaterCell& cell, const CVector3& eye) const
{
    // Clamping the eye to the rectangle gives the cell's nearest point. Above the cell dx and dz
    // are 0 and the height alone counts, so a cell is split while that point is less than 2000
    // units away.
    const float x = std::clamp(eye.x, cell.m_fX0, cell.m_fX1);
    const float z = std::clamp(eye.z, cell.m_fZ0, cell.m_fZ1);
    const float dx = eye.x - x, dy = eye.y - m_fHeight, dz = eye.z - z;
    return dx * dx + dy * dy + dz * dz >= SplitDistanceSquared;
}

void CWater::FillCell(const CWaterCell& cell)
{
    // A cell gets the same 11 by 11 points whatever its level, so distant, larger cells are
    // coarser. Cells are square, which lets the step from x serve for z as well.
    const float step = (cell.m_fX1 - cell.m_fX0) / 10.0f;
    const bool coords = m_iMode != 4;
    for (int j = 0; j < GridSide; ++j)
        for (int k = 0; k < GridSide; ++k)
        {
            const size_t v = size_t(j) * GridSide + size_t(k);
            const float x = cell.m_fX0 + float(k) * step, z = cell.m_fZ0 + float(j) * step;
            // The waves move the texture lookups and not the surface, whose points stay flat at
            // m_fHeight. The shift depends on world coordinates, so neighbouring cells agree along
            // a shared edge.
            const float dx = x + m_fAmplitude * std::sin(x * m_fFrequencyX + m_fPhase);
            const float dz = z + m_fAmplitude * std::sin(z * m_fFrequencyZ + m_fPhase);
            m_afPositions[v * 3] = x;
            m_afPositions[v * 3 + 1] = m_fHeight;
            m_afPositions[v * 3 + 2] = z;
            m_afDisplaced[v * 3] = dx;
            m_afDisplaced[v * 3 + 1] = m_fHeight;
            m_afDisplaced[v * 3 + 2] = dz;
            if (coords)
            {
                m_afCoords[v * 2] = dx * m_fCoordScale;
                m_afCoords[v * 2 + 1] = dz * m_fCoordScale;
            }
        }
}

void CWater::DrawCell(const CWaterCell& cell)
{
    FillCell(cell);
    const SMode& mode = m_aModes[size_t(m_iMode)];
    SSceneArrays arrays;
    arrays.m_pPositions = m_afPositions.data();
    const CWaterView* view = CurrentView();
    const CTextureEntry* reflection = view ? view->m_pReflection : nullptr;
    switch (m_iMode)
    {
    case 0:
        // Both frames use the flat coordinates. The reflection takes the displaced points
        // themselves as three-part coordinates, which m_ReflectionMatrix then projects.
        arrays.m_apTexCoords[0] = m_afCoords.data();
        arrays.m_apTexCoords[1] = m_afCoords.data();
        arrays.m_apTexCoords[2] = m_afDisplaced.data();
        arrays.m_aiTexCoordSize[2] = 3;
        break;
    case 2:
    {
        // Two passes: the reflection, then the frames over it.
        DisableSceneUnits(1);
        // Unit 1 still carries the frame combiner from the preceding cell, which is why the units
        // are reset before the reflection is drawn.
        SSceneUnit mirror;
        mirror.m_pTexture = reflection;
        mirror.m_pTextureMatrix = &m_ReflectionMatrix;
        SetSceneUnit(0, mirror);
        SetSceneColour(mode.m_fBrightness, mode.m_fBrightness, mode.m_fBrightness, mode.m_fOpacity);
        arrays.m_apTexCoords[0] = m_afDisplaced.data();
        arrays.m_aiTexCoordSize[0] = 3;
        DrawSceneIndexed(arrays, eSceneTriangleStrip, m_auStrip.data(), StripIndices);
        // The second pass fades the two frames in colour and alpha alike; m_fFrameBlend, as the
        // colour's alpha, is the weight of the current frame.
        SetSceneUnit(1, Combined(mode.m_apFrames[size_t(m_iPreviousFrame)], eCombineInterpolate, FadeRGB,
                                 eCombineInterpolate, FadeAlpha));
        SSceneUnit current;
        current.m_pTexture = mode.m_apFrames[size_t(m_iCurrentFrame)];
        SetSceneUnit(0, current);
        SetSceneColour(1.0f, 1.0f, 1.0f, m_fFrameBlend);
        arrays.m_apTexCoords[0] = m_afCoords.data();
        // Set back to 2, because the first pass left three-part coordinates in the same arrays.
        arrays.m_aiTexCoordSize[0] = 2;
        arrays.m_apTexCoords[1] = m_afCoords.data();
        break;
    }
    case 3:
        arrays.m_apTexCoords[0] = m_afCoords.data();
        arrays.m_apTexCoords[1] = m_afCoords.data();
        break;
    case 4:
        arrays.m_apTexCoords[0] = m_afDisplaced.data();
        arrays.m_aiTexCoordSize[0] = 3;
        break;
    case 5:
        arrays.m_apTexCoords[0] = m_afCoords.data();
        break;
    default:
        arrays.m_apTexCoords[0] = m_afDisplaced.data();
        arrays.m_aiTexCoordSize[0] = 3;
        arrays.m_apTexCoords[1] = m_afCoords.data();
        break;
    }
    DrawSceneIndexed(arrays, eSceneTriangleStrip, m_auStrip.data(), StripIndices);
}

void CWater::WalkCells(int level, int column, int row)
{
    const CWaterCell& cell = m_aCells[size_t(CellIndex(level, column, row))];
    // A dry or unseen cell ends its branch here, without a look at its children.
    if (!cell.m_bWater || FrustumTestQuad(cell.m_fX0, cell.m_fX1, cell.m_fZ0, cell.m_fZ1, m_fHeight) == eFrustumOutside)
        return;
    // The finest cells are drawn however near they are; larger ones once DrawnWhole finds them far
    // enough away. A cell is thus drawn either itself or through its children, not both.
    if (level == m_iLevels - 1 || DrawnWhole(cell, m_vCamera))
    {
        DrawCell(cell);
        return;
    }
    for (int k = 0; k < 4; ++k)
        WalkCells(level + 1, 2 * column + (k & 1), 2 * row + (k >> 1));
}

void CWater::SetUpMode()
{
    // Sets the state that holds for the whole walk, so it must run after ComputeFrames and after
    // the reflection matrix is built.
    const SMode& mode = m_aModes[size_t(m_iMode)];
    const CWaterView* view = CurrentView();
    const CTextureEntry* reflection = view ? view->m_pReflection : nullptr;
    CTextureEntry* current = mode.m_apFrames[size_t(m_iCurrentFrame)];
    CTextureEntry* previous = mode.m_apFrames[size_t(m_iPreviousFrame)];
    const float opacityColour[4] = {0.0f, 0.0f, 0.0f, mode.m_fOpacity};
    SSceneUnit mirror;
    mirror.m_pTexture = reflection;
    mirror.m_pTextureMatrix = &m_ReflectionMatrix;
    switch (m_iMode)
    {
    case 0:
    {
        SetSceneUnit(0, Replacing(current));
        SetSceneUnit(1, Combined(previous, eCombineInterpolate, FadeRGB, eCombineInterpolate, FadeAlpha));
        // Unit 2 weighs the faded frames against the reflection by the frames' own alpha: at alpha
        // 1 the frames hide the reflection, at 0 it shows alone. The alpha passed on is the mode's
        // opacity, not that of the textures.
        SSceneUnit over = Combined(reflection, eCombineInterpolate, OverLowerRGB, eCombineReplace, ConstantAlpha,
                                   opacityColour);
        over.m_pTextureMatrix = &m_ReflectionMatrix;
        SetSceneUnit(2, over);
        SetSceneColour(0.0f, 0.0f, 0.0f, m_fFrameBlend);
        break;
    }
    case 2:
        break;  // set for every cell
    case 3:
        SetSceneUnit(0, Replacing(current));
        // The fade uses the alpha of the primary colour, so the opacity has to come in through the
        // constant colour.
        SetSceneUnit(1, Combined(previous, eCombineInterpolate, FadeRGB, eCombineReplace, ConstantAlpha, opacityColour));
        SetSceneColour(0.0f, 0.0f, 0.0f, m_fFrameBlend);
        break;
    case 4:
        SetSceneUnit(0, mirror);
        SetSceneColour(mode.m_fBrightness, mode.m_fBrightness, mode.m_fBrightness, mode.m_fOpacity);
        break;
    case 5:
    {
        SSceneUnit base;
        base.m_pTexture = current;
        SetSceneUnit(0, base);
        SetSceneColour(1.0f, 1.0f, 1.0f, mode.m_fOpacity);
        break;
    }
    default:
        SetSceneUnit(0, mirror);
        // The frame lies over the reflection by its own alpha, and the primary alpha, here the
        // opacity, is passed on as the result.
        SetSceneUnit(1, Combined(current, eCombineInterpolate, TextureOverRGB, eCombineReplace, PrimaryAlpha));
        SetSceneColour(mode.m_fBrightness, mode.m_fBrightness, mode.m_fBrightness, mode.m_fOpacity);
        break;
    }
}

void CWater::Render()
{
    const CViewFrustum* camera = GetCurrentCamera();
    const CWaterView* view = CurrentView();
    // A view found without visible water is skipped; with no view at all the water is drawn, and
    // WalkCells culls it.
    if (!IsEnabled() || m_aCells.empty() || !camera || (view && !view->m_bVisible))
        return;
    const int64_t start = LandscapeFile::Counter();
    // Frames, camera position and phase are fixed once here, so that the cells of one pass share
    // them.
    ComputeFrames(m_iCurrentFrame, m_iPreviousFrame, m_fFrameBlend);
    m_vCamera = camera->GetCurrentWorldMatrix().GetPosition();
    m_fHeightDifference = (m_vCamera.y - m_fHeight) * (m_vCamera.y - m_fHeight);
    m_fPhase = m_fTime * m_fTimeFactor;

    // The reflection is looked up at the displaced points through the camera's projection.
    CMatrix4 step;
    m_ReflectionMatrix = IdentityMatrix;
    // Halving and then adding a half takes projected coordinates from -1..1 to the texture's 0..1:
    // -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
    CMathDispatch::Translation(&step, 0.5f, 0.5f, 0.5f);
    CMathDispatch::Multiply(&m_ReflectionMatrix, &m_ReflectionMatrix, &step);
    CMathDispatch::Scale(&step, 0.5f, 0.5f, 0.5f);
    CMathDispatch::Multiply(&m_ReflectionMatrix, &m_ReflectionMatrix, &step);
    CMathDispatch::Multiply(&m_ReflectionMatrix, &m_ReflectionMatrix, &camera->GetViewProjectionMatrix());

    BeginSceneDrawing();
    DisableSceneUnits(0);
    SetSceneState(WaterState, 3);
    SetUpMode();
    WalkCells(0, 0, 0);
    // Units and colour are put back so that the combiners and the water's opacity do not reach
    // what is drawn next.
    DisableSceneUnits(0);
    SetSceneColour(1.0f, 1.0f, 1.0f, 1.0f);
    if (float* ms = m_RenderTime.FloatValue())
        *ms += LandscapeFile::MillisecondsSince(start);
}
