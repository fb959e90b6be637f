#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class CScriptClass;

// Objects a client had, or heard deleted, and has not now: the packet of the delete, the class
// when known (its field updates can then be read over), and whether Java deleted it here. The
// newest MaxGone are kept, oldest first, one entry an id. A level's delete remembers each object
// it deletes, so remembering one, and looking one up, costs the same however many are kept.
class CGoneObjects
{
public:
    struct SGone
    {
        int32_t m_iObjectId = 0;
        int32_t m_iPacket = 0;
        const CScriptClass* m_pClass = nullptr;
        bool m_bHere = false;
    };
    static constexpr size_t MaxGone = 256;

    // Null when the id is not kept; valid until the next change.
    SGone* Find(int32_t iObjectId);
    // Kept as the newest, in the place of any entry of its id; the oldest goes when MaxGone are
    // kept.
    void Remember(const SGone& gone);
    void Forget(int32_t iObjectId);
    void Clear();
    size_t Size() const { return m_uCount; }
    // Oldest first.
    const SGone& operator[](size_t index) const { return m_aGone[Slot(index)]; }

private:
    size_t Slot(size_t index) const { return (m_uFirst + index) % MaxGone; }
    // Most ids looked up are not kept: a count of the ids kept under each hash tells so without a
    // search.
    static constexpr size_t HashBits = 11;
    static size_t Hash(int32_t iObjectId) { return (uint32_t(iObjectId) * 2654435761u) >> (32 - HashBits); }
    // The place (from the oldest) of the id's entry, or Size().
    size_t IndexOf(int32_t iObjectId) const;

    std::array<SGone, MaxGone> m_aGone;
    size_t m_uFirst = 0;  // the slot of the oldest
    size_t m_uCount = 0;
    std::array<uint16_t, size_t(1) << HashBits> m_aHashCounts = {};
};
