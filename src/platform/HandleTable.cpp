/*
 * Hands out and withdraws slots of the handle table. Add reuses the slot freed longest ago, or
 * grows the vector when none is free; Remove moves the slot's generation on and queues it at the
 * back.
 */
#include "platform/HandleTable.h"

namespace
{
constexpr uint32_t SlotMask = CHandleTable::MaxSlots - 1;
constexpr uint16_t MaxGeneration = (1u << CHandleTable::GenerationBits) - 1;

// The slot fills the low 20 bits and the generation the 11 above, so the sign bit stays clear:
// slot 5 at generation 2 gives 2 * 1048576 + 5 = 2097157.
int32_t MakeHandle(uint32_t slot, uint16_t generation)
{
    return int32_t(slot | (uint32_t(generation) << CHandleTable::SlotBits));
}
} // namespace

int32_t CHandleTable::Add(void* thing, uint8_t kind)
{
    if (!thing)
        return 0;
    uint32_t slot;
    if (!m_aFreeSlots.empty())
    {
        slot = m_aFreeSlots.front();
        m_aFreeSlots.pop_front();
    }
    else
    {
        if (m_aSlots.size() >= MaxSlots)
            return 0;
        slot = uint32_t(m_aSlots.size());
        m_aSlots.emplace_back();
    }
    SSlot& entry = m_aSlots[slot];
    entry.m_pThing = thing;
    entry.m_uKind = kind;
    ++m_uLive;
    return MakeHandle(slot, entry.m_uGeneration);
}

bool CHandleTable::Remove(int32_t handle)
{
    if (!Find(handle))
        return false;
    uint32_t slot = uint32_t(handle) & SlotMask;
    SSlot& entry = m_aSlots[slot];
    entry.m_pThing = nullptr;
    entry.m_uKind = 0;
    // Generation 0 is never handed out, so that no handle of slot 0 is ever 0.
    entry.m_uGeneration = entry.m_uGeneration == MaxGeneration ? 1 : uint16_t(entry.m_uGeneration + 1);
    m_aFreeSlots.push_back(slot);
    --m_uLive;
    return true;
}

CHandleTable& EngineHandles()
{
    static CHandleTable table;
    return table;
}
