#include "core/Console.h"
#include "core/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{

TEST(CrashLogTest, InformationAloneLeavesAnEmptyFile)
{
    CTestFolder folder;
    ConsolePrintf("loading %s\n", "level");
    EXPECT_TRUE(folder.Exists("crash.log"));
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
    EXPECT_EQ(CConsole::Instance().Lines().back(), "loading level\n");
}

TEST(CrashLogTest, ErrorsAreOnDiskInOrderAfterEachCall)
{
    CTestFolder folder;
    CrashLogPrintf("ERROR: first %d\n", 1);
    EXPECT_EQ(folder.ReadFile("crash.log"), "ERROR: first 1\n");
    // A file name holding a format directive reaches every sink unchanged.
    CrashLogPrintf("[CGame::LoadGameModule] Couldn't open file <%s>\n", "maps/%s%n.lvl");
    const std::string expected = "ERROR: first 1\n[CGame::LoadGameModule] Couldn't open file <maps/%s%n.lvl>\n";
    EXPECT_EQ(folder.ReadFile("crash.log"), expected);
    EXPECT_EQ(CConsole::Instance().Lines().back(), "[CGame::LoadGameModule] Couldn't open file <maps/%s%n.lvl>\n");
}

// A terminal shows what the console shows: every line, from every logger and the console's own
// commands, each ending its line, and nothing before echo is on or after it is off.
TEST(CrashLogTest, WithEchoEveryConsoleLineReachesStandardOutputEndingItsLine)
{
    CTestFolder folder;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConsolePrintf("before %d\n", 0);
    SetConsoleEcho(true);
    ConsolePrintf("echoed %s\n", "line");
    CrashLogPrintf("ERROR: once\n");
    NoticePrintf("notice %d\n", 1);
    ConsolePrintf("no line end ");
    ConsolePrintf("next\n");
    CConsole::Instance().Execute("list");
    SetConsoleEcho(false);
    ConsolePrintf("after\n");
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.substr(0, output.find("next\n") + 5),
              "echoed line\nERROR: once\nnotice 1\nno line end \nnext\n");
    // The command's lines follow, as the console has them.
    std::string listed;
    const std::vector<std::string> lines = CConsole::Instance().Lines();
    for (size_t i = std::find(lines.begin(), lines.end(), "next\n") - lines.begin() + 1; i + 1 < lines.size(); ++i)
        listed += lines[i] + (lines[i].empty() || lines[i].back() != '\n' ? "\n" : "");
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(output.substr(output.find("next\n") + 5), listed);
    EXPECT_EQ(errors, "ERROR: once\nnotice 1\n");
    EXPECT_EQ(folder.ReadFile("crash.log"), "ERROR: once\n");
}

TEST(CrashLogTest, FourThreadsLoggingAtOnceLoseNoLine)
{
    CTestFolder folder;
    const int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
            {
                CrashLogPrintf("thread %d line %d\n", t, i);
                ConsolePrintf("info %d %d\n", t, i);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::string log = folder.ReadFile("crash.log");
    int lines = 0;
    for (char c : log)
        lines += c == '\n';
    EXPECT_EQ(lines, 4 * perThread);
    for (int t = 0; t < 4; ++t)
        for (int i : {0, perThread / 2, perThread - 1})
            EXPECT_NE(log.find("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n"),
                      std::string::npos);
    EXPECT_EQ(CConsole::Instance().LineCount(), size_t(8 * perThread));
}

TEST(CrashLogTest, OverlongMessagesAreCutAtTheBufferSizes)
{
    CTestFolder folder;
    std::string huge(40000, 'x');
    CrashLogPrintf("%s", huge.c_str());
    EXPECT_EQ(folder.ReadFile("crash.log").size(), LogBufferSize - 1);
    EXPECT_EQ(CConsole::Instance().Lines().back().size(), ConsoleLineSize - 1);
}

TEST(AssertionTest, ReportIsLoggedWithItsInfoLine)
{
    CTestFolder folder;
    setenv("PINWHEEL_HEADLESS", "1", 1);
    ReportAssertion(42, "Level.cpp", "pObject != NULL");
    ReportAssertionInfo("object %s missing", "car");
    const std::string report = "Assertion failed !!! =8-O\nLevel.cpp(42) : \nCondition: pObject != NULL\n"
                               "Info: object car missing\n";
    EXPECT_EQ(folder.ReadFile("crash.log"), report);

    // Headless: the box takes Ignore, then "No" to ignoring the site in the future.
    CAssertSite site;
    EXPECT_FALSE(site.Ask());
    EXPECT_FALSE(site.IsIgnored());
    EXPECT_EQ(std::string(AssertionReportText()),
              report + "Press Abort to close the application\nPress Retry to debug the application\n"
                       "Press Ignore to proceed with execution\n");
}

TEST(AssertionTest, CheckOrExitEndsTheProcessOnNull)
{
    int value = 5;
    EXPECT_EQ(CHECK_OR_EXIT(&value), &value);
    int* missing = nullptr;
    EXPECT_EXIT(CHECK_OR_EXIT(missing), testing::ExitedWithCode(1), "Assertion: missing failed in .*LogTest.cpp:[0-9]+ ");
}

TEST(DebugScreenTest, WritesCellsWithAttributeSevenAndWraps)
{
    DebugScreenClear();
    const uint8_t* cells = DebugScreenCells();
    EXPECT_EQ(cells[0], ' ');
    EXPECT_EQ(cells[1], 7);
    DebugScreenSetPos(2, 1);
    DebugScreenPrintf("ok%d", 7);
    EXPECT_EQ(cells[(2 + 80) * 2], 'o');
    EXPECT_EQ(cells[(3 + 80) * 2], 'k');
    EXPECT_EQ(cells[(4 + 80) * 2], '7');
    EXPECT_EQ(cells[(4 + 80) * 2 + 1], 7);

    DebugScreenSetPos(79, 11);  // the last cell: the next character wraps to the first
    DebugScreenPrintf("AB");
    EXPECT_EQ(cells[1918], 'A');
    EXPECT_EQ(cells[0], 'B');
    DebugScreenSetPos(500, 500);  // clamped to the last cell
    DebugScreenPrintf("C");
    EXPECT_EQ(cells[1918], 'C');
}

TEST(SineRootTableTest, HoldsTheRootOfTheSine)
{
    BuildSineRootTable();
    EXPECT_EQ(g_afSineRootTable[0], 0.0f);
    EXPECT_FLOAT_EQ(g_afSineRootTable[128], std::sqrt(std::sin(128 * 0.00613591796875)));
    EXPECT_NEAR(g_afSineRootTable[255], std::sqrt(std::sin(255 * M_PI / 512)), 1e-6);
}

} // namespace
