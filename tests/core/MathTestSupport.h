/*
 * Gives the math tests comparisons that print the differing values, and wrappers that turn the
 * out-pointer calls of CMathDispatch into functions returning a value, so that results can be
 * nested inside an expectation.
 */
#pragma once

#include "core/Math.h"

#include <gtest/gtest.h>

#include <cmath>

// Element-wise comparison with the failing element named.
inline ::testing::AssertionResult MatricesNear(const CMatrix4& actual, const CMatrix4& expected, float tolerance)
{
    // The negated <= makes a NaN element fail, because a comparison with NaN is false; testing for
    // > tolerance instead would let it pass.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual[i] << " expected " << expected[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorsNear(const CVector3& actual, const CVector3& expected, float tolerance)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") expected ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

inline bool HasNaN(const CMatrix4& m)
{
    for (float element : m.m_af)
        if (std::isnan(element))
            return true;
    return false;
}

inline CVector3 TransformedPoint(const CMatrix4& m, const CVector3& p)
{
    CVector3 out;
    CMathDispatch::TransformPoint(&out, &m, &p);
    return out;
}

// The angle is in degrees, unlike the radians that the quaternion builders take.
inline CMatrix4 RotationMatrix(double degrees, double x, double y, double z)
{
    CMatrix4 m = IdentityMatrix;
    CMathDispatch::Rotation(&m, degrees, x, y, z);
    return m;
}

// For points, b acts first and a second: Product(rotation, scale) scales, then rotates.
inline CMatrix4 Product(const CMatrix4& a, const CMatrix4& b)
{
    CMatrix4 out;
    CMathDispatch::Multiply(&out, &a, &b);
    return out;
}
