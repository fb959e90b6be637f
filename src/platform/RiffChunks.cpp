#include "platform/RiffChunks.h"

#include "platform/ByteOrder.h"

std::string RiffIdText(uint32_t id)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t byte = uint8_t(id >> (8 * i));
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += char(byte);
        else
        {
            static constexpr char Digits[] = "0123456789ABCDEF";
            text += {'\\', 'x', Digits[byte >> 4], Digits[byte & 15]};
        }
    }
    return text;
}

bool IsRiffId(uint32_t id)
{
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t byte = uint8_t(id >> (8 * i));
        if (byte < 0x20 || byte >= 0x7F)
            return false;
    }
    return true;
}

bool CRiffChunks::ReadHeader(uint64_t position, SRiffChunk& chunk)
{
    uint8_t header[SRiffChunk::HeaderSize];
    if (std::fseek(m_pFile, long(position), SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof(header), m_pFile) != sizeof(header))
        return false;
    chunk.m_uId = ReadU32LE(header);
    chunk.m_uSize = ReadU32LE(header + 4);
    chunk.m_uOffset = position;
    return true;
}

int CRiffChunks::Rank(const SRiffChunk& chunk)
{
    for (const uint32_t id : m_KnownIds)
        if (chunk.m_uId == id)
            return 3;
    if (!IsRiffId(chunk.m_uId) || chunk.DataEnd() > m_uEnd)
        return 0;
    // What follows it, past its padding byte or without one: the end, or another chunk's id.
    for (const uint64_t next : {chunk.End(), chunk.DataEnd()})
    {
        if (Room(next) == 0)
            return 2;
        uint8_t id[4];
        if (Room(next) >= SRiffChunk::HeaderSize && std::fseek(m_pFile, long(next), SEEK_SET) == 0 &&
            std::fread(id, 1, sizeof(id), m_pFile) == sizeof(id) && IsRiffId(ReadU32LE(id)))
            return 2;
    }
    return 1;
}

bool CRiffChunks::Next(SRiffChunk& chunk)
{
    m_bUnpadded = false;
    if (m_bFailed)
        return false;
    // After an odd-sized chunk, a writer that left its padding byte out put the next header one
    // byte earlier.
    const bool paddedFits = Left() >= SRiffChunk::HeaderSize;
    const bool unpaddedFits = m_bUnpaddedToo && m_bAfterPadding && Room(m_uPosition - 1) >= SRiffChunk::HeaderSize;
    if (!paddedFits && !unpaddedFits)
        return false;
    SRiffChunk padded;
    if (paddedFits && !ReadHeader(m_uPosition, padded))
    {
        m_bFailed = true;
        return false;
    }
    chunk = padded;
    if (unpaddedFits)
    {
        SRiffChunk unpadded;
        if (!ReadHeader(m_uPosition - 1, unpadded))
        {
            m_bFailed = true;
            return false;
        }
        // The padded place, as the format has it, unless the other goes on better. Where no header
        // fits past the padding byte, one that goes on at all is taken.
        const int paddedRank = paddedFits ? Rank(padded) : 0;
        m_bUnpadded = Rank(unpadded) > paddedRank;
        if (m_bUnpadded)
            chunk = unpadded;
        else if (!paddedFits)
            return false;
        if (std::fseek(m_pFile, long(chunk.DataOffset()), SEEK_SET) != 0)
        {
            m_bFailed = true;
            return false;
        }
    }
    m_uPosition = chunk.End();
    m_bAfterPadding = (chunk.m_uSize & 1) != 0;
    return true;
}
