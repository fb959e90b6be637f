#include "physics/ParticleCSBiped.h"

#include "core/Log.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsMath.h"
#include "physics/PhysicsObject.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsMath;

namespace
{
// Bone slots.
enum EBone : int
{
    Pelvis = 0, Spine = 1, Spine1 = 2, Spine2 = 3, NeckBone = 4, HeadBone = 5, LClavicle = 6, LUpperarm = 7,
    LForearm = 8, LHand = 9, RClavicle = 10, RUpperarm = 11, RForearm = 12, RHand = 13, LThigh = 14, RThigh = 15,
    LCalf = 18, RCalf = 19, LFoot = 20, RFoot = 21
};

constexpr double FarAway = 10000000.0;

bool IsFinite(const CMatrix4& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

float Milliseconds(int64_t from, int64_t to)
{
    return float(double(to - from) * 1000.0 / double(CClock::CounterFrequency));
}
}  // namespace

const int32_t ParticleCSBiped::ParticleBones[ParticleCount] = {
    HeadBone, NeckBone, RUpperarm, LUpperarm, -1, -1, RThigh, LThigh,
    RCalf, LCalf, RFoot, LFoot, RForearm, LForearm, RHand, LHand};

std::unique_ptr<ParticleCSBiped> ParticleCSBiped::Create(CPhysicsMesh& mesh, const int32_t bones[BoneCount],
                                                         CPhysicsObject* owner, std::string_view path)
{
    // The bones the particles follow and the trunk the ragdoll writes.
    for (int slot : {int(Pelvis), int(Spine), int(Spine1)})
        if (bones[slot] < 0)
        {
            CrashLogPrintf("[ParticleCSBiped] The mesh lacks bone slot %d; no ragdoll was made\n", slot);
            return nullptr;
        }
    for (int32_t slot : ParticleBones)
        if (slot >= 0 && bones[slot] < 0)
        {
            CrashLogPrintf("[ParticleCSBiped] The mesh lacks bone slot %d; no ragdoll was made\n", int(slot));
            return nullptr;
        }

    std::unique_ptr<ParticleCSBiped> biped(new ParticleCSBiped(mesh, bones));
    biped->m_pOwner = owner;
    ConsolePrintf("[ParticleCSBiped] Loading particle definitons...\n ");
    const std::string file(path);
    ParticleParser(file, *biped).Parse();
    if (biped->GetParticleCount() < ParticleCount)
    {
        CrashLogPrintf("[ParticleCSBiped] %s defines %d particles, a ragdoll needs %d; no ragdoll was made\n",
                       file.c_str(), biped->GetParticleCount(), ParticleCount);
        return nullptr;
    }
    const int torso[6] = {L_Arm, R_Arm, L_Waist, R_Waist, L_Thigh, R_Thigh};
    biped->m_pLocalSpeed = new CLocalSpeedConstraint(torso);
    biped->AddConstraint(biped->m_pLocalSpeed);
    const float margin = biped->m_fGlobalMaxLocalSpeed * 1.4142135f;
    biped->AddConstraint(new CCollisionConstraint({margin, margin, margin}));
    biped->ShowStatistics();
    return biped;
}

namespace
{
bool g_bStatisticsShown = false;
}  // namespace

void ParticleCSBiped::ResetStatisticsPage()
{
    g_bStatisticsShown = false;
}

void ParticleCSBiped::ShowStatistics()
{
    if (g_bStatisticsShown)
        return;
    g_bStatisticsShown = true;
    CConsole::Instance().SelectGroup("Particle Human");
    m_aVariables[0].Watch("Verlet simulation T", &m_fSimulationTime, true, false);
    m_aVariables[1].Watch("To particles T", &m_fCopyToParticlesTime, true, false);
    m_aVariables[2].Watch("To body T", &m_fCopyToBodyTime, true, false);
    m_aVariables[3].Watch("Total time", &m_fTotalTime, true, false);
    m_aVariables[4].Watch("Integration steps", &m_fStepsDone, true, false);
    m_aVariables[5].Watch("Constraints satisfied", &m_iConstraintEvaluations, true, false);
    m_aVariables[6].Watch("Max speed", &m_fMaxSpeed, true, false);
    m_aVariables[7].Watch("Fastest particle", &m_iFastestParticle, true, false);
    m_aVariables[8].Watch("Avg speed", &m_fAverageSpeed, true, false);
}

ParticleCSBiped::ParticleCSBiped(CPhysicsMesh& mesh, const int32_t bones[BoneCount]) : m_Mesh(mesh)
{
    std::copy(bones, bones + BoneCount, m_aiBones);
    m_fTimeScale = 0.8f;
    m_iIterations = 1;
}

CVector3 ParticleCSBiped::BonePosition(int particle)
{
    if (particle == R_Waist)
        return Midpoint(BonePosition(R_Arm), BonePosition(R_Thigh));
    if (particle == L_Waist)
        return Midpoint(BonePosition(L_Arm), BonePosition(L_Thigh));
    return m_Mesh.GetPhysicsElementWorld(m_aiBones[ParticleBones[particle]]).GetPosition();
}

void ParticleCSBiped::Wake()
{
    RestoreMasses();
    m_bPaused = false;
    std::fill(m_auPinned.begin(), m_auPinned.end(), uint8_t(0));
    m_bAsleep = false;
}

void ParticleCSBiped::SetAllPinned(bool pinned)
{
    std::fill(m_auPinned.begin(), m_auPinned.end(), uint8_t(pinned ? 1 : 0));
}

void ParticleCSBiped::ResetSimulation()
{
    DropGenerators();
    std::fill(m_avAccelerations.begin(), m_avAccelerations.end(), CVector3 {0.0f, 0.0f, 0.0f});
    m_bAsleep = false;
    m_bRestartPending = true;
    m_bFirstCopyPending = true;
    m_bSimulated = false;
}

void ParticleCSBiped::PhysicsHit(int bone, const CVector3& point, const CVector3& direction, float strength,
                                 float duration)
{
    Wake();
    m_pHit = std::make_unique<ParticleHit>(ParticleHit {bone, point, direction, strength, duration});
}

void ParticleCSBiped::HitFromTrace(const SRagdollTraceHit& hit, float strength, float duration)
{
    int bone = -1;
    for (int slot = 0; slot < BoneCount && bone < 0 && hit.m_iElement >= 0; ++slot)
        if (m_aiBones[slot] == hit.m_iElement)
            bone = slot;
    const float facing = std::fabs(Normalized(hit.m_vDirection).Dot(hit.m_vNormal));
    PhysicsHit(bone, hit.m_vPoint, hit.m_vNormal.Scale(-1.0f), facing * strength, duration);
}

void ParticleCSBiped::DrawDebug(CPhysicsDebugDraw& draw)
{
    draw.DrawPoints(m_avPositions.data(), GetParticleCount(), PhysicsColours::White, 1.0f);
    if (!m_bPosed)
        return;
    const float* colours[3] = {PhysicsColours::Red, PhysicsColours::Green, PhysicsColours::Blue};
    for (int k = 0; k < 3; ++k)
    {
        const CVector3 line[2] = {m_vPelvisPosition, m_vPelvisPosition.Add(m_avPelvisAxes[k].Scale(10.0f))};
        draw.DrawLines(line, 2, colours[k], 1.0f);
    }
}

void ParticleCSBiped::CopyBonesToParticles()
{
    if (!m_bRestartPending)
    {
        for (int i = 0; i < ParticleCount; ++i)
            if (m_auPinned[size_t(i)] & 1)
                m_avPositions[size_t(i)] = BonePosition(i);
    }
    else if (m_bFirstCopyPending)
    {
        for (int i = 0; i < ParticleCount; ++i)
            m_avPrevious[size_t(i)] = BonePosition(i);
        m_bFirstCopyPending = false;
    }
    else
    {
        // The difference to the pose copied one update earlier is the starting velocity.
        for (int i = 0; i < ParticleCount; ++i)
            m_avPositions[size_t(i)] = BonePosition(i);
        for (int i = 0; i < GetConstraintCount(); ++i)
            GetConstraint(i)->Init();
        m_bRestartPending = false;
    }
}

void ParticleCSBiped::Update(float dt)
{
    const int64_t start = CClock::Counter();
    if (m_bAsleep)
        return;
    CopyBonesToParticles();
    if (m_bRestartPending)
        return;
    if (m_pHit)
    {
        ApplyHit(*m_pHit);
        m_pHit.reset();
    }
    const int64_t copied = CClock::Counter();
    CParticleSystem::Update(dt);
    m_bSimulated = true;
    if (m_iStepsTaken > 0)
        MeasureStep();
    const int64_t end = CClock::Counter();
    m_fCopyToParticlesTime = Milliseconds(start, copied);
    m_fSimulationTime = Milliseconds(copied, end);
}

void ParticleCSBiped::MeasureStep()
{
    float largest = -1.0f;
    float total = 0.0f;
    for (int i = 0; i < GetParticleCount(); ++i)
    {
        const float displacement = Length(m_avPositions[size_t(i)].Subtract(m_avPrevious[size_t(i)]));
        total += displacement;
        if (displacement > largest)
        {
            largest = displacement;
            m_iFastestParticle = i;
        }
    }
    m_fMaxSpeed = largest / Step;
    m_fAverageSpeed = total / float(GetParticleCount());
    if (m_fAverageSpeed < SleepDisplacement)
    {
        DropGenerators();
        std::fill(m_avAccelerations.begin(), m_avAccelerations.end(), CVector3 {0.0f, 0.0f, 0.0f});
        m_bAsleep = true;
    }
}

void ParticleCSBiped::ApplyPair(int first, int second, const ParticleHit& hit)
{
    // In double, so that a hit point or a strength of any float size shares out finitely.
    const CVector3 direction = Normalized(hit.m_vDirection);
    const double d1 = Distance(m_avPositions[size_t(first)], hit.m_vPoint);
    const double d2 = Distance(m_avPositions[size_t(second)], hit.m_vPoint);
    if (!(d1 + d2 > 0.0))
        return;  // both at the hit point: no way to share it
    const double k = double(hit.m_fStrength) / (d1 + d2);
    AddVelocity(first, direction, k * d2);
    AddVelocity(second, direction, k * d1);
}

void ParticleCSBiped::ApplyHit(const ParticleHit& hit)
{
    int bone = hit.m_iBone;
    if (bone == LClavicle || bone == RClavicle)
        bone = Spine;
    switch (bone)
    {
    case Pelvis:
    case Spine:
    case Spine1:
    {
        int nearest = -1;
        double best = FarAway;
        for (int candidate : {L_Arm, R_Arm, Neck, L_Waist, R_Waist, L_Thigh, R_Thigh})
        {
            const double d = Distance(m_avPositions[size_t(candidate)], hit.m_vPoint);
            if (d < best)
            {
                best = d;
                nearest = candidate;
            }
        }
        if (nearest >= 0)
            AddVelocity(nearest, hit.m_vDirection, hit.m_fStrength);
        break;
    }
    case NeckBone:
    case HeadBone: ApplyPair(Neck, Head, hit); break;
    case LUpperarm: ApplyPair(L_Larm, L_Arm, hit); break;
    case LForearm:
    case LHand: ApplyPair(L_Hand, L_Larm, hit); break;
    case RUpperarm: ApplyPair(R_Larm, R_Arm, hit); break;
    case RForearm:
    case RHand: ApplyPair(R_Hand, R_Larm, hit); break;
    case LThigh: ApplyPair(L_Calf, L_Thigh, hit); break;
    case RThigh: ApplyPair(R_Calf, R_Thigh, hit); break;
    case LCalf:
    case LFoot: ApplyPair(L_Foot, L_Calf, hit); break;
    case RCalf:
    case RFoot: ApplyPair(R_Foot, R_Calf, hit); break;
    default: break;  // Spine2, the fingers and anything else: nobody
    }
}

CMatrix4 ParticleCSBiped::Build(const CVector3& dir, const CVector3& up, int slot, bool trunk)
{
    const int element = m_aiBones[slot];
    CMatrix4 m;
    m.BuildFromDirection(dir, up, m_Mesh.GetPhysicsElementWorld(element).GetPosition());
    const CVector3 first = m.GetRow(0);
    const CVector3 third = m.GetRow(2);
    m.SetRow(0, third);
    m.SetRow(2, trunk ? first.Scale(-1.0f) : first);
    // A bone is never given a matrix that is not finite: it would stay so when physics stops.
    if (IsFinite(m))
        m_Mesh.SetPhysicsElementWorld(element, m);
    return m;
}

void ParticleCSBiped::MovePelvis(const CVector3& hips)
{
    CMatrix4 pelvis = m_Mesh.GetPhysicsElementWorld(m_aiBones[Pelvis]);
    pelvis.SetRow(3, hips);
    if (IsFinite(pelvis))
        m_Mesh.SetPhysicsElementWorld(m_aiBones[Pelvis], pelvis);
}

void ParticleCSBiped::BuildTrunkBone(int slot, int from, int to, int side)
{
    const CVector3& origin = m_avPositions[size_t(from)];
    Build(m_avPositions[size_t(to)].Subtract(origin), m_avPositions[size_t(side)].Subtract(origin), slot, true);
}

void ParticleCSBiped::Hinge(int slotA, int slotB)
{
    const int a = m_aiBones[slotA];
    const int b = m_aiBones[slotB];
    CMatrix4 ma = m_Mesh.GetPhysicsElementWorld(a);
    CMatrix4 mb = m_Mesh.GetPhysicsElementWorld(b);
    const CVector3 axis = Normalized(Cross(mb.GetRow(0), ma.GetRow(0)));
    if (axis.LengthSquared() == 0.0f)
        return;  // a straight limb keeps the axes it was built with
    for (auto [element, m] : {std::pair {a, &ma}, std::pair {b, &mb}})
    {
        m->SetRow(1, axis);
        m->SetRow(2, Cross(m->GetRow(0), axis));
        if (IsFinite(*m))
            m_Mesh.SetPhysicsElementWorld(element, *m);
    }
}

void ParticleCSBiped::ApplyToBody()
{
    if (m_bRestartPending || !m_bSimulated)
        return;
    if (m_bAsleep)
        m_bSimulated = false;  // the last application until it wakes
    const int64_t start = CClock::Counter();
    const auto P = [this](int i) { return m_avPositions[size_t(i)]; };
    const CVector3 hips = Midpoint(P(R_Thigh), P(L_Thigh));
    const CVector3 waist = Midpoint(P(R_Waist), P(L_Waist));
    MovePelvis(hips);

    const CMatrix4 pelvis = Build(waist.Subtract(hips), P(L_Thigh).Subtract(hips), Pelvis, true);
    for (int k = 0; k < 3; ++k)
        m_avPelvisAxes[k] = pelvis.GetRow(k);
    m_vPelvisPosition = pelvis.GetPosition();
    m_bPosed = true;
    Build(waist.Subtract(hips), P(L_Thigh).Subtract(hips), Spine, true);
    Build(P(Neck).Subtract(waist), P(L_Waist).Subtract(waist), Spine1, true);
    BuildTrunkBone(NeckBone, Neck, Head, L_Arm);
    const CVector3 x = {1.0f, 0.0f, 0.0f};
    Build(P(L_Larm).Subtract(P(L_Arm)), x, LUpperarm, false);
    Build(P(L_Hand).Subtract(P(L_Larm)), x, LForearm, false);
    Hinge(LUpperarm, LForearm);
    Build(P(R_Larm).Subtract(P(R_Arm)), x, RUpperarm, false);
    Build(P(R_Hand).Subtract(P(R_Larm)), x, RForearm, false);
    Hinge(RUpperarm, RForearm);
    Build(P(R_Calf).Subtract(P(R_Thigh)), x, RThigh, false);
    Build(P(R_Foot).Subtract(P(R_Calf)), x, RCalf, false);
    Hinge(RThigh, RCalf);
    Build(P(L_Calf).Subtract(P(L_Thigh)), x, LThigh, false);
    Build(P(L_Foot).Subtract(P(L_Calf)), x, LCalf, false);
    Hinge(LThigh, LCalf);
    m_fCopyToBodyTime = Milliseconds(start, CClock::Counter());
}
