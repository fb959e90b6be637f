#pragma once

class CChunkStack;
class CFXGlobalManager;
class CGame;
class CGameTimer;
class CMaterialManager;
class CMeshList;
class CMessager;
class CNativeFieldTable;
class CNetClient;
class CNetServer;
class CNodePool;
class COcclusionBuffer;
class CRenderQueue;
class CRenderStateCache;
class CScriptManager;
class CShadowTarget;
class CTextMacroTable;
class CTextureManager;

// The one record of the engine's process-wide managers, made by CreateEngine before the game
// and deleted by DestroyEngine after it (the script manager first, so the Java VM goes before
// anything its objects could still reach). A member that is not made yet, or is gone, is null.
// Main thread only.
class CEngineGlobals
{
public:
    // Creates, in this order: the script manager, the timer (running), the effect definitions,
    // the native field table, the text macro table, the node pool, the mesh list, the render
    // queue and the occlusion buffer. The managers that need an OpenGL context are made by the
    // game's start-up.
    CEngineGlobals();
    // Deletes, each when present: the script manager, timer, material manager, mesh list,
    // render queue, open chunks, network server and client, effect definitions, native field
    // table, render-state cache, texture manager, text macro table, node pool and occlusion
    // buffer.
    virtual ~CEngineGlobals();
    CEngineGlobals(const CEngineGlobals&) = delete;
    CEngineGlobals& operator=(const CEngineGlobals&) = delete;

    CGame* m_pGame = nullptr;  // set by the game itself; not owned here
    CScriptManager* m_pScriptManager = nullptr;
    CGameTimer* m_pTimer = nullptr;
    CTextureManager* m_pTextureManager = nullptr;  // made by the game's start-up
    CMeshList* m_pMeshList = nullptr;
    CFXGlobalManager* m_pFXGlobalManager = nullptr;
    CNativeFieldTable* m_pNativeFieldTable = nullptr;
    CNetServer* m_pNetServer = nullptr;  // made by Java when the game serves
    CNetClient* m_pNetClient = nullptr;  // made by Java when the game joins one
    CMessager* m_pMessager = nullptr;    // the network part's; not deleted here
    CChunkStack* m_pChunkStack = nullptr;  // the stream writer's own stack; emptied here at the end
    bool m_bHostMode = false;            // the engine runs inside an editing host
    CTextMacroTable* m_pTextMacros = nullptr;
    CRenderQueue* m_pRenderQueue = nullptr;
    CRenderStateCache* m_pRenderStateCache = nullptr;  // made by the game's start-up
    CShadowTarget* m_pShadowTarget = nullptr;          // null until the renderer has it
    CMaterialManager* m_pMaterialManager = nullptr;    // made by the game's start-up
    COcclusionBuffer* m_pOcclusionBuffer = nullptr;    // sized by the game's start-up
    CNodePool* m_pNodePool = nullptr;
    // Base field of view (radians) divided by the field of view of the camera applied last.
    float m_fFOVScale = -1.0f;
    // The engine-wide reference field of view in radians, once a camera has set it.
    float m_fBaseFOV = -1.0f;
};

// The engine's record, or null before CreateEngine and after DestroyEngine.
extern CEngineGlobals* g_pEngine;
