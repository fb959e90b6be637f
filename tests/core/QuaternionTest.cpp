#include "MathTestSupport.h"

namespace
{

::testing::AssertionResult QuaternionsNear(const CQuaternion& a, const CQuaternion& b, float tolerance)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance &&
        std::fabs(a.w - b.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") expected ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Rotations that take each branch of FromMatrix: positive trace and each largest diagonal.
std::vector<CQuaternion> SampleRotations()
{
    std::vector<CQuaternion> rotations;
    CQuaternion q;
    rotations.push_back(q.FromAngleY(0.7f));
    rotations.push_back(q.FromAngleX(3.0f));
    rotations.push_back(q.FromAngleY(-3.0f));
    rotations.push_back(q.FromAngleZ(2.9f));
    const CVector3 axis = CVector3 {1.0f, -2.0f, 0.5f}.Scale(1.0f / CVector3 {1.0f, -2.0f, 0.5f}.Length());
    rotations.push_back(q.FromAxisAngle(axis, 2.0f));
    return rotations;
}

TEST(QuaternionTest, MatrixConversionsUseOppositeConventions)
{
    for (const CQuaternion& q : SampleRotations())
    {
        CMatrix4 m = RotationMatrix(11.0, 1.0, 1.0, 1.0);  // position and rotation overwritten
        m[12] = 9.0f;
        q.ToMatrix(m);
        EXPECT_TRUE(VectorsNear(m.GetPosition(), {0.0f, 0.0f, 0.0f}, 0.0f));
        EXPECT_EQ(m[15], 1.0f);

        CQuaternion back;
        back.FromMatrix(m);
        const CQuaternion conjugate = {-q.x, -q.y, -q.z, q.w};
        const CQuaternion negated = {q.x, q.y, q.z, -q.w};
        EXPECT_TRUE(QuaternionsNear(back, conjugate, 1e-6f) || QuaternionsNear(back, negated, 1e-6f))
            << back.x << " " << back.y << " " << back.z << " " << back.w;

        CMatrix4 again;
        back.ToMatrix(again);
        CMatrix4 transposed;
        transposed.SetTransposed(m);
        transposed[3] = transposed[7] = transposed[11] = 0.0f;
        transposed[12] = transposed[13] = transposed[14] = 0.0f;
        EXPECT_TRUE(MatricesNear(again, transposed, 1e-6f));
    }
}

TEST(QuaternionTest, AngleBuildersMatchTheRotationMatrices)
{
    CQuaternion q;
    CMatrix4 m;
    q.FromAngleZ(float(M_PI / 2)).ToMatrix(m);
    // ToMatrix turns the other way round from the table's rotation of the same angle.
    EXPECT_TRUE(MatricesNear(m, RotationMatrix(-90.0, 0.0, 0.0, 1.0), 1e-6f));
}

TEST(QuaternionTest, SlerpTakesTheShorterArc)
{
    CQuaternion a, b, out;
    a.FromAngleY(0.0f);
    b.FromAngleY(1.0f);
    EXPECT_TRUE(QuaternionsNear(a.Slerp(out, b, 0.5f, 0), CQuaternion().FromAngleY(0.5f), 1e-6f));
    EXPECT_TRUE(QuaternionsNear(a.Slerp(out, b, 0.0f, 0), a, 1e-6f));
    EXPECT_TRUE(QuaternionsNear(a.Slerp(out, b, 1.0f, 0), b, 1e-6f));

    // -b is the same rotation: the midpoint is the same rotation as well.
    const CQuaternion minusB = {-b.x, -b.y, -b.z, -b.w};
    EXPECT_TRUE(QuaternionsNear(a.Slerp(out, minusB, 0.5f, 0), CQuaternion().FromAngleY(0.5f), 1e-6f));

    // q to -q stays q for every t.
    const CQuaternion q = SampleRotations()[4];
    const CQuaternion minusQ = {-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_TRUE(QuaternionsNear(q.Slerp(out, minusQ, t, 0), q, 1e-6f)) << "t = " << t;

    // out may be the quaternion itself.
    CQuaternion self = a;
    self.Slerp(self, b, 0.5f, 0);
    EXPECT_TRUE(QuaternionsNear(self, CQuaternion().FromAngleY(0.5f), 1e-6f));
}

TEST(QuaternionTest, InterpolateKeepsTheLongArc)
{
    CQuaternion a, b, out;
    a.FromAngleY(0.0f);
    b.FromAngleY(1.0f);
    EXPECT_TRUE(QuaternionsNear(a.Interpolate(out, b, 0.5f, 0), CQuaternion().FromAngleY(0.5f), 1e-6f));

    // Towards -b it goes the long way round, through the angle 0.5 + pi on the other side.
    const CQuaternion minusB = {-b.x, -b.y, -b.z, -b.w};
    a.Interpolate(out, minusB, 0.5f, 0);
    EXPECT_NEAR(std::fabs(out.y), std::fabs(std::sin((1.0f + 2.0f * float(M_PI)) / 4.0f)), 1e-6f);

    // Between q and -q the linear blend passes through zero.
    const CQuaternion q = SampleRotations()[4];
    const CQuaternion minusQ = {-q.x, -q.y, -q.z, -q.w};
    EXPECT_TRUE(QuaternionsNear(q.Interpolate(out, minusQ, 0.5f, 0), {0.0f, 0.0f, 0.0f, 0.0f}, 1e-7f));

    // One extra spin adds half a turn of the quaternion: a full turn of the rotation.
    a.Interpolate(out, b, 0.5f, 1);
    CQuaternion expected;
    expected.FromAngleY(0.5f + float(M_PI));
    EXPECT_TRUE(QuaternionsNear(out, expected, 1e-5f));
}

} // namespace
