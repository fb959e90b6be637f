// The natives of the Java class Game and the game-wide ones that read or set the game object.
#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "core/Log.h"
#include "platform/CodePage.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
CGame* RunningGame()
{
    return g_pEngine ? g_pEngine->m_pGame : nullptr;
}

// Milliseconds of one step at a frame rate, truncated (an infinite rate gives 0: real time);
// false for rates that give no step.
bool StepOfRate(float framesPerSecond, int32_t& milliseconds)
{
    double step = 1000.0 / double(framesPerSecond);
    if (!(framesPerSecond > 0.0f) || !(step < double(std::numeric_limits<int32_t>::max())))
        return false;
    milliseconds = int32_t(step);
    return true;
}

// The same, said for the native when the rate gives no step.
bool StepFromRate(const char* native, float framesPerSecond, int32_t& milliseconds)
{
    if (StepOfRate(framesPerSecond, milliseconds))
        return true;
    CrashLogPrintf("WARNING: Game.%s: %f frames per second gives no simulation step; the step stays as it was\n",
                   native, double(framesPerSecond));
    return false;
}

} // namespace

void CGame::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    manager->RegisterEngineClass("Game");
    manager->BindHandler(HandlerOnPreInitialize, "Game");
    manager->BindHandler(HandlerOnInitialize, "Game");

    // They act on the game, whatever object they are called on.
    static constexpr SNativeEntry GameNatives[] = {
        Native<&JAVA_SetScreenParams>("SetScreenParams", "(IIII)V",
                "Obsolete: says so on the console (use the video settings natives)"),
        Native<&JAVA_SetGameName>("SetGameName", "(Ljava/lang/String;)V",
                "Sets the window caption; takes effect when the window is made (call it from OnPreInitialize)"),
        Native<&JAVA_GoDedicatedServer>("GoDedicatedServer", "()V",
                "Makes the game a dedicated server: no drawing, no sound from then on"),
        Native<&JAVA_EnableRecordingAVI>("EnableRecordingAVI", "(Ljava/lang/String;F)V",
                "Prepares AVI recording into a file at a frame rate, which also fixes the simulation step"),
        // An infinite rate gives a step of 0 ms: real time.
        Native<&JAVA_EnableInputRecording>("EnableInputRecording", "(Ljava/lang/String;F)V",
                "Records the input into a file, with the simulation step fixed by the frame rate "
                "(1000 / fps ms, truncated; an infinite rate steps by real time)")
            .Admits(2, NonFinitePlusInfinity),
        Native<&JAVA_EnableInputPlaying>("EnableInputPlaying", "(Ljava/lang/String;F)V",
                "Plays recorded input back from a file, with the simulation step fixed by the frame rate "
                "(1000 / fps ms, truncated; an infinite rate steps by real time)")
            .Admits(2, NonFinitePlusInfinity),
    };
    manager->RegisterNativeTable("Game", NativeObjectUnused, GameNatives);
    static constexpr SNativeEntry GameObjectNatives[] = {
        Native<&JAVA_GetScreenWidth>("GetScreenWidth", "()I", "The screen width in pixels"),
        Native<&JAVA_GetScreenHeight>("GetScreenHeight", "()I", "The screen height in pixels"),
        Native<&JAVA_IsDedicatedServer>("IsDedicatedServer", "()Z", "Whether the game runs as a dedicated server"),
        Native<&JAVA_GetLastSimTime>("GetLastSimTime", "()F", "Milliseconds the last frame spent simulating"),
        Native<&JAVA_GetLastRenderTime>("GetLastRenderTime", "()F", "Milliseconds the last frame spent drawing"),
        Native<&JAVA_GetLastFrameTime>("GetLastFrameTime", "()F", "Milliseconds of the whole last frame"),
        Native<&JAVA_StartAVIRecording>("StartAVIRecording", "()V", "Starts capturing frames into the AVI file"),
        Native<&JAVA_StopAVIRecording>("StopAVIRecording", "()V", "Stops capturing frames"),
        Native<&JAVA_ExitGame>("ExitGame", "()V", "Closes the game window once the running frame has finished"),
        Native<&JAVA_ShowConsolePage>("ShowConsolePage", "(Ljava/lang/String;)V",
                "Shows the console on the named page; null hides the console")
            .Nullable(1),
        Native<&JAVA_WatchConsoleValue>("WatchConsoleValue", "(Ljava/lang/String;I)V",
                "Shows a named value on the console's \"Default display\" page (updated on each call)"),
    };
    manager->RegisterNativeTable("GameObject", NativeObjectUnused, GameObjectNatives);
}

void RegisterGameNatives()
{
    CGame::RegisterNatives();
}

void CGame::JAVA_SetScreenParams(JNIEnv*, jobject, int32_t, int32_t, int32_t, int32_t)
{
    ConsolePrintf("WARNING: SetScreenParams is an obsolete function. Use video settings functions instead.\n");
}

void CGame::JAVA_SetGameName(JNIEnv* env, jobject, jstring name)
{
    if (CGame* game = RunningGame())
        game->SetCaption(JavaStringToUtf8(env, name).c_str());
}

void CGame::JAVA_GoDedicatedServer(JNIEnv*, jobject)
{
    if (CGame* game = RunningGame())
        game->m_bDedicatedServer = true;
}

void CGame::JAVA_EnableRecordingAVI(JNIEnv* env, jobject, jstring file, float framesPerSecond)
{
    CGame* game = RunningGame();
    if (!game)
        return;
    CAVIRecorder::Start(JavaStringToUtf8(env, file).c_str(), framesPerSecond);
    game->m_bAVIRecordingAsked = true;
    game->m_bCapturingAVI = false;
    if (!StepFromRate("EnableRecordingAVI", framesPerSecond, game->m_iFixedStep))
        return;
    game->m_fVideoRate = framesPerSecond;
    game->SettleInputAndVideoSteps("EnableRecordingAVI");
}

void CGame::TakeInputRate(const char* native, float framesPerSecond)
{
    if (!StepFromRate(native, framesPerSecond, m_iFixedStep))
        return;
    m_fInputRate = framesPerSecond;
    SettleInputAndVideoSteps(native);
}

void CGame::SettleInputAndVideoSteps(const char* native)
{
    int32_t inputStep = 0;
    int32_t videoStep = 0;
    if (m_iInputMode == 0 || !m_bAVIRecordingAsked || !StepOfRate(m_fInputRate, inputStep) ||
        !StepOfRate(m_fVideoRate, videoStep) || inputStep == videoStep)
        return;
    // Recorded input replays faithfully only at the step it was recorded at: each update reads
    // one step's input. A video captures one update a frame, so with the input's step each of
    // its frames shows that step of game time. An input in real time (a step of 0) has no step
    // to keep, and a capture in real time would stand still: the video's step holds then.
    m_iFixedStep = inputStep > 0 ? inputStep : videoStep;
    CrashLogPrintf("WARNING: Game.%s: input recorded or played back at %g frames a second (a step of %d ms) and an "
                   "AVI video at %g frames a second (%d ms): %s, and each frame of the video shows %d ms of game "
                   "time\n",
                   native, double(m_fInputRate), inputStep, double(m_fVideoRate), videoStep,
                   inputStep > 0 ? "the input's step holds, so that the game runs as its input was recorded"
                                 : "the video's step holds, since a video cannot be captured in real time",
                   m_iFixedStep);
}

void CGame::JAVA_EnableInputRecording(JNIEnv* env, jobject, jstring file, float framesPerSecond)
{
    CGame* game = RunningGame();
    if (!game)
        return;
    game->m_bCapturingAVI = false;
    game->SetInputRecording(2, JavaStringToUtf8(env, file).c_str());
    game->TakeInputRate("EnableInputRecording", framesPerSecond);
}

void CGame::JAVA_EnableInputPlaying(JNIEnv* env, jobject, jstring file, float framesPerSecond)
{
    CGame* game = RunningGame();
    if (!game)
        return;
    game->SetInputRecording(1, JavaStringToUtf8(env, file).c_str());
    game->TakeInputRate("EnableInputPlaying", framesPerSecond);
}

int32_t CGame::JAVA_GetScreenWidth(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game ? game->m_iScreenWidth : 0;
}

int32_t CGame::JAVA_GetScreenHeight(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game ? game->m_iScreenHeight : 0;
}

uint8_t CGame::JAVA_IsDedicatedServer(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game && game->m_bDedicatedServer ? JNI_TRUE : JNI_FALSE;
}

float CGame::JAVA_GetLastSimTime(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game ? game->m_fLastSimTime : 0.0f;
}

float CGame::JAVA_GetLastRenderTime(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game ? game->m_fLastRenderTime : 0.0f;
}

float CGame::JAVA_GetLastFrameTime(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    return game ? game->m_fLastFrameTime : 0.0f;
}

void CGame::JAVA_StartAVIRecording(JNIEnv*, jobject)
{
    CGame* game = RunningGame();
    if (!game)
        return;
    // Capturing runs one update a frame at the recording's fixed step: without a recording there
    // is nothing to capture into, and without its step the game's time would stand still.
    if (!CAVIRecorder::IsRecording())
    {
        RefuseNativeCall("no AVI recording is open (Game.EnableRecordingAVI opens one, in OnPreInitialize%s): "
                         "nothing is captured",
                         game->m_bAVIRecordingAsked ? "; the one asked for could not be opened, as said above" : "");
        return;
    }
    game->m_bCapturingAVI = true;
}

void CGame::JAVA_StopAVIRecording(JNIEnv*, jobject)
{
    if (CGame* game = RunningGame())
        game->m_bCapturingAVI = false;
}

void CGame::JAVA_ExitGame(JNIEnv*, jobject)
{
    // The window closes when the message loop takes the request: the running frame finishes.
    PostWindowMessage({EWindowMessage::Close, 0, 0});
}

void CGame::JAVA_ShowConsolePage(JNIEnv* env, jobject, jstring page)
{
    CConsole& console = CConsole::Instance();
    if (!page)
    {
        console.SetHidden(true);
        return;
    }
    std::string name = JavaStringToUtf8(env, page);
    if (console.FindGroup(name.c_str()))
        console.SelectGroup(name.c_str());
    console.SetHidden(false);
}

void CGame::JAVA_WatchConsoleValue(JNIEnv* env, jobject, jstring name, int32_t value)
{
    CGame* game = RunningGame();
    if (!game || !name)
        return;
    // Called every frame: the name is read into the stack, as the variable keeps it (31 bytes).
    char text[CConsoleVariable::NameSize * 3] = {};
    const jsize length = std::min<jsize>(env->GetStringLength(name), jsize(CConsoleVariable::NameSize - 1));
    env->GetStringUTFRegion(name, 0, length, text);
    char key[CConsoleVariable::NameSize] = {};
    memcpy(key, text, Utf8PrefixLength(text, sizeof key - 1));
    for (SWatchedValue* watched : game->m_apWatchedValues)
        if (strcmp(watched->m_Variable.Name(), key) == 0)
        {
            watched->m_iValue = value;
            return;
        }
    // New values join "Default display" without changing the page the console shows.
    CConsole& console = CConsole::Instance();
    CConsoleGroup* shown = console.CurrentGroup();
    auto* watched = new SWatchedValue;
    watched->m_iValue = value;
    console.SelectGroup("Default display");
    watched->m_Variable.Watch(key, &watched->m_iValue, true, false);
    if (shown)
        console.SelectGroup(shown->Name());
    game->m_apWatchedValues.push_back(watched);
}
