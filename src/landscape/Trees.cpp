// The forest: types, the placement script and grid, the level-file chunks, traces and
// collision. Drawing and billboards are in TreesRender.cpp.
#include "landscape/Trees.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "core/ScriptParser.h"
#include "landscape/LandscapeFile.h"
#include "landscape/Terrain.h"
#include "physics/Physics.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Radians to degrees as the placement scripts have always been read (not 57.29578).
constexpr float ScriptDegrees = 57.21733f;
// Matches what the ReadLegacy lambda consumes: three floats of position, then scale, turn, type,
// squared size and the no-collision word, 8 fields of 4 bytes. ReadPlacement bounds the cell
// counts with it, so it must change together with the lambda.
constexpr size_t LegacyRecordSize = 32;
// The 128-byte name plus 4 bytes of flags and 4 of range factor, 136 bytes, as SaveData writes
// each type after the cells.
constexpr size_t TypeRecordSize = CTreeType::NameSize + 8;

int32_t CommandToggleLists(std::span<const CConsoleParam>)
{
    CTrees::DisplayLists() = !CTrees::DisplayLists();
    ConsolePrintf("Display lists for trees are now %s\n", CTrees::DisplayLists() ? "on" : "off");
    return ConsoleCommandDone;
}

int32_t CommandToggleTreeOcclusion(std::span<const CConsoleParam>)
{
    CTrees::OcclusionTest() = !CTrees::OcclusionTest();
    return ConsoleCommandDone;
}

// A missing parameter reads as 0, so a short Position line puts the tree at 0 on that axis instead
// of failing.
float ScriptFloat(const CScriptKeyword* key, size_t index)
{
    const CScriptParam* param = key->GetParam(index);
    return param ? param->GetFloat() : 0.0f;
}

// One NaN or infinity among the matrix values is enough to refuse it. Both the script and the
// chunk readers use this test to keep such trees out of the grid.
bool IsFinite(const CMatrix4& matrix)
{
    for (float value : matrix.m_af)
        if (!std::isfinite(value))
            return false;
    return true;
}

// The matrix of a placed tree: translated, turned about the vertical axis, scaled.
CMatrix4 PlacementMatrix(const CVector3& position, float degrees, float scale)
{
    // Each step is multiplied onto the running matrix, which is both an operand and the result.
    // The order matters: with the translation first and the scale last, the position is neither
    // turned nor scaled.
    CMatrix4 matrix = IdentityMatrix, step;
    CMathDispatch::Translation(&step, position.x, position.y, position.z);
    CMathDispatch::Multiply(&matrix, &matrix, &step);
    step = IdentityMatrix;
    CMathDispatch::Rotation(&step, degrees, 0.0f, 1.0f, 0.0f);
    CMathDispatch::Multiply(&matrix, &matrix, &step);
    CMathDispatch::Scale(&step, scale, scale, scale);
    CMathDispatch::Multiply(&matrix, &matrix, &step);
    return matrix;
}

float LargestExtent(const CBox& box)
{
    const CVector3 extent = box.m_vMax.Subtract(box.m_vMin);
    return std::max({extent.x, extent.y, extent.z});
}
} // namespace

// --- Instances and the grid --------------------------------------------------------------------

void CTreeInstance::Read(const uint8_t* bytes)
{
    // The record is 16 matrix floats in bytes 0 to 63, then type at 64, size at 68, shade at 72
    // and flags at 76, which makes 80 bytes. The caller must supply all of them, as nothing is
    // checked here.
    for (int i = 0; i < 16; ++i)
        m_Matrix.m_af[i] = ReadF32LE(bytes + 4 * i);
    m_iType = ReadS32LE(bytes + 64);
    m_fSize = ReadF32LE(bytes + 68);
    m_fShade = ReadF32LE(bytes + 72);
    m_iFlags = ReadS32LE(bytes + 76);
}

// The mirror of Read, with the same offsets; a change to one needs the same change in the other,
// or saved levels no longer load.
void CTreeInstance::Write(uint8_t* bytes) const
{
    for (int i = 0; i < 16; ++i)
        WriteF32LE(bytes + 4 * i, m_Matrix.m_af[i]);
    WriteU32LE(bytes + 64, uint32_t(m_iType));
    WriteF32LE(bytes + 68, m_fSize);
    WriteF32LE(bytes + 72, m_fShade);
    WriteU32LE(bytes + 76, uint32_t(m_iFlags));
}

CBox CTreeInstance::WorldBox() const
{
    // m_fSize is the mesh's extent before scaling, and the matrix brings in the scale. A size of
    // 10 under a scale of 2 and no turn gives a box 20 wide and 20 high, standing on the tree's
    // position.
    const float half = m_fSize * 0.5f;
    const CBox local = {{-half, 0.0f, -half}, {half, m_fSize, half}};
    CBox world;
    local.TransformByMatrix(m_Matrix, world);
    return world;
}

// Only widens the box, which is enough when a tree is added. After trees are removed or their
// sizes change, RecomputeBox has to be used.
void CTreeCell::Grow(const CBox& box)
{
    m_Box.m_vMin = {std::min(m_Box.m_vMin.x, box.m_vMin.x), std::min(m_Box.m_vMin.y, box.m_vMin.y),
                    std::min(m_Box.m_vMin.z, box.m_vMin.z)};
    m_Box.m_vMax = {std::max(m_Box.m_vMax.x, box.m_vMax.x), std::max(m_Box.m_vMax.y, box.m_vMax.y),
                    std::max(m_Box.m_vMax.z, box.m_vMax.z)};
}

void CTreeCell::RecomputeBox()
{
    // The box starts inside out, so the first Grow takes over that tree's box whole. A cell
    // without trees keeps the inverted box.
    m_Box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const CTreeInstance& tree : m_aInstances)
        Grow(tree.WorldBox());
}

// Sizing replaces every cell, so the trees already placed are lost; it has to come before the
// placing.
void CTreeGrid::Size(float extentX, float extentZ)
{
    m_fOriginX = 0.0f;
    m_fOriginZ = 0.0f;
    m_fCellSizeX = m_fCellSizeZ = 2000.0f;
    m_fInverseX = m_fInverseZ = 0.0005f;
    // A level of a million units is 500 cells a side; more is no level this grid serves.
    auto cells = [](float extent) {
        // An extent of 5000 gives 2.5, floored to 2, plus 1: three cells, the last one only partly
        // covered. The extra cell also keeps a point exactly on the far edge inside the grid, and
        // an extent of 0 still gets one cell.
        const float count = std::floor(std::fabs(extent) * 0.0005f) + 1.0f;
        // The clamp comes before the cast because converting a float too large for the integer is
        // undefined. A NaN or infinite extent falls back to one cell.
        return std::isfinite(count) ? int32_t(std::clamp(count, 1.0f, 1024.0f)) : 1;
    };
    m_iCellsX = cells(extentX);
    m_iCellsZ = cells(extentZ);
    m_aCells.assign(size_t(m_iCellsX) * size_t(m_iCellsZ), CTreeCell());
}

CTreeCell* CTreeGrid::CellAt(float x, float z)
{
    // Before the origin is off the grid, not in its first cell.
    const float column = (x - m_fOriginX) * m_fInverseX;
    const float row = (z - m_fOriginZ) * m_fInverseZ;
    // The test is on the floats, before the cast: -0.5 would truncate to column 0. It is written
    // as a negation so that a NaN coordinate, which fails every comparison, also gives null.
    if (!(column >= 0.0f && column < float(m_iCellsX) && row >= 0.0f && row < float(m_iCellsZ)))
        return nullptr;
    return &Cell(int(column), int(row));
}

// With 5 columns from origin 0, x from 4100 to 6300 gives indices 2 and 3, widened by the margin
// to columns 1 to 4. A span wholly off the grid still yields the nearest edge cells rather than an
// empty range, so callers must test the trees themselves.
bool CTreeGrid::Range(float x0, float x1, float z0, float z1, int& c0, int& c1, int& r0, int& r1) const
{
    // The four outputs are left unset here, so a caller must not use them after false.
    if (m_iCellsX <= 0 || m_iCellsZ <= 0)
        return false;
    // Brings a cell coordinate into -1 .. count before it becomes an integer, since casting a huge
    // float is undefined. The negated comparison sends NaN to -1 as well.
    auto index = [](float value, int count) {
        if (!(value > -2.0f))
            return -1;
        return int(std::min(std::trunc(value), float(count)));
    };
    c0 = std::clamp(index((std::min(x0, x1) - m_fOriginX) * m_fInverseX, m_iCellsX) - 1, 0, m_iCellsX - 1);
    c1 = std::clamp(index((std::max(x0, x1) - m_fOriginX) * m_fInverseX, m_iCellsX) + 1, 0, m_iCellsX - 1);
    r0 = std::clamp(index((std::min(z0, z1) - m_fOriginZ) * m_fInverseZ, m_iCellsZ) - 1, 0, m_iCellsZ - 1);
    r1 = std::clamp(index((std::max(z0, z1) - m_fOriginZ) * m_fInverseZ, m_iCellsZ) + 1, 0, m_iCellsZ - 1);
    return true;
}

// --- Construction --------------------------------------------------------------------------------

bool& CTrees::DisplayLists()
{
    // One static shared by all forests, returned by reference so that the console command can flip
    // it in place.
    static bool on = false;
    return on;
}

bool& CTrees::OcclusionTest()
{
    static bool on = false;
    return on;
}

void CTrees::Construct()
{
    // The table has a fixed length and is never reallocated, so a reference from GetType stays
    // valid while more types are added.
    m_pTypes = std::make_unique<std::array<CTreeType, MaxTypes>>();
    CConsole& console = CConsole::Instance();
    // The commands act on the process-wide switches, so they are registered once; a later forest
    // finds the first name and skips both.
    if (!console.FindCommand("toggletreelists"))
    {
        console.RegisterCommand(&CommandToggleLists, "toggletreelists");
        console.RegisterCommand(&CommandToggleTreeOcclusion, "tgTreeOC");
    }
    console.SelectGroup("TREES & GRASS");
    m_aVariables[VarMs].Define("tree ms", EConsoleType::Float, "0.0", true, true);
    m_aVariables[VarTrees].Define("num trees", EConsoleType::Int, "0", true, false);
    m_aVariables[VarFaces].Watch("tree faces", &m_iFaces, true, false);
}

// The buffers grow to the most trees one query or view has met (at most MaxCandidates) and are
// kept, so no frame allocates once they have grown: made whole with every tree set, they cost
// two megabytes filled even for a set that is only read or saved (the editor, a tool).
void CTrees::AddCandidate(CTreeInstance& tree)
{
    // The buffer grows 256, 512, 1024 and so on up to MaxCandidates. At that limit it grows no
    // further, so the caller has to check the count before adding, as CollectCandidates does.
    if (size_t(m_iCandidateCount) == m_aCandidates.size())
        m_aCandidates.resize(std::min(std::max<size_t>(m_aCandidates.size() * 2, 256), size_t(MaxCandidates)));
    m_aCandidates[size_t(m_iCandidateCount++)] = {&tree, 0};
}

CTrees::CTrees(CLandscapeLevel* level) : m_pLevel(level)
{
    m_iTypeId = EngineTypeTrees;
    Construct();
    SizeGridFromLevel();
}

CTrees::CTrees(CLandscapeLevel* level, const char* fileName) : m_pLevel(level)
{
    m_iTypeId = EngineTypeTrees;
    m_sFileName = fileName ? fileName : "";
    Construct();
    // Construct has to run first, because reading the script fills the type table it allocates.
    ReadScript(m_sFileName.c_str());
}

CTrees::~CTrees()
{
    // Goes over all 32 slots rather than the used ones; a slot that was never filled holds null
    // pointers and zero lists.
    for (int i = 0; i < MaxTypes; ++i)
        ReleaseType((*m_pTypes)[size_t(i)]);
}

// Returns a slot to its empty state and can be repeated, since the mesh pointers and lists are
// cleared after release. The name, flags and range factor stay; AddType overwrites them when it
// reuses the slot.
void CTrees::ReleaseType(CTreeType& type)
{
    for (CMesh3DA*& mesh : type.m_apMeshes)
    {
        ReleaseSceneMesh(mesh);
        mesh = nullptr;
    }
    // List numbers mean something only in the context that made them. After a context change the
    // same numbers may belong to other lists, so they are then just forgotten by the loop below.
    if (type.m_uListGeneration == GetContextGeneration())
        for (uint32_t& list : type.m_auDisplayLists)
            DeleteSceneList(list);
    for (uint32_t& list : type.m_auDisplayLists)
        list = 0;
    LandscapeFile::ReleaseTexture(type.m_pBillboardTexture);
    LandscapeFile::ReleaseTexture(type.m_pGrassTexture);
    type.m_pBillboardImage.reset();
    type.m_bBillboardsLoaded = false;
    type.m_iMeshCount = 0;
}

// The terrain's extent comes first, then the level's own grid. Without a level both extents stay 0
// and the grid is a single cell.
void CTrees::SizeGridFromLevel()
{
    float x = 0.0f, z = 0.0f;
    if (CTerrain* terrain = m_pLevel ? m_pLevel->GetTerrain() : nullptr)
    {
        x = terrain->GetExtent().x;
        z = terrain->GetExtent().z;
    }
    else if (m_pLevel)
        m_pLevel->GetGridExtent(x, z);
    m_Grid.Size(x, z);
}

// Searches only the slots in use, so a name left in a released slot is not found.
int CTrees::FindType(const std::string& name) const
{
    for (int i = 0; i < m_iTypeCount; ++i)
        if (CompareNoCase((*m_pTypes)[size_t(i)].m_sName.c_str(), name.c_str()) == 0)
            return i;
    return -1;
}

// Gives back the index of the new slot, or -1 when all 32 are taken. It only reserves and labels
// the slot; meshes and textures are loaded by the caller.
int CTrees::AddType(const std::string& name, int32_t flags, float rangeFactor)
{
    if (m_iTypeCount >= MaxTypes)
        return -1;
    CTreeType& type = (*m_pTypes)[size_t(m_iTypeCount)];
    // Frees whatever an earlier load may have left in the slot before it is labelled anew.
    ReleaseType(type);
    type.m_sName = name.substr(0, CTreeType::NameSize);
    type.m_iFlags = flags;
    type.m_fRangeFactor = rangeFactor;
    return m_iTypeCount++;
}

int CTrees::CountInstances() const
{
    int count = 0;
    for (const CTreeCell& cell : m_Grid.m_aCells)
        count += int(cell.m_aInstances.size());
    return count;
}

// Writes straight over the mesh pointers, so the slot must have been released before, as AddType
// does.
bool CTrees::LoadTreeType(CTreeType& type, const char* fileName)
{
    const std::string name = std::string(fileName ? fileName : "").substr(0, CTreeType::NameSize);
    type.m_sName = name;
    CMesh3DA* mesh = LoadSceneMesh(name);
    if (!mesh)
    {
        ConsolePrintf("ERROR: no tree %s\n", name.c_str());
        return false;
    }
    type.m_apMeshes[0] = mesh;
    type.m_iMeshCount = 1;
    const size_t dot = name.rfind('.');
    // "oak.3da" gives the stem "oak", and so "oak_1.3da" and "oak_2.3da" as the coarser meshes. A
    // name without a dot is used whole.
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    for (int n = 1; n <= 2; ++n)
    {
        const std::string coarser = stem + "_" + std::to_string(n) + ".3da";
        if (!CFileSystem::Exists(coarser))
            continue;
        // Meshes are packed without gaps: if only the "_2" file exists, it becomes level 1. A
        // coarser mesh that fails to load is passed over and the type remains usable.
        if (CMesh3DA* level = LoadSceneMesh(coarser))
            type.m_apMeshes[type.m_iMeshCount++] = level;
    }
    for (int i = 0; i < type.m_iMeshCount; ++i)
        BuildSceneMeshBatches(*type.m_apMeshes[i]);
    // The result is not passed on: a type without billboards still counts as loaded.
    LoadBilboards(type, name.c_str());
    return true;
}

// --- The placement script ------------------------------------------------------------------------

void CTrees::ReadScript(const char* fileName)
{
    std::unique_ptr<CScriptKeyword> script = ParseScriptFile(fileName);
    CTerrain* terrain = m_pLevel ? m_pLevel->GetTerrain() : nullptr;
    // Heights, shades and the grid's size all come from the terrain, so without an initialised one
    // nothing can be placed. Dropping the script sends this case down the same failure path as an
    // unreadable file.
    if (script && (!terrain || !terrain->IsInitialised()))
    {
        CrashLogPrintf("[CTrees] ERROR: trees of %s need the level's terrain - not loaded\n", fileName);
        script.reset();
    }
    if (!script)
    {
        // This mark makes TraceSegment, GatherCollision and EraseTreesOnSegment return at once,
        // and IsLoaded report false.
        m_iNotLoaded = 1;
        return;
    }
    // Done before the first object, since ReadObject looks up its cell in this grid and Size would
    // discard trees placed earlier.
    m_Grid.Size(std::fabs(terrain->GetExtent().x), std::fabs(terrain->GetExtent().z));
    int refused = 0;
    for (const CScriptKeyword* key = script.get(); key; key = key->m_pNext)
        if (key->IsNamed("Object") && !ReadObject(key->m_pChildren, fileName, *terrain))
            ++refused;
    if (refused)
        CrashLogPrintf("[CTrees] WARNING: %d trees of %s are off the terrain or of a 33rd type - not placed\n",
                       refused, fileName);
}

// Reads one Object block into a tree and puts it in its cell. The keywords may come in any order,
// because the matrix is built after the loop. False means the tree was not placed; the script
// carries on with the next one.
bool CTrees::ReadObject(const CScriptKeyword* block, const char* fileName, CTerrain& terrain)
{
    CTreeInstance tree;
    CVector3 position = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f, degrees = 0.0f;
    for (const CScriptKeyword* key = block; key; key = key->m_pNext)
    {
        if (key->IsNamed("FileName"))
        {
            const CScriptParam* param = key->GetParam(0);
            if (!param || !param->IsString())
                continue;
            std::string name = *param->GetText();
            // Macros are expanded before the search, so the table is searched and filled with the
            // expanded name.
            LandscapeFile::ExpandMacros(name);
            int type = FindType(name);
            if (type < 0)
            {
                type = AddType(name, 0, 1.0f);
                if (type < 0)
                    return false;
                // Loaded once, when the name is first met. If the mesh is missing the type keeps
                // its slot, so later trees of that name find it and do not try the file again.
                LoadTreeType(GetType(type), name.c_str());
            }
            tree.m_iType = type;
            const CTreeType& record = GetType(type);
            tree.m_fSize = record.m_apMeshes[0] ? LargestExtent(GetSceneMeshBox(*record.m_apMeshes[0])) : 0.0f;
        }
        else if (key->IsNamed("Position"))
        {
            position.x = ScriptFloat(key, 0);
            position.z = ScriptFloat(key, 2);
            // The script's own height, parameter 1, is ignored; trees stand on the terrain at
            // their x and z.
            position.y = terrain.GetHeight(position.x, position.z, nullptr, 0);
        }
        else if (key->IsNamed("Scale"))
            scale = ScriptFloat(key, 0);
        else if (key->IsNamed("Rotation"))
        {
            // The angle is in radians: 1.5 becomes about 85.83 degrees. The second parameter
            // serves only for its sign, and a negative one turns the tree the other way.
            degrees = ScriptFloat(key, 0) * ScriptDegrees;
            const CScriptParam* sign = key->GetParam(1);
            if (sign && sign->IsFloat() && sign->GetFloat() < 0.0f)
                degrees = -degrees;
        }
        else if (key->IsNamed("NoCollision"))
            tree.m_iFlags |= CTreeInstance::FlagNoCollision;
    }
    (void)fileName;
    tree.m_Matrix = PlacementMatrix(position, degrees, scale);
    tree.m_fShade = terrain.ShadeAt(position.x, position.z);
    CTreeCell* cell = m_Grid.CellAt(position.x, position.z);
    if (!cell || !IsFinite(tree.m_Matrix))
        return false;
    cell->m_aInstances.push_back(tree);
    // The cell's box must cover the new tree; growing it is enough, as nothing has been removed.
    cell->Grow(tree.WorldBox());
    return true;
}

// --- Chunks --------------------------------------------------------------------------------------

void CTrees::SaveData(FILE* file)
{
    uint8_t record[CTreeInstance::RecordSize];
    // The grid chunk is a 32-byte header of six floats and two counts, then for each cell its tree
    // count and records, then the type count and type records. Cells go out in m_aCells order, row
    // by row, and ReadPlacement depends on exactly this sequence.
    BeginChunk(file, ChunkGrid);
    WriteF32(file, m_Grid.m_fOriginX);
    WriteF32(file, m_Grid.m_fOriginZ);
    WriteF32(file, m_Grid.m_fCellSizeX);
    WriteF32(file, m_Grid.m_fCellSizeZ);
    WriteF32(file, m_Grid.m_fInverseX);
    WriteF32(file, m_Grid.m_fInverseZ);
    WriteS32(file, m_Grid.m_iCellsX);
    WriteS32(file, m_Grid.m_iCellsZ);
    for (const CTreeCell& cell : m_Grid.m_aCells)
    {
        WriteS32(file, int32_t(cell.m_aInstances.size()));
        for (const CTreeInstance& tree : cell.m_aInstances)
        {
            tree.Write(record);
            LandscapeFile::WriteBytes(file, record, sizeof record);
        }
    }
    WriteS32(file, m_iTypeCount);
    for (int i = 0; i < m_iTypeCount; ++i)
    {
        const CTreeType& type = GetType(i);
        uint8_t name[CTreeType::NameSize];
        // The name fills a fixed 128-byte field, so that the type records have one length and the
        // reader can check their total before reading them.
        LandscapeFile::WriteFixedText(name, sizeof name, type.m_sName);
        LandscapeFile::WriteBytes(file, name, sizeof name);
        WriteS32(file, type.m_iFlags);
        WriteF32(file, type.m_fRangeFactor);
    }
    EndChunk(file, ChunkGrid);

    BeginChunk(file, ChunkParameters);
    WriteF32(file, m_fVisibilityRange);
    WriteF32(file, m_fReserved);
    WriteF32(file, m_fLODFactor);
    EndChunk(file, ChunkParameters);

    BeginChunk(file, ChunkGrass);
    // 32 bytes per type with no count in front. The reader takes the count from the type table, so
    // this chunk has to follow the grid chunk.
    for (int i = 0; i < m_iTypeCount; ++i)
        LandscapeFile::WriteBytes(file, GetType(i).m_auGrassParameters, 32);
    EndChunk(file, ChunkGrass);
}

// The chunks it knows return true even when their contents are refused; the error is logged and
// the previous values stay. Other ids go to the base class.
bool CTrees::ChunkHandler(FILE* file, uint16_t id, int size)
{
    switch (id)
    {
    case ChunkGrid:
    {
        const int64_t start = LandscapeFile::Counter();
        ReadGrid(LandscapeFile::ReadPayload(file, size));
        CrashLogNotePrintf("Czas ladowania drzew = %f\n", double(LandscapeFile::MillisecondsSince(start)));
        return true;
    }
    case ChunkLegacy:
        ReadLegacy(LandscapeFile::ReadPayload(file, size));
        return true;
    case ChunkParameters:
    {
        const std::vector<uint8_t> payload = LandscapeFile::ReadPayload(file, size);
        if (payload.size() != 12)
        {
            CrashLogPrintf("[CTrees::ChunkHandler] ERROR: the tree parameters hold %d bytes instead of 12 - "
                           "ignored\n",
                           size);
            return true;
        }
        m_fVisibilityRange = ReadF32LE(payload.data());
        m_fReserved = ReadF32LE(payload.data() + 4);
        m_fLODFactor = ReadF32LE(payload.data() + 8);
        return true;
    }
    case ChunkGrass:
    {
        std::vector<uint8_t> payload;
        // The expected record count is m_iTypeCount, so the types must have been read already. On
        // a mismatch the types keep the parameters they had.
        if (!LandscapeFile::ReadRecords(file, size, m_iTypeCount, 32, "CTrees::ChunkHandler", "grass parameters",
                                        "tree types", payload))
            return true;
        for (int i = 0; i < m_iTypeCount; ++i)
            std::memcpy(GetType(i).m_auGrassParameters, payload.data() + 32 * size_t(i), 32);
        return true;
    }
    default:
        return CSerializableObject::ChunkHandler(file, id, size);
    }
}

// Reads the part both grid formats share into the caller's local grid and stops just before the
// type records, which the caller reads from the same reader. On false the forest's own grid and
// types are untouched. On true the old types are gone, so the caller must go on to fill the table
// and install the grid.
bool CTrees::ReadPlacement(CByteReader& reader, const char* who, const char* kind, size_t recordSize,
                           size_t typeSize, CTreeGrid& grid, int32_t& types,
                           const std::function<void(CByteReader&, CTreeCell&)>& readRecord)
{
    grid.m_fOriginX = reader.ReadF32();
    grid.m_fOriginZ = reader.ReadF32();
    grid.m_fCellSizeX = reader.ReadF32();
    grid.m_fCellSizeZ = reader.ReadF32();
    grid.m_fInverseX = reader.ReadF32();
    grid.m_fInverseZ = reader.ReadF32();
    grid.m_iCellsX = reader.ReadS32();
    grid.m_iCellsZ = reader.ReadS32();
    // Every cell holds at least its count: a grid the payload cannot hold is refused whole.
    if (reader.Failed() || grid.m_iCellsX <= 0 || grid.m_iCellsZ <= 0 ||
        uint64_t(grid.m_iCellsX) * uint64_t(grid.m_iCellsZ) > reader.Remaining() / 4)
    {
        CrashLogPrintf("[CTrees::%s] ERROR: the %stree grid of %d x %d cells does not fit its %d bytes - no trees\n",
                       who, kind, grid.m_iCellsX, grid.m_iCellsZ, int(reader.Size()));
        return false;
    }
    grid.m_aCells.resize(size_t(grid.m_iCellsX) * size_t(grid.m_iCellsZ));
    for (CTreeCell& cell : grid.m_aCells)
    {
        const int32_t count = reader.ReadS32();
        // The count is checked before any record is read, in 64 bits so that a huge count cannot
        // wrap. Three trees of 80 bytes, for example, need 240 bytes left. This is what lets
        // readRecord read without checks of its own.
        if (reader.Failed() || count < 0 || uint64_t(count) * recordSize > reader.Remaining())
        {
            CrashLogPrintf("[CTrees::%s] ERROR: a %stree cell declares %d trees beyond its chunk - no trees\n", who,
                           kind, count);
            return false;
        }
        for (int32_t i = 0; i < count; ++i)
            readRecord(reader, cell);
    }
    types = reader.ReadS32();
    // Also covers the bytes of the type records to come, so the callers' loops can read them
    // unchecked.
    if (reader.Failed() || types < 0 || types > MaxTypes || uint64_t(types) * typeSize > reader.Remaining())
    {
        CrashLogPrintf("[CTrees::%s] ERROR: %d %stree types do not fit the chunk (at most %d) - no trees\n", who,
                       types, kind, MaxTypes);
        return false;
    }
    // Trees of a type the table does not hold, or with a matrix that is not finite, go.
    int dropped = 0;
    // Has to wait until here, because the type count is stored after the cells. Later code indexes
    // the type table with m_iType directly and relies on this filter.
    for (CTreeCell& cell : grid.m_aCells)
        dropped += int(std::erase_if(cell.m_aInstances, [types](const CTreeInstance& tree) {
            return tree.m_iType < 0 || tree.m_iType >= types || !IsFinite(tree.m_Matrix);
        }));
    if (dropped)
        CrashLogPrintf("[CTrees::%s] WARNING: %d trees name no tree type or have no valid matrix - dropped\n", who,
                       dropped);
    // The old types are released only after the last check has passed, so a refused chunk costs
    // the present forest nothing.
    for (int i = 0; i < MaxTypes; ++i)
        ReleaseType(GetType(i));
    m_iTypeCount = 0;
    return true;
}

bool CTrees::ReadGrid(const std::vector<uint8_t>& payload)
{
    CByteReader reader(payload);
    CTreeGrid grid;
    int32_t types = 0;
    const bool read = ReadPlacement(reader, "ReadGrid", "", CTreeInstance::RecordSize, TypeRecordSize, grid, types,
                                    [](CByteReader& records, CTreeCell& cell) {
                                        cell.m_aInstances.emplace_back();
                                        cell.m_aInstances.back().Read(
                                            records.ReadSpan(CTreeInstance::RecordSize).data());
                                    });
    if (!read)
        return false;
    for (int32_t i = 0; i < types; ++i)
    {
        const std::string name = LandscapeFile::FixedText(reader.ReadSpan(CTreeType::NameSize).data(),
                                                          CTreeType::NameSize);
        const int32_t flags = reader.ReadS32();
        const float range = reader.ReadF32();
        // AddType cannot return -1 here: ReadPlacement set the count to 0 and allowed at most
        // MaxTypes types.
        CTreeType& type = GetType(AddType(name, flags, range));
        // A grass type gets just a texture and no mesh, so the trace, collision and erase loops
        // skip its instances.
        if (flags & CTreeType::FlagGrass)
            type.m_pGrassTexture = LoadGrassTexture(name);
        else
            LoadTreeType(type, name.c_str());
    }
    // The grid goes in before the sizes are recomputed, as RecomputeSizes works on m_Grid and
    // needs the types loaded above.
    m_Grid = std::move(grid);
    RecomputeSizes();
    return true;
}

bool CTrees::ReadLegacy(const std::vector<uint8_t>& payload)
{
    CByteReader reader(payload);
    CTreeGrid grid;
    int32_t types = 0;
    // Each old record: position, scale, turn in degrees, type, squared size, no-collision word.
    const bool read =
        ReadPlacement(reader, "ReadLegacy", "old ", LegacyRecordSize, CTreeType::NameSize, grid, types,
                      [](CByteReader& records, CTreeCell& cell) {
                          // Braces guarantee that the three reads run left to right, as x, y, z;
                          // the arguments of an ordinary call would carry no such promise.
                          const CVector3 position = {records.ReadF32(), records.ReadF32(), records.ReadF32()};
                          const float scale = records.ReadF32();
                          const float degrees = records.ReadF32();
                          CTreeInstance tree;
                          tree.m_iType = records.ReadS32();
                          const float squaredSize = records.ReadF32();
                          tree.m_iFlags = records.ReadS32() != 0 ? CTreeInstance::FlagNoCollision : 0;
                          // A stored 100 gives a size of 10; zero, negative or NaN gives 0.
                          // RecomputeSizes then replaces it wherever the type's mesh has loaded.
                          tree.m_fSize = squaredSize > 0.0f ? std::sqrt(squaredSize) : 0.0f;
                          tree.m_fShade = 1.0f;
                          // The old record already holds degrees, so the script's conversion
                          // factor does not apply.
                          tree.m_Matrix = PlacementMatrix(position, degrees, scale);
                          cell.m_aInstances.push_back(tree);
                      });
    if (!read)
        return false;
    for (int32_t i = 0; i < types; ++i)
    {
        const std::string name = LandscapeFile::FixedText(reader.ReadSpan(CTreeType::NameSize).data(),
                                                          CTreeType::NameSize);
        // Old type records are just a name, so the flags and range factor take the same defaults
        // as in a script.
        LoadTreeType(GetType(AddType(name, 0, 1.0f)), name.c_str());
    }
    m_Grid = std::move(grid);
    RecomputeSizes();
    return true;
}

// Replaces the sizes from the file with those of the meshes actually loaded; trees whose type has
// no mesh keep the stored size. The box comes after the sizes because WorldBox is built from them.
void CTrees::RecomputeSizes()
{
    for (CTreeCell& cell : m_Grid.m_aCells)
    {
        for (CTreeInstance& tree : cell.m_aInstances)
            if (const CMesh3DA* mesh = GetType(tree.m_iType).m_apMeshes[0])
                tree.m_fSize = LargestExtent(GetSceneMeshBox(*mesh));
        cell.RecomputeBox();
    }
}

CTextureEntry* CTrees::LoadGrassTexture(const std::string& name)
{
    return LandscapeFile::LoadWorldTexture(name);
}

// --- Traces and collision ------------------------------------------------------------------------

int CTrees::CollectCandidates(float x0, float x1, float z0, float z1)
{
    // Gathers the trees of the covered cells, row by row, without testing the trees themselves.
    // The pointers lead into the cells' vectors, so they hold only until a cell changes or the
    // next query starts. EraseTreesOnSegment repeats this walk and needs the order to stay the
    // same.
    m_iCandidateCount = 0;
    int c0, c1, r0, r1;
    if (!m_Grid.Range(x0, x1, z0, z1, c0, c1, r0, r1))
        return 0;
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column)
            for (CTreeInstance& tree : m_Grid.Cell(column, row).m_aInstances)
            {
                // Beyond 65536 trees the rest are left out of the query.
                if (m_iCandidateCount == MaxCandidates)
                    return m_iCandidateCount;
                AddCandidate(tree);
            }
    return m_iCandidateCount;
}

bool CTrees::TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace* record)
{
    if (m_iNotLoaded)
        return false;
    // The end moves with each hit, so the full length is kept for the parameter below.
    const CVector3 original = end;
    const int count = CollectCandidates(start.x, end.x, start.z, end.z);
    bool hit = false;
    for (int i = 0; i < count; ++i)
    {
        const CTreeInstance& tree = *m_aCandidates[size_t(i)].m_pTree;
        CMesh3DA* mesh = GetType(tree.m_iType).m_apMeshes[0];
        if (!mesh || (tree.m_iFlags & CTreeInstance::FlagNoCollision))
            continue;
        CMatrix4 inverse;
        // A matrix without an inverse, such as one with scale 0, cannot take the segment into the
        // tree's space, so the tree is skipped.
        if (!inverse.InvertAffineFrom(tree.m_Matrix))
            continue;
        CVector3 localStart, localEnd, normal;
        CMathDispatch::TransformPoint(&localStart, &inverse, &start);
        // Uses the end as shortened by earlier hits. A later tree can therefore only hit nearer,
        // and the last hit found is the nearest one whatever the order of the cells.
        CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
        if (!TraceSceneMesh(*mesh, localStart, localEnd, &normal))
            continue;
        CMathDispatch::TransformPoint(&end, &tree.m_Matrix, &localEnd);
        hit = true;
        if (record && (record->m_iOptions & CSegmentTrace::WantNormal))
        {
            // Overwritten at each nearer hit, so it ends up belonging to the final one. The tree's
            // scale changes the length of the normal, hence the normalising.
            CMathDispatch::TransformVector(&record->m_vNormal, &tree.m_Matrix, &normal);
            CMathDispatch::Normalize(&record->m_vNormal, &record->m_vNormal);
        }
    }
    if (hit && record && (record->m_iOptions & CSegmentTrace::WantParameter))
    {
        // The hit as a fraction of the original segment: a hit 50 units along one of 200 gives
        // 0.25. A segment of no length gives 0 instead of dividing by zero.
        const float whole = original.Subtract(start).Length();
        record->m_fParameter = whole > 0.0f ? end.Subtract(start).Length() / whole : 0.0f;
    }
    return hit;
}

void CTrees::GatherCollision(CPagedArray<CTriangle>& triangles, CPagedArray<CCollisionOwnerRange>& ranges,
                             const CBox& box, const CVector3& scale)
{
    if (m_iNotLoaded)
        return;
    const int count = CollectCandidates(box.m_vMin.x, box.m_vMax.x, box.m_vMin.z, box.m_vMax.z);
    for (int i = 0; i < count; ++i)
    {
        const CTreeInstance& tree = *m_aCandidates[size_t(i)].m_pTree;
        CMesh3DA* mesh = GetType(tree.m_iType).m_apMeshes[0];
        if (!mesh || (tree.m_iFlags & CTreeInstance::FlagNoCollision))
            continue;
        // The mesh takes the box into the tree's space itself.
        const int first = triangles.GetCount();
        // The range is inclusive: if the list held 120 triangles and the tree added 12, it is 120
        // to 131. It keeps the tree's address, so it must not outlive a change to the tree's cell.
        if (CollectSceneMeshTriangles(*mesh, triangles, box, scale, tree.m_Matrix) > 0)
            if (CCollisionOwnerRange* range = ranges.GetAt(ranges.GetCount()))
                *range = {&tree, first, triangles.GetCount() - 1};
    }
}

// Works in two passes: the first marks the candidates that are hit and moves nothing, the second
// closes the gaps in each cell. Erasing during the first would shift the vectors under the
// candidate pointers.
int CTrees::EraseTreesOnSegment(const CVector3& start, const CVector3& end)
{
    if (m_iNotLoaded)
        return 0;
    const int count = CollectCandidates(start.x, end.x, start.z, end.z);
    int hits = 0;
    for (int i = 0; i < count; ++i)
    {
        SCandidate& candidate = m_aCandidates[size_t(i)];
        candidate.m_uKey = 0;
        const CTreeInstance& tree = *candidate.m_pTree;
        CMesh3DA* mesh = GetType(tree.m_iType).m_apMeshes[0];
        CMatrix4 inverse;
        if (!mesh || (tree.m_iFlags & CTreeInstance::FlagNoCollision) || !inverse.InvertAffineFrom(tree.m_Matrix))
            continue;
        CVector3 localStart, localEnd;
        CMathDispatch::TransformPoint(&localStart, &inverse, &start);
        CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
        // A negative result means the segment misses the mesh.
        if (PickSceneMesh(*mesh, localStart, localEnd) >= 0.0f)
        {
            candidate.m_uKey = 1;
            ++hits;
        }
    }
    if (!hits)
        return 0;
    // The candidates came cell by cell in the same walk, each cell's trees in order: the walk
    // again pairs every tree with its mark before any cell's list moves.
    int c0, c1, r0, r1;
    // The same arguments as in CollectCandidates give the same cells. The result needs no check,
    // since a hit proves that the grid is not empty.
    m_Grid.Range(start.x, end.x, start.z, end.z, c0, c1, r0, r1);
    int next = 0;
    for (int row = r0; row <= r1 && next < count; ++row)
        for (int column = c0; column <= c1 && next < count; ++column)
        {
            CTreeCell& cell = m_Grid.Cell(column, row);
            // The candidate limit may have cut the last cell short: if 10 of its 25 trees were
            // collected, only those 10 have marks and the other 15 are kept.
            const size_t marked = std::min(cell.m_aInstances.size(), size_t(count - next));
            size_t kept = 0;
            for (size_t j = 0; j < cell.m_aInstances.size(); ++j)
            {
                // Marks are found by position, not through m_pTree, because those pointers no
                // longer match once trees have moved down within the cell.
                if (j < marked && m_aCandidates[size_t(next) + j].m_uKey)
                    continue;
                if (kept != j)
                    cell.m_aInstances[kept] = cell.m_aInstances[j];
                ++kept;
            }
            // Advances by the number of candidates the cell supplied, not by the number kept, so
            // that the next cell starts at its own first mark.
            next += int(marked);
            if (kept == cell.m_aInstances.size())
                continue;
            cell.m_aInstances.resize(kept);
            // Growing cannot shrink a box, so it is made again from the trees that remain.
            cell.RecomputeBox();
        }
    return hits;
}
