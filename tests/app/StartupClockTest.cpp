// The game's clock at the start of a run: start-up, Java's OnInitialize included, is not game
// time, and the first frame steps as any other. The clock is the engine's manual one: the engine's
// start-up steps and the game's own work move it as the test says.
#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "platform/Clock.h"
#include "script/Script.h"
#include "script/ScriptNatives.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;

// The engine's own start-up steps take 50 ms each, its benchmark 400 ms.
void SpendOnStartupStep(const char* step)
{
    CClock::AdvanceManual((std::strcmp(step, "RunStartupBenchmark") == 0 ? 400 : 50) * Millisecond);
}

void JNICALL Spend(JNIEnv*, jclass, jint milliseconds)
{
    CClock::AdvanceManual(int64_t(milliseconds) * Millisecond);
}

// The times the game said on lines that begin with prefix, in order.
std::vector<float> TimesSaid(const std::string& prefix)
{
    std::vector<float> times;
    const std::string text = ConsoleText();
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        times.push_back(std::strtof(text.c_str() + at + prefix.size(), nullptr));
    return times;
}

struct CStartupClockTest : testing::Test
{
    CStartupClockTest() { CClock::UseManualTime(5000 * Millisecond); }
    ~CStartupClockTest() override { CClock::UseRealTime(); }

    // Runs SlowStartGame with the command line, then paints frames frameMs apart.
    void Run(const char* commandLine, int64_t frameMs, int frames)
    {
        MakeGameFolder(m_Folder, "SlowStartGame", {"SlowStartGame"});
        CConsole::Instance().Clear();
        InstallEngineRegistrars();
        CreateEngine();
        JNIEnv* env = g_pEngine->m_ScriptManager->GetEnv();
        jclass game = env->FindClass("SlowStartGame");
        ASSERT_NE(game, nullptr);
        const JNINativeMethod spend = {const_cast<char*>("Spend"), const_cast<char*>("(I)V"),
                                       reinterpret_cast<void*>(&Spend)};
        ASSERT_EQ(env->RegisterNatives(game, &spend, 1), 0);
        env->DeleteLocalRef(game);
        {
            CGame* running = new CGame((m_Folder.Path() + "/Pinwheel").c_str(), "SlowStartGame");
            CGame::SetStartupObserver(SpendOnStartupStep);
            EXPECT_EQ(running->Init(commandLine, 0), 0);
            CGame::SetStartupObserver(nullptr);
            for (int i = 0; i < frames; ++i)
            {
                CClock::AdvanceManual(frameMs * Millisecond);
                running->OnPaint();
            }
            delete running;
        }
        DestroyEngine();
    }

    CTestFolder m_Folder;
};

// Real-time steps: OnInitialize reads 0 before and after its second of work and a level's load,
// and the first frame, 16 ms after start-up ended, reads 0.016, not the 1.5 s start-up took.
TEST_F(CStartupClockTest, StartUpIsNotGameTimeAndTheFirstFrameStepsByAFramesTime)
{
    Run("", 16, 3);
    const std::vector<float> initialize = TimesSaid("SlowStartGame.OnInitialize ");
    ASSERT_EQ(initialize.size(), 2u) << ConsoleText();
    EXPECT_EQ(initialize[0], 0.0f);
    EXPECT_EQ(initialize[1], 0.0f);
    const std::vector<float> frames = TimesSaid("SlowStartGame.OnFrame ");
    ASSERT_EQ(frames.size(), 3u) << ConsoleText();
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], 0.016f * float(i + 1), 1e-5f) << "frame " << i + 1;
}

// A fixed step of 40 ms (input played back at 25 frames a second): the level's load adds one step,
// and each frame one more, however long start-up took.
TEST_F(CStartupClockTest, WithAFixedStepTheFirstFrameAddsOneStep)
{
    Run("fixed", 40, 4);
    const std::vector<float> initialize = TimesSaid("SlowStartGame.OnInitialize ");
    ASSERT_EQ(initialize.size(), 2u) << ConsoleText();
    EXPECT_EQ(initialize[0], 0.0f);
    EXPECT_NEAR(initialize[1], 0.04f, 1e-5f);
    // The first paint starts the steps' clock; each later one, 40 ms on, runs one step.
    const std::vector<float> frames = TimesSaid("SlowStartGame.OnFrame ");
    ASSERT_EQ(frames.size(), 3u) << ConsoleText();
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i], 0.04f * float(i + 2), 1e-5f) << "frame " << i + 1;
}
} // namespace
