// Render batches and transparent faces of a ".3da" mesh: once, when the first model loads it,
// its nodes are compiled into one set of vertex arrays per material and anchor element, and
// its transparent faces into groups handed to the level's transparent triangles.
#include "render/Mesh3DA.h"

#include "core/MathDispatch.h"
#include "platform/TextCase.h"
#include "render/Material.h"
#include "render/MeshRendering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr int32_t AlphaState = 0x6300;
// A layer counts as blending when its state shares at least one bit with this mask. AlphaState
// passes that test itself, since 0x6300 & 0x7300 is 0x6300.
constexpr int32_t BlendBits = 0x7300;
// With this tolerance 0.5000 and 0.5004 weld, as they differ by less than 1/2048 (about 0.00049),
// while 0.500 and 0.501 stay two vertices.
constexpr float CoordTolerance = 1.0f / 2048.0f;
constexpr int ColourTolerance = 2;
// Batch indices are 16-bit: a run of one material with more vertices is split.
constexpr uint32_t MaxBatchVertices = 65536;

using CCoord = std::array<float, 2>;
using CColour = std::array<uint8_t, 4>;

bool IsHull(const CMeshNode& node) { return CompareNoCase(node.GetName(), "CollisionHull") == 0; }

bool Near(const CCoord& a, const CCoord& b)
{
    return std::fabs(a[0] - b[0]) <= CoordTolerance && std::fabs(a[1] - b[1]) <= CoordTolerance;
}

bool Near(const CColour& a, const CColour& b)
{
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(a[size_t(k)]) - int(b[size_t(k)])) > ColourTolerance)
            return false;
    return true;
}

// The corners of a node's faces listed per vertex (v's corners are
// aCorners[aStart[v] .. aStart[v + 1]), each as 3 x face + corner).
struct CCornerLists
{
    // One entry more than there are vertices, so that aStart[v + 1] can be read for the last
    // vertex too.
    std::vector<uint32_t> m_aStart;
    std::vector<uint32_t> m_aCorners;
};

// An element and the mesh elements after it in its sibling list, in order; with bReversed the
// last first, as a stack wants them.
std::vector<CMeshElement*> SiblingsFrom(CTransformNode* first, bool bReversed)
{
    std::vector<CMeshElement*> list;
    // The walk ends at the first sibling of another kind, because the cast to CMeshElement holds
    // only for nodes of kind 1. Mesh elements behind such a node would not be reached.
    for (CTransformNode* node = first; node && node->m_iKind == 1; node = node->m_pNextSibling)
        list.push_back(static_cast<CMeshElement*>(node));
    // For siblings A, B, C a stack is given C, B, A, so that A is popped first and its whole
    // subtree is done before B.
    if (bReversed)
        std::reverse(list.begin(), list.end());
    return list;
}

}  // namespace

// Geometry gathered for one anchor before it is cut into batches per material.
class CMesh3DA::CBatchBuilder
{
public:
    struct CFace
    {
        // Indices into the builder's vertex arrays. They are 32-bit because a builder may gather
        // more than 65536 vertices; MakeBatches cuts them down to 16 bits.
        uint32_t m_auVertex[3];
        uint16_t m_uMaterial;
    };

    CBatchBuilder(int iAnchor, bool bStatic, bool bLightmap) : m_iAnchor(iAnchor), m_bStatic(bStatic), m_bLightmap(bLightmap)
    {
        m_aPositions.reserve(128);
        m_aNormals.reserve(128);
        m_aColours.reserve(128);
        m_aCoords[0].reserve(128);
        m_aCoords[1].reserve(128);
        m_aFaces.reserve(128);
    }

    int m_iAnchor;
    // Becomes the reverse of the batch's m_bAnimated: static geometry includes the anchor's local
    // matrix and is drawn under the parent's matrix, other geometry under the anchor's own.
    bool m_bStatic;
    bool m_bLightmap;
    // Positions, normals, colours and both coordinate sets run in parallel: one index names the
    // same vertex in each, so they must grow together.
    std::vector<CVector3> m_aPositions, m_aNormals;
    std::vector<CColour> m_aColours;
    std::vector<CCoord> m_aCoords[2];
    // Parallel to the other arrays only when m_bLightmap is set; otherwise it stays empty and must
    // not be indexed.
    std::vector<CCoord> m_aLightmap;
    std::vector<CFace> m_aFaces;
};

// An element named "inside", in upper or lower case, is handled like an animated one even when
// nothing moves it. It gets a batch builder and a transparent group of its own, kept in its own
// space.
bool CMesh3DA::IsAnimatedAnchor(const CMeshElement& element) const
{
    return element.m_bAnimated || CompareNoCase(element.m_sName, "inside") == 0;
}

// A face is transparent only when one layer both blends and has a stage whose texture has alpha.
// Alpha in a layer that does not blend is not enough, nor is blending without alpha. A null
// material is opaque. AddNodeToBuilder and CollectTransparent both ask this method, so a mesh
// node's face never lands in a batch and a group at once.
bool CMesh3DA::IsTransparentFace(const CMaterial* pMaterial) const
{
    if (!pMaterial)
        return false;
    for (int l = 0; l < pMaterial->m_iLayerCount && l < CMaterial::MaxLayers; ++l)
    {
        const CMaterialLayer& layer = pMaterial->m_aLayers[l];
        if (!(layer.m_iState & BlendBits))
            continue;
        for (int s = 0; s < layer.m_iStageCount && s < CMaterialLayer::MaxStages; ++s)
            if (TextureHasAlpha(layer.m_aStages[s].m_pTexture))
                return true;
    }
    return false;
}

// Reorders the triangles inside the file's nodes themselves. DrawTriangleRuns begins a new run at
// each change of material, so materials 2, 0, 2, 0 cost four runs before sorting and two after (0,
// 0, 2, 2). Empty and lip nodes keep their order; the immediate path does not draw them.
void CMesh3DA::SortLipTriangles()
{
    for (int k = 0; k < m_File.GetNodeCount(); ++k)
    {
        CMeshNode& node = *m_File.FindNode(k);
        if (node.GetType() == MeshNodeEmpty || node.GetType() == MeshNodeLip)
            continue;
        std::vector<uint32_t> order(node.GetTriangleCount());
        for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
            order[t] = t;
        // The stable sort keeps triangles of one material in the order the file gave them.
        std::stable_sort(order.begin(), order.end(), [&node](uint32_t a, uint32_t b) {
            return node.GetTriangleMaterial(a) < node.GetTriangleMaterial(b);
        });
        node.PermuteTriangles(order);
    }
}

// Called by each model that loads the mesh. The batches and groups are made on the first call and
// kept in the mesh; later calls normally only hand over the static transparent faces again under
// the new model's matrix.
void CMesh3DA::BuildRenderBatches(const float* const* ppLightmapCoords, const CMatrix4* pWorld, CAlphaTris* pAlphaTris)
{
    // A piece draws the whole mesh's vertex data as it goes: batches would copy it.
    if (m_bFailed || m_iElementCount == 0 || m_bPiece)
        return;
    if (m_bLip)
    {
        // Drawn triangle by triangle: sorting by material keeps the restarts few.
        if (m_iBatchState != BatchesLipSorted)
        {
            SortLipTriangles();
            m_iBatchState = BatchesLipSorted;
        }
        return;
    }
    // Lightmap coordinates belong to single corners and take part in the welding, so they cannot
    // be added to finished batches: everything is built anew. Batches that already have a lightmap
    // are kept, whatever a later call passes.
    if (m_iBatchState == BatchesBuilt && ppLightmapCoords)
    {
        m_apBatches.clear();
        // The groups must go together with the batches, as the block below collects them again and
        // would otherwise double every transparent face.
        m_aAlphaGroups.clear();
        m_iBatchState = BatchesNone;
    }
    if (m_iBatchState == BatchesNone)
    {
        // CollectTransparent looks its starting group up by index, so group 0 has to exist before
        // the call, anchored at element 0.
        m_aAlphaGroups.push_back({{}, IsAnimatedAnchor(m_aElements[0]), 0});
        CollectTransparent(0, IdentityMatrix, 0);
        // Empty groups may go only now: during the walk the pending visits refer to groups by
        // index, and erasing one would shift those behind it.
        std::erase_if(m_aAlphaGroups, [](const CAlphaGroup& group) { return group.m_aTriangles.empty(); });

        // Held by pointer, so that a builder noted in a pending visit stays where it is while this
        // vector grows.
        std::vector<std::unique_ptr<CBatchBuilder>> aBuilders;
        BuildBatchesFrom(0, IdentityMatrix, nullptr, aBuilders, ppLightmapCoords);
        for (std::unique_ptr<CBatchBuilder>& builder : aBuilders)
            MakeBatches(*builder);
        m_iBatchState = ppLightmapCoords ? BatchesWithLightmap : BatchesBuilt;
    }

    // Every loading model hands the static faces over under its own world matrix.
    bool bAnimated = false;
    for (const CAlphaGroup& group : m_aAlphaGroups)
        bAnimated |= group.m_bAnimated;
    if (pWorld)
    {
        if (pAlphaTris)
        {
            // Static triangles were collected with the local matrices of their static mesh
            // elements multiplied in, so the model's world matrix is all that is left to apply.
            pAlphaTris->BeginInput(AlphaState, pWorld);
            for (const CAlphaGroup& group : m_aAlphaGroups)
                if (!group.m_bAnimated)
                    for (const CAlphaTriangle& triangle : group.m_aTriangles)
                        pAlphaTris->Append(true, triangle);
            pAlphaTris->EndInput();
        }
        m_bAnimatedTransparent = bAnimated;
    }
    else
    {
        m_bAnimatedTransparent = !m_aAlphaGroups.empty();
    }
}

void CMesh3DA::PushAnimatedTransparent(CElementHierarchy* pModel, CAlphaTris* pAlphaTris)
{
    if (!pAlphaTris)
        return;
    for (const CAlphaGroup& group : m_aAlphaGroups)
    {
        // Static groups get no anchor and are passed over here; BuildRenderBatches hands those
        // over. A group whose anchor has no element in the model is skipped as well.
        CMeshElement* anchor = group.m_bAnimated ? TargetElement(pModel, group.m_iAnchor) : nullptr;
        if (!anchor)
            continue;
        // The triangles of an animated group lie in the anchor's own space, so its current world
        // matrix alone places them for this frame.
        pAlphaTris->BeginInput(AlphaState, &anchor->GetWorldMatrix());
        for (const CAlphaTriangle& triangle : group.m_aTriangles)
            pAlphaTris->Append(false, triangle);
        pAlphaTris->EndInput();
    }
}

// Starts with the group at iGroup, which the caller has added, and appends more as it meets
// animated elements. Triangles are stored in the space of their group: an animated group's without
// the anchor's local matrix, a static group's with the local matrices down to the element.
void CMesh3DA::CollectTransparent(int iElement, const CMatrix4& accumulated, int iGroup)
{
    // Depth first over the mesh elements, without recursion: each entry is an element with the
    // matrix and the group it is collected with. An animated element starts a group of its own
    // and collects in its own space.
    struct CVisit
    {
        CMeshElement* m_pElement;
        CMatrix4 m_mAccumulated;
        int m_iGroup;
    };
    // The roots after the first share its group, unless that one moves with the first root:
    // static roots then collect into a static group of their own.
    int iRootGroup = iGroup;
    if (m_aAlphaGroups[size_t(iGroup)].m_bAnimated)
    {
        m_aAlphaGroups.push_back({{}, false, iElement});
        iRootGroup = int(m_aAlphaGroups.size()) - 1;
    }
    std::vector<CVisit> stack;
    for (CMeshElement* root : SiblingsFrom(&m_aElements[size_t(iElement)], true))
        stack.push_back({root, accumulated, root->m_iIndex == iElement ? iGroup : iRootGroup});
    while (!stack.empty())
    {
        // Taken as a copy, because the pushes further down may move the stack's storage.
        CVisit visit = stack.back();
        stack.pop_back();
        CMeshElement& element = *visit.m_pElement;
        const CMeshNode* node = element.m_apNode[0];
        const bool bAnimated = IsAnimatedAnchor(element);
        // The anchor test keeps an animated first root in the group already made for it. Were
        // element 0 animated, group 0 would have anchor 0 and no second group would be added.
        if (bAnimated && m_aAlphaGroups[size_t(visit.m_iGroup)].m_iAnchor != element.m_iIndex)
        {
            m_aAlphaGroups.push_back({{}, true, element.m_iIndex});
            visit.m_iGroup = int(m_aAlphaGroups.size()) - 1;
            // Collection starts afresh in the new anchor's space; the matrices above it are
            // already part of its world matrix when the group is drawn.
            visit.m_mAccumulated = IdentityMatrix;
        }
        // Only plain mesh nodes give triangles here. Skinned nodes and the collision hull give
        // none, but their children are still visited.
        const bool bMeshNode = node && node->GetType() == MeshNodeMesh && !IsHull(*node);

        CMatrix4 matrix = IdentityMatrix;
        // For an animated element the matrix stays the identity, which leaves its corners in its
        // own space.
        if (bMeshNode && !bAnimated)
            CMathDispatch::Multiply(&matrix, &visit.m_mAccumulated, &element.m_mLocal);
        if (bMeshNode && m_pMaterials)
        {
            // The reference is taken after the push above, which may have moved the groups, and no
            // group is added while it is in use.
            std::vector<CAlphaTriangle>& triangles = m_aAlphaGroups[size_t(visit.m_iGroup)].m_aTriangles;
            for (uint32_t t = 0; t < node->GetTriangleCount(); ++t)
            {
                CMaterial* material = m_pMaterials->Get(node->GetTriangleMaterial(t));
                if (!IsTransparentFace(material))
                    continue;
                uint16_t corners[3], coords[3];
                node->GetTriangle(t, corners);
                const bool bCoords = node->HasChannel(1);
                if (bCoords)
                    node->GetChannelTriangle(1, t, coords);
                // Cleared first, so a node without mapping channel 1 gives texture coordinates of
                // 0, 0.
                CAlphaTriangle triangle = {};
                for (int k = 0; k < 3; ++k)
                {
                    const CVector3 p = node->GetPosition(corners[k]);
                    CMathDispatch::TransformPoint(&triangle.m_avCorner[k], &matrix, &p);
                    if (bCoords)
                        node->GetTexCoord(1, coords[k], triangle.m_afTexCoord[k]);
                }
                triangle.m_pMaterial = material;
                triangles.push_back(triangle);
            }
        }

        // Static children go on under this element's matrix when it is a static mesh node.
        const CMatrix4& childMatrix = bMeshNode && !bAnimated ? matrix : visit.m_mAccumulated;
        for (CMeshElement* child : SiblingsFrom(element.m_pFirstChild, true))
            stack.push_back({child, childMatrix, visit.m_iGroup});
    }
}

// Walks the elements in the same order as CollectTransparent but gathers opaque faces into
// builders. A null pBuilder means that no static builder is open yet: each static root then opens
// its own, and its descendants join it until an animated element opens another.
void CMesh3DA::BuildBatchesFrom(int iElement, const CMatrix4& accumulated, CBatchBuilder* pBuilder,
                                std::vector<std::unique_ptr<CBatchBuilder>>& aBuilders,
                                const float* const* ppLightmapCoords)
{
    // The lightmap takes coordinate set 2 in the batches, so it is used only when there are at
    // least three texture units.
    const bool bLightmap = ppLightmapCoords && TextureUnitCount() > 2;
    struct CVisit
    {
        CMeshElement* m_pElement;
        CMatrix4 m_mAccumulated;
        CBatchBuilder* m_pBuilder;
    };
    std::vector<CVisit> stack;
    for (CMeshElement* root : SiblingsFrom(&m_aElements[size_t(iElement)], true))
        stack.push_back({root, accumulated, pBuilder});
    while (!stack.empty())
    {
        const CVisit visit = stack.back();
        stack.pop_back();
        CMeshElement& element = *visit.m_pElement;
        const CMeshNode* node = element.m_apNode[0];
        CMatrix4 childMatrix = IdentityMatrix;
        CBatchBuilder* builder = visit.m_pBuilder;
        const int type = node ? node->GetType() : 0;
        if (!node || IsHull(*node) || (type != MeshNodeMesh && type != MeshNodeSkinned))
        {
            // Adds nothing; its children start again from the identity.
        }
        else if (IsAnimatedAnchor(element))
        {
            // The node goes in with the identity, and static children inherit this builder with
            // matrices relative to the anchor. All of them therefore move with the anchor's world
            // matrix.
            aBuilders.push_back(std::make_unique<CBatchBuilder>(element.m_iIndex, false, bLightmap));
            builder = aBuilders.back().get();
            AddNodeToBuilder(*builder, element, IdentityMatrix, ppLightmapCoords);
        }
        else
        {
            // Skinned nodes are batched in their stored pose.
            if (type == MeshNodeMesh)
                CMathDispatch::Multiply(&childMatrix, &visit.m_mAccumulated, &element.m_mLocal);
            // The anchor's own local matrix is multiplied into its vertices, which puts them in
            // the space of its parent. This is why DrawBatches uses the parent's matrix for a
            // static batch.
            if (!builder)
            {
                aBuilders.push_back(std::make_unique<CBatchBuilder>(element.m_iIndex, true, bLightmap));
                builder = aBuilders.back().get();
            }
            AddNodeToBuilder(*builder, element, childMatrix, ppLightmapCoords);
        }
        for (CMeshElement* child : SiblingsFrom(element.m_pFirstChild, true))
            stack.push_back({child, childMatrix, builder});
    }
}

// Adds the node's opaque faces to the builder, moved by matrix. Corners are first sorted by node
// vertex, then those of one vertex with nearly equal attributes are welded, and last the faces are
// written with the new indices. The element must have a level-0 node, which BuildBatchesFrom has
// checked.
void CMesh3DA::AddNodeToBuilder(CBatchBuilder& builder, const CMeshElement& element, const CMatrix4& matrix,
                                const float* const* ppLightmapCoords)
{
    const CMeshNode& node = *element.m_apNode[0];
    const uint32_t uVertices = node.GetVertexCount();
    const uint32_t uTriangles = node.GetTriangleCount();
    // The coordinates are listed by element index. An element whose entry is null gets 0, 0 at
    // each corner, so the lightmap array still keeps pace with the others.
    const float* lightmap = builder.m_bLightmap ? ppLightmapCoords[element.m_iIndex] : nullptr;

    // The opaque faces' corners, listed per vertex.
    std::vector<uint8_t> opaque(uTriangles);
    CCornerLists lists;
    lists.m_aStart.assign(size_t(uVertices) + 1, 0);
    for (uint32_t t = 0; t < uTriangles; ++t)
    {
        opaque[t] = !IsTransparentFace(m_pMaterials ? m_pMaterials->Get(node.GetTriangleMaterial(t)) : nullptr);
        if (!opaque[t])
            continue;
        uint16_t tri[3];
        node.GetTriangle(t, tri);
        // Counts are stored one place up so that the sums below turn them into starts. Three
        // vertices with 2, 0 and 1 corners give 0, 2, 0, 1 and then 0, 2, 2, 3: vertex 1 has an
        // empty range, vertex 2 the one corner at place 2.
        for (uint16_t v : tri)
            ++lists.m_aStart[size_t(v) + 1];
    }
    for (uint32_t v = 0; v < uVertices; ++v)
        lists.m_aStart[v + 1] += lists.m_aStart[v];
    lists.m_aCorners.resize(lists.m_aStart[uVertices]);
    // A second copy of the starts serves as write positions, because m_aStart is still needed
    // unchanged to find each vertex's range.
    std::vector<uint32_t> fill(lists.m_aStart.begin(), lists.m_aStart.end() - 1);
    for (uint32_t t = 0; t < uTriangles; ++t)
    {
        if (!opaque[t])
            continue;
        uint16_t tri[3];
        node.GetTriangle(t, tri);
        // Corner 2 of triangle 4 is stored as 14; the loop below gets both back from 14 / 3 = 4
        // and 14 % 3 = 2.
        for (uint32_t k = 0; k < 3; ++k)
            lists.m_aCorners[fill[tri[k]]++] = 3 * t + k;
    }

    // Each corner welds to an output vertex of the same node vertex whose attributes are near
    // enough, or makes a new one.
    std::vector<uint32_t> cornerVertex(3 * size_t(uTriangles), 0);
    std::vector<uint32_t> made;
    for (uint32_t v = 0; v < uVertices; ++v)
    {
        // A vertex that no opaque face uses makes no output vertex.
        if (lists.m_aStart[v] == lists.m_aStart[v + 1])
            continue;
        CVector3 position, normal;
        const CVector3 storedPosition = node.GetPosition(v);
        const CVector3 storedNormal = node.GetNormal(v);
        CMathDispatch::TransformPoint(&position, &matrix, &storedPosition);
        CMathDispatch::TransformVector(&normal, &matrix, &storedNormal);
        // Welding stays within one node vertex. Its corners share position and normal, so neither
        // needs comparing; two node vertices at the same place are not merged.
        made.clear();
        for (uint32_t c = lists.m_aStart[v]; c < lists.m_aStart[v + 1]; ++c)
        {
            const uint32_t corner = lists.m_aCorners[c];
            const uint32_t t = corner / 3, k = corner % 3;
            uint16_t mapped[3];
            // Corners of a node without a colour channel count as opaque white.
            CColour colour = {255, 255, 255, 255};
            if (node.HasChannel(0))
            {
                node.GetChannelTriangle(0, t, mapped);
                node.GetColour(mapped[k], colour.data());
            }
            CCoord coords[2] = {{0, 0}, {0, 0}};
            for (int s = 0; s < 2; ++s)
                if (node.HasChannel(s + 1))
                {
                    node.GetChannelTriangle(s + 1, t, mapped);
                    node.GetTexCoord(s + 1, mapped[k], coords[s].data());
                }
            CCoord lightmapCoord = {0, 0};
            // Six floats per triangle, two per corner: corner 1 of triangle 2 reads places 14 and
            // 15.
            if (lightmap)
                lightmapCoord = {lightmap[6 * t + 2 * k], lightmap[6 * t + 2 * k + 1]};

            uint32_t out = UINT32_MAX;
            // The first near vertex wins and keeps the values of the corner that made it. Nothing
            // is averaged, so a row of small steps cannot drift beyond the tolerance.
            for (uint32_t candidate : made)
                if ((!builder.m_bLightmap || Near(builder.m_aLightmap[candidate], lightmapCoord)) &&
                    Near(builder.m_aColours[candidate], colour) && Near(builder.m_aCoords[0][candidate], coords[0]) &&
                    Near(builder.m_aCoords[1][candidate], coords[1]))
                {
                    out = candidate;
                    break;
                }
            if (out == UINT32_MAX)
            {
                out = uint32_t(builder.m_aPositions.size());
                builder.m_aPositions.push_back(position);
                builder.m_aNormals.push_back(normal);
                builder.m_aColours.push_back(colour);
                builder.m_aCoords[0].push_back(coords[0]);
                builder.m_aCoords[1].push_back(coords[1]);
                if (builder.m_bLightmap)
                    builder.m_aLightmap.push_back(lightmapCoord);
                made.push_back(out);
            }
            cornerVertex[corner] = out;
        }
    }
    // Transparent faces are left out here; their entries in cornerVertex are still 0 and mean
    // nothing.
    for (uint32_t t = 0; t < uTriangles; ++t)
        if (opaque[t])
            builder.m_aFaces.push_back(
                {{cornerVertex[3 * t], cornerVertex[3 * t + 1], cornerVertex[3 * t + 2]}, node.GetTriangleMaterial(t)});
}

// Sorts the faces by material and turns each run into a batch with compact arrays and 16-bit
// indices. A vertex used by two materials is copied into both batches. A builder without faces
// makes no batch.
void CMesh3DA::MakeBatches(CBatchBuilder& builder)
{
    std::vector<uint32_t> order(builder.m_aFaces.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&builder](uint32_t a, uint32_t b) {
        return builder.m_aFaces[a].m_uMaterial < builder.m_aFaces[b].m_uMaterial;
    });

    // Gives the place of a builder vertex in the current batch, with UINT32_MAX for one not in it
    // yet; used lists the same vertices in batch order.
    std::vector<uint32_t> remap(builder.m_aPositions.size(), UINT32_MAX);
    std::vector<uint32_t> used;
    size_t i = 0;
    while (i < order.size())
    {
        const uint16_t uMaterial = builder.m_aFaces[order[i]].m_uMaterial;
        auto batch = std::make_unique<CBatch>();
        batch->m_bAnimated = !builder.m_bStatic;
        batch->m_iAnchor = builder.m_iAnchor;
        batch->m_uMaterial = uMaterial;
        used.clear();
        for (; i < order.size() && builder.m_aFaces[order[i]].m_uMaterial == uMaterial; ++i)
        {
            const CBatchBuilder::CFace& face = builder.m_aFaces[order[i]];
            uint32_t fresh = 0;
            // Counted before anything is added, so that a face is never split between two batches.
            // A vertex named twice by one face counts twice, which at worst ends the batch a
            // little early.
            for (uint32_t v : face.m_auVertex)
                fresh += remap[v] == UINT32_MAX ? 1 : 0;
            // At 65534 vertices a face with two new ones still fits and brings the highest index
            // to 65535, while one with three does not. The loop leaves i at that face, and the
            // next batch, being empty, is sure to take it.
            if (used.size() + fresh > MaxBatchVertices)
                break;  // the rest of this material goes to another batch
            for (uint32_t v : face.m_auVertex)
            {
                if (remap[v] == UINT32_MAX)
                {
                    remap[v] = uint32_t(used.size());
                    used.push_back(v);
                }
                batch->m_auIndices.push_back(uint16_t(remap[v]));
            }
        }
        for (uint32_t v : used)
        {
            // Only the entries this batch touched are reset, so the table is ready for the next
            // batch without being refilled.
            remap[v] = UINT32_MAX;
            const CVector3& p = builder.m_aPositions[v];
            const CVector3& n = builder.m_aNormals[v];
            batch->m_afPositions.insert(batch->m_afPositions.end(), {p.x, p.y, p.z});
            batch->m_afNormals.insert(batch->m_afNormals.end(), {n.x, n.y, n.z});
            for (int s = 0; s < 2; ++s)
                batch->m_afCoords[s].insert(batch->m_afCoords[s].end(), builder.m_aCoords[s][v].begin(),
                                            builder.m_aCoords[s][v].end());
            if (builder.m_bLightmap)
                batch->m_afLightmap.insert(batch->m_afLightmap.end(), builder.m_aLightmap[v].begin(),
                                           builder.m_aLightmap[v].end());
        }

        // The pointers are taken after the last insertion, since a growing vector would move its
        // data. Moving the unique_ptr into the list later leaves the batch itself in place, so
        // they stay valid.
        CElementArrays& arrays = batch->m_Arrays;
        arrays.m_pVertices = batch->m_afPositions.data();
        arrays.m_pNormals = batch->m_afNormals.data();
        arrays.m_apTexCoords[0] = batch->m_afCoords[0].data();
        arrays.m_apTexCoords[1] = batch->m_afCoords[1].data();
        if (builder.m_bLightmap)
        {
            arrays.m_apTexCoords[2] = batch->m_afLightmap.data();
            arrays.m_iLightmapSet = 2;
        }
        arrays.m_iVertexCount = int32_t(used.size());
        arrays.m_pIndices = batch->m_auIndices.data();
        // The number of indices, three for each triangle, and not the number of triangles.
        arrays.m_iDrawCount = int32_t(batch->m_auIndices.size());
        arrays.m_iPrimitive = 4;  // GL_TRIANGLES
        m_apBatches.push_back(std::move(batch));
    }
}
