#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

// The projection half of a camera: its matrices, the perspective (or orthographic) volume with
// its corners, world box and six planes, and the mirror that reflects the camera in a plane
// for water reflections. Copyable by value.
//
// Matrices are CMatrix4 (rows right, up, direction, position; points are rows). In camera space
// the volume lies along negative z. A point p is outside a plane when normal · p + d > 0.
class CViewFrustum
{
public:
    struct SPlane
    {
        CVector3 m_vNormal;
        float m_fD;
    };

    // Identity matrices; the volume left -0.12, right 0.12, bottom -0.09, top 0.09, near 1,
    // far 350; the camera at the origin with the world axes.
    CViewFrustum();
    // The engine's state cache stops naming this frustum (as its current camera, culling
    // frustum or projector): the renderer never reads a camera, level or view that is gone.
    ~CViewFrustum();
    CViewFrustum(const CViewFrustum&) = default;
    CViewFrustum& operator=(const CViewFrustum&) = default;

    // isView: matrix is world to camera (the camera-to-world matrix becomes its inverse);
    // otherwise matrix is camera to world. Then Update.
    void SetMatrix(const CMatrix4& matrix, bool isView);
    // Camera to world from a direction row, an up hint and a position (BuildFromDirection).
    void LookAt(const CVector3& direction, const CVector3& upHint, const CVector3& position);
    // Camera to world from the three axes (normalised here) and the position.
    void SetAxes(const CVector3& right, const CVector3& up, const CVector3& direction, const CVector3& position);
    // Current matrices, view-projection, world box and planes from the matrices set.
    void Update();

    // Perspective volume: the projection, corners, box and planes follow at once; the
    // view-projection matrix only at the next Update or matrix change.
    void SetFrustum(float left, float right, float bottom, float top, float zNear, float zFar);
    // Orthographic projection only: corners, box and planes keep describing the last
    // perspective volume.
    void SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);

    // The mirror plane (unit normal a, b, c and offset d). The clip plane, used while mirrored,
    // is the plane moved one unit against its normal.
    void SetReflectionPlane(float a, float b, float c, float d);
    void EnableMirror();
    void DisableMirror();
    bool IsMirrored() const { return m_bMirror; }

    const CMatrix4& GetViewMatrix() const { return m_ViewMatrix; }
    const CMatrix4& GetWorldMatrix() const { return m_WorldMatrix; }
    // The view and world matrices in use: reflected while mirrored.
    const CMatrix4& GetCurrentViewMatrix() const { return m_CurrentViewMatrix; }
    const CMatrix4& GetCurrentWorldMatrix() const { return m_CurrentWorldMatrix; }
    const CMatrix4& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    // World to clip space through the current view.
    const CMatrix4& GetViewProjectionMatrix() const { return m_ViewProjectionMatrix; }
    const CMatrix4& GetReflectionMatrix() const { return m_ReflectionMatrix; }
    const float* GetClipPlane() const { return m_afClipPlane; }
    const float* GetReflectionPlane() const { return m_afReflectionPlane; }

    float GetLeft() const { return m_fLeft; }
    float GetRight() const { return m_fRight; }
    float GetBottom() const { return m_fBottom; }
    float GetTop() const { return m_fTop; }
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }

    // Camera-space corners: near top-left, top-right, bottom-right, bottom-left, then the same
    // four on the far rectangle.
    const CVector3& GetCorner(int i) const { return m_avCorners[i]; }
    const SPlane& GetPlane(int i) const { return m_aPlanes[i]; }
    const CBox& GetBox() const { return m_Box; }

private:
    void StoreVolume(float left, float right, float bottom, float top, float zNear, float zFar);
    void UpdateCurrentMatrices();
    void UpdateViewProjection();
    void UpdateCorners();
    void UpdateBoxAndPlanes();

    CMatrix4 m_ViewMatrix;
    CMatrix4 m_WorldMatrix;
    CMatrix4 m_CurrentViewMatrix;
    CMatrix4 m_CurrentWorldMatrix;
    CMatrix4 m_ProjectionMatrix;
    CMatrix4 m_ViewProjectionMatrix;
    float m_fLeft, m_fRight, m_fBottom, m_fTop, m_fNear, m_fFar;
    CVector3 m_avCorners[8];
    SPlane m_aPlanes[6];
    CBox m_Box;
    CMatrix4 m_ReflectionMatrix;
    CMatrix4 m_InverseReflectionMatrix;
    float m_afReflectionPlane[4];
    float m_afClipPlane[4];
    bool m_bMirror = false;
};

// Tests against the culling frustum of the engine's render-state cache, which a render pass
// sets before it tests: 1 inside, 2 outside, 3 intersecting.
enum EFrustumTest : int
{
    eFrustumInside = 1,
    eFrustumOutside = 2,
    eFrustumIntersecting = 3,
};

int FrustumTestSphere(const CVector3& centre, float radius);
// A sphere given in a matrix's space: the centre moves as a point, the radius is the length of
// the radius vector turned by the matrix.
int FrustumTestSphere(const CMatrix4& matrix, const CVector3& centre, const CVector3& radius);
int FrustumTestBox(const CBox& box);
// A box in the space of matrix, tested in clip space.
int FrustumTestOrientedBox(const CMatrix4& matrix, const CBox& box);
// The horizontal rectangle x0..x1 by z0..z1 at height y.
int FrustumTestQuad(float x0, float x1, float z0, float z1, float y);

// The same tests against a given frustum.
int FrustumTestSphere(const CViewFrustum& frustum, const CVector3& centre, float radius);
int FrustumTestSphere(const CViewFrustum& frustum, const CMatrix4& matrix, const CVector3& centre,
                      const CVector3& radius);
int FrustumTestBox(const CViewFrustum& frustum, const CBox& box);
int FrustumTestOrientedBox(const CViewFrustum& frustum, const CMatrix4& matrix, const CBox& box);
int FrustumTestQuad(const CViewFrustum& frustum, float x0, float x1, float z0, float z1, float y);
