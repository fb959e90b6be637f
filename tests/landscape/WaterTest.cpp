/*
 * These tests build a small terrain in a temporary folder, hang it on a test level and drive
 * CWater objects against it through their public calls. Cells exist once a placement has been set
 * and Preprocess has run, so the geometry tests repeat that pair for each new placement. The later
 * tests set frames and switches per mode, or load whole chunks, then check which mode results,
 * whether the water stays on and which bytes are saved. The load tests also read the log in the
 * fixture's folder to see why water was refused.
 */
#include "LandscapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The water without a display: its pyramid over the terrain, splitting, frames, modes, chunks.
namespace
{
using namespace LandscapeFixtures;

class CWaterTest : public testing::Test
{
protected:
    CWaterTest()
    {
        // A bowl: the middle of the terrain dips below height 50, the rim stands above it.
        m_pTerrain = MakeTerrain(
            m_Folder, 33,
            [](int x, int z) {
                const float dx = float(x) - 16.0f, dz = float(z) - 16.0f;
                // Height grows with the square of the distance from sample (16, 16): it stays
                // below 50 up to about nine samples out, since 81 * 0.6 = 48.6. The corners would
                // reach 512 * 0.6 = 307, hence the cap at 255.
                return std::min(255.0f, (dx * dx + dz * dz) * 0.6f);
            },
            8000, 255, 8000);
        m_Level.m_pTerrain = m_pTerrain.get();
    }

    // Declaration order matters: the folder must exist before the constructor makes the terrain in
    // it, and the level, which only borrows the terrain's pointer, is destroyed before the
    // terrain.
    CTestFolder m_Folder;
    std::unique_ptr<CTerrain> m_pTerrain;
    CTestLandscapeLevel m_Level;
};

TEST_F(CWaterTest, ThePyramidCoversTheRectangleInCellsOfAThousandFlaggedWhereTheTerrainDips)
{
    CWater water(&m_Level);
    water.SetEnabled(true);
    water.SetPlacement(0, 50, 0, 2500, 900);
    water.Preprocess();
    // The longer side of 2500 needs three cells of 1000, which goes up to four so that it halves
    // evenly: 16 + 4 + 1 = 21 cells in three levels. The root therefore reaches x = 4000, past the
    // rectangle's own edge.
    EXPECT_EQ(water.GetCellCount(), 21);
    EXPECT_EQ(water.GetLevelCount(), 3);
    EXPECT_EQ(water.GetFinestSide(), 4);
    EXPECT_EQ(water.GetCell(0).m_fX1, 4000.0f);

    water.SetPlacement(0, 50, 0, 8000, 8000);
    water.Preprocess();
    ASSERT_EQ(water.GetCellCount(), 85);
    int flagged = 0;
    // Cells are stored coarsest level first, so with eight a side the finest 64 follow the 1 + 4 +
    // 16 = 21 coarser ones.
    for (int i = 21; i < 85; ++i)
    {
        const CWaterCell& cell = water.GetCell(i);
        float lowest, highest;
        m_pTerrain->GetHeightRange(lowest, highest, cell.m_fX0, cell.m_fX1, cell.m_fZ0, cell.m_fZ1);
        EXPECT_EQ(cell.m_bWater, lowest < 50.0f) << i;
        flagged += cell.m_bWater;
    }
    // A mix of both results is required; otherwise the loop above would also pass with a flag that
    // never changes.
    EXPECT_GT(flagged, 0);
    EXPECT_LT(flagged, 64);
    EXPECT_TRUE(water.GetCell(0).m_bWater);

    // Terrain everywhere above the water: nothing flagged.
    water.SetPlacement(0, -5, 0, 8000, 8000);
    water.Preprocess();
    for (int i = 0; i < water.GetCellCount(); ++i)
        EXPECT_FALSE(water.GetCell(i).m_bWater);
}

TEST_F(CWaterTest, ACoarseCellIsSplitWithinTwoThousandUnitsAndDrawnWholeFromThere)
{
    CWater water(&m_Level);
    water.SetPlacement(0, 50, 0, 4000, 4000);
    water.Preprocess();
    // At 4000 by 4000 the levels hold 1, 4 and 16 cells, so index 1 is the first cell of the
    // middle level.
    const CWaterCell& parent = water.GetCell(1);  // a cell of the level above the finest
    const CVector3 middle = {(parent.m_fX0 + parent.m_fX1) / 2, 50, (parent.m_fZ0 + parent.m_fZ1) / 2};
    EXPECT_FALSE(water.DrawnWhole(parent, middle.Add({0, 1999, 0})));
    EXPECT_TRUE(water.DrawnWhole(parent, middle.Add({0, 2000, 0})));
    // Beside the rectangle, the distance to its nearest side counts.
    EXPECT_FALSE(water.DrawnWhole(parent, {parent.m_fX1 + 1999, 50, middle.z}));
    // Each offset is only 1500, but together they give a straight distance of about 2598, so the
    // cell is drawn whole; a per-axis test would wrongly split it.
    EXPECT_TRUE(water.DrawnWhole(parent, {parent.m_fX1 + 1500, 50 + 1500, parent.m_fZ1 + 1500}));
}

TEST_F(CWaterTest, FramesFollowTheRateAndTime)
{
    CWater water(&m_Level);
    // SetFrameTexture fills the current mode, so mode 3 has to be chosen before its frames are
    // set.
    water.SetCurrentMode(3);
    for (int i = 0; i < 3; ++i)
        water.SetFrameTexture(i, "frame" + std::to_string(i) + ".tga");
    water.SetFrameRate(3, 2.0f);
    // Time times rate gives the position in the cycle: 1.25 * 2 = 2.5 means frame 2, half blended,
    // with frame 1 before it. At 1.5 the position is 3, which wraps to frame 0, whose predecessor
    // is the last frame, 2.
    struct SCase
    {
        float m_fTime;
        int m_iCurrent, m_iPrevious;
        float m_fBlend;
    } cases[] = {{1.25f, 2, 1, 0.5f}, {0.0f, 0, 2, 0.0f}, {1.5f, 0, 2, 0.0f}, {0.75f, 1, 0, 0.5f}};
    for (const SCase& c : cases)
    {
        water.SetTime(c.m_fTime);
        int current, previous;
        float blend;
        water.ComputeFrames(current, previous, blend);
        EXPECT_EQ(current, c.m_iCurrent) << c.m_fTime;
        EXPECT_EQ(previous, c.m_iPrevious) << c.m_fTime;
        EXPECT_FLOAT_EQ(blend, c.m_fBlend) << c.m_fTime;
    }
    // Slots above 31 are ignored; the count is one past the last filled slot.
    water.SetFrameTexture(32, "over.tga");
    water.SetFrameTexture(6, "seventh.tga");
    EXPECT_EQ(water.GetFrameCount(3), 7);
    // An empty name clears the slot, and the count falls back across the empty slots 3 to 5 to one
    // past slot 2.
    water.SetFrameTexture(6, "");
    EXPECT_EQ(water.GetFrameCount(3), 3);
}

TEST_F(CWaterTest, TheModeFollowsTheSettingsTheQualityAndTheFrames)
{
    // Reflection alone gives mode 4 and needs no frames; with texture it gives 6 and needs one.
    // Without reflection, a still texture (5) needs one frame and an animated one (3) needs two.
    // Low quality drops reflection and falls back to 3 or 5, even in the row where texture is off.
    // Rows with mode -1 expect the water off, and their mode isn't checked.
    struct SCase
    {
        bool m_bReflection, m_bTextured, m_bAnimated, m_bLow;
        int m_iFrames;
        bool m_bOn;
        int m_iMode;
    } cases[] = {
        {true, false, true, false, 0, true, 4},   {true, true, false, false, 1, true, 6},
        {true, true, false, false, 0, false, -1}, {false, true, true, false, 2, true, 3},
        {false, true, true, false, 1, false, -1}, {false, true, false, false, 1, true, 5},
        {true, true, true, true, 2, true, 3},     {true, true, false, true, 1, true, 5},
        {true, false, true, true, 2, true, 3},    {false, false, true, false, 2, false, -1},
    };
    for (const SCase& c : cases)
    {
        CWater water(&m_Level);
        // Every mode gets the same number of frames, so the outcome depends on the count and not
        // on which mode was filled.
        for (int mode = 0; mode < CWater::ModeCount; ++mode)
        {
            water.SetCurrentMode(mode);
            for (int i = 0; i < c.m_iFrames; ++i)
                water.SetFrameTexture(i, "frame.tga");
        }
        // No row expects mode 1, so a mode merely left over from here can't pass.
        water.SetCurrentMode(1);
        water.SetEnabled(true);
        water.SetReflection(c.m_bReflection);
        water.SetTextured(c.m_bTextured);
        water.SetAnimated(c.m_bAnimated);
        water.SetLowQuality(c.m_bLow);
        water.SelectRenderMode();
        EXPECT_EQ(water.IsEnabled(), c.m_bOn) << &c - cases;
        if (c.m_bOn)
        {
            EXPECT_EQ(water.GetRenderMode(), c.m_iMode) << &c - cases;
            EXPECT_EQ(water.UsesReflection(), c.m_iMode == 4 || c.m_iMode == 6) << &c - cases;
        }
    }
}

TEST_F(CWaterTest, Chunks26And27AreWrittenBackByteForByte)
{
    CWaterFixture fixture;
    fixture.m_uReflection = 1;
    fixture.m_afOrigin = {100, 50, 200};
    fixture.m_afSize = {3000, 7, 2500};
    fixture.m_aModes[0].m_asFrames = {"w0.tga", "w1.tga"};
    fixture.m_aModes[2].m_asFrames = {"b0.tga", "b1.tga"};
    // The empty middle name must keep its place: the count is 3, and the saved bytes must still
    // contain the gap.
    fixture.m_aModes[3].m_asFrames = {"a.tga", "", "c.tga"};
    fixture.m_aModes[6].m_fRate = 5.0f;
    fixture.m_aModes[6].m_asFrames = {"six.tga"};
    const std::vector<uint8_t> chunks = WaterChunks(fixture).Bytes();
    CWater water(&m_Level);
    LoadFromChunks(water, chunks);
    EXPECT_FLOAT_EQ(water.GetHeight(), 50.0f);
    EXPECT_EQ(water.GetFrameCount(0), 2);
    EXPECT_EQ(water.GetFrameCount(3), 3);
    EXPECT_GT(water.GetCellCount(), 0);
    EXPECT_TRUE(water.IsEnabled());
    EXPECT_EQ(SavedBytes(water), chunks);
    // A mode without its frames switches the water off, but the level keeps its setting.
    fixture.m_aModes[0].m_asFrames.clear();
    fixture.m_aModes[2].m_asFrames.clear();
    const std::vector<uint8_t> without = WaterChunks(fixture).Bytes();
    CWater off(&m_Level);
    LoadFromChunks(off, without);
    EXPECT_FALSE(off.IsEnabled());
    // The water is off at run time, yet the saved bytes must equal the loaded ones, so that state
    // must not leak into the file.
    EXPECT_EQ(SavedBytes(off), without);
}

TEST_F(CWaterTest, HostileWaterChunksSwitchTheWaterOff)
{
    CWaterFixture eight;
    eight.m_iModeCount = 8;
    CWaterFixture huge;
    // At cells of 1000 this would need a million cells a side.
    huge.m_afSize = {1e9f, 0, 1e9f};
    CWaterFixture nan;
    // NaN makes every ordered comparison false, so a plain "too large" check would let it through.
    nan.m_afSize = {std::nanf(""), 0, 100};
    std::vector<uint8_t> frames = WaterChunks(CWaterFixture()).Bytes();
    // The counts of 8 and 33 lie one past their limits. The cut name announces 50 bytes but only
    // one follows.
    struct SCase
    {
        const char* m_sWhat;
        std::vector<uint8_t> m_aChunks;
        const char* m_sMessage;
    } cases[] = {
        {"eight modes", WaterChunks(eight).Bytes(), "the water names 8 render modes (at most 7)"},
        {"huge", WaterChunks(huge).Bytes(), "cannot be laid out"},
        {"not a number", WaterChunks(nan).Bytes(), "cannot be laid out"},
        {"frames", CChunkWriter().Chunk(26, CChunkWriter().U8(1).U8(0).Raw(std::vector<uint8_t>(56, 0)).S32(33)).Bytes(),
         "water mode 0 declares 33 frames (at most 32)"},
        {"short", CChunkWriter().Chunk(26, std::vector<uint8_t>(10, 1)).Bytes(), "the water's settings hold 10 bytes"},
        {"cut name", CChunkWriter().Chunk(26, CChunkWriter().U8(1).U8(0).Raw(std::vector<uint8_t>(56, 0)).S32(1).U16(50).U8(65)).Bytes(),
         "the water's chunk ends in a frame name"},
    };
    for (const SCase& c : cases)
    {
        CWater water(&m_Level);
        // Only text logged after this point is searched, because two rows expect the same message
        // and the earlier one's entry would otherwise satisfy the later.
        const size_t before = m_Folder.ReadFile("crash.log").size();
        LoadFromChunks(water, c.m_aChunks);
        EXPECT_FALSE(water.IsEnabled()) << c.m_sWhat;
        EXPECT_NE(m_Folder.ReadFile("crash.log").substr(before).find(c.m_sMessage), std::string::npos) << c.m_sWhat;
    }
}
}  // namespace
