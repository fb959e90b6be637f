#pragma once

#include "render/AlphaTris.h"
#include "render/CollisionMap.h"
#include "render/ElementArrays.h"
#include "render/MeshBase.h"
#include "render/MeshFile.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// The engine's mesh: the shared geometry of one ".3da" file. It takes the file image, checks
// it (CMeshFile), turns the node chain into a hierarchy of elements and marks the special ones
// ("Portal", "CollisionHull"); then it evaluates, copies, draws and queries elements for the
// models that show it. A mesh keeps no per-instance state: element matrices and animation
// times live in each model's copy of the elements, and every operation takes that model.
// Takes the triangles of the list from first on into a caller's space: each corner multiplied
// by scale (per axis) and the normal made again from the scaled edges (zero for no area).
// Nothing changes for a scale of (1, 1, 1).
void ScaleCollectedTriangles(CPagedArray<CTriangle>& list, int first, const CVector3& scale);

class CMesh3DA : public CMeshBase
{
public:
    enum EBuildMode : int
    {
        BuildEveryNode = 1,     // every node is an element
        BuildLevelsInFile = 2,  // nodes "<name>_0" to "_8" are levels of detail of one element
    };

    // Batch states.
    enum EBatchState : int
    {
        BatchesNone = 0,
        BatchesBuilt = 1,
        BatchesWithLightmap = 2,
        BatchesLipSorted = 3,
    };

    // Geometry of one material under one anchor element, drawn in one call.
    struct CBatch
    {
        CElementArrays m_Arrays;  // points into the arrays below
        bool m_bAnimated = false;  // drawn with the anchor's world matrix, else its parent's
        int m_iAnchor = 0;
        uint16_t m_uMaterial = MeshNoMaterial;

        std::vector<float> m_afPositions, m_afNormals, m_afCoords[2], m_afLightmap;
        std::vector<uint16_t> m_auIndices;
    };

    // Transparent faces of one anchor, handed to the level's transparent triangles.
    struct CAlphaGroup
    {
        std::vector<CAlphaTriangle> m_aTriangles;
        bool m_bAnimated = false;
        int m_iAnchor = 0;
    };

    // Skinning writes to two buffers shared by all meshes; they start at this many vertices
    // and grow, when a mesh with a larger skinned node loads, before any drawing needs them.
    static constexpr uint32_t SkinBufferVertices = 4096;

    // Takes the whole file image. A damaged image leaves the mesh failed and without elements.
    CMesh3DA(std::vector<uint8_t> image, int iBuildMode);
    // A piece of whole (CMeshFile::LoadPiece): the triangles whose byte in keep is not 0, every
    // node an element. It reads the whole mesh's vertex data, which must outlive it, and draws
    // it as it goes (batches would copy it). Marks for another mesh leave it failed.
    CMesh3DA(const CMesh3DA& whole, std::span<const uint8_t> keep);
    ~CMesh3DA() override;

    bool IsFailed() const { return m_bFailed; }
    bool IsPiece() const { return m_bPiece; }
    const CMeshFile& GetFile() const { return m_File; }
    int GetBuildMode() const { return m_iBuildMode; }
    int GetInFileLevelCount() const { return m_iInFileLevels; }
    float GetRadius() const { return m_fRadius; }
    int GetHullIndex() const { return m_iHullIndex; }

    // The ".normals" file beside the mesh: two bone-space normals per vertex of every skinned
    // node. A missing file is ignored; one of another size is refused with a warning.
    bool LoadNormals(std::string_view path);
    // The loaded normals of a node (two per vertex), or an empty view.
    std::span<const CVector3> GetSkinNormals(int iNode) const;

    void SetCollisionMap(std::unique_ptr<CCollisionMap> pMap) { m_pCollisionMap = std::move(pMap); }
    const CCollisionMap* GetCollisionMap() const { return m_pCollisionMap.get(); }

    // True when every textured triangle (nodes other than empty and lip nodes) finds the
    // mapping channel each texture of its material names; otherwise logs the node.
    bool CheckMapping() const;

    // Level-of-detail distance factor; the model writes its own.
    float m_fLODFactor = 0.2f;

    int GetFrameCount() const override;
    bool AnimateElementAt(CElementHierarchy* pModel, float t, int i) override;
    void AnimateElement(CElementHierarchy* pModel, int i) override;
    bool BlendElement(CElementHierarchy* pModel, float ta, float tb, float f, int i) override;

    bool QueryCollisionMap(const CVector3& start, CVector3& end, CVector3* pNormal) override;
    // Segment from start to end (world) against the collision map (in owner space) and, when
    // the mesh animates, against the triangles of the model's animated elements. On a hit end
    // moves to the nearest hit and the record gets the fraction, the normal, the element hit
    // and the material as asked for.
    bool Trace(CTransformNode& owner, CElementHierarchy* pModel, const CVector3& start, CVector3& end,
               CTraceHit* pHit) override;
    void DrawCollisionMap() override;
    void CollectTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                          CElementHierarchy* pModel) override;
    // The same with the elements' world matrices further transformed by a matrix (when not
    // null); with a hull only the hull is collected.
    void CollectTrianglesTransformed(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                                     CElementHierarchy* pModel, const CMatrix4* pMatrix);

    void Draw(CElementHierarchy* pModel, const CMaterialList* pMaterials, const CMaterial* pLightmap) override;
    void BuildRenderBatches(const float* const* ppLightmapCoords, const CMatrix4* pWorld,
                            CAlphaTris* pAlphaTris) override;
    // Hands the animated transparent groups to the per-frame transparent triangles, each under
    // its anchor's world matrix in the model.
    void PushAnimatedTransparent(CElementHierarchy* pModel, CAlphaTris* pAlphaTris);
    bool HasAnimatedTransparent() const { return m_bAnimatedTransparent; }
    // Drawing with precomputed per-corner colours: aNodeColours[node index] holds 3 RGBA
    // colours per triangle of that node, or null.
    void DrawVertexLit(CElementHierarchy* pModel, const CMaterialList* pMaterials,
                       std::span<const uint8_t* const> aNodeColours);

    int GetBatchState() const { return m_iBatchState; }
    // The one batch of a mesh drawn as a single static batch under its root's parent (nothing
    // animated, no lip or piece drawing, no turning to the camera), or null. The render queue
    // draws models of such a mesh from a record of its own.
    const CBatch* GetSingleStaticBatch() const
    {
        if (m_apBatches.size() != 1 || m_iElementCount == 0 || m_bLip || m_bPiece || (m_uFlags & MeshFlagFaceObserver))
            return nullptr;
        const CBatch& batch = *m_apBatches[0];
        return !batch.m_bAnimated && batch.m_iAnchor == 0 ? &batch : nullptr;
    }
    const std::vector<std::unique_ptr<CBatch>>& GetBatches() const { return m_apBatches; }
    const std::vector<CAlphaGroup>& GetAlphaGroups() const { return m_aAlphaGroups; }

private:
    class CBatchBuilder;

    // After the file: the elements, the special ones and the skinning buffers.
    void BuildFromFile();
    void CreateMeshHierarchy();
    void CreateLevelsInFile(int iCount);
    void CreateSpecialElements();
    CMeshElement* TargetElement(CElementHierarchy* pModel, int i);
    // Evaluates mesh element i's level-0 tracks at t into target's local matrix.
    bool EvaluateElement(CMeshElement& target, int i, float t);
    void SetLocalMatrix(CMeshElement& element, const CMatrix4& local);

    void SortLipTriangles();
    bool IsTransparentFace(const CMaterial* pMaterial) const;
    void CollectTransparent(int iElement, const CMatrix4& accumulated, int iGroup);
    void BuildBatchesFrom(int iElement, const CMatrix4& accumulated, CBatchBuilder* pBuilder,
                          std::vector<std::unique_ptr<CBatchBuilder>>& aBuilders,
                          const float* const* ppLightmapCoords);
    void AddNodeToBuilder(CBatchBuilder& builder, const CMeshElement& element, const CMatrix4& matrix,
                          const float* const* ppLightmapCoords);
    void MakeBatches(CBatchBuilder& builder);
    bool IsAnimatedAnchor(const CMeshElement& element) const;

    void CollectFrom(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset, CElementHierarchy* pModel,
                     const CMatrix4* pMatrix, bool bHullOnly);
    void AppendElementTriangles(CPagedArray<CTriangle>& list, const CMeshNode& node, const CBox& queryBox,
                                const CMatrix4& matrix);

    void DrawBatches(CElementHierarchy* pModel, const CMaterialList* pMaterials, const CMaterial* pLightmap);
    void DrawImmediate(CElementHierarchy* pModel, const CMaterialList* pMaterials);
    void SkinNode(CElementHierarchy* pModel, const CMeshNode& node);
    static void ReserveSkinBuffers(uint32_t uVertices);

    CMeshFile m_File;
    bool m_bFailed = false;
    bool m_bPiece = false;
    int m_iBuildMode = BuildEveryNode;
    std::unique_ptr<CCollisionMap> m_pCollisionMap;

    int m_iBatchState = BatchesNone;
    std::vector<std::unique_ptr<CBatch>> m_apBatches;
    std::vector<CAlphaGroup> m_aAlphaGroups;
    bool m_bAnimatedTransparent = false;  // groups to hand over every frame

    int m_iHullIndex = -1;
    std::vector<std::vector<CVector3>> m_aaSkinNormals;  // per node, two per vertex
    float m_fRadius = 0.0f;
    int m_iInFileLevels = 0;
};
