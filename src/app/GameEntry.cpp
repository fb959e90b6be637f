#include "app/GameEntry.h"

#include "core/AllocationTracker.h"
#include "core/EngineGlobals.h"
#include "app/Game.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "platform/FileSystem.h"
#include "platform/JavaRuntime.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "core/GameTimer.h"
#include "core/NodePool.h"
#include "fx/FX.h"
#include "net/Net.h"
#include "render/Render.h"
#include "script/Script.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"

#include <vector>

namespace
{
constexpr const char* DefaultGameClass = "TestGame";
} // namespace

bool CompileParams()
{
    if (!CFileSystem::IsDirectory("Params"))
        return false;
    // The VM that loads the classes is OpenJDK 17's: a newer compiler must not outrun it.
    std::vector<std::string> arguments = {"--release", "17", "-classpath", "Java", "-d", "Java"};
    for (const std::string& name : CFileSystem::ListDirectory("Params", "*.java"))
        arguments.push_back("Params/" + name);
    RunProgram(FindJavaPart(EJavaPart::Compiler).m_sFound, arguments, true);
    return true;
}

std::string ReadGameClassName(std::string_view iniPath)
{
    std::string className = DefaultGameClass;
    std::unique_ptr<CScriptKeyword> statements = ParseScriptFile(iniPath);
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
        className = *text;
    }
    return className;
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
    CreateSceneManagers(engine);
}

void CreateEngine()
{
    LoadOpenGLLibrary("OpenGL32.dll");
    g_pEngine = new CEngineGlobals;
    CreateEngineManagers(*g_pEngine);
    if (g_pEngine->m_ScriptManager->Initialize())
        g_pEngine->m_ScriptManager->RegisterJavaClasses();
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
    SWindowMessage message;
    for (;;)
    {
        if (!PeekWindowMessage(message))
        {
            // The queue is empty: one frame.
            GameWindowProc({EWindowMessage::Paint, 0, 0});
            continue;
        }
        if (message.m_eType == EWindowMessage::Quit)
            return message.m_iParam;
        GameWindowProc(message);
    }
}

int RunGame(const char* programPath, const char* commandLine, int showMode)
{
    CompileParams();
    CreateEngine();
    std::string className = ReadGameClassName("game.ini");
    auto* game = new CGame(programPath, className.c_str());
    game->Init(commandLine, showMode);
    int exitCode = RunMessageLoop();
    delete game;
    if (g_pEngine)
        g_pEngine->m_pGame = nullptr;
    StopBackgroundMusic();
    DestroyEngine();
    CAllocationTracker::Dump();
    return exitCode;
}
