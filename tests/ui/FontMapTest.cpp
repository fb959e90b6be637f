/*
 * Checks the font map file format and the converter that draws a face into such a map. The format
 * tests start from one hand-made map, write it to a temporary folder, then compare raw bytes at
 * fixed offsets or read it back, whole or damaged. The converter tests run Convert on a face and
 * check the glyph table against the pixels, since a glyph's coordinates are fractions of the map's
 * sides.
 */
#include "platform/ByteOrder.h"
#include "ui/UI.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A glyph lists its width in pixels, then left, top, right and bottom as fractions of the map. Two
// entries are set, 'A' and the last index, 255, so an offset error anywhere in the table shows up.
CFontMap SmallMap()
{
    CFontMap map;
    strcpy(map.m_sFace, "Hand Made");
    map.m_iMapWidth = 64;
    map.m_iMapHeight = 64;
    map.m_iCellHeight = 12;
    map.m_aGlyphs[uint8_t('A')] = {9, 0.0f, 0.0f, 9.0f / 64.0f, 12.0f / 64.0f};
    map.m_aGlyphs[255] = {3, 0.5f, 0.25f, 0.75f, 1.0f};
    map.m_aMapData.resize(64 * 64 * 4);
    // The bytes differ from their neighbours and wrap at 256, so shifted pixel data cannot compare
    // equal: byte 1 is 7, byte 37 is 259 - 256 = 3.
    for (size_t i = 0; i < map.m_aMapData.size(); ++i)
        map.m_aMapData[i] = uint8_t(i * 7);
    return map;
}

TEST(FontMapTest, TheFileHoldsEveryFieldAtItsPlace)
{
    // Must exist before Write, which takes a bare name that the folder then has to find.
    CTestFolder folder;
    const CFontMap map = SmallMap();
    ASSERT_TRUE(map.Write("map.fnt"));
    std::string bytes = folder.ReadFile("map.fnt");
    ASSERT_EQ(bytes.size(), CFontMap::PixelsOffset + 64 * 64 * 4);
    auto at = [&](size_t offset) { return reinterpret_cast<const uint8_t*>(bytes.data()) + offset; };
    EXPECT_STREQ(reinterpret_cast<const char*>(at(0)), "Hand Made");
    EXPECT_EQ(at(63)[0], 0);
    EXPECT_EQ(ReadS32LE(at(64)), 64);
    EXPECT_EQ(ReadS32LE(at(68)), 64);
    EXPECT_EQ(ReadS32LE(at(72)), 12);
    // Glyph records are 20 bytes from offset 76: the width, then four floats. 'A' is 65, so its
    // record starts at 1376 and its right edge is at 1388.
    EXPECT_EQ(ReadS32LE(at(76 + 65 * 20)), 9);
    EXPECT_EQ(ReadF32LE(at(76 + 65 * 20 + 12)), 9.0f / 64.0f);
    EXPECT_EQ(ReadF32LE(at(76 + 255 * 20 + 8)), 0.25f);
    // The table ends at 76 + 256 * 20 = 5196. A four-byte flag follows, 1 when pixels are present,
    // and the pixels start at 5200.
    EXPECT_EQ(ReadS32LE(at(5196)), 1);
    EXPECT_EQ(at(5200)[1], 7);

    CFontMap read;
    ASSERT_TRUE(read.Read("map.fnt"));
    EXPECT_STREQ(read.m_sFace, "Hand Made");
    EXPECT_EQ(read.m_iCellHeight, 12);
    EXPECT_EQ(read.m_aGlyphs[uint8_t('A')].m_iWidth, 9);
    EXPECT_EQ(read.m_aGlyphs[255].m_fBottom, 1.0f);
    EXPECT_EQ(read.m_aMapData, map.m_aMapData);
}

TEST(FontMapTest, AMapWithoutPixelsIsReadAsSuch)
{
    CTestFolder folder;
    CFontMap map = SmallMap();
    map.m_aMapData.clear();
    ASSERT_TRUE(map.Write("metrics.fnt"));
    EXPECT_EQ(folder.ReadFile("metrics.fnt").size(), CFontMap::PixelsOffset);
    CFontMap read;
    ASSERT_TRUE(read.Read("metrics.fnt"));
    EXPECT_FALSE(read.HasPixels());
    EXPECT_EQ(read.m_aGlyphs[uint8_t('A')].m_iWidth, 9);
}

TEST(FontMapTest, AFileThatPromisesMoreThanItHoldsIsRefusedWhole)
{
    CTestFolder folder;
    SmallMap().Write("good.fnt");
    const std::string good = folder.ReadFile("good.fnt");

    std::string truncated = good.substr(0, good.size() - 1);
    std::string huge = good;
    // Offset 64 is the width: 1048576 * 64 * 4 bytes would be 256 MiB, far beyond what the file
    // holds.
    WriteU32LE(reinterpret_cast<uint8_t*>(huge.data()) + 64, 1u << 20);
    std::string negative = good;
    WriteU32LE(reinterpret_cast<uint8_t*>(negative.data()) + 68, uint32_t(-64));
    // 100 bytes end inside the second glyph record, which starts at 96.
    std::string headerOnly = good.substr(0, 100);
    for (const std::string* bytes : {&truncated, &huge, &negative, &headerOnly})
    {
        folder.WriteFile("bad.fnt", *bytes);
        // Starts filled, so the checks below prove that a failed Read empties the map instead of
        // leaving the old contents.
        CFontMap read = SmallMap();
        EXPECT_FALSE(read.Read("bad.fnt"));
        EXPECT_EQ(read.m_iMapWidth, 0);
        EXPECT_FALSE(read.HasPixels());
    }
    EXPECT_NE(folder.ReadFile("crash.log").find("bad.fnt is not a font map"), std::string::npos);

    CFontMap missing;
    EXPECT_FALSE(missing.Read("missing.fnt"));
}

// The converter draws an installed face (the set-up script installs DejaVu).
TEST(FontConverterTest, WithoutAListTheMapHoldsTheCodesBelow128)
{
    CFontMap map;
    CTTF2MapConverter converter;
    ASSERT_TRUE(converter.Convert(map, "DejaVu Sans Mono", 14, 0, nullptr)) << converter.ErrorText();
    EXPECT_FALSE(converter.HasError()) << converter.ErrorText();
    EXPECT_STREQ(map.m_sFace, "DejaVu Sans Mono");
    EXPECT_EQ(map.m_iCellHeight, 14);
    for (int side : {map.m_iMapWidth, map.m_iMapHeight})
    {
        EXPECT_GE(side, 64);
        // Zero only for a power of two: 64 & 63 is 0, while 96 & 95 is 64.
        EXPECT_EQ(side & (side - 1), 0) << side;
    }
    ASSERT_TRUE(map.HasPixels());
    EXPECT_EQ(map.m_aGlyphs[10].m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[200].m_iWidth, 0);
    const SFontGlyph& a = map.m_aGlyphs[uint8_t('A')];
    EXPECT_GT(a.m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('W')].m_iWidth, a.m_iWidth);  // a monospaced face
    EXPECT_NEAR(a.m_fRight - a.m_fLeft, float(a.m_iWidth) / float(map.m_iMapWidth), 1e-6f);
    EXPECT_NEAR(a.m_fBottom - a.m_fTop, 14.0f / float(map.m_iMapHeight), 1e-6f);

    // The glyph's cell is drawn: white coverage with alpha the mean of its colour.
    const int left = int(a.m_fLeft * float(map.m_iMapWidth) + 0.5f);
    // Adding 0.5 rounds to the nearest pixel; plain truncation could land one short when the
    // fraction times the side falls just under a whole number.
    const int top = int(a.m_fTop * float(map.m_iMapHeight) + 0.5f);
    int covered = 0;
    for (int y = top; y < top + 14; ++y)
        for (int x = left; x < left + a.m_iWidth; ++x)
        {
            const uint8_t* pixel = &map.m_aMapData[size_t(y * map.m_iMapWidth + x) * 4];
            // The division is in integers and rounds down: 255, 255 and 254 give 764 / 3 = 254.
            EXPECT_EQ(pixel[3], (pixel[0] + pixel[1] + pixel[2]) / 3);
            covered += pixel[3] > 128;
        }
    EXPECT_GT(covered, 10);
}

TEST(FontConverterTest, TheCharacterListSkipsLineEndsAndARepeatPointsToTheLastCopy)
{
    CFontMap map;
    CTTF2MapConverter converter;
    ASSERT_TRUE(converter.Convert(map, "DejaVu Sans Mono", 10, 0, "AB\r\nCA"));
    for (char c : {'A', 'B', 'C'})
        EXPECT_GT(map.m_aGlyphs[uint8_t(c)].m_iWidth, 0) << c;
    EXPECT_EQ(map.m_aGlyphs[uint8_t('D')].m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('\n')].m_iWidth, 0);
    // Packed edge to edge in list order: A, B, C, then A again.
    const float w = float(map.m_aGlyphs[uint8_t('A')].m_iWidth) / float(map.m_iMapWidth);
    EXPECT_NEAR(map.m_aGlyphs[uint8_t('B')].m_fLeft, w, 1e-6f);
    // The cells start at 0, w, 2w and 3w. The second A overwrites the table entry of the first, so
    // its left edge is 3w and not 0.
    EXPECT_NEAR(map.m_aGlyphs[uint8_t('A')].m_fLeft, 3.0f * w, 1e-6f);
}

TEST(FontConverterTest, NoFaceGivesNoMap)
{
    CFontMap map;
    CTTF2MapConverter converter;
    EXPECT_FALSE(converter.Convert(map, nullptr, 12, 0, nullptr));
    EXPECT_TRUE(converter.HasError());
    EXPECT_FALSE(map.HasPixels());
}
} // namespace
