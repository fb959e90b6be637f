#pragma once

#include "render/ViewFrustum.h"
#include "script/Script.h"

#include <cstdint>

class CRenderStateCache;

// The engine object of the Java Camera: a view frustum (camera matrix, its inverse and the
// projection) with a horizontal field of view, an orthographic mode and the editor views that
// look at a whole level orthographically. Views show a level through a camera; the level updates
// the cameras of its active views every frame and applies them before drawing. Main thread only.
class CCamera : public CGSObject
{
public:
    static constexpr float DefaultFieldOfView = 1.3089969f;  // 75 degrees
    static constexpr float DefaultNear = 100.0f;
    static constexpr float DefaultFar = 50000.0f;
    static constexpr int RecordSize = 142;

    // Editor view modes (character codes).
    enum EEditorView : int32_t
    {
        EditorUser = 42,
        EditorFront = 43,
        EditorBack = 44,
        EditorTop = 45,
        EditorBottom = 46,
        EditorLeft = 47,
        EditorRight = 48,
    };

    // Both set the engine's base field of view to the default and the projection to the
    // default field of view, near 100, far 50000 with the fixed aspect 0.75.
    explicit CCamera(CScriptClass* classRecord);
    // Registers the class on demand under "Camera".
    explicit CCamera(const char* className);

    // Only its own type and the root's: a camera is not taken for a GameObject or serialisable.
    bool IsKindOf(int type) const override { return type == EngineTypeCamera || CEngineObject::IsKindOf(type); }
    // A camera is stored as its raw record, never as an object record.
    void Save(FILE* file) override { WriteRecord(file); }

    // Java OnFrame, then the projection from the field of view and the viewport.
    virtual void Update();
    // Java OnPostUpdate.
    virtual void PostUpdate();
    // The projection and frustum refreshed, the field-of-view scale set, and this camera made the
    // cache's current camera and culling frustum.
    virtual void Apply(CRenderStateCache& cache);

    // Perspective with the horizontal field of view f (radians): half-width at the near plane
    // tan(f / 2) × near, aspect 0.75 when fixed, else that of the viewport set last. Orthographic
    // cameras and editor views get an orthographic volume instead.
    void SetProjection(float fieldOfView, float zNear, float zFar, bool fixedAspect);
    void SetOrthographic(float halfWidth, float halfHeight);
    void SetZoom(float zoom);
    float GetZoom() const { return m_fZoom; }
    float GetFieldOfView() const { return m_fFieldOfView; }

    // The editor views look at the whole grid of the first level in the game's module list.
    void SetEditorView(int32_t mode);
    void SetUserView() { SetEditorView(EditorUser); }
    void LeaveEditorView();
    bool IsEditorView() const { return m_bEditorView; }
    int32_t GetEditorViewMode() const { return m_iEditorViewMode; }
    // "User", "Front" ... for the editor views, "" for an unknown mode, "Perspective" otherwise.
    const char* GetEditorViewName() const;
    void CopyFrom(const CCamera& other);
    // Two far corners of the horizontal view cone at distance d and the eye, in world space.
    void GetViewConePoints(float distance, CVector3 (&points)[3]) const;

    // The 142-byte camera record (little-endian).
    void WriteRecord(FILE* file) const;
    // false, with nothing changed, when the file ends first.
    bool ReadRecord(FILE* file);
    // The record from its bytes.
    void ReadRecord(const uint8_t (&record)[RecordSize]);

    CViewFrustum& GetFrustum() { return m_Frustum; }
    const CViewFrustum& GetFrustum() const { return m_Frustum; }
    CVector3 GetPosition() const { return m_Frustum.GetWorldMatrix().GetPosition(); }

    // The engine-wide base field of view (radians), and the scale by which levels stretch their
    // object culling distance: base / field of view of the camera applied last. The scale is the
    // renderer's zoom factor, which the meshes' levels of detail read too.
    static float GetBaseFieldOfView() { return s_fBaseFieldOfView; }
    static void SetBaseFieldOfView(float radians) { s_fBaseFieldOfView = radians; }
    static float GetFieldOfViewScale();

    // The natives of Camera (CameraNatives.cpp).
    static void RegisterNatives();

private:
    void Construct();
    static inline float s_fBaseFieldOfView = DefaultFieldOfView;

    CViewFrustum m_Frustum;
    bool m_bOrthographic = false;
    float m_fHalfWidth = 0.0f;
    float m_fHalfHeight = 0.0f;
    bool m_bEditorView = false;
    int32_t m_iEditorViewMode = 0;
    float m_fZoom = 1.0f;
    float m_fFieldOfView = DefaultFieldOfView;
    bool m_bFixedAspect = false;
    float m_fSavedNear = DefaultNear;
    float m_fSavedFar = DefaultFar;
    CVector3 m_vSavedPosition = {0.0f, 0.0f, 0.0f};
    CVector3 m_vSavedRight = {0.0f, 0.0f, 0.0f};
    CVector3 m_vSavedUp = {0.0f, 0.0f, 0.0f};
    CVector3 m_vSavedDirection = {0.0f, 0.0f, 0.0f};
    // Java has been told once that it gave this camera an up vector along its direction.
    bool m_bToldNoRightAxis = false;

    // The natives of Camera (CameraNatives.cpp).
    static void JAVA_FromForwardUpPos(JNIEnv* env, jobject self, jobject forward, jobject up, jobject position);
    static void JAVA_SetPosition(JNIEnv* env, jobject self, jobject position);
    static jobject JAVA_GetPosition(JNIEnv* env, jobject self);
    static jobject JAVA_GetRightVector(JNIEnv* env, jobject self);
    static jobject JAVA_GetUpVector(JNIEnv* env, jobject self);
    static jobject JAVA_GetForwardVector(JNIEnv* env, jobject self);
    static void JAVA_Rotate(JNIEnv* env, jobject self, float degrees, float x, float y, float z);
    static void JAVA_SetClipFar(JNIEnv* env, jobject self, float zFar);
    static void JAVA_SetClipNear(JNIEnv* env, jobject self, float zNear);
    static void JAVA_SetFOV(JNIEnv* env, jobject self, float degrees);
    static void JAVA_SetBaseFOV(JNIEnv* env, jobject self, float degrees);
};
