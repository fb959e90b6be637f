#include "physics/Vehicle.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsHandlers.h"
#include "physics/PhysicsMath.h"
#include "physics/PhysicsObject.h"
#include "script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace PhysicsMath;

namespace
{
constexpr float InertiaFactor = 0.083333336f;
constexpr float WheelPi = 3.14f;                  // the wheel's circumference factor, as tuned
constexpr float SteeringRadians = 0.017444445f;  // per degree, as tuned
constexpr int MaxTries = 11;                      // the full step and ten halvings

// The axis-aligned box of the eight corners of box carried through m.
CBox TransformedBox(const CBox& box, const CMatrix4& m)
{
    CBox out;
    for (int i = 0; i < 8; ++i)
    {
        const CVector3 corner = {(i & 1) ? box.m_vMax.x : box.m_vMin.x, (i & 2) ? box.m_vMax.y : box.m_vMin.y,
                                 (i & 4) ? box.m_vMax.z : box.m_vMin.z};
        const CVector3 p = TransformPoint(m, corner);
        if (i == 0)
            out = {p, p};
        out.m_vMin = {std::min(out.m_vMin.x, p.x), std::min(out.m_vMin.y, p.y), std::min(out.m_vMin.z, p.z)};
        out.m_vMax = {std::max(out.m_vMax.x, p.x), std::max(out.m_vMax.y, p.y), std::max(out.m_vMax.z, p.z)};
    }
    return out;
}

CMatrix4 RotationDegrees(float degrees, float x, float y, float z)
{
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(x), double(y), double(z));
    return rotation;
}

// The incremental rotation of the angles (ax, ay, az), column-vector order.
void IncrementalRotation(const CVector3& a, float p[3][3])
{
    const float sx = std::sin(a.x), cx = std::cos(a.x);
    const float sy = std::sin(a.y), cy = std::cos(a.y);
    const float sz = std::sin(a.z), cz = std::cos(a.z);
    p[0][0] = sx * sz * sy + cz * cy;
    p[0][1] = cz * sx * sy - sz * cy;
    p[0][2] = sy * cx;
    p[1][0] = sz * cx;
    p[1][1] = cz * cx;
    p[1][2] = -sx;
    p[2][0] = sx * sz * cy - sy * cz;
    p[2][1] = cy * sx * cz + sz * sy;
    p[2][2] = cy * cx;
}

// out = p × r.
void Rotated(const float p[3][3], const float r[3][3], float out[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = p[i][0] * r[0][j] + p[i][1] * r[1][j] + p[i][2] * r[2][j];
}

// How the console names an object: the vehicle "car" of class DemoCar, or a vehicle without a
// name (ThisID 7) of class DemoCar; kind is what it is, "vehicle" or "object".
std::string NameForConsole(CPhysicsObject* object, const char* kind)
{
    CGSObject* script = object ? object->GetScriptObject() : nullptr;
    std::string name;
    if (script && !script->GetName().empty())
        name = std::string("the ") + kind + " \"" + script->GetName() + "\"";
    else
    {
        name = std::string(*kind == 'o' ? "an " : "a ") + kind + " without a name";
        if (script)
            name += " (ThisID " + std::to_string(script->GetHandle()) + ")";
    }
    const CScriptClass* scriptClass = script ? script->GetClass() : nullptr;
    // Only mesh objects are vehicles and obstacles; anything else a trace meets is a control object.
    const char* engineClass =
        !object || object->IsObstacle() || object->GetPhysicsMesh() ? "MeshObject" : "ControlObject";
    return name + " of class " + (scriptClass ? scriptClass->m_sName : std::string(engineClass));
}

std::string PointForConsole(const CVector3& p)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%.1f, %.1f, %.1f)", double(p.x), double(p.y), double(p.z));
    return text;
}

// The box of element i in the owner's frame.
CBox ElementBoxInObject(CPhysicsMesh& mesh, int element, const CMatrix4& ownerInverse)
{
    CBox local;
    if (!mesh.GetPhysicsElementBox(element, local))
        return {{0, 0, 0}, {0, 0, 0}};
    return TransformedBox(local, Product(mesh.GetPhysicsElementWorld(element), ownerInverse));
}
}  // namespace

RigidBody* RigidBody::Create(CPhysicsObject* owner)
{
    CPhysicsMesh* mesh = owner ? owner->GetPhysicsMesh() : nullptr;
    if (!mesh)
    {
        CrashLogPrintf("[RigidBody] A vehicle needs a mesh; none was made\n");
        return nullptr;
    }
    int wheels[WheelCount];
    for (int i = 0; i < WheelCount; ++i)
    {
        wheels[i] = mesh->FindPhysicsElement(WheelNames[i]);
        if (wheels[i] < 0)
        {
            CrashLogPrintf("[RigidBody] The mesh has no wheel element %s; no vehicle was made\n", WheelNames[i]);
            return nullptr;
        }
    }
    const float mass = owner->GetMass();
    if (!(mass > 0.0f) || !std::isfinite(mass))
    {
        CrashLogPrintf("[RigidBody] A vehicle needs a positive mass (it has %f); none was made\n", double(mass));
        return nullptr;
    }
    return new RigidBody(owner, *mesh, wheels);
}

RigidBody::RigidBody(CPhysicsObject* owner, CPhysicsMesh& mesh, const int wheels[WheelCount])
    : CMovementModel(owner, PhysicsVehicle), m_Mesh(mesh), m_fMass(owner->GetMass())
{
    std::copy(wheels, wheels + WheelCount, m_aiWheelElements);
    CMatrix4 ownerInverse = owner->GetWorldMatrix();
    ownerInverse.InvertAffine();

    // The body box: "CarExtents" in the object's frame, else the mesh's box placed by element 0.
    const int extents = mesh.FindPhysicsElement("CarExtents");
    CBox box;
    if (extents >= 0)
        box = ElementBoxInObject(mesh, extents, ownerInverse);
    else
        box = TransformedBox(mesh.GetPhysicsMeshBox(), mesh.GetPhysicsElementLocal(0));

    const CVector3 size = box.m_vMax.Subtract(box.m_vMin);
    m_mInertia = IdentityMatrix;
    m_mInertia[0] = (size.y * size.y + size.z * size.z) * m_fMass * InertiaFactor;
    m_mInertia[5] = (size.x * size.x + size.z * size.z) * m_fMass * InertiaFactor;
    m_mInertia[10] = (size.x * size.x + size.y * size.y) * m_fMass * InertiaFactor;
    m_mInverseInertia = m_mInertia;
    m_mInverseInertia.InvertAffine();  // a flat box has no inverse: it then never turns
    m_mInertia[15] = 0.0f;
    m_mInverseInertia[15] = 0.0f;

    // The wheels: size and placement from the front-left one.
    CBox wheelBox;
    if (mesh.GetPhysicsElementBox(m_aiWheelElements[0], wheelBox))
        m_fWheelHeight = wheelBox.m_vMax.y - wheelBox.m_vMin.y;
    m_fWheelCircumference = m_fWheelHeight * WheelPi;
    const CVector3 t = mesh.GetPhysicsElementLocal(m_aiWheelElements[0]).GetPosition();
    m_vWheelPos = {std::fabs(t.x), t.y, std::fabs(t.z)};
    const CBox wheelInObject = ElementBoxInObject(mesh, m_aiWheelElements[0], ownerInverse);
    m_fGroundOffset = box.m_vMin.y - (wheelInObject.m_vMin.y + m_vWheelPos.y);
    const int range = mesh.FindPhysicsElement("WheelRange");
    if (range >= 0)
        m_WheelRange = ElementBoxInObject(mesh, range, ownerInverse);

    for (RigidBodyWheel& wheel : m_aWheels)
    {
        wheel.m_fTravel = 10.0f;
        wheel.m_fCompression = 0.0f;
        wheel.Refresh();
    }
    BuildCollisionPoints(box, m_vWheelPos);
    SetStateFromMatrix(owner->GetWorldMatrix());
    for (int i = 0; i < WheelCount; ++i)
        m_amWheelBase[i] = mesh.GetPhysicsElementLocal(m_aiWheelElements[i]);
}

void RigidBody::BuildCollisionPoints(const CBox& box, const CVector3& wheelPos)
{
    m_iPointCount = 0;
    m_BodyBox = box;
    m_vWheelPos = wheelPos;
    SetupWheels(box, wheelPos);
    m_iPointCount = WheelCount;
    const CVector3 lo = box.m_vMin, hi = box.m_vMax;
    const CVector3 size = hi.Subtract(lo);
    const CVector3 corners[8] = {{hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z},
                                 {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    for (const CVector3& c : corners)
        m_avPoints[m_iPointCount++] = c;
    for (int k = 1; k <= 3; ++k)
    {
        const float q = float(k) * 0.25f;
        for (int level = 0; level < 2; ++level)
        {
            const CVector3* c = corners + 4 * level;
            m_avPoints[m_iPointCount++] = {c[0].x - q * size.x, c[0].y, c[0].z};
            m_avPoints[m_iPointCount++] = {c[1].x, c[1].y, c[1].z - q * size.z};
            m_avPoints[m_iPointCount++] = {c[2].x, c[2].y, c[2].z + q * size.z};
            m_avPoints[m_iPointCount++] = {c[3].x + q * size.x, c[3].y, c[3].z};
        }
        for (int i = 0; i < 4; ++i)
            m_avPoints[m_iPointCount++] = {corners[i].x, corners[i].y + q * size.y, corners[i].z};
    }
    m_vFloorShift = {0.0f, 0.0f, 0.0f};
}

void RigidBody::SetupWheels(const CBox& box, const CVector3& wheelPos)
{
    const float h = m_aWheels[0].m_fTravel * 0.5f + (box.m_vMin.y - m_fGroundOffset);
    const CVector3 attach[WheelCount] = {
        {wheelPos.x, h, wheelPos.z}, {-wheelPos.x, h, wheelPos.z}, {wheelPos.x, h, -wheelPos.z}, {-wheelPos.x, h, -wheelPos.z}};
    for (int i = 0; i < WheelCount; ++i)
    {
        m_aWheels[i].m_vAttach = attach[i];
        m_avPoints[i] = attach[i].Add(m_vFloorShift);
        m_aWheels[i].Refresh();
    }
}

void RigidBody::SetMaxSwing(float travel)
{
    for (RigidBodyWheel& wheel : m_aWheels)
    {
        wheel.m_fTravel = travel;
        wheel.Refresh();
    }
    SetupWheels(m_BodyBox, m_vWheelPos);
}

void RigidBody::ApplyFloorShift(const CVector3& shift)
{
    m_vFloorShift = shift;
    for (int i = 0; i < m_iPointCount; ++i)
        m_avPoints[i] = m_avPoints[i].Add(shift);
    SetStateFromMatrix(m_pOwner->GetWorldMatrix());
}

void RigidBody::SetStateFromMatrix(const CMatrix4& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_Current.m_afR[r][c] = m[4 * c + r];
    m_Current.m_vPosition = m.GetPosition().Subtract(m_Current.Rotate(m_vFloorShift));
}

void RigidBody::GetWorldMatrix(CMatrix4& out) const
{
    out = IdentityMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[4 * c + r] = m_Current.m_afR[r][c];
    out.SetRow(3, m_Current.m_vPosition.Add(m_Current.Rotate(m_vFloorShift)));
}

void RigidBody::AddForce(const CVector3& point, const CVector3& impulse)
{
    if (m_iForceCount < MaxForces)
        m_aForces[m_iForceCount++] = {point, impulse};
}

void RigidBody::ApplyImpulse(const CVector3& point, const CVector3& impulse)
{
    m_Current.m_vLinear = m_Current.m_vLinear.Add(impulse.Scale(1.0f / m_fMass));
    m_Current.m_vAngular = m_Current.m_vAngular.Add(InverseInertiaTimes(Cross(point, impulse)));
}

void RigidBody::ApplyImpulses(const CVector3* points, const CVector3* impulses, int n)
{
    if (n <= 0)
        return;
    CVector3 linear = {0.0f, 0.0f, 0.0f};
    CVector3 angular = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i)
    {
        linear = linear.Add(impulses[i]);
        angular = angular.Add(Cross(points[i], impulses[i]));
    }
    const float share = 1.0f / float(n);
    m_Current.m_vLinear = m_Current.m_vLinear.Add(linear.Scale(share / m_fMass));
    m_Current.m_vAngular = m_Current.m_vAngular.Add(InverseInertiaTimes(angular.Scale(share)));
}

bool RigidBody::Sweep(const CVector3& from, const CVector3& motion, float* fraction, CVector3* normal, SPhysicsHit* hit)
{
    if (motion.LengthSquared() == 0.0f)
        return false;
    if (normal)
        *normal = Normalized(motion).Scale(-1.0f);
    CPhysicsLevel* level = m_pOwner->GetPhysicsLevel();
    CVector3 hitNormal;
    float hitFraction = 1.0f;
    if (!level || !level->TraceSegment(from, from.Add(motion), m_pOwner, hitNormal, hitFraction, hit))
        return false;
    // The normal faces away from the obstacle, back along the segment, whichever face was hit.
    if (normal)
        *normal = hitNormal.Dot(motion) > 0.0f ? hitNormal.Scale(-1.0f) : hitNormal;
    if (fraction)
        *fraction = hitFraction;
    return true;
}

void RigidBody::AdvanceWheelAngle(float dt)
{
    if (m_fWheelCircumference == 0.0f)
        return;
    const float angle = m_fWheelAngle + dt * m_fSpeed / m_fWheelCircumference * 360.0f;
    // Subtracting 360 until inside (-360, 360) is the remainder; a runaway speed leaves the angle.
    if (std::isfinite(angle))
        m_fWheelAngle = std::fmod(angle, 360.0f);
}

CVector3 RigidBody::InverseInertiaTimes(const CVector3& v) const
{
    // The box's inverse inertia is kept in the body's frame: a world vector goes into it and comes
    // back out (R I^-1 R^T v). Applied to world vectors as kept, it answered a torque as if the body
    // faced along the world's axes, and a car whose heading was not one of them turned a push that
    // pitched it into a roll, and the roll into a turn.
    const float(&r)[3][3] = m_Current.m_afR;
    const CVector3 body = {r[0][0] * v.x + r[1][0] * v.y + r[2][0] * v.z, r[0][1] * v.x + r[1][1] * v.y + r[2][1] * v.z,
                           r[0][2] * v.x + r[1][2] * v.y + r[2][2] * v.z};
    return m_Current.Rotate(RowTimes(body, m_mInverseInertia));
}

float RigidBody::EffectiveInverseMass(const CVector3& r, const CVector3& n) const
{
    return 1.0f / m_fMass + n.Dot(Cross(InverseInertiaTimes(Cross(r, n)), r));
}

void RigidBody::Step(CPhysicsLevel*, float dt)
{
    UpdatePhysics(dt);
}

void RigidBody::UpdatePhysics(float dt)
{
    m_fSpeed = m_pOwner->Movement().m_fSpeed;
    m_bDriving = m_fSpeed != 0.0f;
    m_bStopped = !m_bDriving;
    m_iSubSteps = 0;
    if (!(dt > 0.0f))
        return;
    const float frame = std::min(dt, MaxFrameTime);
    float elapsed = 0.0f;
    bool failed = false;
    bool crashed = false;
    while (elapsed < frame && !crashed)
    {
        float step = std::min(frame - elapsed, MaxSubStep);
        ComputeForces(step);
        ApplyCollisions(false);
        bool accepted = false;
        for (int attempt = 0; attempt < MaxTries; ++attempt)
        {
            m_vForce = {0.0f, 0.0f, 0.0f};
            m_vTorque = {0.0f, 0.0f, 0.0f};
            for (int i = 0; i < m_iForceCount; ++i)
            {
                const CVector3 f = m_aForces[i].m_vImpulse.Scale(1.0f / step);
                m_vForce = m_vForce.Add(f);
                m_vTorque = m_vTorque.Add(Cross(m_aForces[i].m_vPoint, f));
            }
            Integrate(step);
            if (!DetectCollisions())
            {
                accepted = true;
                break;
            }
            if (attempt + 1 < MaxTries)
                step *= 0.5f;
        }
        if (accepted)
            m_Current = m_Next;
        else
        {
            failed = true;
            ++m_iFailureCounter;
            ++m_iStuckSubSteps;
            if (!m_bSaidStuck)
            {
                m_bSaidStuck = true;
                SayHeld();
            }
            if (m_iFailureCounter > CrashCount)
            {
                RaisePhysicsHandler(m_pOwner, HandlerOnVehicleCrash);
                if (OwnerGone())
                    return;
                crashed = true;
            }
            else
            {
                ApplyCollisions(true);
                m_fSpeed = 0.0f;
                m_Current.m_vLinear = {0.0f, 0.0f, 0.0f};
                m_Current.m_vAngular = {0.0f, 0.0f, 0.0f};
            }
        }
        if (m_iSubSteps < 16)
            m_afSubSteps[m_iSubSteps] = step;
        ++m_iSubSteps;
        elapsed += step;
        UpdateSuspension();
    }
    if (!failed)
        m_iFailureCounter = 0;
    SayWhenFree(failed, frame);
    AdvanceWheelAngle(frame);
    PoseWheels();
    CMatrix4 world;
    GetWorldMatrix(world);
    m_pOwner->SetWorldMatrix(world);
    WatchTerrain(world.GetPosition(), frame);
}

void RigidBody::WatchTerrain(const CVector3& at, float frame)
{
    CPhysicsLevel* level = m_pOwner->GetPhysicsLevel();
    float ground = 0.0f;
    bool over = false;
    if (!level || !level->GetTerrainHeight(at.x, at.z, ground, over))
        return;
    // Under the ground by more than the body's size: fallen through it, never to meet it again.
    const CVector3 size = m_BodyBox.m_vMax.Subtract(m_BodyBox.m_vMin);
    const bool under = over && at.y < ground - std::max({size.x, size.y, size.z, m_aWheels[0].m_fTravel});
    if (over && !under)
    {
        // Back on the terrain for a second: the next time it leaves is said again.
        m_bBeenOnTerrain = true;
        m_fTimeOnTerrain += frame;
        if (m_fTimeOnTerrain >= FreeAfter)
            m_bSaidOffTerrain = false;
        return;
    }
    m_fTimeOnTerrain = 0.0f;
    if (m_bSaidOffTerrain)
        return;
    m_bSaidOffTerrain = true;
    if (under)
        ConsolePrintf("[RigidBody:UpdatePhysics] %s has fallen through the terrain at %s, where the ground is at %.1f: "
                      "the ground meets a vehicle only from above, and nothing holds it up now; a car starts with "
                      "the bottoms of all its wheels above the ground\n",
                      NameForConsole(m_pOwner, "vehicle").c_str(), PointForConsole(at).c_str(), double(ground));
    else
        ConsolePrintf("[RigidBody:UpdatePhysics] %s %s the terrain at %s: past the terrain's edge there is no "
                      "ground, and only objects hold a vehicle up there (TerrainHeight there gives %.1f, the edge's "
                      "height carried on; GetTerrainSize gives where the terrain ends)\n",
                      NameForConsole(m_pOwner, "vehicle").c_str(), m_bBeenOnTerrain ? "has left" : "is off",
                      PointForConsole(at).c_str(), double(ground));
}

void RigidBody::SayHeld()
{
    // What held the last try: the point of the body whose move it stopped, and what it met there.
    std::string by;
    if (m_HeldBy.m_eKind == SPhysicsHit::Object)
        by = NameForConsole(m_HeldBy.m_pObject, "object");
    else if (m_HeldBy.m_eKind == SPhysicsHit::Tree)
        by = "a tree";
    else if (m_HeldBy.m_eKind == SPhysicsHit::Terrain)
    {
        const float slope = std::acos(std::clamp(std::fabs(m_vHeldNormal.y), 0.0f, 1.0f)) * 57.29578f;
        char text[64];
        std::snprintf(text, sizeof(text), "the terrain, which slopes %.0f degrees there", double(slope));
        by = text;
    }
    else
        by = "what it touches";
    // A wheel whose attachment point lies under the ground traces its ray from there, and a ray
    // meets the terrain only from above: that wheel carries nothing, and the body comes to rest on
    // the ground, held there for good.
    std::string buried;
    int buriedCount = 0;
    CPhysicsLevel* level = m_pOwner->GetPhysicsLevel();
    for (int i = 0; i < WheelCount && level; ++i)
    {
        const CVector3 a = m_Current.Rotate(m_avPoints[i]).Add(m_Current.m_vPosition);
        float ground = 0.0f;
        bool over = false;
        if (!level->GetTerrainHeight(a.x, a.z, ground, over) || !over || !(a.y < ground))
            continue;
        buried += std::string(buriedCount ? ", " : "") + WheelNames[i];
        ++buriedCount;
    }
    if (buriedCount == 1)
        buried = "; its wheel " + buried + " is under the ground, where its ray never meets it (a ray meets the ground "
                 "only from above), so it carries nothing: a car starts with the bottoms of all its wheels above the ground";
    else if (buriedCount > 1)
        buried = "; its wheels " + buried + " are under the ground, where their rays never meet it (a ray meets the "
                 "ground only from above), so they carry nothing: a car starts with the bottoms of all its wheels above "
                 "the ground";
    CMatrix4 world;
    GetWorldMatrix(world);
    ConsolePrintf("[RigidBody:UpdatePhysics] m_nLastCollisionCounter %d: %s at %s is held in a collision by %s%s\n",
                  m_iFailureCounter, NameForConsole(m_pOwner, "vehicle").c_str(),
                  PointForConsole(world.GetPosition()).c_str(), by.c_str(), buried.c_str());
    m_HeldBy = {};  // the object is named; nothing keeps it
}

void RigidBody::SayWhenFree(bool failed, float frame)
{
    if (!m_bSaidStuck)
        return;
    m_fTimeFree = failed ? 0.0f : m_fTimeFree + frame;
    if (m_fTimeFree < FreeAfter)
        return;
    ConsolePrintf("[RigidBody:UpdatePhysics] %s is free again after %d sub-steps stuck in a collision\n",
                  NameForConsole(m_pOwner, "vehicle").c_str(), m_iStuckSubSteps);
    m_bSaidStuck = false;
    m_iStuckSubSteps = 0;
    m_fTimeFree = 0.0f;
}

void RigidBody::PoseWheels()
{
    for (int i = 0; i < WheelCount; ++i)
    {
        CMatrix4 translation = IdentityMatrix;
        translation.SetRow(3, {0.0f, 0.0f, -m_aWheels[i].m_fOffset});
        CMatrix4 m = Product(translation, m_amWheelBase[i]);
        if (i < 2)
            m = Product(RotationDegrees(m_fSteering, 0.0f, 0.0f, 1.0f), m);
        m = Product(RotationDegrees(m_fWheelAngle, 0.0f, 1.0f, 0.0f), m);
        m_Mesh.SetPhysicsElementLocal(m_aiWheelElements[i], m);
    }
}

bool RigidBody::TyreImpulse(int i, const CVector3& r, CVector3& impulse) const
{
    const RigidBodyState& s = m_Current;
    const CVector3& n = m_aWheels[i].m_vGroundNormal;
    CVector3 u = s.m_vLinear.Add(Cross(s.m_vAngular, r));
    u = u.Subtract(n.Scale(n.Dot(u)));
    const float a = i < 2 ? m_fSteering * SteeringRadians : 0.0f;
    CVector3 f = s.Rotate({0.0f, 0.0f, 1.0f}).Scale(std::cos(a)).Subtract(s.Rotate({1.0f, 0.0f, 0.0f}).Scale(std::sin(a)));
    f = Normalized(f.Subtract(n.Scale(n.Dot(f))));
    if (m_bDriving)
        u = u.Subtract(f.Scale(m_fSpeed));
    const CVector3 q = f.Scale(u.Dot(f));
    const CVector3 skid = q.Add(u.Subtract(q).Scale(m_fFrictionCross));
    const float skidLength = Length(skid);
    if (skidLength == 0.0f)
        return false;
    const CVector3 e = skid.Scale(-1.0f / skidLength);
    float c = e.Dot(skid);
    if (c < -m_fFrictionWheels)
        c = -m_fFrictionWheels2;
    impulse = e.Scale(-c / EffectiveInverseMass(r, e));
    return true;
}

void RigidBody::ComputeForces(float dt)
{
    m_iForceCount = 0;
    m_vForce = {0.0f, 0.0f, 0.0f};
    m_vTorque = {0.0f, 0.0f, 0.0f};
    AddForce({0.0f, 0.0f, 0.0f}, {0.0f, -m_fMass * Gravity * dt, 0.0f});
    const RigidBodyState& s = m_Current;
    const CVector3 up = s.Rotate({0.0f, 1.0f, 0.0f});
    CVector3 damperPoints[WheelCount];
    CVector3 damperImpulses[WheelCount];
    int dampers = 0;
    int grounded = 0;
    CVector3 levers[WheelCount];
    bool onGround[WheelCount] = {};
    for (int i = 0; i < WheelCount; ++i)
    {
        const RigidBodyWheel& wheel = m_aWheels[i];
        if (!(wheel.m_fCompression > 0.0f))
            continue;
        ++grounded;
        const CVector3& attach = m_avPoints[i];
        const CVector3 r = s.Rotate({attach.x, wheel.m_fOffset + attach.y - m_BodyBox.m_vMin.y, attach.z});

        // Spring: a quarter of the weight, plus the spring term. The term holds at every
        // compression: a band around mid travel without it left a resting body without any
        // stiffness against roll and pitch, and the loads it leans on its springs (along its
        // up) then pushed it sideways, tipped it further against the tyres and slid it away.
        float load = m_fMass * Gravity * 0.25f;
        const float k = load * m_fSpringer / (wheel.m_fTravel * 0.5f);
        const float x = wheel.m_fCompression - wheel.m_fTravel * 0.5f;
        load += x * k;
        AddForce(r, up.Scale(load * dt));

        // Damper, gathered and applied together below.
        const float closing = -wheel.m_vContactVelocity.Dot(up);
        if (x * closing > 0.0f && closing != 0.0f)
        {
            const float j = closing * m_fAbsorber / EffectiveInverseMass(r, up);
            damperPoints[dampers] = r;
            damperImpulses[dampers] = up.Scale(j);
            ++dampers;
        }

        levers[i] = r;
        onGround[i] = true;
    }
    // The tyres, a pair of wheels at a time (the front, then the rear): both wheels of a pair take
    // their impulses from the same motion, and then both are applied. Wheel by wheel, the left one
    // went first and the right one answered a body the left had already turned, so that a car with
    // straight wheels turned to its left under throttle, the more the faster it went.
    for (int pair = 0; pair < WheelCount; pair += 2)
    {
        CVector3 points[2];
        CVector3 impulses[2];
        int n = 0;
        for (int i = pair; i < pair + 2; ++i)
            if (onGround[i] && TyreImpulse(i, levers[i], impulses[n]))
                points[n++] = levers[i];
        for (int k = 0; k < n; ++k)
            ApplyImpulse(points[k], impulses[k]);
    }
    ApplyImpulses(damperPoints, damperImpulses, dampers);

    CVector3& w = m_Current.m_vAngular;
    int state = 0;
    if (grounded == WheelCount)
    {
        w.x *= 0.95f;
        w.z *= 0.95f;
        state = 1;
    }
    else if (grounded == 0)
        state = m_iContactCount != 0 ? 2 : 3;
    if (state == m_iContactState)
        m_fTimeInState += dt;
    else
    {
        m_iContactState = state;
        m_fTimeInState = 0.0f;
    }
    if (m_iContactState == 3)
    {
        // Airborne: no turn that tips it further over, and at most one radian per second.
        if (m_fTimeInState > 0.2f)
        {
            float p[3][3];
            float turned[3][3];
            IncrementalRotation(w.Scale(dt), p);
            Rotated(p, m_Current.m_afR, turned);
            if (turned[1][1] < m_Current.m_afR[1][1])
            {
                w.x = 0.0f;
                w.z = 0.0f;
            }
        }
        const float length = Length(w);
        if (length > 1.0f)
            w = w.Scale(1.0f / length);
    }
}

void RigidBody::Integrate(float dt)
{
    // Semi-implicit Euler: the pose moves by the velocities this step's forces and torques
    // have just given. Moving it by the velocities it began with fed energy into the springs
    // and the tyres with every step, and most at the long steps of a low frame rate.
    m_Next = m_Current;
    m_Next.m_vLinear = m_Next.m_vLinear.Add(m_vForce.Scale(dt / m_fMass));
    m_Next.m_vAngular = m_Next.m_vAngular.Add(InverseInertiaTimes(m_vTorque).Scale(dt));
    m_Next.m_vPosition = m_Next.m_vPosition.Add(m_Next.m_vLinear.Scale(dt));
    float p[3][3];
    IncrementalRotation(m_Next.m_vAngular.Scale(dt), p);
    Rotated(p, m_Current.m_afR, m_Next.m_afR);
}

void RigidBody::StoreContact(const CVector3& offset, const CVector3& normal, bool wheel)
{
    if (m_iContactCount < MaxContacts)
        m_aContacts[m_iContactCount++] = {offset, normal, wheel};
}

bool RigidBody::DetectCollisions()
{
    m_iContactCount = 0;
    for (int i = 0; i < m_iPointCount; ++i)
    {
        const CVector3 offset = m_Current.Rotate(m_avPoints[i]);
        const CVector3 a = offset.Add(m_Current.m_vPosition);
        const CVector3 b = m_Next.Rotate(m_avPoints[i]).Add(m_Next.m_vPosition);
        const CVector3 d = b.Subtract(a);
        const float lengthSquared = d.LengthSquared();
        if (!(lengthSquared > 0.0f))
            continue;
        // The point's move this sub-step, and a probe ahead of it: a contact about to happen is
        // answered at the next sub-step. The probe holds the move, so one trace answers both: a
        // probe that meets nothing clears the move, and the nearest hit on it lies on the move
        // when it is no further away than the move's length.
        const float length = std::sqrt(lengthSquared);
        const float reach = lengthSquared > 0.0001f ? length + 15.0f : length * 100.0f;
        const CVector3 ahead = lengthSquared > 0.0001f ? d.Add(d.Scale(15.0f / length)) : d.Scale(100.0f);
        CVector3 normal;
        float fraction = 1.0f;
        SPhysicsHit hit;
        if (!Sweep(a, ahead, &fraction, &normal, &hit))
            continue;
        StoreContact(offset, normal, i < WheelCount);
        if (fraction * reach <= length)
        {
            m_HeldBy = hit;
            m_vHeldNormal = normal;
            return true;
        }
    }
    return false;
}

CVector3 RigidBody::CollisionImpulse(bool afterFailure, const CVector3& r, const CVector3& n) const
{
    const float vn = m_Current.m_vLinear.Add(Cross(m_Current.m_vAngular, r)).Dot(n);
    if (vn >= 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const float factor = afterFailure ? float(m_iFailureCounter) * 4.0f : 2.0f;
    const float j = factor * vn / EffectiveInverseMass(r, n);
    return n.Scale(-j);
}

void RigidBody::ApplyCollisions(bool afterFailure)
{
    CVector3 points[MaxContacts];
    CVector3 impulses[MaxContacts];
    for (int i = 0; i < m_iContactCount; ++i)
    {
        const RigidBodyContact& contact = m_aContacts[i];
        points[i] = contact.m_vOffset;
        impulses[i] = CollisionImpulse(afterFailure, contact.m_vOffset, contact.m_vNormal);
        if (!contact.m_bWheel)
        {
            m_bDriving = false;
            m_bStopped = true;
        }
    }
    ApplyImpulses(points, impulses, m_iContactCount);
    m_iContactCount = 0;
}

void RigidBody::UpdateSuspension()
{
    const RigidBodyState& s = m_Current;
    for (int i = 0; i < WheelCount; ++i)
    {
        RigidBodyWheel& wheel = m_aWheels[i];
        const CVector3 arm = s.Rotate(m_avPoints[i]);
        const CVector3 start = arm.Add(s.m_vPosition);
        const CVector3 ray = s.Rotate({0.0f, -wheel.m_fTravel, 0.0f});
        CVector3 normal = Normalized(ray).Scale(-1.0f);
        float t = 1.0f;
        if (!Sweep(start, ray, &t, &normal) || t > 1.0f)
            t = 1.0f;
        wheel.m_fCompression = wheel.m_fTravel * (1.0f - t);
        wheel.Refresh();
        wheel.m_vGroundNormal = normal;
        if (wheel.m_fCompression > 0.0f)
            wheel.m_vContactVelocity = s.m_vLinear.Add(Cross(s.m_vAngular, arm));
    }
}

void RigidBody::DrawBox(CPhysicsDebugDraw& draw)
{
    draw.DrawBoxEdges(m_BodyBox, m_pOwner->GetWorldMatrix(), PhysicsColours::White);
}
