// The sprite overlay of an 800 x 600 window read back: a textured quad turned 90 degrees about its
// centre, part of a texture stretched, a text centred by flags 0x22, a background of two tiles, a
// hidden parent's subtree, and a sprite whose texture was released.
#include "UITestSupport.h"

#include "core/EngineGlobals.h"
#include "render/Render.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "RenderProbe.h"

#include <memory>
#include <vector>

namespace
{
constexpr int Width = 800;
constexpr int Height = 600;

// An RGB picture, left half red and right half blue.
std::vector<uint8_t> RedBluePNG(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            rows.insert(rows.end(), {uint8_t(x < width / 2 ? 255 : 0), 0, uint8_t(x < width / 2 ? 0 : 255)});
    return EncodePNG(width, height, 2, 8, rows);
}

struct SColour
{
    int r, g, b;
};
constexpr SColour Background = {0, 0, 0}, Red = {255, 0, 0}, Blue = {0, 0, 255}, Green = {0, 255, 0},
                  Yellow = {255, 255, 0};

class CSpriteRenderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        g_pEngine = &m_Engine;
        CreateRenderManagers(m_Engine);
        m_Folder.WriteFile("redblue.png", RedBluePNG(64, 32));
        m_Folder.WriteFile("yellow.png", SolidPNG(300, 200, 255, 255, 0));
        SetRenderViewport(0, 0, Width, Height);
        CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 1.0f, true);
    }
    void TearDown() override
    {
        m_apSprites.clear();
        m_Display.GetFonts().Clear();
        if (m_pTexture)
            ReleaseTexture(*m_Engine.m_TextureManager.Get(), m_pTexture);
        // The texture manager forgets its textures in the state cache, so it goes first.
        m_Engine.m_MaterialManager.Release();
        m_Engine.m_TextureManager.Release();
        m_Engine.m_RenderStateCache.Release();
        g_pEngine = nullptr;
    }

    Sprite* NewSprite(float x, float y, float width, float height, Sprite* parent = nullptr)
    {
        m_apSprites.push_back(std::make_unique<Sprite>(nullptr));
        Sprite* sprite = m_apSprites.back().get();
        sprite->SetLevel(&m_Level);
        sprite->SetPosition({x, y, 0.0f});
        sprite->SetSize({width, height, 0.0f});
        sprite->SetVisible(true);
        if (parent)
            m_Display.AddChild(parent, sprite);
        else
            m_Display.AddSprite(sprite);
        return sprite;
    }
    // The red and blue texture on the sprite over the rectangle's part.
    void Texture(Sprite* sprite, float right)
    {
        if (!m_pTexture)
        {
            m_pTexture = LoadTexture(*m_Engine.m_TextureManager.Get(), "redblue.png", false, eTextureInterface,
                                     eFilterNone);
            ClampBoundTexture();
        }
        sprite->SetTextureHandle(GetTextureHandle(m_pTexture));
        sprite->SetTextured(true);
        sprite->SetTextureRect({0.0f, 1.0f, 0.0f, right});
    }
    static void Expect(int x, int y, SColour colour)
    {
        unsigned char rgb[3];
        ReadPixelRGB(x, Height - 1 - y, rgb);
        EXPECT_NEAR(rgb[0], colour.r, 2) << "at " << x << ", " << y;
        EXPECT_NEAR(rgb[1], colour.g, 2) << "at " << x << ", " << y;
        EXPECT_NEAR(rgb[2], colour.b, 2) << "at " << x << ", " << y;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CEngineGlobals m_Engine;
    CTestUIHost m_Host;
    CGSObject m_Level {static_cast<CScriptClass*>(nullptr)};
    CSpriteDisplay m_Display {&m_Level};
    std::vector<std::unique_ptr<Sprite>> m_apSprites;
    CTextureEntry* m_pTexture = nullptr;
};

TEST_F(CSpriteRenderTest, QuadsTextsAndBackgroundsLandOnTheirPixels)
{
    // 200 x 100 at (100, 100), turned 90 degrees about (200, 150): it stands from (150, 50) to
    // (250, 250), the texture's left (red) half on top.
    Sprite* turned = NewSprite(100.0f, 100.0f, 200.0f, 100.0f);
    Texture(turned, 1.0f);
    turned->SetRotation(90.0f);
    // The left half of the texture over a whole sprite: all red.
    Sprite* half = NewSprite(20.0f, 400.0f, 100.0f, 50.0f);
    Texture(half, 0.5f);
    // "AA" (8 wide each, white in the left 4 pixels, cells of 8) centred in 100 x 40 at (400, 300):
    // from (442, 316).
    WriteFontCache(m_Folder, "Blocks", 8, BlockFontMap(8, {{'A', 8}}));
    ASSERT_TRUE(m_Display.GetFonts().LoadFont("blocks", "Blocks", 8));
    Sprite* label = NewSprite(400.0f, 300.0f, 100.0f, 40.0f);
    ASSERT_TRUE(label->SetFontByName("blocks"));
    label->SetTextFlags(0x22);
    label->SetTextColor(0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(label->SetText("AA"));
    // A 300 x 200 background at (450, 380): two tiles, the right one 44 pixels wide.
    Sprite* panel = NewSprite(450.0f, 380.0f, 10.0f, 10.0f);
    ASSERT_TRUE(panel->SetBackgroundImage("yellow.png"));
    // A hidden parent hides its textured child.
    Sprite* hidden = NewSprite(600.0f, 20.0f, 100.0f, 100.0f);
    hidden->SetVisible(false);
    Texture(NewSprite(600.0f, 20.0f, 100.0f, 100.0f, hidden), 1.0f);

    m_Display.Render();
    Expect(200, 80, Red);
    Expect(200, 220, Blue);
    Expect(160, 100, Red);
    Expect(240, 200, Blue);
    Expect(120, 150, Background);  // inside the unturned rectangle only
    Expect(280, 150, Background);
    Expect(200, 40, Background);
    Expect(30, 410, Red);
    Expect(110, 440, Red);
    Expect(443, 318, Green);
    Expect(451, 323, Green);
    Expect(447, 318, Background);
    Expect(441, 318, Background);
    Expect(443, 325, Background);
    Expect(460, 390, Yellow);
    Expect(740, 570, Yellow);
    Expect(755, 500, Background);
    Expect(650, 70, Background);
}

TEST_F(CSpriteRenderTest, ASpriteWhoseTextureWasReleasedDrawsWithoutIt)
{
    Sprite* sprite = NewSprite(10.0f, 10.0f, 40.0f, 40.0f);
    Texture(sprite, 0.5f);
    sprite->SetAlpha(1.0f);
    m_Display.Render();
    Expect(30, 30, Red);

    // The last reference goes while the sprite still names the texture: it is looked up at the
    // next draw, found gone, and the quad is drawn untextured (white) instead of from a freed entry.
    ReleaseTexture(*m_Engine.m_TextureManager.Get(), m_pTexture);
    m_pTexture = nullptr;
    EXPECT_EQ(FindTextureByHandle(sprite->GetTextureHandle()), nullptr);
    CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 1.0f, true);
    m_Display.Render();
    Expect(30, 30, {255, 255, 255});
}
}  // namespace
