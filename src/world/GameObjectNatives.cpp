// The game-wide natives of object creation, object queries, screen projection and vector
// rotation, with the Java classes Actor, Window and UIWindow, and GameObject.LoadModule.
#include "world/WorldNatives.h"

#include "core/MathDispatch.h"
#include "app/TextTable.h"
#include "platform/HandleTable.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/NativeSupport.h"
#include "world/ObjectFactory.h"
#include "world/WorldHost.h"

#include <cmath>
#include <unordered_map>
#include <vector>

using namespace WorldNatives;

namespace
{
// Class ids Java holds: one handle per class record, made on first request and kept (records live
// as long as the script manager).
int32_t ClassIdOf(CScriptClass* record)
{
    static std::unordered_map<CScriptClass*, int32_t> ids;
    auto found = ids.find(record);
    // A remembered id counts only while the handle table still resolves it to this same record. If
    // the entry is gone or now stands for something else, a new id is made below, so Java does not
    // receive an id that leads elsewhere.
    if (found != ids.end() && EngineHandles().Get(found->second, HandleKindClass) == record)
        return found->second;
    const int32_t id = EngineHandles().Add(record, HandleKindClass);
    // Assignment through the index operator replaces a stale id; an insert would keep the old one
    // and cause a new handle on each later request.
    ids[record] = id;
    return id;
}

// Looks up only and never creates a class: no manager, a null name or an unknown name all give
// null, which callers treat as "no such class". JAVA_GetClassID differs, since it creates the
// record.
CScriptClass* FindClassNamed(JNIEnv* env, jstring name)
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager && name ? manager->FindClass(JavaStringToUtf8(env, name).c_str()) : nullptr;
}

// Returns the class reference the record itself holds, not a new one, so callers must not delete
// it.
jclass JavaClassNamed(const char* name)
{
    CScriptManager* manager = CScriptManager::Instance();
    CScriptClass* record = manager ? manager->FindClass(name) : nullptr;
    return record ? static_cast<jclass>(record->m_pClass) : nullptr;
}

// A new array of the named Java class holding the objects' peers, in order.
jobjectArray PeerArray(JNIEnv* env, const char* className, const std::vector<CGSObject*>& objects)
{
    // The element class must be an ancestor of each object's class, or the same class, because JNI
    // throws ArrayStoreException for an element that does not fit. That is why callers pass the
    // broad "GameObject" or "ControlObject" and not the class searched for.
    jclass elementClass = JavaClassNamed(className);
    if (!elementClass)
        return nullptr;
    // An empty list still gives an array, of length zero. Null comes back only when the class is
    // not available or the allocation fails, and in the latter case JNI has already raised the
    // exception that Java will see.
    jobjectArray array = env->NewObjectArray(jsize(objects.size()), elementClass, nullptr);
    if (!array)
        return nullptr;
    for (size_t i = 0; i < objects.size(); ++i)
        env->SetObjectArrayElement(array, jsize(i), objects[i]->GetPeer());
    return array;
}

// Gives the Java caller a local reference of its own, separate from the one the object keeps. A
// null object or one without a peer becomes a Java null, so results of creation and loading can be
// passed in unchecked.
jobject PeerOf(JNIEnv* env, CGSObject* object)
{
    return object && object->GetPeer() ? env->NewLocalRef(object->GetPeer()) : nullptr;
}

// Shared end of the six creation natives. The object the script calls on becomes the parent, so
// creation yields null when that object has no native side, just as it does for an unknown class.
// The variants without an owner argument pass -1.
jobject Create(JNIEnv* env, jobject self, CScriptClass* record, bool initialise, int owner)
{
    CGSObject* parent = GetNativeObject<CGSObject>(env, self);
    if (!parent || !record)
        return nullptr;
    return PeerOf(env, CObjectFactory::CreateObject(record, parent, initialise, owner, 0));
}

// Live objects with a peer that pass the test, in the order their peers were made.
template <class FTest> std::vector<CGSObject*> LiveObjects(FTest&& test)
{
    std::vector<CGSObject*> objects;
    // Without a script manager the result is an empty list. The peer is checked before the test
    // runs, so tests need not check it and PeerArray gets no object that would leave a null
    // element.
    if (CScriptManager* manager = CScriptManager::Instance())
        for (CGSObject* object : manager->GetLivePeers())
            if (object->GetPeer() && test(object))
                objects.push_back(object);
    return objects;
}

// Control objects of the level's grid strictly within the radius of the centre whose class is the
// record (exactly, or as an ancestor with descendants), except the one left out.
std::vector<CGSObject*> InRadius(CLevel& level, const CVector3& centre, float radius, CScriptClass* record,
                                 bool descendants, const CControlObject* leftOut)
{
    // The absolute value keeps the box well formed for a negative radius. The squared radius below
    // drops the sign too, so -5 searches exactly like 5.
    const CVector3 reach = {std::fabs(radius), std::fabs(radius), std::fabs(radius)};
    CBox box;
    box.FromPointExtents(centre, reach);
    CPooledList<CControlObject> found(WorldNodePool());
    // The grid query is a coarse pass over a box; the exact distance test in the loop then cuts
    // the result down to a sphere.
    level.GetGrid().QueryBox(found, box, false);
    std::vector<CGSObject*> objects;
    // Comparing squares avoids a square root per object. With radius 5, an offset of (3, 4, 0)
    // gives 25 < 25 and is left out, while (3, 3, 0) gives 18 and is kept. A radius of 0 finds
    // nothing, not even an object exactly at the centre.
    const float radiusSquared = radius * radius;
    for (CControlObject* object : found)
    {
        CScriptClass* objectClass = object->GetClass();
        const bool classMatches =
            objectClass && (descendants ? objectClass->IsDescendantOf(record) : objectClass == record);
        // Objects without a peer are skipped because they cannot be put into the Java array. A
        // null leftOut equals no object, so the search around a free point excludes nobody.
        if (!classMatches || !object->GetPeer() || object == leftOut)
            continue;
        // The distance is taken to the object's world position, not to its bounds, so a large
        // object counts only when that one point lies within the radius.
        const CVector3 offset = object->GetWorldPosition().Subtract(centre);
        if (offset.LengthSquared() < radiusSquared)
            objects.push_back(object);
    }
    return objects;
}

// Searches around the object's own position and leaves the object itself out. The script gets
// null, not an empty array, when the object has no level, or when the class name is null or
// unknown; ObjectsInRadiusOfPoint answers an unknown class differently.
jobjectArray ControlObjectsInRadius(JNIEnv* env, jobject self, float radius, jstring className, bool descendants)
{
    CControlObject* object = ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    CScriptClass* record = level && className ? FindClassNamed(env, className) : nullptr;
    if (!record)
        return nullptr;
    return PeerArray(env, "ControlObject",
                     InRadius(*level, object->GetWorldPosition(), radius, record, descendants, object));
}

jobjectArray ObjectsInRadiusOfPoint(JNIEnv* env, jobject self, jobject centre, float radius, jstring className,
                                    bool descendants)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CGSObject* level = object ? object->GetLevel() : nullptr;
    // The static_cast below does no check of its own, so this kind test has to come first.
    if (!level || !level->IsKindOf(EngineTypeModule))
        return nullptr;
    CScriptClass* record = FindClassNamed(env, className);
    // With a valid level, an unknown or null class name gives an empty array, which a script can
    // loop over without a null test.
    if (!record)
        return PeerArray(env, "ControlObject", {});
    return PeerArray(env, "ControlObject",
                     InRadius(*static_cast<CLevel*>(level), VectorOf(centre), radius, record, descendants, nullptr));
}

// Yields 0 by 0 when there is no host.
void ScreenSize(float& width, float& height)
{
    const CWorldHost* host = CWorldHost::Instance();
    width = host ? float(host->GetScreenWidth()) : 0.0f;
    height = host ? float(host->GetScreenHeight()) : 0.0f;
}

// The point of the near plane under a pixel, in camera space.
CVector3 NearPlanePoint(const CViewFrustum& frustum, int32_t x, int32_t y)
{
    float width, height;
    ScreenSize(width, height);
    // Maps the pixel linearly onto the near rectangle. Pixel rows count downward while camera
    // space counts upward, hence height - y. On an 800 by 600 screen with left -1, right 1, bottom
    // -0.75 and top 0.75, pixel (600, 150) gives x = -1 + 2 * 600 / 800 = 0.5 and y = -0.75 + 1.5
    // * 450 / 600 = 0.375. Depth is negative because the camera looks along its negative z axis.
    return {frustum.GetLeft() + (frustum.GetRight() - frustum.GetLeft()) * float(x) / width,
            frustum.GetBottom() + (frustum.GetTop() - frustum.GetBottom()) * (height - float(y)) / height,
            -frustum.GetNear()};
}
}  // namespace

// --- Object creation -----------------------------------------------------------------------------

int32_t CGameObjectNatives::JAVA_GetClassID(JNIEnv* env, jobject, jstring className)
{
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager)
        return 0;
    // Creates the record when the name is not known yet, so a script can fetch an id for a class
    // that CreateObject by name would still answer with null.
    return ClassIdOf(manager->FindOrCreateClass(JavaStringToUtf8(env, className).c_str()));
}

jobject CGameObjectNatives::JAVA_CreateObjectById(JNIEnv* env, jobject self, int32_t classId)
{
    // The handle kind has to be the one ClassIdOf stored the record under. An id that resolves to
    // null ends as a null object in Create.
    return Create(env, self, EngineHandles().GetAs<CScriptClass>(classId, HandleKindClass), true, -1);
}

jobject CGameObjectNatives::JAVA_CreateObjectNetById(JNIEnv* env, jobject self, int32_t classId, int32_t owner)
{
    // An owner of -1 makes this the same call as JAVA_CreateObjectById.
    return Create(env, self, EngineHandles().GetAs<CScriptClass>(classId, HandleKindClass), true, owner);
}

jobject CGameObjectNatives::JAVA_CreateObject(JNIEnv* env, jobject self, jstring className)
{
    return Create(env, self, FindClassNamed(env, className), true, -1);
}

jobject CGameObjectNatives::JAVA_CreateObjectNet(JNIEnv* env, jobject self, jstring className, int32_t owner)
{
    return Create(env, self, FindClassNamed(env, className), true, owner);
}

// Returns the object before its initialisation has run, so the script can set it up first and then
// call InitObject on it.
jobject CGameObjectNatives::JAVA_CreateObjectNoInit(JNIEnv* env, jobject self, jstring className)
{
    return Create(env, self, FindClassNamed(env, className), false, -1);
}

jobject CGameObjectNatives::JAVA_CreateObjectNoInitNet(JNIEnv* env, jobject self, jstring className, int32_t owner)
{
    return Create(env, self, FindClassNamed(env, className), false, owner);
}

void CGameObjectNatives::JAVA_InitObject(JNIEnv* env, jobject self)
{
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->InitObject();
}

// The object it is called on plays no part; a load that returns no module reaches the script as
// null.
jobject CGameObjectNatives::JAVA_LoadModule(JNIEnv* env, jobject, jstring path)
{
    return PeerOf(env, LoadGameModule(PathOf(env, path).c_str()));
}

// --- Object queries ------------------------------------------------------------------------------

jobjectArray CGameObjectNatives::JAVA_GetObjectsOfClass(JNIEnv* env, jobject, jstring className)
{
    CScriptClass* record = FindClassNamed(env, className);
    // The test on record matters: without it, an unknown class name would match live objects whose
    // own class is null. As written, it gives an empty array.
    return PeerArray(env, "GameObject",
                     LiveObjects([record](CGSObject* object) { return record && object->GetClass() == record; }));
}

jobjectArray CGameObjectNatives::JAVA_GetObjectsFromClass(JNIEnv* env, jobject, jstring className)
{
    CScriptClass* record = FindClassNamed(env, className);
    // Here the object's class is dereferenced, so it needs its own null check in addition to the
    // one on the searched class.
    return PeerArray(env, "GameObject", LiveObjects([record](CGSObject* object) {
                         return record && object->GetClass() && object->GetClass()->IsDescendantOf(record);
                     }));
}

jobjectArray CGameObjectNatives::JAVA_GetObjectsByName(JNIEnv* env, jobject, jstring name)
{
    // Converted once up front; the lambda can hold it by reference because LiveObjects finishes
    // all its tests before it returns.
    const std::string wanted = NameOf(env, name);
    return PeerArray(env, "GameObject",
                     LiveObjects([&wanted](CGSObject* object) { return object->GetName() == wanted; }));
}

jobject CGameObjectNatives::JAVA_GetObjectByName(JNIEnv* env, jobject, jstring name)
{
    const std::string wanted = NameOf(env, name);
    // Several objects may share a name, and the one whose peer was made first wins. The full list
    // of matches is built before the first is taken, so this costs as much as
    // JAVA_GetObjectsByName.
    std::vector<CGSObject*> objects = LiveObjects([&wanted](CGSObject* object) { return object->GetName() == wanted; });
    return objects.empty() ? nullptr : PeerOf(env, objects.front());
}

jobjectArray CGameObjectNatives::JAVA_ControlObjectGetObjectsInRadiusOfClass(JNIEnv* env, jobject self, float radius,
                                                                             jstring className)
{
    // False asks for the exact class; the "FromClass" twin below passes true to accept descendants
    // as well.
    return ControlObjectsInRadius(env, self, radius, className, false);
}

jobjectArray CGameObjectNatives::JAVA_ControlObjectGetObjectsInRadiusFromClass(JNIEnv* env, jobject self, float radius,
                                                                               jstring className)
{
    return ControlObjectsInRadius(env, self, radius, className, true);
}

jobjectArray CGameObjectNatives::JAVA_GetObjectsInRadiusOfClass(JNIEnv* env, jobject self, jobject centre, float radius,
                                                                jstring className)
{
    return ObjectsInRadiusOfPoint(env, self, centre, radius, className, false);
}

jobjectArray CGameObjectNatives::JAVA_GetObjectsInRadiusFromClass(JNIEnv* env, jobject self, jobject centre,
                                                                  float radius, jstring className)
{
    return ObjectsInRadiusOfPoint(env, self, centre, radius, className, true);
}

void CGameObjectNatives::JAVA_OutOfGridObject(JNIEnv* env, jobject self)
{
    CControlObject* object = ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
    // Needs a control object that belongs to a level; otherwise the call does nothing.
    if (CLevel* level = object ? object->GetOwningLevel() : nullptr)
        level->AddOutOfGridObject(object);
}

// --- Screen projection and rotation --------------------------------------------------------------

jobject CGameObjectNatives::JAVA_GetOnScreenVector(JNIEnv* env, jobject self, jobject cameraObject, int32_t x,
                                                   int32_t y)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CCamera* camera = ObjectOf<CCamera>(env, cameraObject, EngineTypeCamera);
    // The calling object must be in a level, although the level is not used further;
    // JAVA_GetOnScreenPoint does not ask for this.
    if (!object || !object->GetLevel() || !camera)
        return nullptr;
    const CMatrix4& matrix = camera->GetFrustum().GetWorldMatrix();
    // An editor view looks along one direction whatever the pixel.
    if (camera->IsEditorView())
        return NewVector(matrix.GetRow(2).Scale(-1.0f));
    const CVector3 local = NearPlanePoint(camera->GetFrustum(), x, y);
    CVector3 point;
    CMathDispatch::TransformPoint(&point, &matrix, &local);
    // The near plane point is now in world space, so subtracting the camera position leaves the
    // ray through the pixel. For an unrotated camera at (0, 0, 5) with near distance 1, the centre
    // of a symmetric view gives (0, 0, 4) - (0, 0, 5) = (0, 0, -1).
    CVector3 direction = point.Subtract(matrix.GetPosition());
    CMathDispatch::Normalize(&direction, &direction);
    return NewVector(direction);
}

jobject CGameObjectNatives::JAVA_GetOnScreenPoint(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y)
{
    CCamera* camera = ObjectOf<CCamera>(env, cameraObject, EngineTypeCamera);
    if (!GetNativeObject<CGSObject>(env, self) || !camera)
        return nullptr;
    // Unlike JAVA_GetOnScreenVector, this has no separate path for editor views and returns a
    // world position on the near plane, not a direction.
    const CVector3 local = NearPlanePoint(camera->GetFrustum(), x, y);
    CVector3 point;
    CMathDispatch::TransformPoint(&point, &camera->GetFrustum().GetWorldMatrix(), &local);
    return NewVector(point);
}

jobject CGameObjectNatives::JAVA_PointToScreen(JNIEnv* env, jobject self, jobject cameraObject, jobject point)
{
    CCamera* camera = ObjectOf<CCamera>(env, cameraObject, EngineTypeCamera);
    if (!GetNativeObject<CGSObject>(env, self) || !camera)
        return nullptr;
    const CVector3 p = VectorOf(point);
    float clip[4];
    // The four-component form keeps w, which the perspective divide below needs.
    CMathDispatch::TransformPoint4(clip, &camera->GetFrustum().GetViewProjectionMatrix(), &p);
    float width, height;
    ScreenSize(width, height);
    // Dividing by w brings x and y to the range -1 to 1 for points in view; they are then scaled
    // to pixels with y flipped so that 0 is the top row. On an 800 by 600 screen, 0.5 in both
    // gives x = 800 * 1.5 * 0.5 = 600 and y = 600 * 0.5 * 0.5 = 150. The third component is fixed
    // at 0, so the result carries no depth.
    return NewVector({width * (clip[0] / clip[3] + 1.0f) * 0.5f, height * (1.0f - clip[1] / clip[3]) * 0.5f, 0.0f});
}

jobject CGameObjectNatives::JAVA_RotateVector(JNIEnv*, jobject, jobject vector, float degrees, jobject axis)
{
    // Works on copies and returns a new vector, so the script's axis and vector keep their values.
    // The axis is brought to unit length, so its length has no effect on the result.
    CVector3 unit = VectorOf(axis);
    CMathDispatch::Normalize(&unit, &unit);
    // A zero axis defines no rotation: the vector comes back as it was.
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(unit.x), double(unit.y), double(unit.z));
    const CVector3 v = VectorOf(vector);
    CVector3 out;
    CMathDispatch::TransformVector(&out, &rotation, &v);
    return NewVector(out);
}

// --- Registration --------------------------------------------------------------------------------

void CGameObjectNatives::RegisterCreationAndQueries()
{
    // Used below without a null check, so the script manager must exist before registration
    // starts.
    CScriptManager* manager = CScriptManager::Instance();
    // Each signature string must match both the Java declaration and the C++ parameters.
    // CreateObject and CreateObjectNet appear twice, and only the signature tells the overloads
    // apart: a string argument picks the lookup by name, an int the lookup by class id.
    const SNative creation[] = {
        {"GetOnScreenVector", "(LCamera;II)LVector;", Native(&JAVA_GetOnScreenVector)},
        {"GetOnScreenPoint", "(LCamera;II)LVector;", Native(&JAVA_GetOnScreenPoint)},
        {"PointToScreen", "(LCamera;LVector;)LVector;", Native(&JAVA_PointToScreen)},
        {"CreateObject", "(Ljava/lang/String;)LGameObject;", Native(&JAVA_CreateObject)},
        {"CreateObjectNoInit", "(Ljava/lang/String;)LGameObject;", Native(&JAVA_CreateObjectNoInit)},
        {"CreateObjectNet", "(Ljava/lang/String;I)LGameObject;", Native(&JAVA_CreateObjectNet)},
        {"CreateObjectNoInitNet", "(Ljava/lang/String;I)LGameObject;", Native(&JAVA_CreateObjectNoInitNet)},
        {"InitObject", "()V", Native(&JAVA_InitObject)},
        {"GetClassID", "(Ljava/lang/String;)I", Native(&JAVA_GetClassID)},
        {"CreateObject", "(I)LGameObject;", Native(&JAVA_CreateObjectById)},
        {"CreateObjectNet", "(II)LGameObject;", Native(&JAVA_CreateObjectNetById)},
        {"GetObjectsFromClass", "(Ljava/lang/String;)[LGameObject;", Native(&JAVA_GetObjectsFromClass)},
        {"GetObjectsOfClass", "(Ljava/lang/String;)[LGameObject;", Native(&JAVA_GetObjectsOfClass)},
        {"GetObjectsByName", "(Ljava/lang/String;)[LGameObject;", Native(&JAVA_GetObjectsByName)},
        {"GetObjectByName", "(Ljava/lang/String;)LGameObject;", Native(&JAVA_GetObjectByName)},
    };
    RegisterTable("GameObject", creation);
    // These take the radius first and search around the object itself. The GameObject table below
    // reuses the same Java names with a leading Vector for the centre.
    const SNative controlRadius[] = {
        {"GetObjectsInRadiusOfClass", "(FLjava/lang/String;)[LControlObject;",
         Native(&JAVA_ControlObjectGetObjectsInRadiusOfClass)},
        {"GetObjectsInRadiusFromClass", "(FLjava/lang/String;)[LControlObject;",
         Native(&JAVA_ControlObjectGetObjectsInRadiusFromClass)},
    };
    RegisterTable("ControlObject", controlRadius);
    const SNative pointRadius[] = {
        {"GetObjectsInRadiusOfClass", "(LVector;FLjava/lang/String;)[LControlObject;",
         Native(&JAVA_GetObjectsInRadiusOfClass)},
        {"GetObjectsInRadiusFromClass", "(LVector;FLjava/lang/String;)[LControlObject;",
         Native(&JAVA_GetObjectsInRadiusFromClass)},
    };
    RegisterTable("GameObject", pointRadius);

    // The engine classes of this registrar, each below its parent (registered here first when
    // the parent's own registrar has not run).
    if (!manager->FindClass("MeshObject"))
        manager->RegisterEngineClass("MeshObject");
    // The class is registered before a handler is bound to it by name; the same order is kept for
    // Window and UIWindow below.
    manager->RegisterEngineClass("Actor");
    manager->BindHandler(HandlerOnHearNoise, "Actor");
    // The lookup keeps Sprite from being registered a second time when another registrar got there
    // first.
    if (!manager->FindClass("Sprite"))
        manager->RegisterEngineClass("Sprite");
    manager->RegisterEngineClass("Window");
    for (uint8_t handler : {HandlerOnButton, HandlerOnButtonDoubleClick, HandlerOnButtonRB, HandlerOnButtonHighlight})
        manager->BindHandler(handler, "Window");
    manager->RegisterEngineClass("UIWindow");
    for (uint8_t handler : {HandlerOnUIButton, HandlerOnUIButtonDoubleClick, HandlerOnUICommand, HandlerOnUINotify})
        manager->BindHandler(handler, "UIWindow");
}

// Kept apart from RegisterCreationAndQueries so that RegisterGameObjectNatives can run the text
// natives between the two. It also relies on an existing script manager.
void CGameObjectNatives::RegisterLastNatives()
{
    CScriptManager::Instance()->BindHandler(HandlerOnCDBadStatus, "GameObject");
    const SNative rotate[] = {
        {"RotateVector", "(LVector;FLVector;)LVector;", Native(&JAVA_RotateVector)},
    };
    RegisterTable("GameObject", rotate);
    const SNative outOfGrid[] = {
        {"OutOfGridObject", "()V", Native(&JAVA_OutOfGridObject)},
    };
    RegisterTable("ControlObject", outOfGrid);
}

// RegisterGameObjectNatives does not call this, so LoadModule is bound only when this registrar is
// run as well.
void CGameObjectNatives::RegisterModuleLoading()
{
    const SNative loading[] = {
        {"LoadModule", "(Ljava/lang/String;)LModule;", Native(&JAVA_LoadModule)},
    };
    RegisterTable("GameObject", loading);
}

// Creation and queries come first, since that step registers the engine classes Actor, Window and
// UIWindow; the text natives and the remaining bindings follow.
void RegisterGameObjectNatives()
{
    CGameObjectNatives::RegisterCreationAndQueries();
    CText::RegisterNatives();
    CGameObjectNatives::RegisterLastNatives();
}
