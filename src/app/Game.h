#pragma once

#include "app/AudioSettings.h"
#include "core/Console.h"
#include "core/SystemConsole.h"
#include "app/ControllerSettings.h"
#include "app/GameSettings.h"
#include "app/ParamEditorDisplay.h"
#include "input/Input.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "render/VideoDevice.h"
#include "script/Script.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLevel;
class CWorldEditor;

// The application object, bound to the Java class Game (engine type 0x9000): one per run. It
// owns the game window and its OpenGL context, the settings, the input manager and the list of
// active modules, brings the engine up in a fixed order (Init), and runs every frame in the
// window's paint: the simulation steps (Update) and the drawing (Render). Main thread only.
//
// The frame: the message loop paints whenever its queue is empty. A paint runs Update once, or,
// with a fixed step and no AVI capture, as many whole steps as real time allows (the remainder
// carries to the next paint), then Render (never on a dedicated server), whose last step before
// the buffer swap gives the frame to the AVI recorder while capturing.
//
// The input manager it owns hears the keys (the console key among them); the game answers its
// host's questions: SysRq's screenshot, Scroll Lock's AVI switch and level count.
class CGame : public CGSObject, public CVideoHost, public CInputHost
{
public:
    static constexpr size_t CaptionSize = 255;
    static constexpr size_t ProgramFolderSize = 260;
    static constexpr size_t LoadingPathSize = 256;
    static constexpr size_t InputFileSize = 128;
    // The command line: at most this many words (the program's path counts as one) and this
    // many bytes of text (each word with its terminator); words beyond either are dropped.
    static constexpr size_t MaxArguments = 128;
    static constexpr size_t MaxArgumentBytes = 1048;

    // programPath: the full path of the program's file; its folder becomes the current folder.
    // The Java peer is made from the game class (registered below "Game" when new). Becomes the
    // game of the engine globals.
    CGame(const char* programPath, const char* gameClassName);
    ~CGame() override;

    bool IsKindOf(int type) const override { return type == EngineTypeGame || CGSObject::IsKindOf(type); }

    // Brings the engine up (command line, Java's pre-initialisation, settings, window and
    // context, renderer managers, console font, input, gamma, sound, settings written back,
    // console pages, benchmark, Java's initialisation). Returns 0; 1 when the window could not
    // be opened, or a stop signal ended the start-up at one of its steps (the message loop then
    // ends the run).
    virtual int Init(const char* commandLine, int showMode);
    // Init inside an editing host's window: no command line, no folder change, no window of the
    // game's own, no Game.OnInitialize. Answers whether Init returned non-zero (so false).
    virtual bool InitInHostWindow(CWindow* pHostWindow);
    // One simulation step: the timer, input, the game's and every module's Java frame handler and
    // update. Returns 0.
    virtual int Update();
    // One frame: the modules pass by pass, the console, the sound listener, the buffer swap.
    // Returns 0.
    virtual int Render();
    // UpdateNearCamera of every module (animation handlers may run).
    virtual void RefreshModules();

    // --- Window (the video device calls these when it applies a mode) -------------------------
    // Creates the game window in the requested video mode with its context (no context, and no
    // window of the desktop's, on a dedicated server). false, reported, when it cannot.
    bool AppWindowInit(bool bRecreating) override;
    // Destroys the window. bRecreating: it comes back at once for a new video mode, so the
    // modules stay and the loop goes on; otherwise the modules are unloaded and the loop ends.
    void DestroyAppWindow(bool bRecreating) override;
    bool HasWindow() const { return m_bWindowOpen; }
    CWindow* GetWindow() { return m_pWindow; }
    CVideoDevice& GetVideoDevice() { return m_VideoDevice; }
    // The drawing rectangle, and the size recorded as the screen size.
    void SetViewport(int x, int y, int width, int height) override;
    // Input let go before a mode change and taken again after it.
    void ReleaseInput() override;
    void InitInput() override;
    // The applied mode's size, for the console.
    void SetScreenSize(int width, int height) override;
    // No window in the mode asked nor in the one before: says why as a start-up error and ends
    // the message loop with its exit code.
    void WindowCannotOpen(int width, int height, bool fullscreen, bool reopening, const char* reason) override;
    int GetScreenWidth() const { return m_iScreenWidth; }
    int GetScreenHeight() const { return m_iScreenHeight; }
    void SetCaption(const char* caption);
    const char* GetCaption() const { return m_sCaption; }

    // --- Input host ----------------------------------------------------------------------------
    // SysRq: the next frame drawn is saved as a screenshot (before its buffer swap).
    void TakeScreenshot() override { m_bScreenshotRequested = true; }
    void ToggleAVICapture() override { m_bCapturingAVI = !m_bCapturingAVI; }
    int GetLevelCount() const override { return int(m_apModules.size()); }
    CParamEditorDisplay& GetParamEditorDisplay() { return m_ParamEditorDisplay; }
    // The system text console: made (not shown) by Init; its typed commands run at the start of
    // each paint, before the frame. Null before Init.
    void CreateSystemConsole();
    CSystemConsole* GetSystemConsole() { return m_pSystemConsole.get(); }

    // The window procedure: what each message does (Paint runs the frame). Returns the
    // message's result.
    int WindowProc(const SWindowMessage& message);
    // The frame driver.
    void OnPaint();

    // --- Modules --------------------------------------------------------------------------------
    // Activation appends (a module activated twice is listed twice); removal takes out the first
    // entry and releases the sounds of the module's objects. Either may happen while the list is
    // walked (ForEachModule).
    void AddModule(CLevel* pModule);
    void RemoveModule(CLevel* pModule);
    // A module on its way out: every entry goes, with the sounds of its objects.
    void ForgetModule(CLevel* pModule);
    // Deletes every listed module once, then the per-run managers (effect definitions, mesh
    // list, shadow target, textures, render-state cache).
    void UnloadModules();
    const std::vector<CLevel*>& GetModules() const { return m_apModules; }
    CLevel* GetCurrentModule() const { return m_pCurrentModule; }
    void SetCurrentModule(CLevel* pModule) { m_pCurrentModule = pModule; }
    CLevel* GetLastLoadedModule() const { return m_pLastLoadedModule; }
    void SetLastLoadedModule(CLevel* pModule) { m_pLastLoadedModule = pModule; }
    void SetViewCamera(CGSObject* pCamera);
    void RefreshWater();
    // The module file being read ("" at all other times). A path longer than the buffer is
    // refused (reported, and the loading path left empty).
    const char* GetLoadingPath() const { return m_sLoadingPath; }
    bool SetLoadingPath(const char* path);

    // --- Run configuration (Java sets most of it in Game.OnPreInitialize) ------------------------
    bool IsDedicatedServer() const override { return m_bDedicatedServer; }
    void SetDedicatedServer(bool bDedicated) { m_bDedicatedServer = bDedicated; }
    int32_t GetHostMode() const { return m_iHostMode; }
    // The editing host's world editor (host mode only), which registers itself here.
    CWorldEditor* GetWorldEditor() const { return m_pWorldEditor; }
    void SetWorldEditor(CWorldEditor* pEditor) { m_pWorldEditor = pEditor; }
    // Init has run to its end (Java's OnInitialize included): game time counts from here.
    bool HasStartedUp() const { return m_bStartedUp; }
    int32_t GetFixedStep() const { return m_iFixedStep; }
    void SetFixedStep(int32_t iMilliseconds) { m_iFixedStep = iMilliseconds; }
    bool IsCapturingAVI() const { return m_bCapturingAVI; }
    void SetCapturingAVI(bool bCapturing) { m_bCapturingAVI = bCapturing; }
    int32_t GetInputMode() const { return m_iInputMode; }
    const char* GetInputFile() const { return m_sInputFile; }
    void SetInputRecording(int32_t iMode, const char* fileName);
    const char* GetProgramFolder() const { return m_sProgramFolder; }
    // The command line as split by Init: the program's path, then the words.
    const std::vector<std::string>& GetArguments() const { return m_asArguments; }

    float GetLastSimTime() const { return m_fLastSimTime; }
    float GetLastRenderTime() const { return m_fLastRenderTime; }
    float GetLastFrameTime() const { return m_fLastFrameTime; }

    CAudioSettings& GetAudioSettings() { return m_AudioSettings; }
    CControllerSettings& GetControllerSettings() { return m_ControllerSettings; }
    CGameSettings& GetGameSettings() { return m_GameSettings; }

    // Splits a command line at spaces and TABs (no quoting) after the program's path, within
    // MaxArguments and MaxArgumentBytes; false when words had to be dropped.
    static bool SplitCommandLine(const char* programPath, const char* commandLine, std::vector<std::string>& arguments);
    // True for the drivers that get no shadows: the OpenGL vendor, renderer and version joined
    // by single spaces, lower-cased, holding "ati " or " ati" or "matrox " or " matrox".
    static bool IsShadowlessDriver(const char* vendor, const char* renderer, const char* version);

    // Test seam: called with the name of each start-up step as Init reaches it.
    using FStartupObserver = void (*)(const char* step);
    static void SetStartupObserver(FStartupObserver pObserver);

    // --- Java ---------------------------------------------------------------------------------
    // Class Game (below GameObject), handlers 3 and 4, the Game natives, then the game-wide
    // natives of this object on GameObject and the console natives.
    static void RegisterNatives();
    static void JAVA_SetScreenParams(JNIEnv* env, jobject self, int32_t a, int32_t b, int32_t c, int32_t d);
    static void JAVA_SetGameName(JNIEnv* env, jobject self, jstring name);
    static void JAVA_GoDedicatedServer(JNIEnv* env, jobject self);
    static void JAVA_EnableRecordingAVI(JNIEnv* env, jobject self, jstring file, float framesPerSecond);
    static void JAVA_EnableInputRecording(JNIEnv* env, jobject self, jstring file, float framesPerSecond);
    static void JAVA_EnableInputPlaying(JNIEnv* env, jobject self, jstring file, float framesPerSecond);
    static int32_t JAVA_GetScreenWidth(JNIEnv* env, jobject self);
    static int32_t JAVA_GetScreenHeight(JNIEnv* env, jobject self);
    static uint8_t JAVA_IsDedicatedServer(JNIEnv* env, jobject self);
    static float JAVA_GetLastSimTime(JNIEnv* env, jobject self);
    static float JAVA_GetLastRenderTime(JNIEnv* env, jobject self);
    static float JAVA_GetLastFrameTime(JNIEnv* env, jobject self);
    static void JAVA_StartAVIRecording(JNIEnv* env, jobject self);
    static void JAVA_StopAVIRecording(JNIEnv* env, jobject self);
    static void JAVA_ExitGame(JNIEnv* env, jobject self);
    // The console, for a game that wants it on screen: shows it on the named page (null hides
    // it), and shows a value of the game's on the page "Default display", read-only.
    static void JAVA_ShowConsolePage(JNIEnv* env, jobject self, jstring page);
    static void JAVA_WatchConsoleValue(JNIEnv* env, jobject self, jstring name, int32_t value);

private:
    // A value of the game's shown on the console, read-only.
    struct SWatchedValue
    {
        CConsoleVariable m_Variable;
        int32_t m_iValue = 0;
    };

    void OnDestroy();
    void OnActivate(bool bActive);
    void CallOnPreInitialize();
    // The input natives' rate becomes the fixed step, then SettleInputAndVideoSteps.
    void TakeInputRate(const char* native, float framesPerSecond);
    // Input recorded or played back and an AVI video asked for at rates of different steps: the
    // input's step holds (the video's where the input's is 0, real time), whichever came last,
    // and a line of the native says so.
    void SettleInputAndVideoSteps(const char* native);
    void Trace(const char* step) const;
    // A step of the start-up where a stop signal may end it: false when one came.
    bool StartupStep(const char* step) const;
    void DestroyWatchedValues();
    // After a frame: while no frame has shown anything of a level (a view through a camera or a
    // sprite) though a level exists, counts it; the FramesToShowALevel-th such frame has the
    // level say once why the screen shows the background only. Settled for good by the first
    // frame that shows something.
    void CheckFirstFramesShowALevel();
    // Calls visit(module) for each entry of the module list in order, inside a deferred-delete
    // scope, for walks during which Java runs: a module Java activates meanwhile is visited in its
    // turn, a module it deactivates before its turn is not, nor is a module it deletes (listed,
    // destroying, until the scope closes); every other entry is visited once. Allocates nothing.
    template <class FVisit> void ForEachModule(FVisit&& visit);
    // Takes an entry out of the module list; the walks in progress keep their place.
    void EraseModuleEntry(size_t index);

    CLevel* m_pLastLoadedModule = nullptr;
    std::string m_sProgramPath;
    CWindow m_OwnWindow;           // the game's window, unless an editing host lends its own
    CWindow* m_pWindow = &m_OwnWindow;
    bool m_bWindowOpen = false;    // the window exists (a dedicated server's is only logical)
    bool m_bWindowFailed = false;  // no window could be opened: the run is ending
    bool m_bStartedUp = false;     // Init has run to its end
    int m_iScreenWidth = 0;
    int m_iScreenHeight = 0;
    CVideoDevice m_VideoDevice;
    bool m_bRecreatingWindow = false;
    CAudioSettings m_AudioSettings;
    CControllerSettings m_ControllerSettings;
    CGameSettings m_GameSettings;
    std::vector<std::string> m_asArguments;
    int32_t m_iHostMode = 0;
    CWorldEditor* m_pWorldEditor = nullptr;
    bool m_bDedicatedServer = false;
    char m_sCaption[CaptionSize] = {};
    char m_sProgramFolder[ProgramFolderSize] = {};
    std::vector<CLevel*> m_apModules;
    // A walk of ForEachModule in progress: the entry it visits next, and the walk it runs inside
    // (a handler may start another).
    struct SModuleWalk
    {
        size_t m_iNext = 0;
        SModuleWalk* m_pOuter = nullptr;
    };
    SModuleWalk* m_pModuleWalk = nullptr;
    CLevel* m_pCurrentModule = nullptr;
    char m_sLoadingPath[LoadingPathSize] = {};
    bool m_bCapturingAVI = false;
    bool m_bAVIRecordingAsked = false;  // EnableRecordingAVI was called, whether or not its file opened
    float m_fVideoRate = 0.0f;          // ...at this rate
    float m_fInputRate = 0.0f;          // the rate whose step input recording or playback set; 0: none
    int32_t m_iInputMode = 0;
    char m_sInputFile[InputFileSize] = {};
    int32_t m_iFixedStep = 0;
    // The clock at the last simulation step, in counts since program start (0: not yet).
    int64_t m_iLastStepCounter = 0;
    float m_fLastRenderTime = 0.0f;
    float m_fLastSimTime = 0.0f;
    float m_fLastFrameTime = 0.0f;
    CConsoleVariable m_InputStat;
    CConsoleVariable m_ShadowStat;
    CConsoleVariable m_AdditionalMapsStat;
    CConsoleVariable m_RenderStat;
    std::vector<SWatchedValue*> m_apWatchedValues;
    bool m_bMessageQueueOpen = false;
    bool m_bScreenshotRequested = false;
    CParamEditorDisplay m_ParamEditorDisplay {CParamEditor::Instance()};
    std::unique_ptr<CSystemConsole> m_pSystemConsole;
    // The game's Java frame handler, looked up once: the game is never initialised as an object.
    CScriptMethod* m_pFrameHandler = nullptr;
    static constexpr int FramesToShowALevel = 60;
    int m_iFramesShowingNothing = 0;
    bool m_bFirstFramesChecked = false;
};

// The window procedure of the game window: the message goes to the engine's game object.
int GameWindowProc(const SWindowMessage& message);

void RegisterGameNatives();
