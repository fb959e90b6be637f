// The natives and handlers of the Java ControlObject.
#include "world/ControlObject.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "sound/Sound.h"
#include "world/Level.h"
#include "world/NativeSupport.h"

#include <cmath>

using namespace WorldNatives;

namespace
{
constexpr float MinDirectionLength = 0.0001f;

CControlObject* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
}

CVector3 Rotated(const CMatrix4& m, const CVector3& v)
{
    CVector3 out;
    CMathDispatch::TransformVector(&out, &m, &v);
    return out;
}

CVector3 Normalized(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

CVector3 Forward(CControlObject& object)
{
    return Normalized(Rotated(object.GetWorldMatrix(), {0.0f, 0.0f, 1.0f}));
}

void ReportZeroDirection(CControlObject& object)
{
    const CVector3 position = object.GetWorldPosition();
    ConsolePrintf("[CO::SetDestDir] dest dir len = 0, object pos:%f,%f,%f\n", double(position.x), double(position.y),
                  double(position.z));
}

// Destination direction = normalised v, unless v is too short to give one.
void SetDestinationDirection(CControlObject& object, const CVector3& v)
{
    const float length = CMathDispatch::Length(&v);
    if (length > MinDirectionLength)
        object.Movement().m_vDestDir = v.Scale(1.0f / length);
    else
        ReportZeroDirection(object);
}

void SetWorldSpeed(CControlObject& object, const CVector3& v)
{
    CControlObject::SMovement& movement = object.Movement();
    const float length = CMathDispatch::Length(&v);
    movement.m_fSpeed = length;
    movement.m_vVelocityDir = length > MinDirectionLength ? v.Scale(1.0f / length) : CVector3 {0.0f, 0.0f, 0.0f};
}

template <class TModel> TModel* ModelOf(CControlObject& object, EPhysicsType type)
{
    CMovementModel* model = object.GetMovementModel();
    return model && model->GetPhysicsType() == type ? static_cast<TModel*>(model) : nullptr;
}

RigidBody* VehicleOf(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? ModelOf<RigidBody>(*object, PhysicsVehicle) : nullptr;
}

CFallingWalkerModel* FallingWalkerOf(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? ModelOf<CFallingWalkerModel>(*object, PhysicsFallingWalker) : nullptr;
}

CMatrix4 RotationDegrees(float degrees, const CVector3& axis)
{
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(axis.x), double(axis.y), double(axis.z));
    return rotation;
}
}  // namespace

// --- Physics -------------------------------------------------------------------------------------

void CControlObject::JAVA_SetPhysicsType(JNIEnv* env, jobject self, int32_t type)
{
    if (CControlObject* object = Self(env, self))
        object->SetPhysicsType(type);
}

void CControlObject::JAVA_SetPhysicsActive(JNIEnv* env, jobject self, uint8_t active)
{
    if (CControlObject* object = Self(env, self))
        object->SetPhysicsActive(active != 0);
}

uint8_t CControlObject::JAVA_GetPhysicsActive(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object && object->IsPhysicsActive();
}

// --- Position and orientation --------------------------------------------------------------------

void CControlObject::JAVA_SetPosition(JNIEnv* env, jobject self, jobject position)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    const CVector3 p = VectorOf(position);
    object->SetLocalPosition(p);
    CLevel* level = object->GetOwningLevel();
    if (object->m_Movement.m_bUpdatePathMap && level && level->GetPathFinder())
        level->GetPathFinder()->MarkCell(p.x, p.y, p.z, false);
}

void CControlObject::JAVA_SetScale(JNIEnv* env, jobject self, jobject scale)
{
    if (CControlObject* object = Self(env, self))
        object->ScaleLocal(VectorOf(scale));
}

jobject CControlObject::JAVA_GetPosition(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(object->GetWorldPosition()) : nullptr;
}

jobject CControlObject::JAVA_GetForwardVector(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(Forward(*object)) : nullptr;
}

jobject CControlObject::JAVA_GetRightVector(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(Normalized(Rotated(object->GetWorldMatrix(), {1.0f, 0.0f, 0.0f}))) : nullptr;
}

void CControlObject::JAVA_Move(JNIEnv* env, jobject self, jobject offset)
{
    if (CControlObject* object = Self(env, self))
        object->SetLocalPosition(object->GetLocalMatrix().GetPosition().Add(VectorOf(offset)));
}

void CControlObject::JAVA_AlignToGround(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    if (!level)
        return;
    const CVector3 position = object->GetWorldPosition();
    CVector3 end = position.Subtract({0.0f, 100.0f, 0.0f});
    CTraceRecord record;
    record.m_iOptions = CTraceRecord::WantNormal;
    if (!level->TraceTerrain(position, end, &record))
        return;
    const CVector3 normal = record.m_vNormal;
    const CVector3 forward = Forward(*object);
    CVector3 right;
    CMathDispatch::CrossNormalized(&right, &normal, &forward);
    CVector3 direction;
    right.Cross(direction, normal);
    CMatrix4 world = IdentityMatrix;
    world.SetRow(0, right);
    world.SetRow(1, normal);
    world.SetRow(2, direction);
    world.SetRow(3, position);
    object->SetWorldMatrix(world);
}

void CControlObject::JAVA_SetDir(JNIEnv* env, jobject self, jobject direction)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    const CVector3 v = VectorOf(direction);
    object->LookAlong(v);
    SetDestinationDirection(*object, v);
}

void CControlObject::JAVA_SetDirLocal(JNIEnv* env, jobject self, jobject direction)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    object->LookAlongLocal(VectorOf(direction));
    SetDestinationDirection(*object, object->GetWorldMatrix().GetRow(2));
}

void CControlObject::JAVA_FromUpForwardPos(JNIEnv* env, jobject self, jobject up, jobject forward, jobject position)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    const CVector3 u = VectorOf(up);
    const CVector3 f = VectorOf(forward);
    CVector3 right;
    CMathDispatch::CrossNormalized(&right, &u, &f);
    CVector3 direction;
    CMathDispatch::CrossNormalized(&direction, &right, &u);
    CMatrix4 world = IdentityMatrix;
    world.SetRow(0, right);
    world.SetRow(1, u);
    world.SetRow(2, direction);
    world.SetRow(3, VectorOf(position));
    object->SetWorldMatrix(world);
}

void CControlObject::JAVA_FlipYLocal(JNIEnv* env, jobject self, uint8_t aboutZ)
{
    if (CControlObject* object = Self(env, self))
        object->MultiplyLocal(RotationDegrees(180.0f, aboutZ ? CVector3 {0, 0, 1} : CVector3 {1, 0, 0}));
}

void CControlObject::JAVA_RotateLocal(JNIEnv* env, jobject self, jobject axis, float degrees)
{
    if (CControlObject* object = Self(env, self))
        object->MultiplyLocal(RotationDegrees(degrees, VectorOf(axis)));
}

jobject CControlObject::JAVA_VectorLocalToWorld(JNIEnv* env, jobject self, jobject vector)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(Rotated(object->GetWorldMatrix(), VectorOf(vector))) : nullptr;
}

jobject CControlObject::JAVA_VectorWorldToLocal(JNIEnv* env, jobject self, jobject vector)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(Rotated(object->GetInverseWorldMatrix(), VectorOf(vector))) : nullptr;
}

jobject CControlObject::JAVA_PointLocalToWorld(JNIEnv* env, jobject self, jobject point)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return nullptr;
    const CVector3 p = VectorOf(point);
    CVector3 out;
    CMathDispatch::TransformPoint(&out, &object->GetWorldMatrix(), &p);
    return NewVector(out);
}

// --- Speeds and targets --------------------------------------------------------------------------

void CControlObject::JAVA_SetSpeed(JNIEnv* env, jobject self, jobject speed)
{
    if (CControlObject* object = Self(env, self))
        SetWorldSpeed(*object, VectorOf(speed));
}

void CControlObject::JAVA_SetSpeedValue(JNIEnv* env, jobject self, float speed)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_fSpeed = speed;
}

void CControlObject::JAVA_SetLocalSpeed(JNIEnv* env, jobject self, jobject speed)
{
    if (CControlObject* object = Self(env, self))
        SetWorldSpeed(*object, Rotated(object->GetWorldMatrix(), VectorOf(speed)));
}

jobject CControlObject::JAVA_GetSpeed(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? NewVector(object->m_Movement.m_vVelocityDir.Scale(object->m_Movement.m_fSpeed)) : nullptr;
}

jobject CControlObject::JAVA_GetLocalSpeed(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return nullptr;
    const CVector3 velocity = object->m_Movement.m_vVelocityDir.Scale(object->m_Movement.m_fSpeed);
    return NewVector(Rotated(object->GetInverseWorldMatrix(), velocity));
}

float CControlObject::JAVA_GetSpeedValue(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? object->m_Movement.m_fSpeed : 0.0f;
}

void CControlObject::JAVA_SetAngSpeed(JNIEnv* env, jobject self, float degrees)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_fAngularSpeed = degrees * DegreesToRadians;
}

float CControlObject::JAVA_GetAngSpeed(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? object->m_Movement.m_fAngularSpeed * RadiansToDegrees : 0.0f;
}

float CControlObject::JAVA_GetCurAngSpeed(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? object->m_Movement.m_fCurrentAngularSpeed * RadiansToDegrees : 0.0f;
}

void CControlObject::JAVA_SetMaxAngSpeed(JNIEnv* env, jobject self, float degrees)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_fMaxAngularSpeed = degrees * DegreesToRadians;
}

void CControlObject::JAVA_SetUpDownhillAngles(JNIEnv* env, jobject self, float a, float b, float c, float d)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    float* sines = object->m_Movement.m_afSlopeSines;
    sines[0] = -std::sin(a * DegreesToRadians);
    sines[1] = -std::sin(b * DegreesToRadians);
    sines[2] = std::sin(c * DegreesToRadians);
    sines[3] = std::sin(d * DegreesToRadians);
}

void CControlObject::JAVA_SetDestDir(JNIEnv* env, jobject self, jobject direction)
{
    if (CControlObject* object = Self(env, self))
    {
        SetDestinationDirection(*object, VectorOf(direction));
        object->m_Movement.m_uDestDirMode = 1;
    }
}

void CControlObject::JAVA_SetFacingDestDir(JNIEnv* env, jobject self, jobject direction)
{
    if (CControlObject* object = Self(env, self))
    {
        SetDestinationDirection(*object, VectorOf(direction));
        object->m_Movement.m_uDestDirMode = 0;
    }
}

void CControlObject::JAVA_ClearDestinationDir(JNIEnv* env, jobject self)
{
    if (CControlObject* object = Self(env, self))
        SetDestinationDirection(*object, Rotated(object->GetWorldMatrix(), {0.0f, 0.0f, 1.0f}));
}

void CControlObject::JAVA_SetDestination(JNIEnv* env, jobject self, jobject position, float radius)
{
    if (CControlObject* object = Self(env, self))
    {
        object->m_Movement.m_vDestPos = VectorOf(position);
        object->m_Movement.m_bDestPosSet = true;
        object->m_Movement.m_fDestRadius = radius;
    }
}

void CControlObject::JAVA_ClearDestinationPos(JNIEnv* env, jobject self)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_bDestPosSet = false;
}

void CControlObject::JAVA_SetDestinationPos(JNIEnv* env, jobject self, jobject position)
{
    if (CControlObject* object = Self(env, self))
    {
        object->m_Movement.m_vDestPos = VectorOf(position);
        object->m_Movement.m_bDestPosSet = true;
    }
}

void CControlObject::JAVA_SetDestinationRadius(JNIEnv* env, jobject self, float radius)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_fDestRadius = radius;
}

void CControlObject::JAVA_SetMass(JNIEnv* env, jobject self, float mass)
{
    if (CControlObject* object = Self(env, self))
        object->m_fMass = mass;
}

float CControlObject::JAVA_GetMass(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? object->m_fMass : 0.0f;
}

void CControlObject::JAVA_SetMaxClimbAngle(JNIEnv* env, jobject self, float degrees)
{
    if (CControlObject* object = Self(env, self))
    {
        object->m_Movement.m_fMaxClimbAngle = degrees * DegreesToRadians;
        object->m_Movement.m_fCosMaxClimbAngle = std::cos(object->m_Movement.m_fMaxClimbAngle);
    }
}

// --- Movement models -----------------------------------------------------------------------------

jobject CControlObject::JAVA_GetFallSpeed(JNIEnv* env, jobject self)
{
    CFallingWalkerModel* model = FallingWalkerOf(env, self);
    if (!model)
        return nullptr;
    CVector3 speed;
    model->GetFallSpeed(speed);
    return NewVector(speed);
}

void CControlObject::JAVA_SetMaxFallSpeed(JNIEnv* env, jobject self, jobject speed)
{
    if (CFallingWalkerModel* model = FallingWalkerOf(env, self))
        model->SetMaxFallSpeed(VectorOf(speed));
}

void CControlObject::JAVA_SetFallSpeed(JNIEnv* env, jobject self, jobject speed)
{
    if (CFallingWalkerModel* model = FallingWalkerOf(env, self))
        model->SetFallSpeed(VectorOf(speed));
}

void CControlObject::JAVA_Jump(JNIEnv* env, jobject self, jobject impulse)
{
    if (CFallingWalkerModel* model = FallingWalkerOf(env, self))
    {
        CVector3 speed;
        model->GetFallSpeed(speed);
        model->SetFallSpeed(speed.Add(VectorOf(impulse)));
    }
}

void CControlObject::JAVA_UpdatePhysics(JNIEnv* env, jobject self, float dt)
{
    CControlObject* object = Self(env, self);
    if (object && object->m_pMovementModel)
        object->m_pMovementModel->Update(object->GetOwningLevel(), dt);
}

void CControlObject::JAVA_UpdatePathMap(JNIEnv* env, jobject self, uint8_t update)
{
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_bUpdatePathMap = update != 0;
}

void CControlObject::JAVA_SetWheelsAngle(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fWheelsAngle = value;
}

void CControlObject::JAVA_SetFrictionWheels(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fFrictionWheels = value;
}

void CControlObject::JAVA_SetFrictionWheels2(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fFrictionWheels2 = value;
}

void CControlObject::JAVA_SetFrictionCross(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fFrictionCross = value;
}

void CControlObject::JAVA_SetSpringer(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fSpringer = value;
}

void CControlObject::JAVA_SetAbsorber(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fAbsorber = value;
}

void CControlObject::JAVA_SetMaxSwing(JNIEnv* env, jobject self, float value)
{
    RigidBody* vehicle = VehicleOf(env, self);
    if (!vehicle)
        return;
    for (RigidBody::SWheel& wheel : vehicle->m_aWheels)
    {
        wheel.m_fSuspensionTravel = value;
        wheel.m_fOffset = wheel.m_fLength - value * 0.5f;
        wheel.m_vAttachment = wheel.m_vRestAttachment.Add({0.0f, wheel.m_fOffset, 0.0f});
    }
    vehicle->SetupWheels();
}

void CControlObject::JAVA_SetJumpMode(JNIEnv* env, jobject self, int32_t mode)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_iJumpMode = mode;
}

void CControlObject::JAVA_ApplyFloorShift(JNIEnv* env, jobject self, jobject shift)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->ApplyFloorShift(VectorOf(shift));
}

uint8_t CControlObject::JAVA_MoveByEllipsoid(JNIEnv* env, jobject self, jobject motion)
{
    CControlObject* object = Self(env, self);
    if (!object)
        return false;
    const CVector3 start = object->GetWorldPosition();
    CVector3 position = start;
    const bool collided = SweepCollision(position, VectorOf(motion), object->GetCollisionShape(), object, nullptr);
    StoreVector(motion, position.Subtract(start));
    return !collided;
}

// --- Hierarchy -----------------------------------------------------------------------------------

void CControlObject::JAVA_AttachChild(JNIEnv* env, jobject self, jobject child)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = Self(env, child);
    if (object && other)
        object->AttachChild(other, false);
}

void CControlObject::JAVA_AttachChildAndKeepWorldPos(JNIEnv* env, jobject self, jobject child)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = Self(env, child);
    if (object && other)
        object->AttachChild(other, true);
}

void CControlObject::JAVA_DetachChild(JNIEnv* env, jobject self, jobject child)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = Self(env, child);
    if (object && other)
        other->DetachFromParent(false);
}

void CControlObject::JAVA_AttachAsChildTo(JNIEnv* env, jobject self, jobject parent)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = Self(env, parent);
    if (object && other)
        other->AttachChild(object, false);
}

void CControlObject::JAVA_AttachAsChildToAndKeepWorldPos(JNIEnv* env, jobject self, jobject parent)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = Self(env, parent);
    if (object && other)
        other->AttachChild(object, true);
}

void CControlObject::JAVA_DetachFromParent(JNIEnv* env, jobject self)
{
    if (CControlObject* object = Self(env, self))
        object->DetachFromParent(false);
}

void CControlObject::JAVA_DetachFromParentAndKeepWorldPos(JNIEnv* env, jobject self)
{
    if (CControlObject* object = Self(env, self))
        object->DetachFromParent(true);
}

void CControlObject::JAVA_TakeDamage(JNIEnv* env, jobject self, float amount, jobject source, jobject point,
                                     jobject direction, int32_t kind)
{
    if (CControlObject* object = Self(env, self))
        object->CallHandler(HandlerOnTakeDamage, double(amount), source, point, direction, kind);
}

// --- Flags and collision -------------------------------------------------------------------------

void CControlObject::JAVA_SetFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uFlags = uint32_t(flags);
}

void CControlObject::JAVA_SetFlag(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uFlags |= uint32_t(flags);
}

void CControlObject::JAVA_ClearFlag(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uFlags &= ~uint32_t(flags);
}

int32_t CControlObject::JAVA_GetFlags(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? int32_t(object->m_uFlags) : 0;
}

uint8_t CControlObject::JAVA_IsSetFlag(JNIEnv* env, jobject self, int32_t flags)
{
    CControlObject* object = Self(env, self);
    return object && (object->m_uFlags & uint32_t(flags)) != 0;
}

uint8_t CControlObject::JAVA_IsClearFlag(JNIEnv* env, jobject self, int32_t flags)
{
    // No bit set outside the value: the value's own bits are not tested.
    CControlObject* object = Self(env, self);
    return object && (object->m_uFlags & ~uint32_t(flags)) == 0;
}

void CControlObject::JAVA_SetCollType(JNIEnv* env, jobject self, int32_t type)
{
    if (CControlObject* object = Self(env, self))
        object->SetCollType(type);
}

void CControlObject::JAVA_SetCollAction(JNIEnv* env, jobject self, int32_t action)
{
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionActionBits) | uint32_t(action);
}

void CControlObject::JAVA_SetCollHandler(JNIEnv* env, jobject self, int32_t handler)
{
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionHandlerBits) | uint32_t(handler);
}

void CControlObject::JAVA_SetCollFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord |= uint32_t(flags);
}

void CControlObject::JAVA_ClearCollFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord &= ~uint32_t(flags);
}

void CControlObject::JAVA_ReplaceCollFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionGroupBits) | uint32_t(flags);
}

int32_t CControlObject::JAVA_GetCollFlags(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? int32_t(object->m_uCollisionWord) : 0;
}

// --- Sounds and blob shadow ----------------------------------------------------------------------

int32_t CControlObject::JAVA_AttachSound(JNIEnv* env, jobject self, jstring fileName)
{
    CControlObject* object = Self(env, self);
    return object ? object->AttachSound(PathOf(env, fileName).c_str(), true) : 0;
}

int32_t CControlObject::JAVA_AttachSoundRanged(JNIEnv* env, jobject self, jstring fileName, float minDistance,
                                               float maxDistance)
{
    CControlObject* object = Self(env, self);
    return object ? object->AttachSound(PathOf(env, fileName).c_str(), minDistance, maxDistance, true) : 0;
}

void CControlObject::JAVA_AttachOneShotSound(JNIEnv* env, jobject self, jstring fileName)
{
    if (CControlObject* object = Self(env, self))
        object->AttachSound(PathOf(env, fileName).c_str(), false);
}

void CControlObject::JAVA_AttachOneShotSoundRanged(JNIEnv* env, jobject self, jstring fileName, float minDistance,
                                                   float maxDistance)
{
    if (CControlObject* object = Self(env, self))
        object->AttachSound(PathOf(env, fileName).c_str(), minDistance, maxDistance, false);
}

void CControlObject::JAVA_DetachSound(JNIEnv* env, jobject self, int32_t handle)
{
    if (CControlObject* object = Self(env, self))
        object->DetachSound(handle);
}

void CControlObject::JAVA_DetachAllSounds(JNIEnv* env, jobject self)
{
    if (CControlObject* object = Self(env, self))
        object->DetachAllSounds();
}

void CControlObject::JAVA_SetSoundVolume(JNIEnv* env, jobject self, int32_t handle, float volume)
{
    CControlObject* object = Self(env, self);
    if (CSoundEffect* sound = object ? object->FindAttachedSound(handle) : nullptr)
        sound->SetVolume(volume);
}

void CControlObject::JAVA_SetSoundFreq(JNIEnv* env, jobject self, int32_t handle, float factor)
{
    CControlObject* object = Self(env, self);
    if (CSoundEffect* sound = object ? object->FindAttachedSound(handle) : nullptr)
        sound->SetFrequency(factor);
}

void CControlObject::JAVA_StopSound(JNIEnv* env, jobject self, int32_t handle)
{
    CControlObject* object = Self(env, self);
    if (CSoundEffect* sound = object ? object->FindAttachedSound(handle) : nullptr)
        sound->Stop();
}

void CControlObject::JAVA_PlaySound(JNIEnv* env, jobject self, int32_t handle)
{
    CControlObject* object = Self(env, self);
    if (CSoundEffect* sound = object ? object->FindAttachedSound(handle) : nullptr)
        sound->Play(false);
}

uint8_t CControlObject::JAVA_IsSoundPlaying(JNIEnv* env, jobject self, int32_t handle)
{
    CControlObject* object = Self(env, self);
    CSoundEffect* sound = object ? object->FindAttachedSound(handle) : nullptr;
    return sound && sound->IsPlaying();
}

void CControlObject::JAVA_SetBlobMapFile(JNIEnv* env, jobject self, jstring fileName)
{
    if (CControlObject* object = Self(env, self))
        object->SetBlobMapFile(PathOf(env, fileName).c_str());
}

void CControlObject::JAVA_SetBlobMapSize(JNIEnv* env, jobject self, float size)
{
    if (CControlObject* object = Self(env, self))
        object->m_fBlobSize = size;
}

// --- Registration --------------------------------------------------------------------------------

void CControlObject::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("ControlObject");
    const SNative movement[] = {
        {"SetPhysicsType", "(I)V", Native(&JAVA_SetPhysicsType)},
        {"SetPhysicsActive", "(Z)V", Native(&JAVA_SetPhysicsActive)},
        {"GetPhysicsActive", "()Z", Native(&JAVA_GetPhysicsActive)},
        {"SetPosition", "(LVector;)V", Native(&JAVA_SetPosition)},
        {"SetScale", "(LVector;)V", Native(&JAVA_SetScale)},
        {"GetPosition", "()LVector;", Native(&JAVA_GetPosition)},
        {"GetForwardVector", "()LVector;", Native(&JAVA_GetForwardVector)},
        {"GetRightVector", "()LVector;", Native(&JAVA_GetRightVector)},
        {"Move", "(LVector;)V", Native(&JAVA_Move)},
        {"AlignToGround", "()V", Native(&JAVA_AlignToGround)},
        {"SetSpeed", "(LVector;)V", Native(&JAVA_SetSpeed)},
        {"SetSpeedValue", "(F)V", Native(&JAVA_SetSpeedValue)},
        {"SetLocalSpeed", "(LVector;)V", Native(&JAVA_SetLocalSpeed)},
        {"GetSpeed", "()LVector;", Native(&JAVA_GetSpeed)},
        {"GetLocalSpeed", "()LVector;", Native(&JAVA_GetLocalSpeed)},
        {"GetSpeedValue", "()F", Native(&JAVA_GetSpeedValue)},
        {"SetAngSpeed", "(F)V", Native(&JAVA_SetAngSpeed)},
        {"GetAngSpeed", "()F", Native(&JAVA_GetAngSpeed)},
        {"GetCurAngSpeed", "()F", Native(&JAVA_GetCurAngSpeed)},
        {"SetMaxAngSpeed", "(F)V", Native(&JAVA_SetMaxAngSpeed)},
        {"SetUpDownhillAngles", "(FFFF)V", Native(&JAVA_SetUpDownhillAngles)},
        {"SetDir", "(LVector;)V", Native(&JAVA_SetDir)},
        {"SetDirLocal", "(LVector;)V", Native(&JAVA_SetDirLocal)},
        {"SetDestDir", "(LVector;)V", Native(&JAVA_SetDestDir)},
        {"SetFacingDestDir", "(LVector;)V", Native(&JAVA_SetFacingDestDir)},
        {"ClearDestinationDir", "()V", Native(&JAVA_ClearDestinationDir)},
        {"SetDestination", "(LVector;F)V", Native(&JAVA_SetDestination)},
        {"ClearDestinationPos", "()V", Native(&JAVA_ClearDestinationPos)},
        {"SetDestinationPos", "(LVector;)V", Native(&JAVA_SetDestinationPos)},
        {"SetDestinationRadius", "(F)V", Native(&JAVA_SetDestinationRadius)},
        {"FromUpForwardPos", "(LVector;LVector;LVector;)V", Native(&JAVA_FromUpForwardPos)},
        {"FlipYLocal", "(Z)V", Native(&JAVA_FlipYLocal)},
        {"RotateLocal", "(LVector;F)V", Native(&JAVA_RotateLocal)},
        {"SetMass", "(F)V", Native(&JAVA_SetMass)},
        {"GetMass", "()F", Native(&JAVA_GetMass)},
        {"GetFallSpeed", "()LVector;", Native(&JAVA_GetFallSpeed)},
        {"SetMaxFallSpeed", "(LVector;)V", Native(&JAVA_SetMaxFallSpeed)},
        {"SetFallSpeed", "(LVector;)V", Native(&JAVA_SetFallSpeed)},
        {"Jump", "(LVector;)V", Native(&JAVA_Jump)},
        {"UpdatePhysics", "(F)V", Native(&JAVA_UpdatePhysics)},
        {"UpdatePathMap", "(Z)V", Native(&JAVA_UpdatePathMap)},
    };
    RegisterTable("ControlObject", movement);
    for (uint8_t handler :
         {HandlerOnBlockMove, HandlerOnCollision, HandlerOnCollisionObject, HandlerOnCollisionFullInfo,
          HandlerOnCollisionFullInfoMove, HandlerOnDestinationPos, HandlerOnDestinationDir, HandlerOnVehicleCrash,
          HandlerOnChangeMovement, HandlerOnChangeSlope})
        manager->BindHandler(handler, "ControlObject");
    const SNative hierarchy[] = {
        {"AttachChild", "(LControlObject;)V", Native(&JAVA_AttachChild)},
        {"AttachChildAndKeepWorldPos", "(LControlObject;)V", Native(&JAVA_AttachChildAndKeepWorldPos)},
        {"DetachChild", "(LControlObject;)V", Native(&JAVA_DetachChild)},
        {"AttachAsChildTo", "(LControlObject;)V", Native(&JAVA_AttachAsChildTo)},
        {"AttachAsChildToAndKeepWorldPos", "(LControlObject;)V", Native(&JAVA_AttachAsChildToAndKeepWorldPos)},
        {"DetachFromParent", "()V", Native(&JAVA_DetachFromParent)},
        {"DetachFromParentAndKeepWorldPos", "()V", Native(&JAVA_DetachFromParentAndKeepWorldPos)},
        {"TakeDamage", "(FLGameObject;LVector;LVector;I)V", Native(&JAVA_TakeDamage)},
    };
    RegisterTable("ControlObject", hierarchy);
    manager->BindHandler(HandlerOnTakeDamage, "ControlObject");
    const SNative settings[] = {
        {"SetFlags", "(I)V", Native(&JAVA_SetFlags)},
        {"SetFlag", "(I)V", Native(&JAVA_SetFlag)},
        {"ClearFlag", "(I)V", Native(&JAVA_ClearFlag)},
        {"GetFlags", "()I", Native(&JAVA_GetFlags)},
        {"IsSetFlag", "(I)Z", Native(&JAVA_IsSetFlag)},
        {"IsClearFlag", "(I)Z", Native(&JAVA_IsClearFlag)},
        {"AttachSound", "(Ljava/lang/String;)I", Native(&JAVA_AttachSound)},
        {"AttachSound", "(Ljava/lang/String;FF)I", Native(&JAVA_AttachSoundRanged)},
        {"AttachOneShotSound", "(Ljava/lang/String;)V", Native(&JAVA_AttachOneShotSound)},
        {"AttachOneShotSound", "(Ljava/lang/String;FF)V", Native(&JAVA_AttachOneShotSoundRanged)},
        {"DetachSound", "(I)V", Native(&JAVA_DetachSound)},
        {"DetachAllSounds", "()V", Native(&JAVA_DetachAllSounds)},
        {"SetSoundVolume", "(IF)V", Native(&JAVA_SetSoundVolume)},
        {"SetSoundFreq", "(IF)V", Native(&JAVA_SetSoundFreq)},
        {"StopSound", "(I)V", Native(&JAVA_StopSound)},
        {"PlaySound", "(I)V", Native(&JAVA_PlaySound)},
        {"IsSoundPlaying", "(I)Z", Native(&JAVA_IsSoundPlaying)},
        {"SetCollType", "(I)V", Native(&JAVA_SetCollType)},
        {"SetCollAction", "(I)V", Native(&JAVA_SetCollAction)},
        {"SetCollHandler", "(I)V", Native(&JAVA_SetCollHandler)},
        {"SetCollFlags", "(I)V", Native(&JAVA_SetCollFlags)},
        {"ClearCollFlags", "(I)V", Native(&JAVA_ClearCollFlags)},
        {"ReplaceCollFlags", "(I)V", Native(&JAVA_ReplaceCollFlags)},
        {"GetCollFlags", "()I", Native(&JAVA_GetCollFlags)},
        {"VectorLocalToWorld", "(LVector;)LVector;", Native(&JAVA_VectorLocalToWorld)},
        {"VectorWorldToLocal", "(LVector;)LVector;", Native(&JAVA_VectorWorldToLocal)},
        {"PointLocalToWorld", "(LVector;)LVector;", Native(&JAVA_PointLocalToWorld)},
        {"SetWheelsAngle", "(F)V", Native(&JAVA_SetWheelsAngle)},
        {"SetFrictionWheels", "(F)V", Native(&JAVA_SetFrictionWheels)},
        {"SetFrictionWheels2", "(F)V", Native(&JAVA_SetFrictionWheels2)},
        {"SetFrictionCross", "(F)V", Native(&JAVA_SetFrictionCross)},
        {"SetSpringer", "(F)V", Native(&JAVA_SetSpringer)},
        {"SetAbsorber", "(F)V", Native(&JAVA_SetAbsorber)},
        {"SetMaxSwing", "(F)V", Native(&JAVA_SetMaxSwing)},
        {"SetJumpMode", "(I)V", Native(&JAVA_SetJumpMode)},
        {"ApplyFloorShift", "(LVector;)V", Native(&JAVA_ApplyFloorShift)},
        {"SetMaxClimbAngle", "(F)V", Native(&JAVA_SetMaxClimbAngle)},
        {"MoveByEllipsoid", "(LVector;)Z", Native(&JAVA_MoveByEllipsoid)},
        {"SetBlobMapFile", "(Ljava/lang/String;)V", Native(&JAVA_SetBlobMapFile)},
        {"SetBlobMapSize", "(F)V", Native(&JAVA_SetBlobMapSize)},
    };
    RegisterTable("ControlObject", settings);
}
