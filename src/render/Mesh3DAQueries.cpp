// Geometric queries of meshes: segment traces and the collection of triangles near a box into
// a collision triangle list.
#include "render/Mesh3DA.h"

#include "core/MathDispatch.h"
#include "physics/Physics.h"

#include <algorithm>
#include <cmath>

namespace
{

// Limits are compared inclusively, so boxes that merely touch overlap. Flat geometry depends on
// this: a triangle lying at y = 2 has a box from 2 to 2 in y, and it still overlaps a query box
// from 2 to 5.
bool Overlap(const CBox& a, const CBox& b)
{
    return a.m_vMin.x <= b.m_vMax.x && b.m_vMin.x <= a.m_vMax.x && a.m_vMin.y <= b.m_vMax.y &&
           b.m_vMin.y <= a.m_vMax.y && a.m_vMin.z <= b.m_vMax.z && b.m_vMin.z <= a.m_vMax.z;
}

CBox BoxOf(const CVector3& a, const CVector3& b, const CVector3& c)
{
    return {{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
            {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
}

// Accepts a null node and answers false, so callers can pass an element's first node unchecked.
// CollectFrom asks this for animated elements beside a hull and for the elements of a mesh without
// one; the hull element itself is taken whatever its node type.
bool IsCollidable(const CMeshNode* node)
{
    return node && node->GetType() != MeshNodeSkinned && node->GetType() != MeshNodeEmpty &&
           node->GetType() != MeshNodeLip;
}

}  // namespace

CMeshBase::~CMeshBase() = default;

bool CMeshBase::QueryCollisionMap(const CVector3&, CVector3&, CVector3*) { return false; }

bool CMeshBase::Trace(CTransformNode&, CElementHierarchy*, const CVector3&, CVector3&, CTraceHit*) { return false; }

void CMeshBase::DrawCollisionMap() {}

void CMeshBase::CollectTriangles(CPagedArray<CTriangle>&, const CBox&, const CVector3&, CElementHierarchy*) {}

// The new box is centred on the y axis and still contains the old one: x from -1 to 3 with z from
// -2 to 2 gives c = 3, so both become -3 to 3. A quarter turn about y therefore maps it onto
// itself. The record holds a centre and half sizes derived from the box, so it has to be set again
// after the limits change.
void CMeshBase::SquareCollisionBox()
{
    const float c = std::max({std::fabs(m_CollisionBox.m_vMin.x), std::fabs(m_CollisionBox.m_vMax.x),
                              std::fabs(m_CollisionBox.m_vMin.z), std::fabs(m_CollisionBox.m_vMax.z)});
    m_CollisionBox.m_vMin.x = m_CollisionBox.m_vMin.z = -c;
    m_CollisionBox.m_vMax.x = m_CollisionBox.m_vMax.z = c;
    m_CollisionRecord.Set(m_CollisionBox);
}

// Start and end go to the map untransformed, and end is handed on for the map to write the hit
// into. No material number is requested here.
bool CMesh3DA::QueryCollisionMap(const CVector3& start, CVector3& end, CVector3* pNormal)
{
    return m_pCollisionMap && m_pCollisionMap->Trace(start, end, pNormal, nullptr);
}

// Finds the nearest hit of a world-space segment in two passes that share hit.m_fFraction: the
// collision map first, then the triangles of animated elements, which must beat the fraction found
// so far. On a hit, end moves to the hit point; on a miss it keeps its value.
bool CMesh3DA::Trace(CTransformNode& owner, CElementHierarchy* pModel, const CVector3& start, CVector3& end,
                     CTraceHit* pHit)
{
    // Without a caller's record the trace runs on this one, whose flags are 0, so neither a normal
    // nor a material is worked out.
    CTraceHit scratch;
    CTraceHit& hit = pHit ? *pHit : scratch;
    // Reset before the map check, so a caller who reuses a record does not read the previous
    // trace's fraction after an early return. The huge value also lets the first triangle hit pass
    // the nearest-so-far test.
    hit.m_fFraction = 1e30f;
    if (!m_pCollisionMap)
        return false;

    const bool bWantNormal = (hit.m_uFlags & CTraceHit::WantNormal) != 0;
    const CVector3 delta = end.Subtract(start);
    bool bHit = false;
    bool bNormalFromTriangle = false;

    // The static geometry, in the owner's space.
    const CMatrix4& inverse = owner.GetInverseWorldMatrix();
    CVector3 localStart, localEnd;
    CMathDispatch::TransformPoint(&localStart, &inverse, &start);
    CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
    // The map's trace writes the hit into its end argument, so it gets a copy; localEnd must
    // survive for the length below.
    CVector3 localHit = localEnd, normal;
    int iMaterial = 0;
    if (m_pCollisionMap->Trace(localStart, localHit, bWantNormal ? &normal : nullptr, &iMaterial))
    {
        bHit = true;
        const float fLength = localEnd.Subtract(localStart).Length();
        // A ratio of lengths along one line is the same in local and world space, so this fraction
        // can be compared with those of the animated elements. A hit 4 units along a local segment
        // of 10 gives 0.4. A segment without length gives 0 instead of dividing by zero.
        hit.m_fFraction = fLength > 0.0f ? localHit.Subtract(localStart).Length() / fLength : 0.0f;
        if (bWantNormal)
            CMathDispatch::TransformVector(&hit.m_vNormal, &owner.GetWorldMatrix(), &normal);
        if (hit.m_uFlags & CTraceHit::WantMaterial)
            hit.m_pMaterial = m_pMaterials ? m_pMaterials->Get(iMaterial) : nullptr;
    }

    // Animated elements are not in the map: their triangles are tested where they stand now.
    if (m_uFlags & MeshFlagAnimated)
        for (int i = 0; i < m_iElementCount; ++i)
        {
            // Geometry and the animated flag come from the mesh's own element, while the placement
            // comes from the target element, so one mesh can be traced in the pose of a particular
            // model.
            const CMeshElement& own = m_aElements[size_t(i)];
            CMeshElement* element = TargetElement(pModel, i);
            const CMeshNode* node = own.m_apNode[0];
            if (!own.m_bGeometry || !own.m_bAnimated || !element || !node)
                continue;
            const CMatrix4& elementInverse = element->GetInverseWorldMatrix();
            CVector3 s, d;
            CMathDispatch::TransformPoint(&s, &elementInverse, &start);
            // The direction is transformed as a vector, without translation, and is deliberately
            // not normalized: f below then stays a fraction of the original segment.
            CMathDispatch::TransformVector(&d, &elementInverse, &delta);
            for (uint32_t t = 0; t < node->GetTriangleCount(); ++t)
            {
                uint16_t tri[3];
                node->GetTriangle(t, tri);
                const CVector3 a = node->GetPosition(tri[0]);
                const CVector3 e1 = node->GetPosition(tri[1]).Subtract(a);
                const CVector3 e2 = node->GetPosition(tri[2]).Subtract(a);
                CVector3 p, q;
                // Möller-Trumbore test with u and v left multiplied by det, so the division waits
                // until a triangle is really crossed. For a = (0,0,0), e1 = (1,0,0), e2 = (0,1,0),
                // s = (0.25,0.25,1) and d = (0,0,-2): det = 2, u = 0.5, v = 0.5 and f = 1 / 2 =
                // 0.5, the point where z reaches 0.
                d.Cross(p, e2);
                const float det = e1.Dot(p);
                if (det < 0.0001f)
                    continue;  // one-sided
                const CVector3 t0 = s.Subtract(a);
                const float u = t0.Dot(p);
                if (u < 0.0f || u > det)
                    continue;
                t0.Cross(q, e1);
                const float v = d.Dot(q);
                if (v < 0.0f || u + v > det)
                    continue;
                const float f = e2.Dot(q) / det;
                // Crossings before the start, beyond the end, or no nearer than the best hit are
                // dropped; at equal fractions the earlier hit stays.
                if (f < 0.0f || f > 1.0f || f >= hit.m_fFraction)
                    continue;
                bHit = true;
                hit.m_fFraction = f;
                hit.m_pElement = element;
                if (bWantNormal)
                {
                    CVector3 n;
                    e1.Cross(n, e2);
                    CMathDispatch::TransformVector(&hit.m_vNormal, &element->GetWorldMatrix(), &n);
                    bNormalFromTriangle = true;
                }
            }
        }

    if (!bHit)
        return false;
    // The cross product of two edges is as long as twice the triangle's area, so a normal taken
    // from a triangle needs scaling to unit length.
    if (bNormalFromTriangle && hit.m_vNormal.LengthSquared() > 0.0f)
        CMathDispatch::Normalize(&hit.m_vNormal, &hit.m_vNormal);
    // Rebuilt from the world-space segment, so the point lies on it whichever space the winning
    // hit was found in.
    end = start.Add(delta.Scale(hit.m_fFraction));
    return true;
}

void CMesh3DA::CollectTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                                CElementHierarchy* pModel)
{
    CollectFrom(list, box, offset, pModel, nullptr, false);
}

void CMesh3DA::CollectTrianglesTransformed(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                                           CElementHierarchy* pModel, const CMatrix4* pMatrix)
{
    CollectFrom(list, box, offset, pModel, pMatrix, true);
}

// Shared by both public collectors. The offset enters the output matrix but not the overlap tests,
// so the box must be given in the unshifted space.
void CMesh3DA::CollectFrom(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                           CElementHierarchy* pModel, const CMatrix4* pMatrix, bool bHullOnly)
{
    CMatrix4 translation;
    CMathDispatch::Translation(&translation, offset.x, offset.y, offset.z);

    // Candidates are rejected by box in their own space, then their triangles one by one; they
    // are handled as they are found, so there is no limit to their number.
    auto collect = [&](int i, bool bNeedOverlap) {
        CMeshElement* element = TargetElement(pModel, i);
        const CMeshNode* node = m_aElements[size_t(i)].m_apNode[0];
        if (!element || !node)
            return false;
        // A copy, because pMatrix may be multiplied into it; the element's own matrix must stay as
        // it is.
        CMatrix4 world = element->GetWorldMatrix();
        CBox localBox;
        if (pMatrix)
        {
            // The element's stored inverse does not include pMatrix, so the inverse has to be
            // computed from the combined matrix before the box can be brought into local space.
            CMathDispatch::Multiply(&world, pMatrix, &world);
            CMatrix4 inverse;
            inverse.InvertAffineFrom(world);
            box.TransformByMatrix(inverse, localBox);
        }
        else
        {
            box.TransformByMatrix(element->GetInverseWorldMatrix(), localBox);
        }
        if (bNeedOverlap && !Overlap(localBox, node->GetBox()))
            return false;
        CMatrix4 matrix;
        CMathDispatch::Multiply(&matrix, &translation, &world);
        AppendElementTriangles(list, *node, localBox, matrix);
        return true;
    };

    if (m_iHullIndex >= 0)
    {
        // The hull acts as a gate: if its box misses the query, animated elements are not looked
        // at either, even where they reach beyond the hull.
        if (!collect(m_iHullIndex, true) || bHullOnly || !(m_uFlags & MeshFlagAnimated))
            return;
        for (int i = 0; i < m_iElementCount; ++i)
            if (i != m_iHullIndex && m_aElements[size_t(i)].m_bAnimated && IsCollidable(m_aElements[size_t(i)].m_apNode[0]))
                collect(i, true);
        return;
    }
    // Without a hull element bHullOnly has no effect, and every collidable element is a candidate.
    for (int i = 0; i < m_iElementCount; ++i)
        if (IsCollidable(m_aElements[size_t(i)].m_apNode[0]))
            collect(i, true);
}

// Selection happens in the node's local space, against the untransformed corners; the corners
// stored in the list are the transformed ones.
void CMesh3DA::AppendElementTriangles(CPagedArray<CTriangle>& list, const CMeshNode& node, const CBox& queryBox,
                                      const CMatrix4& matrix)
{
    for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
    {
        uint16_t tri[3];
        node.GetTriangle(t, tri);
        const CVector3 a = node.GetPosition(tri[0]), b = node.GetPosition(tri[1]), c = node.GetPosition(tri[2]);
        // Compares boxes, not the exact triangle, so a slanted triangle that passes close to the
        // query box can be collected without touching it.
        if (!Overlap(BoxOf(a, b, c), queryBox))
            continue;
        // Asking for the slot one past the last is how the list is extended.
        CTriangle* out = list.GetAt(list.GetCount());
        CMathDispatch::TransformPoint(&out->m_avCorner[0], &matrix, &a);
        CMathDispatch::TransformPoint(&out->m_avCorner[1], &matrix, &b);
        CMathDispatch::TransformPoint(&out->m_avCorner[2], &matrix, &c);
        const CVector3 e1 = out->m_avCorner[1].Subtract(out->m_avCorner[0]);
        const CVector3 e2 = out->m_avCorner[2].Subtract(out->m_avCorner[0]);
        // Taken from the transformed corners, so the normal matches what is stored even under
        // uneven scaling.
        e1.Cross(out->m_vNormal, e2);
        // A triangle without area keeps a zero normal rather than a division by zero.
        if (out->m_vNormal.LengthSquared() > 0.0f)
            CMathDispatch::Normalize(&out->m_vNormal, &out->m_vNormal);
    }
}

// Scales the triangles from index first onward, so a caller can note the count before collecting
// and leave earlier entries alone. Normals are rebuilt from the scaled corners, because uneven
// scaling tilts a surface: scaling a normal like a corner would not keep it perpendicular.
void ScaleCollectedTriangles(CPagedArray<CTriangle>& list, int first, const CVector3& scale)
{
    if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f)
        return;
    for (int i = first; i < list.GetCount(); ++i)
    {
        CTriangle& triangle = *list.GetAt(i);
        for (CVector3& corner : triangle.m_avCorner)
            corner = {corner.x * scale.x, corner.y * scale.y, corner.z * scale.z};
        const CVector3 e1 = triangle.m_avCorner[1].Subtract(triangle.m_avCorner[0]);
        const CVector3 e2 = triangle.m_avCorner[2].Subtract(triangle.m_avCorner[0]);
        e1.Cross(triangle.m_vNormal, e2);
        if (triangle.m_vNormal.LengthSquared() > 0.0f)
            CMathDispatch::Normalize(&triangle.m_vNormal, &triangle.m_vNormal);
    }
}
