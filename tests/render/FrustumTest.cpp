/*
 * Checks the view volume's geometry, its culling tests, the mirrored camera and the light list
 * through one table of named measurements. Small helpers build boxes, matrices and cameras; each
 * case computes a single float from them, and one loop at the end compares it with the expected
 * value. The culling tests answer 1 for inside, 2 for outside and 3 for crossing the boundary, and
 * those codes are compared as floats like the rest. A volume changed by SetFrustum needs Update
 * before its view-projection matrix follows.
 */
#include "core/MathDispatch.h"
#include "render/LightList.h"
#include "render/ViewFrustum.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Takes the smallest corner first, then the largest.
CBox Box(CVector3 min, CVector3 max)
{
    CBox box;
    box.SetFromCorners(min, max);
    return box;
}

// The dispatched function writes its result through the first pointer, so the matrix needs no
// value beforehand.
CMatrix4 Translation(float x, float y, float z)
{
    CMatrix4 m;
    CMathDispatch::Translation(&m, x, y, z);
    return m;
}

CMatrix4 Scale(float s)
{
    CMatrix4 m;
    CMathDispatch::Scale(&m, s, s, s);
    return m;
}

// A camera at (0, 0, 10) looking down -z, as a level's camera is placed: the direction row is
// the opposite of the viewing direction.
CViewFrustum PlacedCamera()
{
    CViewFrustum frustum;
    // The arguments are the direction row, the up vector and the eye. With the row at +z the
    // camera sees towards -z, so the origin lies 10 ahead of it and a point at z = 20 lies behind.
    frustum.LookAt({0, 0, 1}, {0, 1, 0}, {0, 0, 10});
    return frustum;
}

// An asymmetric volume: x from 0 to 0.2 at the near plane.
CViewFrustum OffCentreCamera()
{
    CViewFrustum frustum;
    // The edges grow with distance: at z = -10 the volume spans x from 0 to 2, so a small sphere
    // at x = 1 is inside and one at x = -1 is outside. A symmetric volume of the same width would
    // reach from -1 to 1 there and put both spheres on its border.
    frustum.SetFrustum(0.0f, 0.2f, -0.1f, 0.1f, 1.0f, 100.0f);
    frustum.Update();
    return frustum;
}

// A camera 5 above the water plane y = 0 looking at the horizon, then mirrored in it.
CViewFrustum MirroredCamera()
{
    CViewFrustum frustum;
    frustum.LookAt({0, 0, 1}, {0, 1, 0}, {0, 5, 0});
    // The plane is given as a normal and d, here y = 0 with the normal up. Mirroring then takes
    // the eye from y = 5 to y = -5.
    frustum.SetReflectionPlane(0, 1, 0, 0);
    frustum.EnableMirror();
    return frustum;
}

// One row of the table. The measurement is a function, so its objects are built only when the loop
// reaches the row, and whatever it finds, a flag, a count or a code, is turned into a float so
// that all rows share one comparison.
struct SCase
{
    const char* m_sName;
    std::function<float()> m_Measure;
    float m_fExpected;
};

TEST(FrustumReflectionAndLightTest, CasesAsOneTable)
{
    // The cases capture this volume by reference, so it has to live until the loop has run them.
    // It stays as constructed: 0.12 by 0.09 in half-size at z = -1, which makes 42 by 31.5 at z =
    // -350.
    const CViewFrustum standard;
    const std::vector<SCase> cases = {
        // The default volume: near rectangle at z = -1, far one 350 times larger at z = -350.
        {"near top-left x", [&] { return standard.GetCorner(0).x; }, -0.12f},
        {"near top-left y", [&] { return standard.GetCorner(0).y; }, 0.09f},
        {"near z", [&] { return standard.GetCorner(2).z; }, -1.0f},
        {"far bottom-right x", [&] { return standard.GetCorner(6).x; }, 0.12f * 350.0f},
        {"far bottom-right y", [&] { return standard.GetCorner(6).y; }, -0.09f * 350.0f},
        {"far z", [&] { return standard.GetCorner(4).z; }, -350.0f},
        {"world box minimum z", [&] { return standard.GetBox().m_vMin.z; }, -350.0f},
        {"world box maximum y", [&] { return standard.GetBox().m_vMax.y; }, 0.09f * 350.0f},

        // Spheres against the default volume, only 0.9 high at z = -10.
        {"sphere inside", [&] { return float(FrustumTestSphere(standard, {0, 0, -10}, 0.5f)); }, 1},
        {"sphere touching the top", [&] { return float(FrustumTestSphere(standard, {0, 0, -10}, 1.0f)); }, 3},
        {"sphere behind", [&] { return float(FrustumTestSphere(standard, {0, 0, 10}, 1.0f)); }, 2},
        {"sphere on the far plane", [&] { return float(FrustumTestSphere(standard, {0, 0, -350}, 5.0f)); }, 3},
        {"sphere beyond the far plane", [&] { return float(FrustumTestSphere(standard, {0, 0, -400}, 5.0f)); }, 2},
        {"sphere moved and grown by a matrix",
         [&] {
             // The product scales first and moves second: the sphere stays centred at z = -10 and
             // its radius grows from 0.5 to 1, more than the half-height of 0.9, so it crosses. In
             // the other order the centre would land at z = -20, where the half-height is 1.8, and
             // the answer would be inside.
             CMatrix4 m;
             const CMatrix4 t = Translation(0, 0, -10), s = Scale(2);
             CMathDispatch::Multiply(&m, &t, &s);
             return float(FrustumTestSphere(standard, m, {0, 0, 0}, {0.5f, 0, 0}));
         },
         3},

        // Boxes and rectangles.
        {"box inside", [&] { return float(FrustumTestBox(standard, Box({-0.1f, -0.1f, -5}, {0.1f, 0.1f, -4}))); }, 1},
        {"box around the whole volume",
         [&] { return float(FrustumTestBox(standard, Box({-1000, -1000, -1000}, {1000, 1000, 1000}))); }, 3},
        {"box to the right", [&] { return float(FrustumTestBox(standard, Box({50, -1, -20}, {60, 1, -10}))); }, 2},
        {"quad ahead", [&] { return float(FrustumTestQuad(standard, -0.1f, 0.1f, -10, -9, 0)); }, 1},
        {"quad below the view", [&] { return float(FrustumTestQuad(standard, -0.1f, 0.1f, -10, -9, -5)); }, 2},
        {"quad under the camera", [&] { return float(FrustumTestQuad(standard, -100, 100, -100, 100, 0)); }, 3},
        {"oriented box inside",
         [&] { return float(FrustumTestOrientedBox(standard, Translation(0, 0, -10), Box({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}))); },
         1},
        {"oriented box moved behind",
         [&] { return float(FrustumTestOrientedBox(standard, Translation(0, 0, 20), Box({-1, -1, -1}, {1, 1, 1}))); }, 2},
        {"oriented box across the side",
         [&] { return float(FrustumTestOrientedBox(standard, Translation(1.2f, 0, -10), Box({-0.5f, -0.1f, -0.1f}, {0.5f, 0.1f, 0.1f}))); },
         3},

        // A placed camera carries its volume along.
        {"placed camera sees the origin", [&] { return float(FrustumTestSphere(PlacedCamera(), {0, 0, 0}, 0.5f)); }, 1},
        {"placed camera does not see behind it", [&] { return float(FrustumTestSphere(PlacedCamera(), {0, 0, 20}, 0.5f)); }, 2},
        {"a view matrix gives the inverse world",
         [&] {
             CViewFrustum frustum;
             // The flag says that the matrix given is a view matrix, so the world matrix has to be
             // its inverse. Element 14 is the z translation, which must come back as the eye's 10.
             frustum.SetMatrix(PlacedCamera().GetViewMatrix(), true);
             return frustum.GetWorldMatrix()[14];
         },
         10},
        // Each side plane comes from its own edge, so an off-centre volume culls right.
        {"off-centre volume sees right of centre", [&] { return float(FrustumTestSphere(OffCentreCamera(), {1, 0, -10}, 0.1f)); }, 1},
        {"off-centre volume does not see left", [&] { return float(FrustumTestSphere(OffCentreCamera(), {-1, 0, -10}, 0.1f)); }, 2},

        // SetFrustum alone leaves the view-projection matrix until Update.
        {"view-projection waits for Update",
         [&] {
             CViewFrustum frustum;
             // With near 1 and a half-width of 0.12 this element starts near 1 / 0.12 = 8.33; the
             // half-width of 1 set below makes it exactly 1, so an old value cannot pass for a new
             // one.
             const float before = frustum.GetViewProjectionMatrix()[0];
             frustum.SetFrustum(-1, 1, -1, 1, 1, 100);
             const float stale = frustum.GetViewProjectionMatrix()[0];
             frustum.Update();
             // Two conditions share one result: the element was unchanged before Update and is 1
             // after it. If either fails the case yields 0.
             return float(stale == before && frustum.GetViewProjectionMatrix()[0] == 1.0f);
         },
         1},

        // Reflection in y = 0: y negated, clip plane one unit below.
        {"reflection keeps x", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetReflectionMatrix()[0]; }, 1},
        {"reflection negates y", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetReflectionMatrix()[5]; }, -1},
        {"reflection keeps z", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetReflectionMatrix()[10]; }, 1},
        {"reflection does not move", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetReflectionMatrix()[13]; }, 0},
        {"clip plane d", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetClipPlane()[3]; }, 1},
        {"clip plane normal y", [&] { CViewFrustum f; f.SetReflectionPlane(0, 1, 0, 0); return f.GetClipPlane()[1]; }, 1},
        {"reflection in y = 2 moves a point at 5 to -1",
         [&] {
             CViewFrustum f;
             // The plane equation is y + d = 0, so d = -2 puts the plane at y = 2. A point at y =
             // 5 is 3 above it and lands 3 below, at 2 - 3 = -1.
             f.SetReflectionPlane(0, 1, 0, -2);
             CVector3 p {3, 5, 7}, out;
             CMathDispatch::TransformPoint(&out, &f.GetReflectionMatrix(), &p);
             return out.y;
         },
         -1},
        {"mirrored camera sits below the water", [&] { return MirroredCamera().GetCurrentWorldMatrix()[13]; }, -5},
        {"mirrored camera keeps its own matrix", [&] { return MirroredCamera().GetWorldMatrix()[13]; }, 5},
        {"mirrored camera sees what lies under it",
         [&] { return float(FrustumTestSphere(MirroredCamera(), {0, -5, -20}, 0.5f)); }, 1},
        {"mirror off again",
         [&] {
             // Mirroring changes the current world matrix and leaves the camera's own one alone,
             // so switching it off brings the height back from -5 to 5.
             CViewFrustum f = MirroredCamera();
             f.DisableMirror();
             return f.GetCurrentWorldMatrix()[13];
         },
         5},

        // The light list.
        {"empty list has no light 0", [&] { CLightList l; return float(l.GetLight(0) != nullptr); }, 0},
        {"default light is directional", [&] { CLightList l; return l.GetDefaultLight().w; }, 0},
        {"setting light 0 makes one light", [&] { CLightList l; l.SetLight(0, {1, 2, 3}, {1, 0, 0}, false); return float(l.GetCount()); }, 1},
        {"a positional light has w 1", [&] { CLightList l; l.SetLight(0, {1, 2, 3}, {1, 0, 0}, false); return l.GetLight(0)->w; }, 1},
        {"setting light 5 makes six", [&] { CLightList l; l.SetLight(5, {1, 2, 3}, {1, 0, 0}, true); return float(l.GetCount()); }, 6},
        {"lights skipped over are zero", [&] { CLightList l; l.SetLight(5, {1, 2, 3}, {1, 0, 0}, true); return l.GetLight(2)->r; }, 0},
        {"a negative index does nothing", [&] { CLightList l; l.SetLight(-1, {1, 2, 3}, {1, 0, 0}, true); return float(l.GetCount()); }, 0},
        {"adding answers the count",
         [&] {
             CLightList l;
             l.AddLight({0, 1, 0}, {1, 1, 1}, true);
             // This overload takes the four position components directly, w included, and answers
             // the count with the new light in it, here 2.
             return float(l.AddLight(1, 2, 3, 1, {0.5f, 0.5f, 0.5f}));
         },
         2},
        {"the list grows past 128",
         [&] {
             CLightList l;
             // Each light's x is its own index, so reading 299 back shows that the last entry is
             // in its place after the list has grown.
             for (int i = 0; i < 300; ++i)
                 l.AddLight(float(i), 0, 0, 1, {1, 1, 1});
             return l.GetLight(299)->x;
         },
         299},
        {"clearing empties the list",
         [&] {
             CLightList l;
             l.AddLight({0, 1, 0}, {1, 1, 1}, true);
             l.Clear();
             return float(l.GetCount());
         },
         0},
    };
    // A failed case does not stop the others, and the name tells which row it was. The tolerance
    // absorbs rounding in the geometry but is far too small to confuse two codes or counts.
    for (const SCase& test : cases)
        EXPECT_NEAR(test.m_Measure(), test.m_fExpected, 1e-3f) << test.m_sName;
}

} // namespace
