#pragma once

#include "core/Vector3.h"

// The answer of the ray and sweep tests when nothing is met. A hit behind a ray's origin is a
// negative parameter, not a miss.
inline constexpr float GeometryMiss = -1e20f;

// The collision triangle: three corners and the face normal, the record of the collision
// triangle lists. Ray parameters are in units of the ray direction's length (not normalised).
class CTriangle
{
public:
    CVector3 m_avCorner[3];
    CVector3 m_vNormal;

    // (p - corner 0) · normal
    float DistanceToPlane(const CVector3& p) const;
    // -(normal · corner 0)
    float PlaneConstant() const;
    // Parameter of the ray's crossing of the plane; GeometryMiss when the ray runs parallel
    // (|normal · dir| < 1e-7).
    float RayPlane(const CVector3& origin, const CVector3& dir) const;
    // Parameter of the hit on the triangle's front, the side edge1 × edge2 points to, or
    // GeometryMiss. The parameter may be negative (behind the origin); callers compare it.
    float RayTriangle(const CVector3& origin, const CVector3& dir) const;
    // Whether p, taken to lie in the plane, is inside: the three edge sides against the normal
    // agree. A point exactly on an edge counts as "not positive" for that edge.
    bool ContainsPoint(const CVector3& p) const;
    // The point of the three edges nearest to p; a later edge wins a tie. A zero-length edge
    // stands for its corner.
    void ClosestPointOnEdges(CVector3& out, const CVector3& p) const;
};

static_assert(sizeof(CTriangle) == 12 * sizeof(float), "the collision triangle record is 12 floats");

// (p - planePoint) · planeNormal
float PointPlaneDistance(const CVector3& p, const CVector3& planePoint, const CVector3& planeNormal);
