/*
 * Gathers text as textured quads in the font's own arrays and draws them in batches, inside a
 * panel with a blinking cursor. The texture loader calls FillTexture, which reads the font map;
 * its glyphs give DrawText both advances and texture coordinates. A frame runs BeginOverlayPanel,
 * then the text calls, then EndOverlayPanel, which draws the quads still waiting before it ends
 * the pass.
 */
#include "app/OverlayFont.h"

#include "core/EngineGlobals.h"
#include "render/Render.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

void COverlayFont::FillTexture(CTextureEntry* pEntry, void* pUserData)
{
    auto* font = static_cast<COverlayFont*>(pUserData);
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (!textures || !font->m_Map.Read(DefaultPath) || !font->m_Map.HasPixels())
        return;
    UploadFontMapTexture(*textures, pEntry, font->m_Map);
    // The glyphs are all the overlay keeps of the map; the texture holds the pixels.
    font->m_Map.m_aMapData.clear();
    // clear keeps the capacity, so this asks for the memory back as well; a later refill reads the
    // file again for its pixels.
    font->m_Map.m_aMapData.shrink_to_fit();
}

void COverlayFont::Load()
{
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (textures && !m_pTexture)
        m_pTexture = LoadProceduralTexture(*textures, FillTexture, this, false, eTextureInterface, 0);
    m_bLoaded = true;
}

void COverlayFont::Unload()
{
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (m_pTexture && textures)
        ReleaseTexture(*textures, m_pTexture);
    m_pTexture = nullptr;
    m_bLoaded = false;
}

float COverlayFont::TextWidth(const char* text) const
{
    float width = 0.0f;
    for (const char* c = text; c && *c; ++c)
        width += Advance(*c);
    return width;
}

void COverlayFont::DrawText(float x, float y, const char* text)
{
    if (!text)
        return;
    const float cell = LineHeight();
    for (const char* c = text; *c; ++c)
    {
        // Without the cast a byte above 127 would be a negative index where char is signed: 0xE9
        // is -23 there, 233 here.
        const SFontGlyph& glyph = m_Map.m_aGlyphs[uint8_t(*c)];
        const float advance = float(glyph.m_iWidth);
        const float corners[4][4] = {
            {x, y, glyph.m_fLeft, glyph.m_fTop},
            {x, y + cell, glyph.m_fLeft, glyph.m_fBottom},
            {x + advance, y + cell, glyph.m_fRight, glyph.m_fBottom},
            {x + advance, y, glyph.m_fRight, glyph.m_fTop},
        };
        for (const float(&corner)[4] : corners)
        {
            const int v = m_iVertexCount++;
            m_afPositions[v * 3] = corner[0];
            m_afPositions[v * 3 + 1] = corner[1];
            m_afPositions[v * 3 + 2] = 0.0f;
            m_afTexCoords[v * 2] = corner[2];
            m_afTexCoords[v * 2 + 1] = corner[3];
            m_auIndices[v] = uint16_t(v);
        }
        x += advance;
        // Each character adds 4 vertices, so the count meets 32768 exactly, after 8192 characters.
        // Flushing then leaves room for the next one and keeps the highest index at 32767, within
        // uint16_t.
        if (m_iVertexCount > MaxBatchVertices - 1)
            Flush();
    }
}

void COverlayFont::Flush()
{
    if (m_iVertexCount == 0)
        return;
    DrawOverlayQuads(m_afPositions, m_afTexCoords, m_auIndices, m_iVertexCount);
    m_iVertexCount = 0;
}

// ---------------------------------------------------------------------------------------------

namespace
{
constexpr size_t InputLineSize = 512;

// Time a and b apart on the wrapping millisecond count: true when a is after b.
bool IsAfter(uint32_t a, uint32_t b)
{
    // The signed difference survives the wrap: a = 5 and b = 4294967291 give 10, so a is after b.
    // It holds while the two lie less than 2^31 ms, about 24 days, apart.
    return int32_t(a - b) > 0;
}
} // namespace

void COverlayCursor::Tick(uint32_t now)
{
    if (!m_bStarted)
    {
        m_bStarted = true;
        m_uNextToggle = now + FirstDelayMs;
    }
    else if (IsAfter(now, m_uNextToggle))
    {
        // Counted from now, not from the missed moment, so after a long frame the cursor toggles
        // once instead of catching up.
        m_uNextToggle = now + BlinkMs;
        m_cCursor = m_cCursor ? '\0' : '|';
    }
}

void BeginOverlayPanel(const COverlayFont& font, int width, int height, float inputY, bool bScrolledBack)
{
    const float right = float(width);
    BeginOverlay(width, height);
    DrawOverlayRect(0.0f, 0.0f, right, inputY, 0.1f, 0.1f, 0.1f, 0.75f);
    DrawOverlayRect(0.0f, inputY, right, inputY + font.LineHeight(), 0.2f, 0.2f, 0.2f, 0.85f);
    if (bScrolledBack)
        SetOverlayText(font.GetTexture(), 1.0f, 1.0f, 0.9f);
    else
        SetOverlayText(font.GetTexture(), 0.7f, 0.7f, 0.6f);
}

void EndOverlayPanel(COverlayFont& font)
{
    font.Flush();
    EndOverlay();
}

void DrawOverlayInputLine(COverlayFont& font, float inputY, const char* prompt, float promptWidth,
                          std::string_view line, char cursor)
{
    font.DrawText(0.0f, inputY, prompt);
    // The cursor goes after a copy of the line: the typed line itself is never written past.
    char text[InputLineSize];
    // Two bytes stay free for the cursor and the terminator, so at most 510 bytes of the line are
    // shown.
    const size_t length = std::min(line.size(), sizeof text - 2);
    memcpy(text, line.data(), length);
    text[length] = cursor;
    text[length + 1] = '\0';
    font.DrawText(promptWidth, inputY, text);
}

