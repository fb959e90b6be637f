/*
 * Appends a bitmap header to a byte buffer field by field: 24 bytes of members, then 16 of zeros,
 * together the 40 of BitmapHeaderSize.
 */
#include "sound/AVIFormat.h"

#include "platform/ByteOrder.h"


void SBitmapHeader::Write(std::vector<uint8_t>& out) const
{
    CByteWriter writer;
    writer.WriteU32(m_uSize);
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
