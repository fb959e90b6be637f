// The contract's entries (Render.h): what other layers ask of the renderer, done here through
// the engine's managers and the state cache, so that no OpenGL leaves this folder.
#include "render/Render.h"

#include "core/EngineGlobals.h"
#include "physics/Physics.h"
#include "platform/HandleTable.h"
#include "render/GLCalls.h"
#include "render/ImageLib.h"
#include "render/MaterialManager.h"
#include "render/MaterialRender.h"
#include "render/MeshList.h"
#include "render/OcclusionBuffer.h"
#include "render/RenderQueue.h"
#include "render/RenderStateCache.h"
#include "render/ShadowTarget.h"
#include "render/TextureManager.h"
#include "render/ViewFrustum.h"

#include <utility>

namespace
{
// The projection pushed and made the square -1..1 in x, y and z, the modelview the identity:
// for drawing in normalised coordinates. PopSquareProjection puts the projection back.
void PushSquareProjection()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    // The modelview is overwritten without a push, and PopSquareProjection does not bring it back;
    // whoever draws next must load its own.
    glLoadIdentity();
}

void PopSquareProjection()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
} // namespace

// --- Driver library and managers ---------------------------------------------------------------

void CreateSceneManagers(CEngineGlobals& engine)
{
    engine.m_MeshList.Adopt(new CMeshList);
    engine.m_RenderQueue.Adopt(new CRenderQueue);
    // The buffer has no columns until ResizeOcclusionBuffer is called.
    engine.m_OcclusionBuffer.Adopt(new COcclusionBuffer);
    engine.m_ShadowTarget.Adopt(new CShadowTarget);
}

void CreateRenderManagers(CEngineGlobals& engine)
{
    // The order is fixed: the texture manager is built on the state cache and the material manager
    // on the texture manager, so each must exist before the next is made.
    engine.m_RenderStateCache.Adopt(new CRenderStateCache);
    engine.m_TextureManager.Adopt(new CTextureManager(*engine.m_RenderStateCache.Get()));
    engine.m_MaterialManager.Adopt(new CMaterialManager(engine.m_TextureManager.Get()));
}

void ResizeOcclusionBuffer(int columns, int rows)
{
    if (COcclusionBuffer* buffer = COcclusionBuffer::Instance())
        buffer->Resize(columns, rows);
}

const char* GetDriverString(EDriverString which)
{
    // Indexed by the enum's value, so the order here must match that of EDriverString. A GL
    // context must be current for the call below.
    static constexpr GLenum Names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION};
    return reinterpret_cast<const char*>(glGetString(Names[which]));
}

// --- Frame ---------------------------------------------------------------------------------------

void BeginFrame()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
    {
        cache->Reset();
        cache->SetState(0, 0);
    }
    if (CShadowTarget* target = CShadowTarget::Instance())
        target->NewFrame();
}

void ResetRenderState()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->Reset();
}

void ApplyCurrentCamera()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->ApplyCamera();
}

void ClearDepth()
{
    // A depth clear obeys the depth mask, so with writes off it would do nothing. The mask is
    // opened directly, without telling the cache, and closed again below if the cache's state word
    // has writes off.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The state word keeps depth writes as it had them.
    if (CRenderStateCache* cache = CRenderStateCache::Instance(); cache && (cache->GetState() & 2))
        glDepthMask(GL_FALSE);
}

void AnimateMaterials(float gameTime)
{
    if (CMaterialManager* materials = CMaterialManager::Instance())
        materials->Animate(gameTime);
}

void SetRenderViewport(int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
}

void ClearFrame()
{
    // Unlike ClearDepth, this does not open the depth mask, so depth is cleared only while depth
    // writes are on.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Clears by drawing a quad, since glClear takes no notice of the viewport and would reach the rest
// of the window. The depth is in normalised coordinates, -1 at the near plane and 1 at the far
// one; beyond that the quad is clipped away and nothing is cleared.
void ClearViewport(float r, float g, float b, float depth)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    PushSquareProjection();
    cache->SetState(0, 0);
    cache->SetCullMode(3);
    cache->BindTexture2D(-1);
    // The quad must replace whatever depth is already there, nearer or not. The usual GL_LEQUAL
    // goes back at the end.
    cache->SetDepthFunc(GL_ALWAYS);
    // This projection turns eye-space z into normalised depth -z.
    const float z = -depth;
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, z);
    glVertex3f(1.0f, -1.0f, z);
    glVertex3f(1.0f, 1.0f, z);
    glVertex3f(-1.0f, 1.0f, z);
    glEnd();
    PopSquareProjection();
    cache->SetDepthFunc(GL_LEQUAL);
}

// --- Cameras and culling -----------------------------------------------------------------------

void SetCurrentCamera(CRenderStateCache& cache, const CViewFrustum* camera)
{
    // Culling follows the camera here, so a caller that wants another culling frustum must call
    // SetCullingFrustum after this and not before. The cache keeps the pointers, so the camera
    // must stay alive while it is current.
    cache.m_pCurrentCamera = camera;
    cache.m_pCullingFrustum = camera;
}

void SetCullingFrustum(const CViewFrustum* frustum)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->m_pCullingFrustum = frustum;
}

const CViewFrustum* GetCullingFrustum()
{
    const CRenderStateCache* cache = CRenderStateCache::Instance();
    return cache ? cache->m_pCullingFrustum : nullptr;
}

// --- Shadow maps -------------------------------------------------------------------------------

bool BeginShadowTarget()
{
    CShadowTarget* target = CShadowTarget::Instance();
    return target && target->Begin();
}

void EndShadowTarget(int width, int height)
{
    if (CShadowTarget* target = CShadowTarget::Instance())
        target->End(width, height);
}

uint32_t CreateShadowDepthTexture()
{
    return CShadowTarget::CreateDepthTexture();
}

void ClearShadowDepth()
{
    if (CShadowTarget* target = CShadowTarget::Instance())
        target->ClearDepth();
}

void CopyShadowDepthToTexture(uint32_t texture)
{
    if (CShadowTarget* target = CShadowTarget::Instance())
        target->CopyToTexture(texture);
}

void EnableShadowProjector(const CViewFrustum& projector, uint32_t texture)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
    {
        cache->EnableProjector();
        // Texture name 0 stands for none in this contract and -1 in the cache, hence the
        // translation.
        cache->SetProjector(&projector, texture ? int(texture) : -1, true);
    }
}

void DisableShadowProjector()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->DisableProjector();
}

// --- Fog -----------------------------------------------------------------------------------------

void SetFogMode(EFogMode mode)
{
    // Any mode other than eFogExp2 becomes linear. In OpenGL the start and end act only on linear
    // fog, and the density only on the exponential kind.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetFogMode(mode == eFogExp2 ? GL_EXP2 : GL_LINEAR);
}

void SetFogStart(float start)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetFogStart(start);
}

void SetFogEnd(float end)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetFogEnd(end);
}

void SetFogDensity(float density)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetFogDensity(density);
}

void SetFogColor(float r, float g, float b)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetFogColor(r, g, b);
}

void ForceFogOff()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->ForceFogOff();
}

void RefreshFog()
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->RefreshFog();
}

// --- Textures ------------------------------------------------------------------------------------

CTextureEntry* LoadTexture(CTextureManager& manager, std::string_view path, bool mipmaps, int usage, int filter)
{
    return manager.Load(path, mipmaps, usage, filter);
}

CTextureEntry* LoadProceduralTexture(CTextureManager& manager, TextureFillCallback fill, void* userData,
                                     bool mipmaps, int usage, int filter)
{
    return manager.LoadTexture(fill, userData, mipmaps, usage, filter);
}

bool UploadTexturePixels(CTextureManager& manager, CTextureEntry* texture, int width, int height,
                         std::vector<uint8_t>&& pixels)
{
    // The manager checks the sides and the pixels present, and reports a refusal.
    CImage image;
    image.m_uWidth = uint32_t(width);
    image.m_uHeight = uint32_t(height);
    // Four bytes to a texel, so a 64 by 64 image needs 16384 bytes.
    image.m_uBitsPerPixel = 32;
    // Taken over without a copy; the caller's vector is given up even when the upload is refused.
    image.m_aPixels = std::move(pixels);
    return manager.UploadImage(texture, image);
}

void ReleaseTexture(CTextureManager& manager, CTextureEntry* texture)
{
    manager.Release(texture);
}

void SayHeldTextureLines(CTextureManager& manager)
{
    manager.SayHeldFailureLines();
}

void GetTextureSize(const CTextureEntry* texture, int& width, int& height)
{
    // Both outputs are written in either case, and a null texture measures 0 by 0.
    width = texture ? texture->m_iWidth : 0;
    height = texture ? texture->m_iHeight : 0;
}

void ClampBoundTexture()
{
    // GL_CLAMP filters the border colour (black) into texels at the edge: a blob shadow would
    // darken everything around it. The edge texels themselves, where the driver can.
    const GLint wrap = GLCaps.bEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    // Acts on the texture bound to the active unit, so the caller binds first. The wrap mode
    // belongs to the texture object and stays with it until changed, for example by
    // RepeatBoundTexture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void RepeatBoundTexture()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

int32_t GetTextureHandle(CTextureEntry* texture)
{
    if (!texture)
        return 0;
    // The handle is made on the first request and stored in the entry, so later calls give the
    // same one instead of adding the texture again. Zero marks an entry that has no handle yet,
    // and is also the answer for a null texture.
    if (!texture->m_iHandle)
        texture->m_iHandle = EngineHandles().Add(texture, HandleKindTexture);
    return texture->m_iHandle;
}

CTextureEntry* FindTextureByHandle(int32_t handle)
{
    return EngineHandles().GetAs<CTextureEntry>(handle, HandleKindTexture);
}

bool LoadImageRGBA(std::string_view path, int& width, int& height, std::vector<uint8_t>& pixels, std::string* why)
{
    SImageRefusal refusal;
    std::unique_ptr<CImage> image = ImageLib::LoadImage(path, &refusal);
    if (!image)
    {
        if (why)
            *why = ImageRefusalText(refusal);
        return false;
    }
    const size_t texels = size_t(image->m_uWidth) * size_t(image->m_uHeight);
    const uint32_t bytes = image->BytesPerPixel();
    // The loop below reads bytes for every texel, so the data must cover them all. Up to here the
    // caller's size and pixels are untouched, so a failure leaves them as they were; why is filled
    // only when the loader itself refused the image.
    if (bytes < 1 || bytes > 4 || image->m_aPixels.size() < texels * bytes)
        return false;
    pixels.resize(texels * 4);
    const uint8_t* in = image->m_aPixels.data();
    uint8_t* out = pixels.data();
    for (size_t i = 0; i < texels; ++i, in += bytes, out += 4)
    {
        // Grey, grey and alpha, RGB or RGBA, as the decoders give them.
        const bool grey = bytes <= 2;
        // Grey and alpha (80, 200) becomes (80, 80, 80, 200); RGB (10, 20, 30) becomes (10, 20,
        // 30, 255).
        out[0] = in[0];
        out[1] = grey ? in[0] : in[1];
        out[2] = grey ? in[0] : in[2];
        out[3] = bytes == 2 ? in[1] : bytes == 4 ? in[3] : 255;
    }
    width = int(image->m_uWidth);
    height = int(image->m_uHeight);
    return true;
}

void SetBoundTextureNearest()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

void DeleteTexture(uint32_t name)
{
    if (name == 0)
        return;
    const GLuint glName = name;
    // OpenGL may give a deleted name to the next texture made. The cache must forget it, or it
    // could take that new texture for one already bound.
    glDeleteTextures(1, &glName);
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->ForgetTexture(int(glName));
}

// --- Overlay -------------------------------------------------------------------------------------

namespace
{
// The projection pushed and made width x height pixels from the top left (z from -1 to 1), the
// modelview pushed and made the identity; EndOverlay puts both back.
void PushPixelProjection(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(float(width)), double(float(height)), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}
} // namespace

// The matrices are pushed even when there is no state cache, so EndOverlay must follow in every
// case or the matrix stacks keep growing.
void BeginOverlay(int width, int height)
{
    glViewport(0, 0, width, height);
    PushPixelProjection(width, height);

    // Blended, no culling, no depth test or writes, no fog, untextured: through the state cache,
    // so that it stays true to what OpenGL holds.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
    {
        cache->SetState(0x6300 | 1 | 2 | 8, 0);
        cache->SetCullMode(3);
        cache->SelectTextureUnit(0);
        cache->BindTexture2D(-1);
    }
}

namespace
{
void DrawDebugPrimitives(GLenum mode, const CVector3* points, int count, float r, float g, float b, float a,
                         float size = 1.0f)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || !points || count <= 0)
        return;
    // The state cache keeps no line width or point size: both go back to 1 after the draw.
    if (mode == GL_LINES && size != 1.0f)
        glLineWidth(size);
    if (mode == GL_POINTS && size != 1.0f)
        glPointSize(size);
    // The 2 keeps depth writes off, so a debug drawing does not hide what is drawn after it. No
    // matrix is set here: the points are taken in the space of the current modelview and
    // projection.
    cache->SetState(0x6300 | 2 | 8, 0);
    cache->SetCullMode(3);
    cache->SelectTextureUnit(0);
    cache->BindTexture2D(-1);
    glColor4f(r, g, b, a);
    glBegin(mode);
    for (int i = 0; i < count; ++i)
        glVertex3f(points[i].x, points[i].y, points[i].z);
    glEnd();
    if (mode == GL_LINES && size != 1.0f)
        glLineWidth(1.0f);
    if (mode == GL_POINTS && size != 1.0f)
        glPointSize(1.0f);
}

// Physics draws its debug drawings through the entries below.
class CRenderPhysicsDebugDraw : public CPhysicsDebugDraw
{
public:
    void DrawLines(const CVector3* points, int pointCount, const float colour[4], float width) override
    {
        DrawDebugLines(points, pointCount, colour[0], colour[1], colour[2], colour[3], width);
    }
    void DrawPoints(const CVector3* points, int pointCount, const float colour[4], float size) override
    {
        DrawDebugPoints(points, pointCount, colour[0], colour[1], colour[2], colour[3], size);
    }
};
}  // namespace

void DrawDebugLines(const CVector3* points, int pointCount, float r, float g, float b, float a, float width)
{
    // Rounded down to whole pairs: 7 points draw 3 lines.
    DrawDebugPrimitives(GL_LINES, points, pointCount - pointCount % 2, r, g, b, a, width);
}

void DrawDebugPoints(const CVector3* points, int pointCount, float r, float g, float b, float a, float size)
{
    DrawDebugPrimitives(GL_POINTS, points, pointCount, r, g, b, a, size);
}

CPhysicsDebugDraw& GetPhysicsDebugDraw()
{
    // Made on the first call and kept for the rest of the program, so the reference stays good.
    static CRenderPhysicsDebugDraw draw;
    return draw;
}

void DrawDebugQuads(const CVector3* corners, int cornerCount, float r, float g, float b, float a)
{
    DrawDebugPrimitives(GL_QUADS, corners, cornerCount - cornerCount % 4, r, g, b, a);
}

// Sets no texture of its own and counts on the untextured state from BeginOverlay. After
// SetOverlayText the font is still bound, so a plain rectangle then needs BindOverlayTexture with
// null first.
void DrawOverlayRect(float x0, float y0, float x1, float y1, float r, float g, float b, float a)
{
    glBegin(GL_QUADS);
    glColor4f(r, g, b, a);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
}

void SetOverlayText(const CTextureEntry* font, float r, float g, float b)
{
    glColor3f(r, g, b);
    CRenderStateCache* cache = CRenderStateCache::Instance();
    // Without an uploaded font only the colour changes, and the texture bound before stays.
    // GL_MODULATE multiplies the glyphs by that colour.
    if (cache && font && font->m_iGLName != -1)
    {
        cache->BindTexture2D(font->m_iGLName);
        cache->SetTexEnvMode(GL_MODULATE);
    }
}

void DrawOverlayQuads(const float* positions, const float* texCoords, const uint16_t* indices, int vertexCount)
{
    if (vertexCount <= 0)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // With the colour array off, all the quads take the current colour, as set by SetOverlayText
    // or SetOverlayColor.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    // The count is that of the indices, four to a quad, so 6 quads need a vertexCount of 24.
    // Positions are three packed floats and texture coordinates two. The arrays are read during
    // the call and may be freed after it.
    glDrawElements(GL_QUADS, vertexCount, GL_UNSIGNED_SHORT, indices);
    // The state cache keeps only the vertex array on.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Closes both BeginOverlay and a BeginSpriteOverlay that returned true. It restores only the
// matrices; the viewport, state word and bindings stay as the overlay left them.
void EndOverlay()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// --- Sprite overlay ------------------------------------------------------------------------------

bool BeginSpriteOverlay(int width, int height)
{
    // On false nothing has been pushed, so EndOverlay must not be called. Unlike BeginOverlay,
    // this leaves the viewport to the caller.
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return false;
    // Whatever the last pass left on the units goes: texturing and coordinate arrays, from the
    // highest unit down so that unit 0 stays active.
    for (int unit = CRenderStateCache::MaxTextureUnits - 1; unit >= 0; --unit)
        if (cache->SelectTextureUnit(unit))
        {
            cache->BindTexture2D(-1);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    cache->SetTexGen(0, 0);
    cache->SetTexEnvMode(GL_MODULATE);
    ResetTextureMatrices();
    cache->SetState(0x630B, 0);
    cache->SetCullMode(3);

    PushPixelProjection(width, height);
    return true;
}

void SetOverlayState(int stateWord)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetState(stateWord, 0);
}

void BindOverlayTexture(const CTextureEntry* texture)
{
    // A null texture, or one without a GL name, unbinds, so that what follows is drawn in plain
    // colour.
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->BindTexture2D(texture && texture->m_iGLName != -1 ? texture->m_iGLName : -1);
}

void SetOverlayColor(float r, float g, float b, float a)
{
    glColor4f(r, g, b, a);
}

// --- Frames read back and movie textures ---------------------------------------------------------

bool ReadBackFrame(int width, int height, std::vector<uint8_t>& pixels)
{
    if (!CRenderStateCache::Instance() || width <= 0 || height <= 0)
        return false;
    // Rounds each row up to a multiple of 4: 5 pixels are 15 bytes, stored in 16. This must agree
    // with the pack alignment set below, or glReadPixels would write past the end of the vector.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    pixels.resize(rowBytes * size_t(height));
    // Rows padded to 4 bytes and bottom row first: a 24-bit bitmap's own layout.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The back buffer holds the finished frame only until the swap, after which its contents are
    // undefined, so the call belongs before it.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, pixels.data());
    return true;
}

int GetMaxTextureSize()
{
    if (!CRenderStateCache::Instance())
        return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return int(size);
}

uint32_t CreateMovieTexture(int width, int height)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || width <= 0 || height <= 0)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    // Bound through the cache, so that its record of the bound texture stays true.
    cache->BindTexture2D(int(name));
    // OpenGL's default minifying filter needs mipmaps. With level 0 alone the texture would count
    // as incomplete and not be sampled, so a filter without mipmaps must be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ClampBoundTexture();
    // Gives the texture its storage and a black picture until the first frame arrives.
    // UploadMovieTexture only replaces texels, so its frames must fit within this width and
    // height.
    const std::vector<uint8_t> black(size_t(width) * size_t(height) * 3, 0);
    // The rows here have no padding. With the default alignment of 4, a width of 5 would be read
    // as 16 bytes a row instead of 15, past the end of the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, black.data());
    return name;
}

void UploadMovieTexture(uint32_t texture, const uint8_t* pixels, int width, int height, int rowPixels)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || texture == 0 || !pixels || width <= 0 || height <= 0)
        return;
    cache->BindTexture2D(int(texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The source rows may be longer than the picture: a frame 320 wide in a buffer of 384 pixels a
    // row passes 384. The value is set back to 0 after the upload, or later uploads would step
    // through their data with this row length.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void BindOverlayTextureName(uint32_t texture)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->BindTexture2D(texture ? int(texture) : -1);
}

// --- Start-up benchmark --------------------------------------------------------------------------

void DrawBenchmarkTriangles(const float* points, int pointCount, int passes, float degreesPerPass)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
    {
        cache->Reset();
        cache->SetState(0, 0);
        // From the highest unit down, so that unit 0 is the active one when the drawing starts.
        for (int unit = CRenderStateCache::MaxTextureUnits - 1; unit >= 0; --unit)
            if (cache->SelectTextureUnit(unit) && cache->GetBoundTexture(cache->GetActiveTextureUnit()) != -1)
                cache->BindTexture2D(-1);
        cache->SetCullMode(3);
    }
    PushSquareProjection();
    for (int pass = 0; pass < passes; ++pass)
    {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < pointCount; ++i)
        {
            glColor3f(0.0f, 0.0f, 0.0f);
            // The points are packed x, y, z, already in the -1..1 range of the projection, so
            // pointCount counts triples and not floats.
            glVertex3f(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        }
        glEnd();
        // The turns add up on the modelview: at 5 degrees a pass, the tenth pass is drawn at 45.
        // The call stands after glEnd because matrix calls are not allowed between glBegin and
        // glEnd.
        glRotatef(degreesPerPass, 0.0f, 0.0f, 1.0f);
    }
    PopSquareProjection();
    glFlush();
    // Waits until the drawing is really done, so that a time taken around this call covers the
    // work and not only the handing over of commands.
    glFinish();
}
