#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The stop signals in a child process of their own (they are the process's): what the hooks
// heard, in order, and how the process ended. The engine's use of them, with a real run of the
// game, is in tests/app/StuckJavaTest.cpp.
namespace
{
int g_iReport = -1;

void Report(const std::string& line)
{
    [[maybe_unused]] const ssize_t written = write(g_iReport, line.data(), line.size());
}

void OnStop(int signal)
{
    Report("stop " + std::string(StopSignalName(signal)) + "\n");
}

void OnForcedEnd(int signal, int graceMilliseconds, bool bSecondSignal)
{
    Report("forced " + std::string(StopSignalName(signal)) + " " + std::to_string(graceMilliseconds) +
           (bSecondSignal ? " second\n" : " grace\n"));
}

struct SChildEnd
{
    std::string m_sReport;
    int m_iExitCode = -1;
};

// Runs body in a forked child with the hooks above installed (grace given; ignored, when not 0,
// ignored before), then waits there until the process is ended for it. What the hooks and body
// reported, and the exit code.
SChildEnd RunChild(int graceMilliseconds, const std::function<void()>& body, int ignored = 0)
{
    SChildEnd end;
    int ends[2];
    if (pipe(ends) != 0)
        return end;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        close(ends[0]);
        g_iReport = ends[1];
        if (ignored)
            signal(ignored, SIG_IGN);
        SStopSignalHooks hooks;
        hooks.m_pOnStop = &OnStop;
        hooks.m_pOnForcedEnd = &OnForcedEnd;
        if (!InstallStopSignals(hooks, graceMilliseconds))
            _exit(100);
        body();
        Report("waiting\n");
        for (;;)
            pause();
    }
    close(ends[1]);
    char buffer[256];
    for (ssize_t length; (length = read(ends[0], buffer, sizeof buffer)) != 0;)
        if (length > 0)
            end.m_sReport.append(buffer, size_t(length));
    close(ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child)
        end.m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

// The report without the one line the waiting thread wrote at its own moment; "" when it is not
// there once.
std::string WithoutLine(const std::string& report, const std::string& line)
{
    const size_t at = report.find(line);
    if (at == std::string::npos || report.find(line, at + 1) != std::string::npos)
        return "";
    return report.substr(0, at) + report.substr(at + line.size());
}

TEST(StopSignalsTest, TheFirstSignalIsSeenAndTheProcessEndsWhenTheGraceRunsOut)
{
    const SChildEnd end = RunChild(50, [] {
        // The handler has run once raise returns.
        raise(SIGTERM);
        Report("seen " + std::string(StopSignalName(StopSignal())) + "\n");
    });
    EXPECT_EQ(WithoutLine(end.m_sReport, "stop SIGTERM\n"), "seen SIGTERM\nwaiting\nforced SIGTERM 50 grace\n")
        << end.m_sReport;
    EXPECT_LT(end.m_sReport.find("stop"), end.m_sReport.find("forced"));
    EXPECT_EQ(end.m_iExitCode, StopExitCode(SIGTERM));
}

TEST(StopSignalsTest, ASecondSignalEndsTheProcessAtOnce)
{
    // A grace far beyond the test: only the second signal can end it in time.
    const SChildEnd end = RunChild(600'000, [] {
        raise(SIGINT);
        raise(SIGTERM);
    });
    EXPECT_EQ(WithoutLine(end.m_sReport, "waiting\n"), "stop SIGINT\nforced SIGINT 600000 second\n")
        << end.m_sReport;
    EXPECT_EQ(end.m_iExitCode, StopExitCode(SIGINT));
}

TEST(StopSignalsTest, ASignalTheStarterIgnoresStaysIgnored)
{
    // As under nohup: the hang-up never reaches the program.
    const SChildEnd end = RunChild(
        50,
        [] {
            raise(SIGHUP);
            Report("seen " + std::to_string(StopSignal()) + "\n");
            _exit(0);
        },
        SIGHUP);
    EXPECT_EQ(end.m_sReport, "seen 0\n");
    EXPECT_EQ(end.m_iExitCode, 0);
}
} // namespace
