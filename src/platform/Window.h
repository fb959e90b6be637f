#pragma once

#include <cstdint>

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

// One top-level window with a legacy (compatibility, no profile) OpenGL context.
class CWindow
{
public:
    CWindow() = default;
    ~CWindow() { Destroy(); }
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Opens the window and makes its context current. false (with the reason in LastError)
    // when the display or the context cannot be had.
    bool Create(const char* title, int width, int height, bool fullScreen, const SGLPixelFormat& format);
    void Destroy();
    bool IsOpen() const { return m_pWindow != nullptr; }

    bool MakeCurrent();
    void SwapBuffers();
    void SetTitle(const char* title);
    void GetSize(int& width, int& height) const;

    static const char* LastError();

private:
    void* m_pWindow = nullptr;   // SDL_Window
    void* m_pContext = nullptr;  // SDL_GLContext
};

// The OpenGL driver library, loaded at run time; entry points come from GetGLProcAddress.
// LoadGLLibrary(nullptr) loads the system's default library. Both need the video subsystem,
// which they start on first use.
bool LoadGLLibrary(const char* path);
void* GetGLProcAddress(const char* name);
void UnloadGLLibrary();

// Starts and stops the video subsystem, counted: the last Shutdown stops it.
bool StartVideo();
void StopVideo();
