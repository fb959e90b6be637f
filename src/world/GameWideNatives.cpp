// The game-wide natives of object creation, object queries, screen projection and vector
// rotation, with the Java classes Actor, Window and UIWindow, and GameObject.LoadModule.
#include "world/GameWideNatives.h"

#include "core/MathDispatch.h"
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
    // The map is a function-local static, so every caller shares one set of ids and asking twice
    // for the same class gives the same number.
    static std::unordered_map<CScriptClass*, int32_t> ids;
    auto found = ids.find(record);
    // A remembered id counts only while the handle table still resolves it to this very record. If
    // it resolves to something else or to nothing, a new handle is made below and overwrites the
    // entry.
    if (found != ids.end() && EngineHandles().Get(found->second, HandleKindClass) == record)
        return found->second;
    const int32_t id = EngineHandles().Add(record, HandleKindClass);
    ids[record] = id;
    return id;
}

// The class record of a class-name argument; null, and the running native's refusal, for a
// null or unknown name.
CScriptClass* ClassArgument(JNIEnv* env, jstring name, int argument)
{
    // The argument number serves only the refusal of a null name, so callers pass the position
    // that the name has in their own Java signature.
    CScriptManager* manager = CScriptManager::Instance();
    if (!name)
    {
        RefuseNullArgument(argument);
        return nullptr;
    }
    // The converted text is kept in a local because the lookup and the refusal message both point
    // into it.
    const std::string text = JavaStringToUtf8(env, name);
    // With no script manager the name counts as unknown and takes the same refusal.
    CScriptClass* record = manager ? manager->FindClass(text.c_str()) : nullptr;
    if (!record)
        RefuseNativeCall("no class is named \"%s\"", text.c_str());
    return record;
}

// The class record of a class id from GetClassID; null, and the refusal, for any other number.
CScriptClass* ClassOfId(int32_t classId)
{
    // The lookup names the class kind, so an object's handle passed by mistake ends in the refusal
    // instead of being read as a class record.
    CScriptClass* record = EngineHandles().GetAs<CScriptClass>(classId, HandleKindClass);
    if (!record)
        RefuseNativeCall("class id %d is not one that GetClassID gave", int(classId));
    return record;
}

// The Java class held by the named class record, or null when the manager or the record is absent.
// The reference belongs to the record: callers borrow it and must not delete it.
jclass JavaClassNamed(const char* name)
{
    CScriptManager* manager = CScriptManager::Instance();
    CScriptClass* record = manager ? manager->FindClass(name) : nullptr;
    return record ? static_cast<jclass>(record->m_pClass) : nullptr;
}

// A new array of the named Java class holding the objects' peers, in order.
jobjectArray PeerArray(JNIEnv* env, const char* className, const std::vector<CGSObject*>& objects)
{
    // Null comes back only when the element class is unknown or the array cannot be allocated. An
    // empty list still gives an array, of length 0, so Java can loop over it without a null test.
    jclass elementClass = JavaClassNamed(className);
    if (!elementClass)
        return nullptr;
    jobjectArray array = env->NewObjectArray(jsize(objects.size()), elementClass, nullptr);
    if (!array)
        return nullptr;
    // JNI checks each element against the array's class, so a caller that names "ControlObject"
    // must pass control objects only; InRadius gathers nothing else.
    for (size_t i = 0; i < objects.size(); ++i)
        env->SetObjectArrayElement(array, jsize(i), objects[i]->GetPeer());
    return array;
}

// A new local reference to the object's peer, separate from the one the object holds; null for a
// null object or one without a peer.
jobject PeerOf(JNIEnv* env, CGSObject* object)
{
    return object && object->GetPeer() ? env->NewLocalRef(object->GetPeer()) : nullptr;
}

// The common end of the six creation natives. The object behind self becomes the parent, and an
// owner of -1 is what the forms without a player argument pass.
jobject Create(JNIEnv* env, jobject self, CScriptClass* record, bool initialise, int owner)
{
    // A null record has already been refused by ClassArgument or ClassOfId, which run while the
    // arguments are evaluated, so nothing more is reported here.
    CGSObject* parent = GetNativeObject<CGSObject>(env, self);
    if (!parent || !record)
        return nullptr;
    // A track camera's flight is read with it from a level's file: the engine makes none empty.
    if (record->m_iTypeId == EngineTypeTrackCamera)
    {
        RefuseNativeCall("class \"%s\" is a track camera, and track cameras come only from a level's file (with "
                         "their flight): none is created",
                         record->m_sName.c_str());
        return nullptr;
    }
    return PeerOf(env, CObjectFactory::CreateObject(record, parent, initialise, owner, 0));
}

// Live objects with a peer that pass the test, in the order their peers were made.
template <class FTest> std::vector<CGSObject*> LiveObjects(FTest&& test)
{
    // The answer is a snapshot taken in one pass. The test runs inside the walk over the live
    // peers, so it should only read the object, as the class and name comparisons below do.
    std::vector<CGSObject*> objects;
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
    // The box takes the size of the radius and the later test takes its square, so a negative
    // radius selects the same objects as a positive one: -5 gives half extents of 5 and a limit of
    // 25.
    const CVector3 reach = {std::fabs(radius), std::fabs(radius), std::fabs(radius)};
    CBox box;
    box.FromPointExtents(centre, reach);
    CPooledList<CControlObject> found(WorldNodePool());
    // The grid query only narrows the choice to a box around the centre. Its corners reach beyond
    // the sphere, so the distance is tested again for each object found.
    level.GetGrid().QueryBox(found, box, false);
    std::vector<CGSObject*> objects;
    const float radiusSquared = radius * radius;
    for (CControlObject* object : found)
    {
        // An object without a class record matches no class, in either mode.
        CScriptClass* objectClass = object->GetClass();
        const bool classMatches =
            objectClass && (descendants ? objectClass->IsDescendantOf(record) : objectClass == record);
        // The cheap tests come before the distance. A null leftOut excludes nothing, which is how
        // the search around a point uses it.
        if (!classMatches || !object->GetPeer() || object == leftOut)
            continue;
        // Distance is measured between positions, whatever the size of the object. With radius 5,
        // an offset of (3, 0, 4) has a squared length of 25 and stays out, while (3, 0, 3) has 18
        // and is taken. A radius of 0 therefore finds nothing.
        const CVector3 offset = object->GetWorldPosition().Subtract(centre);
        if (offset.LengthSquared() < radiusSquared)
            objects.push_back(object);
    }
    return objects;
}

// The search around a control object, shared by the exact and the descendant forms. The object
// itself is the centre and is left out of its own answer.
jobjectArray ControlObjectsInRadius(JNIEnv* env, jobject self, float radius, jstring className, bool descendants)
{
    // Each step depends on the one before: without an object or an owning level the class name is
    // not looked at, and the answer is null. The name is argument 2 because the radius comes
    // first.
    CControlObject* object = ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    CScriptClass* record = level ? ClassArgument(env, className, 2) : nullptr;
    if (!record)
        return nullptr;
    // A record is found only when there is a level, so the level can be dereferenced here without
    // another test.
    return PeerArray(env, "ControlObject",
                     InRadius(*level, object->GetWorldPosition(), radius, record, descendants, object));
}

// The search around a free point. Here self only tells which level to search, and it may appear in
// the answer like any other control object.
jobjectArray ObjectsInRadiusOfPoint(JNIEnv* env, jobject self, jobject centre, float radius, jstring className,
                                    bool descendants)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CGSObject* level = object ? object->GetLevel() : nullptr;
    // The kind must be tested before the cast to CLevel further down, since GetLevel returns a
    // plain object pointer.
    if (!level || !level->IsKindOf(EngineTypeModule))
        return nullptr;
    // A null class name asks for no class: the empty answer, without a word.
    CScriptClass* record = className ? ClassArgument(env, className, 3) : nullptr;
    // An unknown class name has been refused by now, but it still gives an empty array, as a null
    // name does. ControlObjectsInRadius answers null in that case.
    if (!record)
        return PeerArray(env, "ControlObject", {});
    return PeerArray(env, "ControlObject",
                     InRadius(*static_cast<CLevel*>(level), VectorOf(centre), radius, record, descendants, nullptr));
}

// The window's size in pixels as floats, ready for the divisions and products of the projection
// code; both are 0 when there is no world host.
void ScreenSize(float& width, float& height)
{
    const CWorldHost* host = CWorldHost::Instance();
    width = host ? float(host->GetScreenWidth()) : 0.0f;
    height = host ? float(host->GetScreenHeight()) : 0.0f;
}

// The point of the near plane under a pixel, in camera space.
CVector3 NearPlanePoint(const CViewFrustum& frustum, int32_t x, int32_t y)
{
    // The whole window is taken as the camera's view, so the pixel is scaled by the window's size
    // and not by the size of any smaller view rectangle.
    float width, height;
    ScreenSize(width, height);
    // Pixels count down from the top while camera space counts up, hence height - y. In an 800 by
    // 600 window, pixel (400, 300) falls midway between left and right and between bottom and top,
    // and (0, 0) gives exactly left and top. The z is negative because the camera looks along its
    // negative z axis.
    return {frustum.GetLeft() + (frustum.GetRight() - frustum.GetLeft()) * float(x) / width,
            frustum.GetBottom() + (frustum.GetTop() - frustum.GetBottom()) * (height - float(y)) / height,
            -frustum.GetNear()};
}
}  // namespace

// --- Object creation -----------------------------------------------------------------------------

int32_t CGameWideNatives::JAVA_GetClassID(JNIEnv* env, jobject, jstring className)
{
    // A name not yet known is not refused here, as ClassArgument would do: a record is made for it
    // and gets an id. The answer is 0 only when there is no script manager.
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager)
        return 0;
    return ClassIdOf(manager->FindOrCreateClass(JavaStringToUtf8(env, className).c_str()));
}

// A number that is no class id is refused in ClassOfId, and Create then returns null. The new
// object is initialised and gets the owner -1.
jobject CGameWideNatives::JAVA_CreateObjectById(JNIEnv* env, jobject self, int32_t classId)
{
    return Create(env, self, ClassOfId(classId), true, -1);
}

// The player number goes to the object factory as it was given; nothing here checks its range.
jobject CGameWideNatives::JAVA_CreateObjectNetById(JNIEnv* env, jobject self, int32_t classId, int32_t owner)
{
    return Create(env, self, ClassOfId(classId), true, owner);
}

// The string forms look the class up by name on each call. They accept known classes only and
// never make a record as GetClassID does.
jobject CGameWideNatives::JAVA_CreateObject(JNIEnv* env, jobject self, jstring className)
{
    return Create(env, self, ClassArgument(env, className, 1), true, -1);
}

jobject CGameWideNatives::JAVA_CreateObjectNet(JNIEnv* env, jobject self, jstring className, int32_t owner)
{
    return Create(env, self, ClassArgument(env, className, 1), true, owner);
}

// The object comes back without initialisation, so Java can set it up first and then call
// InitObject on it.
jobject CGameWideNatives::JAVA_CreateObjectNoInit(JNIEnv* env, jobject self, jstring className)
{
    return Create(env, self, ClassArgument(env, className, 1), false, -1);
}

// Both variations at once: no initialisation, and an owner given by the caller.
jobject CGameWideNatives::JAVA_CreateObjectNoInitNet(JNIEnv* env, jobject self, jstring className, int32_t owner)
{
    return Create(env, self, ClassArgument(env, className, 1), false, owner);
}

void CGameWideNatives::JAVA_InitObject(JNIEnv* env, jobject self)
{
    // OnCreate may delete the object: it stays in memory until its InitObject is over.
    CDeferredDeleteScope deferDeletes;
    // A Java object with no native object behind it makes the call do nothing.
    if (CGSObject* object = GetNativeObject<CGSObject>(env, self))
        object->InitObject();
}

// Neither self nor a parent plays a part: the loaded level stands alone and its peer is the
// answer. The converted path is a temporary that lives until the load has returned.
jobject CGameWideNatives::JAVA_LoadModule(JNIEnv* env, jobject, jstring path)
{
    return PeerOf(env, LoadGameModule(PathOf(env, path).c_str()));
}

// --- Object queries ------------------------------------------------------------------------------

jobjectArray CGameWideNatives::JAVA_GetObjectsOfClass(JNIEnv* env, jobject, jstring className)
{
    // A refused name leaves the record null. The test then fails for every object, so Java gets an
    // empty array and not null.
    CScriptClass* record = ClassArgument(env, className, 1);
    return PeerArray(env, "GameObject",
                     LiveObjects([record](CGSObject* object) { return record && object->GetClass() == record; }));
}

// Like GetObjectsOfClass, but the class test also accepts objects whose class lies below the named
// one. A null record again gives the empty array.
jobjectArray CGameWideNatives::JAVA_GetObjectsFromClass(JNIEnv* env, jobject, jstring className)
{
    CScriptClass* record = ClassArgument(env, className, 1);
    return PeerArray(env, "GameObject", LiveObjects([record](CGSObject* object) {
                         return record && object->GetClass() && object->GetClass()->IsDescendantOf(record);
                     }));
}

jobjectArray CGameWideNatives::JAVA_GetObjectsByName(JNIEnv* env, jobject, jstring name)
{
    // The refusal is reported, yet an empty array is returned, so a loop over the result in Java
    // still works.
    if (!name)
    {
        RefuseNullArgument(1);
        return PeerArray(env, "GameObject", {});
    }
    const std::string wanted = NameOf(env, name);
    // Capturing the name by reference is fine because LiveObjects runs the test before it returns
    // and keeps no copy of it.
    return PeerArray(env, "GameObject",
                     LiveObjects([&wanted](CGSObject* object) { return object->GetName() == wanted; }));
}

jobject CGameWideNatives::JAVA_GetObjectByName(JNIEnv* env, jobject, jstring name)
{
    const std::string wanted = NameOf(env, name);
    // Names need not be unique. The list follows the order in which peers were made, so of several
    // objects with one name the answer is the one whose peer was made first.
    std::vector<CGSObject*> objects = LiveObjects([&wanted](CGSObject* object) { return object->GetName() == wanted; });
    return objects.empty() ? nullptr : PeerOf(env, objects.front());
}

jobjectArray CGameWideNatives::JAVA_ControlObjectGetObjectsInRadiusOfClass(JNIEnv* env, jobject self, float radius,
                                                                             jstring className)
{
    // The false asks for objects of exactly this class; the From form below passes true to take
    // descendants as well.
    return ControlObjectsInRadius(env, self, radius, className, false);
}

jobjectArray CGameWideNatives::JAVA_ControlObjectGetObjectsInRadiusFromClass(JNIEnv* env, jobject self, float radius,
                                                                               jstring className)
{
    return ControlObjectsInRadius(env, self, radius, className, true);
}

jobjectArray CGameWideNatives::JAVA_GetObjectsInRadiusOfClass(JNIEnv* env, jobject self, jobject centre, float radius,
                                                                jstring className)
{
    // Unlike the form on ControlObject, this one takes its centre from Java and leaves no object
    // out.
    return ObjectsInRadiusOfPoint(env, self, centre, radius, className, false);
}

jobjectArray CGameWideNatives::JAVA_GetObjectsInRadiusFromClass(JNIEnv* env, jobject self, jobject centre,
                                                                  float radius, jstring className)
{
    return ObjectsInRadiusOfPoint(env, self, centre, radius, className, true);
}

// An object outside any level is ignored. Otherwise the level removes it from the grid before
// listing it, so that it is never held in both places.
void CGameWideNatives::JAVA_OutOfGridObject(JNIEnv* env, jobject self)
{
    CControlObject* object = ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
    if (CLevel* level = object ? object->GetOwningLevel() : nullptr)
        level->AddOutOfGridObject(object);
}

// --- Screen projection and rotation --------------------------------------------------------------

jobject CGameWideNatives::JAVA_GetOnScreenVector(JNIEnv* env, jobject self, jobject cameraObject, int32_t x,
                                                   int32_t y)
{
    // Self serves only for the level test below; the ray itself depends on the camera and the
    // pixel alone.
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    CCamera* camera = NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1);
    if (!object || !camera)
        return nullptr;
    if (!object->GetLevel())
    {
        RefuseNativeCall("the object is in no level (the game object is in none): call it on a level or an object "
                         "of one");
        return nullptr;
    }
    const CMatrix4& matrix = camera->GetFrustum().GetWorldMatrix();
    // An editor view looks along one direction whatever the pixel.
    if (camera->IsEditorView())
        return NewVector(matrix.GetRow(2).Scale(-1.0f));
    // The pixel becomes a point on the near plane in camera space, which the camera's world matrix
    // then carries into the world.
    const CVector3 local = NearPlanePoint(camera->GetFrustum(), x, y);
    CVector3 point;
    CMathDispatch::TransformPoint(&point, &matrix, &local);
    // The ray runs from the camera's position through that point. For a camera moved to (10, 0, 0)
    // without rotation, with a near distance of 1 and a symmetric view, the central pixel gives
    // the point (10, 0, -1) and the direction (0, 0, -1).
    CVector3 direction = point.Subtract(matrix.GetPosition());
    // Without this step the length would vary with the pixel and the near distance, while Java is
    // promised a length of 1.
    CMathDispatch::Normalize(&direction, &direction);
    return NewVector(direction);
}

// The first half of GetOnScreenVector, stopping at the world point. It has no separate case for an
// editor view and does not ask that the object be in a level.
jobject CGameWideNatives::JAVA_GetOnScreenPoint(JNIEnv* env, jobject self, jobject cameraObject, int32_t x, int32_t y)
{
    CCamera* camera = NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1);
    if (!GetNativeObject<CGSObject>(env, self) || !camera)
        return nullptr;
    const CVector3 local = NearPlanePoint(camera->GetFrustum(), x, y);
    CVector3 point;
    CMathDispatch::TransformPoint(&point, &camera->GetFrustum().GetWorldMatrix(), &local);
    return NewVector(point);
}

jobject CGameWideNatives::JAVA_PointToScreen(JNIEnv* env, jobject self, jobject cameraObject, jobject point)
{
    CCamera* camera = NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1);
    if (!GetNativeObject<CGSObject>(env, self) || !camera)
        return nullptr;
    // The point goes through view and projection in one matrix, giving four homogeneous numbers.
    // The division by the fourth is left to the last line.
    const CVector3 p = VectorOf(point);
    float clip[4];
    CMathDispatch::TransformPoint4(clip, &camera->GetFrustum().GetViewProjectionMatrix(), &p);
    float width, height;
    ScreenSize(width, height);
    // Dividing by clip[3] gives coordinates from -1 to 1 across the view, which are then stretched
    // over the window, with y turned round to count from the top. In an 800 by 600 window, clip x
    // 2, y 1 and w 4 give 0.5 and 0.25, so the pixel is (600, 225).
    return NewVector({width * (clip[0] / clip[3] + 1.0f) * 0.5f, height * (1.0f - clip[1] / clip[3]) * 0.5f, 0.0f});
}

// Needs neither a world nor an object: it works on its arguments alone and returns a new vector,
// leaving the one passed in unchanged.
jobject CGameWideNatives::JAVA_RotateVector(JNIEnv*, jobject, jobject vector, float degrees, jobject axis)
{
    CVector3 unit = VectorOf(axis);
    // The axis may have any length, since only its direction matters to the rotation built from
    // it.
    CMathDispatch::Normalize(&unit, &unit);
    // A zero axis defines no rotation: the vector comes back as it was.
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(unit.x), double(unit.y), double(unit.z));
    const CVector3 v = VectorOf(vector);
    CVector3 out;
    // The vector form of the transform is used because the value is a direction or an offset, not
    // a place in the world.
    CMathDispatch::TransformVector(&out, &rotation, &v);
    return NewVector(out);
}

// --- Registration --------------------------------------------------------------------------------

void CGameWideNatives::RegisterCreationAndQueries()
{
    // The script manager must exist before this runs, because it is used below without a test.
    CScriptManager* manager = CScriptManager::Instance();
    // Two entries are named CreateObject and two CreateObjectNet. Their signatures tell them
    // apart, so a changed parameter list must be changed in the signature string too, or Java's
    // call will not find its function.
    static constexpr SNativeEntry Creation[] = {
        Native<&JAVA_GetOnScreenVector>("GetOnScreenVector", "(LCamera;II)LVector;",
                "The world direction, of length 1, through the pixel (x, y) of a camera whose view covers the "
                "window, counted as the level's cursor is, from the top left; the ray for picking by a trace"),
        Native<&JAVA_GetOnScreenPoint>("GetOnScreenPoint", "(LCamera;II)LVector;",
                "The world point on a camera's near plane under the pixel (x, y), counted as in GetOnScreenVector: "
                "where the picking ray starts"),
        Native<&JAVA_PointToScreen>("PointToScreen", "(LCamera;LVector;)LVector;",
                "The position in pixels (z 0) of a world point seen by a camera, counted from the top left of the "
                "whole window as if the camera's view covered it: for a camera whose view is smaller (a minimap, a "
                "split screen), scale it into the view's rectangle yourself. Nothing marks a point behind the "
                "camera: its answer is a mirrored position that can fall inside the window, so check first that "
                "the point lies in front: the dot product of the point minus the camera's GetPosition() with "
                "its GetForwardVector() is below 0 (the camera looks along the opposite of that vector)")
            .AnyNumber(2),  // the answer only goes back to Java
        Native<&JAVA_CreateObject>("CreateObject", "(Ljava/lang/String;)LGameObject;",
                "Creates and initialises an object of the named class below this one; its Java object, or null"),
        Native<&JAVA_CreateObjectNoInit>("CreateObjectNoInit", "(Ljava/lang/String;)LGameObject;",
                "Creates an object of the named class without initialising it; its Java object, or null"),
        Native<&JAVA_CreateObjectNet>("CreateObjectNet", "(Ljava/lang/String;I)LGameObject;",
                "As CreateObject (String), owned by the given network player"),
        Native<&JAVA_CreateObjectNoInitNet>("CreateObjectNoInitNet", "(Ljava/lang/String;I)LGameObject;",
                "As CreateObjectNoInit, owned by the given network player"),
        Native<&JAVA_InitObject>("InitObject", "()V",
                "Initialises the object (Java OnCreate) after CreateObjectNoInit"),
        Native<&JAVA_GetClassID>("GetClassID", "(Ljava/lang/String;)I",
                "The class id of a class name, for the int forms of CreateObject").WithoutObject(),
        Native<&JAVA_CreateObjectById>("CreateObject", "(I)LGameObject;",
                "Creates and initialises an object of a class id below this one; its Java object, or null"),
        Native<&JAVA_CreateObjectNetById>("CreateObjectNet", "(II)LGameObject;",
                "As CreateObject (int), owned by the given network player"),
        Native<&JAVA_GetObjectsFromClass>("GetObjectsFromClass", "(Ljava/lang/String;)[LGameObject;",
                "Every live object of the named class or a class below it").WithoutObject().RefusedByNative(1),
        Native<&JAVA_GetObjectsOfClass>("GetObjectsOfClass", "(Ljava/lang/String;)[LGameObject;",
                "Every live object of exactly the named class").WithoutObject().RefusedByNative(1),
        Native<&JAVA_GetObjectsByName>("GetObjectsByName", "(Ljava/lang/String;)[LGameObject;",
                "Every live object with exactly this name").WithoutObject().RefusedByNative(1),
        Native<&JAVA_GetObjectByName>("GetObjectByName", "(Ljava/lang/String;)LGameObject;",
                "The first live object with exactly this name, or null").WithoutObject(),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Creation);
    // These two share their Java names with the point forms further down but belong to another
    // class and lack the vector argument, which is why they have a table and functions of their
    // own.
    static constexpr SNativeEntry ControlRadius[] = {
        // Every distance is below an infinite radius (of either sign: the box and the test take
        // its size and its square).
        Native<&JAVA_ControlObjectGetObjectsInRadiusOfClass>(
            "GetObjectsInRadiusOfClass", "(FLjava/lang/String;)[LControlObject;",
                "Control objects of exactly the named class within the radius of this one")
            .Admits(1, NonFiniteInfinity),
        Native<&JAVA_ControlObjectGetObjectsInRadiusFromClass>(
            "GetObjectsInRadiusFromClass", "(FLjava/lang/String;)[LControlObject;",
                "Control objects of the named class or below it within the radius of this one")
            .Admits(1, NonFiniteInfinity),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, ControlRadius);
    // The argument numbers given to Nullable and Admits are one higher for the radius and the name
    // than in the table above, because the centre comes first.
    static constexpr SNativeEntry PointRadius[] = {
        Native<&JAVA_GetObjectsInRadiusOfClass>(
            "GetObjectsInRadiusOfClass", "(LVector;FLjava/lang/String;)[LControlObject;",
                "Control objects of exactly the named class within the radius of a point")
            .Nullable(3)  // no class: the empty array
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_GetObjectsInRadiusFromClass>(
            "GetObjectsInRadiusFromClass", "(LVector;FLjava/lang/String;)[LControlObject;",
                "Control objects of the named class or below it within the radius of a point")
            .Nullable(3)  // no class: the empty array
            .Admits(2, NonFiniteInfinity),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, PointRadius);

    // The engine classes of this registrar, each below its parent (registered here first when
    // the parent's own registrar has not run).
    if (!manager->FindClass("MeshObject"))
        manager->RegisterEngineClass("MeshObject");
    // The class must be registered before its handler is bound, here and for the window classes
    // below.
    manager->RegisterEngineClass("Actor");
    manager->BindHandler(HandlerOnHearNoise, "Actor");
    // The test leaves a Sprite class that is already registered as it is, instead of registering
    // it twice.
    if (!manager->FindClass("Sprite"))
        manager->RegisterEngineClass("Sprite");
    manager->RegisterEngineClass("Window");
    for (uint8_t handler : {HandlerOnButton, HandlerOnButtonDoubleClick, HandlerOnButtonRB, HandlerOnButtonHighlight})
        manager->BindHandler(handler, "Window");
    manager->RegisterEngineClass("UIWindow");
    for (uint8_t handler : {HandlerOnUIButton, HandlerOnUIButtonDoubleClick, HandlerOnUICommand, HandlerOnUINotify})
        manager->BindHandler(handler, "UIWindow");
}

// A separate registrar, so that these entries can be registered later than the creation and query
// natives. It too needs the script manager to exist.
void CGameWideNatives::RegisterLastNatives()
{
    CScriptManager::Instance()->BindHandler(HandlerOnCDBadStatus, "GameObject");
    static constexpr SNativeEntry Rotate[] = {
        Native<&JAVA_RotateVector>("RotateVector", "(LVector;FLVector;)LVector;",
                "A vector rotated by an angle in degrees about an axis")
            .WithoutObject()
            .AnyNumber(1)  // the answer only goes back to Java
            .AnyNumber(2)
            .AnyNumber(3),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Rotate);
    // This goes in a table of its own because it belongs to ControlObject, while RotateVector is
    // bound to GameObject.
    static constexpr SNativeEntry OutOfGrid[] = {
        Native<&JAVA_OutOfGridObject>("OutOfGridObject", "()V",
                "Takes the object out of its level's grid: it is updated, moved and drawn in every frame, wherever "
                "it is, and not saved with the level"),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, OutOfGrid);
}

// The entry is marked as needing no object, matching JAVA_LoadModule, which ignores the one it is
// called on.
void CGameWideNatives::RegisterModuleLoading()
{
    static constexpr SNativeEntry Loading[] = {
        Native<&JAVA_LoadModule>("LoadModule", "(Ljava/lang/String;)LModule;",
                "Loads a module file into a new level (not activated) of the Java class the file names; its Java "
                "object, or null").WithoutObject(),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, Loading);
}

