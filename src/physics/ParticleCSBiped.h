#pragma once

#include "core/Console.h"
#include "core/Matrix4.h"
#include "physics/ParticleConstraints.h"
#include "physics/ParticleParser.h"
#include "physics/ParticleSystem.h"

#include <cstdint>
#include <memory>
#include <string_view>

class CPhysicsDebugDraw;
class CPhysicsMesh;

// A hit waiting for the next update: where, along which direction, how hard.
struct ParticleHit
{
    int32_t m_iBone;
    CVector3 m_vPoint;
    CVector3 m_vDirection;
    float m_fStrength;
    float m_fDuration;
};

// What a segment trace found on a ragdoll's object (ParticleCSBiped::HitFromTrace).
struct SRagdollTraceHit
{
    int32_t m_iElement = -1;                         // the mesh element hit, -1 for none
    CVector3 m_vPoint = {0.0f, 0.0f, 0.0f};          // world
    CVector3 m_vNormal = {0.0f, 0.0f, 0.0f};         // the surface's unit normal
    CVector3 m_vDirection = {0.0f, 0.0f, 0.0f};      // the trace's, from its start to its end
};

// The ragdoll of a skinned mesh object ("Bip01 " bones): sixteen particles stand for body
// points, the definitions file holds them together, and after each simulated update the
// particles are turned back into world matrices of twelve bones. The bones follow the animation
// until physics takes over; hits and explosions push the particles. Main thread only.
class ParticleCSBiped : public CParticleSystem
{
public:
    static constexpr int BoneCount = 22;
    static constexpr int ParticleCount = 16;
    static constexpr float SleepDisplacement = 0.15f;
    // The bone slot of each particle; -1 for the two waist particles.
    static const int32_t ParticleBones[ParticleCount];

    // Particle indices of the definitions file.
    enum EParticle : int
    {
        Head, Neck, R_Arm, L_Arm, R_Waist, L_Waist, R_Thigh, L_Thigh,
        R_Calf, L_Calf, R_Foot, L_Foot, R_Larm, L_Larm, R_Hand, L_Hand
    };

    // The ragdoll of mesh, whose bone slots name its elements (-1 for a missing bone); owner is
    // the object the collision probe leaves out. Null, with a message naming the file, when the
    // definitions give fewer than sixteen particles or a bone the ragdoll moves is missing.
    static std::unique_ptr<ParticleCSBiped> Create(CPhysicsMesh& mesh, const int32_t bones[BoneCount],
                                                   CPhysicsObject* owner,
                                                   std::string_view path = ParticleParser::DefaultPath);
    void Wake() override;
    void Update(float dt) override;
    void ApplyToBody() override;
    // Back to the built state, awake: generators dropped, accelerations zero.
    void ResetSimulation();
    // Wakes the ragdoll and replaces any pending hit.
    void PhysicsHit(int bone, const CVector3& point, const CVector3& direction, float strength, float duration);
    // A hit from a trace: on the bone of the element hit, pushing into the surface (along the
    // reversed normal), as strong as the trace meets the surface head on (|direction . normal|).
    void HitFromTrace(const SRagdollTraceHit& hit, float strength, float duration);
    // Debug drawing: the particles as white points and, once the body was posed, the pelvis's
    // axes as 10-unit lines (right red, up green, direction blue).
    void DrawDebug(CPhysicsDebugDraw& draw);
    void SetAllPinned(bool pinned);
    // The next ragdoll made counts as the run's first and shows its statistics (tests, which
    // make many ragdolls in one run).
    static void ResetStatisticsPage();

    bool IsRestartPending() const { return m_bRestartPending; }
    bool IsSimulated() const { return m_bSimulated; }
    bool IsAsleep() const { return m_bAsleep; }
    bool HasPendingHit() const { return m_pHit != nullptr; }
    const ParticleHit* GetPendingHit() const { return m_pHit.get(); }
    const CLocalSpeedConstraint* GetLocalSpeedConstraint() const { return m_pLocalSpeed; }

    // Statistics of the last update (milliseconds; speeds per second and per step).
    float m_fSimulationTime = 0.0f;
    float m_fCopyToParticlesTime = 0.0f;
    float m_fCopyToBodyTime = 0.0f;
    float m_fTotalTime = 0.0f;
    float m_fMaxSpeed = -1.0f;
    float m_fAverageSpeed = 0.0f;
    int32_t m_iFastestParticle = 0;

private:
    ParticleCSBiped(CPhysicsMesh& mesh, const int32_t bones[BoneCount]);
    // The first ragdoll of the run shows its statistics on the console page "Particle Human".
    void ShowStatistics();

    CVector3 BonePosition(int particle);
    void CopyBonesToParticles();
    // The speeds of the step just taken, and the sleep test on them: asleep once the particles'
    // mean displacement in it is below SleepDisplacement. Only a step taken is judged: an update
    // shorter than a step leaves the last step's displacement in place, and a push added since
    // (an explosion's generator acts in steps only) would be dropped before it ever acted.
    void MeasureStep();
    void ApplyHit(const ParticleHit& hit);
    void ApplyPair(int first, int second, const ParticleHit& hit);
    // A bone's world matrix with its direction axis along dir, orthonormalised against up, at
    // its current position; the first and third rows exchanged (the third negated for trunk
    // bones).
    CMatrix4 Build(const CVector3& dir, const CVector3& up, int slot, bool trunk);
    // Gives two limb bones one joint axis.
    void Hinge(int slotA, int slotB);
    // The first step of ApplyToBody: the pelvis bone moves to the hips, keeping its axes.
    void MovePelvis(const CVector3& hips);
    // A trunk bone from three particles: its direction from one to another, the third giving
    // the up hint.
    void BuildTrunkBone(int slot, int from, int to, int side);

    CPhysicsMesh& m_Mesh;
    int32_t m_aiBones[BoneCount];
    bool m_bRestartPending = true;
    bool m_bSimulated = false;
    bool m_bFirstCopyPending = true;
    bool m_bAsleep = false;
    CLocalSpeedConstraint* m_pLocalSpeed = nullptr;  // owned by the system
    std::unique_ptr<ParticleHit> m_pHit;
    CConsoleVariable m_aVariables[9];  // leave the page with the ragdoll
    bool m_bPosed = false;  // ApplyToBody has built the pelvis: its axes below are the drawing's
    CVector3 m_avPelvisAxes[3] = {};
    CVector3 m_vPelvisPosition = {0.0f, 0.0f, 0.0f};
};
