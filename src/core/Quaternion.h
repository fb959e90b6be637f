#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

// Rotation of animations, bones, key tracks and replication. Angles in radians.
//
// FromMatrix and ToMatrix use opposite conventions: ToMatrix(FromMatrix(m)) is the transpose of
// m's rotation, and FromMatrix(ToMatrix(q)) is q's conjugate (up to sign). Stored animation
// data is built on both as they are.
class CQuaternion
{
public:
    float x, y, z, w;

    // (axis · sin(a/2), cos(a/2)); the axis is taken as given, not normalised.
    CQuaternion& FromAxisAngle(const CVector3& axis, float a);
    CQuaternion& FromAngleX(float a);
    CQuaternion& FromAngleY(float a);
    CQuaternion& FromAngleZ(float a);
    // From the rotation part of m.
    CQuaternion& FromMatrix(const CMatrix4& m);
    // The rotation matrix, with position 0 and the fourth column (0, 0, 0, 1); returns out.
    CMatrix4& ToMatrix(CMatrix4& out) const;

    float Dot(const CQuaternion& other) const { return x * other.x + y * other.y + z * other.z + w * other.w; }

    // Spherical interpolation from this (t = 0) to other (t = 1) along the shorter arc, plus
    // spin half turns; returns out, which may be this or other.
    CQuaternion& Slerp(CQuaternion& out, const CQuaternion& other, float t, int spin) const;
    // The same without the shorter-arc flip, as key tracks expect.
    CQuaternion& Interpolate(CQuaternion& out, const CQuaternion& other, float t, int spin) const;
};

static_assert(sizeof(CQuaternion) == 4 * sizeof(float));
