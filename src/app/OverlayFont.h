#pragma once

#include "ui/UI.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTextureEntry;

// A bitmap font on the screen, as the console and the parameter editor draw their text: the font
// map of "debug.fnt", its texture, and one frame's text as a batch of textured quads drawn with
// one call (more only past 8192 characters). The batch is made once, never per frame. Drawing
// needs an overlay pass begun (render/Render.h, BeginOverlay).
class COverlayFont
{
public:
    static constexpr int MaxBatchVertices = 32768;
    static constexpr const char* DefaultPath = "debug.fnt";

    // The texture, filled from the file now and after every context change; without the file it
    // stays empty (the text then draws without glyphs). Needs the engine's texture manager.
    void Load();
    // Lets go of the texture before the texture manager goes.
    void Unload();
    bool IsLoaded() const { return m_bLoaded; }

    const CTextureEntry* GetTexture() const { return m_pTexture; }
    // The height of a line and a character's advance, in pixels.
    float LineHeight() const { return float(m_Map.m_iCellHeight); }
    float Advance(char c) const { return float(m_Map.m_aGlyphs[uint8_t(c)].m_iWidth); }
    float TextWidth(const char* text) const;

    // Text into the batch at (x, y) pixels from the top left; a full batch is drawn at once.
    void DrawText(float x, float y, const char* text);
    // Draws what the batch holds and empties it.
    void Flush();

private:
    static void FillTexture(CTextureEntry* pEntry, void* pUserData);

    CFontMap m_Map;
    CTextureEntry* m_pTexture = nullptr;
    bool m_bLoaded = false;
    float m_afPositions[MaxBatchVertices * 3];
    float m_afTexCoords[MaxBatchVertices * 2];
    uint16_t m_auIndices[MaxBatchVertices];
    int m_iVertexCount = 0;
};

// The cursor blinking at the end of an input line: none for the first 200 ms after the first
// frame, then "|" and none in turn, each for 250 ms.
class COverlayCursor
{
public:
    static constexpr uint32_t FirstDelayMs = 200;
    static constexpr uint32_t BlinkMs = 250;

    char Character() const { return m_cCursor; }
    // After each frame drawn, with the tick count.
    void Tick(uint32_t now);

private:
    bool m_bStarted = false;
    uint32_t m_uNextToggle = 0;
    char m_cCursor = 0;
};

// The panel the console and the parameter editor lay over the top of the screen: a dark box down
// to the input line (at inputY), the input line one line high under it, text in the colour that
// says whether the view is scrolled back. Begin starts the overlay pass, End draws the text
// gathered and ends it.
void BeginOverlayPanel(const COverlayFont& font, int width, int height, float inputY, bool bScrolledBack);
void EndOverlayPanel(COverlayFont& font);
// The prompt, then the typed text with the cursor character after it.
void DrawOverlayInputLine(COverlayFont& font, float inputY, const char* prompt, float promptWidth,
                          std::string_view line, char cursor);
// Up to nine lines above the input line, the newest (after scrolling back by scroll) lowest.
// The rows of printed lines shown above the input line.
constexpr int HistoryRows = 9;

template <class TLines>
void DrawOverlayHistory(COverlayFont& font, float inputY, const TLines& lines, int32_t scroll)
{
    const int64_t count = int64_t(lines.size());
    for (int i = 0; i < HistoryRows; ++i)
    {
        const int64_t index = count - scroll - i - 1;
        if (index < 0)
            break;
        font.DrawText(0.0f, inputY - float(i + 1) * font.LineHeight(), lines[size_t(index)].c_str());
    }
}
