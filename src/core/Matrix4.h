#pragma once

#include "core/Vector3.h"

// The engine's 4x4 float matrix.
//
// Element m_af[4r + c] is row r, column c, and vectors are rows: a point p becomes p · M.
// Rows 0, 1, 2 are the frame's right, up and direction axes (right-handed, y up:
// right = up × direction) and row 3 is the position. The 16 floats are in the order OpenGL's
// matrix calls take, so a matrix goes to OpenGL unchanged. Products come from
// CMathDispatch::Multiply(dst, a, b), which yields b · a: b is applied first.
//
// Plain data (no constructor): a default-made matrix is uninitialised; start from
// IdentityMatrix or a builder.
class CMatrix4
{
public:
    float m_af[16];

    float& operator[](int i) { return m_af[i]; }
    float operator[](int i) const { return m_af[i]; }

    CVector3 GetRow(int r) const { return {m_af[4 * r], m_af[4 * r + 1], m_af[4 * r + 2]}; }
    void SetRow(int r, const CVector3& v)
    {
        m_af[4 * r] = v.x;
        m_af[4 * r + 1] = v.y;
        m_af[4 * r + 2] = v.z;
    }
    CVector3 GetPosition() const { return GetRow(3); }

    // Copies other through the routine table.
    void Assign(const CMatrix4& other);

    // Frame builders. Rows: right = normalised(up × dir), up = normalised(dir × right),
    // direction = dir / |dir|, position = pos; the fourth column is (0, 0, 0, 1). A zero dir
    // gives the identity axes, so a frame never holds NaN.
    void BuildFromDirection(const CVector3& dir, const CVector3& up, const CVector3& pos);
    CMatrix4& SetFromDirection(const CVector3& dir, const CVector3& up, const CVector3& pos);
    // A pitch, then a yaw about y, turning the z axis onto dir; identity for a zero dir.
    void FromDirectionYawPitch(const CVector3& dir);
    // right = normalised(a × b), direction = normalised(b × right), up = normalised(right ×
    // direction); position 0.
    void FromTwoVectors(const CVector3& a, const CVector3& b);
    // The 3x3 part becomes identity; row 3 and the fourth column stay.
    void SetRotationIdentity();
    // The columns of a 3x3 rotation (nine values, row after row) become the rows.
    void FromRotation3(const float* r, const CVector3& pos);
    void FromRotation3(const double* r, const CVector3& pos);

    void Transpose();
    void SetTransposed(const CMatrix4& other);

    // Affine inverse in double precision: the 3x3 part by cofactors over the determinant, the
    // position by -(position · inverse). Any non-singular 3x3 part, not only rotations. A
    // singular part (determinant 0) has no inverse: the 3x3 part and the position become 0
    // and the answer is false. InvertAffine keeps m3, m7, m11, m15; InvertAffineFrom writes
    // (0, 0, 0, 1) there.
    bool InvertAffine();
    bool InvertAffineFrom(const CMatrix4& other);

    // View matrix from eye towards target: column 2 = -f, column 0 = normalised(f.z, 0, -f.x),
    // column 1 = normalised(f × column 0), with f = normalised(target - eye). up is not used.
    void LookAt(const CVector3& target, const CVector3& up, const CVector3& eye);
    // The rotation of LookAt for a direction; dir is normalised in place first.
    void LookAlong(CVector3& dir, const CVector3& up);

    void GetRowLengths(float& a, float& b, float& c) const;
    void GetColumnLengths(float& a, float& b, float& c) const;
    // Each column of the 3x3 part normalised on its own, without orthogonalising.
    void NormalizeColumns();
    // The 3x3 part becomes diag(length of column 0, of column 1, of column 2).
    void ExtractScale();
    // Rebuilds the three axis rows as an orthonormal frame that keeps the direction row and
    // the plane of direction and up (BuildFromDirection of the matrix's own rows).
    void Orthonormalize();

    // n points, with translation, through the routine table.
    void TransformPoints(const CVector3* src, CVector3* dst, int n) const;
};

static_assert(sizeof(CMatrix4) == 16 * sizeof(float), "CMatrix4 goes to OpenGL as 16 floats");

// The process-wide identity, valid before any code runs.
inline constexpr CMatrix4 IdentityMatrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
