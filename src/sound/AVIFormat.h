#pragma once

// The RIFF layout of AVI files, as the recorder writes them (FFmpeg reads them for the movies):
//
//   RIFF "AVI "
//     LIST "hdrl"
//       "avih"  the main header (56 bytes)
//       LIST "strl", one per stream:
//         "strh"  the stream header (56 bytes)
//         "strf"  the stream format: a bitmap header for video, a wave format for audio
//         "strn"  the stream's name, zero-terminated
//     LIST "movi"
//       "00db" (uncompressed) or "00dc" (compressed) video frames, "01wb" audio, in time order
//     "idx1"    one 16-byte entry per chunk of "movi": id, flags (0x10 key frame), offset of the
//               chunk from the "movi" word, data size
//
// Every chunk is a 4-byte id, a 32-bit little-endian size and that many bytes, padded to an even
// length. Fields are written through platform/ByteOrder.h, never laid over bytes.
#include <cstdint>
#include <vector>

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

namespace AVI
{
constexpr uint32_t RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t FormAVI = MakeFourCC('A', 'V', 'I', ' ');
constexpr uint32_t LIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t Hdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr uint32_t Avih = MakeFourCC('a', 'v', 'i', 'h');
constexpr uint32_t Strl = MakeFourCC('s', 't', 'r', 'l');
constexpr uint32_t Strh = MakeFourCC('s', 't', 'r', 'h');
constexpr uint32_t Strf = MakeFourCC('s', 't', 'r', 'f');
constexpr uint32_t Strn = MakeFourCC('s', 't', 'r', 'n');
constexpr uint32_t Movi = MakeFourCC('m', 'o', 'v', 'i');
constexpr uint32_t Idx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr uint32_t Vids = MakeFourCC('v', 'i', 'd', 's');
constexpr uint32_t Auds = MakeFourCC('a', 'u', 'd', 's');
constexpr uint32_t MJPG = MakeFourCC('M', 'J', 'P', 'G');
constexpr uint32_t DIB = MakeFourCC('D', 'I', 'B', ' ');
constexpr uint32_t UncompressedFrame = MakeFourCC('0', '0', 'd', 'b');
constexpr uint32_t CompressedFrame = MakeFourCC('0', '0', 'd', 'c');
constexpr uint32_t AudioChunk = MakeFourCC('0', '1', 'w', 'b');

constexpr uint32_t FlagHasIndex = 0x10;   // avih: the file has "idx1"
constexpr uint32_t FlagKeyFrame = 0x10;   // idx1: the chunk decodes on its own
constexpr uint32_t BitmapHeaderSize = 40;
constexpr uint32_t WaveFormatSize = 18;
constexpr uint32_t MainHeaderSize = 56;
constexpr uint32_t StreamHeaderSize = 56;
constexpr uint32_t IndexEntrySize = 16;
}

// The bitmap header of a video stream's format: 40 bytes, then the codec's private data when it
// has some (m_uSize counts both).
struct SBitmapHeader
{
    uint32_t m_uSize = AVI::BitmapHeaderSize;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;   // above 0: rows bottom first; below 0: top first
    uint16_t m_uPlanes = 1;
    uint16_t m_uBitCount = 24;
    uint32_t m_uCompression = 0;  // 0: uncompressed
    uint32_t m_uSizeImage = 0;

    void Write(std::vector<uint8_t>& out) const;
};

// Bytes of one row of an uncompressed 24-bit picture: 3 a pixel, padded to 4.
inline uint32_t BitmapRowBytes(int32_t width)
{
    return (uint32_t(width) * 3 + 3) & ~3u;
}
