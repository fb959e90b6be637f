#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/KeyTrack.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The ".3da" mesh file: up to 32 material records and a chain of nodes, each with its
// geometry, box, parent and animation tracks. CMeshFile takes the file image, checks every
// count, offset and index in it once, and then serves the nodes through CMeshNode views. The
// image itself stays as it was read (offsets are never turned into pointers in it); the
// engine's few edits (lip node types, bone indices, tangents, the lip sort) go into this owned
// copy. Nodes may share arrays: an array the engine edits that shares bytes with another gets
// a copy of its own at load, so that no edit reaches what another node reads.

constexpr uint32_t MeshFileMagic = 0x5F414433;  // "3DA_"
constexpr uint32_t MeshFileVersion = 257;
constexpr uint32_t MeshHeaderSize = 5280;
constexpr uint32_t MeshMaterialRecordSize = 164;
constexpr uint32_t MeshNodeRecordSize = 156;
constexpr uint32_t MeshSkinWeightSize = 36;
constexpr int MeshMaxMaterials = 32;
constexpr int MeshMaxTextures = 4;
constexpr int MeshMappingChannels = 4;
constexpr uint16_t MeshNoMaterial = 0xFFFF;
constexpr uint16_t MeshNoParent = 0xFFFF;
// The nodes' records and arrays, shared ones counted each time, hold at most this many times
// the file's size.
constexpr uint64_t MeshSharingFactor = 16;

enum EMeshNodeType : int
{
    MeshNodeMesh = 1,
    MeshNodeSkinned = 2,
    MeshNodeEmpty = 3,  // no drawn geometry
    MeshNodeLip = 4,
};

// One material record: up to four textures, each with its 1-based mapping channel (1 to 3).
struct CMeshMaterialRecord
{
    char m_asTexture[MeshMaxTextures][32];
    int32_t m_aiMapChannel[MeshMaxTextures];
    int32_t m_iTextureCount;  // 0 to 4
};

// A vertex of a skinned node: two bones (node indices in the file; element indices once the
// hierarchy is built), the vertex in each bone's space, and the two weights.
struct CSkinWeight
{
    uint16_t m_auBone[2];
    CVector3 m_avPosition[2];
    float m_afWeight[2];
};

class CMeshNode
{
public:
    int GetType() const { return m_iType; }
    // Also written into the image, as the hierarchy does for lip nodes.
    void SetType(int iType);
    const char* GetName() const { return m_sName; }
    int GetIndex() const { return m_iIndex; }
    int GetParent() const { return m_iParent; }  // -1: none; always below the node's own index
    uint32_t GetVertexCount() const { return m_uVertexCount; }
    uint32_t GetTriangleCount() const { return m_uTriangleCount; }
    const CBox& GetBox() const { return m_Box; }

    CKeyTrack* GetPositionTrack() const { return m_apTrack[0]; }  // never null
    CKeyTrack* GetRotationTrack() const { return m_apTrack[1]; }  // never null
    CKeyTrack* GetScaleTrack() const { return m_apTrack[2]; }     // null when the node has none
    // A track with more than one key.
    bool HasAnimatedTrack() const;

    CVector3 GetPosition(uint32_t v) const;
    CVector3 GetNormal(uint32_t v) const;
    // Vertex indices, each below the vertex count.
    void GetTriangle(uint32_t t, uint16_t out[3]) const;
    // Below the mesh's material count, or MeshNoMaterial.
    uint16_t GetTriangleMaterial(uint32_t t) const;

    // Mapping channels: 0 vertex colours, 1 and 2 (and 3) texture coordinates. A present
    // channel has one triangle per node triangle, whose indices are below its entry count.
    uint32_t GetStoredChannelCount() const { return m_uStoredChannels; }  // 0 to 4
    bool HasChannel(int c) const { return m_auChannelTriangles[c] != 0; }
    uint32_t GetChannelEntryCount(int c) const { return m_auChannelEntries[c]; }
    void GetChannelTriangle(int c, uint32_t t, uint16_t out[3]) const;
    void GetColour(uint32_t uEntry, uint8_t out[4]) const;  // channel 0: R, G, B, A
    void GetTexCoord(int c, uint32_t uEntry, float out[2]) const;  // channels 1 to 3

    bool HasSkin() const { return m_pSkin != nullptr; }  // every skinned node has
    CSkinWeight GetSkinWeight(uint32_t v) const;  // bones below the file's node count as loaded
    void SetSkinBones(uint32_t v, uint16_t uBoneA, uint16_t uBoneB);

    // Reorders the triangles, their materials and the triangles of the stored channels:
    // triangle i becomes old triangle aOrder[i]. aOrder is a permutation of the triangles.
    void PermuteTriangles(const std::vector<uint32_t>& aOrder);

private:
    friend class CMeshFile;

    uint8_t* ChannelTriangle(int c, uint32_t t) const;

    int m_iType = 0;
    char m_sName[32] = {};
    int m_iIndex = 0;
    int m_iParent = -1;
    uint32_t m_uVertexCount = 0;
    uint32_t m_uTriangleCount = 0;
    uint32_t m_auChannelTriangles[MeshMappingChannels] = {};
    uint32_t m_auChannelEntries[MeshMappingChannels] = {};
    uint32_t m_uStoredChannels = 0;
    CBox m_Box = {};
    CKeyTrack* m_apTrack[3] = {};

    // Views into the image.
    uint8_t* m_pRecord = nullptr;
    uint8_t* m_pTriangles = nullptr;
    uint8_t* m_pMaterials = nullptr;
    uint8_t* m_apChannelTriangles[MeshMappingChannels] = {};
    uint8_t* m_apChannelEntries[MeshMappingChannels] = {};
    uint8_t* m_pPositions = nullptr;
    uint8_t* m_pNormals = nullptr;
    uint8_t* m_pSkin = nullptr;
};

class CMeshFile
{
public:
    CMeshFile() = default;
    CMeshFile(const CMeshFile&) = delete;
    CMeshFile& operator=(const CMeshFile&) = delete;

    // Takes the image and checks it whole; tracks are prepared. On false nothing of the image
    // is kept and GetError says what was wrong.
    bool Load(std::vector<uint8_t> image);
    bool IsLoaded() const { return m_bLoaded; }
    const char* GetError() const { return m_pszError; }

    uint32_t GetFrameCount() const { return m_uFrameCount; }
    // The header's triangle total, as stored: shown in the mesh dump, trusted for nothing.
    uint32_t GetTriangleTotal() const { return m_uTriangleTotal; }
    int GetMaterialCount() const { return int(m_aMaterials.size()); }
    const CMeshMaterialRecord& GetMaterial(int i) const { return m_aMaterials[size_t(i)]; }
    int GetNodeCount() const { return int(m_aNodes.size()); }
    // The node at a position of the chain; null outside it.
    CMeshNode* FindNode(int iIndex);
    const CMeshNode* FindNode(int iIndex) const;

    // A piece of a loaded file: its nodes keep, in their order, the triangles whose byte in keep
    // is not 0 (one byte per triangle of every node, nodes in chain order), in lists of their own
    // (with their materials, mapping triangles and a copy of the node record). Positions, normals,
    // mapping entries, skin weights and key tracks stay the whole file's, which must outlive the
    // piece; only the tracks' current values change through it. False (the reason in GetError)
    // for an unloaded file or marks for another one.
    bool LoadPiece(const CMeshFile& whole, std::span<const uint8_t> keep);

    // The node's matrix at its tracks' current values, with its ancestors': parent × rotation
    // and position × scale.
    void NodeBindMatrix(int iIndex, CMatrix4& out) const;

private:
    bool Refuse(const char* pszReason);
    bool ReadNode(CMeshNode& node, uint32_t uOffset, std::vector<CImageRange>& aRanges);

    std::vector<uint8_t> m_aImage;
    // Edited arrays that shared bytes, each its own; a piece's node records and triangle lists.
    std::vector<std::vector<uint8_t>> m_aaCopies;
    std::vector<CMeshMaterialRecord> m_aMaterials;
    std::vector<CMeshNode> m_aNodes;
    std::vector<std::unique_ptr<CKeyTrack>> m_apTracks;
    uint32_t m_uFrameCount = 0;
    uint32_t m_uTriangleTotal = 0;
    bool m_bLoaded = false;
    const char* m_pszError = "";
};

// A local matrix: the rotation with the position as its translation row, the scale (when
// given) applied first.
void ComposeLocalMatrix(const float* pPosition, const float* pRotation, const float* pScale, CMatrix4& out);
// The local matrix of a node's tracks at their current values.
void TrackLocalMatrix(const CMeshNode& node, CMatrix4& out);

// Nodes that take no part in the static geometry passes: skinned, empty and lip nodes and a
// node named "CollisionHull" (any case).
bool IsHiddenNode(const CMeshNode& node);
