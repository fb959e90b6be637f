#include "net/Net.h"

#include "core/EngineGlobals.h"

namespace
{
// The object model finds the records of replication sets through this while the table exists.
const CScriptField* NativeFieldOfEngine(int typeIndex)
{
    CNativeFieldTable* table = EngineManager(&CEngineGlobals::m_NativeFieldTable);
    const int index = typeIndex - CNativeFieldTable::FirstTypeIndex;
    return table && index >= 0 && index < CNativeFieldTable::FieldCount ? &table->GetField(index) : nullptr;
}
}  // namespace

CNativeFieldTable::CNativeFieldTable()
{
    static constexpr const char* Names[FieldCount] = {"nativePosition", "nativePositionMatrix", "nativeSpeed",
                                                      "nativePhysicsType", "nativeState", "nativeFlags",
                                                      "nativeDir"};
    for (int i = 0; i < FieldCount; ++i)
    {
        m_aFields[size_t(i)].m_sName = Names[i];
        m_aFields[size_t(i)].m_iTypeIndex = FirstTypeIndex + i;
    }
    ScriptImports().m_pfnGetNativeField = &NativeFieldOfEngine;
}

CNativeFieldTable::~CNativeFieldTable()
{
    ScriptImports().m_pfnGetNativeField = nullptr;
}
