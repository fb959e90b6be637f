#include "physics/MovementModel.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "core/Matrix4.h"
#include "physics/CollisionSweep.h"
#include "physics/PathFinder.h"
#include "physics/PhysicsHandlers.h"
#include "physics/PhysicsObject.h"
#include "script/Script.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float MinDirectionLength = 0.0001f;
constexpr float MaxStepLength = 30000.0f;
constexpr float Gravity = 10.0f;  // per second squared, per unit of mass
constexpr float Pi = 3.14159265f;

CVector3 NormalizedCopy(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

// asin and acos of a value a rounding step outside [-1, 1] would be NaN.
float Clamped(float value)
{
    return std::clamp(value, -1.0f, 1.0f);
}

// The heading of a unit forward: 0 along +z, growing towards +x.
float Heading(const CVector3& f)
{
    if (f.x >= 0.0f)
        return f.z >= 0.0f ? std::asin(Clamped(f.x)) : std::asin(Clamped(-f.z)) + Pi * 0.5f;
    return f.z < 0.0f ? std::asin(Clamped(-f.x)) + Pi : std::asin(Clamped(f.z)) + Pi * 1.5f;
}

CVector3 Rotated(const CVector3& v, float degrees, const CVector3& axis)
{
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(axis.x), double(axis.y), double(axis.z));
    CVector3 out;
    CMathDispatch::TransformVector(&out, &rotation, &v);
    return out;
}

// f turned by a radians in the x-z plane (from +x towards +z).
CVector3 Yawed(const CVector3& f, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return {f.x * c - f.z * s, f.y, f.x * s + f.z * c};
}

CMatrix4 FrameOf(const CVector3& right, const CVector3& up, const CVector3& direction, const CVector3& position)
{
    CMatrix4 world = IdentityMatrix;
    world.SetRow(0, right);
    world.SetRow(1, up);
    world.SetRow(2, direction);
    world.SetRow(3, position);
    return world;
}

CVector3 Cross(const CVector3& a, const CVector3& b)
{
    CVector3 out;
    a.Cross(out, b);
    return out;
}
}  // namespace

void SMovementState::SetVelocity(const CVector3& v)
{
    const float length = CMathDispatch::Length(&v);
    m_fSpeed = length;
    m_vVelocityDir = length > MinDirectionLength ? v.Scale(1.0f / length) : CVector3 {0.0f, 0.0f, 0.0f};
}

// --- The model -----------------------------------------------------------------------------------

CMovementModel::CMovementModel(CPhysicsObject* owner, EPhysicsType type) : m_pOwner(owner), m_eType(type)
{
}

CMovementModel::~CMovementModel() = default;

void CMovementModel::Update(CPhysicsLevel* level, float step)
{
    // A handler of this very step asking for another one (ControlObject.UpdatePhysics) is not
    // nested into it.
    if (m_bRunning)
        return;
    m_afSteps[m_iStepCount % RecordedSteps] = step;
    ++m_iStepCount;
    m_dSteppedTime += step;
    // Objects Java deletes from a handler are freed after the step (the owner among them, and
    // with it this model): first the model lets go of itself if it was released meanwhile.
    CDeferredDeleteScope deferDeletes;
    m_bRunning = true;
    Step(level, step);
    m_bRunning = false;
    if (m_bReleased)
        delete this;
}

void CMovementModel::Release()
{
    if (m_bRunning)
        m_bReleased = true;
    else
        delete this;
}

float CMovementModel::GetRecordedStep(int i) const
{
    const int kept = GetRecordedCount();
    if (i < 0 || i >= kept)
        return 0.0f;
    return m_afSteps[(m_iStepCount - kept + i) % RecordedSteps];
}

CVector3 CMovementModel::StepMotion(float dt) const
{
    const SMovementState& movement = m_pOwner->Movement();
    if (movement.m_fSpeed * dt > MaxStepLength)
        return movement.m_vVelocityDir.Scale(MaxStepLength);
    return movement.GetVelocity().Scale(dt);
}

void CMovementModel::TestDestination(const CVector3& position)
{
    SMovementState& movement = m_pOwner->Movement();
    if (!movement.m_bDestPosSet)
        return;
    const float dx = position.x - movement.m_vDestPos.x;
    const float dz = position.z - movement.m_vDestPos.z;
    if (std::sqrt(dx * dx + dz * dz) > movement.m_fDestRadius)
        return;
    movement.m_bDestPosSet = false;
    RaisePhysicsHandler(m_pOwner, HandlerOnDestinationPos);
}

void CMovementModel::SetDestinationDirection(const CVector3& direction)
{
    const float length = CMathDispatch::Length(&direction);
    if (length > MinDirectionLength)
    {
        m_pOwner->Movement().m_vDestDir = direction.Scale(1.0f / length);
        return;
    }
    const CVector3 p = m_pOwner->GetWorldMatrix().GetPosition();
    ConsolePrintf("[CO::SetDestDir] dest dir len = 0, object pos:%f,%f,%f\n", double(p.x), double(p.y), double(p.z));
}

bool CMovementModel::OwnerGone() const
{
    CGSObject* script = m_pOwner->GetScriptObject();
    return script && script->IsDestroying();
}

// --- Type 4 --------------------------------------------------------------------------------------

void CBallisticModel::Step(CPhysicsLevel*, float dt)
{
    SMovementState& movement = m_pOwner->Movement();
    CVector3 acceleration = movement.m_vAccelerationDir.Scale(movement.m_fAcceleration);
    acceleration.y -= Gravity * m_pOwner->GetMass();
    movement.SetVelocity(movement.GetVelocity().Add(acceleration.Scale(dt)));
    CVector3 position = m_pOwner->GetWorldMatrix().GetPosition();
    SweepCollision(position, StepMotion(dt), m_pOwner->GetCollisionShape(), m_pOwner, nullptr);
    if (!OwnerGone())
        m_pOwner->SetWorldPosition(position);
}

// --- Type 3 --------------------------------------------------------------------------------------

void CSimpleWalkerModel::Step(CPhysicsLevel*, float dt)
{
    SMovementState& movement = m_pOwner->Movement();
    const CVector3 forward = NormalizedCopy(m_pOwner->GetWorldMatrix().GetRow(2));
    const CVector3 destination = movement.m_vDestDir;
    const CVector3 velocity = NormalizedCopy(movement.m_vVelocityDir);
    const bool follow = movement.m_uDestDirMode != 0 && std::fabs(forward.x - velocity.x) < 0.01f &&
                        std::fabs(forward.y - velocity.y) < 0.01f && std::fabs(forward.z - velocity.z) < 0.01f;
    CVector3 turned = forward;
    if (movement.m_fAngularSpeed != 0.0f)
    {
        const float heading = Heading(forward) + movement.m_fAngularSpeed * dt;
        turned = {std::sin(heading), forward.y, std::cos(heading)};
        m_pOwner->LookAlong(turned);
        SetDestinationDirection(turned);
    }
    else if (destination.x != forward.x || destination.y != forward.y || destination.z != forward.z)
    {
        const float c = destination.Dot(forward);
        const float maxTurn = dt * movement.m_fMaxAngularSpeed * 57.295776f;  // degrees
        if (c >= 1.0f)
            turned = destination;
        else if (c <= -1.0f)
            turned = Rotated(forward, maxTurn, {0.0f, 1.0f, 0.0f});  // straight behind: about the vertical
        else if (std::acos(double(c)) * 57.29577791868204 <= double(maxTurn))
            turned = destination;
        else
            turned = Rotated(forward, maxTurn, NormalizedCopy(Cross(forward, destination)));
        m_pOwner->LookAlong(turned);
    }
    if (follow)
    {
        movement.m_vVelocityDir = turned;
        movement.m_fCurrentAngularSpeed = std::acos(Clamped(velocity.Dot(turned))) / dt;
    }
    CVector3 position = m_pOwner->GetWorldMatrix().GetPosition();
    SweepCollision(position, StepMotion(dt), m_pOwner->GetCollisionShape(), m_pOwner, nullptr);
    if (OwnerGone())
        return;
    m_pOwner->SetWorldPosition(position);
    TestDestination(position);
}

// --- The walkers of types 1 and 5 ----------------------------------------------------------------

bool CWalkerModel::YawTurn(CVector3& forward, float dt)
{
    SMovementState& movement = m_pOwner->Movement();
    const CVector3 v = movement.m_vVelocityDir;
    const CVector3 f = forward;
    const bool follow = movement.m_uDestDirMode != 0 && f.x * v.x + f.z * v.z > 0.0f &&
                        std::fabs(f.x * v.z - f.z * v.x) < 0.001f;
    bool turned = false;
    if (movement.m_fAngularSpeed != 0.0f)
    {
        forward = Yawed(f, movement.m_fAngularSpeed * dt);
        SetDestinationDirection(forward);
        turned = true;
    }
    else
    {
        const CVector3 d = movement.m_vDestDir;
        const bool facing = f.x * d.x + f.z * d.z >= 0.0f && std::fabs(f.x * d.z - f.z * d.x) <= 0.001f;
        if (!facing)
        {
            const float maxTurn = movement.m_fMaxAngularSpeed * dt;
            float diff = std::atan2(d.z, d.x) - std::atan2(f.z, f.x);
            if (diff > 3.14159f)
                diff -= 6.28319f;
            else if (diff < -3.14159f)
                diff += 6.28319f;
            turned = true;
            if (std::fabs(diff) <= maxTurn)
            {
                forward.x = d.x;
                forward.z = d.z;
                RaisePhysicsHandler(m_pOwner, HandlerOnDestinationDir);
            }
            else
            {
                forward = Yawed(f, diff > 0.0f ? maxTurn : -maxTurn);
            }
        }
    }
    if (follow)
        movement.m_vVelocityDir = forward;
    return turned;
}

CVector3 CWalkerModel::HorizontalMotion(const CVector3& position, float dt) const
{
    CVector3 motion = StepMotion(dt);
    const SMovementState& movement = m_pOwner->Movement();
    if (!movement.m_bDestPosSet)
        return motion;
    // A destination within this step's reach shortens the step to it, unless that would leave
    // less than a tenth of it.
    const float hh = motion.x * motion.x + motion.z * motion.z;
    const float p = (movement.m_vDestPos.x - position.x) * motion.x + (movement.m_vDestPos.z - position.z) * motion.z;
    if (hh > 0.0f && p >= 0.0f && p <= hh)
    {
        const float f = p / hh;
        if (f > 0.1f)
            motion = motion.Scale(f);
    }
    return motion;
}

bool CWalkerModel::SweepWalking(CVector3& position, const CVector3& motion, CVector3* normalOut)
{
    // The walk response for this sweep only; whatever else a handler changes in the word stays.
    const uint32_t saved = m_pOwner->GetCollisionWord() & CPhysicsObject::CollisionActionBits;
    m_pOwner->SetCollisionWord((m_pOwner->GetCollisionWord() & ~CPhysicsObject::CollisionActionBits) |
                               CPhysicsObject::ActionWalk);
    const bool hit = SweepCollision(position, motion, m_pOwner->GetCollisionShape(), m_pOwner, normalOut);
    m_pOwner->SetCollisionWord((m_pOwner->GetCollisionWord() & ~CPhysicsObject::CollisionActionBits) | saved);
    return hit;
}

bool CWalkerModel::MoveOnPathMap(const CVector3& oldPosition, const CVector3& newPosition)
{
    if (!m_pOwner->Movement().m_bUpdatePathMap)
        return true;
    CPhysicsLevel* level = m_pOwner->GetPhysicsLevel();
    CPathFinder* finder = level ? level->GetPathFinder() : nullptr;
    if (!finder || finder->IsSameCell(oldPosition, newPosition))
        return true;
    finder->MarkCell(oldPosition, true);
    if (finder->IsCellFree(newPosition))
    {
        finder->MoveOccupancy(oldPosition, newPosition);
        return true;
    }
    finder->MarkCell(oldPosition, false);
    RaisePhysicsHandler(m_pOwner, HandlerOnBlockMove);
    return !(m_pOwner->GetFlags() & CPhysicsObject::FlagCancelBlockedMove);
}

void CWalkerModel::PlaceUpright(const CVector3& forward, bool turned, const CVector3& position)
{
    if (!turned)
    {
        m_pOwner->SetWorldPosition(position);
        return;
    }
    CMatrix4 world;
    world.BuildFromDirection(forward, {0.0f, 1.0f, 0.0f}, position);
    m_pOwner->SetWorldMatrix(world);
}

bool CWalkerModel::TurnAndMove(float dt, bool moveAlong, SWalkStep& step)
{
    step.m_vForward = m_pOwner->GetWorldMatrix().GetRow(2);
    step.m_bTurned = YawTurn(step.m_vForward, dt);
    if (OwnerGone())
        return false;
    step.m_vStart = m_pOwner->GetWorldMatrix().GetPosition();
    step.m_vPosition = step.m_vStart;
    const CVector3 motion = moveAlong ? HorizontalMotion(step.m_vStart, dt) : CVector3 {0.0f, 0.0f, 0.0f};
    SweepCollision(step.m_vPosition, motion, m_pOwner->GetCollisionShape(), m_pOwner, nullptr);
    return !OwnerGone();
}

// --- Type 5 --------------------------------------------------------------------------------------

void CFallingWalkerModel::Step(CPhysicsLevel*, float dt)
{
    SWalkStep step;
    if (!TurnAndMove(dt, true, step))
        return;
    const CVector3& forward = step.m_vForward;
    const bool turned = step.m_bTurned;
    const CVector3& start = step.m_vStart;
    CVector3& position = step.m_vPosition;

    const float g = -Gravity * m_pOwner->GetMass();
    m_vFallSpeed.y += g * dt;
    if (m_vFallSpeed.y < m_vMaxFallSpeed.y)
        m_vFallSpeed.y = m_vMaxFallSpeed.y;
    const CVector3 fall = m_vFallSpeed.Scale(dt).Add({0.0f, g * dt, 0.0f});
    const bool align = (m_pOwner->GetCollisionWord() & CPhysicsObject::AlignToGround) != 0;
    const bool landed = SweepWalking(position, fall, align ? &m_vGroundNormal : nullptr);
    if (OwnerGone())
        return;
    if (landed && g + m_vFallSpeed.y < 0.0f)
        m_vFallSpeed = {0.0f, 0.0f, 0.0f};

    if (!MoveOnPathMap(start, position))
    {
        if (turned)
            m_pOwner->LookAlong(forward);
        return;
    }
    const CVector3 right = NormalizedCopy(Cross(m_vGroundNormal, forward));
    if (align && right.LengthSquared() > 0.0f)
    {
        const CVector3 direction = Cross(right, m_vGroundNormal);
        m_pOwner->SetWorldMatrix(FrameOf(right, m_vGroundNormal, direction, position));
        if (!turned)
            SetDestinationDirection(direction);
    }
    else
    {
        PlaceUpright(forward, turned, position);
    }
    TestDestination(position);
}

// --- Type 1 --------------------------------------------------------------------------------------

void CGridWalkerModel::Step(CPhysicsLevel*, float dt)
{
    // Off the ground it does not move along.
    SWalkStep step;
    if (!TurnAndMove(dt, m_bOnGround, step))
        return;
    const CVector3& forward = step.m_vForward;
    const bool turned = step.m_bTurned;
    const CVector3& start = step.m_vStart;
    CVector3& position = step.m_vPosition;

    // A constant descent; the contact's normal, when there is one, draws the ground normal.
    const CVector3 fall = {0.0f, -Gravity * m_pOwner->GetMass() * dt, 0.0f};
    if (m_pOwner->GetCollisionWord() & (CPhysicsObject::AlignToGround | CPhysicsObject::ReportSlope))
    {
        CVector3 contact = m_vGroundNormal;
        m_bOnGround = SweepWalking(position, fall, &contact);
        if (m_bOnGround)
        {
            const float k = std::min(5.0f * dt, 1.0f);
            m_vGroundNormal = NormalizedCopy(m_vGroundNormal.Add(contact.Subtract(m_vGroundNormal).Scale(k)));
        }
    }
    else
    {
        m_bOnGround = SweepWalking(position, fall, nullptr);
    }
    if (OwnerGone())
        return;

    if (MoveOnPathMap(start, position))
    {
        const CVector3& n = m_vGroundNormal;
        const CVector3 onGround = Cross(Cross(n, forward), n);
        const CVector3 right = NormalizedCopy({onGround.z, 0.0f, -onGround.x});
        if ((m_pOwner->GetCollisionWord() & CPhysicsObject::AlignToGround) && right.LengthSquared() > 0.0f)
        {
            const CVector3 up = NormalizedCopy(Cross(onGround, right));
            m_pOwner->SetWorldMatrix(FrameOf(right, up, Cross(right, up), position));
            if (!turned)
                SetDestinationDirection(forward);
        }
        else
        {
            PlaceUpright(forward, turned, position);
        }
        TestDestination(position);
    }
    else if (turned)
    {
        m_pOwner->LookAlong(forward);
    }
    if (!OwnerGone())
        UpdateSlope();
}

void CGridWalkerModel::UpdateSlope()
{
    const SMovementState& movement = m_pOwner->Movement();
    if (!(m_pOwner->GetCollisionWord() & CPhysicsObject::ReportSlope) || std::fabs(movement.m_fSpeed) <= 0.001f)
        return;
    const float s = m_vGroundNormal.Dot(movement.m_vVelocityDir);
    const float* sines = movement.m_afSlopeSines;  // -sin a, -sin b, sin c, sin d
    int32_t state = m_iSlopeState;
    if (s > sines[2])
        state = 2;
    else if (s < sines[0])
        state = 1;
    else if (state == 2 && s < sines[3])
        state = 0;
    else if (state == 1 && s > sines[1])
        state = 0;
    if (state == m_iSlopeState)
        return;
    m_iSlopeState = state;
    RaisePhysicsHandler(m_pOwner, HandlerOnChangeSlope, state);
}
