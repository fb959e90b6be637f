#pragma once

#include "net/NetPacket.h"

#include <cstdint>

class CNetSocket;

// Reads one registration (int32 id, int32 client id) from a TCP socket without ever blocking:
// each call takes what has arrived. The id byte must come within 2000 ms (when a deadline is
// asked for) and the seven bytes after it within 2000 ms of the id, so that a peer that sends
// half a registration cannot hold the worker thread.
class CCommPortReader
{
public:
    static constexpr uint32_t WaitMs = 2000;

    enum EState
    {
        StateWaitingId,
        StateWaitingRest,  // the expected id byte arrived
        StateDone,         // all eight bytes are in
        StateOtherId,      // an id byte other than the expected one arrived (ignored by callers)
        StateCheckFailed,  // the readiness test failed
        StateIdFailed,     // no id byte in time, or the peer closed or failed first
        StateRestFailed,   // the seven bytes after the id did not come in time
    };

    // Starts over, waiting for iExpectedId; bIdDeadline: the id byte must come within WaitMs.
    void Start(uint32_t uNow, int32_t iExpectedId, bool bIdDeadline);
    EState Advance(CNetSocket& socket, uint32_t uNow);
    EState GetState() const { return m_eState; }
    int32_t GetId() const { return m_aBytes[0]; }
    // Bytes 4 to 7: the client id.
    int32_t GetClientId() const;
    int32_t GetReceived() const { return m_iReceived; }
    // Why the read failed (StateIdFailed, StateRestFailed, StateCheckFailed); null otherwise.
    const char* GetWhy() const { return m_sWhy; }

private:
    EState Fail(EState eState, const char* sWhy);

    EState m_eState = StateWaitingId;
    int32_t m_iExpectedId = 0;
    bool m_bIdDeadline = true;
    uint32_t m_uPhaseStart = 0;
    int32_t m_iReceived = 0;
    const char* m_sWhy = nullptr;
    uint8_t m_aBytes[NetWire::RegistrationSize] = {};
};
