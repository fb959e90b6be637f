// Segment traces through a level: terrain, grid objects and trees, nearest hit first.
#include "world/Level.h"

#include "core/MathDispatch.h"
#include "landscape/Landscape.h"
#include "world/ControlObject.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>

// Each tester takes the segment's end by reference and pulls it in to its own hit, so the next one
// searches only what is left, and the last tester to report a hit has the nearest one. The
// combined traces run their testers in a fixed order and return the latest hit's kind.
// TraceSegment wraps them for physics, turning the moved end into a fraction.
int CLevel::TraceTerrain(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    return m_pTerrain && m_pTerrain->TraceSegment(start, end, record) ? TraceHitTerrain : TraceHitNothing;
}

int CLevel::TraceTrees(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    return m_pTrees && m_pTrees->TraceSegment(start, end, record) ? TraceHitTrees : TraceHitNothing;
}

int CLevel::TraceObjects(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    // Callers without a record still learn whether an object was hit.
    static CTraceRecord scratch;
    CTraceRecord& trace = record ? *record : scratch;
    // The corners are sorted per axis because a segment may run backwards: x from 5 to 2 gives a
    // box from 2 to 5.
    const CBox box = {{std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z)},
                      {std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z)}};
    const uint32_t mask = trace.m_uFlagMask | CControlObject::FlagCollidable | CControlObject::FlagTraceable;
    CPooledList<CControlObject> found(WorldNodePool());
    m_Grid.QueryBoxFlags(found, box, mask, false);
    // The return value rests on this pointer alone, so a hit left by an earlier trace with the
    // same record must go first.
    trace.m_pHitObject = nullptr;
    for (CControlObject* object : found)
        if (object != trace.m_pExcluded)
            CControlObject::TraceSubtree(object, mask, start, end, &trace, true);
    // Done once after the walk, and only for an object hit, so a normal from an earlier terrain
    // hit is left alone.
    if ((trace.m_iOptions & CTraceRecord::WantNormal) && trace.m_pHitObject)
        CMathDispatch::Normalize(&trace.m_vNormal, &trace.m_vNormal);
    return trace.m_pHitObject ? TraceHitObject : TraceHitNothing;
}

bool CLevel::TraceLandscapeObjects(const CVector3& start, CVector3& end)
{
    return TraceObjects(start, end, nullptr) == TraceHitObject;
}

int CLevel::TraceAll(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    const int terrain = TraceTerrain(start, end, record);
    const int objects = TraceObjects(start, end, record);
    const int trees = TraceTrees(start, end, record);
    // Tested in reverse order of the calls: with terrain hit at 40, an object at 25 and no tree,
    // the object is returned.
    return trees ? trees : objects ? objects : terrain;
}

bool CLevel::TraceSegment(const CVector3& start, const CVector3& end, CPhysicsObject* excluded, CVector3& normal,
                          float& fraction, SPhysicsHit* what)
{
    CTraceRecord record;
    record.m_iOptions = CTraceRecord::WantNormal | CTraceRecord::WantParameter;
    // Every physics object of a level is one of its control objects.
    record.m_pExcluded = static_cast<CControlObject*>(excluded);
    // A copy, since the trace moves it and the full length is still needed below.
    CVector3 hit = end;
    const int kind = TraceAll(start, hit, &record);
    if (kind == TraceHitNothing)
        return false;
    // Each tester shortens the segment to its hit, so the fraction is measured on the whole one.
    const float whole = end.Subtract(start).LengthSquared();
    normal = record.m_vNormal;
    // One root serves both lengths: a hit 4 along a segment of 10 gives 16 / 100, so 0.4. A
    // segment without length gives 0 instead of dividing by zero.
    fraction = whole > 0.0f ? std::sqrt(hit.Subtract(start).LengthSquared() / whole) : 0.0f;
    if (what)
    {
        what->m_eKind = kind == TraceHitObject  ? SPhysicsHit::Object
                        : kind == TraceHitTrees ? SPhysicsHit::Tree
                                                : SPhysicsHit::Terrain;
        // The record may still name an object when a nearer tree was hit after it, so the kind
        // decides.
        what->m_pObject = kind == TraceHitObject ? record.m_pHitObject : nullptr;
    }
    return true;
}

int CLevel::TraceTerrainObjects(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    const int terrain = TraceTerrain(start, end, record);
    const int objects = TraceObjects(start, end, record);
    return objects ? objects : terrain;
}

// TraceObjects, which clears the record's hit object, is not called here: go by the returned kind.
int CLevel::TraceTerrainTrees(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    const int terrain = TraceTerrain(start, end, record);
    const int trees = TraceTrees(start, end, record);
    return trees ? trees : terrain;
}

int CLevel::TraceObjectsTrees(const CVector3& start, CVector3& end, CTraceRecord* record)
{
    const int objects = TraceObjects(start, end, record);
    const int trees = TraceTrees(start, end, record);
    return trees ? trees : objects;
}
