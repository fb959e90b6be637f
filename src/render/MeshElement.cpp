#include "render/MeshElement.h"

#include "core/MathDispatch.h"

#include <cmath>
#include <new>

void CBoundingBox::Clear()
{
    m_vCenter = {0, 0, 0};
    m_vHalf = {0, 0, 0};
    m_vInvHalf = {1e10f, 1e10f, 1e10f};
}

void CBoundingBox::Set(const CBox& box)
{
    const CVector3 center = box.m_vMin.Add(box.m_vMax).Scale(0.5f);
    Set(center, box.m_vMax.Subtract(center));
}

void CBoundingBox::Set(const CVector3& center, const CVector3& half)
{
    m_vCenter = center;
    m_vHalf = half;
    m_vInvHalf = {1.0f / half.x, 1.0f / half.y, 1.0f / half.z};
}

bool CBoundingBox::IntersectSegment(const CVector3& start, CVector3& end, CVector3* pNormal, float* pFraction) const
{
    // In the ellipsoid's unit-sphere space.
    auto toUnit = [this](const CVector3& p) {
        const CVector3 d = p.Subtract(m_vCenter);
        return CVector3{d.x * m_vInvHalf.x, d.y * m_vInvHalf.y, d.z * m_vInvHalf.z};
    };
    const CVector3 a = toUnit(start);
    const CVector3 b = toUnit(end);
    const CVector3 d = b.Subtract(a);
    const float w = d.Dot(d);
    if (w < 1e-10f)
        return false;
    const float v = a.Dot(d);
    const float discriminant = v * v - (a.Dot(a) - 1.0f) * w;
    if (discriminant < 0.0f)
        return false;
    const float root = std::sqrt(discriminant);
    float t1 = (-v - root) / w;
    if (t1 > 1.0f)
        return false;
    const float t2 = (root - v) / w;
    if (t2 < 0.0f)
        return false;
    if (t1 < 0.0f)
    {
        if (t2 > 1.0f)
            return false;  // wholly inside
        t1 = t2;
    }
    end = start.Add(end.Subtract(start).Scale(t1));
    if (pFraction)
        *pFraction = t1;
    if (pNormal)
    {
        const CVector3 h = toUnit(end);
        CVector3 gradient = {h.x * m_vInvHalf.x, h.y * m_vInvHalf.y, h.z * m_vInvHalf.z};
        CMathDispatch::Normalize(&gradient, &gradient);
        *pNormal = gradient;
    }
    return true;
}

CMeshElement::CMeshElement()
{
    m_iKind = 1;
}

bool RayTestElementBox(CMeshElement& element, const CVector3& start, CVector3& end, CVector3* pNormal,
                       float* pFraction)
{
    const CMatrix4& inverse = element.GetInverseWorldMatrix();
    CVector3 localStart, localEnd, localNormal;
    CMathDispatch::TransformPoint(&localStart, &inverse, &start);
    CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
    if (!element.m_BoxRecord.IntersectSegment(localStart, localEnd, pNormal ? &localNormal : nullptr, pFraction))
        return false;
    const CMatrix4& world = element.GetWorldMatrix();
    CMathDispatch::TransformPoint(&end, &world, &localEnd);
    if (pNormal)
        CMathDispatch::TransformVector(pNormal, &world, &localNormal);
    return true;
}

void CElementHierarchy::AnimateElement(CElementHierarchy* pModel, int i)
{
    CElementHierarchy* target = pModel ? pModel : this;
    if (const CMeshElement* element = target->GetElement(i))
        AnimateElementAt(pModel, element->m_fTime, i);
}

void CElementHierarchy::CopyElementsTo(CElementHierarchy* pModel)
{
    if (!pModel || pModel == this)
        return;
    if (!pModel->m_aElements && !pModel->AllocateElements(m_iElementCount))
        return;
    for (int i = 0; i < m_iElementCount; ++i)
        pModel->AppendElement(m_aElements[size_t(i)]);
    pModel->m_bLip = m_bLip;
}

bool CElementHierarchy::AllocateElements(int n)
{
    FreeElements();
    if (n <= 0)
        return false;
    m_aElements.reset(new (std::nothrow) CMeshElement[size_t(n)]);
    if (!m_aElements)
        return false;
    m_iElementCapacity = n;
    return true;
}

int CElementHierarchy::AppendElement(const CMeshElement& element)
{
    const int index = m_iElementCount;
    if (index >= m_iElementCapacity || element.m_iParentIndex >= index)
        return -1;
    CMeshElement& e = m_aElements[size_t(index)];
    e = element;
    e.m_pParent = e.m_pFirstChild = e.m_pPrevSibling = e.m_pNextSibling = nullptr;
    e.m_iIndex = index;
    e.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    if (element.m_iParentIndex >= 0)
    {
        CMeshElement& parent = m_aElements[size_t(element.m_iParentIndex)];
        e.m_pParent = &parent;
        e.m_pNextSibling = parent.m_pFirstChild;
        if (parent.m_pFirstChild)
            parent.m_pFirstChild->m_pPrevSibling = &e;
        parent.m_pFirstChild = &e;
    }
    else if (index != 0)
    {
        CMeshElement& first = m_aElements[0];
        e.m_pParent = first.m_pParent;
        e.m_pPrevSibling = &first;
        e.m_pNextSibling = first.m_pNextSibling;
        if (first.m_pNextSibling)
            first.m_pNextSibling->m_pPrevSibling = &e;
        first.m_pNextSibling = &e;
    }
    m_iElementCount = index + 1;
    return index;
}

void CElementHierarchy::FreeElements()
{
    m_aElements.reset();
    m_iElementCapacity = 0;
    m_iElementCount = 0;
}
