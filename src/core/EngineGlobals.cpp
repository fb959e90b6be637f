#include "core/EngineGlobals.h"

CEngineGlobals* g_pEngine = nullptr;

CEngineGlobals::~CEngineGlobals()
{
    m_OwnedObjects.Release();
    m_ScriptManager.Release();
    m_Timer.Release();
    m_MaterialManager.Release();
    m_MeshList.Release();
    m_RenderQueue.Release();
    m_NetServer.Release();
    m_NetClient.Release();
    m_FXGlobalManager.Release();
    m_NativeFieldTable.Release();
    m_ShadowTarget.Release();
    // The texture manager tells the state cache of every texture it deletes: it goes first.
    m_TextureManager.Release();
    m_RenderStateCache.Release();
    m_TextMacros.Release();
    m_NodePool.Release();
    m_OcclusionBuffer.Release();
}
