/*
 * Checks the geometry helpers, the blending and environment mapping helpers and the string pool
 * against values worked out by hand. The larger tests are tables: each row has a name that is
 * added to a failure, and a loop feeds the rows to one function. Results along a ray, segment or
 * sweep are fractions of the given motion, and GeometryMiss stands for no contact in the ray and
 * sweep tests. Values with an exact binary form are compared exactly, the others within a small
 * tolerance.
 */
#include "MathTestSupport.h"

#include "core/Blend.h"
#include "core/InternString.h"

#include <string>

namespace
{

// Corners (0, 0, 0), (1, 0, 0), (0, 1, 0): edge1 × edge2 points along +z.
CTriangle UnitTriangle(const CVector3& normal)
{
    // The normal is given apart from the corners, so a test can turn it against their winding.
    return {{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, normal};
}

// The result is the multiple of the direction that reaches the plane, not a length: one unit away
// with a direction of length 4 gives 0.25.
TEST(GeometryTest, RayHitsATriangleOnlyFromItsFront)
{
    const CTriangle triangle = UnitTriangle({0.0f, 0.0f, 1.0f});
    struct SCase
    {
        const char* sName;
        CVector3 vOrigin, vDir;
        float fExpected;
    };
    // A triangle behind the origin gives a negative multiple, -1, and not GeometryMiss, so a
    // caller that looks forward has to check the sign as well. A ray through a corner counts as a
    // hit.
    const SCase cases[] = {
        {"from the front", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, -1.0f}, 1.0f},
        {"longer direction", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, -4.0f}, 0.25f},
        {"behind the origin", {0.25f, 0.25f, -1.0f}, {0.0f, 0.0f, -1.0f}, -1.0f},
        {"from the back", {0.25f, 0.25f, -1.0f}, {0.0f, 0.0f, 1.0f}, GeometryMiss},
        {"beside it", {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, GeometryMiss},
        {"parallel", {0.25f, 0.25f, 1.0f}, {1.0f, 0.0f, 0.0f}, GeometryMiss},
        {"on a corner", {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, -1.0f}, 2.0f},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(triangle.RayTriangle(c.vOrigin, c.vDir), c.fExpected) << c.sName;

    // The plane test takes either side, and misses only parallel rays.
    EXPECT_EQ(triangle.RayPlane({0.25f, 0.25f, -1.0f}, {0.0f, 0.0f, 2.0f}), 0.5f);
    EXPECT_EQ(triangle.RayPlane({0.25f, 0.25f, -1.0f}, {1.0f, 0.0f, 0.0f}), GeometryMiss);
    EXPECT_EQ(triangle.DistanceToPlane({5.0f, 5.0f, 3.0f}), 3.0f);
    // The second argument is a point of the plane and the third its normal: a height of 3 over a
    // plane at 1 leaves 2.
    EXPECT_EQ(PointPlaneDistance({5.0f, 5.0f, 3.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}), 2.0f);
    const CTriangle raised = {{{0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 2.0f}, {0.0f, 1.0f, 2.0f}}, {0.0f, 0.0f, 1.0f}};
    // The constant is minus the dot product of the normal and a corner, so a plane at z = 2 facing
    // up has -2.
    EXPECT_EQ(raised.PlaneConstant(), -2.0f);
}

// A point is inside when its three edge tests agree, either all positive or all not positive.
// Turning the normal round flips the signs, but a zero stays "not positive", so a point on an edge
// belongs to one facing and not to the other.
TEST(GeometryTest, APointOnAnEdgeCountsAsNotPositiveForThatEdge)
{
    const CTriangle up = UnitTriangle({0.0f, 0.0f, 1.0f});     // inside: all three not positive
    const CTriangle down = UnitTriangle({0.0f, 0.0f, -1.0f});  // inside: all three positive
    EXPECT_TRUE(up.ContainsPoint({0.25f, 0.25f, 0.0f}));
    EXPECT_TRUE(down.ContainsPoint({0.25f, 0.25f, 0.0f}));
    EXPECT_FALSE(up.ContainsPoint({1.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(down.ContainsPoint({-0.1f, 0.5f, 0.0f}));

    // On the first edge that edge's test is 0. It agrees with the two negative ones for the
    // triangle facing up and disagrees with the two positive ones for the one facing down.
    EXPECT_TRUE(up.ContainsPoint({0.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(down.ContainsPoint({0.5f, 0.0f, 0.0f}));
}

TEST(GeometryTest, ClosestPointOnEdgesPrefersTheLaterEdgeOnATie)
{
    const CTriangle triangle = {{{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}, {0.0f, 0.0f, 1.0f}};
    CVector3 out;
    // Both legs are 0.5 away and the slanted edge about 0.71. The answer on the y axis shows that
    // a tie goes to the later edge.
    triangle.ClosestPointOnEdges(out, {0.5f, 0.5f, 0.0f});  // edges 0 and 2 equally near
    EXPECT_TRUE(VectorsNear(out, {0.0f, 0.5f, 0.0f}, 0.0f));
    triangle.ClosestPointOnEdges(out, {1.5f, 1.5f, 1.0f});
    EXPECT_TRUE(VectorsNear(out, {1.0f, 1.0f, 0.0f}, 0.0f));
    // The nearest point of the edge's endless line lies beyond the corner, so the position along
    // the edge has to be limited to its ends.
    triangle.ClosestPointOnEdges(out, {3.0f, -1.0f, 0.0f});  // past a corner: the corner
    EXPECT_TRUE(VectorsNear(out, {2.0f, 0.0f, 0.0f}, 0.0f));

    // A zero-length edge stands for its corner instead of giving NaN.
    const CTriangle degenerate = {{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, {0.0f, 0.0f, 1.0f}};
    // The first two corners coincide, so projecting on that edge would divide by a squared length
    // of 0.
    degenerate.ClosestPointOnEdges(out, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(VectorsNear(out, {0.0f, 0.0f, 0.0f}, 0.0f));
}

TEST(GeometryTest, BoxSegmentTestReportsTheFaceCrossedFirst)
{
    CBox box;
    // The second argument holds half sizes, so 1 around a centre of 1 spans 0 to 2.
    box.FromPointExtents({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});  // 0..2 on every axis
    struct SCase
    {
        const char* sName;
        CVector3 vStart, vEnd;
        bool bHit;
        float fFraction;
        CVector3 vNormal, vHit;
    };
    // In "passing a corner" the segment reaches x = 0 at 0.4, where y is already 2.5, so no face
    // is touched within its bounds. A segment wholly inside crosses no face and counts as a miss,
    // while one that ends exactly on a face is a hit at 1.
    const SCase cases[] = {
        {"through min z", {1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, true, 0.5f, {0, 0, -1}, {1.0f, 1.0f, 0.0f}},
        {"through max y", {0.5f, 4.0f, 1.5f}, {0.5f, 1.0f, 1.5f}, true, 2.0f / 3.0f, {0, 1, 0}, {0.5f, 2.0f, 1.5f}},
        // Enters through min y at 1/3, leaves through max x at 0.6: the entry is the hit.
        {"min y in, max x out", {0.5f, -1.0f, 1.0f}, {3.0f, 2.0f, 1.0f}, true, 1.0f / 3.0f, {0, -1, 0},
         {0.5f + 2.5f / 3.0f, 0.0f, 1.0f}},
        // From the far side of each axis the near face, never the far one behind it.
        {"from +x", {5.0f, 1.0f, 1.0f}, {-3.0f, 1.0f, 1.0f}, true, 3.0f / 8.0f, {1, 0, 0}, {2.0f, 1.0f, 1.0f}},
        {"from +y", {1.0f, 5.0f, 1.0f}, {1.0f, -3.0f, 1.0f}, true, 3.0f / 8.0f, {0, 1, 0}, {1.0f, 2.0f, 1.0f}},
        {"from +z", {1.0f, 1.0f, 5.0f}, {1.0f, 1.0f, -3.0f}, true, 3.0f / 8.0f, {0, 0, 1}, {1.0f, 1.0f, 2.0f}},
        {"from -z", {1.0f, 1.0f, -3.0f}, {1.0f, 1.0f, 5.0f}, true, 3.0f / 8.0f, {0, 0, -1}, {1.0f, 1.0f, 0.0f}},
        // Starting inside: the face it leaves through.
        {"leaving", {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 5.0f}, true, 0.25f, {0, 0, 1}, {1.0f, 1.0f, 2.0f}},
        {"wholly inside", {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, false, 0, {}, {}},
        {"both ends below min x", {-1.0f, 0.0f, 0.0f}, {-0.5f, 5.0f, 5.0f}, false, 0, {}, {}},
        {"passing a corner", {-1.0f, 1.5f, 1.0f}, {1.5f, 4.0f, 1.0f}, false, 0, {}, {}},
        {"ending on the face", {1.0f, 1.0f, 3.0f}, {1.0f, 1.0f, 2.0f}, true, 1.0f, {0, 0, 1}, {1.0f, 1.0f, 2.0f}},
    };
    for (const SCase& c : cases)
    {
        // The end point is both input and output: a hit replaces it with the point of contact, so
        // each row works on a copy. The 9s are values no row expects, so an output left unwritten
        // shows up.
        CVector3 end = c.vEnd, normal = {9, 9, 9};
        float fraction = -9.0f;
        // Asserted, because the outputs checked below mean something only when hit and miss agree
        // with the row.
        ASSERT_EQ(box.IntersectSegment(c.vStart, end, &normal, &fraction), c.bHit) << c.sName;
        if (!c.bHit)
        {
            EXPECT_TRUE(VectorsNear(end, c.vEnd, 0.0f)) << c.sName;  // untouched on a miss
            continue;
        }
        EXPECT_NEAR(fraction, c.fFraction, 1e-6f) << c.sName;
        EXPECT_TRUE(VectorsNear(normal, c.vNormal, 0.0f)) << c.sName;
        EXPECT_TRUE(VectorsNear(end, c.vHit, 1e-6f)) << c.sName;
    }
    CVector3 end = {1.0f, 1.0f, 1.0f};  // normal and fraction are optional
    EXPECT_TRUE(box.IntersectSegment({1.0f, 1.0f, -1.0f}, end, nullptr, nullptr));
}

TEST(GeometryTest, BoxSegmentTestInANodesSpace)
{
    CTransformNode node;
    node.m_mLocal = RotationMatrix(90.0, 0.0, 1.0, 0.0);  // local x becomes world -z
    // Element 12 is the x translation, so the box stands around x = 10 in the world.
    node.m_mLocal[12] = 10.0f;
    // The local matrix was written directly, so both flags are raised to have the world matrix and
    // its inverse made from it.
    node.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    CBox box;
    box.FromPointExtents({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});

    CVector3 end = {10.0f, 0.0f, -5.0f}, normal;
    float fraction = 0.0f;
    // The segment runs from z = 5 to -5 and the box reaches up to z = 1, which is 4 of 10 units.
    // Hit and normal must come back in world space: the face met is the box's own min x side,
    // turned to face +z.
    ASSERT_TRUE(box.IntersectSegmentLocal(node, {10.0f, 0.0f, 5.0f}, end, &normal, &fraction));
    EXPECT_NEAR(fraction, 0.4f, 1e-6f);
    EXPECT_TRUE(VectorsNear(end, {10.0f, 0.0f, 1.0f}, 1e-5f));
    EXPECT_TRUE(VectorsNear(normal, {0.0f, 0.0f, 1.0f}, 1e-6f));

    // The box covers x from 9 to 11 in the world, so a segment at x = 0 would hit only if the
    // node's translation were left out.
    CVector3 missEnd = {0.0f, 0.0f, -5.0f};
    EXPECT_FALSE(box.IntersectSegmentLocal(node, {0.0f, 0.0f, 5.0f}, missEnd, &normal, &fraction));
}

TEST(GeometryTest, BoxBuilders)
{
    CBox box;
    // Centre minus and plus half sizes: y is 2 with a half size of 1, so it runs from 1 to 3.
    box.FromCenterExtents({{1.0f, 2.0f, 3.0f}, {0.5f, 1.0f, 2.0f}});
    EXPECT_TRUE(VectorsNear(box.m_vMin, {0.5f, 1.0f, 1.0f}, 0.0f));
    EXPECT_TRUE(VectorsNear(box.m_vMax, {1.5f, 3.0f, 5.0f}, 0.0f));
    // A cleared box is a single point at the origin, not an inside-out box waiting to be grown.
    box.Clear();
    EXPECT_TRUE(VectorsNear(box.m_vMin, {0.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_TRUE(VectorsNear(box.m_vMax, {0.0f, 0.0f, 0.0f}, 0.0f));
}

// Both cylinders: radius 1, half height 1 (so they meet at a centre distance of 2 across and
// 2 up). The static one stands at the origin; the moving one starts at position + offset.
TEST(GeometryTest, CylinderSweep)
{
    const CCollisionShape staticShape = {{9.0f, 9.0f, 9.0f}, {1.0f, 1.0f, 1.0f}};  // its offset is not read
    struct SCase
    {
        const char* sName;
        CVector3 vPosition, vOffset, vMotion;
        float fExpected;
        CVector3 vPoint, vNormal;
    };
    const CVector3 none = {};
    const float s = 0.8944272f, t = 0.4472136f;  // (2, -1) normalised
    // The first row travels 4 from x = -5 and touches at -2, after 3 of 4 units. The normal points
    // from the moving cylinder towards the static one, and the contact point lies one radius or
    // half height along it from the moving centre. With coinciding centres there is no such
    // direction, yet a unit normal is still expected.
    const SCase cases[] = {
        {"side", {-5, 0, 0}, none, {4, 0, 0}, 0.75f, {-1, 0, 0}, {1, 0, 0}},
        {"side while descending", {-5, 3, 0}, none, {4, -4, 0}, 0.75f, {-1, 0, 0}, {1, 0, 0}},
        {"side, too high to touch", {-5, 3, 0}, none, {4, 0, 0}, GeometryMiss, {}, {}},
        {"side after rising past it", {-5, 0, 0}, none, {4, 12, 0}, GeometryMiss, {}, {}},
        {"cap from above", {0, 5, 0}, none, {0, -4, 0}, 0.75f, {0, 1, 0}, {0, -1, 0}},
        {"cap from above, offset centre", {0, 4.5f, 0}, {0, 0.5f, 0}, {0, -4, 0}, 0.75f, {0, 1, 0}, {0, -1, 0}},
        {"cap from below", {0.5f, -5, 0}, none, {0, 4, 0}, 0.75f, {0.5f, -1, 0}, {0, 1, 0}},
        {"cap, drifting sideways", {-1.5f, 5, 0}, none, {0.5f, -4, 0}, 0.75f, {-1.125f, 1, 0}, {0, -1, 0}},
        {"cap over an overlapping start", {0.5f, 5, 0}, none, {0.1f, -4, 0}, 0.75f, {0.575f, 1, 0}, {0, -1, 0}},
        {"cap, beside it", {5, 5, 0}, none, {0, -4, 0}, GeometryMiss, {}, {}},
        {"cap, paths never near", {-5, 5, 5}, none, {4, -4, 0}, GeometryMiss, {}, {}},
        {"overlapping at the start", {-1, 0.5f, 0}, none, {1, 0, 0}, 0.0f, {-1 + s, 0.5f - t, 0}, {s, -t, 0}},
        {"same centre", {0, 0, 0}, none, {0, 0, 1}, 0.0f, {0, 0, 1}, {0, 0, 1}},
        {"moving away", {-5, 0, 0}, none, {-4, 0, 0}, GeometryMiss, {}, {}},
        {"too short", {-5, 0, 0}, none, {1, 0, 0}, GeometryMiss, {}, {}},
        {"no motion", {-5, 0, 0}, none, {0, 0, 0}, GeometryMiss, {}, {}},
    };
    for (const SCase& c : cases)
    {
        const CCollisionShape movingShape = {c.vOffset, {1.0f, 1.0f, 1.0f}};
        // Filled with 7s, so that a contact which leaves its outputs unwritten cannot pass. They
        // are compared only on a hit.
        CVector3 point = {7, 7, 7}, normal = {7, 7, 7};
        const float result =
            SweepBoxAgainstBox(staticShape, {0.0f, 0.0f, 0.0f}, movingShape, c.vPosition, c.vMotion, point, normal);
        EXPECT_NEAR(result, c.fExpected, 1e-6f) << c.sName;
        if (c.fExpected == GeometryMiss)
            continue;
        EXPECT_TRUE(VectorsNear(point, c.vPoint, 1e-6f)) << c.sName;
        EXPECT_TRUE(VectorsNear(normal, c.vNormal, 1e-6f)) << c.sName;
    }
}

// The same two cylinders already in contact as the motion begins. Touching (a sweep that ended on
// the surface leaves them so), they meet at 0 when the motion closes the face they touch by, and
// not at all when it opens it or runs along it; overlapping deeper, 0 is no contact. The first
// two rows used to miss, and the moving cylinder passed into the static one.
TEST(GeometryTest, CylindersInContactMeetOnlyWhenTheMotionClosesTheFaceTheyTouchBy)
{
    // One shape serves for both cylinders, so they touch at a centre distance of 2 across or 2 up.
    const CCollisionShape shape = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    struct SCase
    {
        const char* sName;
        CVector3 vPosition, vMotion;
        float fExpected;
        bool bOverlapping;
        CVector3 vPoint, vNormal;
    };
    const float s = 0.8944272f, t = 0.4472136f;  // (2, -1) normalised
    // A depth of 0.005 still counts as touching, while a centre distance of 1 across is a real
    // overlap. The shallower face decides: at -1.995 and level with the top, the side is 0.005
    // deep and the top 0, so moving in runs along the top and misses. At exactly -2 the same
    // motion closes the side and meets it.
    const SCase cases[] = {
        {"touching the side, moving in", {-2, 0, 0}, {1, 0, 0}, 0.0f, false, {-1, 0, 0}, {1, 0, 0}},
        {"on the top, falling", {0, 2, 0}, {0, -1, 0}, 0.0f, false, {0, 1, 0}, {0, -1, 0}},
        {"touching the side, moving in and down", {-2, 0.5f, 0}, {1, -1, 0}, 0.0f, false, {-1, 0.5f, 0}, {1, 0, 0}},
        {"a hair into the side, moving in", {-1.995f, 0.5f, 0}, {1, 0, 0}, 0.0f, false, {-0.995f, 0.5f, 0}, {1, 0, 0}},
        {"on the top, falling slantwise", {0.5f, 2, 0}, {0.5f, -1, 0}, 0.0f, false, {0.5f, 1, 0}, {0, -1, 0}},
        {"under the bottom, rising", {0, -2, 0}, {0, 1, 0}, 0.0f, false, {0, -1, 0}, {0, 1, 0}},
        {"on the top's edge, falling", {-2, 2, 0}, {0, -1, 0}, 0.0f, false, {-2, 1, 0}, {0, -1, 0}},
        {"level with the top's edge, moving in", {-2, 2, 0}, {1, 0, 0}, 0.0f, false, {-1, 2, 0}, {1, 0, 0}},
        {"touching the side, moving away", {-2, 0, 0}, {-1, 0, 0}, GeometryMiss, false, {}, {}},
        {"touching the side, moving along", {-2, 0, 0}, {0, 0, 1}, GeometryMiss, false, {}, {}},
        {"touching the side, rising along it", {-2, 0, 0}, {0, 1, 0}, GeometryMiss, false, {}, {}},
        {"on the top, moving across", {0, 2, 0}, {1, 0, 0}, GeometryMiss, false, {}, {}},
        {"on the top, rising", {0, 2, 0}, {0, 1, 0}, GeometryMiss, false, {}, {}},
        {"on the top a hair within the rim, moving in", {-1.995f, 2, 0}, {1, 0, 0}, GeometryMiss, false, {}, {}},
        {"deeper in, moving on", {-1, 0.5f, 0}, {1, 0, 0}, 0.0f, true, {-1 + s, 0.5f - t, 0}, {s, -t, 0}},
        {"deeper in, falling", {-1, 0.5f, 0}, {0, -1, 0}, GeometryMiss, false, {}, {}},
    };
    for (const SCase& c : cases)
    {
        CVector3 point = {7, 7, 7}, normal = {7, 7, 7};
        // Starts as the opposite of what is expected, so the sweep must write the flag in each
        // row, the misses included.
        bool bOverlapping = !c.bOverlapping;
        const float result =
            SweepBoxAgainstBox(shape, {0.0f, 0.0f, 0.0f}, shape, c.vPosition, c.vMotion, point, normal, &bOverlapping);
        // Compared exactly: a contact at the start has to be 0 itself, not a small fraction near
        // it.
        EXPECT_EQ(result, c.fExpected) << c.sName;
        EXPECT_EQ(bOverlapping, c.bOverlapping) << c.sName;
        if (c.fExpected == GeometryMiss)
            continue;
        EXPECT_TRUE(VectorsNear(point, c.vPoint, 1e-6f)) << c.sName;
        EXPECT_TRUE(VectorsNear(normal, c.vNormal, 1e-6f)) << c.sName;
    }
}

// A cylinder a rounding's width from another (their centres 41.8413467 plus about 4.5e-7 apart,
// where the radii add up to 41.8413467), moving in: met at once, a hair into the motion. Its entry
// used to cancel to 0, which was no contact, and it passed into the other.
TEST(GeometryTest, ACylinderARoundingsWidthAwayMeetsTheOtherAtOnce)
{
    // Half the sum each, so that the two radii add up to the distance named above.
    const float radius = 41.8413467f * 0.5f;
    const CCollisionShape shape = {{0.0f, 0.0f, 0.0f}, {radius, 1.0f, radius}};
    CVector3 point, normal;
    // Starts true, so the false expected below must come from the sweep.
    bool bOverlapping = true;
    const float result = SweepBoxAgainstBox(shape, {0.0f, 0.0f, 0.0f}, shape, {41.5654144f, 0.0f, 4.79735947f},
                                            {-7.39418793f, 0.0f, -1.32202971f}, point, normal, &bOverlapping);
    // Strictly above 0: the cylinders are still apart when the motion begins. The upper limit says
    // that almost none of the motion is used before they meet.
    EXPECT_GT(result, 0.0f);
    EXPECT_LT(result, 1e-6f);
    EXPECT_FALSE(bOverlapping);
    // The static cylinder stands at the origin, so the normal is the moving position reversed and
    // scaled to length 1: -41.565 / 41.841 is about -0.9934.
    EXPECT_TRUE(VectorsNear(normal, {-0.99341f, 0.0f, -0.11466f}, 1e-5f));
}

TEST(GeometryTest, CylinderSweepUsesTheMeanRadii)
{
    // Radii x 1 and z 3 give radius 2; the static cylinder's offset is ignored.
    const CCollisionShape staticShape = {{5.0f, 5.0f, 5.0f}, {1.0f, 1.0f, 3.0f}};
    const CCollisionShape movingShape = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.5f, 0.0f}};  // radius 1
    CVector3 point, normal;
    // Radii of 2 and 1 make contact at 3 apart, so 7 of the 10 units are travelled. The height
    // difference of 1 is less than the half heights' sum of 1.5, so it is the side that is met.
    const float result = SweepBoxAgainstBox(staticShape, {10.0f, 0.0f, 0.0f}, movingShape, {0.0f, 1.0f, 0.0f},
                                            {10.0f, 0.0f, 0.0f}, point, normal);
    EXPECT_NEAR(result, 0.7f, 1e-6f);
    // The moving centre is at x = 7 on contact, and its radius of 1 puts the point at 8. Using the
    // static shape's offset of 5 would move it.
    EXPECT_TRUE(VectorsNear(point, {8.0f, 1.0f, 0.0f}, 1e-5f));
    EXPECT_TRUE(VectorsNear(normal, {1.0f, 0.0f, 0.0f}, 0.0f));
}

// The third argument is an offset whose length is the distance: 330 and 440 give 550, and (1000 -
// 550) / 900 is 0.5. Up to the near distance the result stays 1, and from the far one on it is 0.
TEST(GeometryTest, DistanceAttenuationFallsLinearlyBetweenTheDistances)
{
    EXPECT_EQ(DistanceAttenuation(100.0f, 1000.0f, {30.0f, 40.0f, 0.0f}), 1.0f);
    EXPECT_EQ(DistanceAttenuation(100.0f, 1000.0f, {0.0f, 330.0f, 440.0f}), 0.5f);
    EXPECT_EQ(DistanceAttenuation(100.0f, 1000.0f, {600.0f, 0.0f, -800.0f}), 0.0f);
    EXPECT_EQ(DistanceAttenuation(100.0f, 1000.0f, {0.0f, 0.0f, 5000.0f}), 0.0f);
    EXPECT_EQ(DistanceAttenuation(100.0f, 100.0f, {0.0f, 0.0f, 100.0f}), 1.0f);  // no zero division
    EXPECT_EQ(DistanceAttenuation(100.0f, 100.0f, {0.0f, 0.0f, 101.0f}), 0.0f);
}

TEST(GeometryTest, InternedStringsAreOneRecordPerText)
{
    std::string text = "Engine";
    const CInternedString* pFirst = InternString(text.c_str());
    text[0] = 'X';  // the pool keeps its own copy
    // The same text must give the same pointer, which lets callers compare interned strings by
    // address. Case counts, so "engine" gets its own record.
    const CInternedString* pAgain = InternString("Engine");
    const CInternedString* pOtherCase = InternString("engine");
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_NE(pFirst, pOtherCase);
    EXPECT_STREQ(pFirst->GetText(), "Engine");
    EXPECT_STREQ(pOtherCase->GetText(), "engine");
    // Empty text is a text and gets a record; a null pointer has none and gives null back.
    EXPECT_NE(InternString(""), nullptr);
    EXPECT_EQ(InternString(nullptr), nullptr);
    // The pointers taken above are not read after this. The pool has to go on serving texts once
    // it has been emptied.
    ClearInternedStrings();
    EXPECT_STREQ(InternString("Engine")->GetText(), "Engine");
    // The pool is shared by the process, so it is left empty for whatever runs next.
    ClearInternedStrings();
}

TEST(GeometryTest, OffsetBoxesOverlapCountsTouching)
{
    const float a[6] = {0, 1, 0, 1, 0, 1};  // min x, max x, min y, max y, min z, max z
    const float b[6] = {-1, 0, 0, 1, 0, 1};
    // The offset moves the second box: its x range -1 to 0 meets the first box's 0 to 1 at one
    // plane, and that counts. Moved by 2 it becomes 1 to 2 and touches the other side.
    EXPECT_EQ(OffsetBoxesOverlap(a, b, {0.0f, 0.0f, 0.0f}), 1);   // touching along x = 0
    EXPECT_EQ(OffsetBoxesOverlap(a, b, {2.0f, 0.0f, 0.0f}), 1);   // touching along x = 1
    EXPECT_EQ(OffsetBoxesOverlap(a, b, {-0.01f, 0.0f, 0.0f}), 0);
    // Overlap on x and y is not enough; z runs from 1.5 to 2.5 against 0 to 1.
    EXPECT_EQ(OffsetBoxesOverlap(a, b, {0.5f, 0.0f, 1.5f}), 0);   // apart on z only
    // The ranges touch at 0 on both y and z, so the boxes share just a piece of an edge, which
    // still counts.
    EXPECT_EQ(OffsetBoxesOverlap(a, b, {0.5f, -1.0f, -1.0f}), 1);
}

TEST(GeometryTest, LerpBlendsTheFieldsAfterTheFirst)
{
    // Eleven floats: the first is never blended, and the last is there to show where each function
    // stops.
    float a[11], b[11], out[11];
    for (int i = 0; i < 11; ++i)
    {
        a[i] = float(i);
        b[i] = float(4 * i);
        out[i] = -1.0f;
    }
    // The weight belongs to the second input: with b four times a, each blended field is 0.25 * 4i
    // + 0.75 * i, or 1.75i.
    LerpFloats9(out, a, b, 0.25f);
    EXPECT_EQ(out[0], -1.0f);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(out[i], 0.25f * b[i] + 0.75f * a[i]) << i;
    // The nine fields are 1 to 9, so field 10 must keep its mark.
    EXPECT_EQ(out[10], -1.0f);
    // This one reaches field 10 as well, and a weight of 1 gives the second input unchanged: 4 *
    // 10 is 40.
    LerpFloats10(out, a, b, 1.0f);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[10], 40.0f);
}

TEST(GeometryTest, EnvironmentCoordsFromTurnedNormals)
{
    // The 9s are stale coordinates that the call must overwrite. The rows cover a normal facing
    // the viewer, one lying sideways, one too long, two facing away and one of negative zeros.
    CEnvironmentVertex vertices[] = {
        {{0.0f, 0.0f, 1.0f}, 9, 9},     {{0.6f, -0.8f, 0.0f}, 9, 9}, {{3.0f, -5.0f, 0.0f}, 9, 9},
        {{-0.3f, 0.4f, -0.5f}, 9, 9},   {{0.3f, -0.4f, -0.5f}, 9, 9}, {{-0.0f, -0.0f, -0.0f}, 9, 9},
    };
    SetEnvironmentCoords(vertices, 6, IdentityMatrix);
    // Facing forward, each coordinate is 0.5 plus half the component, limited to 0 to 1: 0.6 gives
    // 0.8, and 3 would give 2 but stops at 1. Facing away, the sign alone picks 0 or 1, so -0.3
    // gives 0 and 0.4 gives 1. The negative zeros give 0, not 0.5, so a zero's sign counts too.
    const float expected[][2] = {{0.5f, 0.5f}, {0.8f, 0.1f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR(vertices[i].m_fU, expected[i][0], 1e-6f) << i;
        EXPECT_NEAR(vertices[i].m_fV, expected[i][1], 1e-6f) << i;
    }

    CEnvironmentVertex turned = {{0.0f, 0.0f, 1.0f}, 9, 9};
    SetEnvironmentCoords(&turned, 1, RotationMatrix(90.0, 0.0, 1.0, 0.0));  // the normal becomes +x
    // With x = 1 and y = 0 the rule gives 1 and 0.5, so the matrix is applied before the
    // coordinates are taken.
    EXPECT_NEAR(turned.m_fU, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.m_fV, 0.5f, 1e-6f);
    // A count of 0 touches no vertex, so the coordinates of the call before remain.
    SetEnvironmentCoords(&turned, 0, IdentityMatrix);
    EXPECT_NEAR(turned.m_fU, 1.0f, 1e-6f);
}

} // namespace
