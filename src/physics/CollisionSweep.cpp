#include "physics/CollisionSweep.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/CollisionQueryLists.h"
#include "physics/PhysicsHandlers.h"
#include "physics/PhysicsObject.h"
#include "script/Script.h"

#include <cmath>

namespace
{
constexpr float BackOff = 0.02f;        // world units between a mover and what stopped it
constexpr float ProbeBackOff = 0.002f;  // the probes' back-off from triangles
constexpr float WalkProbe = 0.2f;       // the walk response's look for ground below
constexpr float NoContact = 1e20f;
constexpr float GatherMargin = 1.5f;    // a query box is the shape's radii times this, grown by the motion
constexpr float ProbeReach = 100.0f;

// A collision shape with its inverse radii: the scale into the ellipsoid's space.
struct SSweepShape
{
    CVector3 m_vOffset;
    CVector3 m_vRadii;
    CVector3 m_vInverse;
};

// The earliest contact of one step. For a triangle the vectors are in the ellipsoid's space,
// for a cylinder in world units. m_vStart is the point of the mover's surface that touches,
// taken back to where the step began.
struct SContact
{
    float m_fTime = NoContact;
    CVector3 m_vPoint = {0.0f, 0.0f, 0.0f};
    CVector3 m_vStart = {0.0f, 0.0f, 0.0f};
    CVector3 m_vNormal = {0.0f, 0.0f, 0.0f};
    CPhysicsObject* m_pObject = nullptr;  // a cylinder hit
    int m_iTriangle = -1;                 // a triangle hit
};

SSweepShape g_ProbeShape = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
bool g_bStepCapReported = false;

CVector3 Times(const CVector3& a, const CVector3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

CVector3 Normalized(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}

// v without its part along the unit normal n: the motion left on the plane slid along.
CVector3 AlongPlane(const CVector3& v, const CVector3& n)
{
    return v.Subtract(n.Scale(n.Dot(v)));
}

// A shape the sweep can scale by: radii positive and finite (a flat or broken shape has no
// inverse and is treated as no shape).
bool MakeSweepShape(const CCollisionShape* shape, SSweepShape& out)
{
    if (!shape)
        return false;
    const CVector3& r = shape->m_vRadii;
    for (float radius : {r.x, r.y, r.z})
        if (!(radius > 0.0f) || !std::isfinite(1.0f / radius))
            return false;
    out = {shape->m_vCenter, r, {1.0f / r.x, 1.0f / r.y, 1.0f / r.z}};
    return true;
}

// centre ± extents, grown on each axis by the motion towards where it goes.
CBox SweptBox(const CVector3& centre, const CVector3& extents, const CVector3& motion)
{
    CBox box = {centre.Subtract(extents), centre.Add(extents)};
    const float m[3] = {motion.x, motion.y, motion.z};
    float* lo[3] = {&box.m_vMin.x, &box.m_vMin.y, &box.m_vMin.z};
    float* hi[3] = {&box.m_vMax.x, &box.m_vMax.y, &box.m_vMax.z};
    for (int i = 0; i < 3; ++i)
        *(m[i] > 0.0f ? hi[i] : lo[i]) += m[i];
    return box;
}

bool Inside(const CBox& inner, const CBox& outer)
{
    return inner.m_vMin.x >= outer.m_vMin.x && inner.m_vMin.y >= outer.m_vMin.y && inner.m_vMin.z >= outer.m_vMin.z &&
           inner.m_vMax.x <= outer.m_vMax.x && inner.m_vMax.y <= outer.m_vMax.y && inner.m_vMax.z <= outer.m_vMax.z;
}

CCollisionQueryLists& Lists()
{
    if (!GetCollisionQueryLists())
        CreateCollisionQueryLists();
    return *GetCollisionQueryLists();
}

bool IsGone(CPhysicsObject* object)
{
    CGSObject* script = object->GetScriptObject();
    return script && script->IsDestroying();
}

// Resets the four lists and fills them for a query around box: the terrain's and the trees'
// triangles, and the candidate objects. A candidate that is the querying object itself, or no
// mesh object, is set to null; a mesh object of collision type 1 or 2 gives its triangles (and
// those of its attached subtree) and is set to null; the rest stay as cylinders.
void Gather(CCollisionQueryLists& lists, CPhysicsLevel* level, const CBox& box, const CVector3& scale, uint32_t word,
            CPhysicsObject* self)
{
    lists.m_aTriangles.Reset();
    lists.m_apObjects.Reset();
    lists.m_aObjectRanges.Reset();
    lists.m_aTreeRanges.Reset();
    CountCollisionGather();
    if (!level)
        return;
    const SBlockMoveSwitches& switches = BlockMoveSwitches();
    if (!(word & CPhysicsObject::IgnoreTerrain) && switches.m_bTerrain)
        level->GatherTerrainTriangles(lists.m_aTriangles, box, scale);
    if (!(word & CPhysicsObject::IgnoreTrees) && switches.m_bTrees)
        level->GatherTreeTriangles(lists, box, scale);
    if ((word & CPhysicsObject::IgnoreObjects) || !switches.m_bObjects)
        return;
    level->GatherObjects(lists.m_apObjects, box, CPhysicsObject::CandidateFlags);
    const int count = lists.m_apObjects.GetCount();
    for (int i = 0; i < count; ++i)
    {
        CPhysicsObject*& candidate = *lists.m_apObjects.GetAt(i);
        if (candidate == self || !candidate->IsObstacle())
        {
            candidate = nullptr;
            continue;
        }
        const uint32_t type = candidate->GetCollisionWord() & CPhysicsObject::CollisionTypeBits;
        if (type == 1 || type == 2)
        {
            candidate->CollectCollisionTriangles(CPhysicsObject::CandidateFlags, lists, box, scale);
            candidate = nullptr;
        }
    }
}

// The earliest contact of centre (world) moving by motion (world): the cylinders first, in world
// units, then the triangles in the ellipsoid's space. Ties keep the earlier candidate, so a
// cylinder wins over a triangle. Probes test every cylinder candidate; sweeps those with flag
// 0x20.
void FindContact(CCollisionQueryLists& lists, const CVector3& centre, const CVector3& motion, const SSweepShape& shape,
                 bool probe, SContact& hit)
{
    hit = SContact();
    const CCollisionShape mover = {shape.m_vOffset, shape.m_vRadii};
    const CVector3 against = motion.Scale(-1.0f);
    const int objects = lists.m_apObjects.GetCount();
    CPhysicsObject** entry = lists.m_apObjects.First();
    for (int i = 0; i < objects; ++i, entry = lists.m_apObjects.Next())
    {
        CPhysicsObject* candidate = *entry;
        if (!candidate || (!probe && !(candidate->GetFlags() & 0x20)) || IsGone(candidate))
            continue;
        const CCollisionShape* shapeOf = candidate->GetCollisionShape();
        if (!shapeOf)
            continue;
        // The mover stands at the step's start and the obstacle comes at it by -motion: the
        // normal points from the obstacle towards the mover, and the point lies on the
        // obstacle's side at the obstacle's centre height, already where the mover's surface
        // touches as the step begins. A contact at 0 is a mover that touches the obstacle as the
        // step begins (the last step ended on it) and moves into it; one that starts inside it
        // passes out.
        CVector3 point, normal;
        bool bOverlapping = false;
        const float t = SweepBoxAgainstBox(mover, centre, *shapeOf, candidate->GetWorldMatrix().GetPosition(), against,
                                           point, normal, &bOverlapping);
        if (t >= 0.0f && t < 1.0f && !bOverlapping && t < hit.m_fTime)
        {
            hit.m_fTime = t;
            hit.m_vNormal = normal;
            hit.m_vPoint = point;
            hit.m_vStart = point;
            hit.m_pObject = candidate;
            hit.m_iTriangle = -1;
        }
    }

    const CVector3 c = Times(centre, shape.m_vInverse);
    const CVector3 m = Times(motion, shape.m_vInverse);
    const float a2 = m.LengthSquared();
    const float length = std::sqrt(a2);
    const int triangles = lists.m_aTriangles.GetCount();
    CTriangle* triangle = lists.m_aTriangles.First();
    for (int i = 0; i < triangles; ++i, triangle = lists.m_aTriangles.Next())
    {
        CVector3& n = triangle->m_vNormal;
        if (n.LengthSquared() == 0.0f)
            continue;  // a triangle without area has no plane
        if (n.Dot(m) > 0.0f)
            n = n.Scale(-1.0f);
        const CVector3& a = triangle->m_avCorner[0];
        const float d = n.Dot(c.Subtract(a));
        CVector3 q;
        if (std::fabs(d) < 1.0f)
        {
            q = c.Subtract(n.Scale(d));  // the sphere already cuts the plane
        }
        else
        {
            const CVector3 p = c.Subtract(n);  // the sphere's point nearest the plane
            const float den = n.Dot(m);
            if (std::fabs(den) < 1e-7f)
                continue;
            const float s = n.Dot(a.Subtract(p)) / den;
            if (s < 0.0f)
                continue;
            q = p.Add(m.Scale(s));
        }
        if (!triangle->ContainsPoint(q))
        {
            CVector3 onEdge;
            triangle->ClosestPointOnEdges(onEdge, q);
            q = onEdge;
        }
        // The ray back from q along -motion against the sphere.
        const CVector3 qc = q.Subtract(c);
        const float b = -m.Dot(qc);
        const float cc = qc.LengthSquared() - 1.0f;
        const float disc = b * b - a2 * cc;
        float time = disc >= 0.0f ? (-b - std::sqrt(disc)) / a2 : GeometryMiss;
        if (!(length * time > -0.5f && time < 1.0f))
            continue;
        if (time < 0.0f)
            time = 0.0f;
        if (time < hit.m_fTime)
        {
            hit.m_fTime = time;
            hit.m_vPoint = q;
            hit.m_vNormal = n;
            hit.m_vStart = q.Subtract(m.Scale(time));
            hit.m_pObject = nullptr;
            hit.m_iTriangle = i;
        }
    }
}

// The owner of a triangle: the last object range that holds it, or none.
CPhysicsObject* OwnerOf(CCollisionQueryLists& lists, int triangle)
{
    CPhysicsObject* owner = nullptr;
    const int count = lists.m_aObjectRanges.GetCount();
    CCollisionOwnerRange* range = lists.m_aObjectRanges.First();
    for (int i = 0; i < count; ++i, range = lists.m_aObjectRanges.Next())
        if (range->m_iFirst <= triangle && triangle <= range->m_iLast)
            owner = static_cast<CPhysicsObject*>(const_cast<void*>(range->m_pOwner));
    return owner;
}

void SetOnGround(CPhysicsObject* mover, int32_t state)
{
    SMovementState& movement = mover->Movement();
    if (movement.m_iMovementState == state)
        return;
    movement.m_iMovementState = state;
    RaisePhysicsHandler(mover, HandlerOnChangeMovement, state);
}

void Bounce(CPhysicsObject* mover, const CVector3& n)
{
    SMovementState& movement = mover->Movement();
    const CVector3 v = movement.GetVelocity();
    movement.SetVelocity(v.Subtract(n.Scale(2.0f * v.Dot(n))));
}

// A cylinder hit; centre and motion in world units. true when the sweep goes on.
bool AnswerCylinder(const SContact& hit, CVector3& centre, CVector3& motion, CPhysicsObject* mover, uint32_t response,
                    CVector3* normalOut)
{
    const float t = hit.m_fTime;
    const CVector3& n = hit.m_vNormal;
    const CVector3 travel = motion.Scale(t);
    // World units on both sides: the direction from the mover's centre to where it touches.
    const CVector3 offset = hit.m_vStart.Subtract(centre);
    CPhysicsObject* other = hit.m_pObject;
    if (normalOut)
        *normalOut = n;
    if (other->GetCollisionWord() & CPhysicsObject::Trigger)
    {
        centre = centre.Add(travel).Subtract(n.Scale(BackOff));  // a little into it
        motion = motion.Scale(1.0f - t);
        NotifyCollision(mover, other, hit.m_vPoint, n, travel, offset);
        return true;
    }
    switch (response)
    {
    case CPhysicsObject::ActionStop:
        centre = centre.Add(travel).Add(n.Scale(BackOff));
        NotifyCollision(mover, other, hit.m_vPoint, n, travel, offset);
        return false;
    case CPhysicsObject::ActionSlide:
        centre = centre.Add(travel);
        NotifyCollision(mover, other, hit.m_vPoint, n, travel, offset);
        motion = AlongPlane(motion.Scale(1.0f - t), n);
        centre = centre.Add(n.Scale(BackOff));
        return true;
    case CPhysicsObject::ActionBounce:
        centre = centre.Add(travel).Add(n.Scale(BackOff));
        Bounce(mover, n);
        NotifyCollision(mover, other, hit.m_vPoint, n, travel, offset);
        return false;
    case CPhysicsObject::ActionWalk:
        centre = centre.Add(travel).Add(n.Scale(BackOff));
        SetOnGround(mover, 1);
        NotifyCollision(mover, other, hit.m_vPoint, n, travel, offset);
        return false;
    default:
        return false;
    }
}

// A triangle hit; centre and motion come in world units and go back in them. Back-offs are made
// in the ellipsoid's space along the gathered normal. true when the sweep goes on.
bool AnswerTriangle(CCollisionQueryLists& lists, const SContact& hit, CVector3& centre, CVector3& motion,
                    const SSweepShape& shape, CPhysicsObject* mover, uint32_t response, CVector3* normalOut)
{
    const CVector3& r = shape.m_vRadii;
    const CVector3& inverse = shape.m_vInverse;
    const float time = hit.m_fTime;
    const CVector3& n = hit.m_vNormal;
    CVector3 c = Times(centre, inverse);
    CVector3 m = Times(motion, inverse);
    const CVector3 travel = m.Scale(time);
    const CVector3 normal = Normalized(Times(n, inverse));
    // In world axes, the ellipsoid's outward normal where it touches.
    const CVector3 offset = Times(hit.m_vStart.Subtract(c), inverse);
    const CVector3 point = Times(hit.m_vPoint, r);
    const CVector3 worldTravel = Times(travel, r);
    if (normalOut)
        *normalOut = normal;
    CPhysicsObject* owner = OwnerOf(lists, hit.m_iTriangle);
    if (owner && (owner->GetCollisionWord() & CPhysicsObject::Trigger))
    {
        centre = Times(c.Add(travel).Add(n.Scale(BackOff)), r);
        motion = Times(m.Scale(1.0f - time), r);
        NotifyCollision(mover, owner, point, normal, worldTravel, offset);
        return true;
    }
    switch (response)
    {
    case CPhysicsObject::ActionStop:
        centre = Times(c.Add(travel).Add(n.Scale(BackOff)), r);
        NotifyCollision(mover, owner, point, normal, worldTravel, offset);
        return false;
    case CPhysicsObject::ActionSlide:
    {
        // Sliding raises no handler.
        c = c.Add(travel);
        const CVector3 slide = Normalized(c.Subtract(hit.m_vPoint));
        c = c.Add(slide.Scale(BackOff));
        m = AlongPlane(m.Scale(1.0f - time), slide);
        centre = Times(c, r);
        motion = Times(m, r);
        // Too steep to climb while the rest of the motion goes up: the sweep stops.
        return !(normal.y < mover->Movement().m_fCosMaxClimbAngle && motion.y > 0.0f);
    }
    case CPhysicsObject::ActionBounce:
        centre = Times(c.Add(travel).Add(n.Scale(BackOff)), r);
        Bounce(mover, n);
        NotifyCollision(mover, owner, point, normal, worldTravel, offset);
        return false;
    case CPhysicsObject::ActionWalk:
        centre = Times(c.Add(travel), r);
        centre.y += WalkProbe;
        SetOnGround(mover, 1);
        if (owner)
            NotifyCollision(mover, owner, point, normal, worldTravel, offset);
        return false;
    default:
        return false;
    }
}

// One step of a sweep on the ellipsoid's centre and the motion left (world units, both
// updated). true when the sweep goes on with the motion left.
bool SolveEllipsoidStep(CCollisionQueryLists& lists, CVector3& centre, CVector3& motion, const SSweepShape& shape,
                        CPhysicsObject* mover, CVector3* normalOut, bool& collided)
{
    const uint32_t response = mover->GetCollisionWord() & CPhysicsObject::CollisionActionBits;
    if (response == CPhysicsObject::ActionWalk)
        motion.y -= WalkProbe;
    if (motion.LengthSquared() < 1e-10f)
        return false;
    SContact hit;
    FindContact(lists, centre, motion, shape, false, hit);
    if (hit.m_fTime == NoContact)
    {
        centre = centre.Add(motion);
        if (response == CPhysicsObject::ActionWalk)
        {
            SetOnGround(mover, 0);
            centre.y += WalkProbe;
        }
        return false;
    }
    collided = true;
    return hit.m_pObject ? AnswerCylinder(hit, centre, motion, mover, response, normalOut)
                         : AnswerTriangle(lists, hit, centre, motion, shape, mover, response, normalOut);
}

void ReportStepCap(CPhysicsObject* mover, const CVector3& rest)
{
    if (g_bStepCapReported)
        return;
    g_bStepCapReported = true;
    CGSObject* script = mover ? mover->GetScriptObject() : nullptr;
    CrashLogPrintf("WARNING: [SweepCollision] a sweep of \"%s\" needed more than %d steps; the rest of its motion "
                   "(%f, %f, %f) is dropped (reported once)\n",
                   script ? script->GetName().c_str() : "", MaxSweepSteps, double(rest.x), double(rest.y),
                   double(rest.z));
}

// A probe step: the sweep's contact test without walk, handlers or triggers, always sliding.
bool ProbeSlideStep(CCollisionQueryLists& lists, CVector3& position, CVector3& motion, CVector3* normalOut,
                    bool& collided)
{
    if (motion.LengthSquared() < 1e-10f)
        return false;
    SContact hit;
    FindContact(lists, position, motion, g_ProbeShape, true, hit);
    if (hit.m_fTime == NoContact)
    {
        position = position.Add(motion);
        return false;
    }
    collided = true;
    const float t = hit.m_fTime;
    if (hit.m_pObject)
    {
        position = position.Add(motion.Scale(t));
        motion = AlongPlane(motion.Scale(1.0f - t), hit.m_vNormal);
        position = position.Add(hit.m_vNormal.Scale(BackOff));
        if (normalOut)
            *normalOut = hit.m_vNormal;
        return true;
    }
    const CVector3& r = g_ProbeShape.m_vRadii;
    const CVector3& inverse = g_ProbeShape.m_vInverse;
    CVector3 p = Times(position, inverse);
    CVector3 m = Times(motion, inverse);
    p = p.Add(m.Scale(t));
    const CVector3 slide = Normalized(p.Subtract(hit.m_vPoint));
    p = p.Add(slide.Scale(ProbeBackOff));
    m = AlongPlane(m.Scale(1.0f - t), slide);
    position = Times(p, r);
    motion = Times(m, r).Scale(0.7f);
    if (normalOut)
        *normalOut = Normalized(Times(hit.m_vNormal, inverse));
    return true;
}
}  // namespace

void ResetSweepStepReport()
{
    g_bStepCapReported = false;
}

bool SweepCollision(CVector3& position, const CVector3& motion, const CCollisionShape* shape, CPhysicsObject* mover,
                    CVector3* normalOut)
{
    CPhysicsLevel* level = mover ? mover->GetPhysicsLevel() : nullptr;
    SSweepShape sweepShape;
    if (!level || !MakeSweepShape(shape, sweepShape))
    {
        position = position.Add(motion);
        return false;
    }
    // Handlers may delete objects, the mover included: nothing is freed before the sweep ends.
    CDeferredDeleteScope deferDeletes;
    CCollisionQueryLists& lists = Lists();
    CVector3 centre = position.Add(sweepShape.m_vOffset);
    CBox query = SweptBox(centre, sweepShape.m_vRadii.Scale(GatherMargin), motion);
    CVector3 rest = motion;
    bool collided = false;
    Gather(lists, level, query, sweepShape.m_vInverse, mover->GetCollisionWord(), mover);
    uint32_t gathered = GetCollisionGatherCount();
    for (int step = 0;; ++step)
    {
        if (step == MaxSweepSteps)
        {
            ReportStepCap(mover, rest);
            break;
        }
        if (!SolveEllipsoidStep(lists, centre, rest, sweepShape, mover, normalOut, collided) || IsGone(mover))
            break;
        // One gathering serves while the rest of the motion stays inside the query box and no
        // handler's own query has refilled the lists.
        const CBox next = SweptBox(centre, sweepShape.m_vRadii, rest);
        const bool inside = Inside(next, query);
        if (inside && GetCollisionGatherCount() == gathered)
            continue;
        if (!inside)
            query = next;
        Gather(lists, level, query, sweepShape.m_vInverse, mover->GetCollisionWord(), mover);
        gathered = GetCollisionGatherCount();
    }
    position = centre.Subtract(sweepShape.m_vOffset);
    return collided;
}

void PrepareProbe(CPhysicsLevel* level, const CBox& box, float radius, CPhysicsObject* self)
{
    const float r = radius > 0.0f && std::isfinite(1.0f / radius) ? radius : 1.0f;
    g_ProbeShape = {{0.0f, 0.0f, 0.0f}, {r, r, r}, {1.0f / r, 1.0f / r, 1.0f / r}};
    Gather(Lists(), level, box, g_ProbeShape.m_vInverse, 0, self);
}

bool ProbeSlide(CVector3& position, const CVector3& motion, CVector3* normalOut)
{
    CCollisionQueryLists& lists = Lists();
    CVector3 rest = motion;
    if (rest.LengthSquared() > ProbeReach * ProbeReach)
        rest = Normalized(rest).Scale(ProbeReach);
    bool collided = false;
    for (int step = 0; ProbeSlideStep(lists, position, rest, normalOut, collided); ++step)
        if (step + 1 == MaxSweepSteps)
        {
            ReportStepCap(nullptr, rest);
            break;
        }
    return collided;
}
