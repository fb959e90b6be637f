#pragma once

// Small vector and matrix helpers of the vehicle and the ragdoll (not public).
#include "core/Matrix4.h"
#include "core/Vector3.h"

#include <cmath>

namespace PhysicsMath
{
inline CVector3 Cross(const CVector3& a, const CVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float Length(const CVector3& v)
{
    return std::sqrt(v.LengthSquared());
}

// v / |v|, or zero for a zero vector (or one that is not finite): no direction, no push. A
// vector whose square is out of a float's range either way is measured in double.
inline CVector3 Normalized(const CVector3& v)
{
    const float length = Length(v);
    if (length > 0.0f && std::isfinite(length))
        return v.Scale(1.0f / length);
    const double x = v.x, y = v.y, z = v.z;
    const double wide = std::sqrt(x * x + y * y + z * z);
    if (!(wide > 0.0) || !std::isfinite(wide))
        return {0.0f, 0.0f, 0.0f};
    return {float(x / wide), float(y / wide), float(z / wide)};
}

// Halfway between a and b, halved before they are added: finite for any two finite points, and
// otherwise the same float as (a + b) / 2.
inline CVector3 Midpoint(const CVector3& a, const CVector3& b)
{
    return a.Scale(0.5f).Add(b.Scale(0.5f));
}

// |a - b| in double: finite for any two finite points.
inline double Distance(const CVector3& a, const CVector3& b)
{
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

inline bool IsFinite(const CVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// a · b in the engine's row-vector order: a point goes through a first.
inline CMatrix4 Product(const CMatrix4& a, const CMatrix4& b)
{
    CMatrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m_af[4 * r + k] * b.m_af[4 * k + c];
            out.m_af[4 * r + c] = sum;
        }
    return out;
}

// p · m with the translation.
inline CVector3 TransformPoint(const CMatrix4& m, const CVector3& p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// v as a row times the 3x3 part of m.
inline CVector3 RowTimes(const CVector3& v, const CMatrix4& m)
{
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}
}  // namespace PhysicsMath
