// The console's echo on standard output where it used to lose or hold back lines: the engine's
// lines on standard error come after the echo's lines said before them. The processes are runs of
// a small program on the core (EchoChild.cpp).
#include "core/Log.h"
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr int ChildTimeLimit = 60'000;

SProgramRun RunChild(const std::string& name, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunProgramCollecting(PINWHEEL_ECHO_CHILD, arguments, {}, ChildTimeLimit);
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
            EXPECT_EQ(run.m_sOutput, error.m_sOutput) << error.m_sName;
        EXPECT_EQ(run.m_iExitCode, error.m_iExitCode) << error.m_sName;
    }
}
} // namespace
