#pragma once

#include "net/ReplicationWire.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The payload of an object message or a free message: int and float as 4 little-endian bytes, a
// string as a length byte and its bytes; at most 255 bytes. A value that does not fit breaks the
// message: it is refused with a warning naming the native and its Java caller, nothing packed
// after it is appended, and the message is not sent (the receiver would read every field after
// it out of place). Read back in the same order: reading the last byte ends receiving, reading
// past the end gives 0 and "", and a string is checked against what arrived.
class CMessagePayload
{
public:
    enum EMode
    {
        ModeNone = 0,
        ModeSending = 1,
        ModeReceiving = 2,
    };

    // Empty, whole, in sending mode.
    void BeginWriting();
    // Empty and broken from the start, in sending mode: the message's id was refused, and nothing
    // packed after it goes out (nor what an earlier message left).
    void BeginRefused();
    // false, the message broken, when the value does not fit (or the message is broken already).
    bool PackInt(int32_t value);
    bool PackFloat(float value);
    bool PackString(std::string_view bytes);
    // A value did not fit since BeginWriting: the message must not be sent.
    bool IsBroken() const { return m_bBroken; }
    // Whether the message may be sent; false, with a warning naming the native sending it, when
    // it is broken.
    bool AdmitSend() const;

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
    // Room for iBytes more; otherwise the message breaks, with the warning of what did not fit.
    bool MakeRoom(int64_t iBytes, const char* sWhat);
    bool Take(int32_t iBytes);

    std::array<uint8_t, 256> m_aData {};
    int32_t m_iLength = 0;  // written, or received
    int32_t m_iPosition = 0;
    EMode m_eMode = ModeNone;
    bool m_bBroken = false;
    bool m_bIdRefused = false;  // broken by BeginRefused
};
