// Whole meshes of effects (FX.Mesh, mesh particles) and the pieces of a piece mesh.
#include "fx/FXMath.h"
#include "fx/FXMeshElement.h"
#include "fx/FXRuntime.h"

#include "core/Log.h"
#include "render/Render.h"

#include <cmath>

namespace
{
const float White[4] = {1, 1, 1, 1};

// Shared by both Render methods below: the caller brings the finished matrix, and the push and pop
// stay paired around the draw, so the placement doesn't reach whatever is drawn next.
void DrawPlacedMesh(CMesh3DA& mesh, const CMatrix4& placed)
{
    PushSceneMatrix(&placed, nullptr, false);
    DrawSceneMesh(mesh, White);
    PopSceneMatrix();
}
}  // namespace

CFXMeshObject::CFXMeshObject(float startTime, CFXInstanceParams* params, const CMatrix4* matrix, CFXParent* parent,
                             int32_t elementIndex, const char* elementName)
    : CFXObject(startTime, params, matrix, parent, elementIndex, elementName)
{
    m_iTypeId = FXTypeMeshObject;
    const std::string& file = static_cast<CFXMeshParams*>(params)->GetMeshFile();
    // Without a file no mesh is loaded. Render and the destructor both test m_pMesh, so such an
    // object draws nothing but still counts its draws.
    if (!file.empty())
        m_pMesh = LoadSceneMesh(file);
}

CFXMeshObject::~CFXMeshObject()
{
    if (m_pMesh)
        ReleaseSceneMesh(m_pMesh);
}

void CFXMeshObject::Render(CRenderStateCache&)
{
    // An object past its duration still draws if it hasn't drawn yet. With a duration of 100 ms
    // and a first Render at 130 ms, m_iDrawCount is 0 and the mesh shows once; the next call
    // returns here.
    if (FXNow() - m_fStartTime > m_pParams->GetDuration() && m_iDrawCount != 0)
        return;
    const float t = NormalisedTime();
    const CFXMeshParams& params = *static_cast<CFXMeshParams*>(m_pParams);
    const CVector3 scale = params.GetScale(t), rotation = params.GetRotation(t), position = params.GetPosition(t);
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
    {
        ConsolePrintf("CFXMeshObject::Render() pMatrix==NULL");
        CrashLogPrintf("CFXMeshObject::Render() pMatrix==NULL");
        return;
    }
    if (m_pMesh)
    {
        // Drawn from its batches, made at the first draw of any object that shows the mesh.
        if (!m_bBatched)
            BuildSceneMeshBatches(*m_pMesh);
        m_bBatched = true;
        CMatrix4 placed = FXMath::Scale(scale.x, scale.y, scale.z);
        FXMath::Then(placed, FXMath::Placed(*world, position, rotation));
        DrawPlacedMesh(*m_pMesh, placed);
    }
    ++m_iDrawCount;
}

// The base constructor runs first and sets its own type id, so the body has to set the piece's id
// afterwards. The cell is rounded down, not towards zero: 2.7 gives 2 and -0.5 gives -1.
CFXPieceMeshObject::CFXPieceMeshObject(float startTime, CFXInstanceParams* params, const CVector3& cell,
                                       const CMatrix4* matrix, CFXParent* parent, int32_t elementIndex,
                                       const char* elementName)
    : CFXMeshObject(startTime, params, matrix, parent, elementIndex, elementName),
      m_vCell{std::floor(cell.x), std::floor(cell.y), std::floor(cell.z)}
{
    m_iTypeId = FXTypePieceMeshObject;
}

void CFXPieceMeshObject::Render(CRenderStateCache&)
{
    if (FXNow() - m_fStartTime > m_pParams->GetDuration() && m_iDrawCount != 0)
        return;
    const CFXPieceMeshParams& params = *static_cast<CFXPieceMeshParams*>(m_pParams);
    const int32_t x = FXTruncate(m_vCell.x), y = FXTruncate(m_vCell.y), z = FXTruncate(m_vCell.z);
    CMesh3DA* piece = params.GetPiece(x, y, z);
    const float* box = params.GetPieceBox(x, y, z);
    // Returning before the count goes up means that a missing piece isn't a draw, so the late
    // first draw allowed above stays open.
    if (!piece || !box)
        return;
    // The box holds its low corner in 0 to 2 and its high corner in 3 to 5. An x extent from 2 to
    // 6 gives a centre of 4.
    const CVector3 centre = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
    const float t = NormalisedTime();
    const CVector3 scale = params.GetScale(t), rotation = params.GetRotation(t), position = params.GetPosition(t);
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
    {
        ConsolePrintf("CFXPieceMeshObject::Render() pMatrix==NULL");
        CrashLogPrintf("CFXPieceMeshObject::Render() pMatrix==NULL");
        return;
    }
    // Centred on its own placement: a piece particle carries its piece at the particle.
    CMatrix4 placed = FXMath::Translation(centre.Scale(-1.0f));
    // The scale must follow the move to the origin, or the piece would drift from its centre as it
    // grows. The quarter turn about x comes after it, so the scale acts along the mesh's own axes.
    FXMath::Then(placed, FXMath::Scale(scale.x, scale.y, scale.z));
    FXMath::Then(placed, FXMath::Rotation(90.0f, 1, 0, 0));
    FXMath::Then(placed, FXMath::Placed(*world, position, rotation));
    DrawPlacedMesh(*piece, placed);
    ++m_iDrawCount;
}
