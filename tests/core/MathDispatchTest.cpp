/*
 * Checks the matrix and vector routines reached through CMathDispatch: product order, aliasing of
 * input and output, zero-length input, and agreement between single, array, float and double
 * forms. It then checks that the SSE set gives the plain set's results. The routine table is state
 * shared by the whole process, so a test that changes the set must put the plain one back, which
 * the fixture's TearDown does. Results that must be identical are compared with zero tolerance or
 * by their bytes; a small tolerance is used where two ways of computing a value may round
 * differently.
 */
#include "MathTestSupport.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{

// Rotation times scale with a translation written over elements 12 to 14. The scale differs on
// each axis, so swapping the factors would give a different matrix.
CMatrix4 SampleMatrix()
{
    CMatrix4 rotation = RotationMatrix(37.0, 1.0, 2.0, -0.5);
    CMatrix4 scale;
    CMathDispatch::Scale(&scale, 2.0, 0.5, 3.0);
    CMatrix4 m = Product(rotation, scale);
    m[12] = 4.0f;
    m[13] = -1.5f;
    m[14] = 7.25f;
    return m;
}

TEST(MathDispatchTest, ProductAppliesTheSecondMatrixFirstAndMayOverwriteItsInputs)
{
    const CMatrix4 a = SampleMatrix();
    CMatrix4 b;
    CMathDispatch::Translation(&b, 1.0, 2.0, 3.0);
    const CVector3 p = {0.5f, -2.0f, 1.0f};

    const CMatrix4 ba = Product(a, b);
    // Worked through: b moves p to (1.5, 0, 4) and a then transforms that point. The product does
    // both in one step and rounds differently, hence the tolerance.
    EXPECT_TRUE(VectorsNear(TransformedPoint(ba, p), TransformedPoint(a, TransformedPoint(b, p)), 1e-5f));

    CMatrix4 dst = a;  // dst = b · dst, as a node's world matrix is formed
    // The destination is also an input, so the routine must not overwrite an element it still has
    // to read. Zero tolerance demands the same result as with separate storage.
    CMathDispatch::Multiply(&dst, &dst, &b);
    EXPECT_TRUE(MatricesNear(dst, ba, 0.0f));

    CMatrix4 second = b;
    CMathDispatch::Multiply(&second, &a, &second);
    EXPECT_TRUE(MatricesNear(second, ba, 0.0f));

    CMatrix4 square = a;
    // The hardest aliasing case: both inputs and the output are one matrix.
    CMathDispatch::Multiply(&square, &square, &square);
    EXPECT_TRUE(MatricesNear(square, Product(a, a), 0.0f));
}

TEST(MathDispatchTest, RotationNormalisesTheAxisAndRefusesAZeroAxis)
{
    CMatrix4 m = IdentityMatrix;
    // The axis has length 2, so a missing normalisation would spoil the result. A quarter turn
    // about z takes x to y and y to -x, which puts 1 in m[1] and -1 in m[4].
    EXPECT_EQ(CMathDispatch::Rotation(&m, 90.0, 0.0, 0.0, 2.0), 1);
    EXPECT_NEAR(m[1], 1.0f, 1e-7f);
    EXPECT_NEAR(m[4], -1.0f, 1e-7f);
    // The cosine of 90 degrees comes out as a tiny non-zero number in floating point, so this
    // can't be an exact comparison.
    EXPECT_NEAR(m[0], 0.0f, 1e-7f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[15], 1.0f);

    CMatrix4 kept = SampleMatrix();
    const CMatrix4 before = kept;
    // A zero axis has no direction to normalise. The routine returns 0 and must leave the
    // destination as it was, so a caller keeps its previous matrix.
    EXPECT_EQ(CMathDispatch::Rotation(&kept, 45.0, 0.0, 0.0, 0.0), 0);
    EXPECT_TRUE(MatricesNear(kept, before, 0.0f));
    double d[16] = {};
    EXPECT_EQ(CMathDispatch::RotationD(d, 45.0, 0.0, 0.0, 0.0), 0);
}

TEST(MathDispatchTest, SingleAndArrayTransformsAgree)
{
    const CMatrix4 m = SampleMatrix();
    const CVector3 v = {1.5f, -0.25f, 2.0f};
    // The same x, y and z as v, with w = 0.5, so half of the translation is added.
    const float h[4] = {1.5f, -0.25f, 2.0f, 0.5f};

    CVector3 direction, point;
    CMathDispatch::TransformVector(&direction, &m, &v);
    CMathDispatch::TransformPoint(&point, &m, &v);
    float direction4[4], point4[4], homogeneous[4];
    CMathDispatch::TransformDirection4(direction4, &m, &v);
    CMathDispatch::TransformPoint4(point4, &m, &v);
    CMathDispatch::Transform4(homogeneous, &m, h);

    // A point counts as w = 1 and a direction as w = 0, so the two differ by exactly the
    // translation. The additions may happen in another order, hence the small tolerance.
    EXPECT_TRUE(VectorsNear(point, direction.Add(m.GetPosition()), 1e-6f));
    EXPECT_TRUE(VectorsNear({direction4[0], direction4[1], direction4[2]}, direction, 0.0f));
    EXPECT_TRUE(VectorsNear({point4[0], point4[1], point4[2]}, point, 0.0f));
    EXPECT_EQ(point4[3], 1.0f);  // affine: column 3 is (0, 0, 0, 1)
    EXPECT_EQ(direction4[3], 0.0f);

    // n = 1 equals the single routine.
    CVector3 one;
    float one4[4];
    CMathDispatch::TransformVectors(&one, &m, &v, 1);
    EXPECT_TRUE(VectorsNear(one, direction, 0.0f));
    CMathDispatch::TransformPoints(&one, &m, &v, 1);
    EXPECT_TRUE(VectorsNear(one, point, 0.0f));
    CMathDispatch::TransformDirections4(one4, &m, &v, 1);
    // memcmp is stricter than comparing values: it would even tell -0 from +0.
    EXPECT_EQ(std::memcmp(one4, direction4, sizeof one4), 0);
    CMathDispatch::TransformPoints4(one4, &m, &v, 1);
    EXPECT_EQ(std::memcmp(one4, point4, sizeof one4), 0);
    CMathDispatch::Transform4Array(one4, &m, h, 1);
    EXPECT_EQ(std::memcmp(one4, homogeneous, sizeof one4), 0);

    // n = 0 writes nothing.
    CVector3 untouched = {9.0f, 9.0f, 9.0f};
    float untouched4[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    CMathDispatch::TransformVectors(&untouched, &m, &v, 0);
    CMathDispatch::TransformPoints(&untouched, &m, &v, 0);
    CMathDispatch::TransformDirections4(untouched4, &m, &v, 0);
    CMathDispatch::TransformPoints4(untouched4, &m, &v, 0);
    CMathDispatch::Transform4Array(untouched4, &m, h, 0);
    EXPECT_TRUE(VectorsNear(untouched, {9.0f, 9.0f, 9.0f}, 0.0f));
    EXPECT_EQ(untouched4[0], 9.0f);
    EXPECT_EQ(untouched4[3], 9.0f);

    // In place.
    CVector3 inPlace[2] = {v, v};
    CMathDispatch::TransformPoints(inPlace, &m, inPlace, 2);
    EXPECT_TRUE(VectorsNear(inPlace[0], point, 0.0f));
    EXPECT_TRUE(VectorsNear(inPlace[1], point, 0.0f));
}

TEST(MathDispatchTest, DoubleFormsMatchTheFloatForms)
{
    const CMatrix4 m = SampleMatrix();
    double md[16];
    CMathDispatch::FloatToDouble(md, &m);
    CMatrix4 back;
    CMathDispatch::DoubleToFloat(&back, md);
    // Every float is exactly representable as a double, so the round trip must return the same
    // matrix.
    EXPECT_TRUE(MatricesNear(back, m, 0.0f));

    const CVector3 v = {1.5f, -0.25f, 2.0f};
    CVector3 f, d;
    CMathDispatch::TransformPoint(&f, &m, &v);
    CMathDispatch::TransformPointD(&d, md, &v);
    EXPECT_TRUE(VectorsNear(d, f, 1e-5f));
    CMathDispatch::TransformVector(&f, &m, &v);
    CMathDispatch::TransformVectorD(&d, md, &v);
    EXPECT_TRUE(VectorsNear(d, f, 1e-5f));

    double productD[16], copyD[16];
    // Three forms of the product: double to double, double inputs with a float result, and a float
    // matrix times a double one.
    CMathDispatch::MultiplyD(productD, md, md);
    CMatrix4 fromD, fromMixed;
    CMathDispatch::MultiplyDToF(&fromD, md, md);
    CMathDispatch::MultiplyFD(&fromMixed, &m, md);
    const CMatrix4 product = Product(m, m);
    // Entries of the square grow, and rounding errors with them: the scale alone turns the
    // translation's z of 7.25 into 21.75 before the rotation. The tolerance is wider for that
    // reason.
    EXPECT_TRUE(MatricesNear(fromD, product, 1e-4f));
    EXPECT_TRUE(MatricesNear(fromMixed, product, 1e-4f));
    CMathDispatch::CopyD(copyD, productD);
    EXPECT_EQ(std::memcmp(copyD, productD, sizeof copyD), 0);

    double identityD[16];
    CMathDispatch::IdentityD(identityD);
    CMathDispatch::DoubleToFloat(&back, identityD);
    EXPECT_TRUE(MatricesNear(back, IdentityMatrix, 0.0f));
}

TEST(MathDispatchTest, NormaliseWorksInPlaceAndLeavesAZeroVectorZero)
{
    CVector3 v = {3.0f, 0.0f, -4.0f};
    // The length is 5, giving (0.6, 0, -0.8). It must be computed before the first component is
    // overwritten, since input and output are the same vector.
    CMathDispatch::Normalize(&v, &v);
    EXPECT_TRUE(VectorsNear(v, {0.6f, 0.0f, -0.8f}, 1e-7f));

    CVector3 zero = {0.0f, 0.0f, 0.0f};
    CMathDispatch::Normalize(&zero, &zero);
    EXPECT_TRUE(VectorsNear(zero, {0.0f, 0.0f, 0.0f}, 0.0f));

    const CVector3 a = {1.0f, 0.0f, 0.0f}, b = {0.0f, 2.0f, 0.0f};
    CVector3 c;
    // The raw cross product is (0, 0, 2), so the expected result shows that it was normalised.
    CMathDispatch::CrossNormalized(&c, &a, &b);
    EXPECT_TRUE(VectorsNear(c, {0.0f, 0.0f, 1.0f}, 0.0f));
    CMathDispatch::CrossNormalized(&c, &a, &a);  // parallel: zero, not NaN
    EXPECT_TRUE(VectorsNear(c, {0.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_EQ(CMathDispatch::Length(&b), 2.0f);
    EXPECT_EQ(CMathDispatch::LengthSquared(&b), 4.0f);
    EXPECT_EQ(CMathDispatch::Dot(&a, &b), 0.0f);
}

// The processor sets replace eleven entries at most and must give the plain results.
class CMathDispatchSetTest : public ::testing::Test
{
protected:
    // GoogleTest calls this after a failed assertion or a skip in the test body too, so the SSE
    // set can't stay installed for later tests.
    void TearDown() override { CMathDispatch::UsePlain(); }

    // Output of one pass over the inputs. Array and single routines are kept apart because a set
    // has separate entries for them.
    struct SResults
    {
        std::vector<CVector3> aVectors, aPoints, aVectorsSingle, aPointsSingle;
        std::vector<float> aDirections4, aPoints4, aHomogeneous, aSingle4;
    };

    // Runs on whichever set is installed, so the caller selects it first. in4 must hold four
    // floats for each vector of in.
    static SResults Run(const CMatrix4& m, const std::vector<CVector3>& in, const std::vector<float>& in4)
    {
        const int n = int(in.size());
        SResults r;
        r.aVectors.resize(n);
        r.aPoints.resize(n);
        r.aVectorsSingle.resize(n);
        r.aPointsSingle.resize(n);
        r.aDirections4.resize(4 * n);
        r.aPoints4.resize(4 * n);
        r.aHomogeneous.resize(4 * n);
        // Twelve floats per input: direction at 12i, point at 12i + 4, homogeneous vector at 12i +
        // 8. For i = 2 these start at 24, 28 and 32.
        r.aSingle4.resize(12 * n);
        CMathDispatch::TransformVectors(r.aVectors.data(), &m, in.data(), n);
        CMathDispatch::TransformPoints(r.aPoints.data(), &m, in.data(), n);
        CMathDispatch::TransformDirections4(r.aDirections4.data(), &m, in.data(), n);
        CMathDispatch::TransformPoints4(r.aPoints4.data(), &m, in.data(), n);
        CMathDispatch::Transform4Array(r.aHomogeneous.data(), &m, in4.data(), n);
        for (int i = 0; i < n; ++i)
        {
            CMathDispatch::TransformVector(&r.aVectorsSingle[i], &m, &in[i]);
            CMathDispatch::TransformPoint(&r.aPointsSingle[i], &m, &in[i]);
            CMathDispatch::TransformDirection4(&r.aSingle4[12 * i], &m, &in[i]);
            CMathDispatch::TransformPoint4(&r.aSingle4[12 * i + 4], &m, &in[i]);
            CMathDispatch::Transform4(&r.aSingle4[12 * i + 8], &m, &in4[4 * i]);
        }
        return r;
    }
};

// Compares sizes first, so memcmp never reads past the shorter vector. T must have no padding,
// since padding bytes would be compared as well.
template <class T> bool SameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST_F(CMathDispatchSetTest, SSESetGivesThePlainResultsBitForBit)
{
    if (!HasSSE())
        GTEST_SKIP() << "no SSE on this processor";
    ASSERT_TRUE(CMathDispatch::UseSSE());

    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // 37 is 9 × 4 + 1, so a loop that takes four vectors at a time also has to handle a remainder.
    std::vector<CVector3> in(37);
    std::vector<float> in4(4 * in.size());
    for (auto& v : in)
        v.Set(value(generator), value(generator), value(generator));
    for (auto& f : in4)
        f = value(generator);

    for (int round = 0; round < 8; ++round)
    {
        // All the elements are random, so the last row isn't that of an affine matrix and a
        // routine that assumed so would be caught.
        CMatrix4 m;
        for (float& element : m.m_af)
            element = value(generator);

        // Both sets are installed anew in each round, because the previous round ended with SSE.
        CMathDispatch::UsePlain();
        const SResults plain = Run(m, in, in4);
        ASSERT_TRUE(CMathDispatch::UseSSE());
        const SResults sse = Run(m, in, in4);

        EXPECT_TRUE(SameBits(sse.aVectors, plain.aVectors));
        EXPECT_TRUE(SameBits(sse.aPoints, plain.aPoints));
        EXPECT_TRUE(SameBits(sse.aVectorsSingle, plain.aVectorsSingle));
        EXPECT_TRUE(SameBits(sse.aPointsSingle, plain.aPointsSingle));
        EXPECT_TRUE(SameBits(sse.aDirections4, plain.aDirections4));
        EXPECT_TRUE(SameBits(sse.aPoints4, plain.aPoints4));
        EXPECT_TRUE(SameBits(sse.aHomogeneous, plain.aHomogeneous));
        EXPECT_TRUE(SameBits(sse.aSingle4, plain.aSingle4));
    }

    // In place, as the plain routines allow.
    std::vector<CVector3> inPlace = in;
    // The SSE set is still installed from the last round. With the identity matrix each coordinate
    // is multiplied by 1 and gains only zeros, so the points must come back unchanged.
    CMathDispatch::TransformPoints(inPlace.data(), &IdentityMatrix, inPlace.data(), int(inPlace.size()));
    EXPECT_TRUE(SameBits(inPlace, in));
}

TEST_F(CMathDispatchSetTest, SelectionReportsWhatTheProcessorHasAndPlainIsRestored)
{
    // Taken before any selection, so these are the plain routines only if that set is installed
    // when the test starts.
    const auto plainPoint = CMathDispatch::TransformPoint;
    const auto plainNormalize = CMathDispatch::Normalize;

    EXPECT_FALSE(CMathDispatch::Use3DNow());  // no 3DNow! set in this build
    // A refused selection must leave the table unchanged.
    EXPECT_EQ(CMathDispatch::TransformPoint, plainPoint);

    EXPECT_EQ(CMathDispatch::SelectByProcessor(), HasSSE());
    // The entry must change exactly when the processor has SSE, so the return value can't disagree
    // with what was installed.
    EXPECT_EQ(CMathDispatch::TransformPoint != plainPoint, HasSSE() == 1);
    EXPECT_EQ(CMathDispatch::Normalize, plainNormalize);  // the SSE set keeps slot 36

    CMathDispatch::UsePlain();
    EXPECT_EQ(CMathDispatch::TransformPoint, plainPoint);
#if defined(__x86_64__)
    // Every 64-bit x86 processor has both.
    EXPECT_EQ(HasSSE(), 1);
    EXPECT_EQ(HasMMX(), 1);
#endif
}

} // namespace
