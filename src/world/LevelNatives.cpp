// The natives and handlers of the Java Module, and the level natives of GameObject.
#include "world/Level.h"

#include "core/Log.h"
#include "landscape/Landscape.h"
#include "physics/Physics.h"
#include "render/Render.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/NativeSupport.h"
#include "world/TrackCamera.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>

using namespace WorldNatives;

namespace
{
// The level behind a Module's Java object. The natives test the result and fall back to doing
// nothing, or to a neutral return value, when it is null.
CLevel* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CLevel>(env, self, EngineTypeModule);
}

// The level of a GameObject: the object itself when it is a level, else the level it lives in.
CLevel* LevelOf(CGSObject* object)
{
    // A null object gives null, so callers can pass the result of GetNativeObject straight in. The
    // kind is checked before the cast, because GetLevel returns a plain CGSObject.
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level) : nullptr;
}

CControlObject* ControlArgument(JNIEnv* env, jobject object)
{
    // Converts the first Java argument to a control object. Callers look up the level first and
    // skip this when there is none, so the argument is then not examined.
    return NativeArgument<CControlObject>(env, object, EngineTypeControlObject, 1);
}

// Takes two values per axis in either order and sorts them, so the minimum corner never lies above
// the maximum for ordinary numbers. For example, x1 = 500 and x2 = -200 give a box from -200 to
// 500 in x.
CBox BoxBetween(float x1, float x2, float y1, float y2, float z1, float z2)
{
    return {{std::min(x1, x2), std::min(y1, y2), std::min(z1, z2)},
            {std::max(x1, x2), std::max(y1, y2), std::max(z1, z2)}};
}
}  // namespace

// --- Landscape -----------------------------------------------------------------------------------

void CLevel::JAVA_LoadTerrain(JNIEnv* env, jobject self, jstring fileName, float)
{
    // The terrain comes from the level file; the name is read and goes no further.
    if (Self(env, self))
        PathOf(env, fileName);
}

// Natives of this kind share one shape: find the level, convert the path with PathOf, and pass it
// on. The temporary string lives until the end of the full expression, so the callee must copy the
// text if it wants to keep it.
void CLevel::JAVA_LoadTrees(JNIEnv* env, jobject self, jstring fileName)
{
    if (CLevel* level = Self(env, self))
        level->LoadTrees(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_LoadWater(JNIEnv* env, jobject self, jstring, float)
{
    if (Self(env, self))
        ConsolePrintf("[CLevel::LoadWater] Obsolete function - set water with the edytor\n");
}

void CLevel::JAVA_SetWaterLevel(JNIEnv* env, jobject self, float)
{
    if (Self(env, self))
        ConsolePrintf("[SetWaterLevel] WARNING: Obsolete function!\n");
}

float CLevel::JAVA_GetWaterLevel(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    // A height of -1 stands for no level or no water. The registration gives the same value with
    // RefusedWith, so a refused call looks no different to the script.
    return level && level->m_pWater ? level->m_pWater->GetHeight() : -1.0f;
}

// A grid Java asks for; one the grid refuses is refused as the native's call, naming the caller.
void CLevel::InitGridFromJava(float cellSizeX, float cellSizeZ, const CBox& bounds)
{
    // The check runs before Build, so a refused request leaves the present grid as it was. An
    // empty string means that nothing stands against building.
    const std::string refusal = CObjectGrid::WhyNotBuilt(cellSizeX, cellSizeZ, bounds);
    if (!refusal.empty())
        RefuseNativeCall("%s", refusal.c_str());
    else
        m_Grid.Build(cellSizeX, cellSizeZ, bounds);
}

void CLevel::JAVA_InitGrid(JNIEnv* env, jobject self, float x, float y, float z)
{
    // One corner is the origin and each coordinate may be negative. A call with (-8000, 500, 6000)
    // gives x from -8000 to 0, y from 0 to 500 and z from 0 to 6000, in cells of 2000 by 2000.
    if (CLevel* level = Self(env, self))
        level->InitGridFromJava(2000.0f, 2000.0f, BoxBetween(0.0f, x, 0.0f, y, 0.0f, z));
}

void CLevel::JAVA_InitGridSized(JNIEnv* env, jobject self, float cellSizeX, float cellSizeZ, float x1, float x2,
                                float y1, float y2, float z1, float z2)
{
    // The bounds arrive as pairs for each axis, not as two corners, which is the order BoxBetween
    // takes.
    if (CLevel* level = Self(env, self))
        level->InitGridFromJava(cellSizeX, cellSizeZ, BoxBetween(x1, x2, y1, y2, z1, z2));
}

void CLevel::JAVA_SkyLoad(JNIEnv* env, jobject self, jstring fileName)
{
    if (CLevel* level = Self(env, self))
        level->LoadSky(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SkySetColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    CLevel* level = Self(env, self);
    // The sky is optional, so these setters do nothing without one. A colour set before the sky is
    // loaded is not kept for it.
    if (level && level->m_pSky)
        level->m_pSky->SetColor(r, g, b);
}

jobject CLevel::JAVA_SkyGetColor(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    return level && level->m_pSky ? NewVector(level->m_pSky->GetColor()) : nullptr;
}

void CLevel::JAVA_SkySetSunDir(JNIEnv* env, jobject self, float x, float y, float z)
{
    CLevel* level = Self(env, self);
    // Having a sky is not enough here: the sun is a separate part of it, and the direction is
    // dropped when there is none.
    if (level && level->m_pSky && level->m_pSky->HasSun())
        level->m_pSky->SetSunDirection({x, y, z});
}

jobject CLevel::JAVA_SkyGetSunDir(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    if (!level || !level->m_pSky)
        return nullptr;
    // The script can tell two cases apart. Null means no level or no sky, while a zero vector
    // means a sky without a sun, so it must not be taken for a usable direction.
    return NewVector(level->m_pSky->HasSun() ? level->m_pSky->GetSunDirection() : CVector3 {0.0f, 0.0f, 0.0f});
}

void CLevel::JAVA_SkySetSunOpaque(JNIEnv* env, jobject self, float opacity)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pSky && level->m_pSky->HasSun())
        level->m_pSky->SetSunOpacity(opacity);
}

void CLevel::JAVA_SkySetLightTexture(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    // The test for a sun is not made at this point, unlike in the direction and opacity setters;
    // the call goes to the sky whether it has one or not.
    if (level && level->m_pSky)
        level->m_pSky->SetLightTexture(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SkySetBlinding(JNIEnv* env, jobject self, uint8_t on)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pSky)
        level->m_pSky->SetBlinding(on != 0);
}

// --- Terrain and trees ---------------------------------------------------------------------------

void CLevel::JAVA_Terrain_EnableHorizon(JNIEnv* env, jobject self, uint8_t on)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pTerrain)
        level->m_pTerrain->EnableHorizon(on != 0);
}

uint8_t CLevel::JAVA_Terrain_IsHorizonEnabled(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    // The tests run left to right, so a level without terrain answers false before the terrain is
    // touched.
    return level && level->m_pTerrain && level->m_pTerrain->IsHorizonEnabled();
}

void CLevel::JAVA_SetTreesLODSelectionFactor(JNIEnv* env, jobject self, float factor)
{
    CLevel* level = Self(env, self);
    // The factor is stored in the tree object, not in the level, so a call made before the level
    // has trees has no effect later.
    if (level && level->m_pTrees)
        level->m_pTrees->SetLODFactor(factor);
}

void CLevel::JAVA_SetTreesVisibilityRange(JNIEnv* env, jobject self, float range)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pTrees)
        level->m_pTrees->SetVisibilityRange(range);
}

// --- Fog and background --------------------------------------------------------------------------

void CLevel::JAVA_FogSetColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    CLevel* level = Self(env, self);
    if (!level)
        return;
    // The level's record and the renderer are both updated, so the colour shows at once and is
    // also what FogGetColor returns and SaveData writes.
    level->m_Fog.m_fRed = r;
    level->m_Fog.m_fGreen = g;
    level->m_Fog.m_fBlue = b;
    SetFogColor(r, g, b);
}

void CLevel::JAVA_FogEnable(JNIEnv* env, jobject self, uint8_t on)
{
    CLevel* level = Self(env, self);
    if (!level)
        return;
    // Bit 8 is the on switch and the low three bits are the mode. Switching on turns mode 3 into
    // 11 (8 + 3) and every other mode into 9 (8 + 1). Switching off clears bit 8 alone, so 11
    // becomes 3 and a later switch on gives 11 again.
    int32_t& flags = level->m_Fog.m_iFlags;
    if (on)
        flags = (flags & 7) == 3 ? 11 : 9;
    else
        flags &= ~8;
    // The whole record is applied, so near, far and colour values set while the fog was off take
    // effect together with the flags.
    level->ApplyFog(level->m_Fog);
}

jobject CLevel::JAVA_FogGetColor(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    // These three fields also hold the background colour, so after SetBackgroundColor this returns
    // the colour given there.
    return level ? NewVector({level->m_Fog.m_fRed, level->m_Fog.m_fGreen, level->m_Fog.m_fBlue}) : nullptr;
}

void CLevel::JAVA_SetBackgroundColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    // The GL state follows when a view is next drawn.
    if (CLevel* level = Self(env, self))
    {
        // Writes the same fields as FogSetColor but leaves the renderer alone, so fog and
        // background cannot have different colours.
        level->m_Fog.m_fRed = r;
        level->m_Fog.m_fGreen = g;
        level->m_Fog.m_fBlue = b;
    }
}

void CLevel::JAVA_FogSetFar(JNIEnv* env, jobject self, float distance)
{
    if (CLevel* level = Self(env, self))
    {
        // The stored distance is what FogGetFar returns and SaveData writes. On loading, the same
        // value also becomes the far distance of the current view's camera, which this setter does
        // not touch.
        level->m_Fog.m_fEnd = distance;
        SetFogEnd(distance);
    }
}

float CLevel::JAVA_FogGetFar(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    // A return of 0 can mean no level as well as a fog end set to 0.
    return level ? level->m_Fog.m_fEnd : 0.0f;
}

void CLevel::JAVA_FogSetNear(JNIEnv* env, jobject self, float distance)
{
    if (CLevel* level = Self(env, self))
    {
        // The distance is not compared with m_fEnd, so a script that moves both is responsible for
        // keeping start below end.
        level->m_Fog.m_fStart = distance;
        SetFogStart(distance);
    }
}

float CLevel::JAVA_FogGetNear(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    return level ? level->m_Fog.m_fStart : 0.0f;
}

// --- Activation, cameras, objects ----------------------------------------------------------------

void CLevel::JAVA_Activate(JNIEnv* env, jobject self)
{
    if (CLevel* level = Self(env, self))
        level->Activate();
}

void CLevel::JAVA_Deactivate(JNIEnv* env, jobject self)
{
    if (CLevel* level = Self(env, self))
        level->Deactivate();
}

// Shows a camera over the whole video area. A view that already fills it is removed first, then a
// new view is added, put at the bottom and activated, and made the listener if it is still there.
// Views of other sizes stay as they are.
void CLevel::JAVA_ActivateCamera(JNIEnv* env, jobject self, jobject cameraObject)
{
    ConsolePrintf("[ActivateCamera] WARNING: Obsolete method - use viewports instead!\n");
    CLevel* level = Self(env, self);
    // Both the level and the camera are required, and nothing is changed when either is null.
    CCamera* camera = NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1);
    if (!level || !camera)
        return;
    // A track camera stands at the first frame of its flight.
    if (camera->GetTypeId() == EngineTypeTrackCamera)
        static_cast<CTrackCamera*>(camera)->EvaluateAt(0.0f);
    const CWorldHost* host = CWorldHost::Instance();
    // Without a host the size is 0 by 0, and the new view is created with that size.
    const int width = host ? host->GetVideoWidth() : 0;
    const int height = host ? host->GetVideoHeight() : 0;
    // The handlers below may remove views, delete the camera or this level: what they delete
    // waits for the scope, a view they remove is found again by handle, and a camera or level
    // deleted ends the call.
    CDeferredDeleteScope deferDeletes;
    CViewList& views = level->m_Views;
    // Finds the first active view in list order. A null result means that there is nothing to
    // replace.
    CView* first = views.GetFirst();
    while (first && !first->IsActive())
        first = first->GetNext();
    // Only a view that starts at (0, 0) and has exactly the video size is replaced. With a video
    // of 800 by 600, an active view of 800 by 300 is left in place and the new one is added beside
    // it.
    if (first && first->GetX() == 0 && first->GetY() == 0 && first->GetWidth() == width && first->GetHeight() == height)
    {
        // The handle is taken before DeactivateView, because handlers run by that call may remove
        // the view and leave the pointer stale. FindView then tells whether there is still
        // something to remove.
        const int32_t firstHandle = first->GetHandle();
        views.DeactivateView(first);
        if (CView* still = views.FindView(firstHandle))
            views.RemoveView(still, true);
    }
    // The test stands between the two halves because deactivating and removing the old view may
    // have run handlers. After it, the camera and the level's view list are used again.
    if (level->IsDestroying() || camera->IsDestroying())
        return;
    CView* view = views.AddView(camera, 0, 0, width, height);
    // The handle is saved for the same reason as above: ActivateView can run handlers that remove
    // the new view, and SetListener must then be skipped.
    const int32_t handle = view->GetHandle();
    views.MoveToBottom(view);
    views.ActivateView(view);
    if (CView* still = views.FindView(handle))
        still->SetListener(true);
}

jobject CLevel::JAVA_GetActiveCamera(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    if (!level)
        return nullptr;
    // The first active view's camera, without making that view current.
    for (CView* view = level->m_Views.GetFirst(); view; view = view->GetNext())
        if (view->IsActive())
        {
            CCamera* camera = view->GetCamera();
            // The script gets a local JNI reference of its own, which the Java side releases when
            // the native returns. An active view without a camera ends the search with null; later
            // views are not tried.
            return camera ? env->NewLocalRef(camera->GetPeer()) : nullptr;
        }
    return nullptr;
}

void CLevel::JAVA_AddControlObject(JNIEnv* env, jobject self, jobject object)
{
    CLevel* level = Self(env, self);
    // The conditional keeps the argument from being converted when there is no level. A null
    // object after conversion ends the call quietly here.
    if (CControlObject* controlObject = level ? ControlArgument(env, object) : nullptr)
        level->AddControlObject(controlObject);
}

void CLevel::JAVA_RemoveControlObject(JNIEnv* env, jobject self, jobject object)
{
    CLevel* level = Self(env, self);
    if (CControlObject* controlObject = level ? ControlArgument(env, object) : nullptr)
        level->RemoveControlObject(controlObject);
}

void CLevel::JAVA_ActivateOnModule(JNIEnv* env, jobject self)
{
    // Self may be any GameObject, so it is fetched as CGSObject and the level is looked up from
    // it. Self() would look for a Module and does not fit the natives registered on GameObject.
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    // An object that belongs to no level is left alone, as LevelOf then returns null.
    if (CLevel* level = LevelOf(object))
        level->ActivateObject(object);
}

void CLevel::JAVA_DeactivateOnModule(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    if (CLevel* level = LevelOf(object))
        level->DeactivateObject(object);
}

void CLevel::JAVA_AcquireObjectModule(JNIEnv* env, jobject self, jobject other)
{
    // The level comes from self and is given to the argument, not the other way round:
    // a.AcquireObjectModule(b) puts b into a's level. Nothing changes when a has no level.
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    if (CGSObject* object = level ? NativeArgument<CGSObject>(env, other, EngineTypeGameObject, 1) : nullptr)
        object->SetLevel(level);
}

void CLevel::JAVA_AddSprite(JNIEnv* env, jobject self, jobject sprite)
{
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    // The sprite goes to the display of the level that self belongs to; the sprite's own level is
    // not consulted.
    if (Sprite* object = level ? NativeArgument<Sprite>(env, sprite, EngineTypeSprite, 1) : nullptr)
        level->m_SpriteDisplay.AddSprite(object);
}

void CLevel::JAVA_RemoveSprite(JNIEnv* env, jobject self, jobject sprite)
{
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    if (Sprite* object = level ? NativeArgument<Sprite>(env, sprite, EngineTypeSprite, 1) : nullptr)
        level->m_SpriteDisplay.RemoveSprite(object);
}

void CLevel::JAVA_InitFXSystem(JNIEnv* env, jobject self)
{
    // The result of InitFXSystem is dropped, so a script that calls twice gets the console line
    // and no other sign.
    if (CLevel* level = Self(env, self))
        level->InitFXSystem();
}

void CLevel::JAVA_SetObjectsVisibilityRange(JNIEnv* env, jobject self, float nearRange, float farRange)
{
    // Registered on GameObject, so a script can call it on any object, but it changes the range
    // for the whole level and not for that object alone.
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->SetObjectsVisibilityRange(nearRange, farRange);
}

void CLevel::JAVA_SetExtents(JNIEnv* env, jobject self, jobject extents)
{
    // The vector holds half-extents, so 25000 in x reaches from 25000 below the camera to 25000
    // above it.
    if (CLevel* level = Self(env, self))
        level->m_vExtents = VectorOf(extents);
}

jobject CLevel::JAVA_GetExtents(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    // NewVector makes a new Java object from the values, so changing the result does not change
    // the level; the script has to pass it to SetExtents.
    return level ? NewVector(level->m_vExtents) : nullptr;
}

void CLevel::JAVA_SetPhUpdateGranularity(JNIEnv* env, jobject self, float step)
{
    if (CLevel* level = Self(env, self))
        level->SetPhysicsStep(step);
}

// --- Path finder ---------------------------------------------------------------------------------

void CLevel::JAVA_SetPathMap(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    if (!level)
        return;
    // Built over the terrain first (a level without terrain has no map to build), so that a
    // file that is missing or refused leaves that map.
    CPathFinder* finder = level->GetOrCreatePathFinder();
    finder->BuildFromLevel(level);
    finder->ReadFromFile(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SavePathMap(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    std::string error;
    // Having no finder is not reported, and nothing is written. A failed write is refused with the
    // text that WriteToFile put into error.
    if (level && level->m_pPathFinder && !level->m_pPathFinder->WriteToFile(PathOf(env, fileName).c_str(), &error))
        RefuseNativeCall("the path finding map is not written: %s", error.c_str());
}

int32_t CLevel::JAVA_LoadStamp(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    // The id returned here is what IsOverlapped, PutStamp and RemoveStamp take as their stamp
    // argument. -1 stands for a level without a path finder as well.
    return level && level->m_pPathFinder ? level->m_pPathFinder->LoadStamp(PathOf(env, fileName).c_str()) : -1;
}

uint8_t CLevel::JAVA_IsOverlapped(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    if (!level || !level->m_pPathFinder)
        return false;
    return level->m_pPathFinder->IsOverlapped(VectorOf(position), stamp);
}

void CLevel::JAVA_PutStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    // PutStamp and RemoveStamp share one call and differ in the last argument: false marks the
    // cells and true clears them. To undo a placement, the script must pass the same position and
    // stamp.
    if (level && level->m_pPathFinder)
        level->m_pPathFinder->PutStamp(VectorOf(position), stamp, false);
}

void CLevel::JAVA_RemoveStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pPathFinder)
        level->m_pPathFinder->PutStamp(VectorOf(position), stamp, true);
}

// --- Hot spots -----------------------------------------------------------------------------------

void CLevel::JAVA_CallEnterHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot)
{
    // The event is raised on the level and not on the object that calls. Actor and hot spot go
    // through as plain Java references, either of which may be null, so the script handler must
    // allow for that.
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->CallHandler(HandlerOnEnterHotSpot, actor, hotSpot);
}

void CLevel::JAVA_CallLeaveHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot)
{
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->CallHandler(HandlerOnLeaveHotSpot, actor, hotSpot);
}

// --- Registration --------------------------------------------------------------------------------

void CLevel::RegisterTreeNatives()
{
    // The signature strings follow JNI: (F)V takes one float and returns nothing. Each must match
    // the native's C++ parameters after env and self, and the Java declaration. The table is
    // static, so it outlives this call.
    static constexpr SNativeEntry Trees[] = {
        Native<&JAVA_SetTreesLODSelectionFactor>("SetTreesLODSelectionFactor", "(F)V",
                "Sets how soon the level's trees take coarser meshes and billboards (0.3 at first)"),
        Native<&JAVA_SetTreesVisibilityRange>("SetTreesVisibilityRange", "(F)V",
                "Sets the distance to which the level's trees are drawn (22000 at first)"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Trees);
}

void CLevel::RegisterTerrainNatives()
{
    // In JNI signatures Z is a Java boolean, which is why the natives take and return uint8_t, and
    // why EnableHorizon compares its argument with 0.
    static constexpr SNativeEntry Terrain[] = {
        Native<&JAVA_Terrain_EnableHorizon>("Terrain_EnableHorizon", "(Z)V",
                "Switches the flat ring drawn around the level's terrain"),
        Native<&JAVA_Terrain_IsHorizonEnabled>("Terrain_IsHorizonEnabled", "()Z",
                "Whether the level's terrain draws its horizon ring; false without terrain"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Terrain);
}

// Registers the level's natives in several tables and binds its script handlers. The tree and
// terrain natives have registrars of their own and are not included, so those must be called as
// well.
void CLevel::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Module");
    // This table belongs to Module, so its methods find their level with Self. AnyNumber counts
    // arguments from 1: on LoadTerrain, AnyNumber(2) means the float after the file name. The two
    // InitGrid entries share a Java name and are told apart by signature.
    static constexpr SNativeEntry Module[] = {
        Native<&JAVA_LoadTerrain>("LoadTerrain", "(Ljava/lang/String;F)V",
                "Reads the file name only: the level's terrain comes from the level file").AnyNumber(2),
        Native<&JAVA_LoadTrees>("LoadTrees", "(Ljava/lang/String;)V", "Loads the level's trees from a file"),
        Native<&JAVA_LoadWater>("LoadWater", "(Ljava/lang/String;F)V",
                "Obsolete: says so on the console (water is set in the editor)").AnyNumber(2),
        Native<&JAVA_SetWaterLevel>("SetWaterLevel", "(F)V", "Obsolete: says so on the console").AnyNumber(1),
        Native<&JAVA_GetWaterLevel>("GetWaterLevel", "()F",
                "The height of the level's water (1 unless the level file sets it)").RefusedWith(-1),
        Native<&JAVA_InitGrid>("InitGrid", "(FFF)V",
                "Builds the object grid over the box from the origin to (x, y, z), cells 2000 wide"),
        Native<&JAVA_InitGridSized>("InitGrid", "(FFFFFFFF)V",
                "Builds the object grid with cell sizes x and z over the box (x1, x2, y1, y2, z1, z2)"),
        Native<&JAVA_SkyLoad>("SkyLoad", "(Ljava/lang/String;)V", "Loads the level's sky from a file"),
        Native<&JAVA_SkySetColor>("SkySetColor", "(FFF)V", "Sets the sky colour"),
        Native<&JAVA_SkyGetColor>("SkyGetColor", "()LVector;", "The sky colour; null without a sky"),
        Native<&JAVA_SkySetSunDir>("SkySetSunDir", "(FFF)V", "Sets the direction of the sky's sun"),
        Native<&JAVA_SkyGetSunDir>("SkyGetSunDir", "()LVector;",
                "The direction of the sky's sun ((0, 0, 0) without a sun); null without a sky"),
        Native<&JAVA_SkySetSunOpaque>("SkySetSunOpaque", "(F)V", "Sets the opacity of the sky's sun"),
        Native<&JAVA_SkySetLightTexture>("SkySetLightTexture", "(Ljava/lang/String;)V",
                "Sets the texture of the sky's sun (nothing without a sun)"),
        Native<&JAVA_SkySetBlinding>("SkySetBlinding", "(Z)V", "Switches the sun's blinding flare"),
        Native<&JAVA_FogSetColor>("FogSetColor", "(FFF)V", "Sets the fog colour (and the background colour) at once"),
        Native<&JAVA_FogGetColor>("FogGetColor", "()LVector;", "The fog colour"),
        Native<&JAVA_FogEnable>("FogEnable", "(Z)V",
                "Switches the level's fog on (linear from FogSetNear to FogSetFar) or off; a new level has it off"),
        Native<&JAVA_Activate>("Activate", "()V", "Activates the level: its objects are updated and drawn"),
        Native<&JAVA_Deactivate>("Deactivate", "()V", "Deactivates the level"),
        Native<&JAVA_ActivateCamera>("ActivateCamera", "(LCamera;)V",
                "Obsolete (use views): shows the camera in a full-screen view"),
        Native<&JAVA_GetActiveCamera>("GetActiveCamera", "()LCamera;", "The camera of the first active view, or null"),
        Native<&JAVA_SetBackgroundColor>("SetBackgroundColor", "(FFF)V",
                "Sets the background (fog) colour, applied when a view is next drawn"),
        Native<&JAVA_AddControlObject>("AddControlObject", "(LControlObject;)V",
                "Puts a control object into the level's grid, where it is drawn, and updated only within the "
                "active box round an active view's camera"),
        Native<&JAVA_RemoveControlObject>("RemoveControlObject", "(LControlObject;)V",
                "Takes a control object out of the level"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Module);
    // These go to GameObject, and their methods must use LevelOf, since self can be an object of
    // any kind. Moving an entry between the tables means changing how its method finds the level.
    static constexpr SNativeEntry Objects[] = {
        Native<&JAVA_ActivateOnModule>("ActivateOnModule", "()V",
                "Puts the object into its level's grid, where it is drawn, and updated (OnFrame, animation, "
                "movement) only within the active box round an active view's camera; a plain GameObject gets "
                "OnFrame and OnPostUpdate every frame"),
        Native<&JAVA_DeactivateOnModule>("DeactivateOnModule", "()V", "Deactivates the object on its own level"),
        Native<&JAVA_AcquireObjectModule>("AcquireObjectModule", "(LGameObject;)V",
                "Makes the argument belong to this object's level"),
        Native<&JAVA_AddSprite>("AddSprite", "(LSprite;)V",
                "Shows a sprite on the sprite display of the object's level, drawn under the sprites added before it "
                "(one that called MoveTop goes over them)"),
        Native<&JAVA_RemoveSprite>("RemoveSprite", "(LSprite;)V",
                "Removes a sprite from the sprite display of the object's level"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Objects);
    // Back to Module: every method in this table finds its level through Self.
    static constexpr SNativeEntry Paths[] = {
        Native<&JAVA_SetPathMap>("SetPathMap", "(Ljava/lang/String;)V",
                "Builds the level's path-finding map and reads it from a file"),
        Native<&JAVA_SavePathMap>("SavePathMap", "(Ljava/lang/String;)V",
                "Writes the level's path-finding map to a file"),
        Native<&JAVA_SetExtents>("SetExtents", "(LVector;)V",
                "Sets the half-extents of the level's active box (25000, 100000, 25000 at first): round each active "
                "view's camera, the box within which the objects of the grid are updated"),
        Native<&JAVA_GetExtents>("GetExtents", "()LVector;", "The half-extents of the level's active box"),
        Native<&JAVA_FogSetFar>("FogSetFar", "(F)V", "Sets the distance where the fog is full"),
        Native<&JAVA_FogGetFar>("FogGetFar", "()F", "The distance where the fog is full"),
        Native<&JAVA_FogSetNear>("FogSetNear", "(F)V", "Sets the distance where the fog starts"),
        Native<&JAVA_FogGetNear>("FogGetNear", "()F", "The distance where the fog starts"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Paths);
    // This setter sits on GameObject because its method goes through LevelOf, although what it
    // changes belongs to the level.
    static constexpr SNativeEntry Range[] = {
        // Each negative or NaN range becomes 0; a far range of +infinity culls and fades nothing.
        Native<&JAVA_SetObjectsVisibilityRange>("SetObjectsVisibilityRange", "(FF)V",
                "Sets the near and far distances over which the level's objects fade out")
            .AnyNumber(1)
            .AnyNumber(2),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Range);
    // RefusedWith(-1) on LoadStamp gives a refused call the same result as a level without a path
    // finder, so a script has one failure value to test.
    static constexpr SNativeEntry Services[] = {
        Native<&JAVA_InitFXSystem>("InitFXSystem", "()V", "Starts the level's effect system"),
        // A step of +infinity is above 0: a physics update is one step; NaN is not, and is ignored.
        Native<&JAVA_SetPhUpdateGranularity>("SetPhUpdateGranularity", "(F)V",
                "Sets the level's physics step (values above 0)").AnyNumber(1),
        Native<&JAVA_LoadStamp>("LoadStamp", "(Ljava/lang/String;)I",
                "Loads a path-map stamp from a file; its id, or -1").RefusedWith(-1),
        Native<&JAVA_IsOverlapped>("IsOverlapped", "(LVector;I)Z",
                "Whether a stamp at the position overlaps blocked path-map cells"),
        Native<&JAVA_PutStamp>("PutStamp", "(LVector;I)V",
                "Marks a stamp's cells blocked on the path map at the position"),
        Native<&JAVA_RemoveStamp>("RemoveStamp", "(LVector;I)V",
                "Clears a stamp's cells on the path map at the position"),
    };
    RegisterNativeTable("Module", EngineTypeModule, Services);
    // Activation calls these on every object of the level; the object model's registrar binds
    // them when it runs first.
    for (uint8_t handler : {HandlerOnActivateModule, HandlerOnDeactivateModule})
        if (!manager->GetGameObjectClass()->FindHandlerById(handler))
            manager->BindHandler(handler, "GameObject");
    // These are bound on the Module class, apart from the pair above, which is bound on
    // GameObject. Despite the similar names, OnActivateModule and OnModuleActivate are different
    // handlers. The two hot spot handlers must be bound here for CallEnterHotSpot and
    // CallLeaveHotSpot to reach a script.
    for (uint8_t handler : {HandlerOnModuleActivate, HandlerOnModuleDeactivate, HandlerOnHostJoinGame,
                            HandlerOnHostLeftGame, HandlerOnServerDown, HandlerOnEnterHotSpot, HandlerOnLeaveHotSpot})
        manager->BindHandler(handler, "Module");
    // Nullable lets both arguments be null, which the methods allow because they hand them on
    // without looking inside. The natives are on GameObject while their handlers are on Module,
    // and LevelOf bridges the two.
    static constexpr SNativeEntry HotSpots[] = {
        Native<&JAVA_CallEnterHotSpot>("CallEnterHotSpot", "(LActor;LHotSpot;)V",
                "Raises OnEnterHotSpot on the object's level with the actor and the hot spot").Nullable(1).Nullable(2),
        Native<&JAVA_CallLeaveHotSpot>("CallLeaveHotSpot", "(LActor;LHotSpot;)V",
                "Raises OnLeaveHotSpot on the object's level with the actor and the hot spot").Nullable(1).Nullable(2),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, HotSpots);
}
