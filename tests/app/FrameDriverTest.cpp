#include "core/EngineGlobals.h"
#include "app/GameEntry.h"
#include "app/Game.h"
#include "core/GameTimer.h"
#include "net/Net.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/Terminal.h"

#include "NetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;

// A dedicated server counts its simulation steps and drawn frames; it needs no display.
class CCountingGame : public CGame
{
public:
    explicit CCountingGame(const std::string& folder)
        : CGame((folder + "/Pinwheel").c_str(), "Game")
    {
        SetDedicatedServer(true);
        AppWindowInit(false);
    }

    // Each step and each drawn frame takes the manual clock forward by what it costs.
    int Update() override
    {
        ++m_iUpdates;
        CClock::AdvanceManual(m_iUpdateMs * Millisecond);
        return 0;
    }
    int Render() override
    {
        ++m_iRenders;
        CClock::AdvanceManual(m_iRenderMs * Millisecond);
        return 0;
    }

    int m_iUpdates = 0;
    int m_iRenders = 0;
    int64_t m_iUpdateMs = 0;
    int64_t m_iRenderMs = 0;
};

struct CFrameDriverTest : testing::Test
{
    CFrameDriverTest() { CClock::UseManualTime(1000 * Millisecond); }
    ~CFrameDriverTest() override { CClock::UseRealTime(); }

    CTestFolder m_Folder;
};

TEST_F(CFrameDriverTest, AFixedStepCatchesUpInWholeStepsAndCarriesTheRest)
{
    CCountingGame game(m_Folder.Path());
    game.SetFixedStep(40);
    game.OnPaint();  // the step time starts here
    EXPECT_EQ(game.m_iUpdates, 0);

    CClock::AdvanceManual(100 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 2);

    // 20 ms were left over: 30 ms more make one step, and 10 ms carry on.
    CClock::AdvanceManual(30 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 3);
    CClock::AdvanceManual(30 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 4);

    CClock::AdvanceManual(39 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 4);
}

TEST_F(CFrameDriverTest, SwitchingTheFixedStepOnRunsNoBurst)
{
    CCountingGame game(m_Folder.Path());
    for (int i = 0; i < 3; ++i)
    {
        CClock::AdvanceManual(500 * Millisecond);
        game.OnPaint();
    }
    EXPECT_EQ(game.m_iUpdates, 3);

    game.SetFixedStep(40);
    CClock::AdvanceManual(10 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 3);
    CClock::AdvanceManual(30 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 4);
}

TEST_F(CFrameDriverTest, CapturingAVIRunsExactlyOneStepPerPaint)
{
    CCountingGame game(m_Folder.Path());
    game.SetFixedStep(40);
    game.SetCapturingAVI(true);
    for (int64_t wait : {int64_t(0), 1000 * Millisecond, 5 * Millisecond, int64_t(0)})
    {
        const int before = game.m_iUpdates;
        CClock::AdvanceManual(wait);
        game.OnPaint();
        EXPECT_EQ(game.m_iUpdates, before + 1);
    }
}

// ExitGame only asks for the window to close: the updates a fixed step still owes in that frame
// all run, and the close waits in the queue for the frame's end.
TEST_F(CFrameDriverTest, UnderAFixedStepTheUpdatesOfAFrameRunOnAfterExitGame)
{
    struct CQuittingGame : CCountingGame
    {
        using CCountingGame::CCountingGame;
        int Update() override
        {
            CCountingGame::Update();
            if (m_iUpdates == 1)
                CGame::JAVA_ExitGame(nullptr, nullptr);
            return 0;
        }
    } game(m_Folder.Path());
    game.SetFixedStep(40);
    game.OnPaint();
    CClock::AdvanceManual(130 * Millisecond);
    game.OnPaint();
    EXPECT_EQ(game.m_iUpdates, 3);
    SWindowMessage message;
    ASSERT_TRUE(PeekWindowMessage(message));
    EXPECT_EQ(message.m_eType, EWindowMessage::Close);
}

TEST_F(CFrameDriverTest, ADedicatedServerNeverRendersButTimesItsFrames)
{
    CCountingGame game(m_Folder.Path());
    game.m_iUpdateMs = 3;
    game.m_iRenderMs = 5;
    for (int i = 0; i < 5; ++i)
    {
        CClock::AdvanceManual(16 * Millisecond);
        game.OnPaint();
    }
    EXPECT_EQ(game.m_iUpdates, 5);
    EXPECT_EQ(game.m_iRenders, 0);
    // The last frame's parts as the clock saw them: a 3 ms step, nothing drawn.
    EXPECT_FLOAT_EQ(game.GetLastSimTime(), 3.0f);
    EXPECT_FLOAT_EQ(game.GetLastRenderTime(), 0.0f);
    EXPECT_FLOAT_EQ(game.GetLastFrameTime(), 3.0f);
}

TEST_F(CFrameDriverTest, EachUpdateTicksTheGameTimerByTheFixedStep)
{
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    g_pEngine = &engine;
    {
        CGame game((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        game.SetFixedStep(40);
        CClock::AdvanceManual(777 * Millisecond);
        game.Update();
        game.Update();
        EXPECT_FLOAT_EQ(engine.m_Timer->GameTime(), 0.08f);

        // A capture without a fixed step stands time still.
        game.SetFixedStep(0);
        game.SetCapturingAVI(true);
        CClock::AdvanceManual(500 * Millisecond);
        game.Update();
        EXPECT_FLOAT_EQ(engine.m_Timer->GameTime(), 0.08f);
    }
    g_pEngine = nullptr;
}

// With no level the network still answers with the game time of the frame: every tick of the
// timer hands it to the workers, so two PINGs 3 s apart get PONGs 3 s apart.
TEST_F(CFrameDriverTest, AServerWithoutALevelAnswersPingsWithTheTimeOfTheFrame)
{
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    g_pEngine = &engine;
    {
        CGame game((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        CNetServer server(0, 0, "", 0, ManualOptions());
        const CNetAddress gamePort = Loopback(server.GetBoundGamePort());
        CRawPeer client;
        client.SendTo(Handshake(0), gamePort);
        server.RunCycle();
        client.ReceiveAll(1000);
        auto answer = [&] {
            CBytes ping = Handshake(23);
            WriteF32LE(ping.data() + 4, 0.5f);
            client.SendTo(ping, gamePort);
            server.RunCycle();
            const std::optional<CBytes> pong = client.Receive(1000);
            return pong && pong->size() == 12 ? ReadF32LE(pong->data() + 8) : -1.0f;
        };
        CClock::AdvanceManual(1000 * Millisecond);
        game.Update();
        const float first = answer();
        CClock::AdvanceManual(3000 * Millisecond);
        game.Update();
        const float second = answer();
        EXPECT_FLOAT_EQ(first, engine.m_Timer->GameTime() - 3.0f);
        EXPECT_FLOAT_EQ(second, engine.m_Timer->GameTime());
        EXPECT_GT(first, 0.0f);
    }
    g_pEngine = nullptr;
}

// The network hosts' clock in a test: the tick is the engine's manual clock, a sleep moves it
// (running the pump first, which stands for the other host meanwhile), and the game time is the
// given one's: the engine's, whose resets reach the game timer at its next tick, or one the test
// sets, as a server's on another machine.
class CManualNetClock : public CNetClock
{
public:
    explicit CManualNetClock(CNetClock* pGameTime = nullptr) : m_pGameTime(pGameTime) {}

    uint32_t TickCount() override { return CClock::TickCount(); }
    void Sleep(uint32_t uMilliseconds) override
    {
        if (m_Pump)
            m_Pump();
        CClock::AdvanceManual(int64_t(uMilliseconds) * Millisecond);
    }
    float GameTime() override { return m_pGameTime ? m_pGameTime->GameTime() : m_fGameTime; }
    void ResetGameTime(float fTime) override
    {
        ++m_iResets;
        if (m_pGameTime)
            m_pGameTime->ResetGameTime(fTime);
        else
            m_fGameTime = fTime;
    }
    void SyncMainThread() override
    {
        if (m_pGameTime)
            m_pGameTime->SyncMainThread();
    }

    CNetClock* m_pGameTime;
    float m_fGameTime = 0.0f;
    int m_iResets = 0;
    std::function<void()> m_Pump;
};

// A client's game time follows its server's when it connects, and from then on moves by its own
// timer alone: paused (TimerSetSpeedUp(0)), slowed, sped up or in fixed steps, on a link that
// stays silent (kept alive by PINGs every 2 s) or carries messages every frame, for 12 s of
// frames of 16 ms, while the server's own time runs on at its pace. It never jumps to the
// server's time, nor goes back.
TEST_F(CFrameDriverTest, AfterItsConnectionAClientsGameTimeMovesOnlyByItsOwnTimer)
{
    struct CCase
    {
        const char* m_sName;
        float m_fSpeed;
        int32_t m_iFixedStep;
        float m_fStep;  // game time of one frame
    };
    const CCase cases[] = {
        {"paused", 0.0f, 0, 0.0f},
        {"half speed", 0.5f, 0, 0.008f},
        {"double speed", 2.0f, 0, 0.032f},
        {"fixed step of 40 ms", 1.0f, 40, 0.04f},
    };
    for (const CCase& entry : cases)
        for (const bool bBusy : {false, true})
        {
            SCOPED_TRACE(std::string(entry.m_sName) + (bBusy ? ", busy link" : ", idle link"));
            CEngineGlobals engine;
            CreateEngineManagers(engine);
            g_pEngine = &engine;
            {
                CGame game((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
                CManualNetClock serverClock;
                CManualNetClock clientClock(&CNetClock::Engine());
                CNetOptions serverOptions = ManualOptions();
                serverOptions.m_pClock = &serverClock;
                CNetOptions clientOptions = ManualOptions();
                clientOptions.m_pClock = &clientClock;
                CNetServer server(0, 0, "", 0, serverOptions);
                CNetClient client(server.GetBoundGamePort(), server.GetBoundCommPort(), clientOptions);
                client.SetServer("127.0.0.1", server.GetBoundGamePort(), server.GetBoundCommPort());
                CRecordingHandler serverManager, clientManager;
                server.SetReplicationManager(&serverManager);
                client.SetReplicationManager(&clientManager);
                clientClock.m_Pump = [&] {
                    server.RunCycle();
                    client.RunCycle();
                };
                serverClock.m_fGameTime = 50.0f;
                ASSERT_EQ(client.ConnectToServer(), 1);
                server.HandleNewClients();
                ASSERT_EQ(clientManager.m_aAdded.size(), 1u);
                ASSERT_EQ(serverManager.m_aAdded.size(), 1u);
                CNetHost* toServer = clientManager.m_aAdded[0];
                CNetHost* toClient = serverManager.m_aAdded[0];
                EXPECT_EQ(clientClock.m_iResets, 1);

                engine.m_Timer->SetTimeScale(entry.m_fSpeed);
                game.SetFixedStep(entry.m_iFixedStep);
                const float start = engine.m_Timer->GameTime();
                EXPECT_FLOAT_EQ(start, 50.0f);
                float previous = start;
                int backwards = 0;
                CGameMessage message;
                for (int frame = 1; frame <= 750; ++frame)
                {
                    CClock::AdvanceManual(16 * Millisecond);
                    serverClock.m_fGameTime += 0.016f;
                    if (bBusy)
                    {
                        toServer->QueueGameMessage("up", 2, 0);
                        toClient->QueueGameMessage("down", 4, 1);
                    }
                    server.RunCycle();
                    client.RunCycle();
                    while (toServer->PopGameMessage(message) || toClient->PopGameMessage(message))
                    {
                    }
                    game.Update();
                    const float now = engine.m_Timer->GameTime();
                    if (now < previous)
                        ++backwards;
                    previous = now;
                    EXPECT_NEAR(now, start + float(frame) * entry.m_fStep, 0.01f) << "frame " << frame;
                    if (HasFailure())
                        break;
                }
                EXPECT_EQ(backwards, 0);
                // The link lived all along: its keep-alive did its work.
                EXPECT_TRUE(clientManager.m_aRemoved.empty());
                EXPECT_TRUE(serverManager.m_aRemoved.empty());
                EXPECT_EQ(clientClock.m_iResets, 1);
                server.SetReplicationManager(nullptr);
                client.SetReplicationManager(nullptr);
            }
            g_pEngine = nullptr;
            if (HasFailure())
                return;
        }
}

// A link the server dropped while it has no level to take it in (a stranger that never
// registered) is destroyed by the end of the frame, not kept.
TEST_F(CFrameDriverTest, WithoutALevelEachFrameDestroysTheLinksTheServerDropped)
{
    CEngineGlobals engine;
    CreateEngineManagers(engine);
    g_pEngine = &engine;
    {
        CGame game((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        auto* server = new CNetServer(0, 0, "", 0, ManualOptions());
        engine.m_NetServer.Adopt(server);
        CRawPeer stranger;
        stranger.SendTo(Handshake(0), Loopback(server->GetBoundGamePort()));
        server->RunCycle();
        ASSERT_EQ(server->GetLinks().size(), 1u);
        CClock::AdvanceManual((CServer::RegisterWithinMs + 1) * Millisecond);
        server->RunCycle();
        EXPECT_TRUE(server->GetLinks().empty());
        EXPECT_EQ(server->GetDroppedClientCount(), 1u);
        game.Update();
        EXPECT_EQ(server->GetDroppedClientCount(), 0u);
        engine.m_NetServer.Release();
    }
    g_pEngine = nullptr;
}

// A command typed on the system console runs on the game's thread between two frames: the frame
// after the line was typed sees what it changed, and nothing changes while a frame runs.
class CConsoleVariableGame : public CCountingGame
{
public:
    using CCountingGame::CCountingGame;
    int Update() override
    {
        m_afSeen.push_back(*s_Speed.FloatValue());
        return CCountingGame::Update();
    }

    static void Faster(const char*)
    {
        *s_Speed.FloatValue() *= 2.0f;
        s_CommandThread = std::this_thread::get_id();
    }

    std::vector<float> m_afSeen;
    static inline CConsoleVariable s_Speed;
    static inline std::thread::id s_CommandThread;
};

TEST_F(CFrameDriverTest, ACommandTypedOnTheSystemConsoleChangesAVariableTheNextFrameSees)
{
    CPseudoTerminal pty;
    ASSERT_TRUE(pty.Open());
    CConsoleVariableGame game(m_Folder.Path());
    CConsoleVariableGame::s_Speed.Define("SystemConsoleSpeed", EConsoleType::Float, "1.5", false, false);
    game.CreateSystemConsole();
    CSystemConsole& console = *game.GetSystemConsole();
    EXPECT_FALSE(console.IsShown());
    console.SetDevice(pty.GetDevicePath().c_str());
    ASSERT_EQ(console.RegisterCommand("faster", &CConsoleVariableGame::Faster), 0);
    console.Start();
    ASSERT_TRUE(console.IsShown());
    pty.ReadUntil(">", 5000);

    game.OnPaint();
    pty.Type("faster\r");
    pty.ReadUntil("\n>", 5000);  // read by the console's thread, not yet run
    EXPECT_EQ(*CConsoleVariableGame::s_Speed.FloatValue(), 1.5f);
    game.OnPaint();
    EXPECT_EQ(game.m_afSeen, (std::vector<float> {1.5f, 3.0f}));
    EXPECT_EQ(CConsoleVariableGame::s_CommandThread, std::this_thread::get_id());
    console.Stop();
}
} // namespace
