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
class COwnedObjectList;
class CRenderQueue;
class CRenderStateCache;
class CScriptManager;
class CShadowTarget;
class CTextMacroTable;
class CTextureManager;

// One manager held by the engine record. The record is its owner: a manager given with Adopt is
// deleted by the slot; one given with Lend (a test's own object) is only pointed at. The delete
// is taken where Adopt is called, with the manager's type complete, so this header names the
// managers without knowing them and every layer can read them here.
template <class T> class CManagerSlot
{
public:
    CManagerSlot() = default;
    CManagerSlot(const CManagerSlot&) = delete;
    CManagerSlot& operator=(const CManagerSlot&) = delete;
    ~CManagerSlot() { Release(); }

    // The slot owns the manager from now on; the one held before is released first.
    void Adopt(T* manager)
    {
        Release();
        m_pManager = manager;
        if (manager)
            m_pDelete = [](T* held) { delete held; };
    }
    // The slot points at a manager its caller keeps.
    void Lend(T* manager)
    {
        Release();
        m_pManager = manager;
    }
    // Deletes the manager when the slot owns it; the slot is empty afterwards.
    void Release()
    {
        T* manager = m_pManager;
        void (*deleter)(T*) = m_pDelete;
        m_pManager = nullptr;
        m_pDelete = nullptr;
        if (manager && deleter)
            deleter(manager);
    }

    T* Get() const { return m_pManager; }
    T* operator->() const { return m_pManager; }
    explicit operator bool() const { return m_pManager != nullptr; }

private:
    T* m_pManager = nullptr;
    void (*m_pDelete)(T*) = nullptr;
};

// The one record of the engine's process-wide managers, and their one home: every layer reads a
// manager here (the subsystems' Instance() accessors read this record). The game program fills it
// at start-up (CreateEngine) and empties it at shutdown; a manager not made yet, or gone, is null.
// Main thread only.
class CEngineGlobals
{
public:
    CEngineGlobals() = default;
    // Releases whatever is still held, in this order: the owned objects (which may still reach
    // Java), the script manager (the Java VM goes before anything its objects could still
    // reach), timer, material manager, mesh list, render queue, network server and client,
    // effect definitions, native field table, shadow target, texture manager, render-state cache
    // (which the texture manager uses until it goes), text macro table, node pool and occlusion
    // buffer.
    ~CEngineGlobals();
    CEngineGlobals(const CEngineGlobals&) = delete;
    CEngineGlobals& operator=(const CEngineGlobals&) = delete;

    CGame* m_pGame = nullptr;  // set by the game itself; not owned here
    CManagerSlot<CScriptManager> m_ScriptManager;
    CManagerSlot<CGameTimer> m_Timer;
    CManagerSlot<CTextureManager> m_TextureManager;  // made by the game's start-up
    CManagerSlot<CMeshList> m_MeshList;
    CManagerSlot<CFXGlobalManager> m_FXGlobalManager;
    CManagerSlot<CNativeFieldTable> m_NativeFieldTable;
    CManagerSlot<CNetServer> m_NetServer;  // made by Java when the game serves
    CManagerSlot<CNetClient> m_NetClient;  // made by Java when the game joins one
    CMessager* m_pMessager = nullptr;      // the network part's; not owned here
    CChunkStack* m_pChunkStack = nullptr;  // the stream writer's own stack; not owned here
    bool m_bHostMode = false;              // the engine runs inside an editing host
    CManagerSlot<CTextMacroTable> m_TextMacros;
    CManagerSlot<CRenderQueue> m_RenderQueue;
    CManagerSlot<CRenderStateCache> m_RenderStateCache;  // made by the game's start-up
    CManagerSlot<CShadowTarget> m_ShadowTarget;          // made by the game's start-up
    CManagerSlot<CMaterialManager> m_MaterialManager;    // made by the game's start-up
    CManagerSlot<COcclusionBuffer> m_OcclusionBuffer;    // sized by the game's start-up
    CManagerSlot<CNodePool> m_NodePool;
    CManagerSlot<COwnedObjectList> m_OwnedObjects;  // engine objects deleted with the record
};

// The engine's record, or null before CreateEngine and after DestroyEngine.
extern CEngineGlobals* g_pEngine;

// The manager of a slot, or null when there is no engine record.
template <class T> T* EngineManager(CManagerSlot<T> CEngineGlobals::*slot)
{
    return g_pEngine ? (g_pEngine->*slot).Get() : nullptr;
}
