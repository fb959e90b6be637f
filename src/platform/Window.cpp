#include "platform/Window.h"

#include <SDL.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int g_iVideoUsers = 0;
bool g_bGLLibraryLoaded = false;

// The widest and tallest window SDL makes; past it, it says only that the window is too large.
constexpr int MaxWindowSide = 16384;

// A connection of our own for asking GLX about configurations before any window exists (SDL
// chooses the window's visual from the GL attributes at creation). Opened on first use, closed
// with the driver library.
Display* g_pConfigDisplay = nullptr;
std::string g_sWindowSystemExtensions;

// Sanitized builds only. Mesa's driver keeps blocks it took once for the process (its processor
// and compiler set-up) in its own globals and is unloaded with the display that loaded it; from
// then on LeakSanitizer finds those blocks held by nothing and calls them the program's leaks,
// with an unloaded module for a stack that no suppression can name. Kept loaded, they stay held.
#if defined(__SANITIZE_ADDRESS__)
#define PINWHEEL_KEEP_GL_DRIVERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINWHEEL_KEEP_GL_DRIVERS 1
#endif
#endif

void KeepGLDriversLoaded()
{
#ifdef PINWHEEL_KEEP_GL_DRIVERS
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "_dri.so"))
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // the reference is never given back
            return 0;
        },
        nullptr);
#endif
}

Display* ConfigDisplay()
{
    if (!g_pConfigDisplay && g_bGLLibraryLoaded)
        RetryDisplayConnection([] { return (g_pConfigDisplay = XOpenDisplay(nullptr)) != nullptr; });
    return g_pConfigDisplay;
}

// A GLX entry of the driver library, null unless the video system runs on X11: when SDL cannot
// reach the X server it falls back to a driver that makes contexts through EGL, and there the
// library hands out a GL dispatch stub for any name, whose result means nothing.
template <class F> F GLXEntry(const char* name)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return nullptr;
    return reinterpret_cast<F>(GetGLProcAddress(name));
}

int BitsPerPixel(Uint32 format)
{
    return int(SDL_BITSPERPIXEL(format));
}
} // namespace

bool RetryDisplayConnection(const std::function<bool()>& attempt)
{
    for (int tried = 0;; ++tried)
    {
        if (attempt())
            return true;
        if (tried == 7)
            return false;
        SDL_Delay(Uint32(10) << tried);
    }
}

bool StartVideo()
{
    if (g_iVideoUsers == 0)
    {
        const bool displayNamed = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        const bool driverAsked = std::getenv("SDL_VIDEODRIVER") != nullptr;
        // Without a display the frames are drawn off-screen. Asked for at once, so that SDL does
        // not probe the window systems on the way (the Wayland library's probe prints "error:
        // XDG_RUNTIME_DIR is invalid or not set" where there is no session, and the console's
        // DRM driver could take a real screen); SDL's own order is the fallback.
        if (!displayNamed && !driverAsked)
        {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            const bool offscreen = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (offscreen)
            {
                ++g_iVideoUsers;
                return true;
            }
        }
        const bool started = RetryDisplayConnection([&] {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return false;
            const char* driver = SDL_GetCurrentVideoDriver();
            if (!displayNamed || driverAsked ||
                (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)))
                return true;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_SetError("the display %s cannot be reached", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
            return false;
        });
        if (!started)
            return false;
    }
    ++g_iVideoUsers;
    return true;
}

void StopVideo()
{
    if (g_iVideoUsers > 0 && --g_iVideoUsers == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool LoadGLLibrary(const char* path)
{
    if (g_bGLLibraryLoaded)
        return true;
    if (!StartVideo())
        return false;
    if (SDL_GL_LoadLibrary(path) != 0)
    {
        StopVideo();
        return false;
    }
    KeepGLDriversLoaded();
    g_bGLLibraryLoaded = true;
    return true;
}

void* GetGLProcAddress(const char* name)
{
    return g_bGLLibraryLoaded ? SDL_GL_GetProcAddress(name) : nullptr;
}

void UnloadGLLibrary()
{
    if (!g_bGLLibraryLoaded)
        return;
    if (g_pConfigDisplay)
    {
        XCloseDisplay(g_pConfigDisplay);
        g_pConfigDisplay = nullptr;
    }
    SDL_GL_UnloadLibrary();
    g_bGLLibraryLoaded = false;
    StopVideo();
}

std::vector<SPixelFormatDescription> DescribePixelFormats()
{
    std::vector<SPixelFormatDescription> formats;
    Display* display = ConfigDisplay();
    auto getConfigs = GLXEntry<decltype(&glXGetFBConfigs)>("glXGetFBConfigs");
    auto getAttribute = GLXEntry<decltype(&glXGetFBConfigAttrib)>("glXGetFBConfigAttrib");
    if (!display || !getConfigs || !getAttribute)
        return formats;

    int count = 0;
    GLXFBConfig* configs = getConfigs(display, DefaultScreen(display), &count);
    if (!configs)
        return formats;
    formats.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        auto attribute = [&](int name) {
            int value = 0;
            return getAttribute(display, configs[i], name, &value) == Success ? value : 0;
        };
        SPixelFormatDescription format;
        format.m_iRedBits = attribute(GLX_RED_SIZE);
        format.m_iGreenBits = attribute(GLX_GREEN_SIZE);
        format.m_iBlueBits = attribute(GLX_BLUE_SIZE);
        format.m_iAlphaBits = attribute(GLX_ALPHA_SIZE);
        format.m_iColorBits = format.m_iRedBits + format.m_iGreenBits + format.m_iBlueBits;
        format.m_iDepthBits = attribute(GLX_DEPTH_SIZE);
        format.m_iStencilBits = attribute(GLX_STENCIL_SIZE);
        format.m_bDoubleBuffer = attribute(GLX_DOUBLEBUFFER) != 0;
        format.m_bSupportOpenGL = attribute(GLX_X_RENDERABLE) && attribute(GLX_VISUAL_ID) &&
                                  (attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) &&
                                  (attribute(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT);
        format.m_bAccelerated = attribute(GLX_CONFIG_CAVEAT) == GLX_NONE;
        formats.push_back(format);
    }
    XFree(configs);
    return formats;
}

std::vector<SDisplayMode> ListDisplayModes()
{
    std::vector<SDisplayMode> modes;
    if (!StartVideo())
        return modes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i)
    {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            modes.push_back({mode.w, mode.h, BitsPerPixel(mode.format), mode.refresh_rate});
    }
    StopVideo();
    return modes;
}

bool GetCurrentDisplayMode(SDisplayMode& mode)
{
    if (!StartVideo())
        return false;
    SDL_DisplayMode current;
    bool found = SDL_GetCurrentDisplayMode(0, &current) == 0;
    if (found)
        mode = {current.w, current.h, BitsPerPixel(current.format), current.refresh_rate};
    StopVideo();
    return found;
}

const char* GetGLWindowSystemExtensions()
{
    // The connection of the current context (the window's own) when there is one: a second
    // connection's GLX state is made anew for the query, and under a loaded X server that road
    // has handed back a string that was not there.
    auto currentDisplay = GLXEntry<decltype(&glXGetCurrentDisplay)>("glXGetCurrentDisplay");
    Display* display = currentDisplay ? currentDisplay() : nullptr;
    if (!display)
        display = ConfigDisplay();
    auto query = GLXEntry<decltype(&glXQueryExtensionsString)>("glXQueryExtensionsString");
    const char* extensions = display && query ? query(display, DefaultScreen(display)) : nullptr;
    g_sWindowSystemExtensions = extensions ? extensions : "";
    return g_sWindowSystemExtensions.c_str();
}

const char* CWindow::LastError()
{
    return SDL_GetError();
}

bool CWindow::Create(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format)
{
    if (Open(title, width, height, fullScreen, format) && CreateContext())
        return true;
    Destroy();
    return false;
}

bool CWindow::Open(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format)
{
    Destroy();
    SDL_ClearError();
    // SDL would round a size of nothing up to a 1 x 1 window that no one can play in.
    if (width < 1 || height < 1)
    {
        SDL_SetError("a window needs a width and a height of at least 1");
        return false;
    }
    if (width > MaxWindowSide || height > MaxWindowSide)
    {
        SDL_SetError("a window can be at most %d x %d", MaxWindowSide, MaxWindowSide);
        return false;
    }
    if (!StartVideo())
        return false;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, format.m_iRedBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, format.m_iGreenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, format.m_iBlueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.m_iAlphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.m_iDepthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.m_iStencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.m_bDoubleBuffer ? 1 : 0);
    // The renderer is written against OpenGL 1.x with extensions: no profile, no version.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | (fullScreen ? SDL_WINDOW_FULLSCREEN : 0) | (m_bHidden ? SDL_WINDOW_HIDDEN : 0);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, flags);
    if (!window)
    {
        StopVideo();
        return false;
    }
    m_pWindow = window;
    return true;
}

bool CWindow::CreateContext()
{
    if (!m_pWindow)
        return false;
    DeleteContext();
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window*>(m_pWindow));
    if (!context)
        return false;
    KeepGLDriversLoaded();
    m_pContext = context;
    return true;
}

void CWindow::Destroy()
{
    if (!m_pWindow)
        return;
    DeleteContext();
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_pWindow));
    m_pWindow = nullptr;
    StopVideo();
}

void CWindow::DeleteContext()
{
    if (!m_pWindow || !m_pContext)
        return;
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pContext));
    m_pContext = nullptr;
}

void CWindow::LeaveFullScreen()
{
    if (IsFullScreen())
        SDL_SetWindowFullscreen(static_cast<SDL_Window*>(m_pWindow), 0);
}

bool CWindow::IsFullScreen() const
{
    return m_pWindow && (SDL_GetWindowFlags(static_cast<SDL_Window*>(m_pWindow)) & SDL_WINDOW_FULLSCREEN);
}

bool CWindow::MakeCurrent()
{
    return m_pWindow && m_pContext &&
           SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), static_cast<SDL_GLContext>(m_pContext)) == 0;
}

bool CWindow::IsCurrent() const
{
    return m_pContext && SDL_GL_GetCurrentContext() == m_pContext &&
           SDL_GL_GetCurrentWindow() == m_pWindow;
}

void CWindow::SwapBuffers()
{
    if (m_pWindow)
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_pWindow));
}

void CWindow::SetTitle(const char* title)
{
    if (m_pWindow)
        SDL_SetWindowTitle(static_cast<SDL_Window*>(m_pWindow), title);
}

void CWindow::GetSize(int& width, int& height) const
{
    width = height = 0;
    if (m_pWindow)
        SDL_GetWindowSize(static_cast<SDL_Window*>(m_pWindow), &width, &height);
}

bool CWindow::GetDisplayMode(SDisplayMode& mode) const
{
    if (!m_pWindow)
        return false;
    int index = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_pWindow));
    SDL_DisplayMode current;
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &current) != 0)
        return false;
    mode = {current.w, current.h, BitsPerPixel(current.format), current.refresh_rate};
    return true;
}

bool CWindow::GetGammaRamp(uint16_t* ramp) const
{
    return m_pWindow &&
           SDL_GetWindowGammaRamp(static_cast<SDL_Window*>(m_pWindow), ramp, ramp + 256, ramp + 512) == 0;
}

bool CWindow::SetGammaRamp(const uint16_t* ramp)
{
    return m_pWindow &&
           SDL_SetWindowGammaRamp(static_cast<SDL_Window*>(m_pWindow), ramp, ramp + 256, ramp + 512) == 0;
}
