#pragma once

#include "ui/UI.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <initializer_list>

// What the overlay tests (the console's and the parameter editor's) draw with and read back.

// Their window's size and their font's cell height.
constexpr int Width = 256;
constexpr int Height = 128;
constexpr int Cell = 8;

// A hand-made font of cells of the given height: each of the characters 8 pixels wide, opaque
// white in the left half of its cell and clear in the right half; every other character has no
// width.
inline void WriteOverlayTestFont(const char* path, int cell, std::initializer_list<char> characters)
{
    CFontMap map;
    map.Reset();
    map.m_iMapWidth = 64;
    map.m_iMapHeight = 64;
    map.m_iCellHeight = cell;
    for (char c : characters)
    {
        SFontGlyph& glyph = map.m_aGlyphs[uint8_t(c)];
        glyph.m_iWidth = 8;
        glyph.m_fLeft = 0.0f;
        glyph.m_fTop = 0.0f;
        glyph.m_fRight = 8.0f / 64.0f;
        glyph.m_fBottom = 8.0f / 64.0f;
    }
    map.m_aMapData.assign(64 * 64 * 4, 0);
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < 4; ++x)
            for (int byte = 0; byte < 4; ++byte)
                map.m_aMapData[size_t((y * 64 + x) * 4 + byte)] = 255;
    ASSERT_TRUE(map.Write(path));
}

// The pixel at (x, y) counted from the top left of a window height pixels high, as the overlays
// place things.
inline void ExpectOverlayPixel(int height, int x, int y, int red, int green, int blue)
{
    unsigned char rgb[3];
    ReadPixelRGB(x, height - 1 - y, rgb);
    EXPECT_NEAR(rgb[0], red, 1) << "at " << x << ", " << y;
    EXPECT_NEAR(rgb[1], green, 1) << "at " << x << ", " << y;
    EXPECT_NEAR(rgb[2], blue, 1) << "at " << x << ", " << y;
}

// The pixel at (x, y) counted from the top left of the overlay tests' window.
inline void ExpectPixel(int x, int y, int red, int green, int blue)
{
    ExpectOverlayPixel(Height, x, y, red, green, blue);
}
