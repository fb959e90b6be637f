/*
 * Prepares the objects of a pass (cull result, draw record, sort key) before the caller queues
 * them. PrepareAll sorts the objects by address and stores the pass in members; PrepareChunks, run
 * on this thread, the helper or both, then takes chunks from an atomic counter until none are
 * left. Each object carries its place in the pass through the sort, so results and records land in
 * the caller's order. Within a chunk CPassPrefetch runs a few objects ahead of Prepare.
 */
#include "world/ObjectPass.h"

#include "render/Render.h"
#include "world/ControlObject.h"
#include "world/ModelObject.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace
{
// Shared by all preparers and not atomic: PrepareAll reads it on the calling thread, so change it
// on that thread, between passes.
CObjectPassPreparer::ESharing g_Sharing = CObjectPassPreparer::ESharing::Auto;
}  // namespace

// At position p this touches objects p + 10, p + 8, p + 6, p + 4 and p + 2, one stage each, so an
// object moves on a stage every two steps. What is stored for p + 8 is read two steps later as p +
// 6, well before its slot comes round again after 16 steps. The first objects of a run miss the
// earlier stages, which costs only time.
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
    // Stored even when null; otherwise the slot would still name the object from 16 places back.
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
    // Set before the model is prepared, so an object that PrepareForPass culls can still be a
    // caster.
    result.m_bCaster = bBlobShadows && (flags & CControlObject::FlagShadowCaster);
    auto* object = static_cast<CModelObject*>(pObject);
    result.m_eResult = object->PrepareForPass(pass, record, result.m_iKey);
    if (result.m_eResult == EPreparedModel::Prepared)
        result.m_pModel = object->GetMeshModel();
    return result;
}

void CObjectPassPreparer::SortByAddress(CControlObject* const* pObjects, size_t count)
{
    // The buffers only grow, so a pass no larger than an earlier one allocates nothing here.
    for (int half = 0; half < 2; ++half)
        if (m_apSorted[half].size() < count)
        {
            m_apSorted[half].resize(count);
            m_aiPlaces[half].resize(count);
        }
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto address = reinterpret_cast<uintptr_t>(pObjects[i]);
        low = std::min(low, address);
        high = std::max(high, address);
    }
    // A radix sort. No two objects share a 64-byte line: the low bits say nothing of the order.
    // Digits of 12 bits sort a heap of a quarter of a gigabyte in two passes, and their counts
    // fit the processor's first cache.
    constexpr int LineBits = 6;
    constexpr int DigitBits = 12;
    constexpr size_t Digits = size_t(1) << DigitBits;
    constexpr int MaxPasses = (64 - LineBits + DigitBits - 1) / DigitBits;
    // The digits needed for the address span: 256 MB is 2^22 lines, a bit width of 23, so (23 +
    // 11) / 12 = 2 passes. The count is tested first because an empty list leaves low above high.
    const int passes = count < 2 ? 0 : (std::bit_width((high - low) >> LineBits) + DigitBits - 1) / DigitBits;
    auto digit = [low](const CControlObject* object, int pass) {
        return ((reinterpret_cast<uintptr_t>(object) - low) >> (LineBits + pass * DigitBits)) & (Digits - 1);
    };
    if (passes == 0)
    {
        for (size_t i = 0; i < count; ++i)
        {
            m_apSorted[0][i] = pObjects[i];
            m_aiPlaces[0][i] = uint32_t(i);
        }
        m_pObjects = m_apSorted[0].data();
        m_pPlaces = m_aiPlaces[0].data();
        return;
    }
    // Every pass's counts from one read; the first pass takes the objects where they are, the
    // others go from one half into the other.
    uint32_t counts[MaxPasses][Digits];
    std::fill_n(&counts[0][0], size_t(passes) * Digits, 0u);
    for (size_t i = 0; i < count; ++i)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[pass][digit(pObjects[i], pass)];
    for (int pass = 0; pass < passes; ++pass)
    {
        // Turns the counts into starting places: 3, 0, 2 become 0, 3, 3.
        uint32_t position = 0;
        for (uint32_t& c : counts[pass])
            position += std::exchange(c, position);
        CControlObject** toObjects = m_apSorted[pass % 2].data();
        uint32_t* toPlaces = m_aiPlaces[pass % 2].data();
        // Objects with equal digits must keep their order, or a pass would undo what the lower
        // digits sorted; reading forward and advancing the starting place ensures that.
        if (pass == 0)
            for (size_t i = 0; i < count; ++i)
            {
                const uint32_t at = counts[0][digit(pObjects[i], 0)]++;
                toObjects[at] = pObjects[i];
                toPlaces[at] = uint32_t(i);
            }
        else
        {
            CControlObject* const* fromObjects = m_apSorted[(pass + 1) % 2].data();
            const uint32_t* fromPlaces = m_aiPlaces[(pass + 1) % 2].data();
            for (size_t i = 0; i < count; ++i)
            {
                const uint32_t at = counts[pass][digit(fromObjects[i], pass)]++;
                toObjects[at] = fromObjects[i];
                toPlaces[at] = fromPlaces[i];
            }
        }
    }
    // Pass k writes half k % 2, so two passes end in half 1 and three in half 0.
    m_pObjects = m_apSorted[(passes - 1) % 2].data();
    m_pPlaces = m_aiPlaces[(passes - 1) % 2].data();
}

const SPreparedObject* CObjectPassPreparer::PrepareAll(CControlObject* const* pObjects, size_t count,
                                                       const SQueuePass& pass, bool bBlobShadows, int firstRecord)
{
    if (m_aResults.size() < count)
        m_aResults.resize(count);
    SortByAddress(pObjects, count);
    // PrepareChunks reads all of this from the members, so it must be set before the helper
    // starts.
    m_iCount = count;
    m_Pass = pass;
    m_bBlobShadows = bBlobShadows;
    m_iFirstRecord = firstRecord;
    m_iNextChunk.store(0, std::memory_order_relaxed);
    // HelperOnly shares even where the processor check said no; Auto obeys the check.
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
    // This thread can run out of chunks while the helper is still writing results.
    if (shared)
        m_pHelper->Wait();
    return m_aResults.data();
}

void CObjectPassPreparer::SetSharing(ESharing sharing)
{
    g_Sharing = sharing;
}

// Each fetch_add hands out a different chunk, and a thread stops at its first number past the end.
// 1300 objects make (1300 + 511) / 512 = 3 chunks, of 512, 512 and 276.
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
        const uint32_t* places = preparer.m_pPlaces + first;
        CPassPrefetch prefetch(objects, count);
        for (size_t i = 0; i < count; ++i)
        {
            prefetch.Step();
            // Each place occurs once in the pass, so two threads never write the same result or
            // record and no lock is needed.
            preparer.m_aResults[places[i]] = Prepare(objects[i], preparer.m_Pass, preparer.m_bBlobShadows,
                                                     preparer.m_iFirstRecord + int(places[i]));
        }
    }
}
