#include "app/Game.h"

#include "app/Benchmark.h"
#include "app/GameWorldHost.h"
#include "app/StartupChecks.h"
#include "core/EngineGlobals.h"
#include "world/World.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "app/TextTable.h"
#include "fx/FX.h"
#include "input/Input.h"
#include "net/Net.h"
#include "physics/Physics.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/Random.h"
#include "platform/StopSignals.h"
#include "platform/TextCase.h"
#include "platform/Window.h"
#include "render/Render.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace
{
constexpr const char* DefaultCaption = "The Brand New Ravenmor Game";
constexpr const char* VideoSettingsPath = "data/VideoSettings.scr";
constexpr const char* GameSettingsPath = "data/GameSettings.scr";
constexpr const char* DefaultDisplayPage = "Default display";
constexpr const char* RenderingPage = "rendering";

CGame::FStartupObserver g_pStartupObserver = nullptr;

// Copies text into a fixed buffer, cut at a UTF-8 character boundary so that the buffer never
// holds half a character; always terminated.
template <size_t Size> void CopyCut(char (&target)[Size], std::string_view text)
{
    const size_t length = Utf8PrefixLength(text, Size - 1);
    memcpy(target, text.data(), length);
    target[length] = '\0';
}

float CountsToMilliseconds(int64_t counts)
{
    return float(double(counts) * 1000.0 / double(CClock::CounterFrequency));
}

void AddToStatistic(CConsoleVariable& variable, float milliseconds)
{
    if (float* value = variable.FloatValue())
        *value += milliseconds;
}

// The desktop's auto-run policy for removable media: the game switched it off for its run on
// the system it was written for. Nothing on this platform reads such a policy, so there is
// nothing to switch and nothing to restore.
void SetAutoRunPolicy()
{
}

void RestoreAutoRunPolicy()
{
}

CGame* Game()
{
    return g_pEngine ? g_pEngine->m_pGame : nullptr;
}
} // namespace

CGame::CGame(const char* programPath, const char* gameClassName)
    : CGSObject(gameClassName ? gameClassName : "Game", "Game")
{
    m_iTypeId = EngineTypeGame;
    m_VideoDevice.SetHost(this);
    if (g_pEngine)
        g_pEngine->m_pGame = this;
    // The world's levels list themselves in this game's modules through its host; the sprite
    // displays read the screen and the mouse sensitivity through the game's 2D host.
    CWorldHost::SetInstance(&GameWorldHost());
    CUIHost::SetInstance(&GameUIHost());
    // The CD player tells the game of trouble until Java names another receiver.
    CDMusicSetGameObject(this);
    m_sProgramPath = programPath ? programPath : "";
    SetCaption(DefaultCaption);

    // The program's folder, with its separator, is the game's folder.
    size_t separator = m_sProgramPath.find_last_of('/');
    if (separator != std::string::npos)
        CopyCut(m_sProgramFolder, std::string_view(m_sProgramPath).substr(0, separator + 1));
    if (*m_sProgramFolder)
        SetCurrentFolder(m_sProgramFolder);
    m_bMessageQueueOpen = OpenMessageQueue();
    m_pFrameHandler = LookupHandlerById(HandlerOnFrame);
}

CGame::~CGame()
{
    // A game deleted with its window still open closes it in order first.
    if (m_bWindowOpen)
        DestroyAppWindow(false);
    DestroyCollisionQueryLists();
    delete g_pInput;
    g_pInput = nullptr;
    CDMusicShutdown();
    CDMusicSetGameObject(nullptr);
    delete g_pSoundMixer;
    g_pSoundMixer = nullptr;
    RestoreAutoRunPolicy();
    UnloadOpenGLLibrary();
    m_apModules.clear();
    DestroyWatchedValues();
    if (m_bMessageQueueOpen)
        CloseMessageQueue();
    if (g_pEngine && g_pEngine->m_pGame == this)
        g_pEngine->m_pGame = nullptr;
    if (CWorldHost::Instance() == &GameWorldHost())
        CWorldHost::SetInstance(nullptr);
    if (CUIHost::Instance() == &GameUIHost())
        CUIHost::SetInstance(nullptr);
}

void CGame::SetStartupObserver(FStartupObserver pObserver)
{
    g_pStartupObserver = pObserver;
}

void CGame::Trace(const char* step) const
{
    // Where a stop signal or SIGQUIT finds the start-up.
    if (!m_iHostMode)
        SetEnginePlace(EEngineStage::StartingUp, step);
    if (g_pStartupObserver)
        g_pStartupObserver(step);
}

bool CGame::StartupStep(const char* step) const
{
    Trace(step);
    return m_iHostMode || ReachStopPoint() == 0;
}

void CGame::SetCaption(const char* caption)
{
    CopyCut(m_sCaption, caption ? caption : "");
}

bool CGame::SetLoadingPath(const char* path)
{
    // A path cut short would name another place: one too long is refused.
    std::string_view text = path ? path : "";
    if (text.size() >= LoadingPathSize)
    {
        CrashLogPrintf("ERROR: [CGame::SetLoadingPath] The module path is too long: %s\n", path);
        m_sLoadingPath[0] = '\0';
        return false;
    }
    CopyCut(m_sLoadingPath, text);
    return true;
}

void CGame::SetInputRecording(int32_t iMode, const char* fileName)
{
    m_iInputMode = iMode;
    CopyCut(m_sInputFile, fileName ? fileName : "");
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool CGame::SplitCommandLine(const char* programPath, const char* commandLine, std::vector<std::string>& arguments)
{
    arguments.clear();
    std::string_view program = programPath ? programPath : "";
    arguments.emplace_back(program);
    size_t bytes = program.size() + 1;
    std::string_view line = commandLine ? commandLine : "";
    size_t position = 0;
    while ((position = line.find_first_not_of(" \t", position)) != std::string_view::npos)
    {
        size_t end = std::min(line.find_first_of(" \t", position), line.size());
        std::string_view word = line.substr(position, end - position);
        if (arguments.size() >= MaxArguments || bytes + word.size() + 1 > MaxArgumentBytes)
            return false;
        arguments.emplace_back(word);
        bytes += word.size() + 1;
        position = end;
    }
    return true;
}

bool CGame::IsShadowlessDriver(const char* vendor, const char* renderer, const char* version)
{
    std::string joined = std::string(vendor ? vendor : "") + " " + (renderer ? renderer : "") + " " +
                         (version ? version : "");
    std::transform(joined.begin(), joined.end(), joined.begin(), LowerAscii);
    for (const char* mark : {"ati ", " ati", "matrox ", " matrox"})
        if (joined.find(mark) != std::string::npos)
            return true;
    return false;
}

void CGame::CallOnPreInitialize()
{
    CScriptManager* manager = CScriptManager::Instance();
    JNIEnv* env = manager ? manager->GetEnv() : nullptr;
    if (!env || !GetPeer())
        return;
    const jsize count = jsize(m_asArguments.empty() ? 0 : m_asArguments.size() - 1);
    CJavaLocalFrame frame(env, count + 8);
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray words = stringClass ? env->NewObjectArray(count, stringClass, nullptr) : nullptr;
    if (!words)
    {
        manager->CheckJavaException();
        return;
    }
    for (jsize i = 0; i < count; ++i)
    {
        jstring word = Utf8ToJavaString(env, m_asArguments[size_t(i) + 1]);
        env->SetObjectArrayElement(words, i, word);
        env->DeleteLocalRef(word);
    }
    CallHandler(HandlerOnPreInitialize, words);
}

int CGame::Init(const char* commandLine, int showMode)
{
    (void)showMode;  // the window opens shown; there is no other way to show it
    if (!m_iHostMode)
    {
        if (commandLine)
        {
            Trace("SplitCommandLine");
            if (!SplitCommandLine(m_sProgramPath.c_str(), commandLine, m_asArguments))
                CrashLogPrintf("WARNING: [CGame::Init] The command line is too long: only its first %zu words are "
                               "used\n",
                               m_asArguments.size() - 1);
        }
        if (*m_sProgramFolder)
            SetCurrentFolder(m_sProgramFolder);
    }

    // COM has no counterpart here.
    Trace("srand");
    CRandom::Seed(0);
    Trace("SetAutoRunPolicy");
    SetAutoRunPolicy();
    Trace("LoadStringTable");
    LoadStringTable();

    // Java configures the run here: caption, dedicated server, input recording, AVI, fixed step.
    if (!StartupStep("Game.OnPreInitialize"))
        return 1;
    CallOnPreInitialize();

    // The engine's own steps up to Java's initialisation, however long a loaded machine takes
    // over them, lead to a point where a stop signal can end the run.
    std::optional<CStopPointAhead> engineSteps;
    engineSteps.emplace();
    // Made, not shown: the game decides whether to start it and which commands it carries.
    Trace("CSystemConsole");
    CreateSystemConsole();

    Trace("LoadSettings");
    m_VideoDevice.LoadSettings(VideoSettingsPath);
    m_AudioSettings.Read(CAudioSettings::DefaultPath);
    m_GameSettings.Read(GameSettingsPath);
    m_ControllerSettings.Read(CControllerSettings::DefaultPath);

    if (m_iHostMode)
    {
        if (g_pEngine)
            g_pEngine->m_bHostMode = true;
        // Made before host mode began, the game gets its editor record now.
        CreateEditorData();
        m_VideoDevice.EnumerateModes();
        m_VideoDevice.SetFullscreen(false);
        m_VideoDevice.SetShadowMode(0);
        if (m_pWindow->HasContext() || m_VideoDevice.CreateContext(*m_pWindow, m_sCaption))
            m_bWindowOpen = true;
    }
    else
    {
        if (!StartupStep("CVideoDevice::Apply"))
            return 1;
        m_VideoDevice.Apply();
        // Said and the quit posted: the game never starts without its window.
        if (m_bWindowFailed)
            return 1;
        m_VideoDevice.EnumerateModes();
    }

    // Nothing of OpenGL without a context: a dedicated server has none.
    const bool hasContext = !m_bDedicatedServer && m_bWindowOpen && m_pWindow->HasContext();
    Trace("CRenderStateCache");
    if (hasContext && g_pEngine)
    {
        CreateRenderManagers(*g_pEngine);
        ResizeOcclusionBuffer(256, 256);
        LoadMaterialFlags("Data/Textures/Alpha.scr");
        m_VideoDevice.SetRenderStateCache(g_pEngine->m_RenderStateCache.Get());
        m_VideoDevice.SetTextureManager(g_pEngine->m_TextureManager.Get());
    }

    Trace("CConsole::LoadFont");
    CConsole& console = CConsole::Instance();
    console.SetScreenSize(m_iScreenWidth, m_iScreenHeight);
    if (hasContext)
        console.LoadFont();

    // The parameter editor's overlay, on the console's font file; the console shows and hides it.
    m_ParamEditorDisplay.SetScreenSize(m_iScreenWidth, m_iScreenHeight);
    if (hasContext)
        m_ParamEditorDisplay.Init();
    CParamEditor::RegisterConsoleCommand();

    Trace("CInput");
    g_pInput = new CInput(m_pWindow, this);
    g_pInput->OpenRecordFile(m_iInputMode, m_sInputFile);

    if (!m_iHostMode)
    {
        Trace("GammaSave");
        if (hasContext)
        {
            m_VideoDevice.GammaSave();
            m_VideoDevice.SetGamma(m_VideoDevice.GetGamma());
        }
        InstallMovieIOProc();
    }

    if (hasContext)
    {
        if (IsShadowlessDriver(GetDriverString(eDriverVendor), GetDriverString(eDriverRenderer),
                               GetDriverString(eDriverVersion)))
            m_VideoDevice.SetShadowMode(0);
    }
    Trace("CVideoDevice::Apply");
    m_VideoDevice.Apply();

    if (!m_bDedicatedServer)
    {
        Trace("CAudioSettings::Apply");
        m_AudioSettings.Apply(m_pWindow);
    }
    if (m_iHostMode)
        m_GameSettings.SetPendingWaterQuality(CGameSettings::WaterHigh);
    Trace("CGameSettings::Apply");
    m_GameSettings.Apply();

    Trace("SaveSettings");
    m_VideoDevice.SaveSettings(VideoSettingsPath);
    m_AudioSettings.Write(CAudioSettings::DefaultPath);
    m_GameSettings.Write(GameSettingsPath);
    m_ControllerSettings.Write(CControllerSettings::DefaultPath);

    Trace("ConsolePages");
    console.SelectGroup(DefaultDisplayPage);
    m_InputStat.Define("Input", EConsoleType::Float, "0.0", true, false);
    console.SelectGroup(RenderingPage);
    m_ShadowStat.Define("ShadowMaps", EConsoleType::Float, "0.0", true, true);
    m_AdditionalMapsStat.Define("AdditionalMaps", EConsoleType::Float, "0.0", true, true);
    m_RenderStat.Define("Render", EConsoleType::Float, "0.0", true, true);

    Trace("CreateCollisionQueryLists");
    CreateCollisionQueryLists();
    CAVIRecorder::CreateDIB(m_pWindow);
    if (!m_iHostMode && g_pEngine && g_pEngine->m_FXGlobalManager)
    {
        Trace("CFXGlobalManager::Initialize");
        g_pEngine->m_FXGlobalManager->Initialize();
    }

    if (!StartupStep("RunStartupBenchmark"))
        return 1;
    RunStartupBenchmark(hasContext ? m_pWindow : nullptr);
    engineSteps.reset();

    if (!m_iHostMode)
    {
        if (!StartupStep("Game.OnInitialize"))
            return 1;
        // Java's own: a stop signal that comes meanwhile waits for it (a level it loads is work
        // that leads to a stop point), within the grace.
        CallHandler(HandlerOnInitialize);
    }
    // Start-up is not game time: the first frame steps by a frame's time from here, not by all
    // the time the engine and Java took to come up.
    m_bStartedUp = true;
    if (g_pEngine && g_pEngine->m_Timer)
        g_pEngine->m_Timer->Restart();
    return 0;
}

bool CGame::InitInHostWindow(CWindow* pHostWindow)
{
    m_iHostMode = 1;
    m_pWindow = pHostWindow ? pHostWindow : &m_OwnWindow;
    return Init(nullptr, 0) != 0;
}

// ---------------------------------------------------------------------------------------------
// Window

bool CGame::AppWindowInit(bool bRecreating)
{
    m_bRecreatingWindow = bRecreating;
    // A dedicated server draws nothing: its window is only the game's own, never the desktop's.
    const bool created = m_bDedicatedServer || m_VideoDevice.CreateContext(*m_pWindow, m_sCaption);
    if (created)
        m_bWindowOpen = true;
    else
        CrashLogPrintf("[CGame::AppWindowInit] Game window couldn't be created\n");
    m_bRecreatingWindow = false;
    return created;
}

void CGame::DestroyAppWindow(bool bRecreating)
{
    m_bRecreatingWindow = bRecreating;
    if (m_bWindowOpen)
    {
        OnDestroy();
        if (m_pWindow == &m_OwnWindow)
            m_OwnWindow.Destroy();
        m_bWindowOpen = false;
    }
    m_bRecreatingWindow = false;
}

void CGame::OnDestroy()
{
    // A run that drew nothing (a dedicated server) saved no ramp and has none to restore.
    if (!m_iHostMode && m_VideoDevice.IsGammaSaved())
        m_VideoDevice.GammaRestore();
    CAVIRecorder::Stop();
    if (!m_bRecreatingWindow)
        UnloadModules();
    if (!m_bDedicatedServer)
        m_VideoDevice.ReleaseContext();
    if (!m_bRecreatingWindow)
        PostQuitMessage(0);
}

void CGame::OnActivate(bool bActive)
{
    if (m_bRecreatingWindow || !g_pInput)
        return;
    if (bActive)
        g_pInput->Acquire();
    else
        g_pInput->Unacquire();
}

void CGame::SetViewport(int x, int y, int width, int height)
{
    m_iScreenWidth = width;
    m_iScreenHeight = height;
    SetRenderViewport(x, y, width, height);
}

void CGame::ReleaseInput()
{
    if (g_pInput)
        g_pInput->Release();
}

void CGame::InitInput()
{
    if (g_pInput)
        g_pInput->Initialize(m_pWindow);
}

void CGame::SetScreenSize(int width, int height)
{
    CConsole::Instance().SetScreenSize(width, height);
    m_ParamEditorDisplay.SetScreenSize(width, height);
}

void CGame::WindowCannotOpen(int width, int height, bool fullscreen, bool reopening, const char* reason)
{
    m_bWindowFailed = true;
    const std::string mode = std::to_string(width) + " x " + std::to_string(height) +
                             (fullscreen ? " full screen" : " in a window");
    const std::string because = reason && *reason ? " (" + std::string(reason) + ")" : "";
    const std::string sentence =
        reopening ? "The game window cannot open again at " + mode + ", nor in the mode it had before" + because + "."
                  : "The game window cannot open at " + mode + ", the mode " + VideoSettingsPath + " asks for" + because +
                        ".";
    ReportStartupError(EStartupError::NoWindow,
                       sentence + " Set Resolution in " + VideoSettingsPath +
                           " to a size this display offers, or delete the file to start at 640 x 480 in a window.");
    PostQuitMessage(StartupExitCode(EStartupError::NoWindow));
}

int CGame::WindowProc(const SWindowMessage& message)
{
    switch (message.m_eType)
    {
    case EWindowMessage::Paint:
        OnPaint();
        return 0;
    case EWindowMessage::Close:
        DestroyAppWindow(false);
        return 0;
    case EWindowMessage::Activate:
        OnActivate(true);
        return 0;
    case EWindowMessage::Deactivate:
        OnActivate(false);
        return 0;
    case EWindowMessage::Quit:
    case EWindowMessage::Size:
    case EWindowMessage::Other:
        return 0;
    }
    return 0;
}

int GameWindowProc(const SWindowMessage& message)
{
    CGame* game = Game();
    return game ? game->WindowProc(message) : 0;
}

void CGame::CreateSystemConsole()
{
    if (!m_pSystemConsole)
        m_pSystemConsole = std::make_unique<CSystemConsole>();
}

void CGame::OnPaint()
{
    if (!m_bWindowOpen)
        return;
    // Commands typed on the system console run here, between two frames, on this thread.
    if (m_pSystemConsole)
        m_pSystemConsole->DispatchLines();
    const int64_t frameStart = CClock::Counter();
    // Every Java call of the frame runs in one local frame: the engine thread never returns to
    // Java, so references made during the frame must end with it.
    CScriptManager* manager = CScriptManager::Instance();
    CJavaLocalFrame javaFrame(manager ? manager->GetEnv() : nullptr, 64);
    if (!m_bDedicatedServer)
        m_VideoDevice.MakeCurrent(*m_pWindow);

    const int64_t simulationStart = CClock::Counter();
    const int64_t step = int64_t(m_iFixedStep) * (CClock::CounterFrequency / 1000);
    if (step > 0 && !m_bCapturingAVI)
    {
        // Whole steps as far as real time has gone; the remainder carries to the next paint.
        const int64_t now = CClock::Counter();
        if (m_iLastStepCounter == 0)
            m_iLastStepCounter = now;
        const int64_t steps = (now - m_iLastStepCounter) / step;
        for (int64_t i = 0; i < steps; ++i)
            Update();
        m_iLastStepCounter += std::max<int64_t>(steps, 0) * step;
    }
    else
    {
        Update();
        m_iLastStepCounter = CClock::Counter();
    }
    m_fLastSimTime = CountsToMilliseconds(CClock::Counter() - simulationStart);

    const int64_t renderStart = CClock::Counter();
    if (!m_bDedicatedServer)
    {
        Render();
        CheckFirstFramesShowALevel();
    }
    m_fLastRenderTime = CountsToMilliseconds(CClock::Counter() - renderStart);
    m_fLastFrameTime = CountsToMilliseconds(CClock::Counter() - frameStart);
}

void CGame::CheckFirstFramesShowALevel()
{
    if (m_bFirstFramesChecked)
        return;
    // An editing host draws its own way: nothing to say.
    if (m_iHostMode)
    {
        m_bFirstFramesChecked = true;
        return;
    }
    for (CLevel* module : m_apModules)
        if (module->ShowsAnything())
        {
            m_bFirstFramesChecked = true;
            return;
        }
    // Frames count from the first that has a level to show; a game that shows none says nothing.
    CLevel* level = m_apModules.empty() ? m_pCurrentModule : m_apModules.front();
    if (!level || ++m_iFramesShowingNothing < FramesToShowALevel)
        return;
    m_bFirstFramesChecked = true;
    level->TellShownNothing(FramesToShowALevel, !m_apModules.empty());
}

// ---------------------------------------------------------------------------------------------
// Frame

template <class FVisit> void CGame::ForEachModule(FVisit&& visit)
{
    // The list may grow (and move) or shrink under the walk: entries are read by index, and the
    // index is moved back when an entry before it goes (EraseModuleEntry).
    CDeferredDeleteScope deferDeletes;
    SModuleWalk walk;
    walk.m_pOuter = m_pModuleWalk;
    m_pModuleWalk = &walk;
    while (walk.m_iNext < m_apModules.size())
    {
        CLevel* module = m_apModules[walk.m_iNext++];
        if (!module->IsDestroying())
            visit(module);
    }
    m_pModuleWalk = walk.m_pOuter;
}

void CGame::EraseModuleEntry(size_t index)
{
    m_apModules.erase(m_apModules.begin() + std::ptrdiff_t(index));
    for (SModuleWalk* walk = m_pModuleWalk; walk; walk = walk->m_pOuter)
        if (index < walk->m_iNext)
            --walk->m_iNext;
}

int CGame::Update()
{
    if (g_pEngine && g_pEngine->m_Timer)
    {
        g_pEngine->m_Timer->Tick(m_iFixedStep, m_bCapturingAVI);
        // With or without a level: the network answers with the time of this tick.
        NetPublishGameTime();
    }
    if (g_pInput)
    {
        const int64_t start = CClock::Counter();
        g_pInput->Update();
        if (float* value = m_InputStat.FloatValue())
            *value = CountsToMilliseconds(CClock::Counter() - start);
    }
    if (m_pFrameHandler)
        CallHandlerRecord(m_pFrameHandler);
    // A module's handlers may activate, deactivate or delete modules. Objects Java deletes
    // meanwhile, modules included, are freed once the frame's network traffic is out; a module
    // deleted before its turn (or before its second entry's) does not run again.
    CDeferredDeleteScope deferDeletes;
    ForEachModule([](CLevel* module) {
        module->MakeFirstViewCurrent();
        module->CallOnFrame();
        module->Update();
    });
    // An exception thrown every frame is said once a second, with its count; so is a line of
    // crash.log, and the number of lines about missing textures the console was spared.
    if (CScriptManager* manager = CScriptManager::Instance())
        manager->FlushRepeatedReports();
    FlushCrashLogRepeats();
    if (CTextureManager* textures = g_pEngine ? g_pEngine->m_TextureManager.Get() : nullptr)
        SayHeldTextureLines(*textures);
    // A terminal shows the frame's console lines by its end.
    FlushConsoleEcho();
    // What this frame queued goes out now, packed together, not on the worker's next tick.
    NetEndFrame();
    return 0;
}

int CGame::Render()
{
    CDMusicUpdate();
    BeginFrame();
    if (g_pEngine && g_pEngine->m_Timer)
        AnimateMaterials(g_pEngine->m_Timer->GameTime());

    // Java hears of finished sprite movies while the levels draw, and may activate, deactivate or
    // delete levels then (ForEachModule): what it deletes, modules included, is freed once every
    // module has drawn, so that the objects a pass keeps for a later one stay in memory.
    CDeferredDeleteScope deferDeletes;
    ForEachModule([this](CLevel* module) {
        m_pCurrentModule = module;
        module->RenderPortals();
    });

    int64_t start = CClock::Counter();
    // Shadow maps only when the shadow target could be made current this frame.
    if (m_VideoDevice.GetShadows() == 2 && BeginShadowTarget())
    {
        ForEachModule([this](CLevel* module) {
            m_pCurrentModule = module;
            module->RenderShadowMaps();
        });
        EndShadowTarget(m_VideoDevice.GetWidth(), m_VideoDevice.GetHeight());
    }
    AddToStatistic(m_ShadowStat, CountsToMilliseconds(CClock::Counter() - start));

    start = CClock::Counter();
    ForEachModule([this](CLevel* module) {
        m_pCurrentModule = module;
        module->RenderAdditionalMaps();
    });
    AddToStatistic(m_AdditionalMapsStat, CountsToMilliseconds(CClock::Counter() - start));

    start = CClock::Counter();
    ClearFrame();
    ForEachModule([this](CLevel* module) {
        m_pCurrentModule = module;
        module->RenderMainPass();
    });
    ForEachModule([this](CLevel* module) {
        m_pCurrentModule = module;
        module->RenderAllViews();
    });
    AddToStatistic(m_RenderStat, CountsToMilliseconds(CClock::Counter() - start));

    CConsole::Instance().Draw();
    m_ParamEditorDisplay.Draw();
    if (m_bScreenshotRequested)
    {
        // The whole window, whichever view drew last.
        m_bScreenshotRequested = false;
        int width = 0;
        int height = 0;
        m_pWindow->GetSize(width, height);
        SetRenderViewport(0, 0, width, height);
        ::TakeScreenshot();
    }
    if (m_bCapturingAVI)
    {
        // The frame as it will be shown: read back before the swap, whole window.
        int width = 0;
        int height = 0;
        m_pWindow->GetSize(width, height);
        SetRenderViewport(0, 0, width, height);
        CAVIRecorder::CaptureFrame();
    }

    if (g_pSoundMixer)
    {
        // Without a view that placed a listener, the mixer hears from the origin.
        if (g_pSoundMixer->GetListenerCount() == 0)
        {
            g_pSoundMixer->AddListener();
            g_pSoundMixer->SetListenerPosition({0.0f, 0.0f, 0.0f});
            g_pSoundMixer->SetListenerOrientation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
        }
        g_pSoundMixer->Update();
    }
    UpdateBackgroundMusic();
    SwapBuffersGL(*m_pWindow);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Modules

void CGame::AddModule(CLevel* pModule)
{
    m_apModules.push_back(pModule);
}

void CGame::RemoveModule(CLevel* pModule)
{
    auto it = std::find(m_apModules.begin(), m_apModules.end(), pModule);
    if (it != m_apModules.end())
        EraseModuleEntry(size_t(it - m_apModules.begin()));
    if (pModule)
        pModule->DetachAllSounds();
}

void CGame::ForgetModule(CLevel* pModule)
{
    for (size_t i = m_apModules.size(); i-- > 0;)
        if (m_apModules[i] == pModule)
            EraseModuleEntry(i);
    if (pModule)
        pModule->DetachAllSounds();
}

void CGame::UnloadModules()
{
    while (!m_apModules.empty())
    {
        CLevel* module = m_apModules.front();
        delete module;
        // A module listed twice is deleted once; nothing may keep pointing at it.
        std::erase(m_apModules, module);
        if (m_pCurrentModule == module)
            m_pCurrentModule = nullptr;
        if (m_pLastLoadedModule == module)
            m_pLastLoadedModule = nullptr;
    }
    if (!g_pEngine)
        return;
    g_pEngine->m_FXGlobalManager.Release();
    if (g_pEngine->m_TextureManager)
    {
        CConsole::Instance().UnloadFont();
        m_ParamEditorDisplay.Unload();
        g_pEngine->m_TextureManager.Release();
    }
    g_pEngine->m_RenderStateCache.Release();
}

void CGame::RefreshModules()
{
    // Animation events already due are raised, and their handlers may change the list.
    ForEachModule([](CLevel* module) { module->UpdateNearCamera(); });
}

void CGame::SetViewCamera(CGSObject* pCamera)
{
    for (CLevel* module : m_apModules)
        module->SetFirstViewCamera(pCamera);
}

void CGame::RefreshWater()
{
    for (CLevel* module : m_apModules)
        module->RefreshWater();
}

void CGame::DestroyWatchedValues()
{
    for (SWatchedValue* watched : m_apWatchedValues)
        delete watched;
    m_apWatchedValues.clear();
}
