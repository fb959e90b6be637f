/*
 * Collects transparent triangles in two fixed arrays and draws them in immediate mode. A writer
 * calls BeginInput, Append and EndInput in that order; corners are transformed as they are
 * appended, so drawing needs no matrix per triangle. ClaimPersistent ties persistent triangles to
 * a model, and either side can cut that tie, through RemoveOwner or the destructor. Render draws
 * the persistent array before the per-frame one, and draws nothing while input is on.
 */
#include "render/AlphaTris.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/MaterialRender.h"
#include "render/MeshModel.h"
#include "render/RenderStateCache.h"

#include <algorithm>

CAlphaTris::CAlphaTris()
    : m_aPersistent(std::make_unique<CAlphaTriangle[]>(Capacity)), m_aFrame(std::make_unique<CAlphaTriangle[]>(Capacity))
{
}

// Keeps the pointer, not the matrix, so pTransform must stay alive and unchanged until EndInput.
void CAlphaTris::BeginInput(int32_t iState, const CMatrix4* pTransform)
{
    m_bInput = true;
    m_iState = iState;
    m_pTransform = pTransform;
}

bool CAlphaTris::Append(bool bPersistent, const CAlphaTriangle& triangle)
{
    int& count = bPersistent ? m_iPersistentCount : m_iFrameCount;
    if (count >= Capacity)
        return false;
    CAlphaTriangle& out = (bPersistent ? m_aPersistent : m_aFrame)[size_t(count)];
    out = triangle;
    if (m_pTransform)
        CMathDispatch::TransformPoints(out.m_avCorner, m_pTransform, triangle.m_avCorner, 3);
    ++count;
    return true;
}

// The loop walks m_apOwners itself, so ForgetAlphaTris must not call RemoveOwner on this list:
// that would erase from the vector being walked.
CAlphaTris::~CAlphaTris()
{
    for (CMeshModel* owner : m_apOwners)
        owner->ForgetAlphaTris(this);
}

void CAlphaTris::ClaimPersistent(int first, CMeshModel* owner)
{
    if (!owner)
        return;
    // Takes everything up to the current end, so a model notes the persistent count before its
    // appends and claims before another model adds triangles.
    for (int i = std::max(first, 0); i < m_iPersistentCount; ++i)
        m_aPersistent[size_t(i)].m_pOwner = owner;
    if (std::find(m_apOwners.begin(), m_apOwners.end(), owner) == m_apOwners.end())
        m_apOwners.push_back(owner);
}

void CAlphaTris::RemoveOwner(const CMeshModel* owner)
{
    if (!owner)
        return;
    // Compacts in place: with owners A, B, A, C, removing A moves B to index 0 and C to index 1
    // and leaves a count of 2. Indices noted earlier may no longer hold.
    int kept = 0;
    for (int i = 0; i < m_iPersistentCount; ++i)
        if (m_aPersistent[size_t(i)].m_pOwner != owner)
            m_aPersistent[size_t(kept++)] = m_aPersistent[size_t(i)];
    m_iPersistentCount = kept;
    std::erase(m_apOwners, owner);
}

void CAlphaTris::EndInput()
{
    m_bInput = false;
    m_pTransform = nullptr;
}

namespace
{

enum EReported : uint8_t
{
    ReportedMultitexture = 1,
    ReportedEnvironment = 2,
    ReportedChannel = 4,
};

}  // namespace

void CAlphaTris::DrawArray(const CAlphaTriangle* pTriangles, int iCount)
{
    if (iCount <= 0)
        return;
    SetTexModViewerPosition({0, 0, 0});
    SetTexModViewMatrix(nullptr);
    MaterialBinding binding;
    const CMaterial* pCurrent = nullptr;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < iCount; ++i)
    {
        const CAlphaTriangle& triangle = pTriangles[i];
        // OpenGL allows no state changes between glBegin and glEnd, so a new material closes the
        // batch first. Testing i sends the first triangle through here even with a null material,
        // and its glEnd closes the empty batch opened before the loop.
        if (i == 0 || triangle.m_pMaterial != pCurrent)
        {
            glEnd();
            pCurrent = triangle.m_pMaterial;
            // Drawing advances the material's view-position scroll: the shared material is
            // meant to change here.
            if (pCurrent)
                ApplyMaterial(binding, const_cast<CMaterial*>(pCurrent), true);
            auto report = [this](uint8_t uWhat, const char* pszText) {
                if (!(m_uReported & uWhat))
                    CrashLogPrintf("%s", pszText);
                m_uReported |= uWhat;
            };
            if (binding.m_iStageCount > 1)
                report(ReportedMultitexture, "Multitexture for alpha faces not implemented yet!\n");
            if (binding.m_iGeneratedA || binding.m_iGeneratedB)
                report(ReportedEnvironment, "Envmapping for alpha faces not implemented!\n");
            if (binding.m_iCoordSet0 != 0)
                report(ReportedChannel, "Wrong mapping channel for alpha faces (mapchannel != 0)");
            glBegin(GL_TRIANGLES);
        }
        for (int c = 0; c < 3; ++c)
        {
            glTexCoord2fv(triangle.m_afTexCoord[c]);
            glVertex3f(triangle.m_avCorner[c].x, triangle.m_avCorner[c].y, triangle.m_avCorner[c].z);
        }
    }
    glEnd();
}

void CAlphaTris::Render()
{
    if (m_bInput)
    {
        m_iFrameCount = 0;
        CrashLogPrintf("AlphaTris: input mode on! (while rendering)\n");
        return;
    }
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    cache.SetCullMode(1);
    cache.SetState(0x6300, 0);
    UnbindTextureUnits(3, true);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    cache.SetTexEnvMode(GL_MODULATE);
    glColor3f(1.0f, 1.0f, 1.0f);

    DrawArray(m_aPersistent.get(), m_iPersistentCount);
    DrawArray(m_aFrame.get(), m_iFrameCount);
    m_iFrameCount = 0;
    ResetTextureMatrices();
}
