/*
 * Renders depth into an off-screen framebuffer and copies the result into shadow textures. A pass
 * calls Begin, then clears, draws and copies while the target is bound, and ends with End, which
 * gives the window back its state. The framebuffer is made lazily and stamped with the context
 * generation, so names from a lost context are dropped and not deleted. Textures are bound here
 * with raw OpenGL calls, so the render state cache is told to forget what it believed was bound.
 */
#include "render/ShadowTarget.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "render/GLCalls.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"

namespace
{
// A texture was bound on the active unit round the state cache: the cache must not believe its
// own texture still bound there.
void ForgetRawBind()
{
    // -1 means the cache believes nothing is bound on the unit, so there is nothing to forget.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        if (const int bound = cache->GetBoundTexture(cache->GetActiveTextureUnit()); bound != -1)
            cache->ForgetTexture(bound);
}
} // namespace

CShadowTarget::~CShadowTarget()
{
    // In another context the same numbers may name other objects, so they are deleted only while
    // the generation still matches.
    if (IsOpenGLLibraryLoaded() && m_uGeneration == GetContextGeneration())
        Destroy();
}

CShadowTarget* CShadowTarget::Instance()
{
    return EngineManager(&CEngineGlobals::m_ShadowTarget);
}

uint32_t CShadowTarget::CreateDepthTexture()
{
    if (!GLCaps.bDepthTextureSGIX)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    if (GLCaps.bShadowSGIX)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24_ARB, Size, Size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    ForgetRawBind();
    return name;
}

bool CShadowTarget::Create()
{
    // Names, generation and the tried flag are set before the first test, so that a refusal also
    // counts as this frame's attempt in this context.
    m_uFramebuffer = 0;
    m_uDepthTexture = 0;
    m_uGeneration = GetContextGeneration();
    m_bTriedThisFrame = true;
    if (!GLCaps.bPBufferARB || !GLCaps.bDepthTextureSGIX)
        return false;
    m_uDepthTexture = CreateDepthTexture();
    // The target's own image is read back by copies, never compared against.
    glBindTexture(GL_TEXTURE_2D, m_uDepthTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ForgetRawBind();
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    m_uFramebuffer = framebuffer;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, m_uDepthTexture, 0);
    // There is no colour attachment, and a framebuffer whose draw or read buffer names a missing
    // one can be reported incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // The window's framebuffer and its buffers come back before the status is judged, so a failure
    // also leaves them current.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
    {
        if (!m_bFailureSaid)
            CrashLogPrintf("shadow target creation error: framebuffer incomplete (0x%x)\n", unsigned(status));
        m_bFailureSaid = true;
        Destroy();
        return false;
    }
    ConsolePrintf("Created a %d x %d shadow target\n", Size, Size);
    m_bFailureSaid = false;
    return true;
}

void CShadowTarget::Destroy()
{
    if (m_uFramebuffer)
    {
        const GLuint framebuffer = m_uFramebuffer;
        glDeleteFramebuffersEXT(1, &framebuffer);
    }
    DeleteTexture(m_uDepthTexture);
    m_uFramebuffer = 0;
    m_uDepthTexture = 0;
}

bool CShadowTarget::Begin()
{
    // Names of an earlier context went with it: make the target anew in this one. One that
    // could not be made waits for the next frame (a driver short of memory now may not be then).
    if (m_uGeneration != GetContextGeneration())
    {
        // The old names are cleared without a delete, since the context that owned them is gone.
        m_uFramebuffer = 0;
        m_uDepthTexture = 0;
        if (!Create())
            return false;
    }
    else if (!m_uFramebuffer && (m_bTriedThisFrame || !Create()))
        return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_uFramebuffer);
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->Reset();
    // Leaves a border one texel wide: polygons cover texels 1 to 1022 of 0 to 1023, while the
    // clear, which the viewport does not limit, covers the border too.
    glViewport(1, 1, Size - 2, Size - 2);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Pushes the stored depth away from the light, by slope and by a constant, so that a lit
    // surface does not shadow itself through rounding.
    glPolygonOffset(2.5f, 10.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    return true;
}

void CShadowTarget::End(int width, int height)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->Reset();
    glViewport(0, 0, width, height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void CShadowTarget::ClearDepth()
{
    // The depth mask may be off from the last drawing; the clear needs it on.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void CShadowTarget::CopyToTexture(uint32_t texture)
{
    if (!texture)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Reads from the bound framebuffer, hence the need to be between Begin and End; a depth
    // texture as the destination makes the copy take depth values.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, Size, Size);
    ForgetRawBind();
}
