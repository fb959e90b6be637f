// The definition model without the VM: key tables, random draws, boxes and bounds, textures'
// frames and the piece mesh.
#include "TestSupport.h"
#include "MeshFixtures.h"
#include "fx/FXDefinition.h"
#include "fx/FXKeys.h"
#include "fx/FXMath.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"
#include "platform/Random.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
TEST(FXKeys, SamplesSpreadKeysEvenlyAndFallBackOutsideTheirLife)
{
    CFXFloatKeys none, one, two;
    one.Append(5.0f);
    two.Append(0.0f);
    two.Append(10.0f);
    const struct
    {
        const CFXFloatKeys* m_pKeys;
        float m_fT;
        float m_fExpected;  // with the fallback 1
    } cases[] = {
        {&none, 0.5f, 1.0f},  {&one, 0.0f, 5.0f},   {&one, 1.0f, 5.0f},      {&one, 1.001f, 1.0f},
        {&two, 0.25f, 2.5f},  {&two, 1.0f, 10.0f},  {&two, 1.0001f, 1.0f},   {&two, NAN, 1.0f},
        {&two, -0.5f, 0.0f},
    };
    for (const auto& each : cases)
        EXPECT_EQ(each.m_pKeys->SampleOr(each.m_fT, 1.0f), each.m_fExpected) << each.m_fT;

    CFXVectorKeys positions;
    CVector3 position = {9, 9, 9};
    EXPECT_FALSE(positions.Sample(0.5f, position));
    EXPECT_EQ(position.x, 9.0f);
    positions.Append({0, 0, 0});
    positions.Append({2, 4, 8});
    ASSERT_TRUE(positions.Sample(0.5f, position));
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(position.z, 4.0f);
}

TEST(FXKeys, GrowInStepsOfAHundred)
{
    CFXFloatKeys keys;
    EXPECT_EQ(keys.GetCapacity(), 100);
    for (int i = 0; i < 100; ++i)
        keys.Append(float(i));
    EXPECT_EQ(keys.GetCapacity(), 100);
    keys.Append(100.0f);
    EXPECT_EQ(keys.GetCapacity(), 200);
    EXPECT_EQ(keys.GetCount(), 101);
    keys.Release();
    EXPECT_EQ(keys.GetCount(), 0);
    EXPECT_EQ(keys.GetCapacity(), 0);
    EXPECT_TRUE(keys.Append(1.0f));
    EXPECT_EQ(keys.GetCapacity(), 100);
}

TEST(FXDefinition, RandomValuesStayInTheirRangeAndUseTheEnginesGenerator)
{
    CRandom::Seed(0);
    for (int i = 0; i < 1000; ++i)
    {
        const float value = FXRandomFloat(2.0f, 4.0f);
        EXPECT_GE(value, 2.0f);
        EXPECT_LE(value, 4.0f);
    }
    EXPECT_EQ(FXRandomFloat(3.0f, 3.0f), 3.0f);
    // The first draws after srand(0): 38, 7719, 21238.
    CRandom::Seed(0);
    const CVector3 drawn = FXRandomVector({0, 0, 0}, {32767, 32767, 32767});
    EXPECT_EQ(drawn.x, 38.0f);
    EXPECT_EQ(drawn.y, 7719.0f);
    EXPECT_EQ(drawn.z, 21238.0f);
}

TEST(FXDefinition, DurationsKeepTheirInverseAndTexturesAreChosenByIndex)
{
    CFXQuadElement quad;
    EXPECT_EQ(quad.m_fDuration, 1000.0f);
    EXPECT_EQ(quad.m_fInverseDuration, 1.0f);
    quad.SetDuration(0.5f);
    EXPECT_EQ(quad.m_fInverseDuration, 2.0f);
    quad.SetDuration(0.0f);
    EXPECT_EQ(quad.m_fDuration, 0.0f);
    EXPECT_TRUE(std::isinf(quad.m_fInverseDuration));

    CFXTexture a("A"), b("B");
    EXPECT_EQ(quad.GetTexture(0), nullptr);
    quad.m_apTextures = {&a};
    EXPECT_EQ(quad.GetTexture(3), &a);
    quad.m_apTextures = {&a, &b};
    EXPECT_EQ(quad.GetTexture(1), &b);
    EXPECT_EQ(quad.GetTexture(3), nullptr);
    EXPECT_EQ(quad.GetTexture(-1), nullptr);
}

TEST(FXParticleSystem, AParticleTakesTheLifeTimeOfItsMomentAsItsDuration)
{
    const struct
    {
        float m_fLifeTime;
        float m_fInverse;
    } cases[] = {{2.0f, 0.5f}, {FLT_MAX, 1.0f / FLT_MAX}, {0.0f, INFINITY}};
    for (const auto& each : cases)
    {
        CFXParticleSystemDefinition system;
        system.m_fParticleLifeTime = each.m_fLifeTime;
        auto* quad = new CFXQuadElement;
        ASSERT_TRUE(system.SetParticle(CFXParticleSystemDefinition::ParticleQuad, quad));
        system.m_fParticleLifeTime = 99.0f;
        EXPECT_EQ(quad->m_fDuration, each.m_fLifeTime);
        EXPECT_EQ(quad->m_fInverseDuration, each.m_fInverse);
        EXPECT_EQ(system.GetParticle(), quad);
    }
}

TEST(FXSequence, BoundsComeFromTheQuadsAndAQuarterOfTheDiagonal)
{
    CFXSequenceDefinition sequence("Cube");
    auto* quad = new CFXQuadElement;
    quad->m_vBoxMin = {-1, -1, -1};
    quad->m_vBoxMax = {1, 1, 1};
    sequence.AddElement(quad);
    sequence.ComputeBounds();
    EXPECT_EQ(sequence.m_vCentre.x, 0.0f);
    EXPECT_EQ(sequence.m_fRadius, 0.5f * std::sqrt(3.0f));

    // A second quad widens the box; the minimum keeps the smaller, the maximum takes ties.
    auto* wider = new CFXQuadElement;
    wider->m_vBoxMin = {0, -3, 0};
    wider->m_vBoxMax = {5, 1, 1};
    sequence.AddElement(wider);
    sequence.ComputeBounds();
    float box[6];
    sequence.GetBounds(box);
    EXPECT_EQ(box[0], -1.0f);
    EXPECT_EQ(box[1], -3.0f);
    EXPECT_EQ(box[3], 5.0f);
}

TEST(FXQuad, TheSampledBoxFollowsPositionAndRotation)
{
    CFXQuadElement quad;
    quad.m_Width.Append(2.0f);
    quad.m_Height.Append(4.0f);
    quad.m_Position.Append({10, 0, 0});
    quad.ComputeBoundingBox();
    EXPECT_EQ(quad.m_vBoxMin.x, 9.0f);
    EXPECT_EQ(quad.m_vBoxMax.x, 11.0f);
    EXPECT_EQ(quad.m_vBoxMin.z, -2.0f);
    EXPECT_EQ(quad.m_vBoxMax.y, 0.0f);
    // Turned 90 degrees about x the quad stands up: its height runs along y.
    quad.m_Rotation.Append({90, 0, 0});
    quad.ComputeBoundingBox();
    EXPECT_NEAR(quad.m_vBoxMin.y, -2.0f, 1e-5f);
    EXPECT_NEAR(quad.m_vBoxMax.y, 2.0f, 1e-5f);
    EXPECT_NEAR(quad.m_vBoxMax.z, 0.0f, 1e-5f);
}

TEST(FXQuad, ACameraFacingQuadTakesThePlacementsScaleFromItsRowLengths)
{
    // W = scale (2, 1, 1), then a quarter turn about y, then a move: the scale without the turn is
    // the diagonal (2, 1, 1) at W's position, whatever the turn did to W's columns.
    CMatrix4 world = FXMath::Scale(2, 1, 1);
    FXMath::Then(world, FXMath::Rotation(90, 0, 1, 0));
    FXMath::Then(world, FXMath::Translation({5, 6, 7}));
    const CMatrix4 scale = FXMath::RowScale(world);
    const float expected[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(scale.m_af[i], expected[i], 1e-6f) << i;
}

TEST(FXTexture, MultiRectCutsRowByRowWithinTheTexture)
{
    const struct
    {
        int m_iWidth, m_iHeight;
        int m_aiArguments[6];
        size_t m_uFrames;
    } cases[] = {
        {256, 256, {0, 0, 64, 64, 256, 256}, 16},
        {256, 256, {0, 0, 64, 64, 200, 256}, 12},
        {128, 256, {0, 0, 64, 64, 256, 256}, 8},     // frames past the texture are skipped
        {256, 256, {0, 0, 0, 64, 256, 256}, 0},      // no width
        {-1, -1, {0, 0, 64, 64, 256, 256}, 0},       // no file yet
        {256, 256, {0, 0, 1, 1, INT32_MAX, INT32_MAX}, CFXTexture::MaxFrames},
        {256, 256, {5000, INT32_MIN, 5001, INT32_MIN + 1, INT32_MAX, INT32_MAX}, 0},
    };
    for (const auto& each : cases)
    {
        CFXTexture texture("T");
        texture.m_iWidth = each.m_iWidth;
        texture.m_iHeight = each.m_iHeight;
        const int* a = each.m_aiArguments;
        texture.AddFrameGrid(a[0], a[1], a[2], a[3], a[4], a[5]);
        EXPECT_EQ(texture.m_aFrames.size(), each.m_uFrames) << each.m_iWidth << " " << a[4];
    }
}

// A mesh of one node whose triangles have their centroids at known places: the box is
// (0, 0, 0)-(6, 6, 0), so the cells of a 2 x 1 x 1 grid split x at lo.x + 4 = 3.
CFixtureMesh PieceFixture()
{
    CFixtureMesh mesh;
    CFixtureNode node;
    node.m_sName = "Plate";
    node.m_aPositions = {{0, 0, 0}, {3, 0, 0}, {0, 6, 0}, {6, 0, 0}, {6, 6, 0}, {3, 6, 0}};
    // Centroids: (1, 2, 0) left; (5, 2, 0) and (4, 4, 0) right; (3, 2, 0) exactly on the
    // split, so in the right cell.
    node.m_aTriangles = {{0, 1, 2}, {1, 3, 4}, {1, 4, 5}, {0, 5, 3}};
    mesh.m_aNodes.push_back(node);
    return mesh;
}

TEST(FXPieceMesh, CellsKeepTheTrianglesWhoseCentroidsTheyHold)
{
    CTestFolder folder;
    const CFixtureMesh fixture = PieceFixture();
    folder.WriteFile("plate.3da", WriteMesh3DA(fixture));
    const struct
    {
        float m_afGrid[3];
        int32_t m_iPieces;
        float m_fFirstMaxX;  // the first piece's box
    } cases[] = {
        {{1, 1, 1}, 1, 6.0f},
        {{2, 1, 1}, 2, 3.0f},
        {{2, 0, 1}, 0, 0.0f},
    };
    for (const auto& each : cases)
    {
        CFXMeshDefinition pieces;
        pieces.m_sMeshFile = "plate.3da";
        for (int axis = 0; axis < 3; ++axis)
            pieces.m_afGrid[axis] = each.m_afGrid[axis];
        ASSERT_TRUE(pieces.LoadPieces());
        EXPECT_EQ(pieces.m_iPieceCount, each.m_iPieces);
        EXPECT_EQ(pieces.m_afMeshBox[3], 6.0f);
        if (each.m_iPieces == 0)
        {
            EXPECT_EQ(pieces.GetPiece(0, 0, 0), nullptr);
            continue;
        }
        ASSERT_NE(pieces.GetPiece(0, 0, 0), nullptr);
        EXPECT_EQ(pieces.GetPieceBox(0, 0, 0)[3], each.m_fFirstMaxX);
        EXPECT_EQ(pieces.GetPiece(int(each.m_afGrid[0]), 0, 0), nullptr);
        EXPECT_EQ(pieces.GetPiece(-1, 0, 0), nullptr);
    }

    // In two cells: the left holds one triangle, the right three (the split one included).
    CFXMeshDefinition two;
    two.m_sMeshFile = "plate.3da";
    two.m_afGrid[0] = 2;
    ASSERT_TRUE(two.LoadPieces());
    std::vector<float> left, right;
    CollectMeshTriangles(*two.GetPiece(0, 0, 0), left);
    CollectMeshTriangles(*two.GetPiece(1, 0, 0), right);
    EXPECT_EQ(left.size(), 9u);
    EXPECT_EQ(right.size(), 27u);
    EXPECT_EQ(two.GetPieceBox(1, 0, 0)[0], 0.0f);  // the split triangle reaches back to x = 0

    // A file that is not there: nothing loaded, no piece.
    CFXMeshDefinition missing;
    missing.m_sMeshFile = "nothing.3da";
    EXPECT_FALSE(missing.LoadPieces());
    EXPECT_EQ(missing.GetPiece(0, 0, 0), nullptr);

    // A whole mesh from a file or an image; none from a missing file or an empty image.
    EXPECT_EQ(CFXMeshDefinition::LoadMesh("nothing.3da"), nullptr);
    EXPECT_EQ(CFXMeshDefinition::MeshFromImage({}, "empty.3da"), nullptr);
    const CFXMeshPointer plate = CFXMeshDefinition::LoadMesh("plate.3da");
    ASSERT_NE(plate, nullptr);
    std::vector<float> corners;
    CollectMeshTriangles(*plate, corners);
    EXPECT_EQ(corners.size(), 4u * 9u);
}
}  // namespace
