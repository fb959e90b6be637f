/*
 * Checks how a macro table replaces names written between ampersands, in place in a caller's
 * string. Each test fills its own table, expands a text and compares both the result and the
 * returned flag, which is true just when the text was changed. Expansion is all or nothing: an
 * unknown name or too much growth leaves the whole text as it was. The last test runs the same
 * expansion on an argument inside a parsed script tree.
 */
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"

#include <gtest/gtest.h>

namespace
{

TEST(TextMacroTableTest, ExpandsNamesBetweenAmpersands)
{
    CTextMacroTable macros;
    macros.Add("A", "x");
    macros.Add("Long", std::string(1000, 'L'));
    macros.Add("Self", "&A&");
    // An entry with an empty name must not take over the doubled ampersand: "&&" still becomes
    // "&", and looking up "" still finds nothing.
    macros.Add("", "ignored");

    struct SCase
    {
        std::string m_sText;
        std::string m_sExpanded;
    };
    // In "<&Long&&Long&>" the middle "&&" closes one name and opens the next, so it is not read as
    // an escaped ampersand.
    const SCase cases[] = {
        {"&A&-&A&", "x-x"},
        {"&a&", "&a&"},                          // names keep their case
        {"Tom & Jerry &A&", "Tom & Jerry &A&"},  // looks up " Jerry "
        {"R&&D", "R&D"},
        {"R&&D &A&", "R&D x"},
        {"&A& &Missing&", "&A& &Missing&"},  // one unknown name leaves the whole text
        {"&A& trailing &", "&A& trailing &"},
        {"&&", "&"},
        {"&Self&", "&A&"},  // a replacement is not searched again
        {"<&Long&&Long&>", "<" + std::string(2000, 'L') + ">"},
        {"no macros", "no macros"},
        {"", ""},
        {"&&", "&"},
    };
    for (const SCase& test : cases)
    {
        std::string text = test.m_sText;
        EXPECT_EQ(macros.Expand(text), test.m_sExpanded != test.m_sText) << test.m_sText;
        EXPECT_EQ(text, test.m_sExpanded) << test.m_sText;
    }
    EXPECT_EQ(macros.Find(""), nullptr);
}

// An expansion may grow a text by what the table holds, or by MaxGrowth where that is more: a
// macro of any length expands; one that would pass the bound leaves the text as it was and is
// named with its file.
TEST(TextMacroTableTest, ExpansionsGrowByWhatTheTableHoldsAndNoFurther)
{
    CTextMacroTable macros;
    // Longer than MaxGrowth on its own, so the table's total of big + 1000 bytes sets the bound in
    // the cases below.
    const size_t big = CTextMacroTable::MaxGrowth + 100;
    macros.Add("Big", std::string(big, 'B'), "big.scr");
    macros.Add("Small", std::string(1000, 's'), "small.scr");
    EXPECT_EQ(macros.GetTextBytes(), big + 1000);

    struct SCase
    {
        std::string m_sText;
        size_t m_uExpanded;  // 0: refused
        const char* m_sMacro;
        const char* m_sSource;
    };
    // The macro named is the one that passes the bound: "&Big&&Small&&Small&" has 19 characters,
    // so the limit is big + 1019, and the second Small would bring the text to big + 2000.
    const SCase cases[] = {
        {"&Big&", big, "", ""},
        {"&Big&&Small&", big + 1000, "", ""},
        {"&Small&&Big&", big + 1000, "", ""},
        {"&Big&&Big&", 0, "Big", "big.scr"},
        {"&Big&&Small&&Small&", 0, "Small", "small.scr"},
    };
    for (const SCase& test : cases)
    {
        std::string text = test.m_sText;
        CTextMacroTable::STooLong tooLong;
        // A successful expansion must clear an earlier report, so the name starts out non-empty.
        tooLong.m_sMacro = "stale";
        EXPECT_EQ(macros.Expand(text, &tooLong), test.m_uExpanded != 0) << test.m_sText;
        EXPECT_EQ(text.size(), test.m_uExpanded ? test.m_uExpanded : test.m_sText.size()) << test.m_sText;
        EXPECT_EQ(tooLong.m_sMacro, test.m_sMacro) << test.m_sText;
        EXPECT_EQ(tooLong.m_sSource, test.m_sSource) << test.m_sText;
        if (!test.m_uExpanded)
            EXPECT_EQ(tooLong.m_uLimit, test.m_sText.size() + big + 1000) << test.m_sText;
    }

    // A caller's own bound on the growth.
    std::string text = "&Small&&Small&";
    CTextMacroTable::STooLong tooLong;
    // The text has 14 characters and expands to 2000, a growth of 1986. A bound of 1985 refuses it
    // and leaves the text intact for the next call, where exactly 1986 is accepted.
    EXPECT_FALSE(macros.Expand(text, &tooLong, 2000 - text.size() - 1));
    EXPECT_EQ(tooLong.m_sMacro, "Small");
    EXPECT_TRUE(macros.Expand(text, &tooLong, 2000 - text.size()));
    EXPECT_EQ(text, std::string(2000, 's'));

    macros.Remove("Big");
    EXPECT_EQ(macros.GetTextBytes(), size_t(1000));
    macros.Clear();
    EXPECT_EQ(macros.GetTextBytes(), size_t(0));
}

TEST(TextMacroTableTest, NewerEntriesHideOlderOnesUntilRemoved)
{
    CTextMacroTable macros;
    macros.Add("Menu", "old");
    macros.Add("Menu", "new");
    std::string text = "&Menu&";
    macros.Expand(text);
    EXPECT_EQ(text, "new");

    // Takes away just the newest entry of that name, which uncovers the older one.
    macros.Remove("Menu");
    text = "&Menu&";
    macros.Expand(text);
    EXPECT_EQ(text, "old");

    macros.Remove("Menu");
    // No entry is left by now; removing a missing name must do no harm.
    macros.Remove("Menu");
    EXPECT_EQ(macros.Find("Menu"), nullptr);
    text = "&Menu&";
    EXPECT_FALSE(macros.Expand(text));
    EXPECT_EQ(text, "&Menu&");
}

TEST(TextMacroTableTest, DisabledOrClearedTablesLeaveTextsAlone)
{
    CTextMacroTable macros;
    macros.Add("A", "x");
    EXPECT_STREQ(macros.Find("A"), "x");
    std::string text = "&A& R&&D";
    macros.SetEnabled(false);
    EXPECT_FALSE(macros.Expand(text));
    EXPECT_EQ(text, "&A& R&&D");

    macros.SetEnabled(true);
    macros.Clear();
    EXPECT_EQ(macros.Find("A"), nullptr);
    // The table is enabled here, but "A" is now unknown, which also keeps "R&&D" from shrinking.
    EXPECT_FALSE(macros.Expand(text));
    EXPECT_EQ(text, "&A& R&&D");
}

TEST(TextMacroTableTest, ReadersStoreTheExpandedArgumentBack)
{
    CTextMacroTable macros;
    macros.Add("Level", "maps/start");
    const std::string source = "!Load(s,i)\r\nLoad(\"&Level&.lvl\", 1)\r\n";
    CScriptFileParser parser(source.data(), source.size());
    std::unique_ptr<CScriptKeyword> pTree = parser.Parse();
    ASSERT_TRUE(pTree);
    // Points at the string held by the tree, so expanding through it changes what later readers of
    // the parameter get.
    std::string* pText = pTree->GetParam(0)->GetText();
    ASSERT_TRUE(pText);
    macros.Expand(*pText);
    EXPECT_EQ(*pTree->GetParam(0)->GetText(), "maps/start.lvl");
}

} // namespace
