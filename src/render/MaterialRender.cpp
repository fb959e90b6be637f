#include "render/MaterialRender.h"

#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

namespace
{

// The scroll of view-position environment mapping.
CVector3 s_vViewerPosition = {0, 0, 0};
CMatrix4 s_mViewMatrix = IdentityMatrix;
bool s_bViewMatrix = false;
// Units whose texture matrix the modifiers changed.
bool s_abModified[2] = {false, false};

int StateWord(int iState, bool bAlpha) { return bAlpha ? (iState & ~0xFF00) | 0x6300 : iState; }

int GLName(const CTextureEntry* pTexture) { return pTexture ? pTexture->m_iGLName : -1; }

void UnitOff(CRenderStateCache& cache, int unit)
{
    if (!cache.SelectTextureUnit(unit))
        return;
    cache.BindTexture2D(-1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void StageMode(CRenderStateCache& cache, const CMaterialStage& stage)
{
    cache.SetTexEnvMode(GLenum(stage.m_iEnvMode));
    cache.SetTexGen(0, 0);
}

// The camera-relative matrix of the environment modifiers: the modelview's rotation only.
CMatrix4 EnvironmentMatrix()
{
    CMatrix4 m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.m_af);
    m.Orthonormalize();
    m.m_af[12] = m.m_af[13] = m.m_af[14] = 0.0f;
    return m;
}

void StageToUnit(CRenderStateCache& cache, CMaterialStage& stage, int unit, const CElementArrays& arrays)
{
    cache.SelectTextureUnit(unit);
    StageMode(cache, stage);
    cache.BindTexture2D(GLName(stage.m_pTexture));
    const int set = stage.m_iTexCoordSet;
    const float* coords = set >= 0 && set < CElementArrays::TexCoordSets ? arrays.m_apTexCoords[set] : nullptr;
    if (coords)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, coords);
    }
    else
    {
        // A set the element does not carry: one coordinate for all rather than reading nothing.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (ApplyTexCoordMods(stage, unit == 0 ? 0 : 1) && arrays.m_pNormals)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, arrays.m_pNormals);
    }
}

void LightmapToUnit(CRenderStateCache& cache, int unit, const CElementArrays& arrays, const CMaterial* pLightmap)
{
    if (!cache.SelectTextureUnit(unit))
        return;
    const int set = arrays.m_iLightmapSet;
    if (set >= 0 && set < CElementArrays::TexCoordSets && arrays.m_apTexCoords[set] && pLightmap &&
        pLightmap->m_iLayerCount > 0)
    {
        cache.SetTexEnvMode(GL_MODULATE);
        cache.SetTexGen(0, 0);
        cache.BindTexture2D(GLName(pLightmap->m_aLayers[0].m_aStages[0].m_pTexture));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, arrays.m_apTexCoords[set]);
    }
    else
    {
        cache.BindTexture2D(-1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void DrawArrays(const CElementArrays& arrays)
{
    if (arrays.m_pColours)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, arrays.m_pColours);
    }
    else
    {
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (arrays.m_pIndices)
        glDrawElements(GLenum(arrays.m_iPrimitive), arrays.m_iDrawCount, GL_UNSIGNED_SHORT, arrays.m_pIndices);
    else
        glDrawArrays(GLenum(arrays.m_iPrimitive), 0, arrays.m_iDrawCount);
}

}  // namespace

void SetTexModViewerPosition(const CVector3& position) { s_vViewerPosition = position; }

void SetTexModViewMatrix(const CMatrix4* pMatrix)
{
    s_bViewMatrix = pMatrix != nullptr;
    if (pMatrix)
        s_mViewMatrix = *pMatrix;
}

bool ApplyTexCoordMods(CMaterialStage& stage, int iSlot)
{
    bool bGenerated = false;
    if (stage.m_iModCount > 0)
    {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        for (int i = 0; i < stage.m_iModCount && i < CMaterialStage::MaxMods; ++i)
        {
            CTexCoordMod& mod = stage.m_aMods[i];
            switch (mod.m_iKind)
            {
            case CTexCoordMod::Rotate:
                glRotatef(mod.m_fValue1, 0, 0, 1);
                break;
            case CTexCoordMod::Translate:
                glTranslatef(mod.m_fValue1, mod.m_fValue2, 0);
                break;
            case CTexCoordMod::ViewPositionEnvironment:
            {
                const CMatrix4 m = EnvironmentMatrix();
                if (s_bViewMatrix)
                {
                    const float* v = s_mViewMatrix.m_af;
                    const CVector3& p = s_vViewerPosition;
                    mod.m_fValue1 += (p.x * v[0] + p.y * v[1] + p.z * v[2]) * mod.m_fSpeed1;
                    mod.m_fValue2 += (p.x * v[8] + p.y * v[9] + p.z * v[10]) * mod.m_fSpeed2;
                }
                glTranslatef(mod.m_fValue1, mod.m_fValue2, 0);
                glScalef(0.5f, 0.5f, 0.5f);
                glMultMatrixf(m.m_af);
                bGenerated = true;
                break;
            }
            case CTexCoordMod::Environment:
            {
                const CMatrix4 m = EnvironmentMatrix();
                glTranslatef(0.5f, 0.5f, 0);
                glScalef(0.5f, 0.5f, 0.5f);
                glMultMatrixf(m.m_af);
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
        s_abModified[iSlot] = true;
    }
    else if (s_abModified[iSlot])
    {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        s_abModified[iSlot] = false;
    }
    return bGenerated;
}

void ApplyMaterial(CMaterialBinding& binding, CMaterial& material, bool bAlpha)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    CMaterialLayer& layer = material.m_aLayers[0];
    cache.SetState(StateWord(layer.m_iState, bAlpha), 0);
    if (layer.m_iStageCount == 1)
    {
        if (cache.SelectTextureUnit(1))
            cache.BindTexture2D(-1);
        cache.SelectTextureUnit(0);
        StageMode(cache, layer.m_aStages[0]);
        cache.BindTexture2D(GLName(layer.m_aStages[0].m_pTexture));
        binding.m_iGeneratedA = ApplyTexCoordMods(layer.m_aStages[0], 0);
    }
    else
    {
        if (cache.SelectTextureUnit(1))
        {
            StageMode(cache, layer.m_aStages[1]);
            cache.BindTexture2D(layer.m_iStageCount > 1 ? GLName(layer.m_aStages[1].m_pTexture) : -1);
            binding.m_iGeneratedA = ApplyTexCoordMods(layer.m_aStages[1], 1);
        }
        cache.SelectTextureUnit(0);
        StageMode(cache, layer.m_aStages[0]);
        cache.BindTexture2D(layer.m_iStageCount > 0 ? GLName(layer.m_aStages[0].m_pTexture) : -1);
        binding.m_iGeneratedB = ApplyTexCoordMods(layer.m_aStages[0], 0);
        binding.m_iUnit1Set = layer.m_aStages[1].m_iTexCoordSet;
    }
    binding.m_iUnit0Set = layer.m_aStages[0].m_iTexCoordSet;
    binding.m_iStageCount = layer.m_iStageCount;
    binding.m_bAlpha = bAlpha;
}

void ResetTextureMatrices()
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    if (s_abModified[1])
    {
        const bool bUnit = cache.SelectTextureUnit(1);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        s_abModified[1] = false;
        if (bUnit)
            cache.SelectTextureUnit(0);
    }
    if (s_abModified[0])
    {
        cache.SelectTextureUnit(0);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        s_abModified[0] = false;
    }
}

void RenderElement(const CElementArrays& arrays, CMaterial* pMaterial, bool bAlpha, const CMaterial* pLightmap)
{
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    glVertexPointer(3, GL_FLOAT, 0, arrays.m_pVertices);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (!pMaterial)
    {
        cache.SetCullMode(3);
        cache.SetState(StateWord(0, bAlpha), 0);
        for (int unit = 3; unit >= 0; --unit)
            UnitOff(cache, unit);
        DrawArrays(arrays);
        return;
    }
    cache.SetCullMode(pMaterial->m_iCullMode);
    for (int l = 0; l < pMaterial->m_iLayerCount && l < CMaterial::MaxLayers; ++l)
    {
        CMaterialLayer& layer = pMaterial->m_aLayers[l];
        cache.SetState(StateWord(layer.m_iState, bAlpha), 0);
        switch (layer.m_iStageCount)
        {
        case 0:
            UnitOff(cache, 3);
            UnitOff(cache, 2);
            UnitOff(cache, 1);
            LightmapToUnit(cache, 0, arrays, pLightmap);
            break;
        case 1:
            UnitOff(cache, 3);
            UnitOff(cache, 2);
            LightmapToUnit(cache, 1, arrays, pLightmap);
            StageToUnit(cache, layer.m_aStages[0], 0, arrays);
            break;
        case 2:
            UnitOff(cache, 3);
            LightmapToUnit(cache, 2, arrays, pLightmap);
            if (cache.SelectTextureUnit(1))
                StageToUnit(cache, layer.m_aStages[1], 1, arrays);
            StageToUnit(cache, layer.m_aStages[0], 0, arrays);
            break;
        default:
            break;  // three and four stages keep the units as they are
        }
        DrawArrays(arrays);
    }
}
