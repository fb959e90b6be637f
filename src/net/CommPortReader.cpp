/*
 * Collects a registration piecemeal as a small state machine: Start arms it, and the caller then
 * repeats Advance with the current time until a final state comes back. The id byte is read alone
 * first, which starts a second time limit for the remaining bytes. Failures go through Fail, which
 * sets state and reason together.
 */
#include "net/CommPortReader.h"

#include "platform/NetSocket.h"

static_assert(CCommPortReader::WaitMs == 2000, "the reasons say 2000 ms");

void CCommPortReader::Start(uint32_t uNow, int32_t iExpectedId, bool bIdDeadline)
{
    m_eState = StateWaitingId;
    m_iExpectedId = iExpectedId;
    m_bIdDeadline = bIdDeadline;
    m_uPhaseStart = uNow;
    m_iReceived = 0;
    m_sWhy = nullptr;
}

CCommPortReader::EState CCommPortReader::Fail(EState eState, const char* sWhy)
{
    m_sWhy = sWhy;
    return m_eState = eState;
}

// Meaningful only once StateDone is reached: Start does not clear the buffer, so bytes of an
// earlier read can still be there.
int32_t CCommPortReader::GetClientId() const { return ReadS32LE(m_aBytes + 4); }

CCommPortReader::EState CCommPortReader::Advance(CNetSocket& socket, uint32_t uNow)
{
    if (m_eState == StateWaitingId)
    {
        const int32_t readable = socket.IsReadable();
        if (readable < 0)
            return Fail(StateCheckFailed, "the readiness test failed");
        if (readable == 0)
        {
            // Unsigned subtraction keeps the age right when the clock wraps: start 0xFFFFFF00 and
            // now 0x100 give 512.
            if (m_bIdDeadline && uint32_t(uNow - m_uPhaseStart) > WaitMs)
                return Fail(StateIdFailed, "no id byte came within 2000 ms");
            return m_eState;
        }
        const int32_t got = socket.Recv(m_aBytes, 1);
        if (got != 1)
            return Fail(StateIdFailed, got == 0 ? "the peer closed the connection before its id byte"
                                                : "the receive of the id byte failed");
        m_iReceived = 1;
        if (m_aBytes[0] != m_iExpectedId)
            return m_eState = StateOtherId;
        m_eState = StateWaitingRest;
        m_uPhaseStart = uNow;
    }
    if (m_eState == StateWaitingRest)
    {
        const int32_t readable = socket.IsReadable();
        if (readable < 0)
            return Fail(StateRestFailed, "the readiness test failed");
        if (readable > 0)
        {
            // Asks only for the missing bytes, so whatever follows the registration stays in the
            // socket.
            const int32_t got = socket.Recv(m_aBytes + m_iReceived, NetWire::RegistrationSize - m_iReceived);
            if (got <= 0)
                return Fail(StateRestFailed, got == 0 ? "the peer closed the connection" : "the receive failed");
            m_iReceived += got;
            if (m_iReceived == NetWire::RegistrationSize)
                return m_eState = StateDone;
        }
        // Checked after the receive, so a last piece that is already there still completes the
        // read; a partial piece does not extend the limit.
        if (uint32_t(uNow - m_uPhaseStart) > WaitMs)
            return Fail(StateRestFailed, "the rest did not come within 2000 ms");
    }
    return m_eState;
}
