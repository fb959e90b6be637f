#pragma once

#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class CParticleConstraint;
class CParticleSystem;
class CPhysicsDebugDraw;
class CPhysicsObject;

// A force that acts on the particles for a while. Apply adds to the accelerations of one step of
// h seconds and answers whether it stays.
class CForceGenerator
{
public:
    explicit CForceGenerator(float duration) : m_fDuration(duration) {}
    virtual ~CForceGenerator() = default;
    virtual bool Apply(CParticleSystem& system, float h) = 0;

protected:
    float m_fDuration;
    float m_fElapsed = 0.0f;
};

// A blast from a centre: particles within radius are pushed away from it, more the nearer they
// are. A particle at the centre has no direction and gets nothing.
class CExplosionGenerator : public CForceGenerator
{
public:
    CExplosionGenerator(const CVector3& centre, float strength, float duration, float radius);
    bool Apply(CParticleSystem& system, float h) override;

protected:
    // f = 1 - distance / radius at p, with p's offset from the centre and its length; 0 outside,
    // without a radius (0, negative) and at the centre. An infinite radius reaches everywhere
    // (f = 1). In double: a centre or a radius of any float size gives a finite answer.
    double Falloff(const CVector3& p, double offset[3], double& distance) const;

    CVector3 m_vCentre;
    float m_fStrength;
    float m_fRadius;
};

// A blast that pushes along one direction; each touched particle's acceleration is then scaled
// by the system's gun force.
class CDirExplosionGenerator : public CExplosionGenerator
{
public:
    CDirExplosionGenerator(const CVector3& centre, const CVector3& direction, float strength, float duration,
                           float radius);
    bool Apply(CParticleSystem& system, float h) override;

private:
    CVector3 m_vDirection;  // normalised
};

// A steady push of one particle; stays one step longer than the blasts at equal time.
class CPushGenerator : public CForceGenerator
{
public:
    CPushGenerator(int particle, const CVector3& direction, float strength, float duration);
    bool Apply(CParticleSystem& system, float h) override;

private:
    int m_iParticle;
    CVector3 m_vDirection;
    float m_fStrength;
};

// A position-based (Verlet) simulation of point particles joined by constraints: a fixed step of
// 0.01 s of simulated time, force generators, damped integration, then the constraints solved
// "iteration count" times per step. The ragdoll derives from it. Main thread only.
class CParticleSystem
{
public:
    static constexpr float Step = 0.01f;
    static constexpr float Damping = 0.985f;
    static constexpr float DefaultMaxLocalSpeed = 0.5f;
    // One update simulates at most this many steps (10 s); the rest of a longer frame is dropped.
    static constexpr int MaxStepsPerUpdate = 1000;
    // The farthest a particle moves in one step (100,000 units a second), and the acceleration
    // that alone gets it there: a push beyond them (a hit, a blast, the gun force) is held to
    // them, so that no strength a game can give throws the body out of the range of a float.
    static constexpr float MaxStepMove = 1000.0f;
    static constexpr float MaxAcceleration = MaxStepMove / (Step * Step);

    CParticleSystem();
    virtual ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // Appends a particle (held, pinned bit set) and answers its index. previous = position -
    // h × velocity, inverse mass 1 / weight (weight must be positive: the reader makes sure).
    int AddParticle(const CVector3& position, float weight, float mass, const CVector3& velocity);
    // Takes the constraint and answers its index; -1 when it is held already.
    int AddConstraint(CParticleConstraint* constraint);
    // Removes particle i; later particles move down one index, constraints are renumbered and
    // those that used i are dropped.
    void RemoveParticle(int i);

    void AddExplosion(const CVector3& centre, float strength, float duration, float radius);
    void AddDirExplosion(const CVector3& centre, const CVector3& direction, float strength, float duration,
                         float radius);
    void AddPush(int particle, const CVector3& direction, float strength, float duration);
    // The particle gains velocity v × its mass value (held to MaxStepMove a step).
    void AddVelocity(int i, const CVector3& v) { AddVelocity(i, v, 1.0); }
    // The same for direction × scale, reckoned in double: a strength as large as a float holds,
    // times a direction as long, is held rather than infinite.
    void AddVelocity(int i, const CVector3& direction, double scale);
    void SetVelocity(int i, const CVector3& v);
    void SetAcceleration(int i, const CVector3& a);

    virtual void Wake();
    virtual void Update(float dt);
    virtual void ApplyToBody() {}
    void FreezeMasses();
    void RestoreMasses();
    void ResetAccelerations();
    void DropGenerators();
    // Debug drawing: every particle as a white point, then each constraint's own drawing.
    void DrawParticles(CPhysicsDebugDraw& draw);

    int GetParticleCount() const { return int(m_avPositions.size()); }
    int GetConstraintCount() const { return int(m_apConstraints.size()); }
    CParticleConstraint* GetConstraint(int i) const { return m_apConstraints[size_t(i)].get(); }
    int GetGeneratorCount() const { return int(m_apGenerators.size()); }
    // Whether a push was held to the limits above, or a step whose result was not finite was
    // dropped, since the last call; both are cleared.
    bool TakeHeldPush();
    bool TakeDroppedStep();

    std::vector<CVector3> m_avPositions;
    std::vector<CVector3> m_avPrevious;
    std::vector<CVector3> m_avAccelerations;
    std::vector<float> m_afInverseMasses;
    std::vector<float> m_afMassValues;
    std::vector<float> m_afSavedInverseMasses;
    std::vector<uint8_t> m_auPinned;
    std::vector<float> m_afMaxLocalSpeeds;
    bool m_bPaused = false;
    CPhysicsObject* m_pOwner = nullptr;  // the object the collision probe leaves out
    float m_fGunForce = 0.0f;
    int32_t m_iIterations = 1;
    CVector3 m_vGravity = {0.0f, -980.0f, 0.0f};
    float m_fGravitySetting = 0.0f;  // read from the definitions and kept; the simulation uses -980
    float m_fGlobalMaxLocalSpeed = DefaultMaxLocalSpeed;
    float m_fTimeScale = 1.0f;
    float m_fStepsDone = 0.0f;
    int32_t m_iStepsTaken = 0;  // whole steps the last update simulated (0 when it carried them all)
    int32_t m_iConstraintEvaluations = 0;
    float m_fStepRemainder = 0.0f;
    bool m_bHeldPush = false;     // see TakeHeldPush
    bool m_bDroppedStep = false;  // see TakeDroppedStep

protected:
    virtual void ApplyForces();
    virtual void Integrate();
    virtual void SatisfyConstraints(int iterations);

private:
    // One step, kept only when every position it leaves is finite: otherwise the particles stay
    // where the step began, at rest, and the generators are dropped. Answers whether it was kept.
    bool TakeStep();

    std::vector<std::unique_ptr<CParticleConstraint>> m_apConstraints;
    std::vector<std::unique_ptr<CForceGenerator>> m_apGenerators;
};
