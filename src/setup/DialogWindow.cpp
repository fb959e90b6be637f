/*
 * Draws the setup dialogs in software and runs their input: a choice box, a folder picker, a
 * licence page, an uninstall progress window and a splash. Each paints its whole canvas and then
 * presents it, so a repaint event can show the same pixels again. The modal ones lay out their
 * buttons, open a window and give RunModal a callback, in which CButtonRow turns clicks and keys
 * into a button index and a true result ends the loop. The progress and splash windows have no
 * modal loop and change as their owner calls them.
 */
#include "setup/DialogWindow.h"

#include <algorithm>

namespace
{

constexpr uint32_t ShadowColour = MakeColour(128, 128, 128);
constexpr uint32_t LightColour = MakeColour(255, 255, 255);
constexpr uint32_t FieldColour = MakeColour(255, 255, 255);
constexpr uint32_t SelectedColour = MakeColour(10, 36, 106);
constexpr uint32_t BarColour = MakeColour(10, 36, 106);

// The event queue is shared by several windows, so a loop also receives events that are not its
// own. Without a hook in CDialogSeam those events are dropped.
void ForwardToOthers(const SWindowEvent& event)
{
    if (auto& others = CDialogSeam::OtherWindowEvents())
        others(event);
}

// Text broken into lines that fit width: at line feeds, and between words where a line grows too long.
std::vector<std::string> WrapText(CSkinFont& font, const std::string& text, int width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The bound includes text.size(), so an empty text gives one empty line and a text ending in a
    // line feed gives an empty last line.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Text with CR LF line ends would otherwise carry the CR into the measured and drawn line.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        std::string line;
        size_t pos = 0;
        while (pos < paragraph.size())
        {
            size_t space = paragraph.find(' ', pos);
            // The word keeps its trailing space, so joining words needs no separator; that space
            // also counts in the measured width.
            std::string word = paragraph.substr(pos, space == std::string::npos ? std::string::npos : space - pos + 1);
            // The test for an empty line lets a word wider than the limit stand alone on its line.
            // Without it, an empty line would be pushed ahead of such a word.
            if (!line.empty() && font.Measure(line + word) > width)
            {
                lines.push_back(line);
                line.clear();
            }
            line += word;
            pos = space == std::string::npos ? paragraph.size() : space + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Removes one UTF-8 character, not one byte. Continuation bytes have the top bits 10, so bytes are
// popped until one without them, the lead byte, has gone: a three-byte character takes three
// rounds and an ASCII letter takes one.
void EraseLastCharacter(std::string& text)
{
    while (!text.empty())
    {
        unsigned char last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xC0) != 0x80)
            break;
    }
}

} // namespace

bool CDialogWindow::Open(const std::string& title, int width, int height, const char* className)
{
    // The window is created hidden and shown once the canvas and font are ready. Callers that wrap
    // text or paint with m_Font must therefore open the window first.
    if (!m_Window.Create(ToUtf8Text(title).c_str(), className, width, height, false))
        return false;
    m_Canvas.Create(width, height, FaceColour);
    m_Font.Open("Arial", DialogTextHeight);
    m_Window.Show();
    m_Window.Raise();
    return true;
}

void CDialogWindow::Close()
{
    m_Window.Destroy();
}

void CDialogWindow::Present()
{
    m_Window.Present(m_Canvas.m_aPixels.data(), m_Canvas.m_iWidth, m_Canvas.m_iHeight);
}

void CDialogWindow::RunModal(const std::function<bool(const SWindowEvent&)>& handle)
{
    // Blocks until the callback returns true. A wait that brings no event simply starts over, and
    // events for other windows are passed on without reaching the callback.
    for (;;)
    {
        SWindowEvent event;
        if (!WaitWindowEvent(event, 100))
            continue;
        if (event.m_uWindow != Id())
        {
            ForwardToOthers(event);
            continue;
        }
        // The canvas still holds the last painted picture, so presenting it is enough here. The
        // callback gets the repaint event too.
        if (event.m_eKind == SWindowEvent::EKind::Repaint)
            Present();
        if (handle(event))
            return;
    }
}

void CDialogWindow::Pump(const std::function<void(const SWindowEvent&)>& handle)
{
    SWindowEvent event;
    // Empties the queue and returns without waiting, so it suits work that has to go on between
    // calls. Repaints are served even when no handler is given.
    while (PollWindowEvent(event))
    {
        if (event.m_uWindow != Id())
            ForwardToOthers(event);
        else if (event.m_eKind == SWindowEvent::EKind::Repaint)
            Present();
        else if (handle)
            handle(event);
    }
}

void CDialogWindow::DrawButton(const SRect& rect, const std::string& label, bool focused, bool pressed)
{
    FillRect(m_Canvas, rect, FaceColour);
    FrameRect(m_Canvas, rect, pressed ? ShadowColour : TextColour);
    // A raised button has a light edge one pixel wide, just inside the frame at the top and left.
    // A pressed one loses that edge and has its label moved by one pixel right and down.
    if (!pressed)
    {
        FillRect(m_Canvas, {rect.m_iLeft + 1, rect.m_iTop + 1, rect.m_iRight - 1, rect.m_iTop + 2}, LightColour);
        FillRect(m_Canvas, {rect.m_iLeft + 1, rect.m_iTop + 1, rect.m_iLeft + 2, rect.m_iBottom - 1}, LightColour);
    }
    if (focused)
        FrameRect(m_Canvas, {rect.m_iLeft + 3, rect.m_iTop + 3, rect.m_iRight - 3, rect.m_iBottom - 3}, ShadowColour);
    // The label is centred by its measured width: 40 pixels of text in a button 90 wide starts 25
    // from the left edge.
    int width = m_Font.Measure(label);
    int shift = pressed ? 1 : 0;
    m_Font.Draw(m_Canvas, rect.m_iLeft + (rect.Width() - width) / 2 + shift,
                rect.m_iTop + (rect.Height() - m_Font.LineHeight()) / 2 + shift, label, TextColour, rect);
}

int CButtonRow::At(int x, int y) const
{
    for (size_t i = 0; i < m_aRects.size(); ++i)
        if (m_aRects[i].Contains(x, y))
            return int(i);
    return -1;
}

// Returns the index of the button that was chosen, or -1 while there is no answer. It also updates
// focus and the pressed button, so callers paint after it to show the change.
int CButtonRow::Handle(const SWindowEvent& event)
{
    switch (event.m_eKind)
    {
    case SWindowEvent::EKind::ButtonDown:
        // A press beside the buttons clears the pressed one and leaves the focus where it was.
        m_iPressed = At(event.m_iX, event.m_iY);
        if (m_iPressed >= 0)
            m_uFocus = size_t(m_iPressed);
        return -1;
    case SWindowEvent::EKind::ButtonUp:
    {
        int released = At(event.m_iX, event.m_iY);
        int pressed = m_iPressed;
        // The pressed state is cleared whatever the release hits. A click counts when press and
        // release are on the same button, so dragging off a button before letting go cancels it.
        m_iPressed = -1;
        return released >= 0 && released == pressed ? released : -1;
    }
    case SWindowEvent::EKind::Key:
        // An empty row has no focused button to return, and the modulo below would divide by zero.
        if (m_aRects.empty())
            return -1;
        if (event.m_eKey == EWindowKey::Space)
            return int(m_uFocus);
        if (event.m_eKey == EWindowKey::Tab || event.m_eKey == EWindowKey::Right || event.m_eKey == EWindowKey::Left)
        {
            bool back = event.m_eKey == EWindowKey::Left || (event.m_eKey == EWindowKey::Tab && event.m_bShift);
            // Going back adds size - 1 instead of subtracting 1, as the index is unsigned. With
            // three buttons, back from 0 gives (0 + 2) % 3 = 2, and forward from 2 gives 0.
            m_uFocus = (m_uFocus + (back ? m_aRects.size() - 1 : 1)) % m_aRects.size();
        }
        return -1;
    default:
        return -1;
    }
}

void CButtonRow::Draw(CDialogWindow& window)
{
    // Labels and rectangles are matched by index, so both vectors must have the same length.
    for (size_t i = 0; i < m_aRects.size(); ++i)
        window.DrawButton(m_aRects[i], m_asLabels[i], i == m_uFocus, int(i) == m_iPressed);
}

// Returns the index of the chosen answer. The result is 0 as well when the window cannot be
// opened, so a caller cannot tell that from the first answer.
size_t RunChoiceWindow(const std::string& text, const std::string& title, const std::vector<std::string>& answers)
{
    // The window's size depends on the text, so a separate font with the same face and height
    // measures it before there is a window.
    CSkinFont measure;
    measure.Open("Arial", CDialogWindow::DialogTextHeight);
    int textWidth = 0, textHeight = 0;
    measure.MeasureLines(text, textWidth, textHeight);
    std::vector<int> widths;
    for (const std::string& answer : answers)
        widths.push_back(measure.Measure(answer));
    SChoiceLayout layout = LayoutChoiceDialog(textWidth, textHeight, measure.LineHeight(), widths);

    CDialogWindow window;
    if (!window.Open(title, layout.m_iWidth, layout.m_iHeight))
        return 0;
    CButtonRow row;
    row.m_asLabels = answers;
    // Turns the position and width of each button into a rectangle with absolute edges, in the
    // order of the answers, so that a button's index is the answer's index.
    for (size_t i = 0; i < answers.size(); ++i)
        row.m_aRects.push_back({layout.m_aButtonPositions[i].first, layout.m_aButtonPositions[i].second,
                                layout.m_aButtonPositions[i].first + layout.m_aButtonWidths[i],
                                layout.m_aButtonPositions[i].second + layout.m_iButtonHeight});
    auto paint = [&] {
        FillRect(window.m_Canvas, window.m_Canvas.Bounds(), CDialogWindow::FaceColour);
        window.m_Font.DrawLines(window.m_Canvas,
                                {CDialogWindow::FrameWidth, 4, CDialogWindow::FrameWidth + textWidth, 4 + textHeight},
                                text, CDialogWindow::TextColour, false);
        row.Draw(window);
        window.Present();
    };
    paint();
    // The hook receives the window id and the button rectangles, which is enough to address events
    // to the buttons from outside.
    if (CDialogSeam::WindowOpened())
        CDialogSeam::WindowOpened()(window.Id(), row.m_aRects);
    size_t chosen = 0;
    // Enter, Escape and the close box do nothing: only a button answers.
    window.RunModal([&](const SWindowEvent& event) {
        int answer = row.Handle(event);
        // Painted before the answer is looked at, so the released state of the button is on screen
        // when the loop ends.
        paint();
        if (answer < 0)
            return false;
        chosen = size_t(answer);
        return true;
    });
    return chosen;
}

// Returns 1 once the dialog accepts a folder, and 0 on cancelling or when the window cannot be
// opened. The path is edited directly in dialog.m_sPath, so changes stay there after a cancel too.
int RunFolderWindow(CFolderDialog& dialog)
{
    constexpr int Width = 420, Margin = 8, ListLines = 12;
    CDialogWindow window;
    int line = CDialogWindow::DialogTextHeight + 4;
    SRect edit {Margin, Margin, Width - Margin, Margin + line + 4};
    // The layout runs from top to bottom: the list hangs below the edit field, the buttons below
    // the list, and the window height follows from the buttons. Changing ListLines therefore moves
    // everything under it.
    SRect list {Margin, edit.m_iBottom + Margin, Width - Margin, edit.m_iBottom + Margin + ListLines * line + 4};
    int buttonWidth = 90, buttonHeight = line + 8;
    CButtonRow row;
    row.m_asLabels = {"OK", dialog.m_asTexts[4]};
    int buttonsTop = list.m_iBottom + Margin;
    // The buttons are set from the right edge: with a width of 420 they span 224 to 314 and 322 to
    // 412, which leaves a margin of 8 between them and after the last.
    row.m_aRects = {{Width - 2 * (buttonWidth + Margin), buttonsTop, Width - buttonWidth - 2 * Margin, buttonsTop + buttonHeight},
                    {Width - buttonWidth - Margin, buttonsTop, Width - Margin, buttonsTop + buttonHeight}};
    if (!window.Open(dialog.m_asTexts[0], Width, buttonsTop + buttonHeight + Margin))
        return 0;

    std::vector<CFolderDialog::SItem> items = dialog.ListItems();
    int selected = -1, scroll = 0;
    auto pick = [&](int index) {
        if (index < 0 || index >= int(items.size()))
            return;
        // Picking an item can change what the dialog lists, so the items are fetched again and the
        // selection and scroll position, which belonged to the old list, are reset.
        dialog.PickItem(items[size_t(index)]);
        items = dialog.ListItems();
        selected = -1;
        scroll = 0;
    };
    auto paint = [&] {
        CSkinImage& canvas = window.m_Canvas;
        FillRect(canvas, canvas.Bounds(), CDialogWindow::FaceColour);
        FillRect(canvas, edit, FieldColour);
        FrameRect(canvas, edit, ShadowColour);
        window.m_Font.Draw(canvas, edit.m_iLeft + 3, edit.m_iTop + 2, dialog.m_sPath, CDialogWindow::TextColour, edit);
        FillRect(canvas, list, FieldColour);
        FrameRect(canvas, list, ShadowColour);
        // Stops at the end of the items, so a short list leaves the lower rows blank.
        for (int i = 0; i < ListLines && scroll + i < int(items.size()); ++i)
        {
            SRect itemRect {list.m_iLeft + 2, list.m_iTop + 2 + i * line, list.m_iRight - 2, list.m_iTop + 2 + (i + 1) * line};
            bool isSelected = scroll + i == selected;
            if (isSelected)
                FillRect(canvas, itemRect, SelectedColour);
            window.m_Font.Draw(canvas, itemRect.m_iLeft + 2, itemRect.m_iTop + 1, items[size_t(scroll + i)].m_sLabel,
                               isSelected ? LightColour : CDialogWindow::TextColour, itemRect);
        }
        row.Draw(window);
        window.Present();
    };
    paint();
    if (CDialogSeam::WindowOpened())
        CDialogSeam::WindowOpened()(window.Id(), row.m_aRects);
    int result = 0;
    window.RunModal([&](const SWindowEvent& event) {
        // The row sees each event first, and the keys below may then override its result. Enter
        // means the first button and Escape the second, whichever has the focus.
        int button = row.Handle(event);
        if (event.m_eKind == SWindowEvent::EKind::Key && event.m_eKey == EWindowKey::Enter)
            button = 0;
        else if (event.m_eKind == SWindowEvent::EKind::Key && event.m_eKey == EWindowKey::Escape)
            button = 1;
        else if (event.m_eKind == SWindowEvent::EKind::ButtonUp && list.Contains(event.m_iX, event.m_iY))
            pick(scroll + (event.m_iY - list.m_iTop - 2) / line);
        else if (event.m_eKind == SWindowEvent::EKind::Wheel)
            scroll = std::clamp(scroll - event.m_iWheel, 0, std::max(0, int(items.size()) - ListLines));
        else if (event.m_eKind == SWindowEvent::EKind::Text)
            dialog.m_sPath += event.m_sText;
        else if (event.m_eKind == SWindowEvent::EKind::Key && event.m_eKey == EWindowKey::Backspace)
            EraseLastCharacter(dialog.m_sPath);
        else if (event.m_eKind == SWindowEvent::EKind::Key &&
                 (event.m_eKey == EWindowKey::Down || event.m_eKey == EWindowKey::Up) && !items.empty())
        {
            int next = std::clamp(selected + (event.m_eKey == EWindowKey::Down ? 1 : -1), 0, int(items.size()) - 1);
            pick(next);
        }
        if (button == 0)
        {
            if (dialog.m_sPath.size() > 259)
                dialog.m_sPath.resize(259);
            // A refused folder leaves the loop running, so the window stays open for another try.
            if (dialog.AcceptFolder(dialog.m_sPath))
            {
                result = 1;
                return true;
            }
        }
        else if (button == 1)
            return true;
        paint();
        return false;
    });
    return result;
}

// Returns 1 when the licence is accepted, and 0 when it is declined, when Escape is pressed or
// when the window cannot be opened.
int RunLicenceWindow(CLicenceDialog& dialog)
{
    constexpr int Width = 520, Margin = 8, TextLines = 20;
    CDialogWindow window;
    int line = CDialogWindow::DialogTextHeight + 2;
    SRect area {Margin, Margin, Width - Margin, Margin + TextLines * line + 4};
    int buttonWidth = 110, buttonHeight = line + 10, buttonsTop = area.m_iBottom + Margin;
    CButtonRow row;
    row.m_asLabels = {dialog.m_sAcceptText.empty() ? std::string("OK") : dialog.m_sAcceptText,
                      dialog.m_sDeclineText.empty() ? std::string("Cancel") : dialog.m_sDeclineText};
    // The buttons lie on both sides of the middle: with a width of 520 they span 142 to 252 and
    // 268 to 378.
    row.m_aRects = {{Width / 2 - buttonWidth - Margin, buttonsTop, Width / 2 - Margin, buttonsTop + buttonHeight},
                    {Width / 2 + Margin, buttonsTop, Width / 2 + Margin + buttonWidth, buttonsTop + buttonHeight}};
    if (!window.Open(dialog.m_sTitle, Width, buttonsTop + buttonHeight + Margin))
        return 0;
    // Wrapping has to follow Open, which loads the font that measures the lines. The 8 pixels
    // taken off leave room for the inset of 4 at which the text is drawn.
    std::vector<std::string> lines = WrapText(window.m_Font, dialog.m_sText, area.Width() - 8);
    // The highest scroll position still fills the page: 50 lines give 30, and a text of 20 lines
    // or fewer gives 0.
    int scroll = 0, last = std::max(0, int(lines.size()) - TextLines);
    if (CDialogSeam::WindowOpened())
        CDialogSeam::WindowOpened()(window.Id(), row.m_aRects);
    auto paint = [&] {
        CSkinImage& canvas = window.m_Canvas;
        FillRect(canvas, canvas.Bounds(), CDialogWindow::FaceColour);
        FillRect(canvas, area, FieldColour);
        FrameRect(canvas, area, ShadowColour);
        for (int i = 0; i < TextLines && scroll + i < int(lines.size()); ++i)
            window.m_Font.Draw(canvas, area.m_iLeft + 4, area.m_iTop + 2 + i * line, lines[size_t(scroll + i)],
                               CDialogWindow::TextColour, area);
        row.Draw(window);
        window.Present();
    };
    paint();
    int result = 0;
    window.RunModal([&](const SWindowEvent& event) {
        int button = row.Handle(event);
        if (event.m_eKind == SWindowEvent::EKind::Key && event.m_eKey == EWindowKey::Escape)
            button = 1;
        else if (event.m_eKind == SWindowEvent::EKind::Wheel)
            scroll = std::clamp(scroll - 3 * event.m_iWheel, 0, last);
        else if (event.m_eKind == SWindowEvent::EKind::Key)
        {
            int move = event.m_eKey == EWindowKey::Down       ? 1
                       : event.m_eKey == EWindowKey::Up       ? -1
                       : event.m_eKey == EWindowKey::PageDown ? TextLines
                       : event.m_eKey == EWindowKey::PageUp   ? -TextLines
                                                              : 0;
            // The clamp lets a page move end exactly at an edge: from 20 with a limit of 30,
            // PageDown aims at 40 and stops at 30. Keys that do not scroll move by 0.
            scroll = std::clamp(scroll + move, 0, last);
        }
        if (button >= 0)
        {
            // Button 0 is the accepting one, so the index is turned round into a result where 1
            // means accepted.
            result = button == 0 ? 1 : 0;
            return true;
        }
        paint();
        return false;
    });
    return result;
}

bool CUninstallWindow::Open(const std::string& title, const std::string& text)
{
    m_sText = text;
    if (!m_Window.Open(title, 360, 96))
        return false;
    Paint();
    return true;
}

// Sets the amount of work and paints an empty bar. Call it after Open and before the first Step,
// as it resets the position.
void CUninstallWindow::Start(int total)
{
    m_iTotal = std::clamp(total, 0, 65535);
    m_iPosition = 0;
    Update();
}

void CUninstallWindow::Step()
{
    // Just counts; the bar moves on screen at the next Update. Several steps can thus share one
    // repaint.
    ++m_iPosition;
}

void CUninstallWindow::Update()
{
    Paint();
    // The uninstall cannot be cancelled: the window's own input is dropped.
    m_Window.Pump(nullptr);
}

void CUninstallWindow::Paint()
{
    CSkinImage& canvas = m_Window.m_Canvas;
    FillRect(canvas, canvas.Bounds(), CDialogWindow::FaceColour);
    m_Window.m_Font.DrawLines(canvas, {10, 10, 350, 40}, m_sText, CDialogWindow::TextColour, false);
    SRect bar {10, 56, 350, 76};
    FillRect(canvas, bar, FieldColour);
    FrameRect(canvas, bar, ShadowColour);
    // A total of 0 leaves the bar empty and keeps the division below from failing.
    if (m_iTotal > 0)
    {
        // The position is capped at the total, so extra steps cannot draw past the bar. Inside its
        // border the bar is 336 pixels wide: step 50 of 200 fills 50 * 336 / 200 = 84.
        int filled = int(int64_t(std::min(m_iPosition, m_iTotal)) * (bar.Width() - 4) / m_iTotal);
        FillRect(canvas, {bar.m_iLeft + 2, bar.m_iTop + 2, bar.m_iLeft + 2 + filled, bar.m_iBottom - 2}, BarColour);
    }
    m_Window.Present();
}

bool CSplashWindow::Show(const std::string& text)
{
    m_sText = text;
    CSkinFont measure;
    measure.Open("Arial", CDialogWindow::DialogTextHeight);
    int width = 0, height = 0;
    measure.MeasureLines(text, width, height);
    // Short texts get a minimum size of 240 by 48, to which the frame and a margin of 4 on each
    // side are added.
    width = std::max(width, 240);
    height = std::max(height, 48);
    if (!m_Window.Open("Setup", width + 2 * CDialogWindow::FrameWidth + 8, height + 2 * CDialogWindow::FrameHeight + 8,
                       "SetupGUISplashClass"))
        return false;
    Repaint();
    return true;
}

void CSplashWindow::Repaint()
{
    // Makes a call before Show or after Close harmless, as there is then no window to present to.
    if (!IsOpen())
        return;
    CSkinImage& canvas = m_Window.m_Canvas;
    FillRect(canvas, canvas.Bounds(), CDialogWindow::FaceColour);
    int width = 0, height = 0;
    m_Window.m_Font.MeasureLines(m_sText, width, height);
    // Centres the text block vertically within margins of 4: a canvas 100 high and text 32 high
    // give 4 + (100 - 8 - 32) / 2 = 34 for the top. Text taller than the space starts at 4 instead
    // of above the canvas.
    SRect area {4, 4 + std::max(0, (canvas.m_iHeight - 8 - height) / 2), canvas.m_iWidth - 4, canvas.m_iHeight - 4};
    m_Window.m_Font.DrawLines(canvas, area, m_sText, CDialogWindow::TextColour, true);
    m_Window.Present();
}

void CSplashWindow::Close()
{
    m_Window.Close();
}
