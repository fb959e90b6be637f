#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian fields of the engine's files. Nothing is ever cast over file bytes: every field
// is copied out through these, so alignment and the host's byte order never matter.

inline uint16_t ReadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int16_t ReadS16LE(const uint8_t* p) { return int16_t(ReadU16LE(p)); }
inline int32_t ReadS32LE(const uint8_t* p) { return int32_t(ReadU32LE(p)); }
inline float ReadF32LE(const uint8_t* p)
{
    uint32_t bits = ReadU32LE(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void WriteU16LE(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteU32LE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void WriteF32LE(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32LE(p, bits);
}

// Reads fields from a byte range. A read past the end yields 0 and sets the failed flag, which
// stays set: a reader checks Failed() once after a group of reads instead of after each one.
class CByteReader
{
public:
    CByteReader() = default;
    CByteReader(const uint8_t* data, size_t size) : m_pData(data), m_uSize(size) {}
    explicit CByteReader(std::span<const uint8_t> bytes) : m_pData(bytes.data()), m_uSize(bytes.size()) {}

    uint8_t ReadU8() { return Take(1) ? m_pData[m_uPos - 1] : 0; }
    uint16_t ReadU16() { return Take(2) ? ReadU16LE(m_pData + m_uPos - 2) : 0; }
    uint32_t ReadU32() { return Take(4) ? ReadU32LE(m_pData + m_uPos - 4) : 0; }
    int16_t ReadS16() { return int16_t(ReadU16()); }
    int32_t ReadS32() { return int32_t(ReadU32()); }
    float ReadF32() { return Take(4) ? ReadF32LE(m_pData + m_uPos - 4) : 0.0f; }
    // Copies count bytes; false (and nothing copied) when fewer remain.
    bool ReadBytes(void* out, size_t count)
    {
        if (!Take(count))
            return false;
        std::memcpy(out, m_pData + m_uPos - count, count);
        return true;
    }
    // A view of the next count bytes, or an empty view when fewer remain.
    std::span<const uint8_t> ReadSpan(size_t count)
    {
        if (!Take(count))
            return {};
        return {m_pData + m_uPos - count, count};
    }
    bool Skip(size_t count) { return Take(count); }

    bool Seek(size_t pos)
    {
        if (pos > m_uSize)
        {
            m_bFailed = true;
            return false;
        }
        m_uPos = pos;
        return true;
    }
    size_t Position() const { return m_uPos; }
    size_t Size() const { return m_uSize; }
    size_t Remaining() const { return m_uSize - m_uPos; }
    bool AtEnd() const { return m_uPos == m_uSize; }
    bool Failed() const { return m_bFailed; }
    const uint8_t* Data() const { return m_pData; }

private:
    bool Take(size_t count)
    {
        if (m_bFailed || count > m_uSize - m_uPos)
        {
            m_bFailed = true;
            return false;
        }
        m_uPos += count;
        return true;
    }

    const uint8_t* m_pData = nullptr;
    size_t m_uSize = 0;
    size_t m_uPos = 0;
    bool m_bFailed = false;
};

// Appends little-endian fields to a growing buffer; Patch* rewrite a field already written.
class CByteWriter
{
public:
    void WriteU8(uint8_t v) { m_aBytes.push_back(v); }
    void WriteU16(uint16_t v) { WriteU16LE(Grow(2), v); }
    void WriteU32(uint32_t v) { WriteU32LE(Grow(4), v); }
    void WriteS16(int16_t v) { WriteU16(uint16_t(v)); }
    void WriteS32(int32_t v) { WriteU32(uint32_t(v)); }
    void WriteF32(float v) { WriteF32LE(Grow(4), v); }
    void WriteBytes(const void* data, size_t count)
    {
        if (count)
            std::memcpy(Grow(count), data, count);
    }
    void WriteText(std::string_view text) { WriteBytes(text.data(), text.size()); }

    void PatchU32(size_t pos, uint32_t v) { WriteU32LE(m_aBytes.data() + pos, v); }

    size_t Size() const { return m_aBytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_aBytes; }
    std::vector<uint8_t>& Bytes() { return m_aBytes; }

private:
    uint8_t* Grow(size_t count)
    {
        m_aBytes.resize(m_aBytes.size() + count);
        return m_aBytes.data() + m_aBytes.size() - count;
    }

    std::vector<uint8_t> m_aBytes;
};
