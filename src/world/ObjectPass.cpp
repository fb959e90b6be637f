#include "world/ObjectPass.h"

#include "render/Render.h"
#include "world/ControlObject.h"
#include "world/ModelObject.h"

#include <algorithm>

namespace
{
CObjectPassPreparer::ESharing g_Sharing = CObjectPassPreparer::ESharing::Auto;
}  // namespace

void CPassPrefetch::Step()
{
    if (m_iPosition + ObjectAhead < m_iCount)
        m_pObjects[m_iPosition + ObjectAhead]->PrefetchForPass();
    const CModelObject* part = nullptr;
    if (m_iPosition + PartAhead < m_iCount)
    {
        const CControlObject* object = m_pObjects[m_iPosition + PartAhead];
        // An object on its way out may have let its model go: the pass skips it, and so does this.
        if (!object->IsDestroying() && object->IsKindOf(EngineTypeMeshObject))
        {
            part = static_cast<const CModelObject*>(object);
            part->PrefetchModelPart();
        }
    }
    m_apParts[Slot(PartAhead)] = part;
    const CModelObject* owner = m_apParts[Slot(ModelAhead)];
    const CMeshModel* model = owner ? owner->GetMeshModel() : nullptr;
    m_apModels[Slot(ModelAhead)] = model;
    if (model)
        PrefetchMeshModel(*model, 0);
    for (int stage = 1; stage <= 2; ++stage)
        if (const CMeshModel* ahead = m_apModels[Slot(ModelAhead - 2 * stage)])
            PrefetchMeshModel(*ahead, stage);
    ++m_iPosition;
}

CObjectPassPreparer::CObjectPassPreparer() : m_bMayShare(CHelperThread::WorthStarting()) {}
CObjectPassPreparer::~CObjectPassPreparer() = default;

SPreparedObject CObjectPassPreparer::Prepare(CControlObject* pObject, const SQueuePass& pass, bool bBlobShadows,
                                             int record)
{
    SPreparedObject result;
    if (pObject->IsDestroying())
    {
        result.m_eResult = EPreparedModel::Culled;
        return result;
    }
    const uint32_t flags = pObject->GetFlags();
    // Objects drawn on top wait for the overlay: the pass lists them.
    if ((flags & CControlObject::FlagOnTop) || !pObject->IsKindOf(EngineTypeMeshObject))
        return result;
    result.m_bCaster = bBlobShadows && (flags & CControlObject::FlagShadowCaster);
    auto* object = static_cast<CModelObject*>(pObject);
    result.m_eResult = object->PrepareForPass(pass, record, result.m_iKey);
    if (result.m_eResult == EPreparedModel::Prepared)
        result.m_pModel = object->GetMeshModel();
    return result;
}

const SPreparedObject* CObjectPassPreparer::PrepareAll(CControlObject* const* pObjects, size_t count,
                                                       const SQueuePass& pass, bool bBlobShadows, int firstRecord)
{
    if (m_aResults.size() < count)
        m_aResults.resize(count);
    m_pObjects = pObjects;
    m_iCount = count;
    m_Pass = pass;
    m_bBlobShadows = bBlobShadows;
    m_iFirstRecord = firstRecord;
    m_iNextChunk.store(0, std::memory_order_relaxed);
    const bool shared = count >= SharedMinimum && g_Sharing != ESharing::Never &&
                        (m_bMayShare || g_Sharing == ESharing::HelperOnly);
    if (shared)
    {
        if (!m_pHelper)
            m_pHelper = std::make_unique<CHelperThread>();
        m_pHelper->Start(PrepareChunks, this);
    }
    if (!shared || g_Sharing != ESharing::HelperOnly)
        PrepareChunks(this);
    if (shared)
        m_pHelper->Wait();
    return m_aResults.data();
}

void CObjectPassPreparer::SetSharing(ESharing sharing)
{
    g_Sharing = sharing;
}

void CObjectPassPreparer::PrepareChunks(void* pPreparer)
{
    auto& preparer = *static_cast<CObjectPassPreparer*>(pPreparer);
    const size_t chunks = (preparer.m_iCount + ChunkObjects - 1) / ChunkObjects;
    for (size_t chunk = preparer.m_iNextChunk.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
         chunk = preparer.m_iNextChunk.fetch_add(1, std::memory_order_relaxed))
    {
        const size_t first = chunk * ChunkObjects;
        const size_t count = std::min(ChunkObjects, preparer.m_iCount - first);
        CControlObject* const* objects = preparer.m_pObjects + first;
        CPassPrefetch prefetch(objects, count);
        for (size_t i = 0; i < count; ++i)
        {
            prefetch.Step();
            preparer.m_aResults[first + i] = Prepare(objects[i], preparer.m_Pass, preparer.m_bBlobShadows,
                                                     preparer.m_iFirstRecord + int(first + i));
        }
    }
}
