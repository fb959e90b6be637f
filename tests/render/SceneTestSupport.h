#pragma once

#include "RenderScene.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "MeshFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

using CRGB = std::array<int, 3>;

// A render scene (RenderScene.h) in a fresh test folder, on a 64 x 64 context. The camera
// sits at the origin looking down -z with the default volume (+-0.12 by +-0.09 at distance 1),
// far enough for fade tests.
class CSceneTest : public testing::Test, protected CRenderScene
{
protected:
    explicit CSceneTest(int iSize = 64) : m_Context(iSize, iSize) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        Open(0.12f, 0.09f, 100000.0f);
    }

    void TearDown() override { Close(); }

    CRGB Pixel(int x, int y)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, y, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    void WriteMesh(const std::string& path, const CFixtureMesh& mesh) { m_Folder.WriteFile(path, WriteMesh3DA(mesh)); }

    CTestFolder m_Folder;
    CGLTestContext m_Context;
};


inline void ExpectColour(const CRGB& pixel, const CRGB& expected, int iTolerance, const std::string& what)
{
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(pixel[k], expected[k], iTolerance) << what << " channel " << k;
}
