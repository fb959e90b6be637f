/*
 * Checks how the table of GL entry points is filled, emptied, replaced and counted, and how the
 * capability flags follow a driver's extension string. The table and the flags are global, so what
 * one test leaves there reaches the next. The tests that replace entries therefore put them back,
 * by copying the whole table or through the counter's scope. A test that needs a live driver makes
 * a context first and stops if it is not ready.
 */
#include "render/GLCalls.h"
#include "render/Render.h"

#include "platform/FileSystem.h"

#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// Splits at any run of whitespace, so doubled or trailing blanks in a driver's list give no empty
// tokens.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream stream(text);
    for (std::string token; stream >> token;)
        tokens.push_back(token);
    return tokens;
}

// Both calls answer 0 when they did the work and 1 when there was nothing to do; loading answers 2
// when the library cannot be opened.
TEST(GLFunctionTableTest, LoadAndUnloadAnswerWithTheirCodes)
{
    ASSERT_TRUE(HaveDisplay());
    // Null in a fresh process, the stub after an earlier test unloaded: a failed load keeps it.
    auto before = g_GLFunctions.glClear;
    EXPECT_EQ(LoadOpenGLLibrary("/nonexistent/libNoSuchGL.so"), 2);
    EXPECT_FALSE(IsOpenGLLibraryLoaded());
    EXPECT_EQ(g_GLFunctions.glClear, before);

    EXPECT_EQ(LoadOpenGLLibrary("OpenGL32.dll"), 0);
    EXPECT_NE(g_GLFunctions.glClear, nullptr);
    EXPECT_NE(g_GLFunctions.glViewport, nullptr);
    auto clear = g_GLFunctions.glClear;
    // The name differs only in case from the one already loaded, and the entries must stay the
    // same.
    EXPECT_EQ(LoadOpenGLLibrary("opengl32.DLL"), 1);
    EXPECT_EQ(g_GLFunctions.glClear, clear);

    EXPECT_EQ(UnloadOpenGLLibrary(), 0);
    EXPECT_NE(g_GLFunctions.glClear, clear);  // the stub now
    EXPECT_EQ(UnloadOpenGLLibrary(), 1);
}

TEST(GLFunctionTableTest, MesaContextHasTheShadowMapRoadAndListsItsExtensions)
{
    // Made before the context, whose set-up writes gl_ext.txt, so that the listing lands in this
    // folder.
    CTestFolder folder;
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());

    EXPECT_EQ(GLCaps.bMultitexture, 1);
    EXPECT_GE(GLCaps.nTextureUnits, 4);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    // The stored count has to be the driver's own answer, not just some number of at least four.
    EXPECT_EQ(GLCaps.nTextureUnits, units);
    EXPECT_EQ(GLCaps.bEnvCombine, 1);
    EXPECT_EQ(GLCaps.bEdgeClamp, 1);
    EXPECT_EQ(GLCaps.bDepthTextureSGIX, 1);
    EXPECT_EQ(GLCaps.bShadowSGIX, 1);
    EXPECT_EQ(GLCaps.bPBufferARB, 1);
    EXPECT_EQ(GLCaps.bPixelFormatARB, 1);
    EXPECT_EQ(GLCaps.b3DFXGamma, 0);
    EXPECT_NE(g_GLFunctions.glActiveTextureARB, nullptr);
    EXPECT_NE(g_GLFunctions.glGenFramebuffersEXT, nullptr);

    // One token per line: the GL extensions in the driver's order, then the GLX ones.
    std::vector<std::string> expected = Tokens(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    std::vector<std::string> windowSystem = Tokens(GetGLWindowSystemExtensions());
    EXPECT_FALSE(windowSystem.empty());
    expected.insert(expected.end(), windowSystem.begin(), windowSystem.end());
    std::string expectedText;
    for (const std::string& token : expected)
        expectedText += token + "\n";
    EXPECT_EQ(folder.ReadFile("gl_ext.txt"), expectedText);
}

// A weaker driver is played through the table itself: its extension string and unit count
// replace the real entries for one set-up.
const char* g_pFakeExtensions = nullptr;
// Only the extension string is played; every other name gets null, so set-up has to cope with that
// too.
const GLubyte* FakeGetString(GLenum name)
{
    return name == GL_EXTENSIONS ? reinterpret_cast<const GLubyte*>(g_pFakeExtensions) : nullptr;
}
void FakeGetIntegerv(GLenum name, GLint* value)
{
    *value = name == GL_MAX_TEXTURE_UNITS_ARB ? 2 : 0;
}

TEST(GLFunctionTableTest, AWeakerDriverClearsWhatAnEarlierContextSet)
{
    CTestFolder folder;
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    // The flag must be on beforehand, or finding it off later would not show that set-up clears
    // it.
    ASSERT_EQ(GLCaps.bPBufferARB, 1);
    const CGLFunctionTable real = g_GLFunctions;
    g_GLFunctions.glGetString = &FakeGetString;
    g_GLFunctions.glGetIntegerv = &FakeGetIntegerv;

    g_pFakeExtensions = "GL_ARB_multitexture GL_EXT_texture_env_combine";
    SetupExtensions();
    EXPECT_EQ(GLCaps.bMultitexture, 1);
    EXPECT_EQ(GLCaps.nTextureUnits, 2);
    EXPECT_EQ(GLCaps.bEnvCombine, 1);
    EXPECT_EQ(GLCaps.bEdgeClamp, 0);
    EXPECT_EQ(GLCaps.bShadowSGIX, 0);
    EXPECT_EQ(GLCaps.bPBufferARB, 0);
    EXPECT_EQ(GLCaps.bPixelFormatARB, 0);

    // Without multitexture the unit entries do nothing, so single-unit drawing needs no test.
    g_pFakeExtensions = "GL_EXT_texture_edge_clamp";
    SetupExtensions();
    EXPECT_EQ(GLCaps.bMultitexture, 0);
    EXPECT_EQ(GLCaps.nTextureUnits, 0);
    EXPECT_EQ(GLCaps.bEdgeClamp, 1);
    // The real query has to return first: the fake answers 0 for the active unit, so the check
    // below would say nothing about the driver.
    g_GLFunctions.glGetIntegerv = real.glGetIntegerv;
    glActiveTextureARB(GL_TEXTURE2_ARB);
    glClientActiveTextureARB(GL_TEXTURE2_ARB);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.5f, 0.5f);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);

    // No extension string at all: every flag off, the unit count kept, no listing written.
    GLCaps.nTextureUnits = 3;
    // The set-ups above wrote a listing; it has to go first, or its presence below would prove
    // nothing.
    ASSERT_TRUE(CFileSystem::RemoveFile("gl_ext.txt"));
    g_pFakeExtensions = nullptr;
    SetupExtensions();
    EXPECT_EQ(GLCaps.bEdgeClamp, 0);
    EXPECT_EQ(GLCaps.nTextureUnits, 3);
    EXPECT_FALSE(folder.Exists("gl_ext.txt"));

    // Brings back the unit entries as well, which the set-up without multitexture had made do
    // nothing.
    g_GLFunctions = real;
}

TEST(GLFunctionTableTest, CounterSeesEveryCallAndPutsTheTableBack)
{
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    auto enable = g_GLFunctions.glEnable;
    {
        // The inner scope ends the counter's life before the last check, which expects the
        // driver's own entry in the table again.
        CGLCallCounter counter;
        glEnable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(counter.Count("glEnable"), 2);
        EXPECT_EQ(counter.Count("glDisable"), 1);
        EXPECT_EQ(counter.Count("glActiveTextureARB"), 1);
        EXPECT_EQ(counter.Count("glClear"), 0);
        // An unknown name gives -1, while a known entry that was not called gives 0.
        EXPECT_EQ(counter.Count("glNoSuchCall"), -1);
        EXPECT_EQ(counter.Total(), 4);
        counter.Reset();
        EXPECT_EQ(counter.Total(), 0);
        // The calls reached the driver.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    EXPECT_EQ(g_GLFunctions.glEnable, enable);
}

TEST(GLFunctionTableDeathTest, ACallAfterUnloadingIsReportedAndStops)
{
    // In this style the child process runs the test again from its start, so it makes its own
    // context and unloads the library before the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    // The window goes while the library is still loaded, as its entries cannot be called
    // afterwards.
    context.Window().Destroy();
    ASSERT_EQ(UnloadOpenGLLibrary(), 0);
    EXPECT_DEATH(glClear(GL_COLOR_BUFFER_BIT), "GL function called after deintialization");
    // An extension entry has to end up on the reporting stub just like a core one.
    EXPECT_DEATH(glActiveTextureARB(GL_TEXTURE1_ARB), "GL function called after deintialization");
}

} // namespace
