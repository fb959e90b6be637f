/*
 * Opens and drives plain or shaped windows through SDL, and goes to Xlib where SDL has no call:
 * reading a window back, setting its class name and finding other programs' windows. Create makes
 * a hidden window and holds a StartVideo that Destroy gives back; SetShape, Present and Show then
 * size, fill and reveal it. Events pass from SDL's queue through Translate to PollWindowEvent and
 * WaitWindowEvent, and PushWindowEvent puts made-up ones into the same queue. Frames, bitmaps and
 * read-back pixels are all 32-bit values with red, green and blue in the low 24 bits.
 */
#include "platform/ShapedWindow.h"

#include "platform/Window.h"

#include <SDL.h>
#include <SDL_shape.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <cstring>

namespace
{

// Shared by all windows and by LoadBitmapFile. A success does not clear it, so it means something
// only straight after a failure that sets it.
std::string g_sLastError;
// The mouse that events put into the queue by PushWindowEvent come from.
constexpr Uint32 InjectedMouse = 0x50494E57u;

SDL_Window* Sdl(void* window)
{
    return static_cast<SDL_Window*>(window);
}

// Gives the Xlib connection and window behind an SDL window. False for a null window and under a
// video driver other than X11; the outputs are then left unset, so callers must test the result
// first.
bool X11Of(SDL_Window* window, Display*& display, ::Window& handle)
{
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the structure the caller was built with, so
    // it has to be filled in before the call.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    handle = info.info.x11.window;
    return true;
}

// Both Enter keys become one value, so the way back through SdlKeyOf gives the main Return key.
// Keys without a value of their own, letters among them, become Other; typed characters come
// separately as Text events.
EWindowKey KeyOf(SDL_Keycode key)
{
    switch (key)
    {
    case SDLK_ESCAPE: return EWindowKey::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return EWindowKey::Enter;
    case SDLK_SPACE: return EWindowKey::Space;
    case SDLK_TAB: return EWindowKey::Tab;
    case SDLK_BACKSPACE: return EWindowKey::Backspace;
    case SDLK_DELETE: return EWindowKey::Delete;
    case SDLK_LEFT: return EWindowKey::Left;
    case SDLK_RIGHT: return EWindowKey::Right;
    case SDLK_UP: return EWindowKey::Up;
    case SDLK_DOWN: return EWindowKey::Down;
    case SDLK_HOME: return EWindowKey::Home;
    case SDLK_END: return EWindowKey::End;
    case SDLK_PAGEUP: return EWindowKey::PageUp;
    case SDLK_PAGEDOWN: return EWindowKey::PageDown;
    default: return EWindowKey::Other;
    }
}

// The reverse of KeyOf, for injected keys. Other has no single key to stand for it and gives
// SDLK_UNKNOWN, which KeyOf turns into Other again.
SDL_Keycode SdlKeyOf(EWindowKey key)
{
    switch (key)
    {
    case EWindowKey::Escape: return SDLK_ESCAPE;
    case EWindowKey::Enter: return SDLK_RETURN;
    case EWindowKey::Space: return SDLK_SPACE;
    case EWindowKey::Tab: return SDLK_TAB;
    case EWindowKey::Backspace: return SDLK_BACKSPACE;
    case EWindowKey::Delete: return SDLK_DELETE;
    case EWindowKey::Left: return SDLK_LEFT;
    case EWindowKey::Right: return SDLK_RIGHT;
    case EWindowKey::Up: return SDLK_UP;
    case EWindowKey::Down: return SDLK_DOWN;
    case EWindowKey::Home: return SDLK_HOME;
    case EWindowKey::End: return SDLK_END;
    case EWindowKey::PageUp: return SDLK_PAGEUP;
    case EWindowKey::PageDown: return SDLK_PAGEDOWN;
    case EWindowKey::Other: break;
    }
    return SDLK_UNKNOWN;
}

// Turns an SDL event into ours; false for events the installer's windows do not use.
bool Translate(const SDL_Event& in, SWindowEvent& out)
{
    // Cleared before the kind is known, so the caller's event is overwritten even when the result
    // is false, and fields a kind does not use keep their defaults.
    out = SWindowEvent {};
    switch (in.type)
    {
    case SDL_MOUSEMOTION:
        out.m_eKind = SWindowEvent::EKind::MouseMove;
        out.m_uWindow = in.motion.windowID;
        out.m_iX = in.motion.x;
        out.m_iY = in.motion.y;
        out.m_bInjected = in.motion.which == InjectedMouse;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Only the left button is passed on, which is why ButtonDown and ButtonUp carry no button
        // number.
        if (in.button.button != SDL_BUTTON_LEFT)
            return false;
        out.m_eKind = in.type == SDL_MOUSEBUTTONDOWN ? SWindowEvent::EKind::ButtonDown : SWindowEvent::EKind::ButtonUp;
        out.m_uWindow = in.button.windowID;
        out.m_iX = in.button.x;
        out.m_iY = in.button.y;
        out.m_bInjected = in.button.which == InjectedMouse;
        return true;
    case SDL_MOUSEWHEEL:
        out.m_eKind = SWindowEvent::EKind::Wheel;
        out.m_uWindow = in.wheel.windowID;
        out.m_iWheel = in.wheel.y;
        return true;
    case SDL_KEYDOWN:
        out.m_eKind = SWindowEvent::EKind::Key;
        out.m_uWindow = in.key.windowID;
        out.m_eKey = KeyOf(in.key.keysym.sym);
        out.m_bShift = (in.key.keysym.mod & KMOD_SHIFT) != 0;
        return true;
    case SDL_TEXTINPUT:
        out.m_eKind = SWindowEvent::EKind::Text;
        out.m_uWindow = in.text.windowID;
        out.m_sText = in.text.text;
        return true;
    // SDL_QUIT concerns the whole program and names no window, so m_uWindow keeps its default
    // here, unlike the Close of a single window below.
    case SDL_QUIT:
        out.m_eKind = SWindowEvent::EKind::Close;
        return true;
    case SDL_WINDOWEVENT:
        out.m_uWindow = in.window.windowID;
        // Being uncovered, restored or shown all come out as Repaint, since each can leave the
        // window needing its frame presented again. Other window events, such as moves and focus
        // changes, are dropped.
        if (in.window.event == SDL_WINDOWEVENT_CLOSE)
            out.m_eKind = SWindowEvent::EKind::Close;
        else if (in.window.event == SDL_WINDOWEVENT_EXPOSED || in.window.event == SDL_WINDOWEVENT_RESTORED ||
                 in.window.event == SDL_WINDOWEVENT_SHOWN)
            out.m_eKind = SWindowEvent::EKind::Repaint;
        else
            return false;
        return true;
    default:
        return false;
    }
}

// Makes each cursor at its first use and keeps it for later calls. The enum's value is the index,
// so a fourth cursor needs a larger array and a case below. A cursor that could not be made stays
// null and is tried again at the next call.
SDL_Cursor* SystemCursor(ESystemCursor cursor)
{
    static SDL_Cursor* cursors[3] = {};
    int index = int(cursor);
    if (!cursors[index])
    {
        SDL_SystemCursor id = cursor == ESystemCursor::Move   ? SDL_SYSTEM_CURSOR_SIZEALL
                              : cursor == ESystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                              : SDL_SYSTEM_CURSOR_ARROW;
        cursors[index] = SDL_CreateSystemCursor(id);
    }
    return cursors[index];
}

// Takes one colour channel out of a pixel and stretches it to 0..255, whatever its width. With the
// mask 0xF800 the shift is 11 and the maximum 31, so a channel value of 16 gives 16 * 255 / 31 =
// 131, and 31 gives 255.
uint32_t FromMasked(unsigned long pixel, unsigned long mask)
{
    // An empty mask has no lowest set bit, so the search for the shift below would not end at one.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long maximum = mask >> shift;
    return uint32_t(value * 255 / maximum);
}

// The window's WM_NAME as UTF-8, or "" when it has none or cannot be converted. Only the first
// string of the property counts.
std::string TitleOf(Display* display, ::Window window)
{
    XTextProperty property;
    std::string title;
    if (!XGetWMName(display, window, &property) || !property.value)
        return title;
    char** list = nullptr;
    int count = 0;
    // A result above Success counts characters that could not be converted; the list is still
    // filled in then, so only negative results are failures.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list && count > 0 && list[0])
        title = list[0];
    if (list)
        XFreeStringList(list);
    XFree(property.value);
    return title;
}

// An empty title or class name is not compared; those given must both match exactly, case
// included. With both empty every window would match, which FindTopLevelWindow rules out
// beforehand.
bool Matches(Display* display, ::Window window, const std::string& title, const std::string& className)
{
    if (!className.empty())
    {
        XClassHint hint {};
        if (!XGetClassHint(display, window, &hint))
            return false;
        // A window has a class and an instance name, and either may match. Both strings were
        // allocated by Xlib, so they are compared before being freed, and freed whether they match
        // or not.
        bool same = (hint.res_class && className == hint.res_class) || (hint.res_name && className == hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        if (hint.res_name)
            XFree(hint.res_name);
        if (!same)
            return false;
    }
    return title.empty() || TitleOf(display, window) == title;
}

// Other programs' windows can go while they are walked; Xlib's own handler would end this
// program over the error about one that has gone.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Top-level windows are children of the root, or one level further down inside a window
// manager's frames.
::Window FindBelow(Display* display, ::Window parent, const std::string& title, const std::string& className, int depth)
{
    ::Window root, parentOut, *children = nullptr;
    unsigned count = 0;
    // Fails when the parent has gone since it was listed; the search then goes on with its
    // siblings.
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    ::Window found = 0;
    // The whole level is tested before any child is entered, so a match here wins over one deeper
    // down. XQueryTree lists children from the bottom of the stack up, so among several matches
    // the lowest is found.
    for (unsigned i = 0; i < count && !found; ++i)
        if (Matches(display, children[i], title, className))
            found = children[i];
    // FindTopLevelWindow starts with depth 1: the root's children, then theirs with depth 0, where
    // this loop does not run.
    for (unsigned i = 0; i < count && !found && depth > 0; ++i)
        found = FindBelow(display, children[i], title, className, depth - 1);
    if (children)
        XFree(children);
    return found;
}

} // namespace

// Replaces any window the object already has. The new one stays hidden until Show, so its shape
// and first frame can be set before it is seen.
bool CShapedWindow::Create(const char* title, const char* className, int width, int height, bool shaped)
{
    Destroy();
    if (!StartVideo())
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    // The frame goes to the window system as it is: a renderer behind the window's surface would
    // make SDL re-create the window, losing its shape and place.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Zero beforehand because GetDesktopSize leaves them alone when it fails; the window then goes
    // to the top left corner. On a desktop 1920 wide, a window 640 wide gets x = (1920 - 640) / 2
    // = 640. One larger than the desktop gets 0, as a negative place would wrap in the unsigned
    // arguments below.
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopSize(desktopWidth, desktopHeight);
    int x = desktopWidth > width ? (desktopWidth - width) / 2 : 0;
    int y = desktopHeight > height ? (desktopHeight - height) / 2 : 0;
    SDL_Window* window = shaped ? SDL_CreateShapedWindow(title, unsigned(x), unsigned(y), unsigned(width),
                                                         unsigned(height), SDL_WINDOW_HIDDEN)
                                : SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!window)
    {
        // The message is copied before StopVideo, which may change SDL's error. StopVideo balances
        // the StartVideo above, as there is no window for Destroy to do it with.
        g_sLastError = SDL_GetError();
        StopVideo();
        return false;
    }
    m_pWindow = window;
    m_uId = SDL_GetWindowID(window);
    m_bShaped = shaped;
    m_bShapeSet = false;

    Display* display;
    ::Window handle;
    if (X11Of(window, display, handle))
    {
        if (className && *className)
        {
            // XClassHint wants writable strings, hence the copy. Class and instance get the same
            // name, so FindTopLevelWindow finds the window by it either way.
            std::string name = className;
            XClassHint hint {name.data(), name.data()};
            XSetClassHint(display, handle, &hint);
        }
        // The window keeps its pixels off the screen as well (the server still shows them), so
        // that what it shows can be read back whole while other windows lie over it.
        int event, error;
        if (XCompositeQueryExtension(display, &event, &error))
            XCompositeRedirectWindow(display, handle, CompositeRedirectAutomatic);
        XFlush(display);
    }
    return true;
}

// StopVideo is called only when there was a window, so a repeated call, or the one at the start of
// Create, does not give back more than Create took.
void CShapedWindow::Destroy()
{
    if (!m_pWindow)
        return;
    SDL_DestroyWindow(Sdl(m_pWindow));
    m_pWindow = nullptr;
    m_uId = 0;
    StopVideo();
}

// The mask holds one byte per pixel, row by row, nonzero for inside. The window is resized first
// because SDL takes a shape only of the window's own size. For a window created without a shape
// only the size is used.
bool CShapedWindow::SetShape(const std::vector<uint8_t>& mask, int width, int height)
{
    if (!m_pWindow || width <= 0 || height <= 0)
        return false;
    Resize(width, height);
    if (!m_bShaped)
        return true;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    // A mask of any other size, an empty one included, stands for the whole rectangle; testing
    // this first also keeps the loop from reading past the mask's end.
    bool whole = mask.size() != size_t(width) * size_t(height);
    for (int row = 0; row < height; ++row)
    {
        auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + row * surface->pitch);
        for (int column = 0; column < width; ++column)
            line[column] = whole || mask[size_t(row) * size_t(width) + size_t(column)] ? 0xFFFFFFFFu : 0xFF000000u;
    }
    // Pixels of the key colour are cut away: black is outside, the white written above inside.
    SDL_WindowShapeMode mode;
    mode.mode = ShapeModeColorKey;
    mode.parameters.colorKey = SDL_Color {0, 0, 0, 255};
    int result = SDL_SetWindowShape(Sdl(m_pWindow), surface, &mode);
    SDL_FreeSurface(surface);
    if (result != 0)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    // The first shape moves the window in from where SDL parks new shaped windows.
    if (!m_bShapeSet)
        Centre();
    // Later shapes then leave the window where the user has dragged it.
    m_bShapeSet = true;
    return true;
}

void CShapedWindow::Resize(int width, int height)
{
    if (!m_pWindow)
        return;
    int oldWidth, oldHeight;
    SDL_GetWindowSize(Sdl(m_pWindow), &oldWidth, &oldHeight);
    if (oldWidth != width || oldHeight != height)
        SDL_SetWindowSize(Sdl(m_pWindow), width, height);
}

// Same placing as in Create, but from the window's present size, which SetShape may have changed.
void CShapedWindow::Centre()
{
    if (!m_pWindow)
        return;
    int width, height, desktopWidth = 0, desktopHeight = 0;
    SDL_GetWindowSize(Sdl(m_pWindow), &width, &height);
    GetDesktopSize(desktopWidth, desktopHeight);
    int x = desktopWidth > width ? (desktopWidth - width) / 2 : 0;
    int y = desktopHeight > height ? (desktopHeight - height) / 2 : 0;
    SDL_SetWindowPosition(Sdl(m_pWindow), x, y);
}

void CShapedWindow::SetTitle(const char* title)
{
    if (m_pWindow)
        SDL_SetWindowTitle(Sdl(m_pWindow), title ? title : "");
}

// SDL asks this for a point in the window; where the stored function says true, the window system
// drags the window by it. With no function, nothing is draggable.
int CShapedWindow::HitTestThunk(void* window, const void* point, void* data)
{
    (void)window;
    auto* self = static_cast<CShapedWindow*>(data);
    auto* at = static_cast<const SDL_Point*>(point);
    return self->m_fnDraggable && self->m_fnDraggable(at->x, at->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

// The function is stored even without a window, but SDL is told of it only here, so this has to be
// called after Create. An empty function takes the hit test off again.
void CShapedWindow::SetHitTest(std::function<bool(int, int)> draggable)
{
    m_fnDraggable = std::move(draggable);
    if (!m_pWindow)
        return;
    auto thunk = [](SDL_Window* window, const SDL_Point* point, void* data) {
        return SDL_HitTestResult(HitTestThunk(window, point, data));
    };
    // SDL keeps this pointer, so the object has to stay at its address while the window uses the
    // hit test. The plus sign turns the lambda into a plain function pointer, which the
    // conditional needs beside nullptr.
    SDL_SetWindowHitTest(Sdl(m_pWindow), m_fnDraggable ? +thunk : nullptr, this);
}

void CShapedWindow::SetCursor(ESystemCursor cursor)
{
    if (SDL_Cursor* handle = SystemCursor(cursor))
        SDL_SetCursor(handle);
}

bool CShapedWindow::Present(const uint32_t* pixels, int width, int height)
{
    if (!m_pWindow)
        return false;
    // Asked for at every frame, because a change of the window's size makes the earlier surface
    // invalid.
    SDL_Surface* surface = SDL_GetWindowSurface(Sdl(m_pWindow));
    if (!surface)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    // A frame and a window of different sizes share their top left part; the rest of a larger
    // frame is cut off. The source row length stays width * 4 even when fewer columns are copied.
    int copyWidth = std::min(width, surface->w), copyHeight = std::min(height, surface->h);
    if (copyWidth > 0 && copyHeight > 0 &&
        SDL_ConvertPixels(copyWidth, copyHeight, SDL_PIXELFORMAT_RGB888, pixels, width * 4, surface->format->format,
                          surface->pixels, surface->pitch) != 0)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    return SDL_UpdateWindowSurface(Sdl(m_pWindow)) == 0;
}

void CShapedWindow::Show()
{
    if (m_pWindow)
        SDL_ShowWindow(Sdl(m_pWindow));
}

void CShapedWindow::Hide()
{
    if (m_pWindow)
        SDL_HideWindow(Sdl(m_pWindow));
}

void CShapedWindow::Minimise()
{
    if (m_pWindow)
        SDL_MinimizeWindow(Sdl(m_pWindow));
}

void CShapedWindow::Restore()
{
    if (m_pWindow)
        SDL_RestoreWindow(Sdl(m_pWindow));
}

void CShapedWindow::Raise()
{
    if (m_pWindow)
        SDL_RaiseWindow(Sdl(m_pWindow));
}

// SDL updates this flag as it handles events, so the answer follows the window only while events
// are being polled.
bool CShapedWindow::IsMinimised() const
{
    return m_pWindow && (SDL_GetWindowFlags(Sdl(m_pWindow)) & SDL_WINDOW_MINIMIZED) != 0;
}

// Reads the window's content from the X server as 0x00RRGGBB, with OutsideShape wherever the shape
// leaves a pixel out. On false the outputs are unchanged.
bool CShapedWindow::ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) const
{
    Display* display;
    ::Window handle;
    if (!X11Of(Sdl(m_pWindow), display, handle))
        return false;
    // Waits until the server has handled all requests sent so far, so that a frame just presented
    // is in what is read.
    XSync(display, False);
    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable is an X error, not a null result, so a hidden or
    // minimised one is refused here.
    if (!XGetWindowAttributes(display, handle, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, handle, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    width = attributes.width;
    height = attributes.height;
    pixels.assign(size_t(width) * size_t(height), OutsideShape);
    // Only what lies inside the window's shape is the window's.
    std::vector<uint8_t> inside(pixels.size(), 0);
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, handle, ShapeBounding, &count, &ordering);
    // The rectangles may reach past the window's edges, so each is clipped to the image before it
    // is marked. One at x = -5 with width 20 marks columns 0 to 14.
    for (int i = 0; i < count; ++i)
        for (int row = std::max(0, int(rectangles[i].y)); row < std::min(height, rectangles[i].y + rectangles[i].height); ++row)
            for (int column = std::max(0, int(rectangles[i].x)); column < std::min(width, rectangles[i].x + rectangles[i].width);
                 ++column)
                inside[size_t(row) * size_t(width) + size_t(column)] = 1;
    if (rectangles)
        XFree(rectangles);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            size_t index = size_t(row) * size_t(width) + size_t(column);
            if (!inside[index])
                continue;
            unsigned long pixel = XGetPixel(image, column, row);
            // The image has the screen's own pixel layout, so each channel is taken out by the
            // image's masks and put at its fixed place.
            pixels[index] = FromMasked(pixel, image->red_mask) << 16 | FromMasked(pixel, image->green_mask) << 8 |
                            FromMasked(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

// The pointer is into the shared string and holds only until the next failure replaces that
// string; copy the text to keep it.
const char* CShapedWindow::LastError()
{
    return g_sLastError.c_str();
}

// Takes events off the queue until one translates; those the windows do not use are dropped on the
// way. False means the queue is empty.
bool PollWindowEvent(SWindowEvent& event)
{
    SDL_Event in;
    while (SDL_PollEvent(&in))
        if (Translate(in, event))
            return true;
    return false;
}

// Waits only when nothing usable is queued, and only once. If the event that ends the wait is not
// one of ours, the queue is looked through again and the result may be false before timeoutMs has
// passed.
bool WaitWindowEvent(SWindowEvent& event, int timeoutMs)
{
    if (PollWindowEvent(event))
        return true;
    SDL_Event in;
    if (SDL_WaitEventTimeout(&in, timeoutMs) && Translate(in, event))
        return true;
    return PollWindowEvent(event);
}

// Puts an event into SDL's queue, where PollWindowEvent later finds it like a real one. Mouse
// moves and buttons carry InjectedMouse, which Translate reports as m_bInjected. Nothing is
// refused, and so is an event SDL filters out or cannot queue.
bool PushWindowEvent(const SWindowEvent& event)
{
    SDL_Event out;
    // Fields not set below are then zero, and the text copied further down always ends in a zero
    // byte.
    std::memset(&out, 0, sizeof(out));
    switch (event.m_eKind)
    {
    case SWindowEvent::EKind::MouseMove:
        out.type = SDL_MOUSEMOTION;
        out.motion.windowID = event.m_uWindow;
        out.motion.which = InjectedMouse;
        out.motion.x = event.m_iX;
        out.motion.y = event.m_iY;
        break;
    case SWindowEvent::EKind::ButtonDown:
    case SWindowEvent::EKind::ButtonUp:
        out.type = event.m_eKind == SWindowEvent::EKind::ButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        out.button.windowID = event.m_uWindow;
        out.button.which = InjectedMouse;
        out.button.button = SDL_BUTTON_LEFT;
        out.button.state = event.m_eKind == SWindowEvent::EKind::ButtonDown ? SDL_PRESSED : SDL_RELEASED;
        out.button.clicks = 1;
        out.button.x = event.m_iX;
        out.button.y = event.m_iY;
        break;
    case SWindowEvent::EKind::Wheel:
        out.type = SDL_MOUSEWHEEL;
        out.wheel.windowID = event.m_uWindow;
        out.wheel.y = event.m_iWheel;
        break;
    case SWindowEvent::EKind::Key:
        out.type = SDL_KEYDOWN;
        out.key.windowID = event.m_uWindow;
        out.key.state = SDL_PRESSED;
        out.key.keysym.sym = SdlKeyOf(event.m_eKey);
        out.key.keysym.scancode = SDL_GetScancodeFromKey(out.key.keysym.sym);
        out.key.keysym.mod = event.m_bShift ? KMOD_LSHIFT : KMOD_NONE;
        break;
    case SWindowEvent::EKind::Text:
        out.type = SDL_TEXTINPUT;
        out.text.windowID = event.m_uWindow;
        // Text longer than SDL's fixed field is cut off, leaving the last byte as the terminator.
        std::strncpy(out.text.text, event.m_sText.c_str(), sizeof(out.text.text) - 1);
        break;
    case SWindowEvent::EKind::Close:
        // Sent as a window event and not as SDL_QUIT, so that the window's number survives the way
        // through the queue.
        out.type = SDL_WINDOWEVENT;
        out.window.windowID = event.m_uWindow;
        out.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    case SWindowEvent::EKind::Repaint:
        out.type = SDL_WINDOWEVENT;
        out.window.windowID = event.m_uWindow;
        out.window.event = SDL_WINDOWEVENT_EXPOSED;
        break;
    case SWindowEvent::EKind::Nothing:
        return false;
    }
    return SDL_PushEvent(&out) == 1;
}

// Size of the first display. It starts and stops video itself, so it works before any window
// exists. On false width and height are untouched, which Create and Centre rely on.
bool GetDesktopSize(int& width, int& height)
{
    if (!StartVideo())
        return false;
    SDL_DisplayMode mode;
    bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
    if (ok)
    {
        width = mode.w;
        height = mode.h;
    }
    StopVideo();
    return ok;
}

// Reads a BMP file of any depth SDL knows into rows without gaps, top row first. On false the
// outputs are unchanged.
bool LoadBitmapFile(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height)
{
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    if (!surface)
    {
        g_sLastError = SDL_GetError();
        return false;
    }
    width = surface->w;
    height = surface->h;
    pixels.resize(size_t(width) * size_t(height));
    // Copied row by row because a surface's rows may be longer than width * 4 bytes.
    for (int row = 0; row < height; ++row)
        std::memcpy(&pixels[size_t(row) * size_t(width)],
                    static_cast<uint8_t*>(surface->pixels) + row * surface->pitch, size_t(width) * 4);
    // The top byte means nothing in this format and could hold anything; clearing it lets pixels
    // be compared as whole numbers.
    for (uint32_t& pixel : pixels)
        pixel &= 0x00FFFFFFu;
    SDL_FreeSurface(surface);
    return true;
}

// Looks for a window by title, class name or both, over a connection of its own, so no SDL window
// is needed. The result says whether one was found, not whether raising it worked.
bool FindTopLevelWindow(const std::string& title, const std::string& className, bool raise)
{
    if (title.empty() && className.empty())
        return false;
    // A connection refused for a moment must not read as "no such window".
    Display* display = nullptr;
    if (!RetryDisplayConnection([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }))
        return false;
    // Xlib has one error handler for the whole process, so the previous one is kept and put back
    // at the end.
    const XErrorHandler previousHandler = XSetErrorHandler(IgnoreXError);
    ::Window root = DefaultRootWindow(display);
    ::Window found = FindBelow(display, root, title, className, 1);
    if (found && raise)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        // Asks the window manager to activate the window. The message goes to the root with the
        // substructure masks, which is how a window manager receives it; the 1 in the data marks
        // the request as an ordinary application's. XMapRaised then asks for the window to be
        // shown on top as well, which also works without a window manager.
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XMapRaised(display, found);
        XFlush(display);
    }
    // Closing waits for the server, so every error of the walk is in before the handler goes.
    XCloseDisplay(display);
    XSetErrorHandler(previousHandler);
    return found != 0;
}
