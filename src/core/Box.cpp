#include "core/Box.h"

#include "core/MathDispatch.h"
#include "core/TransformNode.h"

#include <algorithm>
#include <cmath>

void CBox::Clear()
{
    m_vMin.Set(0.0f, 0.0f, 0.0f);
    m_vMax.Set(0.0f, 0.0f, 0.0f);
}

void CBox::FromCenterExtents(const CCollisionShape& shape)
{
    m_vMin = shape.m_vCenter.Subtract(shape.m_vRadii);
    m_vMax = shape.m_vCenter.Add(shape.m_vRadii);
}

void CBox::FromPointExtents(const CVector3& point, const CVector3& extents)
{
    m_vMin = point.Subtract(extents);
    m_vMax = point.Add(extents);
}

void CBox::SetFromCorners(const CVector3& min, const CVector3& max)
{
    m_vMin = min;
    m_vMax = max;
}

void CBox::TransformByMatrix(const CMatrix4& m, CBox& out) const
{
    CVector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i].Set((i & 1) ? m_vMax.x : m_vMin.x, (i & 2) ? m_vMax.y : m_vMin.y, (i & 4) ? m_vMax.z : m_vMin.z);
    CMathDispatch::TransformPoints(corners, &m, corners, 8);
    CVector3 min = corners[0];
    CVector3 max = corners[0];
    for (int i = 1; i < 8; ++i)
    {
        min.Set(std::min(min.x, corners[i].x), std::min(min.y, corners[i].y), std::min(min.z, corners[i].z));
        max.Set(std::max(max.x, corners[i].x), std::max(max.y, corners[i].y), std::max(max.z, corners[i].z));
    }
    out.SetFromCorners(min, max);
}

bool CBox::IntersectSegment(const CVector3& start, CVector3& end, CVector3* pNormal, float* pFraction) const
{
    // In double: a long segment's parameter and hit point stay on the segment, where floats would
    // cancel to a point beside it.
    const double s[3] = {start.x, start.y, start.z};
    const double e[3] = {end.x, end.y, end.z};
    const double lo[3] = {m_vMin.x, m_vMin.y, m_vMin.z};
    const double hi[3] = {m_vMax.x, m_vMax.y, m_vMax.z};

    for (int k = 0; k < 3; ++k)
        if ((s[k] < lo[k] && e[k] < lo[k]) || (s[k] > hi[k] && e[k] > hi[k]))
            return false;

    // The face crossed nearest the start wins: a segment from the far side meets the far face
    // only after the near one. Of faces of different axes crossed at the same parameter the first
    // in the order x, y, z.
    const double d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    int hitAxis = -1;
    int hitSide = 0;
    double hitT = 2.0;
    for (int k = 0; k < 3; ++k)
    {
        if (!(std::fabs(d[k]) > 1e-7))
            continue;
        // The face the segment enters by first: of a box of no thickness on this axis both faces
        // are crossed at once, and the one turned towards the start is met.
        for (int pass = 0; pass < 2; ++pass)
        {
            const int side = (d[k] < 0.0) != (pass == 1) ? 1 : 0;
            const double t = ((side ? hi[k] : lo[k]) - s[k]) / d[k];
            if (t < 0.0 || t > 1.0 || !(t < hitT))
                continue;
            bool bInside = true;
            for (int j = 0; j < 3 && bInside; ++j)
            {
                if (j == k)
                    continue;
                const double at = s[j] + d[j] * t;
                bInside = at >= lo[j] && at <= hi[j];
            }
            if (!bInside)
                continue;
            hitAxis = k;
            hitSide = side;
            hitT = t;
        }
    }
    if (hitAxis < 0)
        return false;

    double hit[3];
    for (int j = 0; j < 3; ++j)
        hit[j] = j == hitAxis ? (hitSide ? hi[j] : lo[j]) : s[j] + d[j] * hitT;
    end.Set(float(hit[0]), float(hit[1]), float(hit[2]));
    if (pFraction)
        *pFraction = float(hitT);
    if (pNormal)
    {
        float normal[3] = {0.0f, 0.0f, 0.0f};
        normal[hitAxis] = hitSide ? 1.0f : -1.0f;
        pNormal->Set(normal[0], normal[1], normal[2]);
    }
    return true;
}

bool CBox::IntersectSegmentLocal(CTransformNode& node, const CVector3& start, CVector3& end, CVector3* pNormal,
                                 float* pFraction) const
{
    const CMatrix4& inverse = node.GetInverseWorldMatrix();
    CVector3 localStart, localEnd, localNormal;
    CMathDispatch::TransformPoint(&localStart, &inverse, &start);
    CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
    if (!IntersectSegment(localStart, localEnd, &localNormal, pFraction))
        return false;
    const CMatrix4& world = node.GetWorldMatrix();
    CMathDispatch::TransformPoint(&end, &world, &localEnd);
    if (pNormal)
        CMathDispatch::TransformVector(pNormal, &world, &localNormal);
    return true;
}

namespace
{
// v normalised; fallback (normalised) when v is the zero vector, so a contact never gets a
// zero or NaN normal.
CVector3 NormalizedOr(const CVector3& v, const CVector3& fallback)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    if (out.x == 0.0f && out.y == 0.0f && out.z == 0.0f)
        CMathDispatch::Normalize(&out, &fallback);
    return out;
}
} // namespace

float SweepBoxAgainstBox(const CCollisionShape& staticShape, const CVector3& staticCentre,
                         const CCollisionShape& movingShape, const CVector3& movingPosition, const CVector3& motion,
                         CVector3& outPoint, CVector3& outNormal)
{
    const CVector3 movingCentre = movingPosition.Add(movingShape.m_vCenter);
    const CVector3 rel = movingCentre.Subtract(staticCentre);
    const float halfHeights = staticShape.m_vRadii.y + movingShape.m_vRadii.y;
    const CVector3 horizontalMotion = {motion.x, 0.0f, motion.z};

    float entry = -1.0f;
    float exit = -1.0f;
    float verticalEntry = -1.0f;
    float verticalExit = -1.0f;
    const bool bVertical = std::fabs(motion.y) > 1e-7f;
    if (bVertical)
    {
        const float t1 = (halfHeights - rel.y) / motion.y;
        const float t2 = (-halfHeights - rel.y) / motion.y;
        verticalEntry = entry = std::min(t1, t2);
        verticalExit = exit = std::max(t1, t2);
        if (entry > 1.0f || exit < 0.0f)
            return GeometryMiss;
    }
    else if (std::fabs(rel.y) > halfHeights)
    {
        // Never level with each other, whatever happens horizontally.
        return GeometryMiss;
    }
    const bool bLevelAtStart = std::fabs(rel.y) <= halfHeights;

    const float movingRadius = (movingShape.m_vRadii.x + movingShape.m_vRadii.z) * 0.5f;
    const float radii = (staticShape.m_vRadii.x + staticShape.m_vRadii.z) * 0.5f + movingRadius;
    const float c = rel.x * rel.x + rel.z * rel.z - radii * radii;

    const float s = motion.x * motion.x + motion.z * motion.z;
    const bool bHorizontal = s > 1e-7f;
    float horizontalEntry = -1.0f;
    if (bHorizontal)
    {
        const float b = rel.x * motion.x + rel.z * motion.z;
        if (c < 0.0f && bLevelAtStart)
        {
            outNormal = NormalizedOr({-rel.x, -rel.y, -rel.z}, horizontalMotion);
            outPoint = movingCentre.Add(outNormal.Scale(movingRadius));
            return 0.0f;
        }
        const float disc = b * b - s * c;
        if (disc < 0.0f)
            return GeometryMiss;  // the paths never come within reach
        const float root = std::sqrt(disc);
        horizontalEntry = entry = (-root - b) / s;
        exit = (root - b) / s;
        if (entry > 1.0f || exit < 0.0f)
            return GeometryMiss;
    }
    else if (c > 0.0f)
    {
        // Never side by side: passing above or below is no contact.
        return GeometryMiss;
    }

    // Side: the circles meet while the cylinders are level with each other.
    if (entry > 0.0f && entry > verticalEntry && (!bVertical || entry <= verticalExit))
    {
        const CVector3 toStatic = {-(rel.x + motion.x * entry), 0.0f, -(rel.z + motion.z * entry)};
        outNormal = NormalizedOr(toStatic, horizontalMotion);
        outPoint = movingCentre.Add(motion.Scale(entry)).Add(outNormal.Scale(movingRadius));
        return entry;
    }
    // Cap: the slab is entered while the circles overlap; the point lies on the moving
    // cylinder's cap that faces the static one.
    if (verticalEntry > 0.0f && verticalEntry < exit && (!bHorizontal || verticalEntry >= horizontalEntry))
    {
        const bool bAbove = rel.y + motion.y * verticalEntry > 0.0f;
        outNormal.Set(0.0f, bAbove ? -1.0f : 1.0f, 0.0f);
        outPoint = movingCentre.Add(motion.Scale(verticalEntry));
        outPoint.y += movingShape.m_vRadii.y * outNormal.y;
        return verticalEntry;
    }
    return GeometryMiss;
}
