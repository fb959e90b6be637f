// libFuzzer target: replication messages as a peer sends them. Byte 0 picks the side that parses
// the rest: bit 0 set, a server (bit 1 picks which of its two clients sent it); clear, a client.
// Each input gets fresh managers and objects (tests/net/ReplicationHarness.h).
#include "FuzzSupport.h"

#include "../net/ReplicationHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    BeginFuzzInput();
    ReplicationHarness::CHarnessHost::Get();
    const bool server = (data[0] & 1) != 0;
    ReplicationHarness::CHarnessSide side(server);
    const size_t connection = server ? size_t((data[0] >> 1) & 1) : 0;
    side.m_pManager->CheckIncomingData(data + 1, int32_t(size - 1), connection, 1);
    return 0;
}
