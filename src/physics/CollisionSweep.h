#pragma once

#include "core/Box.h"
#include "core/Vector3.h"

class CPhysicsLevel;
class CPhysicsObject;

// The ellipsoid collision sweep. A mover is an axis-aligned ellipsoid (its collision shape:
// centre offset and radii) swept along a motion against the terrain's and the trees' triangles
// and the objects of its level (mesh triangles, or upright cylinders). Everything is tested in
// the ellipsoid's space, where the mover is a unit sphere. Each contact is answered by the
// mover's response (stop, slide, bounce or walk, collision word bits 4-7), the handlers both
// objects chose are raised, and the rest of the motion is swept on.
//
// The sweep and the probes gather into the process-wide collision query lists. A Java handler
// may run a query of its own: the sweep then gathers again before its next step. Objects Java
// deletes meanwhile are freed when the sweep is over.

// Process-wide switches of every sweep and probe: false keeps that kind of obstacle out of all
// of them (GameObject.TerrainBlocksMove, TreesBlockMove, ObjectsBlockMove). All on at start.
struct SBlockMoveSwitches
{
    bool m_bTerrain = true;
    bool m_bTrees = true;
    bool m_bObjects = true;
};

inline SBlockMoveSwitches& BlockMoveSwitches()
{
    static SBlockMoveSwitches switches;
    return switches;
}

// The most steps one sweep or probe takes; the rest of a motion that needs more is dropped
// (once per run the log says so).
inline constexpr int MaxSweepSteps = 100;
// Lets the next sweep that needs more steps say so again (the report is once per run).
void ResetSweepStepReport();

// Moves position (the mover's world position, not the ellipsoid's centre) along motion against
// the mover's level. normalOut, when given, receives the world unit normal of the last contact.
// true when anything was hit. No level or no usable shape (radii not all positive): position +=
// motion and false.
bool SweepCollision(CVector3& position, const CVector3& motion, const CCollisionShape* shape, CPhysicsObject* mover,
                    CVector3* normalOut);

// Gathers the query lists for probes of the radius around box (world) in the level, leaving self
// out; the three block-move switches apply.
void PrepareProbe(CPhysicsLevel* level, const CBox& box, float radius, CPhysicsObject* self);
// Moves position as a probe sphere of the prepared radius along motion (at most 100 units),
// always sliding, raising nothing; true when anything was hit. normalOut (may be null) receives
// the world normal of the last contact.
bool ProbeSlide(CVector3& position, const CVector3& motion, CVector3* normalOut);
