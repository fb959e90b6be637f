// Meshes of effects: a ".3da" image made into a mesh with materials of its own rules, and the
// pieces an effect cuts it into.
#include "render/Render.h"

#include "core/Log.h"
#include "platform/TextCase.h"
#include "render/MaterialManager.h"
#include "render/Mesh3DA.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr int StateOpaque = 0;
constexpr int StateAlphaTested = 0x30;
constexpr int StateBlended = 0x6300;
constexpr int CullNone = 3;

// One material per record of the file, in the effect's way (see CreateEffectMesh).
void BuildEffectMaterials(CMesh3DA& mesh)
{
    // Materials are built from the mesh's own file records, so the mesh must have loaded before
    // this runs. The list is sized first, and entry m then belongs to record m.
    const CMeshFile& file = mesh.GetFile();
    const int iCount = file.GetMaterialCount();
    mesh.m_pMaterials = std::make_unique<CMaterialList>();
    mesh.m_pMaterials->Allocate(iCount);
    CMaterialManager* pMaterials = CMaterialManager::Instance();
    CTextureManager* pTextures = pMaterials ? pMaterials->GetTextureManager() : nullptr;
    // Without a texture manager the list keeps its size but no entry is set, and the callers still
    // return the mesh.
    if (!pTextures)
        return;
    for (int m = 0; m < iCount; ++m)
    {
        const CMeshMaterialRecord& record = file.GetMaterial(m);
        CMaterialLayer layer;
        // The count comes from the file and indexes fixed arrays, so it is held to
        // 0..MeshMaxTextures. With 0 the layer has no stages and stays opaque.
        const int iTextures = std::clamp(record.m_iTextureCount, 0, MeshMaxTextures);
        // Overwritten on each pass of the loop: "water01.png" followed by a texture without alpha
        // ends as 0, not 0x6300.
        int iState = StateOpaque;
        for (int j = 0; j < iTextures; ++j)
        {
            // A name that fills all 32 bytes has no terminator, so the length is bounded here.
            const std::string_view name(record.m_asTexture[j], strnlen(record.m_asTexture[j], 32));
            CMaterialStage& stage = layer.m_aStages[j];
            stage.m_pTexture = pTextures->Load(name, true, eTextureWorld, 0);
            stage.m_iEnvMode = 0x2100;  // modulate
            // Channels in the file count from 1, sets from 0: channel 1 reads set 0.
            stage.m_iTexCoordSet = record.m_aiMapChannel[j] - 1;
            const bool bWater = EqualsNoCase(name, "water01.png");
            if (bWater)
            {
                stage.m_iModCount = 1;
                stage.m_aMods[0] = {};
                stage.m_aMods[0].m_iKind = CTexCoordMod::Translate;
                stage.m_aMods[0].m_fSpeed2 = -0.15f;
            }
            // The last texture decides how the material blends.
            iState = bWater ? StateBlended
                     : stage.m_pTexture && stage.m_pTexture->m_bAlpha ? StateAlphaTested
                                                                       : StateOpaque;
        }
        layer.m_iStageCount = iTextures;
        layer.m_iState = iState;
        bool bCreated = false;
        // Get may return a material that already exists. The references Load took for this layer
        // are then surplus and are released; a newly created material keeps them.
        CMaterial* pMaterial = pMaterials->Get(&layer, 1, CullNone, -1, &bCreated);
        if (!bCreated)
            for (int s = 0; s < iTextures; ++s)
                pTextures->Release(layer.m_aStages[s].m_pTexture);
        mesh.m_pMaterials->Set(m, pMaterial);
    }
}

}  // namespace

CMesh3DA* CreateEffectMesh(std::span<const uint8_t> image, std::string_view name)
{
    // The image is copied, so the caller's buffer need not outlive this call.
    auto pMesh = std::make_unique<CMesh3DA>(std::vector<uint8_t>(image.begin(), image.end()), CMesh3DA::BuildEveryNode);
    if (pMesh->IsFailed())
    {
        CrashLogPrintf("[EffectMesh] mesh %s not loaded: %s\n", std::string(name).c_str(), pMesh->GetFile().GetError());
        return nullptr;
    }
    BuildEffectMaterials(*pMesh);
    // Ownership passes to the caller, who gives the mesh back through DeleteEffectMesh.
    return pMesh.release();
}

CMesh3DA* CreateEffectMeshPiece(const CMesh3DA& whole, std::span<const uint8_t> keep, std::string_view name)
{
    // The marks in keep select triangles of the whole mesh; a count that does not fit it makes the
    // construction fail.
    auto pMesh = std::make_unique<CMesh3DA>(whole, keep);
    if (pMesh->IsFailed())
    {
        CrashLogPrintf("[EffectMesh] piece of %s: %zu triangle marks for another mesh\n", std::string(name).c_str(),
                       keep.size());
        return nullptr;
    }
    // Drawn as it goes, unlit, as the batches of whole meshes are.
    pMesh->m_uFlags &= ~uint32_t(MeshFlagLighting);
    BuildEffectMaterials(*pMesh);
    return pMesh.release();
}

// Appends nine floats per triangle, node by node, and leaves what corners already holds. Positions
// are taken as the node stores them, with no bind matrix applied, and hidden nodes are included.
void CollectMeshTriangles(const CMesh3DA& mesh, std::vector<float>& corners)
{
    const CMeshFile& file = mesh.GetFile();
    for (int i = 0; i < file.GetNodeCount(); ++i)
    {
        const CMeshNode& node = *file.FindNode(i);
        for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
        {
            uint16_t indices[3];
            node.GetTriangle(t, indices);
            for (uint16_t index : indices)
            {
                const CVector3 corner = node.GetPosition(index);
                corners.insert(corners.end(), {corner.x, corner.y, corner.z});
            }
        }
    }
}

void DeleteEffectMesh(CMesh3DA* mesh)
{
    delete mesh;
}
