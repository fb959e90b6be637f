/*
 * Expands a box into line pairs for the renderer's DrawLines, and holds the switch for the
 * drawings.
 */
#include "physics/PhysicsDebugDraw.h"

#include "physics/PhysicsMath.h"

void CPhysicsDebugDraw::DrawBoxEdges(const CBox& box, const CMatrix4& world, const float colour[4])
{
    const CVector3& lo = box.m_vMin;
    const CVector3& hi = box.m_vMax;
    // Corner k has the maximum along x for bit 0, y for bit 1, z for bit 2.
    CVector3 corners[8];
    for (int k = 0; k < 8; ++k)
        corners[k] = PhysicsMath::TransformPoint(
            world, {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    // Each pair differs in exactly one bit of the corner index: four edges along x, then y, then
    // z.
    static constexpr int Edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CVector3 points[24];
    for (int e = 0; e < 12; ++e)
    {
        points[2 * e] = corners[Edges[e][0]];
        points[2 * e + 1] = corners[Edges[e][1]];
    }
    DrawLines(points, 24, colour, 1.0f);
}

bool& PhysicsDebugDrawingOn()
{
    // Returned by reference, so callers both read and set it.
    static bool on = false;
    return on;
}
