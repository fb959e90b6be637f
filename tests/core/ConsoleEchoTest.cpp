// The console's echo on standard output where it used to lose or hold back lines: a process that
// crashes, a line that no other line follows, and the engine's lines on standard error, which
// come after the echo's lines said before them. The processes that crash or end are runs of a
// small program on the core (EchoChild.cpp).
#include "core/Console.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;
constexpr int ChildTimeLimit = 60'000;

SProgramRun RunChild(const std::string& name, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunProgramCollecting(PINWHEEL_ECHO_CHILD, arguments, {}, ChildTimeLimit);
}

// A crash writes the lines the echo holds, once each, after those written before it, whatever
// lock its thread or another one holds; and the process ends as it would have without the hook
// (the signal's default action, or a sanitizer's report).
TEST(ConsoleEchoTest, ACrashWritesTheLinesHeldBackAndEndsAsItWouldHave)
{
    CTestFolder folder;
    for (const char* crash : {"null-write", "fault-in-logger", "fault-while-locked", "abort", "uncaught",
                              "divide-by-zero", "trap", "mapped-file-end"})
    {
        const SProgramRun without = RunChild(std::string("crash:") + crash, {});
        const SProgramRun with = RunChild(std::string("crash:") + crash, {"--hook"});
        EXPECT_EQ(with.m_sOutput, "first line\nsecond line\nthird line\n") << crash << "\n" << with.m_sErrors;
        EXPECT_EQ(with.m_iExitCode, without.m_iExitCode) << crash;
        EXPECT_NE(with.m_iExitCode, 0) << crash;
        EXPECT_FALSE(with.m_bTimedOut) << crash;
    }
    // With standard output a pipe nobody reads, the crash's writes fail and the process still ends
    // by its own signal, not by SIGPIPE.
    for (const char* crash : {"null-write", "abort"})
    {
        const SProgramRun without = RunChild(std::string("crash:") + crash, {"--stdout-unread"});
        const SProgramRun with = RunChild(std::string("crash:") + crash, {"--stdout-unread", "--hook"});
        EXPECT_EQ(with.m_iExitCode, without.m_iExitCode) << crash << " with standard output unread";
        EXPECT_NE(with.m_iExitCode, 128 + SIGPIPE) << crash << " with standard output unread";
    }
}

// A crash whose first signal is not its last (the Java VM writes its report in between, and the
// game's threads go on): the lines said in between go out as ever, more than a batch holds, then
// the rest at the last signal; and crash.log gets one line naming the crash, on a line of its
// own.
TEST(ConsoleEchoTest, LinesSaidBetweenACrashsFirstSignalAndItsLastAreWrittenAndCrashLogNamesIt)
{
    CTestFolder folder;
    const SProgramRun run = RunChild("crash:report-then-abort", {"--hook"});
    std::string expected = "first line\nsecond line\nthird line\n";
    for (int i = 0; i < 3000; ++i)
    {
        char line[80];
        snprintf(line, sizeof line, "said while the report is written, line %04d of 3000\n", i);
        expected += line;
    }
    EXPECT_EQ(run.m_sOutput.size(), expected.size());
    EXPECT_TRUE(run.m_sOutput == expected) << run.m_sOutput.substr(0, 300);
    EXPECT_EQ(run.m_iExitCode, 128 + SIGABRT);
    // The first call was the VM's, no signal; the line names what came first.
    EXPECT_EQ(folder.ReadFile("crash.log"), "Pinwheel crashed (a fatal error of the Java VM): the game ends\n");

    const SProgramRun unended = RunChild("crash:abort-after-unended", {"--hook"});
    EXPECT_EQ(unended.m_iExitCode, 128 + SIGABRT);
    EXPECT_EQ(folder.ReadFile("crash.log"), "an unended line\nPinwheel crashed (SIGABRT, an abort): the game ends\n");
    EXPECT_NE(unended.m_sErrors.find("Pinwheel crashed (SIGABRT, an abort): the game ends\n"), std::string::npos)
        << unended.m_sErrors;
}

// Reads a pipe until it holds text or the time is over; what it holds.
std::string ReadUntil(int pipe, const std::string& text, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::string read;
    while (read.find(text) == std::string::npos)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting = {pipe, POLLIN, 0};
        if (left <= 0 || poll(&waiting, 1, int(left)) <= 0)
            break;
        char buffer[4096];
        const ssize_t length = ::read(pipe, buffer, sizeof buffer);
        if (length <= 0)
            break;
        read.append(buffer, size_t(length));
    }
    return read;
}

// A line that no other line follows (the game then sleeps in a long call, or is killed in it)
// goes out once it has waited EchoBatchMs, and not before: the clock stands still until the test
// moves it.
TEST(ConsoleEchoTest, ALineGoesOutOnceItHasWaitedTheBatchTimeWithoutAnotherLine)
{
    CTestFolder folder;
    CClock::UseManualTime(CClock::CounterFrequency);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    SetConsoleEcho(true);
    std::string seen;
    for (const char* line : {"alone\n", "alone again\n"})
    {
        ConsolePrintf("%s", line);
        CClock::AdvanceManual(CConsole::EchoBatchMs * Millisecond - 1);
        pollfd waiting = {ends[0], POLLIN, 0};
        EXPECT_EQ(poll(&waiting, 1, 0), 0) << "written before its time: " << line;
        CClock::AdvanceManual(1);
        seen += ReadUntil(ends[0], line, 10000);
    }
    SetConsoleEcho(false);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    close(ends[0]);
    close(ends[1]);
    CClock::UseRealTime();
    EXPECT_EQ(seen, "alone\nalone again\n");
}

// Everything the engine writes on standard error comes after the echo's lines said before it, as
// a terminal showing both should show them: the console line before, the engine's own line (and
// its echo, for the loggers that reach the console too), the console line after.
TEST(ConsoleEchoTest, WhatTheEngineWritesOnStandardErrorComesAfterTheLinesSaidBefore)
{
    CTestFolder folder;
    struct SCase
    {
        const char* m_sName;
        std::string m_sOutput;  // standard output and standard error together
        int m_iExitCode;
    };
    const std::string assertion = "Assertion failed !!! =8-O\nfile.cpp(7) : \nCondition: false\n"
                                  "Press Abort to close the application\nPress Retry to debug the application\n"
                                  "Press Ignore to proceed with execution\n";
    const SCase cases[] = {
        {"debug", "before\n[Test] debug line\nafter\n", 0},
        {"error", "before\nERROR: error line\nERROR: error line\nafter\n", 0},
        {"notice", "before\nnotice line\nnotice line\nafter\n", 0},
        {"box", "before\nTitle: box text\nafter\n", 0},
        {"assertion",
         "before\nAssertion message: " + assertion + "\nAssertion message: Ignore this assert in the future?\nafter\n",
         0},
        // It ends the process: the line after is never said.
        {"check-or-exit", "before\nAssertion: static_cast<int*>(nullptr) failed in ", 1},
    };
    for (const SCase& error : cases)
    {
        const SProgramRun run = RunChild(std::string("stderr:") + error.m_sName, {"--one-stream"});
        EXPECT_EQ(run.m_sOutput.substr(0, error.m_sOutput.size()), error.m_sOutput) << error.m_sName;
        if (error.m_iExitCode == 0)
        {
            EXPECT_EQ(run.m_sOutput, error.m_sOutput) << error.m_sName;
        }
        EXPECT_EQ(run.m_iExitCode, error.m_iExitCode) << error.m_sName;
    }
}
} // namespace
