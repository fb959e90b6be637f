/*
 * Keeps one copy of each material in use and frees it with its last reference. Get searches the
 * records for an equal material before it builds one, and Release undoes one Get. m_apAll owns the
 * records, while m_apAnimated points at those that Animate must visit, so both lists have to
 * change together. Separately, LoadMaterialFlags fills two global lists of texture names that
 * IsAlphaTexture and IsDoubleSidedTexture search.
 */
#include "render/MaterialManager.h"

#include "core/EngineGlobals.h"
#include "core/ScriptParser.h"
#include "platform/TextCase.h"
#include "render/Render.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{


// LoadMaterialFlags only appends to these lists, so a second load adds to the first.
std::vector<std::string> g_asAlphaTextures;
std::vector<std::string> g_asDoubleSidedTextures;

bool IsOnList(const std::vector<std::string>& list, std::string_view name)
{
    for (const std::string& entry : list)
        if (EqualsNoCase(entry, name))
            return true;
    return false;
}

// The three count helpers clamp to the array sizes, so that a stored count out of range cannot
// index past them: 6 stages read as 4.
int StageCount(const CMaterialLayer& layer)
{
    return std::clamp(layer.m_iStageCount, 0, CMaterialLayer::MaxStages);
}

int ModCount(const CMaterialStage& stage)
{
    return std::clamp(stage.m_iModCount, 0, CMaterialStage::MaxMods);
}

int FrameCount(const CMaterialStage& stage)
{
    return std::clamp(stage.m_iFrameCount, 0, CMaterialStage::MaxFrames);
}

// The current values are left out because Animate and drawing change them; with them, a running
// material would no longer equal its own description.
bool ModsEqual(const CTexCoordMod& a, const CTexCoordMod& b)
{
    return a.m_iKind == b.m_iKind && a.m_iWaveform == b.m_iWaveform && a.m_fAmplitude1 == b.m_fAmplitude1 &&
           a.m_fAmplitude2 == b.m_fAmplitude2 && a.m_fSpeed1 == b.m_fSpeed1 && a.m_fSpeed2 == b.m_fSpeed2 &&
           a.m_fBase1 == b.m_fBase1 && a.m_fBase2 == b.m_fBase2;
}

// The value of a modifier's waveform at time t.
float Wave(float t, int iWaveform, float fSpeed, float fAmplitude, float fBase)
{
    // Linear: t = 2, speed 30 and base 10 give 70, with the amplitude unused. Sine: t * speed is
    // an angle in radians. An unknown waveform gives 0, without the base.
    switch (iWaveform)
    {
    case 0:
        return t * fSpeed + fBase;
    case 1:
        return std::sin(t * fSpeed) * fAmplitude + fBase;
    default:
        return 0.0f;
    }
}

// Hands every texture a material's stages name back to the texture manager.
void ReleaseTextures(CTextureManager* pTextures, const CMaterial& material)
{
    if (!pTextures)
        return;
    for (int l = 0; l < std::clamp(material.m_iLayerCount, 0, CMaterial::MaxLayers); ++l)
    {
        const CMaterialLayer& layer = material.m_aLayers[l];
        for (int s = 0; s < StageCount(layer); ++s)
        {
            const CMaterialStage& stage = layer.m_aStages[s];
            // With two or more frames, m_pTexture is just the frame shown now. Releasing it as
            // well as the frames would give one reference back twice.
            if (stage.m_iFrameCount < 2)
                pTextures->Release(stage.m_pTexture);
            else
                for (int f = 0; f < FrameCount(stage); ++f)
                    pTextures->Release(stage.m_apFrames[f]);
        }
    }
}

}  // namespace

bool SameLayer(const CMaterialLayer& a, const CMaterialLayer& b)
{
    // The unclamped counts must match, so the clamped count of one layer serves for both below.
    if (a.m_iStageCount != b.m_iStageCount || a.m_iState != b.m_iState)
        return false;
    for (int s = 0; s < StageCount(a); ++s)
    {
        const CMaterialStage& x = a.m_aStages[s];
        const CMaterialStage& y = b.m_aStages[s];
        if (x.m_iEnvMode != y.m_iEnvMode || x.m_pTexture != y.m_pTexture || x.m_iTexCoordSet != y.m_iTexCoordSet ||
            x.m_iModCount != y.m_iModCount || x.m_iFrameCount != y.m_iFrameCount || x.m_fFrameRate != y.m_fFrameRate)
            return false;
        for (int m = 0; m < ModCount(x); ++m)
            if (!ModsEqual(x.m_aMods[m], y.m_aMods[m]))
                return false;
    }
    return true;
}

bool IsAnimatedLayer(const CMaterialLayer& layer)
{
    // A single frame counts as still, but a modifier of any kind makes the layer animated.
    for (int s = 0; s < StageCount(layer); ++s)
        if (layer.m_aStages[s].m_iModCount > 0 || layer.m_aStages[s].m_iFrameCount > 1)
            return true;
    return false;
}

CMaterialManager::CMaterialManager(CTextureManager* pTextures) : m_pTextures(pTextures)
{
}

CMaterialManager::~CMaterialManager()
{
}

CMaterialManager* CMaterialManager::Instance()
{
    return EngineManager(&CEngineGlobals::m_MaterialManager);
}

// Compares addresses without reading through pMaterial, so null or an unknown pointer simply finds
// nothing. The search is linear.
CMaterialManager::SRecord* CMaterialManager::Find(const CMaterial* pMaterial) const
{
    for (const std::unique_ptr<SRecord>& pRecord : m_apAll)
        if (pRecord->m_pMaterial.get() == pMaterial)
            return pRecord.get();
    return nullptr;
}

CMaterial* CMaterialManager::Get(const CMaterialLayer* pLayers, int iLayerCount, int iCullMode, int iVariantKey,
                                 bool* pCreated)
{
    if (pCreated)
        *pCreated = false;
    // Refused before any layer is read; the caller still holds its texture references.
    if (iLayerCount < 0 || iLayerCount > CMaterial::MaxLayers)
        return nullptr;

    for (const std::unique_ptr<SRecord>& pRecord : m_apAll)
    {
        const CMaterial& material = *pRecord->m_pMaterial;
        if (material.m_iCullMode != iCullMode || material.m_iVariantKey != iVariantKey)
            continue;
        bool bEqual = true;
        for (int l = 0; l < iLayerCount && bEqual; ++l)
            bEqual = SameLayer(material.m_aLayers[l], pLayers[l]);
        if (bEqual)
        {
            // The material already holds its own texture references, so those behind pLayers are
            // not taken over here.
            ++pRecord->m_iRefCount;
            return pRecord->m_pMaterial.get();
        }
    }

    auto pRecord = std::make_unique<SRecord>();
    pRecord->m_pMaterial = std::make_unique<CMaterial>();
    pRecord->m_iRefCount = 1;
    CMaterial& material = *pRecord->m_pMaterial;
    material.m_iCullMode = iCullMode;
    material.m_iVariantKey = iVariantKey;
    material.m_iLayerCount = iLayerCount;
    bool bAnimated = false;
    for (int l = 0; l < iLayerCount; ++l)
    {
        // Copies the texture pointers without adding references: the new material now owns the
        // ones the caller held.
        material.m_aLayers[l] = pLayers[l];
        bAnimated |= IsAnimatedLayer(pLayers[l]);
    }
    // The raw pointer has to be taken before pRecord is moved from below. It stays valid when
    // m_apAll grows, as only the owning pointers move.
    if (bAnimated)
        m_apAnimated.push_back(pRecord.get());
    m_apAll.push_back(std::move(pRecord));
    if (pCreated)
        *pCreated = true;
    return &material;
}

void CMaterialManager::Release(CMaterial* pMaterial)
{
    SRecord* pRecord = Find(pMaterial);
    // An unknown pointer stops here, as does a material with references left: a count of 2 drops
    // to 1 and nothing is freed.
    if (!pRecord || --pRecord->m_iRefCount > 0)
        return;
    // The textures are read from the material, so they go first. The animated entry goes before
    // the record, or Animate would follow a dangling pointer. After the last step pMaterial is
    // invalid.
    ReleaseTextures(m_pTextures, *pMaterial);
    std::erase(m_apAnimated, pRecord);
    std::erase_if(m_apAll, [pRecord](const std::unique_ptr<SRecord>& p) { return p.get() == pRecord; });
}

bool CMaterialManager::IsManaged(const CMaterial* pMaterial) const
{
    return Find(pMaterial) != nullptr;
}

int CMaterialManager::GetReferenceCount(const CMaterial* pMaterial) const
{
    const SRecord* pRecord = Find(pMaterial);
    return pRecord ? pRecord->m_iRefCount : 0;
}

// Works from the absolute time, not from a step, so calling it twice with the same t gives the
// same result and skipped calls do no harm.
void CMaterialManager::Animate(float t)
{
    for (SRecord* pRecord : m_apAnimated)
    {
        CMaterial& material = *pRecord->m_pMaterial;
        for (int l = 0; l < material.m_iLayerCount; ++l)
        {
            CMaterialLayer& layer = material.m_aLayers[l];
            for (int s = 0; s < StageCount(layer); ++s)
            {
                CMaterialStage& stage = layer.m_aStages[s];
                const int iFrames = FrameCount(stage);
                if (iFrames > 1)
                {
                    // Whole frames since time 0, wrapped into the frame list.
                    double frame = std::fmod(std::trunc(double(t) * double(stage.m_fFrameRate)), double(iFrames));
                    // At 10 frames per second and t = 2.5, frame 25 of 8 wraps to 1. fmod keeps
                    // the sign, so a negative time gives -2, for example, which becomes 6. NaN,
                    // also the result for an infinite time, selects frame 0.
                    if (!(frame >= 0.0))
                        frame = std::isnan(frame) ? 0.0 : frame + iFrames;
                    stage.m_pTexture = stage.m_apFrames[std::min(int(frame), iFrames - 1)];
                }
                for (int m = 0; m < ModCount(stage); ++m)
                {
                    CTexCoordMod& mod = stage.m_aMods[m];
                    // Other kinds are left alone. ViewPositionEnvironment adds up its scroll in
                    // these same values while drawing (ApplyTexCoordMods), and writing them here
                    // would lose it.
                    if (mod.m_iKind == 0 || mod.m_iKind == CTexCoordMod::Rotate)
                        mod.m_fValue1 = Wave(t, mod.m_iWaveform, mod.m_fSpeed1, mod.m_fAmplitude1, mod.m_fBase1);
                    else if (mod.m_iKind == CTexCoordMod::Translate)
                    {
                        mod.m_fValue1 = Wave(t, mod.m_iWaveform, mod.m_fSpeed1, mod.m_fAmplitude1, mod.m_fBase1);
                        mod.m_fValue2 = Wave(t, mod.m_iWaveform, mod.m_fSpeed2, mod.m_fAmplitude2, mod.m_fBase2);
                    }
                }
            }
        }
    }
}

void LoadMaterialFlags(std::string_view path)
{
    std::unique_ptr<CScriptKeyword> pScript = ParseScriptFile(path);
    // Follows only the m_pNext chain, so nested statements are not visited. A null script leaves
    // the lists as they are.
    for (const CScriptKeyword* pKeyword = pScript.get(); pKeyword; pKeyword = pKeyword->m_pNext)
    {
        const CScriptParam* pName = pKeyword->GetParam(0);
        // A statement whose first parameter is missing or not a string is skipped; the rest still
        // load.
        if (!pName || !pName->IsString())
            continue;
        // The text is copied into the list because the parsed script is freed on return.
        if (pKeyword->IsNamed("Alpha"))
            g_asAlphaTextures.push_back(*pName->GetText());
        else if (pKeyword->IsNamed("DoubleSided"))
            g_asDoubleSidedTextures.push_back(*pName->GetText());
    }
}

bool IsAlphaTexture(std::string_view name)
{
    return IsOnList(g_asAlphaTextures, name);
}

bool IsDoubleSidedTexture(std::string_view name)
{
    return IsOnList(g_asDoubleSidedTextures, name);
}
