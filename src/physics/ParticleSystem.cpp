#include "physics/ParticleSystem.h"

#include "physics/ParticleConstraints.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsMath.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsMath;

// --- Force generators ----------------------------------------------------------------------------

CExplosionGenerator::CExplosionGenerator(const CVector3& centre, float strength, float duration, float radius)
    : CForceGenerator(duration), m_vCentre(centre), m_fStrength(strength),
      m_fInverseRadius(radius > 0.0f ? 1.0f / radius : 0.0f)
{
}

float CExplosionGenerator::Falloff(const CVector3& p, float& distance) const
{
    distance = Length(p.Subtract(m_vCentre));
    if (m_fInverseRadius == 0.0f || !(distance > 0.0f))
        return 0.0f;  // no radius, or a particle at the centre: no direction to push along
    return 1.0f - distance * m_fInverseRadius;
}

bool CExplosionGenerator::Apply(CParticleSystem& system, float h)
{
    for (int i = 0; i < system.GetParticleCount(); ++i)
    {
        const CVector3& p = system.m_avPositions[size_t(i)];
        const float k = system.m_afMassValues[size_t(i)];
        float distance = 0.0f;
        const float f = Falloff(p, distance);
        if (f > 0.0f && k > 0.0f)
        {
            const CVector3 push = p.Subtract(m_vCentre).Scale(f * m_fStrength / k / distance);
            system.m_avAccelerations[size_t(i)] = system.m_avAccelerations[size_t(i)].Add(push);
        }
    }
    m_fElapsed += h;
    return m_fElapsed < m_fDuration;
}

CDirExplosionGenerator::CDirExplosionGenerator(const CVector3& centre, const CVector3& direction, float strength,
                                               float duration, float radius)
    : CExplosionGenerator(centre, strength, duration, radius), m_vDirection(Normalized(direction))
{
}

bool CDirExplosionGenerator::Apply(CParticleSystem& system, float h)
{
    for (int i = 0; i < system.GetParticleCount(); ++i)
    {
        const float k = system.m_afMassValues[size_t(i)];
        float distance = 0.0f;
        const float f = Falloff(system.m_avPositions[size_t(i)], distance);
        if (f > 0.0f && k > 0.0f)
        {
            CVector3& a = system.m_avAccelerations[size_t(i)];
            a = a.Add(m_vDirection.Scale(f * m_fStrength / k)).Scale(system.m_fGunForce);
        }
    }
    m_fElapsed += h;
    return m_fElapsed < m_fDuration;
}

CPushGenerator::CPushGenerator(int particle, const CVector3& direction, float strength, float duration)
    : CForceGenerator(duration), m_iParticle(particle), m_vDirection(Normalized(direction)), m_fStrength(strength)
{
}

bool CPushGenerator::Apply(CParticleSystem& system, float h)
{
    if (m_iParticle >= 0 && m_iParticle < system.GetParticleCount())
    {
        const float k = system.m_afMassValues[size_t(m_iParticle)];
        if (k > 0.0f)
        {
            CVector3& a = system.m_avAccelerations[size_t(m_iParticle)];
            a = a.Add(m_vDirection.Scale(m_fStrength / k));
        }
    }
    m_fElapsed += h;
    return m_fElapsed <= m_fDuration;
}

// --- The system ----------------------------------------------------------------------------------

CParticleSystem::CParticleSystem() = default;
CParticleSystem::~CParticleSystem() = default;

int CParticleSystem::AddParticle(const CVector3& position, float weight, float mass, const CVector3& velocity)
{
    m_avPositions.push_back(position);
    m_avPrevious.push_back(position.Subtract(velocity.Scale(Step)));
    m_avAccelerations.push_back({0.0f, 0.0f, 0.0f});
    m_afInverseMasses.push_back(1.0f / weight);
    m_afSavedInverseMasses.push_back(1.0f / weight);
    m_afMassValues.push_back(mass);
    m_auPinned.push_back(1);
    m_afMaxLocalSpeeds.push_back(DefaultMaxLocalSpeed);
    return GetParticleCount() - 1;
}

int CParticleSystem::AddConstraint(CParticleConstraint* constraint)
{
    if (!constraint)
        return -1;
    for (const auto& held : m_apConstraints)
        if (held.get() == constraint)
            return -1;
    m_apConstraints.emplace_back(constraint);
    constraint->Attach(*this);
    return GetConstraintCount() - 1;
}

void CParticleSystem::RemoveParticle(int i)
{
    if (i < 0 || i >= GetParticleCount())
        return;
    const auto at = [i](auto& array) { array.erase(array.begin() + i); };
    at(m_avPositions);
    at(m_avPrevious);
    at(m_avAccelerations);
    at(m_afInverseMasses);
    at(m_afMassValues);
    at(m_afSavedInverseMasses);
    at(m_auPinned);
    at(m_afMaxLocalSpeeds);
    std::erase_if(m_apConstraints, [i](const auto& constraint) { return !constraint->RemoveParticle(i); });
}

void CParticleSystem::AddExplosion(const CVector3& centre, float strength, float duration, float radius)
{
    Wake();
    m_apGenerators.push_back(std::make_unique<CExplosionGenerator>(centre, strength, duration, radius));
}

void CParticleSystem::AddDirExplosion(const CVector3& centre, const CVector3& direction, float strength,
                                      float duration, float radius)
{
    Wake();
    m_apGenerators.push_back(std::make_unique<CDirExplosionGenerator>(centre, direction, strength, duration, radius));
}

void CParticleSystem::AddPush(int particle, const CVector3& direction, float strength, float duration)
{
    Wake();
    m_apGenerators.push_back(std::make_unique<CPushGenerator>(particle, direction, strength, duration));
}

void CParticleSystem::AddVelocity(int i, const CVector3& v)
{
    if (i >= 0 && i < GetParticleCount())
        m_avPrevious[size_t(i)] = m_avPrevious[size_t(i)].Subtract(v.Scale(Step * m_afMassValues[size_t(i)]));
}

void CParticleSystem::SetVelocity(int i, const CVector3& v)
{
    if (i >= 0 && i < GetParticleCount())
        m_avPrevious[size_t(i)] = m_avPositions[size_t(i)].Subtract(v);
}

void CParticleSystem::SetAcceleration(int i, const CVector3& a)
{
    if (i >= 0 && i < GetParticleCount())
        m_avAccelerations[size_t(i)] = a;
}

void CParticleSystem::Wake()
{
    RestoreMasses();
    m_bPaused = false;
    std::fill(m_auPinned.begin(), m_auPinned.end(), uint8_t(0));
}

void CParticleSystem::FreezeMasses()
{
    std::fill(m_afInverseMasses.begin(), m_afInverseMasses.end(), 0.0f);
}

void CParticleSystem::RestoreMasses()
{
    m_afInverseMasses = m_afSavedInverseMasses;
}

void CParticleSystem::ResetAccelerations()
{
    std::fill(m_avAccelerations.begin(), m_avAccelerations.end(), m_vGravity);
}

void CParticleSystem::DropGenerators()
{
    m_apGenerators.clear();
}

void CParticleSystem::Update(float dt)
{
    if (m_bPaused)
        return;
    m_iConstraintEvaluations = 0;
    m_iStepsTaken = 0;
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        return;
    // In double, so that carried fractions add up to whole steps as they should.
    const double n = double(dt) / double(Step) * double(m_fTimeScale) + double(m_fStepRemainder);
    const double whole = std::floor(n);
    m_fStepRemainder = float(n - whole);
    const int steps = int(std::min(whole, double(MaxStepsPerUpdate)));
    m_iStepsTaken = steps;
    for (int i = 0; i < steps; ++i)
    {
        ApplyForces();
        Integrate();
        SatisfyConstraints(m_iIterations);
        ResetAccelerations();
    }
    m_fStepsDone = float(n);
}

void CParticleSystem::ApplyForces()
{
    for (size_t i = 0; i < m_apGenerators.size();)
    {
        if (m_apGenerators[i]->Apply(*this, Step))
            ++i;
        else
            m_apGenerators.erase(m_apGenerators.begin() + ptrdiff_t(i));
    }
}

void CParticleSystem::Integrate()
{
    const float hh = Step * Step;
    for (size_t i = 0; i < m_avPositions.size(); ++i)
    {
        const CVector3 p = m_avPositions[i];
        m_avPositions[i] = p.Add(p.Subtract(m_avPrevious[i]).Scale(Damping)).Add(m_avAccelerations[i].Scale(hh));
        m_avPrevious[i] = p;
    }
}

void CParticleSystem::SatisfyConstraints(int iterations)
{
    for (int pass = 0; pass < iterations; ++pass)
    {
        for (const auto& constraint : m_apConstraints)
            constraint->Solve();
        for (size_t i = 0; i < m_avPositions.size(); ++i)
            if (m_auPinned[i] & 1)
                m_avPositions[i] = m_avPrevious[i];
    }
    if (iterations > 0)
        m_iConstraintEvaluations += iterations * GetConstraintCount();
}

void CParticleSystem::DrawParticles(CPhysicsDebugDraw& draw)
{
    draw.DrawPoints(m_avPositions.data(), GetParticleCount(), PhysicsColours::White, 1.0f);
    for (const std::unique_ptr<CParticleConstraint>& constraint : m_apConstraints)
        constraint->Draw(draw);
}
