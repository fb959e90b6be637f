#pragma once

#include "platform/ShapedWindow.h"
#include "setup/Dialogs.h"
#include "setup/InstallJob.h"
#include "setup/SkinCanvas.h"

#include <functional>
#include <string>
#include <vector>

// The windows behind the installer's dialogs: plain framed windows drawn by the installer itself
// in the dialogs' 8-point face, with push buttons that a click (press and release on the same
// button) or the space key on the focused button chooses.
class CDialogWindow
{
public:
    static constexpr uint32_t FaceColour = MakeColour(212, 208, 200);
    static constexpr uint32_t TextColour = MakeColour(0, 0, 0);
    static constexpr int FrameWidth = 3;
    static constexpr int FrameHeight = 3;
    static constexpr int DialogTextHeight = 14;

    bool Open(const std::string& title, int width, int height, const char* className = "SetupGUIDialogClass");
    void Close();
    uint32_t Id() const { return m_Window.Id(); }
    void Present();
    // Handles events until handle answers true. Events of other windows go to the seam.
    void RunModal(const std::function<bool(const SWindowEvent&)>& handle);
    // Takes whatever events wait, without blocking (a dialog that works while it shows).
    void Pump(const std::function<void(const SWindowEvent&)>& handle);

    void DrawButton(const SRect& rect, const std::string& label, bool focused, bool pressed);

    CShapedWindow m_Window;
    CSkinImage m_Canvas;
    CSkinFont m_Font;
};

// A row of push buttons with focus and press tracking.
class CButtonRow
{
public:
    std::vector<SRect> m_aRects;
    std::vector<std::string> m_asLabels;
    size_t m_uFocus = 0;
    int m_iPressed = -1;

    // The button chosen by the event, or -1.
    int Handle(const SWindowEvent& event);
    void Draw(CDialogWindow& window);
    int At(int x, int y) const;
};

size_t RunChoiceWindow(const std::string& text, const std::string& title, const std::vector<std::string>& answers);
// The folder dialog's window; the dialog's own AcceptFolder decides on OK.
int RunFolderWindow(CFolderDialog& dialog);
int RunLicenceWindow(CLicenceDialog& dialog);

// The uninstall progress dialog's window: a bar and a text; it takes no input.
class CUninstallWindow : public IProgressTarget
{
public:
    bool Open(const std::string& title, const std::string& text);
    void Start(int total) override;
    void Step() override;
    void Update() override;
    int Position() const { return m_iPosition; }
    int Total() const { return m_iTotal; }

private:
    void Paint();

    CDialogWindow m_Window;
    std::string m_sText;
    int m_iTotal = 0;
    int m_iPosition = 0;
};

// The start-up window: a caption "Setup" and the text of "PleaseWait", shown until the skinned
// window comes up.
class CSplashWindow
{
public:
    bool Show(const std::string& text);
    void Close();
    bool IsOpen() const { return m_Window.m_Window.IsOpen(); }
    void Repaint();

private:
    CDialogWindow m_Window;
    std::string m_sText;
};
