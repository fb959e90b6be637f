/*
 * Builds and reshapes 4x4 float matrices for row vectors: axis frames, view matrices, transposes,
 * affine inverses and scale extraction. Object frames hold their axes in the rows, while the two
 * view builders hold them in the columns, so that a transform measures a point along each axis. A
 * CVector3 fills only three of a row's four elements, so column 3 is set separately. Normalizing
 * goes through CMathDispatch, where a zero vector stays zero.
 */
#include "core/Matrix4.h"

#include "core/MathDispatch.h"

#include <cmath>
#include <utility>

namespace
{

void SetFourthColumnAffine(CMatrix4& m)
{
    m[3] = 0.0f;
    m[7] = 0.0f;
    m[11] = 0.0f;
    m[15] = 1.0f;
}

CVector3 GetColumn(const CMatrix4& m, int c)
{
    return {m[c], m[4 + c], m[8 + c]};
}

void SetColumn(CMatrix4& m, int c, const CVector3& v)
{
    m[c] = v.x;
    m[4 + c] = v.y;
    m[8 + c] = v.z;
}

CVector3 Normalized(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

CVector3 CrossNormalized(const CVector3& a, const CVector3& b)
{
    CVector3 out;
    CMathDispatch::CrossNormalized(&out, &a, &b);
    return out;
}

// The affine inverse of source into dst, in double precision; false (3x3 part and position 0)
// for a singular 3x3 part. Only the first three columns of dst are written.
bool InvertAffineInto(CMatrix4& dst, const CMatrix4& source)
{
    // All twelve inputs are copied before dst is written, so dst may be source itself, as
    // InvertAffine needs.
    const double a0 = source[0], a1 = source[1], a2 = source[2];
    const double a4 = source[4], a5 = source[5], a6 = source[6];
    const double a8 = source[8], a9 = source[9], a10 = source[10];
    const double p0 = source[12], p1 = source[13], p2 = source[14];

    // The adjugate, row by row. Entries 0, 3 and 6 are the cofactors of the first source row,
    // which give the determinant below.
    double inverse[9] = {
        a5 * a10 - a6 * a9, a2 * a9 - a1 * a10, a1 * a6 - a2 * a5,
        a6 * a8 - a4 * a10, a0 * a10 - a2 * a8, a2 * a4 - a0 * a6,
        a4 * a9 - a5 * a8,  a1 * a8 - a0 * a9,  a0 * a5 - a1 * a4,
    };
    const double determinant = a0 * inverse[0] + a1 * inverse[3] + a2 * inverse[6];
    if (determinant == 0.0)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                dst[4 * r + c] = 0.0f;
        return false;
    }
    const double reciprocal = 1.0 / determinant;
    for (double& element : inverse)
        element *= reciprocal;

    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            dst[4 * r + c] = float(inverse[3 * r + c]);
    // The new position is the old one negated and run through the inverse. A scale by 2 with
    // position (4, 0, 0) takes x = 1 to 6; its inverse has 0.5 and -4 * 0.5 = -2, and 6 * 0.5 - 2
    // = 1.
    for (int c = 0; c < 3; ++c)
        dst[12 + c] = float(-(p0 * inverse[c] + p1 * inverse[3 + c] + p2 * inverse[6 + c]));
    return true;
}

} // namespace

void CMatrix4::Assign(const CMatrix4& other)
{
    CMathDispatch::Copy(this, &other);
}

void CMatrix4::BuildFromDirection(const CVector3& dir, const CVector3& up, const CVector3& pos)
{
    const float length = CMathDispatch::Length(&dir);
    if (length == 0.0f)
    {
        // A zero direction names no frame: take the identity axes rather than NaN rows.
        *this = IdentityMatrix;
        SetRow(3, pos);
        return;
    }
    // up only steers the roll: right is square to both up and dir, and row 1 is then recomputed
    // from dir and right, so up need not be perpendicular to dir.
    const CVector3 right = CrossNormalized(up, dir);
    SetRow(0, right);
    SetRow(1, CrossNormalized(dir, right));
    SetRow(2, {dir.x / length, dir.y / length, dir.z / length});
    SetRow(3, pos);
    SetFourthColumnAffine(*this);
}

CMatrix4& CMatrix4::SetFromDirection(const CVector3& dir, const CVector3& up, const CVector3& pos)
{
    BuildFromDirection(dir, up, pos);
    return *this;
}

// Tilts about x first and then turns about y, since Multiply applies its second factor first. Row
// 2 of the result is dir / length: for (0, 3, 4), h = 4 and length = 5, so it is (0, 0.6, 0.8).
void CMatrix4::FromDirectionYawPitch(const CVector3& dir)
{
    const float length = CMathDispatch::Length(&dir);
    if (length == 0.0f)
    {
        *this = IdentityMatrix;
        return;
    }
    CMatrix4 yaw = IdentityMatrix;
    const float h = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    // A vertical dir has no heading: yaw stays the identity and the division by zero is skipped.
    if (h != 0.0f)
    {
        yaw[0] = yaw[10] = dir.z / h;
        yaw[2] = -dir.x / h;
        yaw[8] = dir.x / h;
    }
    CMatrix4 pitch = IdentityMatrix;
    pitch[5] = pitch[10] = h / length;
    pitch[6] = -dir.y / length;
    pitch[9] = dir.y / length;
    CMathDispatch::Multiply(this, &yaw, &pitch);
}

// Row 1 ends up along b, and a only fixes the plane that row 2 lies in. When the cross product of
// a and b is zero, the three axes come out zero.
void CMatrix4::FromTwoVectors(const CVector3& a, const CVector3& b)
{
    const CVector3 right = CrossNormalized(a, b);
    const CVector3 direction = CrossNormalized(b, right);
    SetRow(0, right);
    SetRow(2, direction);
    SetRow(1, CrossNormalized(right, direction));
    SetRow(3, {0.0f, 0.0f, 0.0f});
    SetFourthColumnAffine(*this);
}

void CMatrix4::SetRotationIdentity()
{
    m_af[0] = m_af[5] = m_af[10] = 1.0f;
    m_af[1] = m_af[2] = m_af[4] = m_af[6] = m_af[8] = m_af[9] = 0.0f;
}

// Reads r as nine packed elements and transposes them: r[1] lands in m_af[4], so a column of r
// becomes a row here.
void CMatrix4::FromRotation3(const float* r, const CVector3& pos)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_af[4 * i + j] = r[3 * j + i];
    SetRow(3, pos);
    SetFourthColumnAffine(*this);
}

void CMatrix4::FromRotation3(const double* r, const CVector3& pos)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_af[4 * i + j] = float(r[3 * j + i]);
    SetRow(3, pos);
    SetFourthColumnAffine(*this);
}

void CMatrix4::Transpose()
{
    // c starts past the diagonal so that each pair is swapped once; a full loop would swap it
    // back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(m_af[4 * r + c], m_af[4 * c + r]);
}

void CMatrix4::SetTransposed(const CMatrix4& other)
{
    // An element-by-element copy onto itself would overwrite values before their mirror positions
    // are read.
    if (&other == this)
    {
        Transpose();
        return;
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_af[4 * r + c] = other.m_af[4 * c + r];
}

// Column 3 keeps its values here, while InvertAffineFrom resets it. On false the 3x3 part and
// position are already zeroed, so the former matrix is lost.
bool CMatrix4::InvertAffine()
{
    return InvertAffineInto(*this, *this);
}

bool CMatrix4::InvertAffineFrom(const CMatrix4& other)
{
    const bool bInverted = InvertAffineInto(*this, other);
    SetFourthColumnAffine(*this);
    return bInverted;
}

// up is not used: side is the cross product of (0, 1, 0) and f, so the view has no roll and f must
// not be vertical. The eye maps to the origin and the target to negative z: eye (0, 0, 5) looking
// at the origin gives m_af[14] = -5.
void CMatrix4::LookAt(const CVector3& target, const CVector3& /*up*/, const CVector3& eye)
{
    const CVector3 f = Normalized(target.Subtract(eye));
    const CVector3 side = Normalized({f.z, 0.0f, -f.x});
    const CVector3 upward = CrossNormalized(f, side);
    const CVector3 back = {-f.x, -f.y, -f.z};
    SetColumn(*this, 0, side);
    SetColumn(*this, 1, upward);
    SetColumn(*this, 2, back);
    m_af[12] = -CMathDispatch::Dot(&eye, &side);
    m_af[13] = -CMathDispatch::Dot(&eye, &upward);
    m_af[14] = -CMathDispatch::Dot(&eye, &back);
    SetFourthColumnAffine(*this);
}

// Normalizes the caller's dir in place, and holds a rotation alone, with no eye position.
void CMatrix4::LookAlong(CVector3& dir, const CVector3& /*up*/)
{
    CMathDispatch::Normalize(&dir, &dir);
    const CVector3 side = Normalized({dir.z, 0.0f, -dir.x});
    SetColumn(*this, 0, side);
    SetColumn(*this, 1, CrossNormalized(dir, side));
    SetColumn(*this, 2, {-dir.x, -dir.y, -dir.z});
    SetRow(3, {0.0f, 0.0f, 0.0f});
    SetFourthColumnAffine(*this);
}

void CMatrix4::GetRowLengths(float& a, float& b, float& c) const
{
    const CVector3 rows[3] = {GetRow(0), GetRow(1), GetRow(2)};
    a = CMathDispatch::Length(&rows[0]);
    b = CMathDispatch::Length(&rows[1]);
    c = CMathDispatch::Length(&rows[2]);
}

void CMatrix4::GetColumnLengths(float& a, float& b, float& c) const
{
    const CVector3 columns[3] = {GetColumn(*this, 0), GetColumn(*this, 1), GetColumn(*this, 2)};
    a = CMathDispatch::Length(&columns[0]);
    b = CMathDispatch::Length(&columns[1]);
    c = CMathDispatch::Length(&columns[2]);
}

void CMatrix4::NormalizeColumns()
{
    for (int c = 0; c < 3; ++c)
        SetColumn(*this, c, Normalized(GetColumn(*this, c)));
}

// Position and column 3 stay. A column 0 of (3, 4, 0) leaves 5 in m_af[0]; lengths are never
// negative, so a mirrored axis loses its sign.
void CMatrix4::ExtractScale()
{
    float a, b, c;
    GetColumnLengths(a, b, c);
    m_af[0] = a;
    m_af[5] = b;
    m_af[10] = c;
    m_af[1] = m_af[2] = m_af[4] = m_af[6] = m_af[8] = m_af[9] = 0.0f;
}

// Row 2 keeps its direction and is only rescaled, row 1 serves as the up hint, and row 0 is
// rebuilt from the two.
void CMatrix4::Orthonormalize()
{
    BuildFromDirection(GetRow(2), GetRow(1), GetRow(3));
}

// The table entry takes the output first, the reverse of the order here.
void CMatrix4::TransformPoints(const CVector3* src, CVector3* dst, int n) const
{
    CMathDispatch::TransformPoints(dst, this, src, n);
}
