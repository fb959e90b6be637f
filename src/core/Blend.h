#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

// Small helpers of the sound and input code: distance attenuation, record blends, a box
// overlap and environment-map texture coordinates.

// Gain in 0..1 of a source at offset from the listener: 1 up to minDistance, 0 from
// maxDistance on, falling linearly between.
float DistanceAttenuation(float minDistance, float maxDistance, const CVector3& offset);

// Blend the floats that follow a record's first 32-bit field: out = t·b + (1 - t)·a for
// fields 1 to 9 (LerpFloats9) or 1 to 10 (LerpFloats10). Field 0 of out is not written.
void LerpFloats9(float* out, const float* a, const float* b, float t);
void LerpFloats10(float* out, const float* a, const float* b, float t);

// Boxes as min/max pairs per axis: min x, max x, min y, max y, min z, max z.
// 1 when b moved by offset overlaps a on all three axes (touching counts), else 0.
int OffsetBoxesOverlap(const float* a, const float* b, const CVector3& offset);

// The vertex as the environment mapper reads and writes it.
struct CEnvironmentVertex
{
    CVector3 m_vNormal;
    float m_fU;
    float m_fV;
};

// Sphere-map style coordinates from each vertex normal turned by m: (0.5 + 0.5·n.x,
// 0.5 + 0.5·n.y) clamped to 0..1, and for normals facing away (n.z's sign bit set) the corner
// picked by the signs of n.x and n.y.
void SetEnvironmentCoords(CEnvironmentVertex* vertices, int count, const CMatrix4& m);
