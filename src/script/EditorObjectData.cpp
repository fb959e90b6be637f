/*
 * Holds the editor record's slots and raw chunks; growing the slots moves the pointers, not the
 * data they own.
 */
#include "script/EditorObjectData.h"

CEditorObjectData::CEditorObjectData() : m_apSlots(InitialSlots)
{
}

CEditorObjectData::~CEditorObjectData() = default;

void CEditorObjectData::SetSlot(size_t index, CEditorSlot* data)
{
    if (index >= m_apSlots.size())
        m_apSlots.resize(index + 1);
    // Resetting to the pointer already held would delete data still in use.
    if (m_apSlots[index].get() != data)
        m_apSlots[index].reset(data);
}

CEditorSlot* CEditorObjectData::GetSlot(size_t index) const
{
    return index < m_apSlots.size() ? m_apSlots[index].get() : nullptr;
}

std::vector<uint8_t>& CEditorObjectData::AddRawChunk()
{
    return m_aaRawChunks.emplace_back();
}
