#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "world/World.h"
#include "input/Input.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"
#include "render/Render.h"
#include "sound/Sound.h"
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Events = std::vector<std::string>;

// A module that tells what the game did with it and runs a test's step in each update.
class CTestModule : public CLevel
{
public:
    CTestModule(CGame& game, Events& events)
        : CLevel(nullptr)
        , m_Game(game)
        , m_Events(events)
    {
    }
    ~CTestModule() override
    {
        m_Events.push_back(m_Game.GetWindow()->IsCurrent() ? "deleted, context current" : "deleted, no context");
        // A level leaves the game's list when it goes.
        while (std::find(m_Game.GetModules().begin(), m_Game.GetModules().end(), this) != m_Game.GetModules().end())
            m_Game.RemoveModule(this);
    }

    void MakeFirstViewCurrent() override {}
    void Update() override
    {
        m_Events.push_back("update");
        if (m_OnUpdate)
            m_OnUpdate();
    }
    void RenderPortals() override {}
    void RenderShadowMaps() override {}
    void RenderAdditionalMaps() override {}
    void RenderMainPass() override { m_Events.push_back("render"); }
    void RenderAllViews() override {}
    void UpdateNearCamera() override {}
    void RefreshWater() override {}
    void DetachAllSounds() override {}
    void SetFirstViewCamera(CGSObject*) override {}

    std::function<void()> m_OnUpdate;

private:
    CGame& m_Game;
    Events& m_Events;
};

struct CWindowTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
        ASSERT_NE(LoadOpenGLLibrary("OpenGL32.dll"), 2);
        g_pEngine = new CEngineGlobals;
        CreateEngineManagers(*g_pEngine);
        m_pGame = new CGame((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
    }
    ~CWindowTest() override
    {
        delete m_pGame;
        delete g_pEngine;
        g_pEngine = nullptr;
    }

    CTestFolder m_Folder;
    CGame* m_pGame = nullptr;
    Events m_Events;
};

TEST_F(CWindowTest, ACloseRequestFinishesTheFrameUnloadsTheModulesAndEndsTheLoop)
{
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    ASSERT_TRUE(m_pGame->GetWindow()->HasContext());
    auto* module = new CTestModule(*m_pGame, m_Events);
    // Activated twice: listed twice, deleted once.
    m_pGame->AddModule(module);
    m_pGame->AddModule(module);
    module->m_OnUpdate = [this] {
        if (m_Events.size() == 1)
            PostWindowMessage({EWindowMessage::Close, 0, 0});
    };

    EXPECT_EQ(RunMessageLoop(), 0);
    // The frame that asked ran to its end (both listings updated and drawn) before the window
    // closed; the modules went while the context could still free their textures.
    Events expected = {"update", "update", "render", "render", "deleted, context current"};
    EXPECT_EQ(m_Events, expected);
    EXPECT_TRUE(m_pGame->GetModules().empty());
    EXPECT_FALSE(m_pGame->HasWindow());
    EXPECT_FALSE(m_pGame->GetWindow()->HasContext());
}

TEST_F(CWindowTest, LosingAndRegainingTheFocusUnacquiresAndAcquiresInput)
{
    // The desktop's own focus changes (other windows on the display) would race with posted
    // ones: the window procedure is handed the messages directly.
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    g_pInput = new CInput(m_pGame->GetWindow());
    g_pInput->Acquire();
    GameWindowProc({EWindowMessage::Deactivate, 0, 0});
    EXPECT_FALSE(g_pInput->IsAcquired());
    GameWindowProc({EWindowMessage::Activate, 0, 0});
    EXPECT_TRUE(g_pInput->IsAcquired());
}

TEST_F(CWindowTest, KeysReachTheInputManagerThroughTheMessageLoopAndActInTheNextUpdate)
{
    // The window system's key events pass the message loop to the input devices' queues; the
    // next frame's update reads them: the key below Escape shows the console, its autorepeat
    // does nothing.
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    g_pInput = new CInput(m_pGame->GetWindow(), m_pGame);
    CConsole& console = CConsole::Instance();
    console.SetHidden(true);
    const int32_t grave = ScanCodeFromKeyCode(KeyGrave);
    ASSERT_TRUE(InjectKeyEvent(grave, true));
    ASSERT_TRUE(InjectKeyEvent(grave, true, true));
    SWindowMessage message;
    while (PeekWindowMessage(message))
        if (message.m_eType != EWindowMessage::Deactivate)
            GameWindowProc(message);
    EXPECT_TRUE(console.IsHidden());
    m_pGame->OnPaint();
    EXPECT_FALSE(console.IsHidden());
    console.SetHidden(true);
}

TEST_F(CWindowTest, SysRqSavesTheWholeWindowAtTheEndOfTheNextFrame)
{
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    g_pInput = new CInput(m_pGame->GetWindow(), m_pGame);
    // A view drawn last leaves its own viewport set: the screenshot still takes the window.
    SetRenderViewport(10, 10, 32, 16);
    ASSERT_TRUE(InjectKeyEvent(ScanCodeFromKeyCode(KeySysRq), true));
    m_pGame->OnPaint();
    int width = 0;
    int height = 0;
    m_pGame->GetWindow()->GetSize(width, height);
    ASSERT_TRUE(m_Folder.Exists("ScreenShot000.tga"));
    EXPECT_EQ(m_Folder.ReadFile("ScreenShot000.tga").size(), size_t(18 + width * height * 3));
    m_pGame->OnPaint();
    EXPECT_FALSE(m_Folder.Exists("ScreenShot001.tga"));
}

TEST_F(CWindowTest, LevelsActivatedWhileTheGameLivesAreItsModules)
{
    // The world reaches the game through its host: a level's Activate lists it in the game's
    // modules and draws it in the next frame; Deactivate takes it out.
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    auto* module = new CTestModule(*m_pGame, m_Events);
    module->Activate();
    EXPECT_EQ(m_pGame->GetModules(), (std::vector<CLevel*> {module}));
    m_pGame->OnPaint();
    EXPECT_EQ(m_Events, (Events {"update", "render"}));
    module->Deactivate();
    EXPECT_TRUE(m_pGame->GetModules().empty());
    delete module;

    // Without the game the world has no host that lists levels.
    delete m_pGame;
    m_pGame = nullptr;
    CLevel level(nullptr);
    level.Activate();
    EXPECT_EQ(CWorldHost::Instance()->GetModuleCount(), 0);
}

TEST_F(CWindowTest, AGameWithAWindowDrawsEveryPaintAndADedicatedServerNone)
{
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    auto* module = new CTestModule(*m_pGame, m_Events);
    m_pGame->AddModule(module);
    m_pGame->OnPaint();
    m_pGame->OnPaint();
    EXPECT_EQ(m_Events, (Events {"update", "render", "update", "render"}));

    m_pGame->DestroyAppWindow(false);
    m_Events.clear();
    m_pGame->SetDedicatedServer(true);
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    module = new CTestModule(*m_pGame, m_Events);
    m_pGame->AddModule(module);
    m_pGame->OnPaint();
    m_pGame->OnPaint();
    EXPECT_EQ(m_Events, (Events {"update", "update"}));
    EXPECT_FALSE(m_pGame->GetWindow()->IsOpen());
}

TEST_F(CWindowTest, ClosingTheWindowWhileCapturingEndsTheAVIFileProperly)
{
    ASSERT_TRUE(m_pGame->AppWindowInit(false));
    CreateRenderManagers(*g_pEngine);
    CAVIRecorder::CreateDIB(m_pGame->GetWindow());
    ASSERT_TRUE(CAVIRecorder::Start("run.avi", 30.0f));
    m_pGame->SetCapturingAVI(true);
    auto* module = new CTestModule(*m_pGame, m_Events);
    m_pGame->AddModule(module);
    module->m_OnUpdate = [this] {
        if (m_Events.size() == 5)
            PostWindowMessage({EWindowMessage::Close, 0, 0});
    };
    EXPECT_EQ(RunMessageLoop(), 0);
    CAVIRecorder::CreateDIB(nullptr);
    // Three frames drawn and captured; the window's closing wrote the index and the headers.
    EXPECT_FALSE(CAVIRecorder::IsRecording());
    const std::string text = m_Folder.ReadFile("run.avi");
    ASSERT_GT(text.size(), 12u);
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    const uint32_t riffSize = uint32_t(uint8_t(text[4])) | (uint32_t(uint8_t(text[5])) << 8) |
                              (uint32_t(uint8_t(text[6])) << 16) | (uint32_t(uint8_t(text[7])) << 24);
    EXPECT_EQ(riffSize, text.size() - 8);
    EXPECT_NE(text.find("idx1"), std::string::npos);

    const SProgramRun probe = RunProgramCollecting(
        "ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_frames,nb_read_frames", "-of",
                    "default=noprint_wrappers=1", "run.avi"},
        {}, 60000);
    if (probe.m_iExitCode == -1)
        GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg): the outside reader's check is skipped";
    EXPECT_EQ(probe.m_iExitCode, 0) << probe.m_sErrors;
    EXPECT_EQ(probe.m_sOutput, "nb_frames=3\nnb_read_frames=3\n");
}
} // namespace

