#include "platform/Window.h"

#include <SDL.h>

namespace
{
int g_iVideoUsers = 0;
bool g_bGLLibraryLoaded = false;
} // namespace

bool StartVideo()
{
    if (g_iVideoUsers == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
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
    SDL_GL_UnloadLibrary();
    g_bGLLibraryLoaded = false;
    StopVideo();
}

const char* CWindow::LastError()
{
    return SDL_GetError();
}

bool CWindow::Create(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format)
{
    Destroy();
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

    Uint32 flags = SDL_WINDOW_OPENGL | (fullScreen ? SDL_WINDOW_FULLSCREEN : 0);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, flags);
    if (!window)
    {
        StopVideo();
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
    {
        SDL_DestroyWindow(window);
        StopVideo();
        return false;
    }
    m_pWindow = window;
    m_pContext = context;
    return true;
}

void CWindow::Destroy()
{
    if (!m_pWindow)
        return;
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pContext));
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_pWindow));
    m_pWindow = nullptr;
    m_pContext = nullptr;
    StopVideo();
}

bool CWindow::MakeCurrent()
{
    return m_pWindow &&
           SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_pWindow), static_cast<SDL_GLContext>(m_pContext)) == 0;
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
