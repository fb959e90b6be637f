/*
 * Follows a lightmap from its file to the finished atlas, first stage by stage and then as a
 * whole. Parsing is tried on damaged files, combining puts the pictures of two triangles into one
 * rectangle, and packing places rectangles in an atlas and converts their coordinates to match.
 * The load tests run the whole chain on a mesh. Texels are gradients that encode piece, row and
 * column, so a misplaced one is recognised by its value, and several tests follow a texture
 * coordinate to the texel it lands on.
 */
#include "render/Lightmap.h"
#include "render/LightmapPacker.h"
#include "render/VertexLighting.h"
#include "core/Log.h"
#include "platform/ByteOrder.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{

using CRGB = std::array<uint8_t, 3>;

// A piece whose texel (r, j) carries the bytes (base + r, j, 7).
CFixtureLightmapPiece GradientPiece(uint32_t w, uint32_t h, uint8_t base, uint32_t node, uint32_t triangle)
{
    CFixtureLightmapPiece piece;
    piece.m_uWidth = w;
    piece.m_uHeight = h;
    // Rows outside, columns inside: the texels are stored row by row, three bytes each. The first
    // byte wraps at 256, which a 300-row piece reaches.
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t j = 0; j < w; ++j)
            piece.m_aTexels.insert(piece.m_aTexels.end(), {uint8_t(base + r), uint8_t(j), 7});
    // Three u, v pairs, one for each corner: (0, 0), (1, 0), (0, 1).
    piece.m_afCoords = {0, 0, 1, 0, 0, 1};
    piece.m_uNode = node;
    piece.m_uTriangle = triangle;
    return piece;
}

// The pieces as the reader hands them to the combiner.
CLightmapFile Parsed(const CFixtureLightmap& lightmap)
{
    CLightmapFile file;
    EXPECT_TRUE(ParseLightmapFile(WriteLightmap(lightmap), file));
    return file;
}

// Rows are packed without padding. In a rectangle 8 wide, row 1, column 2 starts at byte (8 + 2) *
// 3 = 30.
CRGB Texel(const CLightmapRect& rect, uint32_t row, uint32_t column)
{
    const uint8_t* p = &rect.m_aTexels[(size_t(row) * rect.m_uWidth + column) * 3];
    return {p[0], p[1], p[2]};
}

// The bytes GradientPiece writes at (r, j); the two must change together.
CRGB PieceTexel(uint8_t base, uint32_t r, uint32_t j)
{
    return {uint8_t(base + r), uint8_t(j), 7};
}

// A lightmap of one node with the pieces given.
CFixtureLightmap OneNode(std::vector<CFixtureLightmapPiece> pieces)
{
    CFixtureLightmap lightmap;
    // Taken before the move below, which leaves pieces without a size to rely on.
    lightmap.m_aTriangleCounts = {uint32_t(pieces.size())};
    lightmap.m_aPieces = std::move(pieces);
    return lightmap;
}

TEST(LightmapPieces, AnEvenAndAnOddPieceShareOneRectangleOneRowApart)
{
    // The flag after each piece in the combiner call says whether its triangle has an even number,
    // which decides the half it fills.
    const CLightmapFile file = Parsed(OneNode({GradientPiece(8, 8, 10, 0, 0), GradientPiece(8, 8, 100, 0, 1)}));
    CLightmapRect rect;
    CombineLightmapPieces(rect, file.m_aPieces[0], true, &file.m_aPieces[1], false);
    ASSERT_EQ(rect.m_uWidth, 8u);
    ASSERT_EQ(rect.m_uHeight, 9u);
    // Even: row r holds texels 0 .. 7 - r where they were. Odd: row r's texels 7 - r .. 7,
    // one row lower. Together they fill the rectangle.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t j = 0; j < 8; ++j)
        {
            if (j < 8 - r)
            {
                EXPECT_EQ(Texel(rect, r, j), PieceTexel(10, r, j)) << r << "," << j;
            }
            // Not an else: at j = 7 - r both conditions hold, because each triangle keeps its own
            // diagonal. For r = 2, column 5 is checked in row 2 for the even piece and in row 3
            // for the odd one. That second diagonal is why the rectangle needs a ninth row: 36 +
            // 36 texels = 8 * 9.
            if (j >= 7 - r)
            {
                EXPECT_EQ(Texel(rect, r + 1, j), PieceTexel(100, r, j)) << r << "," << j;
            }
        }
    // Corner (0, 0) of the even triangle, (1, 1) of the odd one.
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[0][0], 0.0f);
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[0][1], 0.0f);
    // Each piece has its corners as u, v pairs, so entries 2 and 3 are corner 1. The odd piece
    // lies one row lower, which makes its v (0 * 8 + 1) / 9.
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[1][2], 1.0f);  // corner 1: (1, 0) -> u 1, v 1/9
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[1][3], 1.0f / 9.0f);
}

TEST(LightmapPieces, TwoEvenPiecesTurnTheSecondIntoTheUpperRight)
{
    CFixtureLightmapPiece second = GradientPiece(8, 8, 100, 0, 2);
    // The second triangle's corner 0 at the centre of its texel (0, 0).
    second.m_afCoords = {0.5f / 8.0f, 0.5f / 8.0f, 1, 0, 0, 1};
    // Triangle 1 only keeps the numbering in order; the combiner gets pieces 0 and 2, both even.
    const CLightmapFile file = Parsed(OneNode({GradientPiece(8, 8, 10, 0, 0), GradientPiece(8, 8, 50, 0, 1), second}));
    CLightmapRect rect;
    CombineLightmapPieces(rect, file.m_aPieces[0], true, &file.m_aPieces[2], true);
    // Only the upper left half of each piece is compared, since that is all an even triangle
    // covers. The second piece is turned by half a turn: its texel (0, 0) goes to row 8, column 7,
    // and (7, 0) to row 1, column 7.
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t j = 0; j < 8 - r; ++j)
        {
            EXPECT_EQ(Texel(rect, r, j), PieceTexel(10, r, j));
            EXPECT_EQ(Texel(rect, 8 - r, 7 - j), PieceTexel(100, r, j)) << r << "," << j;
        }
    // The corner still samples its own texel, now at row 8, column 7 of the rectangle.
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[1][0] * 8.0f, 7.5f);
    EXPECT_FLOAT_EQ(rect.m_aafPieceUV[1][1] * 9.0f, 8.5f);
}

TEST(LightmapPieces, APieceWithoutPartnerGetsARectangleOfItsOwn)
{
    const CLightmapFile file = Parsed(OneNode({GradientPiece(4, 6, 10, 0, 0)}));
    CLightmapRect rect;
    CombineLightmapPieces(rect, file.m_aPieces[0], true, nullptr, false);
    EXPECT_EQ(rect.m_uWidth, 4u);
    // The extra row is added even without a partner.
    EXPECT_EQ(rect.m_uHeight, 7u);
    // Texels no triangle covers show the index pattern.
    EXPECT_EQ(Texel(rect, 6, 3), (CRGB {81, 82, 83}));
}

TEST(LightmapFile, EveryCountAndSizeMustFitTheFile)
{
    const std::vector<uint8_t> good = WriteLightmap(OneNode({GradientPiece(2, 2, 0, 0, 0)}));
    CLightmapFile file;
    ASSERT_TRUE(ParseLightmapFile(good, file));
    EXPECT_EQ(file.m_aPieces.size(), 1u);

    // Every cut of the file is refused.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(ParseLightmapFile(std::vector<uint8_t>(good.begin(), good.begin() + long(size)), file)) << size;

    // One 32-bit little-endian value written over a good file at the given offset.
    struct SDamage
    {
        const char* m_pszWhat;
        size_t m_uOffset;
        uint32_t m_uValue;
    };
    const uint32_t L = uint32_t(std::string("lightmap").size());
    // Fields behind the name move with its length L. With L = 8 the node count is at 24, the
    // triangle count at 28, and the first piece starts at 32 with its width, then its height.
    const size_t piece = 24 + L;
    // The large counts also probe the size arithmetic: 0x40000000 entries of four bytes make 2^32,
    // which is 0 in 32 bits and would seem to fit any file.
    const SDamage damages[] = {
        {"magic", 0, 0x5F504D4D},
        {"version", 4, 257},
        {"name length", 8, 256},
        {"node count", 16 + L, 0x40000000},
        {"triangle count", 20 + L, 0xFFFFFFFF},
        {"piece width", piece, 0x10000},
        {"piece height", piece + 4, 0x10000},
        {"zero width", piece, 0},
    };
    for (const SDamage& damage : damages)
    {
        // A fresh copy each time, so that only one field is wrong and the refusal can be put down
        // to it.
        std::vector<uint8_t> bad = good;
        WriteU32LE(&bad[damage.m_uOffset], damage.m_uValue);
        EXPECT_FALSE(ParseLightmapFile(bad, file)) << damage.m_pszWhat;
    }
}

TEST(LightmapPacker, RowsOfEqualHeightShareAShelf)
{
    CImage atlas {16, 16, 24, std::vector<uint8_t>(16 * 16 * 3, 0)};
    std::vector<CLightmapRect> rects(3);
    // The lowest rectangle comes first on purpose. Placed in the order given it would take the top
    // shelf, so the expected layout shows that the packer goes by height, while the results still
    // land in the caller's order.
    const uint32_t heights[3] = {4, 8, 8};
    for (size_t i = 0; i < 3; ++i)
    {
        rects[i].m_uWidth = 8;
        rects[i].m_uHeight = heights[i];
        // Every rectangle is filled with its index plus one, which leaves 0 for atlas pixels
        // nobody wrote.
        rects[i].m_aTexels.assign(8 * heights[i] * 3, uint8_t(i + 1));
        rects[i].m_aafPieceUV[0][2] = 1.0f;  // corner 1 at (1, 1)
        rects[i].m_aafPieceUV[0][3] = 1.0f;
    }
    CLightmapPacker packer;
    int iUsed = 0;
    ASSERT_TRUE(packer.Pack(&atlas, 1, &iUsed, rects.data(), 3)) << packer.GetError();
    EXPECT_EQ(iUsed, 1);
    // The two 8-high ones side by side at the top, the 4-high one on the shelf below.
    auto origin = [](const CLightmapRect& rect) {
        return std::array<float, 2> {rect.m_aafAtlasUV[0][0] * 16.0f, rect.m_aafAtlasUV[0][1] * 16.0f};
    };
    EXPECT_EQ(origin(rects[1]), (std::array<float, 2> {0, 0}));
    EXPECT_EQ(origin(rects[2]), (std::array<float, 2> {8, 0}));
    EXPECT_EQ(origin(rects[0]), (std::array<float, 2> {0, 8}));
    // Corner 1 is the far corner of an 8 x 4 rectangle placed at (0, 8): (0 + 8) / 16 and (8 + 4)
    // / 16.
    EXPECT_FLOAT_EQ(rects[0].m_aafAtlasUV[0][2], 0.5f);
    EXPECT_FLOAT_EQ(rects[0].m_aafAtlasUV[0][3], 12.0f / 16.0f);
    // Row 9 is inside the low rectangle and row 7, column 12 inside the right-hand high one; row
    // 13, column 12 is covered by none.
    EXPECT_EQ(atlas.m_aPixels[(9 * 16 + 3) * 3], 1);
    EXPECT_EQ(atlas.m_aPixels[(7 * 16 + 12) * 3], 3);
    EXPECT_EQ(atlas.m_aPixels[(13 * 16 + 12) * 3], 0);
}

TEST(LightmapPacker, RefusesWhatItCannotPlace)
{
    CLightmapPacker packer;
    EXPECT_STREQ(packer.GetError(), "No error.\n");
    int iUsed = 0;
    CImage atlas {16, 16, 24, std::vector<uint8_t>(16 * 16 * 3, 0)};
    std::vector<CLightmapRect> rects(1);
    // One texel wider than the atlas, so no arrangement can hold it.
    rects[0].m_uWidth = 17;
    rects[0].m_uHeight = 2;
    rects[0].m_aTexels.assign(17 * 2 * 3, 0);

    EXPECT_FALSE(packer.Pack(&atlas, 0, &iUsed, rects.data(), 1));
    EXPECT_STREQ(packer.GetError(), "parameter error! (iDestTextures <= 0)");
    EXPECT_FALSE(packer.Pack(&atlas, 1, &iUsed, rects.data(), 1));
    EXPECT_STREQ(packer.GetError(), "too small table for destination textures! (iDestTextures = 1)");
    // The rectangle is still too wide, yet the format is what gets reported: formats are checked
    // before anything is placed.
    rects[0].m_uBitsPerPixel = 32;
    EXPECT_FALSE(packer.Pack(&atlas, 1, &iUsed, rects.data(), 1));
    EXPECT_STREQ(packer.GetError(), "input texture format error! (texnum : 0)");
    CImage grey {16, 16, 8, std::vector<uint8_t>(16 * 16, 0)};
    // The rectangle still has 32 bits per pixel, so this message also shows that the destination's
    // format is checked before the input's.
    EXPECT_FALSE(packer.Pack(&grey, 1, &iUsed, rects.data(), 1));
    EXPECT_STREQ(packer.GetError(), "destination texture format error! (texnum : 0)");
    // Nothing to place counts as success.
    EXPECT_TRUE(packer.Pack(&atlas, 1, &iUsed, rects.data(), 0));
}

// A mesh of one static node with n triangles in a row, and optionally an animated second node.
CFixtureMesh Strip(int n, bool bAnimatedNode)
{
    CFixtureNode node;
    node.m_sName = "Strip";
    for (int i = 0; i < n; ++i)
    {
        const float x = float(i);
        // Triangles share no vertices, so each starts at the current vertex count: triangle 2 uses
        // 6, 7 and 8. Indices are 16 bits wide, which limits n to 21845.
        const uint16_t base = uint16_t(node.m_aPositions.size());
        node.m_aPositions.insert(node.m_aPositions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        node.m_aTriangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    }
    node.m_aMaterials.assign(size_t(n), 0xFFFF);
    // The offset in z lets a test tell whether corners were moved by the node's position.
    node.m_Position = CFixtureTrack::Constant(0, 0, 5);
    CFixtureMesh mesh;
    mesh.m_aNodes.push_back(node);
    if (bAnimatedNode)
    {
        CFixtureNode moving = TriangleNode("Moving", {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        moving.m_Position = MovingTrack({0, 0, 0}, {0, 5, 0});
        mesh.m_aNodes.push_back(moving);
    }
    return mesh;
}

// Runs LoadLightmaps on a one-level mesh and a lightmap file written into the test folder. The
// mesh stays in m_pMesh until the next Load replaces it. m_aCoords receives one pointer per node
// into the returned set's arrays, so it may only be read while that set lives. The vertex lighting
// is dropped when Load returns.
class LightmapLoadTest : public testing::Test
{
protected:
    std::unique_ptr<CLightmapSet> Load(const CFixtureMesh& fixture, const CFixtureLightmap& lightmap)
    {
        m_pMesh = MakeMesh(fixture);
        m_Folder.WriteFile("LMaps/strip_0.lmp", WriteLightmap(lightmap));
        CMesh3DA* levels[1] = {m_pMesh.get()};
        std::unique_ptr<CVertexLighting> lighting[1];
        return LoadLightmaps(levels, 1, "LMaps/strip_0.lmp", m_aCoords, lighting);
    }

    CTestFolder m_Folder;
    std::unique_ptr<CMesh3DA> m_pMesh;
    std::vector<const float*> m_aCoords;
};

TEST_F(LightmapLoadTest, StaticNodesGetAtlasCoordinatesAndTransformedCorners)
{
    std::vector<CFixtureLightmapPiece> pieces;
    for (uint32_t t = 0; t < 3; ++t)
    {
        // Bases 0, 40 and 80 give each picture its own first byte, so a texel found in the atlas
        // names its triangle.
        pieces.push_back(GradientPiece(4, 4, uint8_t(40 * t), 0, t));
        // Corner 0 at the centre of the first texel of the triangle's half: (0, 0) for even
        // triangles, (0, 3) for odd ones.
        pieces.back().m_afCoords[0] = (t % 2 ? 3.5f : 0.5f) / 4.0f;
        pieces.back().m_afCoords[1] = 0.5f / 4.0f;
    }
    std::unique_ptr<CLightmapSet> pSet = Load(Strip(3, true), OneNode(pieces));
    ASSERT_TRUE(pSet);
    // The animated node has no lightmap: the arrays hold the three static triangles only.
    EXPECT_EQ(pSet->GetTriangleCount(), 3);
    EXPECT_EQ(pSet->GetArrays().m_iVertexCount, 9);
    EXPECT_EQ(pSet->GetAtlas().m_uWidth, 16u);
    // The mesh has two nodes and the lightmap counts triangles for one. The coordinate list still
    // has an entry for each node, null for the animated one, so it can be indexed by node number.
    ASSERT_EQ(m_aCoords.size(), 2u);
    EXPECT_EQ(m_aCoords[0], pSet->GetArrays().m_apTexCoords[0]);
    EXPECT_EQ(m_aCoords[1], nullptr);
    // Corners moved by the node's position key.
    EXPECT_FLOAT_EQ(pSet->GetArrays().m_pVertices[3 * 4 + 0], 2.0f);  // triangle 1, corner 1
    // The strip is modelled at z = 0; the 5 comes from the position key.
    EXPECT_FLOAT_EQ(pSet->GetArrays().m_pVertices[3 * 4 + 2], 5.0f);

    // Each triangle's corner 0 still samples its own picture's texel in the atlas.
    const CImage& atlas = pSet->GetAtlas();
    for (int t = 0; t < 3; ++t)
    {
        // Six floats per triangle: three corners of u and v.
        const float* uv = &pSet->GetArrays().m_apTexCoords[0][t * 6];
        // The corners lie on texel centres, so the scaled values end in .5 and cutting them off
        // picks the right texel in spite of rounding.
        const uint32_t x = uint32_t(uv[0] * 16.0f), y = uint32_t(uv[1] * 16.0f);
        const uint8_t* texel = &atlas.m_aPixels[(size_t(y) * 16 + x) * 3];
        EXPECT_EQ(texel[0], uint8_t(40 * t)) << t;
        // The second byte is the column: odd triangles start in column 3 of their picture, even
        // ones in column 0.
        EXPECT_EQ(texel[1], t % 2 ? 3 : 0) << t;
    }
}

TEST_F(LightmapLoadTest, PiecesOfEqualWidthButOtherHeightsAreNotPaired)
{
    // The widths agree, so only the height can keep the two apart.
    std::unique_ptr<CLightmapSet> pSet =
        Load(Strip(2, false), OneNode({GradientPiece(4, 4, 10, 0, 0), GradientPiece(4, 8, 90, 0, 1)}));
    ASSERT_TRUE(pSet);
    // The taller piece went into its own 4 x 9 rectangle: its last row is in the atlas.
    const float* uv = &pSet->GetArrays().m_apTexCoords[0][6];
    const uint32_t x = uint32_t(uv[0] * 16.0f), y = uint32_t(uv[1] * 16.0f);
    // Corner 0 lies on the piece's row 0. Seven rows further down is its last row, whose first
    // byte is 90 + 7 = 97.
    EXPECT_EQ(pSet->GetAtlas().m_aPixels[((size_t(y) + 7) * 16 + x) * 3], 97);
}

TEST_F(LightmapLoadTest, AFileOfAnotherMeshIsRefused)
{
    struct SCase
    {
        const char* m_pszWhat;
        CFixtureLightmap m_Lightmap;
    };
    // Each case breaks one rule against the same two-triangle mesh: a piece naming node 1,
    // triangles out of order, one piece for two triangles, and no node at all.
    CFixtureLightmap wrongNode = OneNode({GradientPiece(2, 2, 0, 0, 0), GradientPiece(2, 2, 0, 1, 1)});
    CFixtureLightmap wrongOrder = OneNode({GradientPiece(2, 2, 0, 0, 1), GradientPiece(2, 2, 0, 0, 0)});
    CFixtureLightmap tooFew = OneNode({GradientPiece(2, 2, 0, 0, 0)});
    CFixtureLightmap noNodes;
    for (const SCase& c : {SCase {"node number", wrongNode}, SCase {"triangle order", wrongOrder},
                           SCase {"triangle count", tooFew}, SCase {"node count", noNodes}})
    {
        // Each case says the line again.
        ForgetCrashLogRepeats();
        // The log grows from case to case, so only the part behind this length is compared.
        const size_t logged = m_Folder.ReadFile("crash.log").size();
        EXPECT_FALSE(Load(Strip(2, false), c.m_Lightmap)) << c.m_pszWhat;
        EXPECT_EQ(m_Folder.ReadFile("crash.log").substr(logged),
                  "Lightmap [LMaps/strip_0.lmp] doesnt match object structure!\n")
            << c.m_pszWhat;
    }
}

TEST_F(LightmapLoadTest, TheAtlasDoublesUntilEverythingFitsAndNoFurther)
{
    // One 300 x 300 piece: a 300 x 301 rectangle needs 512.
    std::unique_ptr<CLightmapSet> pSet = Load(Strip(1, false), OneNode({GradientPiece(300, 300, 0, 0, 0)}));
    ASSERT_TRUE(pSet);
    EXPECT_EQ(pSet->GetAtlas().m_uWidth, 512u);
    // The whole log is compared: only the final size is reported, not the smaller sizes tried
    // before it.
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "Warning: lightmap packing: lightmap size [512]\n");

    // Without a context, wider than the largest atlas: refused instead of doubling for ever.
    EXPECT_FALSE(Load(Strip(1, false), OneNode({GradientPiece(LightmapUnboundAtlasSide + 1, 1, 0, 0, 0)})));
    // Searched rather than compared, because the log still holds the warning of the first load.
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("does not fit a 4096 x 4096 atlas"), std::string::npos);
}

TEST_F(LightmapLoadTest, AMissingOrDamagedFileGivesNoLightmapSilently)
{
    // The mesh is built here and LoadLightmaps called directly, because Load would write an intact
    // lightmap file first.
    m_pMesh = MakeMesh(Strip(1, false));
    CMesh3DA* levels[1] = {m_pMesh.get()};
    std::unique_ptr<CVertexLighting> lighting[1];
    EXPECT_FALSE(LoadLightmaps(levels, 1, "LMaps/none_0.lmp", m_aCoords, lighting));
    // The explicit length keeps the two zero bytes at the end; without it the string would stop
    // after six. The file breaks off after eight bytes, before its counts.
    m_Folder.WriteFile("LMaps/bad_0.lmp", std::string("LMP_\x01\x01\0\0", 8));
    EXPECT_FALSE(LoadLightmaps(levels, 1, "LMaps/bad_0.lmp", m_aCoords, lighting));
    // Neither failure writes to the log, unlike a readable file that does not match the mesh.
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "");
}

}  // namespace
