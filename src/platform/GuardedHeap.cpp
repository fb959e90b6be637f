// The heap of the disc reader (src/discreader) alone, never of the game: the malloc family
// defined here takes the place of glibc's in the one program that links this file.
//
// The reader is there to die of what libcdio does wrong with an image, in place of the game. On
// glibc's heap a read past a block, before it or in one already freed reads a neighbour and goes
// on, and a write there is seen by a later free or not, as the heap happens to lie: the reader
// may go on with its tables overwritten and hand the game what they then say. Here each block has
// pages of its own, with an untouchable page against its end or, once GuardBlockStarts asks for it,
// its start, and its pages go back to the system when it is freed: a read or a write past that
// edge (beyond the 15 bytes an end's alignment may leave), or into a block already freed, faults at
// once. A free of what was never taken, or twice, ends the process. A block of pointers and counts
// taken and never filled holds bytes that are no address and no small number, as in a heap of old
// bytes; a large one (a buffer of samples) is left as the system gives it, zeros: filling
// megabytes would cost more than the reader's whole work. Opening an image of 99 tracks takes some
// thousand blocks; reading a second of sound a few: the heap costs the reader milliseconds.
#include "platform/GuardedHeap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr size_t MinAlignment = alignof(std::max_align_t);
constexpr size_t FilledBytes = 64 * 1024;
constexpr unsigned char FillByte = 0xA5;

// Every block taken and not freed, by its address: an open-addressed table with linear probing.
// The system maps at most some 65,000 areas, two a block, so that a quarter of it is ever used.
struct SBlock
{
    uintptr_t m_uBlock;  // 0: a free slot
    char* m_pMapping;
    size_t m_uMappingBytes;
    size_t m_uBytes;
};
constexpr size_t TableSlots = size_t(1) << 17;
SBlock g_aBlocks[TableSlots];
std::atomic_flag g_TableLock = ATOMIC_FLAG_INIT;
std::atomic<bool> g_bGuardStarts {false};

struct STableLock
{
    STableLock()
    {
        while (g_TableLock.test_and_set(std::memory_order_acquire))
        {
        }
    }
    ~STableLock() { g_TableLock.clear(std::memory_order_release); }
};

size_t SlotOf(uintptr_t block)
{
    return size_t((block >> 4) * 0x9E3779B97F4A7C15ull >> 47) & (TableSlots - 1);
}

size_t PageBytes()
{
    static const size_t s_uPage = size_t(sysconf(_SC_PAGESIZE));
    return s_uPage;
}

[[noreturn]] void Refuse(const char* what)
{
    const ssize_t written = write(STDERR_FILENO, what, std::strlen(what));
    (void)written;
    std::abort();
}

bool Insert(const SBlock& block)
{
    STableLock lock;
    for (size_t slot = SlotOf(block.m_uBlock), probes = 0; probes < TableSlots; slot = (slot + 1) & (TableSlots - 1), ++probes)
        if (g_aBlocks[slot].m_uBlock == 0)
        {
            g_aBlocks[slot] = block;
            return true;
        }
    return false;
}

// The block's record, taken out of the table; false when it holds none.
bool Remove(uintptr_t address, SBlock& block)
{
    STableLock lock;
    size_t slot = SlotOf(address);
    while (g_aBlocks[slot].m_uBlock != address)
    {
        if (g_aBlocks[slot].m_uBlock == 0)
            return false;
        slot = (slot + 1) & (TableSlots - 1);
    }
    block = g_aBlocks[slot];
    // The records after it that probed past its slot move back, so that no probe stops short.
    size_t hole = slot;
    for (size_t next = (hole + 1) & (TableSlots - 1); g_aBlocks[next].m_uBlock != 0; next = (next + 1) & (TableSlots - 1))
    {
        const size_t home = SlotOf(g_aBlocks[next].m_uBlock);
        if (((next - home) & (TableSlots - 1)) >= ((next - hole) & (TableSlots - 1)))
        {
            g_aBlocks[hole] = g_aBlocks[next];
            hole = next;
        }
    }
    g_aBlocks[hole].m_uBlock = 0;
    return true;
}

size_t BytesOf(void* block)
{
    STableLock lock;
    const uintptr_t address = uintptr_t(block);
    for (size_t slot = SlotOf(address); g_aBlocks[slot].m_uBlock != 0; slot = (slot + 1) & (TableSlots - 1))
        if (g_aBlocks[slot].m_uBlock == address)
            return g_aBlocks[slot].m_uBytes;
    Refuse("discreader: a heap block was used though never taken, or after it was freed\n");
}

void* Take(size_t bytes, size_t alignment, bool fill)
{
    const size_t page = PageBytes();
    if (alignment < MinAlignment)
        alignment = MinAlignment;
    if ((alignment & (alignment - 1)) != 0 || alignment > page)
    {
        errno = EINVAL;
        return nullptr;
    }
    if (bytes > SIZE_MAX / 4)
    {
        errno = ENOMEM;
        return nullptr;
    }
    // The block's pages and, against the edge guarded, one that cannot be touched.
    const size_t readable = (bytes + page - 1) / page * page + (bytes == 0 ? page : 0);
    const bool starts = g_bGuardStarts.load(std::memory_order_relaxed);
    void* mapped = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
    {
        errno = ENOMEM;
        return nullptr;
    }
    char* mapping = static_cast<char*>(mapped);
    char* guard = starts ? mapping : mapping + readable;
    char* block = starts ? mapping + page
                         : reinterpret_cast<char*>((uintptr_t(mapping + readable) - bytes) & ~uintptr_t(alignment - 1));
    if (mprotect(guard, page, PROT_NONE) != 0 || !Insert({uintptr_t(block), mapping, readable + page, bytes}))
    {
        munmap(mapping, readable + page);
        errno = ENOMEM;
        return nullptr;
    }
    if (fill && bytes <= FilledBytes)
        std::memset(block, FillByte, bytes);
    return block;
}
} // namespace

void GuardBlockStarts(bool starts)
{
    g_bGuardStarts.store(starts, std::memory_order_relaxed);
}

extern "C"
{
void* malloc(size_t bytes)
{
    return Take(bytes, MinAlignment, true);
}

void free(void* block)
{
    if (!block)
        return;
    SBlock taken;
    if (!Remove(uintptr_t(block), taken))
        Refuse("discreader: a heap block was freed though never taken, or twice\n");
    munmap(taken.m_pMapping, taken.m_uMappingBytes);
}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    // Fresh pages are zeros.
    return Take(count * size, MinAlignment, false);
}

void* realloc(void* block, size_t bytes)
{
    if (!block)
        return malloc(bytes);
    if (bytes == 0)
    {
        free(block);
        return nullptr;
    }
    const size_t kept = BytesOf(block);
    void* moved = malloc(bytes);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, kept < bytes ? kept : bytes);
    free(block);
    return moved;
}

void* reallocarray(void* block, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, count * size);
}

void* memalign(size_t alignment, size_t bytes)
{
    return Take(bytes, alignment, true);
}

void* aligned_alloc(size_t alignment, size_t bytes)
{
    return Take(bytes, alignment, true);
}

int posix_memalign(void** block, size_t alignment, size_t bytes)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* taken = Take(bytes, alignment, true);
    if (!taken)
        return ENOMEM;
    *block = taken;
    return 0;
}

void* valloc(size_t bytes)
{
    return Take(bytes, PageBytes(), true);
}

void* pvalloc(size_t bytes)
{
    const size_t page = PageBytes();
    return Take((bytes + page - 1) / page * page, page, true);
}

size_t malloc_usable_size(void* block)
{
    return block ? BytesOf(block) : 0;
}
}
