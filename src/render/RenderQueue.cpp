#include "render/RenderQueue.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "render/ElementArrays.h"
#include "render/GLCalls.h"
#include "render/LightList.h"
#include "render/Lightmap.h"
#include "render/MaterialRender.h"
#include "render/MeshModel.h"
#include "render/RenderLevel.h"
#include "render/RenderStateCache.h"

#include <algorithm>
#include <cstdio>

namespace
{


int32_t DumpMeshesInViewCommand(std::span<const CConsoleParam>)
{
    if (CRenderQueue* instance = CRenderQueue::Instance())
        instance->RequestDump();
    return ConsoleCommandDone;
}

// One line of "MeshesInView.log": a run of models of one mesh.
void WriteGroupLine(FILE* pFile, const CMeshModel& model, int iModels)
{
    const int iFaces = model.GetFaceCount(model.GetCurrentLevel());
    fprintf(pFile, "%s\t%d\t%d\t%d\t%d\n", model.GetMeshPath().c_str(), model.GetCurrentLevel(), iFaces, iModels,
            iFaces * iModels);
}

}  // namespace

void SortRenderQueue(const CRenderQueueEntry* pEntries, CRenderQueueEntry* pSorted, int iCount)
{
    if (iCount <= 0)
        return;
    int aiStart[CRenderQueue::KeyCount] = {};
    for (int i = 0; i < iCount; ++i)
        ++aiStart[pEntries[i].m_iKey];
    int iPosition = 0;
    for (int& start : aiStart)
    {
        const int iKeyCount = start;
        start = iPosition;
        iPosition += iKeyCount;
    }
    for (int i = 0; i < iCount; ++i)
        pSorted[aiStart[pEntries[i].m_iKey]++] = pEntries[i];
}

CRenderQueue::CRenderQueue() : m_aEntries(Capacity), m_aSorted(Capacity), m_aSingles(Capacity)
{
    CConsole::Instance().SelectGroup("rendering");
    m_VisibleObjects.Define("visobj", EConsoleType::Int, "0", true, true);
    m_FlushTime.Define("time ms", EConsoleType::Float, "0", true, true);
    m_VisibleFaces.Define("visobjfaces", EConsoleType::Int, "0", true, true);
    m_VisibleFacesNoLOD.Define("visobjfacesNoLOD", EConsoleType::Int, "0", true, true);
    CConsole::Instance().RegisterCommand(DumpMeshesInViewCommand, "DumpMeshesInView");
    CMeshModel::DefineConsoleVariables();
}

CRenderQueue::~CRenderQueue()
{
}

int CRenderQueue::KeyOfMeshIndex(int iIndex)
{
    return iIndex < 0 ? 0 : iIndex % DrawLastKey;
}

CRenderQueueEntry& CRenderQueue::NextEntry()
{
    if (m_iCount == int(m_aEntries.size()))
    {
        // More models in view than any frame before: room for twice as many, kept.
        m_aEntries.resize(m_aEntries.size() * 2);
        m_aSorted.resize(m_aEntries.size());
    }
    return m_aEntries[size_t(m_iCount++)];
}

void CRenderQueue::Add(CMeshModel* pModel, bool bDrawLast)
{
    NextEntry() = {pModel, bDrawLast ? DrawLastKey : KeyOfMeshIndex(pModel->GetMeshIndex()), -1};
}

CSingleBatchDraw& CRenderQueue::AddSingle(CMeshModel* pModel)
{
    Add(pModel, false);
    if (m_iSingles == int(m_aSingles.size()))
        m_aSingles.resize(m_aSingles.size() * 2);
    m_aEntries[size_t(m_iCount - 1)].m_iSingle = m_iSingles;
    return m_aSingles[size_t(m_iSingles++)];
}

int CRenderQueue::ReserveSingles(int iCount)
{
    const int iFirst = m_iSingles;
    if (size_t(iFirst) + size_t(iCount) > m_aSingles.size())
        m_aSingles.resize(std::max(m_aSingles.size() * 2, size_t(iFirst) + size_t(iCount)));
    m_iSingles += iCount;
    return iFirst;
}

void CRenderQueue::AddReserved(CMeshModel* pModel, int iKey, int iSingle)
{
    NextEntry() = {pModel, iKey, iSingle};
}

namespace
{
constexpr int PrefetchStages = 3;
constexpr int PrefetchStride = 1;
} // namespace

void CRenderQueue::Prefetch(const CRenderQueueEntry& entry, int iStage) const
{
    if (entry.m_iSingle < 0)
        entry.m_pModel->Prefetch(iStage);
    else if (iStage == 0)
    {
        // The records lie in a row, but a draw is long and the driver's own writes push lines
        // out: the processor's own fetching ahead loses them. The lightmap coordinates of models
        // made one after another (CPooledFloats) lie in a row too, and are read in one go.
        const CSingleBatchDraw& single = m_aSingles[size_t(entry.m_iSingle)];
        __builtin_prefetch(&single);
        __builtin_prefetch(reinterpret_cast<const char*>(&single + 1) - 1);
    }
}

void CRenderQueue::Flush()
{
    const int64_t start = CClock::Counter();
    CRenderStateCache& cache = *CRenderStateCache::Instance();
    cache.SetState(0, 0);
    cache.SetShadeModel(2);
    cache.SetTexEnvMode(GL_MODULATE);
    if (CRenderLevel* pLevel = CRenderLevel::GetCurrent(); pLevel && pLevel->m_pLights)
        pLevel->m_pLights->Apply();
    // Lightmaps of models loaded since the last flush reach their pages' textures.
    UploadLightmapPages();

    SortRenderQueue(m_aEntries.data(), m_aSorted.data(), m_iCount);
    m_iLOD0Faces = 0;
    m_iDrawnFaces = 0;

    FILE* pDump = nullptr;
    if (m_bDumpRequested)
    {
        m_bDumpRequested = false;
        pDump = OpenFileOrWarn("CRenderQueue::Flush", "MeshesInView.log", "w");
        if (pDump)
            fprintf(pDump, "Mesh\tCurrent LOD\tFacesInObject\tRenderedObjects\tFacesInView\n");
    }
    const CMeshModel* pPrevious = nullptr;
    const CSingleBatchDraw* pPreviousSingle = nullptr;  // when the model before drew from its record
    int iGroup = 0;
    BeginElementRun();
    for (int i = 0; i < m_iCount; ++i)
    {
        const CRenderQueueEntry& entry = m_aSorted[i];
        if (pPrevious && entry.m_iKey != m_aSorted[i - 1].m_iKey)
        {
            if (pDump)
                WriteGroupLine(pDump, *pPrevious, iGroup);
            iGroup = 0;
        }
        ++iGroup;
        // Models lie all over the heap: what the next few will read is fetched while this one
        // draws, in stages, so that their cache misses overlap instead of stalling one by one.
        // A model's drawing is long and the driver's own writes push lines out: fetched further
        // ahead, they are gone again by the time the model draws.
        for (int iStage = 0; iStage < PrefetchStages; ++iStage)
            if (int ahead = i + (PrefetchStages - iStage) * PrefetchStride; ahead < m_iCount)
                Prefetch(m_aSorted[ahead], iStage);
        if (entry.m_iSingle >= 0)
        {
            const CSingleBatchDraw& single = m_aSingles[size_t(entry.m_iSingle)];
            CMeshModel::DrawSingleBatch(single, pPreviousSingle);
            pPreviousSingle = &single;
            // Only the most detailed level is drawn from a record.
            m_iLOD0Faces += single.m_iFaces;
            m_iDrawnFaces += single.m_iFaces;
        }
        else
        {
            entry.m_pModel->Render();
            pPreviousSingle = nullptr;
            m_iLOD0Faces += entry.m_pModel->GetFaceCount(0);
            m_iDrawnFaces += entry.m_pModel->GetFaceCount(entry.m_pModel->GetCurrentLevel());
        }
        pPrevious = entry.m_pModel;
    }
    EndElementRun();
    if (pDump)
    {
        if (pPrevious)
            WriteGroupLine(pDump, *pPrevious, iGroup);
        fclose(pDump);
    }

    ResetTextureMatrices();
    *m_VisibleObjects.IntValue() += m_iCount;
    *m_FlushTime.FloatValue() += float(double(CClock::Counter() - start) * 1000.0 / double(CClock::CounterFrequency));
    *m_VisibleFaces.IntValue() += m_iDrawnFaces;
    *m_VisibleFacesNoLOD.IntValue() += m_iLOD0Faces;
    m_iLastFlushed = m_iCount;
    m_iCount = 0;
    m_iSingles = 0;
    UnbindTextureUnits(3, false);
}
