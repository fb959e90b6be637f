/*
 * Checks the render state cache, the viewport clear and the light list against a real OpenGL
 * context. Most tests follow one pattern: change something through the cache, count the calls that
 * go out, repeat the change to see that none do, then ask OpenGL what it holds. Each cache is lent
 * to a test engine's record before use. Reading or switching units directly goes past the cache,
 * so a test that does so must put back what the cache believes before using it again.
 */
#include "TestEngine.h"
#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/LightList.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"
#include "render/ViewFrustum.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

GLint Integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Texture environment belongs to a unit, so this answers for whichever unit is active at the call.
GLint TexEnv(GLenum name)
{
    GLint value = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
    return value;
}

// What OpenGL holds for the state word's features.
struct SStateReadBack
{
    // The flags say what is in effect, not which bits are set: in the state word a set low bit
    // turns depth test, depth write or fog off, but wireframe on.
    bool m_bDepthTest, m_bDepthWrite, m_bWireframe, m_bFog, m_bAlphaTest, m_bBlend;
    GLint m_iAlphaFunc;
    GLfloat m_fAlphaRef;
    GLint m_iBlendSource, m_iBlendDestination;

    static SStateReadBack Read()
    {
        SStateReadBack s;
        s.m_bDepthTest = glIsEnabled(GL_DEPTH_TEST);
        s.m_bDepthWrite = Integer(GL_DEPTH_WRITEMASK) == GL_TRUE;
        // OpenGL returns two values here, front and back faces, and wireframe counts only if both
        // are lines.
        GLint polygonMode[2];
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        s.m_bWireframe = polygonMode[0] == GL_LINE && polygonMode[1] == GL_LINE;
        s.m_bFog = glIsEnabled(GL_FOG);
        s.m_bAlphaTest = glIsEnabled(GL_ALPHA_TEST);
        s.m_bBlend = glIsEnabled(GL_BLEND);
        s.m_iAlphaFunc = Integer(GL_ALPHA_TEST_FUNC);
        glGetFloatv(GL_ALPHA_TEST_REF, &s.m_fAlphaRef);
        s.m_iBlendSource = Integer(GL_BLEND_SRC);
        s.m_iBlendDestination = Integer(GL_BLEND_DST);
        return s;
    }
};

class RenderStateCacheTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test makes GL calls without
    // a context.
    void SetUp() override { ASSERT_TRUE(m_Context.IsReady()); }

    // Being a member of the fixture, the context exists before a test makes its cache and outlives
    // it. The pixel positions read below assume this 64 x 48 size; 32, 24 is the centre.
    CGLTestContext m_Context {64, 48};
};

// The steps spell out the state word. The lowest four bits hold depth, wireframe and fog; the next
// four the alpha test, where 1 is above 0, 2 at least a quarter and 3 at least a half; the next
// four the blend source, 3 for source alpha and 5 for destination colour; the top four the
// destination, 1 for one and 6 for one minus source alpha.
TEST_F(RenderStateCacheTest, TheStateWordReachesOpenGLAndARepeatSendsNothing)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    struct SCase
    {
        const char* m_sName;
        // The mask picks the bits that the value replaces, with 0 standing for the whole word; the
        // forced bits are added on top of the result.
        int m_iForced, m_iValue, m_iMask;
        int m_iCalls;  // calls through the table for this step
        bool m_bDepthTest, m_bDepthWrite, m_bWireframe, m_bFog, m_bAlphaTest, m_bBlend;
        GLint m_iAlphaFunc;
        GLfloat m_fAlphaRef;
        GLint m_iBlendSource, m_iBlendDestination;
    };
    // Each step starts from the word the one before left.
    const std::vector<SCase> steps = {
        {"blend source alpha, one: enable and one factor call", 0, 0x1300, 0xFF00, 2,
         true, true, false, true, false, true, GL_ALWAYS, 0.0f, GL_SRC_ALPHA, GL_ONE},
        {"everything off but the blend", 0, 0x000F, 0x000F, 4,
         false, false, true, false, false, true, GL_ALWAYS, 0.0f, GL_SRC_ALPHA, GL_ONE},
        {"mask 0 replaces the whole word", 0, 0x10, 0, 7,
         true, true, false, true, true, false, GL_GREATER, 0.0f, GL_SRC_ALPHA, GL_ONE},
        {"alpha at least a quarter", 0, 0x20, 0xF0, 2,
         true, true, false, true, true, false, GL_GEQUAL, 0.25f, GL_SRC_ALPHA, GL_ONE},
        {"alpha at least a half, blend dst colour / one minus src alpha", 0, 0x6530, 0, 4,
         true, true, false, true, true, true, GL_GEQUAL, 0.5f, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {"alpha codes above 0x30 change nothing", 0, 0x6540, 0, 0,
         true, true, false, true, true, true, GL_GEQUAL, 0.5f, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {"forced wireframe stays on", 4, 0, 0, 3,
         true, true, true, true, false, false, GL_GEQUAL, 0.5f, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {"bits above 15 have no effect", 4, 0x10004, 0, 0,
         true, true, true, true, false, false, GL_GEQUAL, 0.5f, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
    };
    // The third step shows how the counts come about. The word goes from 0x130F to 0x0010, so four
    // calls restore depth test, depth write, fill mode and fog, one turns the blend off and two
    // set the alpha test and its function: seven. The order of the steps matters, as each count
    // depends on the word before it.
    for (const SCase& step : steps)
    {
        SCOPED_TRACE(step.m_sName);
        cache.m_iForcedStateBits = step.m_iForced;
        {
            // The counter covers just the SetState calls; its scope closes before the state is
            // read back.
            CGLCallCounter counter;
            cache.SetState(step.m_iValue, step.m_iMask);
            EXPECT_EQ(counter.Total(), step.m_iCalls);
            counter.Reset();
            cache.SetState(step.m_iValue, step.m_iMask);
            EXPECT_EQ(counter.Total(), 0) << "a repeated state sends nothing";
        }
        const SStateReadBack gl = SStateReadBack::Read();
        EXPECT_EQ(gl.m_bDepthTest, step.m_bDepthTest);
        EXPECT_EQ(gl.m_bDepthWrite, step.m_bDepthWrite);
        EXPECT_EQ(gl.m_bWireframe, step.m_bWireframe);
        EXPECT_EQ(gl.m_bFog, step.m_bFog);
        EXPECT_EQ(gl.m_bAlphaTest, step.m_bAlphaTest);
        EXPECT_EQ(gl.m_bBlend, step.m_bBlend);
        // With the test off, the function and reference have no effect, so they are compared only
        // when it is on. The same goes for the blend factors.
        if (step.m_bAlphaTest)
        {
            EXPECT_EQ(gl.m_iAlphaFunc, step.m_iAlphaFunc);
            EXPECT_FLOAT_EQ(gl.m_fAlphaRef, step.m_fAlphaRef);
        }
        if (step.m_bBlend)
        {
            EXPECT_EQ(gl.m_iBlendSource, step.m_iBlendSource);
            EXPECT_EQ(gl.m_iBlendDestination, step.m_iBlendDestination);
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Changes are made on unit 2 as well as in the shared state, so that a Reset which only looked
// after the active or the first unit would be caught.
TEST_F(RenderStateCacheTest, ResetPutsEveryUnitBackAndIsSeenInOpenGL)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    // The loop below reads units 0 to 3 and unit 3 is selected later, so fewer than four would
    // make the rest meaningless.
    ASSERT_GE(GLCaps.nTextureUnits, 4);
    GLuint textures[2];
    glGenTextures(2, textures);
    ASSERT_TRUE(cache.SelectTextureUnit(2));
    cache.BindTexture2D(int(textures[0]));
    cache.SetTexGen(GL_OBJECT_LINEAR, 7);
    cache.SetState(0x6537, 0);
    cache.SetCullMode(1);
    cache.SetShadeModel(1);

    cache.Reset();
    EXPECT_EQ(cache.GetActiveTextureUnit(), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    EXPECT_EQ(Integer(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    for (int unit = 0; unit < 4; ++unit)
    {
        SCOPED_TRACE(unit);
        // Units are switched directly here because selecting them through the cache would alter
        // the state under test.
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_EQ(TexEnv(GL_TEXTURE_ENV_MODE), GL_MODULATE);
        EXPECT_EQ(cache.GetBoundTexture(unit), -1);
    }
    // Back to unit 0, which the cache still takes to be active. Left on unit 3, later calls
    // through the cache could act on the wrong unit.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    const SStateReadBack gl = SStateReadBack::Read();
    EXPECT_TRUE(gl.m_bDepthTest && gl.m_bDepthWrite && gl.m_bFog);
    EXPECT_FALSE(gl.m_bBlend || gl.m_bAlphaTest || gl.m_bWireframe);

    // Units, bindings and their repeats.
    ASSERT_TRUE(cache.SelectTextureUnit(3));
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE3_ARB);
    EXPECT_EQ(Integer(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE3_ARB);
    cache.BindTexture2D(int(textures[1]));
    // Binding a texture also enables texturing on the unit, and binding -1 further down disables
    // it, so callers don't toggle GL_TEXTURE_2D themselves.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(textures[1]));
    {
        CGLCallCounter counter;
        EXPECT_TRUE(cache.SelectTextureUnit(3));
        cache.BindTexture2D(int(textures[1]));
        EXPECT_EQ(counter.Total(), 0);
    }
    // Units 0 to 3 are on offer. An index outside them is refused and the active unit stays at 3.
    EXPECT_FALSE(cache.SelectTextureUnit(4));
    EXPECT_FALSE(cache.SelectTextureUnit(-1));
    EXPECT_EQ(cache.GetActiveTextureUnit(), 3);
    cache.BindTexture2D(-1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDeleteTextures(2, textures);
}

TEST_F(RenderStateCacheTest, WithoutMultitextureNoUnitCanBeSelected)
{
    // Set before the cache is made, so it never sees multitexture as present. Even unit 0 is then
    // refused, and callers must be ready for false.
    GLCaps.bMultitexture = 0;
    GLCaps.nTextureUnits = 0;
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    EXPECT_FALSE(cache.SelectTextureUnit(0));
    EXPECT_FALSE(cache.SelectTextureUnit(1));
}

// A front-facing (counter-clockwise) square over the whole view, drawn in white on black.
bool SquareIsDrawn()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-2, -2, -10);
    glVertex3f(2, -2, -10);
    glVertex3f(2, 2, -10);
    glVertex3f(-2, 2, -10);
    glEnd();
    unsigned char rgb[3];
    ReadPixelRGB(32, 24, rgb);
    return rgb[0] == 255;
}

// Mode 1 culls back faces, mode 2 front faces and mode 3 none; the mirror flag swaps the first
// two. Only the culling sense changes here, the camera's view is not reflected, so the same square
// disappears under mode 1 once the flag is set.
TEST_F(RenderStateCacheTest, MirrorThenCullModeOneCullsFrontFaces)
{
    CViewFrustum camera;
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    cache.m_pCurrentCamera = &camera;
    // Reset comes after the camera is set, so that the square is drawn through that camera.
    cache.Reset();
    cache.SetFogColor(0, 0, 0);
    cache.ForceFogOff();

    cache.SetCullMode(1);
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(SquareIsDrawn());

    // Changing the mirror flag drops culling to mode 3. The caller has to ask for its mode again,
    // and that request is then sent with the swapped face.
    cache.SetMirror(true);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(cache.GetCullMode(), 3);
    cache.SetCullMode(1);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_FALSE(SquareIsDrawn());

    cache.SetCullMode(2);
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(SquareIsDrawn());
    cache.SetMirror(false);
    cache.SetCullMode(2);
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    cache.SetCullMode(3);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// In a combine word the low 16 bits hold the sources and the high 16 the operands, one nibble per
// argument with the first lowest. In 0x21213625 the sources are 5 texture, 2 previous, 6 texture 0
// and 3 constant; the operands 1, 2, 1, 2 alternate between colour and one minus colour. The alpha
// word 0x00030002 holds one source, previous, and one operand, source alpha.
TEST_F(RenderStateCacheTest, CombinersTexGenAndFogAreSentOnlyWhenTheyChange)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    ASSERT_TRUE(cache.SelectTextureUnit(1));

    // Plain combine: the fourth source and operand are kept back.
    {
        CGLCallCounter counter;
        cache.SetTexCombine(GL_COMBINE_EXT, GL_MODULATE, 0x21213625, GL_REPLACE, 0x00030002);
        // env, rgb combine, alpha combine, 3 sources + 3 operands, 1 source + 1 operand
        EXPECT_EQ(counter.Count("glTexEnvi"), 3 + 6 + 2);
        counter.Reset();
        cache.SetTexCombine(GL_COMBINE_EXT, GL_MODULATE, 0x21213625, GL_REPLACE, 0x00030002);
        EXPECT_EQ(counter.Total(), 0);
    }
    EXPECT_EQ(TexEnv(GL_TEXTURE_ENV_MODE), GL_COMBINE_EXT);
    EXPECT_EQ(TexEnv(GL_COMBINE_RGB_EXT), GL_MODULATE);
    EXPECT_EQ(TexEnv(GL_SOURCE0_RGB_EXT), GL_TEXTURE);
    EXPECT_EQ(TexEnv(GL_SOURCE1_RGB_EXT), GL_PREVIOUS_EXT);
    EXPECT_EQ(TexEnv(GL_SOURCE2_RGB_EXT), GL_TEXTURE0_ARB);
    EXPECT_EQ(TexEnv(GL_OPERAND0_RGB_EXT), GL_SRC_COLOR);
    EXPECT_EQ(TexEnv(GL_OPERAND1_RGB_EXT), GL_ONE_MINUS_SRC_COLOR);
    EXPECT_EQ(TexEnv(GL_OPERAND2_RGB_EXT), GL_SRC_COLOR);
    EXPECT_EQ(TexEnv(GL_SOURCE0_ALPHA_EXT), GL_PREVIOUS_EXT);
    EXPECT_EQ(TexEnv(GL_OPERAND0_ALPHA_EXT), GL_SRC_ALPHA);
    EXPECT_EQ(TexEnv(GL_COMBINE_ALPHA_EXT), GL_REPLACE);

    // Combine4: the fourth source and operand go too; unchanged nibbles do not.
    {
        CGLCallCounter counter;
        // The words are the same as before, so the four calls are the mode, the new colour
        // function, and the fourth source and operand. These last two must not have been
        // remembered as sent while plain combine held them back.
        cache.SetTexCombine(GL_COMBINE4_NV, GL_ADD, 0x21213625, GL_REPLACE, 0x00030002);
        EXPECT_EQ(counter.Count("glTexEnvi"), 1 + 1 + 2);
    }
    EXPECT_EQ(TexEnv(GL_SOURCE3_RGB_NV), GL_CONSTANT_EXT);
    EXPECT_EQ(TexEnv(GL_OPERAND3_RGB_NV), GL_ONE_MINUS_SRC_COLOR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Object-linear generation of S, T and R with the identity as planes.
    cache.SetTexGen(GL_OBJECT_LINEAR, 7);
    // The 7 is a bit per coordinate: S, T and R are switched on and Q, the fourth, stays off.
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S) && glIsEnabled(GL_TEXTURE_GEN_T) && glIsEnabled(GL_TEXTURE_GEN_R));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_Q));
    GLint mode = 0;
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_OBJECT_LINEAR);
    GLfloat plane[4];
    glGetTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
    EXPECT_EQ(std::vector<float>(plane, plane + 4), (std::vector<float> {0, 1, 0, 0}));
    cache.SetTexGen(0, 0, nullptr, false);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S) || glIsEnabled(GL_TEXTURE_GEN_T) || glIsEnabled(GL_TEXTURE_GEN_R));

    // Fog parameters, and fog forced off whatever the word says.
    {
        // Each of the four values differs from what the cache holds, so each costs one call; the
        // repeat costs none.
        CGLCallCounter counter;
        cache.SetFogStart(10.0f);
        cache.SetFogEnd(500.0f);
        cache.SetFogMode(GL_EXP);
        cache.SetFogDensity(0.5f);
        EXPECT_EQ(counter.Total(), 4);
        counter.Reset();
        cache.SetFogStart(10.0f);
        cache.SetFogEnd(500.0f);
        cache.SetFogMode(GL_EXP);
        cache.SetFogDensity(0.5f);
        EXPECT_EQ(counter.Total(), 0);
    }
    GLfloat fogEnd = 0;
    glGetFloatv(GL_FOG_END, &fogEnd);
    EXPECT_EQ(fogEnd, 500.0f);
    EXPECT_EQ(Integer(GL_FOG_MODE), GL_EXP);
    // The fog colour becomes the clear colour too, with alpha 0, so the background matches distant
    // fogged objects.
    cache.SetFogColor(0.2f, 0.4f, 0.6f);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<float>(clear, clear + 4), (std::vector<float> {0.2f, 0.4f, 0.6f, 0.0f}));

    EXPECT_TRUE(glIsEnabled(GL_FOG));
    cache.ForceFogOff();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // Bit 8 means fog off. Setting and then clearing it would normally bring fog back, but the
    // forced state wins until RefreshFog lifts it and applies what the word asks for.
    cache.SetState(8, 8);
    cache.SetState(0, 8);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    cache.RefreshFog();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
}

// A new cache already has less-or-equal in place, so asking for it sends nothing, and asking twice
// for another function sends one call.
TEST_F(RenderStateCacheTest, TheDepthFunctionIsSentOnlyWhenItChangesAndAResetRestoresLessOrEqual)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    {
        CGLCallCounter counter;
        cache.SetDepthFunc(GL_LEQUAL);
        EXPECT_EQ(counter.Total(), 0);
        cache.SetDepthFunc(GL_ALWAYS);
        cache.SetDepthFunc(GL_ALWAYS);
        EXPECT_EQ(counter.Count("glDepthFunc"), 1);
    }
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_ALWAYS);
    cache.Reset();
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
}

// A view's clear: its rectangle filled whatever the depth buffer holds, at the depth asked for,
// and the depth test back to what the cache knows.
TEST_F(RenderStateCacheTest, ClearViewportFillsTheViewportAtItsDepthWhateverTheDepthTest)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    // Depth 0 is the nearest possible value. With the usual less-or-equal test the fill would be
    // rejected at every pixel, so its colour can only appear if ClearViewport gets round the depth
    // test.
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear depth is put back to its default, so later clears do not inherit the 0.
    glClearDepth(1.0);

    // The view covers columns 16 to 47, so the pixel at 32 lies inside and the one at 8 must keep
    // the red.
    SetRenderViewport(16, 0, 32, 48);
    ClearViewport(0.2f, 0.4f, 0.6f, 0.9999f);
    glFinish();
    unsigned char inside[3], outside[3];
    ReadPixelRGB(32, 24, inside);
    ReadPixelRGB(8, 24, outside);
    EXPECT_EQ(std::vector<int>(inside, inside + 3), (std::vector<int> {51, 102, 153}));
    EXPECT_EQ(std::vector<int>(outside, outside + 3), (std::vector<int> {255, 0, 0}));
    GLfloat depth = 0.0f;
    glReadPixels(32, 24, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // The depth asked for is in the -1 to 1 range and lands in the buffer as (0.9999 + 1) / 2 =
    // 0.99995.
    EXPECT_NEAR(depth, 0.99995f, 1e-5f);

    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    // OpenGL is back at less-or-equal, and the silent call shows that the cache agrees. If the two
    // differed, a later SetDepthFunc could be skipped wrongly.
    CGLCallCounter counter;
    cache.SetDepthFunc(GL_LEQUAL);
    EXPECT_EQ(counter.Total(), 0);
}

TEST_F(RenderStateCacheTest, ApplyCameraLoadsTheCameraOrTheFixedFrustum)
{
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    // No camera is set yet, so the fixed frustum is loaded, 12 by 9 at a near distance of 100.
    cache.ApplyCamera();
    CMatrix4 expected;
    CMathDispatch::Frustum(&expected, -6, 6, -4.5, 4.5, 100, 40000);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expected[i], 1e-6f) << i;

    CViewFrustum camera;
    camera.LookAt({0, 0, 1}, {0, 1, 0}, {3, 5, 7});
    // With the mirror enabled the camera's current view matrix is the one to be loaded, and clip
    // plane 0 is switched on. Disabling the mirror reaches OpenGL only at the next ApplyCamera.
    camera.SetReflectionPlane(0, 1, 0, 0);
    camera.EnableMirror();
    cache.m_pCurrentCamera = &camera;
    cache.ApplyCamera();
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(modelview[i], camera.GetCurrentViewMatrix()[i], 1e-5f) << i;
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
    camera.DisableMirror();
    cache.ApplyCamera();
    EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0));
}

TEST_F(RenderStateCacheTest, TheProjectorCastsItsTextureOverTheScene)
{
    // A 2 x 2 texture: red, green along the bottom row, blue, black along the top.
    const unsigned char texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Each row is 2 x 3 = 6 bytes with no padding; the default alignment of 4 would look for the
    // second row at byte 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    // Nearest filtering keeps each quarter of the view a flat colour. The minifying filter must be
    // changed in any case: the default one needs mipmaps, and this texture has a single level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);

    // The projector stands where the camera stands, so the texture covers the view exactly.
    CViewFrustum camera;
    camera.LookAt({0, 0, 1}, {0, 1, 0}, {1, 2, 3});
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);
    cache.m_pCurrentCamera = &camera;
    // The projector is set and enabled before Reset, which then puts it in place. It takes unit 0,
    // so the base unit for everything else becomes 1.
    cache.SetProjector(&camera, int(texture), false);
    cache.EnableProjector();
    cache.Reset();
    EXPECT_TRUE(cache.IsProjectorActive());
    EXPECT_EQ(cache.GetBaseTextureUnit(), 1);
    cache.ForceFogOff();

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    glVertex3f(-9, -9, -7);
    glVertex3f(11, -9, -7);
    glVertex3f(11, 11, -7);
    glVertex3f(-9, 11, -7);
    glEnd();
    // texture x white + white x 0.4
    const struct
    {
        // The samples are the centres of the four quarters, with y counted from the bottom as the
        // texture rows are. White x 0.4 adds 102 to each channel: the red quarter gives 255 + 102,
        // held at 255, then 102 and 102, and the black quarter 102 throughout.
        int m_iX, m_iY;
        unsigned char m_aRGB[3];
    } expected[] = {{16, 12, {255, 102, 102}}, {48, 12, {102, 255, 102}}, {16, 36, {102, 102, 255}}, {48, 36, {102, 102, 102}}};
    for (const auto& pixel : expected)
    {
        unsigned char rgb[3];
        ReadPixelRGB(pixel.m_iX, pixel.m_iY, rgb);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgb[c], pixel.m_aRGB[c], 2) << pixel.m_iX << "," << pixel.m_iY << " channel " << c;
    }

    // Everything else moves one unit up, and unit 1 modulates whatever it is asked.
    ASSERT_TRUE(cache.SelectTextureUnit(0));
    // The caller asked for unit 0 and got unit 1, so code that selects units need not know whether
    // a projector is active.
    EXPECT_EQ(cache.GetActiveTextureUnit(), 1);
    {
        CGLCallCounter counter;
        // One call does go out, but it carries GL_MODULATE instead of the mode asked for;
        // replacing would wipe out the projected texture from unit 0.
        cache.SetTexEnvMode(GL_REPLACE);
        EXPECT_EQ(counter.Count("glTexEnvi"), 1);
    }
    EXPECT_EQ(TexEnv(GL_TEXTURE_ENV_MODE), GL_MODULATE);

    cache.DisableProjector();
    EXPECT_FALSE(cache.IsProjectorActive());
    EXPECT_EQ(cache.GetBaseTextureUnit(), 0);
    // Selected directly, because the readback must look at the unit the projector has just given
    // up.
    glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDeleteTextures(1, &texture);
}

// An empty list falls back to one white directional light. With six lights in the list only the
// first four reach OpenGL, and light 4 stays off.
TEST_F(RenderStateCacheTest, LightListUploadsAtMostFourLights)
{
    auto lightColour = [](int i) {
        GLfloat colour[4];
        glGetLightfv(GL_LIGHT0 + i, GL_DIFFUSE, colour);
        return std::vector<float>(colour, colour + 4);
    };
    auto lightPosition = [](int i) {
        GLfloat position[4];
        glGetLightfv(GL_LIGHT0 + i, GL_POSITION, position);
        return std::vector<float>(position, position + 4);
    };
    // OpenGL transforms a light's position by the modelview matrix when it is set, so the identity
    // is needed for the positions to read back as given.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    CLightList lights;
    // Lights 1 to 3 are switched on beforehand, so that Apply has to turn off those it does not
    // use.
    for (int i = 1; i < 4; ++i)
        glEnable(GL_LIGHT0 + i);
    lights.Apply();
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(lightPosition(0), (std::vector<float> {1, 1, 1, 0}));
    EXPECT_EQ(lightColour(0), (std::vector<float> {1, 1, 1, 1}));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;

    // The false makes the light positional, seen as the 1 in the fourth component; the fallback
    // light had 0 there, a direction.
    lights.SetLight(0, {0, 10, 0}, {0.5f, 0.25f, 0}, false);
    lights.Apply();
    EXPECT_EQ(lightPosition(0), (std::vector<float> {0, 10, 0, 1}));
    EXPECT_EQ(lightColour(0), (std::vector<float> {0.5f, 0.25f, 0, 1}));

    // Five lights join the one at index 0, so light 3 is the one added with i = 3: x is 3 and red
    // is 0.3, and its ambient colour is the same as its own.
    for (int i = 1; i < 6; ++i)
        lights.AddLight(float(i), 0, 0, 1, {0.1f * float(i), 0, 0});
    lights.Apply();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i)) << i;
    EXPECT_FALSE(glIsEnabled(GL_LIGHT4));
    EXPECT_EQ(lightPosition(3), (std::vector<float> {3, 0, 0, 1}));
    GLfloat ambient[4];
    glGetLightfv(GL_LIGHT3, GL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(ambient[0], 0.3f);
    // Apply sets up the lights only; lighting itself is left for the drawing code to enable.
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

} // namespace
