#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "physics/MovementModel.h"
#include "physics/PhysicsObject.h"

#include <cstdint>

class CPhysicsDebugDraw;
class CPhysicsMesh;

// One pose of the vehicle's body: position (world), orientation as a 3x3 rotation in the
// column-vector order (world vector = R × body vector, the transpose of the engine's matrix
// rows), linear velocity (units per second) and angular velocity (radians per second, world).
struct RigidBodyState
{
    CVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    float m_afR[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    CVector3 m_vLinear = {0.0f, 0.0f, 0.0f};
    CVector3 m_vAngular = {0.0f, 0.0f, 0.0f};

    CVector3 Rotate(const CVector3& v) const
    {
        return {m_afR[0][0] * v.x + m_afR[0][1] * v.y + m_afR[0][2] * v.z,
                m_afR[1][0] * v.x + m_afR[1][1] * v.y + m_afR[1][2] * v.z,
                m_afR[2][0] * v.x + m_afR[2][1] * v.y + m_afR[2][2] * v.z};
    }
};

// A spring-and-damper wheel. Whenever travel or compression change, Refresh derives the
// offset and the wheel point.
struct RigidBodyWheel
{
    CVector3 m_vAttach = {0.0f, 0.0f, 0.0f};      // body frame
    CVector3 m_vWheelPoint = {0.0f, 0.0f, 0.0f};  // the attachment raised by the offset
    float m_fTravel = 0.25f;                      // the maximum swing
    float m_fCompression = 0.0f;                  // 0 no ground contact, up to travel
    float m_fOffset = 0.0f;                       // compression - travel / 2
    CVector3 m_vGroundNormal = {0.0f, 0.0f, 0.0f};
    CVector3 m_vContactVelocity = {0.0f, 0.0f, 0.0f};

    void Refresh()
    {
        m_fOffset = m_fCompression - m_fTravel * 0.5f;
        m_vWheelPoint = {m_vAttach.x, m_vAttach.y + m_fOffset, m_vAttach.z};
    }
};

// An impulse gathered for the current sub-step: the point (world offset from the body's
// reference point) and force × sub-step.
struct RigidBodyForce
{
    CVector3 m_vPoint;
    CVector3 m_vImpulse;
};

// A contact found while trying a step, answered at the next sub-step.
struct RigidBodyContact
{
    CVector3 m_vOffset;  // world offset of the colliding point from the reference point
    CVector3 m_vNormal;  // pointing away from the obstacle
    bool m_bWheel;       // one of the four wheel attachment points
};

// Physics type 2: a four-wheeled vehicle, one rigid box on four spring-and-damper wheels with
// tyre friction, collision points on the box and impulse responses against the level. Its shape
// comes from the elements "CarExtents" (else the mesh's box) and the four wheels "kolo_LP",
// "kolo_PP", "kolo_LT", "kolo_PT" of the owner's mesh. Each update (at most 0.1 s, in sub-steps
// of at most 0.04 s) writes the body's pose into the owner's world matrix and poses the wheels.
// Fixed arrays only: nothing is allocated after construction. Main thread only.
class RigidBody : public CMovementModel
{
public:
    static constexpr int WheelCount = 4;
    static constexpr int MaxPoints = 56;
    static constexpr int MaxForces = 16;
    static constexpr int MaxContacts = 56;
    static constexpr float Gravity = 1000.0f;
    static constexpr float MaxFrameTime = 0.1f;
    static constexpr float MaxSubStep = 0.04f;
    static constexpr int CrashCount = 9;  // failures above this raise OnVehicleCrash
    static constexpr float FreeAfter = 1.0f;  // seconds without a failed sub-step: free again
    static constexpr const char* WheelNames[WheelCount] = {"kolo_LP", "kolo_PP", "kolo_LT", "kolo_PT"};

    // The vehicle of owner, or null with a line in "crash.log" when the owner has no mesh or
    // its mesh lacks one of the four wheel elements.
    static RigidBody* Create(CPhysicsObject* owner);
    ~RigidBody() override = default;

    // The model's step: the speed is read again; dt <= 0 changes nothing else.
    void UpdatePhysics(float dt);
    // Places the four attachment points (also collision points 0-3) and refreshes the wheels.
    void SetupWheels(const CBox& box, const CVector3& wheelPos);
    void SetupWheels() { SetupWheels(m_BodyBox, m_vWheelPos); }
    // Every wheel's travel, then SetupWheels (ControlObject.SetMaxSwing).
    void SetMaxSwing(float travel);
    void ApplyFloorShift(const CVector3& shift);
    void SetStateFromMatrix(const CMatrix4& m);
    void GetWorldMatrix(CMatrix4& out) const;
    void AddForce(const CVector3& point, const CVector3& impulse);
    void ApplyImpulse(const CVector3& point, const CVector3& impulse);
    void ApplyImpulses(const CVector3* points, const CVector3* impulses, int n);
    // The segment from..from+motion through the level (the owner left out). false for a zero
    // motion; otherwise normal (when given) starts as the reversed motion and takes the hit's.
    bool Sweep(const CVector3& from, const CVector3& motion, float* fraction, CVector3* normal,
               SPhysicsHit* hit = nullptr);
    void AdvanceWheelAngle(float dt);
    // Debug drawing: the body box's edges as white lines under the owner's world matrix.
    void DrawBox(CPhysicsDebugDraw& draw);

    // Settings (ControlObject natives).
    float m_fSteering = 0.0f;  // front wheels, degrees
    float m_fFrictionWheels = 8.0f;
    float m_fFrictionWheels2 = 8.0f;
    float m_fFrictionCross = 0.5f;
    float m_fSpringer = 0.5f;
    float m_fAbsorber = 0.32f;
    int32_t m_iJumpMode = -1;  // stored, no effect

    // What tests and the owner read.
    float GetMass() const { return m_fMass; }
    const RigidBodyState& GetState() const { return m_Current; }
    RigidBodyState& State() { return m_Current; }
    const RigidBodyWheel& GetWheel(int i) const { return m_aWheels[i]; }
    RigidBodyWheel& Wheel(int i) { return m_aWheels[i]; }
    const CBox& GetBodyBox() const { return m_BodyBox; }
    const CVector3& GetWheelPosition() const { return m_vWheelPos; }
    float GetGroundOffset() const { return m_fGroundOffset; }
    float GetWheelAngle() const { return m_fWheelAngle; }
    void SetWheelAngle(float degrees) { m_fWheelAngle = degrees; }
    float GetWheelCircumference() const { return m_fWheelCircumference; }
    int32_t GetFailureCounter() const { return m_iFailureCounter; }
    int32_t GetContactState() const { return m_iContactState; }
    bool IsDriving() const { return m_bDriving; }
    bool IsStopped() const { return m_bStopped; }
    float GetSpeed() const { return m_fSpeed; }
    int GetPointCount() const { return m_iPointCount; }
    const CVector3& GetPoint(int i) const { return m_avPoints[i]; }
    const CMatrix4& GetInverseInertia() const { return m_mInverseInertia; }
    int GetForceCount() const { return m_iForceCount; }
    const RigidBodyForce& GetForce(int i) const { return m_aForces[i]; }
    // The sub-steps the last update ran (at most 16 kept) and how many it ran.
    int GetSubStepCount() const { return m_iSubSteps; }
    float GetSubStep(int i) const { return m_afSubSteps[i]; }
    // One ComputeForces on the current state (tests look at the records).
    void ComputeForces(float dt);
    void UpdateSuspension();

protected:
    void Step(CPhysicsLevel* level, float dt) override;

private:
    RigidBody(CPhysicsObject* owner, CPhysicsMesh& mesh, const int wheels[WheelCount]);

    void BuildCollisionPoints(const CBox& box, const CVector3& wheelPos);
    void Integrate(float dt);
    bool DetectCollisions();
    void ApplyCollisions(bool afterFailure);
    CVector3 CollisionImpulse(bool afterFailure, const CVector3& r, const CVector3& n) const;
    // The tyre friction impulse of wheel i at lever r (world) against the current motion: what
    // takes out its skid along the ground, up to the grip. False when it does not skid.
    bool TyreImpulse(int i, const CVector3& r, CVector3& impulse) const;
    // The inverse inertia applied to a world vector, turned with the current orientation.
    CVector3 InverseInertiaTimes(const CVector3& v) const;
    // 1/mass + n · ((inverse inertia applied to (r × n)) × r): what an impulse along n at r meets.
    float EffectiveInverseMass(const CVector3& r, const CVector3& n) const;
    void StoreContact(const CVector3& offset, const CVector3& normal, bool wheel);
    void PoseWheels();
    // Once a sub-step is given up: the console hears which vehicle, where, and what holds it.
    void SayHeld();
    // After a frame: a stuck vehicle a second free again says so, with the sub-steps it was stuck.
    void SayWhenFree(bool failed, float frame);
    // After a frame: a vehicle that has left the terrain (past its edge, or fallen through it) says
    // so once, and again only after a second back on it.
    void WatchTerrain(const CVector3& at, float frame);

    CPhysicsMesh& m_Mesh;
    float m_fMass;
    CMatrix4 m_mInertia;
    CMatrix4 m_mInverseInertia;  // in the body's frame (InverseInertiaTimes turns it with the body)
    CVector3 m_vForce = {0.0f, 0.0f, 0.0f};
    CVector3 m_vTorque = {0.0f, 0.0f, 0.0f};
    RigidBodyState m_Current;
    RigidBodyState m_Next;
    RigidBodyWheel m_aWheels[WheelCount];
    CVector3 m_avPoints[MaxPoints];
    int m_iPointCount = 0;
    RigidBodyForce m_aForces[MaxForces];
    int m_iForceCount = 0;
    RigidBodyContact m_aContacts[MaxContacts];
    int m_iContactCount = 0;
    CVector3 m_vFloorShift = {0.0f, 0.0f, 0.0f};
    bool m_bDriving = false;
    bool m_bStopped = true;
    float m_fSpeed = 0.0f;
    float m_fWheelHeight = 0.0f;
    float m_fWheelCircumference = 0.0f;
    float m_fWheelAngle = 0.0f;
    int32_t m_iContactState = 0;
    float m_fTimeInState = 0.0f;
    int m_aiWheelElements[WheelCount];
    CMatrix4 m_amWheelBase[WheelCount];
    float m_fGroundOffset = 0.0f;
    CBox m_BodyBox = {{0, 0, 0}, {0, 0, 0}};
    CBox m_WheelRange = {{0, 0, 0}, {0, 0, 0}};  // looked up and kept; nothing reads it
    CVector3 m_vWheelPos = {0.0f, 0.0f, 0.0f};
    int32_t m_iFailureCounter = 0;  // consecutive sub-steps that stayed in collision
    // The console hears when the vehicle gets stuck and when it is free again (a second without a
    // failed sub-step), not of every failed sub-step: these count the sub-steps between.
    bool m_bSaidStuck = false;
    SPhysicsHit m_HeldBy;  // what stopped the last try that collided, and the normal it met
    CVector3 m_vHeldNormal = {0.0f, 1.0f, 0.0f};
    int32_t m_iStuckSubSteps = 0;
    float m_fTimeFree = 0.0f;
    // Said to have left the terrain, and how long it has been back on it since.
    bool m_bSaidOffTerrain = false;
    bool m_bBeenOnTerrain = false;
    float m_fTimeOnTerrain = 0.0f;
    int m_iSubSteps = 0;
    float m_afSubSteps[16] = {};
};
