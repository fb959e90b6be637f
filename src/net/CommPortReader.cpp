#include "net/CommPortReader.h"

#include "platform/NetSocket.h"

void CCommPortReader::Start(uint32_t uNow, int32_t iExpectedId, bool bIdDeadline)
{
    m_eState = StateWaitingId;
    m_iExpectedId = iExpectedId;
    m_bIdDeadline = bIdDeadline;
    m_uPhaseStart = uNow;
    m_iReceived = 0;
}

int32_t CCommPortReader::GetClientId() const { return ReadS32LE(m_aBytes + 4); }

CCommPortReader::EState CCommPortReader::Advance(CNetSocket& socket, uint32_t uNow)
{
    if (m_eState == StateWaitingId)
    {
        const int32_t readable = socket.IsReadable();
        if (readable < 0)
            return m_eState = StateCheckFailed;
        if (readable == 0)
        {
            if (m_bIdDeadline && uint32_t(uNow - m_uPhaseStart) > WaitMs)
                m_eState = StateIdFailed;
            return m_eState;
        }
        if (socket.Recv(m_aBytes, 1) != 1)
            return m_eState = StateIdFailed;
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
            return m_eState = StateRestFailed;
        if (readable > 0)
        {
            const int32_t got = socket.Recv(m_aBytes + m_iReceived, NetWire::RegistrationSize - m_iReceived);
            if (got <= 0)
                return m_eState = StateRestFailed;
            m_iReceived += got;
            if (m_iReceived == NetWire::RegistrationSize)
                return m_eState = StateDone;
        }
        if (uint32_t(uNow - m_uPhaseStart) > WaitMs)
            m_eState = StateRestFailed;
    }
    return m_eState;
}
