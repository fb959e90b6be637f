#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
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

void OnForcedEnd(const SForcedEnd& end)
{
    const char* why = end.m_eWhy == EForcedEnd::SecondSignal ? " second"
                      : end.m_eWhy == EForcedEnd::Cap        ? " cap"
                                                             : " grace";
    Report("forced " + std::string(StopSignalName(end.m_iSignal)) + " " + std::to_string(end.m_iMilliseconds) + why +
           " at " + end.m_Place.m_sStep + "\n");
}

std::atomic<bool> g_bQuitHeard {false};

// SIGQUIT ends nothing.
void OnQuit()
{
    Report("quit at " + std::string(GetEnginePlace().m_sStep) + "\n");
    g_bQuitHeard = true;
}

struct SChildEnd
{
    std::string m_sReport;
    int m_iExitCode = -1;
};

// Runs body in a forked child with the hooks above installed (grace and cap given; ignored, when
// not 0, ignored before), then waits there until the process is ended for it. What the hooks and
// body reported, and the exit code.
SChildEnd RunChild(int graceMilliseconds, const std::function<void()>& body, int ignored = 0,
                   int capMilliseconds = 600'000)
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
        hooks.m_pOnQuit = &OnQuit;
        SetEnginePlace(EEngineStage::Running, "the body");
        if (!InstallStopSignals(hooks, graceMilliseconds, capMilliseconds))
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
    EXPECT_EQ(WithoutLine(end.m_sReport, "stop SIGTERM\n"),
              "seen SIGTERM\nwaiting\nforced SIGTERM 50 grace at the body\n")
        << end.m_sReport;
    EXPECT_LT(end.m_sReport.find("stop"), end.m_sReport.find("forced"));
    EXPECT_EQ(end.m_iExitCode, StopExitCode(SIGTERM));
}

// The report without a line the body writes after its signals when the process lives on that
// long; "" when the line is there more than once.
std::string WithoutLineIfWritten(const std::string& report, const std::string& line)
{
    return report.find(line) == std::string::npos ? report : WithoutLine(report, line);
}

TEST(StopSignalsTest, ASecondSignalEndsTheProcessAtOnce)
{
    // A grace far beyond the test: only the second signal can end it in time.
    const SChildEnd end = RunChild(600'000, [] {
        raise(SIGINT);
        raise(SIGTERM);
    });
    // The end at once may come before the body has written its line.
    EXPECT_EQ(WithoutLineIfWritten(end.m_sReport, "waiting\n"), "stop SIGINT\nforced SIGINT 0 second at the body\n")
        << end.m_sReport;
    EXPECT_EQ(end.m_iExitCode, StopExitCode(SIGINT));
}

// Once the engine thread has reached a point where it can stop, the grace is over: the orderly
// end has a cap of its own. Work that leads to a stop point counts as reaching it when the grace
// runs out (the engine thread starting the Java VM, loading a level). Before, the process ended
// when the grace ran out, whatever the engine thread was doing: a signal during the start-up ended
// every run at once.
TEST(StopSignalsTest, AStopPointReachedGivesTheOrderlyEndItsCap)
{
    const struct
    {
        const char* m_sName;
        std::function<void()> m_Body;
        int m_iGrace;
        std::string m_sReport;  // without the lines of the waiting thread's own moment
        int m_iExitCode;
    } cases[] = {
        // The grace alone would take ten minutes: the cap ends it.
        {"reached and hung",
         [] {
             raise(SIGTERM);
             SetEnginePlace(EEngineStage::ShuttingDown, "a hung shutdown");
             Report(ReachStopPoint() == SIGTERM ? "reached\n" : "not reached\n");
         },
         600'000, "reached\nwaiting\nforced SIGTERM 100 cap at a hung shutdown\n", StopExitCode(SIGTERM)},
        {"in work ahead of a stop point",
         [] {
             static CStopPointAhead* ahead = new CStopPointAhead;  // never left
             SetEnginePlace(EEngineStage::StartingUp, "a level's load");
             raise(SIGTERM);
             Report(ahead ? "loading\n" : "");
         },
         50, "loading\nwaiting\nforced SIGTERM 100 cap at a level's load\n", StopExitCode(SIGTERM)},
        // The run was ending by itself when the signal came: its orderly end has begun.
        {"shutting down already",
         [] {
             SetEnginePlace(EEngineStage::ShuttingDown, "a shutdown of its own");
             raise(SIGTERM);
         },
         50, "waiting\nforced SIGTERM 100 cap at a shutdown of its own\n", StopExitCode(SIGTERM)},
        // Reached and ended in order: the exit code is the run's own, and the line of the signal
        // is said before it ends, whenever the waiting thread gets to it.
        {"reached and settled",
         [] {
             raise(SIGTERM);
             ReachStopPoint();
             SettleStopSignals();
             Report("settled\n");
             _exit(7);
         },
         600'000, "stop SIGTERM\nsettled\n", 7},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        const SChildEnd end = RunChild(test.m_iGrace, test.m_Body, 0, 100);
        const std::string report = test.m_iExitCode == 7 ? end.m_sReport : WithoutLine(end.m_sReport, "stop SIGTERM\n");
        EXPECT_EQ(report, test.m_sReport) << end.m_sReport;
        EXPECT_EQ(end.m_iExitCode, test.m_iExitCode);
    }
}

// The rule on the times of the signal and of the stop point reached, on a clock of the test's.
TEST(StopSignalsTest, TheDeadlineIsTheGraceUntilAStopPointIsReachedThenTheCap)
{
    CStopDeadline deadline(1000, 30000);
    deadline.Signal(5000);
    EXPECT_EQ(deadline.Deadline(), 6000);
    EXPECT_EQ(deadline.Why(), EForcedEnd::Grace);
    EXPECT_EQ(deadline.Milliseconds(), 1000);
    // Reached late in the grace: the cap runs from there, and a later point changes nothing.
    deadline.Reach(5900);
    deadline.Reach(7000);
    EXPECT_EQ(deadline.Deadline(), 35900);
    EXPECT_EQ(deadline.Why(), EForcedEnd::Cap);
    EXPECT_EQ(deadline.Milliseconds(), 30000);
}

// SIGQUIT asks what the program does: the hook hears it where the engine thread is, and the
// process goes on (this child then ends itself). It ended the process with exit code 131.
TEST(StopSignalsTest, SigquitIsHeardAndEndsNothing)
{
    const SChildEnd end = RunChild(50, [] {
        raise(SIGQUIT);
        while (!g_bQuitHeard)
            std::this_thread::yield();
        Report("after\n");
        _exit(0);
    });
    EXPECT_EQ(end.m_sReport, "quit at the body\nafter\n");
    EXPECT_EQ(end.m_iExitCode, 0);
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
