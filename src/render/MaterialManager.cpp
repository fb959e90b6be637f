#include "render/MaterialManager.h"

#include "core/Log.h"
#include "render/TextureManager.h"

#include <algorithm>

namespace
{
CMaterialManager* s_pInstance = nullptr;

bool SameMod(const CTexCoordMod& a, const CTexCoordMod& b)
{
    return a.m_iKind == b.m_iKind && a.m_iWaveform == b.m_iWaveform && a.m_fAmplitude1 == b.m_fAmplitude1 &&
           a.m_fAmplitude2 == b.m_fAmplitude2 && a.m_fSpeed1 == b.m_fSpeed1 && a.m_fSpeed2 == b.m_fSpeed2 &&
           a.m_fBase1 == b.m_fBase1 && a.m_fBase2 == b.m_fBase2;
}

bool IsAnimated(const CMaterial& material)
{
    for (int l = 0; l < material.m_iLayerCount; ++l)
        for (int s = 0; s < material.m_aLayers[l].m_iStageCount; ++s)
        {
            const CMaterialStage& stage = material.m_aLayers[l].m_aStages[s];
            if (stage.m_iModCount > 0 || stage.m_iFrameCount > 1)
                return true;
        }
    return false;
}
}  // namespace

bool SameLayer(const CMaterialLayer& a, const CMaterialLayer& b)
{
    if (a.m_iStageCount != b.m_iStageCount || a.m_iState != b.m_iState)
        return false;
    for (int s = 0; s < a.m_iStageCount && s < CMaterialLayer::MaxStages; ++s)
    {
        const CMaterialStage& x = a.m_aStages[s];
        const CMaterialStage& y = b.m_aStages[s];
        if (x.m_iEnvMode != y.m_iEnvMode || x.m_pTexture != y.m_pTexture || x.m_iTexCoordSet != y.m_iTexCoordSet ||
            x.m_iModCount != y.m_iModCount || x.m_iFrameCount != y.m_iFrameCount || x.m_fFrameRate != y.m_fFrameRate)
            return false;
        for (int m = 0; m < x.m_iModCount && m < CMaterialStage::MaxMods; ++m)
            if (!SameMod(x.m_aMods[m], y.m_aMods[m]))
                return false;
    }
    return true;
}

CMaterialManager::CMaterialManager(CTextureManager* pTextures) : m_pTextures(pTextures)
{
    s_pInstance = this;
}

CMaterialManager::~CMaterialManager()
{
    for (SRecord& record : m_aAll)
        delete record.m_pMaterial;
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

CMaterialManager* CMaterialManager::Instance() { return s_pInstance; }

CMaterial* CMaterialManager::Get(const CMaterialLayer* pLayers, int iLayerCount, int iCullMode, int iVariantKey)
{
    if (iLayerCount > CMaterial::MaxLayers || iLayerCount < 0)
        return nullptr;
    for (SRecord& record : m_aAll)
    {
        const CMaterial& material = *record.m_pMaterial;
        if (material.m_iCullMode != iCullMode || material.m_iVariantKey != iVariantKey)
            continue;
        bool bSame = true;
        for (int l = 0; l < iLayerCount && bSame; ++l)
            bSame = SameLayer(material.m_aLayers[l], pLayers[l]);
        if (bSame)
        {
            ++record.m_iReferences;
            return record.m_pMaterial;
        }
    }
    auto* material = new CMaterial;
    material->m_iCullMode = iCullMode;
    material->m_iVariantKey = iVariantKey;
    for (int l = 0; l < iLayerCount; ++l)
        material->m_aLayers[l] = pLayers[l];
    material->m_iLayerCount = iLayerCount;
    m_aAll.push_back({material, 1});
    if (IsAnimated(*material))
        m_apAnimated.push_back(material);
    return material;
}

void CMaterialManager::ReleaseTextures(CMaterial& material)
{
    if (!m_pTextures)
        return;
    for (int l = 0; l < material.m_iLayerCount; ++l)
        for (int s = 0; s < material.m_aLayers[l].m_iStageCount; ++s)
        {
            CMaterialStage& stage = material.m_aLayers[l].m_aStages[s];
            if (stage.m_iFrameCount < 2)
                m_pTextures->Release(stage.m_pTexture);
            else
                for (int f = 0; f < stage.m_iFrameCount && f < CMaterialStage::MaxFrames; ++f)
                    m_pTextures->Release(stage.m_apFrames[f]);
        }
}

void CMaterialManager::Release(CMaterial* pMaterial)
{
    if (!pMaterial)
        return;
    auto it = std::find_if(m_aAll.begin(), m_aAll.end(), [pMaterial](const SRecord& r) { return r.m_pMaterial == pMaterial; });
    if (it == m_aAll.end())
    {
        delete pMaterial;
        return;
    }
    if (--it->m_iReferences > 0)
        return;
    ReleaseTextures(*pMaterial);
    m_aAll.erase(it);
    std::erase(m_apAnimated, pMaterial);
    delete pMaterial;
}

bool CMaterialManager::IsManaged(const CMaterial* pMaterial) const
{
    return std::any_of(m_aAll.begin(), m_aAll.end(), [pMaterial](const SRecord& r) { return r.m_pMaterial == pMaterial; });
}

int CMaterialManager::GetReferenceCount(const CMaterial* pMaterial) const
{
    for (const SRecord& record : m_aAll)
        if (record.m_pMaterial == pMaterial)
            return record.m_iReferences;
    return 0;
}
