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

// The two cylinders of SweepBoxAgainstBox as it starts: the moving one's centre and its offset
// from the static one's, the moving radius and half height, and the sums of both radii and of
// both half heights.
struct SCylinderPair
{
    CVector3 m_vMovingCentre;
    CVector3 m_vRel;
    float m_fMovingRadius;
    float m_fMovingHalfHeight;
    float m_fRadii;
    float m_fHalfHeights;
};

// A contact on the static cylinder's side at fraction t of the motion: the normal is horizontal,
// from the moving cylinder's axis towards the static one's, the point on the moving side.
float SideContact(const SCylinderPair& pair, const CVector3& motion, float t, CVector3& outPoint, CVector3& outNormal)
{
    const CVector3 toStatic = {-(pair.m_vRel.x + motion.x * t), 0.0f, -(pair.m_vRel.z + motion.z * t)};
    outNormal = NormalizedOr(toStatic, {motion.x, 0.0f, motion.z});
    outPoint = pair.m_vMovingCentre.Add(motion.Scale(t)).Add(outNormal.Scale(pair.m_fMovingRadius));
    return t;
}

// A contact on the static cylinder's cap at fraction t: the point lies on the moving cylinder's
// cap that faces the static one.
float CapContact(const SCylinderPair& pair, const CVector3& motion, float t, CVector3& outPoint, CVector3& outNormal)
{
    const bool bAbove = pair.m_vRel.y + motion.y * t > 0.0f;
    outNormal.Set(0.0f, bAbove ? -1.0f : 1.0f, 0.0f);
    outPoint = pair.m_vMovingCentre.Add(motion.Scale(t));
    outPoint.y += pair.m_fMovingHalfHeight * outNormal.y;
    return t;
}
} // namespace

float SweepBoxAgainstBox(const CCollisionShape& staticShape, const CVector3& staticCentre,
                         const CCollisionShape& movingShape, const CVector3& movingPosition, const CVector3& motion,
                         CVector3& outPoint, CVector3& outNormal, bool* pbOverlapping)
{
    if (pbOverlapping)
        *pbOverlapping = false;
    const CVector3 movingCentre = movingPosition.Add(movingShape.m_vCenter);
    const float movingRadius = (movingShape.m_vRadii.x + movingShape.m_vRadii.z) * 0.5f;
    const SCylinderPair pair = {movingCentre,
                                movingCentre.Subtract(staticCentre),
                                movingRadius,
                                movingShape.m_vRadii.y,
                                (staticShape.m_vRadii.x + staticShape.m_vRadii.z) * 0.5f + movingRadius,
                                staticShape.m_vRadii.y + movingShape.m_vRadii.y};
    const CVector3& rel = pair.m_vRel;
    const float halfHeights = pair.m_fHalfHeights;
    const float radii = pair.m_fRadii;

    const float across = rel.x * rel.x + rel.z * rel.z;
    const float c = across - radii * radii;
    const float s = motion.x * motion.x + motion.z * motion.z;
    const float b = rel.x * motion.x + rel.z * motion.z;
    const bool bVertical = std::fabs(motion.y) > 1e-7f;
    const bool bHorizontal = s > 1e-7f;

    if (c <= 0.0f && std::fabs(rel.y) <= halfHeights)
    {
        // In contact as the motion begins. Shapes that only touch, across the side or the cap
        // they overlap least by, meet now if the motion closes that face, and not at all if it
        // opens it or runs along it (a step that ended on the surface leaves them so). Shapes
        // overlapping deeper answer 0 with the direction between their centres when the motion
        // has a horizontal part, flagged as an overlap: nothing holds one inside another.
        const float sideDepth = radii - std::sqrt(across);
        const float capDepth = halfHeights - std::fabs(rel.y);
        if (std::min(sideDepth, capDepth) <= CylinderTouchDepth)
        {
            const bool bSideCloses = bHorizontal && b < 0.0f;
            const bool bCapCloses = bVertical && rel.y * motion.y < 0.0f;
            // At an edge, where both depths are equal, the cap when the motion closes it.
            if (sideDepth < capDepth || (sideDepth == capDepth && !bCapCloses))
                return bSideCloses ? SideContact(pair, motion, 0.0f, outPoint, outNormal) : GeometryMiss;
            return bCapCloses ? CapContact(pair, motion, 0.0f, outPoint, outNormal) : GeometryMiss;
        }
        if (!bHorizontal)
            return GeometryMiss;
        if (pbOverlapping)
            *pbOverlapping = true;
        outNormal = NormalizedOr({-rel.x, -rel.y, -rel.z}, {motion.x, 0.0f, motion.z});
        outPoint = movingCentre.Add(outNormal.Scale(movingRadius));
        return 0.0f;
    }

    float entry = -1.0f;
    float exit = -1.0f;
    float verticalEntry = -1.0f;
    float verticalExit = -1.0f;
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

    float horizontalEntry = -1.0f;
    if (bHorizontal)
    {
        const float disc = b * b - s * c;
        if (disc < 0.0f)
            return GeometryMiss;  // the paths never come within reach
        const float root = std::sqrt(disc);
        const float far = root - b;
        if (!(far > 0.0f))
            return GeometryMiss;  // the circles part as the motion begins
        // The entry as c / far: (-root - b) / s cancels to 0 for a shape a rounding's width away,
        // which then passed into the other.
        horizontalEntry = entry = c / far;
        exit = far / s;
        if (entry > 1.0f)
            return GeometryMiss;
    }
    else if (c > 0.0f)
    {
        // Never side by side: passing above or below is no contact.
        return GeometryMiss;
    }

    // Side: the circles meet while the cylinders are level with each other.
    if (entry > 0.0f && entry > verticalEntry && (!bVertical || entry <= verticalExit))
        return SideContact(pair, motion, entry, outPoint, outNormal);
    // Cap: the slab is entered while the circles overlap.
    if (verticalEntry > 0.0f && verticalEntry < exit && (!bHorizontal || verticalEntry >= horizontalEntry))
        return CapContact(pair, motion, verticalEntry, outPoint, outNormal);
    return GeometryMiss;
}
