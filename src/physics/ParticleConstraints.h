#pragma once

#include "core/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CParticleSystem;
class CPhysicsDebugDraw;

// A rule that keeps particles of a system in shape by moving their positions (position-based
// dynamics). The system owns its constraints and calls Solve once per pass. Particle indices
// are the system's; a constraint reads the system's arrays afresh at every solve.
class CParticleConstraint
{
public:
    virtual ~CParticleConstraint() = default;
    virtual void Attach(CParticleSystem& system) { m_pSystem = &system; }
    virtual void Solve() = 0;
    // Debug drawing; nothing unless the kind draws something.
    virtual void Draw(CPhysicsDebugDraw&) {}
    // Takes rest values from the current pose (when the ragdoll starts simulating).
    virtual void Init() {}
    // Indices above i move down one; false when the constraint used i (the system drops it).
    virtual bool RemoveParticle(int i) = 0;

protected:
    // Moves a and b along d by c, shared by their inverse masses. Both held: nothing moves.
    void Share(int a, int b, const CVector3& d, float c);
    // Renumbers the indices for the removal of particle i; false when one of them was i.
    static bool Renumber(int* indices, int count, int i);

    CParticleSystem* m_pSystem = nullptr;
};

// "LengthConstr": a fixed distance, measured when the simulation starts.
class CLengthConstraint : public CParticleConstraint
{
public:
    CLengthConstraint(int a, int b) : m_aiParticles {a, b} {}
    void Solve() override;
    void Init() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 2, i); }
    float GetRestLengthSquared() const { return m_fRestLengthSquared; }

private:
    int m_aiParticles[2];
    float m_fRestLengthSquared = 1.0f;
    float m_fRestLength = 1.0f;  // its root, taken once rather than at every pass
    bool m_bFixed = false;
};

// "MinLengthConstr" (the measured length plus or minus a tolerance, measured once) and
// "MinLengthConstrFix" (a fixed range).
class CMinLengthConstraint : public CParticleConstraint
{
public:
    static CMinLengthConstraint* Measured(int a, int b, float tolerance);
    static CMinLengthConstraint* Fixed(int a, int b, float minimum, float maximum);
    void Solve() override;
    void Init() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 2, i); }
    float GetMinimum() const { return m_fMinimum; }
    float GetMaximum() const { return m_fMaximum; }

private:
    CMinLengthConstraint(int a, int b) : m_aiParticles {a, b} {}

    int m_aiParticles[2];
    bool m_bMeasured = false;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 0.0f;
    float m_fTolerance = 0.0f;
};

// What the angle kinds share: a limit in degrees and the re-placing of a segment at it.
class CAngleLimit : public CParticleConstraint
{
protected:
    explicit CAngleLimit(float degrees);
    // Puts the segment s..t at exactly the limit angle from the unit vector r, keeping its
    // length, its midpoint and its side. A segment of no length or along -r stays.
    void Replace(const CVector3& r, CVector3& s, CVector3& t) const;
    // Segment (c, d) of particles a, b, c, d re-placed against the direction a to b when past the
    // limit: further than it, or (minimum) nearer than it. At the limit nothing moves.
    void SolveSegments(const int particles[4], bool minimum);

    float m_fCosLimit;
    CVector3 m_vHalfOffset;  // (0.5 sin L, 0.5 cos L, 0)
};

// "AngleConstr": segment (c, d) within the limit of segment (a, b).
class CAngleConstraint : public CAngleLimit
{
public:
    CAngleConstraint(int a, int b, int c, int d, float degrees) : CAngleLimit(degrees), m_aiParticles {a, b, c, d} {}
    void Solve() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 4, i); }

private:
    int m_aiParticles[4];
};

// "PlaneAngleConstr": segment (e, f) within the limit of the normal of the plane of (a, b) and
// (c, d); "PlaneNormalConstr": within the limit of the direction a to b.
class CPlaneAngleConstraint : public CAngleLimit
{
public:
    CPlaneAngleConstraint(int a, int b, int c, int d, int e, int f, float degrees)
        : CAngleLimit(degrees), m_aiParticles {a, b, c, d, e, f}
    {
    }
    static CPlaneAngleConstraint* Normal(int a, int b, int e, int f, float degrees);
    void Solve() override;
    bool RemoveParticle(int i) override;

private:
    int m_aiParticles[6];
    bool m_bNormalMode = false;
};

// Segment (c, d) at least the limit away from segment (a, b): the segment angle's rule with its
// test turned round. No definition makes it.
class CMinAngleConstraint : public CAngleLimit
{
public:
    CMinAngleConstraint(int a, int b, int c, int d, float degrees) : CAngleLimit(degrees), m_aiParticles {a, b, c, d}
    {
    }
    void Solve() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 4, i); }

private:
    int m_aiParticles[4];
};

// Holds one particle at a point. No definition makes it.
class CPinConstraint : public CParticleConstraint
{
public:
    CPinConstraint(int particle, const CVector3& point) : m_iParticle(particle), m_vPoint(point) {}
    void Solve() override;
    bool RemoveParticle(int i) override { return Renumber(&m_iParticle, 1, i); }
    void SetPoint(const CVector3& point) { m_vPoint = point; }

private:
    int m_iParticle;
    CVector3 m_vPoint;
};

// Keeps particle e within plus or minus the limit along the first axis of the frame of the
// segments (a, b) and (c, d), normalise((pb - pa) x (pd - pc)), measured from pa. No definition
// makes it.
class CCoordinateBoundConstraint : public CParticleConstraint
{
public:
    CCoordinateBoundConstraint(int a, int b, int c, int d, int e, float limit)
        : m_aiParticles {a, b, c, d, e}, m_fLimit(limit)
    {
    }
    void Solve() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 5, i); }

private:
    int m_aiParticles[5];
    float m_fLimit;
};

// Traces each particle's step through the level, from 20 units behind its previous position
// along the motion, both ends lowered by 10; a particle that crossed a surface goes back to the
// hit, raised by 10. The system's owner is left out. No definition or ragdoll makes it.
class CTraceConstraint : public CParticleConstraint
{
public:
    static constexpr float Behind = 20.0f;
    static constexpr float Lowered = 10.0f;
    void Solve() override;
    bool RemoveParticle(int) override { return true; }
};

// Segment (a, b) within the limit of a fixed axis; only b moves.
class CAxisAngleConstraint : public CAngleLimit
{
public:
    CAxisAngleConstraint(int a, int b, const CVector3& axis, float degrees);
    void Solve() override;
    bool RemoveParticle(int i) override { return Renumber(m_aiParticles, 2, i); }

private:
    int m_aiParticles[2];
    CVector3 m_vAxis;
};

// Keeps every particle's motion in one step, relative to the torso's centre, within its max
// local speed. The torso is six particles.
class CLocalSpeedConstraint : public CParticleConstraint
{
public:
    explicit CLocalSpeedConstraint(const int torso[6]);
    void Solve() override;
    // A red line, two pixels wide, from every particle it held back in its last solve to the
    // torso's centre.
    void Draw(CPhysicsDebugDraw& draw) override;
    void Init() override { m_bInitialised = false; }
    bool RemoveParticle(int) override { return true; }
    bool IsLimited(int i) const { return size_t(i) < m_abLimited.size() && m_abLimited[size_t(i)]; }
    const CVector3& GetCentre() const { return m_vCentre; }

private:
    void ComputeCentre();

    bool m_bInitialised = false;
    CVector3 m_vCentre = {0.0f, 0.0f, 0.0f};
    CVector3 m_vPreviousCentre = {0.0f, 0.0f, 0.0f};
    std::vector<uint8_t> m_abLimited;  // one per particle
    int m_aiTorso[6];
    std::vector<CVector3> m_avLines;  // the drawing's, kept between frames
};

// Keeps particles out of the level: each particle's step is slid as a sphere probe of radius
// 13 from its previous position; the system's owner is left out.
class CCollisionConstraint : public CParticleConstraint
{
public:
    static constexpr float ProbeRadius = 13.0f;
    explicit CCollisionConstraint(const CVector3& margin) : m_vMargin(margin) {}
    void Solve() override;
    bool RemoveParticle(int) override { return true; }

private:
    CVector3 m_vMargin;
};
