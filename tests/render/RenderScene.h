#pragma once

#include "TestEngine.h"
#include "core/MathDispatch.h"
#include "render/AlphaTris.h"
#include "render/GLCalls.h"
#include "render/LightList.h"
#include "render/MaterialManager.h"
#include "render/MeshList.h"
#include "render/MeshModel.h"
#include "render/RenderLevel.h"
#include "render/RenderQueue.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"
#include "render/ViewFrustum.h"

#include <memory>
#include <string>

// What the engine has made by the time a level draws its objects: the state cache, texture and
// material managers, the mesh list, the render queue and a current level with its lights and
// transparent triangles, under a camera whose volume the caller gives. Needs the context
// current; Open makes everything, the destructor takes it down in the engine's order.
class CRenderScene
{
public:
    CRenderScene() = default;
    ~CRenderScene() { Close(); }
    CRenderScene(const CRenderScene&) = delete;
    CRenderScene& operator=(const CRenderScene&) = delete;

    // The camera at the origin looking down -z, with the perspective volume given.
    void Open(float fHalfWidth, float fHalfHeight, float fFar)
    {
        m_pCache = std::make_unique<CRenderStateCache>();
        m_Engine->m_RenderStateCache.Lend(m_pCache.get());
        m_Camera.SetFrustum(-fHalfWidth, fHalfWidth, -fHalfHeight, fHalfHeight, 1.0f, fFar);
        m_Camera.Update();
        m_pCache->m_pCurrentCamera = &m_Camera;
        m_pCache->m_pCullingFrustum = &m_Camera;
        m_pTextures = std::make_unique<CTextureManager>(*m_pCache);
        m_pMaterials = std::make_unique<CMaterialManager>(m_pTextures.get());
        m_Engine->m_MaterialManager.Lend(m_pMaterials.get());
        m_pMeshes = std::make_unique<CMeshList>();
        m_Engine->m_MeshList.Lend(m_pMeshes.get());
        m_pQueue = std::make_unique<CRenderQueue>();
        m_Engine->m_RenderQueue.Lend(m_pQueue.get());
        m_Level.m_pLights = &m_Lights;
        m_Level.m_pAlphaTris = &m_AlphaTris;
        CRenderLevel::SetCurrent(&m_Level);
    }

    void Close()
    {
        CRenderLevel::SetCurrent(nullptr);
        m_pQueue.reset();
        m_pMeshes.reset();
        m_pMaterials.reset();
        m_pTextures.reset();
        m_pCache.reset();
    }

    // Starts a frame: state reset, camera loaded, black colour and cleared depth.
    void Frame()
    {
        m_pCache->Reset();
        m_pCache->ForceFogOff();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

protected:
    CTestEngine m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
    std::unique_ptr<CTextureManager> m_pTextures;
    std::unique_ptr<CMaterialManager> m_pMaterials;
    std::unique_ptr<CMeshList> m_pMeshes;
    std::unique_ptr<CRenderQueue> m_pQueue;
    CLightList m_Lights;
    CAlphaTris m_AlphaTris;
    CRenderLevel m_Level;
    CViewFrustum m_Camera;
};

// A mesh model held the way a mesh object holds it: its root elements under the object's node.
class CSceneObject
{
public:
    explicit CSceneObject(const CVector3& position) { Place(position); }

    bool Load(CRenderLevel* pLevel, const std::string& path, int iLightmapIndex = 0)
    {
        const bool bLoaded = m_Model.Load(pLevel, path, m_Node.GetWorldMatrix(), iLightmapIndex);
        for (CTransformNode* pRoot = m_Model.GetElement(0); pRoot; pRoot = pRoot->m_pNextSibling)
            pRoot->m_pParent = &m_Node;
        m_Node.m_pFirstChild = m_Model.GetElement(0);
        if (m_Node.m_pFirstChild)
            m_Node.m_pFirstChild->MarkDirty(CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale);
        return bLoaded;
    }

    void Place(const CVector3& position)
    {
        CMathDispatch::Translation(&m_Node.m_mLocal, position.x, position.y, position.z);
        m_Node.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
        if (m_Node.m_pFirstChild)
            m_Node.m_pFirstChild->MarkDirty(CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale);
    }

    CTransformNode m_Node;
    CMeshModel m_Model;
};
