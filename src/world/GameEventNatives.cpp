// The game-wide natives of noise, window callbacks, time, draw statistics and switches.
#include "world/GameEventNatives.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "landscape/Landscape.h"
#include "platform/Clock.h"
#include "platform/HandleTable.h"
#include "render/LightList.h"
#include "render/Render.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/NativeSupport.h"
#include "world/WorldHost.h"

using namespace WorldNatives;

namespace
{
// Gives the level an object belongs to, or null when the object is null, has no level, or has one
// that is not of the module type. The kind is tested first because static_cast itself checks
// nothing. The natives that act on the caller's level reach it through here or through
// LevelOfSelf, so a single null test covers all these cases.
CLevel* LevelOf(CGSObject* object)
{
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level) : nullptr;
}

// For natives that need the level but not the object itself; an unresolved self ends as null
// through LevelOf.
CLevel* LevelOfSelf(JNIEnv* env, jobject self)
{
    return LevelOf(GetNativeObject<CGSObject>(env, self));
}

// Raises a handler on the native's object, its arguments passed on as they came.
template <class... TArgs> void RaiseOnSelf(JNIEnv* env, jobject self, uint8_t handler, TArgs... arguments)
{
    // If self has no native object the call is dropped without a word. The arguments' types are
    // deduced from the caller, so any conversion a handler needs must be done at the call, as
    // JAVA_CallOnInputKey does.
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->CallHandler(handler, arguments...);
}

// Can be null, so both users test it before reading or scaling the time.
CGameTimer* Timer()
{
    return EngineManager(&CEngineGlobals::m_Timer);
}
}  // namespace

// Hearing is decided by box overlap alone, and the distance is only reported. With radius 10, an
// actor standing at offset (9, 9, 9) is inside the box and is told a distance of about 15.6, so a
// handler that wants a true sphere must compare the distance itself.
void CGameEventNatives::MakeNoise(CLevel& level, const CVector3& point, float radius, int32_t value, CGSObject* source,
                                  CGSObject* excluded)
{
    // With no script manager or no Actor class nobody could pass the class test below, so the grid
    // is not queried at all.
    CScriptManager* manager = CScriptManager::Instance();
    const CScriptClass* actorClass = manager ? manager->FindClass("Actor") : nullptr;
    if (!actorClass)
        return;
    CBox box;
    box.FromPointExtents(point, {radius, radius, radius});
    // The list is filled completely before the first handler runs, so an actor that a handler
    // moves or creates near the point is not added to this noise.
    CPooledList<CControlObject> heard(WorldNodePool());
    level.GetGrid().QueryBox(heard, box, false);
    // A hearer's handler may delete objects, itself and the source included: they are freed when
    // the walk is over, and skipped by it meanwhile.
    CDeferredDeleteScope deferDeletes;
    // The handle is taken while the source is certainly there; inside the loop it stands in for
    // the pointer, which a handler may have made stale. 0 means the noise has no source.
    const int32_t sourceHandle = source ? source->GetHandle() : 0;
    for (CControlObject* hearer : heard)
    {
        // The class pointer is tested before IsDescendantOf is called on it. An object already
        // marked for deletion by an earlier handler is passed over here.
        if (hearer == excluded || hearer->IsDoomed() || !hearer->GetClass() ||
            !hearer->GetClass()->IsDescendantOf(actorClass))
            continue;
        const CVector3 offset = hearer->GetWorldPosition().Subtract(point);
        const float distance = offset.Length();
        // Looked up anew for every hearer, since the handler just run may have deleted the source.
        // Hearers after that get a null source but still hear the noise.
        CGSObject* stillThere = sourceHandle ? EngineHandles().GetAs<CGSObject>(sourceHandle, HandleKindGameObject)
                                             : nullptr;
        // The distance is widened to double for the handler; it runs from the point to the
        // hearer's world position, not to the nearest side of its box.
        hearer->CallHandler(HandlerOnHearNoise, stillThere ? stillThere->GetPeer() : nullptr, double(distance), value);
    }
}

// The actor is both the source and the excluded object, so it is named to the others but does not
// hear itself. An object that is not of the mesh type, or has no level, makes no noise.
void CGameEventNatives::JAVA_ActorMakeNoise(JNIEnv* env, jobject self, float radius, int32_t value)
{
    auto* actor = ObjectOf<CControlObject>(env, self, EngineTypeMeshObject);
    CLevel* level = LevelOf(actor);
    if (actor && level)
        MakeNoise(*level, actor->GetWorldPosition(), radius, value, actor, actor);
}

// The caller is passed only as the excluded object and the source stays null, so a hearer cannot
// tell from the handler's arguments who made the noise. The caller's own position plays no part;
// it only supplies the level.
void CGameEventNatives::JAVA_MakeNoise(JNIEnv* env, jobject self, jobject point, float radius, int32_t value)
{
    CGSObject* caller = GetNativeObject<CGSObject>(env, self);
    if (CLevel* level = LevelOf(caller))
        MakeNoise(*level, VectorOf(point), radius, value, nullptr, caller);
}

// This and the window callbacks after it differ only in the handler they raise. The button goes on
// exactly as it came, null included, and the handler is raised on self, the window, not on the
// button.
void CGameEventNatives::JAVA_CallOnButton(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnButton, button);
}

void CGameEventNatives::JAVA_CallOnButtonDoubleClick(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnButtonDoubleClick, button);
}

void CGameEventNatives::JAVA_CallOnButtonRB(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnButtonRB, button);
}

void CGameEventNatives::JAVA_CallOnButtonHighlight(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnButtonHighlight, button);
}

void CGameEventNatives::JAVA_CallOnUIButton(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnUIButton, button);
}

void CGameEventNatives::JAVA_CallOnUIButtonDoubleClick(JNIEnv* env, jobject self, jobject button)
{
    RaiseOnSelf(env, self, HandlerOnUIButtonDoubleClick, button);
}

// Here the window argument is what the handler is told about, and self is the object that handles
// it; they may be different windows.
void CGameEventNatives::JAVA_CallOnUICommand(JNIEnv* env, jobject self, jobject window, int32_t command)
{
    RaiseOnSelf(env, self, HandlerOnUICommand, window, command);
}

void CGameEventNatives::JAVA_CallOnUINotify(JNIEnv* env, jobject self, jobject window, int32_t notification)
{
    RaiseOnSelf(env, self, HandlerOnUINotify, window, notification);
}

// Values are brought into range before they are passed on: a pressed of 5 becomes 1, and a
// character of 65601 keeps its low 16 bits and becomes 65.
void CGameEventNatives::JAVA_CallOnInputKey(JNIEnv* env, jobject self, int32_t key, int32_t pressed, int32_t character)
{
    // As the input manager raises it: pressed as a boolean, the character as a Java char.
    RaiseOnSelf(env, self, HandlerOnInputKey, key, int(pressed != 0), int(uint16_t(character)));
}

// Reads 0 when there is no timer, which a script cannot tell from the very start of the game.
float CGameEventNatives::JAVA_GetTime(JNIEnv*, jobject)
{
    CGameTimer* timer = Timer();
    return timer ? timer->GameTime() : 0.0f;
}

// Ticks are milliseconds, so 12500 of them read as 12.5. The result is good for measuring
// intervals, not for comparing with GetTime, which has another origin and pace.
float CGameEventNatives::JAVA_GetTimeNow(JNIEnv*, jobject)
{
    // The system's tick count, not the game's time: it runs on while the game is paused.
    return float(CClock::TickCount()) * 0.001f;
}

void CGameEventNatives::JAVA_TimerSetSpeedUp(JNIEnv*, jobject, float scale)
{
    if (CGameTimer* timer = Timer())
        timer->SetTimeScale(scale);
}

// A caller without a level, or a level without terrain, counts as 0 faces; the tree and grass
// counts follow the same rule.
int32_t CGameEventNatives::JAVA_GetFacesTerrain(JNIEnv* env, jobject self)
{
    CLevel* level = LevelOfSelf(env, self);
    return level && level->GetTerrain() ? level->GetTerrain()->GetFacesDrawn() : 0;
}

int32_t CGameEventNatives::JAVA_GetFacesTrees(JNIEnv* env, jobject self)
{
    CLevel* level = LevelOfSelf(env, self);
    return level && level->GetTrees() ? level->GetTrees()->GetFacesDrawn() : 0;
}

int32_t CGameEventNatives::JAVA_GetFacesGrass(JNIEnv* env, jobject self)
{
    CLevel* level = LevelOfSelf(env, self);
    // Each grass quad is two triangles, so 150 quads count as 300 faces and compare directly with
    // the other counts.
    return level && level->GetGrass() ? 2 * level->GetGrass()->GetQuadsDrawn() : 0;
}

int32_t CGameEventNatives::JAVA_GetFacesObjects(JNIEnv*, jobject)
{
    // The object count is not kept by level: self is ignored, unlike in the terrain, tree and
    // grass counts. The argument chooses between the faces as drawn (false) and as they would be
    // without levels of detail (true).
    return GetDrawnObjectFaces(false);
}

int32_t CGameEventNatives::JAVA_GetFacesObjectsNoLOD(JNIEnv*, jobject)
{
    return GetDrawnObjectFaces(true);
}

void CGameEventNatives::JAVA_ForceRender(JNIEnv*, jobject)
{
    if (CWorldHost* host = CWorldHost::Instance())
        host->ForceRender();
}

void CGameEventNatives::JAVA_SetCursorPos(JNIEnv* env, jobject self, jobject position)
{
    CLevel* level = LevelOfSelf(env, self);
    if (!level)
        return;
    // Only x and y are used. A vector laid out as (x, 0, y) must be rearranged by the script
    // first, or the cursor lands at height 0.
    const CVector3 cursor = VectorOf(position);
    level->GetSpriteDisplay().SetCursor(cursor.x, cursor.y);
}

void CGameEventNatives::JAVA_DisableTrees(JNIEnv*, jobject)
{
    // The accessor returns a reference to the shared switch, and nothing in this class sets it
    // back to false.
    TreesDisabled() = true;
}

// The light goes to the host's current module, not to the level of the calling object, so self is
// not needed. Without a host, a current module or a light list the call does nothing.
void CGameEventNatives::JAVA_SetDefaultLight(JNIEnv*, jobject, jobject direction, jobject colour, uint8_t flag)
{
    CWorldHost* host = CWorldHost::Instance();
    CLevel* module = host ? host->GetCurrentModule() : nullptr;
    if (module && module->GetLights())
        module->GetLights()->SetDefaultLight(VectorOf(direction), VectorOf(colour), flag != 0);
}

void CGameEventNatives::JAVA_LogLoadingMeshes(JNIEnv*, jobject)
{
    SetMeshLoadLogging(true);
}

void CGameEventNatives::RegisterEventNatives()
{
    // Each entry ties a C++ function to a script name and a JNI signature. The signature must
    // match the parameters after env and self: "(III)V" stands for the three integers of
    // JAVA_CallOnInputKey. Entries marked WithoutObject are those whose function ignores self.
    static constexpr SNativeEntry Time[] = {
        Native<&JAVA_GetTime>("GetTime", "()F",
                              "The game time in seconds. Start-up, OnInitialize included, is not game time: it "
                              "reads 0 there (each level loaded there adds the fixed step, where one is set), and "
                              "the first frame adds one frame's step like any other: the fixed step, else the real "
                              "time since start-up ended. A client takes its server's time once, when it connects. "
                              "TimerSetSpeedUp scales its pace, and with 0 it stands still (no other call pauses it)")
            .WithoutObject(),
        Native<&JAVA_GetTimeNow>("GetTimeNow", "()F",
                                 "The system's time in seconds, which runs on whatever TimerSetSpeedUp says")
            .WithoutObject(),
        Native<&JAVA_CallOnInputKey>("CallOnInputKey", "(III)V",
                                     "Raises OnInputKey (key, pressed, character) on the object as a key event would"),
        Native<&JAVA_ForceRender>("ForceRender", "()V", "Draws a frame at once").WithoutObject(),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Time);
    // The box of an infinite radius overlaps every actor's: all of them hear it.
    static constexpr SNativeEntry ActorNoise[] = {
        Native<&JAVA_ActorMakeNoise>("MakeNoise", "(FI)V",
                                     "A noise at the actor: every other actor whose box overlaps the box of the radius "
                                     "around it hears OnHearNoise")
            .Admits(1, NonFinitePlusInfinity),
    };
    // The type given here is the one JAVA_ActorMakeNoise asks for when it resolves self. Admits
    // counts the script's arguments from 1, so the radius is argument 1 in "(FI)V" but argument 2
    // in "(LVector;FI)V" below.
    RegisterNativeTable("Actor", EngineTypeMeshObject, ActorNoise);
    static constexpr SNativeEntry PointNoise[] = {
        Native<&JAVA_MakeNoise>("MakeNoise", "(LVector;FI)V",
                                "A noise at a point of the object's level: every actor but the caller whose box "
                                "overlaps the box of the radius around it hears OnHearNoise, with no source")
            .Admits(2, NonFinitePlusInfinity),
    };
    // A second MakeNoise under another class and with another signature; the two do not replace
    // each other.
    RegisterNativeTable("GameObject", EngineTypeGameObject, PointNoise);
    // Nullable(1) lets a script pass a null button, which RaiseOnSelf hands on to the handler
    // unchanged.
    static constexpr SNativeEntry Window[] = {
        Native<&JAVA_CallOnButton>("CallOnButton", "(LButton;)V", "Raises OnButton on the window with the button")
            .Nullable(1),
        Native<&JAVA_CallOnButtonDoubleClick>("CallOnButtonDoubleClick", "(LButton;)V",
                                              "Raises OnButtonDoubleClick on the window with the button")
            .Nullable(1),
        Native<&JAVA_CallOnButtonRB>("CallOnButtonRB", "(LButton;)V", "Raises OnButtonRB on the window with the button")
            .Nullable(1),
        Native<&JAVA_CallOnButtonHighlight>("CallOnButtonHighlight", "(LButton;)V",
                                            "Raises OnButtonHighlight on the window with the button")
            .Nullable(1),
    };
    RegisterNativeTable("Window", EngineTypeSprite, Window);
    static constexpr SNativeEntry UIWindow[] = {
        Native<&JAVA_CallOnUIButton>("CallOnUIButton", "(LUIButton;)V",
                                     "Raises OnUIButton on the window with the button")
            .Nullable(1),
        Native<&JAVA_CallOnUIButtonDoubleClick>("CallOnUIButtonDoubleClick", "(LUIButton;)V",
                                                "Raises OnUIButtonDoubleClick on the window with the button")
            .Nullable(1),
        Native<&JAVA_CallOnUICommand>("CallOnUICommand", "(LUIWindow;I)V",
                                      "Raises OnUICommand on the window with the window and the command")
            .Nullable(1),
        Native<&JAVA_CallOnUINotify>("CallOnUINotify", "(LUIWindow;I)V",
                                     "Raises OnUINotify on the window with the window and the notification")
            .Nullable(1),
    };
    RegisterNativeTable("UIWindow", EngineTypeSprite, UIWindow);
}

// None of these is marked WithoutObject, though the two object counts do not use self; the other
// three need it to find their level.
void CGameEventNatives::RegisterFaceNatives()
{
    static constexpr SNativeEntry Faces[] = {
        Native<&JAVA_GetFacesTerrain>("GetFacesTerrain", "()I",
                                      "Terrain faces the object's level drew in the last frame"),
        Native<&JAVA_GetFacesTrees>("GetFacesTrees", "()I", "Tree faces the object's level drew in the last frame"),
        Native<&JAVA_GetFacesGrass>("GetFacesGrass", "()I", "Grass faces the object's level drew in the last frame"),
        Native<&JAVA_GetFacesObjects>("GetFacesObjects", "()I", "Object faces drawn in the last frame"),
        Native<&JAVA_GetFacesObjectsNoLOD>("GetFacesObjectsNoLOD", "()I",
                                           "Object faces the last frame would have drawn without levels of detail"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Faces);
}

void CGameEventNatives::RegisterSwitchNatives()
{
    // SetCursorPos is the one switch that needs its object, because the cursor belongs to a
    // level's sprite display; the others act on the timer, the host or program-wide settings.
    static constexpr SNativeEntry Switches[] = {
        Native<&JAVA_TimerSetSpeedUp>("TimerSetSpeedUp", "(F)V",
                                      "Sets how fast the game's time runs against real time: 1 normal, 0.5 half as fast, 0 stands it still, which is how a "
                                      "game pauses (GetTime, movement, animations, methods called later, track cameras and effects "
                                      "stand; OnFrame and input go on)")
            .WithoutObject(),
        Native<&JAVA_SetCursorPos>("SetCursorPos", "(LVector;)V",
                                   "Puts the 2D cursor of the object's level at (x, y) of the vector, in pixels "
                                   "(Sprite.GetMousePos gives it as (x, 0, y)); no mouse handler is raised"),
        Native<&JAVA_DisableTrees>("DisableTrees", "()V",
                                   "Levels loaded from now on have neither trees nor grass, until the program ends")
            .WithoutObject(),
        Native<&JAVA_SetDefaultLight>("SetDefaultLight", "(LVector;LVector;Z)V",
                                      "Sets the default light of the level made or drawn last: a direction (flag true) or a position (false) and "
                                      "a colour. It lights only meshes drawn node by node (those with a node named lip..., with "
                                      "SetLighting on); an ordinary mesh takes its light from its lightmap (LMaps/) and the light "
                                      "changes none of its pixels")
            .WithoutObject(),
        Native<&JAVA_LogLoadingMeshes>("LogLoadingMeshes", "()V",
                                       "From now on every mesh file the engine goes to load and does not hold yet is listed "
                                       "in LoadedMeshes.txt: a tree's, a sky's or an effect's mesh as its name was written, a "
                                       "missing one too; a mesh object's in lower case, followed by the name of its next "
                                       "level of detail (name_1.3da beside name.3da), there or not. A mesh object whose file "
                                       "is missing lists the stand-in data\\interface\\wykrzyknik.3da it shows instead "
                                       "(crash.log names the missing file)")
            .WithoutObject(),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Switches);
}
