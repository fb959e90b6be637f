#pragma once

#include "core/Vector3.h"

#include <cstdint>

class CPhysicsLevel;
class CPhysicsObject;

// Physics types of a control object: which movement model it owns.
enum EPhysicsType : int32_t
{
    PhysicsNone = 0,
    PhysicsGridWalker = 1,
    PhysicsVehicle = 2,  // needs a mesh object
    PhysicsSimpleWalker = 3,
    PhysicsBallistic = 4,
    PhysicsFallingWalker = 5,
};

// The physics of one control object, owned and deleted by it. The level steps it once per
// physics sub-step while the object's physics is active; each step moves the object through
// the collision sweep and raises the model's Java handlers.
//
// A Java handler raised during a step may give the object another model or none: the owner then
// calls Release instead of deleting a model that is running, and the model goes when its step
// ends.
class CMovementModel
{
public:
    static constexpr int RecordedSteps = 16;

    CMovementModel(CPhysicsObject* owner, EPhysicsType type);
    virtual ~CMovementModel();
    CMovementModel(const CMovementModel&) = delete;
    CMovementModel& operator=(const CMovementModel&) = delete;

    // Advances the owner by step seconds. level is the level that runs the step (the models
    // reach their own level through the owner).
    void Update(CPhysicsLevel* level, float step);
    // Kept in the models' table of operations; does nothing.
    virtual void Idle() {}

    // The owner lets the model go: deleted now, or at the end of the step it is running.
    void Release();
    bool IsRunning() const { return m_bRunning; }

    EPhysicsType GetPhysicsType() const { return m_eType; }
    CPhysicsObject* GetOwner() const { return m_pOwner; }

    // How many steps were given, their sum, and the last RecordedSteps of them
    // (GetRecordedStep(0) is the oldest kept): the level's stepping as the model saw it.
    int32_t GetStepCount() const { return m_iStepCount; }
    double GetSteppedTime() const { return m_dSteppedTime; }
    int GetRecordedCount() const { return m_iStepCount < RecordedSteps ? m_iStepCount : RecordedSteps; }
    float GetRecordedStep(int i) const;

protected:
    // The model's own step.
    virtual void Step(CPhysicsLevel* level, float dt) = 0;

    // Helpers the models share.
    // The step's motion: velocity × dt, or direction × 30000 when that is longer.
    CVector3 StepMotion(float dt) const;
    // After a move: a destination reached (horizontally within its radius) is cleared and
    // OnDestinationPos raised.
    void TestDestination(const CVector3& position);
    // Stores a new destination direction; one of length 0.0001 or less is refused with a console
    // line and the old one kept.
    void SetDestinationDirection(const CVector3& direction);
    // True when the owner was deleted by a handler: the step ends there.
    bool OwnerGone() const;

    CPhysicsObject* m_pOwner;

private:
    EPhysicsType m_eType;
    bool m_bRunning = false;
    bool m_bReleased = false;
    int32_t m_iStepCount = 0;
    double m_dSteppedTime = 0.0;
    float m_afSteps[RecordedSteps] = {};
};

// Type 4: a projectile under gravity (10 per second squared per unit of mass) and its own
// acceleration; no turning.
class CBallisticModel : public CMovementModel
{
public:
    explicit CBallisticModel(CPhysicsObject* owner) : CMovementModel(owner, PhysicsBallistic) {}

protected:
    void Step(CPhysicsLevel* level, float dt) override;
};

// Type 3: turns towards its destination direction (or at its angular speed) and moves; no
// gravity, no path map.
class CSimpleWalkerModel : public CMovementModel
{
public:
    explicit CSimpleWalkerModel(CPhysicsObject* owner) : CMovementModel(owner, PhysicsSimpleWalker) {}

protected:
    void Step(CPhysicsLevel* level, float dt) override;
};

// What the two walkers of types 1 and 5 share: the yaw turn, the move that does not pass the
// destination, and the cell they keep blocked on their level's path map.
class CWalkerModel : public CMovementModel
{
public:
    CWalkerModel(CPhysicsObject* owner, EPhysicsType type) : CMovementModel(owner, type) {}

    const CVector3& GetGroundNormal() const { return m_vGroundNormal; }

protected:
    // Where the first half of a walker's step leaves it.
    struct SWalkStep
    {
        CVector3 m_vForward;   // after the turn (not normalised)
        bool m_bTurned;
        CVector3 m_vStart;     // the position before the step
        CVector3 m_vPosition;  // after the horizontal move
    };

    // The yaw turn, then the horizontal move (none unless moveAlong); false when a handler has
    // deleted the owner meanwhile.
    bool TurnAndMove(float dt, bool moveAlong, SWalkStep& step);
    // Turns about the vertical axis; forward becomes the new forward. true when it turned.
    bool YawTurn(CVector3& forward, float dt);
    // The horizontal motion, shortened so as not to pass an active destination.
    CVector3 HorizontalMotion(const CVector3& position, float dt) const;
    // Sweeps motion with the walk response; normalOut as SweepCollision's.
    bool SweepWalking(CVector3& position, const CVector3& motion, CVector3* normalOut);
    // Moves the owner's cell on the path map from oldPosition to newPosition. false when the new
    // cell is blocked (OnBlockMove raised) and the owner's flag 0x10 cancels the move.
    bool MoveOnPathMap(const CVector3& oldPosition, const CVector3& newPosition);
    // The world matrix from direction forward, up (0, 1, 0) and the position, when it turned;
    // otherwise the position alone.
    void PlaceUpright(const CVector3& forward, bool turned, const CVector3& position);

    CVector3 m_vGroundNormal = {0.0f, 1.0f, 0.0f};
};

// Type 5: a walker that falls, with a fall speed Java can read, set and raise (Jump).
class CFallingWalkerModel : public CWalkerModel
{
public:
    explicit CFallingWalkerModel(CPhysicsObject* owner) : CWalkerModel(owner, PhysicsFallingWalker) {}

    void GetFallSpeed(CVector3& out) const { out = m_vFallSpeed; }
    void SetFallSpeed(const CVector3& speed) { m_vFallSpeed = speed; }
    void SetMaxFallSpeed(const CVector3& speed) { m_vMaxFallSpeed = speed; }
    const CVector3& GetMaxFallSpeed() const { return m_vMaxFallSpeed; }

protected:
    void Step(CPhysicsLevel* level, float dt) override;

private:
    CVector3 m_vFallSpeed = {0.0f, 0.0f, 0.0f};
    CVector3 m_vMaxFallSpeed = {0.0f, 0.0f, 0.0f};
};

// Type 1: a walker that descends at a constant rate, moves only while on the ground, eases its
// ground normal towards the contacts and reports slope changes.
class CGridWalkerModel : public CWalkerModel
{
public:
    explicit CGridWalkerModel(CPhysicsObject* owner) : CWalkerModel(owner, PhysicsGridWalker) {}

    // 0 level, 1 uphill, 2 downhill.
    int32_t GetSlopeState() const { return m_iSlopeState; }
    bool IsOnGround() const { return m_bOnGround; }

protected:
    void Step(CPhysicsLevel* level, float dt) override;

private:
    void UpdateSlope();

    int32_t m_iSlopeState = 0;
    bool m_bOnGround = false;
};
