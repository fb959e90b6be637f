#pragma once

#include "world/Camera.h"
#include "world/Track.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

class CByteReader;
class CLevel;

// The engine object of the Java TrackCamera: a camera that flies along four key tracks (eye,
// target, roll in degrees, full field of view in degrees; 0 keeps the camera's own projection),
// keyed at frame numbers and played at a frame rate, forwards or backwards. It answers IsKindOf
// as a camera does; its engine type id 0x2001 says what it is. Track cameras live only in their
// level's track-camera set, which makes, saves and updates them. Main thread only.
class CTrackCamera : public CCamera
{
public:
    static constexpr float DefaultFramesPerSecond = 30.0f;

    // Four empty tracks; both position tracks follow their bound keys and find them in the level.
    explicit CTrackCamera(CLevel* level);
    ~CTrackCamera() override;

    // Starts playing from startFrame to endFrame (-1: the end of the recording, fixed at the first
    // update), or backwards from endFrame down to startFrame; a camera that plays starts again.
    void Play(float startFrame, float endFrame, bool reverse);
    // Stops a camera that plays.
    void Stop();
    bool IsPlaying() const { return m_bPlaying; }
    using CCamera::Update;
    // One playback step at the running time now (milliseconds): every track is prepared (bound
    // keys followed), evaluated at the frame the time gives and the pose applied; playback ends
    // once the frame leaves the range asked for (the pose of that frame is shown).
    void Update(float nowMs);
    // The pose of a frame, the tracks prepared first.
    void EvaluateAt(float frame);
    // -> the largest last-key time of the four tracks, in frames (the tracks prepared first).
    float GetAnimationLength();

    CTrackPositionTrack& GetEyeTrack() { return *m_pEye; }
    CTrackPositionTrack& GetTargetTrack() { return *m_pTarget; }
    CTrackScalarTrack& GetRollTrack() { return *m_pRoll; }
    CTrackScalarTrack& GetFieldOfViewTrack() { return *m_pFieldOfView; }
    int32_t GetUserValue() const { return m_iUserValue; }
    void SetUserValue(int32_t value) { m_iUserValue = value; }
    float GetFramesPerSecond() const { return m_fFramesPerSecond; }
    // Values of 0 or less (and NaN) are ignored.
    void SetFramesPerSecond(float framesPerSecond);
    float GetStartFrame() const { return m_fStartFrame; }
    float GetEndFrame() const { return m_fEndFrame; }

    // The camera's six chunks inside its chunk 5800: 5801 camera record, 5806 user value, frame
    // rate and name, 5802 to 5805 the eye, target, roll and field-of-view tracks.
    void Write(FILE* file) const;
    // The six chunks in that order (their ids are not checked) from the reader; the camera then
    // stands at frame 0. false, reported by the caller, when they do not hold what they say.
    bool Read(CByteReader& reader);

    // Class TrackCamera (below Camera) and its natives (TrackCameraNatives.cpp).
    static void RegisterNatives();

private:
    void MakeTracks();
    void PrepareTracks();
    void ApplyPose(const CVector3& eye, const CVector3& target, float roll, float fieldOfView);

    CLevel* m_pLevel;
    std::unique_ptr<CTrackPositionTrack> m_pEye;
    std::unique_ptr<CTrackPositionTrack> m_pTarget;
    std::unique_ptr<CTrackScalarTrack> m_pRoll;
    std::unique_ptr<CTrackScalarTrack> m_pFieldOfView;
    int32_t m_iUserValue = 0;
    float m_fFramesPerSecond = DefaultFramesPerSecond;
    bool m_bPlaying = false;
    float m_fStartTimestamp = -1.0f;  // running time in milliseconds at the play call
    float m_fStartFrame = -1.0f;
    float m_fEndFrame = -1.0f;
    bool m_bReverse = false;

    static void JAVA_Play(JNIEnv* env, jobject self, float startFrame);
    static void JAVA_PlayRange(JNIEnv* env, jobject self, float startFrame, float endFrame);
    static void JAVA_PlayReverse(JNIEnv* env, jobject self, float startFrame);
    static void JAVA_PlayReverseRange(JNIEnv* env, jobject self, float startFrame, float endFrame);
    static void JAVA_Stop(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsPlaying(JNIEnv* env, jobject self);
    static float JAVA_GetAnimationLength(JNIEnv* env, jobject self);
    static float JAVA_GetFPS(JNIEnv* env, jobject self);
    static void JAVA_SetFPS(JNIEnv* env, jobject self, float framesPerSecond);
};

// A level's track cameras: 30 slots, each empty or holding one camera, whose slot number is its
// identity in the level file (level chunk 28). The set owns its cameras; it names them by engine
// handle, so a camera Java deletes simply leaves its slot empty. Main thread only.
class CTrackCameraSet
{
public:
    static constexpr int SlotCount = 30;

    explicit CTrackCameraSet(CLevel* level) : m_pLevel(level) {}
    ~CTrackCameraSet() { Clear(); }
    CTrackCameraSet(const CTrackCameraSet&) = delete;
    CTrackCameraSet& operator=(const CTrackCameraSet&) = delete;

    // One playback step of every camera, at the game timer's running time.
    void Update();
    // -> the slot of a new camera in the first free slot, -1 when all 30 are used.
    int Create();
    // -> the camera of a slot, null for an empty slot or one outside 0 to 29.
    CTrackCamera* Get(int slot) const;
    void Delete(int slot);
    bool Exists(int slot) const { return Get(slot) != nullptr; }
    // Deletes every camera.
    void Clear();

    // The payload of chunk 28 (the level writes its header): one chunk 5800 per camera, in slot
    // order.
    void Write(FILE* file) const;
    // The payload of chunk 28 of size bytes: every camera is replaced by those of the file. A
    // record that cannot be stored (slot outside 0 to 29) or read is skipped with a report; a
    // later record for a slot replaces the earlier one.
    void Read(FILE* file, int size);
    // The same from the payload's bytes.
    void Read(std::span<const uint8_t> payload);

private:
    CLevel* m_pLevel;
    std::array<int32_t, SlotCount> m_aiHandles = {};  // engine handles of the cameras, 0 empty
};
