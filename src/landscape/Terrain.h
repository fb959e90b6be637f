#pragma once

#include "core/Box.h"
#include "core/Console.h"
#include "core/Vector3.h"
#include "landscape/LandscapeLevel.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTerrainBlock;
class CTextureEntry;
class CTriangle;
class CViewFrustum;
struct SImagePixels;
template <class T> class CPagedArray;

// A height map while a terrain loads: width x height samples 0..1, rows of increasing z, each row
// in increasing x.
struct HeightMap
{
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    std::vector<float> m_afSamples;

    float At(int x, int z) const { return m_afSamples[size_t(z) * size_t(m_iWidth) + size_t(x)]; }
};

// What chunk 2000 describes; values the payload lacks keep these defaults.
struct STerrainDescription
{
    std::string m_sHeightMap;
    std::string m_sDetail;
    float m_afSize[3] = {700.0f, 110.0f, 700.0f};
    float m_fRepeat = 64.0f;
    uint8_t m_uForm = 0;
    std::string m_sColour;
};

// One node of the terrain's quadtree pyramid: its world box, and its block at the block level.
struct TerrainNode
{
    CBox m_Box = {};
    CTerrainBlock* m_pBlock = nullptr;
};

// 16 x 16 cells (17 x 17 samples) of the terrain with five levels of detail. Its packed vertices
// and normals live in the terrain's arrays.
class CTerrainBlock
{
public:
    static constexpr int Side = 17;
    static constexpr int Cells = 16;
    static constexpr int LevelCount = 5;
    static constexpr int VertexCount = Side * Side;

    // Packs samples x0 .. x0 + 16, z0 .. z0 + 16 of the map into the vertices and normals at
    // first (the block's first vertex in the terrain's arrays), and computes the level errors.
    void Build(const HeightMap& map, int x0, int z0, const CVector3& size, const CVector3& vertexScale,
               int16_t* vertices, int16_t* normals, uint32_t first);
    // The level for this frame, chosen at most once per frame stamp.
    uint32_t SelectLevel(const CVector3& eye, int32_t frame, int32_t forcedLevel);

    const int16_t* Vertex(const int16_t* vertices, int r, int c) const
    {
        return vertices + 3 * (size_t(m_uFirstVertex) + size_t(r) * Side + size_t(c));
    }

    enum ENeighbour : int
    {
        NeighbourXMinus,
        NeighbourXPlus,
        NeighbourZMinus,
        NeighbourZPlus,
    };

    uint32_t m_uFirstVertex = 0;  // in the terrain's vertex and normal arrays
    CVector3 m_vScale = {1.0f, 1.0f, 1.0f};
    float m_afLevelErrors[LevelCount] = {};
    uint32_t m_uLevelCount = LevelCount;
    CVector3 m_vCentre = {0.0f, 0.0f, 0.0f};
    uint32_t m_uLevel = 0;
    int32_t m_iFrameStamp = -1;
    CTerrainBlock* m_apNeighbours[4] = {};

private:
    void ComputeLevelErrors(const int16_t* vertices);
};

// The level's height-field terrain (engine type 0x5000): a rectangle of the x-z plane from the
// origin to its size, drawn with a colour texture stretched over it and a repeating detail
// texture, cut into blocks of a quadtree that are culled per view and drawn at five levels of
// detail with stitched edges; it answers heights, traces, triangles and shade. Made by the level
// for its chunk 1 and deleted with it. Main thread only.
class CTerrain : public CSerializableObject
{
public:
    static constexpr int MaxVisibleBlocks = 4096;
    static constexpr int MaxSide = 1025;
    static constexpr int MinSide = 17;
    static constexpr int ChunkDescription = 2000;
    static constexpr int ChunkShade = 2001;
    static constexpr size_t NameSize = 64;

    CTerrain();
    ~CTerrain() override;

    bool IsKindOf(int type) const override { return type == EngineTypeTerrain || CSerializableObject::IsKindOf(type); }
    // The terrain keeps nothing of its own in a level file.
    void SaveData(FILE*) override {}
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // Chunk 2000's payload: each name read until its zero byte or its 64th byte.
    static STerrainDescription ReadDescription(const uint8_t* data, size_t size);
    // Loads the textures and the height map (LoadHeightMap) and builds the quadtree. False, the
    // terrain staying uninitialised, when a texture or map name is missing or the map is refused.
    bool Init(const char* heightMap, const char* colourTexture, const char* detailTexture, const char* shadeImage,
              float sizeX, float sizeY, float sizeZ, float detailRepeat);
    // Height maps: an image (first byte of each pixel, inner samples averaged with their four
    // neighbours) or a raw file (int32 width, height, then floats). Null, with a line naming the
    // file and why, when the file cannot be read or holds a shape the quadtree cannot hold.
    // LoadHeightMap reads a file that begins as a picture by LoadHeightImage, refused when it
    // does not decode, and any other by LoadHeightRaw.
    static std::unique_ptr<HeightMap> LoadHeightMap(const char* fileName);
    static std::unique_ptr<HeightMap> LoadHeightImage(const char* fileName);
    static std::unique_ptr<HeightMap> HeightsFromImage(const SImagePixels& image, const char* fileName);
    static std::unique_ptr<HeightMap> LoadHeightRaw(const char* fileName);
    // The same from a raw file's bytes (the name for messages).
    static std::unique_ptr<HeightMap> ReadHeightRaw(const uint8_t* data, size_t size, const char* fileName);
    // Whether a map of this shape can be built: square, 2^k + 1 samples with 17 <= side <= 1025.
    // Reports a refusal naming the file and the reader.
    static bool CheckHeightMapShape(int width, int height, const char* fileName, const char* reader);

    // --- Quadtree and drawing (TerrainQuadtree.cpp) ----------------------------------------------
    void BuildQuadtree(const HeightMap& map);
    // Collects the blocks inside the culling frustum for the current camera.
    void CullBlocks(const CViewFrustum& camera);
    // Draws the visible blocks (pass 2; other passes draw nothing), the normals and the horizon.
    void Render(int pass);

    // --- Queries (TerrainQueries.cpp) ------------------------------------------------------------
    // Height at (x, z); outside the terrain the border triangle's plane goes on. With normal,
    // the face normal or (smooth) the interpolated vertex normals. -100 while uninitialised.
    virtual float GetHeight(float x, float z, CVector3* normal, int smooth);
    // True when the segment meets the terrain's upper side; end then moves to the hit and the
    // record gets the normal and fraction it asks for.
    virtual bool TraceSegment(const CVector3& start, CVector3& end, CSegmentTrace* record);
    // Appends the triangles of the cells under the box, each corner multiplied by scale.
    void GatherTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& scale);
    // Lowest and highest sample height in the rectangle; 1e20 / -1e20 when none.
    void GetHeightRange(float& lowest, float& highest, float minX, float maxX, float minZ, float maxZ) const;
    // The shade image's value at (x, z), 0..1; 1 without an image or off it.
    float ShadeAt(float x, float z) const;
    // The block-level node under a point (clamped to the terrain).
    const TerrainNode* BlockNodeAt(float x, float z) const;

    // --- State -----------------------------------------------------------------------------------
    bool IsInitialised() const { return !m_iNotInitialised; }
    const CVector3& GetExtent() const { return m_vSize; }
    bool IsMirrored() const { return m_bMirrored; }
    int GetFacesDrawn() const { return m_iFaces; }
    int GetNodeCount() const { return m_iNodeCount; }
    int GetBlocksPerSide() const { return m_iBlocksPerSide; }
    int GetVisibleCount() const { return m_iVisibleCount; }
    CTerrainBlock* GetVisibleBlock(int i) const { return m_apVisible[size_t(i)]; }
    const TerrainNode* GetNodes() const { return m_aNodes.data(); }
    const CVector3& GetVertexScale() const { return m_vVertexScale; }
    float GetDetailRepeat() const { return m_fDetailRepeat; }
    const SImagePixels* GetShadeImage() const { return m_pShadeImage.get(); }
    bool IsHorizonEnabled() const { return m_iHorizonEnabled != 0; }
    void EnableHorizon(bool on) { m_iHorizonEnabled = on ? 1 : 0; }
    int GetFrameCounter() const { return m_iFrameCounter; }
    // The packed vertices (x sample, height x 4096, z sample) of every block, and their normals.
    const std::vector<int16_t>& GetPackedVertices() const { return m_aiVertices; }

    // Process-wide: the forced minimum level ("terForceLOD"), the "tgOC" switch (no blocks
    // collected) and the "tgDrawOB" switch (occlusion buffer drawn), and the per-frame counters.
    static int32_t& ForcedLevel();
    static bool& HideBlocks();
    static bool& DrawOcclusion();
    static int32_t s_aiBlocksAtLevel[CTerrainBlock::LevelCount];
    static int32_t s_iBlockFaces;
    static int32_t s_iMergeFaces;

private:
    void ReleaseResources();
    // The shade image of chunk 2001 or Init (caller names it in the line of a file that gives
    // none): the terrain is left unshaded when it cannot be read.
    void LoadShadeImage(const char* fileName, const char* caller);
    void WalkNodes(int level, int x, int z, int state);
    void BuildNode(const HeightMap& map, int level, int x, int z);
    void LinkBlocks();
    int NodeIndex(int level, int x, int z) const { return m_aiLevelStart[size_t(level)] + x + z * (1 << level); }
    void AppendBlockIndices(CTerrainBlock& block, const CVector3& eye, int32_t& blockFaces, int32_t& mergeFaces);
    // A run of blocks: started empty, then drawn in one call with 16-bit indices.
    static constexpr size_t RunVertexLimit = 65536;
    void BeginDrawRun();
    void DrawRun();
    void DrawHorizon();
    // Unit 0 the colour texture stretched once over the terrain, unit 1 the detail texture
    // repeated, both from object-linear planes of the given scale (texture per position unit).
    void SetTextureUnits(float perUnitX, float perUnitZ);
    void DrawNormals();
    // The part [t0, t1] of the segment being traced that passes through node (level, x, z),
    // children in the order the segment enters them: each triangle found is tested against the
    // whole segment, and best (its parameter) keeps the nearest crossing, normal its face's.
    void TraceNode(int level, int x, int z, float t0, float t1, const TerrainNode* blockNode, float& best,
                   CVector3* normal);
    // The whole segment through the smallest node that holds it clear of its edges (most traces
    // are short and lie within one finest node), or through the root.
    void TraceFromSmallestNode(float& best, CVector3* normal);
    // The triangles of a finest node's cells in its block under the piece [t0, t1].
    void TraceCells(const TerrainNode& node, const TerrainNode& blockNode, float t0, float t1, float& best,
                    CVector3* normal);
    CVector3 WorldVertex(const CTerrainBlock& block, int r, int c) const;
    // The triangle (T1 when second is false) of a cell of a block, in world units.
    void CellTriangle(const CTerrainBlock& block, int r, int c, bool second, CVector3 corners[3]) const;

    std::vector<TerrainNode> m_aNodes;
    std::vector<std::unique_ptr<CTerrainBlock>> m_apBlocks;
    std::vector<int32_t> m_aiLevelStart;  // first node of each pyramid level
    int32_t m_iBlockLevel = 0;
    int32_t m_iFinestLevel = 0;
    int32_t m_iVerticesPerBlockSide = CTerrainBlock::Side;
    int32_t m_iCellsPerBlockSide = CTerrainBlock::Cells;
    int32_t m_iCellsPerFinestNode = 4;
    int32_t m_iNodeCount = 0;
    int32_t m_iBlocksPerSide = 0;
    int32_t m_iFinestWidth = 0;
    CVector3 m_vSize = {0.0f, 0.0f, 0.0f};
    CVector3 m_vVertexScale = {1.0f, 1.0f, 1.0f};
    float m_fBlocksPerUnitX = 0.0f;
    float m_fBlocksPerUnitZ = 0.0f;
    float m_fCellsPerUnitX = 0.0f;
    float m_fCellsPerUnitZ = 0.0f;
    CTextureEntry* m_pColourTexture = nullptr;
    std::unique_ptr<SImagePixels> m_pShadeImage;
    CTextureEntry* m_pDetailTexture = nullptr;
    float m_fDetailRepeat = 128.0f;
    int32_t m_iLastSampleX = 0;
    int32_t m_iLastSampleZ = 0;
    float m_fWidth = 0.0f;
    bool m_bMirrored = false;
    int32_t m_iFrameCounter = 0;
    std::array<CTerrainBlock*, MaxVisibleBlocks> m_apVisible = {};
    int32_t m_iVisibleCount = 0;
    int32_t m_iHorizonEnabled = 1;
    int32_t m_iFaces = 0;
    std::vector<int16_t> m_aiVertices;
    std::vector<int16_t> m_aiNormals;
    // A run's drawing, its buffers kept between frames: the vertices its triangles use, copied
    // out of the packed array in the order they are first met, and its indices into them; the
    // run's stamp on every packed vertex copied, and where its copy lies.
    std::vector<int16_t> m_aiDrawVertices;
    std::vector<uint16_t> m_auDrawIndices;
    std::vector<uint32_t> m_auVertexStamp;
    std::vector<uint16_t> m_auVertexSlot;
    uint32_t m_uDrawStamp = 0;
    std::vector<float> m_afLineScratch;
    // While culling: the frustum tested and the eye the levels are chosen for.
    const CViewFrustum* m_pCullFrustum = nullptr;
    CVector3 m_vEye = {0.0f, 0.0f, 0.0f};
    // While tracing: the whole segment, and 1 / its delta per axis (0 where it runs parallel).
    CVector3 m_vTraceStart = {0.0f, 0.0f, 0.0f};
    CVector3 m_vTraceDelta = {0.0f, 0.0f, 0.0f};
    CVector3 m_vTraceInverse = {0.0f, 0.0f, 0.0f};

    enum EVariable : int
    {
        VarFaces,
        VarBlocks,
        VarBlocksL0,
        VarBlockFaces = VarBlocksL0 + CTerrainBlock::LevelCount,
        VarMergeFaces,
        VarRenderMs,
        VarCullMs,
        VarWireMode,
        VarDrawNormals,
        VarCount,
    };
    CConsoleVariable m_aVariables[VarCount];
    int32_t m_iNotInitialised = 1;
};

// The terrain natives of Module (Terrain_EnableHorizon, Terrain_IsHorizonEnabled) live with the
// level, which owns the Java class.
