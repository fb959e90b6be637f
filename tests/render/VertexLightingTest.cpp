/*
 * Checks that per-corner colours are read from a ".cmp" file and attached to the meshes of a
 * model's levels. Small meshes and matching lighting records are built in memory, the records go
 * to a test folder, and AddVertexLightingFile gets the ".lmp" path and fills one result slot per
 * level. The expectations look at those slots and at the text added to "crash.log". Triangle
 * counts and record order must mirror the drawn nodes of the meshes, so a change to one builder
 * usually needs a change to the other.
 */
#include "render/VertexLighting.h"
#include "core/Log.h"
#include "platform/ByteOrder.h"

#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A node of n triangles side by side.
CFixtureNode Row(const char* name, int n, int iType = 1)
{
    CFixtureNode node;
    node.m_sName = name;
    node.m_iType = iType;
    for (int i = 0; i < n; ++i)
    {
        // Taken before the insert, while the size still equals the index of the first new vertex.
        // Triangles share no vertices: triangle 2 has base 6 and the indices 6, 7 and 8.
        const uint16_t base = uint16_t(node.m_aPositions.size());
        node.m_aPositions.insert(node.m_aPositions.end(), {{float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0}});
        node.m_aTriangles.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    }
    node.m_aMaterials.assign(size_t(n), 0xFFFF);
    return node;
}

CFixtureMesh MeshOf(std::vector<CFixtureNode> nodes)
{
    CFixtureMesh mesh;
    mesh.m_aNodes = std::move(nodes);
    return mesh;
}

// Records for the drawn nodes of one level, corner colours (node, triangle, corner) coded.
CFixtureVertexLightingLevel LevelRecords(const std::vector<uint32_t>& counts)
{
    CFixtureVertexLightingLevel level;
    level.m_aTriangleCounts = counts;
    for (uint32_t k = 0; k < counts.size(); ++k)
        for (uint32_t t = 0; t < counts[k]; ++t)
        {
            // Triangle numbers start again at 0 for each node, and the records stand in node
            // order, then triangle order. The reader insists on that order, as the "triangle
            // skipped" case shows.
            CFixtureColourRecord record {k, t, {}};
            // Node 0, triangle 3 gets the bytes 30 to 38, and node 1 starts at 100. The codes stay
            // distinct only for small fixtures: a tenth step in t already reaches node 1's codes,
            // and sums above 255 wrap in the cast.
            for (uint8_t i = 0; i < 9; ++i)
                record.m_auRGB[i] = uint8_t(100 * k + 10 * t + i);
            level.m_aRecords.push_back(record);
        }
    return level;
}

// Three levels: level 0 a node of 4 triangles beside a collision hull, levels 1 and 2 one
// triangle each.
class VertexLightingTest : public testing::Test
{
protected:
    VertexLightingTest()
    {
        // The hull stands second, so the drawn node keeps index 0 and index 1 can be checked for
        // having no colours.
        m_apMeshes[0] = MakeMesh(MeshOf({Row("Body", 4), Row("CollisionHull", 1)}));
        m_apMeshes[1] = MakeMesh(MeshOf({Row("Body", 1)}));
        m_apMeshes[2] = MakeMesh(MeshOf({Row("Body", 1)}));
        for (int i = 0; i < 3; ++i)
            m_apLevels[i] = m_apMeshes[i].get();
    }

    // Writes the ".cmp" file but passes the ".lmp" name, so each call also goes through the change
    // of extension.
    void Read(const CFixtureVertexLighting& lighting, int iLevels = 3)
    {
        m_Folder.WriteFile("LMaps/body_0.cmp", WriteVertexLighting(lighting));
        AddVertexLightingFile(m_apLevels, iLevels, "LMaps/body_0.lmp", m_apResults);
    }

    CTestFolder m_Folder;
    // Owns the meshes; m_apLevels holds plain pointers to them in the array form the function
    // takes.
    std::unique_ptr<CMesh3DA> m_apMeshes[3];
    CMesh3DA* m_apLevels[3] = {};
    std::unique_ptr<CVertexLighting> m_apResults[3];
};

TEST_F(VertexLightingTest, LevelsFromTheFirstGetTheirColours)
{
    CFixtureVertexLighting lighting;
    lighting.m_uLevelCount = 3;
    lighting.m_uFirstLevel = 1;
    // Two blocks of data serve a chain of three: with first level 1 they belong to levels 1 and 2,
    // while the level count still covers the whole chain.
    lighting.m_aLevels = {LevelRecords({1}), LevelRecords({1})};
    Read(lighting);
    EXPECT_FALSE(m_apResults[0]);
    ASSERT_TRUE(m_apResults[1]);
    ASSERT_TRUE(m_apResults[2]);
    const uint8_t* colours = m_apResults[2]->GetColours(0);
    ASSERT_NE(colours, nullptr);
    // The nine RGB bytes of a record become twelve, with an alpha of 255 after each corner.
    EXPECT_EQ(std::vector<uint8_t>(colours, colours + 12),
              (std::vector<uint8_t> {0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255}));
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "");
}

TEST_F(VertexLightingTest, EveryTriangleOfADrawnNodeGetsThreeColoursAndHullsNone)
{
    CFixtureVertexLighting lighting;
    lighting.m_uLevelCount = 3;
    lighting.m_aLevels = {LevelRecords({4}), LevelRecords({1}), LevelRecords({1})};
    lighting.m_aLevels[0].m_aRecords[0].m_auRGB = {10, 20, 30, 0, 0, 0, 0, 0, 0};
    Read(lighting);
    ASSERT_TRUE(m_apResults[0]);
    // The hull counts as a node here although the file has no count for it: the lighting lists
    // {4}, not {4, 1}.
    EXPECT_EQ(m_apResults[0]->GetNodeCount(), 2);
    const uint8_t* colours = m_apResults[0]->GetColours(0);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(colours, colours + 4), (std::vector<uint8_t> {10, 20, 30, 255}));
    EXPECT_EQ(colours[47], 255);  // 4 triangles: 48 bytes
    // Byte 44 is the red of triangle 3, corner 2: 3 * 12 + 2 * 4. It comes from byte 6 of that
    // record, coded 10 * 3 + 6 = 36.
    EXPECT_EQ(colours[44], 30 + 6);
    EXPECT_EQ(m_apResults[0]->GetColours(1), nullptr);  // the hull
    EXPECT_EQ(m_apResults[0]->GetNodeColours().size(), 2u);
}

TEST_F(VertexLightingTest, AFileThatDoesNotFitTheModelStopsWithItsMessage)
{
    struct SCase
    {
        const char* m_pszWhat;
        CFixtureVertexLighting m_Lighting;
        const char* m_pszMessage;
        // Levels finished before the mismatch keep their results; the failing level and those
        // after it stay empty.
        int m_iLevelsKept;
    };
    auto lighting = [](uint32_t levelCount, std::vector<CFixtureVertexLightingLevel> levels) {
        CFixtureVertexLighting out;
        out.m_uLevelCount = levelCount;
        out.m_aLevels = std::move(levels);
        return out;
    };
    CFixtureVertexLightingLevel skipped = LevelRecords({1});
    skipped.m_aRecords[0].m_uTriangle = 1;
    CFixtureVertexLightingLevel short4 = LevelRecords({4});
    short4.m_aRecords.pop_back();
    // The messages are compared byte for byte, so their spelling here has to stay as the function
    // writes it.
    const char* error = "AddVertexLightingFile: Error!!!\n";
    const char* structure = "AddVertexLightingFile: lightmap [LMaps/body_0.cmp] doent match object structure\n";
    const char* records = "AddVertexLightingFile: plik z oswietleniem nie zgadza sie z modelem!\n";
    // The place of the mismatch decides what is kept. In "triangle skipped" level 0 fits and
    // stays, while level 1's one record names triangle 1 where 0 is due. "records missing"
    // announces four triangles but holds three records, so level 0 is lost too. "levels missing"
    // announces three levels and ends after the first.
    const SCase cases[] = {
        {"level count", lighting(2, {LevelRecords({4}), LevelRecords({1})}), error, 0},
        {"hull counted", lighting(3, {LevelRecords({4, 1}), LevelRecords({1}), LevelRecords({1})}), structure, 0},
        {"triangle count", lighting(3, {LevelRecords({3}), LevelRecords({1}), LevelRecords({1})}), structure, 0},
        {"triangle skipped", lighting(3, {LevelRecords({4}), skipped, LevelRecords({1})}), records, 1},
        {"records missing", lighting(3, {short4}), records, 0},
        {"levels missing", lighting(3, {LevelRecords({4})}), structure, 1},
    };
    for (const SCase& c : cases)
    {
        // Each case says its line again.
        ForgetCrashLogRepeats();
        // The log grows from case to case, so only the text after this length belongs to the
        // current one.
        const size_t logged = m_Folder.ReadFile("crash.log").size();
        for (auto& pResult : m_apResults)
            pResult.reset();
        Read(c.m_Lighting);
        EXPECT_EQ(m_Folder.ReadFile("crash.log").substr(logged), c.m_pszMessage) << c.m_pszWhat;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bool(m_apResults[i]), i < c.m_iLevelsKept) << c.m_pszWhat << " level " << i;
    }
}

TEST_F(VertexLightingTest, AHeaderLongerThanTheFileIsRefused)
{
    CFixtureVertexLighting lighting;
    lighting.m_uLevelCount = 3;
    lighting.m_aLevels = {LevelRecords({4}), LevelRecords({1}), LevelRecords({1})};
    std::vector<uint8_t> file = WriteVertexLighting(lighting);
    // Added in 32 bits to an offset of 16 or more, this length would wrap round to a small number,
    // so a plain sum would not show that it passes the end of the file.
    WriteU32LE(&file[8], 0xFFFFFFF0u);  // the name's length
    m_Folder.WriteFile("LMaps/body_0.cmp", file);
    AddVertexLightingFile(m_apLevels, 3, "LMaps/body_0.lmp", m_apResults);
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "AddVertexLightingFile: Error!!!\n");
    EXPECT_FALSE(m_apResults[0]);
}

TEST_F(VertexLightingTest, TheFileIsTheLightmapPathWithItsExtensionReplaced)
{
    EXPECT_EQ(VertexLightingPath("data/LMaps/car_2.lmp"), "data/LMaps/car_2.cmp");
    EXPECT_EQ(VertexLightingPath("LMaps/nodot"), "");
    // With the extension the path has 255 characters, the longest accepted; one more gives the
    // empty string, as does a name without a dot.
    EXPECT_EQ(VertexLightingPath(std::string(251, 'a') + ".lmp"), std::string(251, 'a') + ".cmp");
    EXPECT_EQ(VertexLightingPath(std::string(252, 'a') + ".lmp"), "");
    // Nothing there: nothing read, nothing said.
    AddVertexLightingFile(m_apLevels, 3, "LMaps/none_0.lmp", m_apResults);
    EXPECT_FALSE(m_apResults[0]);
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "");
}

TEST(VertexLightingInFile, LevelsAnElementCannotHoldHaveNoNodes)
{
    CTestFolder folder;
    // Levels kept inside one file; an element carries levels 0 to 3 only.
    std::vector<CFixtureNode> nodes;
    // Box_n has n + 1 triangles, so a triangle count tells which node was matched: 4 can only be
    // Box_3.
    for (int level = 0; level <= 5; ++level)
        nodes.push_back(Row(("Box_" + std::to_string(level)).c_str(), level + 1));
    std::unique_ptr<CMesh3DA> pMesh = MakeMesh(MeshOf(nodes), CMesh3DA::BuildLevelsInFile);
    ASSERT_EQ(pMesh->GetBuildMode(), CMesh3DA::BuildLevelsInFile);
    // The levels live in one mesh, so each slot points to the same object and the slot's index
    // alone selects the level.
    CMesh3DA* levels[6] = {pMesh.get(), pMesh.get(), pMesh.get(), pMesh.get(), pMesh.get(), pMesh.get()};

    CFixtureVertexLighting lighting;
    lighting.m_uLevelCount = 6;
    lighting.m_uFirstLevel = 3;
    // These blocks are for levels 3, 4 and 5. The last two list no nodes, because no element can
    // belong to those levels.
    lighting.m_aLevels = {LevelRecords({4}), LevelRecords({}), LevelRecords({})};
    folder.WriteFile("box_0.cmp", WriteVertexLighting(lighting));
    std::unique_ptr<CVertexLighting> results[6];
    AddVertexLightingFile(levels, 6, "box_0.lmp", results);
    ASSERT_TRUE(results[3]);
    EXPECT_NE(results[3]->GetColours(3), nullptr);  // node Box_3 is the chain's fourth
    // A level without nodes still gets a result object; it is the colours of its nodes that are
    // null.
    ASSERT_TRUE(results[4]);
    ASSERT_TRUE(results[5]);
    for (int node = 0; node < 6; ++node)
        EXPECT_EQ(results[5]->GetColours(node), nullptr);
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

}  // namespace
