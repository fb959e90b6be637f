/*
 * Lends a state cache to an engine record for the probe's lifetime and reads back what the OpenGL
 * context, a texture entry or the render queue holds. The OpenGL readers ask the context, not the
 * cache, so a test can set what arrived against what the cache believes. They act on whatever
 * context and texture unit are current at the call.
 */
#include "RenderProbe.h"

#include "core/EngineGlobals.h"
#include "render/GLCalls.h"
#include "render/RenderQueue.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

CRenderProbe::CRenderProbe(CEngineGlobals& engine) : m_Engine(engine), m_pCache(std::make_unique<CRenderStateCache>())
{
    m_Engine.m_RenderStateCache.Lend(m_pCache.get());
}

CRenderProbe::~CRenderProbe()
{
    // The texture manager works on the cache by reference, so it goes first, while the cache is
    // still alive and lent. The record is then released only if it still holds this cache; one
    // lent by someone else since stays in place.
    m_pTextures.reset();
    if (m_Engine.m_RenderStateCache.Get() == m_pCache.get())
        m_Engine.m_RenderStateCache.Release();
}

CRenderStateCache& CRenderProbe::Cache()
{
    return *m_pCache;
}

CTextureManager& CRenderProbe::Textures()
{
    if (!m_pTextures)
        m_pTextures = std::make_unique<CTextureManager>(*m_pCache);
    return *m_pTextures;
}

void CRenderProbe::Clear(float r, float g, float b, float a, bool depth)
{
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

void CRenderProbe::Finish()
{
    glFinish();
}

bool CRenderProbe::IsFogOn()
{
    return glIsEnabled(GL_FOG);
}

int CRenderProbe::FogMode()
{
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    // GL_EXP also ends up as -1, since just two modes are mapped.
    return mode == GL_LINEAR ? eFogLinear : mode == GL_EXP2 ? eFogExp2 : -1;
}

float CRenderProbe::FogEnd()
{
    GLfloat end = 0.0f;
    glGetFloatv(GL_FOG_END, &end);
    return end;
}

std::array<float, 16> CRenderProbe::ProjectionMatrix()
{
    std::array<float, 16> matrix {};
    glGetFloatv(GL_PROJECTION_MATRIX, matrix.data());
    return matrix;
}

bool CRenderProbe::IsBoundTextureClamped()
{
    GLint wrapS = 0;
    GLint wrapT = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    const auto clamped = [](GLint wrap) { return wrap == GL_CLAMP || wrap == GL_CLAMP_TO_EDGE; };
    return clamped(wrapS) && clamped(wrapT);
}

const std::string& CRenderProbe::TextureName(const CTextureEntry* texture)
{
    return texture->m_sName;
}

int CRenderProbe::TextureReferences(const CTextureEntry* texture)
{
    return texture->m_iRefCount;
}

std::vector<const CMeshModel*> CRenderProbe::LastFlushedModels()
{
    std::vector<const CMeshModel*> models;
    if (const CRenderQueue* queue = CRenderQueue::Instance())
        for (int i = 0; i < queue->GetLastFlushedCount(); ++i)
            models.push_back(queue->GetLastFlushed(i));
    return models;
}

std::vector<uint8_t> CRenderProbe::ReadTextureRGB(const CTextureEntry* texture, int& width, int& height)
{
    // Cleared before the early return, so a texture without a GL name reports 0 by 0.
    width = height = 0;
    if (!texture || texture->m_iGLName == -1)
        return {};
    glBindTexture(GL_TEXTURE_2D, GLuint(texture->m_iGLName));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // Rows must be packed tightly to fit the vector: at the default alignment of 4, a 2 x 2 image
    // would take 8 + 6 bytes, not the 12 reserved.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The state cache no longer knows what is bound on the active unit.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->ForgetTexture(texture->m_iGLName);
    return pixels;
}
