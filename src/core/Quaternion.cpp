/*
 * Builds quaternions from angles or matrices, turns them back into matrices and interpolates
 * between two of them. Slerp and Interpolate both reduce to two weights, which Blend applies to
 * the four components; they differ in how they treat a negative dot product. Nothing here
 * normalises, so the matrix and the acos weights are right only for unit quaternions.
 */
#include "core/Quaternion.h"

#include <cmath>

namespace
{
constexpr float Pi = 3.1415927f;

CQuaternion& Blend(CQuaternion& out, const CQuaternion& a, float wA, const CQuaternion& b, float wB)
{
    // All four sums are finished before out is written, because out may be a or b.
    const float x = wA * a.x + wB * b.x;
    const float y = wA * a.y + wB * b.y;
    const float z = wA * a.z + wB * b.z;
    const float w = wA * a.w + wB * b.w;
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = w;
    return out;
}
// A turn about one coordinate axis: sin(a/2) in that axis's component, the others 0.
CQuaternion& SetAboutAxis(CQuaternion& q, float& axisComponent, float a)
{
    // axisComponent refers to a member of q, so the clearing has to come before the sine is
    // stored.
    q.x = q.y = q.z = 0.0f;
    axisComponent = std::sin(a / 2.0f);
    q.w = std::cos(a / 2.0f);
    return q;
}
} // namespace

CQuaternion& CQuaternion::FromAxisAngle(const CVector3& axis, float a)
{
    const float s = std::sin(a / 2.0f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(a / 2.0f);
    return *this;
}

CQuaternion& CQuaternion::FromAngleX(float a)
{
    return SetAboutAxis(*this, x, a);
}

CQuaternion& CQuaternion::FromAngleY(float a)
{
    return SetAboutAxis(*this, y, a);
}

CQuaternion& CQuaternion::FromAngleZ(float a)
{
    return SetAboutAxis(*this, z, a);
}

CQuaternion& CQuaternion::FromMatrix(const CMatrix4& m)
{
    const float trace = m[0] + m[5] + m[10];
    // A positive trace keeps the root above 1, so the division is well conditioned. The identity
    // has trace 3: s = 2 and w = 1.
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        w = s / 2.0f;
        const float r = 0.5f / s;
        x = r * (m[6] - m[9]);
        y = r * (m[8] - m[2]);
        z = r * (m[1] - m[4]);
        return *this;
    }

    // Largest diagonal element first, the other two following it cyclically.
    int i = (m[5] > m[0]) ? 1 : 0;
    // m[5 * i] is diagonal element i, here the larger of the first two.
    if (m[10] > m[5 * i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    float* component[3] = {&x, &y, &z};

    // A half turn about x has the diagonal (1, -1, -1): i = 0, s = sqrt(1 + 2 + 1) = 2, so x = 1
    // and the other components come out 0.
    float s = std::sqrt(m[5 * i] - (m[5 * k] + m[5 * j]) + 1.0f);
    *component[i] = s / 2.0f;
    if (s != 0.0f)
        s = 0.5f / s;
    w = s * (m[4 * j + k] - m[4 * k + j]);
    *component[j] = s * (m[4 * j + i] + m[4 * i + j]);
    *component[k] = s * (m[4 * k + i] + m[4 * i + k]);
    return *this;
}

CMatrix4& CQuaternion::ToMatrix(CMatrix4& out) const
{
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float xw = x * w, yw = y * w, zw = z * w;
    // For a quarter turn about z, z = w = 0.7071, so zz = zw = 0.5 and row 0 becomes (0, -1, 0).
    out[0] = 1.0f - 2.0f * (yy + zz);
    out[1] = 2.0f * xy - 2.0f * zw;
    out[2] = 2.0f * xz + 2.0f * yw;
    out[4] = 2.0f * xy + 2.0f * zw;
    out[5] = 1.0f - 2.0f * (xx + zz);
    out[6] = 2.0f * yz - 2.0f * xw;
    out[8] = 2.0f * xz - 2.0f * yw;
    out[9] = 2.0f * yz + 2.0f * xw;
    out[10] = 1.0f - 2.0f * (xx + yy);
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = out[13] = out[14] = 0.0f;
    out[15] = 1.0f;
    return out;
}

CQuaternion& CQuaternion::Slerp(CQuaternion& out, const CQuaternion& other, float t, int spin) const
{
    const float c = Dot(other);
    const float absC = std::fabs(c);
    float wThis, wOther;
    // Near-parallel inputs would divide by a sine close to 0, so they get linear weights, and spin
    // has no effect. This also keeps a dot product rounded above 1 away from acos.
    if (1.0f - absC >= 0.00001f)
    {
        const float theta = std::acos(absC);
        const float phi = t * (theta + float(spin) * Pi);
        const float sinTheta = std::sin(theta);
        wOther = std::sin(phi) / sinTheta;
        wThis = std::sin(theta - phi) / sinTheta;
    }
    else
    {
        wOther = t;
        wThis = 1.0f - t;
    }
    // q and -q are the same rotation, so the sign flip takes the shorter arc. With c = -0.5, t =
    // 0.5 and no spin, theta is 60 degrees and the weights are 0.577 and -0.577.
    if (c < 0.0f)
        wOther = -wOther;
    return Blend(out, *this, wThis, other, wOther);
}

CQuaternion& CQuaternion::Interpolate(CQuaternion& out, const CQuaternion& other, float t, int spin) const
{
    const float c = Dot(other);
    float wThis, wOther;
    if (std::fabs(c) > 0.99999f)
    {
        wThis = 1.0f - t;
        wOther = t;
    }
    else
    {
        // The sign of c is kept, so theta can exceed 90 degrees: c = -0.5 gives 120 degrees and,
        // at t = 0.5 without spin, both weights are 1.
        const float theta = std::acos(c);
        const float k = 1.0f / std::sin(theta);
        const double phi = double(t) * (double(theta) + double(spin) * M_PI);
        wOther = float(k * std::sin(phi));
        wThis = float(k * std::sin(theta - phi));
    }
    return Blend(out, *this, wThis, other, wOther);
}
