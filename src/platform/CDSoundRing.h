#pragma once

// The sound of a range a CD drive reads ahead of the engine: a ring of fixed room that the frames
// are put into as they come and the sound takes from. What the sound asked for before it came is
// skipped as it comes, so that the sound keeps time. Its owner's lock guards it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CCDSoundRing
{
public:
    void SetRoom(size_t bytes) { m_aBytes.resize(bytes); }
    size_t Room() const { return m_aBytes.size(); }
    // Bytes put and not yet taken.
    size_t Count() const { return m_uCount; }

    // Puts bytes that came, less those the sound skipped: false, and nothing put, where what is
    // left does not fit in the room free.
    bool Put(const uint8_t* bytes, size_t count)
    {
        const size_t skipped = size_t(std::min<uint64_t>(m_uSkip, count));
        m_uSkip -= skipped;
        const size_t kept = count - skipped;
        const size_t size = m_aBytes.size();
        if (m_uCount + kept > size)
            return false;
        const size_t tail = (m_uHead + m_uCount) % size;
        const size_t first = std::min(kept, size - tail);
        std::memcpy(m_aBytes.data() + tail, bytes + skipped, first);
        std::memcpy(m_aBytes.data(), bytes + skipped + first, kept - first);
        m_uCount += kept;
        return true;
    }

    // Copies what has come, up to bytes; how much.
    size_t Take(uint8_t* buffer, size_t bytes)
    {
        const size_t taken = std::min(bytes, m_uCount);
        if (taken)
        {
            const size_t size = m_aBytes.size();
            const size_t first = std::min(taken, size - m_uHead);
            std::memcpy(buffer, m_aBytes.data() + m_uHead, first);
            std::memcpy(buffer + first, m_aBytes.data(), taken - first);
            m_uHead = (m_uHead + taken) % size;
            m_uCount -= taken;
        }
        return taken;
    }

    // The sound asked for that much more than had come: as much is dropped of what comes next.
    void Skip(uint64_t bytes) { m_uSkip += bytes; }

private:
    std::vector<uint8_t> m_aBytes;
    size_t m_uHead = 0;
    size_t m_uCount = 0;
    uint64_t m_uSkip = 0;
};
