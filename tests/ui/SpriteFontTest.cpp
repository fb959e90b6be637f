// The font manager of a display: loading by name from a face or a cache file, the character list,
// names, refused faces, map sizing, and maps whose glyphs overflow them.
#include "UITestSupport.h"

#include "core/Console.h"
#include "core/Log.h"
#include "platform/TrueTypeFont.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

namespace
{
std::string ConsoleText()
{
    std::string text;
    for (const std::string& line : CConsole::Instance().Lines())
        text += line;
    return text;
}

// Glyphs of a made-up face "Blocks": every printable character the same width, a solid block.
struct SBlockFace
{
    static inline int s_iWidth = 33;
};

class CBlockGlyphs final : public CGlyphSource
{
public:
    explicit CBlockGlyphs(int cell) : m_iCell(cell) {}
    bool MeasureChar(uint8_t character, int& width, int& height) override
    {
        width = character < 32 ? 0 : SBlockFace::s_iWidth;
        height = m_iCell;
        return true;
    }
    void DrawChar(uint8_t, uint8_t* pPixels, int width, int height, int stride) override
    {
        for (int y = 0; y < height; ++y)
            memset(pPixels + size_t(y) * size_t(stride), 255, size_t(width) * 4);
    }

private:
    int m_iCell;
};

std::unique_ptr<CGlyphSource> OpenBlocks(const char* face, int height, int)
{
    return std::strcmp(face, "Blocks") == 0 ? std::make_unique<CBlockGlyphs>(height) : nullptr;
}

class CSpriteFontTest : public testing::Test
{
protected:
    void SetUp() override { CConsole::Instance().Clear(); }
    void TearDown() override
    {
        CTTF2MapConverter::SetGlyphSourceOpener(nullptr);
        CTTF2MapConverter::SetLargestSide(0);
    }

    CTestFolder m_Folder;
    CSpriteFontMgr m_Fonts;
};

TEST(FontMapSizeTest, TheMapDoublesItsWidthThenItsHeightUntilTheRowsFit)
{
    const struct
    {
        int64_t m_iTotal;
        int m_iCell;
        int32_t m_iWidth, m_iHeight;
    } cases[] = {
        {500, 20, 128, 128},  // 8 rows of 64 in 3; 4 of 128 in 3; 4 in 6
        {0, 10, 64, 64},
        {100, 20, 64, 64},  // 2 rows in 3
        {200, 20, 128, 64},  // 4 rows of 64 in 3; 2 of 128
        {128 * 20, 64, 512, 512},
    };
    for (const auto& c : cases)
    {
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(CTTF2MapConverter::SizeMap(c.m_iTotal, c.m_iCell, width, height)) << c.m_iTotal;
        EXPECT_EQ(width, c.m_iWidth) << c.m_iTotal << " at " << c.m_iCell;
        EXPECT_EQ(height, c.m_iHeight) << c.m_iTotal << " at " << c.m_iCell;
    }
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(CTTF2MapConverter::SizeMap(int64_t(1) << 40, 20, width, height));
}

TEST_F(CSpriteFontTest, GlyphsThatOverflowTheirSizedMapArePackedIntoALargerOne)
{
    // Nine glyphs 33 wide in cells of 10: sized 64 x 64 (5 rows needed of 6), yet one fits a row
    // of 64, so nine rows of 10 would spill out of it.
    CTTF2MapConverter::SetGlyphSourceOpener(&OpenBlocks);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(CTTF2MapConverter::SizeMap(9 * 33, 10, width, height));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 64);

    CFontMap map;
    CTTF2MapConverter converter;
    ASSERT_TRUE(converter.Convert(map, "Blocks", 10, 0, "ABCDEFGHI"));
    EXPECT_FALSE(converter.HasError()) << converter.ErrorText();
    EXPECT_EQ(map.m_iMapWidth, 128);
    EXPECT_EQ(map.m_iMapHeight, 64);
    for (char c = 'A'; c <= 'I'; ++c)
    {
        const SFontGlyph& glyph = map.m_aGlyphs[uint8_t(c)];
        EXPECT_EQ(glyph.m_iWidth, 33);
        EXPECT_GT(glyph.m_fBottom, glyph.m_fTop) << c;
        EXPECT_LE(glyph.m_fRight, 1.0f) << c;
        EXPECT_LE(glyph.m_fBottom, 1.0f) << c;
    }
    // Three a row: I starts the third row.
    EXPECT_FLOAT_EQ(map.m_aGlyphs[uint8_t('I')].m_fLeft, 66.0f / 128.0f);
    EXPECT_FLOAT_EQ(map.m_aGlyphs[uint8_t('I')].m_fTop, 20.0f / 64.0f);

    // Held to 64 pixels the map cannot grow: the error stays, the glyphs that fit keep theirs.
    CTTF2MapConverter::SetLargestSide(64);
    ASSERT_TRUE(converter.Convert(map, "Blocks", 10, 0, "ABCDEFGHI"));
    EXPECT_STREQ(converter.ErrorText(), "[CTTF2MapConverter::RenderToMap] Error!!!");
    EXPECT_GT(map.m_aGlyphs[uint8_t('F')].m_fBottom, 0.0f);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('G')].m_fBottom, 0.0f);
}

TEST_F(CSpriteFontTest, AMapThatCameOutIncompleteIsUsedButNeverCached)
{
    CTTF2MapConverter::SetGlyphSourceOpener(&OpenBlocks);
    m_Folder.WriteFile(CSpriteFontMgr::CharacterListPath, "ABCDEFGHI");
    CTTF2MapConverter::SetLargestSide(64);
    EXPECT_TRUE(m_Fonts.LoadFont("cramped", "Blocks", 10));
    EXPECT_NE(m_Fonts.FindFont("cramped"), nullptr);
    EXPECT_FALSE(m_Folder.Exists(FontCachePath("Blocks", 10)));

    // With room to grow the map comes out whole and is kept for the next run.
    CTTF2MapConverter::SetLargestSide(0);
    EXPECT_TRUE(m_Fonts.LoadFont("roomy", "Blocks", 10));
    CFontMap cached;
    ASSERT_TRUE(cached.Read(FontCachePath("Blocks", 10)));
    EXPECT_EQ(cached.m_iMapWidth, 128);
    EXPECT_GT(cached.m_aGlyphs[uint8_t('I')].m_fBottom, 0.0f);
}

TEST_F(CSpriteFontTest, AFaceIsDrawnIntoAMapOfTheListedCharactersAndCached)
{
    m_Folder.WriteFile(CSpriteFontMgr::CharacterListPath, "AB\r\nC");
    ASSERT_TRUE(m_Fonts.LoadFont("label", "DejaVu Sans", 12));
    std::shared_ptr<const CSpriteFont> font = m_Fonts.FindFont("label");
    ASSERT_NE(font, nullptr);
    const CFontMap& map = font->GetMap();
    // DejaVu Sans scaled to a 12-pixel cell: rounded advances.
    EXPECT_EQ(map.m_aGlyphs[uint8_t('A')].m_iWidth, 7);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('B')].m_iWidth, 7);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('C')].m_iWidth, 7);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('\r')].m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('\n')].m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[uint8_t('D')].m_iWidth, 0);
    EXPECT_EQ(map.m_iCellHeight, 12);
    EXPECT_STREQ(map.m_sFace, "DejaVu Sans");

    CFontMap cached;
    ASSERT_TRUE(cached.Read(FontCachePath("DejaVu Sans", 12)));
    EXPECT_EQ(cached.m_aMapData, map.m_aMapData);
    EXPECT_EQ(cached.m_aGlyphs[uint8_t('C')].m_fLeft, map.m_aGlyphs[uint8_t('C')].m_fLeft);

    const std::string console = ConsoleText();
    for (const char* trace : {"[CSpriteFontMgr::LoadFont] 0\n", "[CSpriteFontMgr::LoadFont] 6 end\n"})
        EXPECT_NE(console.find(trace), std::string::npos) << trace;
}

TEST_F(CSpriteFontTest, WithoutACharacterListAFontHoldsTheCodesBelow128)
{
    ASSERT_TRUE(m_Fonts.LoadFont("plain", "DejaVu Sans", 12));
    const CFontMap& map = m_Fonts.FindFont("plain")->GetMap();
    EXPECT_GT(map.m_aGlyphs[uint8_t('A')].m_iWidth, 0);
    EXPECT_GT(map.m_aGlyphs[126].m_iWidth, 0);
    EXPECT_EQ(map.m_aGlyphs[0xB9].m_iWidth, 0);  // "ą" of the code page: not listed
}

TEST_F(CSpriteFontTest, ACacheFileServesWithoutTheFaceAndAFileWithoutPixelsIsRefused)
{
    // A face no machine has: its cache file is all the font needs.
    WriteFontCache(m_Folder, "Nowhere Sans", 9, BlockFontMap(9, {{'q', 4}}));
    EXPECT_TRUE(m_Fonts.LoadFont("cached", "Nowhere Sans", 9));
    EXPECT_EQ(m_Fonts.FindFont("cached")->GetMap().m_aGlyphs[uint8_t('q')].m_iWidth, 4);

    CFontMap empty = BlockFontMap(9, {{'q', 4}});
    empty.m_aMapData.clear();
    WriteFontCache(m_Folder, "Empty", 9, empty);
    EXPECT_FALSE(m_Fonts.LoadFont("empty", "Empty", 9));
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("[CSpriteFontMgr::LoadFont] Bad font data <Empty>\n"),
              std::string::npos);
    EXPECT_FALSE(m_Fonts.LoadFont("none", nullptr, 9));
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("Bad font data <(null)>\n"), std::string::npos);
    EXPECT_EQ(m_Fonts.GetFontCount(), 1u);
}

// The cache is a copy of what the face draws: the game's first run makes its folder to keep it, and
// one cut short or damaged is drawn again from the face and kept anew, with one line, rather than
// refusing the font in every run to come.
TEST_F(CSpriteFontTest, ACacheIsKeptInAFolderOfItsOwnAndOneThatCannotBeReadIsMadeAgain)
{
    CTTF2MapConverter::SetGlyphSourceOpener(&OpenBlocks);
    ASSERT_FALSE(m_Folder.Exists("Data"));
    ASSERT_TRUE(m_Fonts.LoadFont("fresh", "Blocks", 10));
    CFontMap kept;
    ASSERT_TRUE(kept.Read(FontCachePath("Blocks", 10)));
    EXPECT_EQ(kept.m_aMapData, m_Fonts.FindFont("fresh")->GetMap().m_aMapData);

    const std::string whole = m_Folder.ReadFile(FontCachePath("Blocks", 10));
    for (const std::string& damaged : {whole.substr(0, 100), whole.substr(0, whole.size() - 1)})
    {
        m_Folder.WriteFile(FontCachePath("Blocks", 10), damaged);
        ForgetCrashLogRepeats();
        const size_t logBefore = m_Folder.ReadFile("crash.log").size();
        CSpriteFontMgr fonts;
        EXPECT_TRUE(fonts.LoadFont("again", "Blocks", 10)) << damaged.size();
        EXPECT_EQ(fonts.FindFont("again")->GetMap().m_aMapData, kept.m_aMapData);
        EXPECT_EQ(m_Folder.ReadFile(FontCachePath("Blocks", 10)), whole) << damaged.size();
        EXPECT_EQ(m_Folder.ReadFile("crash.log").substr(logBefore),
                  "WARNING: [CSpriteFontMgr::LoadFont] Data/Panel/Blocks10.dat is not a font map (its fields promise "
                  "more than the file holds): made again from the face <Blocks>\n");
    }

    // A face that cannot be drawn leaves nothing to make it again from.
    m_Folder.WriteFile(FontCachePath("Gone", 10), "too short");
    EXPECT_FALSE(m_Fonts.LoadFont("gone", "Gone", 10));
    EXPECT_EQ(m_Fonts.GetFontCount(), 1u);
}

TEST_F(CSpriteFontTest, ALoadedNameIsKeptWhateverFaceComesNextAndLongNamesNeverLoadTwice)
{
    WriteFontCache(m_Folder, "First", 8, BlockFontMap(8, {{'a', 3}}));
    WriteFontCache(m_Folder, "Second", 8, BlockFontMap(8, {{'a', 6}}));
    ASSERT_TRUE(m_Fonts.LoadFont("name", "First", 8));
    EXPECT_TRUE(m_Fonts.LoadFont("name", "Second", 20));
    EXPECT_EQ(m_Fonts.GetFontCount(), 1u);
    EXPECT_EQ(m_Fonts.FindFont("name")->GetMap().m_aGlyphs[uint8_t('a')].m_iWidth, 3);
    EXPECT_NE(ConsoleText().find("[CSpriteFontMgr::LoadFont] Font already loaded <Second>\n"), std::string::npos);
    EXPECT_EQ(m_Fonts.FindFont("Name"), nullptr);  // case counts

    // A name of 16 characters or more is kept as its first 15: never found by the whole name,
    // but loading it again finds it and adds nothing.
    const char* longName = "ButtonLabelsLarge";
    for (int call = 0; call < 3; ++call)
        EXPECT_TRUE(m_Fonts.LoadFont(longName, "First", 8));
    EXPECT_EQ(m_Fonts.GetFontCount(), 2u);
    EXPECT_EQ(m_Fonts.FindFont(longName), nullptr);
    ASSERT_NE(m_Fonts.FindFont("ButtonLabelsLar"), nullptr);
    EXPECT_EQ(m_Fonts.FindFont("ButtonLabelsLar")->GetName(), "ButtonLabelsLar");

    m_Fonts.UnloadFont("name");
    EXPECT_EQ(m_Fonts.FindFont("name"), nullptr);
    EXPECT_EQ(m_Fonts.GetFontCount(), 1u);
}

TEST_F(CSpriteFontTest, FacesThatArePathsAndSizesNoFaceTakesAreRefused)
{
    m_Folder.WriteFile("Data/Panel/x", "");
    const struct
    {
        const char* m_sFace;
        int m_iSize;
    } refused[] = {{"../Escape", 12}, {"Sub/Face", 12}, {"Back\\Slash", 12}, {"", 12},
                   {"DejaVu Sans", 0}, {"DejaVu Sans", -3}, {"DejaVu Sans", 513}};
    for (const auto& c : refused)
    {
        EXPECT_FALSE(m_Fonts.LoadFont("f", c.m_sFace, c.m_iSize)) << c.m_sFace << " " << c.m_iSize;
        EXPECT_NE(m_Folder.ReadFile("crash.log").find("[CSpriteFontMgr::LoadFont] Bad font face or size <" +
                                                      std::string(c.m_sFace) + "> " + std::to_string(c.m_iSize)),
                  std::string::npos)
            << c.m_sFace;
    }
    EXPECT_FALSE(m_Folder.Exists("Data/Escape12.dat"));
    EXPECT_EQ(m_Fonts.GetFontCount(), 0u);
    // The rasteriser refuses them as well.
    CTrueTypeFont face;
    EXPECT_FALSE(face.Open("../DejaVu Sans", 12, 0));
    EXPECT_FALSE(face.Open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 0));
    EXPECT_TRUE(face.Open("DejaVu Sans", 12, 0));
}

// A face file is read through the engine's own open (the installer names one in its script): a
// FIFO in its place is refused at once, where FreeType's own open of it waited for ever, and so is
// a device; a file that is no face closes what it opened; a face reads as before.
TEST_F(CSpriteFontTest, AFaceFileThatIsNoFileIsRefusedWithoutWaiting)
{
    const std::string pipe = m_Folder.Path() + "/pipe.ttf";
    MakeFifo(pipe);
    m_Folder.WriteFile("notes.ttf", "no face");
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto filesBefore = openFiles();
    CTrueTypeFont face;
    EXPECT_TRUE(FinishesWithoutWaitingOn(pipe, [&] {
        EXPECT_FALSE(face.OpenFile(pipe, 12, 0));
        EXPECT_EQ(face.LastError(), "cannot open " + pipe + ": it is a FIFO, not a file");
        EXPECT_FALSE(face.OpenFile("/dev/zero", 12, 0));
        EXPECT_EQ(face.LastError(), "cannot open /dev/zero: it is a character device, not a file");
        EXPECT_FALSE(face.OpenFile(m_Folder.Path() + "/notes.ttf", 12, 0));
        EXPECT_EQ(face.LastError(), "cannot open " + m_Folder.Path() + "/notes.ttf");
    }));
    EXPECT_EQ(openFiles(), filesBefore);
    ASSERT_TRUE(face.Open("DejaVu Sans", 12, 0));
    const std::string file = face.FilePath();
    ASSERT_TRUE(face.OpenFile(file, 12, 0));
    int width = 0;
    int height = 0;
    EXPECT_TRUE(face.MeasureChar('A', width, height));
    EXPECT_GT(width, 0);
    face.Close();
    EXPECT_EQ(openFiles(), filesBefore);
}
}  // namespace
