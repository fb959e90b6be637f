// Drawing of ".3da" meshes: render batches for ordinary meshes, the immediate path with
// skinning for meshes with lip nodes, vertex-lit drawing and the collision map's debug view.
#include "render/Mesh3DA.h"

#include "core/MathDispatch.h"

#include <vector>

namespace
{
// Skinned positions and normals of the node being drawn, shared by every mesh.
std::vector<CVector3> s_aSkinPositions(CMesh3DA::SkinBufferVertices);
std::vector<CVector3> s_aSkinNormals(CMesh3DA::SkinBufferVertices);
}  // namespace

void CMesh3DA::ReserveSkinBuffers(uint32_t uVertices)
{
    if (uVertices > s_aSkinPositions.size())
    {
        s_aSkinPositions.resize(uVertices);
        s_aSkinNormals.resize(uVertices);
    }
}

void CMesh3DA::Draw(CElementHierarchy*, const CMaterialList*, const CMaterial*) {}

void CMesh3DA::DrawVertexLit(CElementHierarchy*, const CMaterialList*, std::span<const uint8_t* const>) {}

void CMesh3DA::DrawCollisionMap() {}
