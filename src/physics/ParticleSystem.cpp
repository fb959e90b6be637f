/*
 * Advances point particles in fixed steps of 0.01 s and keeps them to their constraints. Update
 * turns frame time into whole steps and carries the fraction; each step lets the generators add
 * accelerations, moves the particles by Verlet integration, solves the constraints and sets the
 * accelerations back to gravity. Velocity is not stored: it is the difference between
 * m_avPositions and m_avPrevious, so code that changes one of them alone changes the speed. The
 * per-particle arrays share one index and must have equal lengths. New particles are pinned until
 * Wake, which blasts and pushes call themselves.
 */
#include "physics/ParticleSystem.h"

#include "physics/ParticleConstraints.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsMath.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsMath;

namespace
{
// (x, y, z) held to at most limit long, as floats: a part that is infinite counts as the longest
// and gives the direction, and NaN gives nothing. held is set when anything was changed.
CVector3 HeldTo(double x, double y, double z, double limit, bool& held)
{
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
    {
        held = true;
        return {0.0f, 0.0f, 0.0f};
    }
    if (std::isinf(x) || std::isinf(y) || std::isinf(z))
    {
        // Only the infinite parts count, as 1 or -1: (inf, 5, -inf) with a limit of 1000 gives
        // (707.1, 0, -707.1). Scaling infinity itself would give NaN.
        x = std::isinf(x) ? std::copysign(1.0, x) : 0.0;
        y = std::isinf(y) ? std::copysign(1.0, y) : 0.0;
        z = std::isinf(z) ? std::copysign(1.0, z) : 0.0;
        held = true;
        const double length = std::sqrt(x * x + y * y + z * z);
        return {float(x * limit / length), float(y * limit / length), float(z * limit / length)};
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > limit))
        return {float(x), float(y), float(z)};
    held = true;
    // (3000, 4000, 0) with a limit of 1000 has length 5000 and scale 0.2, which gives (600, 800,
    // 0): the direction is kept.
    const double scale = limit / length;
    return {float(x * scale), float(y * scale), float(z * scale)};
}

// direction × scale, held to the acceleration one step takes, added to particle i's.
void Push(CParticleSystem& system, int i, const double direction[3], double scale)
{
    // Each push is held by itself; the sum of several may exceed MaxAcceleration, and Integrate
    // then holds the resulting move.
    CVector3& a = system.m_avAccelerations[size_t(i)];
    a = a.Add(HeldTo(direction[0] * scale, direction[1] * scale, direction[2] * scale,
                     double(CParticleSystem::MaxAcceleration), system.m_bHeldPush));
}
}  // namespace

// --- Force generators ----------------------------------------------------------------------------

CExplosionGenerator::CExplosionGenerator(const CVector3& centre, float strength, float duration, float radius)
    : CForceGenerator(duration), m_vCentre(centre), m_fStrength(strength), m_fRadius(radius)
{
}

// With a radius of 200, f is 0.75 at a distance of 50 and -0.5 at 300. Callers therefore act only
// on f > 0, which also ensures that distance is not 0 when they divide by it.
double CExplosionGenerator::Falloff(const CVector3& p, double offset[3], double& distance) const
{
    offset[0] = double(p.x) - double(m_vCentre.x);
    offset[1] = double(p.y) - double(m_vCentre.y);
    offset[2] = double(p.z) - double(m_vCentre.z);
    distance = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    // A radius of 0, a negative one and NaN push nothing; nor is there a direction to push a
    // particle at the centre along.
    if (!(m_fRadius > 0.0f) || !(distance > 0.0))
        return 0.0;
    // By the radius itself, so that a particle exactly at the radius gets f = 0.
    return 1.0 - distance / double(m_fRadius);
}

bool CExplosionGenerator::Apply(CParticleSystem& system, float h)
{
    for (int i = 0; i < system.GetParticleCount(); ++i)
    {
        // The mass value divides the push: strength 1000 at f = 0.75 and k = 2 adds 375. A
        // particle with mass value 0 is left alone, which avoids a division by zero.
        const float k = system.m_afMassValues[size_t(i)];
        double offset[3];
        double distance = 0.0;
        const double f = Falloff(system.m_avPositions[size_t(i)], offset, distance);
        if (f > 0.0 && k > 0.0f)
        {
            const double direction[3] = {offset[0] / distance, offset[1] / distance, offset[2] / distance};
            Push(system, i, direction, f * double(m_fStrength) / double(k));
        }
    }
    // Time is added after the push, so even a duration of 0 acts for one step.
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
    const double direction[3] = {m_vDirection.x, m_vDirection.y, m_vDirection.z};
    for (int i = 0; i < system.GetParticleCount(); ++i)
    {
        const float k = system.m_afMassValues[size_t(i)];
        double offset[3];
        double distance = 0.0;
        const double f = Falloff(system.m_avPositions[size_t(i)], offset, distance);
        if (f > 0.0 && k > 0.0f)
        {
            Push(system, i, direction, f * double(m_fStrength) / double(k));
            CVector3& a = system.m_avAccelerations[size_t(i)];
            // The gun force multiplies the whole acceleration gathered so far, gravity and earlier
            // generators included, not just this push. The order of the generators therefore
            // matters, and a gun force of 0 leaves the particle with no acceleration at this
            // point.
            const double gun = system.m_fGunForce;
            a = HeldTo(a.x * gun, a.y * gun, a.z * gun, double(CParticleSystem::MaxAcceleration), system.m_bHeldPush);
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
            const double direction[3] = {m_vDirection.x, m_vDirection.y, m_vDirection.z};
            Push(system, m_iParticle, direction, double(m_fStrength) / double(k));
        }
    }
    m_fElapsed += h;
    // Equal times still count here: a duration of 0.01 gives two steps, where a blast of that
    // duration gives one.
    return m_fElapsed <= m_fDuration;
}

// --- The system ----------------------------------------------------------------------------------

CParticleSystem::CParticleSystem() = default;
// Defined here because destroying the constraints needs their complete type, which the header only
// declares.
CParticleSystem::~CParticleSystem() = default;

int CParticleSystem::AddParticle(const CVector3& position, float weight, float mass, const CVector3& velocity)
{
    m_avPositions.push_back(position);
    // A velocity of (100, 0, 0) a second puts the previous position 1 unit behind, which Integrate
    // reads back as motion.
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
    // A second unique_ptr to the same object would delete it twice.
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
    // Each per-particle array loses the same element; one left out would shift against the others.
    // An array added to AddParticle has to be added here too.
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
    // Clears the pins first; otherwise SatisfyConstraints would put the particles back and the
    // blast would move nothing.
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

void CParticleSystem::AddVelocity(int i, const CVector3& direction, double scale)
{
    if (i < 0 || i >= GetParticleCount())
        return;
    // The gain is a displacement per step: scale 500 and mass value 2 give s = 500 × 0.01 × 2 =
    // 10. Moving the previous position back lengthens the next move. Unlike with the generators, a
    // larger mass value means a larger effect, and nothing is woken.
    const double s = scale * double(Step * m_afMassValues[size_t(i)]);
    const CVector3 move = HeldTo(direction.x * s, direction.y * s, direction.z * s, MaxStepMove, m_bHeldPush);
    m_avPrevious[size_t(i)] = m_avPrevious[size_t(i)].Subtract(move);
}

void CParticleSystem::SetVelocity(int i, const CVector3& v)
{
    // v is the move per step, not per second: no Step is applied, unlike in AddVelocity and
    // AddParticle.
    if (i >= 0 && i < GetParticleCount())
        m_avPrevious[size_t(i)] = m_avPositions[size_t(i)].Subtract(v);
}

void CParticleSystem::SetAcceleration(int i, const CVector3& a)
{
    // Replaces gravity as well, for one step: TakeStep resets the accelerations at its end.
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
    // A frame of 0.025 s with 0.3 carried gives n = 2.8 at time scale 1: two steps now, 0.8
    // carried.
    const double whole = std::floor(n);
    m_fStepRemainder = float(n - whole);
    // Limited while still a double, because a large count would not fit an int.
    const int steps = int(std::min(whole, double(MaxStepsPerUpdate)));
    m_iStepsTaken = steps;
    for (int i = 0; i < steps; ++i)
        if (!TakeStep())
            break;
    m_fStepsDone = float(n);
}

bool CParticleSystem::TakeStep()
{
    ApplyForces();
    Integrate();
    SatisfyConstraints(m_iIterations);
    ResetAccelerations();
    // Integrate left each particle's previous position where the step began.
    bool finite = true;
    for (size_t i = 0; i < m_avPositions.size() && finite; ++i)
        finite = IsFinite(m_avPositions[i]) && IsFinite(m_avPrevious[i]);
    if (finite)
        return true;
    // Equal current and previous positions mean zero velocity, for every particle and not only the
    // broken one. The generators go too, or the same push could spoil the next step.
    std::copy(m_avPrevious.begin(), m_avPrevious.end(), m_avPositions.begin());
    DropGenerators();
    m_bDroppedStep = true;
    return false;
}

bool CParticleSystem::TakeHeldPush()
{
    const bool held = m_bHeldPush;
    m_bHeldPush = false;
    return held;
}

bool CParticleSystem::TakeDroppedStep()
{
    const bool dropped = m_bDroppedStep;
    m_bDroppedStep = false;
    return dropped;
}

void CParticleSystem::ApplyForces()
{
    // i stays put after an erase, since the next generator has moved into its place. The order of
    // adding is kept.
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
        const CVector3& previous = m_avPrevious[i];
        const CVector3& a = m_avAccelerations[i];
        // From y = 100 with previous 101 and acceleration -980, the move is -1 × 0.985 - 980 ×
        // 0.0001 = -1.083, so next is 98.917.
        CVector3 next = p.Add(p.Subtract(previous).Scale(Damping)).Add(a.Scale(hh));
        // Written as a negation so that NaN also takes this branch.
        if (!(next.Subtract(p).LengthSquared() <= MaxStepMove * MaxStepMove))
        {
            // Faster than a step takes (or past what a float holds): the move, reckoned again in
            // double, is held to MaxStepMove.
            const double d = Damping, h2 = double(Step) * double(Step);
            next = p.Add(HeldTo((double(p.x) - previous.x) * d + double(a.x) * h2,
                                (double(p.y) - previous.y) * d + double(a.y) * h2,
                                (double(p.z) - previous.z) * d + double(a.z) * h2, MaxStepMove, m_bHeldPush));
        }
        m_avPositions[i] = next;
        m_avPrevious[i] = p;
    }
}

void CParticleSystem::SatisfyConstraints(int iterations)
{
    for (int pass = 0; pass < iterations; ++pass)
    {
        for (const auto& constraint : m_apConstraints)
            constraint->Solve();
        // Pinned particles return to the step's start after every pass, so the next pass solves
        // against their fixed places. With 0 iterations this does not run.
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
