/*
 * Compares key track evaluation with values worked out by hand, on tracks that have gone through
 * the mesh reader. Each test describes its keys as fixture data, CTrackMesh writes them into a
 * mesh image and loads it, and the test then evaluates the loaded track or looks up a segment in
 * it. Evaluate returns the segment and leaves the result for GetValue, so it has to run first. The
 * kind number picks the interpolation: 1 is TCB, 2 Bezier, 3 linear and, for rotations, 4 Euler
 * angles.
 */
#include "render/KeyTrack.h"
#include "render/MeshFile.h"

#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

CFixtureKey Key(uint32_t time, float x, float y = 0, float z = 0, float w = 1)
{
    CFixtureKey key;
    key.m_uTime = time;
    key.m_afValue = {x, y, z, w};
    return key;
}

CFixtureTrack Track(uint32_t kind, std::vector<CFixtureKey> keys)
{
    CFixtureTrack track;
    track.m_uKind = kind;
    track.m_aKeys = std::move(keys);
    return track;
}

// A one-node mesh carrying the tracks under test; the file keeps the image they read.
struct CTrackMesh
{
    // A null pRotation keeps the rotation that MakeTriangleMesh gave node 0.
    explicit CTrackMesh(const CFixtureTrack& position, const CFixtureTrack* pRotation = nullptr)
    {
        CFixtureMesh mesh = MakeTriangleMesh();
        mesh.m_aNodes[0].m_Position = position;
        if (pRotation)
            mesh.m_aNodes[0].m_Rotation = *pRotation;
        // EXPECT rather than ASSERT: the fatal form returns from the function, which a constructor
        // does not allow. A failed load is reported here and the test goes on.
        EXPECT_TRUE(m_File.Load(WriteMesh3DA(mesh))) << m_File.GetError();
    }
    // The tracks are reached through m_File, so the references must not be used after this object
    // is gone.
    CKeyTrack& Position() { return *m_File.FindNode(0)->GetPositionTrack(); }
    CKeyTrack& Rotation() { return *m_File.FindNode(0)->GetRotationTrack(); }

    CMeshFile m_File;
};

CFixtureKey Quaternion(uint32_t time, float x, float y, float z, float w) { return Key(time, x, y, z, w); }

// Half-angle quaternions (x, y, z, w).
std::array<float, 4> AboutX(float a) { return {std::sin(a / 2), 0, 0, std::cos(a / 2)}; }
std::array<float, 4> AboutY(float a) { return {0, std::sin(a / 2), 0, std::cos(a / 2)}; }
std::array<float, 4> AboutZ(float a) { return {0, 0, std::sin(a / 2), std::cos(a / 2)}; }
// Hamilton product a * b with w last. The order matters: a quarter turn about x times one about y
// has z = 0.5, the reverse has z = -0.5.
std::array<float, 4> Product(const std::array<float, 4>& a, const std::array<float, 4>& b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Compares component by component, so q and -q fail against each other although they are the same
// rotation. Expected values need the sign the track produces.
void ExpectQuaternion(const float* value, const std::array<float, 4>& expected, const char* what)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(value[k], expected[size_t(k)], 1e-5f) << what << " component " << k;
}

TEST(KeyTrackTest, VectorTracksEvaluateAsTheirKindSays)
{
    CFixtureTrack tcb = Track(1, {Key(0, 0, 0, 0), Key(10, 1, 1, 1)});
    CFixtureTrack collinear = Track(1, {Key(0, 0), Key(10, 1), Key(20, 2)});
    CFixtureTrack bezier = Track(2, {Key(0, 0), Key(10, 8)});
    // The handles are absolute values, not offsets from their keys. At the middle the cubic gives
    // (0 + 3 * 2 + 3 * 6 + 8) / 8 = 4.
    bezier.m_aKeys[0].m_afOut = {2, 0, 0, 0};  // control points 0, 2, 6, 8 of a cubic
    bezier.m_aKeys[1].m_afIn = {6, 0, 0, 0};

    struct SCase
    {
        const char* m_pszWhat;
        CFixtureTrack m_Track;
        float m_fTime;
        int m_iSegment;
        float m_fX;
    };
    // Times outside the keys clamp to the nearest end, and a single key answers for every time.
    // The last key belongs to the segment that ends there, so two keys yield segment 0 even at
    // time 20. In the four-key case, time 25 lies half way between 3 and 6: 4.5 in segment 2.
    const SCase cases[] = {
        {"single key, before", Track(3, {Key(5, 4, 5, 6)}), -3.0f, 0, 4.0f},
        {"single key, after", Track(3, {Key(5, 4, 5, 6)}), 100.0f, 0, 4.0f},
        {"linear, before the first key", Track(3, {Key(10, 0), Key(20, 10)}), 5.0f, 0, 0.0f},
        {"linear, at the last key", Track(3, {Key(10, 0), Key(20, 10)}), 20.0f, 0, 10.0f},
        {"linear, after the last key", Track(3, {Key(10, 0), Key(20, 10)}), 25.0f, 0, 10.0f},
        {"linear, blend 0.25 at 12.5", Track(3, {Key(10, 0), Key(20, 10)}), 12.5f, 0, 2.5f},
        {"linear, third segment", Track(3, {Key(0, 0), Key(10, 1), Key(20, 3), Key(30, 6)}), 25.0f, 2, 4.5f},
        // Two keys with tension 0 give both tangents 1: the Hermite segment is then a line.
        {"TCB two keys, middle", tcb, 5.0f, 0, 0.5f},
        {"TCB two keys, quarter", tcb, 2.5f, 0, 0.25f},
        // Evenly spaced keys on a line: every tangent is 1, both ends included.
        {"TCB three keys, first segment", collinear, 5.0f, 0, 0.5f},
        {"TCB three keys, second segment", collinear, 17.5f, 1, 1.75f},
        {"Bezier, middle", bezier, 5.0f, 0, 4.0f},
        // (1 - s)^3 P0 + 3s(1 - s)^2 C0 + 3s^2(1 - s) C1 + s^3 P1 at s = 0.25.
        {"Bezier, quarter", bezier, 2.5f, 0, 0.421875f * 2 + 0.140625f * 6 + 0.015625f * 8},
    };
    for (const SCase& c : cases)
    {
        CTrackMesh mesh(c.m_Track);
        CKeyTrack& track = mesh.Position();
        EXPECT_EQ(track.Evaluate(c.m_fTime), c.m_iSegment) << c.m_pszWhat;
        EXPECT_NEAR(track.GetValue()[0], c.m_fX, 1e-5f) << c.m_pszWhat;
    }
}

TEST(KeyTrackTest, FindsSegmentsAndBlends)
{
    // The gaps are 10, 20 and 1, so a blend divided by the wrong segment's length would show.
    CTrackMesh mesh(Track(3, {Key(10, 0), Key(20, 1), Key(40, 2), Key(41, 3)}));
    const CKeyTrack& track = mesh.Position();
    struct SCase
    {
        float m_fTime;
        int m_iSegment;
        float m_fBlend;
    };
    // A key in the middle opens its own segment with blend 0, while the last key closes the final
    // one with blend 1. For 39.5 the blend is (39.5 - 20) / 20 = 0.975. NaN compares false with
    // everything, so it is pinned to the start of the track.
    const SCase cases[] = {{-1.0f, 0, 0.0f}, {10.0f, 0, 0.0f}, {12.5f, 0, 0.25f}, {20.0f, 1, 0.0f},
                           {39.5f, 1, 0.975f}, {40.5f, 2, 0.5f},  {41.0f, 2, 1.0f},  {1e9f, 2, 1.0f},
                           {NAN, 0, 0.0f}};
    for (const SCase& c : cases)
    {
        // Starts outside 0 .. 1, so a lookup that never sets the blend is noticed.
        float fBlend = -1.0f;
        EXPECT_EQ(FindKeySegment(c.m_fTime, track, fBlend), c.m_iSegment) << c.m_fTime;
        EXPECT_NEAR(fBlend, c.m_fBlend, 1e-6f) << c.m_fTime;
    }
}

TEST(KeyTrackTest, RotationTracks)
{
    const float quarter = 3.14159265f / 2;
    const std::array<float, 4> turn = AboutZ(quarter);
    const std::array<float, 4> half = AboutZ(quarter / 2);
    // CTrackMesh needs a position track; this one stands still and plays no part in the results.
    const CFixtureTrack position = Track(3, {Key(0, 0)});

    // A constant Bezier rotation: several keys, and the track still shows its first.
    {
        // The later keys differ clearly from the first, so any blending would show at 5 or 15.
        // Segment 0 is expected even at 15 and 30, where the keys alone would give segment 1.
        CFixtureTrack rotation = Track(2, {Quaternion(0, 0, 0, 0, 1), Quaternion(10, turn[0], turn[1], turn[2], turn[3]),
                                           Quaternion(20, 1, 0, 0, 0)});
        CTrackMesh mesh(position, &rotation);
        for (float t : {0.0f, 5.0f, 15.0f, 30.0f})
        {
            EXPECT_EQ(mesh.Rotation().Evaluate(t), 0);
            ExpectQuaternion(mesh.Rotation().GetValue(), {0, 0, 0, 1}, "Bezier rotation");
        }
    }
    // Linear: the shorter arc, half way at the middle.
    {
        CFixtureTrack rotation = Track(3, {Quaternion(0, 0, 0, 0, 1), Quaternion(10, turn[0], turn[1], turn[2], turn[3])});
        CTrackMesh mesh(position, &rotation);
        mesh.Rotation().Evaluate(5.0f);
        ExpectQuaternion(mesh.Rotation().GetValue(), half, "linear rotation");
    }
    // TCB, two keys: the control quaternions equal the keys, so squad runs the same arc.
    {
        CFixtureTrack rotation = Track(1, {Quaternion(0, 0, 0, 0, 1), Quaternion(10, turn[0], turn[1], turn[2], turn[3])});
        CTrackMesh mesh(position, &rotation);
        mesh.Rotation().Evaluate(5.0f);
        ExpectQuaternion(mesh.Rotation().GetValue(), half, "TCB rotation, two keys");
        // Blend 1 of the only segment has to land on the second key itself.
        mesh.Rotation().Evaluate(10.0f);
        ExpectQuaternion(mesh.Rotation().GetValue(), turn, "TCB rotation, last key");
    }
    // TCB, three equal keys: the logarithms vanish and the track holds still.
    {
        CFixtureTrack rotation = Track(1, {Quaternion(0, half[0], half[1], half[2], half[3]),
                                           Quaternion(10, half[0], half[1], half[2], half[3]),
                                           Quaternion(20, half[0], half[1], half[2], half[3])});
        CTrackMesh mesh(position, &rotation);
        // One time inside each segment and one exactly on the middle key.
        for (float t : {2.0f, 10.0f, 17.0f})
        {
            mesh.Rotation().Evaluate(t);
            ExpectQuaternion(mesh.Rotation().GetValue(), half, "TCB rotation, equal keys");
        }
    }
}

TEST(KeyTrackTest, EulerComposesItsAxesInOrder)
{
    const float a = 0.3f, b = 0.5f, c = 0.7f;
    CFixtureTrack rotation;
    rotation.m_uKind = 4;
    rotation.m_aiAxis = {0, 1, 2};
    // Each axis has a track of its own, with its own kind and number of keys. At time 5 the first
    // is half way from 0 to 2a, which is a; the other two hold b and c. Three different angles
    // make a swapped axis visible.
    rotation.m_aAngles = {Track(3, {Key(0, 0), Key(10, 2 * a)}), Track(3, {Key(0, b)}), Track(1, {Key(0, c), Key(10, c)})};
    CTrackMesh mesh(Track(3, {Key(0, 0)}), &rotation);

    EXPECT_EQ(mesh.Rotation().Evaluate(5.0f), 0);
    // Axis 1 turns about z and axis 2 about y, and the x and y angles enter negated. The product
    // is taken in the order of the axis list.
    ExpectQuaternion(mesh.Rotation().GetValue(), Product(Product(AboutX(-a), AboutZ(b)), AboutY(-c)), "x, z, y");
    EXPECT_EQ(mesh.Rotation().GetKeyTime(1), 10u);  // from the first angle track
    // An index past the keys gives 0.
    EXPECT_EQ(mesh.Rotation().GetKeyTime(7), 0u);
}

}  // namespace
