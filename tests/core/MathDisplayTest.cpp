/*
 * Uses OpenGL as the reference for the matrix builders and for the product. The fixture opens a
 * small window, fetches the legacy matrix functions at run time and keeps the model-view matrix
 * selected. Each check lets OpenGL build a matrix there, reads it back and compares it with the
 * one from CMathDispatch. The tests need a display, and the window must exist before any OpenGL
 * call.
 */
#include "MathTestSupport.h"

#include "TestSupport.h"
#include "platform/Window.h"

#include <GL/gl.h>

// The matrix builders and the product against the matrices OpenGL itself builds: equal element
// for element proves the layout and the product order are OpenGL's.
namespace
{

class CMathDisplayTest : public ::testing::Test
{
protected:
    // The order matters: library, then window, then functions. A failed assertion here skips the
    // test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
        ASSERT_TRUE(LoadGLLibrary(nullptr)) << CWindow::LastError();
        ASSERT_TRUE(m_window.Create("math", 32, 32, false, SGLPixelFormat {})) << CWindow::LastError();
        m_pMatrixMode = Get<void (*)(GLenum)>("glMatrixMode");
        m_pLoadIdentity = Get<void (*)()>("glLoadIdentity");
        m_pRotatef = Get<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
        m_pTranslatef = Get<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
        m_pScalef = Get<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
        m_pFrustum = Get<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glFrustum");
        m_pOrtho = Get<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
        m_pMultMatrixf = Get<void (*)(const GLfloat*)>("glMultMatrixf");
        m_pGetFloatv = Get<void (*)(GLenum, GLfloat*)>("glGetFloatv");
        // Stops here if a function wasn't found, rather than calling through a null pointer later.
        ASSERT_TRUE(m_pMatrixMode && m_pLoadIdentity && m_pRotatef && m_pTranslatef && m_pScalef && m_pFrustum &&
                    m_pOrtho && m_pMultMatrixf && m_pGetFloatv);
        // BuiltByGL reads the model-view matrix, so every later matrix call must act on that one,
        // the projection builders included.
        m_pMatrixMode(GL_MODELVIEW);
        m_pLoadIdentity();
    }

    // Undoes SetUp in reverse: the window goes while the library it uses is still loaded.
    void TearDown() override
    {
        m_window.Destroy();
        UnloadGLLibrary();
    }

    // The cast checks nothing, so T must match the function's real signature.
    template <class T> static T Get(const char* name) { return reinterpret_cast<T>(GetGLProcAddress(name)); }

    // The model-view matrix OpenGL built from identity with the calls of build.
    template <class F> CMatrix4 BuiltByGL(F build)
    {
        // OpenGL multiplies onto the current matrix. Starting from identity leaves only what build
        // adds, whatever ran before.
        m_pLoadIdentity();
        build();
        CMatrix4 m;
        // Writes sixteen floats, column by column, so m_af must have that layout for the
        // comparison to hold.
        m_pGetFloatv(GL_MODELVIEW_MATRIX, m.m_af);
        return m;
    }

    CWindow m_window;
    void (*m_pMatrixMode)(GLenum) = nullptr;
    void (*m_pLoadIdentity)() = nullptr;
    void (*m_pRotatef)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*m_pTranslatef)(GLfloat, GLfloat, GLfloat) = nullptr;
    void (*m_pScalef)(GLfloat, GLfloat, GLfloat) = nullptr;
    void (*m_pFrustum)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = nullptr;
    void (*m_pOrtho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = nullptr;
    void (*m_pMultMatrixf)(const GLfloat*) = nullptr;
    void (*m_pGetFloatv)(GLenum, GLfloat*) = nullptr;
};

TEST_F(CMathDisplayTest, BuildersEqualOpenGLsMatrices)
{
    struct SRotation
    {
        float fDegrees, fX, fY, fZ;
    };
    // The axes (0, 2, 0), (1, -2, 0.5) and (3, 3, 3) aren't unit length; glRotatef normalises its
    // axis, and Rotation has to do the same.
    const SRotation rotations[] = {{90, 0, 0, 1}, {-30, 1, 0, 0}, {45, 0, 2, 0}, {123.5f, 1, -2, 0.5f}, {7, 3, 3, 3}};
    for (const SRotation& r : rotations)
    {
        CMatrix4 ours = IdentityMatrix;
        ASSERT_EQ(CMathDispatch::Rotation(&ours, r.fDegrees, r.fX, r.fY, r.fZ), 1);
        EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pRotatef(r.fDegrees, r.fX, r.fY, r.fZ); }), 1e-6f))
            << "rotation " << r.fDegrees << " about " << r.fX << ", " << r.fY << ", " << r.fZ;
    }

    CMatrix4 ours;
    CMathDispatch::Translation(&ours, 1.5, -2.0, 0.25);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pTranslatef(1.5f, -2.0f, 0.25f); }), 1e-6f));
    // The same matrix is reused, so each builder must write all its elements: a translation left
    // in 12 to 14 would fail here.
    CMathDispatch::Scale(&ours, 2.0, 0.5, -3.0);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pScalef(2.0f, 0.5f, -3.0f); }), 1e-6f));

    // Left and right differ in size so that the off-centre term isn't zero: (0.6 - 0.4) / (0.6 +
    // 0.4) = 0.2 in element 8. A symmetric frustum would hide a wrong sign there.
    CMathDispatch::Frustum(&ours, -0.4, 0.6, -0.3, 0.3, 1.0, 5.0);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pFrustum(-0.4, 0.6, -0.3, 0.3, 1.0, 5.0); }), 1e-6f));
    CMathDispatch::Ortho(&ours, -2.0, 1.0, -1.0, 3.0, -1.0, 4.0);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pOrtho(-2.0, 1.0, -1.0, 3.0, -1.0, 4.0); }), 1e-6f));

    // The double forms build the same.
    double d[16];
    CMathDispatch::FrustumD(d, -0.4, 0.6, -0.3, 0.3, 1.0, 5.0);
    CMathDispatch::DoubleToFloat(&ours, d);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pFrustum(-0.4, 0.6, -0.3, 0.3, 1.0, 5.0); }), 1e-6f));
    CMathDispatch::RotationD(d, 123.5, 1, -2, 0.5);
    CMathDispatch::DoubleToFloat(&ours, d);
    EXPECT_TRUE(MatricesNear(ours, BuiltByGL([&] { m_pRotatef(123.5f, 1, -2, 0.5f); }), 1e-6f));
}

TEST_F(CMathDisplayTest, ProductEqualsMultiplyingByAThenB)
{
    // Values with few bits, so that every product and sum is exact whatever the order OpenGL
    // adds in: the comparison is then exact.
    const CMatrix4 a = {{0.5f, 1, -2, 0, 0.25f, -1, 0, 0.5f, 3, 0.75f, 1, 0, 2, -4, 0.5f, 1}};
    const CMatrix4 b = {{1, 0, 0.5f, 0, -0.5f, 2, 0, 0, 0, 0.25f, 1, 0, 1.5f, 2, -1, 1}};
    const CMatrix4 gl = BuiltByGL([&] {
        // glMultMatrixf multiplies on the right, so the result is a · b and b acts on a vertex
        // first.
        m_pMultMatrixf(a.m_af);
        m_pMultMatrixf(b.m_af);
    });
    EXPECT_TRUE(MatricesNear(Product(a, b), gl, 0.0f));
    // Element 0 already tells them apart: a · b gives 0.5 + 0 + 1.5 + 0 = 2, while b · a gives 0.5
    // - 0.5 = 0.
    EXPECT_FALSE(MatricesNear(Product(b, a), gl, 1e-3f));  // the order matters for these two

    // And a rotated, moved frame, as the engine forms world matrices.
    CMatrix4 rotation = RotationMatrix(33.0, 1.0, 1.0, 0.0), translation;
    CMathDispatch::Translation(&translation, 1.0, -2.0, 0.5);
    const CMatrix4 glFrame = BuiltByGL([&] {
        m_pMultMatrixf(rotation.m_af);
        m_pMultMatrixf(translation.m_af);
    });
    // The sines and cosines have no short binary form, so here the order of additions can change
    // the last bits and a tolerance is needed.
    EXPECT_TRUE(MatricesNear(Product(rotation, translation), glFrame, 1e-6f));
    // Now OpenGL builds both factors itself, which checks builders and product together.
    const CMatrix4 glCalls = BuiltByGL([&] {
        m_pRotatef(33.0f, 1.0f, 1.0f, 0.0f);
        m_pTranslatef(1.0f, -2.0f, 0.5f);
    });
    EXPECT_TRUE(MatricesNear(Product(rotation, translation), glCalls, 1e-6f));
}

} // namespace
