// The disc reader's heap (platform/GuardedHeap.cpp), in a program of its own that makes one
// mistake with a heap block: a read past the block's guarded edge, or of a block already freed,
// faults at once; a free of what was never taken, or twice, ends the program with its line; blocks
// used as they should be go on, whichever edge is guarded. So too once a large block's pages were
// made ready again after it was freed: the freed block faults, the block taken of them is zeros
// with its guard, and it costs no fault per page.
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace
{
TEST(GuardedHeapTest, AMistakeWithAHeapBlockEndsTheProgramAtOnce)
{
    const std::string refused = "discreader: a heap block was freed though never taken, or twice\n";
    const struct
    {
        const char* m_sMistake;
        int m_iExitCode;
        std::string m_sErrors;
    } cases[] = {
        {"end:none", 0, ""},
        {"start:none", 0, ""},
        {"end:past-end", 128 + SIGSEGV, ""},
        {"start:before-start", 128 + SIGSEGV, ""},
        {"end:after-free", 128 + SIGSEGV, ""},
        {"start:after-free", 128 + SIGSEGV, ""},
        {"end:twice", 128 + SIGABRT, refused},
        {"end:not-taken", 128 + SIGABRT, refused},
        // A large block taken of pages made ready after one was freed.
        {"end:ready-none", 0, ""},
        {"end:ready-calloc", 0, ""},
        {"start:ready-none", 0, ""},
        {"end:ready-after-free", 128 + SIGSEGV, ""},
        {"start:ready-after-free", 128 + SIGSEGV, ""},
        {"end:ready-past-end", 128 + SIGSEGV, ""},
        {"start:ready-before-start", 128 + SIGSEGV, ""},
    };
    for (const auto& test : cases)
    {
        const SProgramRun run = RunProgramCollecting(PINWHEEL_GUARDED_HEAP_PROBE, {test.m_sMistake});
        EXPECT_EQ(run.m_iExitCode, test.m_iExitCode) << test.m_sMistake << ": " << run.m_sErrors;
        EXPECT_EQ(run.m_sErrors, test.m_sErrors) << test.m_sMistake;
    }
}
} // namespace
