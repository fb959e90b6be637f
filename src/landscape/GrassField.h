#pragma once

#include "core/Console.h"
#include "core/Vector3.h"
#include "render/ViewFrustum.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextureEntry;
class CTrees;

// One grass quad: the level file's 24-byte record.
struct CGrassRecord
{
    static constexpr size_t Size = 24;

    float m_fX = 0.0f, m_fY = 0.0f, m_fZ = 0.0f;
    float m_fWidth = 1.0f;   // the instance's horizontal scale
    float m_fHeight = 1.0f;  // its vertical scale
    uint32_t m_uColour = 0;  // grey in the three low bytes; the alpha byte is set when drawn
};

// A grass type: a texture, its fade distance and two sine waves on the quads' upper corners.
struct CGrassType
{
    std::string m_sName;
    float m_fRangeFactor = 1.0f;
    CTextureEntry* m_pTexture = nullptr;
    float m_fFadeSquared = 0.0f;
    float m_fInverseFade = 0.0f;
    float m_afWaves[8] = {};  // P0 to P3 speeds (sine entries a second), P4 to P7 amplitudes
};

// A node of the grass quadtree.
struct CGrassNode
{
    static constexpr int MaxTypes = 10;

    float m_fMinY = 1e30f;
    float m_fMaxY = -1e30f;
    bool m_bContent = false;            // records here or below
    std::vector<CGrassRecord> m_aRecords;  // a leaf's records, by type
    uint16_t m_auCounts[MaxTypes] = {};
};

// The grass of a level: textured quads facing the camera about the vertical axis, fading with
// distance and swaying, kept in a quadtree of their own. Built from the grass instances of the
// trees (which it takes out of the tree grid), or read from level chunk 17. Main thread only.
class CGrassField : public CSerializableObject
{
public:
    static constexpr int MaxTypes = CGrassNode::MaxTypes;
    static constexpr int MaxSide = 512;
    static constexpr int MaxVertices = 65536;
    static constexpr int ChunkTree = 18;
    static constexpr int ChunkWaves = 29;

    // Empty (no quadtree).
    CGrassField();
    ~CGrassField() override;

    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // Sizes the quadtree; false (reported, nothing made) for a cell size that is not positive or
    // an extent of more than 512 cells.
    bool Setup(float cellSize, float extent, float originX, float originZ, float margin);
    // Takes the grass types and instances of the trees.
    void BuildFromTrees(CTrees* trees);
    // The node holding a position.
    int Locate(float x, float z) const;
    // The grass of the current view.
    void Render();

    // --- State ----------------------------------------------------------------------------------
    bool HasTree() const { return !m_aNodes.empty(); }
    int GetQuadsDrawn() const { return m_iQuadsDrawn; }
    int GetTypeCount() const { return m_iTypeCount; }
    const CGrassType& GetType(int i) const { return m_aTypes[size_t(i)]; }
    int GetSide() const { return m_iSide; }
    int GetNodeCount() const { return m_iNodeCount; }
    int GetLeafThreshold() const { return m_iLeafThreshold; }
    float GetExtent() const { return m_fExtent; }
    float GetMargin() const { return m_fMargin; }
    float GetLargestFade() const { return m_fLargestFade; }
    const CGrassNode& GetNode(int i) const { return m_aNodes[size_t(i)]; }
    int CountRecords() const;
    // The alpha a record gets at squared distance d2 from the camera for a type, or -1 when
    // it is not drawn.
    static int FadeAlpha(const CGrassType& type, float d2);
    // Process-wide: the occlusion test ("tgGrassOC").
    static bool& OcclusionTest();

private:
    void RegisterStatistics();
    // Fields whose statistics (and so the command) are registered.
    static int& FieldsWithStatistics();
    int FirstLeaf() const { return m_iLeafThreshold < 0 ? 0 : m_iLeafThreshold; }
    void PropagateBounds();
    void SetTypeFade(CGrassType& type);
    void WalkNode(int node, float x0, float z0, float size, bool test);
    void DrawLeaf(const CGrassNode& node);
    void PrepareDrawBuffers();

    std::array<CGrassType, MaxTypes> m_aTypes;
    int32_t m_iTypeCount = 0;
    int32_t m_aiTypeMap[32];
    std::vector<CGrassNode> m_aNodes;
    int32_t m_iSide = 0;
    int32_t m_iLevels = 0;
    int32_t m_iNodeCount = 0;
    int32_t m_iLeafThreshold = 0;
    float m_fOriginX = 0.0f;
    float m_fOriginZ = 0.0f;
    float m_fExtent = 0.0f;
    float m_fCellSize = 0.0f;
    float m_fInverseCellSize = 0.0f;
    float m_fMargin = 0.0f;
    // The margin the field was made with, written back as it was read.
    float m_fStoredMargin = 0.0f;
    float m_fFadeBase = 22000.0f;
    float m_fLargestFade = -1e30f;
    float m_fRunningTime = 0.0f;
    int32_t m_iQuadsDrawn = 0;

    // Drawing: buffers reused every leaf (made on the first draw), the camera and the facing
    // offsets.
    std::vector<uint8_t> m_auColours;
    std::vector<float> m_afPositions;
    std::vector<int16_t> m_aiCoords;
    CVector3 m_vCamera = {0.0f, 0.0f, 0.0f};
    CVector3 m_avOffsets[4] = {};
    float m_afSine[512];
    CViewFrustum m_CullFrustum;

    enum EVariable : int
    {
        VarMs,
        VarCount,
        VarTotal,
    };
    CConsoleVariable m_aVariables[VarTotal];
    bool m_bStatistics = false;
};
