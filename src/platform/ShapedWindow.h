#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Windows of the installer: a top-level window drawn from a pixel buffer the caller composes,
// optionally given a shape (the window exists only where the mask is set: X11 SHAPE) and a hit
// test that says which points drag the window. Pixels everywhere are 0x00RRGGBB.
enum class EWindowKey
{
    Other,
    Escape,
    Enter,
    Space,
    Tab,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
};

struct SWindowEvent
{
    enum class EKind
    {
        Nothing,
        MouseMove,
        ButtonDown,  // left button
        ButtonUp,
        Wheel,
        Key,
        Text,  // typed text, UTF-8
        Close,
        Repaint,
    };
    EKind m_eKind = EKind::Nothing;
    uint32_t m_uWindow = 0;
    int m_iX = 0;
    int m_iY = 0;
    int m_iWheel = 0;  // lines, up positive
    EWindowKey m_eKey = EWindowKey::Other;
    bool m_bShift = false;
    // Put into the queue by PushWindowEvent rather than made by the user (mouse events only).
    bool m_bInjected = false;
    std::string m_sText;
};

enum class ESystemCursor
{
    Move,
    Arrow,
    Wait,
};

class CShapedWindow
{
public:
    CShapedWindow() = default;
    ~CShapedWindow() { Destroy(); }
    CShapedWindow(const CShapedWindow&) = delete;
    CShapedWindow& operator=(const CShapedWindow&) = delete;

    // A hidden window centred on the screen. A shaped window has no frame and takes its shape from
    // SetShape (the whole rectangle until then); a plain one is an ordinary framed window.
    // className becomes the window's class (WM_CLASS), by which FindTopLevelWindow finds it.
    bool Create(const char* title, const char* className, int width, int height, bool shaped);
    void Destroy();
    bool IsOpen() const { return m_pWindow != nullptr; }
    uint32_t Id() const { return m_uId; }

    // mask holds width x height bytes, non-zero where the window is; an empty mask is the whole
    // rectangle. The window takes the mask's size.
    bool SetShape(const std::vector<uint8_t>& mask, int width, int height);
    void Resize(int width, int height);
    void Centre();
    void SetTitle(const char* title);
    // draggable(x, y): true where a press moves the window.
    void SetHitTest(std::function<bool(int, int)> draggable);
    void SetCursor(ESystemCursor cursor);

    // Shows the frame (width x height pixels, the window's size).
    bool Present(const uint32_t* pixels, int width, int height);
    void Show();
    void Hide();
    void Minimise();
    void Restore();
    void Raise();
    bool IsMinimised() const;

    // The window's pixels as the display server holds them, also where other windows cover it;
    // OutsideShape where the window's shape leaves the rectangle.
    static constexpr uint32_t OutsideShape = 0xFF000000u;
    bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) const;

    static const char* LastError();

private:
    static int HitTestThunk(void* window, const void* point, void* data);

    void* m_pWindow = nullptr;  // SDL_Window
    uint32_t m_uId = 0;
    bool m_bShaped = false;
    bool m_bShapeSet = false;
    std::function<bool(int, int)> m_fnDraggable;
};

// The next event of any installer window (false when the queue is empty); WaitWindowEvent waits
// up to timeoutMs for one.
bool PollWindowEvent(SWindowEvent& event);
bool WaitWindowEvent(SWindowEvent& event, int timeoutMs);
// Puts an event into the queue as if the user had made it (tests script windows through this).
bool PushWindowEvent(const SWindowEvent& event);

// The desktop's size; false without a display.
bool GetDesktopSize(int& width, int& height);
// A Windows bitmap file (.bmp) as 0x00RRGGBB pixels, rows from the top.
bool LoadBitmapFile(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);

// A top-level window of the desktop with that title and class (either may be empty: it then
// matches any); with raise it is activated and brought to the front. False without a display.
bool FindTopLevelWindow(const std::string& title, const std::string& className, bool raise);
