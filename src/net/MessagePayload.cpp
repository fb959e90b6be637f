#include "net/MessagePayload.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

void CMessagePayload::BeginWriting()
{
    m_iLength = 0;
    m_iPosition = 0;
    m_eMode = ModeSending;
}

void CMessagePayload::PackInt(int32_t value)
{
    if (!Fits(4))
        return;
    WriteU32LE(m_aData.data() + m_iLength, uint32_t(value));
    m_iLength += 4;
}

void CMessagePayload::PackFloat(float value)
{
    if (!Fits(4))
        return;
    WriteF32LE(m_aData.data() + m_iLength, value);
    m_iLength += 4;
}

void CMessagePayload::PackString(std::string_view bytes)
{
    if (bytes.size() > size_t(ReplicationWire::MaxMessagePayload) || !Fits(1 + int32_t(bytes.size())))
        return;
    m_aData[size_t(m_iLength)] = uint8_t(bytes.size());
    std::memcpy(m_aData.data() + m_iLength + 1, bytes.data(), bytes.size());
    m_iLength += 1 + int32_t(bytes.size());
}

void CMessagePayload::SetReceived(const uint8_t* pData, int32_t iSize)
{
    m_iLength = std::clamp(iSize, 0, int32_t(m_aData.size()));
    if (m_iLength > 0)
        std::memcpy(m_aData.data(), pData, size_t(m_iLength));
    Rewind();
}

void CMessagePayload::Rewind()
{
    m_iPosition = 0;
    m_eMode = m_iLength > 0 ? ModeReceiving : ModeNone;
}

bool CMessagePayload::Take(int32_t iBytes)
{
    if (m_eMode != ModeReceiving || m_iPosition + iBytes > m_iLength)
        return false;
    m_iPosition += iBytes;
    if (m_iPosition >= m_iLength)
        m_eMode = ModeNone;
    return true;
}

int32_t CMessagePayload::UnPackInt()
{
    return Take(4) ? ReadS32LE(m_aData.data() + m_iPosition - 4) : 0;
}

float CMessagePayload::UnPackFloat()
{
    return Take(4) ? ReadF32LE(m_aData.data() + m_iPosition - 4) : 0.0f;
}

std::string CMessagePayload::UnPackString()
{
    if (m_eMode != ModeReceiving || m_iPosition >= m_iLength)
        return {};
    const int32_t length = m_aData[size_t(m_iPosition)];
    if (!Take(1 + length))
    {
        m_iPosition = m_iLength;
        m_eMode = ModeNone;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(m_aData.data() + m_iPosition - length), size_t(length));
}
