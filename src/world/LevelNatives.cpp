// The natives and handlers of the Java Module, and the level natives of GameObject.
#include "world/Level.h"

#include "core/Log.h"
#include "landscape/Landscape.h"
#include "physics/Physics.h"
#include "render/Render.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/NativeSupport.h"
#include "world/WorldHost.h"

#include <algorithm>

using namespace WorldNatives;

namespace
{
CLevel* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CLevel>(env, self, EngineTypeModule);
}

// The level of a GameObject: the object itself when it is a level, else the level it lives in.
CLevel* LevelOf(CGSObject* object)
{
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level) : nullptr;
}

CControlObject* ControlObjectOf(JNIEnv* env, jobject object)
{
    return ObjectOf<CControlObject>(env, object, EngineTypeControlObject);
}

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
    return level && level->m_pWater ? level->m_pWater->GetHeight() : -1.0f;
}

void CLevel::JAVA_InitGrid(JNIEnv* env, jobject self, float x, float y, float z)
{
    if (CLevel* level = Self(env, self))
        level->m_Grid.Build(2000.0f, 2000.0f, BoxBetween(0.0f, x, 0.0f, y, 0.0f, z));
}

void CLevel::JAVA_InitGridSized(JNIEnv* env, jobject self, float cellSizeX, float cellSizeZ, float x1, float x2,
                                float y1, float y2, float z1, float z2)
{
    if (CLevel* level = Self(env, self))
        level->m_Grid.Build(cellSizeX, cellSizeZ, BoxBetween(x1, x2, y1, y2, z1, z2));
}

void CLevel::JAVA_SkyLoad(JNIEnv* env, jobject self, jstring fileName)
{
    if (CLevel* level = Self(env, self))
        level->LoadSky(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SkySetColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    CLevel* level = Self(env, self);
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
    if (level && level->m_pSky && level->m_pSky->HasSun())
        level->m_pSky->SetSunDirection({x, y, z});
}

jobject CLevel::JAVA_SkyGetSunDir(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    if (!level || !level->m_pSky)
        return nullptr;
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
    if (level && level->m_pSky)
        level->m_pSky->SetLightTexture(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SkySetBlinding(JNIEnv* env, jobject self, uint8_t on)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pSky)
        level->m_pSky->SetBlinding(on != 0);
}

// --- Fog and background --------------------------------------------------------------------------

void CLevel::JAVA_FogSetColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    CLevel* level = Self(env, self);
    if (!level)
        return;
    level->m_Fog.m_fRed = r;
    level->m_Fog.m_fGreen = g;
    level->m_Fog.m_fBlue = b;
    SetFogColor(r, g, b);
}

jobject CLevel::JAVA_FogGetColor(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    return level ? NewVector({level->m_Fog.m_fRed, level->m_Fog.m_fGreen, level->m_Fog.m_fBlue}) : nullptr;
}

void CLevel::JAVA_SetBackgroundColor(JNIEnv* env, jobject self, float r, float g, float b)
{
    // The GL state follows when a view is next drawn.
    if (CLevel* level = Self(env, self))
    {
        level->m_Fog.m_fRed = r;
        level->m_Fog.m_fGreen = g;
        level->m_Fog.m_fBlue = b;
    }
}

void CLevel::JAVA_FogSetFar(JNIEnv* env, jobject self, float distance)
{
    if (CLevel* level = Self(env, self))
    {
        level->m_Fog.m_fEnd = distance;
        SetFogEnd(distance);
    }
}

float CLevel::JAVA_FogGetFar(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
    return level ? level->m_Fog.m_fEnd : 0.0f;
}

void CLevel::JAVA_FogSetNear(JNIEnv* env, jobject self, float distance)
{
    if (CLevel* level = Self(env, self))
    {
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

void CLevel::JAVA_ActivateCamera(JNIEnv* env, jobject self, jobject cameraObject)
{
    ConsolePrintf("[ActivateCamera] WARNING: Obsolete method - use viewports instead!\n");
    CLevel* level = Self(env, self);
    CCamera* camera = ObjectOf<CCamera>(env, cameraObject, EngineTypeCamera);
    if (!level || !camera)
        return;
    const CWorldHost* host = CWorldHost::Instance();
    const int width = host ? host->GetVideoWidth() : 0;
    const int height = host ? host->GetVideoHeight() : 0;
    CViewList& views = level->m_Views;
    CView* first = views.GetFirst();
    while (first && !first->IsActive())
        first = first->GetNext();
    if (first && first->GetX() == 0 && first->GetY() == 0 && first->GetWidth() == width && first->GetHeight() == height)
    {
        views.DeactivateView(first);
        views.RemoveView(first, true);
    }
    CView* view = views.AddView(camera, 0, 0, width, height);
    views.MoveToBottom(view);
    views.ActivateView(view);
    view->SetListener(true);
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
            return camera ? env->NewLocalRef(camera->GetPeer()) : nullptr;
        }
    return nullptr;
}

void CLevel::JAVA_AddControlObject(JNIEnv* env, jobject self, jobject object)
{
    CLevel* level = Self(env, self);
    if (CControlObject* controlObject = level ? ControlObjectOf(env, object) : nullptr)
        level->AddControlObject(controlObject);
}

void CLevel::JAVA_RemoveControlObject(JNIEnv* env, jobject self, jobject object)
{
    CLevel* level = Self(env, self);
    if (CControlObject* controlObject = level ? ControlObjectOf(env, object) : nullptr)
        level->RemoveControlObject(controlObject);
}

void CLevel::JAVA_ActivateOnModule(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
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
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    if (CGSObject* object = level ? GetNativeObject<CGSObject>(env, other) : nullptr)
        object->SetLevel(level);
}

void CLevel::JAVA_AddSprite(JNIEnv* env, jobject self, jobject sprite)
{
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    if (CGSObject* object = level ? ObjectOf<CGSObject>(env, sprite, EngineTypeSprite) : nullptr)
        level->m_SpriteDisplay.AddSprite(object);
}

void CLevel::JAVA_RemoveSprite(JNIEnv* env, jobject self, jobject sprite)
{
    CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self));
    if (CGSObject* object = level ? ObjectOf<CGSObject>(env, sprite, EngineTypeSprite) : nullptr)
        level->m_SpriteDisplay.RemoveSprite(object);
}

void CLevel::JAVA_InitFXSystem(JNIEnv* env, jobject self)
{
    if (CLevel* level = Self(env, self))
        level->InitFXSystem();
}

void CLevel::JAVA_SetObjectsVisibilityRange(JNIEnv* env, jobject self, float nearRange, float farRange)
{
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->SetObjectsVisibilityRange(nearRange, farRange);
}

void CLevel::JAVA_SetExtents(JNIEnv* env, jobject self, jobject extents)
{
    if (CLevel* level = Self(env, self))
        level->m_vExtents = VectorOf(extents);
}

jobject CLevel::JAVA_GetExtents(JNIEnv* env, jobject self)
{
    CLevel* level = Self(env, self);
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
    CPathFinder* finder = level->GetOrCreatePathFinder();
    finder->BuildFromLevel(level);
    finder->ReadFromFile(PathOf(env, fileName).c_str());
}

void CLevel::JAVA_SavePathMap(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pPathFinder)
        level->m_pPathFinder->WriteToFile(PathOf(env, fileName).c_str());
}

int32_t CLevel::JAVA_LoadStamp(JNIEnv* env, jobject self, jstring fileName)
{
    CLevel* level = Self(env, self);
    return level && level->m_pPathFinder ? level->m_pPathFinder->LoadStamp(PathOf(env, fileName).c_str()) : -1;
}

uint8_t CLevel::JAVA_IsOverlapped(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    if (!level || !level->m_pPathFinder)
        return false;
    const CVector3 p = VectorOf(position);
    return level->m_pPathFinder->IsOverlapped(p.x, p.y, p.z, stamp);
}

void CLevel::JAVA_PutStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pPathFinder)
    {
        const CVector3 p = VectorOf(position);
        level->m_pPathFinder->PutStamp(p.x, p.y, p.z, stamp, false);
    }
}

void CLevel::JAVA_RemoveStamp(JNIEnv* env, jobject self, jobject position, int32_t stamp)
{
    CLevel* level = Self(env, self);
    if (level && level->m_pPathFinder)
    {
        const CVector3 p = VectorOf(position);
        level->m_pPathFinder->PutStamp(p.x, p.y, p.z, stamp, true);
    }
}

// --- Hot spots -----------------------------------------------------------------------------------

void CLevel::JAVA_CallEnterHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot)
{
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->CallHandler(HandlerOnEnterHotSpot, actor, hotSpot);
}

void CLevel::JAVA_CallLeaveHotSpot(JNIEnv* env, jobject self, jobject actor, jobject hotSpot)
{
    if (CLevel* level = LevelOf(GetNativeObject<CGSObject>(env, self)))
        level->CallHandler(HandlerOnLeaveHotSpot, actor, hotSpot);
}

// --- Registration --------------------------------------------------------------------------------

void CLevel::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Module");
    const SNative module[] = {
        {"LoadTerrain", "(Ljava/lang/String;F)V", Native(&JAVA_LoadTerrain)},
        {"LoadTrees", "(Ljava/lang/String;)V", Native(&JAVA_LoadTrees)},
        {"LoadWater", "(Ljava/lang/String;F)V", Native(&JAVA_LoadWater)},
        {"SetWaterLevel", "(F)V", Native(&JAVA_SetWaterLevel)},
        {"GetWaterLevel", "()F", Native(&JAVA_GetWaterLevel)},
        {"InitGrid", "(FFF)V", Native(&JAVA_InitGrid)},
        {"InitGrid", "(FFFFFFFF)V", Native(&JAVA_InitGridSized)},
        {"SkyLoad", "(Ljava/lang/String;)V", Native(&JAVA_SkyLoad)},
        {"SkySetColor", "(FFF)V", Native(&JAVA_SkySetColor)},
        {"SkyGetColor", "()LVector;", Native(&JAVA_SkyGetColor)},
        {"SkySetSunDir", "(FFF)V", Native(&JAVA_SkySetSunDir)},
        {"SkyGetSunDir", "()LVector;", Native(&JAVA_SkyGetSunDir)},
        {"SkySetSunOpaque", "(F)V", Native(&JAVA_SkySetSunOpaque)},
        {"SkySetLightTexture", "(Ljava/lang/String;)V", Native(&JAVA_SkySetLightTexture)},
        {"SkySetBlinding", "(Z)V", Native(&JAVA_SkySetBlinding)},
        {"FogSetColor", "(FFF)V", Native(&JAVA_FogSetColor)},
        {"FogGetColor", "()LVector;", Native(&JAVA_FogGetColor)},
        {"Activate", "()V", Native(&JAVA_Activate)},
        {"Deactivate", "()V", Native(&JAVA_Deactivate)},
        {"ActivateCamera", "(LCamera;)V", Native(&JAVA_ActivateCamera)},
        {"GetActiveCamera", "()LCamera;", Native(&JAVA_GetActiveCamera)},
        {"SetBackgroundColor", "(FFF)V", Native(&JAVA_SetBackgroundColor)},
        {"AddControlObject", "(LControlObject;)V", Native(&JAVA_AddControlObject)},
        {"RemoveControlObject", "(LControlObject;)V", Native(&JAVA_RemoveControlObject)},
    };
    RegisterTable("Module", module);
    const SNative objects[] = {
        {"ActivateOnModule", "()V", Native(&JAVA_ActivateOnModule)},
        {"DeactivateOnModule", "()V", Native(&JAVA_DeactivateOnModule)},
        {"AcquireObjectModule", "(LGameObject;)V", Native(&JAVA_AcquireObjectModule)},
        {"AddSprite", "(LSprite;)V", Native(&JAVA_AddSprite)},
        {"RemoveSprite", "(LSprite;)V", Native(&JAVA_RemoveSprite)},
    };
    RegisterTable("GameObject", objects);
    const SNative paths[] = {
        {"SetPathMap", "(Ljava/lang/String;)V", Native(&JAVA_SetPathMap)},
        {"SavePathMap", "(Ljava/lang/String;)V", Native(&JAVA_SavePathMap)},
        {"SetExtents", "(LVector;)V", Native(&JAVA_SetExtents)},
        {"GetExtents", "()LVector;", Native(&JAVA_GetExtents)},
        {"FogSetFar", "(F)V", Native(&JAVA_FogSetFar)},
        {"FogGetFar", "()F", Native(&JAVA_FogGetFar)},
        {"FogSetNear", "(F)V", Native(&JAVA_FogSetNear)},
        {"FogGetNear", "()F", Native(&JAVA_FogGetNear)},
    };
    RegisterTable("Module", paths);
    const SNative range[] = {
        {"SetObjectsVisibilityRange", "(FF)V", Native(&JAVA_SetObjectsVisibilityRange)},
    };
    RegisterTable("GameObject", range);
    const SNative services[] = {
        {"InitFXSystem", "()V", Native(&JAVA_InitFXSystem)},
        {"SetPhUpdateGranularity", "(F)V", Native(&JAVA_SetPhUpdateGranularity)},
        {"LoadStamp", "(Ljava/lang/String;)I", Native(&JAVA_LoadStamp)},
        {"IsOverlapped", "(LVector;I)Z", Native(&JAVA_IsOverlapped)},
        {"PutStamp", "(LVector;I)V", Native(&JAVA_PutStamp)},
        {"RemoveStamp", "(LVector;I)V", Native(&JAVA_RemoveStamp)},
    };
    RegisterTable("Module", services);
    // Activation calls these on every object of the level; the object model's registrar binds
    // them when it runs first.
    for (uint8_t handler : {HandlerOnActivateModule, HandlerOnDeactivateModule})
        if (!manager->GetGameObjectClass()->FindHandlerById(handler))
            manager->BindHandler(handler, "GameObject");
    for (uint8_t handler : {HandlerOnModuleActivate, HandlerOnModuleDeactivate, HandlerOnHostJoinGame,
                            HandlerOnHostLeftGame, HandlerOnServerDown, HandlerOnEnterHotSpot, HandlerOnLeaveHotSpot})
        manager->BindHandler(handler, "Module");
    const SNative hotSpots[] = {
        {"CallEnterHotSpot", "(LActor;LHotSpot;)V", Native(&JAVA_CallEnterHotSpot)},
        {"CallLeaveHotSpot", "(LActor;LHotSpot;)V", Native(&JAVA_CallLeaveHotSpot)},
    };
    RegisterTable("GameObject", hotSpots);
}
