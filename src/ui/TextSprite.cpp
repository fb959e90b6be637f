/*
 * Measures a text in a bitmap font and draws it as textured quads, optionally wrapped to a box.
 * Each byte of the text picks a glyph of the font's map, whose width moves the pen on. Render sets
 * the state, texture and colour, then DrawText walks the words and DrawGlyph collects their
 * corners in shared buffers, which FlushGlyphs draws and empties. Measure walks the same words to
 * give widths and line breaks without drawing. With no font, glyphs measure zero and nothing is
 * drawn.
 */
#include "ui/TextSprite.h"

#include "render/Render.h"
#include "ui/SpriteFontMgr.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr char Blank = ' ';
constexpr char LineFeed = '\n';
// Quads drawn with one call: 16-bit indices reach 65535.
constexpr size_t MaxBatchVertices = 16384 * 4;

// The end of the word that starts at i: the next blank or line feed, or the end of the text.
size_t WordEnd(const char* text, size_t length, size_t i)
{
    // When i already stands on a blank or line feed it is returned unchanged, so two blanks in a
    // row give an empty word between them.
    while (i < length && text[i] != Blank && text[i] != LineFeed)
        ++i;
    return i;
}
}  // namespace

float CTextSprite::WordWidth(const char* text, size_t begin, size_t end) const
{
    float width = 0.0f;
    // The cast matters: where char is signed, a Windows-1250 letter above 127 would otherwise
    // become a negative index.
    for (size_t c = begin; c < end; ++c)
        width += GlyphWidth(uint8_t(text[c]));
    return width;
}

bool CTextSprite::SetFont(std::shared_ptr<const CSpriteFont> font)
{
    // Shares ownership, so the font object lives at least as long as this sprite uses it. Null
    // takes the font away.
    m_pFont = std::move(font);
    return true;
}

void CTextSprite::SetText(const char* text, const float (&colour)[4])
{
    // Null means no text, while "" is a text with no characters: GetTextHeight gives 0 for the
    // first and one line for the second.
    m_bHasText = text != nullptr;
    m_sText = text ? text : "";
    memcpy(m_afColour, colour, sizeof m_afColour);
}

void CTextSprite::SetPosition(float x, float y)
{
    m_fX = x;
    m_fY = y;
}

void CTextSprite::SetSize(float width, float height)
{
    m_fBoxWidth = width;
    m_fBoxHeight = height;
}

float CTextSprite::GlyphWidth(uint8_t character) const
{
    return m_pFont ? float(m_pFont->GetMap().m_aGlyphs[character].m_iWidth) : 0.0f;
}

float CTextSprite::CellHeight() const
{
    return m_pFont ? float(m_pFont->GetMap().m_iCellHeight) : 0.0f;
}

void CTextSprite::Measure(const char* text, float& width, int& breaks, bool& broke) const
{
    const size_t length = strlen(text);
    width = 0.0f;
    breaks = 0;
    broke = false;
    if (!m_bWrap)
    {
        width = WordWidth(text, 0, length);
        return;
    }
    // The line so far, and whether it has just been broken; a line feed breaks before its word.
    float line = 0.0f;
    bool atLineStart = true;
    for (size_t i = 0; i < length;)
    {
        const size_t end = WordEnd(text, length, i);
        const float word = WordWidth(text, i, end);
        const bool endsInLineFeed = end < length && text[end] == LineFeed;
        // With a box of 100, two words of 60 and a blank of 5, the first word leaves the line at
        // 65; 65 + 60 passes 100, so the second breaks it and breaks becomes 1.
        if ((line + word > m_fBoxWidth && !atLineStart) || endsInLineFeed)
        {
            line = 0.0f;
            atLineStart = true;
            broke = true;
            ++breaks;
        }
        else
            atLineStart = false;
        const float delimiter = end < length ? GlyphWidth(uint8_t(text[end])) : 0.0f;
        line += word + delimiter;
        width += word + delimiter;
        i = end + 1;
    }
    // Once a line has broken, the width is the box's, not that of the longest line: the example
    // above gives 100, not the sum 125.
    if (broke)
        width = m_fBoxWidth;
}

float CTextSprite::GetTextWidth() const
{
    if (!m_bHasText)
        return 0.0f;
    float width = 0.0f;
    int breaks = 0;
    bool broke = false;
    Measure(m_sText.c_str(), width, breaks, broke);
    return width;
}

float CTextSprite::GetTextHeight() const
{
    if (!m_bHasText)
        return 0.0f;
    // Without wrapping the text is one line, whatever line feeds it holds.
    if (!m_bWrap)
        return CellHeight();
    float width = 0.0f;
    int breaks = 0;
    bool broke = false;
    Measure(m_sText.c_str(), width, breaks, broke);
    return CellHeight() * float(1 + breaks);
}

void CTextSprite::GetTextExtent(const char* text, float& width, float& height) const
{
    width = 0.0f;
    height = 0.0f;
    if (!text || !*text)
        return;
    int breaks = 0;
    bool broke = false;
    Measure(text, width, breaks, broke);
    height = m_bWrap ? CellHeight() * float(1 + breaks) : CellHeight();
}

void CTextSprite::Render()
{
    // Whole pixels keep the glyphs' texels aligned with the screen; floor takes 10.7 to 10 and
    // -0.5 to -1.
    const float x = std::floor(m_fX);
    const float y = std::floor(m_fY);
    if (!m_pFont || !m_bHasText)
        return;
    // State, texture and colour must be set before DrawText, which may already draw a full batch
    // on its way.
    SetOverlayState(0x630B);
    BindOverlayTexture(m_pFont->GetTexture());
    SetOverlayColor(m_afColour[0], m_afColour[1], m_afColour[2], m_afColour[3]);
    DrawText(m_sText.c_str(), x, y);
    FlushGlyphs();
}

void CTextSprite::DrawGlyph(uint8_t character, float x, float y)
{
    if (!m_pFont)
        return;
    // Tested before the glyph is added: 65536 vertices use the indices 0 to 65535, and the next
    // glyph starts a new batch at 0.
    if (m_auIndices.size() + 4 > MaxBatchVertices)
        FlushGlyphs();
    const SFontGlyph& glyph = m_pFont->GetMap().m_aGlyphs[character];
    const float w = float(glyph.m_iWidth);
    const float h = CellHeight();
    const float corners[4][4] = {
        {x, y, glyph.m_fLeft, glyph.m_fTop},
        {x + w, y, glyph.m_fRight, glyph.m_fTop},
        {x + w, y + h, glyph.m_fRight, glyph.m_fBottom},
        {x, y + h, glyph.m_fLeft, glyph.m_fBottom},
    };
    for (const float(&corner)[4] : corners)
    {
        // One index per vertex, equal to its number in the batch: the third glyph gets 8 to 11.
        m_auIndices.push_back(uint16_t(m_auIndices.size()));
        m_afPositions.insert(m_afPositions.end(), {corner[0], corner[1], 0.0f});
        m_afTexCoords.insert(m_afTexCoords.end(), {corner[2], corner[3]});
    }
}

void CTextSprite::DrawText(const char* text, float x, float y)
{
    const size_t length = strlen(text);
    if (!m_bWrap)
    {
        // A line feed is a glyph like any other.
        for (size_t i = 0; i < length; ++i)
        {
            DrawGlyph(uint8_t(text[i]), x, y);
            x += GlyphWidth(uint8_t(text[i]));
        }
        return;
    }
    const float startX = x;
    bool atLineStart = true;
    for (size_t i = 0; i < length;)
    {
        const size_t end = WordEnd(text, length, i);
        const float word = WordWidth(text, i, end);
        // A word wider than the box that starts a line stays on it; the one after never breaks
        // the line itself.
        if (x + word > startX + m_fBoxWidth && !atLineStart)
        {
            x = startX;
            y += CellHeight();
            atLineStart = true;
        }
        else
            atLineStart = false;
        // The blank or line feed is drawn with its word, on the same line, before any move to the
        // next one.
        const size_t drawEnd = end < length ? end + 1 : end;
        for (size_t c = i; c < drawEnd; ++c)
        {
            DrawGlyph(uint8_t(text[c]), x, y);
            x += GlyphWidth(uint8_t(text[c]));
        }
        if (end < length && text[end] == LineFeed)
        {
            x = startX;
            y += CellHeight();
            atLineStart = true;
        }
        i = end + 1;
    }
}

void CTextSprite::FlushGlyphs()
{
    DrawOverlayQuads(m_afPositions.data(), m_afTexCoords.data(), m_auIndices.data(), int(m_auIndices.size()));
    // All three buffers are emptied together, since the next index is counted from their size.
    m_afPositions.clear();
    m_afTexCoords.clear();
    m_auIndices.clear();
}
