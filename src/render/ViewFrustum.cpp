/*
 * Holds a camera's placement and view volume, derives from them a world-space bounding box and six
 * outward-facing planes, and classifies spheres, boxes and horizontal rectangles as outside,
 * intersecting or inside. Changing the placement or the mirror state runs Update, which first
 * picks plain or mirrored matrices and then derives everything else from those. Sphere, box and
 * quad tests measure against the planes, while the oriented-box test works in clip space through
 * the view-projection matrix. The overloads without a frustum argument use the culling frustum of
 * the render state cache.
 */
#include "render/ViewFrustum.h"

#include "core/MathDispatch.h"
#include "render/RenderStateCache.h"

#include <cmath>

namespace
{

CVector3 Normalized(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

CVector3 Rotated(const CMatrix4& m, const CVector3& v)
{
    CVector3 out;
    CMathDispatch::TransformVector(&out, &m, &v);
    return out;
}

CVector3 Transformed(const CMatrix4& m, const CVector3& p)
{
    CVector3 out;
    CMathDispatch::TransformPoint(&out, &m, &p);
    return out;
}

// Normals point out of the volume, so a positive signed distance is outside and a point exactly on
// a plane is not. With the eye at the origin and near 1, the near plane has normal (0,0,1) and D
// 1: z -0.5 gives 0.5, outside, and z -2 gives -1, inside.
bool IsOutside(const CViewFrustum::SPlane& plane, const CVector3& p)
{
    return plane.m_vNormal.Dot(p) + plane.m_fD > 0.0f;
}

// Corner i of a box: x from the maximum by bit 0, y by bit 1, z by bit 2.
CVector3 BoxCorner(const CBox& box, int i)
{
    return {(i & 1) ? box.m_vMax.x : box.m_vMin.x, (i & 2) ? box.m_vMax.y : box.m_vMin.y,
            (i & 4) ? box.m_vMax.z : box.m_vMin.z};
}

// Outside is answered only when all points lie beyond one and the same plane. A shape with some
// corners beyond the right plane and the rest beyond the top one counts as intersecting even if it
// misses the volume, so the test may keep too much but does not drop a visible convex shape.
int TestPoints(const CViewFrustum& frustum, const CVector3* points, int count)
{
    bool intersecting = false;
    for (int p = 0; p < 6; ++p)
    {
        const CViewFrustum::SPlane& plane = frustum.GetPlane(p);
        int outside = 0;
        for (int i = 0; i < count; ++i)
            outside += IsOutside(plane, points[i]) ? 1 : 0;
        if (outside == count)
            return eFrustumOutside;
        if (outside)
            intersecting = true;
    }
    return intersecting ? eFrustumIntersecting : eFrustumInside;
}

// Needs a live render state cache with its culling frustum set; neither pointer is checked.
const CViewFrustum& CullingFrustum()
{
    return *CRenderStateCache::Instance()->m_pCullingFrustum;
}

} // namespace

CViewFrustum::CViewFrustum()
{
    m_ViewMatrix = IdentityMatrix;
    m_WorldMatrix = IdentityMatrix;
    m_CurrentViewMatrix = IdentityMatrix;
    m_CurrentWorldMatrix = IdentityMatrix;
    m_ProjectionMatrix = IdentityMatrix;
    m_ViewProjectionMatrix = IdentityMatrix;
    m_ReflectionMatrix = IdentityMatrix;
    m_InverseReflectionMatrix = IdentityMatrix;
    for (int i = 0; i < 4; ++i)
        m_afReflectionPlane[i] = m_afClipPlane[i] = 0.0f;
    // The matrices must be set before this, because it already places the planes with the current
    // world matrix. SetAxes comes last and its Update brings every derived value in line with this
    // projection. The default near rectangle is 0.24 by 0.18, a 4:3 shape.
    SetFrustum(-0.12f, 0.12f, -0.09f, 0.09f, 1.0f, 350.0f);
    SetAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
}

CViewFrustum::~CViewFrustum()
{
    // Keeps the cache from holding a pointer to a destroyed frustum. The check covers a frustum
    // that outlives the cache.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->ForgetFrustum(this);
}

// Accepts either matrix and derives the other, so the two stay inverses of each other. The matrix
// must be affine and invertible.
void CViewFrustum::SetMatrix(const CMatrix4& matrix, bool isView)
{
    if (isView)
    {
        m_ViewMatrix = matrix;
        m_WorldMatrix.InvertAffineFrom(m_ViewMatrix);
    }
    else
    {
        m_WorldMatrix = matrix;
        m_ViewMatrix.InvertAffineFrom(m_WorldMatrix);
    }
    Update();
}

void CViewFrustum::LookAt(const CVector3& direction, const CVector3& upHint, const CVector3& position)
{
    m_WorldMatrix.BuildFromDirection(direction, upHint, position);
    m_ViewMatrix.InvertAffineFrom(m_WorldMatrix);
    Update();
}

// The axes become rows 0 to 2 and the position row 3. The volume extends along negative local z,
// so the camera looks opposite to the direction argument. Lengths are normalized, but the angles
// between the axes are kept as given.
void CViewFrustum::SetAxes(const CVector3& right, const CVector3& up, const CVector3& direction,
                           const CVector3& position)
{
    // Identity first supplies the fourth column, for which the three-component rows carry no
    // value.
    m_WorldMatrix = IdentityMatrix;
    m_WorldMatrix.SetRow(0, Normalized(right));
    m_WorldMatrix.SetRow(1, Normalized(up));
    m_WorldMatrix.SetRow(2, Normalized(direction));
    m_WorldMatrix.SetRow(3, position);
    m_ViewMatrix.InvertAffineFrom(m_WorldMatrix);
    Update();
}

void CViewFrustum::Update()
{
    // Must come first: the next step reads the current view matrix and the last one the current
    // world matrix.
    UpdateCurrentMatrices();
    UpdateViewProjection();
    UpdateBoxAndPlanes();
}

void CViewFrustum::StoreVolume(float left, float right, float bottom, float top, float zNear, float zFar)
{
    m_fLeft = left;
    m_fRight = right;
    m_fBottom = bottom;
    m_fTop = top;
    m_fNear = zNear;
    m_fFar = zFar;
}

void CViewFrustum::SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar)
{
    StoreVolume(left, right, bottom, top, zNear, zFar);
    CMathDispatch::Frustum(&m_ProjectionMatrix, left, right, bottom, top, zNear, zFar);
    // Reads the extents stored above and must precede the planes and box, which are built from
    // these corners.
    UpdateCorners();
    UpdateBoxAndPlanes();
}

void CViewFrustum::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    StoreVolume(left, right, bottom, top, zNear, zFar);
    CMathDispatch::Ortho(&m_ProjectionMatrix, left, right, bottom, top, zNear, zFar);
}

// The plane is ax + by + cz + d = 0, and (a, b, c) must have unit length or the matrix below is
// not a reflection.
void CViewFrustum::SetReflectionPlane(float a, float b, float c, float d)
{
    m_afReflectionPlane[0] = a;
    m_afReflectionPlane[1] = b;
    m_afReflectionPlane[2] = c;
    m_afReflectionPlane[3] = d;
    m_afClipPlane[0] = a;
    m_afClipPlane[1] = b;
    m_afClipPlane[2] = c;
    // Moves the clip plane one unit against the normal: for y = 5, given as (0, 1, 0, -5), it lies
    // at y = 4.
    m_afClipPlane[3] = d + 1.0f;

    // Reflection through the origin's parallel plane, after moving the plane onto the origin.
    CMatrix4 reflect = IdentityMatrix;
    reflect[0] = 1.0f - 2.0f * a * a;
    reflect[1] = -2.0f * a * b;
    reflect[2] = -2.0f * a * c;
    reflect[4] = -2.0f * a * b;
    reflect[5] = 1.0f - 2.0f * b * b;
    reflect[6] = -2.0f * b * c;
    reflect[8] = -2.0f * a * c;
    reflect[9] = -2.0f * b * c;
    reflect[10] = 1.0f - 2.0f * c * c;
    reflect[12] = -d * a;
    reflect[13] = -d * b;
    reflect[14] = -d * c;
    CMatrix4 shift;
    CMathDispatch::Translation(&shift, d * a, d * b, d * c);
    // The shift applies first, then the reflection, whose translation moves the result back. For
    // the plane y = 5, a point at y = 7 shifts to 2, reflects to -2 and returns to 3.
    CMathDispatch::Multiply(&m_ReflectionMatrix, &reflect, &shift);
    m_InverseReflectionMatrix.InvertAffineFrom(m_ReflectionMatrix);
    // Without the mirror nothing current depends on the reflection, and EnableMirror updates by
    // itself.
    if (m_bMirror)
        Update();
}

// Uses the last plane set; before any SetReflectionPlane the reflection is the identity and
// mirroring changes nothing.
void CViewFrustum::EnableMirror()
{
    m_bMirror = true;
    Update();
}

void CViewFrustum::DisableMirror()
{
    m_bMirror = false;
    Update();
}

// The unmirrored matrices are left untouched, so switching the mirror off restores them. Putting
// the inverse reflection before the world matrix and the reflection after the view matrix keeps
// the current pair inverses of each other.
void CViewFrustum::UpdateCurrentMatrices()
{
    if (m_bMirror)
    {
        CMathDispatch::Multiply(&m_CurrentWorldMatrix, &m_InverseReflectionMatrix, &m_WorldMatrix);
        CMathDispatch::Multiply(&m_CurrentViewMatrix, &m_ViewMatrix, &m_ReflectionMatrix);
    }
    else
    {
        m_CurrentWorldMatrix = m_WorldMatrix;
        m_CurrentViewMatrix = m_ViewMatrix;
    }
}

void CViewFrustum::UpdateViewProjection()
{
    CMathDispatch::Multiply(&m_ViewProjectionMatrix, &m_ProjectionMatrix, &m_CurrentViewMatrix);
}

void CViewFrustum::UpdateCorners()
{
    // Far corners follow from the near ones by similar triangles, so near must not be zero. The
    // default volume has a scale of 350, taking x 0.12 to 42 and y 0.09 to 31.5.
    const float scale = m_fFar / m_fNear;
    const CVector3 nearCorners[4] = {
        {m_fLeft, m_fTop, -m_fNear},
        {m_fRight, m_fTop, -m_fNear},
        {m_fRight, m_fBottom, -m_fNear},
        {m_fLeft, m_fBottom, -m_fNear},
    };
    for (int i = 0; i < 4; ++i)
    {
        m_avCorners[i] = nearCorners[i];
        m_avCorners[i + 4] = {nearCorners[i].x * scale, nearCorners[i].y * scale, -m_fFar};
    }
}

void CViewFrustum::UpdateBoxAndPlanes()
{
    const CMatrix4& world = m_CurrentWorldMatrix;
    CVector3 corners[8];
    world.TransformPoints(m_avCorners, corners, 8);
    // Starting from a real corner keeps the world origin out of the box when the frustum is far
    // from it.
    m_Box.SetFromCorners(corners[0], corners[0]);
    for (const CVector3& c : corners)
    {
        m_Box.m_vMin = {std::fmin(m_Box.m_vMin.x, c.x), std::fmin(m_Box.m_vMin.y, c.y), std::fmin(m_Box.m_vMin.z, c.z)};
        m_Box.m_vMax = {std::fmax(m_Box.m_vMax.x, c.x), std::fmax(m_Box.m_vMax.y, c.y), std::fmax(m_Box.m_vMax.z, c.z)};
    }

    // Side planes through the eye: right, left, top, bottom, each outward normal built from
    // its own edge of the near rectangle.
    const float n = m_fNear;
    // Each normal is perpendicular to the rays through its edge. With near 1 and right 0.12 the
    // right normal is (1, 0, 0.12): the edge point (0.12, 0, -1) gives 0 and the centre (0, 0, -1)
    // gives -0.12, inside.
    const CVector3 sides[4] = {{n, 0, m_fRight}, {-n, 0, -m_fLeft}, {0, n, m_fTop}, {0, -n, -m_fBottom}};
    const CVector3 eye = world.GetPosition();
    for (int i = 0; i < 4; ++i)
    {
        m_aPlanes[i].m_vNormal = Normalized(Rotated(world, sides[i]));
        m_aPlanes[i].m_fD = -m_aPlanes[i].m_vNormal.Dot(eye);
    }
    const CVector3 nearPoint = Transformed(world, {0, 0, -m_fNear});
    // The near and far normals are not normalized, so they have unit length only while the world
    // matrix has unit axes, which the distances in FrustumTestSphere rely on.
    m_aPlanes[4].m_vNormal = Rotated(world, {0, 0, 1});
    m_aPlanes[4].m_fD = -m_aPlanes[4].m_vNormal.Dot(nearPoint);
    const CVector3 farPoint = Transformed(world, {0, 0, -m_fFar});
    m_aPlanes[5].m_vNormal = Rotated(world, {0, 0, -1});
    m_aPlanes[5].m_fD = -m_aPlanes[5].m_vNormal.Dot(farPoint);
}

int FrustumTestSphere(const CViewFrustum& frustum, const CVector3& centre, float radius)
{
    bool intersecting = false;
    for (int p = 0; p < 6; ++p)
    {
        const CViewFrustum::SPlane& plane = frustum.GetPlane(p);
        // Signed distance to the plane. For radius 2, a distance of 3 is outside, 1 intersects and
        // -3 is wholly on the inner side; touching counts as intersecting. A later plane can still
        // answer outside after an earlier one intersected.
        const float a = plane.m_vNormal.Dot(centre) + plane.m_fD;
        if (std::fabs(a) <= radius)
            intersecting = true;
        else if (a > 0.0f)
            return eFrustumOutside;
    }
    return intersecting ? eFrustumIntersecting : eFrustumInside;
}

int FrustumTestBox(const CViewFrustum& frustum, const CBox& box)
{
    CVector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = BoxCorner(box, i);
    return TestPoints(frustum, corners, 8);
}

int FrustumTestQuad(const CViewFrustum& frustum, float x0, float x1, float z0, float z1, float y)
{
    const CVector3 corners[4] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
    return TestPoints(frustum, corners, 4);
}

// The box is in the matrix's local space. One combined matrix takes its corners straight to clip
// space, so the planes aren't used.
int FrustumTestOrientedBox(const CViewFrustum& frustum, const CMatrix4& matrix, const CBox& box)
{
    CMatrix4 toClip;
    CMathDispatch::Multiply(&toClip, &frustum.GetViewProjectionMatrix(), &matrix);
    float clip[8][4];
    for (int i = 0; i < 8; ++i)
    {
        const CVector3 corner = BoxCorner(box, i);
        CMathDispatch::TransformPoint4(clip[i], &toClip, &corner);
    }
    // x > w, y > w, z > w, then x < -w, y < -w, z < -w.
    bool intersecting = false;
    for (int side = 0; side < 6; ++side)
    {
        // Sides 0 to 2 test the upper limit of x, y, z and 3 to 5 the lower, so side 4 is y < -w.
        // Comparing with w instead of dividing by it needs no special case for w = 0.
        const int axis = side % 3;
        int outside = 0;
        for (const float* c : clip)
            outside += (side < 3 ? c[axis] > c[3] : c[axis] < -c[3]) ? 1 : 0;
        if (outside == 8)
            return eFrustumOutside;
        if (outside)
            intersecting = true;
    }
    return intersecting ? eFrustumIntersecting : eFrustumInside;
}

int FrustumTestSphere(const CVector3& centre, float radius)
{
    return FrustumTestSphere(CullingFrustum(), centre, radius);
}

// The radius is a vector so that the matrix's scale carries over: (0, 2, 0) under a uniform scale
// of 3 gives a world radius of 6. With uneven scale the result depends on the vector's direction.
int FrustumTestSphere(const CViewFrustum& frustum, const CMatrix4& matrix, const CVector3& centre,
                      const CVector3& radius)
{
    return FrustumTestSphere(frustum, Transformed(matrix, centre), Rotated(matrix, radius).Length());
}

int FrustumTestSphere(const CMatrix4& matrix, const CVector3& centre, const CVector3& radius)
{
    return FrustumTestSphere(CullingFrustum(), matrix, centre, radius);
}

// The box must already be in world space; one in an object's own space goes to
// FrustumTestOrientedBox with its matrix.
int FrustumTestBox(const CBox& box)
{
    return FrustumTestBox(CullingFrustum(), box);
}

int FrustumTestOrientedBox(const CMatrix4& matrix, const CBox& box)
{
    return FrustumTestOrientedBox(CullingFrustum(), matrix, box);
}

int FrustumTestQuad(float x0, float x1, float z0, float z1, float y)
{
    return FrustumTestQuad(CullingFrustum(), x0, x1, z0, z1, y);
}
