#include "render/AlphaTris.h"

#include "core/MathDispatch.h"

CAlphaTris::CAlphaTris()
    : m_aPersistent(std::make_unique<CAlphaTriangle[]>(Capacity)), m_aFrame(std::make_unique<CAlphaTriangle[]>(Capacity))
{
}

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

void CAlphaTris::EndInput()
{
    m_bInput = false;
    m_pTransform = nullptr;
}
