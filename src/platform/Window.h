#pragma once

#include <functional>

#include <cstdint>
#include <vector>

// The pixel format asked of the display; the context gets the closest the display offers.
struct SGLPixelFormat
{
    int m_iRedBits = 8;
    int m_iGreenBits = 8;
    int m_iBlueBits = 8;
    int m_iAlphaBits = 0;
    int m_iDepthBits = 24;
    int m_iStencilBits = 0;
    bool m_bDoubleBuffer = true;
};

// One OpenGL frame-buffer configuration the display offers, described the way the renderer
// scores pixel formats. Colour bits are red + green + blue.
struct SPixelFormatDescription
{
    int m_iColorBits = 0;
    int m_iRedBits = 0;
    int m_iGreenBits = 0;
    int m_iBlueBits = 0;
    int m_iAlphaBits = 0;
    int m_iDepthBits = 0;
    int m_iStencilBits = 0;
    bool m_bDoubleBuffer = false;
    bool m_bSupportOpenGL = false;  // RGBA, renderable into an ordinary window
    bool m_bAccelerated = false;    // no caveat (not a slow or non-conformant config)
};

// The display's GL configurations in its own order (entry 0 is format 1). Empty when the
// display lists none (no GLX, or the driver library is not loaded).
std::vector<SPixelFormatDescription> DescribePixelFormats();

// One screen mode of the primary display.
struct SDisplayMode
{
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iBitsPerPixel = 0;   // 15, 16, 24 or 32 as the mode's pixel format counts them
    int m_iRefreshRate = 0;    // Hz, 0 when unknown
};

// Every mode of the primary display in the order the display lists them.
std::vector<SDisplayMode> ListDisplayModes();
// The mode the primary display has now (the desktop's, or a full-screen window's); false
// without a display.
bool GetCurrentDisplayMode(SDisplayMode& mode);

// The window-system side of the GL extension list (GLX on X11); "" when there is none.
const char* GetGLWindowSystemExtensions();

// Entries of a gamma ramp: red, green and blue, 256 each.
constexpr int GammaRampSize = 3 * 256;

// One top-level window with a legacy (compatibility, no profile) OpenGL context.
class CWindow
{
public:
    CWindow() = default;
    ~CWindow() { Destroy(); }
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Open, then CreateContext: false (with the reason in LastError) when the display or the
    // context cannot be had, and nothing is left open.
    bool Create(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format);
    // Opens the window for OpenGL in the pixel format asked (the display picks the closest
    // configuration). Full screen takes the display mode closest to the size. A hidden window
    // (SetHidden before Open) is never shown: an editing host's in tests.
    bool Open(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format);
    // A legacy (compatibility, no profile) context on the open window, made current.
    bool CreateContext();
    void Destroy();
    bool IsOpen() const { return m_pWindow != nullptr; }
    void SetHidden(bool hidden) { m_bHidden = hidden; }

    // Drops the GL context; the window stays until Destroy.
    void DeleteContext();
    // Back to a window on the desktop's own mode.
    void LeaveFullScreen();
    bool IsFullScreen() const;
    bool HasContext() const { return m_pContext != nullptr; }

    bool MakeCurrent();
    bool IsCurrent() const;
    void SwapBuffers();
    void SetTitle(const char* title);
    void GetSize(int& width, int& height) const;
    // The mode of the display the window is on.
    bool GetDisplayMode(SDisplayMode& mode) const;

    // The display's gamma ramp through this window (GammaRampSize entries); false when the
    // display refuses.
    bool GetGammaRamp(uint16_t* ramp) const;
    bool SetGammaRamp(const uint16_t* ramp);

    static const char* LastError();

private:
    void* m_pWindow = nullptr;   // SDL_Window
    void* m_pContext = nullptr;  // SDL_GLContext
    bool m_bHidden = false;
};

// The OpenGL driver library, loaded at run time; entry points come from GetGLProcAddress.
// LoadGLLibrary(nullptr) loads the system's default library. Both need the video subsystem,
// which they start on first use.
bool LoadGLLibrary(const char* path);
void* GetGLProcAddress(const char* name);
void UnloadGLLibrary();

// Starts and stops the video subsystem, counted: the last Shutdown stops it. While a display is
// named (DISPLAY or WAYLAND_DISPLAY) and no video driver is asked for (SDL_VIDEODRIVER), the
// start fails unless it reaches that display, where SDL would fall back to its off-screen driver,
// whose windows nobody sees.
bool StartVideo();
void StopVideo();

// Runs attempt until it answers true, at most eight times over about a second: a display server
// on a loaded machine now and then refuses a connection for a moment. False when every try failed.
bool RetryDisplayConnection(const std::function<bool()>& attempt);
