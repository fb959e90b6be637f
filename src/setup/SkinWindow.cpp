#include "setup/SkinWindow.h"

#include "platform/FileOperations.h"
#include "setup/ProgressBar.h"
#include "setup/SetupFiles.h"

namespace
{

// A picture position read as a pair: its y only when its x reads as a number.
void ReadPosition(const CInfCursor& cursor, int xField, SPicturePosition& position)
{
    if (ReadInfNumber(cursor, xField, position.m_iX))
        ReadInfNumber(cursor, xField + 1, position.m_iY);
}

bool LoadPicture(CInfCursor& cursor, const char* key, CSkinImage& picture)
{
    std::string name;
    if (!ReadInfText(cursor, key, name) || name.empty())
        return false;
    return picture.Load(NativePath(name));
}

} // namespace

CSkinWindow::CSkinWindow(ISkinHost* host, const CInfScript* script, std::string section, bool onScreen)
    : m_pHost(host), m_pScript(script), m_sSection(std::move(section)), m_bOnScreen(onScreen)
{
}

CSkinWindow::~CSkinWindow()
{
    ReleaseSkin();
    m_Window.Destroy();
}

bool CSkinWindow::Create()
{
    if (m_bOnScreen)
    {
        if (!m_Window.Create("", "SetupGUIClass", DefaultWidth, DefaultHeight, true))
            return false;
        m_Window.SetHitTest([this](int x, int y) { return IsDragPoint(x, y); });
    }
    CInfCursor cursor;
    int custom = 1;
    if (m_pScript && FindInfSection(*m_pScript, m_sSection, "CustomCursors", cursor))
        ReadInfNumber(cursor, 1, custom);
    if (custom & 1)
        m_uFlags |= FlagCustomCursors;
    SetCursorType(1);
    LoadSkin();
    return true;
}

bool CSkinWindow::LoadSkin()
{
    ReleaseSkin();
    m_uFlags |= FlagTracking;
    m_iHot = m_iPressed = m_iCaptured = -1;

    CInfCursor cursor;
    bool hasSection = m_pScript && FindInfSection(*m_pScript, m_sSection, nullptr, cursor);
    if (!hasSection || !LoadPicture(cursor, "BitmapBack", m_Background))
        m_uFlags |= FlagPictureFailed;
    int width = m_Background.IsEmpty() ? DefaultWidth : m_Background.m_iWidth;
    int height = m_Background.IsEmpty() ? DefaultHeight : m_Background.m_iHeight;
    if (m_Background.IsEmpty())
        m_Background.Create(width, height, 0);
    m_Canvas.Create(width, height, 0);

    if (hasSection)
    {
        LoadFont(cursor);
        CSkinImage picture;
        if (LoadPicture(cursor, "BitmapMask", picture))
            m_WindowRegion = CSkinRegion::FromImage(picture);
        if (LoadPicture(cursor, "BitmapButtonsMask", picture))
            m_ButtonMask = CSkinRegion::FromImage(picture);
        if (!LoadPicture(cursor, "BitmapButtons", m_ButtonPicture))
            m_uFlags |= FlagPictureFailed;
        ReadButtons();
        m_uTextColour = MakeColour(128, 128, 128);
        if (FindInfKey(cursor, "TextColor"))
            m_uTextColour = MakeColour(InfFieldNumber(cursor, 1), InfFieldNumber(cursor, 2), InfFieldNumber(cursor, 3));
        ReadInfText(cursor, "WindowTitle", m_sTitle);
    }
    else
        m_Font.Open("Arial", 0);

    if (m_bOnScreen)
    {
        // The mask's own size when it differs from the background's: the window is the picture.
        std::vector<uint8_t> mask;
        if (!m_WindowRegion.IsEmpty() && m_WindowRegion.Width() == width && m_WindowRegion.Height() == height)
            mask = m_WindowRegion.Mask();
        m_Window.SetShape(mask, width, height);
        m_Window.Centre();
        m_Window.SetTitle(ToUtf8Text(m_sTitle).c_str());
    }
    if (m_pHost)
        m_pHost->OnSkinShown();
    if (m_bOnScreen)
    {
        m_Window.Show();
        m_Window.Raise();
    }
    Paint();
    return !PictureFailed();
}

void CSkinWindow::LoadFont(CInfCursor& cursor)
{
    int height = 0;
    if (FindInfKey(cursor, "TextColor"))
        ReadInfNumber(cursor, 4, height);
    std::string face = "Arial";
    if (FindInfKey(cursor, "TextFont"))
    {
        std::string name, file;
        ReadInfField(cursor, 1, name, 32);
        ReadInfField(cursor, 2, file, 260);
        // The font file is copied into the installer's private folder and used from there, so
        // the install source (a disc) can go while the window shows.
        std::string folder = m_pHost ? m_pHost->TempFolder() : std::string();
        if (!file.empty() && !folder.empty())
        {
            m_sFontFile = folder + FileNamePart(file);
            CopyWholeFile(m_sFontFile, file);
            m_pHost->RememberTempFile(m_sFontFile);
        }
        if (!name.empty())
            face = name;
    }
    m_Font.Open(face, height, m_sFontFile);
}

void CSkinWindow::ReadButtons()
{
    for (int number = 1;; ++number)
    {
        CInfCursor cursor;
        if (!FindInfSection(*m_pScript, m_sSection, ("Button" + std::to_string(number)).c_str(), cursor))
            break;
        CSkinButton button;
        int x = InfFieldNumber(cursor, 1), y = InfFieldNumber(cursor, 2);
        button.m_Rect = {x, y, x + InfFieldNumber(cursor, 3), y + InfFieldNumber(cursor, 4)};
        button.m_sDescription = InfFieldText(cursor, 5);
        button.m_sCaption = InfFieldText(cursor, 6);
        ReadPosition(cursor, 7, button.m_Pressed);
        ReadPosition(cursor, 9, button.m_Normal);
        button.m_sSection = InfFieldText(cursor, 11);
        button.m_sCommand = InfFieldText(cursor, 12);
        // A hot or disabled position without its x has no picture.
        if (!ReadInfNumber(cursor, 13, button.m_Hot.m_iX))
            button.m_Hot = {};
        else
            ReadInfNumber(cursor, 14, button.m_Hot.m_iY);
        if (!ReadInfNumber(cursor, 15, button.m_Disabled.m_iX))
            button.m_Disabled = {};
        else
            ReadInfNumber(cursor, 16, button.m_Disabled.m_iY);
        m_aButtons.push_back(std::move(button));
    }
    for (int number = 1;; ++number)
    {
        CInfCursor cursor;
        if (!FindInfSection(*m_pScript, m_sSection, ("TextLine" + std::to_string(number)).c_str(), cursor))
            break;
        CSkinTextLine line;
        int x = InfFieldNumber(cursor, 1), y = InfFieldNumber(cursor, 2);
        line.m_Rect = {x, y, x + InfFieldNumber(cursor, 3), y + InfFieldNumber(cursor, 4)};
        line.m_sText = InfFieldText(cursor, 5);
        m_aTextLines.push_back(std::move(line));
    }
}

void CSkinWindow::ReleaseSkin()
{
    m_aButtons.clear();
    m_aTextLines.clear();
    m_Background = CSkinImage();
    m_ButtonPicture = CSkinImage();
    m_WindowRegion = CSkinRegion();
    m_ButtonMask = CSkinRegion();
    m_Font.Close();
    m_uFlags &= ~FlagPictureFailed;
    if (!m_sFontFile.empty())
    {
        CFileOperations::DeleteFile(NativePath(m_sFontFile));
        m_sFontFile.clear();
    }
}

void CSkinWindow::SetTextLineText(size_t line, const std::string& text)
{
    if (line >= m_aTextLines.size())
        return;
    m_aTextLines[line].m_sText = text;
    Paint();
}

const std::string& CSkinWindow::TextLineText(size_t line) const
{
    static const std::string none;
    return line < m_aTextLines.size() ? m_aTextLines[line].m_sText : none;
}

void CSkinWindow::SetCursorType(int type)
{
    m_iCursorType = type;
    if (m_uFlags & FlagTracking)
        m_iTrackedCursorType = type;
    ApplyCursor();
}

int CSkinWindow::SwapCursorType(int type)
{
    int previous = m_iCursorType;
    SetCursorType(type);
    return previous;
}

void CSkinWindow::SetTracking(bool on)
{
    if (on)
        m_uFlags |= FlagTracking;
    else
        m_uFlags &= ~FlagTracking;
}

void CSkinWindow::ApplyCursor()
{
    if (!m_bOnScreen || !m_Window.IsOpen())
        return;
    // No cursor pictures ship with the installer: its own cursors are the system's move, arrow
    // and busy cursors, as without custom cursors.
    switch (m_iCursorType)
    {
    case 1: m_Window.SetCursor(ESystemCursor::Move); break;
    case 3: m_Window.SetCursor(ESystemCursor::Wait); break;
    default: m_Window.SetCursor(ESystemCursor::Arrow); break;
    }
}

void CSkinWindow::RefreshHover(bool now)
{
    if (now)
        m_iHot = m_iPressed = -1;
    OnMouseMove(m_iMouseX, m_iMouseY);
    Paint();
}

bool CSkinWindow::ButtonShapeHolds(const CSkinButton& button, int x, int y) const
{
    if (button.m_Pressed.m_iX < 0 || m_ButtonMask.IsEmpty())
        return true;
    return m_ButtonMask.Contains(x - button.m_Rect.m_iLeft + button.m_Pressed.m_iX,
                                 y - button.m_Rect.m_iTop + button.m_Pressed.m_iY);
}

int CSkinWindow::ButtonAt(int x, int y) const
{
    for (size_t i = 0; i < m_aButtons.size(); ++i)
    {
        const CSkinButton& button = m_aButtons[i];
        if (button.IsShown() && button.IsEnabled() && button.m_Rect.Contains(x, y) && ButtonShapeHolds(button, x, y))
            return int(i);
    }
    return -1;
}

bool CSkinWindow::IsDragPoint(int x, int y) const
{
    (void)x;
    (void)y;
    return m_iHot < 0 && m_iPressed < 0;
}

void CSkinWindow::OnMouseMove(int x, int y)
{
    m_iMouseX = x;
    m_iMouseY = y;
    if (m_iChildKind != 0)
        return;
    int found = ButtonAt(x, y);
    if (found >= 0)
    {
        if (found != m_iHot && found != m_iCaptured)
        {
            m_iHot = found;
            if (!m_aTextLines.empty())
                m_aTextLines[0].m_sText = m_aButtons[size_t(found)].m_sDescription;
            SetCursorType(2);
            Paint();
        }
        else if (found == m_iCaptured && m_iPressed != found)
        {
            m_iPressed = found;
            Paint();
        }
        return;
    }
    m_iCursorType = (m_uFlags & FlagTracking) ? 1 : m_iTrackedCursorType;
    ApplyCursor();
    if (m_iHot >= 0 && m_iHot != m_iCaptured && !m_aTextLines.empty())
        m_aTextLines[0].m_sText.clear();
    bool changed = m_iHot != m_iCaptured || m_iPressed >= 0;
    m_iHot = m_iCaptured;
    m_iPressed = -1;
    if (changed)
        Paint();
}

void CSkinWindow::OnButtonDown()
{
    if (m_iChildKind != 0 || m_iHot < 0)
        return;
    m_iPressed = m_iCaptured = m_iHot;
    Paint();
}

void CSkinWindow::OnButtonUp()
{
    int clicked = m_iPressed >= 0 && m_iPressed == m_iHot ? m_iPressed : -1;
    m_iPressed = m_iCaptured = -1;
    if (clicked >= 0)
        RunButton(size_t(clicked));
    if (!m_bClosed)
        RefreshHover(false);
}

void CSkinWindow::HandleEvent(const SWindowEvent& event)
{
    switch (event.m_eKind)
    {
    case SWindowEvent::EKind::MouseMove: OnMouseMove(event.m_iX, event.m_iY); break;
    case SWindowEvent::EKind::ButtonDown:
        OnMouseMove(event.m_iX, event.m_iY);
        OnButtonDown();
        break;
    case SWindowEvent::EKind::ButtonUp:
        OnMouseMove(event.m_iX, event.m_iY);
        OnButtonUp();
        break;
    case SWindowEvent::EKind::Close: RequestClose(); break;
    case SWindowEvent::EKind::Repaint: Paint(); break;
    default: break;
    }
}

void CSkinWindow::RunButton(size_t index)
{
    if (m_iChildKind != 0 || index >= m_aButtons.size())
        return;
    m_iActing = int(index);
    CSkinButton& button = m_aButtons[index];
    if (button.m_fnCallback)
    {
        // Roles run on the window's own thread (its windows belong to it); while one runs the
        // window counts it as its child: it takes no clicks and refuses to close.
        std::function<int(CSkinWindow&)> role = button.m_fnCallback;
        if (button.m_uFlags & CSkinButton::RunInPlace)
            role(*this);
        else
            RunAsChild(role);
    }
    else if (!button.m_sCommand.empty())
    {
        std::string command = button.m_sCommand;
        size_t slash = command.find_last_of("/\\");
        std::string folder = slash == std::string::npos ? "." : command.substr(0, slash);
        std::string rest = slash == std::string::npos ? command : command.substr(slash + 1);
        size_t space = command.find(' ');
        std::string arguments = space == std::string::npos ? std::string() : command.substr(space + 1);
        std::string program = rest.substr(0, rest.find(' '));
        Minimise();
        if (m_pHost && m_pHost->StartButtonProgram(folder, program, arguments, m_Child))
            m_iChildKind = 1;
        else
            Restore();
    }
    else if (!button.m_sSection.empty())
    {
        m_sSection = button.m_sSection;
        LoadSkin();
    }
    else if (index == 0)
    {
        RequestClose();
        return;
    }
    if (!m_bClosed)
        RefreshHover(false);
}

int CSkinWindow::RunAsChild(const std::function<int(CSkinWindow&)>& role)
{
    if (m_iChildKind != 0)
        return 0;
    m_iChildKind = 2;
    int result = role(*this);
    m_iChildKind = 0;
    FinishChild(result);
    return result;
}

void CSkinWindow::FinishChild(int exitCode)
{
    Restore();
    if (exitCode == -1)
        RequestClose();
}

void CSkinWindow::CheckChild(bool wait)
{
    int exitCode = 0;
    if (m_iChildKind == 1 && wait)
        exitCode = m_Child.Wait();
    if (m_iChildKind == 1 && (wait || m_Child.HasEnded(exitCode)))
    {
        m_iChildKind = 0;
        // A program's -1 arrives as 255.
        FinishChild(exitCode == 255 ? -1 : exitCode);
    }
}

void CSkinWindow::RequestClose()
{
    if (m_iChildKind != 0 || m_bClosed)
        return;
    ReleaseSkin();
    if (m_pHost)
        m_pHost->OnSkinClosing();
    SetCursorType(4);
    m_Window.Destroy();
    m_bClosed = true;
    if (m_pHost)
        m_pHost->OnSkinDestroyed();
}

void CSkinWindow::Minimise()
{
    if (m_bOnScreen)
        m_Window.Minimise();
}

void CSkinWindow::Restore()
{
    if (!m_bOnScreen || !m_Window.IsOpen())
        return;
    if (m_Window.IsMinimised())
        m_Window.Restore();
    m_Window.Raise();
}

void CSkinWindow::Compose()
{
    if (m_Canvas.IsEmpty())
        return;
    SRect all = m_Canvas.Bounds();
    BlitImage(m_Canvas, 0, 0, m_Background, 0, 0, m_Background.m_iWidth, m_Background.m_iHeight, all);
    for (size_t i = 0; i < m_aButtons.size(); ++i)
    {
        const CSkinButton& button = m_aButtons[i];
        if (!button.IsShown())
            continue;
        // The caption first, the picture over it.
        if (!button.m_sCaption.empty())
            m_Font.DrawLines(m_Canvas, button.m_Rect, button.m_sCaption, m_uTextColour, false);
        const SPicturePosition& position = !button.IsEnabled()     ? button.m_Disabled
                                           : int(i) == m_iPressed ? button.m_Pressed
                                           : int(i) == m_iHot     ? button.m_Hot
                                                                  : button.m_Normal;
        if (position.m_iX < 0 || m_ButtonPicture.IsEmpty())
            continue;
        bool shaped = button.m_Pressed.m_iX >= 0 && !m_ButtonMask.IsEmpty();
        BlitImage(m_Canvas, button.m_Rect.m_iLeft, button.m_Rect.m_iTop, m_ButtonPicture, position.m_iX, position.m_iY,
                  button.m_Rect.Width(), button.m_Rect.Height(), all, shaped ? &m_ButtonMask : nullptr,
                  button.m_Rect.m_iLeft - button.m_Pressed.m_iX, button.m_Rect.m_iTop - button.m_Pressed.m_iY);
    }
    // Outside its shape a button is background, its caption included.
    for (const CSkinButton& button : m_aButtons)
    {
        if (!button.IsShown() || button.m_Pressed.m_iX < 0 || m_ButtonMask.IsEmpty())
            continue;
        SRect area = button.m_Rect.Intersection(all).Intersection(m_Background.Bounds());
        for (int y = area.m_iTop; y < area.m_iBottom; ++y)
            for (int x = area.m_iLeft; x < area.m_iRight; ++x)
                if (!ButtonShapeHolds(button, x, y))
                    m_Canvas.At(x, y) = m_Background.At(x, y);
    }
    for (const CSkinTextLine& line : m_aTextLines)
        if (!line.m_sText.empty())
            m_Font.DrawLines(m_Canvas, line.m_Rect, line.m_sText, m_uTextColour, true);
    if (m_pProgressBar)
        m_pProgressBar->Draw(m_Canvas);
}

void CSkinWindow::Paint()
{
    if (m_bClosed)
        return;
    Compose();
    if (m_bOnScreen && m_Window.IsOpen())
        m_Window.Present(m_Canvas.m_aPixels.data(), m_Canvas.m_iWidth, m_Canvas.m_iHeight);
}
