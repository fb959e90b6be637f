#include "platform/DesktopMode.h"
#include "platform/Window.h"

#include "TestSupport.h"

#if defined(PINWHEEL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Proves the headless display path: a window with a legacy OpenGL context under Xvfb, cleared
// to a colour that is read back from the frame.
TEST(DisplaySmokeTest, ClearsAWindowAndReadsThePixelBack)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    ASSERT_TRUE(LoadGLLibrary(nullptr)) << CWindow::LastError();

    CWindow window;
    ASSERT_TRUE(window.Create("smoke", 64, 48, false, SGLPixelFormat {})) << CWindow::LastError();

    using ClearColorFn = void (*)(GLclampf, GLclampf, GLclampf, GLclampf);
    using ClearFn = void (*)(GLbitfield);
    using ReadPixelsFn = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    using GetStringFn = const GLubyte* (*)(GLenum);
    auto clearColor = reinterpret_cast<ClearColorFn>(GetGLProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(GetGLProcAddress("glClear"));
    auto readPixels = reinterpret_cast<ReadPixelsFn>(GetGLProcAddress("glReadPixels"));
    auto getString = reinterpret_cast<GetStringFn>(GetGLProcAddress("glGetString"));
    ASSERT_TRUE(clearColor && clear && readPixels && getString);

    const char* version = reinterpret_cast<const char*>(getString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    RecordProperty("GL_VERSION", version);

    clearColor(1.0f, 0.5f, 0.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    readPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);

    int width, height;
    window.GetSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    window.Destroy();
    UnloadGLLibrary();
}

// A display that is named but cannot be reached opens no window: SDL's fall-back, its off-screen
// driver, made windows no one could see (an installer's dialogs, a game) whenever a loaded X
// server turned a connection away. A size of nothing opens none either.
TEST(DisplaySmokeTest, AWindowOpensOnTheNamedDisplayOrNotAtAll)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    setenv("DISPLAY", ":4242", 1);
    unsetenv("SDL_VIDEODRIVER");
    CWindow window;
    EXPECT_FALSE(window.Open("nowhere", 64, 48, false, SGLPixelFormat {}));
    EXPECT_STREQ(CWindow::LastError(), "the display :4242 cannot be reached");
    EXPECT_FALSE(window.IsOpen());
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");

    EXPECT_FALSE(window.Open("no size", 0, 0, false, SGLPixelFormat {}));
    EXPECT_STREQ(CWindow::LastError(), "a window needs a width and a height of at least 1");
}

// The desktop's mode as RandR tells it on the test command's Xvfb (one mode, 1024x768 at 24 bits):
// switching to it changes nothing, and a size the server lacks is refused and leaves it.
TEST(DisplaySmokeTest, TheDesktopsModeIsTheServersAndASizeItLacksIsRefused)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    SDisplayMode mode;
    ASSERT_TRUE(GetDesktopMode(mode));
    EXPECT_EQ(mode.m_iWidth, 1024);
    EXPECT_EQ(mode.m_iHeight, 768);
    EXPECT_EQ(mode.m_iBitsPerPixel, 24);
    bool listed = false;
    for (const SDisplayMode& offered : ListDesktopModes())
        listed = listed || (offered.m_iWidth == 1024 && offered.m_iHeight == 768);
    EXPECT_TRUE(listed);
    std::string error;
    EXPECT_TRUE(SwitchDesktopMode(mode, error)) << error;
    EXPECT_FALSE(SwitchDesktopMode({640, 480, 24, 60}, error));
    EXPECT_EQ(error, "the X server has no screen size 640x480");
    EXPECT_TRUE(RestoreDesktopMode(error)) << error;
    ASSERT_TRUE(GetDesktopMode(mode));
    EXPECT_EQ(mode.m_iWidth, 1024);
}

// Without the X server (SDL then falls back to its off-screen driver, whose contexts come through
// EGL) there is no GLX to ask: the window system lists no extensions and no pixel formats, where
// it once called the driver library's stand-in for an unknown name and crashed on its answer.
TEST(DisplaySmokeTest, WithoutTheXServerTheWindowSystemListsNothing)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
#if defined(PINWHEEL_ADDRESS_SANITIZER)
    // Mesa's EGL keeps strings of its own past its unloading: not ours to report.
    __lsan_disable();
    struct SEnableAtEnd
    {
        ~SEnableAtEnd() { __lsan_enable(); }
    } enableAtEnd;
#endif
    if (!LoadGLLibrary(nullptr))
        GTEST_SKIP() << "no off-screen GL here: " << CWindow::LastError();
    CWindow window;
    const bool created = window.Create("off-screen", 64, 48, false, SGLPixelFormat {});
    RecordProperty("OffScreenContext", created ? "yes" : "no");
    EXPECT_STREQ(GetGLWindowSystemExtensions(), "");
    EXPECT_TRUE(DescribePixelFormats().empty());
    window.Destroy();
    UnloadGLLibrary();
}

} // namespace
