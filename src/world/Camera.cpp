/*
 * Keeps a view frustum in step with a field of view, clip distances and a choice of perspective,
 * orthographic or editor view. Changes to the volume go through SetProjection, which picks its
 * shape from the mode flags, so those flags have to be set before it is called. Update runs the
 * script and then refreshes the frustum; Apply refreshes it again and hands it to the renderer.
 * The first SetEditorView saves the pose and clip distances, later ones only change the view, and
 * LeaveEditorView restores what was saved.
 */
#include "world/Camera.h"

#include "core/MathDispatch.h"
#include "platform/ByteOrder.h"
#include "render/Render.h"
#include "world/Level.h"
#include "world/WorldHost.h"

#include <cmath>

namespace
{
CVector3 RotatedByDegrees(const CVector3& v, float degrees, const CVector3& axis)
{
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, double(degrees), double(axis.x), double(axis.y), double(axis.z));
    CVector3 out;
    CMathDispatch::TransformVector(&out, &rotation, &v);
    return out;
}

// Takes 12 bytes, which is why the vectors of the camera record lie at 74, 86, 98 and 110.
void PutVector(uint8_t* at, const CVector3& v)
{
    WriteF32LE(at, v.x);
    WriteF32LE(at + 4, v.y);
    WriteF32LE(at + 8, v.z);
}

CVector3 GetVector(const uint8_t* at)
{
    return {ReadF32LE(at), ReadF32LE(at + 4), ReadF32LE(at + 8)};
}
}  // namespace

CCamera::CCamera(CScriptClass* classRecord) : CGSObject(classRecord)
{
    Construct();
}

CCamera::CCamera(const char* className) : CGSObject(className, "Camera")
{
    Construct();
}

// Shared by both constructors. The base field of view is static, so making any camera puts it back
// to the default for the whole engine.
void CCamera::Construct()
{
    m_iTypeId = EngineTypeCamera;
    s_fBaseFieldOfView = DefaultFieldOfView;
    SetProjection(DefaultFieldOfView, DefaultNear, DefaultFar, true);
}

float CCamera::GetFieldOfViewScale()
{
    return GetZoomFactor();
}

void CCamera::Update()
{
    // The script runs first, so a field of view or clip distance it changes counts in this frame's
    // projection.
    CallOnFrame();
    // Passing false drops the fixed aspect set at construction: from the first update on, the
    // camera follows the screen's shape.
    SetProjection(m_fFieldOfView, m_Frustum.GetNear(), m_Frustum.GetFar(), false);
    m_Frustum.Update();
}

void CCamera::PostUpdate()
{
    CallOnPostUpdate();
}

void CCamera::Apply(CRenderStateCache& cache)
{
    SetProjection(m_fFieldOfView, m_Frustum.GetNear(), m_Frustum.GetFar(), false);
    m_Frustum.Update();
    // Base over current: a base of 75 degrees with a field of view of 37.5 gives 2.
    SetZoomFactor(s_fBaseFieldOfView / m_fFieldOfView);
    SetCurrentCamera(cache, &m_Frustum);
}

void CCamera::SetProjection(float fieldOfView, float zNear, float zFar, bool fixedAspect)
{
    // Returns before the field of view and aspect flag are stored, so an orthographic camera keeps
    // its earlier values of both.
    if (m_bOrthographic)
    {
        m_Frustum.SetOrtho(-m_fHalfWidth, m_fHalfWidth, -m_fHalfHeight, m_fHalfHeight, zNear, zFar);
        return;
    }
    m_fFieldOfView = fieldOfView;
    m_bFixedAspect = fixedAspect;
    // Height over width, since the field of view is horizontal: 0.75 is a 4:3 screen, and 1920 x
    // 1080 gives 0.5625.
    float aspect = 0.75f;
    if (!fixedAspect)
    {
        // Before any viewport has a size the fixed aspect stands in.
        const CWorldHost* host = CWorldHost::Instance();
        if (host && host->GetScreenWidth() > 0 && host->GetScreenHeight() > 0)
            aspect = float(host->GetScreenHeight()) / float(host->GetScreenWidth());
    }
    // For 90 degrees, near 100 and the fixed aspect, t is 1, x is 100 and y is 75.
    const float t = std::tan(fieldOfView * 0.5f);
    float x = t * zNear;
    float y = aspect * t * zNear;
    if (m_bEditorView)
    {
        // The half-sizes at the near plane are enlarged into the orthographic box: x = 100 at zoom
        // 1 becomes 1700. A larger zoom value therefore shows more of the level, and the near
        // distance affects the scale as well as the depth.
        x *= 17.0f * m_fZoom;
        y *= 17.0f * m_fZoom;
        m_Frustum.SetOrtho(-x, x, -y, y, zNear, zFar);
    }
    else
        m_Frustum.SetFrustum(-x, x, -y, y, zNear, zFar);
}

// Only stores the box; the frustum takes it at the next SetProjection.
void CCamera::SetOrthographic(float halfWidth, float halfHeight)
{
    m_bOrthographic = true;
    m_fHalfWidth = halfWidth;
    m_fHalfHeight = halfHeight;
}

void CCamera::SetZoom(float zoom)
{
    m_fZoom = zoom;
    SetProjection(m_fFieldOfView, m_Frustum.GetNear(), m_Frustum.GetFar(), m_bFixedAspect);
}

void CCamera::SetEditorView(int32_t mode)
{
    const CWorldHost* host = CWorldHost::Instance();
    CLevel* level = host && host->GetModuleCount() > 0 ? host->GetModule(0) : nullptr;
    // Without a level there are no bounds to look at, and the camera stays entirely as it was.
    if (!level)
        return;
    const CMatrix4& world = m_Frustum.GetWorldMatrix();
    // Saved on entry only. Going from one editor view to another must not replace the real pose
    // with an editor one.
    if (!m_bEditorView)
    {
        m_bEditorView = true;
        m_fSavedNear = m_Frustum.GetNear();
        m_fSavedFar = m_Frustum.GetFar();
        m_vSavedRight = world.GetRow(0);
        m_vSavedUp = world.GetRow(1);
        m_vSavedDirection = world.GetRow(2);
        m_vSavedPosition = world.GetRow(3);
    }
    // The far distance is five times the grid's diagonal: bounds of 300 x 0 x 400 have an extent
    // of 500 and a far distance of 2500. This comes before the mode test, so choosing the current
    // mode again still refits the depth to the bounds but leaves the pose alone.
    const CBox& bounds = level->GetGrid().GetBounds();
    const CVector3 diagonal = bounds.m_vMax.Subtract(bounds.m_vMin);
    const float extent = CMathDispatch::Length(&diagonal);
    SetProjection(m_fFieldOfView, m_fSavedNear, 5.0f * extent, m_bFixedAspect);
    if (mode == m_iEditorViewMode)
        return;

    const CVector3& p = m_vSavedPosition;
    // The face views start from the world axes and turn them; each keeps two coordinates of the
    // saved position and takes the third from a side of the bounds.
    CVector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto rotate = [&axes](float degrees, const CVector3& axis) {
        for (CVector3& row : axes)
            row = RotatedByDegrees(row, degrees, axis);
    };
    CVector3 position = p;
    switch (mode)
    {
    case EditorUser:
        axes[0] = m_vSavedRight;
        axes[1] = m_vSavedUp;
        axes[2] = m_vSavedDirection;
        // Row 2 points backwards, as the negative z of the far points in GetViewConePoints shows,
        // so this steps back from the saved position by the grid's diagonal.
        position = p.Add(m_vSavedDirection.Scale(extent));
        break;
    case EditorFront:
        position = {p.x, p.y, bounds.m_vMin.z};
        break;
    case EditorBack:
        rotate(180.0f, {0, 1, 0});
        position = {p.x, p.y, bounds.m_vMax.z};
        break;
    case EditorTop:
        rotate(-90.0f, {1, 0, 0});
        position = {p.x, bounds.m_vMax.y, p.z};
        break;
    case EditorBottom:
        rotate(90.0f, {1, 0, 0});
        position = {p.x, bounds.m_vMin.y, p.z};
        break;
    case EditorLeft:
        rotate(-90.0f, {0, 1, 0});
        position = {bounds.m_vMin.x, p.y, p.z};
        break;
    case EditorRight:
        rotate(90.0f, {0, 1, 0});
        position = {bounds.m_vMax.x, p.y, p.z};
        break;
    default:
        // An unknown mode is remembered, but the axes and position stay as they are.
        m_iEditorViewMode = mode;
        return;
    }
    m_Frustum.SetAxes(axes[0], axes[1], axes[2], position);
    m_iEditorViewMode = mode;
}

void CCamera::LeaveEditorView()
{
    if (!m_bEditorView)
    {
        SetProjection(m_fFieldOfView, m_Frustum.GetNear(), m_Frustum.GetFar(), m_bFixedAspect);
        return;
    }
    // Cleared before SetProjection, which would otherwise build the editor box again. Mode 0
    // matches no editor view, so the next SetEditorView with a listed mode sets its pose in full.
    m_bEditorView = false;
    m_iEditorViewMode = 0;
    m_Frustum.LookAt(m_vSavedDirection, m_vSavedUp, m_vSavedPosition);
    SetProjection(m_fFieldOfView, m_fSavedNear, m_fSavedFar, m_bFixedAspect);
}

const char* CCamera::GetEditorViewName() const
{
    if (!m_bEditorView)
        return "Perspective";
    switch (m_iEditorViewMode)
    {
    case EditorUser:
        return "User";
    case EditorFront:
        return "Front";
    case EditorBack:
        return "Back";
    case EditorTop:
        return "Top";
    case EditorBottom:
        return "Bottom";
    case EditorLeft:
        return "Left";
    case EditorRight:
        return "Right";
    default:
        return "";
    }
}

void CCamera::CopyFrom(const CCamera& other)
{
    m_bFixedAspect = other.m_bFixedAspect;
    m_fZoom = other.m_fZoom;
    m_fFieldOfView = other.m_fFieldOfView;
    m_bEditorView = other.m_bEditorView;
    if (other.m_bEditorView)
    {
        m_vSavedPosition = other.m_vSavedPosition;
        m_vSavedRight = other.m_vSavedRight;
        m_vSavedUp = other.m_vSavedUp;
        m_vSavedDirection = other.m_vSavedDirection;
        m_fSavedNear = other.m_fSavedNear;
        m_fSavedFar = other.m_fSavedFar;
        // Gives the camera the saved pose in case SetEditorView leaves the axes alone, as it does
        // for an unknown mode. Since m_bEditorView is already set, that call does not overwrite
        // the saved values copied above.
        m_Frustum.SetAxes(m_vSavedRight, m_vSavedUp, m_vSavedDirection, m_vSavedPosition);
        // A different mode is applied in full.
        m_iEditorViewMode = 0;
        SetEditorView(other.m_iEditorViewMode);
        return;
    }
    const CMatrix4& world = other.m_Frustum.GetWorldMatrix();
    m_vSavedRight = world.GetRow(0);
    m_vSavedUp = world.GetRow(1);
    m_vSavedDirection = world.GetRow(2);
    m_vSavedPosition = world.GetRow(3);
    m_Frustum.SetAxes(m_vSavedRight, m_vSavedUp, m_vSavedDirection, m_vSavedPosition);
    SetProjection(m_fFieldOfView, other.m_Frustum.GetNear(), other.m_Frustum.GetFar(), m_bFixedAspect);
}

void CCamera::GetViewConePoints(float distance, CVector3 (&points)[3]) const
{
    // Half the cone's width at that distance: 90 degrees, zoom 1 and distance 100 give w = 100, so
    // the local corners are (100, 0, -100) and (-100, 0, -100).
    const float w = std::tan(m_fFieldOfView * 0.5f) * m_fZoom * distance;
    const CVector3 local[3] = {{w, 0.0f, -distance}, {-w, 0.0f, -distance}, {0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 3; ++i)
        CMathDispatch::TransformPoint(&points[i], &m_Frustum.GetWorldMatrix(), &local[i]);
}

// The fields are packed without padding, so the zoom lies at the odd offset 69; each is written at
// its own offset rather than as a struct. The last float starts at 138 and ends the record at 142.
void CCamera::WriteRecord(FILE* file) const
{
    uint8_t record[RecordSize];
    const CMatrix4& view = m_Frustum.GetViewMatrix();
    for (int i = 0; i < 16; ++i)
        WriteF32LE(record + 4 * i, view.m_af[i]);
    WriteU32LE(record + 64, uint32_t(m_iEditorViewMode));
    record[68] = m_bEditorView ? 1 : 0;
    WriteF32LE(record + 69, m_fZoom);
    record[73] = m_bFixedAspect ? 1 : 0;
    PutVector(record + 74, m_vSavedPosition);
    PutVector(record + 86, m_vSavedRight);
    PutVector(record + 98, m_vSavedUp);
    PutVector(record + 110, m_vSavedDirection);
    WriteF32LE(record + 122, m_fFieldOfView);
    WriteF32LE(record + 126, m_fSavedNear);
    WriteF32LE(record + 130, m_fSavedFar);
    WriteF32LE(record + 134, m_Frustum.GetNear());
    WriteF32LE(record + 138, m_Frustum.GetFar());
    fwrite(record, 1, sizeof record, file);
}

bool CCamera::ReadRecord(FILE* file)
{
    uint8_t record[RecordSize];
    if (fread(record, 1, sizeof record, file) != sizeof record)
        return false;
    ReadRecord(record);
    return true;
}

void CCamera::ReadRecord(const uint8_t (&record)[RecordSize])
{
    CMatrix4 view;
    for (int i = 0; i < 16; ++i)
        view.m_af[i] = ReadF32LE(record + 4 * i);
    m_Frustum.SetMatrix(view, true);
    // Mode and flag are set directly, not through SetEditorView, which needs a level and would
    // compute the pose anew.
    m_iEditorViewMode = ReadS32LE(record + 64);
    m_bEditorView = record[68] != 0;
    m_fZoom = ReadF32LE(record + 69);
    m_bFixedAspect = record[73] != 0;
    m_vSavedPosition = GetVector(record + 74);
    m_vSavedRight = GetVector(record + 86);
    m_vSavedUp = GetVector(record + 98);
    m_vSavedDirection = GetVector(record + 110);
    m_fFieldOfView = ReadF32LE(record + 122);
    m_fSavedNear = ReadF32LE(record + 126);
    m_fSavedFar = ReadF32LE(record + 130);
    const float zNear = ReadF32LE(record + 134);
    const float zFar = ReadF32LE(record + 138);
    // Comes last because it reads the editor flag and zoom restored above. It takes the clip
    // distances that were in use, which in an editor view differ from the saved ones.
    SetProjection(m_fFieldOfView, zNear, zFar, m_bFixedAspect);
}
