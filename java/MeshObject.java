// An object that shows a mesh: a ControlObject whose mesh (named by MeshName, loaded before
// OnCreate) draws, animates by named frame ranges of its timeline, offers its elements and biped
// bones, and carries the portals of buildings. Animation handles name one animation on one
// element: element + animation index x element count. A new mesh object has the flag-word bits
// 0x04 (no animation step) and 0x40 (no ragdoll) set: EnableRendering(true) starts its
// animations. Handlers a game may write: OnAnimEnd(int handle), OnAnimCycle(int handle, int
// cycles), OnAnimMorph(int handle). Angles are in degrees.
public class MeshObject extends ControlObject
{
    /** The mesh the object shows, a path such as "data\\Meshes\\Box.3da" (found from its first "data"
     *  folder on, whatever the letter case): loaded as the object is initialised, or by LoadMesh; never
     *  declare it again in a subclass. */
    public String MeshName;

    public native void LoadMesh();
    public native void GetMeshExtents(Vector min, Vector max);
    public native void GetMeshExtentsInWorld(Vector min, Vector max);
    public native void GetElementExtentsInWorld(Vector min, Vector max, int element);
    public native void GetScreenExtents(Camera camera, Vector min, Vector max);
    public native void GetScreenExtents(Camera camera, Vector min, Vector max, int element);
    public native int GetElementID(String name);
    public native Vector GetElementPos(int element);
    public native Vector GetElementForwardVector(int element);
    public native Vector GetElementRightVector(int element);
    public native Vector GetElementUpVector(int element);
    public native Vector GetElementLocalPos(int element);
    public native void RotateElement(int element, Vector axis, float degrees);
    public native void FromUpForwardPosElement(int element, Vector up, Vector forward, Vector position);
    public native boolean InitAnimSeqStr(String text);
    public native boolean InitAnimSeqFile(String fileName);
    public native boolean InitAnimSeq(String name, int first, int last);
    public native int GetAnimID(String element, String animation);
    public native int GetAnimID(int element, String animation);
    public native int GetFirstFrame(int handle);
    public native int GetLastFrame(int handle);
    public native int PlayAnim(String element, String animation, int loops);
    public native int PlayAnim(int handle, int loops);
    public native void SetFrame(float frame, int element);
    public native boolean IsPlaying(String element);
    public native boolean IsPlaying(int handle);
    public native void StopAnim(String element);
    public native void StartAnim(String element);
    public native void SetAnimLength(String name, float seconds);
    public native float GetAnimLength(String name);
    public native float GetAnimLength(int handle);
    public native float GetNumFrames();
    public native void SetAnimFreq(String name, float frequency);
    public native float GetAnimFreq(String name);
    public native void SetAnimMorphTime(String element, float seconds, boolean following);
    public native void SetAnimMorphTime(int element, float seconds, boolean following);
    public native void SetAnimBlock(String element, boolean block);
    public native void SetElementAnimType(int element, byte type, boolean subtree);
    public native void SetAnimType(byte bone, byte type, boolean subtree);
    public native void SetBoneOrientation(byte bone, Vector a, Vector b);
    public native void BoneRotate(byte bone, Vector axis, float degrees, boolean accumulate);
    public native void RotateElementWithAnim(int element, Vector axis, float degrees, boolean accumulate);
    public native Vector GetBoneDirVector(byte bone);
    public native Vector GetBonePerpVector(byte bone);
    public native Vector GetBoneJointPos(byte bone);
    public native byte GetBoneIDFromMeshElem(int element);
    public native int GetMeshElemFromBoneID(byte bone);
    public native void PhysicsCreate(float value);
    public native void PhysicsOn();
    public native void PhysicsOff();
    public native void PhysicsHit(byte bone, Vector point, Vector direction, float strength, float seconds);
    public native void PhysicsDirExplosion(Vector centre, Vector direction, float strength, float seconds, float radius);
    public native void PhysicsExplosion(Vector centre, float strength, float seconds, float radius);
    public native void AttachChild(ControlObject child, String element);
    public native void AttachChildAndKeepWorldPos(ControlObject child, String element);
    public native void ShowCoarseBox(boolean show);
    public native void SetLighting(boolean on);
    public native void SetFacingTowardsObserver(boolean on);
    public native int LoadStamp();
    public native void SetEllipsoid(float radius, float height, float lift);
    public native void SetTraceCollType(int type);
    public native void SetSkinElement(String texture, int slot);
    public native void EnableRendering(boolean on);
    public native void SetLODCoeff(float factor);
    public native int FindPortalForDoor(int element);
    public native void OpenPortal(int handle);
    public native void ClosePortal(int handle);
    public native int AttachSound(int element, String fileName);
    public native int AttachSound(int element, String fileName, float minDistance, float maxDistance);
}
