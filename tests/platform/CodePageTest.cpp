#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace
{

TEST(CodePageTest, PolishLettersInBothCodePages)
{
    // "Błąd" ("error") as the engine's messages hold it in cp1250, and as the OEM page holds it.
    const std::string utf8 = "B\xC5\x82\xC4\x85" "d";
    EXPECT_EQ(CodePageToUtf8("B\xB3\xB9" "d", ECodePage::Windows1250), utf8);
    EXPECT_EQ(Utf8ToCodePage(utf8, ECodePage::Windows1250), "B\xB3\xB9" "d");
    EXPECT_EQ(CodePageToUtf8("B\x88\xA5" "d", ECodePage::Oem852), utf8);
    EXPECT_EQ(Utf8ToCodePage(utf8, ECodePage::Oem852), "B\x88\xA5" "d");
}

TEST(CodePageTest, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(char(b));
    for (ECodePage page : {ECodePage::Windows1250, ECodePage::Oem852})
    {
        EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(all, page), page), all);
        EXPECT_EQ(Utf16ToCodePage(CodePageToUtf16(all, page), page), all);
    }
}

TEST(CodePageTest, UnmappableCharactersBecomeTheReplacement)
{
    EXPECT_EQ(Utf8ToCodePage("a\xE2\x82\xAC" "b", ECodePage::Windows1250), "a\x80" "b");  // euro sign exists
    EXPECT_EQ(Utf8ToCodePage("a\xE2\x82\xAC" "b", ECodePage::Oem852), "a?b");             // not in 852
    EXPECT_EQ(Utf8ToCodePage("\xE6\x97\xA5", ECodePage::Windows1250, '_'), "_");
}

TEST(CodePageTest, Utf8AndUtf16)
{
    EXPECT_EQ(Utf8ToUtf16("a\xC5\x82\xF0\x9F\x98\x80"), (std::u16string {u'a', 0x0142, 0xD83D, 0xDE00}));
    EXPECT_EQ(Utf16ToUtf8(u"a\u0142\U0001F600"), "a\xC5\x82\xF0\x9F\x98\x80");
    // Malformed input: a stray continuation byte, a cut sequence, an overlong form, a lone surrogate.
    EXPECT_EQ(Utf8ToUtf16("\x80" "a\xC5"), (std::u16string {0xFFFD, u'a', 0xFFFD}));
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), (std::u16string {0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf16ToUtf8(std::u16string {0xD800, u'x'}), "\xEF\xBF\xBDx");
}

} // namespace
