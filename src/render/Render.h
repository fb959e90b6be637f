#pragma once

// The renderer's contract: what other layers may call. Besides this header they include only the
// renderer's public types, where they hold one by value: ViewFrustum.h (CViewFrustum and the
// frustum tests), LightList.h (CLightList), RenderLevel.h (CRenderLevel, which the level fills)
// and VideoDevice.h (CVideoDevice, which the game owns, and CVideoHost, which it implements).
// No OpenGL type, constant or call appears here or in those: the driver's entries, types and
// state stay inside the renderer.
//
// Everything runs on the main thread, but PrepareMeshModel. Entries that draw or change drawing
// state need the game's context current; those that work through the engine's render-state cache
// or other managers do nothing while the engine record holds none (a dedicated server, a test
// without a context).

#include "core/Vector3.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CAlphaTris;
class CBox;
struct CMaterial;
class CEngineGlobals;
class CMesh3DA;
class CMatrix4;
class CMeshModel;
class CPhysicsDebugDraw;
struct CRenderLevel;
class CRenderStateCache;
class CTextureEntry;
class CTextureManager;
class CTransformNode;
class CViewFrustum;
class CWindow;
class CTriangle;
template <class T> class CPagedArray;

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
// The mesh list, the render queue, the occlusion buffer and the shadow-map target (see "Shadow
// maps") into the record; needs no context.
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
// -> a number that changes whenever the game's context is made anew: GL names kept from an older
//    number are gone.
uint32_t GetContextGeneration();

// --- Frame -------------------------------------------------------------------------------------

// At the start of every frame: the state cache reset (the current camera's matrices and the
// reset state) and the default state word; a shadow target that could not be made may be tried
// again.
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
// The engine cache's reset: the current camera's matrices loaded and every cached state back to
// its default. Nothing without a cache.
void ResetRenderState();
// Loads the engine cache's current camera into the projection and modelview matrices.
void ApplyCurrentCamera();
// Clears the depth of the current viewport (depth writes switched on first).
void ClearDepth();

// --- Cameras and culling -----------------------------------------------------------------------

// The cache's current camera (the matrices a reset loads) and its culling frustum (what the
// frustum tests read) both become camera; null for none. A render pass sets them back after it.
void SetCurrentCamera(CRenderStateCache& cache, const CViewFrustum* camera);
// The engine cache's culling frustum alone; null for none.
void SetCullingFrustum(const CViewFrustum* frustum);
// -> the engine cache's culling frustum; null when there is no cache or no frustum.
const CViewFrustum* GetCullingFrustum();
// -> the engine cache's current camera; null when there is no cache or no camera.
const CViewFrustum* GetCurrentCamera();
// -> the base field of view over the current camera's (1 until a camera is applied). Levels of
//    detail and object fades shrink their distances by it.
float GetZoomFactor();
// Written by a camera when it is applied.
void SetZoomFactor(float zoom);

// --- Objects ----------------------------------------------------------------------------------
// A mesh model is the drawable half of a world mesh object: its own copy of a mesh's elements
// (transform nodes the object hangs under its own), materials, lightmap and levels of detail.
// The world holds it by pointer and reaches it only through these entries. Element indices are
// the mesh's; an index outside the model is ignored (answers: null, -1, false).

// -> a new empty model (no mesh); DestroyMeshModel frees it.
CMeshModel* CreateMeshModel();
// Frees the model, its elements and its share of the meshes; null is ignored.
void DestroyMeshModel(CMeshModel* model);
// Loads the mesh file (a missing file logs "Nie mozna zaladowac mesha o nazwie %s" and loads the
// fallback mesh), its "_N.3da" levels and the lightmap named after the object's id from the
// level's "LMaps/". The new elements are roots without parent. -> false when no mesh was built.
bool LoadMeshModel(CMeshModel& model, CRenderLevel* level, std::string_view path, const CMatrix4& world,
                   int objectId);
// -> the bytes of a file beside a mesh path a model loaded (its objects' animations), read the
//    first time a model of that path asks and kept while the mesh stays loaded; null when it is
//    not there. For a path whose mesh did not load (a missing file) it is read into scratch.
const std::vector<uint8_t>* ReadMeshSideFile(std::string_view meshPath, std::string_view sidePath,
                                             std::vector<uint8_t>& scratch);
// -> whether the model shows a mesh.
bool IsMeshModelLoaded(const CMeshModel& model);
// -> the mesh file the model loaded ("no file" before any load).
const char* GetMeshModelPath(const CMeshModel& model);
// -> the animation frames of the model's first level, 0 without a mesh.
int GetMeshModelFrameCount(const CMeshModel& model);
// -> whether the mesh has biped bones ("Bip01" elements).
bool MeshModelHasSkeleton(const CMeshModel& model);
// -> the number of elements, 0 without a mesh.
int GetMeshModelElementCount(const CMeshModel& model);
// -> element i's transform node (kind 1), or null.
CTransformNode* GetMeshModelElement(CMeshModel& model, int i);
// -> the index of a node that is one of the model's elements, else -1.
int GetMeshModelElementIndex(const CMeshModel& model, const CTransformNode* node);
// -> element i's name (compared without regard to case by callers), "" for none.
const char* GetMeshModelElementName(const CMeshModel& model, int i);
// -> element i's box in its own space, or null.
const CBox* GetMeshModelElementBox(const CMeshModel& model, int i);
// -> whether element i takes part in collisions and per-element traces.
bool IsMeshModelElementCollidable(const CMeshModel& model, int i);
// The segment against the ellipsoid of element i's box, in the element's space; on a hit end
// moves to it, with the normal and the segment parameter when asked for.
bool RayTestMeshModelElement(CMeshModel& model, int i, const CVector3& start, CVector3& end, CVector3* normal,
                             float* parameter);
// The same against the ellipsoid of the first level's bounding box in the root element's space.
bool RayTestMeshModelEllipsoid(CMeshModel& model, const CVector3& start, CVector3& end, CVector3* normal,
                               float* parameter);
// -> the model's box (the collision hull's where there is one), copied from the mesh at load.
const CBox& GetMeshModelLocalBox(const CMeshModel& model);
// -> the bounds of the first level's element boxes; an empty box without a mesh.
const CBox& GetMeshModelBoundingBox(const CMeshModel& model);
// The segment (world) against the first level's triangles (collision map and animated
// elements) of an object whose transform node is owner; on a hit end moves to it, with the
// normal, the parameter and the element hit (-1 for none) when asked for.
bool TraceMeshModelTriangles(CMeshModel& model, CTransformNode& owner, const CVector3& start, CVector3& end,
                             CVector3* normal, float* parameter, int* element);
// Appends the first level's collision triangles inside box (world) to the list, each corner
// multiplied by scale and its normal recomputed. -> the number appended.
int CollectMeshModelTriangles(CMeshModel& model, CPagedArray<CTriangle>& list, const CBox& box,
                              const CVector3& scale);
// Collision type 0: the shared mesh's collision box is squared in x and z around its axis (and
// its ellipsoid with it); this model takes the squared box as its own, as models loading the
// mesh later copy it.
void SquareMeshModelCollisionBox(CMeshModel& model);
// Sets or clears bits of the shared first-level mesh's render flags: 1 lighting, 8 elements
// turned towards the camera. Every model of that mesh changes.
void SetMeshModelRenderFlags(CMeshModel& model, uint32_t bits, bool on);
// The distance factor of the level-of-detail choice (0.2 at first).
void SetMeshModelLODFactor(CMeshModel& model, float factor);
float GetMeshModelLODFactor(const CMeshModel& model);
// The debug boxes the model draws with itself: shown or not, and which (the trace type: 1 and
// 2 the mesh's bounds, 3 and 4 the element boxes, 5 the collision map).
void SetMeshModelDebugBoxes(CMeshModel& model, bool show, int traceType);
// A one-layer modulated material of the texture (mipmapped, world usage) into one material slot
// of every level of this model only. -> false when no material results.
bool SetMeshModelSkin(CMeshModel& model, std::string_view texture, int slot);
// Per frame, from an object's render step: culls the model against the culling frustum (with
// none set it is not culled), picks its level and drawing path and queues it; FlushRenderQueue
// draws it. Nothing without the engine's state cache.
void QueueMeshModel(CMeshModel& model);
// Asks the processor for what QueueMeshModel will read of the model, a few models ahead: stage 0
// its record, stage 1 what the record points at, stage 2 what those point at (each stage reads
// only what the one before brought in). Changes nothing.
void PrefetchMeshModel(const CMeshModel& model, int stage);

// What queueing a model reads of the pass it is queued in, taken once for the pass, so that
// models need not ask the engine's state for it one by one, nor from the main thread only.
struct SQueuePass
{
    const CViewFrustum* m_pCulling = nullptr;  // null: nothing is culled
    CVector3 m_vCamera;                        // where the current camera stands
    float m_fObjectsNear = 20000.0f;           // the current level's distance fade
    float m_fObjectsFar = 30000.0f;
    float m_fZoom = 1.0f;

    // The state cache's and the current level's, as they are now. Needs the engine's state cache.
    static SQueuePass Current();
};
enum class EPreparedModel : uint8_t
{
    Culled,      // out of view, or nothing to draw
    Prepared,    // in view, its record written: QueuePreparedMeshModel queues it
    DrawsItself  // nothing done: QueueMeshModel queues it
};
// Sets aside count records of the render queue in a row, for an object pass to fill with
// PrepareMeshModel before it queues them; the first one's index, -1 without a render queue.
int SetAsideQueueRecords(int count);
// What QueueMeshModel does for a model of one level whose mesh is one static batch drawn
// unfaded, less the queueing: culls it and, in view, writes set-aside record `record` and takes
// the level, the path and the fade; key is then the model's queue key. Any other model is left
// as it was. The one entry that may run on other threads, beside each other, each on models of
// its own, while the main thread neither sets records aside nor queues: it writes only the
// model, its elements and (when stale) the world matrices of the node its root hangs under,
// and reads the shared meshes.
EPreparedModel PrepareMeshModel(CMeshModel& model, const SQueuePass& pass, int record, int& key);
// Queues a model PrepareMeshModel prepared, drawn from its record.
void QueuePreparedMeshModel(CMeshModel& model, int key, int record);
// The levels' per-object hooks, which ".3da" meshes leave empty.
void NotifyMeshModelLOD(CMeshModel& model, const CMatrix4& world, int value);
// Element i's pose from its key tracks at a frame, when 0 <= frame < the frame count and the
// frame differs from the one last evaluated. -> whether the pose changed.
bool SetMeshModelElementFrame(CMeshModel& model, float frame, int i);
// Element i's pose blended from frame a to frame b by f (0 to 1). -> whether it changed.
bool BlendMeshModelElementFrames(CMeshModel& model, float a, float b, float f, int i);
// Element i back to the key pose of the frame last evaluated.
void RestoreMeshModelElementPose(CMeshModel& model, int i);

// Frees the meshes no model shows any more (when a level goes).
void PurgeUnusedMeshes();
// Draws every model queued since the last flush, sorted by mesh, under the current level's
// lights, and empties the queue.
void FlushRenderQueue();
// -> the faces the last flush drew at the levels of detail it chose (withoutLOD: at the most
//    detailed levels); 0 without a render queue.
int GetDrawnObjectFaces(bool withoutLOD);
// While on, every mesh name asked for that is not loaded yet, a missing one too, is appended to
// "LoadedMeshes.txt" as it was asked for ("/" read as "\", leading ".", "/" and "\" dropped).
void SetMeshLoadLogging(bool on);
// The segment (world) against the triangles of the model's first level, each node in the space
// of the element it belongs to (nodes of kinds 3 and 4 carry none): front faces only (determinant
// at least 0.0001), as an editor's pick sees them. -> the smallest parameter t in 0..1 of a hit,
// or a negative value for none.
float PickMeshModel(CMeshModel& model, const CVector3& start, const CVector3& end);
// The same over a scenery mesh's own first-level nodes (the segment in the mesh's space, each
// node in its element's rest placement).
float PickSceneMesh(CMesh3DA& mesh, const CVector3& start, const CVector3& end);
// The box as lines under the world matrix (the coarse box of an object).
void DrawBoxUnder(const CMatrix4& world, const CBox& box);

// A level's transparent triangles: made and freed with the level, drawn in its overlay pass.
CAlphaTris* CreateAlphaTris();
void DestroyAlphaTris(CAlphaTris* triangles);
// Draws the buffered triangles and empties the per-frame ones.
void RenderAlphaTris(CAlphaTris& triangles);

// Blob shadows, drawn between Begin and End: multiplied into what is drawn (depth test and
// writes on, no culling), unit 0 alone textured, coordinates from the object-linear planes.
void BeginBlobShadows();
// One caster's blob: its texture (untextured when null or without GL name) spread by the planes
// s and t (x, y, z, w each) over the triangles whose normal's y is above 0.01, each corner moved
// out by its normal (the triangles are changed).
void DrawBlobShadow(CTextureEntry* texture, const float planeS[4], const float planeT[4],
                    CPagedArray<CTriangle>& triangles, int count);
void EndBlobShadows();

// --- Shadow maps ------------------------------------------------------------------------------
// The engine's one shadow target: a 1024 x 1024 depth image on a framebuffer object, made on
// first use and again after every context change. The game brackets the levels' shadow passes
// with Begin and End; the passes draw casters into it and copy it into a depth texture of
// their own, which the main pass projects (EnableShadowProjector).

// -> false (the pass is skipped) when there is no target or the driver cannot make one. On
//    success the target is current, cleared of nothing, its viewport 1022 x 1022 at (1, 1) with
//    a one-texel border, colour writes off and polygon offset on.
bool BeginShadowTarget();
// The window's framebuffer again, viewport (0, 0, width, height), colour writes and no offset.
void EndShadowTarget(int width, int height);
// -> a new 1024 x 1024 depth texture that compares its R against depth (less or equal); 0
//    without depth textures. DeleteTexture frees it.
uint32_t CreateShadowDepthTexture();
// Clears the target's depth.
void ClearShadowDepth();
// Copies the target's depth image into the texture.
void CopyShadowDepthToTexture(uint32_t texture);
// Everything drawn until DisableShadowProjector receives the depth texture cast from the
// projector's frustum (unit 0; other texturing moves one unit up).
void EnableShadowProjector(const CViewFrustum& projector, uint32_t texture);
void DisableShadowProjector();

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
// Once a frame: the console is told how many lines about textures that failed it was spared
// (past the manager's lines a second), once their second is over. Cheap when there are none.
void SayHeldTextureLines(CTextureManager& manager);
// -> the texture's width and height in pixels, as its file gave them; 0 x 0 for null.
void GetTextureSize(const CTextureEntry* texture, int& width, int& height);
// The texture bound on the active unit stops at its edge texels (no repeat, no border) in both
// directions.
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
// or does not decode, with why in why when one is given. Needs no context.
bool LoadImageRGBA(std::string_view path, int& width, int& height, std::vector<uint8_t>& pixels,
                   std::string* why = nullptr);
// Deletes a texture a render pass made itself (a view's shadow map) and makes the state cache
// forget it; 0 is ignored.
void DeleteTexture(uint32_t name);

// --- Images --------------------------------------------------------------------------------------

// A decoded picture for layers that read pixels themselves (height maps, shade maps): rows
// packed without gaps, the top row first; 8 bits per pixel grey, 16 grey and alpha, 24 R G B,
// 32 R G B A.
struct SImagePixels
{
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
    uint32_t m_uBitsPerPixel = 0;
    std::vector<uint8_t> m_aPixels;
};
// -> false (nothing logged; why in why when one is given) when the file does not open or is no
//    JPEG, PNG or TGA picture.
bool LoadImagePixels(std::string_view path, SImagePixels& image, std::string* why = nullptr);
// -> whether a file's first bytes (ImageSignatureBytes of them are enough) begin a picture of a
//    kind the engine reads (JPEG, PNG, uncompressed TGA, TMAP), however short or damaged the rest:
//    a reader that takes files of its own kind as well tells the two apart by this, and refuses a
//    picture that does not decode rather than read it as its own kind.
constexpr size_t ImageSignatureBytes = 8;
bool BeginsImage(std::span<const uint8_t> firstBytes);

// --- Scenery ---------------------------------------------------------------------------------------
// The landscape (terrain, sky, water, trees, grass) draws with these inside a level's pass, the
// state cache's current camera loaded. Texture units are counted from the cache's first free
// unit (one up while the shadow projector is on); a unit the driver lacks is skipped. State goes
// through the engine's state cache, and every entry does nothing without one. Arrays are the
// caller's and are read during the call only.

enum EScenePrimitive : int
{
    eSceneTriangles,
    eSceneTriangleStrip,
    eSceneTriangleFan,
    eSceneQuads,
    eSceneLines,
};

// How a unit combines its texture with the result below it.
enum ESceneEnv : int
{
    eSceneModulate,
    eSceneReplace,
    eSceneCombine,  // the combiner, as the words of SSceneUnit say
};

// Combiner functions of eSceneCombine. The words hold a nibble each, from the lowest: sources 0
// to 2, (unused), then operands 0 to 2. Sources: 1 ZERO, 2 PREVIOUS (the unit below), 3 CONSTANT
// (the unit's colour), 4 PRIMARY (the vertex colour), 5 TEXTURE (this unit's). Operands:
// 1 SRC_COLOR, 2 ONE_MINUS_SRC_COLOR, 3 SRC_ALPHA, 4 ONE_MINUS_SRC_ALPHA. Interpolate is
// source 0 x source 2 + source 1 x (1 - source 2).
enum ESceneCombine : int
{
    eCombineReplace,
    eCombineModulate,
    eCombineInterpolate,
};

// One texture unit's set-up.
struct SSceneUnit
{
    const CTextureEntry* m_pTexture = nullptr;  // null (or no GL texture): texturing off
    int m_iEnv = eSceneModulate;
    int m_iRGBCombine = eCombineModulate;
    uint32_t m_uRGBWord = 0;
    int m_iAlphaCombine = eCombineModulate;
    uint32_t m_uAlphaWord = 0;
    const float* m_pConstant = nullptr;         // the unit's colour (r, g, b, a), or left as it is
    const float* m_pObjectPlanes = nullptr;     // object-linear planes S, T, R, Q (4 floats each)
    int m_iGenMask = 0;                         // bits 0 to 3: S, T, R, Q generated from the planes
    const CMatrix4* m_pTextureMatrix = nullptr; // the texture matrix, or the identity
    bool m_bClamp = false;                      // the texture stops at its edge texels
};

// Vertex arrays of one draw. Per unit (0 to 2) either float coordinates of the given size or,
// on unit 0, two shorts a vertex.
struct SSceneArrays
{
    const float* m_pPositions = nullptr;         // x, y, z
    const int16_t* m_pShortPositions = nullptr;  // or x, y, z as shorts
    const float* m_apTexCoords[3] = {};
    int m_aiTexCoordSize[3] = {2, 2, 2};
    const int16_t* m_pShortTexCoords = nullptr;  // unit 0, instead of floats
    const uint8_t* m_pColours = nullptr;         // R, G, B, A; else the current colour
    // Bytes from one vertex to the next in every array given; 0 for tightly packed arrays. One
    // interleaved array is handed to the driver as one stream of vertices.
    int m_iStride = 0;
};

// -> the texture units the driver has (1 without multitexture; 0 without a context).
int GetTextureUnitCount();
// Starts a piece of scenery: the shadow projector applied when it is armed, lighting off, the
// matrix mode the modelview. Units stay as the last drawing left them (the cache knows them).
void BeginSceneDrawing();
// The state word (the cache's bits, which also get its forced bits) and the culling (1 back
// faces, 2 front faces, 3 none; the mirror swaps them).
void SetSceneState(int stateWord, int cullMode);
// The colour of what is drawn without colour arrays.
void SetSceneColour(float r, float g, float b, float a);
// Unit k as described; false when the driver has no such unit. Leaves unit 0 active.
bool SetSceneUnit(int k, const SSceneUnit& unit);
// Units k and above off: no texture, no generated coordinates, the identity texture matrix.
// Leaves unit 0 active.
void DisableSceneUnits(int k);
// Pushes the modelview matrix, then loads matrix (the identity when null) when load is set, or
// multiplies it by matrix and scales it by scale (each when not null).
void PushSceneMatrix(const CMatrix4* matrix, const CVector3* scale, bool load);
void PopSceneMatrix();
// Pushes the projection matrix and loads projection; Pop puts it back. The modelview stays the
// matrix mode.
void PushSceneProjection(const CMatrix4& projection);
void PopSceneProjection();
// count vertices from first, or count indices.
void DrawSceneArrays(const SSceneArrays& arrays, EScenePrimitive primitive, int first, int count);
void DrawSceneIndexed(const SSceneArrays& arrays, EScenePrimitive primitive, const uint16_t* indices, int count);
// The same with 32-bit indices (geometry of more than 65536 vertices in one array).
void DrawSceneIndexed32(const SSceneArrays& arrays, EScenePrimitive primitive, const uint32_t* indices, int count);
// The state cache's mirror: culling swaps its faces while a reflection is drawn.
void SetSceneMirror(bool mirror);
// Bits added to every state word from now on (the cache's forced bits); -> the bits before.
int SetSceneForcedState(int bits);

// Display lists: Begin compiles what is drawn until End into a new list (0 when the driver
// makes none); lists belong to the context (GetContextGeneration). Calling replays a list, 0
// does nothing; the state cache does not see what a list changes (ResetRenderState after).
uint32_t BeginSceneList();
void EndSceneList();
void CallSceneList(uint32_t list);
void DeleteSceneList(uint32_t list);

// The viewport in use, in window pixels from the bottom left.
void GetRenderViewport(int& x, int& y, int& width, int& height);
// -> a procedural size x size texture at the window's colour depth, clamped to its edges, made
//    again after every context change: a target for CopyFrameToTexture. Never null while the
//    manager works (ReleaseTexture frees it).
CTextureEntry* CreateFrameTexture(CTextureManager& manager, int size);
// Copies width x height pixels of the frame from window position (x, y) into the texture at
// its (0, 0).
void CopyFrameToTexture(const CTextureEntry* texture, int x, int y, int width, int height);

// The engine's occlusion buffer: emptied; a world box tested (1 visible, 2 hidden, 3 crossing
// the view's side; 1 without a buffer) without being entered; its spans drawn for debugging.
void ClearOcclusionBuffer();
int OcclusionTestBox(const CBox& box);
void DrawOcclusionBuffer();

// Shared ".3da" meshes of the mesh list for scenery (trees, the sky). Load -> the mesh with one
// reference more, null for a file that is missing or no mesh; Release gives it back.
CMesh3DA* LoadSceneMesh(std::string_view path);
void ReleaseSceneMesh(CMesh3DA* mesh);
// The mesh's render batches, built as for an object without placement or lightmap.
void BuildSceneMeshBatches(CMesh3DA& mesh);
// -> the box of the mesh's geometry in its root's space, and its collision box.
const CBox& GetSceneMeshBox(const CMesh3DA& mesh);
const CBox& GetSceneMeshCollisionBox(const CMesh3DA& mesh);
// -> the mesh's triangles.
int GetSceneMeshFaceCount(const CMesh3DA& mesh);
// Draws the mesh (its own elements and materials) with its colour set to colour (RGBA).
void DrawSceneMesh(CMesh3DA& mesh, const float colour[4]);
// The segment (mesh space) against the mesh's collision map; on a hit end moves to it and the
// normal (mesh space) is written when asked for.
bool TraceSceneMesh(CMesh3DA& mesh, const CVector3& start, CVector3& end, CVector3* normal);
// Appends the collision triangles of the mesh placed by world that lie in box (world space) to
// the list, each corner multiplied by scale (component-wise) and its normal made again.
// -> the number appended.
int CollectSceneMeshTriangles(CMesh3DA& mesh, CPagedArray<CTriangle>& list, const CBox& box, const CVector3& scale,
                              const CMatrix4& world);

// A triangle drawn with a material: corners, texture coordinates, material (or none).
struct SSceneTriangle
{
    CVector3 m_avCorner[3];
    float m_afTexCoord[3][2];
    CMaterial* m_pMaterial;
};
// Appends copies of the mesh's blended (transparent) triangles, in its root's space.
void GetSceneMeshBlendedTriangles(const CMesh3DA& mesh, std::vector<SSceneTriangle>& triangles);
// Draws the triangles in runs of one material (its first layer applied at each change).
// -> bit 1 when some material has more than one stage, bit 2 when some needs generated
//    (environment) coordinates: what these triangles cannot show.
int DrawSceneTriangles(const SSceneTriangle* triangles, int count);

// --- Effect meshes ---------------------------------------------------------------------------

// -> a mesh over a copy of a ".3da" file image, for an effect: the materials are built from the
//    file's own records (no ".mat" script): each texture loaded with mipmaps for world use and
//    modulated, reading its record's mapping channel; a "water01.png" texture (any case) scrolls
//    its coordinates by -0.15 a second; the material is blended when its last texture is
//    water01.png, alpha-tested when that texture has alpha, opaque otherwise; nothing is culled.
//    Without a material manager the material slots stay empty. Null, with the reason in
//    crash.log under name, for a damaged image.
CMesh3DA* CreateEffectMesh(std::span<const uint8_t> image, std::string_view name);
// -> a piece of an effect mesh: the triangles whose byte of keep is not 0 (one byte per triangle
//    in the order of CollectMeshTriangles), with materials of the same rules. It shares the whole
//    mesh's vertex data (only its triangle lists are its own), so whole must outlive it; it is
//    drawn unlit, straight from that data. Null, with the reason in crash.log, for a keep list of
//    another length.
CMesh3DA* CreateEffectMeshPiece(const CMesh3DA& whole, std::span<const uint8_t> keep, std::string_view name);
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

// --- Debug drawing in the world -------------------------------------------------------------------

// Under the current camera, blended, depth-tested without depth writes, no culling, no fog,
// untextured, in one colour: lines of pointCount points taken in pairs (width pixels wide),
// quads of cornerCount corners taken four at a time, points (size pixels across). Needs the
// context current; nothing without a state cache.
void DrawDebugLines(const CVector3* points, int pointCount, float r, float g, float b, float a, float width = 1.0f);
void DrawDebugQuads(const CVector3* corners, int cornerCount, float r, float g, float b, float a);
void DrawDebugPoints(const CVector3* points, int pointCount, float r, float g, float b, float a, float size = 1.0f);
// -> what the debug drawings of physics draw with: the entries above.
CPhysicsDebugDraw& GetPhysicsDebugDraw();

// --- Frames read back (the AVI recorder) and movie textures --------------------------------------

// The rectangle (0, 0)-(width, height) of the back buffer into pixels (resized): bottom row
// first, blue, green and red bytes, each row padded to a multiple of 4 bytes, as a 24-bit
// bottom-up bitmap holds them. -> false, pixels untouched, without a render-state cache (no
// context) or for an empty rectangle. Before the buffer swap of a finished frame.
bool ReadBackFrame(int width, int height, std::vector<uint8_t>& pixels);
// -> the largest texture side the driver takes; 0 without a render-state cache.
int GetMaxTextureSize();

// Writes the collision map of a ".3da" mesh file to mapPath: the octree of its static, visible
// triangles, which the mesh list loads beside the mesh as "<mesh>.colmap" for exact traces of
// static meshes and trees. False, with the reason in error, when the mesh cannot be read, holds
// no such triangle or the map cannot be written. pTriangles and pNodes get the map's counts.
bool WriteMeshCollisionMap(std::string_view meshPath, std::string_view mapPath, std::string& error,
                           int* pTriangles = nullptr, int* pNodes = nullptr);
// -> a new width x height texture of black texels (linear filters, clamped at its edges) for
//    movie frames; 0 without a render-state cache. DeleteTexture frees it; its name is gone once
//    GetContextGeneration changes.
uint32_t CreateMovieTexture(int width, int height);
// Puts width x height pixels (blue, green, red bytes, rows top first, rowPixels pixels from one
// row's start to the next) into the texture, from its top-left texel.
void UploadMovieTexture(uint32_t texture, const uint8_t* pixels, int width, int height, int rowPixels);
// The texture the overlay quads drawn next take, by name; 0 switches texturing off.
void BindOverlayTextureName(uint32_t texture);

// --- Start-up benchmark ------------------------------------------------------------------------

// The video test's picture: the drawing state reset, then passes times the triangles of the
// points (x, y, z each), flat black, turned degreesPerPass about z after each pass. Returns once
// the driver has finished drawing.
void DrawBenchmarkTriangles(const float* points, int pointCount, int passes, float degreesPerPass);
