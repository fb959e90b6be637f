#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Engine addresses never cross into Java: every int that Java holds for an engine thing (objects,
// sounds, textures, keyword nodes, class and method records) is a handle from this table.
//
// A handle is a slot index plus the slot's generation, and is never 0. Removing a thing bumps
// its slot's generation, so an old handle resolves to null even after the slot is reused. Each
// entry also carries a kind chosen by its owner, so a handle of one kind never resolves as
// another. Freed slots are reused oldest first, to keep a stale handle stale for long.
class CHandleTable
{
public:
    static constexpr int SlotBits = 20;
    static constexpr int GenerationBits = 11;
    static constexpr uint32_t MaxSlots = 1u << SlotBits;

    // 0 when the table is full or thing is null.
    int32_t Add(void* thing, uint8_t kind);
    // The thing, or null for 0, a removed handle or a handle of another kind. Kind 0 matches
    // every kind.
    void* Get(int32_t handle, uint8_t kind) const
    {
        const SSlot* entry = Find(handle);
        return entry && (kind == 0 || entry->m_uKind == kind) ? entry->m_pThing : nullptr;
    }
    template <class T> T* GetAs(int32_t handle, uint8_t kind) const { return static_cast<T*>(Get(handle, kind)); }
    // false when the handle was not live.
    bool Remove(int32_t handle);

    size_t LiveCount() const { return m_uLive; }

private:
    struct SSlot
    {
        void* m_pThing = nullptr;
        uint16_t m_uGeneration = 1;
        uint8_t m_uKind = 0;
    };

    // Every native looks its object up here: inline.
    const SSlot* Find(int32_t handle) const
    {
        const uint32_t bits = uint32_t(handle);
        const uint32_t slot = bits & (MaxSlots - 1);
        if (handle <= 0 || slot >= m_aSlots.size())
            return nullptr;
        const SSlot& entry = m_aSlots[slot];
        return entry.m_pThing && entry.m_uGeneration == (bits >> SlotBits) ? &entry : nullptr;
    }

    std::vector<SSlot> m_aSlots;
    std::deque<uint32_t> m_aFreeSlots;
    size_t m_uLive = 0;
};

// Kinds of the things Java names by handle: one list, so that no two owners pick the same.
enum EHandleKind : uint8_t
{
    HandleKindAny = 0,       // matches every kind in Get
    HandleKindGameObject = 1,  // CGSObject, the ThisID of a Java peer
    HandleKindSound = 2,       // CSoundEffect attached to a control object
    HandleKindView = 3,        // CView of a level
    HandleKindClass = 4,       // CScriptClass, the class ids of GameObject.GetClassID
    HandleKindCallMethod = 5,  // a call-method registration of a level (GameObject.RegisterCallMethod)
    HandleKindHandler = 6,     // CScriptMethod of a class record (GameObject.GetHandlerID)
    HandleKindKeyword = 7,     // a statement of a parsed script (ParseKeyword.nID)
    HandleKindPortalLink = 8,  // CPortalLink of a mesh object (MeshObject.FindPortalForDoor)
    HandleKindTexture = 9,     // CTextureEntry of the texture manager (Sprite.AddTexture)
};

// The one table of the process.
CHandleTable& EngineHandles();
