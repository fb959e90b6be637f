// The console's display: its font, the layout of the overlay drawn last in every frame and the
// performance log's clock. Built with the game (the renderer draws what it lays out); the rest of
// the console is core's.
#include "core/Console.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "render/Render.h"
#include "ui/UI.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
constexpr const char* FontPath = "debug.fnt";
constexpr int MaxBatchVertices = 32768;
constexpr int HistoryRows = 9;
constexpr float SecondColumnX = 240.0f;
constexpr uint32_t DumpIntervalMs = 1000;
constexpr uint32_t FirstCursorDelayMs = 200;
constexpr uint32_t CursorBlinkMs = 250;

// The performance log's clock and the input cursor's blink: one console, one of each.
uint32_t g_uLastDumpTime = 0;
uint32_t g_uNextCursorToggle = 0;
bool g_bCursorTimerStarted = false;
char g_cCursor = 0;

// Time a and b apart on the wrapping millisecond count: true when a is after b.
bool IsAfter(uint32_t a, uint32_t b)
{
    return int32_t(a - b) > 0;
}
} // namespace

// The console's font, its texture and one frame's text as a vertex batch, made once.
struct SConsoleFont
{
    CFontMap m_Map;
    CTextureEntry* m_pTexture = nullptr;
    float m_afPositions[MaxBatchVertices * 3];
    float m_afTexCoords[MaxBatchVertices * 2];
    uint16_t m_auIndices[MaxBatchVertices];
    int m_iVertexCount = 0;
};

namespace
{
// Fills the font texture from "debug.fnt", now and after every context change.
void FontTextureLoader(CTextureEntry* pEntry, void* pUserData)
{
    auto* font = static_cast<SConsoleFont*>(pUserData);
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (!textures || !font->m_Map.Read(FontPath) || !font->m_Map.HasPixels())
        return;
    // The map keeps blue, green, red, alpha; textures take red, green, blue, alpha.
    std::vector<uint8_t> pixels = std::move(font->m_Map.m_aMapData);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    if (!UploadTexturePixels(*textures, pEntry, font->m_Map.m_iMapWidth, font->m_Map.m_iMapHeight, std::move(pixels)))
        return;
    SetBoundTextureNearest();
    ClampBoundTexture();
}
} // namespace

void CConsole::SetScreenSize(int32_t iWidth, int32_t iHeight)
{
    m_iScreenWidth = iWidth;
    m_iScreenHeight = iHeight;
}

void CConsole::LoadFont()
{
    if (!m_pFont)
        m_pFont = new SConsoleFont;
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (textures && !m_pFont->m_pTexture)
        m_pFont->m_pTexture = LoadProceduralTexture(*textures, FontTextureLoader, m_pFont, false, eTextureInterface, 0);
    // Without the file the console still draws, without glyphs.
    m_bFontLoaded = true;
    m_fInputY = 10.0f * float(m_pFont->m_Map.m_iCellHeight);
    SetPrompt("=>");
}

void CConsole::UnloadFont()
{
    if (!m_pFont)
        return;
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (m_pFont->m_pTexture && textures)
        ReleaseTexture(*textures, m_pFont->m_pTexture);
    m_pFont->m_pTexture = nullptr;
    m_bFontLoaded = false;
}

void CConsole::SetPrompt(const char* text)
{
    strncpy(m_sPrompt, text ? text : "", sizeof m_sPrompt - 1);
    m_sPrompt[sizeof m_sPrompt - 1] = '\0';
    m_fPromptWidth = 0.0f;
    if (m_pFont)
        for (const char* c = m_sPrompt; *c; ++c)
            m_fPromptWidth += float(m_pFont->m_Map.m_aGlyphs[uint8_t(*c)].m_iWidth);
}

void CConsole::DrawText(float x, float y, const char* text)
{
    if (!m_pFont || !text)
        return;
    SConsoleFont& font = *m_pFont;
    const float cell = float(font.m_Map.m_iCellHeight);
    for (const char* c = text; *c; ++c)
    {
        const SFontGlyph& glyph = font.m_Map.m_aGlyphs[uint8_t(*c)];
        const float advance = float(glyph.m_iWidth);
        const float corners[4][4] = {
            {x, y, glyph.m_fLeft, glyph.m_fTop},
            {x, y + cell, glyph.m_fLeft, glyph.m_fBottom},
            {x + advance, y + cell, glyph.m_fRight, glyph.m_fBottom},
            {x + advance, y, glyph.m_fRight, glyph.m_fTop},
        };
        for (const float(&corner)[4] : corners)
        {
            const int v = font.m_iVertexCount++;
            font.m_afPositions[v * 3] = corner[0];
            font.m_afPositions[v * 3 + 1] = corner[1];
            font.m_afPositions[v * 3 + 2] = 0.0f;
            font.m_afTexCoords[v * 2] = corner[2];
            font.m_afTexCoords[v * 2 + 1] = corner[3];
            font.m_auIndices[v] = uint16_t(v);
        }
        x += advance;
        if (font.m_iVertexCount > MaxBatchVertices - 1)
            FlushText();
    }
}

void CConsole::FlushText()
{
    if (!m_pFont || m_pFont->m_iVertexCount == 0)
        return;
    SConsoleFont& font = *m_pFont;
    DrawOverlayQuads(font.m_afPositions, font.m_afTexCoords, font.m_auIndices, font.m_iVertexCount);
    font.m_iVertexCount = 0;
}

void CConsole::DrawGroup(const CConsoleGroup& group)
{
    const float cell = float(m_pFont->m_Map.m_iCellHeight);
    char text[ConsoleLineSize];
    snprintf(text, sizeof text, "[%d/%d] %s", group.Index() + 1, GroupCount(), group.Name());
    DrawText(0.0f, 0.0f, text);

    float y = 0.0f;
    for (size_t k = 0; k < group.Displayed().size(); ++k)
    {
        CConsoleVariable* variable = group.Displayed()[k];
        if (k % 2 == 0)
            y += cell;
        const float x = k % 2 == 0 ? 0.0f : SecondColumnX;
        switch (variable->Type())
        {
        case EConsoleType::Float:
        {
            float* value = variable->FloatValue();
            snprintf(text, sizeof text, "%s: %f", variable->Name(), value ? double(*value) : 0.0);
            if (value && variable->ResetsAfterDisplay())
                *value = 0.0f;
            break;
        }
        case EConsoleType::Int:
        {
            int32_t* value = variable->IntValue();
            snprintf(text, sizeof text, "%s: %d", variable->Name(), value ? *value : 0);
            if (value && variable->ResetsAfterDisplay())
                *value = 0;
            break;
        }
        case EConsoleType::String:
            snprintf(text, sizeof text, "%s: %s", variable->Name(),
                     variable->StringValue() ? variable->StringValue() : "");
            break;
        }
        DrawText(x, y, text);
    }
}

void CConsole::Draw()
{
    if (!m_bFontLoaded || !m_pFont)
        return;
    const uint32_t now = CClock::TickCount();
    if (now - g_uLastDumpTime > DumpIntervalMs)
    {
        g_uLastDumpTime = now;
        WriteDumpLine();
    }
    if (m_bHidden)
        return;
    SortCommands();

    const float width = float(m_iScreenWidth);
    const float cell = float(m_pFont->m_Map.m_iCellHeight);

    // The history panel and the input line under it; scrolled back, the text is brighter.
    BeginOverlay(m_iScreenWidth, m_iScreenHeight);
    DrawOverlayRect(0.0f, 0.0f, width, m_fInputY, 0.1f, 0.1f, 0.1f, 0.75f);
    DrawOverlayRect(0.0f, m_fInputY, width, m_fInputY + cell, 0.2f, 0.2f, 0.2f, 0.85f);
    if (m_iScrollOffset != 0)
        SetOverlayText(m_pFont->m_pTexture, 1.0f, 1.0f, 0.9f);
    else
        SetOverlayText(m_pFont->m_pTexture, 0.7f, 0.7f, 0.6f);

    if (m_pCurrentGroup)
        DrawGroup(*m_pCurrentGroup);
    DrawText(0.0f, m_fInputY, m_sPrompt);
    char input[InputSize + 2];
    memcpy(input, m_sInput, size_t(m_iInputLength));
    input[m_iInputLength] = g_cCursor;
    input[m_iInputLength + 1] = '\0';
    DrawText(m_fPromptWidth, m_fInputY, input);

    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
    {
        std::lock_guard guard(LogLock());
        const int32_t count = int32_t(m_aLines.size());
        for (int32_t i = 0; i < HistoryRows; ++i)
        {
            const int32_t index = count - m_iScrollOffset - i - 1;
            if (index >= 0)
                DrawText(0.0f, m_fInputY - float(i + 1) * cell, m_aLines[size_t(index)].c_str());
        }
        FlushText();
    }
    FlushText();
    EndOverlay();

    // The cursor blinks at the end of the input line.
    if (!g_bCursorTimerStarted)
    {
        g_bCursorTimerStarted = true;
        g_uNextCursorToggle = now + FirstCursorDelayMs;
    }
    else if (IsAfter(now, g_uNextCursorToggle))
    {
        g_uNextCursorToggle = now + CursorBlinkMs;
        g_cCursor = g_cCursor ? '\0' : '|';
    }
}
