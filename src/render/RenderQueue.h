#pragma once

#include "core/Console.h"

#include <cstdint>
#include <vector>

class CMeshModel;

// One queued model and its sort key (0 to 1023).
struct CRenderQueueEntry
{
    CMeshModel* m_pModel = nullptr;
    int32_t m_iKey = 0;
};

// Stable counting sort of count entries by key into sorted.
void SortRenderQueue(const CRenderQueueEntry* pEntries, CRenderQueueEntry* pSorted, int iCount);

// The per-frame list of models an object pass found visible: sorted by mesh so that models of
// one mesh draw one after another, drawn in one flush, with the "rendering" page's statistics
// ("visobj", "time ms", "visobjfaces", "visobjfacesNoLOD"). Its arrays are allocated for
// Capacity models at first and grow (and stay grown) only when a frame queues more: no model in
// view is left out. Main thread only.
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

    // The engine's render queue, or null while there is none.
    static CRenderQueue* Instance();

    // The key of a mesh-list index: meshes share keys only past 1022 indexes (they still
    // draw, only less grouped); 1023 is kept for models drawn last.
    static int KeyOfMeshIndex(int iIndex);

    // Queues a model (last of all with bDrawLast).
    void Add(CMeshModel* pModel, bool bDrawLast);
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
    int32_t m_iLOD0Faces = 0;
    int32_t m_iDrawnFaces = 0;
    std::vector<CRenderQueueEntry> m_aEntries;
    std::vector<CRenderQueueEntry> m_aSorted;
    int32_t m_iCount = 0;
    int32_t m_iLastFlushed = 0;
    CConsoleVariable m_VisibleObjects;
    CConsoleVariable m_FlushTime;
    CConsoleVariable m_VisibleFaces;
    CConsoleVariable m_VisibleFacesNoLOD;
    bool m_bDumpRequested = false;
};
