// Drawing of ".3da" meshes: render batches for ordinary meshes, the immediate path with
// skinning for meshes with lip nodes, vertex-lit drawing and the collision map's debug view.
#include "render/Mesh3DA.h"

#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/MaterialRender.h"
#include "render/MeshRendering.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Skinned positions and normals of the node being drawn, shared by every mesh.
std::vector<CVector3> g_aSkinPositions(CMesh3DA::SkinBufferVertices);
// Runs in parallel with the positions; ReserveSkinBuffers resizes both together.
std::vector<CVector3> g_aSkinNormals(CMesh3DA::SkinBufferVertices);

// When fading, bits 8 to 15 of the state are replaced by 0x63 and the rest stay: 0x2106 becomes
// 0x6306.
int FadeState(int iState, bool bFade) { return bFade ? (iState & ~0xFF00) | 0x6300 : iState; }

// What the immediate paths need to know of the material set up for a run of triangles.
struct CImmediateMaterial
{
    // At most 2, even when the layer has more stages. At 0 DrawImmediate and DrawVertexLit send no
    // texture coordinates.
    int m_iStages = 0;         // 0 without a material or texture
    int m_aiSet[2] = {0, 0};   // texture-coordinate set of stage 0 and 1
    bool m_bGenerated = false; // the first stage wants the normal as its coordinate
};

// The first layer's state and up to two stages on units 1 and 0, as the immediate paths draw.
CImmediateMaterial SetUpImmediateMaterial(CRenderStateCache& cache, CMaterial* pMaterial, bool bFade)
{
    CImmediateMaterial out;
    if (!pMaterial || pMaterial->m_iLayerCount < 1)
    {
        // Both units are unbound, so the triangles do not pick up a texture left by the run
        // before.
        cache.SetState(FadeState(0, bFade), 0);
        if (cache.SelectTextureUnit(1))
            cache.BindTexture2D(-1);
        cache.SelectTextureUnit(0);
        cache.BindTexture2D(-1);
        return out;
    }
    CMaterialLayer& layer = pMaterial->m_aLayers[0];
    cache.SetState(FadeState(layer.m_iState, bFade), 0);
    out.m_iStages = layer.m_iStageCount >= 2 ? 2 : layer.m_iStageCount;
    // Unit 1 is set up before unit 0, so that unit 0 is the selected one when the function
    // returns. The block is skipped when unit 1 cannot be selected.
    if (cache.SelectTextureUnit(1))
    {
        if (out.m_iStages == 2)
        {
            CMaterialStage& second = layer.m_aStages[1];
            cache.SetTexEnvMode(GLenum(second.m_iEnvMode));
            cache.SetTexGen(0, 0);
            cache.BindTexture2D(second.m_pTexture ? second.m_pTexture->m_iGLName : -1);
            ApplyTexCoordMods(second, 1);
            out.m_aiSet[1] = second.m_iTexCoordSet;
        }
        else
        {
            // A single-stage material may follow one with two stages, whose second texture would
            // still be bound.
            cache.BindTexture2D(-1);
        }
    }
    cache.SelectTextureUnit(0);
    if (out.m_iStages == 0)
    {
        cache.BindTexture2D(-1);
        return out;
    }
    CMaterialStage& first = layer.m_aStages[0];
    cache.SetTexEnvMode(GLenum(first.m_iEnvMode));
    cache.SetTexGen(0, 0);
    cache.BindTexture2D(first.m_pTexture ? first.m_pTexture->m_iGLName : -1);
    // The result tells whether the corner's normal has to be sent as its texture coordinate; the
    // callback in DrawImmediate acts on it.
    out.m_bGenerated = ApplyTexCoordMods(first, 0);
    out.m_aiSet[0] = first.m_iTexCoordSet;
    return out;
}

// A corner's coordinate of texture-coordinate set s (set 0 is mapping channel 1); 0, 0 when
// the node has no such channel.
void CornerCoord(const CMeshNode& node, int s, uint32_t t, int k, float out[2])
{
    // Written first, so that every early return leaves a defined coordinate.
    out[0] = out[1] = 0.0f;
    const int channel = s + 1;
    // The set number comes from the material and may not suit the node: set -1 gives channel 0,
    // which holds colours, and is refused like a set beyond the last channel.
    if (channel < 1 || channel >= MeshMappingChannels || !node.HasChannel(channel))
        return;
    uint16_t mapped[3];
    node.GetChannelTriangle(channel, t, mapped);
    node.GetTexCoord(channel, mapped[k], out);
}

// The node's triangles as GL triangles, begun again whenever the material number changes (the
// first triangle sets its own); corner(t, k, vertex, material) sends one corner.
template <class FCorner>
void DrawTriangleRuns(CRenderStateCache& cache, const CMeshNode& node, const CMaterialList* pMaterials, bool bFade,
                      FCorner corner)
{
    // Material numbers are 16-bit and end at 0xFFFF, so the first triangle always differs from
    // this value and opens a run.
    constexpr uint32_t NoRun = 0x10000;  // above every material number
    CImmediateMaterial material;
    uint32_t previous = NoRun;
    for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
    {
        const uint16_t number = node.GetTriangleMaterial(t);
        if (number != previous)
        {
            // OpenGL allows no state changes or texture binds between glBegin and glEnd, so the
            // open run is closed before the next material is set up.
            if (previous != NoRun)
                glEnd();
            material = SetUpImmediateMaterial(cache, pMaterials ? pMaterials->Get(number) : nullptr, bFade);
            glBegin(GL_TRIANGLES);
            previous = number;
        }
        uint16_t corners[3];
        node.GetTriangle(t, corners);
        for (int k = 0; k < 3; ++k)
            corner(t, k, corners[k], material);
    }
    // A node without triangles never called glBegin and must not call glEnd.
    if (previous != NoRun)
        glEnd();
}

// Unbinds units 3 to 0 and switches the texture-coordinate, colour and normal arrays off.
void ClearUnits(CRenderStateCache& cache)
{
    // Counting down makes unit 0 the last one selected, which is where the code that follows
    // expects to be.
    for (int unit = 3; unit >= 0; --unit)
        if (cache.SelectTextureUnit(unit))
        {
            cache.BindTexture2D(-1);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

}  // namespace

// The buffers only grow. Growing may move them, so no pointer into them may be kept across a call.
void CMesh3DA::ReserveSkinBuffers(uint32_t uVertices)
{
    if (uVertices > g_aSkinPositions.size())
    {
        g_aSkinPositions.resize(uVertices);
        g_aSkinNormals.resize(uVertices);
    }
}

// Without a model the mesh draws its own elements, and without a material list it uses its own.
// Lip meshes and pieces have no batches, since BuildRenderBatches makes none for them, and so take
// the immediate path.
void CMesh3DA::Draw(CElementHierarchy* pModel, const CMaterialList* pMaterials, const CMaterial* pLightmap)
{
    // DrawBatches and DrawImmediate use the state cache without testing it, and DrawImmediate
    // reads element 0 for its level, so both conditions must be met here.
    if (!CRenderStateCache::Instance() || m_iElementCount == 0)
        return;
    CElementHierarchy* target = pModel ? pModel : this;
    const CMaterialList* materials = pMaterials ? pMaterials : m_pMaterials.get();
    SetElementColour(m_afColour);
    if (m_bLip || m_bPiece)
        DrawImmediate(target, materials);
    else
        DrawBatches(target, materials, pLightmap);
}

// Draws the batches in the order MakeBatches added them. The geometry is the mesh's; the model
// gives only matrices and lightmap coordinates.
void CMesh3DA::DrawBatches(CElementHierarchy* pModel, const CMaterialList* pMaterials, const CMaterial* pLightmap)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    const bool bFade = m_afColour[3] < 1.0f;
    for (size_t b = 0; b < m_apBatches.size(); ++b)
    {
        const std::unique_ptr<CBatch>& batch = m_apBatches[b];
        if (batch->m_iAnchor >= m_iElementCount)
            continue;
        // The anchor is looked up in the model, because its copy of the elements holds the current
        // matrices. A batch whose anchor is missing there is skipped.
        CMeshElement* anchor = pModel->GetElement(batch->m_iAnchor);
        if (!anchor)
            continue;
        // Animated geometry lies in its anchor's space, static geometry in the anchor's parent's.
        CMatrix4 matrix = IdentityMatrix;
        if (batch->m_bAnimated)
            matrix = anchor->GetWorldMatrix();
        else if (anchor->m_pParent)
            matrix = anchor->m_pParent->GetWorldMatrix();
        // The batch takes over the camera's axes but keeps its own place, so it turns with the
        // view. The position must be saved first, as the assignment overwrites the whole matrix.
        // Any rotation or scale of the element is lost by this.
        if ((m_uFlags & MeshFlagFaceObserver) && cache.m_pCurrentCamera)
        {
            const CVector3 position = matrix.GetPosition();
            matrix = cache.m_pCurrentCamera->GetCurrentWorldMatrix();
            matrix.SetRow(3, position);
        }
        SetTexModViewMatrix(&matrix);
        glPushMatrix();
        glMultMatrixf(matrix.m_af);
        // The model keeps its lightmap coordinates by batch number, so their order must match
        // m_apBatches.
        RenderElement(batch->m_Arrays, pMaterials ? pMaterials->Get(batch->m_uMaterial) : nullptr, bFade, pLightmap,
                      pLightmap ? pModel->GetLightmapCoords(int(b)) : nullptr);
        glPopMatrix();
    }
}

// Fills the shared buffers with the node's vertices in world space. Each vertex is stored once in
// the space of each of its two bones; both copies are moved by their bone's world matrix and
// blended by weight. With x at 4 and 8 and weights 0.75 and 0.25 the result is 3 + 2 = 5. The
// contents last only until the next skinned node.
void CMesh3DA::SkinNode(CElementHierarchy* pModel, const CMeshNode& node)
{
    const uint32_t n = node.GetVertexCount();
    ReserveSkinBuffers(n);
    const std::span<const CVector3> normals = GetSkinNormals(node.GetIndex());
    // A bone number must be valid in the mesh and in the model; above the smaller count the bone
    // is treated as missing.
    const int elements = std::min(pModel->GetElementCount(), m_iElementCount);
    for (uint32_t v = 0; v < n; ++v)
    {
        const CSkinWeight w = node.GetSkinWeight(v);
        CMeshElement* a = w.m_auBone[0] < elements ? pModel->GetElement(w.m_auBone[0]) : nullptr;
        CMeshElement* b = w.m_auBone[1] < elements ? pModel->GetElement(w.m_auBone[1]) : nullptr;
        if (!a || !b)
        {
            // A bone that made no element: the vertex stays where it was stored.
            g_aSkinPositions[v] = node.GetPosition(v);
            // The normal is stored unchanged as well, so that it fits the position that was not
            // moved.
            g_aSkinNormals[v] = node.GetNormal(v);
            continue;
        }
        const CMatrix4& worldA = a->GetWorldMatrix();
        const CMatrix4& worldB = b->GetWorldMatrix();
        CVector3 pa, pb;
        CMathDispatch::TransformPoint(&pa, &worldA, &w.m_avPosition[0]);
        CMathDispatch::TransformPoint(&pb, &worldB, &w.m_avPosition[1]);
        g_aSkinPositions[v] = pa.Scale(w.m_afWeight[0]).Add(pb.Scale(w.m_afWeight[1]));
        // Without a loaded normals file the stored normal is used as it is and does not follow the
        // bones.
        if (normals.empty())
        {
            g_aSkinNormals[v] = node.GetNormal(v);
            continue;
        }
        CVector3 na, nb;
        // Two normals per vertex, one in each bone's space: vertex 5 uses entries 10 and 11.
        CMathDispatch::TransformVector(&na, &worldA, &normals[2 * v]);
        CMathDispatch::TransformVector(&nb, &worldB, &normals[2 * v + 1]);
        // A blend of two unit normals is usually shorter than 1. Under lighting, GL_NORMALIZE in
        // DrawImmediate makes up for it.
        g_aSkinNormals[v] = na.Scale(w.m_afWeight[0]).Add(nb.Scale(w.m_afWeight[1]));
    }
}

// Draws node by node with glBegin and glEnd: rigid nodes under their element's world matrix,
// skinned ones from the shared buffers. One level of detail is chosen for the whole mesh, from the
// distance of element 0 to the camera.
void CMesh3DA::DrawImmediate(CElementHierarchy* pModel, const CMaterialList* pMaterials)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    const bool bFade = m_afColour[3] < 1.0f;

    int level = 0;
    // With fewer than two levels in the file, or without a camera, level 0 is drawn.
    if (m_iInFileLevels >= 2 && cache.m_pCurrentCamera)
    {
        const float d = m_fRadius * GetZoomFactor();
        const CVector3 camera = cache.m_pCurrentCamera->GetCurrentWorldMatrix().GetPosition();
        const float s = pModel->GetElement(0)->GetWorldMatrix().GetPosition().Subtract(camera).Length();
        // The level rises with distance. With d = 10, a factor of 0.2 and s = 50 the denominator
        // is 20, so four levels give (1 - 10 / 20) * 4 = 2; at distance 0 the result is level 0.
        const float denominator = d + s * m_fLODFactor;
        // Zero radius and zero distance together would divide by zero; the level then stays 0.
        if (denominator > 0.0f)
            level = int(std::floor((1.0f - d / denominator) * float(m_iInFileLevels)));
        // An element holds four levels: anything further shows the last.
        level = std::clamp(level, 0, CMeshElement::Levels - 1);
    }

    cache.ApplyProjector();
    ClearUnits(cache);
    const bool bLighting = (m_uFlags & MeshFlagLighting) != 0;
    if (bLighting)
    {
        static const float ambient[4] = {0.4f, 0.4f, 0.4f, 0.0f};
        static const float diffuse[4] = {0.65f, 0.65f, 0.65f, 1.0f};
        static const float specular[4] = {0, 0, 0, 0};
        // World matrices may hold a scale and skinned normals are blended, so OpenGL has to bring
        // the normals back to unit length before lighting.
        glEnable(GL_NORMALIZE);
        glEnable(GL_LIGHTING);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    }
    const GLenum firstUnit = GLenum(GL_TEXTURE0_ARB + cache.GetBaseTextureUnit());
    const bool bMultitexture = GLCaps.bMultitexture != 0;

    // The index is used in the mesh's elements and in the model's, so it must stay below both
    // counts.
    const int count = std::min(pModel->GetElementCount(), m_iElementCount);
    for (int i = 0; i < count; ++i)
    {
        const CMeshNode* node = m_aElements[size_t(i)].m_apNode[level];
        // An element that has no node at the chosen level is not drawn; no other level takes its
        // place.
        if (!node || node->GetType() == MeshNodeEmpty || node->GetType() == MeshNodeLip)
            continue;
        // A node of the skinned type without skin data is drawn as a rigid one.
        const bool bSkinned = node->GetType() == MeshNodeSkinned && node->HasSkin();
        glPushMatrix();
        if (bSkinned)
        {
            SkinNode(pModel, *node);
            // Skinned vertices are already in world space, so no element matrix is multiplied
            // here; doing so would move them twice.
            SetTexModViewMatrix(&IdentityMatrix);
        }
        else
        {
            const CMatrix4& world = pModel->GetElement(i)->GetWorldMatrix();
            SetTexModViewMatrix(&world);
            glMultMatrixf(world.m_af);
        }

        DrawTriangleRuns(cache, *node, pMaterials, bFade,
                         [&](uint32_t t, int k, uint16_t v, const CImmediateMaterial& material) {
                             // SkinNode has just filled the buffers for this node, and v is the
                             // node's own vertex number in both cases.
                             const CVector3 normal = bSkinned ? g_aSkinNormals[v] : node->GetNormal(v);
                             const CVector3 position = bSkinned ? g_aSkinPositions[v] : node->GetPosition(v);
                             glNormal3fv(&normal.x);
                             if (material.m_bGenerated)
                             {
                                 // A generated coordinate has three components. Without
                                 // multitexturing the plain call is used, which always sets the
                                 // coordinate of unit 0.
                                 if (bMultitexture)
                                     glMultiTexCoord3fvARB(firstUnit, &normal.x);
                                 else
                                     glTexCoord3fv(&normal.x);
                             }
                             else if (material.m_iStages > 0)
                             {
                                 float uv[2];
                                 CornerCoord(*node, material.m_aiSet[0], t, k, uv);
                                 if (bMultitexture)
                                     glMultiTexCoord2fvARB(firstUnit, uv);
                                 else
                                     glTexCoord2fv(uv);
                             }
                             // The position comes last because glVertex emits the corner with the
                             // normal and coordinates current at that moment.
                             glVertex3fv(&position.x);
                         });
        glPopMatrix();
    }
    if (bLighting)
    {
        // Switched off again, so that later drawing is not lit or normalised by accident.
        glDisable(GL_LIGHTING);
        glDisable(GL_NORMALIZE);
    }
}

// Draws the level-0 nodes in immediate mode with colours supplied per corner in place of lighting.
// Null arguments fall back on the mesh itself, as in Draw.
void CMesh3DA::DrawVertexLit(CElementHierarchy* pModel, const CMaterialList* pMaterials,
                             std::span<const uint8_t* const> aNodeColours)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || m_iElementCount == 0)
        return;
    CElementHierarchy* target = pModel ? pModel : this;
    const CMaterialList* materials = pMaterials ? pMaterials : m_pMaterials.get();
    const CMatrix4& root = target->GetElement(0)->GetWorldMatrix();
    glPushMatrix();
    glMultMatrixf(root.m_af);
    SetTexModViewMatrix(&root);
    ClearUnits(*cache);
    const bool bMultitexture = GLCaps.bMultitexture != 0;

    for (int i = 0; i < m_iElementCount; ++i)
    {
        CMeshElement& element = m_aElements[size_t(i)];
        const CMeshNode* node = element.m_apNode[0];
        if (!node || IsHiddenNode(*node))
            continue;
        const int index = element.m_aiNodeIndex[0];
        // Colours are listed by node index, not element index. An element without a node index, a
        // list that is too short and a null entry all lead to no colours, and the current colour
        // then stays in force.
        const uint8_t* colours = index >= 0 && size_t(index) < aNodeColours.size() ? aNodeColours[size_t(index)] : nullptr;
        glPushMatrix();
        glMultMatrixf(element.GetWorldMatrix().m_af);
        // Fading is off here, so each material keeps its own state bits.
        DrawTriangleRuns(*cache, *node, materials, false,
                         [&](uint32_t t, int k, uint16_t v, const CImmediateMaterial& material) {
                             // Three RGBA colours make 12 bytes per triangle: corner 1 of triangle
                             // 2 starts at byte 24 + 4 = 28.
                             if (colours)
                                 glColor4ubv(colours + 12 * size_t(t) + 4 * size_t(k));
                             float uv[2];
                             if (material.m_iStages == 1)
                             {
                                 CornerCoord(*node, material.m_aiSet[0], t, k, uv);
                                 glTexCoord2fv(uv);
                             }
                             else if (material.m_iStages == 2 && bMultitexture)
                             {
                                 // Each stage names its own coordinate set, so the two units may
                                 // read different mapping channels of the node.
                                 CornerCoord(*node, material.m_aiSet[0], t, k, uv);
                                 glMultiTexCoord2fvARB(GL_TEXTURE0_ARB, uv);
                                 CornerCoord(*node, material.m_aiSet[1], t, k, uv);
                                 glMultiTexCoord2fvARB(GL_TEXTURE1_ARB, uv);
                             }
                             const CVector3 position = node->GetPosition(v);
                             glVertex3fv(&position.x);
                         });
        glPopMatrix();
    }
    glPopMatrix();
}

// Draws the map twice, in dark grey and then in white under another state. Nothing is drawn when
// the mesh has no collision map.
void CMesh3DA::DrawCollisionMap()
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!m_pCollisionMap || !cache)
        return;
    cache->SetState(0x1602, 0);
    cache->SetCullMode(3);
    cache->BindTexture2D(-1);
    glColor3f(0.3f, 0.3f, 0.3f);
    // A positive offset pushes the drawn depth slightly away from the viewer, so the map does not
    // flicker against surfaces in the same plane.
    glPolygonOffset(1, 1);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    m_pCollisionMap->Draw();
    cache->SetState(0x2106, 0);
    glColor3f(1, 1, 1);
    m_pCollisionMap->Draw();
    // The offset belongs to OpenGL's global state and would shift later drawing if it stayed on.
    glPolygonOffset(0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
}
