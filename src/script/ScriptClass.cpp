/*
 * Implements the per-class record that ties a Java class to its bound methods, known fields and
 * replication sets. Method, handler and ancestry lookups start at the record itself and climb the
 * parent links, while field lookups stay in the record's own list. Building a replication set
 * draws on the rest: it splits a list of names, resolves them through the native-field hook or the
 * script manager, and stores pointers to the resulting field records. Those pointers, like the
 * ones the add and find methods return, rely on records staying where they were made.
 */
#include "script/ScriptClass.h"

#include "script/JavaText.h"
#include "script/NativeTable.h"
#include "script/ScriptImports.h"
#include "script/ScriptManager.h"

const char* JavaFieldSignature(int typeIndex)
{
    static const char* const Signatures[JavaFieldTypeCount] = {
        "C", "B", "I", "F", "J", "S", "Ljava/lang/String;", "LGameObject;", "LVector;", "Z",
    };
    return typeIndex >= 0 && typeIndex < JavaFieldTypeCount ? Signatures[typeIndex] : nullptr;
}

CScriptMethod* CScriptClass::AddMethod(jmethodID methodId, const char* methodName, const char* signature)
{
    // The list is a deque, so appending leaves earlier records in place and pointers to them
    // valid; a vector could move them. The handler id stays 0 until the caller sets it.
    CScriptMethod& method = m_aMethods.emplace_back();
    method.m_pClassMethod = methodId;
    method.m_sName = methodName;
    method.m_sSignature = signature;
    return &method;
}

CScriptMethod* CScriptClass::FindMethodByName(const char* methodName) const
{
    // The nearest class is searched first, so a subclass's record hides a parent's of the same
    // name.
    for (const CScriptClass* record = this; record; record = record->m_pParent)
        for (const CScriptMethod& method : record->m_aMethods)
            if (method.m_sName == methodName)
                return const_cast<CScriptMethod*>(&method);
    return nullptr;
}

CScriptMethod* CScriptClass::FindHandlerById(uint8_t handlerId) const
{
    // Id 0 is the default of a new record, so asking for 0 yields the first record without a
    // handler id.
    for (const CScriptClass* record = this; record; record = record->m_pParent)
        for (const CScriptMethod& method : record->m_aMethods)
            if (method.m_uHandlerId == handlerId)
                return const_cast<CScriptMethod*>(&method);
    return nullptr;
}

CScriptField* CScriptClass::AddField(jfieldID fieldId, const char* fieldName, int32_t typeIndex)
{
    CScriptField& field = m_aFields.emplace_back();
    field.m_pFieldId = fieldId;
    field.m_sName = fieldName;
    field.m_iTypeIndex = typeIndex;
    return &field;
}

CScriptField* CScriptClass::FindField(const char* fieldName) const
{
    for (const CScriptField& field : m_aFields)
        if (field.m_sName == fieldName)
            return const_cast<CScriptField*>(&field);
    return nullptr;
}

bool CScriptClass::IsKindOfClass(const char* name) const
{
    return FindAncestor(name) != nullptr;
}

bool CScriptClass::IsDescendantOf(const CScriptClass* record) const
{
    // Compares record addresses, not names; a null record gives false because the walk ends before
    // comparing null.
    for (const CScriptClass* ancestor = this; ancestor; ancestor = ancestor->m_pParent)
        if (ancestor == record)
            return true;
    return false;
}

const CScriptClass* CScriptClass::FindAncestor(const char* name) const
{
    for (const CScriptClass* ancestor = this; ancestor; ancestor = ancestor->m_pParent)
        if (ancestor->m_sName == name)
            return ancestor;
    return nullptr;
}

int32_t CScriptClass::CreateReplicationSet(std::string_view fieldList, int32_t mode)
{
    const int32_t number = int32_t(m_aReplicationSets.size());
    // The set is held by pointer, so this reference and those handed out earlier survive growth of
    // the vector. The set keeps its number even if no item resolves.
    CReplicationSet& set = *m_aReplicationSets.emplace_back(std::make_unique<CReplicationSet>());
    set.m_iMode = mode;

    // The native fields, tested in this order: "nativePosition" is part of "nativePositionMatrix".
    static constexpr struct
    {
        const char* m_sName;
        int m_iTypeIndex;
    } NativeFields[] = {
        {"nativePositionMatrix", 11}, {"nativePosition", 10}, {"nativeSpeed", 12}, {"nativePhysicsType", 13},
        {"nativeState", 14},          {"nativeFlags", 15},    {"nativeDir", 16},
    };
    // The loop below looks at the first byte cut off: with a two-byte character at bytes 254 and
    // 255, byte 255 is a continuation byte, so the list shrinks to 254 bytes.
    std::string_view list = fieldList.substr(0, MaxReplicationList);
    // Cut at a character boundary: JNI takes no partial character.
    if (list.size() < fieldList.size())
        while (!list.empty() && (uint8_t(fieldList[list.size()]) & 0xC0) == 0x80)
            list.remove_suffix(1);
    CScriptManager* manager = CScriptManager::Instance();
    std::string missing;  // names that found no field, quoted, for the one warning below
    int32_t missingCount = 0;
    size_t start = 0;
    // For "a,,b" start goes 0, 2, 3 and then 5, past the size of 4, which ends the loop; the empty
    // item at 2 is skipped.
    while (start <= list.size())
    {
        size_t end = list.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string item(list.substr(start, end - start));
        start = end + 1;
        if (item.empty())
            continue;

        const CScriptField* field = nullptr;
        bool native = false;
        for (const auto& nativeField : NativeFields)
            if (item.find(nativeField.m_sName) != std::string::npos)
            {
                native = true;
                // Without the hook a native item adds nothing and is not reported as missing,
                // since the name itself was recognised.
                if (ScriptImports().m_pfnGetNativeField)
                    field = ScriptImports().m_pfnGetNativeField(nativeField.m_iTypeIndex);
                break;
            }
        // Names JNI cannot take (a NUL, a character beyond the BMP) name no field either.
        if (!native && manager && IsJniName(item))
            for (int type = JavaFieldChar; type < JavaFieldTypeCount && !field; ++type)
                field = manager->GetFieldId(this, item.c_str(), type);
        if (field)
            set.m_aEntries.push_back(field);
        else if (!native && manager)
        {
            // A misspelt name would leave the client's copy at its first value, without a word.
            missing += (missing.empty() ? "\"" : ", \"") + item + "\"";
            ++missingCount;
        }
    }
    if (missingCount)
        RefuseNativeCall("class %s has %s %s replication can carry: the set goes without %s", m_sName.c_str(),
                         missingCount == 1 ? "no field" : "no fields", missing.c_str(),
                         missingCount == 1 ? "it" : "them");
    return number;
}

CReplicationSet* CScriptClass::GetReplicationSet(int32_t number) const
{
    return number >= 0 && size_t(number) < m_aReplicationSets.size() ? m_aReplicationSets[size_t(number)].get()
                                                                      : nullptr;
}

void CScriptClass::EnsureClientSlots(size_t count)
{
    // Grows only, so existing clients keep their bytes.
    if (m_aClientFlags.size() < count)
        m_aClientFlags.resize(count, 0);
}

void CScriptClass::AddClientSlot()
{
    m_aClientFlags.push_back(0);
}

void CScriptClass::RemoveClientSlot(size_t index)
{
    if (index >= m_aClientFlags.size())
        return;
    // Removing index 1 of four moves byte 3 into position 1, so the former last client must be
    // addressed by the freed index afterwards.
    m_aClientFlags[index] = m_aClientFlags.back();
    m_aClientFlags.pop_back();
}
