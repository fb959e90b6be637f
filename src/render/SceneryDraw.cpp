// The contract's scenery entries (Render.h): what the landscape draws with, done here through
// the state cache so that no OpenGL leaves this folder.
#include "render/Render.h"

#include "core/Box.h"
#include "core/EngineGlobals.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "render/GLCalls.h"
#include "render/ImageLib.h"
#include "render/MaterialRender.h"
#include "render/Mesh3DA.h"
#include "render/MeshList.h"
#include "render/OcclusionBuffer.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

#include <utility>

namespace
{
// Indexed by EScenePrimitive through PrimitiveOf, so the order here must follow the enum from
// eSceneTriangles to eSceneLines.
constexpr GLenum Primitives[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_LINES};
// Indexed by the combine numbers of a scene unit: 0 replace, 1 modulate, 2 interpolate.
constexpr GLenum CombineFunctions[] = {GL_REPLACE, GL_MODULATE, GL_INTERPOLATE_EXT};
// How many texture coordinate sets the array functions handle. With the projector's base of 1 they
// land on real units 1 to 3, still inside the cache's four.
constexpr int SceneUnits = 3;

// Units (counted from the base unit) whose texture matrix a scene unit loaded.
uint32_t g_uSceneTextureMatrices = 0;

// A value outside the enum's range draws as triangles instead of indexing past the table.
GLenum PrimitiveOf(EScenePrimitive primitive)
{
    return Primitives[primitive >= eSceneTriangles && primitive <= eSceneLines ? primitive : eSceneTriangles];
}

// The -1 for a missing texture is the value with which BindTexture2D switches texturing off.
int GLNameOf(const CTextureEntry* texture)
{
    return texture ? texture->m_iGLName : -1;
}

// The matrix goes to whichever unit is active, while k only picks the bit that remembers it.
// Callers pass GetActiveTextureUnit, so bit and unit agree even when the projector has raised the
// base. Null restores the identity, and costs no OpenGL call when the bit shows that nothing was
// loaded.
void LoadTextureMatrix(int k, const CMatrix4* matrix)
{
    const uint32_t bit = 1u << k;
    if (!matrix && !(g_uSceneTextureMatrices & bit))
        return;
    glMatrixMode(GL_TEXTURE);
    if (matrix)
    {
        glLoadMatrixf(matrix->m_af);
        g_uSceneTextureMatrices |= bit;
    }
    else
    {
        glLoadIdentity();
        g_uSceneTextureMatrices &= ~bit;
    }
    // Other code pushes and loads matrices in the belief that the modelview stack is selected,
    // SetTexGen among it.
    glMatrixMode(GL_MODELVIEW);
}

// The arrays of a draw switched on (and off again by ReleaseArrays); unit 0 left active.
void BindArrays(CRenderStateCache& cache, const SSceneArrays& arrays)
{
    const GLsizei stride = arrays.m_iStride;
    // Short positions win when both kinds are given. A stride of 0 means tightly packed elements
    // to OpenGL.
    if (arrays.m_pShortPositions)
        glVertexPointer(3, GL_SHORT, stride, arrays.m_pShortPositions);
    else
        glVertexPointer(3, GL_FLOAT, stride, arrays.m_pPositions);
    if (arrays.m_pColours)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, stride, arrays.m_pColours);
    }
    for (int k = 0; k < SceneUnits; ++k)
    {
        // Only set 0 can come as shorts, and these are then used instead of its float set.
        const bool shorts = k == 0 && arrays.m_pShortTexCoords;
        if (!shorts && !arrays.m_apTexCoords[k])
            continue;
        // The client state and pointer calls below act on the selected unit. A set whose unit the
        // driver lacks is left out and the draw goes on without it.
        if (!cache.SelectTextureUnit(k))
            continue;
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (shorts)
            glTexCoordPointer(2, GL_SHORT, stride, arrays.m_pShortTexCoords);
        else
            glTexCoordPointer(arrays.m_aiTexCoordSize[k], GL_FLOAT, stride, arrays.m_apTexCoords[k]);
    }
    cache.SelectTextureUnit(0);
}

// Needs the same arrays as BindArrays, as its conditions repeat the ones there. An array left
// enabled would make a later draw read through an old pointer. The vertex array stays on, as it is
// after a reset.
void ReleaseArrays(CRenderStateCache& cache, const SSceneArrays& arrays)
{
    if (arrays.m_pColours)
        glDisableClientState(GL_COLOR_ARRAY);
    for (int k = 0; k < SceneUnits; ++k)
        if ((arrays.m_apTexCoords[k] || (k == 0 && arrays.m_pShortTexCoords)) && cache.SelectTextureUnit(k))
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    cache.SelectTextureUnit(0);
}

// Handed to FillFrameTexture through the untyped userData pointer, so whatever is passed there
// must be one of these.
struct SFrameTexture
{
    int m_iSize = 256;
};

// The frame texture's fill: empty storage at the window's colour depth, clamped at its edges.
void FillFrameTexture(CTextureEntry* entry, void* userData)
{
    CTextureManager* manager = EngineManager(&CEngineGlobals::m_TextureManager);
    if (!manager)
        return;
    const int size = static_cast<SFrameTexture*>(userData)->m_iSize;
    if (!manager->UploadRaw(entry, size, size, 24))
        return;
    // With plain GL_CLAMP, linear filtering can mix the border colour into the edge texels;
    // clamping to the edge avoids that where the driver has it.
    const GLint wrap = GLCaps.bEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}
} // namespace

// --- Images --------------------------------------------------------------------------------------

bool LoadImagePixels(std::string_view path, SImagePixels& image, std::string* why)
{
    SImageRefusal refusal;
    std::unique_ptr<CImage> loaded = ImageLib::LoadImage(path, &refusal);
    if (!loaded)
    {
        // The reason is written only when loading failed and the caller gave a string for it.
        if (why)
            *why = ImageRefusalText(refusal);
        return false;
    }
    image.m_uWidth = loaded->m_uWidth;
    image.m_uHeight = loaded->m_uHeight;
    image.m_uBitsPerPixel = loaded->m_uBitsPerPixel;
    image.m_aPixels = std::move(loaded->m_aPixels);
    // Checks that the pixels cover the stated size: 64 x 64 at 24 bits needs 12288 bytes. The cast
    // makes the product size_t, so large dimensions do not wrap at 32 bits. A false from here
    // comes with image already filled and why untouched.
    return image.m_aPixels.size() >= size_t(image.m_uWidth) * image.m_uHeight * (image.m_uBitsPerPixel / 8);
}

bool BeginsImage(std::span<const uint8_t> firstBytes)
{
    // Callers size their read by ImageSignatureBytes, so that must not be shorter than what the
    // signature check looks at.
    static_assert(ImageSignatureBytes >= ImageLib::SignatureBytes);
    return ImageLib::SignatureFormat(firstBytes) != eImageUnknown;
}

// --- Scenery -------------------------------------------------------------------------------------

int GetTextureUnitCount()
{
    // Without multitexturing one unit is still usable once the OpenGL library is loaded; before
    // that the count is 0.
    return GLCaps.bMultitexture ? GLCaps.nTextureUnits : (IsOpenGLLibraryLoaded() ? 1 : 0);
}

// Runs before the scene units are set, because the projector decides which real unit
// SetSceneUnit's unit 0 is. The arrays go off since BindArrays enables colours only for draws that
// have them.
void BeginSceneDrawing()
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    cache->ApplyProjector();
    glDisable(GL_LIGHTING);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glMatrixMode(GL_MODELVIEW);
}

void SetSceneState(int stateWord, int cullMode)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
    {
        // Mask 0 replaces the whole word, so no bit of the previous drawing survives, apart from
        // forced ones.
        cache->SetState(stateWord, 0);
        cache->SetCullMode(cullMode);
    }
}

// Sent on every call, as the cache keeps no record of the current colour. Like the other scene
// entries guarded this way, it does nothing while there is no cache.
void SetSceneColour(float r, float g, float b, float a)
{
    if (!CRenderStateCache::Instance())
        return;
    glColor4f(r, g, b, a);
}

// Sets every part of one unit, so nothing from its earlier use shows through, except the constant
// colour when none is given. A false return means nothing was changed. Unit 0 is active again
// afterwards.
bool SetSceneUnit(int k, const SSceneUnit& unit)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || k < 0 || k >= CRenderStateCache::MaxTextureUnits || !TextureUnitExists(k))
        return false;
    cache->SelectTextureUnit(k);
    const int name = GLNameOf(unit.m_pTexture);
    cache->BindTexture2D(name);
    // Wrapping belongs to the texture object, so clamping acts on the texture just bound and makes
    // no sense without one.
    if (name != -1 && unit.m_bClamp)
        ClampBoundTexture();
    // A combiner request on a driver without combiners falls through to the plain modes and
    // becomes modulate.
    if (unit.m_iEnv == eSceneCombine && GLCaps.bEnvCombine)
    {
        // A number outside 0 to 2 is taken as 1, modulate.
        auto function = [](int combine) { return CombineFunctions[combine >= 0 && combine <= 2 ? combine : 1]; };
        cache->SetTexCombine(GL_COMBINE_EXT, function(unit.m_iRGBCombine), unit.m_uRGBWord,
                             function(unit.m_iAlphaCombine), unit.m_uAlphaWord);
    }
    else
        cache->SetTexEnvMode(unit.m_iEnv == eSceneReplace ? GL_REPLACE : GL_MODULATE);
    // The colour behind the combiner's CONSTANT source. It is not cached; null leaves the unit's
    // earlier colour in force.
    if (unit.m_pConstant)
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, unit.m_pConstant);
    // Both planes and a mask are needed. Otherwise generation is switched off, since an enabled
    // generator would override the coordinates of the arrays.
    if (unit.m_pObjectPlanes && unit.m_iGenMask)
    {
        CMatrix4 planes;
        for (int i = 0; i < 16; ++i)
            planes.m_af[i] = unit.m_pObjectPlanes[i];
        // Object planes are applied to the vertices as submitted, before the modelview matrix.
        // Mask 3 generates S and T from the first eight floats.
        cache->SetTexGen(GL_OBJECT_LINEAR, unit.m_iGenMask, &planes, false);
    }
    else
        cache->SetTexGen(0, 0);
    LoadTextureMatrix(cache->GetActiveTextureUnit(), unit.m_pTextureMatrix);
    cache->SelectTextureUnit(0);
    return true;
}

// Clears unit k and those above it: k = 1 keeps unit 0, 0 or less clears all, and 4 or more clears
// none. It counts down and finishes with unit 0 selected.
void DisableSceneUnits(int k)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    for (int unit = CRenderStateCache::MaxTextureUnits - 1; unit >= k && unit >= 0; --unit)
    {
        if (!TextureUnitExists(unit))
            continue;
        cache->SelectTextureUnit(unit);
        cache->BindTexture2D(-1);
        cache->SetTexGen(0, 0);
        LoadTextureMatrix(cache->GetActiveTextureUnit(), nullptr);
    }
    cache->SelectTextureUnit(0);
}

// Each call needs one PopSceneMatrix. With load the matrix replaces the current one, null meaning
// the identity, and scale is ignored. Otherwise it multiplies: vertices are scaled first, then
// transformed, so x = 1 with scale 2 and a shift of 10 ends at 12.
void PushSceneMatrix(const CMatrix4* matrix, const CVector3* scale, bool load)
{
    if (!CRenderStateCache::Instance())
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (load)
    {
        if (matrix)
            glLoadMatrixf(matrix->m_af);
        else
            glLoadIdentity();
        return;
    }
    if (matrix)
        glMultMatrixf(matrix->m_af);
    if (scale)
        glScalef(scale->x, scale->y, scale->z);
}

void PopSceneMatrix()
{
    if (!CRenderStateCache::Instance())
        return;
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// OpenGL promises only two entries on the projection stack, so pushes should not be nested. The
// modelview stack is selected again for the drawing that follows.
void PushSceneProjection(const CMatrix4& projection)
{
    if (!CRenderStateCache::Instance())
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(projection.m_af);
    glMatrixMode(GL_MODELVIEW);
}

void PopSceneProjection()
{
    if (!CRenderStateCache::Instance())
        return;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// The arrays are switched on for this one draw and off again after it. An empty range, a negative
// start or missing positions draw nothing.
void DrawSceneArrays(const SSceneArrays& arrays, EScenePrimitive primitive, int first, int count)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || count <= 0 || first < 0 || (!arrays.m_pPositions && !arrays.m_pShortPositions))
        return;
    BindArrays(*cache, arrays);
    glDrawArrays(PrimitiveOf(primitive), first, count);
    ReleaseArrays(*cache, arrays);
}

// 16-bit indices reach vertices 0 to 65535; larger arrays go through DrawSceneIndexed32. The
// indices are not checked against the arrays.
void DrawSceneIndexed(const SSceneArrays& arrays, EScenePrimitive primitive, const uint16_t* indices, int count)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || count <= 0 || !indices || (!arrays.m_pPositions && !arrays.m_pShortPositions))
        return;
    BindArrays(*cache, arrays);
    glDrawElements(PrimitiveOf(primitive), count, GL_UNSIGNED_SHORT, indices);
    ReleaseArrays(*cache, arrays);
}

void DrawSceneIndexed32(const SSceneArrays& arrays, EScenePrimitive primitive, const uint32_t* indices, int count)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || count <= 0 || !indices || (!arrays.m_pPositions && !arrays.m_pShortPositions))
        return;
    BindArrays(*cache, arrays);
    glDrawElements(PrimitiveOf(primitive), count, GL_UNSIGNED_INT, indices);
    ReleaseArrays(*cache, arrays);
}

// This also leaves culling off, so a SetSceneState has to follow before culled geometry is drawn
// in the new sense.
void SetSceneMirror(bool mirror)
{
    if (CRenderStateCache* cache = CRenderStateCache::Instance())
        cache->SetMirror(mirror);
}

// Returns the earlier bits so that the caller can put them back. The new ones reach OpenGL with
// the next state word, not here.
int SetSceneForcedState(int bits)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return 0;
    const int before = cache->m_iForcedStateBits;
    cache->m_iForcedStateBits = bits;
    return before;
}

const CViewFrustum* GetCurrentCamera()
{
    const CRenderStateCache* cache = CRenderStateCache::Instance();
    return cache ? cache->m_pCurrentCamera : nullptr;
}

// Returns 0, with no list opened, when OpenGL has no name to give. GL_COMPILE records commands
// without executing them, and vertex data drawn from arrays is copied into the list at that time.
uint32_t BeginSceneList()
{
    const GLuint list = glGenLists(1);
    if (list != 0)
        glNewList(list, GL_COMPILE);
    return list;
}

void EndSceneList()
{
    glEndList();
}

void CallSceneList(uint32_t list)
{
    if (list != 0)
        glCallList(list);
}

void DeleteSceneList(uint32_t list)
{
    // Checks for the library and not for the cache, so a list can still be freed after the cache
    // is gone.
    if (list != 0 && IsOpenGLLibraryLoaded())
        glDeleteLists(list, 1);
}

// Asks OpenGL itself, as the cache does not track the viewport. The zeros remain if the query
// writes nothing.
void GetRenderViewport(int& x, int& y, int& width, int& height)
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    x = viewport[0];
    y = viewport[1];
    width = viewport[2];
    height = viewport[3];
}

CTextureEntry* CreateFrameTexture(CTextureManager& manager, int size)
{
    // The size lives as long as the process: the fill runs again after every context change.
    static SFrameTexture sizes[2] = {{256}, {512}};
    // Any size other than 512 gets the 256 texture.
    SFrameTexture* userData = size == 512 ? &sizes[1] : &sizes[0];
    return manager.LoadTexture(&FillFrameTexture, userData, false, eTextureInterface, eFilterBilinearNoMipmaps);
}

void CopyFrameToTexture(const CTextureEntry* texture, int x, int y, int width, int height)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    const int name = GLNameOf(texture);
    if (!cache || name == -1 || width <= 0 || height <= 0)
        return;
    // Selected and bound through the cache so that its record stays true; the texture remains
    // bound on unit 0 afterwards.
    cache->SelectTextureUnit(0);
    cache->BindTexture2D(name);
    // Copies into the existing storage from its lower left corner, so width and height must fit: a
    // 256 texture cannot take a 512 wide area.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}

void ClearOcclusionBuffer()
{
    if (COcclusionBuffer* buffer = COcclusionBuffer::Instance())
        buffer->Clear();
}

int OcclusionTestBox(const CBox& box)
{
    COcclusionBuffer* buffer = COcclusionBuffer::Instance();
    // Without a buffer, or with one that has no columns, no test is made and the answer is Inside.
    return buffer && buffer->GetColumns() > 0 ? buffer->TestBox(box, false) : COcclusionBuffer::Inside;
}

void DrawOcclusionBuffer()
{
    if (COcclusionBuffer* buffer = COcclusionBuffer::Instance(); buffer && buffer->GetColumns() > 0)
        buffer->DebugDraw();
}

// --- Scenery meshes --------------------------------------------------------------------------------

CMesh3DA* LoadSceneMesh(std::string_view path)
{
    CMeshList* meshes = CMeshList::Instance();
    CMesh3DA* mesh = meshes ? meshes->Load(path, CMesh3DA::BuildEveryNode, 0, true) : nullptr;
    // A failed load can still return a mesh object. It is released here because the caller only
    // receives null and could not give it back.
    if (mesh && mesh->IsFailed())
    {
        meshes->Release(mesh);
        return nullptr;
    }
    return mesh;
}

// Gives back what LoadSceneMesh returned. A null mesh, or a mesh list that no longer exists, is
// ignored.
void ReleaseSceneMesh(CMesh3DA* mesh)
{
    if (CMeshList* meshes = CMeshList::Instance(); meshes && mesh)
        meshes->Release(mesh);
}

void BuildSceneMeshBatches(CMesh3DA& mesh)
{
    mesh.BuildRenderBatches(nullptr, nullptr, nullptr);
}

const CBox& GetSceneMeshBox(const CMesh3DA& mesh)
{
    return mesh.m_OverallBox;
}

const CBox& GetSceneMeshCollisionBox(const CMesh3DA& mesh)
{
    return mesh.m_CollisionBox;
}

int GetSceneMeshFaceCount(const CMesh3DA& mesh)
{
    return int(mesh.GetFile().GetTriangleTotal());
}

// The colour is written into the mesh itself and stays there after the draw, so other users of the
// same mesh find it changed.
void DrawSceneMesh(CMesh3DA& mesh, const float colour[4])
{
    for (int i = 0; i < 4; ++i)
        mesh.m_afColour[i] = colour[i];
    mesh.Draw(nullptr, nullptr, nullptr);
}

bool TraceSceneMesh(CMesh3DA& mesh, const CVector3& start, CVector3& end, CVector3* normal)
{
    return mesh.QueryCollisionMap(start, end, normal);
}

int CollectSceneMeshTriangles(CMesh3DA& mesh, CPagedArray<CTriangle>& list, const CBox& box, const CVector3& scale,
                              const CMatrix4& world)
{
    // The list may already hold triangles of other meshes. The old count marks where the new ones
    // start, so only those are scaled: with 40 before and 52 after, scaling starts at 40 and 12 is
    // returned.
    const int before = list.GetCount();
    mesh.CollectTrianglesTransformed(list, box, {0.0f, 0.0f, 0.0f}, nullptr, &world);
    ScaleCollectedTriangles(list, before, scale);
    return list.GetCount() - before;
}

// Appends to triangles without clearing it. Corners and coordinates are copied, while the material
// stays a shared pointer.
void GetSceneMeshBlendedTriangles(const CMesh3DA& mesh, std::vector<SSceneTriangle>& triangles)
{
    for (const CMesh3DA::CAlphaGroup& group : mesh.GetAlphaGroups())
        for (const CAlphaTriangle& source : group.m_aTriangles)
        {
            SSceneTriangle triangle;
            for (int c = 0; c < 3; ++c)
            {
                triangle.m_avCorner[c] = source.m_avCorner[c];
                triangle.m_afTexCoord[c][0] = source.m_afTexCoord[c][0];
                triangle.m_afTexCoord[c][1] = source.m_afTexCoord[c][1];
            }
            triangle.m_pMaterial = source.m_pMaterial;
            triangles.push_back(triangle);
        }
}

// Draws in the order given and changes material only between runs, so A, A, B applies two. The
// result gathers what was met: 1 for a material with several stages, 2 for one with generated
// coordinates, 3 for both.
int DrawSceneTriangles(const SSceneTriangle* triangles, int count)
{
    if (!CRenderStateCache::Instance() || !triangles || count <= 0)
        return 0;
    int reports = 0;
    MaterialBinding binding;
    const CMaterial* current = nullptr;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; ++i)
    {
        const SSceneTriangle& triangle = triangles[i];
        // The index test is needed because current starts as null, which may also be the first
        // triangle's material.
        if (i == 0 || triangle.m_pMaterial != current)
        {
            // OpenGL forbids state changes between glBegin and glEnd, so the batch is closed
            // around them. For the first triangle this closes an empty batch.
            glEnd();
            current = triangle.m_pMaterial;
            // A triangle without a material is drawn with whatever state is already set.
            if (current)
            {
                // Starts from a fresh binding so that stage counts and generator flags of the
                // previous material do not reach the reports.
                binding = MaterialBinding();
                ApplyMaterial(binding, triangle.m_pMaterial, false);
                if (binding.m_iStageCount > 1)
                    reports |= 1;
                if (binding.m_iGeneratedA || binding.m_iGeneratedB)
                    reports |= 2;
            }
            glBegin(GL_TRIANGLES);
        }
        for (int c = 0; c < 3; ++c)
        {
            glTexCoord2fv(triangle.m_afTexCoord[c]);
            glVertex3f(triangle.m_avCorner[c].x, triangle.m_avCorner[c].y, triangle.m_avCorner[c].z);
        }
    }
    glEnd();
    // Materials may have loaded texture matrices, which would otherwise shift the coordinates of
    // later draws.
    ResetTextureMatrices();
    return reports;
}
