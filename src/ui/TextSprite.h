#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSpriteFont;

// The text of a sprite: one line, or words wrapped at blanks and line feeds inside the box, in a
// bitmap font, measured the same way for the sprite's text placement. Characters are bytes of the
// font's code page; the glyph of a byte is the font map's record of that code. Owned by its sprite.
//
// Drawing and measuring part on line feeds: drawing breaks after a word that ends in one,
// measuring before it, so a word that both overflows and ends in a line feed is two breaks drawn
// and one measured.
class CTextSprite
{
public:
    virtual ~CTextSprite() = default;

    // The text holds the font while it shows it.
    bool SetFont(std::shared_ptr<const CSpriteFont> font);
    const CSpriteFont* GetFont() const { return m_pFont.get(); }
    // A copy of the text (null: none) and the colour.
    void SetText(const char* text, const float (&colour)[4]);
    const std::string& GetText() const { return m_sText; }
    bool HasText() const { return m_bHasText; }
    void SetPosition(float x, float y);
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    void SetSize(float width, float height);
    void SetWrap(bool wrap) { m_bWrap = wrap; }
    bool GetWrap() const { return m_bWrap; }
    const float* GetColour() const { return m_afColour; }

    // Of the current text; 0 without one.
    float GetTextWidth() const;
    float GetTextHeight() const;
    // Of another text with the current wrap, box and font; 0 and 0 for an empty one.
    void GetTextExtent(const char* text, float& width, float& height) const;

    // Draws the text at its position floored to whole pixels, in the overlay pass; nothing
    // without a font or a text.
    virtual void Render();

    // One quad of a glyph at (x, y) (the top-left corner), into the batch Render draws.
    virtual void DrawGlyph(uint8_t character, float x, float y);
    // The text from (x, y) as Render lays it out.
    virtual void DrawText(const char* text, float x, float y);

private:
    // Width and number of breaks of a text by the measuring rule.
    void Measure(const char* text, float& width, int& breaks, bool& broke) const;
    float GlyphWidth(uint8_t character) const;
    // The glyph widths of text[begin..end).
    float WordWidth(const char* text, size_t begin, size_t end) const;
    float CellHeight() const;
    void FlushGlyphs();

    bool m_bWrap = false;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fBoxWidth = 0.0f;
    float m_fBoxHeight = 0.0f;
    std::shared_ptr<const CSpriteFont> m_pFont;
    std::string m_sText;
    bool m_bHasText = false;
    float m_afColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // The glyph batch, kept from frame to frame so that drawing allocates nothing once it has
    // grown to the text.
    std::vector<float> m_afPositions;
    std::vector<float> m_afTexCoords;
    std::vector<uint16_t> m_auIndices;
};
