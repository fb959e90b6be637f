#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A byte range of a loaded file image that a reader claims for one record or array. Offsets in
// mesh files are outside input: every range is checked against the image before it is used,
// and the mesh refuses an image whose ranges overlap, because the engine edits some of them
// in place (tangents, bone indices, the lip sort) and an edit must never reach data that was
// checked before it.
struct CImageRange
{
    uint64_t m_uOffset = 0;
    uint64_t m_uSize = 0;
};

// True when [offset, offset + size) lies inside an image of imageSize bytes. 64-bit sums, so
// 32-bit offsets and counts from a file can never wrap.
inline bool FitsImage(size_t imageSize, uint64_t uOffset, uint64_t uSize)
{
    return uOffset <= imageSize && uSize <= imageSize - uOffset;
}

// True when no two of the non-empty ranges share a byte. Sorts the list.
bool RangesAreDisjoint(std::vector<CImageRange>& aRanges);
