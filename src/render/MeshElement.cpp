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
    // In the ellipsoid's unit-sphere space, in double, from the segment's point nearest the
    // centre: the textbook discriminant of a long segment cancels to nothing in its rounding (or
    // overflows a float), and would report a hit beside the ellipsoid.
    auto toUnit = [this](const CVector3& p, double (&out)[3]) {
        out[0] = (double(p.x) - m_vCenter.x) * m_vInvHalf.x;
        out[1] = (double(p.y) - m_vCenter.y) * m_vInvHalf.y;
        out[2] = (double(p.z) - m_vCenter.z) * m_vInvHalf.z;
    };
    double a[3], b[3];
    toUnit(start, a);
    toUnit(end, b);
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(w >= 1e-10))
        return false;
    const double nearest = -(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / w;
    const double p[3] = {a[0] + d[0] * nearest, a[1] + d[1] * nearest, a[2] + d[2] * nearest};
    const double inside = 1.0 - (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (!(inside >= 0.0))
        return false;
    const double half = std::sqrt(inside / w);
    double t1 = nearest - half;
    if (t1 > 1.0)
        return false;
    const double t2 = nearest + half;
    if (t2 < 0.0)
        return false;
    if (t1 < 0.0)
    {
        if (t2 > 1.0)
            return false;  // wholly inside
        t1 = t2;
    }
    end = {float(start.x + (double(end.x) - start.x) * t1), float(start.y + (double(end.y) - start.y) * t1),
           float(start.z + (double(end.z) - start.z) * t1)};
    if (pFraction)
        *pFraction = float(t1);
    if (pNormal)
    {
        double h[3];
        toUnit(end, h);
        CVector3 gradient = {float(h[0] * m_vInvHalf.x), float(h[1] * m_vInvHalf.y), float(h[2] * m_vInvHalf.z)};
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
