// A level's drawing passes, each for the current view: the portal test, the main pass with its
// object culling, the overlay, the shadow-map and the reflection passes.
#include "world/Level.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "fx/FX.h"
#include "landscape/Landscape.h"
#include "render/LightList.h"
#include "render/Render.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/ModelObject.h"
#include "world/ObjectPass.h"
#include "world/WorldEditor.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{
constexpr float PortalTestReach = 200.0f;  // half-size of the box portal objects are looked for in
constexpr float DoorwayDepth = 200.0f;     // how far before and behind a doorway the camera counts in it
// Half of a 30 degree opening, in radians: 30 x 0.008726563 is about 0.2618, or 15 degrees.
// RenderShadowView takes its tangent.
constexpr float ShadowHalfAngle = 30.0f * 0.008726563f;
// How far from its target the shadow projector is placed along the light's direction. It has to
// stay between the projector's near and far planes, 10 and 100000, or the target itself is cut
// away.
constexpr float ShadowLightDistance = 10000.0f;
const CVector3 UnitScale = {1.0f, 1.0f, 1.0f};

// Can be null, so callers check it: the drawing passes return without it, while the portal test
// goes on and only leaves out applying the camera.
CRenderStateCache* Cache()
{
    return EngineManager(&CEngineGlobals::m_RenderStateCache);
}

// Without a host the mode is 0, which draws no shadows. Mode 1 makes RenderObjects list casters
// for blob shadows, and mode 2 makes RenderView project the shadow map.
int ShadowMode()
{
    const CWorldHost* host = CWorldHost::Instance();
    return host ? host->GetShadowMode() : 0;
}

bool IsHostMode()
{
    const CWorldHost* host = CWorldHost::Instance();
    return host && host->IsHostMode();
}

// A point in a transform node's space.
CVector3 ToLocal(CTransformNode& node, const CVector3& point)
{
    CVector3 local;
    CMathDispatch::TransformPoint(&local, &node.GetInverseWorldMatrix(), &point);
    return local;
}

// A pass over the views: in host mode once on the current view, in play once for every active
// view, each made current with its viewport set (and cleared when asked and overlapped).
template <class FPass> void EachPassView(CViewList& views, bool clear, FPass&& pass)
{
    // The pass takes no view: it reads the current one from the view list. FirstActive and
    // NextActive must therefore run between calls, even though the pass ignores their result.
    if (IsHostMode())
    {
        pass();
        return;
    }
    for (CView* view = views.FirstActive(clear); view; view = views.NextActive(view, clear))
        pass();
}

bool IsDrawnMeshObject(const CControlObject* object)
{
    // The kind test has to come first, since the cast is valid only for mesh objects. Any other
    // kind gives false.
    return object->IsKindOf(EngineTypeMeshObject) && static_cast<const CModelObject*>(object)->IsRenderingEnabled();
}
}  // namespace

// --- Portal system -----------------------------------------------------------------------------------

void CLevel::UpdatePortalSystems()
{
    // No doorway test is made in host mode. The current view is put back outdoors, so RenderView
    // takes its outdoor branch and never reads the portal start objects.
    if (IsHostMode())
    {
        if (CView* view = m_Views.GetCurrent())
        {
            view->m_bInPortalSystem = false;
            view->m_bOutdoor = true;
        }
        return;
    }
    for (CView* view = m_Views.FirstActiveNoGL(); view; view = m_Views.NextActiveNoGL(view))
        UpdatePortalSystem();
}

// Decides for the current view whether the camera is in the portal system and whether the outdoors
// is to be drawn. m_bInPortalSystem carries over from earlier calls: it changes only when the
// camera stands in an outdoor doorway's zone or no portal object is near. Walking from a doorway
// deeper into a building thus keeps the camera inside. RenderView relies on the resulting
// m_bOutdoor, so this test has to run before the drawing passes.
void CLevel::UpdatePortalSystem()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    CRenderStateCache* cache = Cache();
    if (!camera)
        return;
    if (cache)
        camera->Apply(*cache);
    const CVector3 eye = camera->GetPosition();

    CPooledList<CControlObject> found(WorldNodePool());
    CBox box;
    box.FromPointExtents(eye, {PortalTestReach, PortalTestReach, PortalTestReach});
    m_Grid.QueryBoxFlags(found, box, CControlObject::FlagPortal, false);
    if (found.IsEmpty())
    {
        // The message is printed only on a change, but the flags are set regardless, so a camera
        // that leaves the reach of the last portal object is outdoors again.
        if (view->m_bInPortalSystem)
            ConsolePrintf("Portal system deactivated - no portal objects\n");
        view->m_bInPortalSystem = false;
        view->m_bOutdoor = true;
        return;
    }
    const int32_t stamp = NextVisitStamp();

    // Doorways to the outdoors say which side of the wall the camera is on; a later one wins.
    for (CControlObject* object : found)
    {
        // Both tests are needed before the cast below: the flag picks the objects whose doorways
        // count, and the kind makes the cast valid.
        if (!(object->GetFlags() & CControlObject::FlagPortalWalk) || !object->IsKindOf(EngineTypeMeshObject))
            continue;
        auto* building = static_cast<CModelObject*>(object);
        for (const std::unique_ptr<CPortalLink>& link : building->GetPortalLinks())
        {
            CTransformNode* element = building->GetElementNode(link->m_iElement);
            const CBox* elementBox = element ? GetMeshModelElementBox(*building->GetMeshModel(), link->m_iElement)
                                             : nullptr;
            // A destination of -1 marks a doorway to the outdoors. Links between rooms can't
            // change the side of the outer wall, so they are passed over, as are links whose
            // element has no node or box.
            if (!elementBox || link->m_iDestinationId != -1)
                continue;
            const CVector3 p = ToLocal(*element, eye);
            // The eye is tested in the doorway's own space. Width and height must lie within the
            // element's box, and only the depth along local z is widened: a box from -5 to 5 in z
            // accepts -205 to 205. Outside this zone the previous state stands.
            if (p.x < elementBox->m_vMin.x || p.x > elementBox->m_vMax.x || p.y < elementBox->m_vMin.y ||
                p.y > elementBox->m_vMax.y || p.z < elementBox->m_vMin.z - DoorwayDepth ||
                p.z > elementBox->m_vMax.z + DoorwayDepth)
                continue;
            const CMatrix4& world = element->GetWorldMatrix();
            // The sign of the eye's offset along the third row of the doorway's world matrix gives
            // the side: positive is inside, while zero, exactly on the plane, counts as outside.
            // Only the sign matters, so the row needs no unit length.
            const bool inside = eye.Subtract(world.GetPosition()).Dot(world.GetRow(2)) > 0.0f;
            if (inside != view->m_bInPortalSystem)
                ConsolePrintf("Portal system %s\n", inside ? "activated" : "deactivated");
            view->m_bInPortalSystem = inside;
        }
    }

    // The list is rebuilt by each test that gets this far, and stays empty when the camera is
    // outside.
    view->GetPortalStartObjects().Clear();
    if (view->m_bInPortalSystem)
    {
        // Indoors is assumed until an object around the camera sees out through its portals. The
        // outdoors can therefore be drawn while the camera is in the portal system. If no box
        // holds the eye, the view stays indoors with an empty start list.
        view->m_bOutdoor = false;
        for (CControlObject* object : found)
        {
            const CVector3 p = ToLocal(object->GetNode(), eye);
            const CBox& local = object->GetLocalBox();
            // Strict comparisons: an eye exactly on a face of the box is not in it. Boxes may
            // overlap, so several objects can be start objects, and they share one visit stamp.
            if (p.x > local.m_vMin.x && p.x < local.m_vMax.x && p.y > local.m_vMin.y && p.y < local.m_vMax.y &&
                p.z > local.m_vMin.z && p.z < local.m_vMax.z)
            {
                view->GetPortalStartObjects().Append(object);
                if (object->IsVisibleThroughPortals(stamp))
                    view->m_bOutdoor = true;
            }
        }
    }
    else
        view->m_bOutdoor = true;
}

// Draws from the rooms that UpdatePortalSystem found around the camera. An object may have begun
// to be destroyed since then, hence the check on each. The stamp is a new one, so the visits of
// the portal test don't count as visits of this drawing.
void CLevel::VisitFromStartObjects()
{
    CView* view = m_Views.GetCurrent();
    if (!view)
        return;
    const int32_t stamp = NextVisitStamp();
    for (CControlObject* object : view->GetPortalStartObjects())
        if (!object->IsDestroying())
            object->RenderThroughPortals(stamp);
}

// --- Main pass ---------------------------------------------------------------------------------------

void CLevel::RenderMainPass()
{
    // Each active view gets its viewport, cleared first when an earlier view overlaps it.
    EachPassView(m_Views, true, [this]() { RenderMainView(); });
}

void CLevel::RenderMainView()
{
    ResetRenderState();
    RenderView();
}

void CLevel::SetUpCullingFrustum(const CViewFrustum& camera, bool zoomed)
{
    // The copy is kept in a member because SetCullingFrustum is given its address: it must outlive
    // this call. Callers set the camera's own frustum again once their objects are queued.
    m_CullingFrustum = camera;
    // With a range of 500 and a field of view scale of 2, objects are kept up to 1000 when zoomed,
    // and up to 500 otherwise.
    float far = m_fObjectFarRange * (zoomed ? CCamera::GetFieldOfViewScale() : 1.0f);
    // A far range without end culls nothing the view shows: the view's own far plane bounds it.
    if (!std::isfinite(far))
        far = camera.GetFar();
    m_CullingFrustum.SetFrustum(camera.GetLeft(), camera.GetRight(), camera.GetBottom(), camera.GetTop(),
                                camera.GetNear(), far);
    SetCullingFrustum(&m_CullingFrustum);
}

// Draws the current view from the sky to the effects. RenderObjects puts meshes in the queue, so
// each branch flushes it before going on to what must come after the objects. It also leaves the
// on-top and caster lists for RenderViewOverlay.
void CLevel::RenderView()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    CRenderStateCache* cache = Cache();
    if (!camera || !cache)
        return;
    CRenderLevel::SetCurrent(&m_RenderLevel);
    SetFogColor(m_Fog.m_fRed, m_Fog.m_fGreen, m_Fog.m_fBlue);
    camera->Apply(*cache);
    ApplyCurrentCamera();
    // Off while the sky is drawn, so the sky takes no shadow. It is switched on after it for
    // terrain and objects.
    DisableShadowProjector();

    const bool outdoor = view->m_bOutdoor;
    if (outdoor && m_pSky && view->GetSwitch(CView::SwitchSky))
        m_pSky->Render();
    // The shadow map made by this frame's shadow pass (or an earlier one) falls on the scene.
    if (ShadowMode() == 2 && view->m_uShadowTexture && view->m_uShadowTextureGeneration == GetContextGeneration())
        EnableShadowProjector(view->m_ProjectorFrustum, view->m_uShadowTexture);

    if (outdoor)
    {
        if (m_pTerrain && view->GetSwitch(CView::SwitchTerrain) && m_abRenderSwitches[RenderTerrain])
        {
            // The blocks are culled against this view's frustum right before drawing, since
            // another view or the reflection pass may have culled them against its own.
            m_pTerrain->CullBlocks(camera->GetFrustum());
            m_pTerrain->Render(2);
        }
        if (m_pGrass && view->GetSwitch(CView::SwitchGrass) && m_abRenderSwitches[RenderGrass])
            m_pGrass->Render();
        SetUpCullingFrustum(camera->GetFrustum(), true);
        RenderObjects(0);
        FlushRenderQueue();
        // The far range shortened for objects must not limit what follows, so culling goes back to
        // the camera's frustum.
        SetCullingFrustum(&camera->GetFrustum());
        if (m_pWater && view->GetSwitch(CView::SwitchWater) && m_abRenderSwitches[RenderWater] &&
            !camera->IsEditorView())
            m_pWater->Render();
        if (m_pTrees && view->GetSwitch(CView::SwitchTrees) && m_abRenderSwitches[RenderTrees])
            m_pTrees->Render();
    }
    else
    {
        // Indoors: what the open portals show from the rooms holding the camera, and the grid
        // objects marked for indoor drawing.
        VisitFromStartObjects();
        // Set only after the rooms have been visited, so the object far range limits the grid
        // objects but not what is seen through portals.
        SetUpCullingFrustum(camera->GetFrustum(), true);
        RenderObjects(CControlObject::FlagIndoor);
        SetCullingFrustum(&camera->GetFrustum());
        FlushRenderQueue();
    }
    // What the editor and the effects draw from here on takes no projected shadow.
    DisableShadowProjector();
    if (CWorldEditor* editor = CWorldEditor::Instance())
        editor->DrawView(*cache);

    if (m_pFXManager && EffectsOn())
    {
        m_pFXManager->UpdateManagers(*cache);
        m_pFXManager->Update(*cache);
        m_pFXManager->Render(*cache);
    }
}

// Gathers the grid's objects for the current view and queues them, with a mask of 0 meaning no
// choice by flag. An object takes one of two ways: drawn at once through the draw function below,
// or prepared into a queue record set aside for it and then queued. Both keep the grid's order and
// fill the same two lists.
void CLevel::RenderObjects(uint32_t mask)
{
    CView* view = m_Views.GetCurrent();
    if (!view || !view->GetSwitch(CView::SwitchObjects))
        return;
    CCamera* camera = view->GetCamera();
    // The level's array, unless a pass is drawn from inside another (then one of its own).
    std::vector<CControlObject*> ownCandidates;
    const bool nested = m_bPassCandidatesInUse;
    std::vector<CControlObject*>& candidates = nested ? ownCandidates : m_PassCandidates;
    m_bPassCandidatesInUse = true;
    candidates.clear();
    // An editor view takes every object of the grid, and the mask is not applied.
    if (camera && camera->IsEditorView())
        m_Grid.GatherAll(candidates);
    else if (mask)
        m_Grid.QueryFrustumFlags(candidates, mask);
    else
        m_Grid.QueryFrustum(candidates);

    // Both lists belong to the view and hold only its latest RenderObjects call. The shadow and
    // reflection passes refill them too, so the main pass must be the last one before the overlay
    // pass uses them.
    CPooledList<CControlObject>& onTop = view->GetOnTopList();
    CPooledList<CControlObject>& casters = view->GetCasterList();
    onTop.Clear();
    casters.Clear();
    const bool blobShadows = ShadowMode() == 1;
    CWorldEditor* editor = CWorldEditor::Instance();
    CRenderStateCache* cache = Cache();
    // An on-top object is only listed here, in whichever pass this is, and drawn by
    // RenderViewOverlay after a depth clear. It can still be listed as a blob shadow caster.
    auto draw = [&](CControlObject* object) {
        if (object->IsDestroying())
            return;
        if (editor && cache)
            editor->DrawObject(object, *cache);
        const uint32_t flags = object->GetFlags();
        if (flags & CControlObject::FlagOnTop)
            onTop.Append(object);
        else
            CControlObject::RenderSubtree(object, true);
        if (blobShadows && (flags & CControlObject::FlagShadowCaster))
            casters.Append(object);
    };

    // Mesh objects are culled and their records written first, all of them, then queued in the
    // grid's order, as drawing them one by one would. The editor draws on each object as it goes.
    const size_t count = candidates.size();
    // One record is set aside for each candidate, and candidate i owns record firstRecord + i:
    // with a first record of 40, candidate 3 has 43. A negative result sends all candidates
    // through the one-by-one loop, as do an editor, a missing cache and an empty list.
    const int firstRecord = editor || !cache || count == 0 ? -1 : SetAsideQueueRecords(int(count));
    if (firstRecord < 0)
    {
        CPassPrefetch prefetch(candidates.data(), count);
        for (CControlObject* object : candidates)
        {
            prefetch.Step();
            draw(object);
        }
    }
    else
    {
        const SQueuePass pass = SQueuePass::Current();
        auto queueObject = [&](size_t i, const SPreparedObject& prepared) {
            // An object that draws itself goes through draw, which lists it as a caster too, so it
            // returns before the check below or it would be listed twice. A culled object does
            // reach that check: its shadow may be in view when its body is not.
            switch (prepared.m_eResult)
            {
            case EPreparedModel::DrawsItself:
                draw(candidates[i]);
                return;
            case EPreparedModel::Prepared:
                QueuePreparedMeshModel(*prepared.m_pModel, prepared.m_iKey, firstRecord + int(i));
                break;
            case EPreparedModel::Culled:
                break;
            }
            if (prepared.m_bCaster)
                casters.Append(candidates[i]);
        };
        if (nested)
        {
            // The preparer's results belong to the pass this one is drawn from.
            CPassPrefetch prefetch(candidates.data(), count);
            for (size_t i = 0; i < count; ++i)
            {
                prefetch.Step();
                queueObject(i, CObjectPassPreparer::Prepare(candidates[i], pass, blobShadows, firstRecord + int(i)));
            }
        }
        else
        {
            // Made on first use and kept for later passes.
            if (!m_pPassPreparer)
                m_pPassPreparer = std::make_unique<CObjectPassPreparer>();
            const SPreparedObject* prepared =
                m_pPassPreparer->PrepareAll(candidates.data(), count, pass, blobShadows, firstRecord);
            for (size_t i = 0; i < count; ++i)
                queueObject(i, prepared[i]);
        }
    }
    // Objects out of the grid are never culled: their meshes are queued without a frustum.
    const CViewFrustum* culling = GetCullingFrustum();
    // The mask isn't applied to these objects either, so they take part in each pass, whatever
    // flags it asks the grid for.
    SetCullingFrustum(nullptr);
    m_OutOfGridObjects.ForEach([&](CGSObject* object) { draw(static_cast<CControlObject*>(object)); });
    SetCullingFrustum(culling);
    // The elements go but the capacity stays, so the level's array need not grow again in the next
    // pass.
    candidates.clear();
    // Restores what this pass found. A nested pass leaves the flag set, as the outer one still
    // walks the level's array, and the outermost clears it.
    m_bPassCandidatesInUse = nested;
}

// --- Overlay pass ------------------------------------------------------------------------------------

void CLevel::RenderAllViews()
{
    if (IsHostMode())
    {
        RenderViewOverlay();
        return;
    }
    for (CView* view = m_Views.FirstActive(false); view; view = m_Views.NextActive(view, false))
    {
        RenderViewOverlay();
        m_Views.UpdateListener();
    }
    // The loop leaves the viewport of the last view, and the sprites are drawn once over the whole
    // screen.
    if (CWorldHost* host = CWorldHost::Instance())
        host->SetViewport(0, 0, host->GetVideoWidth(), host->GetVideoHeight());
    m_SpriteDisplay.Render();
}

// Adds to the current view what must come after its scene, using the lists that RenderObjects
// left. The blob shadows are drawn while the scene's depth is still there, before the clears
// further down drop it.
void CLevel::RenderViewOverlay()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    CRenderStateCache* cache = Cache();
    if (!camera || !cache)
        return;
    CRenderLevel::SetCurrent(&m_RenderLevel);
    camera->Apply(*cache);
    ResetRenderState();
    RenderAlphaTris(*m_pAlphaTris);
    if (!view->GetCasterList().IsEmpty())
        RenderBlobShadows(*view);
    CPooledList<CControlObject>& onTop = view->GetOnTopList();
    if (!onTop.IsEmpty())
    {
        // After a depth clear: in front of everything drawn before, whatever their distance.
        ClearDepth();
        for (CControlObject* object : onTop)
            if (!object->IsDestroying())
                CControlObject::RenderSubtree(object, true);
        // The on-top meshes are only queued by the loop, so they have to be flushed before the
        // flare and the debug drawing.
        FlushRenderQueue();
        onTop.Clear();
    }
    if (m_pSky)
        m_pSky->RenderSunFlare(m_pTerrain.get(), this);
    if (m_pPathFinder && CPathFinder::DisplayOn())
        DrawPathFinder(*m_pPathFinder);
    if (PhysicsDebugDrawingOn())
        DrawPhysics();
}

void CLevel::DrawPhysics()
{
    // Over everything drawn before: a ragdoll's particles lie inside its body.
    ClearDepth();
    CPhysicsDebugDraw& draw = GetPhysicsDebugDraw();
    auto drawObject = [&draw](CControlObject* object) {
        if (object->IsDestroying())
            return;
        CMovementModel* model = object->GetMovementModel();
        // The physics type is what makes the cast to RigidBody valid, so it must be tested first.
        if (model && model->GetPhysicsType() == PhysicsVehicle)
            static_cast<RigidBody*>(model)->DrawBox(draw);
        if (object->IsKindOf(EngineTypeMeshObject))
            if (ParticleCSBiped* ragdoll = static_cast<CModelObject*>(object)->GetRagdoll())
            {
                ragdoll->DrawParticles(draw);
                ragdoll->DrawDebug(draw);
            }
    };
    CPooledList<CControlObject> inView(WorldNodePool());
    m_Grid.QueryFrustum(inView);
    for (CControlObject* object : inView)
        drawObject(object);
    m_OutOfGridObjects.ForEach([&](CGSObject* object) { drawObject(static_cast<CControlObject*>(object)); });
}

void CLevel::DrawPathFinder(const CPathFinder& finder)
{
    // Kept between frames: the display allocates only while its area grows.
    static SPathDebugDrawing drawing;
    finder.BuildDebugDrawing(drawing);
    auto lines = [](const std::vector<CVector3>& points, const float* colour) {
        // Each colour is an array of four floats, read without a length check.
        DrawDebugLines(points.data(), int(points.size()), colour[0], colour[1], colour[2], colour[3]);
    };
    auto quads = [](const std::vector<CVector3>& corners, const float* colour) {
        DrawDebugQuads(corners.data(), int(corners.size()), colour[0], colour[1], colour[2], colour[3]);
    };
    lines(drawing.m_aGridLines, SPathDebugDrawing::GridColour);
    quads(drawing.m_aBlocked, SPathDebugDrawing::BlockedColour);
    quads(drawing.m_aPath, drawing.m_bStraight ? SPathDebugDrawing::StraightColour : SPathDebugDrawing::PathColour);
    quads(drawing.m_aGoal, SPathDebugDrawing::GoalColour);
}

// For each caster, collects the ground and receiver triangles beneath it, works out two planes
// that map world points to blob texture coordinates, and draws those triangles with the texture.
// Triangles and receivers are gathered in members reused for each caster, so they must be reset
// every time.
void CLevel::RenderBlobShadows(CView& view)
{
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    BeginBlobShadows();
    CPagedArray<CTriangle>& triangles = m_BlobQuery.m_aTriangles;
    for (CControlObject* caster : view.GetCasterList())
    {
        // A mesh object with rendering switched off casts nothing, while casters of other kinds
        // need only not be in destruction.
        if (caster->IsDestroying() || (caster->IsKindOf(EngineTypeMeshObject) && !IsDrawnMeshObject(caster)))
            continue;
        const CVector3 p = caster->GetWorldPosition();
        const float size = caster->GetBlobSize();
        // The blob reaches one size to each side, but turned by 45 degrees its corners reach 1.41
        // sizes, so 1.5 covers any heading. A size of 2 gives a box of 3 to each side, from 1000
        // below the caster to 50 above it.
        const float reach = 1.5f * size;
        CBox box;
        box.m_vMin = {p.x - reach, p.y - 1000.0f, p.z - reach};
        box.m_vMax = {p.x + reach, p.y + 50.0f, p.z + reach};

        triangles.Reset();
        m_BlobQuery.m_aObjectRanges.Reset();
        if (m_pTerrain)
            m_pTerrain->GatherTriangles(triangles, box, UnitScale);
        m_aObjectScratch.Reset();
        m_Grid.QueryBoxToArray(m_aObjectScratch, box, CControlObject::FlagBlobReceiver, false);
        const int receivers = m_aObjectScratch.GetCount();
        for (int i = 0; i < receivers; ++i)
        {
            CControlObject* receiver = *m_aObjectScratch.GetAt(i);
            // The caster is left out so that its blob doesn't fall on itself. The collected
            // triangles go into m_BlobQuery behind those of the terrain, which is the array that
            // triangles refers to.
            if (receiver != caster && IsDrawnMeshObject(receiver) && !receiver->IsDestroying())
                CControlObject::CollectTrianglesSubtree(receiver, 0, m_BlobQuery, box, UnitScale, true);
        }
        const int count = triangles.GetCount();
        if (count == 0)
            continue;

        // The blob spans 2 x size across, turned with the caster's heading.
        CVector3 forward;
        const CVector3 axis = {0.0f, 0.0f, 1.0f};
        CMathDispatch::TransformVector(&forward, &caster->GetWorldMatrix(), &axis);
        CVector3 heading = {forward.x, 0.0f, forward.z};
        // A caster facing straight up or down has no horizontal direction to normalize, so the z
        // axis stands in.
        if (heading.LengthSquared() > 0.0f)
            CMathDispatch::Normalize(&heading, &heading);
        else
            heading = {0.0f, 0.0f, 1.0f};
        // The planes give s and t, with the caster at 0.5, 0.5 and the blob's edges at 0 and 1.
        // For size 2, k is 0.25: with a heading along z, a point 2 further in x has s = 1 and one
        // 2 further in z has t = 0. The y terms are zero, so the blob falls straight down. The
        // size must not be zero.
        const float k = 0.5f / size;
        const float planeS[4] = {k * heading.z, 0.0f, -k * heading.x, 0.5f - k * (heading.z * p.x - heading.x * p.z)};
        const float planeT[4] = {-k * heading.x, 0.0f, -k * heading.z, 0.5f + k * (heading.x * p.x + heading.z * p.z)};
        CTextureEntry* texture = textures ? caster->GetBlobTexture(*textures) : nullptr;
        DrawBlobShadow(texture, planeS, planeT, triangles, count);
    }
    EndBlobShadows();
    // Emptied after use, so another overlay without a new main pass doesn't draw the shadows
    // again.
    view.GetCasterList().Clear();
}

// --- Shadow-map pass ---------------------------------------------------------------------------------

void CLevel::RenderShadowPass()
{
    if (IsHostMode())
        return;
    for (CView* view = m_Views.FirstActiveNoGL(); view; view = m_Views.NextActiveNoGL(view))
        RenderShadowView();
}

// Draws the shadow casters from the light's side and keeps their depth in the view's texture. The
// projector lives in the view because RenderView needs the same frustum later to lay the map over
// the scene.
void CLevel::RenderShadowView()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    CRenderStateCache* cache = Cache();
    if (!camera || !cache)
        return;
    CRenderLevel::SetCurrent(&m_RenderLevel);
    camera->Apply(*cache);
    CViewFrustum& projector = view->m_ProjectorFrustum;
    projector = camera->GetFrustum();
    // Half the width at the near plane: 10 x tan(15 degrees) is about 2.68. At the target, 10000
    // away, the map reaches about 2680 to each side.
    const float w = 10.0f * std::tan(ShadowHalfAngle);
    projector.SetFrustum(-w, w, -w, w, 10.0f, 100000.0f);

    CPooledList<CControlObject> casters(WorldNodePool());
    // Asked before the projector becomes the current camera. These casters only serve to choose
    // the target: RenderObjects makes its own query for what goes into the map.
    m_Grid.QueryFrustumFlags(casters, CControlObject::FlagShadowCaster);
    if (casters.IsEmpty())
        return;
    // The map is aimed at the caster nearest to the camera.
    const CVector3 eye = camera->GetPosition();
    CControlObject* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (CControlObject* caster : casters)
    {
        // Squared distances order the casters just as well without a root. At equal distance the
        // first one found stays.
        const float distance = caster->GetWorldPosition().Subtract(eye).LengthSquared();
        if (!nearest || distance < nearestDistance)
        {
            nearest = caster;
            nearestDistance = distance;
        }
    }
    const CVector3 target = nearest->GetWorldPosition();
    const SLight* light = m_pLights->GetLight(0);
    if (!light)
        light = &m_pLights->GetDefaultLight();
    // A w near zero means a light with a direction and no position. The projector is then put
    // 10000 from the target along that direction, which needs unit length for the distance to
    // hold.
    if (light->w <= 0.0001f)
    {
        CVector3 direction = {light->x, light->y, light->z};
        CMathDispatch::Normalize(&direction, &direction);
        projector.LookAt(direction, {0.0f, 1.0f, 0.0f}, target.Add(direction.Scale(ShadowLightDistance)));
    }
    else
        projector.Update();

    // The texture of an earlier context went with it.
    if (view->m_uShadowTexture && view->m_uShadowTextureGeneration != GetContextGeneration())
        view->m_uShadowTexture = 0;
    if (!view->m_uShadowTexture)
    {
        view->m_uShadowTexture = CreateShadowDepthTexture();
        // Kept with the texture so that RenderView can tell whether it still belongs to the
        // present context.
        view->m_uShadowTextureGeneration = GetContextGeneration();
    }
    ClearShadowDepth();
    SetCurrentCamera(*cache, &projector);
    ResetRenderState();
    RenderObjects(CControlObject::FlagShadowCaster);
    // The casters are only queued until this flush, so it must come before the camera is put back
    // and the depth is copied.
    FlushRenderQueue();
    SetCurrentCamera(*cache, &camera->GetFrustum());
    CopyShadowDepthToTexture(view->m_uShadowTexture);
}

// --- Reflection pass ---------------------------------------------------------------------------------

void CLevel::RenderReflectionPass()
{
    EachPassView(m_Views, false, [this]() { RenderReflectionView(); });
}

void CLevel::RenderReflectionView()
{
    CView* view = m_Views.GetCurrent();
    CCamera* camera = view ? view->GetCamera() : nullptr;
    CRenderStateCache* cache = Cache();
    // Besides what RenderView asks before drawing water, the water must use a reflection. An
    // indoor view is left out because its branch draws no water.
    if (!camera || !cache || !m_pWater || !view->GetSwitch(CView::SwitchWater) || !m_abRenderSwitches[RenderWater] ||
        camera->IsEditorView() || !m_pWater->UsesReflection() || !view->m_bOutdoor)
        return;
    CRenderLevel::SetCurrent(&m_RenderLevel);
    SetFogColor(m_Fog.m_fRed, m_Fog.m_fGreen, m_Fog.m_fBlue);
    camera->Apply(*cache);
    // Tested once the camera is applied, and before BeginReflection: from there on nothing may
    // return early, or EndReflection would be missed.
    if (!m_pWater->TestVisibility())
        return;
    m_pWater->BeginReflection(camera->GetFrustum());
    ApplyCurrentCamera();
    DisableShadowProjector();
    if (m_pSky && view->GetSwitch(CView::SwitchSky))
        m_pSky->Render();
    if (m_pTerrain && view->GetSwitch(CView::SwitchTerrain) && m_abRenderSwitches[RenderTerrain])
    {
        m_pTerrain->CullBlocks(camera->GetFrustum());
        m_pTerrain->Render(2);
    }
    if (m_pTrees && view->GetSwitch(CView::SwitchTrees) && m_abRenderSwitches[RenderTrees])
        m_pTrees->Render();
    // Objects beyond the far range are culled whatever the field of view.
    SetUpCullingFrustum(camera->GetFrustum(), false);
    RenderObjects(0);
    FlushRenderQueue();
    // As in the main pass, the shortened range ends with the objects.
    SetCullingFrustum(&camera->GetFrustum());
    m_pWater->EndReflection(camera->GetFrustum());
}
