/*
 * Drives the process-wide console through the text a player would type: lines go in through
 * Execute, and the tests compare what was printed, what the recording handlers put in g_aCalls and
 * what the variables then hold. The fixture registers its commands and defines its variables on
 * the "rendering" page before each test, and its variables leave that page when it is destroyed.
 * Commands, pages and printed lines belong to CConsole::Instance(), so they outlast a test within
 * one process. A test that counts lines therefore clears the console first. One more check runs
 * after main, in the destructors of two static objects.
 */
#include "core/AllocationTracker.h"
#include "core/Console.h"
#include "core/GameTimer.h"
#include "core/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// What a test command received, as "type:text" words.
std::vector<std::string> g_aCalls;

// The type is written as its enum number, so the expected strings below also fix those numbers: 1
// for Float, 2 for Int, 3 for String. "echo hello 5" gives "3:hello 2:5".
std::string Describe(std::span<const CConsoleParam> params)
{
    std::string call;
    for (const CConsoleParam& param : params)
        call += (call.empty() ? "" : " ") + std::to_string(int(param.m_eType)) + ":" + param.m_sText;
    return call;
}

int32_t RecordCommand(std::span<const CConsoleParam> params)
{
    g_aCalls.push_back(Describe(params));
    return ConsoleCommandDone;
}

// Records the call before refusing it. A refusal by the handler thus leaves a "refused" entry,
// while a line the console turns down by its parameter count leaves none.
int32_t RefuseCommand(std::span<const CConsoleParam> params)
{
    g_aCalls.push_back("refused " + Describe(params));
    return ConsoleInvalidParameter;
}

// Runs a line on a cleared console and returns what it printed.
Lines RunLine(const char* line)
{
    // Cleared first, because registering a known command again prints a warning, as the fixture
    // does when several tests share a process.
    CConsole& console = CConsole::Instance();
    console.Clear();
    console.Execute(line);
    return console.Lines();
}

// A variable owned by a static object that is built before the console and destroyed after the
// console's first use: at exit it must still leave its page safely. The checker, built first and
// so destroyed last, fails the process when the variable is still listed.
bool g_bExitVariableDefined = false;

// Static objects of one file are destroyed in the reverse of their order here, so this one must
// stay above g_staticOwner. The flag is a plain bool without a destructor and can still be read
// this late.
struct CExitChecker
{
    ~CExitChecker()
    {
        // _exit, since calling exit again while static destructors run is undefined. The non-zero
        // status is what makes the run fail.
        if (g_bExitVariableDefined && CConsole::Instance().FindVariable("ExitVariable"))
            _exit(3);
    }
} g_exitChecker;

// Stands below g_exitChecker so that its variable is destroyed, and has left its page, before the
// checker looks.
struct CStaticOwner
{
    CConsoleVariable m_variable;
} g_staticOwner;

struct CConsoleTest : testing::Test
{
    CConsoleTest()
    {
        g_aCalls.clear();
        // Static, so that the arrays live on after the constructor returns, as the commands
        // described by them do.
        static const CConsoleParam echoParams[] = {{EConsoleType::String}, {EConsoleType::Int}};
        static const CConsoleParam refuseParams[] = {{EConsoleType::Float}};
        CConsole& console = CConsole::Instance();
        console.RegisterCommand(RecordCommand, "echo", echoParams);
        console.RegisterCommand(RefuseCommand, "refuse", refuseParams);

        // Must come before the definitions: a variable joins the page that is current when it is
        // defined. The page is made if there is none of that name.
        console.SelectGroup("rendering");
        m_lodForce.Define("r_LODForce", EConsoleType::Int, "0", true, false);
        m_fog.Define("fFog", EConsoleType::Float, "1.5", true, false);
        // The first flag is false here, which keeps sName a member of the page but not a displayed
        // one. The tests of showing and hiding rely on that.
        m_name.Define("sName", EConsoleType::String, "car", false, false);
        // A watched variable shows a value that lives elsewhere, so the console refuses to set it.
        m_watched.Watch("Render", &m_iRenderCount, true, true);
    }

    CTestFolder m_folder;
    CGameTimer m_timer;  // registers "slomo"
    // Declared before m_watched, which watches it: members are destroyed in reverse order, so the
    // number outlives its watcher.
    int32_t m_iRenderCount = 7;
    CConsoleVariable m_lodForce, m_fog, m_name, m_watched;
};

// The rows share one set of variables and run in order. "r_LODForce,2" sets the value that the
// bare "r_LODForce" after it prints, and the row after that makes it 3.
TEST_F(CConsoleTest, ExecutePrintsWhatEachLineDeserves)
{
    // Seven characters more than the 63 a parameter keeps. The rest of the word is dropped, not
    // read as a further parameter, so the 1 after it still arrives as the Int.
    const std::string longWord(70, 'w');
    // Spaces, commas and carriage returns all separate words, so a line of nothing else prints
    // nothing and calls nothing. Surplus words are an error for a command but are ignored after a
    // variable's value.
    struct
    {
        std::string line;
        Lines printed;
        std::vector<std::string> calls;
    } cases[] = {
        {"", {}, {}},
        {" ,\r, ", {}, {}},
        {"echo hello 5", {}, {"3:hello 2:5"}},
        {"  echo,hello , 5\r", {}, {"3:hello 2:5"}},
        {"echo " + longWord + " 1", {}, {"3:" + longWord.substr(0, 63) + " 2:1"}},
        {"echo hello", {"ERROR: Not enough paramaters for command \"echo\"!"}, {}},
        {"echo a 1 b", {"ERROR: too many parameters for command \"echo\"!"}, {}},
        {"refuse 2.5", {"ERROR: invalid parameter for command \"refuse\"!"}, {"refused 1:2.5"}},
        {"slomo", {"ERROR: Not enough paramaters for command \"slomo\"!"}, {}},
        {"slomo 0.5 2", {"ERROR: too many parameters for command \"slomo\"!"}, {}},
        // Command names are case-sensitive.
        {"dumpmem", {"Unknown command \"dumpmem\""}, {}},
        {"ECHO a 1", {"Unknown command \"ECHO\""}, {}},
        {"r_LODForce,2", {"Variable value: 2 (default: 0)"}, {}},
        {"r_LODForce", {"Variable value: 2 (default: 0)"}, {}},
        {"r_LODForce 3 ignored", {"Variable value: 3 (default: 0)"}, {}},
        {"fFog 0.25", {"Variable value: 0.250000 (default: 1.5)"}, {}},
        {"sName truck", {"Variable value: truck (default: car)"}, {}},
        {"Render 5", {"WARNING: cant chagne value (watch type)!"}, {}},
        {"Render", {"WARNING: cant chagne value (watch type)!"}, {}},
        {"r_lodforce 1", {"Unknown command \"r_lodforce\""}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("line: " + c.line);
        // RunLine clears the printed lines but not the recorded calls, so each row has to empty
        // these itself.
        g_aCalls.clear();
        EXPECT_EQ(RunLine(c.line.c_str()), c.printed);
        EXPECT_EQ(g_aCalls, c.calls);
    }
    // The values left by the last row that set each variable. 0.25 has an exact binary form, so
    // the float can be compared for equality.
    EXPECT_EQ(*m_lodForce.IntValue(), 3);
    EXPECT_EQ(*m_fog.FloatValue(), 0.25f);
    EXPECT_STREQ(m_name.StringValue(), "truck");
    EXPECT_EQ(m_iRenderCount, 7);
    // "slomo 0.5 2" was refused for its count before its first number could take effect.
    EXPECT_EQ(CGameTimer::SlowMotion(), 1.0f);
}

TEST_F(CConsoleTest, SecondCommandOfANameIsRefusedAndTheFirstStays)
{
    CConsole& console = CConsole::Instance();
    console.Clear();
    // "list" is the console's own command and "echo" the fixture's. Both are protected in the same
    // way.
    EXPECT_FALSE(console.RegisterCommand(RefuseCommand, "list"));
    EXPECT_FALSE(console.RegisterCommand(RecordCommand, "echo"));
    EXPECT_EQ(console.Lines(), (Lines {"WARNING: Can't register command \"list\". command already defined",
                                       "WARNING: Can't register command \"echo\". command already defined"}));

    // Missing handler or name: refused without a word.
    console.Clear();
    EXPECT_FALSE(console.RegisterCommand(nullptr, "nohandler"));
    EXPECT_FALSE(console.RegisterCommand(RecordCommand, ""));
    EXPECT_FALSE(console.RegisterCommand(RecordCommand, nullptr));
    EXPECT_TRUE(console.Lines().empty());

    // The header shows that "list" still runs its first handler, as RefuseCommand would have
    // printed an error instead.
    EXPECT_EQ(RunLine("list").front(), "command list");
    EXPECT_EQ(RunLine("echo x 1"), Lines {});
    // The refused registration named no parameters, yet "echo" still takes its String and Int: the
    // first parameter list stayed along with the first handler.
    EXPECT_EQ(g_aCalls, std::vector<std::string> {"3:x 2:1"});
}

TEST_F(CConsoleTest, ListShowsEveryCommandWithItsParameterTypesInNameOrder)
{
    static const CConsoleParam threeParams[] = {{EConsoleType::Float}, {EConsoleType::Int}, {EConsoleType::String}};
    ASSERT_TRUE(CConsole::Instance().RegisterCommand(RecordCommand, "Alpha", threeParams));
    // The order ignores case, so "dumpend", "DumpMem" and "dumpstart" stand together, although a
    // command is looked up with its case. A space follows the name and each type, hence the
    // trailing space even on commands without parameters.
    EXPECT_EQ(RunLine("list"), (Lines {"command list", "  Alpha FLOAT INT STRING ", "  clear ", "  dumpend ",
                                   "  DumpMem ", "  dumpstart ", "  DumpTextures ", "  echo STRING INT ",
                                   "  list ", "  refuse FLOAT ", "  slomo FLOAT "}));
}

TEST_F(CConsoleTest, ClearEmptiesTheLines)
{
    CConsole& console = CConsole::Instance();
    // Gives the console at least one line to lose. The count of 0 afterwards also shows that
    // "clear" prints nothing about itself.
    console.Print("one %d", 1);
    console.Execute("clear");
    EXPECT_EQ(console.LineCount(), 0u);
}

// A game that prints every frame runs for hours: the console keeps its newest lines only.
TEST_F(CConsoleTest, OnlyTheNewestLinesAreKept)
{
    CConsole& console = CConsole::Instance();
    for (size_t i = 0; i < ConsoleMaxLines + 1000; ++i)
        console.Print("line %zu", i);
    const std::vector<std::string> lines = console.Lines();
    ASSERT_EQ(lines.size(), ConsoleMaxLines);
    EXPECT_EQ(lines.front(), "line 1000");
    EXPECT_EQ(lines.back(), "line " + std::to_string(ConsoleMaxLines + 999));
    // Counts the unbroken run from the front, so a gap or a swap gives one failure with its
    // position instead of one for each line after it.
    size_t inOrder = 0;
    while (inOrder < lines.size() && lines[inOrder] == "line " + std::to_string(1000 + inOrder))
        ++inOrder;
    EXPECT_EQ(inOrder, ConsoleMaxLines);
    EXPECT_EQ(console.LineCount(), ConsoleMaxLines);
    console.SelectGroup("Console");
    console.ScrollHome();
    // The offset counts lines back from the newest, which is 0. Clearing must reset it too, or it
    // would point past the lines that are left.
    EXPECT_EQ(console.ScrollOffset(), int32_t(ConsoleMaxLines));
    console.Clear();
    EXPECT_EQ(console.LineCount(), 0u);
    EXPECT_EQ(console.ScrollOffset(), 0);
}

TEST_F(CConsoleTest, PagesAreFoundWithoutRegardToCase)
{
    CConsole& console = CConsole::Instance();
    // "Console" is page 0, and the fixture's page comes last at index 2.
    ASSERT_EQ(console.GroupCount(), 3);
    EXPECT_STREQ(console.Groups().front().Name(), "Console");
    CConsoleGroup* pRendering = console.FindGroup("rendering");
    ASSERT_NE(pRendering, nullptr);
    EXPECT_EQ(pRendering->Index(), 2);

    // Another spelling selects the page that exists; the count of 3 below shows that no second one
    // was made.
    EXPECT_EQ(console.SelectGroup("RENDERING"), pRendering);
    EXPECT_EQ(console.CurrentGroup(), pRendering);
    EXPECT_EQ(console.GroupCount(), 3);

    // An unknown name makes a page at the end, so its index is the former count, 3.
    CConsoleGroup* pTerrain = console.SelectGroup("terrain");
    EXPECT_EQ(pTerrain->Index(), 3);
    EXPECT_EQ(console.CurrentGroup(), pTerrain);

    // Members are kept in the order of their definition.
    EXPECT_EQ(pRendering->Members(), (std::vector<CConsoleVariable*> {&m_lodForce, &m_fog, &m_name, &m_watched}));
    // Shown at definition: all but sName.
    EXPECT_EQ(pRendering->Displayed(), (std::vector<CConsoleVariable*> {&m_lodForce, &m_fog, &m_watched}));
}

TEST_F(CConsoleTest, VariablesDefinedWhileConsolePageIsCurrentJoinDefaultDisplay)
{
    CConsole& console = CConsole::Instance();
    // The "Console" page takes no variables of its own: the one defined below goes to "Default
    // display" although that page is not current.
    console.SelectGroup("console");
    CConsoleVariable input;
    input.Define("Input", EConsoleType::Float, "0", true, true);
    ASSERT_NE(input.Group(), nullptr);
    EXPECT_STREQ(input.Group()->Name(), "Default display");
    EXPECT_TRUE(console.FindGroup("Console")->Members().empty());
    // The variable is found by name on a page that is not current, and a float is printed with six
    // decimals while the default keeps its text.
    EXPECT_EQ(RunLine("Input 2"), Lines {"Variable value: 2.000000 (default: 0)"});
}

TEST_F(CConsoleTest, ShowAndHideWorkOnlyForMembers)
{
    CConsole& console = CConsole::Instance();
    CConsoleGroup* pRendering = console.FindGroup("rendering");
    EXPECT_TRUE(console.ShowInGroup("Rendering", &m_name));
    // Showing a displayed variable again succeeds and lists it once more: 3 entries and two calls
    // make the 5 below. A single hide then takes both entries out.
    EXPECT_TRUE(console.ShowInGroup("rendering", &m_name));
    EXPECT_EQ(pRendering->Displayed().size(), 5u);
    EXPECT_TRUE(console.HideInGroup("RENDERING", &m_name));
    EXPECT_EQ(pRendering->Displayed(), (std::vector<CConsoleVariable*> {&m_lodForce, &m_fog, &m_watched}));

    // m_name is a member of the rendering page, so another page refuses it, just as an unknown
    // page name is refused.
    EXPECT_FALSE(console.ShowInGroup("Default display", &m_name));
    EXPECT_FALSE(console.ShowInGroup("no such page", &m_name));
    EXPECT_FALSE(console.HideInGroup("no such page", &m_name));
}

TEST_F(CConsoleTest, VariablesLeaveTheirPagesWhenDestroyedOrMoved)
{
    CConsole& console = CConsole::Instance();
    CConsoleGroup* pRendering = console.FindGroup("rendering");
    {
        // The inner scope ends this variable's life while the page lives on, so its destructor
        // must take it off both lists. Otherwise the page would keep a dangling pointer.
        CConsoleVariable shadowMaps;
        shadowMaps.Define("ShadowMaps", EConsoleType::Float, "0", true, true);
        EXPECT_EQ(console.FindVariable("ShadowMaps"), &shadowMaps);
        EXPECT_EQ(pRendering->Displayed().size(), 4u);
    }
    EXPECT_EQ(console.FindVariable("ShadowMaps"), nullptr);
    EXPECT_EQ(pRendering->Members().size(), 4u);
    EXPECT_EQ(pRendering->Displayed().size(), 3u);

    // Defining again on another page moves the variable; it is never listed on two pages.
    CConsoleGroup* pTerrain = console.SelectGroup("terrain");
    // The page made current just above is the new home; the old one must drop the variable in the
    // same call.
    m_fog.Define("fFog", EConsoleType::Float, "4", true, false);
    EXPECT_EQ(m_fog.Group(), pTerrain);
    EXPECT_FALSE(pRendering->HasMember(&m_fog));
    EXPECT_EQ(*m_fog.FloatValue(), 4.0f);
    // Defining again on the same page only renews the value.
    m_fog.Define("fFog", EConsoleType::Float, "5", true, false);
    // Still one entry: defining again on the same page does not list the variable twice, as a
    // second ShowInGroup does.
    EXPECT_EQ(pTerrain->Displayed().size(), 1u);
    EXPECT_EQ(*m_fog.FloatValue(), 5.0f);
}

TEST_F(CConsoleTest, NamesAreCutToTheirFields)
{
    CConsole& console = CConsole::Instance();
    const std::string longName(40, 'v');
    const std::string longDefault(40, '7');
    CConsoleVariable variable;
    variable.Define(longName.c_str(), EConsoleType::String, longDefault.c_str(), false, false);
    EXPECT_EQ(std::string(variable.Name()), longName.substr(0, 31));
    EXPECT_EQ(std::string(variable.DefaultText()), longDefault.substr(0, 31));
    // Lookup goes by the shortened name, so two long names that share their first 31 characters
    // cannot be told apart.
    EXPECT_EQ(console.FindVariable(longName.substr(0, 31).c_str()), &variable);
    // The value itself is not cut.
    EXPECT_EQ(std::string(variable.StringValue()), longDefault);

    const std::string longCommand(200, 'c');
    EXPECT_TRUE(console.RegisterCommand(RecordCommand, longCommand.c_str()));
    // Both 200-character names are cut to the same 127, so the second counts as already defined.
    EXPECT_FALSE(console.RegisterCommand(RecordCommand, longCommand.c_str()));
    // The full name still finds the command, though no more than 127 characters of it are stored.
    EXPECT_EQ(std::string(console.FindCommand(longCommand.c_str())->m_sName), longCommand.substr(0, 127));
}

TEST_F(CConsoleTest, RemovingAPageRenumbersTheRestAndReleasesItsVariables)
{
    CConsole& console = CConsole::Instance();
    console.SelectGroup("terrain");
    // Makes the page about to be removed the current one, so that the console has to choose
    // another page for later variables.
    console.SelectGroup("rendering");
    // Page 2 of 4 goes, and "terrain" moves down from 3 to 2. An index or page pointer taken
    // before a removal must not be used after it.
    console.RemoveGroup(2);
    EXPECT_EQ(console.GroupCount(), 3);
    EXPECT_EQ(console.FindGroup("rendering"), nullptr);
    EXPECT_EQ(console.FindGroup("terrain")->Index(), 2);
    // The variable itself is the fixture's and lives on, but without a page it can no longer be
    // found by name.
    EXPECT_EQ(m_lodForce.Group(), nullptr);
    EXPECT_EQ(console.FindVariable("r_LODForce"), nullptr);
    // The removed page was current: new variables go to "Default display" again.
    CConsoleVariable variable;
    variable.Define("Later", EConsoleType::Int, "1", true, false);
    EXPECT_STREQ(variable.Group()->Name(), "Default display");

    // Indices outside the pages, on either side, change nothing.
    console.RemoveGroup(7);
    console.RemoveGroup(-1);
    EXPECT_EQ(console.GroupCount(), 3);
}

TEST_F(CConsoleTest, DumpMemReportsTheTrackedBytesAndWritesTheReport)
{
    EXPECT_EQ(RunLine("DumpMem"), Lines {"memUsage: 0"});
    // The command also writes its total to a file, which must agree with the line printed.
    EXPECT_EQ(m_folder.ReadFile("memleaks.dmp"), "Memory dump: 0\n");
}

TEST_F(CConsoleTest, DumpStartWritesTheColumnsAndDumpEndClosesTheLog)
{
    CConsole& console = CConsole::Instance();
    // A log that cannot be made is said, and none runs.
    m_folder.WriteFile("PerformanceInfo.log/blocker", "");
    EXPECT_EQ(RunLine("dumpstart"),
              Lines {"WARNING: [CConsole::OpenDump] PerformanceInfo.log is not written: it is a folder\n"});
    EXPECT_FALSE(console.IsDumping());
    // The folder has to go before the next "dumpstart" can make the file.
    std::filesystem::remove_all("PerformanceInfo.log");

    EXPECT_EQ(RunLine("dumpstart"), Lines {});
    EXPECT_TRUE(console.IsDumping());
    // The columns are the members of the page, not just the displayed ones: sName is there too. A
    // tab follows each name, the last included.
    EXPECT_EQ(m_folder.ReadFile("PerformanceInfo.log"), "<time>\tr_LODForce\tfFog\tsName\tRender\t\n");
    EXPECT_EQ(RunLine("dumpend"), Lines {});
    EXPECT_FALSE(console.IsDumping());
    // Ending a dump that is not running is silent.
    EXPECT_EQ(RunLine("dumpend"), Lines {});
}

// A dump left running for days stops at its bound: one line says so, the rest is counted and the
// count written when it closes.
TEST_F(CConsoleTest, ThePerformanceLogStopsAtItsBoundAndCountsWhatItLeftOut)
{
    CConsole& console = CConsole::Instance();
    // Small enough that 200 lines run far past it.
    console.SetDumpBound(1000);
    EXPECT_EQ(RunLine("dumpstart"), Lines {});
    for (int i = 0; i < 200; ++i)
        console.WriteDumpLine();
    EXPECT_EQ(RunLine("dumpend"), Lines {});
    // Put back because the console outlives this test, and later dumps would stop at 1000 bytes.
    console.SetDumpBound(CConsole::MaxDumpSize);
    const std::string log = m_folder.ReadFile("PerformanceInfo.log");
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();)
    {
        const size_t end = log.find('\n', at);
        // Also holds for the last line, so the closing count must end with a newline.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GT(lines.size(), 3u);
    const size_t written = lines.size() - 3;  // the column line, the bound's and the count
    // Without the last two lines and their newlines, what remains is the column line and the data.
    // It may pass the bound by less than one data line, whose length is taken from lines[1].
    EXPECT_LT(log.size() - lines.back().size() - lines[lines.size() - 2].size() - 2, 1000u + lines[1].size() + 1);
    EXPECT_EQ(lines[lines.size() - 2], "WARNING: PerformanceInfo.log has reached 1000 bytes, its bound: the lines that "
                                       "follow are counted, not written, and their number is written when it closes");
    // Lines written and lines left out must add up to the 200 asked for.
    EXPECT_EQ(lines.back(), std::to_string(200 - written) + " lines were left out of PerformanceInfo.log past its bound");
}

// Global, so that the dumper below can count without capturing anything.
int g_iTextureDumps = 0;

TEST_F(CConsoleTest, DumpTexturesCallsTheRenderersDumperWhenThereIsOne)
{
    EXPECT_EQ(RunLine("DumpTextures"), Lines {});
    CConsole::SetTextureListDumper([] { ++g_iTextureDumps; });
    RunLine("DumpTextures");
    EXPECT_EQ(g_iTextureDumps, 1);
    // Taken away again, so that later tests do not call this test's lambda. The count staying at 1
    // shows that the command copes without a dumper.
    CConsole::SetTextureListDumper(nullptr);
    RunLine("DumpTextures");
    EXPECT_EQ(g_iTextureDumps, 1);
}

// Three workers print while this thread runs commands and copies the lines, so adding, reading and
// executing all overlap.
TEST_F(CConsoleTest, LinesFromOtherThreadsAndTypedCommandsAreAllKept)
{
    CConsole& console = CConsole::Instance();
    console.Clear();
    const int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                ConsolePrintf("worker %d line %d\n", t, i);
        });
    for (int i = 0; i < perThread; ++i)
    {
        console.Execute("nosuch");
        // The copy is dropped on purpose: what matters is reading the list while other threads add
        // to it.
        console.Lines();
    }
    for (std::thread& thread : threads)
        thread.join();
    Lines lines = console.Lines();
    // Four threads with 300 lines each make 1200. Counting waits for the joins, and it relies on
    // ConsoleMaxLines being no smaller than that.
    EXPECT_EQ(lines.size(), size_t(4 * perThread));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unknown command \"nosuch\""), perThread);
}

// The check runs in the static destructors of this process (see CExitChecker).
TEST(ConsoleExitTest, VariableOfAStaticObjectLeavesItsPageAtExit)
{
    CTestFolder folder;
    g_staticOwner.m_variable.Define("ExitVariable", EConsoleType::Int, "1", true, false);
    // Set after the definition, so a process that does not run this test leaves the exit check
    // idle. The assertion below makes sure the variable was listed, or its absence at exit would
    // prove nothing.
    g_bExitVariableDefined = true;
    ASSERT_NE(CConsole::Instance().FindVariable("ExitVariable"), nullptr);
}

} // namespace
