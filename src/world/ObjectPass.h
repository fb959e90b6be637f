#pragma once

#include "core/HelperThread.h"
#include "render/Render.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CControlObject;
class CModelObject;

// Objects, their mesh objects' parts and their models lie all over the heap: an object pass
// fetches what it will read of the objects a few places ahead while it draws this one, in
// stages, each reading only what an earlier stage brought in: the object, its model pointer,
// the model's record, what that points at, and what those point at.
class CPassPrefetch
{
public:
    CPassPrefetch(CControlObject* const* pObjects, size_t count) : m_pObjects(pObjects), m_iCount(count) {}

    // Before the pass draws its next object.
    void Step();

private:
    static constexpr size_t ObjectAhead = 10;
    static constexpr size_t PartAhead = 8;
    static constexpr size_t ModelAhead = 6;
    static constexpr size_t Ring = 16;

    size_t Slot(size_t ahead) const { return (m_iPosition + ahead) % Ring; }

    CControlObject* const* m_pObjects;
    size_t m_iCount;
    const CModelObject* m_apParts[Ring] = {};
    const CMeshModel* m_apModels[Ring] = {};
    size_t m_iPosition = 0;
};

// What the object pass found of one object before queueing it.
struct SPreparedObject
{
    CMeshModel* m_pModel = nullptr;  // Prepared: the model to queue, under m_iKey
    int32_t m_iKey = 0;
    EPreparedModel m_eResult = EPreparedModel::DrawsItself;
    bool m_bCaster = false;  // a blob shadow caster, listed after its model is queued
};

// The first half of the object pass over mesh objects, the part that reads them one by one all
// over the heap: culling, and the draw records of models of one static batch, each written to
// the object's own set-aside record, while nothing is queued. It walks the objects in the order
// they lie in memory, not in the pass's: an object, its model and what those point at were made
// one after another, mostly in another order than the grid's cells give them, and walked forward
// they are fetched ahead by the processor itself instead of jumped to. Past a few thousand
// objects it is shared with a helper thread, chunk by chunk. The pass then queues what was
// prepared in its own order, on its own thread, as it would have queued them one by one: which
// of two objects in one place shows never depends on where they landed in memory.
class CObjectPassPreparer
{
public:
    // Objects a pass must have for the helper to take part.
    static constexpr size_t SharedMinimum = 2048;

    CObjectPassPreparer();
    ~CObjectPassPreparer();

    // One object, through CModelObject::PrepareForPass into set-aside record `record`:
    // DrawsItself for objects on top and objects other than mesh objects, Culled and no caster
    // for one being destroyed. Touches nothing another object's preparing does.
    static SPreparedObject Prepare(CControlObject* pObject, const SQueuePass& pass, bool bBlobShadows, int record);

    // Prepares count objects (object i into record firstRecord + i) on this thread and, from
    // SharedMinimum objects on, a helper, in the order the objects lie in memory; the results,
    // valid until the next call, in the order given (result i is object i's).
    const SPreparedObject* PrepareAll(CControlObject* const* pObjects, size_t count, const SQueuePass& pass,
                                      bool bBlobShadows, int firstRecord);

    // Test seam: who prepares a pass of SharedMinimum objects or more: this thread and a helper
    // when the process may use two processors (Auto, the default), the helper alone, while
    // this thread waits, or this thread alone.
    enum class ESharing : uint8_t
    {
        Auto,
        HelperOnly,
        Never
    };
    static void SetSharing(ESharing sharing);

private:
    // The pass's objects in the order they lie in memory, each with its place in the pass.
    void SortByAddress(CControlObject* const* pObjects, size_t count);
    static void PrepareChunks(void* pPreparer);

    static constexpr size_t ChunkObjects = 512;

    bool m_bMayShare;  // the process could use two processors when the preparer was made
    std::unique_ptr<CHelperThread> m_pHelper;  // made at the first pass that shares
    std::vector<SPreparedObject> m_aResults;
    // The address sort's two halves: objects and their places in the pass.
    std::vector<CControlObject*> m_apSorted[2];
    std::vector<uint32_t> m_aiPlaces[2];
    // The pass being prepared, in address order.
    CControlObject* const* m_pObjects = nullptr;
    const uint32_t* m_pPlaces = nullptr;
    size_t m_iCount = 0;
    SQueuePass m_Pass;
    bool m_bBlobShadows = false;
    int m_iFirstRecord = 0;
    std::atomic<size_t> m_iNextChunk {0};
};
