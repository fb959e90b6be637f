#pragma once

#include "platform/ChildProcess.h"
#include "platform/ShapedWindow.h"
#include "setup/InfScript.h"
#include "setup/SkinCanvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSkinWindow;
class CSkinProgressBar;

// What a skinned window needs of the installer around it.
class ISkinHost
{
public:
    virtual ~ISkinHost() = default;
    // The skin is up: the start-up window goes.
    virtual void OnSkinShown() = 0;
    // The window closes (its display mode for closing is set) and is gone (the installer ends).
    virtual void OnSkinClosing() = 0;
    virtual void OnSkinDestroyed() = 0;
    // Starts a skin button's program (folder, program, arguments) as the window's child.
    virtual bool StartButtonProgram(const std::string& folder, const std::string& program,
                                    const std::string& arguments, CChildProcess& child) = 0;
    // A private folder for the skin's font file (with a trailing "/"), and files deleted at exit.
    virtual std::string TempFolder() = 0;
    virtual void RememberTempFile(const std::string& path) = 0;
};

struct SPicturePosition
{
    int m_iX = -1;
    int m_iY = -1;
};

struct CSkinButton
{
    static constexpr uint32_t Shown = 1;
    static constexpr uint32_t Enabled = 2;
    static constexpr uint32_t RunInPlace = 4;

    SPicturePosition m_Normal;
    SPicturePosition m_Hot;
    SPicturePosition m_Pressed;  // also where the button's shape lies in the button mask picture
    SPicturePosition m_Disabled;
    SRect m_Rect;
    std::function<int(CSkinWindow&)> m_fnCallback;  // the button's role, set by the installer
    uint32_t m_uFlags = Enabled;
    std::string m_sCaption;
    std::string m_sCommand;
    std::string m_sSection;
    std::string m_sDescription;

    bool IsShown() const { return (m_uFlags & Shown) != 0; }
    bool IsEnabled() const { return (m_uFlags & Enabled) != 0; }
};

struct CSkinTextLine
{
    SRect m_Rect;
    std::string m_sText;
};

// A window whose shape, background, buttons, texts, font and cursors come from a section of
// "setup.inf". Without a screen (tests) it is composed in memory only and driven by calling its
// event handlers.
class CSkinWindow
{
public:
    static constexpr uint32_t FlagTracking = 1;
    static constexpr uint32_t FlagPictureFailed = 4;
    static constexpr uint32_t FlagCustomCursors = 8;
    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

    CSkinWindow(ISkinHost* host, const CInfScript* script, std::string section, bool onScreen);
    ~CSkinWindow();
    CSkinWindow(const CSkinWindow&) = delete;
    CSkinWindow& operator=(const CSkinWindow&) = delete;

    // Makes the window (on screen) and loads the skin.
    bool Create();
    bool LoadSkin();
    void ReleaseSkin();
    void SetScript(const CInfScript* script) { m_pScript = script; }
    const std::string& Section() const { return m_sSection; }
    void SetSection(std::string section) { m_sSection = std::move(section); }
    bool PictureFailed() const { return (m_uFlags & FlagPictureFailed) != 0; }

    void SetTextLineText(size_t line, const std::string& text);
    const std::string& TextLineText(size_t line) const;
    void SetCursorType(int type);
    int SwapCursorType(int type);
    int CursorType() const { return m_iCursorType; }
    void SetTracking(bool on);
    // Which button is under the mouse again; now clears the hot and pressed buttons first.
    void RefreshHover(bool now);

    // Input, in window coordinates.
    bool IsDragPoint(int x, int y) const;
    void OnMouseMove(int x, int y);
    void OnButtonDown();
    void OnButtonUp();
    void HandleEvent(const SWindowEvent& event);
    // The button's action (a click on it).
    void RunButton(size_t index);
    // Runs a role as the window's child: no clicks and no closing meanwhile; -1 closes the
    // window afterwards.
    int RunAsChild(const std::function<int(CSkinWindow&)>& role);
    // At every turn of the message loop: a child that has ended is forgotten, the window comes
    // back, and an exit code of -1 closes it.
    // wait (tests): waits for a running program instead of looking once.
    void CheckChild(bool wait = false);
    bool IsChildRunning() const { return m_iChildKind != 0; }
    // A close request: ignored while a child runs.
    void RequestClose();
    bool IsClosed() const { return m_bClosed; }

    // Composes the frame and shows it.
    void Paint();
    void Compose();
    const CSkinImage& Canvas() const { return m_Canvas; }
    // The window and its progress bar draw into the same frame.
    void SetProgressBar(CSkinProgressBar* bar) { m_pProgressBar = bar; }

    CShapedWindow& Window() { return m_Window; }
    bool IsOnScreen() const { return m_bOnScreen; }
    void Minimise();
    void Restore();

    std::vector<CSkinButton> m_aButtons;
    std::vector<CSkinTextLine> m_aTextLines;
    int m_iHot = -1;
    int m_iPressed = -1;
    int m_iCaptured = -1;
    int m_iActing = -1;
    uint32_t m_uTextColour = MakeColour(128, 128, 128);
    std::string m_sTitle;

private:
    int ButtonAt(int x, int y) const;
    bool ButtonShapeHolds(const CSkinButton& button, int x, int y) const;
    void ReadButtons();
    void LoadFont(CInfCursor& cursor);
    void ApplyCursor();
    void FinishChild(int exitCode);

    ISkinHost* m_pHost;
    const CInfScript* m_pScript;
    std::string m_sSection;
    bool m_bOnScreen;
    bool m_bClosed = false;
    CShapedWindow m_Window;

    CSkinImage m_Background;
    CSkinImage m_ButtonPicture;
    CSkinRegion m_WindowRegion;
    CSkinRegion m_ButtonMask;
    CSkinImage m_Canvas;
    CSkinFont m_Font;
    std::string m_sFontFile;
    uint32_t m_uFlags = 0;
    int m_iCursorType = 0;
    int m_iTrackedCursorType = 1;
    int m_iMouseX = -1;
    int m_iMouseY = -1;

    int m_iChildKind = 0;  // 1 a program runs, 2 a role runs
    CChildProcess m_Child;
    CSkinProgressBar* m_pProgressBar = nullptr;
};
