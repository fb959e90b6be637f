#pragma once

#include "core/Box.h"
#include "core/NodePool.h"
#include "core/TransformNode.h"
#include "fx/FX.h"
#include "physics/Physics.h"
#include "script/Script.h"

#include <cstdint>
#include <string>
#include <vector>

class CLevel;
class CObjectGrid;
class CSoundEffect;
class CTextureEntry;
class CTextureManager;
struct CTraceRecord;
struct SGridCell;

// Something that follows a control object (an effect anchored on it). It adds and removes
// itself; when the object goes, each item is told to end and must then leave without touching
// the object's list.
class CAttachedItem
{
public:
    virtual ~CAttachedItem() = default;
    virtual void EndAttachment() = 0;
};

// A movable object of a level, the engine object of the Java ControlObject: a transform node, a
// hierarchy of child objects, movement targets for its movement model, collision settings, a flag
// word, sounds that follow it and its blob-shadow settings. It keeps its place in its level's
// object grid current whenever its world transform changes. Physics moves it and collides with it
// through the interface it implements (CPhysicsObject). Main thread only.
class CControlObject : public CGSObject, public CPhysicsObject, public CFXParent
{
public:
    // Flag word bits the engine reads; Java may set any others.
    static constexpr uint32_t FlagCollidable = 0x1;  // with 0x20: a collision candidate
    static constexpr uint32_t FlagTraceable = 0x8;   // with 0x1: hit by object traces
    static constexpr uint32_t FlagCollisionCandidate = 0x20;
    static constexpr uint32_t FlagPortal = 0x80;
    static constexpr uint32_t FlagShadowCaster = 0x100;
    static constexpr uint32_t FlagOnTop = 0x200;
    static constexpr uint32_t FlagPortalWalk = 0x400;
    static constexpr uint32_t FlagIndoor = 0x800;
    static constexpr uint32_t FlagBlobReceiver = 0x1000;
    static constexpr uint32_t DefaultFlags = 0x3029;

    // Collision word: type (bits 0-3), action (4-7) and handler (8-11) as CPhysicsObject names
    // them, flags replaced as a group (12-19), further flags (20-31).
    static constexpr uint32_t CollisionGroupBits = 0x000FF000;
    static constexpr uint32_t DefaultCollisionWord = 0x10;  // type 0, slide, no handler

    // Where the object is listed in its grid: one entry per cell (or the overflow list).
    struct SGridMembership
    {
        SGridCell* m_pCell;
        uint32_t m_uIndex;  // of the object's entry in the cell
    };

    // What the movement models read and write: targets, speeds and slope settings.
    using SMovement = SMovementState;

    explicit CControlObject(CScriptClass* classRecord, bool noPeer = false);
    explicit CControlObject(const char* className);
    ~CControlObject() override;

    bool IsKindOf(int type) const override { return type == EngineTypeControlObject || CGSObject::IsKindOf(type); }
    // Chunks 4 (local matrix), 13 (flags, physics type, mass, collision word), 21 (child ids) when
    // there are children, then the object id and name.
    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // --- Hierarchy -----------------------------------------------------------------------------
    // Makes child the first child of this object, out of any parent it had. keepWorld keeps its
    // world transform (its local one changes); otherwise its local transform now follows this
    // object. Refused (false) for the object itself, a null child and any ancestor of this
    // object, which would close a loop.
    virtual bool AttachChild(CControlObject* child, bool keepWorld);
    virtual void DetachChild(CControlObject* child);
    virtual bool AttachAsChildTo(CControlObject* parent, bool keepWorld);
    // keepWorld keeps the world transform; otherwise the local transform becomes the world one.
    virtual void DetachFromParent(bool keepWorld);
    // Links child at the head of the child list without touching transform nodes.
    void LinkChild(CControlObject* child);
    // A level file's link: as AttachChild keeping the local transform, but a child without a
    // parent is only linked and marked stale, without the work on its subtree each attach does
    // (the loader re-grids every object once when all links are made).
    bool LinkLoadedChild(CControlObject* child);
    // Detaches the object; then children registered in a grid are detached and stay, any other
    // child is detached and deleted.
    void ReleaseChildren();
    bool IsAncestorOf(const CControlObject* object) const;

    CControlObject* GetParent() const { return m_pParent; }
    CControlObject* GetFirstChild() const { return m_pFirstChild; }
    CControlObject* GetNextSibling() const { return m_pNextSibling; }
    CControlObject* GetPrevSibling() const { return m_pPrevSibling; }

    // --- Per-frame operations ------------------------------------------------------------------
    virtual void Render() {}
    // Moves the attached sounds to the object.
    virtual void Update(float dt);
    // Segment test against the object; a hit moves end to it. A plain object has nothing to hit.
    virtual bool Trace(const CVector3& start, CVector3& end, CTraceRecord* record);
    // Adds the object's collision triangles inside box to the query lists; a plain object has none.
    virtual void CollectTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale);
    virtual void SetCollType(int type);
    // The object's bounding box in its own space.
    virtual const CBox& GetLocalBox() const;
    const CCollisionShape* GetCollisionShape() const override { return nullptr; }

    // --- What physics sees (CPhysicsObject) -----------------------------------------------------
    CGSObject* GetScriptObject() final { return this; }
    // The owning level.
    CPhysicsLevel* GetPhysicsLevel() final;
    // Mesh objects only.
    bool IsObstacle() const final { return IsKindOf(EngineTypeMeshObject); }
    // The triangles of the object's subtree (CollectTrianglesSubtree with the object itself).
    void CollectCollisionTriangles(uint32_t mask, CCollisionQueryLists& lists, const CBox& box,
                                   const CVector3& scale) final;
    virtual void RenderThroughPortals(int32_t) {}
    virtual bool IsVisibleThroughPortals(int32_t) { return false; }
    virtual void PlaceInPortalSystem() {}

    // --- Subtree walks ---------------------------------------------------------------------------
    // Each covers the object and its descendants. The object itself is visited when first is
    // set; any other only when it is in no grid (grid objects are visited on their own). Objects
    // on their way out are skipped.
    static void RenderSubtree(CControlObject* object, bool first);
    static void RenderSubtreeAll(CControlObject* object);
    static void UpdateSubtree(CControlObject* object, float dt, bool first);
    static bool TraceSubtree(CControlObject* object, uint32_t mask, const CVector3& start, CVector3& end,
                             CTraceRecord* record, bool first);
    static void CollectTrianglesSubtree(CControlObject* object, uint32_t mask, CCollisionQueryLists& lists,
                                        const CBox& box, const CVector3& scale, bool first);
    // Every object: world box invalid, and out of and back into its grid.
    static void RegridSubtree(CControlObject* object);
    // A render walk stops at a portal object without FlagPortalWalk: nothing below it is drawn.

    // --- Transform -------------------------------------------------------------------------------
    // Every setter ends with the re-grid step: the descendants' world matrices go stale, the
    // world box is recomputed on demand and the object and its descendants move in their grid.
    void SetLocalMatrix(const CMatrix4& m);
    void SetWorldMatrix(const CMatrix4& m) final;
    void SetLocalPosition(const CVector3& p);
    void SetWorldPosition(const CVector3& p) final;
    // Scales the object in its own frame (MultiplyLocal): repeated calls accumulate.
    void ScaleLocal(const CVector3& s);
    // local = Multiply(local, m): m applied first, in the object's own frame, so that a scale,
    // turn or flip about its origin leaves its position where it was.
    void MultiplyLocal(const CMatrix4& m);
    // Looks along d with +Y as up hint, keeping the position; ignores |d|² < 0.0001.
    void LookAlong(const CVector3& d) final;
    void LookAlongLocal(const CVector3& d);
    // The re-grid step on its own, after a change made directly to the transform node.
    void TransformChanged();

    CTransformNode& GetNode() { return m_Node; }
    // Asks the processor for what an object pass reads of this object (its type, state, flags
    // and node), a few objects before the pass reaches it.
    void PrefetchForPass() const
    {
        __builtin_prefetch(this);
        PrefetchDestroying();
        __builtin_prefetch(&m_Node.m_mWorld);
        __builtin_prefetch(&m_Node.m_iFlags);
        __builtin_prefetch(&m_uFlags);
    }
    // What the level's update walk reads of this object: its type, destroying mark, flags,
    // children and sounds. The type's line is read again by the object pass that follows, which
    // then finds it in the cache.
    void PrefetchForUpdate() const
    {
        __builtin_prefetch(this);
        PrefetchHandlers();
        __builtin_prefetch(&m_aSounds);
    }
    // What its physics walk reads: the destroying mark and the movement model.
    void PrefetchForPhysics() const
    {
        PrefetchHandlers();
        __builtin_prefetch(&m_pMovementModel);
    }
    const CMatrix4& GetLocalMatrix() { return m_Node.UpdateLocalFromWorld(); }
    const CMatrix4& GetWorldMatrix() final { return m_Node.GetWorldMatrix(); }
    const CMatrix4& GetInverseWorldMatrix() { return m_Node.GetInverseWorldMatrix(); }
    CVector3 GetWorldPosition() { return GetWorldMatrix().GetPosition(); }
    // The local box's eight corners through the world matrix, cached until the next change.
    const CBox& GetWorldBox();

    // --- Flags, collision, physics ------------------------------------------------------------
    uint32_t GetFlags() const final { return m_uFlags; }
    // Switching the animation step on (a mesh object's flag) tells the grid, as in CStepWatch.
    void SetFlags(uint32_t flags);
    uint32_t GetCollisionWord() const final { return m_uCollisionWord; }
    void SetCollisionWord(uint32_t word) final { m_uCollisionWord = word; }

    // Replaces the movement model by the one of the type (Physics.h); physics becomes active
    // when a model was made. The current model is kept when it already is of that type. Type 2
    // needs a mesh object: refused with a report, as are types outside 1 to 5 (no model). A model
    // replaced from a Java handler of its own step goes when the step ends.
    void SetPhysicsType(int type);
    // Chunk 13's type: the field keeps the stored value, and the model of that type is made where
    // it can be. A vehicle is made of its mesh's elements, which a loading object does not have
    // yet: a mesh object makes it when its mesh loads (MakeVehicleOverMesh).
    void TakeStoredPhysicsType(int type);
    // The type field: what chunk 13 stored, or the type of the model SetPhysicsType made.
    int32_t GetPhysicsType() const { return m_iPhysicsType; }
    CMovementModel* GetMovementModel() const { return m_pMovementModel; }
    bool IsPhysicsActive() const { return m_bPhysicsActive; }
    // Only while a model exists.
    void SetPhysicsActive(bool active);
    float GetMass() const final { return m_fMass; }
    void SetMass(float mass) { m_fMass = mass; }
    SMovement& Movement() final { return m_Movement; }

protected:
    // The vehicle of physics type 2 over the object's mesh as it is now, in place of any model
    // it had (whose wheels would be elements of an earlier mesh); physics is active when one was
    // made. The type field stays 2 either way.
    void MakeVehicleOverMesh();

public:
    // --- Grid ------------------------------------------------------------------------------------
    CObjectGrid* GetGrid() const { return m_pGrid; }
    // The level that owns the object, or null.
    CLevel* GetOwningLevel();

    // Object numbers read from chunk 21, consumed by the level's hierarchy linking.
    const std::vector<int32_t>& GetPendingChildIds() const { return m_aPendingChildIds; }
    void ClearPendingChildIds()
    {
        m_aPendingChildIds.clear();
        m_aPendingChildIds.shrink_to_fit();
    }

    // --- Attached sounds and effects ------------------------------------------------------------
    // A sound of the mixer that follows the object: played at once (looping when keep is set)
    // and kept while stopped when keep is set, else removed once it has finished. The handle Java
    // receives, 0 when no sound could be made (no mixer, unknown file). The object holds the
    // sound by that handle: a sound the mixer has freed meanwhile (DeleteAllSounds, a new mixer)
    // is forgotten at the next update and ignored until then.
    int32_t AttachSound(const char* fileName, bool keep);
    int32_t AttachSound(const char* fileName, float minDistance, float maxDistance, bool keep);
    // The attached sound of a handle, or null for 0, for handles not attached here and for sounds
    // already freed.
    CSoundEffect* FindAttachedSound(int32_t handle) const;
    // Stops and frees the sound; handles not attached here are ignored.
    void DetachSound(int32_t handle);
    void DetachAllSounds();
    int32_t GetAttachedSoundCount() const { return int32_t(m_aSounds.size()); }
    void SetSoundRange(int32_t handle, float minDistance, float maxDistance);
    // Each kept or playing sound moves to the object's world position; finished one-shot sounds
    // are freed.
    void UpdateAttachedSounds();

    void AddAttachedItem(CAttachedItem* item) { m_apAttachedItems.push_back(item); }
    void RemoveAttachedItem(CAttachedItem* item);
    // Ends every attached item.
    void ClearAttachments();

    // Effects that follow the object (CFXParent): its own world matrix; a mesh object answers
    // for its elements too. The object's end detaches each effect, taking it off the list first.
    const CMatrix4& GetFXWorldMatrix(int32_t element) override;
    int32_t FindFXElement(int32_t index, const char* name) override;
    CTransformNode* GetFXTransform() override { return &m_Node; }
    bool IsFXMeshObject() const override { return IsKindOf(EngineTypeMeshObject); }
    void AddFXPlacement(CFXPlacement* placement) override { m_apFXPlacements.push_back(placement); }
    void RemoveFXPlacement(CFXPlacement* placement) override;
    int32_t GetFXPlacementCount() const { return int32_t(m_apFXPlacements.size()); }
    void DetachEffects();

    // --- Blob shadow -----------------------------------------------------------------------------
    static constexpr const char* DefaultBlobFile = "KX_T_Blob.png";
    // Releases the loaded texture and keeps the name for the next GetBlobTexture ("" = default).
    void SetBlobMapFile(const char* fileName);
    const std::string& GetBlobMapFile() const { return m_sBlobFile; }
    // The blob texture, loaded through the manager on first use (clamped at its edges).
    CTextureEntry* GetBlobTexture(CTextureManager& manager);
    float GetBlobSize() const { return m_fBlobSize; }
    void SetBlobSize(float size) { m_fBlobSize = size; }

    // Said once for the object (once for each of the two effects): Java gave it a portal flag (0x80
    // or 0x400) though it has no portal links, so the portal system leaves it out; all the flag
    // then does is what 0x80 without 0x400 does to the render walk, or nothing.
    void TellPortalFlagWithoutLinks(uint32_t oldFlags);

    // The natives of ControlObject (ControlObjectNatives.cpp).
    static void RegisterNatives();

protected:
    // A sound of the mixer placed at a node (the object's own when null): played at once, named
    // by the handle returned (0 when there is no sound).
    int32_t AddSound(CSoundEffect* sound, bool keep, CTransformNode* node = nullptr);

private:
    friend class CObjectGrid;

    struct SAttachedSound
    {
        CTransformNode* m_pNode;
        int32_t m_iHandle;  // the sound's engine handle
        bool m_bKeep;
    };

    // visit(object) -> false ends the walk below that object (its descendants and the following
    // siblings' subtrees are not visited).
    template <class FVisit> static void Walk(CControlObject* object, FVisit&& visit);
    template <class FVisit> static void WalkBelow(CControlObject* child, FVisit&& visit);
    // True when Update would change nothing: no sounds to move, and a class whose Update does no
    // more (a plain control object, or a mesh object with its animation step switched off).
    bool UpdateFindsNothing();
    // Nothing to update, no movement model running and no children (whose update the object's
    // subtree walk would bring): the level's update may pass over the object.
    bool TakesNoStep();
    // Around a change that may give the object something to update or a model to run: when it
    // had neither before and has now, the grid learns of it (CObjectGrid::StepStarted).
    class CStepWatch
    {
    public:
        explicit CStepWatch(CControlObject* object);
        ~CStepWatch();
        CStepWatch(const CStepWatch&) = delete;
        CStepWatch& operator=(const CStepWatch&) = delete;

    private:
        CControlObject* m_pObject;
        bool m_bNoStep;
    };
    void SetDefaults();
    // The world box is to be worked out again at its next use.
    void InvalidateWorldBox();
    void Unlink();
    void ReleaseBlobTexture();
    void FreeSound(SAttachedSound& entry);

    // What the level's update walks read of an object that has nothing to update, next to the
    // destroying mark and the handlers, so that the walks over thousands of objects touch few lines.
    uint32_t m_uFlags = DefaultFlags;
    uint8_t m_uUpdateClass = 0;  // UpdateClass*, found on the first update
    CControlObject* m_pFirstChild = nullptr;
    // The head of the node (its world matrix) is what the object pass reads next.
    CTransformNode m_Node;
    std::vector<SAttachedSound> m_aSounds;
    std::vector<CAttachedItem*> m_apAttachedItems;
    std::vector<CFXPlacement*> m_apFXPlacements;
    CControlObject* m_pParent = nullptr;
    CControlObject* m_pPrevSibling = nullptr;
    CControlObject* m_pNextSibling = nullptr;
    SMovement m_Movement;
    int32_t m_iPhysicsType = 0;
    bool m_bPhysicsActive = false;
    float m_fMass = 100.0f;
    CMovementModel* m_pMovementModel = nullptr;
    uint32_t m_uCollisionWord = DefaultCollisionWord;
    CObjectGrid* m_pGrid = nullptr;
    std::vector<SGridMembership> m_aGridMembership;
    // The grid's visit stamp while the object is out of it; in it, its entries keep it.
    uint32_t m_uVisitStamp = 0;
    CBox m_WorldBox = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    bool m_bWorldBoxValid = false;
    bool m_bToldNoRightAxis = false;  // FromUpForwardPos was given an up vector along the forward one
    bool m_bToldNoPortalLinks = false;  // given a portal flag from Java without any portal link
    bool m_bToldPortalHides = false;    // ... and the walk stops at it (0x80 without 0x400)
    CTextureEntry* m_pBlobTexture = nullptr;
    CTextureManager* m_pBlobTextureOwner = nullptr;
    std::string m_sBlobFile;
    float m_fBlobSize = 100.0f;
    std::vector<int32_t> m_aPendingChildIds;

    // The natives of ControlObject (ControlObjectNatives.cpp).
    static void JAVA_SetPhysicsType(JNIEnv* env, jobject self, int32_t type);
    static void JAVA_SetPhysicsActive(JNIEnv* env, jobject self, uint8_t active);
    static uint8_t JAVA_GetPhysicsActive(JNIEnv* env, jobject self);
    static void JAVA_SetPosition(JNIEnv* env, jobject self, jobject position);
    static void JAVA_SetScale(JNIEnv* env, jobject self, jobject scale);
    static jobject JAVA_GetPosition(JNIEnv* env, jobject self);
    static jobject JAVA_GetForwardVector(JNIEnv* env, jobject self);
    static jobject JAVA_GetRightVector(JNIEnv* env, jobject self);
    static void JAVA_Move(JNIEnv* env, jobject self, jobject offset);
    static void JAVA_AlignToGround(JNIEnv* env, jobject self);
    static void JAVA_SetDir(JNIEnv* env, jobject self, jobject direction);
    static void JAVA_SetDirLocal(JNIEnv* env, jobject self, jobject direction);
    static void JAVA_FromUpForwardPos(JNIEnv* env, jobject self, jobject up, jobject forward, jobject position);
    static void JAVA_FlipYLocal(JNIEnv* env, jobject self, uint8_t aboutZ);
    static void JAVA_RotateLocal(JNIEnv* env, jobject self, jobject axis, float degrees);
    static jobject JAVA_VectorLocalToWorld(JNIEnv* env, jobject self, jobject vector);
    static jobject JAVA_VectorWorldToLocal(JNIEnv* env, jobject self, jobject vector);
    static jobject JAVA_PointLocalToWorld(JNIEnv* env, jobject self, jobject point);
    static void JAVA_SetSpeed(JNIEnv* env, jobject self, jobject speed);
    static void JAVA_SetSpeedValue(JNIEnv* env, jobject self, float speed);
    static void JAVA_SetLocalSpeed(JNIEnv* env, jobject self, jobject speed);
    static jobject JAVA_GetSpeed(JNIEnv* env, jobject self);
    static jobject JAVA_GetLocalSpeed(JNIEnv* env, jobject self);
    static float JAVA_GetSpeedValue(JNIEnv* env, jobject self);
    static void JAVA_SetAngSpeed(JNIEnv* env, jobject self, float degrees);
    static float JAVA_GetAngSpeed(JNIEnv* env, jobject self);
    static float JAVA_GetCurAngSpeed(JNIEnv* env, jobject self);
    static void JAVA_SetMaxAngSpeed(JNIEnv* env, jobject self, float degrees);
    static void JAVA_SetUpDownhillAngles(JNIEnv* env, jobject self, float a, float b, float c, float d);
    static void JAVA_SetDestDir(JNIEnv* env, jobject self, jobject direction);
    static void JAVA_SetFacingDestDir(JNIEnv* env, jobject self, jobject direction);
    static void JAVA_ClearDestinationDir(JNIEnv* env, jobject self);
    static void JAVA_SetDestination(JNIEnv* env, jobject self, jobject position, float radius);
    static void JAVA_ClearDestinationPos(JNIEnv* env, jobject self);
    static void JAVA_SetDestinationPos(JNIEnv* env, jobject self, jobject position);
    static void JAVA_SetDestinationRadius(JNIEnv* env, jobject self, float radius);
    static void JAVA_SetMass(JNIEnv* env, jobject self, float mass);
    static float JAVA_GetMass(JNIEnv* env, jobject self);
    static void JAVA_SetMaxClimbAngle(JNIEnv* env, jobject self, float degrees);
    static jobject JAVA_GetFallSpeed(JNIEnv* env, jobject self);
    static void JAVA_SetMaxFallSpeed(JNIEnv* env, jobject self, jobject speed);
    static void JAVA_SetFallSpeed(JNIEnv* env, jobject self, jobject speed);
    static void JAVA_Jump(JNIEnv* env, jobject self, jobject impulse);
    static void JAVA_UpdatePhysics(JNIEnv* env, jobject self, float dt);
    static void JAVA_UpdatePathMap(JNIEnv* env, jobject self, uint8_t update);
    static void JAVA_SetWheelsAngle(JNIEnv* env, jobject self, float value);
    static void JAVA_SetFrictionWheels(JNIEnv* env, jobject self, float value);
    static void JAVA_SetFrictionWheels2(JNIEnv* env, jobject self, float value);
    static void JAVA_SetFrictionCross(JNIEnv* env, jobject self, float value);
    static void JAVA_SetSpringer(JNIEnv* env, jobject self, float value);
    static void JAVA_SetAbsorber(JNIEnv* env, jobject self, float value);
    static void JAVA_SetMaxSwing(JNIEnv* env, jobject self, float value);
    static void JAVA_SetJumpMode(JNIEnv* env, jobject self, int32_t mode);
    static void JAVA_ApplyFloorShift(JNIEnv* env, jobject self, jobject shift);
    static uint8_t JAVA_MoveByEllipsoid(JNIEnv* env, jobject self, jobject motion);
    static void JAVA_AttachChild(JNIEnv* env, jobject self, jobject child);
    static void JAVA_AttachChildAndKeepWorldPos(JNIEnv* env, jobject self, jobject child);
    static void JAVA_DetachChild(JNIEnv* env, jobject self, jobject child);
    static void JAVA_AttachAsChildTo(JNIEnv* env, jobject self, jobject parent);
    static void JAVA_AttachAsChildToAndKeepWorldPos(JNIEnv* env, jobject self, jobject parent);
    static void JAVA_DetachFromParent(JNIEnv* env, jobject self);
    static void JAVA_DetachFromParentAndKeepWorldPos(JNIEnv* env, jobject self);
    static void JAVA_TakeDamage(JNIEnv* env, jobject self, float amount, jobject source, jobject point,
                                jobject direction, int32_t kind);
    static void JAVA_SetFlags(JNIEnv* env, jobject self, int32_t flags);
    static void JAVA_SetFlag(JNIEnv* env, jobject self, int32_t flags);
    static void JAVA_ClearFlag(JNIEnv* env, jobject self, int32_t flags);
    static int32_t JAVA_GetFlags(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsSetFlag(JNIEnv* env, jobject self, int32_t flags);
    static uint8_t JAVA_IsClearFlag(JNIEnv* env, jobject self, int32_t flags);
    static void JAVA_SetCollType(JNIEnv* env, jobject self, int32_t type);
    static void JAVA_SetCollAction(JNIEnv* env, jobject self, int32_t action);
    static void JAVA_SetCollHandler(JNIEnv* env, jobject self, int32_t handler);
    static void JAVA_SetCollFlags(JNIEnv* env, jobject self, int32_t flags);
    static void JAVA_ClearCollFlags(JNIEnv* env, jobject self, int32_t flags);
    static void JAVA_ReplaceCollFlags(JNIEnv* env, jobject self, int32_t flags);
    static int32_t JAVA_GetCollFlags(JNIEnv* env, jobject self);
    static int32_t JAVA_AttachSound(JNIEnv* env, jobject self, jstring fileName);
    static int32_t JAVA_AttachSoundRanged(JNIEnv* env, jobject self, jstring fileName, float minDistance,
                                          float maxDistance);
    static void JAVA_AttachOneShotSound(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_AttachOneShotSoundRanged(JNIEnv* env, jobject self, jstring fileName, float minDistance,
                                              float maxDistance);
    static void JAVA_DetachSound(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_DetachAllSounds(JNIEnv* env, jobject self);
    static void JAVA_SetSoundVolume(JNIEnv* env, jobject self, int32_t handle, float volume);
    static void JAVA_SetSoundFreq(JNIEnv* env, jobject self, int32_t handle, float factor);
    static void JAVA_StopSound(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_PlaySound(JNIEnv* env, jobject self, int32_t handle);
    static uint8_t JAVA_IsSoundPlaying(JNIEnv* env, jobject self, int32_t handle);
    static void JAVA_SetBlobMapFile(JNIEnv* env, jobject self, jstring fileName);
    static void JAVA_SetBlobMapSize(JNIEnv* env, jobject self, float size);
};
