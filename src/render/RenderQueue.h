#pragma once

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"

#include <cstdint>
#include <vector>

class CMeshModel;
struct CElementArrays;
struct CMaterial;

// One queued model, its sort key (0 to 1023) and, for a model of one static batch, its record.
struct CRenderQueueEntry
{
    CMeshModel* m_pModel = nullptr;
    int32_t m_iKey = 0;
    int32_t m_iSingle = -1;  // index of its CSingleBatchDraw, or -1: the model draws itself
};

// What drawing a model of one static batch takes, written by the object pass while the model
// is in the cache. The flush draws from these records, one after another, and never comes back
// to the model, which thousands of others have pushed out of the cache by then.
struct CSingleBatchDraw
{
    CMatrix4 m_Matrix;  // the static geometry's space: the object's world matrix
    const CElementArrays* m_pArrays = nullptr;
    CMaterial* m_pMaterial = nullptr;
    const CMaterial* m_pLightmap = nullptr;  // null: drawn without a lightmap
    const float* m_pLightmapCoords = nullptr;
    CVector3 m_vViewerShift;  // how far the model moved since it was last drawn
    int32_t m_iFaces = 0;
};

// Stable counting sort of count entries by key into sorted.
void SortRenderQueue(const CRenderQueueEntry* pEntries, CRenderQueueEntry* pSorted, int iCount);

// The per-frame list of models an object pass found visible: sorted by mesh so that models of
// one mesh draw one after another, drawn in one flush, with the "rendering" page's statistics
// ("visobj", "time ms", "visobjfaces", "visobjfacesNoLOD"). Its arrays are allocated for
// Capacity models at first and grow (and stay grown) only when a frame queues more: no model in
// view is left out. Main thread only, but for writing records set aside (PrepareMeshModel).
class CRenderQueue
{
public:
    static constexpr int Capacity = 8192;  // models queued before the arrays first grow
    static constexpr int KeyCount = 1024;
    static constexpr int DrawLastKey = 1023;

    // Empty; defines the statistics and registers the console command "DumpMeshesInView".
    CRenderQueue();
    ~CRenderQueue();
    CRenderQueue(const CRenderQueue&) = delete;
    CRenderQueue& operator=(const CRenderQueue&) = delete;

    // The engine's render queue, or null while there is none. Inline: the object pass asks for
    // it for every model.
    static CRenderQueue* Instance() { return EngineManager(&CEngineGlobals::m_RenderQueue); }

    // The key of a mesh-list index: meshes share keys only past 1022 indexes (they still
    // draw, only less grouped); 1023 is kept for models drawn last.
    static int KeyOfMeshIndex(int iIndex);

    // Queues a model (last of all with bDrawLast).
    void Add(CMeshModel* pModel, bool bDrawLast);
    // Queues a model of one static batch, drawn from the record returned, which the caller fills.
    CSingleBatchDraw& AddSingle(CMeshModel* pModel);
    // Sets aside iCount records in a row, for an object pass to fill (from several threads,
    // each record from one) before it queues them with AddReserved; the first one's index.
    // Records AddSingle hands out come after them.
    int ReserveSingles(int iCount);
    // Record i, where it lies until the queue next sets records aside or hands one out.
    CSingleBatchDraw& GetSingle(int i) { return m_aSingles[size_t(i)]; }
    // Queues a model of one static batch drawn from reserved record iSingle, under key iKey
    // (KeyOfMeshIndex of its mesh index, which the filling thread read while it had the model).
    void AddReserved(CMeshModel* pModel, int iKey, int iSingle);
    // Draws every queued model in key order under the current level's lights, updates the
    // statistics and empties the queue. Context current and the render-state cache made.
    void Flush();

    int GetCount() const { return m_iCount; }
    // The models the last flush drew, in drawing order (what a frame showed; tests read it).
    int GetLastFlushedCount() const { return m_iLastFlushed; }
    const CMeshModel* GetLastFlushed(int i) const { return m_aSorted[i].m_pModel; }
    // Faces of the last flush: at the levels drawn, and at the most detailed levels.
    int GetDrawnFaces() const { return m_iDrawnFaces; }
    int GetLOD0Faces() const { return m_iLOD0Faces; }
    // What "DumpMeshesInView" does: the next flush writes "MeshesInView.log".
    void RequestDump() { m_bDumpRequested = true; }

private:
    // The next entry, the arrays grown when they are full.
    CRenderQueueEntry& NextEntry();
    // Asks the processor for what drawing a model that draws itself reads, in stages
    // (CMeshModel::Prefetch).
    void Prefetch(const CRenderQueueEntry& entry, int iStage) const;

    int32_t m_iLOD0Faces = 0;
    int32_t m_iDrawnFaces = 0;
    std::vector<CRenderQueueEntry> m_aEntries;
    std::vector<CRenderQueueEntry> m_aSorted;
    std::vector<CSingleBatchDraw> m_aSingles;
    int32_t m_iSingles = 0;
    int32_t m_iCount = 0;
    int32_t m_iLastFlushed = 0;
    CConsoleVariable m_VisibleObjects;
    CConsoleVariable m_FlushTime;
    CConsoleVariable m_VisibleFaces;
    CConsoleVariable m_VisibleFacesNoLOD;
    bool m_bDumpRequested = false;
};
