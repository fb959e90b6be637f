#pragma once

#include "ui/UI.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

// What the 2D interface's tests share: a host for the screen and the mouse, hand-made fonts.

// The program's side for a test: an 800 x 600 screen and the default mouse sensitivity, installed
// for the host's lifetime.
class CTestUIHost : public CUIHost
{
public:
    CTestUIHost() { SetInstance(this); }
    ~CTestUIHost() override
    {
        if (Instance() == this)
            SetInstance(nullptr);
    }
    int GetScreenWidth() const override { return m_iWidth; }
    int GetScreenHeight() const override { return m_iHeight; }
    float GetMouseSensitivityModifier() const override { return m_fSensitivity; }

    int m_iWidth = 800;
    int m_iHeight = 600;
    float m_fSensitivity = 1.0f;
};

// A hand-made font map of cells of the given height on a 256 x 64 map: each listed character
// (code, advance) has its own 32-pixel slot, opaque white in the left half of its advance and
// clear in the right half; every other character has no width.
inline CFontMap BlockFontMap(int cell, std::initializer_list<std::pair<char, int>> glyphs)
{
    CFontMap map;
    map.Reset();
    snprintf(map.m_sFace, sizeof map.m_sFace, "Blocks");
    map.m_iMapWidth = 256;
    map.m_iMapHeight = 64;
    map.m_iCellHeight = cell;
    map.m_aMapData.assign(size_t(map.m_iMapWidth) * size_t(map.m_iMapHeight) * 4, 0);
    int slot = 0;
    for (const auto& [character, advance] : glyphs)
    {
        const int left = (slot % 8) * 32;
        const int top = (slot / 8) * 32;
        ++slot;
        SFontGlyph& glyph = map.m_aGlyphs[uint8_t(character)];
        glyph.m_iWidth = advance;
        glyph.m_fLeft = float(left) / 256.0f;
        glyph.m_fTop = float(top) / 64.0f;
        glyph.m_fRight = float(left + advance) / 256.0f;
        glyph.m_fBottom = float(top + cell) / 64.0f;
        for (int y = top; y < top + cell && y < 64; ++y)
            for (int x = left; x < left + advance / 2; ++x)
                for (int byte = 0; byte < 4; ++byte)
                    map.m_aMapData[size_t((y * 256 + x) * 4 + byte)] = 255;
    }
    return map;
}

// The font-map cache file of a face and size, where the font manager reads it before it looks
// for the face: a font loads from it whether or not the face exists.
inline std::string FontCachePath(const char* face, int size)
{
    return std::string(CSpriteFontMgr::PanelFolder) + face + std::to_string(size) + ".dat";
}

inline void WriteFontCache(const CTestFolder& folder, const char* face, int size, const CFontMap& map)
{
    folder.WriteFile(FontCachePath(face, size), "");
    ASSERT_TRUE(map.Write(FontCachePath(face, size)));
}
