/*
 * Provides four-lane versions of the ten transforms and installs them in the routine table; the
 * half that is compiled depends on whether the compiler targets SSE. Each transform loads the
 * matrix rows, has one of three shared sums weight them by the input's components, and stores
 * three or four lanes. The array forms load the rows once, ahead of the loop. The install step
 * does not look at the processor, so its caller has to.
 */
#include "core/MathDispatchSSE.h"

#include "core/MathDispatch.h"

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>

// The SSE transforms work on a whole output row at once: lane c of the four rows of the matrix
// is column c. Each lane sums its products in the plain routines' order, so the results are
// bit for bit the plain ones. Three-component outputs are written as three floats, never as a
// full lane set, so in-place arrays are safe.
namespace
{

// The unaligned load works at any float address; an aligned one would demand a 16-byte boundary.
inline __m128 Row(const CMatrix4* m, int r)
{
    return _mm_loadu_ps(m->m_af + 4 * r);
}

// Relies on CVector3 being exactly three floats: its size cuts off the fourth lane, which would
// otherwise land on the next vector of an array.
inline void StoreVector3(CVector3* out, __m128 value)
{
    float lanes[4];
    _mm_storeu_ps(lanes, value);
    std::memcpy(out, lanes, sizeof(CVector3));
}

// Adds x * r0 and y * r1 first and then z * r2; pairing the terms differently could change the
// last bit. Lane 3 carries w, which the three-component callers discard.
inline __m128 Direction(__m128 r0, __m128 r1, __m128 r2, const CVector3* v)
{
    __m128 sum = _mm_mul_ps(_mm_set1_ps(v->x), r0);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v->y), r1));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v->z), r2));
}

// Row 3 is added last, as in TransformPointPlain, and unweighted because w is 1.
inline __m128 Point(__m128 r0, __m128 r1, __m128 r2, __m128 r3, const CVector3* p)
{
    return _mm_add_ps(Direction(r0, r1, r2, p), r3);
}

inline __m128 Homogeneous(__m128 r0, __m128 r1, __m128 r2, __m128 r3, const float* h)
{
    __m128 sum = _mm_mul_ps(_mm_set1_ps(h[0]), r0);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(h[1]), r1));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(h[2]), r2));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(h[3]), r3));
}

void TransformVectorSSE(CVector3* out, const CMatrix4* m, const CVector3* v)
{
    StoreVector3(out, Direction(Row(m, 0), Row(m, 1), Row(m, 2), v));
}

void TransformPointSSE(CVector3* out, const CMatrix4* m, const CVector3* p)
{
    StoreVector3(out, Point(Row(m, 0), Row(m, 1), Row(m, 2), Row(m, 3), p));
}

void TransformDirection4SSE(float* out4, const CMatrix4* m, const CVector3* v)
{
    _mm_storeu_ps(out4, Direction(Row(m, 0), Row(m, 1), Row(m, 2), v));
}

void TransformPoint4SSE(float* out4, const CMatrix4* m, const CVector3* p)
{
    _mm_storeu_ps(out4, Point(Row(m, 0), Row(m, 1), Row(m, 2), Row(m, 3), p));
}

// The sum is complete in a register before the store, so out4 may be h itself.
void Transform4SSE(float* out4, const CMatrix4* m, const float* h)
{
    _mm_storeu_ps(out4, Homogeneous(Row(m, 0), Row(m, 1), Row(m, 2), Row(m, 3), h));
}

void TransformVectorsSSE(CVector3* out, const CMatrix4* m, const CVector3* in, int n)
{
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
    for (int i = 0; i < n; ++i)
        StoreVector3(out + i, Direction(r0, r1, r2, in + i));
}

void TransformPointsSSE(CVector3* out, const CMatrix4* m, const CVector3* in, int n)
{
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    for (int i = 0; i < n; ++i)
        StoreVector3(out + i, Point(r0, r1, r2, r3, in + i));
}

void TransformDirections4SSE(float* out4, const CMatrix4* m, const CVector3* in, int n)
{
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
    for (int i = 0; i < n; ++i)
        _mm_storeu_ps(out4 + 4 * i, Direction(r0, r1, r2, in + i));
}

void TransformPoints4SSE(float* out4, const CMatrix4* m, const CVector3* in, int n)
{
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    for (int i = 0; i < n; ++i)
        _mm_storeu_ps(out4 + 4 * i, Point(r0, r1, r2, r3, in + i));
}

// Elements are four floats apart on both sides, so in4 and out4 may be the same array.
void Transform4ArraySSE(float* out4, const CMatrix4* m, const float* in4, int n)
{
    const __m128 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    for (int i = 0; i < n; ++i)
        _mm_storeu_ps(out4 + 4 * i, Homogeneous(r0, r1, r2, r3, in4 + 4 * i));
}

} // namespace

// The products, the builders and Normalize keep their entries. An entry added here must also be
// restored in CMathDispatch::UsePlain.
bool InstallSSERoutines()
{
    CMathDispatch::TransformVector = TransformVectorSSE;
    CMathDispatch::TransformPoint = TransformPointSSE;
    CMathDispatch::TransformDirection4 = TransformDirection4SSE;
    CMathDispatch::TransformPoint4 = TransformPoint4SSE;
    CMathDispatch::Transform4 = Transform4SSE;
    CMathDispatch::TransformVectors = TransformVectorsSSE;
    CMathDispatch::TransformPoints = TransformPointsSSE;
    CMathDispatch::TransformDirections4 = TransformDirections4SSE;
    CMathDispatch::TransformPoints4 = TransformPoints4SSE;
    CMathDispatch::Transform4Array = Transform4ArraySSE;
    return true;
}

#else

// Leaves the table untouched, so UseSSE answers false and calls go on to the routines already in
// place.
bool InstallSSERoutines()
{
    return false;
}

#endif
