#pragma once

#include "core/Vector3.h"

#include <cstdint>

class CControlObject;
class CLevel;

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
// physics sub-step while the object's physics is active.
//
// The models' simulation is not built yet: until it is, a model moves nothing and only keeps a
// record of the steps it was given, so that the level's stepping can be seen.
class CMovementModel
{
public:
    static constexpr int RecordedSteps = 16;

    CMovementModel(CControlObject* owner, EPhysicsType type);
    virtual ~CMovementModel();
    CMovementModel(const CMovementModel&) = delete;
    CMovementModel& operator=(const CMovementModel&) = delete;

    // Advances the owner by step seconds.
    virtual void Update(CLevel* level, float step);
    // Kept in the models' table of operations; does nothing.
    virtual void Idle() {}

    EPhysicsType GetPhysicsType() const { return m_eType; }
    CControlObject* GetOwner() const { return m_pOwner; }

    // The record: how many steps were given, their sum, and the last RecordedSteps of them
    // (GetRecordedStep(0) is the oldest kept).
    int32_t GetStepCount() const { return m_iStepCount; }
    double GetSteppedTime() const { return m_dSteppedTime; }
    int GetRecordedCount() const { return m_iStepCount < RecordedSteps ? m_iStepCount : RecordedSteps; }
    float GetRecordedStep(int i) const;

private:
    CControlObject* m_pOwner;
    EPhysicsType m_eType;
    int32_t m_iStepCount = 0;
    double m_dSteppedTime = 0.0;
    float m_afSteps[RecordedSteps] = {};
};

class CGridWalkerModel : public CMovementModel
{
public:
    explicit CGridWalkerModel(CControlObject* owner) : CMovementModel(owner, PhysicsGridWalker) {}
};

class CSimpleWalkerModel : public CMovementModel
{
public:
    explicit CSimpleWalkerModel(CControlObject* owner) : CMovementModel(owner, PhysicsSimpleWalker) {}
};

class CBallisticModel : public CMovementModel
{
public:
    explicit CBallisticModel(CControlObject* owner) : CMovementModel(owner, PhysicsBallistic) {}
};

// A walker that falls: its current and maximum fall speeds.
class CFallingWalkerModel : public CMovementModel
{
public:
    explicit CFallingWalkerModel(CControlObject* owner) : CMovementModel(owner, PhysicsFallingWalker) {}

    void GetFallSpeed(CVector3& out) const { out = m_vFallSpeed; }
    void SetFallSpeed(const CVector3& speed) { m_vFallSpeed = speed; }
    void SetMaxFallSpeed(const CVector3& speed) { m_vMaxFallSpeed = speed; }
    const CVector3& GetMaxFallSpeed() const { return m_vMaxFallSpeed; }

private:
    CVector3 m_vFallSpeed = {0.0f, 0.0f, 0.0f};
    CVector3 m_vMaxFallSpeed = {0.0f, 0.0f, 0.0f};
};

// The vehicle. Its settings are stored as received; the simulation that reads them is not
// built yet.
class RigidBody : public CMovementModel
{
public:
    static constexpr int WheelCount = 4;

    struct SWheel
    {
        float m_fSuspensionTravel = 0.0f;
        float m_fLength = 0.0f;
        CVector3 m_vRestAttachment = {0.0f, 0.0f, 0.0f};
        CVector3 m_vAttachment = {0.0f, 0.0f, 0.0f};
        float m_fOffset = 0.0f;
    };

    explicit RigidBody(CControlObject* owner) : CMovementModel(owner, PhysicsVehicle) {}

    // Places the four wheels from their attachment points.
    void SetupWheels() {}
    // Shifts the body and its contact points.
    void ApplyFloorShift(const CVector3&) {}

    float m_fWheelsAngle = 0.0f;
    float m_fFrictionWheels = 0.0f;
    float m_fFrictionWheels2 = 0.0f;
    float m_fFrictionCross = 0.0f;
    float m_fSpringer = 0.0f;
    float m_fAbsorber = 0.0f;
    int32_t m_iJumpMode = 0;
    SWheel m_aWheels[WheelCount];
};
