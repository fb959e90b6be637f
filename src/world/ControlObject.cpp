#include "world/ControlObject.h"

#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/ObjectGrid.h"
#include "world/TraceRecord.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
constexpr int32_t WorldStale = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
constexpr int32_t LocalFromWorld = CTransformNode::FlagLocalFromWorld | CTransformNode::FlagInverseStale;

// A plain control object's box: a point at its origin.
const CBox DefaultLocalBox = {{0.0f, 0.0f, 0.0f}, {1e-6f, 1e-6f, 1e-6f}};

bool Visits(const CControlObject* object, bool first)
{
    return (first || !object->GetGrid()) && !object->IsDestroying();
}
}  // namespace

CControlObject::CControlObject(CScriptClass* classRecord, bool noPeer) : CGSObject(classRecord, noPeer)
{
    m_iTypeId = EngineTypeControlObject;
    SetDefaults();
}

CControlObject::CControlObject(const char* className) : CGSObject(className, "ControlObject")
{
    m_iTypeId = EngineTypeControlObject;
    SetDefaults();
}

void CControlObject::SetDefaults()
{
    m_Movement = SMovement();
    m_iPhysicsType = PhysicsNone;
    m_bPhysicsActive = false;
    m_fMass = 100.0f;
    m_uCollisionWord = DefaultCollisionWord;
    m_uFlags = DefaultFlags;
    m_bWorldBoxValid = false;
    m_fBlobSize = 100.0f;
}

CControlObject::~CControlObject()
{
    ReleaseBlobTexture();
    if (m_pMovementModel)
        m_pMovementModel->Release();
    m_pMovementModel = nullptr;
    DetachAllSounds();
    ClearAttachments();
    DetachEffects();
    // Nothing may keep a pointer to a freed object: its grid cells, its parent's child list, its
    // children's parent link.
    CObjectGrid::Remove(this);
    Unlink();
}

void CControlObject::Unlink()
{
    CControlObject::DetachFromParent(true);
    // Children outlive their parent where they were last seen.
    while (m_pFirstChild)
        m_pFirstChild->DetachFromParent(true);
}

CLevel* CControlObject::GetOwningLevel()
{
    CGSObject* level = GetLevel();
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level) : nullptr;
}

CPhysicsLevel* CControlObject::GetPhysicsLevel()
{
    return GetOwningLevel();
}

// --- Hierarchy -----------------------------------------------------------------------------------

bool CControlObject::IsAncestorOf(const CControlObject* object) const
{
    for (const CControlObject* above = object ? object->m_pParent : nullptr; above; above = above->m_pParent)
        if (above == this)
            return true;
    return false;
}

void CControlObject::LinkChild(CControlObject* child)
{
    CStepWatch watch(this);
    child->m_pPrevSibling = nullptr;
    child->m_pNextSibling = m_pFirstChild;
    if (m_pFirstChild)
        m_pFirstChild->m_pPrevSibling = child;
    m_pFirstChild = child;
    child->m_pParent = this;
}

bool CControlObject::AttachChild(CControlObject* child, bool keepWorld)
{
    // A child that is this object or one above it would close a loop in the hierarchy.
    if (!child || child == this || child->IsAncestorOf(this))
        return false;
    CMatrix4 world;
    if (keepWorld)
        CMathDispatch::Copy(&world, &child->GetWorldMatrix());
    child->DetachFromParent(false);

    CTransformNode& node = child->m_Node;
    node.m_pParent = &m_Node;
    node.m_pPrevSibling = nullptr;
    node.m_pNextSibling = m_Node.m_pFirstChild;
    if (m_Node.m_pFirstChild)
        m_Node.m_pFirstChild->m_pPrevSibling = &node;
    m_Node.m_pFirstChild = &node;
    if (keepWorld)
    {
        CMathDispatch::Copy(&node.m_mWorld, &world);
        node.m_iFlags = LocalFromWorld;
        node.UpdateLocalFromWorld();
    }
    else
        node.m_iFlags = WorldStale;
    LinkChild(child);
    child->TransformChanged();
    return true;
}

bool CControlObject::LinkLoadedChild(CControlObject* child)
{
    if (!child || child == this || child->IsAncestorOf(this))
        return false;
    if (child->m_pParent)
        return AttachChild(child, false);
    CTransformNode& node = child->m_Node;
    node.m_pParent = &m_Node;
    node.m_pPrevSibling = nullptr;
    node.m_pNextSibling = m_Node.m_pFirstChild;
    if (m_Node.m_pFirstChild)
        m_Node.m_pFirstChild->m_pPrevSibling = &node;
    m_Node.m_pFirstChild = &node;
    node.m_iFlags = WorldStale;
    child->InvalidateWorldBox();
    LinkChild(child);
    return true;
}

void CControlObject::DetachChild(CControlObject* child)
{
    if (child)
        child->DetachFromParent(false);
}

bool CControlObject::AttachAsChildTo(CControlObject* parent, bool keepWorld)
{
    return parent && parent->AttachChild(this, keepWorld);
}

void CControlObject::DetachFromParent(bool keepWorld)
{
    CMatrix4 world;
    if (keepWorld)
        CMathDispatch::Copy(&world, &GetWorldMatrix());
    m_Node.Unlink();
    if (m_pParent)
    {
        if (m_pPrevSibling)
            m_pPrevSibling->m_pNextSibling = m_pNextSibling;
        else
            m_pParent->m_pFirstChild = m_pNextSibling;
        if (m_pNextSibling)
            m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
        m_pParent = m_pPrevSibling = m_pNextSibling = nullptr;
    }
    if (keepWorld)
    {
        CMathDispatch::Copy(&m_Node.m_mWorld, &world);
        m_Node.m_iFlags = LocalFromWorld;
        m_Node.UpdateLocalFromWorld();
    }
    else
        m_Node.m_iFlags = WorldStale;
    TransformChanged();
}

void CControlObject::ReleaseChildren()
{
    DetachFromParent(false);
    while (CControlObject* child = m_pFirstChild)
    {
        child->DetachFromParent(false);
        if (!child->GetGrid())
            child->Delete();
    }
}

// --- Per-frame operations ------------------------------------------------------------------------

void CControlObject::Update(float)
{
    UpdateAttachedSounds();
}

bool CControlObject::Trace(const CVector3&, CVector3&, CTraceRecord*)
{
    return false;
}

void CControlObject::CollectTriangles(CCollisionQueryLists&, const CBox&, const CVector3&)
{
}

void CControlObject::SetCollType(int type)
{
    m_uCollisionWord = (m_uCollisionWord & ~CollisionTypeBits) | uint32_t(type);
}

const CBox& CControlObject::GetLocalBox() const
{
    return DefaultLocalBox;
}

// --- Subtree walks -------------------------------------------------------------------------------
// A walk starts at one object and covers its descendants: below it, each object is visited, then
// its next siblings are walked (recursion), then the walk goes on with its first child
// (iteration), so the depth is the hierarchy's. The starting object's own siblings are not its
// subtree and are left alone: walking a grid child would otherwise update or draw its siblings a
// second time.

template <class FVisit> void CControlObject::WalkBelow(CControlObject* child, FVisit&& visit)
{
    for (; child; child = child->m_pFirstChild)
    {
        if (!visit(child))
            return;
        if (child->m_pNextSibling)
            WalkBelow(child->m_pNextSibling, visit);
    }
}

template <class FVisit> void CControlObject::Walk(CControlObject* object, FVisit&& visit)
{
    if (object && visit(object))
        WalkBelow(object->m_pFirstChild, visit);
}

void CControlObject::RenderSubtree(CControlObject* object, bool first)
{
    Walk(object, [object, first](CControlObject* visited) {
        if (Visits(visited, first && visited == object))
            visited->Render();
        // A closed portal object hides what lies below and beside it.
        return (visited->m_uFlags & (FlagPortal | FlagPortalWalk)) != FlagPortal;
    });
}

void CControlObject::RenderSubtreeAll(CControlObject* object)
{
    Walk(object, [](CControlObject* visited) {
        visited->Render();
        return true;
    });
}

namespace
{
// Which Update an object's class has; a class that may override it is asked every time.
constexpr uint8_t UpdateClassUnknown = 0;
constexpr uint8_t UpdateClassPlain = 1;
constexpr uint8_t UpdateClassMesh = 2;
constexpr uint8_t UpdateClassOther = 3;
}  // namespace

bool CControlObject::UpdateFindsNothing()
{
    if (!m_aSounds.empty())
        return false;
    // The class never changes: its type is read once, not in each of the level's updates.
    if (m_uUpdateClass == UpdateClassUnknown)
        m_uUpdateClass = typeid(*this) == typeid(CControlObject) ? UpdateClassPlain
                         : typeid(*this) == typeid(CModelObject) ? UpdateClassMesh
                                                                 : UpdateClassOther;
    return m_uUpdateClass == UpdateClassPlain ||
           (m_uUpdateClass == UpdateClassMesh && (m_uFlags & CModelObject::FlagNoAnimation));
}

bool CControlObject::TakesNoStep()
{
    return !m_pFirstChild && !(m_pMovementModel && m_bPhysicsActive) && UpdateFindsNothing();
}

// The class is not asked here: a constructor may change what is watched, and before the first
// gathering (which learns the class) no walk can have passed over the object.
CControlObject::CStepWatch::CStepWatch(CControlObject* object)
    : m_pObject(object), m_bNoStep(object->m_uUpdateClass != UpdateClassUnknown && object->TakesNoStep())
{
}

CControlObject::CStepWatch::~CStepWatch()
{
    if (m_bNoStep && !m_pObject->TakesNoStep())
        CObjectGrid::StepStarted(m_pObject);
}

void CControlObject::SetFlags(uint32_t flags)
{
    CStepWatch watch(this);
    m_uFlags = flags;
}

void CControlObject::UpdateSubtree(CControlObject* object, float dt, bool first)
{
    // Most objects of a level have nothing to update; that is found from the fields the walk
    // reads anyway, without the call.
    // The update calls Java (animation events): nothing of a level on its way out runs.
    Walk(object, [object, dt, first](CControlObject* visited) {
        if (Visits(visited, first && visited == object) && !visited->IsDoomed() && !visited->UpdateFindsNothing())
            visited->Update(dt);
        return true;
    });
}

bool CControlObject::TraceSubtree(CControlObject* object, uint32_t mask, const CVector3& start, CVector3& end,
                                  CTraceRecord* record, bool first)
{
    bool hit = false;
    Walk(object, [&](CControlObject* visited) {
        // The excluded object is never hit, wherever the walk meets it.
        if (Visits(visited, first && visited == object) && (visited->m_uFlags & mask) == mask &&
            !(record && visited == record->m_pExcluded) && visited->Trace(start, end, record))
        {
            hit = true;
            if (record)
                record->m_pHitObject = visited;
        }
        return true;
    });
    return hit;
}

void CControlObject::CollectTrianglesSubtree(CControlObject* object, uint32_t mask, CCollisionQueryLists& lists,
                                             const CBox& box, const CVector3& scale, bool first)
{
    Walk(object, [&](CControlObject* visited) {
        if (Visits(visited, first && visited == object) && (visited->m_uFlags & mask) == mask)
            visited->CollectTriangles(lists, box, scale);
        return true;
    });
}

void CControlObject::CollectCollisionTriangles(uint32_t mask, CCollisionQueryLists& lists, const CBox& box,
                                               const CVector3& scale)
{
    CollectTrianglesSubtree(this, mask, lists, box, scale, true);
}

void CControlObject::RegridSubtree(CControlObject* object)
{
    Walk(object, [](CControlObject* visited) {
        visited->InvalidateWorldBox();
        if (visited->m_pGrid)
            visited->m_pGrid->Insert(visited);
        return true;
    });
}

// --- Transform -----------------------------------------------------------------------------------

void CControlObject::TransformChanged()
{
    if (m_Node.m_pFirstChild)
        m_Node.m_pFirstChild->MarkDirty(WorldStale);
    InvalidateWorldBox();
    if (m_pGrid)
        m_pGrid->Insert(this);
    for (CControlObject* child = m_pFirstChild; child; child = child->m_pNextSibling)
        RegridSubtree(child);
}

void CControlObject::SetLocalMatrix(const CMatrix4& m)
{
    CMathDispatch::Copy(&m_Node.m_mLocal, &m);
    m_Node.m_iFlags = WorldStale;
    TransformChanged();
}

void CControlObject::SetWorldMatrix(const CMatrix4& m)
{
    CMathDispatch::Copy(&m_Node.m_mWorld, &m);
    m_Node.m_iFlags = LocalFromWorld;
    m_Node.UpdateLocalFromWorld();
    TransformChanged();
}

void CControlObject::SetLocalPosition(const CVector3& p)
{
    m_Node.UpdateLocalFromWorld();
    m_Node.m_mLocal.SetRow(3, p);
    m_Node.m_iFlags = WorldStale;
    TransformChanged();
}

void CControlObject::SetWorldPosition(const CVector3& p)
{
    CMatrix4 world;
    CMathDispatch::Copy(&world, &GetWorldMatrix());
    world.SetRow(3, p);
    SetWorldMatrix(world);
}

void CControlObject::ScaleLocal(const CVector3& s)
{
    CMatrix4 scale;
    CMathDispatch::Scale(&scale, s.x, s.y, s.z);
    MultiplyLocal(scale);
}

void CControlObject::MultiplyLocal(const CMatrix4& m)
{
    m_Node.UpdateLocalFromWorld();
    // m first, in the object's own frame, then the local matrix: the object scales, turns or
    // flips about its own origin and stays where it is.
    CMathDispatch::Multiply(&m_Node.m_mLocal, &m_Node.m_mLocal, &m);
    m_Node.m_iFlags = WorldStale;
    TransformChanged();
}

namespace
{
// Whether d gives a direction to look along: long enough, and not NaN (which fails every
// comparison) nor too long to square, either of which would fill the matrix with NaN.
bool IsLookDirection(const CVector3& d)
{
    const float lengthSquared = d.LengthSquared();
    return lengthSquared >= 0.0001f && std::isfinite(lengthSquared);
}
}  // namespace

void CControlObject::LookAlong(const CVector3& d)
{
    if (!IsLookDirection(d))
        return;
    CMatrix4 world;
    world.BuildFromDirection(d, {0.0f, 1.0f, 0.0f}, GetWorldPosition());
    SetWorldMatrix(world);
}

void CControlObject::LookAlongLocal(const CVector3& d)
{
    if (!IsLookDirection(d))
        return;
    CMatrix4 local;
    local.BuildFromDirection(d, {0.0f, 1.0f, 0.0f}, GetLocalMatrix().GetPosition());
    SetLocalMatrix(local);
}

void CControlObject::InvalidateWorldBox()
{
    m_bWorldBoxValid = false;
    // The grid keeps a copy of the box beside each entry.
    CObjectGrid::WorldBoxChanged(this);
}

const CBox& CControlObject::GetWorldBox()
{
    if (!m_bWorldBoxValid)
    {
        m_bWorldBoxValid = true;
        GetLocalBox().TransformByMatrix(GetWorldMatrix(), m_WorldBox);
    }
    return m_WorldBox;
}

// --- Attached items ------------------------------------------------------------------------------

void CControlObject::RemoveAttachedItem(CAttachedItem* item)
{
    std::erase(m_apAttachedItems, item);
}

void CControlObject::RemoveFXPlacement(CFXPlacement* placement)
{
    std::erase(m_apFXPlacements, placement);
}

void CControlObject::DetachEffects()
{
    // A detached effect may delete others that follow this object (a sequence's quads): each
    // leaves the list as it goes, so the list is taken one entry at a time, never walked.
    while (!m_apFXPlacements.empty())
    {
        CFXPlacement* placement = m_apFXPlacements.front();
        m_apFXPlacements.erase(m_apFXPlacements.begin());
        DetachFXPlacement(placement);
    }
}

const CMatrix4& CControlObject::GetFXWorldMatrix(int32_t)
{
    return GetWorldMatrix();
}

int32_t CControlObject::FindFXElement(int32_t, const char*)
{
    return -1;
}

void CControlObject::ClearAttachments()
{
    // An item ends without touching the list: take the list first.
    std::vector<CAttachedItem*> items;
    items.swap(m_apAttachedItems);
    for (CAttachedItem* item : items)
        item->EndAttachment();
}
