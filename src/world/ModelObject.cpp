// A mesh object: its mesh, elements, bones, portals, drawing, traces and chunks.
#include "world/ModelObject.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/HandleTable.h"
#include "platform/TextCase.h"
#include "render/Render.h"
#include "render/RenderLevel.h"
#include "render/ViewFrustum.h"
#include "world/Level.h"
#include "world/TraceRecord.h"
#include "world/WorldEditor.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace
{
// SaveData writes the first two chunks and ChunkHandler reads all three; the portal links are read
// here but not written by SaveData.
constexpr uint16_t ChunkTraceType = 14;     // int32
constexpr uint16_t ChunkLODFactor = 24;     // float32
constexpr uint16_t ChunkPortalLinks = 5700;  // int32 count, then (int16 length, name, int32 id) each

// Set on a node whose local matrix has just been written: its world matrix and the inverse of that
// no longer fit and must be worked out again before use.
constexpr int32_t StaleTransformFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;

// An object without a class gives an empty string, not null, so callers can test the first
// character and put a general name in its place. The pointer leads into the class record's own
// string and is good only as long as that record keeps it.
const char* ModelClassNameOf(const CGSObject& object)
{
    return object.GetClass() ? object.GetClass()->m_sName.c_str() : "";
}

// Normalised after the transform, so a scale in the matrix does not change the length of the
// direction handed back.
CVector3 Turned(const CMatrix4& m, const CVector3& v)
{
    CVector3 out;
    CMathDispatch::TransformVector(&out, &m, &v);
    CMathDispatch::Normalize(&out, &out);
    return out;
}

// Whether a portal's opening may be seen: not wholly outside the culling frustum (with none set,
// as in a level updated without drawing, every opening counts as seen).
bool IsOpeningInView(const CMatrix4& world, const CBox& box)
{
    const CViewFrustum* frustum = GetCullingFrustum();
    return !frustum || FrustumTestOrientedBox(*frustum, world, box) != eFrustumOutside;
}

// The three low bits of the corner number choose between minimum and maximum for x, y and z.
// Corner 5 is binary 101, so it takes the maximum x, the minimum y and the maximum z.
void CornersOf(const CBox& box, CVector3 (&corners)[8])
{
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? box.m_vMax.x : box.m_vMin.x, i & 2 ? box.m_vMax.y : box.m_vMin.y,
                      i & 4 ? box.m_vMax.z : box.m_vMin.z};
}
}  // namespace

// The position in this table is the bone number, and m_aiBones is filled in the same order.
// RagdollStep reads entries 20 and 21 as the left and right foot, so moving a name here moves the
// feet as well.
const char* const CModelObject::BoneNames[BoneCount] = {
    "Pelvis",     "Spine",      "Spine1",     "Spine2",    "Neck",      "Head",      "L Clavicle", "L Upperarm",
    "L Forearm",  "L Hand",     "R Clavicle", "R Upperarm", "R Forearm", "R Hand",    "L Thigh",    "R Thigh",
    "L Finger2",  "R Finger2",  "L Calf",     "R Calf",    "L Foot",    "R Foot",
};

// The model is created empty here and the mesh itself comes with InitObject, so m_pModel is set
// long before HasMesh gives true. The bone table starts at -1, which means "no such element"
// throughout.
CModelObject::CModelObject(CScriptClass* classRecord, bool noPeer)
    : CControlObject(classRecord, noPeer), m_pModel(CreateMeshModel())
{
    m_iTypeId = EngineTypeMeshObject;
    SetFlags(GetFlags() | FlagNoAnimation | FlagNoRagdoll);
    std::fill(std::begin(m_aiBones), std::end(m_aiBones), -1);
}

// The order matters: everything that refers to elements is let go first, then the elements are
// taken out of the object's node, and only then is the model that owns them destroyed. The base
// class still has its node afterwards, and it must not lead to freed elements.
CModelObject::~CModelObject()
{
    ClearAnimations();
    ReleasePortalLinks();
    // Nothing that outlives the object may point into its elements: sounds placed at them and
    // children hung on them go before the model does.
    DetachAllSounds();
    // The first child is asked for anew in each round, because detaching takes it out of the list.
    // The loop ends when the list is empty.
    while (CControlObject* child = GetFirstChild())
        child->DetachFromParent(true);
    CutElementsLoose();
    DestroyMeshModel(m_pModel);
    m_pModel = nullptr;
}

// The mesh is loaded before the base initialisation, so whatever runs there already finds the
// elements, the box and the bone table.
void CModelObject::InitObject()
{
    LoadMesh();
    CGSObject::InitObject();
}

// A model without a mesh is a normal state, before InitObject and after a failed load, so the
// pointer alone does not tell whether there is anything to draw or trace.
bool CModelObject::HasMesh() const
{
    return m_pModel && IsMeshModelLoaded(*m_pModel);
}

int CModelObject::GetFrameCount() const
{
    return HasMesh() ? GetMeshModelFrameCount(*m_pModel) : 0;
}

// --- Mesh ------------------------------------------------------------------------------------------

void CModelObject::LoadMesh()
{
    // An object with a script peer takes the name from the peer's field on each call, so a script
    // can change MeshName and load again. Without a peer the name kept in the object is used.
    if (GetPeer())
        LoadMeshWithFallback(GetStringFieldByName("MeshName"));
    else
        LoadMeshWithFallback(m_sMeshName);
}

// Undoes the tie between the object and its elements in two passes, first over the child objects
// and then over the child nodes. It must run before the model is reloaded or destroyed, while the
// model can still tell which nodes are its elements.
void CModelObject::CutElementsLoose()
{
    if (!m_pModel)
        return;
    // Children hung on elements keep their place in the world and leave the object: the
    // elements they hang on are about to go.
    for (CControlObject* child = GetFirstChild(); child;)
    {
        // Taken before the detach, which changes the sibling links.
        CControlObject* next = child->GetNextSibling();
        // A child whose node hangs directly under the object's node is not on an element and stays
        // attached. AttachChildToElement is what makes the two parents differ.
        if (child->GetNode().m_pParent && child->GetNode().m_pParent != &GetNode())
            child->DetachFromParent(true);
        child = next;
    }
    // The elements leave the object's node; child objects' nodes stay under it.
    CTransformNode& node = GetNode();
    // The child list is built again from the nodes that stay, in their old order. With children
    // E1, C1, E2, C2, where E1 and E2 are elements, the list ends up as C1, C2.
    CTransformNode* kept = nullptr;
    CTransformNode* last = nullptr;
    for (CTransformNode* child = node.m_pFirstChild; child;)
    {
        CTransformNode* next = child->m_pNextSibling;
        if (GetMeshModelElementIndex(*m_pModel, child) >= 0)
        {
            // Only the links upwards and sideways are cleared; the nodes below the element stay
            // hung on it.
            child->m_pParent = child->m_pPrevSibling = child->m_pNextSibling = nullptr;
        }
        else
        {
            child->m_pPrevSibling = last;
            child->m_pNextSibling = nullptr;
            if (last)
                last->m_pNextSibling = child;
            else
                kept = child;
            last = child;
        }
        child = next;
    }
    // Null when no child node was left, so the object's node does not keep a pointer to an
    // element.
    node.m_pFirstChild = kept;
}

bool CModelObject::LoadMeshWithFallback(std::string_view requested)
{
    DetachAllSounds();
    CutElementsLoose();

    // A longer name is cut here, before the search for the data folder, so a long path in front of
    // that folder uses up part of the limit.
    std::string name(requested.substr(0, MaxMeshName));
    std::string lower = name;
    for (char& c : lower)
        c = LowerAscii(c);
    // The path is made relative to the data folder: "C:\Game\Data\cars\a.3da" becomes
    // "Data\cars\a.3da". The search runs in the lowered copy, which has the same length, so the
    // position also fits the original, whose case is kept. The form with a slash is tried only
    // when the one with a backslash is not found.
    size_t from = lower.find("data\\");
    if (from == std::string::npos)
        from = lower.find("data/");
    if (from != std::string::npos)
        name = name.substr(from);
    m_sFileName = name;

    LoadMeshInstance(name);
    bool shown = HasMesh();
    // The model shows the stand-in when the file was not there.
    const bool standIn = !shown || (!EqualsNoCase(name, FallbackMesh) && m_pModel &&
                                    EqualsNoCase(GetMeshModelPath(*m_pModel), FallbackMesh));
    if (!shown)
    {
        // An editing host lists the meshes a level could not show.
        if (CWorldEditor* editor = CWorldEditor::Instance())
            editor->AddMeshWarning(name.c_str());
        // A file that could not be opened was reported by the mesh's own load, which put the
        // stand-in in its place: only a file that holds no mesh is reported here, and the stand-in
        // tried now (unless it was that file).
        const bool tookStandIn = EqualsNoCase(GetMeshModelPath(*m_pModel), FallbackMesh);
        if (!tookStandIn || (EqualsNoCase(name, FallbackMesh) && CFileSystem::Exists(name)))
            CrashLogPrintf("Nie mozna zaladowac mesha o nazwie %s\n", name.c_str());
        if (!tookStandIn)
        {
            LoadMeshInstance(FallbackMesh);
            shown = HasMesh();
        }
        if (!shown)
            CrashLogPrintf("Brak mesha zastępczego %s !!!\n", FallbackMesh);
    }
    if (standIn)
        ReportMeshNotShown(requested, name, shown);
    if (shown)
    {
        // The elements must hang under the object's node before the lines below, which work out
        // boxes and grid places from the node's matrices.
        BindRootElement();
        // The type does not change here. It is set again for its effect on the new mesh: with type
        // 0, SetCollType squares the mesh's collision box and takes it over.
        SetCollType(int(GetCollisionWord() & CollisionTypeBits));
        TransformChanged();
        // A vehicle is built from the mesh, so a new mesh needs a new vehicle.
        if (GetPhysicsType() == PhysicsVehicle)
            MakeVehicleOverMesh();
    }
    ReadAnimationFileBeside(name);
    return shown;
}

void CModelObject::ReportMeshNotShown(std::string_view requested, const std::string& path, bool shown) const
{
    // The engine's own line says which file; this says whose, and where it was looked for.
    std::string why;
    if (requested.empty())
        why = "its MeshName is empty (null): set MeshName before the mesh loads (in its class's constructor or "
              "SetDefaultAttributes, or between CreateObjectNoInit and InitObject), or set it and call LoadMesh()";
    else if (CFileSystem::Exists(path))
    {
        const std::string mesh = "its mesh " + path + " (" + CFileSystem::ResolvePath(path) + " in the game folder)";
        // Opened only to tell a file with bad contents from one that cannot be opened; it is
        // closed at once and nothing is read.
        if (FILE* file = CFileSystem::OpenFile(path, "rb"))
        {
            std::fclose(file);
            why = mesh + " holds no mesh the engine can read (see the lines above)";
        }
        else
            why = mesh + " is there, but " + CFileSystem::ExplainUnopened(path);
    }
    else
        why = "its mesh " + path + " was not found: looked for " + CFileSystem::ResolvePath(path) +
              " in the game folder, and " + CFileSystem::ExplainMissing(path) +
              " (MeshName is read from its first data\\ on, and names are matched without regard to case)";
    const std::string object = GetName().empty() ? "a MeshObject without a name" : "MeshObject \"" + GetName() + "\"";
    CrashLogPrintf("WARNING: %s of class %s shows %s: %s\n", object.c_str(),
                   *ModelClassNameOf(*this) ? ModelClassNameOf(*this) : "MeshObject",
                   shown ? "the stand-in mesh data\\interface\\wykrzyknik.3da" : "nothing", why.c_str());
}

// Puts one mesh into the existing model and brings all that depends on it back to a fresh state.
// It does not tie the elements to the object's node; LoadMeshWithFallback does that through
// BindRootElement once it knows that a mesh is shown.
void CModelObject::LoadMeshInstance(std::string_view name)
{
    CLevel* level = GetOwningLevel();
    // Counted before the outcome is known, so a failed load changes the number too.
    ++m_uMeshGeneration;
    m_aElementAnimations.clear();
    if (!LoadMeshModel(*m_pModel, level ? &level->GetRenderLevel() : nullptr, name, GetWorldMatrix(),
                       GetObjectId()))
    {
        // Built on failure as well, so that no element number of the former mesh stays in the
        // table.
        BuildBoneTable();
        return;
    }
    // A new mesh starts with no animations and no ragdoll.
    m_fRagdollTime = 0.0f;
    SetFlags(GetFlags() | FlagNoRagdoll);
    ClearAnimations();
    m_pRagdoll.reset();
    // One entry for each element of the new mesh, so an element number can be used as an index
    // into it.
    m_aElementAnimations.assign(size_t(GetMeshModelElementCount(*m_pModel)), SElementAnimation());
    // An ellipsoid set by the game belonged to the former mesh. Clearing the mark lets the new
    // mesh's box count, both now and in SetCollType.
    m_bEllipsoidSet = false;
    TakeMeshBox();
    // The LOD factor, box display and trace type are kept in the object, so they outlive a change
    // of mesh and are handed to the model again here.
    SetMeshModelLODFactor(*m_pModel, m_fLODFactor);
    SetMeshModelDebugBoxes(*m_pModel, m_bShowCoarseBox, m_iTraceCollType);
    BuildBoneTable();
}

// Takes the model's box and works out the collision shape from it: the centre is half the sum of
// the corners, the radii reach from there to the maximum. A box from -1 to 3 along x gives the
// centre 1 and the radius 2.
void CModelObject::TakeMeshBox()
{
    m_LocalBox = GetMeshModelLocalBox(*m_pModel);
    m_CollisionShape.m_vCenter = m_LocalBox.m_vMin.Add(m_LocalBox.m_vMax).Scale(0.5f);
    m_CollisionShape.m_vRadii = m_LocalBox.m_vMax.Subtract(m_CollisionShape.m_vCenter);
}

// Puts the root elements in front of the nodes already under the object's node. With roots A and B
// and a child object's node C, the list becomes A, B, C. The nodes must have been cut loose from
// any earlier parent first.
void CModelObject::BindRootElement()
{
    CTransformNode* root = GetMeshModelElement(*m_pModel, 0);
    if (!root)
        return;
    root->Unlink();
    CTransformNode& node = GetNode();
    // Element 0 and the roots after it become the object node's first children; child objects'
    // nodes follow them.
    CTransformNode* last = root;
    // Gives each root the object's node as its parent and finds the last root, where the old child
    // list is joined on.
    for (CTransformNode* element = root; element; element = element->m_pNextSibling)
    {
        element->m_pParent = &node;
        last = element;
    }
    root->m_pPrevSibling = nullptr;
    last->m_pNextSibling = node.m_pFirstChild;
    if (node.m_pFirstChild)
        node.m_pFirstChild->m_pPrevSibling = last;
    node.m_pFirstChild = root;
    // The elements now follow the object's node, so world matrices worked out before the join no
    // longer hold.
    root->MarkDirty(StaleTransformFlags);
}

// Looks each bone up once, so later calls go by number and not by name. A bone is tried as "Bip01
// Head" first and then as plain "Head"; one found under neither name keeps -1. Without a skeleton
// the whole table stays at -1.
void CModelObject::BuildBoneTable()
{
    std::fill(std::begin(m_aiBones), std::end(m_aiBones), -1);
    m_bSkeleton = HasMesh() && MeshModelHasSkeleton(*m_pModel);
    if (!m_bSkeleton)
        return;
    for (int bone = 0; bone < BoneCount; ++bone)
    {
        const std::string biped = std::string("Bip01 ") + BoneNames[bone];
        int element = FindElement(biped);
        if (element < 0)
            element = FindElement(BoneNames[bone]);
        m_aiBones[bone] = element;
    }
}

// Reads the animation list that lies next to the mesh under the same name. A mesh without such a
// file is normal and passes silently here.
void CModelObject::ReadAnimationFileBeside(const std::string& meshName)
{
    // The extension of the file name (not of a folder) becomes ".ini".
    const size_t slash = meshName.find_last_of("\\/");
    // The dot counts only after the last slash: "data\v1.2\car.3da" becomes "data\v1.2\car.ini",
    // and "data\v1.2\car" keeps its folder whole and just gets ".ini" added.
    const size_t dot = meshName.rfind('.');
    std::string path = meshName;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    path += ".ini";
    // Read once for all the objects of a mesh.
    std::vector<uint8_t> scratch;
    // The bytes may lie in scratch, which therefore has to live until the parsing is done.
    if (const std::vector<uint8_t>* bytes = ReadMeshSideFile(meshName, path, scratch))
        ParseAnimationFile({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, path);
}

// --- Per-frame operations ---------------------------------------------------------------------------

void CModelObject::Render()
{
    // Switching rendering off hides the mesh but not the debug box below, which has its own
    // switch.
    if (m_bRenderingEnabled && m_pModel)
        QueueMeshModel(*m_pModel);
    if (m_bShowCoarseBox && m_iTraceCollType == 6)
        DrawBoxUnder(GetWorldMatrix(), GetLocalBox());
}

// Says how the object takes part in a pass prepared ahead of drawing: it must draw itself, it has
// nothing to draw, or its model was prepared. The exact type is compared, since a derived class
// may draw in its own way. The key is passed on only in the last case and is otherwise left as it
// was.
EPreparedModel CModelObject::PrepareForPass(const SQueuePass& pass, int record, int& key)
{
    // A parent node's matrix or a child's drawing would reach objects other threads hold.
    if (typeid(*this) != typeid(CModelObject) || GetNode().m_pParent || GetFirstChild() ||
        (m_bShowCoarseBox && m_iTraceCollType == 6))
        return EPreparedModel::DrawsItself;
    if (!m_bRenderingEnabled || !m_pModel)
        return EPreparedModel::Culled;
    return PrepareMeshModel(*m_pModel, pass, record, key);
}

void CModelObject::Update(float dt)
{
    AdvanceAnimations(dt);
    // A Java handler may have deleted the object: its sounds went with it.
    if (!IsDestroying())
        CControlObject::Update(dt);
}

// Without a mesh there is no level of detail to pass on, so the call does nothing.
void CModelObject::NotifyCurrentLOD(int value)
{
    if (HasMesh())
        NotifyMeshModelLOD(*m_pModel, GetWorldMatrix(), value);
}

// Tests the segment against the shape chosen by m_iTraceCollType. The hit element is reset before
// anything else, so a miss, or an object without a mesh, does not leave the number of an earlier
// trace in the record. Normal and parameter are worked out only when the record's options ask for
// them; otherwise null is passed down.
bool CModelObject::Trace(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    if (record)
        record->m_iHitElement = -1;
    if (!HasMesh())
        return false;
    const bool wantNormal = record && (record->m_iOptions & CTraceRecord::WantNormal);
    const bool wantParameter = record && (record->m_iOptions & CTraceRecord::WantParameter);
    CVector3* normal = wantNormal ? &record->m_vNormal : nullptr;
    float* parameter = wantParameter ? &record->m_fParameter : nullptr;
    CTransformNode* root = GetMeshModelElement(*m_pModel, 0);
    // From coarse to fine: 1 is the model's bounding box in the root element's space, 2 the
    // model's ellipsoid, 3 the box of each element, 4 each element's own ray test, 5 the
    // triangles. Type 6 is the object's local box, and any other number is not hit at all.
    switch (m_iTraceCollType)
    {
    case 1:
        return GetMeshModelBoundingBox(*m_pModel).IntersectSegmentLocal(*root, start, end, normal, parameter);
    case 2:
        return RayTestMeshModelEllipsoid(*m_pModel, start, end, normal, parameter);
    case 3:
    case 4:
    {
        // Each hit shortens the segment: the last element hit is the nearest.
        bool hit = false;
        for (int i = 0; i < GetElementCount(); ++i)
        {
            // Elements marked as not collidable are passed over, so a trace goes through them.
            if (!IsMeshModelElementCollidable(*m_pModel, i))
                continue;
            const bool elementHit =
                m_iTraceCollType == 3
                    ? GetMeshModelElementBox(*m_pModel, i)
                          ->IntersectSegmentLocal(*GetMeshModelElement(*m_pModel, i), start, end, normal, parameter)
                    : RayTestMeshModelElement(*m_pModel, i, start, end, normal, parameter);
            if (elementHit)
            {
                hit = true;
                if (record)
                    record->m_iHitElement = i;
            }
        }
        return hit;
    }
    case 5:
        return TraceMeshModelTriangles(*m_pModel, GetNode(), start, end, normal, parameter,
                                       record ? &record->m_iHitElement : nullptr);
    // Uses the object's box and not the model's, so a size given through SetEllipsoid counts here,
    // unlike in type 1.
    case 6:
        return GetLocalBox().IntersectSegmentLocal(GetNode(), start, end, normal, parameter);
    default:
        return false;
    }
}

// Adds the mesh's triangles to a list that may already hold those of other objects.
void CModelObject::CollectTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale)
{
    if (!HasMesh())
        return;
    // The count before the call is the index of this object's first triangle.
    const int first = lists.m_aTriangles.GetCount();
    const int added = CollectMeshModelTriangles(*m_pModel, lists.m_aTriangles, box, scale);
    // With collision type 2 the object also notes which triangles are its own. Both ends are
    // included: 4 triangles added after the first 10 give the range 10 to 13. When nothing was
    // added there is no range, as its end would lie before its start.
    if (added > 0 && (GetCollisionWord() & CollisionTypeBits) == 2)
        *lists.m_aObjectRanges.GetAt(lists.m_aObjectRanges.GetCount()) = {static_cast<CPhysicsObject*>(this), first,
                                                                           first + added - 1};
}

// The base class stores the type first. Only type 0 with a loaded mesh needs more, namely the
// squared box.
void CModelObject::SetCollType(int type)
{
    CControlObject::SetCollType(type);
    if (type == 0 && HasMesh())
    {
        SquareMeshModelCollisionBox(*m_pModel);
        // This object takes the squared box as well, as every object loading the mesh afterwards
        // does: the first object of a mesh kept the box it had loaded, and met obstacles unlike
        // the rest (a car's first drop onto a floor's cylinder went past its rim). An ellipsoid
        // the game set stays.
        if (!m_bEllipsoidSet)
            TakeMeshBox();
        // The box may have changed its size, so the object and its children have to find their
        // places in the grid again.
        RegridSubtree(this);
    }
}

// m_LocalBox means something only once a mesh or SetEllipsoid has filled it; until then the base
// class's box is used.
const CBox& CModelObject::GetLocalBox() const
{
    return HasMesh() || m_bEllipsoidSet ? m_LocalBox : CControlObject::GetLocalBox();
}

// Height is the full height and lift raises the centre. Radius 0.5, height 2 and lift 1 give a box
// from (-0.5, 0, -0.5) to (0.5, 2, 0.5), standing on the object's origin.
void CModelObject::SetEllipsoid(float radius, float height, float lift)
{
    m_CollisionShape = {{0.0f, lift, 0.0f}, {radius, height * 0.5f, radius}};
    m_LocalBox.FromCenterExtents(m_CollisionShape);
    // Keeps SetCollType from putting the mesh's box back over this one. The mark lasts until
    // another mesh is loaded.
    m_bEllipsoidSet = true;
    RegridSubtree(this);
}

// Walks the object, its later siblings and all their children. An attached object with the portal
// flag leaves its parent and goes into the level's grid on its own; other attached objects are
// taken out of the grid. An object without a parent stays where it is.
void CModelObject::PlaceInPortalSystem()
{
    // The next sibling and first child are taken first: detaching changes the links.
    CControlObject* next = GetNextSibling();
    CControlObject* child = GetFirstChild();
    if (GetParent())
    {
        if (GetFlags() & FlagPortal)
        {
            DetachFromParent(true);
            // Detaching may already have put the object into a grid, and then it must not be
            // inserted a second time.
            if (!GetGrid())
                if (CLevel* level = GetOwningLevel())
                    level->GetGrid().Insert(this);
        }
        else
            CObjectGrid::Remove(this);
    }
    // The recursion runs along the sibling list as well as down, so calling it on the first child
    // covers the whole list.
    if (next)
        next->PlaceInPortalSystem();
    if (child)
        child->PlaceInPortalSystem();
}

// Hiding the mesh also sets the flag against animation, and showing it clears that flag, so the
// two stay in step. The constructor starts with the flag set.
void CModelObject::EnableRendering(bool on)
{
    m_bRenderingEnabled = on;
    SetFlags(on ? GetFlags() & ~FlagNoAnimation : GetFlags() | FlagNoAnimation);
}

// The type is kept in the object even when there is no model. The model is told only because its
// debug boxes depend on the type.
void CModelObject::SetTraceCollType(int type)
{
    m_iTraceCollType = type;
    if (m_pModel)
        SetMeshModelDebugBoxes(*m_pModel, m_bShowCoarseBox, type);
}

void CModelObject::ShowCoarseBox(bool show)
{
    m_bShowCoarseBox = show;
    if (m_pModel)
        SetMeshModelDebugBoxes(*m_pModel, show, m_iTraceCollType);
}

// Stored first, so that the next mesh gets the same factor in LoadMeshInstance.
void CModelObject::SetLODFactor(float factor)
{
    m_fLODFactor = factor;
    if (m_pModel)
        SetMeshModelLODFactor(*m_pModel, factor);
}

void CModelObject::SetMeshRenderFlags(uint32_t bits, bool on)
{
    if (HasMesh())
        SetMeshModelRenderFlags(*m_pModel, bits, on);
}

// Without a mesh the skin is not remembered for later; the call just gives false.
bool CModelObject::SetSkin(std::string_view texture, int slot)
{
    return HasMesh() && SetMeshModelSkin(*m_pModel, texture, slot);
}

// --- Elements ---------------------------------------------------------------------------------------

int CModelObject::GetElementCount() const
{
    return HasMesh() ? GetMeshModelElementCount(*m_pModel) : 0;
}

// Callers here pass numbers they have not checked, among them the -1 of a missing bone or name,
// and count on null for those.
CTransformNode* CModelObject::GetElementNode(int index) const
{
    return m_pModel ? GetMeshModelElement(*m_pModel, index) : nullptr;
}

const char* CModelObject::GetElementName(int index) const
{
    return m_pModel ? GetMeshModelElementName(*m_pModel, index) : "";
}

// Gives -1 for a node that is not an element of this model.
int CModelObject::ElementIndexOf(const CTransformNode* node) const
{
    return m_pModel ? GetMeshModelElementIndex(*m_pModel, node) : -1;
}

// An effect without an element, or with one that does not exist, is placed at the object itself.
const CMatrix4& CModelObject::GetFXWorldMatrix(int32_t element)
{
    CTransformNode* node = element >= 0 ? GetElementNode(element) : nullptr;
    return node ? node->GetWorldMatrix() : GetWorldMatrix();
}

// A name, when there is one, wins over the number. The number is checked against the mesh: with 5
// elements 0 to 4 pass and everything else gives -1.
int32_t CModelObject::FindFXElement(int32_t index, const char* name)
{
    if (name)
        return FindElement(name);
    return index >= 0 && index < GetElementCount() ? index : -1;
}

// Compares without regard to case and stops at the first match, so of two elements with the same
// name the lower number is found. Each call goes through the names again.
int CModelObject::FindElement(std::string_view name) const
{
    for (int i = 0; i < GetElementCount(); ++i)
        if (EqualsNoCase(GetElementName(i), name))
            return i;
    return -1;
}

// On a mesh with a skeleton a short name means the bone first: "Head" is tried as "Bip01 Head" and
// then as it stands, and an empty name means the "Bip01" element. Without a skeleton an empty name
// means element 0, or -1 when there are no elements.
int CModelObject::FindElementWithSkeleton(std::string_view name) const
{
    if (!m_bSkeleton)
        return name.empty() ? (GetElementCount() > 0 ? 0 : -1) : FindElement(name);
    if (name.empty())
        return FindElement("Bip01");
    const int biped = FindElement("Bip01 " + std::string(name));
    return biped >= 0 ? biped : FindElement(name);
}

// When the element does not exist, out keeps what the caller put there. GetBoneJointPos relies on
// this for its default.
bool CModelObject::GetElementWorldPosition(int index, CVector3& out) const
{
    CTransformNode* node = GetElementNode(index);
    if (!node)
        return false;
    out = node->GetWorldMatrix().GetPosition();
    return true;
}

bool CModelObject::GetElementLocalPosition(int index, CVector3& out) const
{
    CTransformNode* node = GetElementNode(index);
    if (!node)
        return false;
    // The local matrix may be behind a world matrix that was set directly, so it is brought up to
    // date before the position is read.
    out = node->UpdateLocalFromWorld().GetPosition();
    return true;
}

// Gives a direction of the element's own space in world space, with length 1. As with the
// positions, out is not touched when the element is missing.
bool CModelObject::GetElementAxis(int index, const CVector3& axis, CVector3& out) const
{
    CTransformNode* node = GetElementNode(index);
    if (!node)
        return false;
    out = Turned(node->GetWorldMatrix(), axis);
    return true;
}

// Turns the element about an axis given in its own space. The rotation stands on the right of the
// product, so it acts before the local matrix and the element turns about its own origin, keeping
// its position.
void CModelObject::RotateElement(int index, const CVector3& axis, float degrees)
{
    CTransformNode* node = GetElementNode(index);
    if (!node)
        return;
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(axis.x), double(axis.y), double(axis.z));
    // Must come before the product: a world matrix set earlier may not have reached the local one
    // yet, and the turn would start from an old pose.
    node->UpdateLocalFromWorld();
    CMathDispatch::Multiply(&node->m_mLocal, &node->m_mLocal, &rotation);
    // Assigned, not added: this also clears a mark that the local matrix is to be taken from the
    // world matrix, which would overwrite the turn just made.
    node->m_iFlags = StaleTransformFlags;
    if (node->m_pFirstChild)
        node->m_pFirstChild->MarkDirty(StaleTransformFlags);
}

// Replaces the whole local matrix, so the directions and the position are relative to the
// element's parent and any earlier turn is lost. The nodes below are marked too, since their world
// matrices build on this one.
void CModelObject::SetElementFromUpForwardPos(int index, const CVector3& up, const CVector3& forward,
                                              const CVector3& position)
{
    CTransformNode* node = GetElementNode(index);
    if (!node)
        return;
    node->m_mLocal.BuildFromDirection(forward, up, position);
    node->m_iFlags = StaleTransformFlags;
    if (node->m_pFirstChild)
        node->m_pFirstChild->MarkDirty(StaleTransformFlags);
}

void CModelObject::GetMeshExtents(CVector3& min, CVector3& max) const
{
    const CBox& box = GetLocalBox();
    min = box.m_vMin;
    max = box.m_vMax;
}

void CModelObject::GetMeshExtentsInWorld(CVector3& min, CVector3& max)
{
    const CBox& box = GetWorldBox();
    min = box.m_vMin;
    max = box.m_vMax;
}

// A negative index asks for the whole object. For an element that does not exist min and max stay
// as the caller left them.
void CModelObject::GetElementExtentsInWorld(int index, CVector3& min, CVector3& max)
{
    CTransformNode* node = index >= 0 ? GetElementNode(index) : nullptr;
    const CBox* box = index >= 0 && m_pModel ? GetMeshModelElementBox(*m_pModel, index) : nullptr;
    if (!node || !box)
    {
        if (index < 0)
            GetMeshExtentsInWorld(min, max);
        return;
    }
    // All eight corners are transformed, because on a turned box any of them can be the outermost
    // along a world axis.
    CVector3 corners[8];
    CornersOf(*box, corners);
    CMathDispatch::TransformPoints(corners, &node->GetWorldMatrix(), corners, 8);
    CBox bounds;
    // Starts at a real corner and not at zero; otherwise the result would stretch to the world's
    // origin.
    bounds.SetFromCorners(corners[0], corners[0]);
    for (const CVector3& corner : corners)
    {
        bounds.m_vMin = {std::min(bounds.m_vMin.x, corner.x), std::min(bounds.m_vMin.y, corner.y),
                         std::min(bounds.m_vMin.z, corner.z)};
        bounds.m_vMax = {std::max(bounds.m_vMax.x, corner.x), std::max(bounds.m_vMax.y, corner.y),
                         std::max(bounds.m_vMax.z, corner.z)};
    }
    min = bounds.m_vMin;
    max = bounds.m_vMax;
}

// Gives the rectangle in pixels around the projected box of an element, or of the whole mesh for a
// negative index. Without a mesh, box or node the results are not touched.
void CModelObject::GetScreenExtents(const CMatrix4& viewProjection, int width, int height, int index, CVector3& min,
                                    CVector3& max) const
{
    if (!HasMesh())
        return;
    const CBox* box = index >= 0 ? GetMeshModelElementBox(*m_pModel, index) : &GetMeshModelBoundingBox(*m_pModel);
    // The box of the whole mesh is measured in the space of element 0, so that element's matrix
    // goes with it.
    CTransformNode* node = GetElementNode(index >= 0 ? index : 0);
    if (!box || !node)
        return;
    CMatrix4 m;
    CMathDispatch::Multiply(&m, &viewProjection, &node->GetWorldMatrix());
    CVector3 corners[8];
    CornersOf(*box, corners);
    // Minimum and maximum start the wrong way round, so the first corner replaces both. z is not
    // worked out and stays 0.
    min = {1e30f, 1e30f, 0.0f};
    max = {-1e30f, -1e30f, 0.0f};
    for (const CVector3& corner : corners)
    {
        float clip[4];
        CMathDispatch::TransformPoint4(clip, &m, &corner);
        // Brings the range -1 to 1 onto the screen, with y turned over as pixels count downwards.
        // For 800 by 600, a quotient of 0.5 on both axes gives x = 800 * 1.5 * 0.5 = 600 and y =
        // 600 * -0.5 * -0.5 = 150.
        const float sx = float(width) * (clip[0] / clip[3] + 1.0f) * 0.5f;
        const float sy = float(height) * (clip[1] / clip[3] - 1.0f) * -0.5f;
        min.x = std::min(min.x, sx);
        min.y = std::min(min.y, sy);
        max.x = std::max(max.x, sx);
        max.y = std::max(max.y, sy);
    }
}

// Makes the child belong to this object while its node hangs under one element, so it moves with
// that element. With an unknown element or a child that is not allowed nothing changes, and the
// child keeps its old parent.
void CModelObject::AttachChildToElement(CControlObject* child, std::string_view elementName, bool keepWorld)
{
    const int element = FindElement(elementName);
    CTransformNode* elementNode = GetElementNode(element);
    // A child that is this object or one above it would close a loop.
    if (!elementNode || !child || child == this || child->IsAncestorOf(this))
        return;
    child->DetachFromParent(false);
    CMatrix4 world;
    if (keepWorld)
        CMathDispatch::Copy(&world, &child->GetWorldMatrix());
    CTransformNode& node = child->GetNode();
    node.Unlink();
    // The node is put first in the element's child list. The node's parent is the element, while
    // LinkChild below records this object as the parent; CutElementsLoose recognises such children
    // by that difference.
    node.m_pParent = elementNode;
    node.m_pPrevSibling = nullptr;
    node.m_pNextSibling = elementNode->m_pFirstChild;
    if (elementNode->m_pFirstChild)
        elementNode->m_pFirstChild->m_pPrevSibling = &node;
    elementNode->m_pFirstChild = &node;
    LinkChild(child);
    // Either the child stays where it was and its local matrix follows from that, or it keeps its
    // local matrix, now read relative to the element, and so jumps to the element's place.
    if (keepWorld)
        child->SetWorldMatrix(world);
    else
    {
        elementNode->MarkDirty(StaleTransformFlags);
        RegridSubtree(child);
    }
}

// --- Bones ------------------------------------------------------------------------------------------

int CModelObject::GetElementOfBone(int bone) const
{
    return bone >= 0 && bone < BoneCount ? m_aiBones[bone] : -1;
}

// The table reversed by a plain search. The index is checked because missing bones are stored as
// -1, and an index of -1 would otherwise match the first of them.
int CModelObject::GetBoneOfElement(int index) const
{
    for (int bone = 0; bone < BoneCount; ++bone)
        if (m_aiBones[bone] == index && index >= 0)
            return bone;
    return -1;
}

// Gives the bone's element, and writes a line to the log when the mesh lacks that bone. The line
// comes with each call, not just the first.
int CModelObject::BoneElementOrReport(int bone) const
{
    // A byte that names no bone has no name to report.
    if (bone < 0 || bone >= BoneCount)
        return -1;
    if (m_aiBones[bone] < 0)
        CrashLogPrintf("fatal error: model: %s, no bone: %s\n", m_sFileName.c_str(), BoneNames[bone]);
    return m_aiBones[bone];
}

// The bone's own x axis in world space. A missing bone gives the world's x axis, so the caller
// still gets a direction of length 1.
CVector3 CModelObject::GetBoneDirVector(int bone) const
{
    CVector3 out = {1.0f, 0.0f, 0.0f};
    GetElementAxis(BoneElementOrReport(bone), {1.0f, 0.0f, 0.0f}, out);
    return out;
}

// The bone's negative z axis in world space; the default for a missing bone is x, as in
// GetBoneDirVector.
CVector3 CModelObject::GetBonePerpVector(int bone) const
{
    CVector3 out = {1.0f, 0.0f, 0.0f};
    GetElementAxis(BoneElementOrReport(bone), {0.0f, 0.0f, -1.0f}, out);
    return out;
}

// A missing bone gives the world's origin, which a caller cannot tell from a joint that really
// lies there.
CVector3 CModelObject::GetBoneJointPos(int bone) const
{
    CVector3 out = {0.0f, 0.0f, 0.0f};
    GetElementWorldPosition(BoneElementOrReport(bone), out);
    return out;
}

// --- Portals -----------------------------------------------------------------------------------------

CModelObject* CModelObject::GetLinkDestination(const CPortalLink& link) const
{
    // The link keeps a handle and no pointer, so the destination is looked up at each use. An
    // object of another kind, or one that is being destroyed, counts as no destination.
    CGSObject* object = EngineHandles().GetAs<CGSObject>(link.m_iDestinationHandle, HandleKindGameObject);
    return object && object->IsKindOf(EngineTypeMeshObject) && !object->IsDestroying()
               ? static_cast<CModelObject*>(object)
               : nullptr;
}

// The handle table holds plain pointers to the links, so the handles must go before the links are
// freed.
void CModelObject::ReleasePortalLinks()
{
    for (const std::unique_ptr<CPortalLink>& link : m_aPortalLinks)
        EngineHandles().Remove(link->m_iHandle);
    m_aPortalLinks.clear();
}

// The links after this one move down by one place, so indices kept from before no longer fit;
// handles do.
void CModelObject::RemovePortalLink(size_t i)
{
    if (i >= m_aPortalLinks.size())
        return;
    EngineHandles().Remove(m_aPortalLinks[i]->m_iHandle);
    m_aPortalLinks.erase(m_aPortalLinks.begin() + std::ptrdiff_t(i));
}

// The handle comes from outside and may name a link of another object, so it must also be found in
// this object's list. Otherwise null is returned, and OpenPortal and ClosePortal then do nothing.
CPortalLink* CModelObject::FindPortalLink(int32_t handle)
{
    auto* link = EngineHandles().GetAs<CPortalLink>(handle, HandleKindPortalLink);
    // Only this object's links.
    for (const std::unique_ptr<CPortalLink>& own : m_aPortalLinks)
        if (own.get() == link && link)
            return link;
    return nullptr;
}

// Finds the portal that belongs to a door by the ending of the door's name: "Door12" looks for
// "Portal12", "Door3L" for "Portal3L" and "DoorA" for "PortalA". Gives the link's handle, or 0
// when there is none.
int32_t CModelObject::FindPortalForDoor(int32_t doorElement)
{
    if (doorElement < 0 || doorElement >= GetElementCount())
        return 0;
    const std::string door = GetElementName(doorElement);
    // The suffix: the digits at the end of the name, or its last character with the digits
    // before it when it does not end in a digit.
    size_t start = door.size();
    while (start > 0 && door[start - 1] >= '0' && door[start - 1] <= '9')
        --start;
    if (start == door.size() && start > 0)
    {
        // The last character is no digit here. It is taken along, and then the digits before it,
        // so "Door3L" gives "3L".
        --start;
        while (start > 0 && door[start - 1] >= '0' && door[start - 1] <= '9')
            --start;
    }
    const std::string wanted = ("Portal" + door.substr(start)).substr(0, MaxLinkName);
    for (const std::unique_ptr<CPortalLink>& link : m_aPortalLinks)
        if (EqualsNoCase(link->m_sName, wanted))
        {
            ConsolePrintf("Linked door %s to portal %s in object %s\n", door.c_str(), link->m_sName.c_str(),
                          GetName().c_str());
            // A portal joined to a door starts closed, so nothing is seen through it until
            // OpenPortal is called.
            link->m_bOpen = false;
            return link->m_iHandle;
        }
    return 0;
}

void CModelObject::OpenPortal(int32_t handle)
{
    if (CPortalLink* link = FindPortalLink(handle))
    {
        ConsolePrintf("Portal %s opened\n", link->m_sName.c_str());
        link->m_bOpen = true;
    }
}

void CModelObject::ClosePortal(int32_t handle)
{
    if (CPortalLink* link = FindPortalLink(handle))
    {
        ConsolePrintf("Portal %s closed\n", link->m_sName.c_str());
        link->m_bOpen = false;
    }
}

// Draws this object with its children and then goes on through each open portal that is in view.
// The caller needs a new stamp for each pass, as an object that already carries the stamp is left
// out.
void CModelObject::RenderThroughPortals(int32_t stamp)
{
    if (m_iPortalStamp == stamp)
        return;
    // Set before going through the portals: two rooms that lead to each other would otherwise call
    // one another without end.
    m_iPortalStamp = stamp;
    RenderSubtreeAll(this);
    for (const std::unique_ptr<CPortalLink>& own : m_aPortalLinks)
    {
        const CPortalLink& link = *own;
        CTransformNode* element = GetElementNode(link.m_iElement);
        const CBox* box = element ? GetMeshModelElementBox(*m_pModel, link.m_iElement) : nullptr;
        if (!box || !link.m_bOpen || !IsOpeningInView(element->GetWorldMatrix(), *box))
            continue;
        if (CModelObject* destination = GetLinkDestination(link))
            destination->RenderThroughPortals(stamp);
    }
}

// Asks whether an open way through portals in view leads from here to the outside. It shares the
// stamp field with RenderThroughPortals, so the two need different stamps, or the second would
// skip the objects the first has visited.
bool CModelObject::IsVisibleThroughPortals(int32_t stamp)
{
    if (m_iPortalStamp == stamp)
        return false;
    m_iPortalStamp = stamp;
    bool visible = false;
    for (const std::unique_ptr<CPortalLink>& own : m_aPortalLinks)
    {
        const CPortalLink& link = *own;
        CTransformNode* element = GetElementNode(link.m_iElement);
        const CBox* box = element ? GetMeshModelElementBox(*m_pModel, link.m_iElement) : nullptr;
        if (!box || !link.m_bOpen || !IsOpeningInView(element->GetWorldMatrix(), *box))
            continue;
        // A destination id of -1 means the portal leads to no object but to the outside, and that
        // is what counts as visible.
        if (link.m_iDestinationId == -1)
            visible = true;
        else if (CModelObject* destination = GetLinkDestination(link))
            visible = destination->IsVisibleThroughPortals(stamp) || visible;
    }
    return visible;
}

// --- Ragdoll ------------------------------------------------------------------------------------------

void CModelObject::PhysicsCreate()
{
    // The ragdoll is built from the bone table, which is empty without a skeleton.
    if (!m_bSkeleton)
        return;
    m_pRagdoll.reset();
    // Time 0 means at rest: RagdollStep does nothing until PhysicsOn, a hit or an explosion sets
    // another time.
    m_fRagdollTime = 0.0f;
    // The new ragdoll may report each kind of call once more.
    m_uRagdollCallsReported = 0;
    SetFlags(GetFlags() & ~FlagNoRagdoll);
    m_pRagdoll = ParticleCSBiped::Create(*this, m_aiBones, this);
}

// Remembers which call a later report should name. Callers must have checked that there is a
// ragdoll, and must call this before they push it, or the new push would be cleared along with the
// old.
void CModelObject::NoteRagdollCall(ERagdollCall call)
{
    m_eRagdollCall = call;
    // What an earlier call left noted is its own, told already or not worth telling.
    m_pRagdoll->TakeHeldPush();
    m_pRagdoll->TakeDroppedStep();
}

// Tells about each kind of call once for a ragdoll, so a body pushed again and again does not fill
// the log. When both things happened only the dropped step is told.
void CModelObject::ReportRagdollLimit(bool held, bool dropped)
{
    // The order must match the values of ERagdollCall, which are used as the index.
    static constexpr const char* Calls[] = {"PhysicsOn", "PhysicsHit", "PhysicsExplosion", "PhysicsDirExplosion"};
    // One bit for each kind of call: the value 2 gives 1 << 2 = 4.
    const uint8_t bit = uint8_t(1u << m_eRagdollCall);
    if (m_uRagdollCallsReported & bit)
        return;
    m_uRagdollCallsReported |= bit;
    const std::string object = GetName().empty() ? "a MeshObject without a name" : "MeshObject \"" + GetName() + "\"";
    const char* className = *ModelClassNameOf(*this) ? ModelClassNameOf(*this) : "MeshObject";
    if (dropped)
        CrashLogPrintf("WARNING: %s of class %s: after %s a step of its ragdoll was not finite and was dropped; the "
                       "body stays where it was\n",
                       object.c_str(), className, Calls[m_eRagdollCall]);
    else if (held)
        CrashLogPrintf("WARNING: %s of class %s: %s pushed its ragdoll harder than it moves (%.0f units a second); "
                       "the push was held to that\n",
                       object.c_str(), className, Calls[m_eRagdollCall],
                       double(CParticleSystem::MaxStepMove / CParticleSystem::Step));
}

void CModelObject::PhysicsOn()
{
    if (!m_pRagdoll)
        return;
    // A negative time means no end: RagdollStep counts down only times above 0.
    m_fRagdollTime = -1.0f;
    NoteRagdollCall(RagdollOn);
    m_pRagdoll->ResetSimulation();
    m_pRagdoll->SetAllPinned(false);
}

void CModelObject::PhysicsOff()
{
    if (!m_pRagdoll)
        return;
    // Time 0 stops the steps, and the particles are pinned, so the body keeps the pose it has.
    m_fRagdollTime = 0.0f;
    m_pRagdoll->ResetSimulation();
    m_pRagdoll->SetAllPinned(true);
}

void CModelObject::PhysicsHit(int bone, const CVector3& point, const CVector3& direction, float strength,
                              float seconds)
{
    if (!m_pRagdoll)
        return;
    NoteRagdollCall(RagdollHit);
    m_pRagdoll->PhysicsHit(bone, point, direction, strength, seconds);
    // A negative number of seconds asks for the default of 12. The time replaces what was left of
    // an earlier hit and is not added to it.
    m_fRagdollTime = seconds >= 0.0f ? seconds : 12.0f;
}

void CModelObject::PhysicsExplosion(const CVector3& centre, float strength, float duration, float radius)
{
    if (!m_pRagdoll)
        return;
    NoteRagdollCall(RagdollExplosion);
    m_pRagdoll->AddExplosion(centre, strength, duration, radius);
    // The ragdoll runs for 12 seconds whatever the duration is; that value goes only to the
    // explosion.
    m_fRagdollTime = 12.0f;
}

void CModelObject::PhysicsDirExplosion(const CVector3& centre, const CVector3& direction, float strength,
                                       float duration, float radius)
{
    if (!m_pRagdoll)
        return;
    NoteRagdollCall(RagdollDirExplosion);
    m_pRagdoll->AddDirExplosion(centre, direction, strength, duration, radius);
    m_fRagdollTime = 12.0f;
}

// One step of the ragdoll: move the particles, report what was held back, put the bones on the
// particles, let the object follow its feet and count the time down.
void CModelObject::RagdollStep(float dt)
{
    if ((GetFlags() & FlagNoRagdoll) || m_fRagdollTime == 0.0f || !m_pRagdoll)
        return;
    m_pRagdoll->Update(dt);
    // Both are taken in every step, before they are tested, so that neither note is left over for
    // a later one.
    const bool held = m_pRagdoll->TakeHeldPush();
    const bool dropped = m_pRagdoll->TakeDroppedStep();
    if (held || dropped)
        ReportRagdollLimit(held, dropped);
    // The update that put the ragdoll to sleep still poses the body: its last application.
    if (!m_pRagdoll->IsRestartPending() && m_pRagdoll->IsSimulated())
    {
        m_pRagdoll->ApplyToBody();
        // The object stands where the feet are. Moving it carries the bones along until the next
        // application puts them back on the particles; after the last one none would, so the
        // object stays where it is and the body shows the pose it fell asleep in.
        CVector3 left, right;
        if (!m_pRagdoll->IsAsleep() && GetElementWorldPosition(m_aiBones[20], left) &&
            GetElementWorldPosition(m_aiBones[21], right))
            SetWorldPosition(left.Scale(0.5f).Add(right.Scale(0.5f)));  // halved first: no overflow
    }
    if (m_fRagdollTime > 0.0f)
    {
        // Held at exactly 0, because a negative time would mean "no end": with 0.01 left and a
        // step of 0.016 the plain difference is -0.006, and the ragdoll would go on for good.
        m_fRagdollTime = std::max(0.0f, m_fRagdollTime - dt);
        if (m_fRagdollTime == 0.0f)
            m_pRagdoll->ResetSimulation();
    }
}

// --- The elements as physics sees them --------------------------------------------------------------

bool CModelObject::GetPhysicsElementBox(int element, CBox& box) const
{
    // The box is in the element's own space and is copied out; on false the caller's box is not
    // touched.
    const CBox* found = m_pModel ? GetMeshModelElementBox(*m_pModel, element) : nullptr;
    if (!found)
        return false;
    box = *found;
    return true;
}

CBox CModelObject::GetPhysicsMeshBox() const
{
    return m_pModel ? GetMeshModelBoundingBox(*m_pModel) : CBox {{0, 0, 0}, {0, 0, 0}};
}

// Gives the local matrix as it stands, without bringing it up to date first.
// SetPhysicsElementWorld updates it at once, so a pose set there can be read here. A missing
// element gives the identity.
CMatrix4 CModelObject::GetPhysicsElementLocal(int element)
{
    CTransformNode* node = GetElementNode(element);
    return node ? node->m_mLocal : IdentityMatrix;
}

// Falls back to the object's matrix, which fits the identity that GetPhysicsElementLocal gives: an
// element with no offset from the object.
CMatrix4 CModelObject::GetPhysicsElementWorld(int element)
{
    CTransformNode* node = GetElementNode(element);
    return node ? node->GetWorldMatrix() : GetWorldMatrix();
}

// As in RotateElement, the flags are replaced, so that a world matrix set earlier does not
// overwrite the new local one.
void CModelObject::SetPhysicsElementLocal(int element, const CMatrix4& local)
{
    CTransformNode* node = GetElementNode(element);
    if (!node)
        return;
    node->m_mLocal = local;
    node->m_iFlags = StaleTransformFlags;
    if (node->m_pFirstChild)
        node->m_pFirstChild->MarkDirty(StaleTransformFlags);
}

// Sets the place in the world and works out the local matrix from it, the other way round from
// SetPhysicsElementLocal.
void CModelObject::SetPhysicsElementWorld(int element, const CMatrix4& world)
{
    CTransformNode* node = GetElementNode(element);
    if (!node)
        return;
    node->m_mWorld = world;
    // The world matrix is the valid one here, so it is not marked stale; the local one is marked
    // as to be derived from it.
    node->m_iFlags = CTransformNode::FlagLocalFromWorld | CTransformNode::FlagInverseStale;
    if (node->m_pFirstChild)
        node->m_pFirstChild->MarkDirty(StaleTransformFlags);
    // Done at once, against the parent as it stands now. A parent moved later carries this element
    // along, so parents should be placed before their children.
    node->UpdateLocalFromWorld();
}

// --- Chunks --------------------------------------------------------------------------------------------

void CModelObject::SaveData(FILE* file)
{
    // Each chunk is closed with the id it was opened with. The object's own chunks come first and
    // those of the base class follow.
    BeginChunk(file, ChunkTraceType);
    WriteS32(file, m_iTraceCollType);
    EndChunk(file, ChunkTraceType);
    BeginChunk(file, ChunkLODFactor);
    WriteF32(file, m_fLODFactor);
    EndChunk(file, ChunkLODFactor);
    CControlObject::SaveData(file);
}

// Reads this class's three chunks and leaves other ids to the base class. A damaged chunk is
// reported and still gives true: it has been dealt with here, and the object keeps its former
// values.
bool CModelObject::ChunkHandler(FILE* file, uint16_t id, int size)
{
    if (id != ChunkTraceType && id != ChunkLODFactor && id != ChunkPortalLinks)
        return CControlObject::ChunkHandler(file, id, size);
    // The chunk loop has checked the size against the record holding the chunk.
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    // The whole chunk is read before it is looked at, so one that is skipped below still leaves
    // the file at the chunk's end.
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        CrashLogPrintf("[CModelObject::ChunkHandler] The file ends inside chunk %d of %s\n", int(id),
                       ModelClassNameOf(*this));
        return true;
    }
    CByteReader reader(bytes.data(), bytes.size());
    if (id == ChunkTraceType || id == ChunkLODFactor)
    {
        if (bytes.size() != 4)
        {
            CrashLogPrintf("[CModelObject::ChunkHandler] Chunk %d of %s holds %d bytes instead of 4 - skipped\n",
                           int(id), ModelClassNameOf(*this), size);
            return true;
        }
        // Goes through the setters, so that a model already there gets the value too.
        if (id == ChunkTraceType)
            SetTraceCollType(reader.ReadS32());
        else
            SetLODFactor(reader.ReadF32());
        return true;
    }

    // Portal links: each entry takes at least 6 bytes, so the count cannot ask for more entries
    // than the chunk holds; a chunk that does not add up is refused whole.
    const int32_t count = reader.ReadS32();
    std::vector<std::unique_ptr<CPortalLink>> links;
    // An entry is at least 2 bytes of length and 4 of id. A chunk of 22 bytes can hold (22 - 4) /
    // 6 = 3 entries, so a count of 4 is refused. The failed read is tested first: with fewer than
    // 4 bytes the subtraction would wrap round to a huge number.
    bool valid = !reader.Failed() && count >= 0 && size_t(count) <= (bytes.size() - 4) / 6;
    for (int32_t i = 0; valid && i < count; ++i)
    {
        const int16_t length = reader.ReadS16();
        auto link = std::make_unique<CPortalLink>();
        // A length of zero or less means a link without a name; its id still follows.
        if (length > 0)
        {
            const std::span<const uint8_t> name = reader.ReadSpan(size_t(length));
            link->m_sName.assign(reinterpret_cast<const char*>(name.data()), name.size());
        }
        link->m_iDestinationId = reader.ReadS32();
        valid = !reader.Failed();
        links.push_back(std::move(link));
    }
    // Bytes left over after the last entry mean that count and contents do not match, so they
    // refuse the chunk too.
    if (!valid || reader.Remaining() != 0)
    {
        CrashLogPrintf("[CModelObject::ChunkHandler] Portal links (chunk 5700) of %s \"%s\" are damaged - refused\n",
                       ModelClassNameOf(*this), GetName().c_str());
        return true;
    }
    // Handles are given out only once the whole chunk has proved good, so a refused one leaves no
    // handle to a link that is gone. The links are added to those the object already has.
    for (std::unique_ptr<CPortalLink>& link : links)
    {
        // The table keeps the link's address. It stays the same when the list grows, because the
        // list holds pointers and not the links themselves.
        link->m_iHandle = EngineHandles().Add(link.get(), HandleKindPortalLink);
        m_aPortalLinks.push_back(std::move(link));
    }
    return true;
}
