// Particle emitters: emission in a burst or over time, fixed-step motion under a constant force,
// hits that start traces, visuals on the particles, tails behind them.
#include "fx/FXMath.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRuntime.h"

#include "core/Log.h"
#include "platform/Random.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace
{
// The most particles one emitter holds, and the most integration steps one frame takes (5 s of
// motion: a frame after a long stop must not stall the game).
constexpr int32_t MaxParticles = 100000;
constexpr int32_t MaxStepsPerFrame = 1000;

// Trace records count as quads here because callers go on to cast the template to CFXQuadParams.
// An id added to this test must belong to a record for which that cast holds.
bool IsQuadTemplate(const CFXInstanceParams* params)
{
    return params && (params->GetTypeId() == FXTypeQuadParams || params->GetTypeId() == FXTypeTraceParams);
}
bool IsPieceTemplate(const CFXInstanceParams* params)
{
    return params && params->GetTypeId() == FXTypePieceMeshParams;
}
bool IsMeshTemplate(const CFXInstanceParams* params)
{
    return params && params->GetTypeId() == FXTypeMeshParams;
}

// Gives the camera's world matrix with its translation row cleared, so that only the turning is
// left for quads that face the viewer. With no current camera it is the identity.
CMatrix4 CameraOrientation()
{
    const CViewFrustum* camera = GetCurrentCamera();
    CMatrix4 orientation = camera ? camera->GetWorldMatrix() : IdentityMatrix;
    orientation.SetRow(3, {0, 0, 0});
    return orientation;
}
}  // namespace

CFXParticle::CFXParticle(const CVector3& position, float mass, const CVector3& velocity, float lifeTime)
    : m_vPosition(position), m_vVelocity(velocity), m_fMass(mass), m_fInverseMass(1.0f / mass),
      m_fLifeTime(lifeTime), m_fInverseLifeTime(1.0f / lifeTime), m_fBirthTime(FXNow())
{
    m_iTypeId = FXTypeParticle;
}

// Stands for a particle that does not age: the inverse life time is 1 / FLT_MAX, about 2.94e-39,
// so GetAge stays next to 0.
CFXParticle::CFXParticle()
    : m_vPosition {0, 0, 0}, m_vVelocity {0, 0, 0}, m_fMass(0.0f), m_fInverseMass(FLT_MAX), m_fLifeTime(FLT_MAX),
      m_fInverseLifeTime(2.938736e-39f), m_fBirthTime(FXNow())
{
    m_iTypeId = FXTypeParticle;
}

// Deletes a visual that is still attached. KillParticle clears the pointer first, since a visual
// built inside a slot must not reach this delete.
CFXParticle::~CFXParticle()
{
    delete m_pVisual;
}

// Age as a fraction of the life time: born at 1000 with a life of 2000, a particle is 0.25 old at
// 1500. It is not capped at 1. The comparison also turns a NaN, such as 0 times an infinite
// inverse, into 0.
float CFXParticle::GetAge() const
{
    const float age = (FXNow() - m_fBirthTime) * m_fInverseLifeTime;
    return age > 0.0f ? age : 0.0f;
}

// --- Element array -------------------------------------------------------------------------------

CElementArray::CElementArray(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* matrix,
                             CFXParent* parent, int32_t elementIndex, const char* elementName, CFXManager* manager)
    : CFXPlacement(parent, elementIndex, elementName), m_apParticles(TableGrowth, nullptr), m_fStartTime(FXNow()),
      m_pManager(manager), m_pParams(params)
{
    m_iTypeId = FXTypeElementArray;
    SetMode(matrix);
    // The particle element's duration becomes the particle life time, in the shared definition,
    // so that its t runs from 0 to 1 over a particle's life.
    if (CFXDefinition* element = params->GetParticle())
    {
        element->SetDuration(params->GetParticleLifeTime());
        m_pTemplate = element->CreateInstanceParams(starter);
    }
    if (CFXQuadElement* tail = params->GetTail())
        m_pTailTemplate = tail->CreateInstanceParams(starter);
    // With both variations at 0 the table stays empty for now, and DrawVelocity then fires
    // straight along the emitter's third axis.
    if (params->GetDirVariationMin() != 0.0f || params->GetDirVariationMax() != 0.0f)
        BuildDirectionTable(180);
}

// Particles and tails go before the templates, because their visuals only borrow those records.
// The slots' memory is a member and outlives this body, so KillParticle can still run destructors
// in it.
CElementArray::~CElementArray()
{
    m_Tails.DeleteAll();
    for (size_t slot = 0; slot < m_apParticles.size(); ++slot)
        if (m_apParticles[slot])
            KillParticle(slot);
    delete m_pTemplate;
    delete m_pTailTemplate;
    delete m_pParams;
}

// Fills the table with two fans of n / 2 directions around the emitter's third axis, the first
// turned about x, the second about z. DrawVelocity relies on this split. The directions are in
// world space as of this call, so a later turn of the emitter does not change them.
bool CElementArray::BuildDirectionTable(int32_t n)
{
    const float a = m_pParams->GetDirVariationMin(), b = m_pParams->GetDirVariationMax();
    m_avDirections.clear();
    if (n < 1)
        return false;
    // An odd n is rounded up, 181 to 182, so that both halves have the same size.
    n += n & 1;
    m_avDirections.resize(size_t(n));
    const int32_t h = n / 2;
    const CMatrix4* world = GetWorldMatrix();
    const CVector3 d = FXMath::Normalised(world ? world->GetRow(2) : CVector3{0, 0, 1});
    // The fan starts at -a / 2 and moves by a / h per entry. With a = 30 and h = 90 it runs from
    // -15 in steps of 1/3 to about 14.67; the far end of 15 is not reached.
    CMatrix4 r = FXMath::Rotation(-a / 2.0f, 1, 0, 0);
    for (int32_t i = 0; i < h; ++i)
    {
        m_avDirections[size_t(i)] = FXMath::TransformVector(r, d);
        FXMath::Then(r, FXMath::Rotation(a / float(h), 1, 0, 0));
    }
    // The second fan starts over from d, not from where the first ended, and spreads b about z in
    // the same way.
    r = FXMath::Rotation(-b / 2.0f, 0, 0, 1);
    for (int32_t i = h; i < n; ++i)
    {
        m_avDirections[size_t(i)] = FXMath::TransformVector(r, d);
        FXMath::Then(r, FXMath::Rotation(b / float(h), 0, 0, 1));
    }
    return true;
}

// Adds one random direction from each fan and normalises the sum, so the two spreads mix while the
// speed stays v whatever pair is drawn.
CVector3 CElementArray::DrawVelocity(float v) const
{
    if (m_avDirections.empty())
    {
        const CMatrix4* world = GetWorldMatrix();
        return FXMath::Normalised(world ? world->GetRow(2) : CVector3{0, 0, 1}).Scale(v);
    }
    const int32_t h = int32_t(m_avDirections.size() / 2);
    const int32_t last = int32_t(m_avDirections.size()) - 1;
    // A draw of 32767 gives h + h, which is 180 for a table of 180 entries and one past its end;
    // the cap brings it back to 179.
    const int32_t i1 = std::min(h + FXTruncate(float(CRandom::Next()) * float(h) / 32767.0f), last);
    const int32_t i2 = std::min(FXTruncate(float(CRandom::Next()) * float(h) / 32767.0f), last);
    return FXMath::Normalised(m_avDirections[size_t(i1)].Add(m_avDirections[size_t(i2)])).Scale(v);
}

// Takes the lowest free slot and builds the particle in that slot's own storage. Callers should
// keep the slot number: growth may move the pointer table, though the particles themselves stay
// where they are.
size_t CElementArray::NewParticle(const CVector3& position, float mass, const CVector3& velocity, float lifeTime)
{
    if (size_t(m_iUsed) == m_apParticles.size())
        m_apParticles.resize(m_apParticles.size() + TableGrowth, nullptr);
    // No slot below m_iFirstFree is free, so the search can start there. It must find one, because
    // the table has just grown if every slot was taken.
    const auto free = std::find(m_apParticles.begin() + ptrdiff_t(m_iFirstFree), m_apParticles.end(), nullptr);
    // Since the lowest free slot is taken each time, a slot without storage can only be the first
    // of the next block; comparing the block index with the number of blocks is therefore enough.
    const size_t slot = size_t(free - m_apParticles.begin());
    // A slot's storage is made the first time the slot is taken.
    if (slot / TableGrowth == m_apSlotBlocks.size())
        m_apSlotBlocks.push_back(std::make_unique<SParticleSlot[]>(TableGrowth));
    *free = new (Slot(slot).m_acParticle) CFXParticle(position, mass, velocity, lifeTime);
    m_iFirstFree = slot + 1;
    ++m_iUsed;
    return slot;
}

// Ends a particle and frees its slot for reuse. The slot must be taken, as the pointer is used
// unchecked.
void CElementArray::KillParticle(size_t slot)
{
    CFXParticle* particle = m_apParticles[slot];
    // The visual lives in the slot, not on the heap: ended here, never deleted.
    if (CFXObject* visual = particle->m_pVisual)
    {
        // Ownership is dropped before the destructor runs, or the visual would take the template
        // shared by the other particles with it. Clearing m_pVisual then keeps the particle's
        // destructor from deleting slot memory.
        visual->m_bOwnsParams = false;
        particle->m_pVisual = nullptr;
        visual->~CFXObject();
    }
    particle->~CFXParticle();
    m_apParticles[slot] = nullptr;
    // Moves the search start back when a lower slot opens: with m_iFirstFree at 8, ending slot 3
    // makes it 3, while ending slot 12 leaves it at 8.
    m_iFirstFree = std::min(m_iFirstFree, slot);
    --m_iUsed;
}

// Only a burst emits here. Continuous emitters get their particles from Update.
void CElementArray::Start()
{
    if (!m_pParams->GetContinuous())
        AddParticles(m_pParams->GetParticleCount());
}

void CElementArray::Render(CRenderStateCache&) {}

void CElementArray::Update(float dt)
{
    // One reading of the clock serves the whole update, so expiry is judged alike for all
    // particles and the tails made below share a birth time.
    const float now = FXNow();
    if (m_iUsed > 0)
    {
        for (size_t i = 0; i < m_apParticles.size(); ++i)
            if (m_apParticles[i] && m_apParticles[i]->m_fBirthTime + m_apParticles[i]->m_fLifeTime < now)
                KillParticle(i);
        const CVector3 force = m_pParams->GetForce().Scale(100.0f);
        // Time left over from whole steps is carried to the next frame. With a Step of 0.005, a dt
        // of 0.016 gives 3.2: three steps now and 0.2 carried, which makes the next such frame
        // 3.4.
        const float s = dt / Step + m_fStepCarry;
        const float k = std::floor(s);
        m_fStepCarry = std::isfinite(s) ? s - k : 0.0f;
        // Steps past the limit are dropped, not carried: 1200 due steps become 1000, and the other
        // 200 are lost. A dt that isn't finite moves nothing.
        const int32_t steps = std::isfinite(k) ? std::clamp(FXTruncate(k), 0, MaxStepsPerFrame) : 0;
        const std::string& traceName = m_pParams->GetParticleTrace();
        CFXWorld* world = m_pManager ? m_pManager->World() : nullptr;
        const bool traced = !traceName.empty();
        for (size_t i = 0; i < m_apParticles.size(); ++i)
        {
            CFXParticle* particle = m_apParticles[i];
            if (!particle)
                continue;
            for (int32_t step = 0; step < steps; ++step)
            {
                // Kept as the start of the segment that is tested for a hit, so a fast particle is
                // checked along its path and not just at its end point.
                const CVector3 before = particle->m_vPosition;
                particle->m_vAcceleration = force.Scale(particle->m_fInverseMass);
                // Velocity changes first and the new velocity moves the particle. Swapping these
                // two lines would change every path.
                particle->m_vVelocity = particle->m_vVelocity.Add(particle->m_vAcceleration.Scale(Step));
                particle->m_vPosition = particle->m_vPosition.Add(particle->m_vVelocity.Scale(Step));
                CVector3 normal;
                // Without a trace name or a world no hit test is made, and particles fly on
                // through whatever is in the way.
                if (!traced || !world || !world->TraceFX(before, particle->m_vPosition, normal))
                    continue;
                // The trace stands 0.1 off the surface, above the step's end.
                const CVector3 at = particle->m_vPosition.Add(normal.Scale(0.1f));
                const CVector3 up = normal.y > 0.999f ? CVector3{1, 0, 0} : CVector3{0, 1, 0};
                CMatrix4 placement;
                placement.BuildFromDirection(normal, up, at);
                ++m_iHits;
                if (m_pManager)
                    m_pManager->ExecuteTrace(traceName, &placement, nullptr, -1, nullptr, nullptr);
                // The particle's storage is dead after this call, so the step loop must be left at
                // once. Clearing a slot doesn't resize the table, so the outer loop can go on.
                KillParticle(i);
                break;
            }
        }
    }
    // Emission; a particle life time of 0 asks for every particle at once.
    const int32_t count = std::clamp(m_pParams->GetParticleCount(), 0, MaxParticles);
    // Spreads count particles over one life time, which is in milliseconds while dt is in seconds.
    // With 100 particles, a life of 2000 and a dt of 0.02, e is 100 / 2000 * 1000 * 0.02 = 1.
    const float e = float(count) / m_pParams->GetParticleLifeTime() * 1000.0f * dt + m_fEmissionCarry;
    int32_t n = 0;
    if (std::isfinite(e))
    {
        // The fraction is kept so that slow rates still emit: at 0.25 per frame, one particle
        // comes every fourth frame.
        m_fEmissionCarry = e - std::floor(e);
        n = FXTruncate(e);
    }
    else
    {
        m_fEmissionCarry = 0.0f;
        // An infinite rate asks for the full count. A NaN, from 0 / 0 when both count and life
        // time are 0, fails the comparison and asks for none.
        n = e > 0.0f ? count : 0;
    }
    if (m_pParams->GetContinuous())
    {
        // Living particles use up the count: with 90 alive out of 100, a request for 20 becomes
        // 10. If more than count are alive, n turns negative and nothing is added.
        if (int64_t(m_iUsed) + n > count)
            n = count - m_iUsed;
        if (n > 0)
            AddParticles(n);
    }
    if (m_pTemplate)
    {
        const CMatrix4* world = GetWorldMatrix();
        // A copy, since its position row is overwritten for each particle. All visuals share the
        // emitter's world axes and differ only in position.
        CMatrix4 w = world ? *world : IdentityMatrix;
        for (CFXParticle* particle : m_apParticles)
            if (particle && particle->m_pVisual)
            {
                w.SetRow(3, particle->m_vPosition);
                particle->m_pVisual->SetMatrix(w);
            }
    }
    if (m_pTailTemplate)
    {
        // The timer runs in milliseconds, like the repeat interval it is compared with.
        m_fTailTimer += dt * 1000.0f;
        const float repeat = m_pParams->GetTailRepeat();
        if (m_fTailTimer > repeat && m_iUsed > 0)
        {
            for (CFXParticle* particle : m_apParticles)
            {
                if (!particle)
                    continue;
                CMatrix4 at = IdentityMatrix;
                at.SetRow(3, particle->m_vPosition);
                auto* tail = new CFXExplObject(now, static_cast<CFXQuadParams*>(m_pTailTemplate), &at, nullptr, -1,
                                               nullptr);
                // All tails share m_pTailTemplate, which the destructor frees, so none of them may
                // own it.
                tail->m_bOwnsParams = false;
                m_Tails.Add(tail);
            }
            // One interval is taken off per update, so a particle leaves at most one tail a frame.
            // With a repeat of 50 and 120 on the timer, 70 remain and the next update drops tails
            // again.
            m_fTailTimer -= repeat;
        }
    }
}

// Draws the tails and removes spent ones in the same pass. Update only adds to the list, so this
// is what keeps it from growing while the emitter runs.
void CElementArray::RenderTails(CRenderStateCache& cache)
{
    if (!m_pTailTemplate || m_Tails.m_apObjects.empty())
        return;
    const CMatrix4 orientation = CameraOrientation();
    const float now = FXNow();
    std::vector<CFXObject*>& tails = m_Tails.m_apObjects;
    size_t kept = 0;
    for (CFXObject* tail : tails)
    {
        if (tail->IsSpent(now))
        {
            delete tail;
            continue;
        }
        if (tail->IsDrawable(now))
            tail->RenderFacingCamera(cache, orientation);
        // Survivors move to the front in order. The write position never passes the read position,
        // so no unread tail is overwritten; the resize below then cuts off the stale pointers.
        tails[kept++] = tail;
    }
    tails.resize(kept);
}

void CElementArray::ClearTails()
{
    m_Tails.DeleteAll();
}

// --- Quad and mesh particles ---------------------------------------------------------------------

CFXParticleEmitter::CFXParticleEmitter(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* matrix,
                                       CFXParent* parent, int32_t elementIndex, const char* elementName,
                                       CFXManager* manager)
    : CElementArray(params, starter, matrix, parent, elementIndex, elementName, manager)
{
    m_iTypeId = FXTypeParticleEmitter;
}

bool CFXParticleEmitter::AddParticles(int32_t n)
{
    // Piece templates need a grid cell for each visual and are handled by the override in
    // CFXPieceMeshEmitter.
    if (IsPieceTemplate(m_pTemplate) || n <= 0)
        return false;
    // Trims the request to the room left under MaxParticles, which also covers bursts whose count
    // was not clamped by the caller.
    n = std::min(n, MaxParticles - m_iUsed);
    if (n <= 0)
        return false;
    if (m_avDirections.empty())
        BuildDirectionTable(180);
    const float a = m_pParams->GetEmitterSizeMin(), b = m_pParams->GetEmitterSizeMax();
    const CMatrix4* world = GetWorldMatrix();
    // The scale works on a local cube from -1 to 1, so the sizes are half widths: a size of 2
    // spreads particles from -2 to 2. The local z always spans -1 to 1.
    CMatrix4 place = FXMath::Scale(a, b, 1.0f);
    FXMath::Then(place, world ? *world : IdentityMatrix);
    // Scratch kept by the emitter: continuous emission runs every frame.
    std::vector<CVector3>& positions = m_avNewPositions;
    positions.resize(static_cast<size_t>(n));
    for (CVector3& p : positions)
    {
        CVector3 local;
        // Maps a draw of 0 to -1 and one of 32767 to 1.
        local.x = float(CRandom::Next()) * 2.0f / 32767.0f - 1.0f;
        local.y = float(CRandom::Next()) * 2.0f / 32767.0f - 1.0f;
        local.z = float(CRandom::Next()) * 2.0f / 32767.0f - 1.0f;
        p = FXMath::TransformPoint(place, local);
    }
    const float v = m_pParams->GetParticleVelocity();
    std::vector<CVector3>& velocities = m_avNewVelocities;
    velocities.resize(static_cast<size_t>(n));
    for (CVector3& velocity : velocities)
        velocity = DrawVelocity(v);
    const float mass = m_pParams->GetParticleMass(), life = m_pParams->GetParticleLifeTime();
    for (size_t i = 0; i < positions.size(); ++i)
    {
        const size_t slot = NewParticle(positions[i], mass, velocities[i], life);
        // Looked up by slot after NewParticle, which may have moved the pointer table.
        CFXParticle* particle = m_apParticles[slot];
        // The visual is built in the slot beside its particle, so m_acVisual must be large enough
        // for each type constructed there, and KillParticle has to end it by hand.
        void* visual = Slot(slot).m_acVisual;
        CMatrix4 at = m_Matrix;
        at.SetRow(3, positions[i]);
        if (IsQuadTemplate(m_pTemplate))
            particle->m_pVisual = new (visual) CFXExplObject(
                particle->m_fBirthTime, static_cast<CFXQuadParams*>(m_pTemplate), &at, nullptr, -1, nullptr);
        else if (IsMeshTemplate(m_pTemplate))
            particle->m_pVisual =
                new (visual) CFXMeshObject(particle->m_fBirthTime, m_pTemplate, &at, nullptr, -1, nullptr);
        // The visuals share one template and must not free it. With a template of another kind, or
        // none, there is no visual: the particle moves and can hit things but isn't drawn.
        if (particle->m_pVisual)
            particle->m_pVisual->m_bOwnsParams = false;
    }
    return true;
}

void CFXParticleEmitter::RenderParticles(CRenderStateCache& cache)
{
    const CViewFrustum* camera = GetCurrentCamera();
    const bool quad = IsQuadTemplate(m_pTemplate);
    SetSceneState(0x6302, quad ? 3 : 1);
    PushSceneMatrix(camera ? &camera->GetViewMatrix() : nullptr, nullptr, true);
    // Flat visuals are drawn with their own matrix, which Update keeps current, instead of being
    // turned to the camera.
    const bool flat = (quad && !static_cast<CFXQuadParams*>(m_pTemplate)->GetTowardsCamera()) ||
                      IsMeshTemplate(m_pTemplate) || IsPieceTemplate(m_pTemplate);
    const CMatrix4 orientation = CameraOrientation();
    if (quad && !flat)
    {
        // Camera-facing quads share the template's blend state: one array draw per texture, or
        // per SQuadBatch::MaxQuads quads.
        static const int BlendStates[3] = {0x6302, 0x1102, 0x2502};
        const int32_t mode = static_cast<CFXQuadParams*>(m_pTemplate)->GetBlendMode();
        // A blend mode outside 0 to 2 falls back to the first state.
        SetSceneState(BlendStates[mode >= 0 && mode <= 2 ? mode : 0], 3);
        SetSceneColour(1, 1, 1, 1);
        // The batch is kept between frames, so its texture and count are cleared before the first
        // quad is added.
        m_Batch.m_pTexture = nullptr;
        m_Batch.m_iQuads = 0;
        m_Batch.m_fNow = FXNow();
        for (CFXParticle* particle : m_apParticles)
            if (particle && particle->m_pVisual)
                static_cast<CFXExplObject*>(particle->m_pVisual)->AppendFacingCamera(orientation, m_Batch);
        // Draws the quads still waiting in the last batch, which would otherwise be missing from
        // the frame.
        m_Batch.Flush();
        // This early return needs its own pop to match the push above.
        PopSceneMatrix();
        return;
    }
    for (CFXParticle* particle : m_apParticles)
    {
        if (!particle || !particle->m_pVisual)
            continue;
        if (flat)
            particle->m_pVisual->Render(cache);
        else
            particle->m_pVisual->RenderFacingCamera(cache, orientation);
    }
    PopSceneMatrix();
}

void CFXParticleEmitter::Render(CRenderStateCache& cache)
{
    RenderParticles(cache);
    RenderTails(cache);
}

void CFXParticleEmitter::DrawAxes(CRenderStateCache&)
{
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
        return;
    DisableSceneUnits(0);
    const float a = m_pParams->GetEmitterSizeMin(), b = m_pParams->GetEmitterSizeMax();
    // The third axis has no emitter size of its own and borrows the larger of the two.
    const CVector3 scale = {a, b, std::max(a, b)};
    const CVector3 origin = world->GetPosition();
    static constexpr float Colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k)
    {
        const CVector3 row = world->GetRow(k);
        const CVector3 axis[2] = {origin, origin.Add({row.x * scale.x, row.y * scale.y, row.z * scale.z})};
        DrawDebugLines(axis, 2, Colours[k][0], Colours[k][1], Colours[k][2], 1.0f);
    }
    // The rectangle particles start in: the emitter's local square scaled by its size.
    CMatrix4 place = FXMath::Scale(a, b, 1.0f);
    FXMath::Then(place, *world);
    static const CVector3 Corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    CVector3 loop[8];
    for (int k = 0; k < 4; ++k)
    {
        loop[2 * k] = FXMath::TransformPoint(place, Corners[k]);
        // Each corner starts one line and ends the one before: corner 1 fills entries 2 and 1, and
        // corner 0 fills 0 and 7, which closes the loop.
        loop[(2 * k + 7) % 8] = loop[2 * k];
    }
    DrawDebugLines(loop, 8, 1, 1, 1, 1);
}

void CFXParticleEmitter::DrawPoints(CRenderStateCache&)
{
    m_avDebugPoints.clear();
    for (const CFXParticle* particle : m_apParticles)
        if (particle)
            m_avDebugPoints.push_back(particle->m_vPosition);
    DisableSceneUnits(0);
    DrawDebugPoints(m_avDebugPoints.data(), int(m_avDebugPoints.size()), 1, 1, 1, 1, 5.0f);
}

// --- Piece-mesh particles ----------------------------------------------------------------------------

CFXPieceMeshEmitter::CFXPieceMeshEmitter(CFXParticleSystemParams* params, CGSObject* starter,
                                         const CMatrix4* matrix, CFXParent* parent, int32_t elementIndex,
                                         const char* elementName, CFXManager* manager)
    : CFXParticleEmitter(params, starter, matrix, parent, elementIndex, elementName, manager)
{
    m_iTypeId = FXTypePieceMeshEmitter;
    auto* pieces = static_cast<CFXMeshDefinition*>(params->GetParticle());
    // The cast above is relied on only once the template's type id has shown that this is a piece
    // mesh.
    if (!pieces || !IsPieceTemplate(m_pTemplate))
        return;
    pieces->LoadPieces();
    const auto& record = *static_cast<CFXPieceMeshParams*>(m_pTemplate);
    const float* grid = record.GetPieceGrid();
    const float* box = record.GetMeshBox();
    for (int a = 0; a < 3; ++a)
        m_aiGrid[a] = std::clamp(FXTruncate(grid[a]), 0, CFXMeshDefinition::MaxPieces);
    // The emitter writes its settings into the shared definition, as every emitter of it sees.
    auto& system = const_cast<CFXParticleSystemDefinition&>(params->System());
    system.m_bContinuous = false;
    system.m_iParticleCount = FXTruncate(grid[0] * grid[1] * grid[2]);
    // The size comes from box elements three apart, and fabs makes the order of the two ends
    // irrelevant.
    system.m_afEmitterSize[0] = std::fabs(box[3] - box[0]);
    system.m_afEmitterSize[1] = std::fabs(box[5] - box[2]);
}

void CFXPieceMeshEmitter::Start()
{
    // Multiplied in 64 bits, so that three large grid sides can't overflow before the cap is
    // applied.
    AddParticles(std::min(int64_t(m_aiGrid[0]) * m_aiGrid[1] * m_aiGrid[2], int64_t(MaxParticles)));
}

// Adds one particle per grid cell. The request n only has to be positive; it doesn't limit how
// many are made.
bool CFXPieceMeshEmitter::AddParticles(int32_t n)
{
    if (n <= 0)
        return false;
    if (m_avDirections.empty())
        BuildDirectionTable(180);
    const int64_t cells = int64_t(m_aiGrid[0]) * m_aiGrid[1] * m_aiGrid[2];
    // An empty grid or one with too many cells is refused whole, not cut short. The limit also
    // keeps the index arithmetic below in range.
    if (cells <= 0 || cells > CFXMeshDefinition::MaxPieces)
        return false;
    const CMatrix4* world = GetWorldMatrix();
    const CVector3 origin = world ? world->GetPosition() : CVector3{0, 0, 0};
    const float v = m_pParams->GetParticleVelocity();
    std::vector<CVector3> velocities(static_cast<size_t>(cells));
    for (CVector3& velocity : velocities)
        velocity = DrawVelocity(v);
    if (!m_pTemplate)
        return true;
    const float mass = m_pParams->GetParticleMass(), life = m_pParams->GetParticleLifeTime();
    for (int32_t z = 0; z < m_aiGrid[2]; ++z)
        for (int32_t y = 0; y < m_aiGrid[1]; ++y)
            for (int32_t x = 0; x < m_aiGrid[0]; ++x)
            {
                // Numbers the cells with x running fastest: in a 4 by 3 by 2 grid, cell (1, 2, 1)
                // is 1 + 4 * (2 + 3 * 1) = 21, and the last cell is 23.
                const size_t index = size_t(x + m_aiGrid[0] * (y + m_aiGrid[1] * z));
                // All pieces start at the emitter's origin; the cell passed to the visual is what
                // tells them apart.
                const size_t slot = NewParticle(origin, mass, velocities[index], life);
                if (IsPieceTemplate(m_pTemplate))
                {
                    CFXParticle* particle = m_apParticles[slot];
                    CMatrix4 at = m_Matrix;
                    at.SetRow(3, origin);
                    particle->m_pVisual = new (Slot(slot).m_acVisual) CFXPieceMeshObject(
                        particle->m_fBirthTime, m_pTemplate, {float(x), float(y), float(z)}, &at, nullptr, -1, nullptr);
                    particle->m_pVisual->m_bOwnsParams = false;
                }
            }
    return true;
}

void CFXPieceMeshEmitter::RenderParticles(CRenderStateCache& cache)
{
    if (!IsPieceTemplate(m_pTemplate))
        return;
    const CViewFrustum* camera = GetCurrentCamera();
    SetSceneState(0x6302, 3);
    PushSceneMatrix(camera ? &camera->GetViewMatrix() : nullptr, nullptr, true);
    for (CFXParticle* particle : m_apParticles)
        if (particle && particle->m_pVisual)
            particle->m_pVisual->Render(cache);
    PopSceneMatrix();
}
