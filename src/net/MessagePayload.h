#pragma once

#include "net/ReplicationWire.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The payload of an object message or a free message: int and float as 4 little-endian bytes, a
// string as a length byte and its bytes; at most 255 bytes, and a pack that would pass them is
// ignored. Read back in the same order: reading the last byte ends receiving, reading past the
// end gives 0 and "", and a string is checked against what arrived.
class CMessagePayload
{
public:
    enum EMode
    {
        ModeNone = 0,
        ModeSending = 1,
        ModeReceiving = 2,
    };

    // Empty, in sending mode.
    void BeginWriting();
    void PackInt(int32_t value);
    void PackFloat(float value);
    void PackString(std::string_view bytes);

    // A copy of what arrived (at most 256 bytes), read from its start; no mode when empty.
    void SetReceived(const uint8_t* pData, int32_t iSize);
    // Back to the start of what arrived.
    void Rewind();
    int32_t UnPackInt();
    float UnPackFloat();
    std::string UnPackString();

    EMode GetMode() const { return m_eMode; }
    void SetMode(EMode eMode) { m_eMode = eMode; }
    int32_t GetLength() const { return m_iLength; }
    const uint8_t* GetData() const { return m_aData.data(); }

private:
    bool Fits(int32_t iBytes) const { return m_iLength + iBytes <= ReplicationWire::MaxMessagePayload; }
    bool Take(int32_t iBytes);

    std::array<uint8_t, 256> m_aData {};
    int32_t m_iLength = 0;  // written, or received
    int32_t m_iPosition = 0;
    EMode m_eMode = ModeNone;
};
