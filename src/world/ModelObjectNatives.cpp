// The natives and handlers of the Java MeshObject.
#include "world/ModelObject.h"

#include "physics/Physics.h"
#include "sound/Sound.h"
#include "world/Camera.h"
#include "world/Level.h"
#include "world/NativeSupport.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cfloat>

using namespace WorldNatives;

namespace
{
// The limit counts bytes after conversion. BufferName applies it to names, and several natives
// that take a path apply it after PathOf.
constexpr size_t SharedTextLimit = 1023;  // what the shared text buffer keeps of a Java text

// Gives the C++ object behind a Java one, asked for as a mesh object. The natives below test the
// result for null and then return a default or do nothing.
CModelObject* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CModelObject>(env, self, EngineTypeMeshObject);
}

// A name read through the shared text buffer: cp1250, at most 1023 bytes.
std::string BufferName(JNIEnv* env, jstring text)
{
    // A name of 1023 bytes is kept whole and one of 1024 loses its last byte. The result owns its
    // characters; callers that pass it on as a string_view rely on the temporary living to the end
    // of the full expression.
    std::string name = NameOf(env, text);
    if (name.size() > SharedTextLimit)
        name.resize(SharedTextLimit);
    return name;
}

// A bone id byte: out of 0 to 21 it names no bone and is refused (the operation then gives its
// default answer).
int BoneOf(int8_t bone)
{
    // The id is returned even after the refusal, so callers hand it on and the method behind them
    // gives the answer for an unknown bone. The range stands in the message as text and must be
    // changed together with BoneCount.
    if (bone < 0 || bone >= CModelObject::BoneCount)
        RefuseNativeCall("bone id %d is not one of the bones 0 to 21", int(bone));
    return bone;
}

jobject NewVectorOr(bool valid, const CVector3& value)
{
    // The value is read only when valid is true, so callers may leave it unset when their lookup
    // fails. They write the lookup inside the first argument: value is a reference, so it shows
    // what the lookup stored by the time this body runs.
    return valid ? NewVector(value) : nullptr;
}

void ScreenExtents(JNIEnv* env, jobject self, jobject cameraObject, jobject min, jobject max, int32_t index)
{
    // Object and camera are both converted before either is tested. When one is null, the two Java
    // vectors stay unwritten. The camera is argument 1 in both natives that come here.
    CModelObject* object = Self(env, self);
    CCamera* camera = NativeArgument<CCamera>(env, cameraObject, EngineTypeCamera, 1);
    if (!object || !camera)
        return;
    // Without a host the screen counts as 0 by 0 pixels. The corners start at zero, so they hold
    // defined values whatever the object writes into them.
    const CWorldHost* host = CWorldHost::Instance();
    CVector3 low = {0, 0, 0}, high = {0, 0, 0};
    object->GetScreenExtents(camera->GetFrustum().GetViewProjectionMatrix(), host ? host->GetScreenWidth() : 0,
                             host ? host->GetScreenHeight() : 0, index, low, high);
    StoreVector(min, low);
    StoreVector(max, high);
}

void AttachToElement(JNIEnv* env, jobject self, jobject childObject, jstring element, bool keepWorld)
{
    // Both attach natives end here and differ in keepWorld: false keeps the child's local matrix,
    // true keeps its place in the world. The child may be any control object, while self must be a
    // mesh object.
    CModelObject* object = Self(env, self);
    auto* child = NativeArgument<CControlObject>(env, childObject, EngineTypeControlObject, 1);
    if (object && child)
        object->AttachChildToElement(child, NameOf(env, element), keepWorld);
}

int32_t AttachSoundAt(JNIEnv* env, jobject self, int32_t element, const std::string& fileName, bool ranged,
                      float minDistance, float maxDistance)
{
    // The handles of both AttachSound natives come from here, and 0 is the answer when the object,
    // the mixer or the element's node is missing. The node is looked up before a sound is created,
    // so a wrong element index creates none.
    CModelObject* object = Self(env, self);
    if (!object)
        return 0;
    CSoundMixer* mixer = g_pSoundMixer;
    CTransformNode* node = object->GetElementNode(element);
    if (!mixer || !node)
        return 0;
    // The two distances are passed on only when ranged is set; otherwise the mixer's overload
    // without distances is used and the parameters are ignored.
    CSoundEffect* sound =
        ranged ? mixer->CreateSound(fileName.c_str(), minDistance, maxDistance) : mixer->CreateSound(fileName.c_str());
    return object->AttachSoundAtNode(node, sound);
}

// A ragdoll's time or reach given as an infinity: the largest float of its sign, which the rules
// of the hits and explosions meet as they would the infinity (a timer that never runs out, a push
// that falls off nowhere) and the ragdoll's arithmetic keeps finite.
float Unbounded(float value)
{
    // Positive infinity becomes FLT_MAX and negative infinity -FLT_MAX, so a negative time still
    // counts as negative afterwards. Finite values pass unchanged: 2.5 stays 2.5.
    return std::clamp(value, -FLT_MAX, FLT_MAX);
}
}  // namespace

// --- Mesh and extents ------------------------------------------------------------------------------

void CModelObject::JAVA_LoadMesh(JNIEnv* env, jobject self)
{
    if (CModelObject* object = Self(env, self))
        object->LoadMesh();
}

void CModelObject::JAVA_GetMeshExtents(JNIEnv* env, jobject self, jobject min, jobject max)
{
    // Both corners are found in C++ first and then written into vectors the Java caller already
    // has, so nothing is returned. Without an object those vectors keep their values.
    if (CModelObject* object = Self(env, self))
    {
        CVector3 low, high;
        object->GetMeshExtents(low, high);
        StoreVector(min, low);
        StoreVector(max, high);
    }
}

void CModelObject::JAVA_GetMeshExtentsInWorld(JNIEnv* env, jobject self, jobject min, jobject max)
{
    if (CModelObject* object = Self(env, self))
    {
        CVector3 low, high;
        object->GetMeshExtentsInWorld(low, high);
        StoreVector(min, low);
        StoreVector(max, high);
    }
}

void CModelObject::JAVA_GetElementExtentsInWorld(JNIEnv* env, jobject self, jobject min, jobject max, int32_t index)
{
    if (CModelObject* object = Self(env, self))
    {
        CVector3 low = {0, 0, 0}, high = {0, 0, 0};
        // The upper bound is tested here, and an index past the last element leaves both Java
        // vectors as they were. A negative index passes this test and stands for the box of the
        // whole object.
        if (index >= object->GetElementCount())
            return;
        object->GetElementExtentsInWorld(index, low, high);
        StoreVector(min, low);
        StoreVector(max, high);
    }
}

void CModelObject::JAVA_GetScreenExtents(JNIEnv* env, jobject self, jobject camera, jobject min, jobject max)
{
    // The index -1 asks for the bounds of the whole mesh. Java sees this function and the next as
    // two overloads of GetScreenExtents.
    ScreenExtents(env, self, camera, min, max, -1);
}

void CModelObject::JAVA_GetScreenExtentsOfElement(JNIEnv* env, jobject self, jobject camera, jobject min, jobject max,
                                                  int32_t index)
{
    ScreenExtents(env, self, camera, min, max, index);
}

// --- Elements --------------------------------------------------------------------------------------

int32_t CModelObject::JAVA_GetElementID(JNIEnv* env, jobject self, jstring name)
{
    // -1 means no element of that name and also no object. Java can keep the index for the natives
    // that take one, which spares them the search by name.
    CModelObject* object = Self(env, self);
    return object ? object->FindElement(NameOf(env, name)) : -1;
}

jobject CModelObject::JAVA_GetElementPos(JNIEnv* env, jobject self, int32_t index)
{
    CModelObject* object = Self(env, self);
    CVector3 position;
    // The lookup stores the position and tells whether there is such an element; on false Java
    // gets null, not a zero vector.
    return NewVectorOr(object && object->GetElementWorldPosition(index, position), position);
}

jobject CModelObject::JAVA_GetElementForwardVector(JNIEnv* env, jobject self, int32_t index)
{
    CModelObject* object = Self(env, self);
    CVector3 axis;
    // The axis passed is local +Z, which GetElementAxis turns into world space. The natives for
    // right and up differ from this one only in the axis, +X and +Y.
    return NewVectorOr(object && object->GetElementAxis(index, {0, 0, 1}, axis), axis);
}

jobject CModelObject::JAVA_GetElementRightVector(JNIEnv* env, jobject self, int32_t index)
{
    CModelObject* object = Self(env, self);
    CVector3 axis;
    return NewVectorOr(object && object->GetElementAxis(index, {1, 0, 0}, axis), axis);
}

jobject CModelObject::JAVA_GetElementUpVector(JNIEnv* env, jobject self, int32_t index)
{
    CModelObject* object = Self(env, self);
    CVector3 axis;
    return NewVectorOr(object && object->GetElementAxis(index, {0, 1, 0}, axis), axis);
}

jobject CModelObject::JAVA_GetElementLocalPos(JNIEnv* env, jobject self, int32_t index)
{
    CModelObject* object = Self(env, self);
    CVector3 position;
    // This position is relative to the parent, so it stays the same when the parent alone moves,
    // unlike the one from JAVA_GetElementPos.
    return NewVectorOr(object && object->GetElementLocalPosition(index, position), position);
}

void CModelObject::JAVA_RotateElement(JNIEnv* env, jobject self, int32_t index, jobject axis, float degrees)
{
    // The turn goes to the element itself and not into its animation state, so the next key pose
    // replaces it. JAVA_RotateElementWithAnim gives a turn that is put on top of the animation.
    if (CModelObject* object = Self(env, self))
        object->RotateElement(index, VectorOf(axis), degrees);
}

void CModelObject::JAVA_FromUpForwardPosElement(JNIEnv* env, jobject self, int32_t index, jobject up, jobject forward,
                                                jobject position)
{
    if (CModelObject* object = Self(env, self))
        object->SetElementFromUpForwardPos(index, VectorOf(up), VectorOf(forward), VectorOf(position));
}

// --- Animation table ----------------------------------------------------------------------------------

uint8_t CModelObject::JAVA_InitAnimSeqStr(JNIEnv* env, jobject self, jstring text)
{
    // The object is tested first, so the text is not read from Java without one. False can also
    // mean that one triple was refused after earlier ones had been defined.
    CModelObject* object = Self(env, self);
    return object && object->ParseAnimationText(BufferName(env, text));
}

uint8_t CModelObject::JAVA_InitAnimSeqFile(JNIEnv* env, jobject self, jstring path)
{
    CModelObject* object = Self(env, self);
    std::string file = PathOf(env, path);
    // A path over the limit is cut and then looked up in its cut form. False covers an unreadable
    // file as well as a refused line, after which the animations of the earlier lines remain.
    if (file.size() > SharedTextLimit)
        file.resize(SharedTextLimit);
    return object && object->ReadAnimationFile(file);
}

uint8_t CModelObject::JAVA_InitAnimSeq(JNIEnv* env, jobject self, jstring name, int32_t first, int32_t last)
{
    CModelObject* object = Self(env, self);
    // Two limits apply in turn: the name is cut to 1023 bytes here and to MaxAnimationName in
    // DefineAnimation. False means no object, no mesh, or a frame outside 0 to the frame count.
    return object && object->DefineAnimation(BufferName(env, name), first, last);
}

int32_t CModelObject::JAVA_GetAnimID(JNIEnv* env, jobject self, jstring element, jstring animation)
{
    CModelObject* object = Self(env, self);
    // 0 is returned without an object, while GetAnimHandle itself gives -1 for an unknown element
    // or an empty table. An unknown animation name gives the handle of the first animation.
    return object ? object->GetAnimHandle(NameOf(env, element), NameOf(env, animation)) : 0;
}

int32_t CModelObject::JAVA_GetAnimIDOfElement(JNIEnv* env, jobject self, int32_t element, jstring animation)
{
    CModelObject* object = Self(env, self);
    // Takes the element by index, such as one from GetElementID; an index outside the mesh gives
    // -1.
    return object ? object->GetAnimHandle(element, BufferName(env, animation)) : 0;
}

int32_t CModelObject::JAVA_GetFirstFrame(JNIEnv* env, jobject self, int32_t handle)
{
    CModelObject* object = Self(env, self);
    // Only the animation part of the handle counts, so handles of one animation on different
    // elements give the same frame. For a reverse animation the first frame is the higher one: 30
    // for the range 30 to 10.
    const CAnimSequence* sequence = object ? object->AnimationOfHandle(handle) : nullptr;
    return sequence ? sequence->m_iFirstFrame : -1;
}

int32_t CModelObject::JAVA_GetLastFrame(JNIEnv* env, jobject self, int32_t handle)
{
    CModelObject* object = Self(env, self);
    const CAnimSequence* sequence = object ? object->AnimationOfHandle(handle) : nullptr;
    return sequence ? sequence->GetLastFrame() : -1;
}

void CModelObject::JAVA_SetAnimLength(JNIEnv* env, jobject self, jstring name, float seconds)
{
    CModelObject* object = Self(env, self);
    if (!object)
        return;
    // Only lengths below 0 are reported. A length of 0 goes through, and SetAnimLength ignores it
    // without a message.
    if (seconds < 0.0f)
    {
        RefuseNativeCall("the length %g s is below 0: the frame rate stays", double(seconds));
        return;
    }
    object->SetAnimLength(BufferName(env, name), seconds);
}

float CModelObject::JAVA_GetAnimLength(JNIEnv* env, jobject self, jstring name)
{
    CModelObject* object = Self(env, self);
    // The explicit string_view picks the overload by name. Its text is a temporary that lives
    // until the call has returned.
    return object ? object->GetAnimLength(std::string_view(BufferName(env, name))) : -1.0f;
}

float CModelObject::JAVA_GetAnimLengthHandle(JNIEnv* env, jobject self, int32_t handle)
{
    CModelObject* object = Self(env, self);
    return object ? object->GetAnimLength(handle) : -1.0f;
}

float CModelObject::JAVA_GetNumFrames(JNIEnv* env, jobject self)
{
    CModelObject* object = Self(env, self);
    // Without a mesh the answer is -1, which leaves 0 as a real count. The count becomes a float
    // because the Java signature is ()F.
    return object && object->HasMesh() ? float(object->GetFrameCount()) : -1.0f;
}

void CModelObject::JAVA_SetAnimFreq(JNIEnv* env, jobject self, jstring name, float frequency)
{
    CModelObject* object = Self(env, self);
    if (!object)
        return;
    // 0 is allowed and makes a playing animation stand still, as dt * 0 adds nothing to its cycle
    // time.
    if (frequency < 0.0f)
    {
        RefuseNativeCall("the frame rate %g is below 0 (0 holds the animation on its frame): the frame rate stays",
                         double(frequency));
        return;
    }
    // An empty name changes the rate of each animation in the table.
    object->SetAnimFreq(BufferName(env, name), frequency);
}

float CModelObject::JAVA_GetAnimFreq(JNIEnv* env, jobject self, jstring name)
{
    CModelObject* object = Self(env, self);
    return object ? object->GetAnimFreq(BufferName(env, name)) : 0.0f;
}

// --- Playback ---------------------------------------------------------------------------------------

int32_t CModelObject::JAVA_PlayAnim(JNIEnv* env, jobject self, jstring element, jstring animation, int32_t loops)
{
    CModelObject* object = Self(env, self);
    // Failure gives 0 here and -1 in JAVA_PlayAnimHandle. Since 0 is also the handle of element 0
    // with animation 0, a result of 0 does not by itself tell a failure.
    return object ? object->PlayAnim(NameOf(env, element), NameOf(env, animation), loops) : 0;
}

int32_t CModelObject::JAVA_PlayAnimHandle(JNIEnv* env, jobject self, int32_t handle, int32_t loops)
{
    CModelObject* object = Self(env, self);
    // When the handle's animation is already playing, the call changes nothing, not even the loop
    // limit, and returns the handle.
    return object ? object->PlayAnimOnElement(handle, loops) : -1;
}

void CModelObject::JAVA_SetFrame(JNIEnv* env, jobject self, float frame, int32_t element)
{
    if (CModelObject* object = Self(env, self))
        object->SetFrame(frame, element);
}

uint8_t CModelObject::JAVA_IsPlaying(JNIEnv* env, jobject self, jstring element)
{
    CModelObject* object = Self(env, self);
    // Asks whether the element plays anything at all; the overload by handle below asks for one
    // particular animation.
    return object && object->IsPlaying(std::string_view(BufferName(env, element)));
}

uint8_t CModelObject::JAVA_IsPlayingHandle(JNIEnv* env, jobject self, int32_t handle)
{
    CModelObject* object = Self(env, self);
    return object && object->IsPlaying(handle);
}

void CModelObject::JAVA_StopAnim(JNIEnv* env, jobject self, jstring element)
{
    if (CModelObject* object = Self(env, self))
        object->StopAnim(BufferName(env, element));
}

void CModelObject::JAVA_StartAnim(JNIEnv* env, jobject self, jstring element)
{
    // Playback goes on from the cycle time that StopAnim left, and only when at least one cycle
    // has been completed.
    if (CModelObject* object = Self(env, self))
        object->StartAnim(BufferName(env, element));
}

void CModelObject::JAVA_SetAnimMorphTime(JNIEnv* env, jobject self, jstring element, float seconds, uint8_t following)
{
    // An unknown element name sets element 0, and with following set that means the whole mesh.
    if (CModelObject* object = Self(env, self))
        object->SetAnimMorphTime(std::string_view(BufferName(env, element)), seconds, following != 0);
}

void CModelObject::JAVA_SetAnimMorphTimeOfElement(JNIEnv* env, jobject self, int32_t element, float seconds,
                                                  uint8_t following)
{
    // A negative index counts as element 0, and an index past the last element does nothing.
    if (CModelObject* object = Self(env, self))
        object->SetAnimMorphTime(element, seconds, following != 0);
}

void CModelObject::JAVA_SetAnimBlock(JNIEnv* env, jobject self, jstring element, uint8_t block)
{
    // The value is stored inverted, as m_bEnabled. A blocked element still plays animations of its
    // own; it just takes none from its parent, and the walk from the parent does not go below it.
    if (CModelObject* object = Self(env, self))
        object->SetAnimBlock(BufferName(env, element), block != 0);
}

void CModelObject::JAVA_SetElementAnimType(JNIEnv* env, jobject self, int32_t element, int8_t type, uint8_t subtree)
{
    // The step tests two bits of the type: 2 poses from the key tracks and 1 applies the rotation
    // overlay, so 3 does both and 0 neither. Without bit 2 the element's animation handlers are
    // not called either.
    if (CModelObject* object = Self(env, self))
        object->SetElementAnimType(element, uint8_t(type), subtree != 0);
}

void CModelObject::JAVA_SetAnimType(JNIEnv* env, jobject self, int8_t bone, int8_t type, uint8_t subtree)
{
    // The object turns the bone id into an element; a bone without one changes nothing.
    if (CModelObject* object = Self(env, self))
        object->SetAnimType(BoneOf(bone), uint8_t(type), subtree != 0);
}

void CModelObject::JAVA_SetBoneOrientation(JNIEnv* env, jobject self, int8_t, jobject a, jobject b)
{
    // Reads both vectors and changes nothing, as games expect of it.
    if (Self(env, self))
    {
        VectorOf(a);
        VectorOf(b);
    }
}

void CModelObject::JAVA_BoneRotate(JNIEnv* env, jobject self, int8_t bone, jobject axis, float degrees,
                                   uint8_t accumulate)
{
    // The turn is blended in at the morph rate that SetAnimMorphTime sets. With accumulate a
    // second call about the same axis adds to the first, so 30 and 20 degrees make 50; without it
    // the new angle replaces the old.
    if (CModelObject* object = Self(env, self))
        object->BoneRotate(BoneOf(bone), VectorOf(axis), degrees, accumulate != 0);
}

void CModelObject::JAVA_RotateElementWithAnim(JNIEnv* env, jobject self, int32_t element, jobject axis, float degrees,
                                              uint8_t accumulate)
{
    // The same overlay as in JAVA_BoneRotate, but for an element given by index; an index outside
    // the mesh is ignored. It shows while bit 1 of the element's type is set.
    if (CModelObject* object = Self(env, self))
        object->RotateElementWithAnim(element, VectorOf(axis), degrees, accumulate != 0);
}

// --- Bones ------------------------------------------------------------------------------------------

jobject CModelObject::JAVA_GetBoneDirVector(JNIEnv* env, jobject self, int8_t bone)
{
    CModelObject* object = Self(env, self);
    // Null is the answer without an object. A missing bone gives the fallback (1, 0, 0) instead,
    // so Java need not test for null because of the bone.
    return object ? NewVector(object->GetBoneDirVector(BoneOf(bone))) : nullptr;
}

jobject CModelObject::JAVA_GetBonePerpVector(JNIEnv* env, jobject self, int8_t bone)
{
    CModelObject* object = Self(env, self);
    return object ? NewVector(object->GetBonePerpVector(BoneOf(bone))) : nullptr;
}

jobject CModelObject::JAVA_GetBoneJointPos(JNIEnv* env, jobject self, int8_t bone)
{
    CModelObject* object = Self(env, self);
    // A missing bone gives (0, 0, 0), which can also be a real position. A caller that must tell
    // the two apart can ask GetMeshElemFromBoneID first.
    return object ? NewVector(object->GetBoneJointPos(BoneOf(bone))) : nullptr;
}

int8_t CModelObject::JAVA_GetBoneIDFromMeshElem(JNIEnv* env, jobject self, int32_t element)
{
    CModelObject* object = Self(env, self);
    // The cast to a byte matches the Java signature (I)B, and -1 keeps its value in it.
    return int8_t(object ? object->GetBoneOfElement(element) : -1);
}

int32_t CModelObject::JAVA_GetMeshElemFromBoneID(JNIEnv* env, jobject self, int8_t bone)
{
    CModelObject* object = Self(env, self);
    // The way back from JAVA_GetBoneIDFromMeshElem. The index can be passed to the natives that
    // take an element.
    return object ? object->GetElementOfBone(BoneOf(bone)) : -1;
}

// --- Ragdoll ------------------------------------------------------------------------------------------

void CModelObject::JAVA_PhysicsCreate(JNIEnv* env, jobject self, float)
{
    // The float of the Java signature is not used, so it has no name here and the table admits any
    // number for it.
    if (CModelObject* object = Self(env, self))
        object->PhysicsCreate();
}

void CModelObject::JAVA_PhysicsOn(JNIEnv* env, jobject self)
{
    // This runs the ragdoll without a time limit, unlike the hits and explosions below, which run
    // it for a number of seconds.
    if (CModelObject* object = Self(env, self))
        object->PhysicsOn();
}

void CModelObject::JAVA_PhysicsOff(JNIEnv* env, jobject self)
{
    if (CModelObject* object = Self(env, self))
        object->PhysicsOff();
}

void CModelObject::JAVA_PhysicsHit(JNIEnv* env, jobject self, int8_t bone, jobject point, jobject direction,
                                   float strength, float seconds)
{
    // The byte does not go through BoneOf because it counts slots of the ragdoll, not bone ids.
    // Only the seconds may be infinite, so the strength is passed on as it is.
    if (CModelObject* object = Self(env, self))
        object->PhysicsHit(bone, VectorOf(point), VectorOf(direction), strength, Unbounded(seconds));
}

void CModelObject::JAVA_PhysicsDirExplosion(JNIEnv* env, jobject self, jobject centre, jobject direction,
                                            float strength, float duration, float radius)
{
    // Duration and radius go through Unbounded because the table admits infinities for them, as
    // arguments 4 and 5. The two places must agree: an infinity admitted there and not bounded
    // here would reach the ragdoll's arithmetic.
    if (CModelObject* object = Self(env, self))
        object->PhysicsDirExplosion(VectorOf(centre), VectorOf(direction), strength, Unbounded(duration),
                                    Unbounded(radius));
}

void CModelObject::JAVA_PhysicsExplosion(JNIEnv* env, jobject self, jobject centre, float strength, float duration,
                                         float radius)
{
    // There is no direction here, so the argument numbers in the table are one lower: duration is
    // 3 and radius 4.
    if (CModelObject* object = Self(env, self))
        object->PhysicsExplosion(VectorOf(centre), strength, Unbounded(duration), Unbounded(radius));
}

// --- Hierarchy, drawing and settings ------------------------------------------------------------------

void CModelObject::JAVA_AttachChild(JNIEnv* env, jobject self, jobject child, jstring element)
{
    AttachToElement(env, self, child, element, false);
}

void CModelObject::JAVA_AttachChildAndKeepWorldPos(JNIEnv* env, jobject self, jobject child, jstring element)
{
    AttachToElement(env, self, child, element, true);
}

void CModelObject::JAVA_ShowCoarseBox(JNIEnv* env, jobject self, uint8_t show)
{
    if (CModelObject* object = Self(env, self))
        object->ShowCoarseBox(show != 0);
}

void CModelObject::JAVA_SetLighting(JNIEnv* env, jobject self, uint8_t on)
{
    // The flag belongs to the mesh file and not to the object, so other objects showing the same
    // mesh change with it.
    if (CModelObject* object = Self(env, self))
        object->SetMeshRenderFlags(0x01, on != 0);
}

void CModelObject::JAVA_SetFacingTowardsObserver(JNIEnv* env, jobject self, uint8_t on)
{
    // A separate bit from the lighting one, shared between objects in the same way.
    if (CModelObject* object = Self(env, self))
        object->SetMeshRenderFlags(0x08, on != 0);
}

int32_t CModelObject::JAVA_LoadStamp(JNIEnv* env, jobject self)
{
    CModelObject* object = Self(env, self);
    // Each lookup is made only when the one before it succeeded, so a finder implies an object and
    // the last line may use it untested. -1 stands for a missing object, level or finder.
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    CPathFinder* finder = level ? level->GetPathFinder() : nullptr;
    return finder ? finder->LoadStamp(object->GetMeshFileName().c_str()) : -1;
}

void CModelObject::JAVA_SetTraceCollType(JNIEnv* env, jobject self, int32_t type)
{
    if (CModelObject* object = Self(env, self))
        object->SetTraceCollType(type);
}

void CModelObject::JAVA_SetSkinElement(JNIEnv* env, jobject self, jstring texture, int32_t slot)
{
    CModelObject* object = Self(env, self);
    // The texture changes this object's mesh alone, unlike the two render flags above. The path is
    // cut to the shared limit before use.
    std::string path = PathOf(env, texture);
    if (path.size() > SharedTextLimit)
        path.resize(SharedTextLimit);
    if (object)
        object->SetSkin(path, slot);
}

void CModelObject::JAVA_EnableRendering(JNIEnv* env, jobject self, uint8_t on)
{
    // Off stops the animation too, not just the drawing.
    if (CModelObject* object = Self(env, self))
        object->EnableRendering(on != 0);
}

void CModelObject::JAVA_SetLODCoeff(JNIEnv* env, jobject self, float factor)
{
    if (CModelObject* object = Self(env, self))
        object->SetLODFactor(factor);
}

int32_t CModelObject::JAVA_FindPortalForDoor(JNIEnv* env, jobject self, int32_t element)
{
    CModelObject* object = Self(env, self);
    // The call closes the portal link as well as finding it. The handle it returns is what
    // JAVA_OpenPortal and JAVA_ClosePortal take, and 0 means that there is none.
    return object ? object->FindPortalForDoor(element) : 0;
}

void CModelObject::JAVA_OpenPortal(JNIEnv* env, jobject self, int32_t handle)
{
    if (CModelObject* object = Self(env, self))
        object->OpenPortal(handle);
}

void CModelObject::JAVA_ClosePortal(JNIEnv* env, jobject self, int32_t handle)
{
    if (CModelObject* object = Self(env, self))
        object->ClosePortal(handle);
}

int32_t CModelObject::JAVA_AttachSoundToElement(JNIEnv* env, jobject self, int32_t element, jstring fileName)
{
    // The zeros just fill the parameters; with ranged false AttachSoundAt does not pass them on.
    return AttachSoundAt(env, self, element, PathOf(env, fileName), false, 0.0f, 0.0f);
}

int32_t CModelObject::JAVA_AttachSoundToElementRanged(JNIEnv* env, jobject self, int32_t element, jstring fileName,
                                                      float minDistance, float maxDistance)
{
    std::string path = PathOf(env, fileName);
    if (path.size() > SharedTextLimit)
        path.resize(SharedTextLimit);
    return AttachSoundAt(env, self, element, path, true, minDistance, maxDistance);
}

// --- Registration -------------------------------------------------------------------------------------

void CModelObject::RegisterNatives()
{
    // Ties the functions above to the Java class MeshObject: first the class and its field, then
    // the first table, the three handlers and the second table.
    CScriptManager* manager = CScriptManager::Instance();
    // The mesh a mesh object loads is named by its Java field; classes below copy the record.
    manager->GetFieldId(manager->RegisterEngineClass("MeshObject"), "MeshName", JavaFieldString);
    // Each entry joins a C++ function with a Java name and signature, and the parameters after env
    // and self must match that signature in number, order and type. Two entries may share a name,
    // as both PlayAnim do, and differ in signature. Argument numbers in Written, Admits and
    // AnyNumber count from 1 after self: in PhysicsHit 5 is the seconds. RefusedWith(-1) names the
    // value the function itself returns without an object.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_LoadMesh>("LoadMesh", "()V", "Loads the mesh named by the field MeshName (or the fallback mesh)"),
        Native<&JAVA_GetMeshExtents>("GetMeshExtents", "(LVector;LVector;)V",
                "Writes the mesh's box in the object's space (minimum, maximum)").Written(1).Written(2),
        Native<&JAVA_GetMeshExtentsInWorld>("GetMeshExtentsInWorld", "(LVector;LVector;)V",
                "Writes the object's world box (minimum, maximum)").Written(1).Written(2),
        Native<&JAVA_GetElementExtentsInWorld>("GetElementExtentsInWorld", "(LVector;LVector;I)V",
                "Writes the world bounds of an element's box; a negative index gives the object's world box")
            .Written(1)
            .Written(2),
        Native<&JAVA_GetScreenExtents>("GetScreenExtents", "(LCamera;LVector;LVector;)V",
                "Writes the screen rectangle (pixels, y down) of the mesh's bounds seen through the camera")
            .Written(2)
            .Written(3),
        Native<&JAVA_GetScreenExtentsOfElement>("GetScreenExtents", "(LCamera;LVector;LVector;I)V",
                "Writes the screen rectangle of an element's box (negative index: the mesh's bounds)")
            .Written(2)
            .Written(3),
        Native<&JAVA_GetElementID>("GetElementID", "(Ljava/lang/String;)I",
                "The index of the element of that name (letter case ignored); -1 when none").RefusedWith(-1),
        Native<&JAVA_GetElementPos>("GetElementPos", "(I)LVector;", "An element's world position; null for no element"),
        Native<&JAVA_GetElementForwardVector>("GetElementForwardVector", "(I)LVector;",
                "An element's forward axis (local +Z) in world space, normalised; null for no element"),
        Native<&JAVA_GetElementRightVector>("GetElementRightVector", "(I)LVector;",
                "An element's right axis (local +X) in world space, normalised; null for no element"),
        Native<&JAVA_GetElementUpVector>("GetElementUpVector", "(I)LVector;",
                "An element's up axis (local +Y) in world space, normalised; null for no element"),
        Native<&JAVA_GetElementLocalPos>("GetElementLocalPos", "(I)LVector;",
                "An element's position in its parent's space; null for no element"),
        Native<&JAVA_RotateElement>("RotateElement", "(ILVector;F)V",
                "Turns an element about an axis by degrees (until its animation poses it again)"),
        Native<&JAVA_FromUpForwardPosElement>("FromUpForwardPosElement", "(ILVector;LVector;LVector;)V",
                "Sets an element's local matrix from an up vector, a forward vector and a position"),
        Native<&JAVA_InitAnimSeqStr>("InitAnimSeqStr", "(Ljava/lang/String;)Z",
                "Defines animations from (name, first frame, last frame) triples of a text"),
        Native<&JAVA_InitAnimSeqFile>("InitAnimSeqFile", "(Ljava/lang/String;)Z",
                "Reads an animation file (lines: name first last [frame rate]); false when it cannot be read"),
        Native<&JAVA_InitAnimSeq>("InitAnimSeq", "(Ljava/lang/String;II)Z",
                "Defines (or redefines) an animation as a frame range of the mesh"),
        Native<&JAVA_GetAnimID>("GetAnimID", "(Ljava/lang/String;Ljava/lang/String;)I",
                "The handle of an animation on an element (an unknown animation counts as the first)"),
        Native<&JAVA_GetAnimIDOfElement>("GetAnimID", "(ILjava/lang/String;)I",
                "The handle of an animation on an element given by index"),
        Native<&JAVA_GetFirstFrame>("GetFirstFrame", "(I)I", "The first frame of a handle's animation")
            .RefusedWith(-1),
        Native<&JAVA_GetLastFrame>("GetLastFrame", "(I)I", "The last frame of a handle's animation").RefusedWith(-1),
        Native<&JAVA_PlayAnim>("PlayAnim", "(Ljava/lang/String;Ljava/lang/String;I)I",
                "Plays an animation on an element for a number of loops (0 endless); its handle, or 0 when none "
                "matches"),
        Native<&JAVA_PlayAnimHandle>("PlayAnim", "(II)I",
                "Plays a handle's animation for a number of loops; the handle, or -1").RefusedWith(-1),
        Native<&JAVA_SetFrame>("SetFrame", "(FI)V",
                "Puts an element (and the following ones that play nothing) at a frame and poses the mesh"),
        Native<&JAVA_IsPlaying>("IsPlaying", "(Ljava/lang/String;)Z", "Whether the element plays an animation"),
        Native<&JAVA_IsPlayingHandle>("IsPlaying", "(I)Z", "Whether the handle's animation plays on its element"),
        Native<&JAVA_StopAnim>("StopAnim", "(Ljava/lang/String;)V", "Stops the element's animation"),
        Native<&JAVA_StartAnim>("StartAnim", "(Ljava/lang/String;)V",
                "Resumes the element's animation when it has completed a cycle"),
        Native<&JAVA_SetAnimLength>("SetAnimLength", "(Ljava/lang/String;F)V",
                "Sets an animation's length in seconds: its frame rate becomes its frame count over it (0 for "
                "an animation without frames); a length below 0 is refused"),
        Native<&JAVA_GetAnimLength>("GetAnimLength", "(Ljava/lang/String;)F",
                "An animation's length in seconds; -1 for an unknown name").RefusedWith(-1),
        Native<&JAVA_GetAnimLengthHandle>("GetAnimLength", "(I)F", "The length in seconds of a handle's animation")
            .RefusedWith(-1),
        Native<&JAVA_GetNumFrames>("GetNumFrames", "()F", "The frame count of the mesh's timeline").RefusedWith(-1),
        Native<&JAVA_SetAnimFreq>("SetAnimFreq", "(Ljava/lang/String;F)V",
                "Sets an animation's frame rate (every animation's for \"\"); 0 holds its frame, a rate below 0 is "
                "refused"),
        Native<&JAVA_GetAnimFreq>("GetAnimFreq", "(Ljava/lang/String;)F",
                "An animation's frame rate; 0 for an unknown name"),
        // Up to 0.001 s, NaN and -infinity are an instant switch; +infinity a blend of rate 0.
        Native<&JAVA_SetAnimMorphTime>("SetAnimMorphTime", "(Ljava/lang/String;FZ)V",
                "Sets the blend time into new animations of an element (and the elements after it)").AnyNumber(2),
        Native<&JAVA_SetAnimMorphTimeOfElement>("SetAnimMorphTime", "(IFZ)V",
                "Sets the blend time of an element given by index (and the elements after it)").AnyNumber(2),
        Native<&JAVA_SetAnimBlock>("SetAnimBlock", "(Ljava/lang/String;Z)V",
                "Blocks an element from following its parent's animation"),
        Native<&JAVA_SetElementAnimType>("SetElementAnimType", "(IBZ)V",
                "Sets how an element (and its subtree) animates: 2 key tracks, 1 rotation overlay"),
        Native<&JAVA_SetAnimType>("SetAnimType", "(BBZ)V", "Sets how a bone (and its subtree) animates"),
        Native<&JAVA_SetBoneOrientation>("SetBoneOrientation", "(BLVector;LVector;)V",
                "Reads both vectors and changes nothing").AnyNumber(2).AnyNumber(3),
        Native<&JAVA_BoneRotate>("BoneRotate", "(BLVector;FZ)V",
                "Turns a bone about an axis by degrees, blended over its morph time (accumulated when asked)"),
        Native<&JAVA_RotateElementWithAnim>("RotateElementWithAnim", "(ILVector;FZ)V",
                "Turns an element about an axis by degrees on top of its animation"),
        Native<&JAVA_GetBoneDirVector>("GetBoneDirVector", "(B)LVector;",
                "A bone's direction (its local +X in world space); (1, 0, 0) for a missing bone"),
        Native<&JAVA_GetBonePerpVector>("GetBonePerpVector", "(B)LVector;",
                "A bone's perpendicular (its local -Z in world space); (1, 0, 0) for a missing bone"),
        Native<&JAVA_GetBoneJointPos>("GetBoneJointPos", "(B)LVector;",
                "A bone's world position; (0, 0, 0) for a missing bone"),
        Native<&JAVA_GetBoneIDFromMeshElem>("GetBoneIDFromMeshElem", "(I)B",
                "The bone id an element carries; -1 when none").RefusedWith(-1),
        Native<&JAVA_GetMeshElemFromBoneID>("GetMeshElemFromBoneID", "(B)I",
                "The element index of a bone; -1 when none").RefusedWith(-1),
        Native<&JAVA_PhysicsCreate>("PhysicsCreate", "(F)V", "Gives a mesh with a skeleton its ragdoll")
            .AnyNumber(1),  // not used
        Native<&JAVA_PhysicsOn>("PhysicsOn", "()V", "Runs the ragdoll until PhysicsOff"),
        Native<&JAVA_PhysicsOff>("PhysicsOff", "()V", "Stops the ragdoll"),
        // -infinity seconds are negative (12 s), +infinity a run without end.
        Native<&JAVA_PhysicsHit>("PhysicsHit", "(BLVector;LVector;FF)V",
                "Hits a bone slot of the ragdoll (a byte: (byte) 1 the spine); it runs for the seconds given (12 "
                "when negative)")
            .Admits(5, NonFiniteInfinity),
        // A push lasts while its time is below the duration, and reaches as far as the radius: an
        // infinite duration pushes until the ragdoll stops, an infinite radius pushes everywhere
        // alike (a negative one, as any, nowhere).
        Native<&JAVA_PhysicsDirExplosion>("PhysicsDirExplosion", "(LVector;LVector;FFF)V",
                "A directed explosion on the ragdoll, which runs for 12 seconds")
            .Admits(4, NonFiniteInfinity)
            .Admits(5, NonFiniteInfinity),
        Native<&JAVA_PhysicsExplosion>("PhysicsExplosion", "(LVector;FFF)V",
                "An explosion on the ragdoll, which runs for 12 seconds")
            .Admits(3, NonFiniteInfinity)
            .Admits(4, NonFiniteInfinity),
        Native<&JAVA_AttachChild>("AttachChild", "(LControlObject;Ljava/lang/String;)V",
                "Hangs an object on an element; it keeps its local matrix and follows the element"),
        Native<&JAVA_AttachChildAndKeepWorldPos>("AttachChildAndKeepWorldPos", "(LControlObject;Ljava/lang/String;)V",
                "Hangs an object on an element where it stands in the world"),
        Native<&JAVA_ShowCoarseBox>("ShowCoarseBox", "(Z)V",
                "Draws the object's box as lines (with trace collision type 6)"),
    };
    RegisterNativeTable("MeshObject", EngineTypeMeshObject, Natives);
    // AdvanceAnimations calls these three with the animation's handle, and the cycle handler also
    // with the loop number. A further handler raised there would have to be bound here as well.
    for (uint8_t handler : {HandlerOnAnimEnd, HandlerOnAnimCycle, HandlerOnAnimMorph})
        manager->BindHandler(handler, "MeshObject");
    // This second table goes to the same Java class as the first and holds drawing, tracing,
    // portals and sounds.
    static constexpr SNativeEntry Settings[] = {
        Native<&JAVA_SetLighting>("SetLighting", "(Z)V",
                "Lighting by the level's lights (SetDefaultLight) on or off (on at first), for every object showing the same "
                "mesh file. It shows only on meshes drawn node by node (with a node named lip...): an ordinary mesh is "
                "drawn with its lightmap's light, or as its textures are, whatever this says"),
        Native<&JAVA_SetFacingTowardsObserver>("SetFacingTowardsObserver", "(Z)V",
                "Turns the mesh's elements towards the camera, for every object showing the same mesh file"),
        Native<&JAVA_LoadStamp>("LoadStamp", "()I",
                "Loads the mesh's path-map stamp into the level's path finder; its id, or -1").RefusedWith(-1),
        Native<&JAVA_SetTraceCollType>("SetTraceCollType", "(I)V",
                "How traces hit the object: 1 bounds, 2 bounds ellipsoid, 3 element boxes, 4 element ellipsoids, "
                "5 triangles, 6 the object's box"),
        Native<&JAVA_SetSkinElement>("SetSkinElement", "(Ljava/lang/String;I)V",
                "Puts a texture into a material slot of this object's mesh"),
        Native<&JAVA_EnableRendering>("EnableRendering", "(Z)V",
                "Draws and animates the object (true), or neither (false; the flag-word bit 0x04 set)"),
        Native<&JAVA_SetLODCoeff>("SetLODCoeff", "(F)V", "Sets the distance factor of the level-of-detail choice"),
        Native<&JAVA_FindPortalForDoor>("FindPortalForDoor", "(I)I",
                "Closes the portal link of a door element and returns its handle; 0 when none"),
        Native<&JAVA_OpenPortal>("OpenPortal", "(I)V", "Opens a portal link of the object"),
        Native<&JAVA_ClosePortal>("ClosePortal", "(I)V", "Closes a portal link of the object"),
        Native<&JAVA_AttachSoundToElement>("AttachSound", "(ILjava/lang/String;)I",
                "Plays a looping sound file at an element; its handle, or 0"),
        Native<&JAVA_AttachSoundToElementRanged>("AttachSound", "(ILjava/lang/String;FF)I",
                "Plays a looping sound file at an element with minimum and maximum distances; its handle, or 0"),
    };
    RegisterNativeTable("MeshObject", EngineTypeMeshObject, Settings);
}
