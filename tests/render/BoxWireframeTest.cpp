#include "TestEngine.h"
#include "core/Box.h"
#include "render/GLCalls.h"
#include "render/RenderStateCache.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

namespace
{

// A box's debug wireframe read back from the frame: white edges, nothing inside, and the
// texture and blending of whatever was drawn before switched off.
TEST(BoxWireframeTest, DrawsWhiteEdgesWithTexturingOff)
{
    CGLTestContext context(64, 64);
    ASSERT_TRUE(context.IsReady());
    CTestEngine engine;
    CRenderStateCache cache;
    engine->m_RenderStateCache.Lend(&cache);

    // A red texture bound and blending on, as the previous draw might leave them.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    cache.BindTexture2D(int(texture));
    const unsigned char red[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    cache.SetState(0x2500, 0);  // blend zero, one minus source colour: lines would vanish

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Edges on pixel centres: x and y from 16.5 to 48.5 in window coordinates.
    CBox box;
    box.SetFromCorners({-0.484375f, -0.484375f, -0.5f}, {0.515625f, 0.515625f, 0.5f});
    box.DrawWireframe(cache);

    EXPECT_EQ(cache.GetState(), 0);
    EXPECT_EQ(cache.GetBoundTexture(cache.GetActiveTextureUnit()), -1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    struct SPixel
    {
        int x, y;
        unsigned char value;
    };
    const SPixel pixels[] = {{16, 32, 255}, {48, 32, 255}, {32, 16, 255}, {32, 48, 255},
                             {32, 32, 0},   {5, 5, 0},     {60, 32, 0}};
    for (const SPixel& p : pixels)
    {
        unsigned char rgb[3];
        ReadPixelRGB(p.x, p.y, rgb);
        EXPECT_EQ(rgb[0], p.value) << p.x << ", " << p.y;
        EXPECT_EQ(rgb[1], p.value) << p.x << ", " << p.y;
        EXPECT_EQ(rgb[2], p.value) << p.x << ", " << p.y;
    }
    glDeleteTextures(1, &texture);
}

} // namespace
