#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/CpuFeatures.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/HandleTable.h"
#include "platform/InputDevices.h"
#include "platform/MessageBox.h"
#include "platform/MessageQueue.h"
#include "platform/Process.h"
#include "platform/Random.h"
#include "platform/Thread.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(ClockTest, ManualTimeMovesOnlyWhenAdvanced)
{
    CClock::UseManualTime(5'000'000'000);
    EXPECT_EQ(CClock::Counter(), 5'000'000'000);
    EXPECT_EQ(CClock::TickCount(), 5000u);
    CClock::AdvanceManual(1'500'000);
    EXPECT_EQ(CClock::TickCount(), 5001u);
    EXPECT_DOUBLE_EQ(CClock::Seconds(), 5.0015);
    CClock::UseRealTime();
    int64_t first = CClock::Counter();
    EXPECT_GE(CClock::Counter(), first);
}

TEST(ClockTest, TickCountWrapsAt32Bits)
{
    const int64_t msToNs = 1'000'000;
    CClock::UseManualTime((int64_t(UINT32_MAX) - 1) * msToNs);
    uint32_t before = CClock::TickCount();
    CClock::AdvanceManual(3 * msToNs);
    uint32_t after = CClock::TickCount();
    EXPECT_EQ(before, UINT32_MAX - 1);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(after - before, 3u);  // differences stay right across the wrap
    CClock::UseRealTime();
}

TEST(RandomTest, FollowsTheOriginalSequence)
{
    // The sequence of the original runtime's rand() after srand(0) and srand(1).
    CRandom::Seed(0);
    EXPECT_EQ(CRandom::Next(), 38);
    EXPECT_EQ(CRandom::Next(), 7719);
    EXPECT_EQ(CRandom::Next(), 21238);
    CRandom::Seed(1);
    EXPECT_EQ(CRandom::Next(), 41);
    EXPECT_EQ(CRandom::Next(), 18467);
    EXPECT_EQ(CRandom::Next(), 6334);
    for (int i = 0; i < 1000; ++i)
    {
        int value = CRandom::Next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, CRandom::Max);
    }
}

TEST(ByteOrderTest, ReadsAndWritesLittleEndianFields)
{
    CByteWriter writer;
    writer.WriteU16(0x1234);
    writer.WriteS32(-2);
    writer.WriteF32(1.5f);
    writer.WriteU8(0xAB);
    const std::vector<uint8_t> expected = {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0xAB};
    EXPECT_EQ(writer.Bytes(), expected);

    CByteReader reader(writer.Bytes().data(), writer.Size());
    EXPECT_EQ(reader.ReadU16(), 0x1234);
    EXPECT_EQ(reader.ReadS32(), -2);
    EXPECT_EQ(reader.ReadF32(), 1.5f);
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_FALSE(reader.Failed());
    // A read past the end yields 0 and leaves the reader failed.
    EXPECT_EQ(reader.ReadU32(), 0u);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.ReadU8(), 0);
}

TEST(ByteOrderTest, PatchesAFieldInPlace)
{
    CByteWriter writer;
    writer.WriteU32(0);
    writer.WriteText("ab");
    writer.PatchU32(0, 0xDEADBEEF);
    EXPECT_EQ(ReadU32LE(writer.Bytes().data()), 0xDEADBEEFu);
    uint8_t odd[7] = {};
    WriteU32LE(odd + 3, 0x01020304);  // unaligned
    EXPECT_EQ(ReadU32LE(odd + 3), 0x01020304u);
}

TEST(HandleTableTest, StaleAndForeignHandlesResolveToNull)
{
    CHandleTable table;
    int a = 1, b = 2;
    int32_t handleA = table.Add(&a, 1);
    int32_t handleB = table.Add(&b, 2);
    EXPECT_NE(handleA, 0);
    EXPECT_NE(handleB, 0);
    EXPECT_EQ(table.Get(handleA, 1), &a);
    EXPECT_EQ(table.Get(handleA, 0), &a);   // kind 0 matches any
    EXPECT_EQ(table.Get(handleA, 2), nullptr);
    EXPECT_EQ(table.Get(0, 0), nullptr);
    EXPECT_EQ(table.Get(-5, 0), nullptr);
    EXPECT_EQ(table.Get(handleA + 1000, 0), nullptr);

    EXPECT_TRUE(table.Remove(handleA));
    EXPECT_FALSE(table.Remove(handleA));
    EXPECT_EQ(table.Get(handleA, 1), nullptr);
    EXPECT_EQ(table.LiveCount(), 1u);
}

TEST(HandleTableTest, ARecycledSlotRefusesTheOldGeneration)
{
    CHandleTable table;
    int first = 1, second = 2;
    int32_t old = table.Add(&first, 1);
    table.Remove(old);
    int32_t reused = table.Add(&second, 1);
    EXPECT_EQ(reused & int32_t(CHandleTable::MaxSlots - 1), old & int32_t(CHandleTable::MaxSlots - 1));
    EXPECT_NE(reused, old);
    EXPECT_EQ(table.Get(old, 1), nullptr);
    EXPECT_EQ(table.Get(reused, 1), &second);
}

TEST(HandleTableTest, HandlesStayNonZeroThroughGenerationWrap)
{
    CHandleTable table;
    int thing = 0;
    for (int i = 0; i < 5000; ++i)
    {
        int32_t handle = table.Add(&thing, 3);
        ASSERT_GT(handle, 0);
        ASSERT_EQ(table.Get(handle, 3), &thing);
        table.Remove(handle);
    }
}

TEST(ProcessTest, PassesArgumentsWithoutAShell)
{
    // The argument reaches the program as one word, pattern characters and all.
    EXPECT_EQ(RunProgram("sh", {"-c", "test \"$1\" = 'Params/*.java x'", "sh", "Params/*.java x"}, true), 0);
    EXPECT_EQ(RunProgram("sh", {"-c", "exit 3"}, true), 3);
    EXPECT_EQ(RunProgram("/no/such/program", {}, true), -1);
}

TEST(ProcessTest, CollectsWhatAProgramPrintsAndGivesItVariables)
{
    SProgramRun run = RunProgramCollecting(
        "sh", {"-c", "echo out $PW_A; echo err $PW_B >&2; exit 4"}, {"PW_A=one", "PW_B=two"});
    EXPECT_EQ(run.m_iExitCode, 4);
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_sOutput, "out one\n");
    EXPECT_EQ(run.m_sErrors, "err two\n");

    // A variable given replaces the one of this process.
    ASSERT_TRUE(SetEnvironment("PW_REPLACED", "old"));
    run = RunProgramCollecting("sh", {"-c", "echo \"$PW_REPLACED\""}, {"PW_REPLACED=new"});
    EXPECT_EQ(run.m_sOutput, "new\n");

    // More than the limit is read to the end (the program is not blocked) and cut.
    run = RunProgramCollecting("sh", {"-c", "head -c 200000 /dev/zero"}, {}, 0, 1000);
    EXPECT_EQ(run.m_iExitCode, 0);
    EXPECT_EQ(run.m_sOutput.size(), 1000u);

    EXPECT_EQ(RunProgramCollecting("/no/such/program", {}).m_iExitCode, -1);
}

TEST(ProcessTest, AProgramPastItsTimeLimitIsKilled)
{
    // It would never end by itself, so it is always killed. What it printed before is kept; the
    // limit gives the shell time to print on a loaded machine, where 20 ms were often over before
    // the shell first ran (the output was then empty).
    SProgramRun run = RunProgramCollecting("sh", {"-c", "echo started; exec sleep 600"}, {}, 1000);
    EXPECT_TRUE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 128 + SIGKILL);
    EXPECT_EQ(run.m_sOutput, "started\n");

    // A program it started in the background holds its output open: the call still returns once
    // the program itself is gone, with what was printed.
    run = RunProgramCollecting("sh", {"-c", "sleep 600 & echo $!; exec sleep 600"}, {}, 1000);
    EXPECT_TRUE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 128 + SIGKILL);
    ASSERT_FALSE(run.m_sOutput.empty());
    EXPECT_EQ(kill(pid_t(std::stoi(run.m_sOutput)), SIGKILL), 0) << "the background program still runs";
}

TEST(FileLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock)
{
    CTestFolder folder;
    const std::string path = folder.Path() + "/game.lock";
    CFileLock first;
    ASSERT_EQ(first.Acquire(path), CFileLock::EResult::Acquired);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(folder.ReadFile("game.lock"), std::to_string(CurrentProcessId()) + "\n");

    // Another open of the file, in this process or another, finds it taken and who holds it.
    CFileLock second;
    EXPECT_EQ(second.Acquire(path), CFileLock::EResult::Busy);
    EXPECT_EQ(second.HolderId(), CurrentProcessId());
    EXPECT_FALSE(second.IsHeld());
    EXPECT_NE(RunProgram("flock", {"-n", path, "true"}, true), 0);

    first.Release();
    EXPECT_FALSE(folder.Exists("game.lock"));
    EXPECT_EQ(second.Acquire(path), CFileLock::EResult::Acquired);
}

TEST(FileLockTest, AFileLeftByADeadHolderLocksNothing)
{
    CTestFolder folder;
    // What a killed engine leaves: the file with its id, and no lock (the kernel dropped it).
    folder.WriteFile("game.lock", "999999\n");
    CFileLock lock;
    EXPECT_EQ(lock.Acquire(folder.Path() + "/game.lock"), CFileLock::EResult::Acquired);
    EXPECT_EQ(folder.ReadFile("game.lock"), std::to_string(CurrentProcessId()) + "\n");
}

TEST(FileLockTest, AFolderThatIsNotThereFails)
{
    CTestFolder folder;
    CFileLock lock;
    EXPECT_EQ(lock.Acquire(folder.Path() + "/missing/game.lock"), CFileLock::EResult::Failed);
    EXPECT_FALSE(lock.LastError().empty());
    EXPECT_FALSE(lock.IsHeld());
}

TEST(ProcessTest, HeapReportCountsLiveBlocks)
{
#if defined(PINWHEEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    constexpr size_t BlockSize = 8 << 20;
    static char* volatile s_pKeep;
    const size_t before = GetHeapBytesInUse();
    auto block = std::make_unique<char[]>(BlockSize);
    s_pKeep = block.get();  // the block escapes, so it is really allocated
    EXPECT_NE(s_pKeep, nullptr);
    const size_t during = GetHeapBytesInUse();
    EXPECT_GE(during, before + BlockSize);
    block.reset();
    EXPECT_LE(GetHeapBytesInUse() + BlockSize, during);
}

long ThreadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A heap prepared for the small blocks that follow (a join's objects) serves them from pages
// already present: they fault in hardly any page, where as many blocks before it faulted in each.
// In a process of its own, whose heap holds nothing freed that the blocks could take instead.
TEST(ProcessDeathTest, APreparedHeapServesTheBlocksThatFollowFromPagesPresent)
{
#if defined(PINWHEEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        constexpr size_t Taken = size_t(6) << 20;
        constexpr size_t BlockSize = 96;
        constexpr long Pages = long(Taken / 4096);
        long faults[2] = {};
        std::thread([&faults] {
            KeepFreedHeap();
            std::vector<char*> blocks(2 * Taken / BlockSize);  // its own pages touched now
            size_t count = 0;
            for (bool prepared : {false, true})
            {
                if (prepared)
                    PrepareHeap(Taken);
                const long before = ThreadPageFaults();
                for (size_t taken = 0; taken < Taken; taken += BlockSize, ++count)
                {
                    blocks[count] = static_cast<char*>(std::malloc(BlockSize));
                    std::memset(blocks[count], 1, BlockSize);
                }
                faults[prepared] = ThreadPageFaults() - before;
            }
            for (size_t i = 0; i < count; ++i)
                std::free(blocks[i]);
        }).join();
        std::fprintf(stderr, "%ld pages: %ld faults, then %ld prepared\n", Pages, faults[0], faults[1]);
        std::exit(faults[0] > Pages / 2 && faults[1] < Pages / 20 ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(ProcessDeathTest, DebugTrapEndsAProcessWithoutADebugger)
{
    EXPECT_EXIT(RaiseDebugTrap(), testing::KilledBySignal(SIGTRAP), "");
}

TEST(CpuFeaturesTest, ReportsWhatEveryX86_64Has)
{
    SCpuFeatures features = GetCpuFeatures();
#if defined(__x86_64__)
    // Both belong to the 64-bit instruction set, so every such processor reports them.
    EXPECT_TRUE(features.m_bSSE);
    EXPECT_TRUE(features.m_bMMX);
#else
    (void)features;
#endif
}

TEST(MessageBoxTest, HeadlessRunTakesTheDefaultAnswerAndLogs)
{
    setenv("PINWHEEL_HEADLESS", "1", 1);
    static std::string seen;
    SetHeadlessMessageSink([](const char* title, const char* text) { seen = std::string(title) + "|" + text; });
    EXPECT_FALSE(IsInteractiveRun());
    EXPECT_EQ(ShowMessageBox("WARNING", "text", EMessageBoxButtons::YesNo, EMessageBoxIcon::Warning,
                             EMessageBoxAnswer::No),
              EMessageBoxAnswer::No);
    EXPECT_EQ(seen, "WARNING|text");
    SetHeadlessMessageSink(nullptr);
}

// A game ended with its window open posts its quit as it goes. Once every user of the queue and
// the input devices has closed them, the next game's queue starts empty: that quit once stayed
// behind and ended the next message loop before its first frame.
TEST(MessageQueueTest, AQueueOpenedAgainHoldsNothingOfItsLastUse)
{
    ASSERT_TRUE(OpenMessageQueue());
    ASSERT_TRUE(OpenInputDevices());
    EXPECT_TRUE(PostQuitMessage(3));
    CloseInputDevices();
    CloseMessageQueue();

    ASSERT_TRUE(OpenMessageQueue());
    SWindowMessage message;
    EXPECT_FALSE(PeekWindowMessage(message)) << "a message of type " << int(message.m_eType) << " was left";
    CloseMessageQueue();
}

TEST(ThreadTest, RunsOnALargeStack)
{
    int result = RunOnNewThread(
        [] {
            volatile char big[16 * 1024 * 1024];  // would overflow a default 8 MB stack
            big[0] = 1;
            big[sizeof big - 1] = 2;
            return big[0] + big[sizeof big - 1];
        },
        64 * 1024 * 1024);
    EXPECT_EQ(result, 3);
}

// A thread that asks for short time slices runs in them and keeps its nice value: a server
// started niced stays so, and the call needs no privilege. The system's own slice is some 3 ms.
TEST(ThreadTest, AThreadThatAsksForShortSlicesRunsInThemAtItsOwnNiceValue)
{
    if (!CustomTimeSlices())
        GTEST_SKIP() << "this system runs every thread in its own slices";
    struct SCase
    {
        uint32_t m_uAsked;
        int64_t m_iSliceNs;  // as the system clamps it
    };
    for (const SCase& slice : {SCase {100, 100000}, SCase {250, 250000}, SCase {10, 100000}})
    {
        SCOPED_TRACE(slice.m_uAsked);
        bool bSet = false;
        int64_t before = 0, after = 0;
        int nice = 0;
        std::thread([&] {
            const int self = int(syscall(SYS_gettid));
            setpriority(PRIO_PROCESS, id_t(self), 5);
            before = ThreadTimeSliceNs(self);
            bSet = SetThreadTimeSlice(slice.m_uAsked);
            after = ThreadTimeSliceNs(self);
            nice = getpriority(PRIO_PROCESS, id_t(self));
        }).join();
        EXPECT_TRUE(bSet);
        EXPECT_GT(before, 1000000);
        EXPECT_EQ(after, slice.m_iSliceNs);
        EXPECT_EQ(nice, 5);
    }
}

} // namespace
