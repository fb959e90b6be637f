#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The nested chunk stream of level files and saved objects: each chunk is a uint16 id, a uint32
// payload size (not counting the 6 header bytes) and the payload, little-endian, no padding. A
// payload may itself be a sequence of chunks. Files are opened in binary mode; every operation
// reads or writes at the file's current position.

inline constexpr int ChunkHeaderSize = 6;

// The chunks being written, innermost last. One for the process: one stream is written at a time.
class CChunkStack
{
public:
    struct SEntry
    {
        int m_iId;
        long m_lSizePosition;  // file position of the chunk's size field
    };

    void Push(int id, long sizePosition) { m_aEntries.push_back({id, sizePosition}); }
    bool Pop(SEntry& entry);
    size_t Depth() const { return m_aEntries.size(); }
    void Clear() { m_aEntries.clear(); }

private:
    std::vector<SEntry> m_aEntries;
};

CChunkStack& ChunkStack();

// Writes the id and a size placeholder, and remembers the chunk as open.
void BeginChunk(FILE* file, uint16_t id);
// Closes the innermost open chunk (id is not compared): patches its size, returns to the end.
void EndChunk(FILE* file, uint16_t id);
// Reads a header; false (id and size 0) when the file ends inside it.
bool ReadChunkHeader(FILE* file, uint16_t& id, uint32_t& size);

// Length-prefixed strings: uint16 byte count, then the bytes, no terminator. Longer texts are cut
// to 65535 bytes, so that the count always matches.
void WriteString(FILE* file, const std::string& text);
void WriteCString(FILE* file, const char* text);
// Reads n; when n > 0 the n bytes replace text, when n == 0 text keeps its contents. false when
// the file ends first (text unchanged).
bool ReadString(FILE* file, std::string& text);
// Keeps the first capacity - 1 bytes, terminated, and skips the rest. false when the file ends first.
bool ReadStringToBuffer(FILE* file, char* buffer, size_t capacity);

// Zero-terminated strings (older form).
void WriteZString(FILE* file, const char* text);
void WriteZString(FILE* file, const std::string& text);
// Stores bytes until it has stored a 0 byte, the file ended or limit bytes are stored; true when
// it stopped on anything but the 0 byte.
bool ReadZString(FILE* file, char* buffer, size_t limit);
// Appends bytes until a 0 byte or the end of the file; true when it stopped at the end of the file.
bool ReadZStringToString(FILE* file, std::string& text);

// Little-endian fields of a chunk payload.
void WriteU16(FILE* file, uint16_t value);
void WriteU32(FILE* file, uint32_t value);
void WriteS32(FILE* file, int32_t value);
void WriteF32(FILE* file, float value);
bool ReadU16(FILE* file, uint16_t& value);
bool ReadU32(FILE* file, uint32_t& value);
bool ReadS32(FILE* file, int32_t& value);
bool ReadF32(FILE* file, float& value);
