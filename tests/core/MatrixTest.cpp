/*
 * Checks how CMatrix4 builds frames, inverts, transposes and splits off scale, and how CBox is
 * carried through a matrix. A matrix is sixteen floats: the rows returned by GetRow start at
 * elements 0, 4 and 8, and the position lies in elements 12 to 14. Where the inputs give exact
 * floats the tests compare with a tolerance of 0; where roots or trigonometry round, they allow a
 * small error. Degenerate input gets its own tests, because a division by a zero length or
 * determinant would spread NaN through a whole matrix.
 */
#include "MathTestSupport.h"

namespace
{

// Holds for unit rows at right angles with right equal to up × direction. The product of right and
// direction needs no test of its own, since a cross product is perpendicular to both its factors.
// The same comparison turns down a mirrored frame, which would pass the length and dot tests.
bool IsOrthonormalFrame(const CMatrix4& m, float tolerance)
{
    const CVector3 right = m.GetRow(0), up = m.GetRow(1), direction = m.GetRow(2);
    CVector3 cross;
    up.Cross(cross, direction);  // right = up × direction
    return std::fabs(right.Length() - 1.0f) <= tolerance && std::fabs(up.Length() - 1.0f) <= tolerance &&
           std::fabs(direction.Length() - 1.0f) <= tolerance && std::fabs(right.Dot(up)) <= tolerance &&
           std::fabs(up.Dot(direction)) <= tolerance && VectorsNear(cross, right, tolerance);
}

TEST(MatrixTest, BuildFromDirectionMakesARightHandedFrame)
{
    CMatrix4 m;
    // The direction has length 3 and must come out as the unit row (0, 0, 1), with the position
    // copied unscaled into elements 12 to 14.
    m.BuildFromDirection({0.0f, 0.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 3.0f});
    EXPECT_TRUE(MatricesNear(m, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}, 0.0f));

    const CVector3 dir = {1.0f, -2.0f, 0.5f};
    m.SetFromDirection(dir, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(IsOrthonormalFrame(m, 1e-6f));
    EXPECT_TRUE(VectorsNear(m.GetRow(2), dir.Scale(1.0f / dir.Length()), 1e-6f));
    EXPECT_GT(m.GetRow(1).y, 0.0f);  // up stays on the side of the hint
}

TEST(MatrixTest, AZeroDirectionGivesTheIdentityFrameNotNaN)
{
    CMatrix4 m;
    // Normalising a zero direction would divide by zero. The axes fall back to identity while the
    // position 5, 6, 7 is still stored.
    m.BuildFromDirection({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {5.0f, 6.0f, 7.0f});
    EXPECT_TRUE(MatricesNear(m, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}, 0.0f));

    m.FromDirectionYawPitch({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(MatricesNear(m, IdentityMatrix, 0.0f));

    // Degenerate but finite: a view from the eye onto itself, two parallel vectors.
    m.LookAt({1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    // For these inputs only the absence of NaN is asked; which axes come out is left open.
    EXPECT_FALSE(HasNaN(m));
    m.FromTwoVectors({0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f});
    EXPECT_FALSE(HasNaN(m));
    CVector3 zero = {0.0f, 0.0f, 0.0f};
    m.LookAlong(zero, {0.0f, 1.0f, 0.0f});
    EXPECT_FALSE(HasNaN(m));
}

TEST(MatrixTest, YawPitchTurnsTheZAxisOntoTheDirection)
{
    // The vectors straight up and straight down have no horizontal part to take a yaw from, yet
    // must still give a full orthonormal frame.
    const CVector3 directions[] = {{1.0f, 2.0f, 3.0f}, {-4.0f, 0.0f, 0.5f}, {0.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                   {-1.0f, -1.0f, -1.0f}};
    for (const CVector3& dir : directions)
    {
        CMatrix4 m;
        m.FromDirectionYawPitch(dir);
        EXPECT_TRUE(VectorsNear(m.GetRow(2), dir.Scale(1.0f / dir.Length()), 1e-6f));
        EXPECT_TRUE(IsOrthonormalFrame(m, 1e-6f));
        EXPECT_TRUE(VectorsNear(m.GetPosition(), {0.0f, 0.0f, 0.0f}, 0.0f));
    }
}

TEST(MatrixTest, AffineInverseUndoesScaleAndPosition)
{
    CMatrix4 m;
    CMathDispatch::Scale(&m, 2.0, 2.0, 2.0);
    // The matrix maps x to 2x + 4, so its inverse maps x to 0.5x - 2, which is the -2 expected in
    // element 12. These are all exact in binary, hence the tolerance of 0.
    m[12] = 4.0f;
    CMatrix4 inverse;
    ASSERT_TRUE(inverse.InvertAffineFrom(m));
    CMatrix4 expected;
    CMathDispatch::Scale(&expected, 0.5, 0.5, 0.5);
    expected[12] = -2.0f;
    EXPECT_TRUE(MatricesNear(inverse, expected, 0.0f));

    // A general affine matrix (shear included), inverted in place.
    CMatrix4 general = Product(RotationMatrix(30.0, 1.0, 1.0, 0.0), IdentityMatrix);
    // The shear tilts the second row against the first, so an inverse that merely transposed the
    // rotation part would fail here.
    general[4] += 0.5f;
    general[12] = -3.0f;
    general[13] = 2.0f;
    general[14] = 1.0f;
    CMatrix4 inPlace = general;
    ASSERT_TRUE(inPlace.InvertAffine());
    EXPECT_TRUE(MatricesNear(Product(general, inPlace), IdentityMatrix, 1e-6f));
}

TEST(MatrixTest, ASingularMatrixHasNoInverseAndNoNaN)
{
    CMatrix4 flat;
    CMathDispatch::Scale(&flat, 1.0, 0.0, 1.0);
    flat[12] = 3.0f;
    // Starting from identity shows that a failed inversion still writes its target: the result is
    // all zeros except element 15.
    CMatrix4 inverse = IdentityMatrix;
    EXPECT_FALSE(inverse.InvertAffineFrom(flat));
    EXPECT_FALSE(HasNaN(inverse));
    EXPECT_TRUE(MatricesNear(inverse, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, 0.0f));
}

TEST(MatrixTest, LengthsScaleAndTranspose)
{
    // Columns and rows differ once a rotation follows a scale.
    CMatrix4 scale;
    // After the rotation the row of length 2 lies along y and the row of length 3 along x. The row
    // lengths therefore stay 2, 3, 4, while the columns, read across the rows, measure 3, 2, 4.
    CMathDispatch::Scale(&scale, 2.0, 3.0, 4.0);
    CMatrix4 m = Product(RotationMatrix(90.0, 0.0, 0.0, 1.0), scale);  // scale, then rotate
    // The position must stay out of the lengths: with the 9 included, the first column would
    // measure the root of 90 instead of 3.
    m[12] = 9.0f;
    float a, b, c;
    m.GetRowLengths(a, b, c);
    EXPECT_NEAR(a, 2.0f, 1e-6f);
    EXPECT_NEAR(b, 3.0f, 1e-6f);
    EXPECT_NEAR(c, 4.0f, 1e-6f);
    m.GetColumnLengths(a, b, c);
    EXPECT_NEAR(a, 3.0f, 1e-6f);
    EXPECT_NEAR(b, 2.0f, 1e-6f);
    EXPECT_NEAR(c, 4.0f, 1e-6f);

    CMatrix4 scaleOnly = m;
    scaleOnly.ExtractScale();  // column lengths on the diagonal, position kept
    EXPECT_TRUE(MatricesNear(scaleOnly, {{3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 0, 9, 0, 0, 1}}, 1e-6f));

    CMatrix4 unit = m;
    unit.NormalizeColumns();
    unit.GetColumnLengths(a, b, c);
    EXPECT_NEAR(a, 1.0f, 1e-6f);
    EXPECT_NEAR(b, 1.0f, 1e-6f);
    EXPECT_NEAR(c, 1.0f, 1e-6f);

    CMatrix4 transposed;
    transposed.SetTransposed(m);
    // The whole 4x4 matrix is transposed, so the position moves into elements 3, 7 and 11.
    // Transposing again only moves values back, which is why the result must match exactly.
    EXPECT_EQ(transposed[3], m[12]);
    EXPECT_EQ(transposed[1], m[4]);
    transposed.Transpose();
    EXPECT_TRUE(MatricesNear(transposed, m, 0.0f));

    CMatrix4 rotation = m;
    rotation.SetRotationIdentity();
    EXPECT_TRUE(MatricesNear(rotation, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 0, 0, 1}}, 0.0f));
}

TEST(MatrixTest, RotationFromThreeByThreeTakesColumnsAsRows)
{
    // Element 4 * row + column of the matrix comes from r[3 * column + row]: element 1 is r[3] = 4
    // and element 4 is r[1] = 2.
    const float r[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const double rd[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const CMatrix4 expected = {{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, -1, -2, -3, 1}};
    CMatrix4 m;
    m.FromRotation3(r, {-1.0f, -2.0f, -3.0f});
    EXPECT_TRUE(MatricesNear(m, expected, 0.0f));
    m.FromRotation3(rd, {-1.0f, -2.0f, -3.0f});
    EXPECT_TRUE(MatricesNear(m, expected, 0.0f));
}

TEST(MatrixTest, FromTwoVectorsAndLookAtBuildOrthonormalAxes)
{
    CMatrix4 m;
    // The first row is first × second = (0, 0, 1). That is the opposite of up × direction, so
    // IsOrthonormalFrame would not hold for this matrix.
    m.FromTwoVectors({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(MatricesNear(m, {{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}, 0.0f));

    // The view matrix takes the eye to the origin and the target onto the negative z axis.
    const CVector3 eye = {1.0f, 2.0f, 3.0f}, target = {4.0f, 0.0f, -1.0f};
    CMatrix4 view;
    view.LookAt(target, {0.0f, 1.0f, 0.0f}, eye);
    EXPECT_TRUE(VectorsNear(TransformedPoint(view, eye), {0.0f, 0.0f, 0.0f}, 1e-6f));
    const CVector3 seen = TransformedPoint(view, target);
    EXPECT_NEAR(seen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    // The target lies (3, -2, -4) from the eye, a distance of the root of 29, so it must be seen
    // at about z = -5.385.
    EXPECT_NEAR(seen.z, -target.Subtract(eye).Length(), 1e-5f);

    CVector3 dir = target.Subtract(eye);
    CMatrix4 along;
    along.LookAlong(dir, {0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(dir.Length(), 1.0f, 1e-6f);  // normalised in place
    // Only the nine rotation elements can agree: LookAlong is given no eye, so its position stays
    // zero while the view's does not.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        EXPECT_NEAR(along[i], view[i], 1e-6f);
    EXPECT_TRUE(VectorsNear(along.GetPosition(), {0.0f, 0.0f, 0.0f}, 0.0f));
}

TEST(MatrixTest, OrthonormalizeKeepsDirectionAndPosition)
{
    CMatrix4 m;
    m.BuildFromDirection({1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {3.0f, 4.0f, 5.0f});
    CMatrix4 drifted = m;
    // The drift touches the up and right rows only. The direction row is the one that
    // Orthonormalize keeps, so it must come back unchanged while the other two are squared up
    // against it.
    drifted[4] += 0.01f;
    drifted[0] *= 1.02f;
    drifted.Orthonormalize();
    EXPECT_TRUE(IsOrthonormalFrame(drifted, 1e-6f));
    EXPECT_TRUE(VectorsNear(drifted.GetRow(2), m.GetRow(2), 1e-6f));
    EXPECT_TRUE(VectorsNear(drifted.GetPosition(), {3.0f, 4.0f, 5.0f}, 0.0f));
}

TEST(MatrixTest, BoxTransformTakesTheBoundsOfTheTurnedCorners)
{
    CBox box;
    box.SetFromCorners({-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f});
    // A quarter turn about y swaps the half sizes 1 and 3 of x and z, and the shift by 10 then
    // gives x from 7 to 13. The turn also reverses an axis, so minimum and maximum have to be
    // found anew.
    CMatrix4 m = RotationMatrix(90.0, 0.0, 1.0, 0.0);
    m[12] = 10.0f;
    CBox out;
    box.TransformByMatrix(m, out);
    EXPECT_TRUE(VectorsNear(out.m_vMin, {7.0f, -2.0f, -1.0f}, 1e-6f));
    EXPECT_TRUE(VectorsNear(out.m_vMax, {13.0f, 2.0f, 1.0f}, 1e-6f));
}

} // namespace
