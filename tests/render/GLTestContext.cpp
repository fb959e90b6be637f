/*
 * Opens a window for a rendering test and reads back what was drawn in it. ADD_FAILURE records a
 * failure without ending the test, so after an early return from the constructor the caller must
 * see IsReady() false and stop. The readers work on whatever context is current.
 */
#include "GLTestContext.h"

#include "render/GLCalls.h"
#include "render/Render.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

CGLTestContext::CGLTestContext(int width, int height)
{
    if (!HaveDisplay())
    {
        ADD_FAILURE() << "needs a display; the test command runs under Xvfb";
        return;
    }
    int loaded = LoadOpenGLLibrary("OpenGL32.dll");
    if (loaded == 2)
    {
        ADD_FAILURE() << "driver library: " << CWindow::LastError();
        return;
    }
    if (!m_Window.Create("render test", width, height, false, SGLPixelFormat {}))
    {
        ADD_FAILURE() << "window: " << CWindow::LastError();
        return;
    }
    SetupExtensions();
    m_bReady = true;
}

CGLTestContext::~CGLTestContext()
{
    m_Window.Destroy();
}

void ReadPixelRGB(int x, int y, unsigned char rgb[3])
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

std::vector<uint8_t> ReadFrameRGB(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // GL's default pads rows to 4 bytes: at width 3 it would write 12 bytes for the 9 reserved.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
