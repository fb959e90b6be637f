#pragma once

#include "core/Console.h"
#include "core/PooledList.h"
#include "landscape/Landscape.h"
#include "net/Net.h"
#include "physics/Physics.h"
#include "render/RenderLevel.h"
#include "render/ViewFrustum.h"
#include "ui/UI.h"
#include "script/Script.h"
#include "world/ObjectGrid.h"
#include "world/TraceRecord.h"
#include "world/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAlphaTris;
class CControlObject;
class CFXManager;
class CRenderStateCache;
class CGrassField;
class CLightList;
class CObjectPassPreparer;
class CPathFinder;
class CSky;
class CTerrain;
class CTrackCameraSet;
class CTrees;
class CWater;

// A list of objects that may change while it is walked: removing an entry during a walk leaves
// a hole that the walk skips and the walk's end closes. No entry is ever listed twice.
class CLevelObjectList
{
public:
    // false when the object is already listed.
    bool Append(CGSObject* object);
    // false when the object is not listed.
    bool Remove(CGSObject* object);
    bool Contains(const CGSObject* object) const;
    void Clear() { m_aObjects.clear(); }
    size_t Count() const;

    // Calls fn for each listed object, in list order, including those appended by fn itself;
    // objects removed meanwhile are not reached.
    template <class FVisit> void ForEach(FVisit&& visit)
    {
        ++m_iWalks;
        for (size_t i = 0; i < m_aObjects.size(); ++i)
            if (CGSObject* object = m_aObjects[i])
                visit(object);
        if (--m_iWalks == 0 && m_bHoles)
            CloseHoles();
    }
    const std::vector<CGSObject*>& Entries() const { return m_aObjects; }

private:
    void CloseHoles();

    std::vector<CGSObject*> m_aObjects;
    int m_iWalks = 0;
    bool m_bHoles = false;
};

// The background and fog of a level (level chunk 7).
struct SFogRecord
{
    static constexpr int Size = 28;

    float m_fRed = 0.33333334f;
    float m_fGreen = 0.5882353f;
    float m_fBlue = 0.78431374f;
    float m_fDensity = 1.0f;
    float m_fStart = 0.0f;
    float m_fEnd = 1.0f;
    int32_t m_iFlags = 1;  // fog on when bits 0 and 3 are set; low three bits: 1 linear, 3 exp²
};

// A level, the engine object of the Java Module: one playable place. It owns every object whose
// level it is, the object grid that finds them by position, its views, its landscape parts, its
// lights and its path finder, and destroys them with itself. The levels in the game's module
// list are updated and drawn every frame: the game drives them as its modules. Physics gathers
// its collision geometry through the interface the level implements (CPhysicsLevel, in
// LevelPhysics.cpp), the landscape its level's parts through CLandscapeLevel, replication its
// objects through CReplicationLevel (LevelReplication.cpp). Main thread only.
class CLevel : public CGSObject, public CPhysicsLevel, public CLandscapeLevel, public CReplicationLevel
{
public:
    // Timing accumulators of the update phases (milliseconds), shown on the page "simulation".
    enum ETiming : int
    {
        TimingAllFrame,
        TimingReplGet,
        TimingJavaOnFrame,
        TimingUpdate,
        TimingUpdatePhysics,
        TimingJavaPostUpdate,
        TimingRepl,
        TimingTimeHandlers,
        TimingCount,
    };

    // Also registers the level console commands (refused by the console when a level did so
    // before) and becomes the target of the world's hooks in the object model.
    explicit CLevel(CScriptClass* classRecord);
    ~CLevel() override;

    // Java OnCreate; then a path finder over the terrain when there is terrain.
    void InitObject() override;
    bool IsKindOf(int type) const override { return type == EngineTypeModule || CGSObject::IsKindOf(type); }
    // The level's chunk loop, then the linking of children to parents (LevelFile.cpp).
    void LoadChunks(FILE* file, int payloadSize) override;
    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // --- Frame (LevelUpdate.cpp): what the game drives in each active level every frame ----------
    // Virtual so that a test of the game's frame can stand a level of its own in.
    // The first active view becomes current and gets its viewport.
    virtual void MakeFirstViewCurrent();
    // One simulation step: view cameras, Java OnFrame of the objects near them, object updates,
    // physics in sub-steps, Java OnPostUpdate, time handlers. Objects Java deletes meanwhile
    // (the level itself included) are freed when the step ends.
    virtual void Update();
    // Updates the objects around the current camera with dt 0: no physics, and no Java but the
    // animation events already due (an animation started again after its end ends at once).
    // Objects Java deletes meanwhile (the level itself included) are freed when it ends.
    virtual void UpdateNearCamera();
    // The portal test of every active view (first in every frame).
    virtual void RenderPortals() { UpdatePortalSystems(); }
    // The shadow-map pass of every active view; the game runs it between BeginShadowTarget and
    // EndShadowTarget when its shadow mode is 2.
    virtual void RenderShadowMaps() { RenderShadowPass(); }
    // The water reflection of every active view.
    virtual void RenderAdditionalMaps() { RenderReflectionPass(); }
    // Every active view in list order: its viewport (an overlapped one cleared to the
    // background colour), then its scene (RenderMainView).
    virtual void RenderMainPass();
    // The overlay of every active view and its sound listener, then the level's 2D layer.
    virtual void RenderAllViews();
    // The water follows the game settings' water quality.
    virtual void RefreshWater();
    // Stops and frees the sounds of every grid object (the game does so when the level leaves its
    // module list).
    virtual void DetachAllSounds();
    // The camera becomes the camera of the first active view.
    virtual void SetFirstViewCamera(CGSObject* camera);
    // Whether a frame shows anything of the level: an active view with a camera, or a sprite.
    bool ShowsAnything() const;
    // The one line for a level the first frames showed nothing of, naming the native that made
    // it and its Java caller: it was never activated (not listed), or no view shows it.
    void TellShownNothing(int frames, bool listed) const;
    // Remembers the native running as the level is made, and its Java caller, for that line.
    void NoteMaker();

    // --- Drawing (LevelRender.cpp): each pass works on the current view ---------------------------
    // The portal test: whether the camera stands inside a building of the portal system, and
    // the objects the indoor walk starts from.
    void UpdatePortalSystem();
    void UpdatePortalSystems();
    // A new visit stamp; the portal walk from each start object of the current view.
    void VisitFromStartObjects();
    // The state reset, then the view's scene.
    void RenderMainView();
    // Background, camera, sky and landscape outdoors, the objects (culled by the view, or
    // reached through open portals indoors), effects.
    void RenderView();
    // Culls and queues the grid objects (mask 0: in the culling frustum; otherwise those whose
    // flag word holds every bit of mask) and every out-of-grid object; fills the view's on-top
    // and, with blob shadows, caster lists.
    void RenderObjects(uint32_t mask);
    // Transparent triangles, blob shadows, objects on top after a depth clear, the sun flare, the
    // path-map display.
    void RenderViewOverlay();
    // Casters of light 0 into the shadow target, copied into the view's depth texture.
    void RenderShadowView();
    void RenderShadowPass();
    // The water's planar reflection.
    void RenderReflectionView();
    void RenderReflectionPass();
    // The portal linking of a loaded level over its grid objects (LevelFile.cpp).
    void LinkPortals(CPooledList<CControlObject>& objects);
    // What the renderer reads of this level: its lightmap folder, fade ranges, lights and
    // transparent triangles.
    CRenderLevel& GetRenderLevel() { return m_RenderLevel; }

    // --- Objects -------------------------------------------------------------------------------
    // Into this level's grid, out of any other level's grid and of every list of this level.
    void AddControlObject(CControlObject* object);
    // A control object goes out of its grid and in again; a plain GameObject to the end of the
    // frame objects.
    void ActivateObject(CGSObject* object);
    void DeactivateObject(CGSObject* object);
    // Out of its grid; its level stays.
    void RemoveControlObject(CControlObject* object);
    // Out of the grid, into the out-of-grid objects (once).
    void AddOutOfGridObject(CControlObject* object);
    void RemoveOutOfGridObject(CControlObject* object);
    // Appends a plain GameObject to the frame objects unless it is there.
    void AddFrameObject(CGSObject* object);
    // Out of the frame, out-of-grid and active objects.
    void RemoveFromFrameLists(CGSObject* object);
    bool IsFrameObject(const CGSObject* object) const { return m_FrameObjects.Contains(object); }
    bool IsOutOfGridObject(const CGSObject* object) const { return m_OutOfGridObjects.Contains(object); }

    // --- Activation ----------------------------------------------------------------------------
    // Into the game's module list, OnActivateModule for the level's objects, then OnActivate.
    void Activate();
    // OnDeactivate, OnDeactivateModule for the level's objects, out of the module list.
    void Deactivate();
    void ActivateObjects();
    void DeactivateObjects();

    // --- Landscape and services ------------------------------------------------------------------
    void LoadTrees(const char* fileName);
    void LoadSky(const char* fileName);
    CTrees* GetOrCreateTrees();
    CSky* GetOrCreateSky();
    void RebuildGrass();
    void DeleteGrass();
    void RefreshWater(bool lowQuality);
    // A new effect manager; false ("FXManager != NULL") when the level has one.
    bool InitFXSystem();
    CFXManager* GetFXManager() const { return m_pFXManager.get(); }
    // The effect manager for the effect native running now; without one (InitFXSystem never
    // called) the native's warning says so, naming the level, once for the level.
    CFXManager* GetFXManagerForNative();
    CSpriteDisplay& GetSpriteDisplay() { return m_SpriteDisplay; }
    CTerrain* GetTerrain() const override { return m_pTerrain.get(); }
    // The landscape's side of the level (CLandscapeLevel).
    void GetGridExtent(float& x, float& z) const override;
    CWaterView* GetCurrentWaterView() override;
    bool TraceLandscapeObjects(const CVector3& start, CVector3& end) override;
    CTrees* GetTrees() const { return m_pTrees.get(); }
    CGrassField* GetGrass() const { return m_pGrass.get(); }
    CWater* GetWater() const { return m_pWater.get(); }
    CSky* GetSky() const { return m_pSky.get(); }
    CPathFinder* GetPathFinder() const override { return m_pPathFinder.get(); }
    CPathFinder* GetOrCreatePathFinder();
    CLightList* GetLights() const { return m_pLights.get(); }
    // The level's track cameras (level chunk 28); never null.
    CTrackCameraSet& GetTrackCameras() { return *m_pTrackCameras; }
    // Installs a part (the level owns it from then on).
    void SetTerrain(CTerrain* terrain);
    void SetTrees(CTrees* trees);

    // --- Collision geometry for physics (LevelPhysics.cpp) ---------------------------------------
    // The terrain's triangles (CTerrain::GatherTriangles), the trees' (once the trees gather
    // collision triangles), the grid objects with every bit of mask in a box; the terrain's size
    // (absolute values of its extent).
    bool GatherTerrainTriangles(CPagedArray<CTriangle>& triangles, const CBox& box, const CVector3& scale) override;
    bool GatherTreeTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale) override;
    void GatherObjects(CPagedArray<CPhysicsObject*>& objects, const CBox& box, uint32_t mask) override;
    bool TraceSegment(const CVector3& start, const CVector3& end, CPhysicsObject* excluded, CVector3& normal,
                      float& fraction, SPhysicsHit* hit) override;
    bool GetTerrainSize(CVector3& size) override;
    bool GetTerrainHeight(float x, float z, float& height, bool& over) override;

    // --- Fog and background --------------------------------------------------------------------
    // Into the render-state cache, when there is one.
    static void ApplyFog(const SFogRecord& record);
    void SetFogRecord(const SFogRecord& record);
    const SFogRecord& GetFogRecord() const { return m_Fog; }
    SFogRecord& Fog() { return m_Fog; }

    // --- Traces (LevelTrace.cpp) ----------------------------------------------------------------
    // Each tester that hits moves end to the hit; the answer is the kind of the nearest hit.
    int TraceTerrain(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceObjects(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceTrees(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceAll(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceTerrainObjects(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceTerrainTrees(const CVector3& start, CVector3& end, CTraceRecord* record);
    int TraceObjectsTrees(const CVector3& start, CVector3& end, CTraceRecord* record);

    // --- State ---------------------------------------------------------------------------------
    CObjectGrid& GetGrid() { return m_Grid; }
    CViewList& GetViews() { return m_Views; }
    const CVector3& GetExtents() const { return m_vExtents; }
    void SetExtents(const CVector3& extents) { m_vExtents = extents; }
    float GetLastUpdateTime() const { return m_fLastUpdateTime; }
    void SetLastUpdateTime(float time) { m_fLastUpdateTime = time; }
    float GetPhysicsStep() const { return m_fPhysicsStep; }
    // Ignored unless positive.
    void SetPhysicsStep(float step);
    float GetObjectFarRange() const { return m_fObjectFarRange; }
    float GetObjectNearRange() const { return m_fObjectNearRange; }
    void SetObjectsVisibilityRange(float nearRange, float farRange);
    // The counter the object factory numbers this level's objects with (post-increment).
    int32_t TakeNextObjectId() { return m_iNextObjectId++; }
    int32_t GetNextObjectId() const { return m_iNextObjectId; }
    int32_t NextVisitStamp() { return m_iVisitStamp++; }
    const std::string& GetModuleFolder() const { return m_sModuleFolder; }
    float GetTiming(ETiming which) const { return m_afTimings[which]; }
    bool GetRenderSwitch(int which) const { return m_abRenderSwitches[which]; }
    void ToggleRenderSwitch(int which);
    // True while the level runs its update.
    bool IsUpdating() const { return m_bUpdating; }
    // The level's timed Java calls, dispatched at the end of its update.
    CTimeHandlerList* GetTimeHandlers() override { return &m_TimeHandlers; }

    // The level's own console switches and the engine-wide effects switch.
    enum ERenderSwitch : int
    {
        RenderTerrain,
        RenderTrees,
        RenderGrass,
        RenderWater,
        RenderSwitchCount,
    };
    static bool& EffectsOn();

    // The natives of Module and the level natives of GameObject (LevelNatives.cpp); the tree
    // natives of Module; the terrain natives of Module with the landscape's GameObject natives.
    static void RegisterNatives();
    static void RegisterTreeNatives();
    static void RegisterTerrainNatives();

    // --- Replication (LevelReplication.cpp) ------------------------------------------------------
    // The level's replication manager: made with the level when a game server (server role) or
    // a game client (client role) exists, and handed to it; null otherwise.
    CReplicationManager* GetReplicationManager() const { return m_pReplication.get(); }
    // What replication asks of its level: spawned objects from the object factory, and the
    // native fields of movable objects.
    CGSObject* CreateSpawnedObject(CScriptClass* record) override;
    bool GetNativeField(CGSObject* object, int32_t type, SNativeFieldValue& value) override;
    void SetNativeField(CGSObject* object, int32_t type, const SNativeFieldValue& value) override;

private:
    void MakeReplicationManager();
    // The handler on every object of the level with a Java peer (OnActivateModule and
    // OnDeactivateModule).
    void CallObjectsOfLevel(int handlerId);
    // The manager goes, then the game server and client that served it (not those a later level
    // has taken over); nothing of it runs Java.
    void EndReplication();
    void RegisterConsoleCommands();
    void InitGridFromJava(float cellSizeX, float cellSizeZ, const CBox& bounds);
    static void InstallObjectModelHooks();
    // The culling frustum: the camera's with the object far range (times the zoom when asked),
    // made the current one.
    void SetUpCullingFrustum(const CViewFrustum& camera, bool zoomed);
    void RenderBlobShadows(CView& view);
    // The path map around its last query, while the console's "pfv" is on.
    void DrawPathFinder(const CPathFinder& finder);
    // The vehicles' boxes and the ragdolls' particles, constraints and axes of the objects in
    // view, while the console's "PhysicsVisualisation" is on.
    void DrawPhysics();

    CObjectGrid m_Grid;
    // The update's objects, and the object pass's candidates: plain arrays the walks read in
    // order, kept from frame to frame so that their room is made once.
    std::vector<CControlObject*> m_ActiveObjects;
    // Those of them with something to update or a model to run (most stand still).
    std::vector<CObjectGrid::SStepped> m_SteppedObjects;
    std::vector<CControlObject*> m_PassCandidates;
    bool m_bPassCandidatesInUse = false;
    std::unique_ptr<CObjectPassPreparer> m_pPassPreparer;  // made at the first object pass
    CLevelObjectList m_FrameObjects;
    CLevelObjectList m_OutOfGridObjects;
    CSpriteDisplay m_SpriteDisplay;
    std::unique_ptr<CTerrain> m_pTerrain;
    std::unique_ptr<CTrees> m_pTrees;
    std::unique_ptr<CGrassField> m_pGrass;
    std::unique_ptr<CWater> m_pWater;
    std::unique_ptr<CSky> m_pSky;
    // Trees and sky read from an empty chunk (a level saved without them) save as an empty chunk
    // again, so that the level writes back what it read; a part put in their place does not.
    bool m_bTreesFromEmptyChunk = false;
    bool m_bSkyFromEmptyChunk = false;
    bool m_abRenderSwitches[RenderSwitchCount] = {true, true, true, true};
    std::unique_ptr<CFXManager> m_pFXManager;
    bool m_bToldNoFXSystem = false;
    std::unique_ptr<CLightList> m_pLights;
    std::unique_ptr<CPathFinder> m_pPathFinder;
    std::unique_ptr<CTrackCameraSet> m_pTrackCameras;
    std::unique_ptr<CReplicationManager> m_pReplication;
    CViewList m_Views;
    SFogRecord m_Fog;
    CVector3 m_vExtents = {25000.0f, 100000.0f, 25000.0f};
    float m_fLastUpdateTime = -1.0f;
    float m_fObjectFarRange = 30000.0f;
    // The main pass's copy of the current camera's frustum with the object far plane.
    CViewFrustum m_CullingFrustum;
    float m_fObjectNearRange = 20000.0f;
    float m_fPhysicsStep = 0.1f;
    int32_t m_iNextObjectId = 0;
    int32_t m_iVisitStamp = 1;  // one per portal walk and portal test
    std::string m_sModuleFolder;
    // The native that made the level ("GameObject.LoadModule") and its Java caller; empty when it
    // was made outside Java.
    std::string m_sMadeBy;
    std::string m_sMadeFrom;
    float m_afTimings[TimingCount] = {};
    CConsoleVariable m_aTimingVariables[TimingCount];
    bool m_bUpdating = false;
    CTimeHandlerList m_TimeHandlers;
    CRenderLevel m_RenderLevel;
    CAlphaTris* m_pAlphaTris = nullptr;
    // The blob shadows' receiver triangles (reused every frame) and receiver candidates.
    CCollisionQueryLists m_BlobQuery;
    CPagedArray<CControlObject*> m_aObjectScratch {10};

    // The natives of Module and the level natives of GameObject (LevelNatives.cpp).
    static void JAVA_LoadTerrain(JNIEnv* env, jobject self, jstring fileName, float scale);
    static void JAVA_LoadTrees(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_LoadWater(JNIEnv* env, jobject self, jstring fileName, float height);
    static void JAVA_SetWaterLevel(JNIEnv* env, jobject self, float height);
    static float JAVA_GetWaterLevel(JNIEnv* env, jobject self);
    static void JAVA_InitGrid(JNIEnv* env, jobject self, float x, float y, float z);
    static void JAVA_InitGridSized(JNIEnv* env, jobject self, float cellSizeX, float cellSizeZ, float x1, float x2,
                                   float y1, float y2, float z1, float z2);
    static void JAVA_Terrain_EnableHorizon(JNIEnv* env, jobject self, uint8_t on);
    static uint8_t JAVA_Terrain_IsHorizonEnabled(JNIEnv* env, jobject self);
    static void JAVA_SetTreesLODSelectionFactor(JNIEnv* env, jobject self, float factor);
    static void JAVA_SetTreesVisibilityRange(JNIEnv* env, jobject self, float range);
    static void JAVA_SkyLoad(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_SkySetColor(JNIEnv* env, jobject self, float r, float g, float b);
    static jobject JAVA_SkyGetColor(JNIEnv* env, jobject self);
    static void JAVA_SkySetSunDir(JNIEnv* env, jobject self, float x, float y, float z);
    static jobject JAVA_SkyGetSunDir(JNIEnv* env, jobject self);
    static void JAVA_SkySetSunOpaque(JNIEnv* env, jobject self, float opacity);
    static void JAVA_SkySetLightTexture(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_SkySetBlinding(JNIEnv* env, jobject self, uint8_t on);
    static void JAVA_FogSetColor(JNIEnv* env, jobject self, float r, float g, float b);
    static jobject JAVA_FogGetColor(JNIEnv* env, jobject self);
    static void JAVA_SetBackgroundColor(JNIEnv* env, jobject self, float r, float g, float b);
    static void JAVA_FogSetFar(JNIEnv* env, jobject self, float distance);
    // Switches the fog on (linear, unless the record says exponential squared) or off: a level
    // made from Java has none until then, as its record starts off.
    static void JAVA_FogEnable(JNIEnv* env, jobject self, uint8_t on);
    static float JAVA_FogGetFar(JNIEnv* env, jobject self);
    static void JAVA_FogSetNear(JNIEnv* env, jobject self, float distance);
    static float JAVA_FogGetNear(JNIEnv* env, jobject self);
    static void JAVA_Activate(JNIEnv* env, jobject self);
    static void JAVA_Deactivate(JNIEnv* env, jobject self);
    static void JAVA_ActivateCamera(JNIEnv* env, jobject self, jobject cameraObject);
    static jobject JAVA_GetActiveCamera(JNIEnv* env, jobject self);
    static void JAVA_AddControlObject(JNIEnv* env, jobject self, jobject object);
    static void JAVA_RemoveControlObject(JNIEnv* env, jobject self, jobject object);
    static void JAVA_ActivateOnModule(JNIEnv* env, jobject self);
    static void JAVA_DeactivateOnModule(JNIEnv* env, jobject self);
    static void JAVA_AcquireObjectModule(JNIEnv* env, jobject self, jobject other);
    static void JAVA_AddSprite(JNIEnv* env, jobject self, jobject sprite);
    static void JAVA_RemoveSprite(JNIEnv* env, jobject self, jobject sprite);
    static void JAVA_InitFXSystem(JNIEnv* env, jobject self);
    static void JAVA_SetObjectsVisibilityRange(JNIEnv* env, jobject self, float nearRange, float farRange);
    static void JAVA_SetExtents(JNIEnv* env, jobject self, jobject extents);
    static jobject JAVA_GetExtents(JNIEnv* env, jobject self);
    static void JAVA_SetPhUpdateGranularity(JNIEnv* env, jobject self, float step);
    static void JAVA_SetPathMap(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_SavePathMap(JNIEnv* env, jobject self, jstring fileName);
    static int32_t JAVA_LoadStamp(JNIEnv* env, jobject self, jstring fileName);
    static uint8_t JAVA_IsOverlapped(JNIEnv* env, jobject self, jobject position, int32_t stamp);
    static void JAVA_PutStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp);
    static void JAVA_RemoveStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp);
    static void JAVA_CallEnterHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot);
    static void JAVA_CallLeaveHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot);
};
