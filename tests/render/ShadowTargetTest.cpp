#include "GLTestContext.h"
#include "TestEngine.h"
#include "TestSupport.h"

#include "render/GLCalls.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"
#include "render/ShadowTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The shadow-map target on a framebuffer object: depth drawn into it, read back from it and from
// the depth texture it is copied into, and the target made again after a new context.
namespace
{
class CShadowTargetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        if (!GLCaps.bPBufferARB || !GLCaps.bDepthTextureSGIX)
            GTEST_SKIP() << "the driver has no framebuffer objects or depth textures";
        m_pCache = std::make_unique<CRenderStateCache>();
        m_Engine->m_RenderStateCache.Lend(m_pCache.get());
        CreateSceneManagers(*m_Engine);
    }

    // A quad over the left half of the target at eye depth z (orthographic -1 to 1: window depth
    // 0.5 - z / 2).
    static void DrawLeftHalfAt(float z)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        glVertex3f(-1.0f, -1.0f, z);
        glVertex3f(0.0f, -1.0f, z);
        glVertex3f(0.0f, 1.0f, z);
        glVertex3f(-1.0f, 1.0f, z);
        glEnd();
    }

    static float DepthAt(int x, int y)
    {
        GLfloat depth = -1.0f;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {64, 64};
    CTestEngine m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
};

TEST_F(CShadowTargetTest, ADepthPassLandsInTheTargetAndItsCopy)
{
    ASSERT_TRUE(BeginShadowTarget());
    CShadowTarget* target = CShadowTarget::Instance();
    ASSERT_NE(target->GetFramebuffer(), 0u);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[2], 1022);
    ClearShadowDepth();
    DrawLeftHalfAt(-0.5f);
    EXPECT_NEAR(DepthAt(256, 512), 0.75f, 1e-3f);
    EXPECT_NEAR(DepthAt(768, 512), 1.0f, 1e-6f);
    // The border texel is outside the viewport: never drawn.
    EXPECT_NEAR(DepthAt(0, 512), 1.0f, 1e-6f);

    const uint32_t texture = CreateShadowDepthTexture();
    ASSERT_NE(texture, 0u);
    CopyShadowDepthToTexture(texture);
    EndShadowTarget(64, 64);
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);

    std::vector<GLfloat> depths(size_t(CShadowTarget::Size) * CShadowTarget::Size);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    EXPECT_NEAR(depths[512 * 1024 + 256], 0.75f, 1e-3f);
    EXPECT_NEAR(depths[512 * 1024 + 768], 1.0f, 1e-6f);
    GLint compare = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, &compare);
    EXPECT_EQ(compare, GL_COMPARE_R_TO_TEXTURE_ARB);
    DeleteTexture(texture);
}

TEST_F(CShadowTargetTest, ANewContextGetsANewTarget)
{
    ASSERT_TRUE(BeginShadowTarget());
    EndShadowTarget(64, 64);
    const uint32_t first = CShadowTarget::Instance()->GetFramebuffer();
    // A context made again (what the video device does on a mode change) sets up its extensions.
    SetupExtensions();
    ASSERT_TRUE(BeginShadowTarget());
    EXPECT_NE(CShadowTarget::Instance()->GetFramebuffer(), first);
    ClearShadowDepth();
    DrawLeftHalfAt(0.0f);
    EXPECT_NEAR(DepthAt(256, 512), 0.5f, 1e-3f);
    EndShadowTarget(64, 64);
}
// A driver that refuses the target now (out of memory, say) may not refuse it at the next frame:
// the target is tried again once a frame, and the refusal is logged once. It was never tried again
// once refused.
GLenum g_eRefusal = 0;
int g_iStatusChecks = 0;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC g_pRealCheckStatus = nullptr;

GLenum CheckStatusRefusing(GLenum target)
{
    ++g_iStatusChecks;
    const GLenum status = g_pRealCheckStatus(target);
    return g_eRefusal ? g_eRefusal : status;
}

TEST_F(CShadowTargetTest, ATargetTheDriverRefusedIsTriedAgainOnceAFrame)
{
    g_pRealCheckStatus = g_GLFunctions.glCheckFramebufferStatusEXT;
    g_GLFunctions.glCheckFramebufferStatusEXT = &CheckStatusRefusing;
    g_eRefusal = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
    g_iStatusChecks = 0;
    const std::string refusal = "shadow target creation error: framebuffer incomplete (0x8cdd)\n";

    BeginFrame();
    EXPECT_FALSE(BeginShadowTarget());
    EXPECT_FALSE(BeginShadowTarget());
    EXPECT_EQ(g_iStatusChecks, 1) << "tried once in a frame";
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
    BeginFrame();
    EXPECT_FALSE(BeginShadowTarget());
    EXPECT_EQ(g_iStatusChecks, 2) << "tried again at the next frame";
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), refusal);

    // The driver takes it now: the shadow pass runs.
    g_eRefusal = 0;
    BeginFrame();
    ASSERT_TRUE(BeginShadowTarget());
    EXPECT_NE(CShadowTarget::Instance()->GetFramebuffer(), 0u);
    EndShadowTarget(64, 64);
    ASSERT_TRUE(BeginShadowTarget());
    EndShadowTarget(64, 64);
    EXPECT_EQ(g_iStatusChecks, 3);
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), refusal);
    g_GLFunctions.glCheckFramebufferStatusEXT = g_pRealCheckStatus;
}
}  // namespace
