/*
 * Pins down how the text of setup.inf becomes the fields the installer reads. The text goes
 * through ParseInfText, or through LoadInfScript when it is a file, and comes out as a script cut
 * into lines with its string tokens replaced; a CInfCursor set on a section or key then gives out
 * single fields. The helpers below wrap these two steps for small scripts written in the tests.
 * Some tests go through CSetup instead, where the command line is parsed before the script is
 * loaded, and the script is loaded before its settings are read.
 */
#include "SetupTestSupport.h"
#include "setup/InfScript.h"
#include "setup/SetupFiles.h"
#include "setup/Setup.h"

#include <gtest/gtest.h>

namespace
{

// For text that must parse: a null script is reported here but still returned, and the callers
// dereference it. A test that expects a refusal calls ParseInfText itself.
std::unique_ptr<CInfScript> Parse(const std::string& text, const std::string& strings = std::string())
{
    std::unique_ptr<CInfScript> script = ParseInfText(text, strings);
    EXPECT_NE(script, nullptr);
    return script;
}

// Field `index` of the key line (or, with key empty, of the section's first line).
std::string FieldOf(const CInfScript& script, const char* section, const char* key, int index)
{
    CInfCursor cursor;
    // "<missing>" stands for no section, no such key, or a section without lines. An empty string
    // would not do, because it is what a field beyond the last one gives.
    if (!FindInfSection(script, section, *key ? key : nullptr, cursor) || !cursor.HasLine())
        return "<missing>";
    std::string text;
    ReadInfField(cursor, index, text, InfWorkBufferSize);
    return text;
}

// Field `index` of each line of the section, in file order. A missing section and an empty one
// both give an empty list, so a test that must tell them apart cannot use this.
std::vector<std::string> SectionFields(const CInfScript& script, const char* section, int index)
{
    std::vector<std::string> fields;
    CInfCursor cursor;
    if (!FindInfSection(script, section, nullptr, cursor))
        return fields;
    for (; cursor.HasLine(); NextInfLine(cursor))
    {
        std::string text;
        ReadInfField(cursor, index, text, InfWorkBufferSize);
        fields.push_back(text);
    }
    return fields;
}

struct SFieldCase
{
    const char* m_pszName;
    const char* m_pszScript;
    const char* m_pszSection;
    const char* m_pszKey;  // "" reads the section's first line by position
    int m_iField;
    // "<missing>", FieldOf's own answer, when the line is not to be found.
    const char* m_pszExpected;
};

// The edge cases of "setup.inf" lines, each one script and the field a reader gets from it.
TEST(InfScriptTest, FieldsOfKeyAndListLines)
{
    // Fields after an = count from 1; without an =, the first word is field 0. Several rows are
    // pairs that differ in one point: "Key= value" is not found by its key, yet "Key=value" is
    // read by position, so the blank matters to the key lookup and not to the field reader. In the
    // continuation rows the comment or blank line between is dropped, while the blanks that open
    // the next line are kept: "one" and "  two" give "one  two".
    const SFieldCase cases[] = {
        {"blank before = found by key", "[S]\nKey = value\n", "S", "Key", 1, "value"},
        {"tab and blanks before =", "[S]\nKey\t  =value\n", "S", "Key", 1, "value"},
        {"= right after the key is not found", "[S]\nKey= value\n", "S", "Key", 1, "<missing>"},
        {"position lookup without blanks", "[S]\nKey=value\n", "S", "", 1, "value"},
        {"position lookup with blanks", "[S]\nKey = value \n", "S", "", 1, "value"},
        {"key compared case-sensitively", "[S]\nkey = value\n", "S", "Key", 1, "<missing>"},
        {"section compared case-sensitively", "[s]\nKey = value\n", "S", "Key", 1, "<missing>"},
        {"header with a leading blank belongs above", "[A]\nx = 1\n [B]\nKey = 2\n", "A", "Key", 1, "2"},
        {"no section B after a blank header", "[A]\n [B]\nKey = 2\n", "B", "Key", 1, "<missing>"},
        {"quoted comma is delivered", "[S]\nKey = \"a,b\",c\n", "S", "Key", 1, "a,b"},
        {"field after a quoted comma", "[S]\nKey = \"a,b\",c\n", "S", "Key", 2, "c"},
        {"unquoted ends at the comma", "[S]\nKey = a,b\n", "S", "Key", 1, "a"},
        {"escaped quote", "[S]\nKey = \"say \\\"hi\\\"\"\n", "S", "Key", 1, "say \"hi\""},
        {"backslash n gives CR LF", "[S]\nKey = \"one\\ntwo\"\n", "S", "Key", 1, "one\r\ntwo"},
        {"other backslashes stay", "[S]\nKey = \"C:\\Games\\Pin\"\n", "S", "Key", 1, "C:\\Games\\Pin"},
        {"text after the closing quote ignored", "[S]\nKey = \"a\" junk, b\n", "S", "Key", 2, "b"},
        {"unclosed quote ends at the line's end", "[S]\nKey = \"open, still\n", "S", "Key", 1, "open, still"},
        {"trailing spaces cut, tabs kept", "[S]\nKey = a b \t \n", "S", "Key", 1, "a b \t"},
        {"list line without =: field 0", "[S]\nfirst,second\n", "S", "", 0, "first"},
        {"list line without =: field 1", "[S]\nfirst,second\n", "S", "", 1, "second"},
        {"one word: field 1 is field 0", "[S]\nword\n", "S", "", 1, "word"},
        {"one word: field 2 is empty", "[S]\nword\n", "S", "", 2, ""},
        {"continuation over a comment", "[S]\nKey = one\\\n; a comment\n  two\n", "S", "Key", 1, "one  two"},
        {"continuation over a blank line", "[S]\nKey = a\\\n\n\\\nb\n", "S", "Key", 1, "ab"},
        {"carriage returns dropped", "[S]\r\nKey = va\rlue\r\n", "S", "Key", 1, "value"},
        {"semicolon later in a line stays", "[S]\nKey = a;b\n", "S", "Key", 1, "a;b"},
        {"comment after blanks", "[S]\n   ; Key = no\nKey = yes\n", "S", "Key", 1, "yes"},
        {"field beyond the last is empty", "[S]\nKey = a,b\n", "S", "Key", 5, ""},
        {"field 1 after = even with an earlier comma", "[S]\na,b = c\n", "S", "", 1, "c"},
    };
    for (const SFieldCase& test : cases)
    {
        // A script for each row, so that no row depends on another; the row's name in the message
        // tells which one failed.
        std::unique_ptr<CInfScript> script = Parse(test.m_pszScript);
        EXPECT_EQ(FieldOf(*script, test.m_pszSection, test.m_pszKey, test.m_iField), test.m_pszExpected) << test.m_pszName;
    }
}

TEST(InfScriptTest, LongPhysicalLinesComeInPiecesOf255)
{
    std::string longLine(300, 'x');
    std::unique_ptr<CInfScript> script = Parse("[S]\n" + longLine + "\n");
    ASSERT_EQ(script->m_aLines.size(), 3u);
    EXPECT_EQ(script->m_aLines[1].size(), 255u);
    EXPECT_EQ(script->m_aLines[2].size(), 45u);
}

// A line longer than 255 characters is still read in pieces, and each such line of the file is
// said in the setup log with its number: a record value cut short would otherwise go unnoticed.
TEST(InfScriptTest, LinesLongerThan255CharactersAreSaidWithTheirNumbers)
{
    CSetupTestFolder folder;
    const std::string value(300 - 8, 'v');  // "Value = " and the value: 300 characters
    folder.WriteFile("disc/setup.inf", "[Records]\r\n"
                                       "Name = x\r\n"
                                       "Value = " + value + "\r\n" +
                                       std::string(255, 'f') + "\r\n" +
                                       std::string(600, 's') + "\n");
    std::unique_ptr<CInfScript> script = LoadInfScript("setup.inf", folder.Path() + "/disc", "");
    ASSERT_NE(script, nullptr);
    // The key's line keeps its first 255 characters, 8 of them "Value = ", so 247 of the value's
    // 292 are left in the field.
    EXPECT_EQ(FieldOf(*script, "Records", "Value", 1), value.substr(0, 255 - 8));
    ASSERT_EQ(script->m_aLines.size(), 8u);
    EXPECT_EQ(script->m_aLines[3], value.substr(255 - 8));

    const std::string path = folder.Path() + "/disc/setup.inf";
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "Setup: line 3 of " + path + " holds 300 characters, more than the 255 a line of setup.inf "
                           "holds: it is cut at 255 characters and the rest is read as a line of its own\n"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "Setup: line 5 of " + path + " holds 600 characters, more than the 255 a line of setup.inf "
                           "holds: it is cut at 255 characters and the rest is read as 2 lines of their own (255 "
                           "characters each at most)\n"),
              1u)
        << log;
    // Two reports in all, so neither the line at the limit nor the pieces of a cut line are
    // reported.
    EXPECT_EQ(CountOf(log, "Setup: line "), 2u) << log;

    // Many: the first eight by number, the rest counted.
    std::string many = "[S]\n";
    for (int i = 0; i < 11; ++i)
        many += std::string(256, 'm') + "\n";
    folder.WriteFile("many/setup.inf", many);
    ASSERT_NE(LoadInfScript("setup.inf", folder.Path() + "/many", ""), nullptr);
    // Both loads write to the same log, so the part written by the first is cut off before
    // counting.
    const std::string manyLog = folder.ReadFile("crash.log").substr(log.size());
    EXPECT_EQ(CountOf(manyLog, "Setup: line "), 8u) << manyLog;
    EXPECT_NE(manyLog.find("Setup: line 9 of "), std::string::npos) << manyLog;
    EXPECT_EQ(manyLog.find("Setup: line 10 of "), std::string::npos) << manyLog;
    EXPECT_EQ(CountOf(manyLog, "Setup: 3 more lines of " + folder.Path() + "/many/setup.inf are longer than 255 "
                               "characters and cut as well\n"),
              1u)
        << manyLog;
}

TEST(InfScriptTest, FieldsLongerThanTheBufferAreNotDelivered)
{
    // The two values stand on either side of ReadInfText's limit: 59 characters are delivered, 60
    // are not.
    std::unique_ptr<CInfScript> script = Parse("[S]\nKey = " + std::string(59, 'a') + "\nLong = " + std::string(60, 'b') + "\n");
    CInfCursor cursor;
    ASSERT_TRUE(FindInfSection(*script, "S", nullptr, cursor));
    std::string text = "stale";
    EXPECT_TRUE(ReadInfText(cursor, "Key", text));
    EXPECT_EQ(text.size(), 59u);
    text = "stale";
    // True says that the key was found, not that its text fitted; a caller has to look at the text
    // as well.
    EXPECT_TRUE(ReadInfText(cursor, "Long", text));
    EXPECT_EQ(text, "") << "a field that does not fit leaves no stale text behind";

    char buffer[8] = "xxxxxxx";
    ASSERT_TRUE(FindInfKey(cursor, "Key"));
    // The length in the script is returned even when the buffer is too small, and the buffer is
    // emptied rather than filled with the first characters.
    EXPECT_EQ(ReadInfField(cursor, 1, buffer, sizeof(buffer)), 59u);
    EXPECT_STREQ(buffer, "");
    // A quoted field's source length counts its opening quote and its escapes as written.
    std::unique_ptr<CInfScript> quoted = Parse("[S]\nKey = \"a\\\"b\"\n");
    ASSERT_TRUE(FindInfSection(*quoted, "S", "Key", cursor));
    // The opening quote, a, the backslash, the escaped quote and b make 5. The size must be
    // greater than that length: 5 is refused and 6 is enough, although the text delivered has only
    // 3 characters.
    EXPECT_EQ(ReadInfField(cursor, 1, buffer, 5), 5u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadInfField(cursor, 1, buffer, 6), 5u);
    EXPECT_STREQ(buffer, "a\"b");
}

TEST(InfScriptTest, NumbersAreDecimalFirstThenHexadecimal)
{
    // Hexadecimal is tried only when no decimal digit opens the text. So "0x1F" gives 0, the digit
    // before the x, and "1A" gives 1, while "FF" gives 255. A number too large for an int stops at
    // INT32_MAX.
    const std::pair<const char*, int> cases[] = {
        {"42", 42}, {"-7", -7}, {"0x1F", 0}, {"1A", 1}, {"FF", 255}, {"ff", 255}, {" 12", 12}, {"99999999999", INT32_MAX},
    };
    for (const auto& [text, expected] : cases)
    {
        // Starts at a value that no row expects, so a result left unset shows up.
        int number = -1;
        EXPECT_TRUE(ParseInfNumber(text, number)) << text;
        EXPECT_EQ(number, expected) << text;
    }
    int number = -1;
    EXPECT_FALSE(ParseInfNumber("zz", number));
    // A failed parse sets the number to 0 and does not leave the old -1.
    EXPECT_EQ(number, 0);

    // A Sizes line whose second value has the 0x prefix ends the list after the first size.
    CSetupTestFolder folder;
    // By the rule above 0x40 reads as 0, not 64, and the 80 behind it is not taken either.
    folder.WriteFile("setup.inf", "[InstallerSetup]\nSizes = 120,0x40,80\n");
    CSetup setup;
    setup.m_bOnScreen = false;
    setup.m_Options.m_sScriptFolder = folder.Path();
    ASSERT_TRUE(setup.LoadScript());
    ASSERT_EQ(setup.ReadInstallerSettings(), 0);
    EXPECT_EQ(setup.m_Options.m_aSizes, std::vector<int>({120}));
}

TEST(InfScriptTest, StringsSectionsSubstituteEverywhere)
{
    // Greeting has no blank before its = and is still found, unlike a key looked up in other
    // sections. The header [%Name%] is replaced too, so the section is afterwards found under the
    // full name with its comma.
    const char* text = "[Strings]\n"
                       "Name = \"Pinwheel, the game\"\n"
                       "Greeting=Hello %Name%\n"
                       "Later = %Next%\n"
                       "Next = next value\n"
                       "Self = a%Self%b\n"
                       "[%Name%]\n"
                       "Title = %Greeting%\n"
                       "Other = %Later% %Self% %Missing%\n";
    std::unique_ptr<CInfScript> script = Parse(text);
    // %Greeting% becomes "Hello %Name%" and then "Hello Pinwheel, the game". The quotes around
    // Name's value are not carried along, so the field ends at the comma.
    EXPECT_EQ(FieldOf(*script, "Pinwheel, the game", "Title", 1), "Hello Pinwheel");
    // A value may use a key defined further down; a value holding its own key is inserted once.
    EXPECT_EQ(FieldOf(*script, "Pinwheel, the game", "Other", 1), "next value a%Self%b %Missing%");
}

TEST(InfScriptTest, LanguageStringsComeBeforeTheCommonOnes)
{
    // Ok stands in all three strings sections with a different value, which shows the one that
    // wins. Cancel is only in Strings and Product only in StringsCommon, which shows the sections
    // that were read at all.
    const char* text = "[StringsPL]\nOk = Tak\n[Strings]\nOk = Yes\nCancel = No\n[StringsCommon]\nOk = Common\nProduct = Pinwheel\n"
                       "[Texts]\nA = %Ok%\nB = %Cancel%\nC = %Product%\n";
    std::unique_ptr<CInfScript> polish = Parse(text, "StringsPL");
    EXPECT_EQ(FieldOf(*polish, "Texts", "A", 1), "Tak");
    EXPECT_EQ(FieldOf(*polish, "Texts", "B", 1), "%Cancel%") << "the language's section replaces Strings";
    EXPECT_EQ(FieldOf(*polish, "Texts", "C", 1), "Pinwheel");
    std::unique_ptr<CInfScript> missing = Parse(text, "StringsDE");
    EXPECT_EQ(FieldOf(*missing, "Texts", "A", 1), "Yes") << "a missing language falls back to Strings";
    EXPECT_EQ(FieldOf(*missing, "Texts", "B", 1), "No");

    // A strings section without keys must not take the lines of the next section for its own; the
    // token stays as written.
    std::unique_ptr<CInfScript> empty = Parse("[Strings]\n[Texts]\nA = %Ok%\n");
    EXPECT_EQ(FieldOf(*empty, "Texts", "A", 1), "%Ok%");
}

TEST(InfScriptTest, KeysOfThirtyCharactersOrMoreAreNotSubstituted)
{
    // The longest key that is replaced and the shortest that is not. The token of the longer one
    // stays whole, percent signs included.
    std::string key29(29, 'k'), key30(30, 'k');
    std::unique_ptr<CInfScript> script =
        Parse("[Strings]\n" + key29 + " = short\n" + key30 + " = long\n[T]\nA = %" + key29 + "%\nB = %" + key30 + "%\n");
    EXPECT_EQ(FieldOf(*script, "T", "A", 1), "short");
    EXPECT_EQ(FieldOf(*script, "T", "B", 1), "%" + key30 + "%");
}

TEST(InfScriptTest, SubstitutionsThatExplodeAreRefused)
{
    // Each key doubles the one before: 40 of them would make a script of terabytes.
    std::string text = "[Strings]\n";
    // K0 is "%K1%%K1%" and so on up to K39, which names K40 twice. K40 has 16 characters, K39
    // comes to 32, and K0 would come to 16 times 2 to the 40th.
    for (int i = 0; i < 40; ++i)
        text += "K" + std::to_string(i) + " = \"%K" + std::to_string(i + 1) + "%%K" + std::to_string(i + 1) + "%\"\n";
    text += "K40 = xxxxxxxxxxxxxxxx\n[T]\nA = %K0%\n";
    // The whole script is refused with null; no partly replaced script is returned.
    EXPECT_EQ(ParseInfText(text, ""), nullptr);
}

TEST(InfScriptTest, IteratingASectionStopsAtTheNextHeader)
{
    std::unique_ptr<CInfScript> script = Parse("[Empty]\n[List]\na\nb,c\n[Next]\nd\n");
    EXPECT_EQ(SectionFields(*script, "Empty", 0), std::vector<std::string>());
    EXPECT_EQ(SectionFields(*script, "List", 0), std::vector<std::string>({"a", "b"}));
    // The line "a" has a single word, which is its field 1 as well as its field 0.
    EXPECT_EQ(SectionFields(*script, "List", 1), std::vector<std::string>({"a", "c"}));
}

TEST(InfScriptTest, LoadingReplacesTheSourceFolderToken)
{
    CSetupTestFolder folder;
    folder.WriteFile("disc/setup.inf", "[S]\nKey = %SRCDIR%\\data\n");
    std::string used;
    std::unique_ptr<CInfScript> script = LoadInfScript("setup.inf", folder.Path() + "/disc", "", &used);
    ASSERT_NE(script, nullptr);
    // The folder is reported with a slash at its end, but the token is replaced without it, since
    // the script writes its own separator after %SRCDIR%. That backslash is kept as it is.
    EXPECT_EQ(used, folder.Path() + "/disc/");
    EXPECT_EQ(FieldOf(*script, "S", "Key", 1), folder.Path() + "/disc\\data");
    EXPECT_EQ(LoadInfScript("setup.inf", folder.Path() + "/nothing", ""), nullptr);
}

TEST(InfScriptTest, LateSubstitutionsReplaceTheDestinationToken)
{
    std::unique_ptr<CInfScript> script = Parse("[D]\nProgram = %65600%,Data\nOther = %65601%\n");
    // The token names no key of a strings section, so parsing leaves it in place, and it can be
    // replaced later in the finished script. Only the number given is replaced; %65601% stays.
    ReplaceDestinationToken(*script, 65600, "/games/Pin");
    EXPECT_EQ(FieldOf(*script, "D", "Program", 1), "/games/Pin");
    EXPECT_EQ(FieldOf(*script, "D", "Other", 1), "%65601%");
}

// The command line: options in any letter case, their values, and what is ignored.
TEST(InfScriptTest, CommandLineOptions)
{
    CSetupTestFolder folder;
    folder.WriteFile("source/setup.inf", "[InstallerSetup]\nWindowTitle = From source\n");
    {
        CSetup setup;
        // -path sets both the source folder and the script's. "stray" belongs to no option and is
        // passed over without shifting the options behind it.
        setup.ParseCommandLine({"-PATH", folder.Path() + "/source", "stray", "-Force", "-lAnG", "PL", "-section"});
        EXPECT_EQ(setup.m_Options.m_sSourceFolder, folder.Path() + "/source");
        EXPECT_EQ(setup.m_Options.m_sScriptFolder, folder.Path() + "/source");
        EXPECT_EQ(setup.m_Context.m_sStringsSection, "StringsPL");
        EXPECT_TRUE(setup.m_Options.Has(CSetupOptions::Force));
        EXPECT_EQ(setup.m_Context.m_sInstallSection, "") << "-section as the last word is ignored";
        EXPECT_EQ(setup.m_Options.m_iMode, 0);
        ASSERT_TRUE(setup.LoadScript());
        CInfCursor cursor;
        std::string title;
        ASSERT_TRUE(FindInfSection(*setup.m_Context.m_pScript, "InstallerSetup", nullptr, cursor));
        ReadInfText(cursor, "WindowTitle", title);
        EXPECT_EQ(title, "From source");
    }
    {
        CSetup setup;
        // -uninstallpath sets the mode as well as the script folder, and -section has its value
        // this time.
        setup.ParseCommandLine({"-UNINSTALLPATH", "/somewhere", "-Section", "UnInstall1", "-AutoRun"});
        EXPECT_EQ(setup.m_Options.m_iMode, -2);
        EXPECT_EQ(setup.m_Options.m_sScriptFolder, "/somewhere");
        EXPECT_EQ(setup.m_Context.m_sInstallSection, "UnInstall1");
        EXPECT_TRUE(setup.m_Options.Has(CSetupOptions::Autorun));
    }
    // A tab parts words as a blank does, quotes keep blanks together and are removed, and a quote
    // left open runs to the end.
    EXPECT_EQ(SplitCommandLine("a \"b c\"\td \"e"), std::vector<std::string>({"a", "b c", "d", "e"}));
}

TEST(InfScriptTest, LanguageOptionPicksItsStringsSection)
{
    CSetupTestFolder folder;
    folder.WriteFile("setup.inf", "[StringsPL]\nTitle = Instalacja\n[Strings]\nTitle = Setup\n"
                                  "[InstallerSetup]\nWindowTitle = %Title%\n");
    // There is no StringsDE section, so DE gets its title from Strings.
    for (const auto& [language, expected] : {std::pair {"PL", "Instalacja"}, std::pair {"DE", "Setup"}})
    {
        CSetup setup;
        setup.m_bOnScreen = false;
        // The language has to be known before LoadScript, because the strings are put in while the
        // script is parsed; the title is then read from the finished text.
        setup.ParseCommandLine({"-path", folder.Path(), "-lang", language});
        ASSERT_TRUE(setup.LoadScript());
        ASSERT_EQ(setup.ReadInstallerSettings(), 0);
        EXPECT_EQ(setup.m_Context.m_sTitle, expected) << language;
    }
}

} // namespace
