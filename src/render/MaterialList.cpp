/*
 * Copies and empties a list of shared materials, keeping the manager's reference counts in step
 * with the list's entries.
 */
#include "render/MaterialManager.h"
#include "render/MeshBase.h"

void CMaterialList::CopyFrom(const CMaterialList& other)
{
    ReleaseAll();
    // Null entries keep their position; without a manager the list has the right length but holds
    // only nulls.
    m_apMaterials.assign(other.m_apMaterials.size(), nullptr);
    CMaterialManager* pManager = CMaterialManager::Instance();
    if (!pManager)
        return;
    // Each entry takes its own reference through Get, which ReleaseAll later gives back.
    for (size_t i = 0; i < m_apMaterials.size(); ++i)
        if (const CMaterial* pMaterial = other.m_apMaterials[i])
            m_apMaterials[i] = pManager->Get(pMaterial->m_aLayers, pMaterial->m_iLayerCount, pMaterial->m_iCullMode,
                                             pMaterial->m_iVariantKey);
}

void CMaterialList::ReleaseAll()
{
    if (CMaterialManager* pManager = CMaterialManager::Instance())
        for (CMaterial* pMaterial : m_apMaterials)
            pManager->Release(pMaterial);
    m_apMaterials.clear();
}
