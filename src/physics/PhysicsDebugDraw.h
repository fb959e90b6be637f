#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

// What the debug drawings of physics draw with: lines and points in world units under the
// current camera, one colour a call (r, g, b, a), untextured. Physics draws nothing by itself
// (OpenGL is the renderer's): the renderer fills this in (render/Render.h,
// GetPhysicsDebugDraw), and the world's level draws while the switch below is on.
class CPhysicsDebugDraw
{
public:
    virtual ~CPhysicsDebugDraw() = default;

    // Lines of pointCount points taken in pairs, width pixels wide.
    virtual void DrawLines(const CVector3* points, int pointCount, const float colour[4], float width) = 0;
    // Points of size pixels.
    virtual void DrawPoints(const CVector3* points, int pointCount, const float colour[4], float size) = 0;

    // The twelve edges of a box given in the frame of world, as lines of one pixel.
    void DrawBoxEdges(const CBox& box, const CMatrix4& world, const float colour[4]);
};

// The engine-wide switch of the ragdolls' and vehicles' debug drawings (the console's
// "PhysicsVisualisation").
bool& PhysicsDebugDrawingOn();

namespace PhysicsColours
{
inline constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr float Red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float Green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr float Blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
}  // namespace PhysicsColours
