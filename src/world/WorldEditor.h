#pragma once

#include "core/Vector3.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CBox;
class CCamera;
class CControlObject;
class CGSObject;
class CLevel;
class CRenderStateCache;
class CScriptClass;
class CSerializableObject;
class CTrees;

// What the engine asks of an editing host (the program the engine runs inside in host mode). The
// host implements it and hands it to its world editor; every call comes on the engine thread.
class CEditorInterface
{
public:
    virtual ~CEditorInterface() = default;

    // After LoadModule; its answer is LoadModule's.
    virtual int AfterModuleLoaded() = 0;
    // In each view's main pass, after the objects and before the effects.
    virtual void DrawView(CRenderStateCache& cache) = 0;
    // For each object the main pass gathers for drawing, and each object outside the grid.
    virtual void DrawObject(CControlObject* object, CRenderStateCache& cache) = 0;
    // Around LoadModule: the text "Loading module" and the module file's size in bytes.
    virtual void BeginProgress(const char* text, long total) = 0;
    virtual void EndProgress() = 0;
    // While an object is saved, after its class chunk: the host writes its own chunks.
    virtual void BeginSave(FILE* file, CSerializableObject* object) = 0;
    // A chunk of an object being read, at its first payload byte: true when the host took it,
    // having read exactly size bytes; false, having read nothing, when it leaves it to the object.
    virtual bool ReadChunk(CSerializableObject* object, FILE* file, uint16_t id, int size) = 0;
    // Whether the host knows a chunk id of the object: a known chunk is not kept for it.
    virtual bool IsKnownChunk(CSerializableObject* object, uint16_t id) = 0;
};

// The free cameras of an editing host: 32 slots, each empty or owning one camera.
class CEditorCameraTable
{
public:
    static constexpr int SlotCount = 32;

    CEditorCameraTable() = default;
    ~CEditorCameraTable();
    CEditorCameraTable(const CEditorCameraTable&) = delete;
    CEditorCameraTable& operator=(const CEditorCameraTable&) = delete;

    // A camera named "FreeCamera" in the first empty slot; -> the slot, -1 when all are taken.
    int AddCamera();
    // Deletes the camera of the slot; slots out of range are ignored.
    void DeleteCamera(int index);
    CCamera* GetCamera(int index) const;
    bool HasCamera(int index) const { return GetCamera(index) != nullptr; }
    int CameraCount() const;

private:
    std::array<int32_t, SlotCount> m_aiHandles = {};  // engine handles: a camera freed elsewhere is gone
};

// The engine's side of an editing host: the host edits levels through it. It selects objects by
// clicking into a view, places and clones mesh objects under unique names, queries the ground,
// creates, loads and saves modules, and keeps a table of free cameras; and it carries the hooks
// through which the host takes part in loading, saving and drawing. The edited module is the
// first of the game's modules; what needs one does nothing without it. The game program never
// makes one: only a host does, after CGame::InitInHostWindow. Objects are named by engine handle
// here, so one deleted elsewhere simply leaves the selection. Engine thread only.
class CWorldEditor
{
public:
    // Registers itself as the game's world editor and as the object model's editor hooks.
    explicit CWorldEditor(CEditorInterface* host);
    ~CWorldEditor();
    CWorldEditor(const CWorldEditor&) = delete;
    CWorldEditor& operator=(const CWorldEditor&) = delete;

    // The editor of the game, or null (not in host mode).
    static CWorldEditor* Instance();

    // --- Modules ------------------------------------------------------------------------------------
    CLevel* GetModule() const;
    // Deselects everything, deletes every module of the game and empties the game's module list.
    void UnloadAll();
    // UnloadAll, then a new empty module of the class "Module" in the list.
    void NewModule();
    // UnloadAll, then the module of the file (with progress reports) in the list. -> the host's
    // AfterModuleLoaded.
    int LoadModule(const char* path);
    // Chunk 0 holding the first module's record, as the whole file. False, said in "crash.log"
    // and on the console, when it cannot be written whole (no module, a full disk, a folder
    // that cannot be written): the file then keeps the level it held.
    bool SaveModule(const char* path);
    const std::vector<std::string>& GetMeshWarnings() const { return m_asMeshWarnings; }
    // A mesh that failed to load while in host mode.
    void AddMeshWarning(const char* fileName);

    // --- Objects ------------------------------------------------------------------------------------
    // A new mesh object of the module showing the mesh, placed at position, turned by angles
    // (degrees about x, y, z) and scaled (each optional), named after the mesh file.
    CGSObject* CreateMeshObject(const char* meshPath, const CVector3& position, const CVector3* angles,
                                const CVector3* scale);
    // A copy of a mesh object's mesh and placement, moved by offset along its own axes.
    CGSObject* CloneMeshObject(CGSObject* source, const CVector3& offset);
    // Names the object after the base name's stem with the next free two-digit number among the
    // module's visible objects ("tree05" when "tree04" is the highest).
    void MakeUniqueName(const char* baseName, CGSObject* object);
    // Every object of the module's grid (with visibleOnly, without mesh objects that do not draw).
    void GetAllObjects(std::vector<CGSObject*>& objects, bool visibleOnly) const;
    // The first object of that exact name (case-sensitive), or null.
    CGSObject* FindObjectByName(const char* name) const;

    // --- Selection (each answers the selection) ------------------------------------------------------
    std::vector<CGSObject*> SelectAt(CCamera* camera, int x, int y, int width, int height);
    std::vector<CGSObject*> AddAt(CCamera* camera, int x, int y, int width, int height);
    std::vector<CGSObject*> RemoveAt(CCamera* camera, int x, int y, int width, int height);
    std::vector<CGSObject*> Select(CGSObject* object);
    std::vector<CGSObject*> Add(CGSObject* object);
    std::vector<CGSObject*> Deselect(CGSObject* object);
    std::vector<CGSObject*> ClearSelection();
    std::vector<CGSObject*> UnmarkSelection();
    std::vector<CGSObject*> Reset();
    std::vector<CGSObject*> GetSelection() const;
    bool IsSelected(CGSObject* object) const;
    // Deselects, ungrids, unlinks and deletes each object; false without a module.
    bool DeleteObjects(const std::vector<CGSObject*>& objects);

    // --- Queries ------------------------------------------------------------------------------------
    // The ray through pixel (x, y) of a width x height view (y from the top), from the camera's
    // near plane.
    void PickRay(CCamera* camera, int x, int y, int width, int height, CVector3& origin, CVector3& direction) const;
    // In pick mode 0 the nearest drawn mesh object the pick ray meets (front faces only); in any
    // other mode the trees the ray meets are erased and the answer is null.
    CGSObject* Pick(CCamera* camera, int x, int y, int width, int height);
    void SetPickMode(int32_t mode) { m_iPickMode = mode; }
    int32_t GetPickMode() const { return m_iPickMode; }
    bool TraceObjects(CVector3& hit, const CVector3& start, const CVector3& direction);
    // Where the pick ray meets the terrain; (0, 0, 0) when it does not.
    CVector3 PickGround(CCamera* camera, int x, int y, int width, int height);
    float GetGroundHeight(float x, float z) const;
    CVector3 GetFogColor() const;
    void SetFogColor(const CVector3& colour);
    // The module's trees (made empty when missing), with a grid built first when there is none.
    CTrees* GetTrees();
    void SetGrid(float cellX, float cellZ, const CBox& bounds);
    void CopyCamera(CCamera* source, CCamera* target);
    CEditorCameraTable& GetCameras() { return m_Cameras; }

    // --- The host's part in loading, saving and drawing ----------------------------------------------
    void BeginSave(FILE* file, CSerializableObject* object);
    bool ReadChunk(CSerializableObject* object, FILE* file, uint16_t id, int size);
    bool IsKnownChunk(CSerializableObject* object, uint16_t id);
    void DrawView(CRenderStateCache& cache);
    void DrawObject(CControlObject* object, CRenderStateCache& cache);

    // --- What the object record loader asks in host mode -----------------------------------------------
    // The class an object is made of: the record's nearest MeshObject, then Module, ancestor, so
    // that game subclasses are edited as the engine's classes.
    static CScriptClass* EditedClass(CScriptClass* record);
    // The object keeps the class name as read; the host is offered the class chunk (at start).
    static void TakeClassChunk(CGSObject* object, const std::string& className, FILE* file, long start);

private:
    void Mark(CGSObject* object, bool selected);
    void DeselectAll();
    CGSObject* PickObject(const CVector3& start, const CVector3& end) const;

    CEditorInterface* m_pHost;
    CEditorCameraTable m_Cameras;
    std::vector<int32_t> m_aiSelection;  // handles, in selection order
    std::vector<std::string> m_asMeshWarnings;
    int32_t m_iPickMode = 0;
};
