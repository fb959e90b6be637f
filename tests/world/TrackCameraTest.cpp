#include "ChunkWriter.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "core/GameTimer.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "script/ChunkStream.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// Key tracks and track cameras without the Java VM: the splines, playback under a fake clock, the
// level's set and its chunk 28.
namespace
{
using namespace LevelFixtures;

CTrackScalarKey ScalarKey(uint32_t time, float value, float tension = 0.0f)
{
    CTrackScalarKey key;
    key.m_uTime = time;
    key.m_fValue = value;
    key.m_fTension = tension;
    return key;
}

CTrackPositionKey PositionKey(uint32_t time, const CVector3& position)
{
    CTrackPositionKey key;
    key.m_uTime = time;
    key.m_vPosition = position;
    return key;
}

CTrackScalarTrack ScalarTrack(std::initializer_list<std::pair<uint32_t, float>> keys)
{
    CTrackScalarTrack track;
    for (const auto& [time, value] : keys)
        track.AddKey(ScalarKey(time, value));
    track.Prepare();
    return track;
}

float ValueAt(CTrackScalarTrack& track, float frame)
{
    track.SetTime(frame);
    return track.GetValue();
}

void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The bytes a writer puts into a temporary file.
template <class FWrite> std::vector<uint8_t> Written(FWrite&& write)
{
    FILE* file = std::tmpfile();
    write(file);
    std::vector<uint8_t> bytes(size_t(ftell(file)));
    std::rewind(file);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// The payload of a whole chunk's bytes.
std::vector<uint8_t> PayloadOf(const CChunkWriter& chunk)
{
    return {chunk.Bytes().begin() + 6, chunk.Bytes().end()};
}

TEST(KeyTrackTest, SplinesThroughTheirKeys)
{
    struct SCase
    {
        const char* m_sWhat;
        std::vector<std::pair<uint32_t, float>> m_aKeys;
        float m_fFrame;
        float m_fExpected;
    };
    const SCase cases[] = {
        {"two keys, zero TCB: half way", {{0, 0.0f}, {10, 10.0f}}, 5.0f, 5.0f},
        {"three collinear keys: linear", {{0, 0.0f}, {10, 10.0f}, {20, 20.0f}}, 15.0f, 15.0f},
        {"before the first key", {{10, 3.0f}, {20, 7.0f}, {40, -2.0f}}, 4.0f, 3.0f},
        {"after the last key", {{10, 3.0f}, {20, 7.0f}, {40, -2.0f}}, 55.5f, -2.0f},
        {"at the last key's time", {{10, 3.0f}, {20, 7.0f}, {40, -2.0f}}, 40.0f, -2.0f},
        {"at an inner key's time", {{10, 3.0f}, {20, 7.0f}, {40, -2.0f}}, 20.0f, 7.0f},
        {"one key", {{10, 3.0f}}, 25.0f, 3.0f},
        {"keys added out of order", {{20, 20.0f}, {0, 0.0f}, {10, 10.0f}}, 5.0f, 5.0f},
    };
    for (const SCase& test : cases)
    {
        CTrackScalarTrack track;
        for (const auto& [time, value] : test.m_aKeys)
            track.AddKey(ScalarKey(time, value));
        track.Prepare();
        EXPECT_FLOAT_EQ(ValueAt(track, test.m_fFrame), test.m_fExpected) << test.m_sWhat;
    }

    // The tangents of the first two cases.
    CTrackScalarTrack two = ScalarTrack({{0, 0.0f}, {10, 10.0f}});
    EXPECT_FLOAT_EQ(two.GetSortedKeys()[0].m_fOutTangent, 10.0f);
    EXPECT_FLOAT_EQ(two.GetSortedKeys()[1].m_fInTangent, 10.0f);
    CTrackScalarTrack three = ScalarTrack({{0, 0.0f}, {10, 10.0f}, {20, 20.0f}});
    EXPECT_FLOAT_EQ(three.GetSortedKeys()[0].m_fOutTangent, 10.0f);
    EXPECT_FLOAT_EQ(three.GetSortedKeys()[1].m_fInTangent, 10.0f);
    EXPECT_FLOAT_EQ(three.GetSortedKeys()[1].m_fOutTangent, 10.0f);
    EXPECT_FLOAT_EQ(three.GetSortedKeys()[2].m_fInTangent, 10.0f);

    // Position tracks evaluate each axis alike.
    CTrackPositionTrack eye;
    eye.AddKey(PositionKey(0, {0, 100, -50}));
    eye.AddKey(PositionKey(10, {10, 80, -40}));
    eye.AddKey(PositionKey(20, {20, 60, -30}));
    eye.Prepare();
    eye.SetTime(15.0f);
    ExpectNear(eye.GetValue(), {15, 70, -35});
}

TEST(KeyTrackTest, TensionOneFlattensAKeyAndKeysKeepTheirOrder)
{
    CTrackScalarTrack track;
    track.AddKey(ScalarKey(0, 0.0f));
    track.AddKey(ScalarKey(10, 10.0f, 1.0f));
    track.AddKey(ScalarKey(20, 0.0f));
    track.Prepare();
    EXPECT_EQ(track.GetSortedKeys()[1].m_fInTangent, 0.0f);
    EXPECT_EQ(track.GetSortedKeys()[1].m_fOutTangent, 0.0f);
    CTrackScalarTrack ends;
    ends.AddKey(ScalarKey(0, 0.0f, 1.0f));
    ends.AddKey(ScalarKey(10, 10.0f, 1.0f));
    ends.Prepare();
    EXPECT_EQ(ends.GetSortedKeys()[0].m_fOutTangent, 0.0f);
    EXPECT_EQ(ends.GetSortedKeys()[1].m_fInTangent, 0.0f);

    // Keys added out of time order are evaluated in time order; the key array keeps the order
    // they were added in, with ids 0, 1, 2.
    CTrackScalarTrack shuffled;
    EXPECT_EQ(shuffled.AddKey(ScalarKey(20, 2.0f)), 0);
    EXPECT_EQ(shuffled.AddKey(ScalarKey(0, 0.0f)), 1);
    EXPECT_EQ(shuffled.AddKey(ScalarKey(10, 1.0f)), 2);
    shuffled.Prepare();
    EXPECT_EQ(shuffled.GetKey(0)->m_uTime, 20u);
    EXPECT_EQ(shuffled.GetSortedKeys()[0].m_uTime, 0u);
    EXPECT_EQ(shuffled.GetSortedKeys()[2].m_uTime, 20u);
    EXPECT_EQ(shuffled.GetSortedKeys().size(), 4u);  // and the spare key
    EXPECT_EQ(shuffled.GetKeyById(2)->m_fValue, 1.0f);
    EXPECT_EQ(shuffled.DeleteKeyById(1), 2);
    EXPECT_EQ(shuffled.DeleteKeyById(1), -1);

    // 31 keys grow the key array once, by 30, and keep every key.
    CTrackScalarTrack many;
    for (uint32_t i = 0; i < 31; ++i)
        many.AddKey(ScalarKey(i, float(i)));
    EXPECT_EQ(many.GetKeyCount(), 31);
    EXPECT_EQ(many.GetCapacity(), 60);
    EXPECT_EQ(many.GetKey(30)->m_fValue, 30.0f);
}

// Keys that share a frame made the interval weights 0 / 0: every value came out NaN.
TEST(KeyTrackTest, KeysSharingAFrameGiveNumbers)
{
    for (auto keys : {std::vector<uint32_t> {0, 10, 10, 20}, std::vector<uint32_t> {5, 5, 5}, {0, 0, 10}, {0, 10, 10}})
    {
        CTrackScalarTrack track;
        float value = 0.0f;
        for (uint32_t time : keys)
            track.AddKey(ScalarKey(time, value += 3.0f));
        track.Prepare();
        for (const CTrackScalarKey& key : track.GetSortedKeys())
        {
            EXPECT_TRUE(std::isfinite(key.m_fInTangent));
            EXPECT_TRUE(std::isfinite(key.m_fOutTangent));
        }
        for (float frame = -1.0f; frame <= 21.0f; frame += 0.5f)
        {
            EXPECT_TRUE(std::isfinite(ValueAt(track, frame))) << frame;
            float fraction = 0.0f;
            track.FindKeyFrom(0, frame, false, fraction);
            EXPECT_TRUE(std::isfinite(fraction));
            track.FindKeyFrom(int(keys.size()) - 1, frame, true, fraction);
            EXPECT_TRUE(std::isfinite(fraction));
        }
    }
}

TEST(KeyTrackTest, WalkingSearchesFindTheSegmentsOfTheBinarySearch)
{
    CTrackScalarTrack track = ScalarTrack({{0, 0.0f}, {10, 4.0f}, {25, -3.0f}, {40, 8.0f}});
    for (float frame = -2.0f; frame <= 42.0f; frame += 0.25f)
    {
        float byTime = 0.0f;
        float walked = 0.0f;
        const int segment = track.FindKeyByTime(frame, byTime);
        const int forwards = track.FindKeyFrom(0, frame, false, walked);
        CTrackScalarTrack copy = track;
        copy.SetTimeFrom(frame, 0, false);
        EXPECT_FLOAT_EQ(copy.GetValue(), ValueAt(track, frame)) << frame;
        if (segment == forwards)
            EXPECT_FLOAT_EQ(walked, byTime) << frame;
        else  // a frame on a key: the end of one segment is the start of the next
            EXPECT_TRUE(walked == 0.0f || byTime == 0.0f) << frame;
        copy.SetTimeFrom(frame, 3, true);
        EXPECT_NEAR(copy.GetValue(), ValueAt(track, frame), 1e-4f) << frame;
    }
}

// A level with a fake clock: the game timer's running time moves only when the test says.
class CTrackCameraTest : public testing::Test
{
protected:
    CTrackCameraTest()
    {
        CClock::UseManualTime(0);
        m_Engine->m_Timer.Adopt(new CGameTimer);
        m_Level.GetGrid().Build(1000, 1000, MakeBox(-10000, -1000, -10000, 10000, 1000, 10000));
    }
    ~CTrackCameraTest() override { CClock::UseRealTime(); }

    // The running time moves on to ms milliseconds; the level's set takes one step.
    void StepTo(int64_t ms)
    {
        CClock::AdvanceManual(ms * 1000000 - CClock::Counter());
        m_Engine->m_Timer->Tick(0, false);
        m_Level.GetTrackCameras().Update();
    }

    // A camera whose eye flies from (0, 0, 0) at frame 0 to (1000, 0, 0) at frame 100 along a
    // straight line (value = 10 x frame), looking down -z.
    CTrackCamera* StraightFlight()
    {
        const int slot = m_Level.GetTrackCameras().Create();
        CTrackCamera* camera = m_Level.GetTrackCameras().Get(slot);
        camera->GetEyeTrack().AddKey(PositionKey(0, {0, 0, 0}));
        camera->GetEyeTrack().AddKey(PositionKey(100, {1000, 0, 0}));
        camera->GetTargetTrack().AddKey(PositionKey(0, {0, 0, -1000}));
        camera->GetTargetTrack().AddKey(PositionKey(100, {1000, 0, -1000}));
        return camera;
    }

    std::string CrashLog() const { return m_Folder.ReadFile("crash.log"); }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CTestWorldHost m_Host;
    CLevel m_Level {static_cast<CScriptClass*>(nullptr)};
};

TEST_F(CTrackCameraTest, PlayRunsToTheEndOfTheRecordingAndStopsPastIt)
{
    CTrackCamera* camera = StraightFlight();
    EXPECT_EQ(camera->GetAnimationLength(), 100.0f);
    EXPECT_FALSE(camera->IsKindOf(EngineTypeTrackCamera));
    EXPECT_TRUE(camera->IsKindOf(EngineTypeCamera));
    EXPECT_FALSE(camera->IsKindOf(EngineTypeGameObject));
    camera->Play(0.0f, -1.0f, false);
    StepTo(1000);  // 30 frames
    ExpectNear(camera->GetPosition(), {300, 0, 0}, 0.05f);
    ExpectNear(camera->GetFrustum().GetWorldMatrix().GetRow(2), {0, 0, 1});
    StepTo(3333);
    EXPECT_TRUE(camera->IsPlaying());
    ExpectNear(camera->GetPosition(), {999.9f, 0, 0}, 0.05f);
    EXPECT_EQ(camera->GetEndFrame(), 100.0f);

    // 3.33 s shows frame 100; the camera plays on until the unclamped frame passes 100.01.
    camera->Update(100.0f * 1000.0f / 30.0f);
    EXPECT_TRUE(camera->IsPlaying());
    ExpectNear(camera->GetPosition(), {1000, 0, 0});
    camera->Update(100.009f * 1000.0f / 30.0f);
    EXPECT_TRUE(camera->IsPlaying());
    camera->Update(100.011f * 1000.0f / 30.0f);
    EXPECT_FALSE(camera->IsPlaying());
    ExpectNear(camera->GetPosition(), {1000, 0, 0});
    EXPECT_EQ(camera->GetStartFrame(), -1.0f);

    // Stopped, it stays where it was.
    StepTo(5000);
    ExpectNear(camera->GetPosition(), {1000, 0, 0});
}

TEST_F(CTrackCameraTest, RangesReverseAndFrameRates)
{
    CTrackCamera* camera = StraightFlight();

    // Play(0, 50) stops at the first step whose frame passes 50.0001, having shown it.
    camera->Play(0.0f, 50.0f, false);
    StepTo(1666);
    EXPECT_TRUE(camera->IsPlaying());
    StepTo(1700);
    EXPECT_FALSE(camera->IsPlaying());
    ExpectNear(camera->GetPosition(), {510, 0, 0}, 0.05f);

    // PlayReverse(0) starts at the length and runs down to 0.
    const int64_t start = 2000;
    StepTo(start);
    camera->Play(0.0f, -1.0f, true);
    StepTo(start);
    EXPECT_TRUE(camera->IsPlaying());
    ExpectNear(camera->GetPosition(), {1000, 0, 0}, 0.05f);
    StepTo(start + 1000);
    ExpectNear(camera->GetPosition(), {700, 0, 0}, 0.05f);
    StepTo(start + 3333);
    EXPECT_TRUE(camera->IsPlaying());
    StepTo(start + 3400);
    EXPECT_FALSE(camera->IsPlaying());

    // PlayReverse(20, 60): from 60 down to 20.
    StepTo(6000);
    camera->Play(20.0f, 60.0f, true);
    StepTo(6000);
    ExpectNear(camera->GetPosition(), {600, 0, 0}, 0.05f);
    StepTo(7000);
    ExpectNear(camera->GetPosition(), {300, 0, 0}, 0.05f);
    EXPECT_TRUE(camera->IsPlaying());
    StepTo(7400);
    EXPECT_FALSE(camera->IsPlaying());

    // SetFPS(60) during playback: the next step counts the whole time since Play at 60.
    StepTo(10000);
    camera->Play(0.0f, -1.0f, false);
    StepTo(10500);
    ExpectNear(camera->GetPosition(), {150, 0, 0}, 0.05f);
    camera->SetFramesPerSecond(60.0f);
    StepTo(11000);
    ExpectNear(camera->GetPosition(), {600, 0, 0}, 0.05f);
    camera->SetFramesPerSecond(0.0f);
    camera->SetFramesPerSecond(-3.0f);
    EXPECT_EQ(camera->GetFramesPerSecond(), 60.0f);

    // Pausing the game does not halt a flight: it runs on the running time.
    m_Engine->m_Timer->SetPaused(true);
    StepTo(11500);
    ExpectNear(camera->GetPosition(), {900, 0, 0}, 0.05f);
}

TEST_F(CTrackCameraTest, EmptyTracksPlayUntilStoppedAndPosesTurn)
{
    const int slot = m_Level.GetTrackCameras().Create();
    CTrackCamera* empty = m_Level.GetTrackCameras().Get(slot);
    EXPECT_EQ(empty->GetAnimationLength(), 0.0f);
    empty->Play(0.0f, -1.0f, false);
    for (int64_t ms = 0; ms < 100000; ms += 25000)
    {
        StepTo(ms);
        EXPECT_TRUE(empty->IsPlaying()) << ms;
    }
    empty->Stop();
    EXPECT_FALSE(empty->IsPlaying());

    // The length is the last key of any track.
    CTrackCamera* lengths = m_Level.GetTrackCameras().Get(m_Level.GetTrackCameras().Create());
    lengths->GetEyeTrack().AddKey(PositionKey(0, {0, 0, 0}));
    lengths->GetEyeTrack().AddKey(PositionKey(120, {0, 0, 0}));
    lengths->GetRollTrack().AddKey(ScalarKey(0, 0.0f));
    lengths->GetRollTrack().AddKey(ScalarKey(200, 0.0f));
    EXPECT_EQ(lengths->GetAnimationLength(), 200.0f);

    // Roll 90 turns the picture a quarter turn about the viewing axis; a field of view of 0
    // keeps the camera's own projection, another value sets it in degrees.
    CTrackCamera* turning = StraightFlight();
    const float ownFieldOfView = turning->GetFieldOfView();
    turning->EvaluateAt(0.0f);
    ExpectNear(turning->GetFrustum().GetWorldMatrix().GetRow(1), {0, 1, 0});
    turning->GetRollTrack().AddKey(ScalarKey(0, 90.0f));
    turning->GetFieldOfViewTrack().AddKey(ScalarKey(0, 0.0f));
    turning->EvaluateAt(0.0f);
    ExpectNear(turning->GetFrustum().GetWorldMatrix().GetRow(1), {1, 0, 0});
    ExpectNear(turning->GetFrustum().GetWorldMatrix().GetRow(2), {0, 0, 1});
    EXPECT_EQ(turning->GetFieldOfView(), ownFieldOfView);
    turning->GetFieldOfViewTrack().SetKey(0, ScalarKey(0, 60.0f));
    turning->EvaluateAt(0.0f);
    EXPECT_NEAR(turning->GetFieldOfView(), 1.0471976f, 1e-6f);

    // Eye on the target, or a vertical view: the camera keeps a usable frame.
    CTrackCamera* degenerate = m_Level.GetTrackCameras().Get(m_Level.GetTrackCameras().Create());
    degenerate->GetEyeTrack().AddKey(PositionKey(0, {5, 5, 5}));
    degenerate->GetTargetTrack().AddKey(PositionKey(0, {5, 5, 5}));
    degenerate->EvaluateAt(0.0f);
    degenerate->GetTargetTrack().SetKey(0, PositionKey(0, {5, -100, 5}));
    degenerate->EvaluateAt(0.0f);
    for (float value : degenerate->GetFrustum().GetWorldMatrix().m_af)
        EXPECT_TRUE(std::isfinite(value));
    ExpectNear(degenerate->GetFrustum().GetWorldMatrix().GetRow(2), {0, 1, 0});
}

TEST_F(CTrackCameraTest, KeysFollowTheirObjectsUntilTheObjectGoes)
{
    auto* mover = new CBoxObject;
    mover->SetName("mover");
    mover->SetObjectId(7);
    m_Level.AddControlObject(mover);
    CTrackCamera* camera = StraightFlight();
    CTrackPositionKey* target = camera->GetTargetTrack().GetKey(1);
    EXPECT_TRUE(target->BindByName(&m_Level, "mover", nullptr));
    EXPECT_EQ(target->m_iObjectId, 7);
    EXPECT_EQ(target->GetBoundObject(), mover);
    EXPECT_FALSE(CTrackPositionKey().BindByName(&m_Level, "MOVER", nullptr));  // names match exactly

    CMatrix4 place = IdentityMatrix;
    place.SetRow(3, {1000, 500, 0});
    mover->SetLocalMatrix(place);
    camera->EvaluateAt(100.0f);
    ExpectNear(camera->GetFrustum().GetWorldMatrix().GetRow(2).Scale(-1.0f),
               CVector3 {0, 500, 0}.Scale(1.0f / 500.0f));
    place.SetRow(3, {1000, 0, 1000});
    mover->SetLocalMatrix(place);
    camera->EvaluateAt(100.0f);
    ExpectNear(camera->GetFrustum().GetWorldMatrix().GetRow(2), {0, 0, -1});

    // Deleted while followed: the key keeps the last position it took.
    CObjectGrid::Remove(mover);
    delete mover;
    EXPECT_EQ(target->GetBoundObject(), nullptr);
    camera->EvaluateAt(100.0f);
    ExpectNear(camera->GetFrustum().GetWorldMatrix().GetRow(2), {0, 0, -1});
    EXPECT_EQ(target->m_vPosition.z, 1000.0f);
}

TEST_F(CTrackCameraTest, TheSetHoldsThirtyCamerasAndForgetsOnesJavaDeletes)
{
    CTrackCameraSet& set = m_Level.GetTrackCameras();
    for (int i = 0; i < CTrackCameraSet::SlotCount; ++i)
        EXPECT_EQ(set.Create(), i);
    EXPECT_EQ(set.Create(), -1);
    EXPECT_EQ(set.Get(30), nullptr);
    EXPECT_EQ(set.Get(-1), nullptr);
    set.Delete(4);
    EXPECT_FALSE(set.Exists(4));
    EXPECT_EQ(set.Create(), 4);
    // A camera freed elsewhere (GameObject.delete) leaves its slot empty, not dangling.
    delete set.Get(9);
    EXPECT_EQ(set.Get(9), nullptr);
    StepTo(10);
    EXPECT_EQ(set.Create(), 9);
    set.Clear();
    for (int i = 0; i < CTrackCameraSet::SlotCount; ++i)
        EXPECT_FALSE(set.Exists(i));
}

CTrackCameraFixture FixtureCamera(int32_t slot, const std::string& name)
{
    CTrackCameraFixture camera;
    camera.m_iSlot = slot;
    camera.m_sName = name;
    camera.m_iUserValue = 77;
    camera.m_fFramesPerSecond = 25.0f;
    CTrackKeyFixture eye0;
    eye0.m_afValue[1] = 100.0f;
    CTrackKeyFixture eye1 = eye0;
    eye1.m_uTime = 50;
    eye1.m_iId = 1;
    eye1.m_afValue[0] = 500.0f;
    eye1.m_fTension = 0.5f;
    eye1.m_sObjectName = "nobody";
    CTrackKeyFixture target;
    target.m_afValue[2] = -1000.0f;
    target.m_fContinuity = -0.25f;
    target.m_fBias = 0.75f;
    CTrackKeyFixture roll;
    roll.m_afValue[0] = 15.0f;
    camera.m_aEye = {eye0, eye1};
    camera.m_aTarget = {target};
    camera.m_aRoll = {roll};
    return camera;
}

TEST_F(CTrackCameraTest, Chunk28RoundTrips)
{
    const CChunkWriter chunk = TrackCamerasChunk({FixtureCamera(0, "opening"), FixtureCamera(7, "second")});
    CTrackCameraSet& set = m_Level.GetTrackCameras();
    set.Read(PayloadOf(chunk));
    ASSERT_TRUE(set.Exists(0));
    ASSERT_TRUE(set.Exists(7));
    CTrackCamera* opening = set.Get(0);
    EXPECT_EQ(opening->GetName(), "opening");
    EXPECT_EQ(opening->GetUserValue(), 77);
    EXPECT_EQ(opening->GetFramesPerSecond(), 25.0f);
    EXPECT_EQ(opening->GetEyeTrack().GetKeyCount(), 2);
    EXPECT_EQ(opening->GetEyeTrack().GetKey(1)->m_sObjectName, "nobody");
    EXPECT_EQ(opening->GetEyeTrack().GetKey(1)->m_fTension, 0.5f);
    EXPECT_EQ(opening->GetTargetTrack().GetKey(0)->m_fBias, 0.75f);
    EXPECT_EQ(opening->GetAnimationLength(), 50.0f);
    // A loaded camera stands at its first frame.
    ExpectNear(opening->GetPosition(), {0, 100, 0});

    const std::vector<uint8_t> first = Written([&](FILE* file) { set.Write(file); });
    set.Read(first);
    const std::vector<uint8_t> second = Written([&](FILE* file) { set.Write(file); });
    EXPECT_EQ(first, second);
    // Only the camera records (whose view matrices hold the pose at frame 0) differ from the
    // fixture: every key, name and number is written back as read.
    const std::vector<uint8_t> fixture = PayloadOf(chunk);
    ASSERT_EQ(first.size(), fixture.size());
    EXPECT_EQ(std::vector<uint8_t>(first.end() - 40, first.end()), std::vector<uint8_t>(fixture.end() - 40, fixture.end()));

    // An older key (5816) has no names and is written back as 5817 with empty ones.
    CTrackCameraFixture old = FixtureCamera(2, "old");
    old.m_aEye[1].m_sObjectName.clear();
    CTrackCameraFixture current = old;
    old.m_aEye[0].m_bOldForm = old.m_aEye[1].m_bOldForm = true;
    set.Read(PayloadOf(TrackCamerasChunk({old})));
    ASSERT_TRUE(set.Exists(2));
    const std::vector<uint8_t> upgraded = Written([&](FILE* file) { set.Write(file); });
    set.Read(PayloadOf(TrackCamerasChunk({current})));
    EXPECT_EQ(upgraded, Written([&](FILE* file) { set.Write(file); }));
    EXPECT_EQ(upgraded.size(), PayloadOf(TrackCamerasChunk({current})).size());
}

// Slots outside 0 to 29 indexed past the set's 30 slots; a frame rate of 0 from the file divided
// playback by zero; a later record of a slot replaces the earlier one.
TEST_F(CTrackCameraTest, Chunk28RecordsThatCannotBeStoredAreSkipped)
{
    CTrackCameraFixture zeroRate = FixtureCamera(5, "zero rate");
    zeroRate.m_fFramesPerSecond = 0.0f;
    CTrackCameraFixture negativeRate = FixtureCamera(6, "negative rate");
    negativeRate.m_fFramesPerSecond = -25.0f;
    const std::string before = CrashLog();
    CTrackCameraSet& set = m_Level.GetTrackCameras();
    set.Read(PayloadOf(TrackCamerasChunk({FixtureCamera(30, "too far"), FixtureCamera(-1, "negative"),
                                          FixtureCamera(3, "first"), FixtureCamera(3, "later"), zeroRate,
                                          negativeRate})));
    const std::string logged = CrashLog().substr(before.size());
    EXPECT_NE(logged.find("kept in slot 30, not in 0 to 29 - skipped"), std::string::npos) << logged;
    EXPECT_NE(logged.find("kept in slot -1, not in 0 to 29 - skipped"), std::string::npos) << logged;
    ASSERT_TRUE(set.Exists(3));
    EXPECT_EQ(set.Get(3)->GetName(), "later");
    EXPECT_EQ(set.Get(5)->GetFramesPerSecond(), 30.0f);
    EXPECT_EQ(set.Get(6)->GetFramesPerSecond(), 30.0f);
    int count = 0;
    for (int slot = 0; slot < CTrackCameraSet::SlotCount; ++slot)
        count += set.Exists(slot);
    EXPECT_EQ(count, 3);

    // Damaged records are skipped; the cameras before them stay.
    CChunkWriter damaged = TrackCameraRecord(FixtureCamera(8, "damaged"));
    damaged.PatchU32(6 + 4 + 2, 100000);  // the camera record claims more than it holds
    CChunkWriter payload = TrackCameraRecord(FixtureCamera(1, "good"));
    payload.Raw(damaged.Bytes());
    payload.Raw(TrackCameraRecord(FixtureCamera(9, "after")).Bytes());
    payload.Raw(std::vector<uint8_t> {1, 2, 3});  // a cut header
    set.Read(payload.Bytes());
    EXPECT_TRUE(set.Exists(1));
    EXPECT_FALSE(set.Exists(8));
    EXPECT_TRUE(set.Exists(9));
    EXPECT_NE(CrashLog().find("The track camera of slot 8 in the level file is damaged - skipped"), std::string::npos);
    EXPECT_NE(CrashLog().find("end inside a camera record"), std::string::npos);

    // A key count the bytes cannot hold is refused before anything is made for it.
    std::vector<uint8_t> bytes = TrackCameraRecord(FixtureCamera(4, "count")).Bytes();
    const size_t eyeTrack = 6 + 4 + (6 + CCamera::RecordSize) + (6 + 4 + 4 + 2 + 5) + 6 + 6 + 4;
    WriteU32LE(bytes.data() + eyeTrack, 0x7FFFFFFF);
    set.Read(bytes);
    EXPECT_FALSE(set.Exists(4));
}

// A level file carries its track cameras in chunk 28 and writes them back there; a key bound to an
// object that is not saved with the level is written unbound by id, its names kept.
TEST_F(CTrackCameraTest, ALevelFileCarriesItsTrackCameras)
{
    m_Engine->m_ScriptManager.Adopt(new CScriptManager);
    CScriptManager* classes = m_Engine->m_ScriptManager.Get();
    CScriptClass* root = classes->RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
    classes->RegisterGSClassInternal("Module", root, EngineTypeModule);
    CChunkWriter chunks = GridChunk(CGrid());
    chunks.Raw(TrackCamerasChunk({FixtureCamera(12, "opening")}).Bytes());
    ASSERT_TRUE(ModuleFile("Module", chunks).WriteFile("level.mod"));
    std::unique_ptr<CLevel> level(LoadGameModule("level.mod"));
    ASSERT_NE(level, nullptr);
    CTrackCamera* camera = level->GetTrackCameras().Get(12);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetName(), "opening");

    auto* runtime = new CBoxObject;
    runtime->SetName("runtime");
    runtime->SetObjectId(40);
    runtime->SetSavedWithLevel(false);
    level->AddControlObject(runtime);
    auto* saved = new CBoxObject;
    saved->SetName("saved");
    saved->SetObjectId(41);
    level->AddControlObject(saved);
    camera->GetEyeTrack().GetKey(0)->BindToObject(runtime, -1);
    camera->GetEyeTrack().GetKey(1)->BindToObject(saved, -1);
    const std::vector<uint8_t> written = Written([&](FILE* file) { level->GetTrackCameras().Write(file); });
    CTrackCameraSet reread(level.get());
    reread.Read(written);
    ASSERT_TRUE(reread.Exists(12));
    const CTrackPositionKey* unbound = reread.Get(12)->GetEyeTrack().GetKey(0);
    EXPECT_EQ(unbound->m_iObjectId, -1);
    EXPECT_EQ(unbound->m_iElementIndex, -1);
    EXPECT_EQ(unbound->m_sObjectName, "runtime");
    EXPECT_EQ(reread.Get(12)->GetEyeTrack().GetKey(1)->m_iObjectId, 41);

    // The whole level: chunk 28 among its chunks, after the water.
    const std::vector<uint8_t> levelBytes = Written([&](FILE* file) { level->SaveData(file); });
    const std::string text(levelBytes.begin(), levelBytes.end());
    EXPECT_NE(text.find("opening"), std::string::npos);
}
}  // namespace
