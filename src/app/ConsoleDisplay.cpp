// The console's display: its font, the layout of the overlay drawn last in every frame and the
// performance log's clock. Built with the game (the renderer draws what it lays out); the rest of
// the console is core's.
#include "core/Console.h"

#include "app/OverlayFont.h"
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
constexpr float SecondColumnX = 240.0f;
constexpr uint32_t DumpIntervalMs = 1000;

// The performance log's clock and the input cursor's blink: one console, one of each.
uint32_t g_uLastDumpTime = 0;
COverlayCursor g_Cursor;
} // namespace

// The console's font, its texture and one frame's text as a vertex batch, made once.
struct SConsoleFont : COverlayFont
{
};

void CConsole::SetScreenSize(int32_t iWidth, int32_t iHeight)
{
    m_iScreenWidth = iWidth;
    m_iScreenHeight = iHeight;
}

void CConsole::LoadFont()
{
    if (!m_pFont)
        m_pFont = new SConsoleFont;
    // Without the file the console still draws, without glyphs.
    m_pFont->Load();
    m_bFontLoaded = true;
    m_fInputY = 10.0f * m_pFont->LineHeight();
    SetPrompt("=>");
}

void CConsole::UnloadFont()
{
    if (!m_pFont)
        return;
    m_pFont->Unload();
    m_bFontLoaded = false;
}

void CConsole::SetPrompt(const char* text)
{
    strncpy(m_sPrompt, text ? text : "", sizeof m_sPrompt - 1);
    m_sPrompt[sizeof m_sPrompt - 1] = '\0';
    m_fPromptWidth = m_pFont ? m_pFont->TextWidth(m_sPrompt) : 0.0f;
}

void CConsole::DrawText(float x, float y, const char* text)
{
    if (m_pFont)
        m_pFont->DrawText(x, y, text);
}

void CConsole::FlushText()
{
    if (m_pFont)
        m_pFont->Flush();
}

void CConsole::DrawGroup(const CConsoleGroup& group)
{
    const float cell = m_pFont->LineHeight();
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

    // The history panel and the input line under it; scrolled back, the text is brighter.
    BeginOverlayPanel(*m_pFont, m_iScreenWidth, m_iScreenHeight, m_fInputY, m_iScrollOffset != 0);
    if (m_pCurrentGroup)
        DrawGroup(*m_pCurrentGroup);
    DrawOverlayInputLine(*m_pFont, m_fInputY, m_sPrompt, m_fPromptWidth,
                         std::string_view(m_sInput, size_t(m_iInputLength)), g_Cursor.Character());
    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
    {
        std::lock_guard guard(LogLock());
        DrawOverlayHistory(*m_pFont, m_fInputY, m_aLines, m_iScrollOffset);
        FlushText();
    }
    EndOverlayPanel(*m_pFont);

    // The cursor blinks at the end of the input line.
    g_Cursor.Tick(now);
}
