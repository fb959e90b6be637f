// Font maps: the bytes as a cache file the font manager reads (and writes back when it reads),
// and as the character list ("Data/Panel/format.dat") of a new map drawn from a made-up face,
// through sizing, packing and growing.
#include "FuzzSupport.h"

#include "ui/UI.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Glyphs of every width from 1 to 23 by their code, in cells of the height asked.
class CFuzzGlyphs final : public CGlyphSource
{
public:
    explicit CFuzzGlyphs(int cell) : m_iCell(cell) {}
    bool MeasureChar(uint8_t character, int& width, int& height) override
    {
        width = character < 32 ? 0 : 1 + (character * 7) % 23;
        height = m_iCell;
        return true;
    }
    void DrawChar(uint8_t, uint8_t* pPixels, int width, int height, int stride) override
    {
        for (int y = 0; y < height; ++y)
            memset(pPixels + size_t(y) * size_t(stride), 0x80, size_t(width) * 4);
    }

private:
    int m_iCell;
};

std::unique_ptr<CGlyphSource> OpenFuzzFace(const char*, int height, int)
{
    return std::make_unique<CFuzzGlyphs>(height);
}

bool InsideMap(const SFontGlyph& glyph)
{
    return glyph.m_fLeft >= 0.0f && glyph.m_fRight <= 1.0f && glyph.m_fTop >= 0.0f && glyph.m_fBottom <= 1.0f &&
           glyph.m_fLeft <= glyph.m_fRight && glyph.m_fTop <= glyph.m_fBottom;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("fuzz.dat", data, size);
    {
        CFontMap map;
        if (map.Read("fuzz.dat"))
        {
            // What is read is whole: the pixels the sides promise, and no side past the largest.
            if (map.m_iMapWidth > CFontMap::MaxSide || map.m_iMapHeight > CFontMap::MaxSide ||
                (map.HasPixels() && map.m_aMapData.size() != size_t(map.m_iMapWidth) * size_t(map.m_iMapHeight) * 4) ||
                map.m_aMapData.size() > size)
                __builtin_trap();
            map.Write("written.dat");
        }
    }

    // The list as the font manager takes it: zero-terminated, at most 1023 bytes.
    std::string list(reinterpret_cast<const char*>(data), std::min(size, CSpriteFontMgr::MaxCharacterList));
    list.resize(strnlen(list.c_str(), list.size()));
    CTTF2MapConverter::SetGlyphSourceOpener(&OpenFuzzFace);
    CFontMap made;
    CTTF2MapConverter converter;
    if (converter.Convert(made, "Fuzz", 9, 0, list.c_str()))
        for (const SFontGlyph& glyph : made.m_aGlyphs)
            if (!InsideMap(glyph))
                __builtin_trap();
    CTTF2MapConverter::SetGlyphSourceOpener(nullptr);
    return 0;
}
