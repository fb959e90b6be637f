#pragma once

#include <cstddef>
#include <cstdint>

// A float array of fixed length from the engine-wide pool of such arrays, which keeps arrays of
// one length side by side in large blocks. Arrays made one after another (the lightmap
// coordinates of models loaded one after another) lie one after another in memory, so that a
// pass over their owners in that order reads them as one stream instead of a line here and a
// line there across the heap. A freed array's room goes to the next array of its length; once
// the last array of a length is freed, its blocks go back to the heap. Main thread only.
class CPooledFloats
{
public:
    CPooledFloats() = default;
    // count floats, zeroed.
    explicit CPooledFloats(size_t count);
    ~CPooledFloats() { Release(); }
    CPooledFloats(CPooledFloats&& other) noexcept;
    CPooledFloats& operator=(CPooledFloats&& other) noexcept;
    CPooledFloats(const CPooledFloats&) = delete;
    CPooledFloats& operator=(const CPooledFloats&) = delete;

    float* data() { return m_pData; }
    const float* data() const { return m_pData; }
    size_t size() const { return m_uCount; }
    bool empty() const { return m_uCount == 0; }
    float& operator[](size_t i) { return m_pData[i]; }
    const float& operator[](size_t i) const { return m_pData[i]; }

    // What the pool holds from the heap, in bytes: blocks in use or partly in use.
    static size_t PoolBytes();

private:
    void Release();

    float* m_pData = nullptr;
    size_t m_uCount = 0;
};
