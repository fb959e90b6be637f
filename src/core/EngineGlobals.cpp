#include "core/EngineGlobals.h"

#include "core/GameTimer.h"
#include "core/NodePool.h"
#include "core/TextMacroTable.h"
#include "fx/FX.h"
#include "net/Net.h"
#include "render/Render.h"
#include "script/Script.h"
#include "script/ScriptManager.h"

CEngineGlobals* g_pEngine = nullptr;

CEngineGlobals::CEngineGlobals()
{
    m_pScriptManager = new CScriptManager;
    m_pTimer = new CGameTimer;
    m_pTimer->SetPaused(false);
    // The chunk stream keeps its one stack of open chunks itself; the record points at it.
    m_pChunkStack = &ChunkStack();
    m_pChunkStack->Clear();
    m_pFXGlobalManager = new CFXGlobalManager;
    m_pNativeFieldTable = new CNativeFieldTable;
    m_pTextMacros = new CTextMacroTable;
    m_pNodePool = new CNodePool;
    m_pMeshList = new CMeshList;
    m_pRenderQueue = new CRenderQueue;
    m_pOcclusionBuffer = new COcclusionBuffer;
}

CEngineGlobals::~CEngineGlobals()
{
    delete m_pScriptManager;
    m_pScriptManager = nullptr;
    delete m_pTimer;
    m_pTimer = nullptr;
    delete m_pMaterialManager;
    m_pMaterialManager = nullptr;
    delete m_pMeshList;
    m_pMeshList = nullptr;
    delete m_pRenderQueue;
    m_pRenderQueue = nullptr;
    if (m_pChunkStack)
        m_pChunkStack->Clear();
    m_pChunkStack = nullptr;
    delete m_pNetServer;
    m_pNetServer = nullptr;
    delete m_pNetClient;
    m_pNetClient = nullptr;
    delete m_pFXGlobalManager;
    m_pFXGlobalManager = nullptr;
    delete m_pNativeFieldTable;
    m_pNativeFieldTable = nullptr;
    delete m_pRenderStateCache;
    m_pRenderStateCache = nullptr;
    if (m_pTextureManager)
        m_pTextureManager->ReleaseAll();
    delete m_pTextureManager;
    m_pTextureManager = nullptr;
    delete m_pTextMacros;
    m_pTextMacros = nullptr;
    delete m_pNodePool;
    m_pNodePool = nullptr;
    delete m_pOcclusionBuffer;
    m_pOcclusionBuffer = nullptr;
}
