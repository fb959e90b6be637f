// A movable object of a level: transform, hierarchy, movement targets and physics, flags,
// collision settings, attached sounds and blob shadow. Angles are in degrees.
public class ControlObject extends GameObject
{
    public native void SetPhysicsType(int type);
    public native void SetPhysicsActive(boolean active);
    public native boolean GetPhysicsActive();
    public native void SetPosition(Vector position);
    public native void SetScale(Vector scale);
    public native Vector GetPosition();
    public native Vector GetForwardVector();
    public native Vector GetRightVector();
    public native void Move(Vector offset);
    public native void AlignToGround();
    public native void SetSpeed(Vector speed);
    public native void SetSpeedValue(float speed);
    public native void SetLocalSpeed(Vector speed);
    public native Vector GetSpeed();
    public native Vector GetLocalSpeed();
    public native float GetSpeedValue();
    public native void SetAngSpeed(float degrees);
    public native float GetAngSpeed();
    public native float GetCurAngSpeed();
    public native void SetMaxAngSpeed(float degrees);
    public native void SetUpDownhillAngles(float a, float b, float c, float d);
    public native void SetDir(Vector direction);
    public native void SetDirLocal(Vector direction);
    public native void SetDestDir(Vector direction);
    public native void SetFacingDestDir(Vector direction);
    public native void ClearDestinationDir();
    public native void SetDestination(Vector position, float radius);
    public native void ClearDestinationPos();
    public native void SetDestinationPos(Vector position);
    public native void SetDestinationRadius(float radius);
    public native void FromUpForwardPos(Vector up, Vector forward, Vector position);
    public native void FlipYLocal(boolean aboutZ);
    public native void RotateLocal(Vector axis, float degrees);
    public native void SetMass(float mass);
    public native float GetMass();
    public native Vector GetFallSpeed();
    public native void SetMaxFallSpeed(Vector speed);
    public native void SetFallSpeed(Vector speed);
    public native void Jump(Vector impulse);
    public native void UpdatePhysics(float dt);
    public native void UpdatePathMap(boolean update);
    public native void AttachChild(ControlObject child);
    public native void AttachChildAndKeepWorldPos(ControlObject child);
    public native void DetachChild(ControlObject child);
    public native void AttachAsChildTo(ControlObject parent);
    public native void AttachAsChildToAndKeepWorldPos(ControlObject parent);
    public native void DetachFromParent();
    public native void DetachFromParentAndKeepWorldPos();
    public native void TakeDamage(float amount, GameObject source, Vector point, Vector direction, int kind);
    public native void SetFlags(int flags);
    public native void SetFlag(int flags);
    public native void ClearFlag(int flags);
    public native int GetFlags();
    public native boolean IsSetFlag(int flags);
    public native boolean IsClearFlag(int flags);
    public native int AttachSound(String fileName);
    public native int AttachSound(String fileName, float minDistance, float maxDistance);
    public native void AttachOneShotSound(String fileName);
    public native void AttachOneShotSound(String fileName, float minDistance, float maxDistance);
    public native void DetachSound(int handle);
    public native void DetachAllSounds();
    public native void SetSoundVolume(int handle, float volume);
    public native void SetSoundFreq(int handle, float factor);
    public native void StopSound(int handle);
    public native void PlaySound(int handle);
    public native boolean IsSoundPlaying(int handle);
    public native void SetCollType(int type);
    public native void SetCollAction(int action);
    public native void SetCollHandler(int handler);
    public native void SetCollFlags(int flags);
    public native void ClearCollFlags(int flags);
    public native void ReplaceCollFlags(int flags);
    public native int GetCollFlags();
    public native Vector VectorLocalToWorld(Vector vector);
    public native Vector VectorWorldToLocal(Vector vector);
    public native Vector PointLocalToWorld(Vector point);
    public native void SetWheelsAngle(float value);
    public native void SetFrictionWheels(float value);
    public native void SetFrictionWheels2(float value);
    public native void SetFrictionCross(float value);
    public native void SetSpringer(float value);
    public native void SetAbsorber(float value);
    public native void SetMaxSwing(float value);
    public native void SetJumpMode(int mode);
    public native void ApplyFloorShift(Vector shift);
    public native void SetMaxClimbAngle(float degrees);
    public native boolean MoveByEllipsoid(Vector motion);
    public native void SetBlobMapFile(String fileName);
    public native void SetBlobMapSize(float size);

    // Neighbours and the out-of-grid list.
    public native ControlObject[] GetObjectsInRadiusOfClass(float radius, String className);
    public native ControlObject[] GetObjectsInRadiusFromClass(float radius, String className);
    public native void OutOfGridObject();

    // Line of sight: whether the segment from this object to the other (each plus an offset, or
    // the two points as given) meets the other object first.
    public native boolean CheckTrace(ControlObject other, Vector offset, Vector otherOffset);
    public native boolean CheckTraceAbsolute(ControlObject other, Vector start, Vector end);

    // A sequence that follows another object; with a position and angles (degrees), placed
    // relative to it.
    public native void ExecuteFX(ControlObject object, String name);
    public native void ExecuteFX(String name, Vector position, Vector angles);
    public native void ExecuteFX(ControlObject object, String name, Vector position, Vector angles);
}
