/*
 * Drives the one shared console through its keys, scrolling, paging and performance log, then
 * checks the input line, the printed lines and the log file. Since the console outlives each test,
 * the fixture first shows it, selects its page, empties it and scrolls to the end. The performance
 * log test does without the fixture and sets up its own page and variables.
 */
#include "core/Console.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Goes through the same entry as real keys, so a '\r' in the text runs the line and a hidden
// console ignores it all.
void Type(const std::string& text)
{
    for (char c : text)
        CConsole::Instance().OnChar(c);
}

struct CConsoleEditingTest : testing::Test
{
    CConsoleEditingTest()
    {
        CConsole& console = CConsole::Instance();
        // Must come before the backspaces below: a hidden console ignores them, and the loop would
        // never end if text were left over.
        console.SetHidden(false);
        console.SelectGroup("Console");
        console.Clear();
        // The line is empty once its first character is the terminator.
        while (console.InputLine()[0])
            console.OnChar('\b');
        console.ScrollEnd();
    }
    // Leaves the console hidden, so keys sent by later code without this fixture have no effect.
    ~CConsoleEditingTest() override { CConsole::Instance().SetHidden(true); }
};

TEST_F(CConsoleEditingTest, ReturnKeepsTheLineAsTypedAndRunsIt)
{
    CConsole& console = CConsole::Instance();
    Type("listx");
    console.OnChar('\b');
    EXPECT_STREQ(console.InputLine(), "list");
    console.OnChar('\r');
    Lines lines = console.Lines();
    // Guards the two indexed reads; the command may print further lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "list");
    EXPECT_EQ(lines[1], "command list");
    EXPECT_STREQ(console.InputLine(), "");

    // An empty line does nothing; backspace on it neither.
    console.Clear();
    console.OnChar('\b');
    console.OnChar('\r');
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(CConsoleEditingTest, OnlyPrintableAsciiIsTakenAndTheLineHolds255Characters)
{
    CConsole& console = CConsole::Instance();
    console.OnChar('\x01');
    console.OnChar('\x1f');
    // These two are negative where char is signed, so a range check has to turn them down under
    // either signedness.
    console.OnChar(char(0x80));
    console.OnChar(char(0xE9));
    console.OnChar('\n');
    EXPECT_STREQ(console.InputLine(), "");

    Type(std::string(255, 'x'));
    // The 256th character is dropped and the 255 before it stay as they were.
    console.OnChar('y');
    EXPECT_EQ(std::string(console.InputLine()), std::string(255, 'x'));
}

TEST_F(CConsoleEditingTest, AHiddenConsoleTakesNoKeys)
{
    CConsole& console = CConsole::Instance();
    console.SetHidden(true);
    Type("list\r");
    EXPECT_STREQ(console.InputLine(), "");
    // The '\r' was ignored as well: neither the typed line nor any command output appears.
    EXPECT_TRUE(console.Lines().empty());
}

TEST_F(CConsoleEditingTest, TabCompletesAUniqueNameAndListsSeveral)
{
    CConsole& console = CConsole::Instance();
    // Only dumpstart fits, whatever the case of the letters, and the line takes on the command's
    // own spelling.
    Type("DUMPS");
    console.OnChar('\t');
    EXPECT_STREQ(console.InputLine(), "dumpstart");

    while (console.InputLine()[0])
        console.OnChar('\b');
    CConsoleVariable variable;
    // The variable is defined while another page is selected, yet completion on the "Console" page
    // finds it.
    console.SelectGroup("Default display");
    variable.Define("dumpling", EConsoleType::Int, "1", false, false);
    console.SelectGroup("Console");
    Type("dump");
    console.OnChar('\t');
    EXPECT_STREQ(console.InputLine(), "dump");
    // Variables first, then commands; the letters are compared without regard to case.
    Lines expected = {"", "Complete word:", "dumpling", "dumpend", "DumpMem", "dumpstart", "DumpTextures"};
    EXPECT_EQ(console.Lines(), expected);
}

TEST_F(CConsoleEditingTest, TabOnAnEmptyLineListsEveryVariableAndCommand)
{
    CConsole& console = CConsole::Instance();
    CConsoleVariable variable;
    console.SelectGroup("Default display");
    variable.Define("SomeValue", EConsoleType::Float, "0", true, false);
    console.SelectGroup("Console");
    console.OnChar('\t');
    Lines lines = console.Lines();
    // Two heading lines, one variable and six commands make nine. It is a lower bound, so further
    // commands do not break the test.
    ASSERT_GE(lines.size(), 2u + 1u + 6u);
    EXPECT_EQ(lines[1], "Complete word:");
    EXPECT_EQ(lines[2], "SomeValue");
    for (const char* command : {"clear", "list", "dumpstart", "dumpend", "DumpMem", "DumpTextures"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), command), lines.end()) << command;
}

TEST_F(CConsoleEditingTest, ScrollingStaysWithinTheLinesAndOnTheFirstPage)
{
    CConsole& console = CConsole::Instance();
    for (int i = 0; i < 20; ++i)
        console.Print("line %d", i);
    // The offset counts lines up from the newest. With 20 lines, 15 + 10 stops at 20, and 15 - 50
    // stops at 0.
    console.ScrollUp(15);
    EXPECT_EQ(console.ScrollOffset(), 15);
    console.ScrollUp(10);
    EXPECT_EQ(console.ScrollOffset(), 20);
    console.ScrollDown(5);
    EXPECT_EQ(console.ScrollOffset(), 15);
    console.ScrollDown(50);
    EXPECT_EQ(console.ScrollOffset(), 0);
    console.ScrollHome();
    EXPECT_EQ(console.ScrollOffset(), 20);
    console.ScrollEnd();
    EXPECT_EQ(console.ScrollOffset(), 0);

    // Other pages ignore the scroll keys; leaving the first page scrolls it back to the end.
    console.ScrollUp(7);
    console.NextGroup();
    EXPECT_EQ(console.ScrollOffset(), 0);
    EXPECT_EQ(console.CurrentGroup()->Index(), 1);
    console.ScrollUp(3);
    EXPECT_EQ(console.ScrollOffset(), 0);
}

TEST_F(CConsoleEditingTest, PagingStopsAtBothEnds)
{
    CConsole& console = CConsole::Instance();
    // This name becomes the last page, which gives the test a known upper end however many pages
    // there already are.
    console.SelectGroup("Paging test page");
    const int last = console.GroupCount() - 1;
    EXPECT_EQ(console.CurrentGroup()->Index(), last);
    console.NextGroup();
    EXPECT_EQ(console.CurrentGroup()->Index(), last);
    // Three presses more than needed to reach page 0; the extra ones must not go below it.
    for (int i = 0; i < last + 3; ++i)
        console.PrevGroup();
    EXPECT_EQ(console.CurrentGroup()->Index(), 0);
    console.NextGroup();
    EXPECT_EQ(console.CurrentGroup()->Index(), 1);
}

TEST(ConsolePerformanceLogTest, EachLineHoldsTheValuesOfTheColumnsFixedAtOpening)
{
    CTestFolder folder;
    CConsole& console = CConsole::Instance();
    console.SelectGroup("perf test");
    CConsoleVariable count;
    count.Define("count", EConsoleType::Int, "7", true, false);
    CConsoleVariable text;
    text.Define("text", EConsoleType::String, "a b", true, false);
    auto gone = std::make_unique<CConsoleVariable>();
    gone->Define("gone", EConsoleType::Float, "1.5", true, false);

    // The columns are fixed here, so "late", defined afterwards, appears neither in the heading
    // nor in the rows.
    ASSERT_TRUE(console.OpenDump("PerformanceInfo.log"));
    CConsoleVariable late;
    late.Define("late", EConsoleType::Int, "1", true, false);
    console.WriteDumpLine();
    // A variable whose owner goes while the log runs leaves an empty column, never a stale read.
    gone.reset();
    *count.IntValue() = 8;
    console.WriteDumpLine();
    console.CloseDump();
    // Writing after the close adds nothing, which the count of three lines below confirms: the
    // heading and two rows.
    console.WriteDumpLine();

    std::string log = folder.ReadFile("PerformanceInfo.log");
    std::vector<std::string> lines;
    // Takes only lines ended by a newline; an unfinished last line would be left out of the count.
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("<time>\t"), std::string::npos);
    EXPECT_NE(lines[0].find("count\ttext\tgone\t"), std::string::npos);
    EXPECT_EQ(lines[0].find("late"), std::string::npos);
    // Strings stand in quotes and floats have six decimals, so "1.5" reads 1.500000.
    EXPECT_NE(lines[1].find("\t7\t\"a b\"\t1.500000\t"), std::string::npos) << lines[1];
    // The 8 shows that values are read when the row is written, and the two tabs in a row are the
    // empty column of "gone".
    EXPECT_NE(lines[2].find("\t8\t\"a b\"\t\t"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[1].find("late"), std::string::npos);
}
} // namespace
