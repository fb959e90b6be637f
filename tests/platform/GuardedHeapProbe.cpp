// A program on the disc reader's heap (platform/GuardedHeap.cpp) that makes one mistake with a
// heap block, named by its argument, for GuardedHeapTest: a fault ends it, else it ends with 0.
// "ready-" mistakes are made once a large block was freed and its pages made ready again, and with
// the block that took them.
#include "platform/GuardedHeap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace
{
// Reads through a pointer the compiler cannot see through.
volatile char g_cSink;
char* volatile g_pBlock;

void Read(const char* at)
{
    g_cSink = *static_cast<const volatile char*>(at);
}

// A large block, as cdio-paranoia takes at each play.
constexpr size_t LargeBytes = size_t(1) << 20;

long MinorFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A large block written and freed, and its pages made ready again while the program "waits"; the
// freed block.
char* FreeLargeAndWait()
{
    PrepareGuardedHeap();
    char* large = static_cast<char*>(std::malloc(LargeBytes));
    std::memset(large, 1, LargeBytes);
    std::free(large);
    while (PrepareGuardedHeap())
    {
    }
    return large;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mistake = argc > 1 ? argv[1] : "";
    GuardBlockStarts(mistake.rfind("start:", 0) == 0);
    const std::string what = mistake.substr(mistake.find(':') + 1);
    g_pBlock = static_cast<char*>(std::malloc(100));
    char* block = g_pBlock;
    std::memset(block, 1, 100);
    if (what == "none")
    {
        // Every byte of it, and a block grown, kept and freed.
        for (int i = 0; i < 100; ++i)
            Read(block + i);
        block = static_cast<char*>(std::realloc(block, 5000));
        if (!block || block[99] != 1)
            return 3;
        std::free(block);
        void* aligned = nullptr;
        if (posix_memalign(&aligned, 64, 10) != 0 || reinterpret_cast<uintptr_t>(aligned) % 64 != 0)
            return 4;
        std::free(aligned);
    }
    else if (what == "past-end")
        Read(block + 112);
    else if (what == "before-start")
        Read(block - 1);
    else if (what == "after-free")
    {
        std::free(block);
        Read(block);
    }
    else if (what == "twice")
    {
        std::free(block);
        std::free(block);
    }
    else if (what == "not-taken")
        std::free(block + 16);
    else if (what.rfind("ready-", 0) == 0)
    {
        char* freed = FreeLargeAndWait();
        const long faults = MinorFaults();
        char* large = static_cast<char*>(what == "ready-calloc" ? std::calloc(LargeBytes, 1) : std::malloc(LargeBytes));
        if (what == "ready-none" || what == "ready-calloc")
        {
            // Zeros, as fresh pages are, though the block freed before held ones; and written
            // whole without a fault per page.
            for (size_t i = 0; i < LargeBytes; ++i)
                if (large[i] != 0)
                    return 5;
            std::memset(large, 2, LargeBytes);
            if (MinorFaults() - faults > 16)
                return 6;
        }
        else if (what == "ready-after-free")
            Read(freed);
        else if (what == "ready-past-end")
            Read(large + LargeBytes);
        else if (what == "ready-before-start")
            Read(large - 1);
    }
    return 0;
}
