#include "net/Net.h"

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
}
