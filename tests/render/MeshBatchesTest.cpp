#include "render/GLFunctionTable.h"
#include "render/Material.h"
#include "render/Mesh3DA.h"
#include "render/TextureManager.h"

#include "core/MathDispatch.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

int TotalVertices(const CMesh3DA& mesh)
{
    int n = 0;
    for (const auto& batch : mesh.GetBatches())
        n += batch->m_Arrays.m_iVertexCount;
    return n;
}

TEST(MeshBatchesTest, CornersWeldWhenTheirAttributesAgree)
{
    auto shared = MakeMesh(MakeTexturedCube("cube.tga", true));
    shared->BuildRenderBatches(nullptr, nullptr, nullptr);
    ASSERT_EQ(shared->GetBatches().size(), 1u);
    const CMesh3DA::CBatch& batch = *shared->GetBatches()[0];
    EXPECT_EQ(batch.m_Arrays.m_iVertexCount, 8);
    EXPECT_EQ(batch.m_Arrays.m_iDrawCount, 36);
    EXPECT_EQ(batch.m_Arrays.m_iPrimitive, 4);
    EXPECT_EQ(batch.m_Arrays.m_iLightmapSet, -1);
    EXPECT_EQ(batch.m_Arrays.m_apTexCoords[2], nullptr);
    EXPECT_EQ(batch.m_Arrays.m_pColours, nullptr);
    EXPECT_FALSE(batch.m_bAnimated);
    EXPECT_EQ(batch.m_iAnchor, 0);
    EXPECT_EQ(shared->GetBatchState(), CMesh3DA::BatchesBuilt);

    auto perFace = MakeMesh(MakeTexturedCube("cube.tga", false));
    perFace->BuildRenderBatches(nullptr, nullptr, nullptr);
    EXPECT_EQ(TotalVertices(*perFace), 24);

    // Coordinates 0.0004 apart still weld (within 1/2048); 0.001 apart they do not.
    for (const auto& [delta, vertices] : {std::pair{0.0004f, 3}, std::pair{0.001f, 4}})
    {
        CFixtureMesh mesh = MakeTriangleMesh();
        CFixtureNode& node = mesh.m_aNodes[0];
        node.m_aTriangles = {{0, 1, 2}, {0, 2, 1}};
        node.m_aMaterials = {0xFFFF, 0xFFFF};
        node.m_aChannels[1].m_aTriangles = {{0, 1, 2}, {3, 2, 1}};
        node.m_aChannels[1].m_aCoords = {{0.5f, 0.5f}, {1, 0}, {0, 1}, {0.5f + delta, 0.5f}};
        auto built = MakeMesh(mesh);
        built->BuildRenderBatches(nullptr, nullptr, nullptr);
        EXPECT_EQ(TotalVertices(*built), vertices) << delta;
    }
}

TEST(MeshBatchesTest, OneBatchPerMaterialAndAnchor)
{
    CFixtureMesh mesh = MakeTexturedCube("a.tga", true);
    mesh.m_aMaterials.push_back({{{"b.tga", 1}}});
    for (size_t t = 6; t < 12; ++t)
        mesh.m_aNodes[0].m_aMaterials[t] = 1;
    // A child with the second material that moves, and an "Inside" node that does not.
    CFixtureNode door = TriangleNode("Door", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0);
    door.m_aMaterials = {1};
    door.m_Position = MovingTrack({0, 0, 0}, {0, 1, 0});
    CFixtureNode inside = TriangleNode("INSIDE", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0);
    mesh.m_aNodes.push_back(door);
    mesh.m_aNodes.push_back(inside);
    auto built = MakeMesh(mesh);
    built->BuildRenderBatches(nullptr, nullptr, nullptr);

    struct SExpected
    {
        bool m_bAnimated;
        int m_iAnchor;
        uint16_t m_uMaterial;
        int m_iTriangles;
    };
    // The static cube first (two materials), then the anchors in walk order: the root's
    // children newest first.
    const SExpected expected[] = {{false, 0, 0, 6}, {false, 0, 1, 6}, {true, 2, 0xFFFF, 1}, {true, 1, 1, 1}};
    ASSERT_EQ(built->GetBatches().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const CMesh3DA::CBatch& batch = *built->GetBatches()[i];
        EXPECT_EQ(batch.m_bAnimated, expected[i].m_bAnimated) << i;
        EXPECT_EQ(batch.m_iAnchor, expected[i].m_iAnchor) << i;
        EXPECT_EQ(batch.m_uMaterial, expected[i].m_uMaterial) << i;
        EXPECT_EQ(batch.m_Arrays.m_iDrawCount, 3 * expected[i].m_iTriangles) << i;
    }
}

TEST(MeshBatchesTest, StaticGeometryIsKeptInTheRootsParentSpace)
{
    CFixtureMesh mesh;
    CFixtureNode root = TriangleNode("Root", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    root.m_Position = CFixtureTrack::Constant(10, 0, 0);
    CFixtureNode child = TriangleNode("Child", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0);
    child.m_Position = CFixtureTrack::Constant(0, 5, 0);
    mesh.m_aNodes = {root, child};
    auto built = MakeMesh(mesh);
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    ASSERT_EQ(built->GetBatches().size(), 1u);
    const std::vector<float>& p = built->GetBatches()[0]->m_afPositions;
    ASSERT_EQ(p.size(), 18u);
    EXPECT_FLOAT_EQ(p[0], 10.0f);   // root corner 0
    EXPECT_FLOAT_EQ(p[10], 5.0f);   // child corner 0, y
    EXPECT_FLOAT_EQ(p[9], 10.0f);   // child corner 0, x
}

TEST(MeshBatchesTest, LipMeshesOnlySortTheirTriangles)
{
    CFixtureMesh mesh = MakeTexturedCube("a.tga", true);
    mesh.m_aMaterials.push_back({{{"b.tga", 1}}});
    for (size_t t = 0; t < 12; t += 2)
        mesh.m_aNodes[0].m_aMaterials[t] = 1;
    mesh.m_aNodes.push_back(TriangleNode("lipLower", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    auto built = MakeMesh(mesh);
    ASSERT_TRUE(built->HasLipNodes());
    const CMeshNode& cube = *built->GetFile().FindNode(0);
    uint16_t before[3], coords[3];
    cube.GetTriangle(1, before);  // material 0, the first after sorting
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    EXPECT_TRUE(built->GetBatches().empty());
    EXPECT_EQ(built->GetBatchState(), CMesh3DA::BatchesLipSorted);
    for (uint32_t t = 0; t < 12; ++t)
        EXPECT_EQ(cube.GetTriangleMaterial(t), t < 6 ? 0 : 1) << t;
    uint16_t after[3];
    cube.GetTriangle(0, after);
    EXPECT_EQ(std::vector<uint16_t>(after, after + 3), std::vector<uint16_t>(before, before + 3));
    cube.GetChannelTriangle(1, 0, coords);  // the channel moved with its triangle
    EXPECT_EQ(std::vector<uint16_t>(coords, coords + 3), std::vector<uint16_t>(before, before + 3));
}

TEST(MeshBatchesTest, LightmapCoordinatesRebuildOnce)
{
    CFixtureMesh mesh = MakeTexturedCube("a.tga", true);
    auto built = MakeMesh(mesh);
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    EXPECT_EQ(built->GetBatchState(), CMesh3DA::BatchesBuilt);

    // Per triangle three corners: triangle t's corners at (t, 0), (t, 1), (t, 2) / 64.
    std::vector<float> coords;
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k)
            coords.insert(coords.end(), {float(t) / 64, float(k) / 64});
    const float* perElement[] = {coords.data()};
    const int units = GLCaps.nTextureUnits;
    GLCaps.nTextureUnits = 4;
    built->BuildRenderBatches(perElement, nullptr, nullptr);
    GLCaps.nTextureUnits = units;
    EXPECT_EQ(built->GetBatchState(), CMesh3DA::BatchesWithLightmap);
    ASSERT_EQ(built->GetBatches().size(), 1u);
    const CElementArrays& arrays = built->GetBatches()[0]->m_Arrays;
    EXPECT_EQ(arrays.m_iLightmapSet, 2);
    EXPECT_NE(arrays.m_apTexCoords[2], nullptr);
    // Every corner has its own lightmap place: nothing welds any more.
    EXPECT_EQ(arrays.m_iVertexCount, 36);

    // A later model without lightmaps keeps what is there.
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    EXPECT_EQ(built->GetBatchState(), CMesh3DA::BatchesWithLightmap);
    EXPECT_EQ(built->GetBatches()[0]->m_Arrays.m_iLightmapSet, 2);
}

// Materials made by hand. A mesh's material list only points at its materials (the material
// manager owns them in the engine), so the test keeps them until it ends.
CMaterial* MaterialWith(CTextureEntry* texture, int state)
{
    static std::vector<std::unique_ptr<CMaterial>> materials;
    auto* material = materials.emplace_back(std::make_unique<CMaterial>()).get();
    material->m_iLayerCount = 1;
    material->m_aLayers[0].m_iStageCount = 1;
    material->m_aLayers[0].m_iState = state;
    material->m_aLayers[0].m_aStages[0].m_pTexture = texture;
    return material;
}

TEST(MeshBatchesTest, TransparentFacesGoToTheLevelsTransparentTriangles)
{
    CTextureEntry glass, opaqueTexture;
    glass.m_bAlpha = true;
    // Faces 0 and 1 of the cube use material 1; a moving pane of material 1 hangs under it.
    CFixtureMesh fixture = MakeTexturedCube("a.tga", true);
    fixture.m_aMaterials.resize(4);
    fixture.m_aNodes[0].m_aMaterials[0] = fixture.m_aNodes[0].m_aMaterials[1] = 1;
    fixture.m_aNodes[0].m_aMaterials[2] = 2;  // alpha texture, but an alpha-tested layer
    fixture.m_aNodes[0].m_aMaterials[3] = 3;  // blended layer, texture without alpha
    CFixtureNode pane = TriangleNode("Pane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0);
    pane.m_aMaterials = {1};
    pane.m_Position = MovingTrack({0, 0, 0}, {0, 4, 0});
    fixture.m_aNodes.push_back(pane);
    auto mesh = MakeMesh(fixture);
    mesh->m_pMaterials = std::make_unique<CMaterialList>();
    mesh->m_pMaterials->Allocate(4);
    mesh->m_pMaterials->Set(0, MaterialWith(&opaqueTexture, 0));
    mesh->m_pMaterials->Set(1, MaterialWith(&glass, 0x6300));
    mesh->m_pMaterials->Set(2, MaterialWith(&glass, 0x30));
    mesh->m_pMaterials->Set(3, MaterialWith(&opaqueTexture, 0x6300));

    CAlphaTris alpha;
    CMatrix4 world;
    CMathDispatch::Translation(&world, 100, 0, 0);
    mesh->BuildRenderBatches(nullptr, &world, &alpha);
    // Static faces are handed over once, in world space; the pane waits for its frames.
    ASSERT_EQ(alpha.GetCount(true), 2);
    EXPECT_EQ(alpha.GetCount(false), 0);
    EXPECT_FALSE(alpha.IsInputOn());
    const CAlphaTriangle& first = alpha.GetTriangles(true)[0];
    EXPECT_FLOAT_EQ(first.m_avCorner[0].x, 99.0f);  // cube vertex 0 at x = -1, moved by 100
    EXPECT_EQ(first.m_pMaterial, mesh->m_pMaterials->Get(1));
    EXPECT_FLOAT_EQ(first.m_afTexCoord[1][0], 0.0f);  // vertex 4 is at u = 0, v = 0
    EXPECT_TRUE(mesh->HasAnimatedTransparent());
    int opaque = 0;
    for (const auto& batch : mesh->GetBatches())
        opaque += batch->m_Arrays.m_iDrawCount / 3;
    EXPECT_EQ(opaque, 10);  // the cube's other ten faces; the pane has none left

    // Every frame the pane is handed over where the model has it.
    CTestModel model(*mesh);
    mesh->AnimateElementAt(&model, 5.0f, 1);
    mesh->PushAnimatedTransparent(&model, &alpha);
    ASSERT_EQ(alpha.GetCount(false), 1);
    EXPECT_FLOAT_EQ(alpha.GetTriangles(false)[0].m_avCorner[2].y, 3.0f);
    EXPECT_EQ(alpha.GetCount(true), 2);

    // A second model loading the mesh hands its static faces over again, under its own matrix.
    mesh->BuildRenderBatches(nullptr, &IdentityMatrix, &alpha);
    EXPECT_EQ(alpha.GetCount(true), 4);
}

TEST(MeshBatchesTest, StaticRootsBesideAMovingFirstRootStayStatic)
{
    CTextureEntry glass;
    glass.m_bAlpha = true;
    CFixtureMesh fixture;
    fixture.m_aMaterials.resize(1);
    CFixtureNode first = TriangleNode("Spinner", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    first.m_Position = MovingTrack({0, 0, 0}, {0, 1, 0});
    CFixtureNode second = TriangleNode("Sign", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    second.m_Position = CFixtureTrack::Constant(5, 0, 0);
    first.m_aMaterials = second.m_aMaterials = {0};
    fixture.m_aNodes = {first, second};
    auto mesh = MakeMesh(fixture);
    mesh->m_pMaterials = std::make_unique<CMaterialList>();
    mesh->m_pMaterials->Allocate(1);
    mesh->m_pMaterials->Set(0, MaterialWith(&glass, 0x6300));

    CAlphaTris alpha;
    mesh->BuildRenderBatches(nullptr, &IdentityMatrix, &alpha);
    // The sign goes over once, placed by its own local matrix; the spinner every frame.
    ASSERT_EQ(alpha.GetCount(true), 1);
    EXPECT_FLOAT_EQ(alpha.GetTriangles(true)[0].m_avCorner[0].x, 5.0f);
    EXPECT_TRUE(mesh->HasAnimatedTransparent());
    mesh->PushAnimatedTransparent(nullptr, &alpha);
    EXPECT_EQ(alpha.GetCount(false), 1);
}

TEST(MeshBatchesTest, LargeMaterialRunsSplitAtSixteenBitIndices)
{
    // Two nodes of 21000 separate triangles of one material: 126000 vertices in one anchor,
    // more than 16-bit indices reach.
    CFixtureNode node;
    node.m_sName = "Big";
    for (uint32_t t = 0; t < 21000; ++t)
    {
        const float x = float(t);
        node.m_aPositions.insert(node.m_aPositions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        node.m_aTriangles.push_back({uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
    }
    node.m_aMaterials.assign(node.m_aTriangles.size(), 0xFFFF);
    CFixtureMesh mesh;
    mesh.m_aNodes = {node, node};
    auto built = MakeMesh(mesh);
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    ASSERT_EQ(built->GetBatches().size(), 2u);
    int triangles = 0;
    for (const auto& batch : built->GetBatches())
    {
        const CElementArrays& arrays = batch->m_Arrays;
        EXPECT_LE(arrays.m_iVertexCount, 65536);
        int highest = 0;
        for (int i = 0; i < arrays.m_iDrawCount; ++i)
            highest = std::max(highest, int(arrays.m_pIndices[i]));
        EXPECT_EQ(highest, arrays.m_iVertexCount - 1);
        triangles += arrays.m_iDrawCount / 3;
    }
    EXPECT_EQ(triangles, 42000);
}

}  // namespace
