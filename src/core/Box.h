#pragma once

#include "core/Matrix4.h"
#include "core/Triangle.h"
#include "core/Vector3.h"

class CRenderStateCache;
class CTransformNode;

// An object's collision shape as the box and sweep tests read it: the centre's offset from the
// owner's position and the half extents along x, y, z. Records that carry more (inverse radii)
// start with these two vectors.
struct CCollisionShape
{
    CVector3 m_vCenter;
    CVector3 m_vRadii;
};

// Axis-aligned box.
class CBox
{
public:
    CVector3 m_vMin;
    CVector3 m_vMax;

    void Clear();
    // centre ± radii of a collision shape
    void FromCenterExtents(const CCollisionShape& shape);
    void FromPointExtents(const CVector3& point, const CVector3& extents);
    void SetFromCorners(const CVector3& min, const CVector3& max);
    // out = the axis-aligned box of this box's eight corners transformed by m.
    void TransformByMatrix(const CMatrix4& m, CBox& out) const;

    // Segment test: true on a hit, with end moved to the hit point and, when asked for, the
    // parameter along the segment and the face's outward normal. The face crossed nearest the
    // start wins (of faces crossed at the same point, the first of the axes x, y, z; of a box of
    // no thickness on an axis, the face turned towards the start). A segment wholly inside
    // crosses no face: false.
    bool IntersectSegment(const CVector3& start, CVector3& end, CVector3* pNormal, float* pFraction) const;
    // The same for a box given in the space of a transform node; start, end and the normal are
    // in world space. The normal is turned by the world rotation, not renormalised.
    bool IntersectSegmentLocal(CTransformNode& node, const CVector3& start, CVector3& end, CVector3* pNormal,
                               float* pFraction) const;

    // Debug drawing: the twelve edges as white lines, with the state word 0 and 2D texturing
    // off on the active unit. Needs the GL context current. It draws through the renderer, so
    // it is built there (render/BoxWireframe.cpp): callers link the renderer.
    void DrawWireframe(CRenderStateCache& stateCache) const;
};

// Cylinders that overlap by no more than this at the start of a sweep (world units) touch rather
// than overlap: a sweep that ends on a surface leaves them so, give or take the rounding.
inline constexpr float CylinderTouchDepth = 0.01f;

// Swept test of two upright cylinders (radius the mean of the x and z radii, half height the y
// radius): staticShape stays at staticCentre (only its radii are read), movingShape's centre
// starts at movingPosition + its centre offset and moves by motion. Answers the fraction of
// the motion at first contact, in 0..1, with the contact point on the moving cylinder and
// the normal from its centre towards the static one; GeometryMiss when they never meet. A
// contact is reported only where the cylinders overlap both vertically and horizontally.
// Cylinders already in contact: touching (overlapping by at most CylinderTouchDepth across the
// side or the cap they overlap least by), they meet at 0 when the motion closes that face, and
// never when it opens it or runs along it; overlapping deeper, the answer is 0 with the normal
// between the centres when the motion has a horizontal part, and *pbOverlapping (when given) is
// set: that 0 is no contact.
float SweepBoxAgainstBox(const CCollisionShape& staticShape, const CVector3& staticCentre,
                         const CCollisionShape& movingShape, const CVector3& movingPosition, const CVector3& motion,
                         CVector3& outPoint, CVector3& outNormal, bool* pbOverlapping = nullptr);
