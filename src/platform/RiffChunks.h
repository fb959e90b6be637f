#pragma once

// The chunks of a RIFF file (wave files, AVI files): each a 4-byte id, a 32-bit little-endian
// size and that many bytes, then one padding byte when the size is odd, so that every chunk
// starts at an even offset. The padding byte belongs to the chunk before it: a reader that
// skipped only the size would read the next header one byte early.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// The four characters of a chunk id as one number, the first in the lowest byte.
constexpr uint32_t RiffId(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | (uint32_t(uint8_t(code[1])) << 8) | (uint32_t(uint8_t(code[2])) << 16) |
           (uint32_t(uint8_t(code[3])) << 24);
}

// "LIST", or "\x00\x01ab" for bytes that are no printable characters: a chunk id for a message.
std::string RiffIdText(uint32_t id);

struct SRiffChunk
{
    static constexpr uint64_t HeaderSize = 8;

    uint32_t m_uId = 0;
    uint32_t m_uSize = 0;    // bytes of its data, without the padding byte
    uint64_t m_uOffset = 0;  // of its header in the file

    uint64_t DataOffset() const { return m_uOffset + HeaderSize; }
    uint64_t DataEnd() const { return DataOffset() + m_uSize; }
    // Where the chunk after it starts: past its data and its padding byte.
    uint64_t End() const { return DataEnd() + (m_uSize & 1); }
};

// True when all four characters of an id are printable, as every chunk id is.
bool IsRiffId(uint32_t id);

// Walks the chunks of a list (or of the whole RIFF form) from the offset of its first header to
// its end, each header read from the file. A last chunk whose padding byte would lie past the end
// (a writer that left it out at the end of the file) ends the walk like any other.
class CRiffChunks
{
public:
    // Some writers leave the padding bytes out. With unpaddedToo, the header after an odd-sized
    // chunk is looked for both past the padding byte and one byte earlier, where such a writer put
    // it, and taken from where the walk goes on well-formed: a chunk id of knownIds (those the
    // reader reads or its files are known to hold) first, then a chunk that fits in what is left
    // and is followed by the end or a further header; the padded place when both are alike.
    CRiffChunks(FILE* file, uint64_t begin, uint64_t end, bool unpaddedToo = false,
                std::span<const uint32_t> knownIds = {})
        : m_pFile(file), m_uPosition(begin), m_uEnd(end), m_bUnpaddedToo(unpaddedToo), m_KnownIds(knownIds)
    {
    }

    // The next chunk whose header lies before the end, the file left at its data. false at the
    // end, when fewer bytes than a header are left (Left() counts them), or when the file cannot
    // be read there (Failed()). The chunk's data is not checked against the end: the caller
    // decides what a chunk that runs past it means.
    bool Next(SRiffChunk& chunk);

    // The chunk Next gave last was found where a writer that leaves the padding byte out put it,
    // one byte before the padded place.
    bool Unpadded() const { return m_bUnpadded; }

    // Bytes before the end where no further header fits; 0 once the walk has reached the end.
    uint64_t Left() const { return Room(m_uPosition); }
    bool Failed() const { return m_bFailed; }

private:
    uint64_t Room(uint64_t position) const { return position < m_uEnd ? m_uEnd - position : 0; }
    bool ReadHeader(uint64_t position, SRiffChunk& chunk);
    // How well a header read at a place goes on with the walk: 3 a known id, 2 a chunk that fits
    // and is followed (past its padding byte or not) by the end or a further id, 1 one that fits,
    // 0 anything else.
    int Rank(const SRiffChunk& chunk);

    FILE* m_pFile;
    uint64_t m_uPosition;
    uint64_t m_uEnd;
    bool m_bUnpaddedToo;
    std::span<const uint32_t> m_KnownIds;
    bool m_bAfterPadding = false;  // the position is past a padding byte
    bool m_bUnpadded = false;
    bool m_bFailed = false;
};
