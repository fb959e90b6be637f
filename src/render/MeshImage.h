#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A byte range of a loaded file image that a reader claims for one record or array. Offsets in
// mesh files are outside input: every range is checked against the image before it is used.
// Records may share what is only read (exporters point several nodes at one array of positions);
// what the engine edits in place after loading (tangents, bone indices, the lip sort) must never
// reach bytes another record reads, so an edited range that shares bytes gets a copy of its own.
enum class EImageUse : uint8_t
{
    ReadOnly,   // only read: any number of ranges may share its bytes
    Edited,     // edited in place: moved to a private copy when it shares a byte with another range
    Exclusive,  // edited in place and never shared: a second claim on its bytes is a damaged file
};

struct CImageRange
{
    uint64_t m_uOffset = 0;
    uint64_t m_uSize = 0;
    EImageUse m_eUse = EImageUse::ReadOnly;
    uint8_t** m_ppView = nullptr;  // Edited: the reader's pointer to the range, moved to the copy
};

// True when [offset, offset + size) lies inside an image of imageSize bytes. 64-bit sums, so
// 32-bit offsets and counts from a file can never wrap.
inline bool FitsImage(size_t imageSize, uint64_t uOffset, uint64_t uSize)
{
    return uOffset <= imageSize && uSize <= imageSize - uOffset;
}

// Gives every edited range that shares a byte with another range a copy of its bytes of its own
// (kept in aCopies; its view is moved there). False, with nothing copied, when an exclusive range
// shares a byte with another. Sorts the list. The caller bounds the ranges' total size.
bool SeparateEditedRanges(std::vector<CImageRange>& aRanges, const uint8_t* pImage,
                          std::vector<std::vector<uint8_t>>& aCopies);
