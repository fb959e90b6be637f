// Sprites, their display, texts and backgrounds without a Java VM or a context: tiles, word wrap,
// text placement, the display's lists and cursor, and what a deleted sprite leaves behind.
#include "ui/TextSprite.h"
#include "ui/TiledImage.h"

#include "UITestSupport.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// --- Tiled backgrounds -----------------------------------------------------------------------------

// A picture whose every pixel says where it is: red x, green y, blue 7, alpha 255.
std::vector<uint8_t> PositionPicture(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* pixel = &pixels[size_t(y * width + x) * 4];
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = 7;
            pixel[3] = 255;
        }
    return pixels;
}

TEST(TiledImageTest, PicturesAreCutInto256PixelTilesWhoseLastOnesEndWithThePicture)
{
    const struct
    {
        int m_iWidth, m_iHeight, m_iColumns, m_iRows;
        // The last tile's quad from (10, 20): right, bottom, u and v of its far corner.
        float m_fRight, m_fBottom, m_fU, m_fV;
    } cases[] = {
        {300, 200, 2, 1, 310.0f, 220.0f, 44.0f / 256.0f, 200.0f / 256.0f},
        {256, 256, 1, 1, 266.0f, 276.0f, 1.0f, 1.0f},
        {1, 513, 1, 3, 11.0f, 533.0f, 1.0f / 256.0f, 1.0f / 256.0f},
    };
    for (const auto& c : cases)
    {
        CTiledImage image;
        image.CutIntoTiles(PositionPicture(c.m_iWidth, c.m_iHeight).data(), c.m_iWidth, c.m_iHeight);
        EXPECT_EQ(image.GetColumns(), c.m_iColumns) << c.m_iWidth;
        EXPECT_EQ(image.GetRows(), c.m_iRows) << c.m_iWidth;
        EXPECT_EQ(image.GetTileCount(), c.m_iColumns * c.m_iRows);
        float quad[6];
        image.GetTileQuad(c.m_iRows - 1, c.m_iColumns - 1, 10.0f, 20.0f, quad);
        EXPECT_FLOAT_EQ(quad[0], 10.0f + 256.0f * float(c.m_iColumns - 1));
        EXPECT_FLOAT_EQ(quad[1], 20.0f + 256.0f * float(c.m_iRows - 1));
        EXPECT_FLOAT_EQ(quad[2], c.m_fRight);
        EXPECT_FLOAT_EQ(quad[3], c.m_fBottom);
        EXPECT_FLOAT_EQ(quad[4], c.m_fU);
        EXPECT_FLOAT_EQ(quad[5], c.m_fV);
    }

    // 300 x 200: the left tile is whole, 256 wide with u up to 1; the right one holds columns 256
    // to 299 and is clear beyond; both are 200 high with v up to 200/256.
    CTiledImage image;
    image.CutIntoTiles(PositionPicture(300, 200).data(), 300, 200);
    float left[6];
    image.GetTileQuad(0, 0, 0.0f, 0.0f, left);
    EXPECT_FLOAT_EQ(left[2], 256.0f);
    EXPECT_FLOAT_EQ(left[4], 1.0f);
    EXPECT_FLOAT_EQ(left[5], 200.0f / 256.0f);
    const std::vector<uint8_t>& right = image.GetTile(1);
    auto pixel = [&](int x, int y) { return &right[size_t(y * 256 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0)[0], uint8_t(256));  // column 256 of the picture
    EXPECT_EQ(pixel(43, 199)[0], uint8_t(299));
    EXPECT_EQ(pixel(43, 199)[1], 199);
    EXPECT_EQ(pixel(43, 199)[2], 7);
    EXPECT_EQ(pixel(44, 0)[3], 0);
    EXPECT_EQ(pixel(0, 200)[3], 0);
}

TEST(TiledImageTest, APictureThatCannotBeReadLeavesNoTiles)
{
    CTestFolder folder;
    folder.WriteFile("broken.png", "not a picture");
    for (const char* file : {"missing.png", "broken.png"})
    {
        CTiledImage image;
        EXPECT_FALSE(image.Load(file)) << file;
        EXPECT_EQ(image.GetTileCount(), 0);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_FLOAT_EQ(image.GetAlpha(), 1.0f);
    }
}

// --- Texts -----------------------------------------------------------------------------------------

// A text sprite that writes down where each glyph goes instead of drawing it.
class CGlyphLog : public CTextSprite
{
public:
    void DrawGlyph(uint8_t character, float x, float y) override
    {
        m_aGlyphs.push_back({char(character), x, y});
    }
    struct SGlyph
    {
        char m_cCharacter;
        float m_fX, m_fY;
    };
    // The text of each line, by the glyphs' y.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        float y = -1.0f;
        for (const SGlyph& glyph : m_aGlyphs)
        {
            if (lines.empty() || glyph.m_fY != y)
                lines.emplace_back();
            y = glyph.m_fY;
            lines.back() += glyph.m_cCharacter == '\n' ? '|' : glyph.m_cCharacter;
        }
        return lines;
    }
    std::vector<SGlyph> m_aGlyphs;
};

// Fonts of a display made from hand-made cache files: "Fives" (every letter and the blank and the
// line feed 5 wide, cell 10), "Sixties" ("W" 60 wide, a blank of 0, cell 10).
class CTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteFontCache(m_Folder, "Fives", 10,
                       BlockFontMap(10, {{'a', 5}, {'b', 5}, {'c', 5}, {'d', 5}, {'e', 5}, {'f', 5}, {'g', 5},
                                         {'h', 5}, {' ', 5}, {'\n', 5}, {'A', 8}, {'B', 8}}));
        WriteFontCache(m_Folder, "Sixties", 10, BlockFontMap(10, {{'W', 60}, {' ', 0}}));
        ASSERT_TRUE(m_Display.GetFonts().LoadFont("fives", "Fives", 10));
        ASSERT_TRUE(m_Display.GetFonts().LoadFont("sixties", "Sixties", 10));
    }

    CTestFolder m_Folder;
    CGSObject m_Level {static_cast<CScriptClass*>(nullptr)};
    CSpriteDisplay m_Display {&m_Level};
};

TEST_F(CTextTest, WrappedTextBreaksAtBlanksAndLineFeedsAndIsMeasuredByItsOwnRule)
{
    const struct
    {
        const char* m_sFont;
        const char* m_sText;
        bool m_bWrap;
        float m_fBox;
        std::vector<std::string> m_asDrawn;  // line feeds shown as "|"
        float m_fWidth;
        float m_fHeight;
    } cases[] = {
        // Two two-letter words in a box narrower than both but as wide as the first and its blank.
        {"fives", "ab cd", true, 20.0f, {"ab ", "cd"}, 20.0f, 20.0f},
        // Unwrapped, a line feed is a glyph: one line, one cell high.
        {"fives", "ab\ncd", false, 20.0f, {"ab|cd"}, 25.0f, 10.0f},
        // A word wider than the box stays on its line, overflowing, and is measured whole.
        {"fives", "abcdefgh", true, 20.0f, {"abcdefgh"}, 40.0f, 10.0f},
        // Four 60-pixel words in 100: the word after a break never breaks the line itself, so
        // three lines, the box's height limiting nothing; measured three cells high too.
        {"sixties", "W W W W", true, 100.0f, {"W ", "W W ", "W"}, 100.0f, 30.0f},
        // A word that overflows and ends in a line feed: two breaks drawn, one measured.
        {"fives", "ab cdef\ngh", true, 20.0f, {"ab ", "cdef|", "gh"}, 20.0f, 20.0f},
        // A line feed breaks after its word when drawn.
        {"fives", "ab\ncd", true, 100.0f, {"ab|", "cd"}, 100.0f, 20.0f},
    };
    for (const auto& c : cases)
    {
        CGlyphLog text;
        text.SetFont(m_Display.GetFonts().FindFont(c.m_sFont));
        text.SetSize(c.m_fBox, 5.0f);
        text.SetWrap(c.m_bWrap);
        text.SetText(c.m_sText, {1.0f, 1.0f, 1.0f, 1.0f});
        text.DrawText(c.m_sText, 0.0f, 0.0f);
        EXPECT_EQ(text.Lines(), c.m_asDrawn) << c.m_sText;
        EXPECT_FLOAT_EQ(text.GetTextWidth(), c.m_fWidth) << c.m_sText;
        EXPECT_FLOAT_EQ(text.GetTextHeight(), c.m_fHeight) << c.m_sText;
        float width = -1.0f;
        float height = -1.0f;
        text.GetTextExtent(c.m_sText, width, height);
        EXPECT_FLOAT_EQ(width, c.m_fWidth) << c.m_sText;
        EXPECT_FLOAT_EQ(height, c.m_fHeight) << c.m_sText;
    }

    // Lines start at the start x, one cell apart; an empty text measures nothing.
    CGlyphLog text;
    text.SetFont(m_Display.GetFonts().FindFont("fives"));
    text.SetSize(20.0f, 5.0f);
    text.SetWrap(true);
    text.DrawText("ab cd", 7.0f, 3.0f);
    ASSERT_EQ(text.m_aGlyphs.size(), 5u);
    EXPECT_FLOAT_EQ(text.m_aGlyphs[1].m_fX, 12.0f);
    EXPECT_FLOAT_EQ(text.m_aGlyphs[3].m_fX, 7.0f);
    EXPECT_FLOAT_EQ(text.m_aGlyphs[3].m_fY, 13.0f);
    EXPECT_FLOAT_EQ(text.GetTextWidth(), 0.0f);
    EXPECT_FLOAT_EQ(text.GetTextHeight(), 0.0f);
    float width = -1.0f;
    float height = -1.0f;
    text.GetTextExtent("", width, height);
    EXPECT_EQ(width + height, 0.0f);
}

TEST_F(CTextTest, PlacementFlagsPlaceTheTextInTheSpritesRectangle)
{
    auto sprite = std::make_unique<Sprite>(nullptr);
    sprite->SetLevel(&m_Level);
    sprite->SetPosition({100.0f, 50.0f, 0.0f});
    sprite->SetSize({200.0f, 100.0f, 0.0f});
    ASSERT_TRUE(sprite->SetFontByName("fives"));
    ASSERT_TRUE(sprite->SetText("AB"));  // 16 wide, 10 high
    const struct
    {
        int m_iFlags;
        float m_fX, m_fY;
        bool m_bWrap;
    } cases[] = {
        {0x00, 100.0f, 50.0f, false},
        {0x22, 192.0f, 95.0f, false},  // centred both ways
        {0x06, 100.0f, 145.0f, false},  // 0x04 overrides 0x02: bottom minus half the height
        {0x11, 100.0f, 50.0f, false},
        {0x40, 284.0f, 50.0f, false},
        {0x101, 100.0f, 50.0f, true},
    };
    for (const auto& c : cases)
    {
        sprite->SetTextFlags(c.m_iFlags);
        sprite->LayoutText();
        EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetX(), c.m_fX) << c.m_iFlags;
        EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetY(), c.m_fY) << c.m_iFlags;
        EXPECT_EQ(sprite->GetTextSprite()->GetWrap(), c.m_bWrap) << c.m_iFlags;
    }

    // A text position holds until the next layout, and ends the flags.
    sprite->SetTextFlags(0x22);
    sprite->SetTextPosition(5.0f, 7.0f);
    EXPECT_EQ(sprite->GetTextFlags(), 0);
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetX(), 105.0f);
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetY(), 57.0f);
    sprite->MoveBy({1.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetX(), 101.0f);

    // The colour is taken with each text: a new colour shows with the next one.
    sprite->SetTextColor(1.0f, 0.0f, 0.0f, 1.0f);
    sprite->SetPosition({0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetColour()[1], 1.0f);
    sprite->SetText("A");
    EXPECT_FLOAT_EQ(sprite->GetTextSprite()->GetColour()[1], 0.0f);
}

TEST_F(CTextTest, AFontIsFoundByItsNameInTheSpritesLevelOnly)
{
    CGSObject otherLevel(static_cast<CScriptClass*>(nullptr));
    CSpriteDisplay otherDisplay(&otherLevel);
    auto here = std::make_unique<Sprite>(nullptr);
    here->SetLevel(&m_Level);
    auto there = std::make_unique<Sprite>(nullptr);
    there->SetLevel(&otherLevel);
    auto nowhere = std::make_unique<Sprite>(nullptr);

    for (const char* name : {static_cast<const char*>(nullptr), "", "Fives", "unknown"})
        EXPECT_FALSE(here->SetFontByName(name)) << (name ? name : "null");
    EXPECT_EQ(here->GetTextSprite(), nullptr);
    EXPECT_TRUE(here->SetFontByName("fives"));
    EXPECT_FALSE(there->SetFontByName("fives"));
    EXPECT_FALSE(nowhere->SetFontByName("fives"));

    // Without a font a text needs "MS Sans Serif", which this level does not hold.
    CConsole::Instance().Clear();
    EXPECT_FALSE(there->SetText("x"));
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("No font <MS Sans Serif>\n"), std::string::npos);
    WriteFontCache(m_Folder, "Fives", 10, BlockFontMap(10, {{'x', 5}}));
    ASSERT_TRUE(otherDisplay.GetFonts().LoadFont("MS Sans Serif", "Fives", 10));
    EXPECT_TRUE(there->SetText("x"));
    EXPECT_EQ(there->GetTextSprite()->GetText(), "x");
}

// --- The display's lists -----------------------------------------------------------------------------

class CDisplayTest : public testing::Test
{
protected:
    Sprite* NewSprite(float x, float y, float width, float height)
    {
        m_apSprites.push_back(std::make_unique<Sprite>(nullptr));
        Sprite* sprite = m_apSprites.back().get();
        sprite->SetLevel(&m_Level);
        sprite->SetPosition({x, y, 0.0f});
        sprite->SetSize({width, height, 0.0f});
        return sprite;
    }
    std::vector<Sprite*> TopLevel() const
    {
        return std::vector<Sprite*>(m_Display.GetSprites().begin(), m_Display.GetSprites().end());
    }
    void Delete(Sprite* sprite)
    {
        for (auto& held : m_apSprites)
            if (held.get() == sprite)
                held.reset();
    }

    CTestFolder m_Folder;
    CTestUIHost m_Host;
    CGSObject m_Level {static_cast<CScriptClass*>(nullptr)};
    CSpriteDisplay m_Display {&m_Level};
    std::vector<std::unique_ptr<Sprite>> m_apSprites;
};

TEST_F(CDisplayTest, TheHitRectangleIncludesItsEdgesAndIsNeverRotated)
{
    Sprite* sprite = NewSprite(10.0f, 20.0f, 30.0f, 40.0f);
    sprite->SetRotation(90.0f);
    const struct
    {
        float x, y;
        bool m_bInside;
    } points[] = {{10, 20, true}, {40, 60, true}, {40, 20, true}, {25, 40, true}, {9.9f, 30, false},
                  {40.1f, 30, false}, {25, 60.1f, false}, {25, 19.9f, false}};
    for (const auto& point : points)
        EXPECT_EQ(sprite->ContainsPoint(point.x, point.y), point.m_bInside) << point.x << ", " << point.y;
}

TEST_F(CDisplayTest, SpritesGoToTheFrontOrOnTopToTheEndAndOneRemovalTakesEveryEntry)
{
    Sprite* a = NewSprite(0, 0, 1, 1);
    Sprite* b = NewSprite(0, 0, 1, 1);
    Sprite* top = NewSprite(0, 0, 1, 1);
    top->SetOnTop(true);
    m_Display.AddSprite(a);
    m_Display.AddSprite(top);
    m_Display.AddSprite(b);
    m_Display.AddSprite(a);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {a, b, a, top}));
    m_Display.RemoveSprite(a);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {b, top}));
    m_Display.MoveTop(b);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {top, b}));
    m_Display.MoveTop(a);  // not listed: nothing
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {top, b}));

    // A child leaves the top level for its parent; MoveTop works in its parent's list.
    Sprite* c = NewSprite(0, 0, 1, 1);
    EXPECT_TRUE(m_Display.AddChild(top, b));
    EXPECT_TRUE(m_Display.AddChild(top, c));
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {top}));
    EXPECT_EQ(std::vector<Sprite*>(top->GetChildren().begin(), top->GetChildren().end()), (std::vector<Sprite*> {c, b}));
    m_Display.MoveTop(c);
    EXPECT_EQ(top->GetChildren().back(), c);
    // No sprite becomes its own ancestor.
    EXPECT_FALSE(m_Display.AddChild(b, top));
    EXPECT_FALSE(m_Display.AddChild(b, b));
    EXPECT_EQ(b->GetParent(), top);
    m_Display.RemoveSprite(b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(top->GetChildren().size(), 1u);
}

TEST_F(CDisplayTest, ADeletedSpriteLeavesEveryListAndTheCapture)
{
    Sprite* parent = NewSprite(0, 0, 10, 10);
    Sprite* doomed = NewSprite(0, 0, 10, 10);
    Sprite* child = NewSprite(0, 0, 10, 10);
    Sprite* other = NewSprite(0, 0, 10, 10);
    m_Display.AddSprite(parent);
    m_Display.AddSprite(other);
    ASSERT_TRUE(m_Display.AddChild(parent, doomed));
    ASSERT_TRUE(m_Display.AddChild(doomed, child));
    // Added to the top level as well, it stays in its parent's children without naming it.
    m_Display.AddSprite(doomed);
    m_Display.AddSprite(doomed);
    m_Display.CaptureMouse(doomed);
    m_Display.CaptureMouse(other);  // the capture is taken
    EXPECT_EQ(m_Display.GetCapture(), doomed);

    Delete(doomed);
    EXPECT_EQ(TopLevel(), (std::vector<Sprite*> {other, parent}));
    EXPECT_TRUE(parent->GetChildren().empty());
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(m_Display.GetCapture(), nullptr);
    m_Display.CaptureMouse(other);
    EXPECT_EQ(m_Display.GetCapture(), other);

    // The walks over what is left run clean.
    m_Display.OnMouseAxis(0, -5);
    m_Display.OnMouseButton(0, 1);
    m_Display.OnKey(30, true, u'a');
}

TEST_F(CDisplayTest, TheCursorMovesAgainstTheMovementByTheSensitivityWithinTheScreen)
{
    const struct
    {
        int32_t m_iAxis, m_iMovement;
        float m_fSensitivity;
        float m_fX, m_fY;
    } steps[] = {
        {0, -5, 1.0f, 5.0f, 0.0f},  // +5 counts right: from (0, 0) to (5, 0); y not clamped yet
        {0, 5, 1.0f, 1.0f, 0.0f},  // back 5: below 1, so 1
        {0, -4, 1.5f, 7.0f, 0.0f},  // the controller's factor
        {0, -100000, 1.0f, 800.0f, 0.0f},  // the right edge holds however far the mouse goes
        {0, -100, 1.0f, 800.0f, 0.0f},
        {1, -30, 1.0f, 800.0f, 30.0f},
        {1, -100000, 1.0f, 800.0f, 600.0f},
        {2, 120, 1.0f, 800.0f, 600.0f},  // the wheel moves nothing
        {1, 100000, 1.0f, 800.0f, 1.0f},
    };
    for (const auto& step : steps)
    {
        m_Host.m_fSensitivity = step.m_fSensitivity;
        m_Display.OnMouseAxis(step.m_iAxis, step.m_iMovement);
        EXPECT_FLOAT_EQ(m_Display.GetCursorX(), step.m_fX) << step.m_iAxis << " " << step.m_iMovement;
        EXPECT_FLOAT_EQ(m_Display.GetCursorY(), step.m_fY) << step.m_iAxis << " " << step.m_iMovement;
        EXPECT_FLOAT_EQ(m_Display.GetSensitivity(), step.m_fSensitivity);
    }
    m_Display.OnMouseButton(1, 1);
    m_Display.OnMouseButton(3, 1);
    EXPECT_EQ(m_Display.GetButtonMask(), 0b1010);
    m_Display.OnMouseButton(1, 0);
    m_Display.OnMouseButton(40, 1);  // no such bit: the mask stays
    EXPECT_EQ(m_Display.GetButtonMask(), 0b1000);
}

TEST_F(CDisplayTest, EveryDisplayWatchesItsOwnMouseAxisTimeInTheDefaultDisplayGroup)
{
    CGSObject otherLevel(static_cast<CScriptClass*>(nullptr));
    CSpriteDisplay other(&otherLevel);
    size_t watched = 0;
    for (const CConsoleVariable* variable : CConsole::Instance().SelectGroup("Default display")->Members())
        watched += std::string(variable->Name()) == "InputMouseAxis";
    EXPECT_EQ(watched, 2u);
    EXPECT_EQ(CSpriteDisplay::OfLevel(&otherLevel), &other);
    EXPECT_EQ(CSpriteDisplay::OfLevel(&m_Level), &m_Display);
    EXPECT_EQ(CSpriteDisplay::OfLevel(nullptr), nullptr);
}
}  // namespace
