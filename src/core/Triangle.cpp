/*
 * Answers plane, ray and nearest-point questions about a triangle with dot and cross products. The
 * plane tests and ContainsPoint use the stored normal, while RayTriangle works from the corners
 * alone, so both see the same front only if the normal follows the corners' winding.
 */
#include "core/Triangle.h"

#include <cmath>

float CTriangle::DistanceToPlane(const CVector3& p) const
{
    return p.Subtract(m_avCorner[0]).Dot(m_vNormal);
}

float PointPlaneDistance(const CVector3& p, const CVector3& planePoint, const CVector3& planeNormal)
{
    return p.Subtract(planePoint).Dot(planeNormal);
}

float CTriangle::PlaneConstant() const
{
    return -m_vNormal.Dot(m_avCorner[0]);
}

float CTriangle::RayPlane(const CVector3& origin, const CVector3& dir) const
{
    const float denominator = m_vNormal.Dot(dir);
    if (std::fabs(denominator) < 1e-7f)
        return GeometryMiss;
    // Either sign of the denominator is accepted, so unlike RayTriangle this also meets the plane
    // from behind.
    return m_vNormal.Dot(m_avCorner[0].Subtract(origin)) / denominator;
}

float CTriangle::RayTriangle(const CVector3& origin, const CVector3& dir) const
{
    const CVector3 edge1 = m_avCorner[1].Subtract(m_avCorner[0]);
    const CVector3 edge2 = m_avCorner[2].Subtract(m_avCorner[0]);

    // Rays from behind the face, and rays parallel to it, never hit.
    CVector3 p;
    dir.Cross(p, edge2);
    // This equals -dir · (edge1 × edge2), positive only when the ray runs against the front.
    const float det = edge1.Dot(p);
    if (det < 1e-7f)
        return GeometryMiss;

    const CVector3 s = origin.Subtract(m_avCorner[0]);
    const float u = s.Dot(p);
    // u and v are still scaled by det, so their limits are 0 and det, and the division waits for a
    // hit.
    if (u < 0.0f || u > det)
        return GeometryMiss;

    CVector3 q;
    s.Cross(q, edge1);
    const float v = dir.Dot(q);
    if (v < 0.0f || u + v > det)
        return GeometryMiss;

    // Corners (0,0,0), (1,0,0), (0,1,0) with origin (0.25,0.25,2) and dir (0,0,-1) give det 1, u
    // and v 0.25, and the result 2.
    return edge2.Dot(q) / det;
}

namespace
{
bool EdgeSidePositive(const CVector3& p, const CVector3& a, const CVector3& b, const CVector3& normal)
{
    CVector3 side;
    p.Subtract(a).Cross(side, b.Subtract(a));
    return side.Dot(normal) > 0.0f;
}

CVector3 ClosestPointOnEdge(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 e = b.Subtract(a);
    const float s = e.Dot(p.Subtract(a));
    const float lengthSquared = e.Dot(e);
    // s is the fraction along the edge times lengthSquared, so the ends are tested without
    // dividing. For a = (0,0,0), b = (4,0,0), p = (1,3,0), s is 4 of 16, a quarter of the way:
    // (1,0,0).
    if (s < 0.0f)
        return a;
    if (s > lengthSquared)
        return b;
    // A zero-length edge is its corner (s is 0 then, and 0 / 0 would be NaN).
    if (lengthSquared == 0.0f)
        return a;
    return a.Add(e.Scale(s / lengthSquared));
}
} // namespace

bool CTriangle::ContainsPoint(const CVector3& p) const
{
    const bool bSide0 = EdgeSidePositive(p, m_avCorner[0], m_avCorner[1], m_vNormal);
    const bool bSide1 = EdgeSidePositive(p, m_avCorner[1], m_avCorner[2], m_vNormal);
    // Only agreement of the sides counts, so an interior point passes whether the normal follows
    // the winding or opposes it.
    if (bSide0 != bSide1)
        return false;
    return EdgeSidePositive(p, m_avCorner[2], m_avCorner[0], m_vNormal) == bSide0;
}

void CTriangle::ClosestPointOnEdges(CVector3& out, const CVector3& p) const
{
    const CVector3 a = ClosestPointOnEdge(p, m_avCorner[0], m_avCorner[1]);
    const CVector3 b = ClosestPointOnEdge(p, m_avCorner[1], m_avCorner[2]);
    const CVector3 c = ClosestPointOnEdge(p, m_avCorner[2], m_avCorner[0]);
    const float dA = p.Subtract(a).LengthSquared();
    const float dB = p.Subtract(b).LengthSquared();
    const float dC = p.Subtract(c).LengthSquared();
    if (dA >= dB)
        out = (dC <= dB) ? c : b;
    else
        out = (dC <= dA) ? c : a;
}
