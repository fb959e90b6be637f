#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTextureEntry;
class CTextureManager;

// One character's place in a font map: its advance in pixels and the texture rectangle of its
// cell. Characters the map does not hold are 0 wide with an empty rectangle.
struct SFontGlyph
{
    int32_t m_iWidth = 0;
    float m_fLeft = 0.0f;
    float m_fTop = 0.0f;
    float m_fRight = 0.0f;
    float m_fBottom = 0.0f;
};

// A bitmap font: the glyphs of one TrueType face at one size, packed row by row into one image
// whose alpha is the glyph coverage, with the metrics to draw text from it. Made once by
// CTTF2MapConverter and kept as a font-map file, which later runs read instead.
//
// Font-map file, little-endian, no header or version:
//   0     64 bytes   face name, zero-terminated, zero-padded
//   64    int32      map width        68  int32  map height        72  int32  cell height
//   76    256 x 20   glyphs: int32 width, float32 left u, top v, right u, bottom v
//   5196  int32      1 when pixels follow, else 0
//   5200  width x height x 4 bytes: blue, green, red, alpha; rows from the top
class CFontMap
{
public:
    static constexpr size_t FaceSize = 64;
    static constexpr int GlyphCount = 256;
    static constexpr size_t PixelsOffset = 5200;
    // Largest side accepted from a file; a texture could not be larger.
    static constexpr int32_t MaxSide = 8192;

    // Empty: no face, no size, no glyphs, no pixels.
    void Reset();
    bool HasPixels() const { return !m_aMapData.empty(); }

    // false when the file cannot be created or written (a FIFO, a device or a folder in its place
    // among the reasons), with why in error when given.
    bool Write(std::string_view path, std::string* error = nullptr) const;
    // false when the file cannot be opened, or when its fields promise more than it holds or sizes
    // no map could have: reported, or with pDamage given, said there instead; the map is then left
    // empty, never half-read.
    bool Read(std::string_view path, std::string* pDamage = nullptr);

    char m_sFace[FaceSize] = {};
    int32_t m_iMapWidth = 0;
    int32_t m_iMapHeight = 0;
    int32_t m_iCellHeight = 0;
    SFontGlyph m_aGlyphs[GlyphCount];
    std::vector<uint8_t> m_aMapData;  // m_iMapWidth x m_iMapHeight x 4 bytes, or empty
};

// What a font map's glyphs are measured and drawn with: an installed TrueType face, or in a test
// a source of its own (CTTF2MapConverter::SetGlyphSourceOpener).
class CGlyphSource
{
public:
    virtual ~CGlyphSource() = default;
    // The advance of one character and the cell height; false when it cannot be measured.
    virtual bool MeasureChar(uint8_t character, int& width, int& height) = 0;
    // The character white on black at the top left of a 32-bit bitmap (blue, green, red, unused).
    virtual void DrawChar(uint8_t character, uint8_t* pPixels, int width, int height, int stride) = 0;
    // The face drawn in place of the one asked for, when there is none of that name; "" when the
    // face is the one asked for.
    virtual std::string Substitute() const { return {}; }
};

// The source of a face at a height and width in pixels; null when it cannot be had.
using FGlyphSourceOpener = std::unique_ptr<CGlyphSource> (*)(const char* face, int height, int width);

// Turns an installed TrueType face into a font map: measures every character of the list,
// sizes the map (powers of two from 64), draws the characters and packs them edge to edge, row
// by row, with alpha = the mean of the drawn colour; when the packed rows overflow the map, the map
// grows (its narrower side doubles) and the glyphs are packed again. The reason of a failure is
// kept in ErrorText and shown nowhere.
class CTTF2MapConverter
{
public:
    virtual ~CTTF2MapConverter() = default;

    // height: the face's cell height in pixels; width 0 keeps its proportions. list: the
    // characters (bytes of the ANSI code page) in order; a CR is skipped together with the byte
    // after it; null means the codes 0 to 127. false when the face cannot be had; true also when
    // the map ran out of room even at its largest (ErrorText says so and the characters that did
    // not fit have no rectangle).
    bool Convert(CFontMap& map, const char* face, int height, int width, const char* list);

    bool HasError() const { return m_bError; }
    const char* ErrorText() const { return m_sError.c_str(); }
    // After Convert: the face drawn in place of the one asked for, when none has its name; ""
    // when the face drawn is the one asked for.
    const std::string& Substitute() const { return m_sSubstitute; }

    // The map for glyphs of this total width in cells of this height: powers of two from 64,
    // the width and the height doubling in turn until the rows needed (total / width + 1) are
    // fewer than the rows the height holds. false when it would be larger than LargestSide.
    static bool SizeMap(int64_t totalWidth, int cellHeight, int32_t& width, int32_t& height);
    // The largest side a map may have, CFontMap::MaxSide unless a test asks for less (0 restores).
    static void SetLargestSide(int32_t side);
    // Where faces come from: null (the default) for the installed TrueType faces; a test's own
    // opener otherwise.
    static void SetGlyphSourceOpener(FGlyphSourceOpener opener);

private:
    void GetFontInfo(CGlyphSource& face, const char* list);
    void RenderToMap(CGlyphSource& face);
    // Doubles the map's narrower side, pixels and rectangles cleared; false at the largest map.
    bool GrowMap();
    static int32_t& LargestSide();
    void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool m_bError = false;
    bool m_bOverflow = false;
    std::string m_sError;
    std::string m_sSubstitute;
    CFontMap* m_pMap = nullptr;
    std::vector<uint8_t> m_aBitmap;  // the drawing cell, 32 bits per pixel
    int m_iBitmapWidth = 0;
    int m_iBitmapHeight = 0;
    std::vector<uint8_t> m_aCharacters;
};

// Makes the texture of a font map (a fill callback's work): the map's pixels uploaded, sampled
// without filtering, clamped at the edges. false for a map without pixels or sides the texture
// refuses.
bool UploadFontMapTexture(CTextureManager& textures, CTextureEntry* texture, const CFontMap& map);
