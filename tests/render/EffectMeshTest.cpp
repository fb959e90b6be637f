// Meshes of effects: materials of their own rules, and pieces that keep some triangles.
#include "render/Material.h"
#include "render/Mesh3DA.h"
#include "render/Render.h"

#include "SceneTestSupport.h"

#include <string>

namespace
{
// Two triangles whose single material names the textures given (mapping channel 1 each).
CFixtureMesh TexturedPair(const std::vector<std::string>& textures)
{
    CFixtureMesh mesh;
    CFixtureMaterial material;
    for (const std::string& texture : textures)
        material.m_aTextures.push_back({texture, 1});
    // The node's material indices point into this list, so both triangles use entry 0.
    mesh.m_aMaterials = {material};
    CFixtureNode node;
    node.m_sName = "Pair";
    // The last position lies far from the others and belongs to the second triangle alone, so a
    // test can tell the two triangles apart by their corners.
    node.m_aPositions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    node.m_aTriangles = {{0, 1, 2}, {1, 3, 2}};
    node.m_aMaterials = {0, 0};
    node.m_aChannels[1].m_aTriangles = {{0, 1, 2}, {1, 3, 2}};
    // One coordinate for each of the four positions, indexed by the same triples as the triangles.
    node.m_aChannels[1].m_aCoords = {{0, 0}, {1, 0}, {0.5f, 1}, {1, 1}};
    mesh.m_aNodes.push_back(node);
    return mesh;
}

using EffectMeshTest = CSceneTest;

TEST_F(EffectMeshTest, MaterialsFollowTheEffectRules)
{
    m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 90, 90, 90));
    // Sixteen bytes make four pixels of four channels, all 128, so this is the one image of the
    // three that carries partial alpha.
    m_Folder.WriteFile("glass.png", EncodePNG(2, 2, 6, 8, std::vector<uint8_t>(16, 128)));
    m_Folder.WriteFile("water01.png", SolidPNG(2, 2, 1, 2, 3));
    // The name lists of the level's meshes do not reach effects.
    m_Folder.WriteFile("Data/Textures/Alpha.scr", "!Alpha(s)\r\nAlpha(\"stone.png\")\r\n");
    // Loaded before a mesh is created, so that the first case, which expects state 0 for the
    // listed stone.png, would fail if the list were consulted.
    LoadMaterialFlags("Data/Textures/Alpha.scr");

    // The state belongs to the whole layer and follows the last texture, while scrolling belongs
    // to a stage and follows that stage's own texture. The upper-case name must match the same
    // rule as the lower-case one.
    const struct
    {
        std::vector<std::string> m_asTextures;
        int m_iState;
        bool m_bScrolls;  // the first stage scrolls
    } cases[] = {
        {{"stone.png"}, 0, false},
        {{"glass.png"}, 0x30, false},
        {{"WATER01.PNG"}, 0x6300, true},
        {{"water01.png", "stone.png"}, 0, true},  // the last texture decides the blending
        {{"stone.png", "water01.png"}, 0x6300, false},
    };
    for (const auto& each : cases)
    {
        const std::vector<uint8_t> image = WriteMesh3DA(TexturedPair(each.m_asTextures));
        CMesh3DA* pMesh = CreateEffectMesh(image, "pair.3da");
        ASSERT_NE(pMesh, nullptr);
        const CMaterial* pMaterial = pMesh->m_pMaterials->Get(0);
        ASSERT_NE(pMaterial, nullptr);
        const CMaterialLayer& layer = pMaterial->m_aLayers[0];
        EXPECT_EQ(layer.m_iState, each.m_iState) << each.m_asTextures[0];
        EXPECT_EQ(pMaterial->m_iCullMode, 3);
        EXPECT_EQ(layer.m_iStageCount, int(each.m_asTextures.size()));
        EXPECT_EQ(layer.m_aStages[0].m_iEnvMode, 0x2100);
        // Only stage 0 is looked at: with stone.png first and water01.png second the layer blends
        // as water, yet this stage has no modifier.
        EXPECT_EQ(layer.m_aStages[0].m_iModCount, each.m_bScrolls ? 1 : 0);
        if (each.m_bScrolls)
        {
            EXPECT_EQ(layer.m_aStages[0].m_aMods[0].m_iKind, CTexCoordMod::Translate);
            EXPECT_FLOAT_EQ(layer.m_aStages[0].m_aMods[0].m_fSpeed2, -0.15f);
        }
        DeleteEffectMesh(pMesh);
    }
}

TEST_F(EffectMeshTest, APieceKeepsTheMarkedTriangles)
{
    const std::vector<uint8_t> image = WriteMesh3DA(TexturedPair({}));
    CMesh3DA* pWhole = CreateEffectMesh(image, "pair.3da");
    ASSERT_NE(pWhole, nullptr);
    std::vector<float> corners;
    CollectMeshTriangles(*pWhole, corners);
    // Two triangles of three corners with three floats each. The second triangle starts at 9 and
    // its second corner at 9 + 3 = 12.
    ASSERT_EQ(corners.size(), 18u);
    EXPECT_EQ(corners[12], 5.0f);  // the second triangle's second corner

    // One mark for each triangle in mesh order; zero drops the triangle and one keeps it.
    const std::vector<uint8_t> keepSecond = {0, 1};
    CMesh3DA* pPiece = CreateEffectMeshPiece(*pWhole, keepSecond, "pair.3da");
    ASSERT_NE(pPiece, nullptr);
    std::vector<float> kept;
    CollectMeshTriangles(*pPiece, kept);
    ASSERT_EQ(kept.size(), 9u);
    EXPECT_EQ(std::vector<float>(kept.begin(), kept.end()), std::vector<float>(corners.begin() + 9, corners.end()));
    // The kept triangle uses only three mapping coordinates, but the piece still holds all four:
    // triangles are dropped, the channel's entries are not.
    EXPECT_EQ(pPiece->GetFile().FindNode(0)->GetChannelEntryCount(1), 4u);

    // Marks for another mesh, and a damaged image: no mesh, and the reason in crash.log.
    EXPECT_EQ(CreateEffectMeshPiece(*pWhole, std::vector<uint8_t>{1}, "pair.3da"), nullptr);
    EXPECT_EQ(CreateEffectMesh(std::vector<uint8_t>(image.begin(), image.begin() + 100), "cut.3da"), nullptr);
    // Read after both failed calls, so one text holds both messages.
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_NE(log.find("[EffectMesh] piece of pair.3da: 1 triangle marks for another mesh"), std::string::npos) << log;
    EXPECT_NE(log.find("[EffectMesh] mesh cut.3da not loaded: "), std::string::npos) << log;
    DeleteEffectMesh(pPiece);
    DeleteEffectMesh(pWhole);
    // A null mesh must be accepted.
    DeleteEffectMesh(nullptr);
}
}  // namespace
