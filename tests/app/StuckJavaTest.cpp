// Whole runs of the program Pinwheel with a game whose Java does not return (StuckGame): a handler
// that recurses a long way down is named by the call watch within seconds and at no cost in
// memory, then gets its StackOverflowError and the game goes on; SIGTERM and SIGINT end a run
// once their grace is over whatever Java does, and crash.log says why and where the engine thread was; a level
// loaded at start-up ends in order; SIGQUIT writes the Java threads' stacks and ends nothing.
#include "app/GameEntry.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "ChunkWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Far beyond a run that ends by itself (StuckGame gives up after a minute).
constexpr int RunTimeLimitMilliseconds = 100'000;

// A number the text gives after before, as in "after 5120 ms"; nothing when it gives none.
std::optional<long> NumberAfter(const std::string& text, const std::string& before)
{
    const size_t at = text.find(before);
    if (at == std::string::npos)
        return std::nullopt;
    return std::stol(text.substr(at + before.size()));
}

// A run of StuckGame in a game folder of its own, with the console on standard output.
class CStuckRun
{
public:
    explicit CStuckRun(std::vector<std::string> words)
    {
        MakeGameFolder(m_Folder, "StuckGame", {"StuckGame", "StuckPiece"});
        // The level of "load": 40 objects of 50 ms each.
        using namespace LevelFixtures;
        CChunkWriter level = GridChunk(CGrid());
        for (int i = 0; i < 40; ++i)
        {
            CControlObjectRecord piece;
            piece.m_sClass = "StuckPiece";
            piece.m_sName = "piece " + std::to_string(i);
            piece.m_iObjectId = i + 1;
            level.Chunk(3, ControlObjectRecord(piece));
        }
        ModuleFile("Module", level).WriteFile(m_Folder.Path() + "/slow.lvl");
        const std::string program = LinkProgramInto(m_Folder.Path());
        m_Thread = std::thread([this, program, words] {
            m_Run = RunProgramCollecting(program, words, {std::string(ConsoleEchoVariable) + "=1"},
                                         RunTimeLimitMilliseconds);
            m_Ended = Clock::now();
            m_bEnded = true;
        });
    }
    ~CStuckRun() { Wait(); }

    // The process id the game wrote once it runs; 0 when the run ended before.
    int WaitUntilRunning()
    {
        for (;;)
        {
            const std::string id = m_Folder.ReadFile("running");
            if (!id.empty())
                return std::stoi(id);
            if (m_bEnded)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const SProgramRun& Wait()
    {
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Run;
    }
    Clock::time_point Ended() const { return m_Ended; }
    const CTestFolder& Folder() const { return m_Folder; }
    bool HasEnded() const { return m_bEnded; }

    // Waits until crash.log holds the text, or the run has ended; what it holds then.
    std::string WaitForLog(const std::string& text)
    {
        for (;;)
        {
            const std::string log = m_Folder.ReadFile("crash.log");
            if (log.find(text) != std::string::npos || m_bEnded)
                return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    CTestFolder m_Folder;
    SProgramRun m_Run;
    Clock::time_point m_Ended;
    std::atomic<bool> m_bEnded = false;
    std::thread m_Thread;
};

TEST(StuckJavaTest, ADeepRecursionIsNamedWithoutWalkingItsStackAndGetsItsOverflow)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    // Deep enough that a walk of the whole stack at each warning costs hundreds of megabytes.
    CStuckRun stuck({"recurse", "50000"});
    const SProgramRun& run = stuck.Wait();
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;

    const std::string log = stuck.Folder().ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "WARNING: a call into Java has not returned for 5 s: OnFrame of StuckGame is running"), 1u)
        << log;
    // The top of the stack (the game catches its overflow: every frame line is the warning's), and
    // no more.
    EXPECT_EQ(CountOf(log, "\tat "), 64u) << log;
    EXPECT_NE(log.find("\tat StuckGame.WaitForWarning(StuckGame.java:"), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "\t... more frames below\n"), 1u) << log;

    const std::optional<long> warnedAfter = NumberAfter(run.m_sOutput, "StuckGame warned after ");
    ASSERT_TRUE(warnedAfter) << run.m_sOutput;
    EXPECT_LT(*warnedAfter, 10000);
    const std::optional<long> grown = NumberAfter(run.m_sOutput, "peak memory grew by ");
    ASSERT_TRUE(grown) << run.m_sOutput;
    EXPECT_LT(*grown, 64) << "megabytes";
    // The overflow came in Java, far below where the game waited, and the frames went on.
    const std::optional<long> overflow = NumberAfter(run.m_sOutput, "StuckGame overflow at depth ");
    ASSERT_TRUE(overflow) << run.m_sOutput;
    EXPECT_GT(*overflow, 50000);
    EXPECT_NE(run.m_sOutput.find("StuckGame frame 4\n"), std::string::npos) << run.m_sOutput;
}

struct SStopCase
{
    const char* m_sName;
    const char* m_sMode;
    int m_iSignal;
    bool m_bInOrder;  // the engine thread is free: the game ends through its own shutdown
};

// Where the spinning game's engine thread is when the process is ended at once.
constexpr const char* SpinningPlace = "running its frames, in a call into Java (OnFrame of StuckGame)";

void PrintTo(const SStopCase& stopCase, std::ostream* stream)
{
    *stream << stopCase.m_sName;
}

class StuckJavaStopTest : public testing::TestWithParam<SStopCase>
{
};

TEST_P(StuckJavaStopTest, AStopSignalEndsTheRunOnceItsGraceIsOverAndCrashLogSaysWhy)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SStopCase& stopCase = GetParam();
    const std::string name = stopCase.m_iSignal == SIGINT ? "SIGINT" : "SIGTERM";
    // The run starts as from a terminal, whatever this process's starter ignores.
    std::signal(stopCase.m_iSignal, SIG_DFL);
    CStuckRun stuck({stopCase.m_sMode});
    const int processId = stuck.WaitUntilRunning();
    ASSERT_NE(processId, 0) << "the game ended before it ran";
    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(::kill(processId, stopCase.m_iSignal), 0);
    const SProgramRun& run = stuck.Wait();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(stuck.Ended() - sent).count();

    // The grace is the engine's; what comes after it is the process's own end, which a loaded
    // machine (the suite runs its programs side by side) can stretch by a second or more. A run
    // the signal did not end would go on for a minute.
    EXPECT_LT(took, StopGraceMilliseconds + 5000);
    EXPECT_EQ(run.m_iExitCode, 128 + stopCase.m_iSignal) << run.m_sErrors;
    const std::string log = stuck.Folder().ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "Pinwheel was asked to stop (" + name + "): the game ends.\n"), 1u) << log;
    const std::string forced = "The game has not ended " + std::to_string(StopGraceMilliseconds) + " ms after " +
                               name + ": the engine thread is busy";
    EXPECT_EQ(CountOf(log, forced), stopCase.m_bInOrder ? 0u : 1u) << log;
    // Where it was: it said "a call into Java that does not return, or a shutdown that hangs"
    // whatever the engine thread did.
    if (!stopCase.m_bInOrder)
    {
        EXPECT_EQ(CountOf(log, forced + " " + SpinningPlace + " and has reached no point where it can stop. Pinwheel "
                                 "ends now (exit code " + std::to_string(128 + stopCase.m_iSignal) + ").\n"),
                  1u)
            << log;
    }
    // Only the shutdown in order writes the allocation report.
    EXPECT_EQ(stuck.Folder().Exists("memleaks.dmp"), stopCase.m_bInOrder);
    // Either way the VM's attach socket (for jstack) goes with the process.
    EXPECT_FALSE(std::filesystem::exists("/tmp/.java_pid" + std::to_string(processId)));
}

// A stop signal while the game loads a level in OnInitialize (40 objects of 50 ms each: 2 s):
// the load leads to a point where the start-up can stop, so the run ends in order once it is
// over, with the line of the signal and memleaks.dmp. It was ended at once when the grace of
// 1,000 ms had run out, without memleaks.dmp, as a signal during the demo's start-up was.
TEST(StuckJavaTest, AStopSignalDuringALevelLoadAtStartUpEndsTheRunInOrder)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    std::signal(SIGTERM, SIG_DFL);
    CStuckRun stuck({"load"});
    const int processId = stuck.WaitUntilRunning();
    ASSERT_NE(processId, 0) << "the game ended before it ran";
    ASSERT_EQ(::kill(processId, SIGTERM), 0);
    stuck.Folder().WriteFile("signalled", "");
    const SProgramRun& run = stuck.Wait();

    EXPECT_EQ(run.m_iExitCode, 128 + SIGTERM) << run.m_sErrors;
    const std::string log = stuck.Folder().ReadFile("crash.log");
    EXPECT_EQ(CountOf(log, "Pinwheel was asked to stop (SIGTERM): the game ends.\n"), 1u) << log;
    EXPECT_EQ(CountOf(log, "The game has not ended"), 0u) << log;
    EXPECT_NE(run.m_sOutput.find("StuckGame loaded 40 objects\n"), std::string::npos) << run.m_sOutput;
    EXPECT_TRUE(stuck.Folder().Exists("memleaks.dmp"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/.java_pid" + std::to_string(processId)));
}

struct SQuitCase
{
    const char* m_sName;
    const char* m_sMode;
    const char* m_sPlace;   // where the engine thread is, as the dump says
    const char* m_sEngine;  // in the engine thread's entry
    bool m_bInOrder;        // SIGTERM then ends the run in order
};

void PrintTo(const SQuitCase& quitCase, std::ostream* stream)
{
    *stream << quitCase.m_sName;
}

class StuckJavaQuitTest : public testing::TestWithParam<SQuitCase>
{
};

// SIGQUIT as a Java program takes it: where the engine thread is and the stacks of every Java
// thread into crash.log, and the game goes on until SIGTERM ends it. It ended the game at once,
// with exit code 131, crash.log empty and the VM's attach socket left behind.
TEST_P(StuckJavaQuitTest, SigquitWritesTheJavaThreadsStacksAndTheGameGoesOn)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    const SQuitCase& quitCase = GetParam();
    std::signal(SIGQUIT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    CStuckRun stuck({quitCase.m_sMode});
    const int processId = stuck.WaitUntilRunning();
    ASSERT_NE(processId, 0) << "the game ended before it ran";
    ASSERT_EQ(::kill(processId, SIGQUIT), 0);
    // The last thread the dump names is the call watch's, which writes it.
    const std::string log = stuck.WaitForLog("\"Pinwheel call watch\" daemon, RUNNABLE:\n");
    EXPECT_FALSE(stuck.HasEnded());
    const std::string header = std::string("Pinwheel got SIGQUIT: the engine thread is ") + quitCase.m_sPlace +
                               ". The stacks of the ";
    EXPECT_EQ(CountOf(log, header), 1u) << log;
    const size_t engine = log.find("\"main\" (the engine thread), RUNNABLE:\n");
    ASSERT_NE(engine, std::string::npos) << log;
    const std::string entry = log.substr(engine, log.find("\n\"", engine) - engine);
    EXPECT_NE(entry.find(quitCase.m_sEngine), std::string::npos) << entry;
    EXPECT_EQ(CountOf(log, "\"Reference Handler\" daemon, "), 1u) << log;
    // Each thread said once, each its top frames at most.
    const size_t said = CountOf(log, "\n\"");
    const std::optional<long> threads = NumberAfter(log, header);
    ASSERT_TRUE(threads) << log;
    EXPECT_EQ(long(said), *threads) << log;

    ASSERT_EQ(::kill(processId, SIGTERM), 0);
    const SProgramRun& run = stuck.Wait();
    EXPECT_EQ(run.m_iExitCode, 128 + SIGTERM) << run.m_sErrors;
    const std::string end = stuck.Folder().ReadFile("crash.log").substr(log.size());
    EXPECT_EQ(CountOf(end, "Pinwheel was asked to stop (SIGTERM): the game ends.\n"), 1u) << end;
    EXPECT_EQ(CountOf(end, "The game has not ended"), quitCase.m_bInOrder ? 0u : 1u) << end;
    EXPECT_EQ(stuck.Folder().Exists("memleaks.dmp"), quitCase.m_bInOrder);
    EXPECT_FALSE(std::filesystem::exists("/tmp/.java_pid" + std::to_string(processId)));
}

// The spinning game says it runs from inside its OnFrame; the idle one once its engine thread has
// left OnFrame for a minute without one (so that the signal never finds it in Java).
const SQuitCase QuitCases[] = {
    {"WhileJavaSpins", "spin", SpinningPlace, "\tat StuckGame.Spin(StuckGame.java:", false},
    {"BetweenFrames", "idle", "running its frames", "RUNNABLE:\n\t(no Java frames)", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, StuckJavaQuitTest, testing::ValuesIn(QuitCases),
                         [](const testing::TestParamInfo<SQuitCase>& info) { return std::string(info.param.m_sName); });

const SStopCase StopCases[] = {
    {"TermWhileJavaSpins", "spin", SIGTERM, false},
    {"IntWhileJavaSpins", "spin", SIGINT, false},
    {"TermBetweenFrames", "idle", SIGTERM, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, StuckJavaStopTest, testing::ValuesIn(StopCases),
                         [](const testing::TestParamInfo<SStopCase>& info) { return std::string(info.param.m_sName); });
} // namespace
