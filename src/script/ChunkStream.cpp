/*
 * Writes and reads little-endian chunk data through stdio, passing each number through a byte
 * array so that the machine's own byte order never reaches the file. BeginChunk pushes the place
 * of a size not yet known and EndChunk pops it to fill the size in, so the two must be called in
 * nested pairs on a seekable file. The number readers give zero and false when the file ends
 * early.
 */
#include "script/ChunkStream.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

bool CChunkStack::Pop(SEntry& entry)
{
    if (m_aEntries.empty())
        return false;
    entry = m_aEntries.back();
    m_aEntries.pop_back();
    return true;
}

CChunkStack& ChunkStack()
{
    static CChunkStack stack;
    return stack;
}

void WriteU16(FILE* file, uint16_t value)
{
    uint8_t bytes[2];
    WriteU16LE(bytes, value);
    fwrite(bytes, 1, sizeof bytes, file);
}

void WriteU32(FILE* file, uint32_t value)
{
    uint8_t bytes[4];
    WriteU32LE(bytes, value);
    fwrite(bytes, 1, sizeof bytes, file);
}

void WriteS32(FILE* file, int32_t value)
{
    WriteU32(file, uint32_t(value));
}

void WriteF32(FILE* file, float value)
{
    uint8_t bytes[4];
    WriteF32LE(bytes, value);
    fwrite(bytes, 1, sizeof bytes, file);
}

bool ReadU16(FILE* file, uint16_t& value)
{
    uint8_t bytes[2];
    bool ok = fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    value = ok ? ReadU16LE(bytes) : 0;
    return ok;
}

bool ReadU32(FILE* file, uint32_t& value)
{
    uint8_t bytes[4];
    bool ok = fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    value = ok ? ReadU32LE(bytes) : 0;
    return ok;
}

bool ReadS32(FILE* file, int32_t& value)
{
    uint32_t bits;
    bool ok = ReadU32(file, bits);
    // ReadU32 sets bits to 0 on failure, so value is defined even then.
    value = int32_t(bits);
    return ok;
}

bool ReadF32(FILE* file, float& value)
{
    uint8_t bytes[4];
    bool ok = fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    value = ok ? ReadF32LE(bytes) : 0.0f;
    return ok;
}

void BeginChunk(FILE* file, uint16_t id)
{
    WriteU16(file, id);
    // Taken after the id is written, so the position is that of the size field.
    ChunkStack().Push(id, ftell(file));
    WriteU32(file, 0);
}

void EndChunk(FILE* file, uint16_t id)
{
    CChunkStack::SEntry entry;
    if (!ChunkStack().Pop(entry))
    {
        CrashLogPrintf("[EndChunk] Chunk %d closed but none is open\n", int(id));
        return;
    }
    long end = ftell(file);
    fseek(file, entry.m_lSizePosition, SEEK_SET);
    // With the size field at 102 and the end at 116, the payload is 116 - 102 - 4 = 10 bytes.
    // Inner chunks close first, so an outer size includes their headers.
    WriteU32(file, uint32_t(end - entry.m_lSizePosition - 4));
    // Without this return the next write would land on the payload's first bytes.
    fseek(file, end, SEEK_SET);
}

bool ReadChunkHeader(FILE* file, uint16_t& id, uint32_t& size)
{
    uint8_t header[ChunkHeaderSize];
    if (fread(header, 1, sizeof header, file) != sizeof header)
    {
        id = 0;
        size = 0;
        return false;
    }
    id = ReadU16LE(header);
    size = ReadU32LE(header + 2);
    return true;
}

void WriteString(FILE* file, const std::string& text)
{
    size_t length = std::min<size_t>(text.size(), 0xFFFF);
    WriteU16(file, uint16_t(length));
    fwrite(text.data(), 1, length, file);
}

void WriteCString(FILE* file, const char* text)
{
    // Null is stored as length 0, which ReadString takes as "keep the old text".
    WriteString(file, text ? std::string(text) : std::string());
}

bool ReadString(FILE* file, std::string& text)
{
    uint16_t length;
    if (!ReadU16(file, length))
        return false;
    if (length == 0)
        return true;
    // Filled apart from text, so a short read cannot leave it half replaced.
    std::string bytes(length, '\0');
    if (fread(bytes.data(), 1, length, file) != length)
        return false;
    text = std::move(bytes);
    return true;
}

bool ReadStringToBuffer(FILE* file, char* buffer, size_t capacity)
{
    if (capacity == 0)
        return false;
    buffer[0] = '\0';
    uint16_t length;
    if (!ReadU16(file, length))
        return false;
    // Capacity 8 and length 10 keep 7 bytes, leaving one for the terminator and 3 to skip below.
    size_t kept = std::min<size_t>(length, capacity - 1);
    size_t read = fread(buffer, 1, kept, file);
    buffer[read] = '\0';
    if (read != kept)
        return false;
    if (length > kept)
        return fseek(file, long(length - kept), SEEK_CUR) == 0;
    return true;
}

void WriteZString(FILE* file, const char* text)
{
    if (!text)
        text = "";
    fwrite(text, 1, std::strlen(text) + 1, file);
}

void WriteZString(FILE* file, const std::string& text)
{
    WriteZString(file, text.c_str());
}

bool ReadZString(FILE* file, char* buffer, size_t limit)
{
    size_t stored = 0;
    while (stored < limit)
    {
        // Held as int so that a 0xFF byte stays distinct from EOF.
        int c = fgetc(file);
        if (c == EOF)
            return true;
        buffer[stored++] = char(c);
        if (c == 0)
            return false;
    }
    // No terminator has been added here, nor at the end of the file: after true, buffer is not a C
    // string.
    return true;
}

bool ReadZStringToString(FILE* file, std::string& text)
{
    for (;;)
    {
        int c = fgetc(file);
        if (c == EOF)
            return true;
        if (c == 0)
            return false;
        text.push_back(char(c));
    }
}
