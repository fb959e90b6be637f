// A level's effect run time: starts effects by name, runs the sequences, and drives the trace,
// blind, rain and particle managers once per view.
#include "fx/FXExecuteElement.h"
#include "fx/FXManagers.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXSequenceDefinition.h"

#include "core/Box.h"
#include "core/Log.h"
#include "script/ScriptNatives.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

CFXStopwatch::CFXStopwatch()
    : m_iStart(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count())
{
}

// Milliseconds with a fraction: 2,500,000 ns gives 2.5. The subtraction is done on integers, so a
// large clock value costs no precision before the narrowing to float.
float CFXStopwatch::Elapsed() const
{
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return float(double(now - m_iStart) / 1e6);
}

// The console page's three variables of the manager itself.
class CFXTimings
{
public:
    CConsoleVariable m_aVariables[3];
};

// --- Manager -------------------------------------------------------------------------------------

CFXManager::CFXManager(std::unique_ptr<CFXWorld> world)
    : m_pWorld(std::move(world)), m_pExecSeqList(std::make_unique<CFXExecSeqList>()),
      m_pTraceManager(std::make_unique<CFXTraceManager>()), m_pBlindManager(std::make_unique<CFXBlindManager>()),
      m_pRainManager(std::make_unique<CFXRainManager>()), m_pParticleManager(std::make_unique<CFXParticleManager>()),
      m_pTimings(std::make_unique<CFXTimings>())
{
    // The variables are given the addresses of the time members, which UpdateManagers and Render
    // rewrite as they run.
    CConsole::Instance().SelectGroup("FX System");
    m_pTimings->m_aVariables[0].Watch("FX update time", &m_fUpdateTime, true, false);
    m_pTimings->m_aVariables[1].Watch("FX render time", &m_fRenderTime, true, false);
    m_pTimings->m_aVariables[2].Watch("FX total time", &m_fTotalTime, true, false);
}

// The explicit resets fix the order of destruction whatever the order of the members. Running
// sequences go first, because they hold a pointer to this manager and start effects in the others.
CFXManager::~CFXManager()
{
    m_pExecSeqList.reset();
    m_pTraceManager.reset();
    m_pBlindManager.reset();
    m_pRainManager.reset();
    m_pParticleManager.reset();
}

// Needs a matrix or a parent to place the sequence; with neither it returns silently. The first
// definition with the name wins. The new instance takes over the parameters and deletes them in
// its destructor. Nothing is started here: the elements begin when CFXExecSeqList::Update next
// advances the instance.
void CFXManager::ExecuteSeq(const std::string& name, const CMatrix4* placement, CFXParent* attachTo,
                            int32_t boneIndex, const char* boneName, CGSObject* starter)
{
    CFXGlobalManager* global = GetFXGlobalManager();
    if ((!placement && !attachTo) || !global)
        return;
    for (const auto& sequence : global->GetSequences())
        if (sequence->m_sName == name)
        {
            auto* params = static_cast<CFXSequenceParams*>(sequence->CreateInstanceParams(starter));
            m_pExecSeqList->Add(
                new CFXSequenceInstance(this, sequence.get(), params, placement, attachTo, boneIndex, boneName));
            return;
        }
    ConsolePrintf("CFXManager::ExecuteSeq - nieznana sekwencja %s\n", name.c_str());
}

// Unlike ExecuteSeq, this insists on a matrix even when a parent is given. The result is the
// trace's serial, to be handed to DeleteTrace later, or -1 when nothing was started.
int32_t CFXManager::ExecuteTrace(const std::string& name, const CMatrix4* placement, CFXParent* attachTo,
                                 int32_t boneIndex, const char* boneName, CGSObject* starter)
{
    CFXGlobalManager* global = GetFXGlobalManager();
    if (!global || !placement)
        return -1;
    auto* trace = static_cast<CFXTraceDefinition*>(global->GetTraceList().Find(name));
    if (!trace)
    {
        ConsolePrintf("CFXManager::ExecuteTrace- nieznana trace %s\n", name.c_str());
        return -1;
    }
    auto* params = static_cast<CFXQuadParams*>(trace->CreateInstanceParams(starter));
    return m_pTraceManager->Execute(params, placement, attachTo, boneIndex, boneName, m_pWorld.get());
}

void CFXManager::ExecuteBlind(const std::string& name, double delay, CGSObject* starter)
{
    CFXGlobalManager* global = GetFXGlobalManager();
    if (!global)
        return;
    CFXDefinition* blind = global->GetBlindList().Find(name);
    if (!blind)
    {
        ConsolePrintf("CFXManager::ExecuteBlind- nieznany blind %s\n", name.c_str());
        return;
    }
    // The blind manager owns the parameters from here on. The delay is on the FXNow clock, and
    // exactly 0 starts the blind at once.
    m_pBlindManager->Execute(blind->CreateInstanceParams(starter), delay);
}

namespace
{
void SayParticlesCutShort(CFXParticleSystemDefinition& system, const CFXParticleSystemParams& params)
{
    // Particles end with their emitter. A burst's particles are all made at its start: given a
    // life time longer than the emitter's, they vanish together when the emitter ends. A life
    // time never given (for ever) is left to the emitter to end, and says nothing.
    const float particleLife = params.GetParticleLifeTime();
    const float emitterLife = params.GetEmitterLifeTime();
    // Piece meshes count as a burst whatever their continuous setting says.
    const bool burst =
        params.GetParticleKind() == CFXParticleSystemDefinition::ParticlePieceMesh || !params.GetContinuous();
    // The last comparison is negated so that an emitter life that is not a number also returns.
    // For a burst, particles of 3000 ms under an emitter of 1000 ms are reported, while particles
    // of 800 ms are not.
    if (!burst || !std::isfinite(particleLife) || particleLife >= FLT_MAX || !(particleLife > emitterLife))
        return;
    // Set only when the message is really given. Life times can differ between instances of one
    // system, so a first start that passes leaves later starts to be checked.
    system.m_bCutShortSaid = true;
    RefuseNativeCall("the particle system \"%s\" emits once, and its emitter lives %g ms (EmiterLifeTime), but its "
                     "particles are made to live %g ms (ParticleLifeTime): particles end with their emitter, so "
                     "they show for %g ms only. Give the emitter a life time of at least %g ms (said once for the "
                     "particle system)",
                     system.m_sName.c_str(), double(emitterLife), double(particleLife), double(std::max(emitterLife, 0.0f)),
                     double(particleLife));
}
} // namespace

// Looks the system up by name, and the first match wins. The parameters are bound to the starter
// before the life-time check, because the check reads the values of this instance and not just
// those of the definition.
void CFXManager::ExecuteParticle(const std::string& name, const CMatrix4* placement, CFXParent* attachTo,
                                 int32_t boneIndex, const char* boneName, CGSObject* starter)
{
    CFXGlobalManager* global = GetFXGlobalManager();
    CFXParticleSystemDefinition* system = nullptr;
    if (global)
        for (const auto& entry : global->GetParticleSystems())
            if (entry && entry->m_sName == name)
            {
                system = entry.get();
                break;
            }
    if (!system)
    {
        ConsolePrintf("[CFXManager::ExecuteParticle]- brak emitera <%s>\n", name.c_str());
        return;
    }
    auto* params = static_cast<CFXParticleSystemParams*>(system->NewInstanceParams());
    system->BindInstanceParams(*params, starter);
    if (!system->m_bCutShortSaid)
        SayParticlesCutShort(*system, *params);
    m_pParticleManager->CreateEmitter(params, starter, placement, attachTo, boneIndex, boneName, this);
}

bool CFXManager::DeleteTrace(int32_t serial)
{
    return m_pTraceManager->DeleteTrace(serial);
}

void CFXManager::AddRain(const std::string& name, CGSObject* starter)
{
    m_pRainManager->AddRain(name, starter);
}

void CFXManager::StartRain(const std::string& name, CGSObject* starter)
{
    m_pRainManager->StartRain(name, starter);
}

void CFXManager::StopRain(const std::string& name)
{
    m_pRainManager->StopRain(name);
}

void CFXManager::SetRainDensity(const std::string& name, float density)
{
    m_pRainManager->SetRainDensity(name, density);
}

void CFXManager::SetRainSpeed(const std::string& name, float speed)
{
    m_pRainManager->StartRainSpeed(name, speed);
}

void CFXManager::SetRainDirection(const std::string& name, const CVector3& direction)
{
    m_pRainManager->StartRainDirection(name, direction);
}

void CFXManager::SetRainDirVariation(const std::string& name, const CVector3& variation)
{
    m_pRainManager->SetRainDirVariation(name, variation);
}

void CFXManager::SetRainBoxScaleFactor(const std::string& name, const CVector3& scale)
{
    m_pRainManager->StartRainBoxScaleFactor(name, scale);
}

void CFXManager::SetRainSize(const std::string& name, float width, float height)
{
    m_pRainManager->StartRainSize(name, width, height);
}

void CFXManager::SetRainAlpha(const std::string& name, float alpha)
{
    m_pRainManager->SetRainAlpha(name, alpha);
}

// First step of a frame: Advance, reached from the sequence list, fills the two draw lists, Update
// then walks them, and Render draws and empties them. Sequences go first so that the blinds, rains
// and particles are updated after any effects the sequences start. Without a camera the rain is
// simulated around the identity matrix.
void CFXManager::UpdateManagers(CRenderStateCache&)
{
    const CFXStopwatch watch;
    m_pExecSeqList->Update();
    m_pBlindManager->Update();
    const CViewFrustum* camera = GetCurrentCamera();
    m_pRainManager->Simulate(camera ? camera->GetWorldMatrix() : IdentityMatrix);
    m_pParticleManager->Update();
    // The total restarts with the update time and Render adds its own share: 2 ms here and 3 ms
    // there show as 5.
    m_fUpdateTime = m_fTotalTime = watch.Elapsed();
}

// The lists hold the sequence objects chosen by the last Advance. Traces are in neither list, so
// their manager updates them separately.
void CFXManager::Update(CRenderStateCache& cache)
{
    for (CFXObject* object : m_apDrawList)
        object->Update(cache);
    for (CFXObject* object : m_apCameraFacingList)
        object->Update(cache);
    m_pTraceManager->Update(cache);
}

void CFXManager::Render(CRenderStateCache& cache)
{
    const CFXStopwatch watch;
    // The previous forced state is kept and put back at the end, so that it does not leak into
    // whatever is drawn after the effects.
    const int forced = SetSceneForcedState(8);
    SetSceneState(0x6302, 3);
    const CViewFrustum* camera = GetCurrentCamera();
    PushSceneMatrix(camera ? &camera->GetViewMatrix() : nullptr, nullptr, true);
    // Marks first: they lie on the surfaces, and the quads float in front of them. Drawn after,
    // a scorch mark would cover the fireball in front of its wall.
    m_pTraceManager->Render(cache);
    // Set again because the trace manager switches to a state of its own for each batch of decals.
    SetSceneState(0x6302, 3);
    for (CFXObject* object : m_apDrawList)
        object->Render(cache);
    if (!m_apCameraFacingList.empty())
    {
        CMatrix4 orientation = camera ? camera->GetWorldMatrix() : IdentityMatrix;
        // Clearing the translation row leaves only the camera's orientation. The quads turn
        // towards the viewer but are not moved by the camera's position.
        orientation.SetRow(3, {0, 0, 0});
        for (CFXObject* object : m_apCameraFacingList)
            object->RenderFacingCamera(cache, orientation);
    }
    SetSceneState(0x6302, 3);
    m_pRainManager->Render(cache);
    SetSceneState(0x6303, 3);
    m_pBlindManager->Render();
    m_pParticleManager->Render(cache);
    // Has to come before the lists are cleared, since the debug drawings walk them again.
    if (DebugDrawingOn())
        DrawDebugDrawings(cache);
    // The lists hold bare pointers to objects owned by the sequences, and those objects may be
    // deleted in the next Advance, so the lists must not live past this frame.
    m_apDrawList.clear();
    m_apCameraFacingList.clear();
    PopSceneMatrix();
    SetSceneForcedState(forced);
    m_fRenderTime = watch.Elapsed();
    m_fTotalTime += m_fRenderTime;
}

// One flag shared by all managers, off at first. It is returned by reference so that a caller can
// both read and switch it.
bool& CFXManager::DebugDrawingOn()
{
    static bool on = false;
    return on;
}

void CFXManager::DrawDebugDrawings(CRenderStateCache& cache)
{
    for (const std::vector<CFXObject*>* list : {&m_apDrawList, &m_apCameraFacingList})
        for (CFXObject* object : *list)
        {
            // The lists mix quads, lights and meshes, so the type id decides whether the cast to
            // CFXExplObject is valid.
            const int32_t type = object->GetTypeId();
            if (type == FXTypeExplObject || type == FXTypeTraceObject || type == FXTypeClippedTraceObject)
                static_cast<CFXExplObject*>(object)->DrawBounds(nullptr, cache, true);
        }
    for (CElementArray* emitter : m_pParticleManager->Emitters())
    {
        emitter->DrawAxes(cache);
        emitter->DrawPoints(cache);
    }
}

// --- Running sequences --------------------------------------------------------------------------------

CFXSequenceInstance::CFXSequenceInstance(CFXManager* manager, CFXSequenceDefinition* definition,
                                         CFXSequenceParams* params, const CMatrix4* placement, CFXParent* attachTo,
                                         int32_t boneIndex, const char* boneName)
    : CFXPlacement(attachTo, boneIndex, boneName), m_pManager(manager), m_pDefinition(definition), m_pParams(params),
      m_afLastStart(definition->m_apElements.size(), FLT_MAX), m_fStartTime(FXNow())
{
    SetMode(placement);
}

// The instance owns both its live objects and the parameters that ExecuteSeq made for it.
CFXSequenceInstance::~CFXSequenceInstance()
{
    m_Objects.DeleteAll();
    delete m_pParams;
}

// A sequence must have been advanced at least once before it can finish. With a duration of 100 ms
// and a first update at 250 ms it still starts its elements, and is removed in a later update.
// Without parameters the duration is FLT_MAX, so it does not end by itself.
bool CFXSequenceInstance::IsFinished() const
{
    const float duration = m_pParams ? m_pParams->GetDuration() : FLT_MAX;
    return duration < FXNow() - m_fStartTime && m_iAdvanceCount != 0;
}

// A sequence that is not visible is skipped by the list's Update, so it neither starts elements
// nor queues objects for drawing. Its clock keeps running, as elapsed time is counted from
// m_fStartTime. Without a culling frustum everything counts as visible; without a world matrix
// nothing does.
bool CFXSequenceInstance::IsVisible() const
{
    if (!GetCullingFrustum())
        return true;
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
        return false;
    float box[6];
    m_pDefinition->GetBounds(box);
    CBox bounds;
    bounds.m_vMin = {box[0], box[1], box[2]};
    bounds.m_vMax = {box[3], box[4], box[5]};
    // An empty sequence's inverted box tells nothing: treat it as seen.
    if (bounds.m_vMin.x > bounds.m_vMax.x)
        return true;
    return FrustumTestOrientedBox(*world, bounds) != eFrustumOutside;
}

// Works in three steps: restarts repeating elements, starts those that have come due, then removes
// or queues the live objects. Objects started in the first two steps are queued in the same call.
void CFXSequenceInstance::Advance()
{
    const float now = FXNow();
    const float elapsed = now - m_fStartTime;
    if (!(elapsed > 0.0f))
        return;
    ++m_iAdvanceCount;
    const auto& elements = m_pDefinition->m_apElements;
    for (size_t i = 0; i < m_iNextElement; ++i)
    {
        CFXDefinition* element = elements[i].get();
        const float repeat = element->m_fRepeat;
        // A period of 0 or less (or not a number) cannot be put on a grid.
        if (!(repeat > 0.0f) || !(repeat + m_afLastStart[i] <= elapsed))
            continue;
        // f is the time since the latest point on the repeat grid. With a last start at 100, a
        // period of 300 and 750 elapsed, f is 50 and the grid point is 700. The element starts
        // only if f lies within its duration; otherwise the last start stays at 100 and a later
        // update tries again. Occurrences missed in between are not made up.
        const float f = std::fmod(elapsed - m_afLastStart[i], repeat);
        if (f < element->m_fDuration)
        {
            StartElement(element);
            // Stores the grid point, 700 in that example, instead of the current time, so that
            // late updates do not make the period drift.
            m_afLastStart[i] = elapsed - f;
        }
    }
    // m_iNextElement marks how many elements have started and relies on them forming a prefix, so
    // m_apElements must be in ascending order of m_fStart. With starts at 0, 200 and 500, an
    // elapsed time of 250 starts two elements and leaves the mark at 2.
    for (size_t i = m_iNextElement; i < elements.size(); ++i)
    {
        if (elements[i]->m_fStart > elapsed)
            continue;
        StartElement(elements[i].get());
        ++m_iNextElement;
        // The repeat grid is anchored to the moment of the actual start, which may be later than
        // m_fStart.
        m_afLastStart[i] = elapsed;
    }
    std::vector<CFXObject*>& objects = m_Objects.m_apObjects;
    size_t kept = 0;
    for (CFXObject* object : objects)
    {
        const float age = now - object->m_fStartTime;
        const float start = object->m_pParams ? object->m_pParams->GetStart() : 0.0f;
        const float duration = object->m_pParams ? object->m_pParams->GetDuration() : 0.0f;
        // An object that has not been drawn yet is kept and queued even when its time is over, so
        // a long frame cannot swallow a short effect. Once drawn, it is queued up to an age equal
        // to its duration and deleted when its age passes start plus duration.
        if (age - start > duration && object->m_iDrawCount != 0)
        {
            delete object;
            continue;
        }
        if (age <= duration || object->m_iDrawCount == 0)
            (object->FacesCamera() ? m_pManager->m_apCameraFacingList : m_pManager->m_apDrawList).push_back(object);
        // Survivors move down over the gaps in their old order, and the resize below drops the
        // leftover tail.
        objects[kept++] = object;
    }
    objects.resize(kept);
}

// Turns one definition into a live object, or for an execute element into a nested start. The
// branches that make no object delete the parameters themselves.
void CFXSequenceInstance::StartElement(CFXDefinition* element)
{
    CGSObject* starter = m_pParams ? m_pParams->m_pObject : nullptr;
    CFXInstanceParams* params = element->CreateInstanceParams(starter);
    const float now = FXNow();
    const CMatrix4* placement = (m_iMode & ModeMatrix) ? &m_Matrix : nullptr;
    CFXParent* parent = (m_iMode & ModeParent) ? m_pParent : nullptr;
    const int32_t bone = m_iElement;
    CFXObject* object = nullptr;
    switch (element->GetTypeId())
    {
    case FXTypeQuad:
        object = new CFXExplObject(now, static_cast<CFXQuadParams*>(params), placement, parent, bone, nullptr);
        break;
    case FXTypeLight:
        object = new CFXLightObject(now, params, placement, parent);
        break;
    case FXTypeMesh:
        object = new CFXMeshObject(now, params, placement, parent, bone, nullptr);
        break;
    case FXTypeExecute:
    {
        const auto& execute = *static_cast<CFXExecuteParams*>(params);
        // Copied out, because GetTarget returns a reference and the parameters are deleted before
        // the name is used.
        const std::string target = execute.GetTarget();
        const int32_t mode = execute.GetMode();
        delete params;
        // The matrix is passed whatever the placement mode, since ExecuteTrace refuses a null one.
        // A nested sequence is appended to the list that CFXExecSeqList::Update is walking at this
        // moment.
        if (mode == CFXExecuteElement::StartsSequence)
            m_pManager->ExecuteSeq(target, &m_Matrix, m_pParent, bone, nullptr, starter);
        else if (mode == CFXExecuteElement::StartsTrace)
            m_pManager->ExecuteTrace(target, &m_Matrix, m_pParent, bone, nullptr, starter);
        return;
    }
    default:
        delete params;
        return;
    }
    // The bone is already an index: the object's placement asks the parent for that index.
    m_Objects.Add(object);
}

CFXExecSeqList::~CFXExecSeqList()
{
    std::vector<CFXSequenceInstance*> instances;
    // Emptying the member first means that nothing done by an instance's destructor can change the
    // vector being walked.
    instances.swap(m_apInstances);
    for (CFXSequenceInstance* instance : instances)
        delete instance;
}

void CFXExecSeqList::Add(CFXSequenceInstance* instance)
{
    m_apInstances.push_back(instance);
    // Only instances with a parent are linked to this list; Unlink is the matching way out for
    // them.
    if (instance->m_pParent)
        instance->SetLink(CFXPlacement::LinkSequence, this);
}

void CFXExecSeqList::Update()
{
    // Nested starts append while the walk runs; they are walked in the same pass.
    for (size_t i = 0; i < m_apInstances.size();)
    {
        CFXSequenceInstance* instance = m_apInstances[i];
        if (instance->IsFinished())
        {
            // Taken off the list before deletion. The index stays put, because the next instance
            // has slid into this place.
            m_apInstances.erase(m_apInstances.begin() + ptrdiff_t(i));
            delete instance;
            continue;
        }
        if (instance->IsVisible())
            instance->Advance();
        ++i;
    }
}

// Removes and deletes the instance, so the caller must not touch the placement afterwards.
void CFXExecSeqList::Unlink(CFXPlacement* placement)
{
    auto* instance = static_cast<CFXSequenceInstance*>(placement);
    std::erase(m_apInstances, instance);
    delete instance;
}
