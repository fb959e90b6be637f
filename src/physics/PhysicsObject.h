#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

#include <cstdint>

class CGSObject;
class CPathFinder;
class CPhysicsMesh;
class CPhysicsObject;
class CTriangle;
struct CCollisionQueryLists;
template <class T> class CPagedArray;

// What a movement model reads and writes of its object: speeds, turning, targets, slope
// settings. The object keeps one; Java sets it through the ControlObject natives.
struct SMovementState
{
    CVector3 m_vVelocityDir = {0.0f, 0.0f, 1.0f};
    float m_fSpeed = 1.0f;  // velocity = direction × speed
    CVector3 m_vAccelerationDir = {0.0f, 0.0f, 1.0f};
    float m_fAcceleration = 0.0f;
    float m_fAngularSpeed = 0.0f;  // radians per second
    float m_fMaxAngularSpeed = 0.0f;
    float m_fCurrentAngularSpeed = 0.0f;
    CVector3 m_vDestDir = {0.0f, 0.0f, 1.0f};
    uint8_t m_uDestDirMode = 1;  // 1 after SetDestDir (the velocity follows the turn), 0 after SetFacingDestDir
    bool m_bDestPosSet = false;
    CVector3 m_vDestPos = {0.0f, 0.0f, 0.0f};
    float m_fDestRadius = 100.0f;
    float m_fMaxClimbAngle = 0.0f;  // radians
    float m_fCosMaxClimbAngle = 1.0f;
    float m_afSlopeSines[4] = {-0.70710677f, -0.5f, 0.70710677f, 0.5f};  // -sin a, -sin b, sin c, sin d
    int32_t m_iMovementState = 1;  // 1 on the ground, 0 in the air (walk responses)
    bool m_bUpdatePathMap = false;

    CVector3 GetVelocity() const { return m_vVelocityDir.Scale(m_fSpeed); }
    // Direction and speed of v; a length of 0.0001 or less leaves a zero direction and keeps
    // that small speed.
    void SetVelocity(const CVector3& v);
};

// What a traced segment met first: the terrain, an object (which one) or a tree.
struct SPhysicsHit
{
    enum EKind : uint8_t
    {
        Nothing,
        Terrain,
        Object,
        Tree,
    };
    EKind m_eKind = Nothing;
    CPhysicsObject* m_pObject = nullptr;  // the object met (Object only)
};

// The level a physics object lives in, as physics sees it; the world's level implements it.
class CPhysicsLevel
{
public:
    virtual ~CPhysicsLevel() = default;

    // Appends the terrain's collision triangles overlapping box (world), each corner multiplied
    // by scale; false, with nothing appended, when the level has no terrain.
    virtual bool GatherTerrainTriangles(CPagedArray<CTriangle>& triangles, const CBox& box, const CVector3& scale) = 0;
    // Appends the trees' triangles (scaled as above) and their owner ranges; false without trees.
    virtual bool GatherTreeTriangles(CCollisionQueryLists& lists, const CBox& box, const CVector3& scale) = 0;
    // Appends every object of the level's grid whose world box overlaps box and whose flag word
    // holds all bits of mask, each once.
    virtual void GatherObjects(CPagedArray<CPhysicsObject*>& objects, const CBox& box, uint32_t mask) = 0;
    // The segment start..end against the terrain, the grid objects and the trees, excluded left
    // out: true on a hit, with the hit's unit normal and its fraction of the segment, and in hit
    // (when given) what was met.
    virtual bool TraceSegment(const CVector3& start, const CVector3& end, CPhysicsObject* excluded, CVector3& normal,
                              float& fraction, SPhysicsHit* hit) = 0;
    // The terrain's size along x, y, z (as stored, signs included); false without terrain.
    virtual bool GetTerrainSize(CVector3& size) = 0;
    // The terrain's height at (x, z) as GameObject.TerrainHeight gives it (past the terrain's
    // edges the plane of the edge goes on), and whether (x, z) lies over the terrain at all;
    // false without terrain.
    virtual bool GetTerrainHeight(float x, float z, float& height, bool& over) = 0;
    virtual CPathFinder* GetPathFinder() const = 0;
};

// A movable object of the world as physics sees it: the mover of a sweep, an obstacle, the
// owner of a movement model. The world's control object implements it. Main thread only.
class CPhysicsObject
{
public:
    // Collision word bits (the object's own switches; see the collision sweep).
    static constexpr uint32_t CollisionTypeBits = 0x0F;     // as an obstacle: 1, 2 triangles, else a cylinder
    static constexpr uint32_t CollisionActionBits = 0xF0;   // as a mover: the response
    static constexpr uint32_t CollisionHandlerBits = 0xF00; // which Java handler a contact raises
    static constexpr uint32_t ActionStop = 0x00;
    static constexpr uint32_t ActionSlide = 0x10;
    static constexpr uint32_t ActionBounce = 0x20;
    static constexpr uint32_t ActionWalk = 0x30;
    static constexpr uint32_t IgnoreTerrain = 0x1000;
    static constexpr uint32_t IgnoreObjects = 0x2000;
    static constexpr uint32_t IgnoreTrees = 0x4000;
    static constexpr uint32_t AlignToGround = 0x8000;
    static constexpr uint32_t ReportSlope = 0x10000;
    static constexpr uint32_t Trigger = 0x20000;
    static constexpr uint32_t ReportContactDirection = 0x40000;
    // Flag word: both bits make a collision candidate; 0x10 cancels a walker's blocked move.
    static constexpr uint32_t CandidateFlags = 0x21;
    static constexpr uint32_t FlagCancelBlockedMove = 0x10;

    virtual ~CPhysicsObject() = default;

    // The engine object that carries the Java peer the object's handlers are raised on; null
    // for an object without one.
    virtual CGSObject* GetScriptObject() = 0;
    // The level the object moves in, or null.
    virtual CPhysicsLevel* GetPhysicsLevel() = 0;
    // The collision shape (centre offset and radii), or null for none.
    virtual const CCollisionShape* GetCollisionShape() const = 0;
    // Only mesh objects are obstacles: by their triangles or as cylinders.
    virtual bool IsObstacle() const = 0;
    // Appends the collision triangles (scaled) of the object and of its attached subtree whose
    // flag words hold all of mask; an obstacle of collision type 2 adds an owner range.
    virtual void CollectCollisionTriangles(uint32_t mask, CCollisionQueryLists& lists, const CBox& box,
                                           const CVector3& scale) = 0;

    virtual uint32_t GetFlags() const = 0;
    virtual uint32_t GetCollisionWord() const = 0;
    virtual void SetCollisionWord(uint32_t word) = 0;
    virtual float GetMass() const = 0;
    virtual SMovementState& Movement() = 0;

    // The world transform: rows right, up, direction, position.
    virtual const CMatrix4& GetWorldMatrix() = 0;
    virtual void SetWorldPosition(const CVector3& position) = 0;
    virtual void SetWorldMatrix(const CMatrix4& world) = 0;
    // Looks along the direction with world up (0, 1, 0), keeping the position.
    virtual void LookAlong(const CVector3& direction) = 0;
    // The elements of the object's mesh, for the vehicle and the ragdoll; null without a mesh.
    virtual CPhysicsMesh* GetPhysicsMesh() { return nullptr; }
};

// The elements of a mesh object as the vehicle and the ragdoll see them: named transform nodes
// with boxes. The world's mesh object implements it. Element indices are the mesh's.
class CPhysicsMesh
{
public:
    virtual ~CPhysicsMesh() = default;

    // The first element of that name, letter case ignored; -1 when none.
    virtual int FindPhysicsElement(const char* name) const = 0;
    // The element's box in its own space; false for an index outside the mesh.
    virtual bool GetPhysicsElementBox(int element, CBox& box) const = 0;
    // The bounds of the mesh's element boxes.
    virtual CBox GetPhysicsMeshBox() const = 0;
    virtual CMatrix4 GetPhysicsElementLocal(int element) = 0;
    virtual CMatrix4 GetPhysicsElementWorld(int element) = 0;
    // A new local matrix; the element and everything below it follow.
    virtual void SetPhysicsElementLocal(int element, const CMatrix4& local) = 0;
    // A new world matrix; the local matrix is derived from it, the subtree follows.
    virtual void SetPhysicsElementWorld(int element, const CMatrix4& world) = 0;
};
