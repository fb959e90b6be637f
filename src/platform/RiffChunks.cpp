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

bool CRiffChunks::Next(SRiffChunk& chunk)
{
    if (m_bFailed || Left() < SRiffChunk::HeaderSize)
        return false;
    if (!ReadHeader(m_uPosition, chunk))
    {
        m_bFailed = true;
        return false;
    }
    if (m_bUnpaddedToo && m_bAfterPadding && !IsRiffId(chunk.m_uId))
    {
        SRiffChunk unpadded;
        if (ReadHeader(m_uPosition - 1, unpadded) && IsRiffId(unpadded.m_uId))
            chunk = unpadded;
        else if (std::fseek(m_pFile, long(chunk.DataOffset()), SEEK_SET) != 0)
        {
            m_bFailed = true;
            return false;
        }
    }
    m_uPosition = chunk.End();
    m_bAfterPadding = (chunk.m_uSize & 1) != 0;
    return true;
}
