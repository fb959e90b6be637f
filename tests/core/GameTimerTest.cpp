/*
 * Runs the game timer on a clock that moves only when a test says so, and compares its two times
 * with a step computed here. The fixture stops the clock at 1000 ms, AdvanceMs moves it, and Tick
 * adds either the elapsed time or a fixed step. StepSeconds repeats the timer's float operations,
 * so the sums can be compared for equality. The slow-motion factor is set through the console's
 * "slomo" command and shared by all timers, so the fixture sets it back to 1 after each test.
 */
#include "core/Console.h"
#include "core/GameTimer.h"
#include "platform/Clock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr int64_t CountsPerMs = CClock::CounterFrequency / 1000;

// The timer's own arithmetic for one tick, in single precision and in its order.
float StepSeconds(uint32_t ms, float scale, float slowMotion)
{
    // The order of the factors matters: float products round after each step, so another grouping
    // could differ in the last bit and fail the exact comparisons. 40 ms at scale 1 and factor 1
    // give 0.04 s.
    return float(ms) * scale * 0.001f * slowMotion;
}

struct CGameTimerTest : testing::Test
{
    // Set before a test builds its timer, so that the timer starts from the manual clock and not
    // from real time.
    CGameTimerTest() { CClock::UseManualTime(1000 * CountsPerMs); }
    ~CGameTimerTest() override
    {
        // The slow-motion factor is the process's: the next test starts without one.
        CConsole::Instance().Execute("slomo 1");
        // The clock too is shared by the process, so tests that need real time get it back.
        CClock::UseRealTime();
    }

    static void AdvanceMs(int64_t ms) { CClock::AdvanceManual(ms * CountsPerMs); }

    CTestFolder m_folder;
};

TEST_F(CGameTimerTest, FixedStepAddsExactlyOneScaledStepHoweverLongTheFrameTook)
{
    struct
    {
        float scale;
        const char* slomo;
        float slowMotion;
    } cases[] = {{1.0f, "1", 1.0f}, {2.5f, "1", 1.0f}, {1.0f, "0.5", 0.5f}, {3.0f, "0.3", 0.3f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", slomo " << c.slomo);
        // From the second row on, the command was registered by a timer that is already gone, so
        // it must outlive its timer. The first row asks for 1, the factor already in force.
        CConsole::Instance().Execute((std::string("slomo ") + c.slomo).c_str());
        ASSERT_EQ(CGameTimer::SlowMotion(), c.slowMotion);
        CGameTimer timer;
        timer.SetPaused(false);
        timer.SetTimeScale(c.scale);
        float expected = 0.0f;
        // Frames shorter and longer than the step, and one of no length at all. Each must add the
        // same 40 ms: at scale 2.5 that is 0.1 s a tick, however long the frame.
        for (int64_t frameMs : {5, 100, 0, 1234})
        {
            AdvanceMs(frameMs);
            timer.Tick(40, false);
            // Summed tick by tick, as the timer does, since one multiplication by the number of
            // ticks could round differently.
            expected += StepSeconds(40, c.scale, c.slowMotion);
            EXPECT_EQ(timer.GameTime(), expected);
            EXPECT_EQ(timer.RunningTime(), expected);
        }
    }
}

TEST_F(CGameTimerTest, RealTimeStepsFollowTheTickCount)
{
    CGameTimer timer;
    timer.SetPaused(false);
    AdvanceMs(16);
    // A step of 0 asks for the time really passed: 16 ms, so 0.016 s.
    timer.Tick(0, false);
    EXPECT_EQ(timer.GameTime(), StepSeconds(16, 1.0f, 1.0f));

    // An AVI capture without a fixed step stands still, however much real time passes.
    AdvanceMs(500);
    timer.Tick(0, true);
    EXPECT_EQ(timer.GameTime(), StepSeconds(16, 1.0f, 1.0f));
}

TEST_F(CGameTimerTest, TickCountWrappingBetweenTicksGivesTheSmallStep)
{
    // Puts the 32-bit tick count at 4294967291, five short of its wrap. Ten milliseconds later it
    // reads 5, and unsigned subtraction still gives 10.
    CClock::UseManualTime((int64_t(UINT32_MAX) - 4) * CountsPerMs);
    CGameTimer timer;
    timer.SetPaused(false);
    AdvanceMs(10);
    // Makes sure the count has really wrapped, without which the test would show nothing.
    ASSERT_EQ(CClock::TickCount(), 5u);
    timer.Tick(0, false);
    EXPECT_EQ(timer.GameTime(), StepSeconds(10, 1.0f, 1.0f));

    // A fixed step across the wrap as well.
    CGameTimer fixed;
    fixed.SetPaused(false);
    CClock::UseManualTime((int64_t(UINT32_MAX) - 4) * CountsPerMs);
    // The timer was built after the wrap, so it needs a Reset once the clock is set back. From
    // there 40 ms more would wrap to 35.
    fixed.Reset(0.0f);
    fixed.Tick(40, false);
    EXPECT_EQ(fixed.GameTime(), StepSeconds(40, 1.0f, 1.0f));
}

TEST_F(CGameTimerTest, PauseStopsGameTimeButNotRunningTime)
{
    CGameTimer timer;
    // A new timer starts paused, which is why the other tests call SetPaused(false) before they
    // expect game time to move.
    EXPECT_TRUE(timer.IsPaused());
    AdvanceMs(20);
    timer.Tick(0, false);
    EXPECT_EQ(timer.GameTime(), 0.0f);
    EXPECT_EQ(timer.RunningTime(), StepSeconds(20, 1.0f, 1.0f));
}

TEST_F(CGameTimerTest, ResetRestartsBothTimesFromNow)
{
    CGameTimer timer;
    timer.SetPaused(false);
    // These five seconds come before the Reset and must not appear in either time: 10 s plus the
    // later 20 ms is all that counts.
    AdvanceMs(5000);
    timer.Reset(10.0f);
    AdvanceMs(20);
    timer.Tick(0, false);
    EXPECT_EQ(timer.GameTime(), 10.0f + StepSeconds(20, 1.0f, 1.0f));
    EXPECT_EQ(timer.RunningTime(), 10.0f + StepSeconds(20, 1.0f, 1.0f));
}

TEST_F(CGameTimerTest, SlomoAcceptsOnlyPositiveFactorsSilently)
{
    CGameTimer timer;
    CConsole& console = CConsole::Instance();
    console.Clear();
    console.Execute("slomo 0.5");
    EXPECT_EQ(CGameTimer::SlowMotion(), 0.5f);
    // Zero, a negative number and a word that is no number all leave 0.5 in force. None prints a
    // line, unlike the factors that are not finite below.
    for (const char* line : {"slomo 0", "slomo -1", "slomo nonsense"})
    {
        console.Execute(line);
        EXPECT_EQ(CGameTimer::SlowMotion(), 0.5f) << line;
    }
    EXPECT_TRUE(console.Lines().empty());

    timer.SetPaused(false);
    AdvanceMs(100);
    timer.Tick(0, false);
    // The factor that survived is the one applied: 100 ms at 0.5 make 0.05 s.
    EXPECT_EQ(timer.GameTime(), StepSeconds(100, 1.0f, 0.5f));
}

// A factor that is not finite would make game time infinite for good: no later "slomo 1" could
// bring the clock back. It is refused with the console's line, and the clock runs on as it did.
TEST_F(CGameTimerTest, SlomoRefusesAFactorThatIsNotFinite)
{
    CGameTimer timer;
    timer.SetPaused(false);
    CConsole& console = CConsole::Instance();
    console.Execute("slomo 0.5");
    // 1e39 is written as a finite number but exceeds the largest float, about 3.4e38, so it has to
    // be refused like a written infinity.
    for (const char* line : {"slomo inf", "slomo 1e39", "slomo -inf", "slomo nan"})
    {
        // Cleared for each line, so that the comparison sees one error and not those of the
        // earlier rounds.
        console.Clear();
        console.Execute(line);
        EXPECT_EQ(CGameTimer::SlowMotion(), 0.5f) << line;
        EXPECT_EQ(console.Lines(), std::vector<std::string> {"ERROR: invalid parameter for command \"slomo\"!"})
            << line;
    }
    AdvanceMs(100);
    timer.Tick(0, false);
    EXPECT_EQ(timer.GameTime(), StepSeconds(100, 1.0f, 0.5f));

    console.Execute("slomo 1");
    AdvanceMs(100);
    timer.Tick(0, false);
    // 0.05 s at half speed and then 0.1 s at full speed. The later factor applies from its own
    // tick on and does not rescale time already counted.
    EXPECT_EQ(timer.GameTime(), StepSeconds(100, 1.0f, 0.5f) + StepSeconds(100, 1.0f, 1.0f));
}

TEST_F(CGameTimerTest, SecondTimerKeepsTheFirstSlomoCommand)
{
    CGameTimer first;
    // Drops whatever building the first timer printed, so the one warning left is the second
    // timer's.
    CConsole::Instance().Clear();
    CGameTimer second;
    EXPECT_EQ(CConsole::Instance().Lines(),
              std::vector<std::string> {"WARNING: Can't register command \"slomo\". command already defined"});
}

} // namespace
