/*
 * Fills the table of vector and matrix routines with plain C++ versions and, on request, switches
 * some entries to a processor-specific set. Callers go through static function pointers, so a
 * switch takes effect at the next call. The float builders for translation, scale, rotation and
 * projection compute in double through their D forms and round once at the end. UseSSE asks the
 * processor and then the build before any entry changes, and UsePlain undoes the switch. The
 * pointers are shared without a lock, so a switch must not run while another thread calls through
 * the table.
 */
#include "core/MathDispatch.h"

#include "core/MathDispatchSSE.h"
#include "platform/CpuFeatures.h"

#include <cmath>
#include <cstring>

// The plain routines: single precision in the order written, so that every build and every
// processor gives the same bits. Each output is formed in locals first, so outputs may alias
// inputs.
namespace
{

// Each output row is the matching row of b spread over the rows of a, which is why b acts first on
// a row vector. With b a translation by (1, 0, 0) and a a scale by 2, r[12] = 1 * 2 = 2: the move
// is doubled too. Swapping a and b would leave r[12] at 1.
void MultiplyDPlain(double* dst, const double* a, const double* b)
{
    double r[16];
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r[4 * row + c] = b[4 * row] * a[c] + b[4 * row + 1] * a[4 + c] + b[4 * row + 2] * a[8 + c] +
                             b[4 * row + 3] * a[12 + c];
    std::memcpy(dst, r, sizeof r);
}

// Forms the whole product in double and rounds each element once when it is stored, which loses
// less than rounding both inputs to float before multiplying.
void MultiplyDToFPlain(CMatrix4* dst, const double* a, const double* b)
{
    double r[16];
    MultiplyDPlain(r, a, b);
    for (int i = 0; i < 16; ++i)
        dst->m_af[i] = float(r[i]);
}

void MultiplyPlain(CMatrix4* dst, const CMatrix4* a, const CMatrix4* b)
{
    const float* pa = a->m_af;
    const float* pb = b->m_af;
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r[4 * row + c] = pb[4 * row] * pa[c] + pb[4 * row + 1] * pa[4 + c] + pb[4 * row + 2] * pa[8 + c] +
                             pb[4 * row + 3] * pa[12 + c];
    std::memcpy(dst->m_af, r, sizeof r);
}

// b is double, so each float of a is widened and the sum runs in double; the cast rounds once per
// element.
void MultiplyFDPlain(CMatrix4* dst, const CMatrix4* a, const double* b)
{
    const float* pa = a->m_af;
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r[4 * row + c] = float(b[4 * row] * pa[c] + b[4 * row + 1] * pa[4 + c] + b[4 * row + 2] * pa[8 + c] +
                                   b[4 * row + 3] * pa[12 + c]);
    std::memcpy(dst->m_af, r, sizeof r);
}

void TransformVectorPlain(CVector3* out, const CMatrix4* m, const CVector3* v)
{
    const float* e = m->m_af;
    const float x = v->x * e[0] + v->y * e[4] + v->z * e[8];
    const float y = v->x * e[1] + v->y * e[5] + v->z * e[9];
    const float z = v->x * e[2] + v->y * e[6] + v->z * e[10];
    out->x = x;
    out->y = y;
    out->z = z;
}

// Treats p as having w = 1, which adds row 3 whole. Column 3 is not read and nothing is divided by
// w, so a perspective matrix needs the four-component form.
void TransformPointPlain(CVector3* out, const CMatrix4* m, const CVector3* p)
{
    const float* e = m->m_af;
    const float x = p->x * e[0] + p->y * e[4] + p->z * e[8] + e[12];
    const float y = p->x * e[1] + p->y * e[5] + p->z * e[9] + e[13];
    const float z = p->x * e[2] + p->y * e[6] + p->z * e[10] + e[14];
    out->x = x;
    out->y = y;
    out->z = z;
}

void TransformDirection4Plain(float* out4, const CMatrix4* m, const CVector3* v)
{
    const float* e = m->m_af;
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = v->x * e[c] + v->y * e[4 + c] + v->z * e[8 + c];
    std::memcpy(out4, r, sizeof r);
}

// With the matrix of FrustumDPlain, where e[11] = -1 and e[15] = 0, a point at z = -5 gets w = 5.
// The division by w is left to the caller.
void TransformPoint4Plain(float* out4, const CMatrix4* m, const CVector3* p)
{
    const float* e = m->m_af;
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = p->x * e[c] + p->y * e[4 + c] + p->z * e[8 + c] + e[12 + c];
    std::memcpy(out4, r, sizeof r);
}

void Transform4Plain(float* out4, const CMatrix4* m, const float* h)
{
    const float* e = m->m_af;
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = h[0] * e[c] + h[1] * e[4 + c] + h[2] * e[8 + c] + h[3] * e[12 + c];
    std::memcpy(out4, r, sizeof r);
}

// Calls the plain routine by name and not through the table, so this entry stays plain whatever
// the single-vector entry holds. out may be in itself, since element i is read in full before it
// is written.
void TransformVectorsPlain(CVector3* out, const CMatrix4* m, const CVector3* in, int n)
{
    for (int i = 0; i < n; ++i)
        TransformVectorPlain(out + i, m, in + i);
}

void TransformPointsPlain(CVector3* out, const CMatrix4* m, const CVector3* in, int n)
{
    for (int i = 0; i < n; ++i)
        TransformPointPlain(out + i, m, in + i);
}

void TransformDirections4Plain(float* out4, const CMatrix4* m, const CVector3* in, int n)
{
    for (int i = 0; i < n; ++i)
        TransformDirection4Plain(out4 + 4 * i, m, in + i);
}

void TransformPoints4Plain(float* out4, const CMatrix4* m, const CVector3* in, int n)
{
    for (int i = 0; i < n; ++i)
        TransformPoint4Plain(out4 + 4 * i, m, in + i);
}

void Transform4ArrayPlain(float* out4, const CMatrix4* m, const float* in4, int n)
{
    for (int i = 0; i < n; ++i)
        Transform4Plain(out4 + 4 * i, m, in4 + 4 * i);
}

void TransformVectorDPlain(CVector3* out, const double* e, const CVector3* v)
{
    const double x = v->x * e[0] + v->y * e[4] + v->z * e[8];
    const double y = v->x * e[1] + v->y * e[5] + v->z * e[9];
    const double z = v->x * e[2] + v->y * e[6] + v->z * e[10];
    out->Set(float(x), float(y), float(z));
}

void TransformPointDPlain(CVector3* out, const double* e, const CVector3* p)
{
    const double x = p->x * e[0] + p->y * e[4] + p->z * e[8] + e[12];
    const double y = p->x * e[1] + p->y * e[5] + p->z * e[9] + e[13];
    const double z = p->x * e[2] + p->y * e[6] + p->z * e[10] + e[14];
    out->Set(float(x), float(y), float(z));
}

void TransformDirection4DPlain(float* out4, const double* e, const CVector3* v)
{
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = float(v->x * e[c] + v->y * e[4 + c] + v->z * e[8 + c]);
    std::memcpy(out4, r, sizeof r);
}

void TransformPoint4DPlain(float* out4, const double* e, const CVector3* p)
{
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = float(p->x * e[c] + p->y * e[4 + c] + p->z * e[8 + c] + e[12 + c]);
    std::memcpy(out4, r, sizeof r);
}

void Transform4DPlain(float* out4, const double* e, const float* h)
{
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = float(h[0] * e[c] + h[1] * e[4 + c] + h[2] * e[8 + c] + h[3] * e[12 + c]);
    std::memcpy(out4, r, sizeof r);
}

// memmove allows dst and src to be the same matrix or to overlap, which memcpy does not.
void CopyDPlain(double* dst, const double* src)
{
    std::memmove(dst, src, 16 * sizeof(double));
}

void FloatToDoublePlain(double* dst, const CMatrix4* src)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = src->m_af[i];
}

// Narrowing can lose digits, but a matrix that came from FloatToDoublePlain returns unchanged,
// since a double holds a float's value exactly.
void DoubleToFloatPlain(CMatrix4* dst, const double* src)
{
    for (int i = 0; i < 16; ++i)
        dst->m_af[i] = float(src[i]);
}

void CopyPlain(CMatrix4* dst, const CMatrix4* src)
{
    std::memmove(dst->m_af, src->m_af, sizeof dst->m_af);
}

void IdentityDPlain(double* dst)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void IdentityPlain(CMatrix4* dst)
{
    *dst = IdentityMatrix;
}

// Vectors are rows, so the offset goes into row 3, elements 12 to 14, where the point transforms
// add it.
void TranslationDPlain(double* dst, double x, double y, double z)
{
    IdentityDPlain(dst);
    dst[12] = x;
    dst[13] = y;
    dst[14] = z;
}

void TranslationPlain(CMatrix4* dst, double x, double y, double z)
{
    double r[16];
    TranslationDPlain(r, x, y, z);
    DoubleToFloatPlain(dst, r);
}

void ScaleDPlain(double* dst, double x, double y, double z)
{
    IdentityDPlain(dst);
    dst[0] = x;
    dst[5] = y;
    dst[10] = z;
}

void ScalePlain(CMatrix4* dst, double x, double y, double z)
{
    double r[16];
    ScaleDPlain(r, x, y, z);
    DoubleToFloatPlain(dst, r);
}

// Builds the turn about an axis of any nonzero length. For 90 degrees about (0, 0, 2) the axis
// becomes (0, 0, 1), c is about 0 and s is 1, so dst[1] = 1 and dst[4] = -1, and the row vector
// (1, 0, 0) turns into (0, 1, 0). The return value tells whether dst was written.
int RotationDPlain(double* dst, double degrees, double x, double y, double z)
{
    const double h = std::sqrt(x * x + y * y + z * z);
    // Tested before the divisions and before dst is touched, so a zero axis yields 0 and not a
    // matrix of NaN.
    if (h == 0.0)
        return 0;
    x /= h;
    y /= h;
    z /= h;
    const double radians = degrees / 180.0 * M_PI;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double t = 1.0 - c;
    for (int i = 0; i < 16; ++i)
        dst[i] = 0.0;
    dst[0] = x * x + c * (1.0 - x * x);
    dst[1] = x * y * t + z * s;
    dst[2] = x * z * t - y * s;
    dst[4] = x * y * t - z * s;
    dst[5] = y * y + c * (1.0 - y * y);
    dst[6] = y * z * t + x * s;
    dst[8] = x * z * t + y * s;
    dst[9] = y * z * t - x * s;
    dst[10] = z * z + c * (1.0 - z * z);
    dst[15] = 1.0;
    return 1;
}

int RotationPlain(CMatrix4* dst, double degrees, double x, double y, double z)
{
    double r[16];
    // r is filled only on success, so a zero axis must return before the conversion; dst then
    // keeps its old value.
    if (!RotationDPlain(r, degrees, x, y, z))
        return 0;
    DoubleToFloatPlain(dst, r);
    return 1;
}

// The divisions need left != right, bottom != top and zNear != zFar. After the division by w, z =
// -zNear lands on -1 and z = -zFar on 1: with zNear = 1 and zFar = 3, dst[10] = -2 and dst[14] =
// -3, so z = -3 gives 6 - 3 = 3 over w = 3.
void FrustumDPlain(double* dst, double left, double right, double bottom, double top, double zNear, double zFar)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = 0.0;
    dst[0] = 2.0 * zNear / (right - left);
    dst[5] = 2.0 * zNear / (top - bottom);
    dst[8] = (right + left) / (right - left);
    dst[9] = (top + bottom) / (top - bottom);
    dst[10] = (zNear + zFar) / (zNear - zFar);
    dst[11] = -1.0;
    dst[14] = 2.0 * zNear * zFar / (zNear - zFar);
}

void FrustumPlain(CMatrix4* dst, double left, double right, double bottom, double top, double zNear, double zFar)
{
    double r[16];
    FrustumDPlain(r, left, right, bottom, top, zNear, zFar);
    DoubleToFloatPlain(dst, r);
}

// Scales and shifts the box onto -1 to 1 on each axis and keeps w at 1. With left = 0 and right =
// 640, dst[0] = 0.003125 and dst[12] = -1, so x = 0 maps to -1 and x = 640 to 1. As with the
// frustum, opposite planes must differ.
void OrthoDPlain(double* dst, double left, double right, double bottom, double top, double zNear, double zFar)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = 0.0;
    dst[0] = 2.0 / (right - left);
    dst[5] = 2.0 / (top - bottom);
    dst[10] = -2.0 / (zFar - zNear);
    dst[12] = -(right + left) / (right - left);
    dst[13] = -(top + bottom) / (top - bottom);
    dst[14] = -(zFar + zNear) / (zFar - zNear);
    dst[15] = 1.0;
}

void OrthoPlain(CMatrix4* dst, double left, double right, double bottom, double top, double zNear, double zFar)
{
    double r[16];
    OrthoDPlain(r, left, right, bottom, top, zNear, zFar);
    DoubleToFloatPlain(dst, r);
}

void NormalizePlain(CVector3* out, const CVector3* v)
{
    // Tiny components can square to 0 in float, for example 1e-23, and such a vector is then
    // treated as zero too.
    const float lengthSquared = v->x * v->x + v->y * v->y + v->z * v->z;
    // A zero vector has no direction: it stays zero instead of turning into NaN.
    if (lengthSquared == 0.0f)
    {
        out->Set(0.0f, 0.0f, 0.0f);
        return;
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    out->Set(v->x * inverse, v->y * inverse, v->z * inverse);
}

float LengthPlain(const CVector3* v)
{
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

float LengthSquaredPlain(const CVector3* v)
{
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

float DotPlain(const CVector3* a, const CVector3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

void CrossPlain(CVector3* out, const CVector3* a, const CVector3* b)
{
    a->Cross(*out, *b);
}

// Normalizes in place through the table entry, so a replaced Normalize serves here too. Inputs
// whose cross product is zero give a zero vector, not NaN.
void CrossNormalizedPlain(CVector3* out, const CVector3* a, const CVector3* b)
{
    a->Cross(*out, *b);
    CMathDispatch::Normalize(out, out);
}

} // namespace

// Function addresses are constant initializers, so the entries are set before the constructors of
// static objects run, and those may already call through the table.
CMathDispatch::MultiplyDFn CMathDispatch::MultiplyD = MultiplyDPlain;
CMathDispatch::MultiplyDToFFn CMathDispatch::MultiplyDToF = MultiplyDToFPlain;
CMathDispatch::MultiplyFn CMathDispatch::Multiply = MultiplyPlain;
CMathDispatch::MultiplyFDFn CMathDispatch::MultiplyFD = MultiplyFDPlain;
CMathDispatch::Transform3Fn CMathDispatch::TransformVector = TransformVectorPlain;
CMathDispatch::Transform3Fn CMathDispatch::TransformPoint = TransformPointPlain;
CMathDispatch::Transform3To4Fn CMathDispatch::TransformDirection4 = TransformDirection4Plain;
CMathDispatch::Transform3To4Fn CMathDispatch::TransformPoint4 = TransformPoint4Plain;
CMathDispatch::Transform4Fn CMathDispatch::Transform4 = Transform4Plain;
CMathDispatch::Transform3ArrayFn CMathDispatch::TransformVectors = TransformVectorsPlain;
CMathDispatch::Transform3ArrayFn CMathDispatch::TransformPoints = TransformPointsPlain;
CMathDispatch::Transform3To4ArrayFn CMathDispatch::TransformDirections4 = TransformDirections4Plain;
CMathDispatch::Transform3To4ArrayFn CMathDispatch::TransformPoints4 = TransformPoints4Plain;
CMathDispatch::Transform4ArrayFn CMathDispatch::Transform4Array = Transform4ArrayPlain;
CMathDispatch::Transform3DFn CMathDispatch::TransformVectorD = TransformVectorDPlain;
CMathDispatch::Transform3DFn CMathDispatch::TransformPointD = TransformPointDPlain;
CMathDispatch::Transform3To4DFn CMathDispatch::TransformDirection4D = TransformDirection4DPlain;
CMathDispatch::Transform3To4DFn CMathDispatch::TransformPoint4D = TransformPoint4DPlain;
CMathDispatch::Transform4DFn CMathDispatch::Transform4D = Transform4DPlain;
CMathDispatch::CopyDFn CMathDispatch::CopyD = CopyDPlain;
CMathDispatch::FloatToDoubleFn CMathDispatch::FloatToDouble = FloatToDoublePlain;
CMathDispatch::DoubleToFloatFn CMathDispatch::DoubleToFloat = DoubleToFloatPlain;
CMathDispatch::CopyFn CMathDispatch::Copy = CopyPlain;
CMathDispatch::BuildXYZDFn CMathDispatch::TranslationD = TranslationDPlain;
CMathDispatch::BuildXYZFn CMathDispatch::Translation = TranslationPlain;
CMathDispatch::BuildXYZDFn CMathDispatch::ScaleD = ScaleDPlain;
CMathDispatch::BuildXYZFn CMathDispatch::Scale = ScalePlain;
CMathDispatch::RotationDFn CMathDispatch::RotationD = RotationDPlain;
CMathDispatch::RotationFn CMathDispatch::Rotation = RotationPlain;
CMathDispatch::ProjectionDFn CMathDispatch::FrustumD = FrustumDPlain;
CMathDispatch::ProjectionFn CMathDispatch::Frustum = FrustumPlain;
CMathDispatch::ProjectionDFn CMathDispatch::OrthoD = OrthoDPlain;
CMathDispatch::ProjectionFn CMathDispatch::Ortho = OrthoPlain;
CMathDispatch::IdentityDFn CMathDispatch::IdentityD = IdentityDPlain;
CMathDispatch::IdentityFn CMathDispatch::Identity = IdentityPlain;
CMathDispatch::NormalizeFn CMathDispatch::Normalize = NormalizePlain;
CMathDispatch::LengthFn CMathDispatch::Length = LengthPlain;
CMathDispatch::LengthFn CMathDispatch::LengthSquared = LengthSquaredPlain;
CMathDispatch::DotFn CMathDispatch::Dot = DotPlain;
CMathDispatch::CrossFn CMathDispatch::Cross = CrossPlain;
CMathDispatch::CrossFn CMathDispatch::CrossNormalized = CrossNormalizedPlain;

// Restores the ten transforms that InstallSSERoutines overwrites, plus Normalize. A set that
// replaces a further entry needs that entry added here, or it would outlive the switch back.
void CMathDispatch::UsePlain()
{
    TransformVector = TransformVectorPlain;
    TransformPoint = TransformPointPlain;
    TransformDirection4 = TransformDirection4Plain;
    TransformPoint4 = TransformPoint4Plain;
    Transform4 = Transform4Plain;
    TransformVectors = TransformVectorsPlain;
    TransformPoints = TransformPointsPlain;
    TransformDirections4 = TransformDirections4Plain;
    TransformPoints4 = TransformPoints4Plain;
    Transform4Array = Transform4ArrayPlain;
    Normalize = NormalizePlain;
}

// The processor is asked before anything is installed, because SSE instructions on a processor
// without them would stop the program. On false the table is left as it was.
bool CMathDispatch::UseSSE()
{
    if (!HasSSE())
        return false;
    return InstallSSERoutines();
}

bool CMathDispatch::Use3DNow()
{
    // 3DNow! is gone from 64-bit processors and compilers; no such set is carried.
    return false;
}

// SSE goes in last, so it wins when both sets are available. The result speaks of the processor
// alone; UseSSE is the call that tells whether routines were installed.
int CMathDispatch::SelectByProcessor()
{
    if (Has3DNow())
        Use3DNow();
    if (!HasSSE())
        return 0;
    UseSSE();
    return 1;
}

int HasSSE()
{
    return GetCpuFeatures().m_bSSE;
}

int HasMMX()
{
    return GetCpuFeatures().m_bMMX;
}

int Has3DNow()
{
    return GetCpuFeatures().m_b3DNow;
}
