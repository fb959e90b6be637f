/*
 * Gives an editing host its hold on a level: making, loading and saving it, placing and cloning
 * mesh objects, picking and selecting, and ground, fog and tree queries. The operations on a level
 * start from GetModule, the first listed module, and do nothing or give an empty answer without
 * one. Selected objects and free cameras are kept as handles and resolved at each use, so an
 * object deleted elsewhere drops out. A pick turns a pixel into a ray, then a segment, then an
 * object or erased trees. The constructor installs the hooks through which loading and saving
 * reach the host.
 */
#include "world/WorldEditor.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "landscape/Landscape.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/HandleTable.h"
#include "render/Render.h"
#include "script/Script.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/ObjectFactory.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace
{
constexpr uint16_t ChunkModule = 0;
constexpr float PickLength = 1000000.0f;

bool HostMode()
{
    return g_pEngine && g_pEngine->m_bHostMode;
}

// Null for a handle that is dead, is not a game object's, or names an object already being
// destroyed; the last test keeps callers from marking or handing out an object on its way out.
CGSObject* Resolve(int32_t handle)
{
    CGSObject* object = EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject);
    return object && !object->IsDestroying() ? object : nullptr;
}

bool IsHiddenMesh(const CGSObject* object)
{
    return object->IsKindOf(EngineTypeMeshObject) && !static_cast<const CModelObject*>(object)->IsRenderingEnabled();
}

// The object model's editor hooks, while an editor exists.
bool ReadChunkHook(CSerializableObject* object, FILE* file, uint16_t id, int size)
{
    CWorldEditor* editor = CWorldEditor::Instance();
    return editor && editor->ReadChunk(object, file, id, size);
}

bool IsKnownChunkHook(CSerializableObject* object, uint16_t id)
{
    CWorldEditor* editor = CWorldEditor::Instance();
    return editor && editor->IsKnownChunk(object, id);
}

void BeginSaveHook(FILE* file, CSerializableObject* object)
{
    if (CWorldEditor* editor = CWorldEditor::Instance())
        editor->BeginSave(file, object);
}

// The stem of a name and the number its trailing digits make (0 without digits).
std::string StemOf(std::string_view name)
{
    // Only the stem is returned: "fence12" gives "fence", "door2b" stays whole, and "123" gives an
    // empty stem.
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9')
        --end;
    return std::string(name.substr(0, end));
}

// The number after the stem when the rest of the name is digits only (none: 0); -1 otherwise.
long NumberAfter(const std::string& name, const std::string& stem)
{
    // With the stem "fence", "fence07" gives 7, "fence" gives 0, and "fences" or "fence7b" give
    // -1.
    if (name.compare(0, stem.size(), stem) != 0)
        return -1;
    const std::string digits = name.substr(stem.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    if (digits.empty())
        return 0;
    // strtol reports overflow through errno and does not clear it on success, so it is zeroed
    // first; digits too long for a long then give -1 and do not count in MakeUniqueName.
    errno = 0;
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : number;
}
}  // namespace

// --- Cameras ------------------------------------------------------------------------------------------

CEditorCameraTable::~CEditorCameraTable()
{
    for (int i = 0; i < SlotCount; ++i)
        DeleteCamera(i);
}

// Takes the lowest slot without a live camera, which includes one whose camera was deleted
// elsewhere, and answers -1 when the table is full. The slot keeps the handle alone, yet the table
// owns the camera and deletes it through DeleteCamera.
int CEditorCameraTable::AddCamera()
{
    for (int i = 0; i < SlotCount; ++i)
        if (!GetCamera(i))
        {
            m_aiHandles[size_t(i)] = (new CCamera("FreeCamera"))->GetHandle();
            return i;
        }
    return -1;
}

void CEditorCameraTable::DeleteCamera(int index)
{
    if (index < 0 || index >= SlotCount)
        return;
    delete GetCamera(index);
    m_aiHandles[size_t(index)] = 0;
}

CCamera* CEditorCameraTable::GetCamera(int index) const
{
    if (index < 0 || index >= SlotCount || !m_aiHandles[size_t(index)])
        return nullptr;
    CGSObject* object = Resolve(m_aiHandles[size_t(index)]);
    return object && object->IsKindOf(EngineTypeCamera) ? static_cast<CCamera*>(object) : nullptr;
}

int CEditorCameraTable::CameraCount() const
{
    int count = 0;
    for (int i = 0; i < SlotCount; ++i)
        count += HasCamera(i);
    return count;
}

// --- The editor ---------------------------------------------------------------------------------------

CWorldEditor::CWorldEditor(CEditorInterface* host) : m_pHost(host)
{
    // The hooks below find the editor through this entry. Without a world host they are still
    // installed, but Instance gives null and they answer false or do nothing.
    if (CWorldHost* world = CWorldHost::Instance())
        world->SetWorldEditor(this);
    SScriptImports& imports = ScriptImports();
    imports.m_pfnEditorReadChunk = &ReadChunkHook;
    imports.m_pfnEditorIsKnownChunk = &IsKnownChunkHook;
    imports.m_pfnEditorBeginSave = &BeginSaveHook;
}

CWorldEditor::~CWorldEditor()
{
    DeselectAll();
    m_aiSelection.clear();
    m_asMeshWarnings.clear();
    CWorldHost* world = CWorldHost::Instance();
    // If another editor has registered itself meanwhile, its entry and the shared hooks are left
    // as they are.
    if (world && world->GetWorldEditor() == this)
    {
        world->SetWorldEditor(nullptr);
        SScriptImports& imports = ScriptImports();
        imports.m_pfnEditorReadChunk = nullptr;
        imports.m_pfnEditorIsKnownChunk = nullptr;
        imports.m_pfnEditorBeginSave = nullptr;
    }
}

CWorldEditor* CWorldEditor::Instance()
{
    CWorldHost* world = CWorldHost::Instance();
    return world ? world->GetWorldEditor() : nullptr;
}

// The edited level is entry 0 of the module list; null without a world host or with an empty list,
// which the callers have to test.
CLevel* CWorldEditor::GetModule() const
{
    CWorldHost* world = CWorldHost::Instance();
    return world && world->GetModuleCount() > 0 ? world->GetModule(0) : nullptr;
}

void CWorldEditor::UnloadAll()
{
    DeselectAll();
    m_aiSelection.clear();
    CWorldHost* world = CWorldHost::Instance();
    if (!world)
        return;
    // The list ends empty: no entry may be left naming a module that is gone. A module listed
    // twice loses its other entries before it goes (its destructor takes out one).
    while (world->GetModuleCount() > 0)
    {
        CLevel* module = world->GetModule(0);
        // With the list A, B, A the count is 2: one RemoveModule leaves B and one A, and deleting
        // A then takes out its last entry, so the list goes from 2 to 1.
        int entries = 0;
        for (int i = 0; i < world->GetModuleCount(); ++i)
            entries += world->GetModule(i) == module;
        for (; entries > 1; --entries)
            world->RemoveModule(module);
        const int before = world->GetModuleCount();
        delete module;
        // Without this exit the loop would fetch the same pointer again and delete it twice.
        if (world->GetModuleCount() >= before)
        {
            CrashLogPrintf("[CWorldEditor::UnloadAll] A module stayed listed after it was deleted\n");
            break;
        }
    }
}

void CWorldEditor::NewModule()
{
    UnloadAll();
    CGSObject* module = CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0);
    if (!module || !module->IsKindOf(EngineTypeModule))
    {
        CrashLogPrintf("[CWorldEditor::NewModule] The class Module makes no module\n");
        delete module;
        return;
    }
    if (CEditorObjectData* record = module->GetEditorData())
        record->SetClassName("Module");
    if (CWorldHost* world = CWorldHost::Instance())
        world->AddModule(static_cast<CLevel*>(module));
}

// The old level is unloaded before the path is tried, so a file that does not load leaves none.
// The result is what the host's AfterModuleLoaded answers, or 0 without a host; whether a level
// came in shows in GetModule.
int CWorldEditor::LoadModule(const char* path)
{
    Reset();
    UnloadAll();
    bool progress = false;
    if (FILE* file = path ? CFileSystem::OpenFile(path, "rb") : nullptr)
    {
        fseek(file, 0, SEEK_END);
        const long size = ftell(file);
        fclose(file);
        if (m_pHost)
            m_pHost->BeginProgress("Loading module", size);
        progress = true;
    }
    if (CLevel* module = LoadGameModule(path))
        if (CWorldHost* world = CWorldHost::Instance())
            world->AddModule(module);
    if (progress && m_pHost)
        m_pHost->EndProgress();
    return m_pHost ? m_pHost->AfterModuleLoaded() : 0;
}

bool CWorldEditor::SaveModule(const char* path)
{
    CLevel* module = GetModule();
    if (!module || !path)
        return false;
    // Written beside the old level and renamed over it only when every byte is down: a full disk
    // or a kill while saving leaves the level saved before.
    CAtomicFile file;
    if (file.Open(CFileSystem::ResolvePath(path)))
    {
        BeginChunk(file.File(), ChunkModule);
        module->Save(file.File());
        EndChunk(file.File(), ChunkModule);
        // Only a successful Commit counts as saved; a failed open or commit ends in the log line
        // and false.
        if (file.Commit())
            return true;
    }
    CrashLogPrintf("ERROR: [CWorldEditor::SaveModule] The module was not saved (%s): %s keeps the level it held\n",
                   file.Error().c_str(), path);
    return false;
}

void CWorldEditor::AddMeshWarning(const char* fileName)
{
    m_asMeshWarnings.emplace_back(fileName ? fileName : "");
}

// --- Objects ------------------------------------------------------------------------------------------

CGSObject* CWorldEditor::CreateMeshObject(const char* meshPath, const CVector3& position, const CVector3* angles,
                                          const CVector3* scale)
{
    CLevel* module = GetModule();
    if (!module)
        return nullptr;
    CGSObject* object = CObjectFactory::CreateObjectByName("MeshObject", module, false, -1, 0);
    if (!object || !object->IsKindOf(EngineTypeMeshObject))
    {
        delete object;
        return nullptr;
    }
    auto* mesh = static_cast<CModelObject*>(object);
    // Scale first, then the turns about z, y and x.
    CMatrix4 matrix = IdentityMatrix;
    if (angles)
    {
        CMatrix4 x = IdentityMatrix;
        CMatrix4 y = IdentityMatrix;
        CMatrix4 z = IdentityMatrix;
        CMathDispatch::Rotation(&x, double(angles->x), 1.0, 0.0, 0.0);
        CMathDispatch::Rotation(&y, double(angles->y), 0.0, 1.0, 0.0);
        CMathDispatch::Rotation(&z, double(angles->z), 0.0, 0.0, 1.0);
        // Builds x * y * z, with the scaling multiplied on at the right further down; the
        // rightmost factor acts on a point first, which gives the order stated above. The later
        // calls pass matrix as both result and left factor, so Multiply has to allow that.
        CMathDispatch::Multiply(&matrix, &x, &y);
        CMathDispatch::Multiply(&matrix, &matrix, &z);
    }
    if (scale)
    {
        CMatrix4 scaling;
        CMathDispatch::Scale(&scaling, scale->x, scale->y, scale->z);
        CMathDispatch::Multiply(&matrix, &matrix, &scaling);
    }
    // Written straight into the translation row after the products, so the turns and the scale do
    // not move the given position.
    matrix.SetRow(3, position);
    const std::string path = meshPath ? meshPath : "";
    // The mesh name is kept both in the field and in the mesh object; CloneMeshObject reads the
    // field first and falls back on the other.
    mesh->SetStringFieldByName("MeshName", path);
    mesh->SetMeshName(path);
    mesh->SetLocalMatrix(matrix);
    // Named after the mesh file, without folder and extension.
    std::string base = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    // A name without a dot stays whole, as rfind then gives npos. For "props/barrel3.x" the base
    // is "barrel3", and MakeUniqueName turns it into "barrel01" when no other barrel is numbered.
    base = base.substr(0, base.rfind('.'));
    MakeUniqueName(base.c_str(), mesh);
    // Saved as a mesh object: a record left naming "GameObject" would make a plain object of it
    // when the level is read again.
    if (CEditorObjectData* record = mesh->GetEditorData())
        record->SetClassName("MeshObject");
    mesh->InitObject();
    module->AddControlObject(mesh);
    return mesh;
}

CGSObject* CWorldEditor::CloneMeshObject(CGSObject* source, const CVector3& offset)
{
    CLevel* module = GetModule();
    if (!module || !source || !source->IsKindOf(EngineTypeMeshObject))
        return nullptr;
    auto* original = static_cast<CModelObject*>(source);
    // Made as a plain MeshObject whatever the class of the source; the source's class name is
    // carried over in the editor record below.
    CGSObject* object = CObjectFactory::CreateObjectByName("MeshObject", module, false, -1, 0);
    if (!object || !object->IsKindOf(EngineTypeMeshObject))
    {
        delete object;
        return nullptr;
    }
    auto* clone = static_cast<CModelObject*>(object);
    // The offset first: it runs along the source's own axes.
    CMatrix4 translation;
    CMathDispatch::Translation(&translation, offset.x, offset.y, offset.z);
    CMatrix4 world;
    // The translation acts first, inside the source's own space, so its scale counts too: an
    // offset of 10 along x on a source scaled by 2 lands 20 units away along the source's x axis.
    CMathDispatch::Multiply(&world, &original->GetWorldMatrix(), &translation);
    std::string meshName = original->GetStringFieldByName("MeshName");
    if (meshName.empty())
        meshName = original->GetMeshName();
    clone->SetStringFieldByName("MeshName", meshName);
    clone->SetMeshName(meshName);
    clone->SetWorldMatrix(world);
    MakeUniqueName(original->GetName().c_str(), clone);
    if (CEditorObjectData* record = clone->GetEditorData())
        record->SetClassName(original->GetEditorData() ? original->GetEditorData()->GetClassName() : "MeshObject");
    clone->InitObject();
    module->AddControlObject(clone);
    return clone;
}

void CWorldEditor::MakeUniqueName(const char* baseName, CGSObject* object)
{
    if (!object)
        return;
    // The new number is one above the highest found, so gaps stay open: with "fence01" and
    // "fence07" present, a base of "fence03" gives "fence08".
    const std::string stem = StemOf(baseName ? baseName : "");
    long highest = 0;
    std::vector<CGSObject*> objects;
    GetAllObjects(objects, true);
    // The object itself is left out, so its present name does not raise its own number. Foreign
    // names give -1 and lose to the starting 0.
    for (CGSObject* other : objects)
        if (other != object)
            highest = std::max(highest, NumberAfter(other->GetName(), stem));
    char number[24];
    snprintf(number, sizeof number, "%02ld", highest + 1);
    object->SetName(stem + number);
}

// The vector is emptied even without a module. The objects come from the level's grid, so one that
// is not in the grid does not appear, and the pointers hold good only until something is deleted.
void CWorldEditor::GetAllObjects(std::vector<CGSObject*>& objects, bool visibleOnly) const
{
    objects.clear();
    CLevel* module = GetModule();
    if (!module)
        return;
    CPooledList<CControlObject> gathered(WorldNodePool());
    module->GetGrid().GatherAll(gathered);
    for (CControlObject* object : gathered)
        if (!object->IsDestroying() && !(visibleOnly && IsHiddenMesh(object)))
            objects.push_back(object);
}

CGSObject* CWorldEditor::FindObjectByName(const char* name) const
{
    std::vector<CGSObject*> objects;
    GetAllObjects(objects, false);
    for (CGSObject* object : objects)
        if (name && object->GetName() == name)
            return object;
    return nullptr;
}

// --- Selection ----------------------------------------------------------------------------------------

void CWorldEditor::Mark(CGSObject* object, bool selected)
{
    if (CEditorObjectData* record = object->GetEditorData())
        record->SetSelected(selected);
    if (object->IsKindOf(EngineTypeMeshObject))
        static_cast<CModelObject*>(object)->ShowCoarseBox(selected);
}

// Takes off the marks but leaves the handles in the list, so GetSelection still gives the same
// objects; ClearSelection empties the list as well.
void CWorldEditor::DeselectAll()
{
    for (int32_t handle : m_aiSelection)
        if (CGSObject* object = Resolve(handle))
            Mark(object, false);
}

// Handles whose object is gone are skipped, not erased, so the result can be shorter than the
// list.
std::vector<CGSObject*> CWorldEditor::GetSelection() const
{
    std::vector<CGSObject*> selection;
    for (int32_t handle : m_aiSelection)
        if (CGSObject* object = Resolve(handle))
            selection.push_back(object);
    return selection;
}

std::vector<CGSObject*> CWorldEditor::Select(CGSObject* object)
{
    ClearSelection();
    return Add(object);
}

// Does not look whether the object is selected already; AddAt tests that first, and Deselect
// erases every entry of a handle.
std::vector<CGSObject*> CWorldEditor::Add(CGSObject* object)
{
    if (object && !IsHiddenMesh(object))
    {
        m_aiSelection.push_back(object->GetHandle());
        Mark(object, true);
    }
    return GetSelection();
}

std::vector<CGSObject*> CWorldEditor::Deselect(CGSObject* object)
{
    if (object)
    {
        Mark(object, false);
        std::erase(m_aiSelection, object->GetHandle());
    }
    return GetSelection();
}

std::vector<CGSObject*> CWorldEditor::SelectAt(CCamera* camera, int x, int y, int width, int height)
{
    ClearSelection();
    return Add(Pick(camera, x, y, width, height));
}

std::vector<CGSObject*> CWorldEditor::AddAt(CCamera* camera, int x, int y, int width, int height)
{
    CGSObject* object = Pick(camera, x, y, width, height);
    if (object && !IsSelected(object))
        return Add(object);
    return GetSelection();
}

std::vector<CGSObject*> CWorldEditor::RemoveAt(CCamera* camera, int x, int y, int width, int height)
{
    if (CGSObject* object = Pick(camera, x, y, width, height))
        return Deselect(object);
    return GetSelection();
}

std::vector<CGSObject*> CWorldEditor::ClearSelection()
{
    DeselectAll();
    m_aiSelection.clear();
    return {};
}

// The marks go but the list stays, so the live objects are still returned while IsSelected says no
// for them.
std::vector<CGSObject*> CWorldEditor::UnmarkSelection()
{
    DeselectAll();
    return GetSelection();
}

std::vector<CGSObject*> CWorldEditor::Reset()
{
    DeselectAll();
    m_aiSelection.clear();
    m_asMeshWarnings.clear();
    return {};
}

bool CWorldEditor::IsSelected(CGSObject* object) const
{
    return object && object->GetEditorData() && object->GetEditorData()->IsSelected();
}

bool CWorldEditor::DeleteObjects(const std::vector<CGSObject*>& objects)
{
    CLevel* module = GetModule();
    if (!module)
        return false;
    // Taken down before the first deletion, because afterwards the pointers passed in may dangle.
    std::vector<int32_t> handles;
    for (CGSObject* object : objects)
        if (object)
            handles.push_back(object->GetHandle());
    // By handle: deleting one object may have taken others (its children) with it.
    for (int32_t handle : handles)
    {
        CGSObject* object = Resolve(handle);
        if (!object)
            continue;
        Deselect(object);
        if (object->IsKindOf(EngineTypeControlObject))
        {
            auto* control = static_cast<CControlObject*>(object);
            module->RemoveControlObject(control);
            control->DetachFromParent(false);
            // Each pass takes the first child off until none is left, so the children are no
            // longer under the object when it is deleted.
            while (CControlObject* child = control->GetFirstChild())
                child->DetachFromParent(true);
        }
        object->Delete();
    }
    return true;
}

// --- Queries ------------------------------------------------------------------------------------------

void CWorldEditor::PickRay(CCamera* camera, int x, int y, int width, int height, CVector3& origin,
                           CVector3& direction) const
{
    origin = {0.0f, 0.0f, 0.0f};
    direction = {0.0f, 0.0f, -1.0f};
    if (!camera)
        return;
    const CViewFrustum& frustum = camera->GetFrustum();
    const CMatrix4& world = frustum.GetWorldMatrix();
    // A view of no size has no pixels: its middle stands in.
    const float w = width > 0 ? float(width) : 1.0f;
    const float h = height > 0 ? float(height) : 1.0f;
    // Maps the pixel onto the near plane. Pixel y counts downwards and is flipped: in a view of
    // 800 by 600, (400, 150) lies halfway from left to right and (600 - 150) / 600 = 0.75 of the
    // way up from the bottom.
    const CVector3 onNear = {frustum.GetLeft() + (frustum.GetRight() - frustum.GetLeft()) * float(x) / w,
                             frustum.GetBottom() + (frustum.GetTop() - frustum.GetBottom()) * (h - float(y)) / h,
                             -frustum.GetNear()};
    CMathDispatch::TransformPoint(&origin, &world, &onNear);
    // An editor view casts parallel rays along the camera's axis, the pixel shifting only the
    // origin; otherwise the direction runs from the eye through the near-plane point, which stays
    // the origin.
    if (camera->IsEditorView())
        direction = world.GetRow(2).Scale(-1.0f);
    else
    {
        const CVector3 ray = origin.Subtract(world.GetPosition());
        CMathDispatch::Normalize(&direction, &ray);
    }
}

CGSObject* CWorldEditor::PickObject(const CVector3& start, const CVector3& end) const
{
    CLevel* module = GetModule();
    if (!module)
        return nullptr;
    // The segment can run either way along an axis, so the corners are sorted. The box is a coarse
    // sieve: for a slanting ray it takes in much that the ray misses, and the tests below decide.
    CBox box;
    box.m_vMin = {std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)};
    box.m_vMax = {std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)};
    CPooledList<CControlObject> candidates(WorldNodePool());
    module->GetGrid().QueryBox(candidates, box, false);
    CGSObject* nearest = nullptr;
    float nearestT = 0.0f;
    for (CControlObject* object : candidates)
    {
        if (!object->IsKindOf(EngineTypeMeshObject) || object->IsDestroying() || IsHiddenMesh(object))
            continue;
        auto* mesh = static_cast<CModelObject*>(object);
        // Trace may move its end point, so it gets a copy; end has to stay the same for each
        // candidate or their t values could not be compared.
        CVector3 traced = end;
        if (!mesh->GetMeshModel() || !mesh->Trace(start, traced, nullptr))
            continue;
        const float t = PickMeshModel(*mesh->GetMeshModel(), start, end);
        // A negative t is a miss. The test on nearest lets the first hit in, as nearestT still
        // holds 0 then; at equal t the earlier object stays.
        if (t >= 0.0f && (!nearest || t < nearestT))
        {
            nearest = mesh;
            nearestT = t;
        }
    }
    return nearest;
}

CGSObject* CWorldEditor::Pick(CCamera* camera, int x, int y, int width, int height)
{
    CVector3 origin;
    CVector3 direction;
    PickRay(camera, x, y, width, height, origin, direction);
    const CVector3 end = origin.Add(direction.Scale(PickLength));
    // With a mode other than 0 a pick can change the level and gives null, so SelectAt, AddAt and
    // RemoveAt find no object in that mode.
    if (m_iPickMode == 0)
        return PickObject(origin, end);
    // Other modes erase the trees the ray meets.
    CLevel* module = GetModule();
    if (CTrees* trees = module ? module->GetTrees() : nullptr)
        trees->EraseTreesOnSegment(origin, end);
    return nullptr;
}

bool CWorldEditor::TraceObjects(CVector3& hit, const CVector3& start, const CVector3& direction)
{
    CLevel* module = GetModule();
    if (!module)
        return false;
    CVector3 end = start.Add(direction);
    if (!module->TraceObjects(start, end, nullptr))
        return false;
    hit = end;
    return true;
}

CVector3 CWorldEditor::PickGround(CCamera* camera, int x, int y, int width, int height)
{
    CLevel* module = GetModule();
    if (!module || !module->GetTerrain())
        return {0.0f, 0.0f, 0.0f};
    CVector3 origin;
    CVector3 direction;
    PickRay(camera, x, y, width, height, origin, direction);
    CVector3 end = origin.Add(direction.Scale(PickLength));
    if (!module->GetTerrain()->TraceSegment(origin, end, nullptr))
        return {0.0f, 0.0f, 0.0f};
    return end;
}

float CWorldEditor::GetGroundHeight(float x, float z) const
{
    CLevel* module = GetModule();
    return module && module->GetTerrain() ? module->GetTerrain()->GetHeight(x, z, nullptr, 0) : 0.0f;
}

CVector3 CWorldEditor::GetFogColor() const
{
    CLevel* module = GetModule();
    if (!module)
        return {0.0f, 0.0f, 0.0f};
    const SFogRecord& fog = module->GetFogRecord();
    return {fog.m_fRed, fog.m_fGreen, fog.m_fBlue};
}

void CWorldEditor::SetFogColor(const CVector3& colour)
{
    if (CLevel* module = GetModule())
    {
        SFogRecord fog = module->GetFogRecord();
        fog.m_fRed = colour.x;
        fog.m_fGreen = colour.y;
        fog.m_fBlue = colour.z;
        module->SetFogRecord(fog);
    }
}

CTrees* CWorldEditor::GetTrees()
{
    CLevel* module = GetModule();
    if (!module)
        return nullptr;
    // Trees are asked for after the level has a grid; a missing one is built with cells of 2000,
    // which over 70000 units makes 35 along x and along z.
    if (!module->GetGrid().IsBuilt())
        module->GetGrid().Build(2000.0f, 2000.0f, {{0.0f, -10000.0f, 0.0f}, {70000.0f, 30000.0f, 70000.0f}});
    return module->GetOrCreateTrees();
}

void CWorldEditor::SetGrid(float cellX, float cellZ, const CBox& bounds)
{
    if (CLevel* module = GetModule())
        module->GetGrid().Rebuild(cellX, cellZ, bounds);
}

void CWorldEditor::CopyCamera(CCamera* source, CCamera* target)
{
    if (source && target)
        target->CopyFrom(*source);
}

// --- The host's part ----------------------------------------------------------------------------------

void CWorldEditor::BeginSave(FILE* file, CSerializableObject* object)
{
    if (m_pHost)
        m_pHost->BeginSave(file, object);
}

bool CWorldEditor::ReadChunk(CSerializableObject* object, FILE* file, uint16_t id, int size)
{
    return m_pHost && m_pHost->ReadChunk(object, file, id, size);
}

bool CWorldEditor::IsKnownChunk(CSerializableObject* object, uint16_t id)
{
    return m_pHost && m_pHost->IsKnownChunk(object, id);
}

void CWorldEditor::DrawView(CRenderStateCache& cache)
{
    if (m_pHost)
        m_pHost->DrawView(cache);
}

void CWorldEditor::DrawObject(CControlObject* object, CRenderStateCache& cache)
{
    if (m_pHost)
        m_pHost->DrawObject(object, cache);
}

CScriptClass* CWorldEditor::EditedClass(CScriptClass* record)
{
    if (!HostMode() || !record)
        return record;
    // Goes from the class to its MeshObject ancestor and then from that to a Module one, so a
    // script class derived from MeshObject comes back as MeshObject. A class with neither is
    // returned as it is. The lookup by name is needed because FindAncestor's result is held as
    // const.
    for (const char* engineClass : {"MeshObject", "Module"})
        if (const CScriptClass* ancestor = record->FindAncestor(engineClass))
            if (CScriptClass* found = FindScriptClass(ancestor->m_sName.c_str()))
                record = found;
    return record;
}

// Expects that the loader has already read the class chunk: it notes the class name for the
// editor, then rewinds to start so that the host can read the same chunk again.
void CWorldEditor::TakeClassChunk(CGSObject* object, const std::string& className, FILE* file, long start)
{
    if (!HostMode() || !object)
        return;
    if (CEditorObjectData* record = object->GetEditorData())
        record->SetClassName(className);
    const long here = ftell(file);
    uint16_t id;
    uint32_t size;
    fseek(file, start, SEEK_SET);
    if (!ReadChunkHeader(file, id, size))
    {
        fseek(file, here, SEEK_SET);  // the loader has read this header already: it cannot fail
        return;
    }
    CWorldEditor* editor = Instance();
    // The end is reckoned from start, not from where the host stopped reading: with start 100 and
    // size 20 the loader goes on at 120 plus the header size.
    const long payload = start + ChunkHeaderSize;
    if (editor)
        editor->ReadChunk(object, file, id, int(size));
    // Taken or not, reading goes on after the class chunk.
    fseek(file, payload + long(size), SEEK_SET);
}
