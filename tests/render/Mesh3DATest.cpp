/*
 * Builds small meshes from fixture nodes with MakeMesh and checks what CMesh3DA derives from them:
 * elements and their tree, levels of detail, name flags, boxes, poses, skin normals and mapping. A
 * node is a record of the file and an element is what the mesh makes of one or more nodes, so the
 * two indices can differ, and several tests turn on that. Models made from a mesh have elements of
 * their own, which the mesh animates for them. Where an error should be reported, the test reads
 * crash.log from its CTestFolder.
 */
#include "render/Mesh3DA.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Taken from the world matrix, so it includes the movement of the parents.
CVector3 WorldPosition(CMeshElement& element) { return element.GetWorldMatrix().GetPosition(); }

TEST(Mesh3DATest, LevelsOfDetailInsideTheFile)
{
    CFixtureMesh mesh;
    // The number after the underscore gives the level, and the stem is compared without regard to
    // case, so these three nodes form one element.
    mesh.m_aNodes = {TriangleNode("Box_0", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     TriangleNode("box_1", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     TriangleNode("Box_2", {0, 0, 0}, {1, 0, 0}, {0, 1, 0})};
    auto built = MakeMesh(mesh, CMesh3DA::BuildLevelsInFile);
    ASSERT_FALSE(built->IsFailed());
    EXPECT_EQ(built->GetBuildMode(), CMesh3DA::BuildLevelsInFile);
    ASSERT_EQ(built->GetElementCount(), 1);
    // This is the highest level and not the number of nodes: levels 0, 1 and 2 give 2.
    EXPECT_EQ(built->GetInFileLevelCount(), 2);
    const CMeshElement& element = *built->GetElement(0);
    for (int level = 0; level < 3; ++level)
    {
        ASSERT_NE(element.m_apNode[level], nullptr) << level;
        // Node index and level agree here just because the nodes were listed in level order.
        EXPECT_EQ(element.m_aiNodeIndex[level], level);
    }
    EXPECT_EQ(element.m_apNode[3], nullptr);

    // A plain name of a mesh node ends the in-file levels: every node is an element again.
    mesh.m_aNodes.push_back(TriangleNode("Lamp", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    built = MakeMesh(mesh, CMesh3DA::BuildLevelsInFile);
    EXPECT_EQ(built->GetBuildMode(), CMesh3DA::BuildEveryNode);
    EXPECT_EQ(built->GetElementCount(), 4);
    // The same name on an empty node does not.
    mesh.m_aNodes.back().m_iType = 3;
    built = MakeMesh(mesh, CMesh3DA::BuildLevelsInFile);
    EXPECT_EQ(built->GetBuildMode(), CMesh3DA::BuildLevelsInFile);
    EXPECT_EQ(built->GetElementCount(), 1);
}

TEST(Mesh3DATest, BonesOfInFileLevelsBecomeElements)
{
    CTestFolder folder;
    CFixtureMesh mesh = MakeSkinnedBones(false);  // "Bip01 A", "Bip01 B", "Skin"
    // The level suffix is what keeps the mesh in the in-file mode, while the bones beside it have
    // plain names.
    mesh.m_aNodes[2].m_sName = "Skin_0";
    CFixtureNode dummy = TriangleNode("Dummy", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 3);
    // Inserted between the bones on purpose: from here on node indices and element indices no
    // longer agree.
    mesh.m_aNodes.insert(mesh.m_aNodes.begin() + 1, dummy);  // node 1, no element
    mesh.m_aNodes[2].m_uParent = 0;                          // "Bip01 B"
    // Skin weights name their bones by node index, so after the insertion the references to node 1
    // must become node 2.
    for (CFixtureSkinWeight& w : mesh.m_aNodes[3].m_aSkin)
        for (uint16_t& bone : w.m_auBone)
            bone = bone == 1 ? 2 : bone;  // the nodes moved
    // Vertex 3 now mixes a bone that has an element with a node that has none.
    mesh.m_aNodes[3].m_aSkin[3].m_auBone[1] = 1;  // a bone that is no element

    auto built = MakeMesh(mesh, CMesh3DA::BuildLevelsInFile);
    ASSERT_EQ(built->GetBuildMode(), CMesh3DA::BuildLevelsInFile);
    ASSERT_EQ(built->GetElementCount(), 3);
    // Depth first: the bone with its child bone (the empty "Dummy" makes no element), then the
    // second root.
    EXPECT_STREQ(built->GetElement(0)->m_sName, "Bip01 A");
    EXPECT_STREQ(built->GetElement(1)->m_sName, "Bip01 B");
    EXPECT_STREQ(built->GetElement(2)->m_sName, "Skin_0");
    EXPECT_EQ(built->GetElement(1)->m_iParentIndex, 0);
    const CMeshNode& skin = *built->GetFile().FindNode(3);
    // Building rewrites the weights from node indices to element indices. Node 0 is element 0, so
    // this one looks unchanged.
    EXPECT_EQ(skin.GetSkinWeight(0).m_auBone[0], 0);
    EXPECT_EQ(skin.GetSkinWeight(0).m_auBone[1], 1);  // node 2 is element 1
    EXPECT_EQ(skin.GetSkinWeight(2).m_auBone[0], 1);
    // One bone without an element leaves the whole record untranslated: the first bone stays 2
    // here, although node 2 became element 1 in the other records.
    EXPECT_EQ(skin.GetSkinWeight(3).m_auBone[0], 2);  // a record naming "Dummy" is left as it was
    EXPECT_EQ(skin.GetSkinWeight(3).m_auBone[1], 1);
    EXPECT_NE(folder.ReadFile("crash.log").find("CMesh3DA::CreateMeshHierarchy() : mesh tree error: no bip!\n"),
              std::string::npos);
}

TEST(Mesh3DATest, SpecialNamesAndFlags)
{
    struct SCase
    {
        const char* m_pszName;
        int m_iType;
        bool m_bLip, m_bPortal;
    };
    // The lip prefix matches in any case and on an empty node too, while the portal name must
    // match exactly: "doorportal01" sets no flag.
    const SCase cases[] = {
        {"Box", 1, false, false},        {"lipUpper", 1, true, false}, {"LIPS", 3, true, false},
        {"doorportal01", 1, false, false}, {"DoorPortal01", 1, false, true},
    };
    for (const SCase& c : cases)
    {
        CFixtureMesh mesh;
        mesh.m_aNodes = {TriangleNode(c.m_pszName, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0xFFFF, c.m_iType)};
        auto built = MakeMesh(mesh);
        EXPECT_EQ(built->HasLipNodes(), c.m_bLip) << c.m_pszName;
        EXPECT_EQ(built->GetFile().FindNode(0)->GetType() == MeshNodeLip, c.m_bLip) << c.m_pszName;
        EXPECT_EQ((built->m_uFlags & MeshFlagPortal) != 0, c.m_bPortal) << c.m_pszName;
        EXPECT_EQ(built->m_uFlags & MeshFlagLighting, MeshFlagLighting);
    }
}

TEST(Mesh3DATest, BoxesHullAndRadius)
{
    CFixtureMesh mesh;
    CFixtureNode big = TriangleNode("Big", {0, 0, 0}, {2, 0, 0}, {0, 4, 0});
    big.m_Position = CFixtureTrack::Constant(10, 0, 0);
    // The diagonal is 0.05 times the square root of 2, about 0.07, which falls under the limit.
    CFixtureNode tiny = TriangleNode("Tiny", {50, 0, 0}, {50.05f, 0, 0}, {50, 0.05f, 0}, 0);
    mesh.m_aNodes = {big, tiny};
    auto built = MakeMesh(mesh);
    // The tiny node's diagonal is below 0.1: the overall box is the big node's, in root space.
    EXPECT_TRUE(built->GetElement(0)->m_bGeometry);
    EXPECT_FALSE(built->GetElement(1)->m_bGeometry);
    // The node's offset of 10 is missing here, because the box is measured before the root's own
    // matrix is applied.
    EXPECT_FLOAT_EQ(built->m_OverallBox.m_vMax.x, 2.0f);
    EXPECT_FLOAT_EQ(built->m_OverallBox.m_vMax.y, 4.0f);
    // Without a hull the collision box is the overall box under the root's matrix.
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMin.x, 10.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMax.x, 12.0f);
    // The length of (2, 4, 0): 4 + 16 = 20 under the root.
    EXPECT_FLOAT_EQ(built->GetRadius(), std::sqrt(20.0f));
    EXPECT_EQ(built->GetHullIndex(), -1);

    CFixtureNode hull = TriangleNode("collisionhull", {-1, -1, -1}, {1, 1, 1}, {1, -1, 1}, 0);
    // The hull is a child of the big node, so its centre ends up at (10, 3, 0). One unit each way
    // gives 9 for the smallest x, and 2 to 4 for y.
    hull.m_Position = CFixtureTrack::Constant(0, 3, 0);
    mesh.m_aNodes.push_back(hull);
    built = MakeMesh(mesh);
    // The hull is recognised by its name and replaces the overall box as the source of the
    // collision box.
    EXPECT_EQ(built->GetHullIndex(), 2);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMin.x, 9.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMin.y, 2.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMax.y, 4.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionRecord.m_vCenter.x, 10.0f);
    // The inverse of the half size, which is 1 for a hull two units high.
    EXPECT_FLOAT_EQ(built->m_CollisionRecord.m_vInvHalf.y, 1.0f);

    built->m_CollisionBox = {{-1, 0, -3}, {2, 5, 1}};
    // The largest distance from the centre along x or z, here 3 from z = -3, becomes the extent on
    // both axes and both sides. The height is left alone.
    built->SquareCollisionBox();
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMin.x, -3.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMin.y, 0.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMax.x, 3.0f);
    EXPECT_FLOAT_EQ(built->m_CollisionBox.m_vMax.z, 3.0f);
    // The record is derived from the box, so squaring the box has to refresh it as well.
    EXPECT_FLOAT_EQ(built->m_CollisionRecord.m_vHalf.x, 3.0f);
}

TEST(Mesh3DATest, AnimationMovesTheModelsOwnElements)
{
    CFixtureMesh mesh;
    CFixtureNode body = TriangleNode("Body", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Ten units over ten frames, so x equals the time and the expected positions can be read off
    // directly.
    body.m_Position = MovingTrack({0, 0, 0}, {10, 0, 0});
    CFixtureNode arm = TriangleNode("Arm", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0);
    arm.m_Position = CFixtureTrack::Constant(0, 2, 0);
    mesh.m_uFrameCount = 10;
    mesh.m_aNodes = {body, arm};
    auto built = MakeMesh(mesh);
    EXPECT_EQ(built->GetFrameCount(), 10);
    EXPECT_TRUE(built->GetElement(0)->m_bAnimated);
    // The arm moves with its parent but has no moving track, and the flag stands for the element's
    // own track.
    EXPECT_FALSE(built->GetElement(1)->m_bAnimated);
    EXPECT_EQ(built->m_uFlags & MeshFlagAnimated, MeshFlagAnimated);

    CTestModel a(*built), b(*built);
    ASSERT_EQ(a.GetElementCount(), 2);
    // The parent link leads to the model's own element and not to the mesh's. Otherwise a pose
    // would not reach the children of the same model.
    EXPECT_EQ(a.GetElement(1)->m_pParent, a.GetElement(0));
    EXPECT_TRUE(built->AnimateElementAt(&a, 5.0f, 0));
    EXPECT_TRUE(built->AnimateElementAt(&b, 10.0f, 0));
    // Children follow their parent; models do not share poses.
    EXPECT_FLOAT_EQ(WorldPosition(*a.GetElement(1)).x, 5.0f);
    EXPECT_FLOAT_EQ(WorldPosition(*a.GetElement(1)).y, 2.0f);
    EXPECT_FLOAT_EQ(WorldPosition(*b.GetElement(1)).x, 10.0f);
    // The mesh's own elements keep their pose while the models are animated.
    EXPECT_FLOAT_EQ(WorldPosition(*built->GetElement(1)).x, 0.0f);
    EXPECT_EQ(a.GetElement(0)->m_aiKey[1], 0);

    // The same time again changes nothing, even a matrix written since.
    a.GetElement(0)->m_mLocal.m_af[12] = 99.0f;
    // The result tells whether the pose was evaluated. An unchanged time skips the work, so code
    // that writes the local matrix itself keeps its value until the time changes or AnimateElement
    // is called.
    EXPECT_FALSE(built->AnimateElementAt(&a, 5.0f, 0));
    EXPECT_FLOAT_EQ(a.GetElement(0)->m_mLocal.m_af[12], 99.0f);
    // AnimateElement evaluates again at the stored time.
    built->AnimateElement(&a, 0);
    EXPECT_FLOAT_EQ(a.GetElement(0)->m_mLocal.m_af[12], 5.0f);

    EXPECT_TRUE(built->BlendElement(&a, 2.0f, 8.0f, 0.25f, 0));
    // A quarter of the way from the pose at time 2 to the pose at time 8: 2 + 0.25 x 6 = 3.5.
    EXPECT_FLOAT_EQ(WorldPosition(*a.GetElement(0)).x, 3.5f);
    // The model has two elements, so index 7 is refused instead of read out of range.
    EXPECT_FALSE(built->AnimateElementAt(&a, 1.0f, 7));
}

TEST(Mesh3DATest, AppendedRootsFollowTheFirst)
{
    CFixtureMesh mesh;
    mesh.m_aNodes = {TriangleNode("A", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), TriangleNode("B", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                     TriangleNode("C", {0, 0, 0}, {1, 0, 0}, {0, 1, 0})};
    auto built = MakeMesh(mesh);
    const CTransformNode* n = built->GetElement(0);
    // Each later root is linked in directly behind the first, so the walk order is A, C, B
    // although the elements keep the file order. Code that walks the siblings must not expect
    // ascending indices.
    EXPECT_EQ(n->m_pNextSibling, built->GetElement(2));
    EXPECT_EQ(n->m_pNextSibling->m_pNextSibling, built->GetElement(1));
    EXPECT_EQ(n->m_pNextSibling->m_pNextSibling->m_pNextSibling, nullptr);
    EXPECT_EQ(built->GetElement(1)->m_pPrevSibling, built->GetElement(2));
    EXPECT_EQ(built->GetElement(0)->m_iKind, 1);
}

TEST(Mesh3DATest, NoNodesMeansNoElements)
{
    CTestFolder folder;
    auto built = MakeMesh(CFixtureMesh{});
    EXPECT_FALSE(built->IsFailed());
    EXPECT_EQ(built->GetElementCount(), 0);
    // An empty mesh is reported once but is not a failure, and asking it for batches must simply
    // yield none.
    EXPECT_EQ(folder.ReadFile("crash.log"), "CMesh3DA::CreateMeshHierarchy() : no elements created!\n");
    built->BuildRenderBatches(nullptr, nullptr, nullptr);
    EXPECT_TRUE(built->GetBatches().empty());
}

TEST(Mesh3DATest, EllipsoidSegments)
{
    CBoundingBox ellipsoid;
    // The ellipsoid fills the box, so its radii are 2, 1 and 1 around the origin.
    ellipsoid.Set({{-2, -1, -1}, {2, 1, 1}});
    struct SCase
    {
        const char* m_pszWhat;
        CVector3 m_vStart, m_vEnd;
        bool m_bHit;
        float m_fFraction;
        CVector3 m_vHit;
    };
    // The fraction is the part of the segment before the surface: from -4 to 4 the hit at -2 lies
    // 2 / 8 = 0.25 along. Just a crossing of the surface counts, so a segment wholly inside
    // misses. At y = 0.5 the surface lies at x = -2 times the square root of 1 - 0.25.
    const SCase cases[] = {
        {"from outside along x", {-4, 0, 0}, {4, 0, 0}, true, 0.25f, {-2, 0, 0}},
        {"from inside out", {0, 0, 0}, {0, 2, 0}, true, 0.5f, {0, 1, 0}},
        {"wholly inside", {-0.5f, 0, 0}, {0.5f, 0, 0}, false, 0, {}},
        {"zero length", {-4, 0, 0}, {-4, 0, 0}, false, 0, {}},
        {"passing by", {-4, 2, 0}, {4, 2, 0}, false, 0, {}},
        {"ending short", {-4, 0, 0}, {-3, 0, 0}, false, 0, {}},
        // Long segments: their squares lose the ellipsoid in a float's rounding, or overflow it.
        {"a long way past", {-1e9f, 5, 0}, {1e9f, 5, 0}, false, 0, {}},
        {"a long way through", {-1e9f, 0.5f, 0}, {1e9f, 0.5f, 0}, true, 0.5f, {-2 * std::sqrt(0.75f), 0.5f, 0}},
        {"past overflowing a float", {-1e30f, 5, 0}, {1e30f, 5, 0}, false, 0, {}},
    };
    for (const SCase& c : cases)
    {
        // A copy, because a hit moves the end point to the place where the surface was met.
        CVector3 end = c.m_vEnd, normal = {0, 0, 0};
        float fraction = -1;
        ASSERT_EQ(ellipsoid.IntersectSegment(c.m_vStart, end, &normal, &fraction), c.m_bHit) << c.m_pszWhat;
        if (!c.m_bHit)
            continue;
        EXPECT_NEAR(fraction, c.m_fFraction, 1e-6f) << c.m_pszWhat;
        EXPECT_NEAR(end.x, c.m_vHit.x, 1e-5f) << c.m_pszWhat;
        EXPECT_NEAR(end.y, c.m_vHit.y, 1e-5f) << c.m_pszWhat;
        EXPECT_NEAR(normal.Length(), 1.0f, 1e-5f) << c.m_pszWhat;
    }

    // In an element's space: the element sits at x = 10.
    CFixtureMesh mesh;
    CFixtureNode node = TriangleNode("E", {-1, -1, -1}, {1, 1, 1}, {1, -1, 1});
    node.m_Position = CFixtureTrack::Constant(10, 0, 0);
    mesh.m_aNodes = {node};
    auto built = MakeMesh(mesh);
    CVector3 end = {20, 0, 0}, normal;
    float fraction;
    // The segment is tested in the element's space and the results come back in world space: the
    // surface is met at x = 9, which is 9 / 20 = 0.45 of the way.
    ASSERT_TRUE(RayTestElementBox(*built->GetElement(0), {0, 0, 0}, end, &normal, &fraction));
    EXPECT_NEAR(end.x, 9.0f, 1e-5f);
    EXPECT_NEAR(fraction, 0.45f, 1e-6f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-5f);
}

TEST(Mesh3DATest, NormalsFileMustFitTheSkinnedNodes)
{
    CTestFolder folder;
    const CFixtureMesh mesh = MakeSkinnedBones(false);
    auto built = MakeMesh(mesh);
    std::vector<uint8_t> normals = WriteMeshNormals(mesh);
    // Four vertices with two bones each, and three floats of four bytes for each bone: 24 bytes a
    // vertex.
    ASSERT_EQ(normals.size(), 4u * 24);
    WriteF32LE(normals.data() + 24 + 12 + 8, 0.5f);  // vertex 1, second bone, z

    EXPECT_FALSE(built->LoadNormals("missing.3da.normals"));
    EXPECT_TRUE(built->GetSkinNormals(2).empty());
    // A missing normals file is an ordinary case: the call returns false and logs nothing.
    EXPECT_EQ(folder.ReadFile("crash.log"), "");

    // One byte short. The size must fit exactly, or the file is refused as a whole, no normals are
    // kept and the log names it.
    folder.WriteFile("short.normals", std::vector<uint8_t>(normals.begin(), normals.end() - 1));
    EXPECT_FALSE(built->LoadNormals("short.normals"));
    EXPECT_TRUE(built->GetSkinNormals(2).empty());
    EXPECT_NE(folder.ReadFile("crash.log").find("short.normals"), std::string::npos);

    folder.WriteFile("skin.3da.normals", normals);
    EXPECT_TRUE(built->LoadNormals("skin.3da.normals"));
    ASSERT_EQ(built->GetSkinNormals(2).size(), 8u);
    // Normals are stored by vertex and then by bone, so vertex 1 with its second bone is 1 x 2 + 1
    // = 3.
    EXPECT_FLOAT_EQ(built->GetSkinNormals(2)[3].z, 0.5f);
    // Node 0 is a bone without skin weights, so it gets no normals.
    EXPECT_TRUE(built->GetSkinNormals(0).empty());
}

TEST(Mesh3DATest, MappingCheckNamesTheNode)
{
    CTestFolder folder;
    CFixtureMesh mesh = MakeTexturedCube("cube.tga", true);
    EXPECT_TRUE(MakeMesh(mesh)->CheckMapping());
    mesh.m_aMaterials[0].m_aTextures.push_back({"detail.tga", 2});  // channel 2 is not there
    EXPECT_FALSE(MakeMesh(mesh)->CheckMapping());
    // Comparing the whole log shows that the first, valid mesh added nothing and that the second
    // was reported once.
    EXPECT_EQ(folder.ReadFile("crash.log"), "no mapping for node Cube\n");
}

}  // namespace
