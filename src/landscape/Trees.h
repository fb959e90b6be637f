#pragma once

#include "core/Box.h"
#include "core/Console.h"
#include "core/Matrix4.h"
#include "landscape/LandscapeLevel.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CByteReader;
class CMesh3DA;
class CScriptKeyword;
class CTextureEntry;
class CTriangle;
struct CCollisionOwnerRange;
struct SImagePixels;
template <class T> class CPagedArray;

// One placed tree: the level file's 80-byte record.
struct CTreeInstance
{
    static constexpr size_t RecordSize = 80;
    static constexpr int32_t FlagNoCollision = 1;
    static constexpr int32_t FlagGrass = 2;
    static constexpr int32_t FlagHidden = 4;

    CMatrix4 m_Matrix = IdentityMatrix;  // rows right, up, direction, position
    int32_t m_iType = 0;
    float m_fSize = 0.0f;   // the largest extent of the type's level-0 mesh
    float m_fShade = 1.0f;  // the terrain's shade under the tree
    int32_t m_iFlags = 0;

    void Read(const uint8_t* bytes);
    void Write(uint8_t* bytes) const;
    // The box of the type mesh's cube (-size/2 .. size/2 across, 0 .. size up) placed by the
    // matrix.
    CBox WorldBox() const;
};

// A tree type: its mesh with up to two coarser ones, and its billboards.
struct CTreeType
{
    static constexpr size_t NameSize = 128;
    static constexpr int32_t FlagGrass = 2;
    static constexpr int MaxMeshes = 3;

    // The four views of a tree: texture coordinates of the quad corners bottom-left, top-left,
    // top-right, bottom-right.
    struct SBillboard
    {
        float m_afCoords[4][2] = {};
    };

    std::string m_sName;
    CMesh3DA* m_apMeshes[MaxMeshes] = {};
    int32_t m_iMeshCount = 0;
    float m_fRangeFactor = 1.0f;
    CTextureEntry* m_pBillboardTexture = nullptr;
    std::unique_ptr<SImagePixels> m_pBillboardImage;
    bool m_bBillboardsLoaded = false;
    SBillboard m_aBillboards[4];
    CBox m_BillboardBox = {};
    int32_t m_iFlags = 0;
    uint32_t m_auDisplayLists[MaxMeshes] = {};
    uint32_t m_uListGeneration = 0;  // the context the lists belong to
    uint8_t m_auGrassParameters[32] = {};
    // Grass types: the texture named by the type's name.
    CTextureEntry* m_pGrassTexture = nullptr;
};

// A cell of the placement grid: its trees and the box around them.
struct CTreeCell
{
    std::vector<CTreeInstance> m_aInstances;
    CBox m_Box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};

    void Grow(const CBox& box);
    void RecomputeBox();
};

// The placement grid: cells of 2000 x 2000 units over the terrain.
struct CTreeGrid
{
    std::vector<CTreeCell> m_aCells;
    int32_t m_iCellsX = 0;
    int32_t m_iCellsZ = 0;
    float m_fOriginX = 0.0f;
    float m_fOriginZ = 0.0f;
    float m_fCellSizeX = 2000.0f;
    float m_fCellSizeZ = 2000.0f;
    float m_fInverseX = 0.0005f;
    float m_fInverseZ = 0.0005f;

    // Cells of 2000 units over 0 .. extentX by 0 .. extentZ.
    void Size(float extentX, float extentZ);
    // The cell holding a point, or null outside the grid.
    CTreeCell* CellAt(float x, float z);
    // The column and row ranges covering x0 .. x1 by z0 .. z1 with one cell of margin, clamped.
    bool Range(float x0, float x1, float z0, float z1, int& c0, int& c1, int& r0, int& r1) const;
    CTreeCell& Cell(int column, int row) { return m_aCells[size_t(row) * size_t(m_iCellsX) + size_t(column)]; }
};

// The forest of a level (engine type 0xB000): up to 32 tree types and every placed tree in a
// grid of cells; from a placement script (Module.LoadTrees) or the level file (level chunk 8).
// It draws the trees of a view with three mesh levels and billboards, and takes part in traces
// and collision. Main thread only.
class CTrees : public CSerializableObject
{
public:
    static constexpr int MaxTypes = 32;
    static constexpr int MaxCandidates = 65536;
    static constexpr int BillboardVertices = 67072;
    static constexpr int ChunkLegacy = 10;
    static constexpr int ChunkGrid = 12;
    static constexpr int ChunkParameters = 15;
    static constexpr int ChunkGrass = 30;

    // Empty, for the level file: the grid over the terrain (or, without one, the level's grid).
    explicit CTrees(CLandscapeLevel* level);
    // From a placement script; the level must have terrain.
    CTrees(CLandscapeLevel* level, const char* fileName);
    ~CTrees() override;

    bool IsKindOf(int type) const override { return type == EngineTypeTrees || CSerializableObject::IsKindOf(type); }
    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // Fills a type: its mesh (and "_1.3da", "_2.3da" when they exist) and billboards. False when
    // the level-0 mesh is missing (the type keeps its slot and draws nothing).
    bool LoadTreeType(CTreeType& type, const char* fileName);
    // The ".bbd" file beside the tree's mesh; true when the whole set loaded.
    bool LoadBilboards(CTreeType& type, const char* fileName);
    // The same from the file's bytes (the name for messages).
    bool ReadBilboards(CTreeType& type, const uint8_t* data, size_t size, const char* fileName);

    // The segment against the tree meshes; end moves to the nearest hit.
    virtual bool TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace* record);
    // Appends the triangles of the trees near a world box (each corner multiplied by scale) and
    // an owner range for each tree that added some.
    void GatherCollision(CPagedArray<CTriangle>& triangles, CPagedArray<CCollisionOwnerRange>& ranges,
                         const CBox& box, const CVector3& scale);
    // The editor's tree erase: every erasable tree (flag bit 0 clear) whose level-0 mesh the
    // segment meets, front faces only, leaves its cell, whose box is made again from the trees
    // left. Nothing when the placement file failed to load. -> the number erased.
    int EraseTreesOnSegment(const CVector3& start, const CVector3& end);
    // The trees of the current view.
    void Render();

    // --- State ----------------------------------------------------------------------------------
    bool IsLoaded() const { return !m_iNotLoaded; }
    const std::string& GetFileName() const { return m_sFileName; }
    int GetFacesDrawn() const { return m_iFaces; }
    int GetTreesDrawn() const;
    int GetTypeCount() const { return m_iTypeCount; }
    CTreeType& GetType(int i) { return (*m_pTypes)[size_t(i)]; }
    const CTreeType& GetType(int i) const { return (*m_pTypes)[size_t(i)]; }
    CTreeGrid& GetGrid() { return m_Grid; }
    const CTreeGrid& GetGrid() const { return m_Grid; }
    int CountInstances() const;
    float GetVisibilityRange() const { return m_fVisibilityRange; }
    void SetVisibilityRange(float range) { m_fVisibilityRange = range; }
    float GetLODFactor() const { return m_fLODFactor; }
    void SetLODFactor(float factor) { m_fLODFactor = factor; }
    // The level of detail of a tree seen from eye: 0 or 1 (meshes) or 2 (billboards).
    int ChooseLevel(const CTreeInstance& tree, const CVector3& eye, float zoom) const;
    // The two billboard records of a tree seen from eye and the blend between them.
    static void ChooseBillboards(const CMatrix4& tree, const CVector3& eye, int& first, int& second, float& blend);
    // The alpha of a billboard at distance e of a tree of size s with fade-out distance range.
    int BillboardAlpha(float e, float s, float range) const;
    // The type of a name (without regard to case), or -1.
    int FindType(const std::string& name) const;

    // Process-wide switches: display lists ("toggletreelists") and the occlusion test
    // ("tgTreeOC").
    static bool& DisplayLists();
    static bool& OcclusionTest();
    // The texture of a grass type, loaded by its name.
    static CTextureEntry* LoadGrassTexture(const std::string& name);

private:
    struct SCandidate
    {
        CTreeInstance* m_pTree;
        uint32_t m_uKey;
    };

    void Construct();
    void AddCandidate(CTreeInstance& tree);
    void SizeGridFromLevel();
    void ReadScript(const char* fileName);
    bool ReadObject(const CScriptKeyword* block, const char* fileName, CTerrain& terrain);
    int AddType(const std::string& name, int32_t flags, float rangeFactor);
    // The grid of chunk 12 or 10 (each record read by readRecord) and the count of the types
    // after it; false, reported under who, for a grid or counts the payload cannot hold. Trees of
    // no type or without a valid matrix are dropped; the type table is emptied for the new one.
    bool ReadPlacement(CByteReader& reader, const char* who, const char* kind, size_t recordSize, size_t typeSize,
                       CTreeGrid& grid, int32_t& types,
                       const std::function<void(CByteReader&, CTreeCell&)>& readRecord);
    bool ReadGrid(const std::vector<uint8_t>& payload);
    bool ReadLegacy(const std::vector<uint8_t>& payload);
    void RecomputeSizes();
    void ReleaseType(CTreeType& type);
    int CollectCandidates(float x0, float x1, float z0, float z1);
    // -> the trees of the run counted as drawn.
    int DrawRun(const SCandidate* run, int count, int level, const CVector3& eye);
    int DrawBillboards(const SCandidate* run, int count, const CTreeType& type, const CVector3& eye);
    void FlushBillboards(const CTreeType& type, int vertices);

    CLandscapeLevel* m_pLevel;
    std::string m_sFileName;
    int32_t m_iNotLoaded = 0;
    std::unique_ptr<std::array<CTreeType, MaxTypes>> m_pTypes;
    int32_t m_iTypeCount = 0;
    CTreeGrid m_Grid;
    uint8_t m_uOcclusionTest = 0;
    float m_fVisibilityRange = 22000.0f;
    float m_fReserved = 0.0f;
    float m_fLODFactor = 0.3f;
    std::vector<SCandidate> m_aCandidates;
    std::vector<SCandidate> m_aSorted;
    // The camera's frustum reaching as far as the trees are seen, while they are drawn.
    CViewFrustum m_CullFrustum;
    int32_t m_iCandidateCount = 0;
    // The billboard vertices: positions, coordinates, colours (grey, grey, grey, alpha).
    std::vector<float> m_afBillboardPositions;
    std::vector<float> m_afBillboardCoords;
    std::vector<uint8_t> m_auBillboardColours;

    enum EVariable : int
    {
        VarMs,
        VarTrees,
        VarFaces,
        VarCount,
    };
    CConsoleVariable m_aVariables[VarCount];
    int32_t m_iFaces = 0;
};
