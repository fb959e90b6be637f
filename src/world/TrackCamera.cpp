/*
 * Plays recorded camera moves and keeps a level's cameras in a fixed number of slots. The set
 * passes the running time in milliseconds to its cameras; a playing one turns it into a frame
 * number, samples its eye, target, roll and field-of-view tracks there and builds view and
 * projection from the results. Tracks must be prepared before they are sampled, as sorting,
 * tangents and followed objects are brought up to date then. Saving nests chunks by slot, camera
 * and track, and loading reads them back in the same order.
 */
#include "world/TrackCamera.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/ByteOrder.h"
#include "platform/HandleTable.h"
#include "script/Script.h"
#include "world/Level.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// 5800 wraps one slot: its number, then the chunks 5801 to 5806 of the camera in it.
constexpr uint16_t ChunkCameraSlot = 5800;
constexpr uint16_t ChunkCameraRecord = 5801;
constexpr uint16_t ChunkEyeTrack = 5802;
constexpr uint16_t ChunkTargetTrack = 5803;
constexpr uint16_t ChunkRollTrack = 5804;
constexpr uint16_t ChunkFieldOfViewTrack = 5805;
constexpr uint16_t ChunkCameraSettings = 5806;

// The single-precision constants of the degree conversions.
constexpr float Pi = 3.1415927f;
constexpr float OneOver180 = 0.0055555557f;

// The name of the level being loaded, for log lines; without a host, or with a null or empty path,
// a neutral phrase stands in so that the messages still read properly.
const char* LoadingPath()
{
    CWorldHost* host = CWorldHost::Instance();
    const char* path = host ? host->GetLoadingPath() : "";
    return path && *path ? path : "the level file";
}

CVector3 Normalised(const CVector3& v)
{
    CVector3 out;
    CMathDispatch::Normalize(&out, &v);
    return out;
}
}  // namespace

// --- Track camera ------------------------------------------------------------------------------------

CTrackCamera::CTrackCamera(CLevel* level) : CCamera("TrackCamera"), m_pLevel(level)
{
    m_iTypeId = EngineTypeTrackCamera;
    MakeTracks();
}

CTrackCamera::~CTrackCamera() = default;

// Replaces the four tracks with empty ones, so pointers to the earlier tracks or their keys end
// here. The follow flag is set while the position tracks have no keys; keys inserted later adopt
// it from the track.
void CTrackCamera::MakeTracks()
{
    m_pEye = std::make_unique<CTrackPositionTrack>(m_pLevel);
    m_pTarget = std::make_unique<CTrackPositionTrack>(m_pLevel);
    m_pRoll = std::make_unique<CTrackScalarTrack>();
    m_pFieldOfView = std::make_unique<CTrackScalarTrack>();
    m_pEye->SetFollow(1);
    m_pTarget->SetFollow(1);
}

void CTrackCamera::SetFramesPerSecond(float framesPerSecond)
{
    // Playback divides by the rate, so zero, negative and NaN values leave the old one standing.
    if (framesPerSecond > 0.0f)
        m_fFramesPerSecond = framesPerSecond;
}

// Starts, or restarts, playback from now; the camera itself moves at the next Update. An end frame
// of -1 stands for the end of the recording. In reverse the move runs from the end frame down to
// the start frame.
void CTrackCamera::Play(float startFrame, float endFrame, bool reverse)
{
    const CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer);
    m_bPlaying = true;
    m_fStartFrame = startFrame;
    m_fEndFrame = endFrame;
    m_bReverse = reverse;
    // Seconds to milliseconds, the same scale as the time the set hands to Update.
    m_fStartTimestamp = (timer ? timer->RunningTime() : 0.0f) * 1000.0f;
}

void CTrackCamera::Stop()
{
    if (!m_bPlaying)
        return;
    m_bPlaying = false;
    m_fStartTimestamp = -1.0f;
    m_fStartFrame = -1.0f;
    m_fEndFrame = -1.0f;
    m_bReverse = false;
}

void CTrackCamera::PrepareTracks()
{
    m_pEye->Prepare();
    m_pTarget->Prepare();
    m_pRoll->Prepare();
    m_pFieldOfView->Prepare();
}

// The latest last key among the four tracks, in frames: with an eye track ending at 120 and a roll
// track at 200 the result is 200, and the eye rests at its last key from 120 on. It prepares the
// tracks as a side effect.
float CTrackCamera::GetAnimationLength()
{
    PrepareTracks();
    return float(std::max({m_pEye->GetLastKeyTime(), m_pTarget->GetLastKeyTime(), m_pRoll->GetLastKeyTime(),
                           m_pFieldOfView->GetLastKeyTime()}));
}

void CTrackCamera::Update(float nowMs)
{
    if (!m_bPlaying || nowMs - m_fStartTimestamp < 0.0f)
        return;
    const float elapsed = nowMs - m_fStartTimestamp;
    // This call also prepares the tracks, which the SetTime calls below rely on. It runs at each
    // update because followed objects may have moved.
    const float length = GetAnimationLength();
    if (m_fEndFrame == -1.0f)
        m_fEndFrame = length;
    // Milliseconds per frame: 40 at a rate of 25.
    const float m = 1000.0f / m_fFramesPerSecond;
    const float span = length * m;
    // A recording without length stands at frame 0 and plays on until stopped.
    const float w = span != 0.0f ? (m_fStartFrame * m + elapsed) / span : 0.0f;
    float frame = 0.0f;
    // The terms reduce to start + elapsed / m forwards and end - elapsed / m in reverse. At 40 ms
    // per frame, from 10 to 50, after 400 ms: frame 20 forwards, frame 40 in reverse.
    if (span != 0.0f)
        frame = m_bReverse ? length * ((m_fStartFrame + m_fEndFrame) * m / span - w) : length * w;
    frame = std::min(frame, length);

    m_pEye->SetTime(frame);
    m_pTarget->SetTime(frame);
    m_pRoll->SetTime(frame);
    m_pFieldOfView->SetTime(frame);
    ApplyPose(m_pEye->GetValue(), m_pTarget->GetValue(), m_pRoll->GetValue(), m_pFieldOfView->GetValue());

    // The pose is applied before this test, so the update that ends playback still moves the
    // camera. When the end frame is the recording's length, the clamp above keeps frame from
    // passing it, and w going beyond 1 is what stops a forward run.
    const bool keep = w >= -0.0001f && w <= 1.0001f && frame >= m_fStartFrame - 0.0001f &&
                      frame <= m_fEndFrame + 0.0001f;
    if (!keep)
        Stop();
}

// Poses the camera at a frame without touching the playback state; a running playback overrides
// the pose at its next update.
void CTrackCamera::EvaluateAt(float frame)
{
    PrepareTracks();
    m_pEye->SetTime(frame);
    m_pTarget->SetTime(frame);
    m_pRoll->SetTime(frame);
    m_pFieldOfView->SetTime(frame);
    ApplyPose(m_pEye->GetValue(), m_pTarget->GetValue(), m_pRoll->GetValue(), m_pFieldOfView->GetValue());
}

void CTrackCamera::ApplyPose(const CVector3& eye, const CVector3& target, float roll, float fieldOfView)
{
    const CMatrix4& world = GetFrustum().GetWorldMatrix();
    // Where eye and target coincide, or the view is vertical, the cross products vanish: the
    // camera keeps the axis it had.
    CVector3 direction = target.Subtract(eye);
    direction = direction.LengthSquared() > 0.0f ? Normalised(direction) : world.GetRow(2).Scale(-1.0f);
    const CVector3 worldUp = {0.0f, 1.0f, 0.0f};
    CVector3 right;
    worldUp.Cross(right, direction);
    // Both inputs have unit length, so the squared length is the squared sine of the angle between
    // them: 1e-12 means within about a millionth of a radian of vertical.
    right = right.LengthSquared() > 1e-12f ? Normalised(right) : world.GetRow(0);
    CVector3 up;
    direction.Cross(up, right);
    up = Normalised(up);

    const float angle = roll * Pi * OneOver180;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Roll turns the up axis about the viewing direction: 0 degrees leaves up as it is, 90 degrees
    // gives the negative of right.
    const CVector3 rolledUp = right.Scale(-s).Add(up.Scale(c));
    // LookAt takes the backward axis, matching row 2 of the world matrix, whose negative serves as
    // the direction above.
    GetFrustum().LookAt(direction.Scale(-1.0f), rolledUp, eye);
    // A field-of-view track without keys yields 0, and the projection then stays as it was.
    if (fieldOfView != 0.0f)
        SetProjection(fieldOfView * Pi * OneOver180, GetFrustum().GetNear(), GetFrustum().GetFar(), false);
}

// The order of the chunks is part of the format: Read takes them by position and does not compare
// their ids. Each track writes a whole chunk of its own inside the one opened here.
void CTrackCamera::Write(FILE* file) const
{
    BeginChunk(file, ChunkCameraRecord);
    WriteRecord(file);
    EndChunk(file, ChunkCameraRecord);
    BeginChunk(file, ChunkCameraSettings);
    WriteS32(file, m_iUserValue);
    WriteF32(file, m_fFramesPerSecond);
    WriteString(file, GetName());
    EndChunk(file, ChunkCameraSettings);
    const std::pair<uint16_t, const CTrackPositionTrack*> positions[] = {{ChunkEyeTrack, m_pEye.get()},
                                                                       {ChunkTargetTrack, m_pTarget.get()}};
    for (const auto& [id, track] : positions)
    {
        BeginChunk(file, id);
        track->Write(file);
        EndChunk(file, id);
    }
    const std::pair<uint16_t, const CTrackScalarTrack*> scalars[] = {{ChunkRollTrack, m_pRoll.get()},
                                                                   {ChunkFieldOfViewTrack, m_pFieldOfView.get()}};
    for (const auto& [id, track] : scalars)
    {
        BeginChunk(file, id);
        track->Write(file);
        EndChunk(file, id);
    }
}

// Parses everything before the record, user value, rate and name are applied. The tracks are
// replaced at once, though, so after false they may be empty or partly loaded and the caller
// should discard the camera.
bool CTrackCamera::Read(CByteReader& reader)
{
    MakeTracks();
    uint16_t id;
    CByteReader record;
    CByteReader settings;
    if (!ReadChunkFrom(reader, id, record) || !ReadChunkFrom(reader, id, settings))
        return false;
    uint8_t bytes[RecordSize];
    if (!record.ReadBytes(bytes, sizeof bytes))
        return false;
    const int32_t userValue = settings.ReadS32();
    const float framesPerSecond = settings.ReadF32();
    const int16_t nameLength = settings.ReadS16();
    std::span<const uint8_t> name = settings.ReadSpan(nameLength > 0 ? size_t(nameLength) : 0);
    if (settings.Failed())
        return false;
    CByteReader tracks[4];
    for (CByteReader& track : tracks)
        if (!ReadChunkFrom(reader, id, track))
            return false;
    if (!m_pEye->Read(tracks[0]) || !m_pTarget->Read(tracks[1]) || !m_pRoll->Read(tracks[2]) ||
        !m_pFieldOfView->Read(tracks[3]))
        return false;
    ReadRecord(bytes);
    m_iUserValue = userValue;
    // A rate of 0 or less would divide playback by zero: the default stands.
    m_fFramesPerSecond = DefaultFramesPerSecond;
    SetFramesPerSecond(framesPerSecond);
    if (nameLength > 0)
        SetName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    // Comes last because it needs the loaded tracks: it prepares them, which resolves followed
    // objects, and sets the pose of frame 0.
    EvaluateAt(0.0f);
    return true;
}

// --- The level's set ---------------------------------------------------------------------------------

CTrackCamera* CTrackCameraSet::Get(int slot) const
{
    if (slot < 0 || slot >= SlotCount || !m_aiHandles[size_t(slot)])
        return nullptr;
    CGSObject* object = EngineHandles().GetAs<CGSObject>(m_aiHandles[size_t(slot)], HandleKindGameObject);
    return object && object->GetTypeId() == EngineTypeTrackCamera && !object->IsDestroying()
               ? static_cast<CTrackCamera*>(object)
               : nullptr;
}

// Takes the lowest free slot, including one whose camera no longer exists; -1, with nothing
// created, when the slots are full.
int CTrackCameraSet::Create()
{
    for (int slot = 0; slot < SlotCount; ++slot)
        if (!Get(slot))
        {
            m_aiHandles[size_t(slot)] = (new CTrackCamera(m_pLevel))->GetHandle();
            return slot;
        }
    return -1;
}

void CTrackCameraSet::Delete(int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    // An empty slot gives null, which delete accepts; a camera already being destroyed also gives
    // null and so is not deleted twice.
    delete Get(slot);
    m_aiHandles[size_t(slot)] = 0;
}

void CTrackCameraSet::Clear()
{
    for (int slot = 0; slot < SlotCount; ++slot)
        Delete(slot);
}

void CTrackCameraSet::Update()
{
    const CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer);
    // One time for the whole pass, so cameras started together stay in step.
    const float now = (timer ? timer->RunningTime() : 0.0f) * 1000.0f;
    for (int slot = 0; slot < SlotCount; ++slot)
        if (CTrackCamera* camera = Get(slot))
            camera->Update(now);
}

void CTrackCameraSet::Write(FILE* file) const
{
    for (int slot = 0; slot < SlotCount; ++slot)
        if (const CTrackCamera* camera = Get(slot))
        {
            BeginChunk(file, ChunkCameraSlot);
            // The slot number is saved because empty slots write nothing: cameras in 0 and 3
            // return to 0 and 3.
            WriteS32(file, slot);
            camera->Write(file);
            EndChunk(file, ChunkCameraSlot);
        }
}

void CTrackCameraSet::Read(FILE* file, int size)
{
    std::vector<uint8_t> payload(size_t(size > 0 ? size : 0));
    // Cut to what the file really gave, so the complete cameras in a short payload still load.
    payload.resize(fread(payload.data(), 1, payload.size(), file));
    if (payload.size() < size_t(size > 0 ? size : 0))
        CrashLogPrintf("[CTrackCameraSet::Read] %s ends inside the track cameras\n", LoadingPath());
    Read(payload);
}

void CTrackCameraSet::Read(std::span<const uint8_t> payload)
{
    // The old cameras go first, even when the payload turns out empty or damaged.
    Clear();
    CByteReader reader(payload);
    while (!reader.AtEnd())
    {
        uint16_t id;
        CByteReader record;
        if (!ReadChunkFrom(reader, id, record))
        {
            CrashLogPrintf("[CTrackCameraSet::Read] The track cameras of %s end inside a camera record - the rest "
                           "is skipped\n",
                           LoadingPath());
            // Without a whole chunk the start of the next one is unknown, so reading ends; cameras
            // loaded so far stay.
            return;
        }
        const int32_t slot = record.ReadS32();
        if (record.Failed() || slot < 0 || slot >= SlotCount)
        {
            CrashLogPrintf("[CTrackCameraSet::Read] A track camera of %s is kept in slot %d, not in 0 to %d - "
                           "skipped\n",
                           LoadingPath(), int(slot), SlotCount - 1);
            // The reader already stands after this record, so the next one can still be read.
            continue;
        }
        // Read before the slot is touched: a damaged second record for a slot leaves the earlier
        // camera in place.
        auto* camera = new CTrackCamera(m_pLevel);
        if (!camera->Read(record))
        {
            CrashLogPrintf("[CTrackCameraSet::Read] The track camera of slot %d in %s is damaged - skipped\n",
                           int(slot), LoadingPath());
            delete camera;
            continue;
        }
        // A later record of a slot replaces the earlier one.
        Delete(slot);
        // Stored after Delete, which sets the slot's handle to 0.
        m_aiHandles[size_t(slot)] = camera->GetHandle();
    }
}
