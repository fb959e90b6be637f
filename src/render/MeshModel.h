#pragma once

#include "core/Box.h"
#include "core/Matrix4.h"
#include "core/PooledFloats.h"
#include "render/MeshBase.h"
#include "render/MeshElement.h"
#include "render/Render.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CAlphaTris;
struct CElementArrays;
class CLightmapSet;
class CMesh3DA;
class CMeshList;
class CRenderQueue;
struct CRenderLevel;
struct CSingleBatchDraw;
class CVertexLighting;

// One drawable instance of a mesh, the mesh half of a world mesh object. It loads the mesh and
// its level-of-detail files ("car.3da", "car_1.3da", ...) through the mesh list, keeps its own
// copy of the elements (so that every instance animates on its own), one material list per
// level (so that skins change per instance), and its lightmap and vertex lighting. Each frame
// it decides whether it is queued, which level it draws, how far it has faded with distance
// and which drawing path it takes. Main thread only, but for PrepareSingleBatch.
class CMeshModel : public CElementHierarchy
{
public:
    static constexpr int MaxLevels = 10;

    // Empty, without levels. The first construction fixes the drawing paths for the driver
    // (lightmaps in one pass with more than two texture units, else in two).
    CMeshModel();
    ~CMeshModel() override;

    // Loads the mesh file (or, when it is missing, "data\interface\wykrzyknik.3da") and its
    // level files, the lightmap "<level data>LMaps/<name>_<index>.lmp" with its vertex
    // lighting, and prepares the meshes for drawing; static transparent faces go to the
    // level's transparent triangles. False, with IsLoadFailed, when no mesh loads.
    bool Load(CRenderLevel* pLevel, std::string_view path, const CMatrix4& world, int iLightmapIndex);

    // Per frame, from the object's render step: culls against the culling frustum (none: no
    // culling), queues the model, picks the level and the drawing path, and hands animated
    // transparent faces to the current level. Needs the engine's state cache.
    void QueueForRender();
    // What PrepareMeshModel (Render.h) does, the record written to draw.
    EPreparedModel PrepareSingleBatch(const SQueuePass& pass, CSingleBatchDraw& draw);
    // Called by the render queue right after the object pass that queued the model: fades
    // with distance and draws the chosen level.
    // Asks the processor for what Render reads of this model, ahead of drawing it (the render
    // queue calls it a few entries early). Stage 0 fetches the model's own record, stage 1
    // what it points at, stage 2 what those point at: each stage reads only what an earlier
    // stage brought in.
    void Prefetch(int iStage) const;
    // The same for what QueueForRender reads, in the same stages. What only drawing reads is
    // left out: the pass queues thousands of models before the flush draws the first, so it
    // would be gone from the cache again by then.
    void PrefetchForQueue(int iStage) const;

    virtual void Render();
    // Draws a model the object pass queued with a record of its own (one static batch);
    // pPrevious is the record drawn just before it in the same run, if the one before was one.
    static void DrawSingleBatch(const CSingleBatchDraw& draw, const CSingleBatchDraw* pPrevious);

    // Animation of this instance's elements by the level-0 mesh's tracks.
    void AnimateOwnElement(int i);
    // At time t, when 0 <= t < the frame count; false otherwise or when nothing changed.
    virtual bool AnimateOwnElementAt(float t, int i);
    virtual bool BlendOwnElement(float ta, float tb, float f, int i);

    // The level meshes of ".3da" files have no level hooks; nothing to tell them.
    void NotifyCurrentLOD(int) {}
    // Puts a material into one slot of every level's material list (a skin). Each slot holds
    // its own reference and gives back the material it replaces.
    void SetLODMaterial(CMaterial* pMaterial, int iMaterial);

    int GetFrameCount() const override;
    // The lightmap coordinates of level-0 batch i on this model's lightmap page (null without).
    const float* GetLightmapCoords(int i) const override
    {
        return i >= 0 && size_t(i) < m_aafLightmapCoords.size() && !m_aafLightmapCoords[size_t(i)].empty()
                   ? m_aafLightmapCoords[size_t(i)].data()
                   : nullptr;
    }
    bool AnimateElementAt(CElementHierarchy*, float, int) override { return false; }
    void AnimateElement(CElementHierarchy* pModel, int i) override;
    bool BlendElement(CElementHierarchy*, float, float, float, int) override { return false; }

    bool IsLoadFailed() const { return m_bLoadFailed; }
    const std::string& GetMeshPath() const { return m_sMeshPath; }
    int GetLevelCount() const { return m_iLevelCount; }
    int GetCurrentLevel() const { return m_iCurrentLevel; }
    CMesh3DA* GetLevelMesh(int i) const { return i >= 0 && i < m_iLevelCount ? m_apLevels[i] : nullptr; }
    CMaterialList* GetMaterialList(int i) { return i >= 0 && i < m_iLevelCount ? &m_aMaterials[i] : nullptr; }
    const CLightmapSet* GetLightmap() const { return m_pLightmap.get(); }
    const CVertexLighting* GetVertexLighting(int i) const;
    float GetRadius() const { return m_fRadius; }
    // Triangles drawn at a level (what the render queue counts).
    int GetFaceCount(int i) const { return i >= 0 && i < m_iLevelCount ? m_aiFaces[i] : 0; }
    // The render queue groups models by this: the mesh list's index of the level-0 mesh.
    int GetMeshIndex() const { return m_iMeshIndex; }
    // The fade of the last drawing, 0 (gone) to 1.
    float GetFade() const { return m_fFade; }

    // The level the mesh of the chosen level would be for a viewer at distance s and the
    // engine's zoom factor: levels grow with distance, relative to the radius.
    int ChooseLevel(float s) const;
    // The distance fade for a viewer at distance s between the level's object ranges.
    static float FadeAt(float s, float fNear, float fFar, float fZoom);

    // Test seam: the lightmap drawing path, one pass (more than two texture units) or two.
    static void UseTwoPassLightmaps(bool bTwoPass);
    // Defines the models' console variables (r_LODForce, r_LMapDisable, r_LVertDisable) on the
    // page "Default display", once, leaving the page new variables join as it was: the render
    // queue does it at start-up, so that they answer before the first model is made.
    static void DefineConsoleVariables();
    // The level's transparent triangles are going first (the object moved to another level).
    void ForgetAlphaTris(const CAlphaTris* pAlphaTris)
    {
        if (m_pAlphaTris == pAlphaTris)
            m_pAlphaTris = nullptr;
    }

    // Read by every frame's queueing: first, with the drawing state below.
    bool m_bShowCoarseBox = false;

private:
    using DrawRoutine = void (*)(CMeshModel& model);

    static void DrawPlain(CMeshModel& model);
    static void DrawVertexLit(CMeshModel& model);
    static void DrawLightmapped(CMeshModel& model);
    static void DrawLightmappedTwoPass(CMeshModel& model);

    void Unload();
    // Takes the single static batch's material and lightmap coordinates again (after loading
    // and skin changes).
    void TakeSingleBatch();
    // Queues the model with a record of its own when its level-0 mesh is one static batch drawn
    // unfaded; false when it draws itself.
    bool QueueSingleBatch(CRenderQueue& queue, const CMatrix4& object, float fFade);
    // The record of the level-0 batch's arrays drawn with object's matrix; the model is marked
    // drawn there.
    void FillSingleBatch(CSingleBatchDraw& draw, const CElementArrays& arrays, const CMatrix4& object);
    // Looks for the mesh file (the fallback in its place when it is missing) and its level files,
    // loads them through the mesh list and tells it what was found.
    void LoadLevels(CMeshList* pMeshes);
    void LoadLightmapsAndBatches(CRenderLevel* pLevel, const CMatrix4& world, int iLightmapIndex);
    // The world matrix of the object the model's root elements hang under (identity when none).
    const CMatrix4& ObjectMatrix();
    void DrawDebugBoxes();

    // What every frame's queueing reads of a model of one level, up to its first level's mesh,
    // comes first, together, in the first 136 bytes: two or three cache lines. What loading
    // keeps follows.
    int m_iLevelCount = 0;
    DrawRoutine m_pDraw = nullptr;
    int m_iCurrentLevel = 0;
    float m_fFade = 1.0f;

protected:
    int m_iMeshIndex = 0;  // the render queue's key

private:
    // Taken when the model is queued: its root element's position and the camera's distance
    // from the object.
    CVector3 m_vRootPosition = {0, 0, 0};
    float m_fObjectDistance = 0.0f;
    CVector3 m_vLastDrawn = {0, 0, 0};
    int32_t m_iSingleMaterial = -1;  // below 0: the mesh had more than one batch
    CMaterial* m_pLightmapMaterial = nullptr;  // the lightmap's, while there is one
    // For a level-0 mesh of one static batch: the material it draws with (the list's entry
    // m_iSingleMaterial, kept up to date with skins) and its lightmap coordinates, so that
    // queueing it reads nothing outside these lines.
    CMaterial* m_pSingleMaterial = nullptr;
    const float* m_pSingleLightmapCoords = nullptr;
    // Shared by the models of one mesh that load the same lightmap file (the same texels).
    std::shared_ptr<CLightmapSet> m_pLightmap;
    CMesh3DA* m_apLevels[MaxLevels] = {};
    float m_fRadius = 0.0f;
    // The level's transparent triangles this model's static faces went into; they are taken
    // out again when the model unloads.
    CAlphaTris* m_pAlphaTris = nullptr;

public:
    // Read when a model of several levels picks one, and by traces.
    float m_fLODFactor = 0.2f;
    uint8_t m_uBoxOnly = 0;
    int m_iTraceCollType = 1;

private:
    // Per level-0 batch, on the lightmap page; pooled, so that the coordinates of models loaded
    // one after another, which the driver copies as they draw, lie one after another.
    std::vector<CPooledFloats> m_aafLightmapCoords;
    int m_aiFaces[MaxLevels] = {};
    CMaterialList m_aMaterials[MaxLevels];
    std::unique_ptr<CVertexLighting> m_apVertexLighting[MaxLevels];
    bool m_bLoadFailed = false;
    std::string m_sMeshPath = "no file";

public:
    CBox m_CollisionBox = {};
    CBoundingBox m_CollisionRecord;
};
