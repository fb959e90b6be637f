#include "render/MaterialRender.h"

#include "render/GLCalls.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

#include <algorithm>

namespace
{

CVector3 g_vViewerPosition = {0, 0, 0};
// A copy: drawing code hands over matrices that live on its stack.
CMatrix4 g_mViewMatrix = IdentityMatrix;
bool g_bViewMatrix = false;
bool g_abTextureMatrixSet[2] = {false, false};
// Units (absolute numbers) on which element drawing may have left a coordinate array
// enabled. Other drawing code disables the arrays it enables, and a state reset disables them
// all, so a unit neither textured nor marked here is off already: it is not selected again.
// Selecting units costs the driver a revalidation of its texture state at the next draw.
uint32_t g_uCoordArrays = ~0u;

void SetCoordArray(const CRenderStateCache& cache, bool bOn)
{
    const uint32_t uUnit = 1u << cache.GetActiveTextureUnit();
    if (bOn)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        g_uCoordArrays |= uUnit;
    }
    else
    {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_uCoordArrays &= ~uUnit;
    }
}

// Unit k neither textures nor reads coordinates.
bool IsUnitOff(const CRenderStateCache& cache, int k)
{
    const int unit = cache.GetBaseTextureUnit() + k;
    return cache.GetBoundTexture(unit) == -1 && !(g_uCoordArrays & (1u << unit));
}

// What element drawing last sent to each unit, kept through a run of elements (a render-queue
// flush) in which nothing else touches vertex arrays, texture units or their textures: an
// element whose stage equals the previous one's on that unit sends nothing for it. Models of
// one mesh drawn one after another then differ only in their matrices and lightmaps.
struct SUnitSent
{
    bool m_bKnown = false;
    int m_iTexture = -1;
    int m_iEnvMode = 0;
    const float* m_pCoords = nullptr;  // null: the array is off
    int m_iCoordSize = 0;
};

struct SRunState
{
    bool m_bActive = false;
    bool m_bArraysKnown = false;  // the vertex pointer and the normal and colour arrays
    bool m_bColourKnown = false;  // the current colour is m_afColour
    const float* m_pVertices = nullptr;
    const uint8_t* m_pColours = nullptr;
    float m_afColour[4] = {};
    SUnitSent m_aUnits[CRenderStateCache::MaxTextureUnits];

    void Forget()
    {
        const bool bActive = m_bActive;
        *this = SRunState();
        m_bActive = bActive;
    }
    bool Matches(int iUnit, int iTexture, int iEnvMode, const float* pCoords, int iSize) const
    {
        const SUnitSent& unit = m_aUnits[iUnit];
        return m_bActive && unit.m_bKnown && unit.m_iTexture == iTexture && unit.m_iEnvMode == iEnvMode &&
               unit.m_pCoords == pCoords && (!pCoords || unit.m_iCoordSize == iSize);
    }
    void Record(int iUnit, int iTexture, int iEnvMode, const float* pCoords, int iSize)
    {
        m_aUnits[iUnit] = {true, iTexture, iEnvMode, pCoords, iSize};
    }
};

SRunState g_Run;

// Makes unit k active when it exists.
bool SelectUnit(CRenderStateCache& cache, int k)
{
    if (!TextureUnitExists(k))
        return false;
    cache.SelectTextureUnit(k);
    return true;
}

// Texturing and the coordinate array off on unit k.
void TurnUnitOff(CRenderStateCache& cache, int k)
{
    if (!TextureUnitExists(k) || IsUnitOff(cache, k))
        return;
    SelectUnit(cache, k);
    cache.BindTexture2D(-1);
    SetCoordArray(cache, false);
    g_Run.m_aUnits[cache.GetActiveTextureUnit()].m_bKnown = false;
}

int GLName(const CTextureEntry* pTexture)
{
    return pTexture ? pTexture->m_iGLName : -1;
}

// A stage's environment on the active unit, coordinate generation off, and its texture.
void SetStageTexture(CRenderStateCache& cache, const CMaterialStage& stage)
{
    cache.SetTexEnvMode(GLenum(stage.m_iEnvMode));
    cache.SetTexGen(0, 0);
    cache.BindTexture2D(GLName(stage.m_pTexture));
}

int LayerState(const CMaterialLayer& layer, bool bAlpha)
{
    return bAlpha ? (layer.m_iState & ~0xFF00) | 0x6300 : layer.m_iState;
}

// The modelview rotation alone, for environment mapping.
void ViewRotation(CMatrix4& out)
{
    glGetFloatv(GL_MODELVIEW_MATRIX, out.m_af);
    out.Orthonormalize();
    out[12] = out[13] = out[14] = 0.0f;
}

// A stage on its unit with its element coordinates (or the normals, when its modifiers
// generate coordinates).
void BindStage(CRenderStateCache& cache, const CElementArrays& element, CMaterialStage& stage, int k)
{
    const int iSet = stage.m_iTexCoordSet;
    const float* pCoords = iSet >= 0 && iSet < CElementArrays::TexCoordSets ? element.m_apTexCoords[iSet] : nullptr;
    const int iTexture = GLName(stage.m_pTexture);
    const int iUnit = cache.GetBaseTextureUnit() + k;
    // Modifiers change the texture matrix with every drawing: such stages are always sent.
    if (stage.m_iModCount <= 0 && !g_abTextureMatrixSet[k & 1] && cache.GetBoundTexture(iUnit) == iTexture &&
        g_Run.Matches(iUnit, iTexture, stage.m_iEnvMode, pCoords, 2))
        return;

    SelectUnit(cache, k);
    SetStageTexture(cache, stage);
    const bool bGenerated = ApplyTexCoordMods(stage, k) && element.m_pNormals;
    if (bGenerated)
        pCoords = element.m_pNormals;
    // A set the element does not carry leaves the array off (one coordinate for every vertex)
    // rather than pointing the driver at nothing.
    SetCoordArray(cache, pCoords != nullptr);
    if (pCoords)
        glTexCoordPointer(bGenerated ? 3 : 2, GL_FLOAT, 0, pCoords);
    g_Run.Record(iUnit, iTexture, stage.m_iEnvMode, pCoords, bGenerated ? 3 : 2);
}

// The lightmap on unit k, with the model's own coordinates when it has them (its place on a
// shared lightmap page), else the element's lightmap set.
void BindLightmap(CRenderStateCache& cache, const CElementArrays& element, const CMaterial* pLightmap, int k,
                  const float* pModelCoords)
{
    // A card without the unit draws no lightmap: the element's own stages keep their units.
    if (!TextureUnitExists(k))
        return;
    const int iSet = element.m_iLightmapSet;
    if (iSet >= 0 && iSet < CElementArrays::TexCoordSets && element.m_apTexCoords[iSet] && pLightmap &&
        pLightmap->m_iLayerCount > 0)
    {
        const int iTexture = GLName(pLightmap->m_aLayers[0].m_aStages[0].m_pTexture);
        const int iUnit = cache.GetBaseTextureUnit() + k;
        const float* pCoords = pModelCoords ? pModelCoords : element.m_apTexCoords[iSet];
        if (cache.GetBoundTexture(iUnit) == iTexture && g_Run.Matches(iUnit, iTexture, GL_MODULATE, pCoords, 2))
            return;
        const SUnitSent& sent = g_Run.m_aUnits[iUnit];
        if (g_Run.m_bActive && sent.m_bKnown && sent.m_iTexture == iTexture && sent.m_iEnvMode == GL_MODULATE &&
            sent.m_pCoords && sent.m_iCoordSize == 2 && cache.GetBoundTexture(iUnit) == iTexture)
        {
            // Only the coordinates differ (another model's place on the same lightmap page).
            SelectUnit(cache, k);
            glTexCoordPointer(2, GL_FLOAT, 0, pCoords);
            g_Run.m_aUnits[iUnit].m_pCoords = pCoords;
            return;
        }
        SelectUnit(cache, k);
        cache.SetTexEnvMode(GL_MODULATE);
        cache.SetTexGen(0, 0);
        if (g_Run.Matches(iUnit, cache.GetBoundTexture(iUnit), GL_MODULATE, pCoords, 2))
        {
            // Only the texture differs (another model's lightmap).
            cache.BindTexture2D(iTexture);
            g_Run.m_aUnits[iUnit].m_iTexture = iTexture;
            return;
        }
        cache.BindTexture2D(iTexture);
        SetCoordArray(cache, true);
        glTexCoordPointer(2, GL_FLOAT, 0, pCoords);
        g_Run.Record(iUnit, iTexture, GL_MODULATE, pCoords, 2);
    }
    else
        TurnUnitOff(cache, k);
}

// The element's colours and its draw call.
void DrawArrays(const CElementArrays& element)
{
    if (!g_Run.m_bActive || !g_Run.m_bArraysKnown || g_Run.m_pColours != element.m_pColours)
    {
        if (element.m_pColours)
        {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, element.m_pColours);
        }
        else
            glDisableClientState(GL_COLOR_ARRAY);
        g_Run.m_pColours = element.m_pColours;
    }

    if (element.m_pIndices)
        glDrawElements(GLenum(element.m_iPrimitive), element.m_iDrawCount, GL_UNSIGNED_SHORT, element.m_pIndices);
    else
        glDrawArrays(GLenum(element.m_iPrimitive), 0, element.m_iDrawCount);
    // Drawing with a colour array leaves the current colour undefined.
    if (element.m_pColours)
        g_Run.m_bColourKnown = false;
}

}  // namespace

bool TextureUnitExists(int k)
{
    const int unit = CRenderStateCache::Instance()->GetBaseTextureUnit() + k;
    return unit >= 0 && unit < std::max(GLCaps.nTextureUnits, 1) && unit < CRenderStateCache::MaxTextureUnits;
}

void UnbindTextureUnits(int iHighest, bool bCoordArrays)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    for (int k = iHighest; k >= 0; --k)
    {
        if (!SelectUnit(cache, k))
            continue;
        cache.BindTexture2D(-1);
        if (bCoordArrays)
            SetCoordArray(cache, false);
    }
    g_Run.Forget();
}

void SetElementColour(const float rgba[4])
{
    if (g_Run.m_bActive && g_Run.m_bColourKnown && std::equal(rgba, rgba + 4, g_Run.m_afColour))
        return;
    glColor4fv(rgba);
    std::copy(rgba, rgba + 4, g_Run.m_afColour);
    g_Run.m_bColourKnown = g_Run.m_bActive;
}

void SetTexModViewerPosition(const CVector3& position)
{
    g_vViewerPosition = position;
}

void SetTexModViewMatrix(const CMatrix4* pMatrix)
{
    g_bViewMatrix = pMatrix != nullptr;
    if (pMatrix)
        g_mViewMatrix = *pMatrix;
}

bool ApplyTexCoordMods(CMaterialStage& stage, int iSlot)
{
    bool& bMatrixSet = g_abTextureMatrixSet[iSlot & 1];
    const int iModCount = std::clamp(stage.m_iModCount, 0, CMaterialStage::MaxMods);
    if (iModCount == 0)
    {
        if (bMatrixSet)
        {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            bMatrixSet = false;
        }
        return false;
    }

    bool bGenerated = false;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    for (int m = 0; m < iModCount; ++m)
    {
        CTexCoordMod& mod = stage.m_aMods[m];
        switch (mod.m_iKind)
        {
        case CTexCoordMod::Rotate:
            glRotatef(mod.m_fValue1, 0.0f, 0.0f, 1.0f);
            break;
        case CTexCoordMod::Translate:
            glTranslatef(mod.m_fValue1, mod.m_fValue2, 0.0f);
            break;
        case CTexCoordMod::ViewPositionEnvironment:
        {
            CMatrix4 rotation;
            ViewRotation(rotation);
            if (g_bViewMatrix)
            {
                // The scroll accumulates: every drawing adds the latest displacement.
                const CVector3& p = g_vViewerPosition;
                const float* v = g_mViewMatrix.m_af;
                mod.m_fValue1 += (p.x * v[0] + p.y * v[1] + p.z * v[2]) * mod.m_fSpeed1;
                mod.m_fValue2 += (p.x * v[8] + p.y * v[9] + p.z * v[10]) * mod.m_fSpeed2;
            }
            glTranslatef(mod.m_fValue1, mod.m_fValue2, 0.0f);
            glScalef(0.5f, 0.5f, 0.5f);
            glMultMatrixf(rotation.m_af);
            bGenerated = true;
            break;
        }
        case CTexCoordMod::Environment:
        {
            CMatrix4 rotation;
            ViewRotation(rotation);
            glTranslatef(0.5f, 0.5f, 0.0f);
            glScalef(0.5f, 0.5f, 0.5f);
            glMultMatrixf(rotation.m_af);
            bGenerated = true;
            break;
        }
        case CTexCoordMod::Generated:
            bGenerated = true;
            break;
        default:
            break;
        }
    }
    glMatrixMode(GL_MODELVIEW);
    bMatrixSet = true;
    return bGenerated;
}

void ApplyMaterial(MaterialBinding& binding, CMaterial* pMaterial, bool bAlpha)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    CMaterialLayer& layer = pMaterial->m_aLayers[0];
    cache.SetState(LayerState(layer, bAlpha), 0);
    binding.m_iGeneratedA = 0;
    binding.m_iGeneratedB = 0;

    if (layer.m_iStageCount == 1)
    {
        if (SelectUnit(cache, 1))
            cache.BindTexture2D(-1);
        SelectUnit(cache, 0);
        SetStageTexture(cache, layer.m_aStages[0]);
        binding.m_iGeneratedA = ApplyTexCoordMods(layer.m_aStages[0], 0);
    }
    else if (layer.m_iStageCount >= 2)
    {
        if (SelectUnit(cache, 1))
        {
            SetStageTexture(cache, layer.m_aStages[1]);
            binding.m_iGeneratedA = ApplyTexCoordMods(layer.m_aStages[1], 1);
        }
        SelectUnit(cache, 0);
        SetStageTexture(cache, layer.m_aStages[0]);
        binding.m_iGeneratedB = ApplyTexCoordMods(layer.m_aStages[0], 0);
        binding.m_iCoordSet1 = layer.m_aStages[1].m_iTexCoordSet;
    }
    else
    {
        // Nothing to texture with: both units plain.
        if (SelectUnit(cache, 1))
            cache.BindTexture2D(-1);
        SelectUnit(cache, 0);
        cache.BindTexture2D(-1);
    }
    binding.m_iCoordSet0 = layer.m_aStages[0].m_iTexCoordSet;
    binding.m_iStageCount = layer.m_iStageCount;
    binding.m_uAlpha = bAlpha ? 1 : 0;
    g_Run.Forget();
}

void ResetTextureMatrices()
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    if (g_abTextureMatrixSet[1])
    {
        SelectUnit(cache, 1);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        g_abTextureMatrixSet[1] = false;
        SelectUnit(cache, 0);
    }
    if (g_abTextureMatrixSet[0])
    {
        SelectUnit(cache, 0);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        g_abTextureMatrixSet[0] = false;
    }
}

void RenderElement(const CElementArrays& element, CMaterial* pMaterial, bool bAlpha, const CMaterial* pLightmap,
                   const float* pLightmapCoords)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    if (!g_Run.m_bActive || !g_Run.m_bArraysKnown || g_Run.m_pVertices != element.m_pVertices)
    {
        glVertexPointer(3, GL_FLOAT, 0, element.m_pVertices);
        glDisableClientState(GL_NORMAL_ARRAY);
        g_Run.m_pVertices = element.m_pVertices;
    }
    if (!pMaterial)
    {
        // Triangles without a material: plain, both sides.
        cache.SetCullMode(3);
        cache.SetState(bAlpha ? 0x6300 : 0, 0);
        UnbindTextureUnits(3, true);
        DrawArrays(element);
        g_Run.m_bArraysKnown = true;
        return;
    }
    cache.SetCullMode(pMaterial->m_iCullMode);

    const int iLayers = std::clamp(pMaterial->m_iLayerCount, 0, CMaterial::MaxLayers);
    for (int l = 0; l < iLayers; ++l)
    {
        CMaterialLayer& layer = pMaterial->m_aLayers[l];
        cache.SetState(LayerState(layer, bAlpha), 0);

        switch (layer.m_iStageCount)
        {
        case 0:
            TurnUnitOff(cache, 3);
            TurnUnitOff(cache, 2);
            TurnUnitOff(cache, 1);
            BindLightmap(cache, element, pLightmap, 0, pLightmapCoords);
            break;
        case 1:
            TurnUnitOff(cache, 3);
            TurnUnitOff(cache, 2);
            BindLightmap(cache, element, pLightmap, 1, pLightmapCoords);
            BindStage(cache, element, layer.m_aStages[0], 0);
            break;
        case 2:
            TurnUnitOff(cache, 3);
            BindLightmap(cache, element, pLightmap, 2, pLightmapCoords);
            if (TextureUnitExists(1))
                BindStage(cache, element, layer.m_aStages[1], 1);
            BindStage(cache, element, layer.m_aStages[0], 0);
            break;
        default:
            // Three or four stages are kept for data, not drawn: the units stay as they are.
            break;
        }

        DrawArrays(element);
        g_Run.m_bArraysKnown = true;
    }
}

bool RenderElementAgain(const CElementArrays& element, const CMaterial& material, const CMaterial* pLightmap,
                        const float* pLightmapCoords)
{
    // One layer of at most two stages without modifiers leaves the units, states and texture
    // matrices as the next drawing with the same material needs them; modifiers load the
    // texture matrices every time, and a second layer changes the states the first set.
    if (!g_Run.m_bActive || !g_Run.m_bArraysKnown || g_Run.m_pVertices != element.m_pVertices ||
        g_Run.m_pColours != element.m_pColours || material.m_iLayerCount != 1 || g_abTextureMatrixSet[0] ||
        g_abTextureMatrixSet[1])
        return false;
    const CMaterialLayer& layer = material.m_aLayers[0];
    if (layer.m_iStageCount < 0 || layer.m_iStageCount > 2)
        return false;
    for (int s = 0; s < layer.m_iStageCount; ++s)
        if (layer.m_aStages[s].m_iModCount > 0)
            return false;
    // The lightmap sits on the unit after the material's stages, as RenderElement puts it.
    BindLightmap(*CRenderStateCache::Instance(), element, pLightmap, layer.m_iStageCount, pLightmapCoords);
    DrawArrays(element);
    return true;
}

void BeginElementRun()
{
    g_Run = {};
    g_Run.m_bActive = true;
}

void ForgetElementState()
{
    g_Run.Forget();
}

void EndElementRun()
{
    g_Run = {};
}
