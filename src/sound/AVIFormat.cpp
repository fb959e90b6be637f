#include "sound/AVIFormat.h"

#include "platform/ByteOrder.h"

#include <cstdio>

bool SBitmapHeader::Read(std::span<const uint8_t> bytes)
{
    CByteReader reader(bytes);
    m_uSize = reader.ReadU32();
    m_iWidth = int32_t(reader.ReadU32());
    m_iHeight = int32_t(reader.ReadU32());
    m_uPlanes = reader.ReadU16();
    m_uBitCount = reader.ReadU16();
    m_uCompression = reader.ReadU32();
    m_uSizeImage = reader.ReadU32();
    reader.Skip(16);  // resolution and colour counts
    return !reader.Failed();
}

void SBitmapHeader::Write(std::vector<uint8_t>& out) const
{
    CByteWriter writer;
    writer.WriteU32(AVI::BitmapHeaderSize);
    writer.WriteS32(m_iWidth);
    writer.WriteS32(m_iHeight);
    writer.WriteU16(m_uPlanes);
    writer.WriteU16(m_uBitCount);
    writer.WriteU32(m_uCompression);
    writer.WriteU32(m_uSizeImage);
    for (int i = 0; i < 4; ++i)
        writer.WriteU32(0);
    out.insert(out.end(), writer.Bytes().begin(), writer.Bytes().end());
}

std::string FourCCText(uint32_t code)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t c = uint8_t(code >> (8 * i));
        if (c >= 0x20 && c < 0x7F)
            text += char(c);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}
