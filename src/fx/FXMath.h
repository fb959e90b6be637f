#pragma once

// Small matrix steps of the effect run time, in the engine's row-vector order.
#include "core/MathDispatch.h"
#include "core/Matrix4.h"

namespace FXMath
{
// m becomes m followed by next (a point goes through m first).
inline void Then(CMatrix4& m, const CMatrix4& next)
{
    CMathDispatch::Multiply(&m, &next, &m);
}
inline CMatrix4 Rotation(float degrees, float x, float y, float z)
{
    CMatrix4 r = IdentityMatrix;
    CMathDispatch::Rotation(&r, degrees, x, y, z);
    return r;
}
inline CMatrix4 Translation(const CVector3& v)
{
    CMatrix4 t;
    CMathDispatch::Translation(&t, v.x, v.y, v.z);
    return t;
}
inline CMatrix4 Scale(float x, float y, float z)
{
    CMatrix4 s;
    CMathDispatch::Scale(&s, x, y, z);
    return s;
}
inline CVector3 Normalised(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}
inline CVector3 TransformPoint(const CMatrix4& m, const CVector3& p)
{
    CVector3 out;
    CMathDispatch::TransformPoint(&out, &m, &p);
    return out;
}
inline CVector3 TransformVector(const CMatrix4& m, const CVector3& v)
{
    CVector3 out;
    CMathDispatch::TransformVector(&out, &m, &v);
    return out;
}
// The scale of a placement without its turn: the 3x3 part becomes the diagonal of its row
// lengths (each row is an axis of the frame, as long as it is scaled), the translation stays.
// Not CMatrix4::ExtractScale, which takes the column lengths.
inline CMatrix4 RowScale(const CMatrix4& world)
{
    float a, b, c;
    world.GetRowLengths(a, b, c);
    CMatrix4 out = Scale(a, b, c);
    out.SetRow(3, world.GetPosition());
    return out;
}
// The placement of a quad or mesh under W: rotations about X, Y, Z (applied Z first, as the
// drawing's calls nest), the translation, then W.
inline CMatrix4 Placed(const CMatrix4& world, const CVector3& position, const CVector3& rotation)
{
    CMatrix4 m = Rotation(rotation.z, 0, 0, 1);
    Then(m, Rotation(rotation.y, 0, 1, 0));
    Then(m, Rotation(rotation.x, 1, 0, 0));
    Then(m, Translation(position));
    Then(m, world);
    return m;
}
}  // namespace FXMath
