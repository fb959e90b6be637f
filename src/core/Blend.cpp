/*
 * Works out a linear distance gain, weighted blends of float records, a shifted box overlap test
 * and texture coordinates from turned normals. The functions keep no state and do not depend on
 * each other's results.
 */
#include "core/Blend.h"

#include "core/MathDispatch.h"

#include <cmath>

float DistanceAttenuation(float minDistance, float maxDistance, const CVector3& offset)
{
    const float distance = CMathDispatch::Length(&offset);
    if (distance <= minDistance)
        return 1.0f;
    if (distance >= maxDistance)
        return 0.0f;
    // The divisor is positive here, since distance lies strictly between the two bounds. With
    // bounds 10 and 30, a distance of 15 gives 1 - 5 / 20 = 0.75.
    return 1.0f - (distance - minDistance) / (maxDistance - minDistance);
}

namespace
{
void LerpFields(float* out, const float* a, const float* b, float t, int count)
{
    // count is the last index written, so the records hold count + 1 floats.
    for (int i = 1; i <= count; ++i)
        out[i] = t * b[i] + (1.0f - t) * a[i];
}
} // namespace

void LerpFloats9(float* out, const float* a, const float* b, float t)
{
    LerpFields(out, a, b, t, 9);
}

void LerpFloats10(float* out, const float* a, const float* b, float t)
{
    LerpFields(out, a, b, t, 10);
}

int OffsetBoxesOverlap(const float* a, const float* b, const CVector3& offset)
{
    const float shift[3] = {offset.x, offset.y, offset.z};
    for (int k = 0; k < 3; ++k)
    {
        const float bMin = b[2 * k] + shift[k];
        const float bMax = b[2 * k + 1] + shift[k];
        // Written as a negated test so that a NaN bound counts as no overlap.
        if (!(bMin <= a[2 * k + 1] && bMax >= a[2 * k]))
            return 0;
    }
    return 1;
}

namespace
{
float Clamp01(float value)
{
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}
} // namespace

void SetEnvironmentCoords(CEnvironmentVertex* vertices, int count, const CMatrix4& m)
{
    for (int i = 0; i < count; ++i)
    {
        CEnvironmentVertex& vertex = vertices[i];
        CVector3 n;
        CMathDispatch::TransformVector(&n, &m, &vertex.m_vNormal);
        // The sign bit also sends -0.0 to the corners.
        if (std::signbit(n.z))
        {
            vertex.m_fU = std::signbit(n.x) ? 0.0f : 1.0f;
            vertex.m_fV = std::signbit(n.y) ? 0.0f : 1.0f;
        }
        else
        {
            vertex.m_fU = Clamp01(0.5f + 0.5f * n.x);
            vertex.m_fV = Clamp01(0.5f + 0.5f * n.y);
        }
    }
}
