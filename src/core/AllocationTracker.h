#pragma once

#include <cstddef>
#include <cstdint>

// A debugging register of live heap blocks (file, line, size) with a running byte total; the
// program writes what is still registered to "memleaks.dmp" at exit. Only allocators that opt in
// register their blocks: each block carries a header of HeaderSize bytes in front of its data
// (the record pointer and a mark), which Register writes and Unregister checks.
class CAllocationTracker
{
public:
    static constexpr size_t HeaderSize = 16;  // keeps the data as aligned as the allocation
    static constexpr uint32_t LiveMark = 0xABCD5678;
    static constexpr uint32_t ReleasedMark = 0xFFFFEEFF;

    // pData must have HeaderSize bytes of its own allocation in front of it. The file name is
    // kept as its last path component, at most 31 characters. Returns the new total.
    static int32_t Register(void* pData, const char* file, int32_t iLine, int32_t iSize);
    // Releases a registered block; a block without the live mark (never registered, or
    // released already) is ignored.
    static void Unregister(void* pData);
    static int32_t GetTotal();

    // Writes "memleaks.dmp": the total, then every registered block, newest first. Nothing is
    // written when the file cannot be created.
    static void Dump();
};
