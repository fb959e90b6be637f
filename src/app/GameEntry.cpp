#include "app/GameEntry.h"

#include "core/AllocationTracker.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "app/StartupChecks.h"
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "platform/CrashSignals.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/JavaRuntime.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/StopSignals.h"
#include "core/GameTimer.h"
#include "core/NodePool.h"
#include "fx/FX.h"
#include "net/Net.h"
#include "render/Render.h"
#include "script/Script.h"
#include "world/World.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{
constexpr const char* DefaultGameClass = "TestGame";

// Keeps the parse errors of "game.ini" with their lines; the engine's parser shows none.
class CGameIniParser : public CScriptFileParser
{
public:
    explicit CGameIniParser(std::string_view path) : CScriptFileParser(path)
    {
        CFileSystem::ReadWholeFile(path, m_aText);
    }

    const std::string& LastError() const { return m_sLastError; }

protected:
    void ReportError(const char* format, va_list args) override
    {
        char text[256];
        vsnprintf(text, sizeof text, format, args);
        // The parse stops at the error that fails it, so the last one reported is that one. Its
        // line is that of the last thing read, not of the blanks skipped after it.
        size_t end = std::min(GetPosition(), m_aText.size());
        while (end > 0 && std::isspace(m_aText[end - 1]))
            --end;
        const int line = 1 + int(std::count(m_aText.begin(), m_aText.begin() + ptrdiff_t(end), uint8_t('\n')));
        m_sLastError = "line " + std::to_string(line) + ": " + text;
    }

private:
    std::vector<uint8_t> m_aText;
    std::string m_sLastError;
};

// What the compiler printed, line by line into "crash.log" (one message holds a bounded text).
void LogCompilerText(const std::string& text)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        CrashLogPrintf("%s", text.substr(start, end - start).c_str());
        start = end;
    }
    if (!text.empty() && text.back() != '\n')
        CrashLogPrintf("\n");
}

// The places a compiler was looked for, as the user would read them.
std::string CompilerPlaces(const std::vector<std::string>& tried)
{
    std::string places;
    for (const std::string& candidate : tried)
    {
        if (!places.empty())
            places += ", ";
        places += candidate.find('/') == std::string::npos ? candidate + " on the PATH" : candidate;
    }
    return places;
}
} // namespace

EParamsStep CompileParams()
{
    if (!CFileSystem::IsDirectory("Params"))
        return EParamsStep::Skipped;
    const std::vector<std::string> sources = CFileSystem::ListDirectory("Params", "*.java");
    // javac refuses a call without sources: an empty folder has nothing to build.
    if (sources.empty())
        return EParamsStep::Skipped;
    // The VM that loads the classes is OpenJDK 17's: a newer compiler must not outrun it.
    std::vector<std::string> arguments = {"--release", "17", "-classpath", "Java", "-d", "Java"};
    for (const std::string& name : sources)
        arguments.push_back("Params/" + name);
    const SJavaSearch compiler = FindJavaPart(EJavaPart::Compiler);
    const SProgramRun run = RunProgramCollecting(compiler.m_sFound, arguments);
    LogCompilerText(run.m_sOutput);
    LogCompilerText(run.m_sErrors);
    if (run.m_iExitCode == 0)
        return EParamsStep::Compiled;
    if (run.m_iExitCode < 0)
        ReportStartupError(EStartupError::ParamsCompileFailed,
                           "Params/ cannot be compiled: no Java compiler was found (looked for " +
                               CompilerPlaces(compiler.m_asTried) +
                               "). Install the Debian package openjdk-17-jdk-headless, or set JAVA_HOME to a "
                               "Java 17 JDK.");
    else
        ReportStartupError(EStartupError::ParamsCompileFailed,
                           "Params/*.java did not compile (" + compiler.m_sFound + " ended with exit code " +
                               std::to_string(run.m_iExitCode) +
                               ", with the messages above). Fix them and start again: the classes compiled "
                               "before are not run.");
    return EParamsStep::Failed;
}

namespace
{
// A "//" comment ends only at a CR LF: in a file saved with LF-only line ends it runs on over the
// lines after it. What the parser found of it, as the start-up's error tells it when the class
// game.ini meant is not the one found.
std::string DescribeSwallowedLines(const CScriptFileParser& parser)
{
    const SHiddenLines& hidden = parser.GetHiddenLines();
    if (hidden.m_iCommentLine == 0)
        return "";
    const std::string lines = hidden.m_iFirst == hidden.m_iLast
                                  ? "line " + std::to_string(hidden.m_iFirst)
                                  : "lines " + std::to_string(hidden.m_iFirst) + " to " + std::to_string(hidden.m_iLast);
    return std::string("game.ini has ") + (hidden.m_cLineEnd == '\r' ? "CR" : "LF") +
           "-only line ends, and its // comment on line " + std::to_string(hidden.m_iCommentLine) +
           " runs on to the next CR LF: it swallowed " + lines + (hidden.m_bToTheEnd ? ", the rest of the file" : "") +
           (parser.GetHiddenText().find("JavaGameClassName") != std::string_view::npos ? ", JavaGameClassName among them"
                                                                                      : "") +
           ". Save game.ini with CR LF line ends (or write the comment as /* ... */)";
}
} // namespace

SGameIni ReadGameIni(std::string_view iniPath)
{
    SGameIni ini;
    ini.m_sClassName = DefaultGameClass;
    ini.m_bFound = CFileSystem::Exists(iniPath) && !CFileSystem::IsDirectory(iniPath);
    CScriptFileParser parser(iniPath);
    std::unique_ptr<CScriptKeyword> statements = parser.Parse();
    ini.m_sSwallowed = DescribeSwallowedLines(parser);
    if (!statements && ini.m_bFound)
    {
        // An empty file, or one of comments and declarations only, names nothing; that is no error.
        bool failed = false;
        CGameIniParser again(iniPath);
        CScriptFileParser::FreeKeywords(again.ParseFile(failed));
        if (failed)
        {
            ini.m_bFailed = true;
            ini.m_sProblem = again.LastError().empty() ? "it cannot be parsed" : again.LastError();
            return ini;
        }
    }
    for (CScriptKeyword* statement = statements.get(); statement; statement = statement->m_pNext)
    {
        if (!statement->IsNamed("JavaGameClassName"))
            continue;
        CScriptParam* param = statement->GetParam(0);
        std::string* text = param ? param->GetText() : nullptr;
        // A statement without a string names no class: the name stays as it was.
        if (!text)
            continue;
        if (g_pEngine && g_pEngine->m_TextMacros)
            g_pEngine->m_TextMacros->Expand(*text);
        ini.m_sClassName = *text;
        ini.m_bNamed = true;
    }
    return ini;
}

std::string ReadGameClassName(std::string_view iniPath)
{
    return ReadGameIni(iniPath).m_sClassName;
}

void CreateEngineManagers(CEngineGlobals& engine)
{
    // In this order: the script manager, the timer (running), the effect definitions, the native
    // field table, the text macro table, the node pool, the mesh list, the render queue and the
    // occlusion buffer. The managers that need an OpenGL context are made by the game's start-up.
    engine.m_ScriptManager.Adopt(new CScriptManager);
    engine.m_Timer.Adopt(new CGameTimer);
    engine.m_Timer->SetPaused(false);
    // The chunk stream keeps its one stack of open chunks itself; the record points at it.
    engine.m_pChunkStack = &ChunkStack();
    engine.m_pChunkStack->Clear();
    engine.m_FXGlobalManager.Adopt(new CFXGlobalManager);
    engine.m_NativeFieldTable.Adopt(new CNativeFieldTable);
    engine.m_TextMacros.Adopt(new CTextMacroTable);
    engine.m_NodePool.Adopt(new CNodePool);
    engine.m_OwnedObjects.Adopt(new COwnedObjectList);
    CreateSceneManagers(engine);
}

bool CreateEngine()
{
    LoadOpenGLLibrary("OpenGL32.dll");
    g_pEngine = new CEngineGlobals;
    CreateEngineManagers(*g_pEngine);
    CScriptManager* manager = g_pEngine->m_ScriptManager.Get();
    if (!manager->Initialize())
        return false;
    NoticePrintf("Java runtime: %s (%s)\n", CScriptManager::GetVmLibraryPath().c_str(),
                 manager->GetVmVersion().c_str());
    manager->RegisterJavaClasses();
    return true;
}

void DestroyEngine()
{
    if (!g_pEngine)
        return;
    // The script manager goes first (the record's order); the open chunks are emptied after the
    // render queue, as the stream writer expects.
    g_pEngine->m_ScriptManager.Release();
    g_pEngine->m_Timer.Release();
    g_pEngine->m_MaterialManager.Release();
    g_pEngine->m_MeshList.Release();
    g_pEngine->m_RenderQueue.Release();
    if (g_pEngine->m_pChunkStack)
        g_pEngine->m_pChunkStack->Clear();
    g_pEngine->m_pChunkStack = nullptr;
    delete g_pEngine;
    g_pEngine = nullptr;
}

int RunMessageLoop()
{
    SetEnginePlace(EEngineStage::Running);
    SWindowMessage message;
    for (;;)
    {
        // Asked to stop from outside: as the window's close button, once, and the signal's code.
        if (const int signal = ReachStopPoint())
        {
            SetEnginePlace(EEngineStage::ShuttingDown, "the window's close");
            GameWindowProc({EWindowMessage::Close, 0, 0});
            return StopExitCode(signal);
        }
        if (!PeekWindowMessage(message))
        {
            // The queue is empty: one frame.
            GameWindowProc({EWindowMessage::Paint, 0, 0});
            continue;
        }
        if (message.m_eType == EWindowMessage::Quit)
        {
            SetEnginePlace(EEngineStage::ShuttingDown, "the end of the message loop");
            return message.m_iParam;
        }
        GameWindowProc(message);
    }
}

namespace
{
void OnStopSignal(int signal)
{
    CrashLogEndPrintf("Pinwheel was asked to stop (%s): the game ends.\n", StopSignalName(signal));
}

// SIGQUIT: the call watch's thread writes where the engine thread is and every Java thread's
// stack (it belongs to the VM, which reads the stacks at a safepoint); without a VM this thread
// says where the engine thread is.
void OnQuit()
{
    if (!CScriptManager::RequestThreadDump())
        CrashLogPrintf("Pinwheel got SIGQUIT: the engine thread is %s, and the Java VM is not up (yet, or any "
                       "more): there are no Java threads to show. The game goes on.\n",
                       CScriptManager::DescribeEngineThread().c_str());
}

void OnForcedEnd(const SForcedEnd& end)
{
    // The counts of repeated lines before the last line.
    FlushCrashLogRepeats(true);
    const char* name = StopSignalName(end.m_iSignal);
    const int exitCode = StopExitCode(end.m_iSignal);
    const std::string where = CScriptManager::DescribeEngineThread();
    switch (end.m_eWhy)
    {
    case EForcedEnd::SecondSignal:
        CrashLogEndPrintf("A second %s came before the game had ended: the engine thread was %s. Pinwheel ends now "
                       "(exit code %d).\n",
                       name, where.c_str(), exitCode);
        break;
    case EForcedEnd::Grace:
        CrashLogEndPrintf("The game has not ended %d ms after %s: the engine thread is busy %s and has reached no point "
                       "where it can stop. Pinwheel ends now (exit code %d).\n",
                       end.m_iMilliseconds, name, where.c_str(), exitCode);
        break;
    case EForcedEnd::Cap:
        CrashLogEndPrintf("The game has not ended %d s after its orderly end began (%s): the engine thread is still busy "
                       "%s. Pinwheel ends now (exit code %d).\n",
                       end.m_iMilliseconds / 1000, name, where.c_str(), exitCode);
        break;
    }
    CScriptManager::RemoveAttachSocket();
    // The process ends without its exit handlers: the echo's last lines are written now.
    FlushConsoleEcho();
}

// Everything before the game object: the compile step, the engine and its VM, the classes, the
// game class named by "game.ini". The first problem found ends the run; a stop signal ends it at
// the next step (ReachStopPoint answers it again).
EStartupError StartEngine(std::string& className)
{
    SetEnginePlace(EEngineStage::StartingUp, "the compile of Params/");
    if (CompileParams() == EParamsStep::Failed)
        return EStartupError::ParamsCompileFailed;
    if (ReachStopPoint())
        return EStartupError::None;
    if (EStartupError error = CheckJavaFolder(); error != EStartupError::None)
        return error;
    if (EStartupError error = CheckEngineClassFiles(); error != EStartupError::None)
        return error;
    SetEnginePlace(EEngineStage::StartingUp, "the Java VM's start");
    {
        // The VM's start and the registration of the classes take seconds on a loaded machine.
        CStopPointAhead ahead;
        if (EStartupError error = CheckJavaStarted(CreateEngine()); error != EStartupError::None)
            return error;
    }
    if (ReachStopPoint())
        return EStartupError::None;
    SetEnginePlace(EEngineStage::StartingUp, "the check of the Java classes");
    if (EStartupError error = CheckJavaClasses(); error != EStartupError::None)
        return error;
    const SGameIni ini = ReadGameIni("game.ini");
    if (ini.m_bFailed)
        return ReportStartupError(
            EStartupError::GameIniUnparsable,
            "game.ini in " + GetCurrentFolder() + " cannot be parsed (" + ini.m_sProblem +
                "). It names the game class with a declaration and a statement: !JavaGameClassName(s) then "
                "JavaGameClassName(\"MyGame\").");
    if (EStartupError error = CheckGameClass(ini); error != EStartupError::None)
        return error;
    className = ini.m_sClassName;
    return EStartupError::None;
}
} // namespace

bool TakeStopSignals()
{
    SStopSignalHooks hooks;
    hooks.m_pOnStop = &OnStopSignal;
    hooks.m_pOnForcedEnd = &OnForcedEnd;
    hooks.m_pOnQuit = &OnQuit;
    return InstallStopSignals(hooks, StopGraceMilliseconds, StopCapMilliseconds);
}

bool TakeCrashSignals()
{
    return InstallCrashHook(&WriteLogsAtCrash);
}

int RunGame(const char* programPath, const char* commandLine, int showMode)
{
    SetEnginePlace(EEngineStage::StartingUp, "the game folder's lock");
    // Before anything is written: a second engine in this folder must not touch the first's logs.
    CFileLock lock;
    if (LockGameFolder(lock) != EStartupError::None)
        return StartupExitCode(EStartupError::GameFolderBusy);
    SetConsoleEcho(GetEnvironment(ConsoleEchoVariable).value_or("") == "1");
    SetConsoleProgressEcho(GetEnvironment(ConsoleProgressVariable).value_or("") == "1");

    std::string className;
    if (EStartupError error = StartEngine(className); error != EStartupError::None)
    {
        SetEnginePlace(EEngineStage::ShuttingDown, "the engine's destruction");
        DestroyEngine();
        return StartupExitCode(error);
    }
    int exitCode = 0;
    if (const int signal = ReachStopPoint())
        exitCode = StopExitCode(signal);  // before the game object: nothing of it to end
    else
    {
        auto* game = new CGame(programPath, className.c_str());
        // A stop signal cuts the start-up short at its next step; the loop then ends at once.
        game->Init(commandLine, showMode);
        exitCode = RunMessageLoop();
        SetEnginePlace(EEngineStage::ShuttingDown, "the game object's deletion");
        delete game;
        if (g_pEngine)
            g_pEngine->m_pGame = nullptr;
    }
    SetEnginePlace(EEngineStage::ShuttingDown, "the music's stop");
    StopBackgroundMusic();
    SetEnginePlace(EEngineStage::ShuttingDown, "the engine's destruction");
    DestroyEngine();
    SetEnginePlace(EEngineStage::ShuttingDown, "memleaks.dmp");
    CAllocationTracker::Dump();
    // A performance log still open says what it left out past its bound.
    CConsole::Instance().CloseDump();
    FlushCrashLogRepeats(true);
    FlushConsoleEcho();
    return exitCode;
}
