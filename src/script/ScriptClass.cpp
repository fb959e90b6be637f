#include "script/ScriptClass.h"

const char* JavaFieldSignature(int typeIndex)
{
    static const char* const Signatures[JavaFieldTypeCount] = {
        "C", "B", "I", "F", "J", "S", "Ljava/lang/String;", "LGameObject;", "LVector;", "Z",
    };
    return typeIndex >= 0 && typeIndex < JavaFieldTypeCount ? Signatures[typeIndex] : nullptr;
}

CScriptMethod* CScriptClass::AddMethod(jmethodID methodId, const char* methodName, const char* signature)
{
    CScriptMethod& method = m_aMethods.emplace_back();
    method.m_pClassMethod = methodId;
    method.m_sName = methodName;
    method.m_sSignature = signature;
    return &method;
}

CScriptMethod* CScriptClass::FindMethodByName(const char* methodName) const
{
    for (const CScriptClass* record = this; record; record = record->m_pParent)
        for (const CScriptMethod& method : record->m_aMethods)
            if (method.m_sName == methodName)
                return const_cast<CScriptMethod*>(&method);
    return nullptr;
}

CScriptMethod* CScriptClass::FindHandlerById(uint8_t handlerId) const
{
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
