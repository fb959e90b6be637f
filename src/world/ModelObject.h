#pragma once

#include "core/Quaternion.h"
#include "render/Render.h"
#include "world/ControlObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ParticleCSBiped;

// One named frame range of a mesh's timeline: an animation of a mesh object.
struct CAnimSequence
{
    int32_t m_iFirstFrame = 0;
    int32_t m_iFrameCount = 0;  // never negative
    float m_fFrequency = 30.0f;  // frames per second
    bool m_bReverse = false;     // the last frame lies before the first: played backwards
    int16_t m_iIndex = 0;        // its place in the table, for life
    std::string m_sName;         // compared exactly

    int32_t GetLastFrame() const { return m_bReverse ? m_iFirstFrame - m_iFrameCount : m_iFirstFrame + m_iFrameCount; }
    // Seconds a cycle takes: without frames none, at a frame rate of 0 (the frame held) for ever.
    float GetLength() const { return m_iFrameCount == 0 ? 0.0f : float(m_iFrameCount) / m_fFrequency; }
};

// The playback state of one mesh element, kept by the object (its elements are the renderer's).
struct SElementAnimation
{
    uint8_t m_uAnimType = 2;  // 2: pose from the key tracks; 1: rotation overlay applied
    bool m_bPlaying = false;
    bool m_bEnabled = true;     // a blocked element does not follow its ancestors
    int32_t m_iAnimation = -1;  // index in the object's table; -1 none
    float m_fCycleTime = 0.0f;  // frames into the current cycle
    int32_t m_iLoopLimit = 0;   // cycles to play; 0 or less endless
    int32_t m_iLoopsDone = 0;
    float m_fFrame = 0.0f;
    float m_fMorphFrom = 0.0f;
    float m_fMorphRate = 1e30f;  // per second; 1e30 switches at once
    float m_fMorphProgress = 1.0f;
    float m_fOverlayProgress = 1.0f;
    CQuaternion m_qOverlayTarget = {0, 0, 0, 1};
    CQuaternion m_qOverlayStart = {0, 0, 0, 1};
};

// One portal of a mesh object: an element of it that opens into another mesh object, or to the
// outdoors. The destination is named by its engine handle, so a destination deleted meanwhile is
// simply gone; Java names the link by a handle of its own (from the engine handle table).
struct CPortalLink
{
    int32_t m_iElement = -1;           // set by the level's linking
    int32_t m_iDestinationHandle = 0;  // set by the level's linking; 0 for the outdoors
    int32_t m_iDestinationId = -1;     // from the file; -1 outdoors
    bool m_bOpen = true;
    std::string m_sName;
    int32_t m_iHandle = 0;
};

// A world object that shows a mesh (Java MeshObject, engine type 0x4001, also Actor): a control
// object with a mesh model whose elements hang under its transform node, so that it moves,
// animates by named frame ranges of the mesh's timeline, offers its elements and biped bones to
// game code, carries portal links for the level's portal system, and draws, traces and collides
// through its mesh. The model is the renderer's, reached only through Render.h. Main thread only.
class CModelObject : public CControlObject, public CPhysicsMesh
{
public:
    static constexpr int BoneCount = 22;
    // Flag word bits of a mesh object.
    static constexpr uint32_t FlagNoPose = 0x02;       // time runs, nothing is posed or raised
    static constexpr uint32_t FlagNoAnimation = 0x04;  // no animation step at all
    static constexpr uint32_t FlagNoRagdoll = 0x40;
    static constexpr uint32_t DefaultModelFlags = DefaultFlags | FlagNoAnimation | FlagNoRagdoll;
    // Buffers of the stored formats: longer names are cut to these.
    static constexpr size_t MaxMeshName = 259;
    static constexpr size_t MaxAnimationName = 31;
    static constexpr size_t MaxLinkName = 19;
    static constexpr const char* FallbackMesh = "data\\interface\\wykrzyknik.3da";
    static const char* const BoneNames[BoneCount];

    explicit CModelObject(CScriptClass* classRecord, bool noPeer = false);
    ~CModelObject() override;

    // The mesh, then Java OnCreate (which finds the mesh loaded).
    void InitObject() override;
    bool IsKindOf(int type) const override { return type == EngineTypeMeshObject || CControlObject::IsKindOf(type); }
    // Chunks 14 (trace type) and 24 (level-of-detail factor), then the control object's.
    void SaveData(FILE* file) override;
    // Chunks 14, 24 and 5700 (portal links); others go to the control object.
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // --- Mesh ----------------------------------------------------------------------------------
    // The mesh named by the Java field MeshName, or without a peer by the mesh name.
    void LoadMesh();
    // Loads a mesh (from its first "data\" or "data/" on), or the fallback mesh when it yields
    // none, binds its elements under the object and reads the animation file beside the
    // requested name. Attached sounds stop, and children hung on the old elements stay where
    // they are in the world, detached from them. False when no mesh could be shown.
    bool LoadMeshWithFallback(std::string_view name);
    void SetMeshName(std::string_view name) { m_sMeshName = name.substr(0, MaxMeshName); }
    const std::string& GetMeshName() const { return m_sMeshName; }
    // The mesh file the last load asked for (messages, stamps).
    const std::string& GetMeshFileName() const { return m_sFileName; }
    bool HasMesh() const;
    CMeshModel* GetMeshModel() const { return m_pModel; }
    // Asks the processor for what rendering reads of the mesh object's own part, ahead of it.
    void PrefetchModelPart() const
    {
        __builtin_prefetch(&m_pModel);
        __builtin_prefetch(&m_bRenderingEnabled);
    }
    int GetFrameCount() const;

    // --- Per-frame and queries (the control object's virtual operations) -----------------------
    void Render() override;
    // The part of the object pass that may run on a helper thread: for an object of this very
    // class, with no parent node, no children and its coarse box hidden, what Render does less
    // the queueing, through PrepareMeshModel into set-aside record `record` (Culled as well when
    // nothing is drawn). DrawsItself, having changed nothing, for any other: the pass renders it.
    EPreparedModel PrepareForPass(const SQueuePass& pass, int record, int& key);
    void Update(float dt) override;
    bool Trace(const CVector3& start, CVector3& end, CTraceRecord* record) override;
    void CollectTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale) override;
    void SetCollType(int type) override;
    const CBox& GetLocalBox() const override;
    const CCollisionShape* GetCollisionShape() const override { return &m_CollisionShape; }
    // The collision shape: centre (0, lift, 0) and half extents (radius, height / 2, radius); the
    // local box becomes that box too. A mesh loaded later brings its own box.
    void SetEllipsoid(float radius, float height, float lift);
    void RenderThroughPortals(int32_t stamp) override;
    bool IsVisibleThroughPortals(int32_t stamp) override;
    void PlaceInPortalSystem() override;
    virtual void NotifyCurrentLOD(int value);
    // The child hangs under the named element (plain lookup); nothing when there is none.
    virtual void AttachChildToElement(CControlObject* child, std::string_view elementName, bool keepWorld);

    bool IsRenderingEnabled() const { return m_bRenderingEnabled; }
    // Drawing and animation together: false sets the flag-word bit 0x04, true clears it.
    void EnableRendering(bool on);
    int GetTraceCollType() const { return m_iTraceCollType; }
    void SetTraceCollType(int type);
    void ShowCoarseBox(bool show);
    float GetLODFactor() const { return m_fLODFactor; }
    void SetLODFactor(float factor);
    // Render flags of the shared mesh: 1 lighting, 8 facing the observer.
    void SetMeshRenderFlags(uint32_t bits, bool on);
    bool SetSkin(std::string_view texture, int slot);
    // A sound that follows an element, looping and kept (MeshObject.AttachSound).
    int32_t AttachSoundAtNode(CTransformNode* node, CSoundEffect* sound) { return AddSound(sound, true, node); }

    // --- Elements and bones (ModelObject.cpp) -------------------------------------------------
    const CMatrix4& GetFXWorldMatrix(int32_t element) override;
    int32_t FindFXElement(int32_t index, const char* name) override;
    int GetElementCount() const;
    CTransformNode* GetElementNode(int index) const;
    const char* GetElementName(int index) const;
    // First element of that name, letter case ignored; -1 when none.
    int FindElement(std::string_view name) const;
    // With a skeleton: "" names "Bip01", N names "Bip01 N" or else N. Without: "" names element 0.
    int FindElementWithSkeleton(std::string_view name) const;
    bool GetElementWorldPosition(int index, CVector3& out) const;
    bool GetElementLocalPosition(int index, CVector3& out) const;
    // The axis (0, 0, 1), (1, 0, 0) or (0, 1, 0) turned by the element's world matrix, normalised.
    bool GetElementAxis(int index, const CVector3& axis, CVector3& out) const;
    void RotateElement(int index, const CVector3& axis, float degrees);
    void SetElementFromUpForwardPos(int index, const CVector3& up, const CVector3& forward, const CVector3& position);
    void GetMeshExtents(CVector3& min, CVector3& max) const;
    void GetMeshExtentsInWorld(CVector3& min, CVector3& max);
    void GetElementExtentsInWorld(int index, CVector3& min, CVector3& max);
    // The screen rectangle (pixels, y down) of the element's box, or the mesh's for index < 0,
    // through the view-projection matrix and a screen of width x height.
    void GetScreenExtents(const CMatrix4& viewProjection, int width, int height, int index, CVector3& min,
                          CVector3& max) const;
    bool HasSkeleton() const { return m_bSkeleton; }
    // The element of a bone id (0 to 21), -1 when the mesh lacks it or the id is not a bone.
    int GetElementOfBone(int bone) const;
    int GetBoneOfElement(int index) const;
    // A bone's element, or -1 with "fatal error: model: %s, no bone: %s" logged (ids outside
    // 0 to 21 are refused without a message).
    int BoneElementOrReport(int bone) const;
    // Defaults (1, 0, 0), (1, 0, 0) and (0, 0, 0) for a missing bone.
    CVector3 GetBoneDirVector(int bone) const;
    CVector3 GetBonePerpVector(int bone) const;
    CVector3 GetBoneJointPos(int bone) const;

    // --- Animation table (ModelObjectAnimation.cpp) ---------------------------------------------
    // Frames 0 to the frame count of the mesh; false (nothing changed) outside, or without mesh.
    bool DefineAnimation(std::string_view name, int32_t first, int32_t last);
    // An animation file; false when it cannot be opened or a line fails (reading stops there).
    bool ReadAnimationFile(std::string_view path);
    bool ParseAnimationText(std::string_view text);
    // The same as ReadAnimationFile over text already read (the file's bytes).
    bool ParseAnimationFile(std::string_view bytes, std::string_view fileName);
    const CAnimSequence* FindAnimation(std::string_view name) const;
    int FindAnimationIndex(std::string_view name) const;
    int GetAnimationCount() const { return int(m_aAnimations.size()); }
    const CAnimSequence* GetAnimation(int index) const;
    void SetAnimLength(std::string_view name, float seconds);
    float GetAnimLength(std::string_view name) const;
    void SetAnimFreq(std::string_view name, float frequency);
    float GetAnimFreq(std::string_view name) const;
    void ClearAnimations();
    void ReverseAnimation(std::string_view name);

    // --- Playback (ModelObjectAnimation.cpp) ----------------------------------------------------
    // handle = element + animation index x element count.
    int32_t PlayAnimOnElement(int32_t handle, int32_t loops);
    int32_t PlayAnim(std::string_view element, std::string_view animation, int32_t loops);
    int32_t GetAnimHandle(std::string_view element, std::string_view animation) const;
    int32_t GetAnimHandle(int32_t element, std::string_view animation) const;
    // The animation of a handle, or null when it names none of this object.
    const CAnimSequence* AnimationOfHandle(int32_t handle) const;
    float GetAnimLength(int32_t handle) const;
    bool IsPlaying(std::string_view element) const;
    bool IsPlaying(int32_t handle) const;
    void StopAnim(std::string_view element);
    void StartAnim(std::string_view element);
    void SetFrame(float frame, int32_t element);
    void SetAnimMorphTime(int32_t element, float seconds, bool following);
    void SetAnimMorphTime(std::string_view element, float seconds, bool following);
    void SetAnimBlock(std::string_view element, bool block);
    void SetElementAnimType(int32_t element, uint8_t type, bool subtree);
    void SetAnimType(int bone, uint8_t type, bool subtree);
    void RotateElementWithAnim(int32_t element, const CVector3& axis, float degrees, bool accumulate);
    void BoneRotate(int bone, const CVector3& axis, float degrees, bool accumulate);
    // One step of every element's animation (and of the ragdoll).
    void AdvanceAnimations(float dt);
    const SElementAnimation* GetElementAnimation(int index) const;

    // --- Portals (ModelObject.cpp) --------------------------------------------------------------
    std::vector<std::unique_ptr<CPortalLink>>& GetPortalLinks() { return m_aPortalLinks; }
    // Removes link i (its handle goes stale).
    void RemovePortalLink(size_t i);
    CPortalLink* FindPortalLink(int32_t handle);
    // The door element's link "Portal<digits>": closed, and its handle; 0 when none.
    int32_t FindPortalForDoor(int32_t doorElement);
    void OpenPortal(int32_t handle);
    void ClosePortal(int32_t handle);
    CModelObject* GetLinkDestination(const CPortalLink& link) const;

    // --- The elements as physics sees them (the vehicle and the ragdoll) ---------------------------
    CPhysicsMesh* GetPhysicsMesh() override { return HasMesh() ? this : nullptr; }
    int FindPhysicsElement(const char* name) const override { return FindElement(name); }
    bool GetPhysicsElementBox(int element, CBox& box) const override;
    CBox GetPhysicsMeshBox() const override;
    CMatrix4 GetPhysicsElementLocal(int element) override;
    CMatrix4 GetPhysicsElementWorld(int element) override;
    void SetPhysicsElementLocal(int element, const CMatrix4& local) override;
    void SetPhysicsElementWorld(int element, const CMatrix4& world) override;

    // --- Ragdoll --------------------------------------------------------------------------------
    // The ragdoll (physics' ParticleCSBiped) runs while its timer is not 0: -1 without end,
    // else the seconds left, after which it resets.
    void PhysicsCreate();
    void PhysicsOn();
    void PhysicsOff();
    void PhysicsHit(int bone, const CVector3& point, const CVector3& direction, float strength, float seconds);
    void PhysicsExplosion(const CVector3& centre, float strength, float duration, float radius);
    void PhysicsDirExplosion(const CVector3& centre, const CVector3& direction, float strength, float duration,
                             float radius);
    bool HasRagdoll() const { return m_pRagdoll != nullptr; }
    ParticleCSBiped* GetRagdoll() const { return m_pRagdoll.get(); }
    float GetRagdollTime() const { return m_fRagdollTime; }

    // The natives and handlers of MeshObject (ModelObjectNatives.cpp).
    static void RegisterNatives();

private:
    // Says which object a mesh was for and where it was looked for, when the stand-in shows in
    // its place (shown) or nothing does.
    void ReportMeshNotShown(std::string_view requested, const std::string& path, bool shown) const;
    void LoadMeshInstance(std::string_view name);
    // The local box and collision ellipsoid become the mesh's collision box.
    void TakeMeshBox();
    void BindRootElement();
    void CutElementsLoose();
    void BuildBoneTable();
    void ReadAnimationFileBeside(const std::string& meshName);
    void ReleasePortalLinks();
    void RagdollStep(float dt);
    // The call that last set the ragdoll going, named in the warning when it had to hold a push
    // or drop a step; each call warns once per ragdoll.
    enum ERagdollCall : uint8_t { RagdollOn, RagdollHit, RagdollExplosion, RagdollDirExplosion };
    void NoteRagdollCall(ERagdollCall call);
    void ReportRagdollLimit(bool held, bool dropped);
    // The propagation walks of the element tree (first child, then following siblings).
    void PropagateAnimation(int element);
    void PropagateFrame(int start, bool fromElement);
    void SetAnimTypeSubtree(int element, uint8_t type);
    void ApplyOverlay(int element, bool posed);
    void StartOverlay(int element, const CVector3& axis, float degrees, bool accumulate);
    bool ElementQualifies(const CTransformNode* node) const;
    int ElementIndexOf(const CTransformNode* node) const;

    // What the object pass reads of a mesh object comes first, together.
    CMeshModel* m_pModel = nullptr;
    bool m_bRenderingEnabled = true;
    bool m_bShowCoarseBox = false;
    bool m_bSkeleton = false;
    int32_t m_iTraceCollType = 1;
    uint32_t m_uMeshGeneration = 0;  // counts the loads: walks end when a handler loads anew
    std::string m_sMeshName;
    std::string m_sFileName;
    float m_fLODFactor = 0.2f;
    int32_t m_aiBones[BoneCount];
    std::vector<std::unique_ptr<CPortalLink>> m_aPortalLinks;
    int32_t m_iPortalStamp = 0;
    std::vector<CAnimSequence> m_aAnimations;
    std::vector<SElementAnimation> m_aElementAnimations;
    CBox m_LocalBox = {{0, 0, 0}, {0, 0, 0}};
    CCollisionShape m_CollisionShape = {{0, 0, 0}, {0, 0, 0}};
    bool m_bEllipsoidSet = false;  // the local box is SetEllipsoid's, also without a mesh
    std::unique_ptr<ParticleCSBiped> m_pRagdoll;
    float m_fRagdollTime = 0.0f;
    ERagdollCall m_eRagdollCall = RagdollOn;
    uint8_t m_uRagdollCallsReported = 0;  // a bit per ERagdollCall
    // Handler events noted while advancing one element.
    struct SAnimEvents
    {
        bool m_bEnd = false;
        int32_t m_iCycles = 0;
        bool m_bMorph = false;
    };

    // The natives of MeshObject (ModelObjectNatives.cpp).
    static void JAVA_LoadMesh(JNIEnv* env, jobject self);
    static void JAVA_GetMeshExtents(JNIEnv* env, jobject self, jobject min, jobject max);
    static void JAVA_GetMeshExtentsInWorld(JNIEnv* env, jobject self, jobject min, jobject max);
    static void JAVA_GetElementExtentsInWorld(JNIEnv* env, jobject self, jobject min, jobject max, int32_t index);
    static void JAVA_GetScreenExtents(JNIEnv* env, jobject self, jobject camera, jobject min, jobject max);
    static void JAVA_GetScreenExtentsOfElement(JNIEnv* env, jobject self, jobject camera, jobject min, jobject max,
                                               int32_t index);
    static int32_t JAVA_GetElementID(JNIEnv* env, jobject self, jstring name);
    static jobject JAVA_GetElementPos(JNIEnv* env, jobject self, int32_t index);
    static jobject JAVA_GetElementForwardVector(JNIEnv* env, jobject self, int32_t index);
    static jobject JAVA_GetElementRightVector(JNIEnv* env, jobject self, int32_t index);
    static jobject JAVA_GetElementUpVector(JNIEnv* env, jobject self, int32_t index);
    static jobject JAVA_GetElementLocalPos(JNIEnv* env, jobject self, int32_t index);
    static void JAVA_RotateElement(JNIEnv* env, jobject self, int32_t index, jobject axis, float degrees);
    static void JAVA_FromUpForwardPosElement(JNIEnv* env, jobject self, int32_t index, jobject up, jobject forward,
                                             jobject position);
    static uint8_t JAVA_InitAnimSeqStr(JNIEnv* env, jobject self, jstring text);
    static uint8_t JAVA_InitAnimSeqFile(JNIEnv* env, jobject self, jstring path);
    static uint8_t JAVA_InitAnimSeq(JNIEnv* env, jobject self, jstring name, int32_t first, int32_t last);
    static int32_t JAVA_GetAnimID(JNIEnv* env, jobject self, jstring element, jstring animation);
    static int32_t JAVA_GetAnimIDOfElement(JNIEnv* env, jobject self, int32_t element, jstring animation);
    static int32_t JAVA_GetFirstFrame(JNIEnv* env, jobject self, int32_t handle);
    static int32_t JAVA_GetLastFrame(JNIEnv* env, jobject self, int32_t handle);
    static int32_t JAVA_PlayAnim(JNIEnv* env, jobject self, jstring element, jstring animation, int32_t loops);
    static int32_t JAVA_PlayAnimHandle(JNIEnv* env, jobject self, int32_t handle, int32_t loops);
    static void JAVA_SetFrame(JNIEnv* env, jobject self, float frame, int32_t element);
    static uint8_t JAVA_IsPlaying(JNIEnv* env, jobject self, jstring element);
    static uint8_t JAVA_IsPlayingHandle(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_StopAnim(JNIEnv* env, jobject self, jstring element);
    static void JAVA_StartAnim(JNIEnv* env, jobject self, jstring element);
    static void JAVA_SetAnimLength(JNIEnv* env, jobject self, jstring name, float seconds);
    static float JAVA_GetAnimLength(JNIEnv* env, jobject self, jstring name);
    static float JAVA_GetAnimLengthHandle(JNIEnv* env, jobject self, int32_t handle);
    static float JAVA_GetNumFrames(JNIEnv* env, jobject self);
    static void JAVA_SetAnimFreq(JNIEnv* env, jobject self, jstring name, float frequency);
    static float JAVA_GetAnimFreq(JNIEnv* env, jobject self, jstring name);
    static void JAVA_SetAnimMorphTime(JNIEnv* env, jobject self, jstring element, float seconds, uint8_t following);
    static void JAVA_SetAnimMorphTimeOfElement(JNIEnv* env, jobject self, int32_t element, float seconds,
                                               uint8_t following);
    static void JAVA_SetAnimBlock(JNIEnv* env, jobject self, jstring element, uint8_t block);
    static void JAVA_SetElementAnimType(JNIEnv* env, jobject self, int32_t element, int8_t type, uint8_t subtree);
    static void JAVA_SetAnimType(JNIEnv* env, jobject self, int8_t bone, int8_t type, uint8_t subtree);
    static void JAVA_SetBoneOrientation(JNIEnv* env, jobject self, int8_t bone, jobject a, jobject b);
    static void JAVA_BoneRotate(JNIEnv* env, jobject self, int8_t bone, jobject axis, float degrees,
                                uint8_t accumulate);
    static void JAVA_RotateElementWithAnim(JNIEnv* env, jobject self, int32_t element, jobject axis, float degrees,
                                           uint8_t accumulate);
    static jobject JAVA_GetBoneDirVector(JNIEnv* env, jobject self, int8_t bone);
    static jobject JAVA_GetBonePerpVector(JNIEnv* env, jobject self, int8_t bone);
    static jobject JAVA_GetBoneJointPos(JNIEnv* env, jobject self, int8_t bone);
    static int8_t JAVA_GetBoneIDFromMeshElem(JNIEnv* env, jobject self, int32_t element);
    static int32_t JAVA_GetMeshElemFromBoneID(JNIEnv* env, jobject self, int8_t bone);
    static void JAVA_PhysicsCreate(JNIEnv* env, jobject self, float value);
    static void JAVA_PhysicsOn(JNIEnv* env, jobject self);
    static void JAVA_PhysicsOff(JNIEnv* env, jobject self);
    static void JAVA_PhysicsHit(JNIEnv* env, jobject self, int8_t bone, jobject a, jobject b, float strength,
                                float seconds);
    static void JAVA_PhysicsDirExplosion(JNIEnv* env, jobject self, jobject centre, jobject direction, float a, float b,
                                         float c);
    static void JAVA_PhysicsExplosion(JNIEnv* env, jobject self, jobject centre, float a, float b, float c);
    static void JAVA_AttachChild(JNIEnv* env, jobject self, jobject child, jstring element);
    static void JAVA_AttachChildAndKeepWorldPos(JNIEnv* env, jobject self, jobject child, jstring element);
    static void JAVA_ShowCoarseBox(JNIEnv* env, jobject self, uint8_t show);
    static void JAVA_SetLighting(JNIEnv* env, jobject self, uint8_t on);
    static void JAVA_SetFacingTowardsObserver(JNIEnv* env, jobject self, uint8_t on);
    static int32_t JAVA_LoadStamp(JNIEnv* env, jobject self);
    static void JAVA_SetTraceCollType(JNIEnv* env, jobject self, int32_t type);
    static void JAVA_SetSkinElement(JNIEnv* env, jobject self, jstring texture, int32_t slot);
    static void JAVA_EnableRendering(JNIEnv* env, jobject self, uint8_t on);
    static void JAVA_SetLODCoeff(JNIEnv* env, jobject self, float factor);
    static int32_t JAVA_FindPortalForDoor(JNIEnv* env, jobject self, int32_t element);
    static void JAVA_OpenPortal(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_ClosePortal(JNIEnv* env, jobject self, int32_t handle);
    static int32_t JAVA_AttachSoundToElement(JNIEnv* env, jobject self, int32_t element, jstring fileName);
    static int32_t JAVA_AttachSoundToElementRanged(JNIEnv* env, jobject self, int32_t element, jstring fileName,
                                                   float minDistance, float maxDistance);
};
