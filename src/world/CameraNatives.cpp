// The natives and handlers of the Java Camera.
#include "world/Camera.h"

#include "core/MathDispatch.h"
#include "world/NativeSupport.h"

using namespace WorldNatives;

namespace
{
// Resolves the Java object to its engine camera. The natives below test the result for null: the
// setters then do nothing and the getters hand Java null.
CCamera* Self(JNIEnv* env, jobject self)
{
    return ObjectOf<CCamera>(env, self, EngineTypeCamera);
}

// Reads one row of the camera's world matrix: 0 is right, 1 up, 2 direction, 3 position. The row
// is returned as a copy, so it keeps its value while the frustum is being changed.
CVector3 Row(const CCamera& camera, int row)
{
    return camera.GetFrustum().GetWorldMatrix().GetRow(row);
}
}  // namespace

void CCamera::JAVA_FromForwardUpPos(JNIEnv* env, jobject self, jobject forward, jobject up, jobject position)
{
    CCamera* camera = Self(env, self);
    if (!camera)
        return;
    const CVector3 direction = VectorOf(forward);
    const CVector3 upHint = VectorOf(up);
    camera->m_Frustum.LookAt(direction, upHint, VectorOf(position));
    // An up vector along the direction (a camera looking straight down with up (0, 1, 0)) leaves
    // no right axis: the camera shows nothing. Said once a camera, in the guard's words; the pose
    // is kept as given.
    const float right = Row(*camera, 0).Length();
    // Any right axis of length 0.5 or less counts as missing. Direction (0, -1, 0) with up (0, 1,
    // 0) leaves length 0 and is reported once. A zero direction is passed over, since the message
    // would wrongly blame the up vector.
    if (right > 0.5f || direction.LengthSquared() == 0.0f || camera->m_bToldNoRightAxis)
        return;
    camera->m_bToldNoRightAxis = true;
    // LookAt has already applied the pose, so this reports it and undoes nothing.
    RefuseNativeCall("the direction (%g, %g, %g) lies along the up vector (%g, %g, %g): the camera has no right "
                     "axis and shows nothing (an up vector across the direction gives it one, as (0, 0, 1) for a "
                     "camera looking straight down)",
                     double(direction.x), double(direction.y), double(direction.z), double(upHint.x),
                     double(upHint.y), double(upHint.z));
}

// SetAxes takes the whole pose, so the three current axes are handed back with the new position.
void CCamera::JAVA_SetPosition(JNIEnv* env, jobject self, jobject position)
{
    if (CCamera* camera = Self(env, self))
        camera->m_Frustum.SetAxes(Row(*camera, 0), Row(*camera, 1), Row(*camera, 2), VectorOf(position));
}

jobject CCamera::JAVA_GetPosition(JNIEnv* env, jobject self)
{
    CCamera* camera = Self(env, self);
    return camera ? NewVector(Row(*camera, 3)) : nullptr;
}

jobject CCamera::JAVA_GetRightVector(JNIEnv* env, jobject self)
{
    CCamera* camera = Self(env, self);
    return camera ? NewVector(Row(*camera, 0)) : nullptr;
}

jobject CCamera::JAVA_GetUpVector(JNIEnv* env, jobject self)
{
    CCamera* camera = Self(env, self);
    return camera ? NewVector(Row(*camera, 1)) : nullptr;
}

// Returns row 2 as stored. A camera with direction row (0, 0, 1) looks along (0, 0, -1), so a
// caller moving it into the view must negate this vector.
jobject CCamera::JAVA_GetForwardVector(JNIEnv* env, jobject self)
{
    CCamera* camera = Self(env, self);
    return camera ? NewVector(Row(*camera, 2)) : nullptr;
}

// Turns the three axes about an axis given in world space, not in the camera's own. With 180
// degrees about (0, 1, 0), direction (0, 0, 1) becomes (0, 0, -1) and up (0, 1, 0) stays.
void CCamera::JAVA_Rotate(JNIEnv* env, jobject self, float degrees, float x, float y, float z)
{
    CCamera* camera = Self(env, self);
    if (!camera)
        return;
    CVector3 axis = {x, y, z};
    // Only the axis's direction matters: (0, 2, 0) turns the camera just as (0, 1, 0) does.
    CMathDispatch::Normalize(&axis, &axis);
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(axis.x), double(axis.y), double(axis.z));
    // The turned axes are gathered here first and set together, so each is computed from the old
    // pose.
    CVector3 rows[3];
    for (int i = 0; i < 3; ++i)
    {
        const CVector3 row = Row(*camera, i);
        CMathDispatch::TransformVector(&rows[i], &rotation, &row);
    }
    // The position row goes back unturned: the camera turns in place and does not orbit the world
    // origin.
    camera->m_Frustum.SetAxes(rows[0], rows[1], rows[2], Row(*camera, 3));
}

void CCamera::JAVA_SetClipFar(JNIEnv* env, jobject self, float zFar)
{
    if (CCamera* camera = Self(env, self))
    {
        // SetFrustum takes all six values, so the five that stay are read back from the same
        // frustum.
        const CViewFrustum& f = camera->m_Frustum;
        camera->m_Frustum.SetFrustum(f.GetLeft(), f.GetRight(), f.GetBottom(), f.GetTop(), f.GetNear(), zFar);
    }
}

void CCamera::JAVA_SetClipNear(JNIEnv* env, jobject self, float zNear)
{
    if (CCamera* camera = Self(env, self))
    {
        const CViewFrustum& f = camera->m_Frustum;
        camera->m_Frustum.SetFrustum(f.GetLeft(), f.GetRight(), f.GetBottom(), f.GetTop(), zNear, f.GetFar());
    }
}

// The angle goes through SetProjection in radians, so 90 degrees is passed as about 1.571. Near,
// far and the fixed-aspect setting carry over.
void CCamera::JAVA_SetFOV(JNIEnv* env, jobject self, float degrees)
{
    if (CCamera* camera = Self(env, self))
        camera->SetProjection(degrees * DegreesToRadians, camera->m_Frustum.GetNear(), camera->m_Frustum.GetFar(),
                              camera->m_bFixedAspect);
}

void CCamera::JAVA_SetBaseFOV(JNIEnv* env, jobject self, float degrees)
{
    // The camera only has to exist: the value is engine-wide and nothing is stored on this object.
    if (Self(env, self))
        SetBaseFieldOfView(degrees * DegreesToRadians);
}

void CCamera::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Camera");
    manager->BindHandler(HandlerOnCameraActivate, "Camera");
    manager->BindHandler(HandlerOnCameraDeactivate, "Camera");
    // Each signature must match its function's parameters after env and self: (FFFF)V is degrees,
    // x, y, z with no result.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_FromForwardUpPos>("FromForwardUpPos", "(LVector;LVector;LVector;)V",
                                       "Places the camera at the third vector: the first is its direction row, and it looks along "
                                       "the opposite; the second is the up hint"),
        Native<&JAVA_SetPosition>("SetPosition", "(LVector;)V", "Moves the camera to a world position, axes kept"),
        Native<&JAVA_GetPosition>("GetPosition", "()LVector;", "The camera's world position"),
        Native<&JAVA_GetRightVector>("GetRightVector", "()LVector;",
                                     "The camera's right axis (local +X, up x direction) in world space: the right "
                                     "of the screen"),
        Native<&JAVA_GetUpVector>("GetUpVector", "()LVector;", "The camera's up axis in world space"),
        Native<&JAVA_GetForwardVector>("GetForwardVector", "()LVector;",
                                       "The camera's direction axis in world space (it looks along its opposite)"),
        Native<&JAVA_Rotate>("Rotate", "(FFFF)V", "Turns the camera by an angle in degrees about the axis (x, y, z)"),
        Native<&JAVA_SetClipFar>("SetClipFar", "(F)V", "Sets the far clipping distance"),
        Native<&JAVA_SetClipNear>("SetClipNear", "(F)V", "Sets the near clipping distance (100 at first): nothing nearer the camera is drawn"),
        Native<&JAVA_SetFOV>("SetFOV", "(F)V", "Sets the camera's field of view in degrees"),
        Native<&JAVA_SetBaseFOV>("SetBaseFOV", "(F)V",
                                 "Sets the engine-wide base field of view in degrees that culling distances scale by"),
    };
    // The type given here is the one Self asks for, so the two must stay the same.
    RegisterNativeTable("Camera", EngineTypeCamera, Natives);
}
