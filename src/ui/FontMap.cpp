/*
 * Builds bitmap fonts from TrueType faces, keeps them as files and turns them into textures.
 * Convert runs the whole build: it opens a glyph source, lets GetFontInfo choose and measure the
 * characters and size the image, then has RenderToMap draw and pack them. When a pass overflows,
 * GrowMap enlarges the image and RenderToMap starts over with the same measurements. The helpers
 * share m_pMap, the caller's map, and m_aBitmap, one drawing cell reused for each character. Write
 * and Read must handle the same fields in the same order.
 */
#include "ui/FontMap.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/TrueTypeFont.h"
#include "render/Render.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

void CFontMap::Reset()
{
    memset(m_sFace, 0, sizeof m_sFace);
    m_iMapWidth = 0;
    m_iMapHeight = 0;
    m_iCellHeight = 0;
    for (SFontGlyph& glyph : m_aGlyphs)
        glyph = SFontGlyph {};
    m_aMapData.clear();
}

bool CFontMap::Write(std::string_view path, std::string* error) const
{
    CByteWriter writer;
    char face[FaceSize] = {};
    memcpy(face, m_sFace, strnlen(m_sFace, FaceSize - 1));
    writer.WriteBytes(face, FaceSize);
    writer.WriteS32(m_iMapWidth);
    writer.WriteS32(m_iMapHeight);
    writer.WriteS32(m_iCellHeight);
    for (const SFontGlyph& glyph : m_aGlyphs)
    {
        writer.WriteS32(glyph.m_iWidth);
        writer.WriteF32(glyph.m_fLeft);
        writer.WriteF32(glyph.m_fTop);
        writer.WriteF32(glyph.m_fRight);
        writer.WriteF32(glyph.m_fBottom);
    }
    writer.WriteS32(HasPixels() ? 1 : 0);
    // The byte count is not stored: Read works it out as width x height x 4, so m_aMapData must
    // have exactly that size to be read back whole.
    writer.WriteBytes(m_aMapData.data(), m_aMapData.size());

    return CFileSystem::WriteWholeFile(
        path, std::string_view(reinterpret_cast<const char*>(writer.Bytes().data()), writer.Size()), error);
}

bool CFontMap::Read(std::string_view path, std::string* pDamage)
{
    // Emptied before anything can fail, and filled only by the move at the end, so each failing
    // return leaves an empty map.
    Reset();
    std::vector<uint8_t> bytes;
    if (!CFileSystem::ReadWholeFile(path, bytes))
        return false;

    CByteReader reader(bytes);
    CFontMap map;
    reader.ReadBytes(map.m_sFace, FaceSize);
    map.m_sFace[FaceSize - 1] = '\0';
    map.m_iMapWidth = reader.ReadS32();
    map.m_iMapHeight = reader.ReadS32();
    map.m_iCellHeight = reader.ReadS32();
    for (SFontGlyph& glyph : map.m_aGlyphs)
    {
        glyph.m_iWidth = reader.ReadS32();
        glyph.m_fLeft = reader.ReadF32();
        glyph.m_fTop = reader.ReadF32();
        glyph.m_fRight = reader.ReadF32();
        glyph.m_fBottom = reader.ReadF32();
    }
    int32_t pixelsPresent = reader.ReadS32();

    // The reads go unchecked until here, where Failed answers for all of them. The sides are
    // bounded before they are multiplied: the largest product, 8192 x 8192 x 4, is 268435456
    // bytes.
    bool sane = !reader.Failed() && map.m_iMapWidth >= 0 && map.m_iMapWidth <= MaxSide &&
                map.m_iMapHeight >= 0 && map.m_iMapHeight <= MaxSide && map.m_iCellHeight >= 0;
    size_t pixelBytes = sane ? size_t(map.m_iMapWidth) * size_t(map.m_iMapHeight) * 4 : 0;
    if (sane && pixelsPresent)
    {
        std::span<const uint8_t> pixels = reader.ReadSpan(pixelBytes);
        // A set flag with a zero side, or with fewer bytes left than the sides call for, is
        // refused. A flag of 0 skips this, so a map may have sides but no pixels.
        sane = pixelBytes > 0 && pixels.size() == pixelBytes;
        if (sane)
            map.m_aMapData.assign(pixels.begin(), pixels.end());
    }
    if (!sane)
    {
        const char* why = "its fields promise more than the file holds";
        if (pDamage)
            *pDamage = why;
        else
            CrashLogPrintf("ERROR: [CFontMap::Read] %s is not a font map (%s)\n", std::string(path).c_str(), why);
        return false;
    }
    *this = std::move(map);
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace
{
// An installed TrueType face, the glyphs of every real conversion.
class CTrueTypeGlyphs final : public CGlyphSource
{
public:
    bool Open(const char* face, int height, int width) { return m_Font.Open(face, height, width); }
    bool MeasureChar(uint8_t character, int& width, int& height) override
    {
        return m_Font.MeasureChar(character, width, height);
    }
    void DrawChar(uint8_t character, uint8_t* pPixels, int width, int height, int stride) override
    {
        m_Font.DrawChar(character, pPixels, width, height, stride);
    }
    std::string Substitute() const override { return m_Font.Substitute(); }

private:
    CTrueTypeFont m_Font;
};

FGlyphSourceOpener g_pGlyphSourceOpener = nullptr;

std::unique_ptr<CGlyphSource> OpenGlyphSource(const char* face, int height, int width)
{
    if (g_pGlyphSourceOpener)
        return g_pGlyphSourceOpener(face, height, width);
    auto font = std::make_unique<CTrueTypeGlyphs>();
    return font->Open(face, height, width) ? std::move(font) : nullptr;
}
}  // namespace

void CTTF2MapConverter::SetGlyphSourceOpener(FGlyphSourceOpener opener)
{
    g_pGlyphSourceOpener = opener;
}

void CTTF2MapConverter::SetError(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_bError = true;
    m_sError = text;
}

// True does not mean free of errors: when the sizing fails the map keeps width 0, the drawing loop
// is skipped and true is returned, so callers must look at HasError too.
bool CTTF2MapConverter::Convert(CFontMap& map, const char* face, int height, int width, const char* list)
{
    m_bError = false;
    m_sError.clear();
    m_sSubstitute.clear();
    map.Reset();
    if (face)
        memcpy(map.m_sFace, face, strnlen(face, CFontMap::FaceSize - 1));
    m_pMap = &map;

    std::unique_ptr<CGlyphSource> source = face ? OpenGlyphSource(face, height, width) : nullptr;
    if (!source)
    {
        SetError("[CTTF2MapConverter::Convert] Cant open font %s!", face ? face : "(null)");
        return false;
    }
    m_sSubstitute = source->Substitute();
    // Twice the nominal size leaves room for characters wider than it. Height 16 with width 0
    // gives a 32 x 32 bitmap of 4096 bytes.
    m_iBitmapHeight = 2 * height;
    m_iBitmapWidth = 2 * (width ? width : height);
    m_aBitmap.assign(size_t(m_iBitmapWidth) * size_t(m_iBitmapHeight) * 4, 0);
    map.m_iCellHeight = height;

    CGlyphSource& font = *source;
    GetFontInfo(font, list);
    // The sizing counts widths, not the room lost at the end of each row, so the glyphs may not
    // fit: then the map grows (its narrower side first) and they are drawn again, as long as it
    // may grow at all.
    while (map.m_iMapWidth > 0)
    {
        m_bOverflow = false;
        RenderToMap(font);
        if (!m_bOverflow || !GrowMap())
            break;
        // The error belongs to the pass being thrown away. If GrowMap refuses, the break above
        // comes first and the error stays for the caller.
        m_bError = false;
        m_sError.clear();
    }
    m_aBitmap.clear();
    m_pMap = nullptr;
    return true;
}

void CTTF2MapConverter::GetFontInfo(CGlyphSource& face, const char* list)
{
    CFontMap& map = *m_pMap;
    m_aCharacters.clear();
    if (list)
    {
        for (const char* p = list; *p; ++p)
        {
            // "A\r\nB" yields A and B: one step passes the CR and the loop's own step the byte
            // after it. A CR at the very end must break, or the loop would step beyond the
            // terminator.
            if (*p == '\r')
            {
                // The line feed of a CR LF pair goes with it.
                if (!*++p)
                    break;
                continue;
            }
            m_aCharacters.push_back(uint8_t(*p));
        }
        if (m_aCharacters.empty())
            DebugPrintf("[CTTF2MapConverter::GetFontInfo] error in format.dat file!\n");
    }
    else
    {
        for (int c = 0; c < 128; ++c)
            m_aCharacters.push_back(uint8_t(c));
    }

    int64_t total = 0;
    // A character listed twice counts twice towards the total and is drawn twice, its later
    // rectangle winning. One that cannot be measured keeps width 0.
    for (uint8_t c : m_aCharacters)
    {
        int glyphWidth = 0;
        int glyphHeight = 0;
        if (!face.MeasureChar(c, glyphWidth, glyphHeight))
            continue;
        map.m_aGlyphs[c].m_iWidth = glyphWidth;
        // The map has a single cell height, so the last character measured decides it.
        map.m_iCellHeight = glyphHeight;
        total += glyphWidth;
    }

    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    if (!SizeMap(total, map.m_iCellHeight, mapWidth, mapHeight))
    {
        SetError("[CTTF2MapConverter::GetFontInfo] The glyphs need a map larger than %d pixels!", LargestSide());
        return;
    }
    map.m_iMapWidth = mapWidth;
    map.m_iMapHeight = mapHeight;
    map.m_aMapData.assign(size_t(mapWidth) * size_t(mapHeight) * 4, 0);
}

// For a total of 1000 and cells of 16: 64 x 64 needs 16 rows and holds 4; 128 x 64 needs 8; 128 x
// 128 holds 8, which is not more than 8; 256 x 128 needs 4 and holds 8, so it is chosen. On
// failure width and height are left untouched.
bool CTTF2MapConverter::SizeMap(int64_t totalWidth, int cellHeight, int32_t& width, int32_t& height)
{
    // Powers of two from 64, widening and heightening in turn until the rows fit.
    const int64_t cell = std::max(1, cellHeight);
    const int64_t largest = LargestSide();
    int64_t mapWidth = 64;
    int64_t mapHeight = 64;
    int64_t rowsNeeded = totalWidth / mapWidth + 1;
    while (mapWidth <= largest && mapHeight <= largest)
    {
        if (rowsNeeded < mapHeight / cell)
            break;
        mapWidth *= 2;
        rowsNeeded = totalWidth / mapWidth + 1;
        if (rowsNeeded < mapHeight / cell)
            break;
        mapHeight *= 2;
    }
    if (mapWidth > largest || mapHeight > largest)
        return false;
    width = int32_t(mapWidth);
    height = int32_t(mapHeight);
    return true;
}

int32_t& CTTF2MapConverter::LargestSide()
{
    static int32_t side = CFontMap::MaxSide;
    return side;
}

void CTTF2MapConverter::SetLargestSide(int32_t side)
{
    // Sides are powers of two from 64, so a limit of 100 acts as 64 and one below 64 makes every
    // SizeMap fail.
    LargestSide() = side > 0 && side <= CFontMap::MaxSide ? side : CFontMap::MaxSide;
}

bool CTTF2MapConverter::GrowMap()
{
    CFontMap& map = *m_pMap;
    // On a tie the width grows: 256 x 128 becomes 256 x 256, then 512 x 256. If the narrower side
    // cannot double, the wider one cannot either.
    int32_t& side = map.m_iMapWidth <= map.m_iMapHeight ? map.m_iMapWidth : map.m_iMapHeight;
    if (side * 2 > LargestSide())
        return false;
    side *= 2;
    map.m_aMapData.assign(size_t(map.m_iMapWidth) * size_t(map.m_iMapHeight) * 4, 0);
    // The old rectangles were fractions of the smaller map, so characters that miss the next pass
    // must not keep them. The measured widths stay valid.
    for (SFontGlyph& glyph : map.m_aGlyphs)
    {
        glyph.m_fLeft = 0.0f;
        glyph.m_fTop = 0.0f;
        glyph.m_fRight = 0.0f;
        glyph.m_fBottom = 0.0f;
    }
    return true;
}

bool UploadFontMapTexture(CTextureManager& textures, CTextureEntry* texture, const CFontMap& map)
{
    if (!map.HasPixels())
        return false;
    // The map keeps blue, green, red, alpha; textures take red, green, blue, alpha.
    std::vector<uint8_t> pixels = map.m_aMapData;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    if (!UploadTexturePixels(textures, texture, map.m_iMapWidth, map.m_iMapHeight, std::move(pixels)))
        return false;
    SetBoundTextureNearest();
    ClampBoundTexture();
    return true;
}

void CTTF2MapConverter::RenderToMap(CGlyphSource& face)
{
    CFontMap& map = *m_pMap;
    const int cell = map.m_iCellHeight;
    // du is one pixel, dv a whole row. In a 256 x 128 map with cells of 16, a glyph 8 wide at penX
    // 10 in row 2 spans 10/256 to 18/256 across and 0.25 to 0.375 down.
    const float du = 1.0f / float(map.m_iMapWidth);
    const float dv = float(cell) / float(map.m_iMapHeight);
    const int stride = m_iBitmapWidth * 4;
    int penX = 0;
    int row = 0;
    for (uint8_t c : m_aCharacters)
    {
        // Nothing here clears the bitmap between characters, so DrawChar must paint the black
        // background as well as the glyph.
        face.DrawChar(c, m_aBitmap.data(), m_iBitmapWidth, m_iBitmapHeight, stride);
        SFontGlyph& glyph = map.m_aGlyphs[c];
        int w = glyph.m_iWidth;
        if (penX + w > map.m_iMapWidth)
        {
            ++row;
            penX = 0;
            // Row 0 needs no such test, since SizeMap accepts only a height that holds at least
            // two rows.
            if ((row + 1) * cell > map.m_iMapHeight)
            {
                SetError("[CTTF2MapConverter::RenderToMap] Error!!!");
                m_bOverflow = true;
                return;
            }
        }
        int copyWidth = std::min({w, m_iBitmapWidth, map.m_iMapWidth - penX});
        int copyHeight = std::min(cell, m_iBitmapHeight);
        for (int y = 0; y < copyHeight; ++y)
        {
            const uint8_t* source = m_aBitmap.data() + size_t(y) * size_t(stride);
            uint8_t* target = map.m_aMapData.data() +
                              (size_t(row * cell + y) * size_t(map.m_iMapWidth) + size_t(penX)) * 4;
            for (int x = 0; x < copyWidth; ++x)
            {
                const uint8_t* in = source + size_t(x) * 4;
                uint8_t* out = target + size_t(x) * 4;
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                // White gives 255 and an edge pixel of 90, 120, 150 gives 120. The source's own
                // fourth byte is ignored.
                out[3] = uint8_t((int(in[0]) + int(in[1]) + int(in[2])) / 3);
            }
        }
        glyph.m_fLeft = float(penX) * du;
        glyph.m_fTop = float(row) * dv;
        glyph.m_fRight = float(penX + w) * du;
        glyph.m_fBottom = float(row + 1) * dv;
        penX += w;
    }
}
