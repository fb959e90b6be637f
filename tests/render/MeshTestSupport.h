#pragma once

#include "render/Mesh3DA.h"
#include "render/MeshElement.h"

#include "MeshFixtures.h"

#include <memory>
#include <vector>

// A mesh instance as the mesh model keeps it: its own copy of a mesh's elements.
class CTestModel : public CElementHierarchy
{
public:
    explicit CTestModel(CMesh3DA& mesh) { mesh.CopyElementsTo(this); }
    int GetFrameCount() const override { return 0; }
    bool AnimateElementAt(CElementHierarchy*, float, int) override { return false; }
    bool BlendElement(CElementHierarchy*, float, float, float, int) override { return false; }
};

inline std::unique_ptr<CMesh3DA> MakeMesh(const CFixtureMesh& mesh, int iBuildMode = CMesh3DA::BuildEveryNode)
{
    return std::make_unique<CMesh3DA>(WriteMesh3DA(mesh), iBuildMode);
}

// A node of one triangle, corners as given.
inline CFixtureNode TriangleNode(const char* name, CFixtureVec3 a, CFixtureVec3 b, CFixtureVec3 c,
                                 uint16_t uParent = 0xFFFF, int iType = 1)
{
    CFixtureNode node;
    node.m_sName = name;
    node.m_iType = iType;
    node.m_uParent = uParent;
    node.m_aPositions = {a, b, c};
    node.m_aTriangles = {{0, 1, 2}};
    node.m_aMaterials = {0xFFFF};
    return node;
}

// A track that moves linearly from one position at frame 0 to another at frame 10.
inline CFixtureTrack MovingTrack(CFixtureVec3 from, CFixtureVec3 to, uint32_t uEnd = 10)
{
    CFixtureTrack track;
    track.m_uKind = 3;
    CFixtureKey a, b;
    a.m_afValue = {from[0], from[1], from[2], 0};
    b.m_uTime = uEnd;
    b.m_afValue = {to[0], to[1], to[2], 0};
    track.m_aKeys = {a, b};
    return track;
}

// A square facing -z (towards segments that come from below d) in the plane z = d, as two
// collision-map triangles.
inline std::vector<CFixtureColTriangle> WallTriangles(float d, int32_t iMaterial)
{
    CFixtureColTriangle a, b;
    a.m_afCorner[0] = {-1, -1, d};
    a.m_afCorner[1] = {-1, 1, d};
    a.m_afCorner[2] = {1, -1, d};
    b.m_afCorner[0] = {1, -1, d};
    b.m_afCorner[1] = {-1, 1, d};
    b.m_afCorner[2] = {1, 1, d};
    a.m_iMaterial = b.m_iMaterial = iMaterial;
    return {a, b};
}
