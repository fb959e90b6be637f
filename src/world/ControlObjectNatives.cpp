// The natives and handlers of the Java ControlObject.
#include "world/ControlObject.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "sound/Sound.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/NativeSupport.h"

#include <cmath>

using namespace WorldNatives;

namespace
{
// A threshold rather than a test for exactly 0, because SetDestinationDirection divides by the
// length and a tiny divisor would blow rounding noise up into a heading. (0, 0, 0.0002) still
// passes: its length 0.0002 gives the factor 5000 and the direction (0, 0, 1). A length of exactly
// 0.0001 is refused.
constexpr float MinDirectionLength = 0.0001f;

// The native side of a Java object, or null when ObjectOf finds none of this engine type. The
// natives below test the result before they use it, so such a call does nothing, or answers null,
// 0 or false.
CControlObject* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
}

// Turns a direction or a velocity by the matrix without adding its position; a point needs
// TransformPoint, as in JAVA_PointLocalToWorld. The result is not normalised, so a scale in the
// matrix changes its length: with a scale of 2 along Z, (0, 0, 1) comes out 2 long.
CVector3 Rotated(const CMatrix4& m, const CVector3& v)
{
    CVector3 out;
    CMathDispatch::TransformVector(&out, &m, &v);
    return out;
}

// Wraps the out-pointer form of the dispatch call, so that it can be nested around Rotated in one
// expression.
CVector3 Normalized(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

// Sends local +Z through the world matrix. The normalising takes out any scale left there by
// JAVA_SetScale, so callers get a length of 1 for a scaled object too.
CVector3 Forward(CControlObject& object)
{
    return Normalized(Rotated(object.GetWorldMatrix(), {0.0f, 0.0f, 1.0f}));
}

// Gives the object's world position, by which it can be found in the level. The text names
// SetDestDir whichever native was called, since JAVA_SetDir, JAVA_SetDirLocal,
// JAVA_SetFacingDestDir and JAVA_ClearDestinationDir come here by SetDestinationDirection as well.
void ReportZeroDirection(CControlObject& object)
{
    const CVector3 position = object.GetWorldPosition();
    ConsolePrintf("[CO::SetDestDir] dest dir len = 0, object pos:%f,%f,%f\n", double(position.x), double(position.y),
                  double(position.z));
}

// Destination direction = normalised v, unless v is too short to give one.
void SetDestinationDirection(CControlObject& object, const CVector3& v)
{
    // One measured length serves both the test and the division: (3, 0, 4) has length 5 and is
    // stored as (0.6, 0, 0.8). A vector that is too short, or whose length is NaN (the comparison
    // is then false), goes to the report, and m_vDestDir keeps its earlier value.
    const float length = CMathDispatch::Length(&v);
    if (length > MinDirectionLength)
        object.Movement().m_vDestDir = v.Scale(1.0f / length);
    else
        ReportZeroDirection(object);
}

// The object's movement model as a TModel, or null when there is none or it is of another type.
// The static_cast is right because GetPhysicsType was compared first, so a caller must pair the
// class with its own type, as the two helpers below do. The model is asked rather than
// m_iPhysicsType, because after loading that field can say PhysicsVehicle while no model exists
// yet (see TakeStoredPhysicsType).
template <class TModel> TModel* ModelOf(CControlObject& object, EPhysicsType type)
{
    CMovementModel* model = object.GetMovementModel();
    return model && model->GetPhysicsType() == type ? static_cast<TModel*>(model) : nullptr;
}

// Null until a RigidBody is really there, so the vehicle natives below do nothing on an object
// still waiting for its mesh. What they set lives in the RigidBody and not in the control object:
// when SetPhysicsType or MakeVehicleOverMesh replaces the model, Java has to set the values again.
RigidBody* VehicleOf(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? ModelOf<RigidBody>(*object, PhysicsVehicle) : nullptr;
}

// Null for an object without a falling walker model; JAVA_GetFallSpeed passes that on to Java as
// null, and the fall speed setters and JAVA_Jump then do nothing.
CFallingWalkerModel* FallingWalkerOf(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? ModelOf<CFallingWalkerModel>(*object, PhysicsFallingWalker) : nullptr;
}

// The angle is handed on in degrees, unlike the angular speeds and the climb angle further down,
// which are turned into radians before they are stored.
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
    // Asking for the type the present model already has leaves that model and its state alone. Any
    // other type releases the old model first, and if no new one can be made the object ends with
    // PhysicsNone and inactive.
    if (CControlObject* object = Self(env, self))
        object->SetPhysicsType(type);
}

void CControlObject::JAVA_SetPhysicsActive(JNIEnv* env, jobject self, uint8_t active)
{
    // Without a movement model the call has no effect, so Java must set the physics type first. A
    // successful change of type switches the stepping on again, so a wish to keep it off has to be
    // repeated after it.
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
    // The point is in the parent's space, whereas JAVA_GetPosition answers in world space, so the
    // two differ for a child: under an unrotated, unscaled parent at (10, 0, 0), setting (1, 0, 0)
    // reads back as (11, 0, 0).
    CControlObject* object = Self(env, self);
    if (!object)
        return;
    const CVector3 p = VectorOf(position);
    object->SetLocalPosition(p);
    CLevel* level = object->GetOwningLevel();
    // Three things must hold before a cell is marked: JAVA_UpdatePathMap has switched it on for
    // this object, the object is in a level, and that level has a path finder. The false passed
    // here stands for a blocked cell.
    if (object->m_Movement.m_bUpdatePathMap && level && level->GetPathFinder())
        level->GetPathFinder()->MarkCell(p, false);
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
    // The offset is added to the position row of the local matrix, so the object's own rotation
    // does not turn it: (0, 0, 1) moves along the parent's Z whichever way the object faces. The
    // path-map step of JAVA_SetPosition is not taken here.
    if (CControlObject* object = Self(env, self))
        object->SetLocalPosition(object->GetLocalMatrix().GetPosition().Add(VectorOf(offset)));
}

// Traces the terrain below the object and builds a new world matrix from the normal found there
// and the present heading. The position is put back as it was, so the object tilts but is not
// lowered to the ground. Without a level, or without terrain in reach of the trace, the pose stays
// untouched.
void CControlObject::JAVA_AlignToGround(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    // Folding the null object into a null level lets the one test below cover both cases.
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    if (!level)
        return;
    const CVector3 position = object->GetWorldPosition();
    // The trace runs 100 units straight down in world space, whatever way the object is tilted:
    // from y = 30 it ends at y = -70.
    CVector3 end = position.Subtract({0.0f, 100.0f, 0.0f});
    CTraceRecord record;
    // The normal has to be asked for before the trace, since m_vNormal is read from the record
    // right after it.
    record.m_iOptions = CTraceRecord::WantNormal;
    if (!level->TraceTerrain(position, end, &record))
        return;
    const CVector3 normal = record.m_vNormal;
    const CVector3 forward = Forward(*object);
    CVector3 right;
    // The order of the operands decides the side: up (0, 1, 0) crossed with forward (0, 0, 1)
    // gives (1, 0, 0), the object's +X row. Swapped, it would give (-1, 0, 0) and mirror the
    // object.
    CMathDispatch::CrossNormalized(&right, &normal, &forward);
    CVector3 direction;
    // Crossing right with the normal gives the heading bent into the slope. With the normal (0,
    // 0.8, -0.6) and forward (0, 0, 1), right is (1, 0, 0) and the direction becomes (0, 0.6,
    // 0.8), which points up the hill. For a normal of length 1 the result already has length 1,
    // since the two are at right angles.
    right.Cross(direction, normal);
    CMatrix4 world = IdentityMatrix;
    // Rows 0 to 2 are the object's X, Y and Z axes in world space and row 3 is its position. They
    // are written into an identity matrix, so the last column stays that of a plain transform.
    world.SetRow(0, right);
    world.SetRow(1, normal);
    world.SetRow(2, direction);
    world.SetRow(3, position);
    object->SetWorldMatrix(world);
}

// The vector goes to LookAlong as it was given, and SetDestinationDirection normalises its own
// copy. Making the new heading the destination direction as well keeps an earlier destination from
// standing against it. m_uDestDirMode is left as JAVA_SetDestDir or JAVA_SetFacingDestDir last set
// it.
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
    // The turn has to come first. The destination direction is kept in world space while the
    // argument is in the parent's, so it is read back from row 2 of the turned world matrix. Under
    // a parent whose +Z points along world +X, the argument (0, 0, 1) gives the destination
    // direction (1, 0, 0).
    object->LookAlongLocal(VectorOf(direction));
    SetDestinationDirection(*object, object->GetWorldMatrix().GetRow(2));
}

// The up vector wins over the forward one: it is stored in row 1 unchanged, its length included,
// and the forward vector is bent until it stands at right angles to it. With up (0, 1, 0) and
// forward (0, 0.6, 0.8), right is (1, 0, 0) and the direction row becomes (0, 0, 1).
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
    // An up vector along the forward one leaves no right axis: rows 0 and 2 come out (0, 0, 0) and
    // the object is drawn flat. Said once an object, in the guard's words; the pose is kept as given.
    if (right.LengthSquared() > 0.25f || object->m_bToldNoRightAxis)
        return;
    // A normalised right axis has a squared length of 1 and a missing one has 0, so the limit of
    // 0.25 above tells them apart with room for rounding. The flag is kept in the object, so a
    // script that repeats the call each frame does not flood the log.
    object->m_bToldNoRightAxis = true;
    RefuseNativeCall("the forward vector (%g, %g, %g) lies along the up vector (%g, %g, %g): the object has no right "
                     "axis, and its right and forward rows are (0, 0, 0) (a forward vector across the up vector "
                     "gives it one)",
                     double(f.x), double(f.y), double(f.z), double(u.x), double(u.y), double(u.z));
}

// Both half turns put local Y upside down and differ in what else they reverse. About X, (x, y, z)
// becomes (x, -y, -z) and the object faces the other way; about Z it becomes (-x, -y, z) and the
// facing stays.
void CControlObject::JAVA_FlipYLocal(JNIEnv* env, jobject self, uint8_t aboutZ)
{
    if (CControlObject* object = Self(env, self))
        object->MultiplyLocal(RotationDegrees(180.0f, aboutZ ? CVector3 {0, 0, 1} : CVector3 {1, 0, 0}));
}

// The turn is combined with the present local matrix instead of replacing it, so calls add up: 30
// degrees twice about the same axis makes 60.
void CControlObject::JAVA_RotateLocal(JNIEnv* env, jobject self, jobject axis, float degrees)
{
    if (CControlObject* object = Self(env, self))
        object->MultiplyLocal(RotationDegrees(degrees, VectorOf(axis)));
}

// The length is not normalised, so for a scaled object it changes with the scale.
// JAVA_VectorWorldToLocal goes through the inverse matrix and undoes exactly that, so a vector
// sent there and back returns unchanged, apart from rounding.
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
    // Unlike the two vector natives above, this adds the object's position: for an unrotated,
    // unscaled object at (5, 0, 0), the point (1, 0, 0) becomes (6, 0, 0), where the vector (1, 0,
    // 0) would stay as it is.
    CMathDispatch::TransformPoint(&out, &object->GetWorldMatrix(), &p);
    return NewVector(out);
}

// --- Speeds and targets --------------------------------------------------------------------------

void CControlObject::JAVA_SetSpeed(JNIEnv* env, jobject self, jobject speed)
{
    // The velocity is held as a speed value and a direction, which JAVA_GetSpeed multiplies
    // together again. (0, 0, 3) is thus a speed of 3 along (0, 0, 1).
    if (CControlObject* object = Self(env, self))
        object->m_Movement.SetVelocity(VectorOf(speed));
}

void CControlObject::JAVA_SetSpeedValue(JNIEnv* env, jobject self, float speed)
{
    // m_vVelocityDir is not touched, so a speed of 0 set here does not lose the heading, and a
    // later 5 goes on along it. A negative value makes JAVA_GetSpeed answer a vector against the
    // stored direction.
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_fSpeed = speed;
}

void CControlObject::JAVA_SetLocalSpeed(JNIEnv* env, jobject self, jobject speed)
{
    // The velocity is turned into world space once, with the world matrix of this moment, and
    // stored as a world velocity. A scale in the matrix counts too: with a scale of 2 along Z, (0,
    // 0, 3) is stored as a speed of 6, and JAVA_GetLocalSpeed divides it out again.
    if (CControlObject* object = Self(env, self))
        object->m_Movement.SetVelocity(Rotated(object->GetWorldMatrix(), VectorOf(speed)));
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
    // The inverse uses the world matrix as it is now, so if the object has turned since the speed
    // was set, the answer differs from what JAVA_SetLocalSpeed was given.
    return NewVector(Rotated(object->GetInverseWorldMatrix(), velocity));
}

float CControlObject::JAVA_GetSpeedValue(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? object->m_Movement.m_fSpeed : 0.0f;
}

void CControlObject::JAVA_SetAngSpeed(JNIEnv* env, jobject self, float degrees)
{
    // Java speaks degrees while the movement state holds radians: 180 is stored as about 3.1416,
    // and JAVA_GetAngSpeed converts it back. Native code that touches these fields must stay with
    // radians.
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
    // A field apart from the m_fAngularSpeed that JAVA_SetAngSpeed writes, so the two getters can
    // differ. None of the natives here writes this one.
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
    // Sines are stored in place of angles, with the first two negated, so Java gives all four as
    // positive degrees: 30, 45, 30, 45 become -0.5, -0.707, 0.5 and 0.707. The order of the four
    // entries is part of the agreement with whatever reads m_afSlopeSines.
    sines[0] = -std::sin(a * DegreesToRadians);
    sines[1] = -std::sin(b * DegreesToRadians);
    sines[2] = std::sin(c * DegreesToRadians);
    sines[3] = std::sin(d * DegreesToRadians);
}

void CControlObject::JAVA_SetDestDir(JNIEnv* env, jobject self, jobject direction)
{
    if (CControlObject* object = Self(env, self))
    {
        // The mode is set even when the vector is too short to be taken; the earlier destination
        // direction then carries on under the new mode. Mode 1 is the one in which the object also
        // moves along the direction, and JAVA_SetFacingDestDir sets 0 for turning alone.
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
    // No flag marks a destination direction as unset, so clearing means aiming at where the object
    // already faces, which leaves nothing to turn. Rotated is enough without Normalized, since
    // SetDestinationDirection divides by the length itself. m_uDestDirMode stays as it was.
    if (CControlObject* object = Self(env, self))
        SetDestinationDirection(*object, Rotated(object->GetWorldMatrix(), {0.0f, 0.0f, 1.0f}));
}

void CControlObject::JAVA_SetDestination(JNIEnv* env, jobject self, jobject position, float radius)
{
    if (CControlObject* object = Self(env, self))
    {
        // The point counts while m_bDestPosSet is true. The radius is a separate field, which
        // JAVA_SetDestinationPos leaves alone, so a later point set that way is approached with
        // the radius given here.
        object->m_Movement.m_vDestPos = VectorOf(position);
        object->m_Movement.m_bDestPosSet = true;
        object->m_Movement.m_fDestRadius = radius;
    }
}

void CControlObject::JAVA_ClearDestinationPos(JNIEnv* env, jobject self)
{
    // Drops the flag alone; the point and the radius keep their values, and the radius applies
    // again as soon as a new point is set.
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
    // Stored in the object itself, not in its movement model, so the value outlives a change of
    // physics type and goes into the saved settings chunk.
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
        // The angle and its cosine are kept side by side and must change together, or code that
        // reads one would disagree with code that reads the other. 60 degrees is stored as about
        // 1.0472 and 0.5.
        object->m_Movement.m_fMaxClimbAngle = degrees * DegreesToRadians;
        object->m_Movement.m_fCosMaxClimbAngle = std::cos(object->m_Movement.m_fMaxClimbAngle);
    }
}

// --- Movement models -----------------------------------------------------------------------------

jobject CControlObject::JAVA_GetFallSpeed(JNIEnv* env, jobject self)
{
    // Java has to be ready for null here: it comes back for every object without a falling walker
    // model, not just for a missing one.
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
        // Adds to the present fall speed instead of replacing it, so the same impulse gives less
        // height during a fall: at (0, -4, 0), an impulse of (0, 10, 0) leaves (0, 6, 0). To start
        // from a fixed speed, Java uses JAVA_SetFallSpeed.
        CVector3 speed;
        model->GetFallSpeed(speed);
        model->SetFallSpeed(speed.Add(VectorOf(impulse)));
    }
}

void CControlObject::JAVA_UpdatePhysics(JNIEnv* env, jobject self, float dt)
{
    // Java steps the model itself, whether or not the level steps it too.
    CControlObject* object = Self(env, self);
    // m_bPhysicsActive is not looked at, so a model that the level steps as well advances twice:
    // 0.02 s from each makes 0.04 s. JAVA_SetPhysicsActive(false) leaves the stepping to Java
    // alone. The level is passed on as it is, null for an object outside any level.
    if (object && object->m_pMovementModel)
        object->m_pMovementModel->Update(object->GetOwningLevel(), dt);
}

void CControlObject::JAVA_UpdatePathMap(JNIEnv* env, jobject self, uint8_t update)
{
    // Switching this on marks nothing by itself; the next JAVA_SetPosition looks at the flag.
    if (CControlObject* object = Self(env, self))
        object->m_Movement.m_bUpdatePathMap = update != 0;
}

void CControlObject::JAVA_SetWheelsAngle(JNIEnv* env, jobject self, float value)
{
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->m_fSteering = value;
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
    // Goes through a method where its neighbours write one field, because the value concerns the
    // suspension travel of all four wheels. JAVA_ApplyFloorShift does so for a like reason: the
    // collision points have to move along with the offset.
    if (RigidBody* vehicle = VehicleOf(env, self))
        vehicle->SetMaxSwing(value);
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

// Works out how far the object could go, without setting its position: the sweep moves a local
// copy, and the way covered is written over the caller's vector. From (1, 0, 0) with the motion
// (5, 0, 0), a stop at (3, 0, 0) stores (2, 0, 0) and returns false. Java then applies the motion
// itself. A missing object also gives false, but leaves the vector as it was.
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
    CControlObject* other = NativeArgument<CControlObject>(env, child, EngineTypeControlObject, 1);
    if (object && other)
        object->AttachChild(other, false);
}

// The true asks AttachChild to work out a new local matrix so that the object does not jump. A
// child at world (3, 0, 0) put under an unrotated, unscaled parent at (10, 0, 0) has to get the
// local position (-7, 0, 0).
void CControlObject::JAVA_AttachChildAndKeepWorldPos(JNIEnv* env, jobject self, jobject child)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = NativeArgument<CControlObject>(env, child, EngineTypeControlObject, 1);
    if (object && other)
        object->AttachChild(other, true);
}

void CControlObject::JAVA_DetachChild(JNIEnv* env, jobject self, jobject child)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = NativeArgument<CControlObject>(env, child, EngineTypeControlObject, 1);
    // The argument is detached from whatever parent it has; that parent is not compared with this
    // object, which merely has to exist for the call to go through.
    if (object && other)
        other->DetachFromParent(false);
}

void CControlObject::JAVA_AttachAsChildTo(JNIEnv* env, jobject self, jobject parent)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = NativeArgument<CControlObject>(env, parent, EngineTypeControlObject, 1);
    // The roles are swapped: the argument is the parent, so the call is made on it, and both ways
    // of attaching end in the same AttachChild.
    if (object && other)
        other->AttachChild(object, false);
}

void CControlObject::JAVA_AttachAsChildToAndKeepWorldPos(JNIEnv* env, jobject self, jobject parent)
{
    CControlObject* object = Self(env, self);
    CControlObject* other = NativeArgument<CControlObject>(env, parent, EngineTypeControlObject, 1);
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

// Takes nothing off any health value here: the call is turned into the object's OnTakeDamage
// handler, and what damage means is decided in Java. Source, point and direction are not read on
// the way, which is why the registration allows them to be null.
void CControlObject::JAVA_TakeDamage(JNIEnv* env, jobject self, float amount, jobject source, jobject point,
                                     jobject direction, int32_t kind)
{
    if (CControlObject* object = Self(env, self))
        object->CallHandler(HandlerOnTakeDamage, double(amount), source, point, direction, kind);
}

// --- Flags and collision -------------------------------------------------------------------------

void CControlObject::TellPortalFlagWithoutLinks(uint32_t oldFlags)
{
    // The portal bits that are set now and were not before. If the object had FlagPortal and now
    // gains FlagPortalWalk as well, this is FlagPortalWalk alone; setting a flag it already had
    // gives 0 and ends the check.
    const uint32_t given = m_uFlags & ~oldFlags & (FlagPortal | FlagPortalWalk);
    if (!given)
        return;
    // The cast to CModelObject rests on the kind test before it, here and at the mesh name below.
    // An object that has links can use the flag, so there is nothing to report.
    if (IsKindOf(EngineTypeMeshObject) && !static_cast<CModelObject*>(this)->GetPortalLinks().empty())
        return;
    // A portal object the walk may not pass (RenderSubtree) hides what hangs from it, links or none.
    const bool hides = (m_uFlags & (FlagPortal | FlagPortalWalk)) == FlagPortal;
    // The two cases have separate flags, so an object already told that the portal flag changes
    // nothing is still told when it later begins to hide its children, which is the more serious
    // effect.
    bool& told = hides ? m_bToldPortalHides : m_bToldNoPortalLinks;
    if (told)
        return;
    told = true;
    // The texts are built in local strings because the report below takes plain character
    // pointers, which must stay valid until that call returns.
    const std::string object = GetName().empty() ? "an object without a name" : "the object \"" + GetName() + "\"";
    const char* className = GetClass() ? GetClass()->m_sName.c_str() : "ControlObject";
    std::string mesh;
    if (IsKindOf(EngineTypeMeshObject) && !static_cast<CModelObject*>(this)->GetMeshFileName().empty())
        mesh = " (mesh " + static_cast<CModelObject*>(this)->GetMeshFileName() + ")";
    // The wording depends on the state after the change. The part about objects attached to the
    // parent is added just when there is a parent, as otherwise there are none to lose.
    std::string effect = "the flag changes nothing";
    if (hides)
        effect = std::string("all the flag does is stop the render walk at the object, since 0x400 is not set: the "
                             "objects attached below it") +
                 (m_pParent ? ", and those attached to its parent before it," : "") +
                 " are not drawn (but for those in the level's grid, which are drawn on their own)";
    RefuseNativeCall("%s of class %s%s is given the portal flag 0x%X, but it has no portal links: portal links come "
                     "only with a building's record in a level file, so the portal system leaves it out and %s "
                     "(said once for the object)",
                     object.c_str(), className, mesh.c_str(), unsigned(given), effect.c_str());
}

void CControlObject::JAVA_SetFlags(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
    {
        // The old word must be read before SetFlags overwrites it, since the report compares the
        // two to find the newly given bits. JAVA_SetFlag follows the same order.
        const uint32_t old = object->m_uFlags;
        object->SetFlags(uint32_t(flags));
        object->TellPortalFlagWithoutLinks(old);
    }
}

void CControlObject::JAVA_SetFlag(JNIEnv* env, jobject self, int32_t flags)
{
    if (CControlObject* object = Self(env, self))
    {
        const uint32_t old = object->m_uFlags;
        // Adds bits to the word, where JAVA_SetFlags replaces it whole: 0x5 with 0x2 added is 0x7.
        // The result still goes through SetFlags, as do the other changes of the flag word here,
        // instead of being written to the field.
        object->SetFlags(object->m_uFlags | uint32_t(flags));
        object->TellPortalFlagWithoutLinks(old);
    }
}

void CControlObject::JAVA_ClearFlag(JNIEnv* env, jobject self, int32_t flags)
{
    // There is no portal report here, because it goes by newly given bits and clearing gives none.
    if (CControlObject* object = Self(env, self))
        object->SetFlags(object->m_uFlags & ~uint32_t(flags));
}

int32_t CControlObject::JAVA_GetFlags(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    return object ? int32_t(object->m_uFlags) : 0;
}

uint8_t CControlObject::JAVA_IsSetFlag(JNIEnv* env, jobject self, int32_t flags)
{
    CControlObject* object = Self(env, self);
    // One shared bit is enough: the word 0x2 answers true to 0x6. To learn whether several bits
    // are all set, Java has to ask for them one at a time or mask JAVA_GetFlags.
    return object && (object->m_uFlags & uint32_t(flags)) != 0;
}

uint8_t CControlObject::JAVA_IsClearFlag(JNIEnv* env, jobject self, int32_t flags)
{
    // No bit set outside the value: the value's own bits are not tested.
    CControlObject* object = Self(env, self);
    // This is not the opposite of JAVA_IsSetFlag: for the word 0x1 and the value 0x1 both answer
    // true. The word 0x3 gives false for 0x1, because 0x2 lies outside it, and the word 0 gives
    // true for any value.
    return object && (object->m_uFlags & ~uint32_t(flags)) == 0;
}

void CControlObject::JAVA_SetCollType(JNIEnv* env, jobject self, int32_t type)
{
    if (CControlObject* object = Self(env, self))
        object->SetCollType(type);
}

void CControlObject::JAVA_SetCollAction(JNIEnv* env, jobject self, int32_t action)
{
    // The action must come already in its place in bits 4 to 7, since it is neither shifted nor
    // masked: for the word 0x125, the action 0x30 gives 0x135. A plain 3 would clear the action
    // and set bits of the collision type instead.
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionActionBits) | uint32_t(action);
}

void CControlObject::JAVA_SetCollHandler(JNIEnv* env, jobject self, int32_t handler)
{
    // Same rule for bits 8 to 11: the word 0x125 with the handler 0x200 becomes 0x225, and the
    // type and action bits keep their values.
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionHandlerBits) | uint32_t(handler);
}

void CControlObject::JAVA_SetCollFlags(JNIEnv* env, jobject self, int32_t flags)
{
    // Works on the whole collision word, so bits of the type, action and handler fields can be set
    // by it too. Earlier bits stay; a field that has to take a new value needs its own setter,
    // which clears it first.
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
    // Clears the group field in bits 12 to 19 before the new bits go in: the word 0x31225 with
    // 0x10000 becomes 0x10225. JAVA_SetCollFlags would have left the old group bits standing
    // beside the new one.
    if (CControlObject* object = Self(env, self))
        object->m_uCollisionWord = (object->m_uCollisionWord & ~CollisionGroupBits) | uint32_t(flags);
}

int32_t CControlObject::JAVA_GetCollFlags(JNIEnv* env, jobject self)
{
    CControlObject* object = Self(env, self);
    // Type, action, handler and group come back together in one word, so Java has to mask out the
    // field it wants.
    return object ? int32_t(object->m_uCollisionWord) : 0;
}

// --- Sounds and blob shadow ----------------------------------------------------------------------

int32_t CControlObject::JAVA_AttachSound(JNIEnv* env, jobject self, jstring fileName)
{
    CControlObject* object = Self(env, self);
    // The path is a temporary string that lives to the end of this statement, so its c_str() is
    // valid throughout the call; splitting the expression would leave a dangling pointer. A
    // missing object gives 0, the same answer as a sound that could not be attached.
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
    // The false asks for a sound that does not loop. The handle is dropped, so Java cannot change
    // or stop this sound by handle afterwards.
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
    // A missing object and a handle that is not found both end in null and are passed over in
    // silence, so Java may go on using a handle whose sound has already been detached. The four
    // natives below look handles up in the same way.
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
    // The false plays the sound through once, even if it was attached as a looping one.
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
    // Announces the Java class first, then hands over three tables of natives and binds the
    // handlers. The tables are a grouping for the reader: all three go to the same class and
    // engine type, so a native may stand in any of them.
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("ControlObject");
    static constexpr SNativeEntry Movement[] = {
        Native<&JAVA_SetPhysicsType>("SetPhysicsType", "(I)V",
                "Gives the object the movement model of a physics type (0 none)"),
        Native<&JAVA_SetPhysicsActive>("SetPhysicsActive", "(Z)V",
                "Switches the movement model's stepping on or off (only while there is a model)"),
        Native<&JAVA_GetPhysicsActive>("GetPhysicsActive", "()Z", "Whether the movement model is stepped"),
        Native<&JAVA_SetPosition>("SetPosition", "(LVector;)V", "Moves the object to a point of its parent's space"),
        Native<&JAVA_SetScale>("SetScale", "(LVector;)V",
                "Scales the object in its own frame by the vector, in place (repeated calls accumulate; a "
                "direction set later, by SetDir, SetDirLocal, AlignToGround or a movement model, drops the scale)"),
        Native<&JAVA_GetPosition>("GetPosition", "()LVector;", "The object's world position"),
        Native<&JAVA_GetForwardVector>("GetForwardVector", "()LVector;",
                "The object's direction row (local +Z) in world space: where it faces, and a car drives"),
        Native<&JAVA_GetRightVector>("GetRightVector", "()LVector;",
                "The object's first row (local +X, up x direction) in world space: the left-hand side of an object "
                "facing its direction row (a car's left wheels stand at +X)"),
        Native<&JAVA_Move>("Move", "(LVector;)V", "Moves the object by an offset in its parent's space"),
        Native<&JAVA_AlignToGround>("AlignToGround", "()V",
                "Tilts the object onto the terrain below it, keeping its heading (unscaled: its scale is dropped)"),
        Native<&JAVA_SetSpeed>("SetSpeed", "(LVector;)V", "Sets the world velocity (speed value and direction)"),
        Native<&JAVA_SetSpeedValue>("SetSpeedValue", "(F)V", "Sets the speed value, keeping the direction"),
        Native<&JAVA_SetLocalSpeed>("SetLocalSpeed", "(LVector;)V", "Sets the velocity given in the object's own axes"),
        Native<&JAVA_GetSpeed>("GetSpeed", "()LVector;", "The world velocity"),
        Native<&JAVA_GetLocalSpeed>("GetLocalSpeed", "()LVector;", "The velocity in the object's own axes"),
        Native<&JAVA_GetSpeedValue>("GetSpeedValue", "()F", "The speed value"),
        Native<&JAVA_SetAngSpeed>("SetAngSpeed", "(F)V", "Sets the angular speed in degrees per second"),
        Native<&JAVA_GetAngSpeed>("GetAngSpeed", "()F", "The angular speed in degrees per second"),
        Native<&JAVA_GetCurAngSpeed>("GetCurAngSpeed", "()F",
                "The angular speed the movement model turns at now, in degrees per second"),
        Native<&JAVA_SetMaxAngSpeed>("SetMaxAngSpeed", "(F)V", "Sets the largest angular speed in degrees per second"),
        Native<&JAVA_SetUpDownhillAngles>("SetUpDownhillAngles", "(FFFF)V",
                "Sets the four slope angles in degrees by which a walker of type 1 (collision flag 0x10000) hears "
                "OnChangeSlope; they hold no walker back"),
        Native<&JAVA_SetDir>("SetDir", "(LVector;)V",
                "Turns the object to look along a world direction (unscaled: its scale is dropped) and makes it "
                "the destination direction"),
        Native<&JAVA_SetDirLocal>("SetDirLocal", "(LVector;)V",
                "Turns the object to look along a direction of its parent's space (unscaled: its scale is dropped)"),
        Native<&JAVA_SetDestDir>("SetDestDir", "(LVector;)V",
                "Sets the direction the object turns towards (and moves along)"),
        Native<&JAVA_SetFacingDestDir>("SetFacingDestDir", "(LVector;)V",
                "Sets the direction the object turns to face"),
        Native<&JAVA_ClearDestinationDir>("ClearDestinationDir", "()V",
                "Makes the current forward direction the destination direction"),
        Native<&JAVA_SetDestination>("SetDestination", "(LVector;F)V",
                "Sets the point the object heads for and the radius at which it has arrived"),
        Native<&JAVA_ClearDestinationPos>("ClearDestinationPos", "()V", "Forgets the destination point"),
        Native<&JAVA_SetDestinationPos>("SetDestinationPos", "(LVector;)V", "Sets the point the object heads for"),
        Native<&JAVA_SetDestinationRadius>("SetDestinationRadius", "(F)V",
                "Sets the radius at which the object has reached its destination"),
        Native<&JAVA_FromUpForwardPos>("FromUpForwardPos", "(LVector;LVector;LVector;)V",
                "Sets the world matrix from an up vector, a forward vector and a position"),
        Native<&JAVA_FlipYLocal>("FlipYLocal", "(Z)V",
                "Turns the object half round about its local X axis (false) or Z axis (true), in place"),
        Native<&JAVA_RotateLocal>("RotateLocal", "(LVector;F)V",
                "Rotates the object in place by an angle in degrees about an axis of its own frame"),
        Native<&JAVA_SetMass>("SetMass", "(F)V", "Sets the object's mass"),
        Native<&JAVA_GetMass>("GetMass", "()F", "The object's mass"),
        Native<&JAVA_GetFallSpeed>("GetFallSpeed", "()LVector;",
                "The fall speed of a falling walker (physics type 5); null for other objects"),
        Native<&JAVA_SetMaxFallSpeed>("SetMaxFallSpeed", "(LVector;)V",
                "Sets the largest fall speed of a falling walker (physics type 5)"),
        Native<&JAVA_SetFallSpeed>("SetFallSpeed", "(LVector;)V",
                "Sets the fall speed of a falling walker (physics type 5)"),
        Native<&JAVA_Jump>("Jump", "(LVector;)V",
                "Adds an impulse to the fall speed of a falling walker (physics type 5)"),
        Native<&JAVA_UpdatePhysics>("UpdatePhysics", "(F)V",
                "Steps the movement model once by the given time, active or not"),
        Native<&JAVA_UpdatePathMap>("UpdatePathMap", "(Z)V",
                "Whether moving the object marks its path-map cell blocked"),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, Movement);
    // The movement and collision handlers are bound to this class by name. A new handler raised on
    // control objects has to be added here, or bound by a call of its own as OnTakeDamage is
    // further down.
    for (uint8_t handler :
         {HandlerOnBlockMove, HandlerOnCollision, HandlerOnCollisionObject, HandlerOnCollisionFullInfo,
          HandlerOnCollisionFullInfoMove, HandlerOnDestinationPos, HandlerOnDestinationDir, HandlerOnVehicleCrash,
          HandlerOnChangeMovement, HandlerOnChangeSlope})
        manager->BindHandler(handler, "ControlObject");
    // Argument numbers in the marks count from 1, so for TakeDamage 1 is the amount, 2 the source,
    // 3 the point and 4 the direction. Nulls and unusual numbers may pass there because the native
    // hands them on unread; one that computes with its vectors has no such excuse.
    static constexpr SNativeEntry Hierarchy[] = {
        Native<&JAVA_AttachChild>("AttachChild", "(LControlObject;)V", "Makes the argument a child of this object"),
        Native<&JAVA_AttachChildAndKeepWorldPos>("AttachChildAndKeepWorldPos", "(LControlObject;)V",
                "Makes the argument a child of this object, keeping its world position"),
        Native<&JAVA_DetachChild>("DetachChild", "(LControlObject;)V", "Detaches the argument from its parent"),
        Native<&JAVA_AttachAsChildTo>("AttachAsChildTo", "(LControlObject;)V",
                "Makes this object a child of the argument"),
        Native<&JAVA_AttachAsChildToAndKeepWorldPos>("AttachAsChildToAndKeepWorldPos", "(LControlObject;)V",
                "Makes this object a child of the argument, keeping its world position"),
        Native<&JAVA_DetachFromParent>("DetachFromParent", "()V", "Detaches the object from its parent"),
        Native<&JAVA_DetachFromParentAndKeepWorldPos>("DetachFromParentAndKeepWorldPos", "()V",
                "Detaches the object from its parent, keeping its world position"),
        Native<&JAVA_TakeDamage>("TakeDamage", "(FLGameObject;LVector;LVector;I)V",
                "Raises OnTakeDamage on the object with the same five arguments")
            .Nullable(2)
            .Nullable(3)
            .Nullable(4)
            .AnyNumber(1)  // only passed on to Java
            .AnyNumber(3)
            .AnyNumber(4),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, Hierarchy);
    manager->BindHandler(HandlerOnTakeDamage, "ControlObject");
    // AttachSound and AttachOneShotSound stand here twice each under one Java name. The signature
    // tells the overloads apart, while the C++ functions need different names, since a template
    // argument must name a single function.
    static constexpr SNativeEntry Settings[] = {
        Native<&JAVA_SetFlags>("SetFlags", "(I)V", "Sets the flag word"),
        Native<&JAVA_SetFlag>("SetFlag", "(I)V", "Sets bits of the flag word"),
        Native<&JAVA_ClearFlag>("ClearFlag", "(I)V", "Clears bits of the flag word"),
        Native<&JAVA_GetFlags>("GetFlags", "()I", "The flag word"),
        Native<&JAVA_IsSetFlag>("IsSetFlag", "(I)Z", "Whether any bit of the value is set in the flag word"),
        Native<&JAVA_IsClearFlag>("IsClearFlag", "(I)Z", "Whether the flag word has no bit set outside the value"),
        Native<&JAVA_AttachSound>("AttachSound", "(Ljava/lang/String;)I",
                "Attaches a sound file to the object and plays it looping; its handle, or 0"),
        Native<&JAVA_AttachSoundRanged>("AttachSound", "(Ljava/lang/String;FF)I",
                "As AttachSound (String), with minimum and maximum distances; its handle, or 0"),
        Native<&JAVA_AttachOneShotSound>("AttachOneShotSound", "(Ljava/lang/String;)V",
                "Plays a sound file once at the object"),
        Native<&JAVA_AttachOneShotSoundRanged>("AttachOneShotSound", "(Ljava/lang/String;FF)V",
                "Plays a sound file once at the object with minimum and maximum distances"),
        Native<&JAVA_DetachSound>("DetachSound", "(I)V", "Stops and removes an attached sound by handle"),
        Native<&JAVA_DetachAllSounds>("DetachAllSounds", "()V", "Stops and removes every attached sound"),
        // A sound takes NaN as silence and the unchanged pitch, an infinity as the nearest limit.
        Native<&JAVA_SetSoundVolume>("SetSoundVolume", "(IF)V", "Sets the volume (0 to 1) of an attached sound")
            .AnyNumber(2),
        Native<&JAVA_SetSoundFreq>("SetSoundFreq", "(IF)V", "Sets the frequency factor of an attached sound")
            .AnyNumber(2),
        Native<&JAVA_StopSound>("StopSound", "(I)V", "Stops an attached sound, which stays attached"),
        Native<&JAVA_PlaySound>("PlaySound", "(I)V", "Plays an attached sound once"),
        Native<&JAVA_IsSoundPlaying>("IsSoundPlaying", "(I)Z", "Whether an attached sound plays"),
        Native<&JAVA_SetCollType>("SetCollType", "(I)V",
                "Sets the collision type (low four bits of the collision word)"),
        Native<&JAVA_SetCollAction>("SetCollAction", "(I)V",
                "Sets the collision action bits (4 to 7) of the collision word"),
        Native<&JAVA_SetCollHandler>("SetCollHandler", "(I)V",
                "Sets the collision handler bits (8 to 11): which OnCollision handler is raised"),
        Native<&JAVA_SetCollFlags>("SetCollFlags", "(I)V", "Sets bits of the collision word"),
        Native<&JAVA_ClearCollFlags>("ClearCollFlags", "(I)V", "Clears bits of the collision word"),
        Native<&JAVA_ReplaceCollFlags>("ReplaceCollFlags", "(I)V",
                "Replaces the collision group bits (12 to 19) of the collision word"),
        Native<&JAVA_GetCollFlags>("GetCollFlags", "()I", "The collision word"),
        // The answers only go back to Java.
        Native<&JAVA_VectorLocalToWorld>("VectorLocalToWorld", "(LVector;)LVector;",
                "A direction of the object's space turned into world space").AnyNumber(1),
        Native<&JAVA_VectorWorldToLocal>("VectorWorldToLocal", "(LVector;)LVector;",
                "A world direction turned into the object's space").AnyNumber(1),
        Native<&JAVA_PointLocalToWorld>("PointLocalToWorld", "(LVector;)LVector;",
                "A point of the object's space in world space").AnyNumber(1),
        Native<&JAVA_SetWheelsAngle>("SetWheelsAngle", "(F)V",
                "Vehicle (physics type 2): sets the front wheels' steering angle in degrees: positive steers the car "
                "to its right (clockwise seen from above), negative to its left"),
        Native<&JAVA_SetFrictionWheels>("SetFrictionWheels", "(F)V",
                "Vehicle (physics type 2): sets the wheel friction"),
        Native<&JAVA_SetFrictionWheels2>("SetFrictionWheels2", "(F)V",
                "Vehicle (physics type 2): sets the second wheel friction"),
        Native<&JAVA_SetFrictionCross>("SetFrictionCross", "(F)V", "Vehicle (physics type 2): sets the cross friction"),
        Native<&JAVA_SetSpringer>("SetSpringer", "(F)V", "Vehicle (physics type 2): sets the suspension spring"),
        Native<&JAVA_SetAbsorber>("SetAbsorber", "(F)V", "Vehicle (physics type 2): sets the suspension absorber"),
        Native<&JAVA_SetMaxSwing>("SetMaxSwing", "(F)V",
                "Vehicle (physics type 2): sets the suspension travel of the four wheels"),
        Native<&JAVA_SetJumpMode>("SetJumpMode", "(I)V", "Vehicle (physics type 2): sets the jump mode"),
        Native<&JAVA_ApplyFloorShift>("ApplyFloorShift", "(LVector;)V",
                "Vehicle (physics type 2): sets the offset of the body's reference point from the object's origin "
                "and moves the collision points by it"),
        Native<&JAVA_SetMaxClimbAngle>("SetMaxClimbAngle", "(F)V",
                "Sets the steepest slope in degrees up which the object's sliding move goes on (0 at first); a "
                "walker's step whose move meets no slope is not held, so in short steps walkers climb steeper "
                "ground"),
        Native<&JAVA_MoveByEllipsoid>("MoveByEllipsoid", "(LVector;)Z",
                "Sweeps the object's collision shape along a motion, writes the motion achieved back; true without "
                "collision"),
        Native<&JAVA_SetBlobMapFile>("SetBlobMapFile", "(Ljava/lang/String;)V",
                "Sets the image of the object's blob shadow"),
        Native<&JAVA_SetBlobMapSize>("SetBlobMapSize", "(F)V", "Sets the size of the object's blob shadow"),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, Settings);
}
