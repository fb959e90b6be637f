#pragma once

#include "app/OverlayFont.h"

#include <cstdint>

class CParamEditor;

// The parameter editor's overlay (the editor itself is the script host's): a dark translucent
// box across the top of the screen with the page header "[page/pages] name", up to nine output
// lines and the input line with its prompt and blinking cursor, in the font of "debug.fnt",
// drawn after the levels and the console while the editor is shown.
class CParamEditorDisplay
{
public:
    explicit CParamEditorDisplay(CParamEditor& editor) : m_Editor(editor) {}

    // The window's client size; before Init and at every video-mode change.
    void SetScreenSize(int32_t iWidth, int32_t iHeight)
    {
        m_iWidth = iWidth;
        m_iHeight = iHeight;
    }
    // The font texture and the prompt "=>"; needs the texture manager.
    void Init();
    // Lets go of the font texture before the texture manager goes; Draw does nothing until Init.
    void Unload();
    bool IsInitialised() const { return m_bInitialised; }
    // The first 3 characters of text become the prompt.
    void SetPrompt(const char* text);
    // One frame's overlay; nothing before Init or while the editor is hidden.
    void Draw();

private:
    CParamEditor& m_Editor;
    COverlayFont m_Font;
    COverlayCursor m_Cursor;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    bool m_bInitialised = false;
    char m_sPrompt[4] = {};
    float m_fPromptWidth = 0.0f;
    float m_fInputY = 0.0f;
};
