/*
 * Solves the rules that hold a particle system in shape by writing corrected positions straight
 * into the system's position array. Each Solve reads what earlier constraints have already moved,
 * so one correction can disturb another, and repeated passes bring them closer to agreement. The
 * two distance kinds split a correction by inverse mass through Share, while the segment angle
 * kinds turn a segment about its midpoint through Replace. The speed, collision and trace kinds
 * also read the previous positions, because they judge the motion of a step and not a pose.
 * Degenerate input, such as coincident points or parallel segments, leaves the particles where
 * they are.
 */
#include "physics/ParticleConstraints.h"

#include "core/Box.h"
#include "physics/CollisionSweep.h"
#include "physics/ParticleSystem.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsMath.h"
#include "physics/PhysicsObject.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsMath;

namespace
{
constexpr float DegreesToRadians = 0.017453293f;
}

// With d running from a to b, a positive c draws the two together and a negative one pushes them
// apart; the gap changes by c times d in total. With inverse masses 1 and 3 and c = 0.2, a moves
// 0.05 d and b moves 0.15 d towards each other. A particle of inverse mass zero stays put and the
// other takes the whole correction.
void CParticleConstraint::Share(int a, int b, const CVector3& d, float c)
{
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const float wa = m_pSystem->m_afInverseMasses[size_t(a)];
    const float wb = m_pSystem->m_afInverseMasses[size_t(b)];
    const float sum = wa + wb;
    if (!(sum > 0.0f))
        return;
    p[size_t(a)] = p[size_t(a)].Add(d.Scale(c * wa / sum));
    p[size_t(b)] = p[size_t(b)].Subtract(d.Scale(c * wb / sum));
}

bool CParticleConstraint::Renumber(int* indices, int count, int i)
{
    bool kept = true;
    // The loop runs on after a match, so the remaining indices are still shifted: {2, 5, 3} with i
    // = 3 becomes {2, 4, 3} and returns false.
    for (int k = 0; k < count; ++k)
    {
        if (indices[k] == i)
            kept = false;
        else if (indices[k] > i)
            --indices[k];
    }
    return kept;
}

// --- Distances ---------------------------------------------------------------------------------

void CLengthConstraint::Init()
{
    if (!m_bFixed)
    {
        const CVector3 d = m_pSystem->m_avPositions[size_t(m_aiParticles[1])].Subtract(
            m_pSystem->m_avPositions[size_t(m_aiParticles[0])]);
        m_fRestLengthSquared = d.LengthSquared();
        m_fRestLength = std::sqrt(m_fRestLengthSquared);
    }
}

void CLengthConstraint::Solve()
{
    const int a = m_aiParticles[0], b = m_aiParticles[1];
    const CVector3 d = m_pSystem->m_avPositions[size_t(b)].Subtract(m_pSystem->m_avPositions[size_t(a)]);
    const float l = Length(d);
    if (!(l > 0.0f))
        return;  // coincident: no direction this pass
    // Dividing by l turns the error into a fraction of d. At rest length 10 and distance 12 the
    // factor is 1/6, which closes the gap by 2; a distance below the rest length makes it negative
    // and pushes the pair apart.
    Share(a, b, d, (l - m_fRestLength) / l);
}

// The range stays 0 to 0 until Init measures it, so Init has to run before the first Solve;
// otherwise the pair would be pulled onto one point.
CMinLengthConstraint* CMinLengthConstraint::Measured(int a, int b, float tolerance)
{
    auto* c = new CMinLengthConstraint(a, b);
    c->m_fTolerance = tolerance;
    return c;
}

CMinLengthConstraint* CMinLengthConstraint::Fixed(int a, int b, float minimum, float maximum)
{
    auto* c = new CMinLengthConstraint(a, b);
    // Marks the range as settled, so Init leaves the given bounds alone.
    c->m_bMeasured = true;
    c->m_fMinimum = minimum;
    c->m_fMaximum = maximum;
    return c;
}

void CMinLengthConstraint::Init()
{
    // Unlike the plain length, a later Init keeps the first measurement, so a restart in another
    // pose does not shift the range.
    if (m_bMeasured)
        return;
    const float l = Length(m_pSystem->m_avPositions[size_t(m_aiParticles[1])].Subtract(
        m_pSystem->m_avPositions[size_t(m_aiParticles[0])]));
    // A length of 20 with tolerance 3 gives 17 to 23. A tolerance above the length makes the
    // minimum negative, and then only the maximum acts.
    m_fMinimum = l - m_fTolerance;
    m_fMaximum = l + m_fTolerance;
    m_bMeasured = true;
}

void CMinLengthConstraint::Solve()
{
    const int a = m_aiParticles[0], b = m_aiParticles[1];
    const CVector3 d = m_pSystem->m_avPositions[size_t(b)].Subtract(m_pSystem->m_avPositions[size_t(a)]);
    const float l = Length(d);
    if (!(l > 0.0f))
        return;
    // Corrects to the nearer bound only; between the two bounds the pair moves freely.
    if (l > m_fMaximum)
        Share(a, b, d, (l - m_fMaximum) / l);
    else if (l < m_fMinimum)
        Share(a, b, d, (l - m_fMinimum) / l);
}

// --- Angles ------------------------------------------------------------------------------------

CAngleLimit::CAngleLimit(float degrees)
{
    const float radians = degrees * DegreesToRadians;
    // Storing the cosine lets the solvers compare it with a dot product of unit vectors, without
    // an arc cosine. A larger dot means a smaller angle. For 60 degrees the cosine is 0.5 and the
    // half offset about (0.433, 0.25, 0).
    m_fCosLimit = std::cos(radians);
    m_vHalfOffset = {0.5f * std::sin(radians), 0.5f * std::cos(radians), 0.0f};
}

void CAngleLimit::Replace(const CVector3& r, CVector3& s, CVector3& t) const
{
    const CVector3 segment = t.Subtract(s);
    const float l = Length(segment);
    if (!(l > 0.0f))
        return;
    const CVector3 g = Normalized(Cross(segment.Scale(1.0f / l), r));
    if (g.LengthSquared() == 0.0f)
        return;  // along r: no side to turn it to
    // Since g is perpendicular to both the segment and r, e is the unit vector across r on the
    // side the segment already leans to. The segment therefore turns within its own plane and
    // never flips to the other side.
    const CVector3 e = Cross(r, g);
    const CVector3 m = Midpoint(s, t);
    const CVector3 o = m_vHalfOffset.Scale(l);
    // Half the new segment: sin L along e and cos L along r, each times l / 2. Adding it to the
    // midpoint and subtracting it gives both ends at full length l.
    const CVector3 half = e.Scale(o.x).Add(r.Scale(o.y)).Add(g.Scale(o.z));
    t = m.Add(half);
    s = m.Subtract(half);
}

void CAngleLimit::SolveSegments(const int particles[4], bool minimum)
{
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const CVector3 r = Normalized(p[size_t(particles[1])].Subtract(p[size_t(particles[0])]));
    // References into the position array, so Replace moves the particles themselves; a and b only
    // supply the direction.
    CVector3& c = p[size_t(particles[2])];
    CVector3& d = p[size_t(particles[3])];
    const CVector3 dir = Normalized(d.Subtract(c));
    if (r.LengthSquared() == 0.0f || dir.LengthSquared() == 0.0f)
        return;
    const float dot = r.Dot(dir);
    // With a limit of 60 degrees (cosine 0.5), a segment at 90 degrees has dot 0 and is turned in
    // to 60. In minimum mode one at 30 degrees has dot 0.866 and is opened out to 60.
    if (minimum ? !(dot > m_fCosLimit) : dot >= m_fCosLimit)
        return;
    Replace(r, c, d);
}

void CAngleConstraint::Solve()
{
    SolveSegments(m_aiParticles, false);
}

CPlaneAngleConstraint* CPlaneAngleConstraint::Normal(int a, int b, int e, int f, float degrees)
{
    // The repeated a and b fill the slots of the second segment, which normal mode does not read,
    // so that Renumber can treat all six indices alike in both modes.
    auto* c = new CPlaneAngleConstraint(a, b, a, b, e, f, degrees);
    c->m_bNormalMode = true;
    return c;
}

bool CPlaneAngleConstraint::RemoveParticle(int i)
{
    return Renumber(m_aiParticles, 6, i);
}

void CPlaneAngleConstraint::Solve()
{
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const CVector3 ab = p[size_t(m_aiParticles[1])].Subtract(p[size_t(m_aiParticles[0])]);
    // The order of the particles matters: swapping the ends of either segment reverses the cross
    // product, and the limit is then measured from the opposite side of the plane.
    const CVector3 n = m_bNormalMode
                           ? Normalized(ab)
                           : Normalized(Cross(ab, p[size_t(m_aiParticles[3])].Subtract(p[size_t(m_aiParticles[2])])));
    CVector3& e = p[size_t(m_aiParticles[4])];
    CVector3& f = p[size_t(m_aiParticles[5])];
    const CVector3 dir = Normalized(f.Subtract(e));
    if (n.LengthSquared() == 0.0f || dir.LengthSquared() == 0.0f || n.Dot(dir) >= m_fCosLimit)
        return;
    Replace(n, e, f);
}

void CMinAngleConstraint::Solve()
{
    SolveSegments(m_aiParticles, true);
}

// The axis is normalised once here so that its dot product with a unit segment is a cosine. A zero
// axis makes Solve do nothing.
CAxisAngleConstraint::CAxisAngleConstraint(int a, int b, const CVector3& axis, float degrees)
    : CAngleLimit(degrees), m_aiParticles {a, b}, m_vAxis(Normalized(axis))
{
}

void CAxisAngleConstraint::Solve()
{
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const CVector3& a = p[size_t(m_aiParticles[0])];
    CVector3& b = p[size_t(m_aiParticles[1])];
    const CVector3 segment = b.Subtract(a);
    const float l = Length(segment);
    if (!(l > 0.0f) || m_vAxis.LengthSquared() == 0.0f || segment.Scale(1.0f / l).Dot(m_vAxis) >= m_fCosLimit)
        return;
    const CVector3 g = Normalized(Cross(segment.Scale(1.0f / l), m_vAxis));
    if (g.LengthSquared() == 0.0f)
        return;
    const CVector3 e = Cross(m_vAxis, g);
    const CVector3 o = m_vHalfOffset.Scale(l);
    b = a.Add(e.Scale(o.x)).Add(m_vAxis.Scale(o.y)).Add(g.Scale(o.z));
}

// --- Points and bounds ---------------------------------------------------------------------------

void CPinConstraint::Solve()
{
    // Overwrites whatever earlier constraints left, without regard to inverse mass; a constraint
    // solved later in the pass can still move the particle.
    m_pSystem->m_avPositions[size_t(m_iParticle)] = m_vPoint;
}

void CCoordinateBoundConstraint::Solve()
{
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const CVector3& a = p[size_t(m_aiParticles[0])];
    const CVector3 axis = Normalized(Cross(p[size_t(m_aiParticles[1])].Subtract(a),
                                           p[size_t(m_aiParticles[3])].Subtract(p[size_t(m_aiParticles[2])])));
    if (axis.LengthSquared() == 0.0f)
        return;  // parallel segments make no frame
    CVector3& e = p[size_t(m_aiParticles[4])];
    const float coordinate = e.Subtract(a).Dot(axis);
    const float bounded = std::clamp(coordinate, -m_fLimit, m_fLimit);
    // Only the component along the axis changes. With limit 5 and coordinate 8, e moves back by 3;
    // inside the range the difference is zero.
    e = e.Add(axis.Scale(bounded - coordinate));
}

// --- Torso-relative speed --------------------------------------------------------------------------

CLocalSpeedConstraint::CLocalSpeedConstraint(const int torso[6])
{
    std::copy(torso, torso + 6, m_aiTorso);
}

void CLocalSpeedConstraint::ComputeCentre()
{
    // Each call shifts the current centre into the previous one, so a second call on unchanged
    // positions would make the torso appear at rest.
    m_vPreviousCentre = m_vCentre;
    CVector3 sum = {0.0f, 0.0f, 0.0f};
    for (int i : m_aiTorso)
        sum = sum.Add(m_pSystem->m_avPositions[size_t(i)]);
    m_vCentre = sum.Scale(0.16666667f);
    if (IsFinite(m_vCentre))
        return;
    // A torso near the end of a float's range: the sum overflowed, the mean does not.
    double wide[3] = {0.0, 0.0, 0.0};
    // Six finite floats cannot overflow a double: six values of 1e38 sum to 6e38, beyond a float,
    // yet their mean fits one. If a position is itself infinite or not a number, the centre stays
    // non-finite.
    for (int i : m_aiTorso)
    {
        const CVector3& p = m_pSystem->m_avPositions[size_t(i)];
        wide[0] += p.x;
        wide[1] += p.y;
        wide[2] += p.z;
    }
    m_vCentre = {float(wide[0] / 6.0), float(wide[1] / 6.0), float(wide[2] / 6.0)};
}

void CLocalSpeedConstraint::Solve()
{
    // The first solve after Init has no earlier centre to compare with, so it only records one and
    // limits nothing.
    if (!m_bInitialised)
    {
        ComputeCentre();
        m_vPreviousCentre = m_vCentre;
        m_bInitialised = true;
        return;
    }
    ComputeCentre();
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const std::vector<CVector3>& previous = m_pSystem->m_avPrevious;
    // Clears the marks of the last solve and fits the array to the current number of particles.
    m_abLimited.assign(p.size(), 0);
    for (size_t i = 0; i < p.size(); ++i)
    {
        // The particle's displacement with the torso's taken out. If it moved 8 along x while the
        // centre moved 5, s is 3; with a limit of 2 it is pulled back by 1, to a displacement of
        // 7. Motion shared with the whole torso is thus not limited.
        const CVector3 s = p[i].Subtract(m_vCentre).Subtract(previous[i].Subtract(m_vPreviousCentre));
        const float l = Length(s);
        const float limit = m_pSystem->m_afMaxLocalSpeeds[i];
        if (l > limit)
        {
            m_abLimited[i] = 1;
            p[i] = p[i].Subtract(s.Scale((l - limit) / l));
        }
    }
}

void CLocalSpeedConstraint::Draw(CPhysicsDebugDraw& draw)
{
    m_avLines.clear();
    const std::vector<CVector3>& p = m_pSystem->m_avPositions;
    // Both sizes are checked because the particle count may have changed since the marks were
    // made. Each marked particle adds two points, the ends of one line.
    for (size_t i = 0; i < m_abLimited.size() && i < p.size(); ++i)
        if (m_abLimited[i])
            m_avLines.insert(m_avLines.end(), {p[i], m_vCentre});
    draw.DrawLines(m_avLines.data(), int(m_avLines.size()), PhysicsColours::Red, 2.0f);
}

// --- The level -------------------------------------------------------------------------------------

void CCollisionConstraint::Solve()
{
    CPhysicsObject* owner = m_pSystem->m_pOwner;
    CPhysicsLevel* level = owner ? owner->GetPhysicsLevel() : nullptr;
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    if (!level || p.empty())
        return;
    // Starting from the first particle needs at least one, hence the test for an empty array
    // above.
    CBox box = {p[0], p[0]};
    for (const CVector3& v : p)
    {
        box.m_vMin = {std::min(box.m_vMin.x, v.x), std::min(box.m_vMin.y, v.y), std::min(box.m_vMin.z, v.z)};
        box.m_vMax = {std::max(box.m_vMax.x, v.x), std::max(box.m_vMax.y, v.y), std::max(box.m_vMax.z, v.z)};
    }
    box.m_vMin = box.m_vMin.Subtract(m_vMargin);
    box.m_vMax = box.m_vMax.Add(m_vMargin);
    // ProbeSlide is given neither level, radius nor owner, so this has to come before the loop;
    // one preparation serves all the particles.
    PrepareProbe(level, box, ProbeRadius, owner);
    const std::vector<CVector3>& previous = m_pSystem->m_avPrevious;
    for (size_t i = 0; i < p.size(); ++i)
    {
        // The probe starts at the previous position and works on a copy, so the particle keeps its
        // solved position when ProbeSlide returns false.
        CVector3 position = previous[i];
        if (ProbeSlide(position, p[i].Subtract(previous[i]), nullptr))
            p[i] = position;
    }
}

void CTraceConstraint::Solve()
{
    CPhysicsObject* owner = m_pSystem->m_pOwner;
    CPhysicsLevel* level = owner ? owner->GetPhysicsLevel() : nullptr;
    if (!level)
        return;
    std::vector<CVector3>& p = m_pSystem->m_avPositions;
    const std::vector<CVector3>& previous = m_pSystem->m_avPrevious;
    const CVector3 down = {0.0f, -Lowered, 0.0f};
    for (size_t i = 0; i < p.size(); ++i)
    {
        const CVector3 direction = Normalized(p[i].Subtract(previous[i]));
        if (direction.LengthSquared() == 0.0f)
            continue;  // a particle at rest crosses nothing
        const CVector3 start = previous[i].Subtract(direction.Scale(Behind)).Add(down);
        const CVector3 end = p[i].Add(down);
        CVector3 normal;
        float fraction = 0.0f;
        // The fraction runs over the whole trace, including the stretch behind the previous
        // position. For a step from x = 100 to 106 the trace covers 80 to 106, and a hit at 0.5
        // puts the particle at 93, behind where it started. Subtracting down undoes the lowering.
        if (level->TraceSegment(start, end, owner, normal, fraction, nullptr))
            p[i] = start.Add(end.Subtract(start).Scale(fraction)).Subtract(down);
    }
}
