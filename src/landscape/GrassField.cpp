// The grass field: its quadtree, built from the trees' grass or read from the level file, and
// the drawing of one view.
#include "landscape/GrassField.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "landscape/LandscapeFile.h"
#include "landscape/Trees.h"
#include "render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int GrassState = 0x6330;
// A multiple of four, so DrawLeaf stops after 16383 whole quads; further records of that type in
// the same node are not drawn.
constexpr int VertexBudget = 65532;
// 2 pi / 512: the 512 entries of the sine table cover exactly one period, and entry 128 is its
// peak of 1.
constexpr float SineStep = 0.012271847f;

int32_t CommandToggleOcclusion(std::span<const CConsoleParam>)
{
    CGrassField::OcclusionTest() = !CGrassField::OcclusionTest();
    return ConsoleCommandDone;
}

bool Finite(float value)
{
    return std::isfinite(value);
}

void ReadWaves(CGrassType& type, const uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        type.m_afWaves[i] = ReadF32LE(bytes + 4 * i);
}

void WriteWaves(const CGrassType& type, uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        WriteF32LE(bytes + 4 * i, type.m_afWaves[i]);
}

// trunc(value) as an int, for values no int can hold too.
int32_t TruncatedInt(float value)
{
    // Casting a float outside the int range is undefined, hence the clamp; 1e12 gives 1000000000,
    // and NaN or an infinity gives 0. The limit of 1e9 also lets DrawLeaf add two results without
    // overflowing an int32.
    return Finite(value) ? int32_t(std::clamp(value, -1e9f, 1e9f)) : 0;
}
} // namespace

bool& CGrassField::OcclusionTest()
{
    // One switch shared by all fields, so the console command needs no field to act on.
    static bool on = false;
    return on;
}

CGrassField::CGrassField()
{
    // -1 marks a tree type that has no grass type.
    std::fill(std::begin(m_aiTypeMap), std::end(m_aiTypeMap), -1);
    for (int k = 0; k < 512; ++k)
        m_afSine[k] = std::sin(float(k) * SineStep);
}

// The draw buffers (over a megabyte) are made on the first draw, not with the field: a field
// that is only read, saved or built from trees (the editor, a server, a tool) never needs them.
void CGrassField::PrepareDrawBuffers()
{
    // m_aiCoords is the last of the three to be sized, so when it has entries the other two are
    // ready as well.
    if (!m_aiCoords.empty())
        return;
    m_auColours.resize(size_t(MaxVertices) * 4);
    m_afPositions.resize(size_t(MaxVertices) * 3);
    m_aiCoords.resize(size_t(MaxVertices) * 2);
    // Texture corners in the order of the offsets made in Render: top-left, bottom-left,
    // bottom-right, top-right. They are the same for every quad, so they are filled once; vertex 5
    // is corner 1 and gets (0, 1).
    static const int16_t Pattern[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int v = 0; v < MaxVertices; ++v)
    {
        m_aiCoords[size_t(v) * 2] = Pattern[(v % 4) * 2];
        m_aiCoords[size_t(v) * 2 + 1] = Pattern[(v % 4) * 2 + 1];
    }
}

// Only a field that registered its statistics lowers the shared count, which keeps it in step with
// RegisterStatistics.
CGrassField::~CGrassField()
{
    for (CGrassType& type : m_aTypes)
        LandscapeFile::ReleaseTexture(type.m_pTexture);
    // The command goes with the last field that has grass: a level without grass has none.
    if (m_bStatistics && --FieldsWithStatistics() == 0)
        CConsole::Instance().UnregisterCommand("tgGrassOC");
}

int& CGrassField::FieldsWithStatistics()
{
    static int count = 0;
    return count;
}

// Setup calls this each time it succeeds. The flag lets a field be counted once, however often it
// is set up again.
void CGrassField::RegisterStatistics()
{
    if (m_bStatistics)
        return;
    m_bStatistics = true;
    CConsole& console = CConsole::Instance();
    console.SelectGroup("TREES & GRASS");
    m_aVariables[VarMs].Define("grass ms", EConsoleType::Float, "0.0", true, true);
    m_aVariables[VarCount].Define("grass no", EConsoleType::Int, "0", true, true);
    // The count before the increment is tested, so only the first field registers the command.
    if (FieldsWithStatistics()++ == 0)
        console.RegisterCommand(&CommandToggleOcclusion, "tgGrassOC");
}

// Sizes a complete quadtree of square cells, held in one array where node i has the children 4i +
// 1 to 4i + 4. Success replaces the earlier nodes with empty ones; failure leaves no nodes, which
// the other methods take as a field without grass.
bool CGrassField::Setup(float cellSize, float extent, float originX, float originZ, float margin)
{
    // A cell size of 0 would never reach the extent; the tree's side is bounded besides.
    if (!(cellSize > 0.0f) || !Finite(cellSize) || !Finite(extent) || !Finite(originX) || !Finite(originZ) ||
        !(extent / cellSize <= float(MaxSide)))
    {
        CrashLogPrintf("[CGrassField::Setup] ERROR: a grass field of cells %f over %f units cannot be made - no "
                       "grass\n",
                       double(cellSize), double(extent));
        m_aNodes.clear();
        return false;
    }
    // Doubles the side until the cells cover the extent, adding each level's nodes on the way.
    // Cells of 10 over 70 units give a side of 8, 3 levels and 1 + 4 + 16 + 64 = 85 nodes.
    int side = 1, levels = 0, nodes = 1;
    while (float(side) * cellSize < extent)
    {
        side *= 2;
        nodes += side * side;
        ++levels;
    }
    m_iSide = side;
    m_iLevels = levels;
    m_iNodeCount = nodes;
    m_iLeafThreshold = nodes - side * side - 1;
    // The covered extent, not the one asked for: 80 in the example of 70. Locate and WalkNode
    // halve this value, so both must see the same one.
    m_fExtent = float(side) * cellSize;
    m_fCellSize = cellSize;
    m_fInverseCellSize = 1.0f / cellSize;
    m_fOriginX = originX;
    m_fOriginZ = originZ;
    m_fMargin = margin;
    // Kept apart from m_fMargin because ChunkHandler replaces that one after reading, while
    // SaveData must write back the margin it was given.
    m_fStoredMargin = margin;
    m_aNodes.assign(size_t(nodes), CGrassNode());
    RegisterStatistics();
    return true;
}

// Walks down from the root, choosing a child by comparing the point with the middle of the current
// square. A point outside the field is not rejected; it falls to the squares along the nearest
// edge.
int CGrassField::Locate(float x, float z) const
{
    int node = 0;
    float splitX = m_fExtent * 0.5f, splitZ = m_fExtent * 0.5f, quarter = m_fExtent * 0.25f;
    const float px = x - m_fOriginX, pz = z - m_fOriginZ;
    while (node < m_iLeafThreshold)
    {
        const bool high = px >= splitX;
        const bool far = pz >= splitZ;
        // With an extent of 80 and the origin at 0, the point x = 50, z = 10 is high in x and low
        // in z, so the root leads to child 4.
        node = 4 * node + (far ? (high ? 2 : 1) : (high ? 4 : 3));
        // Each split moves to the middle of the chosen half; in the same example they go from 40
        // and 40 to 60 and 20. The step is halved only after both have moved.
        splitX += high ? quarter : -quarter;
        splitZ += far ? quarter : -quarter;
        quarter *= 0.5f;
    }
    return node;
}

int CGrassField::CountRecords() const
{
    int count = 0;
    for (const CGrassNode& node : m_aNodes)
        count += int(node.m_aRecords.size());
    return count;
}

// Keeps the range squared, so that FadeAlpha can compare squared distances without a root. It also
// raises m_fLargestFade, which callers must reset before they go through their types, or a larger
// range from an earlier set would remain.
void CGrassField::SetTypeFade(CGrassType& type)
{
    const float fade = m_fFadeBase * type.m_fRangeFactor;
    type.m_fFadeSquared = fade * fade;
    // A range of 0 would divide by zero; with an inverse of 0 the alpha comes out as 0.
    type.m_fInverseFade = type.m_fFadeSquared != 0.0f ? 1.0f / type.m_fFadeSquared : 0.0f;
    m_fLargestFade = std::max(m_fLargestFade, fade);
}

void CGrassField::PropagateBounds()
{
    // Parents have lower indices than their children, so going backwards completes a node before
    // it is merged into its parent: nodes 5 to 8 all go into node 1. Node 0 has no parent and ends
    // the loop.
    for (int i = m_iNodeCount - 1; i >= 1; --i)
    {
        CGrassNode& node = m_aNodes[size_t(i)];
        if (!node.m_bContent)
            continue;
        CGrassNode& parent = m_aNodes[size_t((i - 1) / 4)];
        parent.m_bContent = true;
        parent.m_fMinY = std::min(parent.m_fMinY, node.m_fMinY);
        parent.m_fMaxY = std::max(parent.m_fMaxY, node.m_fMaxY);
    }
    if (!m_aNodes.empty())
        ConsolePrintf("pionowe extenty swiata traw: %f - %f\n", double(m_aNodes[0].m_fMinY),
                      double(m_aNodes[0].m_fMaxY));
}

// Moves grass out of the tree grid into the quadtree in three steps: count the instances per node
// and type, give each type its place in the node's records, then fill the records while erasing
// the instances. The first and last steps must choose the same node and type for an instance, so
// both use grassType and Locate.
void CGrassField::BuildFromTrees(CTrees* trees)
{
    if (!trees)
        return;
    m_fFadeBase = trees->GetVisibilityRange();
    m_fLargestFade = -1e30f;
    std::fill(std::begin(m_aiTypeMap), std::end(m_aiTypeMap), -1);
    for (int i = 0; i < trees->GetTypeCount(); ++i)
    {
        const CTreeType& tree = trees->GetType(i);
        if (!(tree.m_iFlags & CTreeType::FlagGrass))
            continue;
        // m_aTypes and the per-node counts have room for MaxTypes entries. A type past that keeps
        // -1 in the map, so its instances remain trees.
        if (m_iTypeCount == MaxTypes)
        {
            CrashLogPrintf("[CGrassField::BuildFromTrees] WARNING: more than %d grass types - %s is not grass\n",
                           MaxTypes, tree.m_sName.c_str());
            continue;
        }
        CGrassType& type = m_aTypes[size_t(m_iTypeCount)];
        type.m_sName = tree.m_sName;
        type.m_fRangeFactor = tree.m_fRangeFactor;
        type.m_pTexture = CTrees::LoadGrassTexture(tree.m_sName);
        SetTypeFade(type);
        ReadWaves(type, tree.m_auGrassParameters);
        // Maps the tree type's index to the grass type's index, which is what grassType looks up.
        m_aiTypeMap[i] = m_iTypeCount++;
    }
    if (m_iTypeCount == 0)
        return;
    CTreeGrid& grid = trees->GetGrid();
    // The quadtree's cells are square, so the two cell sizes are averaged and the longer side is
    // covered. A grid of 100 by 60 cells of 4 by 6 units gives a cell of 5 and an extent of 400,
    // which Setup widens to 128 cells or 640 units.
    const float cell = (grid.m_fCellSizeX + grid.m_fCellSizeZ) * 0.5f;
    const float extent = std::max(float(grid.m_iCellsX) * grid.m_fCellSizeX, float(grid.m_iCellsZ) * grid.m_fCellSizeZ);
    if (!Setup(cell, extent, grid.m_fOriginX, grid.m_fOriginZ, 50.0f))
        return;

    // A grass instance of a type that is not grass stays a tree.
    auto grassType = [&](const CTreeInstance& tree) {
        return (tree.m_iFlags & CTreeInstance::FlagGrass) && tree.m_iType >= 0 && tree.m_iType < 32
                   ? m_aiTypeMap[tree.m_iType]
                   : -1;
    };
    std::vector<int> offsets;
    for (CTreeCell& cell : grid.m_aCells)
        for (const CTreeInstance& tree : cell.m_aInstances)
        {
            const int type = grassType(tree);
            if (type < 0)
                continue;
            CGrassNode& node = m_aNodes[size_t(Locate(tree.m_Matrix.m_af[12], tree.m_Matrix.m_af[14]))];
            // The counters have 16 bits; one more would wrap to 0 and lose the whole group. An
            // instance passed over here gets no record in the last step either.
            if (node.m_auCounts[type] == 0xFFFF)
                continue;
            ++node.m_auCounts[type];
            node.m_bContent = true;
            node.m_fMinY = std::min(node.m_fMinY, tree.m_Matrix.m_af[13]);
            // Elements 12 to 14 of the matrix are the position and element 5 the height, so the
            // bounds run from the foot of the blade to its top.
            node.m_fMaxY = std::max(node.m_fMaxY, tree.m_Matrix.m_af[13] + tree.m_Matrix.m_af[5]);
        }
    // Each leaf's records in type order: the filling pass writes at each type's next place.
    std::vector<std::array<int, MaxTypes>> next(m_aNodes.size());
    for (size_t i = 0; i < m_aNodes.size(); ++i)
    {
        CGrassNode& node = m_aNodes[i];
        int total = 0;
        for (int t = 0; t < MaxTypes; ++t)
        {
            // Running totals: counts of 3, 0 and 2 give the starts 0, 3 and 3, and 5 records in
            // all.
            next[i][size_t(t)] = total;
            total += node.m_auCounts[t];
        }
        node.m_aRecords.resize(size_t(total));
    }
    PropagateBounds();
    for (CTreeCell& cell : grid.m_aCells)
    {
        // The predicate does the moving as well: it copies an instance to its record and then
        // returns true to have it erased. This relies on erase_if calling it exactly once per
        // instance.
        std::erase_if(cell.m_aInstances, [&](const CTreeInstance& tree) {
            const int type = grassType(tree);
            if (type < 0)
                return false;
            const int index = Locate(tree.m_Matrix.m_af[12], tree.m_Matrix.m_af[14]);
            CGrassNode& node = m_aNodes[size_t(index)];
            int& at = next[size_t(index)][size_t(type)];
            // One past the type's last record, the sum of the counts up to and including it. With
            // counts of 3, 0 and 2, type 2 fills records 3 and 4 and ends at 5.
            const int end = [&]() {
                int sum = 0;
                for (int t = 0; t <= type; ++t)
                    sum += node.m_auCounts[t];
                return sum;
            }();
            if (at < end)
            {
                CGrassRecord& record = node.m_aRecords[size_t(at++)];
                record.m_fX = tree.m_Matrix.m_af[12];
                record.m_fY = tree.m_Matrix.m_af[13];
                record.m_fZ = tree.m_Matrix.m_af[14];
                record.m_fWidth = tree.m_Matrix.m_af[0];
                record.m_fHeight = tree.m_Matrix.m_af[5];
                // A shade that is no number reads as black, as one below 0 does.
                const float level = std::trunc(tree.m_fShade * 255.0f);
                // A shade of 0.5 gives 127 and the colour 0x7F7F7F. The top byte stays 0, because
                // DrawLeaf puts the alpha there.
                const uint32_t grey = level >= 255.0f ? 255u : (level > 0.0f ? uint32_t(level) : 0u);
                record.m_uColour = grey | (grey << 8) | (grey << 16);
            }
            return true;
        });
        // The box may have been stretched by grass that has just left the cell.
        cell.RecomputeBox();
    }
}

// --- Chunks --------------------------------------------------------------------------------------

void CGrassField::SaveData(FILE* file)
{
    // A field without grass writes neither chunk.
    if (m_iTypeCount == 0 || m_aNodes.empty())
        return;
    // The tree chunk has to come before the waves, since ChunkHandler sizes and stores the waves
    // by the type count that the tree chunk sets.
    BeginChunk(file, ChunkTree);
    WriteF32(file, m_fOriginX);
    WriteF32(file, m_fOriginZ);
    WriteF32(file, m_fExtent);
    WriteF32(file, m_fCellSize);
    WriteF32(file, m_fStoredMargin);
    WriteF32(file, m_fFadeBase);
    WriteS32(file, m_iTypeCount);
    for (int t = 0; t < m_iTypeCount; ++t)
    {
        WriteF32(file, m_aTypes[size_t(t)].m_fRangeFactor);
        WriteZString(file, m_aTypes[size_t(t)].m_sName);
    }
    uint8_t record[CGrassRecord::Size];
    for (int i = FirstLeaf(); i < m_iNodeCount; ++i)
    {
        const CGrassNode& node = m_aNodes[size_t(i)];
        WriteF32(file, node.m_fMinY);
        WriteF32(file, node.m_fMaxY);
        for (int t = 0; t < m_iTypeCount; ++t)
            WriteU16(file, node.m_auCounts[t]);
        // No record total is written; the reader gets it by adding up the counts above. The
        // records must therefore be in type order and match those counts.
        for (const CGrassRecord& grass : node.m_aRecords)
        {
            WriteF32LE(record, grass.m_fX);
            WriteF32LE(record + 4, grass.m_fY);
            WriteF32LE(record + 8, grass.m_fZ);
            WriteF32LE(record + 12, grass.m_fWidth);
            WriteF32LE(record + 16, grass.m_fHeight);
            WriteU32LE(record + 20, grass.m_uColour);
            LandscapeFile::WriteBytes(file, record, sizeof record);
        }
    }
    EndChunk(file, ChunkTree);
    BeginChunk(file, ChunkWaves);
    uint8_t waves[32];
    for (int t = 0; t < m_iTypeCount; ++t)
    {
        WriteWaves(m_aTypes[size_t(t)], waves);
        LandscapeFile::WriteBytes(file, waves, sizeof waves);
    }
    EndChunk(file, ChunkWaves);
}

// A grass chunk is reported as handled even when its content is refused, so bad grass only costs
// the grass. Other ids go to the base class.
bool CGrassField::ChunkHandler(FILE* file, uint16_t id, int size)
{
    if (id == ChunkWaves)
    {
        std::vector<uint8_t> payload;
        // Expects 32 bytes, eight floats, for each type already read from the tree chunk.
        if (!LandscapeFile::ReadRecords(file, size, m_iTypeCount, 32, "CGrassField::ChunkHandler", "grass waves",
                                        "grass types", payload))
            return true;
        for (int t = 0; t < m_iTypeCount; ++t)
            ReadWaves(m_aTypes[size_t(t)], payload.data() + 32 * size_t(t));
        return true;
    }
    if (id != ChunkTree)
        return CSerializableObject::ChunkHandler(file, id, size);

    const std::vector<uint8_t> payload = LandscapeFile::ReadPayload(file, size);
    CByteReader reader(payload);
    const float originX = reader.ReadF32(), originZ = reader.ReadF32();
    const float extent = reader.ReadF32(), cell = reader.ReadF32();
    const float margin = reader.ReadF32();
    m_fFadeBase = reader.ReadF32();
    const int32_t types = reader.ReadS32();
    // Leaves the field with no nodes and no types, the state in which Render and SaveData do
    // nothing. Its result is the handler's own, so a caller just returns it.
    auto refuse = [this](const char* what) {
        CrashLogPrintf("[CGrassField::ChunkHandler] ERROR: %s - no grass\n", what);
        m_aNodes.clear();
        for (CGrassType& type : m_aTypes)
            LandscapeFile::ReleaseTexture(type.m_pTexture);
        m_iTypeCount = 0;
        return true;
    };
    // The header is read in one go and tested here, before Setup takes any size from it.
    if (reader.Failed())
        return refuse("the grass chunk ends in its header");
    // The count comes from the file and indexes m_aTypes and each node's counts, so it must be
    // bounded first.
    if (types < 0 || types > MaxTypes)
        return refuse("the grass chunk names more than 10 grass types");
    if (!Setup(cell, extent, originX, originZ, margin))
        return refuse("the grass chunk's quadtree cannot be made");
    m_fLargestFade = -1e30f;
    m_iTypeCount = 0;
    for (int t = 0; t < types; ++t)
    {
        CGrassType& type = m_aTypes[size_t(t)];
        type.m_fRangeFactor = reader.ReadF32();
        type.m_sName = LandscapeFile::ReadZText(reader, reader.Remaining());
        if (reader.Failed())
            return refuse("the grass chunk ends in its types");
        // A field that is read again still holds the texture of its earlier type, which has to be
        // released before the pointer is replaced.
        LandscapeFile::ReleaseTexture(type.m_pTexture);
        type.m_pTexture = CTrees::LoadGrassTexture(type.m_sName);
        SetTypeFade(type);
        // Counted one at a time, so m_iTypeCount covers only types that are completely loaded.
        ++m_iTypeCount;
    }
    float largestHalfWidth = 0.0f;
    for (int i = FirstLeaf(); i < m_iNodeCount; ++i)
    {
        CGrassNode& node = m_aNodes[size_t(i)];
        node.m_fMinY = reader.ReadF32();
        node.m_fMaxY = reader.ReadF32();
        size_t total = 0;
        for (int t = 0; t < types; ++t)
        {
            node.m_auCounts[t] = reader.ReadU16();
            total += node.m_auCounts[t];
        }
        // Compares the size of the records with the bytes left before making room for them, so a
        // damaged count cannot cause a large allocation or a read past the payload.
        if (reader.Failed() || total * CGrassRecord::Size > reader.Remaining())
            return refuse("a grass node holds more records than its chunk");
        node.m_aRecords.resize(total);
        float lowest = 1e30f, highest = -1e30f;
        for (CGrassRecord& grass : node.m_aRecords)
        {
            grass.m_fX = reader.ReadF32();
            grass.m_fY = reader.ReadF32();
            grass.m_fZ = reader.ReadF32();
            grass.m_fWidth = reader.ReadF32();
            grass.m_fHeight = reader.ReadF32();
            grass.m_uColour = reader.ReadU32();
            // The drawn quad reaches one width to either side of its position, so the stored width
            // is half the full one. The absolute value lets a mirrored, negative width count too.
            largestHalfWidth = std::max(largestHalfWidth, std::fabs(grass.m_fWidth));
            lowest = std::min(lowest, grass.m_fY);
            highest = std::max(highest, grass.m_fY + grass.m_fHeight);
        }
        // The bounds from the file give way to those of the records themselves. A node without
        // records is not marked as having content, so its stored bounds are never merged or
        // tested.
        if (total > 0)
        {
            node.m_fMinY = lowest;
            node.m_fMaxY = highest;
            node.m_bContent = true;
        }
    }
    // The widest blade is all that can stick out of a cell, so this replaces the margin passed to
    // Setup for culling; m_fStoredMargin still holds the file's value.
    m_fMargin = largestHalfWidth;
    PropagateBounds();
    return true;
}

// --- Drawing -------------------------------------------------------------------------------------

int CGrassField::FadeAlpha(const CGrassType& type, float d2)
{
    // Out of range. -1 tells DrawLeaf to skip the blade, unlike an alpha of 0, which is still
    // drawn.
    if (d2 > type.m_fFadeSquared)
        return -1;
    // The fade is linear in the squared distance. With a range of 100, a blade 50 units away has
    // (10000 - 2500) / 10000 * 255 = 191.25, so 191.
    return int(std::clamp(std::trunc((type.m_fFadeSquared - d2) * type.m_fInverseFade * 255.0f), 0.0f, 255.0f));
}

// Draws the field for the current camera. It swaps in a culling frustum of its own for the walk
// and must put the previous one back, so nothing between the two calls may return early.
void CGrassField::Render()
{
    const CViewFrustum* camera = GetCurrentCamera();
    if (m_aNodes.empty() || m_iTypeCount == 0 || !camera)
        return;
    if (const CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer))
        m_fRunningTime = timer->RunningTime();
    if (int32_t* count = m_aVariables[VarCount].IntValue())
        *count = 0;
    m_iQuadsDrawn = 0;
    const CViewFrustum* previousCulling = GetCullingFrustum();
    m_CullFrustum = *camera;
    // Same view, but the far plane sits at the largest fade range: nodes beyond it hold only
    // blades that FadeAlpha would drop.
    m_CullFrustum.SetFrustum(camera->GetLeft(), camera->GetRight(), camera->GetBottom(), camera->GetTop(),
                             camera->GetNear(), m_fLargestFade);
    SetCullingFrustum(&m_CullFrustum);
    const int64_t start = LandscapeFile::Counter();

    const CMatrix4& view = camera->GetCurrentWorldMatrix();
    const CVector3 up = view.GetRow(1);
    // When the view's up axis is nearly horizontal, as when looking straight down, no grass is
    // drawn, but the timing and the restoring of the frustum below still run.
    if (std::fabs(up.y) > 0.001f)
    {
        m_vCamera = view.GetPosition();
        // Top-left, bottom-left, bottom-right, top-right.
        static const float Corners[4][2] = {{-1, 1}, {-1, 0}, {1, 0}, {1, 1}};
        // Worked out once per view and shared by every blade. The heights run from 0 to 1, so a
        // blade stands on its position instead of being centred on it.
        LandscapeFile::FacingOffsets(view, Corners, m_avOffsets);
        PrepareDrawBuffers();

        BeginSceneDrawing();
        SetSceneState(GrassState, 3);
        DisableSceneUnits(1);
        WalkNode(0, m_fOriginX, m_fOriginZ, m_fExtent, true);
    }

    if (float* ms = m_aVariables[VarMs].FloatValue())
        *ms += LandscapeFile::MillisecondsSince(start);
    SetCullingFrustum(previousCulling);
}

// Visits the nodes that have content and may be visible. x0 and z0 are the low corner of the
// node's square and size is its side; they are passed down because the nodes do not store them.
void CGrassField::WalkNode(int index, float x0, float z0, float size, bool test)
{
    const CGrassNode& node = m_aNodes[size_t(index)];
    if (!node.m_bContent)
        return;
    // Also the result for a node that is not tested, so its children go untested in turn.
    int result = eFrustumInside;
    if (test)
    {
        // Blades are filed by position and can reach over the edge of their square, so the box is
        // widened sideways by the margin. The height needs none, as the bounds already include the
        // blades' tops.
        const CBox box = {{x0 - m_fMargin, node.m_fMinY, z0 - m_fMargin},
                          {x0 + size + m_fMargin, node.m_fMaxY, z0 + size + m_fMargin}};
        result = OcclusionTest() ? OcclusionTestBox(box) : FrustumTestBox(box);
        if (result == eFrustumOutside)
            return;
    }
    if (index >= m_iLeafThreshold || index * 4 + 4 >= m_iNodeCount)
    {
        DrawLeaf(node);
        return;
    }
    const float half = size * 0.5f;
    // A box wholly inside the frustum contains its children's boxes' squares, so only a partly
    // visible node has its children tested.
    const bool inside = result == eFrustumInside;
    // Children: 4i + 1 (x low, z high), 4i + 2 (x high, z high), 4i + 3 (x low, z low), 4i + 4.
    WalkNode(4 * index + 1, x0, z0 + half, half, !inside);
    WalkNode(4 * index + 2, x0 + half, z0 + half, half, !inside);
    WalkNode(4 * index + 3, x0, z0, half, !inside);
    WalkNode(4 * index + 4, x0 + half, z0, half, !inside);
}

// Draws a node's records with one call per grass type, as each type has its own texture. The
// shared buffers are refilled for every type, so a batch must be drawn before the next one starts.
void CGrassField::DrawLeaf(const CGrassNode& node)
{
    size_t first = 0;
    int examined = 0;
    for (int t = 0; t < m_iTypeCount; ++t)
    {
        const int count = node.m_auCounts[t];
        if (count == 0)
            continue;
        const CGrassType& type = m_aTypes[size_t(t)];
        SSceneUnit unit;
        unit.m_pTexture = type.m_pTexture;
        unit.m_bClamp = true;
        SetSceneUnit(0, unit);
        int phases[4];
        // The first four wave values are speeds in table steps per unit of time: a speed of 100 at
        // time 2.5 gives phase 250.
        for (int i = 0; i < 4; ++i)
            phases[i] = TruncatedInt(type.m_afWaves[i] * m_fRunningTime);
        int vertices = 0;
        for (int r = 0; r < count && vertices < VertexBudget; ++r)
        {
            const CGrassRecord& grass = node.m_aRecords[first + size_t(r)];
            ++examined;
            const float dx = grass.m_fX - m_vCamera.x, dy = grass.m_fY - m_vCamera.y, dz = grass.m_fZ - m_vCamera.z;
            const int alpha = FadeAlpha(type, dx * dx + dy * dy + dz * dz);
            // A blade out of range counts as examined but takes no vertices, so the buffers stay
            // packed.
            if (alpha < 0)
                continue;
            // The alpha takes the top byte: 191 with the grey 0x7F7F7F gives 0xBF7F7F7F.
            const uint32_t colour = (grass.m_uColour & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
            for (int k = 0; k < 4; ++k)
            {
                float* p = &m_afPositions[size_t(vertices + k) * 3];
                p[0] = grass.m_fX + grass.m_fWidth * m_avOffsets[k].x;
                p[1] = grass.m_fY + grass.m_fHeight * m_avOffsets[k].y;
                p[2] = grass.m_fZ + grass.m_fWidth * m_avOffsets[k].z;
                uint8_t* c = &m_auColours[size_t(vertices + k) * 4];
                // Split by shifts, so the byte order in the buffer does not depend on the machine.
                c[0] = uint8_t(colour);
                c[1] = uint8_t(colour >> 8);
                c[2] = uint8_t(colour >> 16);
                c[3] = uint8_t(colour >> 24);
            }
            // The position shifts the phase, so blades in different places sway out of step.
            const int32_t n = TruncatedInt(grass.m_fX + grass.m_fZ);
            // The mask wraps the sum into the table and works for negative sums too: -1 becomes
            // entry 511.
            auto sine = [&](int phase) { return m_afSine[uint32_t(n + phase) & 511u]; };
            // Vertex 3, the top-right corner, moves along x by two waves whose strengths are
            // values 4 and 5. The bottom corners are left alone, so the foot of the blade stays
            // put.
            m_afPositions[size_t(vertices + 3) * 3] +=
                type.m_afWaves[4] * sine(phases[0]) + type.m_afWaves[5] * sine(phases[1]);
            // Vertex 0, the top-left corner, has two waves of its own, so the top edge can stretch
            // as well as sway.
            m_afPositions[size_t(vertices) * 3] += type.m_afWaves[6] * sine(phases[2]) + type.m_afWaves[7] * sine(phases[3]);
            vertices += 4;
        }
        // Moves on by the full count, not by the blades drawn, since the next type's records start
        // there even if the loop stopped early.
        first += size_t(count);
        if (vertices == 0)
            continue;
        SSceneArrays arrays;
        arrays.m_pPositions = m_afPositions.data();
        arrays.m_pShortTexCoords = m_aiCoords.data();
        arrays.m_pColours = m_auColours.data();
        DrawSceneArrays(arrays, eSceneQuads, 0, vertices);
        m_iQuadsDrawn += vertices / 4;
    }
    // Adds the records looked at, in or out of range, to the total that Render sets to 0;
    // m_iQuadsDrawn counts only what was drawn.
    if (int32_t* count = m_aVariables[VarCount].IntValue())
        *count += examined;
}
