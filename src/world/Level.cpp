/*
 * Keeps a level together: it owns the landscape parts, lights, water, path finder and track
 * cameras, and holds the objects that live in it. Control objects sit in a grid or in the
 * out-of-grid list, and plain game objects in the frame list; the object model reaches these
 * through hooks that the constructor installs. Activation lists the level with the world host and
 * then tells its objects, and deactivation goes the opposite way. Handlers may run Java code that
 * makes or deletes objects, so walks that call them go by handle, and the object lists tolerate
 * removal during a walk.
 */
#include "world/Level.h"

#include "core/Log.h"
#include "fx/FX.h"
#include "input/Input.h"
#include "landscape/Landscape.h"
#include "net/Net.h"
#include "physics/Physics.h"
#include "platform/HandleTable.h"
#include "render/LightList.h"
#include "render/Render.h"
#include "script/ScriptNatives.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/ObjectPass.h"
#include "world/TrackCamera.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace
{
// The order must match the timing indices of CLevel, since the constructor pairs TimingNames[i]
// with m_afTimings[i].
constexpr const char* TimingNames[CLevel::TimingCount] = {
    "AllFrame", "ReplGet", "JavaOnFrame", "Update", "UpdatePhysics", "JavaPostUpdate", "Repl", "TimeHandlers",
};

CLevel* CurrentLevel()
{
    const CWorldHost* host = CWorldHost::Instance();
    return host ? host->GetCurrentModule() : nullptr;
}

// With no current level nothing is toggled, and the command still reports that it is done.
int32_t ToggleCurrentSwitch(int which)
{
    if (CLevel* level = CurrentLevel())
        level->ToggleRenderSwitch(which);
    return ConsoleCommandDone;
}

// Effects have one switch for all levels, unlike the render switches, which belong to each level.
int32_t CommandToggleFX(std::span<const CConsoleParam>)
{
    CLevel::EffectsOn() = !CLevel::EffectsOn();
    return ConsoleCommandDone;
}

// Two things flip together: whether trees block movement, which is shared by all levels, and
// whether the current level draws them. Without a current level only the first one changes.
int32_t CommandToggleTrees(std::span<const CConsoleParam>)
{
    BlockMoveSwitches().m_bTrees = !BlockMoveSwitches().m_bTrees;
    return ToggleCurrentSwitch(CLevel::RenderTrees);
}

int32_t CommandToggleWater(std::span<const CConsoleParam>)
{
    return ToggleCurrentSwitch(CLevel::RenderWater);
}

int32_t CommandToggleGrass(std::span<const CConsoleParam>)
{
    return ToggleCurrentSwitch(CLevel::RenderGrass);
}

int32_t CommandToggleTerrain(std::span<const CConsoleParam>)
{
    return ToggleCurrentSwitch(CLevel::RenderTerrain);
}

int32_t CommandPathFinderVisualisation(std::span<const CConsoleParam> params)
{
    if (params.size() != 1 || params[0].m_eType != EConsoleType::Int)
        return ConsoleInvalidParameter;
    const float value = params[0].ToFloat();
    // The on/off switch is shared by all path finders, while the value itself goes only to the
    // current level's path finder, if it has one. A value of 0 turns the display off.
    CPathFinder::DisplayOn() = int32_t(value) != 0;
    if (CLevel* level = CurrentLevel(); level && level->GetPathFinder())
        level->GetPathFinder()->SetDisplayValue(value);
    return ConsoleCommandDone;
}

int32_t CommandPhysicsVisualisation(std::span<const CConsoleParam> params)
{
    if (params.size() != 1 || params[0].m_eType != EConsoleType::Int)
        return ConsoleInvalidParameter;
    PhysicsDebugDrawingOn() = int32_t(params[0].ToFloat()) != 0;
    return ConsoleCommandDone;
}

int32_t CommandFXVisualisation(std::span<const CConsoleParam> params)
{
    if (params.size() != 1 || params[0].m_eType != EConsoleType::Int)
        return ConsoleInvalidParameter;
    CFXManager::DebugDrawingOn() = int32_t(params[0].ToFloat()) != 0;
    return ConsoleCommandDone;
}

// The object model reaches the levels through these.
void RemoveFromFrameListsHook(CGSObject* level, CGSObject* object)
{
    // The level arrives as a plain object, so its kind is tested before the cast; the other hooks
    // do the same.
    if (level->IsKindOf(EngineTypeModule))
        static_cast<CLevel*>(level)->RemoveFromFrameLists(object);
}

void AddFrameObjectHook(CGSObject* level, CGSObject* object)
{
    if (level->IsKindOf(EngineTypeModule))
        static_cast<CLevel*>(level)->AddFrameObject(object);
}

// Goes through ActivateObject and not straight to the grid, so that the object also leaves the
// out-of-grid list.
void GridInsertHook(CGSObject* level, CGSObject* object)
{
    if (level->IsKindOf(EngineTypeModule) && object->IsKindOf(EngineTypeControlObject))
        static_cast<CLevel*>(level)->ActivateObject(object);
}

// The level is not needed: the removal is static and works from the object alone.
void GridRemoveHook(CGSObject*, CGSObject* object)
{
    if (object->IsKindOf(EngineTypeControlObject))
        CObjectGrid::Remove(static_cast<CControlObject*>(object));
}

CGSObject* CurrentLevelHook()
{
    return CurrentLevel();
}

// The handles of the live Java-peered objects of a level: Java handlers called for them may make
// or delete objects, so they are resolved again one by one.
std::vector<int32_t> ObjectHandlesOf(const CLevel* level)
{
    // The level itself is left out, so a handler called for its objects does not reach the level
    // as one of them.
    std::vector<int32_t> handles;
    if (CScriptManager* manager = CScriptManager::Instance())
        for (CGSObject* object : manager->GetLivePeers())
            if (object != level && object->GetLevel() == level)
                handles.push_back(object->GetHandle());
    return handles;
}
}  // namespace

// --- Object lists that change while they are walked -----------------------------------------------

bool CLevelObjectList::Append(CGSObject* object)
{
    // Null and duplicates are refused, so an object stands in the list at most once and a single
    // Remove is enough.
    if (!object || Contains(object))
        return false;
    m_aObjects.push_back(object);
    return true;
}

bool CLevelObjectList::Remove(CGSObject* object)
{
    auto entry = std::find(m_aObjects.begin(), m_aObjects.end(), object);
    // The test for null matters because a search for null would find a hole left by an earlier
    // removal.
    if (!object || entry == m_aObjects.end())
        return false;
    // During a walk the entry is only blanked, so the positions of the others do not shift under
    // the walker. Outside a walk it is erased at once.
    if (m_iWalks > 0)
    {
        *entry = nullptr;
        m_bHoles = true;
    }
    else
        m_aObjects.erase(entry);
    return true;
}

bool CLevelObjectList::Contains(const CGSObject* object) const
{
    return object && std::find(m_aObjects.begin(), m_aObjects.end(), object) != m_aObjects.end();
}

size_t CLevelObjectList::Count() const
{
    // Holes are not counted: a list of A, null, B has a count of 2.
    return size_t(std::count_if(m_aObjects.begin(), m_aObjects.end(), [](CGSObject* object) { return object; }));
}

void CLevelObjectList::CloseHoles()
{
    // This moves entries, so it must run only when no walk is in progress.
    std::erase(m_aObjects, nullptr);
    m_bHoles = false;
}

// --- Construction and destruction ----------------------------------------------------------------

CLevel::CLevel(CScriptClass* classRecord)
    : CGSObject(classRecord), m_Grid(WorldNodePool()), m_SpriteDisplay(this)
{
    m_iTypeId = EngineTypeModule;
    // The hooks are plain function pointers shared by all levels, so installing them again for a
    // second level changes nothing.
    InstallObjectModelHooks();
    m_Views.Init(this);
    ApplyFog(m_Fog);

    const CWorldHost* host = CWorldHost::Instance();
    const std::string loadingPath = host ? host->GetLoadingPath() : "";
    // Takes the folder part of the path of the file being loaded: "levels/a/b.mod" gives
    // "levels/a/". A backslash is looked for only when there is no forward slash, and without
    // either the folder is left unset.
    size_t separator = loadingPath.rfind('/');
    if (separator == std::string::npos)
        separator = loadingPath.rfind('\\');
    if (separator != std::string::npos)
        m_sModuleFolder = loadingPath.substr(0, separator) + "/";

    m_pLights = std::make_unique<CLightList>();
    MakeReplicationManager();
    m_pAlphaTris = CreateAlphaTris();
    m_RenderLevel.m_sDataFolder = m_sModuleFolder;
    m_RenderLevel.m_fObjectsNear = m_fObjectNearRange;
    m_RenderLevel.m_fObjectsFar = m_fObjectFarRange;
    // The render level only borrows the lights and the alpha triangles, so both are made before
    // this point and remain the level's to free.
    m_RenderLevel.m_pLights = m_pLights.get();
    m_RenderLevel.m_pAlphaTris = m_pAlphaTris;
    if (!host || !host->IsHostMode())
    {
        CConsole::Instance().SelectGroup("simulation");
        for (int i = 0; i < TimingCount; ++i)
            m_aTimingVariables[i].Watch(TimingNames[i], &m_afTimings[i], true, true);
    }
    RegisterConsoleCommands();
    m_pWater = std::make_unique<CWater>(this);
    m_pTrackCameras = std::make_unique<CTrackCameraSet>(this);
    // In host mode the level starts with one view of its own, already active and current.
    if (host && host->IsHostMode())
    {
        CView* view = m_Views.AddView(nullptr, 0, 0, 0, 0);
        m_Views.ActivateView(view);
        m_Views.SetCurrent(view);
    }
}

CLevel::~CLevel()
{
    CWorldHost* host = CWorldHost::Instance();
    if (host)
    {
        // Activated twice, listed twice: an entry left behind would be updated after the free.
        host->ForgetModule(this);
        // Nothing may keep naming a freed level as the one the console acts on.
        if (host->GetCurrentModule() == this)
            host->SetCurrentModule(nullptr);
    }
    // The landscape parts go before the objects, so the destructors that run below find these
    // pointers already null.
    m_pFXManager.reset();
    m_pTerrain.reset();
    m_pTrees.reset();
    m_pGrass.reset();
    m_pWater.reset();
    m_pSky.reset();
    m_pPathFinder.reset();

    // Every object of the level goes once: grid objects, then out-of-grid objects, then frame
    // objects, then any other object that names this level.
    CPooledList<CControlObject> gridObjects(WorldNodePool());
    // The objects are first gathered into a separate list, so that taking them out of the grid
    // does not disturb the walk.
    m_Grid.GatherAll(gridObjects);
    for (CControlObject* object : gridObjects)
        CObjectGrid::Remove(object);
    // Deepest first: a leaf leaves its parent at no cost, where a parent going first would
    // re-mark its whole subtree on the way out (a long chain would cost N * N).
    std::unordered_map<const CControlObject*, int> depthOf;
    std::vector<CControlObject*> doomed;
    std::vector<const CControlObject*> path;
    for (CControlObject* object : gridObjects)
    {
        doomed.push_back(object);
        path.clear();
        // Starting at -1 gives a root depth 0. For a chain R, A, B, starting at B collects B, A,
        // R, and going back over them sets R to 0, A to 1 and B to 2. Another child of A then
        // stops at A and gets 2 at once, so no ancestor is climbed twice.
        int depth = -1;
        for (const CControlObject* walk = object; walk; walk = walk->GetParent())
        {
            if (auto known = depthOf.find(walk); known != depthOf.end())
            {
                depth = known->second;
                break;
            }
            path.push_back(walk);
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            depthOf[*it] = ++depth;
    }
    // The greatest depth comes first, and objects of equal depth keep the order in which they were
    // gathered.
    std::stable_sort(doomed.begin(), doomed.end(),
                     [&](CControlObject* a, CControlObject* b) { return depthOf[a] > depthOf[b]; });
    for (CControlObject* object : doomed)
    {
        // The object is cut loose from the level first, so its destructor does not work on a level
        // that is half gone.
        object->SetLevel(nullptr);
        delete object;
    }
    // These lists may still hold pointers to the objects just deleted, so they are emptied before
    // anything else can read them.
    gridObjects.Clear();
    m_ActiveObjects.clear();
    m_SteppedObjects.clear();
    for (CLevelObjectList* list : {&m_OutOfGridObjects, &m_FrameObjects})
    {
        // Works on a copy with the list already empty, because a destructor may try to remove
        // entries. Holes in the copy are skipped.
        std::vector<CGSObject*> objects = list->Entries();
        list->Clear();
        for (CGSObject* object : objects)
            if (object)
            {
                object->SetLevel(nullptr);
                delete object;
            }
    }
    // Deleting one object may delete others of the list, so each handle is resolved just before
    // use and a dead one is passed over.
    for (int32_t handle : ObjectHandlesOf(this))
        if (CGSObject* object = EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject))
        {
            object->SetLevel(nullptr);
            delete object;
        }
    EndReplication();
    // The renderer reads nothing of a level that is gone; meshes its objects showed go too.
    if (CRenderLevel::GetCurrent() == &m_RenderLevel)
        CRenderLevel::SetCurrent(nullptr);
    DestroyAlphaTris(m_pAlphaTris);
    m_pAlphaTris = nullptr;
    // Comes after the objects are gone, since their meshes count as unused only then.
    PurgeUnusedMeshes();
    m_pTrackCameras.reset();
}

void CLevel::InstallObjectModelHooks()
{
    SScriptImports& imports = ScriptImports();
    imports.m_pfnRemoveFromFrameLists = &RemoveFromFrameListsHook;
    imports.m_pfnAddFrameObject = &AddFrameObjectHook;
    imports.m_pfnGridInsert = &GridInsertHook;
    imports.m_pfnGridRemove = &GridRemoveHook;
    imports.m_pfnGetCurrentLevel = &CurrentLevelHook;
}

void CLevel::RegisterConsoleCommands()
{
    // The commands act on the current level, so one registration serves every level: a level
    // made while another lives (a menu level and a game level) finds them there already.
    CConsole& console = CConsole::Instance();
    const auto registerOnce = [&console](ConsoleCommandHandler handler, const char* name,
                                         std::span<const CConsoleParam> params = {}) {
        // A name is registered again only when it is missing or leads to another handler.
        const CConsoleCommand* existing = console.FindCommand(name);
        if (!existing || existing->m_pHandler != handler)
            console.RegisterCommand(handler, name, params);
    };
    registerOnce(&CommandToggleFX, "ToggleFX");
    registerOnce(&CommandToggleTrees, "ToggleTrees");
    registerOnce(&CommandToggleWater, "ToggleWater");
    registerOnce(&CommandToggleGrass, "ToggleGrass");
    registerOnce(&CommandToggleTerrain, "ToggleTerrain");
    CConsoleParam number;
    number.m_eType = EConsoleType::Int;
    const CConsoleParam params[] = {number};
    registerOnce(&CommandPathFinderVisualisation, "PathFinderVisualisation", params);
    // A short second name for the same handler.
    registerOnce(&CommandPathFinderVisualisation, "pfv", params);
    registerOnce(&CommandPhysicsVisualisation, "PhysicsVisualisation", params);
    registerOnce(&CommandFXVisualisation, "FXVisualisation", params);
}

void CLevel::InitObject()
{
    CGSObject::InitObject();
    // A server's own player joins as connection 0; a network client joins its server now (the
    // call waits for the server's game time).
    if (m_pReplication && m_pReplication->IsServer())
        m_pReplication->CallOnHostJoinGame(0);
    if (CNetClient* client = CNetClient::Instance())
        client->ConnectToServer();
    // The path map is built from the terrain only when no path finder exists yet, so one that is
    // already there is kept as it is.
    if (m_pTerrain && !m_pPathFinder)
        GetOrCreatePathFinder()->BuildFromLevel(this);
}

bool& CLevel::EffectsOn()
{
    static bool on = true;
    return on;
}

void CLevel::ToggleRenderSwitch(int which)
{
    // An index outside the range is ignored.
    if (which >= 0 && which < RenderSwitchCount)
        m_abRenderSwitches[which] = !m_abRenderSwitches[which];
}

// --- Objects -------------------------------------------------------------------------------------

void CLevel::AddControlObject(CControlObject* object)
{
    if (!object)
        return;
    // The former level is read first, because SetLevel at the end overwrites it. The object must
    // leave that level's grid and lists before it enters this grid, or both levels would hold it.
    CGSObject* previous = object->GetLevel();
    if (previous && previous != this)
    {
        ConsolePrintf("[AddObject] Object already added to some other level - removing...\n");
        CObjectGrid::Remove(object);
        if (previous->IsKindOf(EngineTypeModule))
            static_cast<CLevel*>(previous)->RemoveFromFrameLists(object);
    }
    // An object is in the grid or in the out-of-grid list, not in both.
    m_OutOfGridObjects.Remove(object);
    m_Grid.Insert(object);
    object->SetLevel(this);
}

void CLevel::ActivateObject(CGSObject* object)
{
    if (!object)
        return;
    if (object->IsKindOf(EngineTypeControlObject))
    {
        m_OutOfGridObjects.Remove(object);
        m_Grid.Insert(static_cast<CControlObject*>(object));
    }
    else if (object->GetTypeId() == EngineTypeGameObject)
    {
        // Removing before adding moves an object that is already listed to the end. Objects that
        // are neither control objects nor exactly of the game object type are not listed at all.
        RemoveFromFrameLists(object);
        AddFrameObject(object);
    }
}

void CLevel::DeactivateObject(CGSObject* object)
{
    if (!object)
        return;
    if (object->IsKindOf(EngineTypeControlObject))
        CObjectGrid::Remove(static_cast<CControlObject*>(object));
    else if (object->GetTypeId() == EngineTypeGameObject)
        RemoveFromFrameLists(object);
}

void CLevel::RemoveControlObject(CControlObject* object)
{
    CObjectGrid::Remove(object);
}

void CLevel::AddOutOfGridObject(CControlObject* object)
{
    if (!object)
        return;
    // Leaves the grid first, for the same either-or rule. The object's level pointer is not set
    // here.
    CObjectGrid::Remove(object);
    m_OutOfGridObjects.Append(object);
}

void CLevel::RemoveOutOfGridObject(CControlObject* object)
{
    m_OutOfGridObjects.Remove(object);
}

void CLevel::AddFrameObject(CGSObject* object)
{
    m_FrameObjects.Append(object);
}

void CLevel::RemoveFromFrameLists(CGSObject* object)
{
    // The active objects hold nothing outside an update, and no object is freed during one.
    m_FrameObjects.Remove(object);
    m_OutOfGridObjects.Remove(object);
}

// --- Activation ----------------------------------------------------------------------------------

void CLevel::Activate()
{
    if (CWorldHost* host = CWorldHost::Instance())
        host->AddModule(this);
    // Handlers may delete the level itself. The scope holds deletions back, so this object remains
    // valid for the calls that follow.
    CDeferredDeleteScope scope;
    ActivateObjects();
    CallHandler(HandlerOnModuleActivate);
}

void CLevel::Deactivate()
{
    // Opened before the first handler, so the level still exists when it is taken from the host's
    // list.
    CDeferredDeleteScope scope;
    CallHandler(HandlerOnModuleDeactivate);
    DeactivateObjects();
    if (CWorldHost* host = CWorldHost::Instance())
        host->RemoveModule(this);
}

void CLevel::DetachAllSounds()
{
    CPooledList<CControlObject> objects(WorldNodePool());
    m_Grid.GatherAll(objects);
    for (CControlObject* object : objects)
        object->DetachAllSounds();
}

void CLevel::ActivateObjects()
{
    // The sprite display receives keys only while the level is active, and is taken off again in
    // DeactivateObjects.
    if (g_pInput)
        g_pInput->AddKeyReceiver(&m_SpriteDisplay);
    CallObjectsOfLevel(HandlerOnActivateModule);
}

void CLevel::DeactivateObjects()
{
    if (g_pInput)
        g_pInput->RemoveKeyReceiver(&m_SpriteDisplay);
    CallObjectsOfLevel(HandlerOnDeactivateModule);
}

void CLevel::CallObjectsOfLevel(int handlerId)
{
    // A handler that deletes the level ends the walk: its objects hear nothing more. A level
    // already on its way out (deactivated from its OnDestroy) still tells them.
    CDeferredDeleteScope scope;
    const bool going = IsDestroying();
    for (int32_t handle : ObjectHandlesOf(this))
    {
        // Stops only when the destruction began during this walk, not when it was already under
        // way at the start.
        if (!going && IsDestroying())
            break;
        if (CGSObject* object = EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject))
            object->CallHandler(handlerId);
    }
}

// --- Landscape and services ----------------------------------------------------------------------

void CLevel::LoadTrees(const char* fileName)
{
    // The new trees are built before the old ones are freed, as the assignment comes after
    // construction.
    m_pTrees = std::make_unique<CTrees>(this, fileName);
    m_bTreesFromEmptyChunk = false;
}

void CLevel::LoadSky(const char* fileName)
{
    m_pSky = std::make_unique<CSky>(fileName);
    m_bSkyFromEmptyChunk = false;
}

CTrees* CLevel::GetOrCreateTrees()
{
    if (!m_pTrees)
        m_pTrees = std::make_unique<CTrees>(this);
    return m_pTrees.get();
}

CSky* CLevel::GetOrCreateSky()
{
    if (!m_pSky)
        m_pSky = std::make_unique<CSky>();
    return m_pSky.get();
}

void CLevel::GetGridExtent(float& x, float& z) const
{
    // Measures between the first and the last cell, so one less than the cell count: 65 cells of
    // size 10 give 640.
    x = float(m_Grid.GetCellsX() - 1) * m_Grid.GetCellSizeX();
    z = float(m_Grid.GetCellsZ() - 1) * m_Grid.GetCellSizeZ();
}

CWaterView* CLevel::GetCurrentWaterView()
{
    CView* view = m_Views.GetCurrent();
    return view ? &view->m_Water : nullptr;
}

void CLevel::RebuildGrass()
{
    m_pGrass = std::make_unique<CGrassField>();
    // Receives null when the level has no trees.
    m_pGrass->BuildFromTrees(m_pTrees.get());
}

void CLevel::DeleteGrass()
{
    m_pGrass.reset();
}

void CLevel::RefreshWater()
{
    const CWorldHost* host = CWorldHost::Instance();
    // Without a world host the quality counts as not low.
    RefreshWater(host && host->IsWaterQualityLow());
}

void CLevel::RefreshWater(bool lowQuality)
{
    if (!m_pWater)
        return;
    // The quality is set first, so that the render mode is chosen with the new value.
    m_pWater->SetLowQuality(lowQuality);
    m_pWater->SelectRenderMode();
}

CPathFinder* CLevel::GetOrCreatePathFinder()
{
    if (!m_pPathFinder)
        m_pPathFinder = std::make_unique<CPathFinder>();
    return m_pPathFinder.get();
}

void CLevel::SetTerrain(CTerrain* terrain)
{
    // The level takes ownership and frees the terrain it held. Null just removes it, and the
    // pointer must not be the one already held, which would be freed here.
    m_pTerrain.reset(terrain);
}

void CLevel::SetTrees(CTrees* trees)
{
    m_pTrees.reset(trees);
    m_bTreesFromEmptyChunk = false;
}

// --- Fog and settings ----------------------------------------------------------------------------

void CLevel::ApplyFog(const SFogRecord& record)
{
    SetFogDensity(record.m_fDensity);
    SetFogStart(record.m_fStart);
    SetFogEnd(record.m_fEnd);
    // Fog needs both bit 1 and bit 8. Flags 9 give linear fog (9 & 7 is 1), 11 give exponential
    // squared (11 & 7 is 3), and 13 turn fog on but leave the mode alone; 8 by itself turns it
    // off. Distances, density and colour are set in every case.
    if ((record.m_iFlags & 9) == 9)
    {
        RefreshFog();
        // Modes other than linear and exponential squared are not defined: the mode stays.
        switch (record.m_iFlags & 7)
        {
        case 1:
            SetFogMode(eFogLinear);
            break;
        case 3:
            SetFogMode(eFogExp2);
            break;
        default:
            break;
        }
    }
    else
        ForceFogOff();
    SetFogColor(record.m_fRed, record.m_fGreen, record.m_fBlue);
}

void CLevel::SetFogRecord(const SFogRecord& record)
{
    m_Fog = record;
    ApplyFog(m_Fog);
}

void CLevel::SetPhysicsStep(float step)
{
    // Zero, negative and NaN steps fail this test, and the former step stays.
    if (step > 0.0f)
        m_fPhysicsStep = step;
}

void CLevel::SetObjectsVisibilityRange(float nearRange, float farRange)
{
    // NaN and negative ranges become 0. The near range is then held to the far one, so 50 and 20
    // end as 20 and 20.
    auto sane = [](float value) { return std::isnan(value) || value < 0.0f ? 0.0f : value; };
    nearRange = sane(nearRange);
    farRange = sane(farRange);
    m_fObjectNearRange = std::min(nearRange, farRange);
    m_fObjectFarRange = farRange;
    // The render level keeps its own copies, which must follow each change.
    m_RenderLevel.m_fObjectsNear = m_fObjectNearRange;
    m_RenderLevel.m_fObjectsFar = m_fObjectFarRange;
}
