#include "platform/TextCase.h"

#include <gtest/gtest.h>

namespace
{

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(TextCaseTest, ComparesLikeStrcasecmpOverAsciiLetters)
{
    struct SCase
    {
        const char* m_pszA;
        const char* m_pszB;
        size_t m_uCount;  // 0: the whole text
        int m_iSign;
    };
    const SCase cases[] = {
        {"CollisionHull", "collisionhull", 0, 0},
        {"Zeta", "alpha", 0, 1},          // letters fold before comparing: 'z' > 'a'
        {"[", "a", 0, -1},                // '[' sits between the cases and compares as itself
        {"ab", "abc", 0, -1},             // the shorter text ends first
        {"abc", "ab", 0, 1},
        {"", "", 0, 0},
        {"\xE9", "A", 0, 1},              // bytes above 127 compare unsigned
        {"\xC9", "\xE9", 0, -1},          // and are not folded (cp1250 letters stay as they are)
        {"bip01", "BIPED", 3, 0},         // n-limited: only the first count bytes
        {"bip01", "BIPED", 4, -1},
        {"abc", "abd", 2, 0},
        {"x", "y", 0, -1},
        {"ab", "AB\0zz", 10, 0},          // ends at the first NUL even within count
    };
    for (const SCase& c : cases)
    {
        int result = c.m_uCount ? CompareNoCase(c.m_pszA, c.m_pszB, c.m_uCount) : CompareNoCase(c.m_pszA, c.m_pszB);
        EXPECT_EQ(Sign(result), c.m_iSign) << '"' << c.m_pszA << "\" vs \"" << c.m_pszB << "\" count " << c.m_uCount;
        int reversed = c.m_uCount ? CompareNoCase(c.m_pszB, c.m_pszA, c.m_uCount) : CompareNoCase(c.m_pszB, c.m_pszA);
        EXPECT_EQ(Sign(reversed), -c.m_iSign) << '"' << c.m_pszB << "\" vs \"" << c.m_pszA << '"';
    }
    EXPECT_EQ(CompareNoCase("abc", "xyz", 0), 0);
}

TEST(TextCaseTest, EqualityPrefixAndSuffixIgnoreCaseOnly)
{
    EXPECT_TRUE(EqualsNoCase("Water01.PNG", "water01.png"));
    EXPECT_FALSE(EqualsNoCase("water01.png", "water01.png "));
    EXPECT_FALSE(EqualsNoCase("a\xC9", "A\xE9"));
    EXPECT_TRUE(EqualsNoCase(std::string_view("a\0B", 3), std::string_view("A\0b", 3)));  // views keep NULs
    EXPECT_FALSE(EqualsNoCase(std::string_view("a\0B", 3), std::string_view("A\0c", 3)));

    EXPECT_TRUE(StartsWithNoCase("Bip01 Head", "BIP"));
    EXPECT_TRUE(StartsWithNoCase("lip", ""));
    EXPECT_FALSE(StartsWithNoCase("bi", "bip"));
    EXPECT_TRUE(EndsWithNoCase("Meshes/Car.3DA", ".3da"));
    EXPECT_FALSE(EndsWithNoCase(".3da", "car.3da"));
    EXPECT_FALSE(EndsWithNoCase("car.god", ".3da"));

    EXPECT_EQ(LowerAscii('Q'), 'q');
    EXPECT_EQ(UpperAscii('q'), 'Q');
    EXPECT_EQ(LowerAscii('\xC9'), '\xC9');
}

} // namespace
