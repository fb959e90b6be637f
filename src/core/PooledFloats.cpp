/*
 * One map, keyed by array length, holds for each length its blocks, its freed arrays and its live
 * count. The constructor takes a freed array first, then the next unused one of the newest block,
 * and otherwise allocates a block. Release puts the array on the free list, or drops the whole
 * record when it was the last live one of its length. Moving hands over pointer and count and
 * empties the source, so an array is released once.
 */
#include "core/PooledFloats.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace
{
// About this much a block, or one array when an array is longer.
constexpr size_t BlockBytes = 64 * 1024;

// The arrays of one length.
struct SLength
{
    std::vector<std::unique_ptr<float[]>> m_apBlocks;
    size_t m_uUsedInNewest = 0;  // arrays handed out of the newest block, freed ones included
    size_t m_uPerBlock = 0;
    std::vector<float*> m_apFree;
    size_t m_uLive = 0;
};

struct SPool
{
    std::unordered_map<size_t, SLength> m_Lengths;
    size_t m_uBytes = 0;
};

// Never destroyed: arrays of objects freed at exit come back after static destructors ran.
SPool& Pool()
{
    static SPool* pool = new SPool;
    return *pool;
}
}  // namespace

CPooledFloats::CPooledFloats(size_t count) : m_uCount(count)
{
    if (count == 0)
        return;
    SPool& pool = Pool();
    SLength& length = pool.m_Lengths[count];
    if (!length.m_apFree.empty())
    {
        m_pData = length.m_apFree.back();
        length.m_apFree.pop_back();
    }
    else
    {
        if (length.m_apBlocks.empty() || length.m_uUsedInNewest == length.m_uPerBlock)
        {
            // 100 floats take 400 bytes, giving 65536 / 400 = 163 arrays a block; 20000 floats
            // exceed a block, so the quotient 0 is raised to 1.
            length.m_uPerBlock = std::max<size_t>(1, BlockBytes / (count * sizeof(float)));
            length.m_apBlocks.push_back(std::make_unique_for_overwrite<float[]>(length.m_uPerBlock * count));
            length.m_uUsedInNewest = 0;
            pool.m_uBytes += length.m_uPerBlock * count * sizeof(float);
        }
        m_pData = length.m_apBlocks.back().get() + length.m_uUsedInNewest++ * count;
    }
    ++length.m_uLive;
    // Needed on both paths: a reused array holds old values and a new block is uninitialised.
    std::fill(m_pData, m_pData + count, 0.0f);
}

CPooledFloats::CPooledFloats(CPooledFloats&& other) noexcept : m_pData(other.m_pData), m_uCount(other.m_uCount)
{
    other.m_pData = nullptr;
    other.m_uCount = 0;
}

CPooledFloats& CPooledFloats::operator=(CPooledFloats&& other) noexcept
{
    if (this != &other)
    {
        Release();
        m_pData = other.m_pData;
        m_uCount = other.m_uCount;
        other.m_pData = nullptr;
        other.m_uCount = 0;
    }
    return *this;
}

void CPooledFloats::Release()
{
    if (!m_pData)
        return;
    SPool& pool = Pool();
    const auto found = pool.m_Lengths.find(m_uCount);
    SLength& length = found->second;
    if (--length.m_uLive == 0)
    {
        // The bytes are taken off before the erase, which destroys length and its blocks.
        pool.m_uBytes -= length.m_apBlocks.size() * length.m_uPerBlock * m_uCount * sizeof(float);
        pool.m_Lengths.erase(found);
    }
    else
        length.m_apFree.push_back(m_pData);
    m_pData = nullptr;
    m_uCount = 0;
}

size_t CPooledFloats::PoolBytes()
{
    return Pool().m_uBytes;
}
