#pragma once

// The renderer's contract: what other layers may call. Besides this header they include only the
// renderer's public types, where they hold one by value: ViewFrustum.h (CViewFrustum and the
// frustum tests), LightList.h (CLightList), RenderLevel.h (CRenderLevel, which the level fills)
// and VideoDevice.h (CVideoDevice, which the game owns, and CVideoHost, which it implements).
// No OpenGL type, constant or call appears here or in those: the driver's entries, types and
// state stay inside the renderer.
//
// Everything runs on the main thread. Entries that draw or change drawing state need the game's
// context current; those that work through the engine's render-state cache or other managers do
// nothing while the engine record holds none (a dedicated server, a test without a context).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class CEngineGlobals;
class CMesh3DA;
class CRenderStateCache;
class CTextureEntry;
class CTextureManager;
class CViewFrustum;
class CWindow;

// Usage types of textures: they decide the level drop and whether a texture may be compressed.
enum ETextureUsage : int
{
    eTextureWorld = 1,      // drops levels by quality from 256 texels up; may be compressed
    eTextureDropTwo = 2,    // always drops two levels
    eTextureDropOne = 3,    // always drops one level
    eTextureFull = 4,       // no drop
    eTextureInterface = 5,  // no drop, never compressed: sprites, fonts, lightmaps, targets
};

// Filter codes, the numbers of the video setting "Filtering"; bit 0x80 marks those that use
// mipmaps. A texture's code 0 follows the texture manager's global filter.
enum ETextureFilter : int
{
    eFilterNone = 1,
    eFilterBilinearNoMipmaps = 2,
    eFilterBilinear = 128,
    eFilterTrilinear = 129,
};

// Fills a procedural texture (UploadTexturePixels). Called when the texture is made and again
// after every context change, with the same user data, which must live as long as the texture.
using TextureFillCallback = void (*)(CTextureEntry* pEntry, void* pUserData);

enum EFogMode : int
{
    eFogLinear,
    eFogExp2,
};

enum EDriverString : int
{
    eDriverVendor,
    eDriverRenderer,
    eDriverVersion,
};

// --- Driver library and the renderer's managers ----------------------------------------------

// -> 0 loaded, 1 a library was already loaded, 2 it cannot be loaded. "OpenGL32.dll" (any case)
//    names the system's library. Once at start-up, before any window exists.
int LoadOpenGLLibrary(const char* name);
// -> 0, or 1 when nothing was loaded. Any drawing afterwards reports itself and stops the process.
int UnloadOpenGLLibrary();
// The mesh list, the render queue and the occlusion buffer into the record; needs no context.
void CreateSceneManagers(CEngineGlobals& engine);
// The render-state cache, the texture manager on it and the material manager into the record,
// each replacing the one held before. Once the game's context exists.
void CreateRenderManagers(CEngineGlobals& engine);
// The engine's occlusion buffer becomes columns x rows; nothing when there is none.
void ResizeOcclusionBuffer(int columns, int rows);
// "Data/Textures/Alpha.scr" at start-up: the texture names that make mesh materials blended
// ("Alpha") or double-sided ("DoubleSided"). A missing file leaves the lists as they are.
void LoadMaterialFlags(std::string_view path);
// -> the current context's vendor, renderer or version text; null when the driver gives none.
const char* GetDriverString(EDriverString which);

// --- Frame -------------------------------------------------------------------------------------

// At the start of every frame: the state cache reset (the current camera's matrices and the
// reset state) and the default state word.
void BeginFrame();
// Once a frame: the engine's materials advance to the game time (seconds); nothing without a
// material manager.
void AnimateMaterials(float gameTime);
// The drawing rectangle, in window pixels from the bottom left.
void SetRenderViewport(int x, int y, int width, int height);
// Colour (to the background colour, SetFogColor) and depth of the whole window.
void ClearFrame();
// Fills the current viewport with the colour and a depth whatever the depth test: depth is
// normalised, -1 at the near plane to 1 at the far one. Leaves the modelview matrix identity.
void ClearViewport(float r, float g, float b, float depth);
// Presents the back buffer of the window: the end of a frame.
void SwapBuffersGL(CWindow& window);
// Saves the current viewport of the back buffer as the next "ScreenShotNNN.tga" of the working
// folder (000 onwards); false when no name is free or the file cannot be written. Before the
// buffer swap of a finished frame.
bool TakeScreenshot();

// --- Cameras and culling -----------------------------------------------------------------------

// The cache's current camera (the matrices a reset loads) and its culling frustum (what the
// frustum tests read) both become camera; null for none. A render pass sets them back after it.
void SetCurrentCamera(CRenderStateCache& cache, const CViewFrustum* camera);
// The engine cache's culling frustum alone; null for none.
void SetCullingFrustum(const CViewFrustum* frustum);
// -> the engine cache's culling frustum; null when there is no cache or no frustum.
const CViewFrustum* GetCullingFrustum();
// -> the base field of view over the current camera's (1 until a camera is applied). Levels of
//    detail and object fades shrink their distances by it.
float GetZoomFactor();
// Written by a camera when it is applied.
void SetZoomFactor(float zoom);

// --- Fog and background (kept by the state cache) ----------------------------------------------

// How fog thickens with distance: linear from start to end, or exponential squared by density.
void SetFogMode(EFogMode mode);
// Distance where linear fog begins.
void SetFogStart(float start);
// Distance where linear fog is whole.
void SetFogEnd(float end);
// Thickness of exponential fog.
void SetFogDensity(float density);
// Fog colour (r, g, b, 1) and the background the frame is cleared to (r, g, b, 0).
void SetFogColor(float r, float g, float b);
// Fog stays off whatever the state word says, until RefreshFog.
void ForceFogOff();
// Fog follows the state word again.
void RefreshFog();

// --- Textures ----------------------------------------------------------------------------------

// -> the texture of a file for a usage with one more reference, bound on the active unit; never
//    null (a file that cannot be read gives the red fallback).
CTextureEntry* LoadTexture(CTextureManager& manager, std::string_view path, bool mipmaps, int usage, int filter);
// -> a procedural texture; fill runs now and after every context change.
CTextureEntry* LoadProceduralTexture(CTextureManager& manager, TextureFillCallback fill, void* userData,
                                     bool mipmaps, int usage, int filter);
// From a fill callback: the texture made from 32-bit pixels (red, green, blue, alpha, top row
// first), which it takes, and left bound. -> false, the texture left empty, for sides that are
// not powers of two or too few pixels.
bool UploadTexturePixels(CTextureManager& manager, CTextureEntry* texture, int width, int height,
                         std::vector<uint8_t>&& pixels);
// One reference less; the last deletes the texture. Null and stale pointers are ignored.
void ReleaseTexture(CTextureManager& manager, CTextureEntry* texture);
// -> the texture's width and height in pixels, as its file gave them; 0 x 0 for null.
void GetTextureSize(const CTextureEntry* texture, int& width, int& height);
// The texture bound on the active unit stops at its edges (no repeat) in both directions.
void ClampBoundTexture();
// The texture bound on the active unit repeats in both directions.
void RepeatBoundTexture();
// The texture bound on the active unit is sampled without filtering (fonts).
void SetBoundTextureNearest();
// -> the engine handle (platform/HandleTable.h, kind HandleKindTexture) through which Java names
//    the texture, made on first asking; it names nothing once the texture is deleted. 0 for null.
int32_t GetTextureHandle(CTextureEntry* texture);
// -> the texture a handle names; null for 0, a stale handle or one of another kind.
CTextureEntry* FindTextureByHandle(int32_t handle);
// A picture file (JPEG, PNG or uncompressed TGA) decoded to 32-bit pixels (red, green, blue,
// alpha; top row first; alpha 255 where the file has none). false when the file does not open
// or does not decode. Needs no context.
bool LoadImageRGBA(std::string_view path, int& width, int& height, std::vector<uint8_t>& pixels);
// Deletes a texture a render pass made itself (a view's shadow map) and makes the state cache
// forget it; 0 is ignored.
void DeleteTexture(uint32_t name);

// --- Effect meshes ---------------------------------------------------------------------------

// -> a mesh over a copy of a ".3da" file image, for an effect: the materials are built from the
//    file's own records (no ".mat" script): each texture loaded with mipmaps for world use and
//    modulated, reading its record's mapping channel; a "water01.png" texture (any case) scrolls
//    its coordinates by -0.15 a second; the material is blended when its last texture is
//    water01.png, alpha-tested when that texture has alpha, opaque otherwise; nothing is culled.
//    Without a material manager the material slots stay empty. Null, with the reason in
//    crash.log under name, for a damaged image.
CMesh3DA* CreateEffectMesh(std::span<const uint8_t> image, std::string_view name);
// -> the same, keeping only the triangles whose byte of keep is not 0; keep holds one byte per
//    triangle in the order of CollectMeshTriangles. Null for a damaged image or a keep list of
//    another length.
CMesh3DA* CreateEffectMeshPiece(std::span<const uint8_t> image, std::span<const uint8_t> keep,
                                std::string_view name);
// The corners of every triangle of the mesh, nodes in file order, triangles in order: nine
// floats (three corners x, y, z, in the node's space) per triangle, appended to corners.
void CollectMeshTriangles(const CMesh3DA& mesh, std::vector<float>& corners);
// Deletes an effect mesh with its materials' references; null is ignored.
void DeleteEffectMesh(CMesh3DA* mesh);

// --- Overlay (the console and the parameter editor) ----------------------------------------------

// Starts a 2D pass over the whole window, origin top left and one unit a pixel: blended, no
// depth test or writes, no culling, no fog, untextured. Always paired with EndOverlay.
void BeginOverlay(int width, int height);
// A flat rectangle of the colour (r, g, b, a).
void DrawOverlayRect(float x0, float y0, float x1, float y1, float r, float g, float b, float a);
// The colour of the quads drawn next, and the texture they modulate (none: untextured).
void SetOverlayText(const CTextureEntry* font, float r, float g, float b);
// Quads of vertexCount corners: positions x, y, z and texture coordinates u, v per corner.
void DrawOverlayQuads(const float* positions, const float* texCoords, const uint16_t* indices, int vertexCount);
// Puts back the matrices BeginOverlay replaced.
void EndOverlay();

// --- Sprite overlay (a level's 2D layer, drawn after its views) ----------------------------------

// Starts the pass over the viewport the caller set: texturing and texture-coordinate arrays off on
// units 3 to 0 (unit 0 left active), colour and normal arrays off, no coordinate generation,
// modulated texturing, texture matrices reset, state word 0x630B, no culling; the projection
// pushed and made width x height pixels from the top left (z from -1 to 1), the modelview pushed
// and made the identity. -> false, with nothing done, without a render-state cache (no context):
// then no EndOverlay either.
bool BeginSpriteOverlay(int width, int height);
// The state word of the quads drawn next (render-state cache bits: 0x1 no depth test, 0x2 no depth
// writes, 0x8 no fog, 0xF0 alpha test, 0xF00 / 0xF000 source / destination blend factors).
void SetOverlayState(int stateWord);
// The texture the quads drawn next take, on the active unit; null, or a texture without an
// OpenGL name, switches texturing off.
void BindOverlayTexture(const CTextureEntry* texture);
// The colour the quads drawn next are modulated with.
void SetOverlayColor(float r, float g, float b, float a);

// --- Start-up benchmark ------------------------------------------------------------------------

// The video test's picture: the drawing state reset, then passes times the triangles of the
// points (x, y, z each), flat black, turned degreesPerPass about z after each pass. Returns once
// the driver has finished drawing.
void DrawBenchmarkTriangles(const float* points, int pointCount, int passes, float degreesPerPass);
