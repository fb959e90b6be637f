// The trace, blind, rain and particle managers of a level's effect run time.
#include "fx/FXDefinition.h"
#include "fx/FXManagers.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/Random.h"
#include "render/Render.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by a decal's blend mode, 0 to 2; Render leaves out decals with a mode outside that
// range.
constexpr int TraceBlendStates[3] = {0x6302, 0x1102, 0x2502};

void WatchTimings(CConsoleVariable* variables, const char* prefix, float* update, float* render, float* total)
{
    CConsole::Instance().SelectGroup("FX System");
    const std::string base(prefix);
    variables[0].Watch((base + " update time").c_str(), update, true, false);
    variables[1].Watch((base + " render time").c_str(), render, true, false);
    variables[2].Watch((base + " total time").c_str(), total, true, false);
}
}  // namespace

// --- Traces ---------------------------------------------------------------------------------------

CFXTraceManager::CFXTraceManager()
    : m_afPositions(size_t(VertexCapacity) * 3), m_afTexCoords(size_t(VertexCapacity) * 2),
      m_auColours(size_t(VertexCapacity) * 4)
{
    // All slots start free, lowest number first. A slot number is in one of the two lists at a
    // time, so neither outgrows its reservation.
    m_aiFreeSlots.reserve(SlotCount);
    m_aiUsedSlots.reserve(SlotCount);
    for (int32_t i = 0; i < SlotCount; ++i)
        m_aiFreeSlots.push_back(i);
    for (auto& batch : m_aBatches)
        batch.reserve(SlotCount);
    CConsole::Instance().SelectGroup("FX System");
    m_RenderTimeVariable.Watch("FX Trace render time", &m_fRenderTime, true, false);
}

CFXTraceManager::~CFXTraceManager()
{
    // Walking the used slots is enough, because a freed slot's pointer is null.
    for (int32_t slot : m_aiUsedSlots)
        delete m_apTraces[size_t(slot)];
}

// Puts the trace in the slot that has been free longest, or, when none is free, in place of the
// oldest trace. Takes over the parameters. The serial is returned instead of the slot number
// because slots are reused: a trace already replaced is then simply not found by DeleteTrace.
int32_t CFXTraceManager::Execute(CFXQuadParams* params, const CMatrix4* placement, CFXParent* attachTo,
                                 int32_t boneIndex, const char* boneName, CFXWorld* world)
{
    int32_t slot;
    if (!m_aiFreeSlots.empty())
    {
        slot = m_aiFreeSlots.front();
        m_aiFreeSlots.erase(m_aiFreeSlots.begin());
    }
    else
    {
        // Slots are appended as traces start, so the front one holds the oldest trace. It goes to
        // the back again with its new trace.
        slot = m_aiUsedSlots.front();
        m_aiUsedSlots.erase(m_aiUsedSlots.begin());
        delete m_apTraces[size_t(slot)];
        m_apTraces[size_t(slot)] = nullptr;
    }
    m_aiUsedSlots.push_back(slot);
    CFXTraceObject* trace =
        params->IsClipped()
            ? new CFXClippedTraceObject(FXNow(), params, placement, attachTo, boneIndex, boneName, world)
            : new CFXTraceObject(FXNow(), params, placement, attachTo, boneIndex, boneName);
    m_apTraces[size_t(slot)] = trace;
    if (trace->m_pParent)
        trace->SetLink(CFXPlacement::LinkTrace, this);
    return trace->m_iSerial;
}

// Call it for an occupied slot only: on a free one it would enter the number in the free list
// twice, and two traces could then share a slot. The callers check the pointer first.
void CFXTraceManager::FreeSlot(int32_t slot)
{
    delete m_apTraces[size_t(slot)];
    m_apTraces[size_t(slot)] = nullptr;
    std::erase(m_aiUsedSlots, slot);
    m_aiFreeSlots.push_back(slot);
}

bool CFXTraceManager::DeleteTrace(int32_t serial)
{
    for (int32_t slot = 0; slot < SlotCount; ++slot)
        if (m_apTraces[size_t(slot)] && m_apTraces[size_t(slot)]->m_iSerial == serial)
        {
            FreeSlot(slot);
            return true;
        }
    return false;
}

// Finds the slot by address and deletes the trace with it, so the placement is gone on return. A
// placement without a slot is ignored.
void CFXTraceManager::Unlink(CFXPlacement* placement)
{
    for (int32_t slot = 0; slot < SlotCount; ++slot)
        if (m_apTraces[size_t(slot)] && static_cast<CFXPlacement*>(m_apTraces[size_t(slot)]) == placement)
        {
            FreeSlot(slot);
            return;
        }
}

void CFXTraceManager::Update(CRenderStateCache& cache)
{
    for (CFXTraceObject* trace : m_apTraces)
        if (trace)
            trace->Update(cache);
}

// Draws what the shared buffers hold and marks them empty. With nothing collected it does nothing,
// so callers need not check first. Each draw's vertex count goes into m_aiLastDraws, which Render
// clears at its start.
void CFXTraceManager::Flush()
{
    if (m_iVertexCount == 0)
        return;
    SSceneArrays arrays;
    arrays.m_pPositions = m_afPositions.data();
    arrays.m_apTexCoords[0] = m_afTexCoords.data();
    arrays.m_pColours = m_auColours.data();
    DrawSceneArrays(arrays, eSceneTriangles, 0, m_iVertexCount);
    m_aiLastDraws.push_back(m_iVertexCount);
    m_iVertexCount = 0;
}

// Frees spent traces, draws the plain ones at once and sorts the clipped ones into batches by
// blend mode, which are then drawn from shared buffers. Plain traces are therefore drawn before
// clipped ones, whatever their age.
void CFXTraceManager::Render(CRenderStateCache& cache)
{
    const CFXStopwatch watch;
    const float now = FXNow();
    m_aiLastDraws.clear();
    for (auto& batch : m_aBatches)
        batch.clear();
    // Walks slot numbers instead of m_aiUsedSlots, because FreeSlot erases from that list.
    for (int32_t slot = 0; slot < SlotCount; ++slot)
    {
        CFXTraceObject* trace = m_apTraces[size_t(slot)];
        if (!trace)
            continue;
        if (trace->IsSpent(now))
        {
            FreeSlot(slot);
            continue;
        }
        if (trace->GetTypeId() != FXTypeClippedTraceObject)
        {
            trace->Render(cache);
            continue;
        }
        auto* decal = static_cast<CFXClippedTraceObject*>(trace);
        const int32_t mode = decal->Quad().GetBlendMode();
        // The range check on the mode protects the index into m_aBatches and TraceBlendStates.
        // Decals without vertices would add nothing and are left out.
        if (trace->IsDrawable(now) && decal->m_iVertexCount != 0 && mode >= 0 && mode <= 2)
            m_aBatches[size_t(mode)].push_back(decal);
    }
    // One texture, the first batched decal's, serves all three batches.
    const CFXTexture* texture = nullptr;
    for (const auto& batch : m_aBatches)
        if (!batch.empty())
        {
            texture = batch.front()->GetTexture();
            break;
        }
    // The second test covers decals whose texture is null: they are still drawn, with an empty
    // texture unit.
    if (texture || std::any_of(m_aBatches.begin(), m_aBatches.end(), [](const auto& b) { return !b.empty(); }))
    {
        SSceneUnit unit;
        unit.m_pTexture = texture ? texture->m_pTexture : nullptr;
        DisableSceneUnits(1);
        SetSceneUnit(0, unit);
        SetSceneColour(1, 1, 1, 1);
    }
    for (int mode = 0; mode < 3; ++mode)
    {
        if (m_aBatches[size_t(mode)].empty())
            continue;
        SetSceneState(TraceBlendStates[mode], 3);
        for (CFXClippedTraceObject* decal : m_aBatches[size_t(mode)])
        {
            // A decal that does not fit in the remaining space starts in an empty buffer, so it is
            // split only if it is larger than the whole buffer.
            if (m_iVertexCount + decal->m_iVertexCount > VertexCapacity)
                Flush();
            // A decal larger than the buffer goes through it in runs of whole triangles.
            for (int32_t done = 0; done < decal->m_iVertexCount;)
            {
                int32_t take = std::min(decal->m_iVertexCount - done, VertexCapacity - m_iVertexCount);
                // Rounds down to whole triangles: with room for 10 vertices it takes 9, and in the
                // next round the single place left gives 0, which flushes the buffer. The loop
                // ends only if a decal's vertex count is a multiple of three.
                take -= take % 3;
                if (take <= 0)
                {
                    Flush();
                    continue;
                }
                std::copy_n(decal->m_afPositions.begin() + ptrdiff_t(done) * 3, take * 3,
                            m_afPositions.begin() + ptrdiff_t(m_iVertexCount) * 3);
                std::copy_n(decal->m_afTexCoords.begin() + ptrdiff_t(done) * 2, take * 2,
                            m_afTexCoords.begin() + ptrdiff_t(m_iVertexCount) * 2);
                for (int32_t k = 0; k < take * 4; ++k)
                {
                    // Clamping keeps the result within a byte: 0.5 becomes 128, and 1.2 becomes
                    // 255 instead of wrapping round.
                    const float c = std::clamp(decal->m_afColours[size_t(done) * 4 + size_t(k)], 0.0f, 1.0f);
                    m_auColours[size_t(m_iVertexCount) * 4 + size_t(k)] = uint8_t(std::lround(c * 255.0f));
                }
                m_iVertexCount += take;
                done += take;
            }
        }
        // The buffer must be empty before the next mode sets its state, or leftover decals would
        // be drawn with the wrong blending.
        Flush();
    }
    m_fRenderTime = watch.Elapsed();
}

// --- Blinds -------------------------------------------------------------------------------------------

CFXBlindManager::~CFXBlindManager()
{
    // Waiting parameters belong to this manager until a blind object is made from them.
    for (SPending& pending : m_aPending)
        delete pending.m_pParams;
}

// Takes over the parameters. Only a delay of exactly 0 starts at once; any other value waits for
// Update, even if it is already due.
void CFXBlindManager::Execute(CFXInstanceParams* params, double delay)
{
    if (delay == 0.0)
        m_Blinds.Add(new CFXBlindObject(FXNow(), params));
    else
        m_aPending.push_back({params, FXNow(), float(delay)});
}

// Removes spent blinds before starting the waiting ones, so a blind started here stays at least
// until the next update. Both lists are compacted in place and keep their order.
void CFXBlindManager::Update()
{
    const float now = FXNow();
    std::vector<CFXObject*>& blinds = m_Blinds.m_apObjects;
    size_t kept = 0;
    for (CFXObject* blind : blinds)
    {
        if (blind->IsSpent(now))
            delete blind;
        else
            blinds[kept++] = blind;
    }
    blinds.resize(kept);
    size_t waiting = 0;
    for (SPending& pending : m_aPending)
    {
        // A request made at 1000 with a delay of 500 starts in the first update at 1500 or later.
        // The blind's own time begins at that update, so lateness does not shorten it.
        if (now - pending.m_fRequestTime >= pending.m_fDelay)
            m_Blinds.Add(new CFXBlindObject(now, pending.m_pParams));
        else
            m_aPending[waiting++] = pending;
    }
    m_aPending.resize(waiting);
}

// Blends all active blinds into one colour and draws a single quad over the whole view.
void CFXBlindManager::Render()
{
    m_bDrew = false;
    if (m_Blinds.m_apObjects.empty())
        return;
    const float now = FXNow();
    float colour[4] = {1, 1, 1, 1};
    bool taken = false;
    for (CFXObject* object : m_Blinds.m_apObjects)
    {
        auto* blind = static_cast<CFXBlindObject*>(object);
        const float age = now - blind->m_fStartTime;
        // A blind past its duration still counts if it has not been drawn, so that a short flash
        // shows at least once.
        if (age > blind->m_pParams->GetDuration() && blind->m_iDrawCount != 0)
            continue;
        float c[4];
        if (!blind->GetColor(c))
            continue;
        for (int i = 0; i < 4; ++i)
            colour[i] *= c[i];
        taken = true;
    }
    DisableSceneUnits(0);
    if (!taken)
        return;
    CMatrix4 ortho;
    // Maps the unit square to the whole viewport, so the quad's corners at 0 and 1 reach the
    // edges.
    CMathDispatch::Ortho(&ortho, 0, 1, 0, 1, -1, 1);
    PushSceneMatrix(nullptr, nullptr, true);
    PushSceneProjection(ortho);
    SetSceneColour(colour[0], colour[1], colour[2], colour[3]);
    static const float Quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    SSceneArrays arrays;
    arrays.m_pPositions = Quad;
    DrawSceneArrays(arrays, eSceneQuads, 0, 4);
    PopSceneProjection();
    PopSceneMatrix();
    std::copy(colour, colour + 4, m_afLastColour);
    m_bDrew = true;
}

// Copies the colour in either case; when the result is false, the last Render drew no blind and
// the colour is not from it.
bool CFXBlindManager::LastColour(float colour[4]) const
{
    std::copy(m_afLastColour, m_afLastColour + 4, colour);
    return m_bDrew;
}

// --- Rains -------------------------------------------------------------------------------------------

CFXRainManager::CFXRainManager()
{
    WatchTimings(m_aVariables, "Rain", &m_fUpdateTime, &m_fRenderTime, &m_fTotalTime);
}

CFXRainManager::~CFXRainManager() = default;

// Returns null for an unknown name and prints a message, also when the caller expects a miss, as
// AddRain does.
CFXRainObject* CFXRainManager::GetRainObject(const std::string& name) const
{
    for (const auto& rain : m_apRains)
        if (rain->GetName() == name)
            return rain.get();
    ConsolePrintf("CFXRainManager::GetRainObject() - brak deszczu o podanej nazwie\n");
    return nullptr;
}

// Adds the caller's own message to the one from GetRainObject, so a failed setter prints two lines
// and shows which call it was.
CFXRainObject* CFXRainManager::Find(const std::string& name, const char* message) const
{
    CFXRainObject* rain = GetRainObject(name);
    if (!rain)
        ConsolePrintf("%s", message);
    return rain;
}

// Keeps one object per name: a second request is refused and leaves the first as it was. The rain
// is made but not started here; StartRain does that.
void CFXRainManager::AddRain(const std::string& name, CGSObject* starter)
{
    if (GetRainObject(name))
    {
        ConsolePrintf("CFXRainManager::AddRain - deszcz o podanej nazwie zostal juz dodany\n");
        return;
    }
    CFXGlobalManager* global = GetFXGlobalManager();
    if (!global)
        return;
    CFXDefinition* definition = global->GetRainList().Find(name);
    if (!definition)
    {
        ConsolePrintf("CFXRainManager::AddRain - brak deszczu o podanej nazwie\n");
        return;
    }
    m_apRains.push_back(std::make_unique<CFXRainObject>(definition->CreateInstanceParams(starter)));
}

// Adds the rain on demand. The starter matters only then: a rain that already exists keeps the
// parameters it was added with.
void CFXRainManager::StartRain(const std::string& name, CGSObject* starter)
{
    CFXRainObject* rain = GetRainObject(name);
    if (!rain)
    {
        AddRain(name, starter);
        // Looked up again because AddRain returns nothing and may have failed.
        rain = Find(name, "CFXRainManager::StartRain - brak deszczu o podanej nazwie\n");
    }
    if (rain)
        rain->Start();
}

void CFXRainManager::StopRain(const std::string& name)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::StopRain - brak deszczu o podanej nazwie\n"))
        rain->Stop();
}

void CFXRainManager::SetRainDensity(const std::string& name, float density)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::SetRainDensity - brak deszczu o podanej nazwie\n"))
        rain->SetDensity(density);
}

void CFXRainManager::StartRainSpeed(const std::string& name, float speed)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::StartRainSpeed - brak deszczu o podanej nazwie\n"))
        rain->SetSpeed(speed);
}

void CFXRainManager::StartRainDirection(const std::string& name, const CVector3& direction)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::StartRainDirection - brak deszczu o podanej nazwie\n"))
        rain->SetDirection(direction);
}

void CFXRainManager::SetRainDirVariation(const std::string& name, const CVector3& variation)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::SetRainDirVariation - brak deszczu o podanej nazwie\n"))
        rain->SetDirVariation(variation);
}

void CFXRainManager::StartRainBoxScaleFactor(const std::string& name, const CVector3& scale)
{
    if (CFXRainObject* rain =
            Find(name, "CFXRainManager::StartRainBoxScaleFactor - brak deszczu o podanej nazwie\n"))
        rain->m_vBoxScale = scale;
}

void CFXRainManager::StartRainSize(const std::string& name, float width, float height)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::StartRainSize - brak deszczu o podanej nazwie\n"))
        rain->SetSize(width, height);
}

void CFXRainManager::SetRainAlpha(const std::string& name, float alpha)
{
    if (CFXRainObject* rain = Find(name, "CFXRainManager::SetRainAlpha- brak deszczu o podanej nazwie\n"))
        rain->m_fAlpha = alpha;
}

// Stopped rains stay in the list but are neither simulated nor drawn. The total is overwritten
// here and increased in Render, so Simulate has to run first in a frame.
void CFXRainManager::Simulate(const CMatrix4& camera)
{
    const CFXStopwatch watch;
    for (const auto& rain : m_apRains)
        if (rain->m_bRunning)
            rain->Simulate(camera);
    m_fUpdateTime = m_fTotalTime = watch.Elapsed();
}

void CFXRainManager::Render(CRenderStateCache& cache)
{
    const CFXStopwatch watch;
    for (const auto& rain : m_apRains)
        if (rain->m_bRunning)
            rain->Render(cache);
    m_fRenderTime = watch.Elapsed();
    m_fTotalTime += m_fRenderTime;
}

// --- Particles -------------------------------------------------------------------------------------------

CFXParticleManager::CFXParticleManager()
{
    WatchTimings(m_aVariables, "Particle", &m_fUpdateTime, &m_fRenderTime, &m_fTotalTime);
    CRandom::Seed(uint32_t(FXTruncate(FXNow())));
}

CFXParticleManager::~CFXParticleManager()
{
    std::vector<CElementArray*> emitters;
    emitters.swap(m_apEmitters);
    for (CElementArray* emitter : emitters)
        delete emitter;
}

// Takes over the parameters and keeps the emitter in m_apEmitters. The returned pointer is
// borrowed: Update deletes the emitter when its life time ends, and Unlink may do so earlier.
CElementArray* CFXParticleManager::CreateEmitter(CFXParticleSystemParams* params, CGSObject* starter,
                                                 const CMatrix4* placement, CFXParent* attachTo, int32_t boneIndex,
                                                 const char* boneName, CFXManager* manager)
{
    CElementArray* emitter =
        params->GetParticleKind() == CFXParticleSystemDefinition::ParticlePieceMesh
            ? new CFXPieceMeshEmitter(params, starter, placement, attachTo, boneIndex, boneName, manager)
            : new CFXParticleEmitter(params, starter, placement, attachTo, boneIndex, boneName, manager);
    emitter->Start();
    m_apEmitters.push_back(emitter);
    if (emitter->m_pParent)
        emitter->SetLink(CFXPlacement::LinkEmitter, this);
    return emitter;
}

void CFXParticleManager::Update()
{
    const CFXStopwatch watch;
    const float now = FXNow();
    // 0 stands for no update so far. The first call then gets a step of 0 instead of the whole
    // time since the clock began.
    if (m_fLastUpdate == 0.0f)
        m_fLastUpdate = now;
    // FXNow counts milliseconds and emitters step in seconds, so 16 ms becomes 0.016.
    const float dt = (now - m_fLastUpdate) * 0.001f;
    // Emitters may start traces, never emitters: the list holds still during the walk.
    for (CElementArray* emitter : m_apEmitters)
        emitter->Update(dt);
    size_t kept = 0;
    for (CElementArray* emitter : m_apEmitters)
    {
        // An emitter started at 2000 with a life time of 500 goes in the first update after 2500,
        // having had one last step above. Its particles go with it.
        if (now > emitter->Params().GetEmitterLifeTime() + emitter->m_fStartTime)
            delete emitter;
        else
            m_apEmitters[kept++] = emitter;
    }
    m_apEmitters.resize(kept);
    m_fLastUpdate = now;
    m_fUpdateTime = m_fTotalTime = watch.Elapsed();
}

void CFXParticleManager::Render(CRenderStateCache& cache)
{
    const CFXStopwatch watch;
    for (CElementArray* emitter : m_apEmitters)
        emitter->Render(cache);
    m_fRenderTime = watch.Elapsed();
    m_fTotalTime += m_fRenderTime;
}

// Takes the emitter off the list before deleting it, so Update and Render cannot meet a dead
// pointer. The placement is gone on return.
void CFXParticleManager::Unlink(CFXPlacement* placement)
{
    auto* emitter = static_cast<CElementArray*>(placement);
    std::erase(m_apEmitters, emitter);
    delete emitter;
}
