/*
 * Draws the parameter editor over the frame from the state of the editor it refers to. Init
 * derives the input row and the prompt width from the loaded font, so Draw returns at once without
 * it.
 */
#include "app/ParamEditorDisplay.h"

#include "platform/Clock.h"
#include "script/Script.h"

#include <cstdio>
#include <cstring>
#include <string_view>

void CParamEditorDisplay::Init()
{
    m_Font.Load();
    m_bInitialised = true;
    m_fInputY = 10.0f * m_Font.LineHeight();
    // Comes after the font is loaded, because SetPrompt measures the text with that font.
    SetPrompt("=>");
}

void CParamEditorDisplay::Unload()
{
    m_Font.Unload();
    m_bInitialised = false;
}

void CParamEditorDisplay::SetPrompt(const char* text)
{
    strncpy(m_sPrompt, text ? text : "", sizeof m_sPrompt - 1);
    // strncpy adds no terminator when the text has 3 or more characters.
    m_sPrompt[sizeof m_sPrompt - 1] = '\0';
    m_fPromptWidth = m_Font.TextWidth(m_sPrompt);
}

void CParamEditorDisplay::Draw()
{
    if (!m_bInitialised || m_Editor.IsHidden())
        return;
    BeginOverlayPanel(m_Font, m_iWidth, m_iHeight, m_fInputY, m_Editor.GetScroll() != 0);
    if (const CParamEditor::SPage* page = m_Editor.GetCurrentPage())
    {
        char header[CParamEditor::PrintSize];
        // The page index counts from 0: index 0 of 5 pages reads "[1/5]".
        snprintf(header, sizeof header, "[%d/%d] %s", page->m_iIndex + 1, m_Editor.GetPageCount(),
                 page->m_sName.c_str());
        m_Font.DrawText(0.0f, 0.0f, header);
        DrawOverlayInputLine(m_Font, m_fInputY, m_sPrompt, m_fPromptWidth,
                             std::string_view(m_Editor.GetLine(), size_t(m_Editor.GetCursor())), m_Cursor.Character());
        if (page->m_iIndex == 0)
            DrawOverlayHistory(m_Font, m_fInputY, m_Editor.GetOutputLines(), m_Editor.GetScroll());
    }
    EndOverlayPanel(m_Font);
    m_Cursor.Tick(CClock::TickCount());
}
