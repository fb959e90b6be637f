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
//
// But a play takes cdio-paranoia's few blocks of megabytes afresh, and fresh pages cost the
// system a fault each when first touched: some 3,000 a play, tens of milliseconds before the first
// frame where faults are dear (a virtual machine's). So for each large block freed the heap maps a
// block's worth of pages again and touches them while the program waits (PrepareGuardedHeap), and
// the next block of that many pages takes them: pages no block has used, zeros, as fresh ones are,
// with their guard. A freed block's own pages still go back to the system at once; a large one's
// addresses stay untouchable for a while, so that the pages made ready do not take them.
#include "platform/GuardedHeap.h"

#include <algorithm>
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
    bool m_bGuardStart;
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

// Mappings made ready for the next large blocks, the oldest first: one for each such block freed,
// bounded, the oldest dropped past the bounds. Smaller blocks are few and are mapped as taken.
constexpr size_t ReadyMinBytes = 64 * 1024;
constexpr size_t MaxReadyBytes = size_t(64) << 20;
constexpr size_t ReadySlots = 64;
// Touched at one step: a few hundred microseconds where faults are dear.
constexpr size_t TouchStepBytes = 128 * 1024;
struct SReady
{
    char* m_pMapping;  // null: not mapped yet
    size_t m_uMappingBytes;
    bool m_bGuardStart;
    size_t m_uTouched;  // bytes of its block's pages touched so far
};
SReady g_aReady[ReadySlots];
size_t g_uReady = 0;
size_t g_uReadyBytes = 0;
// From the program's first wait on: what it frees while it opens the disc is not taken again.
std::atomic<bool> g_bWishing {false};

// The addresses of the large blocks freed last, kept untouchable (mapped without access or pages)
// so that no mapping made next, as the pages made ready for their like, lies where they lay: a read
// of one faults. The oldest go back to the system.
constexpr size_t BuriedSlots = 64;
struct SBuried
{
    char* m_pMapping;
    size_t m_uBytes;
};
SBuried g_aBuried[BuriedSlots];
size_t g_uBuriedNext = 0;

// Of both lists.
std::atomic_flag g_ReadyLock = ATOMIC_FLAG_INIT;

struct SReadyLock
{
    SReadyLock()
    {
        while (g_ReadyLock.test_and_set(std::memory_order_acquire))
        {
        }
    }
    ~SReadyLock() { g_ReadyLock.clear(std::memory_order_release); }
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

// The entry at index out of the ready list (under its lock).
SReady TakeOutReady(size_t index)
{
    const SReady entry = g_aReady[index];
    std::memmove(&g_aReady[index], &g_aReady[index + 1], (g_uReady - index - 1) * sizeof(SReady));
    --g_uReady;
    g_uReadyBytes -= entry.m_uMappingBytes;
    return entry;
}

// An entry put into the ready list at index (at its end by default), the oldest ones dropped to make
// room for it; what was mapped of them goes back to the system.
void PutReady(const SReady& entry, size_t at = ReadySlots)
{
    if (entry.m_uMappingBytes > MaxReadyBytes / 2)
    {
        if (entry.m_pMapping)
            munmap(entry.m_pMapping, entry.m_uMappingBytes);
        return;
    }
    SReady dropped[ReadySlots];
    size_t drops = 0;
    {
        SReadyLock lock;
        while (g_uReady > 0 && (g_uReady == ReadySlots || g_uReadyBytes + entry.m_uMappingBytes > MaxReadyBytes))
            dropped[drops++] = TakeOutReady(0);
        const size_t index = std::min(at > drops ? at - drops : 0, g_uReady);
        std::memmove(&g_aReady[index + 1], &g_aReady[index], (g_uReady - index) * sizeof(SReady));
        g_aReady[index] = entry;
        ++g_uReady;
        g_uReadyBytes += entry.m_uMappingBytes;
    }
    for (size_t drop = 0; drop < drops; ++drop)
        if (dropped[drop].m_pMapping)
            munmap(dropped[drop].m_pMapping, dropped[drop].m_uMappingBytes);
}

// A large block's mapping made untouchable where it lies, its pages given back; the oldest such
// goes back to the system.
void Bury(char* mapping, size_t bytes)
{
    if (mmap(mapping, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) == MAP_FAILED)
    {
        munmap(mapping, bytes);
        return;
    }
    SBuried oldest;
    {
        SReadyLock lock;
        oldest = g_aBuried[g_uBuriedNext];
        g_aBuried[g_uBuriedNext] = {mapping, bytes};
        g_uBuriedNext = (g_uBuriedNext + 1) % BuriedSlots;
    }
    if (oldest.m_pMapping)
        munmap(oldest.m_pMapping, oldest.m_uBytes);
}

// The oldest mapping made ready for a block of that many bytes guarded at that edge, taken out of
// the list; null when none is mapped yet (its wish is granted all the same) or none was wished.
char* TakeReady(size_t mappingBytes, bool guardStart)
{
    SReadyLock lock;
    for (size_t index = 0; index < g_uReady; ++index)
        if (g_aReady[index].m_uMappingBytes == mappingBytes && g_aReady[index].m_bGuardStart == guardStart)
            return TakeOutReady(index).m_pMapping;
    return nullptr;
}

// New pages of that many bytes with the edge's guard; null when the system has none to give.
char* MapPages(size_t mappingBytes, bool guardStart)
{
    const size_t page = PageBytes();
    void* mapped = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* mapping = static_cast<char*>(mapped);
    if (mprotect(guardStart ? mapping : mapping + mappingBytes - page, page, PROT_NONE) != 0)
    {
        munmap(mapping, mappingBytes);
        return nullptr;
    }
    return mapping;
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
    char* mapping = readable >= ReadyMinBytes ? TakeReady(readable + page, starts) : nullptr;
    if (!mapping)
        mapping = MapPages(readable + page, starts);
    if (!mapping)
    {
        errno = ENOMEM;
        return nullptr;
    }
    char* block = starts ? mapping + page
                         : reinterpret_cast<char*>((uintptr_t(mapping + readable) - bytes) & ~uintptr_t(alignment - 1));
    if (!Insert({uintptr_t(block), mapping, readable + page, bytes, starts}))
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

bool PrepareGuardedHeap()
{
    g_bWishing.store(true, std::memory_order_relaxed);
    const size_t page = PageBytes();
    SReady entry;
    // The oldest wish is granted first, one at a time: it goes back in its place.
    size_t index = 0;
    {
        SReadyLock lock;
        while (index < g_uReady && g_aReady[index].m_pMapping &&
               g_aReady[index].m_uTouched == g_aReady[index].m_uMappingBytes - page)
            ++index;
        if (index == g_uReady)
            return false;
        entry = TakeOutReady(index);
    }
    if (!entry.m_pMapping)
    {
        entry.m_pMapping = MapPages(entry.m_uMappingBytes, entry.m_bGuardStart);
        // Without pages to spare, the wish is dropped.
        if (!entry.m_pMapping)
            return true;
    }
    else
    {
        // Written, not read: a page read first would be the system's one page of zeros, and its
        // first write a fault again.
        char* pages = entry.m_bGuardStart ? entry.m_pMapping + page : entry.m_pMapping;
        const size_t step = std::min(TouchStepBytes, entry.m_uMappingBytes - page - entry.m_uTouched);
        std::memset(pages + entry.m_uTouched, 0, step);
        entry.m_uTouched += step;
    }
    PutReady(entry, index);
    return true;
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
    if (taken.m_uMappingBytes - PageBytes() < ReadyMinBytes)
    {
        munmap(taken.m_pMapping, taken.m_uMappingBytes);
        return;
    }
    Bury(taken.m_pMapping, taken.m_uMappingBytes);
    // Its like is likely to be taken again.
    if (g_bWishing.load(std::memory_order_relaxed))
        PutReady({nullptr, taken.m_uMappingBytes, taken.m_bGuardStart, 0});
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
