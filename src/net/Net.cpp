#include "net/Net.h"

#include "core/EngineGlobals.h"
#include "net/NetClock.h"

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

void NetPublishGameTime() { CNetClock::Engine().SyncMainThread(); }

void NetEndFrame()
{
    // A level's manager takes dropped links in at the start of its update; without one (no level
    // yet, or none any more) they would pile up here, as many as a flood of strangers brings.
    // Each is looked up again after its intake: Java told of a link's end may replace it.
    if (CNetServer* server = CNetServer::Instance(); server && !server->GetReplicationManager())
        server->HandleDroppedClients();
    if (CNetServer* server = CNetServer::Instance())
        server->SendQueued();
    if (CNetClient* client = CNetClient::Instance(); client && !client->GetReplicationManager())
        client->HandleDroppedServer();
    if (CNetClient* client = CNetClient::Instance())
        client->SendQueued();
}

uint32_t NetByteBudget(float fFrameSeconds)
{
    // 2^32 bytes a second: any frame shorter than a second is unlimited in practice.
    if (!(fFrameSeconds > 0.0f))
        return 0;
    const double budget = double(fFrameSeconds) * 4294967296.0;
    return budget >= 4294967295.0 ? UINT32_MAX : uint32_t(budget);
}
