/*
 * Builds small tree sets through the chunk loader, moves their grass into a CGrassField and checks
 * what the field then holds, answers and saves. MakeTrees feeds the tests that start from trees;
 * the others set up a bare type or hand-written chunks. Building takes the blades out of the
 * trees, so the order of builds from one set matters. Fields also share console entries, which the
 * tests expect to vanish with the last field that has grass.
 */
#include "LandscapeTestSupport.h"
#include "TestEngine.h"
#include "core/Log.h"

#include <gtest/gtest.h>

// The grass field without a display: taken from the trees, its quadtree, fading, chunks.
namespace
{
using namespace LandscapeFixtures;

// The trees are given a pointer to m_Level; tests keep them as locals, so they are gone before the
// level is.
class CGrassTest : public testing::Test
{
protected:
    // Trees of a grid cellsX x cellsZ with a tree type and a grass type; grass at the positions.
    std::unique_ptr<CTrees> MakeTrees(int cellsX, int cellsZ, const std::vector<std::array<float, 3>>& grass)
    {
        CTreesFixture fixture;
        fixture.m_iCellsX = cellsX;
        fixture.m_iCellsZ = cellsZ;
        // The range times a type's factor gives its fade distance: 1000 * 0.5 = 500 for the grass.
        fixture.m_fVisibilityRange = 1000.0f;
        fixture.m_aTypes = {{"tree.3da", 0, 1.0f, {}}, {"grass.tga", 2, 0.5f, {10, 20, 30, 40, 1, 2, 3, 4}}};
        CTreeRecord tree;
        tree.m_afMatrix[12] = 50.0f;
        tree.m_afMatrix[14] = 50.0f;
        fixture.m_aTrees.push_back(tree);
        for (const std::array<float, 3>& p : grass)
        {
            CTreeRecord blade;
            // Elements 0 and 5 become the blade's width and height, 12 to 14 its position. The
            // width counts to one side only, so 3 here means a blade 6 wide.
            blade.m_afMatrix = {3, 0, 0, 0, 0, 5, 0, 0, 0, 0, 3, 0, p[0], p[1], p[2], 1};
            blade.m_iType = 1;
            blade.m_fShade = 0.5f;
            blade.m_iFlags = CTreeInstance::FlagGrass;
            fixture.m_aTrees.push_back(blade);
        }
        auto trees = std::make_unique<CTrees>(&m_Level);
        LoadFromChunks(*trees, TreesChunks(fixture).Bytes());
        return trees;
    }

    CTestFolder m_Folder;
    CTestLandscapeLevel m_Level;
};

TEST_F(CGrassTest, GrassLeavesTheTreesForAQuadtreeOfItsOwn)
{
    std::unique_ptr<CTrees> trees = MakeTrees(2, 2, {{100, 10, 100}, {3000, 20, 3500}, {120, 30, 90}});
    CGrassField grass;
    grass.BuildFromTrees(trees.get());
    EXPECT_EQ(trees->CountInstances(), 1);
    EXPECT_EQ(grass.CountRecords(), 3);
    ASSERT_EQ(grass.GetTypeCount(), 1);
    EXPECT_FLOAT_EQ(grass.GetType(0).m_fRangeFactor, 0.5f);
    // The fade distance is kept squared, to be compared with squared distances.
    EXPECT_FLOAT_EQ(grass.GetType(0).m_fFadeSquared, 500.0f * 500.0f);
    EXPECT_FLOAT_EQ(grass.GetType(0).m_afWaves[2], 30.0f);
    EXPECT_FLOAT_EQ(grass.GetLargestFade(), 500.0f);
    // An extent of two cells: S = 2, F = 0, so the root holds everything.
    EXPECT_EQ(grass.GetSide(), 2);
    EXPECT_EQ(grass.GetLeafThreshold(), 0);
    EXPECT_EQ(grass.GetNode(0).m_aRecords.size(), 3u);
    const CGrassRecord& record = grass.GetNode(0).m_aRecords[0];
    EXPECT_FLOAT_EQ(record.m_fWidth, 3.0f);
    EXPECT_FLOAT_EQ(record.m_fHeight, 5.0f);
    // A shade of 0.5 gives 127.5 of 255, cut to 127 (0x7F) in each of the three colour bytes; the
    // top byte stays 0.
    EXPECT_EQ(record.m_uColour, 0x007F7F7Fu);
    EXPECT_FLOAT_EQ(grass.GetNode(0).m_fMinY, 10.0f);
    // The node's top includes the blade's height: the highest blade stands at 30 and is 5 high.
    // The bottom is the lowest foot, 10.
    EXPECT_FLOAT_EQ(grass.GetNode(0).m_fMaxY, 35.0f);
    EXPECT_NE(CConsole::Instance().FindVariable("grass ms"), nullptr);
}

// Node i has the children 4i + 1 to 4i + 4, and the descent ends at a node whose number has
// reached the leaf threshold. Node 4 therefore keeps its blade, while nodes 1 and 2 pass theirs
// down.
TEST_F(CGrassTest, WithFourCellsTheLastNodeAboveTheLeavesHoldsItsQuadrant)
{
    std::unique_ptr<CTrees> trees = MakeTrees(4, 4, {{7000, 0, 500}, {500, 0, 7000}, {7000, 0, 7000}});
    CGrassField grass;
    grass.BuildFromTrees(trees.get());
    EXPECT_EQ(grass.GetSide(), 4);
    EXPECT_EQ(grass.GetLeafThreshold(), 4);
    // x high, z low: node 4, which counts as a leaf itself; its children stay empty.
    EXPECT_EQ(grass.Locate(7000, 500), 4);
    EXPECT_EQ(grass.GetNode(4).m_aRecords.size(), 1u);
    for (int i = 17; i <= 20; ++i)
        EXPECT_TRUE(grass.GetNode(i).m_aRecords.empty());
    // x low, z high: node 1, then the same quadrant of node 1.
    EXPECT_EQ(grass.Locate(500, 7000), 4 * 1 + 1);
    EXPECT_EQ(grass.Locate(7000, 7000), 4 * 2 + 2);
    // The blade lies in node 5, yet its parent and the root are marked too, so a walk from the top
    // can find it.
    EXPECT_TRUE(grass.GetNode(1).m_bContent);
    EXPECT_TRUE(grass.GetNode(0).m_bContent);
}

// FadeAlpha takes the squared distance and falls linearly with it: 5000 of 10000 gives 127.5, cut
// to 127, though that is already about 71 of 100 units away. At the limit itself the alpha is 0;
// -1 is kept for anything beyond.
TEST_F(CGrassTest, GrassFadesOutToItsDistanceAndIsNotDrawnBeyond)
{
    CGrassType type;
    type.m_fFadeSquared = 10000.0f;
    type.m_fInverseFade = 1.0f / 10000.0f;
    EXPECT_EQ(CGrassField::FadeAlpha(type, 0.0f), 255);
    EXPECT_EQ(CGrassField::FadeAlpha(type, 5000.0f), 127);
    EXPECT_EQ(CGrassField::FadeAlpha(type, 10000.0f), 0);
    EXPECT_EQ(CGrassField::FadeAlpha(type, 10000.5f), -1);
}

TEST_F(CGrassTest, TreesWithoutGrassGiveAFieldWithoutTreeVariablesOrCommand)
{
    std::unique_ptr<CTrees> trees = MakeTrees(2, 2, {});
    CTreeType& grassType = trees->GetType(1);
    // An empty list of blades still leaves the grass type among the trees. Clearing its flags
    // leaves the field no type to take.
    grassType.m_iFlags = 0;
    CGrassField grass;
    grass.BuildFromTrees(trees.get());
    EXPECT_FALSE(grass.HasTree());
    EXPECT_EQ(CConsole::Instance().FindVariable("grass ms"), nullptr);
    EXPECT_EQ(CConsole::Instance().FindVariable("grass no"), nullptr);
    EXPECT_EQ(CConsole::Instance().FindCommand("tgGrassOC"), nullptr);
    EXPECT_TRUE(SavedBytes(grass).empty());
}

TEST_F(CGrassTest, TheOcclusionCommandGoesWithTheLastFieldThatHasGrass)
{
    std::unique_ptr<CTrees> trees = MakeTrees(4, 4, {{7000, 0, 500}});
    auto first = std::make_unique<CGrassField>();
    first->BuildFromTrees(trees.get());
    auto second = std::make_unique<CGrassField>();
    // The first build has already taken the only blade, so this field has the grass type but no
    // records. That is enough to keep the command registered.
    second->BuildFromTrees(trees.get());
    ASSERT_NE(CConsole::Instance().FindCommand("tgGrassOC"), nullptr);
    first.reset();
    EXPECT_NE(CConsole::Instance().FindCommand("tgGrassOC"), nullptr);
    second.reset();
    EXPECT_EQ(CConsole::Instance().FindCommand("tgGrassOC"), nullptr);
    EXPECT_EQ(CConsole::Instance().FindVariable("grass ms"), nullptr);
}

// One blade stands in each quadrant of the root, so the round trip covers records in several
// nodes. The final comparison of bytes also catches what the single checks leave out.
TEST_F(CGrassTest, TheChunksOfAFieldAreWrittenBackAsRead)
{
    std::unique_ptr<CTrees> trees = MakeTrees(4, 4, {{7000, 3, 500}, {500, 4, 7000}, {7100, 5, 7000}, {150, 6, 90}});
    CGrassField grass;
    grass.BuildFromTrees(trees.get());
    const std::vector<uint8_t> saved = SavedBytes(grass);
    CGrassField read;
    LoadFromChunks(read, saved);
    EXPECT_EQ(read.CountRecords(), 4);
    EXPECT_EQ(read.GetTypeCount(), 1);
    EXPECT_EQ(read.GetSide(), 4);
    EXPECT_FLOAT_EQ(read.GetType(0).m_afWaves[7], 4.0f);
    EXPECT_FLOAT_EQ(read.GetMargin(), 3.0f);  // the widest blade's half width
    EXPECT_EQ(SavedBytes(read), saved);
}

TEST_F(CGrassTest, HostileGrassChunksAreRefusedWithoutHanging)
{
    // Writes a header of seven four-byte values, then a factor and a name for each type. The
    // loop's cap of 12 still lets all eleven names be written, so that case fails for its count
    // and not for missing data; a negative count writes none.
    auto tree = [](float extent, float cell, int32_t types, std::vector<uint8_t> rest) {
        CChunkWriter payload;
        payload.F32(0).F32(0).F32(extent).F32(cell).F32(50).F32(1000).S32(types);
        for (int32_t i = 0; i < types && i < 12; ++i)
            payload.F32(1).ZString("grass.tga");
        payload.Raw(rest);
        return CChunkWriter().Chunk(18, payload).Bytes();
    };
    // The node of S = 1: min y, max y, one count of 3 records, which are missing.
    std::vector<uint8_t> lying = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
    // The messages are searched for as parts of a log line, so they may leave out its start and
    // its numbers. The extent of 4e9 over cells of 1 asks for more cells than a signed 32-bit
    // number can hold, and the cut header ends after 9 of its 28 bytes.
    struct SCase
    {
        const char* m_sWhat;
        std::vector<uint8_t> m_aChunk;
        const char* m_sMessage;
    } cases[] = {
        {"cell size 0", tree(4000, 0, 1, {}), "a grass field of cells 0.000000 over 4000.000000 units cannot be made"},
        {"negative cell", tree(4000, -5, 1, {}), "cannot be made"},
        {"too many cells", tree(4e9f, 1, 1, {}), "cannot be made"},
        {"eleven types", tree(4000, 2000, 11, {}), "the grass chunk names more than 10 grass types"},
        {"negative types", tree(4000, 2000, -1, {}), "the grass chunk names more than 10 grass types"},
        {"records beyond the chunk", tree(100, 2000, 1, lying), "a grass node holds more records than its chunk"},
        {"cut header", CChunkWriter().Chunk(18, std::vector<uint8_t>(9, 0)).Bytes(), "ends in its header"},
    };
    for (const SCase& c : cases)
    {
        CGrassField grass;
        // Each case says its line again.
        ForgetCrashLogRepeats();
        // The log grows from case to case; only what is added after this point counts, or an
        // earlier case with the same message would satisfy a later one.
        const size_t before = m_Folder.ReadFile("crash.log").size();
        LoadFromChunks(grass, c.m_aChunk);
        EXPECT_NE(m_Folder.ReadFile("crash.log").substr(before).find(c.m_sMessage), std::string::npos) << c.m_sWhat;
        EXPECT_FALSE(grass.HasTree()) << c.m_sWhat;
        EXPECT_EQ(grass.CountRecords(), 0) << c.m_sWhat;
    }
    CGrassField grass;
    // 32 bytes are eight floats, the right amount for one type, but this new field has read no
    // types yet.
    LoadFromChunks(grass, CChunkWriter().Chunk(29, std::vector<uint8_t>(32, 0)).Bytes());
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("the grass waves hold 32 bytes for 0 grass types"), std::string::npos);
}
}  // namespace
