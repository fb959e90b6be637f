#pragma once

// The running effect objects of a level: the placement every running effect carries, the FX
// objects (quads, traces, decals, lights, blinds, meshes, rain), the particle emitters and the
// polygon clipper of the decals. Made, kept and deleted by the managers (FXManagers.h).
#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "fx/FX.h"
#include "script/Script.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class CBox;
class CFXBlindParams;
class CFXInstanceParams;
class CFXLightParams;
class CFXMeshParams;
class CFXParticleSystemParams;
class CFXQuadParams;
class CFXRainParams;
class CFXTexture;
class CMesh3DA;
class CRenderStateCache;

// Engine type ids of the running objects.
enum EFXObjectType : int32_t
{
    FXTypeObject = 0xA001,
    FXTypeExplObject = 0xA003,
    FXTypeTraceObject = 0xA005,
    FXTypeClippedTraceObject = 0xA006,
    FXTypeLightObject = 0xA008,
    FXTypeBlindObject = 0xA00A,
    FXTypeElementArray = 0xA00D,
    FXTypeParticleEmitter = 0xA00F,
    FXTypePieceMeshEmitter = 0xA010,
    FXTypeParticle = 0xA011,
    FXTypeMeshObject = 0xA013,
    FXTypePieceMeshObject = 0xA015,
};

// The container a manager keeps a following effect in, so that the followed object's end can
// take it out and delete it.
class CFXLinkOwner
{
public:
    // Removes the placement's owner object from the container and deletes it.
    virtual void Unlink(CFXPlacement* placement) = 0;

protected:
    ~CFXLinkOwner() = default;
};

// Where a running effect stands: a matrix, a followed object (or one of its mesh elements), or
// the matrix relative to the object.
class CFXPlacement
{
public:
    enum EMode : int32_t
    {
        ModeNone = 0,
        ModeMatrix = 1,
        ModeParent = 2,
        ModeRelative = 3,
    };
    enum ELinkKind : int32_t
    {
        LinkNone = 0,
        LinkSequence = 1,
        LinkTrace = 2,
        LinkEmitter = 3,
    };

    CFXPlacement(CFXParent* parent, int32_t elementIndex, const char* elementName);
    virtual ~CFXPlacement();
    CFXPlacement(const CFXPlacement&) = delete;
    CFXPlacement& operator=(const CFXPlacement&) = delete;

    // Called by the followed object as it goes: an effect its manager keeps is taken out and
    // deleted; the placement never touches the object again.
    virtual void Detach();

    // Null in mode 0. Mode 3's product lives in one shared buffer until the next call.
    const CMatrix4* GetWorldMatrix() const;
    // Stops following: the matrix becomes where the effect stands now and the placement leaves
    // its parent (mode 1). False without a parent.
    bool FreezeToWorld();
    // The parent's transform node, or null without a parent.
    CTransformNode* GetParentTransform() const;
    // The parent when it is a mesh object, else null.
    CFXParent* GetParentMeshObject() const;
    // Mode 2 becomes 3.
    void SetMatrix(const CMatrix4& matrix);
    void SetMode(const CMatrix4* matrix);
    void SetLink(int32_t kind, CFXLinkOwner* owner)
    {
        m_iLinkKind = kind;
        m_pLinkOwner = owner;
    }

    CFXLinkOwner* m_pLinkOwner = nullptr;
    int32_t m_iLinkKind = LinkNone;
    CFXParent* m_pParent = nullptr;
    int32_t m_iElement = -1;
    bool m_bDetached = false;
    CMatrix4 m_Matrix = IdentityMatrix;
    int32_t m_iMode = ModeNone;
};

// The base of the single running effect objects.
class CFXObject : public CEngineObject, public CFXPlacement
{
public:
    CFXObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent,
              int32_t elementIndex, const char* elementName);
    ~CFXObject() override;

    virtual bool FacesCamera() const = 0;
    virtual void Render(CRenderStateCache& cache) = 0;
    virtual void RenderFacingCamera(CRenderStateCache&, const CMatrix4&) {}
    virtual void Update(CRenderStateCache&) {}

    // 0 at or before the start, elapsed / duration after it, at most 1.
    float NormalisedTime() const { return NormalisedTime(FXNow()); }
    float NormalisedTime(float now) const;
    // The life rule: past its duration and drawn at least once.
    bool IsSpent(float now) const;
    // Drawn this view: within its duration or never drawn.
    bool IsDrawable(float now) const;

    // The serial numbers handed out so far (the next one's number).
    static int32_t SerialCounter();
    // Forgets the start time, the parameters (not deleted: their owner is the caller from now
    // on) and the parent (left for good). The object is no longer drawable.
    void Clear();

    float m_fStartTime;
    int32_t m_iSerial;
    CFXInstanceParams* m_pParams;
    bool m_bOwnsParams = true;
    int32_t m_iDrawCount = 0;
};

// A list of FX objects in insertion order; the owning form deletes what it still holds.
class CFXObjectList
{
public:
    CFXObjectList() = default;
    ~CFXObjectList() { DeleteAll(); }
    CFXObjectList(const CFXObjectList&) = delete;
    CFXObjectList& operator=(const CFXObjectList&) = delete;

    void Add(CFXObject* object) { m_apObjects.push_back(object); }
    void DeleteAll();

    std::vector<CFXObject*> m_apObjects;
};

// The values of a quad at t (random ones drawn once at the start).
struct SQuadFrame
{
    float m_fWidth, m_fHeight, m_fAlpha;
    CVector3 m_vRotation, m_vPosition;
};

// Camera-facing quads gathered for array draws (an emitter's particles): corners, texture
// coordinates and colours, kept between frames so that drawing allocates nothing once grown.
struct SQuadBatch
{
    // The most quads one draw takes: their corners fit 16-bit indices, and the driver is handed
    // arrays of a bounded size whatever the emitter holds.
    static constexpr int32_t MaxQuads = 16384;

    // One corner: the driver is handed one interleaved stream, not an array for each attribute.
    struct SCorner
    {
        float m_afPosition[3];
        float m_afTexCoord[2];
        uint8_t m_auColour[4];
    };
    static_assert(sizeof(SCorner) == 24);

    std::vector<SCorner> m_aCorners;
    std::vector<uint16_t> m_auIndices;  // two triangles a quad, for as many quads as ever flushed
    int32_t m_iQuads = 0;
    const CFXTexture* m_pTexture = nullptr;
    float m_fNow = 0.0f;  // the FX time of the frame, read once for all its quads

    // Draws what is gathered with the batch's texture and empties it.
    void Flush();
};

// A textured quad: FX.Expl elements, quad particles and tails; traces build on it.
class CFXExplObject : public CFXObject
{
public:
    CFXExplObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix, CFXParent* parent,
                  int32_t elementIndex, const char* elementName);

    bool FacesCamera() const override;
    void Render(CRenderStateCache& cache) override;
    void RenderFacingCamera(CRenderStateCache& cache, const CMatrix4& orientation) override;
    // The same quad as RenderFacingCamera, appended to a batch (flushed first when its texture
    // differs or it is full); counts as a draw. The blend state is the caller's.
    void AppendFacingCamera(const CMatrix4& orientation, SQuadBatch& batch);
    CFXTexture* GetTexture() const;
    CFXQuadParams& Quad() const { return *reinterpret_cast<CFXQuadParams*>(m_pParams); }
    // Debug drawing: the box's twelve edges under the placement's world matrix, opaque white;
    // without a box the element's box at the object's normalised time (atTime) or its whole
    // bounding box.
    void DrawBounds(const CBox* box, CRenderStateCache& cache, bool atTime);
    SQuadFrame FrameValues(float t) const;

    int32_t m_iTexture = 0;
    float m_fRandomWidth = 0.0f;
    float m_fRandomHeight = 0.0f;
    CVector3 m_vRandomPosition = {0, 0, 0};
    CVector3 m_vRandomRotation = {0, 0, 0};
    float m_fRandomAlpha = 0.0f;

private:
    // Steps shared by both drawings: life test, texture and frame; false when nothing is drawn.
    bool PrepareDraw(float now, float& t, SQuadFrame& frame, const float*& rect);
    void DrawQuad(const SQuadFrame& frame, const float* rect, bool symmetric);
    // Where RenderFacingCamera draws the quad's plane: rotation about z, offset, the camera's
    // orientation, position, the placement's scale and translation; false without a placement.
    bool FacingMatrix(float t, const SQuadFrame& frame, const CMatrix4& orientation, CMatrix4& out) const;
};

class CFXTraceObject : public CFXExplObject
{
public:
    CFXTraceObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix, CFXParent* parent,
                   int32_t elementIndex, const char* elementName);
};

// A polygon of up to 32 vertices with texture coordinates.
struct CClipPolygon
{
    static constexpr int MaxVertices = 32;
    int32_t m_iCount = 0;
    float m_afPositions[MaxVertices][3];
    float m_afTexCoords[MaxVertices][2];
};

// Cuts a convex polygon by a plane, keeping the positive side.
class CPolygonClipper
{
public:
    static constexpr float Tolerance = 0.0001f;

    CPolygonClipper() : m_pOutput(std::make_unique<CClipPolygon>()) {}
    virtual ~CPolygonClipper() = default;

    // The result goes to output (the clipper's own when null). A polygon of more vertices than
    // the output can take after one cut (over 31) is refused: the output is empty.
    CClipPolygon* ClipTexturedPolygonToPlane(const float plane[4], const float (*positions)[3],
                                             const float (*texCoords)[2], int32_t count, CClipPolygon* output);
    CClipPolygon* ClipPolygonToPlane(const float plane[4], const float (*positions)[3], int32_t count,
                                     CClipPolygon* output);

private:
    std::unique_ptr<CClipPolygon> m_pOutput;
};

// A decal: the trace's quad cut to the world's triangles under it, once, at the start.
class CFXClippedTraceObject : public CFXTraceObject
{
public:
    CFXClippedTraceObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix, CFXParent* parent,
                          int32_t elementIndex, const char* elementName, CFXWorld* world);

    void Render(CRenderStateCache&) override {}
    // Frame 0's texture coordinates of the quad's corners (left, bottom), (right, bottom),
    // (right, top), (left, top); the whole texture without a frame.
    void GetCornerTexCoords(float out[4][2]) const;

    std::vector<float> m_afPositions;  // three a vertex
    std::vector<float> m_afTexCoords;  // two a vertex
    std::vector<float> m_afColours;    // four a vertex
    int32_t m_iVertexCount = 0;
    float m_afBox[6] = {};

private:
    void Build(CFXWorld* world);
};

class CFXLightObject : public CFXObject
{
public:
    CFXLightObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent);
    bool FacesCamera() const override { return false; }
    void Render(CRenderStateCache& cache) override;
};

class CFXBlindObject : public CFXObject
{
public:
    CFXBlindObject(float startTime, CFXInstanceParams* params);
    bool FacesCamera() const override { return false; }
    void Render(CRenderStateCache&) override {}
    // The colour at the object's normalised time; counts as a draw.
    bool GetColor(float colour[4]);
};

class CFXMeshObject : public CFXObject
{
public:
    CFXMeshObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent,
                  int32_t elementIndex, const char* elementName);
    ~CFXMeshObject() override;
    bool FacesCamera() const override { return false; }
    void Render(CRenderStateCache& cache) override;

    CMesh3DA* m_pMesh = nullptr;
    bool m_bBatched = false;
};

class CFXPieceMeshObject : public CFXMeshObject
{
public:
    CFXPieceMeshObject(float startTime, CFXInstanceParams* params, const CVector3& cell, const CMatrix4* matrix,
                       CFXParent* parent, int32_t elementIndex, const char* elementName);
    void Render(CRenderStateCache& cache) override;

    CVector3 m_vCell;
};

// One named rain: drops in a unit box around the camera.
class CFXRainObject : public CFXObject
{
public:
    explicit CFXRainObject(CFXInstanceParams* params);
    ~CFXRainObject() override;

    bool FacesCamera() const override { return true; }
    void Render(CRenderStateCache& cache) override;

    void Start();
    void Stop();
    void SetDensity(float density);
    void SetSpeed(float speed);
    void SetDirection(const CVector3& direction);
    void SetDirVariation(const CVector3& variation);
    void SetSize(float width, float height);
    // The drop step, with the camera's world matrix.
    void Simulate(const CMatrix4& camera);
    const std::string& GetName() const;
    // Every drop back to the top of the box, as a start puts them (nothing without arrays).
    void ResetPositions();
    // Frees the drops' arrays (Start makes them again).
    void FreeArrays();

    static constexpr int32_t MaxDensity = 1000000;
    bool m_bRunning = false;
    float m_fDropWidth = 0.0f;
    float m_fDropHeight = 0.0f;
    int32_t m_iDensity = 0;
    CVector3 m_vDirection = {0, -1, 0};
    CVector3 m_vDirVariation = {0, 0, 0};
    float m_fSpeed = 0.0f;
    float m_fAlpha = 1.0f;
    std::vector<float> m_afPositions;
    std::vector<float> m_afVelocities;
    CVector3 m_vBoxScale = {1, 1, 1};
    std::vector<float> m_afQuads;
    std::vector<float> m_afTexCoords;
    // The camera position of the last drop step, shared by all rains.
    static CVector3 s_vPreviousCamera;

private:
    void AllocateArrays(int32_t count);
    void FreshPositions(int32_t first, int32_t count);
    void ComputeVelocities(int32_t first, int32_t count);
    void AddTexCoordQuadData(int32_t first, int32_t count);
};

// One particle.
class CFXParticle : public CEngineObject
{
public:
    CFXParticle(const CVector3& position, float mass, const CVector3& velocity, float lifeTime);
    // At rest at the origin, of no mass, living for ever.
    CFXParticle();
    ~CFXParticle() override;

    // The share of its life gone: (now - birth) / life time, 0 before its birth.
    float GetAge() const;

    CVector3 m_vPosition;
    CVector3 m_vVelocity;
    CVector3 m_vAcceleration = {0, 0, 0};
    float m_fMass;
    float m_fInverseMass;
    float m_fLifeTime;
    float m_fInverseLifeTime;
    float m_fBirthTime;
    CFXObject* m_pVisual = nullptr;
};

// A running particle system: emission, fixed-step motion, hits, visuals and tails.
class CElementArray : public CEngineObject, public CFXPlacement
{
public:
    static constexpr float Step = 0.005f;
    static constexpr int32_t TableGrowth = 100;

    CElementArray(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* matrix, CFXParent* parent,
                  int32_t elementIndex, const char* elementName, CFXManager* manager);
    ~CElementArray() override;

    virtual void Start();
    virtual void Render(CRenderStateCache& cache);
    virtual void RenderParticles(CRenderStateCache&) {}
    // Debug drawings, empty here: the axes and the rectangle of the emitter, its particles.
    virtual void DrawAxes(CRenderStateCache&) {}
    virtual void DrawPoints(CRenderStateCache&) {}
    void RenderTails(CRenderStateCache& cache);
    virtual void Update(float dt);
    virtual bool AddParticles(int32_t) { return false; }
    bool BuildDirectionTable(int32_t n);
    void ClearTails();
    int32_t GetUsedCount() const { return m_iUsed; }
    CFXParticleSystemParams& Params() const { return *m_pParams; }

    std::vector<CFXParticle*> m_apParticles;  // null slots are free; slot i's particle lives in slot i's storage
    int32_t m_iUsed = 0;
    // No slot below this one is free: a new particle takes the lowest free slot (the draw order)
    // without a search from the start of the table for each.
    size_t m_iFirstFree = 0;
    float m_fStartTime;
    float m_fStepCarry = 0.0f;
    float m_fEmissionCarry = 0.0f;
    std::vector<CVector3> m_avDirections;
    CFXInstanceParams* m_pTemplate = nullptr;
    CFXInstanceParams* m_pTailTemplate = nullptr;
    CFXManager* m_pManager;
    float m_fTailTimer = 0.0f;
    CFXObjectList m_Tails;
    CFXParticleSystemParams* m_pParams;
    SQuadBatch m_Batch;
    std::vector<CVector3> m_avNewPositions;
    std::vector<CVector3> m_avNewVelocities;
    // Trace starts of this step (particles that hit something).
    int32_t m_iHits = 0;

protected:
    // A particle and its visual, built in place in the slot's storage: emission and death
    // allocate nothing once the table has grown to the count alive.
    struct SParticleSlot
    {
        static constexpr size_t VisualSize = std::max(sizeof(CFXExplObject), sizeof(CFXPieceMeshObject));
        alignas(CFXParticle) unsigned char m_acParticle[sizeof(CFXParticle)];
        alignas(CFXExplObject) alignas(CFXPieceMeshObject) unsigned char m_acVisual[VisualSize];
    };

    // Builds a particle in the lowest free slot (the draw order), growing the table when it is
    // full; returns the slot. Its visual, if any, is built in the slot's m_acVisual.
    size_t NewParticle(const CVector3& position, float mass, const CVector3& velocity, float lifeTime);
    SParticleSlot& Slot(size_t slot) { return m_apSlotBlocks[slot / TableGrowth][slot % TableGrowth]; }
    // Ends the particle and its visual; the slot is free again.
    void KillParticle(size_t slot);
    // velocity = normalise(two random fan entries) × v.
    CVector3 DrawVelocity(float v) const;

private:
    // Slot i's storage is block i / TableGrowth, entry i % TableGrowth: blocks never move.
    std::vector<std::unique_ptr<SParticleSlot[]>> m_apSlotBlocks;
};

class CFXParticleEmitter : public CElementArray
{
public:
    CFXParticleEmitter(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* matrix,
                       CFXParent* parent, int32_t elementIndex, const char* elementName, CFXManager* manager);
    void Render(CRenderStateCache& cache) override;
    void RenderParticles(CRenderStateCache& cache) override;
    // Red, green and blue lines along the world matrix's rows from the emitter's position, each
    // scaled by the emitter size (a, b, the larger of the two), and the emitter's rectangle as a
    // white loop.
    void DrawAxes(CRenderStateCache& cache) override;
    // Every particle as a white point of five pixels.
    void DrawPoints(CRenderStateCache& cache) override;
    bool AddParticles(int32_t n) override;

private:
    std::vector<CVector3> m_avDebugPoints;  // the drawings', kept between frames
};

class CFXPieceMeshEmitter : public CFXParticleEmitter
{
public:
    CFXPieceMeshEmitter(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* matrix,
                        CFXParent* parent, int32_t elementIndex, const char* elementName, CFXManager* manager);
    void Start() override;
    void RenderParticles(CRenderStateCache& cache) override;
    bool AddParticles(int32_t n) override;

    int32_t m_aiGrid[3] = {1, 1, 1};
};

// Converts a float to an int, truncating; NaN gives 0 and values beyond the int range its ends.
int32_t FXTruncate(float value);
