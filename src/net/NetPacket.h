#pragma once

#include "platform/ByteOrder.h"

#include <cstdint>

// The game port's datagrams. Little-endian; byte 0 is the kind (read as a signed byte), bytes 1
// to 3 are written as zero and ignored. Even kinds go from the server to a client, odd kinds back.
// Peers speak this: the layout never changes.
namespace NetWire
{
enum EKind : int32_t
{
    KindHelloJoin = 0,        // client asks to join; 8 bytes
    KindHelloAdmit = 1,       // server admits; int32 client id at 4
    KindGoodbyeClient = 2,    // client leaves; 8 bytes
    KindGoodbyeServer = 3,    // server shuts down; 8 bytes
    KindHelloChallenge = 4,   // a flooded server's answer to a HELLO: uint32 cookie at 4, which
                              // the client's next HELLOs carry at 4 (else zero) to be admitted
    KindReliableToClient = 16,  // int32 packet number, int32 n, n bytes of messages
    KindReliableToServer = 17,
    KindUnreliableToClient = 18,
    KindUnreliableToServer = 19,
    KindConfirmToClient = 20,  // answers 17; int32 packet number
    KindConfirmToServer = 21,  // answers 16
    KindPingToClient = 22,     // float32 sender's game time
    KindPingToServer = 23,
    KindPongToClient = 24,     // answers 23; float32 echoed time, float32 responder's game time
    KindPongToServer = 25,     // answers 22
    KindFree = 26,             // int32 n, n bytes
};

constexpr int32_t HandshakeSize = 8;
constexpr int32_t GameHeaderSize = 12;
constexpr int32_t ConfirmSize = 8;
constexpr int32_t PingSize = 8;
constexpr int32_t PongSize = 12;
constexpr int32_t FreeHeaderSize = 8;
constexpr int32_t MaxDatagram = 2048;     // never sent larger
constexpr int32_t ReceiveBufferSize = 4096;
constexpr int32_t MaxMessage = MaxDatagram - GameHeaderSize - 4;  // 2032
constexpr int32_t MaxFreePayload = MaxDatagram - FreeHeaderSize;  // 2040
constexpr int32_t RegistrationSize = 8;   // TCP: int32 0 or 1, int32 client id
constexpr int32_t RegistrationHello = 0;  // client to server
constexpr int32_t RegistrationAnswer = 1; // server to client

// The kind of a datagram; -1 for an empty one.
inline int32_t ReadKind(const uint8_t* pData, int32_t iLength) { return iLength >= 1 ? int32_t(int8_t(pData[0])) : -1; }

// Writes byte 0 as the kind and bytes 1 to 3 as zero.
inline void WriteKind(uint8_t* pData, int32_t iKind)
{
    pData[0] = uint8_t(iKind);
    pData[1] = pData[2] = pData[3] = 0;
}
} // namespace NetWire

// A game packet as received: its number and the message records it carries. Valid only while
// the datagram lives.
struct CGamePacketView
{
    int32_t m_iKind = -1;
    int32_t m_iNumber = 0;
    const uint8_t* m_pMessages = nullptr;
    int32_t m_iLength = 0;  // n: the bytes of message records
};

// Reads the header of a game packet (kinds 16 to 19); false when the datagram is shorter than
// its header or than the n bytes the header announces (n is then not to be trusted either).
inline bool ReadGamePacket(const uint8_t* pData, int32_t iLength, CGamePacketView& packet)
{
    if (iLength < NetWire::GameHeaderSize)
        return false;
    const int32_t n = ReadS32LE(pData + 8);
    if (n < 0 || n > iLength - NetWire::GameHeaderSize)
        return false;
    packet.m_iKind = NetWire::ReadKind(pData, iLength);
    packet.m_iNumber = ReadS32LE(pData + 4);
    packet.m_pMessages = pData + NetWire::GameHeaderSize;
    packet.m_iLength = n;
    return true;
}

// Calls onMessage(data, size) for each record of int32 size and size bytes, in order; a record
// that would run past n ends the split. Returns the number of records given.
template <class F> int32_t SplitGameMessages(const CGamePacketView& packet, F&& onMessage)
{
    int32_t consumed = 0;
    int32_t count = 0;
    while (consumed < packet.m_iLength)
    {
        if (packet.m_iLength - consumed < 4)
            break;
        const int32_t size = ReadS32LE(packet.m_pMessages + consumed);
        consumed += 4;
        if (size < 0 || size > packet.m_iLength - consumed)
            break;
        onMessage(packet.m_pMessages + consumed, size);
        consumed += size;
        ++count;
    }
    return count;
}

// Reads a free packet (kind 26): its payload and size; false when the datagram is shorter than
// the size it announces.
inline bool ReadFreePacket(const uint8_t* pData, int32_t iLength, const uint8_t*& pPayload, int32_t& iSize)
{
    if (iLength < NetWire::FreeHeaderSize)
        return false;
    const int32_t n = ReadS32LE(pData + 4);
    if (n < 0 || n > iLength - NetWire::FreeHeaderSize)
        return false;
    pPayload = pData + NetWire::FreeHeaderSize;
    iSize = n;
    return true;
}
