// The level's simulation step and its per-view passes.
#include "world/Level.h"

#include "core/Log.h"
#include "landscape/Landscape.h"
#include "net/Net.h"
#include "physics/Physics.h"
#include "platform/Clock.h"
#include "script/ScriptNatives.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/TrackCamera.h"
#include "world/WorldHost.h"

#include <cstdio>
#include <string>

namespace
{
// The byte budget of a frame in which no game time passed: the game clock's tick.
constexpr float NoTimeFrameBudgetSeconds = 0.001f;
// Milliseconds between two counter readings.
float Milliseconds(int64_t start, int64_t end)
{
    return float(double(end - start) * 1000.0 / double(CClock::CounterFrequency));
}

CControlObject* AsControlObject(CGSObject* object)
{
    return static_cast<CControlObject*>(object);
}

// Active objects lie all over the heap: each walk over them fetches what it reads of the object
// a few places on while it handles this one, so that their cache misses overlap. A walk fetches
// only what it reads: the handler walks touch one line of each object, the others several.
// An object with nothing to update takes a few nanoseconds, a fetch from memory a hundred or
// more: the fetches start far enough ahead to arrive in time.
constexpr size_t UpdateAhead = 16;

template <class FVisit>
void WalkActive(const std::vector<CControlObject*>& objects, void (CControlObject::*prefetch)() const, FVisit&& visit)
{
    // The size is read each time: a level updated from a handler inside the walk empties it.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (i + UpdateAhead < objects.size())
            (objects[i + UpdateAhead]->*prefetch)();
        visit(objects[i]);
    }
}

// The update and physics walks over the active objects, passing over those the gathering found
// with nothing to update and no model running: they visit the stepped objects, in the same
// order, while no object has started to step since the gathering (changes was the count then).
// Once one has (a Java handler of the walk or before it gave it an animation, a sound, a model or
// a child), the walk goes on over every active object after the last one visited, as a walk
// over them all would.
template <class FVisit>
void WalkStepped(const std::vector<CControlObject*>& objects, const std::vector<CObjectGrid::SStepped>& stepped,
                 uint32_t changes, void (CControlObject::*prefetch)() const, FVisit&& visit)
{
    size_t next = 0;  // the first active object not yet passed
    if (CObjectGrid::StepChanges() == changes)
        for (size_t i = 0; i < stepped.size(); ++i)
        {
            if (i + UpdateAhead < stepped.size())
                (stepped[i + UpdateAhead].m_pObject->*prefetch)();
            next = stepped[i].m_uActiveIndex + 1;
            visit(stepped[i].m_pObject);
            if (CObjectGrid::StepChanges() != changes)
                break;
        }
    if (CObjectGrid::StepChanges() == changes)
        return;
    for (size_t i = next; i < objects.size(); ++i)
    {
        if (i + UpdateAhead < objects.size())
            (objects[i + UpdateAhead]->*prefetch)();
        visit(objects[i]);
    }
}
}  // namespace

void CLevel::Update()
{
    // Objects Java deletes during the step (this level included) stay in memory, and in every
    // list the step walks, until the step is over.
    CDeferredDeleteScope deferDeletes;
    m_bUpdating = true;

    const int64_t frameStart = CClock::Counter();
    const CWorldHost* host = CWorldHost::Instance();
    const float now = host ? host->GetGameTime() : 0.0f;
    const float dt = m_fLastUpdateTime >= 0.0f ? now - m_fLastUpdateTime : 0.0f;

    m_pTrackCameras->Update();

    // Replication takes in what arrived (and, through the game server or client, the links made or
    // dropped since the last frame) and sets this frame's budgets; then the network hosts report
    // their errors, the client's first, and free messages reach their receivers.
    int64_t phaseStart = CClock::Counter();
    if (m_pReplication)
    {
        m_pReplication->Receive();
        // A level's first frame has no time, frames come faster than the clock's tick, and a
        // paused game's time stands: a frame in which no game time passed gets the budget of one
        // tick, not none, which would drop every message Java sends in it without a word.
        m_pReplication->ResetBudgets(dt > 0.0f ? dt : NoTimeFrameBudgetSeconds);
    }
    else
    {
        // A level made before the game server or client: dropped links still go.
        if (CNetServer* server = CNetServer::Instance())
            server->HandleDroppedClients();
        if (CNetClient* client = CNetClient::Instance())
            client->HandleDroppedServer();
    }
    // Looked up again: Java told of a link's end may have replaced either.
    if (CNetClient* client = CNetClient::Instance())
        client->HandleHostError();
    if (CNetServer* server = CNetServer::Instance())
        server->HandleHostError();
    if (CMessager* messager = CMessager::Instance())
        messager->HandleIncomingMessages();
    int64_t phaseEnd = CClock::Counter();
    m_afTimings[TimingReplGet] += Milliseconds(phaseStart, phaseEnd);

    // A camera's OnFrame may remove views, its own included, or delete cameras.
    m_Views.ForEachActive([](CView* view) {
        if (CCamera* camera = view->GetCamera(); camera && !camera->IsDoomed())
            camera->Update();
    });
    if (m_pWater)
        m_pWater->SetTime(now);

    // Everything within the active box of any view camera, each object once.
    bool keepStamp = false;
    const uint32_t stepChanges = CObjectGrid::StepChanges();
    for (CView* view = m_Views.FirstActiveNoGL(); view; view = m_Views.NextActiveNoGL(view))
        if (CCamera* camera = view->GetCamera())
        {
            CBox box;
            box.FromPointExtents(camera->GetPosition(), m_vExtents);
            m_Grid.GatherActive(m_ActiveObjects, m_SteppedObjects, box, keepStamp);
            keepStamp = true;
        }

    phaseStart = CClock::Counter();
    // No Java runs in a walk that finds no handler, so none can appear under it.
    if (AnyHoldsOnFrame())
        WalkActive(m_ActiveObjects, &CControlObject::PrefetchHandlers, [](CControlObject* object) {
            if (!object->IsDoomed())
                object->CallOnFrame();
        });
    m_OutOfGridObjects.ForEach([](CGSObject* object) {
        if (!object->IsDoomed())
            object->CallOnFrame();
    });
    m_FrameObjects.ForEach([](CGSObject* object) {
        if (!object->IsDoomed())
            object->CallOnFrame();
    });
    phaseEnd = CClock::Counter();
    m_afTimings[TimingJavaOnFrame] += Milliseconds(phaseStart, phaseEnd);

    phaseStart = phaseEnd;
    WalkStepped(m_ActiveObjects, m_SteppedObjects, stepChanges, &CControlObject::PrefetchForUpdate,
                [dt](CControlObject* object) { CControlObject::UpdateSubtree(object, dt, true); });
    m_OutOfGridObjects.ForEach(
        [dt](CGSObject* object) { CControlObject::UpdateSubtree(AsControlObject(object), dt, true); });
    phaseEnd = CClock::Counter();
    m_afTimings[TimingUpdate] += Milliseconds(phaseStart, phaseEnd);

    // Physics in sub-steps of at most the physics step, every object per sub-step before the
    // next one. The first update after creation or loading (dt 0) steps nothing.
    phaseStart = phaseEnd;
    if (dt > 0.0f)
    {
        auto stepObject = [this](CControlObject* object, float step) {
            CMovementModel* model = object->GetMovementModel();
            if (model && object->IsPhysicsActive() && !object->IsDoomed())
                model->Update(this, step);
        };
        float rest = dt;
        do
        {
            const float step = rest >= m_fPhysicsStep ? m_fPhysicsStep : rest;
            WalkStepped(m_ActiveObjects, m_SteppedObjects, stepChanges, &CControlObject::PrefetchForPhysics,
                        [&](CControlObject* object) { stepObject(object, step); });
            m_OutOfGridObjects.ForEach([&](CGSObject* object) { stepObject(AsControlObject(object), step); });
            const float before = rest;
            rest -= step;
            // A step too small to change the rest would never end the loop.
            if (!(rest < before))
                break;
        } while (rest > 0.0f);
    }
    phaseEnd = CClock::Counter();
    m_afTimings[TimingUpdatePhysics] += Milliseconds(phaseStart, phaseEnd);

    phaseStart = phaseEnd;
    m_Views.ForEachActive([](CView* view) {
        if (CCamera* camera = view->GetCamera(); camera && !camera->IsDoomed())
            camera->PostUpdate();
    });
    if (AnyHoldsOnPostUpdate())
        WalkActive(m_ActiveObjects, &CControlObject::PrefetchHandlers, [](CControlObject* object) {
            if (!object->IsDoomed())
                object->CallOnPostUpdate();
        });
    m_OutOfGridObjects.ForEach([](CGSObject* object) {
        if (!object->IsDoomed())
            object->CallOnPostUpdate();
    });
    m_FrameObjects.ForEach([](CGSObject* object) {
        if (!object->IsDoomed())
            object->CallOnPostUpdate();
    });
    phaseEnd = CClock::Counter();
    m_afTimings[TimingJavaPostUpdate] += Milliseconds(phaseStart, phaseEnd);

    // Replication sends with the time of the previous update.
    phaseStart = phaseEnd;
    if (m_pReplication)
        m_pReplication->Send(m_fLastUpdateTime);
    phaseEnd = CClock::Counter();
    m_afTimings[TimingRepl] += Milliseconds(phaseStart, phaseEnd);

    phaseStart = phaseEnd;
    m_TimeHandlers.Update();
    phaseEnd = CClock::Counter();
    m_afTimings[TimingTimeHandlers] += Milliseconds(phaseStart, phaseEnd);

    m_fLastUpdateTime = now;
    m_afTimings[TimingAllFrame] += Milliseconds(frameStart, CClock::Counter());
    m_ActiveObjects.clear();
    m_SteppedObjects.clear();
    m_bUpdating = false;
}

void CLevel::UpdateNearCamera()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    if (!camera)
        return;
    // Animation events already due are raised even with no time passing (an animation started
    // again after its end ends at once): what their handlers delete, this level included, stays
    // in memory until the walk is over, and the walk passes over it.
    CDeferredDeleteScope deferDeletes;
    CBox box;
    box.FromPointExtents(camera->GetPosition(), {20000.0f, 30000.0f, 20000.0f});
    CPooledList<CControlObject> nearby(WorldNodePool());
    m_Grid.QueryBox(nearby, box, false);
    for (CControlObject* object : nearby)
        CControlObject::UpdateSubtree(object, 0.0f, true);
}

void CLevel::MakeFirstViewCurrent()
{
    m_Views.FirstActive(false);
}

void CLevel::SetFirstViewCamera(CGSObject* camera)
{
    CView* first = m_Views.GetFirst();
    while (first && !first->IsActive())
        first = first->GetNext();
    if (first && camera && camera->IsKindOf(EngineTypeCamera))
        first->SetCamera(static_cast<CCamera*>(camera));
}

bool CLevel::ShowsAnything() const
{
    if (!m_SpriteDisplay.GetSprites().empty())
        return true;
    for (const CView* view = m_Views.GetFirst(); view; view = view->GetNext())
        if (view->IsActive() && view->GetCamera())
            return true;
    return false;
}

void CLevel::NoteMaker()
{
    CNativeCall* call = CNativeCall::Running();
    const SNativeRecord* record = call ? call->GetRecord() : nullptr;
    if (!record)
        return;
    m_sMadeBy = record->m_sClass + "." + record->m_sMethod;
    m_sMadeFrom = call->CallerLocation();
}

void CLevel::TellShownNothing(int frames, bool listed) const
{
    const std::string level = GetName().empty() ? std::string("a level of class ") +
                                                      (GetClass() ? GetClass()->m_sName.c_str() : "Module")
                                                : "the level \"" + GetName() + "\"";
    char reason[512];
    snprintf(reason, sizeof reason, "%s has shown nothing in the first %d frames: %s", level.c_str(), frames,
             listed ? "it is active, but no active view shows it through a camera (Module.AddView adds one)"
                    : "it was never activated (Module.Activate lists a level to be updated and drawn)");
    if (m_sMadeBy.empty())
        CrashLogPrintf("WARNING: %s\n", reason);
    else
        CrashLogPrintf("WARNING: %s: %s; called from %s\n", m_sMadeBy.c_str(), reason,
                       m_sMadeFrom.empty() ? "outside Java" : m_sMadeFrom.c_str());
}
