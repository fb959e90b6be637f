/*
 * Intersects segments with the ellipsoid inscribed in a box, and builds the element trees that
 * meshes and models share. A box record keeps centre, half sizes and their inverses; the segment
 * test works from the centre and the inverses, and the element test wraps it by going into local
 * space and back. A hierarchy stores its elements in one array of fixed capacity, linked by raw
 * pointers into that array. Space must therefore be allocated before elements are appended, and
 * parents must come before their children.
 */
#include "render/MeshElement.h"

#include "core/MathDispatch.h"

#include <cmath>
#include <new>

// Zero half sizes have no finite inverse, so a very large finite number is stored for it.
void CBoundingBox::Clear()
{
    m_vCenter = {0, 0, 0};
    m_vHalf = {0, 0, 0};
    m_vInvHalf = {1e10f, 1e10f, 1e10f};
}

// A range from -1 to 3 gives centre 1 and half size 2.
void CBoundingBox::Set(const CBox& box)
{
    const CVector3 center = box.m_vMin.Add(box.m_vMax).Scale(0.5f);
    Set(center, box.m_vMax.Subtract(center));
}

// The inverses must change together with the half sizes, since IntersectSegment reads the inverses
// alone. A half size of zero yields infinity here, which that method handles as a flat axis.
void CBoundingBox::Set(const CVector3& center, const CVector3& half)
{
    m_vCenter = center;
    m_vHalf = half;
    m_vInvHalf = {1.0f / half.x, 1.0f / half.y, 1.0f / half.z};
}

// On a hit, end becomes the hit point and t1 its fraction of the segment; on a miss end, pNormal
// and pFraction stay untouched. A segment that starts inside and leaves reports its exit point,
// and one wholly inside reports no hit.
bool CBoundingBox::IntersectSegment(const CVector3& start, CVector3& end, CVector3* pNormal, float* pFraction) const
{
    const double c[3] = {m_vCenter.x, m_vCenter.y, m_vCenter.z};
    const double inv[3] = {m_vInvHalf.x, m_vInvHalf.y, m_vInvHalf.z};
    const double s[3] = {start.x, start.y, start.z};
    const double e[3] = {end.x, end.y, end.z};
    // An axis of no thickness (the ellipsoid of a flat mesh or element is a disc) has an infinite
    // or huge inverse, which turns the unit-sphere form below into NaN or cancels it to nothing:
    // such an axis is a plane the segment must cross, inside the ellipse of the other axes.
    bool flat[3];
    bool anyFlat = false;
    for (int k = 0; k < 3; ++k)
    {
        // Written as a negated comparison so that NaN counts as flat along with infinity and huge
        // values.
        flat[k] = !(std::fabs(inv[k]) <= MaxInverseHalf);
        anyFlat = anyFlat || flat[k];
    }
    double t1 = 0.0;
    int flatHit = -1;  // the flat axis crossed at t1, when the hit is on a disc
    if (anyFlat)
    {
        // The tolerance grows with the distance of the plane from the origin: about 0.000001 at 0
        // and 0.000101 at 100.
        auto onPlane = [&](int k, double at) { return std::fabs(at - c[k]) <= 1e-6 * (1.0 + std::fabs(c[k])); };
        int crossing = -1;
        for (int k = 0; k < 3 && crossing < 0; ++k)
            if (flat[k] && e[k] != s[k])
                crossing = k;
        if (crossing < 0)
        {
            // Lying in the plane of every flat axis: the segment meets the rest as below.
            for (int k = 0; k < 3; ++k)
                if (flat[k] && !onPlane(k, s[k]))
                    return false;
        }
        else
        {
            const int k = crossing;
            // For a plane at 1 and a segment from 4 to -2, this is (1 - 4) / (-2 - 4) = 0.5.
            t1 = (c[k] - s[k]) / (e[k] - s[k]);
            if (!(t1 >= 0.0 && t1 <= 1.0))
                return false;
            double radius = 0.0;
            for (int j = 0; j < 3; ++j)
            {
                const double at = s[j] + (e[j] - s[j]) * t1;
                // With two or three flat axes the shape shrinks to a line or a point, so the
                // crossing must also lie on the other flat planes.
                if (flat[j] && j != k && !onPlane(j, at))
                    return false;
                if (!flat[j])
                    radius += ((at - c[j]) * inv[j]) * ((at - c[j]) * inv[j]);
            }
            if (!(radius <= 1.0))
                return false;
            flatHit = k;
        }
    }
    if (flatHit < 0)
    {
        // In the ellipsoid's unit-sphere space, in double, from the segment's point nearest the
        // centre: the textbook discriminant of a long segment cancels to nothing in its rounding
        // (or overflows a float), and would report a hit beside the ellipsoid.
        double a[3], d[3];
        for (int k = 0; k < 3; ++k)
        {
            // Flat axes are zeroed because 0 times an infinite inverse would be NaN and spoil the
            // sums.
            a[k] = flat[k] ? 0.0 : (s[k] - c[k]) * inv[k];
            d[k] = flat[k] ? 0.0 : (e[k] - c[k]) * inv[k] - a[k];
        }
        const double w = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Here w is the squared length in unit-sphere space; a segment shrunk almost to a point is
        // refused before it becomes a divisor. The negated form refuses NaN too.
        if (!(w >= 1e-10))
            return false;
        const double nearest = -(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / w;
        const double p[3] = {a[0] + d[0] * nearest, a[1] + d[1] * nearest, a[2] + d[2] * nearest};
        const double inside = 1.0 - (p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (!(inside >= 0.0))
            return false;
        // Half the chord, measured in fractions of the segment. For a unit sphere at the origin
        // and x from -3 to 3: w = 36, nearest = 0.5, inside = 1, half = 1/6, so t1 = 1/3 and the
        // entry is at x = -1.
        const double half = std::sqrt(inside / w);
        t1 = nearest - half;
        if (t1 > 1.0)
            return false;
        const double t2 = nearest + half;
        if (t2 < 0.0)
            return false;
        // The entry lies behind the start, so the segment begins inside and the exit is used. From
        // x = 0 to 2 in a unit sphere, t1 = -0.5 and t2 = 0.5, giving x = 1.
        if (t1 < 0.0)
        {
            if (t2 > 1.0)
                return false;  // wholly inside
            t1 = t2;
        }
    }
    end = {float(s[0] + (e[0] - s[0]) * t1), float(s[1] + (e[1] - s[1]) * t1), float(s[2] + (e[2] - s[2]) * t1)};
    if (pFraction)
        *pFraction = float(t1);
    if (pNormal)
    {
        // The gradient of the ellipsoid; a disc faces the side the segment came from.
        CVector3 gradient = {0.0f, 0.0f, 0.0f};
        if (flatHit >= 0)
            (&gradient.x)[flatHit] = e[flatHit] > s[flatHit] ? -1.0f : 1.0f;
        else
        {
            // Measured from end, which by now holds the hit point, so this has to follow the
            // assignment above.
            const double h[3] = {double(end.x) - c[0], double(end.y) - c[1], double(end.z) - c[2]};
            gradient = {flat[0] ? 0.0f : float(h[0] * inv[0] * inv[0]), flat[1] ? 0.0f : float(h[1] * inv[1] * inv[1]),
                        flat[2] ? 0.0f : float(h[2] * inv[2] * inv[2])};
        }
        CMathDispatch::Normalize(&gradient, &gradient);
        *pNormal = gradient;
    }
    return true;
}

CMeshElement::CMeshElement()
{
    m_iKind = 1;
}

// Tests in the element's local space, where its box record lies. The local copy of end takes the
// hit, so the caller's end changes on success alone. The fraction needs no conversion, since a
// matrix transform keeps ratios along a line.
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

// Takes the time from the element that will be shown, the model's if there is one, and passes
// pModel on unchanged, null included.
void CElementHierarchy::AnimateElement(CElementHierarchy* pModel, int i)
{
    CElementHierarchy* target = pModel ? pModel : this;
    if (const CMeshElement* element = target->GetElement(i))
        AnimateElementAt(pModel, element->m_fTime, i);
}

void CElementHierarchy::CopyElementsTo(CElementHierarchy* pModel)
{
    // Appending a hierarchy to itself would duplicate its elements.
    if (!pModel || pModel == this)
        return;
    if (!pModel->m_aElements && !pModel->AllocateElements(m_iElementCount))
        return;
    // Going in index order puts parents before children, and in a newly allocated model the copies
    // get the same indexes, so parent indexes remain valid.
    for (int i = 0; i < m_iElementCount; ++i)
        pModel->AppendElement(m_aElements[size_t(i)]);
    pModel->m_bLip = m_bLip;
}

// The old elements go first, so they are lost even when n is not positive or memory runs out, and
// pointers to them become invalid. The count stays 0 until elements are appended.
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
    // A full array is refused instead of grown, because moving it would break the pointers between
    // elements. The parent must already be stored, as its links are edited below.
    if (index >= m_iElementCapacity || element.m_iParentIndex >= index)
        return -1;
    CMeshElement& e = m_aElements[size_t(index)];
    e = element;
    // The assignment may have brought links that point into the source hierarchy; they are cleared
    // before this element is linked here.
    e.m_pParent = e.m_pFirstChild = e.m_pPrevSibling = e.m_pNextSibling = nullptr;
    e.m_iIndex = index;
    // Both matrices are marked stale so that they are worked out again under the new parent.
    e.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    if (element.m_iParentIndex >= 0)
    {
        CMeshElement& parent = m_aElements[size_t(element.m_iParentIndex)];
        e.m_pParent = &parent;
        // New children go to the front, so 1, 2 and 3 appended under 0 are visited as 3, 2, 1.
        e.m_pNextSibling = parent.m_pFirstChild;
        if (parent.m_pFirstChild)
            parent.m_pFirstChild->m_pPrevSibling = &e;
        parent.m_pFirstChild = &e;
    }
    else if (index != 0)
    {
        CMeshElement& first = m_aElements[0];
        // Further elements without a parent become siblings of element 0, inserted directly after
        // it: appending 1 and then 2 gives 0, 2, 1.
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
