#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEngineObject;

// What an editing host keeps in an object's slots: its own kinds, deleted with the record.
class CEditorSlot
{
public:
    virtual ~CEditorSlot() = default;
};

// The editor record every engine object carries while the engine runs inside an editing host
// (host mode): slots for the host's own data, the Java class name as stored (saved back in chunk
// 23 whatever class the engine worked with), the chunks of the object's file that the host did
// not know (written back unchanged after the object's own data), and the selection flag and two
// values of the world editor. Outside host mode no object has one.
class CEditorObjectData
{
public:
    static constexpr size_t InitialSlots = 20;

    // 20 empty slots, class "GameObject", not selected, value 0, flag on.
    CEditorObjectData();
    virtual ~CEditorObjectData();
    CEditorObjectData(const CEditorObjectData&) = delete;
    CEditorObjectData& operator=(const CEditorObjectData&) = delete;

    // The record owns the slot's data; a slot beyond the end grows the slots with empty ones.
    void SetSlot(size_t index, CEditorSlot* data);
    // -> the slot's data, null for an empty slot or one out of range.
    CEditorSlot* GetSlot(size_t index) const;
    size_t GetSlotCount() const { return m_apSlots.size(); }

    // A new, empty raw chunk at the end of the list: the whole chunk (header and payload) goes
    // into its bytes.
    std::vector<uint8_t>& AddRawChunk();
    const std::vector<std::vector<uint8_t>>& GetRawChunks() const { return m_aaRawChunks; }

    CEngineObject* GetOwner() const { return m_pOwner; }
    void SetOwner(CEngineObject* owner) { m_pOwner = owner; }
    const std::string& GetClassName() const { return m_sClassName; }
    void SetClassName(std::string name) { m_sClassName = std::move(name); }
    bool IsSelected() const { return m_bSelected; }
    void SetSelected(bool selected) { m_bSelected = selected; }
    int32_t GetEditorValue() const { return m_iEditorValue; }
    void SetEditorValue(int32_t value) { m_iEditorValue = value; }
    bool GetEditorFlag() const { return m_bEditorFlag; }
    void SetEditorFlag(bool flag) { m_bEditorFlag = flag; }

private:
    std::vector<std::unique_ptr<CEditorSlot>> m_apSlots;
    CEngineObject* m_pOwner = nullptr;
    std::string m_sClassName = "GameObject";
    std::vector<std::vector<uint8_t>> m_aaRawChunks;
    bool m_bSelected = false;
    int32_t m_iEditorValue = 0;
    bool m_bEditorFlag = true;
};
