#include "render/Material.h"
#include "render/Mesh3DA.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "core/MathDispatch.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<CCollisionMap> WallMap(float d, int32_t material)
{
    auto map = std::make_unique<CCollisionMap>();
    EXPECT_TRUE(map->LoadImage(WriteCollisionMap(MakeCollisionMapNode(WallTriangles(d, material)))));
    return map;
}

// A mesh whose second element spins through frames 0 to 10 and carries a triangle facing -z
// at z = 1 of its own space.
CFixtureMesh MeshWithAnimatedPanel()
{
    CFixtureMesh mesh;
    CFixtureNode base = TriangleNode("Base", {-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    CFixtureNode panel = TriangleNode("Panel", {-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, 0);
    panel.m_Position = MovingTrack({0, 0, 0}, {0, 0, 2});
    mesh.m_aNodes = {base, panel};
    return mesh;
}

TEST(MeshQueriesTest, TraceNeedsACollisionMap)
{
    auto mesh = MakeMesh(MeshWithAnimatedPanel());
    ASSERT_EQ(mesh->m_uFlags & MeshFlagAnimated, MeshFlagAnimated);
    CTransformNode owner;
    CVector3 end = {0, 0, 10};
    CTraceHit hit;
    EXPECT_FALSE(mesh->Trace(owner, nullptr, {0, 0, -5}, end, &hit));
    EXPECT_FLOAT_EQ(end.z, 10.0f);
    EXPECT_EQ(hit.m_fFraction, 1e30f);
    EXPECT_FALSE(mesh->QueryCollisionMap({0, 0, -5}, end, nullptr));
}

TEST(MeshQueriesTest, TraceAgainstTheMapInTheOwnersSpace)
{
    // A mesh's material list only points at its materials: the test owns this one.
    auto wall = std::make_unique<CMaterial>();
    CMaterial* wallMaterial = wall.get();
    CFixtureMesh fixture = MakeTriangleMesh();
    fixture.m_aMaterials.resize(8);
    auto mesh = MakeMesh(fixture);
    mesh->SetCollisionMap(WallMap(2, 7));
    mesh->m_pMaterials = std::make_unique<CMaterialList>();
    mesh->m_pMaterials->Allocate(8);
    mesh->m_pMaterials->Set(7, wallMaterial);

    CTransformNode owner;  // moved 10 along z
    CMathDispatch::Translation(&owner.m_mLocal, 0, 0, 10);
    owner.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;

    CVector3 end = {0.2f, 0.3f, 20};
    CTraceHit hit;
    hit.m_uFlags = CTraceHit::WantNormal | CTraceHit::WantMaterial;
    ASSERT_TRUE(mesh->Trace(owner, nullptr, {0.2f, 0.3f, 10}, end, &hit));
    EXPECT_FLOAT_EQ(end.z, 12.0f);
    EXPECT_FLOAT_EQ(hit.m_fFraction, 0.2f);
    EXPECT_FLOAT_EQ(hit.m_vNormal.z, -1.0f);
    EXPECT_EQ(hit.m_pMaterial, wallMaterial);

    // Without a record the trace still moves the end.
    end = {0.2f, 0.3f, 20};
    EXPECT_TRUE(mesh->Trace(owner, nullptr, {0.2f, 0.3f, 10}, end, nullptr));
    EXPECT_FLOAT_EQ(end.z, 12.0f);
    CVector3 local = {0, 0, 5};
    EXPECT_TRUE(mesh->QueryCollisionMap({0, 0, 0}, local, nullptr));
    EXPECT_FLOAT_EQ(local.z, 2.0f);
}

TEST(MeshQueriesTest, TraceFindsAnimatedTrianglesWhereTheModelHasThem)
{
    auto mesh = MakeMesh(MeshWithAnimatedPanel());
    mesh->SetCollisionMap(WallMap(8, 0));  // the static part lies beyond the panel
    CTestModel model(*mesh);
    mesh->AnimateElementAt(&model, 5.0f, 1);  // the panel now stands at z = 1 + 1
    CTransformNode owner;

    CVector3 end = {-0.3f, -0.4f, 10};
    CTraceHit hit;
    hit.m_uFlags = CTraceHit::WantNormal;
    ASSERT_TRUE(mesh->Trace(owner, &model, {-0.3f, -0.4f, 0}, end, &hit));
    EXPECT_FLOAT_EQ(end.z, 2.0f);
    EXPECT_FLOAT_EQ(hit.m_fFraction, 0.2f);
    EXPECT_EQ(hit.m_pElement, model.GetElement(1));
    EXPECT_FLOAT_EQ(hit.m_vNormal.z, -1.0f);

    // From the other side the panel does not count and the segment runs to the map's wall,
    // which faces away too: nothing.
    end = {-0.3f, -0.4f, 0};
    EXPECT_FALSE(mesh->Trace(owner, &model, {-0.3f, -0.4f, 10}, end, &hit));
}

CFixtureMesh GridOfTriangles(int count)
{
    CFixtureMesh mesh;
    for (int i = 0; i < count; ++i)
    {
        const float x = float(i % 20), z = float(i / 20);
        mesh.m_aNodes.push_back(TriangleNode("Tile", {x, 0, z}, {x + 0.5f, 0, z}, {x, 0, z + 0.5f}));
    }
    return mesh;
}

TEST(MeshQueriesTest, CollectsEveryCandidateElement)
{
    // 200 elements in reach: more than the 128 candidates a query once had room for.
    auto mesh = MakeMesh(GridOfTriangles(200));
    CPagedArray<CTriangle> list(1000);
    mesh->CollectTriangles(list, {{-1, -1, -1}, {30, 1, 30}}, {0, 0, 0}, nullptr);
    EXPECT_EQ(list.GetCount(), 200);

    // Only what is near the box, moved by the offset, with unit normals.
    list.Reset();
    mesh->CollectTriangles(list, {{4.9f, -1, 2.9f}, {5.1f, 1, 3.1f}}, {100, 0, 0}, nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    const CTriangle& t = *list.GetAt(0);
    EXPECT_FLOAT_EQ(t.m_avCorner[0].x, 105.0f);
    EXPECT_FLOAT_EQ(t.m_avCorner[0].z, 3.0f);
    EXPECT_FLOAT_EQ(t.m_vNormal.Length(), 1.0f);

    // Under a further matrix (scale 2) the box meets other tiles.
    list.Reset();
    CMatrix4 scale;
    CMathDispatch::Scale(&scale, 2, 2, 2);
    mesh->CollectTrianglesTransformed(list, {{9.9f, -1, 5.9f}, {10.1f, 1, 6.1f}}, {0, 0, 0}, nullptr, &scale);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FLOAT_EQ(list.GetAt(0)->m_avCorner[1].x, 11.0f);
}

TEST(MeshQueriesTest, AHullStandsForTheMesh)
{
    CFixtureMesh fixture = GridOfTriangles(4);
    fixture.m_aNodes.push_back(TriangleNode("CollisionHull", {0, 0, 0}, {4, 0, 0}, {0, 0, 1}));
    auto mesh = MakeMesh(fixture);
    ASSERT_EQ(mesh->GetHullIndex(), 4);
    CPagedArray<CTriangle> list(1000);
    mesh->CollectTriangles(list, {{10, -1, 10}, {11, 1, 11}}, {0, 0, 0}, nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    mesh->CollectTriangles(list, {{-1, -1, -1}, {30, 1, 30}}, {0, 0, 0}, nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_FLOAT_EQ(list.GetAt(0)->m_avCorner[1].x, 4.0f);
}

}  // namespace
