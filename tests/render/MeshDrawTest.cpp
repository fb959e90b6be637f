#include "TestEngine.h"
#include "render/GLCalls.h"
#include "render/MaterialManager.h"
#include "render/Mesh3DA.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"
#include "render/ViewFrustum.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "core/MathDispatch.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using CRGB = std::array<int, 3>;

// Meshes drawn through the default frustum (the camera at the origin looking down -z, a view
// of +-0.6 by +-0.45 at distance 5) into a 64 x 64 frame. The model hangs under an object node
// 5 units in front of the camera, as a mesh object would hold it.
class MeshDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        m_pCache = std::make_unique<CRenderStateCache>();
        m_Engine->m_RenderStateCache.Lend(m_pCache.get());
        m_pCache->m_pCurrentCamera = &m_Camera;
        m_pCache->m_pCullingFrustum = &m_Camera;
        CMathDispatch::Translation(&m_Object.m_mLocal, 0, 0, -5);
        m_Object.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    }

    void TearDown() override
    {
        m_pModel.reset();
        m_pMesh.reset();
        m_pMaterials.reset();
        m_pTextures.reset();
        m_pCache.reset();
    }

    // Builds the mesh and a model of it under the object node, and prepares its batches.
    CMesh3DA& Load(const CFixtureMesh& fixture, int iBuildMode = CMesh3DA::BuildEveryNode)
    {
        m_pMesh = MakeMesh(fixture, iBuildMode);
        EXPECT_FALSE(m_pMesh->IsFailed());
        m_pModel = std::make_unique<CTestModel>(*m_pMesh);
        for (CTransformNode* root = m_pModel->GetElement(0); root; root = root->m_pNextSibling)
            root->m_pParent = &m_Object;
        m_Object.m_pFirstChild = m_pModel->GetElement(0);
        m_Object.m_pFirstChild->MarkDirty(CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale);
        m_pMesh->BuildRenderBatches(nullptr, &m_Object.GetWorldMatrix(), nullptr);
        return *m_pMesh;
    }

    // A material of one texture stage on mapping channel 1.
    CMaterial* TexturedMaterial(const char* file)
    {
        if (!m_pTextures)
        {
            m_pTextures = std::make_unique<CTextureManager>(*m_pCache);
            m_pMaterials = std::make_unique<CMaterialManager>(m_pTextures.get());
            m_Engine->m_MaterialManager.Lend(m_pMaterials.get());
        }
        CMaterialLayer layer;
        layer.m_iStageCount = 1;
        layer.m_aStages[0].m_pTexture = m_pTextures->Load(file, false, eTextureWorld, 0);
        layer.m_aStages[0].m_iEnvMode = GL_MODULATE;
        return m_pMaterials->Get(&layer, 1, 3, -1);
    }

    void Frame()
    {
        m_pCache->Reset();
        m_pCache->ForceFogOff();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    CRGB Pixel(int x = 32, int y = 32)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    CRGB DrawnCentre()
    {
        Frame();
        m_pMesh->Draw(m_pModel.get(), nullptr, nullptr);
        return Pixel();
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context{64, 64};
    CTestEngine m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
    std::unique_ptr<CTextureManager> m_pTextures;
    std::unique_ptr<CMaterialManager> m_pMaterials;
    CViewFrustum m_Camera;
    CTransformNode m_Object;
    std::unique_ptr<CMesh3DA> m_pMesh;
    std::unique_ptr<CTestModel> m_pModel;
};

void ExpectColour(const CRGB& pixel, const CRGB& expected, const char* what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(pixel[size_t(k)], expected[size_t(k)], 1) << what << " channel " << k;
}

TEST_F(MeshDrawTest, TheTriangleShowsItsColourAtTheCentre)
{
    CMesh3DA& mesh = Load(MakeTriangleMesh());
    mesh.m_afColour[0] = 1.0f;
    mesh.m_afColour[1] = 0.5f;
    mesh.m_afColour[2] = 0.25f;
    ExpectColour(DrawnCentre(), {255, 128, 64}, "centre");
    ExpectColour(Pixel(2, 61), {0, 0, 0}, "top left corner");
    // Fully opaque draws without blending; just below 1 fades.
    EXPECT_EQ(m_pCache->GetState() & 0xFF00, 0);
    mesh.m_afColour[3] = 0.999f;
    DrawnCentre();
    EXPECT_EQ(m_pCache->GetState() & 0xFF00, 0x6300);
}

TEST_F(MeshDrawTest, ATexturedTriangleShowsItsTexture)
{
    m_Folder.WriteFile("green.png", SolidPNG(4, 4, 0, 255, 0));
    CFixtureMesh fixture = MakeTriangleMesh();
    fixture.m_aMaterials = {{{{"green.png", 1}}}};
    CFixtureNode& node = fixture.m_aNodes[0];
    node.m_aMaterials = {0};
    node.m_aChannels[1].m_aTriangles = {{0, 1, 2}};
    node.m_aChannels[1].m_aCoords = {{0, 0}, {1, 0}, {0.5f, 1}};
    CMesh3DA& mesh = Load(fixture);
    mesh.m_pMaterials = std::make_unique<CMaterialList>();
    mesh.m_pMaterials->Allocate(1);
    mesh.m_pMaterials->Set(0, TexturedMaterial("green.png"));
    ExpectColour(DrawnCentre(), {0, 255, 0}, "textured");
}

TEST_F(MeshDrawTest, AnAnimatedPositionKeyMovesTheTriangle)
{
    CFixtureMesh fixture = MakeTriangleMesh();
    fixture.m_uFrameCount = 10;
    fixture.m_aNodes[0].m_Position = MovingTrack({-3, 0, 0}, {0, 0, 0});
    CMesh3DA& mesh = Load(fixture);
    ASSERT_TRUE(mesh.GetBatches()[0]->m_bAnimated);
    mesh.AnimateElementAt(m_pModel.get(), 0.0f, 0);
    ExpectColour(DrawnCentre(), {0, 0, 0}, "frame 0: off to the left");
    mesh.AnimateElementAt(m_pModel.get(), 10.0f, 0);
    ExpectColour(DrawnCentre(), {255, 255, 255}, "frame 10: in the middle");
}

TEST_F(MeshDrawTest, SkinnedVerticesFollowTheirBones)
{
    // The lip node sends the mesh down the immediate path, where skinning happens; the quad
    // spans y from 0 to 1 in its stored pose, lowered by half a unit here.
    CMathDispatch::Translation(&m_Object.m_mLocal, 0, -0.5f, -5);
    CMesh3DA& mesh = Load(MakeSkinnedBones(true));
    ASSERT_TRUE(mesh.HasLipNodes());
    mesh.m_uFlags &= ~MeshFlagLighting;
    ExpectColour(DrawnCentre(), {255, 255, 255}, "stored pose");

    // Bone B comes down to 0.2: the upper edge of the quad with it, below the centre.
    CMeshElement& bone = *m_pModel->GetElement(1);
    bone.m_mLocal.m_af[13] = 0.2f;
    bone.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    ExpectColour(DrawnCentre(), {0, 0, 0}, "bone lowered");
    ExpectColour(Pixel(32, 6), {255, 255, 255}, "the lower edge stays");
}

TEST_F(MeshDrawTest, MoreSkinnedVerticesThanTheSharedBuffersStartWith)
{
    CFixtureMesh fixture = MakeSkinnedBones(true);
    CFixtureNode& skin = fixture.m_aNodes[2];
    const CFixtureSkinWeight weight = skin.m_aSkin[0];
    // 5000 vertices: the quad's four and a fan of tiny triangles far off to the side.
    while (skin.m_aPositions.size() < 5000)
    {
        const uint16_t v = uint16_t(skin.m_aPositions.size());
        skin.m_aPositions.push_back({50, 0, 0});
        CFixtureSkinWeight w = weight;
        w.m_afPosition[0] = {50, 0, 0};
        skin.m_aSkin.push_back(w);
        if (v % 3 == 2)
        {
            skin.m_aTriangles.push_back({uint16_t(v - 2), uint16_t(v - 1), v});
            skin.m_aMaterials.push_back(0xFFFF);
        }
    }
    CMathDispatch::Translation(&m_Object.m_mLocal, 0, -0.5f, -5);
    CMesh3DA& mesh = Load(fixture);
    mesh.m_uFlags &= ~MeshFlagLighting;
    ExpectColour(DrawnCentre(), {255, 255, 255}, "the quad among 5000 vertices");
}

TEST_F(MeshDrawTest, LevelsInTheFileFollowTheDistanceFactor)
{
    // Box_0 covers the centre, Box_1 lies beside it; the lip node sends the mesh down the
    // immediate path, which chooses among levels kept in the file.
    CFixtureMesh fixture;
    fixture.m_aNodes = {TriangleNode("Box_0", {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}),
                        TriangleNode("Box_1", {2, -1, 0}, {3, -1, 0}, {2, 1, 0}),
                        TriangleNode("Box_2", {2, -1, 0}, {3, -1, 0}, {2, 1, 0}),
                        TriangleNode("lip_0", {0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0})};
    CMesh3DA& mesh = Load(fixture, CMesh3DA::BuildLevelsInFile);
    ASSERT_EQ(mesh.GetInFileLevelCount(), 2);
    ASSERT_TRUE(mesh.HasLipNodes());
    mesh.m_uFlags &= ~MeshFlagLighting;
    ExpectColour(DrawnCentre(), {255, 255, 255}, "near: level 0");
    mesh.m_fLODFactor = 1000.0f;  // as if far away: never beyond level 1 of 2
    ExpectColour(DrawnCentre(), {0, 0, 0}, "far: level 1");
}

TEST_F(MeshDrawTest, VertexLitColoursAndTheCollisionMapView)
{
    CMesh3DA& mesh = Load(MakeTriangleMesh());
    const uint8_t colours[12] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const uint8_t* perNode[] = {colours};
    Frame();
    mesh.DrawVertexLit(m_pModel.get(), nullptr, perNode);
    ExpectColour(Pixel(), {0, 0, 255}, "lit colour");

    CFixtureColTriangle wall;
    wall.m_afCorner[0] = {-1, -1, 0};
    wall.m_afCorner[1] = {1, -1, 0};
    wall.m_afCorner[2] = {0, 1, 0};
    auto map = std::make_unique<CCollisionMap>();
    ASSERT_TRUE(map->LoadImage(WriteCollisionMap(MakeCollisionMapNode({wall}))));
    mesh.SetCollisionMap(std::move(map));
    Frame();
    glPushMatrix();
    glMultMatrixf(m_Object.GetWorldMatrix().m_af);
    mesh.DrawCollisionMap();
    glPopMatrix();
    const CRGB grey = Pixel();
    EXPECT_GT(grey[0], 40);
    EXPECT_EQ(grey[0], grey[2]);
}

}  // namespace
