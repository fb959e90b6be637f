/*
 * Packs ints, floats and strings into one fixed-size message buffer and unpacks them in the same
 * order. Writing appends at m_iLength, while reading moves m_iPosition towards it. The first value
 * that does not fit breaks the message until BeginWriting, and AdmitSend then refuses it.
 * Unpacking past the end yields zero or an empty string.
 */
#include "net/MessagePayload.h"

#include "platform/ByteOrder.h"
#include "script/ScriptNatives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void CMessagePayload::BeginWriting()
{
    m_iLength = 0;
    m_iPosition = 0;
    m_eMode = ModeSending;
    m_bBroken = false;
    m_bIdRefused = false;
}

void CMessagePayload::BeginRefused()
{
    // Must come first, since it clears both flags set below.
    BeginWriting();
    m_bBroken = true;
    m_bIdRefused = true;
}

bool CMessagePayload::MakeRoom(int64_t iBytes, const char* sWhat)
{
    // Silent here, because the value that broke the message was already reported.
    if (m_bBroken)
        return false;
    // The sum is 64-bit, so a huge string size cannot overflow it.
    if (m_iLength + iBytes <= ReplicationWire::MaxMessagePayload)
        return true;
    m_bBroken = true;
    RefuseNativeCall("%s needs %lld bytes and does not fit the message (%d of its %d bytes used): the message is "
                     "broken, nothing more is packed into it and it is not sent",
                     sWhat, static_cast<long long>(iBytes), m_iLength, ReplicationWire::MaxMessagePayload);
    return false;
}

bool CMessagePayload::PackInt(int32_t value)
{
    if (!MakeRoom(4, "an int"))
        return false;
    WriteU32LE(m_aData.data() + m_iLength, uint32_t(value));
    m_iLength += 4;
    return true;
}

bool CMessagePayload::PackFloat(float value)
{
    if (!MakeRoom(4, "a float"))
        return false;
    WriteF32LE(m_aData.data() + m_iLength, value);
    m_iLength += 4;
    return true;
}

bool CMessagePayload::PackString(std::string_view bytes)
{
    // Its length travels as one byte: 254 bytes at most even in an empty message.
    const int64_t needed = 1 + int64_t(bytes.size());
    // Only a string about to break the message gets its size formatted; MakeRoom is then certain
    // to refuse and report it.
    if (!m_bBroken && m_iLength + needed > ReplicationWire::MaxMessagePayload)
    {
        char what[64];
        snprintf(what, sizeof what, "a string of %zu bytes", bytes.size());
        return MakeRoom(needed, what);
    }
    if (!MakeRoom(needed, "a string"))
        return false;
    m_aData[size_t(m_iLength)] = uint8_t(bytes.size());
    std::memcpy(m_aData.data() + m_iLength + 1, bytes.data(), bytes.size());
    m_iLength += 1 + int32_t(bytes.size());
    return true;
}

bool CMessagePayload::AdmitSend() const
{
    if (!m_bBroken)
        return true;
    RefuseNativeCall("the message is broken (%s) and is not sent",
                     m_bIdRefused ? "its id was refused" : "a value packed into it did not fit");
    return false;
}

void CMessagePayload::SetReceived(const uint8_t* pData, int32_t iSize)
{
    // A negative size becomes 0 and an oversized one is cut to the buffer.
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
    // A refused read moves nothing: with 2 bytes left UnPackInt returns 0, yet a one-character
    // string can still be read.
    if (m_eMode != ModeReceiving || m_iPosition + iBytes > m_iLength)
        return false;
    m_iPosition += iBytes;
    if (m_iPosition >= m_iLength)
        m_eMode = ModeNone;
    return true;
}

int32_t CMessagePayload::UnPackInt()
{
    // Take has already moved past the value, hence the 4 back.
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
        // A length byte that points past the end discards the rest, so later reads return defaults
        // instead of misaligned data.
        m_iPosition = m_iLength;
        m_eMode = ModeNone;
        return {};
    }
    // From position 0 with length 3, Take moves to 4 and the text starts at 1, after its length
    // byte.
    return std::string(reinterpret_cast<const char*>(m_aData.data() + m_iPosition - length), size_t(length));
}
